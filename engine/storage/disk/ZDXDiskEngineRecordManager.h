// The record manager of a disk table: its records live in the table's record pages
// (ZDXDiskEngineRecordPage.h), which the record page index lists with their record
// counts. It converts records between the memory and the disk layout, chooses a
// page with a free slot through the index, walks records in physical order (page
// number, then slot), numbers records for positioning by record number, and keeps
// the table's record count and table state.
//
// A record page belongs to this table when its header says so (type 10, the
// table's id, a State below the removed marks), or when the database's
// SuppressDBHeaderErrors is set, or when the file predates 2.99 (such files do not
// stamp record pages). A position on a page that is no longer the table's (another
// session emptied and freed it) is not an error for navigation: the current record
// is missing there, and Next / Prior go on with the records whose ids follow /
// precede the position, as if the record still stood in its place. Pages the index
// names are trusted only after the same test, so a damaged index cannot make a
// write land in another table's page.
//
// Stored parts: the index root page number (table metadata, 32-bit), and the
// shared counters (TableState, then the low 32 bits of RecordCount; loading sets
// the high half to 0).
//
// Thread safety: none of its own; callers hold the table object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBTreePageIndex.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"

class TZDXBaseFieldManager;
class TZDXDiskRecordScan;
class TZDXSmallRecordPage;
class TZDXDiskPageManager;
class TZDXPage;
class TZDXTableData;
namespace rtl {
class TStream;
}

class TZDXDiskRecordManager : public TZDXBaseRecordManager {
 public:
  // A record page index object without a tree yet (CreateRecordPageIndex or
  // LoadMetadata gives it one). The references outlive the manager; TableData may
  // be nullptr.
  TZDXDiskRecordManager(TZDXDiskPageManager& PageManager, TZDXBaseFieldManager& FieldManager,
                        TZDXTableData* TableData, std::int32_t TableID);
  ~TZDXDiskRecordManager() override;

  // Stores both record sizes, allocates the scratch disk record and works out the
  // records per page (20174 when not one fits); counters become 0.
  void Init(std::int32_t RecordBufferSize, std::int32_t DiskRecordBufferSize,
            std::int32_t FieldCount);

  // Removes every record page, empties the index; RecordCount and TableState 0.
  void Empty(std::int32_t SessionID) override;
  // True with the new record's id. Every failure raises (a full page the index
  // named, the page cache, a foreign page) and leaves no trace: no slot, page,
  // index entry or counter change.
  bool AddRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                 TZDXPageItemID& RecordID) override;
  // False when RecordID does not name a record of this table.
  bool UpdateRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                    const TZDXPageItemID& RecordID) override;
  // False when RecordID does not name a record of this table. A page left without
  // records is removed.
  bool DeleteRecord(std::int32_t SessionID, TZDXPageItemID& RecordID) override;
  void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) override;
  // A TZDXDiskRecordScan of this manager: GetRecordBuffer then reads the current and
  // the next record (forward) through it.
  std::unique_ptr<TZDXRecordScanState> CreateScanState() override;
  // The page manager's ExpectPages with the records' pages.
  bool WantsRecordsAfter(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;
  void ExpectRecords(std::int32_t SessionID, const TZDXPageItemID* RecordIDs,
                     std::int32_t Count) override;
  std::int32_t CompareRecordID(const TZDXPageItemID& RecordID1,
                               const TZDXPageItemID& RecordID2) override;
  // RecordCount div 2 for every record.
  std::int64_t GetApproximateRecNo(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;

  // The shared counters at Buf + Offset (8 bytes, within BufSize); Offset moves
  // past them. 20310 when they do not fit.
  void LoadMostUpdated(const std::uint8_t* Buf, std::int32_t BufSize, std::int32_t& Offset);
  void SaveMostUpdated(std::uint8_t* Buf, std::int32_t BufSize, std::int32_t& Offset) const;
  static constexpr std::int32_t MostUpdatedSize = 8;
  // The index root page number; loading opens the index there.
  void LoadMetadata(rtl::TStream& Stream);
  void SaveMetadata(rtl::TStream& Stream) const;
  void CreateRecordPageIndex();
  // Empty, then the index's own pages go.
  void Delete(std::int32_t SessionID);

  // Record number RecNo (1-based, physical order) to its id (20113 past the end).
  void SetRecNo(std::int32_t SessionID, std::int64_t RecNo, TZDXPageItemID& RecordID);
  void GetRecNo(std::int32_t SessionID, const TZDXPageItemID& RecordID, std::int64_t& RecNo);
  // Repair: a new index from every page of the file that is an in-use record page
  // of this table; RecordCount becomes their record total. Unreadable pages are
  // skipped. The old index's pages are left alone (they may be damaged).
  void RebuildRecordPageIndex(std::int32_t SessionID);
  // 20292 when the index's counts do not add up to RecordCount.
  void ValidateRecordPageIndex(std::int32_t SessionID);

  // Whether Page counts as a record page of this table (see the file comment).
  bool IsValidRecordPage(const TZDXPage& Page) const;
  // The same test for a page of this table of another type (BLOB pages).
  bool IsTablePage(const TZDXPage& Page, std::uint16_t PageType) const;

  TZDXBTreeRecordPageIndex& RecordPageIndex() { return *FRecordPageIndex; }
  std::int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  std::int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  std::int32_t TableID() const { return FTableID; }
  TZDXTableData* TableData() const { return LTableData; }
  // Tells this manager from any other, also from one made later at the same address.
  std::uint64_t InstanceID() const { return FInstanceID; }
  // Moves on whenever the layout of the records or the index object changes.
  std::uint64_t ScanGeneration() const { return FScanGeneration; }

 private:
  friend class TZDXDiskRecordScan;
  enum class TFound { None, OK, Unreadable };
  // Reads the used slot ID of Page into the navigation buffer.
  bool ReadInto(TZDXPage& Page, const TZDXPageItemID& ID, TZDXNavigationInfo& Info);
  // The same through a view made over Page already.
  bool ReadInto(const TZDXSmallRecordPage& View, const TZDXPage& Page, const TZDXPageItemID& ID,
                TZDXNavigationInfo& Info);
  // The first / last used slot of the index's first / last page.
  void MoveToEnd(std::int32_t SessionID, bool First, TZDXNavigationInfo& Info);
  // The first (Forward) / last used slot of the index's nearest record page
  // above / below PageNo, which need not be in the index any more; the result
  // stays as the caller set it when there is none.
  void MoveToNeighbourPage(std::int32_t SessionID, std::int32_t PageNo, bool Forward,
                           TZDXNavigationInfo& Info);
  // The page of the current record (any type), or nullptr when it cannot be read.
  TZDXPage* TryGetCurrentPage(std::int32_t SessionID, std::int32_t PageNo);
  // A record page the index named: type 10, and 20320 unless it is this table's.
  TZDXPage* GetIndexedPage(std::int32_t SessionID, std::int32_t PageNo);
  // The counters as one value: another process's change to the table's records
  // reaches this one with a load of the counters, which moves CacheState (as a
  // rollback does), so numbering tables built before it are not taken for current.
  std::uint64_t CountersStamp() const;

  TZDXDiskPageManager& LPageManager;
  TZDXBaseFieldManager& LFieldManager;
  TZDXTableData* LTableData;
  std::int32_t FTableID;
  std::unique_ptr<TZDXBTreeRecordPageIndex> FRecordPageIndex;
  std::int32_t FMaxRecordsOnPage = 0;
  std::int32_t FDiskRecordBufferSize = 0;
  std::vector<std::uint8_t> FDiskRecordBuffer;
  std::uint64_t FInstanceID;
  std::uint64_t FScanGeneration = 0;
  // GetRecordBuffer through the cursor's scan state (current and next records).
  // False when a view of the file the scan read lost pages under the move (the file
  // was cut): nothing it read then is trusted, the state is dropped, and the caller
  // moves the plain way from where it was asked to.
  bool ScanGetRecordBuffer(TZDXDiskRecordScan& Scan, std::int32_t SessionID,
                           TZDXNavigationInfo& Info);
  void ScanMove(TZDXDiskRecordScan& Scan, std::int32_t SessionID, TZDXNavigationInfo& Info);
  // Moves on from the record From of Page (View over it) to the next on the page
  // that passes Info.Test (any, without a test): True when one did, Info holding it.
  bool PassOver(const TZDXSmallRecordPage& View, const TZDXPage& Page, TZDXPageItemID From,
                TZDXNavigationInfo& Info);
  // Offers the record ID of Page to the move: True when the move ends on it (no
  // test, or it passed the stored test or Info.Test; Info holds it), False when
  // turned away. Missing when the record cannot be read.
  bool Offer(const TZDXSmallRecordPage& View, const TZDXPage& Page, const TZDXPageItemID& ID,
             TZDXNavigationInfo& Info, const TZDXError& Missing);
  // Offer's end for a record the stored test did not turn away (Verdict its answer,
  // Undecided without a stored test): read into Info, and tested unless it passed.
  bool Accept(const TZDXSmallRecordPage& View, const TZDXPage& Page, const TZDXPageItemID& ID,
              TZDXNavigationInfo& Info, TZDXStoredVerdict Verdict, const TZDXError& Missing);
};
