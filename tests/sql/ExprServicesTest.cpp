// The expression services through the storage engine's local cursor on the MEMORY,
// TEMP and disk databases: filters (and their refusal of trailing text), Locate,
// the matching-record test, column defaults, the index scan conditions a filter
// gives, and a randomized comparison of filtered scans with a brute-force model.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXExprJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "platform/rtl/Variant.h"
#include "tests/sql/ExprServicesSupport.h"

using lc::ErrorCode;

namespace {

// Each test gets its own empty EX table named after the test, made by the base fixture's SetUp.
// TearDown drops that table and expects the memory manager's total to be back where it was, so
// every cursor, expression and condition array a test makes must be released by then.
class ExprServicesTest : public ex::Fixture {
 protected:
  // Rows 1..10: A = id % 5 (NULL for 5 and 10), B "b<id%3>", C = id % 4, D day 45000 + id.
  void FillSmall(lc::Cursor& c) {
    // Worked example: id 6 gives A 1, B "b0", C 2 and D 45006. Id 5 gives A NULL, B "b2", C 1 and
    // D 45005. The ids come out 1 to 10 because the table starts empty.
    for (int id = 1; id <= 10; ++id) {
      ex::Row r;
      if (id % 5 != 0) r.A = id % 5;
      r.B = "b" + std::to_string(id % 3);
      r.C = id % 4;
      r.D = 45000.0 + id;
      Insert(c, r);
    }
  }
  // Filtered returns the IDs in the cursor's current index order, so callers that set an index
  // sort the result. Deactivating afterwards means each call starts from the unfiltered table.
  std::vector<std::int64_t> Filtered(lc::Cursor& c, const std::string& Filter) {
    c->ActivateFilters(Filter, false, false);
    std::vector<std::int64_t> ids = c.IDs();
    c->DeactivateFilters();
    return ids;
  }
};

TEST_P(ExprServicesTest, FilterTextsAndTheirErrors) {
  lc::Cursor c(FSession, FName);
  c.Open();
  FillSmall(c);
  // A is 1 only for ids 1 and 6, and their C values (1 and 2) are both above 0.
  EXPECT_EQ(Filtered(c, "A = 1 AND C > 0"), (std::vector<std::int64_t>{1, 6}));
  // Column names are matched without regard to case.
  EXPECT_EQ(Filtered(c, "a IS NULL"), (std::vector<std::int64_t>{5, 10}));
  // Comparing with the NULL literal finds the NULL records, just as IS NULL does.
  EXPECT_EQ(Filtered(c, "A = NULL"), (std::vector<std::int64_t>{5, 10}));
  // Ids 5 and 10 are kept: their NULL A compared with 1 reads False, and NOT turns that into True.
  EXPECT_EQ(Filtered(c, "NOT (A = 1)"), (std::vector<std::int64_t>{2, 3, 4, 5, 7, 8, 9, 10}));
  // Worked example: B is "b2" where id % 3 is 2, giving 2, 5 and 8. ID IN adds 1 and 3, so the
  // union is {1, 2, 3, 5, 8}.
  EXPECT_EQ(Filtered(c, "B LIKE 'b2' OR ID IN (1, 3)"), (std::vector<std::int64_t>{1, 2, 3, 5, 8}));
  // LASTAUTOINC reads the table in the cursor's session (a table of the temporary
  // database counts its own values per cursor).
  if (GetParam() != "TEMP") {
    // The table's last autoincrement value is 10, after the ten inserts of FillSmall.
    EXPECT_EQ(Filtered(c, "ID = LASTAUTOINC(" + FName + ", ID)"), (std::vector<std::int64_t>{10}));
  }
  // An unknown column inside LASTAUTOINC is refused with its own code.
  EXPECT_EQ(ErrorCode([&] { c->ActivateFilters("ID = LASTAUTOINC(" + FName + ", NOPE)", false, false); }),
            30337);
  struct Case {
    const char* Filter;
    std::int32_t Code;
  };
  // Each entry pairs a filter text with the native error code that ActivateFilters must raise for
  // it.
  const Case cases[] = {
      {"", 30119},
      {"/* only a comment */", 30119},
      // A condition after the first one is never dropped unseen.
      {"A = 1 C > 0", 30529},
      {"A = 1)", 30060},
      {"A = 1; C > 0", 30529},
      {"NOSUCH = 1", 30115},
      {"A =", 30529},
      {"= 1", 30066},
      {"A IN (SELECT A FROM T)", 30535},
  };
  // Every refusal is checked twice: the code must match, and all 10 records must still be visible
  // afterwards.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Filter);
    EXPECT_EQ(ErrorCode([&] { c->ActivateFilters(k.Filter, false, false); }), k.Code);
    // A refused text leaves the view as it was.
    EXPECT_EQ(c.IDs().size(), 10u);
  }
  // The message for text left after a complete condition must quote the first token that was left
  // over.
  try {
    c->ActivateFilters("A = 1 C > 0", false, false);
  } catch (const EZDXException& e) {
    EXPECT_NE(std::string(e.what()).find("'C'"), std::string::npos) << e.what();
  }
}

// An index keeps NULL below every value, but a three-valued comparison accepts no
// NULL: a range that reaches the index's low end must not hand NULLs to the view.
TEST_P(ExprServicesTest, IndexedRangesAndNulls) {
  lc::Cursor c(FSession, FName);
  c.Open();
  FillSmall(c);
  // 11: C NULL under a descending index, E as long as its column; 12: E one
  // character past a 29-character prefix of 11's.
  const std::string x29(29, 'x');
  // Row 11 leaves A, B, C and D NULL. Row 12 sets only A and E, so C is NULL in both rows.
  ex::Row r11;
  r11.E = x29 + "x";
  Insert(c, r11);
  ex::Row r12;
  r12.A = 2;
  r12.E = x29 + "y";
  Insert(c, r12);
  // This is a full 30-character equality, so it matches row 11 only.
  const std::string e30 = "E = '" + x29 + "x'";
  // Both long texts extend the 29-x prefix, so both are greater than it.
  const std::string eAbove = "E > '" + x29 + "'";
  // Row 12 equals the bound and is excluded. Row 11 lies below it, and so do the NULL E values of
  // ids 1 to 10.
  const std::string eBelow = "E < '" + x29 + "y'";
  // The constant is 31 characters, one more than the column holds. Row 11 is smaller; row 12
  // differs at character 30 ('y' against 'x') and is larger.
  const std::string eLong = "E <= '" + x29 + "xz'";
  const struct {
    std::string Filter;
    std::vector<std::int64_t> IDs;
  } cases[] = {
      {e30, {11}},
      {eAbove, {11, 12}},
      // A column against a text is two-valued: its NULLs (1 to 10) are below.
      {eBelow, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {eLong, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"E >= 'x'", {11, 12}},
      {"C <= 1 AND C >= 0", {1, 4, 5, 8, 9}},
      {"C IS NULL", {11, 12}},
      {"C IS NOT NULL AND C < 1", {4, 8}},
      {"A < 3", {1, 2, 6, 7, 12}},
      {"A <= 1", {1, 6}},
      {"3 > A", {1, 2, 6, 7, 12}},
      {"A < 2 AND C >= 0", {1, 6}},
      {"A > 3", {4, 9}},
      {"A >= 4 AND A < 5", {4, 9}},
      {"A IS NOT NULL AND A < 2", {1, 6}},
      {"C > 2", {3, 7}},
      {"C < 1", {4, 8}},
      {"A = 1 AND C < 2", {1}},
  };
  // With no index and under each index, the filter must give the same set. This includes ranges
  // that hit the low end, where the NULLs are stored.
  for (const char* index : {"", "IX_A", "IX_AC", "IX_CD", "IX_E"}) {
    c->SetIndexName(index);
    for (const auto& k : cases) {
      std::vector<std::int64_t> got = Filtered(c, k.Filter);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, k.IDs) << k.Filter << " by " << index;
    }
  }
  c->SetIndexName("");
}

// A text longer than a wide column never becomes a key: cut to the column it
// would find records the comparison rejects, or overrun the key buffer.
TEST_P(ExprServicesTest, TextsLongerThanAWideColumn) {
  lc::Cursor c(FSession, FName);
  c.Open();
  // W has no slot in ex::Row, so these rows are written through a variant. Ids 1, 2 and 3 get 10
  // q's, 9 q's and "r".
  for (const char* w : {"qqqqqqqqqq", "qqqqqqqqq", "r"}) {
    c->InternalInitRecord(c.Buffer(), true);
    TZDXVariant v;
    v.SetAsVariant(rtl::Variant::FromString(w));
    c->SetFieldValue(v, ex::fW, false, nullptr);
    c->InternalInsert();
    c->InternalPost(true);
    ASSERT_EQ(c->ErrorCode(), 0);
  }
  // Worked example: 15 q's shares its first 10 characters with id 1 but is longer, so equality
  // finds nothing. Only "r" is above it.
  const std::string q10(10, 'q');
  const struct {
    std::string Filter;
    std::vector<std::int64_t> IDs;
  } cases[] = {
      {"W = '" + q10 + "'", {1}},
      {"W = '" + q10 + "qqqqq'", {}},
      {"W > '" + q10 + "qqqqq'", {3}},
      {"W >= '" + q10 + "q' AND W < 's'", {3}},
      {"W < 'qqqqqqqqqqq'", {1, 2}},
      {"W = 'qqqqqqqqq'", {2}},
  };
  for (const char* index : {"", "IX_W"}) {
    c->SetIndexName(index);
    for (const auto& k : cases) {
      std::vector<std::int64_t> got;
      // A constant wider than the column must not raise an error on either path.
      EXPECT_NO_THROW(got = Filtered(c, k.Filter)) << k.Filter << " by " << index;
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, k.IDs) << k.Filter << " by " << index;
    }
  }
  c->DeactivateFilters();
  c->SetIndexName("");
}

// UPPER or LOWER of a column, and a filter that ignores case, served by the index
// that ignores case give what the comparison gives without it.
TEST_P(ExprServicesTest, CaseInsensitiveIndexRanges) {
  lc::Cursor c(FSession, FName);
  c.Open();
  // '[', '_' and '`' lie between 'Z' and 'a' in ASCII. Folding case moves letters across them:
  // "_x" is above 'Z' but below 'a'.
  const char* texts[] = {"abc", "ABD", "_x", "Zz", "zb", "[q", "`a", "b"};
  for (const char* t : texts) {
    ex::Row r;
    r.B = t;
    Insert(c, r);
  }
  const struct {
    const char* Filter;
    bool CaseInsensitive;
  } cases[] = {
      {"UPPER(B) > 'Z'", false},  {"UPPER(B) < 'ABD'", false}, {"LOWER(B) > 'z'", false},
      {"LOWER(B) < 'b'", false},  {"UPPER(B) = 'ABC'", false}, {"LOWER(B) >= '_'", false},
      {"B > 'Z'", true},          {"B < 'abd'", true},         {"B <= '['", true},
      {"B = 'zZ'", true},         {"B >= '`'", true},          {"UPPER(B) <= 'ZB'", false},
  };
  for (const auto& k : cases) {
    // Under OR no part searches an index: every record meets the comparison.
    c->SetIndexName("");
    // No ID here is negative, so the OR part adds nothing. The result is the reference set
    // computed without an index.
    c->ActivateFilters(std::string("(") + k.Filter + ") OR ID < 0", k.CaseInsensitive, false);
    std::vector<std::int64_t> expected = c.IDs();
    // The bare filter is the one an index range may serve.
    c->ActivateFilters(k.Filter, k.CaseInsensitive, false);
    std::sort(expected.begin(), expected.end());
    // The reference must hold under no index, under the index that ignores case, and under the one
    // that does not.
    for (const char* index : {"", "IX_BCI", "IX_B"}) {
      c->SetIndexName(index);
      std::vector<std::int64_t> got = c.IDs();
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << k.Filter << " by " << index;
    }
    c->DeactivateFilters();
  }
  c->SetIndexName("");
}

// A filter set through SetSQLFilter and one set through ActivateFilters must both hold for a
// record to be seen.
TEST_P(ExprServicesTest, AnSQLFilterAndADatasetFilterTogether) {
  lc::Cursor c(FSession, FName);
  c.Open();
  FillSmall(c);
  TZDXSQLExpression sql;
  // The expression is parsed against this cursor's columns. It is detached again before the local
  // expression leaves scope.
  sql.ParseForFilter(&*c, "C >= 2", false, false);
  c->SetSQLFilter(&sql, nullptr, nullptr);
  // C is 2 for ids 2, 6 and 10, and 3 for ids 3 and 7.
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{2, 3, 6, 7, 10}));
  c->ActivateFilters("A IS NOT NULL", false, false);
  // Id 10 is dropped because its A is NULL.
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{2, 3, 6, 7}));
  c->SetIndexName("IX_CD");
  // IX_CD sorts by C descending, so C 3 (3, 7) comes before C 2 (2, 6). Records with equal keys
  // stay in ID order.
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{3, 7, 2, 6}));
  c->SetSQLFilter(nullptr, nullptr, nullptr);
  c->DeactivateFilters();
  c->SetIndexName("");
  // Once both filters and the index are removed, all ten records are back.
  EXPECT_EQ(c.IDs().size(), 10u);
}

TEST_P(ExprServicesTest, LocateAndTheMatchingRecordTest) {
  lc::Cursor c(FSession, FName);
  c.Open();
  FillSmall(c);
  // Two-valued: a NULL key finds the first record whose column is NULL.
  ASSERT_TRUE(c->Locate("A", rtl::Variant::Null(), false, false));
  EXPECT_EQ(c.Int(ex::fID), 5);
  // A day given as a number is that date.
  ASSERT_TRUE(c->Locate("D", rtl::Variant::FromInteger(45007), false, false));
  // D is 45000 + id, so day 45007 is id 7.
  EXPECT_EQ(c.Int(ex::fID), 7);
  ASSERT_TRUE(c->Locate("D", rtl::Variant::FromDouble(45003.0), false, false));
  EXPECT_EQ(c.Int(ex::fID), 3);
  // The field list may hold spaces and lower case. A 2 and C 3 is only id 7: id 2 has A 2 but C 2.
  ASSERT_TRUE(c->Locate("a; c", rtl::Variant::Array({rtl::Variant::FromInteger(2),
                                                       rtl::Variant::FromInteger(3)}),
                        false, false));
  EXPECT_EQ(c.Int(ex::fID), 7);
  // The ids with A 2 are 2 and 7, whose C values are 2 and 3, so C 1 never goes with it.
  EXPECT_FALSE(c->Locate("A;C", rtl::Variant::Array({rtl::Variant::FromInteger(2),
                                                      rtl::Variant::FromInteger(1)}),
                         false, false));
  // Case and prefix options reach the comparison.
  EXPECT_FALSE(c->Locate("B", rtl::Variant::FromString("B1"), false, false));
  // The third argument ignores case. Id 1 is the first record whose B is "b1".
  ASSERT_TRUE(c->Locate("B", rtl::Variant::FromString("B1"), true, false));
  EXPECT_EQ(c.Int(ex::fID), 1);
  // The fourth argument matches "b" as a prefix.
  ASSERT_TRUE(c->Locate("B", rtl::Variant::FromString("b"), false, true));
  try {
    // Two field names with a single non-array value must raise 30112. The message must contain
    // both "(2)" and "(1)".
    c->Locate("A;C", rtl::Variant::FromInteger(1), false, false);
    ADD_FAILURE() << "no error";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, 30112);
    EXPECT_NE(std::string(e.what()).find("(2)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(1)"), std::string::npos) << e.what();
  }
  // An unknown field gives the same code as it does in a filter.
  EXPECT_EQ(ErrorCode([&] { c->Locate("NOSUCH", rtl::Variant::FromInteger(1), false, false); }),
            30115);

  TZDXVariant three;
  three.SetAsInteger(3);
  // C ranges over 0 to 3, so C = 3 exists but C > 3 does not. A reaches 4, so A >= 3 exists.
  EXPECT_TRUE(c->IsAnyRecordMatchCondition("C", doEQ, three));
  EXPECT_FALSE(c->IsAnyRecordMatchCondition("C", doGT, three));
  EXPECT_TRUE(c->IsAnyRecordMatchCondition("A", doGE, three));
  EXPECT_EQ(ErrorCode([&] { c->IsAnyRecordMatchCondition("NOSUCH", doEQ, three); }), 30115);
}

TEST_P(ExprServicesTest, ColumnDefaultsThatAreExpressions) {
  struct Case {
    const char16_t* Text;
    bool IsExpression;
  };
  // A quoted text, NOW, arithmetic and CURRENT_DATE count as expressions. A bare number, a bare
  // word, an empty text, two values, trailing text, an unclosed parenthesis and UPPER of a bare
  // word do not.
  const Case cases[] = {
      {u"'x'", true},     {u"NOW", true},      {u"1+1", true},  {u"CURRENT_DATE", true},
      {u"5", false},      {u"abc", false},     {u"", false},    {u"1 2", false},
      {u"1; 2", false},   {u"(1", false},      {u"UPPER(abc)", false},
  };
  TZDXSQLExpressionServices services;
  for (const Case& k : cases) {
    // Each char16_t unit is narrowed to a char, which keeps these ASCII texts intact for the
    // trace.
    SCOPED_TRACE(std::string(k.Text, k.Text + std::char_traits<char16_t>::length(k.Text)).c_str());
    TZDXVariant v;
    v.SetAsWideString(k.Text);
    EXPECT_EQ(services.DefaultValueIsExpression(v), k.IsExpression);
  }
  TZDXVariant number;
  number.SetAsInteger(5);
  // An integer default is not an expression.
  EXPECT_FALSE(services.DefaultValueIsExpression(number));

  // Through a table: new records get the evaluated defaults.
  TZDXFieldDefs f;
  TZDXIndexDefs i;
  TZDXConstraintDefs k;
  // Each default is set as text and then rebuilt on its field definition before the table is
  // created from these definitions.
  auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size,
                   const char* def) {
    TZDXFieldDef* d = f.AddCreated();
    d->SetName(name);
    d->SetFieldDefDataType(t, size);
    d->DefaultValue().SetAsAnsiString(def);
    d->RebuildDefaultValueExpr();
  };
  field("Q", aftString, 10, "'x'");
  field("N", aftInteger, 0, "5");
  field("S", aftInteger, 0, "2*3");
  field("T", aftDateTime, 0, "NOW");
  const std::string table = FName + "_D";
  {
    lc::Cursor c(FSession, table);
    c->CreateTable(f, i, k);
    c.Open();
    // After the record is initialised, the fields hold their evaluated defaults: 'x' gives x, 5
    // gives 5, 2*3 gives 6, and NOW gives a value that is not NULL.
    c->InternalInitRecord(c.Buffer(), true);
    EXPECT_EQ(c.Text(0), "x");
    EXPECT_EQ(c.Int(1), 5);
    EXPECT_EQ(c.Int(2), 6);
    TZDXVariant now;
    c->GetFieldValue(now, 3, false);
    EXPECT_FALSE(now.IsNull());
  }
  lc::Cursor d(FSession, table);
  d->DeleteTable();
}

// LASTAUTOINC of a table of the in-memory database is read through a connection
// of its own, whatever database the filtered cursor or the column belongs to.
TEST_P(ExprServicesTest, LastAutoincOfATableInMemory) {
  const std::string memory = FName + "_M";
  // This session of its own on MEMORY holds the table that LASTAUTOINC reads, whichever database
  // the fixture runs on.
  lc::Session mem;
  mem.SetDatabaseName("MEMORY");
  mem.SetConnected(true);
  {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    ex::Definitions(f, i, k);
    lc::Cursor m(mem, memory);
    m->CreateTable(f, i, k);
    m.Open();
    // The three empty rows get IDs 1, 2 and 3, so that table's last autoincrement value is 3.
    for (int n = 0; n < 3; ++n) Insert(m, ex::Row{});
  }
  // The table name is followed by the database name, MEMORY, inside LASTAUTOINC.
  const std::string last = "LASTAUTOINC(" + memory + " MEMORY, ID)";
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    FillSmall(c);
    // Of the fixture's IDs 1 to 10, only id 3 equals the memory table's last value.
    EXPECT_EQ(Filtered(c, "ID = " + last), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ErrorCode([&] { c->ActivateFilters("ID = LASTAUTOINC(" + memory + " MEMORY, NOPE)", false, false); }),
              30337);
    // An unknown table in MEMORY must fail; no particular code is required.
    EXPECT_NE(ErrorCode([&] { c->ActivateFilters("ID = LASTAUTOINC(NOSUCH MEMORY, ID)", false, false); }), 0);
  }
  const std::string table = FName + "_D";
  {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    TZDXFieldDef* d = f.AddCreated();
    d->SetName("L");
    d->SetFieldDefDataType(aftLargeint, 0);
    // The column's default is the same LASTAUTOINC text, so a new record's L is 3.
    d->DefaultValue().SetAsAnsiString(last);
    d->RebuildDefaultValueExpr();
    EXPECT_TRUE(TZDXSQLExpressionServices().DefaultValueIsExpression(d->DefaultValue()));
    lc::Cursor c(FSession, table);
    c->CreateTable(f, i, k);
    c.Open();
    c->InternalInitRecord(c.Buffer(), true);
    EXPECT_EQ(c.Int(0), 3);
  }
  // Temporary cursors drop both tables: the fixture's TearDown only drops FName.
  lc::Cursor(FSession, table)->DeleteTable();
  lc::Cursor(mem, memory)->DeleteTable();
}

// --- index scan conditions -----------------------------------------------------------

class IndexConditions : public ExprServicesTest {
 protected:
  // The conditions the filter gives on the table's indexes (plus Extra).
  void Draw(const std::string& Filter, bool PartialKey = false) {
    // The expression is parsed fresh each time against the held cursor, and the conditions are
    // asked for as session 1. The old conditions are cleared before being filled again.
    FExpr = std::make_unique<TZDXSQLExpression>();
    FExpr->ParseForFilter(&**FCursor, Filter, false, PartialKey);
    FConditions.Clear();
    FExpr->CreateIndexScanConditions((*FCursor)->GetIndexDefs(), FConditions, 1);
  }
  std::string Index(std::int32_t No) {
    // A condition names its index by object ID. Here it is mapped back to the index name, or to
    // "?" when no index has that ID.
    const std::int32_t id = FConditions.Item(No)->IndexID;
    TZDXIndexDefs& defs = (*FCursor)->GetIndexDefs();
    for (std::int32_t i = 0; i < defs.Count(); ++i)
      if (defs.GetIndexDef(i)->ObjectID() == id) return defs.GetIndexDef(i)->Name();
    return "?";
  }
  void SetUp() override {
    ExprServicesTest::SetUp();
    FCursor = std::make_unique<lc::Cursor>(FSession, FName);
    FCursor->Open();
  }
  void TearDown() override {
    // The conditions refer to the expression, which was parsed against the cursor. So they are
    // released in that order, all before the base TearDown compares memory totals.
    FConditions.Clear();
    FExpr.reset();
    FCursor.reset();
    ExprServicesTest::TearDown();
  }
  std::unique_ptr<lc::Cursor> FCursor;
  std::unique_ptr<TZDXSQLExpression> FExpr;
  TZDXScanSearchConditionArray FConditions;
};

TEST_P(IndexConditions, WhichPartsGiveWhichConditions) {
  struct Case {
    const char* Filter;
    std::vector<std::pair<std::string, TZDXSearchCondition>> Expected;
  };
  // On the descending IX_CD, "C > 3" gives scLower and "C >= 5" gives scLowerEqual. "5 < A" is
  // read as A > 5. UPPER against lower-case text can never match, and 'abcdefghij' does not fit
  // B's 8 characters, so neither gives a condition.
  const Case cases[] = {
      {"A = 5 AND C > 3", {{"IX_A", scEqual}, {"IX_AC", scEqual}, {"IX_CD", scLower}}},
      {"A = 5 OR C > 3", {}},
      {"NOT (A = 5)", {}},
      {"A <> 5", {}},
      {"B LIKE 'a%'", {}},
      {"5 < A", {{"IX_A", scGreater}, {"IX_AC", scGreater}}},
      {"A <= 5", {{"IX_A", scLowerEqual}, {"IX_AC", scLowerEqual}}},
      {"C >= 5", {{"IX_CD", scLowerEqual}}},
      {"UPPER(B) = 'ABC'", {{"IX_BCI", scEqual}}},
      {"UPPER(B) = 'abc'", {}},
      {"LOWER(B) = 'abc'", {{"IX_BCI", scEqual}}},
      {"B = 'abc'", {{"IX_B", scEqual}}},
      {"B = 'abcdefghij'", {}},  // longer than the column
      {"A IS NULL", {{"IX_A", scEqual}, {"IX_AC", scEqual}}},
      {"C IS NOT NULL", {{"IX_CD", scLower}}},
      {"A IS NOT NULL", {{"IX_A", scGreater}, {"IX_AC", scGreater}}},
      {"(A = 1 AND (C = 2 AND B = 'x')) OR A = 2", {}},
      {"A = 1 AND (C = 2 AND B = 'x')",
       {{"IX_A", scEqual}, {"IX_AC", scEqual}, {"IX_CD", scEqual}, {"IX_B", scEqual}}},
      // Keys the column cannot hold as they are, and NULL under three-valued logic.
      {"A = 2.5", {}},
      // Two-valued: NULL finds NULL.
      {"A = NULL", {{"IX_A", scEqual}, {"IX_AC", scEqual}}},
      {"A + 1 = 3", {}},
      {"A = C", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Filter);
    Draw(k.Filter);
    std::vector<std::pair<std::string, TZDXSearchCondition>> got;
    // Every condition must come from the expression, use one key field, and point its key part
    // back at FExpr.
    for (std::int32_t i = 0; i < FConditions.Count(); ++i) {
      got.emplace_back(Index(i), FConditions.Item(i)->Condition);
      EXPECT_TRUE(FConditions.Item(i)->CreatedFromExpression);
      EXPECT_EQ(FConditions.Item(i)->KeyFieldCount, 1);
      EXPECT_EQ(FConditions.Item(i)->KeyParts[0].Expression, FExpr.get());
    }
    EXPECT_EQ(got, k.Expected);
  }
  // A partial key never searches an index.
  Draw("B = 'ab*'", true);
  EXPECT_EQ(FConditions.Count(), 0);
}

TEST_P(IndexConditions, KeysExtensionsAndGivingBack) {
  // The conditions come out as IX_A, IX_AC and IX_CD, in that order.
  Draw("A = 1 AND C = 2");
  // IX_A, IX_AC from A; IX_CD from C.
  ASSERT_EQ(FConditions.Count(), 3);
  ASSERT_EQ(Index(1), "IX_AC");
  TZDXIndexDef& ac = *(*FCursor)->GetIndexDefs().GetIndexDefByName("IX_AC");
  TZDXScanSearchCondition& cond = *FConditions.Item(1);
  // The equality on C fills IX_AC's second column. A second call fails because the index has no
  // third column.
  EXPECT_TRUE(FExpr->ExtendMultiFieldIndexCondition(cond, ac));
  EXPECT_EQ(cond.KeyFieldCount, 2);
  EXPECT_EQ(cond.KeyParts.size(), 2u);
  EXPECT_FALSE(FExpr->ExtendMultiFieldIndexCondition(cond, ac));
  // The key holds both constants at their columns.
  TZDXVariant v;
  // The key buffer is read through the cursor by swapping it in as the current record. The
  // cursor's own buffer is put back afterwards, since the condition array owns the key buffer.
  std::uint8_t* saved = (*FCursor)->CurrentRecordBuffer();
  (*FCursor)->SetCurrentRecordBuffer(cond.KeyRecordBuffer);
  (*FCursor)->GetFieldValue(v, ex::fA, true);
  EXPECT_EQ(v.AsInt64(), 1);
  (*FCursor)->GetFieldValue(v, ex::fC, true);
  EXPECT_EQ(v.AsInt64(), 2);
  (*FCursor)->SetCurrentRecordBuffer(saved);

  Draw("A > 1 AND C = 2");
  ASSERT_GE(FConditions.Count(), 2);
  // The cursor's definitions were read again.
  TZDXIndexDef& ac2 = *(*FCursor)->GetIndexDefs().GetIndexDefByName("IX_AC");
  // A range on A leaves IX_AC's second column unusable, so C = 2 cannot extend it.
  EXPECT_FALSE(FExpr->ExtendMultiFieldIndexCondition(*FConditions.Item(1), ac2));

  // Taking out and giving back.
  Draw("A = 4");
  // With -1, -1 nothing is taken out. With 0 and 300 the node behind condition 0 is taken out, and
  // that leaves the tree empty.
  FExpr->RemoveExtractedNodes(FConditions, -1, -1);
  EXPECT_FALSE(FExpr->IsEmpty());
  FExpr->RemoveExtractedNodes(FConditions, 0, 300);
  EXPECT_TRUE(FExpr->IsEmpty());
  FExpr->AddNode(FConditions.Item(0)->KeyParts[0].Node);
  EXPECT_FALSE(FExpr->IsEmpty());
  // A node given back twice stays where it is.
  FExpr->AddNode(FConditions.Item(0)->KeyParts[0].Node);
  Draw("A = 4 AND C = 1");
  // Here the conditions are IX_A, IX_AC and IX_CD. Taking out those numbered 0 to 2 removes both
  // comparisons.
  FExpr->RemoveExtractedNodes(FConditions, 0, 2);
  EXPECT_TRUE(FExpr->IsEmpty());
  FExpr->AddNode(FConditions.Item(2)->KeyParts[0].Node);
  FExpr->AddNode(FConditions.Item(0)->KeyParts[0].Node);
  // Giving back the C node and then the A node yields a root with two children.
  EXPECT_EQ(FExpr->Root()->ChildCount(), 2u);

  // Another session's temporary index is not used for its first column.
  TZDXIndexDefs defs;
  // This temporary index belongs to session 99. Asked as session 1 it gives no condition; asked as
  // session 99 it gives one.
  TZDXIndexDef* temp = defs.AddCreated();
  temp->SetName("TMP");
  temp->AssignByNames({"A"}, {""}, {""});
  temp->SetTemporary(true);
  temp->SetSessionID(99);
  temp->SetObjectID(4321);
  FExpr = std::make_unique<TZDXSQLExpression>();
  FExpr->ParseForFilter(&**FCursor, "A = 1", false, false);
  FConditions.Clear();
  FExpr->CreateIndexScanConditions(defs, FConditions, 1);
  EXPECT_EQ(FConditions.Count(), 0);
  FExpr->CreateIndexScanConditions(defs, FConditions, 99);
  EXPECT_EQ(FConditions.Count(), 1);
}

// --- randomized comparison with a model ----------------------------------------------

// A filter as text and as a tree the model evaluates.
struct ServicesModel {
  // NOT has one child and AND and OR have several. The leaf kinds use Column plus Texts or Ints,
  // where IN holds each listed constant and BETWEEN holds its low then its high bound.
  enum Kind { kCmp, kIsNull, kIsNotNull, kIn, kBetween, kLike, kNot, kAnd, kOr } K = kCmp;
  int Column = 0;  // ex::fA, fB, fC or fE
  TZDXDataOperator Op = doEQ;
  std::vector<std::string> Texts;  // constants of text columns
  std::vector<std::int64_t> Ints;  // constants of integer columns
  std::vector<ServicesModel> Kids;
};

struct ModelRow {
  std::int64_t ID;
  std::optional<std::int64_t> A, C;
  std::optional<std::string> B, E;
};

int Tri(bool b) { return b ? 1 : 0; }

// % matches any run, including an empty one, by trying every later start; _ matches one character.
// Worked example: "abc" against "a%c": 'a' matches, then % skips to position 2, and "c" matches
// "c".
bool Like(const std::string& s, const std::string& p, std::size_t i = 0, std::size_t j = 0) {
  if (j == p.size()) return i == s.size();
  if (p[j] == '%') {
    for (std::size_t k = i; k <= s.size(); ++k)
      if (Like(s, p, k, j + 1)) return true;
    return false;
  }
  if (i == s.size()) return false;
  return (p[j] == '_' || p[j] == s[i]) && Like(s, p, i + 1, j + 1);
}

bool PlainPrefix(const std::string& p) {
  // The pattern needs at least one character before a single trailing %, and no _. Worked example:
  // "ab%" passes; "%" is too short; "a%b%" fails because its first % is not its last character.
  return p.size() >= 2 && p.find('%') == p.size() - 1 && p.find('_') == std::string::npos;
}

// 1 True, 0 False, -1 NULL.
int Evaluate(const ServicesModel& m, const ModelRow& r) {
  const bool text = m.Column == ex::fB || m.Column == ex::fE;
  // Only the references that match the column's kind are read. Texts compare byte by byte through
  // std::string.
  const std::optional<std::int64_t>& iv = m.Column == ex::fA ? r.A : r.C;
  const std::optional<std::string>& tv = m.Column == ex::fB ? r.B : r.E;
  const bool null = text ? !tv : !iv;
  auto cmp = [&](std::size_t k) {  // sign of value - constant k
    if (text) return tv->compare(m.Texts[k]) < 0 ? -1 : (*tv == m.Texts[k] ? 0 : 1);
    return *iv < m.Ints[k] ? -1 : (*iv == m.Ints[k] ? 0 : 1);
  };
  switch (m.K) {
    case ServicesModel::kCmp: {
      // A column compared with a text constant is two-valued: NULL sorts below
      // every text. With a number the comparison is three-valued: NULL is False.
      if (null && text)
        return Tri(m.Op == doNE || m.Op == doLT || m.Op == doLE);
      // A NULL compared with a number is False rather than NULL, so NOT of it is True, as the
      // small test's NOT (A = 1) shows.
      if (null) return 0;
      const int s = cmp(0);
      switch (m.Op) {
        case doEQ: return Tri(s == 0);
        case doNE: return Tri(s != 0);
        case doGT: return Tri(s > 0);
        case doLT: return Tri(s < 0);
        case doGE: return Tri(s >= 0);
        default: return Tri(s <= 0);
      }
    }
    case ServicesModel::kIsNull:
      return Tri(null);
    case ServicesModel::kIsNotNull:
      return Tri(!null);
    case ServicesModel::kIn: {
      if (null) return -1;
      const std::size_t n = text ? m.Texts.size() : m.Ints.size();
      for (std::size_t k = 0; k < n; ++k)
        if (cmp(k) == 0) return 1;
      return 0;
    }
    case ServicesModel::kBetween:
      if (null) return -1;
      return Tri(cmp(0) >= 0 && cmp(1) <= 0);
    case ServicesModel::kLike:
      // A NULL value is matched as the empty text; a plain prefix pattern is read
      // as a two-valued prefix comparison, which no NULL passes either.
      // An empty pattern is NULL.
      if (m.Texts[0].empty()) return -1;
      // Worked example: a NULL B with 'b%' is False, but with '%' it matches the empty text and is
      // True.
      if (null) return PlainPrefix(m.Texts[0]) ? 0 : Tri(Like("", m.Texts[0]));
      return Tri(Like(*tv, m.Texts[0]));
    case ServicesModel::kNot: {
      const int v = Evaluate(m.Kids[0], r);
      return v < 0 ? -1 : 1 - v;
    }
    case ServicesModel::kAnd: {
      // Kleene: False wins, then NULL, then True.
      bool sawNull = false;
      for (const ServicesModel& k : m.Kids) {
        const int v = Evaluate(k, r);
        if (v == 0) return 0;
        if (v < 0) sawNull = true;
      }
      return sawNull ? -1 : 1;
    }
    case ServicesModel::kOr: {
      bool sawNull = false;
      for (const ServicesModel& k : m.Kids) {
        const int v = Evaluate(k, r);
        if (v == 1) return 1;
        if (v < 0) sawNull = true;
      }
      return sawNull ? -1 : 0;
    }
  }
  // The switch returns for every Kind, so this line is not reached for a valid Kind.
  return 0;
}

class ServicesGenerator {
 public:
  explicit ServicesGenerator(std::uint32_t Seed) : rng_(Seed) {}
  // n must be at least 1; the result lies in 0 to n - 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Letters(int MaxLength) {
    std::string s;
    // The text has 1 to MaxLength characters, each 'a', 'b' or 'c'.
    for (int i = 0, n = 1 + Pick(MaxLength); i < n; ++i) s += char('a' + Pick(3));
    return s;
  }
  // Long texts share a prefix longer than an index keeps.
  std::string Text(int Column) {
    // E values come out 23 or 24 characters long, within E's 30. B values come out 1 to 3
    // characters, within B's 8.
    return Column == ex::fE ? std::string(22, 'x') + Letters(2) : Letters(3);
  }
  // A is drawn from 0 to 9 and C from 0 to 5, so most constants hit existing values.
  std::int64_t Int(int Column) { return Column == ex::fA ? Pick(10) : Pick(6); }
  ModelRow Row(std::int64_t ID) {
    ModelRow r{ID, {}, {}, {}, {}};
    // Each column is set four times in five and left NULL otherwise.
    if (Pick(5)) r.A = Int(ex::fA);
    if (Pick(5)) r.C = Int(ex::fC);
    if (Pick(5)) r.B = Text(ex::fB);
    if (Pick(5)) r.E = Text(ex::fE);
    return r;
  }

  ServicesModel ParsedCondition(int Depth, std::string& Sql) {
    // At depth 0 only leaves are drawn: kinds 0 to 5. Kinds 6 to 8 are NOT, AND and OR. Kinds 4
    // and 5 both reach the LIKE branch.
    const int kind = Depth <= 0 ? Pick(6) : Pick(9);
    ServicesModel m;
    if (kind >= 6) {
      m.K =
          kind == 6 ? ServicesModel::kNot : (kind == 7 ? ServicesModel::kAnd : ServicesModel::kOr);
      if (m.K == ServicesModel::kNot) {
        std::string inner;
        m.Kids.push_back(ParsedCondition(Depth - 1, inner));
        Sql = "NOT (" + inner + ")";
        return m;
      }
      // AND and OR get two or three parts, each one level shallower.
      const int n = 2 + Pick(2);
      Sql = "(";
      for (int i = 0; i < n; ++i) {
        std::string part;
        m.Kids.push_back(ParsedCondition(Depth - 1, part));
        Sql += (i ? (m.K == ServicesModel::kAnd ? " AND " : " OR ") : "") + part;
      }
      Sql += ")";
      return m;
    }
    static const int kColumns[] = {ex::fA, ex::fB, ex::fC, ex::fE};
    m.Column = kColumns[Pick(4)];
    const bool text = m.Column == ex::fB || m.Column == ex::fE;
    const std::string name = m.Column == ex::fA ? "A" : m.Column == ex::fB ? "B"
                             : m.Column == ex::fC ? "C" : "E";
    // The constant is recorded in the model and returned as SQL text. The drawn letters never need
    // quote escaping.
    auto constant = [&]() {
      if (text) {
        m.Texts.push_back(Text(m.Column));
        return "'" + m.Texts.back() + "'";
      }
      m.Ints.push_back(Int(m.Column));
      return std::to_string(m.Ints.back());
    };
    switch (kind) {
      case 0: {
        static const std::pair<TZDXDataOperator, const char*> kOps[] = {
            {doEQ, "="}, {doNE, "<>"}, {doGT, ">"}, {doLT, "<"}, {doGE, ">="}, {doLE, "<="}};
        const auto& op = kOps[Pick(6)];
        m.K = ServicesModel::kCmp;
        m.Op = op.first;
        const std::string k = constant();
        if (Pick(4) == 0) {
          // The constant first: the operator is seen from the column.
          m.Op = MirrorComparisonOperator(op.first);
          Sql = k + " " + op.second + " " + name;
        } else {
          Sql = name + " " + op.second + " " + k;
        }
        return m;
      }
      case 1:
        m.K = Pick(2) ? ServicesModel::kIsNull : ServicesModel::kIsNotNull;
        Sql = name + (m.K == ServicesModel::kIsNull ? " IS NULL" : " IS NOT NULL");
        return m;
      case 2: {
        m.K = ServicesModel::kIn;
        Sql = name + " IN (";
        for (int i = 0, n = 1 + Pick(3); i < n; ++i) Sql += (i ? ", " : "") + constant();
        Sql += ")";
        return m;
      }
      case 3: {
        m.K = ServicesModel::kBetween;
        const std::string lo = constant();
        const std::string hi = constant();
        Sql = name + " BETWEEN " + lo + " AND " + hi;
        return m;
      }
      default: {
        // A number column cannot take LIKE, so another leaf is drawn in its place.
        if (!text) return ParsedCondition(0, Sql);
        m.K = ServicesModel::kLike;
        // E patterns start with 20 to 22 x's so that they reach into the long shared prefix. Then
        // come 0 to 2 characters from "abc%_", and a trailing % half the time.
        std::string p = m.Column == ex::fE ? std::string(20 + Pick(3), 'x') : "";
        for (int i = 0, n = Pick(3); i < n; ++i) p += "abc%_"[Pick(5)];
        if (Pick(2)) p += '%';
        m.Texts.push_back(p);
        Sql = name + " LIKE '" + p + "'";
        return m;
      }
    }
  }
  // Mostly an AND of parts at the top, so that index scans apply.
  ServicesModel Filter(std::string& Sql) {
    // One filter in three is a single condition nested to depth 2. The rest are an AND of 1 to 3
    // parts: a leaf first, then parts of depth 1.
    if (Pick(3) == 0) return ParsedCondition(2, Sql);
    ServicesModel m;
    m.K = ServicesModel::kAnd;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      std::string part;
      m.Kids.push_back(ParsedCondition(i == 0 ? 0 : 1, part));
      Sql += (i ? " AND " : "") + part;
    }
    return m;
  }

 private:
  std::mt19937 rng_;
};

TEST_P(ExprServicesTest, RandomFiltersGiveTheModelsRecords) {
  lc::Cursor c(FSession, FName);
  c.Open();
  // A fixed seed makes every run draw the same rows and filters, and the trace shows the seed and
  // the filter number.
  const std::uint32_t seed = 20261213;
  ServicesGenerator g(seed);
  std::vector<ModelRow> rows;
  // The model's IDs 1 to 150 match the autoincrement IDs of the freshly created table. D stays
  // NULL in every row.
  for (std::int64_t id = 1; id <= 150; ++id) {
    rows.push_back(g.Row(id));
    const ModelRow& r = rows.back();
    ex::Row row;
    row.A = r.A;
    row.B = r.B;
    row.C = r.C;
    row.E = r.E;
    Insert(c, row);
  }
  int drawn = 0;
  for (int n = 0; n < 150; ++n) {
    std::string sql;
    const ServicesModel m = g.Filter(sql);
    SCOPED_TRACE(sql + " (seed " + std::to_string(seed) + ", filter " + std::to_string(n) + ")");
    std::vector<std::int64_t> expected;
    for (const ModelRow& r : rows)
      if (Evaluate(m, r) == 1) expected.push_back(r.ID);
    // The conditions an index scan may choose from.
    TZDXSQLExpression probe;
    probe.ParseForFilter(&*c, sql, false, false);
    TZDXScanSearchConditionArray conditions;
    // The probe only counts filters that yield conditions for this session. It takes no part in
    // the filtering checked below.
    probe.CreateIndexScanConditions(c->GetIndexDefs(), conditions, FSession.SessionID());
    drawn += conditions.Count() > 0;

    c->ActivateFilters(sql, false, false);
    for (const char* index : {"", "IX_A", "IX_E", "IX_CD"}) {
      SCOPED_TRACE(index);
      c->SetIndexName(index);
      std::vector<std::int64_t> got = c.IDs();
      std::sort(got.begin(), got.end());
      // ASSERT stops at the first mismatch, so the trace names the filter and the index that
      // differ.
      ASSERT_EQ(got, expected);
    }
    c->DeactivateFilters();
    c->SetIndexName("");
  }
  // Most filters had index conditions to choose from.
  EXPECT_GT(drawn, 50);
}

// Each suite runs once on each database: MEMORY, TEMP and DISK.
INSTANTIATE_TEST_SUITE_P(Databases, ExprServicesTest, ::testing::Values("MEMORY", "TEMP", "DISK"));
INSTANTIATE_TEST_SUITE_P(Databases, IndexConditions, ::testing::Values("MEMORY", "TEMP", "DISK"));

}  // namespace


namespace {

TEST(ExpressionRoutines, NameListsAndOperatorSenses) {
  struct ListCase {
    const char* Text;
    std::vector<std::string> Items;
  };
  // Items are trimmed and upper-cased, and an empty middle item is kept. A trailing separator adds
  // nothing, an empty text gives no item, and ";" alone gives one empty item.
  const ListCase lists[] = {
      {"a;;b", {"A", "", "B"}},
      {" name ; Amount", {"NAME", "AMOUNT"}},
      {"x;", {"X"}},
      {"", {}},
      {";", {""}},
  };
  for (const ListCase& k : lists) {
    SCOPED_TRACE(k.Text);
    // The list starts non-empty to show that earlier contents are replaced.
    std::vector<std::string> items{"stale"};
    SplitFieldNameList(items, k.Text);
    EXPECT_EQ(items, k.Items);
  }
  // Positions count from 1. After the first item, 5 is just past the ';'. After the second, 8 is
  // one past the 7-character text.
  std::size_t pos = 1;
  std::string item;
  NextListItem("ab ; cd", pos, item);
  EXPECT_EQ(item, "ab");
  EXPECT_EQ(pos, 5u);
  NextListItem("ab ; cd", pos, item);
  EXPECT_EQ(item, "cd");
  EXPECT_EQ(pos, 8u);

  struct OpCase {
    TZDXDataOperator Op, Mirrored, Negated;
  };
  // The mirror swaps the sides of a comparison and the negation takes its complement. LIKE has
  // neither, so both give doUNDEFINED.
  const OpCase ops[] = {
      {doEQ, doEQ, doNE}, {doNE, doNE, doEQ}, {doGT, doLT, doLE},      {doLT, doGT, doGE},
      {doGE, doLE, doLT}, {doLE, doGE, doGT}, {doLIKE, doUNDEFINED, doUNDEFINED},
  };
  for (const OpCase& k : ops) {
    EXPECT_EQ(MirrorComparisonOperator(k.Op), k.Mirrored) << int(k.Op);
    EXPECT_EQ(NegateComparisonOperator(k.Op), k.Negated) << int(k.Op);
  }
}

TEST(ExpressionRoutines, EmptyExpressionsAndTheirErrors) {
  TZDXSQLExpression e;
  EXPECT_TRUE(e.IsEmpty());
  // An empty expression has no value to return, and reading its result or its field information
  // raises an error.
  EXPECT_EQ(e.GetValue(true), nullptr);
  EXPECT_EQ(ErrorCode([&] { e.GetResult(); }), 30110);
  std::string table, field;
  EXPECT_EQ(ErrorCode([&] { e.GetFieldInfo(table, field); }), 30198);
  EXPECT_TRUE(e.CanBeUsedInGroupBy("A"));
  EXPECT_EQ(e.GetDataType(), aftUnknown);
  // A value NULL reads False unless three-valued.
  ASSERT_TRUE(e.ParseForDefaultValueExpression(u"NULL"));
  EXPECT_TRUE(e.GetValue(true)->IsNull());
  EXPECT_FALSE(e.GetValue(false)->IsNull());
  EXPECT_FALSE(e.GetResult());
  // Parsing again replaces the previous tree: 1 + 2 evaluates to 3.
  ASSERT_TRUE(e.ParseForDefaultValueExpression(u"1 + 2"));
  EXPECT_EQ(e.GetValue(true)->AsInt64(), 3);
  // AND parts flatten: AND(a, AND(b, c), d) becomes AND(a, d, b, c).
  TZDXSQLExpression flat;
  TZDXLexer lexer("1 = 1 AND (2 = 2 AND 3 = 3) AND 4 = 4", nullptr, false);
  ASSERT_TRUE(lexer.GetNextCommand());
  flat.ParseForBooleanExpression(lexer, nullptr);
  // The four comparisons sit directly under the root. Child 1 is 4 = 4 and child 2 is 2 = 2.
  ASSERT_EQ(flat.Root()->ChildCount(), 4u);
  EXPECT_EQ(flat.Root()->Child(1)->Child(0)->Value.AsInt64(), 4);
  EXPECT_EQ(flat.Root()->Child(2)->Child(0)->Value.AsInt64(), 2);
}

}  // namespace

namespace {

// The names of a query operator's output columns.
class NamesAO : public TZDXAOColumns {
 public:
  explicit NamesAO(std::vector<std::pair<std::string, std::string>> Columns)
      : columns_(std::move(Columns)) {}
  std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool,
                           std::vector<std::int32_t>*, bool, bool) override {
    // The result counts the columns that have this name and, when a table is given, that table. It
    // is 0 when none match.
    std::int32_t n = 0;
    for (const auto& [name, table] : columns_)
      n += name == FieldName && (TableName.empty() || TableName == table);
    return n;
  }
  std::string FieldLinkName(std::int32_t) const override { return {}; }
  TZDXAdvancedFieldType FieldLinkType(std::int32_t) const override { return aftInteger; }
  std::int32_t FieldLinkSize(std::int32_t) const override { return 4; }
  std::int32_t FieldLinkPrecision(std::int32_t) const override { return 0; }
  void GetFieldValue(TZDXVariant&, std::int32_t, bool, bool) override {}
  bool IsGroupBy() const override { return false; }

 private:
  std::vector<std::pair<std::string, std::string>> columns_;
};

// The text is parsed as a boolean expression with no cursor. The result of GetNextCommand is
// ignored.
std::unique_ptr<TZDXSQLExpression> ParsedCondition(const std::string& Text) {
  auto e = std::make_unique<TZDXSQLExpression>();
  TZDXLexer lexer(Text, nullptr, false);
  lexer.GetNextCommand();
  e->ParseForBooleanExpression(lexer, nullptr);
  return e;
}

TEST(ExpressionJoins, EquiJoinConditionsLeaveTheFilter) {
  // Input a has X and Z of table A; input b has Y of table B.
  NamesAO a({{"X", "A"}, {"Z", "A"}});
  NamesAO b(std::vector<std::pair<std::string, std::string>>{{"Y", "B"}});
  TZDXFields l1, l2;
  // Only B.Y = A.X links the two inputs. A.X = A.Z lies inside a, and A.X > 1 is not an equality,
  // so both stay behind as two children.
  auto e = ParsedCondition("B.Y = A.X AND A.X = A.Z AND A.X > 1");
  EXPECT_EQ(ExtractJoinConditions(*e, &a, &b, l1, l2), 1);
  ASSERT_EQ(l1.ItemCount(), 1);
  EXPECT_EQ(l1.Items[0].TableName + "." + l1.Items[0].FieldName, "B.Y");
  EXPECT_EQ(l2.Items[0].TableName + "." + l2.Items[0].FieldName, "A.X");
  EXPECT_EQ(e->Root()->ChildCount(), 2u);
  // A root that is the join condition leaves the expression empty.
  auto single = ParsedCondition("A.Z = B.Y");
  EXPECT_EQ(ExtractJoinConditions(*single, &a, &b, l1, l2), 1);
  EXPECT_TRUE(single->IsEmpty());
  // A column wrapped in a function, or two columns of the same input, give no join condition.
  EXPECT_EQ(ExtractJoinConditions(*ParsedCondition("UPPER(A.Z) = B.Y"), &a, &b, l1, l2), 0);
  EXPECT_EQ(ExtractJoinConditions(*ParsedCondition("A.Z = A.X"), &a, &b, l1, l2), 0);
  // A column found in both inputs is ambiguous.
  NamesAO both({{"X", "A"}, {"Y", "B"}});
  EXPECT_EQ(
      ErrorCode([&] { ExtractJoinConditions(*ParsedCondition("A.X = B.Y"), &a, &both, l1, l2); }),
      10404);
  EXPECT_EQ(
      ErrorCode([&] { ExtractJoinConditions(*ParsedCondition("B.Y = A.X"), &a, &both, l1, l2); }),
      10405);
}

}  // namespace
