/*
 * Keeps a B-tree of fixed-size entries in pages of the page manager. Each page has a small header
 * at fixed byte offsets, then an array of entries, each a short key of KeyPrefixSize bytes
 * followed by a reference. TZDXBTreePage holds one page at a time (Get, Add, Put), reads and
 * writes the header fields, moves blocks of entries, and passes tree operations to its controller.
 * The leaf controller searches and edits the entries of one leaf. The node controller reads child
 * page numbers out of its references and descends, using a fresh page object per level under a
 * depth limit. Inserts let a page grow one entry past its size and then Split it, and deletes that
 * leave a page under half full try MergeWith on a sibling; both reach the parent through the
 * TZDXKeyPath filled on the way down, whose items hold page number, entry number and entry count
 * per level.
 */
#include "engine/storage/btree/ZDXBTreePage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Offsets in the page data.
constexpr std::int32_t kIsRoot = 0;
// Header layout: the root and leaf flags are one byte each, the left and right sibling page
// numbers are 32-bit little-endian at 2 and 6, two flag bytes follow, then three 16-bit
// little-endian fields for key prefix size, entry count and page prefix size. A sibling number of
// -1 means there is no neighbour on that side.
constexpr std::int32_t kIsLeaf = 1;
constexpr std::int32_t kLeftPageNo = 2;
constexpr std::int32_t kRightPageNo = 6;
constexpr std::int32_t kHasKeys = 10;
constexpr std::int32_t kHasSuffixes = 11;
constexpr std::int32_t kKeyPrefixSize = 12;
constexpr std::int32_t kEntryCount = 14;
constexpr std::int32_t kPagePrefixSize = 16;
constexpr std::int32_t kNodeReferenceSize = ZDXBTreeNodeReferenceSize;

// Throws the given error with the page number and entry number as its two arguments, so each check
// can name the place it stopped at; control never returns to the caller.
[[noreturn]] void RaiseAt(const TZDXError& e, std::int32_t PageNo, std::int32_t EntryNo) {
  throw EZDXException(e, {PageNo, EntryNo});
}

// A child page number in the stored form of a node reference.
struct PageRef {
  // Writes the number little-endian into the stored bytes, the form ChildAt and FindEqual read
  // back with ReadLE, so these bytes can go straight into InsertEntryAt as a node entry's
  // reference.
  explicit PageRef(std::int32_t PageNo) { rtl::WriteLE(bytes, PageNo); }
  std::uint8_t bytes[kNodeReferenceSize];
};

// A key and a leaf reference of the tree, for entries read out of pages.
struct EntryBuffer {
  explicit EntryBuffer(const TZDXBTreeKeyRef& k)
      : key(k.NewShortKey()), ref(std::max<std::size_t>(k.ReferenceSize(), 1)) {}
  TZDXKeyBuffer key;
  std::vector<std::uint8_t> ref;
};

}  // namespace

// Throws ZDXErrBTreeKeyTooLong unless at least ZDXBTreeMinEntriesPerPage entries fit after the
// header. Each entry is sized with the larger of the leaf reference and the node reference,
// because the same short key is stored on both kinds of page. For example, with 1000 bytes after
// the header, a 96-byte key and a 4-byte reference give 100-byte entries, so 10 fit.
void CheckBTreeKeyFits(std::int32_t PageDataSize, std::int32_t KeySize,
                       std::int32_t ReferenceSize) {
  // Worked in 64 bits so a very large KeySize cannot wrap the sum into a small or negative entry
  // size.
  const std::int64_t entry =
      static_cast<std::int64_t>(KeySize) + std::max(ReferenceSize, kNodeReferenceSize);
  // A negative KeySize is rejected whatever the quotient; the error carries the entry size and the
  // page data size.
  if (KeySize < 0 || (static_cast<std::int64_t>(PageDataSize) - ZDXBTreePageHeaderSize) / entry <
                         ZDXBTreeMinEntriesPerPage)
    throw EZDXException(ZDXErrBTreeKeyTooLong, {static_cast<std::int32_t>(entry), PageDataSize});
}

// ---------------------------------------------------------------------------
// TZDXBTreePage

TZDXBTreePage::TZDXBTreePage(TZDXPageManager& PageManager, TZDXBTreeKeyRef& KeyRef)
    : TZDXPageController(nullptr),
      LKeyRef(KeyRef),
      LPageManager(PageManager),
      FLeafController(*this),
      FNodeController(*this) {}

// Releases any held page; Put can throw through the page manager, and that error is dropped here.
TZDXBTreePage::~TZDXBTreePage() {
  try {
    Put();
  } catch (...) {
    // The page manager reports its own faults; a destructor must not throw.
  }
}

// Releases the page held so far first, so one object holds at most one page; GetChild reuses one
// object down a whole path this way. The header is checked on every fetch, and a page that fails
// the check is released before the error goes on, so the caller is not left holding it.
void TZDXBTreePage::Get(std::int32_t SessionID, std::int32_t PageNo) {
  Put();
  LPage = LPageManager.GetPage(SessionID, PageNo, ZDXBTreePageType, true);
  FSessionID = SessionID;
  try {
    CheckHeader();
  } catch (...) {
    Put();
    throw;
  }
}

// Creates a page with Init's empty header. The caller must give it a real header, through
// InitAsRoot or CopyFrom, before it is read back through Get, because CheckHeader rejects a node
// without entries or with a zero key prefix size.
void TZDXBTreePage::Add(std::int32_t SessionID) {
  Put();
  LPage = LPageManager.AddPage(SessionID, ZDXBTreePageType);
  FSessionID = SessionID;
  Init();
}

// LPage is cleared before PutPage runs, so if PutPage throws the object is already empty and
// neither the destructor nor a later Get hands the same page back a second time.
void TZDXBTreePage::Put() {
  if (LPage == nullptr) return;
  TZDXPage* p = LPage;
  LPage = nullptr;
  LPageManager.PutPage(p);
}

// Frees the page with the given number through the page manager; the page this object holds, if
// any, is left as it is.
void TZDXBTreePage::RemoveIndexPage(std::int32_t SessionID, std::int32_t PageNo) {
  LPageManager.RemovePage(SessionID, PageNo);
}

// Accepts only headers this code writes. The flags must be 0 or 1, the suffix and page prefix
// fields zero, and the key prefix equal to the key reference's short key size. The entries must
// end within the page data, and a node must have at least one entry. Any other header raises
// ZDXErrBTreeDamagedPage with the page number.
void TZDXBTreePage::CheckHeader() const {
  const std::uint8_t* d = PageData();
  // In 64 bits, so a damaged entry count times the entry size cannot wrap and slip past the size
  // test.
  const std::int64_t used = static_cast<std::int64_t>(EntriesOffset()) +
                            static_cast<std::int64_t>(EntryCount()) * EntrySize();
  // A node always has a child: every step down reads one of its entries.
  const bool childless = d[kIsLeaf] == 0 && EntryCount() == 0;
  if (d[kIsRoot] > 1 || d[kIsLeaf] > 1 || HasSuffixes() != 0 || PagePrefixSize() != 0 ||
      KeyPrefixSize() != LKeyRef.ShortKeySize() || used > PageDataSize() || childless)
    throw EZDXException(ZDXErrBTreeDamagedPage, {PageNo()});
}

bool TZDXBTreePage::IsRoot() const {
  return PageData()[kIsRoot] != 0;
}
void TZDXBTreePage::SetIsRoot(bool Value) {
  PageData()[kIsRoot] = Value ? 1 : 0;
}
bool TZDXBTreePage::IsLeaf() const {
  return PageData()[kIsLeaf] != 0;
}
void TZDXBTreePage::SetIsLeaf(bool Value) {
  PageData()[kIsLeaf] = Value ? 1 : 0;
}
// Sibling numbers link the pages of one level in key order; -1 marks the end, as Init writes it
// and Split and TryMerge test it.
std::int32_t TZDXBTreePage::LeftPageNo() const {
  return rtl::ReadLE<std::int32_t>(PageData() + kLeftPageNo);
}
void TZDXBTreePage::SetLeftPageNo(std::int32_t Value) {
  rtl::WriteLE(PageData() + kLeftPageNo, Value);
}
std::int32_t TZDXBTreePage::RightPageNo() const {
  return rtl::ReadLE<std::int32_t>(PageData() + kRightPageNo);
}
void TZDXBTreePage::SetRightPageNo(std::int32_t Value) {
  rtl::WriteLE(PageData() + kRightPageNo, Value);
}
std::uint8_t TZDXBTreePage::HasKeys() const {
  return PageData()[kHasKeys];
}
void TZDXBTreePage::SetHasKeys(std::uint8_t Value) {
  PageData()[kHasKeys] = Value;
}
std::uint8_t TZDXBTreePage::HasSuffixes() const {
  return PageData()[kHasSuffixes];
}
void TZDXBTreePage::SetHasSuffixes(std::uint8_t Value) {
  PageData()[kHasSuffixes] = Value;
}
// The three 16-bit fields read as unsigned, 0 to 65535; their setters keep only the low 16 bits of
// the value given.
std::int32_t TZDXBTreePage::KeyPrefixSize() const {
  return rtl::ReadLE<std::uint16_t>(PageData() + kKeyPrefixSize);
}
void TZDXBTreePage::SetKeyPrefixSize(std::int32_t Value) {
  rtl::WriteLE(PageData() + kKeyPrefixSize, static_cast<std::uint16_t>(Value));
}
std::int32_t TZDXBTreePage::EntryCount() const {
  return rtl::ReadLE<std::uint16_t>(PageData() + kEntryCount);
}
void TZDXBTreePage::SetEntryCount(std::int32_t Value) {
  rtl::WriteLE(PageData() + kEntryCount, static_cast<std::uint16_t>(Value));
}
std::int32_t TZDXBTreePage::PagePrefixSize() const {
  return rtl::ReadLE<std::uint16_t>(PageData() + kPagePrefixSize);
}
void TZDXBTreePage::SetPagePrefixSize(std::int32_t Value) {
  rtl::WriteLE(PageData() + kPagePrefixSize, static_cast<std::uint16_t>(Value));
}
// Leaf entries carry the key reference's own reference and node entries a child page number, so
// the entry layout follows the leaf flag and changes when SetIsLeaf does. GetPReference finds the
// reference right after the KeyPrefixSize key bytes.
std::int32_t TZDXBTreePage::ReferenceSize() const {
  return IsLeaf() ? LKeyRef.ReferenceSize() : kNodeReferenceSize;
}

// Writes a node that is neither root nor leaf, with no entries, no siblings and a zero key prefix
// size.
void TZDXBTreePage::Init() {
  SetIsRoot(false);
  SetIsLeaf(false);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  SetHasKeys(0);
  SetHasSuffixes(0);
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetPagePrefixSize(0);
}

// An empty tree: one page that is both root and leaf, with the key prefix size CheckHeader
// demands.
void TZDXBTreePage::InitAsRoot() {
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(1);
  SetKeyPrefixSize(LKeyRef.ShortKeySize());
}

// Copies Source's whole header, flags and sibling numbers included, then Count of its entries
// starting at StartNo to the front of this page. Callers must therefore set the root flag and
// sibling links afterwards, as Split does. Example: StartNo 3 and Count 4 of a 7-entry page give
// this page Source's entries 3 to 6 as its entries 0 to 3.
void TZDXBTreePage::CopyFrom(const TZDXBTreePage& Source, std::int32_t StartNo,
                             std::int32_t Count) {
  MarkDirty();
  std::memcpy(PageData(), Source.PageData(), static_cast<std::size_t>(Source.EntriesOffset()));
  std::memcpy(GetPKey(0), Source.GetPKey(StartNo),
              static_cast<std::size_t>(Count) * static_cast<std::size_t>(Source.EntrySize()));
  SetEntryCount(Count);
}

// Adds Count of Source's entries after this page's last one. Both pages must be on the same level,
// since the entry size is taken from this page. The room must already have been checked, as
// MergeWith does through CanMergeWith.
void TZDXBTreePage::AppendFrom(const TZDXBTreePage& Source, std::int32_t StartNo,
                               std::int32_t Count) {
  MarkDirty();
  std::memcpy(GetPKey(EntryCount()), Source.GetPKey(StartNo),
              static_cast<std::size_t>(Count) * static_cast<std::size_t>(EntrySize()));
  SetEntryCount(EntryCount() + Count);
}

// Puts Count of Source's entries in front of this page's own. Example: with 3 entries and Count 2,
// entries 0 to 2 move to 2 to 4 and Source's go to 0 and 1, leaving 5.
void TZDXBTreePage::InsertFrom(const TZDXBTreePage& Source, std::int32_t StartNo,
                               std::int32_t Count) {
  MarkDirty();
  const std::size_t es = static_cast<std::size_t>(EntrySize());
  // The move comes first and must allow overlap, since the old and new places of the entries share
  // bytes.
  OverlapSafeMove(GetPKey(0), GetPKey(Count), static_cast<std::int64_t>(EntryCount() * es));
  std::memcpy(GetPKey(0), Source.GetPKey(StartNo), static_cast<std::size_t>(Count) * es);
  SetEntryCount(EntryCount() + Count);
}

// Position may equal EntryCount, giving the place just past the last entry, where AppendFrom and
// InsertEntryAt write.
std::uint8_t* TZDXBTreePage::GetPKey(std::int32_t KeyPosition) const {
  return PageData() + EntriesOffset() + static_cast<std::ptrdiff_t>(KeyPosition) * EntrySize();
}

std::uint8_t* TZDXBTreePage::GetPReference(std::int32_t RefPosition) const {
  return GetPKey(RefPosition) + KeyPrefixSize();
}

// Overwrites only the KeyPrefixSize key bytes at Position; the entry's reference keeps its child
// page number or leaf reference.
void TZDXBTreePage::UpdateKey(std::int32_t Position, const std::uint8_t* Key) {
  MarkDirty();
  std::memcpy(GetPKey(Position), Key, static_cast<std::size_t>(KeyPrefixSize()));
}

void TZDXBTreePage::UpdateReference(std::int32_t Position, const std::uint8_t* Reference) {
  MarkDirty();
  std::memcpy(GetPReference(Position), Reference, static_cast<std::size_t>(ReferenceSize()));
}

// These calls hand the work to the page's controller: the leaf version works on this page alone,
// and the node version descends into child pages.
void TZDXBTreePage::InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                    const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  Controller().InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}
bool TZDXBTreePage::DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                    const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  return Controller().DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}
void TZDXBTreePage::FreeAllPages(std::int32_t SessionID, bool KeepRootPage) {
  Controller().FreeAllPages(SessionID, KeepRootPage);
}
void TZDXBTreePage::CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath) {
  Controller().CheckIntegrity(SessionID, KeyPath);
}
bool TZDXBTreePage::FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                              const std::uint8_t* Reference, TZDXKeyPath& Position) {
  return Controller().FindEntry(SessionID, Key, Reference, Position);
}
bool TZDXBTreePage::GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position) {
  return Controller().GetFirstPosition(SessionID, Position);
}
bool TZDXBTreePage::GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position) {
  return Controller().GetLastPosition(SessionID, Position);
}
bool TZDXBTreePage::FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                                    TZDXSearchCondition Operator, TZDXKeyPath& Position) {
  // An empty page, such as the root leaf of an empty tree, has no entry that can match.
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(SessionID, First, Key, Operator, Position);
}
void TZDXBTreePage::GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) {
  Controller().GetFirstKey(SessionID, Key);
}
void TZDXBTreePage::GetLastKey(std::int32_t SessionID, std::uint8_t* Key) {
  Controller().GetLastKey(SessionID, Key);
}
void TZDXBTreePage::GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key,
                                  std::uint8_t* Reference) {
  Controller().GetFirstEntry(SessionID, Key, Reference);
}
void TZDXBTreePage::GetLastEntry(std::int32_t SessionID, std::uint8_t* Key,
                                 std::uint8_t* Reference) {
  Controller().GetLastEntry(SessionID, Key, Reference);
}
// Descends from this page to a leaf without recursion. Each step replaces the held page with the
// chosen child by Get, so this object ends on the last page reached. Found fills Position and
// Reference, and Absent means no entry has Key. Undecided means a separator matched Key by short
// keys alone but the chosen leaf held no equal entry, so short keys could not settle the answer.
TZDXBTreePage::TEqualSearch TZDXBTreePage::FindEqual(std::int32_t SessionID, bool First,
                                                     const std::uint8_t* Key,
                                                     TZDXKeyPath& Position,
                                                     std::uint8_t* Reference) {
  using TController = TZDXBTreePageController;
  const TController::TFindMode mode = First ? TController::fmFirst : TController::fmLast;
  TController::TFindKind kind;
  bool separatorEqual = false;
  // depth counts the steps taken from this page; the loop ends at a leaf or by throwing.
  for (std::int32_t depth = 0;; ++depth) {
    const std::int32_t count = EntryCount();
    if (IsLeaf()) {
      TController& leaf = FLeafController;
      // Leaves are searched from entry 0 with whole keys allowed, and the mode picks the first or
      // last of the equal keys.
      const std::int32_t p = leaf.FindPosition(true, SessionID, Key, nullptr, 0, kind, mode);
      if (kind != TController::fkFound)
        return separatorEqual ? TEqualSearch::Undecided : TEqualSearch::Absent;
      Position.AddItem(PageNo(), p, count);
      if (Reference != nullptr)
        std::memcpy(Reference, GetPReference(p), static_cast<std::size_t>(ReferenceSize()));
      return TEqualSearch::Found;
    }
    // Child i holds the keys from separator i to separator i + 1, both included:
    // the first key equal to Key lies below the first equal separator's left
    // neighbour, the last below the last equal separator; without an equal
    // separator only the child below Key's place can hold it. Separators are
    // compared by their short keys alone: a cut one that cannot tell its side
    // counts as equal, and the answers stay in order for the binary search.
    TController& node = FNodeController;
    // Entry 0 of a node has no compared key (a root split writes it as zeros), so the search
    // starts at 1. Example: separators 10, 20, 30 at entries 1 to 3 and Key 20: First finds entry
    // 2 and steps to child 1, while Last stays on child 2. Key 15 is not found, lands on 2 and
    // steps to child 1. Key 5 lands on 1 and steps to child 0.
    std::int32_t p = node.FindPosition(false, SessionID, Key, nullptr, 1, kind, mode);
    if (kind == TController::fkFound) {
      separatorEqual = true;
      if (First) --p;
    } else {
      --p;
    }
    // The child page number is stored little-endian in the entry's reference, as PageRef writes
    // it.
    const std::int32_t child = rtl::ReadLE<std::int32_t>(GetPReference(p));
    // As GetChild: deeper than a path holds means a damaged page leads back up.
    if (depth + 1 >= ZDXMaxKeyPathItems) RaiseAt(ZDXErrBTreeDamagedPage, child, p);
    // The item is added for this page before Get replaces it; the depth check above comes first,
    // so the path is not given more items than it holds.
    Position.AddItem(PageNo(), p, count);
    Get(SessionID, child);
  }
}

// Returns the place for Key and Reference on this page alone. In a leaf that is the equal entry or
// the insert position. In a node it is the child to descend into: the equal separator's own child,
// or the one before the insert position. Example: node separators 10 and 20 at entries 1 and 2
// with Key 15 give position 2, then child 1.
std::int32_t TZDXBTreePage::FindPlace(std::int32_t SessionID, const std::uint8_t* Key,
                                      const std::uint8_t* Reference, bool& Found) {
  TZDXBTreePageController::TFindKind kind;
  const bool leaf = IsLeaf();
  std::int32_t p = Controller().FindPosition(leaf, SessionID, Key, Reference, leaf ? 0 : 1, kind,
                                             TZDXBTreePageController::fmAny);
  Found = kind == TZDXBTreePageController::fkFound;
  if (!leaf && !Found) --p;
  return p;
}

// A fast path that inserts only when no other page needs to change. The page must be a non-empty
// leaf with room for one more entry, and the entry must not land at position 0 or on an equal
// entry. Position 0 would change the leaf's first key, which the separators above are checked
// against. On false the page is left unchanged and no key path is filled.
bool TZDXBTreePage::InsertIntoLeafWithRoom(std::int32_t SessionID, const std::uint8_t* Key,
                                           const std::uint8_t* Reference) {
  TZDXBTreePageController& leaf = FLeafController;
  if (!IsLeaf() || EntryCount() == 0 || !leaf.HasRoomForEntry()) return false;
  TZDXBTreePageController::TFindKind kind;
  const std::int32_t p = leaf.FindInsertPosition(SessionID, Key, Reference, kind);
  if (p == 0 || kind == TZDXBTreePageController::fkFound) return false;
  leaf.InsertEntryAt(Key, Reference, p);
  MarkDirty();
  return true;
}

void TZDXBTreePage::InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                    const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  if (IsLeaf()) throw EZDXException(ZDXErrBTreeInsertNodeEntryOnLeaf);
  FNodeController.InsertNodeEntry(SessionID, Key, Reference, KeyPath);
}
void TZDXBTreePage::DeleteNodeEntry(std::int32_t SessionID, TZDXKeyPath& KeyPath,
                                    bool MergeWithLeft) {
  if (IsLeaf()) throw EZDXException(ZDXErrBTreeDeleteNodeEntryOnLeaf);
  FNodeController.DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft, nullptr);
}

// ---------------------------------------------------------------------------
// TZDXBTreePageController

TZDXBTreeKeyRef& TZDXBTreePageController::KeyRef() const {
  return FPage.KeyRef();
}

// True when one more entry still ends within the page data. Example: 1000 bytes of data, entries
// from offset 20 and 49 bytes each: with 19 entries a 20th ends at 1000 and fits, while a 21st
// would end at 1049.
bool TZDXBTreePageController::HasRoomForEntry() const {
  return (FPage.EntryCount() + 1) * FPage.EntrySize() + FPage.EntriesOffset() <=
         FPage.PageDataSize();
}

// True once the entries end past the page data, which InsertEntryAt allows by enlarging the
// buffer; inserts then split the page.
bool TZDXBTreePageController::IsOverflow() const {
  return FPage.EntryCount() * FPage.EntrySize() + FPage.EntriesOffset() > FPage.PageDataSize();
}

// True when the entries fill less than half of the space after the header. Example: 1000 bytes of
// data from offset 20 leave 980, half of which is 490; with 49-byte entries, 9 entries (441)
// underflow and 10 (490) do not.
bool TZDXBTreePageController::IsUnderflow() const {
  return FPage.EntryCount() * FPage.EntrySize() <
         (FPage.PageDataSize() - FPage.EntriesOffset()) / 2;
}

// S must be on the same level, since FPage's entry size is used for both counts; the combined
// entries must stay strictly below S's data size.
bool TZDXBTreePageController::CanMergeWith(const TZDXBTreePage& S) const {
  // A page without entries adds nothing to its neighbour, so it always merges:
  // an empty page never stays in the tree.
  if (FPage.EntryCount() == 0) return true;
  return (FPage.EntryCount() + S.EntryCount()) * FPage.EntrySize() + FPage.EntriesOffset() <
         S.PageDataSize();
}

std::int32_t TZDXBTreePageController::CompareKeyAt(bool MayUseFullKeys, std::int32_t SessionID,
                                                   const std::uint8_t* Key, std::int32_t Position) {
  // A node entry's reference is a page number, from which no whole key can be read.
  return KeyRef().CompareShortKeys(Key, FPage.GetPKey(Position), MayUseFullKeys, SessionID, nullptr,
                                   FPage.IsLeaf() ? FPage.GetPReference(Position) : nullptr);
}

std::int32_t TZDXBTreePageController::CompareReferenceAt(const std::uint8_t* Reference,
                                                         std::int32_t Position) const {
  return TZDXBTreeKeyRef::CompareReferences(Reference, FPage.GetPReference(Position),
                                            FPage.ReferenceSize());
}

// Position runs from 0 to EntryCount, and later entries move up one place. A null Key leaves the
// key bytes zero, which a root split uses for node entry 0, whose key is not compared.
void TZDXBTreePageController::InsertEntryAt(const std::uint8_t* Key, const std::uint8_t* Reference,
                                            std::int32_t Position) {
  const std::int32_t es = FPage.EntrySize();
  FPage.MarkDirty();
  // A full page holds one entry more until it is split.
  if (!HasRoomForEntry()) FPage.EnlargePageBuffer(FPage.PageSize() + es);
  // Entry pointers are worked out only from here on, so they refer to the buffer as enlarged.
  const std::int32_t count = FPage.EntryCount();
  OverlapSafeMove(FPage.GetPKey(Position), FPage.GetPKey(Position + 1),
                  static_cast<std::int64_t>(count - Position) * es);
  std::uint8_t* entry = FPage.GetPKey(Position);
  std::memset(entry, 0, static_cast<std::size_t>(FPage.KeyPrefixSize()));
  if (Key) std::memcpy(entry, Key, static_cast<std::size_t>(FPage.KeyPrefixSize()));
  std::memcpy(entry + FPage.KeyPrefixSize(), Reference,
              static_cast<std::size_t>(FPage.ReferenceSize()));
  FPage.SetEntryCount(count + 1);
}

// Throws ZDXErrBTreePageEmpty on an empty page. Example: with 5 entries, deleting position 1 moves
// the 3 entries 2 to 4 down one place.
void TZDXBTreePageController::DeleteEntryAt(std::int32_t Position) {
  const std::int32_t count = FPage.EntryCount();
  if (count == 0) throw EZDXException(ZDXErrBTreePageEmpty);
  FPage.MarkDirty();
  OverlapSafeMove(FPage.GetPKey(Position + 1), FPage.GetPKey(Position),
                  static_cast<std::int64_t>(count - Position - 1) * FPage.EntrySize());
  FPage.SetEntryCount(count - 1);
}

// Binary search of this page for Key, and for Reference when given, from entry Low on. With no
// entries Kind is fkEmpty and the result is 0. On a match Kind is fkFound and the result is the
// matching entry: the first or last of the equal run as Mode asks, or any one for fmAny. Otherwise
// Kind is fkNotFound and the result is the insert position, the first entry above Key, between Low
// and EntryCount. Node searches pass Low 1 to skip entry 0.
std::int32_t TZDXBTreePageController::FindPosition(bool MayUseFullKeys, std::int32_t SessionID,
                                                   const std::uint8_t* Key,
                                                   const std::uint8_t* Reference, std::int32_t Low,
                                                   TFindKind& Kind, TFindMode Mode) {
  const std::int32_t count = FPage.EntryCount();
  if (count == 0) {
    Kind = fkEmpty;
    return 0;
  }
  // The page's layout is read once: nothing below changes this page.
  TZDXBTreeKeyRef& k = KeyRef();
  const bool leaf = FPage.IsLeaf();
  const std::uint8_t* entries = FPage.GetPKey(0);
  const std::ptrdiff_t entrySize = FPage.EntrySize();
  const std::int32_t keySize = FPage.KeyPrefixSize();
  const std::int32_t referenceSize = FPage.ReferenceSize();
  // As CompareKeyAt and CompareEntry: a node entry's reference is a page number,
  // and keys equal to a separator are told apart by the child's first entry.
  const auto withReference = [&](std::int32_t Position, std::int32_t c) {
    // A tie only falls to the reference when one is given; without a reference, equal keys stay a
    // match.
    if (c != 0 || Reference == nullptr) return c;
    return leaf ? TZDXBTreeKeyRef::CompareReferences(
                      Reference, entries + Position * entrySize + keySize, referenceSize)
                : CompareEntry(MayUseFullKeys, SessionID, Key, Reference, Position);
  };
  // A key of one 32-bit integer looked for without a reference: its number against
  // the entries' numbers, a bound search with nothing but that per step. The first
  // (and any) equal entry is the first not below Key, the last one stands before
  // the first above it; without one, both are Key's place.
  if (Reference == nullptr && k.HasOrderNumber()) {
    // Only the key's first part is compared here, at its offset within each entry's short key.
    const TZDXKeyPart& part = k.Parts[0];
    // All bits flipped, the numbers of a descending part order as its keys do.
    const std::uint64_t flip = part.Descending ? ~std::uint64_t{0} : 0;
    const std::uint8_t* numbers = entries + part.OffsetInShortKeyBuffer;
    // Key's number is flipped the same way as the entries' numbers, so both are compared in one
    // order.
    const std::uint64_t wanted =
        TZDXBTreeKeyRef::AscendingOrderNumber(Key + part.OffsetInShortKeyBuffer) ^ flip;
    const auto numberAt = [&](std::int32_t Position) {
      return TZDXBTreeKeyRef::AscendingOrderNumber(numbers + Position * entrySize) ^ flip;
    };
    const bool last = Mode == fmLast;
    std::int32_t first = Low;
    // A bound search over [first, first + length): every entry before first is below wanted, or at
    // or below it for fmLast. Example: numbers 3, 5, 5, 7 and wanted 5 end with first 1 for
    // fmFirst and 3 for fmLast, giving entries 1 and 2. Wanted 6 ends at 3 in both modes and is
    // not found.
    for (std::int32_t length = count - Low; length > 0;) {
      const std::int32_t half = length / 2;
      const std::uint64_t n = numberAt(first + half);
      if (last ? n <= wanted : n < wanted) {
        first += half + 1;
        length -= half + 1;
      } else {
        length = half;
      }
    }
    // For fmLast the equal candidate is the one before the bound; it still has to be checked, as
    // the bound may sit at Low or the entry before it may differ.
    const std::int32_t equal = last ? first - 1 : first;
    if (equal >= Low && equal < count && numberAt(equal) == wanted) {
      Kind = fkFound;
      return equal;
    }
    Kind = fkNotFound;
    return first;
  }
  // The binary search, made once for each way of comparing keys.
  const auto search = [&](const auto& compareKey) {
    std::int32_t lo = Low, hi = count - 1;
    while (lo <= hi) {
      // Entry counts are 16-bit, so lo + hi cannot overflow.
      std::int32_t mid = (lo + hi) / 2;
      const std::int32_t c = withReference(mid, compareKey(mid));
      if (c < 0) {
        hi = mid - 1;
      } else if (c > 0) {
        lo = mid + 1;
      } else {
        Kind = fkFound;
        if (Mode == fmAny) return mid;
        // The keys equal to Key stand together around mid. Their end on the asked
        // side is searched in steps that double, then halved: a key many entries
        // share costs the logarithm of their number, not their number, and one
        // that few share (the common case) a compare or two.
        const std::int32_t toward = Mode == fmFirst ? -1 : 1;
        // edge is the first position outside the searchable range on the asked side, Low - 1 or
        // count, and stops the doubling there.
        const std::int32_t edge = Mode == fmFirst ? Low - 1 : count;
        std::int32_t equal = mid, other = edge;
        // Example: equal keys at 4 to 9, mid 8, fmFirst. Probes 7 and 5 are equal and probe 1 is
        // not, so other is 1. Halving then tries 3, which is unequal, and 4, which is equal, and
        // returns 4.
        for (std::int32_t step = 1;; step *= 2) {
          const std::int32_t probe = equal + toward * step;
          if (toward < 0 ? probe <= edge : probe >= edge) break;
          if (compareKey(probe) != 0) {
            other = probe;
            break;
          }
          equal = probe;
        }
        // compareKey(equal) == 0; other is unequal or past the entries.
        while (std::abs(other - equal) > 1) {
          const std::int32_t m = equal + (other - equal) / 2;
          if (compareKey(m) == 0)
            equal = m;
          else
            other = m;
        }
        return equal;
      }
    }
    Kind = fkNotFound;
    return lo;
  };
  // Integer keys compare inline.
  if (k.ComparesIntegersOnly())
    return search([&](std::int32_t Position) {
      return k.CompareIntegers(Key, entries + Position * entrySize);
    });
  return search([&](std::int32_t Position) {
    const std::uint8_t* e = entries + Position * entrySize;
    return k.CompareShortKeys(Key, e, MayUseFullKeys, SessionID, nullptr,
                              leaf ? e + keySize : nullptr);
  });
}

// Checks the last entry first: a new entry that sorts after it goes at the end without a binary
// search, as happens for keys added in ascending order. A tie with the last key is decided by
// Reference when one is given. Otherwise, or when the entry sorts at or before the last,
// FindPosition with fmAny decides.
std::int32_t TZDXBTreePageController::FindInsertPosition(std::int32_t SessionID,
                                                         const std::uint8_t* Key,
                                                         const std::uint8_t* Reference,
                                                         TFindKind& Kind) {
  const std::int32_t count = FPage.EntryCount();
  if (count > 0) {
    const std::int32_t last = count - 1;
    std::int32_t c = CompareKeyAt(true, SessionID, Key, last);
    if (c == 0 && Reference) c = CompareEntry(true, SessionID, Key, Reference, last);
    if (c > 0) {
      Kind = fkNotFound;
      return count;
    }
  }
  return FindPosition(true, SessionID, Key, Reference, 0, Kind, fmAny);
}

// Moves the upper half of an over-full page to a new page: with h = count / 2, this page keeps
// entries 0 to h - 1. Example: 7 entries keep 3 and move 4. The new page's first key becomes its
// separator in the parent.
void TZDXBTreePageController::Split(std::int32_t SessionID, TZDXKeyPath& KeyPath) {
  TZDXPageManager& m = FPage.Manager();
  TZDXBTreeKeyRef& k = KeyRef();
  const std::int32_t count = FPage.EntryCount();
  const std::int32_t h = count / 2;
  // A root keeps its page number: both halves go to two new pages, linked as siblings, and the
  // root becomes a node over them.
  if (FPage.IsRoot()) {
    TZDXBTreePage L(m, k), R(m, k);
    L.Add(SessionID);
    R.Add(SessionID);
    L.CopyFrom(FPage, 0, h);
    R.CopyFrom(FPage, h, count - h);
    L.SetIsRoot(false);
    R.SetIsRoot(false);
    L.SetRightPageNo(R.PageNo());
    R.SetLeftPageNo(L.PageNo());
    L.MarkDirty();
    R.MarkDirty();
    // The root becomes a node over the two halves and keeps its page number.
    FPage.SetIsLeaf(false);
    FPage.SetEntryCount(0);
    const PageRef left(L.PageNo()), right(R.PageNo());
    // Entry 0 points at the left half with a zero key; entry 1 is keyed by the right half's first
    // key.
    InsertEntryAt(nullptr, left.bytes, 0);
    InsertEntryAt(R.GetPKey(0), right.bytes, 1);
    FPage.MarkDirty();
    return;
  }
  TZDXBTreePage N(m, k);
  N.Add(SessionID);
  // The new page takes this page's header, leaf flag included, and takes its place between this
  // page and its old right neighbour.
  N.CopyFrom(FPage, h, count - h);
  const std::int32_t right = FPage.RightPageNo();
  N.SetRightPageNo(right);
  N.SetLeftPageNo(FPage.PageNo());
  N.MarkDirty();
  // The old right neighbour, if there is one, must now point back at the new page.
  if (right != -1) {
    TZDXBTreePage R(m, k);
    R.Get(SessionID, right);
    R.SetLeftPageNo(N.PageNo());
    R.MarkDirty();
  }
  FPage.SetRightPageNo(N.PageNo());
  FPage.SetEntryCount(h);
  FPage.MarkDirty();
  // After DecLevel the current path item must be the parent's. The parent is fetched by that
  // item's page number, and its InsertNodeEntry puts the new entry right after the item's entry
  // number, beside this page. The parent may split in turn; IncLevel restores the path's level
  // afterwards.
  KeyPath.DecLevel();
  TZDXBTreePage parent(m, k);
  parent.Get(SessionID, KeyPath.GetCurrentPageNo());
  const PageRef newRef(N.PageNo());
  parent.InsertNodeEntry(SessionID, N.GetPKey(0), newRef.bytes, KeyPath);
  parent.MarkDirty();
  KeyPath.IncLevel();
}

// A root is never merged. The left neighbour is tried first, then the right; true means this
// page's entries moved and its page was freed.
bool TZDXBTreePageController::TryMerge(std::int32_t SessionID, TZDXKeyPath& KeyPath) {
  if (FPage.IsRoot()) return false;
  const std::int32_t left = FPage.LeftPageNo(), right = FPage.RightPageNo();
  if (left != -1 && MergeWith(SessionID, left, KeyPath)) return true;
  return right != -1 && MergeWith(SessionID, right, KeyPath);
}

// Moves all of this page's entries into the neighbour S, fixes the sibling links, removes this
// page's entry from the parent and frees this page. Returns false, with no page changed, when the
// entries do not fit in S.
bool TZDXBTreePageController::MergeWith(std::int32_t SessionID, std::int32_t NeighbourPageNo,
                                        TZDXKeyPath& KeyPath) {
  TZDXPageManager& m = FPage.Manager();
  TZDXBTreeKeyRef& k = KeyRef();
  TZDXBTreePage S(m, k);
  S.Get(SessionID, NeighbourPageNo);
  // A neighbour on another level has entries of another size: a damaged link.
  if (S.IsLeaf() != FPage.IsLeaf()) RaiseAt(ZDXErrBTreeDamagedPage, NeighbourPageNo, 0);
  if (!CanMergeWith(S)) return false;
  const std::int32_t left = FPage.LeftPageNo(), right = FPage.RightPageNo();
  const std::int32_t count = FPage.EntryCount();
  // With intoLeft the entries go after S's own and S takes this page's right link; otherwise they
  // go in front of S's entries and S takes the left link.
  const bool intoLeft = NeighbourPageNo == left;
  // The neighbour on the other side now links to S.
  const std::int32_t other = intoLeft ? right : left;
  if (other != -1) {
    TZDXBTreePage O(m, k);
    O.Get(SessionID, other);
    if (intoLeft)
      O.SetLeftPageNo(left);
    else
      O.SetRightPageNo(right);
    O.MarkDirty();
  }
  // The path's current item becomes the parent's, whose entry number is the entry for this page
  // that the parent deletes.
  KeyPath.DecLevel();
  TZDXKeyBuffer separator;
  if (intoLeft) {
    // Entry 0 of a node becomes a compared separator in S: give it a real key.
    if (!FPage.IsLeaf() && count > 0) {
      TZDXKeyBuffer first = k.NewShortKey();
      FPage.GetFirstKey(SessionID, first.get());
      FPage.UpdateKey(0, first.get());
    }
    S.AppendFrom(FPage, 0, count);
    S.SetRightPageNo(right);
  } else {
    // Prepending moves S's entry 0 behind this page's entries, where its key is compared, so it
    // too gets its subtree's first key.
    if (!S.IsLeaf()) {
      TZDXKeyBuffer first = k.NewShortKey();
      S.GetFirstKey(SessionID, first.get());
      S.UpdateKey(0, first.get());
    }
    S.InsertFrom(FPage, 0, count);
    S.SetLeftPageNo(left);
    // S's separator above must fall to S's new first key.
    separator = k.NewShortKey();
    S.GetFirstKey(SessionID, separator.get());
  }
  S.MarkDirty();
  TZDXBTreePage parent(m, k);
  parent.Get(SessionID, KeyPath.GetCurrentPageNo());
  if (parent.IsLeaf()) RaiseAt(ZDXErrBTreeDamagedPage, parent.PageNo(), 0);
  // separator is filled only when merging to the right, and DeleteNodeEntry reads it only when
  // MergeWithLeft is false.
  parent.FNodeController.DeleteNodeEntry(SessionID, KeyPath, intoLeft, separator.get());
  // This page's entries now live in S; its page is freed last, after the parent no longer refers
  // to it.
  FPage.RemoveIndexPage(SessionID, FPage.PageNo());
  return true;
}

// ---------------------------------------------------------------------------
// TZDXBTreeLeafController

std::int32_t TZDXBTreeLeafController::CompareEntry(bool, std::int32_t, const std::uint8_t*,
                                                   const std::uint8_t* Reference,
                                                   std::int32_t Position) {
  // In a leaf, entries with equal keys are ordered by reference alone.
  return CompareReferenceAt(Reference, Position);
}

// Equal keys are allowed: kind is not checked, and Reference places the new entry among them. An
// overflow splits the page, and the key path item for this leaf is added only when no split
// happened.
void TZDXBTreeLeafController::InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  TFindKind kind;
  const std::int32_t p = FindInsertPosition(SessionID, Key, Reference, kind);
  InsertEntryAt(Key, Reference, p);
  if (IsOverflow()) {
    Split(SessionID, KeyPath);
  } else {
    FPage.MarkDirty();
    KeyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
  }
}

// Returns the position of the entry with this key and reference, or -1. A null Key makes it a
// linear scan by reference alone.
std::int32_t TZDXBTreeLeafController::FindExactEntry(std::int32_t SessionID,
                                                     const std::uint8_t* Key,
                                                     const std::uint8_t* Reference) {
  const std::int32_t count = FPage.EntryCount();
  if (Key == nullptr) {
    for (std::int32_t p = 0; p < count; ++p)
      if (CompareReferenceAt(Reference, p) == 0) return p;
    return -1;
  }
  // Key and reference order the leaf's entries: the search lands on the entry
  // itself, however many share its key.
  TFindKind kind;
  const std::int32_t p = FindPosition(true, SessionID, Key, Reference, 0, kind, fmAny);
  return kind == fkFound ? p : -1;
}

// Returns false when the entry is not on this leaf. A leaf left under half full tries to merge,
// and stays as it is when neither neighbour has room.
bool TZDXBTreeLeafController::DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  const std::int32_t p = FindExactEntry(SessionID, Key, Reference);
  if (p < 0) return false;
  DeleteEntryAt(p);
  FPage.MarkDirty();
  if (IsUnderflow()) TryMerge(SessionID, KeyPath);
  return true;
}

// A leaf frees its own page unless it is the root and the caller keeps the root.
void TZDXBTreeLeafController::FreeAllPages(std::int32_t SessionID, bool KeepRootPage) {
  if (!(FPage.IsRoot() && KeepRootPage)) FPage.RemoveIndexPage(SessionID, FPage.PageNo());
}

// Within this leaf, each entry must sort strictly before the next by key and then by reference, so
// two equal entries count as damage; only a root leaf may be empty.
void TZDXBTreeLeafController::CheckIntegrity(std::int32_t SessionID, TZDXKeyPath&) {
  const std::int32_t count = FPage.EntryCount();
  if (count == 0 && !FPage.IsRoot()) RaiseAt(ZDXErrBTreeEmptyPageInTree, FPage.PageNo(), 0);
  TZDXBTreeKeyRef& k = KeyRef();
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    // Whole values decide, read from the records where cut keys cannot tell.
    const std::int32_t c =
        k.CompareShortKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1), true, SessionID,
                           FPage.GetPReference(i), FPage.GetPReference(i + 1));
    if (c > 0 || (c == 0 && CompareReferenceAt(FPage.GetPReference(i), i + 1) >= 0))
      RaiseAt(ZDXErrBTreeLeafOrder, FPage.PageNo(), i);
  }
}

// On a match the path gets this leaf's item; on no match it is left as it was.
bool TZDXBTreeLeafController::FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                        const std::uint8_t* Reference, TZDXKeyPath& Position) {
  const std::int32_t p = FindExactEntry(SessionID, Key, Reference);
  if (p < 0) return false;
  Position.AddItem(FPage.PageNo(), p, FPage.EntryCount());
  return true;
}

bool TZDXBTreeLeafController::GetFirstPosition(std::int32_t, TZDXKeyPath& Position) {
  if (FPage.EntryCount() == 0) return false;
  Position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  return true;
}

bool TZDXBTreeLeafController::GetLastPosition(std::int32_t, TZDXKeyPath& Position) {
  const std::int32_t count = FPage.EntryCount();
  if (count == 0) return false;
  Position.AddItem(FPage.PageNo(), count - 1, count);
  return true;
}

// Finds on this leaf the first (First) or last entry that meets Operator against Key; a null Key
// finds the first or last entry. Example with keys 2, 4, 4, 6: scGreater 4 finds entry 3 from
// either end, and scLowerEqual 4 finds 0 for First and 2 for Last. scLower 4 finds 0 both ways,
// and scGreaterEqual 7 finds none.
bool TZDXBTreeLeafController::FindByCondition(std::int32_t SessionID, bool First,
                                              const std::uint8_t* Key, TZDXSearchCondition Operator,
                                              TZDXKeyPath& Position) {
  const std::int32_t count = FPage.EntryCount();
  TFindKind kind;
  std::int32_t p = -1;
  auto find = [&](TFindMode mode) {
    return FindPosition(true, SessionID, Key, nullptr, 0, kind, mode);
  };
  // A null Key makes every operator act as scNone, so no comparison reads it.
  if (Key == nullptr) Operator = scNone;
  if (First) {
    switch (Operator) {
      case scNone:
        p = 0;
        break;
      case scEqual: {
        const std::int32_t q = find(fmFirst);
        if (kind == fkFound) p = q;
        break;
      }
      case scLower:
        // Some entry is below Key exactly when the first entry not below it is past 0, and then
        // entry 0 is the first such entry.
        if (find(fmFirst) != 0) p = 0;
        break;
      case scGreater: {
        // The first entry above Key follows the last equal one, or is the insert position when
        // none is equal.
        std::int32_t q = find(fmLast);
        if (kind == fkFound) ++q;
        if (q < count) p = q;
        break;
      }
      case scLowerEqual:
        // Entry 0 is the smallest, so it meets the condition exactly when any entry does.
        if (CompareKeyAt(true, SessionID, Key, 0) >= 0) p = 0;
        break;
      case scGreaterEqual: {
        const std::int32_t q = find(fmFirst);
        if (q < count) p = q;
        break;
      }
    }
  } else {
    switch (Operator) {
      case scNone:
        p = count - 1;
        break;
      case scEqual: {
        const std::int32_t q = find(fmLast);
        if (kind == fkFound) p = q;
        break;
      }
      case scLower:
        // The last entry below Key stands just before the first not below it; the result is -1
        // when there is none.
        p = find(fmFirst) - 1;
        break;
      case scGreater: {
        std::int32_t q = find(fmLast);
        if (kind == fkFound) ++q;
        // When any entry is above Key, the last entry is.
        if (q < count) p = count - 1;
        break;
      }
      case scLowerEqual: {
        const std::int32_t q = find(fmLast);
        // The last entry at or below Key is the last equal one, or the one before the insert
        // position.
        p = kind == fkFound ? q : q - 1;
        break;
      }
      case scGreaterEqual: {
        const std::int32_t q = find(fmAny);
        // Some entry is at or above Key when one is equal or the insert position lies inside the
        // page; then the last entry is.
        if (kind == fkFound || q < count) p = count - 1;
        break;
      }
    }
  }
  // Covers the empty leaf and the -1 or count results of the cases above.
  if (p < 0 || p >= count) return false;
  Position.AddItem(FPage.PageNo(), p, count);
  return true;
}

// An empty leaf gives a key of zeros.
void TZDXBTreeLeafController::GetFirstKey(std::int32_t, std::uint8_t* Key) {
  if (FPage.EntryCount() == 0) {
    std::memset(Key, 0, static_cast<std::size_t>(FPage.KeyPrefixSize()));
    return;
  }
  std::memcpy(Key, FPage.GetPKey(0), static_cast<std::size_t>(FPage.KeyPrefixSize()));
}

void TZDXBTreeLeafController::GetLastKey(std::int32_t, std::uint8_t* Key) {
  const std::int32_t count = FPage.EntryCount();
  if (count == 0) {
    std::memset(Key, 0, static_cast<std::size_t>(FPage.KeyPrefixSize()));
    return;
  }
  std::memcpy(Key, FPage.GetPKey(count - 1), static_cast<std::size_t>(FPage.KeyPrefixSize()));
}

void TZDXBTreeLeafController::GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key,
                                            std::uint8_t* Reference) {
  GetFirstKey(SessionID, Key);
  // The reference is written only when there is an entry; an empty leaf leaves the caller's buffer
  // as it was.
  if (FPage.EntryCount() > 0)
    std::memcpy(Reference, FPage.GetPReference(0), static_cast<std::size_t>(FPage.ReferenceSize()));
}

void TZDXBTreeLeafController::GetLastEntry(std::int32_t SessionID, std::uint8_t* Key,
                                           std::uint8_t* Reference) {
  GetLastKey(SessionID, Key);
  const std::int32_t count = FPage.EntryCount();
  if (count > 0)
    std::memcpy(Reference, FPage.GetPReference(count - 1),
                static_cast<std::size_t>(FPage.ReferenceSize()));
}

// ---------------------------------------------------------------------------
// TZDXBTreeNodeController

std::int32_t TZDXBTreeNodeController::ChildAt(std::int32_t Position) const {
  // The child's page number, stored little-endian in the entry's reference.
  return rtl::ReadLE<std::int32_t>(FPage.GetPReference(Position));
}

void TZDXBTreeNodeController::GetChild(TZDXBTreePage& Child, std::int32_t SessionID,
                                       std::int32_t Position) const {
  // A tree is never deeper than a key path holds: deeper means a damaged page
  // leads back up, which would otherwise recurse without end.
  const std::int32_t pageNo = ChildAt(Position);
  if (FPage.FDepth + 1 >= ZDXMaxKeyPathItems) RaiseAt(ZDXErrBTreeDamagedPage, pageNo, Position);
  Child.Get(SessionID, pageNo);
  // The child records its depth, so its own GetChild calls carry the count on.
  Child.FDepth = FPage.FDepth + 1;
}

std::int32_t TZDXBTreeNodeController::CompareEntry(bool, std::int32_t SessionID,
                                                   const std::uint8_t* Key,
                                                   const std::uint8_t* Reference,
                                                   std::int32_t Position) {
  // Keys equal to a separator are told apart by the first entry of that child,
  // with whole values and references. The whole values of Key come from the
  // record buffer it was made from, as at the leaves: its record may be gone
  // (the place of a vanished record) or not yet hold these values.
  // The first entry is read in place on the subtree's leftmost leaf, which stays
  // held while it is compared.
  TZDXBTreeKeyRef& k = KeyRef();
  TZDXBTreePage child(FPage.Manager(), k);
  // The same page object follows entry 0 down every level to the leftmost leaf, so only one page
  // is held at a time.
  GetChild(child, SessionID, Position);
  while (!child.IsLeaf()) child.FNodeController.GetChild(child, SessionID, 0);
  if (child.EntryCount() == 0) {
    // Only a damaged tree has an empty leaf below a node: its first entry reads as
    // zeros, as GetFirstEntry gives it.
    EntryBuffer first(k);
    child.GetFirstEntry(SessionID, first.key.get(), first.ref.data());
    child.Put();
    const std::int32_t c =
        k.CompareShortKeys(Key, first.key.get(), true, SessionID, nullptr, first.ref.data());
    return c != 0
               ? c
               : TZDXBTreeKeyRef::CompareReferences(Reference, first.ref.data(), k.ReferenceSize());
  }
  const std::uint8_t* firstRef = child.GetPReference(0);
  const std::int32_t c =
      k.CompareShortKeys(Key, child.GetPKey(0), true, SessionID, nullptr, firstRef);
  return c != 0 ? c : TZDXBTreeKeyRef::CompareReferences(Reference, firstRef, k.ReferenceSize());
}

// Picks the child as FindPlace does for a node, adds this node's path item and recurses; the leaf
// below inserts and may split, reaching back up through the path.
void TZDXBTreeNodeController::InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  TFindKind kind;
  // Entry 0's key is not compared, so the search starts at 1; when no separator equals the entry,
  // the child before the insert position takes it.
  std::int32_t p = FindPosition(false, SessionID, Key, Reference, 1, kind, fmAny);
  if (kind != fkFound) --p;
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  // The entry goes below the next separator by the first entry of the next
  // child when cut keys could not tell it from the separator; that separator
  // then becomes that first key, so it still bounds this child from above.
  if (p + 1 < FPage.EntryCount() && KeyRef().MayHideOrder() &&
      CompareKeyAt(false, SessionID, Key, p + 1) == 0) {
    TZDXKeyBuffer first = KeyRef().NewShortKey();
    GetChild(child, SessionID, p + 1);
    child.GetFirstKey(SessionID, first.get());
    child.Put();
    // The separator is rewritten only when it differs, so an unchanged node is not marked dirty.
    if (std::memcmp(first.get(), FPage.GetPKey(p + 1),
                    static_cast<std::size_t>(FPage.KeyPrefixSize())) != 0) {
      FPage.UpdateKey(p + 1, first.get());
      FPage.MarkDirty();
    }
  }
  // The item is added before the child recursion, so a split below finds this node as its parent.
  KeyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
  GetChild(child, SessionID, p);
  child.InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

// Makes the same child choice as InsertLeafEntry, so the deletion reaches the leaf where the entry
// was put.
bool TZDXBTreeNodeController::DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  TFindKind kind;
  std::int32_t p = FindPosition(false, SessionID, Key, Reference, 1, kind, fmAny);
  if (kind != fkFound) --p;
  KeyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, p);
  return child.DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

// Frees the subtree bottom-up: each child's subtree first, then this page unless it is the kept
// root. One child object is reused and put back after each child.
void TZDXBTreeNodeController::FreeAllPages(std::int32_t SessionID, bool KeepRootPage) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  for (std::int32_t i = 0; i < FPage.EntryCount(); ++i) {
    GetChild(child, SessionID, i);
    child.FreeAllPages(SessionID, KeepRootPage);
    child.Put();
  }
  if (!(FPage.IsRoot() && KeepRootPage)) FPage.RemoveIndexPage(SessionID, FPage.PageNo());
}

// Checks the subtree depth-first. Before each child, the path must not already hold this page,
// which catches links that lead back up, and adjacent children must name each other as left and
// right siblings. The path item is removed after each child, so the path holds only the current
// branch.
void TZDXBTreeNodeController::CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath) {
  const std::int32_t count = FPage.EntryCount();
  const std::int32_t pageNo = FPage.PageNo();
  if (count == 0) RaiseAt(ZDXErrBTreeEmptyPageInTree, pageNo, 0);
  TZDXBTreeKeyRef& k = KeyRef();
  TZDXBTreePage child(FPage.Manager(), k);
  for (std::int32_t i = 0; i < count; ++i) {
    if (KeyPath.PageExists(pageNo)) RaiseAt(ZDXErrBTreeCircularLinks, pageNo, i);
    KeyPath.AddItem(pageNo, i, count);
    GetChild(child, SessionID, i);
    if (i > 0 && child.LeftPageNo() != ChildAt(i - 1)) RaiseAt(ZDXErrBTreeLeftLink, pageNo, i);
    if (i < count - 1 && child.RightPageNo() != ChildAt(i + 1))
      RaiseAt(ZDXErrBTreeRightLink, pageNo, i);
    child.CheckIntegrity(SessionID, KeyPath);
    child.Put();
    KeyPath.DeleteLastItem();
  }
  // Separators against each other and against the subtrees beside them.
  EntryBuffer last(k), first(k);
  // Entry 0 has no compared key, so these checks start at separator 1; each one compares separator
  // i with the last entry of child i - 1 and the first entry of child i.
  for (std::int32_t i = 1; i < count; ++i) {
    // Separators must not fall by short keys; equal separators are allowed, as equal keys may span
    // children.
    if (i + 1 < count &&
        k.CompareShortKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1), false, -1, nullptr, nullptr) > 0)
      RaiseAt(ZDXErrBTreeNodeOrder, pageNo, i);
    GetChild(child, SessionID, i - 1);
    child.GetLastEntry(SessionID, last.key.get(), last.ref.data());
    GetChild(child, SessionID, i);
    child.GetFirstEntry(SessionID, first.key.get(), first.ref.data());
    child.Put();
    if (k.CompareShortKeys(last.key.get(), FPage.GetPKey(i), false, -1, nullptr, nullptr) > 0)
      RaiseAt(ZDXErrBTreeChildLastKey, pageNo, i);
    if (k.CompareShortKeys(first.key.get(), FPage.GetPKey(i), false, -1, nullptr, nullptr) < 0)
      RaiseAt(ZDXErrBTreeChildFirstKey, pageNo, i);
    // The entries on both sides of a separator, in whole-value order.
    const std::int32_t c = k.CompareShortKeys(last.key.get(), first.key.get(), true, SessionID,
                                              last.ref.data(), first.ref.data());
    if (c > 0 || (c == 0 && TZDXBTreeKeyRef::CompareReferences(last.ref.data(), first.ref.data(),
                                                               k.ReferenceSize()) >= 0))
      RaiseAt(ZDXErrBTreeEqualKeysOrder, pageNo, i);
  }
}

// Sets A and B to the first and last child, both included, that may hold an entry meeting
// Operator; a null Key or scNone gives all children. Example with separators 10, 20, 30 at entries
// 1 to 3: scEqual 20 gives children 1 to 2 and scEqual 15 child 1. scLower 20 gives children 0 to
// 1, scGreater 20 children 2 to 3, and scGreater 15 children 1 to 3.
void TZDXBTreeNodeController::GetChildRange(std::int32_t SessionID, const std::uint8_t* Key,
                                            TZDXSearchCondition Operator, std::int32_t& A,
                                            std::int32_t& B) {
  const std::int32_t count = FPage.EntryCount();
  A = 0;
  B = count - 1;
  if (Key == nullptr || Operator == scNone) return;
  if (KeyRef().MayHideOrder()) {
    // Separator i stands for a value W(i): all of child i - 1 at or below it, all
    // of child i at or above it. A cut separator that cannot tell its side of
    // Key is replaced by child i's first entry F(i), compared by whole values;
    // W(i) <= F(i) <= W(i + 1), so the answers stay in order for a binary search.
    TZDXBTreeKeyRef& k = KeyRef();
    // Caches each separator's answer, so the binary searches below compare each separator at most
    // once; 2 marks one not yet compared.
    std::vector<std::int8_t> known(static_cast<std::size_t>(count), 2);
    // side(i) is the comparison of Key with separator i: negative when Key is below it.
    auto side = [&](std::int32_t i) -> std::int32_t {
      std::int8_t& m = known[static_cast<std::size_t>(i)];
      if (m != 2) return m;
      // When the cut separator cannot place Key, child i's first entry is read and compared by
      // whole values instead.
      std::int32_t d = k.CompareShortKeysOnly(Key, FPage.GetPKey(i));
      if (d == ZDXKeyOrderUndecided) {
        TZDXBTreePage child(FPage.Manager(), k);
        GetChild(child, SessionID, i);
        EntryBuffer first(k);
        child.GetFirstEntry(SessionID, first.key.get(), first.ref.data());
        child.Put();
        d = k.CompareShortKeys(Key, first.key.get(), true, SessionID, nullptr, first.ref.data());
      }
      m = static_cast<std::int8_t>(d);
      return d;
    };
    // The first separator whose answer is at most Limit; count when none is.
    auto firstAtMost = [&](std::int32_t Limit) {
      // Binary search over separators 1 to count - 1 for the first answer at most Limit: 0 finds
      // the first separator at or above Key, and -1 the first above it.
      std::int32_t lo = 1, hi = count;
      while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (side(mid) <= Limit)
          hi = mid;
        else
          lo = mid + 1;
      }
      return lo;
    };
    // Child i - 1 can hold keys up to separator i, so each bound is one before the separator
    // found. Equal keys lie from the child before the first separator not below Key to the child
    // before the first separator above it.
    switch (Operator) {
      case scEqual:
        A = firstAtMost(0) - 1;
        B = firstAtMost(-1) - 1;
        break;
      case scLower:
        B = firstAtMost(0) - 1;
        break;
      case scLowerEqual:
        B = firstAtMost(-1) - 1;
        break;
      case scGreater:
        A = firstAtMost(-1) - 1;
        break;
      case scGreaterEqual:
        A = firstAtMost(0) - 1;
        break;
      case scNone:
        break;
    }
    A = std::max(A, 0);
    B = std::min(B, count - 1);
    return;
  }
  // Without hidden order, separators are searched directly from entry 1; a found separator's left
  // child may also hold equal keys, so A steps back one from it.
  TFindKind kind;
  auto find = [&](TFindMode mode) {
    return FindPosition(false, SessionID, Key, nullptr, 1, kind, mode);
  };
  switch (Operator) {
    case scEqual: {
      const std::int32_t f = find(fmFirst);
      if (kind == fkFound) {
        A = std::max(f - 1, 0);
        B = find(fmLast);
      } else {
        A = f - 1;
        B = A;
      }
      break;
    }
    case scLower:
      B = find(fmFirst) - 1;
      break;
    case scGreater: {
      const std::int32_t l = find(fmLast);
      A = kind == fkFound ? l : l - 1;
      break;
    }
    case scLowerEqual: {
      const std::int32_t l = find(fmLast);
      B = kind == fkFound ? l : l - 1;
      break;
    }
    case scGreaterEqual:
      A = find(fmFirst) - 1;
      break;
    case scNone:
      break;
  }
  // Keeps both bounds within the node's children.
  A = std::max(A, 0);
  B = std::min(B, count - 1);
}

// With a Key the entry can be in one child only, chosen as deletion chooses it; without one, every
// child is searched in order by reference. Each path item that leads nowhere is removed, so the
// path ends at the match or as it was.
bool TZDXBTreeNodeController::FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                        const std::uint8_t* Reference, TZDXKeyPath& Position) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  const std::int32_t count = FPage.EntryCount();
  if (Key) {
    // Key and reference name one place in the order: one child, as a deletion finds it.
    TFindKind kind;
    std::int32_t p = FindPosition(false, SessionID, Key, Reference, 1, kind, fmAny);
    if (kind != fkFound) --p;
    Position.AddItem(FPage.PageNo(), p, count);
    GetChild(child, SessionID, p);
    if (child.FindEntry(SessionID, Key, Reference, Position)) return true;
    Position.DeleteLastItem();
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    Position.AddItem(FPage.PageNo(), i, count);
    GetChild(child, SessionID, i);
    if (child.FindEntry(SessionID, Key, Reference, Position)) return true;
    Position.DeleteLastItem();
  }
  return false;
}

// Follows entry 0 at each level to the leftmost leaf, adding a path item per level; the result is
// false only when that leaf is empty.
bool TZDXBTreeNodeController::GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position) {
  Position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, 0);
  return child.GetFirstPosition(SessionID, Position);
}

bool TZDXBTreeNodeController::GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position) {
  const std::int32_t count = FPage.EntryCount();
  Position.AddItem(FPage.PageNo(), count - 1, count);
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, count - 1);
  return child.GetLastPosition(SessionID, Position);
}

// Tries the children in the range from the near end, from a upward for First and from b downward
// otherwise. A child in range may hold no match, such as the one left of an equal separator, so
// the search moves to the next child and removes the item it added.
bool TZDXBTreeNodeController::FindByCondition(std::int32_t SessionID, bool First,
                                              const std::uint8_t* Key, TZDXSearchCondition Operator,
                                              TZDXKeyPath& Position) {
  std::int32_t a, b;
  GetChildRange(SessionID, Key, Operator, a, b);
  const std::int32_t count = FPage.EntryCount();
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  for (std::int32_t n = 0; n <= b - a; ++n) {
    const std::int32_t i = First ? a + n : b - n;
    Position.AddItem(FPage.PageNo(), i, count);
    GetChild(child, SessionID, i);
    if (child.FindByCondition(SessionID, First, Key, Operator, Position)) return true;
    Position.DeleteLastItem();
  }
  return false;
}

void TZDXBTreeNodeController::GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, 0);
  child.GetFirstKey(SessionID, Key);
}

void TZDXBTreeNodeController::GetLastKey(std::int32_t SessionID, std::uint8_t* Key) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, FPage.EntryCount() - 1);
  child.GetLastKey(SessionID, Key);
}

void TZDXBTreeNodeController::GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key,
                                            std::uint8_t* Reference) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, 0);
  child.GetFirstEntry(SessionID, Key, Reference);
}

void TZDXBTreeNodeController::GetLastEntry(std::int32_t SessionID, std::uint8_t* Key,
                                           std::uint8_t* Reference) {
  TZDXBTreePage child(FPage.Manager(), KeyRef());
  GetChild(child, SessionID, FPage.EntryCount() - 1);
  child.GetLastEntry(SessionID, Key, Reference);
}

// The new entry goes right after the path's entry at this level, which is the child that was
// split; a node with at most one entry appends instead. Example: path entry 2 in a 5-entry node
// puts the new entry at 3. An overflow splits this node in turn.
void TZDXBTreeNodeController::InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TZDXKeyPath& KeyPath) {
  const std::int32_t count = FPage.EntryCount();
  const std::int32_t place = count > 1 ? KeyPath.Item(KeyPath.ItemNo).EntryNo + 1 : count;
  InsertEntryAt(Key, Reference, place);
  if (IsOverflow())
    Split(SessionID, KeyPath);
  else
    FPage.MarkDirty();
}

// Removes entry e, the child whose entries were merged away, after fixing the separators that
// bound the surviving pages. This node may then merge with a sibling itself, and a root node left
// with one child takes that child's place.
void TZDXBTreeNodeController::DeleteNodeEntry(std::int32_t SessionID, TZDXKeyPath& KeyPath,
                                              bool MergeWithLeft,
                                              const std::uint8_t* NewSeparator) {
  TZDXPageManager& m = FPage.Manager();
  TZDXBTreeKeyRef& k = KeyRef();
  const std::int32_t level = KeyPath.ItemNo;
  const std::int32_t e = KeyPath.Item(level).EntryNo;
  const std::int32_t count = FPage.EntryCount();
  // Keep the separators above right.
  TZDXBTreePage above(m, k);
  // Example: merging child 0 to the left moves its entries into the last child of the neighbour on
  // the left, so this node's smallest key is now separator 1, and the ancestor entry that led
  // right into this branch takes it.
  if (MergeWithLeft) {
    // The child's keys went to the left neighbour: this node's lower bound rises
    // to its key at entry 1 in the first ancestor where the path turns right.
    if (e == 0 && count >= 2) {
      // Walks up from the parent level to the first item whose entry is not 0; that entry's key
      // bounds this subtree from below.
      for (std::int32_t lvl = level - 1; lvl >= 0; --lvl) {
        const TZDXKeyPathItem& it = KeyPath.Item(lvl);
        if (it.EntryNo > 0) {
          above.Get(SessionID, it.PageNo);
          above.UpdateKey(it.EntryNo, FPage.GetPKey(1));
          above.MarkDirty();
          break;
        }
      }
    }
  } else if (NewSeparator) {
    // The child's keys went to the right neighbour: its lower bound falls to its
    // new first key, wherever that bound is kept.
    for (std::int32_t lvl = level; lvl >= 0; --lvl) {
      // Looks for the nearest level, starting here, where the path's entry is not the last one;
      // the entry after it is the separator for the right neighbour that took the entries.
      const TZDXKeyPathItem& it = KeyPath.Item(lvl);
      // This level uses its live count, and the levels above use the path's stored count.
      const std::int32_t n = lvl == level ? count : it.EntryCount;
      if (it.EntryNo < n - 1) {
        if (lvl == level) {
          FPage.UpdateKey(it.EntryNo + 1, NewSeparator);
        } else {
          above.Get(SessionID, it.PageNo);
          above.UpdateKey(it.EntryNo + 1, NewSeparator);
          above.MarkDirty();
        }
        break;
      }
    }
  }
  // Any ancestor page fetched above is released before this node changes.
  above.Put();
  // The emptied child's entry goes last, after the separators that still needed the path's entry
  // numbers.
  DeleteEntryAt(e);
  FPage.MarkDirty();
  // The root collapse is tried only when this node could not merge; a non-root node that cannot
  // merge stays under half full.
  if (IsUnderflow() && !TryMerge(SessionID, KeyPath)) {
    // A root node left with one child gives way to it, as often as that holds: at
    // most once per level. A child that is the root itself, or more steps than a
    // tree has levels, is damage that would go round for ever.
    for (std::int32_t level = 0;
         FPage.IsRoot() && !FPage.IsLeaf() && FPage.EntryCount() == 1; ++level) {
      const std::int32_t childNo = ChildAt(0);
      if (childNo == FPage.PageNo() || level >= ZDXMaxKeyPathItems)
        RaiseAt(ZDXErrBTreeCircularLinks, FPage.PageNo(), 0);
      TZDXBTreePage C(m, k);
      C.Get(SessionID, childNo);
      // The child's header comes along, so the root takes the child's leaf flag and entries. The
      // loop ends once the root is a leaf or has more than one entry, and the root flag is then
      // set again.
      FPage.CopyFrom(C, 0, C.EntryCount());
      FPage.SetIsRoot(true);
      FPage.MarkDirty();
      C.Put();
      // The child's page is freed after being put back, since its entries now live in the root
      // page.
      FPage.RemoveIndexPage(SessionID, childNo);
    }
  }
}
