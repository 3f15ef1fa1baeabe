// B-tree pages and their controllers: every index of the engine (table indexes
// of all engines, page indexes of the disk engine) is one B-tree kept in pages of
// a page manager and compared through a key reference.
//
// Page data (after the page manager's header, page type 12; little-endian):
//   0 IsRoot (1), 1 IsLeaf (1), 2 LeftPageNo (4, -1 none), 6 RightPageNo (4),
//   10 HasKeys (1), 11 HasSuffixes (1, always 0), 12 KeyPrefixSize (2),
//   14 EntryCount (2), 16 PagePrefixSize (2, always 0), 18 entries.
// An entry is a key of KeyPrefixSize bytes and a reference: the key reference's
// ReferenceSize on a leaf, a 4-byte child page number on a node.
//
// Invariants: entries of a page are ordered by key, equal keys by reference; the
// key of node entry i >= 1 is not above any key of child i's subtree and not below
// any key of child i - 1's subtree (node entry 0's key is never compared); pages
// of one level are chained both ways; the root page never changes its number; no
// page but the root is ever left without entries (an emptied page always merges
// into a neighbour, so scans never meet an empty page).
//
// Every view got or added is put back exactly once (the view's destructor does
// it), also when an operation fails. A page is set dirty before its first change,
// so a page changed by an operation that fails half way is in the session's
// change set, which the caller cancels, never a changed clean copy in the cache.
//
// Not thread-safe: callers hold the database object's lock; the page manager
// keeps a page held by one session away from the others.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/btree/ZDXSearchCondition.h"

class TZDXBTreePage;

// Page type of B-tree pages (table index).
inline constexpr std::uint16_t ZDXBTreePageType = 12;
// Bytes of the page data header in front of the entries.
inline constexpr std::int32_t ZDXBTreePageHeaderSize = 18;
// Bytes of a node entry's reference: the child's page number.
inline constexpr std::int32_t ZDXBTreeNodeReferenceSize = 4;
// The fewest entries a page must hold for the splits and merges to work.
inline constexpr std::int32_t ZDXBTreeMinEntriesPerPage = 4;

// 20296 when pages of PageDataSize bytes hold fewer than 4 entries of the key's
// leaf or node entries.
void CheckBTreeKeyFits(std::int32_t PageDataSize, std::int32_t KeySize, std::int32_t ReferenceSize);

class TZDXBTreePageController {
  friend class TZDXBTreePage;

 public:
  explicit TZDXBTreePageController(TZDXBTreePage& Page) : FPage(Page) {}
  virtual ~TZDXBTreePageController() = default;
  TZDXBTreePageController(const TZDXBTreePageController&) = delete;
  TZDXBTreePageController& operator=(const TZDXBTreePageController&) = delete;

  TZDXBTreeKeyRef& KeyRef() const;

  // Used when the keys compare equal: orders (Key, Reference) against entry Position.
  virtual std::int32_t CompareEntry(bool MayUseFullKeys, std::int32_t SessionID,
                                    const std::uint8_t* Key, const std::uint8_t* Reference,
                                    std::int32_t Position) = 0;
  virtual void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                               const std::uint8_t* Reference, TZDXKeyPath& KeyPath) = 0;
  virtual bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                               const std::uint8_t* Reference, TZDXKeyPath& KeyPath) = 0;
  virtual void FreeAllPages(std::int32_t SessionID, bool KeepRootPage) = 0;
  virtual void CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath) = 0;
  virtual bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                         const std::uint8_t* Reference, TZDXKeyPath& Position) = 0;
  virtual bool GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position) = 0;
  virtual bool GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position) = 0;
  virtual bool FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                               TZDXSearchCondition Operator, TZDXKeyPath& Position) = 0;
  virtual void GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) = 0;
  virtual void GetLastKey(std::int32_t SessionID, std::uint8_t* Key) = 0;
  virtual void GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key,
                             std::uint8_t* Reference) = 0;
  virtual void GetLastEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference) = 0;

 protected:
  // Answers of FindPosition.
  enum TFindKind { fkFound = 1, fkNotFound = 2, fkEmpty = 5 };
  // Modes of FindPosition on equal keys: the first, the last, any of them.
  enum TFindMode { fmFirst = 0, fmLast = 1, fmAny = 2 };

  bool HasRoomForEntry() const;
  bool IsOverflow() const;
  bool IsUnderflow() const;
  bool CanMergeWith(const TZDXBTreePage& S) const;
  std::int32_t CompareKeyAt(bool MayUseFullKeys, std::int32_t SessionID, const std::uint8_t* Key,
                            std::int32_t Position);
  std::int32_t CompareReferenceAt(const std::uint8_t* Reference, std::int32_t Position) const;
  void InsertEntryAt(const std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Position);
  void DeleteEntryAt(std::int32_t Position);
  // Binary search over entries Low .. EntryCount - 1, keys compared first and
  // equal keys by CompareEntry when Reference is given: the found entry (on equal
  // keys the first, the last or any one, by Mode), or the place where Key (with
  // Reference) would be inserted.
  std::int32_t FindPosition(bool MayUseFullKeys, std::int32_t SessionID, const std::uint8_t* Key,
                            const std::uint8_t* Reference, std::int32_t Low, TFindKind& Kind,
                            TFindMode Mode);
  // FindPosition over a whole leaf with full keys, mode any, for an entry to be
  // inserted: the last entry is tried first, as keys arriving in ascending order
  // (and equal keys with ascending references) go after it.
  std::int32_t FindInsertPosition(std::int32_t SessionID, const std::uint8_t* Key,
                                  const std::uint8_t* Reference, TFindKind& Kind);
  void Split(std::int32_t SessionID, TZDXKeyPath& KeyPath);
  // Merges this page into a neighbour when possible (never the root); a page
  // without entries always merges.
  bool TryMerge(std::int32_t SessionID, TZDXKeyPath& KeyPath);
  bool MergeWith(std::int32_t SessionID, std::int32_t NeighbourPageNo, TZDXKeyPath& KeyPath);

  TZDXBTreePage& FPage;
};

class TZDXBTreeLeafController : public TZDXBTreePageController {
 public:
  using TZDXBTreePageController::TZDXBTreePageController;
  std::int32_t CompareEntry(bool MayUseFullKeys, std::int32_t SessionID, const std::uint8_t* Key,
                            const std::uint8_t* Reference, std::int32_t Position) override;
  void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath) override;
  bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath) override;
  void FreeAllPages(std::int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath) override;
  bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                 TZDXKeyPath& Position) override;
  bool GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position) override;
  bool GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position) override;
  bool FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                       TZDXSearchCondition Operator, TZDXKeyPath& Position) override;
  void GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) override;
  void GetLastKey(std::int32_t SessionID, std::uint8_t* Key) override;
  void GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference) override;
  void GetLastEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference) override;

 private:
  // The place of the entry (Key, Reference), -1 when absent; without Key the
  // first entry with that reference.
  std::int32_t FindExactEntry(std::int32_t SessionID, const std::uint8_t* Key,
                              const std::uint8_t* Reference);
};

class TZDXBTreeNodeController : public TZDXBTreePageController {
 public:
  using TZDXBTreePageController::TZDXBTreePageController;
  std::int32_t CompareEntry(bool MayUseFullKeys, std::int32_t SessionID, const std::uint8_t* Key,
                            const std::uint8_t* Reference, std::int32_t Position) override;
  void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath) override;
  bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath) override;
  void FreeAllPages(std::int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath) override;
  bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                 TZDXKeyPath& Position) override;
  bool GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position) override;
  bool GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position) override;
  bool FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                       TZDXSearchCondition Operator, TZDXKeyPath& Position) override;
  void GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) override;
  void GetLastKey(std::int32_t SessionID, std::uint8_t* Key) override;
  void GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference) override;
  void GetLastEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference) override;

  // Adds (Key, child page Reference) after KeyPath's current entry of this node.
  void InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath);
  // Removes the entry of a child that merged into its left or right neighbour.
  // NewSeparator (merges to the right) is the neighbour's new first key, which
  // becomes its lower bound wherever that is kept.
  void DeleteNodeEntry(std::int32_t SessionID, TZDXKeyPath& KeyPath, bool MergeWithLeft,
                       const std::uint8_t* NewSeparator);

 private:
  // The children [A, B] whose subtrees can hold keys in relation Operator to Key.
  void GetChildRange(std::int32_t SessionID, const std::uint8_t* Key, TZDXSearchCondition Operator,
                     std::int32_t& A, std::int32_t& B);
  std::int32_t ChildAt(std::int32_t Position) const;
  // Holds child Position in Child, one level below this page.
  void GetChild(TZDXBTreePage& Child, std::int32_t SessionID, std::int32_t Position) const;
};

// A view over one page of a tree. A view made by Get or Add holds its page and
// puts it back when it goes (or at Put).
class TZDXBTreePage : public TZDXPageController {
 public:
  TZDXBTreePage(TZDXPageManager& PageManager, TZDXBTreeKeyRef& KeyRef);
  ~TZDXBTreePage() override;
  TZDXBTreePage(const TZDXBTreePage&) = delete;
  TZDXBTreePage& operator=(const TZDXBTreePage&) = delete;

  // Holds page PageNo (type 12) / a new page of type 12, initialised by Init.
  void Get(std::int32_t SessionID, std::int32_t PageNo);
  void Add(std::int32_t SessionID);
  // Puts the page back now; nothing when none is held.
  void Put();
  bool Held() const { return LPage != nullptr; }
  // RemovePage of the page manager: the page goes when the changes are applied.
  void RemoveIndexPage(std::int32_t SessionID, std::int32_t PageNo);
  void MarkDirty() { SetIsDirty(true); }

  void Init();
  // An empty root leaf: the whole of an empty tree.
  void InitAsRoot();
  void CopyFrom(const TZDXBTreePage& Source, std::int32_t StartNo, std::int32_t Count);
  void AppendFrom(const TZDXBTreePage& Source, std::int32_t StartNo, std::int32_t Count);
  void InsertFrom(const TZDXBTreePage& Source, std::int32_t StartNo, std::int32_t Count);
  std::uint8_t* GetPKey(std::int32_t KeyPosition) const;
  std::uint8_t* GetPReference(std::int32_t RefPosition) const;
  void UpdateKey(std::int32_t Position, const std::uint8_t* Key);
  void UpdateReference(std::int32_t Position, const std::uint8_t* Reference);

  // The whole tree's operations when called on the root page.
  void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath);
  bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath);
  void FreeAllPages(std::int32_t SessionID, bool KeepRootPage);
  void CheckIntegrity(std::int32_t SessionID, TZDXKeyPath& KeyPath);
  bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                 TZDXKeyPath& Position);
  bool GetFirstPosition(std::int32_t SessionID, TZDXKeyPath& Position);
  bool GetLastPosition(std::int32_t SessionID, TZDXKeyPath& Position);
  bool FindByCondition(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                       TZDXSearchCondition Operator, TZDXKeyPath& Position);
  void GetFirstKey(std::int32_t SessionID, std::uint8_t* Key);
  void GetLastKey(std::int32_t SessionID, std::uint8_t* Key);
  void GetFirstEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference);
  void GetLastEntry(std::int32_t SessionID, std::uint8_t* Key, std::uint8_t* Reference);
  // Answers of FindEqual.
  enum class TEqualSearch { Found, Absent, Undecided };
  // On the root page, for keys compared whole (no prefix compare): the first
  // (First) or the last entry whose key equals Key, found by one descent that holds
  // one page at a time. Found: Position is its path and Reference (ReferenceSize
  // bytes, unless nil) its reference. Undecided: no such entry in the leaf reached,
  // but a separator on the way compared equal to Key (or, cut, could not tell), so
  // that equal keys may lie in a neighbouring subtree (FindByCondition walks
  // those). The view is left on the last page it read.
  TEqualSearch FindEqual(std::int32_t SessionID, bool First, const std::uint8_t* Key,
                         TZDXKeyPath& Position, std::uint8_t* Reference);
  // The place of (Key, Reference) in this page, as an insertion finds it: on a
  // node the child whose range holds it, on a leaf the entry itself (Found) or
  // where it would be inserted.
  std::int32_t FindPlace(std::int32_t SessionID, const std::uint8_t* Key,
                         const std::uint8_t* Reference, bool& Found);
  // On a leaf with room for one entry more, where (Key, Reference) goes after the
  // first entry: inserts it there as an insert from the root would when the tree
  // leads to this leaf, and answers True. Otherwise nothing changes.
  bool InsertIntoLeafWithRoom(std::int32_t SessionID, const std::uint8_t* Key,
                              const std::uint8_t* Reference);
  // 20020 / 20024 on a leaf page.
  void InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key,
                       const std::uint8_t* Reference, TZDXKeyPath& KeyPath);
  void DeleteNodeEntry(std::int32_t SessionID, TZDXKeyPath& KeyPath, bool MergeWithLeft);

  // Page data header fields.
  bool IsRoot() const;
  void SetIsRoot(bool Value);
  bool IsLeaf() const;
  void SetIsLeaf(bool Value);
  std::int32_t LeftPageNo() const;
  void SetLeftPageNo(std::int32_t Value);
  std::int32_t RightPageNo() const;
  void SetRightPageNo(std::int32_t Value);
  std::uint8_t HasKeys() const;
  void SetHasKeys(std::uint8_t Value);
  std::uint8_t HasSuffixes() const;
  void SetHasSuffixes(std::uint8_t Value);
  std::int32_t KeyPrefixSize() const;
  void SetKeyPrefixSize(std::int32_t Value);
  std::int32_t EntryCount() const;
  void SetEntryCount(std::int32_t Value);
  std::int32_t PagePrefixSize() const;
  void SetPagePrefixSize(std::int32_t Value);
  std::int32_t ReferenceSize() const;
  std::int32_t EntrySize() const { return KeyPrefixSize() + ReferenceSize(); }
  std::int32_t EntriesOffset() const { return ZDXBTreePageHeaderSize + PagePrefixSize(); }
  static constexpr std::int32_t SuffixPtrSize() { return 6; }

  TZDXBTreeKeyRef& KeyRef() const { return LKeyRef; }
  TZDXPageManager& Manager() const { return LPageManager; }
  std::int32_t SessionID() const { return FSessionID; }

 private:
  friend class TZDXBTreePageController;
  friend class TZDXBTreeNodeController;
  TZDXBTreePageController& Controller() {
    return IsLeaf() ? static_cast<TZDXBTreePageController&>(FLeafController) : FNodeController;
  }
  // 20306 when the stored header cannot be the header of a page of this tree.
  void CheckHeader() const;

  TZDXBTreeKeyRef& LKeyRef;
  TZDXPageManager& LPageManager;
  TZDXBTreeLeafController FLeafController;
  TZDXBTreeNodeController FNodeController;
  std::int32_t FSessionID = -1;
  // Levels below the page the operation started from.
  std::int32_t FDepth = 0;
};
