#include "engine/storage/disk/ZDXDiskEngineFreeSpaceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;

// A database file in memory: the header on "disk" and in memory, and only the pages
// that were written (others read as zeros).
class TMemoryStore : public IZDXFreeSpaceStore {
 public:
  explicit TMemoryStore(std::uint16_t PageSize = 4096, std::uint16_t Extent = 8)
      : FPageSize(PageSize) {
    FDisk = TZDXDBHeader::NewHeader(PageSize, Extent, false);
    FHeader = FDisk;
  }

  std::uint16_t PageSize() const override { return FPageSize; }
  std::uint16_t PageDataSize() const override { return FPageSize - ZDXDiskPageHeaderSize; }
  TZDXDBHeader& DBHeader() override { return FHeader; }
  void ReadDBHeader() override {
    if (FailingHeaderRead) throw EZDXException(ZDXErrPMReadDBHeader);
    FHeader = FDisk;
  }
  void WriteDBHeader(bool) override {
    FDisk = FHeader;
    ++HeaderWrites;
  }
  bool LockDBHeader() override {
    ++LockDepth;
    return true;
  }
  bool UnlockDBHeader() override {
    --LockDepth;
    return true;
  }
  void ExtendFile(std::int32_t PageCount) override {
    FHeader.TotalPageCount += PageCount;
    Extensions.push_back(PageCount);
  }
  void TruncateFile(std::int32_t PageCount) override {
    FHeader.TotalPageCount -= PageCount;
    for (auto it = Pages.lower_bound(FHeader.TotalPageCount); it != Pages.end();)
      it = Pages.erase(it);
    WriteDBHeader(true);
  }
  bool ReadPageImage(std::int32_t PageNo, std::uint8_t* Page) override {
    if (PageNo < 0 || PageNo >= FHeader.TotalPageCount) {
      std::memset(Page, 0, FPageSize);
      return false;
    }
    auto it = Pages.find(PageNo);
    if (it == Pages.end())
      std::memset(Page, 0, FPageSize);
    else
      std::memcpy(Page, it->second.data(), FPageSize);
    return true;
  }
  void WritePageImage(std::int32_t PageNo, const std::uint8_t* Page) override {
    if (PageNo == FailingWrite) throw EZDXException(ZDXErrPMWritePage);
    EXPECT_GE(PageNo, 0);
    EXPECT_LT(PageNo, FHeader.TotalPageCount);
    Pages[PageNo].assign(Page, Page + FPageSize);
  }

  std::uint16_t PageType(std::int32_t PageNo) const {
    auto it = Pages.find(PageNo);
    return it == Pages.end() ? 0 : rtl::ReadLE<std::uint16_t>(it->second.data() + 8);
  }
  bool PFSBit(const TZDXFreeSpaceMapLayout& l, std::int64_t page) const {
    const auto& p = Pages.at(static_cast<std::int32_t>(l.PFSPageNo(l.PFSPageIndex(page))));
    return (p[ZDXDiskPageHeaderSize + l.PFSByte(page)] & l.PFSMask(page)) != 0;
  }
  int EAMEntry(const TZDXFreeSpaceMapLayout& l, std::int64_t page) const {
    const auto& p = Pages.at(static_cast<std::int32_t>(l.EAMPageNo(l.EAMPageIndex(page))));
    return (p[ZDXDiskPageHeaderSize + l.EAMByte(page)] >> l.EAMShift(page)) & 3;
  }

  std::uint16_t FPageSize;
  TZDXDBHeader FDisk;
  TZDXDBHeader FHeader;
  std::map<std::int32_t, std::vector<std::uint8_t>> Pages;
  std::vector<std::int32_t> Extensions;
  int LockDepth = 0;
  int HeaderWrites = 0;
  // A write of this page fails.
  std::int32_t FailingWrite = -1;
  bool FailingHeaderRead = false;
};

TEST(DiskFreeSpaceManager, NewFileAllocationSequence) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  // Each row: the page handed out, then the file's page count and the last used page.
  struct Step {
    std::int32_t page, total;
  };
  const Step steps[] = {{2, 6},   {3, 6},   {4, 6},   {5, 6},   {6, 14},  {7, 14},
                        {8, 14},  {13, 14}, {14, 22}, {21, 22}, {22, 30}};
  std::int32_t expected = 2;
  for (const Step& s : steps) {
    std::int32_t got = -1;
    while (got < s.page) {
      got = fsm.GetPage(-1);
      EXPECT_EQ(got, expected++);
    }
    EXPECT_EQ(got, s.page);
    EXPECT_EQ(store.FDisk.TotalPageCount, s.total) << s.page;
    EXPECT_EQ(store.FDisk.LastUsedPageNo, s.page);
    EXPECT_EQ(store.LockDepth, 0);
  }
  EXPECT_EQ(store.Extensions, (std::vector<std::int32_t>{6, 8, 8, 8}));
  const TZDXFreeSpaceMapLayout& l = fsm.Layout();
  EXPECT_EQ(store.PageType(0), ptPFS);
  EXPECT_EQ(store.PageType(1), ptEAM);
  for (std::int64_t p = 0; p <= 22; ++p) EXPECT_TRUE(store.PFSBit(l, p)) << p;
  EXPECT_FALSE(store.PFSBit(l, 23));
  EXPECT_EQ(store.EAMEntry(l, 0), EAMExtentFull);
  EXPECT_EQ(store.EAMEntry(l, 8), EAMExtentFull);
  EXPECT_EQ(store.EAMEntry(l, 16), EAMExtentHasFreePage);
}

TEST(DiskFreeSpaceManager, FirstPageOfANewFile) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  ASSERT_EQ(fsm.GetPage(-1), 2);
  const TZDXFreeSpaceMapLayout& l = fsm.Layout();
  EXPECT_TRUE(store.PFSBit(l, 0));
  EXPECT_TRUE(store.PFSBit(l, 1));
  EXPECT_TRUE(store.PFSBit(l, 2));
  EXPECT_FALSE(store.PFSBit(l, 3));
  EXPECT_EQ(store.EAMEntry(l, 0), EAMExtentHasFreePage);
  // Map pages carry advanced states like every written page.
  EXPECT_GT(rtl::ReadLE<std::int32_t>(store.Pages[0].data() + 4), 0);
}

TEST(DiskFreeSpaceManager, FreeReusesAndShrinks) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  for (int i = 0; i < 20; ++i) fsm.GetPage(-1);  // pages 2 .. 21, file of 22 pages
  ASSERT_EQ(store.FDisk.TotalPageCount, 22);

  fsm.FreePage(10);
  EXPECT_EQ(store.FDisk.LastUsedPageNo, 21);
  EXPECT_EQ(fsm.GetPage(-1), 10);  // the hole is filled before the file grows

  // Freeing from the top moves LastUsedPageNo down; whole steps of 8 free pages are cut.
  struct Step {
    std::int32_t freed, lastUsed, total;
  };
  const Step steps[] = {{21, 20, 22}, {20, 19, 22}, {19, 18, 22}, {18, 17, 22}, {17, 16, 22},
                        {16, 15, 22}, {15, 14, 22}, {14, 13, 14}, {13, 12, 14}};
  for (const Step& s : steps) {
    fsm.FreePage(s.freed);
    EXPECT_EQ(store.FDisk.LastUsedPageNo, s.lastUsed) << s.freed;
    EXPECT_EQ(store.FDisk.TotalPageCount, s.total) << s.freed;
  }
  // Freeing every page leaves LastUsedPageNo -1, skipping the map pages.
  for (std::int32_t p = 12; p >= 2; --p) fsm.FreePage(p);
  EXPECT_EQ(store.FDisk.LastUsedPageNo, -1);
  EXPECT_EQ(store.FDisk.TotalPageCount, 6);
  EXPECT_EQ(fsm.GetPage(-1), 2);
  EXPECT_EQ(store.FDisk.TotalPageCount, 6);  // the free pages inside the file are used
  EXPECT_EQ(store.LockDepth, 0);
}

TEST(DiskFreeSpaceManager, Errors) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  fsm.GetPage(-1);
  fsm.GetPage(-1);
  fsm.FreePage(3);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(3); }), ZDXErrFSMPageAlreadyFree.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(6); }), ZDXErrFSMPageNotAddressed.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(-5); }), ZDXErrFSMPageNotAddressed.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(1); }), ZDXErrFSMSystemPage.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.CheckPageNoForSystemPages(1); }), ZDXErrFSMSystemPage.Code);
  EXPECT_NO_THROW(fsm.CheckPageNoForSystemPages(2));
  EXPECT_EQ(store.LockDepth, 0);
  EXPECT_TRUE(fsm.GetPageUsageFromPFS(2));
  EXPECT_FALSE(fsm.GetPageUsageFromPFS(3));
  // A PFS page beyond LastUsedPageNo is not read at all.
  EXPECT_FALSE(fsm.GetPageUsageFromPFS(40000));
}

TEST(DiskFreeSpaceManager, DamagedMapsGiveTypeErrors) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  fsm.GetPage(-1);
  rtl::WriteLE<std::uint16_t>(store.Pages[1].data() + 8, ptTableRecord);  // EAM page
  try {
    fsm.GetPage(-1);
    ADD_FAILURE() << "damaged EAM page accepted";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrFSMSearchPageType.Code);
    EXPECT_NE(std::string(e.what()).find("Found 'TableRecord Page', but expecting: 'EAM Page'"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(store.LockDepth, 0);
  rtl::WriteLE<std::uint16_t>(store.Pages[1].data() + 8, ptEAM);
  store.Pages.erase(0);  // PFS page reads as zeros: "Unknown Page"
  EXPECT_EQ(RaisedCode([&] { fsm.GetPage(-1); }), ZDXErrFSMSearchPageType.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(2); }), ZDXErrFSMSetPageUsagePageType.Code);
  EXPECT_EQ(store.LockDepth, 0);
}

// Another process grew the file, and the header read that would show it fails: the
// counters of the last operation are stale and must not be written back over its growth.
TEST(DiskFreeSpaceManager, FailedHeaderReadWritesNoCounters) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  for (int i = 0; i < 8; ++i) fsm.GetPage(-1);  // pages 2 .. 9, a file of 14 pages
  store.FDisk.TotalPageCount = 22;  // the other process's growth and allocation
  store.FDisk.LastUsedPageNo = 14;
  store.FHeader = store.FDisk;      // as a commit's own header read leaves it
  store.FailingHeaderRead = true;
  const int writes = store.HeaderWrites;
  EXPECT_EQ(RaisedCode([&] { fsm.GetPage(-1); }), ZDXErrPMReadDBHeader.Code);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(5); }), ZDXErrPMReadDBHeader.Code);
  EXPECT_EQ(store.HeaderWrites, writes);
  EXPECT_EQ(store.FDisk.TotalPageCount, 22);
  EXPECT_EQ(store.FDisk.LastUsedPageNo, 14);
  EXPECT_EQ(store.LockDepth, 0);
}

// A header whose LastUsedPageNo says -1 while the maps hold pages in use (a damaged
// header) never makes the maps be laid out anew: pages in use are not handed out again.
TEST(DiskFreeSpaceManager, WrongLastUsedPageNoKeepsTheMaps) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  for (int i = 0; i < 8; ++i) fsm.GetPage(-1);  // pages 2 .. 9, a file of 14 pages
  store.FDisk.LastUsedPageNo = -1;
  EXPECT_EQ(fsm.GetPage(-1), 10);
  EXPECT_EQ(store.FDisk.TotalPageCount, 14);
  for (std::int64_t p = 0; p <= 10; ++p) EXPECT_TRUE(store.PFSBit(fsm.Layout(), p)) << p;
}

TEST(DiskFreeSpaceManager, ClearBitOfAMapPageIsNeverHandedOut) {
  TMemoryStore store;
  TZDXDatabaseFreeSpaceManager fsm(store);
  fsm.GetPage(-1);
  store.Pages[0][ZDXDiskPageHeaderSize] &= ~0x03;  // PFS bits of pages 0 and 1 cleared
  EXPECT_EQ(fsm.GetPage(-1), 3);
}

// Allocating across the second PFS page (32448 with 4096-byte pages) and across the
// place where a PFS and an EAM page stand together (3200/3201 with 140-byte pages).
TEST(DiskFreeSpaceManager, AllocationCrossesMapPages) {
  struct Case {
    std::uint16_t pageSize;
    std::int32_t beyond;
    std::vector<std::int32_t> mapPages;
  };
  const Case cases[] = {{4096, 32460, {0, 1, 32448}},
                        {140, 3300, {0, 1, 800, 1600, 2400, 3200, 3201}}};
  for (const Case& c : cases) {
    TMemoryStore store(c.pageSize, 8);
    TZDXDatabaseFreeSpaceManager fsm(store);
    const TZDXFreeSpaceMapLayout& l = fsm.Layout();
    std::set<std::int32_t> used;
    while (store.FDisk.LastUsedPageNo < c.beyond) {
      const std::int32_t page = fsm.GetPage(-1);
      ASSERT_FALSE(l.IsSystemPage(page)) << page;
      ASSERT_TRUE(used.insert(page).second) << page;
      ASSERT_FALSE(l.IsSystemPage(store.FDisk.TotalPageCount - 1)) << store.FDisk.TotalPageCount;
    }
    for (std::int32_t m : c.mapPages) {
      EXPECT_TRUE(store.PFSBit(l, m)) << m;
      EXPECT_EQ(store.PageType(m), m % l.PFSPagesAddressed() == 0 ? ptPFS : ptEAM) << m;
    }
    // Cut back below the map pages and grow again: they are laid out anew.
    while (*used.rbegin() > 20) {
      fsm.FreePage(*used.rbegin());
      used.erase(std::prev(used.end()));
    }
    EXPECT_EQ(store.FDisk.LastUsedPageNo, 20);
    EXPECT_LT(store.FDisk.TotalPageCount, c.mapPages.back());
    while (store.FDisk.LastUsedPageNo < c.beyond) {
      ASSERT_TRUE(used.insert(fsm.GetPage(-1)).second);
    }
    for (std::int32_t m : c.mapPages) EXPECT_TRUE(store.PFSBit(l, m)) << m;
  }
}

// A growth whose new map page cannot be written is undone whole: the header never takes
// in pages without their map, so the next allocation lays the map page out again.
TEST(DiskFreeSpaceManager, FailedMapPageLayoutUndoesTheGrowth) {
  // With 140-byte pages and 8 pages per extent: PFS pages at 0, 800, ...; EAM pages at 1
  // and 3201 (beside the PFS page at 3200).
  for (const std::int32_t failing : {0, 1, 800, 3201}) {
    SCOPED_TRACE(failing);
    TMemoryStore store(140, 8);
    TZDXDatabaseFreeSpaceManager fsm(store);
    store.FailingWrite = failing;
    TZDXDBHeader before = store.FDisk;
    std::int32_t last = -1;
    bool failed = false;
    while (!failed && store.FDisk.TotalPageCount < 4000) {
      before = store.FDisk;
      try {
        last = fsm.GetPage(-1);
      } catch (const EZDXException&) {
        failed = true;
      }
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(store.FDisk.TotalPageCount, before.TotalPageCount);
    EXPECT_EQ(store.FDisk.LastUsedPageNo, before.LastUsedPageNo);
    EXPECT_LE(store.FDisk.TotalPageCount, failing);
    EXPECT_EQ(store.LockDepth, 0);
    store.FailingWrite = -1;
    const std::int32_t page = fsm.GetPage(-1);
    EXPECT_EQ(page, fsm.Layout().NextPageAtEnd(last));
    EXPECT_EQ(store.PageType(failing), failing % 800 == 0 ? ptPFS : ptEAM);
    EXPECT_TRUE(store.PFSBit(fsm.Layout(), failing));
    const std::int32_t next = fsm.GetPage(-1);
    EXPECT_NE(next, page);
    EXPECT_FALSE(fsm.Layout().IsSystemPage(next));
  }
}

// With an odd extent an EAM page can stand inside the range of a PFS page (P = 128, EAM
// page 1 at 192 with 56-byte pages and 3 pages per extent). A shrink that cuts the EAM
// page off keeps the PFS page with the EAM page's bit set; growing again lays the EAM
// page out anew over that bit.
TEST(DiskFreeSpaceManager, RegrowthOverAKeptPFSPage) {
  TMemoryStore store(56, 3);
  TZDXDatabaseFreeSpaceManager fsm(store);
  ASSERT_EQ(fsm.Layout().EAMPageNo(1), 192);
  std::set<std::int32_t> used;
  while (store.FDisk.LastUsedPageNo < 230) used.insert(fsm.GetPage(-1));
  while (*used.rbegin() > 150) {
    fsm.FreePage(*used.rbegin());
    used.erase(std::prev(used.end()));
  }
  ASSERT_GT(store.FDisk.TotalPageCount, 129);
  ASSERT_LE(store.FDisk.TotalPageCount, 192);
  while (store.FDisk.LastUsedPageNo < 230) ASSERT_TRUE(used.insert(fsm.GetPage(-1)).second);
  EXPECT_EQ(store.PageType(192), ptEAM);
  EXPECT_TRUE(store.PFSBit(fsm.Layout(), 192));
}

// Random allocations and releases against a set of the pages in use.
// Pages taken in runs under one holding of the lock come out as the same pages taken
// one by one, and leave the same maps and header behind: against a twin file, with
// runs that cross map pages, frees in between (also by another manager of the file),
// and a map page that cannot be written.
TEST(DiskFreeSpaceManager, RunsTakeWhatSingleTakesWouldTake) {
  for (const std::uint16_t pageSize : {std::uint16_t{140}, std::uint16_t{4096}}) {
    SCOPED_TRACE(pageSize);
    TMemoryStore runs(pageSize, 8);
    TMemoryStore singles(pageSize, 8);
    TZDXDatabaseFreeSpaceManager runFsm(runs);
    TZDXDatabaseFreeSpaceManager singleFsm(singles);
    std::mt19937 rng(pageSize);
    std::vector<std::int32_t> used;
    for (int i = 0; i < 400; ++i) {
      if (used.empty() || rng() % 3 != 0) {
        const auto count = static_cast<std::int32_t>(rng() % 40 + 1);
        // Now and then the next map page the file grows over cannot be written.
        std::int32_t failing = -1;
        if (rng() % 4 == 0) {
          failing = runs.FDisk.TotalPageCount;
          while (!runFsm.Layout().IsSystemPage(failing)) ++failing;
        }
        runs.FailingWrite = singles.FailingWrite = failing;
        std::vector<std::int32_t> byRun;
        std::vector<std::int32_t> bySingle;
        const std::int32_t runError = RaisedCode([&] { runFsm.GetPages(count, byRun); });
        const std::int32_t singleError = RaisedCode([&] {
          for (std::int32_t k = 0; k < count; ++k) bySingle.push_back(singleFsm.GetPage(-1));
        });
        runs.FailingWrite = singles.FailingWrite = -1;
        ASSERT_EQ(runError, singleError);
        ASSERT_EQ(byRun, bySingle);
        used.insert(used.end(), byRun.begin(), byRun.end());
      } else {
        // Freed by this manager, or by another one (another process) between runs.
        const bool other = rng() % 2 == 0;
        TZDXDatabaseFreeSpaceManager otherRuns(runs);
        TZDXDatabaseFreeSpaceManager otherSingles(singles);
        const std::size_t at = rng() % used.size();
        (other ? otherRuns : runFsm).FreePage(used[at]);
        (other ? otherSingles : singleFsm).FreePage(used[at]);
        used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ASSERT_EQ(runs.FDisk.TotalPageCount, singles.FDisk.TotalPageCount);
      ASSERT_EQ(runs.FDisk.LastUsedPageNo, singles.FDisk.LastUsedPageNo);
      ASSERT_EQ(runs.Pages, singles.Pages);
    }
    EXPECT_EQ(runs.LockDepth, 0);
  }
}

TEST(DiskFreeSpaceManager, RandomAgainstModel) {
  for (const std::uint16_t pageSize : {std::uint16_t{56}, std::uint16_t{4096}}) {
    TMemoryStore store(pageSize, pageSize == 56 ? 3 : 8);
    TZDXDatabaseFreeSpaceManager fsm(store);
    const TZDXFreeSpaceMapLayout& l = fsm.Layout();
    std::mt19937 rng(pageSize);
    std::set<std::int32_t> used;
    const int rounds = ScaledRounds(6000);
    for (int i = 0; i < rounds; ++i) {
      const bool allocate = used.empty() || rng() % 100 < (i < rounds / 2 ? 65 : 35);
      if (allocate) {
        const std::int32_t oldTotal = store.FDisk.TotalPageCount;
        const std::int32_t page = fsm.GetPage(-1);
        ASSERT_FALSE(l.IsSystemPage(page));
        ASSERT_TRUE(used.insert(page).second) << "page " << page << " handed out twice";
        // The file grows only when no page inside it is free (a file without used pages
        // is laid out anew).
        if (store.FDisk.TotalPageCount > oldTotal && used.size() > 1) {
          for (std::int32_t p = 0; p < oldTotal; ++p) {
            if (!l.IsSystemPage(p)) {
              ASSERT_TRUE(used.count(p)) << p << " free below " << oldTotal;
            }
          }
        }
      } else {
        auto it = used.begin();
        std::advance(it, static_cast<long>(rng() % used.size()));
        const std::int64_t step = l.AddPagesStep(store.FDisk.TotalPageCount);
        fsm.FreePage(*it);
        used.erase(it);
        // At most a step (and the map pages a file may not end on) stays free at the end.
        const std::int32_t lastUsed = used.empty() ? -1 : *used.rbegin();
        ASSERT_LT(store.FDisk.TotalPageCount - lastUsed - 1, step + 2);
      }
      const std::int32_t lastUsed = used.empty() ? -1 : *used.rbegin();
      ASSERT_EQ(store.FDisk.LastUsedPageNo, lastUsed);
      ASSERT_GT(store.FDisk.TotalPageCount, lastUsed);
      ASSERT_FALSE(l.IsSystemPage(store.FDisk.TotalPageCount - 1));
    }
    EXPECT_EQ(store.LockDepth, 0);
  }
}

}  // namespace
