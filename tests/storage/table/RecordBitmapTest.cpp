/*
 * Tests a sparse bit array with 64-bit bit numbers, and a record bitmap built on it that turns
 * record identities or index key paths into bit numbers through a numbering callback. The array is
 * checked against a std::set model under random edits, and against a char vector while rank
 * queries walk a dense run. Fixed cases cover set runs, shrinking, range errors and heap size.
 * Bitmap tests show records, read rank and select answers back as 1-based record numbers, and
 * compare the table state the bitmap keeps with the one its numbering reports.
 */
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXTypesSparseBits.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;

// Number of random edits in the model test; the full comparison runs once every 64 of them and
// again at the end.
const int kRandomSteps = ScaledRounds(40000);

// Checks every query of the array against the set of its set bits.
void ExpectSame(const TZDXSparseBitsArray& a, const std::set<std::int64_t>& model,
                std::int64_t size, std::mt19937_64& rng) {
  ASSERT_EQ(a.Size(), size);
  ASSERT_EQ(a.NonZeroBitCount(), static_cast<std::int64_t>(model.size()));
  // The return comes before the probes, where rng() % size would divide by zero on an empty array.
  if (size == 0) return;
  std::int64_t found = -1;
  ASSERT_EQ(a.Find(true, true, 0, found), !model.empty());
  if (!model.empty()) {
    ASSERT_EQ(found, *model.begin());
  }
  ASSERT_EQ(a.Find(true, false, 0, found), !model.empty());
  if (!model.empty()) {
    ASSERT_EQ(found, *model.rbegin());
  }
  for (int probe = 0; probe < 8; ++probe) {
    // Probes near set bits and anywhere.
    std::int64_t b = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(size));
    // Even probes land within one of a randomly chosen set bit, clamped into [0, size-1], so
    // neighbours of set bits are hit, not only random spots.
    if (!model.empty() && probe % 2 == 0) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      b = std::min(size - 1,
                   std::max<std::int64_t>(0, *it + static_cast<std::int64_t>(rng() % 3) - 1));
    }
    ASSERT_EQ(a.GetBit(b), model.count(b) == 1) << b;
    const auto upto = std::distance(model.begin(), model.upper_bound(b));
    // Rank: the set bits at or below b, less one. With set bits {3, 7}, b=5 counts one bit and
    // gives 0, b=2 gives -1, so an unset bit reports the position of the set bit before it.
    ASSERT_EQ(a.GetBitPositionByBitNo(b), upto - 1) << b;
    const auto next = model.upper_bound(b);
    ASSERT_EQ(a.Find(false, true, b, found), next != model.end()) << b;
    if (next != model.end()) {
      ASSERT_EQ(found, *next);
    }
    const auto prev = model.lower_bound(b);
    ASSERT_EQ(a.Find(false, false, b, found), prev != model.begin()) << b;
    if (prev != model.begin()) {
      ASSERT_EQ(found, *std::prev(prev));
    }
    if (!model.empty()) {
      const std::int64_t r = static_cast<std::int64_t>(rng() % model.size());
      auto it = model.begin();
      std::advance(it, static_cast<long>(r));
      // Select, the inverse of rank: the zero-based r-th set bit's number.
      ASSERT_EQ(a.GetBitNoByBitPosition(r), *it) << r;
    }
  }
}

}  // namespace

TEST(TZDXSparseBitsArray, AgreesWithASetOverPositionsPast32Bits) {
  std::mt19937_64 rng(42);
  TZDXSparseBitsArray a;
  std::set<std::int64_t> model;
  std::int64_t size = 0;
  // Clusters of positions: small ones, across 2^32 and far up.
  const std::int64_t bases[] = {0, (std::int64_t{1} << 32) - 70000, std::int64_t{1} << 40};
  for (int step = 0; step < kRandomSteps; ++step) {
    const std::int64_t base = bases[rng() % 3];
    // Half the positions in a dense window, so chunks turn into bitmaps and back.
    const std::int64_t span = rng() % 2 ? 6000 : 300000;
    const std::int64_t b = base + static_cast<std::int64_t>(rng() % span);
    // Shrinks in 1 of 128 steps on average, to a size in [0, size]; the model drops every bit at
    // or above the new size to match.
    switch (rng() % 16) {
      case 0:
        if (rng() % 8 == 0) {
          const std::int64_t newSize =
              static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(size + 1));
          a.SetSize(newSize);
          size = newSize;
          model.erase(model.lower_bound(size), model.end());
        }
        break;
      case 1:
        // Kept rare and below 400000 because the model fills every bit one by one.
        if (size < 400000 && rng() % 50 == 0) {
          a.SetAllBits();
          for (std::int64_t i = 0; i < size; ++i) model.insert(i);
        }
        break;
      default: {
        const bool value = rng() % 3 != 0;
        // The array and the model grow together, so b always stays below Size before SetBit.
        if (b >= size) {
          a.SetSize(b + 1);
          size = b + 1;
        }
        a.SetBit(b, value);
        if (value)
          model.insert(b);
        else
          model.erase(b);
      }
    }
    if (step % 64 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectSame(a, model, size, rng)) << "step " << step;
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSame(a, model, size, rng));
}

// Record numbers of a walk through a view ask for the numbers of neighbouring bits
// of one dense chunk, one after the other: each answer must follow every change of
// the bits made between the questions, whatever made it.
TEST(TZDXSparseBitsArray, NumbersOfNeighbouringBitsFollowEveryChange) {
  std::mt19937_64 rng(7);
  // A sparse prefix below 65536 with one set bit every 7000, then 12000 bits with two in three
  // set.
  constexpr std::int64_t kFrom = 65536, kBits = 12000;
  TZDXSparseBitsArray a;
  a.SetSize(kFrom + kBits);
  std::vector<char> model(static_cast<std::size_t>(kFrom + kBits), 0);
  const auto set = [&](std::int64_t b, bool value) {
    a.SetBit(b, value);
    model[static_cast<std::size_t>(b)] = value;
  };
  for (std::int64_t b = 0; b < kFrom; b += 7000) set(b, true);
  for (std::int64_t b = kFrom; b < kFrom + kBits; ++b) set(b, b % 3 != 0);  // a bitmap chunk
  std::int64_t at = kFrom + 500;
  for (int step = 0; step < 3000; ++step) {
    const std::int64_t size = a.Size();
    // Moves by -20..20; the lower limit kFrom-50 lets rank queries reach back into the sparse
    // prefix.
    at = std::clamp<std::int64_t>(at + static_cast<std::int64_t>(rng() % 41) - 20, kFrom - 50,
                                  size - 1);
    // Set bits in [0, at], the rank the array must report plus one.
    const auto upto = std::count(model.begin(), model.begin() + at + 1, 1);
    ASSERT_EQ(a.GetBitPositionByBitNo(at), upto - 1) << "step " << step << " bit " << at;
    const std::int64_t near =
        std::clamp<std::int64_t>(at + static_cast<std::int64_t>(rng() % 61) - 30, 0, size - 1);
    if (step == 1000) {
      // Cut within the chunk, then grow again with the new bits clear.
      a.SetSize(at + 10);
      std::fill(model.begin() + at + 10, model.end(), 0);
      a.SetSize(kFrom + kBits);
    } else if (step == 2000) {
      a.SetAllBits();
      std::fill(model.begin(), model.end(), 1);
    } else if (rng() % 3 == 0) {
      set(near, rng() % 2 == 0);
    }
  }
}

TEST(TZDXSparseBitsArray, DenseRunsAndRangeErrors) {
  TZDXSparseBitsArray a;
  a.SetSize(200000);
  a.SetAllBits();
  EXPECT_EQ(a.NonZeroBitCount(), 200000);
  EXPECT_LT(a.HeapBytes(), 1024);  // whole chunks of set bits hold no bits
  a.SetBit(70000, false);
  a.SetBit(199999, false);
  EXPECT_EQ(a.NonZeroBitCount(), 199998);
  // Bits 0..70001 minus the cleared 70000 leave 70001 set bits, so rank is 70000 and select 70000
  // is back at 70001.
  EXPECT_EQ(a.GetBitPositionByBitNo(70001), 70000);
  EXPECT_EQ(a.GetBitNoByBitPosition(70000), 70001);
  std::int64_t found = 0;
  // The backward search from 70001 skips the cleared 70000 and finds 69999.
  ASSERT_TRUE(a.Find(false, false, 70001, found));
  EXPECT_EQ(found, 69999);
  ASSERT_TRUE(a.Find(true, false, 0, found));
  EXPECT_EQ(found, 199998);
  a.SetSize(65536 + 10);
  // Both cleared bits lie above 65546, so every remaining bit is set.
  EXPECT_EQ(a.NonZeroBitCount(), 65546);
  EXPECT_EQ(RaisedCode([&] { a.GetBit(65546); }), ZDXErrBitsGetInvalidBitNo.Code);
  EXPECT_EQ(RaisedCode([&] { a.SetBit(-1, true); }), ZDXErrBitsSetInvalidBitNo.Code);
  EXPECT_EQ(RaisedCode([&] { a.GetBitNoByBitPosition(65546); }), ZDXErrBitsInvalidBitPosition.Code);
  EXPECT_EQ(RaisedCode([&] { a.GetBitPositionByBitNo(-1); }), ZDXErrBitsRankInvalidBitNo.Code);
  a.SetSize(0);
  EXPECT_EQ(a.ChunkCount(), 0);
  EXPECT_FALSE(a.Find(true, true, 0, found));

  // Many bits of one chunk are kept as a bitmap, few as a list, both answering alike.
  TZDXSparseBitsArray dense;
  dense.SetSize(70000);
  // i*13 stays below 65536 for i < 5000, so these are 5000 distinct multiples of 13 in one
  // 65536-bit range; 8192 bytes is 65536 bits.
  for (std::int64_t i = 0; i < 5000; ++i) dense.SetBit(i * 13 % 65536, true);
  EXPECT_GE(dense.HeapBytes(), 8192);
  // The 4999th set bit, zero-based, is 4999*13 = 64987.
  EXPECT_EQ(dense.GetBitNoByBitPosition(4999), 64987);
  for (std::int64_t i = 0; i < 4000; ++i) dense.SetBit(i * 13 % 65536, false);
  EXPECT_LT(dense.HeapBytes(), 8192);
  EXPECT_EQ(dense.NonZeroBitCount(), 1000);
  // Clearing the first 4000 leaves i from 4000 on, so the first set bit is 4000*13 = 52000.
  EXPECT_EQ(dense.GetBitNoByBitPosition(0), 52000);

  // A thousand positions spread past 2^40 take a few kilobytes, not terabytes.
  TZDXSparseBitsArray far;
  far.SetSize((std::int64_t{1} << 41) + 1);
  // Positions 1000003 apart, about 10^9 bits past 2^40 in all.
  for (std::int64_t i = 0; i < 1000; ++i) far.SetBit((std::int64_t{1} << 40) + i * 1000003, true);
  EXPECT_EQ(far.NonZeroBitCount(), 1000);
  EXPECT_LT(far.HeapBytes(), 200000);
}

// --- record bitmap ---------------------------------------------------------------

namespace {

// Records numbered by page number; index positions by key path digits.
class Numbering : public TZDXRecordBitmapNumbering {
 public:
  std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override {
    return RecordID.PageNo;
  }
  TZDXPageItemID PositionToRecordID(std::int64_t Position) override {
    return {static_cast<std::int32_t>(Position), 0};
  }
  std::int64_t GetBitmapRecNoByIndexPos(std::int32_t, const TZDXKeyPath& IndexPos) override {
    return IndexPos.GetBitmapRecNoByIndexPosition(kMaxEntries);
  }
  void FillIndexPosByBitmapRecNo(std::int32_t, TZDXKeyPath& IndexPos, std::int64_t BitNo) override {
    IndexPos.FillItemsByBitmapRecNo(BitNo, kMaxEntries);
  }
  std::int32_t GetRecordManagerCacheState() override { return TableState; }

  static constexpr std::int32_t kMaxEntries = 1000;
  // The table state the bitmap compares itself with; tests change it to make the bitmap outdated.
  std::int32_t TableState = 7;
};

TZDXPageItemID Rec(std::int32_t No) {
  return {No, 0};
}

// Rebuilds the path from entry numbers only, one item per level.
void Path(TZDXKeyPath& Path, std::vector<std::int32_t> Entries) {
  Path.Clear();
  for (std::int32_t e : Entries) Path.AddItem(-1, e, 0);
}

std::vector<std::int32_t> Entries(const TZDXKeyPath& Path) {
  std::vector<std::int32_t> r;
  for (std::int32_t i = 0; i < Path.Count; ++i) r.push_back(Path.Item(i).EntryNo);
  return r;
}

}  // namespace

TEST(TZDXRecordBitmap, NeedsATable) {
  EXPECT_EQ(RaisedCode([] { TZDXRecordBitmap b(nullptr); }), ZDXErrRecordBitmapNoTable.Code);
}

TEST(TZDXRecordBitmap, RecordNumbersCountVisibleRecords) {
  Numbering table;
  TZDXRecordBitmap b(&table);
  EXPECT_FALSE(b.Active());
  // -1 before any state is set, so the bitmap counts as outdated until SetTableState gives the
  // table's 7.
  EXPECT_EQ(b.TableState(), -1);
  EXPECT_TRUE(b.Outdated());
  b.SetTableState(7);
  EXPECT_FALSE(b.Outdated());
  b.SetSize(6);
  b.ShowRecord(Rec(2));
  b.ShowRecord(Rec(5));
  // Record numbers are 1-based ranks: record 2 is first, 5 second, and the hidden record 3 reports
  // 1, the number of the visible record before it.
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(2)), 1);
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(5)), 2);
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(3)), 1);
  // Page 7 lies past the size of 6, so it has no number.
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(7)), -1);
  EXPECT_EQ(b.GetRecordIDByRecNo(2).PageNo, 5);
  // Only two records are visible, so a third number names no bit.
  EXPECT_EQ(RaisedCode([&] { b.GetRecordIDByRecNo(3); }), ZDXErrBitsInvalidBitPosition.Code);
  EXPECT_TRUE(b.IsRecordVisible(Rec(5)));
  EXPECT_FALSE(b.IsRecordVisible(Rec(4)));
  EXPECT_FALSE(b.IsRecordVisible(Rec(60)));
  EXPECT_EQ(b.GetRecordCount(), 2);

  TZDXPageItemID found;
  ASSERT_TRUE(b.FindRecord(true, true, Rec(0), found));
  EXPECT_EQ(found.PageNo, 2);
  // The found record is passed back as the start, so each call moves one visible record further.
  ASSERT_TRUE(b.FindRecord(false, true, found, found));
  EXPECT_EQ(found.PageNo, 5);
  EXPECT_FALSE(b.FindRecord(false, true, found, found));
  ASSERT_TRUE(b.FindRecord(true, false, Rec(0), found));
  EXPECT_EQ(found.PageNo, 5);

  // Showing a record past the end grows the bitmap; hiding clears the bit.
  b.ShowRecord(Rec(9));
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(9)), 3);
  b.HideRecord(Rec(2));
  EXPECT_EQ(b.GetRecNoByRecordID(Rec(9)), 2);

  // Another cursor changed the table.
  table.TableState = 8;
  EXPECT_TRUE(b.Outdated());

  b.SetAllBits();
  // After growing to 10 bits for Rec(9), SetAllBits makes all 10 records visible.
  EXPECT_EQ(b.GetRecordCount(), 10);
  b.SetActive(true);
  b.Clear();
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(b.Size(), 0);
}

TEST(TZDXRecordBitmap, IndexPositionsPast32Bits) {
  Numbering table;
  TZDXRecordBitmap b(&table);
  b.SetIndexBased(true);
  TZDXKeyPath p, q, found;
  // Four levels of 1000 entries: numbers up to 1001^4, about 10^12.
  const std::vector<std::vector<std::int32_t>> positions = {
      {0, 0, 0, 1}, {3, 999, 5, 7}, {999, 999, 999, 999}, {999, 999, 999, 998}};
  for (const auto& e : positions) {
    Path(p, e);
    b.ShowRecord(1, p);
  }
  Path(p, {999, 999, 999, 999});
  // The highest path's number plus one exceeds 2^32, and the size matches it exactly.
  EXPECT_GT(b.Size(), std::int64_t{1} << 32);
  EXPECT_EQ(b.Size(), p.GetBitmapRecNoByIndexPosition(Numbering::kMaxEntries) + 1);
  EXPECT_LT(b.Bits().HeapBytes(), 4096);
  EXPECT_EQ(b.GetRecordCount(), 4);
  EXPECT_TRUE(b.IsRecordVisible(1, p));
  EXPECT_EQ(b.GetRecNoByIndexPos(1, p), 4);
  Path(q, {999, 999, 999, 997});
  EXPECT_FALSE(b.IsRecordVisible(1, q));
  // The hidden path before the last two reports the number of its visible predecessor: (0,0,0,1)
  // and (3,999,5,7) come before it, so 2.
  EXPECT_EQ(b.GetRecNoByIndexPos(1, q), 2);

  // Record number 2 is the second visible path in index order.
  b.GetIndexPosByRecNo(1, 2, found);
  EXPECT_EQ(Entries(found), (std::vector<std::int32_t>{3, 999, 5, 7}));
  ASSERT_TRUE(b.FindRecord(false, true, found, found, 1));
  EXPECT_EQ(Entries(found), (std::vector<std::int32_t>{999, 999, 999, 998}));
  ASSERT_TRUE(b.FindRecord(false, true, found, found, 1));
  EXPECT_EQ(Entries(found), (std::vector<std::int32_t>{999, 999, 999, 999}));
  EXPECT_FALSE(b.FindRecord(false, true, found, found, 1));
  ASSERT_TRUE(b.FindRecord(true, true, p, found, 1));
  EXPECT_EQ(Entries(found), (std::vector<std::int32_t>{0, 0, 0, 1}));

  b.HideRecord(1, p);
  EXPECT_FALSE(b.IsRecordVisible(1, p));
  EXPECT_EQ(b.GetRecordCount(), 3);

  // A record identity says nothing about an index-based bit: the bitmap is dropped.
  b.SetActive(true);
  b.ShowRecord(Rec(3));
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.GetRecordCount(), 0);
}

TEST(TZDXRecordBitmap, RecordPlacesPast32Bits) {
  // Records numbered by page and item, 65536 places per page: the places of
  // page 70000 on lie past 2^32.
  struct ByPageAndItem : Numbering {
    std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override {
      // 65536 places per page, so page 70000 starts at 70000*65536, past 2^32.
      return std::int64_t{RecordID.PageNo} * 65536 + RecordID.PageItemNo;
    }
    TZDXPageItemID PositionToRecordID(std::int64_t Position) override {
      return {static_cast<std::int32_t>(Position / 65536),
              static_cast<std::uint16_t>(Position % 65536)};
    }
  } table;
  TZDXRecordBitmap b(&table);
  const TZDXPageItemID low{3, 7}, high{70000, 2}, top{2000000000, 65535};
  b.ShowRecord(top);
  b.ShowRecord(low);
  b.ShowRecord(high);
  // The size is top's position plus one: 2000000000*65536 + 65535 + 1.
  EXPECT_EQ(b.Size(), std::int64_t{2000000000} * 65536 + 65536);
  EXPECT_LT(b.Bits().HeapBytes(), 4096);
  EXPECT_EQ(b.GetRecordCount(), 3);
  EXPECT_EQ(b.GetRecNoByRecordID(high), 2);
  // {70000,1} is hidden just below high, so it reports low's number, 1.
  EXPECT_EQ(b.GetRecNoByRecordID({70000, 1}), 1);
  EXPECT_EQ(b.GetRecordIDByRecNo(3), top);
  TZDXPageItemID found;
  ASSERT_TRUE(b.FindRecord(false, true, low, found));
  EXPECT_EQ(found, high);
  // Searching back from top skips nothing but hidden places and lands on high.
  ASSERT_TRUE(b.FindRecord(false, false, top, found));
  EXPECT_EQ(found, high);
  b.HideRecord(high);
  EXPECT_FALSE(b.IsRecordVisible(high));
  // With high hidden, top becomes the second visible record.
  EXPECT_EQ(b.GetRecNoByRecordID(top), 2);
}
