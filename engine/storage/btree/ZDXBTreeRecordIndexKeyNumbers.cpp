#include "engine/storage/btree/ZDXBTreeRecordIndexKeyNumbers.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace {

constexpr std::uint64_t LowBits(unsigned N) { return (std::uint64_t{1} << N) - 1; }

}  // namespace

TZDXSortedKeyNumbers::TZDXSortedKeyNumbers(std::size_t Budget) {
  // Blocks of at most 1 MiB, or less when the budget is small, a power of two
  // numbers each, so that a count's block takes a shift.
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  constexpr std::size_t kNumber = sizeof(std::uint64_t);
  while ((std::size_t{2} << shift_) * kNumber <= std::min(kBlockBytes, Budget)) ++shift_;
  maxBlocks_ = Budget / ((std::size_t{1} << shift_) * kNumber);
}

TZDXSortedKeyNumbers::TAdded TZDXSortedKeyNumbers::Add(std::uint64_t KeyNumber, const TZDXPageItemID& ID) {
  if (ID.PageNo < 0) return TAdded::DoesNotFit;
  const auto bits = static_cast<unsigned>(std::bit_width(ID.PageItemNo));
  const std::int32_t maxPageNo = std::max(maxPageNo_, ID.PageNo);
  const unsigned itemBits = std::max(itemBits_, bits);
  if (static_cast<std::uint64_t>(maxPageNo) > LowBits(kReferenceBits - itemBits)) return TAdded::DoesNotFit;
  if (count_ == blocks_.size() << shift_) {
    if (blocks_.size() == maxBlocks_) return TAdded::OverBudget;
    blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(std::size_t{1} << shift_));
  }
  if (itemBits > itemBits_) WidenItems(itemBits);
  maxPageNo_ = maxPageNo;
  blocks_[count_ >> shift_][count_ & LowBits(shift_)] =
      KeyNumber << kReferenceBits | static_cast<std::uint64_t>(ID.PageNo) << itemBits_ | ID.PageItemNo;
  ++count_;
  return TAdded::Yes;
}

void TZDXSortedKeyNumbers::WidenItems(unsigned Bits) {
  // Page numbers move up by the added bits; the order of what is held stays.
  const std::uint64_t keyMask = ~LowBits(kReferenceBits), itemMask = LowBits(itemBits_);
  for (std::size_t i = 0; i < count_; ++i) {
    std::uint64_t& n = blocks_[i >> shift_][i & LowBits(shift_)];
    const std::uint64_t page = (n & LowBits(kReferenceBits)) >> itemBits_;
    n = (n & keyMask) | page << Bits | (n & itemMask);
  }
  itemBits_ = Bits;
}

std::size_t TZDXSortedKeyNumbers::BlockSize(std::size_t Block) const {
  return std::min(count_ - (Block << shift_), std::size_t{1} << shift_);
}

void TZDXSortedKeyNumbers::Sort() {
  for (std::size_t b = 0; b < blocks_.size(); ++b) std::sort(blocks_[b].get(), blocks_[b].get() + BlockSize(b));
}

void TZDXSortedKeyNumbers::StartReading() {
  heads_.clear();
  read_.assign(blocks_.size(), 0);
  for (std::size_t b = 0; b < blocks_.size(); ++b)
    if (BlockSize(b) > 0) heads_.emplace_back(blocks_[b][0], b);
  std::make_heap(heads_.begin(), heads_.end(), std::greater<>());
}

bool TZDXSortedKeyNumbers::Next(std::uint64_t& KeyNumber, TZDXPageItemID& ID) {
  if (heads_.empty()) return false;
  std::pop_heap(heads_.begin(), heads_.end(), std::greater<>());
  const auto [n, b] = heads_.back();
  if (++read_[b] < BlockSize(b)) {
    heads_.back().first = blocks_[b][read_[b]];
    std::push_heap(heads_.begin(), heads_.end(), std::greater<>());
  } else {
    heads_.pop_back();
  }
  KeyNumber = n >> kReferenceBits;
  const std::uint64_t reference = n & LowBits(kReferenceBits);
  ID.PageNo = static_cast<std::int32_t>(reference >> itemBits_);
  ID.PageItemNo = static_cast<std::uint16_t>(reference & LowBits(itemBits_));
  return true;
}
