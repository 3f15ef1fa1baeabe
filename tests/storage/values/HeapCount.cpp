// Counts the calls of operator new of the whole test program, so that a test can
// show that a path allocates nothing; holds freed blocks back while a THeapHold lives
// and finds text left in them.
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "tests/storage/values/HeapCount.h"

namespace {
std::atomic<std::int64_t> allocations{0};

// The blocks held back, in a buffer of malloc's own: growing it must not call the
// operator new it serves.
std::mutex held_mutex;
std::atomic<int> holds{0};
void** held = nullptr;
std::size_t held_count = 0;
std::size_t held_capacity = 0;

void release(void* p) noexcept {
  if (p != nullptr && holds.load(std::memory_order_acquire) > 0) {
    std::lock_guard<std::mutex> lock(held_mutex);
    if (holds.load(std::memory_order_relaxed) > 0) {
      if (held_count == held_capacity) {
        const std::size_t capacity = held_capacity == 0 ? 1024 : 2 * held_capacity;
        void** grown = static_cast<void**>(std::realloc(held, capacity * sizeof(void*)));
        if (grown == nullptr) std::abort();
        held = grown;
        held_capacity = capacity;
      }
      held[held_count++] = p;
      return;
    }
  }
  std::free(p);
}
}  // namespace

std::int64_t HeapAllocations() { return allocations.load(std::memory_order_relaxed); }

THeapHold::THeapHold() {
  std::lock_guard<std::mutex> lock(held_mutex);
  ++holds;
}

THeapHold::~THeapHold() {
  std::lock_guard<std::mutex> lock(held_mutex);
  if (--holds > 0) return;
  for (std::size_t i = 0; i < held_count; ++i) std::free(held[i]);
  held_count = 0;
}

bool THeapHold::FreedBlocksHold(std::string_view Text) {
  std::lock_guard<std::mutex> lock(held_mutex);
  for (std::size_t i = 0; i < held_count; ++i)
    if (memmem(held[i], malloc_usable_size(held[i]), Text.data(), Text.size()) != nullptr) return true;
  return false;
}

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
