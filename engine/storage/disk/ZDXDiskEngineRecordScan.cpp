#include "engine/storage/disk/ZDXDiskEngineRecordScan.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

// The run buffer of the last scan that ended on this thread, for the next scan: a
// buffer of a run's size taken from the heap anew for every query comes back as
// fresh pages, which the system faults in and zeroes again, query after query.
struct TSpareRun {
  std::vector<std::uint8_t> Buffer;
  ~TSpareRun();
};

// Set once the thread's spare is destroyed. A scan that ends later in the thread's
// exit (one owned by an object of static duration) must not hand its buffer to, or
// take one from, a destroyed vector. A bool has no destructor, so it stays readable
// until the thread is gone.
thread_local bool tSpareRunGone = false;
thread_local TSpareRun tSpareRun;

TSpareRun::~TSpareRun() { tSpareRunGone = true; }

}  // namespace

TZDXDiskRecordScan::TZDXDiskRecordScan(TZDXDiskRecordManager& Owner,
                                       TZDXDiskPageManager& PageManager)
    : TZDXRecordScanState(Owner.InstanceID()),
      LOwner(Owner),
      LPageManager(PageManager),
      FView(&PageManager) {
  FView.SetOwnBuffer(false);
}

TZDXDiskRecordScan::~TZDXDiskRecordScan() {
  // The view only ever lends its buffer.
  FView.SetPageBuffer(nullptr);
  if (!tSpareRunGone && FRun.size() > tSpareRun.Buffer.size()) tSpareRun.Buffer.swap(FRun);
}

void TZDXDiskRecordScan::DropHand() {
  FHandView.reset();
  FHandPageNo = -1;
  FHandIsRecordPage = false;
  FView.SetPageBuffer(nullptr);
}

void TZDXDiskRecordScan::DropWindow() {
  FWindowValid = false;
  FWindowWhole = false;
  FWindow.clear();
  FAt = 0;
}

void TZDXDiskRecordScan::DropRun() {
  if (FRunView) {
    // The hand may lie in the view, and what the view lost stays known.
    DropHand();
    if (FRunView->Damaged()) FLostPages = true;
    FRunView.reset();
  }
  FRunImages = nullptr;
  FRunFirst = -1;
  FRunCount = 0;
  FRunLength = FirstRunPages;
}

void TZDXDiskRecordScan::Forget() {
  DropHand();
  DropWindow();
  DropRun();
  FFileKnown = false;
  FLostPages = false;
}

bool TZDXDiskRecordScan::Begin(std::int32_t SessionID) {
  std::int32_t work = 0;
  if (!LPageManager.WorkTableState(SessionID, work)) {
    DropHand();
    DropWindow();
    DropRun();
    FFileKnown = false;
    return false;
  }
  const std::uint64_t epoch = LPageManager.ChangeSetEpoch();
  if (!FFileKnown || epoch != FEpoch || work != FWorkState) {
    DropHand();
    DropWindow();
    DropRun();
    FFileKnown = true;
    FEpoch = epoch;
    FWorkState = work;
  }
  const std::uint64_t modifications = LOwner.RecordPageIndex().Modifications();
  if (SessionID != FSessionID || modifications != FIndexModifications ||
      LOwner.ScanGeneration() != FGeneration) {
    DropHand();
    DropWindow();
    FSessionID = SessionID;
    FIndexModifications = modifications;
    FGeneration = LOwner.ScanGeneration();
  }
  if (LOwner.CacheState() != FCacheState || LOwner.RecordCount() != FRecordCount) {
    DropHand();
    FCacheState = LOwner.CacheState();
    FRecordCount = LOwner.RecordCount();
  }
  return true;
}

TZDXPage* TZDXDiskRecordScan::CurrentPage(std::int32_t SessionID, std::int32_t PageNo) {
  if (PageNo <= 0) return nullptr;
  if (PageNo == FHandPageNo) return FHandIsRecordPage ? &FView : nullptr;
  return Take(SessionID, PageNo, false, -1);
}

bool TZDXDiskRecordScan::ServesRead(std::int32_t PageNo) {
  const bool held = PageNo == FHandPageNo || (FRunCount > 0 && PageNo >= FRunFirst && PageNo < FRunFirst + FRunCount);
  const bool again = PageNo == FReadPageNo;
  FReadPageNo = PageNo;
  return held || again;
}

TZDXPage* TZDXDiskRecordScan::NextPage(std::int32_t SessionID, std::int32_t PageNo) {
  const std::int32_t at = NextInWindow(SessionID, PageNo);
  if (at < 0) return nullptr;
  return Take(SessionID, FWindow[static_cast<std::size_t>(at)], true, at);
}

const TZDXSmallRecordPage& TZDXDiskRecordScan::HandView(std::int32_t RecordSize,
                                                        std::int32_t MaxRecordsOnPage) {
  if (!FHandView) FHandView.emplace(FView, RecordSize, MaxRecordsOnPage);
  return *FHandView;
}

TZDXPage* TZDXDiskRecordScan::Take(std::int32_t SessionID, std::int32_t PageNo, bool Indexed,
                                   std::int32_t WindowAt) {
  DropHand();
  const std::uint16_t type = Indexed ? std::uint16_t{ptTableRecord} : ZDXAnyPageType;
  std::uint8_t* image = nullptr;
  if (!LPageManager.HoldsCopyOf(SessionID, PageNo)) image = RunImage(SessionID, PageNo, WindowAt);
  if (image != nullptr) {
    // Checked once when it came; the type the move expects each time, as GetPage does.
    TZDXDiskPageHeader header;
    header.Load(image);
    LPageManager.CheckStoredPageType(header.PageType, type);
    FView.SetPageNo(PageNo);
    // A view's image is read-only: the hand is only ever read (records, slots, header).
    FView.SetPageBuffer(image);
    // The window's next page is most likely the next one taken: its header and slot
    // bits are asked for now, as the processor's own prefetch stops at the page's end.
    const auto after = static_cast<std::size_t>(WindowAt) + 1;
    if (Indexed && after < FWindow.size() && FWindow[after] < FRunFirst + FRunCount) {
      const std::uint8_t* next =
          FRunImages + static_cast<std::size_t>(FWindow[after] - FRunFirst) *
                           static_cast<std::size_t>(LPageManager.PageSize());
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
    }
  } else {
    // The cache's way: its copy, or a read that the cache keeps.
    TZDXPage* page = Indexed ? LOwner.GetIndexedPage(SessionID, PageNo)
                             : LOwner.TryGetCurrentPage(SessionID, PageNo);
    if (page == nullptr) return nullptr;
    TZDXHeldPage held(LPageManager, page);
    const std::size_t size = LPageManager.PageSize();
    if (FCopySize != size) {
      FCopy = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      FCopySize = size;
    }
    std::memcpy(FCopy.get(), page->PageBuffer(), size);
    held.Release();
    FView.SetPageNo(PageNo);
    FView.SetPageBuffer(FCopy.get());
  }
  FHandPageNo = PageNo;
  FHandIsRecordPage = LOwner.IsValidRecordPage(FView);
  if (Indexed && !FHandIsRecordPage) {
    DropHand();
    throw EZDXException(ZDXErrRecordPageDamaged, {PageNo});
  }
  if (Indexed) FAt = WindowAt;
  return FHandIsRecordPage ? &FView : nullptr;
}

std::uint8_t* TZDXDiskRecordScan::RunImage(std::int32_t SessionID, std::int32_t PageNo,
                                           std::int32_t WindowAt) {
  const std::int32_t size = LPageManager.PageSize();
  if (FRunCount == 0 || PageNo < FRunFirst || PageNo >= FRunFirst + FRunCount) {
    if (WindowAt < 0) return nullptr;
    // Page after page the run doubles; a move elsewhere starts it small again.
    const bool onward = FRunCount > 0 && PageNo >= FRunFirst + FRunCount;
    FRunLength = onward ? std::min(MaxMappedPages, FRunLength * 2) : FirstRunPages;
    std::int32_t count = 1;
    for (std::size_t i = static_cast<std::size_t>(WindowAt) + 1; i < FWindow.size(); ++i) {
      if (FWindow[i] - PageNo >= FRunLength) break;
      count = FWindow[i] - PageNo + 1;
    }
    const std::int32_t length = FRunLength;
    DropRun();
    FRunLength = length;
    FRunSlots.assign(static_cast<std::size_t>(MaxMappedPages), TSlot::Unchecked);
    FRunFirst = PageNo;
    std::int32_t mapped = MaxMappedPages;
    const std::uint8_t* images = nullptr;
    FRunView = LPageManager.MapPageRun(PageNo, mapped, images);
    if (FRunView) {
      // Never written through (see Take).
      FRunImages = const_cast<std::uint8_t*>(images);
      FRunCount = mapped;
    } else {
      const std::size_t bytes = static_cast<std::size_t>(MaxRunPages) * static_cast<std::size_t>(size);
      if (FRun.size() != bytes) {
        if (!tSpareRunGone && tSpareRun.Buffer.size() == bytes)
          FRun.swap(tSpareRun.Buffer);
        else
          FRun.assign(bytes, 0);
      }
      FRunImages = FRun.data();
      FRunCount = LPageManager.ReadPageRun(SessionID, PageNo, std::min(count, MaxRunPages), FRun.data());
    }
    if (FRunCount <= 0) {
      DropRun();
      return nullptr;
    }
  }
  const auto slot = static_cast<std::size_t>(PageNo - FRunFirst);
  std::uint8_t* image = FRunImages + slot * static_cast<std::size_t>(size);
  if (FRunSlots[slot] == TSlot::Unchecked) {
    try {
      if (FRunView)
        LPageManager.CheckMappedPage(PageNo, ZDXAnyPageType, image);
      else
        LPageManager.CheckReadPage(PageNo, ZDXAnyPageType, image);
      FRunSlots[slot] = TSlot::Good;
    } catch (const EZDXException&) {
      // Read again through the cache, which gives the page's own error.
      FRunSlots[slot] = TSlot::Bad;
    }
  }
  return FRunSlots[slot] == TSlot::Good ? image : nullptr;
}

std::int32_t TZDXDiskRecordScan::NextInWindow(std::int32_t SessionID, std::int32_t PageNo) {
  if (FWindowValid && !FWindow.empty()) {
    std::size_t k = static_cast<std::size_t>(FAt);
    if (k >= FWindow.size() || FWindow[k] != PageNo) {
      // The window lists every page of the index between its first and last: a page
      // within that span (listed or not any more) is followed by the next one listed.
      const auto above = std::upper_bound(FWindow.begin(), FWindow.end(), PageNo);
      if (above != FWindow.begin() && above != FWindow.end())
        return static_cast<std::int32_t>(above - FWindow.begin());
      k = above == FWindow.end() && FWindow.back() == PageNo ? FWindow.size() - 1 : FWindow.size();
    }
    if (k + 1 < FWindow.size()) return static_cast<std::int32_t>(k + 1);
    if (k + 1 == FWindow.size() && FWindowWhole) {
      // The next leaf follows the window's leaf.
      if (!LOwner.RecordPageIndex().GoToNextPosition(SessionID, FWindowPath)) {
        DropWindow();
        return -1;
      }
      FillWindow(SessionID, PageNo);
      if (!FWindow.empty()) return 0;
    }
  }
  TZDXKeyPath path;
  if (!LOwner.RecordPageIndex().FindNeighbourPage(SessionID, PageNo, true, path)) {
    DropWindow();
    return -1;
  }
  FWindowPath.Assign(path);
  FillWindow(SessionID, PageNo);
  if (FWindow.empty()) {
    // Not to be: the leaf entry FindNeighbourPage answered lies above PageNo.
    FWindow.push_back(LOwner.RecordPageIndex().GetPageNoAtPosition(SessionID, path));
    FWindowWhole = false;
  }
  return 0;
}

void TZDXDiskRecordScan::FillWindow(std::int32_t SessionID, std::int32_t PageNo) {
  FWindow.clear();
  FWindowValid = false;
  LOwner.RecordPageIndex().ReadLeafPageNos(SessionID, FWindowPath, FWindow);
  // A page at or below the one before it (damaged keys) ends the window; the step
  // beyond it is then searched, which reports the damage.
  std::int32_t before = PageNo;
  std::size_t i = 0;
  while (i < FWindow.size() && FWindow[i] > before) before = FWindow[i++];
  FWindowWhole = i == FWindow.size();
  FWindow.resize(i);
  FWindowValid = true;
  FAt = 0;
}
