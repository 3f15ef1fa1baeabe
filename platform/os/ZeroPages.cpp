#include "platform/os/ZeroPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace os {

// A private anonymous mapping: the kernel hands out zeroed pages on first touch and takes
// them all back at munmap, unlike a heap block, which the allocator may keep (and clear)
// between uses. The mapping keeps to small pages: where the system gives transparent huge
// pages to every large mapping, the first touch of a 2 MB region would clear all of it, so
// a short run scattered over the block would pay megabytes again. A kernel without huge
// pages refuses the advice, which then has nothing to prevent.
TZeroPages::TZeroPages(std::size_t Size) : size_(Size > 0 ? Size : 1) {
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, size_, MADV_NOHUGEPAGE);
  data_ = static_cast<std::uint8_t*>(p);
}

TZeroPages::~TZeroPages() {
  munmap(data_, size_);
}

void TZeroPages::Clear(std::size_t Offset, std::size_t Length) {
  if (Offset >= size_) return;
  Length = std::min(Length, size_ - Offset);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t first = (Offset + page - 1) / page * page;
  const std::size_t end = (Offset + Length) / page * page;
  if (first >= end) {
    std::memset(data_ + Offset, 0, Length);
    return;
  }
  std::memset(data_ + Offset, 0, first - Offset);
  // A private anonymous page given back reads as zero at its next touch; should the
  // system refuse, the bytes are cleared by hand.
  if (madvise(data_ + first, end - first, MADV_DONTNEED) != 0) std::memset(data_ + first, 0, end - first);
  std::memset(data_ + end, 0, Offset + Length - end);
}

}  // namespace os
