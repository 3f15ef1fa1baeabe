// TZDXKeyPath: a position in a B-tree, the chain of (page, entry) pairs from the
// root down to the entry. The B-tree operations fill it; the index uses it for
// navigation along the neighbour links, approximate record numbers and the
// numbering of positions in record bitmaps.
//
// A path holds at most ZDXMaxKeyPathItems levels; adding one more raises 20302
// instead of writing past the items. Position numbers are 64-bit and raise 20304
// rather than wrap.
//
// Not thread-safe: a path is owned by whoever created it (an index position, a
// cursor, one B-tree operation) and used by one operation at a time.
#pragma once

#include <array>
#include <cstdint>

enum TZDXKeyPathPosition : std::uint8_t {
  kppUnknown,
  kppOnKey,
  kppBeforeKey,
  kppAfterKey,
  kppBOF,
  kppEOF
};

struct TZDXKeyPathItem {
  std::int32_t PageNo = -1;
  std::int32_t EntryNo = 0;     // the entry's place in its page, from 0
  std::int32_t EntryCount = 0;  // the page's entry count when the item was added
};

constexpr std::int32_t ZDXMaxKeyPathItems = 32;

class TZDXKeyPath {
 public:
  TZDXKeyPath() = default;
  TZDXKeyPath(const TZDXKeyPath&) = delete;
  TZDXKeyPath& operator=(const TZDXKeyPath&) = delete;

  // Count and ItemNo become 0; PositionType and IndexState stay.
  void Clear();
  // Copies Count, ItemNo, PositionType, IndexState and the items in use.
  void Assign(const TZDXKeyPath& KeyPath);
  // Item ItemNo := the values; ItemNo and Count grow by one. 20302 when the path is full.
  void AddItem(std::int32_t aPageNo, std::int32_t aEntryNo, std::int32_t aEntryCount);
  void DeleteLastItem();
  void IncLevel() { ++ItemNo; }
  void DecLevel() { --ItemNo; }
  std::int32_t GetCurrentPageNo() const;
  void SetCurrentPageNo(std::int32_t Value);
  bool PageExists(std::int32_t aPageNo) const;
  // -1, 0 or 1 by position; 20051 for paths of different length, 20052 when they
  // run through different pages.
  std::int32_t Compare(const TZDXKeyPath& aKeyPath) const;
  // The position as a fraction from 0 (first) up to below 1.
  double GetApproxRecNoInPercents() const;
  // The number whose digits in base MaxEntriesPerPage + 1 are EntryNo + 1 of each
  // item, the root's the most significant. 20304 when it does not fit in 64 bits.
  std::int64_t GetBitmapRecNoByIndexPosition(std::int32_t MaxEntriesPerPage) const;
  // The inverse for the entry numbers: items with PageNo -1 and EntryCount 0.
  void FillItemsByBitmapRecNo(std::int64_t RecordNo, std::int32_t MaxEntriesPerPage);

  // Items by level; 20302 outside the path's items.
  TZDXKeyPathItem& Item(std::int32_t Index) {
    CheckLevel(Index);
    return Items[static_cast<std::size_t>(Index)];
  }
  const TZDXKeyPathItem& Item(std::int32_t Index) const {
    CheckLevel(Index);
    return Items[static_cast<std::size_t>(Index)];
  }
  TZDXKeyPathItem& Last() { return Item(Count - 1); }
  const TZDXKeyPathItem& Last() const { return Item(Count - 1); }

  static void CheckLevel(std::int32_t Index) {
    if (Index < 0 || Index >= ZDXMaxKeyPathItems) [[unlikely]]
      RaiseLevel();
  }
  [[noreturn]] static void RaiseLevel();

  std::array<TZDXKeyPathItem, ZDXMaxKeyPathItems> Items{};
  std::int32_t Count = 0;
  std::int32_t ItemNo = 0;
  TZDXKeyPathPosition PositionType = kppUnknown;
  std::int32_t IndexState = 0;
};
