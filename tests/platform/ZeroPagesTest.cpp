#include "platform/os/ZeroPages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>

namespace {

// Resident bytes of this process.
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The flags the kernel keeps for the mapping that holds Address (the "VmFlags" line of
// /proc/self/smaps), empty when no mapping holds it.
std::string MappingFlags(const void* Address) {
  const auto at = reinterpret_cast<std::uintptr_t>(Address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2 && line.find('-') < line.find(' '))
      inside = lo <= at && at < hi;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      return line.substr(8) + " ";
  }
  return {};
}

}  // namespace

// A large block reads as zero everywhere and keeps what is written; only the pages touched
// become resident, so a run that uses little of it costs little. That holds also where the
// system gives transparent huge pages to large mappings: the block is marked for small pages
// ("nh"), and a touch in every 2 MB of it costs a small page each, not the whole block.
TEST(ZeroPages, ReadsZeroAndCostsWhatIsTouched) {
  constexpr std::size_t kSize = std::size_t{256} << 20;
  const std::int64_t before = ResidentBytes();
  os::TZeroPages block(kSize);
  ASSERT_NE(block.Data(), nullptr);
  EXPECT_EQ(block.Size(), kSize);
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    EXPECT_NE(MappingFlags(block.Data()).find(" nh "), std::string::npos)
        << MappingFlags(block.Data());
  }
  for (std::size_t at : {std::size_t{0}, kSize / 2 + 3, kSize - 1}) {
    EXPECT_EQ(block.Data()[at], 0) << at;
    block.Data()[at] = 0xA5;
    EXPECT_EQ(block.Data()[at], 0xA5) << at;
  }
  for (std::size_t at = 4096; at < kSize; at += std::size_t{2} << 20) block.Data()[at] = 1;
  EXPECT_LT(ResidentBytes() - before, std::int64_t{16} << 20);
}

TEST(ZeroPages, SizesTheSystemCannotGiveRaiseBadAlloc) {
  EXPECT_THROW(os::TZeroPages(std::size_t{1} << 52), std::bad_alloc);
  // An empty request still gives a valid block.
  os::TZeroPages one(0);
  EXPECT_EQ(one.Size(), 1u);
  EXPECT_EQ(one.Data()[0], 0);
}
