// The abstract table index that the rest of the engine programs against. An index
// object is opened by its table's index manager (which owns it) for one index
// definition and is named by that definition's object id (the index id).
//
// The only kind the engine builds is the B-tree record index; its positions are
// B-tree key paths (TZDXKeyPath) and its scan state derives from
// TZDXIndexSearchInfo.
//
// No lock of its own: callers hold the lock of the table's database object.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"

class TZDXBaseIndexManager;
class TZDXCursor;
class TZDXIndexPositionCache;
class TZDXKeyPath;
class TZDXRecordBitmap;
class TZDXScanSearchCondition;

// Scratch state of one running index scan; each kind of index derives its own.
class TZDXIndexSearchInfo {
 public:
  virtual ~TZDXIndexSearchInfo() = default;
  // The index position of the record the scan stands on; nullptr when the kind of
  // index has none to give.
  virtual const TZDXKeyPath* CurrentPosition() const { return nullptr; }
  // Makes the scan go on from Position (the current record's place in the index)
  // instead of searching for it; a kind of index that cannot ignores it.
  virtual void ContinueFrom(const TZDXKeyPath&, bool) {}
  // Back to the state of a new search info, for the next scan of the same index.
  // Every kind implements it: a kept search info that keeps a position or an end
  // from the scan before would start the next scan there.
  virtual void Reset() = 0;
};

class TZDXIndex {
 public:
  explicit TZDXIndex(TZDXBaseIndexManager* aIndexManager) : FIndexManager(aIndexManager) {}
  virtual ~TZDXIndex();
  TZDXIndex(const TZDXIndex&) = delete;
  TZDXIndex& operator=(const TZDXIndex&) = delete;

  // Builds a new index over the table's records. The base keeps a copy of
  // aIndexDef (unless it is the index's own definition); an index that stores a
  // tree also sets RootPageNo in aIndexDef.
  virtual void CreateIndex(TZDXCursor* Cursor, TZDXIndexDef& aIndexDef);
  // Releases every page of the index.
  virtual void DropIndex(std::int32_t SessionID) = 0;
  // Removes every entry.
  virtual void EmptyIndex(std::int32_t SessionID) = 0;
  // Opens an existing index; the base replaces its copy of the definition.
  virtual void OpenIndex(const TZDXIndexDef& aIndexDef);
  virtual void RebuildTemporaryIndex(TZDXCursor* Cursor) = 0;
  // Moves in index order from NavigationInfo's record (or its first or last
  // position) and reads the record.
  virtual void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                               TZDXIndexPositionCache* IndexPositionCache,
                               std::int32_t TableState) = 0;
  // The same when the current record no longer exists: from the nearest position.
  virtual void GetClosestRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                                      TZDXIndexPositionCache* IndexPositionCache,
                                      std::int32_t TableState) = 0;
  virtual std::unique_ptr<TZDXKeyPath> CreateIndexPosition() = 0;
  virtual void FreeIndexPosition(std::unique_ptr<TZDXKeyPath>& IndexPosition) = 0;
  // Fills IndexPosition with the position of the record (key from RecordBuffer);
  // False when it is not found.
  virtual bool GetIndexPosition(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                const std::uint8_t* RecordBuffer, TZDXKeyPath* IndexPosition) = 0;
  virtual std::int32_t CompareRecordPositionsInIndex(const TZDXKeyPath* RecordPosition1,
                                                     const TZDXKeyPath* RecordPosition2) = 0;
  // The record's number in index order, from 1.
  virtual std::int64_t GetRecNoByRecordID(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                          const std::uint8_t* RecordBuffer) = 0;
  virtual TZDXPageItemID GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo) = 0;
  // Walking in order, hides every visible record whose first DistinctFieldCount key
  // fields equal those of the last visible record kept before it.
  virtual void ApplyDistinctToRecordBitmap(std::int32_t SessionID, TZDXRecordBitmap& Bitmap,
                                           std::int32_t DistinctFieldCount) = 0;
  virtual std::unique_ptr<TZDXIndexSearchInfo> CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(std::unique_ptr<TZDXIndexSearchInfo>& SearchInfo) = 0;
  // The next record of an index scan from the start to the end condition.
  virtual bool FindRecord(std::int32_t SessionID, bool Restart, bool GoForward,
                          TZDXScanSearchCondition* StartScanCondition,
                          TZDXScanSearchCondition* EndScanCondition, std::uint8_t* RecordBuffer,
                          TZDXPageItemID& RecordID, TZDXIndexSearchInfo* SearchInfo) = 0;
  // Compares two memory record buffers by the first IndexFieldCount key columns.
  virtual std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* Buffer1,
                                                   const std::uint8_t* Buffer2,
                                                   std::int32_t IndexFieldCount) = 0;
  // Compares a record buffer with a condition's key by its first KeyFieldCount key
  // columns; with PartialCompare a text part compares only as many leading
  // characters as the key's text has.
  virtual std::int32_t CompareRecordBufferWithKey(const std::uint8_t* RecordBuffer,
                                                  const std::uint8_t* KeyRecordBuffer,
                                                  std::int32_t KeyFieldCount,
                                                  bool PartialCompare) = 0;
  virtual std::int32_t CompareConditions(const TZDXScanSearchCondition& Condition1,
                                         const TZDXScanSearchCondition& Condition2) = 0;
  virtual std::int64_t GetApproxRangeRecordCount(std::int32_t SessionID,
                                                 std::int64_t TableRecordCount,
                                                 TZDXScanSearchCondition* RangeCondition1,
                                                 TZDXScanSearchCondition* RangeCondition2) = 0;
  // False when a unique or primary index already holds the record's key.
  virtual bool CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) = 0;
  // True when the key does not change, else CanInsertRecord of the new record.
  virtual bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                               const std::uint8_t* NewRecordBuffer) = 0;
  // Entries of the cursor's current record (CurrentRecordBuffer, CurrentRecordID).
  virtual void InsertRecord(TZDXCursor* Cursor) = 0;
  virtual void DeleteRecord(TZDXCursor* Cursor) = 0;
  // Called once before and once after the record manager stores the new record.
  virtual void UpdateRecord(TZDXCursor* Cursor, bool BeforeNewRecordIsStored) = 0;
  virtual std::int32_t GetMaxEntriesPerPage() = 0;
  // Bytes one entry of the index takes on a page (its key and record reference);
  // the scan planner's unit of index reading.
  virtual std::int32_t GetEntrySize() = 0;
  virtual void GetRecordIDByIndexPosition(std::int32_t SessionID, const TZDXKeyPath* IndexPos,
                                          TZDXPageItemID& RecordID) = 0;

  // The definition the index was created or opened with (an owned copy).
  TZDXIndexDef& IndexDef() { return FIndexDef; }
  const TZDXIndexDef& IndexDef() const { return FIndexDef; }
  TZDXBaseIndexManager* IndexManager() const { return FIndexManager; }

 protected:
  TZDXIndexDef FIndexDef;
  TZDXBaseIndexManager* FIndexManager;
};
