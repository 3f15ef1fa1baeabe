// SELECT statements run directly (lexer, statement, operator tree) over small
// tables: parsing and its errors, the tree each clause builds, sub-queries in
// expressions and their caching.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXExprNodeSubquery.h"
#include "engine/sql/ZDXLexer.h"
#include "engine/sql/ZDXRelationalAlgebra.h"
#include "engine/sql/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ZDXSQLSelect.h"
#include "engine/sql/ZDXSQLUnion.h"
#include "platform/data/Field.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/sql/SelectSupport.h"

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
  // The rows of the query, one line each, values separated by '|', NULL as "NULL".
  std::vector<std::string> Rows(const std::string& Sql, bool RequestLive = false) {
    return selectsupport::QueryRows(Sql, FQuery.get(), RequestLive);
  }
  static std::vector<std::string> Sorted(std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  }

  std::unique_ptr<TZDXTable> FQuery;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SelectTest, ::testing::Values("MEMORY", "TEMP"));

using V = std::vector<std::string>;

TEST_P(SelectTest, Basics) {
  EXPECT_EQ(Sorted(Rows("SELECT * FROM t")), Sorted(V{"1|x", "2|y", "3|NULL", "NULL|z", "2|w"}));
  EXPECT_EQ(Rows("SELECT a, b FROM t WHERE a = 2 ORDER BY b"), (V{"2|w", "2|y"}));
  EXPECT_EQ(Rows("SELECT b FROM t ORDER BY 1 DESC"), (V{"z", "y", "x", "w", "NULL"}));
  EXPECT_EQ(Rows("SELECT DISTINCT a FROM t WHERE a IS NOT NULL ORDER BY a"), (V{"1", "2", "3"}));
  EXPECT_EQ(Rows("SELECT a + 1 AS n FROM t WHERE a < 3 ORDER BY n"), (V{"2", "3", "3"}));
}

TEST_P(SelectTest, SubQueries) {
  EXPECT_EQ(Rows("SELECT a FROM t WHERE a IN (SELECT a FROM u) ORDER BY a"), (V{"2", "2", "3"}));
  EXPECT_EQ(Rows("SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a) ORDER BY a"), (V{"2", "2", "3"}));
  // ALL over no rows holds for every row, a NULL one too.
  EXPECT_EQ(Rows("SELECT a FROM t WHERE a > ALL (SELECT a FROM e) ORDER BY a"), (V{"NULL", "1", "2", "2", "3"}));
  EXPECT_EQ(Rows("SELECT a FROM t WHERE a > ANY (SELECT a FROM e)"), V{});
  EXPECT_EQ(Rows("SELECT a FROM t WHERE a < ALL (SELECT a FROM u) ORDER BY a"), (V{"1"}));
}

TEST_P(SelectTest, JoinsDerivedTablesAndSetOperations) {
  EXPECT_EQ(Sorted(Rows("SELECT t.a, c FROM t, u WHERE t.a = u.a")), Sorted(V{"3|q", "2|p", "2|p"}));
  EXPECT_EQ(Sorted(Rows("SELECT b, c FROM t LEFT JOIN u ON t.a = u.a AND u.c = 'p'")),
            Sorted(V{"x|NULL", "y|p", "NULL|NULL", "z|NULL", "w|p"}));
  EXPECT_EQ(Sorted(Rows("SELECT b, c FROM t INNER JOIN u ON t.a = u.a AND u.c = 'p'")), Sorted(V{"y|p", "w|p"}));
  EXPECT_EQ(Sorted(Rows("SELECT x.a FROM (SELECT a FROM t WHERE a > 1) x WHERE x.a < 3")), Sorted(V{"2", "2"}));
  EXPECT_EQ(Rows("SELECT a FROM t UNION SELECT a FROM u ORDER BY a"), (V{"NULL", "1", "2", "3", "5"}));
  EXPECT_EQ(Rows("SELECT a FROM u EXCEPT SELECT a FROM t"), (V{"5"}));
  // INTERSECT binds tighter: u UNION (t INTERSECT e) is u.
  EXPECT_EQ(Sorted(Rows("SELECT a FROM u UNION SELECT a FROM t INTERSECT SELECT a FROM e")),
            Sorted(V{"2", "3", "5"}));
  // A condition over a set operation filters both of its inputs.
  EXPECT_EQ(Rows("SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) x WHERE a > 2 ORDER BY a"), (V{"3", "5"}));
  EXPECT_EQ(Rows("SELECT * FROM (SELECT TOP 2 a FROM u ORDER BY a) x WHERE a > 2"), (V{"3"}));
}

TEST_P(SelectTest, SelectListNamesAndTop) {
  EXPECT_EQ(Rows("SELECT TOP 2 a FROM u ORDER BY a DESC"), (V{"5", "3"}));
  EXPECT_EQ(Rows("SELECT TOP 2, 2 a FROM u ORDER BY a"), (V{"3", "5"}));
  EXPECT_EQ(Rows("SELECT a, a FROM u WHERE a = 2"), (V{"2|2"}));
}

TEST_P(SelectTest, InWithASubQueryFollowsTheListRule) {
  // A NULL probe is neither in nor not in the result (NOT IN keeps it out too).
  EXPECT_EQ(Rows("SELECT b FROM t WHERE NOT (a IN (SELECT a FROM u)) ORDER BY b"), (V{"x"}));
  EXPECT_EQ(Rows("SELECT b FROM t WHERE NOT (a IN (1, 2, 3)) ORDER BY b"), V{});
  EXPECT_EQ(Rows("SELECT b FROM t WHERE a NOT IN (SELECT a FROM u) ORDER BY b"), (V{"x"}));
}

TEST_P(SelectTest, ScalarSubQueries) {
  EXPECT_EQ(Rows("SELECT a FROM u WHERE a = (SELECT a FROM t WHERE b = 'y')"), (V{"2"}));
  EXPECT_EQ(Rows("SELECT a FROM u WHERE a = (SELECT MAX(a) FROM t)"), (V{"3"}));
  EXPECT_EQ(Rows("SELECT a, (SELECT c FROM u WHERE u.a = t.a) AS c FROM t WHERE a > 1 ORDER BY b"),
            (V{"3|q", "2|p", "2|p"}));
}

TEST_P(SelectTest, SyntaxAndRunErrors) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"SELECT", 30161},
      {"SELECT TOP x a FROM t", 30158},
      {"SELECT TOP 1, x a FROM t", 30159},
      {"SELECT a AS 1 FROM t", 30162},
      {"SELECT a b", 30184},
      {"SELECT a FROM ,", 30180},
      {"SELECT a FROM t, ,", 30181},
      {"SELECT a INTO , FROM t", 30165},
      {"SELECT a INTO x., FROM t", 30166},
      {"SELECT a FROM t JOIN u USING a", 30167},
      {"SELECT a FROM t CROSS x", 30168},
      {"SELECT a FROM t NATURAL x", 30169},
      {"SELECT a FROM t INNER x", 30170},
      {"SELECT a FROM t LEFT x", 30171},
      {"SELECT a FROM t RIGHT x", 30172},
      {"SELECT a FROM t FULL x", 30173},
      {"SELECT a FROM t LEFT OUTER x", 30174},
      {"SELECT a FROM t LEFT OUTER WHERE", 30175},
      {"SELECT a FROM t JOIN ,", 30176},
      {"SELECT a FROM t PASSWORD x", 30178},
      {"SELECT a FROM ()", 30179},
      {"SELECT a FROM t GROUP a", 30185},
      {"SELECT a FROM t ORDER a", 30188},
      {"SELECT a FROM t ORDER BY ,", 30187},
      {"SELECT a FROM t ORDER BY a, ,", 30189},
      {"SELECT a FROM t ORDER BY t.,", 30186},
      {"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM u", 30193},
      {"SELECT a FROM t UNION x", 30194},
      {"SELECT a INTO r FROM t UNION SELECT a FROM u", 20272},
      {"SELECT a FROM t ORDER BY q", 30195},
      {"SELECT a FROM t WHERE a = (SELECT a FROM e)", 20249},
      {"SELECT a FROM t WHERE a = (SELECT a FROM u)", 20247},
      {"SELECT a FROM t WHERE a IN (SELECT a, c FROM u)", 20246},
  };
  for (const auto& [sql, code] : cases) EXPECT_EQ(Rows(sql), V{"error " + std::to_string(code)}) << sql;
}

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

TEST_P(SelectTest, ResultColumnNames) {
  const auto names = [this](const std::string& Sql) {
    TZDXLexer lexer(Sql, nullptr, false);
    lexer.GetNextCommand();
    auto statement = TZDXSQLCommand::Create<TZDXSQLUnion>(lexer, FQuery.get());
    bool readOnly = false;
    statement->ExecSQL(FQuery.get(), true, false, readOnly, nullptr, nullptr);
    std::string out;
    const TZDXAO& root = *statement->RootAO;
    for (std::size_t i = 0; i < root.ResultFieldsOrder().size(); ++i)
      out += (i == 0 ? "" : ",") + root.GetFieldNameByVisibleNumber(static_cast<std::int32_t>(i));
    return out;
  };
  EXPECT_EQ(names("SELECT a, a FROM t"), "a,a_1");
  EXPECT_EQ(names("SELECT a AS a_1, a, a FROM t"), "a_1,a_2,a_3");
  EXPECT_EQ(names("SELECT b AS x, a + 1 AS y FROM t"), "x,y");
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
           {"SELECT a + 1 FROM t", true, true}}) {
    TZDXLexer lexer(sql, nullptr, false);
    auto u = parse(lexer);
    bool ro = !readOnly;
    u->ExecSQL(FQuery.get(), true, live, ro, nullptr, nullptr);
    EXPECT_EQ(ro, readOnly) << sql << " live " << live;
    EXPECT_EQ(u->RootAO->IsAOTable(), !readOnly) << sql << " live " << live;
  }
}

TEST_P(SelectTest, Grouping) {
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), (V{"5"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM e"), (V{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t, u"), (V{"15"}));
  EXPECT_EQ(Rows("SELECT a, COUNT(*) AS n FROM t GROUP BY a ORDER BY a"), (V{"NULL|1", "1|1", "2|2", "3|1"}));
  EXPECT_EQ(Rows("SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1"), (V{"2|2"}));
  EXPECT_EQ(Rows("SELECT t.a, COUNT(*) FROM t, u WHERE t.a = u.a GROUP BY t.a ORDER BY 1"), (V{"2|2", "3|1"}));
  // HAVING without grouping: a row condition, or with an aggregate one group.
  EXPECT_EQ(Rows("SELECT a FROM t HAVING a > 2"), (V{"3"}));
  EXPECT_EQ(Rows("SELECT MIN(a) FROM t HAVING COUNT(*) > 10"), V{});
  EXPECT_EQ(Rows("SELECT DISTINCT COUNT(*) FROM t GROUP BY a"), Sorted(V{"1", "2"}));
}

}  // namespace
