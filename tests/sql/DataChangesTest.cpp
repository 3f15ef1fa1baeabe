// INSERT, UPDATE and DELETE beyond what datachanges.test says in SQL: what the
// parser keeps, the helpers the statements share, the locks and retries against
// another process, and a database file named in the statement. The tables are
// made through the table component; the statements run through the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLInsert.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/table/ZDXCursorResult.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/Field.h"
#include "platform/rtl/Clock.h"
#include "tests/access/DataSetSupport.h"
#include "tests/platform/ForkedChild.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/storage/values/HeapCount.h"

namespace {

// The native error of what F raises (0 for none, -1 for another exception).
template <typename F>
std::int32_t NativeErrorOf(F&& f, std::string* Message = nullptr) {
  try {
    f();
  } catch (const EZDXException& e) {
    if (Message != nullptr) *Message = e.Message();
    return e.NativeError;
  } catch (const std::exception& e) {
    if (Message != nullptr) *Message = e.what();
    return -1;
  }
  return 0;
}

std::unique_ptr<TZDXSQLInsert> ParseInsert(const std::string& Sql) {
  TZDXLexer lexer(Sql, nullptr, false);
  if (!lexer.GetNextCommand()) throw std::runtime_error("no command");
  return TZDXSQLCommand::Create<TZDXSQLInsert>(lexer, nullptr);
}

TEST(InsertParseTest, ReadsTargetColumnsAndRows) {
  std::unique_ptr<TZDXSQLInsert> s =
      ParseInsert("INSERT INTO MEMORY \"f.zdx\".[my t] PASSWORD 'pw' (a, [b c], \"d\") "
                  "VALUES (1, 'x', 2 + 3), (NULL, '', -1)");
  EXPECT_TRUE(s->IntoMemory);
  EXPECT_EQ(s->DatabaseFileName, "f.zdx");
  EXPECT_EQ(s->TableName, "my t");
  EXPECT_EQ(s->Password, "pw");
  EXPECT_EQ(s->FieldNames, (std::vector<std::string>{"a", "b c", "d"}));
  ASSERT_EQ(s->FieldValues.size(), 2u);
  EXPECT_EQ(s->FieldValues[0].size(), 3u);
  EXPECT_EQ(s->FieldValues[0][2]->GetValue(true)->AsInteger(), 5);
  EXPECT_TRUE(s->FieldValues[1][0]->GetValue(true)->IsNull());
}

// --- the shared helpers ------------------------------------------------------------

class AssignVariantTest : public OperatorTableFixture {};

TEST_P(AssignVariantTest, StoresByTheFieldsType) {
  auto t = Table("AV");
  t->AdvFieldDefs().Add("I", aftInteger, 0, false);
  t->AdvFieldDefs().Add("L", aftLargeint, 0, false);
  t->AdvFieldDefs().Add("D", aftDate, 0, false);
  t->AdvFieldDefs().Add("T", aftTime, 0, false);
  t->AdvFieldDefs().Add("DT", aftDateTime, 0, false);
  t->AdvFieldDefs().Add("S", aftString, 20, false);
  t->AdvFieldDefs().Add("M", aftMemo, 0, false);
  t->AdvFieldDefs().Add("B", aftBlob, 0, false);
  t->CreateTable();
  FMade.push_back("AV");
  t->Open();
  t->Append();
  // A typed setter keeps a variant's type once it has one: a fresh value each.
  auto assign = [&](const char* Field, const std::function<void(TZDXVariant&)>& Set) {
    TZDXVariant v;
    Set(v);
    AssignVariantToField(&v, t->FieldByName(Field));
  };
  assign("I", [](TZDXVariant& v) { v.SetAsAnsiString("42"); });
  assign("L", [](TZDXVariant& v) { v.SetAsInt64(INT64_C(5000000000)); });
  assign("D", [](TZDXVariant& v) { v.SetAsAnsiString("2024-02-29"); });
  assign("T", [](TZDXVariant& v) { v.SetAsAnsiString("13:14:15"); });
  assign("DT", [](TZDXVariant& v) { v.SetAsAnsiString("2024-02-29 13:14:15"); });
  assign("S", [](TZDXVariant& v) { v.SetAsInteger(7); });
  assign("M", [](TZDXVariant& v) { v.SetAsWideString(u"\u00e4rger"); });
  // Any other value goes into a BLOB as its bytes.
  assign("B", [](TZDXVariant& v) { v.SetAsInteger(0x04030201); });
  t->Post();
  EXPECT_EQ(t->FieldByName("I").AsInteger(), 42);
  EXPECT_EQ(t->FieldByName("L").AsLargeInt(), INT64_C(5000000000));
  EXPECT_EQ(t->FieldByName("D").AsString().substr(0, 10), "2024-02-29");
  EXPECT_EQ(t->FieldByName("S").AsString(), "7");
  EXPECT_EQ(t->FieldByName("M").AsString(), "\xc3\xa4rger");
  EXPECT_EQ(t->FieldByName("B").AsString(), std::string("\x01\x02\x03\x04", 4));
  const double dt = t->FieldByName("DT").AsFloat();
  EXPECT_NEAR(dt - static_cast<long>(dt), (13 * 3600 + 14 * 60 + 15) / 86400.0, 1e-6);
  EXPECT_NEAR(t->FieldByName("T").AsFloat(), (13 * 3600 + 14 * 60 + 15) / 86400.0, 1e-6);

  // NULL clears; no value at all is refused.
  t->Edit();
  assign("I", [](TZDXVariant& v) { v.SetNull(); });
  EXPECT_TRUE(t->FieldByName("I").IsNull());
  EXPECT_EQ(NativeErrorOf([&] { AssignVariantToField(nullptr, t->FieldByName("I")); }), 30359);
  t->Cancel();
}

// A query's rows that the snapshot cannot take raise with the copy's log instead
// of vanishing from the insert.
TEST_P(AssignVariantTest, SnapshotThatLosesRowsRaisesWithTheLog) {
  auto source = Table("SRC");
  source->AdvFieldDefs().Add("A", aftString, 10, false);
  source->CreateTable();
  FMade.push_back("SRC");
  source->Open();
  for (const char* a : {"1", "x", "3"}) {
    source->Append();
    source->FieldByName("A").SetAsString(a);
    source->Post();
  }
  // The snapshot's column becomes a number: the second row cannot go.
  source->AdvFieldDefs().Defs(0)->DataType = aftInteger;
  source->AdvFieldDefs().Defs(0)->Size = 0;
  TZDXTable snapshot;
  snapshot.SetTemporary(true);
  snapshot.SetTableName(MakeUniqueName("TmpTableForInsert"));
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { ImportSnapshot(snapshot, *source); }, &message), 10403);
  EXPECT_NE(message.find("Cannot copy data due to error: "), std::string::npos) << message;
  EXPECT_NE(message.find("Record #2"), std::string::npos) << message;
  snapshot.Close();
  if (snapshot.Exists()) snapshot.DeleteTable();
}

INSTANTIATE_TEST_SUITE_P(Kinds, AssignVariantTest, ::testing::Values("MEMORY", "DISK"));

TEST(DataChangesTest, OnlyLockFailuresAreRetried) {
  auto of = [](auto e) { return IsLockFailure(std::make_exception_ptr(e)); };
  EXPECT_TRUE(of(EZDXEngineError(crRecordLocked, "")));
  EXPECT_TRUE(of(EZDXEngineError(crTableLocked, "")));
  EXPECT_TRUE(of(EZDXException(ZDXErrDMLTableLocked)));
  EXPECT_FALSE(of(EZDXEngineError(-8, "constraint")));
  EXPECT_FALSE(of(EZDXException(ZDXErrInsertLocked)));
  EXPECT_FALSE(of(std::runtime_error("other")));
}

// --- statements through the driver ---------------------------------------------------

class DataChangeStatementTest : public OperatorTableFixture {
 protected:
  void SetUp() override {
    OperatorTableFixture::SetUp();
    FQuery = std::make_unique<TZDXDataSet>();
    FQuery->SetDatabaseName(FDatabase->Name());
    // T: A integer (indexed), B string(10), C double.
    auto t = Table("T");
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->AdvFieldDefs().Add("B", aftString, 10, false);
    t->AdvFieldDefs().Add("C", aftDouble, 0, false);
    t->AdvIndexDefs().Add("IX_A", "A", 0);
    t->CreateTable();
    FMade.push_back("T");
  }
  void TearDown() override {
    FQuery.reset();
    OperatorTableFixture::TearDown();
  }
  std::int64_t Run(const std::string& Sql) {
    TZDXLocalSQLProcessor p(FQuery.get());
    p.PrepareStatement(Sql);
    p.ExecuteQuery();
    return p.RowsAffected();
  }
  // The rows of T as "A|B|C" in physical order, NULL for a null value.
  std::vector<std::string> Rows() {
    auto t = Table("T");
    t->Open();
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next()) {
      std::string line;
      for (int i = 0; i < 3; ++i) {
        data::TField& f = t->Fields()[i];
        line += (i == 0 ? "" : "|") + (f.IsNull() ? std::string("NULL") : f.AsString());
      }
      out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<TZDXDataSet> FQuery;
};

// A table another process locks: UPDATE waits and tries again, DELETE and
// INSERT ... SELECT wait once; an error that is no lock is reported at once.
using DataChangeLockTest = DataChangeStatementTest;

TEST_P(DataChangeLockTest, UpdateRetriesOnlyLockFailures) {
  Run("INSERT INTO T VALUES (1, 'a', 1), (2, 'b', 2)");
  rtl::FakeClock clock;
  rtl::ScopedClock installed(clock);
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
  ASSERT_NE(db, nullptr);
  db->SetMultiUser(true);
  const std::string file = db->DatabaseFileName();
  // The child connects after the parent let the file go: they share nothing open.
  db->Close();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    TZDXLocalSession session;
    session.SetDatabaseName("other");
    session.SetDatabaseFileName(file);
    session.SetMultiUser(true);
    session.SetConnected(true);
    TZDXLocalCursor cursor;
    cursor.SetSession(&session);
    cursor.SetTableName("T");
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    cursor.OpenTableByFieldDefs(f, i, k);
    if (!cursor.LockTable(ltS, 1, 0, true)) return 1;
    parent.Send('h');
    if (parent.Receive() != 'd') return 2;
    cursor.UnlockTable(ltS, false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'h');
  EXPECT_EQ(NativeErrorOf([&] { Run("UPDATE T SET A = A + 1"); }), 20223);
  // 15 attempts of 1125 lock tries 80 ms apart, and 100 ms between attempts.
  EXPECT_EQ(clock.TickCount(), 15u * 1124u * 80u + 14u * 100u);
  const std::uint64_t afterUpdate = clock.TickCount();
  EXPECT_EQ(NativeErrorOf([&] { Run("DELETE FROM T"); }), 20223);
  EXPECT_EQ(clock.TickCount() - afterUpdate, 1124u * 80u);
  // INSERT ... SELECT reads the table but cannot lock it for its rows.
  const std::uint64_t afterDelete = clock.TickCount();
  EXPECT_EQ(NativeErrorOf([&] { Run("INSERT INTO T SELECT * FROM T"); }), 20224);
  EXPECT_GT(clock.TickCount(), afterDelete);
  child.Send('d');
  EXPECT_EQ(child.Wait(), 0);

  // An error of the values fails every attempt alike: no retry, no pause.
  const std::uint64_t before = clock.TickCount();
  EXPECT_NE(NativeErrorOf([&] { Run("UPDATE T SET A = 1 / 0"); }), 0);
  EXPECT_EQ(clock.TickCount(), before);
  // A key the second row cannot take: refused at once, and the cancelled batch
  // takes back the first row's change.
  Run("CREATE UNIQUE INDEX UX_B ON T (B)");
  EXPECT_NE(NativeErrorOf([&] { Run("UPDATE T SET B = 'same'"); }), 0);
  EXPECT_EQ(clock.TickCount(), before);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|a|1", "2|b|2"}));
  EXPECT_EQ(Run("UPDATE T SET A = A + 1"), 2);
  EXPECT_EQ(Run("DELETE FROM T WHERE A = 3"), 1);
}

// A row another process is editing holds its record lock: each UPDATE attempt
// meets it, cancels and is tried again after its pause, and the record lock
// failure is what the caller hears after the last one.
TEST_P(DataChangeLockTest, UpdateRetriesARowAnotherProcessEdits) {
  Run("INSERT INTO T VALUES (1, 'a', 1), (2, 'b', 2)");
  rtl::FakeClock clock;
  rtl::ScopedClock installed(clock);
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
  ASSERT_NE(db, nullptr);
  db->SetMultiUser(true);
  const std::string file = db->DatabaseFileName();
  db->Close();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto other = std::make_unique<TZDXDatabase>();
    other->SetDatabaseName("Editor");
    other->SetDatabaseFileName(file);
    other->SetMultiUser(true);
    other->SetSilentMode(true);
    other->Open();
    TZDXTable t;
    t.SetDatabaseName("Editor");
    t.SetTableName("T");
    t.Open();
    t.First();
    t.Edit();
    parent.Send('h');
    if (parent.Receive() != 'd') return 2;
    t.Cancel();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'h');
  std::int32_t code = 0;
  try {
    Run("UPDATE T SET C = C + 1");
  } catch (const EZDXEngineError& e) {
    code = e.ErrorCode;
  } catch (...) {
    code = 1;
  }
  EXPECT_EQ(code, crRecordLocked);
  // 15 attempts, each waiting 1500 ms for the record (15 tries 100 ms apart),
  // and 100 ms between attempts.
  EXPECT_EQ(clock.TickCount(), 15u * 1500u + 14u * 100u);
  child.Send('d');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|a|1", "2|b|2"}));
  EXPECT_EQ(Run("UPDATE T SET C = C + 1"), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataChangeLockTest, ::testing::Values("DISK"));

// Random INSERT, UPDATE and DELETE statements against a list of rows that
// plays them the plain way: the count of each statement and the rows after it
// agree. The changes move rows forward and backward along the index on A that
// the conditions can use, and INSERT ... SELECT reads the table it fills.
using DataChangeModelTest = DataChangeStatementTest;

TEST_P(DataChangeModelTest, StatementsAgreeWithAPlainModel) {
  struct TRow {
    int A;
    std::string B;
  };
  std::vector<TRow> model;
  std::mt19937 random(4411);
  const auto pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(random); };
  for (int step = 0; step < 120; ++step) {
    std::string sql;
    std::int64_t expected = 0;
    const int x = pick(0, 60);
    const int k = pick(1, 25);
    switch (pick(0, 5)) {
      case 0: {
        const int a1 = pick(0, 60), a2 = pick(0, 60);
        const std::string b1 = "b" + std::to_string(pick(0, 99)), b2 = "b" + std::to_string(pick(0, 99));
        sql = "INSERT INTO T (A, B) VALUES (" + std::to_string(a1) + ", '" + b1 + "'), (" + std::to_string(a2) +
              ", '" + b2 + "')";
        model.push_back({a1, b1});
        model.push_back({a2, b2});
        expected = 2;
        break;
      }
      case 1:
        sql = "UPDATE T SET A = A + " + std::to_string(k) + " WHERE A > " + std::to_string(x);
        for (TRow& r : model)
          if (r.A > x) r.A += k, ++expected;
        break;
      case 2:
        sql = "UPDATE T SET A = A - " + std::to_string(k) + ", B = 'u' WHERE A < " + std::to_string(x);
        for (TRow& r : model)
          if (r.A < x) r.A -= k, r.B = "u", ++expected;
        break;
      case 3: {
        const int hi = x + pick(0, 10);
        sql = "UPDATE T SET B = 'w" + std::to_string(k) + "' WHERE A BETWEEN " + std::to_string(x) + " AND " +
              std::to_string(hi);
        for (TRow& r : model)
          if (r.A >= x && r.A <= hi) r.B = "w" + std::to_string(k), ++expected;
        break;
      }
      case 4: {
        const int y = pick(-20, 15);
        sql = "DELETE FROM T WHERE A < " + std::to_string(y);
        const auto before = model.size();
        model.erase(std::remove_if(model.begin(), model.end(), [&](const TRow& r) { return r.A < y; }),
                    model.end());
        expected = static_cast<std::int64_t>(before - model.size());
        break;
      }
      default: {
        // A narrow range: the table grows, but never doubles.
        sql = "INSERT INTO T (A, B) SELECT A + " + std::to_string(k) + ", B FROM T WHERE A BETWEEN " +
              std::to_string(x) + " AND " + std::to_string(x + 2);
        const std::vector<TRow> before = model;
        for (const TRow& r : before)
          if (r.A >= x && r.A <= x + 2) model.push_back({r.A + k, r.B}), ++expected;
        break;
      }
    }
    ASSERT_EQ(Run(sql), expected) << "step " << step << ": " << sql;
    std::vector<std::string> want;
    for (const TRow& r : model) want.push_back(std::to_string(r.A) + "|" + r.B + "|NULL");
    std::vector<std::string> got = Rows();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << "step " << step << ": " << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataChangeModelTest, ::testing::Values("MEMORY", "DISK"));

// A database file named in the statement is reached through a database
// component of the statement's own.
TEST_P(DataChangeLockTest, StatementsNamingTheDatabaseFile) {
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
  ASSERT_NE(db, nullptr);
  const std::string t = "\"" + db->DatabaseFileName() + "\".T";
  EXPECT_EQ(Run("INSERT INTO " + t + " PASSWORD 'pw' VALUES (1, 'a', 1), (2, 'b', 2)"), 2);
  EXPECT_EQ(Run("UPDATE " + t + " x PASSWORD 'pw' SET B = 'c' WHERE x.A = 2"), 1);
  EXPECT_EQ(Run("DELETE FROM " + t + " WHERE A = 1"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|c|2"}));
}

// The clock of a wait for a lock: at its first pause it runs Pause once.
class TPausingClock final : public rtl::IClock {
 public:
  explicit TPausingClock(std::function<void()> Pause) : FPause(std::move(Pause)) {}
  std::uint64_t TickCount() override { return FNow; }
  void Sleep(std::uint32_t Milliseconds) override {
    FNow += Milliseconds;
    if (FPause) std::exchange(FPause, nullptr)();
  }

 private:
  std::function<void()> FPause;
  std::uint64_t FNow = 0;
};

// The table a run of INSERT ... VALUES keeps open is closed before an INSERT ...
// SELECT runs: while that waits for its table lock, another process may open the
// table of the INSERTs before it exclusively.
TEST_P(DataChangeLockTest, InsertSelectClosesTheTableTheInsertsBeforeKept) {
  Run("CREATE TABLE X (A INTEGER)");
  FMade.push_back("X");
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
  ASSERT_NE(db, nullptr);
  db->SetMultiUser(true);
  const std::string file = db->DatabaseFileName();
  db->Close();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    rtl::FakeClock clock;
    rtl::ScopedClock installed(clock);
    TZDXDatabase other;
    other.SetDatabaseName("other");
    other.SetDatabaseFileName(file);
    other.SetMultiUser(true);
    other.SetSilentMode(true);
    other.Open();
    TZDXTable locked;
    locked.SetDatabaseName("other");
    locked.SetTableName("T");
    locked.Open();
    if (!locked.Handle()->LockTable(ltS, 1, 0, true)) return 1;
    parent.Send('h');
    if (parent.Receive() != 'x') return 2;
    TZDXTable exclusive;
    exclusive.SetDatabaseName("other");
    exclusive.SetTableName("X");
    exclusive.SetExclusive(true);
    char opened = 'o';
    try {
      exclusive.Open();
      exclusive.Close();
    } catch (const std::exception&) {
      opened = 'r';
    }
    locked.Handle()->UnlockTable(ltS, false);
    parent.Send(opened);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'h');
  char opened = 0;
  TPausingClock clock([&] {
    child.Send('x');
    opened = child.Receive();
  });
  rtl::ScopedClock installed(clock);
  EXPECT_EQ(NativeErrorOf([&] { Run("INSERT INTO X VALUES (1); INSERT INTO T SELECT A, B, C FROM T"); }), 0);
  EXPECT_EQ(opened, 'o');
  EXPECT_EQ(child.Wait(), 0);
}

// A run of INSERTs into one table keeps it open from one to the next, and with it
// the password the INSERTs name: no copy of it is freed unwiped, whether the run
// ends well, fails in an INSERT or goes on to another table.
TEST_P(DataChangeLockTest, InsertRunsWipeThePasswordTheyKept) {
  TZDXDatabase* db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
  ASSERT_NE(db, nullptr);
  const std::string secret = "Kennwort-der-Einfuegung-7Q";
  const std::string t = "\"" + db->DatabaseFileName() + "\".T PASSWORD '" + secret + "'";
  const std::string u = "\"" + db->DatabaseFileName() + "\".U PASSWORD '" + secret + "'";
  Run("CREATE TABLE U (A INTEGER)");
  FMade.push_back("U");
  const struct {
    const char* Name;
    std::string Sql;
  } cases[] = {
      {"a run that ends well",
       "INSERT INTO " + t + " VALUES (1, 'a', 1); INSERT INTO " + t + " VALUES (2, 'b', 2)"},
      {"a run whose second INSERT fails",
       "INSERT INTO " + t + " VALUES (3, 'c', 3); INSERT INTO " + t + " VALUES (1 / 0, 'd', 4)"},
      {"a run that goes on to another table",
       "INSERT INTO " + t + " VALUES (5, 'e', 5); INSERT INTO " + u + " VALUES (6); INSERT INTO " + t +
           " VALUES (7, 'f', 7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THeapHold hold;
    NativeErrorOf([&] { Run(c.Sql); });
    EXPECT_FALSE(THeapHold::FreedBlocksHold(secret));
  }
}

}  // namespace
