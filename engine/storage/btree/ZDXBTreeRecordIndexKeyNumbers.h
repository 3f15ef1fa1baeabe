// The entries an index build sorts when its key is one whole 32-bit number (an
// integer, a date, a time), each held as one 64-bit number: the key's order number
// (TZDXBTreeKeyRef::OrderNumber, below 2^33) in the top 33 bits over the record
// reference in the low 31, page number above item number. Plain numbers then sort
// as the tree keeps its entries, by key and equal keys by reference.
//
// The item number takes as few bits as the largest one gathered needs; a larger
// one packs the numbers of the block being filled again with its width (blocks
// before keep theirs and are read back in the last width). A reference that does
// not fit (a negative page number, or one at or above 2^(31 - item bits)) is
// refused, and the build sorts as for any other key.
//
// The numbers are gathered into one block (at most 1 MiB, a power of two numbers);
// a full block is sorted and kept as the differences of its numbers, each in as
// few bytes as it needs (7 bits a byte, the high bit set on all but the last),
// which for a table's keys and references in physical order is one to three bytes
// a number against eight; the block is then filled again. Reading merges the
// blocks. The budget bounds the block being filled and the blocks kept.
//
// One build's, on one thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/btree/ZDXPageFormat.h"

class TZDXSortedKeyNumbers {
 public:
  // Budget: the most bytes the numbers may take (the blocks' descriptions and the
  // merge's heads beside it).
  explicit TZDXSortedKeyNumbers(std::size_t Budget);
  TZDXSortedKeyNumbers(const TZDXSortedKeyNumbers&) = delete;
  TZDXSortedKeyNumbers& operator=(const TZDXSortedKeyNumbers&) = delete;

  enum class TAdded { Yes, OverBudget, DoesNotFit };
  // Gathers one entry; KeyNumber below 2^33. The entry is gathered only when Yes.
  TAdded Add(std::uint64_t KeyNumber, const TZDXPageItemID& ID);
  std::size_t Count() const { return count_; }
  // Bytes the numbers take now.
  std::size_t HeldBytes() const { return held_; }

  // Sorts what is gathered; then StartReading and Next give the entries in order,
  // as often as asked. Nothing may be added after Sort.
  void Sort();
  void StartReading();
  // The next entry in order; false past the last.
  bool Next(std::uint64_t& KeyNumber, TZDXPageItemID& ID);

 private:
  static constexpr unsigned kReferenceBits = 31;
  struct TBlock {
    std::uint64_t First = 0;  // the smallest number; the differences follow
    std::size_t Count = 0;
    unsigned ItemBits = 0;  // the item width its numbers were packed with
    std::unique_ptr<std::uint8_t[]> Differences;
  };
  struct TCursor {
    const std::uint8_t* Next = nullptr;
    std::uint64_t Number = 0;  // in the block's packing
    std::size_t Left = 0;      // numbers after Number
  };
  void WidenItems(unsigned Bits);
  // Sorts the block being filled and keeps it; false when that takes the numbers
  // past the budget.
  bool Seal();
  // A number of Block's packing in the last one.
  std::uint64_t Repacked(std::uint64_t Number, unsigned ItemBits) const;

  std::size_t budget_;
  std::size_t blockNumbers_ = 1;
  std::unique_ptr<std::uint64_t[]> open_;
  std::size_t openCount_ = 0;
  std::vector<TBlock> blocks_;
  std::size_t held_ = 0;
  std::size_t count_ = 0;
  unsigned itemBits_ = 0;
  std::int32_t maxPageNo_ = 0;
  // The merge: each block's next number (in the last packing) and the block, as a
  // heap with the smallest on top; where each block is read.
  std::vector<std::pair<std::uint64_t, std::size_t>> heads_;
  std::vector<TCursor> cursors_;
};
