/*
 * Parses CREATE TABLE into the inherited column list and index entries, and at execution builds a
 * table component with those columns, attaches the indexes and creates the table unless it already
 * exists. Parse must run before ExecSQL, which only reads the names, columns and indexes that
 * Parse stored.
 */
#include "engine/sql/statements/ZDXDDLCreateTable.h"

#include <exception>

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLCreateTable(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLCreateTable>(Lexer, Query);
}

// After CREATE comes an optional IF NOT EXISTS, which sets FCreateIfNotExists. Then the table name
// and the element list are read.
void TZDXDDLCreateTable::Parse() {
  if (!GetNextToken()) throw EZDXException(ZDXErrDDLCreateTableBlank);
  if (TokenIsReservedWord(Token, rwIF)) {
    Advance();
    if (!TokenIsReservedWord(Token, rwNOT))
      ZDXRaiseTokenExpected(ZDXErrDDLCreateIfNot, "NOT", Token);
    Advance();
    if (!TokenIsReservedWord(Token, rwEXISTS))
      ZDXRaiseTokenExpected(ZDXErrDDLCreateIfExists, "EXISTS", Token);
    Advance();
    FCreateIfNotExists = true;
  }
  ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
  ParseTableElements();
  // ParseTableElements leaves the closing ")" current; this steps past it so that the base Parse
  // refuses any token still left.
  GetNextToken();
  TZDXDDLTableManipulation::Parse();
}

void TZDXDDLCreateTable::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                 bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                                 TZDXCursor* /*ParentCursor*/) {
  TZDXTableComponent component = PrepareTable(true);
  TZDXTable& table = *component.Table();
  // A failure to find out passes as it is: it never leads to creating the table.
  if (table.Exists()) {
    if (!FCreateIfNotExists) throw EZDXException(ZDXErrDDLTableExists, {TableName});
    return;
  }
  // A failure while defining the indexes or creating the file is raised again as
  // ZDXErrDDLCreateTable, carrying the original message text.
  try {
    ApplyIndexes(table);
    table.CreateTable();
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrDDLCreateTable, {std::string(e.what())});
  }
}
