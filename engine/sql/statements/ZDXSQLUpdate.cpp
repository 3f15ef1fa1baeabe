// TZDXSQLUpdate: parsing and running UPDATE (ZDXSQLUpdate.h).
#include "engine/sql/statements/ZDXSQLUpdate.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/statements/ZDXSQLDataChangesQuery.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLQueryContext.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
#include "engine/sql/statements/ZDXSQLStatementUndo.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Component.h"

namespace {

// The equals sign comes as a tktString token whose text is "=", not as a token kind of its own.
bool IsEqualsSign(const TToken& Token) { return Token.TokenType == tktString && Token.Text == "="; }

}  // namespace

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLUpdate(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLUpdate>(Lexer, Query);
}

TZDXSQLUpdate::TZDXSQLUpdate(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}

TZDXSQLUpdate::~TZDXSQLUpdate() {
  // The internal query reads its tokens; it goes first.
  InternalSelecter.reset();
  FSelectLexer.reset();
  // Both copies of the password text are wiped before the members are destroyed.
  WipeText(Password);
  WipeText(FPasswordToken.Text);
}

// --- parsing -------------------------------------------------------------------

void TZDXSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrUpdateBlank);
  GetNextTokenOfTypes(ZDXNameTokenKinds, ZDXErrUpdateTableName);
  // The token number where the table reference begins, so the tokens it spans can be scanned
  // afterwards.
  const std::int32_t reference = LLex->GetCurrentTokenNo();
  ParseTableName(DatabaseFileName, TableName, IntoMemory, Password, FTablePseudonym);
  GetCurrentToken();
  // The password token itself goes to the internal query: its text stays hidden.
  const TSQLCommand& command = LLex->Commands[static_cast<std::size_t>(LLex->CurrentCommandNo)];
  // Scans the tokens the table reference used; the token after PASSWORD is kept. Because i + 1
  // stays below the current token number, that following token lies within the consumed range.
  for (std::int32_t i = reference; i + 1 < LLex->GetCurrentTokenNo(); ++i)
    if (TokenIsReservedWord(command.Tokens[static_cast<std::size_t>(i)], rwPASSWORD))
      FPasswordToken = command.Tokens[static_cast<std::size_t>(i) + 1];
  if (!TokenIsReservedWord(Token, rwSET)) RaiseTokenExpected(*this, ZDXErrUpdateSet, "SET");
  GetNextTokenOfTypes(0, ZDXErrUpdateEquals);
  // A '(' right after SET selects the row form, (a, b) = row subquery. Otherwise the column form,
  // a = x, b = y, is parsed.
  if (Token.TokenType == tktLeftParenthesis)
    ParseRowForm();
  else
    ParseColumnForm();
  // Built last, while Token stands on WHERE or the end, so the WHERE clause can be copied over.
  BuildInternalQuery();
}

// A table prefix is dropped only when it matches the table name, ignoring case: for UPDATE t,
// "t.x" gives x.
std::string TZDXSQLUpdate::ParseColumnName() {
  std::string name = Token.Text;
  if (rtl::SameText(name, TableName)) {
    TToken next;
    if (LLex->LookNextToken(next) && next.TokenType == tktDot) {
      GetNextToken();
      GetNextTokenOfTypes(0, ZDXErrUpdateEquals);
      name = Token.Text;
    }
  }
  return name;
}

void TZDXSQLUpdate::ParseRowForm() {
  IsFieldValuesSubquery = true;
  for (;;) {
    GetNextTokenOfTypes(0, ZDXErrUpdateRowParenthesis);
    FieldNames.push_back(ParseColumnName());
    GetNextTokenOfTypes(0, ZDXErrUpdateRowParenthesis);
    if (Token.TokenType == tktComma) continue;
    if (Token.TokenType != tktRightParenthesis) RaiseTokenExpected(*this, ZDXErrUpdateRowParenthesis, ")");
    break;
  }
  GetNextTokenOfTypes(0, ZDXErrUpdateRowEquals);
  if (!IsEqualsSign(Token)) RaiseTokenExpected(*this, ZDXErrUpdateRowEquals, "=");
  GetNextTokenOfTypes(0, ZDXErrUpdateRowEquals);
  FieldValuesSubqueryExpr = std::make_unique<TZDXSQLExpression>();
  const TZDXQueryContext context(LQuery);
  FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(*LLex, context.ParseContext());
  GetCurrentToken();
}

void TZDXSQLUpdate::ParseColumnForm() {
  const TZDXQueryContext context(LQuery);
  for (;;) {
    FieldNames.push_back(ParseColumnName());
    GetNextTokenOfTypes(0, ZDXErrUpdateEquals);
    if (!IsEqualsSign(Token)) RaiseTokenExpected(*this, ZDXErrUpdateEquals, "=");
    GetNextTokenOfTypes(0, ZDXErrUpdateEquals);
    auto value = std::make_unique<TZDXSQLExpression>();
    value->ParseForValueExpression(*LLex, &context.ParseContext());
    GetCurrentToken();
    // An empty value is refused with the INSERT statement's error code.
    if (value->IsEmpty()) RaiseAtToken(ZDXErrInsertEmptyValue);
    FieldValues.push_back(std::move(value));
    // The end of the command or WHERE ends the list; any other token must be a comma.
    if (Token.TokenType == tktNone || TokenIsReservedWord(Token, rwWHERE)) return;
    if (Token.TokenType != tktComma) RaiseTokenExpected(*this, ZDXErrUpdateComma, ",");
    NextTokenOrRaise(*this, ZDXErrUpdateEndAfterComma);
  }
}

// Builds "select * from [memory] ['file'.]table [alias] [password <token>] [where ...]" on its own
// lexer. The rows to change are then chosen by an ordinary SELECT, with WHERE and everything after
// it copied from the command.
void TZDXSQLUpdate::BuildInternalQuery() {
  FSelectLexer = std::make_unique<TZDXLexer>(std::string(), nullptr, true);
  TZDXInternalQueryTokens tokens(*FSelectLexer, Token);
  tokens.Reserved(rwSELECT, "select");
  tokens.Word("*");
  tokens.Reserved(rwFROM, "from");
  if (IntoMemory) tokens.Reserved(rwMEMORY, "memory");
  if (!DatabaseFileName.empty()) {
    tokens.Quoted(DatabaseFileName);
    tokens.Dot();
  }
  tokens.Word(TableName);
  if (!FTablePseudonym.empty()) tokens.Word(FTablePseudonym);
  if (FPasswordToken.TokenType != tktNone) {
    tokens.Reserved(rwPASSWORD, "password");
    tokens.Copy(FPasswordToken);
  }
  if (TokenIsReservedWord(Token, rwWHERE)) tokens.CopyRest(*LLex);
  InternalSelecter = ParseInternalQuery(*FSelectLexer, LQuery);
}

// --- execution -----------------------------------------------------------------

void TZDXSQLUpdate::ExecSQL(TZDXDataSet* Query, bool IsRoot, bool /*RequestLive*/, bool& ReadOnly,
                            TZDXAOColumns* /*ParentQueryAO*/, TZDXCursor* /*ParentCursor*/) {
  // Reset first, so a statement that throws reports zero rows.
  RowsAffected = 0;
  TZDXRowsToChange rows(*InternalSelecter, Query, IsRoot, ReadOnly);
  TZDXTable& table = rows.Table();
  TZDXCursor& cursor = rows.Cursor();
  // A column the table lacks is refused whether or not a row is selected: the
  // statement's outcome must not depend on the rows it happens to meet.
  for (const std::string& name : FieldNames) table.FieldByName(name);
  // Binds the value expressions to the cursor of the rows being changed.
  if (IsFieldValuesSubquery)
    FieldValuesSubqueryExpr->AssignCursor(&cursor, static_cast<TZDXAOColumns*>(nullptr), nullptr);
  else
    for (auto& value : FieldValues) value->AssignCursor(&cursor, static_cast<TZDXAOColumns*>(nullptr), nullptr);

  std::int32_t changed = 0;
  // Inside a transaction, and in tables that change at once (no batch keeps their
  // rows apart), the statement takes its rows back itself when one fails.
  if (rows.InTransaction() || !BatchCancelReverts(cursor)) {
    // The record ids are taken once, before any row is changed.
    const std::vector<TZDXPageItemID> ids = rows.RecordIDs();
    // One row is changed whole or not at all by the table itself.
    std::unique_ptr<TZDXStatementUndo> undo;
    // A single row needs no undo, because the table's own Edit, Post or Cancel handles it whole.
    // With no undo object, ChangeRow gets null.
    if (ids.size() > 1) undo = std::make_unique<TZDXStatementUndo>(table);
    try {
      // Succeed runs only after every row is changed. On any failure, Fail takes the rows back and
      // the original error is rethrown.
      ChangeRows(table, ids, changed, undo.get());
      if (undo != nullptr) undo->Succeed();
    } catch (...) {
      if (undo != nullptr) undo->Fail();
      throw;
    }
    RowsAffected = changed;
    return;
  }
  // Batch path: each attempt runs under change locks inside one batch. A lock failure is retried
  // up to AttemptCount attempts, with AttemptPauseMs between them; any other error is rethrown at
  // once.
  for (std::int32_t attempt = 1;; ++attempt) {
    changed = 0;
    std::exception_ptr error;
    try {
      // The locks last for one attempt and are released before the pause.
      TZDXChangeLocks locks(rows.ResultCursor());
      cursor.BeginBatchUpdate();
      try {
        ChangeRows(table, rows.RecordIDs(), changed, nullptr);
        cursor.EndBatchUpdate();
      } catch (...) {
        cursor.CancelBatchUpdate();
        throw;
      }
    } catch (...) {
      error = std::current_exception();
    }
    // The error is captured so the locks are out of scope before the retry decision and the sleep.
    if (error == nullptr) {
      RowsAffected = changed;
      return;
    }
    // Only a lock held by someone else is worth waiting for; the cancelled batch
    // took back every row the attempt changed, so that no row is changed twice.
    const bool retry = attempt < AttemptCount && IsLockFailure(error);
    if (!retry) std::rethrow_exception(error);
    rtl::Sleep(AttemptPauseMs);
  }
}

void TZDXSQLUpdate::ChangeRows(TZDXTable& Table, const std::vector<TZDXPageItemID>& RecordIDs,
                               std::int32_t& Changed, TZDXStatementUndo* Undo) {
  // Changed counts completed rows; RowsAffected takes it only after every row succeeded.
  for (const TZDXPageItemID& id : RecordIDs) {
    GotoRecordID(Table, id);
    ChangeRow(Table, Undo);
    ++Changed;
  }
}

void TZDXSQLUpdate::ChangeRow(TZDXTable& Table, TZDXStatementUndo* Undo) {
  // Edit, compute all values, note them for undo, store them, then Post. Any failure cancels the
  // edit, swallows Cancel's own error and rethrows the first one.
  Table.Edit();
  try {
    const std::uint8_t* row = Table.GetActiveRecordBuffer();
    std::vector<data::TField*> fields;
    fields.reserve(FieldNames.size());
    for (const std::string& name : FieldNames) fields.push_back(&Table.FieldByName(name));
    // Every value is computed from the row as it was before any is stored, and
    // copied: a column's value may be read straight from the record buffer that
    // the first stores change.
    if (FRowValues.size() != FieldNames.size()) {
      FRowValues.clear();
      for (std::size_t i = 0; i < FieldNames.size(); ++i) FRowValues.push_back(std::make_unique<TZDXVariant>());
    }
    std::vector<TZDXVariant*> values(FieldNames.size(), nullptr);
    if (IsFieldValuesSubquery) {
      // The row subquery is reset and pointed at this row's buffer, so its values are computed for
      // this row.
      FieldValuesSubqueryExpr->AssignCursorBuffer(row, false);
      FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      TZDXVariant* value = nullptr;
      if (IsFieldValuesSubquery) {
        value = FieldValuesSubqueryExpr->GetSubqueryFieldValue(static_cast<std::int32_t>(i));
      } else {
        FieldValues[i]->AssignCursorBuffer(row, false);
        value = FieldValues[i]->GetValue(true);
      }
      // A null value leaves values[i] null, and that null is what AssignVariantToField receives.
      if (value == nullptr) continue;
      FRowValues[i]->Assign(*value, true);
      values[i] = FRowValues[i].get();
    }
    // Noted after every value is computed and before any is stored, so the undo saves the values
    // from before the change. If noting throws, the catch below cancels the edit.
    if (Undo != nullptr) Undo->Updating(fields);
    for (std::size_t i = 0; i < values.size(); ++i) AssignVariantToField(values[i], *fields[i]);
    Table.Post();
  } catch (...) {
    try {
      Table.Cancel();
    } catch (...) {
    }
    throw;
  }
}
