// Calls of malloc, calloc and realloc so far in this benchmark program
// (MallocCount.cpp counts them). Every operator new of the C++ library ends in
// malloc, so the count holds the engine's own allocations and those of new alike.
#pragma once

#include <cstdint>

namespace papyrant::bench {

// False in builds whose sanitizer owns malloc: then nothing is counted.
bool MallocCounted();
std::int64_t MallocCalls();

}  // namespace papyrant::bench
