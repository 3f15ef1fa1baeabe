#include "engine/foundation/ZDXSlabBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/os/ChunkMemory.h"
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

  // The limit holds for cache blocks too.
  TZDXMemoryManager limited(10000);
  void* a = limited.GetCacheMem(4096);
  void* b = limited.GetCacheMem(4096);
  EXPECT_EQ(Raised([&] { limited.GetCacheMem(4096); }).NativeError, ZDXErrMemLimitExceeded.Code);
  limited.FreeAndNillMem(a);
  limited.FreeAndNillMem(b);
  EXPECT_EQ(limited.TotalMemAllocated(), 0);
}
