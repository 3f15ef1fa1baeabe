// Filter push-down: the AND parts of a WHERE or HAVING condition go to the lowest
// operators of the tree that have their columns, so that a table leaf filters
// inside its scan (and may use an index) and a join sees fewer rows.
//
// Thread safety: as every operator, one statement's thread.
#pragma once

class TZDXAO;
class TZDXAOColumns;
class TZDXCursor;
class TZDXSQLExpression;

// Every AND part of Condition (or its whole root) that AO can evaluate - each
// column found once in AO or, for a correlated part, in the parent query - leaves
// Condition and is added to AO's filter (SetFilter). With AllowRecurse AO's
// children are served first, deepest first, so a part goes to the lowest operator
// that has its columns; nothing goes below an outer join, whose NULL rows a part
// must see. A column of AO's own tree is never read from the parent query in an
// operator that lacks it.
void ApplyFilterParts(TZDXSQLExpression& Condition, TZDXAO* AO, TZDXAOColumns* ParentQueryAO,
                      TZDXCursor* ParentCursor, bool AllowRecurse, bool ForHavingClause);
