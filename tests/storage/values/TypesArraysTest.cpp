/*
 * Tests TZDXIntegerArray's allocation steps, deletion and value search, and TZDXBitsArray's
 * sizing, bit counting, rank and search functions, error codes and stored form. Expectations are
 * exact numbers traced by hand, plus a random run checked step by step against a plain vector of
 * flags. Stored forms go through an in-memory stream, with TFullStream forcing short writes and
 * hand-built byte vectors standing for damaged data. Raised errors are checked through RaisedCode,
 * and in one case through the full message text.
 */
#include "engine/storage/values/ZDXTypesArrays.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;

// Accepts at most `room` bytes, then reports short writes.
using TFullStream = testsupport::TLimitedStream<rtl::TMemoryStream>;

}  // namespace

TEST(TZDXIntegerArray, AllocationGrowsAndShrinksInDoublingSteps) {
  TZDXIntegerArray a(0, 10, 100);
  EXPECT_EQ(a.AllocItemCount, 0);
  std::vector<std::int32_t> allocations;
  // 341 appends pass the 340 allocation, forcing a sixth step.
  for (int i = 0; i < 341; ++i) {
    a.Append(i * 3);
    if (allocations.empty() || allocations.back() != a.AllocItemCount)
      allocations.push_back(a.AllocItemCount);
  }
  // The steps grow by 20, 40 and 80, then by 100 each time.
  EXPECT_EQ(allocations, (std::vector<std::int32_t>{20, 60, 140, 240, 340, 440}));
  EXPECT_EQ(a.ItemCount, 341);
  for (int i = 0; i < 341; ++i) ASSERT_EQ(a.Items[i], i * 3);

  // Growth within the allocation allocates nothing; a shrink within the
  // threshold keeps the allocation, and entries coming back keep their values.
  a.SetSize(435);
  EXPECT_EQ(a.AllocItemCount, 440);
  // Slot 433 lies past the count once the array shrinks to 431; reading it again after growing
  // back shows the shrink did not clear it.
  a.Items[433] = 99;
  a.SetSize(431);
  EXPECT_EQ(a.AllocItemCount, 440);
  a.SetSize(435);
  EXPECT_EQ(a.Items[433], 99);
  // A shrink past the threshold reallocates to the new size; the threshold doubles.
  a.SetSize(100);
  EXPECT_EQ(a.AllocItemCount, 100);
  EXPECT_EQ(a.deAllocBy, 20);
  // Items[99] still holds its appended value, 297, after the reallocation.
  EXPECT_EQ(a.Items[99], 99 * 3);
  // A growth past the allocation adds zeros.
  a.SetSize(300);
  // Slot 150 held 450 before the shrink to 100, so the zero shows dropped entries never come back.
  EXPECT_EQ(a.Items[150], 0);
  a.SetSize(0);
  EXPECT_EQ(a.AllocItemCount, 0);
  EXPECT_TRUE(a.Items.empty());

  // A non-zero starting count allocates exactly that many entries.
  TZDXIntegerArray sized(25, 10, 100);
  EXPECT_EQ(sized.ItemCount, 25);
  EXPECT_EQ(sized.AllocItemCount, 25);
}

TEST(TZDXIntegerArray, DeleteAndSearch) {
  TZDXIntegerArray one(0, 10, 100);
  one.Append(7);
  // Deleting the only entry also frees the allocation, while deleting one of four keeps the 20
  // allocated.
  one.Delete(0);
  EXPECT_EQ(one.ItemCount, 0);
  EXPECT_EQ(one.AllocItemCount, 0);

  TZDXIntegerArray a(0, 10, 100);
  for (int v : {5, 6, 7, 8}) a.Append(v);
  a.Delete(1);
  EXPECT_EQ(a.ItemCount, 3);
  EXPECT_EQ(a.AllocItemCount, 20);
  EXPECT_EQ((std::vector<std::int32_t>(a.Items.begin(), a.Items.begin() + 3)),
            (std::vector<std::int32_t>{5, 7, 8}));
  EXPECT_TRUE(a.IsValueExists(8));
  EXPECT_FALSE(a.IsValueExists(6));  // still in the unused tail, not found
  a.Delete(2);
  // Deleting the entry at index 2 takes 8 out of the counted range.
  EXPECT_FALSE(a.IsValueExists(8));
}

TEST(TZDXBitsArray, ByteTableCountsTheOnesOfEveryByte) {
  // Checks every one of the 256 entries against std::popcount.
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(ZDXBitsInByte[b], std::popcount(b)) << b;
}

TEST(TZDXBitsArray, ResizeKeepsCountAndClearsGrownBits) {
  TZDXBitsArray b;
  b.SetSize(10);
  b.SetBit(8, true);
  // Bits 8 and 9 sit in the second byte; the shrink to 9 drops bit 9 from the count, and growing
  // back leaves it clear.
  b.SetBit(9, true);
  EXPECT_EQ(b.NonZeroBitCount(), 2);
  b.SetSize(9);
  EXPECT_EQ(b.NonZeroBitCount(), 1);
  b.SetSize(10);
  EXPECT_FALSE(b.GetBit(9));
  EXPECT_EQ(b.NonZeroBitCount(), 1);

  TZDXBitsArray all;
  all.SetSize(10);
  all.SetAllBits();
  EXPECT_EQ(all.NonZeroBitCount(), 10);
  // The grown bits 10 to 15 read clear, though SetAllBits may leave ones in the spare bits of the
  // last byte.
  all.SetSize(16);
  for (int i = 10; i < 16; ++i) EXPECT_FALSE(all.GetBit(i)) << i;
  EXPECT_EQ(all.NonZeroBitCount(), 10);
  all.SetSize(3);
  EXPECT_EQ(all.NonZeroBitCount(), 3);
  // Growing from 3 to 40 bits spans several new bytes, all of them clear.
  all.SetSize(40);
  EXPECT_EQ(all.NonZeroBitCount(), 3);
  for (int i = 3; i < 40; ++i) ASSERT_FALSE(all.GetBit(i)) << i;
  all.SetSize(0);
  EXPECT_EQ(all.NonZeroBitCount(), 0);
  EXPECT_EQ(all.Size(), 0);

  // Setting a bit to the value it has changes nothing.
  b.SetBit(8, true);
  b.SetBit(8, true);
  // Clearing a clear bit leaves the count at 1 as well.
  b.SetBit(0, false);
  EXPECT_EQ(b.NonZeroBitCount(), 1);
}

TEST(TZDXBitsArray, RanksAndSearch) {
  TZDXBitsArray b;
  b.SetSize(8);
  b.SetBit(2, true);
  b.SetBit(5, true);
  // With bits 2 and 5 set, the rank-0 set bit is 2 and the rank-1 set bit is 5.
  EXPECT_EQ(b.GetBitNoByBitPosition(0), 2);
  EXPECT_EQ(b.GetBitNoByBitPosition(1), 5);
  // GetBitPositionByBitNo counts the set bits at or before the bit, minus one: bit 4 has only bit
  // 2 before it, giving 0, and bit 1 has none, giving -1.
  EXPECT_EQ(b.GetBitPositionByBitNo(4), 0);
  EXPECT_EQ(b.GetBitPositionByBitNo(5), 1);
  EXPECT_EQ(b.GetBitPositionByBitNo(1), -1);

  std::int32_t found = -1;
  EXPECT_TRUE(b.FindBit(true, found));
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(b.FindBit(false, found));
  EXPECT_EQ(found, 0);
  // Find(true, false, 0) returns 5, the last set bit; with a false first argument the search
  // starts next to the given bit, forward when the second is true and backward when false, so from
  // 5 backward it finds 2.
  EXPECT_TRUE(b.Find(true, false, 0, found));
  EXPECT_EQ(found, 5);
  EXPECT_TRUE(b.Find(false, false, 5, found));
  EXPECT_EQ(found, 2);
  // Nothing is set after bit 7 or before bit 2.
  EXPECT_FALSE(b.Find(false, true, 7, found));
  EXPECT_FALSE(b.Find(false, false, 2, found));

  TZDXBitsArray empty;
  // An empty array finds nothing in any mode.
  EXPECT_FALSE(empty.Find(true, false, 0, found));
  EXPECT_FALSE(empty.Find(true, true, 0, found));
  EXPECT_FALSE(empty.FindBit(false, found));

  // All ones answer at once; FindBit(false) finds none even with a full last byte.
  TZDXBitsArray all;
  all.SetSize(12);
  all.SetAllBits();
  // With every bit set, ranks and bit numbers coincide.
  EXPECT_EQ(all.GetBitNoByBitPosition(11), 11);
  EXPECT_EQ(all.GetBitPositionByBitNo(7), 7);
  EXPECT_FALSE(all.FindBit(false, found));

  struct Case {
    std::int32_t code;
    std::function<void()> call;
  };
  // Each bad bit number or rank raises its own code: 8 is one past the size, and rank 2 is one
  // past the two set bits.
  const Case errors[] = {
      {ZDXErrBitsGetInvalidBitNo.Code, [&] { b.GetBit(8); }},
      {ZDXErrBitsGetInvalidBitNo.Code, [&] { b.GetBit(-1); }},
      {ZDXErrBitsSetInvalidBitNo.Code, [&] { b.SetBit(8, true); }},
      {ZDXErrBitsInvalidBitPosition.Code, [&] { b.GetBitNoByBitPosition(2); }},
      {ZDXErrBitsInvalidBitPosition.Code, [&] { b.GetBitNoByBitPosition(-1); }},
      {ZDXErrBitsRankInvalidBitNo.Code, [&] { b.GetBitPositionByBitNo(8); }},
      {ZDXErrBitsRankInvalidBitNo.Code, [&] { b.GetBitPositionByBitNo(-1); }},
  };
  for (const auto& c : errors) EXPECT_EQ(RaisedCode(c.call), c.code);
  // The message names the bit, the size and a native code, in this exact form.
  EXPECT_EQ(testsupport::RaisedText([&] { b.GetBit(9); }),
            "Invalid bit no = 9, number of bits = 8 - Native error: 10394");
}

// Ranks and searches against a plain vector of flags over random changes.
TEST(TZDXBitsArray, MatchesModel) {
  // A fixed seed makes each run repeatable.
  std::mt19937 rng(17);
  TZDXBitsArray b;
  std::vector<bool> model;
  for (int step = 0; step < 3000; ++step) {
    // About one step in ten resizes and one in two hundred fills every bit; the rest set a random
    // bit, to one a third of the time.
    const int op = static_cast<int>(rng() % 10);
    if (op == 0) {
      const int n = static_cast<int>(rng() % 300);
      b.SetSize(n);
      // resize pads with false, as SetSize clears grown bits.
      model.resize(static_cast<std::size_t>(n), false);
    } else if (op == 1 && !model.empty() && rng() % 20 == 0) {
      b.SetAllBits();
      model.assign(model.size(), true);
    } else if (!model.empty()) {
      const int i = static_cast<int>(rng() % model.size());
      const bool v = rng() % 3 == 0;
      b.SetBit(i, v);
      model[static_cast<std::size_t>(i)] = v;
    }
    int count = 0;
    for (bool v : model) count += v;
    ASSERT_EQ(b.NonZeroBitCount(), count);
    ASSERT_EQ(b.Size(), static_cast<std::int32_t>(model.size()));
    if (model.empty()) continue;
    const int i = static_cast<int>(rng() % model.size());
    ASSERT_EQ(b.GetBit(i), model[static_cast<std::size_t>(i)]);
    int rank = -1;
    // The model's rank is the set bits up to and including i, minus one.
    for (int k = 0; k <= i; ++k) rank += model[static_cast<std::size_t>(k)];
    ASSERT_EQ(b.GetBitPositionByBitNo(i), rank);
    if (count > 0) {
      // A random rank among the set bits; want is the bit holding that rank, counted from 0.
      const int pos = static_cast<int>(rng() % static_cast<unsigned>(count));
      int seen = -1, want = -1;
      for (int k = 0; k < static_cast<int>(model.size()); ++k)
        if (model[static_cast<std::size_t>(k)] && ++seen == pos) {
          want = k;
          break;
        }
      ASSERT_EQ(b.GetBitNoByBitPosition(pos), want);
    }
    int next = -1;
    // The next set bit strictly after i, the answer of a forward Find.
    for (int k = i + 1; k < static_cast<int>(model.size()); ++k) {
      if (model[static_cast<std::size_t>(k)]) {
        next = k;
        break;
      }
    }
    std::int32_t found = -1;
    ASSERT_EQ(b.Find(false, true, i, found), next >= 0);
    if (next >= 0) {
      ASSERT_EQ(found, next);
    }
    int prev = -1;
    // The nearest set bit strictly before i, the answer of a backward Find.
    for (int k = i - 1; k >= 0; --k) {
      if (model[static_cast<std::size_t>(k)]) {
        prev = k;
        break;
      }
    }
    ASSERT_EQ(b.Find(false, false, i, found), prev >= 0);
    if (prev >= 0) {
      ASSERT_EQ(found, prev);
    }
    // The first clear bit, the answer of FindBit(false).
    int firstZero = -1;
    for (int k = 0; k < static_cast<int>(model.size()); ++k) {
      if (!model[static_cast<std::size_t>(k)]) {
        firstZero = k;
        break;
      }
    }
    ASSERT_EQ(b.FindBit(false, found), firstZero >= 0);
    if (firstZero >= 0) {
      ASSERT_EQ(found, firstZero);
    }
  }
}

TEST(TZDXBitsArray, StreamForm) {
  TZDXBitsArray b;
  b.SetSize(12);
  b.SetBit(0, true);
  b.SetBit(11, true);
  rtl::TMemoryStream s;
  b.SaveToStream(s);
  ASSERT_EQ(s.Size(), 10);
  // Two little-endian counts, 12 bits and 2 ones, then two bit bytes: bit 0 is the low bit of the
  // first byte (0x01), bit 11 bit 3 of the second (0x08).
  const std::vector<std::uint8_t> expected{12, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x08};
  EXPECT_EQ(s.Bytes(), expected);

  TZDXBitsArray empty;
  rtl::TMemoryStream e;
  empty.SaveToStream(e);
  // An empty array writes two zero counts and no bit bytes.
  EXPECT_EQ(e.Bytes(), (std::vector<std::uint8_t>(8, 0)));

  s.SetPosition(0);
  TZDXBitsArray loaded;
  loaded.LoadFromStream(s);
  EXPECT_EQ(loaded.Size(), 12);
  EXPECT_EQ(loaded.NonZeroBitCount(), 2);
  EXPECT_TRUE(loaded.GetBit(11));
  EXPECT_EQ(loaded.GetBitNoByBitPosition(1), 11);

  // Short writes raise the code of the part that did not fit.
  for (auto [room, code] : {std::pair{0, ZDXErrBitsWriteBitCount.Code},
                            {4, ZDXErrBitsWriteNonZeroCount.Code},
                            {9, ZDXErrBitsWriteBits.Code}}) {
    // Room 0 fails on the bit count, 4 on the ones count, and 9 leaves room for only one of the
    // two bit bytes.
    TFullStream full(room);
    EXPECT_EQ(RaisedCode([&] { b.SaveToStream(full); }), code) << room;
  }
}

// Damaged stored forms give errors and an empty array, never an allocation
// sized by the damage or counts that disagree with the bits.
TEST(TZDXBitsArray, DamagedStreamFormsAreRejected) {
  // An eight-byte little-endian header of bit count and ones count, followed by the given bit
  // bytes.
  auto bytes = [](std::int32_t bits, std::int32_t ones, std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> v(8);
    rtl::WriteLE<std::int32_t>(v.data(), bits);
    rtl::WriteLE<std::int32_t>(v.data() + 4, ones);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  struct Case {
    std::vector<std::uint8_t> data;
    std::int32_t code;
  };
  // In order: too short for the bit count, too short for the ones count, one of two bit bytes,
  // INT32_MAX bits with no data, a negative size, 13 ones in 12 bits, a negative ones count, and 3
  // ones declared where the bytes hold 2.
  const Case cases[] = {
      {{1, 0}, ZDXErrBitsReadBitCount.Code},
      {{12, 0, 0, 0, 1}, ZDXErrBitsReadNonZeroCount.Code},
      {bytes(12, 2, {0x01}), ZDXErrBitsReadBits.Code},
      {bytes(INT32_MAX, 0, {}), ZDXErrBitsReadBits.Code},
      {bytes(-8, 0, {}), ZDXErrBitsInvalidBitCount.Code},
      {bytes(12, 13, {0xFF, 0x0F}), ZDXErrBitsInvalidNonZeroCount.Code},
      {bytes(12, -1, {0, 0}), ZDXErrBitsInvalidNonZeroCount.Code},
      {bytes(12, 3, {0x01, 0x08}), ZDXErrBitsNonZeroCountMismatch.Code},
  };
  for (const auto& c : cases) {
    rtl::TMemoryStream s;
    s.WriteBuffer(c.data.data(), static_cast<std::int64_t>(c.data.size()));
    s.SetPosition(0);
    TZDXBitsArray b;
    // The size of 5 set beforehand shows that a failed load empties the array.
    b.SetSize(5);
    EXPECT_EQ(RaisedCode([&] { b.LoadFromStream(s); }), c.code);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.NonZeroBitCount(), 0);
  }
  // Ones past the size in the last byte (as SetAllBits leaves them) are valid.
  rtl::TMemoryStream s;
  const auto ok = bytes(12, 12, {0xFF, 0xFF});
  s.WriteBuffer(ok.data(), static_cast<std::int64_t>(ok.size()));
  s.SetPosition(0);
  TZDXBitsArray b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.NonZeroBitCount(), 12);
  // Growing after the load clears the stored spare bits 12 to 15.
  b.SetSize(16);
  EXPECT_FALSE(b.GetBit(12));
}
