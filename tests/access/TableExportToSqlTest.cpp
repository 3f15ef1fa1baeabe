// A table's export as an SQL script: the names that are quoted, the definition of
// every column type with defaults, bounds and BLOB settings, the indexes, one
// INSERT per record with every kind of value and NULL, the options, values that
// have no literal, and the file a script is written to.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "DatabaseTestSupport.h"
#include "TableFixture.h"
#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/components/ZDXTableExportToSql.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"

using dst::NativeError;

namespace {

// Plain names (a letter or underscore, then letters, digits or underscores, non-ASCII letters
// included) are written bare; any other name, a reserved word or the empty one is put in single
// quotes with each inner quote doubled, as "it's" becomes 'it''s'.
TEST(QuoteIdentifier, QuotesWhatWouldNotReadBackAsOnePlainName) {
  const struct {
    const char* Name;
    const char* Written;
  } cases[] = {
      {"Items", "Items"},
      {"Größe", "Größe"},
      {"_x1", "_x1"},
      {"Order Date", "'Order Date'"},
      {"a-b", "'a-b'"},
      {"select", "'select'"},
      {"ABSOLUTE", "'ABSOLUTE'"},  // the first reserved word counts too
      {"LastAutoInc", "'LastAutoInc'"},
      {"O'Brien Name", "'O''Brien Name'"},
      {"it's", "'it''s'"},
      {"1st", "'1st'"},
      {":p", "':p'"},
      {"a;b", "'a;b'"},
      {"a.b", "'a.b'"},
      {"a/*b", "'a/*b'"},
      {"line\r\nbreak", "'line\r\nbreak'"},
      {"", "''"},
  };
  // Streaming the name labels the failing case.
  for (const auto& c : cases) EXPECT_EQ(QuoteIdentifier(c.Name), c.Written) << c.Name;
}

// Tables in the in-memory database, and a folder for script files.
class TableExportToSqlTest : public accesstest::TableFixture<accesstest::DatabaseFolderTest> {
 protected:
  // Creates the table Define gives its columns and indexes; answers it closed.
  template <typename F>
  std::unique_ptr<TZDXTable> Create(const std::string& Name, F&& Define) {
    // Define fills the field and index definitions, which must be complete before CreateTable;
    // FMade lists the table, and tests that delete it themselves pop it again.
    auto t = Table(Name);
    Define(*t);
    t->CreateTable();
    FMade.push_back(Name);
    return t;
  }

  // ITEMS: ID integer, NAME varchar(20), primary key PK on ID; Rows records
  // (i, "n<i>").
  std::unique_ptr<TZDXTable> Items(int Rows) {
    auto t = Create("ITEMS", [](TZDXTable& t) {
      // The true flag makes ID required, which the script writes as NOT NULL.
      t.AdvFieldDefs().Add("ID", aftInteger, 0, true);
      t.AdvFieldDefs().Add("NAME", aftString, 20, false);
      t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
    });
    t->Open();
    for (int i = 1; i <= Rows; ++i) {
      t->Append();
      t->FieldByName("ID").SetAsInteger(i);
      t->FieldByName("NAME").SetAsString("n" + std::to_string(i));
      t->Post();
    }
    // Left closed, since exporting an open table throws.
    t->Close();
    return t;
  }
  // One column VALUE of Type holding each of Values (set by Set).
  template <typename T, typename F>
  std::unique_ptr<TZDXTable> OneColumn(TZDXAdvancedFieldType Type, const std::vector<T>& Values, F&& Set) {
    // Size 0 suits the non-string types these tests use.
    auto t = Create("ONE", [&](TZDXTable& t) { t.AdvFieldDefs().Add("VALUE", Type, 0, false); });
    t->Open();
    for (const T& v : Values) {
      t->Append();
      Set(t->FieldByName("VALUE"), v);
      t->Post();
    }
    t->Close();
    // With Structure off and Data on, the script is only INSERT lines and the closing blank line.
    t->ExportToSqlOptions().Structure = false;
    t->ExportToSqlOptions().Data = true;
    return t;
  }
  // The values of the INSERT lines of a one-column script.
  static std::vector<std::string> InsertedValues(const std::string& Script) {
    std::vector<std::string> values;
    std::istringstream lines(Script);
    const std::string head = "INSERT INTO ONE values (";
    for (std::string line; std::getline(lines, line);) {
      // rfind at position 0 is a prefix test: only lines that start with the head count.
      if (line.rfind(head, 0) != 0) continue;
      // getline splits at '\n' and leaves the '\r', so the three trailing characters are cut;
      // "INSERT INTO ONE values (0.1);\r" gives "0.1".
      values.push_back(line.substr(head.size(), line.size() - head.size() - 3));  // ");\r"
    }
    return values;
  }
};

// Every column type with its definition, then one full record and one left empty, checked against
// the whole script.
TEST_F(TableExportToSqlTest, EveryColumnTypeWithItsValuesAndNulls) {
  auto t = Create("All Types", [](TZDXTable& t) {
    TZDXAdvFieldDefs& f = t.AdvFieldDefs();
    f.Add("ID", aftAutoInc, 0, true);
    f.Add("C", aftChar, 5, false);
    f.Add("S", aftString, 20, false)->DefaultValue().SetAsAnsiString("it's");
    f.Add("WC", aftWideChar, 4, false);
    f.Add("WS", aftWideString, 30, false);
    f.Add("I8", aftShortint, 0, false);
    f.Add("I16", aftSmallint, 0, false);
    f.Add("I32", aftInteger, 0, false)->DefaultValue().SetAsInt64(-5);
    f.Add("I64", aftLargeint, 0, false);
    f.Add("U8", aftByte, 0, false);
    f.Add("U16", aftWord, 0, false);
    f.Add("U32", aftCardinal, 0, false);
    f.Add("F32", aftSingle, 0, false);
    f.Add("F64", aftDouble, 0, false)->DefaultValue().SetAsDouble(0.1);
    f.Add("F80", aftExtended, 0, false);
    f.Add("B", aftBoolean, 0, false);
    f.Add("CUR", aftCurrency, 0, false);
    f.Add("D", aftDate, 0, false);
    f.Add("T", aftTime, 0, false);
    f.Add("DT", aftDateTime, 0, false);
    f.Add("TS", aftTimeStamp, 0, false);
    f.Add("BY", aftBytes, 4, false);
    f.Add("VB", aftVarBytes, 8, false);
    // BL's own compression and block size reach its definition; the other BLOB columns keep the
    // defaults blobDefaults spells out.
    f.Add("BL", aftBlob, 0, false, caZLIB, 3)->BLOBBlockSize = 512;
    f.Add("GR", aftGraphic, 0, false);
    f.Add("ME", aftMemo, 0, false);
    f.Add("FM", aftFormattedMemo, 0, false);
    f.Add("WM", aftWideMemo, 0, false);
    f.Add("G", aftGuid, 0, false);
    t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
    // The last two arguments mark I32 descending and S without case, which the script writes as S
    // NOCASE, I32 DESC.
    t.AdvIndexDefs().Add("By Name", "S;I32", 0, false, "I32", "S");
  });
  t->Open();
  t->Append();
  t->FieldByName("C").SetAsString("ab");
  t->FieldByName("S").SetAsString("O'Brien\r\nsecond line");
  t->FieldByName("WS").SetAsWideString(u"Grüße €");
  t->FieldByName("I8").SetAsInteger(-128);
  t->FieldByName("I16").SetAsInteger(32767);
  t->FieldByName("I32").SetAsInteger(-7);
  t->FieldByName("I64").SetAsLargeInt(std::numeric_limits<std::int64_t>::min());
  t->FieldByName("U8").SetAsInteger(255);
  t->FieldByName("U16").SetAsInteger(65535);
  t->FieldByName("U32").SetAsLargeInt(4294967295LL);
  t->FieldByName("F32").SetAsFloat(0.1f);
  t->FieldByName("F64").SetAsFloat(1.0 / 3);
  t->FieldByName("F80").SetAsFloat(0.5);
  t->FieldByName("B").SetAsBoolean(true);
  t->FieldByName("CUR").SetAsFloat(12.3456);
  t->FieldByName("D").SetAsDateTime(rtl::EncodeDate(2024, 3, 5));
  t->FieldByName("T").SetAsDateTime(rtl::EncodeTime(7, 8, 9, 250));
  // 999 ms is dropped, not rounded up: DT is written as 07:08:09, which is why the script opens
  // with the note on milliseconds.
  t->FieldByName("DT").SetAsDateTime(rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(7, 8, 9, 999));
  t->FieldByName("TS").SetAsDateTime(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(23, 59, 59, 0));
  t->FieldByName("BY").SetAsBytes(std::string("\x00\x01\xfe\xff", 4));
  t->FieldByName("VB").SetAsBytes("abc");
  t->FieldByName("BL").SetAsBytes("abc");
  t->FieldByName("ME").SetAsString("memo 'quoted'\nline");
  t->FieldByName("G").SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  t->Post();
  // The second record sets nothing: ID takes 2 from AutoInc and S, I32 and F64 take their
  // defaults, the rest NULL.
  t->Append();
  t->Post();
  t->Close();
  t->ExportToSqlOptions().Data = true;
  t->ExportToSqlOptions().BlobSettings = true;
  // With BlobSettings on, a BLOB column left at the default settings still writes them.
  const std::string blobDefaults = " BLOBBlockSize 102400 BLOBCompressionAlgorithm NONE BLOBCompressionMode 0";
  // BY is quoted as a reserved word; the smallest int64 is written as -9223372036854775807-1,
  // because 9223372036854775808 alone exceeds the largest int64; a time goes through ToDate.
  const std::string expected =
      "-- Times are written in whole seconds: milliseconds are not kept.\r\n"
      "DROP TABLE 'All Types';\r\n"
      "CREATE TABLE 'All Types' (\r\n"
      "  ID AUTOINC NOT NULL,\r\n"
      "  C CHAR(5),\r\n"
      "  S VARCHAR(20) DEFAULT 'it''s',\r\n"
      "  WC WIDECHAR(4),\r\n"
      "  WS WIDESTRING(30),\r\n"
      "  I8 SHORTINT,\r\n"
      "  I16 SMALLINT,\r\n"
      "  I32 INTEGER DEFAULT -5,\r\n"
      "  I64 LARGEINT,\r\n"
      "  U8 BYTE,\r\n"
      "  U16 WORD,\r\n"
      "  U32 CARDINAL,\r\n"
      "  F32 SINGLE,\r\n"
      "  F64 FLOAT DEFAULT 0.1,\r\n"
      "  F80 EXTENDED,\r\n"
      "  B LOGICAL,\r\n"
      "  CUR CURRENCY,\r\n"
      "  D DATE,\r\n"
      "  T TIME,\r\n"
      "  DT DATETIME,\r\n"
      "  TS TIMESTAMP,\r\n"
      "  'BY' BYTES(4),\r\n"
      "  VB VARBYTES(8),\r\n"
      "  BL BLOB BLOBBlockSize 512 BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 3,\r\n"
      "  GR GRAPHIC" + blobDefaults + ",\r\n"
      "  ME MEMO" + blobDefaults + ",\r\n"
      "  FM FORMATTEDMEMO" + blobDefaults + ",\r\n"
      "  WM WIDEMEMO" + blobDefaults + ",\r\n"
      "  G GUID, \r\n"
      "  PRIMARY KEY PK (ID), \r\n"
      "  INDEX 'By Name' (S NOCASE, I32 DESC)\r\n"
      ");\r\n"
      "INSERT INTO 'All Types' values (1, 'ab', 'O''Brien\r\nsecond line', NULL, 'Grüße €', -128, 32767, -7, "
      "-9223372036854775807-1, 255, 65535, 4294967295, 0.1, 0.3333333333333333, 0.5, True, 12.3456, "
      "'2024-03-05', ToDate('07:08:09','HH24:NN:SS'), '2024-03-05 07:08:09', '1999-12-31 23:59:59', "
      "MimeToBin('AAH+/w=='), MimeToBin('YWJj'), MimeToBin('YWJj'), NULL, 'memo ''quoted''\nline', NULL, NULL, "
      "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}');\r\n"
      "INSERT INTO 'All Types' values (2, NULL, 'it''s', NULL, NULL, NULL, NULL, -5, NULL, NULL, NULL, NULL, NULL, "
      "0.1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\r\n"
      "\r\n";
  EXPECT_EQ(t->ExportToSQL(), expected);
  // Exporting a closed table leaves it closed.
  EXPECT_FALSE(t->Active());
}

// Each case sets all four options and checks the whole script; AddDropTable has no effect without
// Structure, and a script always ends with one blank line, even with nothing else in it.
TEST_F(TableExportToSqlTest, OptionsChooseThePartsOfTheScript) {
  auto t = Items(2);
  const std::string drop = "DROP TABLE ITEMS;\r\n";
  const std::string create = "CREATE TABLE ITEMS (\r\n  ID INTEGER NOT NULL,\r\n  NAME VARCHAR(20), \r\n"
                             "  PRIMARY KEY PK (ID)\r\n);\r\n";
  const std::string inserts = "INSERT INTO ITEMS values (1, 'n1');\r\nINSERT INTO ITEMS values (2, 'n2');\r\n";
  const std::string named =
      "INSERT INTO ITEMS (ID, NAME) values (1, 'n1');\r\nINSERT INTO ITEMS (ID, NAME) values (2, 'n2');\r\n";
  const struct {
    bool Structure, AddDropTable, Data, FieldNamesInInserts;
    std::string Script;
  } cases[] = {
      {true, true, false, false, drop + create + "\r\n"},
      {true, false, false, true, create + "\r\n"},
      {true, true, true, false, drop + create + inserts + "\r\n"},
      {false, true, true, false, inserts + "\r\n"},
      {false, false, true, true, named + "\r\n"},
      {false, true, false, false, "\r\n"},
  };
  for (const auto& c : cases) {
    // Fresh options each time, so no case inherits a setting from the one before.
    TZDXExportToSqlOptions options;
    options.Structure = c.Structure;
    options.AddDropTable = c.AddDropTable;
    options.Data = c.Data;
    options.FieldNamesInInserts = c.FieldNamesInInserts;
    t->SetExportToSqlOptions(options);
    EXPECT_EQ(t->ExportToSQL(), c.Script) << c.Structure << c.AddDropTable << c.Data << c.FieldNamesInInserts;
  }
  // A table without records writes no INSERT; an open table writes nothing.
  auto empty = Create("EMPTY", [](TZDXTable& t) { t.AdvFieldDefs().Add("A", aftInteger, 0, false); });
  empty->ExportToSqlOptions().Structure = false;
  empty->ExportToSqlOptions().Data = true;
  EXPECT_EQ(empty->ExportToSQL(), "\r\n");
  t->Open();
  rtl::TMemoryStream stream;
  // Exporting an open table throws before writing a byte to the stream and leaves the table open.
  EXPECT_THROW(t->ExportToSQL(stream), std::exception);
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_TRUE(t->Active());
}

TEST_F(TableExportToSqlTest, DefaultsAreQuotedByDoubling) {
  auto t = Create("T", [](TZDXTable& t) {
    TZDXAdvFieldDefs& f = t.AdvFieldDefs();
    // A default that would end its literal and add a statement of its own.
    f.Add("A", aftString, 40, false)->DefaultValue().SetAsAnsiString("x'); DROP TABLE T; --");
    // Text bounds are written bare, as the integers 0 and 99.
    TZDXAdvFieldDef* b = f.Add("B", aftString, 10, false);
    b->DefaultValue().SetAsAnsiString("line\r\nbreak");
    b->MinValue().SetAsAnsiString("0");
    b->MaxValue().SetAsAnsiString("99");
    // A text default given in SQL is kept as the expression of a quoted text.
    f.Add("C", aftWideString, 10, false)->DefaultValue().SetAsWideString(u"\"say \"\"hi\"\"\"");
    // NOW is written as an expression, without quotes.
    f.Add("D", aftDateTime, 0, false)->DefaultValue().SetAsAnsiString("NOW");
    // A date given as a double-quoted SQL text comes out single-quoted: "2024-01-02" becomes
    // '2024-01-02'.
    f.Add("E", aftDate, 0, false)->DefaultValue().SetAsAnsiString("\"2024-01-02\"");
    TZDXAdvFieldDef* n = f.Add("N", aftInteger, 0, false);
    n->MinValue().SetAsInt64(-10);
    n->MaxValue().SetAsInt64(10);
  });
  // Without the DROP line the script starts at CREATE TABLE.
  t->ExportToSqlOptions().AddDropTable = false;
  EXPECT_EQ(t->ExportToSQL(),
            "CREATE TABLE T (\r\n"
            "  A VARCHAR(40) DEFAULT 'x''); DROP TABLE T; --',\r\n"
            "  B VARCHAR(10) DEFAULT 'line\r\nbreak' MINVALUE 0 MAXVALUE 99,\r\n"
            "  C WIDESTRING(10) DEFAULT 'say \"hi\"',\r\n"
            "  D DATETIME DEFAULT NOW,\r\n"
            "  E DATE DEFAULT '2024-01-02',\r\n"
            "  N INTEGER MINVALUE -10 MAXVALUE 10\r\n"
            ");\r\n"
            "\r\n");
}

// A bound is written as an integer; a fraction, a value too large, NaN or a text that is not an
// integer in plain form ("a'a", "042") is refused with ZDXErrExportNoLiteral. A date keeps only
// its day, so day + 0.5 gives 738887 for a date, but a timestamp with that half day is refused;
// one hour of time gives 3600000, its count of milliseconds.
TEST_F(TableExportToSqlTest, BoundsAreTheIntegersCreateTableReadsOrRefused) {
  using Setter = std::function<void(TZDXVariant&)>;
  const rtl::TDateTime day = rtl::EncodeDate(2024, 1, 2);  // engine day 738887
  const struct {
    TZDXAdvancedFieldType Type;
    Setter Set;
    const char* Written;  // nullptr: refused
  } cases[] = {
      {aftInteger, [&](TZDXVariant& v) { v.SetAsInt64(-10); }, "-10"},
      {aftLargeint, [&](TZDXVariant& v) { v.SetAsInt64(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {aftDouble, [&](TZDXVariant& v) { v.SetAsDouble(100.0); }, "100"},
      {aftDouble, [&](TZDXVariant& v) { v.SetAsDouble(-2.5); }, nullptr},
      {aftDouble, [&](TZDXVariant& v) { v.SetAsDouble(1e30); }, nullptr},
      {aftDouble, [&](TZDXVariant& v) { v.SetAsDouble(std::numeric_limits<double>::quiet_NaN()); }, nullptr},
      {aftCurrency, [&](TZDXVariant& v) { v.SetAsCurrency(5); }, "5"},
      {aftCurrency, [&](TZDXVariant& v) { v.SetAsCurrency(0.25); }, nullptr},
      // A bound takes the column's type when the table is made.
      {aftSingle, [&](TZDXVariant& v) { v.SetAsAnsiString("7"); }, "7"},
      {aftDate, [&](TZDXVariant& v) { v.SetAsTDate(day); }, "738887"},
      {aftDate, [&](TZDXVariant& v) { v.SetAsAnsiString("2024-01-02"); }, "738887"},
      {aftDate, [&](TZDXVariant& v) { v.SetAsTDateTime(day + 0.5); }, "738887"},
      {aftDateTime, [&](TZDXVariant& v) { v.SetAsTDateTime(day); }, "738887"},
      {aftTimeStamp, [&](TZDXVariant& v) { v.SetAsTDateTime(day + 0.5); }, nullptr},
      {aftTime, [&](TZDXVariant& v) { v.SetAsTTime(rtl::EncodeTime(1, 0, 0, 0)); }, "3600000"},
      {aftBoolean, [&](TZDXVariant& v) { v.SetAsBoolean(true); }, "1"},
      {aftString, [&](TZDXVariant& v) { v.SetAsAnsiString("42"); }, "42"},
      {aftWideString, [&](TZDXVariant& v) { v.SetAsWideString(u"-3"); }, "-3"},
      {aftString, [&](TZDXVariant& v) { v.SetAsAnsiString("a'a"); }, nullptr},
      {aftString, [&](TZDXVariant& v) { v.SetAsAnsiString("042"); }, nullptr},
  };
  for (const auto& c : cases) {
    // Each case is checked as the minimum and again as the maximum.
    for (const bool min : {true, false}) {
      auto t = Create("B", [&](TZDXTable& t) {
        // String types need a size; the others take 0.
        TZDXAdvFieldDef* f = t.AdvFieldDefs().Add("V", c.Type, IsStringAdvancedFieldType(c.Type) ? 10 : 0, false);
        c.Set(min ? f->MinValue() : f->MaxValue());
      });
      SCOPED_TRACE(AdvancedFieldTypeName(c.Type) + (min ? " MINVALUE" : " MAXVALUE"));
      if (c.Written != nullptr) {
        const std::string script = t->ExportToSQL();
        // V is the only column, so its bound ends the line: " MINVALUE -10\r\n" for the first
        // case.
        const std::string line = std::string(min ? " MINVALUE " : " MAXVALUE ") + c.Written + "\r\n";
        EXPECT_NE(script.find(line), std::string::npos) << script;
      } else {
        // NativeError gives the code of the error the lambda throws; a refused export leaves the
        // table closed.
        EXPECT_EQ(NativeError([&] { t->ExportToSQL(); }), ZDXErrExportNoLiteral.Code);
        EXPECT_FALSE(t->Active());
      }
      // The table is deleted and popped from FMade, so the next pass can create B again.
      t->DeleteTable();
      FMade.pop_back();
    }
  }
}

// Each double is written in the shortest text that reads back to it, exponents with a sign and at
// least two digits: 1e-7 gives "1e-07" and 2.0e15 gives "2e+15", while 123.45 stays plain.
TEST_F(TableExportToSqlTest, FloatsInTheShortestTextThatReadsBack) {
  const std::vector<double> doubles = {0.1,    -2.5,   100,    1.0 / 3, 1e21, 1e-7, 5e-324, 1.7976931348623157e308,
                                       123.45, 2.0e15, -0.001, 1e100,   0.3};
  auto t = OneColumn(aftDouble, doubles, [](data::TField& f, double v) { f.SetAsFloat(v); });
  const std::vector<std::string> written = InsertedValues(t->ExportToSQL());
  ASSERT_EQ(written.size(), doubles.size());
  const std::vector<std::string> expected = {"0.1",   "-2.5",   "100",    "0.3333333333333333",
                                             "1e+21", "1e-07",  "5e-324", "1.7976931348623157e+308",
                                             "123.45", "2e+15", "-0.001", "1e+100", "0.3"};
  EXPECT_EQ(written, expected);
  // strtod of each text gives back exactly the stored double.
  for (std::size_t i = 0; i < doubles.size(); ++i) EXPECT_EQ(std::strtod(written[i].c_str(), nullptr), doubles[i]);
}

// The script, run as a query, drops and remakes ONE and inserts the values again; each value read
// back must have the bits it was stored with. Values such as 2^63, 2^64 and 1e20 lie past the
// int64 range.
TEST_F(TableExportToSqlTest, EveryFloatRunsBackAsTheSameBits) {
  const std::vector<double> doubles = {1e20,   std::ldexp(1.0, 70), -1e300, 0.1, 1.0 / 3, 123456789012345683968.0,
                                       -std::ldexp(1.0, 63), std::ldexp(1.0, 63), 9007199254740993.0, 1e19, 100,
                                       -std::ldexp(1.0, 64), 1.7976931348623157e308};
  for (TZDXAdvancedFieldType type : {aftDouble, aftSingle}) {
    SCOPED_TRACE(AdvancedFieldTypeName(type));
    std::vector<double> stored;
    for (double v : doubles) {
      // A single column keeps only the values within float range, stored as floats, so the
      // expected values are what the column can hold.
      if (type != aftSingle) stored.push_back(v);
      else if (std::fabs(v) <= std::numeric_limits<float>::max()) stored.push_back(static_cast<float>(v));
    }
    auto t = OneColumn(type, stored, [](data::TField& f, double v) { f.SetAsFloat(v); });
    // Structure and the DROP line are turned on again so the script replaces the table it came
    // from.
    t->ExportToSqlOptions().Structure = true;
    t->ExportToSqlOptions().AddDropTable = true;
    const std::string script = t->ExportToSQL();
    TZDXQuery q;
    q.SetDatabaseName(FDatabase->Name());
    q.SQL().SetText(script);
    q.ExecSQL();
    t->Open();
    std::vector<double> back;
    for (t->First(); !t->Eof(); t->Next()) back.push_back(t->FieldByName("VALUE").AsFloat());
    t->Close();
    ASSERT_EQ(back.size(), stored.size()) << script;
    for (std::size_t i = 0; i < stored.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(stored[i])) << stored[i];
    t->DeleteTable();
    FMade.pop_back();
  }
}

TEST_F(TableExportToSqlTest, LineBreaksInTextsRunBackThroughTheQueryByteForByte) {
  // Every mix of CR and LF, at the start, the end and around quotes, in a string column and a
  // memo.
  const std::vector<std::string> texts = {"a\r\nb", "a\nb", "a\rb", "\r\n\r\r\n\n", "end\r", "\nstart", "x'\r\n'y"};
  auto t = Create("LINES", [](TZDXTable& t) {
    t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t.AdvFieldDefs().Add("S", aftString, 20, false);
    t.AdvFieldDefs().Add("M", aftMemo, 0, false);
  });
  t->Open();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    t->Append();
    t->FieldByName("ID").SetAsInteger(static_cast<int>(i));
    t->FieldByName("S").SetAsString(texts[i]);
    t->FieldByName("M").SetAsString(texts[i]);
    t->Post();
  }
  t->Close();
  t->ExportToSqlOptions().Data = true;
  t->ExportToSqlOptions().AddDropTable = true;
  const std::string path = Path("lines.sql");
  // The script as a text set at once, and as a file the query reads.
  const std::vector<std::function<void(TZDXQuery&)>> loads = {
      [&](TZDXQuery& q) { q.SQL().SetText(t->ExportToSQL()); },
      [&](TZDXQuery& q) {
        // The second way goes through a file written by the export and loaded by the query.
        t->ExportToSQL(path);
        q.SQL().LoadFromFile(path);
      },
  };
  // Each way drops and remakes LINES from the script, so the table again holds exactly the texts.
  for (std::size_t way = 0; way < loads.size(); ++way) {
    SCOPED_TRACE(way);
    TZDXQuery q;
    q.SetDatabaseName(FDatabase->Name());
    loads[way](q);
    q.ExecSQL();
    t->Open();
    std::size_t i = 0;
    // The table has no index; the check relies on records coming back in the order the script
    // inserted them, IDs 0 to 6.
    for (t->First(); !t->Eof(); t->Next(), ++i) {
      ASSERT_LT(i, texts.size());
      EXPECT_EQ(t->FieldByName("S").AsString(), texts[i]) << i;
      EXPECT_EQ(t->FieldByName("M").AsString(), texts[i]) << i;
    }
    EXPECT_EQ(i, texts.size());
    t->Close();
  }
}

TEST_F(TableExportToSqlTest, SingleAndCurrencyValuesAndIntegerBounds) {
  {
    auto t = OneColumn(aftSingle, std::vector<float>{0.1f, 16777216.0f, -3.4028235e38f},
                       [](data::TField& f, float v) { f.SetAsFloat(v); });
    // A single is written in the shortest text for a float: 0.1f gives "0.1", not the longer text
    // of the double it widens to.
    EXPECT_EQ(InsertedValues(t->ExportToSQL()), (std::vector<std::string>{"0.1", "16777216", "-3.4028235e+38"}));
    t->DeleteTable();
  }
  {
    auto t = OneColumn(aftCurrency, std::vector<double>{12.3456, -0.0001, 922337203685477.5807},
                       [](data::TField& f, double v) { f.SetAsFloat(v); });
    // -0.0001 gives "-1e-04", and the largest currency, handed over as a double, gives
    // "922337203685477.6".
    EXPECT_EQ(InsertedValues(t->ExportToSQL()), (std::vector<std::string>{"12.3456", "-1e-04", "922337203685477.6"}));
    t->DeleteTable();
  }
  {
    auto t = OneColumn(aftLargeint,
                       std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max(),
                                                 std::numeric_limits<std::int64_t>::min() + 1,
                                                 std::numeric_limits<std::int64_t>::min()},
                       [](data::TField& f, std::int64_t v) { f.SetAsLargeInt(v); });
    // Only the smallest int64 is written as an expression; the one above it is plain.
    EXPECT_EQ(InsertedValues(t->ExportToSQL()),
              (std::vector<std::string>{"9223372036854775807", "-9223372036854775807", "-9223372036854775807-1"}));
  }
}

TEST_F(TableExportToSqlTest, ValuesWithoutALiteralAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and both infinities have no literal; the export is refused and the table left closed.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    auto t = OneColumn(aftDouble, std::vector<double>{1.5, bad}, [](data::TField& f, double v) { f.SetAsFloat(v); });
    EXPECT_EQ(NativeError([&] { t->ExportToSQL(); }), ZDXErrExportNoLiteral.Code) << bad;
    EXPECT_FALSE(t->Active());
    t->DeleteTable();
  }
  // The same holds for a default.
  auto t = Create("DEF", [inf](TZDXTable& t) {
    t.AdvFieldDefs().Add("F", aftDouble, 0, false)->DefaultValue().SetAsDouble(inf);
  });
  try {
    t->ExportToSQL();
    ADD_FAILURE() << "an infinite default was written";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrExportNoLiteral.Code);
    // The message names the field, the table and the value, here Infinity.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Cannot export field 'F' of table 'DEF': the value Infinity has no literal in SQL", 0),
              0u)
        << e.what();
  }
}

TEST_F(TableExportToSqlTest, TheLossOfMillisecondsIsStatedWhereRecordsHoldTimes) {
  const std::string note = "-- Times are written in whole seconds: milliseconds are not kept.\r\n";
  for (TZDXAdvancedFieldType type : {aftTime, aftDateTime, aftTimeStamp, aftDate, aftInteger}) {
    // Time columns get 04:05:06.789, so milliseconds would be lost.
    auto t = OneColumn(type, std::vector<int>{1}, [type](data::TField& f, int) {
      if (type == aftInteger)
        f.SetAsInteger(1);
      else
        f.SetAsDateTime(rtl::EncodeDate(2001, 2, 3) + rtl::EncodeTime(4, 5, 6, 789));
    });
    // The note appears only for a type holding times of day (Time, DateTime, TimeStamp), not for
    // Date or Integer.
    const bool holdsTimes = type != aftDate && type != aftInteger;
    EXPECT_EQ(t->ExportToSQL().rfind(note, 0) == 0, holdsTimes) << AdvancedFieldTypeName(type);
    // Without records in the script nothing is lost.
    t->ExportToSqlOptions().Structure = true;
    t->ExportToSqlOptions().Data = false;
    // A script without records has no comment at all.
    EXPECT_EQ(t->ExportToSQL().find("--"), std::string::npos);
    t->DeleteTable();
  }
}

std::string ReadFile(const std::string& Path) {
  // Read in binary mode so the script's "\r\n" endings come back unchanged.
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is written in full or left untouched.
TEST_F(TableExportToSqlTest, TheFileIsReplacedOnlyByAWholeScript) {
  auto t = Items(3);
  const std::string path = Path("items.sql");
  { std::ofstream(path) << "old content"; }
  t->ExportToSqlOptions().Data = true;
  t->ExportToSQL(path);
  // The file holds exactly the text the string export gives.
  EXPECT_EQ(ReadFile(path), t->ExportToSQL());
  // A script that fails halfway leaves the file that was there, and no other.
  auto bad = OneColumn(aftDouble, std::vector<double>{1, std::nan("")}, [](data::TField& f, double v) { f.SetAsFloat(v); });
  { std::ofstream(path) << "old content"; }
  // The second record, NaN, fails the script after the first one is written.
  EXPECT_EQ(NativeError([&] { bad->ExportToSQL(path); }), ZDXErrExportNoLiteral.Code);
  EXPECT_EQ(ReadFile(path), "old content");
  // The folder holds only items.sql, so the failed export left no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  // A stream gets the script at its position.
  rtl::TMemoryStream stream;
  // The stream's position is after "head", so the script follows it and overwrites nothing.
  stream.WriteBuffer("head", 4);
  t->ExportToSQL(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.GetSize())),
            "head" + t->ExportToSQL());
}

}  // namespace
