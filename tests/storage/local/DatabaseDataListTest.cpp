// The process-wide list of database objects: it owns them, frees one only when no
// session is connected, and holds its lock against sessions connecting meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "tests/storage/table/FakeCursor.h"

namespace {

class ListDatabase : public TZDXDatabaseData {
 public:
  explicit ListDatabase(std::atomic<int>* Destroyed = nullptr) : destroyed_(Destroyed) {}
  ~ListDatabase() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  TZDXTableData* CreateTableData(TZDXCursor*) override { fake::NotModelled("CreateTableData"); }
  std::int32_t GetNewObjectId() override {
    std::lock_guard guard(FCSect);
    return ++last_;
  }

 private:
  std::atomic<int>* destroyed_;
  std::int32_t last_ = 0;
};

TEST(DatabaseDataList, ObjectsLeaveTheListWhenFreed) {
  std::atomic<int> destroyed = 0;
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  const std::int32_t before = list.Count();
  auto* a = list.Add(std::make_unique<ListDatabase>(&destroyed));
  auto* b = list.Add(std::make_unique<ListDatabase>(&destroyed));
  EXPECT_EQ(list.Count(), before + 2);
  EXPECT_EQ(list.Items(before + 1), b);
  EXPECT_EQ(list.Items(-1), nullptr);
  list.Extract(a).reset();
  EXPECT_EQ(list.Count(), before + 1);
  EXPECT_EQ(list.Items(before), b);

  // With a session connected the object stays; without one the list frees it.
  fake::Session s;
  b->ConnectSession(&s);
  EXPECT_FALSE(list.FreeIfNoSessionsConnected(b));
  b->DisconnectSession(&s);
  EXPECT_TRUE(list.FreeIfNoSessionsConnected(b));
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(list.Count(), before);
}

// Freeing a database object gives the process's free memory back to the system,
// also the large blocks the memory manager keeps for reuse: after the last
// disconnect nothing of a closed database's work stays held.
TEST(DatabaseDataList, FreeingAnObjectGivesKeptBlocksBack) {
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  auto* db = list.Add(std::make_unique<ListDatabase>());
  void* large = MemoryManager.GetMem(std::int64_t{1} << 20);
  MemoryManager.FreeAndNillMem(large);
  const bool kept = MemoryManager.KeptBytes() > 0;
  EXPECT_TRUE(list.FreeIfNoSessionsConnected(db));
  EXPECT_EQ(MemoryManager.KeptBytes(), 0u) << "kept before: " << kept;
}

TEST(DatabaseDataList, FreeAllFreesEveryObject) {
  std::atomic<int> destroyed = 0;
  TZDXDatabaseDataList list;
  list.Add(std::make_unique<ListDatabase>(&destroyed));
  list.Add(std::make_unique<ListDatabase>(&destroyed));
  list.FreeAll();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(list.Count(), 0);
}

// A session that connects under the list's lock cannot lose its database object to
// a concurrent FreeIfNoSessionsConnected: the free waits for the lock, then sees
// the session.
TEST(DatabaseDataList, FreeingWaitsForASessionConnectingOnAnotherThread) {
  std::atomic<int> destroyed = 0;
  TZDXDatabaseData* db = ZDXDatabaseDataList().Add(std::make_unique<ListDatabase>(&destroyed));
  fake::Session s;
  std::atomic<bool> freed = true;
  {
    TZDXDatabaseDataListLock lock;
    std::thread other([&] { freed = ZDXDatabaseDataList().FreeIfNoSessionsConnected(db); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    db->ConnectSession(&s);
    ZDXDatabaseDataList().Unlock();  // let the other thread in, then take it back
    other.join();
    ZDXDatabaseDataList().Lock();
  }
  EXPECT_FALSE(freed);
  EXPECT_EQ(destroyed, 0);
  db->DisconnectSession(&s);
  EXPECT_TRUE(ZDXDatabaseDataList().FreeIfNoSessionsConnected(db));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
