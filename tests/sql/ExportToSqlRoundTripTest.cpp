// A table's SQL script, run through the statement driver into a new database,
// makes a table whose own script is the same text byte for byte: every name,
// type, default, bound, index and value the script writes reads back as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "tests/access/DataSetSupport.h"

namespace {

// Each test uses a source table in a memory database and a copy in a disk database, both named
// kName, so the script crosses storage kinds. TearDown drops whatever either database holds under
// that name.
class ExportToSqlRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's own expression services; its start registers them once per
    // process, so a test never takes them away again.
    ZDXStartExpressionServices();
  }
  // Checks both databases for a table of kName and drops any it finds, so a test that failed
  // before creating one still tears down. It then releases the target database before the source.
  void TearDown() override {
    for (dst::Database* db : {FSource.get(), FTarget.get()}) {
      auto t = Table(*db, kName);
      if (t->Exists()) t->DeleteTable();
    }
    FTarget.reset();
    FSource.reset();
  }
  // Returns a new, unopened component bound to the database and table name; it creates nothing.
  // Each call gives a fresh component, which is why the copy is fetched again after the script has
  // run.
  static std::unique_ptr<TZDXTable> Table(const dst::Database& Database, const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName(Database.Name());
    t->SetTableName(Name);
    return t;
  }
  // Runs the whole script through the local SQL processor on a dataset of the given database:
  // prepare first, then execute. Any error the script raises escapes and fails the test.
  void Run(const dst::Database& Database, const std::string& Script) {
    TZDXDataSet query;
    query.SetDatabaseName(Database.Name());
    TZDXLocalSQLProcessor driver(&query);
    driver.PrepareStatement(Script);
    driver.ExecuteQuery();
  }
  // Both tables are exported with the same options, data rows and BLOB settings included, so equal
  // text means the rows and each column's BLOB settings match as well.
  static std::string Export(TZDXTable& Table) {
    Table.ExportToSqlOptions().Data = true;
    Table.ExportToSqlOptions().BlobSettings = true;
    return Table.ExportToSQL();
  }

  static constexpr const char* kName = "Round Trip";
  std::unique_ptr<dst::Database> FSource = std::make_unique<dst::Database>("MEMORY");
  std::unique_ptr<dst::Database> FTarget = std::make_unique<dst::Database>("DISK");
};

// Defines one column of each field type, including defaults, min/max bounds, BLOB settings and
// three indexes. It fills two full rows and one row of ID only, exports, runs the script in the
// other database and exports again.
TEST_F(ExportToSqlRoundTripTest, TheScriptOfTheCopyIsTheSameText) {
  auto t = Table(*FSource, kName);
  TZDXAdvFieldDefs& f = t->AdvFieldDefs();
  f.Add("ID", aftInteger, 0, true);
  f.Add("C", aftChar, 5, false);
  // The default holds a quote, CR LF, a semicolon and a comment marker, so the script must write
  // it as a single quoted literal for DROP TABLE x never to run.
  f.Add("S", aftString, 40, false)->DefaultValue().SetAsAnsiString("it's\r\n'); DROP TABLE x; --");
  f.Add("WS", aftWideString, 30, false);
  f.Add("I8", aftShortint, 0, false);
  f.Add("I16", aftSmallint, 0, false)->DefaultValue().SetAsInt64(-5);
  TZDXAdvFieldDef* bounded = f.Add("I32", aftInteger, 0, false);
  bounded->MinValue().SetAsInt64(-1000);
  bounded->MaxValue().SetAsInt64(1000);
  f.Add("I64", aftLargeint, 0, false);
  f.Add("U8", aftByte, 0, false);
  f.Add("U16", aftWord, 0, false);
  f.Add("U32", aftCardinal, 0, false);
  f.Add("F32", aftSingle, 0, false);
  f.Add("F64", aftDouble, 0, false)->DefaultValue().SetAsDouble(0.1);
  f.Add("B", aftBoolean, 0, false);
  f.Add("CUR", aftCurrency, 0, false);
  f.Add("D", aftDate, 0, false);
  f.Add("T", aftTime, 0, false);
  f.Add("DT", aftDateTime, 0, false)->DefaultValue().SetAsAnsiString("NOW");
  f.Add("TS", aftTimeStamp, 0, false);
  f.Add("BY", aftBytes, 4, false);
  f.Add("VB", aftVarBytes, 8, false);
  // The compression arguments and block size are written only because BlobSettings is on in
  // Export, and they must come back unchanged.
  f.Add("BL", aftBlob, 0, false, caZLIB, 3)->BLOBBlockSize = 512;
  f.Add("ME", aftMemo, 0, false);
  f.Add("WM", aftWideMemo, 0, false);
  f.Add("G", aftGuid, 0, false);
  f.Add("AI", aftAutoInc, 0, false);
  t->AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
  t->AdvIndexDefs().Add("By Name", "S;I32", 0, false, "I32", "S");
  t->AdvIndexDefs().Add("UQ", "G", data::ixUnique);
  t->CreateTable();
  t->Open();
  // Rows 1 and 2 set every column; row 3 posts with only ID set, so its other columns carry their
  // defaults or stay empty in the script.
  for (int i = 1; i <= 3; ++i) {
    t->Append();
    t->FieldByName("ID").SetAsInteger(i);
    if (i == 3) {  // defaults only
      t->Post();
      break;
    }
    t->FieldByName("C").SetAsString("ab");
    t->FieldByName("S").SetAsString("O'Brien\r\nsecond; line -- not a comment");
    t->FieldByName("WS").SetAsWideString(u"Grüße €");
    t->FieldByName("I8").SetAsInteger(-128);
    t->FieldByName("I16").SetAsInteger(32767);
    t->FieldByName("I32").SetAsInteger(-7 * i);
    // The two ends of the 64-bit range test that the script writes integers without losing digits
    // or sign.
    t->FieldByName("I64").SetAsLargeInt(i == 1 ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max());
    t->FieldByName("U8").SetAsInteger(255);
    t->FieldByName("U16").SetAsInteger(65535);
    // 4294967295 does not fit a signed 32-bit value, so the unsigned maximum goes in through
    // SetAsLargeInt.
    t->FieldByName("U32").SetAsLargeInt(4294967295LL);
    t->FieldByName("F32").SetAsFloat(0.1f);
    // A repeating fraction and a tiny negative exponent test that floats are written with enough
    // digits to read back to the same value.
    t->FieldByName("F64").SetAsFloat(i == 1 ? 1.0 / 3 : -1.5e-300);
    t->FieldByName("B").SetAsBoolean(i == 1);
    t->FieldByName("CUR").SetAsFloat(-12.3456);
    t->FieldByName("D").SetAsDateTime(rtl::EncodeDate(2024, 3, 5));
    t->FieldByName("T").SetAsDateTime(rtl::EncodeTime(7, 8, 9, 0));
    t->FieldByName("DT").SetAsDateTime(rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 58, 0));
    t->FieldByName("TS").SetAsDateTime(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(0, 0, 1, 0));
    // The bytes include a NUL, so the string is built with an explicit length of 4; without it the
    // constructor would stop at the first NUL.
    t->FieldByName("BY").SetAsBytes(std::string("\x00\x01\xfe\xff", 4));
    t->FieldByName("VB").SetAsBytes("a'b");
    t->FieldByName("BL").SetAsBytes(std::string("\x00'\r\n\xff", 5));
    t->FieldByName("ME").SetAsString("memo 'quoted'\nline");
    t->FieldByName("WM").SetAsWideString(u"wide ‘memo’ ✓");
    t->FieldByName("G").SetAsString(i == 1 ? "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"
                                           : "{00000000-0000-0000-0000-000000000001}");
    t->Post();
  }
  t->Close();
  const std::string script = Export(*t);
  // Binary values must be written as MimeToBin calls; without this check an export that left them
  // out could still compare equal.
  ASSERT_NE(script.find("MimeToBin("), std::string::npos) << script;

  // The new database has a table of that name for DROP TABLE to remove.
  auto copy = Table(*FTarget, kName);
  // The old table's single OLD column is unlike any exported column, so an equal script at the end
  // shows the script replaced the old definition.
  copy->AdvFieldDefs().Add("OLD", aftInteger, 0, false);
  copy->CreateTable();
  Run(*FTarget, script);
  // A fresh component reads the table as the script left it.
  copy = Table(*FTarget, kName);
  EXPECT_EQ(Export(*copy), script);
}

// Gives each kind of column a lower bound, an upper bound or both. The copy's script must match,
// and each tried value must be accepted or refused alike by the original and by the copy.
TEST_F(ExportToSqlRoundTripTest, BoundsOfEveryKindOfColumnCheckTheCopyAlike) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 1, 2);
  struct Column {
    const char* Name;
    TZDXAdvancedFieldType Type;
    std::function<void(TZDXVariant&, TZDXVariant&)> Bounds;
    // Values tried in both tables, set through the field.
    std::vector<std::function<void(data::TField&)>> Tries;
  };
  const std::vector<Column> columns = {
      {"F", aftDouble, [](TZDXVariant& lo, TZDXVariant& hi) { lo.SetAsDouble(-1); hi.SetAsDouble(100); },
       {[](data::TField& f) { f.SetAsFloat(-1.0001); }, [](data::TField& f) { f.SetAsFloat(-1); },
        [](data::TField& f) { f.SetAsFloat(100); }, [](data::TField& f) { f.SetAsFloat(100.5); }}},
      {"CUR", aftCurrency, [](TZDXVariant& lo, TZDXVariant&) { lo.SetAsCurrency(0); },
       {[](data::TField& f) { f.SetAsFloat(-0.0001); }, [](data::TField& f) { f.SetAsFloat(0); }}},
      {"I64", aftLargeint,
       [](TZDXVariant& lo, TZDXVariant&) { lo.SetAsInt64(std::numeric_limits<std::int64_t>::min()); },
       {[](data::TField& f) { f.SetAsLargeInt(std::numeric_limits<std::int64_t>::min()); }}},
      {"D", aftDate, [&](TZDXVariant& lo, TZDXVariant&) { lo.SetAsTDate(day); },
       {[&](data::TField& f) { f.SetAsDateTime(day - 1); }, [&](data::TField& f) { f.SetAsDateTime(day); }}},
      {"T", aftTime, [](TZDXVariant&, TZDXVariant& hi) { hi.SetAsTTime(rtl::EncodeTime(12, 0, 0, 0)); },
       {[](data::TField& f) { f.SetAsDateTime(rtl::EncodeTime(12, 0, 0, 0)); },
        [](data::TField& f) { f.SetAsDateTime(rtl::EncodeTime(12, 0, 1, 0)); }}},
      {"DT", aftDateTime, [&](TZDXVariant&, TZDXVariant& hi) { hi.SetAsTDateTime(day); },
       {[&](data::TField& f) { f.SetAsDateTime(day); },
        [&](data::TField& f) { f.SetAsDateTime(day + rtl::EncodeTime(0, 0, 1, 0)); }}},
      {"B", aftBoolean, [](TZDXVariant&, TZDXVariant& hi) { hi.SetAsBoolean(false); },
       {[](data::TField& f) { f.SetAsBoolean(false); }, [](data::TField& f) { f.SetAsBoolean(true); }}},
      {"S", aftString, [](TZDXVariant& lo, TZDXVariant&) { lo.SetAsAnsiString("5"); },
       {[](data::TField& f) { f.SetAsString("49"); }, [](data::TField& f) { f.SetAsString("5"); },
        [](data::TField& f) { f.SetAsString("6"); }}},
  };
  auto t = Table(*FSource, kName);
  for (const Column& c : columns) {
    // Only the string column needs a size; 10 holds every string tried.
    TZDXAdvFieldDef* def = t->AdvFieldDefs().Add(c.Name, c.Type, c.Type == aftString ? 10 : 0, false);
    c.Bounds(def->MinValue(), def->MaxValue());
  }
  t->CreateTable();
  const std::string script = Export(*t);
  Run(*FTarget, script);
  auto copy = Table(*FTarget, kName);
  // If the scripts differ, comparing the bound checks would prove nothing, so the test stops here.
  ASSERT_EQ(Export(*copy), script);

  // Whether a record holding only Try in column Name is taken.
  auto taken = [](TZDXTable& Table, const char* Name, const std::function<void(data::TField&)>& Try) {
    Table.Open();
    Table.Append();
    Try(Table.FieldByName(Name));
    try {
      Table.Post();
      Table.Close();
      return true;
    } catch (const std::exception&) {
      Table.Cancel();
      Table.Close();
      return false;
    }
  };
  // Traced from the tries: F refuses -1.0001 and 100.5 (2), CUR refuses -0.0001 (1), I64 refuses
  // none, D refuses the day before (1), T refuses 12:00:01 (1), DT refuses one second past the day
  // (1), B refuses true (1). S refuses "49", which sorts below "5" as text (1). That makes 8.
  int refused = 0;
  for (const Column& c : columns) {
    for (std::size_t i = 0; i < c.Tries.size(); ++i) {
      const bool byOriginal = taken(*t, c.Name, c.Tries[i]);
      EXPECT_EQ(taken(*copy, c.Name, c.Tries[i]), byOriginal) << c.Name << " value " << i;
      refused += byOriginal ? 0 : 1;
    }
  }
  // Each bound but the smallest integer's refused one value.
  EXPECT_EQ(refused, 8);
}

}  // namespace
