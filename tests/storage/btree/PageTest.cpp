#include "engine/storage/btree/ZDXPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/foundation/ZDXSlabBlocks.h"
#include "engine/storage/btree/ZDXTempEnginePageManager.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"
#include "tests/storage/btree/FakePageManager.h"

namespace {

using testsupport::Raised;
using testsupport::RaisedCode;

constexpr std::uint16_t kType = 10;

// Reads the first data byte of a page as session S sees it, holding it only
// for the read.
std::uint8_t ReadByte(TZDXPageManager& m, std::int32_t S, std::int32_t No) {
  TZDXHeldPage p(m, m.GetPage(S, No, ZDXAnyPageType, false));
  return p->PageData()[0];
}

void WriteByte(TZDXPageManager& m, std::int32_t S, std::int32_t No, std::uint8_t V) {
  TZDXHeldPage p(m, m.GetPage(S, No, ZDXAnyPageType, false));
  p->PageData()[0] = V;
  p->SetIsDirty(true);
}

}  // namespace

// --- sorted page list --------------------------------------------------------------

TEST(TZDXSortedPageList, KeepsPagesSortedAndReportsMissingKeys) {
  fake::PageManager m;
  std::vector<std::unique_ptr<TZDXPage>> pages;
  TZDXSortedPageList list;
  EXPECT_EQ(RaisedCode([&] { list.Delete(3); }), ZDXErrSortedListEmpty.Code);
  for (std::int32_t no : {5, 3, 9, 1, 7}) {
    pages.push_back(std::make_unique<TZDXPage>(&m));
    pages.back()->SetPageNo(no);
    list.Insert(pages.back().get());
  }
  ASSERT_EQ(list.Count(), 5);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(list.Keys(i), 2 * i + 1);
  EXPECT_EQ(list.Find(7), pages[4].get());
  EXPECT_EQ(list.Find(4), nullptr);
  // One copy per number.
  TZDXPage dup(&m);
  dup.SetPageNo(5);
  EXPECT_EQ(RaisedCode([&] { list.Insert(&dup); }), ZDXErrInvalidPageNumber.Code);
  EXPECT_EQ(RaisedCode([&] { list.UpdateLRU(&dup); }), ZDXErrPageNotFound.Code);

  list.Delete(1);
  list.Delete(7);
  list.Delete(9);
  ASSERT_EQ(list.Count(), 2);
  const EZDXException e = Raised([&] { list.Delete(9); });
  EXPECT_EQ(e.NativeError, ZDXErrSortedListKeyNotFound.Code);
  EXPECT_NE(std::string(e.what()).find("key = 9, itemCount = 2"), std::string::npos) << e.what();
  // A list of one entry deletes only the number it holds.
  list.Delete(3);
  EXPECT_EQ(RaisedCode([&] { list.Delete(4); }), ZDXErrSortedListKeyNotFound.Code);
  EXPECT_EQ(list.Find(5), pages[0].get());
}

// Finds, and the pages in page-number order, through inserts and deletes that
// move entries within the hash table and the page order.
TEST(TZDXSortedPageList, FindAgreesWithAModelThroughInsertsAndDeletes) {
  fake::PageManager m;
  std::map<std::int32_t, std::unique_ptr<TZDXPage>> model;
  TZDXSortedPageList list;
  std::mt19937 random(46);
  for (int step = 0; step < 4000; ++step) {
    // Numbers far apart and below 0 as well: the hash table sees every kind of key.
    const auto no = static_cast<std::int32_t>(random() % 64) * 4099 - 9000;
    const unsigned action = random() % 4;
    if (action == 0 && model.count(no) == 0) {
      auto page = std::make_unique<TZDXPage>(&m);
      page->SetPageNo(no);
      list.Insert(page.get());
      model[no] = std::move(page);
    } else if (action == 1 && model.count(no) != 0) {
      list.Delete(no);
      model.erase(no);
    }
    // The same number twice in a row, as a get and its release ask.
    for (int again = 0; again < 2; ++again) {
      const auto it = model.find(no);
      ASSERT_EQ(list.Find(no), it == model.end() ? nullptr : it->second.get()) << step;
    }
    if (step % 97 == 0) {
      ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
      std::int32_t i = 0;
      for (const auto& [key, page] : model) {
        ASSERT_EQ(list.Keys(i), key) << step;
        ASSERT_EQ(list.Items(i), page.get()) << step;
        ++i;
      }
    }
  }
  ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
}

TEST(TZDXSortedPageList, WalksByStampAndSurvivesDeletingTheCurrentPage) {
  fake::PageManager m;
  std::vector<std::unique_ptr<TZDXPage>> pages;
  TZDXSortedPageList list;
  for (std::int32_t no = 0; no < 6; ++no) {
    pages.push_back(std::make_unique<TZDXPage>(&m));
    pages.back()->SetPageNo(no);
    list.Insert(pages.back().get());
  }
  list.UpdateLRU(pages[0].get());  // order now 1 2 3 4 5 0
  list.UpdateLRU(pages[3].get());  // order now 1 2 4 5 0 3
  EXPECT_EQ(list.LRUCount(), 8);
  EXPECT_LT(TZDXSortedPageList::StampOf(*pages[5]), TZDXSortedPageList::StampOf(*pages[0]));
  std::vector<std::int32_t> order;
  for (TZDXPage* p = list.FirstByLRU(); p != nullptr; p = list.NextByLRU()) {
    order.push_back(p->PageNo());
    if (p->PageNo() % 2 == 0) list.Delete(p->PageNo());  // the walk goes on behind it
  }
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 4, 5, 0, 3}));
  EXPECT_EQ(list.Count(), 3);
  order.clear();
  for (TZDXPage* p = list.FirstByLRU(); p != nullptr; p = list.NextByLRU())
    order.push_back(p->PageNo());
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 5, 3}));
  list.Clear();
  EXPECT_EQ(list.FirstByLRU(), nullptr);
}

// --- page ------------------------------------------------------------------------

TEST(TZDXPage, FreshHeaderBytes) {
  fake::PageManager m(64);
  TZDXPage p(&m);
  p.AllocPageBuffer();
  std::memset(p.PageBuffer() + 32, 0xEE, 8);
  p.InitHeader();
  const std::vector<std::uint8_t> expected = {
      'Z',  'D',  'X',  'P',  0,    0,    0,    0,      // signature, state 0
      0,    0,    0xFF, 0xFF, 0xFF, 0xFF,               // type 0, next page -1
      0,    0,    0,    0,    0,    0,    0,    0,      // CRC, CRC/hash/cipher/MAC kinds
      0xFF, 0xFF, 0xFF, 0xFF,                           // object id -1
      0xFF, 0xFF, 0xFF, 0xFF, 0,    0,                  // record id (-1, 0)
      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};  // reserved tail untouched
  EXPECT_EQ(std::vector<std::uint8_t>(p.PageBuffer(), p.PageBuffer() + 40), expected);
  EXPECT_EQ(p.PageData(), p.PageBuffer() + 40);
  EXPECT_EQ(p.PageDataSize(), 24);
}

TEST(TZDXPage, EnlargingKeepsTheImageAndLeavesALentImageAlone) {
  fake::PageManager m(128);
  TZDXPage p(&m);
  EXPECT_EQ(RaisedCode([&] { p.EnlargePageBuffer(200); }), ZDXErrPageBufferNil.Code);
  std::vector<std::uint8_t> lent(128);
  for (int i = 0; i < 128; ++i) lent[i] = static_cast<std::uint8_t>(i + 1);
  const std::vector<std::uint8_t> before = lent;
  p.SetPageBuffer(lent.data());
  p.SetOwnBuffer(false);
  EXPECT_EQ(RaisedCode([&] { p.EnlargePageBuffer(127); }), ZDXErrInvalidPageModification.Code);
  p.EnlargePageBuffer(228);
  EXPECT_TRUE(p.OwnBuffer());
  EXPECT_NE(p.PageBuffer(), lent.data());
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(p.PageBuffer()), 228);
  EXPECT_EQ(std::vector<std::uint8_t>(p.PageBuffer(), p.PageBuffer() + 128), before);
  EXPECT_EQ(std::vector<std::uint8_t>(p.PageBuffer() + 128, p.PageBuffer() + 228),
            std::vector<std::uint8_t>(100, 0));
  p.PageBuffer()[0] = 0x55;
  EXPECT_EQ(lent, before);
  // An own buffer grows in place of itself.
  p.EnlargePageBuffer(300);
  EXPECT_EQ(p.PageBuffer()[0], 0x55);
  EXPECT_EQ(p.PageBuffer()[127], 128);
}

TEST(TZDXPage, TableStatesPerSession) {
  fake::PageManager m;
  TZDXPage p(&m);
  std::int32_t table = -7, state = -7;
  EXPECT_FALSE(p.GetTableState(5, table, state));
  p.SetTableState(5, 40, 17);
  ASSERT_TRUE(p.GetTableState(5, table, state));
  EXPECT_EQ(table, 40);
  EXPECT_EQ(state, 17);
  for (std::int32_t s = -2; s <= 4; ++s) EXPECT_FALSE(p.GetTableState(s, table, state)) << s;
  EXPECT_FALSE(p.GetTableState(6, table, state));
  p.SetTableState(ZDXSystemSessionID, 41, 3);
  EXPECT_TRUE(p.GetTableState(ZDXSystemSessionID, table, state));
  EXPECT_EQ(table, 41);
  EXPECT_EQ(RaisedCode([&] { p.SetTableState(-3, 40, 1); }), ZDXErrInvalidSessionID.Code);
}

// --- page manager: reading ---------------------------------------------------------

// One page per 64 KiB of free memory, within a budget in bytes (4 MiB unless the
// database sets one) of pages of the manager's size.
TEST(TZDXPageManager, CapacityFollowsFreeMemoryWithinTheBudget) {
  constexpr std::int64_t kLots = std::int64_t{1} << 40;
  struct Case {
    std::int64_t Free, Budget;
    std::uint16_t PageSize;
    std::int32_t Capacity;
  };
  for (const Case& c : {Case{65535, TZDXPageManager::DefaultCacheBudget, 4096, 0},
                        Case{65536 * 7 + 100, TZDXPageManager::DefaultCacheBudget, 4096, 7},
                        Case{-1, TZDXPageManager::DefaultCacheBudget, 4096, 0},
                        Case{kLots, TZDXPageManager::DefaultCacheBudget, 4096, 1024},
                        Case{kLots, TZDXPageManager::DefaultCacheBudget, 1024, 4096},
                        Case{kLots, 100 * 4096 + 4095, 4096, 100},
                        Case{kLots, 0, 4096, 0},
                        Case{INT64_MAX, INT64_MAX, 512, INT32_MAX}})
    EXPECT_EQ(TZDXPageManager::CacheCapacityFor(c.Free, c.Budget, c.PageSize), c.Capacity)
        << c.Free << " " << c.Budget << " " << c.PageSize;
  EXPECT_EQ(TZDXPageManager::CacheCapacityFor(kLots), 1024);

  // A manager's budget follows its page size; 0 sets the default back.
  fake::PageManager m;
  m.SetCacheBudget(std::int64_t{m.PageSize()} * 3);
  EXPECT_EQ(m.CacheCapacity(), 3);
  m.SetCacheBudget(0);
  EXPECT_EQ(m.CacheBudget(), TZDXPageManager::DefaultCacheBudget);
}

TEST(TZDXPageManager, InvalidSessionFailsBeforeAnythingHappens) {
  fake::PageManager m;
  m.StorePage(1, kType, 0);
  EXPECT_EQ(RaisedCode([&] { m.GetPage(ZDXInvalidSessionID, 1, kType, false); }),
            ZDXErrInvalidSessionID.Code);
  EXPECT_EQ(RaisedCode([&] { m.AddPage(ZDXInvalidSessionID, kType); }),
            ZDXErrInvalidSessionID.Code);
  EXPECT_TRUE(m.ReadLog.empty());
  EXPECT_EQ(m.FindSession(ZDXInvalidSessionID), nullptr);
}

TEST(TZDXPageManager, PageTypeCheckAndFailedReadsLeaveNothingCached) {
  struct Case {
    std::uint16_t headerSize;
    std::uint16_t asked;
    bool ignoreCRC;
    bool accepted;
  } cases[] = {
      {40, 10, false, false}, {40, 12, false, true}, {40, ZDXAnyPageType, false, true},
      {40, 10, true, true},   {0, 10, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.headerSize << " " << c.asked << " " << c.ignoreCRC);
    fake::PageManager m(256, c.headerSize);
    m.SetIgnoreCRCErrors(c.ignoreCRC);
    m.StorePage(7, 12, 0x33);
    if (c.accepted) {
      TZDXHeldPage p(m, m.GetPage(1, 7, c.asked, false));
      EXPECT_EQ(p->PageData()[0], 0x33);
      EXPECT_EQ(p->UseCount(), 1);
      continue;
    }
    const EZDXException e = Raised([&] { m.GetPage(1, 7, c.asked, false); });
    EXPECT_EQ(e.NativeError, ZDXErrInvalidPageType.Code);
    EXPECT_NE(std::string(e.what()).find("Expecting type 10, but found 12"), std::string::npos)
        << e.what();
    // The page that failed its check is not served later without a check.
    EXPECT_EQ(m.SharedPages().Count(), 0);
    EXPECT_EQ(RaisedCode([&] { m.GetPage(1, 7, c.asked, false); }), ZDXErrInvalidPageType.Code);
    EXPECT_EQ(m.ReadLog.size(), 2u);
  }

  fake::PageManager m;
  m.StorePage(4, kType, 1);
  m.FailReads.insert(4);
  const EZDXException e = Raised([&] { m.GetPage(1, 4, kType, false); });
  EXPECT_EQ(e.NativeError, ZDXErrReadingPage.Code);
  EXPECT_NE(std::string(e.what()).find("Page No: 4, type 10"), std::string::npos) << e.what();
  EXPECT_EQ(m.SharedPages().Count(), 0);
  m.FailReads.clear();
  EXPECT_EQ(ReadByte(m, 1, 4), 1);
}

TEST(TZDXPageManager, AHeldPageBelongsToItsSession) {
  fake::PageManager m;
  m.StorePage(3, kType, 0x10);
  TZDXPage* p1 = m.GetPage(1, 3, kType, false);
  TZDXPage* again = m.GetPage(1, 3, kType, false);
  EXPECT_EQ(again, p1);
  EXPECT_EQ(p1->UseCount(), 2);
  EXPECT_EQ(RaisedCode([&] { m.GetPage(2, 3, kType, false); }), ZDXErrPageUsedByOtherSession.Code);
  m.PutPage(again);
  EXPECT_EQ(RaisedCode([&] { m.GetPage(2, 3, kType, false); }), ZDXErrPageUsedByOtherSession.Code);
  m.PutPage(p1);
  TZDXPage* p2 = m.GetPage(2, 3, kType, false);
  EXPECT_EQ(p2, p1);
  EXPECT_EQ(p2->SessionID(), 2);
  m.PutPage(p2);
  // A release of a page nobody holds is refused rather than counted below zero.
  EXPECT_EQ(RaisedCode([&] { m.PutPage(p2); }), ZDXErrApplyPageNotDirty.Code);
  EXPECT_EQ(m.ReadLog.size(), 1u);
}

TEST(TZDXPageManager, AChangedPageIsSeenOnlyByItsSessionUntilApplied) {
  fake::PageManager m;
  m.StorePage(3, kType, 0x10);
  TZDXPage* p1 = m.GetPage(1, 3, kType, false);
  p1->PageData()[0] = 0x99;
  p1->SetIsDirty(true);
  m.PutPage(p1);
  EXPECT_EQ(p1->ParentList(), &m.FindSession(1)->DirtyPages);
  EXPECT_EQ(m.SharedPages().Count(), 0);
  EXPECT_EQ(m.GetPage(1, 3, kType, false), p1);
  m.PutPage(p1);
  TZDXPage* p2 = m.GetPage(2, 3, kType, false);
  EXPECT_NE(p2, p1);
  EXPECT_EQ(p2->PageData()[0], 0x10);
  m.PutPage(p2);
  m.ApplyChanges(1);
  EXPECT_EQ(m.StoredByte(3), 0x99);
  // One copy per number: the written page replaced session 2's stale copy.
  EXPECT_EQ(m.SharedPages().Count(), 1);
  EXPECT_EQ(m.SharedPages().Find(3), p1);
  EXPECT_FALSE(p1->IsDirty());
  EXPECT_EQ(ReadByte(m, 2, 3), 0x99);
}

// --- page manager: trimming ------------------------------------------------------

TEST(TZDXPageManager, ReleasedCleanPagesLeaveTheCacheOldestFirst) {
  // Pages A, B, C = 1, 2, 3 released clean in that order into a cache of 2.
  auto setup = [](fake::PageManager& m) {
    for (std::int32_t no = 1; no <= 4; ++no) m.StorePage(no, kType, static_cast<std::uint8_t>(no));
  };
  auto cached = [](const fake::PageManager& m) {
    std::vector<std::int32_t> r;
    for (std::int32_t i = 0; i < m.SharedPages().Count(); ++i) r.push_back(m.SharedPages().Keys(i));
    return r;
  };
  {
    fake::PageManager m(256, 40, 2);
    setup(m);
    for (std::int32_t no = 1; no <= 3; ++no) ReadByte(m, 1, no);
    EXPECT_EQ(cached(m), (std::vector<std::int32_t>{2, 3}));
  }
  {
    fake::PageManager m(256, 40, 2);
    setup(m);
    TZDXPage* a = m.GetPage(1, 1, kType, false);
    TZDXPage* b = m.GetPage(1, 2, kType, false);
    m.PutPage(a);
    m.PutPage(b);
    a = m.GetPage(1, 1, kType, false);  // A in use again: B goes instead
    ReadByte(m, 1, 3);
    EXPECT_EQ(cached(m), (std::vector<std::int32_t>{1, 3}));
    m.PutPage(a);
  }
  {
    fake::PageManager m(256, 40, 2);
    setup(m);
    TZDXPage* a = m.GetPage(1, 1, kType, false);
    TZDXPage* b = m.GetPage(1, 2, kType, false);
    ReadByte(m, 1, 3);  // A and B in use: C itself goes at its release
    EXPECT_EQ(cached(m), (std::vector<std::int32_t>{1, 2}));
    TZDXPage* c = m.GetPage(1, 3, kType, false);
    TZDXPage* d = m.GetPage(1, 4, kType, false);
    m.PutPage(d);  // three of four in use: the list stays above its capacity
    EXPECT_EQ(cached(m), (std::vector<std::int32_t>{1, 2, 3}));
    m.PutPage(a);
    m.PutPage(b);
    m.PutPage(c);
    EXPECT_EQ(cached(m), (std::vector<std::int32_t>{2, 3}));
  }
  {
    fake::PageManager m(256, 40, 0);  // less than 64 KiB free at creation
    setup(m);
    for (std::int32_t no = 1; no <= 4; ++no) ReadByte(m, 1, no);
    EXPECT_EQ(m.SharedPages().Count(), 0);
  }
}

// A reader that learns the storage changed behind it forgets the pages it keeps:
// the held and the changed ones stay as they are.
TEST(TZDXPageManager, ForgettingIdlePagesKeepsHeldAndChangedOnes) {
  fake::PageManager m(256, 40, 8);
  for (std::int32_t no = 1; no <= 4; ++no) m.StorePage(no, kType, static_cast<std::uint8_t>(no));
  ReadByte(m, 1, 1);
  ReadByte(m, 1, 2);
  TZDXHeldPage held(m, m.GetPage(1, 3, kType, false));
  WriteByte(m, 2, 4, 104);
  for (std::int32_t no = 1; no <= 3; ++no) m.StorePage(no, kType, static_cast<std::uint8_t>(no + 10));
  m.DropIdleSharedPages();
  ASSERT_EQ(m.SharedPages().Count(), 1);
  EXPECT_EQ(m.SharedPages().Keys(0), 3);
  EXPECT_EQ(held->PageData()[0], 3);
  EXPECT_EQ(ReadByte(m, 1, 1), 11);
  EXPECT_EQ(ReadByte(m, 1, 2), 12);
  EXPECT_EQ(ReadByte(m, 2, 4), 104);
}

TEST(TZDXPageManager, DirtyPagesAreNeverEvicted) {
  fake::PageManager m(256, 40, 1);
  for (std::int32_t no = 0; no < 20; ++no) m.StorePage(no, kType, 0);
  for (std::int32_t no = 0; no < 20; ++no) {
    if (no % 3 == 0) WriteByte(m, 1, no, static_cast<std::uint8_t>(no + 100));
    ReadByte(m, 2, no);
  }
  EXPECT_LE(m.SharedPages().Count(), 1);
  EXPECT_EQ(m.FindSession(1)->DirtyPages.Count(), 7);
  for (std::int32_t no = 0; no < 20; no += 3) EXPECT_EQ(ReadByte(m, 1, no), no + 100);
  m.ApplyChanges(1);
  for (std::int32_t no = 0; no < 20; ++no)
    EXPECT_EQ(m.StoredByte(no), no % 3 == 0 ? no + 100 : 0) << no;
}

// --- page manager: change sets -------------------------------------------------------

TEST(TZDXPageManager, ApplyAndCancelOfUntouchedSessionsDoNothing) {
  fake::PageManager m;
  m.ApplyChanges(5);
  m.CancelChanges(5);
  EXPECT_EQ(m.FindSession(5), nullptr);
  EXPECT_FALSE(m.HasChanges(5));
}

TEST(TZDXPageManager, TwoSessionsApplyAndCancelIndependently) {
  fake::PageManager m;
  for (std::int32_t no = 0; no < 3; ++no) m.StorePage(no, kType, 0);
  WriteByte(m, 1, 0, 11);
  WriteByte(m, 2, 1, 22);
  TZDXPage* added1 = m.AddPage(1, kType);
  TZDXPage* added2 = m.AddPage(2, kType);
  const std::int32_t no1 = added1->PageNo(), no2 = added2->PageNo();
  m.PutPage(added1);
  m.PutPage(added2);
  m.RemovePage(2, 2);
  m.CancelChanges(1);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{no1}));
  EXPECT_TRUE(m.HasChanges(2));
  EXPECT_EQ(ReadByte(m, 2, 1), 22);
  EXPECT_EQ(ReadByte(m, 1, 1), 0);
  m.ApplyChanges(2);
  EXPECT_EQ(m.WriteLog, (std::vector<std::int32_t>{1, no2}));
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{no1, 2}));
  EXPECT_EQ(m.StoredByte(0), 0);
  EXPECT_EQ(m.StoredByte(1), 22);
  EXPECT_EQ(ReadByte(m, 1, 1), 22);
}

TEST(TZDXPageManager, HeldPagesStopApplyAndCancelBeforeAnythingChanges) {
  fake::PageManager m;
  m.StorePage(3, kType, 1);
  TZDXPage* added = m.AddPage(1, kType);
  const std::int32_t addedNo = added->PageNo();
  added->PageData()[0] = 7;
  m.PutPage(added);
  TZDXPage* held = m.GetPage(1, 3, kType, false);
  held->PageData()[0] = 42;
  held->SetIsDirty(true);
  EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), ZDXErrSessionPagesNotReleased.Code);
  // A rollback never keeps a change: while the changed page is held it fails too.
  EXPECT_EQ(RaisedCode([&] { m.CancelChanges(1); }), ZDXErrSessionPagesNotReleased.Code);
  EXPECT_TRUE(m.WriteLog.empty());
  EXPECT_TRUE(m.RemoveLog.empty());
  EXPECT_EQ(m.FindSession(1)->DirtyPages.Count(), 1);
  m.PutPage(held);
  m.CancelChanges(1);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{addedNo}));
  EXPECT_FALSE(m.HasChanges(1));
  EXPECT_EQ(ReadByte(m, 1, 3), 1);
  EXPECT_EQ(ReadByte(m, 2, 3), 1);
}

TEST(TZDXPageManager, PagesOfTheChangeSetInUseOrCleanStopApplyAndCancel) {
  fake::PageManager m;
  TZDXPage* a = m.AddPage(1, kType);
  TZDXPage* b = m.AddPage(1, kType);
  m.PutPage(a);
  EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), ZDXErrApplyPageInUse.Code);
  EXPECT_EQ(RaisedCode([&] { m.CancelChanges(1); }), ZDXErrCancelPageInUse.Code);
  EXPECT_TRUE(m.WriteLog.empty());
  EXPECT_EQ(m.FindSession(1)->DirtyPages.Count(), 2);
  m.PutPage(b);
  a->SetIsDirty(false);
  EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), ZDXErrApplyPageNotDirty.Code);
  EXPECT_EQ(RaisedCode([&] { m.CancelChanges(1); }), ZDXErrCancelPageNotDirty.Code);
  a->SetIsDirty(true);
  m.ApplyChanges(1);
  EXPECT_EQ(m.WriteLog, (std::vector<std::int32_t>{0, 1}));
}

TEST(TZDXPageManager, CancelReleasesAddedNumbersInOrder) {
  fake::PageManager m;
  m.NextPageNo = 40;
  TZDXPage* p40 = m.AddPage(1, kType);
  TZDXPage* p41 = m.AddPage(1, kType);
  EXPECT_EQ(p40->PageNo(), 40);
  EXPECT_EQ(p41->PageNo(), 41);
  EXPECT_EQ(p40->HeaderPageType(), kType);
  EXPECT_LE(p40->HeaderState(), 0x3FFFFFFE);
  EXPECT_GE(p40->HeaderState(), 0);
  m.PutPage(p41);
  m.PutPage(p40);
  m.RemovePage(1, 5);
  m.CancelChanges(1);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{40, 41}));
  EXPECT_FALSE(m.HasChanges(1));
  EXPECT_TRUE(m.WriteLog.empty());
}

TEST(TZDXPageManager, ARemovedPageIsWrittenNeitherBeforeNorAfterItsRelease) {
  fake::PageManager m;
  m.StorePage(2, kType, 5);
  ReadByte(m, 2, 2);  // another session keeps a copy of page 2 cached
  TZDXPage* added = m.AddPage(1, kType);
  const std::int32_t no = added->PageNo();
  m.PutPage(added);
  WriteByte(m, 1, 2, 6);
  m.RemovePage(1, no);
  m.RemovePage(1, 2);
  EXPECT_EQ(ReadByte(m, 1, 2), 6);  // still readable until applied
  m.ApplyChanges(1);
  EXPECT_TRUE(m.WriteLog.empty());
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{no, 2}));
  EXPECT_EQ(m.SharedPages().Count(), 0);
  EXPECT_EQ(RaisedCode([&] { m.GetPage(2, 2, kType, false); }), ZDXErrReadingPage.Code);
}

TEST(TZDXPageManager, WritesComeBeforeReleases) {
  std::vector<std::string> events;
  struct Logging : fake::PageManager {
    std::vector<std::string>* log;
    void InternalRemovePage(std::int32_t no) override {
      log->push_back("free " + std::to_string(no));
      fake::PageManager::InternalRemovePage(no);
    }
    void InternalWritePage(TZDXPage& p) override {
      log->push_back("write " + std::to_string(p.PageNo()));
      fake::PageManager::InternalWritePage(p);
    }
  } lm;
  lm.log = &events;
  lm.StorePage(8, kType, 0);
  lm.StorePage(9, kType, 0);
  WriteByte(lm, 1, 9, 1);
  lm.RemovePage(1, 8);
  TZDXPage* p = lm.AddPage(1, kType);
  lm.PutPage(p);
  lm.ApplyChanges(1);
  EXPECT_EQ(events, (std::vector<std::string>{"write 9", "write 10", "free 8"}));
}

TEST(TZDXPageManager, AFailedWriteKeepsTheUnwrittenRestForARetry) {
  fake::PageManager m;
  for (std::int32_t no = 0; no < 4; ++no) m.StorePage(no, kType, 0);
  for (std::int32_t no = 0; no < 4; ++no) WriteByte(m, 1, no, static_cast<std::uint8_t>(no + 1));
  m.RemovePage(1, 3);
  m.FailWriteAt = 1;
  EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), 99999);
  EXPECT_EQ(m.WriteLog, (std::vector<std::int32_t>{0}));
  EXPECT_TRUE(m.RemoveLog.empty());
  EXPECT_EQ(m.FindSession(1)->DirtyPages.Count(), 2);
  EXPECT_EQ(ReadByte(m, 1, 1), 2);
  m.ApplyChanges(1);
  EXPECT_EQ(m.WriteLog, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{3}));
  for (std::int32_t no = 0; no < 3; ++no) EXPECT_EQ(m.StoredByte(no), no + 1);
}

TEST(TZDXPageManager, ARollbackAfterAFailedCommitReleasesNoPageItMayHaveWritten) {
  // Page 2 gets a reference to the new page 3 and page 0 is dropped; the
  // storage fails writing page 2, writing page 3, or after both writes while
  // releasing page 0. Once page 2 is written it may refer to page 3 on the
  // storage, and the rollback that follows must not hand page 3 out again.
  const struct {
    const char* what;
    std::int32_t failWrite, failRelease, raised;
    bool released;
  } cases[] = {{"first write fails", 0, -1, 99999, true},
               {"second write fails", 1, -1, 99999, false},
               {"release fails", -1, 0, 99998, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::PageManager m;
    m.StorePage(0, kType, 0);
    m.StorePage(2, kType, 0);
    WriteByte(m, 1, 2, 3);
    TZDXPage* added = m.AddPage(1, kType);
    ASSERT_EQ(added->PageNo(), 3);
    m.PutPage(added);
    m.RemovePage(1, 0);
    m.FailWriteAt = c.failWrite;
    m.FailRemoveAt = c.failRelease;
    EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), c.raised);
    m.CancelChanges(1);
    EXPECT_EQ(m.RemoveLog, c.released ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{});
    EXPECT_FALSE(m.HasChanges(1));
    TZDXPage* next = m.AddPage(2, kType);
    EXPECT_EQ(next->PageNo() == 3, c.released);
    m.PutPage(next);
    m.CancelChanges(2);
  }
}

TEST(TZDXPageManager, AFailedReleaseIsRetriedWithoutReleasingANumberTwice) {
  fake::PageManager m;
  for (std::int32_t no = 5; no <= 7; ++no) {
    m.StorePage(no, kType, 0);
    m.RemovePage(1, no);
  }
  m.FailRemoveAt = 1;
  EXPECT_EQ(RaisedCode([&] { m.ApplyChanges(1); }), 99998);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{5}));
  EXPECT_TRUE(m.HasChanges(1));
  m.ApplyChanges(1);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{5, 6, 7}));
  EXPECT_FALSE(m.HasChanges(1));

  // The same for the numbers a rollback returns.
  for (int i = 0; i < 3; ++i) m.PutPage(m.AddPage(1, kType));
  m.FailRemoveAt = 4;
  EXPECT_EQ(RaisedCode([&] { m.CancelChanges(1); }), 99998);
  m.CancelChanges(1);
  EXPECT_EQ(m.RemoveLog, (std::vector<std::int32_t>{5, 6, 7, 5, 6, 7}));
  EXPECT_FALSE(m.HasChanges(1));
}

TEST(TZDXPageManager, NumbersHandedOutAgainDropTheirStaleCopy) {
  fake::PageManager m;
  m.StorePage(3, kType, 0x44);
  m.FreeNumbers.insert(3);  // another process released page 3 after this one read it
  ReadByte(m, 2, 3);
  TZDXPage* held = m.GetPage(2, 3, kType, false);
  TZDXPage* added = m.AddPage(1, kType);
  EXPECT_EQ(added->PageNo(), 3);
  EXPECT_EQ(m.SharedPages().Find(3), nullptr);
  EXPECT_EQ(held->ParentList(), nullptr);  // freed at its release
  m.PutPage(held);
  m.PutPage(added);
  m.ApplyChanges(1);
  EXPECT_EQ(m.SharedPages().Find(3), added);
}

TEST(TZDXPageManager, AppliedPagesReplaceAHeldStaleCopy) {
  fake::PageManager m(256, 40, 1);
  m.StorePage(5, kType, 1);
  m.StorePage(6, kType, 1);
  WriteByte(m, 1, 5, 2);
  WriteByte(m, 1, 6, 3);
  TZDXPage* stale = m.GetPage(2, 5, kType, false);
  EXPECT_EQ(stale->PageData()[0], 1);
  m.ApplyChanges(1);
  // The cache had room for one page; neither number has an old copy left.
  EXPECT_EQ(stale->ParentList(), nullptr);
  m.PutPage(stale);
  EXPECT_EQ(ReadByte(m, 2, 5), 2);
  EXPECT_EQ(ReadByte(m, 2, 6), 3);
}

TEST(TZDXPageManager, HeldPageIsReleasedWhenTheWorkInBetweenFails) {
  fake::PageManager m;
  m.StorePage(1, kType, 0);
  TZDXPage* raw = nullptr;
  try {
    TZDXHeldPage p(m, m.GetPage(1, 1, kType, false));
    raw = p.get();
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->UseCount(), 0);
  TZDXHeldPage moved;
  {
    TZDXHeldPage p(m, m.GetPage(1, 1, kType, false));
    moved = std::move(p);
  }
  EXPECT_EQ(raw->UseCount(), 1);
  moved.Release();
  EXPECT_EQ(raw->UseCount(), 0);
}

TEST(TZDXPageManager, CloseRefusesUncommittedPages) {
  fake::PageManager m;
  m.PutPage(m.AddPage(1, kType));
  EXPECT_EQ(RaisedCode([&] { m.Close(); }), ZDXErrNonCommittedPages.Code);
  m.ApplyChanges(1);
  m.Close();
  EXPECT_EQ(m.SharedPages().Count(), 0);
}

TEST(TZDXPageManager, LentImagesAreUsedInPlace) {
  fake::PageManager m;
  m.LendBuffers = true;
  m.StorePage(2, kType, 9);
  TZDXPage* p = m.GetPage(1, 2, kType, false);
  EXPECT_FALSE(p->OwnBuffer());
  EXPECT_EQ(p->PageBuffer(), m.Stored[2].data());
  p->EnlargePageBuffer(m.PageSize() + 16);
  EXPECT_TRUE(p->OwnBuffer());
  m.PutPage(p);
}

// A commit whose pages the full cache cannot take keeps their buffers for the next
// change set: its new pages allocate nothing and still start empty.
TEST(TZDXPageManager, PagesAFullCacheLetGoLendTheNextChangeSetTheirBuffers) {
  for (const bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "atomic change sets" : "pages written one by one");
    fake::PageManager m(256, ZDXDiskPageHeaderSize, 4);
    if (atomic) m.UseAtomicChangeSets();
    for (int i = 0; i < 10; ++i) {
      TZDXPage* p = m.AddPage(1, kType);
      std::memset(p->PageData(), 0xA5, static_cast<std::size_t>(m.PageDataSize()));
      m.PutPage(p);
    }
    m.ApplyChanges(1);
    const std::int64_t before = MemoryManager.GetMemCount();
    std::vector<std::int32_t> added;
    for (int i = 0; i < 6; ++i) {
      TZDXHeldPage p(m, m.AddPage(1, kType));
      added.push_back(p->PageNo());
      EXPECT_EQ(p->HeaderPageType(), kType);
      for (std::int32_t b = 0; b < m.PageDataSize(); ++b) ASSERT_EQ(p->PageData()[b], 0) << b;
    }
    EXPECT_EQ(MemoryManager.GetMemCount(), before);
    m.ApplyChanges(1);
    for (const std::int32_t no : added) EXPECT_EQ(m.StoredByte(no), 0) << no;
  }
}

// A change set applied as one step leaves the pages it added out of the cache, even
// with room there: their buffers go to the next change set's new pages, so a load
// does not fill the cache with pages nobody reads. The pages it changed were read
// before and stay cached; the added ones read back from the storage as written.
TEST(TZDXPageManager, AnAtomicCommitLendsTheBuffersOfItsAddedPagesToTheNextChangeSet) {
  fake::PageManager m(256, ZDXDiskPageHeaderSize, 100);
  m.UseAtomicChangeSets();
  const std::vector<std::int32_t> changed = {0, 1};
  for (const std::int32_t no : changed) m.StorePage(no, kType, 1);
  for (const std::int32_t no : changed) {
    TZDXHeldPage p(m, m.GetPage(1, no, kType, false));
    p->PageData()[0] = 7;
    p->SetIsDirty(true);
  }
  std::vector<std::int32_t> added;
  for (int i = 0; i < 10; ++i) {
    TZDXHeldPage p(m, m.AddPage(1, kType));
    std::memset(p->PageData(), 0xA5, static_cast<std::size_t>(m.PageDataSize()));
    added.push_back(p->PageNo());
  }
  m.ApplyChanges(1);
  for (const std::int32_t no : changed) EXPECT_TRUE(m.HoldsCopyOf(1, no)) << no;
  for (const std::int32_t no : added) EXPECT_FALSE(m.HoldsCopyOf(1, no)) << no;

  const std::int64_t before = MemoryManager.GetMemCount();
  for (int i = 0; i < 10; ++i) {
    TZDXHeldPage p(m, m.AddPage(1, kType));
    for (std::int32_t b = 0; b < m.PageDataSize(); ++b) ASSERT_EQ(p->PageData()[b], 0) << b;
  }
  EXPECT_EQ(MemoryManager.GetMemCount(), before);
  m.CancelChanges(1);

  const std::size_t reads = m.ReadLog.size();
  for (const std::int32_t no : changed) {
    TZDXHeldPage p(m, m.GetPage(1, no, kType, false));
    EXPECT_EQ(p->PageData()[0], 7) << no;
  }
  EXPECT_EQ(m.ReadLog.size(), reads);
  for (const std::int32_t no : added) {
    TZDXHeldPage p(m, m.GetPage(1, no, kType, false));
    EXPECT_EQ(p->PageData()[0], 0xA5) << no;
  }
  EXPECT_EQ(m.ReadLog.size(), reads + added.size());
}

// The real managers store a new page in the buffer the cache lends it: one owner
// per buffer, so that closing the manager leaves nothing allocated, and a page that
// took a spare still reads back empty after its commit.
TEST(TZDXPageManager, RealManagersKeepTheSpareBufferANewPageComesWith) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TZDXPageManager>()> make;
  };
  const Case cases[] = {
      {"memory", [] { return std::make_unique<TZDXMemoryPageManager>(); }},
      {"temporary", [] { return std::make_unique<TZDXTemporaryPageManager>(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = MemoryManager.TotalMemAllocated();
    {
      std::unique_ptr<TZDXPageManager> m = c.make();
      m->SetCacheCapacity(2);
      for (int i = 0; i < 10; ++i) {
        TZDXHeldPage p(*m, m->AddPage(1, kType));
        std::memset(p->PageData(), 0xA5, static_cast<std::size_t>(m->PageDataSize()));
        p->SetIsDirty(true);
      }
      m->ApplyChanges(1);
      std::vector<std::int32_t> added;
      for (int i = 0; i < 6; ++i) {
        TZDXHeldPage p(*m, m->AddPage(1, kType));
        added.push_back(p->PageNo());
      }
      m->ApplyChanges(1);
      m->DropIdleSharedPages();
      for (const std::int32_t no : added) {
        TZDXHeldPage p(*m, m->GetPage(1, no, ZDXAnyPageType, false));
        for (std::int32_t b = 0; b < m->PageDataSize(); ++b) ASSERT_EQ(p->PageData()[b], 0) << no;
      }
      m->Close();
    }
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }
}

// Idle spare buffers are only memory held: dropping the idle pages frees them too,
// so the next new page allocates its own.
TEST(TZDXPageManager, DroppingIdlePagesFreesTheSpareBuffers) {
  fake::PageManager m(256, ZDXDiskPageHeaderSize, 2);
  for (int i = 0; i < 10; ++i) m.PutPage(m.AddPage(1, kType));
  m.ApplyChanges(1);
  m.DropIdleSharedPages();
  const std::int64_t before = MemoryManager.GetMemCount();
  m.PutPage(m.AddPage(1, kType));
  EXPECT_EQ(MemoryManager.GetMemCount(), before + 1);
  m.CancelChanges(1);
}

// A scan that reads more pages than the cache keeps reads each page into the object and
// buffer of the one it evicted. The page read must carry nothing of that one: not its
// bytes, and not the table states it was stamped with (a stale stamp would spare a
// multi-user reader the check that brings the page up to date).
TEST(TZDXPageManager, APageReadAfterAnEvictionCarriesNothingOfTheEvictedOne) {
  fake::PageManager m(256, ZDXDiskPageHeaderSize, 1);
  for (std::int32_t no = 1; no <= 3; ++no)
    m.StorePage(no, kType, static_cast<std::uint8_t>(10 * no));
  m.StampTables = true;
  m.StampTable = 7;
  m.StampState = 3;
  EXPECT_EQ(ReadByte(m, 1, 1), 10);
  EXPECT_EQ(ReadByte(m, 1, 2), 20);
  m.StampTables = false;
  TZDXHeldPage p(m, m.GetPage(1, 3, kType, false));
  EXPECT_EQ(p->PageNo(), 3);
  EXPECT_EQ(p->PageData()[0], 30);
  EXPECT_EQ(p->UseCount(), 1);
  EXPECT_FALSE(p->IsDirty());
  std::int32_t table = -1, state = -1;
  EXPECT_FALSE(p->GetTableState(1, table, state));
  p.Release();
  EXPECT_EQ(m.SharedPages().Count(), 1);
  EXPECT_EQ(ReadByte(m, 1, 1), 10);
}

// A cache that grows large reads into buffers carved from the memory manager's cache
// chunks (where the build carves any); the pages read right, and dropping the idle
// pages gives every buffer back.
TEST(TZDXPageManager, AGrowingCacheReadsIntoChunkBuffers) {
  TZDXSlabBlocks probe;
  void* block = probe.Take(4096);
  const bool carves = block != nullptr;
  if (carves) probe.Give(block);
  const std::size_t before = MemoryManager.CacheChunkBlocks();
  fake::PageManager m(4096, ZDXDiskPageHeaderSize, 1000);
  constexpr std::int32_t kPages = 300;
  for (std::int32_t no = 1; no <= kPages; ++no)
    m.StorePage(no, kType, static_cast<std::uint8_t>(no));
  for (std::int32_t no = 1; no <= kPages; ++no)
    ASSERT_EQ(ReadByte(m, 1, no), static_cast<std::uint8_t>(no)) << no;
  // The first pages of a cache are taken from the heap.
  const std::size_t chunked = carves ? kPages - TZDXPageManager::ChunkedCacheFloor : 0;
  EXPECT_EQ(MemoryManager.CacheChunkBlocks(), before + chunked);
  for (std::int32_t no = kPages; no >= 1; --no)
    ASSERT_EQ(ReadByte(m, 1, no), static_cast<std::uint8_t>(no)) << no;
  EXPECT_EQ(m.ReadLog.size(), static_cast<std::size_t>(kPages));
  m.DropIdleSharedPages();
  EXPECT_EQ(MemoryManager.CacheChunkBlocks(), before);
}

// Two sessions get, change, add, apply and cancel at random over a small cache;
// what each session reads must equal a model of committed and pending bytes.
TEST(TZDXPageManager, RandomChangeSetsAgreeWithAModel) {
  const int kSteps = ScaledRounds(20000);
  const std::int64_t memoryBefore = MemoryManager.TotalMemAllocated();
  {
    fake::PageManager m(64, 40, 3);
    std::map<std::int32_t, std::uint8_t> committed;
    std::map<std::int32_t, std::uint8_t> pending[2];
    for (std::int32_t no = 0; no < 12; ++no) {
      m.StorePage(no, kType, 0);
      committed[no] = 0;
    }
    std::mt19937 rng(1234);
    auto pick = [&](const std::map<std::int32_t, std::uint8_t>& from) {
      auto it = from.begin();
      std::advance(it,
                   std::uniform_int_distribution<int>(0, static_cast<int>(from.size()) - 1)(rng));
      return it->first;
    };
    for (int step = 0; step < kSteps; ++step) {
      const int s = static_cast<int>(rng() % 2);
      const std::uint8_t v = static_cast<std::uint8_t>(rng());
      switch (rng() % 10) {
        case 0:
        case 1:
        case 2: {
          const std::int32_t no = pick(committed);
          WriteByte(m, s, no, v);
          pending[s][no] = v;
          break;
        }
        case 3: {
          TZDXPage* p = m.AddPage(s, kType);
          ASSERT_FALSE(committed.count(p->PageNo()) || pending[0].count(p->PageNo()) ||
                       pending[1].count(p->PageNo()));
          p->PageData()[0] = v;
          pending[s][p->PageNo()] = v;
          m.PutPage(p);
          break;
        }
        case 4:
          m.ApplyChanges(s);
          for (auto [no, value] : pending[s]) committed[no] = value;
          pending[s].clear();
          break;
        case 5:
          m.CancelChanges(s);
          pending[s].clear();
          break;
        default: {
          const std::int32_t no = pick(committed);
          const std::uint8_t expected = pending[s].count(no) ? pending[s][no] : committed[no];
          ASSERT_EQ(ReadByte(m, s, no), expected) << "step " << step << " session " << s;
        }
      }
      ASSERT_LE(m.SharedPages().Count(), 3);
    }
    m.ApplyChanges(0);
    m.ApplyChanges(1);
    for (auto [no, value] : pending[0]) committed[no] = value;
    for (auto [no, value] : pending[1]) committed[no] = value;
    for (auto [no, value] : committed) ASSERT_EQ(m.StoredByte(no), value) << no;
    m.Close();
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), memoryBefore);
}
