// Upper- and lower-casing of text by ICU's simple (one character to one character)
// case mapping of the root locale: no process-wide locale state is read, and every
// character keeps its place, so a UTF-16 text keeps its length.
//
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Each character mapped on its own; one whose mapping would need another number of
// UTF-16 units stays as it is.
std::u16string UpperCase(std::u16string_view Text);
std::u16string LowerCase(std::u16string_view Text);
// The same for UTF-8; the byte length may change (ı is two bytes, I one).
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);

// UpperCase(A) == UpperCase(B), without building either when both are ASCII (the
// usual case of table, column and index names).
bool SameUpperCase(std::string_view A, std::string_view B);

char32_t UpperChar(char32_t C);
char32_t LowerChar(char32_t C);

}  // namespace text
