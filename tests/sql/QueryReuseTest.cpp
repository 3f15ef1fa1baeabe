// A query opened again keeps what its text alone decides (the tokens of the
// text) and must still answer exactly what a fresh query answers: after a change
// of the text, of a parameter's value or type, of a table's structure in this or
// another process, or of the database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/ZDXDatabase.h"
#include "engine/access/ZDXQuery.h"
#include "engine/sql/ZDXExprServices.h"
#include "engine/sql/ZDXSQLProcessor.h"
#include "platform/data/Field.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"

namespace {

constexpr char kText[] = "SELECT * FROM DOCS WHERE ID >= :lo ORDER BY ID";

// Field names, then the rows, of what the query shows; or the error it raised.
std::string Outcome(TZDXQuery& Q, const std::string& Text, const std::function<void(TZDXQuery&)>& SetParams) {
  std::string out;
  const auto error = testsupport::RaisedCodeAndText([&] {
    Q.Close();
    Q.SQL().SetText(Text);
    SetParams(Q);
    Q.Open();
    for (int f = 0; f < Q.Fields().Count(); ++f) out += Q.Fields()[f].FieldName() + " ";
    for (Q.First(); !Q.Eof(); Q.Next()) {
      out += "|";
      for (int f = 0; f < Q.Fields().Count(); ++f)
        out += (Q.Fields()[f].IsNull() ? std::string("NULL") : Q.Fields()[f].AsString()) + " ";
    }
  });
  if (error.first != 0) return "error " + std::to_string(error.first) + " " + error.second;
  return out;
}

class QueryReuseTest : public ::testing::Test {
 public:
  void SetUp() override {
    FPrevious = GetExpressionServices();
    ZDXStartExpressionServices();
    char dir[] = "/tmp/ZDXreuseXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    for (const char* name : {"main", "other"}) {
      TZDXDatabase creator;
      creator.SetDatabaseName(std::string("creator_") + name);
      creator.SetDatabaseFileName(File(name));
      creator.CreateDatabase();
    }
    FMain = Connect("main");
    FOther = Connect("other");
    Exec("main", "CREATE TABLE DOCS (ID INTEGER, NAME VARCHAR(20))");
    Exec("main", "INSERT INTO DOCS VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    Exec("other", "CREATE TABLE DOCS (ID INTEGER, TITLE VARCHAR(20), PAGES INTEGER)");
    Exec("other", "INSERT INTO DOCS VALUES (2, 'x', 10), (5, 'y', 20)");
  }
  void TearDown() override {
    FMain.reset();
    FOther.reset();
    std::filesystem::remove_all(FDir);
    SetExpressionServices(FPrevious);
  }
  std::string File(const std::string& Name) const { return FDir + "/" + Name + ".zdx"; }
  std::unique_ptr<TZDXDatabase> Connect(const std::string& Name) const {
    auto db = std::make_unique<TZDXDatabase>();
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(File(Name));
    db->SetMultiUser(true);
    db->SetConnected(true);
    return db;
  }
  static void Exec(const std::string& Database, const std::string& Sql) {
    TZDXQuery q;
    q.SetDatabaseName(Database);
    q.SQL().SetText(Sql);
    q.ExecSQL();
  }
  // Sql run by a process of its own on the main database file.
  void ExecElsewhere(const std::string& Sql) {
    const std::string file = File("main");
    TForkedChild child([&](const TForkedChild::Channel&) {
      TZDXDatabase db;
      db.SetDatabaseName("child");
      db.SetDatabaseFileName(file);
      db.SetMultiUser(true);
      db.SetConnected(true);
      Exec("child", Sql);
      db.SetConnected(false);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
  }

  TZDXExpressionServices* FPrevious = nullptr;
  std::string FDir;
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
