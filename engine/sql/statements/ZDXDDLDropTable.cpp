/*
 * Parses DROP TABLE with an optional IF EXISTS. At execution it deletes the table only when the
 * table component reports that it exists, so a missing table passes quietly either way.
 */
#include "engine/sql/statements/ZDXDDLDropTable.h"

#include <exception>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLDropTable(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLDropTable>(Lexer, Query);
}

void TZDXDDLDropTable::Parse() {
  if (!GetNextToken()) throw EZDXException(ZDXErrDDLDropTableBlank);
  // IF EXISTS is checked for form but sets nothing, since execution already skips a missing table.
  if (TokenIsReservedWord(Token, rwIF)) {
    Advance();
    if (!TokenIsReservedWord(Token, rwEXISTS))
      ZDXRaiseTokenExpected(ZDXErrDDLDropIfExists, "EXISTS", Token);
    Advance();
  }
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
  TZDXDDLTableManipulation::Parse();
}

void TZDXDDLDropTable::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                               bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                               TZDXCursor* /*ParentCursor*/) {
  try {
    // false leaves the column definitions out. Any failure, including the existence check, is
    // raised again as ZDXErrDDLDropTable with the original message.
    TZDXTableComponent component = PrepareTable(false);
    if (component.Table()->Exists()) component.Table()->DeleteTable();
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrDDLDropTable, {std::string(e.what())});
  }
}
