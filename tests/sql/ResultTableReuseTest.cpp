// A kept query fills the emptied result table of its last run again when the
// result has the same columns: every run must show exactly its own rows, as a
// fresh query does, whatever the runs before it left (more rows, fewer, none,
// a fill that failed half way), and a query of other columns gets a table of
// its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/statements/ZDXSQLCursorCommand.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

class ResultTableReuseTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("main");
    FMain = Connect("main", File("main"));
    Exec("main", "CREATE TABLE DOCS (ID INTEGER, NAME VARCHAR(20), NOTE BLOB)");
    Exec("main",
         "INSERT INTO DOCS (ID, NAME) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, NULL)");
    Exec("main", "UPDATE DOCS SET NOTE = 'note of ' || NAME WHERE ID IN (2, 4, 5)");
  }
  void TearDown() override {
    FMain.reset();
    FileDatabaseTest::TearDown();
  }
  // Field names, then the rows, of what Q shows for Text with parameter lo = Lo;
  // or the error it raised.
  static std::string Outcome(TZDXQuery& Q, const std::string& Text, int Lo) {
    return OutcomeOf([&] {
      Q.Close();
      Q.SQL().SetText(Text);
      if (Q.Params().Count() > 0) Q.ParamByName("lo").SetAsInteger(Lo);
      Q.Open();
      std::string names;
      for (int f = 0; f < Q.Fields().Count(); ++f) names += Q.Fields()[f].FieldName() + " ";
      return names + RowsOf(Q);
    });
  }
  static std::string Fresh(const std::string& Text, int Lo) {
    TZDXQuery q;
    q.SetDatabaseName("main");
    return Outcome(q, Text, Lo);
  }
  // The name of the table an open query's result lies in (unique to each table
  // made); empty when the result is no temporary table.
  static std::string ResultTableOf(TZDXQuery& Q) {
    auto* driver = static_cast<TZDXSQLProcessor*>(Q.StmtHandle());
    auto* command = driver != nullptr ? dynamic_cast<TZDXSQLCursorCommand*>(driver->Statement()) : nullptr;
    if (command == nullptr || command->RootAO == nullptr) return {};
    const TZDXTable* table = command->RootAO->ResultDataset();
    return table != nullptr && table->Temporary() ? table->TableName() : std::string();
  }

  std::unique_ptr<TZDXDatabase> FMain;
};

// One run of a kept query: its text and parameter, and whether it runs in the
// table the run before it left.
struct ReuseRun {
  const char* Text;
  int Lo;
  bool SameTable;
};

constexpr char kRange[] = "SELECT ID, NAME FROM DOCS WHERE ID >= :lo";
constexpr char kNotes[] = "SELECT ID, NOTE FROM DOCS WHERE ID >= :lo";
// A fill that fails on the row of ID = lo, after the rows before it were written.
constexpr char kFailing[] = "SELECT ID, NAME, 12 / (ID - :lo) AS Q FROM DOCS";

TEST_F(ResultTableReuseTest, EachRunShowsItsOwnRows) {
  const std::vector<std::pair<const char*, std::vector<ReuseRun>>> cases = {
      {"more rows, then fewer, then none, then all",
       {{kRange, 5, false}, {kRange, 2, true}, {kRange, 6, true}, {kRange, 9, true}, {kRange, 1, true}}},
      {"a BLOB column, its values from other rows",
       {{kNotes, 4, false}, {kNotes, 2, true}, {kNotes, 5, true}}},
      {"a fill that fails half way, then one that succeeds",
       {{kFailing, 9, false}, {kFailing, 3, false}, {kFailing, 8, false}, {kFailing, 7, true}}},
      {"a column list that changes with the text",
       {{kRange, 3, false}, {kNotes, 3, false}, {"SELECT NAME, ID FROM DOCS WHERE ID >= :lo", 3, false},
        {"SELECT ID, NAME AS ID2 FROM DOCS WHERE ID >= :lo", 3, false}, {kRange, 1, false}}},
      {"another text of the same columns takes the table the text before left",
       {{kRange, 3, false}, {"SELECT ID, NAME FROM DOCS WHERE ID <= :lo", 4, true},
        {"select ID, NAME from DOCS where ID >= :lo or ID = 1 ", 5, true},
        {"SELECT ID, NAME FROM DOCS D WHERE ID IN (SELECT ID FROM DOCS WHERE ID > :lo)", 2, false},
        {kRange, 2, false}, {kNotes, 2, false}, {"SELECT ID, NOTE FROM DOCS WHERE ID < :lo", 5, true}}},
  };
  for (const auto& [change, runs] : cases) {
    SCOPED_TRACE(change);
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    std::string table;
    for (const ReuseRun& r : runs) {
      SCOPED_TRACE(std::string(r.Text) + " lo=" + std::to_string(r.Lo));
      const std::string shown = Outcome(kept, r.Text, r.Lo);
      EXPECT_EQ(shown, Fresh(r.Text, r.Lo));
      const std::string now = kept.Active() ? ResultTableOf(kept) : std::string();
      if (kept.Active()) {
        EXPECT_FALSE(now.empty());
      }
      if (!now.empty() && !table.empty()) {
        EXPECT_EQ(now == table, r.SameTable);
      }
      table = now;
      kept.Close();
    }
  }
}

// The same text over a table whose columns changed between two runs lays out
// another result: the run takes a table of its own, also when one layout is the
// other with columns more at its end; the run after it takes that table.
TEST_F(ResultTableReuseTest, ARunAfterAChangeOfColumnsTakesATableOfItsLayout) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"", true},
      {"ALTER TABLE COLS ADD (EXTRA INTEGER)", false},
      {"ALTER TABLE COLS DROP NAME", false},
      {"ALTER TABLE COLS MODIFY (NAME VARCHAR(30))", false},
  };
  constexpr char kAll[] = "SELECT * FROM COLS WHERE ID >= :lo";
  for (const auto& [change, same] : cases) {
    SCOPED_TRACE(change);
    Exec("main", "CREATE TABLE COLS (ID INTEGER, NAME VARCHAR(20))");
    Exec("main", "INSERT INTO COLS (ID, NAME) VALUES (1, 'a'), (2, 'b'), (3, NULL)");
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    EXPECT_EQ(Outcome(kept, kAll, 2), Fresh(kAll, 2));
    const std::string first = ResultTableOf(kept);
    kept.Close();
    if (*change != '\0') Exec("main", change);
    EXPECT_EQ(Outcome(kept, kAll, 1), Fresh(kAll, 1));
    const std::string second = ResultTableOf(kept);
    EXPECT_EQ(second == first, same);
    kept.Close();
    EXPECT_EQ(Outcome(kept, kAll, 3), Fresh(kAll, 3));
    EXPECT_EQ(ResultTableOf(kept), second);
    kept.Close();
    Exec("main", "DROP TABLE COLS");
  }
}

TEST_F(ResultTableReuseTest, TwoQueriesOfOneTextKeepTablesOfTheirOwn) {
  TZDXQuery first;
  first.SetDatabaseName("main");
  TZDXQuery second;
  second.SetDatabaseName("main");
  for (const auto& [lo1, lo2] : std::vector<std::pair<int, int>>{{2, 5}, {5, 1}, {4, 4}}) {
    SCOPED_TRACE(std::to_string(lo1) + " " + std::to_string(lo2));
    // Both open at once, each shows its own rows while the other is open.
    const std::string one = Outcome(first, kRange, lo1);
    const std::string two = Outcome(second, kRange, lo2);
    EXPECT_EQ(one, Fresh(kRange, lo1));
    EXPECT_EQ(two, Fresh(kRange, lo2));
    EXPECT_NE(ResultTableOf(first), ResultTableOf(second));
    EXPECT_EQ("ID NAME " + RowsOf(first), one);
    first.Close();
    second.Close();
  }
}

// Between two runs the database is connected anew, or a transaction runs; the
// kept query's next run shows its own rows all the same.
TEST_F(ResultTableReuseTest, ARunAfterAReconnectOrInATransactionShowsItsRows) {
  const std::vector<std::pair<const char*, std::function<void(ResultTableReuseTest&)>>> cases = {
      {"reconnected",
       [](ResultTableReuseTest& T) {
         T.FMain->SetConnected(false);
         T.FMain->SetConnected(true);
       }},
      {"in a transaction that adds a row", [](ResultTableReuseTest& T) {
         T.FMain->StartTransaction();
         Exec("main", "INSERT INTO DOCS (ID, NAME) VALUES (7, 'g')");
       }},
  };
  for (const auto& [change, between] : cases) {
    SCOPED_TRACE(change);
    TearDown();
    SetUp();
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    EXPECT_EQ(Outcome(kept, kRange, 4), Fresh(kRange, 4));
    kept.Close();
    between(*this);
    EXPECT_EQ(Outcome(kept, kRange, 2), Fresh(kRange, 2));
    kept.Close();
    EXPECT_EQ(Outcome(kept, kRange, 5), Fresh(kRange, 5));
    kept.Close();
    if (FMain->InTransaction()) FMain->Rollback();
  }
}

// A prepared query keeps its driver between runs: the next run takes the table
// its last one filled.
TEST_F(ResultTableReuseTest, APreparedQueryRunsInItsLastTable) {
  TZDXQuery kept;
  kept.SetDatabaseName("main");
  kept.SQL().SetText(kRange);
  kept.Prepare();
  std::string table;
  for (const int lo : {3, 1, 6, 9, 2}) {
    SCOPED_TRACE(lo);
    kept.ParamByName("lo").SetAsInteger(lo);
    kept.Open();
    EXPECT_EQ("ID NAME " + RowsOf(kept), Fresh(kRange, lo));
    if (!table.empty()) {
      EXPECT_EQ(ResultTableOf(kept), table);
    }
    table = ResultTableOf(kept);
    kept.Close();
  }
  kept.UnPrepare();
}

// What the query's dataset set on the cursor of a run's result (a filter, a
// record filter, a calculated field's area, a place reached) is of that run
// alone: the next run shows its rows as a fresh query does, over a base table
// of every kind of database. Each case runs the kept query plain, with the
// setting, and plain again, each run against a fresh query set alike; the
// events of opening run at every open.
TEST_F(ResultTableReuseTest, WhatTheDatasetSetEndsWithItsRun) {
  using Setting = std::function<void(TZDXQuery&, bool)>;
  const struct {
    const char* Name;
    const char* Text;
    Setting Set;
  } cases[] = {
      {"a filter", kRange,
       [](TZDXQuery& Q, bool On) {
         Q.SetFilter(On ? "ID <> 4" : "");
         Q.SetFiltered(On);
       }},
      {"a record filter", kNotes,
       [](TZDXQuery& Q, bool On) {
         if (On)
           Q.SetOnFilterRecord([](data::TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID").AsInteger() % 2 == 1; });
         else
           Q.SetOnFilterRecord(nullptr);
         Q.SetFiltered(On);
       }},
      {"a calculated field", kRange,
       [](TZDXQuery& Q, bool On) {
         if (!On) {
           while (Q.Fields().Count() > 0) delete &Q.Fields()[Q.Fields().Count() - 1];
           Q.OnCalcFields = nullptr;
           return;
         }
         for (const char* name : {"ID", "NAME"}) {
           auto* f = name[0] == 'I' ? static_cast<data::TField*>(new data::TIntegerField(&Q))
                                     : static_cast<data::TField*>(new data::TStringField(&Q));
           f->SetFieldName(name);
           if (name[0] == 'N') f->SetSize(20);
           f->SetDataSet(&Q);
         }
         auto* twice = new data::TIntegerField(&Q);
         twice->SetFieldName("TWICE");
         twice->SetFieldKind(data::fkCalculated);
         twice->SetDataSet(&Q);
         Q.OnCalcFields = [](data::TDataSet& D) {
           D.FieldByName("TWICE").SetAsInteger(D.FieldByName("ID").AsInteger() * 2);
         };
       }},
      {"the last record reached", kNotes,
       [](TZDXQuery& Q, bool On) {
         if (On) Q.AfterOpen = [](data::TDataSet& D) { D.Last(); };
         else Q.AfterOpen = nullptr;
       }},
  };
  // A temporary database over a file of its own, and one in memory.
  CreateFile("temporary");
  TZDXDatabase memory, temporary;
  memory.SetDatabaseName("MEMORY");
  temporary.SetDatabaseName("temporary");
  temporary.SetDatabaseFileName(File("temporary"));
  for (TZDXDatabase* db : {&memory, &temporary}) {
    db->SetTemporary(true);
    db->Open();
    Exec(db->DatabaseName(), "CREATE TABLE DOCS (ID INTEGER, NAME VARCHAR(20), NOTE BLOB)");
    Exec(db->DatabaseName(),
         "INSERT INTO DOCS (ID, NAME) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, NULL)");
    Exec(db->DatabaseName(), "UPDATE DOCS SET NOTE = 'note of ' || NAME WHERE ID IN (2, 4, 5)");
  }
  for (const char* database : {"main", "MEMORY", "temporary"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(database) + ": " + c.Name);
      TZDXQuery kept;
      kept.SetDatabaseName(database);
      kept.SQL().SetText(c.Text);
      kept.Prepare();
      int opens = 0;
      kept.BeforeOpen = [&](data::TDataSet&) { ++opens; };
      std::string table;
      int runs = 0;
      for (const auto& [on, lo] : std::vector<std::pair<bool, int>>{{false, 2}, {true, 1}, {false, 3}, {true, 2}, {false, 1}}) {
        SCOPED_TRACE(std::string(on ? "set" : "plain") + " lo=" + std::to_string(lo));
        c.Set(kept, on);
        TZDXQuery fresh;
        fresh.SetDatabaseName(database);
        fresh.SQL().SetText(c.Text);
        c.Set(fresh, on);
        const auto run = [lo](TZDXQuery& Q) {
          return OutcomeOf([&] {
            Q.ParamByName("lo").SetAsInteger(lo);
            Q.Open();
            std::string shown = std::to_string(Q.RecordCount()) + " " + (Q.Eof() ? "eof " : "") + "at ";
            for (int f = 0; f < Q.Fields().Count(); ++f)
              shown += (Q.Fields()[f].IsNull() ? std::string("NULL") : Q.Fields()[f].AsString()) + " ";
            return shown + RowsOf(Q);
          });
        };
        EXPECT_EQ(run(kept), run(fresh));
        ++runs;
        EXPECT_EQ(opens, runs);
        if (!table.empty()) {
          EXPECT_EQ(ResultTableOf(kept), table);
        }
        table = ResultTableOf(kept);
        kept.Close();
      }
      c.Set(kept, false);
    }
  }
  for (TZDXDatabase* db : {&memory, &temporary}) db->Close();
}

// A read-only prepared look-up keeps its operator tree, its result table and
// the way each column is copied between runs. Every run shows its own rows as
// a fresh query does: more rows, fewer, none, a NULL, a run that fails half
// way, rows changed and columns added or dropped between runs; the tree serves
// again once the table's columns are those it was built from.
TEST_F(ResultTableReuseTest, AKeptTreeRunShowsItsOwnRows) {
  enum TTree { kAnew, kKept, kEither };
  struct TRun {
    const char* Change;  // run before the look-up ("" for none)
    int Lo;
    int Bad;  // the ID whose row fails the filter (0: none)
    TTree Tree;
  };
  const std::vector<std::pair<const char*, std::vector<TRun>>> cases = {
      {"rows, then fewer, none, all",
       {{"", 3, 0, kAnew},
        {"", 5, 0, kKept},
        {"", 9, 0, kKept},
        {"", 1, 0, kKept},
        {"", 2, 0, kKept}}},
      {"none first, then rows",
       {{"", 9, 0, kAnew}, {"", 1, 0, kKept}, {"", 4, 0, kKept}, {"", 9, 0, kKept}, {"", 6, 0, kKept}}},
      {"a run that fails, then good ones",
       {{"", 2, 0, kAnew}, {"", 1, 4, kEither}, {"", 3, 0, kEither}, {"", 1, 0, kKept}}},
      {"the table changed between runs",
       {{"", 1, 0, kAnew},
        {"UPDATE PLAIN SET NAME = 'z', N = NULL WHERE ID = 2", 2, 0, kEither},
        {"INSERT INTO PLAIN VALUES (7, 'g', 70)", 5, 0, kEither},
        {"ALTER TABLE PLAIN ADD (EXTRA VARCHAR(30))", 1, 0, kAnew},
        {"UPDATE PLAIN SET EXTRA = 'x' || NAME", 3, 0, kEither},
        {"", 1, 0, kKept},
        {"ALTER TABLE PLAIN DROP NAME", 2, 0, kAnew},
        {"", 4, 0, kKept},
        {"DELETE FROM PLAIN WHERE ID > 3", 1, 0, kEither},
        {"", 2, 0, kKept}}},
  };
  constexpr char kLookup[] = "SELECT * FROM PLAIN WHERE ID >= :lo AND 12 / (ID - :bad) < 1000";
  const auto run = [](TZDXQuery& Q, int Lo, int Bad, bool& Resumed) {
    Resumed = false;
    return OutcomeOf([&] {
      Q.Close();
      Q.ParamByName("lo").SetAsInteger(Lo);
      Q.ParamByName("bad").SetAsInteger(Bad == 0 ? 100 : Bad);
      Q.Open();
      std::string shown;
      for (int f = 0; f < Q.Fields().Count(); ++f) shown += Q.Fields()[f].FieldName() + " ";
      shown += std::to_string(Q.RecordCount()) + " " + RowsOf(Q);
      const auto* driver = static_cast<const TZDXSQLProcessor*>(Q.StmtHandle());
      const auto* statement = driver != nullptr ? dynamic_cast<const TZDXSQLUnion*>(driver->Statement()) : nullptr;
      Resumed = statement != nullptr && statement->RootNode() != nullptr &&
                statement->RootNode()->SelectCommand != nullptr && statement->RootNode()->SelectCommand->TreeResumed();
      Q.Close();
      return shown;
    });
  };
  for (const auto& [name, runs] : cases) {
    SCOPED_TRACE(name);
    Exec("main", "CREATE TABLE PLAIN (ID INTEGER, NAME VARCHAR(20), N INTEGER, PRIMARY KEY (ID))");
    Exec("main", "INSERT INTO PLAIN VALUES (1, 'a', 10), (2, 'b', 20), (3, NULL, 30), (4, 'd', NULL), "
                 "(5, 'e', 50), (6, 'f', 60)");
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    kept.SetReadOnly(true);
    kept.SQL().SetText(kLookup);
    kept.Prepare();
    for (const TRun& r : runs) {
      SCOPED_TRACE(std::string(r.Change) + " lo=" + std::to_string(r.Lo) + " bad=" + std::to_string(r.Bad));
      if (*r.Change != '\0') Exec("main", r.Change);
      bool resumed = false;
      const std::string shown = run(kept, r.Lo, r.Bad, resumed);
      TZDXQuery fresh;
      fresh.SetDatabaseName("main");
      fresh.SetReadOnly(true);
      fresh.SQL().SetText(kLookup);
      bool ignored = false;
      EXPECT_EQ(shown, run(fresh, r.Lo, r.Bad, ignored));
      if (r.Bad != 0) {
        EXPECT_NE(shown.find("rror"), std::string::npos) << shown;
      }
      if (r.Tree != kEither) {
        EXPECT_EQ(resumed, r.Tree == kKept);
      }
    }
    kept.UnPrepare();
    Exec("main", "DROP TABLE PLAIN");
  }
}

}  // namespace
