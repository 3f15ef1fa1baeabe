// TZDXSlabBlocks: blocks of equal size carved from chunks of memory mapped together
// (os::MapChunk), for the memory manager's cache blocks. A page cache holds up to a
// thousand buffers of one size; taken one by one from the heap, each costs a page fault
// at its first use, and filling the cache after opening a database costs more than
// the reads that fill it. Carved from chunks the system may back with huge pages, a
// chunk of some five hundred buffers costs one.
//
// Invariants: every chunk holds blocks of one slot size; a block is free or handed
// out, never both; a chunk without blocks handed out gives its memory back to the
// system at once, so memory held follows the caches' size, but stays mapped (reading
// as zero) for the next blocks: a stale pointer into it still reads a block header the
// memory manager refuses, as one into the heap does.
//
// Thread safety: all calls may come from any thread (one lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TZDXSlabBlocks {
 public:
  TZDXSlabBlocks() = default;
  // Gives every chunk back, also ones with blocks still handed out.
  ~TZDXSlabBlocks();
  TZDXSlabBlocks(const TZDXSlabBlocks&) = delete;
  TZDXSlabBlocks& operator=(const TZDXSlabBlocks&) = delete;

  // A block of at least Bytes bytes, content undefined, or nullptr: too large a block
  // for a chunk to hold many, no chunk to be had, or a build checked by the address
  // sanitizer (which sees overruns only in heap blocks).
  void* Take(std::size_t Bytes);
  // Takes Block back and answers True when it is one of Take's not given back yet;
  // False (nothing done) for any other pointer.
  bool Give(void* Block) noexcept;
  // Chunks mapped now, and blocks handed out and not given back.
  std::size_t ChunkCount() const;
  std::size_t LiveBlocks() const;
  // The bytes of the slots of the blocks handed out.
  std::size_t LiveBytes() const;

 private:
  struct TChunk {
    std::uint8_t* Base = nullptr;
    std::size_t Slot = 0;
    std::uint32_t Slots = 0;
    // Slots from here on were never handed out (their pages may not be touched yet).
    std::uint32_t Untouched = 0;
    std::uint32_t Live = 0;
    // Slots given back since the chunk was last empty, taken again last first.
    std::vector<std::uint32_t> Free;
    // A bit per slot, set while the slot is handed out; all clear when Live is 0, so
    // the chunk takes another slot size without clearing them.
    std::vector<std::uint64_t> Out;
  };

  // The chunk a block address lies in, or nullptr. Called under the lock.
  TChunk* ChunkOf(std::uintptr_t Address) const;

  mutable std::mutex FLock;
  std::vector<std::unique_ptr<TChunk>> FChunks;
};
