// The query component: parameters made from the text, the prepared states and
// their errors, Open refusing a script before anything runs, the master link's
// loop check and the provider operations. Statements and results are tested
// through the SQL test files (tests/sql/*.test).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/base/ZDXQueryDriver.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "platform/data/DatabaseError.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

std::vector<std::string> ParamNames(TZDXQuery& Q) {
  std::vector<std::string> names;
  for (int i = 0; i < Q.Params().Count(); ++i) names.push_back(Q.Params()[i].Name());
  return names;
}

class QueryTest : public accesstest::DatabaseFolderTest {
 protected:
  void SetUp() override {
    DatabaseFolderTest::SetUp();
    CreateFile("q.zdx");
    FDatabase = MakeDatabase("QueryDb", Path("q.zdx"));
    FDatabase->SetConnected(true);
    FQuery = std::make_unique<TZDXQuery>();
    FQuery->SetDatabaseName("QueryDb");
  }
  void TearDown() override {
    FQuery.reset();
    FDatabase.reset();
    DatabaseFolderTest::TearDown();
  }
  // DOCS (ID integer, NAME string(20)) holding the rows 1 'a' and 2 'b'.
  void MakeDocs() {
    TZDXTable t;
    t.SetDatabaseName("QueryDb");
    t.SetTableName("DOCS");
    t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t.AdvFieldDefs().Add("NAME", aftString, 20, false);
    t.CreateTable();
    Exec("INSERT INTO DOCS (ID, NAME) VALUES (1, 'a'); INSERT INTO DOCS (ID, NAME) VALUES (2, 'b')");
  }
  // Runs Sql in a query of its own; answers its RowsAffected.
  std::int64_t Exec(const std::string& Sql) {
    TZDXQuery q;
    q.SetDatabaseName("QueryDb");
    q.SQL().SetText(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }
  // The first column of every row of an open dataset, as text.
  static std::vector<std::string> Column(data::TDataSet& D) {
    std::vector<std::string> out;
    for (D.First(); !D.Eof(); D.Next()) out.push_back(D.Fields()[0].AsString());
    return out;
  }
  std::vector<std::string> Ids() {
    TZDXQuery q;
    q.SetDatabaseName("QueryDb");
    q.SQL().SetText("SELECT ID FROM DOCS ORDER BY ID");
    q.Open();
    return Column(q);
  }

  std::unique_ptr<TZDXDatabase> FDatabase;
  std::unique_ptr<TZDXQuery> FQuery;
};

TEST_F(QueryTest, TheTextMakesTheParameters) {
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT * FROM t WHERE a = :a AND b = :b OR c = :A");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q.ParamCount(), 2);
  q.ParamByName("a").SetAsInteger(5);
  data::TParam* before = &q.ParamByName("b");

  // The same text again changes nothing.
  data::TStringList same;
  same.SetText(q.SQL().Text());
  q.SetSQL(same);
  EXPECT_EQ(&q.ParamByName("b"), before);

  // A new text keeps the values of the names that stay.
  q.SQL().SetText("SELECT * FROM t WHERE c = :c AND a = :a");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(q.ParamByName("a").AsInteger(), 5);
  EXPECT_TRUE(q.ParamByName("c").IsNull());
  EXPECT_THROW(q.ParamByName("b"), data::EDatabaseError);

  // A quoted colon between double-quoted texts (a time format) is no parameter.
  q.SQL().SetText("SELECT TOSTRING(d, \"HH\":\"MM\") FROM t WHERE a = :a");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"a"}));
  EXPECT_NE(q.Text().find("\"HH\":\"MM\""), std::string::npos) << q.Text();

  // A backslash in backticks takes the quote after it into the name, as the
  // lexer reads it: the parameter after the name is found.
  q.SQL().SetText("SELECT a AS `x\\`y` FROM t WHERE a = :a");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"a"}));

  // Without ParamCheck the text makes none and the parameters stay.
  q.SetParamCheck(false);
  q.SQL().SetText("SELECT * FROM t WHERE x = :x");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"a"}));
  EXPECT_EQ(q.Text(), q.SQL().Text());
}

// Name, type, kind, bound flag and value of every parameter.
std::string Describe(const data::TParams& Params) {
  std::string out;
  for (int i = 0; i < Params.Count(); ++i) {
    const data::TParam& p = Params[i];
    out += p.Name() + ":" + std::to_string(p.DataType()) + ":" + std::to_string(p.ParamType()) + ":" +
           (p.Bound() ? "b" : "-") + ":" + (p.IsNull() ? std::string("null") : p.AsString()) + " ";
  }
  return out;
}

// Setting a text (the same again or another) makes the parameters anew from it,
// taking the values of the old ones by name, however the list was changed in
// between; the query may skip that work only where it would change nothing.
TEST_F(QueryTest, TheSameTextAgainMakesTheParametersAsAnyText) {
  const std::string text = "SELECT * FROM t WHERE a = :a AND b = :b OR c = :A";
  const struct {
    const char* Change;
    void (*Apply)(TZDXQuery&);
  } cases[] = {
      {"values set", [](TZDXQuery& Q) {
         Q.ParamByName("a").SetAsInteger(5);
         Q.ParamByName("b").SetAsString("x");
       }},
      {"kind and name case changed", [](TZDXQuery& Q) {
         Q.ParamByName("b").SetParamType(data::ptOutput);
         Q.ParamByName("a").SetName("A");
       }},
      {"one added", [](TZDXQuery& Q) { Q.Params().CreateParam(ftInteger, "extra", data::ptInput).SetAsInteger(1); }},
      {"all cleared", [](TZDXQuery& Q) { Q.Params().Clear(); }},
      {"made in another order", [](TZDXQuery& Q) {
         Q.Params().Clear();
         Q.Params().CreateParam(ftString, "b", data::ptInput).SetAsString("y");
         Q.Params().CreateParam(ftInteger, "a", data::ptInput).SetAsInteger(2);
       }},
      {"another text without the check between", [](TZDXQuery& Q) {
         Q.SetParamCheck(false);
         Q.SQL().SetText("SELECT * FROM t WHERE z = :z");
         Q.SetParamCheck(true);
       }},
  };
  // The same text, another of the same names in the same order (spelled in
  // another case), and one of the names in another order.
  const std::string next[] = {text, "SELECT a FROM t WHERE a = :A OR b > :B", "SELECT * FROM t WHERE b = :b OR a = :a"};
  for (const auto& c : cases) {
    for (const std::string& again : next) {
      SCOPED_TRACE(std::string(c.Change) + " / " + again);
      TZDXQuery q;
      q.SQL().SetText(text);
      c.Apply(q);
      data::TParams expected;
      expected.ParseSQL(again, true);
      expected.AssignValues(q.Params());
      q.SQL().SetText(again);
      EXPECT_EQ(Describe(q.Params()), Describe(expected));
      TZDXQuery fresh;
      fresh.SQL().SetText(again);
      EXPECT_EQ(q.Text(), fresh.Text());
    }
  }
}

TEST_F(QueryTest, PreparingNeedsAText) {
  TZDXQuery& q = *FQuery;
  EXPECT_EQ(q.RowsAffected(), -1);
  EXPECT_EQ(RaisedCode([&] { q.Open(); }), 20034);
  EXPECT_EQ(RaisedCode([&] { q.ExecSQL(); }), 20034);
  q.SQL().SetText("x");
  EXPECT_EQ(RaisedCode([&] { q.Prepare(); }), 30142);
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.StmtHandle(), nullptr);
  EXPECT_FALSE(q.Active());

  q.SQL().SetText("COMMIT");
  q.Prepare();
  EXPECT_TRUE(q.Prepared());
  EXPECT_NE(q.StmtHandle(), nullptr);
  // A text change unprepares.
  q.SQL().SetText("ROLLBACK");
  EXPECT_FALSE(q.Prepared());
  q.SetPrepared(true);
  q.UnPrepare();
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.StmtHandle(), nullptr);
}

TEST_F(QueryTest, OpenRunsOneCommandAndExecSQLWholeScripts) {
  TZDXQuery& q = *FQuery;
  // A script is refused by Open before any of its commands runs (the first would
  // raise 30154 if it ran).
  q.SQL().SetText("foo;\nSELECT a FROM t");
  const auto [code, text] = RaisedCodeAndText([&] { q.Open(); });
  EXPECT_EQ(code, 30542);
  EXPECT_NE(text.find("2 commands"), std::string::npos) << text;
  EXPECT_FALSE(q.Active());
  // ExecSQL runs it, in order.
  EXPECT_EQ(RaisedCode([&] { q.ExecSQL(); }), 30154);
  // A failed ExecSQL releases the driver it made.
  EXPECT_FALSE(q.Prepared());
  // A comment is no command.
  q.SQL().SetText("WITH x -- and a remark; foo\n");
  EXPECT_EQ(RaisedCode([&] { q.Open(); }), 30153);
}

TEST_F(QueryTest, AMasterMayNotFollowTheQuery) {
  TZDXQuery& q = *FQuery;
  data::TDataSource own;
  own.SetDataSet(&q);
  EXPECT_THROW(q.SetDataSource(&own), data::EDatabaseError);
  EXPECT_EQ(q.DataSource(), nullptr);

  TZDXQuery master;
  data::TDataSource source;
  source.SetDataSet(&master);
  q.SetDataSource(&source);
  EXPECT_EQ(q.DataSource(), &source);
  // The master cannot follow its detail in turn.
  EXPECT_THROW(master.SetDataSource(&own), data::EDatabaseError);
  q.SetDataSource(nullptr);
}

TEST_F(QueryTest, ProviderOperations) {
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT * FROM Docs WHERE a = :a");
  EXPECT_EQ(q.PSGetTableName(), "Docs");
  EXPECT_EQ(q.PSGetParams(), &q.Params());
  q.PSSetCommandText("");
  EXPECT_EQ(q.PSGetTableName(), "Docs");
  q.PSSetCommandText("DELETE FROM Other");
  EXPECT_EQ(q.PSGetTableName(), "Other");

  // A dataset's provider statement runs in a new query component on its database,
  // which comes back to the caller as the one owner.
  std::unique_ptr<data::TDataSet> result;
  EXPECT_EQ(RaisedCode([&] { q.PSExecuteStatement("foo", nullptr, result); }), 30154);
  std::unique_ptr<data::TDataSet> made =
      TZDXQuery::CreateProviderQuery({"QueryDb", "", false});
  auto* provider = dynamic_cast<TZDXQuery*>(made.get());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->DatabaseName(), "QueryDb");
  EXPECT_EQ(RaisedCode([&] { provider->ExecuteStatement("WITH x", nullptr, false); }), 30153);
}

// The result set a provider asks for is the query, open on the rows of its
// SELECT; a statement without rows (or a script) runs once and leaves it closed.
TEST_F(QueryTest, ProviderStatementsRunOnceAndShowTheirRows) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  data::TParams params;
  params.CreateParam(ftInteger, "lo", data::ptInput).SetAsInteger(1);
  std::unique_ptr<data::TDataSet> result;
  q.PSExecuteStatement("SELECT ID FROM DOCS WHERE ID >= :lo ORDER BY ID", &params, result);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->Active());
  EXPECT_EQ(Column(*result), (std::vector<std::string>{"1", "2"}));
  result.reset();
  EXPECT_EQ(q.PSExecuteStatement("INSERT INTO DOCS (ID, NAME) VALUES (3, 'c')", nullptr, result),
            1);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->Active());
  const std::string script =
      "UPDATE DOCS SET NAME = 'x' WHERE ID > 1; DELETE FROM DOCS WHERE ID = 1";
  EXPECT_EQ(q.PSExecuteStatement(script, nullptr, result), 3);
  EXPECT_FALSE(result->Active());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "3"}));
  // Without a result set asked for, the statement runs and its query goes.
  EXPECT_EQ(q.PSExecuteStatement("DELETE FROM DOCS WHERE ID = 2", nullptr), 1);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"3"}));
  EXPECT_NE(RaisedCode([&] { q.PSExecuteStatement("SELECT NOPE FROM DOCS", nullptr, result); }), 0);
}

TEST_F(QueryTest, OpenShowsOneQueryAndRefreshRunsItAgain) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT ID, NAME FROM DOCS WHERE ID >= :lo ORDER BY ID");
  q.ParamByName("lo").SetAsInteger(1);
  q.Open();
  EXPECT_EQ(Column(q), (std::vector<std::string>{"1", "2"}));
  // Not live: a read-only copy.
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_EQ(RaisedCode([&] { q.Prepare(); }), 30141);
  Exec("INSERT INTO DOCS (ID, NAME) VALUES (3, 'c')");
  q.Refresh();
  EXPECT_EQ(Column(q), (std::vector<std::string>{"1", "2", "3"}));
  q.Close();
  q.ParamByName("lo").SetAsInteger(3);
  q.Open();
  EXPECT_EQ(Column(q), (std::vector<std::string>{"3"}));
  q.Close();
  // A null integer parameter matches nothing; so does one never given a value.
  q.SQL().SetText("SELECT ID, NAME FROM DOCS WHERE ID + 0 >= :lo");
  q.ParamByName("lo").Clear();
  q.ParamByName("lo").SetDataType(ftInteger);
  q.Open();
  EXPECT_TRUE(q.IsEmpty()) << ::testing::PrintToString(Column(q));
  q.Close();
  q.Params().Clear();
  q.Params().CreateParam(ftUnknown, "lo", data::ptInput);
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
}

TEST_F(QueryTest, UnprepareWhileOpenClosesFirst) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT ID FROM DOCS ORDER BY ID");
  q.Prepare();
  q.Open();
  // The result cursor is the driver's: unpreparing closes the dataset first.
  q.UnPrepare();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  q.Open();
  EXPECT_EQ(Column(q), (std::vector<std::string>{"1", "2"}));
}

TEST_F(QueryTest, OpenOfAChangeRefusesBeforeItRuns) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("DELETE FROM DOCS");
  EXPECT_EQ(RaisedCode([&] { q.Open(); }), 20001);
  EXPECT_FALSE(q.Active());
  q.SQL().SetText("INSERT INTO DOCS (ID, NAME) VALUES (9, 'z'); SELECT ID FROM DOCS");
  EXPECT_EQ(RaisedCode([&] { q.Open(); }), 30542);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2"}));
  // ExecSQL runs the script, every command.
  q.SQL().SetText("DELETE FROM DOCS WHERE ID = 1; INSERT INTO DOCS (ID, NAME) VALUES (9, 'z')");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 2);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "9"}));
}

TEST_F(QueryTest, RowsAffectedOutlivesTheDriver) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  EXPECT_EQ(q.RowsAffected(), -1);
  q.SQL().SetText("UPDATE DOCS SET NAME = 'x'");
  q.ExecSQL();
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.RowsAffected(), 2);
  // Held prepared, the driver answers; unprepared, the count stays.
  q.Prepare();
  q.ExecSQL();
  EXPECT_TRUE(q.Prepared());
  EXPECT_EQ(q.RowsAffected(), 2);
  q.UnPrepare();
  EXPECT_EQ(q.RowsAffected(), 2);
  // Prepared again, the driver has run nothing yet, as a new one.
  q.SQL().SetText("DELETE FROM DOCS WHERE ID = 1");
  q.Prepare();
  EXPECT_EQ(q.RowsAffected(), 0);
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
}

TEST_F(QueryTest, ParametersFollowTheMaster) {
  MakeDocs();
  TZDXQuery master;
  master.SetDatabaseName("QueryDb");
  master.SQL().SetText("SELECT ID FROM DOCS ORDER BY ID");
  data::TDataSource source;
  source.SetDataSet(&master);
  TZDXQuery& detail = *FQuery;
  detail.SQL().SetText("SELECT NAME FROM DOCS WHERE ID = :ID");
  detail.SetDataSource(&source);
  master.Open();
  detail.Open();
  EXPECT_EQ(detail.Fields()[0].AsString(), "a");
  master.Next();
  EXPECT_EQ(detail.Fields()[0].AsString(), "b");
  std::vector<data::TField*> masterFields, detailFields;
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master.FieldByName("ID"));
  EXPECT_TRUE(detailFields.empty());
  // A value set by the caller is not taken from the master.
  detail.Close();
  detail.ParamByName("ID").SetAsInteger(1);
  detail.Open();
  EXPECT_EQ(detail.Fields()[0].AsString(), "a");
  detail.Close();
  master.Close();
}

// A statement's own database component takes the query's database settings.
TEST_F(QueryTest, TableComponentsCopyTheQuerysDatabaseSettings) {
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT * FROM t");
  q.Prepare();
  ASSERT_NE(q.Database(), nullptr);
  for (const bool on : {true, false}) {
    q.Database()->SetDisableTempFiles(on);
    q.Database()->SetMultiUser(!on);
    TZDXTableComponent c = TZDXSQLCommand::CreateTableComponent(&q, Path("o.zdx"), false, "", "T");
    EXPECT_EQ(c.Database()->DisableTempFiles(), on);
    EXPECT_EQ(c.Database()->MultiUser(), !on);
    EXPECT_EQ(c.Database()->SessionName(), q.SessionName());
  }
  q.UnPrepare();
}

// The driver's script runs (the query component's Open runs one command only).
TEST_F(QueryTest, DriverScriptsAnswerTheLastCommandsCursor) {
  MakeDocs();
  TZDXLocalSQLProcessor driver(FQuery.get());
  driver.PrepareStatement("SELECT * FROM DOCS; DELETE FROM DOCS WHERE ID = 2");
  EXPECT_EQ(driver.OpenQuery(), nullptr);
  EXPECT_EQ(driver.RowsAffected(), 1);
  Exec("INSERT INTO DOCS (ID, NAME) VALUES (5, 'e')");
  driver.PrepareStatement("DELETE FROM DOCS WHERE ID = 1;\nSELECT ID, NAME FROM DOCS");
  TZDXCursor* cursor = driver.OpenQuery();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(driver.RowsAffected(), 1);
  EXPECT_TRUE(driver.ReadOnly());
  // The query component shows such a cursor the way its Open does.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"5"}));
}

// The names, types and sizes of an open dataset's fields, "NAME:type:size" each.
std::vector<std::string> FieldShapes(const data::TDataSet& D) {
  std::vector<std::string> out;
  for (const data::TField* f : D.Fields())
    out.push_back(f->FieldName() + ":" + std::to_string(f->DataType()) + ":" + std::to_string(f->Size()));
  return out;
}

// A query opened again follows its columns: another text, or a table changed
// between two opens of the same text, gives fields of the new shape that read
// the new values whole.
TEST_F(QueryTest, FieldsFollowTheColumnsFromOneOpenToTheNext) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT ID, NAME FROM DOCS ORDER BY ID");
  q.Open();
  const std::vector<std::string> before = FieldShapes(q);
  ASSERT_EQ(before.size(), 2u);
  q.Close();
  q.Open();
  EXPECT_EQ(FieldShapes(q), before);
  EXPECT_EQ(Column(q), (std::vector<std::string>{"1", "2"}));
  q.Close();
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(q.FindField("ID"), nullptr);

  struct Case {
    const char* What;
    std::string Change;  // run between two opens of the same text ("" none)
    const char* Sql;
    std::vector<std::string> Shapes;
    const char* Read;                 // the column read of each row
    std::vector<std::string> Values;  // its values
  };
  const std::string s = std::to_string(ftString), i = std::to_string(ftInteger);
  const std::string longName(40, 'x');
  const Case cases[] = {
      {"the columns the other way round", "", "SELECT NAME, ID FROM DOCS ORDER BY ID",
       {"NAME:" + s + ":20", "ID:" + i + ":0"}, "NAME", {"a", "b"}},
      {"one column less", "", "SELECT NAME FROM DOCS ORDER BY ID", {"NAME:" + s + ":20"}, "NAME", {"a", "b"}},
      {"a column renamed", "", "SELECT ID, NAME AS N FROM DOCS ORDER BY ID", {"ID:" + i + ":0", "N:" + s + ":20"},
       "N", {"a", "b"}},
      {"a text made longer",
       "ALTER TABLE DOCS MODIFY (NAME VARCHAR(40)); INSERT INTO DOCS (ID, NAME) VALUES (3, '" + longName + "')",
       "SELECT ID, NAME FROM DOCS ORDER BY ID", {"ID:" + i + ":0", "NAME:" + s + ":40"}, "NAME",
       {"a", "b", longName}},
      {"a number made text", "ALTER TABLE DOCS MODIFY (ID VARCHAR(5))", "SELECT ID, NAME FROM DOCS ORDER BY ID",
       {"ID:" + s + ":5", "NAME:" + s + ":40"}, "ID", {"1", "2", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    q.SQL().SetText(c.Sql);
    if (!c.Change.empty()) {
      q.Open();
      q.Close();
      Exec(c.Change);
    }
    for (int round = 0; round < 2; ++round) {
      q.Open();
      EXPECT_EQ(FieldShapes(q), c.Shapes);
      std::vector<std::string> values;
      const data::TField& read = q.FieldByName(c.Read);
      for (q.First(); !q.Eof(); q.Next()) values.push_back(read.AsString());
      EXPECT_EQ(values, c.Values);
      q.Close();
    }
  }
}

// What a user sets on a default field, or hooks to it, lasts until the close: the
// next open shows the fields as the columns make them, on the same statement as
// on another.
TEST_F(QueryTest, WhatIsSetOnADefaultFieldEndsWithTheClose) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT ID, NAME FROM DOCS ORDER BY ID");
  struct Case {
    const char* What;
    std::function<void(data::TField& Id, data::TField& Name)> Set;
  };
  const Case cases[] = {
      {"a label", [](data::TField&, data::TField& n) { n.SetDisplayLabel("Name!"); }},
      {"a width", [](data::TField&, data::TField& n) { n.SetDisplayWidth(77); }},
      {"read only", [](data::TField&, data::TField& n) { n.SetReadOnly(true); }},
      {"hidden", [](data::TField& i, data::TField&) { i.SetVisible(false); }},
      {"a display format", [](data::TField& i, data::TField&) { static_cast<data::TNumericField&>(i).SetDisplayFormat("000"); }},
      {"a text handler",
       [](data::TField&, data::TField& n) {
         n.OnGetText = [](data::TField&, std::string& Text, bool) { Text = "hooked"; };
       }},
      {"a change handler", [](data::TField&, data::TField& n) { n.OnChange = [](data::TField&) {}; }},
      {"a component name", [](data::TField& i, data::TField&) { i.SetName("IdField"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    q.Open();
    data::TField& id = q.FieldByName("ID");
    data::TField& name = q.FieldByName("NAME");
    c.Set(id, name);
    q.Close();
    q.Open();
    const data::TField& id2 = q.FieldByName("ID");
    const data::TField& name2 = q.FieldByName("NAME");
    EXPECT_EQ(name2.DisplayLabel(), "NAME");
    EXPECT_EQ(name2.DisplayWidth(), 20);
    EXPECT_FALSE(name2.ReadOnly());
    EXPECT_TRUE(id2.Visible());
    EXPECT_TRUE(id2.Name().empty());
    EXPECT_FALSE(name2.OnGetText);
    EXPECT_FALSE(name2.OnChange);
    EXPECT_EQ(id2.DisplayText(), "1");
    EXPECT_EQ(name2.DisplayText(), "a");
    q.Close();
  }
}

// Fields a user made keep being the query's own across opens, calculated ones
// computed for every record; the events of opening and closing run every time.
TEST_F(QueryTest, PersistentFieldsAndEventsStayAcrossOpens) {
  MakeDocs();
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT ID, NAME FROM DOCS ORDER BY ID");
  auto* id = new data::TIntegerField(&q);
  id->SetFieldName("ID");
  id->SetDataSet(&q);
  auto* twice = new data::TIntegerField(&q);
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(data::fkCalculated);
  twice->SetDataSet(&q);
  twice->SetDisplayLabel("Twice");
  q.OnCalcFields = [](data::TDataSet& d) { d.FieldByName("TWICE").SetAsInteger(d.FieldByName("ID").AsInteger() * 2); };
  std::vector<std::string> events;
  q.BeforeOpen = [&](data::TDataSet&) { events.push_back("before open"); };
  q.AfterOpen = [&](data::TDataSet& d) { events.push_back("after open " + std::to_string(d.FieldCount())); };
  q.BeforeClose = [&](data::TDataSet&) { events.push_back("before close"); };
  q.AfterClose = [&](data::TDataSet& d) { events.push_back("after close " + std::to_string(d.FieldCount())); };
  for (int round = 0; round < 2; ++round) {
    q.Open();
    EXPECT_FALSE(q.DefaultFields());
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(&q.Fields()[0], id);
    EXPECT_EQ(&q.Fields()[1], twice);
    EXPECT_EQ(q.FindField("NAME"), nullptr);
    EXPECT_EQ(twice->DisplayLabel(), "Twice");
    std::vector<std::string> values;
    for (q.First(); !q.Eof(); q.Next()) values.push_back(id->AsString() + "," + twice->AsString());
    EXPECT_EQ(values, (std::vector<std::string>{"1,2", "2,4"}));
    q.Close();
  }
  EXPECT_EQ(events, (std::vector<std::string>{"before open", "after open 2", "before close", "after close 2",
                                              "before open", "after open 2", "before close", "after close 2"}));
  // Without them the query makes its default fields again.
  delete twice;
  delete id;
  q.OnCalcFields = nullptr;
  events.clear();
  q.Open();
  EXPECT_TRUE(q.DefaultFields());
  EXPECT_EQ(Column(q), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(q.FieldByName("NAME").AsString(), "b");
  q.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"before open", "after open 2", "before close", "after close 0"}));
}

// Each definition of an open dataset, "NAME:type:size" and " required" when it is.
std::vector<std::string> DefShapes(data::TDataSet& D) {
  std::vector<std::string> out;
  for (int i = 0; i < D.FieldDefs().Count(); ++i) {
    const data::TFieldDef& d = D.FieldDefs()[i];
    out.push_back(d.Name() + ":" + std::to_string(d.DataType()) + ":" + std::to_string(d.Size()) +
                  (d.Required() ? " required" : ""));
  }
  return out;
}

// Every field of every row, "v,v,...;" each row (NULL for a null value).
std::string AllRows(data::TDataSet& D) {
  std::string out;
  for (D.First(); !D.Eof(); D.Next()) {
    for (const data::TField* f : D.Fields()) out += (f->IsNull() ? std::string("NULL") : f->AsString()) + ",";
    out += ";";
  }
  return out;
}

// A query and a table component opened again and again over the same columns
// keep what their last open made of them; every change of the columns between two
// opens (in this connection or by the program's own FieldDefs) shows at the next
// open just as at a first open, and the open after that, of the same columns
// again, shows it as well.
TEST_F(QueryTest, AnOpenAgainFollowsEveryChangeOfTheColumns) {
  MakeDocs();
  const std::string s = std::to_string(ftString), i = std::to_string(ftInteger), g = std::to_string(ftGuid);
  struct Case {
    const char* What;
    std::string Sql;                                // run between two opens ("" none)
    std::function<void(data::TDataSet&)> Program;   // the program's change while closed
    std::vector<std::string> Defs;
    std::string Rows;
  };
  const Case cases[] = {
      {"nothing changed", "", nullptr, {"ID:" + i + ":0", "NAME:" + s + ":20"}, "1,a,;2,b,;"},
      {"rows changed", "UPDATE DOCS SET NAME = 'c' WHERE ID = 2", nullptr, {"ID:" + i + ":0", "NAME:" + s + ":20"},
       "1,a,;2,c,;"},
      {"a column added", "ALTER TABLE DOCS ADD (N INTEGER); UPDATE DOCS SET N = 7 WHERE ID = 1", nullptr,
       {"ID:" + i + ":0", "NAME:" + s + ":20", "N:" + i + ":0"}, "1,a,7,;2,c,NULL,;"},
      {"a column made longer", "ALTER TABLE DOCS MODIFY (NAME VARCHAR(30))", nullptr,
       {"ID:" + i + ":0", "NAME:" + s + ":30", "N:" + i + ":0"}, "1,a,7,;2,c,NULL,;"},
      {"a column made required", "UPDATE DOCS SET N = 8 WHERE ID = 2; ALTER TABLE DOCS MODIFY (N INTEGER NOT NULL)",
       nullptr, {"ID:" + i + ":0", "NAME:" + s + ":30", "N:" + i + ":0 required"}, "1,a,7,;2,c,8,;"},
      {"a column dropped", "ALTER TABLE DOCS DROP NAME", nullptr, {"ID:" + i + ":0", "N:" + i + ":0 required"},
       "1,7,;2,8,;"},
      {"definitions added by the program", "",
       [](data::TDataSet& d) { d.FieldDefs().Add("EXTRA", ftString, 5); }, {"ID:" + i + ":0", "N:" + i + ":0 required"},
       "1,7,;2,8,;"},
      {"a definition changed by the program", "", [](data::TDataSet& d) { d.FieldDefs()[0].SetDataType(ftFloat); },
       {"ID:" + i + ":0", "N:" + i + ":0 required"}, "1,7,;2,8,;"},
      {"a GUID column added", "ALTER TABLE DOCS ADD (G GUID)", nullptr,
       {"ID:" + i + ":0", "N:" + i + ":0 required", "G:" + g + ":38"}, "1,7,NULL,;2,8,NULL,;"},
      {"a GUID definition's size changed by the program", "", [](data::TDataSet& d) { d.FieldDefs()[2].SetSize(5); },
       {"ID:" + i + ":0", "N:" + i + ":0 required", "G:" + g + ":38"}, "1,7,NULL,;2,8,NULL,;"},
  };
  TZDXQuery& q = *FQuery;
  q.SQL().SetText("SELECT * FROM DOCS ORDER BY ID");
  TZDXTable t;
  t.SetDatabaseName("QueryDb");
  t.SetTableName("DOCS");
  data::TDataSet* const datasets[] = {&q, &t};
  for (data::TDataSet* d : datasets) {
    d->Open();
    d->Close();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Sql.empty()) Exec(c.Sql);
    for (data::TDataSet* d : datasets) {
      SCOPED_TRACE(d == &q ? "query" : "table");
      if (c.Program) c.Program(*d);
      // A query's result columns carry no constraints of the table.
      std::vector<std::string> defs = c.Defs;
      if (d == &q)
        for (std::string& def : defs)
          if (def.ends_with(" required")) def.resize(def.size() - 9);
      for (int round = 0; round < 2; ++round) {
        d->Open();
        EXPECT_EQ(DefShapes(*d), defs);
        ASSERT_EQ(d->FieldCount(), static_cast<int>(c.Defs.size()));
        for (int f = 0; f < d->FieldCount(); ++f)
          EXPECT_EQ(d->Fields()[f].FieldName(), d->FieldDefs()[f].Name());
        EXPECT_EQ(AllRows(*d), c.Rows);
        d->Close();
      }
    }
  }
  // Read straight (not through the list's Update), the same definitions again
  // are reported to the dataset as a conversion is.
  t.Open();
  t.SetStoreDefs(false);
  t.InitFieldDefs();
  EXPECT_TRUE(t.StoreDefs());
  t.Close();
}

}  // namespace
