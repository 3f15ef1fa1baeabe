// A record page of a disk table (page type 10): fixed-size slots for the table's
// records in their disk layout, behind a bitmap of used slots.
//
// Data area layout (after the 40-byte page header, whose ObjectID is the table's id):
//   bytes 0 .. ceil(M / 8) - 1   used-slot bitmap: slot s is bit (1 shl (s mod 8)) of
//                                byte s div 8; set = the slot holds a record
//   ceil(M / 8) + s x D          slot s (s = 0 .. M - 1), D bytes each
// with D the disk record size and M the records per page (RecordsPerPage).
//
// TZDXSmallRecordPage is a short-lived view made per use over a page held from the
// page cache; it never keeps the page. Construction checks the bitmap: a bit set for
// a slot past M means the page is damaged (20320), never a record.
//
// Thread safety: none; the view belongs to the call that made it.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"

class TZDXPage;

class TZDXSmallRecordPage {
 public:
  // 20140 when the bitmap and M slots of RecordBufferSize bytes do not fit the
  // page's data area (or either number is not positive); 20320 for a bitmap that
  // marks slots past MaxRecordsOnPage.
  TZDXSmallRecordPage(TZDXPage& Page, std::int32_t RecordBufferSize,
                      std::int32_t MaxRecordsOnPage);

  // The most records of D bytes a data area of PageDataSize bytes holds with their
  // bitmap: floor(8 (PageDataSize - 1) / (8 D + 1)), in integers. 0 when not one fits.
  static std::int32_t RecordsPerPage(std::int32_t PageDataSize, std::int32_t RecordBufferSize);

  // Used slots among the first M.
  std::int32_t RecordCount() const;
  // Stores D bytes in the lowest free slot; 20141 when none is free.
  void AddRecord(const std::uint8_t* RecordBuffer, TZDXPageItemID& RecordID);
  // False when RecordID's slot is not in use (or not on this page).
  bool UpdateRecord(const std::uint8_t* RecordBuffer, const TZDXPageItemID& RecordID);
  bool DeleteRecord(const TZDXPageItemID& RecordID);
  bool GetRecordBuffer(const TZDXPageItemID& RecordID, std::uint8_t* RecordBuffer) const;
  // The stored record of RecordID's slot in place (D bytes, valid while the page is
  // held); nullptr when the slot is not in use (or not on this page).
  const std::uint8_t* RecordData(const TZDXPageItemID& RecordID) const;
  // Marks a slot used again after DeleteRecord, its bytes unchanged (the undo of a
  // delete whose bookkeeping failed).
  void RestoreRecord(const TZDXPageItemID& RecordID);
  // The lowest / highest used slot; 20143 / 20144 on a page without records.
  void GetFirstRecordID(TZDXPageItemID& RecordID) const;
  void GetLastRecordID(TZDXPageItemID& RecordID) const;
  // The next used slot above / below RecordID's; False when there is none.
  bool GetNextRecordID(TZDXPageItemID& RecordID) const;
  // The next used slot above RecordID's whose stored record Test does not turn
  // away, with Test's answer for it in Verdict; False when no such slot is left.
  // The slots Test turns away cost it their bits and its test, nothing else.
  bool GetNextRecordIDNotFailing(TZDXPageItemID& RecordID, const TZDXStoredRecordTest& Test,
                                 TZDXStoredVerdict& Verdict) const;
  bool GetPriorRecordID(TZDXPageItemID& RecordID) const;
  // The used slot of 0-based rank RecNoOnPage; 20146 when there is none.
  void GetRecordID(std::int32_t RecNoOnPage, TZDXPageItemID& RecordID) const;
  // Used slots below RecordID's slot.
  void GetRecNoOnPage(const TZDXPageItemID& RecordID, std::int32_t& RecNoOnPage) const;

  bool IsSlotUsed(std::int32_t Slot) const;
  std::int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  // Asks the processor to fetch bytes [Offset, End) of every used slot from the
  // slot after RecordID's on into its cache ahead of their reading (a scan that
  // reads a few fields of each record waits for each record's memory otherwise).
  // Reads nothing but the bitmap; changes nothing.
  void PrefetchSlotsAfter(const TZDXPageItemID& RecordID, std::int32_t Offset,
                          std::int32_t End) const;

 private:
  // The slot of an id that names a slot of this page; -1 otherwise.
  std::int32_t SlotOf(const TZDXPageItemID& RecordID) const;
  std::uint8_t* Slot(std::int32_t Slot) const;
  void SetSlotUsed(std::int32_t Slot, bool Used);
  TZDXPageItemID IDOf(std::int32_t Slot) const;

  TZDXPage& LPage;
  std::uint8_t* FData;
  std::int32_t FRecordBufferSize;
  std::int32_t FMaxRecordsOnPage;
  std::int32_t FRecordDataOffset;
};
