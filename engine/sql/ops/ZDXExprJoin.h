// Equi-join conditions: equalities of two columns that stand in the two inputs of
// a join are taken out of the filter and become the join's key columns.
//
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>

class TZDXAOColumns;
class TZDXExprNode;
struct TZDXFields;
class TZDXSQLExpression;

// An equality of two plain columns, each found once and in different operators;
// 10404 / 10405 for a column found more than once.
bool IsJoinCondition(const TZDXExprNode& Node, TZDXAOColumns* AO1, TZDXAOColumns* AO2);

// Takes the equi-join conditions between the two operators out of Condition's AND
// parts (or its root) and appends their columns' names to the lists, child 0's to
// FieldList1; answers how many were taken.
std::int32_t ExtractJoinConditions(TZDXSQLExpression& Condition, TZDXAOColumns* AO1,
                                   TZDXAOColumns* AO2, TZDXFields& FieldList1,
                                   TZDXFields& FieldList2);
