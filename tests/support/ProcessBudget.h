// The budget of a bounded wait for another process (a forked child, or the parent
// a child waits for). What the bound catches is a process that is stuck: one
// blocked for good uses up its budget as fast as the wall clock goes, one spinning
// as fast as it runs. A process that only waits for a processor on a machine loaded
// far beyond its cores is not stuck, so the time it spends waiting in the run queue
// (the kernel's /proc/<pid>/schedstat) does not count against the budget: such
// waits made the tests fail where the same tests passed on a machine with cores to
// spare. Where the kernel keeps no such figure the wait is bounded by the wall clock.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

class TProcessBudget {
 public:
  using Clock = std::chrono::steady_clock;

  TProcessBudget(pid_t Pid, std::chrono::milliseconds Budget)
      : pid_(Pid), budget_(Budget), start_(Clock::now()), queued_at_start_(RunQueueWait(Pid)) {}

  // The part of the budget that is left (zero once it is used up). The kernel is
  // asked only once the wall clock has passed the budget.
  std::chrono::milliseconds Left() const {
    auto used = Clock::now() - start_;
    if (used >= budget_) used -= RunQueueWait(pid_) - queued_at_start_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget_ - used);
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }
  bool Expired() const { return Left().count() == 0; }

  // The time process Pid has spent waiting for a processor; zero when unknown.
  static std::chrono::nanoseconds RunQueueWait(pid_t Pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(Pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::chrono::nanoseconds(0);
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::chrono::nanoseconds(0);
    text[n] = '\0';
    // "<on a processor> <waiting in the run queue> <time slices>", in nanoseconds.
    char* rest = nullptr;
    std::strtoull(text, &rest, 10);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::strtoull(rest, nullptr, 10)));
  }

 private:
  pid_t pid_;
  std::chrono::milliseconds budget_;
  Clock::time_point start_;
  std::chrono::nanoseconds queued_at_start_;
};
