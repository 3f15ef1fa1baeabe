/*
 * Gives a query command's result: the root operator's result dataset and that dataset's cursor
 * handle, each nullptr when there is no root operator or no dataset.
 */
#include "engine/sql/ZDXSQLCursorCommand.h"

#include "engine/access/ZDXTable.h"
#include "engine/sql/ZDXRelationalAlgebra.h"

TZDXSQLCursorCommand::TZDXSQLCursorCommand(TZDXLexer& Lexer, TZDXDataSet* Query)
    : TZDXSQLCommand(Lexer, Query) {}

TZDXSQLCursorCommand::~TZDXSQLCursorCommand() = default;

TZDXCursor* TZDXSQLCursorCommand::GetResultCursor() {
  TZDXDataSet* result = GetResultDataset();
  return result ? result->Handle() : nullptr;
}

TZDXDataSet* TZDXSQLCursorCommand::GetResultDataset() {
  return RootAO ? RootAO->ResultDataset() : nullptr;
}
