// TZDXQueryContext: what a statement hands the expression parser for the query
// dataset it runs for: the dataset's database, session and in-memory flag, and the
// factory of sub-query and LASTAUTOINC nodes. Every clause a statement parses as
// an expression takes its context from here, so that sub-queries work in all of
// them.
//
// Ownership: the context owns its factory; both must outlive the parse that uses
// them (the nodes made keep only the dataset and the lexer).
//
// Thread safety: as the statement.
#pragma once

#include <string>

#include "engine/sql/expr/ZDXExprParser.h"
#include "engine/sql/expr/ZDXExpr.h"

class TZDXDataSet;

class TZDXStatementExprNodeFactory final : public TZDXExprNodeFactory {
 public:
  explicit TZDXStatementExprNodeFactory(TZDXDataSet* Query) : LQuery(Query) {}
  TZDXExprNodePtr CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField, bool MustHaveOneRow) override;
  std::unique_ptr<TZDXAutoincTable> OpenAutoincTable(const std::string& SessionName,
                                                     const std::string& DatabaseName,
                                                     const std::string& TableName, bool InMemory) override;

 private:
  TZDXDataSet* LQuery;  // not owned
};

class TZDXQueryContext {
 public:
  // Query may be nullptr (tests): no database names, not in memory.
  explicit TZDXQueryContext(TZDXDataSet* Query);
  TZDXQueryContext(const TZDXQueryContext&) = delete;
  TZDXQueryContext& operator=(const TZDXQueryContext&) = delete;

  const TZDXExprParseContext& ParseContext() const { return FContext; }
  bool InMemory() const { return FContext.InMemory; }
  const std::string& DatabaseName() const { return FContext.DatabaseName; }
  const std::string& SessionName() const { return FContext.SessionName; }

 private:
  TZDXStatementExprNodeFactory FFactory;
  TZDXExprParseContext FContext;
};
