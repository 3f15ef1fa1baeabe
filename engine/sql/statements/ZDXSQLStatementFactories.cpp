// The factories of the statement classes this build lacks. A class's own source
// defines its factory (ZDXSQLStatementFactories.h) and its line here goes.
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

#include "engine/sql/statements/ZDXSQLCommand.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

// Every statement class of this build is there; the raise stays for one that
// is not.
[[noreturn, maybe_unused]] void Unavailable(TZDXLexer& Lexer, const char* Statement) {
  TToken tok;
  Lexer.GetCurrentToken(tok);
  throw EZDXException(ZDXErrSQLStatementUnavailable, {Statement, tok.LineNum, tok.ColumnNum});
}

}  // namespace

#define ZDX_STATEMENT_UNAVAILABLE(Factory, Statement)                               \
  std::unique_ptr<TZDXSQLCommand> Factory(TZDXLexer& Lexer, TZDXDataSet* /*Query*/) { \
    Unavailable(Lexer, Statement);                                                  \
  }
