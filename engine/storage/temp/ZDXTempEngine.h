// The temporary engine: the append-only tables of the database "TEMP" (work and
// result tables, temporary table components). Records are numbered in the order
// they were added and kept in memory up to a share of free memory, then in an
// encrypted spill file; index pages likewise; BLOB values are appended to a BLOB
// file of [NumBlocks Int32][UncompressedSize Int64][CompressedSize Int64] headers
// each followed by the compressed chain, in memory up to a limit, then spilled.
// Spill files are private temporary files, encrypted (btree/ZDXTempEngineSpillFile.h);
// sizes and offsets are 64-bit.
//
// Transactions: a rollback drops the records a transaction appended and its
// index page changes; a failed insert leaves the table as before. A failed
// statement inside a transaction takes back its own appends, last first
// (TakeBackAppend): each one's keys leave the indexes and the record is cut off,
// so the transaction goes on with its earlier appends.
//
// Thread safety: every operation runs under the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXSharedIdDatabaseData.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/btree/ZDXTempEnginePageManager.h"
#include "engine/storage/btree/ZDXTempEngineSpillFile.h"
#include "engine/storage/values/ZDXTypesArrays.h"

inline constexpr std::int32_t ZDXTempBlobHeaderSize = 20;

class TZDXTemporaryRecordManager : public TZDXBaseRecordManager {
 public:
  // 10124 for RecordBufferSize 0.
  TZDXTemporaryRecordManager(std::int32_t RecordBufferSize, std::int32_t AllocRecordsBy,
                             bool DisableTempFiles);
  ~TZDXTemporaryRecordManager() override;

  void Empty(std::int32_t SessionID) override;
  bool AddRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                 TZDXPageItemID& RecordID) override;
  bool UpdateRecord(std::int32_t, std::uint8_t*, const TZDXPageItemID&) override { return false; }
  bool DeleteRecord(std::int32_t, TZDXPageItemID&) override { return false; }
  void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) override;
  std::int32_t CompareRecordID(const TZDXPageItemID& RecordID1,
                               const TZDXPageItemID& RecordID2) override;
  std::int64_t GetApproximateRecNo(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;

  // Drops the records from number Count on (undo of appends).
  void Truncate(std::int64_t Count);
  // Room for the records up to number Count that will lie in memory, so that
  // appending them copies no block again.
  void Reserve(std::int64_t Count);
  std::int64_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  TZDXEncryptedSpillFile* RecordFile() const { return FRecordFile.get(); }
  // Bytes held for records in memory: the blocks and the list of places, as they
  // stand (an emptied table holds next to nothing).
  std::int64_t HeldBytes() const;

  static std::int64_t RecordNo(const TZDXPageItemID& RecordID) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(RecordID.PageNo)) |
           (static_cast<std::int64_t>(RecordID.PageItemNo) << 32);
  }
  static TZDXPageItemID RecordIDOf(std::int64_t RecordNo) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(RecordNo & 0xFFFFFFFF)),
            static_cast<std::uint16_t>((RecordNo >> 32) & 0xFFFF)};
  }

 private:
  void ReadRecord(std::int64_t RecordNo, std::uint8_t* Buffer);

  // Frees the memory blocks; NoThrow for the destructor. KeepFirst: when the
  // records took one block and no more than kKeptBlockBytes of it (or one
  // packed record's room), a block of that size stays, empty, for the next
  // appends.
  void FreeBlocks(bool NoThrow, bool KeepFirst);
  // Makes the block being filled one with room for a packed record.
  void MakeRoom();

  // Records in memory are held packed (ZDXTempRecordCoding.h), one after another
  // in blocks that never move: an append copies nothing held before it. Block b
  // has room for FBlockCapacity[b] bytes; appends go to block FBlockAt from byte
  // FBlockUsed on. FPlaces[n]: record n's block (from bit kPlaceBlockShift) and
  // offset in it. Each block has room for at least FPackedBound bytes, the most a
  // packed record takes. Blocks stay allocated when records are cut off, for the
  // next appends.
  static constexpr int kPlaceBlockShift = 40;
  // The most places an emptied table keeps room for.
  static constexpr std::size_t kKeptPlaces = 256;
  // The size of the block an emptied table keeps.
  static constexpr std::int64_t kKeptBlockBytes = std::int64_t{16} << 10;
  std::vector<std::uint8_t*> FBlocks;  // from MemoryManager, owned
  std::vector<std::int64_t> FBlockCapacity;
  std::vector<std::uint64_t> FPlaces;
  std::size_t FBlockAt = 0;
  std::int64_t FBlockUsed = 0;
  std::int64_t FPackedBound = 0;
  // Records from number FMaxCachedRecordCount on lie in the spill file at their
  // full size, so the limit bounds what the records in memory can take.
  std::int64_t FMaxCachedRecordCount;
  std::int32_t FAllocRecordsBy;
  bool FDisableTempFiles;
  std::unique_ptr<TZDXEncryptedSpillFile> FRecordFile;
};

class TZDXTemporaryTableData : public TZDXTableData {
 public:
  TZDXTemporaryTableData(TZDXDatabaseData* DatabaseData, std::int32_t AllocRecordsBy);
  ~TZDXTemporaryTableData() override;

  // Whether the table's files may spill (taken by CreateTable).
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }

  bool AppendOnly() const override { return true; }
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
  void WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                    TZDXStream* BLOBStream) override;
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
  // Not taken for a table with autoincrement fields.
  TAppendResult AppendRecords(TZDXCursor* Cursor, std::int64_t Count,
                              const TZDXRecordMaker& MakeRecord) override;
  bool DeleteRecord(TZDXCursor*) override { return false; }
  bool UpdateRecord(TZDXCursor*) override { return false; }
  bool TakeBackAppend(TZDXCursor* Cursor) override;
  void InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) override;
  std::int64_t InternalGetRecNo(TZDXCursor* Cursor) override;
  std::int64_t InternalGetRecordCount(TZDXCursor* Cursor) override;
  // Drops the running transaction's appends, whichever session made them.
  void Rollback(std::int32_t SessionID) override;
  // The same, for the transaction of Session only.
  void RollbackSession(TZDXBaseSession& Session);
  void Commit(std::int32_t SessionID);
  // The session whose transaction has appended to the table (nullptr: none).
  const TZDXBaseSession* TransactionSession() const { return FTransactionSession; }

  TZDXSpillStream* BLOBFile() const { return FBLOBFile.get(); }
  bool TransactionBroken() const { return FTransactionBroken; }
  TZDXTemporaryRecordManager* TempRecordManager() const;

 protected:
  bool RecordPlacesDense() const override { return true; }

 private:
  // Starts the table's BLOB file afresh; a table without BLOB columns has none.
  void MakeBLOBFile();
  // The checks of an append by Cursor's session, and the start of its
  // transaction's bookkeeping; True inside a transaction.
  bool BeginAppend(TZDXCursor* Cursor);
  // Gives up the appends from record number Count on, after a failure: inside a
  // transaction only its rollback can undo the index pages they changed.
  void UndoAppends(TZDXCursor* Cursor, bool InTransaction, std::int64_t Count,
                   const std::vector<TIndexState>& Indexes) noexcept;
  void UndoTransaction(std::int32_t SessionID);
  std::int64_t BlobPosition(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const;
  void SetBlobPosition(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                       std::int64_t Position) const;
  // Appends a header and Count bytes; answers the header's position.
  std::int64_t AppendBlob(const TZDXPartialTemporaryBLOBDescriptor& Header, rtl::TStream* Source,
                          const std::uint8_t* Data);

  std::int32_t FAllocRecordsBy;
  std::unique_ptr<TZDXSpillStream> FBLOBFile;
  // Whether the columns the table was made with hold a BLOB (its columns are set
  // only when it is made).
  bool FBLOBFieldsPresent = false;
  // The running transaction: the record count and index definitions before it.
  bool FInTransaction = false;
  TZDXBaseSession* FTransactionSession = nullptr;
  bool FTransactionBroken = false;
  std::int64_t FTransactionRecordCount = 0;
  std::vector<TIndexState> FTransactionIndexes;
};

// The process's temporary database, "TEMP"; its sessions share id 0.
class TZDXTemporaryDatabaseData : public TZDXSharedIdDatabaseData<TZDXTemporaryTableData> {
 public:
  TZDXTemporaryDatabaseData() : TZDXSharedIdDatabaseData("TEMP") {}
};
