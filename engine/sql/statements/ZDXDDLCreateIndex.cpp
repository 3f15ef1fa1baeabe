/*
 * Parses and runs CREATE [UNIQUE] INDEX name ON table (columns). Parse fills the index name, the
 * table reference, the per-column settings and an optional password. ExecSQL joins those settings
 * into lists, opens the table and adds the index.
 */
#include "engine/sql/statements/ZDXDDLCreateIndex.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXDDLTableManipulation.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateDDLCreateIndex(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXDDLCreateIndex>(Lexer, Query);
}

namespace {

// Reserved words are accepted, so PASSWORD can be recognised inside the column list.
constexpr TTokenTypes kIndexNameTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});

}  // namespace

TZDXDDLCreateIndex::~TZDXDDLCreateIndex() {
  WipeBytes(Password.data(), Password.size());
}

void TZDXDDLCreateIndex::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrDDLCreateIndexBlank);
  if (TokenIsReservedWord(Token, rwUNIQUE)) {
    Unique = true;
    // After UNIQUE the next token must be a reserved word, and the check below requires it to be
    // INDEX.
    GetNextTokenOfTypes(TokenTypeSet({tktReservedWord}), ZDXErrDDLCreateIndexKeywordWord);
  }
  if (!TokenIsReservedWord(Token, rwINDEX)) RaiseAtToken(ZDXErrDDLCreateIndexKeyword);
  GetNextTokenOfTypes(kIndexNameTokens, ZDXErrDDLIndexName);
  IndexName = Token.Text;
  GetNextTokenOfTypes(TokenTypeSet({tktReservedWord}), ZDXErrDDLOnWord);
  if (!TokenIsReservedWord(Token, rwON)) RaiseAtToken(ZDXErrDDLOn);
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(ZDXErrDDLIndexColumnsOpen);
  // Each pass reads the token after '(' or a comma. Both branches must leave the token on ',' or
  // ')', and ')' ends the list.
  do {
    GetNextTokenOfTypes(kIndexNameTokens, ZDXErrDDLIndexFieldName);
    if (TokenIsReservedWord(Token, rwPASSWORD)) {
      GetNextTokenOfTypes(TokenTypeSet({tktQuotedString, tktParameter}), ZDXErrDDLIndexPassword);
      // This overwrites any password that ParseTableName took from the table name.
      Password = NameOfToken(Token);
      GetNextTokenOfTypes(TokenTypeSet({tktRightParenthesis, tktComma}), ZDXErrDDLIndexPasswordEnd);
    } else {
      ParseIndexColumn(*this, ZDXIndexFields);
    }
  } while (Token.TokenType != tktRightParenthesis);
}

void TZDXDDLCreateIndex::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                 bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                                 TZDXCursor* /*ParentCursor*/) {
  // These are parallel lists: all columns, the descending ones, and the case-insensitive ones,
  // each joined with ';'.
  const std::string fields = JoinIndexFields(ZDXIndexFields, TZDXIndexFieldSelection::All, ';');
  const std::string desc = JoinIndexFields(ZDXIndexFields, TZDXIndexFieldSelection::Desc, ';');
  const std::string nocase = JoinIndexFields(ZDXIndexFields, TZDXIndexFieldSelection::NoCase, ';');
  TZDXTableComponent component =
      CreateTableComponent(LQuery, DatabaseFileName, InMemory, Password, TableName);
  TZDXTable& table = *component.Table();
  table.Open();
  // Unique selects the unique-index flag; otherwise no flags are passed.
  table.AddIndex(IndexName, fields, Unique ? data::ixUnique : 0, desc, nocase);
  table.Close();
}
