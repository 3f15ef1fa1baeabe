// The entries an index build sorts when its key is one whole 32-bit number (an
// integer, a date, a time), each held as one 64-bit number: the key's order number
// (TZDXBTreeKeyRef::OrderNumber, below 2^33) in the top 33 bits over the record
// reference in the low 31, page number above item number. Plain numbers then sort
// as the tree keeps its entries, by key and equal keys by reference, in 8 bytes an
// entry where short key, reference and an order array took 19.
//
// The item number takes as few bits as the largest one gathered needs; a larger
// one packs the numbers gathered again with its width (at most 16 times a build).
// A reference that does not fit (a negative page number, or one at or above
// 2^(31 - item bits)) is refused, and the build sorts as for any other key.
//
// The numbers sit in blocks that never move (at most 1 MiB each, a power of two
// numbers), each sorted on its own and read back merged, so nothing is copied
// and no second array is needed. A block is granted only within the budget.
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
  // Budget: the most bytes the numbers may take (the blocks' pointers and the
  // merge's heads beside it).
  explicit TZDXSortedKeyNumbers(std::size_t Budget);
  TZDXSortedKeyNumbers(const TZDXSortedKeyNumbers&) = delete;
  TZDXSortedKeyNumbers& operator=(const TZDXSortedKeyNumbers&) = delete;

  enum class TAdded { Yes, OverBudget, DoesNotFit };
  // Gathers one entry; KeyNumber below 2^33. Nothing is gathered unless Yes.
  TAdded Add(std::uint64_t KeyNumber, const TZDXPageItemID& ID);
  std::size_t Count() const { return count_; }

  // Sorts every block; then StartReading and Next give the entries in order, as
  // often as asked. Nothing may be added after Sort.
  void Sort();
  void StartReading();
  // The next entry in order; false past the last.
  bool Next(std::uint64_t& KeyNumber, TZDXPageItemID& ID);

 private:
  static constexpr unsigned kReferenceBits = 31;
  void WidenItems(unsigned Bits);
  std::size_t BlockSize(std::size_t Block) const;

  unsigned shift_ = 0;
  std::size_t maxBlocks_ = 0;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t count_ = 0;
  unsigned itemBits_ = 0;
  std::int32_t maxPageNo_ = 0;
  // The merge: each block's next number and the block, as a heap with the
  // smallest on top; how far each block has been read.
  std::vector<std::pair<std::uint64_t, std::size_t>> heads_;
  std::vector<std::size_t> read_;
};
