// Two processes take turns on one multi-user table they both keep open, each in
// transactions that keep other writers out: each inserts a row (drawing an autoincrement value as a
// cursor does) and every other turn deletes one of its own rows. The table's stored
// record count and autoincrement sequence must carry both processes' changes, so
// the count matches the rows and no autoincrement value is drawn twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "support/TempPattern.h"
#include "tests/storage/disk/DiskTableWorkload.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineTablePagesCache.h"

// Named, so that the workload's names it brings in stay in this file.
namespace shared_counters_test {

namespace fs = std::filesystem;
using namespace disktest;

constexpr int kCounterRounds = 12;
enum : std::int32_t { fAUTO, fOWNER };

void CreateCountersTable(TZDXLocalSession& s) {
  fake::Cursor c;
  c.SetSession(&s);
  c.SetTableName("A");
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  fields.AddCreated()->SetName("AUTO");
  fields.GetDef(0)->SetFieldDefDataType(aftAutoInc, 0);
  fields.AddCreated()->SetName("OWNER");
  fields.GetDef(1)->SetFieldDefDataType(aftInteger, 0);
  auto* t = static_cast<TZDXDiskTableData*>(s.DatabaseData()->FindOrCreateTableData(&c));
  t->CreateTable(&c, fields, indexes, constraints);
  t->FreeIfNoCursorsConnected();
}

// The rows as stored: autoincrement value -> owner.
std::map<std::int64_t, std::int32_t> CounterScan(TCursor& a, bool& Unique) {
  std::map<std::int64_t, std::int32_t> rows;
  Unique = true;
  a.c.SetIndexName("");
  a.c.FirstPosition = true;
  a.c.LastPosition = false;
  while (a.t->GetRecordBuffer(&a.c, grmNext) == grrOK) {
    TZDXVariant autoValue, owner;
    a.c.GetFieldValue(autoValue, fAUTO, true);
    a.c.GetFieldValue(owner, fOWNER, true);
    Unique = rows.emplace(autoValue.AsInteger(), owner.AsInteger()).second && Unique;
  }
  return rows;
}

class DiskSharedCountersTest : public ::testing::TestWithParam<TZDXLockType> {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXcounters");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/counters.zdx";
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TZDXLocalSession> Connect() {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("counters");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->SetMultiUser(true);
    s->SetConnected(true);
    return s;
  }

  // One turn of a process.
  static void Turn(TZDXLocalSession& s, TCursor& a, int Process, int Round, TZDXLockType Lock) {
    const std::int32_t session = s.SessionID();
    s.StartTransaction();
    // Both keep the table open: the lock a cursor's post takes in a transaction keeps
    // other writers out, not other users.
    if (!a.t->LockTable(session, Lock, 2500, 2, false))
      throw EZDXException(1, "table lock refused");
    std::uint8_t* buffer = a.c.CurrentRecordBuffer();
    a.c.InternalInitRecord(buffer, true);
    TZDXVariant owner;
    owner.SetAsInteger(Process);
    a.c.SetFieldValue(owner, fOWNER, true, nullptr);
    // As a cursor posts an insert: the sequence read fresh, then drawn from.
    a.t->LoadMostUpdated(session);
    a.t->FieldManager()->ApplyAutoincsToRecordBuffer(&s, buffer);
    if (!a.t->InsertRecord(&a.c)) throw EZDXException(1, "insert refused");
    if (Round % 2 == 1) {
      a.c.SetIndexName("");
      a.c.FirstPosition = true;
      a.c.LastPosition = false;
      bool found = false;
      while (!found && a.t->GetRecordBuffer(&a.c, grmNext) == grrOK) {
        TZDXVariant v;
        a.c.GetFieldValue(v, fOWNER, true);
        found = v.AsInteger() == Process;
      }
      if (!found || !a.t->DeleteRecord(&a.c)) throw EZDXException(1, "delete failed");
    }
    s.Commit(false);
    // Every row either process committed so far is seen.
    std::size_t expected = 0;
    for (int q = 0; q < 2; ++q) {
      const int turns = q <= Process ? Round + 1 : Round;
      expected += static_cast<std::size_t>(turns - turns / 2);
    }
    bool unique = true;
    const std::size_t seen = CounterScan(a, unique).size();
    if (seen != expected)
      throw EZDXException(1, "saw " + std::to_string(seen) + " rows of " + std::to_string(expected));
  }

  // A child: waits for its turn on In, answers on Out; exits 0 after all rounds.
  int Child(int Process, int In, int Out, TZDXLockType Lock) {
    try {
      auto s = Connect();
      int code = 0;
      {
        TCursor a(*s, "A");
        for (int r = 0; r < kCounterRounds; ++r) {
          char go = 0;
          if (::read(In, &go, 1) != 1) return 2;
          Turn(*s, a, Process, r, Lock);
          if (::write(Out, "x", 1) != 1) return 3;
        }
      }
      s->SetConnected(false);
      return code;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "process %d: %s\n", Process, e.what());
      return 4;
    }
  }

  std::string FDir;
  std::string FPath;
};

TEST_P(DiskSharedCountersTest, AlternatingProcessesKeepCountAndSequence) {
  {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("counters");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->CreateDatabase();
  }
  {
    auto s = Connect();
    CreateCountersTable(*s);
    s->SetConnected(false);
  }
  int go[2][2], done[2][2];
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(::pipe(go[p]), 0);
    ASSERT_EQ(::pipe(done[p]), 0);
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) ::_exit(Child(p, go[p][0], done[p][1], GetParam()));
  }
  bool ok = true;
  for (int r = 0; r < kCounterRounds && ok; ++r) {
    for (int p = 0; p < 2 && ok; ++p) {
      ok = ::write(go[p][1], "x", 1) == 1;
      pollfd answer{done[p][0], POLLIN, 0};
      char byte = 0;
      ok = ok && ::poll(&answer, 1, 30000) == 1 && ::read(done[p][0], &byte, 1) == 1;
      EXPECT_TRUE(ok) << "process " << p << ", round " << r;
    }
  }
  for (int p = 0; p < 2; ++p) {
    if (!ok) ::kill(children[p], SIGKILL);
    int status = 0;
    ::waitpid(children[p], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
    for (int fd : {go[p][0], go[p][1], done[p][0], done[p][1]}) ::close(fd);
  }
  if (HasFailure()) return;

  auto s = Connect();
  {
    TCursor a(*s, "A");
    bool unique = true;
    const auto rows = CounterScan(a, unique);
    EXPECT_TRUE(unique) << "an autoincrement value was drawn twice";
    // Each process inserted kCounterRounds rows and deleted every other round.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(2 * (kCounterRounds - kCounterRounds / 2)));
    EXPECT_EQ(a.t->InternalGetRecordCount(&a.c), static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(a.t->FieldManager()->GetLastAutoinc(nullptr, fAUTO), 2 * kCounterRounds);
  }
  s->SetConnected(false);
}

// A read-write lock a transaction took ends with it: afterwards the session no longer
// trusts the table state it loaded under the lock, so pages other processes change
// are read again.
TEST_F(DiskSharedCountersTest, TransactionEndForgetsTheReadWriteLocksTableState) {
  {
    auto s = std::make_unique<TZDXLocalSession>();
    s->SetDatabaseName("counters");
    s->SetDatabaseFileName(FPath);
    s->SetMaxSessionCount(4);
    s->CreateDatabase();
  }
  auto s = Connect();
  CreateCountersTable(*s);
  {
    TCursor a(*s, "A");
    const std::int32_t session = s->SessionID();
    TZDXDiskTablePagesCacheManager& cache =
        dynamic_cast<TZDXDiskDatabaseData*>(s->DatabaseData())
            ->DiskPageManager()
            ->TablePagesCacheManager();
    for (const bool commit : {true, false}) {
      s->StartTransaction();
      ASSERT_TRUE(a.t->LockTable(session, ltRW, 10, 1, false));
      a.t->LoadMostUpdated(session);
      std::int32_t state = -1;
      cache.BeginWorkWithTable(session, a.t->TableID());
      EXPECT_TRUE(cache.GetWorkTableState(session, state));
      if (commit)
        s->Commit(false);
      else
        s->Rollback();
      EXPECT_FALSE(cache.GetWorkTableState(session, state)) << (commit ? "commit" : "rollback");
      cache.EndWorkWithTable(session, a.t->TableID());
    }
  }
  s->SetConnected(false);
}

// The lock a cursor's post takes in a transaction, and the read-write lock that
// admits other writers between the turns.
INSTANTIATE_TEST_SUITE_P(Locks, DiskSharedCountersTest, ::testing::Values(ltXIRW, ltRW));

}  // namespace shared_counters_test
