// TZDXKeptQuery: a parsed query statement kept for the runs of the same text.
#include "engine/sql/statements/ZDXSQLKeptQuery.h"

#include <typeinfo>
#include <utility>

#include "engine/access/components/ZDXTable.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/sql/statements/ZDXSQLUnion.h"


TZDXKeptQuery::~TZDXKeptQuery() = default;

std::unique_ptr<TZDXKeptQuery> TZDXKeptQuery::Keep(std::unique_ptr<TZDXSQLCommand>& Statement,
                                                   const TZDXLexer& Lexer, TZDXDataSet* Query) {
  auto* query = dynamic_cast<TZDXSQLUnion*>(Statement.get());
  const std::int32_t commandNo = Lexer.CurrentCommandNo;
  if (query == nullptr || commandNo < 0 || commandNo >= Lexer.NumCommands) return nullptr;
  std::int32_t inExpressions = 0;
  if (!query->CanCopy(inExpressions)) return nullptr;
  // A parameter token outside the expressions had its value read by the parse.
  std::int32_t parameters = 0;
  const TSQLCommand& command = Lexer.Commands[static_cast<std::size_t>(commandNo)];
  for (std::int32_t i = 0; i < command.NumTokens; ++i)
    if (command.Tokens[static_cast<std::size_t>(i)].TokenType == tktParameter) ++parameters;
  if (parameters != inExpressions) return nullptr;
  std::unique_ptr<TZDXKeptQuery> kept(new TZDXKeptQuery());
  kept->FCommandNo = commandNo;
  Lexer.ParameterKinds(commandNo, kept->FParameterKinds);
  if (Query != nullptr) {
    kept->FDatabaseName = Query->DatabaseName();
    kept->FSessionName = Query->SessionName();
    kept->FInMemory = Query->InMemory();
  }
  Statement.release();
  kept->FStatement.reset(query);
  return kept;
}

bool TZDXKeptQuery::Serves(const TZDXLexer& Lexer, TZDXDataSet* Query) const {
  if (Lexer.CurrentCommandNo != FCommandNo || FCommandNo >= Lexer.NumCommands) return false;
  if (Query != nullptr) {
    if (Query->InMemory() != FInMemory || Query->DatabaseName() != FDatabaseName ||
        Query->SessionName() != FSessionName)
      return false;
  } else if (!FDatabaseName.empty() || !FSessionName.empty() || FInMemory) {
    return false;
  }
  Lexer.ParameterKinds(FCommandNo, FKinds);
  return FKinds == FParameterKinds;
}

std::unique_ptr<TZDXSQLUnion> TZDXKeptQuery::Copy(TZDXDataSet* Query) {
  std::unique_ptr<TZDXSQLUnion> copy;
  if (FSpare == nullptr) {
    copy = FStatement->Copy(Query);
  } else {
    // Out of the kept query first: a refill that fails leaves no half-made copy.
    copy = std::move(FSpare);
    FStatement->CopyTo(*copy, Query);
  }
  copy->KeepTreeBetweenRuns();
  return copy;
}

void TZDXKeptQuery::GiveBack(std::unique_ptr<TZDXSQLCommand> Statement) {
  // The class is final: its type's identity tells a copy without a cast's walk.
  if (Statement == nullptr || typeid(*Statement) != typeid(TZDXSQLUnion)) return;
  auto* copy = static_cast<TZDXSQLUnion*>(Statement.get());
  copy->EndRun();
  Statement.release();
  FSpare.reset(copy);
}

std::unique_ptr<TZDXTable> TZDXKeptQuery::TakeKeptTable() {
  return FSpare != nullptr ? FSpare->TakeKeptTable() : nullptr;
}
