#include "platform/os/FileMapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/TempPattern.h"

namespace {

class FileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXmap");
    fd_ = mkstemp(name.data());
    ASSERT_GE(fd_, 0);
    // Gone from the folder at once: a death test's child ends without TearDown.
    unlink(name.c_str());
    page_ = sysconf(_SC_PAGESIZE);
    bytes_.resize(static_cast<std::size_t>(page_ * 5));
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_EQ(pwrite(fd_, bytes_.data(), bytes_.size(), 0), static_cast<ssize_t>(bytes_.size()));
  }
  void TearDown() override {
    close(fd_);
  }
  int fd_ = -1;
  long page_ = 4096;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(FileMappingTest, AViewShowsTheRangeAsTheFileHoldsIt) {
  struct Case {
    std::int64_t Offset, Length;
  };
  // Aligned, unaligned at either end, across pages, the last byte.
  const Case cases[] = {{0, page_}, {100, 10}, {page_ - 3, 7}, {380, 3 * page_}, {5 * page_ - 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offset);
    auto view = os::TFileMapping::Map(fd_, c.Offset, c.Length);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Length(), c.Length);
    EXPECT_EQ(std::vector<std::uint8_t>(view->Data(), view->Data() + c.Length),
              std::vector<std::uint8_t>(bytes_.begin() + c.Offset, bytes_.begin() + c.Offset + c.Length));
    EXPECT_FALSE(view->Damaged());
  }
  // Writes show through a live view.
  const std::uint8_t x = 0xEE;
  auto view = os::TFileMapping::Map(fd_, 0, page_);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(pwrite(fd_, &x, 1, 5), 1);
  EXPECT_EQ(view->Data()[5], 0xEE);
  // Nothing to map, or nothing to map from.
  EXPECT_EQ(os::TFileMapping::Map(fd_, 0, 0), nullptr);
  EXPECT_EQ(os::TFileMapping::Map(fd_, -1, 10), nullptr);
  EXPECT_EQ(os::TFileMapping::Map(-1, 0, 10), nullptr);
}

TEST_F(FileMappingTest, AFileCutUnderAViewReadsAsZerosAndMarksIt) {
  auto view = os::TFileMapping::Map(fd_, 0, 5 * page_);
  auto other = os::TFileMapping::Map(fd_, 0, page_);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(ftruncate(fd_, 2 * page_), 0);
  // Setting up the whole view (past the cut, past the view) touches nothing.
  view->Populate(0, 6 * page_);
  view->Populate(-page_, page_);
  EXPECT_FALSE(view->Damaged());
  // Still there, and the cut pages read as zeros where they would stop the process.
  EXPECT_EQ(view->Data()[page_ + 1], bytes_[static_cast<std::size_t>(page_ + 1)]);
  EXPECT_FALSE(view->Damaged());
  std::uint32_t sum = 0;
  for (std::int64_t i = 2 * page_; i < 5 * page_; ++i) sum += view->Data()[i];
  EXPECT_EQ(sum, 0u);
  EXPECT_TRUE(view->Damaged());
  // Only the view that lost pages knows it; a new view of the cut file starts clean.
  EXPECT_FALSE(other->Damaged());
  other.reset();
  other = os::TFileMapping::Map(fd_, 0, page_);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Damaged());
}

TEST_F(FileMappingTest, ViewsAreFewAndTheirSlotsComeBack) {
  std::vector<std::unique_ptr<os::TFileMapping>> views;
  for (;;) {
    auto v = os::TFileMapping::Map(fd_, 0, page_);
    if (v == nullptr) break;
    views.push_back(std::move(v));
  }
  EXPECT_EQ(views.size(), static_cast<std::size_t>(os::TFileMapping::MaxViews));
  views.pop_back();
  EXPECT_NE(os::TFileMapping::Map(fd_, 0, page_), nullptr);
}

// The guard leaves every other SIGBUS as it was: a handler installed before it still
// gets the signals that are not a view's, without one the default action ends the
// process, and a handler installed after it means no views. Each in a process of its
// own that starts afresh (the guard is installed once per process).
TEST_F(FileMappingTest, OtherBusErrorsStayWithTheirHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int fd = fd_;
  const long page = page_;
  static volatile sig_atomic_t got = 0;
  const auto withHandlerBefore = [fd, page] {
    struct sigaction own {};
    own.sa_handler = [](int) { got = 1; };
    sigemptyset(&own.sa_mask);
    if (sigaction(SIGBUS, &own, nullptr) != 0) std::_Exit(1);
    if (os::TFileMapping::Map(fd, 0, page) == nullptr) std::_Exit(2);
    raise(SIGBUS);
    if (got != 1) std::_Exit(3);
    // Someone else's handler over the guard: no view may be made.
    if (sigaction(SIGBUS, &own, nullptr) != 0) std::_Exit(4);
    if (os::TFileMapping::Map(fd, 0, page) != nullptr) std::_Exit(5);
    std::_Exit(0);
  };
  EXPECT_EXIT(withHandlerBefore(), ::testing::ExitedWithCode(0), "");
  const auto withoutHandler = [fd, page] {
    signal(SIGBUS, SIG_DFL);
    if (os::TFileMapping::Map(fd, 0, page) == nullptr) std::_Exit(2);
    raise(SIGBUS);
    std::_Exit(0);
  };
  EXPECT_EXIT(withoutHandler(), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
