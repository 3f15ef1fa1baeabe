// The statement driver: blank scripts, the dispatch on first tokens with its
// errors, commands run strictly in order, rows summed, tokens after a query, and
// the one live statement. Stand-in statement classes record what the driver asks
// of them; the real classes are tested through the SQL test files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLProcessor.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

// Points at the running fixture's Log and is null outside a fixture, so events recorded then are
// dropped.
std::vector<std::string>* gLog = nullptr;

void Record(const std::string& Event) {
  if (gLog) gLog->push_back(Event);
}

// Records "Kind@token" when made (the token current at creation). A query reads
// SELECT up to FROM and a table reference, or a parenthesized group; any other
// statement reads to the end of its command and refuses a token "bad". Executing
// records "run Kind" and counts the command's tokens as the rows affected.
class StandIn : public TZDXSQLCommand {
 public:
  // The text recorded at creation shows which token the driver left current when it chose the
  // statement class.
  StandIn(TZDXLexer& Lexer, TZDXDataSet* Query, const char* Kind, bool IsQuery)
      : TZDXSQLCommand(Lexer, Query), FKind(Kind), FIsQuery(IsQuery) {
    Record(std::string(Kind) + "@" + Token.Text);
  }
  // Recording the release lets the tests see when the driver frees each statement and in what
  // order.
  ~StandIn() override { Record(std::string("free ") + FKind); }

  void Parse() override {
    if (!FIsQuery) {
      do {
        // Throwing from Parse makes this command fail the way a syntax error would, with code
        // 99999.
        if (Token.Text == "bad") throw EZDXException(99999, "bad token");
      } while (GetNextToken());
      return;
    }
    // A parenthesized query is read to its matching close. Then one more step is taken, so the
    // driver sees what follows: for "(SELECT a FROM t) b" that is 'b', which it rejects.
    if (Token.TokenType == tktLeftParenthesis) {
      int depth = 0;
      do {
        if (Token.TokenType == tktLeftParenthesis) ++depth;
        if (Token.TokenType == tktRightParenthesis) --depth;
        GetNextToken();
      } while (depth > 0);
      return;
    }
    while (!TokenIsReservedWord(Token, rwFROM)) GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    GetNextToken();
    std::string file, table, password, alias;
    bool inMemory = false;
    // Reads the table and an optional alias, so in "t x y" the token 'y' is left for the driver to
    // reject.
    ParseTableName(file, table, inMemory, password, alias);
  }
  void ExecSQL(TZDXDataSet*, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override {
    // The driver runs every statement as a root statement, with no parent column set and no parent
    // cursor.
    EXPECT_TRUE(IsRoot);
    EXPECT_EQ(ParentQueryAO, nullptr);
    EXPECT_EQ(ParentCursor, nullptr);
    Record(std::string("run ") + FKind);
    // Reports read-only exactly when no live result was asked for, which the flag test reads back
    // through the driver.
    ReadOnly = !RequestLive;
    // Rows affected equal the command's token count; for example "DELETE FROM t" counts 3.
    RowsAffected = LLex->Commands[static_cast<std::size_t>(LLex->CurrentCommandNo)].NumTokens;
  }
  // The log shows the driver asks for a result only from the last statement of a script.
  TZDXCursor* GetResultCursor() override {
    Record(std::string("result ") + FKind);
    return nullptr;
  }

 private:
  const char* FKind;
  bool FIsQuery;
};

// Kind must be a character array with static storage to serve as a template argument, hence the
// constants below.
template <const char* Kind, bool IsQuery = false>
std::unique_ptr<TZDXSQLCommand> Make(TZDXLexer& Lexer, TZDXDataSet* Query) {
  // A distinct local class per kind gives Create a type whose two-argument constructor matches
  // what the factories call.
  struct Named : StandIn {
    Named(TZDXLexer& L, TZDXDataSet* Q) : StandIn(L, Q, Kind, IsQuery) {}
  };
  return TZDXSQLCommand::Create<Named>(Lexer, Query);
}

constexpr char kUnion[] = "Union", kInsert[] = "Insert", kUpdate[] = "Update",
               kDelete[] = "Delete", kCreateTable[] = "CreateTable",
               kCreateIndex[] = "CreateIndex", kDropTable[] = "DropTable",
               kDropIndex[] = "DropIndex", kAlterTable[] = "AlterTable",
               kRenameTable[] = "RenameTable", kTruncate[] = "Truncate", kStart[] = "Start",
               kCommit[] = "Commit", kRollback[] = "Rollback";

// Only Union reads as a query. Every other factory makes a statement that reads to the end of its
// command.
TZDXSQLStatementFactories StandIns() {
  TZDXSQLStatementFactories f;
  f.Union = Make<kUnion, true>;
  f.Insert = Make<kInsert>;
  f.Update = Make<kUpdate>;
  f.Delete = Make<kDelete>;
  f.CreateTable = Make<kCreateTable>;
  f.CreateIndex = Make<kCreateIndex>;
  f.DropTable = Make<kDropTable>;
  f.DropIndex = Make<kDropIndex>;
  f.AlterTable = Make<kAlterTable>;
  f.RenameTable = Make<kRenameTable>;
  f.TruncateTable = Make<kTruncate>;
  f.StartTransaction = Make<kStart>;
  f.Commit = Make<kCommit>;
  f.Rollback = Make<kRollback>;
  return f;
}

class SQLProcessorTest : public ::testing::Test {
 protected:
  // The driver is built with a null owner. The log is hooked up before any statement can record
  // into it, and unhooked in the destructor.
  SQLProcessorTest() : Driver(nullptr) {
    gLog = &Log;
    Driver.SetStatementFactories(StandIns());
  }
  ~SQLProcessorTest() override { gLog = nullptr; }

  // Runs Sql in a fresh log; answers the native code raised (0: none).
  std::int32_t Run(const std::string& Sql) {
    Log.clear();
    Driver.PrepareStatement(Sql);
    return RaisedCode([&] { Driver.ExecuteQuery(); });
  }

  std::vector<std::string> Log;
  TZDXLocalSQLProcessor Driver;
};

// Comments and bare semicolons leave no command, so the script raises before any statement is
// made.
TEST_F(SQLProcessorTest, BlankScriptsRaise30145) {
  for (const char* sql : {"", "   \n\t", "-- only a comment", "/* a block */ -- and a line", ";;"}) {
    EXPECT_EQ(Run(sql), 30145) << sql;
    EXPECT_TRUE(Log.empty()) << sql;
  }
}

TEST_F(SQLProcessorTest, FirstTokensChooseTheStatementClass) {
  struct Case {
    const char* Sql;
    const char* Made;  // "Kind@current token"
  };
  // CREATE, DROP and ALTER leave the object keyword current, and CREATE UNIQUE leaves UNIQUE.
  // RENAME skips an optional TABLE and leaves the old name current.
  const Case cases[] = {
      {"select a from t;;", "Union@select"},
      {"(SELECT a FROM t)", "Union@("},
      {"INSERT INTO t", "Insert@INSERT"},
      {"update t", "Update@update"},
      {"DELETE FROM t", "Delete@DELETE"},
      {"TRUNCATE t", "Truncate@TRUNCATE"},
      {"START TRANSACTION", "Start@START"},
      {"COMMIT", "Commit@COMMIT"},
      {"ROLLBACK", "Rollback@ROLLBACK"},
      {"CREATE TABLE t (a INTEGER)", "CreateTable@TABLE"},
      {"CREATE UNIQUE INDEX i ON t (a)", "CreateIndex@UNIQUE"},
      {"CREATE INDEX i ON t (a)", "CreateIndex@INDEX"},
      {"DROP TABLE t", "DropTable@TABLE"},
      {"DROP INDEX t.i", "DropIndex@INDEX"},
      {"ALTER TABLE t ADD b INTEGER", "AlterTable@TABLE"},
      {"RENAME TABLE a TO b", "RenameTable@a"},
      {"RENAME a TO b", "RenameTable@a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.Sql), 0) << c.Sql;
    // The run starts by freeing the statement of the run before.
    if (!Log.empty() && Log[0].rfind("free ", 0) == 0) Log.erase(Log.begin());
    ASSERT_GE(Log.size(), 2u) << c.Sql;
    EXPECT_EQ(Log[0], c.Made) << c.Sql;
    // The second entry must run the same kind that was made.
    EXPECT_EQ(Log[1], std::string("run ") + Log[0].substr(0, Log[0].find('@'))) << c.Sql;
  }
}

TEST_F(SQLProcessorTest, CommandsThatStartNoStatementRaise) {
  struct Case {
    const char* Sql;
    std::int32_t Code;
    const char* Text;  // part of the message
  };
  // WITH raises 30153 and any other unknown first token raises 30154. A missing or wrong object
  // keyword has a code of its own for each verb.
  const Case cases[] = {
      {"WITH x AS (SELECT 1)", 30153, "SQL token expected, but 'WITH' found at line 1, column 1"},
      {"foo", 30154, "SQL token expected, but 'foo' found at line 1, column 1"},
      {"  'text'", 30154, "'text' found at line 1, column 3"},
      {"5", 30154, "'5' found"},
      {"DROP VIEW v", 30149, "Object type keyword expected, but 'VIEW' found at line 1, column 6"},
      {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
      {"DROP x", 30149, "'x' found"},
      {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"CREATE VIEW v", 30147, "'VIEW' found"},
      {"CREATE t", 30147, "'t' found"},
      {"ALTER INDEX i", 30151, "'INDEX' found"},
      {"ALTER", 30152, "at line 1, column 1"},
      {"\n RENAME", 30353, "Unexpected end of SQL command found at line 2, column 2"},
      {"SELECT * FROM t x y", 20260,
       "End of SQL command expected, but 'y' found at line 1, column 19"},
      {"(SELECT a FROM t) b", 20260, "'b' found"},
  };
  for (const Case& c : cases) {
    Log.clear();
    Driver.PrepareStatement(c.Sql);
    const auto [code, text] = RaisedCodeAndText([&] { Driver.ExecuteQuery(); });
    EXPECT_EQ(code, c.Code) << c.Sql;
    EXPECT_NE(text.find(c.Text), std::string::npos) << c.Sql << ": " << text;
    // Nothing ran, and no statement that failed is kept.
    for (const std::string& e : Log) EXPECT_NE(e.rfind("run ", 0), 0u) << c.Sql;
    // After a failure the driver keeps no statement.
    EXPECT_EQ(Driver.Statement(), nullptr) << c.Sql;
  }
}

TEST_F(SQLProcessorTest, CommandsRunInOrderAndRowsAddUp) {
  // Rows add up as 3 for "DELETE FROM t", 2 for "INSERT x" and 6 for "UPDATE t SET a = 1". Each
  // statement is freed before the next one is made, and only the last is kept.
  EXPECT_EQ(Run("DELETE FROM t; INSERT x;\nUPDATE t SET a = 1"), 0);
  const std::vector<std::string> expected = {
      "Delete@DELETE", "run Delete",   "free Delete", "Insert@INSERT", "run Insert",
      "free Insert",   "Update@UPDATE", "run Update", "result Update"};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(Driver.RowsAffected(), 3 + 2 + 6);
  ASSERT_NE(Driver.Statement(), nullptr);

  // A new run frees the last statement and counts afresh.
  EXPECT_EQ(Run("COMMIT"), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"free Update", "Commit@COMMIT", "run Commit",
                                           "result Commit"}));
  // COMMIT is one token, so the count starts again at 1 rather than adding to the 11 before.
  EXPECT_EQ(Driver.RowsAffected(), 1);
}

TEST_F(SQLProcessorTest, ASyntaxErrorStopsTheScriptAfterTheCommandsBeforeIt) {
  // The first two commands ran and count 2 + 3. The third is made and freed without running, and
  // the fourth is never made.
  EXPECT_EQ(Run("INSERT a; INSERT b c; INSERT bad; INSERT d"), 99999);
  const std::vector<std::string> expected = {"Insert@INSERT", "run Insert", "free Insert",
                                             "Insert@INSERT", "run Insert", "free Insert",
                                             "Insert@INSERT", "free Insert"};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(Driver.Statement(), nullptr);
  EXPECT_EQ(Driver.RowsAffected(), 2 + 3);
}

TEST_F(SQLProcessorTest, LexicalErrorsRaiseBeforeAnyCommandRuns) {
  // An unclosed string, an unclosed parenthesis and an unknown parameter in the second command all
  // raise while the first has not run, so the whole script is lexed first.
  EXPECT_EQ(Run("INSERT a; INSERT 'open"), 30061);
  EXPECT_EQ(Run("INSERT a; INSERT (b"), 30059);
  EXPECT_EQ(Run("INSERT a; INSERT :missing"), 30358);
  EXPECT_TRUE(Log.empty());
}

TEST_F(SQLProcessorTest, ParametersAndFlagsReachTheRun) {
  // The parameter is used as the table reference, so the lexer must find it.
  TZDXSQLParam* p = Driver.SQLParams().AddCreated();
  p->Name = "n";
  p->SetAsInteger(5);
  Driver.SetRequestLive(false);
  EXPECT_EQ(Run("SELECT x FROM :n"), 0);
  // With RequestLive false, ExecSQL set ReadOnly, and the driver passes that back.
  EXPECT_TRUE(Driver.ReadOnly());
  Driver.SetRequestLive(true);
  EXPECT_EQ(Run("SELECT x FROM t"), 0);
  EXPECT_FALSE(Driver.ReadOnly());
  Driver.SQLParams().Clear();
  // Once the parameters are cleared, :n no longer resolves and raises the same 30358 as an unknown
  // name.
  EXPECT_EQ(Run("SELECT x FROM :n"), 30358);
}

}  // namespace
