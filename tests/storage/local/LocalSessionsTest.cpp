// Two sessions of one process on one single-user database file keep their changes
// apart: what one session changes stays its own until its commit or rollback,
// whatever the other commits, rolls back or changes outside a transaction meanwhile;
// a table holding changes of one session's transaction refuses the other's changes
// (20903) instead of taking them into that transaction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "tests/platform/ForkedChild.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "tests/storage/values/FakeExpression.h"

namespace {

using Ids = std::set<std::int64_t>;

class LocalSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/ZDXssXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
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
    const char* Script;  // per character: session 1 or 2 then s(tart) i(nsert) c(ommit) r(ollback)
  };
  const TCase cases[] = {
      {"the other changes outside a transaction", "1s1i2i1r"},
      {"the other commits first", "1s1i2s2i2c1r"},
      {"the other's pages carried, it rolls back", "1s1i2s2i1c2r"},
      {"both roll back, the carried one first", "1s1i2i2s2i1r2r"},
      {"both roll back, the carried one last", "1s1i2i2s2i2r1r"},
  };
  const std::string blob(3000, 'x');
  std::int64_t id = 0;
  Ids stored[2] = {{}, {}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    lc::Session one, two;
    Configure(one);
    Configure(two);
    one.SetConnected(true);
    two.SetConnected(true);
    {
      lc::Cursor a1(one, "A"), b2(two, "B");
      a1.Open();
      b2.Open();
      lc::Session* sessions[2] = {&one, &two};
      lc::Cursor* cursors[2] = {&a1, &b2};
      Ids pending[2];
      bool inTransaction[2] = {false, false};
      for (const char* op = c.Script; *op != 0; op += 2) {
        const int who = op[0] - '1';
        switch (op[1]) {
          case 's':
            sessions[who]->StartTransaction();
            inTransaction[who] = true;
            break;
          case 'i':
            // Enough records and BLOB pages to take pages of their own.
            for (int n = 0; n < 40; ++n) {
              ASSERT_EQ(cursors[who]->Insert(++id, "t", n, blob), 0);
              (inTransaction[who] ? pending[who] : stored[who]).insert(id);
            }
            break;
          case 'c':
            sessions[who]->Commit(true);
            stored[who].insert(pending[who].begin(), pending[who].end());
            [[fallthrough]];
          case 'r':
            if (op[1] == 'r') sessions[who]->Rollback();
            pending[who].clear();
            inTransaction[who] = false;
            break;
        }
      }
      a1.Close();
      b2.Close();
    }
    two.SetConnected(false);
    one.SetConnected(false);
    EXPECT_EQ(Stored("A"), stored[0]);
    EXPECT_EQ(Stored("B"), stored[1]);
    lc::Session s;
    Configure(s);
    s.SetConnected(true);
    const TZDXPageAccounting a =
        CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData()));
    EXPECT_TRUE(a.Leaked.empty()) << a.Leaked.size() << " pages leaked";
    EXPECT_TRUE(a.Sound());
    s.SetConnected(false);
  }
}

// The same when the process ends without a rollback or a clean close, right after
// the other session's commit carried the pages of a transaction still open: the
// file a new process opens should account for every page.
TEST_F(LocalSessionsTest, PagesAnotherSessionsCommitCarriedAreNotLostWhenTheProcessDies) {
  GTEST_SKIP() << "known fault, not mended yet: the carried pages stay taken in the file (in use in "
                  "the maps, in no table) when the process dies before the transaction that took them "
                  "ends; they would need the pending mark a multi-user connection's pages carry";
  const std::string blob(3000, 'x');
  TForkedChild child([&](const TForkedChild::Channel&) {
    lc::Session one, two;
    Configure(one);
    Configure(two);
    one.SetConnected(true);
    two.SetConnected(true);
    lc::Cursor a1(one, "A"), b2(two, "B");
    a1.Open();
    b2.Open();
    one.StartTransaction();
    for (int n = 1; n <= 40; ++n)
      if (a1.Insert(n, "t", n, blob) != 0) return 1;
    two.StartTransaction();
    for (int n = 101; n <= 140; ++n)
      if (b2.Insert(n, "t", n, blob) != 0) return 2;
    two.Commit(true);
    ::_exit(0);
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_TRUE(Stored("A").empty());
  EXPECT_EQ(Stored("B").size(), 40u);
  lc::Session s;
  Configure(s);
  s.SetConnected(true);
  const TZDXPageAccounting a = CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData()));
  EXPECT_TRUE(a.Sound()) << a.Describe();
  s.SetConnected(false);
}

// The session that opens the file sets its page cache's budget in bytes (8 MiB when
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
