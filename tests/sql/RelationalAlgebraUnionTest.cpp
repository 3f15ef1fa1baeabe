// The set operations built directly over table leaves: UNION, INTERSECT and
// EXCEPT with and without ALL and CORRESPONDING against a multiset model over
// random tables with NULLs and duplicates; column pairing errors; BLOB and GUID
// columns kept and compared by their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"
#include "platform/data/Field.h"
#include "tests/access/DataSetSupport.h"
#include "tests/sql/OperatorTableFixture.h"

namespace {

std::string AText(const Row& r) { return r.A ? std::to_string(*r.A) : "NULL"; }
std::string BText(const Row& r) { return r.B ? *r.B : "NULL"; }
std::vector<std::string> Lines(const std::vector<Row>& Rows, std::string (*Column)(const Row&),
                               std::string (*Other)(const Row&) = nullptr) {
  std::vector<std::string> out;
  for (const Row& r : Rows) out.push_back(Column(r) + (Other != nullptr ? "," + Other(r) : ""));
  return out;
}

class UnionTest : public OperatorTableFixture {
 protected:
  // Name: A integer, B string(10), then C of type Extra when given; no ID column.
  void MakePlain(const std::string& Name, const std::vector<Row>& Rows,
            std::optional<TZDXAdvancedFieldType> Extra = std::nullopt,
            const std::vector<std::string>& ExtraValues = {}) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->AdvFieldDefs().Add("B", aftString, 10, false);
    if (Extra) t->AdvFieldDefs().Add("C", *Extra, *Extra == aftString ? 10 : 0, false);
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (std::size_t i = 0; i < Rows.size(); ++i) {
      t->Append();
      if (Rows[i].A) t->FieldByName("A").SetAsInteger(*Rows[i].A);
      if (Rows[i].B) t->FieldByName("B").SetAsString(*Rows[i].B);
      if (Extra && i < ExtraValues.size()) t->FieldByName("C").SetAsString(ExtraValues[i]);
      t->Post();
    }
  }
  // The leaf over Name showing Columns.
  std::unique_ptr<TZDXAOTable> LeafOf(const std::string& Name, std::vector<std::string> Columns) {
    auto leaf = std::make_unique<TZDXAOTable>(Name, "", nullptr, Table(Name));
    std::vector<TZDXSelectListItem> items;
    for (const std::string& c : Columns) items.push_back(Item(c));
    TZDXFields f = Fields(std::move(items));
    leaf->SetResultFields(f, false);
    return leaf;
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnionTest, ::testing::Values("MEMORY", "TEMP"));

// The multiset model: rows as their text (NULL equal to NULL).
std::vector<std::string> Model(TZDXUnionType Type, bool Distinct, const std::vector<std::string>& L,
                               const std::vector<std::string>& R) {
  std::map<std::string, int> right;
  for (const std::string& r : R) ++right[r];
  std::vector<std::string> out;
  for (const std::string& l : L) {
    const bool inRight = right.count(l) != 0;
    if (Type == autUnion || (Type == autIntersect) == inRight) out.push_back(l);
  }
  if (Type == autUnion)
    for (const std::string& r : R) out.push_back(r);
  std::sort(out.begin(), out.end());
  if (Distinct) out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST_P(UnionTest, SetOperationsMatchAMultisetModel) {
  std::mt19937 rng(1082);
  auto randomRows = [&] {
    std::vector<Row> rows(rng() % 8);
    for (Row& r : rows) {
      if (rng() % 4 != 0) r.A = static_cast<int>(rng() % 3);
      if (rng() % 4 != 0) r.B = std::string(1, static_cast<char>('a' + rng() % 2));
    }
    return rows;
  };
  for (int round = 0; round < 12; ++round) {
    const std::vector<Row> l = randomRows();
    const std::vector<Row> r = randomRows();
    MakePlain("T1", l);
    MakePlain("T2", r);
    for (TZDXUnionType type : {autUnion, autIntersect, autExcept})
      for (bool distinct : {false, true})
        for (bool corresponding : {false, true}) {
          SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type) +
                       (distinct ? " distinct" : " all") + (corresponding ? " corresponding" : ""));
          // With CORRESPONDING the right input lists its columns the other way
          // round and the names pair them.
          TZDXAOUnion u(LeafOf("T1", {"A", "B"}), LeafOf("T2", corresponding ? std::vector<std::string>{"B", "A"}
                                                                            : std::vector<std::string>{"A", "B"}),
                        type, nullptr, nullptr, corresponding, distinct, nullptr);
          EXPECT_EQ(Run(u), Model(type, distinct, Lines(l, AText, BText), Lines(r, AText, BText)));
        }
    Drop();
  }
}

// An integer column paired with a text column: their values compare as text
// ("10" before "9", "07" not 7), whichever side each is on.
TEST_P(UnionTest, ColumnsOfTwoTypesCompareInTheirCommonType) {
  std::mt19937 rng(1043);
  auto randomRows = [&] {
    std::vector<Row> rows(rng() % 9);
    for (Row& r : rows) {
      if (rng() % 5 != 0) r.A = static_cast<int>(rng() % 25);
      if (rng() % 5 != 0) r.B = rng() % 6 == 0 ? "0" + std::to_string(rng() % 10) : std::to_string(rng() % 25);
    }
    return rows;
  };
  for (int round = 0; round < 12; ++round) {
    const std::vector<Row> l = randomRows();
    const std::vector<Row> r = randomRows();
    MakePlain("T1", l);
    MakePlain("T2", r);
    for (const bool integerLeft : {true, false})
      for (TZDXUnionType type : {autUnion, autIntersect, autExcept})
        for (bool distinct : {false, true}) {
          // A text shown in an integer column would read as a number again.
          if (integerLeft && type == autUnion) continue;
          SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type) +
                       (distinct ? " distinct" : " all") + (integerLeft ? " integer left" : " text left"));
          TZDXAOUnion u(LeafOf("T1", {integerLeft ? "A" : "B"}), LeafOf("T2", {integerLeft ? "B" : "A"}), type,
                        nullptr, nullptr, false, distinct, nullptr);
          EXPECT_EQ(Run(u), Model(type, distinct, Lines(l, integerLeft ? AText : BText),
                                  Lines(r, integerLeft ? BText : AText)));
        }
    Drop();
  }
}

TEST_P(UnionTest, ColumnPairingErrors) {
  MakePlain("T1", {{1, "a"}});
  MakePlain("T2", {{1, "a"}});
  EXPECT_EQ(MessageOf([&] {
              TZDXAOUnion u(LeafOf("T1", {"A", "B"}), LeafOf("T2", {"A"}), autUnion, nullptr, nullptr, false, true,
                            nullptr);
            }),
            "Error - different list lengths. L1 = 2, L2 = 1");
  TZDXFields none;
  EXPECT_EQ(MessageOf([&] {
              TZDXAOUnion u(LeafOf("T1", {"A"}), LeafOf("T2", {"A"}), autUnion, nullptr, nullptr, true, true, &none);
            }),
            "Empty field list, item count = 0");
  EXPECT_EQ(MessageOf([&] {
              TZDXAOUnion u(LeafOf("T1", {"A"}), LeafOf("T2", {"B"}), autUnion, nullptr, nullptr, true, true, nullptr);
            }),
            "Empty field list, item count = 0");
  // CORRESPONDING BY names the columns; others are left out.
  TZDXFields by = Fields(Item("B"));
  TZDXAOUnion u(LeafOf("T1", {"A", "B"}), LeafOf("T2", {"B", "A"}), autUnion, nullptr, nullptr, true, true, &by);
  EXPECT_EQ(Run(u), (std::vector<std::string>{"a"}));
}

// The union's columns take the left input's names, made unique as a join's are,
// so that a left input showing one name twice still gives a result table.
TEST_P(UnionTest, ColumnNamesAreMadeUnique) {
  MakePlain("T1", {{1, "a"}, {2, "b"}});
  MakePlain("T2", {{3, "c"}});
  auto left = Leaf("T1");
  TZDXFields f = Fields(Item("A", "X"), Item("B", "X"));
  left->SetResultFields(f, false);
  TZDXAOUnion u(std::move(left), LeafOf("T2", {"A", "B"}), autUnion, nullptr, nullptr, false, false, nullptr);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < u.FieldCount(); ++i)
    names.push_back(u.FieldLink(i).FieldName + "/" + u.FieldLink(i).DisplayName);
  EXPECT_EQ(names, (std::vector<std::string>{"X/X", "X_1/X_1"}));
  EXPECT_EQ(Run(u), (std::vector<std::string>{"1,a", "2,b", "3,c"}));
}

// A union column has the left column's type unless that would change the right
// input's values: numbers widen to the type both promote to, a date beside a date
// and time keeps the time; sizes take the larger one.
TEST_P(UnionTest, ColumnTypeHoldsTheValuesOfBothInputs) {
  struct Case {
    TZDXAdvancedFieldType Left, Right;
    std::string LeftValue, RightValue;
    TZDXAdvancedFieldType Type;
  } cases[] = {
      {aftInteger, aftDouble, "1", "1.5", aftDouble},
      {aftDouble, aftInteger, "1.5", "2", aftDouble},
      {aftSmallint, aftLargeint, "1", "5000000000", aftLargeint},
      {aftDate, aftDateTime, "2020-01-02", "2020-01-03 10:11:12", aftDateTime},
      {aftDateTime, aftDate, "2020-01-03 10:11:12", "2020-01-02", aftDateTime},
      {aftLargeint, aftInteger, "5000000000", "7", aftLargeint},
      {aftString, aftInteger, "x", "7", aftString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AdvancedFieldTypeName(c.Left) + " " + AdvancedFieldTypeName(c.Right));
    MakePlain("T1", {{1, "a"}}, c.Left, {c.LeftValue});
    MakePlain("T2", {{2, "b"}}, c.Right, {c.RightValue});
    for (const bool distinct : {false, true}) {
      TZDXAOUnion u(LeafOf("T1", {"C"}), LeafOf("T2", {"C"}), autUnion, nullptr, nullptr, false, distinct, nullptr);
      EXPECT_EQ(AdvancedFieldTypeName(u.FieldLink(0).FieldType), AdvancedFieldTypeName(c.Type));
      // Both values read back as they were written.
      EXPECT_EQ(Run(u), Sorted({c.LeftValue, c.RightValue}));
    }
    Drop();
  }
  MakePlain("T1", {{1, "a"}});
  auto t = Table("T2");
  t->AdvFieldDefs().Add("B", aftString, 30, false);
  t->CreateTable();
  FMade.push_back("T2");
  TZDXAOUnion u(LeafOf("T1", {"B"}), LeafOf("T2", {"B"}), autUnion, nullptr, nullptr, false, false, nullptr);
  EXPECT_EQ(u.FieldLink(0).FieldType, aftString);
  EXPECT_EQ(u.FieldLink(0).FieldSize, 30);
}

// Rows whose paired values have no common type stop a comparing set operation.
TEST_P(UnionTest, ValuesThatCannotBeComparedRaise) {
  MakePlain("T1", {{1, "a"}}, aftBoolean, {"True"});
  MakePlain("T2", {{1, "a"}}, aftDate, {"2020-01-02"});
  for (TZDXUnionType type : {autUnion, autIntersect, autExcept}) {
    TZDXAOUnion u(LeafOf("T1", {"C"}), LeafOf("T2", {"C"}), type, nullptr, nullptr, false, true, nullptr);
    const std::string message = MessageOf([&] { u.Execute(true, nullptr, nullptr); });
    EXPECT_EQ(message.substr(0, message.find(" Error: ")), "Cannot compare values for fields: C, C.");
    EXPECT_NE(message.find("Incompatible DataTypes"), std::string::npos) << message;
  }
}

// Columns without an order of their own stay in the result and decide equality
// by their bytes.
TEST_P(UnionTest, BlobAndGuidColumnsAreKeptAndComparedByBytes) {
  for (TZDXAdvancedFieldType type : {aftBlob, aftGuid}) {
    SCOPED_TRACE(static_cast<int>(type));
    const std::string x = type == aftGuid ? "{11111111-2222-3333-4444-555555555555}" : "xx";
    const std::string y = type == aftGuid ? "{11111111-2222-3333-4444-666666666666}" : "yy";
    MakePlain("T1", {{1, "a"}, {2, "b"}}, type, {x, x});
    MakePlain("T2", {{1, "a"}, {2, "b"}}, type, {x, y});
    TZDXAOUnion i(LeafOf("T1", {"A", "C"}), LeafOf("T2", {"A", "C"}), autIntersect, nullptr, nullptr, false, true,
                  nullptr);
    EXPECT_EQ(i.FieldCount(), 2);
    const std::vector<std::string> rows = Run(i);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 2), "1,");
    TZDXAOUnion u(LeafOf("T1", {"A", "C"}), LeafOf("T2", {"A", "C"}), autUnion, nullptr, nullptr, false, true, nullptr);
    EXPECT_EQ(Run(u).size(), 3u);
    Drop();
  }
}

}  // namespace
