#include "engine/foundation/ZDXPPMMemory.h"

#include <algorithm>
#include <utility>

namespace {

// The block this thread keeps between runs (none while a run holds it).
thread_local std::unique_ptr<os::TZeroPages> kept;

// Written stretches up to this length are cleared byte by byte and stay resident for
// the next run; longer ones are given back to the system.
constexpr std::size_t kClearedInPlace = std::size_t{1} << 20;

void Clear(os::TZeroPages& Block, std::size_t Begin, std::size_t End) {
  if (End <= Begin) return;
  if (End - Begin <= kClearedInPlace) {
    std::fill(Block.Data() + Begin, Block.Data() + End, std::uint8_t{0});
    return;
  }
  Block.Clear(Begin, End - Begin);
}

}  // namespace

TPPMModelMemory::TPPMModelMemory(std::uint32_t Size) {
  bytes_ = std::size_t{Size} + TPPMSubAllocator::kUnitSize;
  block_ = std::move(kept);
  if (block_ == nullptr || block_->Size() < bytes_) {
    block_.reset();
    block_ = std::make_unique<os::TZeroPages>(bytes_);
  }
  try {
    allocator_.emplace(block_->Data(), Size);
  } catch (...) {
    if (kept == nullptr) kept = std::move(block_);
    throw;
  }
}

TPPMModelMemory::~TPPMModelMemory() {
  const TPPMSubAllocator::TTouched touched = allocator_->Touched();
  allocator_.reset();
  Clear(*block_, touched.LowBegin, touched.LowEnd);
  Clear(*block_, touched.HighBegin, bytes_);
  if (kept == nullptr) kept = std::move(block_);
}

void TPPMModelMemory::ReleaseKept() { kept.reset(); }
