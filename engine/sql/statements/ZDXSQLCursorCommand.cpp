/*
 * Gives the result of a query statement's operator tree to callers: the cursor handle of the root
 * operator's result dataset, or the dataset itself with its field objects made before it is handed
 * out.
 */
#include "engine/sql/statements/ZDXSQLCursorCommand.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"

TZDXSQLCursorCommand::TZDXSQLCursorCommand(TZDXLexer& Lexer, TZDXDataSet* Query)
    : TZDXSQLCommand(Lexer, Query) {}

TZDXSQLCursorCommand::~TZDXSQLCursorCommand() = default;

TZDXCursor* TZDXSQLCursorCommand::GetResultCursor() {
  // Before ExecSQL has built a tree, or when the root has no result dataset, the answer is
  // nullptr.
  TZDXDataSet* result = RootAO ? RootAO->ResultDataset() : nullptr;
  return result ? result->Handle() : nullptr;
}

// The tree's datasets go without field objects; one handed out has them.
TZDXDataSet* TZDXSQLCursorCommand::GetResultDataset() {
  TZDXDataSet* result = RootAO ? RootAO->ResultDataset() : nullptr;
  if (result != nullptr) result->MakeFields();
  return result;
}
