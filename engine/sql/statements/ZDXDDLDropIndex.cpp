/*
 * Parses DROP INDEX into a database file, table, index name and optional password. At execution it
 * builds a table component for that table, opens it, deletes the named index and closes it again.
 * Parse must run before ExecSQL, which reads only the fields that Parse stored. Errors from
 * opening or deleting are not rewrapped.
 */
#include "engine/sql/statements/ZDXDDLDropIndex.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLDropIndex(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLDropIndex>(Lexer, Query);
}

// The password bytes are overwritten before the string's storage is released.
TZDXDDLDropIndex::~TZDXDDLDropIndex() {
  WipeBytes(Password.data(), Password.size());
}

void TZDXDDLDropIndex::Parse() {
  // last keeps the token before the name, so that an empty statement raises at the place where the
  // name was expected.
  TToken last = Token;
  if (!GetNextToken()) throw EZDXException(ZDXErrDDLDropIndexName, {last.LineNum, last.ColumnNum});
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
  if (Token.TokenType == tktDot) {
    last = Token;
    if (!GetNextToken()) throw EZDXException(ZDXErrDDLDropIndexDot, {last.LineNum, last.ColumnNum});
    IndexName = Token.Text;
    GetNextToken();
  } else {
    // With no third dotted part, ParseTableName has read "table.index" as "file.table", so each
    // name shifts down one place. For example, "t.i" first gives DatabaseFileName "t" and
    // TableName "i", which become TableName "t" and IndexName "i". A bare "i" leaves TableName
    // empty and raises below.
    IndexName = std::move(TableName);
    TableName = std::move(DatabaseFileName);
    DatabaseFileName.clear();
  }
  if (TableName.empty())
    throw EZDXException(ZDXErrDDLDropIndexTable, {IndexName, last.LineNum, last.ColumnNum});
  // The password is optional and is either a quoted string or a parameter.
  if (TokenIsReservedWord(Token, rwPASSWORD)) {
    GetNextTokenOfTypes(TokenTypeSet({tktQuotedString, tktParameter}), ZDXErrDDLDropIndexPassword);
    Password = NameOfToken(Token);
    GetNextToken();
  }
}

void TZDXDDLDropIndex::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                               bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                               TZDXCursor* /*ParentCursor*/) {
  TZDXTableComponent component =
      CreateTableComponent(LQuery, DatabaseFileName, InMemory, Password, TableName);
  TZDXTable& table = *component.Table();
  table.Open();
  table.DeleteIndex(IndexName);
  table.Close();
}
