// Crash safety of the disk page manager: a transaction that allocates, rewrites and
// frees pages and grows or shrinks the file is cut short at every write and flush (a
// child process that stops there), at every point of a power loss (unflushed writes
// dropped or torn), and fails with ENOSPC or EIO at every write. After each the file
// must hold exactly the state before or after the transaction, with maps that agree
// and no page left taken that nothing lists. One transaction changes more pages than
// a tiny cache budget keeps, so part of it waits in the spill file (which lies outside
// the injected file system: it is scratch, and a crash loses it by design). The same
// transaction rolled back leaves the old state, also where a single-user file keeps
// its allocations and releases for the next commit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/PowerLossPlan.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/platform/ForkedChild.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kCrashPageSize = 1024;  // two sectors: a page write can tear
constexpr int kCrashStopExit = 86;

// The state: data page number -> version. The root page (the first one allocated)
// lists it, as a table's root lists its pages.
using TModel = std::map<std::int32_t, std::int32_t>;

void Fill(TZDXPage& Page, std::int32_t Version) {
  std::uint8_t* data = Page.PageData();
  for (int i = 0; i < Page.PageDataSize(); ++i)
    data[i] = static_cast<std::uint8_t>(Page.PageNo() * 31 + Version * 17 + i);
}

bool HoldsVersion(const TZDXPage& Page, std::int32_t Version) {
  const std::uint8_t* data = Page.PageData();
  for (int i = 0; i < Page.PageDataSize(); ++i)
    if (data[i] != static_cast<std::uint8_t>(Page.PageNo() * 31 + Version * 17 + i)) return false;
  return true;
}

// A transaction: indexes into the sorted pages of the state it starts from.
struct TScenario {
  const char* Name;
  std::vector<int> Update;
  std::vector<int> Remove;
  int Add;
  int BasePages;
  // Single-user: pages taken outside the commit become part of it.
  bool MultiUser;
  // The least cache budget: changed pages beyond the floor go to the spill file.
  bool Spill = false;
  // The commit finds the journal earlier commits left (otherwise none: the file's
  // first commit makes it).
  bool KeptJournal = true;
};

void PrintTo(const TScenario& Scenario, std::ostream* Out) { *Out << Scenario.Name; }

class DiskCrashSafetyTest : public ::testing::TestWithParam<TScenario> {
 protected:
  void SetUp() override {
    // Memory-backed where there is such a folder: the fault plans, not the disk,
    // decide what survives, and the runs flush thousands of times.
    char pattern[] = "/dev/shm/ZDXcrashXXXXXX";
    std::string fallback = testsupport::TempPattern("ZDXcrash");
    char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback.data());
    ASSERT_NE(made, nullptr);
    FDir = made;
    FPath = FDir + "/crash.zdx";
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXDiskPageManager> Open() {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = GetParam().MultiUser;
    pm->OpenDatabase(FPath, {}, readOnly, repair, false, multiUser);
    EXPECT_FALSE(repair);
    if (GetParam().Spill) pm->SetCacheBudget(1);
    return pm;
  }

  // The root page and BasePages data pages, committed; the file's bytes are kept.
  void MakeBase(int BasePages) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    pm->CreateAndOpenDatabase(FPath, {}, kCrashPageSize, 8);
    {
      TZDXHeldPage root(*pm, pm->AddPage(kSession, ptTableRecord));
      FRoot = root->PageNo();
    }
    pm->ApplyChanges(kSession);
    FOld.clear();
    for (int i = 0; i < BasePages; ++i) {
      TZDXHeldPage page(*pm, pm->AddPage(kSession, ptTableRecord));
      Fill(*page, 1);
      FOld[page->PageNo()] = 1;
    }
    WriteRoot(*pm, FOld);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
    FBase = ReadBytes(FPath);
    FBaseJournal = ReadBytes(TZDXDiskEngineJournal::PathFor(FPath));
    EXPECT_GT(FBaseJournal.size(), TZDXDiskEngineJournal::HeaderSize) << "no journal kept";
  }
  // The base file, with the (invalidated) journal its commits left, which the next
  // commit writes over, or with none.
  void RestoreBase() {
    const std::string journal = TZDXDiskEngineJournal::PathFor(FPath);
    fs::remove(journal);
    fs::remove(TZDXDiskPendingAllocations::PathFor(FPath));
    auto write = [](const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
      std::ofstream out(Path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    };
    write(FPath, FBase);
    if (GetParam().KeptJournal) write(journal, FBaseJournal);
  }
  static std::vector<std::uint8_t> ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void WriteRoot(TZDXDiskPageManager& pm, const TModel& Model) {
    TZDXHeldPage root(pm, pm.GetPage(kSession, FRoot, ptTableRecord, false));
    std::uint8_t* data = root->PageData();
    rtl::WriteLE<std::int32_t>(data, static_cast<std::int32_t>(Model.size()));
    int at = 4;
    for (const auto& [no, version] : Model) {
      rtl::WriteLE<std::int32_t>(data + at, no);
      rtl::WriteLE<std::int32_t>(data + at + 4, version);
      at += 8;
    }
    root->SetIsDirty(true);
  }

  // Runs the scenario's transaction on the state Model and commits it (or leaves it
  // open); answers the state it commits. Pages are held only within the scope that uses
  // them.
  TModel Run(TZDXDiskPageManager& pm, const TModel& Model, bool Commit = true) {
    const TScenario& s = GetParam();
    std::vector<std::int32_t> pages;
    for (const auto& entry : Model) pages.push_back(entry.first);
    TModel next = Model;
    for (int i : s.Update) {
      TZDXHeldPage page(pm, pm.GetPage(kSession, pages[static_cast<std::size_t>(i)], ptTableRecord, false));
      Fill(*page, ++next[page->PageNo()]);
      page->SetIsDirty(true);
    }
    for (int i : s.Remove) {
      pm.RemovePage(kSession, pages[static_cast<std::size_t>(i)]);
      next.erase(pages[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < s.Add; ++i) {
      TZDXHeldPage page(pm, pm.AddPage(kSession, ptTableRecord));
      Fill(*page, 1);
      next[page->PageNo()] = 1;
    }
    WriteRoot(pm, next);
    if (s.Spill) {
      const TZDXSessionPageInfo* session = pm.FindSession(kSession);
      EXPECT_TRUE(session != nullptr && !session->SpilledPages.empty()) << "nothing spilled";
    }
    if (Commit) pm.ApplyChanges(kSession);
    return next;
  }

  // The state the file holds, checked page by page against the maps and the header.
  // Leaked (set in the maps, listed nowhere) pages are counted in Leaked. The size is
  // the one the manager sees: a single-user file's allocations and releases made
  // outside a commit reach the disk with the next commit (a reopen sees the disk).
  TModel Check(TZDXDiskPageManager& pm, int& Leaked) {
    TModel model;
    Leaked = -1;
    {
      TZDXHeldPage root(pm, pm.GetPage(kSession, FRoot, ptTableRecord, false));
      const std::uint8_t* data = root->PageData();
      const std::int32_t count = rtl::ReadLE<std::int32_t>(data);
      if (count < 0 || count > (root->PageDataSize() - 4) / 8) {
        ADD_FAILURE() << "root page damaged";
        return model;
      }
      for (int i = 0; i < count; ++i)
        model[rtl::ReadLE<std::int32_t>(data + 4 + 8 * i)] = rtl::ReadLE<std::int32_t>(data + 8 + 8 * i);
    }
    TZDXDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
    const std::int32_t total = pm.GetPageCount();
    EXPECT_EQ(pm.DatabaseFile().Size(),
              pm.OffsetToFirstPage() + std::int64_t{total} * kCrashPageSize);
    EXPECT_TRUE(fsm.GetPageUsageFromPFS(FRoot));
    for (const auto& [no, version] : model) {
      EXPECT_LT(no, total);
      EXPECT_TRUE(fsm.GetPageUsageFromPFS(no)) << "page " << no;
      TZDXHeldPage page(pm, pm.GetPage(kSession, no, ptTableRecord, false));
      EXPECT_TRUE(HoldsVersion(*page, version)) << "page " << no;
    }
    int used = 0;
    std::int32_t lastUsed = -1;
    for (std::int32_t no = 0; no < total; ++no) {
      if (fsm.IsSystemPage(no) || !fsm.GetPageUsageFromPFS(no)) continue;
      ++used;
      lastUsed = no;
    }
    EXPECT_EQ(pm.DBHeader().LastUsedPageNo, lastUsed);
    // Pages the connection took ahead for its next allocations are held, not leaked.
    for (const std::int32_t no : pm.ReservedPages()) {
      EXPECT_TRUE(fsm.GetPageUsageFromPFS(no)) << "page " << no;
      EXPECT_EQ(model.count(no), 0u) << "page " << no;
    }
    Leaked = used - 1 - static_cast<int>(model.size()) - static_cast<int>(pm.ReservedPages().size());
    return model;
  }

  // Reopens the file as a new process would and checks that it holds Old or New.
  void ExpectOldOrNew(const TModel& New, const std::string& Where, bool MustBeNew = false) {
    SCOPED_TRACE(Where);
    auto pm = Open();
    int leaked = 0;
    const TModel got = Check(*pm, leaked);
    const bool isNew = got == New;
    EXPECT_TRUE(isNew || (!MustBeNew && got == FOld)) << "neither state";
    // Pages the cut-short transaction took are given back, also where other processes
    // may have seen them taken.
    EXPECT_EQ(leaked, 0);
    pm->CloseDatabase();
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::vector<std::uint8_t> FBase;
  std::vector<std::uint8_t> FBaseJournal;
  std::int32_t FRoot = -1;
  TModel FOld;
};

// The transaction once without faults: the new state and how many writes, flushes and
// allocations it makes.
struct TCleanRun {
  TModel New;
  std::uint64_t Counts[3] = {0, 0, 0};
};

TEST_P(DiskCrashSafetyTest, EveryStopPowerLossAndWriteErrorLeavesTheOldOrTheNewState) {
  const TScenario& s = GetParam();
  MakeBase(s.BasePages);

  TCleanRun clean;
  std::int64_t sizeBefore = static_cast<std::int64_t>(FBase.size());
  {
    RestoreBase();
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto pm = Open();
    const std::uint64_t w0 = plan->Count(os::TFileOperation::Write);
    const std::uint64_t s0 = plan->Count(os::TFileOperation::Sync);
    const std::uint64_t a0 = plan->Count(os::TFileOperation::Allocate);
    clean.New = Run(*pm, FOld);
    clean.Counts[0] = plan->Count(os::TFileOperation::Write) - w0;
    clean.Counts[1] = plan->Count(os::TFileOperation::Sync) - s0;
    clean.Counts[2] = plan->Count(os::TFileOperation::Allocate) - a0;
    pm->CloseDatabase();
  }
  ExpectOldOrNew(clean.New, "clean run", true);
  const std::int64_t sizeAfter = static_cast<std::int64_t>(fs::file_size(FPath));
  if (s.Add > static_cast<int>(s.Remove.size()))
    EXPECT_GT(sizeAfter, sizeBefore);
  else
    EXPECT_LT(sizeAfter, sizeBefore);
  ASSERT_GT(clean.Counts[0], 0u);

  // Rolled back: the old state, on a reopen as well as after the next commit.
  for (bool commitAfter : {false, true}) {
    SCOPED_TRACE(commitAfter ? "rollback, then commit" : "rollback");
    RestoreBase();
    auto pm = Open();
    Run(*pm, FOld, false);
    pm->CancelChanges(kSession);
    int leaked = 0;
    EXPECT_EQ(Check(*pm, leaked), FOld);
    EXPECT_EQ(leaked, 0);
    if (commitAfter) {
      EXPECT_EQ(Run(*pm, FOld).size(), clean.New.size());
    }
    pm->CloseDatabase();
    if (commitAfter) {
      auto reopened = Open();
      EXPECT_EQ(Check(*reopened, leaked).size(), clean.New.size());
      EXPECT_EQ(leaked, 0);
      reopened->CloseDatabase();
    } else {
      ExpectOldOrNew(FOld, "reopen after the rollback", true);
    }
  }
  if (HasFailure()) return;

  const os::TFileOperation kinds[] = {os::TFileOperation::Write, os::TFileOperation::Sync,
                                      os::TFileOperation::Allocate};
  // A child that stops at its k-th write, flush or allocation.
  for (os::TFileOperation kind : kinds) {
    const auto total = clean.Counts[static_cast<int>(kind)];
    for (const std::uint64_t k : ScaledPoints(total)) {
      RestoreBase();
      TForkedChild child([&](const TForkedChild::Channel&) {
        auto plan = std::make_shared<os::TFaultPlan>();
        plan->SetStopMode(os::TStopMode::Exit, kCrashStopExit);
        os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
        os::ScopedFileSystem installed(faults);
        auto pm = Open();
        plan->Arm(kind, k, os::TFault::Stop);
        Run(*pm, FOld);
        return 0;
      });
      ASSERT_TRUE(child.Started());
      const int code = child.Wait();
      ASSERT_EQ(code, kCrashStopExit) << "kind " << static_cast<int>(kind) << " k " << k;
      ExpectOldOrNew(clean.New, "stop at " + std::to_string(static_cast<int>(kind)) + "/" +
                                    std::to_string(k));
      if (HasFatalFailure() || HasFailure()) return;
    }
  }

  // Power lost at the k-th write or flush: unflushed writes dropped, or torn.
  for (os::TFileOperation kind : {os::TFileOperation::Write, os::TFileOperation::Sync}) {
    const auto total = clean.Counts[static_cast<int>(kind)];
    for (const std::uint64_t k : ScaledPoints(total + 1)) {
      for (os::TPowerLoss mode : {os::TPowerLoss::DropAll, os::TPowerLoss::Tear}) {
        RestoreBase();
        auto plan = std::make_shared<os::TPowerLossPlan>(k * 7 + static_cast<int>(mode));
        {
          os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
          os::ScopedFileSystem installed(faults);
          auto pm = Open();
          plan->Arm(kind, k, os::TFault::Stop);
          try {
            Run(*pm, FOld);
          } catch (const os::EFaultStop&) {
          }
          // Closing after the stop writes nothing: the process is gone.
          pm.reset();
        }
        plan->LosePower(mode);
        ExpectOldOrNew(clean.New, "power loss at " + std::to_string(static_cast<int>(kind)) +
                                      "/" + std::to_string(k) + " mode " +
                                      std::to_string(static_cast<int>(mode)));
        if (HasFailure()) return;
      }
    }
  }

  // ENOSPC or EIO at the k-th write (or allocation): a clear engine error, the old
  // state, and a manager that commits the transaction once the disk works again.
  struct TErrorCase {
    os::TFileOperation Kind;
    os::TFault Fault;
    bool Persistent;
  };
  const TErrorCase errors[] = {
      {os::TFileOperation::Write, os::TFault::NoSpace, false},
      {os::TFileOperation::Write, os::TFault::IOError, false},
      {os::TFileOperation::Write, os::TFault::ShortWrite, true},
      {os::TFileOperation::Allocate, os::TFault::NoSpace, true},
  };
  for (const TErrorCase& e : errors) {
    const auto total = clean.Counts[static_cast<int>(e.Kind)];
    for (const std::uint64_t k : ScaledPoints(total)) {
      const std::string where = "fault " + std::to_string(static_cast<int>(e.Fault)) + " at " +
                                std::to_string(static_cast<int>(e.Kind)) + "/" + std::to_string(k);
      SCOPED_TRACE(where);
      RestoreBase();
      auto plan = std::make_shared<os::TFaultPlan>();
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      auto pm = Open();
      plan->Arm(e.Kind, k, e.Fault, e.Persistent);
      bool failed = false;
      try {
        Run(*pm, FOld);
      } catch (const EZDXException& x) {
        failed = true;
        EXPECT_NE(x.NativeError, 0);
        EXPECT_NE(std::string(x.what()), "");
      }
      plan->Disarm();
      // A fault in the last step of the journal may come after the commit was durable;
      // every other fault fails the transaction.
      if (failed) {
        pm->CancelChanges(kSession);
        int leaked = 0;
        EXPECT_EQ(Check(*pm, leaked), FOld);
        EXPECT_EQ(leaked, 0);
        const TModel again = Run(*pm, FOld);
        EXPECT_EQ(again.size(), clean.New.size());
      }
      pm->CloseDatabase();
      {
        auto reopened = Open();
        int leaked = 0;
        const TModel got = Check(*reopened, leaked);
        EXPECT_EQ(got.size(), clean.New.size());
        EXPECT_EQ(leaked, 0);
        reopened->CloseDatabase();
      }
      if (HasFailure()) return;
    }
  }
}

// Indexes From .. To - 1 apart from those in Gaps.
std::vector<int> IndexesApart(int From, int To, std::initializer_list<int> Gaps) {
  std::vector<int> out;
  for (int i = From; i < To; ++i)
    if (std::find(Gaps.begin(), Gaps.end(), i) == Gaps.end()) out.push_back(i);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, DiskCrashSafetyTest,
    ::testing::Values(
        // Rewrites, frees in the middle, and takes more pages than are free: the file grows.
        TScenario{"Grow", {0, 3, 7}, {2, 5}, 14, 12, true},
        TScenario{"GrowSingleUser", {0, 3, 7}, {2, 5}, 14, 12, false},
        // Frees the tail and a page in the middle: the file shrinks.
        TScenario{"Shrink", {0, 1}, {4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, 0,
                  24, true},
        // More changed pages than a tiny budget keeps (the root lists at most 122).
        TScenario{"GrowSpilling", {0, 3, 7}, {2, 5}, TZDXPageManager::SpillFloor + 8, 12, true,
                  true},
        TScenario{"GrowSpillingSingleUser", {0, 3, 7}, {2, 5}, TZDXPageManager::SpillFloor + 8,
                  12, false, true},
        // Rewrites long stretches of neighbouring pages with gaps between: their
        // before-images and page writes span several pieces of a run each.
        TScenario{"RewriteStretches", IndexesApart(0, 106, {1, 90}), {}, 2, 110, true},
        TScenario{"GrowNoJournal", {0, 3, 7}, {2, 5}, 14, 12, true, false, false},
        TScenario{"GrowSingleUserNoJournal", {0, 3, 7}, {2, 5}, 14, 12, false, false, false},
        TScenario{"ShrinkNoJournal", {0, 1}, {4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                  22, 23}, 0, 24, true, false, false}),
    [](const ::testing::TestParamInfo<TScenario>& Info) { return std::string(Info.param.Name); });

}  // namespace
