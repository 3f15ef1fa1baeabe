// TZDXSQLDelete: parsing and running DELETE (ZDXSQLDelete.h).
#include "engine/sql/statements/ZDXSQLDelete.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/statements/ZDXSQLDataChangesQuery.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
#include "engine/sql/statements/ZDXSQLStatementUndo.h"
#include "engine/storage/table/ZDXBaseCursor.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLDelete(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLDelete>(Lexer, Query);
}

TZDXSQLDelete::TZDXSQLDelete(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}

TZDXSQLDelete::~TZDXSQLDelete() {
  // The query reads its tokens; it goes first.
  InternalSelecter.reset();
  FSelectLexer.reset();
}

void TZDXSQLDelete::Parse() {
  const TToken first = Token;
  if (!GetCurrentToken()) throw EZDXException(ZDXErrDeleteBlank, {first.LineNum, first.ColumnNum});
  const TToken deleteToken = Token;
  FSelectLexer = std::make_unique<TZDXLexer>(std::string(), nullptr, true);
  TZDXInternalQueryTokens tokens(*FSelectLexer, deleteToken);
  tokens.Reserved(rwSELECT, "select");
  tokens.Word("*");
  GetNextToken();
  tokens.CopyRest(*LLex);
  InternalSelecter = ParseInternalQuery(*FSelectLexer, LQuery);
}

void TZDXSQLDelete::ExecSQL(TZDXDataSet* Query, bool IsRoot, bool /*RequestLive*/, bool& ReadOnly,
                            TZDXAOColumns* /*ParentQueryAO*/, TZDXCursor* /*ParentCursor*/) {
  RowsAffected = 0;
  TZDXRowsToChange rows(*InternalSelecter, Query, IsRoot, ReadOnly);
  TZDXCursor& cursor = rows.Cursor();
  // A table in a database file keeps a batch's rows apart until it ends, and its
  // rows are picked under the batch's locks. Tables that change at once delete
  // their rows in a transaction of the statement's own.
  const bool fileBatch = !rows.InTransaction() && BatchCancelReverts(cursor);
  std::vector<TZDXPageItemID> ids;
  std::unique_ptr<TZDXStatementUndo> undo;
  if (!fileBatch) {
    ids = rows.RecordIDs();
    if (ids.size() > 1) undo = std::make_unique<TZDXStatementUndo>(rows.Table());
  }
  const bool inTransaction = rows.InTransaction();
  std::unique_ptr<TZDXChangeLocks> locks;
  if (!inTransaction) {
    locks = std::make_unique<TZDXChangeLocks>(rows.ResultCursor());
    cursor.BeginBatchUpdate();
  }
  std::int32_t deleted = 0;
  try {
    if (fileBatch) ids = rows.RecordIDs();
    for (const TZDXPageItemID& id : ids) {
      GotoRecordID(rows.Table(), id);
      rows.Table().Delete();
      ++deleted;
      if (undo != nullptr) undo->Deleted();
    }
    if (!inTransaction) cursor.EndBatchUpdate();
    if (undo != nullptr) undo->Succeed();
  } catch (...) {
    if (!inTransaction) {
      try {
        cursor.CancelBatchUpdate();
      } catch (...) {
      }
    }
    if (undo != nullptr) undo->Fail();
    throw;
  }
  RowsAffected = deleted;
}
