#include "platform/os/ZeroPages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>

namespace {

// Resident bytes of this process.
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

// A large block reads as zero everywhere and keeps what is written; only the pages touched
// become resident, so a run that uses little of it costs little.
TEST(ZeroPages, ReadsZeroAndCostsWhatIsTouched) {
  constexpr std::size_t kSize = std::size_t{256} << 20;
  const std::int64_t before = ResidentBytes();
  os::TZeroPages block(kSize);
  ASSERT_NE(block.Data(), nullptr);
  EXPECT_EQ(block.Size(), kSize);
  for (std::size_t at : {std::size_t{0}, kSize / 2 + 3, kSize - 1}) {
    EXPECT_EQ(block.Data()[at], 0) << at;
    block.Data()[at] = 0xA5;
    EXPECT_EQ(block.Data()[at], 0xA5) << at;
  }
  EXPECT_LT(ResidentBytes() - before, std::int64_t{16} << 20);
}

TEST(ZeroPages, SizesTheSystemCannotGiveRaiseBadAlloc) {
  EXPECT_THROW(os::TZeroPages(std::size_t{1} << 52), std::bad_alloc);
  // An empty request still gives a valid block.
  os::TZeroPages one(0);
  EXPECT_EQ(one.Size(), 1u);
  EXPECT_EQ(one.Data()[0], 0);
}
