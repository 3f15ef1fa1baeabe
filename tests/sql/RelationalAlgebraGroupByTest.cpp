// The GROUP BY operator built directly over table leaves and joins: grouping and
// the aggregates against a map model over random tables with NULL keys and
// duplicates; one group without GROUP BY (also over an empty input), no group over
// an empty grouped input, HAVING with and without grouping, COUNT(*) from the
// record count; joins, table expressions and unions read as they produce rows;
// ordered and cut groups; the errors of the grouping columns and the select list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebraGroupBy.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTableExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"
#include "platform/data/Field.h"
#include "tests/sql/OperatorTableFixture.h"

namespace {

// One input row; an empty member is never set before Post, and the model and the expectations read
// it as NULL.
struct GRow {
  std::optional<int> K;
  std::optional<std::string> S;
  std::optional<int> V;
};

// Conditions come from ParsedCondition; anything else is lexed as one command and parsed as a
// value expression, as select-list items and expressions over an aggregate need.
std::unique_ptr<TZDXSQLExpression> Parse(const std::string& Text, bool Condition) {
  if (Condition) return ParsedCondition(Text);
  TZDXLexer lexer(Text, nullptr, false);
  EXPECT_TRUE(lexer.GetNextCommand());
  auto e = std::make_unique<TZDXSQLExpression>();
  e->ParseForValueExpression(lexer, nullptr);
  return e;
}

// A select list; its items own their expressions until an operator takes them over.
struct SelectList {
  TZDXFields List;

  // Returns the list itself so that calls chain, as in select.Column("K").Expr("COUNT(*)"); the
  // order of the calls is the order of the output columns.
  SelectList& Column(const std::string& Name, const std::string& Alias = "", const std::string& Table = "") {
    List.Append(Item(Name, Alias, Table));
    return *this;
  }
  // Alias becomes the item's Pseudonym, the name that SetIndex("TOTAL", ...) and the error text
  // Name="W" refer to.
  SelectList& Expr(const std::string& Text, const std::string& Alias = "") {
    TZDXSelectListItem i;
    i.IsExpression = true;
    i.ValueExpr = Parse(Text, false);
    i.Pseudonym = Alias;
    List.Append(std::move(i));
    return *this;
  }
};

class GroupByTest : public OperatorTableFixture {
 protected:
  // Name: K integer, S string(10), V integer.
  void MakeGrouped(const std::string& Name, const std::vector<GRow>& Rows) {
    // K, S and V are created nullable in that order, so the rows print as key columns then the
    // aggregates.
    auto t = Table(Name);
    t->AdvFieldDefs().Add("K", aftInteger, 0, false);
    t->AdvFieldDefs().Add("S", aftString, 10, false);
    t->AdvFieldDefs().Add("V", aftInteger, 0, false);
    t->CreateTable();
    // Recorded as soon as it exists, so the table is known even when filling it fails.
    FMade.push_back(Name);
    t->Open();
    for (const GRow& r : Rows) {
      t->Append();
      if (r.K) t->FieldByName("K").SetAsInteger(*r.K);
      if (r.S) t->FieldByName("S").SetAsString(*r.S);
      if (r.V) t->FieldByName("V").SetAsInteger(*r.V);
      t->Post();
    }
  }
  // The leaf over Name with the WHERE condition Where.
  std::unique_ptr<TZDXAOTable> LeafWhere(const std::string& Name, const std::string& Where) {
    auto leaf = Leaf(Name);
    // An empty Where leaves the leaf unfiltered.
    if (!Where.empty()) leaf->SetFilter(Parse(Where, true));
    return leaf;
  }
  // GROUP BY GroupBy (names; none: one group) over Child with the select list and HAVING.
  static std::vector<std::string> Group(std::unique_ptr<TZDXAO> Child, const std::vector<std::string>& GroupBy,
                                        SelectList& Select, const std::string& Having = "") {
    // An empty GroupBy gives an empty field list, which the operator treats as one group over all
    // rows, as the empty-table cases show.
    std::vector<TZDXSelectListItem> items;
    for (const std::string& g : GroupBy) items.push_back(Item(g));
    TZDXFields list = Fields(std::move(items));
    // op keeps a pointer to list, which lives only as long as this call, so op must not outlive
    // it.
    TZDXAOGroupBy op(std::move(Child), &list, Select.List);
    op.SetResultFields(Select.List, false);
    if (!Having.empty()) op.SetFilter(Parse(Having, true));
    return Run(op);
  }
};

// Every TEST_P runs once for each table kind, MEMORY and TEMP.
INSTANTIATE_TEST_SUITE_P(Kinds, GroupByTest, ::testing::Values("MEMORY", "TEMP"));

std::string IntText(const std::optional<int>& v) { return v ? std::to_string(*v) : "NULL"; }

// The aggregates of one group as the model keeps them.
struct Totals {
  // Rows is COUNT(*). Count, Sum, Min and Max take only rows whose V is set, so they stay 0 or
  // empty (printed NULL) when a group has no V at all.
  int Rows = 0;
  int Count = 0;
  std::optional<long long> Sum;
  std::optional<int> Min;
  std::optional<int> Max;
  std::set<int> Distinct;
  // Rewritten by each row of the group; all of them have the same key text, e.g. "1,a," for K 1
  // and S a.
  std::string Last;  // the group's plain columns
};

TEST_P(GroupByTest, GroupingMatchesAMapModelOverRandomTables) {
  // A fixed seed makes every run draw the same tables.
  std::mt19937 rng(4242);
  const std::vector<std::optional<std::string>> texts = {std::nullopt, "a", "A", "b"};
  for (int round = 0; round < 24; ++round) {
    std::vector<GRow> rows(rng() % 30);
    // Round 0 is always empty, so every key count meets an empty input.
    if (round == 0) rows.clear();
    for (GRow& r : rows) {
      // About one K in four stays NULL; the others are 0 to 2, so groups repeat. V is -4 to 4,
      // NULL about one time in five.
      if (rng() % 4 != 0) r.K = static_cast<int>(rng() % 3);
      r.S = texts[rng() % texts.size()];
      if (rng() % 5 != 0) r.V = static_cast<int>(rng() % 9) - 4;
    }
    MakeGrouped("G", rows);
    for (int keys = 0; keys <= 2; ++keys) {
      const bool having = round % 2 == 1;
      SCOPED_TRACE("round " + std::to_string(round) + ", keys " + std::to_string(keys) +
                   (having ? ", HAVING" : ""));
      std::vector<std::string> by;
      SelectList select;
      if (keys >= 1) by.push_back("K");
      if (keys >= 2) by.push_back("S");
      for (const std::string& b : by) select.Column(b);
      select.Expr("COUNT(*)").Expr("COUNT(V)").Expr("SUM(V)").Expr("MIN(V)").Expr("MAX(V)").Expr(
          "COUNT(DISTINCT V)");

      // K maps to K+1 and NULL to 0, S to (1, text) and NULL to (0, ""). Key parts beyond keys
      // stay 0 or "", so with keys 0 all rows share one entry. Example: K 2, S "b" gives (3, 1,
      // "b"); K NULL, S "a" gives (0, 1, "a"). "a" and "A" are different groups.
      std::map<std::tuple<int, int, std::string>, Totals> model;  // NULL sorts first
      for (const GRow& r : rows) {
        auto key = std::make_tuple(keys >= 1 ? (r.K ? *r.K + 1 : 0) : 0, keys >= 2 ? (r.S ? 1 : 0) : 0,
                                   keys >= 2 && r.S ? *r.S : "");
        Totals& t = model[key];
        ++t.Rows;
        t.Last.clear();
        if (keys >= 1) t.Last += IntText(r.K) + ",";
        if (keys >= 2) t.Last += (r.S ? *r.S : "NULL") + ",";
        // Rows without V count only toward COUNT(*).
        if (!r.V) continue;
        ++t.Count;
        t.Sum = t.Sum.value_or(0) + *r.V;
        t.Min = std::min(t.Min.value_or(*r.V), *r.V);
        t.Max = std::max(t.Max.value_or(*r.V), *r.V);
        t.Distinct.insert(*r.V);
      }
      // Without GROUP BY an empty input still makes one group, printed "0,0,NULL,NULL,NULL,0";
      // with grouping columns it makes none.
      if (keys == 0 && model.empty()) model[{0, 0, ""}] = Totals{};
      std::vector<std::string> expected;
      for (const auto& [key, t] : model) {
        if (having && t.Rows <= 1) continue;
        expected.push_back(t.Last + std::to_string(t.Rows) + "," + std::to_string(t.Count) + "," +
                           (t.Sum ? std::to_string(*t.Sum) : "NULL") + "," + IntText(t.Min) + "," + IntText(t.Max) + "," +
                           std::to_string(t.Distinct.size()));
      }
      // The map's order puts a NULL key first, which is not text order, so the expected rows are
      // sorted as text.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Group(Leaf("G"), by, select, having ? "COUNT(*) > 1" : ""), expected);
    }
    // Drops G so that the next round creates it again.
    Drop();
  }
}

TEST_P(GroupByTest, OneGroupWithoutGroupByAndNoGroupOverAnEmptyGroupedInput) {
  MakeGrouped("E", {});
  // Groups by K: 1 holds V 5 and NULL, NULL holds 1 and 2, and 2 holds -3.
  MakeGrouped("G", {{1, "a", 5}, {std::nullopt, "b", 1}, {1, std::nullopt, std::nullopt}, {std::nullopt, "a", 2},
             {2, "c", -3}});
  struct Case {
    const char* Name;
    const char* Table;
    std::vector<std::string> By;
    std::vector<std::string> Exprs;
    std::string Where;
    std::string Having;
    std::vector<std::string> Expected;
  };
  // Traced over G: WHERE V > 0 keeps 5, 1 and 2, so 3; SUM(V) > 2 keeps K 1 (5) and NULL (3) and
  // drops K 2 (-3); K * 10 + COUNT(*) gives 1*10+2 = 12 and 2*10+1 = 21, and NULL for the NULL
  // key.
  const std::vector<Case> cases = {
      {"COUNT(*) over an empty table", "E", {}, {"COUNT(*)"}, "", "", {"0"}},
      {"every aggregate over an empty table", "E", {}, {"COUNT(V)", "SUM(V)", "MAX(S)"}, "", "", {"0,NULL,NULL"}},
      {"grouped empty input", "E", {"K"}, {"COUNT(*)"}, "", "", {}},
      {"COUNT(*) twice", "G", {}, {"COUNT(*)", "COUNT(*)"}, "", "", {"5,5"}},
      {"COUNT(*) of the rows WHERE keeps", "G", {}, {"COUNT(*)"}, "V > 0", "", {"3"}},
      {"NULL keys form one group", "G", {"K"}, {"COUNT(*)", "SUM(V)"}, "", "", {"1,2,5", "2,1,-3", "NULL,2,3"}},
      {"HAVING without grouping keeps the one group", "G", {}, {"COUNT(*)"}, "", "COUNT(*) > 4", {"5"}},
      {"HAVING without grouping drops the one group", "G", {}, {"COUNT(*)"}, "", "COUNT(*) > 5", {}},
      {"HAVING on an aggregate outside the select list", "G", {"K"}, {"COUNT(*)"}, "", "SUM(V) > 2",
       {"1,2", "NULL,2"}},
      {"HAVING on a grouping column", "G", {"K"}, {"MIN(S)"}, "", "K IS NULL", {"NULL,a"}},
      {"an expression of a grouping column and an aggregate", "G", {"K"}, {"K * 10 + COUNT(*)"}, "", "",
       {"1,12", "2,21", "NULL,NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SelectList select;
    for (const std::string& b : c.By) select.Column(b);
    for (const std::string& e : c.Exprs) select.Expr(e);
    // The select list repeats the grouping columns before the expressions, matching the layout of
    // Expected.
    EXPECT_EQ(Group(LeafWhere(c.Table, c.Where), c.By, select, c.Having), c.Expected);
  }
}

TEST_P(GroupByTest, GroupsOverAJoinAndCountsACrossJoin) {
  MakeGrouped("L", {{1, "x", 1}, {2, "y", 2}, {2, "z", 3}});
  MakeGrouped("R", {{2, "p", 10}, {2, "q", 20}, {3, "r", 30}, {std::nullopt, "s", 40}});
  {
    SelectList select;
    select.Expr("COUNT(*)");
    auto join = std::make_unique<TZDXAOJoin>(Leaf("L"), Leaf("R"), ajtCross, false, nullptr, nullptr, nullptr);
    // 3 rows of L times 4 rows of R give 12.
    EXPECT_EQ(Group(std::move(join), {}, select), std::vector<std::string>{"12"});
  }
  {
    TZDXFields k1 = Fields(Item("K", "", "L"));
    TZDXFields k2 = Fields(Item("K", "", "R"));
    auto join = std::make_unique<TZDXAOJoin>(Leaf("L"), Leaf("R"), ajtLeftOuter, false, &k1, &k2, nullptr);
    SelectList select;
    select.Column("S", "", "L").Expr("COUNT(*)").Expr("SUM(R.V)");
    TZDXFields list = Fields(Item("S", "", "L"));
    TZDXAOGroupBy op(std::move(join), &list, select.List);
    op.SetResultFields(select.List, false);
    // L.K 1 has no partner, so its R columns are NULL and SUM is NULL. y and z (K 2) each meet R's
    // two K 2 rows, so 2 rows with 10+20 = 30. R's NULL key meets nothing.
    EXPECT_EQ(Run(op), (std::vector<std::string>{"x,1,NULL", "y,2,30", "z,2,30"}));
  }
  // An expression may read the grouping column of either input, whatever name the
  // join gave it, and no column of the other input.
  for (const char* groupTable : {"R", "L"}) {
    SCOPED_TRACE(groupTable);
    auto join = std::make_unique<TZDXAOJoin>(Leaf("L"), Leaf("R"), ajtCross, false, nullptr, nullptr, nullptr);
    SelectList select;
    select.Expr("R.K * 10", "X").Expr("COUNT(*)");
    TZDXFields list = Fields(Item("K", "", groupTable));
    const std::string message = MessageOf([&] {
      TZDXAOGroupBy op(std::move(join), &list, select.List);
      op.SetResultFields(select.List, false);
      // Grouped by R.K: the two K 2 rows times 3 rows of L give 6 with X 20; K 3 and NULL give 3
      // each.
      EXPECT_EQ(Run(op), (std::vector<std::string>{"20,6", "30,3", "NULL,3"}));
    });
    // An empty message means the block ran without an error; grouped by L.K, R.K is an ungrouped
    // column of the other input and is refused.
    EXPECT_EQ(message, std::string(groupTable) == "R" ? ""
                                                      : "Expression (Name=\"X\", DisplayName=\"X\") cannot be used "
                                                        "with GROUP BY. Possibly expression is not aggregate, but it "
                                                        "uses fields not included into group fields");
  }
}

// Inputs that would copy their rows into a table first are read as they make
// them; their own filter still holds.
TEST_P(GroupByTest, ReadsATableExpressionAndAUnionAsTheyProduceRows) {
  MakeGrouped("G", {{1, "a", 5}, {1, "b", -1}, {2, "a", 2}, {std::nullopt, "c", 7}});
  auto filtered = [&] {
    // Only the -1 row fails V > 0, so 3 rows reach the group: K 1 with 5, K 2 with 2, NULL with 7.
    auto expr = std::make_unique<TZDXAOTableExpr>(Leaf("G"));
    expr->SetFilter(Parse("V > 0", true));
    return expr;
  };
  {
    SelectList select;
    select.Expr("COUNT(*)");
    EXPECT_EQ(Group(filtered(), {}, select), std::vector<std::string>{"3"});
  }
  {
    SelectList select;
    select.Column("K").Expr("COUNT(*)").Expr("SUM(V)");
    EXPECT_EQ(Group(filtered(), {"K"}, select), (std::vector<std::string>{"1,1,5", "2,1,2", "NULL,1,7"}));
  }
  auto shown = [&] {
    auto leaf = Leaf("G");
    TZDXFields f = Fields(Item("K"), Item("S"), Item("V"));
    // Both inputs of the union get the same three result columns K, S and V.
    leaf->SetResultFields(f, false);
    return leaf;
  };
  auto both = [&] {
    return std::make_unique<TZDXAOUnion>(shown(), shown(), autUnion, nullptr, nullptr, false, false, nullptr);
  };
  {
    SelectList select;
    select.Expr("COUNT(*)");
    // 8 is both copies' 4 rows, so every row of each input reaches the group.
    EXPECT_EQ(Group(both(), {}, select), std::vector<std::string>{"8"});
  }
  {
    SelectList select;
    select.Column("S").Expr("COUNT(*)").Expr("MIN(V)");
    // a holds (1, 5) and (2, 2) twice, so 4 rows with minimum 2; b and c appear once per copy.
    EXPECT_EQ(Group(both(), {"S"}, select), (std::vector<std::string>{"a,4,2", "b,2,-1", "c,2,7"}));
  }
}

// Equal keys held in different types (a union of an integer and a floating-point
// column) form one group, though their bytes differ.
TEST_P(GroupByTest, EqualKeysOfDifferentTypesFormOneGroup) {
  MakeGrouped("G", {{1, "a", 5}, {2, "b", 1}});
  auto w = Table("W");
  // K is floating-point here and integer in G.
  w->AdvFieldDefs().Add("K", aftDouble, 0, false);
  w->AdvFieldDefs().Add("V", aftInteger, 0, false);
  w->CreateTable();
  FMade.push_back("W");
  w->Open();
  for (const int k : {2, 1, 1}) {
    w->Append();
    w->FieldByName("K").SetAsInteger(k);
    w->FieldByName("V").SetAsInteger(10 * k);
    w->Post();
  }
  auto shown = [&](const char* Name) {
    auto leaf = Leaf(Name);
    TZDXFields f = Fields(Item("K"), Item("V"));
    leaf->SetResultFields(f, false);
    return leaf;
  };
  SelectList select;
  select.Column("K").Expr("COUNT(*)").Expr("SUM(V)");
  auto u = std::make_unique<TZDXAOUnion>(shown("G"), shown("W"), autUnion, nullptr, nullptr, false, false, nullptr);
  // Key 1 gathers G's (1, 5) and W's two (1, 10): 3 rows, 5+10+10 = 25. Key 2 gathers (2, 1) and
  // (2, 20): 2 rows, 21.
  EXPECT_EQ(Group(std::move(u), {"K"}, select), (std::vector<std::string>{"1,3,25", "2,2,21"}));
}

// A union read as it produces its rows shows each input's own values; its keys
// are grouped as its column holds them (an integer column reads "07" as 7, a text
// column 7 as "7"), so equal keys meet and the groups come in one order.
TEST_P(GroupByTest, KeysOfAUnionAreHeldInItsColumnType) {
  for (const auto& [name, type, values] :
       std::vector<std::tuple<std::string, TZDXAdvancedFieldType, std::vector<std::string>>>{
           {"N", aftInteger, {"1", "9", "10", "100", "2"}}, {"S", aftString, {"10", "9", "07", "100", "3"}}}) {
    auto t = Table(name);
    t->AdvFieldDefs().Add("K", type, type == aftString ? 10 : 0, false);
    t->CreateTable();
    FMade.push_back(name);
    t->Open();
    for (const std::string& v : values) {
      t->Append();
      // Both columns are filled from text, so the integer column holds 1, 9, 10, 100 and 2.
      t->FieldByName("K").SetAsString(v);
      t->Post();
    }
  }
  auto shown = [&](const char* Name) {
    auto leaf = Leaf(Name);
    TZDXFields f = Fields(Item("K"));
    leaf->SetResultFields(f, false);
    return leaf;
  };
  for (const bool integerLeft : {true, false}) {
    SCOPED_TRACE(integerLeft ? "integer column" : "text column");
    SelectList select;
    select.Column("K").Expr("COUNT(*)");
    auto u = std::make_unique<TZDXAOUnion>(shown(integerLeft ? "N" : "S"), shown(integerLeft ? "S" : "N"), autUnion,
                                           nullptr, nullptr, false, false, nullptr);
    // With the integer column first, "07" reads as 7, and 9, 10 and 100 meet their text twins.
    // With the text column first, integer 9 reads as "9" and meets it, but "07" stays apart from
    // any 7.
    EXPECT_EQ(Group(std::move(u), {"K"}, select),
              integerLeft ? Sorted({"1,1", "2,1", "3,1", "7,1", "9,2", "10,2", "100,2"})
                          : Sorted({"07,1", "1,1", "10,2", "100,2", "2,1", "3,1", "9,2"}));
  }
}

// ORDER BY and TOP act on the groups, in the order asked.
TEST_P(GroupByTest, GroupsAreOrderedAndCut) {
  // The sums by K are NULL 0, 1 5, 2 2, and 3 1+7 = 8.
  MakeGrouped("G", {{1, "a", 5}, {3, "b", 1}, {2, "a", 2}, {3, "c", 7}, {std::nullopt, "d", 0}});
  for (const bool top : {false, true}) {
    SCOPED_TRACE(top ? "TOP 2" : "all");
    SelectList select;
    select.Expr("SUM(V)", "TOTAL");
    TZDXFields list = Fields(Item("K"));
    TZDXAOGroupBy op(Leaf("G"), &list, select.List);
    op.SetResultFields(select.List, false);
    if (top) {
      // TOP 2 keeps the first two groups in key order, NULL (0) and 1 (5).
      op.SetTopRowCount(-1, 2);
    } else {
      // Orders the groups by the TOTAL alias; the expected 8, 5, 2, 0 are the sums from largest
      // down.
      op.SetIndex("TOTAL", "TOTAL", "");
    }
    op.Execute(true, nullptr, nullptr);
    // Groups come in the order of their keys, NULL first.
    EXPECT_EQ(Rows(op), top ? (std::vector<std::string>{"0", "5"})
                            : (std::vector<std::string>{"8", "5", "2", "0"}));
  }
}

// A GUID has no order of its own: equal bytes make one group.
TEST_P(GroupByTest, GuidKeysGroupByTheirBytes) {
  const std::string x = "{11111111-2222-3333-4444-555555555555}";
  const std::string y = "{11111111-2222-3333-4444-666666666666}";
  auto t = Table("U");
  t->AdvFieldDefs().Add("G", aftGuid, 0, false);
  t->AdvFieldDefs().Add("V", aftInteger, 0, false);
  t->CreateTable();
  FMade.push_back("U");
  t->Open();
  for (const auto& [g, v] : std::vector<std::pair<std::string, int>>{{x, 1}, {y, 2}, {x, 3}, {"", 4}}) {
    t->Append();
    // The empty string leaves G unset, so that row forms the NULL group alone with V 4.
    if (!g.empty()) t->FieldByName("G").SetAsString(g);
    t->FieldByName("V").SetAsInteger(v);
    t->Post();
  }
  SelectList select;
  select.Column("G").Expr("SUM(V)");
  // x's rows have V 1 and 3, giving 4; y has 2.
  EXPECT_EQ(Group(Leaf("U"), {"G"}, select), (std::vector<std::string>{"NULL,4", x + ",4", y + ",2"}));
}

TEST_P(GroupByTest, AGroupByAliasNamesTheSelectedColumn) {
  MakeGrouped("G", {{1, "a", 5}, {1, "b", 1}, {2, "a", 2}});
  SelectList select;
  select.Column("K", "X").Expr("SUM(V)", "TOTAL");
  // Groups by the alias X, which names the selected column K, as GroupByFields shows.
  TZDXFields list = Fields(Item("X"));
  TZDXAOGroupBy op(Leaf("G"), &list, select.List);
  EXPECT_EQ(op.GroupByFields(), "K");
  op.SetResultFields(select.List, false);
  // K 1 sums 5+1 = 6, K 2 sums 2.
  EXPECT_EQ(Run(op), (std::vector<std::string>{"1,6", "2,2"}));
}

TEST_P(GroupByTest, ColumnErrors) {
  MakeGrouped("G", {{1, "a", 5}});
  struct Case {
    std::vector<std::string> By;
    std::vector<std::string> Columns;
    std::vector<std::pair<std::string, std::string>> Exprs;  // text, alias
    std::string Message;
  };
  // In turn: a grouping name that no column has; C, which is only the alias of an aggregate, at
  // position 1; a plain column V outside GROUP BY; a plain column without any GROUP BY; an
  // expression over an ungrouped column; an aggregate mixed with a plain column; a selected column
  // the table lacks.
  const std::vector<Case> cases = {
      {{"NOPE"}, {}, {{"COUNT(*)", ""}},
       "Invalid field for 'GROUP BY.' Table name = '', FieldName = 'NOPE', i = 0, FieldExists = 0"},
      {{"K", "C"}, {}, {{"COUNT(*)", "C"}},
       "Invalid field for 'GROUP BY.' Table name = '', FieldName = 'C', i = 1, FieldExists = 0"},
      {{"K"}, {"K", "V"}, {{"COUNT(*)", ""}},
       "Field is not included in GROUP BY list. Table name = '', Field name = 'V', FieldNo = 2, "
       "Found field name = 'V'"},
      {{}, {"K"}, {{"COUNT(*)", ""}},
       "Field is not included in GROUP BY list. Table name = '', Field name = 'K', FieldNo = 0, "
       "Found field name = 'K'"},
      {{"K"}, {}, {{"V + 1", "W"}},
       "Expression (Name=\"W\", DisplayName=\"W\") cannot be used with GROUP BY. Possibly expression is not "
       "aggregate, but it uses fields not included into group fields"},
      {{}, {}, {{"SUM(V) + V", "W"}},
       "Expression (Name=\"W\", DisplayName=\"W\") cannot be used with GROUP BY. Possibly expression is not "
       "aggregate, but it uses fields not included into group fields"},
      {{"K"}, {"NOPE"}, {}, "Cannot find field NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    SelectList select;
    for (const std::string& n : c.Columns) select.Column(n);
    for (const auto& [text, alias] : c.Exprs) select.Expr(text, alias);
    std::vector<TZDXSelectListItem> by;
    for (const std::string& b : c.By) by.push_back(Item(b));
    TZDXFields list = Fields(std::move(by));
    // Each message is compared in full, so a change to the wording of an error breaks these cases.
    EXPECT_EQ(MessageOf([&] {
                TZDXAOGroupBy op(Leaf("G"), &list, select.List);
                op.SetResultFields(select.List, false);
              }),
              c.Message);
  }
}

}  // namespace
