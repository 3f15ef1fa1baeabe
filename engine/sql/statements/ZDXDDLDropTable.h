// DROP TABLE [IF EXISTS] [MEMORY] [file.]table: deletes the table when it exists;
// a missing table is no error, with or without IF EXISTS.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include "engine/sql/statements/ZDXDDLTableManipulation.h"

class TZDXDDLDropTable : public TZDXDDLTableManipulation {
 public:
  TZDXDDLDropTable(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXDDLTableManipulation(Lexer, Query) {}

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
};
