// SELECT statements run directly (lexer, statement, operator tree) over small
// tables, for what a test file cannot see: the parsed clauses, the shape of the
// tree they build, whether a live query keeps its table as the root, and how often
// a sub-query runs. The results of queries are in select.test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXExprNodeSubquery.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "platform/data/Field.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/sql/SelectSupport.h"
#include "support/ZDXTestSupport.h"

namespace {

class SelectTest : public OperatorTableFixture {
 protected:
  void SetUp() override {
    OperatorTableFixture::SetUp();
    FQuery = Table("QUERY_HOST");
    MakeTable("T", {{"A", aftInteger}, {"B", aftString}},
              {{"1", "x"}, {"2", "y"}, {"3", ""}, {"", "z"}, {"2", "w"}});
    MakeTable("U", {{"A", aftInteger}, {"C", aftString}}, {{"2", "p"}, {"3", "q"}, {"5", "r"}});
    MakeTable("E", {{"A", aftInteger}}, {});
  }
  void TearDown() override {
    FQuery.reset();
    OperatorTableFixture::TearDown();
  }
  // Columns (name, type: strings are 10 long); "" in a row is NULL.
  void MakeTable(const std::string& Name, const std::vector<std::pair<std::string, TZDXAdvancedFieldType>>& Columns,
                 const std::vector<std::vector<std::string>>& Rows) {
    auto t = Table(Name);
    for (const auto& [name, type] : Columns) t->AdvFieldDefs().Add(name, type, type == aftString ? 10 : 0, false);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (const auto& row : Rows) {
      t->Append();
      for (std::size_t i = 0; i < row.size(); ++i)
        if (!row[i].empty()) t->FieldByName(Columns[i].first).SetAsString(row[i]);
      t->Post();
    }
    t->Close();
  }

  std::unique_ptr<TZDXTable> FQuery;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SelectTest, ::testing::Values("MEMORY", "TEMP"));

TEST_P(SelectTest, UncorrelatedSubQueriesRunOnce) {
  TZDXLexer lexer("SELECT a FROM t WHERE a IN (SELECT a FROM u) AND EXISTS (SELECT * FROM u WHERE u.a = t.a)",
                  nullptr, false);
  lexer.GetNextCommand();
  auto statement = TZDXSQLCommand::Create<TZDXSQLUnion>(lexer, FQuery.get());
  bool readOnly = false;
  statement->ExecSQL(FQuery.get(), true, true, readOnly, nullptr, nullptr);
  std::vector<const TZDXExprNodeSubquery*> nodes;
  // A live query over one table: the leaf is the root and holds the condition.
  std::function<void(const TZDXExprNode*)> visit = [&](const TZDXExprNode* n) {
    if (auto* s = dynamic_cast<const TZDXExprNodeSubquery*>(n)) nodes.push_back(s);
    for (const auto& c : n->Children) visit(c.get());
  };
  TZDXAO* leaf = statement->RootAO.get();
  ASSERT_TRUE(leaf->IsAOTable());
  for (leaf->First(); !leaf->Eof(); leaf->Next()) {
  }
  ASSERT_NE(leaf->FilterExpr(), nullptr);
  visit(leaf->FilterExpr()->Root());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_FALSE(nodes[0]->Correlated());
  EXPECT_EQ(nodes[0]->RunCount(), 1);
  EXPECT_TRUE(nodes[1]->Correlated());
  // Once per row that IN does not rule out: a = 2, 3, NULL (IN gives NULL), 2.
  EXPECT_EQ(nodes[1]->RunCount(), 4);
}

// A query that failed (to run or its checks) keeps no result: asked again, it runs and fails
// again instead of answering from the rows it was refused for.
TEST_P(SelectTest, AFailedSubQueryIsNotKept) {
  for (const auto& [sql, oneField, oneRow, code] : std::vector<std::tuple<std::string, bool, bool, int>>{
           {"SELECT a FROM e", true, true, 20249},
           {"SELECT a FROM u", true, true, 20247},
           {"SELECT a, c FROM u", true, false, 20246},
           // Fails while it runs, not while it is built.
           {"SELECT 1 / (a - a) FROM u", true, false, 30128}}) {
    TZDXLexer lexer(sql, nullptr, false);
    lexer.GetNextCommand();
    TZDXExprNodeSubquery node(oneField, oneRow, FQuery.get(), lexer);
    EXPECT_EQ(testsupport::RaisedCode([&] { node.GetDataValue(); }), code) << sql;
    EXPECT_EQ(testsupport::RaisedCode([&] { node.GetDataValue(); }), code) << sql;
    EXPECT_EQ(node.RunCount(), 2) << sql;
  }
}

// DISTINCT keeps the ORDER BY an index of the table serves, whether the result is
// the table itself (live) or a copy; three tables meet a correlated sub-query and
// a select list that reads no column alike in both.
TEST_P(SelectTest, LiveAndCopiedResultsAgreeOnThreeTablesAndDistinctOrder) {
  Make("DW", {{1, "b"}, {2, "a"}, {3, "b"}, {4, "a"}});
  const struct {
    const char* Sql;
    std::vector<std::string> Rows;
  } cases[] = {
      {"SELECT DISTINCT B, A FROM DW ORDER BY A", {"b|1", "a|2", "b|3", "a|4"}},
      {"SELECT DISTINCT B, A FROM DW ORDER BY A DESC", {"a|4", "b|3", "a|2", "b|1"}},
      {"SELECT X.A, (SELECT Z.B FROM DW Z WHERE Z.A = X.A) FROM DW X, T Y, U W WHERE X.A < 3 AND Y.A = 1 "
       "AND W.A = 5 ORDER BY 1",
       {"1|b", "2|a"}},
      {"SELECT 5 FROM DW X, T Y, U W WHERE X.A = 1 AND Y.B = 'x'", {"5", "5", "5"}},
  };
  for (const bool live : {false, true})
    for (const auto& c : cases)
      EXPECT_EQ(selectsupport::QueryRows(c.Sql, FQuery.get(), live), c.Rows) << c.Sql << " live " << live;
}

TEST_P(SelectTest, ParsedClausesAndTreeShapes) {
  const auto parse = [this](TZDXLexer& Lexer) {
    Lexer.GetNextCommand();
    return TZDXSQLCommand::Create<TZDXSQLUnion>(Lexer, FQuery.get());
  };
  {
    TZDXLexer lexer("SELECT TOP 10, 5 * FROM t", nullptr, false);
    auto u = parse(lexer);
    const TZDXSQLSelect& s = *u->RootNode()->SelectCommand;
    EXPECT_EQ(s.TopRowCount, 10);
    EXPECT_EQ(s.FirstRowNo, 5);
    EXPECT_TRUE(s.AllFields);
  }
  // Two FROM items: an equality between them makes an inner join, none a cross join.
  for (const auto& [sql, type] : std::vector<std::pair<std::string, TZDXJoinType>>{
           {"SELECT * FROM t, u WHERE t.a = u.a", ajtInner}, {"SELECT * FROM t, u", ajtCross}}) {
    TZDXLexer lexer(sql, nullptr, false);
    auto u = parse(lexer);
    std::unique_ptr<TZDXAO> tree = u->BuildAOTree(FQuery.get(), true, nullptr, nullptr, false);
    TZDXAO* node = tree.get();
    while (node != nullptr && dynamic_cast<TZDXAOJoin*>(node) == nullptr) node = node->LeftAO();
    ASSERT_NE(node, nullptr) << sql;
    EXPECT_EQ(static_cast<TZDXAOJoin*>(node)->JoinType(), type) << sql;
  }
  // A live query keeps one table's leaf as its root only while it needs no copy.
  for (const auto& [sql, live, readOnly] : std::vector<std::tuple<std::string, bool, bool>>{
           {"SELECT * FROM t WHERE a = 1", true, false},
           {"SELECT * FROM t WHERE a = 1", false, true},
           {"SELECT * FROM t, u WHERE t.a = u.a", true, true},
           {"SELECT a + 1 FROM t", true, true},
           // No index serves the order: the rows are sorted in a copy, the table gets no index.
           {"SELECT * FROM t ORDER BY b DESC", true, true}}) {
    TZDXLexer lexer(sql, nullptr, false);
    auto u = parse(lexer);
    bool ro = !readOnly;
    u->ExecSQL(FQuery.get(), true, live, ro, nullptr, nullptr);
    EXPECT_EQ(ro, readOnly) << sql << " live " << live;
    EXPECT_EQ(u->RootAO->IsAOTable(), !readOnly) << sql << " live " << live;
  }
  auto t = Table("T");
  t->Open();
  EXPECT_EQ(t->IndexDefs().Count(), 0);
}

}  // namespace
