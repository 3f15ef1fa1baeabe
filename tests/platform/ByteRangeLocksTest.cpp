#include "platform/os/ByteRangeLocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string>

#include "ForkedChild.h"
#include "platform/rtl/Clock.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"

namespace {

class ByteRangeLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testsupport::TempPattern("ZDXlocks");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/file.zdx";
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  int Open(bool Writable) const {
    return ::open(path_.c_str(), (Writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  }

  std::string dir_, path_;
};

// Opens the file in a child, applies Lock there, reports 'L' (locked) or 'F', and
// holds the lock until told to go.
TForkedChild HoldInChild(const std::string& Path, bool Writable, std::int64_t Offset,
                         std::int64_t Count) {
  return TForkedChild([=](const TForkedChild::Channel& c) {
    const int fd = ::open(Path.c_str(), (Writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    os::TByteRangeLocks locks(fd, Writable);
    const bool ok = locks.Lock(Offset, Count) == 0;
    c.Send(ok ? 'L' : 'F');
    c.Receive();
    return ok ? 0 : 1;
  });
}

}  // namespace

TEST_F(ByteRangeLocksTest, RegistryOfOneOpen) {
  const int fd = Open(true);
  os::TByteRangeLocks locks(fd, true);
  EXPECT_EQ(locks.Lock(100, 10), 0);
  // Overlapping ranges of the same open fail, adjacent ones do not.
  for (auto [offset, count] : {std::pair{100, 1}, {95, 6}, {109, 5}, {90, 30}})
    EXPECT_EQ(locks.Lock(offset, count), EAGAIN) << offset << "+" << count;
  EXPECT_EQ(locks.Lock(110, 1), 0);
  EXPECT_EQ(locks.Lock(99, 1), 0);
  // Unlock needs an exact held range.
  EXPECT_EQ(locks.Unlock(100, 5), EINVAL);
  EXPECT_EQ(locks.Unlock(101, 9), EINVAL);
  EXPECT_EQ(locks.Unlock(500, 1), EINVAL);
  EXPECT_EQ((locks.Held()), (std::vector<os::TLockRange>{{99, 1}, {100, 10}, {110, 1}}));
  bool locked = false;
  EXPECT_EQ(locks.Probe(105, 1, locked), 0);
  EXPECT_TRUE(locked);
  EXPECT_EQ(locks.Probe(111, 1, locked), 0);
  EXPECT_FALSE(locked);
  EXPECT_EQ(locks.Unlock(100, 10), 0);
  EXPECT_EQ(locks.Unlock(100, 10), EINVAL);
  EXPECT_EQ(locks.Lock(100, 1), 0);
  // Ranges that make no sense, or reach the share-mode bytes.
  for (auto [offset, count] : {std::pair<std::int64_t, std::int64_t>{-1, 1}, {0, 0}, {0, -5},
                               {os::ShareModeLockBase, 1}, {os::ShareModeLockBase - 1, 2},
                               {INT64_MAX, 1}})
    EXPECT_EQ(locks.Lock(offset, count), EINVAL) << offset << "+" << count;
  EXPECT_EQ(locks.Lock(os::ShareModeLockBase - 1, 1), 0);
  ::close(fd);
}

// The registry's overlap answer for a set of ranges, as a grant's one-look test asks
// it (held: 100+10 and 120+1).
TEST_F(ByteRangeLocksTest, HeldRangesOverlapAnyOfASet) {
  const int fd = Open(true);
  os::TByteRangeLocks locks(fd, true);
  const std::vector<os::TLockRange> none;
  EXPECT_FALSE(locks.HoldsAnyOf(none.data(), 0));
  ASSERT_EQ(locks.Lock(100, 10), 0);
  ASSERT_EQ(locks.Lock(120, 1), 0);
  struct TCase {
    std::vector<os::TLockRange> Ranges;
    bool Overlaps;
  };
  const TCase cases[] = {
      {{{90, 10}}, false},             // ends where the held range begins
      {{{110, 10}}, false},            // the gap between the two
      {{{121, 5}, {0, 100}}, false},   // behind the last, before the first
      {{{109, 1}}, true},              // the held range's last byte
      {{{95, 6}}, true},               // into the first from before it
      {{{105, 1}}, true},              // inside the first
      {{{0, 50}, {115, 6}}, true},     // the second region reaches the last held byte
      {{{0, 1000}}, true},             // around both
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(locks.HoldsAnyOf(c.Ranges.data(), c.Ranges.size()), c.Overlaps)
        << c.Ranges[0].Offset << "+" << c.Ranges[0].Count;
  }
  ASSERT_EQ(locks.Unlock(100, 10), 0);
  const os::TLockRange first{105, 1};
  EXPECT_FALSE(locks.HoldsAnyOf(&first, 1));
  ::close(fd);
}

TEST_F(ByteRangeLocksTest, TwoOpensOfOneProcessConflictAndOtherClosesDropNothing) {
  const int a = Open(true), b = Open(true);
  os::TByteRangeLocks la(a, true), lb(b, true);
  ASSERT_EQ(la.Lock(360, 1), 0);
  EXPECT_EQ(lb.Lock(360, 1), EAGAIN);
  bool locked = false;
  EXPECT_EQ(lb.Probe(355, 10, locked), 0);
  EXPECT_TRUE(locked);
  // Closing some other descriptor of the same file (a process-wide record lock
  // would vanish here) leaves the lock in force.
  ::close(Open(false));
  ::close(b);
  TForkedChild child = HoldInChild(path_, true, 360, 1);
  EXPECT_EQ(child.Receive(), 'F');
  child.Send('x');
  EXPECT_EQ(child.Wait(), 1);
  // The probe took nothing: the lock is still ours and still only once.
  EXPECT_EQ(la.Held().size(), 1u);
  ::close(a);
}

TEST_F(ByteRangeLocksTest, LocksOfAnotherProcessConflictAndVanishWithIt) {
  TForkedChild child = HoldInChild(path_, true, 358, 3);
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'L');
  const int fd = Open(true);
  os::TByteRangeLocks locks(fd, true);
  EXPECT_EQ(locks.Lock(360, 1), EAGAIN);
  EXPECT_EQ(locks.Lock(361, 1), 0);
  bool locked = false;
  EXPECT_EQ(locks.Probe(358, 1, locked), 0);
  EXPECT_TRUE(locked);
  child.Kill();  // dies holding the lock
  EXPECT_EQ(locks.Probe(358, 1, locked), 0);
  EXPECT_FALSE(locked);
  EXPECT_EQ(locks.Lock(358, 3), 0);
  ::close(fd);
}

TEST_F(ByteRangeLocksTest, ReadOnlyOpensLockExclusivelyToo) {
  // Read-only against read-write, both ways, and two read-only opens.
  for (auto [first, second] : {std::pair{false, true}, {true, false}, {false, false}}) {
    TForkedChild child = HoldInChild(path_, first, 10, 2);
    ASSERT_EQ(child.Receive(), 'L');
    const int fd = Open(second);
    os::TByteRangeLocks locks(fd, second);
    EXPECT_EQ(locks.Lock(11, 1), EAGAIN) << first << second;
    bool locked = false;
    EXPECT_EQ(locks.Probe(10, 1, locked), 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(locks.Lock(12, 1), 0);
    child.Send('x');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(locks.Lock(10, 2), 0) << first << second;
    ::close(fd);
  }
}

TEST_F(ByteRangeLocksTest, ShareModes) {
  const os::TShareMode kReadWriteExclusive{true, true, true, true};
  const os::TShareMode kReadWriteShared{true, true, false, false};
  const os::TShareMode kReadDenyWrite{true, false, false, true};
  const os::TShareMode kReadShared{true, false, false, false};
  const os::TShareMode kReadWriteDenyWrite{true, true, false, true};
  struct Case {
    os::TShareMode first, second;
    bool conflict;
  } cases[] = {
      {kReadWriteExclusive, kReadShared, true},
      {kReadShared, kReadWriteExclusive, true},
      {kReadWriteShared, kReadWriteShared, false},
      {kReadWriteShared, kReadDenyWrite, true},   // a writer is already there
      {kReadDenyWrite, kReadWriteShared, true},   // writing is denied
      {kReadDenyWrite, kReadShared, false},
      {kReadDenyWrite, kReadDenyWrite, false},
      {kReadShared, kReadWriteDenyWrite, false},
      {kReadWriteDenyWrite, kReadWriteShared, true},
  };
  for (const Case& c : cases) {
    const int a = Open(c.first.Write), b = Open(c.second.Write);
    os::TByteRangeLocks la(a, c.first.Write), lb(b, c.second.Write);
    ASSERT_EQ(la.AcquireShareMode(c.first), 0);
    EXPECT_EQ(lb.AcquireShareMode(c.second), c.conflict ? os::ShareConflictError : 0)
        << &c - cases;
    ::close(a);
    ::close(b);
  }
  // The share bytes lie beyond every lockable range and are not in the registry.
  const int a = Open(true);
  os::TByteRangeLocks la(a, true);
  ASSERT_EQ(la.AcquireShareMode(kReadWriteShared), 0);
  EXPECT_TRUE(la.Held().empty());
  EXPECT_EQ(la.Lock(0, os::ShareModeLockBase), 0);
  ::close(a);
  EXPECT_NE(os::LockErrorText(os::ShareConflictError).find("in use"), std::string::npos);
  EXPECT_NE(os::LockErrorText(os::LockSupportError).find("open file description"),
            std::string::npos);
}

TEST_F(ByteRangeLocksTest, ExclusiveOpenAgainstAnotherProcess) {
  // Another process has the file open: an exclusive open is refused; and the
  // reverse: while this process holds it exclusively, the other cannot open it.
  TForkedChild child([&](const TForkedChild::Channel& c) {
    const int fd = Open(false);
    os::TByteRangeLocks locks(fd, false);
    c.Send(locks.AcquireShareMode({true, false, false, false}) == 0 ? 'O' : 'F');
    c.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'O');
  {
    const int fd = Open(true);
    os::TByteRangeLocks locks(fd, true);
    EXPECT_EQ(locks.AcquireShareMode({true, true, true, true}), os::ShareConflictError);
    ::close(fd);
  }
  child.Send('x');
  ASSERT_EQ(child.Wait(), 0);

  const int fd = Open(true);
  os::TByteRangeLocks locks(fd, true);
  ASSERT_EQ(locks.AcquireShareMode({true, true, true, true}), 0);
  TForkedChild second([&](const TForkedChild::Channel&) {
    const int other = Open(false);
    os::TByteRangeLocks l(other, false);
    return l.AcquireShareMode({true, false, false, false}) == os::ShareConflictError ? 0 : 1;
  });
  EXPECT_EQ(second.Wait(), 0);
  ::close(fd);
}

TEST_F(ByteRangeLocksTest, AnOpenWaitsOutAnotherOpenInMidClaimEvenUnderATestClock) {
  // Another process is inside its claim (holds the gate) and is slow about it, as
  // a descheduled process on a busy machine is. An instant test clock must not
  // turn that into a sharing conflict.
  TForkedChild child([&](const TForkedChild::Channel& c) {
    const int fd = Open(true);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = os::ShareModeLockBase;  // the gate
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
    c.Send('G');
    ::usleep(150 * 1000);
    ::close(fd);
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'G');
  rtl::FakeClock clock;
  rtl::ScopedClock scoped(clock);
  const int fd = Open(true);
  os::TByteRangeLocks locks(fd, true);
  EXPECT_EQ(locks.AcquireShareMode({true, true, true, true}), 0);
  EXPECT_EQ(child.Wait(), 0);
  ::close(fd);
}

TEST_F(ByteRangeLocksTest, RacingOpensNeverHoldARangeTogether) {
  // Read-only and read-write opens of several processes race for one byte and for
  // an exclusive share mode. Whoever holds one of them creates that one's marker
  // file, which must not exist yet, and removes it before letting go.
  const int kRounds = ScaledRounds(300);
  const std::string byteMarker = dir_ + "/byte", shareMarker = dir_ + "/share";
  auto hold = [](const std::string& Marker) {
    const int m = ::open(Marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (m < 0) return false;  // somebody else holds it at the same time
    ::close(m);
    ::unlink(Marker.c_str());
    return true;
  };
  std::vector<std::unique_ptr<TForkedChild>> children;
  for (int n = 0; n < 4; ++n) {
    const bool writable = n % 2 == 0;
    children.push_back(std::make_unique<TForkedChild>([&, writable](const TForkedChild::Channel& c) {
      c.Receive();  // start together
      int byteWins = 0, shareWins = 0;
      for (int round = 0; round < kRounds; ++round) {
        const int fd = Open(writable);
        {
          os::TByteRangeLocks locks(fd, writable);
          if (locks.Lock(100, 1) == 0) {
            if (!hold(byteMarker)) return 1;
            ++byteWins;
            locks.Unlock(100, 1);
          }
        }
        {
          os::TByteRangeLocks locks(fd, writable);
          if (locks.AcquireShareMode({true, writable, true, true}) == 0) {
            if (!hold(shareMarker)) return 2;
            ++shareWins;
          }
        }
        ::close(fd);
      }
      return byteWins + shareWins > 0 ? 0 : 3;  // 3: never got anything
    }));
  }
  for (auto& child : children) child->Send('g');
  int winners = 0;
  for (auto& child : children) {
    const int code = child->Wait();
    EXPECT_TRUE(code == 0 || code == 3) << code;
    winners += code == 0;
  }
  EXPECT_GT(winners, 0);
}

TEST(ForkedChild, TalksBothWaysAndSendingToAnEndedChildIsHarmless) {
  TForkedChild echo([](const TForkedChild::Channel& c) {
    c.Send(static_cast<char>(c.Receive() + 1));
    return 7;
  });
  ASSERT_TRUE(echo.Started());
  echo.Send('a');
  EXPECT_EQ(echo.Receive(), 'b');
  EXPECT_EQ(echo.Wait(), 7);
  // A child that failed early is gone when the test sends it its go: the test must
  // go on to report the failure, not die of SIGPIPE.
  echo.Send('x');
  EXPECT_EQ(echo.Receive(), 0);
}
