// TZDXSQLInsert: parsing and running INSERT (ZDXSQLInsert.h).
#include "engine/sql/statements/ZDXSQLInsert.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLQueryContext.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
#include "engine/sql/statements/ZDXSQLStatementUndo.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/FieldClasses.h"

namespace {

constexpr TTokenTypes kTableAfterDotKinds =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktParameter});
constexpr TTokenTypes kColumnKinds =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
constexpr TTokenTypes kPasswordKinds = TokenTypeSet({tktQuotedString, tktParameter});

bool IsKind(const TToken& Token, TTokenTypes Kinds) { return (Kinds & (1u << Token.TokenType)) != 0; }

// Cancels a half-written row while an error passes on; the cancel's own failure
// must not hide that error.
void CancelQuietly(data::TDataSet& DataSet) {
  try {
    DataSet.Cancel();
  } catch (...) {
  }
}

bool InTransaction(TZDXTable& Table) {
  TZDXCursor* cursor = Table.Handle();
  return cursor != nullptr && cursor->Session() != nullptr && cursor->Session()->InTransaction();
}

// The temporary table holding an INSERT's query rows; deleted when it goes,
// also when filling it failed half-way.
class TSnapshot {
 public:
  explicit TSnapshot(TZDXDataSet* Query) {
    FTable.SetTemporary(true);
    if (Query != nullptr) {
      FTable.SetSessionName(Query->SessionName());
      FTable.SetDisableTempFiles(Query->InMemory() ||
                                 (Query->Database() != nullptr && Query->Database()->DisableTempFiles()));
    }
    FTable.SetTableName(MakeUniqueName("TmpTableForInsert"));
  }
  ~TSnapshot() {
    try {
      FTable.Close();
      if (FTable.Exists()) FTable.DeleteTable();
    } catch (...) {
      // A temporary table that cannot be deleted goes with its session.
    }
  }
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;

  TZDXTable& Table() { return FTable; }

 private:
  TZDXTable FTable;
};

// The table locks and batch update of INSERT ... SELECT outside a transaction.
class TInsertLocks {
 public:
  explicit TInsertLocks(TZDXCursor& Cursor) : FCursor(Cursor) {
    if (!FCursor.LockTable(ltRW, 1125, 80, true)) throw EZDXException(ZDXErrInsertLocked);
    FHasXIRW = FCursor.LockTable(ltXIRW, 1, 0, false);
    FCursor.BeginBatchUpdate();
  }
  ~TInsertLocks() {
    try {
      if (!FCommitted) FCursor.CancelBatchUpdate();
    } catch (...) {
    }
    try {
      if (FHasXIRW) FCursor.UnlockTable(ltXIRW, true);
      FCursor.UnlockTable(ltRW, true);
    } catch (...) {
    }
  }
  TInsertLocks(const TInsertLocks&) = delete;
  TInsertLocks& operator=(const TInsertLocks&) = delete;

  // Commits the batch while the locks are still held; a commit that fails has
  // thrown the batch away and raises its error.
  void Commit() {
    FCursor.EndBatchUpdate();
    FCommitted = true;
  }

 private:
  TZDXCursor& FCursor;
  bool FHasXIRW = false;
  bool FCommitted = false;
};

}  // namespace

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLInsert>(Lexer, Query);
}

TZDXSQLInsert::TZDXSQLInsert(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}

TZDXSQLInsert::~TZDXSQLInsert() { WipeText(Password); }

// --- parsing -------------------------------------------------------------------

void TZDXSQLInsert::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrInsertBlank);
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterInsert);
  if (!TokenIsReservedWord(Token, rwINTO)) RaiseTokenExpected(*this, ZDXErrInsertInto, "INTO");
  ParseTarget();
  if (Token.TokenType == tktLeftParenthesis) {
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
    if (TokenIsReservedWord(Token, rwSELECT)) {
      ParseSelect();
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
  bool parenthesized = false;
  if (Token.TokenType == tktLeftParenthesis) {
    parenthesized = true;
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
  }
  if (!TokenIsReservedWord(Token, rwSELECT))
    throw EZDXException(ZDXErrInsertEndAfterFields, {Token.LineNum, Token.ColumnNum});
  ParseSelect();
  if (parenthesized && Token.TokenType == tktRightParenthesis) GetNextToken();
  ExpectEnd();
}

void TZDXSQLInsert::ParseTarget() {
  GetNextTokenOfTypes(ZDXNameTokenKinds, ZDXErrInsertTableName);
  if (TokenIsReservedWord(Token, rwMEMORY)) {
    IntoMemory = true;
    GetNextTokenOfTypes(ZDXNameTokenKinds, ZDXErrInsertTableNameAfterMemory);
  }
  std::string name = NameOfToken(Token);
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterTable);
  if (Token.TokenType == tktDot) {
    DatabaseFileName = std::move(name);
    GetNextTokenOfTypes(kTableAfterDotKinds, ZDXErrInsertTableNameAfterDot);
    name = NameOfToken(Token);
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterTable);
  }
  TableName = std::move(name);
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
  for (;;) {
    if (!IsKind(Token, kColumnKinds)) RaiseAtToken(ZDXErrInsertFieldName);
    FieldNames.push_back(NameOfToken(Token));
    GetNextTokenOfTypes(TokenTypeSet({tktComma, tktRightParenthesis}), ZDXErrInsertFieldSeparator);
    if (Token.TokenType == tktRightParenthesis) break;
    NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
  }
  NextTokenOrRaise(*this, ZDXErrInsertEndAfterFields);
}

void TZDXSQLInsert::ParseValues() {
  GetNextTokenOfTypes(TokenTypeSet({tktLeftParenthesis}), ZDXErrInsertValuesParenthesis);
  const TZDXQueryContext context(LQuery);
  for (;;) {
    // The current token opens a row.
    const std::int32_t rowLine = Token.LineNum;
    const std::int32_t rowColumn = Token.ColumnNum;
    std::vector<std::unique_ptr<TZDXSQLExpression>> row;
    for (;;) {
      NextTokenOrRaise(*this, ZDXErrInsertEndBeforeValue);
      if (Token.TokenType == tktRightParenthesis || Token.TokenType == tktComma)
        RaiseAtToken(ZDXErrInsertEmptyValue);
      auto value = std::make_unique<TZDXSQLExpression>();
      value->ParseForValueExpression(*LLex, &context.ParseContext());
      GetCurrentToken();
      if (value->IsEmpty()) RaiseAtToken(ZDXErrInsertEmptyValue);
      row.push_back(std::move(value));
      if (Token.TokenType == tktRightParenthesis) break;
      // A value followed by anything but a comma is a missing separator, not a
      // second value: VALUES (5 10) would otherwise store two numbers.
      if (Token.TokenType != tktComma) {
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
    if (!GetNextToken()) return;
    if (Token.TokenType != tktComma) ExpectEnd();
    GetNextTokenOfTypes(TokenTypeSet({tktLeftParenthesis}), ZDXErrInsertValuesParenthesis);
  }
}

void TZDXSQLInsert::ParseSelect() {
  InternalSelecter = TZDXSQLCommand::Create<TZDXSQLSelect>(*LLex, LQuery);
  GetCurrentToken();
}

void TZDXSQLInsert::ExpectEnd() {
  if (Token.TokenType != tktNone) RaiseAtToken(ZDXErrDMLEndExpected);
}

// --- execution -----------------------------------------------------------------

TZDXTable& TZDXInsertTarget::Open(TZDXDataSet* Query, const TZDXSQLInsert& Insert) {
  // The password is compared with the one the kept database component holds, never
  // copied into the key: a copy there would be one more to wipe on every path.
  std::string key = Insert.DatabaseFileName;
  key.append(1, '\0').append(Insert.TableName).append(1, Insert.IntoMemory ? '1' : '0');
  if (FComponent.Table() != nullptr && key == FKey && FComponent.Database()->Password() == Insert.Password)
    return *FComponent.Table();
  Close();
  FComponent = TZDXSQLCommand::CreateTableComponent(Query, Insert.DatabaseFileName, Insert.IntoMemory,
                                                    Insert.Password, Insert.TableName);
  try {
    FComponent.Table()->Open();
  } catch (...) {
    Close();
    throw;
  }
  FKey = std::move(key);
  return *FComponent.Table();
}

void TZDXInsertTarget::Close() noexcept {
  if (FComponent.Table() != nullptr) {
    try {
      FComponent.Table()->Close();
    } catch (...) {
      // What the table wrote was posted row by row; a close has nothing to keep.
    }
  }
  FComponent.Free();
  FKey.clear();
}

void TZDXSQLInsert::ExecSQL(TZDXDataSet* Query, bool IsRoot, bool /*RequestLive*/, bool& ReadOnly,
                            TZDXAOColumns* /*ParentQueryAO*/, TZDXCursor* /*ParentCursor*/) {
  RowsAffected = 0;
  if (LTarget != nullptr && InternalSelecter == nullptr) {
    TZDXTable& table = LTarget->Open(Query, *this);
    try {
      InsertValues(table);
    } catch (...) {
      LTarget->Close();
      throw;
    }
    return;
  }
  TZDXTableComponent target = CreateTableComponent(Query, DatabaseFileName, IntoMemory, Password, TableName);
  TZDXTable& table = *target.Table();
  table.Open();
  // The table closes also when the insert fails; the insert's own failure is what
  // the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (InternalSelecter != nullptr)
      InsertSelected(Query, IsRoot, ReadOnly, table);
    else
      InsertValues(table);
  });
  steps.Run([&] { table.Close(); });
  steps.Finish();
}

void TZDXSQLInsert::InsertValues(TZDXTable& Target) {
  // One row is stored whole or not at all by the table itself.
  if (FieldValues.size() <= 1) {
    InsertValueRows(Target, nullptr, nullptr);
    return;
  }
  // Every row's values are computed before the first row goes in: the statement
  // reads the tables as they were before it, and a value's query makes its result
  // table before the statement's own transaction starts (the temporary database
  // makes no table inside one).
  TRowValues computed;
  computed.reserve(FieldValues.size());
  for (auto& row : FieldValues) {
    auto& values = computed.emplace_back();
    values.reserve(row.size());
    for (auto& expression : row) {
      TZDXVariant* value = expression->GetValue(true);
      auto& copy = values.emplace_back();
      if (value == nullptr) continue;
      copy = std::make_unique<TZDXVariant>();
      copy->Assign(*value, true);
    }
  }
  InsertAtomically(Target, [&](TZDXStatementUndo& Undo) { InsertValueRows(Target, &Undo, &computed); });
}

void TZDXSQLInsert::InsertAtomically(TZDXTable& Target, const std::function<void(TZDXStatementUndo&)>& Rows) {
  TZDXStatementUndo undo(Target);
  // Outside any transaction (in a database file; elsewhere the statement has a
  // transaction of its own by now) the rows go in one batch under the table's locks.
  std::unique_ptr<TInsertLocks> locks;
  if (!InTransaction(Target)) locks = std::make_unique<TInsertLocks>(*Target.Handle());
  try {
    Rows(undo);
    if (locks != nullptr) locks->Commit();
    undo.Succeed();
  } catch (...) {
    undo.Fail();
    RowsAffected = 0;
    throw;
  }
}

void TZDXSQLInsert::InsertValueRows(TZDXTable& Target, TZDXStatementUndo* Undo, const TRowValues* Computed) {
  for (std::size_t r = 0; r < FieldValues.size(); ++r) {
    auto& row = FieldValues[r];
    Target.Insert();
    try {
      const bool byName = FieldNames.size() == row.size();
      for (std::size_t j = 0; j < row.size(); ++j) {
        data::TField& field = byName && !FieldNames[j].empty()
                                  ? Target.FieldByName(FieldNames[j])
                                  : Target.Fields()[static_cast<int>(j)];
        TZDXVariant* value = Computed != nullptr ? (*Computed)[r][j].get() : row[j]->GetValue(true);
        if (value == nullptr) {
          const std::string name = j < FieldNames.size() ? FieldNames[j] : std::string();
          throw EZDXException(ZDXErrInsertValueUndefined,
                              {name, AdvancedFieldTypeName(FieldTypeToAdvancedFieldType(field.DataType()))});
        }
        AssignVariantToField(value, field);
      }
      if (Undo != nullptr) Undo->Reserve();
      Target.Post();
    } catch (...) {
      CancelQuietly(Target);
      throw;
    }
    ++RowsAffected;
    if (Undo != nullptr) Undo->Inserted();
  }
}

void TZDXSQLInsert::InsertSelected(TZDXDataSet* Query, bool IsRoot, bool& ReadOnly, TZDXTable& Target) {
  InternalSelecter->ExecSQL(Query, IsRoot, false, ReadOnly, nullptr, nullptr);
  TZDXDataSet* result = InternalSelecter->GetResultDataset();
  if (result == nullptr) return;
  TSnapshot snapshot(Query);
  TZDXTable& rows = snapshot.Table();
  ImportSnapshot(rows, *result);
  const int columns = rows.FieldCount();
  // With a column list the query gives exactly one value per name; fewer names
  // would drop columns unseen, more would leave columns unasked for.
  if (!FieldNames.empty() && static_cast<int>(FieldNames.size()) != columns)
    throw EZDXException(ZDXErrInsertValueCount,
                        {static_cast<std::int32_t>(FieldNames.size()), columns, FColumnsLine, FColumnsColumn});
  std::vector<data::TField*> targets;
  for (int i = 0; i < columns; ++i)
    targets.push_back(FieldNames.empty() ? &Target.Fields()[i] : &Target.FieldByName(FieldNames[static_cast<std::size_t>(i)]));

  InsertAtomically(Target, [&](TZDXStatementUndo& Undo) {
    while (!rows.Eof()) {
      Target.Insert();
      try {
        for (int i = 0; i < columns; ++i)
          data::CopyTFieldValue(rows.Fields()[i], *targets[static_cast<std::size_t>(i)]);
        Undo.Reserve();
        Target.Post();
      } catch (...) {
        CancelQuietly(Target);
        throw;
      }
      ++RowsAffected;
      Undo.Inserted();
      rows.Next();
    }
  });
}
