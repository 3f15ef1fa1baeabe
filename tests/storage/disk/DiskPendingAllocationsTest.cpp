// Pages taken outside a commit where several processes share the file: those of a
// connection that is gone are given back by the next read-write open, those of a
// connection that lives are never touched, and the "-pending" file beside the database
// is trusted no further than its checks go.
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/PowerLossPlan.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/FileBytes.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RaisedCode;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

constexpr std::uint16_t kPendingPageSize = 1024;
constexpr std::int64_t kFirstPage = 380;

class DiskPendingAllocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXpend");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/test.zdx";
    FPending = TZDXDiskPendingAllocations::PathFor(FPath);
    // The root page (2), committed.
    auto pm = std::make_unique<TZDXDiskPageManager>();
    pm->CreateAndOpenDatabase(FPath, {}, kPendingPageSize, 8);
    FRoot = AddPage(*pm, 0x11);
    pm->ApplyChanges(kSession);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXDiskPageManager> Open(bool MultiUser = true) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = false;
    bool repair = false;
    bool multiUser = MultiUser;
    pm->OpenDatabase(FPath, {}, readOnly, repair, false, multiUser);
    return pm;
  }
  // A new page of the session, its data filled with Fill; not committed.
  static std::int32_t AddPage(TZDXDiskPageManager& pm, std::uint8_t Fill) {
    TZDXHeldPage page(pm, pm.AddPage(kSession, ptTableRecord));
    std::memset(page->PageData(), Fill, page->PageDataSize());
    return page->PageNo();
  }
  // Commits 40 pages and frees every other one: the file then has free pages in it.
  void CommitPagesWithHoles() {
    auto pm = Open();
    std::vector<std::int32_t> added;
    for (int i = 0; i < 40; ++i) added.push_back(AddPage(*pm, 0x30));
    pm->ApplyChanges(kSession);
    for (std::size_t i = 0; i < added.size(); i += 2) pm->RemovePage(kSession, added[i]);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  // The pages the maps show in use, map pages left out, as a new connection sees them.
  std::set<std::int32_t> UsedPages(bool MultiUser = true) {
    auto pm = Open(MultiUser);
    std::set<std::int32_t> used;
    TZDXDatabaseFreeSpaceManager& fsm = *pm->FreeSpaceManager();
    const std::int32_t total = pm->GetPageCount();
    for (std::int32_t no = 0; no < total; ++no)
      if (!fsm.IsSystemPage(no) && fsm.GetPageUsageFromPFS(no)) used.insert(no);
    pm->CloseDatabase();
    return used;
  }
  std::int64_t PagePosition(std::int32_t PageNo) const {
    return kFirstPage + std::int64_t{PageNo} * kPendingPageSize;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::string FPending;
  std::int32_t FRoot = -1;
};

// A connection in a child process, driven one command byte at a time: 'a' takes a
// page (its number comes back as four bytes), 'v' tells the pages it took ahead (their
// count, then each, four bytes apiece), 'c' commits, 'b' rolls back, 'k' dies on the
// spot, 'q' closes. Every command is answered, so the parent acts only between commands.
class TConnection {
 public:
  explicit TConnection(const std::function<std::unique_ptr<TZDXDiskPageManager>()>& Open)
      : FChild([Open](const TForkedChild::Channel& Parent) {
          auto pm = Open();
          Parent.Send('r');
          for (std::uint8_t fill = 1;; ++fill) {
            const char command = Parent.Receive();
            if (command == 'a') {
              std::int32_t no = 0;
              {
                TZDXHeldPage page(*pm, pm->AddPage(kSession, ptTableRecord));
                std::memset(page->PageData(), fill | 1, page->PageDataSize());
                no = page->PageNo();
              }
              for (int i = 0; i < 4; ++i) Parent.Send(static_cast<char>(no >> (8 * i)));
            } else if (command == 'v') {
              const std::vector<std::int32_t>& ahead = pm->ReservedPages();
              const auto send = [&](std::int32_t N) {
                for (int i = 0; i < 4; ++i) Parent.Send(static_cast<char>(N >> (8 * i)));
              };
              send(static_cast<std::int32_t>(ahead.size()));
              for (const std::int32_t no : ahead) send(no);
            } else if (command == 'c') {
              pm->ApplyChanges(kSession);
              Parent.Send('c');
            } else if (command == 'b') {
              pm->CancelChanges(kSession);
              Parent.Send('b');
            } else if (command == 'q') {
              pm->CloseDatabase();
              Parent.Send('q');
              return 0;
            } else {
              ::_exit(0);  // gone, with its pages taken and its locks dropped
            }
          }
        }) {}

  bool Ready() const { return FChild.Started() && FChild.Receive() == 'r'; }
  std::int32_t Take() {
    FChild.Send('a');
    return ReceiveNumber();
  }
  std::set<std::int32_t> TakenAhead() {
    FChild.Send('v');
    std::set<std::int32_t> pages;
    for (std::int32_t n = ReceiveNumber(); n > 0; --n) pages.insert(ReceiveNumber());
    return pages;
  }
  bool Commit() {
    FChild.Send('c');
    return FChild.Receive() == 'c';
  }
  bool RollBack() {
    FChild.Send('b');
    return FChild.Receive() == 'b';
  }
  bool Close() {
    FChild.Send('q');
    return FChild.Receive() == 'q' && FChild.Wait() == 0;
  }
  bool Die() {
    FChild.Send('k');
    return FChild.Wait() == 0;
  }

 private:
  std::int32_t ReceiveNumber() {
    std::uint32_t no = 0;
    for (int i = 0; i < 4; ++i)
      no |= std::uint32_t{static_cast<std::uint8_t>(FChild.Receive())} << (8 * i);
    return static_cast<std::int32_t>(no);
  }

  TForkedChild FChild;
};

// Against a model: connections in other processes take pages, commit, close with
// pages neither committed nor released, or die holding them, while others go on; each
// new connection must find taken exactly the root, every committed page and the
// pages connections still alive hold (taken ahead included).
TEST_F(DiskPendingAllocationsTest, PagesOfConnectionsThatAreGoneAreGivenBackOthersStay) {
  std::mt19937 random(48);
  std::set<std::int32_t> committed{FRoot};
  struct TLive {
    std::unique_ptr<TConnection> Connection;
    std::set<std::int32_t> Pending;
  };
  std::vector<TLive> live;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned action = live.empty() ? 0 : random() % 6;
    if (action == 0 && live.size() < 3) {
      live.push_back({std::make_unique<TConnection>([this] { return Open(); }), {}});
      ASSERT_TRUE(live.back().Connection->Ready());
      continue;
    }
    if (live.empty()) continue;
    TLive& c = live[random() % live.size()];
    if (action <= 2) {
      for (unsigned n = random() % 4 + 1; n > 0; --n) {
        const std::int32_t no = c.Connection->Take();
        EXPECT_EQ(committed.count(no), 0u) << no;
        c.Pending.insert(no);
      }
    } else if (action == 3) {
      ASSERT_TRUE(c.Connection->Commit());
      committed.insert(c.Pending.begin(), c.Pending.end());
      c.Pending.clear();
    } else {
      ASSERT_TRUE(action == 4 ? c.Connection->Close() : c.Connection->Die());
      live.erase(live.begin() + (&c - live.data()));
    }
    std::set<std::int32_t> expected = committed;
    for (const TLive& l : live) {
      expected.insert(l.Pending.begin(), l.Pending.end());
      for (const std::int32_t no : l.Connection->TakenAhead()) {
        EXPECT_EQ(expected.count(no), 0u) << no << " handed out and still held ahead";
        expected.insert(no);
      }
    }
    ASSERT_EQ(UsedPages(), expected);
  }
  for (TLive& l : live) ASSERT_TRUE(l.Connection->Die());
  EXPECT_EQ(UsedPages(false), committed);

  // What was committed is there; every slot has been given back.
  auto pm = Open(false);
  for (const std::int32_t no : committed) {
    TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ptTableRecord, false));
    EXPECT_NE(page->PageData()[7], 0) << no;
  }
  pm->CloseDatabase();
  const std::vector<std::uint8_t> pending = ReadFileBytes(FPending);
  ASSERT_GE(pending.size(), 8u);
  for (std::size_t i = 8; i < pending.size(); ++i) EXPECT_EQ(pending[i], 0) << "slot " << i - 8;
}

// Only a page taken and never committed is given back: one the maps show in use whose
// header still holds the removed State and the mark of a slot that is gone.
TEST_F(DiskPendingAllocationsTest, OnlyPagesStillMarkedAsTakenByAGoneConnectionAreFreed) {
  std::vector<std::int32_t> pages;
  {
    TConnection gone([this] { return Open(); });
    ASSERT_TRUE(gone.Ready());
    for (int i = 0; i < 5; ++i) pages.push_back(gone.Take());
    ASSERT_TRUE(gone.Die());
  }
  struct TCase {
    const char* Name;
    int Offset;  // within the page header
    std::vector<std::uint8_t> Bytes;
    bool Freed;
  };
  const TCase cases[] = {
      {"as the allocation left it", 0, {}, true},
      {"a State a commit writes", 4, {17, 0, 0, 0}, false},
      {"no mark", 32, {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"the mark of a slot never flagged", 36, {7, 0, 0, 0}, false},
      {"a mark beyond every slot", 36, {0xFF, 0xFF, 0xFF, 0x7F}, false},
  };
  std::vector<std::uint8_t> bytes = ReadFileBytes(FPath);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + PagePosition(pages[i]) + c.Offset);
  }
  WriteFileBytes(FPath, bytes);
  const std::set<std::int32_t> used = UsedPages();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(used.count(pages[i]) == 0, cases[i].Freed) << cases[i].Name;
  EXPECT_EQ(used.count(FRoot), 1u);
}

// A page given back keeps the header it had, the mark of the connection that took it
// included. Taken again by a connection that holds no slot (every slot is held by
// others), it must not pass for a page of that first connection once that one is gone:
// the recovery the next open runs would free it under its live owner, whose commit
// then refers to a page the maps call free.
TEST_F(DiskPendingAllocationsTest, APageTakenWithoutASlotNeverPassesForAnothersLeftover) {
  TConnection first([this] { return Open(); });
  ASSERT_TRUE(first.Ready());
  const std::int32_t page = first.Take();
  ASSERT_TRUE(first.RollBack());

  std::unique_ptr<TZDXDiskPageManager> unmarked;
  {
    // Every slot but the first connection's is held here while the next one opens.
    auto blocker = os::FileSystem().Open(FPending, os::TFileAccess::ReadWrite,
                                         os::TFileCreation::OpenExisting, 0600);
    ASSERT_EQ(blocker->LockRange(TZDXDiskPendingAllocations::SlotLockOffset + 1,
                                 TZDXDiskPendingAllocations::MaxSlots - 1),
              0);
    unmarked = Open();
  }
  ASSERT_EQ(AddPage(*unmarked, 0x66), page);
  ASSERT_TRUE(first.Die());

  EXPECT_EQ(UsedPages(), (std::set<std::int32_t>{FRoot, page}));
  unmarked->ApplyChanges(kSession);
  unmarked->CloseDatabase();
  EXPECT_EQ(UsedPages(), (std::set<std::int32_t>{FRoot, page}));
}

// An open that finds a gone connection's pages but cannot give them back (its step
// fails) leaves that slot's flag set for a later open; its own connection must not
// take that slot, or its clean close would clear the flag and the pages stay taken.
TEST_F(DiskPendingAllocationsTest, ASlotWhosePagesCouldNotBeGivenBackIsNotClaimedAgain) {
  std::int32_t left = -1;
  {
    TConnection gone([this] { return Open(); });
    ASSERT_TRUE(gone.Ready());
    left = gone.Take();
    ASSERT_TRUE(gone.Die());
  }
  std::int32_t committed = -1;
  {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    plan->Arm(os::TFileOperation::Write, 1, os::TFault::IOError);
    auto pm = Open();
    ASSERT_EQ(plan->Count(os::TFileOperation::Write), 1u);
    committed = AddPage(*pm, 0x77);
    ASSERT_NE(committed, left);  // the gone connection's page is still taken
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  EXPECT_EQ(UsedPages(), (std::set<std::int32_t>{FRoot, committed}));
}

// A connection that took pages and closes without committing them leaves its flag
// set; one that took none, or committed all, clears it, so no later open has to look.
TEST_F(DiskPendingAllocationsTest, AFlagStaysSetOnlyWhilePagesMayBeLeft) {
  const auto flag = [this] {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(FPending);
    return bytes.size() > 8 ? bytes[8] : 0;
  };
  auto pm = Open();
  EXPECT_EQ(flag(), 0);
  const std::int32_t no = AddPage(*pm, 0x22);
  EXPECT_NE(flag(), 0);
  pm->ApplyChanges(kSession);
  pm->CloseDatabase();
  EXPECT_EQ(flag(), 0);

  pm = Open();
  const std::int32_t left = AddPage(*pm, 0x33);
  pm->CloseDatabase();
  EXPECT_NE(flag(), 0);
  const std::set<std::int32_t> used = UsedPages();
  EXPECT_EQ(used, (std::set<std::int32_t>{FRoot, no}));
  EXPECT_EQ(used.count(left), 0u);
  EXPECT_EQ(flag(), 0);
}

// A transaction that adds many pages in a multi-user file takes them in runs, each
// run one atomic step (one journal, its flushes), not one step per page; what a run
// took beyond the transaction's need is given back by a clean close, by the next open
// after a death, and never handed out twice meanwhile.
TEST_F(DiskPendingAllocationsTest, PagesAreTakenInRunsAndWhatIsLeftOfARunIsGivenBack) {
  constexpr std::int32_t kPages = 700;
  std::set<std::int32_t> committed{FRoot};
  {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto pm = Open();
    const std::uint64_t syncsBefore = plan->Count(os::TFileOperation::Sync);
    for (std::int32_t i = 0; i < kPages; ++i) {
      const std::int32_t no = AddPage(*pm, 0x55);
      ASSERT_TRUE(committed.insert(no).second) << no << " handed out twice";
      const std::vector<std::int32_t>& ahead = pm->ReservedPages();
      ASSERT_EQ(std::count(ahead.begin(), ahead.end(), no), 0) << no;
    }
    // One step per page would flush 3 x kPages times.
    EXPECT_LT(plan->Count(os::TFileOperation::Sync) - syncsBefore, std::uint64_t{3 * 16});
    EXPECT_FALSE(pm->ReservedPages().empty());
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  EXPECT_EQ(UsedPages(), committed);

  TConnection gone([this] { return Open(); });
  ASSERT_TRUE(gone.Ready());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(committed.count(gone.Take()), 0u);
  const std::set<std::int32_t> ahead = gone.TakenAhead();
  EXPECT_FALSE(ahead.empty());
  std::set<std::int32_t> used = UsedPages();
  for (const std::int32_t no : ahead) EXPECT_EQ(used.count(no), 1u) << no;
  ASSERT_TRUE(gone.Die());
  EXPECT_EQ(UsedPages(), committed);
}

// A commit cut short at any of its writes, by a connection that dies there: a
// connection another process holds open all along rolls the commit back before its next
// read, the next open gives back every page the transaction took, those the commit had
// already written among them (a rollback restores no more of such a page than its
// pending mark), and the page it changed reads as before. Also where the change set
// grew beyond what the cache keeps: the changed page and most added ones then wait in
// the spill file until the commit writes them.
TEST_F(DiskPendingAllocationsTest, ACommitCutShortGivesBackThePagesItsTransactionTook) {
  const struct {
    const char* Name;
    int Added;  // pages of more than one run
    bool Spill;
  } cases[] = {{"in memory", 40, false}, {"spilled", TZDXPageManager::SpillFloor + 40, true}};
  // The root's fill when every byte of its data holds the same, else -1.
  const auto rootFill = [&](TZDXDiskPageManager& pm) {
    TZDXHeldPage root(pm, pm.GetPage(kSession, FRoot, ptTableRecord, false));
    const std::uint8_t* data = root->PageData();
    const bool even = std::all_of(data, data + root->PageDataSize(),
                                  [&](std::uint8_t b) { return b == data[0]; });
    return even ? int{data[0]} : -1;
  };
  constexpr int kNothingSpilled = 87;
  int fillBefore = 0x11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::set<std::int32_t> before = UsedPages();
    const std::uint8_t fill = static_cast<std::uint8_t>(0x71 + (&c - cases));
    bool completed = false;
    for (std::uint64_t k = 1; !completed; ++k) {
      SCOPED_TRACE("stopped at write " + std::to_string(k));
      ASSERT_LT(k, 200u) << "the commit never completes";
      auto live = Open();  // reads the root first after the child is gone
      TForkedChild child([&](const TForkedChild::Channel& Parent) {
        auto plan = std::make_shared<os::TFaultPlan>();
        os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
        os::ScopedFileSystem installed(faults);
        auto pm = Open();
        if (c.Spill) pm->SetCacheBudget(1);
        // The page the file held before changes first: the pages added after it push
        // it out to the spill file.
        {
          TZDXHeldPage root(*pm, pm->GetPage(kSession, FRoot, ptTableRecord, false));
          std::memset(root->PageData(), fill, root->PageDataSize());
          root->SetIsDirty(true);
        }
        std::set<std::int32_t> added;
        for (int i = 0; i < c.Added; ++i) added.insert(AddPage(*pm, 0x70));
        if (c.Spill) {
          const TZDXSessionPageInfo* session = pm->FindSession(kSession);
          const auto spilled = [&](std::int32_t No) {
            return session->SpilledPages.count(No) != 0;
          };
          if (!spilled(FRoot) || std::none_of(added.begin(), added.end(), spilled))
            return kNothingSpilled;
        }
        plan->SetStopMode(os::TStopMode::Exit, 86);
        plan->Arm(os::TFileOperation::Write, k, os::TFault::Stop);
        pm->ApplyChanges(kSession);
        plan->Disarm();
        Parent.Send('c');
        return 0;
      });
      ASSERT_TRUE(child.Started());
      completed = child.Receive() == 'c';
      const int code = child.Wait();
      ASSERT_NE(code, kNothingSpilled) << "the changed page or no added page was spilled";
      ASSERT_EQ(code, completed ? 0 : 86);
      EXPECT_EQ(rootFill(*live), completed ? fill : fillBefore)
          << "read by the connection open all along";
      live->CloseDatabase();
      if (completed) break;
      EXPECT_EQ(UsedPages(), before);
      auto pm = Open(false);
      EXPECT_EQ(rootFill(*pm), fillBefore);
      pm->CloseDatabase();
      if (HasFailure()) return;
    }
    // The commit that ran through keeps its pages (the dead connection's leftovers of
    // its runs given back).
    EXPECT_EQ(UsedPages().size(), before.size() + c.Added);
    fillBefore = fill;
  }
}

// A run of pages taken ahead, cut short at any of its writes by a connection that dies
// there, or taken whole by one that dies holding it. Part of the run lies in the file
// (pages committed and freed before), the rest is new at its end, where the run's pages
// go out in one write: the next open finds in use exactly the pages committed before,
// and the pages come back to the next taker.
TEST_F(DiskPendingAllocationsTest, ARunCutShortAtAnyOfItsWritesLeavesNoPageTaken) {
  CommitPagesWithHoles();
  const std::set<std::int32_t> before = UsedPages();
  bool completed = false;
  for (std::uint64_t k = 1; !completed; ++k) {
    SCOPED_TRACE("stopped at write " + std::to_string(k));
    ASSERT_LT(k, 100u) << "the run is never taken";
    TForkedChild child([&](const TForkedChild::Channel& Parent) {
      auto plan = std::make_shared<os::TFaultPlan>();
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      auto pm = Open();
      // Runs of 1, 2, 4 and 8 pages: the next page takes a run of 16, the last five
      // holes and eleven pages past the end.
      for (int i = 0; i < 15; ++i) AddPage(*pm, 0x70);
      if (!pm->ReservedPages().empty()) return 1;
      plan->SetStopMode(os::TStopMode::Exit, 86);
      plan->Arm(os::TFileOperation::Write, k, os::TFault::Stop);
      AddPage(*pm, 0x70);
      plan->Disarm();
      if (pm->ReservedPages().size() != 15) return 2;
      Parent.Send('c');
      // Gone with the run taken: only the marks the run wrote give its pages back.
      ::_exit(0);
    });
    ASSERT_TRUE(child.Started());
    completed = child.Receive() == 'c';
    const int code = child.Wait();
    ASSERT_EQ(code, completed ? 0 : 86);
    EXPECT_EQ(UsedPages(), before);
  }
  // Every page given back is taken again, and a commit keeps them.
  auto pm = Open();
  std::set<std::int32_t> taken;
  for (int i = 0; i < 40; ++i) {
    const std::int32_t no = AddPage(*pm, 0x72);
    ASSERT_EQ(before.count(no), 0u) << no << " is in use";
    ASSERT_TRUE(taken.insert(no).second) << no << " handed out twice";
  }
  pm->ApplyChanges(kSession);
  // The pages in use between the holes kept their data.
  for (const std::int32_t no : before) {
    TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ptTableRecord, false));
    const std::uint8_t fill = no == FRoot ? 0x11 : 0x30;
    EXPECT_EQ(page->PageData()[0], fill) << no;
    EXPECT_EQ(page->PageData()[page->PageDataSize() - 1], fill) << no;
  }
  pm->CloseDatabase();
  std::set<std::int32_t> want = before;
  want.insert(taken.begin(), taken.end());
  EXPECT_EQ(UsedPages(), want);
}

// The power goes out while a run is taken, right after it, or right after the commit
// that uses it (the writes not flushed by then dropped, or torn): the run's end flushes
// nothing of its own, so the next open may find the run undone or kept, never part of
// it, and in neither case a page taken; the commit, once it returned, is kept whole.
// (A power loss inside that commit is DiskCrashSafetyTest's, whose growing cases take
// runs the same way.)
TEST_F(DiskPendingAllocationsTest, APowerLossUndoesARunWholeOrLeavesItToBeGivenBack) {
  CommitPagesWithHoles();
  const std::vector<std::uint8_t> base = ReadFileBytes(FPath);
  const std::set<std::int32_t> before = UsedPages();
  constexpr std::uint64_t kAfterRun = 0;  // no stop inside the run
  constexpr std::uint64_t kAfterCommit = 1000;
  constexpr int kPages = 16;
  const auto check = [&](std::uint64_t Stop, os::TPowerLoss Mode) {
    WriteFileBytes(FPath, base);
    std::error_code ignored;
    fs::remove(FPath + "-journal", ignored);
    fs::remove(FPending, ignored);
    TForkedChild child([&](const TForkedChild::Channel& Parent) {
      auto power = std::make_shared<os::TPowerLossPlan>(Stop + 7);
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), power);
      os::ScopedFileSystem installed(faults);
      auto pm = Open();
      // Runs of 1, 2, 4 and 8 pages: the next page takes a run of 16, five of them
      // holes inside the file and eleven past its end.
      for (int i = 0; i < kPages - 1; ++i) AddPage(*pm, 0x70);
      if (Stop != kAfterRun && Stop != kAfterCommit) power->Arm(os::TFileOperation::Write, Stop, os::TFault::Stop);
      bool stopped = false;
      try {
        AddPage(*pm, 0x70);
        if (Stop == kAfterCommit) pm->ApplyChanges(kSession);
      } catch (const os::EFaultStop&) {
        stopped = true;
      }
      power->Disarm();
      power->LosePower(Mode);
      Parent.Send(stopped ? 's' : 'c');
      // Gone with the power: nothing of the connection is closed or given back.
      ::_exit(0);
      return 0;
    });
    EXPECT_TRUE(child.Started());
    const bool stopped = child.Receive() == 's';
    EXPECT_EQ(child.Wait(), 0);
    std::set<std::int32_t> committed;
    if (Stop == kAfterCommit) {
      const std::set<std::int32_t> now = UsedPages();
      std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                          std::inserter(committed, committed.end()));
      EXPECT_EQ(committed.size(), static_cast<std::size_t>(kPages)) << "the commit was not kept";
    } else {
      EXPECT_EQ(UsedPages(), before);
    }
    // What is free is taken again, and the pages in use kept their data.
    auto pm = Open();
    for (int i = 0; i < 24; ++i) {
      const std::int32_t no = AddPage(*pm, 0x72);
      EXPECT_EQ(before.count(no) + committed.count(no), 0u) << no << " is in use";
    }
    pm->ApplyChanges(kSession);
    for (const std::int32_t no : before) {
      TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ptTableRecord, false));
      EXPECT_EQ(page->PageData()[0], no == FRoot ? 0x11 : 0x30) << no;
    }
    for (const std::int32_t no : committed) {
      TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ptTableRecord, false));
      EXPECT_EQ(page->PageData()[0], 0x70) << no;
    }
    pm->CloseDatabase();
    return stopped;
  };
  for (const os::TPowerLoss mode : {os::TPowerLoss::DropAll, os::TPowerLoss::Tear}) {
    SCOPED_TRACE(mode == os::TPowerLoss::DropAll ? "unflushed writes dropped" : "torn");
    for (const std::uint64_t stop : {kAfterRun, kAfterCommit}) {
      SCOPED_TRACE(stop == kAfterRun ? "right after the run" : "right after the commit");
      EXPECT_FALSE(check(stop, mode));
      if (HasFailure()) return;
    }
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE("at write " + std::to_string(k) + " of the run");
      ASSERT_LT(k, 100u) << "the run is never taken";
      const bool stopped = check(k, mode);
      if (HasFailure() || !stopped) break;
    }
  }
}

// A disk that goes bad right after the database file took a commit and was flushed:
// from then on every flush fails and, where the journal stays sealed, every write and
// truncation too (the journal's invalidation then never reaches it).
class TFailAfterDatabaseFlush : public os::TFaultPlan {
 public:
  TFailAfterDatabaseFlush(std::string Database, bool JournalStaysSealed)
      : FDatabase(std::move(Database)), FJournalStaysSealed(JournalStaysSealed) {}
  void Start() { FStarted = true; }
  bool Failing() const { return FFailing; }
  void BeforeWrite(os::IFile&, std::int64_t, std::int64_t) override { FailIf(FJournalStaysSealed); }
  void BeforeTruncate(os::IFile&, std::int64_t) override { FailIf(FJournalStaysSealed); }
  void AfterSync(os::IFile& File) override {
    FailIf(true);
    if (FStarted && File.Path() == FDatabase) FFailing = true;
  }

 private:
  void FailIf(bool Fail) const {
    if (FFailing && Fail) throw os::EOSError(EIO, "the disk went bad");
  }
  std::string FDatabase;
  bool FJournalStaysSealed;
  bool FStarted = false;
  bool FFailing = false;
};

// A commit whose file was flushed, after which the journal could be neither finished
// nor read back, may or may not be in effect: the next open decides. Until then the
// connection writes nothing more (a retry, another change set), takes no page, and a
// rollback of the change set gives back none of its pages, which the file's state may
// use; after the reopen the file holds one of the two states whole, with sound page
// accounting, and takes changes again without handing out a page in use.
TEST_F(DiskPendingAllocationsTest, ACommitThatMayHaveReachedTheFileIsSettledOnlyByTheNextOpen) {
  const struct {
    const char* Name;
    bool JournalStaysSealed;  // and so the next open rolls the commit back
  } cases[] = {{"journal emptied, commit kept", false}, {"journal left sealed, commit undone", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(FPath);
    fs::remove(FPending);
    fs::remove(TZDXDiskEngineJournal::PathFor(FPath));
    {
      auto pm = std::make_unique<TZDXDiskPageManager>();
      pm->CreateAndOpenDatabase(FPath, {}, kPendingPageSize, 8);
      FRoot = AddPage(*pm, 0x11);
      pm->ApplyChanges(kSession);
    }
    const std::set<std::int32_t> before = UsedPages();
    {
      auto plan = std::make_shared<TFailAfterDatabaseFlush>(FPath, c.JournalStaysSealed);
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      auto pm = Open();
      for (int i = 0; i < 40; ++i) AddPage(*pm, 0x70);
      const auto changeRoot = [&](std::uint8_t Fill) {
        TZDXHeldPage root(*pm, pm->GetPage(kSession, FRoot, ptTableRecord, false));
        std::memset(root->PageData(), Fill, root->PageDataSize());
        root->SetIsDirty(true);
      };
      changeRoot(0x71);
      plan->Start();
      EXPECT_EQ(RaisedCode([&] { pm->ApplyChanges(kSession); }), ZDXErrJournalStateUnknown.Code);
      ASSERT_TRUE(plan->Failing()) << "the commit failed before the file was flushed";
      EXPECT_EQ(RaisedCode([&] { pm->ApplyChanges(kSession); }), ZDXErrJournalStateUnknown.Code)
          << "a retry";
      // Nor is a page handed out, also not one of the run taken ahead (its commit
      // would be refused anyway).
      const auto refusesPages = [&](const char* When) {
        ASSERT_FALSE(pm->ReservedPages().empty()) << When;
        EXPECT_EQ(RaisedCode([&] { AddPage(*pm, 0x73); }), ZDXErrJournalStateUnknown.Code)
            << When;
      };
      refusesPages("in the change set");
      pm->CancelChanges(kSession);
      refusesPages("after the rollback");
      // Refused too (where the journal is still sealed, already the read of the page,
      // which first has the file put back from it: the bad disk refuses that as well).
      EXPECT_NE(RaisedCode([&] {
                  changeRoot(0x72);
                  pm->ApplyChanges(kSession);
                }),
                0)
          << "a change set after the rollback";
      pm->CancelChanges(kSession);
      pm->CloseDatabase();
    }
    const std::set<std::int32_t> used = UsedPages();
    const bool kept = !c.JournalStaysSealed;
    ASSERT_EQ(used.size(), before.size() + (kept ? 40 : 0));
    EXPECT_TRUE(std::includes(used.begin(), used.end(), before.begin(), before.end()));
    auto pm = Open();
    for (const std::int32_t no : used) {
      TZDXHeldPage page(*pm, pm->GetPage(kSession, no, ptTableRecord, false));
      const std::uint8_t expected = no == FRoot ? (kept ? 0x71 : 0x11) : 0x70;
      if (no != FRoot && before.count(no) != 0) continue;
      EXPECT_EQ(page->PageData()[0], expected) << "page " << no;
      EXPECT_EQ(page->PageData()[page->PageDataSize() - 1], expected) << "page " << no;
    }
    std::set<std::int32_t> added;
    for (int i = 0; i < 10; ++i) added.insert(AddPage(*pm, 0x74));
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
    for (const std::int32_t no : added) EXPECT_EQ(used.count(no), 0u) << "page " << no << " given twice";
    EXPECT_EQ(UsedPages().size(), used.size() + added.size());
  }
}

// A connection holds pages ahead only while its transaction adds pages: a commit or
// a rollback gives back what is left of its runs, so another connection finds them
// free while this one stays open.
TEST_F(DiskPendingAllocationsTest, WhatIsLeftOfTheRunsGoesBackWithTheCommitOrRollback) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::set<std::int32_t> before = UsedPages();
    auto pm = Open();
    std::set<std::int32_t> added;
    for (int i = 0; i < 20; ++i) added.insert(AddPage(*pm, 0x5A));
    ASSERT_FALSE(pm->ReservedPages().empty());
    if (commit)
      pm->ApplyChanges(kSession);
    else
      pm->CancelChanges(kSession);
    EXPECT_TRUE(pm->ReservedPages().empty());
    std::set<std::int32_t> expected = before;
    if (commit) expected.insert(added.begin(), added.end());
    EXPECT_EQ(UsedPages(), expected);
    // The next transaction takes runs again, and nothing twice.
    const std::int32_t next = AddPage(*pm, 0x5B);
    EXPECT_EQ(expected.count(next), 0u) << next;
    pm->CancelChanges(kSession);
    pm->CloseDatabase();
    EXPECT_EQ(UsedPages(), expected);
  }
}

// The run taken ahead serves every session of the connection: a rollback of a
// session that added no page leaves it to the session whose transaction is adding
// pages, and that one's end gives back what is left, so no page stays taken.
TEST_F(DiskPendingAllocationsTest, ARollbackThatAddedNoPageLeavesTheRunToTheSessionAddingPages) {
  constexpr std::int32_t kOther = kSession + 1;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::set<std::int32_t> before = UsedPages();
    auto pm = Open();
    std::set<std::int32_t> added;
    for (int i = 0; i < 6; ++i) added.insert(AddPage(*pm, 0x5C));
    const std::vector<std::int32_t> ahead = pm->ReservedPages();
    ASSERT_FALSE(ahead.empty());
    // The other session changes a page it does not add, then rolls back.
    {
      TZDXHeldPage root(*pm, pm->GetPage(kOther, FRoot, ptTableRecord, false));
      root->PageData()[0] ^= 1;
      root->SetIsDirty(true);
    }
    pm->CancelChanges(kOther);
    EXPECT_EQ(pm->ReservedPages(), ahead);
    for (int i = 0; i < 6; ++i) {
      const std::int32_t no = AddPage(*pm, 0x5D);
      EXPECT_TRUE(added.insert(no).second) << no << " handed out twice";
    }
    if (commit)
      pm->ApplyChanges(kSession);
    else
      pm->CancelChanges(kSession);
    EXPECT_TRUE(pm->ReservedPages().empty());
    pm->CloseDatabase();
    std::set<std::int32_t> expected = before;
    if (commit) expected.insert(added.begin(), added.end());
    EXPECT_EQ(UsedPages(), expected);
  }
}

// A file that cannot grow (the disk is full) with a few free pages inside: a run
// longer than what is free fails, and shorter runs are tried down to one page, so a
// transaction gets every free page, as one step per page got them, and only the page
// beyond them fails, with an error and nothing lost.
TEST_F(DiskPendingAllocationsTest, OnAFullDiskShorterRunsTakeEveryFreePage) {
  for (const int removed : {0, 1, 13, 40}) {
    SCOPED_TRACE("pages removed " + std::to_string(removed));
    // Pages in use, then some of them removed (the last one stays, so the file
    // keeps its length).
    std::set<std::int32_t> committed;
    {
      auto pm = Open();
      std::vector<std::int32_t> pages;
      for (int i = 0; i < removed + 1; ++i) pages.push_back(AddPage(*pm, 0x61));
      pm->ApplyChanges(kSession);
      std::sort(pages.begin(), pages.end());
      for (int i = 0; i < removed; ++i) pm->RemovePage(kSession, pages[static_cast<std::size_t>(i)]);
      pm->ApplyChanges(kSession);
      pm->CloseDatabase();
      committed = UsedPages();
    }
    std::int32_t free = 0;
    {
      auto pm = Open(false);
      TZDXDatabaseFreeSpaceManager& fsm = *pm->FreeSpaceManager();
      const std::int32_t total = pm->GetPageCount();
      for (std::int32_t no = 0; no < total; ++no)
        if (!fsm.IsSystemPage(no) && !fsm.GetPageUsageFromPFS(no)) ++free;
      pm->CloseDatabase();
    }
    ASSERT_GE(free, removed);
    std::set<std::int32_t> added;
    {
      auto plan = std::make_shared<os::TFaultPlan>();
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      auto pm = Open();
      plan->Arm(os::TFileOperation::Allocate, 1, os::TFault::NoSpace, true);
      for (std::int32_t i = 0; i < free; ++i) {
        const std::int32_t no = AddPage(*pm, 0x62);
        ASSERT_EQ(committed.count(no), 0u) << no;
        ASSERT_TRUE(added.insert(no).second) << no << " handed out twice";
      }
      EXPECT_NE(RaisedCode([&] { AddPage(*pm, 0x63); }), 0);
      pm->ApplyChanges(kSession);
      pm->CloseDatabase();
    }
    std::set<std::int32_t> expected = committed;
    expected.insert(added.begin(), added.end());
    EXPECT_EQ(UsedPages(), expected);
    // Emptied for the next case.
    auto pm = Open();
    for (const std::int32_t no : expected)
      if (no != FRoot) pm->RemovePage(kSession, no);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
}

// What lies beside the database under the pending file's name: a file of another kind
// is never written and keeps a multi-user connection out with a clear error; one this
// system was making when it stopped is completed; damaged flags make an open look,
// never free a committed page.
TEST_F(DiskPendingAllocationsTest, AForeignOrDamagedPendingFileIsNeverTrustedFurtherThanItsChecks) {
  const std::int32_t committed = [&] {
    auto pm = Open();
    const std::int32_t no = AddPage(*pm, 0x44);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
    return no;
  }();
  std::vector<std::uint8_t> damagedFlags = {'Z', 'D', 'X', 'P', 'E', 'N', 'D', '1'};
  damagedFlags.resize(8 + 300, 0xFF);
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Content;
    bool Foreign;
  };
  const std::vector<TCase> cases = {
      {"text", {'n', 'o', 't', 'e', 's', ' ', 'o', 'f', ' ', 'm', 'i', 'n', 'e', '\n'}, true},
      {"zeros", std::vector<std::uint8_t>(64, 0), true},
      {"empty", {}, false},
      {"cut short while made", {'Z', 'D', 'X'}, false},
      {"damaged flags", damagedFlags, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(FPending, c.Content);
    // Single-user: nothing to record.
    EXPECT_EQ(UsedPages(false), (std::set<std::int32_t>{FRoot, committed}));
    if (c.Foreign) {
      EXPECT_EQ(ReadFileBytes(FPending), c.Content);
      EXPECT_EQ(RaisedCode([&] { Open(); }), ZDXErrPendingForeign.Code);
      EXPECT_EQ(ReadFileBytes(FPending), c.Content);
      continue;
    }
    auto pm = Open();
    const std::int32_t taken = AddPage(*pm, 0x55);
    // Every slot flagged while this connection holds a page taken: the others look,
    // and free nothing.
    if (c.Content == damagedFlags) WriteFileBytes(FPending, damagedFlags);
    const std::set<std::int32_t> others = UsedPages();
    EXPECT_EQ(others, (std::set<std::int32_t>{FRoot, committed, taken}));
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
    EXPECT_EQ(UsedPages(), (std::set<std::int32_t>{FRoot, committed, taken}));
    pm = Open();
    pm->RemovePage(kSession, taken);
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
}

}  // namespace
