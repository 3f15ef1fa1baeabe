// TZDXSQLInsert: parsing and running INSERT (ZDXSQLInsert.h).
#include "engine/sql/ZDXSQLInsert.h"

#include "engine/access/ZDXDatabase.h"
#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXExpression.h"
#include "engine/sql/ZDXSQLDataChanges.h"
#include "engine/sql/ZDXSQLErrors.h"
#include "engine/sql/ZDXSQLStatementFactories.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/FieldClasses.h"

namespace {

// Token kinds allowed for the table name after "database." in the target; unlike a column name, a
// parameter may stand here.
constexpr TTokenTypes kTableAfterDotKinds =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktParameter});
// Column names in the list may also be reserved words, so a column named like a keyword can be
// listed.
constexpr TTokenTypes kColumnKinds =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
constexpr TTokenTypes kPasswordKinds = TokenTypeSet({tktQuotedString, tktParameter});

// Kinds is a bit set: a token is of a kind in it when the bit at its TokenType is set.
bool IsKind(const TToken& Token, TTokenTypes Kinds) { return (Kinds & (1u << Token.TokenType)) != 0; }

// Cancels a half-written row while an error passes on; the cancel's own failure
// must not hide that error.
void CancelQuietly(data::TDataSet& DataSet) {
  try {
    DataSet.Cancel();
  } catch (...) {
  }
}

}  // namespace

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLInsert>(Lexer, Query);
}

TZDXSQLInsert::TZDXSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}

// The password read from the statement is wiped when the command is destroyed.
TZDXSQLInsert::~TZDXSQLInsert() { WipeText(Password); }

// --- parsing -------------------------------------------------------------------

void TZDXSQLInsert::Parse() {
  // The statement is INSERT INTO target, then either an optional column list and VALUES, or a
  // SELECT that may be in parentheses.
  if (!GetCurrentToken()) throw EZDXException(ZDXErrInsertBlank);
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterInsert);
  if (!TokenIsReservedWord(Token, rwINTO)) RaiseTokenExpected(*this, ZDXErrInsertInto, "INTO");
  ParseTarget();
  // A '(' after the target opens either a column list or a parenthesized SELECT; the token after
  // it decides which.
  if (Token.TokenType == tktLeftParenthesis) {
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
    if (TokenIsReservedWord(Token, rwSELECT)) {
      ParseSelect();
      // A parenthesized SELECT must close its parenthesis, and nothing may follow it.
      if (Token.TokenType != tktRightParenthesis)
        throw EZDXException(ZDXErrInsertSelectParenthesis, {Token.LineNum, Token.ColumnNum});
      GetNextToken();
      ExpectEnd();
      return;
    }
    ParseColumnList();
  }
  if (TokenIsReservedWord(Token, rwVALUES)) {
    ParseValues();
    return;
  }
  // Here the SELECT's own parenthesis is optional; a ')' is consumed only when one was opened.
  bool parenthesized = false;
  if (Token.TokenType == tktLeftParenthesis) {
    parenthesized = true;
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
  }
  if (!TokenIsReservedWord(Token, rwSELECT)) RaiseAtToken(ZDXErrInsertEndAfterFields);
  ParseSelect();
  if (parenthesized && Token.TokenType == tktRightParenthesis) GetNextToken();
  ExpectEnd();
}

void TZDXSQLInsert::ParseTarget() {
  GetNextTokenOfTypes(ZDXNameTokenKinds, ZDXErrInsertTableName);
  // MEMORY before the name marks the target as an in-memory table; the name follows it.
  if (TokenIsReservedWord(Token, rwMEMORY)) {
    IntoMemory = true;
    GetNextTokenOfTypes(ZDXNameTokenKinds, ZDXErrInsertTableNameAfterMemory);
  }
  std::string name = NameOfToken(Token);
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterTable);
  // With a dot the first name was the database file: "db.t" gives DatabaseFileName "db" and
  // TableName "t".
  if (Token.TokenType == tktDot) {
    DatabaseFileName = std::move(name);
    GetNextTokenOfTypes(kTableAfterDotKinds, ZDXErrInsertTableNameAfterDot);
    name = NameOfToken(Token);
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterTable);
  }
  TableName = std::move(name);
  // An optional PASSWORD clause takes a quoted string or a parameter.
  if (TokenIsReservedWord(Token, rwPASSWORD)) {
    GetNextTokenOfTypes(kPasswordKinds, ZDXErrInsertPassword);
    Password = NameOfToken(Token);
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterPassword);
  }
}

void TZDXSQLInsert::ParseColumnList() {
  // The current token is the first after '('.
  FColumnsLine = Token.LineNum;
  FColumnsColumn = Token.ColumnNum;
  // Each pass takes one name, then requires ',' or ')'; (a, b) yields FieldNames {a, b}.
  for (;;) {
    if (!IsKind(Token, kColumnKinds)) RaiseAtToken(ZDXErrInsertFieldName);
    FieldNames.push_back(NameOfToken(Token));
    GetNextTokenOfTypes(TokenTypeSet({tktComma, tktRightParenthesis}), ZDXErrInsertFieldSeparator);
    if (Token.TokenType == tktRightParenthesis) break;
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
  }
  // Leaves the token after ')' current, so Parse can test it for VALUES.
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
}

void TZDXSQLInsert::ParseValues() {
  // VALUES must be followed by '('; every row's values are parsed with the same data-change
  // context.
  GetNextTokenOfTypes(TokenTypeSet({tktLeftParenthesis}), ZDXErrInsertValuesParenthesis);
  const TZDXExprParseContext context = DataChangeParseContext(*this);
  for (;;) {
    // The current token opens a row.
    const std::int32_t rowLine = Token.LineNum;
    const std::int32_t rowColumn = Token.ColumnNum;
    std::vector<std::unique_ptr<TZDXSQLExpression>> row;
    for (;;) {
      // Each value starts on the token after '(' or ','; a ')' or ',' there is an empty value, as
      // in (1,,2) or ().
      NextTokenOrRaise(*this, ZDXErrInsertEndBeforeValue);
      if (Token.TokenType == tktRightParenthesis || Token.TokenType == tktComma)
        RaiseAtToken(ZDXErrInsertEmptyValue);
      auto value = std::make_unique<TZDXSQLExpression>();
      value->ParseForValueExpression(*LLex, &context);
      // The expression parser moves the lexer; Token is reloaded to where that expression stopped.
      GetCurrentToken();
      if (value->IsEmpty()) RaiseAtToken(ZDXErrInsertEmptyValue);
      row.push_back(std::move(value));
      if (Token.TokenType == tktRightParenthesis) break;
      // A value followed by anything but a comma is a missing separator, not a
      // second value: VALUES (5 10) would otherwise store two numbers.
      if (Token.TokenType != tktComma) {
        // The input ended inside the row, so the error points at the row's opening parenthesis.
        if (Token.TokenType == tktNone) throw EZDXException(ZDXErrInsertEndBeforeValue, {rowLine, rowColumn});
        RaiseAtToken(ZDXErrInsertFieldSeparator);
      }
    }
    // Every row, not only the first, must fit the column list: a row of another
    // width would go by position into the table's fields.
    if (!FieldNames.empty() && FieldNames.size() != row.size())
      throw EZDXException(ZDXErrInsertValueCount, {static_cast<std::int32_t>(FieldNames.size()),
                                                   static_cast<std::int32_t>(row.size()), rowLine, rowColumn});
    FieldValues.push_back(std::move(row));
    // After a row's ')' the statement either ends or a comma starts the next row: VALUES (1), (2)
    // yields two rows.
    if (!GetNextToken()) return;
    if (Token.TokenType != tktComma) ExpectEnd();
    GetNextTokenOfTypes(TokenTypeSet({tktLeftParenthesis}), ZDXErrInsertValuesParenthesis);
  }
}

void TZDXSQLInsert::ParseSelect() {
  throw EZDXException(ZDXErrSQLStatementUnavailable, {std::string("INSERT ... SELECT"), Token.LineNum, Token.ColumnNum});
}

void TZDXSQLInsert::ExpectEnd() {
  if (Token.TokenType != tktNone) RaiseAtToken(ZDXErrDMLEndExpected);
}

// --- execution -----------------------------------------------------------------

void TZDXSQLInsert::ExecSQL(TZDXDataSet* Query, bool /*IsRoot*/, bool /*RequestLive*/, bool& /*ReadOnly*/,
                            TZDXAO* /*ParentQueryAO*/, TZDXCursor* /*ParentCursor*/) {
  // The table is closed on both paths; a failing close during an error is swallowed so the
  // insert's error reaches the caller.
  RowsAffected = 0;
  TZDXTableComponent target = CreateTableComponent(Query, DatabaseFileName, IntoMemory, Password, TableName);
  TZDXTable& table = *target.Table();
  table.Open();
  try {
    InsertValues(table);
  } catch (...) {
    try {
      table.Close();
    } catch (...) {
    }
    throw;
  }
  table.Close();
}

void TZDXSQLInsert::InsertValues(TZDXTable& Target) {
  // Each row is inserted and posted on its own; rows posted before a failing row are not undone
  // here.
  for (auto& row : FieldValues) {
    Target.Insert();
    try {
      // With a column list every row has its width (checked while parsing), so values go by name;
      // without one FieldNames is empty and value j goes to field j.
      const bool byName = FieldNames.size() == row.size();
      for (std::size_t j = 0; j < row.size(); ++j) {
        data::TField& field = byName && !FieldNames[j].empty()
                                  ? Target.FieldByName(FieldNames[j])
                                  : Target.Fields()[static_cast<int>(j)];
        TZDXVariant* value = row[j]->GetValue(true);
        // A value that cannot be produced raises an error naming the column (empty when placed by
        // position) and the field's type.
        if (value == nullptr) {
          const std::string name = j < FieldNames.size() ? FieldNames[j] : std::string();
          throw EZDXException(ZDXErrInsertValueUndefined,
                              {name, AdvancedFieldTypeName(FieldTypeToAdvancedFieldType(field.DataType()))});
        }
        AssignVariantToField(value, field);
      }
      Target.Post();
    } catch (...) {
      // The half-written row is cancelled before the error passes on.
      CancelQuietly(Target);
      throw;
    }
    // Counted only after Post succeeded.
    ++RowsAffected;
  }
}
