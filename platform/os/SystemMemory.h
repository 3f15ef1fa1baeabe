// Figures of the machine's memory, as the page caches size themselves from them.
#pragma once

#include <cstdint>

namespace os {

// Bytes of physical memory available to new allocations (MemAvailable), or the
// free figure of sysinfo when /proc is not readable; read again when the last
// reading is a tenth of a second old.
std::int64_t FreePhysicalMemory();

// Gives the memory the heap holds free back to the system, so that the process's
// resident memory falls once large structures (a database's caches) are gone.
void ReleaseFreeMemory() noexcept;

}  // namespace os
