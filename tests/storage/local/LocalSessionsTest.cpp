// Two sessions of one process on one single-user database file keep their changes
// apart: what one session changes stays its own until its commit or rollback,
// whatever the other commits, rolls back or changes outside a transaction meanwhile;
// a table holding changes of one session's transaction refuses the other's changes
// (20903) instead of taking them into that transaction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "tests/storage/values/FakeExpression.h"

namespace {

using Ids = std::set<std::int64_t>;

// A script for two sessions of one process on tables A (session 1) and B (session
// 2): per two characters, the session (1 or 2), then s(tart), i(nsert records that
// take pages of their own), c(ommit) or r(ollback). Without sessions the player
// only works out what the file keeps: Stored, the ids each table holds once the
// script has run, whether the process then closes or dies; Id, the last id given.
class TScriptPlayer {
 public:
  TScriptPlayer() = default;
  TScriptPlayer(lc::Session& One, lc::Session& Two) : FSessions{&One, &Two} {
    for (int who = 0; who < 2; ++who) {
      FCursors[who] = std::make_unique<lc::Cursor>(*FSessions[who], who == 0 ? "A" : "B");
      FCursors[who]->Open();
    }
  }
  void Play(const char* Script, Ids (&Stored)[2], std::int64_t& Id) {
    const std::string blob(3000, 'x');
    for (const char* op = Script; *op != 0; op += 2) {
      const int who = op[0] - '1';
      lc::Session* session = FSessions[who];
      switch (op[1]) {
        case 's':
          if (session != nullptr) session->StartTransaction();
          FInTransaction[who] = true;
          break;
        case 'i':
          for (int n = 0; n < 40; ++n) {
            ++Id;
            if (session != nullptr) {
              ASSERT_EQ(FCursors[who]->Insert(Id, "t", n, blob), 0);
            }
            (FInTransaction[who] ? FPending[who] : Stored[who]).insert(Id);
          }
          break;
        case 'c':
        case 'r':
          if (session != nullptr) {
            if (op[1] == 'c')
              session->Commit(true);
            else
              session->Rollback();
          }
          if (op[1] == 'c') Stored[who].insert(FPending[who].begin(), FPending[who].end());
          FPending[who].clear();
          FInTransaction[who] = false;
          break;
      }
    }
  }
  void Close() {
    for (auto& cursor : FCursors)
      if (cursor) cursor->Close();
  }

 private:
  lc::Session* FSessions[2] = {nullptr, nullptr};
  std::unique_ptr<lc::Cursor> FCursors[2];
  Ids FPending[2];
  bool FInTransaction[2] = {false, false};
};

class LocalSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed where there is such a folder: the children commit (and flush)
    // within a bounded wait, which flushes to a disk that other programs keep busy
    // can outlast.
    char shm[] = "/dev/shm/ZDXssXXXXXX";
    std::string tmp = testsupport::TempPattern("ZDXss");
    const char* dir = mkdtemp(shm);
    if (dir == nullptr) dir = mkdtemp(tmp.data());
    ASSERT_NE(dir, nullptr);
    FDir = dir;
    FListCount = ZDXDatabaseDataList().Count();
    TZDXLocalSession creator;
    Configure(creator);
    creator.CreateDatabase();
    lc::Session s;
    Configure(s);
    s.SetConnected(true);
    for (const char* name : {"A", "B"}) {
      TZDXFieldDefs f;
      TZDXIndexDefs i;
      TZDXConstraintDefs k;
      lc::LCDefinitions(f, i, k);
      lc::Cursor c(s, name);
      c->CreateTable(f, i, k);
    }
  }
  void TearDown() override {
    EXPECT_EQ(ZDXDatabaseDataList().Count(), FListCount) << "a database object was left behind";
    std::filesystem::remove_all(FDir);
  }
  void Configure(TZDXLocalSession& s) {
    s.SetDatabaseName("db");
    s.SetDatabaseFileName(FDir + "/db.zdx");
    s.SetMaxSessionCount(4);
    s.SetMultiUser(false);
  }
  // The ids of the table's records as a fresh session reads them from the file.
  std::set<std::int64_t> Stored(const std::string& Table) {
    lc::Session s;
    Configure(s);
    s.SetConnected(true);
    lc::Cursor c(s, Table);
    c.Open();
    const std::vector<std::int64_t> ids = c.IDs();
    return {ids.begin(), ids.end()};
  }

  void Connect(TZDXLocalSession& s) {
    Configure(s);
    s.SetConnected(true);
  }
  // A fresh session finds every page of the file free or in use by a table.
  void ExpectEveryPageAccountedFor() {
    lc::Session s;
    Connect(s);
    const TZDXPageAccounting a = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData()));
    EXPECT_TRUE(a.Sound()) << a.Describe();
    s.SetConnected(false);
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  fake::ScopedServices FServices;
  std::string FDir;
  std::int32_t FListCount = 0;
};

TEST_F(LocalSessionsTest, EachSessionsChangesStayItsOwnUntilItsCommitOrRollback) {
  lc::Session one, two;
  Configure(one);
  Configure(two);
  one.SetConnected(true);
  two.SetConnected(true);
  ASSERT_EQ(one.DatabaseData(), two.DatabaseData());
  EXPECT_NE(one.SessionID(), two.SessionID());
  lc::Cursor a1(one, "A"), b2(two, "B"), a2(two, "A");
  a1.Open();
  b2.Open();
  a2.Open();

  // The other session's change outside a transaction commits only itself.
  one.StartTransaction();
  ASSERT_EQ(a1.Insert(1, "eins", 1), 0);
  ASSERT_EQ(b2.Insert(10, "zehn", 1), 0);
  // A table holding changes of the transaction refuses the other session's change.
  EXPECT_EQ(lc::ErrorCode([&] { a2.Insert(20, "zwanzig", 1); }), ZDXErrMemOtherTransaction.Code);
  a2.Cancel(true);
  // Reads of other sessions get none of the transaction's records (a scan ends
  // with an error result): its pages are its own.
  EXPECT_EQ(Stored("A"), Ids());
  EXPECT_EQ(Stored("B"), Ids({10}));
  one.Rollback();
  EXPECT_EQ(Stored("A"), Ids());
  EXPECT_EQ(Stored("B"), Ids({10}));

  // Each in a transaction: one commits, the other rolls back.
  two.StartTransaction();
  ASSERT_EQ(b2.Insert(11, "elf", 1), 0);
  one.StartTransaction();
  ASSERT_EQ(a1.Insert(2, "zwei", 2), 0);
  one.Commit(true);
  EXPECT_EQ(Stored("A"), Ids({2}));
  // The table the other transaction changed is free again.
  ASSERT_EQ(a2.Insert(21, "einundzwanzig", 1), 0);
  two.Rollback();
  EXPECT_EQ(Stored("A"), Ids({2}));
  EXPECT_EQ(Stored("B"), Ids({10}));

  // The other way round: the second commits while the first rolls back.
  one.StartTransaction();
  ASSERT_EQ(a1.Insert(3, "drei", 3), 0);
  two.StartTransaction();
  ASSERT_EQ(b2.Insert(12, "zwoelf", 2), 0);
  two.Commit(true);
  EXPECT_EQ(Stored("B"), Ids({10, 12}));
  one.Rollback();
  EXPECT_EQ(Stored("A"), Ids({2}));
  EXPECT_EQ(Stored("B"), Ids({10, 12}));
  // A session leaving inside its transaction takes only its own changes with it.
  one.StartTransaction();
  ASSERT_EQ(a1.Insert(4, "vier", 4), 0);
  two.StartTransaction();
  ASSERT_EQ(b2.Insert(13, "dreizehn", 2), 0);
  b2.Close();
  a2.Close();
  two.SetConnected(false);
  one.Commit(true);
  EXPECT_EQ(Stored("A"), Ids({2, 4}));
  EXPECT_EQ(Stored("B"), Ids({10, 12}));
  a1.Close();
  one.SetConnected(false);
}

// Single-user page allocations wait in memory for the next commit, whichever
// session's: a commit takes along pages another session's transaction holds. When that
// transaction rolls back, its pages must be given back in the file too, not only in
// memory until a commit that may never come: each script ends with a clean close, and
// the file must account for every page.
TEST_F(LocalSessionsTest, PagesAnotherSessionsCommitCarriedAreGivenBackByTheRollback) {
  struct TCase {
    const char* Name;
    const char* Script;
  };
  const TCase cases[] = {
      {"the other changes outside a transaction", "1s1i2i1r"},
      {"the other commits first", "1s1i2s2i2c1r"},
      {"the other's pages carried, it rolls back", "1s1i2s2i1c2r"},
      {"both roll back, the carried one first", "1s1i2i2s2i1r2r"},
      {"both roll back, the carried one last", "1s1i2i2s2i2r1r"},
  };
  std::int64_t id = 0;
  Ids stored[2] = {{}, {}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    lc::Session one, two;
    Connect(one);
    Connect(two);
    {
      TScriptPlayer player(one, two);
      player.Play(c.Script, stored, id);
      player.Close();
    }
    two.SetConnected(false);
    one.SetConnected(false);
    EXPECT_EQ(Stored("A"), stored[0]);
    EXPECT_EQ(Stored("B"), stored[1]);
    ExpectEveryPageAccountedFor();
  }
}

// The same when the process dies after the script, without a rollback or a clean
// close: pages a commit carried for a transaction still open are given back by the
// next open, and pages whose transaction committed are kept.
TEST_F(LocalSessionsTest, PagesAnotherSessionsCommitCarriedAreNotLostWhenTheProcessDies) {
  const char* const scripts[] = {
      "1s1i2s2i2c",          // carried, the taker's transaction open
      "1s1i2i",              // carried by a change outside a transaction
      "1s1i2s2i2c1c",        // carried, then committed by the taker
      "1s1i2s2i2c1r",        // carried, then given back
      "1s1i2s2i2c1r1s1i2i",  // given back, taken anew and carried again
  };
  std::int64_t id = 0;
  Ids stored[2] = {{}, {}};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    TForkedChild child([&](const TForkedChild::Channel&) {
      lc::Session one, two;
      Connect(one);
      Connect(two);
      TScriptPlayer player(one, two);
      Ids ignored[2];
      std::int64_t childId = id;
      player.Play(script, ignored, childId);
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0);
    TScriptPlayer().Play(script, stored, id);
    EXPECT_EQ(Stored("A"), stored[0]);
    EXPECT_EQ(Stored("B"), stored[1]);
    ExpectEveryPageAccountedFor();
  }
}

// The session that opens the file sets its page cache's budget in bytes (4 MiB when
// it sets none); one that joins an open file finds the cache as it is.
TEST_F(LocalSessionsTest, TheOpeningSessionSetsTheCacheBudget) {
  auto capacity = [](TZDXLocalSession& S) {
    return static_cast<TZDXDiskDatabaseData*>(S.DatabaseData())->DiskPageManager()->CacheCapacity();
  };
  const std::int32_t pageSize = [&] {
    lc::Session s;
    Configure(s);
    s.SetConnected(true);
    EXPECT_EQ(capacity(s), TZDXPageManager::CacheCapacityFor(MemoryManager.GetFreeMemorySize(),
                                                             TZDXPageManager::DefaultCacheBudget,
                                                             static_cast<std::uint16_t>(s.PageSize())));
    return s.PageSize();
  }();
  lc::Session first, second;
  Configure(first);
  first.SetCacheBudget(std::int64_t{pageSize} * 40 + 1);
  first.SetConnected(true);
  EXPECT_EQ(capacity(first), 40);
  Configure(second);
  second.SetCacheBudget(std::int64_t{pageSize} * 7);
  second.SetConnected(true);
  EXPECT_EQ(capacity(second), 40);
}

}  // namespace
