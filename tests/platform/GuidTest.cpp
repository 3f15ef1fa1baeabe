#include "platform/rtl/Guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ForkedChild.h"

namespace {

// The registry form of a version 4 GUID of RFC 4122's variant.
void ExpectVersion4Text(const std::string& Text) {
  ASSERT_EQ(Text.size(), 38u) << Text;
  EXPECT_EQ(Text.front(), '{');
  EXPECT_EQ(Text.back(), '}');
  for (std::size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(Text[i], '-') << Text;
    } else {
      EXPECT_TRUE((Text[i] >= '0' && Text[i] <= '9') || (Text[i] >= 'A' && Text[i] <= 'F')) << Text;
    }
  }
  EXPECT_EQ(Text[15], '4') << Text;
  EXPECT_NE(std::string("89AB").find(Text[20]), std::string::npos) << Text;
}

TEST(Guid, TextFormIsUpperCaseVersion4) {
  for (int i = 0; i < 50; ++i) {
    ExpectVersion4Text(rtl::NewGuidString());
    ExpectVersion4Text(rtl::NewUniqueGuidString());
  }
  EXPECT_NE(rtl::NewGuidString(), rtl::NewGuidString());
  EXPECT_NE(rtl::NewUniqueGuidString(), rtl::NewUniqueGuidString());
}

// Bytes in order, high nibble first, dashes after the 4th, 6th, 8th and 10th
// byte; appended text keeps what was there.
TEST(Guid, TextFormOfKnownBytes) {
  const rtl::Guid g{0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
                    0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x3F};
  EXPECT_EQ(rtl::GuidToString(g), "{00012345-6789-ABCD-EFFE-DCBA9876543F}");
  std::string text = "TEMP_DB";
  rtl::AppendGuidText(g, text);
  EXPECT_EQ(text, "TEMP_DB{00012345-6789-ABCD-EFFE-DCBA9876543F}");
}

// Unique GUIDs from several threads at once never repeat one another or a
// random GUID.
TEST(Guid, UniqueGuidsNeverRepeatAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<std::vector<rtl::Guid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(rtl::NewUniqueGuid());
    });
  for (std::thread& t : threads) t.join();
  std::set<rtl::Guid> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  for (int i = 0; i < 100; ++i) all.insert(rtl::NewGuid());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach + 100));
}

// A forked child starts from a base of its own: the same counter on the
// parent's base would give the parent's next name in both processes.
TEST(Guid, ForkedChildDrawsItsOwnUniqueGuids) {
  const rtl::Guid before = rtl::NewUniqueGuid();
  TForkedChild child([](const TForkedChild::Channel& C) {
    const rtl::Guid g = rtl::NewUniqueGuid();
    for (std::uint8_t b : g) C.Send(static_cast<char>(b));
    return 0;
  });
  ASSERT_TRUE(child.Started());
  const rtl::Guid parentNext = rtl::NewUniqueGuid();
  rtl::Guid fromChild{};
  for (std::uint8_t& b : fromChild) b = static_cast<std::uint8_t>(child.Receive());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(fromChild, parentNext);
  EXPECT_NE(fromChild, before);
  // The child's base differs from the parent's, not only its counter.
  EXPECT_FALSE(std::equal(fromChild.begin(), fromChild.begin() + 10, parentNext.begin()));
}

}  // namespace
