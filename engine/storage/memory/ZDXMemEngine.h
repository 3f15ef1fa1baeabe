// The in-memory engine: the tables of the database "MEMORY", which live only in
// the process. Records sit in one growing array of slots (a delete bit per
// slot); index pages in an array of 4096-byte blocks; BLOB values in blocks of
// their own: [NumBlocks Int32][UncompressedSize Int64][compressed block chain].
//
// Transactions: records and BLOB blocks change at once, so a table keeps an
// undo log of the records a transaction changed, and frees the BLOB blocks the
// transaction dropped only when it commits. Index pages are never changed in
// the store: a page read hands out a copy, written back when the session's
// changes are applied, so cancelling a change set leaves the store as it was.
// A failed change leaves records, indexes and BLOB blocks as before; when that
// is impossible (index pages of a running transaction already changed) the
// table refuses every further change and the commit until the transaction is
// rolled back.
//
// Sources: ZDXMemEngine.cpp (tables, database), ZDXMemEngineRecordManager.cpp
// and ZDXMemEnginePageManager.cpp.
//
// Thread safety: every operation runs under the database lock (TZDXTableData::
// Lock); the managers have no locks of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/foundation/ZDXCompressionBLOBStream.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXSharedIdDatabaseData.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXTypesArrays.h"

// The name of the in-memory database.
inline constexpr char ZDXMemoryDatabaseName[] = "MEMORY";

// Bytes in front of the compressed chain of an in-memory BLOB block.
inline constexpr std::int32_t ZDXMemBlobHeaderSize = 12;

class TZDXMemoryRecordManager : public TZDXBaseRecordManager {
 public:
  // 10011 for RecordBufferSize 0 outside design mode.
  TZDXMemoryRecordManager(std::int32_t RecordBufferSize, std::int32_t AllocRecordsBy);
  ~TZDXMemoryRecordManager() override;

  void Empty(std::int32_t SessionID) override;
  bool AddRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                 TZDXPageItemID& RecordID) override;
  // False for a slot outside the live range or deleted.
  bool UpdateRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override;
  bool DeleteRecord(std::int32_t SessionID, TZDXPageItemID& RecordID) override;
  void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) override;
  std::int32_t CompareRecordID(const TZDXPageItemID& RecordID1,
                               const TZDXPageItemID& RecordID2) override;
  std::int64_t GetApproximateRecNo(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;

  // Whether the slot holds a live record.
  bool IsLive(std::int32_t Slot) const;
  // The stored bytes of a live slot (nullptr otherwise).
  std::uint8_t* SlotData(std::int32_t Slot) const;
  // Gives a deleted slot its record back (undo of a delete).
  void RestoreRecord(std::int32_t Slot, const std::uint8_t* RecordBuffer);
  // Record number of a slot in physical order (-1 beyond the array); the slot of
  // record number RecNo (-1 when there is none).
  std::int64_t RecNoOfSlot(std::int32_t Slot) const;
  std::int32_t SlotOfRecNo(std::int64_t RecNo) const;
  std::int32_t FirstRecordID() const { return FFirstRecordID; }
  std::int32_t LastRecordID() const { return FLastRecordID; }
  std::int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }

 private:
  bool IsDeleted(std::int32_t Slot) const;
  void SetDeleted(std::int32_t Slot, bool Value);
  // Live slot after / before Slot within the live range, or -1.
  std::int32_t NextLive(std::int32_t Slot) const;
  std::int32_t PriorLive(std::int32_t Slot) const;

  std::uint8_t* FRecordBuffer = nullptr;
  std::uint8_t* FDeleteFlagBuffer = nullptr;
  std::int32_t FAllocatedRecordCount = 0;
  std::int32_t FAllocRecordsBy;
  std::int32_t FFirstRecordID = 0;
  std::int32_t FLastRecordID = 0;
  bool FNoRecordsDeleted = true;
};

class TZDXMemoryPageManager : public TZDXPageManager {
 public:
  TZDXMemoryPageManager();
  ~TZDXMemoryPageManager() override;

  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) override;
  std::int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  std::int32_t GetLastAllocatedPageNo() const { return LastAllocatedPageNo; }
  // Test seam: called before a page is added or read from the store; it may raise.
  std::function<void()> FaultHook;

 protected:
  // The page gets a zero-filled buffer of its own; the stored block receives it
  // when the change set is applied.
  void InternalAddPage(TZDXPage& aPage) override;
  void InternalRemovePage(std::int32_t PageNo) override;
  // The page gets a copy of the stored block, so that changes reach the store
  // only through InternalWritePage. 10392 for a page number not in use.
  bool InternalReadPage(TZDXPage& aPage) override;
  // 10393 for a page number not in use.
  void InternalWritePage(TZDXPage& aPage) override;

 private:
  TZDXBitsArray FAllocatedPageMap;
  std::int32_t FAllocatedPageCount = 0;
  std::int32_t FAllocateBy = 50;
  std::int32_t LastAllocatedPageNo = 0;
  std::vector<std::uint8_t*> FDataPtrs;
};

class TZDXMemoryTableData : public TZDXTableData {
 public:
  TZDXMemoryTableData(TZDXDatabaseData* DatabaseData, std::int32_t AllocRecordsBy);
  ~TZDXMemoryTableData() override;

  void CreateRecordManager() override;
  void SetFieldDefs(TZDXFieldDefs& Defs) override;
  void SetIndexDefs(TZDXIndexDefs& Defs) override;
  void SetConstraintDefs(TZDXConstraintDefs& Defs) override;
  void CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                   TZDXConstraintDefs& ConstraintDefs) override;
  void DeleteTable(TZDXCursor* Cursor, bool DesignMode) override;
  void EmptyTable(TZDXCursor* Cursor) override;
  void OpenTable(TZDXCursor* Cursor) override;
  void AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) override;
  void DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) override;
  std::int64_t GetTotalRecordCount(std::int32_t SessionID) override;
  std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override;
  TZDXPageItemID PositionToRecordID(std::int64_t Position) override;
  // The new block replaces the buffer's old one; the old block is freed only
  // when no stored record owns it.
  void WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                    TZDXStream* BLOBStream) override;
  // Sets the field NULL; frees its block unless a stored record owns it.
  void ClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo) override;
  // A TZDXLocalBLOBStream over a copy of the field's block (empty for bomWrite or a
  // NULL field); free it with delete.
  TZDXStream* InternalCreateBlobStream(TZDXCursor* Cursor, bool ToInsert, std::int32_t FieldNo,
                                       TZDXBLOBOpenMode OpenMode) override;
  void GetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                         TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                         std::uint8_t*& pBlobData) override;
  void SetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                         TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                         std::uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                          TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                          std::uint8_t*& pBlobData) override;
  bool InsertRecord(TZDXCursor* Cursor) override;
  bool DeleteRecord(TZDXCursor* Cursor) override;
  bool UpdateRecord(TZDXCursor* Cursor) override;
  void InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) override;
  std::int64_t InternalGetRecNo(TZDXCursor* Cursor) override;
  std::int64_t InternalGetRecordCount(TZDXCursor* Cursor) override;
  std::int64_t LastAutoincValue(std::int32_t FieldNo, TZDXBaseSession* Session) override;
  // Undoes the transaction's changes of records, BLOB blocks and index pages,
  // whichever session made them (callers that know only the shared id).
  void Rollback(std::int32_t SessionID) override;
  // The same, for the transaction of Session only: another session's
  // transaction keeps its changes.
  void RollbackSession(TZDXBaseSession& Session);
  // Applies the transaction's page changes and frees the BLOB blocks it dropped;
  // ZDXErrMemTransactionBroken after a change that failed halfway.
  void Commit(std::int32_t SessionID);
  // The session whose transaction holds changes of the table (nullptr: none).
  const TZDXBaseSession* TransactionSession() const { return FTransactionSession; }

  TZDXMemoryRecordManager* MemRecordManager() const;
  // Blocks owned by stored records (or dropped by a running transaction).
  std::size_t OwnedBlockCount() const { return FOwnedBlocks.size(); }
  // Blocks written into record buffers and not stored (yet).
  std::size_t EditBlockCount() const { return FEditBlocks.size(); }
  bool TransactionBroken() const { return FTransactionBroken; }
  // Test seam: called at fixed points inside InsertRecord, UpdateRecord and
  // DeleteRecord (1: record stored, 2: indexes changed); it may raise.
  std::function<void(int Point)> FaultHook;

 private:
  enum class TUndoKind { Insert, Update, Delete };
  void UndoTransaction(std::int32_t SessionID);
  // Refuses a change after a failure halfway, or while another session's
  // transaction holds changes of the table; notes the transaction's start.
  void BeginChange(TZDXCursor* Cursor, bool InTransaction);
  struct TUndoEntry {
    TUndoKind Kind;
    std::int32_t Slot;
    std::vector<std::uint8_t> OldRecord;
  };

  void Fault(int Point) {
    if (FaultHook) FaultHook(Point);
  }
  std::uint8_t* BlobBlock(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  void SetBlobBlock(std::uint8_t* RecordBuffer, std::int32_t FieldNo, std::uint8_t* Block) const;
  // The BLOB blocks a record buffer refers to.
  std::vector<std::uint8_t*> BlocksOf(const std::uint8_t* RecordBuffer) const;
  // The block of a non-NULL field, checked to be one the table holds: NilError
  // for nil, ZDXErrMemStaleBlob for a block freed meanwhile.
  const std::uint8_t* HeldBlock(const std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                const TZDXError& NilError) const;
  // A new block of an edit (not stored yet).
  std::uint8_t* NewEditBlock(std::int64_t Size);
  // Frees Block when it is an edit's own; a stored record's block stays, and a
  // block the table does not hold (a stale buffer's) is never touched.
  void ReleaseEditBlock(std::uint8_t* Block);
  // Before Buffer is stored (over Old, or nullptr for a new record): a block
  // another record owns is replaced by a copy, so that no two records share one;
  // a block the table does not hold raises ZDXErrMemStaleBlob.
  void PrepareBlocksToStore(std::uint8_t* Buffer, const std::uint8_t* Old);
  // Moves the blocks of a buffer from the edits to the stored records, and back.
  void OwnBlocksOf(const std::uint8_t* RecordBuffer);
  void DisownBlocksOf(const std::uint8_t* RecordBuffer);
  // Frees (or, in a transaction, notes for the commit) the blocks of Old that
  // New does not refer to.
  void DropBlocks(const std::uint8_t* Old, const std::uint8_t* New, bool InTransaction);
  void FreeBlock(std::uint8_t* Block);
  // After a failed change: outside a transaction the session's page changes are
  // cancelled; inside one the table is marked broken.
  void UndoPages(std::int32_t SessionID, bool InTransaction);
  void FinishChange(TZDXCursor* Cursor, bool InTransaction);

  std::int32_t FAllocRecordsBy;
  std::unordered_set<std::uint8_t*> FOwnedBlocks;
  std::unordered_set<std::uint8_t*> FEditBlocks;
  std::vector<TUndoEntry> FUndoLog;
  std::vector<std::uint8_t*> FPendingFrees;
  bool FTransactionBroken = false;
  // The session whose transaction has changed the table (nullptr: none), and the
  // index definitions as they were before its first change.
  TZDXBaseSession* FTransactionSession = nullptr;
  std::vector<TIndexState> FTransactionIndexes;
};

// The process's in-memory database, "MEMORY"; its sessions share id 0.
class TZDXMemoryDatabaseData : public TZDXSharedIdDatabaseData<TZDXMemoryTableData> {
 public:
  TZDXMemoryDatabaseData() : TZDXSharedIdDatabaseData(ZDXMemoryDatabaseName) {}
  void ConnectSession(TZDXBaseSession* Session) override;
};

