#include "platform/os/SystemMemory.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace os {

namespace {

std::int64_t ReadFreePhysicalMemory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    }
    std::fclose(f);
    if (kb >= 0) return static_cast<std::int64_t>(kb) * 1024;
  }
  struct sysinfo info;
  if (sysinfo(&info) == 0)
    return static_cast<std::int64_t>(info.freeram) * static_cast<std::int64_t>(info.mem_unit);
  return 0;
}

}  // namespace

// Every table, index and result that opens sizes its cache from this figure; reading
// /proc/meminfo costs four system calls and the kernel's count of its memory each
// time, so a figure stays good for a tenth of a second. Caches are sized by what is
// available over seconds, not by what comes and goes in between.
std::int64_t FreePhysicalMemory() {
  constexpr std::chrono::milliseconds kFresh{100};
  static std::mutex guard;
  static std::chrono::steady_clock::time_point readAt;
  static std::int64_t figure = -1;
  const std::lock_guard lock(guard);
  const auto now = std::chrono::steady_clock::now();
  if (figure < 0 || now - readAt >= kFresh) {
    figure = ReadFreePhysicalMemory();
    readAt = now;
  }
  return figure;
}

void ReleaseFreeMemory() noexcept {
  // glibc keeps freed blocks for reuse; only what lies at the top of an arena goes
  // back by itself. malloc_trim returns every free page of every arena.
  malloc_trim(0);
}

}  // namespace os
