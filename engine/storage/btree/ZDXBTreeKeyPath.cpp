/*
 * Holds a key path as a stack of levels from the root down, each with page number, entry number
 * and entry count; AddItem pushes a level at ItemNo and DeleteLastItem pops one. Compare orders
 * two paths through the same pages. A path can also become one integer and back: each level's
 * entry number plus one is a digit in base MaxEntriesPerPage + 1.
 */
#include "engine/storage/btree/ZDXBTreeKeyPath.h"

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"

void TZDXKeyPath::RaiseLevel() {
  throw EZDXException(ZDXErrBTreeKeyPathDepth, {ZDXMaxKeyPathItems});
}

void TZDXKeyPath::Clear() {
  Count = 0;
  ItemNo = 0;
}

void TZDXKeyPath::Assign(const TZDXKeyPath& KeyPath) {
  Count = KeyPath.Count;
  ItemNo = KeyPath.ItemNo;
  PositionType = KeyPath.PositionType;
  IndexState = KeyPath.IndexState;
  for (std::int32_t i = 0; i < Count; ++i) Item(i) = KeyPath.Item(i);
}

void TZDXKeyPath::AddItem(std::int32_t aPageNo, std::int32_t aEntryNo, std::int32_t aEntryCount) {
  // The depth limit is checked before writing, so an over-deep tree raises the depth error instead
  // of writing past the items.
  if (ItemNo < 0 || ItemNo >= ZDXMaxKeyPathItems || Count >= ZDXMaxKeyPathItems)
    throw EZDXException(ZDXErrBTreeKeyPathDepth, {ZDXMaxKeyPathItems});
  Item(ItemNo) = {aPageNo, aEntryNo, aEntryCount};
  ++ItemNo;
  ++Count;
}

void TZDXKeyPath::DeleteLastItem() {
  // Popping an empty path does nothing.
  if (Count == 0) return;
  --ItemNo;
  --Count;
}

std::int32_t TZDXKeyPath::GetCurrentPageNo() const {
  return Item(ItemNo).PageNo;
}

void TZDXKeyPath::SetCurrentPageNo(std::int32_t Value) {
  Item(ItemNo).PageNo = Value;
}

bool TZDXKeyPath::PageExists(std::int32_t aPageNo) const {
  for (std::int32_t i = 0; i < Count; ++i)
    if (Item(i).PageNo == aPageNo) return true;
  return false;
}

std::int32_t TZDXKeyPath::Compare(const TZDXKeyPath& aKeyPath) const {
  // Both paths must have the same length and the same page at each level, else an error is raised;
  // the first level whose entry numbers differ decides the order.
  if (Count != aKeyPath.Count) throw EZDXException(ZDXErrBTreeKeyPathLength);
  for (std::int32_t i = 0; i < Count; ++i) {
    const TZDXKeyPathItem &a = Item(i), &b = aKeyPath.Item(i);
    if (a.PageNo != b.PageNo) throw EZDXException(ZDXErrBTreeKeyPathPages);
    if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
  }
  return 0;
}

double TZDXKeyPath::GetApproxRecNoInPercents() const {
  // Each level's entry number as a share of that level's page and all above it,
  // in floating point so that deep paths cannot overflow a product of counts.
  double fraction = 0, scale = 1;
  for (std::int32_t i = 0; i < Count; ++i) {
    const TZDXKeyPathItem& it = Item(i);
    // Example: root entry 1 of 4, then leaf entry 2 of 10, gives 1/4 + 2/40 = 0.3.
    scale /= it.EntryCount > 0 ? it.EntryCount : 1;
    fraction += it.EntryNo * scale;
  }
  return fraction;
}

std::int64_t TZDXKeyPath::GetBitmapRecNoByIndexPosition(std::int32_t MaxEntriesPerPage) const {
  const std::int64_t base = static_cast<std::int64_t>(MaxEntriesPerPage) + 1;
  std::int64_t number = 0;
  // Example: MaxEntriesPerPage 9 gives base 10; entries 0 then 3 give (0+1)*10 + (3+1) = 14.
  for (std::int32_t i = 0; i < Count; ++i) {
    if (__builtin_mul_overflow(number, base, &number) ||
        __builtin_add_overflow(number, static_cast<std::int64_t>(Item(i).EntryNo) + 1, &number))
      throw EZDXException(ZDXErrBTreePositionNumberRange, {Count, MaxEntriesPerPage});
  }
  return number;
}

void TZDXKeyPath::FillItemsByBitmapRecNo(std::int64_t RecordNo, std::int32_t MaxEntriesPerPage) {
  Clear();
  const std::int64_t base = static_cast<std::int64_t>(MaxEntriesPerPage) + 1;
  std::int32_t digits = 0;
  // A RecordNo of zero or below gives no digits and so an empty path.
  for (std::int64_t n = RecordNo; n > 0 && base > 1; n /= base) ++digits;
  if (digits > ZDXMaxKeyPathItems)
    throw EZDXException(ZDXErrBTreeKeyPathDepth, {ZDXMaxKeyPathItems});
  Count = digits;
  std::int64_t n = RecordNo;
  // Inverse of the above: 14 gives entries 0 and 3. Page numbers are left at -1 and entry counts
  // at 0.
  for (std::int32_t i = digits - 1; i >= 0; --i, n /= base)
    Item(i) = {-1, static_cast<std::int32_t>(n % base) - 1, 0};
}
