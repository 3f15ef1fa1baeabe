// Runs a piece of a test in a forked child, so that a crash, a hang or an allocation
// beyond a limit ends the child and is reported instead of taking the test program
// down. A child's time budget does not count the time it waits for a processor.
//
// Thread safety: call from the test's main thread only (fork copies the calling
// thread alone).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "support/ChildWait.h"
#include "support/ProcessBudget.h"
#include "support/Sanitized.h"

namespace childprocess {

// How a child ended: its exit code, or the signal that ended it, or the deadline.
struct TOutcome {
  bool Exited = false;
  int ExitCode = -1;
  int Signal = 0;
  bool TimedOut = false;
  std::string Describe() const {
    if (TimedOut) return "did not finish in time; killed";
    if (Exited) return "exit code " + std::to_string(ExitCode);
    if (Signal != 0) return testsupport::DescribeSignal(Signal);
    return "not started (fork failed)";
  }
};

// Whether the address space of a child may be limited: the sanitizers reserve
// terabytes of shadow memory up front.
inline bool AddressSpaceCanBeLimited() { return !testsupport::ReservesAddressSpace(); }

// The address space this process has mapped now, in bytes.
inline std::int64_t MappedBytes() {
  std::int64_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

// Waits for child Pid until its Budget is used up, then kills it; answers how it
// ended.
inline TOutcome WaitForChild(pid_t Pid, const TProcessBudget& Budget) {
  TOutcome outcome;
  int status = 0;
  if (!testsupport::WaitForChildExit(Pid, status, [&] { return Budget.Left(); })) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &status, 0);
    outcome.TimedOut = true;
    return outcome;
  }
  outcome.Exited = WIFEXITED(status);
  if (outcome.Exited) outcome.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.Signal = WTERMSIG(status);
  return outcome;
}

// Runs Body in a child and answers how it ended; Body's result is the exit code.
// ExtraBytes > 0 limits the child's address space to what it has mapped at the fork
// plus ExtraBytes (where AddressSpaceCanBeLimited). A child past Budget is killed.
inline TOutcome RunInChild(const std::function<int()>& Body, std::chrono::milliseconds Budget,
                           std::int64_t ExtraBytes = 0) {
  std::fflush(nullptr);
  const std::int64_t mapped = ExtraBytes > 0 ? MappedBytes() : 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ExtraBytes > 0 && AddressSpaceCanBeLimited()) {
      const rlimit limit{static_cast<rlim_t>(mapped + ExtraBytes),
                         static_cast<rlim_t>(mapped + ExtraBytes)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    int code = 120;
    try {
      code = Body();
    } catch (...) {
      code = 121;
    }
    ::_exit(code);
  }
  if (pid < 0) return TOutcome{};
  return WaitForChild(pid, TProcessBudget(pid, Budget));
}

}  // namespace childprocess
