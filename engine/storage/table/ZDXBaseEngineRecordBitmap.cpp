/*
 * Answers a cursor's view questions through two mappings. The numbering interface maps a record id
 * or an index position to a bit number and back. The sparse bit array maps a bit number to its
 * 1-based record number in the view and back. Show and hide set bits, growing the bitmap as
 * needed. Find walks the set bits to navigate the view.
 */
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"

#include "engine/storage/values/ZDXStorageErrors.h"

#include <limits>

#include "engine/foundation/ZDXExcept.h"

TZDXRecordBitmap::TZDXRecordBitmap(TZDXRecordBitmapNumbering* aTableData) : FTableData(aTableData) {
  // Checked here because every method dereferences FTableData without checking.
  if (aTableData == nullptr) throw EZDXException(ZDXErrRecordBitmapNoTable);
}

std::int64_t TZDXRecordBitmap::RecNoOfBit(std::int64_t BitNo) const {
  // A bit number outside the bitmap, including a -1 from the numbering, answers -1. Otherwise a
  // 0-based position becomes a 1-based record number: with bits 0, 2 and 5 set, bit 5 answers 3.
  if (BitNo < 0 || BitNo >= FBitmap.Size()) return -1;
  return FBitmap.GetBitPositionByBitNo(BitNo) + 1;
}

bool TZDXRecordBitmap::BitVisible(std::int64_t BitNo) const {
  // The range test comes first, so GetBit is never asked for a bit outside the bitmap.
  return BitNo >= 0 && BitNo < FBitmap.Size() && FBitmap.GetBit(BitNo);
}

void TZDXRecordBitmap::SetBitGrowing(std::int64_t BitNo, bool Value) {
  // SetBit refuses a negative bit; the largest one cannot be grown to.
  if (BitNo >= FBitmap.Size() && BitNo < std::numeric_limits<std::int64_t>::max())
    FBitmap.SetSize(BitNo + 1);
  FBitmap.SetBit(BitNo, Value);
}

std::int64_t TZDXRecordBitmap::GetRecNoByRecordID(const TZDXPageItemID& RecordID) {
  return RecNoOfBit(FTableData->RecordIDToPosition(RecordID));
}

std::int64_t TZDXRecordBitmap::GetRecNoByIndexPos(std::int32_t IndexID,
                                                  const TZDXKeyPath& IndexPos) {
  return RecNoOfBit(FTableData->GetBitmapRecNoByIndexPos(IndexID, IndexPos));
}

TZDXPageItemID TZDXRecordBitmap::GetRecordIDByRecNo(std::int64_t RecNo) {
  // Record numbers count from 1 and bit positions from 0, hence the minus one.
  return FTableData->PositionToRecordID(FBitmap.GetBitNoByBitPosition(RecNo - 1));
}

void TZDXRecordBitmap::GetIndexPosByRecNo(std::int32_t IndexID, std::int64_t RecNo,
                                          TZDXKeyPath& IndexPos) {
  FTableData->FillIndexPosByBitmapRecNo(IndexID, IndexPos,
                                        FBitmap.GetBitNoByBitPosition(RecNo - 1));
}

bool TZDXRecordBitmap::IsRecordVisible(const TZDXPageItemID& RecordID) {
  return BitVisible(FTableData->RecordIDToPosition(RecordID));
}

bool TZDXRecordBitmap::IsRecordVisible(std::int32_t IndexID, const TZDXKeyPath& IndexPos) {
  return BitVisible(FTableData->GetBitmapRecNoByIndexPos(IndexID, IndexPos));
}

void TZDXRecordBitmap::ShowRecord(const TZDXPageItemID& RecordID) {
  // Clear also makes the bitmap inactive, so the view is rebuilt before its next use.
  if (FIndexBased)
    Clear();
  else
    SetBitGrowing(FTableData->RecordIDToPosition(RecordID), true);
}

void TZDXRecordBitmap::HideRecord(const TZDXPageItemID& RecordID) {
  if (FIndexBased)
    Clear();
  else
    SetBitGrowing(FTableData->RecordIDToPosition(RecordID), false);
}

void TZDXRecordBitmap::ShowRecord(std::int32_t IndexID, const TZDXKeyPath& IndexPos) {
  SetBitGrowing(FTableData->GetBitmapRecNoByIndexPos(IndexID, IndexPos), true);
}

void TZDXRecordBitmap::HideRecord(std::int32_t IndexID, const TZDXKeyPath& IndexPos) {
  SetBitGrowing(FTableData->GetBitmapRecNoByIndexPos(IndexID, IndexPos), false);
}

void TZDXRecordBitmap::Clear() {
  FActive = false;
  FBitmap.SetSize(0);
}

void TZDXRecordBitmap::Reattach(TZDXRecordBitmapNumbering* aTableData) {
  // The check comes before Clear, so a null table leaves the old bitmap as it was.
  if (aTableData == nullptr) throw EZDXException(ZDXErrRecordBitmapNoTable);
  Clear();
  FTableData = aTableData;
  FIndexBased = false;
  FTableState = -1;
}

bool TZDXRecordBitmap::FindRecord(bool Restart, bool GoForward, const TZDXPageItemID& CurRecordID,
                                  TZDXPageItemID& FoundRecordID) {
  // With Restart, CurRecordID is not converted; Find starts from the first or the last bit.
  const std::int64_t current = Restart ? 0 : FTableData->RecordIDToPosition(CurRecordID);
  std::int64_t found = 0;
  // When no set bit lies in that direction, the answer is False and FoundRecordID keeps its value.
  if (!FBitmap.Find(Restart, GoForward, current, found)) return false;
  FoundRecordID = FTableData->PositionToRecordID(found);
  return true;
}

bool TZDXRecordBitmap::FindRecord(bool Restart, bool GoForward, const TZDXKeyPath& CurIndexPos,
                                  TZDXKeyPath& FoundRecordIndexPos, std::int32_t IndexID) {
  const std::int64_t current =
      Restart ? 0 : FTableData->GetBitmapRecNoByIndexPos(IndexID, CurIndexPos);
  std::int64_t found = 0;
  if (!FBitmap.Find(Restart, GoForward, current, found)) return false;
  FTableData->FillIndexPosByBitmapRecNo(IndexID, FoundRecordIndexPos, found);
  return true;
}
