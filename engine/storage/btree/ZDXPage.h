// Pages and the page cache: every record, BLOB and index byte of a table lives
// in fixed-size pages, and every read and change of them passes through here.
//
// TZDXPage is one page image with its bookkeeping. TZDXSortedPageList keeps
// pages sorted by page number, with a least-recently-used stamp per page.
// TZDXPageManager is the abstract cache in front of a storage: it keeps a
// bounded shared list of clean (or held) pages, lends pages to sessions with a
// use count, and keeps each session's change set (changed and added pages, and
// the numbers it asked to remove) until ApplyChanges writes it or CancelChanges
// throws it away. Concrete managers (in-memory, temporary, disk) supply the
// storage through four operations: allocate, release, read and write one page.
//
// Invariants the manager keeps:
// - a page object sits in at most one list, the one its ParentList names; the
//   manager owns every page object and frees it;
// - the shared list holds at most one copy per page number, and no session's
//   change set holds a page of a number twice;
// - dirty pages are never evicted: they leave a change set only through
//   ApplyChanges or CancelChanges;
// - every GetPage and AddPage is matched by exactly one PutPage (TZDXHeldPage
//   does this for a scope, also when the work in between throws).
//
// Thread safety: none. Every call is serialised by the lock of the database
// object that owns the manager; pages and lists carry no locks. A page held by
// one session (use count above 0) cannot be got by another session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/btree/ZDXPageFormat.h"
#include "engine/storage/values/ZDXTypesArrays.h"

namespace rtl {
class TStream;
}

class TZDXEncryptedSpillFile;
class TZDXPage;
class TZDXPageManager;
class TZDXSortedPageList;

// -1 stands for "no page" wherever a page number is expected.
inline constexpr std::int32_t ZDXNoPageNo = -1;
// GetPage's page type that accepts a stored page of any type.
inline constexpr std::uint16_t ZDXAnyPageType = 255;
// Session ids: -1 is not a session; -2 is the disk engine's system session.
inline constexpr std::int32_t ZDXInvalidSessionID = -1;
inline constexpr std::int32_t ZDXSystemSessionID = -2;

// The table and its state a cached page was stamped with for one session
// (multi-user disk databases keep cached pages current with it). A state number
// alone names nothing: every table counts its own, and a page freed by one table
// may be taken by another whose count stands at the same number.
struct TZDXPageTableStateInfo {
  std::int32_t TableID = -1;
  std::int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
};

// One page image and its cache bookkeeping. Created and freed by its page
// manager; callers reach pages only between GetPage/AddPage and PutPage.
class TZDXPage {
 public:
  // Page number -1, no buffer, own buffer, clean, unused, encryption enabled.
  explicit TZDXPage(TZDXPageManager* PageManager);
  // Frees the buffer when the page owns it.
  ~TZDXPage();
  TZDXPage(const TZDXPage&) = delete;
  TZDXPage& operator=(const TZDXPage&) = delete;

  // A new zero-filled buffer of PageSize bytes, then InitHeader. An own buffer
  // held before is freed first.
  void AllocPageBuffer();
  // Writes a fresh header into the first 32 bytes: "ZDXP", state 0, type 0,
  // next page -1, CRC and kinds 0, object id -1, record id (-1, 0). The
  // reserved tail is left as it is. Nothing for a buffer shorter than 32 bytes.
  void InitHeader();
  // Sets all PageSize bytes to 0.
  void ClearPageBuffer();
  // Returns an own buffer to the memory manager; forgets a lent one.
  void FreeAndNilPageBuffer();
  // Makes the buffer NewSize bytes long keeping its first PageSize bytes (a
  // B-tree split holds one entry past the page end). A lent buffer is copied
  // into a new own one whose tail is zero, and is left untouched. 20038 without
  // a buffer, 20039 for NewSize below PageSize.
  void EnlargePageBuffer(std::int32_t NewSize);
  // Brings a cached page up to date with the storage when other processes may
  // change it (the manager's SynchronizePage; nothing for most managers).
  void Synchronize();
  // The table and table state stamped for SessionID; False when none was stamped.
  bool GetTableState(std::int32_t SessionID, std::int32_t& TableID,
                     std::int32_t& TableState) const;
  // Stamps TableID at TableState for SessionID (at least -2; 20186 below that).
  void SetTableState(std::int32_t SessionID, std::int32_t TableID, std::int32_t TableState);
  // Back to the state of a new page of the same manager, for a page object its manager
  // takes again instead of making one; the stamps' room is kept. The page holds no
  // buffer and sits in no list.
  void Recycle() noexcept;

  // Views through the manager's sizes.
  std::uint16_t PageSize() const;
  std::uint16_t PageHeaderSize() const;
  std::uint16_t PageDataSize() const;
  std::uint8_t* PageHeader() const { return FPageBuffer; }
  std::uint8_t* PageData() const;

  // The page header at the start of the buffer (TZDXDiskPageHeader); the
  // buffer holds at least its 40 bytes.
  TZDXDiskPageHeader LoadHeader() const;
  void StoreHeader(const TZDXDiskPageHeader& Header);
  // Single header fields.
  std::uint16_t HeaderPageType() const;
  void SetHeaderPageType(std::uint16_t Value);
  std::int32_t HeaderState() const;
  void SetHeaderState(std::int32_t Value);

  TZDXPageManager* PageManager() const { return LPageManager; }
  void SetPageManager(TZDXPageManager* Value) { LPageManager = Value; }
  std::int32_t PageNo() const { return FPageNo; }
  void SetPageNo(std::int32_t Value) { FPageNo = Value; }
  std::uint8_t* PageBuffer() const { return FPageBuffer; }
  // Takes Value as the buffer; the caller says with SetOwnBuffer who frees it.
  // An own buffer held before is not freed.
  void SetPageBuffer(std::uint8_t* Value) { FPageBuffer = Value; }
  bool OwnBuffer() const { return FOwnBuffer; }
  void SetOwnBuffer(bool Value) { FOwnBuffer = Value; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  std::int32_t UseCount() const { return FUseCount; }
  void SetUseCount(std::int32_t Value) { FUseCount = Value; }
  TZDXSortedPageList* ParentList() const { return FParentList; }
  void SetParentList(TZDXSortedPageList* Value) { FParentList = Value; }
  std::int32_t SessionID() const { return FSessionID; }
  void SetSessionID(std::int32_t Value) { FSessionID = Value; }
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool Value) { FReloaded = Value; }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool Value) { FEncryptionEnabled = Value; }

 private:
  friend class TZDXSortedPageList;

  TZDXPageManager* LPageManager;
  std::int32_t FPageNo = ZDXNoPageNo;
  std::uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  bool FIsDirty = false;
  std::int32_t FUseCount = 0;
  TZDXSortedPageList* FParentList = nullptr;
  std::int32_t FSessionID = ZDXInvalidSessionID;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  std::vector<TZDXPageTableStateInfo> FTableStates;

  // Kept by the list that holds the page: its stamp and its neighbours in the
  // order of stamps (oldest first).
  std::int64_t FLRUStamp = 0;
  TZDXPage* FLRUPrev = nullptr;
  TZDXPage* FLRUNext = nullptr;
  // Its index in the list's pages.
  std::int32_t FListIndex = -1;
};

// A typed view over one page (the B-tree page builds on it); it does not own
// the page.
class TZDXPageController {
 public:
  explicit TZDXPageController(TZDXPage* Page = nullptr) : LPage(Page) {}
  virtual ~TZDXPageController() = default;

  TZDXPage* Page() const { return LPage; }
  void SetPage(TZDXPage* Value) { LPage = Value; }

  std::int32_t PageNo() const { return LPage->PageNo(); }
  void SetPageNo(std::int32_t Value) { LPage->SetPageNo(Value); }
  std::uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
  void SetPageBuffer(std::uint8_t* Value) { LPage->SetPageBuffer(Value); }
  bool OwnBuffer() const { return LPage->OwnBuffer(); }
  void SetOwnBuffer(bool Value) { LPage->SetOwnBuffer(Value); }
  bool IsDirty() const { return LPage->IsDirty(); }
  void SetIsDirty(bool Value) { LPage->SetIsDirty(Value); }
  std::int32_t UseCount() const { return LPage->UseCount(); }
  void SetUseCount(std::int32_t Value) { LPage->SetUseCount(Value); }
  std::uint16_t PageSize() const { return LPage->PageSize(); }
  TZDXPageManager* PageManager() const { return LPage->PageManager(); }
  std::uint8_t* PageData() const { return LPage->PageData(); }
  std::uint16_t PageDataSize() const { return LPage->PageDataSize(); }
  void EnlargePageBuffer(std::int32_t NewSize) { LPage->EnlargePageBuffer(NewSize); }

 protected:
  TZDXPage* LPage;
};

// Pages by page number, each with a least-recently-used stamp from the list's
// own counter: Insert and UpdateLRU hand out the next stamp, so a larger stamp
// means a later insertion or release. A page is found by its number through a
// hash table (open addressing, linear probing) in constant time, also in a large
// change set; Items and Keys answer the pages in ascending page-number order,
// sorting them only when an insert or delete since the last such call left them
// out of order. The list does not own its pages, and holds a page number at most
// once.
class TZDXSortedPageList {
 public:
  // Room for InitialAllocation entries is made up front; the list starts empty.
  explicit TZDXSortedPageList(std::int32_t InitialAllocation = 0);
  TZDXSortedPageList(const TZDXSortedPageList&) = delete;
  TZDXSortedPageList& operator=(const TZDXSortedPageList&) = delete;

  // The page with that number, or nullptr.
  TZDXPage* Find(std::int32_t key) const;
  // Adds Page with the next stamp. 20064 when a page of that number is listed.
  void Insert(TZDXPage* Page);
  // Removes the entry of PageNo without freeing the page; 20165 on an empty
  // list, 20166 (number, count) when the number is absent.
  void Delete(std::int32_t PageNo);
  // Forgets every entry without freeing anything.
  void Clear();
  // Gives Page's entry the next stamp; 20167 when it is not listed.
  void UpdateLRU(TZDXPage* Page);
  // The page with the smallest stamp (nullptr when empty); starts a walk.
  TZDXPage* FirstByLRU();
  // The page with the smallest stamp above the one returned last, or nullptr.
  // A walk visits every page of an unchanged list once, oldest first; deleting
  // the page just returned does not disturb it.
  TZDXPage* NextByLRU();

  std::int32_t Count() const { return static_cast<std::int32_t>(FPages.size()); }
  // The Index-th page in ascending page-number order (0 <= Index < Count). An
  // Insert or Delete between two calls may change every page's index.
  TZDXPage* Items(std::int32_t Index) const {
    if (!FSorted) Sort();
    return FPages[static_cast<std::size_t>(Index)];
  }
  std::int32_t Keys(std::int32_t Index) const;
  // The Index-th page in no particular order (0 <= Index < Count), for walks that
  // need none: nothing is sorted for them. An Insert or Delete between two calls
  // may change every page's index.
  TZDXPage* Unordered(std::int32_t Index) const { return FPages[static_cast<std::size_t>(Index)]; }
  // The stamp of a listed page.
  static std::int64_t StampOf(const TZDXPage& Page) { return Page.FLRUStamp; }
  std::int64_t LRUCount() const { return FLRUCount; }

 private:
  // The hash table's slot of key, or the empty slot where it would go.
  std::size_t SlotOf(std::int32_t key) const;
  // Makes the table at least twice as large as the entries it must hold.
  void Reserve(std::size_t Entries);
  void PutInSlots(TZDXPage* Page);
  void RemoveFromSlots(std::int32_t key);
  // Brings FPages into ascending page-number order.
  void Sort() const;
  void LinkLast(TZDXPage* Page);
  void Unlink(TZDXPage* Page);

  // Every listed page; each page's FListIndex is its index here.
  mutable std::vector<TZDXPage*> FPages;
  // Whether FPages ascend by page number.
  mutable bool FSorted = true;
  // The hash table: a slot is empty when its page is nullptr; its size is a power
  // of two, FSlotShift the bits a hash drops to index it.
  std::vector<std::int32_t> FSlotKeys;
  std::vector<TZDXPage*> FSlotPages;
  std::uint32_t FSlotShift = 32;
  std::int64_t FLRUCount = 0;
  std::int64_t LRULastFound = 0;
  // Pages in order of their stamps.
  TZDXPage* FLRUFirst = nullptr;
  TZDXPage* FLRULast = nullptr;
  // A listed page whose stamp is at most LRULastFound, where NextByLRU resumes;
  // nullptr resumes at the oldest page.
  TZDXPage* FWalkHint = nullptr;
};

// A changed page moved out of memory into its manager's spill file.
struct TZDXSpilledPage {
  std::int64_t Slot = 0;  // its place in the spill file, in pages
  bool EncryptionEnabled = true;
};

// One session's change set.
struct TZDXSessionPageInfo {
  explicit TZDXSessionPageInfo(std::int32_t ID) : SessionID(ID) {}
  std::int32_t SessionID;
  // Pages the session changed or added, owned by the manager.
  TZDXSortedPageList DirtyPages;
  // Changed pages beyond the manager's budget, by number, out of memory until the
  // session gets them again or the set is applied or thrown away.
  std::unordered_map<std::int32_t, TZDXSpilledPage> SpilledPages;
  // Numbers handed out by AddPage and noted by RemovePage, in order.
  TZDXIntegerArray AddedPageNumbers{0, 10, 100};
  TZDXIntegerArray RemovedPageNumbers{0, 10, 100};
};

// The abstract page cache of one database object. Concrete managers set the
// page sizes in their constructors and implement the four Internal operations:
// - InternalAddPage gives the page a free page number (leaving -1 is a failure);
//   a page that comes with a buffer (a zeroed spare the cache lends it) keeps it,
//   since the page owns it, and one that comes without gets one (AllocPageBuffer
//   or the manager's own; a page left without one gets one);
// - InternalRemovePage returns a page number to the free store;
// - InternalReadPage fills the page's buffer with the stored image of its
//   number (allocating it, or lending the stored image with OwnBuffer False)
//   and answers False when the page cannot be read;
// - InternalWritePage stores the page's buffer as the image of its number.
class TZDXPageManager {
 public:
  // Capacity from the free physical memory as the memory manager reports it.
  TZDXPageManager();
  // Frees every page, also those of change sets never applied; never raises.
  // Owners call Close first to be told about such changes.
  virtual ~TZDXPageManager();
  TZDXPageManager(const TZDXPageManager&) = delete;
  TZDXPageManager& operator=(const TZDXPageManager&) = delete;

  // The bytes of clean pages a cache keeps unless its database says otherwise.
  // Lists read at 1M documents were no faster with 8 MiB than with 2 MiB (the
  // operating system caches the file), while the cache made a third of a list
  // query's peak memory.
  static constexpr std::int64_t DefaultCacheBudget = std::int64_t{4} << 20;
  // The changed pages a session keeps in memory however small the budget.
  static constexpr std::int32_t SpillFloor = 64;
  // The pages a cache holds before its read buffers come from cache chunks: a small
  // database's cache keeps to the heap.
  static constexpr std::int32_t ChunkedCacheFloor = 64;
  // The most spilled pages written to the spill file in one call.
  static constexpr std::size_t MaxSpillRun = 16;
  // The most clean pages kept for a free physical memory of FreeMemory bytes: one
  // per 64 KiB, and no more than Budget bytes of pages of PageSize bytes.
  static std::int32_t CacheCapacityFor(std::int64_t FreeMemory,
                                       std::int64_t Budget = DefaultCacheBudget,
                                       std::uint16_t PageSize = 4096);

  // 20097 when some session still has changed pages; otherwise frees the cache.
  void Close();

  virtual std::int32_t GetPageCount();
  virtual bool IsPageTableStateCurrent(std::int32_t SessionID, TZDXPage& Page);
  // A number that stays the same while no other process can change the pages
  // SessionID works with now, 0 when it cannot say (a multi-user database file where
  // the session works with no table, has not loaded its state, or holds no lock that
  // keeps every other writer out). A structure may trust what it learned of those
  // pages for as long as the number it noted then is answered again. Here no other
  // process writes the pages: always 1.
  virtual std::uint64_t OtherWritersKeptOut(std::int32_t SessionID) {
    (void)SessionID;
    return 1;
  }
  virtual void UpdatePageTableState(std::int32_t SessionID, TZDXPage& Page);
  virtual void LoadFromStream(rtl::TStream& Stream);
  virtual void SaveToStream(rtl::TStream& Stream);

  // Notes PageNo for release at ApplyChanges; until then the page stays readable.
  virtual void RemovePage(std::int32_t SessionID, std::int32_t PageNo);
  // The page, held by SessionID (use count + 1); the session's own changed copy
  // when it has one. PageType is the type expected of a page read from the
  // storage (ZDXAnyPageType: any). SynchronizeAllowed lets a cached idle page be
  // brought up to date first. 20186 for session -1, 20090 when another session
  // holds the page, 20299 when the read fails, 20153 for a stored page of
  // another type; a page whose read or check failed is not kept.
  virtual TZDXPage* GetPage(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t PageType,
                            bool SynchronizeAllowed);
  // A new page of the given type, held (use count 1) and dirty, in the session's
  // change set. 20186 for session -1, 20064 when the storage gave no number.
  virtual TZDXPage* AddPage(std::int32_t SessionID, std::uint16_t PageType);
  // Releases a page got or added before; nothing for nullptr. A released dirty
  // shared page moves into its session's change set; then the cache is trimmed
  // to its capacity by freeing the least recently released clean idle pages.
  // 20085 for a page that is not held.
  void PutPage(TZDXPage* aPage);
  // Writes the session's change set and empties it: pages the session removed
  // are dropped unwritten, the others written in ascending page number, then
  // the removed numbers released. Nothing for a session without changes.
  // 20152 while the session holds a shared page, 20085 / 20086 for a page of
  // the set that is clean / held; these leave everything unchanged. When the
  // storage fails, the pages not yet written and the numbers not yet released
  // stay for a retry; once a page has been written, CancelChanges no longer
  // releases the numbers the set added, since written pages may refer to them
  // (they stay allocated).
  virtual void ApplyChanges(std::int32_t SessionID);
  // Throws the session's change set away and releases the numbers it added.
  // 20152 while the session holds a shared page, 20087 / 20088 for a page of
  // the set that is clean / held; these leave everything unchanged.
  virtual void CancelChanges(std::int32_t SessionID);
  // Brings Page up to date with the storage; nothing here. Disk managers shared
  // between processes override it.
  virtual void SynchronizePage(TZDXPage& Page);
  // True when GetPage would answer PageNo from memory: the session's changed or
  // spilled copy, or the cache's shared copy.
  bool HoldsCopyOf(std::int32_t SessionID, std::int32_t PageNo) const;
  // A walk's advice on the reads to come: the pages SessionID expects to get next
  // (PageNos, ascending, above the page the walk stands on). A manager that can read
  // neighbouring pages with one read of its storage reads a page GetPage misses together
  // with the expected pages closely behind it, and answers their misses from that read
  // (ReadMissedPage). Nothing is read before a miss, and a page is answered only as a
  // read of the storage would answer it then. Nothing here.
  virtual void ExpectPages(std::int32_t SessionID, const std::int32_t* PageNos, std::int32_t Count);
  // Whether a walk of SessionID standing on PageNo should tell the pages it expects
  // next: the manager reads ahead, GetPage would read PageNo from the storage, and no
  // page beyond it is expected. False here.
  virtual bool WantsExpectedPagesAfter(std::int32_t SessionID, std::int32_t PageNo);
  // Forgets every shared page that no session holds and none changed: the next get
  // reads the storage's image again. Frees the spare buffers too: idle, they are
  // only memory held.
  void DropIdleSharedPages();
  // GetPage's check of a page read from the storage: 20153 unless its stored type
  // StoredType is PageType (or PageType is ZDXAnyPageType, or errors are ignored).
  void CheckStoredPageType(std::uint16_t StoredType, std::uint16_t PageType) const;

  std::uint16_t PageSize() const { return FPageSize; }
  std::uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  std::uint16_t PageDataSize() const { return FPageDataSize; }
  std::int32_t PageCount() { return GetPageCount(); }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
  std::int32_t CacheCapacity() const { return FCacheCapacity; }
  // Takes effect at the next release of a shared page.
  void SetCacheCapacity(std::int32_t Value) { FCacheCapacity = Value < 0 ? 0 : Value; }
  // The capacity as the bytes of pages the cache may keep (0 or less: the default),
  // bounded by the free memory seen at construction; follows the page size.
  std::int64_t CacheBudget() const { return FCacheBudget; }
  void SetCacheBudget(std::int64_t Bytes);

  // Read-only views for the owner and for tests.
  const TZDXSortedPageList& SharedPages() const { return *FSharedPages; }
  // The session's change set, or nullptr when the session never used a page.
  const TZDXSessionPageInfo* FindSession(std::int32_t SessionID) const;
  // True when the session has changed, added or removed pages not yet applied.
  bool HasChanges(std::int32_t SessionID) const;
  // True when some session holds numbers AddPage handed out that its change set has
  // neither applied nor released yet.
  bool HasAddedPages() const;
  // The same, for sessions other than SessionID.
  bool OthersHaveAddedPages(std::int32_t SessionID) const;
  // Those numbers of the sessions other than SessionID.
  std::vector<std::int32_t> OthersAddedPages(std::int32_t SessionID) const;
  // Grows whenever some session may come to see other page images than before
  // without changing a page itself: a change set is applied or thrown away (any
  // session's, also when that fails). Caches derived from page contents keep the
  // value they were built at and are stale once it differs.
  std::uint64_t ChangeSetEpoch() const { return FChangeSetEpoch; }
  // Grows whenever a change set is thrown away: page numbers it took are free again
  // and may come to hold another structure.
  std::uint64_t CancelEpoch() const { return FCancelEpoch; }

 protected:
  virtual void InternalAddPage(TZDXPage& aPage) = 0;
  virtual void InternalRemovePage(std::int32_t PageNo) = 0;
  virtual bool InternalReadPage(TZDXPage& aPage) = 0;
  virtual void InternalWritePage(TZDXPage& aPage) = 0;
  // GetPage's read of a page no copy in memory stands for, as InternalReadPage
  // answers it: InternalReadPage here.
  virtual bool ReadMissedPage(TZDXPage& aPage);
  // Called by ApplyChanges of a manager with atomic change sets once every page of
  // the set was handed to InternalWritePage and every removed number to
  // InternalRemovePage: the storage makes them all durable now, or raises and keeps
  // none of them. Nothing here.
  virtual void CompleteApply(std::int32_t SessionID);
  // Sets the capacity from the budget for the page size now set.
  void ApplyCacheBudget();
  // The own buffer of PageSize bytes of a page the cache let go, for a read that
  // overwrites all of it (its bytes are another page's); nullptr when there is none.
  // The caller owns it. A cache that scans more pages than it keeps then reads into
  // the buffers it evicts instead of allocating, zeroing and freeing one per page.
  std::uint8_t* TakeSpareBuffer() noexcept;
  // A buffer of PageSize bytes for a read that overwrites all of it, owned by the
  // caller: a spare, or else a new one. Once the cache holds ChunkedCacheFloor pages it
  // is growing into a large cache: its new buffers come from the memory manager's
  // cache chunks, so that filling it does not take a page fault per buffer (a first
  // query after opening a database paid more for those than for its reads).
  std::uint8_t* TakeReadBuffer();

  // Set by managers whose change sets may leave memory: a session's changed pages
  // beyond the cache's capacity (and at least SpillFloor of them) go, least recently
  // released first, to an encrypted spill file and come back when the session gets
  // them. Only with FAtomicChangeSets: CompleteApply then writes the spilled pages
  // of the set too (ForEachSpilledPage).
  bool FSpillChangedPages = false;
  // Gives each spilled page of the session's change set in turn, read into one page
  // of its own that lives only during the call.
  void ForEachSpilledPage(std::int32_t SessionID, const std::function<void(TZDXPage&)>& Visit);

  // Set by managers whose storage takes a change set as one atomic step (it keeps
  // the writes and releases of ApplyChanges until CompleteApply). ApplyChanges then
  // empties the change set only after CompleteApply returns: a failure anywhere
  // leaves the whole set in place, since nothing of it reached the storage, for a
  // retry or CancelChanges (which then also releases the numbers the set added).
  bool FAtomicChangeSets = false;
  // The numbers the session's change set added stay allocated should it be
  // cancelled: its storage may hold the set although the step reported failure.
  void KeepAddedNumbers(std::int32_t SessionID);

  std::int32_t FCacheCapacity = 0;
  std::int64_t FCacheBudget = DefaultCacheBudget;
  // The free physical memory when the manager was made.
  std::int64_t FFreeMemory = 0;
  std::uint16_t FPageSize = 0;
  std::uint16_t FPageHeaderSize = 0;
  std::uint16_t FPageDataSize = 0;
  std::int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  TZDXSessionPageInfo& TakeSession(std::int32_t SessionID);
  TZDXSessionPageInfo* FindSessionEntry(std::int32_t SessionID) const;
  // The change set ApplyChanges / CancelChanges is to finish (nullptr: none),
  // after the checks that let them fail before anything changes: 20152 while
  // the session holds a shared page; 20085 / 20087 for a clean and 20086 /
  // 20088 for a held page of the set.
  TZDXSessionPageInfo* ChangeSetToFinish(std::int32_t SessionID, bool Applying) const;
  // Takes the shared copy of PageNo out of the cache: freed when idle, else
  // freed at its last PutPage.
  void DropSharedCopy(std::int32_t PageNo);
  void Dispose(TZDXPage* Page);
  void TrimSharedPages() { TrimSharedPagesTo(FCacheCapacity); }
  void TrimSharedPagesTo(std::int32_t Count);
  // Keeps an evicted page's own buffer of PageSize bytes as a spare while fewer than
  // Limit are kept; the page forgets it.
  void KeepSpareBuffer(TZDXPage& Page, std::size_t Limit = 1) noexcept;
  // Frees spare buffers until Keep are left.
  void FreeSpareBuffers(std::size_t Keep) noexcept;
  // Frees a clean page the cache let go, or keeps its object (without the buffer) as the
  // spare page the next read takes.
  void RecyclePage(TZDXPage* Page) noexcept;
  // Puts a written page into the cache when it has room, else frees it, keeping its
  // buffer as a spare while fewer than the capacity holds are kept.
  void KeepInCache(TZDXPage* Page);
  // InternalRemovePage for each number in order, emptying Numbers; after a
  // failure Numbers holds the numbers not yet released. DropCopies also drops
  // the cached copy of each released number.
  void ReleaseNumbers(TZDXIntegerArray& Numbers, bool DropCopies);
  void ApplyAtomically(TZDXSessionPageInfo& Session);
  // Moves idle changed pages of Session out of memory until it holds few enough;
  // best effort (a spill file that fails keeps the pages in memory).
  void SpillChangedPages(TZDXSessionPageInfo& Session) noexcept;
  // The spilled page PageNo of Session back into its change set (nullptr: none).
  TZDXPage* TakeBackSpilledPage(TZDXSessionPageInfo& Session, std::int32_t PageNo);
  void ForgetSpilledPage(TZDXSessionPageInfo& Session, std::int32_t PageNo) noexcept;
  void ForgetSpilledPages(TZDXSessionPageInfo& Session) noexcept;
  static void FreeListPages(TZDXSortedPageList& List) noexcept;
  void FreeAllPages() noexcept;

  std::unique_ptr<TZDXSortedPageList> FSharedPages;
  std::vector<std::unique_ptr<TZDXSessionPageInfo>> FSessions;
  // The entry FindSessionEntry found last (one of FSessions, which only grows until
  // it is cleared): a session asks for its pages many times in a row.
  mutable TZDXSessionPageInfo* LLastSession = nullptr;
  // Pages dropped from the cache while held; freed at their last PutPage.
  std::vector<TZDXPage*> FDetachedPages;
  std::uint64_t FChangeSetEpoch = 0;
  std::uint64_t FCancelEpoch = 0;
  // Where spilled changed pages lie (made at the first spill), and its free slots.
  std::unique_ptr<TZDXEncryptedSpillFile> FSpillFile;
  std::int64_t FSpillSlots = 0;
  std::vector<std::int64_t> FFreeSpillSlots;
  // Own buffers of pages let go, FSpareSize bytes each: one from the cache's
  // evictions, those of the pages a full cache could not take at a commit, or as
  // many as the last spill moved out, for the pages taken back.
  std::vector<std::uint8_t*> FSparePool;
  std::int64_t FSpareSize = 0;
  // The object of a page the cache evicted, reset and without a buffer. A scan that reads
  // more pages than the cache keeps evicts one page per page it reads: reusing the
  // object saves allocating and freeing it and its stamps each time.
  std::unique_ptr<TZDXPage> FSparePage;
};

// Asked of every cached page a multi-user session gets: inline.
inline bool TZDXPage::GetTableState(std::int32_t SessionID, std::int32_t& TableID,
                                    std::int32_t& TableState) const {
  const std::int64_t index = static_cast<std::int64_t>(SessionID) + 2;
  if (index < 0 || index >= static_cast<std::int64_t>(FTableStates.size())) return false;
  const TZDXPageTableStateInfo& info = FTableStates[static_cast<std::size_t>(index)];
  TableID = info.TableID;
  TableState = info.TableState;
  return info.IsTableStateValueAssigned;
}

// Every key comparison of the B-trees reads through these: kept inline.
inline std::uint16_t TZDXPage::PageSize() const {
  return LPageManager->PageSize();
}
inline std::uint16_t TZDXPage::PageHeaderSize() const {
  return LPageManager->PageHeaderSize();
}
inline std::uint16_t TZDXPage::PageDataSize() const {
  return LPageManager->PageDataSize();
}
inline std::uint8_t* TZDXPage::PageData() const {
  return FPageBuffer == nullptr ? nullptr : FPageBuffer + PageHeaderSize();
}

// Holds one page for a scope: PutPage when it ends, also by an exception.
class TZDXHeldPage {
 public:
  TZDXHeldPage() = default;
  TZDXHeldPage(TZDXPageManager& Manager, TZDXPage* Page) : FManager(&Manager), FPage(Page) {}
  ~TZDXHeldPage();
  TZDXHeldPage(TZDXHeldPage&& Other) noexcept;
  TZDXHeldPage& operator=(TZDXHeldPage&& Other) noexcept;
  TZDXHeldPage(const TZDXHeldPage&) = delete;
  TZDXHeldPage& operator=(const TZDXHeldPage&) = delete;

  TZDXPage* get() const { return FPage; }
  TZDXPage* operator->() const { return FPage; }
  TZDXPage& operator*() const { return *FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  // PutPage now; errors reach the caller.
  void Release();
  // Gives the page up without releasing it; the caller puts it.
  TZDXPage* Detach();

 private:
  TZDXPageManager* FManager = nullptr;
  TZDXPage* FPage = nullptr;
};
