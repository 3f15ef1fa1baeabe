// Filter push-down over a join of two table leaves: where each AND part goes
// (leaves, the join, nowhere below an outer join, never read from the parent
// query in an operator that lacks the column), and, against a nested-loop model
// over random tables, that pushing parts down never changes a join's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXExprFilterParts.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "platform/data/Field.h"
#include "tests/sql/OperatorTableFixture.h"

namespace {

// A row of T1 or T2 (F only in T2).
struct JoinRow {
  std::optional<int> A;
  std::optional<std::string> B;
  std::optional<bool> F;
};

// The number of AND parts of an operator's filter (0: none).
std::size_t PartsOf(const TZDXAO* AO) {
  const TZDXSQLExpression* filter = AO->FilterExpr();
  if (filter == nullptr || filter->IsEmpty()) return 0;
  const TZDXExprNode* root = filter->Root();
  return root->Operator == doAND ? root->ChildCount() : 1;
}

// A parent query with the columns F and A of table P.
class ParentQuery : public TZDXAOColumns {
 public:
  std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool,
                           std::vector<std::int32_t>*, bool, bool) override {
    return (FieldName == "F" || FieldName == "A") && (TableName.empty() || TableName == "P") ? 1 : 0;
  }
  std::string FieldLinkName(std::int32_t) const override { return "F"; }
  TZDXAdvancedFieldType FieldLinkType(std::int32_t) const override { return aftBoolean; }
  std::int32_t FieldLinkSize(std::int32_t) const override { return 0; }
  std::int32_t FieldLinkPrecision(std::int32_t) const override { return 0; }
  void GetFieldValue(TZDXVariant&, std::int32_t, bool, bool) override {}
  bool IsGroupBy() const override { return false; }
};

class FilterPartsTest : public OperatorTableFixture {
 protected:
  // T1 (ID, A integer, B string(10)); T2 has the Boolean F as well.
  void Make(const std::string& Name, const std::vector<JoinRow>& Rows) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->AdvFieldDefs().Add("B", aftString, 10, false);
    if (Name == "T2") t->AdvFieldDefs().Add("F", aftBoolean, 0, false);
    t->AdvIndexDefs().Add("PK_" + Name, "ID", data::ixPrimary | data::ixUnique);
    t->AdvIndexDefs().Add("IX_A_" + Name, "A", 0);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (const JoinRow& r : Rows) {
      t->Append();
      if (r.A) t->FieldByName("A").SetAsInteger(*r.A);
      if (r.B) t->FieldByName("B").SetAsString(*r.B);
      if (r.F && Name == "T2") t->FieldByName("F").SetAsBoolean(*r.F);
      t->Post();
    }
  }
  std::unique_ptr<TZDXAOJoin> Join(TZDXJoinType Type, bool Keyed) {
    TZDXFields k1 = Fields(Item("A", "", "T1"));
    TZDXFields k2 = Fields(Item("A", "", "T2"));
    return std::make_unique<TZDXAOJoin>(std::make_unique<TZDXAOTable>("T1", "", nullptr, Table("T1")),
                                        std::make_unique<TZDXAOTable>("T2", "", nullptr, Table("T2")), Type,
                                        false, Keyed ? &k1 : nullptr, Keyed ? &k2 : nullptr, nullptr);
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, FilterPartsTest, ::testing::Values("MEMORY", "TEMP"));

TEST_P(FilterPartsTest, PartsGoToTheLowestOperatorThatHasTheirColumns) {
  Make("T1", {});
  Make("T2", {});
  const std::string where = "T1.A = 1 AND T2.B = 'x' AND T1.B < T2.B AND T2.F";
  struct Case {
    const char* Name;
    TZDXJoinType Type;
    bool AllowRecurse;
    std::size_t Left, Right, AtJoin;
  } cases[] = {
      {"inner", ajtInner, true, 1, 2, 1},
      {"cross", ajtCross, true, 1, 2, 1},
      {"no recursion", ajtInner, false, 0, 0, 4},
      // An outer join's parts must see its NULL rows: none goes below it.
      {"left outer", ajtLeftOuter, true, 0, 0, 4},
      {"full outer", ajtFullOuter, true, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto join = Join(c.Type, c.Type != ajtCross);
    auto filter = ParsedCondition(where);
    ApplyFilterParts(*filter, join.get(), nullptr, nullptr, c.AllowRecurse, false);
    EXPECT_TRUE(filter->IsEmpty());
    EXPECT_EQ(PartsOf(join->LeftAO()), c.Left);
    EXPECT_EQ(PartsOf(join->RightAO()), c.Right);
    EXPECT_EQ(PartsOf(join.get()), c.AtJoin);
  }
  // A single bare Boolean column of the right input goes to the right leaf.
  auto join = Join(ajtInner, true);
  auto bare = ParsedCondition("T2.F");
  ApplyFilterParts(*bare, join.get(), nullptr, nullptr, true, false);
  EXPECT_TRUE(bare->IsEmpty());
  EXPECT_EQ(PartsOf(join->LeftAO()), 0u);
  EXPECT_EQ(PartsOf(join->RightAO()), 1u);
  // A part of columns no operator has stays where it was; an operator that has
  // a filter already gets the new parts added to it.
  auto rest = ParsedCondition("T1.A = 2 AND T3.X = 1");
  ApplyFilterParts(*rest, join.get(), nullptr, nullptr, true, false);
  EXPECT_FALSE(rest->IsEmpty());
  EXPECT_EQ(rest->Root()->ChildCount(), 1u);
  EXPECT_EQ(PartsOf(join->LeftAO()), 1u);
  auto more = ParsedCondition("T1.B = 'y'");
  ApplyFilterParts(*more, join.get(), nullptr, nullptr, true, false);
  EXPECT_EQ(PartsOf(join->LeftAO()), 2u);
}

// F is a column of the right input and of the parent query: the query's own
// column wins, so the part goes to the right leaf and is not read from the
// parent in the left one (which has no F). A, in both inputs, is ambiguous: no
// operator takes it, and it is not the parent's A either.
TEST_P(FilterPartsTest, AQueryColumnIsNeverTakenFromTheParentQuery) {
  Make("T1", {{1, "a", std::nullopt}, {2, "b", std::nullopt}});
  Make("T2", {{1, "c", true}, {2, "d", false}});
  ParentQuery parent;
  auto join = Join(ajtInner, true);
  auto filter = ParsedCondition("F AND T1.A > 0");
  ApplyFilterParts(*filter, join.get(), &parent, nullptr, true, false);
  EXPECT_TRUE(filter->IsEmpty());
  EXPECT_EQ(PartsOf(join->RightAO()), 1u);
  EXPECT_EQ(PartsOf(join->LeftAO()), 1u);
  EXPECT_EQ(PartsOf(join.get()), 0u);
  auto ambiguous = ParsedCondition("A > 0");
  ApplyFilterParts(*ambiguous, join.get(), &parent, nullptr, true, false);
  EXPECT_FALSE(ambiguous->IsEmpty());
  EXPECT_EQ(PartsOf(join->LeftAO()) + PartsOf(join->RightAO()) + PartsOf(join.get()), 2u);
  // A column only the parent query has is correlated and goes to the first leaf.
  auto correlated = ParsedCondition("P.F");
  ApplyFilterParts(*correlated, join.get(), &parent, nullptr, true, false);
  EXPECT_TRUE(correlated->IsEmpty());
  EXPECT_EQ(PartsOf(join->LeftAO()), 2u);
}

// One part of a random WHERE: its text and its three-valued truth (1 True, 0
// False, -1 NULL) on a joined row, a side of which may be all NULL.
struct Part {
  std::string Text;
  std::function<int(const JoinRow*, const JoinRow*)> Truth;
};

int Compare(const std::optional<int>& Value, const char* Op, int K) {
  if (!Value) return -1;
  const std::string op = Op;
  if (op == "=") return *Value == K;
  if (op == ">") return *Value > K;
  return *Value < K;
}

int Or(int X, int Y) { return X == 1 || Y == 1 ? 1 : (X == 0 && Y == 0 ? 0 : -1); }

// Pushing the parts of random WHERE conditions down to the leaves gives the rows
// that filtering the whole join gives: every join kind, random NULLs.
TEST_P(FilterPartsTest, PushedDownFiltersKeepTheJoinsRows) {
  std::mt19937 rng(3917);
  auto randomRows = [&] {
    std::vector<JoinRow> rows(rng() % 8);
    for (JoinRow& r : rows) {
      if (rng() % 5 != 0) r.A = static_cast<int>(rng() % 4);
      if (rng() % 4 != 0) r.B = std::string(1, static_cast<char>('a' + rng() % 3));
      if (rng() % 4 != 0) r.F = rng() % 2 == 0;
    }
    return rows;
  };
  auto randomPart = [&]() -> Part {
    const int k = static_cast<int>(rng() % 4);
    const std::string ks = std::to_string(k);
    const std::string b(1, static_cast<char>('a' + rng() % 3));
    static const char* const ops[] = {"=", ">", "<"};
    const char* op = ops[rng() % 3];
    auto a = [](const JoinRow* r) { return r != nullptr ? r->A : std::nullopt; };
    switch (rng() % 7) {
      case 0:
        return {"T1.A " + std::string(op) + " " + ks,
                [=](const JoinRow* l, const JoinRow*) { return Compare(a(l), op, k); }};
      case 1:
        return {"T2.A " + std::string(op) + " " + ks,
                [=](const JoinRow*, const JoinRow* r) { return Compare(a(r), op, k); }};
      case 2:
        return {"T2.B IS NULL", [](const JoinRow*, const JoinRow* r) { return r == nullptr || !r->B ? 1 : 0; }};
      case 3:
        return {"T1.B IS NOT NULL", [](const JoinRow* l, const JoinRow*) { return l != nullptr && l->B ? 1 : 0; }};
      case 4:
        return {"T2.F", [](const JoinRow*, const JoinRow* r) { return r == nullptr || !r->F ? -1 : (*r->F ? 1 : 0); }};
      case 5:
        return {"T1.A < T2.A", [=](const JoinRow* l, const JoinRow* r) {
                  return a(l) && a(r) ? (*a(l) < *a(r) ? 1 : 0) : -1;
                }};
      default:
        return {"(T1.A = " + ks + " OR T2.B = '" + b + "')", [=](const JoinRow* l, const JoinRow* r) {
                  const int right = r == nullptr || !r->B ? -1 : (*r->B == b ? 1 : 0);
                  return Or(Compare(a(l), "=", k), right);
                }};
    }
  };
  for (int round = 0; round < 10; ++round) {
    const std::vector<JoinRow> left = randomRows();
    const std::vector<JoinRow> right = randomRows();
    Make("T1", left);
    Make("T2", right);
    for (TZDXJoinType type : {ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
      std::vector<Part> parts(1 + rng() % 3);
      for (Part& p : parts) p = randomPart();
      std::string where;
      for (const Part& p : parts) where += (where.empty() ? "" : " AND ") + p.Text;
      SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type) + ": " + where);
      // The model: the join's pairs on A (a cross join: all), outer rows, then the filter.
      std::vector<std::string> expected;
      auto keep = [&](const JoinRow* l, const JoinRow* r, const std::string& pair) {
        for (const Part& p : parts)
          if (p.Truth(l, r) != 1) return;
        expected.push_back(pair);
      };
      std::vector<bool> rightMatched(right.size(), false);
      for (std::size_t i = 0; i < left.size(); ++i) {
        bool matched = false;
        for (std::size_t j = 0; j < right.size(); ++j) {
          if (type != ajtCross && (!left[i].A || !right[j].A || *left[i].A != *right[j].A)) continue;
          matched = true;
          rightMatched[j] = true;
          keep(&left[i], &right[j], std::to_string(i + 1) + "," + std::to_string(j + 1));
        }
        if (!matched && (type == ajtLeftOuter || type == ajtFullOuter))
          keep(&left[i], nullptr, std::to_string(i + 1) + ",NULL");
      }
      if (type == ajtRightOuter || type == ajtFullOuter)
        for (std::size_t j = 0; j < right.size(); ++j)
          if (!rightMatched[j]) keep(nullptr, &right[j], "NULL," + std::to_string(j + 1));
      std::sort(expected.begin(), expected.end());

      auto join = Join(type, type != ajtCross);
      auto filter = ParsedCondition(where);
      ApplyFilterParts(*filter, join.get(), nullptr, nullptr, true, false);
      ASSERT_TRUE(filter->IsEmpty());
      EXPECT_EQ(JoinedPairs(*join), expected);
    }
    Drop();
  }
}

}  // namespace
