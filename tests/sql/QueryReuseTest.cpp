// A query opened again keeps what its text alone decides (the tokens of the
// text, and the parsed statement while the parameters keep their kinds) and must
// still answer exactly what a fresh query answers: after a change of the text,
// of a parameter's value or type, of a table's structure in this or another
// process, of the database, or after an open that failed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "tests/sql/FileDatabaseTest.h"
#include "tests/storage/values/HeapCount.h"

namespace {

constexpr char kText[] = "SELECT * FROM DOCS WHERE ID >= :lo ORDER BY ID";

class QueryReuseTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("main");
    CreateFile("other");
    FMain = Connect("main", File("main"));
    FOther = Connect("other", File("other"));
    Exec("main", "CREATE TABLE DOCS (ID INTEGER, NAME VARCHAR(20))");
    Exec("main", "INSERT INTO DOCS VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    Exec("other", "CREATE TABLE DOCS (ID INTEGER, TITLE VARCHAR(20), PAGES INTEGER)");
    Exec("other", "INSERT INTO DOCS VALUES (2, 'x', 10), (5, 'y', 20)");
  }
  void TearDown() override {
    FMain.reset();
    FOther.reset();
    FileDatabaseTest::TearDown();
  }
  // Field names, then the rows, of what Q shows for Text; or the error it raised.
  static std::string Outcome(TZDXQuery& Q, const std::string& Text, const std::function<void(TZDXQuery&)>& SetParams) {
    return OutcomeOf([&] {
      Q.Close();
      Q.SQL().SetText(Text);
      SetParams(Q);
      Q.Open();
      std::string names;
      for (int f = 0; f < Q.Fields().Count(); ++f) names += Q.Fields()[f].FieldName() + " ";
      return names + RowsOf(Q);
    });
  }
  void ExecElsewhere(const std::string& Sql) { FileDatabaseTest::ExecElsewhere(File("main"), {Sql}); }

  std::unique_ptr<TZDXDatabase> FMain;
  std::unique_ptr<TZDXDatabase> FOther;
};

// What changes between the first and the second open of the kept query.
struct ReuseCase {
  const char* Change;
  std::string Text = kText;
  std::function<void(TZDXQuery&)> SetParams = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(2); };
  std::function<void(QueryReuseTest&, TZDXQuery&)> Between = [](QueryReuseTest&, TZDXQuery&) {};
  // Before the first open.
  std::function<void(QueryReuseTest&)> Before = [](QueryReuseTest&) {};
  // What the second open shows, where it is known (a fresh query of this process
  // would share a fault of this process's memory).
  const char* Expected = nullptr;
  bool TokensKept = true;
  // The second open runs a copy of the statement parsed by the first.
  bool StatementKept = true;
};

const TZDXSQLProcessor* DriverOf(TZDXQuery& Q) { return static_cast<TZDXSQLProcessor*>(Q.StmtHandle()); }

TEST_F(QueryReuseTest, AQueryOpenedAgainAnswersAsAFreshQuery) {
  std::vector<ReuseCase> cases(20);
  cases[0].Change = "nothing";
  cases[1].Change = "a parameter's value";
  cases[1].SetParams = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(3); };
  cases[2].Change = "a parameter's type";
  cases[2].SetParams = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsString("3"); };
  cases[2].StatementKept = false;
  cases[3].Change = "a parameter made NULL";
  cases[3].SetParams = [](TZDXQuery& Q) {
    Q.ParamByName("lo").Clear();
    Q.ParamByName("lo").SetDataType(ftInteger);
  };
  cases[3].StatementKept = false;
  cases[4].Change = "the parameter gone";
  cases[4].SetParams = [](TZDXQuery& Q) { Q.Params().Clear(); };
  cases[5].Change = "the text";
  cases[5].Text = "SELECT NAME FROM DOCS WHERE ID < :lo";
  cases[5].TokensKept = false;
  cases[5].StatementKept = false;
  cases[6].Change = "a column added";
  cases[6].Between = [](QueryReuseTest& T, TZDXQuery&) { T.Exec("main", "ALTER TABLE DOCS ADD (EXTRA INTEGER)"); };
  cases[7].Change = "a column added by another process";
  cases[7].Between = [](QueryReuseTest& T, TZDXQuery&) {
    T.ExecElsewhere("ALTER TABLE DOCS ADD (EXTRA VARCHAR(3))");
  };
  cases[8].Change = "the table dropped by another process";
  cases[8].Between = [](QueryReuseTest& T, TZDXQuery&) { T.ExecElsewhere("DROP TABLE DOCS"); };
  cases[9].Change = "the table made anew with other columns";
  cases[9].Between = [](QueryReuseTest& T, TZDXQuery&) {
    T.Exec("main", "DROP TABLE DOCS");
    T.Exec("main", "CREATE TABLE DOCS (NAME VARCHAR(5), ID INTEGER)");
    T.Exec("main", "INSERT INTO DOCS VALUES ('n', 4)");
  };
  cases[10].Change = "the database";
  cases[10].Between = [](QueryReuseTest&, TZDXQuery& Q) { Q.SetDatabaseName("other"); };
  cases[10].StatementKept = false;
  cases[11].Change = "an open that failed, then the table made anew";
  cases[11].Between = [](QueryReuseTest& T, TZDXQuery& Q) {
    T.Exec("main", "DROP TABLE DOCS");
    EXPECT_EQ(Outcome(Q, kText, [](TZDXQuery& P) { P.ParamByName("lo").SetAsInteger(2); }).rfind("error", 0), 0u);
    Q.Close();
    T.Exec("main", "CREATE TABLE DOCS (ID INTEGER, NAME VARCHAR(20))");
    T.Exec("main", "INSERT INTO DOCS VALUES (7, 'q')");
  };
  cases[11].StatementKept = false;
  // The first open's plan searched an index (or none): the next one plans by the
  // indexes the table has when it opens, and with the new value. Rows below the
  // range make the index the cheaper way.
  const auto below = [](QueryReuseTest& T) {
    std::string rows = "INSERT INTO DOCS VALUES (0, 'f')";
    for (int id = -1; id >= -40; --id) rows += ", (" + std::to_string(id) + ", 'f')";
    T.Exec("main", rows);
  };
  const auto withIndex = [below](QueryReuseTest& T) {
    below(T);
    T.Exec("main", "CREATE INDEX BYID ON DOCS (ID)");
  };
  const auto three = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(3); };
  cases[12].Change = "an index made by another process";
  cases[12].SetParams = three;
  cases[12].Before = below;
  cases[12].Expected = "ID NAME |3 c ";
  cases[12].Between = [](QueryReuseTest& T, TZDXQuery&) { T.ExecElsewhere("CREATE INDEX BYID ON DOCS (ID)"); };
  cases[13].Change = "the index the plan used dropped by another process";
  cases[13].SetParams = three;
  cases[13].Expected = "ID NAME |3 c ";
  cases[13].Before = withIndex;
  cases[13].Between = [](QueryReuseTest& T, TZDXQuery&) { T.ExecElsewhere("DROP INDEX DOCS.BYID"); };
  cases[14].Change = "the index made anew descending by another process";
  cases[14].SetParams = three;
  cases[14].Expected = "ID NAME |3 c ";
  cases[14].Before = withIndex;
  cases[14].Between = [](QueryReuseTest& T, TZDXQuery&) {
    FileDatabaseTest::ExecElsewhere(T.File("main"), {"DROP INDEX DOCS.BYID", "CREATE INDEX BYID ON DOCS (ID DESC)"});
  };
  cases[15].Change = "rows and an index changed by another process";
  cases[15].Before = withIndex;
  cases[15].Expected = "ID NAME |2 b |9 y ";
  cases[15].Between = [](QueryReuseTest& T, TZDXQuery&) {
    FileDatabaseTest::ExecElsewhere(T.File("main"), {"DROP INDEX DOCS.BYID", "DELETE FROM DOCS WHERE ID = 3",
                                                     "INSERT INTO DOCS VALUES (1, 'z'), (9, 'y')",
                                                     "CREATE INDEX BYNAME ON DOCS (NAME)"});
  };
  // A new text's first open may take what the text before left of its run (its
  // result table, the closed component of its table): only what a fresh query
  // would make alike.
  cases[16].Change = "the text, the same table under an alias";
  cases[16].Text = "SELECT * FROM DOCS D WHERE D.ID >= :lo";
  cases[17].Change = "the text and the database";
  cases[17].Text = "SELECT * FROM DOCS WHERE ID > :lo";
  cases[17].Between = [](QueryReuseTest&, TZDXQuery& Q) { Q.SetDatabaseName("other"); };
  cases[18].Change = "the text, the table made anew with other columns by another process";
  cases[18].Text = "SELECT * FROM DOCS WHERE ID <= :lo";
  cases[18].Expected = "NAME ID |n 1 ";
  cases[18].Between = [](QueryReuseTest& T, TZDXQuery&) {
    FileDatabaseTest::ExecElsewhere(T.File("main"), {"DROP TABLE DOCS", "CREATE TABLE DOCS (NAME VARCHAR(5), ID INTEGER)",
                                                     "INSERT INTO DOCS VALUES ('n', 1), ('m', 3)"});
  };
  cases[19].Change = "the text, another table of the same columns";
  cases[19].Text = "SELECT * FROM DOCS2 WHERE ID >= :lo";
  cases[19].Expected = "ID NAME |4 d ";
  cases[19].Before = [](QueryReuseTest& T) {
    T.Exec("main", "CREATE TABLE DOCS2 (ID INTEGER, NAME VARCHAR(20))");
    T.Exec("main", "INSERT INTO DOCS2 VALUES (1, 'e'), (4, 'd')");
  };
  for (std::size_t i = 16; i < cases.size(); ++i) {
    cases[i].TokensKept = false;
    cases[i].StatementKept = false;
  }

  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.Change);
    TearDown();
    SetUp();
    c.Before(*this);
    // The kept statement is told by its address: no later object may take it.
    THeapHold hold;
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    const std::string first =
        Outcome(kept, kText, [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(2); });
    EXPECT_EQ(first, "ID NAME |2 b |3 c ");
    const TZDXLexer* tokens = DriverOf(kept)->Lexer();
    const TZDXKeptQuery* statement = DriverOf(kept)->KeptQuery();
    EXPECT_NE(statement, nullptr);
    kept.Close();
    c.Between(*this, kept);
    const std::string again = Outcome(kept, c.Text, c.SetParams);
    TZDXQuery fresh;
    fresh.SetDatabaseName(kept.DatabaseName());
    EXPECT_EQ(again, Outcome(fresh, c.Text, c.SetParams));
    if (c.Expected != nullptr) {
      EXPECT_EQ(again, c.Expected);
    }
    // The same text runs on the tokens of the first open.
    if (kept.Active() && c.TokensKept) {
      EXPECT_EQ(DriverOf(kept)->Lexer(), tokens);
    }
    if (kept.Active()) {
      EXPECT_EQ(DriverOf(kept)->KeptQuery() == statement, c.StatementKept);
    }
    kept.Close();
    fresh.Close();
  }
}

void SetText(TZDXQuery& Q, const char* Name, const char* Value) { Q.ParamByName(Name).SetAsString(Value); }
void SetInt(TZDXQuery& Q, const char* Name, int Value) { Q.ParamByName(Name).SetAsInteger(Value); }

// One query given text after text (each set anew, as an application varies its
// look-up) answers each as a fresh query does: what a text leaves for the next
// (its lexer's storage, its result table, its table's closed component) must not
// carry anything of it into a text over another table, other columns or other
// parameter kinds, across a change of definitions, or after a text that failed.
struct TextStep {
  std::string Text;
  std::function<void(TZDXQuery&)> SetParams = [](TZDXQuery&) {};
  // Run before the step's open, in another query.
  const char* Before = nullptr;
  // What the step shows, where it is known.
  const char* Expected = nullptr;
};

TEST_F(QueryReuseTest, TextAfterTextAnswersAsFreshQueries) {
  const auto lo = [](int V) { return [V](TZDXQuery& Q) { SetInt(Q, "lo", V); }; };
  const auto id = [](int V) { return [V](TZDXQuery& Q) { SetInt(Q, "id", V); }; };
  const std::vector<std::vector<TextStep>> sequences = {
      // The same statement spelled anew each time, then other values' kinds.
      {{"SELECT * FROM DOCS WHERE ID = :id", id(2)},
       {"SELECT * FROM DOCS WHERE ID = :id ", id(3), nullptr, "ID NAME |3 c "},
       {"SELECT * FROM DOCS WHERE ID = :id  ", [](TZDXQuery& Q) { SetText(Q, "id", "1"); }},
       {"SELECT * FROM DOCS WHERE ID = :id   ", [](TZDXQuery& Q) {
          Q.ParamByName("id").Clear();
          Q.ParamByName("id").SetDataType(ftInteger);
        }}},
      // Other tables, other columns, other parameters.
      {{"SELECT * FROM DOCS WHERE ID = :id", id(2)},
       {"SELECT * FROM TAGS WHERE ID = :id", id(2)},
       {"SELECT TAG, DOC FROM TAGS WHERE DOC = :lo ORDER BY TAG", lo(2)},
       {"SELECT NAME FROM DOCS WHERE NAME > :n", [](TZDXQuery& Q) { SetText(Q, "n", "a"); }},
       {"SELECT * FROM DOCS D, TAGS T WHERE D.ID = T.DOC AND T.ID >= :lo ORDER BY T.ID", lo(2)},
       {"SELECT * FROM DOCS WHERE ID = :id", id(1), nullptr, "ID NAME |1 a "}},
      // A change of definitions between two texts over the same table.
      {{"SELECT * FROM DOCS WHERE ID = :id", id(2)},
       {"SELECT * FROM DOCS WHERE ID = :id ", id(2), "ALTER TABLE DOCS ADD (EXTRA INTEGER)"},
       {"SELECT * FROM DOCS WHERE ID >= :lo", lo(2), "CREATE INDEX BYID ON DOCS (ID)"},
       {"SELECT * FROM DOCS WHERE ID = :id", id(3), "DROP TABLE DOCS"},
       {"SELECT * FROM DOCS WHERE ID = :id ", id(3), "CREATE TABLE DOCS (NAME VARCHAR(5), ID INTEGER)"}},
      // Texts that fail to tokenize, to parse or to run, each followed by a good one.
      {{"SELECT * FROM DOCS WHERE ID = :id", id(2)},
       {"SELECT * FROM DOCS WHERE NAME = 'open"},
       {"SELECT * FROM DOCS WHERE ID = :id", id(3)},
       {"SELECT * FROM DOCS WHERE ID = (:id", id(3)},
       {"SELECT * FROM TAGS WHERE ID = :id", id(3)},
       {"SELECT * FROM DOCS WHERE ID = :nosuch"},
       {"SELECT * FROM NOSUCH WHERE ID = :id", id(1)},
       {"SELECT * FROM DOCS WHERE ID = :id; SELECT * FROM TAGS", id(1)},
       {"SELECT NOSUCH FROM DOCS WHERE ID = :id", id(1)},
       {"SELECT * FROM DOCS WHERE ID = :id", id(1), nullptr, "ID NAME |1 a "}},
      // Texts of other lengths.
      {{"SELECT ID FROM DOCS WHERE ID IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12) AND ID <> :lo ORDER BY ID", lo(2)},
       {"SELECT * FROM TAGS"},
       {"SELECT ID, TAG FROM TAGS WHERE TAG LIKE :t ORDER BY ID", [](TZDXQuery& Q) { SetText(Q, "t", "z%"); }}},
  };
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    SCOPED_TRACE("sequence " + std::to_string(s));
    TearDown();
    SetUp();
    Exec("main", "CREATE TABLE TAGS (ID INTEGER, TAG VARCHAR(8), DOC INTEGER)");
    Exec("main", "INSERT INTO TAGS VALUES (1, 'x', 2), (2, 'y', 3), (3, 'zz', 2)");
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    for (const TextStep& step : sequences[s]) {
      SCOPED_TRACE(step.Text);
      kept.Close();
      if (step.Before != nullptr) Exec("main", step.Before);
      const std::string again = Outcome(kept, step.Text, step.SetParams);
      TZDXQuery fresh;
      fresh.SetDatabaseName("main");
      EXPECT_EQ(again, Outcome(fresh, step.Text, step.SetParams));
      if (step.Expected != nullptr) {
        EXPECT_EQ(again, step.Expected);
      }
      fresh.Close();
    }
  }
}

// A text opened again with other parameter values answers as a fresh query; it
// runs on a copy of the statement parsed by the first open when nothing the parse
// read from a parameter's value (only its kind) decides the statement.
struct KeptTextCase {
  const char* Text;
  std::function<void(TZDXQuery&)> First;
  std::function<void(TZDXQuery&)> Second;
  bool StatementKept;
};


TEST_F(QueryReuseTest, AKeptStatementAnswersAsAFreshParseForOtherValues) {
  Exec("main", "INSERT INTO DOCS VALUES (4, 'ab'), (5, 'b%c'), (6, NULL)");
  const std::vector<KeptTextCase> cases = {
      // The pattern decides whether a prefix range is searched beside the LIKE.
      {"SELECT ID FROM DOCS WHERE NAME LIKE :p ORDER BY ID", [](TZDXQuery& Q) { SetText(Q, "p", "a%"); },
       [](TZDXQuery& Q) { SetText(Q, "p", "%c"); }, true},
      {"SELECT ID FROM DOCS WHERE NAME LIKE :p ORDER BY ID", [](TZDXQuery& Q) { SetText(Q, "p", "%b%"); },
       [](TZDXQuery& Q) { SetText(Q, "p", "b%"); }, true},
      // NULL is a kind of its own: the comparison's logic depends on it.
      {"SELECT ID FROM DOCS WHERE NAME = :p OR ID = 1 ORDER BY ID", [](TZDXQuery& Q) { SetText(Q, "p", "b"); },
       [](TZDXQuery& Q) {
         Q.ParamByName("p").Clear();
         Q.ParamByName("p").SetDataType(ftString);
       },
       false},
      {"SELECT ID, :p AS X FROM DOCS WHERE ID < 3 ORDER BY ID", [](TZDXQuery& Q) { SetText(Q, "p", "x"); },
       [](TZDXQuery& Q) { SetText(Q, "p", "a longer text"); }, true},
      // The value of the run before leaves its bytes' room to the next: a value of
      // another type in as many bytes, and one after a NULL.
      {"SELECT ID FROM DOCS WHERE ID < :lo ORDER BY ID", [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsLargeInt(5); },
       [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsFloat(3.5); }, false},
      {"SELECT ID FROM DOCS WHERE ID < :lo OR ID = 1 ORDER BY ID",
       [](TZDXQuery& Q) {
         Q.ParamByName("lo").Clear();
         Q.ParamByName("lo").SetDataType(ftInteger);
       },
       [](TZDXQuery& Q) { SetInt(Q, "lo", 3); }, false},
      // A condition names the select list's aliases.
      {"SELECT ID AS K FROM DOCS WHERE K >= :lo ORDER BY K", [](TZDXQuery& Q) { SetInt(Q, "lo", 5); },
       [](TZDXQuery& Q) { SetInt(Q, "lo", 2); }, true},
      {"SELECT NAME AS ID FROM DOCS WHERE ID = :p", [](TZDXQuery& Q) { SetText(Q, "p", "b"); },
       [](TZDXQuery& Q) { SetText(Q, "p", "c"); }, true},
      {"SELECT D.ID, E.NAME FROM DOCS D INNER JOIN DOCS E ON D.ID = E.ID AND E.ID >= :lo ORDER BY D.ID",
       [](TZDXQuery& Q) { SetInt(Q, "lo", 4); }, [](TZDXQuery& Q) { SetInt(Q, "lo", 2); }, true},
      {"SELECT * FROM (SELECT ID FROM DOCS WHERE ID > :lo) X ORDER BY ID", [](TZDXQuery& Q) { SetInt(Q, "lo", 1); },
       [](TZDXQuery& Q) { SetInt(Q, "lo", 4); }, true},
      {"SELECT ID FROM DOCS WHERE ID < :a UNION SELECT ID FROM DOCS WHERE ID > :b ORDER BY 1",
       [](TZDXQuery& Q) { SetInt(Q, "a", 2), SetInt(Q, "b", 5); },
       [](TZDXQuery& Q) { SetInt(Q, "a", 3), SetInt(Q, "b", 4); }, true},
      {"SELECT NAME, COUNT(*) AS N FROM DOCS GROUP BY NAME HAVING COUNT(*) >= :n", [](TZDXQuery& Q) { SetInt(Q, "n", 1); },
       [](TZDXQuery& Q) { SetInt(Q, "n", 2); }, true},
      // Values the parse reads itself: a TOP count, a table name, an ORDER BY item,
      // an alias, an ESCAPE character; and a sub-query, parsed as its node is made.
      {"SELECT TOP :n ID FROM DOCS ORDER BY ID", [](TZDXQuery& Q) { SetInt(Q, "n", 1); },
       [](TZDXQuery& Q) { SetInt(Q, "n", 3); }, false},
      {"SELECT ID FROM :t WHERE ID = 2", [](TZDXQuery& Q) { SetText(Q, "t", "DOCS"); },
       [](TZDXQuery& Q) { SetText(Q, "t", "NOSUCHTABLE"); }, false},
      {"SELECT ID, NAME FROM DOCS WHERE ID < 4 ORDER BY :c", [](TZDXQuery& Q) { SetText(Q, "c", "ID"); },
       [](TZDXQuery& Q) { SetText(Q, "c", "NAME"); }, false},
      {"SELECT A.ID FROM DOCS :a WHERE A.ID = 2", [](TZDXQuery& Q) { SetText(Q, "a", "A"); },
       [](TZDXQuery& Q) { SetText(Q, "a", "B"); }, false},
      {"SELECT ID FROM DOCS WHERE NAME LIKE 'b!%%' ESCAPE :e", [](TZDXQuery& Q) { SetText(Q, "e", "!"); },
       [](TZDXQuery& Q) { SetText(Q, "e", "\\"); }, false},
      {"SELECT ID FROM DOCS WHERE ID IN (SELECT ID FROM DOCS WHERE ID > :lo) ORDER BY ID",
       [](TZDXQuery& Q) { SetInt(Q, "lo", 4); }, [](TZDXQuery& Q) { SetInt(Q, "lo", 1); }, false},
  };
  for (const KeptTextCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The kept statement is told by its address: no later object may take it.
    THeapHold hold;
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    TZDXQuery fresh;
    fresh.SetDatabaseName("main");
    EXPECT_EQ(Outcome(kept, c.Text, c.First), Outcome(fresh, c.Text, c.First));
    const TZDXKeptQuery* statement = DriverOf(kept)->KeptQuery();
    kept.Close();
    fresh.Close();
    // Twice: a copy leaves the kept statement as it was parsed.
    for (int run = 0; run < 2; ++run) {
      TZDXQuery other;
      other.SetDatabaseName("main");
      EXPECT_EQ(Outcome(kept, c.Text, c.Second), Outcome(other, c.Text, c.Second));
      EXPECT_EQ(statement != nullptr && DriverOf(kept)->KeptQuery() == statement, c.StatementKept);
      kept.Close();
    }
  }
}

}  // namespace
