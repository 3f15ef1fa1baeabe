#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "engine/storage/btree/ZDXBTreePage.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordPage.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"
#include "tests/storage/disk/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
constexpr std::int32_t kRecordTableID = 77;

using testsupport::RaisedCode;

// A database file in a fresh folder and a table of an integer and a text column
// (TextSize characters) whose records the manager keeps.
class DiskRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXrm");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    pm.CreateAndOpenDatabase(FDir + "/t.zdx", {}, 4096, 8);
  }
  void TearDown() override {
    rm.reset();
    pm.CancelChanges(kSession);
    pm.CloseDatabase();
    fs::remove_all(FDir);
  }
  // The stored counters as a commit leaves them and a rollback reloads them.
  void SaveCounters() {
    std::int32_t offset = 0;
    rm->SaveMostUpdated(FCounters.data(), static_cast<std::int32_t>(FCounters.size()), offset);
  }
  void LoadCounters() {
    std::int32_t offset = 0;
    rm->LoadMostUpdated(FCounters.data(), static_cast<std::int32_t>(FCounters.size()), offset);
  }
  void MakeTable(std::int32_t TextSize) {
    auto add = [&](const char* Name, TZDXAdvancedFieldType Type, std::int32_t Size) {
      TZDXFieldDef* def = fm.EditFieldDefs().AddCreated();
      def->SetName(Name);
      def->SetFieldDefDataType(Type, Size);
      def->SetObjectID(100 + fm.FieldDefs().Count());
    };
    add("ID", aftInteger, 0);
    add("S", aftString, TextSize);
    fm.RecalcFieldOffsets();
    fm.InitLastAutoIncValues();
    rm = std::make_unique<TZDXDiskRecordManager>(pm, fm, nullptr, kRecordTableID);
    rm->Init(fm.FieldDefs().GetMemoryRecordBufferSize(), fm.FieldDefs().GetDiskRecordBufferSize(),
             2);
    rm->CreateRecordPageIndex();
    pm.ApplyChanges(ZDXSystemSessionID);
  }
  std::vector<std::uint8_t> Record(std::int32_t Value) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(rm->RecordBufferSize()), 0);
    const TZDXFieldDef& id = *fm.FieldDefs().GetDef(0);
    rtl::WriteLE<std::int32_t>(buf.data() + id.MemoryOffset(), Value);
    const TZDXFieldDef& s = *fm.FieldDefs().GetDef(1);
    const std::string text = "v" + std::to_string(Value);
    std::memcpy(buf.data() + s.MemoryOffset(), text.data(),
                std::min<std::size_t>(text.size(), static_cast<std::size_t>(s.FieldSize())));
    return buf;
  }
  std::int32_t ValueOf(const std::vector<std::uint8_t>& Buf) {
    return rtl::ReadLE<std::int32_t>(Buf.data() + fm.FieldDefs().GetDef(0)->MemoryOffset());
  }
  TZDXPageItemID Add(std::int32_t Value) {
    auto buf = Record(Value);
    TZDXPageItemID id;
    EXPECT_TRUE(rm->AddRecord(kSession, buf.data(), id));
    return id;
  }
  // Every record's value from the first on, through State (nullptr: the plain way);
  // Each runs after each record. With a Test the reader is given it, and only the
  // records that pass it count (tested here unless the reader did). Answers the code
  // raised (0: none).
  std::int32_t ScanAll(TZDXRecordScanState* State, std::vector<std::int32_t>& Seen,
                       const std::function<void(const TZDXNavigationInfo&)>& Each = {},
                       TZDXRecordTest* Test = nullptr,
                       const TZDXStoredRecordTest* StoredTest = nullptr) {
    return RaisedCode([&] {
      TZDXNavigationInfo info;
      info.GetRecordMode = grmNext;
      info.FirstPosition = true;
      FBuf.assign(static_cast<std::size_t>(rm->RecordBufferSize()), 0);
      info.RecordBuffer = FBuf.data();
      info.ScanState = State;
      info.Test = Test;
      info.StoredTest = StoredTest;
      for (rm->GetRecordBuffer(kSession, info); info.GetRecordResult == grrOK;
           rm->GetRecordBuffer(kSession, info)) {
        const bool passed = Test == nullptr || info.Tested || Test->Passes(FBuf.data());
        info.Tested = false;
        if (!passed) continue;
        Seen.push_back(ValueOf(FBuf));
        if (Each) Each(info);
      }
    });
  }
  TZDXNavigationInfo Move(TZDXGetRecordMode Mode, TZDXPageItemID From, bool First = false,
                          bool Last = false) {
    FBuf.assign(static_cast<std::size_t>(rm->RecordBufferSize()), 0);
    TZDXNavigationInfo info;
    info.GetRecordMode = Mode;
    info.RecordID = From;
    info.FirstPosition = First;
    info.LastPosition = Last;
    info.RecordBuffer = FBuf.data();
    rm->GetRecordBuffer(kSession, info);
    return info;
  }
  // Values in physical order, walked forward.
  std::vector<std::int32_t> Walk() {
    std::vector<std::int32_t> out;
    TZDXNavigationInfo info = Move(grmNext, {}, true);
    while (info.GetRecordResult == grrOK) {
      out.push_back(ValueOf(FBuf));
      info = Move(grmNext, info.RecordID);
    }
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    return out;
  }
  // Pages the free-space map shows in use, by stored page type.
  std::map<std::uint16_t, std::set<std::int32_t>> UsedPagesByType() {
    pm.ApplyChanges(kSession);
    std::map<std::uint16_t, std::set<std::int32_t>> out;
    TZDXDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
    const std::int32_t count = pm.GetPageCount();
    for (std::int32_t no = 0; no < count; ++no) {
      if (fsm.IsSystemPage(no) || !fsm.GetPageUsageFromPFS(no)) continue;
      TZDXHeldPage page(pm, pm.GetPage(kSession, no, ZDXAnyPageType, false));
      out[page->HeaderPageType()].insert(no);
    }
    return out;
  }
  std::set<std::int32_t> IndexedPages() {
    std::set<std::int32_t> out;
    TZDXKeyPath path;
    auto& index = rm->RecordPageIndex();
    for (bool ok = index.GoToFirstPosition(kSession, path); ok;
         ok = index.GoToNextPosition(kSession, path))
      out.insert(index.GetPageNoAtPosition(kSession, path));
    return out;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  TZDXDiskPageManager pm;
  TZDXBaseFieldManager fm{nullptr};
  std::unique_ptr<TZDXDiskRecordManager> rm;
  std::vector<std::uint8_t> FCounters = std::vector<std::uint8_t>(TZDXDiskRecordManager::MostUpdatedSize);
  std::vector<std::uint8_t> FBuf;
};

}  // namespace

TEST(DiskRecordPage, RecordsPerPageInIntegers) {
  struct Case {
    std::int32_t DataSize, RecordSize, Expected;
  };
  // The bitmap and M slots always fit; the count is the one older files were laid
  // out with (their floating-point formula, one byte kept free).
  for (const Case c : {Case{4056, 100, 40}, Case{4056, 1000, 4}, Case{4056, 1, 3604},
                       Case{4056, 4055, 0}, Case{4056, 4056, 0}, Case{4056, 8, 499},
                       Case{16344, 13, 1245}, Case{1, 1, 0}, Case{4056, 63, 64}}) {
    const std::int32_t m = TZDXSmallRecordPage::RecordsPerPage(c.DataSize, c.RecordSize);
    EXPECT_EQ(m, c.Expected) << c.DataSize << "/" << c.RecordSize;
    if (m > 0) {
      EXPECT_LE((m + 7) / 8 + m * c.RecordSize, c.DataSize);
    }
    EXPECT_EQ(m, static_cast<std::int32_t>((c.DataSize - 1) / (c.RecordSize + 0.125)));
  }
}

TEST_F(DiskRecordTest, PagesFillSlotsAndCarryTheTableID) {
  MakeTable(60);
  const std::int32_t m = rm->MaxRecordsOnPage();
  EXPECT_EQ(m, TZDXSmallRecordPage::RecordsPerPage(4056, rm->DiskRecordBufferSize()));
  std::vector<TZDXPageItemID> ids;
  for (std::int32_t i = 0; i <= m; ++i) ids.push_back(Add(i));
  EXPECT_EQ(ids[0].PageItemNo, 0);
  EXPECT_EQ(ids[m - 1].PageNo, ids[0].PageNo);
  EXPECT_NE(ids[m].PageNo, ids[0].PageNo);
  EXPECT_EQ(ids[m].PageItemNo, 0);
  {
    TZDXHeldPage page(pm, pm.GetPage(kSession, ids[m].PageNo, ptTableRecord, false));
    EXPECT_EQ(page->LoadHeader().ObjectID, kRecordTableID);
  }
  EXPECT_EQ(rm->RecordCount(), m + 1);
  EXPECT_EQ(rm->TableState(), m + 1);
  // The last record of a page gone: the page goes; free slots are used first.
  TZDXPageItemID last = ids[m];
  EXPECT_TRUE(rm->DeleteRecord(kSession, last));
  EXPECT_FALSE(rm->DeleteRecord(kSession, last));
  EXPECT_EQ(IndexedPages(), std::set<std::int32_t>{ids[0].PageNo});
  TZDXPageItemID third = ids[3];
  EXPECT_TRUE(rm->DeleteRecord(kSession, third));
  EXPECT_EQ(Add(500), ids[3]);
  auto changed = Record(501);
  EXPECT_TRUE(rm->UpdateRecord(kSession, changed.data(), ids[5]));
  EXPECT_FALSE(rm->UpdateRecord(kSession, changed.data(), {ids[0].PageNo, 4000}));
  EXPECT_FALSE(rm->UpdateRecord(kSession, changed.data(), {999999, 0}));
  EXPECT_EQ(Move(grmCurrent, ids[5]).GetRecordResult, grrOK);
  EXPECT_EQ(ValueOf(FBuf), 501);
  // Record numbers follow page and slot order.
  TZDXPageItemID id;
  rm->SetRecNo(kSession, 1, id);
  EXPECT_EQ(id, ids[0]);
  std::int64_t recNo = 0;
  rm->GetRecNo(kSession, ids[7], recNo);
  EXPECT_EQ(recNo, 8);
  EXPECT_EQ(rm->GetApproximateRecNo(kSession, ids[7]), m / 2);
  rm->ValidateRecordPageIndex(kSession);
}

TEST_F(DiskRecordTest, NavigationAtTheEnds) {
  MakeTable(10);
  for (auto mode : {grmCurrent, grmNext, grmPrior})
    for (int pos = 0; pos < 3; ++pos)
      EXPECT_EQ(Move(mode, {5, 0}, pos == 1, pos == 2).GetRecordResult, grrEOF);
  const TZDXPageItemID a = Add(1);
  const TZDXPageItemID b = Add(2);
  EXPECT_EQ(Move(grmPrior, {}, true).GetRecordResult, grrBOF);
  EXPECT_EQ(Move(grmCurrent, {}, true).GetRecordResult, grrError);
  EXPECT_EQ(Move(grmNext, {}, false, true).GetRecordResult, grrEOF);
  EXPECT_EQ(Move(grmCurrent, {}, false, true).GetRecordResult, grrError);
  TZDXNavigationInfo info = Move(grmPrior, {}, false, true);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID, b);
  EXPECT_FALSE(info.LastPosition);
  EXPECT_EQ(Move(grmPrior, a).GetRecordResult, grrBOF);
  EXPECT_EQ(Move(grmNext, b).GetRecordResult, grrEOF);
  // A position on a page that is no longer the table's (here past the last page):
  // the moves go on from its place, the current record is an error.
  EXPECT_EQ(Move(grmCurrent, {a.PageNo + 500, 0}).GetRecordResult, grrError);
  info = Move(grmPrior, {a.PageNo + 500, 0});
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID, b);
  EXPECT_EQ(Move(grmNext, {a.PageNo + 500, 0}).GetRecordResult, grrEOF);
  // Asking for the current record without a buffer still answers whether it is there.
  TZDXPageItemID gone = a;
  ASSERT_TRUE(rm->DeleteRecord(kSession, gone));
  for (const auto& [id, want] : {std::pair{a, grrError}, std::pair{b, grrOK}}) {
    TZDXNavigationInfo bare;
    bare.GetRecordMode = grmCurrent;
    bare.RecordID = id;
    rm->GetRecordBuffer(kSession, bare);
    EXPECT_EQ(bare.GetRecordResult, want);
  }
}

// Another session changes the table under a walk in physical order, either way:
// it deletes the record the walk stands on, every record of its page (the page is
// freed, sometimes with the next one the walk would reach), records elsewhere, or
// adds records (which may take a freed page again). Each move yields the record
// that now follows (precedes) the place the walk stood at, by record id.
TEST_F(DiskRecordTest, AWalkGoesOnFromThePlaceOfAFreedPage) {
  MakeTable(200);
  constexpr std::int32_t Other = 1;
  const std::int32_t m = rm->MaxRecordsOnPage();
  const auto before = [](const TZDXPageItemID& x, const TZDXPageItemID& y) {
    return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.PageItemNo < y.PageItemNo;
  };
  std::map<TZDXPageItemID, std::int32_t, decltype(before)> model(before);
  std::mt19937 rng(2119);
  std::int32_t nextValue = 0;
  const auto erase = [&](TZDXPageItemID id) {
    ASSERT_TRUE(rm->DeleteRecord(Other, id));
    model.erase(id);
  };
  // Every record of the page, and so the page itself.
  const auto erasePage = [&](std::int32_t PageNo) {
    for (auto it = model.lower_bound({PageNo, 0}); it != model.end() && it->first.PageNo == PageNo;) {
      TZDXPageItemID id = (it++)->first;
      erase(id);
    }
  };
  for (int round = 0; round < ScaledRounds(16); ++round) {
    const bool forward = round % 2 == 0;
    SCOPED_TRACE(std::string(forward ? "forward" : "backward") + " round " + std::to_string(round));
    while (model.size() < static_cast<std::size_t>(6 * m)) {
      const std::int32_t value = nextValue++;
      model[Add(value)] = value;
    }
    pm.ApplyChanges(kSession);
    TZDXNavigationInfo info = Move(forward ? grmNext : grmPrior, {}, forward, !forward);
    std::optional<TZDXPageItemID> at;
    bool ended = false;
    for (std::size_t guard = 0; guard <= 20 * static_cast<std::size_t>(m); ++guard) {
      // What the model says comes next from where the walk stood.
      auto want = model.end();
      if (forward) {
        want = at ? model.upper_bound(*at) : model.begin();
      } else {
        const auto it = at ? model.lower_bound(*at) : model.end();
        if (it != model.begin()) want = std::prev(it);
      }
      if (want == model.end()) {
        // (An empty table answers the end either way.)
        ASSERT_EQ(info.GetRecordResult, forward || model.empty() ? grrEOF : grrBOF);
        ended = true;
        break;
      }
      ASSERT_EQ(info.GetRecordResult, grrOK);
      ASSERT_EQ(info.RecordID, want->first);
      ASSERT_EQ(ValueOf(FBuf), want->second);
      at = info.RecordID;
      switch (rng() % 6) {
        case 0:
          erase(*at);
          break;
        case 1:
          erasePage(at->PageNo);
          break;
        case 2: {
          // The page and the next one ahead.
          std::int32_t ahead = -1;
          auto it = model.lower_bound({forward ? at->PageNo + 1 : at->PageNo, 0});
          if (forward && it != model.end()) ahead = it->first.PageNo;
          if (!forward && it != model.begin()) ahead = std::prev(it)->first.PageNo;
          erasePage(at->PageNo);
          if (ahead >= 0) erasePage(ahead);
          break;
        }
        case 3:
          if (!model.empty()) {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            erase(it->first);
          }
          break;
        case 4: {
          auto buf = Record(nextValue);
          TZDXPageItemID id;
          ASSERT_TRUE(rm->AddRecord(Other, buf.data(), id));
          model[id] = nextValue++;
          break;
        }
        default:
          break;
      }
      pm.ApplyChanges(Other);
      info = Move(forward ? grmNext : grmPrior, *at);
    }
    EXPECT_TRUE(ended);
    ASSERT_EQ(rm->RecordCount(), static_cast<std::int64_t>(model.size()));
  }
  rm->ValidateRecordPageIndex(kSession);
}

TEST_F(DiskRecordTest, DamagedPagesGiveClearErrors) {
  MakeTable(60);
  const TZDXPageItemID a = Add(1);
  const std::int32_t m = rm->MaxRecordsOnPage();
  ASSERT_NE(m % 8, 0);
  {
    TZDXHeldPage page(pm, pm.GetPage(kSession, a.PageNo, ptTableRecord, false));
    // A bit for a slot past the last one.
    page->PageData()[(m - 1) / 8] |= static_cast<std::uint8_t>(0x80);
    page->SetIsDirty(true);
  }
  EXPECT_EQ(RaisedCode([&] { Move(grmNext, {}, true); }), ZDXErrRecordPageDamaged.Code);
  EXPECT_EQ(RaisedCode([&] { Add(2); }), ZDXErrRecordPageDamaged.Code);
  {
    TZDXHeldPage page(pm, pm.GetPage(kSession, a.PageNo, ptTableRecord, false));
    page->PageData()[(m - 1) / 8] &= static_cast<std::uint8_t>(0x7F);
    // Another table's page.
    TZDXDiskPageHeader header = page->LoadHeader();
    header.ObjectID = kRecordTableID + 1;
    page->StoreHeader(header);
  }
  // The index names it: a write into it is refused, nothing changes.
  EXPECT_EQ(RaisedCode([&] { Add(2); }), ZDXErrRecordPageDamaged.Code);
  EXPECT_EQ(rm->RecordCount(), 1);
  EXPECT_EQ(rm->TableState(), 1);
  EXPECT_EQ(Move(grmCurrent, a).GetRecordResult, grrError);
}

TEST_F(DiskRecordTest, RebuildFindsTheTablesPagesOnly) {
  MakeTable(200);
  const std::int32_t n = 3 * rm->MaxRecordsOnPage() + 5;
  for (std::int32_t i = 0; i < n; ++i) Add(i);
  pm.ApplyChanges(kSession);
  // A page of another table in between.
  {
    TZDXHeldPage other(pm, pm.AddPage(kSession, ptTableRecord));
    TZDXDiskPageHeader header = other->LoadHeader();
    header.ObjectID = kRecordTableID + 1;
    other->StoreHeader(header);
    std::memset(other->PageData(), 0xFF, 8);
  }
  pm.ApplyChanges(kSession);
  const std::set<std::int32_t> before = IndexedPages();
  rm->RebuildRecordPageIndex(kSession);
  EXPECT_EQ(rm->RecordCount(), n);
  EXPECT_EQ(IndexedPages(), before);
  rm->ValidateRecordPageIndex(kSession);
  std::vector<std::int32_t> expected(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(Walk(), expected);
}

TEST_F(DiskRecordTest, CountersAndMetadataRoundTrip) {
  MakeTable(10);
  Add(1);
  Add(2);
  std::uint8_t buf[12] = {};
  std::int32_t offset = 4;
  rm->SaveMostUpdated(buf, sizeof buf, offset);
  EXPECT_EQ(offset, 12);
  offset = 6;
  EXPECT_EQ(RaisedCode([&] { rm->SaveMostUpdated(buf, sizeof buf, offset); }),
            ZDXErrRecordCountersDamaged.Code);
  TZDXDiskRecordManager other(pm, fm, nullptr, kRecordTableID);
  offset = 4;
  other.LoadMostUpdated(buf, sizeof buf, offset);
  EXPECT_EQ(other.RecordCount(), 2);
  EXPECT_EQ(other.TableState(), 2);
  offset = 5;
  EXPECT_EQ(RaisedCode([&] { other.LoadMostUpdated(buf, sizeof buf, offset); }),
            ZDXErrRecordCountersDamaged.Code);
  TZDXDiskRecordManager huge(pm, fm, nullptr, kRecordTableID);
  EXPECT_EQ(RaisedCode([&] { huge.Init(10, 4056, 1); }), ZDXErrRecordTooLarge.Code);
}

TEST_F(DiskRecordTest, RandomizedAgainstAModelAndTheFreeSpaceMap) {
  MakeTable(300);
  std::mt19937 rng(21);
  std::map<std::int32_t, std::pair<TZDXPageItemID, std::int32_t>> model;  // key -> id, value
  std::int32_t nextKey = 0;
  const int steps = ScaledRounds(3000);
  for (int step = 0; step < steps; ++step) {
    const std::uint32_t op = rng() % 10;
    if (op < 5 || model.empty()) {
      const std::int32_t key = nextKey++;
      model[key] = {Add(key), key};
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      if (op < 7) {
        const std::int32_t value = static_cast<std::int32_t>(rng() % 100000);
        auto buf = Record(value);
        ASSERT_TRUE(rm->UpdateRecord(kSession, buf.data(), it->second.first));
        it->second.second = value;
      } else {
        TZDXPageItemID id = it->second.first;
        ASSERT_TRUE(rm->DeleteRecord(kSession, id));
        model.erase(it);
      }
    }
    if (step % 500 == 0) pm.ApplyChanges(kSession);
  }
  ASSERT_EQ(rm->RecordCount(), static_cast<std::int64_t>(model.size()));
  std::map<TZDXPageItemID, std::int32_t, bool (*)(const TZDXPageItemID&, const TZDXPageItemID&)>
      byID([](const TZDXPageItemID& x, const TZDXPageItemID& y) {
        return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.PageItemNo < y.PageItemNo;
      });
  for (const auto& [key, entry] : model) byID[entry.first] = entry.second;
  std::vector<std::int32_t> expected;
  for (const auto& [id, value] : byID) expected.push_back(value);
  EXPECT_EQ(Walk(), expected);
  rm->ValidateRecordPageIndex(kSession);
  // Every record page in use is indexed, and every indexed page is in use.
  auto used = UsedPagesByType();
  EXPECT_EQ(used[ptTableRecord], IndexedPages());
  rm->Empty(kSession);
  used = UsedPagesByType();
  EXPECT_TRUE(used[ptTableRecord].empty());
  for (const auto& [type, pages] : used)
    if (!pages.empty()) {
      EXPECT_EQ(type, ZDXBTreePageType) << pages.size();
    }
}

// Record numbers and positioning by number stay those of the physical walk in each
// of two sessions while one of them inserts and deletes, commits and rolls back
// (the counters go back with a rollback, as the table reloads them from its file).
TEST_F(DiskRecordTest, RecordNumbersMatchThePhysicalWalkAcrossSessionsAndRollbacks) {
  MakeTable(3000);  // a record a page: the page index outgrows one leaf page
  constexpr std::int32_t A = kSession;
  constexpr std::int32_t B = 1;
  std::mt19937 rng(23);
  auto walk = [&](std::int32_t Session) {
    std::vector<TZDXPageItemID> ids;
    TZDXNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    for (rm->GetRecordBuffer(Session, info); info.GetRecordResult == grrOK;
         rm->GetRecordBuffer(Session, info))
      ids.push_back(info.RecordID);
    EXPECT_EQ(info.GetRecordResult, grrEOF) << "session " << Session << " after " << ids.size();
    return ids;
  };
  // Every 5th record and the last, both ways, against the walk's order.
  auto check = [&](std::int32_t Session, const char* When) -> std::size_t {
    const std::vector<TZDXPageItemID> ids = walk(Session);
    std::vector<std::size_t> probes;
    for (std::size_t i = 0; i < ids.size(); i += 5) probes.push_back(i);
    if (!ids.empty()) probes.push_back(ids.size() - 1);
    for (const std::size_t i : probes) {
      std::int64_t recNo = 0;
      rm->GetRecNo(Session, ids[i], recNo);
      TZDXPageItemID id;
      rm->SetRecNo(Session, static_cast<std::int64_t>(i) + 1, id);
      if (recNo != static_cast<std::int64_t>(i) + 1 || !(id == ids[i])) {
        ADD_FAILURE() << When << ", session " << Session << ": record " << i + 1 << " numbered "
                      << recNo;
        break;
      }
    }
    TZDXPageItemID id;
    EXPECT_EQ(RaisedCode([&] {
                rm->SetRecNo(Session, static_cast<std::int64_t>(ids.size()) + 1, id);
              }),
              ZDXErrBTreeRecNoBeyondTotal.Code);
    return ids.size();
  };
  std::int32_t nextValue = 0;
  for (; nextValue < 700; ++nextValue) Add(nextValue);
  pm.ApplyChanges(A);
  SaveCounters();
  for (int round = 0; round < ScaledRounds(24); ++round) {
    const int changes = 1 + static_cast<int>(rng() % 150);
    for (int k = 0; k < changes; ++k) {
      if (rng() % 3 != 0 || rm->RecordCount() < 20) {
        auto buf = Record(nextValue++);
        TZDXPageItemID id;
        ASSERT_TRUE(rm->AddRecord(A, buf.data(), id));
      } else {
        TZDXPageItemID id;
        rm->SetRecNo(A, 1 + static_cast<std::int64_t>(rng() % rm->RecordCount()), id);
        ASSERT_TRUE(rm->DeleteRecord(A, id));
      }
    }
    const std::size_t seenByA = check(A, "changed");
    EXPECT_EQ(seenByA, static_cast<std::size_t>(rm->RecordCount()));
    const std::size_t committedBefore = check(B, "changed");
    // The other session asks first: its view changed with the commit alone.
    if (rng() % 3 == 0) {
      pm.CancelChanges(A);
      LoadCounters();
      EXPECT_EQ(check(B, "rolled back"), committedBefore);
    } else {
      pm.ApplyChanges(A);
      SaveCounters();
      EXPECT_EQ(check(B, "committed"), seenByA);
    }
    EXPECT_EQ(check(A, "after"), static_cast<std::size_t>(rm->RecordCount()));
  }
  EXPECT_GT(IndexedPages().size(), 700u);
  rm->ValidateRecordPageIndex(A);
}

TEST_F(DiskRecordTest, OlderFilesReadPagesWithoutTheTableStamp) {
  MakeTable(10);
  const TZDXPageItemID a = Add(1);
  Add(2);
  {
    TZDXHeldPage page(pm, pm.GetPage(kSession, a.PageNo, ptTableRecord, false));
    TZDXDiskPageHeader header = page->LoadHeader();
    header.ObjectID = -1;
    page->StoreHeader(header);
  }
  EXPECT_EQ(Move(grmCurrent, a).GetRecordResult, grrError);
  pm.GetDBHeader()->Version = 2.5;
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1, 2}));
  pm.GetDBHeader()->Version = ZDXDatabaseVersion;
  pm.FreeSpaceManager()->SetSuppressDBHeaderErrors(true);
  EXPECT_EQ(Move(grmCurrent, a).GetRecordResult, grrOK);
  pm.FreeSpaceManager()->SetSuppressDBHeaderErrors(false);
  // Moves without a record buffer answer the id only.
  TZDXNavigationInfo info;
  info.GetRecordMode = grmPrior;
  info.LastPosition = true;
  pm.GetDBHeader()->Version = 2.5;
  rm->GetRecordBuffer(kSession, info);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID, (TZDXPageItemID{a.PageNo, 1}));
  pm.GetDBHeader()->Version = ZDXDatabaseVersion;
}

// A record page index whose keys no longer ascend (a damaged file) ends every walk
// from page to page with an engine error instead of going round for ever: the page
// after the last one named again, a neighbour below the page it is asked above of.
// Each walk runs in a child with a time budget, so a walk without end fails the test.
TEST_F(DiskRecordTest, WalksOverDamagedPageKeysEndWithAnError) {
  MakeTable(1000);
  const std::int32_t m = rm->MaxRecordsOnPage();
  for (std::int32_t i = 0; i < 5 * m; ++i) Add(i);
  const std::set<std::int32_t> pages = IndexedPages();
  ASSERT_GE(pages.size(), 5u);
  const std::int32_t first = *pages.begin();
  const std::int32_t fourth = *std::next(pages.begin(), 3);
  {
    // The leaf's last key names the first page again.
    TZDXKeyPath path;
    auto& index = rm->RecordPageIndex();
    ASSERT_TRUE(index.GoToLastPosition(kSession, path));
    TZDXPageKeyRef keyRef;
    TZDXBTreePage leaf(pm, keyRef);
    leaf.Get(kSession, path.Last().PageNo);
    rtl::WriteLE<std::int32_t>(leaf.GetPKey(path.Last().EntryNo), first);
    leaf.MarkDirty();
  }
  pm.ApplyChanges(kSession);
  const auto bounded = [&](const std::function<bool()>& Walk) {
    const auto outcome = childprocess::RunInChild([&] { return Walk() ? 0 : 1; },
                                                  std::chrono::seconds(20));
    EXPECT_TRUE(outcome.Exited && outcome.ExitCode == 0) << outcome.Describe();
  };
  bounded([&] {
    return RaisedCode([&] {
             std::int32_t no = -1;
             bool more = rm->RecordPageIndex().GetFirstRecordPage(kSession, no);
             while (more) more = rm->RecordPageIndex().GetNextRecordPage(kSession, no, no);
           }) == ZDXErrBTreeLeafOrder.Code;
  });
  bounded([&] {
    std::int32_t no = -1;
    return RaisedCode([&] { rm->RecordPageIndex().GetPriorRecordPage(kSession, fourth, no); }) ==
               0 &&
           RaisedCode([&] {
             TZDXKeyPath path;
             rm->RecordPageIndex().FindNeighbourPage(kSession, fourth, true, path);
           }) == ZDXErrBTreeLeafOrder.Code;
  });
  bounded([&] { return RaisedCode([&] { Walk(); }) == ZDXErrBTreeLeafOrder.Code; });
}

// A cursor's scan state (the page in hand, the index window, the run read ahead)
// answers every move as the plain way does, while sessions change, commit and roll
// back between the moves, and two cursors move through the same table in turn. The
// cache keeps few pages, so most pages come from the runs.
// Twice: on a plain file, where a scan's runs are views of the file, and on an
// encrypted one, where they are read into the scan's buffer.
class DiskRecordScanTest : public DiskRecordTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Files, DiskRecordScanTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Encrypted" : "Plain"; });

TEST_P(DiskRecordScanTest, ScanStatesMoveAsThePlainWayWhateverChangesBetween) {
  if (GetParam()) {
    pm.CancelChanges(kSession);
    pm.CloseDatabase();
    pm.CreateAndOpenDatabase(FDir + "/e.zdx", TZDXPassword{"secret", craRijndael_256}, 4096, 8);
  }
  MakeTable(1500);  // two records a page: the page index outgrows one leaf page
  pm.SetCacheCapacity(8);
  constexpr std::int32_t A = kSession;
  constexpr std::int32_t B = 1;
  std::mt19937 rng(51);
  std::int32_t nextValue = 0;
  for (; nextValue < 1400; ++nextValue) Add(nextValue);
  pm.ApplyChanges(A);
  SaveCounters();
  struct Cursor {
    std::unique_ptr<TZDXRecordScanState> State;
    TZDXPageItemID At;
    bool Start = true;
  };
  Cursor cursors[2];
  for (Cursor& c : cursors) {
    c.State = rm->CreateScanState();
    ASSERT_NE(c.State, nullptr);
  }
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(rm->RecordBufferSize()));
  std::vector<std::uint8_t> scanned(plain.size());
  const auto move = [&](TZDXGetRecordMode Mode, Cursor& C, TZDXRecordScanState* State,
                        std::vector<std::uint8_t>& Buf) {
    std::fill(Buf.begin(), Buf.end(), 0);
    TZDXNavigationInfo info;
    info.GetRecordMode = Mode;
    info.RecordID = C.At;
    info.FirstPosition = C.Start;
    info.RecordBuffer = Buf.data();
    info.ScanState = State;
    rm->GetRecordBuffer(A, info);
    return info;
  };
  const auto anyRecord = [&](std::int32_t Session) {
    TZDXPageItemID id;
    rm->SetRecNo(Session, 1 + static_cast<std::int64_t>(rng() % rm->RecordCount()), id);
    return id;
  };
  int moves = 0, ends = 0;
  std::int32_t writer = A;
  for (int step = 0; step < 6000; ++step) {
    Cursor& c = cursors[rng() % 4 == 0 ? 1 : 0];
    const TZDXGetRecordMode mode = rng() % 8 == 0 && !c.Start ? grmCurrent : grmNext;
    const TZDXNavigationInfo want = move(mode, c, nullptr, plain);
    const TZDXNavigationInfo got = move(mode, c, c.State.get(), scanned);
    ASSERT_EQ(got.GetRecordResult, want.GetRecordResult) << "step " << step;
    if (want.GetRecordResult == grrOK) {
      ASSERT_EQ(got.RecordID, want.RecordID) << "step " << step;
      ASSERT_EQ(scanned, plain) << "step " << step;
      c.At = got.RecordID;
      c.Start = false;
      ++moves;
    } else if (mode == grmNext) {
      c.Start = true;
      ++ends;
    }
    // Now and then a change between the moves, by this session (seen at once) or
    // the other (seen once committed), one of them writing at a time; a commit or a
    // rollback, after which either may write next.
    switch (rng() % 24) {
      case 0: {
        auto buf = Record(nextValue++);
        TZDXPageItemID id;
        ASSERT_TRUE(rm->AddRecord(writer, buf.data(), id));
        break;
      }
      case 1: {
        auto buf = Record(nextValue++);
        // The record ahead of the cursor, or any.
        TZDXPageItemID id = anyRecord(writer);
        if (!c.Start && rng() % 2 == 0) {
          TZDXNavigationInfo ahead = move(grmNext, c, nullptr, plain);
          if (ahead.GetRecordResult == grrOK) id = ahead.RecordID;
        }
        rm->UpdateRecord(writer, buf.data(), id);
        break;
      }
      case 2: {
        if (rm->RecordCount() < 100) break;
        TZDXPageItemID id = anyRecord(writer);
        rm->DeleteRecord(writer, id);
        break;
      }
      case 3:
        pm.ApplyChanges(writer);
        SaveCounters();
        writer = rng() % 2 == 0 ? A : B;
        break;
      case 4:
        pm.CancelChanges(writer);
        LoadCounters();
        writer = rng() % 2 == 0 ? A : B;
        break;
      default:
        break;
    }
  }
  EXPECT_GT(moves, 3000);
  EXPECT_GT(ends, 0);
}

// A program that ignores the locks cuts the file under a scan whose run is a view of
// it: the process goes on, the scan gives only records the file held, in their order,
// and ends with an error where the plain way does. (Which error may differ: the scan
// still knows the index pages it read before the cut, where the plain way reads
// them again.)
TEST_F(DiskRecordTest, AFileCutUnderAScanAnswersAsThePlainWay) {
  MakeTable(1500);  // two records a page
  pm.SetCacheCapacity(0);
  for (std::int32_t i = 0; i < 60; ++i) Add(i);
  pm.ApplyChanges(kSession);
  const std::string path = FDir + "/t.zdx";
  std::vector<char> whole(static_cast<std::size_t>(fs::file_size(path)));
  {
    std::ifstream in(path, std::ios::binary);
    in.read(whole.data(), static_cast<std::streamsize>(whole.size()));
  }
  const std::int64_t firstPage =
      static_cast<std::int64_t>(whole.size()) - std::int64_t{pm.DBHeader().TotalPageCount} * 4096;
  struct Outcome {
    std::vector<std::int32_t> Seen;
    std::int32_t Code = 0;
  };
  // From the first record of the whole file; after After records the file is cut at
  // the page of the last one plus Ahead pages.
  const auto scan = [&](bool WithState, std::size_t After, std::int32_t Ahead) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
    ::close(fd);
    std::unique_ptr<TZDXRecordScanState> state = WithState ? rm->CreateScanState() : nullptr;
    Outcome out;
    out.Code = ScanAll(state.get(), out.Seen, [&](const TZDXNavigationInfo& Info) {
      if (out.Seen.size() != After) return;
      const std::int64_t cut = firstPage + std::int64_t{Info.RecordID.PageNo + Ahead} * 4096;
      EXPECT_EQ(::truncate(path.c_str(), cut), 0);
    });
    return out;
  };
  // Within the first runs and within later, longer ones; the page in hand itself
  // (its second record is still to come) and the pages after it.
  const Outcome uncut = scan(false, 0, 0);
  ASSERT_EQ(uncut.Code, 0);
  ASSERT_EQ(uncut.Seen.size(), 60u);
  const std::pair<std::size_t, std::int32_t> cuts[] = {{3, 0}, {3, 1}, {4, 1}, {17, 0}, {18, 1}, {30, 3}};
  for (const auto& [after, ahead] : cuts) {
    SCOPED_TRACE(testing::Message() << "after " << after << ", ahead " << ahead);
    const Outcome plain = scan(false, after, ahead);
    const Outcome scanned = scan(true, after, ahead);
    ASSERT_NE(plain.Code, 0);
    EXPECT_NE(scanned.Code, 0);
    EXPECT_GE(scanned.Seen.size(), after);
    ASSERT_LE(scanned.Seen.size(), uncut.Seen.size());
    EXPECT_TRUE(std::equal(scanned.Seen.begin(), scanned.Seen.end(), uncut.Seen.begin()));
  }
}

// A page read ahead that fails GetPage's or the table's checks gives the error the
// plain way gives for it, and the scan goes no further.
TEST_F(DiskRecordTest, DamagedPagesReadAheadGiveThePlainWaysErrors) {
  struct Case {
    const char* Name;
    bool Encrypted;
    std::uint16_t Offset;  // from the page's first byte
    std::uint8_t Value;
    std::int32_t Code;
  };
  const std::int32_t dataOffset = ZDXDiskPageHeaderSize;
  const Case cases[] = {
      {"page type", false, 8, 0x03, ZDXErrInvalidPageType.Code},
      {"table id", false, 22, 0x55, ZDXErrRecordPageDamaged.Code},
      {"slot bitmap past the slots", false, static_cast<std::uint16_t>(dataOffset), 0xFF,
       ZDXErrRecordPageDamaged.Code},
      {"encrypted data", true, static_cast<std::uint16_t>(dataOffset + 100), 0x5A,
       ZDXErrPMPageCRC.Code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    rm.reset();
    pm.CancelChanges(kSession);
    pm.CloseDatabase();
    pm.CreateAndOpenDatabase(FDir + "/" + c.Name + ".zdx",
                             c.Encrypted ? TZDXPassword{"secret", craRijndael_256} : TZDXPassword{},
                             4096, 8);
    fm.EditFieldDefs().Clear();
    MakeTable(1500);
    pm.SetCacheCapacity(0);
    for (std::int32_t i = 0; i < 40; ++i) Add(i);
    pm.ApplyChanges(kSession);
    const std::set<std::int32_t> indexed = IndexedPages();
    const std::vector<std::int32_t> pages(indexed.begin(), indexed.end());
    ASSERT_GE(pages.size(), 12u);
    // A page well inside a run that starts at the first page.
    const std::int32_t damaged = pages[2];
    std::uint8_t byte = 0;
    pm.ReadPageRegion(&byte, damaged, c.Offset, 1);
    byte = static_cast<std::uint8_t>(c.Offset == 8 ? c.Value : byte ^ c.Value);
    pm.WritePageRegion(&byte, damaged, c.Offset, 1);
    // Twice: with the damage read ahead and without.
    for (const bool withState : {true, false}) {
      SCOPED_TRACE(withState ? "scan state" : "plain");
      std::unique_ptr<TZDXRecordScanState> state = withState ? rm->CreateScanState() : nullptr;
      std::vector<std::int32_t> seen;
      const std::int32_t code = ScanAll(state.get(), seen);
      EXPECT_EQ(code, c.Code);
      EXPECT_EQ(seen.size(), 4u);
    }
  }
}

namespace {

// A reader's test that passes the records whose value Pass picks and counts how
// often each record was tested.
struct CountingTest final : TZDXRecordTest {
  std::function<bool(std::int32_t)> Pass;
  std::int32_t ValueOffset = 0;
  std::map<std::int32_t, int> Tests;
  bool Passes(const std::uint8_t* RecordBuffer) override {
    const auto value = rtl::ReadLE<std::int32_t>(RecordBuffer + ValueOffset);
    ++Tests[value];
    return Pass(value);
  }
};

// A stored test of the same pick that leaves the records of values 1 mod 3 to the
// reader's test and decides the others; counts how often it saw each record.
struct CountingStoredTest final : TZDXStoredRecordTest {
  std::function<bool(std::int32_t)> Pass;
  std::int32_t ValueOffset = 0;  // in the stored record
  mutable std::map<std::int32_t, int> Tests;
  TZDXStoredVerdict Test(const std::uint8_t* Stored) const override {
    const auto value = rtl::ReadLE<std::int32_t>(Stored + ValueOffset);
    ++Tests[value];
    if (value % 3 == 1) return TZDXStoredVerdict::Undecided;
    return Pass(value) ? TZDXStoredVerdict::Passes : TZDXStoredVerdict::Fails;
  }
};

}  // namespace

// Scans that hand the reader a test, each a query of its own with a new scan state
// (the view of the file outlives them), between changes of every kind: they find
// what the plain way finds, and every record is tested exactly once, whether the
// reader passed it over, on its page or crossing pages, or the caller tested it.
// With a stored test as well, each record is seen by it once and by the reader's
// test only when the stored test left it undecided.
TEST_P(DiskRecordScanTest, TestedScansFindWhatThePlainWayFindsAcrossChanges) {
  if (GetParam()) {
    pm.CancelChanges(kSession);
    pm.CloseDatabase();
    pm.CreateAndOpenDatabase(FDir + "/e.zdx", TZDXPassword{"secret", craRijndael_256}, 4096, 8);
  }
  MakeTable(280);  // about a dozen records a page
  pm.SetCacheCapacity(8);
  std::mt19937 rng(54);
  std::int32_t nextValue = 0;
  for (; nextValue < 1500; ++nextValue) Add(nextValue);
  pm.ApplyChanges(kSession);
  SaveCounters();
  const std::int32_t valueOffset = fm.FieldDefs().GetDef(0)->MemoryOffset();
  // The values a scan with a test finds, and the tests each record had.
  const auto scan = [&](TZDXRecordScanState* State, const std::function<bool(std::int32_t)>& Pass,
                        std::map<std::int32_t, int>& Tests) {
    CountingTest test;
    test.Pass = Pass;
    test.ValueOffset = valueOffset;
    std::vector<std::int32_t> found;
    EXPECT_EQ(ScanAll(State, found, {}, &test), 0);
    Tests = std::move(test.Tests);
    return found;
  };
  const std::function<bool(std::int32_t)> picks[] = {
      [](std::int32_t) { return false; },
      [](std::int32_t) { return true; },
      [](std::int32_t V) { return V % 7 == 3; },
      [](std::int32_t V) { return V % 211 == 5; },  // most pages without one
      [](std::int32_t V) { return (V * 2654435761u) % 1000 < 30; },
  };
  std::unique_ptr<TZDXRecordScanState> kept = rm->CreateScanState();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    switch (rng() % 7) {
      case 0:  // growth: the file gets longer than a view made before
        for (int i = 0; i < 300; ++i) Add(nextValue++);
        break;
      case 1:
        for (int i = 0; i < 20 && rm->RecordCount() > 0; ++i) {
          TZDXPageItemID id;
          rm->SetRecNo(kSession, 1 + static_cast<std::int64_t>(rng() % rm->RecordCount()), id);
          auto buf = Record(nextValue++);
          ASSERT_TRUE(rm->UpdateRecord(kSession, buf.data(), id));
        }
        break;
      case 2:  // a stretch of records from the end: pages are freed
        for (int i = 0; i < 250 && rm->RecordCount() > 100; ++i) {
          TZDXPageItemID id;
          rm->SetRecNo(kSession, rm->RecordCount() - (rng() % 3 == 0 ? 1 : 0), id);
          ASSERT_TRUE(rm->DeleteRecord(kSession, id));
        }
        break;
      case 3:
        pm.ApplyChanges(kSession);
        SaveCounters();
        break;
      case 4:
        pm.CancelChanges(kSession);
        LoadCounters();
        break;
      case 5:  // committed, then the file shrinks to its last used page
        pm.ApplyChanges(kSession);
        SaveCounters();
        pm.TruncateDatabase();
        break;
      default:  // nothing between two queries
        break;
    }
    const auto& pick = picks[rng() % std::size(picks)];
    std::map<std::int32_t, int> plainTests, keptTests, freshTests;
    const std::vector<std::int32_t> plain = scan(nullptr, pick, plainTests);
    std::unique_ptr<TZDXRecordScanState> fresh = rm->CreateScanState();
    EXPECT_EQ(scan(fresh.get(), pick, freshTests), plain);
    EXPECT_EQ(scan(kept.get(), pick, keptTests), plain);
    EXPECT_EQ(static_cast<std::int64_t>(plainTests.size()), rm->RecordCount());
    for (const auto* tests : {&plainTests, &freshTests, &keptTests}) {
      EXPECT_EQ(*tests, plainTests);
      for (const auto& [value, count] : *tests) ASSERT_EQ(count, 1) << "value " << value;
    }
    CountingTest test;
    test.Pass = pick;
    test.ValueOffset = valueOffset;
    CountingStoredTest stored;
    stored.Pass = pick;
    stored.ValueOffset = fm.FieldDefs().GetDef(0)->DiskOffset();
    std::vector<std::int32_t> found;
    EXPECT_EQ(ScanAll(kept.get(), found, {}, &test, &stored), 0);
    EXPECT_EQ(found, plain);
    // The first record, which the move to the table's start reads, has the
    // reader's test alone.
    EXPECT_GE(static_cast<std::int64_t>(stored.Tests.size()), rm->RecordCount() - 1);
    for (const auto& [value, count] : stored.Tests) {
      ASSERT_EQ(count, 1) << "value " << value;
      ASSERT_EQ(test.Tests.count(value), value % 3 == 1 ? 1u : 0u) << "value " << value;
    }
    for (const auto& [value, count] : test.Tests) {
      ASSERT_EQ(count, 1) << "value " << value;
      ASSERT_TRUE(value % 3 == 1 || stored.Tests.count(value) == 0) << "value " << value;
    }
    std::set<std::int32_t> seen;
    for (const auto* tests : {&stored.Tests, &test.Tests})
      for (const auto& [value, count] : *tests) seen.insert(value);
    EXPECT_EQ(static_cast<std::int64_t>(seen.size()), rm->RecordCount());
  }
}

// A view of the file never outlives it: a scan of a new file made where a closed one
// was, of the same length, reads the new file, not the old through its view.
TEST_F(DiskRecordTest, AClosedFilesViewIsNotReadForTheNextFile) {
  const std::string path = FDir + "/t.zdx";
  for (const std::int32_t base : {0, 5000}) {
    SCOPED_TRACE(base);
    if (base != 0) {
      rm.reset();
      pm.CancelChanges(kSession);
      pm.CloseDatabase();
      fs::remove(path);
      pm.CreateAndOpenDatabase(path, {}, 4096, 8);
      fm.EditFieldDefs().Clear();
    }
    MakeTable(280);
    pm.SetCacheCapacity(0);
    for (std::int32_t i = 0; i < 400; ++i) Add(base + i);
    pm.ApplyChanges(kSession);
    std::vector<std::int32_t> plain, scanned;
    ASSERT_EQ(ScanAll(nullptr, plain), 0);
    ASSERT_EQ(plain.size(), 400u);
    EXPECT_EQ(plain.front(), base);
    const auto state = rm->CreateScanState();
    ASSERT_EQ(ScanAll(state.get(), scanned), 0);
    EXPECT_EQ(scanned, plain);
  }
}
