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
// One %s, the field name. Codes 30197, 30115, 30337 and 30259 all use this text, so only the code
// tells them apart.
inline constexpr char ZDXTextSQLFieldNotFound[] = "Field '%s' not found";
// One %s, the operator or function name. Shared by the SUM, AVG and minus entries below (30132,
// 30133, 30515).
inline constexpr char ZDXTextSQLNonNumericArgument[] =
    "Non-numeric argument in numeric operator '%s'";
// Has no format specifier, so 30283 and 30284 are raised with no arguments and give identical
// messages.
inline constexpr char ZDXTextSQLCannotDetermineType[] = "Cannot determine expression type";

// --- ZDXLexer -------------------------------------------------------------------

inline constexpr TZDXError ZDXErrLexerMissingParenthesis{30059,
                                                         "Missing symbol ')' at line %d, column %d"};
// Two %d, line then column, the same shape as 30059 above.
inline constexpr TZDXError ZDXErrLexerUnexpectedParenthesis{
    30060, "Unexpected symbol ')' found at line %d, column %d"};
// Two %d, line then column.
inline constexpr TZDXError ZDXErrLexerUnterminatedString{30061,
                                                         "Unterminated string at line %d, column %d"};
// Three arguments in this order: the offending symbol as %s, then line and column.
inline constexpr TZDXError ZDXErrLexerInvalidNumericSymbol{
    30062, "Invalid numeric symbol '%s' at line %d, column %d"};
// Carries only the parameter name: no line or column, unlike the other lexer entries. Its code
// also lies outside the 30059 to 30064 run.
inline constexpr TZDXError ZDXErrLexerParamNotFound{30358, "Value for parameter '%s' not found"};
// Two %d, line then column of the quoted string.
inline constexpr TZDXError ZDXErrLexerInvalidUtf8{
    30063, "Quoted string at line %d, column %d holds bytes that are not UTF-8 text"};
// Same shape as 30063: line and column only, with no copy of the bytes in the text.
inline constexpr TZDXError ZDXErrLexerZeroByte{
    30064, "Quoted string at line %d, column %d holds a zero byte"};

// --- ZDXExprNodes: core nodes -----------------------------------------------------

inline constexpr TZDXError ZDXErrExprTypeUnknown{30283, ZDXTextSQLCannotDetermineType};
// Same text as 30283 under a different code; a caller that needs to know which one was raised must
// check the code.
inline constexpr TZDXError ZDXErrExprFieldTypeUnknown{30284, ZDXTextSQLCannotDetermineType};
// Takes no arguments.
inline constexpr TZDXError ZDXErrExprNoSource{30196, "Dataset and AO not assigned"};
// Uses the shared field-not-found text. 30115 below has the same wording, so the two differ only
// in their code.
inline constexpr TZDXError ZDXErrExprFieldNotInAO{30197, ZDXTextSQLFieldNotFound};
// "Value is Null" also appears as separate literals under 30110 and 30359. No arguments.
inline constexpr TZDXError ZDXErrExprNilCursor{30202, "Value is Null"};
inline constexpr TZDXError ZDXErrExprFieldNotInCursor{30115, ZDXTextSQLFieldNotFound};
// The operator name fills %s; 30116, 30117 and 30121 share this wording.
inline constexpr TZDXError ZDXErrExprBooleanOperator{30116, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprComparisonOperator{30117, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprArithmeticOperator{30121, ZDXTextSQLUnknownOperator};
// One %s, the function name; its own literal, not a shared text.
inline constexpr TZDXError ZDXErrExprLikeNonString{30120, "Non-string argument in function '%s'"};

// --- ZDXExprNodes: functions ------------------------------------------------------

inline constexpr TZDXError ZDXErrExprSumNonNumeric{30132, ZDXTextSQLNonNumericArgument};
// Shares the non-numeric text with 30132, so only the code separates SUM from AVG.
inline constexpr TZDXError ZDXErrExprAvgNonNumeric{30133, ZDXTextSQLNonNumericArgument};
inline constexpr TZDXError ZDXErrExprAggregateOperator{30134, ZDXTextSQLUnknownOperator};
// One %s, the type name as written.
inline constexpr TZDXError ZDXErrExprCastUnsupportedType{30466, "Unsupported data type '%s'"};
inline constexpr TZDXError ZDXErrExprDateOperator{30130, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprDateTypeOperator{30287, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprStringOperator{30131, ZDXTextSQLUnknownOperator};
inline constexpr TZDXError ZDXErrExprSystemFieldNotFound{30337, ZDXTextSQLFieldNotFound};
// 30337 and 30338 are adjacent codes with the field-not-found and unknown-operator texts
// respectively.
inline constexpr TZDXError ZDXErrExprSystemOperator{30338, ZDXTextSQLUnknownOperator};
// The numeric functions outside their domain or range, and counters (COUNT, AVG's
// divisor, ROWNUM) at the end of theirs: a native error of its own, so that no
// NaN or infinity is ever stored and no counter wraps.
inline constexpr TZDXError ZDXErrExprNumericDomain{
    30510, "Argument %s outside the domain of function '%s'"};
// One %s, the function name. Unlike 30510, it carries no argument value.
inline constexpr TZDXError ZDXErrExprNumericRange{
    30511, "Result of function '%s' out of range"};
// One %s, the function name; 30514 below has the same shape but names an operator.
inline constexpr TZDXError ZDXErrExprSumOverflow{30512, "Integer overflow in function '%s'"};
// Integer arithmetic computes in 64 bits: a result outside them has no type to
// be held in (SQLite answers a float there; a column of the 64-bit result type
// could not hold it).
inline constexpr TZDXError ZDXErrExprIntegerOverflow{30514, "Integer overflow in operator '%s'"};
// A minus over text: + joins texts, but no subtraction or negation of a text
// has a meaning the engine could answer without guessing.
inline constexpr TZDXError ZDXErrExprMinusNonNumeric{30515, ZDXTextSQLNonNumericArgument};
// Two %d, the declared size, then the upper bound; the lower bound 0 is part of the text. The
// 30510 to 30515 codes do not follow file order: 30513 comes last.
inline constexpr TZDXError ZDXErrExprDeclaredSize{30513, "Declared size %d outside 0 to %d"};

// --- ZDXExprSyntax, ZDXExprParser: the expression parser -------------------------------------
inline constexpr char ZDXTextSQLTokenExpected[] =
    "Token '%s' expected, but '%s' found at line %d, column %d";
// Three arguments: function name, then line and column.
inline constexpr char ZDXTextSQLArgumentExpected[] =
    "Argument expected for function '%s' at line %d, column %d";
// Three arguments: the token found, then line and column.
inline constexpr char ZDXTextSQLBooleanExpected[] =
    "Boolean expression expected, but '%s' found at line %d, column %d";
// Only line and column, so every entry using it takes two %d arguments.
inline constexpr char ZDXTextSQLUnexpectedEnd[] =
    "Unexpected end of SQL command found at line %d, column %d";
// Four arguments: function name, the token found, line and column.
inline constexpr char ZDXTextSQLStringArgumentExpected[] =
    "String argument expected for function '%s', but '%s' found at line %d, column %d";
// Three arguments: the token found, line, column.
inline constexpr char ZDXTextSQLDateFormatExpected[] =
    "Const DateFormat string expected, but '%s' found at line %d, column %d";
// Three arguments: the token found, line and column; shared by 30469 and 30476.
inline constexpr char ZDXTextSQLCaseWhenExpected[] =
    "When Expression for CASE function expected, but '%s' found at line %d, column %d";
// Same three-argument shape as the WHEN text, shared by 30471 and 30477.
inline constexpr char ZDXTextSQLCaseElseExpected[] =
    "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d";
// Three arguments, shared by 30522 and 30525 below.
inline constexpr char ZDXTextSQLValueExpected[] =
    "Value expression expected, but '%s' found at line %d, column %d";

// Entry points.
inline constexpr TZDXError ZDXErrParseBooleanExpected{30066, ZDXTextSQLBooleanExpected};
// 30118, 30136 and 30497 use the unexpected-end text, so each is raised with line and column only.
inline constexpr TZDXError ZDXErrParseBooleanEnd{30118, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrParseValueEnd{30136, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrParseRowSubqueryEnd{30497, ZDXTextSQLUnexpectedEnd};
// Search conditions and predicates.
inline constexpr TZDXError ZDXErrParseTruthValue{30067, ZDXTextSQLTokenExpected};
// AND and OR operands use separate codes (30069, 30070) with the same boolean-expected text.
inline constexpr TZDXError ZDXErrParseAndOperand{30069, ZDXTextSQLBooleanExpected};
inline constexpr TZDXError ZDXErrParseOrOperand{30070, ZDXTextSQLBooleanExpected};
// A 20xxx code in this block; takes line and column only.
inline constexpr TZDXError ZDXErrParseEscapeLength{
    20294, "Invalid escape character length (should be a single character) at line %d, column %d"};
// Repeats the wording of 30059 as its own literal, so the two texts do not change together.
inline constexpr TZDXError ZDXErrParseExistsParenthesis{30492,
                                                        "Missing symbol ')' at line %d, column %d"};
// Value expressions and literals.
inline constexpr TZDXError ZDXErrParseDateText{
    20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d"};
// Every ...Value entry here uses the token-expected text: expected token, token found, line,
// column.
inline constexpr TZDXError ZDXErrParseDateValue{20284, ZDXTextSQLTokenExpected};
// Three arguments: the text found, then line and column.
inline constexpr TZDXError ZDXErrParseTimeText{
    20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"};
// Same token-expected shape as 20284 and 20288.
inline constexpr TZDXError ZDXErrParseTimeValue{20286, ZDXTextSQLTokenExpected};
// Same wording and argument shape as 20285 under its own code.
inline constexpr TZDXError ZDXErrParseTimestampText{
    20287, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"};
inline constexpr TZDXError ZDXErrParseTimestampValue{20288, ZDXTextSQLTokenExpected};
// Four arguments, as in every token-expected entry.
inline constexpr TZDXError ZDXErrParseDateArithmeticParenthesis{30501, ZDXTextSQLTokenExpected};
// Function calls.
inline constexpr TZDXError ZDXErrParseMathOpen{20261, ZDXTextSQLTokenExpected};
// Function name, line and column.
inline constexpr TZDXError ZDXErrParseMathArgument{20262, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseMathClose{20263, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParsePowerOpen{20264, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParsePowerBase{20265, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParsePowerClose{20266, ZDXTextSQLTokenExpected};
// Only line and column; unlike the token-expected entries around it, it takes no token text.
inline constexpr TZDXError ZDXErrParsePowerComma{
    20267, "comma (\",\") expected but not found at line %d, column %d"};
// Function name, line and column, like 20265.
inline constexpr TZDXError ZDXErrParsePowerExponent{20268, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseCoalesceOpen{20275, ZDXTextSQLTokenExpected};
// Takes line and column only.
inline constexpr TZDXError ZDXErrParseCoalesceEmpty{
    20276, "COALESCE arguments are missing at line %d, column %d"};
// Codes 20277 to 20282 cover the EXTRACT errors in order.
inline constexpr TZDXError ZDXErrParseExtractOpen{20277, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseExtractPartWord{20278, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseExtractPart{20279, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseExtractFrom{20280, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseExtractSource{20281, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseExtractClose{20282, ZDXTextSQLTokenExpected};
// Codes 30073 to 30076 are token-expected entries taking four arguments each.
inline constexpr TZDXError ZDXErrParseCountAllClose{30073, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSetFunctionOpen{30074, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSetFunctionClose{30075, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseCastClose{30076, ZDXTextSQLTokenExpected};
// One %s, the type name; no position is reported.
inline constexpr TZDXError ZDXErrParseCastType{
    30077, "Cannot convert an expression to specified type: '%s'"};
// 30078 to 30082 alternate between the token-expected and argument-expected texts.
inline constexpr TZDXError ZDXErrParsePositionOpen{30078, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParsePositionFirst{30079, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParsePositionIn{30080, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParsePositionSecond{30081, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParsePositionClose{30082, ZDXTextSQLTokenExpected};
// Codes are not in source order: 30083 opens and 30084 closes, but 30085 reports the argument.
inline constexpr TZDXError ZDXErrParseLengthOpen{30083, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseLengthClose{30084, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseLengthArgument{30085, ZDXTextSQLArgumentExpected};
// 30086, 30089 and 30334 are not consecutive; all three take four arguments.
inline constexpr TZDXError ZDXErrParseLastAutoincOpen{30086, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseLastAutoincClose{30089, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseLastAutoincComma{30334, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseStringFunctionOpen{30090, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseStringFunctionClose{30091, ZDXTextSQLTokenExpected};
// Four arguments: function name, token found, line, column.
inline constexpr TZDXError ZDXErrParseStringFunctionArgument{30092,
                                                             ZDXTextSQLStringArgumentExpected};
inline constexpr TZDXError ZDXErrParseToStringOpen{30093, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseToStringValue{30094, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseToStringComma{30095, ZDXTextSQLTokenExpected};
// Three arguments: the token found, then line and column.
inline constexpr TZDXError ZDXErrParseToStringFormat{30096, ZDXTextSQLDateFormatExpected};
inline constexpr TZDXError ZDXErrParseToStringClose{30097, ZDXTextSQLTokenExpected};
// The substring codes 30098 to 30104 have 30102 in their run, which belongs to the set-function
// argument entry.
inline constexpr TZDXError ZDXErrParseSubstringOpen{30098, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSubstringText{30099, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseSubstringFrom{30100, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSubstringStart{30101, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseSetFunctionArgument{30102, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseSubstringFor{30103, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSubstringClose{30104, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseToDateOpen{30105, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseToDateClose{30106, ZDXTextSQLTokenExpected};
// Function name, line and column.
inline constexpr TZDXError ZDXErrParseToDateText{30107, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseToDateComma{30108, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseToDateFormat{30109, ZDXTextSQLDateFormatExpected};
inline constexpr TZDXError ZDXErrParseCastSizeClose{30465, ZDXTextSQLTokenExpected};
// Its own literal taking three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrParseCaseInput{
    30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrParseSimpleCaseWhen{30468, ZDXTextSQLTokenExpected};
// Takes three arguments; its neighbours 30468 and 30470 take four.
inline constexpr TZDXError ZDXErrParseSimpleCaseValue{30469, ZDXTextSQLCaseWhenExpected};
inline constexpr TZDXError ZDXErrParseSimpleCaseThen{30470, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSimpleCaseElse{30471, ZDXTextSQLCaseElseExpected};
inline constexpr TZDXError ZDXErrParseSimpleCaseEnd{30472, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSearchedCaseWhen{30473, ZDXTextSQLTokenExpected};
// Its own literal: token found, line, column.
inline constexpr TZDXError ZDXErrParseSearchedCaseCondition{
    30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrParseSearchedCaseThen{30475, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseSearchedCaseValue{30476, ZDXTextSQLCaseWhenExpected};
inline constexpr TZDXError ZDXErrParseSearchedCaseElse{30477, ZDXTextSQLCaseElseExpected};
inline constexpr TZDXError ZDXErrParseSearchedCaseEnd{30478, ZDXTextSQLTokenExpected};
// 30479 to 30481 take the token-expected, string-argument and token-expected texts, with 4, 4 and
// 4 arguments.
inline constexpr TZDXError ZDXErrParseMimeToBinOpen{30479, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseMimeToBinText{30480, ZDXTextSQLStringArgumentExpected};
inline constexpr TZDXError ZDXErrParseMimeToBinClose{30481, ZDXTextSQLTokenExpected};
// 30502 to 30506 cover ROUND: open, value, digits, mode, close.
inline constexpr TZDXError ZDXErrParseRoundOpen{30502, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseRoundValue{30503, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseRoundDigits{30504, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseRoundMode{30505, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseRoundClose{30506, ZDXTextSQLTokenExpected};
// Missing and trailing tokens the dialect used to let pass, and the nesting bound.
inline constexpr TZDXError ZDXErrParseInOpen{30520, ZDXTextSQLTokenExpected};
// 30520 to 30534 are consecutive codes for this block.
inline constexpr TZDXError ZDXErrParseInListComma{30521, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseInListValue{30522, ZDXTextSQLValueExpected};
inline constexpr TZDXError ZDXErrParseInSubqueryClose{30523, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseCoalesceComma{30524, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseCoalesceValue{30525, ZDXTextSQLValueExpected};
inline constexpr TZDXError ZDXErrParseCastSeparator{30526, ZDXTextSQLTokenExpected};
// Two %d, line and column of the token where the bound was reached.
inline constexpr TZDXError ZDXErrParseNestedTooDeeply{
    30527, "Expression nested too deeply at line %d, column %d"};
// Three arguments: the text found, line and column.
inline constexpr TZDXError ZDXErrParseConcatenationPart{
    30528, "Character expression expected, but '%s' found at line %d, column %d"};
// Three arguments; compare 20260 for the statement-level case.
inline constexpr TZDXError ZDXErrParseTrailingToken{
    30529, "End of expression expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrParseExistsSelect{30530, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseColumnName{30531, ZDXTextSQLTokenExpected};
// 30532 to 30534 close the consecutive run started at 30520.
inline constexpr TZDXError ZDXErrParseCastSizeParenthesis{30532, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrParseCastSize{30533, ZDXTextSQLArgumentExpected};
inline constexpr TZDXError ZDXErrParseSubstringLength{30534, ZDXTextSQLArgumentExpected};
// An expression read where no query can run (a dataset filter, a column default).
inline constexpr TZDXError ZDXErrParseSubqueryUnavailable{
    30535, "Sub-query not allowed in this expression, but '%s' found at line %d, column %d"};

// --- ZDXExpr: the expression object ---------------------------------------------

inline constexpr TZDXError ZDXErrExpressionNoRoot{30110, "Value is Null"};
// Two %d, the count of field names first, then the count of key values.
inline constexpr TZDXError ZDXErrExpressionLocateCount{
    30112, "Count of FieldNames (%d) does not equal counts of KeyValues (%d)"};
// Same wording as ZDXTextSQLBlankCommand, but written as its own literal.
inline constexpr TZDXError ZDXErrExpressionBlankCommand{30119, "Blank SQL command"};
inline constexpr TZDXError ZDXErrExpressionNotField{30198, "Node is not a field"};
// 20054, 20055 and 20254 share the "Pointer is nil" wording as separate literals. No arguments.
inline constexpr TZDXError ZDXErrExpressionScanNoCursor{20054, "Pointer is nil"};
inline constexpr TZDXError ZDXErrExpressionScanNoNodes{20055, "Pointer is nil"};
// 20057 and 20255 share this text; no arguments.
inline constexpr TZDXError ZDXErrExpressionScanNoColumns{20057, "Invalid index for search"};
inline constexpr TZDXError ZDXErrExpressionNullScanNoCursor{20254, "Pointer is nil"};
inline constexpr TZDXError ZDXErrExpressionNullScanNoColumns{20255, "Invalid index for search"};
// 10404 also belongs to ZDXErrAOAmbiguousField with the same text, so the code alone does not say
// which unit raised it.
inline constexpr TZDXError ZDXErrExpressionAmbiguousLeft{10404, "Ambiguous field reference to '%s'"};
// 10405 has the same text as 10404; one %s, the field reference.
inline constexpr TZDXError ZDXErrExpressionAmbiguousRight{10405, "Ambiguous field reference to '%s'"};

// --- ZDXRelationalAlgebra ---------------------------------------------------------

inline constexpr char ZDXTextAOInvalidFieldNumber[] =
    "Invalid field number - FieldNo = %d, FieldCount = %d";
// Four arguments: table name, field name and display name as %s, then FieldNo as %d.
inline constexpr char ZDXTextAOHiddenField[] =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
    "FieldNo = %d";
// The table name as %s and the InMemory flag as %d, so it prints as a number.
inline constexpr TZDXError ZDXErrAOCannotOpenTable{10304, "Cannot open table %s, InMemory = %d"};
inline constexpr TZDXError ZDXErrAOFieldNotFound{10305, "Cannot find field %s"};
// Uses the invalid-field-number text with two %d, FieldNo then FieldCount; 10306, 10307 and 10376
// to 10378 share it.
inline constexpr TZDXError ZDXErrAOGetFieldName{10306, ZDXTextAOInvalidFieldNumber};
inline constexpr TZDXError ZDXErrAOGetFieldValue{10307, ZDXTextAOInvalidFieldNumber};
// No arguments; 10513 uses the same wording as its own literal.
inline constexpr TZDXError ZDXErrAONilResult{10308, "Nil pointer occured"};
// Two arguments: table name as %s, FieldNo as %d.
inline constexpr TZDXError ZDXErrAOInvalidLink{10309,
                                               "Invalid field link: table name = %s, FieldNo = %d"};
// 10310, 10312 and 10314 share the hidden-field text, so they need the same four arguments.
inline constexpr TZDXError ZDXErrAOHiddenValue{10310, ZDXTextAOHiddenField};
inline constexpr TZDXError ZDXErrAOHiddenResultColumn{10312, ZDXTextAOHiddenField};
inline constexpr TZDXError ZDXErrAOHiddenRootColumn{10314, ZDXTextAOHiddenField};
inline constexpr TZDXError ZDXErrAOGetFieldType{10376, ZDXTextAOInvalidFieldNumber};
inline constexpr TZDXError ZDXErrAOGetFieldSize{10377, ZDXTextAOInvalidFieldNumber};
inline constexpr TZDXError ZDXErrAOGetFieldPrecision{10378, ZDXTextAOInvalidFieldNumber};
// One %d, the position given in ORDER BY.
inline constexpr TZDXError ZDXErrAOOrderByPosition{20243, "Invalid field number in ORDER BY clause: %d"};
// A select-list name that matches columns of more than one table.
inline constexpr TZDXError ZDXErrAOAmbiguousField{10404, "Ambiguous field reference to '%s'"};
// Three arguments: table name, InMemory as %d, then the inner message as %s.
inline constexpr TZDXError ZDXErrAOTableOpen{
    10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"};
inline constexpr TZDXError ZDXErrAOTableNoResult{10513, "Nil pointer occured"};
// Three %s: table name, alias and tname, in that order.
inline constexpr TZDXError ZDXErrAOTableQualifier{
    30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s"};

// --- ZDXRelationalAlgebraJoin -----------------------------------------------------

inline constexpr char ZDXTextJoinListLengths[] = "Error - different list lengths. L1 = %d, L2 = %d";
// Four arguments: table name and field name as %s, then i and FieldExists as %d.
inline constexpr char ZDXTextJoinInvalidField[] =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
// Three %s: both field names, then the comparison's error text.
inline constexpr TZDXError ZDXErrJoinCompare{10328, "Cannot compare values for fields: %s, %s. Error: %s"};
// Two %d, L1 then L2; 10330, 10332 and 10338 share this text.
inline constexpr TZDXError ZDXErrJoinListLengths{10330, ZDXTextJoinListLengths};
inline constexpr TZDXError ZDXErrJoinInvalidField1{10331, ZDXTextJoinInvalidField};
// 10332 appears twice, here with the invalid-field text and under ZDXErrJoinKeyListLengths with
// the list-lengths text, so the code alone does not decide the arguments.
inline constexpr TZDXError ZDXErrJoinInvalidField2{10332, ZDXTextJoinInvalidField};
inline constexpr TZDXError ZDXErrJoinKeyListLengths{10332, ZDXTextJoinListLengths};
// Two %s field names, then two %d field numbers.
inline constexpr TZDXError ZDXErrJoinSameTable{
    10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d."};

// --- ZDXRelationalAlgebraUnion ----------------------------------------------------

inline constexpr TZDXError ZDXErrUnionCompare{10335, "Cannot compare values for fields: %s, %s. Error: %s"};
// 10337 and 10339 have the same text with one %d, the item count.
inline constexpr TZDXError ZDXErrUnionEmptyCorresponding{10337, "Empty field list, item count = %d"};
inline constexpr TZDXError ZDXErrUnionListLengths{10338, ZDXTextJoinListLengths};
inline constexpr TZDXError ZDXErrUnionNoColumn{10339, "Empty field list, item count = %d"};

// --- ZDXRelationalAlgebraGroupBy --------------------------------------------------

inline constexpr TZDXError ZDXErrGroupByCompare{10340, "Cannot compare values for fields: %s, %s. Error: %s"};
// Two %s: the field name first, then the table name.
inline constexpr TZDXError ZDXErrGroupByFieldNotFound{10341, "Cannot find field %s in table %s"};
// Arguments in order: table name, field name, FieldNo as %d, then the found field name as %s.
inline constexpr TZDXError ZDXErrGroupByNotGrouped{
    10342,
    "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, "
    "Found field name = '%s'"};
// Two %s then two %d, matching the join invalid-field shape.
inline constexpr TZDXError ZDXErrGroupByInvalidField{
    20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d"};
// Two %s: Name, then DisplayName.
inline constexpr TZDXError ZDXErrGroupByExpression{
    20269,
    "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly expression is not "
    "aggregate, but it uses fields not included into group fields"};

// --- ZDXSQLProcessor, ZDXSQLCommand: the statement driver and the command base ------

inline constexpr char ZDXTextSQLBlankCommand[] = "Blank SQL command";
// Three arguments: token found, line, column; 30147, 30149 and 30151 share it.
inline constexpr char ZDXTextSQLObjectTypeExpected[] =
    "Object type keyword expected, but '%s' found at line %d, column %d";
// Three arguments, shared by 30153, 30154 and 30156.
inline constexpr char ZDXTextSQLTokenKindExpected[] =
    "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr char ZDXTextSQLTableNameExpected[] =
    "Table name expected, but '%s' found at line %d, column %d";
// Three arguments, used by the name-list, field-list, join-keyword and order-by entries.
inline constexpr char ZDXTextSQLUnexpectedToken[] = "Unexpected token '%s' found at line %d, column %d";
// The %s is followed by "..." in the message; three arguments in all.
inline constexpr char ZDXTextSQLFieldNameExpected[] =
    "Field name expected, but expression '%s...' found at line %d, column %d";

// 30145 and 30146 give identical messages with no arguments.
inline constexpr TZDXError ZDXErrSQLBlankScript{30145, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrSQLBlankCommand{30146, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrSQLCreateObjectType{30147, ZDXTextSQLObjectTypeExpected};
// Create, drop and alter each pair an object-type code with an unexpected-end code taking line and
// column.
inline constexpr TZDXError ZDXErrSQLCreateEnd{30148, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrSQLDropObjectType{30149, ZDXTextSQLObjectTypeExpected};
inline constexpr TZDXError ZDXErrSQLDropEnd{30150, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrSQLAlterObjectType{30151, ZDXTextSQLObjectTypeExpected};
inline constexpr TZDXError ZDXErrSQLAlterEnd{30152, ZDXTextSQLUnexpectedEnd};
// 30353 uses the unexpected-end text: line and column only.
inline constexpr TZDXError ZDXErrSQLRenameEnd{30353, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrSQLUnknownReservedWord{30153, ZDXTextSQLTokenKindExpected};
inline constexpr TZDXError ZDXErrSQLUnknownFirstToken{30154, ZDXTextSQLTokenKindExpected};
// 20260 is also the code of ZDXErrDMLEndExpected, with the same text; both take the token found,
// line and column.
inline constexpr TZDXError ZDXErrSQLQueryTrailingToken{
    20260, "End of SQL command expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrSQLCommandEnd{30161, ZDXTextSQLUnexpectedEnd};
// Same wording as 30162 under another code.
inline constexpr TZDXError ZDXErrSQLPseudonymExpected{
    30177, "Field pseudonym expected, but '%s' found at line %d, column %d"};
// 30230 and 30231 share the table-name text: token found, line, column.
inline constexpr TZDXError ZDXErrSQLTableNameExpected{30230, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSQLMemoryTableNameExpected{30231, ZDXTextSQLTableNameExpected};
// Same wording as 30178 and 30210, and as ZDXTextDDLQuotedPassword, each kept as a separate
// literal.
inline constexpr TZDXError ZDXErrSQLPasswordExpected{
    30238,
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
// 10406 and 10410 take the unexpected-token text; 10408 and 10409 take the field-name text with
// "...".
inline constexpr TZDXError ZDXErrSQLNameListComma{10406, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSQLNameListFirst{10408, ZDXTextSQLFieldNameExpected};
inline constexpr TZDXError ZDXErrSQLFieldListItem{10409, ZDXTextSQLFieldNameExpected};
inline constexpr TZDXError ZDXErrSQLFieldListComma{10410, ZDXTextSQLUnexpectedToken};
// A statement class of the dialect that this build does not run (yet).
inline constexpr TZDXError ZDXErrSQLStatementUnavailable{
    30540, "Statement %s is not available at line %d, column %d"};

// --- ZDXSQLUnion, ZDXSQLSelect, ZDXExprNodeSubquery: queries (their own block) -------

inline constexpr char ZDXTextSQLIntegerExpected[] = "Integer expected, but '%s' found at line %d, column %d";
// Same wording as ZDXTextDDLFieldNameExpected, held as a separate constant.
inline constexpr char ZDXTextSQLColumnNameExpected[] =
    "Field name expected, but '%s' found at line %d, column %d";
// No arguments; shared by 20226 and 20227.
inline constexpr char ZDXTextSQLCannotUnlock[] = "Cannot unlock table";

inline constexpr TZDXError ZDXErrSelectBlank{30155, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrSelectExpected{30156, ZDXTextSQLTokenKindExpected};
// 30158 and 30159 share the integer text: token found, line, column.
inline constexpr TZDXError ZDXErrSelectTopCount{30158, ZDXTextSQLIntegerExpected};
inline constexpr TZDXError ZDXErrSelectTopFirstRow{30159, ZDXTextSQLIntegerExpected};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrSelectItemExpected{
    30160, "Expression expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrSelectItemAlias{
    30162, "Field pseudonym expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrSelectIntoTable{30165, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSelectIntoDotTable{30166, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSelectUsingParenthesis{30167, ZDXTextSQLTokenExpected};
// 30168 to 30174 each take the token found, line and column.
inline constexpr TZDXError ZDXErrSelectAfterCross{30168, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterNatural{30169, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterInner{30170, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterLeft{30171, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterRight{30172, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterFull{30173, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrSelectAfterOuter{30174, ZDXTextSQLUnexpectedToken};
// Four arguments: expected token, token found, line, column.
inline constexpr TZDXError ZDXErrSelectJoinExpected{30175, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrSelectJoinTable{30176, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSelectPassword{
    30178,
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
// Three arguments, the token found first.
inline constexpr TZDXError ZDXErrSelectEmptyParentheses{30179, ZDXTextSQLColumnNameExpected};
inline constexpr TZDXError ZDXErrSelectFromTable{30180, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSelectFromCommaTable{30181, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrSelectFromExpected{30184, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrSelectGroupBy{30185, ZDXTextSQLTokenExpected};
// 30186 to 30189 cover ORDER BY with alternating texts and argument counts: 3, 3, 4, 3.
inline constexpr TZDXError ZDXErrOrderByDotName{30186, ZDXTextSQLUnexpectedToken};
inline constexpr TZDXError ZDXErrOrderByItem{30187, ZDXTextSQLColumnNameExpected};
inline constexpr TZDXError ZDXErrOrderByBy{30188, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrOrderByCommaItem{30189, ZDXTextSQLUnexpectedToken};
// 30193 and 30194 take four arguments each.
inline constexpr TZDXError ZDXErrUnionCorrespondingBy{30193, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrUnionSelectExpected{30194, ZDXTextSQLTokenExpected};
// Takes no arguments.
inline constexpr TZDXError ZDXErrUnionInto{
    20272,
    "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
    "select ...) instead"};
// 20270, 20244 and 30144 take no arguments.
inline constexpr TZDXError ZDXErrSelectOnNotApplicable{20270, "ON condition for JOIN is not applicable"};
inline constexpr TZDXError ZDXErrSelectHavingNotApplicable{20244, "'Having' condition is not applicable"};
inline constexpr TZDXError ZDXErrSelectWhereNotApplicable{30144, "Search condition is not applicable"};
// One %s, the column name.
inline constexpr TZDXError ZDXErrOrderByColumnNotFound{30195, "Column '%s' from ORDER BY clause not found"};
// No arguments; same wording as ZDXTextDMLTableLocked but a separate literal.
inline constexpr TZDXError ZDXErrQueryTableLocked{20225, "Table is locked"};
inline constexpr TZDXError ZDXErrQueryUnlockRetry{20226, ZDXTextSQLCannotUnlock};
inline constexpr TZDXError ZDXErrQueryUnlockAfter{20227, ZDXTextSQLCannotUnlock};
// One %s, the inner message. The text ends in "\r\n"; 10403 is shared with ZDXErrInsertImport.
inline constexpr TZDXError ZDXErrQueryIntoImport{
    10403, "Error importing table. Cannot copy data due to error: %s\r\n"};
// One %d, the subquery's field count.
inline constexpr TZDXError ZDXErrSubqueryFieldCount{
    20246, "Subquery must have only one result field, but subquery's FieldCount=%d"};
// 20249 and 20247 take no arguments.
inline constexpr TZDXError ZDXErrSubqueryNoRow{20249, "Subquery must have one row, but it contains 0 rows"};
inline constexpr TZDXError ZDXErrSubqueryManyRows{20247, "Subquery must have only one row"};


// --- ZDXSQLInsert, ZDXSQLUpdate, ZDXSQLDelete: data changes (their own block) --------
inline constexpr char ZDXTextDMLTableLocked[] = "Table is locked";
// Codes 30204 to 30213 run in parse order through INSERT, with 30493 for the name after a dot.
inline constexpr TZDXError ZDXErrInsertBlank{30204, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrInsertEndAfterInsert{30205, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrInsertInto{30206, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrInsertTableName{30207, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrInsertTableNameAfterMemory{30208, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrInsertEndAfterTable{30209, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrInsertTableNameAfterDot{30493, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrInsertPassword{
    30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrInsertEndAfterPassword{30211, ZDXTextSQLUnexpectedEnd};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrInsertFieldName{
    2156, "Field name expected, but '%s' found at line %d, column %d"};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrInsertFieldSeparator{
    30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrInsertEndAfterFields{30213, ZDXTextSQLUnexpectedEnd};
// Three arguments, the token found first.
inline constexpr TZDXError ZDXErrInsertValuesParenthesis{
    30214, "'(' symbol expected, but '%s' found at line %d, column %d"};
// Line and column only.
inline constexpr TZDXError ZDXErrInsertSelectParenthesis{20256, "Missing symbol ')' at line %d, column %d"};
// Four %d: the field name count, the value count, then line and column.
inline constexpr TZDXError ZDXErrInsertValueCount{
    20259,
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, "
    "column %d"};
inline constexpr TZDXError ZDXErrInsertEndBeforeValue{30203, ZDXTextSQLUnexpectedEnd};
// Parameter name as %s, then line and column; 30297 uses the same wording.
inline constexpr TZDXError ZDXErrInsertEmptyValue{30357, "Error parsing parameter '%s' at line %d, column %d"};
// Two %s: the field name, then the type name.
inline constexpr TZDXError ZDXErrInsertValueUndefined{
    30356, "Parameter Value undefined (FieldName='%s', Type='%s')"};
// Tokens a data change leaves unread: a missing comma between VALUES rows, or
// anything after the internal query of UPDATE and DELETE, would otherwise be
// dropped unseen.
inline constexpr TZDXError ZDXErrDMLEndExpected{
    20260, "End of SQL command expected, but '%s' found at line %d, column %d"};
// 20224 and 20223 share ZDXTextDMLTableLocked and take no arguments.
inline constexpr TZDXError ZDXErrInsertLocked{20224, ZDXTextDMLTableLocked};
inline constexpr TZDXError ZDXErrInsertImport{
    10403, "Error importing table. Cannot copy data due to error: %s\r\n"};
inline constexpr TZDXError ZDXErrUpdateBlank{30216, ZDXTextSQLBlankCommand};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrUpdateTableName{30217, ZDXTextSQLTableNameExpected};
inline constexpr TZDXError ZDXErrUpdateSet{30220, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrUpdateEquals{30221, ZDXTextSQLTokenExpected};
// 30494 and 30495 take four arguments each.
inline constexpr TZDXError ZDXErrUpdateRowParenthesis{30494, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrUpdateRowEquals{30495, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrUpdateComma{30222, ZDXTextSQLTokenExpected};
// Line and column only.
inline constexpr TZDXError ZDXErrUpdateEndAfterComma{30223, ZDXTextSQLUnexpectedEnd};
// Unlike the other blank-command entries, it uses the unexpected-end text, so it takes line and
// column.
inline constexpr TZDXError ZDXErrDeleteBlank{30224, ZDXTextSQLUnexpectedEnd};
// No arguments.
inline constexpr TZDXError ZDXErrDMLValueIsNull{30359, "Value is Null"};
inline constexpr TZDXError ZDXErrDMLTableLocked{20223, ZDXTextDMLTableLocked};

// --- ZDXDDL: table and index definitions, transactions (their own block) ------------
inline constexpr char ZDXTextDDLFieldNameExpected[] =
    "Field name expected, but '%s' found at line %d, column %d";
inline constexpr char ZDXTextDDLCloseOrComma[] =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char ZDXTextDDLOpenExpected[] =
    "'(' symbol expected, but '%s' found at line %d, column %d";
// Three arguments; used by 2011 and 30237.
inline constexpr char ZDXTextDDLNullExpected[] =
    "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d";
// Three arguments; 30252 and 30253 share it.
inline constexpr char ZDXTextDDLAlterKeyword[] =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ZDXTextDDLIndexKeyword[] =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ZDXTextDDLOnKeyword[] =
    "'ON' keyword expected, but '%s' found at line %d, column %d";
// The three adjacent literals join into one text; it takes three arguments.
inline constexpr char ZDXTextDDLQuotedPassword[] =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column "
    "%d";
inline constexpr char ZDXTextDDLIntegerExpected[] =
    "Integer expected, but '%s' found at line %d, column %d";

// --- column and index definitions (ZDXDDLTableManipulation) ----------------------

inline constexpr TZDXError ZDXErrDDLNotNull{2011, ZDXTextDDLNullExpected};
// "NOT" followed by a token that is no reserved word.
inline constexpr TZDXError ZDXErrDDLNotWord{30237, ZDXTextDDLNullExpected};
inline constexpr TZDXError ZDXErrDDLElementsOpen{30226, ZDXTextSQLTokenExpected};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrDDLFieldName{30227, ZDXTextDDLFieldNameExpected};
inline constexpr TZDXError ZDXErrDDLFieldType{
    30228, "Field type expected, but '%s' found at line %d, column %d"};
// 30229 and 30236 share the ')'-or-',' text.
inline constexpr TZDXError ZDXErrDDLOptionEnd{30229, ZDXTextDDLCloseOrComma};
// Type name as written, then line and column.
inline constexpr TZDXError ZDXErrDDLUnknownFieldType{
    30232, "Unknown field type '%s' at line %d, column %d"};
inline constexpr TZDXError ZDXErrDDLSizeOpen{30233, ZDXTextDDLOpenExpected};
// Three arguments: token found, line, column.
inline constexpr TZDXError ZDXErrDDLSize{
    30235, "Decimal constant expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrDDLSizeClose{30236, ZDXTextDDLCloseOrComma};
inline constexpr TZDXError ZDXErrDDLTrailingToken{30246, ZDXTextSQLUnexpectedToken};
// 30267 and 30268 also appear under the CREATE INDEX names with the same texts.
inline constexpr TZDXError ZDXErrDDLIndexKeywordWord{30267, ZDXTextDDLIndexKeyword};
inline constexpr TZDXError ZDXErrDDLIndexKeyword{30268, ZDXTextDDLIndexKeyword};
inline constexpr TZDXError ZDXErrDDLIndexName{
    30269, "index name expected, but '%s' found at line %d, column %d"};
inline constexpr TZDXError ZDXErrDDLIndexFieldName{30274, ZDXTextDDLFieldNameExpected};
inline constexpr TZDXError ZDXErrDDLAutoincEnd{30290, ZDXTextSQLUnexpectedEnd};
// 30291 and 30292 share the integer text.
inline constexpr TZDXError ZDXErrDDLIntegerRange{30291, ZDXTextDDLIntegerExpected};
inline constexpr TZDXError ZDXErrDDLInteger{30292, ZDXTextDDLIntegerExpected};
inline constexpr TZDXError ZDXErrDDLAutoincToken{30294, ZDXTextSQLUnexpectedToken};
// Type name as %s, then line and column.
inline constexpr TZDXError ZDXErrDDLAutoincType{
    30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d"};
inline constexpr TZDXError ZDXErrDDLDefault{30297,
                                            "Error parsing parameter '%s' at line %d, column %d"};
// One %s, the column name; no position.
inline constexpr TZDXError ZDXErrDDLDefaultTwice{30299,
                                                 "Default value for column '%s' declared twice"};
inline constexpr TZDXError ZDXErrDDLColumnIfNot{30488, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrDDLColumnIfExists{30489, ZDXTextSQLTokenExpected};
// A declared size no record could hold, refused before anything is laid out.
inline constexpr TZDXError ZDXErrDDLSizeLimit{
    30570, "Field size %s exceeds the record size limit of %d bytes at line %d, column %d"};

// --- CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE --------------------------------

inline constexpr TZDXError ZDXErrDDLTableExists{30247,
                                                "Cannot create table. Table '%s' already exists"};
inline constexpr TZDXError ZDXErrDDLCreateTable{30248, "Error creating table: '%s'"};
// The blank entries 30249, 30251, 30261, 30354, 30490 take no arguments.
inline constexpr TZDXError ZDXErrDDLCreateTableBlank{30249, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrDDLDropTable{30250, "Error dropping table: '%s'"};
inline constexpr TZDXError ZDXErrDDLDropTableBlank{30251, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrDDLAlterKeyword{30252, ZDXTextDDLAlterKeyword};
inline constexpr TZDXError ZDXErrDDLAlterKeywordWord{30253, ZDXTextDDLAlterKeyword};
// Field name only, from the shared text.
inline constexpr TZDXError ZDXErrDDLModifyNotFound{30259, ZDXTextSQLFieldNotFound};
inline constexpr TZDXError ZDXErrDDLAlterTableBlank{30261, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrDDLAlterTable{30265, "Error altering table: '%s'"};
// One %s, the inner message.
inline constexpr TZDXError ZDXErrDDLRestructure{30347, "Restructure table error: '%s'"};
// One %s, the field name.
inline constexpr TZDXError ZDXErrDDLFieldExists{30351, "A field with the name '%s' already exists"};
inline constexpr TZDXError ZDXErrDDLRenameColumnTo{30352, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrDDLRenameTableBlank{30354, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrDDLRenameTableTo{30355, ZDXTextSQLTokenExpected};
// 30485 to 30487 take four arguments each.
inline constexpr TZDXError ZDXErrDDLDropIfExists{30485, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrDDLCreateIfNot{30486, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrDDLCreateIfExists{30487, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrDDLTruncateBlank{30490, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrDDLTruncate{30491, "Error truncating table: '%s'"};

// --- CREATE INDEX and DROP INDEX ---------------------------------------------------

inline constexpr TZDXError ZDXErrDDLCreateIndexBlank{30266, ZDXTextSQLBlankCommand};
// Same code and text as ZDXErrDDLIndexKeywordWord above.
inline constexpr TZDXError ZDXErrDDLCreateIndexKeywordWord{30267, ZDXTextDDLIndexKeyword};
inline constexpr TZDXError ZDXErrDDLCreateIndexKeyword{30268, ZDXTextDDLIndexKeyword};
// 30270 and 30271 share the ON text.
inline constexpr TZDXError ZDXErrDDLOnWord{30270, ZDXTextDDLOnKeyword};
inline constexpr TZDXError ZDXErrDDLOn{30271, ZDXTextDDLOnKeyword};
inline constexpr TZDXError ZDXErrDDLIndexColumnsOpen{30273, ZDXTextDDLOpenExpected};
inline constexpr TZDXError ZDXErrDDLIndexPassword{30275, ZDXTextDDLQuotedPassword};
inline constexpr TZDXError ZDXErrDDLIndexPasswordEnd{30276, ZDXTextDDLCloseOrComma};
// 30278 and 30281 take line and column only.
inline constexpr TZDXError ZDXErrDDLDropIndexName{30278, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrDDLDropIndexDot{30281, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrDDLDropIndexPassword{30282, ZDXTextDDLQuotedPassword};
// Same wording as ZDXTextSQLTableNameExpected, as its own literal.
inline constexpr TZDXError ZDXErrDDLDropIndexTable{
    30498, "Table name expected, but '%s' found at line %d, column %d"};

// --- START TRANSACTION, COMMIT, ROLLBACK (ZDXSQLTransaction) -----------------------

inline constexpr TZDXError ZDXErrSQLStartBlank{30457, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrSQLStartWord{30458, ZDXTextSQLTokenExpected};
// Line and column only.
inline constexpr TZDXError ZDXErrSQLStartEnd{30459, ZDXTextSQLUnexpectedEnd};
inline constexpr TZDXError ZDXErrSQLStartTransactionWord{30460, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrSQLCommitBlank{30461, ZDXTextSQLBlankCommand};
// Four arguments: expected token, token found, line, column.
inline constexpr TZDXError ZDXErrSQLCommitWord{30462, ZDXTextSQLTokenExpected};
inline constexpr TZDXError ZDXErrSQLRollbackBlank{30463, ZDXTextSQLBlankCommand};
inline constexpr TZDXError ZDXErrSQLRollbackWord{30464, ZDXTextSQLTokenExpected};

// A statement that needs the query dataset and has none.
inline constexpr TZDXError ZDXErrDDLNoQuery{30571, "Nil pointer occured"};
