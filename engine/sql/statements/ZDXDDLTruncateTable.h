// TRUNCATE [TABLE] [MEMORY] [file.]table: deletes every record of the table; a
// missing table raises (30491). Runs inside a transaction too.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include "engine/sql/statements/ZDXDDLTableManipulation.h"

class TZDXDDLTruncateTable : public TZDXDDLTableManipulation {
 public:
  TZDXDDLTruncateTable(TZDXLexer& Lexer, TZDXDataSet* Query)
      : TZDXDDLTableManipulation(Lexer, Query) {}

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
};
