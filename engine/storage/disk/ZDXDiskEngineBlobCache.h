// BLOB values held in memory for record buffers of a disk table, and the handles
// that name them from inside a memory record buffer.
//
// A memory record buffer has 10 bytes per BLOB field: the 6-byte id of the stored
// BLOB, then a 4-byte handle of the field's cache (0: none). A handle is 32 bits
// whatever the pointer size: the low 20 bits are a slot number + 1, the high 12 bits
// the slot's generation. Dropping a cache advances its slot's generation, so a
// handle left behind in a copied or stale buffer no longer matches and is refused,
// never followed; a slot whose generation would wrap is retired for good.
//
// Thread safety: none; the owning BLOB manager works under the table object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One BLOB value: its compressed block chain as stored, with the block count and
// the uncompressed size. Modified: changed and not yet stored.
struct TZDXDiskBLOBCache {
  std::int32_t NumBlocks = 0;
  std::int64_t UncompressedSize = 0;
  bool Modified = false;
  std::vector<std::uint8_t> BlobData;
};

class TZDXDiskBLOBCacheTable {
 public:
  // The handle of a newly kept cache (never 0); 20324 when no handle is left.
  std::uint32_t Add(std::unique_ptr<TZDXDiskBLOBCache> Cache);
  // The cache a handle names; nullptr for 0 and for a stale or foreign handle.
  TZDXDiskBLOBCache* Find(std::uint32_t Handle) const;
  // Takes the cache out (freed with the answer); nothing for a handle Find refuses.
  std::unique_ptr<TZDXDiskBLOBCache> Take(std::uint32_t Handle);
  std::int32_t Count() const { return FCount; }
  void Clear();

  static constexpr std::uint32_t SlotBits = 20;
  static constexpr std::uint32_t MaxSlots = (1u << SlotBits) - 1;
  static constexpr std::uint32_t MaxGeneration = (1u << (32 - SlotBits)) - 1;

 private:
  struct TSlot {
    std::unique_ptr<TZDXDiskBLOBCache> Cache;
    std::uint32_t Generation = 1;
  };
  // The slot a live handle names, or nullptr.
  const TSlot* SlotOf(std::uint32_t Handle) const;

  std::vector<TSlot> FSlots;
  std::vector<std::uint32_t> FFreeSlots;
  std::int32_t FCount = 0;
};
