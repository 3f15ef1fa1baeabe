// The query component: parameters made from the text, the prepared states and
// their errors, Open refusing a script before anything runs, the master link's
// loop check and the provider operations. Statements and results are tested
// through the SQL test files (tests/sql/*.test).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "engine/access/ZDXQuery.h"
#include "engine/access/ZDXQueryDriver.h"
#include "platform/data/DataSource.h"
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

  // Without ParamCheck the text makes none and the parameters stay.
  q.SetParamCheck(false);
  q.SQL().SetText("SELECT * FROM t WHERE x = :x");
  EXPECT_EQ(ParamNames(q), (std::vector<std::string>{"a"}));
  EXPECT_EQ(q.Text(), q.SQL().Text());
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
  EXPECT_EQ(RaisedCode([&] { provider->ExecuteStatement("WITH x", nullptr); }), 30153);
}

}  // namespace
