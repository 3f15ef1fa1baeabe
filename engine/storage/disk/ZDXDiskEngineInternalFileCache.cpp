/*
 * Implements a process-wide LRU cache of decompressed content, keyed by algorithm and exact stored
 * bytes, with one mutex around every call. Find moves a hit to the front and returns a copy of its
 * content, while Remember puts the entry at the front and trims the oldest.
 */
#include "engine/storage/disk/ZDXDiskEngineInternalFileCache.h"

#include <algorithm>

namespace {

// Four-iterator std::equal also requires equal lengths, so a prefix never matches.
bool SameBytes(const std::vector<std::uint8_t>& Kept, std::span<const std::uint8_t> Read) {
  return std::equal(Kept.begin(), Kept.end(), Read.begin(), Read.end());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> TZDXDecompressedContentCache::Find(
    std::uint8_t Algorithm, std::span<const std::uint8_t> Stored) {
  const std::lock_guard lock(FLock);
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    if (it->Algorithm != Algorithm || !SameBytes(it->Stored, Stored)) continue;
    // splice relinks the node without copying it, making the hit the most recently used.
    FEntries.splice(FEntries.begin(), FEntries, it);
    return FEntries.front().Content;
  }
  return std::nullopt;
}

void TZDXDecompressedContentCache::Remember(std::uint8_t Algorithm,
                                            std::span<const std::uint8_t> Stored,
                                            const std::vector<std::uint8_t>& Content) {
  // Oversized inputs are rejected before taking the lock, and nothing is stored.
  if (Stored.size() > MaxStoredSize || Content.size() > MaxContentSize) return;
  const std::lock_guard lock(FLock);
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
    if (it->Algorithm == Algorithm && SameBytes(it->Stored, Stored)) {
      // Dropping the old match keeps one entry per key, so a repeat only refreshes it.
      FEntries.erase(it);
      break;
    }
  // With 32 entries, a 33rd new key goes in front and the back, least recently used, is popped.
  FEntries.push_front(TEntry{Algorithm, {Stored.begin(), Stored.end()}, Content});
  while (FEntries.size() > MaxEntries) FEntries.pop_back();
}

std::size_t TZDXDecompressedContentCache::Count() {
  const std::lock_guard lock(FLock);
  return FEntries.size();
}

TZDXDecompressedContentCache& ZDXDecompressedContentCache() {
  // Never destroyed: a table may still be read while other static objects end.
  static auto* cache = new TZDXDecompressedContentCache;
  return *cache;
}
