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
#include <cstring>
#include <string>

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

// A signal that ended a child, in words ("signal 11 (Segmentation fault)").
inline std::string DescribeSignal(int Signal) {
  const char* name = ::sigdescr_np(Signal);
  return "signal " + std::to_string(Signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// A reaped child's wait status in words, for a failure message: a child killed at the
// end of its budget (a stuck one) and one that crashed both fail a test, and the reader
// needs to know which.
inline std::string DescribeWaitStatus(int Status) {
  if (WIFEXITED(Status)) return "exit code " + std::to_string(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) return DescribeSignal(WTERMSIG(Status));
  return "wait status " + std::to_string(Status);
}

}  // namespace testsupport
