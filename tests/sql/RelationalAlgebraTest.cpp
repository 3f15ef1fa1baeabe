// Query operators built directly (no statement parses them yet): table leaves, the
// table expression and TOP over MEMORY and TEMP tables; output columns, DISTINCT,
// ORDER BY, TOP, column naming, result column types, the leaf's filter, the
// correlation of an aliased leaf, and the errors of the column lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTableExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTop.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "platform/data/Field.h"
#include "platform/rtl/Component.h"
#include "platform/text/Collation.h"
#include "tests/access/DataSetSupport.h"
#include "tests/sql/OperatorTableFixture.h"

namespace {

// An operator over two children whose links are all of the left child's columns,
// then all of the right child's, as a join lays them out.
class PairAO : public TZDXAO {
 public:
  PairAO(std::unique_ptr<TZDXAO> L, std::unique_ptr<TZDXAO> R) : TZDXAO(std::move(L), std::move(R), "", "") {
    FIsMaterialized = false;
    for (TZDXAO* c : {LeftAO(), RightAO()})
      for (std::int32_t i = 0; i < c->FieldCount(); ++i) {
        TZDXFieldLink l;
        l.AO = c;
        l.FieldNo = i;
        l.IsHidden = true;
        l.FieldName = c->FieldLink(i).FieldName;
        l.FieldType = c->FieldLink(i).FieldType;
        l.FieldSize = c->FieldLink(i).FieldSize;
        FFieldLinks.push_back(std::move(l));
      }
  }
};

class RelationalAlgebraTest : public OperatorTableFixture {
 protected:
  const std::vector<Row> kSeven = {{5, "e"}, {3, "c"}, {7, "g"}, {1, "a"}, {6, "f"}, {2, "b"}, {4, "d"}};
};

INSTANTIATE_TEST_SUITE_P(Kinds, RelationalAlgebraTest, ::testing::Values("MEMORY", "TEMP"));

TEST_P(RelationalAlgebraTest, LiveLeafIsTheBaseTableWithoutACopy) {
  Make("T1", {{1, "x"}, {2, "y"}});
  auto leaf = Leaf("T1");
  TZDXFields all;
  leaf->SetResultFields(all, false);
  leaf->Execute(true, nullptr, nullptr);
  EXPECT_TRUE(leaf->IsMaterialized());
  EXPECT_EQ(leaf->ResultDataset()->TableName(), "T1");
  EXPECT_FALSE(leaf->ResultDataset()->Temporary());
  EXPECT_EQ(Rows(*leaf), (std::vector<std::string>{"1,1,x", "2,2,y"}));
  // A "*" item leaves the table unprojected even beside named items.
  auto star = Leaf("T1");
  TZDXFields mixed = Fields(Item("B"), Item("*"));
  star->SetResultFields(mixed, false);
  star->ResultDataset()->MakeFields();
  EXPECT_EQ(star->ResultDataset()->FieldCount(), 3);
}

TEST_P(RelationalAlgebraTest, LeafFilterGoesToTheTableScan) {
  Make("T1", kSeven);
  auto leaf = Leaf("T1");
  auto filter = std::make_unique<TZDXSQLExpression>();
  filter->ParseForFilter(leaf->ResultDataset()->Handle(), "A > 4 AND B LIKE '%f%' OR A = 1", false, false);
  leaf->SetFilter(std::move(filter));
  TZDXFields cols = Fields(Item("A"));
  leaf->SetResultFields(cols, false);
  leaf->Execute(true, nullptr, nullptr);
  EXPECT_EQ(Sorted(Rows(*leaf)), (std::vector<std::string>{"1", "6"}));
  // A residual condition alone: the table is read in physical order, through no
  // index.
  auto residual = Leaf("T1");
  auto like = std::make_unique<TZDXSQLExpression>();
  like->ParseForFilter(residual->ResultDataset()->Handle(), "B LIKE '%e%' OR B LIKE '%c%' OR B LIKE '%a%'", false,
                       false);
  residual->SetFilter(std::move(like));
  TZDXFields cols2 = Fields(Item("A"));
  residual->SetResultFields(cols2, false);
  residual->Execute(true, nullptr, nullptr);
  EXPECT_EQ(residual->ResultDataset()->Handle()->IndexName(), "");
  EXPECT_EQ(Rows(*residual), (std::vector<std::string>{"5", "3", "1"}));
}

TEST_P(RelationalAlgebraTest, DistinctTreatsNullsAsEqual) {
  Make("T1", {{1, std::nullopt}, {std::nullopt, "x"}, {1, std::nullopt}, {std::nullopt, "x"},
              {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {2, "x"}});
  struct Case {
    std::vector<std::string> Columns;
    std::vector<std::string> Want;
  };
  const std::vector<Case> cases = {
      {{"B"}, {"NULL", "x"}},
      {{"A", "B"}, {"1,NULL", "2,x", "NULL,NULL", "NULL,x"}},
  };
  // In memory, and past a memory limit of one byte (the rows go to the table as
  // they come and a distinct view shows one of each group).
  for (std::size_t limit : {std::size_t{64} << 20, std::size_t{1}})
    for (const Case& c : cases) {
      auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
      op->SetSortMemoryLimit(limit);
      TZDXFields f;
      for (const std::string& name : c.Columns) f.Append(Item(name));
      op->SetResultFields(f, true);
      op->Execute(true, nullptr, nullptr);
      EXPECT_EQ(Sorted(Rows(*op)), c.Want) << limit;
      EXPECT_TRUE(op->ResultDataset()->Temporary());
    }
}

TEST_P(RelationalAlgebraTest, OrderByAnAliasAndAPosition) {
  Make("T1", {{2, "b"}, {3, "a"}, {1, "c"}});
  {
    auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
    TZDXFields f = Fields(Item("A", "K"), Item("B"));
    op->SetResultFields(f, false);
    op->SetIndex("K", "K", "");
    op->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), (std::vector<std::string>{"3,a", "2,b", "1,c"}));
    // In order without an index of its own.
    EXPECT_EQ(op->ResultDataset()->IndexName(), "");
    op->ResultDataset()->MakeFields();
    EXPECT_EQ(op->ResultDataset()->Fields().Fields(0).FieldName(), "K");
  }
  {
    // Past the memory limit the order comes from an index on the result table.
    auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
    op->SetSortMemoryLimit(1);
    TZDXFields f = Fields(Item("A", "K"), Item("B"));
    op->SetResultFields(f, false);
    op->SetIndex("K", "K", "");
    op->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), (std::vector<std::string>{"3,a", "2,b", "1,c"}));
    EXPECT_NE(op->ResultDataset()->IndexName(), "");
  }
  {
    auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
    TZDXFields f = Fields(Item("A"), Item("B"));
    op->SetResultFields(f, false);
    op->SetIndex(op->GetFieldNameByVisibleNumber(1), "", "");
    op->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), (std::vector<std::string>{"3,a", "2,b", "1,c"}));
    EXPECT_EQ(MessageOf([&] { op->GetFieldNameByVisibleNumber(3); }),
              "Invalid field number in ORDER BY clause: 4");
  }
}

// A computed column is evaluated per input row; sorting on it must see each row's
// own value, not the value of the last row evaluated.
TEST_P(RelationalAlgebraTest, ExpressionColumnSortedAndDistinctKeepsCase) {
  Make("T1", {{2, "a"}, {3, "A"}, {1, "b"}, {4, "a"}});
  {
    auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
    auto minus = std::make_unique<TZDXExprNodeConst>(false, false);
    minus->Value.SetAsInteger(-10);
    TZDXSelectListItem e;
    e.IsExpression = true;
    e.Pseudonym = "N";
    e.ValueExpr = std::make_unique<TZDXSQLExpression>(std::make_unique<TZDXExprNodeArithmetic>(
        doMUL, std::make_unique<TZDXExprNodeField>(nullptr, "A", ""), std::move(minus), false, false));
    TZDXFields f = Fields(std::move(e), Item("B"));
    op->SetResultFields(f, false);
    EXPECT_EQ(f.Items[0].ValueExpr, nullptr);  // taken over by the operator
    EXPECT_EQ(f.Items[0].FieldName, "N");
    op->SetIndex("N", "", "");
    op->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), (std::vector<std::string>{"-40,a", "-30,A", "-20,a", "-10,b"}));
  }
  {
    auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
    TZDXFields f = Fields(Item("B"));
    op->SetResultFields(f, true);
    op->SetIndex("B", "B", "B");
    op->Execute(true, nullptr, nullptr);
    // 'a' and 'A' are distinct values that sort alike.
    const std::vector<std::string> rows = Rows(*op);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "b");
    EXPECT_EQ(Sorted({rows[1], rows[2]}), (std::vector<std::string>{"A", "a"}));
  }
}

// A memo column keeps its value outside the record buffer: such a result takes the
// dataset's insert path and is ordered by its result table's index.
TEST_P(RelationalAlgebraTest, MemoColumnsTakeTheDatasetPath) {
  auto t = Table("M1");
  t->AdvFieldDefs().Add("A", aftInteger, 0, false);
  t->AdvFieldDefs().Add("M", aftMemo, 0, false);
  t->CreateTable();
  FMade.push_back("M1");
  t->Open();
  for (auto [a, m] : std::vector<std::pair<int, std::string>>{{2, "two"}, {1, "one"}, {2, "two"}, {3, "three"}}) {
    t->Append();
    t->FieldByName("A").SetAsInteger(a);
    t->FieldByName("M").SetAsString(m);
    t->Post();
  }
  t->Close();
  auto op = std::make_unique<TZDXAOTableExpr>(Leaf("M1"));
  TZDXFields f = Fields(Item("A"), Item("M"));
  op->SetResultFields(f, false);
  op->SetIndex("A", "A", "");
  op->Execute(true, nullptr, nullptr);
  EXPECT_EQ(Rows(*op), (std::vector<std::string>{"3,three", "2,two", "2,two", "1,one"}));
  // TOP over the ordered result keeps the first rows of the order.
  auto ordered = std::make_unique<TZDXAOTableExpr>(Leaf("M1"));
  TZDXFields g = Fields(Item("A"), Item("M"));
  ordered->SetResultFields(g, false);
  ordered->SetIndex("A", "A", "");
  auto top = std::make_unique<TZDXAOSQLTopRowCount>(std::move(ordered));
  top->SetTopRowCount(-1, 2);
  top->Execute(true, nullptr, nullptr);
  EXPECT_EQ(Rows(*top), (std::vector<std::string>{"3,three", "2,two"}));
}

TEST_P(RelationalAlgebraTest, OrderByOnALeafWithoutIndexMovesUp) {
  Make("T1", {{2, "b"}, {3, "a"}, {1, "c"}});
  auto leaf = Leaf("T1");
  TZDXAOTable* raw = leaf.get();
  TZDXFields lf;
  raw->SetResultFields(lf, false);
  raw->SetIndex("B", "B", "");
  auto op = std::make_unique<TZDXAOTableExpr>(std::move(leaf));
  op->Execute(true, nullptr, nullptr);
  std::vector<std::string> b;
  TZDXVariant v;
  std::int32_t no = 0;
  ASSERT_TRUE(op->FindFieldInFieldLinks("B", no));
  for (op->First(); !op->Eof(); op->Next()) {
    op->GetFieldValue(v, no, true, false);
    b.push_back(Text(v));
  }
  EXPECT_EQ(b, (std::vector<std::string>{"c", "b", "a"}));
  auto base = Table("T1");
  base->Open();
  EXPECT_EQ(base->AdvIndexDefs().Count(), 2);  // no index made on the base table
}

TEST_P(RelationalAlgebraTest, TopKeepsItsRowsOnceOffset) {
  Make("T1", kSeven);
  struct Case {
    const char* Name;
    std::int64_t First;
    std::int64_t Count;
    bool ThroughTableExpr;
    bool Ordered;
    std::vector<std::string> Want;
  };
  const std::vector<Case> cases = {
      {"TOP 0", -1, 0, true, false, {}},
      {"TOP 0 over a leaf", -1, 0, false, false, {}},
      {"TOP 2", -1, 2, true, false, {"5", "3"}},
      {"TOP 5,3 over a leaf", 3, 5, false, false, {"7", "1", "6", "2", "4"}},
      // The table expression takes the offset in its own copy; TOP must not skip
      // the first rows again.
      {"TOP 2,3 through a table expression", 3, 2, true, false, {"7", "1"}},
      {"TOP 3,9 beyond the input", 9, 3, true, false, {}},
      {"TOP 3,2 ordered", 2, 3, true, true, {"2", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TZDXAO> child = Leaf("T1");
    if (c.ThroughTableExpr) {
      child = std::make_unique<TZDXAOTableExpr>(std::move(child));
      TZDXFields f = Fields(Item("A"));
      child->SetResultFields(f, false);
      // ORDER BY belongs to the operator of the select list, which then leaves
      // TOP to the operator above.
      if (c.Ordered) child->SetIndex("A", "", "");
    }
    auto top = std::make_unique<TZDXAOSQLTopRowCount>(std::move(child));
    if (!c.ThroughTableExpr) {
      TZDXFields f = Fields(Item("A"));
      top->SetResultFields(f, false);
    }
    top->SetTopRowCount(c.First, c.Count);
    top->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*top), c.Want);
    EXPECT_EQ(top->TopRowCount(), -1);
  }
}

TEST_P(RelationalAlgebraTest, AutoincrementColumnBecomesAnInteger) {
  Make("T1", {{1, "a"}, {2, "b"}, {3, "c"}});
  // Rows 2 and 3 only: a renumbering column would give them 1 and 2.
  auto leaf = Leaf("T1");
  auto filter = std::make_unique<TZDXSQLExpression>();
  filter->ParseForFilter(leaf->ResultDataset()->Handle(), "A >= 2", false, false);
  leaf->SetFilter(std::move(filter));
  auto op = std::make_unique<TZDXAOTableExpr>(std::move(leaf));
  TZDXFields f = Fields(Item("ID"));
  op->SetResultFields(f, false);
  op->Execute(true, nullptr, nullptr);
  EXPECT_EQ(Rows(*op), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(op->ResultDataset()->AdvFieldDefs().Defs(0)->DataType, aftInteger);
}

TEST_P(RelationalAlgebraTest, ColumnNamesAreMadeUnique) {
  Make("T1", {{1, "a"}}, {"ID_1"});
  Make("T2", {{2, "b"}});
  PairAO pair(Leaf("T1"), Leaf("T2"));
  pair.MakeFieldNamesUnique();
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < pair.FieldCount(); ++i) names.push_back(pair.FieldLink(i).FieldName);
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "A", "B", "ID_1", "ID_12", "A_1", "B_1"}));
}

// Links with names only (no table behind them), to make their names unique.
class NamedLinksAO : public TZDXAO {
 public:
  explicit NamedLinksAO(const std::vector<std::pair<std::string, bool>>& Links) : TZDXAO("", "", nullptr) {
    for (const auto& [name, hidden] : Links) {
      TZDXFieldLink& l = FFieldLinks.emplace_back();
      l.FieldName = name;
      l.IsHidden = hidden;
    }
  }
};

// The hidden links first, each against the links before it; then every link
// against those before it, in order: X, X_1, X_12, ... Compared at random with
// those two passes done in full, over names that clash in either letter case
// and with the suffixes a rename makes.
TEST(MakeFieldNamesUnique, AgreesWithCheckingEveryLinkTwice) {
  const std::vector<std::string> pool = {"A", "a", "A_1", "a_1", "A_12", "B", "b_1", "B_1", "C"};
  std::mt19937 random(55);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::pair<std::string, bool>> links;
    for (int n = 1 + static_cast<int>(random() % 9); n > 0; --n)
      links.emplace_back(pool[random() % pool.size()], random() % 3 != 0);
    std::vector<std::pair<std::string, bool>> model = links;
    const auto unique = [&](std::size_t k) {
      for (int suffix = 1;; ++suffix) {
        bool clash = false;
        for (std::size_t j = 0; j < k; ++j) clash = clash || rtl::SameText(model[j].first, model[k].first);
        if (!clash) return;
        model[k].first += suffix == 1 ? "_1" : std::to_string(suffix);
      }
    };
    for (std::size_t i = 0; i < model.size(); ++i)
      if (model[i].second) unique(i);
    for (std::size_t j = 1; j < model.size(); ++j) unique(j);
    NamedLinksAO ao(links);
    ao.MakeFieldNamesUnique();
    std::string seen, expected, given;
    for (std::size_t i = 0; i < links.size(); ++i) {
      seen += ao.FieldLink(static_cast<std::int32_t>(i)).FieldName + " ";
      expected += model[i].first + " ";
      given += links[i].first + (links[i].second ? "(h) " : " ");
    }
    EXPECT_EQ(seen, expected) << given;
  }
}

// A column is found by its name in any letter case, and by no other name: not by
// one whose first byte differs only in the bit that makes a letter's case where
// that byte is no letter ('@' and '`', '^' and '~', '[' and '{'), nor by one of
// another length. Compared at random with the first link whose name SameText
// finds.
TEST(FieldExists, FindsTheFirstLinkOfTheSameNameInAnyCase) {
  const std::vector<std::string> pool = {"ab", "AB", "aB", "@b", "`b", "^b", "~b", "[b", "{b", "Ab_",
                                         "x",  "X",  "ba", "\xc3\x84" "b", "\xc3\xa4" "b", "datum", "DATUM", "farbe"};
  std::mt19937 random(46);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::pair<std::string, bool>> links;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
      links.emplace_back(pool[random() % pool.size()], random() % 2 != 0);
    const std::string probe = pool[random() % pool.size()];
    std::int32_t first = -1;
    for (std::size_t i = 0; i < links.size() && first < 0; ++i)
      if (rtl::SameText(links[i].first, probe)) first = static_cast<std::int32_t>(i);
    NamedLinksAO ao(links);
    std::vector<std::int32_t> numbers;
    const std::int32_t n = ao.FieldExists(probe, "", false, &numbers, false, false);
    std::string given;
    for (const auto& l : links) given += l.first + " ";
    ASSERT_EQ(n, first < 0 ? 0 : 1) << probe << " in " << given;
    EXPECT_EQ(numbers, first < 0 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{first})
        << probe << " in " << given;
  }
}

TEST_P(RelationalAlgebraTest, AmbiguousColumnInTheSelectListIsRefused) {
  Make("T1", {{1, "a"}});
  Make("T2", {{2, "b"}});
  {
    PairAO pair(Leaf("T1"), Leaf("T2"));
    TZDXFields f = Fields(Item("B"));
    EXPECT_EQ(MessageOf([&] { pair.SetResultFields(f, false); }), "Ambiguous field reference to 'B'");
  }
  {
    PairAO pair(Leaf("T1"), Leaf("T2"));
    TZDXFields f = Fields(Item("B", "", "t2"));
    pair.SetResultFields(f, false);
    ASSERT_EQ(pair.ResultFieldsOrder().size(), 1u);
    EXPECT_EQ(pair.FieldLink(pair.ResultFieldsOrder()[0]).AO, pair.FieldLink(3).AO);
  }
  {
    PairAO pair(Leaf("T1"), Leaf("T2"));
    TZDXFields f = Fields(Item("NOPE"));
    EXPECT_EQ(MessageOf([&] { pair.SetResultFields(f, false); }), "Cannot find field NOPE");
  }
  auto leaf = Leaf("T1", "X");
  TZDXFields q = Fields(Item("A", "", "T9"));
  EXPECT_EQ(MessageOf([&] { leaf->SetResultFields(q, false); }),
            "Invalid table name in reference. Table name = T1, table alias = X, tname = T9");
}

TEST_P(RelationalAlgebraTest, ColumnAccessErrors) {
  Make("T1", {{1, "a"}});
  auto leaf = Leaf("T1");
  TZDXVariant v;
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { leaf->GetFieldValue(v, 1, true, false); },
       "Cannot access hidden field: table name = T1, field name = A, display name = , FieldNo = 1"},
      {[&] { leaf->GetFieldValue(v, 3, true, true); }, "Invalid field number - FieldNo = 3, FieldCount = 3"},
      {[&] { leaf->GetFieldType(-1); }, "Invalid field number - FieldNo = -1, FieldCount = 3"},
      {[&] { leaf->GetFieldName(7, false); }, "Invalid field number - FieldNo = 7, FieldCount = 3"},
  };
  for (const auto& [call, want] : cases) EXPECT_EQ(MessageOf(call), want);
  leaf->First();
  leaf->GetFieldValue(v, 2, true, true);
  EXPECT_EQ(Text(v), "a");
}

// ORDER BY that an index of the table serves exactly: the live leaf uses it and
// the table gets no new index.
TEST_P(RelationalAlgebraTest, LiveLeafOrdersByAnExistingIndex) {
  Make("T1", {{2, "b"}, {3, "a"}, {1, "c"}});
  auto leaf = Leaf("T1");
  TZDXFields f = Fields(Item("B"));
  leaf->SetResultFields(f, false);
  leaf->SetIndex("A", "", "");
  leaf->Execute(true, nullptr, nullptr);
  EXPECT_EQ(Rows(*leaf), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(leaf->ResultDataset()->IndexName(), "IX_T1_A");
  EXPECT_EQ(leaf->ResultDataset()->AdvIndexDefs().Count(), 2);
}

// EXISTS (SELECT 1 FROM T1 X WHERE X.B < T1.B): the inner leaf, aliased, must not
// answer to T1, so T1.B binds to the outer query's leaf.
TEST_P(RelationalAlgebraTest, AliasedLeafKeepsTheCorrelation) {
  Make("T1", {{1, "a"}, {2, "b"}, {3, "c"}});
  auto outer = Leaf("T1");
  auto inner = Leaf("T1", "X");
  EXPECT_EQ(inner->FieldExists("B", "T1", false, nullptr, false, false), 0);
  EXPECT_EQ(inner->FieldExists("B", "x", false, nullptr, false, false), 1);
  EXPECT_EQ(outer->FieldExists("B", "T1", false, nullptr, false, false), 1);
  TZDXSQLExpression cond(std::make_unique<TZDXExprNodeComparison>(
      doLT, std::make_unique<TZDXExprNodeField>(nullptr, "B", "X"),
      std::make_unique<TZDXExprNodeField>(nullptr, "B", "T1"), true, false, false));
  cond.AssignAO(inner.get(), outer.get(), nullptr);
  std::vector<int> smaller;
  for (outer->First(); !outer->Eof(); outer->Next()) {
    int n = 0;
    for (inner->First(); !inner->Eof(); inner->Next()) n += cond.GetResult() ? 1 : 0;
    smaller.push_back(n);
  }
  EXPECT_EQ(smaller, (std::vector<int>{0, 1, 2}));

  // The same condition as the inner leaf's WHERE: the table scans it with the
  // outer column read from the outer leaf's current row.
  auto root = std::make_unique<TZDXExprNodeComparison>(doLT, std::make_unique<TZDXExprNodeField>(nullptr, "B", "X"),
                                                       std::make_unique<TZDXExprNodeField>(nullptr, "B", "T1"),
                                                       true, false, false);
  ASSERT_TRUE(root->CanBeAssigned(inner.get(), outer.get(), nullptr, false));
  inner->SetFilter(std::make_unique<TZDXSQLExpression>(std::move(root)));
  inner->Execute(false, outer.get(), nullptr);
  smaller.clear();
  for (outer->First(); !outer->Eof(); outer->Next()) {
    int n = 0;
    for (inner->First(); !inner->Eof(); inner->Next()) ++n;
    smaller.push_back(n);
  }
  EXPECT_EQ(smaller, (std::vector<int>{0, 1, 2}));
}

// The in-memory sort and the result table's index (past the memory limit) give
// the same order: NULLs, the collation's text order and both directions.
TEST_P(RelationalAlgebraTest, SortInMemoryAndPastTheLimitAgree) {
  Make("T1", {{2, "b"}, {std::nullopt, "B"}, {1, std::nullopt}, {3, "a"}, {std::nullopt, "\xc3\xa4"},
              {2, "A"}, {5, "Z"}, {4, std::nullopt}});
  struct Case {
    const char* Order;
    const char* Desc;
    const char* CaseIns;
    bool Distinct;
  };
  const std::vector<Case> cases = {
      {"A", "", "", false}, {"A", "A", "", false}, {"B", "", "", false}, {"B", "B", "", false},
      {"B", "", "B", false}, {"B;A", "A", "", false}, {"B", "", "", true}, {"B", "B", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Order) + " desc " + c.Desc + " ci " + c.CaseIns + (c.Distinct ? " distinct" : ""));
    std::vector<std::vector<std::string>> got;
    for (std::size_t limit : {std::size_t{64} << 20, std::size_t{1}}) {
      auto op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
      op->SetSortMemoryLimit(limit);
      TZDXFields f = c.Distinct ? Fields(Item("B")) : Fields(Item("A"), Item("B"));
      op->SetResultFields(f, c.Distinct);
      op->SetIndex(c.Order, c.Desc, c.CaseIns);
      op->Execute(true, nullptr, nullptr);
      got.push_back(Rows(*op));
    }
    EXPECT_EQ(got[0], got[1]);
    // NULL first; text by the collation: a before A before \u00e4 before b.
    if (c.Distinct && c.Desc[0] == '\0') {
      EXPECT_EQ(got[0], (std::vector<std::string>{"NULL", "a", "A", "\xc3\xa4", "b", "B", "Z"}));
    }
  }
}

// Random DISTINCT and ORDER BY over a table of an integer, an 8-bit and a wide
// text and a float column, against a model: DISTINCT keeps the first row of each
// group of equal rows (NULL equal to NULL, texts by their characters); rows go by
// the ordering keys, NULL first, texts by the collation; rows equal in them keep
// input order, or, made distinct with every ordering key shown, go by all their
// columns as written (ordering keys first, ascending). In memory, past the memory
// limit from the first row, and past it after a few rows: the same rows in the
// same order.
TEST_P(RelationalAlgebraTest, SortedAndDistinctRowsFollowAModel) {
  struct Values {
    std::optional<int> A;
    std::optional<std::string> B;
    std::optional<std::string> C;
    std::optional<double> D;
  };
  std::mt19937 random(51);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::optional<int>> as = {std::nullopt, -1, 0, 2};
  // The second table's 8-bit texts are printable ASCII, many alike in their first
  // 16 characters (where a sort compares primary weights first).
  const std::vector<std::optional<std::string>> texts[] = {
      {std::nullopt, "a", "A", "b", "\xc3\xa4", "ab", "B"},
      {std::nullopt, "a", "B", "Rechnung_10_Scan.pdf", "Rechnung_10_scan.pdf",
       "rechnung_10_Scan.pdf", "Rechnung_1", "Rechnung_10_Scan.pdf.", "Rechnung_9",
       "Rechnung_10_Scan-pdf", "Rechnung 10"}};
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<std::optional<std::string>>& bs = texts[pass];
    const std::string table = pass == 0 ? "S1" : "S2";
    const std::vector<std::optional<std::string>> cs = {std::nullopt, "x", "X", "xy"};
    const std::vector<std::optional<double>> ds = {std::nullopt, -0.5, 1.0, 2.5};
    std::vector<Values> rows(40);
    {
      auto t = Table(table);
      t->AdvFieldDefs().Add("A", aftInteger, 0, false);
      t->AdvFieldDefs().Add("B", aftString, pass == 0 ? 10 : 30, false);
      t->AdvFieldDefs().Add("C", aftWideString, 5, false);
      t->AdvFieldDefs().Add("D", aftDouble, 0, false);
      t->CreateTable();
      FMade.push_back(table);
      t->Open();
      for (Values& r : rows) {
        r = {as[pick(as.size())], bs[pick(bs.size())], cs[pick(cs.size())], ds[pick(ds.size())]};
        t->Append();
        if (r.A) t->FieldByName("A").SetAsInteger(*r.A);
        if (r.B) t->FieldByName("B").SetAsString(*r.B);
        if (r.C) t->FieldByName("C").SetAsString(*r.C);
        if (r.D) t->FieldByName("D").SetAsFloat(*r.D);
        t->Post();
      }
    }
    const char* const names[] = {"A", "B", "C", "D"};
    // Column Col of rows X and Y: -1, 0 or 1.
    auto compare = [&](std::size_t X, std::size_t Y, int Col, bool CaseInsensitive) {
      auto order = [](const auto& L, const auto& R, auto Less) {
        if (!L || !R) return L ? 1 : (R ? -1 : 0);
        return Less(*L, *R) ? -1 : (Less(*R, *L) ? 1 : 0);
      };
      auto text = [&](const std::string& L, const std::string& R) {
        return text::Compare(L, R, CaseInsensitive) < 0;
      };
      switch (Col) {
        case 0:
          return order(rows[X].A, rows[Y].A, std::less<int>());
        case 1:
          return order(rows[X].B, rows[Y].B, text);
        case 2:
          return order(rows[X].C, rows[Y].C, text);
        default:
          return order(rows[X].D, rows[Y].D, std::less<double>());
      }
    };
    for (int round = 0; round < 80; ++round) {
      std::vector<int> cols = {0, 1, 2, 3};
      std::shuffle(cols.begin(), cols.end(), random);
      cols.resize(1 + pick(4));
      const bool distinct = pick(2) == 0;
      struct Key {
        int Col;
        bool Desc;
        bool CaseIns;
      };
      std::vector<Key> keys;
      // Ordering keys among the columns shown, or now and then any columns.
      std::vector<int> keyCols = pick(4) == 0 ? std::vector<int>{0, 1, 2, 3} : cols;
      std::shuffle(keyCols.begin(), keyCols.end(), random);
      keyCols.resize(distinct ? pick(keyCols.size() + 1) : 1 + pick(keyCols.size()));
      const bool orderShown = std::all_of(keyCols.begin(), keyCols.end(), [&](int c) {
        return std::find(cols.begin(), cols.end(), c) != cols.end();
      });
      std::string order, desc, ci;
      auto add = [](std::string& To, const char* Name) {
        To += (To.empty() ? "" : ";") + std::string(Name);
      };
      for (int c : keyCols) {
        // The result table's index would take a case-insensitive key as a DISTINCT
        // key too: the two ways agree only where no key ignores case.
        const bool caseIns = !distinct && (c == 1 || c == 2) && pick(3) == 0;
        keys.push_back({c, pick(2) == 0, caseIns});
        add(order, names[c]);
        if (keys.back().Desc) add(desc, names[c]);
        if (caseIns) add(ci, names[c]);
      }
      const auto shownColumns = [&] {
        TZDXFields f;
        for (int c : cols) f.Append(Item(names[c]));
        return f;
      };
      SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(cols.size()) +
                   " columns, order " + order + " desc " + desc + " ci " + ci +
                   (distinct ? " distinct" : ""));

      // The rows as the operator shows them, in input order.
      auto plain = std::make_unique<TZDXAOTableExpr>(Leaf(table));
      TZDXFields pf = shownColumns();
      plain->SetResultFields(pf, false);
      plain->Execute(true, nullptr, nullptr);
      const std::vector<std::string> shown = Rows(*plain);
      ASSERT_EQ(shown.size(), rows.size());

      std::vector<std::size_t> model;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        bool seen = false;
        for (std::size_t j : model)
          if (distinct && std::all_of(cols.begin(), cols.end(), [&](int c) {
                return c == 1 ? rows[i].B == rows[j].B
                              : (c == 2 ? rows[i].C == rows[j].C : compare(i, j, c, false) == 0);
              }))
            seen = true;
        if (!seen) model.push_back(i);
      }
      std::vector<int> asWritten = keyCols;
      for (int c : cols)
        if (std::find(asWritten.begin(), asWritten.end(), c) == asWritten.end())
          asWritten.push_back(c);
      std::stable_sort(model.begin(), model.end(), [&](std::size_t x, std::size_t y) {
        for (const Key& k : keys)
          if (const int r = compare(x, y, k.Col, k.CaseIns)) return k.Desc ? r > 0 : r < 0;
        if (distinct && orderShown)
          for (int c : asWritten)
            if (const int r = compare(x, y, c, false)) return r < 0;
        return false;
      });
      std::vector<std::string> want;
      for (std::size_t i : model) want.push_back(shown[i]);

      for (std::size_t limit : {std::size_t{64} << 20, std::size_t{1}, std::size_t{300}})
        for (bool unhide : {true, false}) {
          auto op = std::make_unique<TZDXAOTableExpr>(Leaf(table));
          op->SetSortMemoryLimit(limit);
          TZDXFields f = shownColumns();
          op->SetResultFields(f, distinct);
          // An ordering column not shown is made visible, as ORDER BY asks, or left
          // hidden.
          if (unhide)
            for (int c : keyCols) op->FieldExists(names[c], "", true, nullptr, false, false);
          if (!order.empty()) op->SetIndex(order, desc, ci);
          op->Execute(true, nullptr, nullptr);
          EXPECT_EQ(Rows(*op), want) << "limit " << limit << (unhide ? "" : ", hidden");
        }
    }
  }
}

// No input rows, through every fill path: no row out and no failure.
TEST_P(RelationalAlgebraTest, EmptyInputGivesAnEmptyResult) {
  Make("T1", {});
  for (std::size_t limit : {std::size_t{64} << 20, std::size_t{1}})
    for (bool distinct : {false, true})
      for (bool ordered : {false, true})
        for (std::int64_t top : {-1, 0, 2}) {
          std::unique_ptr<TZDXAO> op = std::make_unique<TZDXAOTableExpr>(Leaf("T1"));
          op->SetSortMemoryLimit(limit);
          TZDXFields f = Fields(Item("A"), Item("B"));
          op->SetResultFields(f, distinct);
          if (ordered) op->SetIndex("B", "", "");
          auto t = std::make_unique<TZDXAOSQLTopRowCount>(std::move(op));
          if (top >= 0) t->SetTopRowCount(2, top);
          t->Execute(true, nullptr, nullptr);
          EXPECT_TRUE(Rows(*t).empty());
        }
}

// Every autoincrement kind, with and without a select list: the result keeps the
// copied values in a plain column (rows 2 and 3 would be renumbered 1 and 2).
TEST_P(RelationalAlgebraTest, EveryAutoincrementKindKeepsItsValues) {
  for (TZDXAdvancedFieldType type : {aftAutoIncInteger, aftAutoIncLargeint, aftAutoIncSmallint}) {
    auto t = Table("U1");
    t->AdvFieldDefs().Add("N", type, 0, true);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->CreateTable();
    t->Open();
    for (int a : {1, 2, 3}) {
      t->Append();
      t->FieldByName("A").SetAsInteger(a);
      t->Post();
    }
    t->Close();
    for (bool list : {true, false}) {
      auto leaf = Leaf("U1");
      auto filter = std::make_unique<TZDXSQLExpression>();
      filter->ParseForFilter(leaf->ResultDataset()->Handle(), "A >= 2", false, false);
      leaf->SetFilter(std::move(filter));
      auto op = std::make_unique<TZDXAOTableExpr>(std::move(leaf));
      TZDXFields f = list ? Fields(Item("N")) : Fields();
      op->SetResultFields(f, false);
      op->Execute(true, nullptr, nullptr);
      auto rows = Rows(*op);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0].substr(0, 1), "2") << type << " " << list;
      EXPECT_FALSE(IsAutoincAdvancedFieldType(op->ResultDataset()->AdvFieldDefs().Defs(0)->DataType)) << type;
    }
    Table("U1")->DeleteTable();
  }
}

}  // namespace
