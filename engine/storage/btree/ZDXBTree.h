// TZDXBTree: one B-tree as its indexes use it, known by its root page number in
// a page manager and compared through a key reference. It runs the tree-wide
// operations from the root page and moves key paths along the neighbour links of
// the pages (first, last, next and prior entry) without going back up through the
// parents.
//
// The record index and the page indexes each own one; the codes that position
// errors raise differ between the two and are given at construction.
//
// Not thread-safe: callers hold the database object's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/foundation/ZDXExcept.h"

#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/btree/ZDXBTreePage.h"
#include "engine/storage/btree/ZDXSearchCondition.h"

class TZDXPageManager;

// The errors of position moves: an empty path, a missing neighbour page.
struct TZDXBTreePositionErrors {
  TZDXError NextOfEmptyPath;
  TZDXError MissingRightPage;
  TZDXError PriorOfEmptyPath;
  TZDXError MissingLeftPage;
  TZDXError ReadOfEmptyPath;
};

class TZDXBTree {
 public:
  TZDXBTree(TZDXPageManager& PageManager, TZDXBTreeKeyRef& KeyRef,
            const TZDXBTreePositionErrors& Errors)
      : LPageManager(&PageManager), LKeyRef(KeyRef), FErrors(Errors) {}

  std::int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(std::int32_t Value) {
    FRootPageNo = Value;
    ++FStamp;
  }
  TZDXPageManager& PageManager() const { return *LPageManager; }
  void SetPageManager(TZDXPageManager& Value) {
    LPageManager = &Value;
    ++FStamp;
  }
  TZDXBTreeKeyRef& KeyRef() const { return LKeyRef; }

  // A new empty root leaf (page type 12, dirty); its number becomes RootPageNo.
  void CreateRoot(std::int32_t SessionID);
  // Removes every page; with KeepRootPage the root stays as an empty root leaf.
  // 20032 when a page is named twice in the tree (damage).
  void FreeAllPages(std::int32_t SessionID, bool KeepRootPage);

  // An entry that goes into the last leaf page (keys arriving in ascending order)
  // is put there without a descent from the root while that leaf is known (see
  // FLastLeaf) and has room.
  void InsertEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference);
  // Fills the tree, which must be an empty root leaf, with Count entries that
  // Entry(I) hands out in the tree's order (keys, equal keys by reference), each a
  // short key followed by its leaf reference; Entry is asked for each I once, in
  // ascending order, and its bytes are copied before the next call. The leaves are written left to right,
  // then every level of nodes over the one below, the top level's entries going
  // into the root page, which keeps its number. Pages are filled full but for the
  // entries spread evenly over a level's pages, so no page but the root holds fewer
  // than half of what it can. 20306 when the root is not an empty leaf.
  void FillFromSorted(std::int32_t SessionID, std::size_t Count,
                      const std::function<const std::uint8_t*(std::size_t)>& Entry);
  // True when Key is known to lie above every key of the tree (then no entry has
  // it): the last leaf page is known and its last key is below Key. False says
  // nothing.
  bool KeyAboveAll(std::int32_t SessionID, const std::uint8_t* Key);
  // The last leaf page while it is known (see FLastLeaf), else -1; callers check
  // that the page still is a leaf without a right neighbour.
  std::int32_t KnownLastLeaf(std::int32_t SessionID) const {
    return LastLeafKnown(SessionID) ? FLastLeaf.PageNo : -1;
  }
  // False when no entry has that key and reference.
  bool DeleteEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference);
  // Path is cleared first and holds the entry's position when found.
  bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                 TZDXKeyPath& Path);
  bool FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                       TZDXSearchCondition Operator, TZDXKeyPath& Path);
  // FindByCondition for scEqual (Key given), with the found entry's reference
  // (ReferenceSize bytes) in Reference unless that is nil: a point search that
  // descends once unless the key equals a separator on its way (or a cut one
  // cannot tell) and is not in the leaf reached; that case walks as
  // FindByCondition does.
  bool FindEqual(std::int32_t SessionID, bool First, const std::uint8_t* Key, TZDXKeyPath& Path,
                 std::uint8_t* Reference);
  // The path to where (Key, Reference) stands or would be inserted; the leaf's
  // entry number may equal its entry count (after its last entry). Found tells
  // whether the entry itself exists.
  void FindPlace(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                 TZDXKeyPath& Path, bool& Found);
  // Every level's neighbour links (20033 / 20034 with the page and its place on
  // the level; 20032 for a page named twice), then the page checks of the tree.
  void CheckIntegrity(std::int32_t SessionID);

  bool GoToFirstPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  bool GoToLastPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  // False (the path stays) at the last / first entry.
  bool GoToNextPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  bool GoToPriorPosition(std::int32_t SessionID, TZDXKeyPath& Path);
  // With Restart the first (GoForward) or last position, else the next or prior one.
  bool MovePosition(std::int32_t SessionID, bool Restart, TZDXKeyPath& Path, bool GoForward);
  // The entry's number in key order, from 1: the entries of the leaves to the
  // left of the path's leaf and those before it on its own leaf.
  std::int64_t RecNoOfPosition(std::int32_t SessionID, const TZDXKeyPath& Path);
  // The leaf page and entry of number RecNo (from 1), walking the leaves from the
  // first; False past the last entry (or for RecNo below 1).
  // The entries from the position First to the position Last (both leaf
  // positions, First not after Last), both included, walking the leaves between
  // along their links.
  std::int64_t EntriesBetween(std::int32_t SessionID, const TZDXKeyPath& First, const TZDXKeyPath& Last);
  bool PositionOfRecNo(std::int32_t SessionID, std::int64_t RecNo, std::int32_t& PageNo,
                       std::int32_t& EntryNo);
  // The key (ShortKeySize bytes) and reference (ReferenceSize bytes) of the
  // path's leaf entry; either buffer may be nil.
  void GetPositionEntry(std::int32_t SessionID, const TZDXKeyPath& Path, std::uint8_t* Key,
                        std::uint8_t* Reference);
  // The references (ReferenceSize bytes each) of up to Max entries that follow the
  // path's leaf entry on its leaf and lie at or before the leaf position Last, in order,
  // into References; how many. None past the leaf, nor where Last is not given.
  std::int32_t LeafReferencesAfter(std::int32_t SessionID, const TZDXKeyPath& Path,
                                   const TZDXKeyPath* Last, std::uint8_t* References,
                                   std::int32_t Max);
  // Every page of the tree, each once (for integrity checks; none without a tree).
  std::vector<std::int32_t> Pages(std::int32_t SessionID);

 private:
  // The page numbers of each level from the root down, each page once.
  std::vector<std::vector<std::int32_t>> Levels(std::int32_t SessionID);

  // One level of FillFromSorted: Count entries of EntrySize bytes (leaves or
  // nodes) over new linked pages; answers the node entries of the level above,
  // each page's first key and its page number.
  std::vector<std::uint8_t> FillLevel(std::int32_t SessionID, std::size_t Count, bool Leaf,
                                      const std::function<const std::uint8_t*(std::size_t)>& Entry);
  // Whether FLastLeaf still names the last leaf page of SessionID's view.
  bool LastLeafKnown(std::int32_t SessionID) const;
  // After an insert from the root: the leaf it reached becomes FLastLeaf when that
  // is the last leaf page.
  void NoteLastLeaf(std::int32_t SessionID, const TZDXKeyPath& Path) noexcept;

  TZDXPageManager* LPageManager;
  TZDXBTreeKeyRef& LKeyRef;
  TZDXBTreePositionErrors FErrors;
  std::int32_t FRootPageNo = -1;
  // Grows with every change of the tree's shape through this object.
  std::uint64_t FStamp = 0;
  // The last leaf page (no right neighbour) as an insert found it, for the session
  // whose view it was; it stays so while the tree's shape is unchanged (FStamp), no
  // change set was applied or thrown away (the page manager's epoch) and no other
  // process can have changed the tree (the page manager answers the mark it answered
  // when the leaf was noted; in a multi-user file that is while the session has held
  // the lock that keeps the table's other writers out without a break). The leaf is
  // then a page of the session's own change set, written by the insert that noted
  // it. Keys whose short form may hide their order never use it: their place is not
  // told by the keys alone.
  struct TLastLeaf {
    bool Valid = false;
    std::int32_t PageNo = -1;
    std::int32_t SessionID = -1;
    std::uint64_t Stamp = 0;
    std::uint64_t Epoch = 0;
    std::uint64_t KeptOut = 0;
  };
  TLastLeaf FLastLeaf;
};
