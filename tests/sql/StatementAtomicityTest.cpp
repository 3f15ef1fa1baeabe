// A data-changing statement is all or nothing: when a later row of it fails (a key
// taken, a NULL where none may be, a value outside its range or of the wrong kind),
// the rows it changed before are as they were, every index finds exactly the rows
// there are, and an enclosing transaction goes on with its earlier changes, to be
// committed or rolled back. Each statement runs against the engine (disk, in-memory
// and temporary databases; a file shared between processes, which another process
// then reads) and against SQLite, whose statements are atomic, and the tables must
// agree after the failure and after the transaction's end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/data/Field.h"
#include "support/TempPattern.h"
#include "tests/platform/ForkedChild.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqlitePeer.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

struct TFailingCase {
  const char* Name;
  // The table in each dialect. SQLite keeps a text that is no number in an integer
  // column; a check of its type refuses it there, as the engine does.
  const char* Ours;
  const char* Theirs;
  std::vector<const char*> Seed;
  // Fails on a row after the first.
  const char* Failing;
  // Conditions each looked up on its own, so that an index serves them.
  std::vector<const char*> Lookups;
  // Whether the case applies to append-only tables (no update, no constraint).
  bool AppendOnly;
  // A row the table takes, its key written as '#'.
  const char* Row = "INSERT INTO t (k, v) VALUES (#, 'r')";
};

std::string WithKey(std::string Sql, int Key) {
  Sql.replace(Sql.find('#'), 1, std::to_string(Key));
  return Sql;
}

const std::vector<TFailingCase>& Cases() {
  static const std::vector<TFailingCase> cases = {
      {"InsertValuesKeyTaken", "CREATE TABLE t (k INTEGER, v VARCHAR(10), PRIMARY KEY (k))",
       "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)",
       {"INSERT INTO t VALUES (1, 'a'), (2, 'b')"},
       "INSERT INTO t VALUES (3, 'c'), (4, 'd'), (1, 'x')",
       {"k = 1", "k = 3", "k = 4", "k >= 2"},
       false},
      {"InsertValuesNull", "CREATE TABLE t (k INTEGER UNIQUE, v VARCHAR(10) NOT NULL)",
       "CREATE TABLE t (k INTEGER UNIQUE, v TEXT NOT NULL)",
       {"INSERT INTO t VALUES (1, 'a')"},
       "INSERT INTO t VALUES (3, 'c'), (4, 'd'), (5, NULL)",
       {"k = 3", "k = 5", "k > 0"},
       false},
      {"InsertValuesWrongKind", "CREATE TABLE t (k INTEGER, v VARCHAR(10))",
       "CREATE TABLE t (k INTEGER CHECK (typeof(k) = 'integer'), v TEXT)",
       {"INSERT INTO t VALUES (1, 'a')"},
       "INSERT INTO t VALUES (3, 'c'), (4, 'd'), ('many', 'e')",
       {"k = 3", "k = 1"},
       true},
      // The rows taken back leave no index entry behind: the next row appended
      // would be found under the keys of the ones it follows.
      {"InsertValuesWrongKindIndexed",
       "CREATE TABLE t (k INTEGER, v VARCHAR(10)); "
       "CREATE INDEX t_k ON t (k); CREATE INDEX t_v ON t (v)",
       "CREATE TABLE t (k INTEGER CHECK (typeof(k) = 'integer'), v TEXT); "
       "CREATE INDEX t_k ON t (k); CREATE INDEX t_v ON t (v)",
       {"INSERT INTO t VALUES (1, 'a'), (2, 'b')"},
       "INSERT INTO t VALUES (3, 'c'), (4, 'd'), (5, 'e'), ('many', 'f')",
       {"k = 3", "k = 5", "k >= 2", "v = 'c'", "v = 'r'", "v > 'a'"},
       true},
      {"InsertSelectKeyTaken", "CREATE TABLE t (k INTEGER, v VARCHAR(10), PRIMARY KEY (k))",
       "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)",
       {"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (12, 'c')"},
       "INSERT INTO t SELECT k + 10, v FROM t",
       {"k = 11", "k = 12", "k = 22", "k < 100"},
       false},
      {"UpdateKeyTaken",
       "CREATE TABLE t (k INTEGER UNIQUE, w INTEGER, m MEMO); CREATE INDEX t_w ON t (w)",
       "CREATE TABLE t (k INTEGER UNIQUE, w INTEGER, m TEXT); CREATE INDEX t_w ON t (w)",
       {"INSERT INTO t VALUES (1, 10, 'one'), (2, 20, 'two'), (3, 10, 'three'), (4, 40, 'four')"},
       "UPDATE t SET k = w, m = 'changed'",
       {"k = 1", "k = 10", "k = 20", "k = 40", "w = 10", "w = 20"},
       false,
       "INSERT INTO t (k, w) VALUES (#, 10)"},
      {"UpdateNull", "CREATE TABLE t (k INTEGER UNIQUE, v VARCHAR(10) NOT NULL, w VARCHAR(10))",
       "CREATE TABLE t (k INTEGER UNIQUE, v TEXT NOT NULL, w TEXT)",
       {"INSERT INTO t VALUES (1, 'a', 'x'), (2, 'b', 'y'), (3, 'c', NULL), (4, 'd', 'z')"},
       "UPDATE t SET k = k + 10, v = w",
       {"k = 1", "k = 11", "k = 13", "k > 2"},
       false},
      {"UpdateOutOfRange", "CREATE TABLE t (k INTEGER UNIQUE, n INTEGER MINVALUE -5 MAXVALUE 10)",
       "CREATE TABLE t (k INTEGER UNIQUE, n INTEGER CHECK (n BETWEEN -5 AND 10))",
       {"INSERT INTO t VALUES (1, 1), (2, 2), (3, 7), (4, 3)"},
       "UPDATE t SET n = n + 5, k = k * 100",
       {"k = 1", "k = 100", "k = 300"},
       false,
       "INSERT INTO t (k, n) VALUES (#, 0)"},
  };
  return cases;
}

enum TEnding { AutoCommit, ThenCommit, ThenRollback };

class StatementAtomicityTest : public ::testing::TestWithParam<std::tuple<std::string, TEnding>> {
 protected:
  void SetUp() override {
    ZDXStartExpressionServices();
    const std::string& kind = std::get<0>(GetParam());
    if (kind == "DISK" || kind == "SHARED") {
      std::string dir = testsupport::TempPattern("ZDXatomic");
      ASSERT_NE(mkdtemp(dir.data()), nullptr);
      FDir = dir;
      FName = "atomic";
      FDatabase.SetDatabaseName(FName);
      FDatabase.SetDatabaseFileName(File());
      FDatabase.CreateDatabase();
      FDatabase.SetMultiUser(kind == "SHARED");
    } else {
      FName = kind;
      FDatabase.SetDatabaseName(FName);
      FDatabase.SetTemporary(true);
    }
    FDatabase.Open();
    FQuery.SetDatabaseName(FName);
    FQuery.SetRequestLive(false);
  }
  void TearDown() override {
    // The in-memory and temporary databases outlive the test: a failed one leaves
    // no table or transaction to the next.
    if (FDir.empty()) {
      try {
        if (FDatabase.InTransaction()) FDatabase.Rollback();
      } catch (const std::exception&) {
      }
      for (const char* name : {"t", "s", "u"}) Failure(std::string("DROP TABLE ") + name);
    }
    FQuery.Close();
    FQuery.Disconnect();
    FDatabase.Close();
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
  }

  std::string File() const { return FDir + "/atomic.zdx"; }
  bool AppendOnly() const { return std::get<0>(GetParam()) == "TEMP"; }
  bool Shared() const { return std::get<0>(GetParam()) == "SHARED"; }
  // The temporary database makes no table inside a transaction, also none for a
  // query's result: inside one its tables are read without a query.
  bool Applies() const { return !AppendOnly() || std::get<1>(GetParam()) == AutoCommit; }

  void Exec(const std::string& Sql) {
    FQuery.Close();
    FQuery.SQL().SetText(Sql);
    FQuery.ExecSQL();
  }
  // The error Sql raised (empty when it ran).
  std::string Failure(const std::string& Sql) {
    try {
      Exec(Sql);
    } catch (const std::exception& e) {
      return e.what()[0] == '\0' ? "?" : e.what();
    }
    return {};
  }
  // The rows of the open DataSet from its first on, canonical; closes it.
  static std::vector<std::string> ReadRows(TZDXDataSet& DataSet) {
    std::vector<std::string> out;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
      std::string line;
      for (int i = 0; i < DataSet.Fields().Count(); ++i) {
        data::TField& f = DataSet.Fields()[i];
        line += (i == 0 ? "" : "|") + (f.IsNull() ? std::string("NULL") : f.AsString());
      }
      out.push_back(sqlitepeer::CanonicalRow(line));
    }
    DataSet.Close();
    return out;
  }
  // The rows of Sql run through Query, canonical.
  static std::vector<std::string> RowsOf(TZDXQuery& Query, const std::string& Sql) {
    Query.Close();
    Query.SQL().SetText(Sql);
    Query.Open();
    return ReadRows(Query);
  }
  std::vector<std::string> Rows(const std::string& Sql) { return RowsOf(FQuery, Sql); }
  // The rows of table Name read through a table component (no query, which a
  // transaction of the temporary database cannot run), canonical and sorted.
  std::vector<std::string> TableRows(const std::string& Name) {
    TZDXTable table;
    table.SetDatabaseName(FName);
    table.SetTableName(Name);
    table.Open();
    std::vector<std::string> out = ReadRows(table);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The rows another process reads from the shared file are Want.
  void ExpectSeenElsewhere(const std::string& Sql, const std::vector<std::string>& Want) {
    const std::string file = File();
    // The child opens the file afresh, not through the database object it would
    // inherit from this process.
    FQuery.Close();
    FQuery.Disconnect();
    FDatabase.Close();
    TForkedChild child([&](const TForkedChild::Channel&) {
      TZDXDatabase database;
      database.SetDatabaseName("elsewhere");
      database.SetDatabaseFileName(file);
      database.SetMultiUser(true);
      database.SetConnected(true);
      TZDXQuery query;
      query.SetDatabaseName("elsewhere");
      const bool same = RowsOf(query, Sql) == Want;
      query.Disconnect();
      database.SetConnected(false);
      return same ? 0 : 1;
    });
    FDatabase.Open();
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0) << "another process reads other rows";
  }
  std::vector<std::string> TheirRows(const std::string& Sql) {
    std::vector<std::string> out = FLite.Rows(Sql);
    for (std::string& row : out) row = sqlitepeer::CanonicalRow(row);
    return out;
  }
  // The whole table and each look-up agree with SQLite's; outside a transaction
  // also what another process reads of a shared file.
  void ExpectSameTable(const TFailingCase& Case, const char* When, bool InTransaction = false) {
    SCOPED_TRACE(When);
    const std::string all = "SELECT * FROM t ORDER BY k";
    if (AppendOnly() && InTransaction) {
      std::vector<std::string> theirs = TheirRows(all);
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(TableRows("t"), theirs);
      return;
    }
    EXPECT_EQ(Rows(all), TheirRows(all));
    if (Shared() && !InTransaction) ExpectSeenElsewhere(all, TheirRows(all));
    for (const char* lookup : Case.Lookups) {
      const std::string sql = std::string("SELECT k FROM t WHERE ") + lookup + " ORDER BY k";
      EXPECT_EQ(Rows(sql), TheirRows(sql)) << sql;
    }
  }

  std::string FDir;
  std::string FName;
  TZDXDatabase FDatabase;
  TZDXQuery FQuery;
  sqlitepeer::Lite FLite;
};

TEST_P(StatementAtomicityTest, AFailingStatementLeavesNoRowChanged) {
  const TEnding ending = std::get<1>(GetParam());
  for (const TFailingCase& c : Cases()) {
    if (AppendOnly() && !c.AppendOnly) continue;
    SCOPED_TRACE(c.Name);
    Exec(c.Ours);
    FLite.Exec(c.Theirs);
    for (const char* s : c.Seed) {
      Exec(s);
      FLite.Exec(s);
    }
    if (ending != AutoCommit) {
      Exec("START TRANSACTION");
      FLite.Exec("BEGIN");
      // A change of the transaction before the failing statement stays.
      const std::string before = WithKey(c.Row, 1000);
      Exec(before);
      FLite.Exec(before);
    }
    EXPECT_NE(Failure(c.Failing), "") << c.Failing;
    try {
      FLite.Exec(c.Failing);
      ADD_FAILURE() << "SQLite ran " << c.Failing;
    } catch (const std::runtime_error&) {
    }
    ExpectSameTable(c, "after the failure", ending != AutoCommit);
    if (ending != AutoCommit) {
      const char* end = ending == ThenCommit ? "COMMIT" : "ROLLBACK";
      EXPECT_EQ(Failure(end), "");
      FLite.Exec(end);
      ExpectSameTable(c, end);
    }
    // The table takes changes again.
    const std::string after = WithKey(c.Row, 5000);
    EXPECT_EQ(Failure(after), "");
    FLite.Exec(after);
    ExpectSameTable(c, "after a later insert");
    Exec("DROP TABLE t");
    FLite.Exec("DROP TABLE t");
  }
}

// Values that come from queries: every VALUES row reads the tables as they were
// before the statement, as SQLite's do, also in the temporary database, where the
// statement's own transaction leaves no room for a query's result table.
TEST_P(StatementAtomicityTest, ValuesFromQueriesReadTheTablesBeforeTheStatement) {
  if (!Applies()) GTEST_SKIP() << "no queries in a transaction of the temporary database";
  const TEnding ending = std::get<1>(GetParam());
  const std::vector<const char*> setup = {"CREATE TABLE s (k INTEGER, v INTEGER)", "CREATE TABLE u (k INTEGER)",
                                          "INSERT INTO u VALUES (1)", "INSERT INTO s VALUES (1, 1)"};
  for (const char* sql : setup) {
    Exec(sql);
    FLite.Exec(sql);
  }
  if (ending != AutoCommit) {
    Exec("START TRANSACTION");
    FLite.Exec("BEGIN");
  }
  for (const char* sql : {"INSERT INTO s VALUES (3, 3), ((SELECT COUNT(*) FROM u) + 10, 4)",
                          "INSERT INTO s VALUES (5, (SELECT COUNT(*) FROM s)), (6, (SELECT MAX(k) FROM s))"}) {
    EXPECT_EQ(Failure(sql), "") << sql;
    FLite.Exec(sql);
  }
  if (ending != AutoCommit) {
    const char* end = ending == ThenCommit ? "COMMIT" : "ROLLBACK";
    EXPECT_EQ(Failure(end), "");
    FLite.Exec(end);
  }
  const std::string all = "SELECT k, v FROM s ORDER BY k";
  EXPECT_EQ(Rows(all), TheirRows(all));
  for (const char* sql : {"DROP TABLE s", "DROP TABLE u"}) {
    Exec(sql);
    FLite.Exec(sql);
  }
}

// Another process's record lock refuses a DELETE inside a transaction after it
// deleted rows it cannot put back: the transaction can then only be rolled back,
// which brings every row back; a commit would keep half the statement.
TEST_P(StatementAtomicityTest, AHalfDoneDeleteLeavesOnlyARollback) {
  if (!Shared() || std::get<1>(GetParam()) != ThenRollback) GTEST_SKIP() << "a shared file's record locks";
  Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
  Exec("INSERT INTO t VALUES (1, 1), (2, 2), (3, 3), (4, 4)");
  const std::vector<std::string> all = {"1|1", "2|2", "3|3", "4|4"};
  const std::string file = File();
  FQuery.Close();
  FQuery.Disconnect();
  FDatabase.Close();
  // Holds row 3 in edit until told to let go.
  TForkedChild editor([&](const TForkedChild::Channel& Parent) {
    TZDXDatabase other;
    other.SetDatabaseName("editor");
    other.SetDatabaseFileName(file);
    other.SetMultiUser(true);
    other.Open();
    TZDXTable third;
    third.SetDatabaseName("editor");
    third.SetTableName("t");
    third.Open();
    third.First();
    third.Next();
    third.Next();
    third.Edit();
    Parent.Send('h');
    if (Parent.Receive() != 'd') return 2;
    third.Cancel();
    third.Close();
    other.Close();
    return 0;
  });
  ASSERT_TRUE(editor.Started());
  ASSERT_EQ(editor.Receive(), 'h');
  FDatabase.Open();
  Exec("START TRANSACTION");
  EXPECT_NE(Failure("DELETE FROM t"), "");
  editor.Send('d');
  EXPECT_EQ(editor.Wait(), 0);
  const std::string refused = Failure("COMMIT");
  EXPECT_NE(refused.find("can only be rolled back"), std::string::npos) << refused;
  EXPECT_TRUE(FDatabase.InTransaction());
  EXPECT_EQ(Failure("ROLLBACK"), "");
  EXPECT_EQ(Rows("SELECT k, v FROM t ORDER BY k"), all);
  // The next transaction commits again.
  Exec("START TRANSACTION");
  Exec("DELETE FROM t WHERE k = 4");
  EXPECT_EQ(Failure("COMMIT"), "");
  EXPECT_EQ(Rows("SELECT k, v FROM t ORDER BY k"), std::vector<std::string>(all.begin(), all.end() - 1));
  Exec("DROP TABLE t");
}

// A temporary table is appended to only: inside a transaction an UPDATE, a DELETE
// and a query (whose result table the transaction cannot make) are refused before
// they change a row, a multi-row INSERT is taken back when a later row fails, and
// the transaction goes on with its earlier rows to its commit or rollback.
TEST_P(StatementAtomicityTest, ATemporaryTransactionOutlivesItsRefusedStatements) {
  const TEnding ending = std::get<1>(GetParam());
  if (!AppendOnly() || ending == AutoCommit)
    GTEST_SKIP() << "a transaction of the temporary database";
  Exec("CREATE TABLE t (k INTEGER, v VARCHAR(10)); CREATE INDEX t_k ON t (k)");
  Exec("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
  std::vector<std::string> model = {"1|a", "2|b"};
  Exec("START TRANSACTION");
  Exec("INSERT INTO t VALUES (3, 'c'), (4, 'd')");
  for (const char* row : {"3|c", "4|d"}) model.push_back(row);
  for (const char* sql :
       {"UPDATE t SET v = 'x'", "UPDATE t SET v = 'x' WHERE k = 3", "DELETE FROM t",
        "DELETE FROM t WHERE k = 4", "INSERT INTO t SELECT k + 10, v FROM t",
        "INSERT INTO t VALUES (5, 'e'), (6, 'f'), ('many', 'g')",
        "INSERT INTO t VALUES (7, 'h'), ('many', 'i')"}) {
    SCOPED_TRACE(sql);
    EXPECT_NE(Failure(sql), "");
    EXPECT_EQ(TableRows("t"), model);
  }
  Exec("INSERT INTO t VALUES (8, 'j'), (9, 'k')");
  for (const char* row : {"8|j", "9|k"}) model.push_back(row);
  EXPECT_EQ(TableRows("t"), model);
  if (ending == ThenCommit) {
    EXPECT_EQ(Failure("COMMIT"), "");
  } else {
    EXPECT_EQ(Failure("ROLLBACK"), "");
    model = {"1|a", "2|b"};
  }
  EXPECT_EQ(Rows("SELECT * FROM t ORDER BY k"), model);
  // The index finds exactly the rows there are, none under the keys taken back.
  for (const char* key : {"3", "5", "6", "7", "8"}) {
    std::vector<std::string> want;
    for (const std::string& row : model)
      if (row.rfind(std::string(key) + "|", 0) == 0) want.emplace_back(key);
    EXPECT_EQ(Rows(std::string("SELECT k FROM t WHERE k = ") + key), want);
  }
  Exec("DROP TABLE t");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::string, TEnding>>& Info) {
  static const char* const endings[] = {"AutoCommit", "ThenCommit", "ThenRollback"};
  return std::get<0>(Info.param) + "_" + endings[std::get<1>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatementAtomicityTest,
                         ::testing::Combine(::testing::Values("DISK", "SHARED", "MEMORY", "TEMP"),
                                            ::testing::Values(AutoCommit, ThenCommit, ThenRollback)),
                         CaseName);

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
