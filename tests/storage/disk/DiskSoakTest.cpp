// Soak of one multi-user database file: P processes run N transactions each of
// random inserts, updates (BLOBs growing and shrinking, index keys moving) and
// deletes of their own rows in a shared table, and increment their own counter and
// one counter all of them share in a second table. Afterwards the rows and counters
// match what the processes committed, every index checks out and every page is
// accounted for.
//
// CI runs a short soak. A long one runs by setting PAPYRANT_SOAK to
// "<processes>x<transactions>", e.g. PAPYRANT_SOAK=4x10000 tests_storage
// --gtest_filter='DiskSoak*'.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/ChildWait.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/storage/disk/DiskTableWorkload.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"

// Named, so that the workload's names it brings in stay in this file.
namespace soak_test {

namespace fs = std::filesystem;
using namespace disktest;

// Two processes at least, or nothing would be concurrent.
const int kDefaultProcesses = std::max(2, ScaledRounds(3));
const int kDefaultTransactions = ScaledRounds(25);
// The id of the counter every process increments.
constexpr std::int32_t kSharedCounter = 999;
constexpr std::int32_t kIdsPerProcess = 1000000;

// Refusals of a table or of the table list that another process holds: the work
// waits and tries again.
bool IsBusy(const EZDXException& e) { return e.NativeError == 20209 || e.NativeError == 20210; }

// What one process committed, as it reports it.
struct TReport {
  std::int64_t Committed = 0;
  std::int64_t Rows = 0;
  std::int64_t QtySum = 0;
};

class DiskSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXsoak");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/soak.zdx";
    if (const char* scale = std::getenv("PAPYRANT_SOAK")) {
      if (std::sscanf(scale, "%dx%d", &FProcesses, &FTransactions) != 2 || FProcesses < 1 ||
          FTransactions < 1) {
        FProcesses = kDefaultProcesses;
        FTransactions = kDefaultTransactions;
      }
    }
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXLocalSession> Connect(const std::string& SessionName) {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("soak");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(FProcesses + 2);
    s->SetMultiUser(true);
    s->SetSessionName(SessionName);
    s->SetConnected(true);
    return s;
  }

  // One process's work; answers 0 when every transaction either committed or was
  // refused a lock and rolled back, and writes its report.
  int Work(int Process) {
    std::mt19937 random(static_cast<unsigned>(Process * 7919 + 1));
    auto s = Connect("p" + std::to_string(Process));
    TReport report;
    std::map<std::int32_t, TRow> mine;
    std::int32_t nextId = Process * kIdsPerProcess + 1;
    // Opening waits while another process holds a table exclusively.
    std::unique_ptr<TCursor> t, c;
    for (int attempt = 0; !c && attempt < 3000; ++attempt) {
      try {
        if (!t) t = std::make_unique<TCursor>(*s, "T");
        c = std::make_unique<TCursor>(*s, "C");
      } catch (const EZDXException& e) {
        if (!IsBusy(e)) throw;
        ::usleep(2000);
      }
    }
    if (!c) return 7;
    const std::int32_t session = s->SessionID();
    int refusals = 0;
    for (int n = 0; n < FTransactions; ++n) {
      std::map<std::int32_t, TRow> next = mine;
      std::int32_t idAfter = nextId;
      try {
        s->StartTransaction();
        // Each transaction holds both tables read-write: that shuts out every other
        // writer, and the commit or rollback gives it back. An exclusive lock would not
        // do: it is refused while another process has the table open, as every process
        // here has, and it outlives the transaction.
        if (!t->t->LockTable(session, ltRW, 3000, 2, false) ||
            !c->t->LockTable(session, ltRW, 3000, 2, false)) {
          s->Rollback();
          // A lock is given back within one transaction's time: refusals in a row
          // mean one that is never released.
          if (++refusals > 20) {
            std::fprintf(stderr, "process %d, transaction %d: tables stay locked\n", Process, n);
            return 8;
          }
          ::usleep(1000 + static_cast<unsigned>(random() % 20000));
          --n;
          continue;
        }
        refusals = 0;
        const int ops = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < ops; ++i) {
          const int what = static_cast<int>(random() % 10);
          const TRow row{static_cast<std::int32_t>(random() % 50),
                         static_cast<std::int32_t>(random() % 4 == 0 ? 0 : random() % 6000)};
          if (what < 5 || next.empty()) {
            t->Insert(idAfter, next[idAfter] = row);
            ++idAfter;
          } else {
            auto it = next.begin();
            std::advance(it, static_cast<long>(random() % next.size()));
            const std::int32_t id = it->first;
            if (what < 8) {
              t->Update(id, next[id] = row);
            } else {
              t->Delete(id);
              next.erase(id);
            }
          }
        }
        for (const std::int32_t counter : {Process, kSharedCounter}) {
          const std::int32_t value = c->VersionOf(counter);
          if (value < 0) throw EZDXException(1, "counter row missing");
          c->Update(counter, TRow{value + 1, 0});
        }
        s->Commit(false);
      } catch (const EZDXException& e) {
        std::fprintf(stderr, "process %d, transaction %d: %s\n", Process, n, e.what());
        return 3;
      }
      mine = std::move(next);
      nextId = idAfter;
      ++report.Committed;
    }
    t.reset();
    c.reset();
    report.Rows = static_cast<std::int64_t>(mine.size());
    for (const auto& [id, row] : mine) report.QtySum += id * 10 + row.Version;
    s->SetConnected(false);
    std::ofstream out(FDir + "/report" + std::to_string(Process));
    out << report.Committed << ' ' << report.Rows << ' ' << report.QtySum << '\n';
    return out ? 0 : 4;
  }

  std::string FDir;
  std::string FPath;
  int FProcesses = kDefaultProcesses;
  int FTransactions = kDefaultTransactions;
};

TEST_F(DiskSoakTest, ProcessesCommitConcurrentlyAndNothingIsLost) {
  {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("soak");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(FProcesses + 2);
    s->SetPageSize(2048);
    s->CreateDatabase();
  }
  {
    auto s = Connect("setup");
    CreateTable(*s, "T");
    CreateTable(*s, "C");
    {
      TCursor c(*s, "C");
      for (int p = 0; p < FProcesses; ++p) c.Insert(p, TRow{0, 0});
      c.Insert(kSharedCounter, TRow{0, 0});
    }
    s->SetConnected(false);
  }

  const auto started = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < FProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 5;
      try {
        code = Work(p);
      } catch (...) {
        code = 6;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  // Bounded: a generous budget per transaction.
  const auto deadline =
      started + std::chrono::milliseconds(20000 + std::int64_t{FTransactions} * 200);
  for (const pid_t pid : children) {
    int status = 0;
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
    };
    if (!testsupport::WaitForChildExit(pid, status, left)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " did not finish in time";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "process " << pid << " ended with " << testsupport::DescribeWaitStatus(status);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("soak: %d processes x %d transactions in %.1f s\n", FProcesses, FTransactions,
              seconds);
  if (HasFailure()) return;

  auto s = Connect("check");
  std::int64_t committed = 0;
  {
    TCursor t(*s, "T");
    TCursor c(*s, "C");
    // Read also checks the record count each table stores beside its rows.
    const TTable rows = t.Read();
    const TTable counters = c.Read();
    for (int p = 0; p < FProcesses; ++p) {
      TReport report;
      std::ifstream in(FDir + "/report" + std::to_string(p));
      ASSERT_TRUE(in >> report.Committed >> report.Rows >> report.QtySum) << "report of " << p;
      std::int64_t count = 0;
      std::int64_t sum = 0;
      for (const auto& [id, row] : rows) {
        if (id / kIdsPerProcess != p) continue;
        ++count;
        sum += id * 10 + row.Version;
      }
      EXPECT_EQ(count, report.Rows) << "process " << p;
      EXPECT_EQ(sum, report.QtySum) << "process " << p;
      ASSERT_EQ(counters.count(p), 1u);
      EXPECT_EQ(counters.at(p).Version, report.Committed) << "process " << p;
      committed += report.Committed;
    }
    ASSERT_EQ(counters.count(kSharedCounter), 1u);
    EXPECT_EQ(counters.at(kSharedCounter).Version, committed);
    EXPECT_GT(committed, 0);
  }
  const TZDXPageAccounting pages =
      CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
  s->SetConnected(false);
}

}  // namespace soak_test
