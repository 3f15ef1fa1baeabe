// A table's SQL script, run through the statement driver into a new database,
// makes a table whose own script is the same text byte for byte: every name,
// type, default, bound, index and value the script writes reads back as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXSQLProcessor.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "tests/access/DataSetSupport.h"

namespace {

class ExportToSqlRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPrevious = GetExpressionServices();
    ZDXStartExpressionServices();
  }
  void TearDown() override {
    for (dst::Database* db : {FSource.get(), FTarget.get()}) {
      auto t = Table(*db, kName);
      if (t->Exists()) t->DeleteTable();
    }
    FTarget.reset();
    FSource.reset();
    SetExpressionServices(FPrevious);
  }
  static std::unique_ptr<TZDXTable> Table(const dst::Database& Database, const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName(Database.Name());
    t->SetTableName(Name);
    return t;
  }
  void Run(const dst::Database& Database, const std::string& Script) {
    TZDXDataSet query;
    query.SetDatabaseName(Database.Name());
    TZDXLocalSQLProcessor driver(&query);
    driver.PrepareStatement(Script);
    driver.ExecuteQuery();
  }
  static std::string Export(TZDXTable& Table) {
    Table.ExportToSqlOptions().Data = true;
    Table.ExportToSqlOptions().BlobSettings = true;
    return Table.ExportToSQL();
  }

  static constexpr const char* kName = "Round Trip";
  TZDXExpressionServices* FPrevious = nullptr;
  std::unique_ptr<dst::Database> FSource = std::make_unique<dst::Database>("MEMORY");
  std::unique_ptr<dst::Database> FTarget = std::make_unique<dst::Database>("DISK");
};

TEST_F(ExportToSqlRoundTripTest, TheScriptOfTheCopyIsTheSameText) {
  auto t = Table(*FSource, kName);
  TZDXAdvFieldDefs& f = t->AdvFieldDefs();
  f.Add("ID", aftInteger, 0, true);
  f.Add("C", aftChar, 5, false);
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
    t->FieldByName("I64").SetAsLargeInt(i == 1 ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max());
    t->FieldByName("U8").SetAsInteger(255);
    t->FieldByName("U16").SetAsInteger(65535);
    t->FieldByName("U32").SetAsLargeInt(4294967295LL);
    t->FieldByName("F32").SetAsFloat(0.1f);
    t->FieldByName("F64").SetAsFloat(i == 1 ? 1.0 / 3 : -1.5e-300);
    t->FieldByName("B").SetAsBoolean(i == 1);
    t->FieldByName("CUR").SetAsFloat(-12.3456);
    t->FieldByName("D").SetAsDateTime(rtl::EncodeDate(2024, 3, 5));
    t->FieldByName("T").SetAsDateTime(rtl::EncodeTime(7, 8, 9, 0));
    t->FieldByName("DT").SetAsDateTime(rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 58, 0));
    t->FieldByName("TS").SetAsDateTime(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(0, 0, 1, 0));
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
  ASSERT_NE(script.find("MimeToBin("), std::string::npos) << script;

  // The new database has a table of that name for DROP TABLE to remove.
  auto copy = Table(*FTarget, kName);
  copy->AdvFieldDefs().Add("OLD", aftInteger, 0, false);
  copy->CreateTable();
  Run(*FTarget, script);
  copy = Table(*FTarget, kName);
  EXPECT_EQ(Export(*copy), script);
}

}  // namespace
