/*
 * Keeps the BLOB caches of record buffers in a vector of slots and names each one by a 32-bit
 * handle. The handle packs the slot index plus one in the low bits and the slot's generation in
 * the high bits. Find and Take both check a handle through SlotOf. Take bumps the generation
 * before the slot is reused, so earlier handles stop matching. Clear takes every live cache out
 * through Take.
 */
#include "engine/storage/disk/ZDXDiskEngineBlobCache.h"

#include "engine/storage/values/ZDXStorageErrors.h"

std::uint32_t TZDXDiskBLOBCacheTable::Add(std::unique_ptr<TZDXDiskBLOBCache> Cache) {
  std::uint32_t slot;
  if (!FFreeSlots.empty()) {
    slot = FFreeSlots.back();
    FFreeSlots.pop_back();
  } else {
    if (FSlots.size() >= MaxSlots) throw EZDXException(ZDXErrBlobCacheHandlesUsedUp);
    slot = static_cast<std::uint32_t>(FSlots.size());
    FSlots.emplace_back();
  }
  TSlot& s = FSlots[slot];
  s.Cache = std::move(Cache);
  ++FCount;
  // Slot 0 at generation 1 gives the handle (1 << 20) | 1, which is never 0.
  return (s.Generation << SlotBits) | (slot + 1);
}

const TZDXDiskBLOBCacheTable::TSlot* TZDXDiskBLOBCacheTable::SlotOf(std::uint32_t Handle) const {
  // MaxSlots also serves as the mask of the low 20 bits.
  const std::uint32_t index = Handle & MaxSlots;
  if (index == 0 || index > FSlots.size()) return nullptr;
  const TSlot& s = FSlots[index - 1];
  if (!s.Cache || s.Generation != (Handle >> SlotBits)) return nullptr;
  return &s;
}

TZDXDiskBLOBCache* TZDXDiskBLOBCacheTable::Find(std::uint32_t Handle) const {
  const TSlot* s = SlotOf(Handle);
  return s != nullptr ? s->Cache.get() : nullptr;
}

std::unique_ptr<TZDXDiskBLOBCache> TZDXDiskBLOBCacheTable::Take(std::uint32_t Handle) {
  if (SlotOf(Handle) == nullptr) return nullptr;
  const std::uint32_t index = (Handle & MaxSlots) - 1;
  TSlot& s = FSlots[index];
  std::unique_ptr<TZDXDiskBLOBCache> cache = std::move(s.Cache);
  --FCount;
  // A retired slot is never handed out again, so no old handle can match it.
  if (s.Generation < MaxGeneration) {
    ++s.Generation;
    FFreeSlots.push_back(index);
  }
  return cache;
}

void TZDXDiskBLOBCacheTable::Clear() {
  for (std::uint32_t i = 0; i < FSlots.size(); ++i) {
    if (!FSlots[i].Cache) continue;
    // Each live slot's current handle is rebuilt, so Take's generation and free-list bookkeeping
    // applies here too.
    Take(((FSlots[i].Generation) << SlotBits) | (i + 1));
  }
}
