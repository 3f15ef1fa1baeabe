// ParseSQL: finds the named parameters (":name") of an SQL text, as the query
// component does when its text changes, and gives the text with each parameter
// replaced by '?'.
//
// Recognised as in the engine's SQL lexer: texts in single or double quotes, names
// in square brackets or backticks (where a backslash takes the character after it
// as it is), "--" line comments and "/* */" block comments are copied without being
// scanned; "::" stands for one colon and is no parameter; a
// parameter name is a run of letters, digits, '_', '$', '#', '@' and non-ASCII
// characters after the colon, or any text in quotes or brackets directly after it
// (:"Order Date", :[Order Date]). A colon followed by nothing of that kind is copied.
//
// Pure function, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace data {

// Names receives each parameter name in order of first appearance, once per name
// (compared without regard to ASCII case); it may be nullptr.
std::string ParseSQL(std::string_view SQL, std::vector<std::string>* Names);

}  // namespace data
