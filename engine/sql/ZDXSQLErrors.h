// The native errors of the SQL engine: every code with the text it is raised
// with, grouped by the unit that raises it. Codes and texts are fixed: callers and
// stored logs rely on them, so an entry is never renumbered or reworded. One code
// may appear under several names where the unit raises it with different texts.
//
// Adding errors: append a block for the unit (a comment line naming it, then its
// entries), named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"

// --- shared texts ---------------------------------------------------------------

inline constexpr char ZDXTextSQLUnknownOperator[] = "Unknown operator: '%s'";
inline constexpr char ZDXTextSQLFieldNotFound[] = "Field '%s' not found";
inline constexpr char ZDXTextSQLNonNumericArgument[] =
    "Non-numeric argument in numeric operator '%s'";
inline constexpr char ZDXTextSQLCannotDetermineType[] = "Cannot determine expression type";

// --- ZDXLexer -------------------------------------------------------------------

inline constexpr TZDXError ZDXErrLexerMissingParenthesis{30059,
                                                         "Missing symbol ')' at line %d, column %d"};
inline constexpr TZDXError ZDXErrLexerUnexpectedParenthesis{
    30060, "Unexpected symbol ')' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrLexerUnterminatedString{30061,
                                                         "Unterminated string at line %d, column %d"};
inline constexpr TZDXError ZDXErrLexerInvalidNumericSymbol{
    30062, "Invalid numeric symbol '%s' at line %d, column %d"};
inline constexpr TZDXError ZDXErrLexerParamNotFound{30358, "Value for parameter '%s' not found"};

// --- ZDXExprNodes: core nodes -----------------------------------------------------

inline constexpr TZDXError ZDXErrExprTypeUnknown{30283, ZDXTextSQLCannotDetermineType};
inline constexpr TZDXError ZDXErrExprFieldTypeUnknown{30284, ZDXTextSQLCannotDetermineType};
inline constexpr TZDXError ZDXErrExprNoSource{30196, "Dataset and AO not assigned"};
inline constexpr TZDXError ZDXErrExprFieldNotInAO{30197, ZDXTextSQLFieldNotFound};
inline constexpr TZDXError ZDXErrExprNilCursor{30202, "Value is Null"};
inline constexpr TZDXError ZDXErrExprFieldNotInCursor{30115, ZDXTextSQLFieldNotFound};
inline constexpr TZDXError ZDXErrExprBooleanOperator{30116, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprComparisonOperator{30117, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprArithmeticOperator{30121, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprLikeNonString{30120, "Non-string argument in function '%s'"};

// --- ZDXExprNodes: functions ------------------------------------------------------

inline constexpr TZDXError ZDXErrExprSumNonNumeric{30132, ZDXTextSQLNonNumericArgument};
inline constexpr TZDXError ZDXErrExprAvgNonNumeric{30133, ZDXTextSQLNonNumericArgument};
inline constexpr TZDXError ZDXErrExprAggregateOperator{30134, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprCastUnsupportedType{30466, "Unsupported data type '%s'"};
inline constexpr TZDXError ZDXErrExprDateOperator{30130, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprDateTypeOperator{30287, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprStringOperator{30131, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprSystemFieldNotFound{30337, ZDXTextSQLFieldNotFound};
inline constexpr TZDXError ZDXErrExprSystemOperator{30338, ZDXTextSQLUnknownOperator};
// The numeric functions outside their domain or range: the platform's floating-
// point error in the original, a native error of its own here so that no NaN or
// infinity is ever stored.
inline constexpr TZDXError ZDXErrExprNumericDomain{
    30510, "Argument %s outside the domain of function '%s'"};
inline constexpr TZDXError ZDXErrExprNumericRange{
    30511, "Result of function '%s' outside the 64-bit integer range"};
inline constexpr TZDXError ZDXErrExprSumOverflow{30512, "Integer overflow in function '%s'"};
