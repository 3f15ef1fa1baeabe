// Page indexes of the disk engine: a B-tree over page numbers that a table keeps
// to know which of its record pages and BLOB pages exist, how full each is and
// where a new record or BLOB fits. A leaf entry is (page number: signed 32-bit
// key, fill: unsigned 16-bit reference); a page whose fill drops to 0 leaves the
// index. The fill is the record count of a record page and the allocated bytes
// of a BLOB page.
//
// Choosing a page for new data looks at the last and the first leaf page of the
// tree only, so it costs a few page reads however large the table is; pages with
// room elsewhere are offered again only when they come to an end of the index.
//
// Not thread-safe: the owning disk table object works under its database's lock.
#pragma once

#include <cstdint>
#include <vector>
#include <memory>

#include "engine/storage/btree/ZDXBTree.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"

class TZDXPageManager;

class TZDXBTreePageIndex {
 public:
  explicit TZDXBTreePageIndex(TZDXPageManager& PageManager);
  virtual ~TZDXBTreePageIndex();
  TZDXBTreePageIndex(const TZDXBTreePageIndex&) = delete;
  TZDXBTreePageIndex& operator=(const TZDXBTreePageIndex&) = delete;

  // A page takes Amount more exactly when its fill lies below this (the search for
  // room compares each fill with one bound it asks for once).
  virtual std::int64_t RoomBelow(std::int32_t Amount) = 0;
  // Whether a page of this fill takes Amount more.
  bool HasRoom(std::uint16_t Fill, std::int32_t Amount) { return Fill < RoomBelow(Amount); }

  // A new empty tree; its root page number becomes RootPageNo.
  void CreateIndex(std::int32_t SessionID);
  void OpenIndex(std::int32_t aRootPageNo) {
    FTree.SetRootPageNo(aRootPageNo);
    ++FModifications;
  }
  // Every page of the tree goes; RootPageNo becomes -1.
  void DropIndex(std::int32_t SessionID);
  // Every entry goes; the root stays as an empty root leaf.
  void EmptyIndex(std::int32_t SessionID);
  std::int32_t RootPageNo() const { return FTree.RootPageNo(); }

  // The path of PageNo's entry; False when the page is not in the index. 20117
  // without a tree.
  bool FindPage(std::int32_t SessionID, std::int32_t PageNo, TZDXKeyPath& Path);
  // The path of the entry of the smallest page number above PageNo (Above) or the
  // largest below it, in one descent; PageNo itself need not be in the index (a
  // position on a page that has left it finds its neighbours). False when there
  // is none. 20117 without a tree; 20028 when the entry found lies on the wrong side
  // of PageNo (damaged keys), so that no walk from page to page can stand still.
  bool FindNeighbourPage(std::int32_t SessionID, std::int32_t PageNo, bool Above,
                         TZDXKeyPath& Path);
  // The fill / page number at a path (20107 / 20103 for an empty path); SetPageFill
  // writes the fill (20108 for an empty path).
  std::uint16_t GetPageFill(std::int32_t SessionID, const TZDXKeyPath& Path);
  void SetPageFill(std::int32_t SessionID, const TZDXKeyPath& Path, std::uint16_t Fill);
  std::int32_t GetPageNoAtPosition(std::int32_t SessionID, const TZDXKeyPath& Path);
  // A page that takes Amount more: the last leaf page's entries from the last,
  // then the first leaf page's from the first. False when none there does.
  bool FindPageWithRoom(std::int32_t SessionID, std::int32_t Amount, std::int32_t& PageNo);
  // FindPageWithRoom that also adds Amount to the fill of the page it answers, in
  // the same visit of its leaf (what AddPageFill does after a FindPageWithRoom).
  // False when no page there takes Amount; nothing changes then.
  bool TakeRoom(std::int32_t SessionID, std::int32_t Amount, std::int32_t& PageNo);
  // Adds Amount to the page's fill, entering the page when it is new. 20118
  // without a tree, 20106 when the page has no room for it.
  void AddPageFill(std::int32_t SessionID, std::int32_t Amount, std::int32_t PageNo);
  // The fill becomes NewValue, or fill - Amount when NewValue < 0; at 0 the page
  // leaves the index. 20110 without a tree, 20111 for a page not in the index,
  // 20112 when the fill is already 0, 20106 for a value past 16 bits.
  void SubtractPageFill(std::int32_t SessionID, std::int32_t Amount, std::int32_t NewValue,
                        std::int32_t PageNo);

  // Appends the page numbers of the entries from Path's to the end of its leaf to
  // Pages, and leaves Path at the leaf's last entry, from where GoToNextPosition goes
  // on with the next leaf.
  void ReadLeafPageNos(std::int32_t SessionID, TZDXKeyPath& Path, std::vector<std::int32_t>& Pages);
  bool GoToFirstPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  bool GoToLastPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  bool GoToNextPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
    return FTree.GoToNextPosition(SessionID, Path);
  }
  bool GoToPriorPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
    return FTree.GoToPriorPosition(SessionID, Path);
  }
  void CheckIntegrity(std::int32_t SessionID) { FTree.CheckIntegrity(SessionID); }
  // Every page of the tree itself (not the pages it lists).
  std::vector<std::int32_t> TreePages(std::int32_t SessionID) { return FTree.Pages(SessionID); }
  TZDXPageManager& PageManager() const { return FTree.PageManager(); }
  // Grows with every change made through this object (entries, fills, the tree).
  std::uint64_t Modifications() const { return FModifications; }

 protected:
  // FindPageWithRoom, and with Take TakeRoom.
  bool LookForRoom(std::int32_t SessionID, std::int32_t Amount, bool Take, std::int32_t& PageNo);

  TZDXPageKeyRef FKeyRef;
  TZDXBTree FTree;
  std::uint64_t FModifications = 0;
};

// Record pages: the fill is the page's record count; record numbers count from 0
// in page-number order.
//
// Record numbers come from a table of the records before each page, built in one
// walk over the leaves and then searched, so numbering costs O(log pages) instead
// of a walk per call. The table holds one session's view and is rebuilt when it
// may be stale: for another session, after any change through this object, after
// the page manager applied or threw away any change set, or when the caller's
// TableStamp differs. Changes of other processes reach the file only with the
// table's counters: callers pass a stamp of them (0 when they have none; then
// only changes of this process are seen).
class TZDXBTreeRecordPageIndex : public TZDXBTreePageIndex {
 public:
  using TZDXBTreePageIndex::TZDXBTreePageIndex;
  // MaxRecordsOnPage (Amount is not looked at).
  std::int64_t RoomBelow(std::int32_t Amount) override;

  bool FindPageForNewRecord(std::int32_t SessionID, std::int32_t& PageNo) {
    return FindPageWithRoom(SessionID, 1, PageNo);
  }
  // FindPageForNewRecord counting the new record on the page at once.
  bool TakeRoomForNewRecord(std::int32_t SessionID, std::int32_t& PageNo) {
    return TakeRoom(SessionID, 1, PageNo);
  }
  void AddRecord(std::int32_t SessionID, std::int32_t PageNo, std::int32_t AddCount) {
    AddPageFill(SessionID, AddCount, PageNo);
  }
  // The page now holds NewItemCount records; at 0 it leaves the index.
  void DeleteRecord(std::int32_t SessionID, std::int32_t PageNo, std::int32_t NewItemCount) {
    SubtractPageFill(SessionID, 1, NewItemCount, PageNo);
  }
  // The smallest / largest page number; False for an empty index.
  bool GetFirstRecordPage(std::int32_t SessionID, std::int32_t& PageNo);
  bool GetLastRecordPage(std::int32_t SessionID, std::int32_t& PageNo);
  // The neighbouring page number; False at the end. 20104 / 20105 for a current
  // page that is not in the index, 20028 for a step that does not move on (keys out
  // of order): a walk from page to page ends after at most the index's pages.
  bool GetNextRecordPage(std::int32_t SessionID, std::int32_t CurrentPageNo,
                         std::int32_t& NextPageNo);
  bool GetPriorRecordPage(std::int32_t SessionID, std::int32_t CurrentPageNo,
                          std::int32_t& PriorPageNo);
  // The page and the number on it of record RecNo (from 0); 20113 past the total.
  void GetRecordByRecNo(std::int32_t SessionID, std::int64_t RecNo, std::int32_t& PageNo,
                        std::int32_t& RecNoOnPage, std::uint64_t TableStamp = 0);
  // 20114 for a page that is not in the index.
  void GetRecNoByRecord(std::int32_t SessionID, std::int32_t PageNo, std::int32_t RecNoOnPage,
                        std::int64_t& RecNo, std::uint64_t TableStamp = 0);
  // 20292 when the fills do not add up to StoredRecordCount.
  void Validate(std::int32_t SessionID, std::int64_t StoredRecordCount);

  std::int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  void SetMaxRecordsOnPage(std::int32_t Value) { FMaxRecordsOnPage = Value; }

 private:
  // Pages in index order with the records before each; Before has one entry more,
  // the total.
  struct TRecordCounts {
    bool Built = false;
    std::int32_t SessionID = 0;
    std::uint64_t Modifications = 0;
    std::uint64_t ChangeSetEpoch = 0;
    std::uint64_t TableStamp = 0;
    // Whether PageNos ascend (always, unless the tree is damaged): only then is
    // a page searched by halving.
    bool Ascending = true;
    std::vector<std::int32_t> PageNos;
    std::vector<std::int64_t> Before;
  };
  // The table for SessionID's view, rebuilt when it may be stale.
  const TRecordCounts& RecordCounts(std::int32_t SessionID, std::uint64_t TableStamp);

  std::int32_t FMaxRecordsOnPage = 0;
  TRecordCounts FCounts;
};

// BLOB pages: the fill is the page's allocated bytes.
class TZDXBTreeBlobPageIndex : public TZDXBTreePageIndex {
 public:
  using TZDXBTreePageIndex::TZDXBTreePageIndex;
  // Fill + Amount < the page data size - 2.
  std::int64_t RoomBelow(std::int32_t Amount) override;

  bool FindPageForNewBlob(std::int32_t SessionID, std::int32_t BlobSize, std::int32_t& PageNo) {
    return FindPageWithRoom(SessionID, BlobSize, PageNo);
  }
  void AddBlob(std::int32_t SessionID, std::int32_t BlobSize, std::int32_t PageNo) {
    AddPageFill(SessionID, BlobSize, PageNo);
  }
  void DeleteBlob(std::int32_t SessionID, std::int32_t BlobSize, std::int32_t PageNo) {
    SubtractPageFill(SessionID, BlobSize, -1, PageNo);
  }
  // The page's fill; -1 when it is not in the index.
  std::int32_t GetBlobPageAllocatedSpace(std::int32_t SessionID, std::int32_t PageNo);
};
