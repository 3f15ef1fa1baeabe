// CREATE [UNIQUE] INDEX name ON [MEMORY] [file.]table (column [ASC|DESC]
// [CASE|NOCASE], ... [PASSWORD 'text']): adds the index through the table
// component; its errors pass unchanged.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/statements/ZDXDDLFieldDefs.h"
#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXDDLCreateIndex : public TZDXSQLCommand {
 public:
  TZDXDDLCreateIndex(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCommand(Lexer, Query) {}
  // The password is wiped.
  ~TZDXDDLCreateIndex() override;

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  bool Unique = false;
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;
  std::vector<TZDXIndexField> ZDXIndexFields;
};
