#include "engine/storage/disk/ZDXDiskEnginePageManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/FileBytes.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/JournalFaults.h"

namespace {

namespace fs = std::filesystem;

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A fresh folder per test; a fake clock makes every lock wait instant.
class DiskPageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXpm");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/test.zdx";
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXDiskPageManager> Create(const TZDXPassword& Password = {}) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    pm->CreateAndOpenDatabase(FPath, Password, 4096, 8);
    return pm;
  }
  std::unique_ptr<TZDXDiskPageManager> Open(const TZDXPassword& Password = {},
                                            bool ReadOnly = false, bool MultiUser = true) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = ReadOnly;
    bool repair = false;
    bool multiUser = MultiUser;
    pm->OpenDatabase(FPath, Password, readOnly, repair, false, multiUser);
    FRepairNeeded = repair;
    return pm;
  }
  // Adds a page of record type filled with Fill and commits it; answers its number.
  static std::int32_t AddFilledPage(TZDXDiskPageManager& pm, std::uint8_t Fill,
                                    bool Encrypted = true) {
    TZDXPage* page = pm.AddPage(kSession, ptTableRecord);
    std::memset(page->PageData(), Fill, page->PageDataSize());
    page->PageData()[0] = 0x5A;
    page->SetEncryptionEnabled(Encrypted);
    const std::int32_t no = page->PageNo();
    pm.PutPage(page);
    pm.ApplyChanges(kSession);
    return no;
  }
  std::int64_t PagePosition(std::int32_t PageNo) const { return 380 + std::int64_t{PageNo} * 4096; }
  // A file of record pages 2 .. Last, each one's data filled with NumberedFill of its
  // number, each committed alone.
  static std::uint8_t NumberedFill(std::int32_t No) { return static_cast<std::uint8_t>(0x20 + No); }
  void CreateNumberedPages(std::int32_t Last) {
    auto pm = Create();
    for (std::int32_t no = 2; no <= Last; ++no) {
      TZDXPage* page = pm->AddPage(kSession, ptTableRecord);
      ASSERT_EQ(page->PageNo(), no);
      std::memset(page->PageData(), NumberedFill(no), page->PageDataSize());
      pm->PutPage(page);
      pm->ApplyChanges(kSession);
    }
    pm->CloseDatabase();
  }
  // Another process's commit of Fill over page 2's data bytes (Count of them from
  // First; 0: to the end) stops at the K-th operation of kind Operation, leaving what
  // it wrote by then and its journal.
  void StopCommitOverPage2(os::TFileOperation Operation, std::uint64_t K, std::uint8_t Fill,
                           std::int32_t First = 0, std::int32_t Count = 0) {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto pm = Open();
    TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
    std::memset(page->PageData() + First, Fill,
                static_cast<std::size_t>(Count != 0 ? Count : page->PageDataSize() - First));
    page->SetIsDirty(true);
    pm->PutPage(page);
    plan->Arm(Operation, K, os::TFault::Stop);
    EXPECT_THROW(pm->ApplyChanges(kSession), os::EFaultStop);
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  bool FRepairNeeded = false;
};

TEST_F(DiskPageManagerTest, CreateOpenCloseReopen) {
  {
    auto pm = Create();
    EXPECT_EQ(fs::file_size(FPath), 380u);
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    EXPECT_EQ(AddFilledPage(*pm, 0x22), 3);
    EXPECT_EQ(pm->DBHeader().State, 2);
    pm->CloseDatabase();
    EXPECT_FALSE(pm->IsOpened());
  }
  const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  ASSERT_EQ(bytes.size(), 380u + 6 * 4096);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "ZEDAX0N_DATABASE");
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(&bytes[30]), 6);  // TotalPageCount
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(&bytes[34]), 3);  // LastUsedPageNo
  EXPECT_EQ(bytes[42], ZDXWriteChangesClean);

  auto pm = Open();
  EXPECT_FALSE(FRepairNeeded);
  EXPECT_EQ(pm->GetPageCount(), 6);
  TZDXPage* page = pm->GetPage(kSession, 3, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[0], 0x5A);
  EXPECT_EQ(page->PageData()[4055], 0x22);
  pm->PutPage(page);
  // Map pages are not pages of the cache.
  EXPECT_EQ(RaisedCode([&] { pm->GetPage(kSession, 1, ZDXAnyPageType, false); }), ZDXErrFSMSystemPage.Code);
  EXPECT_EQ(RaisedCode([&] { pm->RemovePage(kSession, 0); }), ZDXErrFSMSystemPage.Code);
  // A second open through the same manager is refused.
  bool ro = false, rn = false, mu = true;
  EXPECT_EQ(RaisedCode([&] { pm->OpenDatabase(FPath, {}, ro, rn, false, mu); }), ZDXErrPMOpenInUse.Code);
  EXPECT_EQ(RaisedCode([&] { pm->CreateAndOpenDatabase(FPath, {}, 4096, 8); }), ZDXErrPMCreateInUse.Code);
}

TEST_F(DiskPageManagerTest, CreatingOverAnExistingFile) {
  Create()->CloseDatabase();
  auto pm = std::make_unique<TZDXDiskPageManager>();
  EXPECT_EQ(RaisedCode([&] { pm->CreateAndOpenDatabase(FPath, {}, 4096, 8); }), ZDXErrDBFileCreate.Code);
  EXPECT_TRUE(fs::exists(FPath));
  pm->CreateAndOpenDatabase(FPath, {}, 4096, 8, true);
  EXPECT_EQ(pm->DBHeader().TotalPageCount, 0);
  auto bad = std::make_unique<TZDXDiskPageManager>();
  EXPECT_EQ(RaisedCode([&] { bad->CreateAndOpenDatabase(FDir + "/x.zdx", {}, 40, 8); }), ZDXErrPMInvalidFormat.Code);
  EXPECT_EQ(RaisedCode([&] { bad->CreateAndOpenDatabase(FDir + "/x.zdx", {}, 4096, 0); }), ZDXErrPMInvalidFormat.Code);
  EXPECT_FALSE(fs::exists(FDir + "/x.zdx"));
}

TEST_F(DiskPageManagerTest, AllocationAndShrinkThroughTheCache) {
  auto pm = Create();
  struct Step {
    std::int32_t page;
    std::uintmax_t fileSize;
  };
  const Step steps[] = {{2, 380 + 6 * 4096},
                        {3, 380 + 6 * 4096},
                        {4, 380 + 6 * 4096},
                        {5, 380 + 6 * 4096},
                        {6, 380 + 14 * 4096},
                        {7, 380 + 14 * 4096}};
  for (const Step& s : steps) {
    EXPECT_EQ(AddFilledPage(*pm, 1), s.page);
    EXPECT_EQ(fs::file_size(FPath), s.fileSize) << s.page;
  }
  // Removing pages 7, 6 and 5 leaves 8 free pages at the end: the file is cut to 6 pages.
  for (std::int32_t p : {7, 6, 5}) pm->RemovePage(kSession, p);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(pm->DBHeader().LastUsedPageNo, 4);
  EXPECT_EQ(pm->DBHeader().TotalPageCount, 6);
  EXPECT_EQ(fs::file_size(FPath), 380u + 6 * 4096);
  // A removed page carries the removed mark on disk.
  const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(&bytes[PagePosition(5) + 4]), ZDXRemovedPageState);
  // A cancelled addition gives its page back.
  TZDXPage* page = pm->AddPage(kSession, ptTableRecord);
  EXPECT_EQ(page->PageNo(), 5);
  pm->PutPage(page);
  pm->CancelChanges(kSession);
  EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(5));
  pm->TruncateDatabase();
  EXPECT_EQ(fs::file_size(FPath), 380u + 5 * 4096);
}

// A cache smaller than the pages read reads into the buffers it evicts: every read
// shows its own page, also after a failed read, whatever the order.
TEST_F(DiskPageManagerTest, ReadsThroughASmallCacheShowTheirOwnPage) {
  constexpr std::int32_t kPages = 7;
  {
    auto pm = Create();
    for (std::int32_t i = 0; i < kPages; ++i) ASSERT_EQ(AddFilledPage(*pm, static_cast<std::uint8_t>(0x10 + i)), i + 2);
    pm->CloseDatabase();
  }
  auto pm = Open();
  pm->SetCacheCapacity(2);
  std::mt19937 random(46);
  for (int step = 0; step < 300; ++step) {
    if (step % 50 == 25) {
      EXPECT_EQ(RaisedCode([&] { pm->GetPage(kSession, 1000, ptTableRecord, false); }), ZDXErrReadingPage.Code);
      continue;
    }
    // Now and then two pages are held at once, so that eviction skips a held one.
    const std::int32_t first = 2 + static_cast<std::int32_t>(random() % kPages);
    const std::int32_t second = random() % 3 == 0 ? 2 + static_cast<std::int32_t>(random() % kPages) : -1;
    TZDXPage* a = pm->GetPage(kSession, first, ptTableRecord, false);
    TZDXPage* b = second >= 0 && second != first ? pm->GetPage(kSession, second, ptTableRecord, false) : nullptr;
    for (TZDXPage* page : {a, b}) {
      if (page == nullptr) continue;
      const auto fill = static_cast<std::uint8_t>(0x10 + page->PageNo() - 2);
      ASSERT_EQ(page->HeaderPageType(), ptTableRecord) << step;
      ASSERT_EQ(page->PageData()[0], 0x5A) << step;
      ASSERT_EQ(page->PageData()[1], fill) << step;
      ASSERT_EQ(page->PageData()[page->PageDataSize() - 1], fill) << step;
    }
    pm->PutPage(b);
    pm->PutPage(a);
    ASSERT_LE(pm->SharedPages().Count(), 2);
  }
}

// A walk tells the pages it expects next; a page it misses is read together with the
// expected pages close behind it, and their misses are answered from that read while
// it still stands for the file, as a read of the file would answer them: decrypted,
// checked, of the type asked. A change set applied, a write through the file or
// another session reads the file again.
TEST_F(DiskPageManagerTest, PagesReadAheadAnswerAsAReadOfTheFile) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    const TZDXPassword password =
        encrypted ? TZDXPassword{"ahead", craTwofish_256} : TZDXPassword{};
    constexpr std::int32_t kLast = 46;
    const auto fill = [](std::int32_t No) { return static_cast<std::uint8_t>(0x20 + No); };
    {
      auto pm = std::make_unique<TZDXDiskPageManager>();
      pm->CreateAndOpenDatabase(FPath, password, 4096, 8, true);
      for (std::int32_t no = 2; no <= kLast; ++no) {
        TZDXPage* page = pm->AddPage(kSession, no == 40 ? ptTableBlob : ptTableRecord);
        ASSERT_EQ(page->PageNo(), no);
        std::memset(page->PageData(), fill(no), page->PageDataSize());
        pm->PutPage(page);
        pm->ApplyChanges(kSession);
      }
      pm->CloseDatabase();
    }
    // Page 44's stored data damaged: only an encrypted page's CRC tells.
    std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
    bytes[PagePosition(44) + 100] ^= 0xFF;
    WriteFileBytes(FPath, bytes);
    auto pm = Open(password, false, false);
    // Every page is read from the file or from what was read ahead.
    pm->SetCacheCapacity(0);
    const std::int32_t other = kSession + 1;
    const auto expect = [&](std::vector<std::int32_t> Pages) {
      pm->ExpectPages(kSession, Pages.data(), static_cast<std::int32_t>(Pages.size()));
    };
    const auto get = [&](std::int32_t No, std::int32_t Session = kSession) {
      TZDXPage* page = pm->GetPage(Session, No, ptTableRecord, false);
      const std::uint8_t first = page->PageData()[0];
      EXPECT_EQ(page->PageData()[page->PageDataSize() - 1], first) << No;
      pm->PutPage(page);
      return first;
    };
    const auto saved = [&] { return pm->PagesReadAhead(); };

    // One read from 2 covers 3, 5 and 12 (six pages between) and the pages between.
    EXPECT_TRUE(pm->WantsExpectedPagesAfter(kSession, 2));
    expect({3, 5, 12});
    EXPECT_FALSE(pm->WantsExpectedPagesAfter(kSession, 5));
    EXPECT_EQ(get(2), fill(2));
    for (const std::int32_t no : {3, 5, 7, 12}) EXPECT_EQ(get(no), fill(no)) << no;
    EXPECT_EQ(saved(), 4u);
    EXPECT_EQ(get(13), fill(13));
    EXPECT_EQ(saved(), 4u);
    EXPECT_TRUE(pm->WantsExpectedPagesAfter(kSession, 13));

    // Eight pages between is too far: each is read alone.
    expect({23});
    EXPECT_EQ(get(14), fill(14));
    EXPECT_EQ(get(23), fill(23));
    EXPECT_EQ(saved(), 4u);

    // Another session's miss reads the file; a change set applied makes what was read
    // ahead stale.
    expect({25, 26});
    EXPECT_EQ(get(24), fill(24));
    EXPECT_EQ(get(25, other), fill(25));
    EXPECT_EQ(saved(), 4u);
    EXPECT_EQ(get(25), fill(25));
    EXPECT_EQ(saved(), 5u);
    TZDXPage* changed = pm->GetPage(other, 26, ptTableRecord, false);
    std::memset(changed->PageData(), 0x99, changed->PageDataSize());
    changed->SetIsDirty(true);
    pm->PutPage(changed);
    pm->ApplyChanges(other);
    EXPECT_EQ(get(26), 0x99);
    EXPECT_EQ(saved(), 5u);

    // So does a write through the file: page 13's stored image put in place of 28's.
    expect({28});
    EXPECT_EQ(get(27), fill(27));
    std::vector<std::uint8_t> image(4096);
    ASSERT_TRUE(pm->DatabaseFile().ReadBuffer(image.data(), 4096, PagePosition(13)));
    pm->DatabaseFile().WriteBuffer(image.data(), 4096, PagePosition(28), 1);
    EXPECT_EQ(get(28), fill(13));
    EXPECT_EQ(saved(), 5u);

    // And another program's write, once the manager forgets what it knew of the file.
    expect({30});
    EXPECT_EQ(get(29), fill(29));
    std::vector<std::uint8_t> outside = ReadFileBytes(FPath);
    std::copy_n(outside.begin() + PagePosition(13), 4096, outside.begin() + PagePosition(30));
    WriteFileBytes(FPath, outside);
    pm->ForgetStoredImages();
    EXPECT_EQ(get(30), fill(13));
    EXPECT_EQ(saved(), 5u);

    // A page read ahead is checked as a read is: its type, its CRC.
    expect({40, 41, 44, 45});
    EXPECT_EQ(get(39), fill(39));
    EXPECT_EQ(RaisedCode([&] { get(40); }), ZDXErrInvalidPageType.Code);
    TZDXPage* blob = pm->GetPage(kSession, 40, ptTableBlob, false);
    EXPECT_EQ(blob->PageData()[0], fill(40));
    pm->PutPage(blob);
    EXPECT_EQ(get(41), fill(41));
    if (encrypted) {
      EXPECT_EQ(RaisedCode([&] { get(44); }), ZDXErrPMPageCRC.Code);
    }
    EXPECT_EQ(get(45), fill(45));
    // Past the last page a read ahead answers as a read does.
    const std::int32_t pastTheEnd = RaisedCode([&] { get(kLast + 3); });
    EXPECT_NE(pastTheEnd, 0);
    expect({kLast, kLast + 1, kLast + 3});
    EXPECT_EQ(get(kLast - 1), fill(kLast - 1));
    EXPECT_EQ(get(kLast), fill(kLast));
    EXPECT_EQ(RaisedCode([&] { get(kLast + 3); }), pastTheEnd);
    pm->CloseDatabase();
  }
}

// Every step of this process that changes what a read of the file answers leaves the
// pages read ahead before it unused: writes kept in memory thrown away or rolled back
// to a mark, a write through the handle lent for recovery, a cut of the file.
TEST_F(DiskPageManagerTest, PagesReadAheadGoStaleWithEveryStepThroughTheFile) {
  CreateNumberedPages(12);
  auto pm = Open({}, false, false);
  pm->SetCacheCapacity(0);
  TZDXDatabaseFile& file = pm->DatabaseFile();
  std::vector<std::uint8_t> second(4096);
  ASSERT_TRUE(file.ReadBuffer(second.data(), 4096, PagePosition(2)));
  const auto putSecondAt = [&](std::int32_t No) {
    file.WriteBuffer(second.data(), 4096, PagePosition(No), 1);
  };
  const auto get = [&](std::int32_t No) {
    TZDXPage* page = pm->GetPage(kSession, No, ptTableRecord, false);
    const std::uint8_t first = page->PageData()[0];
    pm->PutPage(page);
    return first;
  };
  // Before runs ahead of the read, After between it and the miss of No + 1; Answer is
  // what a read of No + 1 then gives (0: the read fails).
  const struct {
    const char* Step;
    std::function<void(std::int32_t)> Before, After;
    std::function<std::uint8_t(std::int32_t)> Answer;
  } steps[] = {
      {"kept writes thrown away",
       [&](std::int32_t No) {
         file.BeginDeferredWrites();
         putSecondAt(No);
       },
       [&](std::int32_t) { file.DiscardDeferredWrites(); }, NumberedFill},
      {"kept writes rolled back to a mark",
       [&](std::int32_t No) {
         file.BeginDeferredWrites();
         file.DeferredWrites()->Mark();
         putSecondAt(No);
       },
       [&](std::int32_t) { file.DeferredWrites()->RollBackToMark(); }, NumberedFill},
      {"a write through the lent handle",
       [](std::int32_t) {},
       [&](std::int32_t No) { file.OSFile().WriteAt(second.data(), 4096, PagePosition(No)); },
       [](std::int32_t) { return NumberedFill(2); }},
      {"the file cut", [](std::int32_t) {},
       [&](std::int32_t No) { file.SetSize(PagePosition(No)); },
       [](std::int32_t) { return std::uint8_t{0}; }},
  };
  std::int32_t no = 4;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Step);
    step.Before(no + 1);
    const std::int32_t next = no + 1;
    pm->ExpectPages(kSession, &next, 1);
    EXPECT_EQ(get(no), NumberedFill(no));
    step.After(no + 1);
    const std::uint8_t answer = step.Answer(no + 1);
    if (answer == 0) {
      EXPECT_EQ(RaisedCode([&] { get(no + 1); }), ZDXErrReadingPage.Code);
    } else {
      EXPECT_EQ(get(no + 1), answer);
    }
    if (file.DeferredWrites() != nullptr) file.DiscardDeferredWrites();
    no += 2;
  }
  EXPECT_EQ(pm->PagesReadAhead(), 0u);
  pm->CloseDatabase();
}

// In a file other processes share, pages read ahead while the session works with one
// table answer only while it works with that table in the same state: a page passed
// over in the read may be another table's, which another process may have changed
// before the session took that table up, whatever the number of its state.
TEST_F(DiskPageManagerTest, PagesReadAheadAnswerOnlyTheWorkTableTheyWereReadFor) {
  CreateNumberedPages(12);
  auto pm = Open();
  pm->SetCacheCapacity(0);
  TZDXDiskTablePagesCacheManager& tables = pm->TablePagesCacheManager();
  const auto workWith = [&](std::int32_t Table, std::int32_t State) {
    tables.BeginWorkWithTable(kSession, Table);
    tables.TableIsSLocked(kSession, Table);
    tables.SetIsMostUpdatedLoaded(kSession, Table, State);
  };
  const auto get = [&](std::int32_t No) {
    TZDXPage* page = pm->GetPage(kSession, No, ptTableRecord, false);
    const std::uint8_t first = page->PageData()[0];
    pm->PutPage(page);
    return first;
  };
  // Another process puts page 2's image in place of Into's.
  const auto changeElsewhere = [&](std::int32_t Into) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
    std::copy_n(bytes.begin() + PagePosition(2), 4096, bytes.begin() + PagePosition(Into));
    WriteFileBytes(FPath, bytes);
  };
  const std::int32_t expected[] = {6, 8};
  workWith(10, 7);
  pm->ExpectPages(kSession, expected, 2);
  EXPECT_EQ(get(4), NumberedFill(4));
  EXPECT_EQ(get(6), NumberedFill(6));
  EXPECT_EQ(pm->PagesReadAhead(), 1u);
  // Page 7, passed over, is table 11's; its state has the same number.
  changeElsewhere(7);
  workWith(11, 7);
  EXPECT_EQ(get(7), NumberedFill(2));
  EXPECT_EQ(pm->PagesReadAhead(), 1u);
  pm->CloseDatabase();
}

TEST_F(DiskPageManagerTest, CommitProtocol) {
  auto pm = Create();
  AddFilledPage(*pm, 3);
  const std::int32_t state = pm->DBHeader().State;
  // No changes: no lock, nothing written.
  pm->ApplyChanges(kSession);
  pm->ApplyChanges(7);
  EXPECT_EQ(pm->DBHeader().State, state);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  page->SetIsDirty(true);
  const std::int32_t pageState = page->HeaderState();
  pm->PutPage(page);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(pm->DBHeader().State, state + 1);
  page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->HeaderState(), pageState + 1);
  // The advance past 0x7FFFFFFC restarts at 0.
  page->SetHeaderState(0x7FFFFFFC);
  page->SetIsDirty(true);
  pm->PutPage(page);
  pm->ApplyChanges(kSession);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(&bytes[PagePosition(2) + 4]), 0);
}

TEST_F(DiskPageManagerTest, RepairNeededAndDamagedHeaders) {
  Create()->CloseDatabase();
  const std::vector<std::uint8_t> good = ReadFileBytes(FPath);
  struct Case {
    const char* what;
    int offset;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;  // 0: opens
    bool repair;
  };
  std::uint8_t v25[8];
  rtl::WriteLE<double>(v25, 2.5);
  const Case cases[] = {
      {"commit cut short", 42, {1}, 0, true},
      {"old version", 18, std::vector<std::uint8_t>(v25, v25 + 8), 0, true},
      {"signature", 0, {'X'}, ZDXErrPMSignature.Code, false},
      {"page size 40", 26, {40, 0}, ZDXErrPMInvalidFormat.Code, false},
      {"no pages per extent", 28, {0, 0}, ZDXErrPMInvalidFormat.Code, false},
      {"negative page count", 30, {0xFF, 0xFF, 0xFF, 0xFF}, ZDXErrPMInvalidFormat.Code, false},
      {"last used page beyond the file", 34, {9, 0, 0, 0}, ZDXErrPMInvalidFormat.Code, false},
      {"crypto header size", 76, {0x10, 0x01}, ZDXErrPMInvalidFormat.Code, false},
      {"locked byte size", 356, {2, 0}, ZDXErrPMInvalidFormat.Code, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.offset);
    WriteFileBytes(FPath, bytes);
    if (c.code == 0) {
      auto pm = Open();
      EXPECT_EQ(FRepairNeeded, c.repair) << c.what;
    } else {
      std::int32_t code = 0;
      std::string text;
      std::tie(code, text) = RaisedCodeAndText([&] { Open(); });
      EXPECT_EQ(code, c.code) << c.what << ": " << text;
      if (c.code == ZDXErrPMSignature.Code) {
        EXPECT_NE(text.find("Found signature: 'XEDAX0N_DATABASE', expected: 'ZEDAX0N_DATABASE'"),
                  std::string::npos)
            << text;
      }
    }
  }
  // A file shorter than its header.
  WriteFileBytes(FPath, std::vector<std::uint8_t>(good.begin(), good.begin() + 50));
  EXPECT_EQ(RaisedCode([&] { Open(); }), ZDXErrPMReadDBHeader.Code);
}

TEST_F(DiskPageManagerTest, DamagedPagesAndMaps) {
  TZDXPassword password{"secret", craRijndael_256};
  {
    auto pm = Create(password);
    AddFilledPage(*pm, 7);
    AddFilledPage(*pm, 8);
  }
  std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  bytes[PagePosition(3) + 100] ^= 1;                                   // page 3's data
  rtl::WriteLE<std::uint16_t>(&bytes[PagePosition(0) + 8], ptTableBlob);  // PFS page type
  WriteFileBytes(FPath, bytes);
  auto pm = Open(password);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 7);
  pm->PutPage(page);
  std::int32_t code = 0;
  std::string text;
  std::tie(code, text) = RaisedCodeAndText([&] { pm->GetPage(kSession, 3, ptTableRecord, false); });
  EXPECT_EQ(code, ZDXErrPMPageCRC.Code);
  EXPECT_NE(text.find("PageNo: 3"), std::string::npos) << text;
  std::tie(code, text) = RaisedCodeAndText([&] { pm->AddPage(kSession, ptTableRecord); });
  EXPECT_EQ(code, ZDXErrFSMSearchPageType.Code);
  EXPECT_NE(text.find("Found 'TableBlob Page', but expecting: 'PFS Page'"), std::string::npos)
      << text;
  // A page beyond the end of the file reads as a failure, not as stale bytes.
  EXPECT_EQ(RaisedCode([&] { pm->GetPage(kSession, 9, ptTableRecord, false); }),
            ZDXErrReadingPage.Code);
  // The header lock was given back after every error.
  EXPECT_FALSE(pm->DatabaseFile().IsByteLocked(360));
}

// Random damage to the header area and the first pages: opening, reading, allocating
// and releasing end in an engine error or succeed, never in a crash, a hang or another
// kind of exception.
TEST_F(DiskPageManagerTest, RandomDamageGivesEngineErrors) {
  const TZDXPassword password{"pw", craSquare};
  {
    auto pm = Create(password);
    for (int i = 0; i < 5; ++i) AddFilledPage(*pm, static_cast<std::uint8_t>(i), i % 2 == 0);
  }
  const std::vector<std::uint8_t> good = ReadFileBytes(FPath);
  std::mt19937 rng(19);
  int opened = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) {
      // Mostly the header area and the map pages, sometimes anywhere.
      const std::size_t span = rng() % 4 == 0 ? bytes.size() : 380 + 2 * 4096;
      bytes[rng() % span] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    WriteFileBytes(FPath, bytes);
    try {
      auto pm = Open(password);
      ++opened;
      for (std::int32_t p = 2; p <= 7; ++p) {
        try {
          pm->PutPage(pm->GetPage(kSession, p, ZDXAnyPageType, false));
        } catch (const EZDXException&) {
        }
      }
      try {
        AddFilledPage(*pm, 0xAB);
        pm->RemovePage(kSession, 4);
        pm->ApplyChanges(kSession);
      } catch (const EZDXException&) {
        pm->CancelChanges(kSession);
      }
    } catch (const EZDXException&) {
    }
  }
  EXPECT_GT(opened, 0);
}

TEST_F(DiskPageManagerTest, EveryCryptoAlgorithmRoundTrips) {
  for (int a = 0; a < 8; ++a) {
    SCOPED_TRACE(CryptoAlgorithmNames[a]);
    const TZDXPassword password{"pass word", static_cast<TZDXCryptoAlgorithm>(a)};
    {
      auto pm = std::make_unique<TZDXDiskPageManager>();
      pm->CreateAndOpenDatabase(FPath, password, 4096, 8, true);
      EXPECT_TRUE(pm->Encrypted());
      EXPECT_EQ(AddFilledPage(*pm, 0x33), 2);
      EXPECT_EQ(AddFilledPage(*pm, 0x44, false), 3);
      // The cached copy is plain after the write.
      TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
      EXPECT_EQ(page->PageData()[1], 0x33);
      pm->PutPage(page);
    }
    const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
    std::vector<std::uint8_t> plain(4056, 0x33);
    plain[0] = 0x5A;
    const std::uint8_t* stored = &bytes[PagePosition(2)];
    EXPECT_NE(std::memcmp(stored + 40, plain.data(), plain.size()), 0);
    EXPECT_EQ(rtl::ReadLE<std::uint32_t>(stored + 14), CalcCRC32(0, plain.data(), 4056));
    EXPECT_EQ(stored[20], a);
    // A page with encryption switched off is stored plain, CRC 0; map pages too.
    EXPECT_EQ(bytes[PagePosition(3) + 41], 0x44);
    EXPECT_EQ(rtl::ReadLE<std::uint32_t>(&bytes[PagePosition(3) + 14]), 0u);
    EXPECT_EQ(rtl::ReadLE<std::uint16_t>(&bytes[PagePosition(0) + 8]), ptPFS);
    EXPECT_EQ(bytes[PagePosition(0) + 40], 0x0F);  // pages 0 to 3 in use

    // The stored algorithm wins over the caller's; a wrong password is refused.
    const TZDXPassword other{"pass word", static_cast<TZDXCryptoAlgorithm>((a + 1) % 8)};
    auto pm = Open(other);
    EXPECT_EQ(pm->Password()->CryptoAlgorithm, a);
    TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
    EXPECT_EQ(std::memcmp(page->PageData(), plain.data(), plain.size()), 0);
    pm->PutPage(page);
    pm->CloseDatabase();
    EXPECT_TRUE(pm->Password()->Password.empty());  // wiped at close
    EXPECT_EQ(RaisedCode([&] { Open({"pass-word", password.CryptoAlgorithm}); }), ZDXErrPMIncorrectPassword.Code);
  }
  // A plain database opens whatever password is given.
  auto pm = std::make_unique<TZDXDiskPageManager>();
  pm->CreateAndOpenDatabase(FPath, {}, 4096, 8, true);
  EXPECT_FALSE(pm->Encrypted());
  pm->CloseDatabase();
  EXPECT_NO_THROW(Open({"anything", craSquare}));
}

TEST_F(DiskPageManagerTest, ControlBlockIsFreshRandomBytesBelow255) {
  const TZDXPassword password{"pw", craRijndael_128};
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int i = 0; i < 2; ++i) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    pm->CreateAndOpenDatabase(FPath, password, 4096, 8, true);
    pm->CloseDatabase();
    const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
    std::vector<std::uint8_t> block(bytes.begin() + 76 + 4, bytes.begin() + 76 + 260);
    ASSERT_TRUE(DecryptBuffer(craRijndael_128, block.data(), 256, "pw"));
    EXPECT_EQ(CalcCRC32(0, block.data(), 256), rtl::ReadLE<std::uint32_t>(&bytes[76 + 260]));
    for (std::uint8_t b : block) EXPECT_LT(b, 255);
    blocks.push_back(block);
  }
  EXPECT_NE(blocks[0], blocks[1]);
}

TEST_F(DiskPageManagerTest, FailedWriteLeavesTheCachedPagePlain) {
  const TZDXPassword password{"pw", craBlowfish};
  auto pm = Create(password);
  AddFilledPage(*pm, 0x61);
  os::TFaultInjectingFileSystem faults;
  {
    os::ScopedFileSystem installed(faults);
    pm->CloseDatabase();
    pm = Open(password);
  }
  // Reopened on the faulty file system: the page is read, changed, and every write fails.
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  page->PageData()[5] = 0x77;
  page->SetIsDirty(true);
  const std::vector<std::uint8_t> cached(page->PageBuffer(), page->PageBuffer() + 4096);
  pm->PutPage(page);
  faults.Plan().Arm(os::TFileOperation::Write, 2, os::TFault::IOError, true);
  EXPECT_NE(RaisedCode([&] { pm->ApplyChanges(kSession); }), 0);
  faults.Plan().Disarm();
  page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(std::vector<std::uint8_t>(page->PageBuffer(), page->PageBuffer() + 4096), cached);
  pm->PutPage(page);
  // A retry writes the page once, encrypted once.
  pm->ApplyChanges(kSession);
  pm->CloseDatabase();
  pm = Open(password);
  page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[5], 0x77);
  EXPECT_EQ(page->PageData()[6], 0x61);
  EXPECT_EQ(page->HeaderState(), rtl::ReadLE<std::int32_t>(&cached[4]) + 1);
  pm->PutPage(page);
}

TEST_F(DiskPageManagerTest, PagesAreFreedOnlyAfterThePageWrites) {
  auto pm = Create();
  AddFilledPage(*pm, 1);  // 2
  AddFilledPage(*pm, 2);  // 3
  os::TFaultInjectingFileSystem faults;
  {
    os::ScopedFileSystem installed(faults);
    pm->CloseDatabase();
    pm = Open();
  }
  // One commit that removes page 3 and rewrites page 2; the write of page 2 fails.
  pm->RemovePage(kSession, 3);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  page->SetIsDirty(true);
  pm->PutPage(page);
  faults.Plan().Arm(os::TFileOperation::Write, 2, os::TFault::IOError, true);
  EXPECT_NE(RaisedCode([&] { pm->ApplyChanges(kSession); }), 0);
  faults.Plan().Disarm();
  // Page 3 is still in use in the maps, and the file keeps its committed state.
  EXPECT_TRUE(pm->FreeSpaceManager()->GetPageUsageFromPFS(3));
  EXPECT_EQ(ReadFileBytes(FPath)[42], ZDXWriteChangesClean);
  EXPECT_FALSE(pm->DatabaseFile().IsByteLocked(360));
}

// A shrink whose header write fails leaves the file as long as its header says: the
// header lets go of the pages before the file is cut.
TEST_F(DiskPageManagerTest, ShrinkWritesTheHeaderBeforeCuttingTheFile) {
  auto pm = Create();
  for (int i = 0; i < 6; ++i) AddFilledPage(*pm, 1);  // pages 2 .. 7, a file of 14 pages
  os::TFaultInjectingFileSystem faults;
  {
    os::ScopedFileSystem installed(faults);
    pm->CloseDatabase();
    pm = Open();
  }
  TZDXDatabaseFreeSpaceManager& fsm = *pm->FreeSpaceManager();
  fsm.FreePage(7);
  ASSERT_EQ(fs::file_size(FPath), 380u + 14 * 4096);
  // Freeing page 6 writes its PFS page, then cuts 8 pages: from the header write on,
  // every write fails.
  faults.Plan().Arm(os::TFileOperation::Write, 2, os::TFault::IOError, true);
  EXPECT_EQ(RaisedCode([&] { fsm.FreePage(6); }), ZDXErrPMWriteDBHeader.Code);
  faults.Plan().Disarm();
  const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  const std::int32_t total = rtl::ReadLE<std::int32_t>(&bytes[30]);
  EXPECT_EQ(total, 14);
  EXPECT_GE(bytes.size(), 380u + std::uint64_t(total) * 4096);
  // The maps and the header still agree: the next allocation and release work.
  EXPECT_FALSE(fsm.GetPageUsageFromPFS(6));
  EXPECT_EQ(fsm.GetPage(-1), 6);
  fsm.FreePage(6);
  EXPECT_EQ(pm->GetPageCount(), 6);
  EXPECT_EQ(fs::file_size(FPath), 380u + 6 * 4096);
  EXPECT_FALSE(pm->DatabaseFile().IsByteLocked(360));
}

// A removal of a page number beyond the file (from a damaged structure) is refused
// without stretching the file; the change set can still be cancelled.
TEST_F(DiskPageManagerTest, RemovingAPageBeyondTheFileLeavesTheFile) {
  auto pm = Create();
  AddFilledPage(*pm, 1);
  for (const std::int32_t page : {6, 5000, 0x7FFFFFF0}) {
    pm->RemovePage(kSession, page);
    EXPECT_EQ(RaisedCode([&] { pm->ApplyChanges(kSession); }), ZDXErrFSMPageNotAddressed.Code) << page;
    EXPECT_EQ(fs::file_size(FPath), 380u + 6 * 4096) << page;
    pm->CancelChanges(kSession);
  }
  EXPECT_EQ(AddFilledPage(*pm, 2), 3);
  EXPECT_FALSE(pm->DatabaseFile().IsByteLocked(360));
}

// A header read that fails, or finds a header that does not fit the open database,
// leaves the header in memory as it was: nothing of it is written back.
TEST_F(DiskPageManagerTest, AFailedHeaderReadKeepsTheHeader) {
  const TZDXPassword password{"pw", craRijndael_128};
  auto pm = Create(password);
  AddFilledPage(*pm, 0x61);
  std::vector<std::uint8_t> good = ReadFileBytes(FPath);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  };
  std::vector<std::uint8_t> plain = good;
  plain[43] = 0;  // Encrypted
  std::vector<std::uint8_t> extent = good;
  extent[28] = 4;  // PageCountInExtent
  const Case cases[] = {
      {"file cut inside the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 50),
       ZDXErrPMReadDBHeader.Code},
      {"encryption switched off", plain, ZDXErrPMInvalidFormat.Code},
      {"another extent size", extent, ZDXErrPMInvalidFormat.Code},
  };
  for (const Case& c : cases) {
    WriteFileBytes(FPath, c.bytes);
    EXPECT_EQ(RaisedCode([&] { AddFilledPage(*pm, 0x62); }), c.code) << c.what;
    pm->CancelChanges(kSession);
    EXPECT_TRUE(pm->DBHeader().HasSignature()) << c.what;
    EXPECT_EQ(pm->DBHeader().TotalPageCount, 6) << c.what;
    EXPECT_EQ(ReadFileBytes(FPath), c.bytes) << c.what;
    EXPECT_FALSE(pm->DatabaseFile().IsByteLocked(360)) << c.what;
  }
  // A commit whose header says the database is plain writes nothing plain.
  WriteFileBytes(FPath, good);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  page->PageData()[9] = 0x63;
  page->SetIsDirty(true);
  pm->PutPage(page);
  WriteFileBytes(FPath, plain);
  EXPECT_EQ(RaisedCode([&] { pm->ApplyChanges(kSession); }), ZDXErrPMInvalidFormat.Code);
  EXPECT_EQ(ReadFileBytes(FPath), plain);
  pm->CancelChanges(kSession);
}

// Truncating goes by the file's counters: pages another manager took since this one
// last read the header stay.
TEST_F(DiskPageManagerTest, TruncateKeepsPagesOfOtherWriters) {
  Create()->CloseDatabase();
  auto first = Open();
  auto second = Open();
  EXPECT_EQ(AddFilledPage(*first, 0x10), 2);
  for (int i = 0; i < 6; ++i) AddFilledPage(*second, 0x20);  // pages 3 .. 8, 14 pages
  first->TruncateDatabase();
  EXPECT_EQ(first->GetPageCount(), 9);
  EXPECT_EQ(fs::file_size(FPath), 380u + 9 * 4096);
  EXPECT_FALSE(first->DatabaseFile().IsByteLocked(360));
  auto third = Open();
  TZDXPage* page = third->GetPage(kSession, 8, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x20);
  third->PutPage(page);
}

TEST_F(DiskPageManagerTest, HeaderBehindAPrefix) {
  {
    auto pm = Create();
    AddFilledPage(*pm, 0x42);
  }
  std::vector<std::uint8_t> bytes(1000, 0xEE);
  const std::vector<std::uint8_t> db = ReadFileBytes(FPath);
  bytes.insert(bytes.end(), db.begin(), db.end());
  WriteFileBytes(FPath, bytes);

  // Another open holds the header byte of this database (1360): the opener waits on
  // that byte, not on byte 360.
  TZDXDatabaseFile other;
  other.OpenFile(FPath, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(other.LockByte(360, 1));
  auto pm = Open();
  EXPECT_EQ(pm->OffsetToDBHeader(), 1000);
  EXPECT_EQ(pm->OffsetToFirstPage(), 1380);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x42);
  pm->PutPage(page);
  pm->CloseDatabase();
  ASSERT_TRUE(other.LockByte(1360, 1));
  EXPECT_EQ(RaisedCode([&] { Open(); }), ZDXErrPMOpenLocked.Code);
}

TEST_F(DiskPageManagerTest, HeaderLockNests) {
  Create()->CloseDatabase();
  auto pm = Open();
  auto second = Open();
  TZDXDatabaseFile other;
  other.OpenFile(FPath, amReadOnly, smShareDenyNone);
  ASSERT_TRUE(pm->LockDBHeader());
  ASSERT_TRUE(pm->LockDBHeader());
  EXPECT_TRUE(pm->UnlockDBHeader());
  EXPECT_TRUE(other.IsByteLocked(360));
  EXPECT_EQ(pm->GetPageCount(), 0);  // nests inside the held lock
  EXPECT_EQ(RaisedCode([&] { second->GetPageCount(); }), ZDXErrPMPageCountLocked.Code);
  EXPECT_EQ(RaisedCode([&] { second->AddPage(kSession, ptTableRecord); }), ZDXErrFSMGetPageLocked.Code);
  EXPECT_TRUE(pm->UnlockDBHeader());
  EXPECT_FALSE(other.IsByteLocked(360));
  EXPECT_FALSE(pm->UnlockDBHeader());
}

TEST_F(DiskPageManagerTest, ObjectIDs) {
  Create()->CloseDatabase();
  auto pm = Open();
  EXPECT_EQ(pm->GetNextObjectID(5, 100), 1);
  EXPECT_EQ(pm->GetNextObjectID(5, 100), 2);
  auto reader = Open({}, true);
  const std::int32_t a = reader->GetNextObjectID(5, 100);
  const std::int32_t b = reader->GetNextObjectID(5, 100);
  EXPECT_GE(a, TZDXDiskPageManager::ReadOnlyObjectIDBase);
  EXPECT_EQ(b, a + 1);
  // Another reader starts elsewhere in the range.
  EXPECT_NE(Open({}, true)->GetNextObjectID(5, 100), a);
  EXPECT_EQ(pm->GetNextObjectID(5, 100), 3);  // the reader stored nothing
  // The counter's byte held elsewhere: 30401 after the tries.
  ASSERT_TRUE(reader->LockLastObjectID());
  EXPECT_EQ(RaisedCode([&] { pm->GetNextObjectID(5, 100); }), ZDXErrPMObjectIDLocked.Code);
  reader->UnlockLastObjectID();
  pm->CloseDatabase();
  EXPECT_EQ(RaisedCode([&] { pm->GetNextObjectID(5, 100); }), ZDXErrPMObjectIDNotOpened.Code);
}

TEST_F(DiskPageManagerTest, RegionsAndPageStates) {
  auto pm = Create();
  AddFilledPage(*pm, 9);
  std::uint8_t buffer[16] = {};
  std::int32_t code = 0;
  std::string text;
  std::tie(code, text) = RaisedCodeAndText([&] { pm->ReadPageRegion(buffer, 2, 4090, 10); });
  EXPECT_EQ(code, ZDXErrPMReadPageRegionOffset.Code);
  EXPECT_NE(text.find("invalid page offset = 4100, page size = 4096"), std::string::npos) << text;
  EXPECT_EQ(RaisedCode([&] { pm->WritePageRegion(buffer, 2, 4090, 10); }), ZDXErrPMWritePageRegionOffset.Code);
  const std::uint8_t data[3] = {1, 2, 3};
  pm->WritePageRegion(data, 2, 100, 3);
  pm->ReadPageRegion(buffer, 2, 99, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), (std::vector<std::uint8_t>{9, 1, 2, 3, 9}));
  EXPECT_EQ(RaisedCode([&] { pm->ReadPageRegion(buffer, 40, 0, 4); }), ZDXErrPMReadPageRegion.Code);
  EXPECT_EQ(RaisedCode([&] { pm->ReadPageRegion(buffer, -1, 0, 4); }), ZDXErrPMInvalidPageNo.Code);

  // Single-user managers never read page states; multi-user ones read them, and a page
  // past the end of the file counts as removed.
  EXPECT_EQ(pm->InternalReadPageState(2), 0);
  pm->CloseDatabase();
  pm = Open({}, false, true);
  pm->InternalWritePageState(2, 1234);
  EXPECT_EQ(pm->InternalReadPageState(2), 1234);
  EXPECT_EQ(pm->InternalReadPageState(6), ZDXRemovedPageState);
  EXPECT_EQ(pm->InternalReadPageState(600), ZDXRemovedPageState);
}

TEST_F(DiskPageManagerTest, MultiUserCachesFollowOtherWriters) {
  const TZDXPassword password{"shared", craTwofish_256};
  {
    auto pm = Create(password);
    AddFilledPage(*pm, 0x10);
  }
  auto reader = Open(password);
  auto writer = Open(password);
  ASSERT_TRUE(reader->MultiUser());
  TZDXPage* page = reader->GetPage(kSession, 2, ptTableRecord, true);
  EXPECT_EQ(page->PageData()[1], 0x10);
  reader->PutPage(page);

  page = writer->GetPage(kSession, 2, ptTableRecord, true);
  page->PageData()[1] = 0x20;
  page->SetIsDirty(true);
  writer->PutPage(page);
  writer->ApplyChanges(kSession);

  // Without synchronisation the cached image stays; with it the new image is read.
  page = reader->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x10);
  reader->PutPage(page);
  page = reader->GetPage(kSession, 2, ptTableRecord, true);
  EXPECT_EQ(page->PageData()[1], 0x20);
  reader->PutPage(page);

  // A page whose new image is damaged is reported, and the cached image stays whole.
  page = writer->GetPage(kSession, 2, ptTableRecord, true);
  page->PageData()[1] = 0x30;
  page->SetIsDirty(true);
  writer->PutPage(page);
  writer->ApplyChanges(kSession);
  std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  bytes[PagePosition(2) + 200] ^= 0xFF;
  WriteFileBytes(FPath, bytes);
  EXPECT_EQ(RaisedCode([&] { reader->GetPage(kSession, 2, ptTableRecord, true); }), ZDXErrPMPageCRC.Code);
  page = reader->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x20);
  EXPECT_EQ(page->PageData()[200 - 40], 0x10);
  reader->PutPage(page);
}

// Another process allocates and commits, then dies holding the header lock.
TEST_F(DiskPageManagerTest, AnotherProcessCommitsAndDies) {
  Create()->CloseDatabase();
  auto pm = Open();
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto other = Open();
    if (AddFilledPage(*other, 0x77) != 2) return 1;
    if (!other->LockDBHeader()) return 2;
    parent.Send('l');
    parent.Receive();
    ::_exit(0);  // dies with the lock held
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'l');
  EXPECT_EQ(RaisedCode([&] { pm->GetPageCount(); }), ZDXErrPMPageCountLocked.Code);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(pm->GetPageCount(), 6);
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x77);
  pm->PutPage(page);
  EXPECT_EQ(AddFilledPage(*pm, 0x78), 3);
}

// The page count waits for the header lock like every other header user: another
// process's commit holds it only briefly. Here the other process lets go at the first
// pause of the wait.
TEST_F(DiskPageManagerTest, PageCountWaitsForAnotherProcessesHeaderLock) {
  Create()->CloseDatabase();
  auto pm = Open();
  const std::int32_t count = pm->GetPageCount();
  TForkedChild child([this](const TForkedChild::Channel& parent) {
    auto other = Open();
    if (!other->LockDBHeader()) return 2;
    parent.Send('l');
    if (parent.Receive() != 'x') return 3;
    if (!other->UnlockDBHeader()) return 4;
    parent.Send('u');
    parent.Receive();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'l');
  class TReleasingClock final : public rtl::IClock {
   public:
    explicit TReleasingClock(TForkedChild& Child) : FChild(Child) {}
    std::uint64_t TickCount() override { return FNow; }
    void Sleep(std::uint32_t Milliseconds) override {
      FNow += Milliseconds;
      if (FReleased) return;
      FChild.Send('x');
      FReleased = FChild.Receive() == 'u';
    }

   private:
    TForkedChild& FChild;
    std::uint64_t FNow = 0;
    bool FReleased = false;
  } clock(child);
  {
    rtl::ScopedClock installed(clock);
    EXPECT_EQ(RaisedCode([&] { EXPECT_EQ(pm->GetPageCount(), count); }), 0);
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DiskPageManagerTest, DesignTimeKeepsTheFileClosedBetweenOperations) {
  {
    auto pm = Create();
    AddFilledPage(*pm, 0x51);
  }
  struct TDesignMode {
    TDesignMode() { ZDXDesignModeSeen = true; }
    ~TDesignMode() { ZDXDesignModeSeen = false; }
  } designMode;
  auto pm = Open();
  EXPECT_TRUE(pm->IsOpened());
  EXPECT_FALSE(pm->DatabaseFile().IsOpened());
  TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x51);
  pm->PutPage(page);
  EXPECT_EQ(AddFilledPage(*pm, 0x52), 3);
  EXPECT_EQ(pm->GetNextObjectID(5, 100), 1);
  EXPECT_FALSE(pm->DatabaseFile().IsOpened());

  // Another program's commit in progress is not overwritten by a header of ours.
  std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  rtl::WriteLE<std::int32_t>(&bytes[38], pm->DBHeader().State + 5);
  bytes[42] = ZDXWriteChangesInProgress;
  WriteFileBytes(FPath, bytes);
  EXPECT_EQ(RaisedCode([&] { pm->WriteDBHeader(true); }), ZDXErrPMExternalChanges.Code);
  EXPECT_NO_THROW(pm->WriteDBHeader(false));
  pm->CloseDatabase();
  EXPECT_FALSE(pm->IsOpened());
}

using testsupport::TForwardingFileSystem;

// A file system on which nothing can be opened for writing, as a file whose permissions
// deny writing (which do not bind root).
class TWriteProtectedFileSystem final : public TForwardingFileSystem {
 public:
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    if (Access != os::TFileAccess::Read) throw os::EOSError(EACCES, "Permission denied");
    return TForwardingFileSystem::Open(Path, Access, Creation, Permissions, Like);
  }
};

// Records the folders flushed.
class TFolderSyncLog final : public TForwardingFileSystem {
 public:
  explicit TFolderSyncLog(std::vector<std::string>& Folders) : FFolders(Folders) {}
  void SyncDirectory(const std::string& Path) override {
    FFolders.push_back(Path);
    TForwardingFileSystem::SyncDirectory(Path);
  }

 private:
  std::vector<std::string>& FFolders;
};

TEST_F(DiskPageManagerTest, OpeningProbesWritabilityWithoutWriting) {
  Create()->CloseDatabase();
  // The open leaves the file's modification time alone: nothing is written into it.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, FPath.c_str(), old, 0), 0);
  Open()->CloseDatabase();
  struct stat st {};
  ASSERT_EQ(stat(FPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  TWriteProtectedFileSystem protectedFiles;
  os::ScopedFileSystem installed(protectedFiles);
  auto pm = std::make_unique<TZDXDiskPageManager>();
  bool readOnly = false, repair = false, multiUser = true;
  pm->OpenDatabase(FPath, {}, readOnly, repair, false, multiUser);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(multiUser);
  EXPECT_EQ(pm->DatabaseFile().AccessMode(), amReadOnly);
  EXPECT_GE(pm->GetNextObjectID(5, 100), TZDXDiskPageManager::ReadOnlyObjectIDBase);
}
}  // namespace

namespace {

// A file that needs a repair keeps that mark through later commits: only a repair
// clears it.
TEST_F(DiskPageManagerTest, OnlyARepairClearsTheRepairFlag) {
  {
    auto pm = Create();
    AddFilledPage(*pm, 1);
    pm->CloseDatabase();
  }
  std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  bytes[42] = ZDXWriteChangesInProgress;
  WriteFileBytes(FPath, bytes);
  {
    auto pm = Open();
    EXPECT_TRUE(FRepairNeeded);
    AddFilledPage(*pm, 2);
    pm->CloseDatabase();
  }
  EXPECT_EQ(ReadFileBytes(FPath)[42], ZDXWriteChangesInProgress);
  Open()->CloseDatabase();
  EXPECT_TRUE(FRepairNeeded);
}

// A commit stopped after its journal was sealed and the header written leaves a hot
// journal: an opener that cannot write the file refuses it; any other opener, also a
// reader, first puts the committed state back.
TEST_F(DiskPageManagerTest, HotJournalIsRolledBackBeforeAnyReadOrRefused) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  const std::vector<std::uint8_t> committed = ReadFileBytes(FPath);
  const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
  // Writes: the journal, the header, then the page.
  StopCommitOverPage2(os::TFileOperation::Write, 3, 0x22);
  EXPECT_NE(ReadFileBytes(FPath), committed);
  EXPECT_GT(fs::file_size(journal), 0u);
  {
    TWriteProtectedFileSystem writeProtected;
    os::ScopedFileSystem installed(writeProtected);
    const auto [code, text] = RaisedCodeAndText([&] { Open({}, true); });
    EXPECT_EQ(code, ZDXErrJournalHotReadOnly.Code) << text;
  }
  EXPECT_NE(ReadFileBytes(FPath), committed);
  auto reader = Open({}, true);
  EXPECT_FALSE(FRepairNeeded);
  EXPECT_EQ(ReadFileBytes(FPath), committed);
  EXPECT_EQ(fs::file_size(journal), 0u);
  TZDXPage* page = reader->GetPage(kSession, 2, ptTableRecord, false);
  EXPECT_EQ(page->PageData()[1], 0x11);
  reader->PutPage(page);
}

// The commit counter in the header is the file's for good only while no journal
// holds content: a commit stopped after it wrote its header leaves the next count
// there, and the recovery takes it back with the commit's pages (a later commit then
// reaches that count again with other content).
TEST_F(DiskPageManagerTest, ACommitCounterIsFinalOnlyWithNoJournalHot) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  auto reader = Open();
  std::int32_t before = -1, state = -1;
  ASSERT_TRUE(reader->ReadFinalCommitState(before));
  // Writes: the journal, the header, then the page.
  StopCommitOverPage2(os::TFileOperation::Write, 3, 0x22);
  ASSERT_TRUE(reader->ReadRestingCommitState(state));
  EXPECT_EQ(state, before + 1);
  EXPECT_FALSE(reader->ReadFinalCommitState(state));
  {
    auto recovering = Open();
    EXPECT_FALSE(FRepairNeeded);
  }
  ASSERT_TRUE(reader->ReadFinalCommitState(state));
  EXPECT_EQ(state, before);
}

// The commit counter a look-up reads is the one another process's last commit left,
// however the database is kept (encrypted, behind a prefix, opened read-only), also
// where that process started after the reader had read it. A header cut under the
// reader, inside the counter or with its whole page, never reads as a counter at
// rest; put back, it reads as before.
TEST_F(DiskPageManagerTest, TheCommitCounterReadsAsAnotherProcessLeftIt) {
  const struct {
    const char* Kind;
    TZDXPassword Password;
    std::size_t Prefix;
    bool ReadOnly;
  } cases[] = {
      {"plain", {}, 0, false},
      {"encrypted", {"secret", craRijndael_256}, 0, false},
      {"behind a prefix", {}, 1000, false},
      {"read-only", {}, 0, true},
  };
  constexpr int kCommits = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    fs::remove(FPath);
    Create(c.Password)->CloseDatabase();
    if (c.Prefix > 0) {
      std::vector<std::uint8_t> bytes(c.Prefix, 0xEE);
      const std::vector<std::uint8_t> db = ReadFileBytes(FPath);
      bytes.insert(bytes.end(), db.begin(), db.end());
      WriteFileBytes(FPath, bytes);
    }
    auto reader = Open(c.Password, c.ReadOnly);
    ASSERT_EQ(reader->OffsetToDBHeader(), static_cast<std::int64_t>(c.Prefix));
    std::int32_t before = -1, state = -1;
    ASSERT_TRUE(reader->ReadRestingCommitState(before));
    const TZDXPassword password = c.Password;
    TForkedChild writer([this, password](const TForkedChild::Channel& parent) {
      auto pm = Open(password);
      for (int i = 0; i < kCommits; ++i) {
        if (parent.Receive() != 's') return 1;
        AddFilledPage(*pm, static_cast<std::uint8_t>(i));
        parent.Send('k');
      }
      pm->CloseDatabase();
      return 0;
    });
    ASSERT_TRUE(writer.Started());
    for (int i = 1; i <= kCommits; ++i) {
      writer.Send('s');
      ASSERT_EQ(writer.Receive(), 'k');
      for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(reader->ReadRestingCommitState(state));
        EXPECT_EQ(state, before + i);
      }
    }
    EXPECT_EQ(writer.Wait(), 0);
    const std::vector<std::uint8_t> whole = ReadFileBytes(FPath);
    const std::int64_t counterAt = reader->OffsetToDBHeader() + TZDXDBHeader::StateOffset;
    for (const std::int64_t cut : {counterAt + 2, counterAt + 4, std::int64_t{0}}) {
      SCOPED_TRACE(cut);
      ASSERT_EQ(::truncate(FPath.c_str(), cut), 0);
      EXPECT_FALSE(reader->ReadRestingCommitState(state));
      EXPECT_FALSE(reader->ReadFinalCommitState(state));
      WriteFileBytes(FPath, whole);
      ASSERT_TRUE(reader->ReadRestingCommitState(state));
      EXPECT_EQ(state, before + kCommits);
    }
    reader->CloseDatabase();
  }
}

// Runs Recovery once, when the next file other than Database is opened for reading:
// the journal, at a reader's first look at it.
class TRecoverAtJournalOpen final : public testsupport::TForwardingFileSystem {
 public:
  TRecoverAtJournalOpen(std::string Database, std::function<void()> Recovery)
      : FDatabase(std::move(Database)), FRecovery(std::move(Recovery)) {}
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    if (FRecovery && Access == os::TFileAccess::Read && Path != FDatabase) {
      const std::function<void()> recovery = std::move(FRecovery);
      FRecovery = nullptr;
      ++Fired;
      os::ScopedFileSystem plain(os::PosixFileSystem());
      recovery();
    }
    return TForwardingFileSystem::Open(Path, Access, Creation, Permissions, Like);
  }
  int Fired = 0;

 private:
  std::string FDatabase;
  std::function<void()> FRecovery;
};

// A counter taken as final is the file's for good: it is read, and the journal looked
// at, under the header lock, which every recovery takes. A recovery that would run
// between the two looks (here at the reader's first look at the journal) waits or is
// refused, and the reader, having seen the journal hot, takes nothing; without the
// lock it would take the count of the commit the recovery then undoes, which the next
// commit reaches again with other content. The lock is tried once: where another open
// holds it, nothing is taken, and nothing waited for.
TEST_F(DiskPageManagerTest, ACounterIsTakenAsFinalOnlyUnderTheHeaderLock) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  auto reader = Open();
  std::int32_t before = -1, state = -1;
  // The reader has not looked at the journal yet: its first look opens it.
  ASSERT_TRUE(reader->ReadRestingCommitState(before));
  StopCommitOverPage2(os::TFileOperation::Write, 3, 0x22);
  std::int32_t taken = -1;
  bool final = false;
  {
    TRecoverAtJournalOpen hooked(FPath, [&] {
      try {
        Open();
      } catch (const EZDXException&) {
        // Refused while the reader holds the header lock.
      }
    });
    os::ScopedFileSystem installed(hooked);
    final = reader->ReadFinalCommitState(taken);
    EXPECT_EQ(hooked.Fired, 1);
  }
  Open();
  ASSERT_TRUE(reader->ReadRestingCommitState(state));
  EXPECT_EQ(state, before);
  if (final) {
    EXPECT_EQ(taken, state) << "taken as final, and undone by the recovery";
  }
  {
    auto writer = Open();
    AddFilledPage(*writer, 0x33);
    writer->CloseDatabase();
  }
  ASSERT_TRUE(reader->ReadFinalCommitState(state));
  EXPECT_EQ(state, before + 1);
  TZDXDatabaseFile other;
  other.OpenFile(FPath, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(other.LockByte(360, 1));
  const std::uint64_t sleeps = FClock.Sleeps();
  EXPECT_FALSE(reader->ReadFinalCommitState(state));
  EXPECT_EQ(FClock.Sleeps(), sleeps);
}

// An opener may meet a hot journal that another open, not kept out by the header
// lock, is restoring: it waits for it and reads nothing before (the journal's lock
// is held only while a journal is written or restored).
TEST_F(DiskPageManagerTest, HotJournalAnotherOpenerRestoresIsWaitedFor) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  const std::vector<std::uint8_t> committed = ReadFileBytes(FPath);
  StopCommitOverPage2(os::TFileOperation::Write, 3, 0x22);
  ASSERT_NE(ReadFileBytes(FPath), committed);
  const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    {
      // Another opener is restoring the file: it holds the journal's lock throughout.
      auto other = os::PosixFileSystem().Open(journal, os::TFileAccess::ReadWrite,
                                              os::TFileCreation::OpenExisting);
      ASSERT_EQ(other->LockRange(TZDXDiskEngineJournal::WriterLockOffset, 1), 0);
      const auto [code, text] = RaisedCodeAndText([&] { Open({}, readOnly); });
      EXPECT_EQ(code, ZDXErrJournalInUse.Code) << text;
    }
    EXPECT_NE(ReadFileBytes(FPath), committed);
  }
  auto reader = Open({}, true);
  EXPECT_EQ(ReadFileBytes(FPath), committed);
  TZDXHeldPage page(*reader, reader->GetPage(kSession, 2, ptTableRecord, false));
  EXPECT_EQ(page->PageData()[1], 0x11);
}

// A journal names the state of the file it was written against: it is rolled back
// into a copy of the crashed file taken together with it, wherever that lies, and
// refused (20345, both files left as they are) beside an older copy of the same
// database or another database put in the crashed file's place.
TEST_F(DiskPageManagerTest, AJournalIsRolledBackOnlyIntoTheStateItWasWrittenAgainst) {
  const std::string original = FPath;
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  const std::vector<std::uint8_t> older = ReadFileBytes(original);
  {
    auto pm = Open();
    TZDXPage* page = pm->GetPage(kSession, 2, ptTableRecord, false);
    std::memset(page->PageData() + 1, 0x12, 100);
    page->SetIsDirty(true);
    pm->PutPage(page);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  const std::vector<std::uint8_t> committed = ReadFileBytes(original);
  StopCommitOverPage2(os::TFileOperation::Write, 3, 0x22, 1, 100);
  const std::vector<std::uint8_t> crashed = ReadFileBytes(original);
  const std::vector<std::uint8_t> journal =
      ReadFileBytes(TZDXDiskEngineJournal::PathFor(original));
  ASSERT_NE(crashed, committed);
  ASSERT_FALSE(journal.empty());
  FPath = FDir + "/other.zdx";
  Create()->CloseDatabase();
  const std::vector<std::uint8_t> another = ReadFileBytes(FPath);

  // The same journal as one written before journals named their state (version 1,
  // no identity block) is still rolled back.
  std::vector<std::uint8_t> unnamed(journal.begin(), journal.begin() + 40);
  const std::uint32_t identity = rtl::ReadLE<std::uint32_t>(journal.data() + 28);
  unnamed.insert(unnamed.end(), journal.begin() + 40 + 12 + 2 * identity, journal.end());
  rtl::WriteLE<std::uint32_t>(unnamed.data() + 8, 1);
  rtl::WriteLE<std::uint32_t>(unnamed.data() + 28, 0);
  rtl::WriteLE<std::uint32_t>(unnamed.data() + 36, CalcCRC32(0, unnamed.data(), 36));

  struct TCase {
    const char* Name;
    const std::vector<std::uint8_t>* File;  // put beside the journal
    const std::vector<std::uint8_t>* Journal;
    bool Recovers;
  };
  const TCase cases[] = {
      {"the crashed file, copied with its journal", &crashed, &journal, true},
      {"the crashed file with a journal naming no state", &crashed, &unnamed, true},
      {"an older copy of the same database", &older, &journal, false},
      {"another database", &another, &journal, false}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPath = FDir + "/copy" + std::to_string(n++) + ".zdx";
    const std::string journalPath = TZDXDiskEngineJournal::PathFor(FPath);
    WriteFileBytes(FPath, *c.File);
    WriteFileBytes(journalPath, *c.Journal);
    if (c.Recovers) {
      auto pm = Open();
      EXPECT_EQ(ReadFileBytes(FPath), committed);
      TZDXHeldPage page(*pm, pm->GetPage(kSession, 2, ptTableRecord, false));
      EXPECT_EQ(page->PageData()[1], 0x12);
      continue;
    }
    for (const bool readOnly : {true, false}) {
      const auto [code, text] = RaisedCodeAndText([&] { Open({}, readOnly); });
      EXPECT_EQ(code, ZDXErrJournalForeign.Code) << text;
      EXPECT_EQ(ReadFileBytes(FPath), *c.File);
      EXPECT_EQ(ReadFileBytes(journalPath), *c.Journal);
    }
  }
}

}  // namespace

namespace {

// What a durable commit costs in flushes: the journal, the file, the emptied journal
// (the folder once, when the journal is created). Pages taken outside a commit cost
// the journal and the file where other processes share the file (the emptied journal
// is left for the next step to flush), and nothing otherwise: they become part of the
// next commit.
TEST_F(DiskPageManagerTest, FlushesPerCommitAndPerPageTaken) {
  {
    auto pm = Create();
    AddFilledPage(*pm, 1);
    pm->CloseDatabase();
  }
  for (const bool multiUser : {true, false}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto pm = Open({}, false, multiUser);
    const auto syncs = [&] { return plan->Count(os::TFileOperation::Sync); };
    std::uint64_t before = syncs();
    {
      TZDXHeldPage page(*pm, pm->GetPage(kSession, 2, ptTableRecord, false));
      page->PageData()[3] = 9;
      page->SetIsDirty(true);
    }
    pm->ApplyChanges(kSession);
    EXPECT_EQ(syncs() - before, 3u);
    // Multi-user: a page taken is an atomic step of its own; the connection's first
    // one flushes its flag among those that may own pages taken and not committed.
    for (const std::uint64_t flushes : {3u, 2u}) {
      before = syncs();
      TZDXPage* added = pm->AddPage(kSession, ptTableRecord);
      pm->PutPage(added);
      EXPECT_EQ(syncs() - before, multiUser ? flushes : 0u);
    }
    before = syncs();
    pm->ApplyChanges(kSession);
    EXPECT_EQ(syncs() - before, 3u);
    pm->CloseDatabase();
  }
  // A journal made anew has its name flushed with the folder before it is written.
  fs::remove(TZDXDiskEngineJournal::PathFor(FPath));
  std::vector<std::string> folders;
  TFolderSyncLog log(folders);
  os::ScopedFileSystem installed(log);
  auto pm = Open();
  {
    TZDXHeldPage page(*pm, pm->GetPage(kSession, 2, ptTableRecord, false));
    page->PageData()[3] = 10;
    page->SetIsDirty(true);
  }
  EXPECT_TRUE(folders.empty());
  pm->ApplyChanges(kSession);
  EXPECT_EQ(folders, std::vector<std::string>{fs::path(FPath).parent_path().string()});
  pm->CloseDatabase();
}

}  // namespace

namespace {

// Pages are read without the header lock: a process whose commit stopped midway
// leaves pages of it in the file until its journal is rolled back, which another
// process's next page read does first.
TEST_F(DiskPageManagerTest, PageReadAfterAnotherProcessStoppedMidCommitSeesTheCommittedState) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  auto reader = Open();
  {
    TZDXHeldPage page(*reader, reader->GetPage(kSession, 2, ptTableRecord, true));
    EXPECT_EQ(page->PageData()[1], 0x11);
  }
  StopCommitOverPage2(os::TFileOperation::Sync, 2, 0x22);
  TZDXHeldPage page(*reader, reader->GetPage(kSession, 2, ptTableRecord, true));
  EXPECT_EQ(page->PageData()[1], 0x11);
}

// Refuses every open of a journal with Error while Error is set, as a journal whose
// permissions deny it, a failing disk or a process out of descriptors would; with
// StatFails a journal's status cannot be read (Exists answers false, as a failed
// lstat does).
class TJournalOpenRefused final : public TForwardingFileSystem {
 public:
  int Error = 0;
  bool StatFails = false;
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    if (Error != 0 && IsJournalPath(Path))
      throw os::EOSError(Error, "Cannot open " + Path);
    return TForwardingFileSystem::Open(Path, Access, Creation, Permissions, Like);
  }
  bool Exists(const std::string& Path) override {
    return !(StatFails && IsJournalPath(Path)) && TForwardingFileSystem::Exists(Path);
  }
};

// A journal that is there but cannot be looked at may hold another process's commit
// cut short: a page read fails with the journal error rather than read the commit's
// pages, until the journal can be opened again and is rolled back. Only an open that
// finds no journal (ENOENT) says there is none.
TEST_F(DiskPageManagerTest, PageReadRefusesAFileWhoseJournalCannotBeOpened) {
  {
    auto pm = Create();
    EXPECT_EQ(AddFilledPage(*pm, 0x11), 2);
    pm->CloseDatabase();
  }
  const std::vector<std::uint8_t> committed = ReadFileBytes(FPath);
  const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
  // The readers have never looked at a journal when the other commit stops.
  fs::remove(journal);
  auto readWrite = Open();
  auto readOnly = Open({}, true);
  // Flushes: the new journal's folder, the journal, then the database file, whose
  // pages are written when the stop comes there.
  StopCommitOverPage2(os::TFileOperation::Sync, 3, 0x22);
  const std::vector<std::uint8_t> crashed = ReadFileBytes(FPath);
  ASSERT_NE(crashed, committed);

  const auto readFill = [](TZDXDiskPageManager& pm) {
    TZDXHeldPage page(pm, pm.GetPage(kSession, 2, ptTableRecord, true));
    return page->PageData()[1];
  };
  TJournalOpenRefused refused;
  {
    os::ScopedFileSystem installed(refused);
    for (const int error : {EACCES, EIO, EMFILE}) {
      refused.Error = error;
      for (TZDXDiskPageManager* pm : {readWrite.get(), readOnly.get()}) {
        SCOPED_TRACE(std::string(std::strerror(error)) +
                     (pm == readWrite.get() ? ", read-write" : ", read-only"));
        const auto [code, text] = RaisedCodeAndText([&] { readFill(*pm); });
        EXPECT_EQ(code, ZDXErrJournalRecover.Code) << text;
        EXPECT_EQ(ReadFileBytes(FPath), crashed);
      }
    }
    // Opens work again; a journal's status still cannot be read, which says nothing
    // about whether it is there. The first read rolls the journal back: a reader that
    // had read past it would keep the half-written page in its cache.
    refused.Error = 0;
    refused.StatFails = true;
    EXPECT_EQ(readFill(*readOnly), 0x11);
    EXPECT_EQ(ReadFileBytes(FPath), committed);
    EXPECT_EQ(readFill(*readWrite), 0x11);
    refused.StatFails = false;

    // A reader that has not looked yet, the journal clean now: one that cannot be
    // opened still stops the read, one gone meanwhile does not.
    struct TCase {
      int Error;
      std::int32_t Code;
    };
    for (const TCase c : {TCase{EACCES, ZDXErrJournalRecover.Code}, TCase{ENOENT, 0}}) {
      SCOPED_TRACE(std::strerror(c.Error));
      auto fresh = Open();
      refused.Error = c.Error;
      std::uint8_t fill = 0;
      const auto [code, text] = RaisedCodeAndText([&] { fill = readFill(*fresh); });
      refused.Error = 0;
      EXPECT_EQ(code, c.Code) << text;
      if (c.Code == 0) {
        EXPECT_EQ(fill, 0x11);
      }
    }
  }
}

}  // namespace

namespace {

// The journal holds pages of the file, the pending file tells who writes it: each is
// made no more readable than the file.
TEST_F(DiskPageManagerTest, JournalTakesNoMorePermissionsThanTheFile) {
  Create()->CloseDatabase();
  const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
  const std::string pending = TZDXDiskPendingAllocations::PathFor(FPath);
  fs::remove(journal);
  fs::permissions(FPath, fs::perms::owner_read | fs::perms::owner_write);
  auto pm = Open();
  AddFilledPage(*pm, 0x33);
  pm->CloseDatabase();
  for (const std::string& beside : {journal, pending}) {
    ASSERT_TRUE(fs::exists(beside)) << beside;
    EXPECT_EQ(fs::status(beside).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << beside;
  }
}

// Every user of the file must be able to use the files beside it: a process whose
// umask is 077 makes them with the file's own bits, not owner-only ones that would
// lock the others out (20344) while they exist. A journal that was there keeps its
// bits. The child makes the files (umask belongs to the process), the parent looks.
TEST_F(DiskPageManagerTest, FilesMadeBesideTheFileTakeItsBitsWhateverTheUmask) {
  struct Case {
    const char* Name;
    fs::perms Bits;
    bool JournalThere;  // left owner-only by an earlier writer
  };
  const Case cases[] = {
      {"shared", fs::perms(0644), false},
      {"group", fs::perms(0660), false},
      {"journal-there", fs::perms(0664), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FPath = FDir + "/" + c.Name + ".zdx";
    const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
    const std::string pending = TZDXDiskPendingAllocations::PathFor(FPath);
    Create()->CloseDatabase();
    fs::remove(pending);
    fs::remove(journal);
    if (c.JournalThere) {
      WriteFileBytes(journal, {});
      fs::permissions(journal, fs::perms(0600));
    }
    fs::permissions(FPath, c.Bits);
    TForkedChild child([&](const TForkedChild::Channel&) {
      ::umask(077);
      auto pm = Open();
      AddFilledPage(*pm, 0x44);
      pm->CloseDatabase();
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0);
    const auto octal = [](fs::perms Bits) {
      return (std::ostringstream() << std::oct << static_cast<unsigned>(Bits)).str();
    };
    EXPECT_EQ(octal(fs::status(pending).permissions()), octal(c.Bits));
    EXPECT_EQ(octal(fs::status(journal).permissions()),
              octal(c.JournalThere ? fs::perms(0600) : c.Bits));
  }
}

// Transactions of many more changed pages than the cache's budget: the change set
// keeps no more than its share in memory (the rest waits in the spill file; page
// buffers kept for reuse count against that share), the
// session reads its own changes, a commit writes every page as changed (encrypted
// or not, as the page said), and a rollback leaves the committed pages; compared
// with a model of page fills, also after reopening the file.
TEST_F(DiskPageManagerTest, ChangeSetsBeyondTheBudgetLeaveMemoryAndKeepTheirPages) {
  const TZDXPassword password{"spill", craRijndael_256};
  struct TFill {
    std::uint8_t Fill;
    bool Encrypted;
  };
  std::map<std::int32_t, TFill> committed;
  std::mt19937 random(33);
  auto fillOf = [](const TZDXPage& Page) {
    const std::uint8_t* data = Page.PageData();
    return std::all_of(data + 1, data + Page.PageDataSize(), [&](std::uint8_t b) { return b == data[1]; })
               ? data[1]
               : std::uint8_t{0};
  };
  {
    auto pm = Create(password);
    pm->SetCacheBudget(1);  // the least: changed pages above the floor spill
    const std::int32_t limit = TZDXPageManager::SpillFloor;
    const std::int64_t before = MemoryManager.TotalMemAllocated();
    std::int64_t peak = before;
    bool spilled = false;
    for (int round = 0; round < 6; ++round) {
      std::map<std::int32_t, TFill> current = committed;
      for (int op = 0; op < 300; ++op) {
        const auto fill = static_cast<std::uint8_t>(1 + random() % 250);
        if (current.empty() || random() % 3 == 0) {
          TZDXPage* page = pm->AddPage(kSession, ptTableRecord);
          // Blank, also where it took the buffer a spilled page left.
          ASSERT_EQ(fillOf(*page), 0) << "new page " << page->PageNo();
          ASSERT_EQ(page->PageData()[0], 0) << "new page " << page->PageNo();
          std::memset(page->PageData(), fill, page->PageDataSize());
          page->SetEncryptionEnabled(random() % 4 != 0);
          current[page->PageNo()] = {fill, page->EncryptionEnabled()};
          pm->PutPage(page);
        } else {
          // Plain pages of an encrypted file are read raw, never through the cache:
          // they are only added here, and checked in the file below.
          auto it = current.begin();
          std::advance(it, static_cast<long>(random() % current.size()));
          if (!it->second.Encrypted) continue;
          TZDXPage* page = pm->GetPage(kSession, it->first, ptTableRecord, false);
          ASSERT_EQ(fillOf(*page), it->second.Fill) << "page " << it->first;
          if (random() % 2 == 0) {
            std::memset(page->PageData(), fill, page->PageDataSize());
            page->SetIsDirty(true);
            it->second.Fill = fill;
          }
          pm->PutPage(page);
        }
        const TZDXSessionPageInfo* session = pm->FindSession(kSession);
        ASSERT_LE(session->DirtyPages.Count(), limit + 1);
        peak = std::max(peak, MemoryManager.TotalMemAllocated());
        spilled = spilled || !session->SpilledPages.empty();
      }
      if (round % 3 == 2) {
        pm->CancelChanges(kSession);
      } else {
        pm->ApplyChanges(kSession);
        committed = current;
      }
      EXPECT_FALSE(pm->HasChanges(kSession));
      // What the file holds now, through a cache that knows nothing of the changes.
      for (const auto& [no, fill] : committed) {
        if (!fill.Encrypted) continue;
        TZDXPage* page = pm->GetPage(kSession, no, ptTableRecord, false);
        EXPECT_EQ(fillOf(*page), fill.Fill) << "round " << round << " page " << no;
        pm->PutPage(page);
      }
    }
    EXPECT_TRUE(spilled);
    // Pages in memory and spare buffers together stay near the floor's pages.
    EXPECT_LE(peak - before, std::int64_t{limit + limit / 8} * 4096);
    pm->CloseDatabase();
  }
  auto pm = Open(password);
  for (const auto& [no, fill] : committed) {
    if (!fill.Encrypted) continue;
    TZDXPage* page = pm->GetPage(kSession, no, ptTableRecord, false);
    EXPECT_EQ(fillOf(*page), fill.Fill) << "page " << no;
    pm->PutPage(page);
  }
  // Stored encrypted where the page said so; plain pages hold their fill as it is.
  const std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  for (const auto& [no, fill] : committed) {
    const std::uint8_t* data = bytes.data() + PagePosition(no) + ZDXDiskPageHeaderSize;
    EXPECT_EQ(std::all_of(data + 1, data + 4096 - ZDXDiskPageHeaderSize,
                          [&](std::uint8_t b) { return b == fill.Fill; }),
              !fill.Encrypted)
        << "page " << no;
  }
  EXPECT_TRUE(std::any_of(committed.begin(), committed.end(),
                          [](const auto& Entry) { return !Entry.second.Encrypted; }));
}

}  // namespace
