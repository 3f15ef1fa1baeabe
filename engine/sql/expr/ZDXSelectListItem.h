// TZDXSelectListItem: one item of a select list or of a field list (GROUP BY,
// join columns, CORRESPONDING): a column as written, all columns ("*"), or an
// expression, with its alias.
//
// An item owns its expression. An operator that makes the expression one of its
// columns moves it out (TZDXAO::SetResultFields), which leaves ValueExpr empty;
// an expression still in the list goes with the list. A list is moved, never
// copied: a statement copy builds every expression again (ZDXSQLStatementCopy.cpp).
//
// Thread safety: a value; used by one thread at a time.
#pragma once

#include <memory>
#include <string>

class TZDXSQLExpression;

struct TZDXSelectListItem {
  std::string TableName;  // table name or alias qualifying the item, as written; may be empty
  bool AllFields = false;  // "*", of every table or of the qualifying one
  std::string FieldName;   // column name as written
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  std::unique_ptr<TZDXSQLExpression> ValueExpr;  // owned; empty once an operator took it
  std::string Pseudonym;  // the AS name; empty when none

  TZDXSelectListItem();
  ~TZDXSelectListItem();
  TZDXSelectListItem(TZDXSelectListItem&&) noexcept;
  TZDXSelectListItem& operator=(TZDXSelectListItem&&) noexcept;
};
