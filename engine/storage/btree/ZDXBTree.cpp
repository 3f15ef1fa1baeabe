/*
 * Keeps a B-tree of keys with references on pages from the page manager. Each operation opens the
 * root page FRootPageNo and leaves descents, inserts and searches to TZDXBTreePage. Positions are
 * key paths with one item per level: page, entry and that page's entry count. Pages of each level
 * are chained by left and right neighbour links. Every walk along a chain checks the link back and
 * bounds its steps, raising an integrity error on damage. FStamp rises with each change, and
 * together with FLastLeaf it lets an insert of a key above all others skip the descent while the
 * cached last leaf is still known to be valid.
 */
#include "engine/storage/btree/ZDXBTree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Being noreturn, it can end an if branch with no else and no return after it.
[[noreturn]] void RaiseAtEntry(const TZDXError& e, std::int32_t PageNo, std::int32_t EntryNo) {
  throw EZDXException(e, {PageNo, EntryNo});
}

}  // namespace

// Raising the stamp makes any cached last leaf unknown. The new page is marked dirty so the empty
// root is written.
void TZDXBTree::CreateRoot(std::int32_t SessionID) {
  ++FStamp;
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Add(SessionID);
  root.InitAsRoot();
  root.MarkDirty();
  FRootPageNo = root.PageNo();
}

// Empty when there is no root (FRootPageNo below 0). Otherwise the pages are listed root first,
// then level by level.
std::vector<std::int32_t> TZDXBTree::Pages(std::int32_t SessionID) {
  std::vector<std::int32_t> pages;
  if (FRootPageNo < 0) return pages;
  for (const auto& level : Levels(SessionID)) pages.insert(pages.end(), level.begin(), level.end());
  return pages;
}

// A breadth-first walk. Each node entry's reference holds its child's page number as a
// little-endian int32 in its first four bytes.
std::vector<std::vector<std::int32_t>> TZDXBTree::Levels(std::int32_t SessionID) {
  // Every page is met once: a page number met again (a damaged node naming a
  // page that another entry names too) would make each walk below it repeat,
  // level after level, without end in practice.
  std::vector<std::vector<std::int32_t>> levels{{FRootPageNo}};
  // The root is counted as met, so a child that names the root is also caught.
  std::unordered_set<std::int32_t> met{FRootPageNo};
  TZDXBTreePage page(*LPageManager, LKeyRef);
  for (;;) {
    std::vector<std::int32_t> below;
    for (const std::int32_t no : levels.back()) {
      page.Get(SessionID, no);
      if (page.IsLeaf()) continue;
      for (std::int32_t i = 0; i < page.EntryCount(); ++i) {
        const std::int32_t child = rtl::ReadLE<std::int32_t>(page.GetPReference(i));
        // The error names the parent page and the entry that repeated the number.
        if (!met.insert(child).second) RaiseAtEntry(ZDXErrBTreeCircularLinks, no, i);
        below.push_back(child);
      }
    }
    if (below.empty()) return levels;
    // A tree deeper than ZDXMaxKeyPathItems levels could not be described by a key path. The first
    // page of the level too deep is reported as damaged.
    if (static_cast<std::int32_t>(levels.size()) >= ZDXMaxKeyPathItems)
      RaiseAtEntry(ZDXErrBTreeDamagedPage, below.front(), 0);
    levels.push_back(std::move(below));
  }
}

void TZDXBTree::FreeAllPages(std::int32_t SessionID, bool KeepRootPage) {
  ++FStamp;
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  // Levels builds the whole list before the loop runs, so removing pages cannot disturb the walk.
  for (const auto& level : Levels(SessionID))
    for (const std::int32_t no : level)
      if (no != FRootPageNo || !KeepRootPage) root.RemoveIndexPage(SessionID, no);
  // The kept root is made an empty root again, so the tree is empty but still usable.
  if (KeepRootPage) {
    root.InitAsRoot();
    root.MarkDirty();
  }
}

// Each condition must still hold: same session, no change to the tree since (stamp), same
// change-set epoch, a key reference that keeps order, and the same kept-out answer. If any of them
// fails, the insert descends from the root.
bool TZDXBTree::LastLeafKnown(std::int32_t SessionID) const {
  return FLastLeaf.Valid && FLastLeaf.SessionID == SessionID && FLastLeaf.Stamp == FStamp &&
         FLastLeaf.Epoch == LPageManager->ChangeSetEpoch() && !LKeyRef.MayHideOrder() &&
         FLastLeaf.KeptOut == LPageManager->OtherWritersKeptOut(SessionID);
}

void TZDXBTree::NoteLastLeaf(std::int32_t SessionID, const TZDXKeyPath& Path) noexcept {
  // Cleared first, so any early return or exception leaves the last leaf unknown.
  FLastLeaf.Valid = false;
  if (Path.Count == 0 || LKeyRef.MayHideOrder()) return;
  // Only a path down the last entry of every node can end at the last leaf.
  for (std::int32_t i = 0; i + 1 < Path.Count; ++i) {
    const TZDXKeyPathItem& item = Path.Item(i);
    if (item.EntryNo != item.EntryCount - 1) return;
  }
  try {
    const std::uint64_t keptOut = LPageManager->OtherWritersKeptOut(SessionID);
    // A zero answer leaves the last leaf unknown.
    if (keptOut == 0) return;
    TZDXBTreePage leaf(*LPageManager, LKeyRef);
    leaf.Get(SessionID, Path.Last().PageNo);
    if (!leaf.IsLeaf() || leaf.RightPageNo() != -1) return;
    FLastLeaf = {true, leaf.PageNo(), SessionID, FStamp, LPageManager->ChangeSetEpoch(), keptOut};
  } catch (...) {
    // Not known, then: the next insert descends from the root.
  }
}

void TZDXBTree::InsertEntry(std::int32_t SessionID, const std::uint8_t* Key,
                            const std::uint8_t* Reference) {
  if (LastLeafKnown(SessionID)) {
    TZDXBTreePage leaf(*LPageManager, LKeyRef);
    leaf.Get(SessionID, FLastLeaf.PageNo);
    // Still the last leaf, and the entry goes after its first one: a descent from
    // the root takes the last child at every level and ends here too.
    if (leaf.RightPageNo() == -1 && leaf.InsertIntoLeafWithRoom(SessionID, Key, Reference)) {
      // The cache takes the new stamp, so this insert's own change does not invalidate it.
      FLastLeaf.Stamp = ++FStamp;
      return;
    }
  }
  ++FStamp;
  FLastLeaf.Valid = false;
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  TZDXKeyPath path;
  root.InsertLeafEntry(SessionID, Key, Reference, path);
  // The root is written back after the descent, which may have changed it through a split.
  root.Put();
  NoteLastLeaf(SessionID, path);
}

// False means only "not shown": without a known last leaf, or when the key equals the last one,
// nothing is claimed about the key.
bool TZDXBTree::KeyAboveAll(std::int32_t SessionID, const std::uint8_t* Key) {
  if (!LastLeafKnown(SessionID)) return false;
  TZDXBTreePage leaf(*LPageManager, LKeyRef);
  leaf.Get(SessionID, FLastLeaf.PageNo);
  if (!leaf.IsLeaf() || leaf.RightPageNo() != -1 || leaf.EntryCount() == 0) return false;
  const std::int32_t last = leaf.EntryCount() - 1;
  return LKeyRef.CompareShortKeys(Key, leaf.GetPKey(last), false, SessionID, nullptr,
                                  leaf.GetPReference(last)) > 0;
}

// The stamp rises even when no entry is found, so a failed delete also drops the cached last leaf.
bool TZDXBTree::DeleteEntry(std::int32_t SessionID, const std::uint8_t* Key,
                            const std::uint8_t* Reference) {
  ++FStamp;
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  TZDXKeyPath path;
  return root.DeleteLeafEntry(SessionID, Key, Reference, path);
}

bool TZDXBTree::FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                          const std::uint8_t* Reference, TZDXKeyPath& Path) {
  Path.Clear();
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  return root.FindEntry(SessionID, Key, Reference, Path);
}

bool TZDXBTree::FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                                TZDXSearchCondition Operator, TZDXKeyPath& Path) {
  Path.Clear();
  TZDXBTreePage root(*LPageManager, LKeyRef);
  root.Get(SessionID, FRootPageNo);
  return root.FindByCondition(SessionID, First, Key, Operator, Path);
}

bool TZDXBTree::FindEqual(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                          TZDXKeyPath& Path, std::uint8_t* Reference) {
  {
    Path.Clear();
    TZDXBTreePage root(*LPageManager, LKeyRef);
    root.Get(SessionID, FRootPageNo);
    // The page-level search may settle the question, which answers at once. Otherwise it answers
    // Undecided, and the walk below is needed.
    const TZDXBTreePage::TEqualSearch found = root.FindEqual(SessionID, First, Key, Path, Reference);
    if (found != TZDXBTreePage::TEqualSearch::Undecided)
      return found == TZDXBTreePage::TEqualSearch::Found;
  }
  // The walk over every child that may hold the key.
  if (!FindByCondition(SessionID, First, Key, scEqual, Path)) return false;
  // On this path Reference is filled from the found position. The page-level search fills it
  // itself.
  if (Reference != nullptr) GetPositionEntry(SessionID, Path, nullptr, Reference);
  return true;
}

// At each level the entry chosen is recorded in Path and its child followed. Found ends as the
// answer of the leaf level, because every call overwrites it.
void TZDXBTree::FindPlace(std::int32_t SessionID, const std::uint8_t* Key,
                          const std::uint8_t* Reference, TZDXKeyPath& Path, bool& Found) {
  Path.Clear();
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, FRootPageNo);
  for (;;) {
    const std::int32_t p = page.FindPlace(SessionID, Key, Reference, Found);
    Path.AddItem(page.PageNo(), p, page.EntryCount());
    if (page.IsLeaf()) return;
    page.Get(SessionID, rtl::ReadLE<std::int32_t>(page.GetPReference(p)));
  }
}

void TZDXBTree::CheckIntegrity(std::int32_t SessionID) {
  // The shape first, so that the page checks below walk a tree.
  TZDXBTreePage page(*LPageManager, LKeyRef);
  // The neighbour links of each level run through its pages in key order, also
  // between pages of different parents.
  for (const auto& level : Levels(SessionID)) {
    for (std::size_t j = 0; j < level.size(); ++j) {
      page.Get(SessionID, level[j]);
      // Example: for a level of pages [7, 12, 9], page 12 must link left to 7 and right to 9. Page
      // 7 must link left to -1, and page 9 right to -1.
      const std::int32_t left = j > 0 ? level[j - 1] : -1;
      const std::int32_t right = j + 1 < level.size() ? level[j + 1] : -1;
      const std::int32_t at = static_cast<std::int32_t>(j);
      if (page.LeftPageNo() != left) RaiseAtEntry(ZDXErrBTreeLeftLink, level[j], at);
      if (page.RightPageNo() != right) RaiseAtEntry(ZDXErrBTreeRightLink, level[j], at);
    }
  }
  // Only after the links are checked are the keys checked, page by page from the root.
  page.Get(SessionID, FRootPageNo);
  TZDXKeyPath path;
  page.CheckIntegrity(SessionID, path);
}

// False for an empty tree. Path then holds whatever GetFirstPosition left in it.
bool TZDXBTree::GoToFirstPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  Path.Clear();
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, FRootPageNo);
  if (!page.GetFirstPosition(SessionID, Path)) return false;
  // The walks along the links start at an end of the chain, so damaged links
  // cannot take them round in a ring.
  page.Get(SessionID, Path.Last().PageNo);
  if (page.LeftPageNo() != -1) RaiseAtEntry(ZDXErrBTreeLeftLink, page.PageNo(), 0);
  return true;
}

bool TZDXBTree::GoToLastPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  Path.Clear();
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, FRootPageNo);
  if (!page.GetLastPosition(SessionID, Path)) return false;
  page.Get(SessionID, Path.Last().PageNo);
  if (page.RightPageNo() != -1) RaiseAtEntry(ZDXErrBTreeRightLink, page.PageNo(), 0);
  return true;
}

// The walk climbs to the lowest level not at its last entry and advances there. Each level below
// then moves to its right neighbour's first entry. Example: root at entry 1 of 3 and leaf at entry
// 5 of 6 gives root entry 2 and the leaf's right neighbour at entry 0. With every level at its
// last entry, the answer is false.
bool TZDXBTree::GoToNextPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  if (Path.Count == 0) throw EZDXException(FErrors.NextOfEmptyPath);
  std::int32_t level = Path.Count - 1;
  while (level >= 0 && Path.Item(level).EntryNo >= Path.Item(level).EntryCount - 1) --level;
  if (level < 0) return false;
  ++Path.Item(level).EntryNo;
  TZDXBTreePage page(*LPageManager, LKeyRef);
  for (std::int32_t j = level + 1; j < Path.Count; ++j) {
    TZDXKeyPathItem& it = Path.Item(j);
    page.Get(SessionID, it.PageNo);
    const std::int32_t right = page.RightPageNo();
    if (right == -1) throw EZDXException(FErrors.MissingRightPage);
    page.Get(SessionID, right);
    // Links that do not lead back are damage; following them could go round.
    if (page.LeftPageNo() != it.PageNo || page.EntryCount() == 0)
      RaiseAtEntry(ZDXErrBTreeRightLink, right, 0);
    // The entry count is taken fresh from the page just read.
    it = {right, 0, page.EntryCount()};
  }
  return true;
}

bool TZDXBTree::GoToPriorPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  if (Path.Count == 0) throw EZDXException(FErrors.PriorOfEmptyPath);
  std::int32_t level = Path.Count - 1;
  while (level >= 0 && Path.Item(level).EntryNo < 1) --level;
  if (level < 0) return false;
  --Path.Item(level).EntryNo;
  TZDXBTreePage page(*LPageManager, LKeyRef);
  for (std::int32_t j = level + 1; j < Path.Count; ++j) {
    TZDXKeyPathItem& it = Path.Item(j);
    page.Get(SessionID, it.PageNo);
    const std::int32_t left = page.LeftPageNo();
    if (left == -1) throw EZDXException(FErrors.MissingLeftPage);
    page.Get(SessionID, left);
    if (page.RightPageNo() != it.PageNo || page.EntryCount() == 0)
      RaiseAtEntry(ZDXErrBTreeLeftLink, left, 0);
    // Mirrors the next move: each lower level takes its left neighbour's last entry.
    it = {left, page.EntryCount() - 1, page.EntryCount()};
  }
  return true;
}

bool TZDXBTree::MovePosition(std::int32_t SessionID, bool Restart, TZDXKeyPath& Path,
                             bool GoForward) {
  if (Restart)
    return GoForward ? GoToFirstPosition(SessionID, Path) : GoToLastPosition(SessionID, Path);
  return GoForward ? GoToNextPosition(SessionID, Path) : GoToPriorPosition(SessionID, Path);
}

std::int64_t TZDXBTree::RecNoOfPosition(std::int32_t SessionID, const TZDXKeyPath& Path) {
  if (Path.Count == 0) throw EZDXException(FErrors.ReadOfEmptyPath);
  // The number is 1-based: the position on this leaf plus every entry on the leaves to its left.
  // Example: left leaves of 10 and 8 entries, with the position at entry 3, give 4 + 10 + 8 = 22.
  std::int64_t number = Path.Last().EntryNo + 1;
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, Path.Last().PageNo);
  // Each step checks the link back, and no level has more pages than the store.
  std::int64_t steps = 0;
  const std::int64_t most = LPageManager->PageCount();
  for (std::int32_t left = page.LeftPageNo(), from = page.PageNo(); left != -1;
       from = left, left = page.LeftPageNo()) {
    page.Get(SessionID, left);
    // When PageCount is 0, the step bound is off, and only the link-back check guards the walk.
    if (page.RightPageNo() != from || (most > 0 && ++steps > most))
      RaiseAtEntry(ZDXErrBTreeLeftLink, left, 0);
    number += page.EntryCount();
  }
  return number;
}

// Counts both ends inclusively. On one page, entries 2..5 give 4, and a Last before First gives 0.
// Across pages, First at entry 7 of a 10-entry page gives 3, a full middle page of 8 adds 8, and
// Last at entry 1 adds 2, for 13 in all.
std::int64_t TZDXBTree::EntriesBetween(std::int32_t SessionID, const TZDXKeyPath& First, const TZDXKeyPath& Last) {
  if (First.Count == 0 || Last.Count == 0) throw EZDXException(FErrors.ReadOfEmptyPath);
  const std::int32_t lastPage = Last.Last().PageNo;
  std::int32_t no = First.Last().PageNo;
  if (no == lastPage) return std::max<std::int64_t>(0, Last.Last().EntryNo - First.Last().EntryNo + 1);
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, no);
  std::int64_t number = page.EntryCount() - First.Last().EntryNo;
  // Each step checks the link back, and no level has more pages than the store.
  std::int64_t steps = 0;
  const std::int64_t most = LPageManager->PageCount();
  for (std::int32_t from = no; (no = page.RightPageNo()) != lastPage; from = no) {
    // Reaching the chain's end means Last's page does not lie to the right of First's.
    if (no == -1) RaiseAtEntry(ZDXErrBTreeRightLink, from, 0);
    page.Get(SessionID, no);
    if (page.LeftPageNo() != from || (most > 0 && ++steps > most)) RaiseAtEntry(ZDXErrBTreeRightLink, no, 0);
    number += page.EntryCount();
  }
  return number + Last.Last().EntryNo + 1;
}

// RecNo is 1-based. Example: leaves of 10 and 8 entries and RecNo 15 give the second leaf at entry
// 15 - 10 - 1 = 4. A RecNo below 1, an empty tree or a RecNo past the last entry gives false.
bool TZDXBTree::PositionOfRecNo(std::int32_t SessionID, std::int64_t RecNo, std::int32_t& PageNo,
                                std::int32_t& EntryNo) {
  TZDXKeyPath path;
  if (RecNo < 1 || !GoToFirstPosition(SessionID, path)) return false;
  TZDXBTreePage page(*LPageManager, LKeyRef);
  std::int64_t before = 0;
  for (std::int32_t no = path.Last().PageNo, from = -1; no != -1;
       from = no, no = page.RightPageNo()) {
    page.Get(SessionID, no);
    // The first leaf is checked against -1, since it must have no left neighbour.
    if (page.LeftPageNo() != from) RaiseAtEntry(ZDXErrBTreeRightLink, no, 0);
    if (before + page.EntryCount() >= RecNo) {
      PageNo = no;
      EntryNo = static_cast<std::int32_t>(RecNo - before - 1);
      return true;
    }
    before += page.EntryCount();
  }
  return false;
}

// Copies the references of the entries after Path's position on the same leaf only, stopping at
// Last when Last is on that leaf, or at Max. Example: path at entry 3 of 10, Last at entry 6 and
// Max 8 give entries 4, 5 and 6, and the answer 3. References must hold Max times ReferenceSize
// bytes.
std::int32_t TZDXBTree::LeafReferencesAfter(std::int32_t SessionID, const TZDXKeyPath& Path,
                                            const TZDXKeyPath* Last, std::uint8_t* References,
                                            std::int32_t Max) {
  if (Path.Count == 0 || Last == nullptr || Last->Count == 0 || Max <= 0) return 0;
  const TZDXKeyPathItem& it = Path.Last();
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, it.PageNo);
  if (!page.IsLeaf()) return 0;
  // Last on another leaf lies beyond this one: the path stands at or before it.
  std::int32_t end = page.EntryCount();
  if (Last->Last().PageNo == it.PageNo) end = std::min(end, Last->Last().EntryNo + 1);
  const auto size = static_cast<std::size_t>(page.ReferenceSize());
  std::int32_t n = 0;
  for (std::int32_t e = it.EntryNo + 1; e < end && n < Max; ++e, ++n)
    std::memcpy(References + static_cast<std::size_t>(n) * size, page.GetPReference(e), size);
  return n;
}

void TZDXBTree::GetPositionEntry(std::int32_t SessionID, const TZDXKeyPath& Path, std::uint8_t* Key,
                                 std::uint8_t* Reference) {
  if (Path.Count == 0) throw EZDXException(FErrors.ReadOfEmptyPath);
  const TZDXKeyPathItem& it = Path.Last();
  TZDXBTreePage page(*LPageManager, LKeyRef);
  page.Get(SessionID, it.PageNo);
  // A position outside the leaf's entries is treated like an empty path. Key receives
  // KeyPrefixSize bytes, and either output may be null.
  if (!page.IsLeaf() || it.EntryNo < 0 || it.EntryNo >= page.EntryCount())
    throw EZDXException(FErrors.ReadOfEmptyPath);
  if (Key)
    std::memcpy(Key, page.GetPKey(it.EntryNo), static_cast<std::size_t>(page.KeyPrefixSize()));
  if (Reference)
    std::memcpy(Reference, page.GetPReference(it.EntryNo),
                static_cast<std::size_t>(page.ReferenceSize()));
}
