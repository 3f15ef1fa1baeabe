// TZDXSelectListItem: one item of a select list or of a field list (GROUP BY,
// join columns, CORRESPONDING): a column as written, all columns ("*"), or an
// expression, with its alias. A plain record, copied freely.
//
// Ownership of ValueExpr, for every list that holds one: the record never owns
// it. The SELECT statement owns the expressions of its select list and frees
// those left when it goes (TZDXSQLSelect::FreeSelectListExpressions); an operator
// that makes one its column takes it over into a std::unique_ptr and clears
// ValueExpr (TZDXAO::SetResultFields). Every other holder only reads it.
//
// Thread safety: a value; used by one thread at a time.
#pragma once

#include <string>

class TZDXExpression;

struct TZDXSelectListItem {
  std::string TableName;  // table name or alias qualifying the item, as written; may be empty
  bool AllFields = false;  // "*", of every table or of the qualifying one
  std::string FieldName;   // column name as written
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  TZDXExpression* ValueExpr = nullptr;  // not owned
  std::string Pseudonym;  // the AS name; empty when none
};
