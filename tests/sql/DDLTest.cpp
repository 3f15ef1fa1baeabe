// Table and index definitions and transactions run as SQL text through the
// statement driver on a disk database: what CREATE TABLE reads (columns, sizes,
// defaults, autoincrement options, index constraints), what each statement does
// to the table, and the syntax and execution errors with their codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "access/DatabaseTestSupport.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXDDLAlterTable.h"
#include "engine/sql/statements/ZDXDDLCreateIndex.h"
#include "engine/sql/statements/ZDXDDLCreateTable.h"
#include "engine/sql/statements/ZDXDDLDropIndex.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/sql/statements/ZDXSQLTransaction.h"
#include "platform/data/Field.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/Clock.h"
#include "support/ZDXTestSupport.h"
#include "tests/platform/ForkedChild.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

// The statement T parsed from Sql, the lexer on the token where the driver's
// dispatch leaves it (Skip tokens after the first).
template <class T>
struct Parsed {
  // GetNextCommand loads the first statement of Sql. The loop reads Skip more tokens into a
  // throwaway TToken, and Create<T> parses from wherever that leaves the shared lexer. The cases
  // below use Skip 1 for CREATE, DROP and ALTER forms, 0 for COMMIT and 2 for RENAME TABLE.
  Parsed(const std::string& Sql, int Skip) : Lexer(Sql, nullptr, false) {
    Lexer.GetNextCommand();
    TToken token;
    for (int i = 0; i < Skip; ++i) Lexer.GetNextToken(token);
    Statement = TZDXSQLCommand::Create<T>(Lexer, nullptr);
  }
  // Declared before Statement, so it is built first and destroyed after the statement parsed from
  // it.
  TZDXLexer Lexer;
  std::unique_ptr<T> Statement;
};

// Each test gets a fresh folder holding d.zdx, a disk database component named "D" open on it, and
// FQuery. FQuery is a table component bound to "D" by name, and every Run hands it to the SQL
// processor.
class DDLTest : public accesstest::DatabaseFolderTest {
 protected:
  void SetUp() override {
    DatabaseFolderTest::SetUp();
    CreateFile("d.zdx");
    // The name "D" is what FQuery and every helper table give as their database name to reach this
    // component.
    FDb = MakeDatabase("D", Path("d.zdx"));
    FDb->SetSilentMode(true);
    FDb->Open();
    FQuery = std::make_unique<TZDXTable>();
    FQuery->SetDatabaseName("D");
  }
  void TearDown() override {
    // Teardown runs in reverse order. The query bound to "D" goes before the database, and the
    // default session's connections are dropped before the base class removes the folder.
    FQuery.reset();
    FDb.reset();
    ZDXDefaultSession()->DropConnections();
    DatabaseFolderTest::TearDown();
  }

  // Each call makes a fresh processor, prepares it, then executes it, and any error surfaces as an
  // exception from one of the two calls. One call can hold several statements split by semicolons,
  // as "START TRANSACTION; COMMIT WORK FLUSH" below shows.
  void Run(const std::string& Sql) {
    TZDXSQLProcessor driver(FQuery.get());
    driver.PrepareStatement(Sql);
    driver.ExecuteQuery();
  }
  // Yields the code RaisedCode reports for what Run raised, which tests compare with the engine's
  // numbered codes, e.g. 30247 for a table that already exists.
  std::int32_t Code(const std::string& Sql) {
    return RaisedCode([&] { Run(Sql); });
  }
  // A component on Name left closed: enough for Exists, and for CreateTable on a table still to be
  // made.
  std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName("D");
    t->SetTableName(Name);
    return t;
  }
  // The table Name, open.
  std::unique_ptr<TZDXTable> Opened(const std::string& Name) {
    auto t = Table(Name);
    t->Open();
    return t;
  }
  // Appends one record to Name with the given integer columns set.
  void Append(const std::string& Name, const std::vector<std::pair<std::string, int>>& Values) {
    // Each call opens its own component and drops it on return. Columns not listed keep what
    // Append gives them, which is how TextDefaultsKeepTheirQuotes reads defaults back.
    auto t = Opened(Name);
    t->Append();
    for (const auto& [field, value] : Values) t->FieldByName(field).SetAsInteger(value);
    t->Post();
  }
  bool Exists(const std::string& Name) { return Table(Name)->Exists(); }
  std::vector<std::string> Columns(const std::string& Name) {
    // Names come back in definition order and as written, e.g. "Name" for the column created as
    // Name, even though Find("NAME") also matches it.
    auto t = Opened(Name);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < t->AdvFieldDefs().Count(); ++i)
      names.push_back(t->AdvFieldDefs().Defs(i)->Name);
    return names;
  }

  std::unique_ptr<TZDXDatabase> FDb;
  std::unique_ptr<TZDXTable> FQuery;
};

// --- what CREATE TABLE reads

TEST(DDLParseTest, ColumnsTypesSizesAndAutoincOptions) {
  // Skip 1 leaves the lexer past CREATE. MEMORY sets IntoMemory, and f.t splits into database f
  // and table t. IF NOT EXISTS appears both on the table and on column n, each recorded in its own
  // flag.
  Parsed<TZDXDDLCreateTable> p(
      "CREATE TABLE IF NOT EXISTS MEMORY f.t (ID AUTOINC(SMALLINT, INCREMENT 2, INITIALVALUE 100, "
      "NOMAXVALUE, "
      "CYCLED), Name VARCHAR(40) NOT NULL, g GUID, IF NOT EXISTS n INTEGER NULL FOO, "
      "b BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONMODE 5 BLOBCOMPRESSIONALGORITHM zlib, "
      "m INTEGER MINVALUE 3 NOMAXVALUE)",
      1);
  const TZDXDDLCreateTable& s = *p.Statement;
  EXPECT_TRUE(s.FCreateIfNotExists);
  EXPECT_TRUE(s.IntoMemory);
  EXPECT_EQ(s.DatabaseName, "f");
  EXPECT_EQ(s.TableName, "t");
  ASSERT_EQ(s.SQLFieldDefs.GetCount(), 6);
  const TSQLFieldDef& id = *s.SQLFieldDefs.GetDef(0);
  // AUTOINC takes its type from its first argument, SMALLINT here, giving aftAutoIncSmallint.
  EXPECT_EQ(id.FieldType, aftAutoIncSmallint);
  EXPECT_TRUE(id.newAutoincIncrement && id.newAutoincLastValue && id.newAutoincMaxValue &&
              id.newAutoincCycled);
  // Each new* flag records only that the option was written. MINVALUE is absent, so newMinValue
  // stays false while the four given options set theirs.
  EXPECT_FALSE(id.newAutoincMinValue);
  EXPECT_EQ(id.AutoincIncrement, 2);
  // INITIALVALUE 100 is stored as AutoincLastValue.
  EXPECT_EQ(id.AutoincLastValue, 100);
  // On an autoincrement, NOMAXVALUE stores the largest int64. On the plain INTEGER column m below,
  // the same word leaves MaxValue null instead.
  EXPECT_EQ(id.AutoincMaxValue, 9223372036854775807LL);
  EXPECT_TRUE(id.AutoincCycled);
  const TSQLFieldDef& name = *s.SQLFieldDefs.GetDef(1);
  EXPECT_EQ(name.FieldType, aftString);
  EXPECT_TRUE(name.newLength);
  EXPECT_EQ(name.Length, 40);
  EXPECT_TRUE(name.newRequired && name.Required);
  const TSQLFieldDef& g = *s.SQLFieldDefs.GetDef(2);
  EXPECT_EQ(g.FieldType, aftGuid);
  // GUID takes no length, so newLength stays unset.
  EXPECT_FALSE(g.newLength);
  const TSQLFieldDef& n = *s.SQLFieldDefs.GetDef(3);
  EXPECT_TRUE(n.CreateIfNotExists);
  EXPECT_EQ(n.FieldName, "n");
  // An explicit NULL sets newRequired with Required false, which tells it apart from a column that
  // says nothing.
  EXPECT_TRUE(n.newRequired);
  EXPECT_FALSE(n.Required);
  const TSQLFieldDef& b = *s.SQLFieldDefs.GetDef(4);
  EXPECT_TRUE(b.newBlobBlockSize && b.newBlobCompressionMode && b.newBlobCompressionAlgorithm);
  EXPECT_EQ(b.BlobBlockSize, 4096);
  EXPECT_EQ(b.BlobCompressionMode, 5);
  EXPECT_EQ(b.BlobCompressionAlgorithm, caZLIB);
  const TSQLFieldDef& m = *s.SQLFieldDefs.GetDef(5);
  EXPECT_TRUE(m.newMinValue && m.newMaxValue);
  EXPECT_EQ(m.MinValue.AsInt64(), 3);
  EXPECT_TRUE(m.MaxValue.IsNull());
}

// Stored forms: arithmetic is folded (2 + 3 to 5), and a quoted 'current_date' becomes
// CURRENT_DATE. A text literal is wrapped in double quotes with any inner one doubled, e.g. 'a"b'
// becomes "a""b".
TEST(DDLParseTest, DefaultsAndTheirStoredForm) {
  struct Case {
    const char* Default;
    bool Null;
    TZDXBaseFieldType Type;  // bftUnknown: any
    std::string Stored;      // as wide text, UTF-8 here
  } cases[] = {
      {"5", false, bftSignedInt64, "5"},
      {"2.5", false, bftDouble, "2.5"},
      {"NOW", false, bftUnknown, "NOW"},
      {"'current_date'", false, bftUnknown, "CURRENT_DATE"},
      {"NULL", true, bftUnknown, ""},
      {"2 + 3", false, bftUnknown, "5"},
      {"'x'", false, bftWideVarchar, "\"x\""},
      // A double quote in the text is doubled: the stored expression reads back as
      // the very text, never as a piece of an expression.
      {"'a\"b'", false, bftWideVarchar, "\"a\"\"b\""},
      {"'x\" + SYSDATE + \"'", false, bftWideVarchar, "\"x\"\" + SYSDATE + \"\"\""},
  };
  for (const Case& c : cases) {
    Parsed<TZDXDDLCreateTable> p(
        std::string("CREATE TABLE t (c VARCHAR(30) DEFAULT ") + c.Default + " NOT NULL)", 1);
    const TSQLFieldDef& def = *p.Statement->SQLFieldDefs.GetDef(0);
    EXPECT_TRUE(def.newDefaultValue) << c.Default;
    EXPECT_TRUE(def.Required) << c.Default << ": the options after the default are read";
    EXPECT_EQ(def.DefaultValue.IsNull(), c.Null) << c.Default;
    // A NULL default has no stored text to compare, so only IsNull is checked.
    if (c.Null) continue;
    if (c.Type != bftUnknown) {
      EXPECT_EQ(def.DefaultValue.DataType(), c.Type) << c.Default;
    }
    EXPECT_EQ(def.DefaultValue.AsAnsiString(), c.Stored) << c.Default;
  }
}

// Indexes come out in declaration order: first the column-level UNIQUE on a and PRIMARY KEY on b,
// then the three table-level clauses, five in all. Only the last two carry names.
TEST(DDLParseTest, IndexConstraintsAndTheirNames) {
  Parsed<TZDXDDLCreateTable> p(
      "CREATE TABLE t (ID AUTOINC, a INTEGER UNIQUE, b INTEGER PRIMARY KEY, INDEX (a, b DESC "
      "NOCASE), "
      "PRIMARY KEY pk (ID), UNIQUE INDEX u (b ASC CASE))",
      1);
  const auto& ix = p.Statement->Indexes;
  ASSERT_EQ(ix.size(), 5u);
  EXPECT_TRUE(ix[0].Unique);
  EXPECT_TRUE(ix[1].Primary);
  EXPECT_EQ(ix[2].IndexFields.size(), 2u);
  EXPECT_TRUE(ix[2].IndexFields[1].desc && ix[2].IndexFields[1].nocase);
  EXPECT_EQ(ix[3].IndexName, "pk");
  EXPECT_TRUE(ix[3].Primary);
  EXPECT_EQ(ix[4].IndexName, "u");
  EXPECT_TRUE(ix[4].Unique);
  // ASC and CASE spell out the defaults, so neither flag is set on b.
  EXPECT_FALSE(ix[4].IndexFields[0].desc || ix[4].IndexFields[0].nocase);
}

TEST(DDLParseTest, IndexTransactionAndRenameStatements) {
  {
    // PASSWORD inside the field list is taken as an option, not a field, so All yields only a;b.
    // The Desc and NoCase selections keep just the fields flagged that way.
    Parsed<TZDXDDLCreateIndex> p("CREATE UNIQUE INDEX ix ON f.t (a DESC, b NOCASE, PASSWORD 'pw')",
                                 1);
    EXPECT_TRUE(p.Statement->Unique);
    EXPECT_EQ(p.Statement->IndexName, "ix");
    EXPECT_EQ(p.Statement->DatabaseFileName, "f");
    EXPECT_EQ(p.Statement->Password, "pw");
    EXPECT_EQ(JoinIndexFields(p.Statement->ZDXIndexFields, TZDXIndexFieldSelection::All, ';'),
              "a;b");
    EXPECT_EQ(JoinIndexFields(p.Statement->ZDXIndexFields, TZDXIndexFieldSelection::Desc, ';'),
              "a");
    EXPECT_EQ(JoinIndexFields(p.Statement->ZDXIndexFields, TZDXIndexFieldSelection::NoCase, ';'),
              "b");
  }
  struct DropCase {
    const char* Sql;
    const char* File;
    const char* Table;
    const char* Index;
  } drops[] = {{"DROP INDEX t.ix", "", "t", "ix"},
               {"DROP INDEX f.t.ix PASSWORD 'p'", "f", "t", "ix"}};
  for (const DropCase& c : drops) {
    Parsed<TZDXDDLDropIndex> p(c.Sql, 1);
    EXPECT_EQ(p.Statement->DatabaseFileName, c.File) << c.Sql;
    EXPECT_EQ(p.Statement->TableName, c.Table) << c.Sql;
    EXPECT_EQ(p.Statement->IndexName, c.Index) << c.Sql;
  }
  // FFlush is set only when FLUSH follows COMMIT WORK. Skip 0 leaves the lexer where
  // GetNextCommand put it.
  EXPECT_TRUE((Parsed<TZDXSQLCommit>("COMMIT WORK FLUSH", 0).Statement->FFlush));
  EXPECT_FALSE((Parsed<TZDXSQLCommit>("COMMIT WORK", 0).Statement->FFlush));
  struct AlterCase {
    const char* Sql;
    int Skip;
    TAlterType Type;
    const char* Old;
    const char* New;
  } alters[] = {
      {"ALTER TABLE t RENAME COLUMN a TO b", 1, atRenameColumn, "a", "b"},
      {"ALTER TABLE t RENAME a TO b", 1, atRenameColumn, "a", "b"},
      {"ALTER TABLE t RENAME TO u", 1, atRenameTable, "", "u"},
      {"RENAME TABLE t TO u", 2, atRenameTable, "", "u"},
      {"RENAME t TO u", 1, atRenameTable, "", "u"},
  };
  for (const AlterCase& c : alters) {
    // Text starting with RENAME is parsed as TZDXDDLRenameTable; its unique_ptr converts to one of
    // TZDXDDLAlterTable only because it derives from it. The temporary Parsed, lexer included,
    // dies at the end of the statement, while the moved-out statement lives on in s.
    std::unique_ptr<TZDXDDLAlterTable> s =
        c.Skip == 2 || std::string(c.Sql).rfind("RENAME", 0) == 0
            ? std::unique_ptr<TZDXDDLAlterTable>(
                  std::move(Parsed<TZDXDDLRenameTable>(c.Sql, c.Skip).Statement))
            : std::move(Parsed<TZDXDDLAlterTable>(c.Sql, c.Skip).Statement);
    EXPECT_EQ(s->TableName, "t") << c.Sql;
    EXPECT_EQ(s->AlterType, c.Type) << c.Sql;
    // A table rename fills NewTableName. A column rename, with or without the word COLUMN, fills
    // the two name lists with one entry each.
    if (c.Type == atRenameTable) {
      EXPECT_EQ(s->NewTableName, c.New) << c.Sql;
    } else {
      EXPECT_EQ(s->RenameColumnOldNamesList, std::vector<std::string>{c.Old}) << c.Sql;
      EXPECT_EQ(s->RenameColumnNewNamesList, std::vector<std::string>{c.New}) << c.Sql;
    }
  }
}

// --- syntax errors, raised before anything runs

TEST_F(DDLTest, SyntaxErrorsCarryTheirCodes) {
  // The code names the fault. 30292 is an increment that is no integer, whether a name, a minus
  // before a name, or -1.5, and 30291 is a number out of range. 4294967396 is 2^32 + 100, which a
  // 32-bit cut would turn into 100; 265 cut to a byte would be 9.
  struct Case {
    const char* Sql;
    std::int32_t Code;
  } cases[] = {
      {"CREATE TABLE", 30249},
      {"CREATE TABLE t a INTEGER", 30226},
      {"CREATE TABLE t (5 INTEGER)", 30227},
      {"CREATE TABLE t (a 'INTEGER')", 30228},
      {"CREATE TABLE t (a INTEGER FOO 5)", 30229},
      {"CREATE TABLE t (x FOO)", 30232},
      {"CREATE TABLE t (s VARCHAR)", 30233},
      {"CREATE TABLE t (s VARCHAR(x))", 30235},
      {"CREATE TABLE t (s VARCHAR(5 6))", 30236},
      {"CREATE TABLE t (n INTEGER NOT 5)", 30237},
      {"CREATE TABLE t (n INTEGER NOT DEFAULT)", 2011},
      {"CREATE TABLE t (a INTEGER) x", 30246},
      {"CREATE TABLE IF t (a INTEGER)", 30486},
      {"CREATE TABLE IF NOT t (a INTEGER)", 30487},
      {"CREATE TABLE t (IF a INTEGER)", 30488},
      {"CREATE TABLE t (IF NOT a INTEGER)", 30489},
      {"CREATE TABLE t (a INTEGER, UNIQUE a (a))", 30267},
      {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))", 30268},
      {"CREATE TABLE t (a INTEGER, INDEX 5 (a))", 30269},
      {"CREATE TABLE t (a INTEGER, INDEX (5))", 30274},
      {"CREATE TABLE t (ID AUTOINC(INCREMENT x))", 30292},
      {"CREATE TABLE t (ID AUTOINC(INCREMENT - x))", 30292},
      {"CREATE TABLE t (ID AUTOINC(INCREMENT -1.5))", 30292},
      {"CREATE TABLE t (ID AUTOINC(INCREMENT 99999999999999999999))", 30291},
      // An option value is never cut to fit its field.
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE 4294967396)", 30291},
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE 0)", 30291},
      {"CREATE TABLE t (b BLOB BLOBCOMPRESSIONMODE 265)", 30291},
      {"CREATE TABLE t (ID AUTOINC(FOO))", 30294},
      {"CREATE TABLE t (ID AUTOINC(VARCHAR))", 30295},
      {"CREATE TABLE t (c INTEGER DEFAULT a)", 30297},
      {"CREATE TABLE t (c INTEGER DEFAULT 1 DEFAULT 2)", 30299},
      {"DROP TABLE", 30251},
      {"DROP TABLE IF", 30161},
      {"ALTER TABLE", 30261},
      {"ALTER TABLE t RENAME", 30161},
      {"DROP INDEX", 30278},
      {"CREATE TABLE t (a INTEGER DEFAULT)", 30297},
      // Declared sizes no record can hold are refused while parsing.
      {"CREATE TABLE t (s VARCHAR(2147483647))", 30570},
      {"CREATE TABLE t (s VARCHAR(99999999999999999999))", 30570},
      {"DROP TABLE IF t", 30485},
      {"DROP TABLE t x y", 30246},
      {"TRUNCATE", 30490},
      {"TRUNCATE TABLE t x y", 30246},
      {"ALTER TABLE t 5", 30253},
      {"ALTER TABLE t SELECT", 30252},
      {"ALTER TABLE t RENAME COLUMN a b", 30352},
      {"RENAME t u", 30355},
      {"CREATE UNIQUE t", 30267},
      {"CREATE UNIQUE TABLE t", 30268},
      {"CREATE INDEX (a) ON t", 30269},
      {"CREATE INDEX ix t", 30270},
      {"CREATE INDEX ix FROM t", 30271},
      {"CREATE INDEX ix ON t a", 30273},
      {"CREATE INDEX ix ON t (5)", 30274},
      {"CREATE INDEX ix ON t (a, PASSWORD x)", 30275},
      {"CREATE INDEX ix ON t (PASSWORD 'p' a)", 30276},
      {"DROP INDEX f.t.", 30281},
      {"DROP INDEX ix", 30498},
      {"DROP INDEX f.t.ix PASSWORD x", 30282},
      {"START", 30459},
      {"START WORK", 30460},
  };
  // Every case runs through its own processor. The check after the loop shows none created t, not
  // even "CREATE TABLE t (a INTEGER) x", whose full definition is followed only by a stray token.
  for (const Case& c : cases) EXPECT_EQ(Code(c.Sql), c.Code) << c.Sql;
  // Nothing ran.
  EXPECT_FALSE(Exists("t"));
}

// --- execution

TEST_F(DDLTest, CreateTableMakesColumnsAndIndexes) {
  // Constraint indexes get names built from their columns: the primary key on ID becomes C_PK$ID,
  // UNIQUE on a becomes C_Unique$a, and the unnamed INDEX (a, b DESC) becomes i$a$b.
  Run("CREATE TABLE t (ID AUTOINC, Name VARCHAR(40) NOT NULL, PRIMARY KEY (ID))");
  Run("CREATE TABLE u (a INTEGER UNIQUE, b INTEGER, INDEX (a, b DESC))");
  auto t = Opened("t");
  const TZDXAdvIndexDef* pk = t->AdvIndexDefs().Find("C_PK$ID");
  ASSERT_NE(pk, nullptr);
  EXPECT_NE(pk->Options & data::ixPrimary, 0);
  EXPECT_TRUE(t->AdvFieldDefs().Find("NAME")->Required);
  EXPECT_EQ(t->AdvFieldDefs().Find("NAME")->Size, 40);
  auto u = Opened("u");
  const TZDXAdvIndexDef* unique = u->AdvIndexDefs().Find("C_Unique$a");
  ASSERT_NE(unique, nullptr);
  EXPECT_NE(unique->Options & data::ixUnique, 0);
  const TZDXAdvIndexDef* plain = u->AdvIndexDefs().Find("i$a$b");
  ASSERT_NE(plain, nullptr);
  // DescFields lists only the columns marked DESC, here b alone.
  EXPECT_EQ(plain->DescFields, "b");
  // Existing: refused without IF NOT EXISTS, left alone with it.
  EXPECT_EQ(Code("CREATE TABLE t (x INTEGER)"), 30247);
  Run("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
  // t keeps ID and Name, and x was never added.
  EXPECT_EQ(Columns("t"), (std::vector<std::string>{"ID", "Name"}));
  // A size no record can hold is refused by the table before it lays anything out.
  const auto [code, text] =
      RaisedCodeAndText([&] { Run("CREATE TABLE big (a VARCHAR(9000000), b VARCHAR(9000000))"); });
  EXPECT_EQ(code, 30248) << text;
  EXPECT_FALSE(Exists("big"));
}

// A text default with a double quote is stored so that it reads back as the
// text written; one stored by an older program in plain double quotes still
// reads as its text.
TEST_F(DDLTest, TextDefaultsKeepTheirQuotes) {
  Run("CREATE TABLE t (n INTEGER, a VARCHAR(30) DEFAULT 'a\"b', b VARCHAR(30) DEFAULT 'x\" + "
      "SYSDATE + \"', "
      "c VARCHAR(30) DEFAULT 'plain')");
  // o is built through the table component rather than SQL, so its default is stored exactly as
  // given, in plain double quotes with nothing doubled.
  auto old = Table("o");
  old->AdvFieldDefs().Add("n", aftInteger, 0, false);
  old->AdvFieldDefs().Add("c", aftString, 30, false)->DefaultValue().SetAsWideString(u"\"older\"");
  old->CreateTable();
  // Only n is set, so every text column of both tables takes its default.
  for (const char* table : {"t", "o"}) Append(table, {{"n", 1}});
  auto t = Opened("t");
  EXPECT_EQ(t->FieldByName("a").AsString(), "a\"b");
  // SYSDATE comes back as text, not evaluated.
  EXPECT_EQ(t->FieldByName("b").AsString(), "x\" + SYSDATE + \"");
  EXPECT_EQ(t->FieldByName("c").AsString(), "plain");
  EXPECT_EQ(Opened("o")->FieldByName("c").AsString(), "older");
}

TEST_F(DDLTest, DropTruncateAndTheirFailures) {
  // Two records go in, then TRUNCATE empties t. The TABLE form then runs on the already empty
  // table without raising.
  Run("CREATE TABLE t (a INTEGER)");
  Append("t", {{"a", 1}});
  Append("t", {{"a", 2}});
  Run("TRUNCATE t");
  EXPECT_EQ(Opened("t")->RecordCount(), 0);
  Run("TRUNCATE TABLE t");
  EXPECT_EQ(Code("TRUNCATE missing"), 30491);
  Run("DROP TABLE t");
  EXPECT_FALSE(Exists("t"));
  // A second DROP of the now missing table raises nothing, just as the IF EXISTS form does;
  // otherwise Run would fail the test.
  Run("DROP TABLE t");
  Run("DROP TABLE IF EXISTS t");
}

TEST_F(DDLTest, AlterTableChangesColumnsAndKeepsRecords) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Append("t", {{"a", 1}, {"b", 10}});
  Append("t", {{"a", 2}, {"b", 20}});
  // One ADD may hold columns and an index; the unnamed index on c becomes i$c.
  Run("ALTER TABLE t ADD (c INTEGER, INDEX (c))");
  EXPECT_EQ(Columns("t"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(Opened("t")->AdvIndexDefs().Find("i$c"), nullptr);
  const auto [code, text] = RaisedCodeAndText([&] { Run("ALTER TABLE t ADD (c INTEGER)"); });
  EXPECT_EQ(code, 30265);
  EXPECT_NE(text.find("A field with the name 'c' already exists"), std::string::npos) << text;
  // IF NOT EXISTS skips c without raising, while d is still added in the same statement.
  Run("ALTER TABLE t ADD (IF NOT EXISTS c INTEGER, d VARCHAR(5))");
  Run("ALTER TABLE t MODIFY (d VARCHAR(80))");
  EXPECT_EQ(Opened("t")->AdvFieldDefs().Find("d")->Size, 80);
  // ALTER failures share 30265: a missing column here, a column an index holds, or a missing table
  // below.
  EXPECT_EQ(Code("ALTER TABLE t MODIFY (zz INTEGER)"), 30265);
  // A column an index uses stays until the index goes.
  EXPECT_EQ(Code("ALTER TABLE t DROP c, d"), 30265);
  // Dropping the index first frees c for the DROP that follows.
  Run("DROP INDEX t.i$c");
  Run("ALTER TABLE t DROP c, d");
  Run("ALTER TABLE t RENAME COLUMN a TO x");
  Run("ALTER TABLE t RENAME b TO y");
  EXPECT_EQ(Columns("t"), (std::vector<std::string>{"x", "y"}));
  Run("ALTER TABLE t RENAME TO u");
  Run("RENAME TABLE u TO v");
  Run("RENAME v TO w");
  EXPECT_FALSE(Exists("t"));
  auto w = Opened("w");
  EXPECT_EQ(w->RecordCount(), 2);
  w->First();
  // Records survive every rebuild and rename. The first holds x = 1 and y = 10, so the sum is 11.
  EXPECT_EQ(w->FieldByName("x").AsInteger() + w->FieldByName("y").AsInteger(), 11);
  w->Close();
  EXPECT_EQ(Code("ALTER TABLE missing ADD (c INTEGER)"), 30265);
  // Nothing is left aside by the rebuilds.
  data::TStringList names;
  FDb->GetTablesList(names);
  EXPECT_EQ(names.Count(), 1);
}

TEST_F(DDLTest, IndexesAndTransactions) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // DESC on a and NOCASE on b land in DescFields and CaseInsFields, each listing only its own
  // column.
  Run("CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE)");
  {
    auto t = Opened("t");
    const TZDXAdvIndexDef* ix = t->AdvIndexDefs().Find("ix");
    ASSERT_NE(ix, nullptr);
    EXPECT_NE(ix->Options & data::ixUnique, 0);
    EXPECT_EQ(ix->DescFields, "a");
    EXPECT_EQ(ix->CaseInsFields, "b");
  }
  Run("DROP INDEX t.ix");
  EXPECT_EQ(Opened("t")->AdvIndexDefs().Find("ix"), nullptr);
  Run("START TRANSACTION");
  EXPECT_TRUE(FDb->InTransaction());
  // The database component's refusals pass unchanged.
  EXPECT_ANY_THROW(Run("START TRANSACTION"));
  EXPECT_EQ(Code("CREATE TABLE u (a INTEGER)"), 30248);
  // Append posts through its own component on "D", so the record belongs to the open transaction
  // and ROLLBACK removes it, leaving 0.
  Append("t", {{"a", 1}});
  Run("ROLLBACK");
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(Opened("t")->RecordCount(), 0);
  // Both statements run in one call; after COMMIT WORK FLUSH no transaction remains.
  Run("START TRANSACTION; COMMIT WORK FLUSH");
  EXPECT_FALSE(FDb->InTransaction());
}

// A rebuild sets the table aside under "OLD_<name>_" and a GUID, a name the
// table list must hold whole (255 bytes): a table whose name leaves no room
// for that is refused before anything moves, never rebuilt half-way.
TEST_F(DDLTest, AlterTableOfANameTooLongToSetAsideChangesNothing) {
  // 212 is the longest name that still fits and 213 is one byte more. Each pass starts with no
  // table, since the last DROP removes its own.
  for (const std::size_t length : {std::size_t{212}, std::size_t{213}}) {
    const std::string name(length, 'n');
    Run("CREATE TABLE " + name + " (a INTEGER)");
    Run("INSERT INTO " + name + " VALUES (7)");
    const bool fits = length <= 212;
    // RaisedCodeAndText gives 0 when nothing was raised, so 0 here means the ALTER went through.
    const auto [code, message] = RaisedCodeAndText([&] { Run("ALTER TABLE " + name + " ADD (b INTEGER)"); });
    EXPECT_EQ(code, fits ? 0 : 30265) << length;
    EXPECT_TRUE(fits || message.find("too long") != std::string::npos) << message;
    data::TStringList names;
    FDb->GetTablesList(names);
    // Either way only the named table is listed. On refusal it keeps its one column and its one
    // record.
    ASSERT_EQ(names.Count(), 1) << length;
    EXPECT_EQ(names[0], name);
    EXPECT_EQ(Columns(name), fits ? (std::vector<std::string>{"a", "b"}) : (std::vector<std::string>{"a"}))
        << length;
    EXPECT_EQ(Opened(name)->RecordCount(), 1) << length;
    Run("DROP TABLE " + name);
  }
}

// A database that cannot be read answers no question of existence: CREATE
// TABLE raises and leaves the file as it was.
TEST_F(DDLTest, CreateTableNeverReplacesWhatItCannotRead) {
  const std::string junk = Path("junk.zdx");
  // junk.zdx holds 8192 bytes of 'x', nothing the engine wrote.
  const std::string bytes(8192, 'x');
  {
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The quoted path before .t names the database file directly. Any nonzero code passes, since
  // only the refusal and the unchanged size matter.
  EXPECT_NE(Code("CREATE TABLE \"" + junk + "\".t (a INTEGER)"), 0);
  // The same 8192 bytes remain: the file was neither grown nor cut down.
  EXPECT_EQ(std::filesystem::file_size(junk), bytes.size());
}

// A transaction's changes, made through SQL, are seen by another process only
// once committed, and never after a rollback. The child is forked before the
// parent opens the file, so it shares no open file with it.
TEST_F(DDLTest, AnotherProcessSeesATransactionOnlyAfterItsCommit) {
  Run("CREATE TABLE t (a INTEGER)");
  // The query is dropped and the database closed before the switch to multi-user. The database
  // reopens only after the child reports 'r'.
  FQuery.reset();
  FDb->Close();
  FDb->SetMultiUser(true);
  const std::string file = Path("d.zdx");
  // The child sends 'r' once connected, then one digit of t's record count for each 'c'. Any other
  // byte ends the loop with exit 0. A digit covers counts 0 to 9, and this test never passes 3.
  TForkedChild child([&](const TForkedChild::Channel& parent) {
    auto db = MakeDatabase("Child", file);
    db->SetMultiUser(true);
    db->SetSilentMode(true);
    db->Open();
    // The processes take turns: a lock the parent holds is no reason to wait.
    rtl::FakeClock clock;
    rtl::ScopedClock timeless(clock);
    parent.Send('r');
    for (char c = parent.Receive(); c == 'c'; c = parent.Receive()) {
      TZDXTable t;
      t.SetDatabaseName("Child");
      t.SetTableName("t");
      t.Open();
      // '0' + count, e.g. 2 records sends '2'; seen() subtracts '0' back.
      parent.Send(static_cast<char>('0' + t.RecordCount()));
      t.Close();
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 'r');
  FDb->Open();
  FQuery = std::make_unique<TZDXTable>();
  FQuery->SetDatabaseName("D");
  const auto seen = [&] {
    child.Send('c');
    return child.Receive() - '0';
  };
  EXPECT_EQ(seen(), 0);
  // Two inserts in one open transaction: the child still counts 0 until COMMIT shows it 2.
  Run("START TRANSACTION; INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  EXPECT_EQ(seen(), 0);
  Run("COMMIT");
  EXPECT_EQ(seen(), 2);
  Run("START TRANSACTION; INSERT INTO t VALUES (3)");
  // The parent's own view counts the uncommitted third record, 3, while the child stays at 2.
  // After ROLLBACK both agree on 2.
  EXPECT_EQ(Opened("t")->RecordCount(), 3);
  EXPECT_EQ(seen(), 2);
  Run("ROLLBACK");
  EXPECT_EQ(seen(), 2);
  EXPECT_EQ(Opened("t")->RecordCount(), 2);
  // 'q' ends the child's loop, so Wait returns its 0.
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

// ALTER TABLE rebuilds the table in steps each committed on its own. A child
// stopped at every flush of it leaves, once the database is connected again,
// the table with every record in the old or the new structure and nothing aside.
TEST_F(DDLTest, AlterTableCutShortAtAnyFlushLosesNoRecord) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), INDEX (a))");
  // Five records with a from 1 to 5, so every check after a cut expects a count of 5 and a sum of
  // 15.
  for (int i = 1; i <= 5; ++i) Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 'r')");
  FQuery.reset();
  FDb->Close();
  const std::string file = Path("d.zdx");
  const std::string pristine = Path("pristine.zdx");
  // pristine keeps the closed file as it was before any ALTER, and each pass restores it, so every
  // k starts from the same bytes.
  std::filesystem::copy_file(file, pristine);
  constexpr int kStopped = 86;
  bool finished = false;
  // k is the Sync at which the child stops: 1, 2, and so on, until a pass finishes the ALTER
  // before its k-th Sync and ends the loop. 400 bounds it.
  for (std::uint64_t k = 1; !finished && k < 400; ++k) {
    std::filesystem::copy_file(pristine, file, std::filesystem::copy_options::overwrite_existing);
    TForkedChild child([&](const TForkedChild::Channel&) {
      auto plan = std::make_shared<os::TFaultPlan>();
      os::TFaultInjectingFileSystem faults(os::PosixFileSystem(), plan);
      os::ScopedFileSystem installed(faults);
      // The child opens the database only after the faulting file system is installed, so every
      // file call of the ALTER goes through it.
      FDb->Open();
      FQuery = std::make_unique<TZDXTable>();
      FQuery->SetDatabaseName("D");
      plan->SetStopMode(os::TStopMode::Exit, kStopped);
      // The k-th Sync makes the child exit with kStopped, 86, as if cut off at that flush.
      plan->Arm(os::TFileOperation::Sync, k, os::TFault::Stop);
      Run("ALTER TABLE t ADD (c INTEGER)");
      return 0;
    });
    ASSERT_TRUE(child.Started());
    const int code = child.Wait();
    // Exit 0 means the ALTER ran to the end before its k-th Sync; any code but 0 or 86 is a
    // failure of its own.
    ASSERT_TRUE(code == 0 || code == kStopped) << "k = " << k << ", exit " << code;
    finished = code == 0;
    // Reopening in the parent is the reconnection after the cut. It expects one table, five
    // records and a sum of 15, and column c only when the ALTER finished.
    FDb->Open();
    data::TStringList names;
    FDb->GetTablesList(names);
    EXPECT_EQ(names.Count(), 1) << "k = " << k;
    auto t = Opened("t");
    EXPECT_EQ(t->RecordCount(), 5) << "k = " << k;
    int sum = 0;
    for (t->First(); !t->Eof(); t->Next()) sum += t->FieldByName("a").AsInteger();
    EXPECT_EQ(sum, 15) << "k = " << k;
    EXPECT_TRUE(!finished || t->FindField("c") != nullptr) << "k = " << k;
    // The table component goes before the database closes, ahead of the next pass overwriting the
    // file.
    t.reset();
    FDb->Close();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
