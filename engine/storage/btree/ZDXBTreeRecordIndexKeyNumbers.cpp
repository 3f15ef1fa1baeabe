/*
 * Packs each entry of a build into one 64-bit number, gathers them in one open block, seals every
 * full block as sorted 7-bit differences and merges the sealed blocks back in order. Sort must
 * come after the last Add. StartReading sets up the merge, and Next takes the smallest head,
 * decodes its block's next difference and pushes that back repacked to the final item width.
 */
#include "engine/storage/btree/ZDXBTreeRecordIndexKeyNumbers.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace {

constexpr std::uint64_t LowBits(unsigned N) { return (std::uint64_t{1} << N) - 1; }

// Bytes one difference takes in Seal's encoding: 0 takes 1 byte, and 300 (9 bits) takes (9+6)/7 =
// 2.
std::size_t DifferenceBytes(std::uint64_t D) {
  return D == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(D)) + 6) / 7;
}

}  // namespace

TZDXSortedKeyNumbers::TZDXSortedKeyNumbers(std::size_t Budget) : budget_(Budget) {
  // At most 1 MiB, or less when the budget is small.
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  while (2 * blockNumbers_ * sizeof(std::uint64_t) <= std::min(kBlockBytes, Budget)) blockNumbers_ *= 2;
}

TZDXSortedKeyNumbers::TAdded TZDXSortedKeyNumbers::Add(std::uint64_t KeyNumber, const TZDXPageItemID& ID) {
  if (ID.PageNo < 0) return TAdded::DoesNotFit;
  const auto bits = static_cast<unsigned>(std::bit_width(ID.PageItemNo));
  const std::int32_t maxPageNo = std::max(maxPageNo_, ID.PageNo);
  const unsigned itemBits = std::max(itemBits_, bits);
  // Tested before any state changes, so a refused entry leaves everything as it was. With 4 item
  // bits, page numbers must stay below 2^27.
  if (static_cast<std::uint64_t>(maxPageNo) > LowBits(kReferenceBits - itemBits)) return TAdded::DoesNotFit;
  // A full block is sealed before the next number goes in; the entry is not gathered when the kept
  // blocks then pass the budget.
  if (openCount_ == blockNumbers_ && !Seal()) return TAdded::OverBudget;
  if (!open_) {
    const std::size_t bytes = blockNumbers_ * sizeof(std::uint64_t);
    // The open block is allocated once and reused after each Seal; its bytes count until Sort
    // frees it.
    if (held_ + bytes > budget_) return TAdded::OverBudget;
    open_ = std::make_unique_for_overwrite<std::uint64_t[]>(blockNumbers_);
    held_ += bytes;
  }
  if (itemBits > itemBits_) WidenItems(itemBits);
  maxPageNo_ = maxPageNo;
  open_[openCount_++] =
      KeyNumber << kReferenceBits | static_cast<std::uint64_t>(ID.PageNo) << itemBits_ | ID.PageItemNo;
  ++count_;
  return TAdded::Yes;
}

void TZDXSortedKeyNumbers::WidenItems(unsigned Bits) {
  // Page numbers move up by the added bits; the order of what is held stays.
  const std::uint64_t keyMask = ~LowBits(kReferenceBits), itemMask = LowBits(itemBits_);
  for (std::size_t i = 0; i < openCount_; ++i) {
    std::uint64_t& n = open_[i];
    const std::uint64_t page = (n & LowBits(kReferenceBits)) >> itemBits_;
    // Only the open block is repacked here; sealed blocks keep their ItemBits until Repacked
    // converts them when they are read.
    n = (n & keyMask) | page << Bits | (n & itemMask);
  }
  itemBits_ = Bits;
}

bool TZDXSortedKeyNumbers::Seal() {
  std::uint64_t* const numbers = open_.get();
  // numbers[0] must exist, so at least one number is open. Sorting first keeps every difference
  // non-negative.
  std::sort(numbers, numbers + openCount_);
  std::size_t bytes = 0;
  for (std::size_t i = 1; i < openCount_; ++i) bytes += DifferenceBytes(numbers[i] - numbers[i - 1]);
  TBlock block;
  block.First = numbers[0];
  block.Count = openCount_;
  block.ItemBits = itemBits_;
  block.Differences = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(bytes, 1));
  std::uint8_t* to = block.Differences.get();
  for (std::size_t i = 1; i < openCount_; ++i) {
    std::uint64_t d = numbers[i] - numbers[i - 1];
    // The low 7 bits come first, and the high bit marks that more bytes follow: 300 is written as
    // 0xAC 0x02.
    for (; d >= 0x80; d >>= 7) *to++ = static_cast<std::uint8_t>(d | 0x80);
    *to++ = static_cast<std::uint8_t>(d);
  }
  blocks_.push_back(std::move(block));
  held_ += bytes;
  openCount_ = 0;
  return held_ <= budget_;
}

void TZDXSortedKeyNumbers::Sort() {
  if (openCount_ > 0) Seal();
  if (open_) {
    open_.reset();
    held_ -= blockNumbers_ * sizeof(std::uint64_t);
  }
}

// itemBits_ only grows, so the page moves up and the item stays in place. For each key this keeps
// page-then-item order, and blocks of different widths can share one heap.
std::uint64_t TZDXSortedKeyNumbers::Repacked(std::uint64_t Number, unsigned ItemBits) const {
  if (ItemBits == itemBits_) return Number;
  const std::uint64_t page = (Number & LowBits(kReferenceBits)) >> ItemBits;
  return (Number & ~LowBits(kReferenceBits)) | page << itemBits_ | (Number & LowBits(ItemBits));
}

void TZDXSortedKeyNumbers::StartReading() {
  heads_.clear();
  cursors_.assign(blocks_.size(), {});
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const TBlock& block = blocks_[b];
    cursors_[b] = {block.Differences.get(), block.First, block.Count - 1};
    heads_.emplace_back(Repacked(block.First, block.ItemBits), b);
  }
  std::make_heap(heads_.begin(), heads_.end(), std::greater<>());
}

bool TZDXSortedKeyNumbers::Next(std::uint64_t& KeyNumber, TZDXPageItemID& ID) {
  if (heads_.empty()) return false;
  std::pop_heap(heads_.begin(), heads_.end(), std::greater<>());
  const auto [n, b] = heads_.back();
  TCursor& c = cursors_[b];
  if (c.Left > 0) {
    std::uint64_t d = 0;
    for (unsigned shift = 0;; shift += 7) {
      const std::uint8_t byte = *c.Next++;
      d |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
    c.Number += d;
    --c.Left;
    heads_.back().first = Repacked(c.Number, blocks_[b].ItemBits);
    std::push_heap(heads_.begin(), heads_.end(), std::greater<>());
  } else {
    heads_.pop_back();
  }
  // n is already in the final packing, so the current itemBits_ splits the 31-bit reference.
  KeyNumber = n >> kReferenceBits;
  const std::uint64_t reference = n & LowBits(kReferenceBits);
  ID.PageNo = static_cast<std::int32_t>(reference >> itemBits_);
  ID.PageItemNo = static_cast<std::uint16_t>(reference & LowBits(itemBits_));
  return true;
}
