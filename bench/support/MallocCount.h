// Calls of malloc, calloc and realloc so far in this benchmark program, and the
// bytes its heap holds (MallocCount.cpp counts them). Every operator new of the C++
// library ends in malloc, so the count holds the engine's own allocations and those
// of new alike, and SQLite's, which allocates through malloc as well.
#pragma once

#include <cstdint>

namespace papyrant::bench {

// False in builds whose sanitizer owns malloc: then nothing is counted.
bool MallocCounted();
std::int64_t MallocCalls();

// Bytes held by live heap blocks (their usable sizes), now and at their highest
// since the program started or since the last ResetHeapPeak.
std::int64_t HeapBytes();
std::int64_t HeapPeakBytes();
void ResetHeapPeak();

}  // namespace papyrant::bench
