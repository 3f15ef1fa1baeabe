// TZDXSQLDelete: the DELETE statement.
//
//   DELETE FROM [MEMORY] [file .] table [alias] [PASSWORD text] [WHERE condition]
//
// The command is read as the query SELECT * FROM ... (so DELETE t without FROM
// raises the query's 30184), run live: its result is the table component with
// the condition as its filter. The record ids of that result are collected first,
// then the rows are deleted through a second table component. Outside a
// transaction the statement takes the table locks once (no retry) and deletes in
// one batch update, cancelled on an error.
//
// Ownership: the statement owns the lexer holding the query's tokens and the
// query.
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <memory>

#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXSQLSelect;

class TZDXSQLDelete final : public TZDXSQLCommand {
 public:
  TZDXSQLDelete(TZDXLexer& Lexer, TZDXDataSet* Query);
  ~TZDXSQLDelete() override;

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  std::unique_ptr<TZDXSQLSelect> InternalSelecter;

 private:
  std::unique_ptr<TZDXLexer> FSelectLexer;
};
