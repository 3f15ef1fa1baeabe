// ORDER BY of a query: reading its items (from the statement's current token, ORDER)
// and applying them to the root of an operator tree.
//
// Thread safety: as the statement.
#pragma once

#include <vector>

#include "engine/sql/statements/ZDXSQLCursorCommand.h"

// ORDER BY item [, item ...]: an item is [table .] column [ASC | DESC], a column
// also given as its 1-based position; appended to Command.OrderBySpecs.
// 30186 to 30189. Leaves the token after the last item current.
void ParseOrderBy(TZDXSQLCursorCommand& Command);

// Orders Root's result by Specs. A position counts Root's visible columns. A
// bare name is the first output column the query named so with AS (as SQLite
// takes it: such an alias wins over an input column of that name), where Named
// gives the AS names of Root's visible columns in their order (Root itself when
// nil); else a column of Root or its input (30195 when none). A name of two
// input columns raises 10404, unless they are one (a USING or natural join's
// pair, SQLite's reading: the left column, in a right outer join the right one)
// or a * shows one of them under that name (SQLite takes the first so shown).
// A set operation's bare name that its first SELECT shows as two such input
// columns is refused alike.
void ApplyOrderBy(TZDXAO& Root, const std::vector<TZDXSortSpecification>& Specs, const TZDXAO* Named = nullptr);

// Refuses (10404) a bare name of Specs that the first SELECT of SetOperation
// shows as two input columns, as ApplyOrderBy does over the whole query: for the
// innermost set operation of a chain, over the first SELECT itself, whose columns
// the set operations around it no longer reach once it ran.
void CheckSetOperationOrderBy(const TZDXAO& SetOperation, const std::vector<TZDXSortSpecification>& Specs);
