#include "platform/os/ChunkMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// A chunk is aligned to its size and reads as zero, when new and once cleared, and
// keeps what is written until then.
TEST(ChunkMemory, AlignedChunksReadZeroWhenNewAndWhenCleared) {
  auto* chunk = static_cast<std::uint8_t*>(os::MapChunk());
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % os::ChunkSize, 0u);
  auto zero = [&] {
    for (std::size_t i = 0; i < os::ChunkSize; i += 512)
      if (chunk[i] != 0 || chunk[i + 511] != 0) return false;
    return true;
  };
  EXPECT_TRUE(zero());
  std::memset(chunk, 0xA5, os::ChunkSize);
  EXPECT_EQ(chunk[os::ChunkSize - 1], 0xA5);
  os::ClearChunk(chunk);
  EXPECT_TRUE(zero());
  chunk[100] = 1;
  EXPECT_EQ(chunk[100], 1);
  os::UnmapChunk(chunk);
}
