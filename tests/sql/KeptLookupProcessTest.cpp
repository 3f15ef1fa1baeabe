// One row looked up again and again through a kept read-only query with a
// parameter, as a document list shows one document, while another process
// changes the table: every commit that process finished before a look-up shows in
// that look-up, and a writer waiting for its lock between look-ups gets it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "engine/storage/table/ZDXKeptScanPlan.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "support/ForwardingFileSystem.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

// A query that only reads, as a kept look-up is.
void ReadOnly(TZDXQuery& Query, const std::string& Database, const std::string& Text) {
  Query.SetDatabaseName(Database);
  Query.SetReadOnly(true);
  Query.SQL().SetText(Text);
}

class KeptLookupProcessTest : public sqltest::FileDatabaseTest {
 public:
  // The file is made and filled by a connection that is gone again before a test
  // starts its other processes: a child forked while this process has the file
  // open would share its open file, and with it its locks.
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("lookup");
    std::unique_ptr<TZDXDatabase> maker = Connect("maker", File());
    Exec("maker", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))");
    Exec("maker", "CREATE INDEX IX_NAME ON T (NAME)");
    Exec("maker", "INSERT INTO T VALUES (1, 'a', 0), (2, 'b', 0), (3, 'c', 0)");
    maker->SetConnected(false);
  }
  // This process's connection and kept query, after its children are started.
  void ConnectHere() {
    FMain = Connect("main", File());
    FQuery = std::make_unique<TZDXQuery>();
    ReadOnly(*FQuery, "main", "SELECT * FROM T WHERE ID = :ID");
  }
  void TearDown() override {
    FQuery.reset();
    FMain.reset();
    FileDatabaseTest::TearDown();
  }
  std::string File() const { return FileDatabaseTest::File("lookup"); }
  // The row of Id through the kept query, as the benchmark's look-up reads it.
  std::string Lookup(int Id) {
    FQuery->Close();
    FQuery->Params().ParamByName("ID").SetAsInteger(Id);
    FQuery->Open();
    std::string row = RowsOf(*FQuery);
    FQuery->Close();
    return row;
  }

  // The base table component the run Q holds open read its table through, back
  // in the statement's FROM item once the run copied its rows (nullptr when the
  // item keeps none).
  static TZDXTable* KeptTableOf(TZDXQuery& Q) {
    const auto* driver = static_cast<const TZDXSQLProcessor*>(Q.StmtHandle());
    const auto* statement = driver != nullptr ? dynamic_cast<const TZDXSQLUnion*>(driver->Statement()) : nullptr;
    if (statement == nullptr || statement->RootNode() == nullptr || statement->RootNode()->SelectCommand == nullptr)
      return nullptr;
    return statement->RootNode()->SelectCommand->FromTables.at(0)->KeptTable.get();
  }
  // The rows of Q opened with the value Set gives its parameter, or its error.
  // The component the run reads its table through is named Mark when it has no
  // name yet; Named := whether it had that name already (it served an earlier run).
  static std::string MarkedLookup(TZDXQuery& Q, const std::function<void(TZDXQuery&)>& Set, bool& Named,
                                  const std::string& Mark = "KEPT") {
    Named = false;
    return OutcomeOf([&] {
      Q.Close();
      Set(Q);
      Q.Open();
      std::string rows = FieldNamesOf(Q) + RowsOf(Q);
      TZDXTable* table = KeptTableOf(Q);
      if (table != nullptr) {
        Named = table->Name() == Mark;
        if (table->Name().empty()) table->SetName(Mark);
      }
      Q.Close();
      return rows;
    });
  }
  static std::string FieldNamesOf(data::TDataSet& D) {
    std::string out;
    for (int f = 0; f < D.Fields().Count(); ++f) out += D.Fields()[f].FieldName() + " ";
    return out;
  }
  static std::function<void(TZDXQuery&)> IdIs(int Id) {
    return [Id](TZDXQuery& Q) { Q.Params().ParamByName("ID").SetAsInteger(Id); };
  }

  // Plans of Q's table drawn again from a kept one, by the statement of the run Q
  // holds open (0 without one).
  static std::uint32_t RedrawnBy(TZDXQuery& Q) {
    const auto* driver = static_cast<const TZDXSQLProcessor*>(Q.StmtHandle());
    const auto* statement = driver != nullptr ? dynamic_cast<const TZDXSQLUnion*>(driver->Statement()) : nullptr;
    if (statement == nullptr || statement->RootNode() == nullptr || statement->RootNode()->SelectCommand == nullptr)
      return 0;
    const TZDXTableReference& item = *statement->RootNode()->SelectCommand->FromTables.at(0);
    return item.KeptScanPlan != nullptr ? item.KeptScanPlan->Redrawn() : 0;
  }
  // The rows of Q opened with the value Set gives its parameter, or its error;
  // Redrawn := RedrawnBy(Q) during that run.
  static std::string LookupBy(TZDXQuery& Q, const std::function<void(TZDXQuery&)>& Set, std::uint32_t& Redrawn) {
    return OutcomeOf([&] {
      Q.Close();
      Set(Q);
      Q.Open();
      std::string rows = RowsOf(Q);
      Redrawn = RedrawnBy(Q);
      Q.Close();
      return rows;
    });
  }

  // Whether the run Q holds open used the operator tree of the run before.
  static bool TreeResumedBy(TZDXQuery& Q) {
    const auto* driver = static_cast<const TZDXSQLProcessor*>(Q.StmtHandle());
    const auto* statement = driver != nullptr ? dynamic_cast<const TZDXSQLUnion*>(driver->Statement()) : nullptr;
    return statement != nullptr && statement->RootNode() != nullptr &&
           statement->RootNode()->SelectCommand != nullptr && statement->RootNode()->SelectCommand->TreeResumed();
  }
  // The field names and rows of Q opened with the value Set gives its parameter,
  // or its error; Resumed := TreeResumedBy(Q) during that run.
  static std::string ResumedLookup(TZDXQuery& Q, const std::function<void(TZDXQuery&)>& Set, bool& Resumed) {
    Resumed = false;
    return OutcomeOf([&] {
      Q.Close();
      Set(Q);
      Q.Open();
      std::string rows = FieldNamesOf(Q) + RowsOf(Q);
      Resumed = TreeResumedBy(Q);
      Q.Close();
      return rows;
    });
  }
  // The field names and rows of Sql in a query of its own, or its error.
  static std::string FreshRows(const std::string& Database, const std::string& Sql) {
    return OutcomeOf([&] {
      TZDXQuery q;
      q.SetDatabaseName(Database);
      q.SQL().SetText(Sql);
      q.Open();
      return FieldNamesOf(q) + RowsOf(q);
    });
  }

  // Body run over this process's connection to the file, a memory and a
  // temporary database (over a file of its own), each named by its database name
  // and holding a table K (ID, NAME) with an index on NAME and three rows, which
  // is dropped after Body.
  void OverEveryKindOfDatabase(const std::function<void(const char* Database)>& Body) {
    FMain = Connect("main", File());
    CreateFile("temporary");
    TZDXDatabase memory, temporary;
    memory.SetDatabaseName("MEMORY");
    temporary.SetDatabaseName("temporary");
    temporary.SetDatabaseFileName(FileDatabaseTest::File("temporary"));
    for (TZDXDatabase* db : {&memory, &temporary}) {
      db->SetTemporary(true);
      db->Open();
    }
    for (const char* database : {"main", "MEMORY", "temporary"}) {
      SCOPED_TRACE(database);
      Exec(database, "CREATE TABLE K (ID INTEGER, NAME VARCHAR(3), PRIMARY KEY (ID))");
      Exec(database, "CREATE INDEX IX_NAME ON K (NAME)");
      Exec(database, "INSERT INTO K VALUES (1, 'c'), (2, 'b'), (3, 'a')");
      Body(database);
      Exec(database, "DROP TABLE K");
    }
    memory.Close();
    temporary.Close();
  }

  // The body of a writer child: at each 's' from its parent it commits the next
  // step's Statements over its own connection and answers 'k'. Steps outlives the
  // child's start (the body runs in the forked child at once).
  template <class TSteps>
  std::function<int(const TForkedChild::Channel&)> StepWriter(const TSteps& Steps) {
    return [this, &Steps](const TForkedChild::Channel& parent) {
      std::unique_ptr<TZDXDatabase> db = Connect("writer", File());
      for (const auto& s : Steps) {
        if (parent.Receive() != 's') return 1;
        for (const std::string& statement : s.Statements) Exec("writer", statement);
        parent.Send('k');
      }
      db->SetConnected(false);
      return 0;
    };
  }

  // A writer child as StepWriter, that first opens the table T alone at each
  // step and answers 'x' instead of 'k' when that open fails: it fails while
  // any other process holds an open of T.
  template <class TSteps>
  std::function<int(const TForkedChild::Channel&)> ExclusiveStepWriter(const TSteps& Steps) {
    return [this, &Steps](const TForkedChild::Channel& parent) {
      std::unique_ptr<TZDXDatabase> db = Connect("writer", File());
      for (const auto& s : Steps) {
        if (parent.Receive() != 's') return 1;
        const std::string alone = OutcomeOf([] {
          TZDXTable t;
          t.SetDatabaseName("writer");
          t.SetTableName("T");
          t.SetExclusive(true);
          t.Open();
          t.Close();
          return std::string();
        });
        for (const std::string& statement : s.Statements) Exec("writer", statement);
        parent.Send(alone.empty() ? 'k' : 'x');
      }
      db->SetConnected(false);
      return 0;
    };
  }

  std::unique_ptr<TZDXDatabase> FMain;
  std::unique_ptr<TZDXQuery> FQuery;
};

// Between two look-ups of a kept query another process opens the table alone
// and restructures it: the kept query holds no open of the table between its
// runs, and its next run opens its table component again, reading the table as
// that process left it. A run that failed with the table open leaves nothing
// held either, and the next run answers right.
TEST_F(KeptLookupProcessTest, AKeptLookupHoldsNoOpenOfItsTableBetweenRuns) {
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    // Of the divisor 1, which looks up the row of ID 2, or 0, which fails.
    int Divisor;
    std::string Rows;
    // The run reads through the component of the run before.
    bool Same;
  } steps[] = {
      {"nothing", {}, 1, "ID NAME N |2 b 0 ", true},
      {"a column added", {"ALTER TABLE T ADD (EXTRA INTEGER)", "UPDATE T SET EXTRA = 6 WHERE ID = 2"}, 1,
       "ID NAME N EXTRA |2 b 0 6 ", true},
      {"a column renamed", {"ALTER TABLE T RENAME COLUMN NAME TO TITLE"}, 1, "ID TITLE N EXTRA |2 b 0 6 ", true},
      {"a column dropped", {"ALTER TABLE T DROP N"}, 1, "ID TITLE EXTRA |2 b 6 ", true},
      {"an index made", {"CREATE INDEX IX_EXTRA ON T (EXTRA)", "UPDATE T SET EXTRA = 7 WHERE ID = 2"}, 1,
       "ID TITLE EXTRA |2 b 7 ", true},
      {"a run that fails", {}, 0, "error", false},
      {"after the failed run", {"UPDATE T SET EXTRA = 8 WHERE ID = 2"}, 1, "ID TITLE EXTRA |2 b 8 ", false},
      {"made anew with other columns",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, LABEL VARCHAR(5), PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (2, 'q')"},
       1, "ID LABEL |2 q ", true},
  };
  TForkedChild writer(ExclusiveStepWriter(steps));
  ASSERT_TRUE(writer.Started());
  FMain = Connect("main", File());
  TZDXQuery kept;
  ReadOnly(kept, "main", "SELECT * FROM T WHERE ID = 2 / :D");
  const auto lookup = [&](int Divisor, bool& Same) {
    return MarkedLookup(kept, [Divisor](TZDXQuery& Q) { Q.Params().ParamByName("D").SetAsInteger(Divisor); },
                        Same);
  };
  bool same = false;
  EXPECT_EQ(lookup(1, same), "ID NAME N |2 b 0 ");
  EXPECT_FALSE(same);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k') << "another process could not open the table alone";
    const std::string rows = lookup(s.Divisor, same);
    if (s.Rows == "error") {
      EXPECT_EQ(rows.rfind("error", 0), 0u) << rows;
      continue;
    }
    EXPECT_EQ(rows, s.Rows);
    EXPECT_EQ(same, s.Same);
    EXPECT_EQ(rows.substr(rows.find('|')), Rows("main", "SELECT * FROM T WHERE ID = 2"));
  }
  EXPECT_EQ(writer.Wait(), 0);
}

// A kept query over a disk, a memory and a temporary database, its table
// restructured by this process between runs: each run answers as a fresh query
// would. A run reads through the component of the run before while the text and
// the parameters' kinds stay; another kind or text parses anew, with a component
// of its own. A component that served an order through an index is not kept: the
// index may be gone at its next run.
TEST_F(KeptLookupProcessTest, AKeptQueryAnswersAsAFreshOneOverEveryKindOfDatabase) {
  const auto real = [](double Value) {
    return [Value](TZDXQuery& Q) { Q.Params().ParamByName("ID").SetAsFloat(Value); };
  };
  const char* lookup = "SELECT * FROM K WHERE ID = :ID";
  const char* ordered = "SELECT * FROM K WHERE ID >= :ID ORDER BY NAME";
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    const char* Text;
    std::function<void(TZDXQuery&)> Set;
    std::string Rows;
    bool Same;
    // Asked for a live result: the table answers the query itself.
    bool Live = false;
  } steps[] = {
      {"run again", {}, lookup, IdIs(2), "ID NAME |2 b ", true},
      {"a parameter of another kind", {}, lookup, real(2.0), "ID NAME |2 b ", false},
      {"run again", {}, lookup, real(1.0), "ID NAME |1 c ", true},
      {"a column added", {"ALTER TABLE K ADD (EXTRA INTEGER)", "UPDATE K SET EXTRA = 5 WHERE ID = 1"}, lookup,
       real(1.0), "ID NAME EXTRA |1 c 5 ", true},
      {"made anew", {"DROP TABLE K", "CREATE TABLE K (ID INTEGER, NAME VARCHAR(3), PRIMARY KEY (ID))",
                     "CREATE INDEX IX_NAME ON K (NAME)", "INSERT INTO K VALUES (1, 'x'), (2, 'w')"},
       lookup, real(1.0), "ID NAME |1 x ", true},
      {"the parameter's first kind again", {}, lookup, IdIs(2), "ID NAME |2 w ", false},
      {"an order served by an index", {}, ordered, IdIs(1), "ID NAME |2 w |1 x ", false},
      {"that index dropped", {"DROP INDEX K.IX_NAME"}, ordered, IdIs(1), "ID NAME |2 w |1 x ", false},
      {"a live result", {}, lookup, IdIs(2), "ID NAME |2 w ", false, true},
      {"a column added under a live result", {"ALTER TABLE K ADD (EXTRA INTEGER)"}, lookup, IdIs(2),
       "ID NAME EXTRA |2 w NULL ", false, true},
      {"a column dropped under a live result", {"ALTER TABLE K DROP NAME"}, lookup, IdIs(2), "ID EXTRA |2 NULL ",
       false, true},
  };
  OverEveryKindOfDatabase([&](const char* database) {
    TZDXQuery kept;
    ReadOnly(kept, database, lookup);
    bool same = false;
    EXPECT_EQ(MarkedLookup(kept, IdIs(2), same, database), "ID NAME |2 b ");
    for (const auto& s : steps) {
      SCOPED_TRACE(s.Change);
      for (const std::string& statement : s.Statements) Exec(database, statement);
      if (kept.SQL().Text() != s.Text) kept.SQL().SetText(s.Text);
      kept.SetRequestLive(s.Live);
      const std::string rows = MarkedLookup(kept, s.Set, same, database);
      EXPECT_EQ(rows, s.Rows);
      EXPECT_EQ(same, s.Same);
    }
    kept.Close();
  });
}

// Each change is committed by another process between two look-ups of the same
// kept query: rows changed, added and removed, and the table restructured under
// it (its indexes, its columns, the table made anew).
TEST_F(KeptLookupProcessTest, EveryCommitOfAnotherProcessShowsAtTheNextLookup) {
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    std::vector<std::string> Rows;  // of IDs 1, 2 and 4
  } steps[] = {
      {"a row changed", {"UPDATE T SET NAME = 'z', N = 5 WHERE ID = 2"}, {"|1 a 0 ", "|2 z 5 ", ""}},
      {"a row added", {"INSERT INTO T VALUES (4, 'd', 7)"}, {"|1 a 0 ", "|2 z 5 ", "|4 d 7 "}},
      {"a row removed", {"DELETE FROM T WHERE ID = 1"}, {"", "|2 z 5 ", "|4 d 7 "}},
      {"an index dropped", {"DROP INDEX T.IX_NAME", "UPDATE T SET N = 8 WHERE ID = 4"}, {"", "|2 z 5 ", "|4 d 8 "}},
      {"an index made", {"CREATE INDEX IX_N ON T (N)", "INSERT INTO T VALUES (1, 'e', 1)"},
       {"|1 e 1 ", "|2 z 5 ", "|4 d 8 "}},
      {"a column added", {"ALTER TABLE T ADD (EXTRA INTEGER)", "UPDATE T SET EXTRA = 9 WHERE ID = 2"},
       {"|1 e 1 NULL ", "|2 z 5 9 ", "|4 d 8 NULL "}},
      {"emptied and filled", {"TRUNCATE TABLE T", "INSERT INTO T VALUES (2, 'y', 3, 4)"}, {"", "|2 y 3 4 ", ""}},
      {"made anew",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (4, 'w', 2)"},
       {"", "", "|4 w 2 "}},
      {"another table made", {"CREATE TABLE U (A INTEGER)"}, {"", "", "|4 w 2 "}},
      // A rename moves no counter of the table; the look-up's condition then names
      // no column.
      {"a column renamed", {"ALTER TABLE T RENAME COLUMN ID TO K"}, {"error", "error", "error"}},
      {"renamed back", {"ALTER TABLE T RENAME COLUMN K TO ID", "UPDATE T SET N = 3 WHERE ID = 4"},
       {"", "", "|4 w 3 "}},
      // The old table and its files stay, under another name.
      {"renamed away and made anew",
       {"ALTER TABLE T RENAME TO T_OLD", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (1, 'v', 6)"},
       {"|1 v 6 ", "", ""}},
  };
  TForkedChild writer(StepWriter(steps));
  ASSERT_TRUE(writer.Started());
  ConnectHere();
  // A quiet stretch before each change: the look-ups after the first take the
  // managers of the last close back on the unchanged commit counter, so the change
  // meets a table object that would read neither its list nor its definitions.
  constexpr int kQuietLookups = 12;
  for (int i = 0; i < kQuietLookups; ++i) EXPECT_EQ(Lookup(2), "|2 b 0 ");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k');
    const int ids[] = {1, 2, 4};
    for (int n = 0; n < kQuietLookups; ++n) {
      const int i = n % 3;
      const std::string row = OutcomeOf([&] { return Lookup(ids[i]); });
      // An error is known by its start; its text names the column.
      EXPECT_EQ(s.Rows[i] == "error" ? row.substr(0, 5) : row, s.Rows[i]) << "ID " << ids[i] << ": " << row;
    }
  }
  EXPECT_EQ(writer.Wait(), 0);
}

// Another process's commit is cut short between two look-ups of the same kept query,
// at each of its writes in turn (the process ends there, its journal hot): the next
// look-up reads the row as a connection opened afterwards reads it, the commit rolled
// back, or kept once it was durable; never pages the cut left half written. Quiet
// look-ups before each cut have the look-up's table taken back on an unchanged commit
// counter, and its counters read from one look at their page.
TEST_F(KeptLookupProcessTest, ACommitCutShortBetweenLookupsIsNeverSeenHalfDone) {
  const std::string file = File();
  // Forked before this process opens the file; at each 's' it starts a writer of its
  // own that updates row 2 and ends at write k of that change, and answers 'x' when
  // the writer was stopped there, 'd' when it finished first.
  TForkedChild spawner([&](const TForkedChild::Channel& parent) {
    for (std::uint64_t k = 1;; ++k) {
      const char ask = parent.Receive();
      if (ask == 'q') return 0;
      if (ask != 's') return 1;
      TForkedChild writer([&](const TForkedChild::Channel&) {
        auto stop = std::make_shared<os::TFaultPlan>();
        stop->SetStopMode(os::TStopMode::Exit, 86);
        os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), stop);
        os::ScopedFileSystem installed(faults);
        std::unique_ptr<TZDXDatabase> db = Connect("writer", file);
        stop->Arm(os::TFileOperation::Write, k, os::TFault::Stop);
        Exec("writer", "UPDATE T SET N = N + 1 WHERE ID = 2");
        return 0;
      });
      const int code = writer.Wait();
      if (code != 86 && code != 0) return 2;
      parent.Send(code == 86 ? 'x' : 'd');
    }
  });
  ASSERT_TRUE(spawner.Started());
  ConnectHere();
  const auto truth = [&] {
    // A connection of its own: nothing of this process's page cache, its reads
    // after any recovery.
    std::unique_ptr<TZDXDatabase> fresh = Connect("fresh", file);
    std::string row = Rows("fresh", "SELECT * FROM T WHERE ID = 2");
    fresh->SetConnected(false);
    return row;
  };
  // N of row 2 as committed: the cut change rolled back, or kept once durable.
  int n = 0;
  const auto row2 = [](int N) { return "|2 b " + std::to_string(N) + " "; };
  int cuts = 0;
  for (char got = 'x'; got == 'x';) {
    SCOPED_TRACE("cut " + std::to_string(cuts + 1));
    ASSERT_EQ(truth(), row2(n));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Lookup(2), row2(n));
    spawner.Send('s');
    got = spawner.Receive();
    ASSERT_TRUE(got == 'x' || got == 'd') << static_cast<int>(got);
    const std::string row = OutcomeOf([&] { return Lookup(2); });
    if (got == 'd' || row == row2(n + 1)) {
      EXPECT_EQ(row, row2(n + 1));
      ++n;
    } else {
      EXPECT_EQ(row, row2(n));
    }
    EXPECT_EQ(truth(), row);
    EXPECT_EQ(Lookup(3), "|3 c 0 ");
    if (got == 'x') ++cuts;
  }
  spawner.Send('q');
  EXPECT_EQ(spawner.Wait(), 0);
  EXPECT_GT(cuts, 2);
}

// The plan of a kept look-up on a unique key is kept from one run to the next and
// only its key drawn again; a change of the table's definitions by another process
// has the next run plan anew, by the definitions it finds. Each look-up answers as a
// fresh query, while the plan is kept, made anew or not kept at all.
TEST_F(KeptLookupProcessTest, AKeptPlanServesOnlyTheDefinitionsItWasMadeFor) {
  {
    std::unique_ptr<TZDXDatabase> maker = Connect("maker", File());
    Exec("maker", "CREATE TABLE U (K INTEGER, CODE VARCHAR(10), ALT VARCHAR(10), PRIMARY KEY (K))");
    Exec("maker", "CREATE UNIQUE INDEX IX_CODE ON U (CODE)");
    Exec("maker", "INSERT INTO U VALUES (1, 'a', 'z'), (2, 'b', 'y'), (3, 'c', 'x')");
    maker->SetConnected(false);
  }
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    // The table's definitions changed: the first look-up after it plans anew.
    bool Definitions;
    // A unique index serves the look-up: later look-ups draw the kept plan again.
    bool Kept;
    std::string RowsOfB, RowsOfY;
  } steps[] = {
      {"nothing", {}, false, true, "|2 b y ", ""},
      {"a column added", {"ALTER TABLE U ADD (EXTRA INTEGER)", "UPDATE U SET EXTRA = 7 WHERE K = 2"}, true, true,
       "|2 b y 7 ", ""},
      {"a unique index on another column", {"CREATE UNIQUE INDEX IX_ALT ON U (ALT)"}, true, true, "|2 b y 7 ", ""},
      // CODE is now the column the plan's index does not cover, and has an index.
      {"the columns' names swapped",
       {"ALTER TABLE U RENAME COLUMN CODE TO TMP", "ALTER TABLE U RENAME COLUMN ALT TO CODE",
        "ALTER TABLE U RENAME COLUMN TMP TO ALT"},
       true, true, "", "|2 b y 7 "},
      {"the index the plan used dropped", {"DROP INDEX U.IX_ALT"}, true, false, "", "|2 b y 7 "},
      {"a unique index made again", {"CREATE UNIQUE INDEX IX_AGAIN ON U (CODE)"}, true, true, "", "|2 b y 7 "},
      {"emptied and filled", {"TRUNCATE TABLE U", "INSERT INTO U VALUES (4, 'y', 'b', 1)"}, false, true,
       "|4 y b 1 ", ""},
      // The index of the old table's name is not unique in the new one: a plan
      // kept from before would stop at the first of two rows.
      {"made anew under the same name",
       {"DROP TABLE U", "CREATE TABLE U (K INTEGER, CODE VARCHAR(10), ALT VARCHAR(10), PRIMARY KEY (K))",
        "CREATE INDEX IX_CODE ON U (CODE)", "INSERT INTO U VALUES (1, 'y', 'p'), (5, 'y', 'q'), (6, 'b', 'r')"},
       true, false, "|6 b r ", "|1 y p |5 y q "},
  };
  TForkedChild writer(StepWriter(steps));
  ASSERT_TRUE(writer.Started());
  FMain = Connect("main", File());
  TZDXQuery kept;
  ReadOnly(kept, "main", "SELECT * FROM U WHERE CODE = :C");
  std::uint32_t redrawn = 0;
  const auto lookup = [&](const char* Code) {
    return LookupBy(kept, [Code](TZDXQuery& Q) { Q.Params().ParamByName("C").SetAsString(Code); }, redrawn);
  };
  EXPECT_EQ(lookup("b"), "|2 b y ");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k');
    const std::uint32_t before = redrawn;
    EXPECT_EQ(lookup("b"), s.RowsOfB);
    if (s.Definitions) {
      EXPECT_EQ(redrawn, before);
    }
    const std::uint32_t made = redrawn;
    EXPECT_EQ(lookup("y"), s.RowsOfY);
    EXPECT_EQ(lookup("b"), s.RowsOfB);
    EXPECT_EQ(redrawn, made + (s.Kept ? 2u : 0u));
    for (const char* code : {"b", "y"})
      EXPECT_EQ(lookup(code), Rows("main", std::string("SELECT * FROM U WHERE CODE = '") + code + "'"));
  }
  kept.Close();
  EXPECT_EQ(writer.Wait(), 0);
}

// A kept look-up's run uses the operator tree of the run before only while the
// table shows the very definitions the tree was built from: another process's
// change of the columns, of their types, or the table made anew, between two
// look-ups, has the next look-up build its tree anew, and the look-up after it
// keep that one. Each look-up answers as a fresh query, fields and rows.
TEST_F(KeptLookupProcessTest, AKeptTreeServesOnlyTheDefinitionsItWasBuiltFrom) {
  enum TTree { kAnew, kKept, kEither };
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    TTree Tree;
  } steps[] = {
      {"nothing", {}, kKept},
      {"a row changed", {"UPDATE T SET NAME = 'z' WHERE ID = 2"}, kKept},
      {"a column added", {"ALTER TABLE T ADD (EXTRA INTEGER)", "UPDATE T SET EXTRA = 6 WHERE ID = 2"}, kAnew},
      {"a column renamed", {"ALTER TABLE T RENAME COLUMN NAME TO TITLE"}, kAnew},
      {"a column dropped", {"ALTER TABLE T DROP N"}, kAnew},
      {"an index made", {"CREATE INDEX IX_EXTRA ON T (EXTRA)", "UPDATE T SET EXTRA = 7 WHERE ID = 2"}, kEither},
      {"an index dropped", {"DROP INDEX T.IX_NAME"}, kEither},
      {"emptied", {"DELETE FROM T"}, kEither},
      {"filled again", {"INSERT INTO T (ID, TITLE, EXTRA) VALUES (2, 'e', 1), (3, 'f', 2)"}, kEither},
      {"truncated and filled", {"TRUNCATE TABLE T", "INSERT INTO T (ID, TITLE, EXTRA) VALUES (2, 'g', 3)"}, kEither},
      {"made anew with other columns",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, LABEL VARCHAR(5), PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (2, 'q'), (3, 'r')"},
       kAnew},
      {"made anew with the same columns",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, LABEL VARCHAR(5), PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (2, 's'), (3, 't')"},
       kEither},
      {"made anew, a column of another type",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, LABEL INTEGER, PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (2, 77), (3, 78)"},
       kAnew},
  };
  TForkedChild writer(StepWriter(steps));
  ASSERT_TRUE(writer.Started());
  FMain = Connect("main", File());
  TZDXQuery kept;
  ReadOnly(kept, "main", "SELECT * FROM T WHERE ID = :ID");
  bool resumed = false;
  const auto lookup = [&](int Id) {
    const std::string rows = ResumedLookup(kept, IdIs(Id), resumed);
    EXPECT_EQ(rows, FreshRows("main", "SELECT * FROM T WHERE ID = " + std::to_string(Id))) << "ID " << Id;
    return rows;
  };
  EXPECT_EQ(lookup(2), "ID NAME N |2 b 0 ");
  EXPECT_FALSE(resumed);
  EXPECT_EQ(lookup(3), "ID NAME N |3 c 0 ");
  EXPECT_TRUE(resumed);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    writer.Send('s');
    ASSERT_EQ(writer.Receive(), 'k');
    lookup(2);
    if (s.Tree != kEither) {
      EXPECT_EQ(resumed, s.Tree == kKept);
    }
    // The tree built anew serves the next look-up.
    lookup(3);
    EXPECT_TRUE(resumed);
  }
  EXPECT_EQ(writer.Wait(), 0);
}

// A kept query over a disk, a memory and a temporary database, its table
// restructured by this process between runs and its parameter given values of
// other kinds: a run keeps the tree of the run before only while the table's
// definitions and the parameter's kind are those it was built for, and answers
// as a fresh query in every run.
TEST_F(KeptLookupProcessTest, AKeptTreeAnswersAsAFreshQueryOverEveryKindOfDatabase) {
  enum TTree { kAnew, kKept, kEither };
  const auto real = [](double Value) {
    return [Value](TZDXQuery& Q) { Q.Params().ParamByName("ID").SetAsFloat(Value); };
  };
  const auto text = [](const char* Value) {
    return [Value](TZDXQuery& Q) { Q.Params().ParamByName("ID").SetAsString(Value); };
  };
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
    std::function<void(TZDXQuery&)> Set;
    const char* Literal;  // the parameter's value as the fresh query writes it
    TTree Tree;
    bool Live = false;
  } steps[] = {
      {"run again", {}, IdIs(1), "1", kKept},
      {"a parameter of another kind", {}, real(2.0), "2.0", kAnew},
      {"run again", {}, real(3.0), "3.0", kKept},
      {"a fraction", {}, real(2.5), "2.5", kKept},
      {"a text", {}, text("2"), "'2'", kAnew},
      {"a text again", {}, text("3"), "'3'", kKept},
      {"a column added", {"ALTER TABLE K ADD (EXTRA INTEGER)", "UPDATE K SET EXTRA = 5 WHERE ID = 1"}, IdIs(1), "1",
       kAnew},
      {"run again", {}, IdIs(1), "1", kKept},
      {"an index made", {"CREATE INDEX IX_EXTRA ON K (EXTRA)"}, IdIs(2), "2", kEither},
      {"an index dropped", {"DROP INDEX K.IX_NAME"}, IdIs(3), "3", kEither},
      {"a column dropped", {"ALTER TABLE K DROP NAME"}, IdIs(1), "1", kAnew},
      {"made anew with other columns",
       {"DROP TABLE K", "CREATE TABLE K (ID INTEGER, LABEL VARCHAR(3), N INTEGER, PRIMARY KEY (ID))",
        "INSERT INTO K VALUES (1, 'x', 4), (2, 'w', 5)"},
       IdIs(1), "1", kAnew},
      {"a live result", {}, IdIs(2), "2", kAnew, true},
      {"read only again", {}, IdIs(2), "2", kEither},
      {"run again", {}, IdIs(1), "1", kKept},
      {"emptied", {"DELETE FROM K"}, IdIs(1), "1", kEither},
      {"filled again", {"INSERT INTO K VALUES (1, 'y', 6)"}, IdIs(1), "1", kEither},
      {"truncated", {"TRUNCATE TABLE K"}, IdIs(1), "1", kEither},
      {"filled after the truncation", {"INSERT INTO K VALUES (1, 'v', 7), (2, 'u', 8)"}, IdIs(2), "2", kEither},
      {"run again", {}, IdIs(1), "1", kKept},
  };
  OverEveryKindOfDatabase([&](const char* database) {
    TZDXQuery kept;
    ReadOnly(kept, database, "SELECT * FROM K WHERE ID = :ID");
    bool resumed = false;
    EXPECT_EQ(ResumedLookup(kept, IdIs(2), resumed), "ID NAME |2 b ");
    for (const auto& s : steps) {
      SCOPED_TRACE(s.Change);
      for (const std::string& statement : s.Statements) Exec(database, statement);
      kept.SetRequestLive(s.Live);
      const std::string rows = ResumedLookup(kept, s.Set, resumed);
      EXPECT_EQ(rows, FreshRows(database, std::string("SELECT * FROM K WHERE ID = ") + s.Literal));
      if (s.Tree != kEither) {
        EXPECT_EQ(resumed, s.Tree == kKept);
      }
    }
    kept.Close();
  });
}

// A BLOB column that comes or goes between two runs of a kept look-up, by another
// process or by this one: every run answers as a fresh query, and a run that
// reads another row than the run before shows that row's BLOB value, never one
// the record buffer held before.
TEST_F(KeptLookupProcessTest, ABlobColumnChangedBetweenRunsShowsEachRowsOwnValue) {
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
  } steps[] = {
      {"a BLOB column added",
       {"ALTER TABLE T ADD (NOTE BLOB)", "UPDATE T SET NOTE = 'two' WHERE ID = 2",
        "UPDATE T SET NOTE = 'three' WHERE ID = 3"}},
      {"a BLOB value changed", {"UPDATE T SET NOTE = 'zwei' WHERE ID = 2"}},
      {"the BLOB column dropped", {"ALTER TABLE T DROP NOTE"}},
      {"made anew with a BLOB column",
       {"DROP TABLE T", "CREATE TABLE T (ID INTEGER, NOTE BLOB, PRIMARY KEY (ID))",
        "INSERT INTO T VALUES (2, 'b2'), (3, 'b3')"}},
      {"the BLOB column dropped again", {"ALTER TABLE T DROP NOTE", "ALTER TABLE T ADD (N INTEGER)"}},
  };
  const auto lookups = [&](TZDXQuery& Kept) {
    bool resumed = false;
    for (int id : {2, 3, 2, 3}) {
      EXPECT_EQ(ResumedLookup(Kept, IdIs(id), resumed),
                FreshRows("main", "SELECT * FROM T WHERE ID = " + std::to_string(id)))
          << "ID " << id;
    }
  };
  {
    SCOPED_TRACE("another process");
    TForkedChild writer(StepWriter(steps));
    ASSERT_TRUE(writer.Started());
    FMain = Connect("main", File());
    TZDXQuery kept;
    ReadOnly(kept, "main", "SELECT * FROM T WHERE ID = :ID");
    lookups(kept);
    for (const auto& s : steps) {
      SCOPED_TRACE(s.Change);
      writer.Send('s');
      ASSERT_EQ(writer.Receive(), 'k');
      lookups(kept);
    }
    kept.Close();
    EXPECT_EQ(writer.Wait(), 0);
  }
  SCOPED_TRACE("this process");
  Exec("main", "DROP TABLE T");
  Exec("main", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), PRIMARY KEY (ID))");
  Exec("main", "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  TZDXQuery kept;
  ReadOnly(kept, "main", "SELECT * FROM T WHERE ID = :ID");
  lookups(kept);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    for (const std::string& statement : s.Statements) Exec("main", statement);
    lookups(kept);
  }
  kept.Close();
}

// A kept plan is drawn again for every value of its parameter's kind; a value its
// column cannot hold as a key (a text longer than the column, a number with a
// fraction for a whole-number key) gives no key, and the look-up answers no row
// instead of the row of a key it does not equal.
TEST_F(KeptLookupProcessTest, AKeptPlanTakesNoKeyItsColumnCannotHold) {
  FMain = Connect("main", File());
  Exec("main", "CREATE TABLE U (K INTEGER, CODE VARCHAR(10), PRIMARY KEY (K))");
  Exec("main", "CREATE UNIQUE INDEX IX_CODE ON U (CODE)");
  Exec("main", "INSERT INTO U VALUES (1, 'bbbbbbbbbb'), (2, 'b')");
  const auto text = [](const char* Value) {
    return [Value](TZDXQuery& Q) { Q.Params().ParamByName("P").SetAsString(Value); };
  };
  const auto number = [](double Value) {
    return [Value](TZDXQuery& Q) { Q.Params().ParamByName("P").SetAsFloat(Value); };
  };
  const struct {
    const char* Text;
    // A value the plan is made and held for, then the one the held plan is asked.
    std::function<void(TZDXQuery&)> Held, Asked;
    const char* HeldRows;
    const char* AskedRows;
  } cases[] = {
      {"SELECT * FROM U WHERE CODE = :P", text("b"), text("bbbbbbbbbbX"), "|2 b ", ""},
      {"SELECT * FROM U WHERE CODE = :P", text("b"), text("bbbbbbbbbbXYZ"), "|2 b ", ""},
      {"SELECT * FROM U WHERE CODE = :P", text("b"), text("bbbbbbbbbb"), "|2 b ", "|1 bbbbbbbbbb "},
      {"SELECT * FROM U WHERE K = :P", number(2.0), number(2.5), "|2 b ", ""},
      {"SELECT * FROM U WHERE K = :P", number(2.0), number(1.0), "|2 b ", "|1 bbbbbbbbbb "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TZDXQuery kept;
    ReadOnly(kept, "main", c.Text);
    std::uint32_t made = 0, held = 0, asked = 0;
    EXPECT_EQ(LookupBy(kept, c.Held, made), c.HeldRows);
    // The second run draws the held plan again: it is the one the value is asked of.
    EXPECT_EQ(LookupBy(kept, c.Held, held), c.HeldRows);
    EXPECT_EQ(held, made + 1);
    EXPECT_EQ(LookupBy(kept, c.Asked, asked), c.AskedRows);
    EXPECT_EQ(LookupBy(kept, c.Asked, asked), c.AskedRows);
    EXPECT_EQ(LookupBy(kept, c.Held, held), c.HeldRows);
    kept.Close();
  }
}

// Look-ups back to back hold the table's shared lock most of the time, and its open
// lock for longer; another process's updates, each waiting for its write lock, and
// then its restructures, each waiting for the table alone, all get through within
// a bound, and every look-up shows a count the writer had committed, never less
// than the one before.
TEST_F(KeptLookupProcessTest, AWriterBetweenLookupsIsNotStarved) {
  const struct {
    const char* Writer;
    std::vector<std::string> Statements;
    int Repeats;
  } phases[] = {
      {"updates", {"UPDATE T SET N = N + 1 WHERE ID = 2"}, 20},
      {"restructures", {"CREATE INDEX IX_N ON T (N)", "UPDATE T SET N = N + 1 WHERE ID = 2", "DROP INDEX T.IX_N"}, 5},
  };
  const std::string file = File();
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    ::close(done[0]);
    std::unique_ptr<TZDXDatabase> db = Connect("writer", file);
    for (const auto& phase : phases) {
      if (parent.Receive() != 'g') return 2;
      for (int i = 0; i < phase.Repeats; ++i)
        for (const std::string& statement : phase.Statements) Exec("writer", statement);
      const char c = 'd';
      if (::write(done[1], &c, 1) != 1) return 1;
    }
    db->SetConnected(false);
    return 0;
  });
  ::close(done[1]);
  ASSERT_TRUE(child.Started());
  ConnectHere();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  int last = 0, committed = 0;
  bool finished = true;
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.Writer);
    child.Send('g');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int lookups = 0;
    finished = false;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      pollfd p{done[0], POLLIN, 0};
      char c = 0;
      finished = ::poll(&p, 1, 0) == 1 && ::read(done[0], &c, 1) == 1;
      const std::string row = Lookup(2);
      ++lookups;
      const int n = std::stoi(row.substr(row.rfind(' ', row.size() - 2) + 1));
      ASSERT_GE(n, last) << row;
      last = n;
    }
    committed += phase.Repeats;
    EXPECT_TRUE(finished) << "the writer got " << last << " of " << committed << " updates through, "
                          << lookups << " look-ups";
    if (!finished) break;
  }
  ::close(done[0]);
  if (!finished) child.Kill();
  EXPECT_EQ(child.Wait(), finished ? 0 : -1);
  EXPECT_EQ(Lookup(2), "|2 b " + std::to_string(committed) + " ");
}

// Another process changing the table list holds the tables byte until its change is
// committed (a dropped table's pages are freed by that commit, after its exclusive
// hold of the table has ended): a look-up that meets the byte held waits for it,
// also one whose table nothing has changed since its last look-up.
TEST_F(KeptLookupProcessTest, ALookupWaitsWhileTheTableListIsChanged) {
  const std::string file = File();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    const std::unique_ptr<os::IFile> raw =
        os::FileSystem().Open(file, os::TFileAccess::ReadWrite, os::TFileCreation::OpenExisting);
    const std::int64_t tablesByte = TZDXFileLayout::ForHeaderAt(0).TablesByte();
    if (parent.Receive() != 'g') return 1;
    if (raw->LockRange(tablesByte, 1) != 0) return 2;
    parent.Send('h');
    ::usleep(400 * 1000);
    if (raw->UnlockRange(tablesByte, 1) != 0) return 3;
    return parent.Receive() == 'x' ? 0 : 4;
  });
  ASSERT_TRUE(child.Started());
  ConnectHere();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  EXPECT_EQ(Lookup(3), "|3 c 0 ");
  child.Send('g');
  ASSERT_EQ(child.Receive(), 'h');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

// Quiet look-ups have their table's shared lock taken with its open and given back
// with its close: after every run, one that failed with its table open among them,
// another process gets its write lock and its exclusive lock on the table at once.
// What that process commits between two look-ups shows at the next one and at the
// quiet ones after it (their counters taken from one read under such a lock).
TEST_F(KeptLookupProcessTest, ALookupGivesBackTheLocksItsOpenTookAlong) {
  const struct {
    const char* Change;
    const char* Statement;
    // Of the divisor 1, which looks up the row of ID 2, or 0, which fails.
    int Divisor;
    std::string Rows;
  } steps[] = {
      {"nothing", nullptr, 1, "|2 b 0 "},
      {"the row changed", "UPDATE T SET N = 5 WHERE ID = 2", 1, "|2 b 5 "},
      {"runs that fail", nullptr, 0, "error"},
      {"rows added", "INSERT INTO T VALUES (4, 'd', 0), (5, 'e', 0)", 1, "|2 b 5 "},
      {"the row deleted", "DELETE FROM T WHERE ID = 2", 1, ""},
      {"the row added again", "INSERT INTO T VALUES (2, 'f', 7)", 1, "|2 f 7 "},
  };
  // At 's' the child commits the next step's statement; at 'p' it answers the
  // locks it has at once on T (LocksHadAtOnce); at 'h' it holds its write lock on T
  // for 300 ms, answering 'h' once it holds it.
  TForkedChild other([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("other", File());
    std::size_t next = 0;
    for (char ask = parent.Receive(); ask != 'q'; ask = parent.Receive()) {
      if (ask == 's' && next < std::size(steps)) {
        if (steps[next].Statement != nullptr) Exec("other", steps[next].Statement);
        ++next;
        parent.Send('k');
      } else if (ask == 'p') {
        parent.Send(LocksHadAtOnce("other", "T"));
      } else if (ask == 'h') {
        TZDXTable t;
        t.SetDatabaseName("other");
        t.SetTableName("T");
        t.SetOpenUnread(true);
        t.Open();
        if (!t.Handle()->LockTable(ltRW, 1, 0, true)) return 2;
        parent.Send('h');
        ::usleep(300 * 1000);
        t.Handle()->UnlockTable(ltRW, false);
        t.Close();
      } else {
        return 1;
      }
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(other.Started());
  FMain = Connect("main", File());
  TZDXQuery kept;
  ReadOnly(kept, "main", "SELECT * FROM T WHERE ID = 2 / :D");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Change);
    other.Send('s');
    ASSERT_EQ(other.Receive(), 'k');
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      bool resumed = false;
      const std::string rows =
          ResumedLookup(kept, [&](TZDXQuery& Q) { Q.Params().ParamByName("D").SetAsInteger(s.Divisor); }, resumed);
      if (s.Rows == "error") {
        EXPECT_EQ(rows.rfind("error", 0), 0u) << rows;
      } else {
        EXPECT_EQ(rows, "ID NAME N " + s.Rows);
        // The runs after the first read through the tree and table of the run before.
        EXPECT_TRUE(resumed || i < 2);
      }
      other.Send('p');
      EXPECT_EQ(other.Receive(), 'd');
    }
    if (s.Rows != "error") {
      EXPECT_EQ(s.Rows, Rows("main", "SELECT * FROM T WHERE ID = 2"));
    }
  }
  // A look-up while the other process holds its write lock gets no shared lock with
  // its open, and reads only once that lock is given back.
  other.Send('h');
  ASSERT_EQ(other.Receive(), 'h');
  const auto start = std::chrono::steady_clock::now();
  bool resumed = false;
  EXPECT_EQ(ResumedLookup(kept, [](TZDXQuery& Q) { Q.Params().ParamByName("D").SetAsInteger(1); }, resumed),
            "ID NAME N |2 f 7 ");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  other.Send('p');
  EXPECT_EQ(other.Receive(), 'd');
  EXPECT_EQ(Rows("main", "SELECT COUNT(*) FROM T"), "|5 ");
  other.Send('q');
  EXPECT_EQ(other.Wait(), 0);
}

// Another process inserts a row and moves row 2 along at every step, each in a
// commit of its own, while this process looks up rows without a pause: a look-up
// finds every row whose commit ended before it began, with its values, and row 2
// never shows less than what was committed then. A look-up that took its table's
// counters as read before would miss the newest row, or read it at a stale place.
TEST_F(KeptLookupProcessTest, LookupsAmidCommitsFindEveryRowCommittedBeforeThem) {
  constexpr int kSteps = 60;
  // The count of steps committed, and whether the writer is done, shared with it.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int>) * 2, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* committed = new (shared) std::atomic<int>(0);
  auto* done = new (committed + 1) std::atomic<int>(0);
  const std::string file = File();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("writer", file);
    if (parent.Receive() != 'g') return 2;
    for (int i = 1; i <= kSteps; ++i) {
      Exec("writer", "INSERT INTO T VALUES (" + std::to_string(100 + i) + ", 'x', " + std::to_string(i) + ")");
      Exec("writer", "UPDATE T SET N = " + std::to_string(i) + " WHERE ID = 2");
      committed->store(i);
    }
    done->store(1);
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ConnectHere();
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  child.Send('g');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int lookups = 0;
  bool last = false;
  while (!last && std::chrono::steady_clock::now() < deadline) {
    last = done->load() != 0;
    const int before = committed->load();
    ++lookups;
    if (before > 0) {
      const std::string id = std::to_string(100 + before);
      ASSERT_EQ(Lookup(100 + before), "|" + id + " x " + std::to_string(before) + " ") << lookups;
    }
    const std::string row = Lookup(2);
    ASSERT_EQ(row.rfind("|2 b ", 0), 0u) << row;
    EXPECT_GE(std::stoi(row.substr(5)), before) << row;
    ASSERT_EQ(Lookup(100 + kSteps + 1), "") << lookups;
  }
  EXPECT_TRUE(last) << committed->load() << " of " << kSteps << " steps after " << lookups << " look-ups";
  if (!last) child.Kill();
  EXPECT_EQ(child.Wait(), last ? 0 : -1);
  EXPECT_EQ(Lookup(2), "|2 b " + std::to_string(kSteps) + " ");
  ::munmap(shared, sizeof(std::atomic<int>) * 2);
}

// A transaction of this process's session begun, changing the table, rolled back
// and committed between look-ups: each look-up answers as the session sees the
// table, and after each one another process gets its write lock and its exclusive
// lock on the table at once, but while the session's transaction holds a change of
// the table.
TEST_F(KeptLookupProcessTest, LookupsInAndAroundATransactionLeaveNoLockBehind) {
  TForkedChild other([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("other", File());
    for (char ask = parent.Receive(); ask != 'q'; ask = parent.Receive()) {
      if (ask != 'p') return 1;
      parent.Send(LocksHadAtOnce("other", "T"));
    }
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(other.Started());
  ConnectHere();
  const auto probe = [&] {
    other.Send('p');
    return other.Receive();
  };
  const struct {
    const char* Step;
    std::function<void()> Do;
    std::string Row;
    // What the other process gets at once after each look-up (LocksHadAtOnce).
    char Locks;
  } steps[] = {
      {"before", [] {}, "|2 b 0 ", 'd'},
      {"a transaction begun", [&] { FMain->StartTransaction(); }, "|2 b 0 ", 'd'},
      {"the row changed in it", [&] { Exec("main", "UPDATE T SET N = 9 WHERE ID = 2"); }, "|2 b 9 ", 'a'},
      {"rolled back", [&] { FMain->Rollback(); }, "|2 b 0 ", 'd'},
      {"another begun", [&] { FMain->StartTransaction(); }, "|2 b 0 ", 'd'},
      {"a row added in it", [&] { Exec("main", "INSERT INTO T VALUES (4, 'd', 4)"); }, "|2 b 0 ", 'a'},
      {"the row changed in it", [&] { Exec("main", "UPDATE T SET N = 7 WHERE ID = 2"); }, "|2 b 7 ", 'a'},
      {"committed", [&] { FMain->Commit(true); }, "|2 b 7 ", 'd'},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    s.Do();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Lookup(2), s.Row);
      EXPECT_EQ(probe(), s.Locks);
    }
  }
  EXPECT_EQ(Lookup(4), "|4 d 4 ");
  EXPECT_EQ(probe(), 'd');
  other.Send('q');
  EXPECT_EQ(other.Wait(), 0);
}

// The journal of the file, opened for reading, whose next read fails (EIO) once
// FailNextRead is set; everything else as the file system does it.
class TJournalReadFailsOnce final : public testsupport::TForwardingFileSystem {
 public:
  class TFile final : public os::IFile {
   public:
    TFile(std::unique_ptr<os::IFile> Inner, bool& Fail) : FInner(std::move(Inner)), FFail(Fail) {}
    std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
      if (FFail) {
        FFail = false;
        os::RaiseOSError(EIO, FInner->Path());
      }
      return FInner->ReadAt(Buffer, Count, Offset);
    }
    void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) override {
      FInner->WriteAt(Buffer, Count, Offset);
    }
    std::int64_t Size() override { return FInner->Size(); }
    void Truncate(std::int64_t NewSize) override { FInner->Truncate(NewSize); }
    void Allocate(std::int64_t Offset, std::int64_t Length) override {
      FInner->Allocate(Offset, Length);
    }
    void Sync() override { FInner->Sync(); }
    void Close() override { FInner->Close(); }
    const std::string& Path() const override { return FInner->Path(); }
    int Descriptor() const override { return FInner->Descriptor(); }

   private:
    std::unique_ptr<os::IFile> FInner;
    bool& FFail;
  };
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    std::unique_ptr<os::IFile> file =
        TForwardingFileSystem::Open(Path, Access, Creation, Permissions, Like);
    const std::string suffix = "-journal";
    if (Access != os::TFileAccess::Read || Path.size() < suffix.size() ||
        Path.compare(Path.size() - suffix.size(), suffix.size(), suffix) != 0)
      return file;
    return std::make_unique<TFile>(std::move(file), FailNextRead);
  }
  bool FailNextRead = false;
};

// Taking the commit counter as final for a look-up's load is the look-up's own
// business: where its look at the journal fails, the look-up answers as any other,
// and so do the ones after it.
TEST_F(KeptLookupProcessTest, ALookupStandsWhereTheCounterCannotBeTakenAsFinal) {
  TJournalReadFailsOnce files;
  os::ScopedFileSystem installed(files);
  ConnectHere();
  // The first look-up reads the counter; the second, finding it the same, looks at
  // the journal to take it as final before it loads the table.
  EXPECT_EQ(Lookup(2), "|2 b 0 ");
  files.FailNextRead = true;
  EXPECT_EQ(OutcomeOf([&] { return Lookup(3); }), "|3 c 0 ");
  EXPECT_FALSE(files.FailNextRead);
  for (int id : {1, 2, 3, 1})
    EXPECT_EQ(OutcomeOf([&] { return Lookup(id); }),
              Rows("main", "SELECT * FROM T WHERE ID = " + std::to_string(id)));
}

// An open that meets another process's exclusive hold of the table waits for it,
// and then works with the table as that process left it: an index the other
// process added meanwhile takes the rows this open's table adds.
TEST_F(KeptLookupProcessTest, AnOpenWaitingForARestructureUsesTheTableAsRestructured) {
  const std::string file = File();
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    std::unique_ptr<TZDXDatabase> db = Connect("child", file);
    TZDXTable exclusive;
    exclusive.SetDatabaseName("child");
    exclusive.SetTableName("T");
    exclusive.SetExclusive(true);
    exclusive.Open();
    parent.Send('x');
    if (parent.Receive() != 'g') return 1;
    // The parent's open holds the tables byte from before it reads the table until
    // its lock is granted: once that byte is held, the open is under way, and the
    // index is added while it waits (well within that wait's bound).
    const std::unique_ptr<os::IFile> probe =
        os::FileSystem().Open(file, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    const std::int64_t tablesByte = TZDXFileLayout::ForHeaderAt(0).TablesByte();
    bool opening = false;
    for (int i = 0; i < 1000 && !opening; ++i) {
      if (probe->ProbeRange(tablesByte, 1, opening) != 0) return 2;
      if (!opening) ::usleep(10 * 1000);
    }
    if (!opening) return 3;
    ::usleep(300 * 1000);
    exclusive.AddIndex("IX_N", "N", {});
    exclusive.Close();
    db->SetConnected(false);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'x');
  ConnectHere();
  child.Send('g');
  {
    TZDXTable t;
    t.SetDatabaseName("main");
    t.SetTableName("T");
    const auto start = std::chrono::steady_clock::now();
    t.Open();
    // It waited for the other process's exclusive hold.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    t.AppendRecord({rtl::Variant::FromInteger(9), rtl::Variant::FromString("n"), rtl::Variant::FromInteger(7)});
    t.Close();
  }
  EXPECT_EQ(child.Wait(), 0);
  TZDXTable byN;
  byN.SetDatabaseName("main");
  byN.SetTableName("T");
  byN.SetIndexName("IX_N");
  byN.Open();
  EXPECT_EQ(RowsOf(byN), "|1 a 0 |2 b 0 |3 c 0 |9 n 7 ");
  byN.Close();
}

}  // namespace
