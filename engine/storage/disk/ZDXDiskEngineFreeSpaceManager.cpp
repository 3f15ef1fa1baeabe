#include "engine/storage/disk/ZDXDiskEngineFreeSpaceManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"

namespace {


constexpr int kHeaderSize = ZDXDiskPageHeaderSize;

}  // namespace

class TZDXDatabaseFreeSpaceManager::TMapPage {
 public:
  explicit TMapPage(std::vector<std::uint8_t>& Buffer) : FBuffer(Buffer) {}
  std::uint8_t* Image() { return FBuffer.data(); }
  std::uint8_t* Data() { return FBuffer.data() + kHeaderSize; }
  std::int64_t PageNo = -1;
  bool Dirty = false;

 private:
  std::vector<std::uint8_t>& FBuffer;
};

TZDXDatabaseFreeSpaceManager::TZDXDatabaseFreeSpaceManager(IZDXFreeSpaceStore& aPageManager)
    : LPageManager(aPageManager),
      FLayout(aPageManager.PageDataSize(), aPageManager.DBHeader().PageCountInExtent),
      FLastUsedPageNo(aPageManager.DBHeader().LastUsedPageNo),
      FTotalPageCount(aPageManager.DBHeader().TotalPageCount),
      FPFSBuffer(aPageManager.PageSize()),
      FEAMBuffer(aPageManager.PageSize()) {}

std::int32_t TZDXDatabaseFreeSpaceManager::AddPagesStep() const {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(FLayout.AddPagesStep(FTotalPageCount), INT32_MAX));
}

void TZDXDatabaseFreeSpaceManager::CheckPageNoForSystemPages(std::int32_t PageNo) const {
  if (FLayout.IsSystemPage(PageNo))
    throw EZDXException(ZDXErrFSMSystemPage, {PageNo});
}

void TZDXDatabaseFreeSpaceManager::LockHeader(const TZDXError& Error) {
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS,
                      [this] { return LPageManager.LockDBHeader(); }))
    throw EZDXException(Error);
}

void TZDXDatabaseFreeSpaceManager::ReadHeaderCounts() {
  LPageManager.ReadDBHeader();
  FLastUsedPageNo = LPageManager.DBHeader().LastUsedPageNo;
  FTotalPageCount = LPageManager.DBHeader().TotalPageCount;
}

void TZDXDatabaseFreeSpaceManager::WriteHeaderCounts() {
  TZDXDBHeader& header = LPageManager.DBHeader();
  if (header.LastUsedPageNo == FLastUsedPageNo && header.TotalPageCount == FTotalPageCount) return;
  header.LastUsedPageNo = FLastUsedPageNo;
  header.TotalPageCount = FTotalPageCount;
  LPageManager.WriteDBHeader(true);
}

void TZDXDatabaseFreeSpaceManager::ReadMapPage(TMapPage& Page, std::int64_t PageNo,
                                               std::uint16_t PageType, const TZDXError& Error) {
  Page.PageNo = PageNo;
  Page.Dirty = false;
  std::int64_t& held = BufferPageNo(Page);
  if (FMapRun && held == PageNo) return;
  held = -1;
  // A map page beyond the end of the file reads as zeros, whose type is "Unknown Page":
  // the type check below reports it.
  LPageManager.ReadPageImage(static_cast<std::int32_t>(PageNo), Page.Image());
  TZDXDiskPageHeader header;
  header.Load(Page.Image());
  CheckPageType(header.PageType, PageType, Error.Code);
  held = PageNo;
}

void TZDXDatabaseFreeSpaceManager::WriteMapPage(TMapPage& Page) {
  TZDXDiskPageHeader header;
  header.Load(Page.Image());
  header.State = NextPageState(header.State);
  header.Store(Page.Image());
  std::int64_t& held = BufferPageNo(Page);
  held = -1;
  LPageManager.WritePageImage(static_cast<std::int32_t>(Page.PageNo), Page.Image());
  held = Page.PageNo;
  Page.Dirty = false;
}

void TZDXDatabaseFreeSpaceManager::WriteNewMapPage(std::int64_t PageNo, std::uint16_t PageType) {
  TMapPage page(PageType == ptPFS ? FPFSBuffer : FEAMBuffer);
  std::memset(page.Image(), 0, LPageManager.PageSize());
  TZDXDiskPageHeader::NewHeader(PageType).Store(page.Image());
  page.Data()[0] = 1;
  page.PageNo = PageNo;
  WriteMapPage(page);
}

// --- allocation ----------------------------------------------------------------

std::int32_t TZDXDatabaseFreeSpaceManager::GetPage(std::int32_t /*DesiredStartPageNo*/) {
  LockHeader(ZDXErrFSMGetPageLocked);
  TZDXHeaderLockGuard unlock(LPageManager);
  std::int32_t page = -1;
  bool countsRead = false;
  try {
    ReadHeaderCounts();
    countsRead = true;
    page = FindFreePage();
    if (page == -1) page = AllocateAtEnd();
    if (page > FLastUsedPageNo) FLastUsedPageNo = page;
  } catch (...) {
    // Counters that were not read from this header are stale: written, they would take
    // back another process's growth of the file.
    try {
      if (countsRead) WriteHeaderCounts();
    } catch (...) {
    }
    throw;
  }
  WriteHeaderCounts();
  return page;
}

void TZDXDatabaseFreeSpaceManager::GetPages(std::int32_t Count, std::vector<std::int32_t>& Pages) {
  LockHeader(ZDXErrFSMGetPageLocked);
  TZDXHeaderLockGuard unlock(LPageManager);
  // Under the lock held throughout, the header and the map pages change only by the
  // writes made here: the counters are read once, and a map page this run read or
  // wrote last is taken from its buffer again.
  struct TRun {
    TZDXDatabaseFreeSpaceManager& Manager;
    explicit TRun(TZDXDatabaseFreeSpaceManager& M) : Manager(M) { Manager.BeginMapRun(); }
    ~TRun() { Manager.EndMapRun(); }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;
  } run(*this);
  bool countsRead = false;
  try {
    ReadHeaderCounts();
    countsRead = true;
    for (std::int32_t i = 0; i < Count; ++i) {
      std::int32_t page = FindFreePage();
      if (page == -1) page = AllocateAtEnd();
      if (page > FLastUsedPageNo) FLastUsedPageNo = page;
      Pages.push_back(page);
    }
  } catch (...) {
    try {
      if (countsRead) WriteHeaderCounts();
    } catch (...) {
    }
    throw;
  }
  WriteHeaderCounts();
}

void TZDXDatabaseFreeSpaceManager::BeginMapRun() {
  FMapRun = true;
  FPFSBufferPageNo = -1;
  FEAMBufferPageNo = -1;
}

void TZDXDatabaseFreeSpaceManager::EndMapRun() noexcept {
  FMapRun = false;
  FPFSBufferPageNo = -1;
  FEAMBufferPageNo = -1;
}

std::int64_t& TZDXDatabaseFreeSpaceManager::BufferPageNo(TMapPage& Page) {
  return Page.Image() == FPFSBuffer.data() ? FPFSBufferPageNo : FEAMBufferPageNo;
}

std::int32_t TZDXDatabaseFreeSpaceManager::FindFreePage() {
  // Only a file without pages has no maps to search. A file whose pages were all
  // released (LastUsedPageNo -1) keeps its maps and is searched like any other: laying
  // them out anew would forget every page in use should the header's counter be wrong.
  if (FTotalPageCount == 0) return -1;
  const std::int64_t last = FLayout.EAMPageIndex(std::max(FTotalPageCount - 1, 0));
  std::int32_t page = SearchEAMPage(last);
  for (std::int64_t k = 0; page == -1 && k < last; ++k) page = SearchEAMPage(k);
  if (page != -1) SetPageAndExtentUsage(page, true);
  return page;
}

std::int32_t TZDXDatabaseFreeSpaceManager::SearchEAMPage(std::int64_t Index) {
  TMapPage eam(FEAMBuffer);
  ReadMapPage(eam, FLayout.EAMPageNo(Index), ptEAM, ZDXErrFSMSearchPageType);
  const std::int64_t entry = FindFirstOpenExtentEntry(eam.Data(), LPageManager.PageDataSize());
  if (entry == -1) return -1;
  const std::int64_t extent = Index * FLayout.EAMExtentsAddressed() + entry;
  const std::int64_t first = FLayout.ExtentFirstPage(extent);
  const std::int64_t last = first + FLayout.PageCountInExtent() - 1;
  std::int64_t found = -1;
  TMapPage pfs(FPFSBuffer);
  for (std::int64_t k = FLayout.PFSPageIndex(first); k <= FLayout.PFSPageIndex(last); ++k) {
    const std::int64_t position = FLayout.PFSPageNo(k);
    if (position >= FTotalPageCount) break;
    ReadMapPage(pfs, position, ptPFS, ZDXErrFSMSearchPageType);
    // A map page's own bit is always set in consistent maps; a clear one (a damaged map)
    // is passed over, so that a map page is never handed out.
    std::int64_t bit = FindFirstClearBit(pfs.Data(), LPageManager.PageDataSize());
    while (bit != -1 && FLayout.IsSystemPage(position + bit))
      bit = FindFirstClearBit(pfs.Data(), LPageManager.PageDataSize(), bit + 1);
    // The first free page inside the file wins; an extent that straddles two PFS pages
    // may find the first one's free page beyond what the second one shows.
    if (bit != -1 && position + bit < FTotalPageCount) {
      found = position + bit;
      break;
    }
  }
  return static_cast<std::int32_t>(found);
}

std::int32_t TZDXDatabaseFreeSpaceManager::AllocateAtEnd() {
  const bool empty = FTotalPageCount == 0;
  const std::int64_t tail = std::max(FTotalPageCount - 1, 0);
  const std::int64_t oldLastPFS = empty ? -1 : FLayout.PFSPageIndex(tail);
  const std::int64_t oldLastEAM = empty ? -1 : FLayout.EAMPageIndex(tail);

  const std::int64_t page = FLayout.NextPageAtEnd(FLastUsedPageNo);
  const std::int64_t step = FLayout.ExtendStep(FTotalPageCount, page);
  if (page > INT32_MAX || FTotalPageCount + step > INT32_MAX)
    throw EZDXException(ZDXErrFSMPageNotAddressed,
                        {static_cast<std::int64_t>(page), FTotalPageCount});
  const std::int32_t oldLastUsed = FLastUsedPageNo;
  const std::int32_t oldTotal = FTotalPageCount;
  LPageManager.ExtendFile(static_cast<std::int32_t>(step));
  FLastUsedPageNo = static_cast<std::int32_t>(page);
  FTotalPageCount = LPageManager.DBHeader().TotalPageCount;

  const std::int64_t newTail = std::max(FTotalPageCount - 1, 0);
  const std::int64_t newLastPFS = FLayout.PFSPageIndex(newTail);
  const std::int64_t newLastEAM = FLayout.EAMPageIndex(newTail);
  try {
    for (std::int64_t k = oldLastPFS + 1; k <= newLastPFS; ++k)
      WriteNewMapPage(FLayout.PFSPageNo(k), ptPFS);
    for (std::int64_t k = oldLastEAM + 1; k <= newLastEAM; ++k)
      WriteNewMapPage(FLayout.EAMPageNo(k), ptEAM);
  } catch (...) {
    // The header must not take in pages whose map pages were never written: every later
    // search would meet them and fail. Up to here no map page inside the old file was
    // touched, so the growth is undone whole.
    FLastUsedPageNo = oldLastUsed;
    FTotalPageCount = oldTotal;
    try {
      LPageManager.TruncateFile(LPageManager.DBHeader().TotalPageCount - oldTotal);
    } catch (...) {
      // A file longer than its header is harmless: the next growth sets its size.
    }
    throw;
  }
  // A PFS page kept through a shrink may still mark a cut-off EAM page as used: laying
  // that EAM page out again only makes sure of the bit.
  for (std::int64_t k = oldLastEAM + 1; k <= newLastEAM; ++k)
    SetPageUsage(static_cast<std::int32_t>(FLayout.EAMPageNo(k)), true, false);
  for (std::int64_t k = oldLastPFS + 1; k <= newLastPFS; ++k)
    SetExtentUsage(static_cast<std::int32_t>(FLayout.PFSPageNo(k)));
  SetPageAndExtentUsage(FLastUsedPageNo, true);
  return FLastUsedPageNo;
}

// --- release -------------------------------------------------------------------

void TZDXDatabaseFreeSpaceManager::FreePage(std::int32_t PageNo) {
  LockHeader(ZDXErrFSMFreePageLocked);
  TZDXHeaderLockGuard unlock(LPageManager);
  bool countsRead = false;
  try {
    ReadHeaderCounts();
    countsRead = true;
    CheckPageNoForSystemPages(PageNo);
    SetPageAndExtentUsage(PageNo, false);
    FLastUsedPageNo = FindLastUsedPage();
    const std::int64_t cut = FLayout.ShrinkCount(FTotalPageCount, FLastUsedPageNo);
    if (cut > 0) {
      LPageManager.TruncateFile(static_cast<std::int32_t>(cut));
      FTotalPageCount = LPageManager.DBHeader().TotalPageCount;
    }
  } catch (...) {
    try {
      if (countsRead) WriteHeaderCounts();
    } catch (...) {
    }
    throw;
  }
  WriteHeaderCounts();
}

std::int32_t TZDXDatabaseFreeSpaceManager::FindLastUsedPage() {
  TMapPage pfs(FPFSBuffer);
  for (std::int64_t k = FLayout.PFSPageIndex(std::max(FTotalPageCount - 1, 0)); k >= 0; --k) {
    const std::int64_t position = FLayout.PFSPageNo(k);
    ReadMapPage(pfs, position, ptPFS, ZDXErrFSMLastUsedPageType);
    // Bits of pages beyond the file (a damaged map) are not looked at.
    std::int64_t bit = FindLastSetBit(pfs.Data(), LPageManager.PageDataSize(),
                                      FTotalPageCount - position);
    while (bit != -1 && FLayout.IsSystemPage(position + bit))
      bit = FindLastSetBit(pfs.Data(), LPageManager.PageDataSize(), bit);
    if (bit != -1) return static_cast<std::int32_t>(position + bit);
  }
  return -1;
}

// --- map bits --------------------------------------------------------------------

bool TZDXDatabaseFreeSpaceManager::GetPageUsageFromPFS(std::int32_t PageNo) {
  if (PageNo < 0) return false;
  const std::int64_t position = FLayout.PFSPageNo(FLayout.PFSPageIndex(PageNo));
  if (position > FLastUsedPageNo) return false;
  TMapPage pfs(FPFSBuffer);
  ReadMapPage(pfs, position, ptPFS, ZDXErrFSMPageUsagePageType);
  return (pfs.Data()[FLayout.PFSByte(PageNo)] & TZDXFreeSpaceMapLayout::PFSMask(PageNo)) != 0;
}

void TZDXDatabaseFreeSpaceManager::SetPageUsage(std::int32_t PageNo, bool Used, bool Strict) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EZDXException(ZDXErrFSMPageNotAddressed,
                        {PageNo, FTotalPageCount});
  TMapPage pfs(FPFSBuffer);
  ReadMapPage(pfs, FLayout.PFSPageNo(FLayout.PFSPageIndex(PageNo)), ptPFS,
              ZDXErrFSMSetPageUsagePageType);
  std::uint8_t& byte = pfs.Data()[FLayout.PFSByte(PageNo)];
  const std::uint8_t mask = TZDXFreeSpaceMapLayout::PFSMask(PageNo);
  const bool wasUsed = (byte & mask) != 0;
  if (wasUsed == Used) {
    if (!Strict) return;
    if (Used) throw EZDXException(ZDXErrFSMPageAlreadyUsed, {PageNo});
    throw EZDXException(ZDXErrFSMPageAlreadyFree, {PageNo});
  }
  byte = static_cast<std::uint8_t>(Used ? byte | mask : byte & ~mask);
  WriteMapPage(pfs);
}

void TZDXDatabaseFreeSpaceManager::SetExtentUsage(std::int32_t PageNo) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EZDXException(ZDXErrFSMExtentPageNotAddressed,
                        {PageNo, FTotalPageCount});
  TMapPage eam(FEAMBuffer);
  ReadMapPage(eam, FLayout.EAMPageNo(FLayout.EAMPageIndex(PageNo)), ptEAM,
              ZDXErrFSMSetExtentUsagePageType);

  // Walk the extent's pages in order, reading each covering PFS page once.
  const std::int64_t first = FLayout.ExtentFirstPage(PageNo / FLayout.PageCountInExtent());
  std::int32_t used = 0;
  std::int32_t free = 0;
  TMapPage pfs(FPFSBuffer);
  for (std::int64_t page = first; page < first + FLayout.PageCountInExtent(); ++page) {
    const std::int64_t position = FLayout.PFSPageNo(FLayout.PFSPageIndex(page));
    bool inUse = false;
    if (position <= FLastUsedPageNo) {
      if (pfs.PageNo != position) ReadMapPage(pfs, position, ptPFS, ZDXErrFSMPageUsagePageType);
      inUse = (pfs.Data()[FLayout.PFSByte(page)] & TZDXFreeSpaceMapLayout::PFSMask(page)) != 0;
    }
    (inUse ? used : free) += 1;
    if (used > 0 && free > 0) break;
  }
  const std::uint8_t value =
      used > 0 && free == 0 ? EAMExtentFull
                            : (used + free > 0 ? EAMExtentHasFreePage : EAMExtentNeverSet);
  std::uint8_t& byte = eam.Data()[FLayout.EAMByte(PageNo)];
  const int shift = FLayout.EAMShift(PageNo);
  const std::uint8_t updated =
      static_cast<std::uint8_t>((byte & ~(3u << shift)) | (static_cast<unsigned>(value) << shift));
  if (updated == byte) return;
  byte = updated;
  WriteMapPage(eam);
}

void TZDXDatabaseFreeSpaceManager::SetPageAndExtentUsage(std::int32_t PageNo, bool Used) {
  SetPageUsage(PageNo, Used);
  SetExtentUsage(PageNo);
}
