// DROP INDEX [file.]table.index [PASSWORD 'text']: deletes the index through the
// table component; its errors pass unchanged. A name without its table raises
// 30498.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include <string>

#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXDDLDropIndex : public TZDXSQLCommand {
 public:
  TZDXDDLDropIndex(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  // The password is wiped.
  ~TZDXDDLDropIndex() override;

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;
};
