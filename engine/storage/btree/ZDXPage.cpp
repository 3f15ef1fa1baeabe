#include "engine/storage/btree/ZDXPage.h"

#include "engine/storage/btree/ZDXTempEngineSpillFile.h"
#include "engine/storage/values/ZDXStorageErrors.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXAddressSanitized.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/os/File.h"
#include "platform/rtl/Random.h"

namespace {

// Cache capacity: one page per this many bytes of free memory, within the budget.
constexpr std::int64_t CacheBytesPerPage = 65536;
// The page size a budget is counted in before a manager has set its own.
constexpr std::uint16_t BudgetPageSize = 4096;
// A spill file up to this size stays when its last page goes (ForgetSpilledPages).
constexpr std::int64_t kKeptSpillBytes = std::int64_t{64} << 20;
// A new page's state counter is drawn from 0 to 0x3FFFFFFE.
constexpr std::uint32_t NewPageStateRange = 0x3FFFFFFF;
// A fresh header covers the page header but its reserved tail.
constexpr std::int32_t FreshHeaderSize = 32;

void FreeOwnBuffer(std::uint8_t*& Buffer) noexcept {
  if (Buffer != nullptr) MemoryManager.FreeAndNillMemNoThrow(Buffer);
}

}  // namespace

// --- TZDXPage --------------------------------------------------------------------

TZDXPage::TZDXPage(TZDXPageManager* PageManager) : LPageManager(PageManager) {}

TZDXPage::~TZDXPage() {
  if (FOwnBuffer) FreeOwnBuffer(FPageBuffer);
}

void TZDXPage::AllocPageBuffer() {
  std::uint8_t* fresh = MemoryManager.AllocMemAs<std::uint8_t>(PageSize());
  if (FOwnBuffer) FreeOwnBuffer(FPageBuffer);
  FPageBuffer = fresh;
  FOwnBuffer = true;
  InitHeader();
}

void TZDXPage::InitHeader() {
  if (FPageBuffer == nullptr || PageSize() < FreshHeaderSize) return;
  std::uint8_t fresh[TZDXDiskPageHeader::Size];
  TZDXDiskPageHeader::NewHeader(ptUnknown).Store(fresh);
  std::memcpy(FPageBuffer, fresh, FreshHeaderSize);
}

void TZDXPage::ClearPageBuffer() {
  if (FPageBuffer != nullptr) std::memset(FPageBuffer, 0, PageSize());
}

void TZDXPage::FreeAndNilPageBuffer() {
  if (FOwnBuffer) {
    if (FPageBuffer != nullptr) MemoryManager.FreeAndNillMem(FPageBuffer);
  } else {
    FPageBuffer = nullptr;
  }
}

void TZDXPage::EnlargePageBuffer(std::int32_t NewSize) {
  if (FPageBuffer == nullptr) throw EZDXException(ZDXErrPageBufferNil);
  if (NewSize < PageSize()) throw EZDXException(ZDXErrInvalidPageModification);
  if (FOwnBuffer) {
    MemoryManager.ReallocMem(FPageBuffer, NewSize, false);
    return;
  }
  std::uint8_t* copy = MemoryManager.AllocMemAs<std::uint8_t>(NewSize);
  std::memcpy(copy, FPageBuffer, PageSize());
  FPageBuffer = copy;
  FOwnBuffer = true;
}

void TZDXPage::Synchronize() {
  LPageManager->SynchronizePage(*this);
}

void TZDXPage::SetTableState(std::int32_t SessionID, std::int32_t TableID,
                             std::int32_t TableState) {
  if (SessionID < ZDXSystemSessionID) throw EZDXException(ZDXErrInvalidSessionID);
  const std::size_t index = static_cast<std::size_t>(static_cast<std::int64_t>(SessionID) + 2);
  if (FTableStates.size() <= index) FTableStates.resize(index + 1);
  FTableStates[index] = {TableID, TableState, true};
}

void TZDXPage::Recycle() noexcept {
  FPageNo = ZDXNoPageNo;
  FPageBuffer = nullptr;
  FOwnBuffer = true;
  FIsDirty = false;
  FUseCount = 0;
  FParentList = nullptr;
  FSessionID = ZDXInvalidSessionID;
  FReloaded = false;
  FEncryptionEnabled = true;
  FTableStates.clear();
  FLRUStamp = 0;
  FLRUPrev = FLRUNext = nullptr;
  FListIndex = -1;
}

TZDXDiskPageHeader TZDXPage::LoadHeader() const {
  TZDXDiskPageHeader header;
  header.Load(FPageBuffer);
  return header;
}

void TZDXPage::StoreHeader(const TZDXDiskPageHeader& Header) {
  Header.Store(FPageBuffer);
}

std::uint16_t TZDXPage::HeaderPageType() const {
  return LoadHeader().PageType;
}

void TZDXPage::SetHeaderPageType(std::uint16_t Value) {
  TZDXDiskPageHeader header = LoadHeader();
  header.PageType = Value;
  StoreHeader(header);
}

std::int32_t TZDXPage::HeaderState() const {
  return LoadHeader().State;
}

void TZDXPage::SetHeaderState(std::int32_t Value) {
  TZDXDiskPageHeader header = LoadHeader();
  header.State = Value;
  StoreHeader(header);
}

// --- TZDXSortedPageList ----------------------------------------------------------

namespace {

// The smallest hash table: 16 slots.
constexpr std::uint32_t MinSlotBits = 4;

// Fibonacci hashing: page numbers that follow each other spread over the table.
inline std::size_t HashSlot(std::int32_t key, std::uint32_t Shift) {
  return static_cast<std::size_t>((static_cast<std::uint32_t>(key) * 0x9E3779B9u) >> Shift);
}

}  // namespace

TZDXSortedPageList::TZDXSortedPageList(std::int32_t InitialAllocation) {
  if (InitialAllocation > 0) {
    FPages.reserve(static_cast<std::size_t>(InitialAllocation));
    Reserve(static_cast<std::size_t>(InitialAllocation));
  }
}

std::size_t TZDXSortedPageList::SlotOf(std::int32_t key) const {
  const std::size_t mask = FSlotPages.size() - 1;
  std::size_t i = HashSlot(key, FSlotShift);
  while (FSlotPages[i] != nullptr && FSlotKeys[i] != key) i = (i + 1) & mask;
  return i;
}

void TZDXSortedPageList::Reserve(std::size_t Entries) {
  if (Entries * 2 <= FSlotPages.size()) return;
  std::uint32_t bits = MinSlotBits;
  while ((std::size_t{1} << bits) < Entries * 2) ++bits;
  std::vector<std::int32_t> keys(std::size_t{1} << bits, 0);
  std::vector<TZDXPage*> pages(std::size_t{1} << bits, nullptr);
  FSlotKeys.swap(keys);
  FSlotPages.swap(pages);
  FSlotShift = 32 - bits;
  for (TZDXPage* p : FPages) PutInSlots(p);
}

void TZDXSortedPageList::PutInSlots(TZDXPage* Page) {
  const std::size_t i = SlotOf(Page->PageNo());
  FSlotKeys[i] = Page->PageNo();
  FSlotPages[i] = Page;
}

void TZDXSortedPageList::RemoveFromSlots(std::int32_t key) {
  // Backward-shift deletion: every entry behind the gap that could not sit
  // before it moves up, so that no probe sequence is broken.
  const std::size_t mask = FSlotPages.size() - 1;
  std::size_t gap = SlotOf(key);
  std::size_t i = gap;
  for (;;) {
    i = (i + 1) & mask;
    if (FSlotPages[i] == nullptr) break;
    const std::size_t home = HashSlot(FSlotKeys[i], FSlotShift);
    // The entry stays when its home lies cyclically in (gap, i].
    const bool stays = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
    if (stays) continue;
    FSlotKeys[gap] = FSlotKeys[i];
    FSlotPages[gap] = FSlotPages[i];
    gap = i;
  }
  FSlotPages[gap] = nullptr;
}

void TZDXSortedPageList::Sort() const {
  std::sort(FPages.begin(), FPages.end(),
            [](const TZDXPage* a, const TZDXPage* b) { return a->PageNo() < b->PageNo(); });
  for (std::size_t i = 0; i < FPages.size(); ++i)
    FPages[i]->FListIndex = static_cast<std::int32_t>(i);
  FSorted = true;
}

std::int32_t TZDXSortedPageList::Keys(std::int32_t Index) const {
  return Items(Index)->PageNo();
}

TZDXPage* TZDXSortedPageList::Find(std::int32_t key) const {
  if (FPages.empty()) return nullptr;
  return FSlotPages[SlotOf(key)];
}

void TZDXSortedPageList::LinkLast(TZDXPage* Page) {
  Page->FLRUStamp = ++FLRUCount;
  Page->FLRUPrev = FLRULast;
  Page->FLRUNext = nullptr;
  if (FLRULast != nullptr)
    FLRULast->FLRUNext = Page;
  else
    FLRUFirst = Page;
  FLRULast = Page;
}

void TZDXSortedPageList::Unlink(TZDXPage* Page) {
  // The walk resumes behind the page's predecessor, whose stamp is smaller.
  if (FWalkHint == Page) FWalkHint = Page->FLRUPrev;
  if (Page->FLRUPrev != nullptr)
    Page->FLRUPrev->FLRUNext = Page->FLRUNext;
  else
    FLRUFirst = Page->FLRUNext;
  if (Page->FLRUNext != nullptr)
    Page->FLRUNext->FLRUPrev = Page->FLRUPrev;
  else
    FLRULast = Page->FLRUPrev;
  Page->FLRUPrev = Page->FLRUNext = nullptr;
}

void TZDXSortedPageList::Insert(TZDXPage* Page) {
  if (Find(Page->PageNo()) != nullptr) throw EZDXException(ZDXErrInvalidPageNumber);
  // Both allocations first: a failure leaves the list as it was. The list grows by
  // doubling (reserve alone would take exactly one more entry each time, and copy
  // the whole list for every page a transaction adds).
  if (FPages.size() == FPages.capacity()) FPages.reserve(std::max<std::size_t>(16, FPages.size() * 2));
  Reserve(FPages.size() + 1);
  if (!FPages.empty() && FPages.back()->PageNo() > Page->PageNo()) FSorted = false;
  Page->FListIndex = static_cast<std::int32_t>(FPages.size());
  FPages.push_back(Page);
  PutInSlots(Page);
  LinkLast(Page);
}

void TZDXSortedPageList::Delete(std::int32_t PageNo) {
  if (FPages.empty()) throw EZDXException(ZDXErrSortedListEmpty);
  TZDXPage* page = Find(PageNo);
  if (page == nullptr) throw EZDXException(ZDXErrSortedListKeyNotFound, {PageNo, Count()});
  Unlink(page);
  RemoveFromSlots(PageNo);
  const auto at = static_cast<std::size_t>(page->FListIndex);
  if (at + 1 != FPages.size()) {
    FPages[at] = FPages.back();
    FPages[at]->FListIndex = static_cast<std::int32_t>(at);
    FSorted = false;
  }
  FPages.pop_back();
  page->FListIndex = -1;
  if (FPages.empty()) FSorted = true;
}

void TZDXSortedPageList::Clear() {
  for (TZDXPage* p : FPages) {
    p->FLRUPrev = p->FLRUNext = nullptr;
    p->FListIndex = -1;
  }
  FPages.clear();
  FSorted = true;
  std::fill(FSlotPages.begin(), FSlotPages.end(), nullptr);
  FLRUFirst = FLRULast = FWalkHint = nullptr;
}

void TZDXSortedPageList::UpdateLRU(TZDXPage* Page) {
  const std::int32_t at = Page->FListIndex;
  if (at < 0 || at >= Count() || FPages[static_cast<std::size_t>(at)] != Page)
    throw EZDXException(ZDXErrPageNotFound);
  Unlink(Page);
  LinkLast(Page);
}

TZDXPage* TZDXSortedPageList::FirstByLRU() {
  FWalkHint = FLRUFirst;
  if (FLRUFirst != nullptr) LRULastFound = FLRUFirst->FLRUStamp;
  return FLRUFirst;
}

TZDXPage* TZDXSortedPageList::NextByLRU() {
  TZDXPage* p = FWalkHint != nullptr ? FWalkHint->FLRUNext : FLRUFirst;
  while (p != nullptr && p->FLRUStamp <= LRULastFound) p = p->FLRUNext;
  if (p == nullptr) return nullptr;
  LRULastFound = p->FLRUStamp;
  FWalkHint = p;
  return p;
}

// --- TZDXPageManager -------------------------------------------------------------

TZDXPageManager::TZDXPageManager()
    : FFreeMemory(MemoryManager.GetFreeMemorySize()),
      FSharedPages(std::make_unique<TZDXSortedPageList>()) {
  ApplyCacheBudget();
}

TZDXPageManager::~TZDXPageManager() {
  FreeAllPages();
}

std::int32_t TZDXPageManager::CacheCapacityFor(std::int64_t FreeMemory, std::int64_t Budget,
                                               std::uint16_t PageSize) {
  if (FreeMemory <= 0 || Budget <= 0 || PageSize == 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      {FreeMemory / CacheBytesPerPage, Budget / PageSize, std::int64_t{INT32_MAX}}));
}

void TZDXPageManager::SetCacheBudget(std::int64_t Bytes) {
  FCacheBudget = Bytes > 0 ? Bytes : DefaultCacheBudget;
  ApplyCacheBudget();
}

void TZDXPageManager::ApplyCacheBudget() {
  FCacheCapacity =
      CacheCapacityFor(FFreeMemory, FCacheBudget, FPageSize > 0 ? FPageSize : BudgetPageSize);
}

void TZDXPageManager::FreeListPages(TZDXSortedPageList& List) noexcept {
  std::vector<TZDXPage*> pages;
  try {
    pages.reserve(static_cast<std::size_t>(List.Count()));
  } catch (...) {
  }
  for (std::int32_t i = 0; i < List.Count(); ++i) {
    if (pages.size() < pages.capacity()) pages.push_back(List.Unordered(i));
  }
  List.Clear();
  for (TZDXPage* p : pages) delete p;
}

void TZDXPageManager::KeepInCache(TZDXPage* Page) {
  if (FSharedPages->Count() < FCacheCapacity) {
    try {
      FSharedPages->Insert(Page);
      Page->SetParentList(FSharedPages.get());
      return;
    } catch (...) {
      // The cache is best effort: a page it cannot take is read again when needed.
    }
  }
  // A full cache after a commit: the next change set takes its new pages' buffers
  // from these instead of the heap, which has mostly given the memory back by then.
  KeepSpareBuffer(*Page, static_cast<std::size_t>(std::max(SpillFloor, FCacheCapacity)));
  delete Page;
}

void TZDXPageManager::FreeAllPages() noexcept {
  for (auto& s : FSessions) FreeListPages(s->DirtyPages);
  LLastSession = nullptr;
  FSessions.clear();
  FSpillFile.reset();
  FSpillSlots = 0;
  FFreeSpillSlots.clear();
  FreeListPages(*FSharedPages);
  for (TZDXPage* p : FDetachedPages) delete p;
  FDetachedPages.clear();
  FreeSpareBuffers(0);
  FSparePage.reset();
}

void TZDXPageManager::KeepSpareBuffer(TZDXPage& Page, std::size_t Limit) noexcept {
  std::uint8_t* buffer = Page.PageBuffer();
  if (buffer == nullptr || !Page.OwnBuffer() || FPageSize == 0) return;
  // Buffers of another page size are of no use any more.
  if (!FSparePool.empty() && FSpareSize != FPageSize) FreeSpareBuffers(0);
  if (FSparePool.size() >= Limit) return;
  std::int64_t size = 0;
  try {
    size = MemoryManager.GetMemoryBufferSize(buffer);
  } catch (...) {
    return;
  }
  // An enlarged buffer (a B-tree split's) is not a page image's size.
  if (size != FPageSize) return;
  try {
    FSparePool.push_back(buffer);
  } catch (...) {
    return;
  }
  FSpareSize = size;
  Page.SetPageBuffer(nullptr);
}

void TZDXPageManager::RecyclePage(TZDXPage* Page) noexcept {
  // Under the address sanitizer every evicted page is freed: a use of it is then found.
  if (FSparePage || ZDXAddressSanitized) {
    delete Page;
    return;
  }
  std::uint8_t* buffer = Page->PageBuffer();
  if (Page->OwnBuffer()) FreeOwnBuffer(buffer);
  Page->Recycle();
  FSparePage.reset(Page);
}

std::uint8_t* TZDXPageManager::TakeSpareBuffer() noexcept {
  if (!FSparePool.empty() && FSpareSize != FPageSize) FreeSpareBuffers(0);
  if (FSparePool.empty()) return nullptr;
  std::uint8_t* buffer = FSparePool.back();
  FSparePool.pop_back();
  return buffer;
}

std::uint8_t* TZDXPageManager::TakeReadBuffer() {
  if (std::uint8_t* spare = TakeSpareBuffer()) return spare;
  if (FSharedPages->Count() >= ChunkedCacheFloor)
    return MemoryManager.GetCacheMemAs<std::uint8_t>(FPageSize);
  return MemoryManager.GetMemAs<std::uint8_t>(FPageSize);
}

void TZDXPageManager::FreeSpareBuffers(std::size_t Keep) noexcept {
  while (FSparePool.size() > Keep) {
    MemoryManager.FreeAndNillMemNoThrow(FSparePool.back());
    FSparePool.pop_back();
  }
  if (FSparePool.empty()) std::vector<std::uint8_t*>().swap(FSparePool);
}

void TZDXPageManager::Close() {
  for (const auto& s : FSessions)
    if (s->DirtyPages.Count() > 0 || !s->SpilledPages.empty())
      throw EZDXException(ZDXErrNonCommittedPages);
  FreeAllPages();
}

std::int32_t TZDXPageManager::GetPageCount() {
  return FPageCount;
}

bool TZDXPageManager::IsPageTableStateCurrent(std::int32_t, TZDXPage&) {
  return false;
}

void TZDXPageManager::UpdatePageTableState(std::int32_t, TZDXPage&) {}

void TZDXPageManager::LoadFromStream(rtl::TStream&) {}

void TZDXPageManager::SaveToStream(rtl::TStream&) {}

void TZDXPageManager::SynchronizePage(TZDXPage&) {}

TZDXSessionPageInfo* TZDXPageManager::FindSessionEntry(std::int32_t SessionID) const {
  if (LLastSession != nullptr && LLastSession->SessionID == SessionID) return LLastSession;
  for (const auto& s : FSessions)
    if (s->SessionID == SessionID) return LLastSession = s.get();
  return nullptr;
}

const TZDXSessionPageInfo* TZDXPageManager::FindSession(std::int32_t SessionID) const {
  return FindSessionEntry(SessionID);
}

bool TZDXPageManager::HasChanges(std::int32_t SessionID) const {
  const TZDXSessionPageInfo* s = FindSessionEntry(SessionID);
  return s != nullptr && (s->DirtyPages.Count() > 0 || !s->SpilledPages.empty() ||
                          s->AddedPageNumbers.ItemCount > 0 || s->RemovedPageNumbers.ItemCount > 0);
}

bool TZDXPageManager::HasAddedPages() const {
  return std::any_of(FSessions.begin(), FSessions.end(),
                     [](const auto& s) { return s->AddedPageNumbers.ItemCount > 0; });
}

bool TZDXPageManager::OthersHaveAddedPages(std::int32_t SessionID) const {
  return std::any_of(FSessions.begin(), FSessions.end(), [&](const auto& s) {
    return s->SessionID != SessionID && s->AddedPageNumbers.ItemCount > 0;
  });
}

std::vector<std::int32_t> TZDXPageManager::OthersAddedPages(std::int32_t SessionID) const {
  std::vector<std::int32_t> pages;
  for (const auto& s : FSessions) {
    if (s->SessionID == SessionID) continue;
    const TZDXIntegerArray& added = s->AddedPageNumbers;
    pages.insert(pages.end(), added.Items.begin(), added.Items.begin() + added.ItemCount);
  }
  return pages;
}

TZDXSessionPageInfo& TZDXPageManager::TakeSession(std::int32_t SessionID) {
  if (TZDXSessionPageInfo* s = FindSessionEntry(SessionID)) return *s;
  FSessions.push_back(std::make_unique<TZDXSessionPageInfo>(SessionID));
  return *FSessions.back();
}

void TZDXPageManager::Dispose(TZDXPage* Page) {
  if (Page->UseCount() > 0) {
    // Someone still holds it: it leaves the cache now and is freed at its last release.
    Page->SetParentList(nullptr);
    FDetachedPages.push_back(Page);
  } else {
    delete Page;
  }
}

void TZDXPageManager::DropSharedCopy(std::int32_t PageNo) {
  TZDXPage* old = FSharedPages->Find(PageNo);
  if (old == nullptr) return;
  FSharedPages->Delete(PageNo);
  Dispose(old);
}

TZDXSessionPageInfo* TZDXPageManager::ChangeSetToFinish(std::int32_t SessionID,
                                                        bool Applying) const {
  // A held page may carry changes of the session that neither a commit nor a
  // rollback would see: both refuse to start while one is held.
  for (std::int32_t i = 0; i < FSharedPages->Count(); ++i) {
    const TZDXPage* p = FSharedPages->Unordered(i);
    if (p->SessionID() == SessionID && p->UseCount() > 0)
      throw EZDXException(ZDXErrSessionPagesNotReleased);
  }
  TZDXSessionPageInfo* session = FindSessionEntry(SessionID);
  if (session == nullptr) return nullptr;
  // Every page is checked before the first one is written or freed.
  for (std::int32_t i = 0; i < session->DirtyPages.Count(); ++i) {
    const TZDXPage* p = session->DirtyPages.Unordered(i);
    if (!p->IsDirty()) {
      if (Applying) throw EZDXException(ZDXErrApplyPageNotDirty);
      throw EZDXException(ZDXErrCancelPageNotDirty);
    }
    if (p->UseCount() > 0) {
      if (Applying) throw EZDXException(ZDXErrApplyPageInUse);
      throw EZDXException(ZDXErrCancelPageInUse);
    }
  }
  return session;
}

TZDXPage* TZDXPageManager::GetPage(std::int32_t SessionID, std::int32_t PageNo,
                                   std::uint16_t PageType, bool SynchronizeAllowed) {
  if (SessionID == ZDXInvalidSessionID) throw EZDXException(ZDXErrInvalidSessionID);
  TZDXSessionPageInfo& session = TakeSession(SessionID);
  TZDXPage* page = session.DirtyPages.Find(PageNo);
  if (page == nullptr && !session.SpilledPages.empty()) page = TakeBackSpilledPage(session, PageNo);
  if (page == nullptr) {
    page = FSharedPages->Find(PageNo);
    if (page != nullptr) {
      if (page->UseCount() > 0 && page->SessionID() != SessionID)
        throw EZDXException(ZDXErrPageUsedByOtherSession);
      // Only an idle page is brought up to date: a held one may carry changes
      // of its holder that a fresh read would overwrite.
      if (SynchronizeAllowed && page->UseCount() == 0 &&
          !IsPageTableStateCurrent(SessionID, *page)) {
        page->Synchronize();
        UpdatePageTableState(SessionID, *page);
      }
      page->SetParentList(FSharedPages.get());
    } else {
      // The page joins the cache only once it has been read and checked, so a
      // failed read leaves nothing behind that a later call would trust.
      std::unique_ptr<TZDXPage> fresh =
          FSparePage ? std::move(FSparePage) : std::make_unique<TZDXPage>(this);
      fresh->SetPageNo(PageNo);
      fresh->SetSessionID(SessionID);
      if (!ReadMissedPage(*fresh) || fresh->PageBuffer() == nullptr)
        throw EZDXException(ZDXErrReadingPage, {PageNo, PageType});
      CheckStoredPageType(fresh->HeaderPageType(), PageType);
      UpdatePageTableState(SessionID, *fresh);
      FSharedPages->Insert(fresh.get());
      page = fresh.release();
      page->SetParentList(FSharedPages.get());
    }
  }
  if (page->UseCount() > 0 && page->SessionID() != SessionID)
    throw EZDXException(ZDXErrPageUsedByOtherSession);
  page->SetSessionID(SessionID);
  page->SetUseCount(page->UseCount() + 1);
  return page;
}

void TZDXPageManager::CheckStoredPageType(std::uint16_t StoredType, std::uint16_t PageType) const {
  if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != ZDXAnyPageType &&
      StoredType != PageType)
    throw EZDXException(ZDXErrInvalidPageType, {PageType, StoredType});
}

void TZDXPageManager::ExpectPages(std::int32_t, const std::int32_t*, std::int32_t) {}

bool TZDXPageManager::WantsExpectedPagesAfter(std::int32_t, std::int32_t) {
  return false;
}

bool TZDXPageManager::ReadMissedPage(TZDXPage& aPage) {
  return InternalReadPage(aPage);
}

bool TZDXPageManager::HoldsCopyOf(std::int32_t SessionID, std::int32_t PageNo) const {
  if (const TZDXSessionPageInfo* s = FindSessionEntry(SessionID)) {
    if (s->DirtyPages.Find(PageNo) != nullptr) return true;
    if (!s->SpilledPages.empty() && s->SpilledPages.count(PageNo) != 0) return true;
  }
  return FSharedPages->Find(PageNo) != nullptr;
}

TZDXPage* TZDXPageManager::AddPage(std::int32_t SessionID, std::uint16_t PageType) {
  if (SessionID == ZDXInvalidSessionID) throw EZDXException(ZDXErrInvalidSessionID);
  TZDXSessionPageInfo& session = TakeSession(SessionID);
  auto page = std::make_unique<TZDXPage>(this);
  // A spare buffer (one a commit or the last spill left) before a fresh one: where
  // changed pages spill, the pages and the spares together then stay within the budget.
  // It starts as the managers' own new pages do: a fresh header, or zeros throughout
  // where pages have none.
  if (std::uint8_t* spare = TakeSpareBuffer()) {
    std::memset(spare, 0, FPageSize);
    page->SetPageBuffer(spare);
    page->SetOwnBuffer(true);
    if (FPageHeaderSize > 0) page->InitHeader();
  }
  InternalAddPage(*page);
  if (page->PageNo() == ZDXNoPageNo) throw EZDXException(ZDXErrInvalidPageNumber);
  // Noted at once, so that a cancel returns the number whatever fails below.
  session.AddedPageNumbers.Append(page->PageNo());
  if (page->PageBuffer() == nullptr) page->AllocPageBuffer();
  page->SetUseCount(1);
  page->SetIsDirty(true);
  page->SetReloaded(false);
  if (FPageHeaderSize > 0) {
    page->SetHeaderPageType(PageType);
    page->SetHeaderState(static_cast<std::int32_t>(rtl::RandomBelow(NewPageStateRange)));
  }
  page->SetSessionID(SessionID);
  session.DirtyPages.Insert(page.get());
  page->SetParentList(&session.DirtyPages);
  // A copy of a number that was released and handed out again is stale.
  DropSharedCopy(page->PageNo());
  return page.release();
}

void TZDXPageManager::RemovePage(std::int32_t SessionID, std::int32_t PageNo) {
  TakeSession(SessionID).RemovedPageNumbers.Append(PageNo);
}

void TZDXPageManager::PutPage(TZDXPage* aPage) {
  if (aPage == nullptr) return;
  if (aPage->UseCount() <= 0) throw EZDXException(ZDXErrApplyPageNotDirty);
  aPage->SetUseCount(aPage->UseCount() - 1);
  if (aPage->UseCount() > 0) return;
  aPage->SetReloaded(false);
  if (aPage->ParentList() == nullptr) {
    const auto it = std::find(FDetachedPages.begin(), FDetachedPages.end(), aPage);
    if (it != FDetachedPages.end()) {
      FDetachedPages.erase(it);
      delete aPage;
    }
    return;
  }
  if (aPage->ParentList() != FSharedPages.get()) {
    // A page of a change set: the most recently released stays longest in memory.
    if (FSpillChangedPages) {
      TZDXSessionPageInfo* session = FindSessionEntry(aPage->SessionID());
      if (session != nullptr && aPage->ParentList() == &session->DirtyPages) {
        session->DirtyPages.UpdateLRU(aPage);
        SpillChangedPages(*session);
      }
    }
    return;
  }
  if (aPage->IsDirty()) {
    // A page sits in one list at a time: it leaves the cache before it joins
    // the change set, and goes back when the change set cannot take it.
    TZDXSessionPageInfo& session = TakeSession(aPage->SessionID());
    FSharedPages->Delete(aPage->PageNo());
    try {
      session.DirtyPages.Insert(aPage);
    } catch (...) {
      FSharedPages->Insert(aPage);
      throw;
    }
    aPage->SetParentList(&session.DirtyPages);
    if (FSpillChangedPages) SpillChangedPages(session);
    return;
  }
  FSharedPages->UpdateLRU(aPage);
  if (FSharedPages->Count() > FCacheCapacity) TrimSharedPages();
}

void TZDXPageManager::DropIdleSharedPages() {
  TrimSharedPagesTo(0);
  FreeSpareBuffers(0);
  FSparePage.reset();
}

void TZDXPageManager::TrimSharedPagesTo(std::int32_t Count) {
  for (TZDXPage* p = FSharedPages->FirstByLRU();
       p != nullptr && FSharedPages->Count() > Count; p = FSharedPages->NextByLRU()) {
    if (p->UseCount() > 0 || p->IsDirty()) continue;
    FSharedPages->Delete(p->PageNo());
    KeepSpareBuffer(*p);
    RecyclePage(p);
  }
}

void TZDXPageManager::ReleaseNumbers(TZDXIntegerArray& Numbers, bool DropCopies) {
  // Released numbers leave the array in one move at the end (or at a failure,
  // so that a retry releases only the rest): one by one would be quadratic.
  std::int32_t released = 0;
  try {
    while (released < Numbers.ItemCount) {
      const std::int32_t no = Numbers.Items[static_cast<std::size_t>(released)];
      InternalRemovePage(no);
      ++released;
      if (DropCopies) DropSharedCopy(no);
    }
  } catch (...) {
    std::copy(Numbers.Items.begin() + released, Numbers.Items.begin() + Numbers.ItemCount,
              Numbers.Items.begin());
    Numbers.ItemCount -= released;
    if (Numbers.ItemCount == 0) Numbers.SetSize(0);
    throw;
  }
  Numbers.SetSize(0);
}

void TZDXPageManager::ApplyChanges(std::int32_t SessionID) {
  TZDXSessionPageInfo* session = ChangeSetToFinish(SessionID, true);
  if (session == nullptr) return;
  ++FChangeSetEpoch;
  TZDXSortedPageList& dirty = session->DirtyPages;
  TZDXIntegerArray& removed = session->RemovedPageNumbers;
  // A page removed in the same change set is dropped unwritten.
  for (std::int32_t i = 0; i < removed.ItemCount; ++i) {
    const std::int32_t no = removed.Items[static_cast<std::size_t>(i)];
    if (TZDXPage* p = dirty.Find(no)) {
      dirty.Delete(no);
      delete p;
    }
    if (!session->SpilledPages.empty()) ForgetSpilledPage(*session, no);
  }
  if (FAtomicChangeSets) {
    ApplyAtomically(*session);
    return;
  }
  // Pages are written before any page is released, so that structures never
  // refer to a released page on the storage, in ascending page number.
  std::vector<TZDXPage*> pages(static_cast<std::size_t>(dirty.Count()));
  for (std::int32_t i = 0; i < dirty.Count(); ++i)
    pages[static_cast<std::size_t>(i)] = dirty.Items(i);
  dirty.Clear();
  std::size_t written = 0;
  try {
    for (; written < pages.size(); ++written) {
      TZDXPage* p = pages[written];
      InternalWritePage(*p);
      // From the first write on, written pages may refer to the pages this
      // change set added: a rollback after a failure must not return those
      // numbers to the free store, where they would be handed out again.
      if (written == 0) session->AddedPageNumbers.SetSize(0);
      p->SetIsDirty(false);
      DropSharedCopy(p->PageNo());
      KeepInCache(p);
    }
  } catch (...) {
    // The written pages left the change set; the failing one and the rest stay.
    // The list keeps its allocation, so putting them back allocates nothing.
    for (std::size_t i = written; i < pages.size(); ++i) dirty.Insert(pages[i]);
    throw;
  }
  session->AddedPageNumbers.SetSize(0);
  ReleaseNumbers(removed, true);
}

void TZDXPageManager::CompleteApply(std::int32_t /*SessionID*/) {}

void TZDXPageManager::ApplyAtomically(TZDXSessionPageInfo& Session) {
  TZDXSortedPageList& dirty = Session.DirtyPages;
  TZDXIntegerArray& removed = Session.RemovedPageNumbers;
  // Pages first, then the releases of the pages they no longer refer to; the storage
  // keeps all of it until CompleteApply, so the set changes only once that succeeded.
  for (std::int32_t i = 0; i < dirty.Count(); ++i) InternalWritePage(*dirty.Items(i));
  for (std::int32_t i = 0; i < removed.ItemCount; ++i)
    InternalRemovePage(removed.Items[static_cast<std::size_t>(i)]);
  CompleteApply(Session.SessionID);

  std::vector<TZDXPage*> pages(static_cast<std::size_t>(dirty.Count()));
  for (std::int32_t i = 0; i < dirty.Count(); ++i)
    pages[static_cast<std::size_t>(i)] = dirty.Items(i);
  dirty.Clear();
  // Spilled pages are written and no longer changes; a cached copy of one is stale.
  // Forgotten first: that frees the spares the spill left, and the spares the pages
  // below leave are for the next change set.
  for (const auto& [no, spilled] : Session.SpilledPages) DropSharedCopy(no);
  ForgetSpilledPages(Session);
  // Pages the set added were never read: they go back as spare buffers for the next
  // change set's new pages instead of into the cache. A load adds thousands of pages
  // a commit, which filled the cache with pages nobody reads, and every page of the
  // next change set then took a fresh buffer, faulted in page by page. The pages the
  // set changed were read before and are kept.
  std::vector<std::int32_t> added;
  try {
    added.assign(Session.AddedPageNumbers.Items.begin(),
                 Session.AddedPageNumbers.Items.begin() + Session.AddedPageNumbers.ItemCount);
    std::sort(added.begin(), added.end());
  } catch (...) {
    // The set is durable already: without the list every page is simply cached.
    added.clear();
  }
  for (TZDXPage* p : pages) {
    p->SetIsDirty(false);
    DropSharedCopy(p->PageNo());
    if (std::binary_search(added.begin(), added.end(), p->PageNo())) {
      KeepSpareBuffer(*p, static_cast<std::size_t>(std::max(SpillFloor, FCacheCapacity)));
      delete p;
      continue;
    }
    KeepInCache(p);
  }
  Session.AddedPageNumbers.SetSize(0);
  for (std::int32_t i = 0; i < removed.ItemCount; ++i)
    DropSharedCopy(removed.Items[static_cast<std::size_t>(i)]);
  removed.SetSize(0);
}

void TZDXPageManager::SpillChangedPages(TZDXSessionPageInfo& Session) noexcept {
  TZDXSortedPageList& dirty = Session.DirtyPages;
  const std::int32_t limit = std::max(FCacheCapacity, SpillFloor);
  // Only an atomic apply writes spilled pages (through CompleteApply).
  if (!FAtomicChangeSets || dirty.Count() <= limit) return;
  // Down to three quarters, so that spilling happens in runs and not at every release.
  const std::int32_t target = limit - limit / 4;
  std::vector<TZDXPage*> victims;
  std::vector<std::int64_t> slots;
  std::size_t done = 0;
  try {
    if (!FSpillFile)
      FSpillFile = std::make_unique<TZDXEncryptedSpillFile>(FPageSize, os::PosixFileSystem());
    // Spare buffers the last spill left and nothing took back go first: with the
    // victims' buffers kept below, pages and spares stay within the budget.
    FreeSpareBuffers(1);
    // The least recently released go: a page in use (an index's upper levels, the page
    // being filled) is released again and again and stays.
    const std::size_t excess = static_cast<std::size_t>(dirty.Count() - target);
    victims.reserve(excess);
    for (TZDXPage* p = dirty.FirstByLRU(); p != nullptr && victims.size() < excess;
         p = dirty.NextByLRU())
      if (p->UseCount() == 0 && p->IsDirty() && p->PageBuffer() != nullptr) victims.push_back(p);
    // Free slots first, then new ones at the end, in ascending order: neighbouring
    // slots are written in one call.
    slots.reserve(victims.size());
    while (slots.size() < victims.size() && !FFreeSpillSlots.empty()) {
      slots.push_back(FFreeSpillSlots.back());
      FFreeSpillSlots.pop_back();
    }
    while (slots.size() < victims.size()) slots.push_back(FSpillSlots++);
    std::sort(slots.begin(), slots.end());
    const std::uint8_t* images[MaxSpillRun];
    while (done < victims.size()) {
      std::size_t run = 1;
      while (done + run < victims.size() && run < MaxSpillRun &&
             slots[done + run] == slots[done] + static_cast<std::int64_t>(run))
        ++run;
      for (std::size_t i = 0; i < run; ++i) images[i] = victims[done + i]->PageBuffer();
      FSpillFile->WritePages(slots[done], images, static_cast<std::int32_t>(run),
                             ZDXErrTempNoPageFile.Code);
      // Written: only now do the pages count as spilled and leave memory.
      for (std::size_t i = 0; i < run; ++i, ++done) {
        TZDXPage* p = victims[done];
        Session.SpilledPages.emplace(p->PageNo(),
                                     TZDXSpilledPage{slots[done], p->EncryptionEnabled()});
        dirty.Delete(p->PageNo());
        // The pages taken back next read into these buffers: the memory stays within
        // the budget the change set had, and is not given back and asked for again.
        KeepSpareBuffer(*p, victims.size());
        delete p;
      }
    }
  } catch (...) {
    // The pages not spilled stay in memory and their slots are free again; the next
    // release tries again.
    try {
      FFreeSpillSlots.insert(FFreeSpillSlots.end(),
                             slots.begin() + static_cast<std::ptrdiff_t>(done), slots.end());
    } catch (...) {
      // Those slots stay unused.
    }
  }
}

TZDXPage* TZDXPageManager::TakeBackSpilledPage(TZDXSessionPageInfo& Session, std::int32_t PageNo) {
  const auto it = Session.SpilledPages.find(PageNo);
  if (it == Session.SpilledPages.end()) return nullptr;
  auto page = std::make_unique<TZDXPage>(this);
  page->SetPageNo(PageNo);
  // Every byte of the buffer is overwritten by the read.
  if (std::uint8_t* spare = TakeSpareBuffer()) {
    page->SetPageBuffer(spare);
    page->SetOwnBuffer(true);
  } else {
    page->AllocPageBuffer();
  }
  FSpillFile->ReadPage(it->second.Slot, page->PageBuffer(), ZDXErrReadingPage.Code);
  // Room for the freed slot before the page joins the change set: nothing may raise
  // once the list holds it, or the page would be freed while listed.
  if (FFreeSpillSlots.size() == FFreeSpillSlots.capacity())
    FFreeSpillSlots.reserve(std::max<std::size_t>(16, 2 * FFreeSpillSlots.capacity()));
  page->SetEncryptionEnabled(it->second.EncryptionEnabled);
  page->SetIsDirty(true);
  page->SetSessionID(Session.SessionID);
  Session.DirtyPages.Insert(page.get());
  page->SetParentList(&Session.DirtyPages);
  FFreeSpillSlots.push_back(it->second.Slot);
  Session.SpilledPages.erase(it);
  return page.release();
}

void TZDXPageManager::ForgetSpilledPage(TZDXSessionPageInfo& Session,
                                        std::int32_t PageNo) noexcept {
  const auto it = Session.SpilledPages.find(PageNo);
  if (it == Session.SpilledPages.end()) return;
  try {
    FFreeSpillSlots.push_back(it->second.Slot);
  } catch (...) {
    // The slot stays unused.
  }
  Session.SpilledPages.erase(it);
}

void TZDXPageManager::ForgetSpilledPages(TZDXSessionPageInfo& Session) noexcept {
  while (!Session.SpilledPages.empty())
    ForgetSpilledPage(Session, Session.SpilledPages.begin()->first);
  bool anySpilled = false;
  for (const auto& s : FSessions) anySpilled = anySpilled || !s->SpilledPages.empty();
  if (!anySpilled) {
    // Nothing lies in the file any more: it starts over, and the buffers kept for pages
    // coming back go (but the one a scan reads into). A file of moderate size is kept
    // for the next change set to write over: cut and grown again at every commit, it
    // costs the file system block allocations each time.
    FreeSpareBuffers(1);
    FSpillSlots = 0;
    FFreeSpillSlots.clear();
    try {
      if (FSpillFile && FSpillFile->Size() > kKeptSpillBytes)
        FSpillFile->Truncate(0, ZDXErrTempNoPageFile.Code);
    } catch (...) {
      FSpillFile.reset();
    }
  }
}

void TZDXPageManager::ForEachSpilledPage(std::int32_t SessionID,
                                         const std::function<void(TZDXPage&)>& Visit) {
  TZDXSessionPageInfo* session = FindSessionEntry(SessionID);
  if (session == nullptr || session->SpilledPages.empty()) return;
  // In ascending page number, as the pages in memory are written.
  std::vector<std::pair<std::int32_t, TZDXSpilledPage>> spilled(session->SpilledPages.begin(),
                                                                session->SpilledPages.end());
  std::sort(spilled.begin(), spilled.end(),
            [](const auto& A, const auto& B) { return A.first < B.first; });
  TZDXPage page(this);
  page.AllocPageBuffer();
  page.SetSessionID(SessionID);
  for (const auto& [no, at] : spilled) {
    FSpillFile->ReadPage(at.Slot, page.PageBuffer(), ZDXErrReadingPage.Code);
    page.SetPageNo(no);
    page.SetEncryptionEnabled(at.EncryptionEnabled);
    Visit(page);
  }
}

void TZDXPageManager::KeepAddedNumbers(std::int32_t SessionID) {
  if (TZDXSessionPageInfo* session = FindSessionEntry(SessionID))
    session->AddedPageNumbers.SetSize(0);
}

void TZDXPageManager::CancelChanges(std::int32_t SessionID) {
  TZDXSessionPageInfo* session = ChangeSetToFinish(SessionID, false);
  if (session == nullptr) return;
  ++FChangeSetEpoch;
  ++FCancelEpoch;
  FreeListPages(session->DirtyPages);
  ForgetSpilledPages(*session);
  session->RemovedPageNumbers.SetSize(0);
  ReleaseNumbers(session->AddedPageNumbers, false);
}

// --- TZDXHeldPage ----------------------------------------------------------------

TZDXHeldPage::~TZDXHeldPage() {
  if (FPage == nullptr) return;
  try {
    FManager->PutPage(FPage);
  } catch (...) {
    // A release only fails for a page that is not held; nothing is left to undo.
  }
}

TZDXHeldPage::TZDXHeldPage(TZDXHeldPage&& Other) noexcept
    : FManager(Other.FManager), FPage(Other.FPage) {
  Other.FPage = nullptr;
}

TZDXHeldPage& TZDXHeldPage::operator=(TZDXHeldPage&& Other) noexcept {
  if (this != &Other) {
    TZDXHeldPage old(std::move(*this));
    FManager = Other.FManager;
    FPage = Other.FPage;
    Other.FPage = nullptr;
  }
  return *this;
}

void TZDXHeldPage::Release() {
  TZDXPage* p = FPage;
  FPage = nullptr;
  if (p != nullptr) FManager->PutPage(p);
}

TZDXPage* TZDXHeldPage::Detach() {
  TZDXPage* p = FPage;
  FPage = nullptr;
  return p;
}
