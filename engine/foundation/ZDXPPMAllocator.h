// TPPMSubAllocator: the memory of one PPM model, a single block carved into 12-byte units.
// The model writes every unit before it reads it, so the block need not be cleared, and
// what an earlier run left in it never reaches a stream. It is a block of pages that take
// physical memory only as the model reaches them, so a short input costs what it uses, not
// the model memory's full size.
//
// The block is lent by the caller (ZDXPPMMemory.h keeps one per thread between runs);
// Touched tells which part of it a run has written, so that long stretches of it can be
// given back to the system.
//
// Layout of the units (all references are 32-bit offsets from the start of the block, 0
// meaning none):
//   [kUnitsStart, +kReserveUnits)  the reserve, handed to the largest size class once the
//                                  free gap and every free list are used up
//   [LoUnit, HiUnit)               the free gap: symbol tables are cut from its low end,
//                                  contexts from its high end
// Freed blocks go to 38 free lists by size class (1, 2, 3, 4, then by 2 to 12, by 3 to 24,
// by 4 to 128 units); they are split but never merged. When a request cannot be met the
// model restarts, so the points of restart are part of the stream format.
//
// Thread safety: none; one allocator belongs to one model on one thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace ppm_detail {
// Size classes: 1, 2, 3, 4, then by 2 to 12, by 3 to 24, by 4 to 128 units.
constexpr unsigned kIndexCount = 38;
struct TIndex2Units {
  std::uint8_t values[kIndexCount];
};
struct TUnits2Index {
  std::uint8_t values[128];
};
constexpr TIndex2Units MakeIndex2Units() {
  TIndex2Units t{};
  unsigned units = 0;
  for (unsigned i = 0; i < kIndexCount; i++) {
    units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
    t.values[i] = static_cast<std::uint8_t>(units);
  }
  return t;
}
constexpr TUnits2Index MakeUnits2Index() {
  TUnits2Index t{};
  const TIndex2Units i2u = MakeIndex2Units();
  unsigned index = 0;
  for (unsigned units = 1; units <= 128; units++) {
    if (i2u.values[index] < units) index++;
    t.values[units - 1] = static_cast<std::uint8_t>(index);
  }
  return t;
}
inline constexpr TIndex2Units kIndex2Units = MakeIndex2Units();
inline constexpr TUnits2Index kUnits2Index = MakeUnits2Index();
static_assert(kIndex2Units.values[kIndexCount - 1] == 128);
}  // namespace ppm_detail

class TPPMSubAllocator {
 public:
  static constexpr std::uint32_t kUnitSize = 12;
  static constexpr unsigned kIndexCount = ppm_detail::kIndexCount;

  // Works in Block, Size + kUnitSize bytes of any content (Size at least 1 MB; the
  // block is the caller's and must outlive the allocator). Raises std::bad_alloc for a
  // smaller Size.
  TPPMSubAllocator(std::uint8_t* Block, std::uint32_t Size);
  TPPMSubAllocator(const TPPMSubAllocator&) = delete;
  TPPMSubAllocator& operator=(const TPPMSubAllocator&) = delete;

  std::uint8_t* Base() const { return base_; }
  // The two byte ranges of the block written since it was taken, restarts included:
  // [LowBegin, LowEnd) and [HighBegin, Size + kUnitSize). Everything else is as the
  // block was lent.
  struct TTouched {
    std::uint32_t LowBegin;
    std::uint32_t LowEnd;
    std::uint32_t HighBegin;
  };
  TTouched Touched() const;
  // Forgets every allocation: all units are free again.
  void Init();

  // Each answers the offset of a new block, or 0 when the memory is used up. The common
  // cases are defined here, so that the model's every step does not pay for a call.
  std::uint32_t AllocContext() {
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
    if (freeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  // Count contexts at once when the free gap holds them all, placed as Count calls of
  // AllocContext would place them (each one unit below the one before): answers the
  // offset just above the first, or 0 (nothing taken) when the gap is too small.
  std::uint32_t AllocContextsFromGap(unsigned Count) {
    const std::uint32_t bytes = Count * kUnitSize;
    if (hiUnit_ - loUnit_ < bytes) return 0;
    const std::uint32_t top = hiUnit_;
    hiUnit_ -= bytes;
    return top;
  }
  std::uint32_t AllocUnits(unsigned Index) {
    if (freeList_[Index] != 0) return RemoveNode(Index);
    const std::uint32_t bytes = IndexToUnits(Index) * kUnitSize;
    if (hiUnit_ - loUnit_ >= bytes) {
      const std::uint32_t block = loUnit_;
      loUnit_ += bytes;
      return block;
    }
    return AllocUnitsRare(Index);
  }
  // Grows a block of OldUnits units by one unit, moving it when its size class changes;
  // answers 0 (the old block untouched) when no memory is left.
  std::uint32_t ExpandUnits(std::uint32_t Old, unsigned OldUnits) {
    const unsigned i0 = UnitsToIndex(OldUnits);
    const unsigned i1 = UnitsToIndex(OldUnits + 1);
    if (i0 == i1) return Old;
    const std::uint32_t block = AllocUnits(i1);
    if (block != 0) {
      CopyUnits(block, Old, OldUnits);
      InsertNode(Old, i0);
    }
    return block;
  }
  // Shrinks a block of OldUnits units to NewUnits units; never fails.
  std::uint32_t ShrinkUnits(std::uint32_t Old, unsigned OldUnits, unsigned NewUnits);
  void FreeUnits(std::uint32_t Block, unsigned Units) { InsertNode(Block, UnitsToIndex(Units)); }

  static unsigned UnitsToIndex(unsigned Units) {
    return ppm_detail::kUnits2Index.values[Units - 1];
  }
  static unsigned IndexToUnits(unsigned Index) { return ppm_detail::kIndex2Units.values[Index]; }

  // The offset of the first unit; no block ever lies below it, so 0 never names one.
  static constexpr std::uint32_t kUnitsStart = kUnitSize;

 private:
  // 128 x 128 units held back for the moment the free gap and the free lists are exhausted.
  static constexpr std::uint32_t kReserveUnits = 128 * 128;

  void InsertNode(std::uint32_t Block, unsigned Index) {
    std::memcpy(base_ + Block, &freeList_[Index], sizeof(std::uint32_t));
    freeList_[Index] = Block;
  }
  std::uint32_t RemoveNode(unsigned Index) {
    const std::uint32_t block = freeList_[Index];
    std::uint32_t next;
    std::memcpy(&next, base_ + block, sizeof next);
    freeList_[Index] = next;
    return block;
  }
  // Most tables that move are one to three units long: copies of a known length are a
  // few moves, where a copy of any length is a call that spills the model's registers.
  void CopyUnits(std::uint32_t To, std::uint32_t From, unsigned Units) {
    std::uint8_t* to = base_ + To;
    const std::uint8_t* from = base_ + From;
    switch (Units) {
      case 1: std::memcpy(to, from, kUnitSize); break;
      case 2: std::memcpy(to, from, 2 * kUnitSize); break;
      case 3: std::memcpy(to, from, 3 * kUnitSize); break;
      default: std::memcpy(to, from, Units * kUnitSize); break;
    }
  }
  void SplitBlock(std::uint32_t Block, unsigned OldIndex, unsigned NewIndex);
  std::uint32_t AllocUnitsRare(unsigned Index);

  std::uint8_t* base_;
  std::uint32_t size_;
  std::uint32_t freeList_[kIndexCount] = {};
  std::uint32_t loUnit_ = 0;
  std::uint32_t hiUnit_ = 0;
  bool reserveUsed_ = false;
  // The furthest the gap's two ends have moved before the last restart.
  std::uint32_t loReached_ = 0;
  std::uint32_t hiReached_ = 0;
  bool reserveEverUsed_ = false;
};
