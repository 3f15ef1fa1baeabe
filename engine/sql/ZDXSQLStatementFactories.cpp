// The factories of the statement classes this build lacks. A class's own source
// defines its factory (ZDXSQLStatementFactories.h) and its line here goes.
#include "engine/sql/ZDXSQLStatementFactories.h"

#include "engine/sql/ZDXSQLCommand.h"
#include "engine/sql/ZDXSQLErrors.h"

namespace {

// Raises the unavailable-statement error at the position of the lexer's current token, naming the
// statement. It never returns, so the factories built on it need no return statement.
[[noreturn]] void Unavailable(TZDXLexer& Lexer, const char* Statement) {
  TToken tok;
  Lexer.GetCurrentToken(tok);
  throw EZDXException(ZDXErrSQLStatementUnavailable, {Statement, tok.LineNum, tok.ColumnNum});
}

}  // namespace

// Defines a factory with the shared factory signature that ignores the dataset and always throws
// through Unavailable.
#define ZDX_STATEMENT_UNAVAILABLE(Factory, Statement)                               \
  std::unique_ptr<TZDXSQLCommand> Factory(TZDXLexer& Lexer, TZDXDataSet* /*Query*/) { \
    Unavailable(Lexer, Statement);                                                  \
  }


// Each line names the statement the error reports; for example, a CREATE TABLE command fails here
// with "CREATE TABLE".
ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLCreateTable, "CREATE TABLE")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLCreateIndex, "CREATE INDEX")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLDropTable, "DROP TABLE")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLDropIndex, "DROP INDEX")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLAlterTable, "ALTER TABLE")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLRenameTable, "RENAME TABLE")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateDDLTruncateTable, "TRUNCATE")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateSQLStartTransaction, "START TRANSACTION")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateSQLCommit, "COMMIT")

ZDX_STATEMENT_UNAVAILABLE(ZDXCreateSQLRollback, "ROLLBACK")
