#include "platform/os/SystemMemory.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace os {

std::int64_t FreePhysicalMemory() {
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

void ReleaseFreeMemory() noexcept {
  // glibc keeps freed blocks for reuse; only what lies at the top of an arena goes
  // back by itself. malloc_trim returns every free page of every arena.
  malloc_trim(0);
}

}  // namespace os
