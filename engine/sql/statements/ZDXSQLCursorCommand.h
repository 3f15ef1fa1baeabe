// TZDXSQLCursorCommand: the base of the statements that produce a result table
// (the query expression and the SELECT). It holds the operator tree of the query,
// the INTO target and the ORDER BY items; executing builds the tree, runs it and
// exposes the root operator's result dataset and its cursor, which live as long as
// the statement object (or until the tree is built again).
//
// Ownership: the statement owns its operator tree (RootAO); the result dataset
// belongs to the tree's root operator; ResultDataset is not owned.
//
// Thread safety: as TZDXSQLCommand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ops/ZDXSpareResultTable.h"
#include "engine/sql/statements/ZDXSQLCommand.h"

// One ORDER BY item.
struct TZDXSortSpecification {
  std::string TableName;   // may be empty
  std::string ColumnName;  // a name, or a column position as digits
  bool Descending = false;
};

class TZDXSQLCursorCommand : public TZDXSQLCommand {
 public:
  ~TZDXSQLCursorCommand() override;

  void ExecSQL(TZDXDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
               TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  // The cursor (Handle) of the root operator's result dataset; nullptr without a tree.
  TZDXCursor* GetResultCursor() override;
  // The root operator's result dataset; nullptr without a tree.
  TZDXDataSet* GetResultDataset() override;

  // Every WHERE and HAVING part (also of nested sub-queries in FROM) could be
  // applied to the operator tree.
  virtual bool AllConditionsApplied() = 0;
  // Builds the operator tree; the caller owns it.
  virtual std::unique_ptr<TZDXAO> BuildAOTree(TZDXDataSet* Query, bool RequestLive,
                                              TZDXAOColumns* ParentQueryAO,
                                              TZDXCursor* ParentCursor,
                                              bool AllowNotAppliedConditions) = 0;

  TZDXDataSet* ResultDataset = nullptr;  // not owned; set once the tree has run
  std::string IntoDatabase;
  std::string IntoTable;
  bool IntoImmediate = false;
  std::vector<TZDXSortSpecification> OrderBySpecs;
  std::int32_t OrderBySpecsCount() const { return static_cast<std::int32_t>(OrderBySpecs.size()); }
  std::unique_ptr<TZDXAO> RootAO;
  // A table the last run of a kept query left, offered to the next run's root
  // operator for its result (dropped when the run has no use for it).
  std::unique_ptr<TZDXSpareResultTable> SpareResult;

 protected:
  TZDXSQLCursorCommand(TZDXLexer& Lexer, TZDXDataSet* Query);
};
