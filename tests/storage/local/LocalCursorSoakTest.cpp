// Soak of posts with BLOBs through local cursors of several processes sharing one
// multi-user database file: each process posts new records whose small BLOBs share
// BLOB pages, while the others commit theirs. A post answers a result code and never
// raises, whatever the others hold at that moment (the local cursor promises that
// editing never raises for a lock it cannot get); afterwards every posted record is
// there and every page is accounted for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "support/ProcessBudget.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "tests/storage/disk/ChildProcess.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "tests/storage/values/FakeExpression.h"

namespace {

// Two processes at least, or nothing would be concurrent.
const int kProcesses = std::max(2, ScaledRounds(6));
const int kPosts = ScaledRounds(80);

class LocalCursorSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = testsupport::TempPattern("ZDXls");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FDir = dir;
    TZDXLocalSession creator;
    Configure(creator, "creator");
    creator.CreateDatabase();
    lc::Session s;
    Configure(s, "setup");
    s.SetConnected(true);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(s, "LC");
    c->CreateTable(f, i, k);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  void Configure(TZDXLocalSession& s, const std::string& Name) {
    s.SetDatabaseName("db");
    s.SetDatabaseFileName(FDir + "/db.zdx");
    s.SetMaxSessionCount(kProcesses + 2);
    s.SetMultiUser(true);
    s.SetSessionName(Name);
  }

  // One process: posts kPosts records, each with a BLOB of a few hundred bytes;
  // answers 0 and writes how many posts were taken, or the failure.
  int Work(int Process) {
    std::mt19937 random(static_cast<unsigned>(Process * 104729 + 3));
    lc::Session s;
    Configure(s, "p" + std::to_string(Process));
    s.SetConnected(true);
    lc::Cursor c(s, "LC");
    c.Open();
    int taken = 0;
    for (int n = 0; n < kPosts; ++n) {
      std::string blob(100 + random() % 700, static_cast<char>('a' + Process));
      for (char& ch : blob) ch = static_cast<char>(ch + random() % 3);
      std::int32_t code = 0;
      try {
        code = c.Insert(std::nullopt, "p" + std::to_string(Process), Process, blob);
      } catch (const EZDXException& e) {
        std::fprintf(stderr, "process %d, post %d raised: %s\n", Process, n, e.what());
        return 3;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "process %d, post %d raised: %s\n", Process, n, e.what());
        return 4;
      }
      if (code == 0)
        ++taken;
      else
        c.Cancel(true);
    }
    c.Close();
    s.SetConnected(false);
    std::ofstream out(FDir + "/taken" + std::to_string(Process));
    out << taken << '\n';
    return out ? 0 : 5;
  }

  fake::ScopedServices FServices;
  std::string FDir;
};

TEST_F(LocalCursorSoakTest, PostsWithBLOBsNeverRaiseWhileOthersCommit) {
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 6;
      try {
        code = Work(p);
      } catch (...) {
        code = 7;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  std::vector<TProcessBudget> budgets;
  for (const pid_t pid : children) budgets.emplace_back(pid, std::chrono::seconds(120));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const pid_t pid = children[i];
    const childprocess::TOutcome outcome = childprocess::WaitForChild(pid, budgets[i]);
    EXPECT_TRUE(outcome.Exited && outcome.ExitCode == 0) << pid << ": " << outcome.Describe();
  }
  if (HasFailure()) return;
  std::int64_t taken = 0;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(FDir + "/taken" + std::to_string(p));
    std::int64_t n = 0;
    ASSERT_TRUE(in >> n) << "report of " << p;
    taken += n;
  }
  EXPECT_GT(taken, 0);
  lc::Session s;
  Configure(s, "check");
  s.SetConnected(true);
  {
    lc::Cursor c(s, "LC");
    c.Open();
    std::int64_t rows = 0;
    c->InternalFirst();
    while (c->GetRecordBuffer(grmNext) == grrOK) {
      ASSERT_TRUE(c.Blob().has_value());
      ++rows;
    }
    EXPECT_EQ(rows, taken);
  }
  const TZDXPageAccounting pages =
      CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData()));
  EXPECT_TRUE(pages.Sound()) << pages.Describe();
  s.SetConnected(false);
}

}  // namespace
