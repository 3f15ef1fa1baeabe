#include "engine/foundation/ZDXSlabBlocks.h"

#include <algorithm>

#include "engine/foundation/ZDXAddressSanitized.h"
#include "platform/os/ChunkMemory.h"

namespace {

constexpr bool kCarve = !ZDXAddressSanitized;

// Slots are cache-line aligned, and a chunk holds at least this many of them.
constexpr std::size_t kSlotAlign = 64;
constexpr std::size_t kMinSlots = 32;
// The most slots a chunk can hold, whatever their size, in words of handed-out bits.
constexpr std::size_t kOutWords = os::ChunkSize / kSlotAlign / 64;

}  // namespace

TZDXSlabBlocks::~TZDXSlabBlocks() {
  for (const auto& c : FChunks) os::UnmapChunk(c->Base);
}

TZDXSlabBlocks::TChunk* TZDXSlabBlocks::ChunkOf(std::uintptr_t Address) const {
  const std::uintptr_t base = Address & ~(std::uintptr_t{os::ChunkSize} - 1);
  for (const auto& c : FChunks)
    if (reinterpret_cast<std::uintptr_t>(c->Base) == base) return c.get();
  return nullptr;
}

void* TZDXSlabBlocks::Take(std::size_t Bytes) {
  if (!kCarve || Bytes == 0 || Bytes > os::ChunkSize / kMinSlots) return nullptr;
  const std::size_t slot = (Bytes + kSlotAlign - 1) & ~(kSlotAlign - 1);
  std::lock_guard<std::mutex> lock(FLock);
  // A chunk of this slot size with room, else an empty chunk of any size, else a new one.
  TChunk* chunk = nullptr;
  TChunk* empty = nullptr;
  for (const auto& c : FChunks) {
    if (c->Slot == slot && (!c->Free.empty() || c->Untouched < c->Slots)) {
      chunk = c.get();
      break;
    }
    if (c->Live == 0 && empty == nullptr) empty = c.get();
  }
  if (chunk == nullptr && empty != nullptr) {
    const auto slots = static_cast<std::uint32_t>(os::ChunkSize / slot);
    try {
      empty->Free.reserve(slots);
    } catch (...) {
      return nullptr;
    }
    empty->Slot = slot;
    empty->Slots = slots;
    chunk = empty;
  }
  if (chunk == nullptr) {
    std::unique_ptr<TChunk> fresh;
    try {
      fresh = std::make_unique<TChunk>();
      fresh->Slot = slot;
      fresh->Slots = static_cast<std::uint32_t>(os::ChunkSize / slot);
      // Room for every slot up front: a give never allocates.
      fresh->Free.reserve(fresh->Slots);
      fresh->Out.assign(kOutWords, 0);
      FChunks.reserve(FChunks.size() + 1);
    } catch (...) {
      // No chunk to be had: the caller's block comes from the heap.
      return nullptr;
    }
    fresh->Base = static_cast<std::uint8_t*>(os::MapChunk());
    if (fresh->Base == nullptr) return nullptr;
    chunk = fresh.get();
    FChunks.push_back(std::move(fresh));
  }
  std::uint32_t index = 0;
  if (!chunk->Free.empty()) {
    index = chunk->Free.back();
    chunk->Free.pop_back();
  } else {
    index = chunk->Untouched++;
  }
  chunk->Out[index / 64] |= std::uint64_t{1} << (index % 64);
  ++chunk->Live;
  return chunk->Base + std::size_t{index} * chunk->Slot;
}

bool TZDXSlabBlocks::Give(void* Block) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(Block);
  std::lock_guard<std::mutex> lock(FLock);
  TChunk* chunk = ChunkOf(at);
  if (chunk == nullptr) return false;
  const std::uintptr_t offset = at - reinterpret_cast<std::uintptr_t>(chunk->Base);
  // A block given back twice, or never handed out, is not taken: its slot listed free
  // twice would be handed out to two callers.
  if (offset % chunk->Slot != 0 || offset / chunk->Slot >= chunk->Untouched) return false;
  const auto index = static_cast<std::uint32_t>(offset / chunk->Slot);
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if ((chunk->Out[index / 64] & bit) == 0) return false;
  chunk->Out[index / 64] &= ~bit;
  chunk->Free.push_back(index);
  if (--chunk->Live == 0) {
    os::ClearChunk(chunk->Base);
    chunk->Free.clear();
    chunk->Untouched = 0;
  }
  return true;
}

std::size_t TZDXSlabBlocks::ChunkCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FChunks.size();
}

std::size_t TZDXSlabBlocks::LiveBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  std::size_t bytes = 0;
  for (const auto& c : FChunks) bytes += std::size_t{c->Live} * c->Slot;
  return bytes;
}

std::size_t TZDXSlabBlocks::LiveBlocks() const {
  std::lock_guard<std::mutex> lock(FLock);
  std::size_t live = 0;
  for (const auto& c : FChunks) live += c->Live;
  return live;
}
