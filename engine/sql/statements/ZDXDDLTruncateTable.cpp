/*
 * Parses a TRUNCATE statement into a table name, then at run time prepares that table and empties
 * it. Any standard exception raised along the way comes back as the truncate error, with its
 * message kept.
 */
#include "engine/sql/statements/ZDXDDLTruncateTable.h"

#include <exception>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLTruncateTable(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLTruncateTable>(Lexer, Query);
}

void TZDXDDLTruncateTable::Parse() {
  // With no token after the keyword, the statement is blank.
  if (!GetNextToken()) throw EZDXException(ZDXErrDDLTruncateBlank);
  // TABLE is optional, so the name may follow the keyword directly.
  if (TokenIsReservedWord(Token, rwTABLE)) Advance();
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
  TZDXDDLTableManipulation::Parse();
}

void TZDXDDLTruncateTable::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                   bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                                   TZDXCursor* /*ParentCursor*/) {
  try {
    // The component owns what it prepared and frees it when this scope ends, whether the emptying
    // succeeds or fails.
    TZDXTableComponent component = PrepareTable(false);
    component.Table()->EmptyTable();
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrDDLTruncate, {std::string(e.what())});
  }
}
