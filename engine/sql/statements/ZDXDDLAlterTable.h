// ALTER TABLE [MEMORY] [file.]table ADD (columns) | DROP names | MODIFY (columns) |
// RENAME [COLUMN] old TO new | RENAME TO newtable, and RENAME [TABLE] old TO new
// (TZDXDDLRenameTable, which reads only the rename of the table).
//
// Adding, dropping and modifying columns rebuild the table (RestructureTable);
// the rebuild keeps the records under an aside name until they are copied, and
// a rebuild that a crash cut short is settled when the database is connected
// again (ZDXRestructureRecovery.h). Every failure of the execution is reported as
// 30265 with the failure's message.
//
// Thread safety: used by the one thread that runs the statement.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/statements/ZDXDDLTableManipulation.h"

enum TAlterType { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TZDXDDLAlterTable : public TZDXDDLTableManipulation {
 public:
  TZDXDDLAlterTable(TZDXLexer& Lexer, TZDXDataSet* Query)
      : TZDXDDLTableManipulation(Lexer, Query) {}

  void Parse() override;
  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;

  TAlterType AlterType = atAdd;
  std::vector<std::string> DropColumnNamesList;
  std::vector<std::string> RenameColumnOldNamesList;
  std::vector<std::string> RenameColumnNewNamesList;
  std::string NewTableName;

 private:
  void ParseAlterType();
  void ParseRenameColumn();
  void AddColumns(TZDXTable& T);
  void DropColumns(TZDXTable& T);
  void ModifyColumns(TZDXTable& T);
  void RenameColumns(TZDXTable& T);
};

class TZDXDDLRenameTable : public TZDXDDLAlterTable {
 public:
  TZDXDDLRenameTable(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXDDLAlterTable(Lexer, Query) {}

  // At the table name (after RENAME or RENAME TABLE).
  void Parse() override;
};
