// CREATE TABLE [IF NOT EXISTS] [MEMORY] [file.]table (columns and index
// constraints): the table is created from the columns and indexes read. A table
// that exists is never created again: without IF NOT EXISTS the statement raises
// (30247), and a failure to find out whether it exists raises as it is, so a
// table that is only hard to read is never replaced.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include "engine/sql/statements/ZDXDDLTableManipulation.h"

class TZDXDDLCreateTable : public TZDXDDLTableManipulation {
 public:
  TZDXDDLCreateTable(TZDXLexer& Lexer, TZDXDataSet* Query)
      : TZDXDDLTableManipulation(Lexer, Query) {}

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  bool FCreateIfNotExists = false;
};
