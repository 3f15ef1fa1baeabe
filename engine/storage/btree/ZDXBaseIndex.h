// The abstract table index that the rest of the engine programs against. An index
// object is opened by its table's index manager (which owns it) for one index
// definition and is named by that definition's object id (the index id).
//
// An index takes what it works on as plain values (a session id, a memory record
// buffer of the table, a record id, scan bounds) and asks its host
// (TZDXIndexHost, the index manager) for the table's field definitions, its
// page manager and its records; it never sees a cursor or a table object.
//
// The only kind the engine builds is the B-tree record index; its positions are
// B-tree key paths (TZDXKeyPath) and its scan state derives from
// TZDXIndexSearchInfo.
//
// No lock of its own: callers hold the lock of the table's database object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/btree/ZDXSearchCondition.h"
#include "engine/storage/values/ZDXBaseDefs.h"

class TZDXIndex;
class TZDXPageManager;

// What an index takes from the table it serves; the table's index manager is the
// host of its indexes and outlives them.
class TZDXIndexHost {
 public:
  // The table's field definitions; nullptr while the table has no field manager.
  virtual const TZDXFieldDefs* IndexFieldDefs() const = 0;
  // Where the pages of Index live: the temporary page manager for a temporary index.
  virtual TZDXPageManager* GetPageManager(const TZDXIndex& Index) const = 0;
  // Bytes of a memory record buffer of the table.
  virtual std::int32_t RecordBufferSize() const = 0;
  // Reads a record as the table's record manager does: the one named by
  // NavigationInfo (grmCurrent) or the next or prior in physical order.
  virtual void ReadRecord(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) = 0;
  // Reads the table's records in physical order into RecordBuffer (at least the
  // null flags and the fields FieldNos of each) and hands each record's id to Take,
  // until Take answers False or the records end. Here: whole records by ReadRecord.
  virtual void ScanRecords(std::int32_t SessionID, const std::vector<std::int32_t>& FieldNos,
                           std::uint8_t* RecordBuffer,
                           const std::function<bool(const TZDXPageItemID&)>& Take);

 protected:
  ~TZDXIndexHost() = default;
};

// The records of a scan by index position that DISTINCT thins out (the table's
// record bitmap).
class TZDXIndexPositionFilter {
 public:
  virtual bool IsRecordVisible(std::int32_t IndexID, const TZDXKeyPath& IndexPos) = 0;
  virtual void HideRecord(std::int32_t IndexID, const TZDXKeyPath& IndexPos) = 0;

 protected:
  ~TZDXIndexPositionFilter() = default;
};

// One bound of an index scan or a range: what a scan condition gives the index
// (its operator, its key as a memory record buffer of the table with the key
// fields at their offsets, how many leading index columns it gives, and whether
// texts compare as prefixes).
struct TZDXBTreeScanBound {
  TZDXSearchCondition Condition = scNone;
  const std::uint8_t* KeyRecordBuffer = nullptr;
  std::int32_t KeyFieldCount = 0;
  bool PartialCompare = false;
};

// The position of a cursor's current record in one index, valid for one state of
// the table (its record manager's CacheState); index navigation reuses it instead
// of searching.
class TZDXIndexPositionCache {
 public:
  // Whether the cache holds RecordID's position in IndexID at TableState.
  bool Holds(std::int32_t aIndexID, const TZDXPageItemID& aRecordID,
             std::int32_t aTableState) const {
    return IndexID != -1 && IndexID == aIndexID && TableState == aTableState &&
           RecordID == aRecordID;
  }
  void Store(std::int32_t aIndexID, const TZDXPageItemID& aRecordID, std::int32_t aTableState,
             const TZDXKeyPath& aPosition) {
    Position.Assign(aPosition);
    IndexID = aIndexID;
    RecordID = aRecordID;
    TableState = aTableState;
  }
  void Invalidate() { IndexID = -1; }

  TZDXKeyPath Position;
  std::int32_t IndexID = -1;
  TZDXPageItemID RecordID;
  std::int32_t TableState = -1;
};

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
  // Reset for the next scan between the same bounds over an index that has not
  // changed since: the end the scans before searched stays, so that this one
  // neither searches it again nor tests its records against the bounds. A kind
  // that keeps no end resets.
  virtual void ResetKeepingEnd() { Reset(); }
  // Whether the scan knows where its bounds end (a position, or that no entry
  // lies within them).
  virtual bool EndKnown() const { return false; }
};

class TZDXIndex {
 public:
  // Host is not owned and outlives the index.
  explicit TZDXIndex(TZDXIndexHost* Host) : FHost(Host) {}
  virtual ~TZDXIndex();
  TZDXIndex(const TZDXIndex&) = delete;
  TZDXIndex& operator=(const TZDXIndex&) = delete;

  // Builds a new index for session SessionID (the system session -2 when none),
  // with an entry for every record the table holds when AddTableRecords. The base
  // keeps a copy of aIndexDef (unless it is the index's own definition); an index
  // that stores a tree also sets RootPageNo in aIndexDef.
  virtual void CreateIndex(std::int32_t SessionID, TZDXIndexDef& aIndexDef, bool AddTableRecords);
  // Releases every page of the index.
  virtual void DropIndex(std::int32_t SessionID) = 0;
  // Removes every entry.
  virtual void EmptyIndex(std::int32_t SessionID) = 0;
  // Opens an existing index; the base replaces its copy of the definition.
  virtual void OpenIndex(const TZDXIndexDef& aIndexDef);
  // Drops and creates the index again (CreateIndex's arguments).
  virtual void RebuildTemporaryIndex(std::int32_t SessionID, bool AddTableRecords) = 0;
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
  virtual void ApplyDistinctToRecordBitmap(std::int32_t SessionID, TZDXIndexPositionFilter& Bitmap,
                                           std::int32_t DistinctFieldCount) = 0;
  // A search info for a new scan, as new (also when it is one given back before).
  virtual std::unique_ptr<TZDXIndexSearchInfo> CreateSearchInfo() = 0;
  // Gives a search info back (nil afterwards); the index may keep it for the next
  // scan. Never throws.
  virtual void FreeSearchInfo(std::unique_ptr<TZDXIndexSearchInfo>& SearchInfo) = 0;
  // One step of an index scan from the start to the end bound. Start nil: from the
  // first or last entry (Restart) or the current record (RecordBuffer, RecordID),
  // to the end of the index.
  virtual bool FindRecordByBounds(std::int32_t SessionID, bool Restart, bool GoForward,
                                  const TZDXBTreeScanBound* Start, const TZDXBTreeScanBound* End,
                                  const std::uint8_t* RecordBuffer, TZDXPageItemID& RecordID,
                                  TZDXIndexSearchInfo* SearchInfo) = 0;
  // Up to Max records a forward scan on SearchInfo reaches after the one it stands on,
  // in its order, as far as the index tells them cheaply (what its current leaf holds
  // up to the scan's end); how many. Advice for reads ahead, never a step of the scan.
  // None here.
  virtual std::int32_t NextRecordIDs(std::int32_t SessionID, const TZDXIndexSearchInfo& SearchInfo,
                                     TZDXPageItemID* RecordIDs, std::int32_t Max) {
    (void)SessionID;
    (void)SearchInfo;
    (void)RecordIDs;
    (void)Max;
    return 0;
  }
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
  // -1 when Bound1 is the tighter start of a range, 1 the tighter end, else 0.
  virtual std::int32_t CompareScanBounds(const TZDXBTreeScanBound& Bound1,
                                         const TZDXBTreeScanBound& Bound2) = 0;
  // Records between two bounds, estimated; between 0 and TableRecordCount.
  virtual std::int64_t GetApproxRangeRecordCountByBounds(std::int32_t SessionID,
                                                         std::int64_t TableRecordCount,
                                                         const TZDXBTreeScanBound& Bound1,
                                                         const TZDXBTreeScanBound& Bound2) = 0;
  // The entries whose first KeyFieldCount key fields equal those of
  // KeyRecordBuffer (a memory record buffer with those fields set), counted from
  // the entries alone without reading a record; -1 when the index cannot count
  // them exactly so (its keys of those fields may be cut). Base body: -1.
  virtual std::int64_t CountEqualKeys(std::int32_t SessionID, const std::uint8_t* KeyRecordBuffer,
                                      std::int32_t KeyFieldCount);
  // False when a unique or primary index already holds the record's key.
  virtual bool CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) = 0;
  // True when the key does not change, else CanInsertRecord of the new record.
  virtual bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                               const std::uint8_t* NewRecordBuffer) = 0;
  // The entry of a record (its memory record buffer and id).
  virtual void InsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                            const TZDXPageItemID& RecordID) = 0;
  virtual void DeleteRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                            const TZDXPageItemID& RecordID) = 0;
  // Called once before the record manager stores the new record (the entry of
  // OldRecordBuffer goes) and once after (the entry of NewRecordBuffer comes);
  // nothing when the two have the same key.
  virtual void UpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                            const std::uint8_t* NewRecordBuffer, const TZDXPageItemID& RecordID,
                            bool BeforeNewRecordIsStored) = 0;
  virtual std::int32_t GetMaxEntriesPerPage() = 0;
  // Bytes one entry of the index takes on a page (its key and record reference);
  // the scan planner's unit of index reading.
  virtual std::int32_t GetEntrySize() = 0;
  virtual void GetRecordIDByIndexPosition(std::int32_t SessionID, const TZDXKeyPath* IndexPos,
                                          TZDXPageItemID& RecordID) = 0;

  // The definition the index was created or opened with (an owned copy).
  TZDXIndexDef& IndexDef() { return FIndexDef; }
  const TZDXIndexDef& IndexDef() const { return FIndexDef; }
  TZDXIndexHost* Host() const { return FHost; }

 protected:
  TZDXIndexDef FIndexDef;
  TZDXIndexHost* FHost;  // not owned
};
