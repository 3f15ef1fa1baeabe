/*
 * Keeps a B-tree whose entries pair a page number (4-byte little-endian key) with that page's fill
 * (2-byte little-endian reference). The base class creates and drops the tree, finds entries,
 * changes fills and picks a page with room. The record subclass turns record numbers into pages
 * through a cached table of running totals, and the BLOB subclass reports a page's allocated
 * bytes. Every change bumps FModifications, which the record table compares to know when to
 * rebuild. Calls that need a tree throw while RootPageNo is -1, so CreateIndex or OpenIndex must
 * run first.
 */
#include "engine/storage/btree/ZDXBTreePageIndex.h"

#include <algorithm>
#include <functional>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXBTreePage.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Handed to FTree so that its position moves raise this index's own error codes.
constexpr TZDXBTreePositionErrors kPageIndexErrors{
    ZDXErrBTreePageIndexNextEmptyPath, ZDXErrBTreePageIndexNextNoPage,
    ZDXErrBTreePageIndexPriorEmptyPath, ZDXErrBTreePageIndexPriorNoPage,
    ZDXErrBTreePageIndexKeyEmptyPath};

// Reports the page and entry of the path's last item, the leaf entry holding the out-of-order key;
// callers raise it only after a find or move has filled Path.
[[noreturn]] void RaiseOrder(const TZDXKeyPath& Path) {
  throw EZDXException(ZDXErrBTreeLeafOrder, {Path.Last().PageNo, Path.Last().EntryNo});
}

// The key as stored; for example, page 258 becomes the bytes 02 01 00 00.
struct PageKey {
  explicit PageKey(std::int32_t PageNo) { rtl::WriteLE(bytes, PageNo); }
  std::uint8_t bytes[4];
};

// The stored reference; 0xFFFF is the largest fill it can hold.
struct Fill {
  explicit Fill(std::uint16_t Value) { rtl::WriteLE(bytes, Value); }
  std::uint8_t bytes[2];
};

}  // namespace

// FKeyRef is declared before FTree, so it is built before the tree that keeps it; swapping the two
// members would hand FTree an unbuilt key reference.
TZDXBTreePageIndex::TZDXBTreePageIndex(TZDXPageManager& PageManager)
    : FTree(PageManager, FKeyRef, kPageIndexErrors) {}

TZDXBTreePageIndex::~TZDXBTreePageIndex() = default;

void TZDXBTreePageIndex::CreateIndex(std::int32_t SessionID) {
  // Counted even when the root already exists, so any cached record table is rebuilt.
  ++FModifications;
  FTree.CreateRoot(SessionID);
}

void TZDXBTreePageIndex::DropIndex(std::int32_t SessionID) {
  ++FModifications;
  // A second DropIndex does nothing but still counts as a change.
  if (FTree.RootPageNo() == -1) return;
  FTree.FreeAllPages(SessionID, false);
  FTree.SetRootPageNo(-1);
}

void TZDXBTreePageIndex::EmptyIndex(std::int32_t SessionID) {
  ++FModifications;
  if (FTree.RootPageNo() == -1) return;
  FTree.FreeAllPages(SessionID, true);
}

// Exact-match search on the page number in its stored key form.
bool TZDXBTreePageIndex::FindPage(std::int32_t SessionID, std::int32_t PageNo, TZDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreePageIndexNoTreeFind);
  const PageKey key(PageNo);
  return FTree.FindByCondition(SessionID, true, key.bytes, scEqual, Path);
}

bool TZDXBTreePageIndex::FindNeighbourPage(std::int32_t SessionID, std::int32_t PageNo, bool Above,
                                           TZDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreePageIndexNoTreeFind);
  const PageKey key(PageNo);
  // For example, with keys 3, 7 and 12 and PageNo 8, Above finds 12 and below finds 7; PageNo 8
  // itself need not be an entry.
  if (!FTree.FindByCondition(SessionID, Above, key.bytes, Above ? scGreater : scLower, Path))
    return false;
  // A damaged tree can answer a page on the wrong side; a walk that took it would not
  // advance.
  const std::int32_t found = GetPageNoAtPosition(SessionID, Path);
  // With Above and PageNo 8, a found 8 or 5 throws; only 9 or more passes.
  if (Above ? found <= PageNo : found >= PageNo) RaiseOrder(Path);
  return true;
}

std::uint16_t TZDXBTreePageIndex::GetPageFill(std::int32_t SessionID, const TZDXKeyPath& Path) {
  if (Path.Count == 0) throw EZDXException(ZDXErrBTreePageIndexFillEmptyPath);
  std::uint8_t fill[2];
  // Only the reference is read; a null key buffer skips the key.
  FTree.GetPositionEntry(SessionID, Path, nullptr, fill);
  return rtl::ReadLE<std::uint16_t>(fill);
}

void TZDXBTreePageIndex::SetPageFill(std::int32_t SessionID, const TZDXKeyPath& Path,
                                     std::uint16_t Value) {
  // Counted before the path check, so even a call that throws bumps the counter.
  ++FModifications;
  if (Path.Count == 0) throw EZDXException(ZDXErrBTreePageIndexSetFillEmptyPath);
  // Writing only the reference leaves the key order alone, so the leaf is updated in place without
  // the tree rebalancing. Path must still point at the entry; a path kept across inserts or
  // deletes could land on another one.
  TZDXBTreePage page(FTree.PageManager(), FKeyRef);
  page.Get(SessionID, Path.Last().PageNo);
  const Fill fill(Value);
  page.UpdateReference(Path.Last().EntryNo, fill.bytes);
  page.MarkDirty();
}

std::int32_t TZDXBTreePageIndex::GetPageNoAtPosition(std::int32_t SessionID,
                                                     const TZDXKeyPath& Path) {
  if (Path.Count == 0) throw EZDXException(ZDXErrBTreePageIndexKeyEmptyPath);
  std::uint8_t key[4];
  FTree.GetPositionEntry(SessionID, Path, key, nullptr);
  return rtl::ReadLE<std::int32_t>(key);
}

void TZDXBTreePageIndex::ReadLeafPageNos(std::int32_t SessionID, TZDXKeyPath& Path,
                                         std::vector<std::int32_t>& Pages) {
  // The leaf is read directly, without one tree call per entry.
  if (Path.Count == 0) throw EZDXException(ZDXErrBTreePageIndexKeyEmptyPath);
  TZDXKeyPathItem& leaf = Path.Last();
  TZDXBTreePage page(FTree.PageManager(), FKeyRef);
  page.Get(SessionID, leaf.PageNo);
  const std::int32_t count = page.EntryCount();
  // For example, a leaf of 5 entries with Path at entry 2 appends the keys of entries 2, 3 and 4
  // and leaves EntryNo at 4.
  for (std::int32_t i = leaf.EntryNo; i < count; ++i)
    Pages.push_back(rtl::ReadLE<std::int32_t>(page.GetPKey(i)));
  leaf.EntryCount = count;
  // An empty leaf leaves EntryNo at 0 instead of -1.
  leaf.EntryNo = count > 0 ? count - 1 : 0;
}

bool TZDXBTreePageIndex::GoToFirstPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreePageIndexNoTreeFirst);
  return FTree.GoToFirstPosition(SessionID, Path);
}

bool TZDXBTreePageIndex::GoToLastPosition(std::int32_t SessionID, TZDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreePageIndexNoTreeLast);
  return FTree.GoToLastPosition(SessionID, Path);
}

bool TZDXBTreePageIndex::FindPageWithRoom(std::int32_t SessionID, std::int32_t Amount,
                                          std::int32_t& PageNo) {
  return LookForRoom(SessionID, Amount, false, PageNo);
}

bool TZDXBTreePageIndex::TakeRoom(std::int32_t SessionID, std::int32_t Amount,
                                  std::int32_t& PageNo) {
  return LookForRoom(SessionID, Amount, true, PageNo);
}

bool TZDXBTreePageIndex::LookForRoom(std::int32_t SessionID, std::int32_t Amount, bool Take,
                                     std::int32_t& PageNo) {
  TZDXBTreePage page(FTree.PageManager(), FKeyRef);
  // The first entry of the held leaf, from its last one backwards or from its first
  // one on, whose page has room for Amount (and, taking, whose fill stays a 16-bit
  // value); -1 when none has. A leaf full to its end is read in one pass over its
  // entries, as it is after every page filled up.
  // The fills that take Amount: below RoomBelow, and, taking, AddPageFill's limits
  // (the entry keeps a 16-bit fill).
  std::int64_t below = RoomBelow(Amount);
  std::int64_t from = 0;
  if (Take) {
    // Taking keeps the raised fill within 16 bits: Amount 100 caps the bound at 65436, so a fill
    // of 65435 passes and becomes 65535.
    below = std::min<std::int64_t>(below, std::int64_t{0x10000} - Amount);
    // For a positive Amount this lets every fill pass; for a negative one, say -5, a fill below 5
    // is refused so the fill never drops under 0. Looking alone keeps 0, which no unsigned fill is
    // under.
    from = -static_cast<std::int64_t>(Amount);
  }
  // Reads the fills at a stride of EntrySize from entry 0's reference, with no call per entry.
  auto findRoom = [&](bool Backwards) {
    const std::int32_t count = page.EntryCount();
    const std::uint8_t* fills = page.GetPReference(0);
    const std::ptrdiff_t entrySize = page.EntrySize();
    for (std::int32_t n = 0; n < count; ++n) {
      const std::int32_t i = Backwards ? count - 1 - n : n;
      const std::int64_t fill = rtl::ReadLE<std::uint16_t>(fills + i * entrySize);
      if (fill < below && fill >= from) return i;
    }
    return -1;
  };
  // The tree knows its last leaf while an insert of the current change set found it
  // (looking alone, from the root, it answers what taking compares with in tests).
  const std::int32_t known = Take ? FTree.KnownLastLeaf(SessionID) : -1;
  if (known != -1) page.Get(SessionID, known);
  // The remembered leaf is used only while it is still a non-empty leaf with no right neighbour,
  // which makes it the last leaf; otherwise the tree is searched from its root. An empty index
  // answers false.
  if (known == -1 || !page.IsLeaf() || page.RightPageNo() != -1 || page.EntryCount() == 0) {
    TZDXKeyPath path;
    if (!GoToLastPosition(SessionID, path)) return false;
    page.Get(SessionID, path.Last().PageNo);
  }
  std::int32_t entry = findRoom(true);
  if (entry < 0) {
    TZDXKeyPath path;
    // The index is known to be non-empty here, so its result is not checked. With a single leaf,
    // the same page is searched again from its first entry.
    GoToFirstPosition(SessionID, path);
    page.Get(SessionID, path.Last().PageNo);
    entry = findRoom(false);
    if (entry < 0) return false;
  }
  // The bounds set for Take keep fill + Amount within 0 to 0xFFFF, so the cast does not wrap. The
  // counter moves only once a page was found.
  if (Take) {
    const std::uint16_t fill = rtl::ReadLE<std::uint16_t>(page.GetPReference(entry));
    ++FModifications;
    const Fill raised(static_cast<std::uint16_t>(fill + Amount));
    page.UpdateReference(entry, raised.bytes);
    page.MarkDirty();
  }
  // The answer is the key of the same entry whose fill was tested.
  PageNo = rtl::ReadLE<std::int32_t>(page.GetPKey(entry));
  return true;
}

void TZDXBTreePageIndex::AddPageFill(std::int32_t SessionID, std::int32_t Amount,
                                     std::int32_t PageNo) {
  // Counted even when the call throws.
  ++FModifications;
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreePageIndexNoTreeAdd);
  TZDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) {
    // A page not yet in the index enters with Amount as its fill; only the 16-bit range is checked
    // here, not HasRoom.
    if (Amount < 0 || Amount > 0xFFFF) throw EZDXException(ZDXErrBTreePageFull);
    const PageKey key(PageNo);
    const Fill fill(static_cast<std::uint16_t>(Amount));
    FTree.InsertEntry(SessionID, key.bytes, fill.bytes);
    return;
  }
  const std::uint16_t fill = GetPageFill(SessionID, path);
  const std::int64_t next = static_cast<std::int64_t>(fill) + Amount;
  // For example, record pages with at most 100 records: a fill of 99 takes 1 and becomes 100,
  // while a fill of 100 throws.
  if (!HasRoom(fill, Amount) || next < 0 || next > 0xFFFF) throw EZDXException(ZDXErrBTreePageFull);
  SetPageFill(SessionID, path, static_cast<std::uint16_t>(next));
}

void TZDXBTreePageIndex::SubtractPageFill(std::int32_t SessionID, std::int32_t Amount,
                                          std::int32_t NewValue, std::int32_t PageNo) {
  ++FModifications;
  if (FTree.RootPageNo() == -1) throw EZDXException(ZDXErrBTreeSubtractNoTree);
  TZDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) throw EZDXException(ZDXErrBTreeSubtractPageMissing);
  const std::uint16_t fill = GetPageFill(SessionID, path);
  // Zero or more is taken as the new fill itself (record pages pass their new count). A negative
  // value subtracts Amount and stops at 0, so a fill of 300 less 500 gives 0.
  std::int64_t next = NewValue;
  if (NewValue < 0) {
    if (fill == 0) throw EZDXException(ZDXErrBTreeSubtractEmptyPage);
    next = std::max<std::int64_t>(static_cast<std::int64_t>(fill) - Amount, 0);
  }
  if (next > 0xFFFF) throw EZDXException(ZDXErrBTreePageFull);
  if (next != 0) {
    SetPageFill(SessionID, path, static_cast<std::uint16_t>(next));
    return;
  }
  // The delete is given both the key and the fill still stored, so that it matches the entry as it
  // stands.
  const PageKey key(PageNo);
  const Fill stored(fill);
  FTree.DeleteEntry(SessionID, key.bytes, stored.bytes);
}

// ---------------------------------------------------------------------------
// Record pages

std::int64_t TZDXBTreeRecordPageIndex::RoomBelow(std::int32_t) { return FMaxRecordsOnPage; }

bool TZDXBTreeRecordPageIndex::GetFirstRecordPage(std::int32_t SessionID, std::int32_t& PageNo) {
  TZDXKeyPath path;
  if (!GoToFirstPosition(SessionID, path)) return false;
  PageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

bool TZDXBTreeRecordPageIndex::GetLastRecordPage(std::int32_t SessionID, std::int32_t& PageNo) {
  TZDXKeyPath path;
  if (!GoToLastPosition(SessionID, path)) return false;
  PageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

bool TZDXBTreeRecordPageIndex::GetNextRecordPage(std::int32_t SessionID, std::int32_t CurrentPageNo,
                                                 std::int32_t& NextPageNo) {
  TZDXKeyPath path;
  // Unlike FindNeighbourPage, the current page must be an entry.
  if (!FindPage(SessionID, CurrentPageNo, path)) throw EZDXException(ZDXErrBTreePageIndexNextPage);
  if (!GoToNextPosition(SessionID, path)) return false;
  NextPageNo = GetPageNoAtPosition(SessionID, path);
  // The keys ascend; a step that does not is damage, and following it could go round.
  if (NextPageNo <= CurrentPageNo) RaiseOrder(path);
  return true;
}

bool TZDXBTreeRecordPageIndex::GetPriorRecordPage(std::int32_t SessionID,
                                                  std::int32_t CurrentPageNo,
                                                  std::int32_t& PriorPageNo) {
  TZDXKeyPath path;
  if (!FindPage(SessionID, CurrentPageNo, path)) throw EZDXException(ZDXErrBTreePageIndexPriorPage);
  if (!GoToPriorPosition(SessionID, path)) return false;
  PriorPageNo = GetPageNoAtPosition(SessionID, path);
  // The mirror of the check in GetNextRecordPage: a prior page must be smaller.
  if (PriorPageNo >= CurrentPageNo) RaiseOrder(path);
  return true;
}

const TZDXBTreeRecordPageIndex::TRecordCounts& TZDXBTreeRecordPageIndex::RecordCounts(
    std::int32_t SessionID, std::uint64_t TableStamp) {
  // The cached table is reused only if all five of its stamps still match; the returned reference
  // holds until the next rebuild.
  const std::uint64_t epoch = PageManager().ChangeSetEpoch();
  if (FCounts.Built && FCounts.SessionID == SessionID && FCounts.Modifications == FModifications &&
      FCounts.ChangeSetEpoch == epoch && FCounts.TableStamp == TableStamp)
    return FCounts;
  // Marked unbuilt first, so a walk that throws part way never leaves a half table that passes the
  // check.
  FCounts.Built = false;
  FCounts.PageNos.clear();
  FCounts.Before.clear();
  // Leaf by leaf: each leaf page is read once, its entries straight from the page.
  TZDXKeyPath path;
  TZDXBTreePage page(FTree.PageManager(), FKeyRef);
  std::int64_t total = 0;
  for (bool ok = GoToFirstPosition(SessionID, path); ok; ok = GoToNextPosition(SessionID, path)) {
    TZDXKeyPathItem& leaf = path.Last();
    page.Get(SessionID, leaf.PageNo);
    const std::int32_t count = page.EntryCount();
    for (std::int32_t i = leaf.EntryNo; i < count; ++i) {
      FCounts.PageNos.push_back(rtl::ReadLE<std::int32_t>(page.GetPKey(i)));
      // Before holds the sum of all earlier fills; fills 3, 0 and 5 give Before 0, 3, 3 and then
      // the total 8.
      FCounts.Before.push_back(total);
      total += rtl::ReadLE<std::uint16_t>(page.GetPReference(i));
    }
    // The next move leaves this leaf for the first entry of the next one.
    leaf.EntryCount = count;
    leaf.EntryNo = count > 0 ? count - 1 : 0;
  }
  FCounts.Before.push_back(total);
  // A pair of equal neighbours also counts as not ascending, which rules out the halving search.
  FCounts.Ascending = std::adjacent_find(FCounts.PageNos.begin(), FCounts.PageNos.end(),
                                         std::greater_equal<>()) == FCounts.PageNos.end();
  FCounts.SessionID = SessionID;
  FCounts.Modifications = FModifications;
  FCounts.ChangeSetEpoch = epoch;
  FCounts.TableStamp = TableStamp;
  FCounts.Built = true;
  return FCounts;
}

void TZDXBTreeRecordPageIndex::GetRecordByRecNo(std::int32_t SessionID, std::int64_t RecNo,
                                                std::int32_t& PageNo, std::int32_t& RecNoOnPage,
                                                std::uint64_t TableStamp) {
  if (RecNo < 0) throw EZDXException(ZDXErrBTreeRecNoBeyondTotal);
  const TRecordCounts& counts = RecordCounts(SessionID, TableStamp);
  // The page whose records span RecNo: the last one with at most RecNo before it;
  // pages without records span nothing and are passed over.
  const auto above = std::upper_bound(counts.Before.begin(), counts.Before.end(), RecNo);
  // An empty index leaves Before as just {0}, so every RecNo throws.
  if (above == counts.Before.begin() || above == counts.Before.end())
    throw EZDXException(ZDXErrBTreeRecNoBeyondTotal);
  const std::size_t i = static_cast<std::size_t>(above - counts.Before.begin()) - 1;
  PageNo = counts.PageNos[i];
  RecNoOnPage = static_cast<std::int32_t>(RecNo - counts.Before[i]);
}

void TZDXBTreeRecordPageIndex::GetRecNoByRecord(std::int32_t SessionID, std::int32_t PageNo,
                                                std::int32_t RecNoOnPage, std::int64_t& RecNo,
                                                std::uint64_t TableStamp) {
  const TRecordCounts& counts = RecordCounts(SessionID, TableStamp);
  const auto at = counts.Ascending
                      ? std::lower_bound(counts.PageNos.begin(), counts.PageNos.end(), PageNo)
                      : std::find(counts.PageNos.begin(), counts.PageNos.end(), PageNo);
  if (at == counts.PageNos.end() || *at != PageNo) throw EZDXException(ZDXErrBTreeRecNoPageMissing);
  // RecNoOnPage is added as given, without being checked against the page's fill.
  RecNo = counts.Before[static_cast<std::size_t>(at - counts.PageNos.begin())] + RecNoOnPage;
}

void TZDXBTreeRecordPageIndex::Validate(std::int32_t SessionID, std::int64_t StoredRecordCount) {
  TZDXKeyPath path;
  std::int64_t sum = 0;
  // Each fill is read through its own path lookup; the sum is compared with the count the caller
  // stored.
  for (bool ok = GoToFirstPosition(SessionID, path); ok; ok = GoToNextPosition(SessionID, path))
    sum += GetPageFill(SessionID, path);
  if (sum != StoredRecordCount)
    throw EZDXException(ZDXErrBTreeValidateRecordCount, {sum, StoredRecordCount});
}

// ---------------------------------------------------------------------------
// BLOB pages

std::int64_t TZDXBTreeBlobPageIndex::RoomBelow(std::int32_t Amount) {
  // A page takes Amount when fill + Amount < data size - 2; with a data size of 4096 and Amount
  // 1000 the bound is 3094, so a fill of 3093 fits.
  return static_cast<std::int64_t>(PageManager().PageDataSize()) - 2 - Amount;
}

std::int32_t TZDXBTreeBlobPageIndex::GetBlobPageAllocatedSpace(std::int32_t SessionID,
                                                               std::int32_t PageNo) {
  TZDXKeyPath path;
  // A page with fill 0 has already left the index, so it also answers -1.
  if (!FindPage(SessionID, PageNo, path)) return -1;
  return GetPageFill(SessionID, path);
}
