// The database object base: sessions, table names, commit and rollback of the
// session's pages, and its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/btree/FakePageManager.h"
#include "engine/storage/table/ZDXBaseEngine.h"

namespace {

// A database with no storage of its own: it counts its destruction in an optional counter and
// hands out object ids.
class Database : public TZDXDatabaseData {
 public:
  explicit Database(std::atomic<int>* Destroyed = nullptr) : destroyed_(Destroyed) {}
  ~Database() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  // Creating table data is not part of these tests and raises.
  TZDXTableData* CreateTableData(TZDXCursor*) override { fake::NotModelled("CreateTableData"); }
  // Takes FCSect, the lock that Lock takes, so a thread already holding the database lock can
  // still get ids.
  std::int32_t GetNewObjectId() override {
    std::lock_guard guard(FCSect);
    return ++last_;
  }
  void SetPageManager(TZDXPageManager* Value) { FPageManager = Value; }

 private:
  std::atomic<int>* destroyed_;
  std::int32_t last_ = 0;
};

// A database whose stored tables are a fixed list.
class StoredTables : public Database {
 public:
  void GetTablesList(std::vector<std::string>& List) override { List = {"Customers", "Orders"}; }
};

// Every connected session gets id 0 rather than a number of its own; disconnecting removes only
// that session from the list.
TEST(DatabaseData, SessionsConnectWithIdZeroAndLeave) {
  Database db;
  fake::Session a, b;
  db.ConnectSession(&a);
  db.ConnectSession(&b);
  EXPECT_EQ(a.SessionID(), 0);
  EXPECT_EQ(db.SessionList().size(), 2u);
  db.DisconnectSession(&a);
  ASSERT_EQ(db.SessionList().size(), 1u);
  EXPECT_EQ(db.SessionList()[0], &b);
  EXPECT_FALSE(db.MultiUser());
  EXPECT_EQ(db.PageManager(), nullptr);
}

// Names match without regard to case but must match whole, so Order does not find Orders; the base
// list of tables is empty.
TEST(DatabaseData, TableExistsWithoutRegardToCase) {
  StoredTables db;
  EXPECT_TRUE(db.TableExists("CUSTOMERS"));
  EXPECT_TRUE(db.TableExists("orders"));
  EXPECT_FALSE(db.TableExists("Order"));
  std::vector<std::string> none;
  Database empty;
  empty.GetTablesList(none);
  EXPECT_TRUE(none.empty());
}

// Commit writes session 0's changed page to the store; a later change is dropped by Rollback,
// leaving only the committed page stored.
TEST(DatabaseData, CommitWritesAndRollbackDropsTheSessionsPages) {
  fake::PageManager pages;
  Database db;
  db.SetPageManager(&pages);
  TZDXPage* page = pages.AddPage(0, 1);
  page->PageData()[0] = 42;
  pages.PutPage(page);
  db.Commit(0, false);
  EXPECT_FALSE(pages.HasChanges(0));
  ASSERT_EQ(pages.Stored.count(0), 1u);
  EXPECT_EQ(pages.StoredByte(0), 42);

  page = pages.AddPage(0, 1);
  pages.PutPage(page);
  EXPECT_TRUE(pages.HasChanges(0));
  db.Rollback(0);
  EXPECT_FALSE(pages.HasChanges(0));
  EXPECT_EQ(pages.Stored.size(), 1u);
  // Detaches the fake page manager, so the database holds no pointer to it when the test ends.
  db.SetPageManager(nullptr);
}

// The lock is taken twice and must be released twice before another thread can get it; if one
// Unlock were missing, join would never return.
TEST(DatabaseData, TheLockIsReentrantAndHeldAgainstOtherThreads) {
  Database db;
  db.Lock();
  db.Lock();
  EXPECT_EQ(db.GetNewObjectId(), 1);  // takes the lock a third time
  EXPECT_EQ(db.GetNewObjectId(), 2);
  db.Unlock();
  db.Unlock();
  std::thread other([&] {
    db.Lock();
    db.Unlock();
  });
  other.join();
}

}  // namespace
