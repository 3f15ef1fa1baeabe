/*
 * Stores a table's fixed-size records on small record pages and keeps a B-tree record page index
 * (FRecordPageIndex) of those pages and how many records each holds. AddRecord, UpdateRecord and
 * DeleteRecord convert between memory and disk record layouts through the field manager and keep
 * page, index and counters in step, undoing the page or index change when the other one fails.
 * GetRecordBuffer navigates by record id: it resolves first and last positions, tries a scan state
 * this manager made, then walks slots on the current page, then asks the index for the nearest
 * page beyond it. FRecordCount and FTableState travel through Load/SaveMostUpdated, and
 * NextCacheState and FScanGeneration are advanced wherever the table's content or layout changes
 * underneath. Init must run before records are added, or AddRecord raises ZDXErrRecordTooLarge.
 */
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"

#include <array>
#include <atomic>
#include <cstring>

#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXRecordFieldRuns.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordPage.h"
#include "engine/storage/disk/ZDXDiskEngineRecordScan.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace {

// The largest page State a live page carries (the two above it mark removed and
// unreadable pages).
constexpr std::int32_t MaxLivePageState = 0x7FFFFFFF - 2;

// Process-wide counter starting at 1: each manager takes its own value, which GetRecordBuffer
// compares with a scan state's owner. Relaxed ordering is enough because fetch_add still hands out
// distinct values.
std::atomic<std::uint64_t> NextInstanceID{1};

}  // namespace

TZDXDiskRecordManager::TZDXDiskRecordManager(TZDXDiskPageManager& PageManager,
                                             TZDXBaseFieldManager& FieldManager,
                                             TZDXTableData* TableData, std::int32_t TableID)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LTableData(TableData),
      FTableID(TableID),
      FRecordPageIndex(std::make_unique<TZDXBTreeRecordPageIndex>(PageManager)),
      FInstanceID(NextInstanceID.fetch_add(1, std::memory_order_relaxed)) {}

TZDXDiskRecordManager::~TZDXDiskRecordManager() = default;

// Derives the page layout from the page data size and the disk record size, and starts the table
// empty.
void TZDXDiskRecordManager::Init(std::int32_t RecordBufferSize,
                                 std::int32_t DiskRecordBufferSize, std::int32_t /*FieldCount*/) {
  ++FScanGeneration;
  const std::int32_t perPage =
      TZDXSmallRecordPage::RecordsPerPage(LPageManager.PageDataSize(), DiskRecordBufferSize);
  // Raised before any field is assigned, so a layout in which not even one record fits leaves the
  // previous buffers and counts untouched.
  if (perPage <= 0) throw EZDXException(ZDXErrRecordTooLarge);
  FDiskRecordBuffer.assign(static_cast<std::size_t>(DiskRecordBufferSize), 0);
  SetRecordBufferSize(RecordBufferSize);
  FDiskRecordBufferSize = DiskRecordBufferSize;
  FMaxRecordsOnPage = perPage;
  FRecordPageIndex->SetMaxRecordsOnPage(perPage);
  FRecordCount = 0;
  FTableState = 0;
  NextCacheState();
}

bool TZDXDiskRecordManager::IsValidRecordPage(const TZDXPage& Page) const {
  return IsTablePage(Page, ptTableRecord);
}

// A page is accepted without looking at its header when the free space manager suppresses header
// errors or the database header's Version is below ZDXMinimumCleanVersion. Otherwise the State
// must lie in 0..MaxLivePageState, which rejects removed and unreadable pages, and the type and
// ObjectID must match this table.
bool TZDXDiskRecordManager::IsTablePage(const TZDXPage& Page, std::uint16_t PageType) const {
  const TZDXDatabaseFreeSpaceManager* fsm = LPageManager.FreeSpaceManager();
  if (fsm != nullptr && fsm->SuppressDBHeaderErrors()) return true;
  if (LPageManager.GetDBHeader()->Version < ZDXMinimumCleanVersion) return true;
  const TZDXDiskPageHeader header = Page.LoadHeader();
  return header.State >= 0 && header.State <= MaxLivePageState &&
         header.PageType == PageType && header.ObjectID == FTableID;
}

// The held page goes back to the page manager if the check throws; on success Detach hands the
// page to the caller, who must release it.
TZDXPage* TZDXDiskRecordManager::GetIndexedPage(std::int32_t SessionID, std::int32_t PageNo) {
  TZDXHeldPage page(LPageManager, LPageManager.GetPage(SessionID, PageNo, ptTableRecord, true));
  if (!IsValidRecordPage(*page)) throw EZDXException(ZDXErrRecordPageDamaged, {PageNo});
  return page.Detach();
}

// Any page type is fetched; callers then apply IsValidRecordPage themselves. Returns nullptr for
// page numbers of zero or below.
TZDXPage* TZDXDiskRecordManager::TryGetCurrentPage(std::int32_t SessionID, std::int32_t PageNo) {
  if (PageNo <= 0) return nullptr;
  try {
    return LPageManager.GetPage(SessionID, PageNo, ZDXAnyPageType, true);
  } catch (const EZDXException&) {
    // A page that can no longer be read is a stale position, not an error.
    return nullptr;
  }
}

// The whole index walk runs first and collects page numbers, and only then are the pages removed.
// After that the index is emptied and both counters reset.
void TZDXDiskRecordManager::Empty(std::int32_t SessionID) {
  ++FScanGeneration;
  std::vector<std::int32_t> pages;
  TZDXKeyPath path;
  for (bool ok = FRecordPageIndex->GoToFirstPosition(SessionID, path); ok;
       ok = FRecordPageIndex->GoToNextPosition(SessionID, path))
    pages.push_back(FRecordPageIndex->GetPageNoAtPosition(SessionID, path));
  for (const std::int32_t pageNo : pages) LPageManager.RemovePage(SessionID, pageNo);
  FTableState = 0;
  NextCacheState();
  FRecordPageIndex->EmptyIndex(SessionID);
  FRecordCount = 0;
}

// TakeRoomForNewRecord returns true with pageNo when an indexed page has a free slot. Otherwise a
// fresh page is added, stamped with this table's ObjectID so IsTablePage accepts it, and has its
// data zeroed before the first record goes in.
bool TZDXDiskRecordManager::AddRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                      TZDXPageItemID& RecordID) {
  if (FMaxRecordsOnPage <= 0) throw EZDXException(ZDXErrRecordTooLarge);
  LFieldManager.MemRecordBufferToDiskRecordBuffer(RecordBuffer, FDiskRecordBuffer.data());
  std::int32_t pageNo = ZDXNoPageNo;
  TZDXHeldPage page;
  TZDXPageItemID id;
  if (FRecordPageIndex->TakeRoomForNewRecord(SessionID, pageNo)) {
    // The index counts the record already: one visit of its leaf per insert.
    try {
      page = TZDXHeldPage(LPageManager, GetIndexedPage(SessionID, pageNo));
      TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
      view.AddRecord(FDiskRecordBuffer.data(), id);
    } catch (...) {
      page.Release();
      try {
        // Takes back the room the index already counted for this record, so the page's entry does
        // not claim one record more than the page holds.
        FRecordPageIndex->DeleteRecord(SessionID, pageNo, -1);
      } catch (...) {
        // The change fails as a whole: its change set goes or its transaction breaks.
      }
      throw;
    }
  } else {
    page = TZDXHeldPage(LPageManager, LPageManager.AddPage(SessionID, ptTableRecord));
    pageNo = page->PageNo();
    TZDXDiskPageHeader header = page->LoadHeader();
    header.ObjectID = FTableID;
    page->StoreHeader(header);
    // Zeroed data gives the new page's view a known starting state, since AddPage's data bytes may
    // hold whatever the page held before.
    std::memset(page->PageData(), 0, page->PageDataSize());
    TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    view.AddRecord(FDiskRecordBuffer.data(), id);
    try {
      FRecordPageIndex->AddRecord(SessionID, pageNo, 1);
    } catch (...) {
      // The slot goes again, and the page made for it.
      view.DeleteRecord(id);
      page.Release();
      LPageManager.RemovePage(SessionID, pageNo);
      throw;
    }
  }
  // Counters change only after the record is on a page and in the index, so none of the failure
  // paths above leave FRecordCount too high.
  page.Release();
  RecordID = id;
  ++FRecordCount;
  IncTableState();
  return true;
}

// A stale RecordID yields false rather than an error: its page may be gone, may belong to
// something else now, or the slot may be empty.
bool TZDXDiskRecordManager::UpdateRecord(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                         const TZDXPageItemID& RecordID) {
  if (RecordID.PageNo <= 0) return false;
  TZDXHeldPage page(LPageManager, TryGetCurrentPage(SessionID, RecordID.PageNo));
  if (!page || !IsValidRecordPage(*page)) return false;
  TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
  if (!view.IsSlotUsed(RecordID.PageItemNo)) return false;
  LFieldManager.MemRecordBufferToDiskRecordBuffer(RecordBuffer, FDiskRecordBuffer.data());
  view.UpdateRecord(FDiskRecordBuffer.data(), RecordID);
  IncTableState();
  return true;
}

bool TZDXDiskRecordManager::DeleteRecord(std::int32_t SessionID, TZDXPageItemID& RecordID) {
  if (RecordID.PageNo <= 0) return false;
  TZDXHeldPage page(LPageManager, TryGetCurrentPage(SessionID, RecordID.PageNo));
  if (!page || !IsValidRecordPage(*page)) return false;
  TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
  // The slot is freed first so the page can report how many records remain. That count goes to the
  // index; if the index update fails, RestoreRecord puts the slot back so page and index still
  // agree.
  if (!view.DeleteRecord(RecordID)) return false;
  const std::int32_t left = view.RecordCount();
  try {
    FRecordPageIndex->DeleteRecord(SessionID, RecordID.PageNo, left);
  } catch (...) {
    view.RestoreRecord(RecordID);
    throw;
  }
  page.Release();
  // The record is gone from page and index: the counters follow before the page
  // itself is given back, so a failure there cannot leave them one too high.
  --FRecordCount;
  IncTableState();
  // A page that lost its last record leaves the table; the index has just been told it holds 0.
  if (left == 0) LPageManager.RemovePage(SessionID, RecordID.PageNo);
  return true;
}

bool TZDXDiskRecordManager::ReadInto(TZDXPage& Page, const TZDXPageItemID& ID,
                                     TZDXNavigationInfo& Info) {
  return ReadInto(TZDXSmallRecordPage(Page, FDiskRecordBufferSize, FMaxRecordsOnPage), Page, ID,
                  Info);
}

// With ReadRuns set, only the fields those runs describe are converted and PartlyRead reports it.
// Clearing FirstPosition and LastPosition turns the cursor into one that sits on a record.
bool TZDXDiskRecordManager::ReadInto(const TZDXSmallRecordPage& View, const TZDXPage& Page,
                                     const TZDXPageItemID& ID, TZDXNavigationInfo& Info) {
  // A caller that wants only the id still learns whether the slot holds a record.
  if (Info.RecordBuffer == nullptr) {
    if (ID.PageNo != Page.PageNo() || !View.IsSlotUsed(ID.PageItemNo)) return false;
  } else {
    // Converted from the slot itself: no copy of the stored record on the way.
    const std::uint8_t* stored = View.RecordData(ID);
    if (stored == nullptr) return false;
    if (Info.ReadRuns != nullptr)
      TZDXBaseFieldManager::ConvertFieldRuns(*Info.ReadRuns, stored, Info.RecordBuffer);
    else
      LFieldManager.DiskRecordBufferToMemRecordBuffer(stored, Info.RecordBuffer);
    Info.PartlyRead = Info.ReadRuns != nullptr;
  }
  Info.RecordID = ID;
  Info.FirstPosition = false;
  Info.LastPosition = false;
  Info.GetRecordResult = grrOK;
  return true;
}

void TZDXDiskRecordManager::MoveToEnd(std::int32_t SessionID, bool First,
                                      TZDXNavigationInfo& Info) {
  // Preset so that a missing page, a page failing the check or an empty slot each leave the error
  // result; ReadInto sets grrOK on success.
  Info.GetRecordResult = grrError;
  std::int32_t pageNo = ZDXNoPageNo;
  const bool found = First ? FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)
                           : FRecordPageIndex->GetLastRecordPage(SessionID, pageNo);
  if (!found) return;
  TZDXHeldPage page(LPageManager, LPageManager.GetPage(SessionID, pageNo, ZDXAnyPageType, true));
  if (!IsValidRecordPage(*page)) return;
  const TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
  TZDXPageItemID id;
  if (First)
    view.GetFirstRecordID(id);
  else
    view.GetLastRecordID(id);
  if (!ReadInto(*page, id, Info)) Info.GetRecordResult = grrError;
}

// From a first or last position: grmCurrent gives grrError; stepping outward gives grrBOF or
// grrEOF; stepping inward reads the first or last record. For example, a cursor at FirstPosition
// with grmNext reads the table's first record.
void TZDXDiskRecordManager::GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& Info) {
  const TZDXGetRecordMode mode = Info.GetRecordMode;
  if (FRecordCount == 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  if (Info.FirstPosition) {
    if (mode == grmCurrent)
      Info.GetRecordResult = grrError;
    else if (mode == grmPrior)
      Info.GetRecordResult = grrBOF;
    else
      MoveToEnd(SessionID, true, Info);
    return;
  }
  if (Info.LastPosition) {
    if (mode == grmCurrent)
      Info.GetRecordResult = grrError;
    else if (mode == grmNext)
      Info.GetRecordResult = grrEOF;
    else
      MoveToEnd(SessionID, false, Info);
    return;
  }
  if (mode != grmPrior) {
    // Only this manager makes states with its identity, and they are scans.
    if (Info.ScanState != nullptr && Info.ScanState->OwnerID() == FInstanceID) {
      auto& scan = static_cast<TZDXDiskRecordScan&>(*Info.ScanState);
      // For grmCurrent the scan is used only if it serves the page of the current record. The copy
      // in asked lets a scan that gives up leave Info exactly as the caller set it before the
      // plain path below runs.
      if (scan.Begin(SessionID) && (mode != grmCurrent || scan.ServesRead(Info.RecordID.PageNo))) {
        const TZDXNavigationInfo asked = Info;
        if (ScanGetRecordBuffer(scan, SessionID, Info)) return;
        Info = asked;
      }
    }
  }
  const TZDXPageItemID from = Info.RecordID;
  TZDXHeldPage page(LPageManager, TryGetCurrentPage(SessionID, from.PageNo));
  const bool valid = page && IsValidRecordPage(*page);
  if (mode == grmCurrent) {
    Info.GetRecordResult = grrError;
    if (valid) ReadInto(*page, from, Info);
    return;
  }
  const bool forward = mode == grmNext;
  // Preset for when neither this page nor the index has another record in that direction.
  Info.GetRecordResult = forward ? grrEOF : grrBOF;
  if (valid) {
    TZDXPageItemID id = from;
    const TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    if (forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id)) {
      // The view just named this slot as used, so failing to read it means the page contradicts
      // itself.
      if (!ReadInto(*page, id, Info))
        throw EZDXException(forward ? ZDXErrRecordNextOnPage : ZDXErrRecordPriorOnPage);
      return;
    }
  }
  page.Release();
  // Record ids order the table physically whether or not the record's page is
  // still there: a page another session emptied and freed meanwhile (or that no
  // longer is this table's) is passed to the nearest record page beyond it.
  MoveToNeighbourPage(SessionID, from.PageNo, forward, Info);
}

std::unique_ptr<TZDXRecordScanState> TZDXDiskRecordManager::CreateScanState() {
  return std::make_unique<TZDXDiskRecordScan>(*this, LPageManager);
}

// Returns false only when the scan found its view damaged. The scan then forgets its pages, and
// the caller retries the same move the plain way.
bool TZDXDiskRecordManager::ScanGetRecordBuffer(TZDXDiskRecordScan& Scan, std::int32_t SessionID,
                                                TZDXNavigationInfo& Info) {
  try {
    ScanMove(Scan, SessionID, Info);
  } catch (const EZDXException&) {
    // An error found in bytes a view lost is no error of the file as it is now.
    if (!Scan.Damaged()) throw;
  }
  if (!Scan.Damaged()) return true;
  Scan.Forget();
  return false;
}

// Reached only for modes other than grmPrior, so every move here goes forward.
void TZDXDiskRecordManager::ScanMove(TZDXDiskRecordScan& Scan, std::int32_t SessionID,
                                     TZDXNavigationInfo& Info) {
  // The same moves as the plain way below, on the scan's pages.
  const TZDXPageItemID from = Info.RecordID;
  TZDXPage* page = Scan.CurrentPage(SessionID, from.PageNo);
  if (Info.GetRecordMode == grmCurrent) {
    Info.GetRecordResult = grrError;
    if (page != nullptr)
      ReadInto(Scan.HandView(FDiskRecordBufferSize, FMaxRecordsOnPage), *page, from, Info);
    return;
  }
  // The records that fail the mover's test are passed over here, on the page in hand
  // and on the pages after it: nothing the test reads can change the table, its
  // pages or what the scan keeps (it reads the record only), so one move may cross
  // pages, each taken with its checks.
  if (page != nullptr && PassOver(Scan.HandView(FDiskRecordBufferSize, FMaxRecordsOnPage), *page,
                                  from, Info))
    return;
  std::int32_t pageNo = from.PageNo;
  for (;;) {
    // Reset on every page, so a scan that runs out of pages reports grrEOF with the id the move
    // started from, not an id from a page it passed over.
    Info.RecordID = from;
    Info.GetRecordResult = grrEOF;
    TZDXPage* next = Scan.NextPage(SessionID, pageNo);
    if (next == nullptr) return;
    const TZDXSmallRecordPage& view = Scan.HandView(FDiskRecordBufferSize, FMaxRecordsOnPage);
    TZDXPageItemID id;
    view.GetFirstRecordID(id);
    // A move that tests records goes on over this page: the bytes it will read of the
    // records behind the first are asked for at once, not each as its turn comes.
    if (Info.Test != nullptr && Info.ReadRuns != nullptr)
      view.PrefetchSlotsAfter(id, Info.ReadRuns->DiskBegin, Info.ReadRuns->DiskEnd);
    // Offer tests the page's first record, since PassOver only looks at records after the id it is
    // given.
    if (Offer(view, *next, id, Info, ZDXErrRecordNextPage)) return;
    if (PassOver(view, *next, id, Info)) return;
    // PassOver took id by value, so this is still the first record's id and carries the number of
    // the page just passed. The next NextPage call continues beyond it.
    pageNo = id.PageNo;
  }
}

// Returns true at the first record that passes, with Info already holding it. A Passes verdict
// from the stored test is handed to Accept, which then skips the full test.
bool TZDXDiskRecordManager::PassOver(const TZDXSmallRecordPage& View, const TZDXPage& Page,
                                     TZDXPageItemID From, TZDXNavigationInfo& Info) {
  // Most records a stored test turns away on the page itself, bit by bit.
  if (Info.Test != nullptr && Info.StoredTest != nullptr) {
    TZDXStoredVerdict verdict = TZDXStoredVerdict::Undecided;
    while (View.GetNextRecordIDNotFailing(From, *Info.StoredTest, verdict))
      if (Accept(View, Page, From, Info, verdict, ZDXErrRecordNextOnPage)) return true;
    return false;
  }
  while (View.GetNextRecordID(From))
    if (Accept(View, Page, From, Info, TZDXStoredVerdict::Undecided, ZDXErrRecordNextOnPage))
      return true;
  return false;
}

// Missing is the error raised when the slot has no data. Callers pass the code that fits where the
// id came from.
bool TZDXDiskRecordManager::Offer(const TZDXSmallRecordPage& View, const TZDXPage& Page,
                                  const TZDXPageItemID& ID, TZDXNavigationInfo& Info,
                                  const TZDXError& Missing) {
  // A record the stored test decides is neither converted nor evaluated.
  TZDXStoredVerdict verdict = TZDXStoredVerdict::Undecided;
  if (Info.Test != nullptr && Info.StoredTest != nullptr) {
    const std::uint8_t* bytes = View.RecordData(ID);
    if (bytes == nullptr) throw EZDXException(Missing);
    verdict = Info.StoredTest->Test(bytes);
    if (verdict == TZDXStoredVerdict::Fails) return false;
  }
  return Accept(View, Page, ID, Info, verdict, Missing);
}

// The record is converted before the test runs, because the test reads the memory buffer. When the
// test fails, Info keeps that record until the next candidate overwrites it.
bool TZDXDiskRecordManager::Accept(const TZDXSmallRecordPage& View, const TZDXPage& Page,
                                   const TZDXPageItemID& ID, TZDXNavigationInfo& Info,
                                   TZDXStoredVerdict Verdict, const TZDXError& Missing) {
  // The id came from the view as a used slot, so a failed read is a damaged page rather than the
  // end of the table.
  if (!ReadInto(View, Page, ID, Info)) throw EZDXException(Missing);
  if (Info.Test == nullptr) return true;
  if (Verdict == TZDXStoredVerdict::Passes || Info.Test->Passes(Info.RecordBuffer)) {
    Info.Tested = true;
    return true;
  }
  return false;
}

void TZDXDiskRecordManager::MoveToNeighbourPage(std::int32_t SessionID, std::int32_t PageNo,
                                                bool Forward, TZDXNavigationInfo& Info) {
  TZDXKeyPath path;
  // When no page lies beyond PageNo in that direction, Info keeps the grrEOF or grrBOF its caller
  // preset.
  if (!FRecordPageIndex->FindNeighbourPage(SessionID, PageNo, Forward, path)) return;
  const std::int32_t neighbourNo = FRecordPageIndex->GetPageNoAtPosition(SessionID, path);
  TZDXHeldPage neighbour(LPageManager, GetIndexedPage(SessionID, neighbourNo));
  const TZDXSmallRecordPage view(*neighbour, FDiskRecordBufferSize, FMaxRecordsOnPage);
  TZDXPageItemID id;
  if (Forward)
    view.GetFirstRecordID(id);
  else
    view.GetLastRecordID(id);
  if (!ReadInto(*neighbour, id, Info))
    throw EZDXException(Forward ? ZDXErrRecordNextPage : ZDXErrRecordPriorPage);
}

// Orders ids by page number, then by slot. For example (5,2) against (5,7) gives -1, and (6,0)
// against (5,9) gives 1.
std::int32_t TZDXDiskRecordManager::CompareRecordID(const TZDXPageItemID& RecordID1,
                                                    const TZDXPageItemID& RecordID2) {
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo)
    return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

bool TZDXDiskRecordManager::WantsRecordsAfter(std::int32_t SessionID,
                                              const TZDXPageItemID& RecordID) {
  return LPageManager.WantsExpectedPagesAfter(SessionID, RecordID.PageNo);
}

// Only the first MaxExpectedPages ids are passed on and the rest are ignored. Page numbers go
// through as given, repeats included.
void TZDXDiskRecordManager::ExpectRecords(std::int32_t SessionID, const TZDXPageItemID* RecordIDs,
                                          std::int32_t Count) {
  std::array<std::int32_t, TZDXDiskPageManager::MaxExpectedPages> pages{};
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < Count && n < TZDXDiskPageManager::MaxExpectedPages; ++i)
    pages[static_cast<std::size_t>(n++)] = RecordIDs[i].PageNo;
  LPageManager.ExpectPages(SessionID, pages.data(), n);
}

std::int64_t TZDXDiskRecordManager::GetApproximateRecNo(std::int32_t /*SessionID*/,
                                                        const TZDXPageItemID& /*RecordID*/) {
  // Ignores the record id: any position is reported as the middle of the table, so 1001 records
  // give 500.
  return FRecordCount / 2;
}

void TZDXDiskRecordManager::LoadMostUpdated(const std::uint8_t* Buf, std::int32_t BufSize,
                                            std::int32_t& Offset) {
  // Written as a difference so that a large Offset cannot overflow the sum. Two 4-byte
  // little-endian values are read: the table state, then the record count.
  if (Offset < 0 || BufSize - Offset < MostUpdatedSize)
    throw EZDXException(ZDXErrRecordCountersDamaged, {MostUpdatedSize, Offset, BufSize});
  FTableState = rtl::ReadLE<std::int32_t>(Buf + Offset);
  FRecordCount = rtl::ReadLE<std::uint32_t>(Buf + Offset + 4);
  // A rollback loads a state this process has had with other records, and another
  // process's commit one it may have had: nothing kept before stays current.
  NextCacheState();
  Offset += MostUpdatedSize;
}

void TZDXDiskRecordManager::SaveMostUpdated(std::uint8_t* Buf, std::int32_t BufSize,
                                            std::int32_t& Offset) const {
  if (Offset < 0 || BufSize - Offset < MostUpdatedSize)
    throw EZDXException(ZDXErrRecordCountersDamaged, {MostUpdatedSize, Offset, BufSize});
  rtl::WriteLE<std::int32_t>(Buf + Offset, FTableState);
  // The record count is written as an unsigned 32-bit little-endian value, the width
  // LoadMostUpdated reads back.
  rtl::WriteLE<std::uint32_t>(Buf + Offset + 4, static_cast<std::uint32_t>(FRecordCount));
  Offset += MostUpdatedSize;
}

// Reads the index root page number as 4 little-endian bytes, the layout SaveMetadata writes.
void TZDXDiskRecordManager::LoadMetadata(rtl::TStream& Stream) {
  ++FScanGeneration;
  std::uint8_t buf[4];
  Stream.ReadBuffer(buf, 4);
  FRecordPageIndex->OpenIndex(rtl::ReadLE<std::int32_t>(buf));
}

void TZDXDiskRecordManager::SaveMetadata(rtl::TStream& Stream) const {
  std::uint8_t buf[4];
  rtl::WriteLE<std::int32_t>(buf, FRecordPageIndex->RootPageNo());
  Stream.WriteBuffer(buf, 4);
}

void TZDXDiskRecordManager::CreateRecordPageIndex() {
  ++FScanGeneration;
  FRecordPageIndex->CreateIndex(ZDXSystemSessionID);
}

// Every record page is removed through Empty before the index itself is dropped.
void TZDXDiskRecordManager::Delete(std::int32_t SessionID) {
  Empty(SessionID);
  FRecordPageIndex->DropIndex(SessionID);
}

// RecNo counts from 1 and the index counts from 0, so RecNo 1 asks for position 0. The index
// returns the page and the record's ordinal on it, which the view turns into a slot id.
void TZDXDiskRecordManager::SetRecNo(std::int32_t SessionID, std::int64_t RecNo,
                                     TZDXPageItemID& RecordID) {
  std::int32_t pageNo = ZDXNoPageNo;
  std::int32_t onPage = 0;
  FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, pageNo, onPage, CountersStamp());
  TZDXHeldPage page(LPageManager, GetIndexedPage(SessionID, pageNo));
  const TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
  view.GetRecordID(onPage, RecordID);
}

void TZDXDiskRecordManager::GetRecNo(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                     std::int64_t& RecNo) {
  std::int32_t onPage = 0;
  {
    TZDXHeldPage page(LPageManager, GetIndexedPage(SessionID, RecordID.PageNo));
    const TZDXSmallRecordPage view(*page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    view.GetRecNoOnPage(RecordID, onPage);
  }
  FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, onPage, RecNo, CountersStamp());
  // Back from the index's 0-based position to a 1-based record number.
  ++RecNo;
}

// Cache state in the high 32 bits, record count in the low 32 bits. For example, FCacheState 3 and
// FRecordCount 10 give 0x000000030000000A. The index receives this stamp with every record-number
// query.
std::uint64_t TZDXDiskRecordManager::CountersStamp() const {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(FCacheState)) << 32) |
         static_cast<std::uint32_t>(FRecordCount);
}

// Rebuilds the index from the pages themselves, starting at page 1. It skips system pages and
// pages the PFS shows unused, and counts only valid pages of this table that hold at least one
// record.
void TZDXDiskRecordManager::RebuildRecordPageIndex(std::int32_t SessionID) {
  ++FScanGeneration;
  FRecordPageIndex->CreateIndex(SessionID);
  FRecordCount = 0;
  TZDXDatabaseFreeSpaceManager* fsm = LPageManager.FreeSpaceManager();
  const std::int32_t pageCount = LPageManager.GetPageCount();
  for (std::int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    if (fsm != nullptr && fsm->IsSystemPage(pageNo)) continue;
    try {
      if (fsm != nullptr && !fsm->GetPageUsageFromPFS(pageNo)) continue;
      TZDXHeldPage page(LPageManager, LPageManager.GetPage(SessionID, pageNo, ptTableRecord, true));
      if (page->LoadHeader().ObjectID != FTableID || !IsValidRecordPage(*page)) continue;
      const std::int32_t count =
          TZDXSmallRecordPage(*page, FDiskRecordBufferSize, FMaxRecordsOnPage).RecordCount();
      page.Release();
      // Empty pages of this table are left out of the index but are not removed.
      if (count == 0) continue;
      FRecordPageIndex->AddRecord(SessionID, pageNo, count);
      FRecordCount += count;
    } catch (const EZDXException&) {
      // A page that cannot be read or makes no sense is left out of the table.
    }
  }
}

void TZDXDiskRecordManager::ValidateRecordPageIndex(std::int32_t SessionID) {
  // The index checks itself against the record count this manager keeps.
  FRecordPageIndex->Validate(SessionID, FRecordCount);
}
