#include "engine/sql/statements/ZDXSQLProcessor.h"

#include <typeinfo>
#include <utility>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/statements/ZDXSQLCursorCommand.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "engine/storage/table/ZDXBaseCursor.h"

TZDXSQLProcessor::TZDXSQLProcessor(TZDXDataSet* Query) : ZDXQuery(Query) {}

TZDXSQLProcessor::~TZDXSQLProcessor() {
  // The statements and the result refer to the lexer's tokens.
  FStatement.reset();
  FKeptQuery.reset();
  FSpareResult.reset();
  FSpareTable.reset();
  FLex.reset();
  FSpareLex.reset();
  // The text may hold a password (PASSWORD 'p'): the driver's copy is wiped.
  WipeText(FSqlText);
}

void TZDXSQLProcessor::PrepareStatement(const std::string& SQLText) {
  if (FLex != nullptr && FLex->SQL() != SQLText) {
    DropStatement();
    // A query text varied now and then (the same columns, another condition)
    // mostly gives a result of the same layout: the emptied table waits for the
    // next text's first run.
    // So does the closed component of the table it read, for a text over the
    // same table.
    if (FKeptQuery != nullptr) {
      FSpareResult = FKeptQuery->TakeResultTable();
      FSpareTable = FKeptQuery->TakeKeptTable();
    }
    FKeptQuery.reset();
    // Nothing of the text before stays with the lexer but its storage.
    FLex->Forget();
    FSpareLex = std::move(FLex);
  }
  if (FSqlText == SQLText) return;
  WipeText(FSqlText);
  FSqlText = SQLText;
}

void TZDXSQLProcessor::DropStatement() {
  if (FStatementKeptCopy && FKeptQuery != nullptr && FStatement != nullptr)
    FKeptQuery->GiveBack(std::move(FStatement));
  FStatement.reset();
  FStatementKeptCopy = false;
}

void TZDXSQLProcessor::NewRun() {
  FRowsAffected = 0;
  // The statement points into the lexer's tokens: it goes before they are bound anew.
  KeepResultTable();
  DropStatement();
  if (FLex != nullptr && FLex->SQL() == FSqlText) {
    try {
      FLex->Rebind(&FSQLParams);
      return;
    } catch (...) {
      // As when tokenizing fails: no lexer is left.
      FKeptQuery.reset();
      FLex.reset();
      throw;
    }
  }
  FKeptQuery.reset();
  // The statements referring to the tokens went; a lexer of another text takes
  // this one's tokens (on failure it goes, as a failed new lexer would).
  std::unique_ptr<TZDXLexer> lex = FLex != nullptr ? std::move(FLex) : std::move(FSpareLex);
  FSpareLex.reset();
  if (lex == nullptr) {
    FLex = std::make_unique<TZDXLexer>(FSqlText, &FSQLParams, false);
    return;
  }
  lex->Retokenize(FSqlText, &FSQLParams, false);
  FLex = std::move(lex);
}

void TZDXSQLProcessor::KeepResultTable() {
  if (FKeptQuery == nullptr || !FIsQuery || FStatement == nullptr) return;
  // A kept query's run is of the final union class: its type's identity tells it
  // without a cast's walk of the class hierarchy.
  TZDXSQLCursorCommand* query = typeid(*FStatement) == typeid(TZDXSQLUnion)
                                    ? static_cast<TZDXSQLUnion*>(FStatement.get())
                                    : dynamic_cast<TZDXSQLCursorCommand*>(FStatement.get());
  if (query == nullptr || query->RootAO == nullptr) return;
  FKeptQuery->KeepResultTable(query->RootAO->TakeResultTable());
}

void TZDXSQLProcessor::CloseResult() {
  KeepResultTable();
  DropStatement();
}

void TZDXSQLProcessor::Unprepare() {
  CloseResult();
  FSpareResult.reset();
  FSpareTable.reset();
  FInsertTarget.Close();
  FIsQuery = false;
  FReadOnly = false;
  FRowsAffected = 0;
  FSQLParams.Clear();
}

bool TZDXSQLProcessor::ParseNextCommand() {
  if (FLex->NumCommands == 0) throw EZDXException(ZDXErrSQLBlankScript);
  if (!FLex->GetNextCommand()) return false;
  DropStatement();
  FIsQuery = false;
  TToken first;
  if (!FLex->GetCurrentToken(first)) throw EZDXException(ZDXErrSQLBlankCommand);
  FIsQuery = DispatchCommand();
  if (FIsQuery) {
    TToken rest;
    if (FLex->GetCurrentToken(rest)) {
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
  auto objectType = [&](const TZDXError& EndError) {
    if (!lex.GetNextToken(second))
      throw EZDXException(EndError, {first.LineNum, first.ColumnNum});
    return second.TokenType == tktReservedWord ? second.ReservedWord : rwNone;
  };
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
      if (TokenIsReservedWord(second, rwTABLE)) lex.GetNextToken(second);
      factory = FFactories.RenameTable;
      break;
    default:
      throw EZDXException(ZDXErrSQLUnknownReservedWord,
                          {first.Text, first.LineNum, first.ColumnNum});
  }
  FStatement = factory(lex, ZDXQuery);
  return false;
}

void TZDXSQLProcessor::ExecuteCommand() {
  // An INSERT ... SELECT writes through a table of its own and may wait long for its
  // locks: the kept table, of no use to it, is not held open meanwhile.
  // The class is final: its type's identity tells an INSERT without a cast's walk
  // through the statement classes, which every run of a query would pay.
  auto* insert = typeid(*FStatement) == typeid(TZDXSQLInsert)
                     ? static_cast<TZDXSQLInsert*>(FStatement.get())
                     : nullptr;
  if (insert != nullptr && insert->InternalSelecter == nullptr)
    insert->KeepTargetIn(&FInsertTarget);
  else
    FInsertTarget.Close();
  FStatement->ExecSQL(ZDXQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
  FRowsAffected += FStatement->RowsAffected;
}

TZDXCursor* TZDXSQLProcessor::FirstResultRow() {
  if (FStatement == nullptr) return nullptr;
  TZDXCursor* cursor = FStatement->GetResultCursor();
  if (cursor != nullptr) cursor->InternalFirst();
  return cursor;
}

TZDXCursor* TZDXSQLProcessor::OpenQuery() {
  // The table INSERTs kept open is closed whichever way the run ends.
  struct TCloseTarget {
    TZDXInsertTarget& Target;
    ~TCloseTarget() { Target.Close(); }
  } closeTarget{FInsertTarget};
  FSpareResult.reset();
  FSpareTable.reset();
  NewRun();
  while (ParseNextCommand()) ExecuteCommand();
  return FirstResultRow();
}

bool TZDXSQLProcessor::CopyKeptQuery() {
  if (FKeptQuery == nullptr) return false;
  if (FLex->NumCommands == 1 && FLex->GetNextCommand() && FKeptQuery->Serves(*FLex, ZDXQuery)) {
    std::unique_ptr<TZDXSQLUnion> copy;
    try {
      copy = FKeptQuery->Copy(ZDXQuery);
    } catch (...) {
      FKeptQuery.reset();
      throw;
    }
    copy->SpareResult = FKeptQuery->TakeResultTable();
    FStatement = std::move(copy);
    FStatementKeptCopy = true;
    FIsQuery = true;
    return true;
  }
  FKeptQuery.reset();
  FLex->CurrentCommandNo = -1;
  return false;
}

void TZDXSQLProcessor::KeepQuery(std::unique_ptr<TZDXSpareResultTable> Spare,
                                 std::unique_ptr<TZDXTable> Table) {
  FKeptQuery = TZDXKeptQuery::Keep(FStatement, *FLex, ZDXQuery);
  if (FKeptQuery == nullptr) return;
  std::unique_ptr<TZDXSQLUnion> copy;
  try {
    copy = FKeptQuery->Copy(ZDXQuery);
  } catch (...) {
    FKeptQuery.reset();
    throw;
  }
  copy->SpareResult = std::move(Spare);
  copy->OfferKeptTable(std::move(Table));
  FStatement = std::move(copy);
  FStatementKeptCopy = true;
}

TZDXCursor* TZDXSQLProcessor::OpenSingleQuery() {
  // The last text's tables serve this text's first run or none.
  std::unique_ptr<TZDXSpareResultTable> spare = std::move(FSpareResult);
  std::unique_ptr<TZDXTable> table = std::move(FSpareTable);
  NewRun();
  if (FLex->NumCommands > 1) throw EZDXException(ZDXErrQueryOpenScript, {FLex->NumCommands});
  if (!CopyKeptQuery()) {
    ParseNextCommand();
    if (!FIsQuery) {
      // Parsed, never run: a statement that changes data does not run for a cursor.
      FStatement.reset();
      return nullptr;
    }
    KeepQuery(std::move(spare), std::move(table));
  }
  try {
    ExecuteCommand();
  } catch (...) {
    // Whatever failed, the next open parses afresh.
    FKeptQuery.reset();
    throw;
  }
  return FirstResultRow();
}

TZDXVariant* TZDXSQLProcessor::AddParam(const std::string& Name) {
  TZDXSQLParam* param = FSQLParams.AddCreated();
  param->Name = Name;
  return param;
}

std::unique_ptr<IZDXQueryDriver> ZDXCreateQueryDriver(TZDXDataSet* Query) {
  return std::make_unique<TZDXLocalSQLProcessor>(Query);
}

void TZDXSQLProcessor::ExecuteQuery() { OpenQuery(); }
