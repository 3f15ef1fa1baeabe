#include "engine/foundation/ZDXPPMAllocator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

// Offset 0 stands for "none": the units begin one unit into the block, which is that unit
// longer, so that Size bytes remain for them.
TPPMSubAllocator::TPPMSubAllocator(std::uint8_t* Block, std::uint32_t Size)
    : base_(Size < (1u << 20) ? throw std::bad_alloc() : Block), size_(Size) {
  Init();
  loReached_ = loUnit_;
  hiReached_ = hiUnit_;
}

TPPMSubAllocator::TTouched TPPMSubAllocator::Touched() const {
  // The reserve lies below the gap's start: once handed out, it may have been written.
  const std::uint32_t start = kUnitsStart + kReserveUnits * kUnitSize;
  return {reserveUsed_ || reserveEverUsed_ ? 0 : start, std::max(loReached_, loUnit_),
          std::min(hiReached_, hiUnit_)};
}

void TPPMSubAllocator::Init() {
  if (hiUnit_ != 0) {
    loReached_ = std::max(loReached_, loUnit_);
    hiReached_ = std::min(hiReached_, hiUnit_);
  }
  reserveEverUsed_ = reserveEverUsed_ || reserveUsed_;
  std::fill(std::begin(freeList_), std::end(freeList_), 0u);
  hiUnit_ = kUnitsStart + size_ / kUnitSize * kUnitSize;
  loUnit_ = kUnitsStart + kReserveUnits * kUnitSize;
  reserveUsed_ = false;
}

// Files the units of a block beyond its first NewIndex-class part: under the size class of
// their count when there is one, else as the largest class below it and the rest.
void TPPMSubAllocator::SplitBlock(std::uint32_t Block, unsigned OldIndex, unsigned NewIndex) {
  unsigned rest = IndexToUnits(OldIndex) - IndexToUnits(NewIndex);
  std::uint32_t part = Block + IndexToUnits(NewIndex) * kUnitSize;
  unsigned index = UnitsToIndex(rest);
  if (IndexToUnits(index) != rest) {
    const unsigned head = IndexToUnits(--index);
    InsertNode(part, index);
    part += head * kUnitSize;
    rest -= head;
    index = UnitsToIndex(rest);
  }
  InsertNode(part, index);
}

// The free gap and the free list of the size asked for are empty: a block of a larger class
// is split, or, once, the reserve is handed to the largest class. Free blocks are never
// merged, so a request none of this can meet fails and the model restarts.
std::uint32_t TPPMSubAllocator::AllocUnitsRare(unsigned Index) {
  unsigned i = Index;
  do {
    if (++i == kIndexCount) {
      if (reserveUsed_) return 0;
      reserveUsed_ = true;
      for (std::uint32_t k = kReserveUnits / 128; k != 0; k--)
        InsertNode(kUnitsStart + (k - 1) * 128 * kUnitSize, kIndexCount - 1);
      i = kIndexCount - 1;
      break;
    }
  } while (freeList_[i] == 0);
  const std::uint32_t block = RemoveNode(i);
  if (i != Index) SplitBlock(block, i, Index);
  return block;
}

std::uint32_t TPPMSubAllocator::ShrinkUnits(std::uint32_t Old, unsigned OldUnits,
                                            unsigned NewUnits) {
  const unsigned i0 = UnitsToIndex(OldUnits);
  const unsigned i1 = UnitsToIndex(NewUnits);
  if (i0 == i1) return Old;
  if (freeList_[i1] != 0) {
    const std::uint32_t block = RemoveNode(i1);
    std::memcpy(base_ + block, base_ + Old, NewUnits * kUnitSize);
    InsertNode(Old, i0);
    return block;
  }
  SplitBlock(Old, i0, i1);
  return Old;
}

