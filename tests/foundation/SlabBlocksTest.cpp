#include "engine/foundation/ZDXSlabBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/os/ChunkMemory.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::Raised;

// The bytes of a page buffer as the memory manager asks for them (header, data, trailer).
constexpr std::size_t kPageBlock = 4096 + 20;

bool CarvesBlocks() {
  TZDXSlabBlocks slabs;
  void* block = slabs.Take(kPageBlock);
  if (block == nullptr) return false;
  slabs.Give(block);
  return true;
}

// Every byte of a live block holds its tag, so that two blocks sharing memory, or a block
// written by the slabs themselves, show.
void Fill(void* Block, std::size_t Bytes, std::uint8_t Tag) {
  std::memset(Block, Tag, Bytes);
}
bool Holds(const void* Block, std::size_t Bytes, std::uint8_t Tag) {
  const auto* p = static_cast<const std::uint8_t*>(Block);
  for (std::size_t i = 0; i < Bytes; ++i)
    if (p[i] != Tag) return false;
  return true;
}

}  // namespace

// Random takes and gives of two sizes against a model of the live blocks: blocks never
// overlap, keep their bytes while live, are aligned, and foreign or twice-given pointers
// are refused; once every block is back the chunks are reused, not added to.
TEST(SlabBlocks, BlocksAgreeWithAModelAndChunksAreReused) {
  if (!CarvesBlocks()) GTEST_SKIP() << "this build takes every block from the heap";
  TZDXSlabBlocks slabs;
  struct TLive {
    std::size_t Bytes;
    std::uint8_t Tag;
  };
  std::map<std::uintptr_t, TLive> live;
  std::mt19937 random(66);
  const std::size_t sizes[] = {kPageBlock, 1000};
  for (int step = 0; step < 6000; ++step) {
    // More takes than gives at first, so that several chunks fill.
    const bool take = live.empty() || random() % 100 < (step < 3000 ? 70u : 30u);
    if (take) {
      const std::size_t bytes = sizes[random() % 2];
      void* block = slabs.Take(bytes);
      ASSERT_NE(block, nullptr) << step;
      const auto at = reinterpret_cast<std::uintptr_t>(block);
      EXPECT_EQ(at % 64, 0u);
      auto next = live.lower_bound(at);
      if (next != live.end()) {
        ASSERT_GE(next->first, at + bytes) << step;
      }
      if (next != live.begin()) {
        auto before = std::prev(next);
        ASSERT_LE(before->first + before->second.Bytes, at) << step;
      }
      const auto tag = static_cast<std::uint8_t>(step);
      Fill(block, bytes, tag);
      live[at] = {bytes, tag};
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      void* block = reinterpret_cast<void*>(it->first);
      ASSERT_TRUE(Holds(block, it->second.Bytes, it->second.Tag)) << step;
      ASSERT_TRUE(slabs.Give(block)) << step;
      live.erase(it);
    }
    ASSERT_EQ(slabs.LiveBlocks(), live.size()) << step;
  }
  for (const auto& [at, block] : live) {
    ASSERT_TRUE(Holds(reinterpret_cast<void*>(at), block.Bytes, block.Tag));
    ASSERT_TRUE(slabs.Give(reinterpret_cast<void*>(at)));
  }
  EXPECT_EQ(slabs.LiveBlocks(), 0u);

  // Empty chunks stay mapped and take the next blocks, whatever their size.
  const std::size_t chunks = slabs.ChunkCount();
  EXPECT_GT(chunks, 1u);
  std::vector<void*> again;
  for (std::size_t i = 0; i < chunks * (os::ChunkSize / 4096) / 2; ++i)
    again.push_back(slabs.Take(2000));
  EXPECT_EQ(slabs.ChunkCount(), chunks);

  // Pointers that are no block handed out are refused.
  int local = 0;
  void* heap = std::malloc(64);
  auto* inside = static_cast<std::uint8_t*>(again.front()) + 8;
  for (void* foreign : {static_cast<void*>(&local), heap, static_cast<void*>(inside)})
    EXPECT_FALSE(slabs.Give(foreign));
  std::free(heap);
  for (void* block : again) ASSERT_TRUE(slabs.Give(block));
  EXPECT_FALSE(slabs.Give(again.front()));
  // Too large a block for a chunk to hold many of is left to the heap.
  EXPECT_EQ(slabs.Take(os::ChunkSize / 8), nullptr);
}

// A block given back twice while its chunk holds others is refused, so that no two
// callers get the same block; a chunk whose blocks all came back reads as zero, and
// taken again with blocks of another size (smaller or larger) holds as many of them
// as a new chunk does, every one inside it.
TEST(SlabBlocks, AnEmptiedChunkIsClearedAndTakesAnotherSizeWithinItself) {
  if (!CarvesBlocks()) GTEST_SKIP() << "this build takes every block from the heap";
  // The blocks of Bytes a chunk holds, counted in slabs of their own.
  auto perChunk = [](std::size_t Bytes) {
    TZDXSlabBlocks fresh;
    std::vector<void*> taken;
    while (fresh.ChunkCount() < 2) taken.push_back(fresh.Take(Bytes));
    for (void* block : taken) fresh.Give(block);
    return taken.size() - 1;
  };
  struct TCase {
    std::size_t First, Then;
  };
  for (const TCase& c : {TCase{1000, kPageBlock}, TCase{kPageBlock, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.First << " then " << c.Then);
    TZDXSlabBlocks slabs;
    std::vector<void*> first;
    const std::size_t firstCount = perChunk(c.First);
    for (std::size_t i = 0; i < firstCount; ++i) {
      first.push_back(slabs.Take(c.First));
      ASSERT_NE(first.back(), nullptr);
      Fill(first.back(), c.First, 0xA5);
    }
    ASSERT_EQ(slabs.ChunkCount(), 1u);
    ASSERT_TRUE(slabs.Give(first[0]));
    EXPECT_FALSE(slabs.Give(first[0]));
    EXPECT_EQ(slabs.LiveBlocks(), firstCount - 1);
    void* again = slabs.Take(c.First);
    EXPECT_EQ(again, first[0]);
    void* extra = slabs.Take(c.First);
    EXPECT_NE(extra, again);
    EXPECT_EQ(slabs.ChunkCount(), 2u);
    ASSERT_TRUE(slabs.Give(extra));
    for (std::size_t i = 0; i < firstCount; ++i) ASSERT_TRUE(slabs.Give(first[i])) << i;
    EXPECT_EQ(slabs.LiveBlocks(), 0u);
    for (void* block : first) ASSERT_TRUE(Holds(block, c.First, 0)) << block;

    // Both chunks are empty now; the blocks of the other size fill them one by one.
    const std::size_t thenCount = perChunk(c.Then);
    std::map<std::uintptr_t, std::size_t> live;
    for (std::size_t i = 0; i < 2 * thenCount; ++i) {
      void* block = slabs.Take(c.Then);
      ASSERT_NE(block, nullptr) << i;
      const auto at = reinterpret_cast<std::uintptr_t>(block);
      ASSERT_LE(at % os::ChunkSize + c.Then, os::ChunkSize) << i;
      ASSERT_TRUE(live.emplace(at, i).second) << i;
      Fill(block, c.Then, static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(slabs.ChunkCount(), 2u);
    std::uintptr_t end = 0;
    for (const auto& [at, i] : live) {
      ASSERT_GE(at, end) << i;
      ASSERT_TRUE(Holds(reinterpret_cast<void*>(at), c.Then, static_cast<std::uint8_t>(i))) << i;
      end = at + c.Then;
    }
  }
}

// A cache block is a block like any other to the memory manager: counted, measured,
// guarded against overruns, moved by ReallocMem, and refused when freed twice.
TEST(MemoryManager, CacheBlocksAreGuardedAsHeapBlocks) {
  const bool carves = CarvesBlocks();
  TZDXMemoryManager mm;
  std::vector<std::uint8_t*> blocks;
  for (int i = 0; i < 600; ++i) {
    blocks.push_back(mm.GetCacheMemAs<std::uint8_t>(4096));
    std::memset(blocks.back(), i & 0xFF, 4096);
  }
  EXPECT_EQ(mm.TotalMemAllocated(), 600 * 4096);
  EXPECT_EQ(mm.CacheChunkBlocks(), carves ? 600u : 0u);
  EXPECT_EQ(mm.GetMemoryBufferSize(blocks[7]), 4096);
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(
        Holds(blocks[static_cast<std::size_t>(i)], 4096, static_cast<std::uint8_t>(i & 0xFF)));

  // An overrun into the trailer is reported, and the block is back all the same.
  blocks[0][4096] = 0;
  EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(blocks[0]); }).NativeError, ZDXErrMemOverrun.Code);
  EXPECT_EQ(blocks[0], nullptr);
  EXPECT_EQ(mm.CacheChunkBlocks(), carves ? 599u : 0u);

  // Grown, a block moves to the heap with its bytes.
  mm.ReallocMemAndClearTail(blocks[1], 8192);
  EXPECT_TRUE(Holds(blocks[1], 4096, 1));
  EXPECT_TRUE(Holds(blocks[1] + 4096, 4096, 0));
  EXPECT_EQ(mm.CacheChunkBlocks(), carves ? 598u : 0u);

  // Freed twice: the second is refused while its chunk holds other blocks, and once it
  // is empty. (A block the heap has taken back cannot be read at all.)
  void* stale = blocks[2];
  mm.FreeAndNillMem(blocks[2]);
  if (carves) {
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(stale); }).NativeError,
              ZDXErrMemFreeInvalidPointer.Code);
  }
  for (std::size_t i = 1; i < blocks.size(); ++i)
    if (blocks[i] != nullptr) mm.FreeAndNillMem(blocks[i]);
  EXPECT_EQ(mm.CacheChunkBlocks(), 0u);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
  if (carves) {
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(stale); }).NativeError,
              ZDXErrMemFreeInvalidPointer.Code);
  }

  // A block too large for a chunk comes from the heap, counted once.
  void* large = mm.GetCacheMem(std::int64_t{1} << 20);
  EXPECT_EQ(mm.TotalMemAllocated(), std::int64_t{1} << 20);
  EXPECT_EQ(mm.CacheChunkBlocks(), 0u);
  mm.FreeAndNillMem(large);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);

  // The limit holds for cache blocks too.
  TZDXMemoryManager limited(10000);
  void* a = limited.GetCacheMem(4096);
  void* b = limited.GetCacheMem(4096);
  EXPECT_EQ(Raised([&] { limited.GetCacheMem(4096); }).NativeError, ZDXErrMemLimitExceeded.Code);
  limited.FreeAndNillMem(a);
  limited.FreeAndNillMem(b);
  EXPECT_EQ(limited.TotalMemAllocated(), 0);
}

// Threads take and free cache blocks of one memory manager at once, as the sessions of
// several databases do with the global one: no block is handed to two of them, each
// keeps its bytes until freed, and every count is back to zero at the end (fewer
// rounds at a smaller test scale).
TEST(MemoryManager, CacheBlocksOfSeveralThreadsStayApart) {
  TZDXMemoryManager mm;
  constexpr int kThreads = 4;
  const int steps = ScaledRounds(4000);
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      std::vector<std::pair<std::uint8_t*, std::uint8_t>> held;
      for (int step = 0; step < steps; ++step) {
        if (held.empty() || random() % 100 < (held.size() < 300 ? 60u : 40u)) {
          auto* block = mm.GetCacheMemAs<std::uint8_t>(4096);
          const auto tag = static_cast<std::uint8_t>(random());
          Fill(block, 4096, tag);
          held.emplace_back(block, tag);
        } else {
          const std::size_t at = random() % held.size();
          if (!Holds(held[at].first, 4096, held[at].second)) ++faults[t];
          mm.FreeAndNillMem(held[at].first);
          held[at] = held.back();
          held.pop_back();
        }
      }
      for (auto& [block, tag] : held) {
        if (!Holds(block, 4096, tag)) ++faults[t];
        mm.FreeAndNillMem(block);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << t;
  EXPECT_EQ(mm.CacheChunkBlocks(), 0u);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}
