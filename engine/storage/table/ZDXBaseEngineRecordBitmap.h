// The record bitmap of a cursor whose view is restricted (a range, a filter, an
// SQL filter or DISTINCT): one bit per record place, set when the record belongs
// to the view. The scans fill it; record numbers, record counts and navigation
// of the view are answered from it. Its bits are numbered either by record
// identity (physical order) or, when it was built along an index, by index
// position (index order). It remembers the table state it was built for, so a
// change of the table makes it outdated.
//
// Record numbers of the view count the set bits from 1: the record number of
// bit b is the number of set bits among bits 0 to b.
//
// Bit numbers are 64-bit and the bits are kept sparse (TZDXSparseBitsArray):
// index positions are numbered with one digit of base M + 1 per B-tree level
// and pass 2^32 in trees of modest depth.
//
// Thread safety: each cursor owns its bitmap; callers hold the lock of the
// table's database object while they build, change or read it.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/values/ZDXTypesSparseBits.h"

class TZDXKeyPath;

// How the table numbers the bits of its record bitmaps; the table object
// implements it (each engine numbers its record places, the index positions
// come from the index's key paths).
class TZDXRecordBitmapNumbering {
 public:
  virtual ~TZDXRecordBitmapNumbering() = default;
  // The record's bit by record identity, and back.
  virtual std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) = 0;
  virtual TZDXPageItemID PositionToRecordID(std::int64_t Position) = 0;
  // The bit of an index position of index IndexID, and back.
  virtual std::int64_t GetBitmapRecNoByIndexPos(std::int32_t IndexID,
                                                const TZDXKeyPath& IndexPos) = 0;
  virtual void FillIndexPosByBitmapRecNo(std::int32_t IndexID, TZDXKeyPath& IndexPos,
                                         std::int64_t BitNo) = 0;
  // The record manager's CacheState now.
  virtual std::int32_t GetRecordManagerCacheState() = 0;
};

class TZDXRecordBitmap final : public TZDXIndexPositionFilter {
 public:
  // An empty inactive bitmap, numbered by record identity, table state -1.
  // 10425 without a table.
  explicit TZDXRecordBitmap(TZDXRecordBitmapNumbering* aTableData);
  TZDXRecordBitmap(const TZDXRecordBitmap&) = delete;
  TZDXRecordBitmap& operator=(const TZDXRecordBitmap&) = delete;

  // The view's record number of the record / index position: the set bits up to
  // and including its bit (also when that bit is clear); -1 when the bit lies
  // outside the bitmap.
  std::int64_t GetRecNoByRecordID(const TZDXPageItemID& RecordID);
  std::int64_t GetRecNoByIndexPos(std::int32_t IndexID, const TZDXKeyPath& IndexPos);
  // The record / index position of the RecNo-th set bit (from 1); 10428 when
  // there is none.
  TZDXPageItemID GetRecordIDByRecNo(std::int64_t RecNo);
  void GetIndexPosByRecNo(std::int32_t IndexID, std::int64_t RecNo, TZDXKeyPath& IndexPos);
  // The bit when it lies inside the bitmap, else False.
  bool IsRecordVisible(const TZDXPageItemID& RecordID);
  bool IsRecordVisible(std::int32_t IndexID, const TZDXKeyPath& IndexPos) override;
  // Sets / clears the record's bit, growing the bitmap when the bit lies past
  // its end. On a bitmap numbered by index position a record's identity says
  // nothing about its bit: the whole bitmap is cleared instead (rebuilt on use).
  void ShowRecord(const TZDXPageItemID& RecordID);
  void HideRecord(const TZDXPageItemID& RecordID);
  // Sets / clears the bit of an index position, growing the bitmap when needed.
  void ShowRecord(std::int32_t IndexID, const TZDXKeyPath& IndexPos);
  void HideRecord(std::int32_t IndexID, const TZDXKeyPath& IndexPos) override;
  void SetAllBits() { FBitmap.SetAllBits(); }
  // Inactive and empty.
  void Clear();
  // As made for aTableData (see the constructor), keeping the capacity of its
  // lists: a cursor opened again takes its last bitmap instead of a new one.
  void Reattach(TZDXRecordBitmapNumbering* aTableData);
  // The next set bit from the current record's bit in the direction given (from
  // the first or last bit with Restart); FoundRecordID its record.
  bool FindRecord(bool Restart, bool GoForward, const TZDXPageItemID& CurRecordID,
                  TZDXPageItemID& FoundRecordID);
  // The same by index position; with Restart CurIndexPos is not read.
  bool FindRecord(bool Restart, bool GoForward, const TZDXKeyPath& CurIndexPos,
                  TZDXKeyPath& FoundRecordIndexPos, std::int32_t IndexID);

  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  bool IndexBased() const { return FIndexBased; }
  void SetIndexBased(bool Value) { FIndexBased = Value; }
  std::int32_t TableState() const { return FTableState; }
  void SetTableState(std::int32_t Value) { FTableState = Value; }
  // TableState (the record manager's CacheState it was built at) differs from the
  // record manager's CacheState now.
  bool Outdated() const { return FTableState != FTableData->GetRecordManagerCacheState(); }
  std::int64_t Size() const { return FBitmap.Size(); }
  void SetSize(std::int64_t Value) { FBitmap.SetSize(Value); }
  // The set bits.
  std::int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
  TZDXRecordBitmapNumbering* TableData() const { return FTableData; }
  const TZDXSparseBitsArray& Bits() const { return FBitmap; }

 private:
  std::int64_t RecNoOfBit(std::int64_t BitNo) const;
  bool BitVisible(std::int64_t BitNo) const;
  void SetBitGrowing(std::int64_t BitNo, bool Value);

  TZDXSparseBitsArray FBitmap;
  TZDXRecordBitmapNumbering* FTableData;
  bool FActive = false;
  bool FIndexBased = false;
  std::int32_t FTableState = -1;
};
