// The record manager of a table: the abstract store of its records, which each
// engine implements (in-memory, temporary, disk).
//
// Records travel through the engine in two layouts, both fixed by the table's
// field definitions (TZDXFieldDefs::RecalcFieldOffsets):
// - the memory record buffer (cursors, indexes and expressions read it): a null
//   bitmap of ceil(n / 8) bytes (field i owns bit i mod 8 of byte i div 8; set
//   means NULL), then every field at its MemoryOffset in its stored form; a BLOB
//   field holds a 10-byte reference;
// - the disk record buffer (what the disk engine stores): the same null bitmap,
//   then every field at its DiskOffset; the same bytes as in memory except that
//   a BLOB field keeps only the first 6 bytes of its reference.
// TZDXBaseFieldManager converts between them.
//
// TableState counts every record added, updated or deleted; it is stored with the
// table and goes back when a change is rolled back or cancelled, so the next
// change takes a value again that the table had with other records. Temporary
// indexes follow TableState (a rollback rebuilds them); what this process keeps
// about the records for itself (record bitmaps, index position caches, scan plans
// and states, record number counts) remembers CacheState instead, which moves with
// every change of TableState and never goes back, and is rebuilt or ignored once
// it has moved on.
//
// Thread safety: none of its own; callers hold the lock of the table's database
// object.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/btree/ZDXBaseNavigation.h"

class TZDXBaseRecordManager {
 public:
  TZDXBaseRecordManager() = default;
  virtual ~TZDXBaseRecordManager() = default;
  TZDXBaseRecordManager(const TZDXBaseRecordManager&) = delete;
  TZDXBaseRecordManager& operator=(const TZDXBaseRecordManager&) = delete;

  // Removes every record.
  virtual void Empty(std::int32_t SessionID) = 0;
  // Stores a new record (a memory record buffer); answers its id. The engine may
  // complete the buffer (a stored BLOB's reference).
  virtual bool AddRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                         TZDXPageItemID& RecordID) = 0;
  // Overwrites the stored record RecordID. The temporary engine answers False.
  virtual bool UpdateRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                            const TZDXPageItemID& RecordID) = 0;
  // Removes the record. The temporary engine answers False.
  virtual bool DeleteRecord(std::int32_t SessionID, TZDXPageItemID& RecordID) = 0;
  // Moves as GetRecordMode asks (the current record RecordID, the next or prior in
  // physical order, from the first or last position when FirstPosition or
  // LastPosition is set), copies the record into RecordBuffer and answers in
  // GetRecordResult and RecordID; a current record that no longer exists answers
  // grrError.
  virtual void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) = 0;
  // A state for the moves of one cursor (TZDXNavigationInfo::ScanState); nullptr
  // when the engine keeps none.
  virtual std::unique_ptr<TZDXRecordScanState> CreateScanState() { return nullptr; }
  // Whether a walk that reached RecordID should tell the records it reaches next
  // (ExpectRecords): the engine reads ahead and would read the record's page from its
  // storage. False here.
  virtual bool WantsRecordsAfter(std::int32_t SessionID, const TZDXPageItemID& RecordID) {
    (void)SessionID;
    (void)RecordID;
    return false;
  }
  // The records a walk of SessionID reaches next, in its order: advice for the reads
  // to come, which changes no answer. Nothing here.
  virtual void ExpectRecords(std::int32_t SessionID, const TZDXPageItemID* RecordIDs,
                             std::int32_t Count) {
    (void)SessionID;
    (void)RecordIDs;
    (void)Count;
  }
  // Physical order of two record ids: negative, 0 or positive.
  virtual std::int32_t CompareRecordID(const TZDXPageItemID& RecordID1,
                                       const TZDXPageItemID& RecordID2) = 0;
  // An estimate of the record's number in physical order.
  virtual std::int64_t GetApproximateRecNo(std::int32_t SessionID,
                                           const TZDXPageItemID& RecordID) = 0;

  std::int64_t RecordCount() const { return FRecordCount; }
  void SetRecordCount(std::int64_t Value) { FRecordCount = Value; }
  std::int32_t TableState() const { return FTableState; }
  // The state as stored (a load, a rollback): what was kept before no longer counts,
  // even where the value is one the table had before.
  void SetTableState(std::int32_t Value) {
    FTableState = Value;
    NextCacheState();
  }
  // One more change of the table. The counters wrap from the largest Int32 to
  // the smallest: they are only ever compared for equality.
  void IncTableState() {
    FTableState = static_cast<std::int32_t>(static_cast<std::uint32_t>(FTableState) + 1u);
    NextCacheState();
  }
  std::int32_t CacheState() const { return FCacheState; }
  std::int32_t RecordBufferSize() const { return FRecordBufferSize; }
  void SetRecordBufferSize(std::int32_t Value) { FRecordBufferSize = Value; }

 protected:
  // Every assignment of FTableState outside SetTableState/IncTableState calls this.
  void NextCacheState() {
    FCacheState = static_cast<std::int32_t>(static_cast<std::uint32_t>(FCacheState) + 1u);
  }

  std::int64_t FRecordCount = 0;
  std::int32_t FTableState = 0;
  std::int32_t FCacheState = 0;
  std::int32_t FRecordBufferSize = 0;
};
