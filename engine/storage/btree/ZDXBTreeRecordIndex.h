// TZDXBTreeRecordIndex: the table index of every engine, a B-tree whose leaf
// entries are (short key of a record, record id). It gives the table objects
// navigation in key order (along the neighbour links of the leaves), index scans
// between a start and an end bound, record numbers in index order, DISTINCT over
// record bitmaps numbered by index position, range estimates and unique checks.
//
// Positions are key paths (TZDXKeyPath). The tree's root page number is the
// definition's RootPageNo (-1: no tree); its pages come from the page manager the
// index manager assigns (the temporary one for a temporary index). Keys whose
// entries would leave room for fewer than 4 on a page are refused (20296) when
// the index is created or opened.
//
// Records are read through the host, the table's index manager (whole values of cut keys,
// navigation results, building an index over the records a table holds). A
// record buffer an operation needs and does not get raises 20170.
//
// Not thread-safe: callers hold the database object's lock; one index object
// serves one operation at a time (the key reference's compare settings are its
// working state and are put back by every operation, also when it fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBTree.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/btree/ZDXSearchCondition.h"

class TZDXPageManager;

// The scratch state of one index scan.
class TZDXBTreeSearchInfo final : public TZDXIndexSearchInfo {
 public:
  bool GoForward = true;
  bool Started = false;
  // The last position the scan may reach; none: the end of the index.
  std::unique_ptr<TZDXKeyPath> EndPosition;
  TZDXKeyPath Position;
  const TZDXKeyPath* CurrentPosition() const override { return Started ? &Position : nullptr; }
  // The scan goes on from a known position (the current record's), so that its
  // first step needs no search for it.
  void ContinueFrom(const TZDXKeyPath& aPosition, bool aGoForward) override {
    Position.Assign(aPosition);
    GoForward = aGoForward;
    Started = true;
  }
  // Set once the end bound was searched and not found (no end position).
  bool Ended = false;
  void Reset() override {
    ResetKeepingEnd();
    EndPosition.reset();
    Ended = false;
  }
  void ResetKeepingEnd() override {
    static const TZDXKeyPath empty;
    GoForward = true;
    Started = false;
    Position.Assign(empty);
  }
  bool EndKnown() const override { return EndPosition != nullptr || Ended; }
};

class TZDXBTreeRecordIndex : public TZDXIndex, private TZDXKeyRecordReader {
 public:
  // Host is not owned and outlives the index.
  explicit TZDXBTreeRecordIndex(TZDXIndexHost* Host);
  ~TZDXBTreeRecordIndex() override;

  // The most bytes a build over a table's records holds to sort its entries in
  // memory (64 MiB): short key, reference and the four-byte place of each in the
  // order; for a key of one whole 32-bit number, key and reference packed into a
  // number, eight bytes in the block being filled and its differences in sorted
  // blocks kept. A table whose entries take more has them inserted one by one.
  // Answers the limit before.
  static std::size_t SetSortedBuildLimit(std::size_t Bytes);

  // A new empty tree whose root goes into aIndexDef and the index's definition;
  // with AddTableRecords it then holds every record the table holds.
  void CreateIndex(std::int32_t SessionID, TZDXIndexDef& aIndexDef, bool AddTableRecords) override;
  void DropIndex(std::int32_t SessionID) override;
  void EmptyIndex(std::int32_t SessionID) override;
  void OpenIndex(const TZDXIndexDef& aIndexDef) override;
  void RebuildTemporaryIndex(std::int32_t SessionID, bool AddTableRecords) override;
  // The position cache is not consulted here: every move searches the record.
  void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                       TZDXIndexPositionCache* IndexPositionCache,
                       std::int32_t TableState) override;
  // From the place the vanished record (its key from NavigationInfo's record
  // buffer and its id) held: the next or prior entry, equal keys included.
  void GetClosestRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                              TZDXIndexPositionCache* IndexPositionCache,
                              std::int32_t TableState) override;
  std::unique_ptr<TZDXKeyPath> CreateIndexPosition() override;
  void FreeIndexPosition(std::unique_ptr<TZDXKeyPath>& IndexPosition) override;
  bool GetIndexPosition(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                        const std::uint8_t* RecordBuffer, TZDXKeyPath* IndexPosition) override;
  std::int32_t CompareRecordPositionsInIndex(const TZDXKeyPath* RecordPosition1,
                                             const TZDXKeyPath* RecordPosition2) override;
  std::int64_t GetRecNoByRecordID(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                  const std::uint8_t* RecordBuffer) override;
  TZDXPageItemID GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo) override;
  void ApplyDistinctToRecordBitmap(std::int32_t SessionID, TZDXIndexPositionFilter& Bitmap,
                                   std::int32_t DistinctFieldCount) override;
  // One search info given back is kept and handed out again, reset, so that a
  // look-up by key allocates none.
  std::unique_ptr<TZDXIndexSearchInfo> CreateSearchInfo() override;
  void FreeSearchInfo(std::unique_ptr<TZDXIndexSearchInfo>& SearchInfo) override;
  std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2,
                                           std::int32_t IndexFieldCount) override;
  std::int32_t CompareRecordBufferWithKey(const std::uint8_t* RecordBuffer,
                                          const std::uint8_t* KeyRecordBuffer,
                                          std::int32_t KeyFieldCount, bool PartialCompare) override;
  bool CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) override;
  bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                       const std::uint8_t* NewRecordBuffer) override;
  void InsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override;
  void DeleteRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override;
  void UpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                    const std::uint8_t* NewRecordBuffer, const TZDXPageItemID& RecordID,
                    bool BeforeNewRecordIsStored) override;
  std::int32_t GetMaxEntriesPerPage() override;
  std::int32_t GetEntrySize() override;
  void GetRecordIDByIndexPosition(std::int32_t SessionID, const TZDXKeyPath* IndexPos,
                                  TZDXPageItemID& RecordID) override;

  bool FindRecordByBounds(std::int32_t SessionID, bool Restart, bool GoForward,
                          const TZDXBTreeScanBound* Start, const TZDXBTreeScanBound* End,
                          const std::uint8_t* RecordBuffer, TZDXPageItemID& RecordID,
                          TZDXIndexSearchInfo* SearchInfo) override;
  // The references of the search position's leaf after it, up to the end position the
  // scan found (none before it has found one).
  std::int32_t NextRecordIDs(std::int32_t SessionID, const TZDXIndexSearchInfo& SearchInfo,
                             TZDXPageItemID* RecordIDs, std::int32_t Max) override;
  // -1 for a lower bound (scGreater, scGreaterEqual), 1 for an upper bound, else 0.
  static std::int32_t CompareBounds(const TZDXBTreeScanBound& Bound1,
                                    const TZDXBTreeScanBound& Bound2);
  std::int32_t CompareScanBounds(const TZDXBTreeScanBound& Bound1,
                                 const TZDXBTreeScanBound& Bound2) override {
    return CompareBounds(Bound1, Bound2);
  }
  // Records between two bounds, estimated from their positions in the tree;
  // between 0 and TableRecordCount.
  std::int64_t CountEqualKeys(std::int32_t SessionID, const std::uint8_t* KeyRecordBuffer,
                              std::int32_t KeyFieldCount) override;
  std::int64_t GetApproxRangeRecordCountByBounds(std::int32_t SessionID,
                                                 std::int64_t TableRecordCount,
                                                 const TZDXBTreeScanBound& Bound1,
                                                 const TZDXBTreeScanBound& Bound2) override;

  // Entries of a record: (short key of RecordBuffer, RecordID).
  void InsertEntry(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                   const TZDXPageItemID& RecordID);
  // 20027 when the entry is not there.
  void DeleteEntry(std::int32_t SessionID, const std::uint8_t* RecordBuffer,
                   const TZDXPageItemID& RecordID);
  void CheckIntegrity(std::int32_t SessionID);
  TZDXRecordKeyRef& KeyRef() const { return *FKeyRef; }
  TZDXBTree& Tree() const { return *FTree; }

 private:
  // The key reference and the tree for the definition; 20296 for a key too long.
  void Prepare();
  std::int32_t RootOrRaise(const TZDXError& Error) const;
  // Fills the new empty tree with an entry for every record the table holds:
  // sorted and built from the bottom up where the entries fit in memory.
  void FillFromTable(std::int32_t SessionID);
  // One way of FillFromTable: the scan's records (their key's Fields read into
  // Record) sorted within Budget bytes and the tree filled from them; otherwise
  // (OverBudget, or NotPacked for references FillFromKeyNumbers cannot pack) the
  // tree is as it was and nothing is held.
  enum class TSortedFill { Filled, OverBudget, NotPacked };
  TSortedFill FillFromKeyNumbers(std::int32_t SessionID, const std::vector<std::int32_t>& Fields,
                                 std::uint8_t* Record, std::size_t Budget);
  TSortedFill FillFromSortedEntries(std::int32_t SessionID, const std::vector<std::int32_t>& Fields,
                                    std::uint8_t* Record, std::size_t Budget);
  // The error of a key met twice, as the index is primary or unique.
  [[noreturn]] void RaiseDuplicate() const;
  void MakeKey(const std::uint8_t* RecordBuffer, std::uint8_t* Key);
  // Reads the record at the path's entry into NavigationInfo (grrOK) through the
  // record manager.
  void ReadAt(std::int32_t SessionID, const TZDXKeyPath& Path, TZDXNavigationInfo& NavigationInfo);
  // ReferenceRead: Reference holds the reference of the entry at Info's position,
  // read by the start's point search.
  bool PositionAtStart(std::int32_t SessionID, bool Restart, bool GoForward,
                       const TZDXBTreeScanBound* Start, const std::uint8_t* RecordBuffer,
                       const TZDXPageItemID& RecordID, TZDXBTreeSearchInfo& Info, bool& Stepped,
                       std::uint8_t* Reference, bool& ReferenceRead);
  // The first (First) or last entry within the bound. An equality that compares whole
  // values is a point search, which puts the entry's reference into Reference unless
  // that is nil; other bounds leave Reference as it is.
  bool FindByBound(std::int32_t SessionID, bool First, const TZDXBTreeScanBound& Bound,
                   bool PartialCompare, TZDXKeyPath& Path, std::uint8_t* Reference = nullptr);

  // TZDXKeyRecordReader
  std::int32_t RecordBufferSize() const override;
  bool ReadRecord(std::int32_t SessionID, const std::uint8_t* RecordReference,
                  std::uint8_t* RecordBuffer) override;

  std::unique_ptr<TZDXRecordKeyRef> FKeyRef;
  std::unique_ptr<TZDXBTree> FTree;
  // Scratch full keys of record comparisons, made for FKeyRef's layout.
  TZDXKeyBuffer FCompareKey1, FCompareKey2;
  // The search info given back last, for the next CreateSearchInfo.
  std::unique_ptr<TZDXBTreeSearchInfo> FSpareSearchInfo;
};
