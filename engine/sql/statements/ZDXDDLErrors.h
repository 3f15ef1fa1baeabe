// ZDXRaiseTokenExpected: the raise of the "Token '%s' expected, but '%s' found"
// errors of the table, index and transaction statements, which name the word
// that was expected beside the token found. Their codes and texts stand in
// ZDXSQLErrors.h (block ZDXDDL).
//
// Thread safety: no state.
#pragma once

#include <string>

#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

// Raises Error with Expected and the token found (its text, line and column).
[[noreturn]] inline void ZDXRaiseTokenExpected(const TZDXError& Error, const char* Expected,
                                               const TToken& Found) {
  throw EZDXException(Error, {std::string(Expected), Found.Text, Found.LineNum, Found.ColumnNum});
}
