/*
 * Keeps freed large heap blocks in a mutex-guarded list. Give files a block when it fits under the
 * byte limit, and Take removes the smallest fitting one. ReleaseAll and the destructor free the
 * rest.
 */
#include "engine/foundation/ZDXKeptBlocks.h"

#include <cstdlib>

#include "engine/foundation/ZDXAddressSanitized.h"

namespace {

// False under the address sanitizer: Take then always returns nullptr and Give frees every
// non-null block.
constexpr bool kKeep = !ZDXAddressSanitized;

}  // namespace

TZDXKeptBlocks::~TZDXKeptBlocks() {
  for (const TBlock& b : FBlocks) std::free(b.Data);
}

void* TZDXKeptBlocks::Take(std::size_t Bytes) {
  if (!kKeep || Bytes < MinimumBytes) return nullptr;
  std::lock_guard<std::mutex> lock(FLock);
  std::size_t best = FBlocks.size();
  for (std::size_t i = 0; i < FBlocks.size(); ++i) {
    const std::size_t have = FBlocks[i].Bytes;
    // Picks the smallest block in [Bytes, 2·Bytes]. For a 300 KiB request, kept blocks of 512 KiB
    // and 700 KiB leave only 512 KiB, since 700/2 = 350 > 300.
    if (have >= Bytes && have / 2 <= Bytes && (best == FBlocks.size() || have < FBlocks[best].Bytes)) best = i;
  }
  if (best == FBlocks.size()) return nullptr;
  void* block = FBlocks[best].Data;
  FKeptBytes -= FBlocks[best].Bytes;
  // The order of entries does not matter, so the last one fills the hole.
  FBlocks[best] = FBlocks.back();
  FBlocks.pop_back();
  return block;
}

void TZDXKeptBlocks::Give(void* Block, std::size_t Bytes) noexcept {
  if (Block == nullptr) return;
  if (kKeep && Bytes >= MinimumBytes) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FKeptBytes + Bytes <= LimitBytes) {
      try {
        FBlocks.push_back({Block, Bytes});
        FKeptBytes += Bytes;
        return;
      } catch (...) {
        // Without room for the entry the block goes back to the heap.
      }
    }
  }
  std::free(Block);
}

void TZDXKeptBlocks::ReleaseAll() noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  for (const TBlock& b : FBlocks) std::free(b.Data);
  FBlocks.clear();
  FKeptBytes = 0;
}

std::size_t TZDXKeptBlocks::KeptBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FKeptBytes;
}
