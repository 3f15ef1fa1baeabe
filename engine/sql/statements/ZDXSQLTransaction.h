// START TRANSACTION, COMMIT [WORK] [FLUSH] and ROLLBACK: the transaction calls of
// the query's database component. Its refusals (already in a transaction, none
// to commit) reach the caller unchanged.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXSQLStartTransaction : public TZDXSQLCommand {
 public:
  TZDXSQLStartTransaction(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
};

class TZDXSQLCommit : public TZDXSQLCommand {
 public:
  TZDXSQLCommit(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  // FLUSH was written: the commit flushes the buffers to the disk.
  bool FFlush = false;
};

class TZDXSQLRollback : public TZDXSQLCommand {
 public:
  TZDXSQLRollback(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
};
