// Counts the heap allocations of the whole program by defining the C library's
// allocation entries in the executable, which the dynamic linker then prefers for
// every caller (the C++ library's operator new included). Each forwards to the C
// library's own allocator, so every block is released where it came from. The
// bytes held are the usable sizes of the live blocks: every entry that makes or
// releases a block is defined here, the aligned ones too, so that no block is
// released here that was not counted when it was made. A sanitizer replaces
// malloc itself: under one this file counts nothing.
#include "bench/support/MallocCount.h"

#include <malloc.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAPYRANT_MALLOC_UNCOUNTED 1
#endif

namespace {
std::atomic<std::int64_t> calls{0};
std::atomic<std::int64_t> bytes{0};
std::atomic<std::int64_t> peak{0};

// While the program has one thread (glibc's __libc_single_threaded, which stays
// false once a thread was started) the counters are updated by plain loads and
// stores: read-modify-write instructions on every allocation and release weigh on
// the times measured, and the more so the more a side allocates.
void Add(std::int64_t Delta) {
  std::int64_t now;
  if (__libc_single_threaded != 0) {
    now = bytes.load(std::memory_order_relaxed) + Delta;
    bytes.store(now, std::memory_order_relaxed);
    if (now > peak.load(std::memory_order_relaxed)) peak.store(now, std::memory_order_relaxed);
    return;
  }
  now = bytes.fetch_add(Delta, std::memory_order_relaxed) + Delta;
  for (std::int64_t high = peak.load(std::memory_order_relaxed);
       now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed);) {
  }
}
void Call() {
  if (__libc_single_threaded != 0)
    calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  else
    calls.fetch_add(1, std::memory_order_relaxed);
}
void* Counted(void* Block) {
  if (Block != nullptr) Add(static_cast<std::int64_t>(malloc_usable_size(Block)));
  return Block;
}
void Released(void* Block) {
  if (Block != nullptr) Add(-static_cast<std::int64_t>(malloc_usable_size(Block)));
}
}  // namespace

namespace papyrant::bench {
#ifdef PAPYRANT_MALLOC_UNCOUNTED
bool MallocCounted() { return false; }
#else
bool MallocCounted() { return true; }
#endif
std::int64_t MallocCalls() { return calls.load(std::memory_order_relaxed); }
std::int64_t HeapBytes() { return bytes.load(std::memory_order_relaxed); }
std::int64_t HeapPeakBytes() { return peak.load(std::memory_order_relaxed); }
void ResetHeapPeak() { peak.store(bytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }
}  // namespace papyrant::bench

#ifndef PAPYRANT_MALLOC_UNCOUNTED
extern "C" {
void* __libc_malloc(std::size_t Size) noexcept;
void* __libc_calloc(std::size_t Count, std::size_t Size) noexcept;
void* __libc_realloc(void* Block, std::size_t Size) noexcept;
void* __libc_memalign(std::size_t Alignment, std::size_t Size) noexcept;
void __libc_free(void* Block) noexcept;

void* malloc(std::size_t Size) noexcept {
  Call();
  return Counted(__libc_malloc(Size));
}
void* calloc(std::size_t Count, std::size_t Size) noexcept {
  Call();
  return Counted(__libc_calloc(Count, Size));
}
void* realloc(void* Block, std::size_t Size) noexcept {
  Call();
  const std::int64_t before = Block != nullptr ? static_cast<std::int64_t>(malloc_usable_size(Block)) : 0;
  void* moved = __libc_realloc(Block, Size);
  // A failed realloc keeps the old block; realloc(p, 0) may free it and answer null.
  if (moved == nullptr && Size != 0) return nullptr;
  Add(-before);
  return Counted(moved);
}
void free(void* Block) noexcept {
  Released(Block);
  __libc_free(Block);
}
void* memalign(std::size_t Alignment, std::size_t Size) noexcept {
  Call();
  return Counted(__libc_memalign(Alignment, Size));
}
void* aligned_alloc(std::size_t Alignment, std::size_t Size) noexcept { return memalign(Alignment, Size); }
int posix_memalign(void** Out, std::size_t Alignment, std::size_t Size) noexcept {
  if (Alignment % sizeof(void*) != 0 || (Alignment & (Alignment - 1)) != 0) return EINVAL;
  void* block = memalign(Alignment, Size);
  if (block == nullptr) return ENOMEM;
  *Out = block;
  return 0;
}
}
#endif
