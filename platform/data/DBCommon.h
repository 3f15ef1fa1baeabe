// Provider support over SQL text: the table a statement reads or changes, and the
// index definition its ORDER BY describes. A provider uses them to resolve
// updates of a query's records to one table and to know the order of the records.
//
// The text is read as the engine's lexer reads it: texts in single quotes are
// values; names in double quotes, square brackets or backticks are identifiers
// (quotes removed, doubled closing characters read as one); "--" line comments
// and "/* */" block comments are skipped; keywords are matched without regard to
// ASCII case; parenthesised parts (sub-queries, function arguments) are skipped.
//
// Pure functions, safe on any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/data/IndexDefs.h"

namespace data {

class TDataSetBase;

// The one table a statement works on: the name after FROM of a SELECT whose FROM
// names exactly one table (an alias may follow), after INSERT INTO, UPDATE or
// DELETE FROM. A qualified name keeps its parts joined by '.'. Empty when there is
// no such single table (several tables, a join, a sub-query or a function call in
// FROM, selects joined by UNION, EXCEPT or INTERSECT, another statement).
std::string TableNameFromSQL(std::string_view SQL);

// The index definition (owned by the caller, in no collection, without name) whose
// Fields are the items of the statement's last top-level ORDER BY and whose
// DescFields are those sorted descending; a column number n stands for the n-th
// field of DataSet. nullptr when there is no ORDER BY, or an item is an expression
// or a number without such a field.
std::unique_ptr<TIndexDef> IndexForOrderBy(std::string_view SQL, const TDataSetBase* DataSet);

}  // namespace data
