#include "engine/foundation/ZDXPPMAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

TPPMSubAllocator::TPPMSubAllocator(std::uint32_t Size) : size_(Size) {
  if (Size < (1u << 20)) throw std::bad_alloc();
  // The units area ends at kTextStart + Size, so it stays 4-byte aligned for the contexts.
  base_ = static_cast<std::uint8_t*>(std::calloc(std::size_t{Size} + kTextStart, 1));
  if (base_ == nullptr) throw std::bad_alloc();
  Init();
}

TPPMSubAllocator::~TPPMSubAllocator() {
  std::free(base_);
}

void TPPMSubAllocator::Init() {
  std::fill(std::begin(freeList_), std::end(freeList_), 0u);
  Text = kTextStart;
  hiUnit_ = kTextStart + size_;
  UnitsStart = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  loUnit_ = UnitsStart + kReserveUnits * kUnitSize;
  glueCount_ = 0;
  reserveUsed_ = false;
}

std::uint32_t TPPMSubAllocator::NextOf(std::uint32_t Block) const {
  std::uint32_t next;
  std::memcpy(&next, base_ + Block, sizeof next);
  return next;
}

void TPPMSubAllocator::InsertNode(std::uint32_t Block, unsigned Index) {
  std::memcpy(base_ + Block, &freeList_[Index], sizeof(std::uint32_t));
  freeList_[Index] = Block;
}

std::uint32_t TPPMSubAllocator::RemoveNode(unsigned Index) {
  const std::uint32_t block = freeList_[Index];
  freeList_[Index] = NextOf(block);
  return block;
}

void TPPMSubAllocator::SplitBlock(std::uint32_t Block, unsigned OldIndex, unsigned NewIndex) {
  const unsigned newUnits = IndexToUnits(NewIndex);
  InsertFreeRun(Block + newUnits * kUnitSize, IndexToUnits(OldIndex) - newUnits);
}

// Files a run of free units under the largest size classes that tile it exactly.
void TPPMSubAllocator::InsertFreeRun(std::uint32_t Block, std::uint32_t Units) {
  for (; Units > 128; Units -= 128, Block += 128 * kUnitSize) InsertNode(Block, kIndexCount - 1);
  if (Units == 0) return;
  unsigned index = UnitsToIndex(Units);
  if (IndexToUnits(index) != Units) {
    const unsigned head = IndexToUnits(--index);
    InsertNode(Block + head * kUnitSize, UnitsToIndex(Units - head));
  }
  InsertNode(Block, index);
}

// Merges neighbouring free blocks so that larger requests can be met again.
void TPPMSubAllocator::GlueFreeBlocks() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // offset, units
  for (unsigned i = 0; i < kIndexCount; i++) {
    for (std::uint32_t b = freeList_[i]; b != 0; b = NextOf(b))
      blocks.emplace_back(b, IndexToUnits(i));
    freeList_[i] = 0;
  }
  std::sort(blocks.begin(), blocks.end());
  std::size_t i = 0;
  while (i < blocks.size()) {
    const std::uint32_t start = blocks[i].first;
    std::uint32_t units = blocks[i].second;
    std::size_t j = i + 1;
    while (j < blocks.size() && blocks[j].first == start + units * kUnitSize)
      units += blocks[j++].second;
    InsertFreeRun(start, units);
    i = j;
  }
}

std::uint32_t TPPMSubAllocator::AllocUnitsRare(unsigned Index) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[Index] != 0) return RemoveNode(Index);
  }
  unsigned i = Index;
  do {
    if (++i == kIndexCount) {
      if (reserveUsed_) {
        glueCount_--;
        return 0;
      }
      reserveUsed_ = true;
      InsertFreeRun(UnitsStart, kReserveUnits);
      i = kIndexCount - 1;
      break;
    }
  } while (freeList_[i] == 0);
  const std::uint32_t block = RemoveNode(i);
  if (i != Index) SplitBlock(block, i, Index);
  return block;
}

std::uint32_t TPPMSubAllocator::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

std::uint32_t TPPMSubAllocator::AllocUnits(unsigned Index) {
  if (freeList_[Index] != 0) return RemoveNode(Index);
  const std::uint32_t bytes = IndexToUnits(Index) * kUnitSize;
  if (hiUnit_ - loUnit_ >= bytes) {
    const std::uint32_t block = loUnit_;
    loUnit_ += bytes;
    return block;
  }
  return AllocUnitsRare(Index);
}

std::uint32_t TPPMSubAllocator::ExpandUnits(std::uint32_t Old, unsigned OldUnits) {
  const unsigned i0 = UnitsToIndex(OldUnits);
  const unsigned i1 = UnitsToIndex(OldUnits + 1);
  if (i0 == i1) return Old;
  const std::uint32_t block = AllocUnits(i1);
  if (block != 0) {
    std::memcpy(base_ + block, base_ + Old, OldUnits * kUnitSize);
    InsertNode(Old, i0);
  }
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

void TPPMSubAllocator::FreeUnits(std::uint32_t Block, unsigned Units) {
  InsertNode(Block, UnitsToIndex(Units));
}
