// The command base of the statements: the token operations, aliases, table
// references, name and column lists with their errors, and the table components
// a statement reaches a named table through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

// A statement that parses nothing, so each test drives the base's parsers itself.
class ProbeCommand final : public TZDXSQLCommand {
 public:
  // Forwards the lexer and query to the base; every probe here passes a null query.
  ProbeCommand(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  // Parse and ExecSQL do nothing, so the command moves through its tokens only when a test calls
  // the base's parsers.
  void Parse() override {}
  void ExecSQL(TZDXDataSet*, bool, bool, bool&, TZDXAOColumns*, TZDXCursor*) override {}
};

// One command of Sql, its lexer and a probe on its first token.
struct Probe {
  // Params is needed only where the SQL refers to parameters such as :a. Without it, no parameter
  // resolves.
  explicit Probe(const std::string& Sql, const TZDXSQLParams* Params = nullptr)
      : Lexer(Sql, Params, false) {
    // Selects the first command before the command object is made, because Create starts the
    // command on the lexer's current token.
    Lexer.GetNextCommand();
    Command = TZDXSQLCommand::Create<ProbeCommand>(Lexer, nullptr);
  }
  // The current token's text, "<end>" at the end of the command.
  std::string Current() {
    // GetCurrentToken reloads Token from the lexer and answers false once the command has no
    // tokens left, so "<end>" never depends on Token.Text.
    return Command->GetCurrentToken() ? Command->Token.Text : std::string("<end>");
  }
  // Declared before Command, so the lexer is built first and destroyed last. The command reads its
  // tokens through it for its whole life.
  TZDXLexer Lexer;
  std::unique_ptr<ProbeCommand> Command;
};

// "a, 'b'" lexes to three tokens: a word, a comma and a quoted string.
TEST(SQLCommandTest, CreateStartsOnTheCurrentTokenAndTokensStepToTheEnd) {
  Probe p("a, 'b'");
  EXPECT_EQ(p.Command->Token.Text, "a");
  EXPECT_EQ(p.Command->RowsAffected, 0);
  EXPECT_FALSE(p.Command->IntoMemory);
  EXPECT_TRUE(p.Command->GetNextToken());
  EXPECT_EQ(p.Command->Token.TokenType, tktComma);
  EXPECT_TRUE(p.Command->GetNextToken());
  EXPECT_EQ(p.Command->Token.TokenType, tktQuotedString);
  // A step past the last token answers false and resets the token's type to tktNone.
  EXPECT_FALSE(p.Command->GetNextToken());
  EXPECT_EQ(p.Command->Token.TokenType, tktNone);
  EXPECT_FALSE(p.Command->GetCurrentToken());
}

TEST(SQLCommandTest, NextTokenOfTypesDemandsAToken) {
  // A set that accepts only plain words; quoted strings, numbers and punctuation fall outside it.
  const TTokenTypes words = TokenTypeSet({tktString});
  {
    Probe p("a b");
    // Steps from 'a' to 'b', which is a word, so the call passes and 'b' is current.
    EXPECT_TRUE(p.Command->GetNextTokenOfTypes(words, ZDXErrSQLPseudonymExpected));
    EXPECT_EQ(p.Command->Token.Text, "b");
    // -1 only answers; the end raises nothing then.
    EXPECT_FALSE(p.Command->GetNextTokenOfTypes(words, -1, ""));
  }
  {
    Probe p("a\n  5");
    const auto [code, text] = RaisedCodeAndText(
        [&] { p.Command->GetNextTokenOfTypes(words, ZDXErrSQLPseudonymExpected); });
    // A token of the wrong kind raises the code that was passed in, here
    // ZDXErrSQLPseudonymExpected.
    EXPECT_EQ(code, 30177);
    EXPECT_NE(text.find("but '5' found at line 2, column 3"), std::string::npos) << text;
  }
  {
    // Any kind is accepted when the set is empty.
    Probe p("a 5");
    // 0 is the empty set, which accepts any kind, so '5' is taken.
    EXPECT_TRUE(p.Command->GetNextTokenOfTypes(0, ZDXErrSQLPseudonymExpected));
  }
  {
    // The end of the command is reported at its last token.
    Probe p("a  bb");
    // Moves onto 'bb', the last token, so the next step runs past the end.
    p.Command->GetNextToken();
    const auto [code, text] = RaisedCodeAndText(
        [&] { p.Command->GetNextTokenOfTypes(words, ZDXErrSQLPseudonymExpected); });
    // Running past the end raises 30161, not the passed code. The place given is that of 'bb',
    // which starts at column 4 after two spaces.
    EXPECT_EQ(code, 30161);
    EXPECT_NE(text.find("at line 1, column 4"), std::string::npos) << text;
  }
}

TEST(SQLCommandTest, PseudonymsWithAndWithoutAs) {
  TZDXSQLParams params;
  // The parameter is named A, yet ":a" below resolves to it, so the lookup ignores case.
  TZDXSQLParam* a = params.AddCreated();
  a->Name = "A";
  a->SetAsAnsiString("from param");
  struct Case {
    const char* Sql;
    bool Found;
    const char* Alias;
    const char* After;
  };
  // Found is what CheckPseudonym answers, and After is the token it leaves current. When nothing
  // is found the token stays where it was, and a quoted string shows its text without quotes.
  const Case cases[] = {
      {"x rest", true, "x", "rest"},
      {"AS x", true, "x", "<end>"},
      {"AS \"two words\" ,", true, "two words", ","},
      {"[b c] d", true, "b c", "d"},
      {":a", true, "from param", "<end>"},
      {"AS :a", true, "from param", "<end>"},
      // A reserved word, quoted text or a comma is no alias without AS.
      {"WHERE x", false, "", "WHERE"},
      {"'q'", false, "", "q"},
      {", x", false, "", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    Probe p(c.Sql, &params);
    std::string alias;
    EXPECT_EQ(p.Command->CheckPseudonym(alias), c.Found);
    EXPECT_EQ(alias, c.Alias);
    EXPECT_EQ(p.Current(), c.After);
  }
  // Once AS is read an alias is required, so a comma, a reserved word or a number raises 30177.
  for (const char* sql : {"AS ,", "AS WHERE", "AS 5"}) {
    Probe p(sql);
    std::string alias;
    EXPECT_EQ(RaisedCode([&] { p.Command->CheckPseudonym(alias); }), 30177) << sql;
  }
  // AS as the last token raises the end-of-command code 30161 instead.
  Probe end("AS");
  std::string alias;
  EXPECT_EQ(RaisedCode([&] { end.Command->CheckPseudonym(alias); }), 30161);
}

TEST(SQLCommandTest, TableReferences) {
  TZDXSQLParams params;
  // Each of these four parameters stands in for one part of a table reference: the file, the
  // table, the alias and the password.
  const std::pair<const char*, const char*> values[] = {
      {"F", "param.zdx"}, {"T", "ptable"}, {"A", "palias"}, {"P", "psecret"}};
  for (const auto& [name, value] : values) {
    TZDXSQLParam* p = params.AddCreated();
    p->Name = name;
    p->SetAsAnsiString(value);
  }
  struct Case {
    const char* Sql;
    const char* File;
    const char* Table;
    bool InMemory;
    const char* Password;
    const char* Alias;
    const char* After;
  };
  // The word before a dot is the file, whether quoted or bracketed; MEMORY sets InMemory. Even a
  // reserved word such as select is taken as the table name, and the word after it becomes the
  // alias.
  const Case cases[] = {
      {"MEMORY \"db file.zdx\".t AS a PASSWORD 'p w' rest", "db file.zdx", "t", true, "p w", "a",
       "rest"},
      {"t", "", "t", false, "", "", "<end>"},
      {"[my table] x, u", "", "my table", false, "", "x", ","},
      {"t WHERE a = 1", "", "t", false, "", "", "WHERE"},
      {"'f'.[t] PASSWORD \"s\"", "f", "t", false, "s", "", "<end>"},
      {":F.:T :A PASSWORD :P", "param.zdx", "ptable", false, "psecret", "palias", "<end>"},
      {"select x", "", "select", false, "", "x", "<end>"},
      {"MEMORY t", "", "t", true, "", "", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    Probe p(c.Sql, &params);
    // Each output starts as "old", and inMemory starts as the opposite of the expected value. An
    // empty or false result therefore proves the parser wrote it.
    std::string file = "old", table = "old", password = "old", alias = "old";
    bool inMemory = !c.InMemory;
    p.Command->ParseTableName(file, table, inMemory, password, alias);
    EXPECT_EQ(file, c.File);
    EXPECT_EQ(table, c.Table);
    EXPECT_EQ(inMemory, c.InMemory);
    EXPECT_EQ(password, c.Password);
    EXPECT_EQ(alias, c.Alias);
    EXPECT_EQ(p.Current(), c.After);
  }

  // Each pair gives the SQL and the code it raises. 30161 appears wherever the command ends while
  // a part is still required.
  const std::pair<const char*, std::int32_t> errors[] = {
      {"(a)", 30230},        {"5", 30230},    {"MEMORY ,", 30231},  {"MEMORY", 30161},
      {"f. ,", 30230},       {"f.", 30161},   {"t PASSWORD 5", 30238},
      {"t PASSWORD x", 30238}, {"t PASSWORD", 30161}, {"t AS ,", 30177},
  };
  for (const auto& [sql, code] : errors) {
    Probe p(sql);
    std::string file, table, password, alias;
    bool inMemory = false;
    EXPECT_EQ(RaisedCode([&] { p.Command->ParseTableName(file, table, inMemory, password, alias); }),
              code)
        << sql;
  }
}

TEST(SQLCommandTest, PasswordsAreRedactedInTokensAndMessages) {
  Probe p("\"db.zdx\".t PASSWORD 'se''cret' x");
  // The lexer's token dump must not contain any part of the password's text.
  EXPECT_EQ(p.Lexer.Test(false, true).find("cret"), std::string::npos);
  std::string file, table, password, alias;
  bool inMemory = false;
  p.Command->ParseTableName(file, table, inMemory, password, alias);
  // The doubled quote inside the string reads back as a single quote.
  EXPECT_EQ(password, "se'cret");
  EXPECT_EQ(p.Current(), "x");
  // A message that names the password's token shows it redacted.
  p.Lexer.SetCurrentTokenNo(4);
  // Loads token 4 into Token, so RaiseAtToken names it in its message.
  p.Command->GetCurrentToken();
  const auto [code, text] =
      RaisedCodeAndText([&] { p.Command->RaiseAtToken(ZDXErrSQLPseudonymExpected); });
  EXPECT_NE(text.find("but '***' found"), std::string::npos) << text;
  EXPECT_EQ(text.find("cret"), std::string::npos) << text;
  // Quoted text elsewhere stays as written.
  Probe q("'PASSWORD' 'kept'");
  EXPECT_EQ(q.Current(), "PASSWORD");
  q.Command->GetNextToken();
  EXPECT_EQ(q.Command->Token.Text, "kept");
}

TEST(SQLCommandTest, NameLists) {
  {
    Probe p("a, \"b c\", [d] rest");
    // ParseNameList appends to the list, so the entry already there stays first.
    std::vector<std::string> list{"kept"};
    p.Command->ParseNameList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b c", "d"}));
    EXPECT_EQ(p.Current(), "rest");
  }
  // A bad first name raises 10408 and a bad name after a comma raises 10406, with 30161 for a
  // trailing comma.
  const std::pair<const char*, std::int32_t> errors[] = {
      {", a", 10408}, {"5", 10408}, {"WHERE", 10408}, {"a, 5", 10406}, {"a, WHERE", 10406},
      {"a,", 30161},
  };
  for (const auto& [sql, code] : errors) {
    Probe p(sql);
    std::vector<std::string> list;
    EXPECT_EQ(RaisedCode([&] { p.Command->ParseNameList(list); }), code) << sql;
  }
  Probe p("a, 5");
  std::vector<std::string> list;
  const auto [code, text] = RaisedCodeAndText([&] { p.Command->ParseNameList(list); });
  EXPECT_NE(text.find("Unexpected token '5' found at line 1, column 4"), std::string::npos) << text;
}

TEST(SQLCommandTest, FieldLists) {
  {
    // t.b splits into a table name and a field name, while [c d] stays one name with its space.
    Probe p("a, t.b, [c d] rest");
    TZDXFields fields;
    p.Command->ParseFieldList(fields);
    ASSERT_EQ(fields.ItemCount(), 3);
    const std::pair<const char*, const char*> expected[] = {{"", "a"}, {"t", "b"}, {"", "c d"}};
    for (int i = 0; i < 3; ++i) {
      const TZDXSelectListItem& item = fields.Items[static_cast<std::size_t>(i)];
      EXPECT_EQ(item.TableName, expected[i].first);
      EXPECT_EQ(item.FieldName, expected[i].second);
      EXPECT_FALSE(item.IsExpression);
      EXPECT_FALSE(item.AllFields);
      EXPECT_EQ(item.ValueExpr, nullptr);
      EXPECT_TRUE(item.Pseudonym.empty());
    }
    EXPECT_EQ(p.Current(), "rest");
  }
  // A first item that is no field raises 10409, as does an expression anywhere. A single token
  // after a comma that is no name raises 10410 instead.
  const std::pair<const char*, std::int32_t> errors[] = {
      {"a + 1", 10409}, {"1", 10409}, {"a, b || 'x'", 10409}, {"a, 5", 10410},
      {"a, (b)", 10410}, {"a,", 30161}, {"*", 10409},
  };
  for (const auto& [sql, code] : errors) {
    Probe p(sql);
    TZDXFields fields;
    EXPECT_EQ(RaisedCode([&] { p.Command->ParseFieldList(fields); }), code) << sql;
  }
  Probe p("a,\n b + 1");
  TZDXFields fields;
  const auto [code, text] = RaisedCodeAndText([&] { p.Command->ParseFieldList(fields); });
  // The message cuts the expression to its first token followed by "...", and gives the place
  // where the expression starts.
  EXPECT_NE(text.find("Field name expected, but expression 'b...' found at line 2, column 2"),
            std::string::npos)
      << text;
}

TEST(SQLCommandTest, TableComponentsNameTheirDatabaseUniquely) {
  TZDXTable query;
  query.SetDatabaseName("QueryDb");
  TZDXTableComponent withFile =
      TZDXSQLCommand::CreateTableComponent(&query, "/tmp/other.zdx", false, "pw", "Docs");
  ASSERT_NE(withFile.Database(), nullptr);
  ASSERT_NE(withFile.Table(), nullptr);
  const std::string dbName = withFile.Database()->DatabaseName();
  EXPECT_EQ(dbName.rfind("TEMP_DB{", 0), 0u) << dbName;
  // The name is TEMP_DB, seven characters, followed by 38 more that begin with a brace.
  EXPECT_EQ(dbName.size(), 7u + 38u);
  EXPECT_EQ(withFile.Database()->DatabaseFileName(), "/tmp/other.zdx");
  EXPECT_EQ(withFile.Database()->Password(), "pw");
  EXPECT_TRUE(withFile.Database()->SilentMode());
  EXPECT_EQ(withFile.Table()->DatabaseName(), dbName);
  EXPECT_EQ(withFile.Table()->TableName(), "Docs");
  EXPECT_FALSE(withFile.Table()->InMemory());

  // Without a file the table is the query's database's; the component is made all
  // the same, under another name.
  TZDXTableComponent noFile = TZDXSQLCommand::CreateTableComponent(&query, "", false, "", "T");
  ASSERT_NE(noFile.Database(), nullptr);
  EXPECT_NE(noFile.Database()->DatabaseName(), dbName);
  EXPECT_EQ(noFile.Table()->DatabaseName(), "QueryDb");

  TZDXTableComponent memory = TZDXSQLCommand::CreateTableComponent(&query, "", true, "", "M");
  EXPECT_TRUE(memory.Table()->InMemory());
  // A query held in memory makes the table in memory even though false is passed.
  query.SetInMemory(true);
  TZDXTableComponent queryInMemory =
      TZDXSQLCommand::CreateTableComponent(&query, "", false, "", "Q");
  EXPECT_TRUE(queryInMemory.Table()->InMemory());

  // TakeTable hands the table to the caller and leaves the component without one; Free then drops
  // the database as well.
  std::unique_ptr<TZDXTable> taken = noFile.TakeTable();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(noFile.Table(), nullptr);
  noFile.Free();
  EXPECT_EQ(noFile.Database(), nullptr);
}

}  // namespace
