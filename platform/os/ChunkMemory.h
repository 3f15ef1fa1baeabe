// Memory mapped in chunks of ChunkSize bytes, each aligned to its size, for allocators
// that carve many blocks of one size out of them. The system may back such a chunk with
// one huge page (transparent huge pages), so that a cache filling it takes one page
// fault instead of one per small page; where it does not, the chunk's small pages fault
// one by one as touched, as heap memory does.
//
// Thread safety: the calls may come from any thread; a chunk belongs to its caller.
#pragma once

#include <cstddef>

namespace os {

inline constexpr std::size_t ChunkSize = std::size_t{2} << 20;

// A new chunk of ChunkSize bytes reading as zero, or nullptr when the system gives none.
void* MapChunk() noexcept;
// Gives the memory of a chunk of MapChunk back to the system, keeping the chunk mapped:
// it reads as zero and costs nothing until touched again.
void ClearChunk(void* Chunk) noexcept;
// Gives a chunk of MapChunk back to the system.
void UnmapChunk(void* Chunk) noexcept;

}  // namespace os
