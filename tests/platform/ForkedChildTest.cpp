// How a forked child ended reaches the test's output: a check of Wait() shows only
// its -1, and a crash needs other work than a child that would not end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/platform/ForkedChild.h"

namespace {

TEST(ForkedChildTest, WaitTellsAnExitFromASignal) {
  const struct {
    int Signal;  // 0: the child exits with code 7
    int Code;
    const char* Said;
  } cases[] = {
      {0, 7, ""},
      {SIGTERM, -1, "ended by signal 15 (Terminated)\n"},
      {SIGKILL, -1, "ended by signal 9 (Killed)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signal);
    TForkedChild child([&](const TForkedChild::Channel&) {
      if (c.Signal != 0) ::kill(::getpid(), c.Signal);
      return 7;
    });
    ASSERT_TRUE(child.Started());
    testing::internal::CaptureStderr();
    const int code = child.Wait();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.Code);
    if (*c.Said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(said.starts_with("forked child ") && said.ends_with(c.Said)) << said;
    }
  }
}

}  // namespace
