#include "platform/os/ZeroPages.h"

#include <sys/mman.h>

#include <new>

namespace os {

// A private anonymous mapping: the kernel hands out zeroed pages on first touch and takes
// them all back at munmap, unlike a heap block, which the allocator may keep (and clear)
// between uses.
TZeroPages::TZeroPages(std::size_t Size) : size_(Size > 0 ? Size : 1) {
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
}

TZeroPages::~TZeroPages() {
  munmap(data_, size_);
}

}  // namespace os
