#include "engine/storage/disk/ZDXDiskEngineFreeSpaceMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// 4096-byte pages carry 4056 data bytes; 8 pages per extent.
const TZDXFreeSpaceMapLayout kDefault(4056, 8);

TEST(FreeSpaceMapLayout, DefaultSizes) {
  EXPECT_EQ(kDefault.PFSPagesAddressed(), 32448);
  EXPECT_EQ(kDefault.EAMExtentsAddressed(), 16224);
  EXPECT_EQ(kDefault.EAMPagesAddressed(), 129792);
}

TEST(FreeSpaceMapLayout, SystemPages) {
  struct Case {
    std::int64_t page;
    bool system;
  };
  const Case cases[] = {{0, true},          {1, true},          {2, false},
                        {3, false},         {32447, false},     {32448, true},
                        {32449, false},     {64896, true},      {129791, false},
                        {129792, true},     {129793, true},     {129794, false},
                        {2 * 129792, true}, {2 * 129792 + 1, true}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(kDefault.IsSystemPage(c.page), c.system) << c.page;
  // Every page of a few spans against the definition: a map page is a multiple of
  // either span, or the page after one that is a multiple of both.
  for (const auto& [dataSize, extent] : {std::pair{100, 1}, std::pair{100, 3}, std::pair{4056, 8}}) {
    const TZDXFreeSpaceMapLayout l(dataSize, extent);
    const std::int64_t p = l.PFSPagesAddressed(), e = l.EAMPagesAddressed();
    for (std::int64_t page = 0; page < 3 * std::max(p, e); ++page) {
      const bool expected = page % p == 0 || page % e == 0 ||
                            (page > 0 && (page - 1) % p == 0 && (page - 1) % e == 0);
      ASSERT_EQ(l.IsSystemPage(page), expected) << dataSize << "/" << extent << " page " << page;
    }
  }
}

TEST(FreeSpaceMapLayout, MapPagePositions) {
  EXPECT_EQ(kDefault.PFSPageNo(0), 0);
  EXPECT_EQ(kDefault.PFSPageNo(4), 129792);
  EXPECT_EQ(kDefault.EAMPageNo(0), 1);
  EXPECT_EQ(kDefault.EAMPageNo(1), 129793);
  EXPECT_EQ(kDefault.PFSPageIndex(32447), 0);
  EXPECT_EQ(kDefault.PFSPageIndex(32448), 1);
  EXPECT_EQ(kDefault.EAMPageIndex(129791), 0);
  EXPECT_EQ(kDefault.EAMPageIndex(129792), 1);

  // With an odd extent the EAM pages of odd index stand where no PFS page is.
  const TZDXFreeSpaceMapLayout odd(100, 3);  // P = 800, E x 3 = 1200
  EXPECT_EQ(odd.EAMPageNo(1), 1200);
  EXPECT_EQ(odd.EAMPageNo(2), 2401);
  EXPECT_TRUE(odd.IsSystemPage(1200));
  EXPECT_FALSE(odd.IsSystemPage(1201));
  EXPECT_TRUE(odd.IsSystemPage(2401));
}

TEST(FreeSpaceMapLayout, BitPlaces) {
  // Page 32448 + 8 x 3 + 5 is bit 5 of byte 3 of PFS page 1.
  EXPECT_EQ(kDefault.PFSPageIndex(32477), 1);
  EXPECT_EQ(kDefault.PFSByte(32477), 3);
  EXPECT_EQ(kDefault.PFSMask(32477), 1 << 5);
  // Page 8 x (16224 + 4 x 7 + 2) is extent entry 2 of byte 7 of EAM page 1.
  const std::int64_t page = 8 * (16224 + 4 * 7 + 2) + 5;
  EXPECT_EQ(kDefault.EAMPageIndex(page), 1);
  EXPECT_EQ(kDefault.EAMByte(page), 7);
  EXPECT_EQ(kDefault.EAMShift(page), 4);
}

TEST(FreeSpaceMapLayout, LargestStoredSizesDoNotOverflow) {
  const TZDXFreeSpaceMapLayout big(65535 - 40, 65535);
  EXPECT_EQ(big.EAMPagesAddressed(), std::int64_t{65495} * 4 * 65535);
  EXPECT_TRUE(big.IsSystemPage(0));
  EXPECT_FALSE(big.IsSystemPage(2147483646));
}

TEST(FreeSpaceMapLayout, GrowthSteps) {
  struct Case {
    std::int64_t total, lastUsed, newPage, step;
  };
  const Case cases[] = {
      {0, -1, 2, 6},            // a new file: pages 0 (PFS) and 1 (EAM), then 2 .. 5
      {6, 5, 6, 8},             // then one extent at a time
      {14, 13, 14, 8},          //
      {200, 199, 200, 20},      // a tenth of the file
      {32440, 32439, 32440, 3244},
      {32448, 32447, 32449, 3244},  // page 32448 is the next PFS page
      // A tenth of 117994 would end the file on 129792 (PFS), one more on 129793 (EAM).
      {117994, 117993, 117994, 11801},
      {129784, 129783, 129784, 12978},
      {129791, 129790, 129791, 12979},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kDefault.NextPageAtEnd(c.lastUsed), c.newPage) << c.total;
    EXPECT_EQ(kDefault.ExtendStep(c.total, c.newPage), c.step) << c.total;
    EXPECT_FALSE(kDefault.IsSystemPage(c.total + c.step - 1)) << c.total;
  }
  // The step never ends the file on 129792 or 129793.
  for (std::int64_t total = 129780; total <= 129794; ++total) {
    const std::int64_t step = kDefault.ExtendStep(total, kDefault.NextPageAtEnd(total - 1));
    EXPECT_FALSE(kDefault.IsSystemPage(total + step - 1)) << total;
  }
  // A newest page beyond the usual step stretches the step to reach it.
  EXPECT_EQ(kDefault.ExtendStep(6, 40), 35);
  EXPECT_EQ(kDefault.NextPageAtEnd(32447), 32449);
  EXPECT_EQ(kDefault.NextPageAtEnd(129791), 129794);
}

TEST(FreeSpaceMapLayout, ShrinkSteps) {
  struct Case {
    std::int64_t total, lastUsed, cut;
  };
  const Case cases[] = {
      {6, 5, 0},      {6, 2, 0},  {14, 5, 8},  {14, 6, 0},  {6, -1, 0},
      {22, 5, 16},    {200, 150, 40},          {200, -1, 200},
      // A cut of one step (14421) would leave page 129792 (PFS) as the last page, one
      // page less 129793 (EAM).
      {144214, 129791, 14419},
  };
  for (const Case& c : cases) EXPECT_EQ(kDefault.ShrinkCount(c.total, c.lastUsed), c.cut) << c.total;
}

TEST(FreeSpaceMapSearch, Bits) {
  std::vector<std::uint8_t> data = {0xFF, 0xFF, 0b1011'0111, 0x00};
  EXPECT_EQ(FindFirstClearBit(data.data(), 4), 19);
  EXPECT_EQ(FindFirstClearBit(data.data(), 4, 20), 22);
  EXPECT_EQ(FindFirstClearBit(data.data(), 2), -1);
  EXPECT_EQ(FindLastSetBit(data.data(), 4, 32), 23);
  EXPECT_EQ(FindLastSetBit(data.data(), 4, 23), 21);
  EXPECT_EQ(FindLastSetBit(data.data(), 4, 16), 15);
  EXPECT_EQ(FindLastSetBit(data.data(), 4, 0), -1);
  std::vector<std::uint8_t> none = {0, 0};
  EXPECT_EQ(FindLastSetBit(none.data(), 2, 16), -1);
}

TEST(FreeSpaceMapSearch, ExtentEntries) {
  // Entries lowest bits first: 3, 3, 2, 3 is a full byte; 3, 1 gives entry 1.
  std::vector<std::uint8_t> data = {0xFF, 0b1110'1111, 0b0000'0111};
  EXPECT_EQ(FindFirstOpenExtentEntry(data.data(), 3), 9);
  data[2] = 0xFF;
  EXPECT_EQ(FindFirstOpenExtentEntry(data.data(), 3), -1);
  data[1] = 0b0011'1111;  // entry 3 of byte 1 is 0: never set
  EXPECT_EQ(FindFirstOpenExtentEntry(data.data(), 3), 7);
}

// The searches skip full bytes in words; a bit-by-bit model on maps with long full
// runs, a few open bits anywhere (also in a last word of less than eight bytes) and
// start bits in every position.
TEST(FreeSpaceMapSearch, AgreeWithABitByBitModel) {
  std::mt19937 random(52);
  auto bit = [](const std::vector<std::uint8_t>& d, std::int64_t b) {
    return (d[static_cast<std::size_t>(b / 8)] >> (b % 8)) & 1;
  };
  for (int round = 0; round < 400; ++round) {
    const std::int32_t size = 1 + static_cast<std::int32_t>(random() % 70);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size), 0xFF);
    for (int open = static_cast<int>(random() % 4); open > 0; --open)
      data[random() % data.size()] &= static_cast<std::uint8_t>(~(1u << (random() % 8)));
    if (random() % 3 == 0) data[random() % data.size()] = static_cast<std::uint8_t>(random());
    for (std::int64_t from = -1; from <= std::int64_t{size} * 8; ++from) {
      std::int64_t expected = -1;
      for (std::int64_t b = std::max<std::int64_t>(from, 0); b < std::int64_t{size} * 8; ++b)
        if (bit(data, b) == 0) {
          expected = b;
          break;
        }
      ASSERT_EQ(FindFirstClearBit(data.data(), size, from), expected) << round << " " << from;
    }
    std::int64_t entry = -1;
    for (std::int64_t e = 0; e < std::int64_t{size} * 4; ++e)
      if (((data[static_cast<std::size_t>(e / 4)] >> (2 * (e % 4))) & 3) <= EAMExtentHasFreePage) {
        entry = e;
        break;
      }
    ASSERT_EQ(FindFirstOpenExtentEntry(data.data(), size), entry) << round;
  }
}

}  // namespace
