// The join operator built directly over table leaves: the five join kinds against
// a nested-loop model over random tables with NULL keys, duplicates and an ON
// residual; unmatched rows of a full outer join; natural and cross joins; the
// errors of the key lookup; a held base table read below its dataset against its
// dataset's moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "platform/data/Field.h"
#include "tests/access/DataSetSupport.h"
#include "tests/sql/OperatorTableFixture.h"

namespace {

// ON T1.B < T2.B: NULL on either side fails it.
std::unique_ptr<TZDXSQLExpression> BLess() {
  return std::make_unique<TZDXSQLExpression>(std::make_unique<TZDXExprNodeComparison>(
      doLT, std::make_unique<TZDXExprNodeField>(nullptr, "B", "T1"),
      std::make_unique<TZDXExprNodeField>(nullptr, "B", "T2"), true, false, false));
}

class JoinTest : public OperatorTableFixture {
 protected:
  // T1 join T2 on T1.A = T2.RightKey (no key when Keyed is false) and Condition.
  std::unique_ptr<TZDXAOJoin> Join(TZDXJoinType Type, bool Keyed, std::unique_ptr<TZDXSQLExpression> Condition,
                                   const std::string& RightKey = "A") {
    TZDXFields k1 = Fields(Item("A", "", "T1"));
    TZDXFields k2 = Fields(Item(RightKey, "", "T2"));
    return std::make_unique<TZDXAOJoin>(Leaf("T1"), Leaf("T2"), Type, false, Keyed ? &k1 : nullptr,
                                        Keyed ? &k2 : nullptr, std::move(Condition));
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, JoinTest, ::testing::Values("MEMORY", "TEMP"));

// The nested-loop model: every pair whose keys are equal and not NULL and whose
// residual holds, then the unmatched rows of the outer sides. With TextKey the
// right key is B, met by the left A as text (an integer compared with a text is
// compared as its text).
std::vector<std::string> Model(TZDXJoinType Type, bool Keyed, bool Residual, const std::vector<Row>& L,
                               const std::vector<Row>& R, bool TextKey = false) {
  std::vector<std::string> out;
  std::vector<bool> rightMatched(R.size(), false);
  auto keysEqual = [&](const Row& l, const Row& r) {
    if (TextKey) return l.A && r.B && std::to_string(*l.A) == *r.B;
    return l.A && r.A && *l.A == *r.A;
  };
  for (std::size_t i = 0; i < L.size(); ++i) {
    bool matched = false;
    for (std::size_t j = 0; j < R.size(); ++j) {
      if (Keyed && !keysEqual(L[i], R[j])) continue;
      if (Residual && (!L[i].B || !R[j].B || !(*L[i].B < *R[j].B))) continue;
      matched = true;
      rightMatched[j] = true;
      out.push_back(std::to_string(i + 1) + "," + std::to_string(j + 1));
    }
    if (!matched && (Type == ajtLeftOuter || Type == ajtFullOuter)) out.push_back(std::to_string(i + 1) + ",NULL");
  }
  if (Type == ajtRightOuter || Type == ajtFullOuter)
    for (std::size_t j = 0; j < R.size(); ++j)
      if (!rightMatched[j]) out.push_back("NULL," + std::to_string(j + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(JoinTest, EveryKindMatchesANestedLoopOverRandomTables) {
  std::mt19937 rng(4207);
  auto randomRows = [&] {
    std::vector<Row> rows(rng() % 9);
    for (Row& r : rows) {
      // Negative keys too: integer keys are ordered by their values.
      if (rng() % 5 != 0) r.A = static_cast<int>(rng() % 7) - 3;
      if (rng() % 5 != 0) r.B = std::string(1, static_cast<char>('a' + rng() % 3));
    }
    return rows;
  };
  for (int round = 0; round < 12; ++round) {
    const std::vector<Row> l = randomRows();
    const std::vector<Row> r = randomRows();
    Make("T1", l);
    Make("T2", r);
    for (TZDXJoinType type : {ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
      for (int shape = 0; shape < 3; ++shape) {
        const bool keyed = type != ajtCross && shape != 1;
        const bool residual = type != ajtCross && shape != 0;
        if (type != ajtCross && !keyed && !residual) continue;
        // The held rows' columns in memory, and (no memory) read from the held input.
        for (std::size_t limit : {std::size_t{1} << 20, std::size_t{0}}) {
          auto join = Join(type, keyed, residual ? BLess() : nullptr);
          join->SetHeldMemoryLimit(limit);
          SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type) + " shape " +
                       std::to_string(shape) + " limit " + std::to_string(limit));
          EXPECT_EQ(JoinedPairs(*join), Model(type, keyed, residual, l, r));
        }
      }
    }
    Drop();
  }
}

// An integer key meets a text key as text ("10" sorts before "9"), whichever
// input is held: both sides are ordered in that type, so no partner is missed and
// none is invented.
TEST_P(JoinTest, KeysOfTwoTypesMatchAsTheyCompare) {
  std::mt19937 rng(1042);
  for (int round = 0; round < 12; ++round) {
    std::vector<Row> l(rng() % 9);
    for (Row& r : l)
      if (rng() % 5 != 0) r.A = static_cast<int>(rng() % 25);
    std::vector<Row> r(rng() % 9);
    for (Row& x : r)
      if (rng() % 5 != 0) x.B = rng() % 6 == 0 ? "0" + std::to_string(rng() % 10) : std::to_string(rng() % 25);
    Make("T1", l);
    Make("T2", r);
    for (TZDXJoinType type : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
      SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type));
      EXPECT_EQ(JoinedPairs(*Join(type, true, nullptr, "B")), Model(type, true, false, l, r, true));
    }
    Drop();
  }
}

// Keys of every integer width, signed and unsigned, and a double meet by their
// values, whichever input is held, its columns kept or read again: a key read in
// the wrong width or sign, or an integer hash that answers for a value it cannot
// hold exactly, pairs rows a nested loop over the values does not.
TEST_P(JoinTest, KeysOfEveryNumberTypeMatchByValue) {
  struct Column {
    const char* Name;
    TZDXAdvancedFieldType Type;
    long double Min, Max;
  };
  constexpr long double k2p31 = 2147483648.0L;
  constexpr long double k2p63 = 9223372036854775808.0L;
  const Column columns[] = {
      {"I8", aftShortint, -128, 127},           {"I16", aftSmallint, -32768, 32767},
      {"I32", aftInteger, -k2p31, k2p31 - 1},   {"I64", aftLargeint, -k2p63, k2p63 - 1},
      {"U8", aftByte, 0, 255},                  {"U16", aftWord, 0, 65535},
      {"U32", aftCardinal, 0, 2 * k2p31 - 1},   {"D", aftDouble, -k2p31, k2p31},
  };
  // Values at and beyond the ends of the widths, and beyond what a double holds exactly.
  const std::int64_t pool[] = {-129, -128, -1, 0, 1, 2, 127, 128, 255, 256, -32768, 32767, 65535, 65536,
                               2147483647, -2147483648LL, 4294967295LL, 4294967296LL,
                               (std::int64_t{1} << 53), (std::int64_t{1} << 53) + 1, -(std::int64_t{1} << 53) - 1};
  struct Cell {
    std::optional<long double> V;
  };
  std::mt19937 rng(5402);
  for (int round = 0; round < 8; ++round) {
    std::vector<std::vector<Cell>> rows[2];
    for (int side = 0; side < 2; ++side) {
      const std::string name = side == 0 ? "T1" : "T2";
      auto t = Table(name);
      t->AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
      for (const Column& c : columns) t->AdvFieldDefs().Add(c.Name, c.Type, 0, false);
      t->CreateTable();
      FMade.push_back(name);
      t->Open();
      const int count = static_cast<int>(rng() % 12);
      for (int r = 0; r < count; ++r) {
        const std::int64_t v = pool[rng() % std::size(pool)];
        // A half in the double now and then: equal to no integer.
        const long double d = static_cast<long double>(v) + (rng() % 4 == 0 ? 0.5L : 0.0L);
        std::vector<Cell> row;
        t->Append();
        for (const Column& c : columns) {
          const long double x = c.Type == aftDouble ? d : static_cast<long double>(v);
          Cell cell;
          if (rng() % 6 != 0 && x >= c.Min && x <= c.Max) {
            cell.V = x;
            if (c.Type == aftDouble)
              t->FieldByName(c.Name).SetAsFloat(static_cast<double>(x));
            else
              t->FieldByName(c.Name).SetAsLargeInt(v);
          }
          row.push_back(cell);
        }
        t->Post();
        rows[side].push_back(std::move(row));
      }
      t->Close();
    }
    for (int pick = 0; pick < 12; ++pick) {
      const std::size_t a = rng() % std::size(columns);
      const std::size_t b = rng() % std::size(columns);
      const TZDXJoinType type = std::array{ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}[rng() % 4];
      std::vector<std::string> model;
      std::vector<bool> rightMatched(rows[1].size(), false);
      for (std::size_t i = 0; i < rows[0].size(); ++i) {
        bool matched = false;
        for (std::size_t j = 0; j < rows[1].size(); ++j) {
          const Cell& l = rows[0][i][a];
          const Cell& r = rows[1][j][b];
          if (!l.V || !r.V || *l.V != *r.V) continue;
          matched = true;
          rightMatched[j] = true;
          model.push_back(std::to_string(i + 1) + "," + std::to_string(j + 1));
        }
        if (!matched && (type == ajtLeftOuter || type == ajtFullOuter)) model.push_back(std::to_string(i + 1) + ",NULL");
      }
      if (type == ajtRightOuter || type == ajtFullOuter)
        for (std::size_t j = 0; j < rows[1].size(); ++j)
          if (!rightMatched[j]) model.push_back("NULL," + std::to_string(j + 1));
      std::sort(model.begin(), model.end());
      for (std::size_t limit : {std::size_t{1} << 20, std::size_t{0}}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " T1." << columns[a].Name << " = T2."
                                        << columns[b].Name << " type " << static_cast<int>(type) << " limit " << limit);
        TZDXFields k1 = Fields(Item(columns[a].Name, "", "T1"));
        TZDXFields k2 = Fields(Item(columns[b].Name, "", "T2"));
        auto join = std::make_unique<TZDXAOJoin>(Leaf("T1"), Leaf("T2"), type, false, &k1, &k2, nullptr);
        join->SetHeldMemoryLimit(limit);
        EXPECT_EQ(JoinedPairs(*join), model);
      }
    }
    Drop();
  }
}

// Equal keys whose ON condition fails: the right row comes alone, and the left
// row alone as well, also when that right row is the last of its input; with the
// smaller input on either side.
TEST_P(JoinTest, FullOuterKeepsTheLeftRowWhenTheLastRightRowFailsTheCondition) {
  struct Case {
    std::vector<Row> Left;
    std::vector<std::string> Expected;
  } cases[] = {
      {{{1, "b"}}, {"1,NULL", "NULL,1", "NULL,2"}},
      {{{1, "b"}, {5, "q"}, {6, "r"}}, {"1,NULL", "2,NULL", "3,NULL", "NULL,1", "NULL,2"}},
  };
  for (const Case& c : cases) {
    Make("T1", c.Left);
    Make("T2", {{0, "z"}, {1, "a"}});
    EXPECT_EQ(JoinedPairs(*Join(ajtFullOuter, true, BLess())), c.Expected);
    Drop();
  }
}

TEST_P(JoinTest, NullKeysAndDuplicates) {
  Make("T1", {{1, "a"}, {1, "b"}, {std::nullopt, "c"}});
  Make("T2", {{1, "x"}, {std::nullopt, "y"}, {1, "z"}, {1, "w"}});
  EXPECT_EQ(JoinedPairs(*Join(ajtInner, true, nullptr)),
            (std::vector<std::string>{"1,1", "1,3", "1,4", "2,1", "2,3", "2,4"}));
  EXPECT_EQ(JoinedPairs(*Join(ajtFullOuter, true, nullptr)),
            (std::vector<std::string>{"1,1", "1,3", "1,4", "2,1", "2,3", "2,4", "3,NULL", "NULL,2"}));
}

TEST_P(JoinTest, EmptyInputs) {
  Make("T1", {{1, "a"}, {2, "b"}});
  Make("T2", {});
  EXPECT_EQ(JoinedPairs(*Join(ajtLeftOuter, true, nullptr)), (std::vector<std::string>{"1,NULL", "2,NULL"}));
  EXPECT_TRUE(JoinedPairs(*Join(ajtInner, true, nullptr)).empty());
  EXPECT_TRUE(JoinedPairs(*Join(ajtRightOuter, true, nullptr)).empty());
  EXPECT_EQ(JoinedPairs(*Join(ajtFullOuter, true, nullptr)), (std::vector<std::string>{"1,NULL", "2,NULL"}));
}

TEST_P(JoinTest, InnerJoinWithoutKeysOrConditionIsACrossJoin) {
  Make("T1", {{1, "a"}, {2, "b"}});
  Make("T2", {{3, "c"}, {4, "d"}, {5, "e"}});
  auto join = Join(ajtInner, false, nullptr);
  EXPECT_EQ(join->JoinType(), ajtCross);
  EXPECT_EQ(JoinedPairs(*join).size(), 6u);
}

TEST_P(JoinTest, NaturalJoinUsesEveryCommonColumnAndNamesStayUnique) {
  Make("T1", {{1, "a"}, {2, "b"}});
  Make("T2", {{1, "a"}, {2, "x"}});
  auto join = std::make_unique<TZDXAOJoin>(Leaf("T1"), Leaf("T2"), ajtInner, true, nullptr, nullptr, nullptr);
  EXPECT_EQ(join->Fields1(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(join->Fields2(), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(join->FieldLink(3).FieldName, "ID_1");
  EXPECT_EQ(JoinedPairs(*join), (std::vector<std::string>{"1,1"}));
}

TEST_P(JoinTest, KeyLookupErrors) {
  Make("T1", {{1, "a"}});
  Make("T2", {{1, "a"}});
  struct Case {
    std::vector<std::pair<std::string, std::string>> K1, K2;  // column, table
    std::string Message;
  } cases[] = {
      {{{"A", "T1"}}, {}, "Error - different list lengths. L1 = 1, L2 = 0"},
      {{{"NOPE", "T1"}}, {{"A", "T2"}},
       "Invalid field for join operation. Table name = 'T1', FieldName = 'NOPE', i = 0, FieldExists = 0"},
      {{{"A", ""}}, {{"A", "T2"}},
       "Invalid field for join operation. Table name = '', FieldName = 'A', i = 0, FieldExists = 2"},
      {{{"A", "T1"}}, {{"NOPE", "T2"}},
       "Invalid field for join operation. Table name = 'T2', FieldName = 'NOPE', i = 0, FieldExists = 0"},
      {{{"A", "T1"}}, {{"B", "T1"}},
       "Both join fields are from the same table. Field1 = 'A', Field2 = 'B', No1 = 1, No2 = 2."},
  };
  for (Case& c : cases) {
    TZDXFields k1, k2;
    for (const auto& [column, table] : c.K1) k1.Append(Item(column, "", table));
    for (const auto& [column, table] : c.K2) k2.Append(Item(column, "", table));
    EXPECT_EQ(MessageOf([&] { TZDXAOJoin j(Leaf("T1"), Leaf("T2"), ajtInner, false, &k1, &k2, nullptr); }),
              c.Message);
  }
}

// Key values without a common type stop the join with both columns named.
TEST_P(JoinTest, KeysThatCannotBeComparedRaise) {
  auto t = Table("BD");
  t->AdvFieldDefs().Add("F", aftBoolean, 0, false);
  t->AdvFieldDefs().Add("D", aftDate, 0, false);
  t->CreateTable();
  FMade.push_back("BD");
  t->Open();
  t->Append();
  t->FieldByName("F").SetAsString("True");
  t->FieldByName("D").SetAsString("2020-01-02");
  t->Post();
  for (TZDXJoinType type : {ajtInner, ajtFullOuter}) {
    TZDXFields k1 = Fields(Item("F", "", "X"));
    TZDXFields k2 = Fields(Item("D", "", "Y"));
    TZDXAOJoin join(Leaf("BD", "X"), Leaf("BD", "Y"), type, false, &k1, &k2, nullptr);
    const std::string message = MessageOf([&] { join.Execute(true, nullptr, nullptr); });
    EXPECT_EQ(message.substr(0, message.find(" Error: ")), "Cannot compare values for fields: F, D_1.");
    EXPECT_NE(message.find("Incompatible DataTypes"), std::string::npos) << message;
  }
}

// Keys given right side first are turned round; the join is unchanged.
TEST_P(JoinTest, KeyPairsAreOrderedLeftThenRight) {
  Make("T1", {{1, "a"}, {2, "b"}});
  Make("T2", {{2, "c"}});
  TZDXFields k1 = Fields(Item("A", "", "T2"));
  TZDXFields k2 = Fields(Item("A", "", "T1"));
  TZDXAOJoin join(Leaf("T1"), Leaf("T2"), ajtLeftOuter, false, &k1, &k2, nullptr);
  EXPECT_EQ(JoinedPairs(join), (std::vector<std::string>{"1,NULL", "2,1"}));
}

// A held base table read below its dataset gives what its dataset's moves give:
// the same rows in the same order, the same values (NULLs and their types
// included), the same errors; its rows also reached again by their bookmarks when
// no memory keeps their columns. Random tables of every column kind with NULLs,
// random key pairs (also of two types), join kinds, ON conditions and filters,
// and on disk the tables changed in a transaction not yet committed.
class HeldWalkTest : public OperatorTableFixture {
 protected:
  struct Column {
    const char* Name;
    TZDXAdvancedFieldType Type;
    std::int32_t Size;
  };
  static constexpr Column kColumns[] = {
      {"I32", aftInteger, 0},  {"S", aftString, 6},     {"W", aftWideString, 6}, {"I64", aftLargeint, 0},
      {"U8", aftByte, 0},      {"BO", aftBoolean, 0},   {"DA", aftDate, 0},      {"F", aftDouble, 0},
      {"I8", aftShortint, 0},  {"I16", aftSmallint, 0}, {"U16", aftWord, 0},     {"U32", aftCardinal, 0},
      {"SG", aftSingle, 0},    {"C", aftCurrency, 0},   {"TI", aftTime, 0},      {"DT", aftDateTime, 0},
  };

  // One random value for each column of the current record, NULL now and then.
  void Fill(TZDXTable& T, std::mt19937& Rng) const {
    for (std::size_t i = 0; i < FWidth; ++i) {
      const Column& c = kColumns[i];
      data::TField& f = T.FieldByName(c.Name);
      if (Rng() % 5 == 0) {
        f.Clear();
        continue;
      }
      const int v = static_cast<int>(Rng() % 6) - 1;
      switch (c.Type) {
        case aftString:
        case aftWideString: f.SetAsString(std::array{"1", "2", "a", "B", "-1", "b"}[Rng() % 6]); break;
        case aftBoolean: f.SetAsBoolean(v % 2 == 0); break;
        case aftDouble:
        case aftSingle:
        case aftCurrency: f.SetAsFloat(v + (Rng() % 3 == 0 ? 0.5 : 0.0)); break;
        case aftDate:
        case aftTime:
        case aftDateTime: f.SetAsDateTime(c.Type == aftTime ? (v + 1) / 8.0 : 43000 + v + (c.Type == aftDateTime ? 0.25 : 0)); break;
        case aftByte:
        case aftWord:
        case aftCardinal: f.SetAsLargeInt(v + 1); break;
        default: f.SetAsLargeInt(v);
      }
    }
  }
  void MakeTable(const std::string& Name, int Rows, bool Blob, std::mt19937& Rng) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
    for (std::size_t i = 0; i < FWidth; ++i) t->AdvFieldDefs().Add(kColumns[i].Name, kColumns[i].Type, kColumns[i].Size, false);
    if (Blob) t->AdvFieldDefs().Add("M", aftMemo, 0, false);
    t->AdvIndexDefs().Add("PK_" + Name, "ID", data::ixPrimary | data::ixUnique);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (int r = 0; r < Rows; ++r) {
      t->Append();
      Fill(*t, Rng);
      if (Blob && Rng() % 2 == 0) t->FieldByName("M").SetAsString("memo " + std::to_string(r));
      t->Post();
    }
  }
  // Inserts, changes and deletes a few records of Name (a temporary table takes
  // inserts only).
  void Change(const std::string& Name, std::mt19937& Rng) {
    auto t = Table(Name);
    t->Open();
    for (int n = static_cast<int>(Rng() % 6); n > 0; --n) {
      const unsigned what = GetParam() == "TEMP" ? 0 : Rng() % 3;
      if (what == 0 || t->IsEmpty()) {
        t->Append();
        Fill(*t, Rng);
        t->Post();
        continue;
      }
      t->First();
      t->MoveBy(static_cast<int>(Rng() % 8));
      if (what == 1) {
        t->Edit();
        Fill(*t, Rng);
        t->Post();
      } else {
        t->Delete();
      }
    }
  }
  // The join's rows in the order it gives them, every column of both tables, or
  // the error it raised.
  std::vector<std::string> Joined(TZDXJoinType Type, const std::vector<std::pair<std::size_t, std::size_t>>& Keys,
                                  const std::string& Condition, const std::string& Filter, bool Walk,
                                  std::size_t Limit) {
    std::vector<TZDXSelectListItem> k1, k2;
    for (const auto& [a, b] : Keys) {
      k1.push_back(Item(kColumns[a].Name, "", "T1"));
      k2.push_back(Item(kColumns[b].Name, "", "T2"));
    }
    TZDXFields f1 = Fields(std::move(k1));
    TZDXFields f2 = Fields(std::move(k2));
    std::vector<std::string> rows;
    const std::string error = MessageOf([&] {
      auto t1 = Leaf("T1");
      if (!Filter.empty()) t1->SetFilter(ParsedCondition(Filter));
      TZDXAOJoin join(std::move(t1), Leaf("T2"), Type, false, Keys.empty() ? nullptr : &f1,
                      Keys.empty() ? nullptr : &f2, Condition.empty() ? nullptr : ParsedCondition(Condition));
      join.SetWalkHeldTables(Walk);
      join.SetHeldMemoryLimit(Limit);
      std::vector<TZDXSelectListItem> out;
      for (const char* t : {"T1", "T2"}) {
        out.push_back(Item("ID", std::string(t) + "_ID", t));
        for (std::size_t i = 0; i < FWidth; ++i)
          out.push_back(Item(kColumns[i].Name, std::string(t) + "_" + kColumns[i].Name, t));
      }
      TZDXFields items = Fields(std::move(out));
      join.SetResultFields(items, false);
      join.Execute(true, nullptr, nullptr);
      rows = Rows(join);
    });
    if (!error.empty()) return {"error: " + error};
    return rows;
  }

  // The first FWidth columns make the tables of a round: a narrow record converts
  // in one copy, a wide one field by field.
  std::size_t FWidth = std::size(kColumns);
};

INSTANTIATE_TEST_SUITE_P(Kinds, HeldWalkTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

TEST_P(HeldWalkTest, AWalkedHeldTableJoinsAsItsMovesDo) {
  std::mt19937 rng(55055);
  TZDXDatabase* db = nullptr;
  for (int round = 0; round < 10; ++round) {
    const bool blob = round % 5 == 4;
    FWidth = round % 2 == 0 ? std::size(kColumns) : 8;
    const std::size_t n = FWidth;
    MakeTable("T1", static_cast<int>(rng() % 12), blob, rng);
    MakeTable("T2", static_cast<int>(rng() % 12), false, rng);
    if (GetParam() == "DISK") db = ZDXDefaultSession()->FindDatabase(FDatabase->Name());
    for (int phase = 0; phase < 2; ++phase) {
      // Then the tables changed, on disk in a transaction that is not committed yet.
      if (phase == 1) {
        if (db != nullptr) db->StartTransaction();
        Change("T1", rng);
        Change("T2", rng);
      }
      for (int pick = 0; pick < 10; ++pick) {
        const TZDXJoinType type = std::array{ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}[rng() % 5];
        std::vector<std::pair<std::size_t, std::size_t>> keys;
        if (type != ajtCross)
          for (unsigned k = 1 + rng() % 2; k > 0; --k) {
            // The same column on both sides mostly, else any two.
            const std::size_t a = rng() % n;
            keys.emplace_back(a, rng() % 3 == 0 ? rng() % n : a);
          }
        const std::string condition = type != ajtCross && rng() % 3 == 0 ? "T1.I32 <= T2.U8" : "";
        const std::string filter = rng() % 4 == 0 ? "T1.I64 > 0" : "";
        for (std::size_t limit : {std::size_t{1} << 20, std::size_t{0}}) {
          SCOPED_TRACE(testing::Message() << "round " << round << " phase " << phase << " pick " << pick
                                          << " type " << static_cast<int>(type) << " limit " << limit);
          EXPECT_EQ(Joined(type, keys, condition, filter, true, limit),
                    Joined(type, keys, condition, filter, false, limit));
        }
      }
    }
    if (db != nullptr) db->Rollback();
    Drop();
  }
}

}  // namespace

namespace {

// Counting partners: T1 joined with T2 on A, where the parent reads T1's columns
// only; T2 has an index on A (Make), large enough in some rounds that a key's
// entries fill several index pages.
class CountedPartnersTest : public OperatorTableFixture {
 protected:
  struct Shape {
    const char* Name;
    TZDXJoinType Type = ajtInner;
    const char* Condition = "";  // the ON residual
    const char* T2Filter = "";   // WHERE parts on T2
    bool ReadT2 = false;         // the parent reads a column of T2
  };
  // The rows the join gives as "T1.ID:weight", sorted; Counted: whether it counted
  // partners. Without counting every pair is a row of weight 1.
  std::vector<std::string> Counted(const Shape& S, bool& Counted) {
    TZDXFields k1 = Fields(Item("A", "", "T1"));
    TZDXFields k2 = Fields(Item("A", "", "T2"));
    auto t2 = Leaf("T2");
    if (*S.T2Filter != '\0') t2->SetFilter(ParsedCondition(S.T2Filter));
    TZDXAOJoin join(Leaf("T1"), std::move(t2), S.Type, false, &k1, &k2,
                    *S.Condition != '\0' ? ParsedCondition(S.Condition) : nullptr);
    TZDXFields items = Fields(Item("ID", "T1_ID", "T1"), Item("B", "T2_B", "T2"));
    join.SetResultFields(items, false);
    EXPECT_TRUE(join.StreamToParent());
    join.Execute(false, nullptr, nullptr);
    std::vector<bool> read(static_cast<std::size_t>(join.FieldCount()), false);
    std::int32_t id = -1;
    for (std::int32_t i = 0; i < join.FieldCount(); ++i) {
      const TZDXFieldLink& l = join.FieldLink(i);
      if (l.AO == join.LeftAO() && l.FieldName == "ID") id = i;
      read[static_cast<std::size_t>(i)] = l.AO == join.LeftAO() || S.ReadT2;
    }
    Counted = join.CountPartnersFor(read);
    std::vector<std::string> out;
    TZDXVariant v;
    for (join.First(); !join.Eof(); join.Next()) {
      join.GetFieldValue(v, id, true, true);
      out.push_back(Text(v) + ":" + std::to_string(join.RowWeight()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, CountedPartnersTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

// Each T1 row with a key comes once, weighted by the T2 rows of that key; a NULL
// key, a key no T2 row has and one beyond T2's range give no row.
TEST_P(CountedPartnersTest, EachRowComesOnceWithThePartnersTheIndexCounts) {
  std::mt19937 rng(6606);
  for (int round = 0; round < 8; ++round) {
    std::vector<Row> l(rng() % 9);
    for (Row& r : l) {
      if (rng() % 5 == 0) continue;
      r.A = rng() % 7 == 0 ? 2000000000 : static_cast<int>(rng() % 9) - 3;
    }
    // At least as many rows as T1 (else pairs cost less than counting); in two
    // rounds so many over three keys that each key's entries span index pages.
    const bool large = round % 4 == 3;
    if (large) l = {{-1, "a"}, {0, "b"}, {1, "c"}, {std::nullopt, "d"}};
    std::vector<Row> r(large ? 3000 : 9 + rng() % 12);
    for (Row& x : r)
      if (rng() % 6 != 0) x.A = static_cast<int>(rng() % (large ? 3 : 5)) - (large ? 1 : 2);
    Make("T1", l);
    Make("T2", r);
    std::vector<std::string> model;
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (!l[i].A) continue;
      const auto n = std::count_if(r.begin(), r.end(), [&](const Row& x) { return x.A == l[i].A; });
      if (n > 0) model.push_back(std::to_string(i + 1) + ":" + std::to_string(n));
    }
    std::sort(model.begin(), model.end());
    SCOPED_TRACE("round " + std::to_string(round));
    bool counted = false;
    EXPECT_EQ(Counted(Shape{"counted"}, counted), model);
    EXPECT_TRUE(counted);
    Drop();
  }
}

// The index counts what the reading session sees: on disk the changes of its
// transaction not yet committed, and after the rollback the rows as before.
TEST_P(CountedPartnersTest, ChangesOfAnOpenTransactionAreCounted) {
  Make("T1", {{1, "a"}, {2, "b"}, {3, "c"}});
  Make("T2", {{1, "a"}, {1, "b"}, {2, "c"}});
  TZDXDatabase* db = GetParam() == "DISK" ? ZDXDefaultSession()->FindDatabase(FDatabase->Name()) : nullptr;
  if (db != nullptr) db->StartTransaction();
  auto t2 = Table("T2");
  t2->Open();
  for (int i = 0; i < 3; ++i) {
    t2->Append();
    t2->FieldByName("A").SetAsInteger(i == 0 ? 3 : 2);
    t2->Post();
  }
  // A temporary table deletes nothing.
  const bool deletes = GetParam() != "TEMP";
  if (deletes) {
    t2->First();
    t2->Delete();
  }
  bool counted = false;
  EXPECT_EQ(Counted(Shape{"changed"}, counted), (std::vector<std::string>{deletes ? "1:1" : "1:2", "2:3", "3:1"}));
  EXPECT_TRUE(counted);
  if (db == nullptr) return;
  db->Rollback();
  EXPECT_EQ(Counted(Shape{"rolled back"}, counted), (std::vector<std::string>{"1:2", "2:1"}));
  EXPECT_TRUE(counted);
}

// Where the counted input's rows matter, the join gives every pair as before.
TEST_P(CountedPartnersTest, PairsStayWhereTheCountedInputMatters) {
  Make("T1", {{1, "a"}, {2, "b"}, {2, "c"}, {std::nullopt, "d"}});
  Make("T2", {{1, "a"}, {1, "z"}, {2, "b"}, {2, "c"}, {3, "e"}, {std::nullopt, "f"}});
  const Shape shapes[] = {
      {"a column of T2 read", ajtInner, "", "", true},
      {"an ON residual", ajtInner, "T1.B < T2.B"},
      {"WHERE parts on T2", ajtInner, "", "T2.B > 'a'"},
      {"an outer join", ajtLeftOuter},
  };
  const std::vector<std::vector<std::string>> pairs = {{"1:1", "1:1", "2:1", "2:1", "3:1", "3:1"},
                                                       {"1:1", "2:1"},
                                                       {"1:1", "2:1", "2:1", "3:1", "3:1"},
                                                       {"1:1", "1:1", "2:1", "2:1", "3:1", "3:1", "4:1"}};
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    SCOPED_TRACE(shapes[i].Name);
    bool counted = true;
    EXPECT_EQ(Counted(shapes[i], counted), pairs[i]);
    EXPECT_FALSE(counted);
  }
}

}  // namespace
