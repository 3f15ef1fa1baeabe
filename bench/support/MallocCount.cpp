// Counts the heap allocations of the whole program by defining malloc, calloc and
// realloc in the executable, which the dynamic linker then prefers for every
// caller (the C++ library's operator new included). Each forwards to the C
// library's own allocator, so free and the other entries stay the C library's
// and every block is released where it came from. A sanitizer replaces malloc
// itself: under one this file counts nothing.
#include "bench/support/MallocCount.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAPYRANT_MALLOC_UNCOUNTED 1
#endif

namespace {
std::atomic<std::int64_t> calls{0};
}

namespace papyrant::bench {
#ifdef PAPYRANT_MALLOC_UNCOUNTED
bool MallocCounted() { return false; }
#else
bool MallocCounted() { return true; }
#endif
std::int64_t MallocCalls() { return calls.load(std::memory_order_relaxed); }
}  // namespace papyrant::bench

#ifndef PAPYRANT_MALLOC_UNCOUNTED
extern "C" {
void* __libc_malloc(std::size_t Size) noexcept;
void* __libc_calloc(std::size_t Count, std::size_t Size) noexcept;
void* __libc_realloc(void* Block, std::size_t Size) noexcept;

void* malloc(std::size_t Size) noexcept {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(Size);
}
void* calloc(std::size_t Count, std::size_t Size) noexcept {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(Count, Size);
}
void* realloc(void* Block, std::size_t Size) noexcept {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(Block, Size);
}
}
#endif
