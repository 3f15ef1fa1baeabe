/*
 * Turns START TRANSACTION, COMMIT and ROLLBACK into calls on a database component. Each Parse
 * checks the statement's reserved words through the lexer and raises a numbered error at the first
 * wrong or missing token. Each ExecSQL makes one call through OnDatabase, which uses the database
 * the query already holds, or else opens one for the query and closes it after the call. COMMIT
 * passes on whether FLUSH appeared after it.
 */
#include "engine/sql/statements/ZDXSQLTransaction.h"

#include <functional>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLStartTransaction(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLStartTransaction>(Lexer, Query);
}

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLCommit(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLCommit>(Lexer, Query);
}

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLRollback(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLRollback>(Lexer, Query);
}

namespace {

// Runs Call on the query's database component: the one it holds, else the one
// its DatabaseName names, held for the call.
void OnDatabase(TZDXDataSet* Query, const std::function<void(TZDXDatabase&)>& Call) {
  // A null query has no database to act on, so it is refused before any call is made.
  if (Query == nullptr) throw EZDXException(ZDXErrDDLNoQuery);
  if (Query->Database() != nullptr) {
    Call(*Query->Database());
    return;
  }
  // This database is opened only for the call; closing it is a separate step that TZDXReleaseSteps
  // runs after the call's step, and Finish ends the sequence.
  TZDXDatabase* database = Query->OpenDatabase();
  TZDXReleaseSteps steps;
  steps.Run([&] { Call(*database); });
  steps.Run([&] { Query->CloseDatabase(database); });
  steps.Finish();
}

}  // namespace

void TZDXSQLStartTransaction::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrSQLStartBlank);
  if (!TokenIsReservedWord(Token, rwSTART))
    ZDXRaiseTokenExpected(ZDXErrSQLStartWord, "START", Token);
  const TToken start = Token;
  // No token follows START, so the error points at START's own line and column.
  if (!GetNextToken()) throw EZDXException(ZDXErrSQLStartEnd, {start.LineNum, start.ColumnNum});
  if (!TokenIsReservedWord(Token, rwTRANSACTION))
    ZDXRaiseTokenExpected(ZDXErrSQLStartTransactionWord, "TRANSACTION", Token);
}

void TZDXSQLStartTransaction::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                                      bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                                      TZDXCursor* /*ParentCursor*/) {
  // ExecSQL's Query parameter is ignored; LQuery, the query the command was created with, chooses
  // the database.
  OnDatabase(LQuery, [](TZDXDatabase& Database) { Database.StartTransaction(); });
}

void TZDXSQLCommit::Parse() {
  // Reset on every parse so FLUSH from an earlier parse is not kept.
  FFlush = false;
  if (!GetCurrentToken()) throw EZDXException(ZDXErrSQLCommitBlank);
  if (!TokenIsReservedWord(Token, rwCOMMIT))
    ZDXRaiseTokenExpected(ZDXErrSQLCommitWord, "COMMIT", Token);
  // Every token after COMMIT is read, but only FLUSH has an effect and no other word is refused:
  // "COMMIT WORK FLUSH" sets FFlush, while "COMMIT WORK" leaves it false.
  while (GetNextToken())
    if (TokenIsReservedWord(Token, rwFLUSH)) FFlush = true;
}

void TZDXSQLCommit::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                            bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                            TZDXCursor* /*ParentCursor*/) {
  OnDatabase(LQuery, [this](TZDXDatabase& Database) { Database.Commit(FFlush); });
}

void TZDXSQLRollback::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrSQLRollbackBlank);
  // Nothing after ROLLBACK is read or checked.
  if (!TokenIsReservedWord(Token, rwROLLBACK))
    ZDXRaiseTokenExpected(ZDXErrSQLRollbackWord, "ROLLBACK", Token);
}

void TZDXSQLRollback::ExecSQL(TZDXDataSet* /*Query*/, bool /*IsRoot*/, bool /*RequestLive*/,
                              bool& /*ReadOnly*/, TZDXAOColumns* /*ParentQueryAO*/,
                              TZDXCursor* /*ParentCursor*/) {
  OnDatabase(LQuery, [](TZDXDatabase& Database) { Database.Rollback(); });
}
