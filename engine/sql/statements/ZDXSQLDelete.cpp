// TZDXSQLDelete: parsing and running DELETE (ZDXSQLDelete.h).
#include "engine/sql/statements/ZDXSQLDelete.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/statements/ZDXSQLDataChangesQuery.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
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
  const bool inTransaction = rows.InTransaction();
  std::unique_ptr<TZDXChangeLocks> locks;
  if (!inTransaction) {
    locks = std::make_unique<TZDXChangeLocks>(rows.ResultCursor());
    cursor.BeginBatchUpdate();
  }
  std::int32_t deleted = 0;
  try {
    for (const TZDXPageItemID& id : rows.RecordIDs()) {
      GotoRecordID(rows.Table(), id);
      rows.Table().Delete();
      ++deleted;
    }
  } catch (...) {
    if (!inTransaction) {
      try {
        cursor.CancelBatchUpdate();
      } catch (...) {
      }
    }
    throw;
  }
  if (!inTransaction) cursor.EndBatchUpdate();
  RowsAffected = deleted;
}
