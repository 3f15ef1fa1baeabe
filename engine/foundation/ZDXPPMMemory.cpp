#include "engine/foundation/ZDXPPMMemory.h"

#include <utility>

namespace {

// The block this thread keeps between runs (none while a run holds it).
thread_local std::unique_ptr<os::TZeroPages> kept;

// Written stretches up to this length stay resident as the run left them, for the next
// run to write over: the model writes every byte it reads (ZDXPPMAllocator.h), so what an
// earlier run left in the block never reaches a stream, and clearing it cost a short run
// a pass over all it had written. Longer stretches are given back to the system, so
// that a thread holds at most a few megabytes between runs whatever it coded before.
constexpr std::size_t kKeptResident = std::size_t{1} << 20;

void GiveBackLong(os::TZeroPages& Block, std::size_t Begin, std::size_t End) {
  if (End > Begin && End - Begin > kKeptResident) Block.Clear(Begin, End - Begin);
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
  GiveBackLong(*block_, touched.LowBegin, touched.LowEnd);
  GiveBackLong(*block_, touched.HighBegin, bytes_);
  if (kept == nullptr) kept = std::move(block_);
}

void TPPMModelMemory::ReleaseKept() { kept.reset(); }
