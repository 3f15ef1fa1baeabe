/*
 * Checks how EZDXException formats its message and how TZDXMemoryManager handles blocks. The
 * manager counts live bytes against an optional limit, aligns blocks, guards each with a trailer
 * that is checked on free and realloc, and refuses pointers it did not hand out. TZDXMemBlock owns
 * one block from the global MemoryManager and reports errors found in its destructor instead of
 * throwing. Large freed blocks can go to TZDXKeptBlocks and be handed out again; those tests
 * compare it against a model and skip the block identity checks on builds that keep nothing.
 * Raised runs a call and returns the EZDXException it throws.
 */
#include "engine/foundation/ZDXMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXKeptBlocks.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::Raised;

}  // namespace

TEST(EZDXException, MessageForms) {
  // Without an argument list the code is zero-padded to five digits; with an empty list it is
  // space-padded to width five. Codes longer than five digits appear in full.
  EXPECT_EQ(EZDXException(42, "x").Message(), "x - Native error: 00042");
  EXPECT_EQ(EZDXException(42, "x", {}).Message(), "x - Native error:    42");
  EXPECT_EQ(EZDXException(30001, "Invalid pointer").Message(),
            "Invalid pointer - Native error: 30001");
  EXPECT_EQ(EZDXException(7, "Table %s has %d rows", {"T", 3}).Message(),
            "Table T has 3 rows - Native error:     7");
  // When the format's arguments are missing or of the wrong kind, the format text is kept as it is
  // and " Arguments are invalid!" is added.
  EXPECT_EQ(EZDXException(42, "%d", {}).Message(),
            "%d Arguments are invalid! - Native error:    42");
  EXPECT_EQ(EZDXException(42, "%d", {"not a number"}).Message(),
            "%d Arguments are invalid! - Native error:    42");
  EXPECT_EQ(EZDXException(123456, "x").NativeError, 123456);
  EXPECT_EQ(EZDXException(123456, "x").Message(), "x - Native error: 123456");
}

TEST(MemoryManager, GetMemCountsAndFrees) {
  TZDXMemoryManager mm;
  void* p = mm.GetMem(100);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 100);
  EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
  EXPECT_EQ(mm.TotalMemAllocated(), 100);
  // Blocks are 16-byte aligned.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  std::memset(p, 0x5A, 100);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);

  // Unlike GetMem, AllocMemAs zeroes the block.
  auto* z = mm.AllocMemAs<unsigned char>(64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  mm.FreeAndNillMem(z);
  EXPECT_EQ(z, nullptr);
}

TEST(MemoryManager, SizeErrors) {
  TZDXMemoryManager mm;
  // Zero has its own error. Negative and huge sizes share the GetMem error, and none of them
  // changes the live count.
  auto zero = Raised([&] { mm.GetMem(0); });
  EXPECT_EQ(zero.NativeError, ZDXErrMemZeroSize.Code);
  EXPECT_EQ(zero.Message(), "Cannot allocate 0 bytes - Native error: 30286");
  EXPECT_EQ(Raised([&] { mm.GetMem(-1); }).NativeError, ZDXErrMemGetMem.Code);
  EXPECT_EQ(Raised([&] { mm.GetMem(INT64_MAX); }).NativeError, ZDXErrMemGetMem.Code);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, LimitAllowsReachingItExactly) {
  TZDXMemoryManager mm(1000);
  void* a = mm.GetMem(600);
  void* b = mm.GetMem(400);
  mm.FreeAndNillMem(b);
  // The limit is inclusive: 600 + 400 = 1000 succeeded, but 600 + 401 exceeds it.
  auto e = Raised([&] { mm.GetMem(401); });
  EXPECT_EQ(e.NativeError, ZDXErrMemLimitExceeded.Code);
  EXPECT_EQ(e.Message(), "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004");
  EXPECT_EQ(mm.TotalMemAllocated(), 600);
  // GetFreeMemorySize reports 1000, the limit itself, while 600 bytes are live.
  EXPECT_EQ(mm.GetFreeMemorySize(), 1000);
  mm.FreeAndNillMem(a);
}

TEST(MemoryManager, LimitHoldsUnderConcurrentRequests) {
  // The limit fits exactly 100 blocks of 64 bytes. Eight threads make 400 requests, each thread
  // writing only its own vector; exactly 100 must succeed, and the rest are caught and dropped.
  TZDXMemoryManager mm(100 * 64);
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        try {
          got[t].push_back(mm.GetMem(64));
        } catch (const EZDXException&) {
        }
      }
    });
  for (auto& th : threads) th.join();
  std::size_t total = 0;
  for (auto& v : got) total += v.size();
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(mm.TotalMemAllocated(), 100 * 64);
  for (auto& v : got)
    for (void* p : v) mm.FreeAndNillMem(p);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, OverrunIsDetectedAfterFreeing) {
  TZDXMemoryManager mm;
  auto* p = mm.GetMemAs<unsigned char>(10);
  p[10] = 0;  // one byte past the data, into the trailer signature
  auto e = Raised([&] { mm.FreeAndNillMem(p); });
  EXPECT_EQ(e.NativeError, ZDXErrMemOverrun.Code);
  EXPECT_EQ(e.Message(), "Memory overrun detected - Native error: 30137");
  // The pointer is nilled and the count is back to 0 even though the free raised, so the block is
  // released before the error is thrown.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ForeignPointersAreRefused) {
  TZDXMemoryManager mm;
  alignas(16) unsigned char foreign[64] = {};
  // Offsetting by 16 keeps any read in front of the pointer inside the array.
  void* p = foreign + 16;
  EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(p); }).NativeError, ZDXErrMemFreeInvalidPointer.Code);
  EXPECT_EQ(p, foreign + 16);
  EXPECT_EQ(Raised([&] { mm.GetMemoryBufferSize(p); }).NativeError,
            ZDXErrMemSizeInvalidPointer.Code);
  auto e = Raised([&] { mm.ReallocMem(p, 10, false); });
  EXPECT_EQ(e.NativeError, ZDXErrMemRealloc.Code);
  EXPECT_EQ(e.Message(),
            "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  EXPECT_EQ(p, foreign + 16);

  // A nil pointer is no block either: a clear error, not a read in front of address 0.
  void* nil = nullptr;
  EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(nil); }).NativeError, ZDXErrMemFreeInvalidPointer.Code);
  EXPECT_EQ(Raised([&] { mm.ReallocMem(nil, 10, true); }).Message(),
            "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  EXPECT_EQ(nil, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ReallocKeepsPrefixAndClearsTail) {
  TZDXMemoryManager mm;
  auto* p = mm.GetMemAs<unsigned char>(10);
  std::iota(p, p + 10, 1);
  // Bytes 10 to 19 of the grown block are zeroed, and the first ten keep their values.
  mm.ReallocMemAndClearTail(p, 20);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i + 1);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0);
  std::iota(p, p + 20, 100);
  mm.ReallocMem(p, 10, false);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 100 + i);
  EXPECT_EQ(mm.TotalMemAllocated(), 10);
  mm.FreeAndNillMem(p);
}

TEST(MemoryManager, ReallocOfOverrunBlockNilsThePointer) {
  TZDXMemoryManager mm;
  auto* p = mm.GetMemAs<unsigned char>(8);
  p[8] = 0;
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 16, true); }).NativeError, ZDXErrMemRealloc.Code);
  // An overrun found during realloc still frees the block and nils the pointer.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ReallocUnderLimitNeedsRoomForBoth) {
  TZDXMemoryManager mm(100);
  void* p = mm.GetMem(60);
  // With 60 bytes live under a limit of 100, growing to 50 needs 60 + 50 = 110 and fails, while 40
  // needs exactly 100 and fits. Both old and new sizes count until the move is done.
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 50, false); }).NativeError, ZDXErrMemRealloc.Code);
  EXPECT_NE(p, nullptr);
  mm.ReallocMem(p, 40, false);
  mm.FreeAndNillMem(p);
}

TEST(MemoryManager, GlobalInstanceIsUsable) {
  const auto before = MemoryManager.TotalMemAllocated();
  void* p = MemoryManager.GetMem(32);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before + 32);
  MemoryManager.FreeAndNillMem(p);
  // The global instance has no limit (0).
  EXPECT_EQ(MemoryManager.MaxMemorySize(), 0);
  EXPECT_GT(MemoryManager.GetFreeMemorySize(), 0);
}

TEST(OverlapSafeMove, MatchesMemmoveForEveryOverlap) {
  for (int shift = -5; shift <= 5; ++shift) {
    unsigned char a[32], b[32];
    std::iota(a, a + 32, 0);
    std::iota(b, b + 32, 0);
    // Source comes first and destination second. Shifts from -5 to 5 cover overlap in both
    // directions as well as no shift.
    OverlapSafeMove(a + 10, a + 10 + shift, 10);
    std::memmove(b + 10 + shift, b + 10, 10);
    EXPECT_EQ(std::memcmp(a, b, 32), 0) << shift;
  }
  unsigned char c[4] = {1, 2, 3, 4};
  // A zero count leaves the bytes as they were.
  OverlapSafeMove(c, c + 1, 0);
  EXPECT_EQ(c[1], 2);
}

// The owning handle frees its block; an overrun found by a destructor is counted
// by the manager instead of ending the program.
TEST(TZDXMemBlock, OwnsOneBlockAndNeverThrowsOnRelease) {
  const std::int64_t live = MemoryManager.TotalMemAllocated();
  // GetMemCount counts every block handed out, not just the live ones.
  const std::int64_t handed = MemoryManager.GetMemCount();
  {
    TZDXMemBlock<std::uint8_t> a(32);
    EXPECT_EQ(MemoryManager.GetMemCount(), handed + 1);
    // Moving does not allocate, and the moved-from handle tests false.
    TZDXMemBlock<std::uint8_t> b = std::move(a);
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), live + 32);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), live);

  const std::int64_t suppressed = MemoryManager.SuppressedErrorCount();
  {
    TZDXMemBlock<std::uint8_t> c(8);
    c.Get()[8] = 0;  // into the trailer
  }
  // The destructor's overrun is counted and its message kept, and the block is still released,
  // since the live total is unchanged.
  EXPECT_EQ(MemoryManager.SuppressedErrorCount(), suppressed + 1);
  EXPECT_EQ(MemoryManager.LastSuppressedError(), "Memory overrun detected - Native error: 30137");
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), live);

  TZDXMemBlock<std::uint8_t> d(8);
  d.Get()[8] = 0;
  // An explicit Free raises the overrun, and the handle is empty afterwards.
  EXPECT_EQ(Raised([&] { d.Free(); }).NativeError, ZDXErrMemOverrun.Code);
  EXPECT_FALSE(d);
}

namespace {

// Blocks smaller than this are never kept.
constexpr std::size_t kLarge = TZDXKeptBlocks::MinimumBytes;

// Whether this build keeps blocks at all (builds with the address sanitizer do not).
bool KeepsBlocks() {
  // Hands one block of the minimum size to a fresh store and checks whether it was kept.
  TZDXKeptBlocks kept;
  kept.Give(std::malloc(kLarge), kLarge);
  return kept.KeptBytes() == kLarge;
}

}  // namespace

// A large block handed back and handed out again is a new block in every respect:
// its size, its zeroing, its trailer and the live count are those of the new request.
TEST(MemoryManager, AReusedLargeBlockIsGuardedAsANewOne) {
  const bool keeps = KeepsBlocks();
  const auto large = static_cast<std::int64_t>(kLarge);
  TZDXMemoryManager mm(2 * large);
  // Both sizes lie within the block freed each round (large + 100) and at least half of it, so it
  // can be reused for either.
  for (std::int64_t size : {large + 50, large}) {
    auto* p = mm.GetMemAs<unsigned char>(large + 100);
    const void* was = p;
    // The non-zero fill lets the all-zero check prove that the reused block is cleared.
    std::memset(p, 0x5A, kLarge + 100);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
    // Kept blocks do not count against the limit.
    void* all = mm.GetMem(2 * large);
    mm.FreeAndNillMem(all);
    auto* z = mm.AllocMemAs<unsigned char>(size);
    if (keeps) {
      // The freed block is reused rather than the larger 2 * large one, as the smallest block that
      // fits.
      EXPECT_EQ(z, was) << size;
    }
    EXPECT_EQ(mm.GetMemoryBufferSize(z), size);
    EXPECT_EQ(mm.TotalMemAllocated(), size);
    EXPECT_TRUE(std::all_of(z, z + size, [](unsigned char c) { return c == 0; })) << size;
    z[size] = 0;  // into the trailer of the new size
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(z); }).NativeError, ZDXErrMemOverrun.Code) << size;
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
  }
  // A kept block freed again is refused: it is no live block. (A block the heap
  // has taken back cannot be read at all.)
  if (keeps) {
    void* p = mm.GetMem(large);
    void* stale = p;
    mm.FreeAndNillMem(p);
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(stale); }).NativeError, ZDXErrMemFreeInvalidPointer.Code);
  }
}

// Against a model: a request takes the smallest kept block that holds it and is
// at most twice its size; small blocks and blocks past the limit are not kept.
TEST(KeptBlocks, TakeTheSmallestFittingBlockAndKeepWithinTheLimit) {
  if (!KeepsBlocks()) GTEST_SKIP() << "this build keeps no blocks";
  TZDXKeptBlocks kept;
  std::map<void*, std::size_t> model;  // kept block -> its size
  std::size_t modelBytes = 0;
  std::mt19937 random(46);
  std::uniform_int_distribution<std::size_t> size(kLarge / 2, 8 * kLarge);
  for (int step = 0; step < 2000; ++step) {
    if (random() % 2 == 0) {
      const std::size_t bytes = size(random);
      void* block = std::malloc(bytes);
      ASSERT_NE(block, nullptr);
      kept.Give(block, bytes);
      // The model keeps a block only if it is at least kLarge and the kept total stays within
      // LimitBytes.
      if (bytes >= kLarge && modelBytes + bytes <= TZDXKeptBlocks::LimitBytes) {
        model[block] = bytes;
        modelBytes += bytes;
      }
    } else {
      const std::size_t want = size(random);
      std::size_t best = 0;
      for (const auto& [block, bytes] : model)
        if (bytes >= want && bytes / 2 <= want && (best == 0 || bytes < best)) best = bytes;
      void* got = kept.Take(want);
      // A request below kLarge, or one with no fitting block, must get nullptr.
      if (want < kLarge || best == 0) {
        EXPECT_EQ(got, nullptr) << step;
        if (got != nullptr) std::free(got);
        continue;
      }
      ASSERT_NE(got, nullptr) << step;
      ASSERT_EQ(model.count(got), 1u) << step;
      EXPECT_EQ(model[got], best) << step;
      modelBytes -= model[got];
      model.erase(got);
      // Writing want bytes shows the block holds at least the requested size.
      std::memset(got, 1, want);
      std::free(got);
    }
    // After every step, the store's byte count must equal the model's.
    ASSERT_EQ(kept.KeptBytes(), modelBytes) << step;
  }
}
