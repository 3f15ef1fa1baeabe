#include "platform/os/ChunkMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace os {

void* MapChunk() noexcept {
  // Twice the size is reserved so that an aligned chunk lies inside; the rest goes back.
  const std::size_t reserve = 2 * ChunkSize;
  void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + ChunkSize - 1) & ~(std::uintptr_t{ChunkSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserve;
  if (end > aligned + ChunkSize)
    munmap(reinterpret_cast<void*>(aligned + ChunkSize), end - aligned - ChunkSize);
  void* chunk = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: where huge pages are off the chunk stays in small pages.
  (void)madvise(chunk, ChunkSize, MADV_HUGEPAGE);
#endif
  return chunk;
}

void ClearChunk(void* Chunk) noexcept {
  if (Chunk != nullptr) (void)madvise(Chunk, ChunkSize, MADV_DONTNEED);
}

void UnmapChunk(void* Chunk) noexcept {
  if (Chunk != nullptr) munmap(Chunk, ChunkSize);
}

}  // namespace os
