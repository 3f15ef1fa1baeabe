// Crash safety of a transaction over two disk tables: inserts that split index pages,
// updates that grow and shrink BLOBs, deletes that merge index pages and free record
// and BLOB pages, committed at once. A child process stops at its k-th write or flush,
// loses power there (unflushed writes dropped or torn), or meets ENOSPC / EIO there;
// afterwards both tables hold exactly the rows before or after the transaction, their
// indexes check out and every page of the file is accounted for: none is left taken,
// also where other processes share the file and pages are taken before the commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/disk/JournalFaults.h"
#include "tests/storage/disk/DiskTableWorkload.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/PowerLossPlan.h"
#include "platform/rtl/Clock.h"

// Named, so that the workload's names it brings in stay in this file.
namespace table_crash_test {

namespace fs = std::filesystem;
using namespace disktest;

// Points of the matrix per kind of operation, evenly spread.
const auto kPoints = static_cast<std::uint64_t>(ScaledRounds(40));
constexpr int kStopExit = 86;

struct TState {
  TTable A, B;
  bool operator==(const TState&) const = default;
};

// Multi-user or not: where other processes may share the file, pages reach the file
// before the commit; the next opener gives back those of a cut-short transaction.
class DiskTableCrashTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char pattern[] = "/dev/shm/ZDXtcrashXXXXXX";
    std::string fallback = testsupport::TempPattern("ZDXtcrash");
    char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback.data());
    ASSERT_NE(made, nullptr);
    FDir = made;
    FPath = FDir + "/t.zdx";
    FListCount = ZDXDatabaseDataList().Count();
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    fs::remove_all(FDir);
  }

  std::unique_ptr<TZDXLocalSession> Connect() {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("crash");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(GetParam());
    s->SetConnected(true);
    return s;
  }
  static void Disconnect(std::unique_ptr<TZDXLocalSession>& Session) {
    Session->SetConnected(false);
    Session.reset();
  }


  // Two tables of 60 rows each, BLOBs of several sizes.
  void MakeBase() {
    {
      auto s = std::make_unique<TZDXLocalSession>();
      s->SetDatabaseName("crash");
      s->SetDatabaseFileName(FPath);
      s->SetMaxSessionCount(4);
      s->SetPageSize(1024);
      s->CreateDatabase();
    }
    auto s = Connect();
    CreateTable(*s, "A");
    CreateTable(*s, "B");
    const std::int32_t sizes[] = {0, 60, 900, 2500, 7000};
    for (const char* name : {"A", "B"}) {
      TCursor k(*s, name);
      TTable& rows = name[0] == 'A' ? FOld.A : FOld.B;
      for (std::int32_t id = 1; id <= 60; ++id) {
        rows[id] = TRow{0, sizes[id % 5]};
        k.Insert(id, rows[id]);
      }
    }
    Disconnect(s);
    FBase = Bytes(FPath);
  }
  static std::vector<std::uint8_t> Bytes(const std::string& Path) {
    std::vector<std::uint8_t> b(fs::file_size(Path));
    std::unique_ptr<os::IFile> f =
        os::PosixFileSystem().Open(Path, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    if (!b.empty()) f->ReadExactAt(b.data(), static_cast<std::int64_t>(b.size()), 0);
    return b;
  }
  void RestoreBase() {
    fs::remove(FPath + "-journal");
    fs::remove(FPath + "-pending");
    std::unique_ptr<os::IFile> f = os::PosixFileSystem().Open(
        FPath, os::TFileAccess::ReadWrite, os::TFileCreation::CreateOrTruncate);
    f->WriteAt(FBase.data(), static_cast<std::int64_t>(FBase.size()), 0);
  }

  // The transaction: A takes 50 rows (index splits) and changes BLOB sizes of five,
  // loses ten; B loses 40 rows (index merges, record and BLOB pages freed), changes
  // three and takes two. Answers the state it commits.
  static TState Transact(TZDXLocalSession& s, const TState& From) {
    TState to = From;
    s.StartTransaction();
    {
      TCursor a(s, "A");
      for (std::int32_t id = 1000; id < 1050; ++id) a.Insert(id, to.A[id] = TRow{1, (id * 37) % 3000});
      for (std::int32_t id = 2; id <= 10; id += 2) a.Update(id, to.A[id] = TRow{2, 9000 - id * 800});
      for (std::int32_t id = 11; id <= 20; ++id) {
        a.Delete(id);
        to.A.erase(id);
      }
    }
    {
      TCursor b(s, "B");
      for (std::int32_t id = 21; id <= 60; ++id) {
        b.Delete(id);
        to.B.erase(id);
      }
      for (std::int32_t id = 1; id <= 3; ++id) b.Update(id, to.B[id] = TRow{3, id * 1500});
      for (std::int32_t id = 500; id < 502; ++id) b.Insert(id, to.B[id] = TRow{1, 100});
    }
    // Durable by the commit itself, not by a flush of the whole file afterwards.
    s.Commit(false);
    return to;
  }

  // The state of the file as a new process sees it; every page accounted for.
  TState Read() {
    auto s = Connect();
    TState state;
    {
      TCursor a(*s, "A");
      state.A = a.Read();
      TCursor b(*s, "B");
      state.B = b.Read();
    }
    const TZDXPageAccounting pages =
        CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
    EXPECT_TRUE(pages.Sound()) << pages.Describe();
    Disconnect(s);
    return state;
  }

  // The transaction once without faults, counting its writes and flushes (Counts);
  // answers the state it commits.
  TState CountedRun(std::uint64_t (&Counts)[2]) {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto s = Connect();
    const std::uint64_t w = plan->Count(os::TFileOperation::Write);
    const std::uint64_t f = plan->Count(os::TFileOperation::Sync);
    const TState fresh = Transact(*s, FOld);
    Counts[0] = plan->Count(os::TFileOperation::Write) - w;
    Counts[1] = plan->Count(os::TFileOperation::Sync) - f;
    Disconnect(s);
    return fresh;
  }

  // Runs Body in a child process with the fault file system of Plan installed.
  int InChild(const std::shared_ptr<os::TFaultPlan>& Plan,
              const std::function<int(std::unique_ptr<TZDXLocalSession>&)>& Body) {
    TForkedChild child([&](const TForkedChild::Channel&) {
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), Plan);
      os::ScopedFileSystem installed(faults);
      auto s = Connect();
      const int code = Body(s);
      // Whatever is left open dies with the process.
      ::_exit(code != 0 ? code : (::testing::Test::HasFailure() ? 1 : 0));
      return 0;
    });
    return child.Wait();
  }

  // Body in a child stopped (exit kStopExit) at its K-th operation of Kind.
  int InChildStopped(os::TFileOperation Kind, std::uint64_t K,
                     const std::function<void(TZDXLocalSession&)>& Body) {
    auto stop = std::make_shared<os::TFaultPlan>();
    stop->SetStopMode(os::TStopMode::Exit, kStopExit);
    return InChild(stop, [&](std::unique_ptr<TZDXLocalSession>& s) {
      stop->Arm(Kind, K, os::TFault::Stop);
      Body(*s);
      return 0;
    });
  }
  // Body in a child that loses power at its K-th operation of Kind, its unflushed
  // writes dropped or torn (Mode).
  int InChildLosingPower(os::TFileOperation Kind, std::uint64_t K, os::TPowerLoss Mode,
                         const std::function<void(TZDXLocalSession&)>& Body) {
    auto power = std::make_shared<os::TPowerLossPlan>(K);
    return InChild(power, [&](std::unique_ptr<TZDXLocalSession>& s) {
      power->Arm(Kind, K, os::TFault::Stop);
      try {
        Body(*s);
      } catch (const os::EFaultStop&) {
      }
      power->LosePower(Mode);
      return 0;
    });
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  std::vector<std::uint8_t> FBase;
  TState FOld;
  std::int32_t FListCount = 0;
};

TEST_P(DiskTableCrashTest, ATwoTableTransactionIsAllOrNothing) {
  MakeBase();
  ASSERT_EQ(Read(), FOld);
  std::uint64_t counts[2] = {0, 0};
  const TState fresh = CountedRun(counts);
  ASSERT_EQ(Read(), fresh);
  ASSERT_GT(counts[0], 0u);

  const auto expectOldOrNew = [&](const std::string& Where) {
    SCOPED_TRACE(Where);
    const TState got = Read();
    EXPECT_TRUE(got == FOld || got == fresh) << "neither state";
  };
  // Power lost right after the commit returned: it stays.
  for (const os::TPowerLoss mode : {os::TPowerLoss::DropAll, os::TPowerLoss::Tear}) {
    RestoreBase();
    auto power = std::make_shared<os::TPowerLossPlan>(3);
    EXPECT_EQ(InChild(power,
                      [&](std::unique_ptr<TZDXLocalSession>& s) {
                        Transact(*s, FOld);
                        power->LosePower(mode);
                        return 0;
                      }),
              0);
    SCOPED_TRACE("power loss after the commit");
    EXPECT_EQ(Read(), fresh);
  }

  const os::TFileOperation kinds[] = {os::TFileOperation::Write, os::TFileOperation::Sync};
  for (int kind = 0; kind < 2; ++kind) {
    const std::uint64_t step = std::max<std::uint64_t>(1, counts[kind] / kPoints);
    for (std::uint64_t k = 1; k <= counts[kind]; k += step) {
      const std::string at = std::to_string(kind) + "/" + std::to_string(k);
      // Stopped there.
      RestoreBase();
      EXPECT_EQ(InChildStopped(kinds[kind], k, [&](TZDXLocalSession& s) { Transact(s, FOld); }), kStopExit);
      expectOldOrNew("stop at " + at);
      // Power lost there, unflushed writes dropped or torn.
      for (const os::TPowerLoss mode : {os::TPowerLoss::DropAll, os::TPowerLoss::Tear}) {
        RestoreBase();
        EXPECT_EQ(InChildLosingPower(kinds[kind], k, mode, [&](TZDXLocalSession& s) { Transact(s, FOld); }), 0);
        expectOldOrNew("power loss at " + at + " mode " + std::to_string(static_cast<int>(mode)));
      }
      if (kind != 0) continue;
      // A full disk or a failing one there: a clear error, the old state, and a session
      // that commits the transaction once the disk works again.
      for (const os::TFault fault : {os::TFault::NoSpace, os::TFault::IOError}) {
        RestoreBase();
        auto failing = std::make_shared<os::TFaultPlan>();
        EXPECT_EQ(InChild(failing,
                          [&](std::unique_ptr<TZDXLocalSession>& s) {
                            failing->Arm(os::TFileOperation::Write, k, fault, true);
                            try {
                              Transact(*s, FOld);
                              // Every write of this transaction matters, but for the
                              // invalidation of its journal once it is durable.
                              return OnlyJournalWritesFailed(*failing) ? 0 : 2;
                            } catch (const EZDXException& e) {
                              if (e.NativeError == 0 || std::string(e.what()).empty()) return 3;
                            }
                            failing->Disarm();
                            s->Rollback();
                            Transact(*s, FOld);
                            return 0;
                          }),
                  0)
            << "fault " << static_cast<int>(fault) << " at " << at;
        SCOPED_TRACE("fault at " + at);
        EXPECT_EQ(Read(), fresh);
      }
      if (HasFailure()) return;
    }
  }
}

// Stopped at every flush, the edge of every step of the file (multi-user: every page
// taken is one): the transaction is all or nothing, and no page it took stays taken.
TEST_P(DiskTableCrashTest, AChildStoppedAtAnyFlushLeavesNoPageTaken) {
  MakeBase();
  std::uint64_t counts[2] = {0, 0};
  const TState fresh = CountedRun(counts);
  for (const std::uint64_t k : ScaledPoints(counts[1])) {
    SCOPED_TRACE("stop at flush " + std::to_string(k));
    RestoreBase();
    auto stop = std::make_shared<os::TFaultPlan>();
    stop->SetStopMode(os::TStopMode::Exit, kStopExit);
    ASSERT_EQ(InChild(stop,
                      [&](std::unique_ptr<TZDXLocalSession>& s) {
                        stop->Arm(os::TFileOperation::Sync, k, os::TFault::Stop);
                        Transact(*s, FOld);
                        return 0;
                      }),
              kStopExit);
    const TState got = Read();
    EXPECT_TRUE(got == FOld || got == fresh) << "neither state";
    if (HasFailure()) return;
  }
}

// An index built over a table of several hundred rows (leaves written bottom-up,
// a node above them) by a child stopped at its k-th write or flush, or losing power
// there: afterwards the table has the index whole or not at all, its rows are as
// they were and every page of the file is accounted for.
TEST_P(DiskTableCrashTest, AnIndexBuildIsAllOrNothing) {
  MakeBase();
  {
    auto s = Connect();
    {
      TCursor a(*s, "A");
      for (std::int32_t id = 100; id < 500; ++id) a.Insert(id, FOld.A[id] = TRow{0, 0});
    }
    Disconnect(s);
  }
  FBase = Bytes(FPath);
  const std::function<void(TZDXLocalSession&)> build = [](TZDXLocalSession& s) {
    TCursor a(s, "A");
    TZDXIndexDef byQty;
    byQty.SetName("IX_QTY");
    byQty.AssignByNames({"QTY"}, {""}, {""});
    a.t->AddIndex(byQty, &a.c);
  };
  // Whether A has the index; where it has, the index holds every row in QTY order
  // and checks out.
  const auto hasIndex = [&] {
    EXPECT_EQ(Read(), FOld);
    auto s = Connect();
    bool has = false;
    {
      TCursor a(*s, "A");
      has = a.t->IndexManager()->IndexDefs().GetIndexDefByName("IX_QTY") != nullptr;
      if (has) {
        a.c.SetIndexName("IX_QTY");
        a.c.FirstPosition = true;
        a.c.LastPosition = false;
        std::size_t n = 0;
        std::int32_t last = INT32_MIN;
        while (a.t->GetRecordBuffer(&a.c, grmNext) == grrOK) {
          TZDXVariant qty;
          a.c.GetFieldValue(qty, fQTY, true);
          EXPECT_GE(qty.AsInteger(), last);
          last = qty.AsInteger();
          ++n;
        }
        EXPECT_EQ(n, FOld.A.size());
        auto* tree = dynamic_cast<TZDXBTreeRecordIndex*>(a.t->IndexManager()->OpenIndex(a.c.IndexID()));
        EXPECT_NE(tree, nullptr);
        if (tree != nullptr) tree->CheckIntegrity(s->SessionID());
        a.c.SetIndexName("");
      }
    }
    Disconnect(s);
    return has;
  };
  ASSERT_FALSE(hasIndex());
  std::uint64_t counts[2] = {0, 0};
  {
    auto plan = std::make_shared<os::TFaultPlan>();
    os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
    os::ScopedFileSystem installed(faults);
    auto s = Connect();
    build(*s);
    counts[0] = plan->Count(os::TFileOperation::Write);
    counts[1] = plan->Count(os::TFileOperation::Sync);
    Disconnect(s);
  }
  ASSERT_TRUE(hasIndex());
  ASSERT_GT(counts[0], 0u);
  const os::TFileOperation kinds[] = {os::TFileOperation::Write, os::TFileOperation::Sync};
  for (int kind = 0; kind < 2; ++kind) {
    const std::uint64_t step = std::max<std::uint64_t>(1, counts[kind] / kPoints);
    for (std::uint64_t k = 1; k <= counts[kind]; k += step) {
      SCOPED_TRACE("at " + std::to_string(kind) + "/" + std::to_string(k));
      RestoreBase();
      EXPECT_EQ(InChildStopped(kinds[kind], k, build), kStopExit);
      hasIndex();
      for (const os::TPowerLoss mode : {os::TPowerLoss::DropAll, os::TPowerLoss::Tear}) {
        RestoreBase();
        EXPECT_EQ(InChildLosingPower(kinds[kind], k, mode, build), 0);
        hasIndex();
      }
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Users, DiskTableCrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "MultiUser" : "SingleUser");
                         });

}  // namespace table_crash_test
