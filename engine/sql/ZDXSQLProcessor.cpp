/*
 * Runs an SQL script held as text: PrepareStatement stores the text, and OpenQuery builds a fresh
 * lexer over it, then parses and executes its commands one after another while summing the rows
 * they affect. DispatchCommand picks a statement factory from the first reserved word, or the
 * first two for CREATE, DROP and ALTER; SELECT or a left parenthesis goes to the union factory.
 * Only the last statement made stays in FStatement. Its result cursor, if it has one, is moved to
 * its first row and returned. FStatement must always be released before FLex.
 */
#include "engine/sql/ZDXSQLProcessor.h"

#include "engine/sql/ZDXSQLErrors.h"
#include "engine/sql/ZDXSQLStatementFactories.h"
#include "engine/storage/table/ZDXBaseCursor.h"

TZDXSQLProcessor::TZDXSQLProcessor(TZDXDataSet* Query) : ZDXQuery(Query) {}

TZDXSQLProcessor::~TZDXSQLProcessor() {
  // The statement and its result refer to the lexer's tokens.
  FStatement.reset();
  FLex.reset();
}

void TZDXSQLProcessor::PrepareStatement(const std::string& SQLText) { FSqlText = SQLText; }

void TZDXSQLProcessor::NewRun() {
  FRowsAffected = 0;
  // The old statement goes before the old lexer is replaced, for the same reason as in the
  // destructor.
  FStatement.reset();
  FLex.reset();
  // The lexer reads the stored text and the processor's own parameter list, so PrepareStatement
  // must come before each run.
  FLex = std::make_unique<TZDXLexer>(FSqlText, &FSQLParams, false);
}

bool TZDXSQLProcessor::ParseNextCommand() {
  // A text the lexer split into no commands is an error, not an empty result.
  if (FLex->NumCommands == 0) throw EZDXException(ZDXErrSQLBlankScript);
  // Past the last command this returns false, which ends the loop in OpenQuery and leaves the last
  // executed statement in FStatement.
  if (!FLex->GetNextCommand()) return false;
  FStatement.reset();
  TToken first;
  if (!FLex->GetCurrentToken(first)) throw EZDXException(ZDXErrSQLBlankCommand);
  // Only the union path returns true, so only a query gets the trailing-token check here; the
  // other statement kinds skip it.
  if (DispatchCommand()) {
    TToken rest;
    if (FLex->GetCurrentToken(rest)) {
      // The parsed query is dropped before the throw, so no half-checked statement is left behind.
      FStatement.reset();
      throw EZDXException(ZDXErrSQLQueryTrailingToken, {rest.Text, rest.LineNum, rest.ColumnNum});
    }
  }
  return true;
}

bool TZDXSQLProcessor::DispatchCommand() {
  TZDXLexer& lex = *FLex;
  TToken first;
  lex.GetCurrentToken(first);
  if (TokenIsReservedWord(first, rwSELECT) || first.TokenType == tktLeftParenthesis) {
    FStatement = FFactories.Union(lex, ZDXQuery);
    return true;
  }
  if (first.TokenType != tktReservedWord)
    throw EZDXException(ZDXErrSQLUnknownFirstToken, {first.Text, first.LineNum, first.ColumnNum});

  // The object type after CREATE, DROP, ALTER (rwNone for a token that is no
  // reserved word); the end of the command raises EndError at the first word.
  TToken second;
  // Reads the word after the first into second; a command that ends there raises EndError at the
  // first word's position.
  auto objectType = [&](const TZDXError& EndError) {
    if (!lex.GetNextToken(second))
      throw EZDXException(EndError, {first.LineNum, first.ColumnNum});
    return second.TokenType == tktReservedWord ? second.ReservedWord : rwNone;
  };
  // Always throws, naming the second word; so every path that leaves the switch without throwing
  // has set factory.
  auto wrongWord = [&](const TZDXError& WordError) {
    throw EZDXException(WordError, {second.Text, second.LineNum, second.ColumnNum});
  };

  TZDXSQLStatementFactory factory = nullptr;
  switch (first.ReservedWord) {
    case rwINSERT: factory = FFactories.Insert; break;
    case rwUPDATE: factory = FFactories.Update; break;
    case rwDELETE: factory = FFactories.Delete; break;
    case rwTRUNCATE: factory = FFactories.TruncateTable; break;
    case rwSTART: factory = FFactories.StartTransaction; break;
    case rwCOMMIT: factory = FFactories.Commit; break;
    case rwROLLBACK: factory = FFactories.Rollback; break;
    case rwCREATE: {
      const TReservedWord rw = objectType(ZDXErrSQLCreateEnd);
      if (rw == rwTABLE) factory = FFactories.CreateTable;
      else if (rw == rwUNIQUE || rw == rwINDEX) factory = FFactories.CreateIndex;
      else wrongWord(ZDXErrSQLCreateObjectType);
      break;
    }
    case rwDROP: {
      const TReservedWord rw = objectType(ZDXErrSQLDropEnd);
      if (rw == rwTABLE) factory = FFactories.DropTable;
      else if (rw == rwINDEX) factory = FFactories.DropIndex;
      else wrongWord(ZDXErrSQLDropObjectType);
      break;
    }
    case rwALTER: {
      const TReservedWord rw = objectType(ZDXErrSQLAlterEnd);
      if (rw == rwTABLE) factory = FFactories.AlterTable;
      else wrongWord(ZDXErrSQLAlterObjectType);
      break;
    }
    case rwRENAME:
      if (!lex.GetNextToken(second))
        throw EZDXException(ZDXErrSQLRenameEnd, {first.LineNum, first.ColumnNum});
      // RENAME TABLE x and RENAME x both reach the rename factory; TABLE is skipped when present.
      if (TokenIsReservedWord(second, rwTABLE)) lex.GetNextToken(second);
      factory = FFactories.RenameTable;
      break;
    default:
      throw EZDXException(ZDXErrSQLUnknownReservedWord,
                          {first.Text, first.LineNum, first.ColumnNum});
  }
  FStatement = factory(lex, ZDXQuery);
  // False: ParseNextCommand makes no trailing-token check for these statements.
  return false;
}

void TZDXSQLProcessor::ExecuteCommand() {
  FStatement->ExecSQL(ZDXQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
  // Counts add up over the script: an INSERT of 3 rows followed by an UPDATE of 2 rows gives 5.
  FRowsAffected += FStatement->RowsAffected;
}

TZDXCursor* TZDXSQLProcessor::OpenQuery() {
  NewRun();
  while (ParseNextCommand()) ExecuteCommand();
  // No statement was made, so there is no cursor to return.
  if (FStatement == nullptr) return nullptr;
  TZDXCursor* cursor = FStatement->GetResultCursor();
  // Positions the result on its first row before the caller sees it.
  if (cursor != nullptr) cursor->InternalFirst();
  return cursor;
}

// Takes the same path as OpenQuery and ignores the cursor.
void TZDXSQLProcessor::ExecuteQuery() { OpenQuery(); }
