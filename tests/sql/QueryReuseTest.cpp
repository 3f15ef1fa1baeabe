// A query opened again keeps what its text alone decides (the tokens of the
// text) and must still answer exactly what a fresh query answers: after a change
// of the text, of a parameter's value or type, of a table's structure in this or
// another process, or of the database.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZDXSQLProcessor.h"
#include "tests/sql/FileDatabaseTest.h"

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
  bool TokensKept = true;
};

TEST_F(QueryReuseTest, AQueryOpenedAgainAnswersAsAFreshQuery) {
  std::vector<ReuseCase> cases(11);
  cases[0].Change = "nothing";
  cases[1].Change = "a parameter's value";
  cases[1].SetParams = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(3); };
  cases[2].Change = "a parameter's type";
  cases[2].SetParams = [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsString("3"); };
  cases[3].Change = "a parameter made NULL";
  cases[3].SetParams = [](TZDXQuery& Q) {
    Q.ParamByName("lo").Clear();
    Q.ParamByName("lo").SetDataType(ftInteger);
  };
  cases[4].Change = "the parameter gone";
  cases[4].SetParams = [](TZDXQuery& Q) { Q.Params().Clear(); };
  cases[5].Change = "the text";
  cases[5].Text = "SELECT NAME FROM DOCS WHERE ID < :lo";
  cases[5].TokensKept = false;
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

  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.Change);
    TearDown();
    SetUp();
    TZDXQuery kept;
    kept.SetDatabaseName("main");
    const std::string first =
        Outcome(kept, kText, [](TZDXQuery& Q) { Q.ParamByName("lo").SetAsInteger(2); });
    EXPECT_EQ(first, "ID NAME |2 b |3 c ");
    const TZDXLexer* tokens = static_cast<TZDXSQLProcessor*>(kept.StmtHandle())->Lexer();
    kept.Close();
    c.Between(*this, kept);
    const std::string again = Outcome(kept, c.Text, c.SetParams);
    TZDXQuery fresh;
    fresh.SetDatabaseName(kept.DatabaseName());
    EXPECT_EQ(again, Outcome(fresh, c.Text, c.SetParams));
    // The same text runs on the tokens of the first open.
    if (kept.Active() && c.TokensKept) {
      EXPECT_EQ(static_cast<TZDXSQLProcessor*>(kept.StmtHandle())->Lexer(), tokens);
    }
    kept.Close();
    fresh.Close();
  }
}

}  // namespace
