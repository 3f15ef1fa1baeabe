#include "platform/rtl/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "platform/rtl/Exception.h"
#include "tests/platform/ForkedChild.h"

namespace {

TEST(Random, BelowStaysInItsRangeAndReachesIt) {
  struct Case {
    std::uint32_t range;
    std::size_t draws;
    std::size_t distinctAtLeast;
  };
  // More draws than one batch taken ahead, so that refills are crossed.
  const Case cases[] = {
      {1, 200, 1}, {2, 200, 2}, {7, 500, 7}, {0x3FFFFFFF, 500, 499}, {UINT32_MAX, 500, 499}};
  for (const Case& c : cases) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < c.draws; ++i) {
      const std::uint32_t v = rtl::RandomBelow(c.range);
      ASSERT_LT(v, c.range);
      seen.insert(v);
    }
    EXPECT_GE(seen.size(), c.distinctAtLeast) << "range " << c.range;
  }
  EXPECT_THROW(rtl::RandomBelow(0), rtl::Exception);
}

// A forked child draws numbers of its own, not the ones its parent draws next from
// what both held at the fork (page states of two processes would meet).
TEST(Random, AForkedChildNeverRepeatsItsParentsNumbers) {
  constexpr int kCount = 8;
  rtl::RandomBelow(0x3FFFFFFF);  // the parent holds numbers taken ahead
  TForkedChild child([&](const TForkedChild::Channel& Out) {
    for (int i = 0; i < kCount; ++i) {
      const std::uint32_t v = rtl::RandomBelow(0x3FFFFFFF);
      for (int b = 0; b < 4; ++b) Out.Send(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  std::vector<std::uint32_t> parent, theirs;
  for (int i = 0; i < kCount; ++i) parent.push_back(rtl::RandomBelow(0x3FFFFFFF));
  for (int i = 0; i < kCount; ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(child.Receive())) << (8 * b);
    theirs.push_back(v);
  }
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_NE(parent, theirs);
  const std::set<std::uint32_t> mine(parent.begin(), parent.end());
  int shared = 0;
  for (const std::uint32_t v : theirs) shared += static_cast<int>(mine.count(v));
  EXPECT_EQ(shared, 0);
}

}  // namespace
