// A bounded wait for a forked child to end. The parent sleeps in poll() on a
// descriptor of the child (a pidfd), so it spends no CPU while it waits and learns
// of the end at once; where the kernel has no pidfds (before Linux 5.3) it looks
// every 2 ms instead.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testsupport {

// Reaps child Pid once it has ended, for as long as Left() (a callable answering the
// std::chrono::milliseconds of the budget that are left) is above zero. Answers
// whether the child was reaped, its wait status in Status; a child still running
// when the budget is spent is left to the caller.
template <typename TLeft>
bool WaitForChildExit(pid_t Pid, int& Status, TLeft&& Left) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  bool reaped = false;
  for (;;) {
    const pid_t done = ::waitpid(Pid, &Status, WNOHANG);
    if (done == Pid || (done < 0 && errno != EINTR)) {
      reaped = done == Pid;
      break;
    }
    const long long left = static_cast<long long>(Left().count());
    if (left <= 0) break;
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long long>(left, 2) * 1000));
    }
  }
  if (fd >= 0) ::close(fd);
  return reaped;
}

}  // namespace testsupport
