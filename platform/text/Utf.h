// UTF-8 (the platform's 8-bit text) and UTF-16 (wide text): stepping through
// characters and converting between the two.
//
// A byte or unit that does not start a well-formed character is read as U+FFFD
// and consumes exactly one byte or unit, so every loop over a text advances and
// ends, whatever the bytes are. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

constexpr char32_t ReplacementChar = 0xFFFD;

// The character at Pos; Pos moves past it. Pos < Text.size().
char32_t NextCodePoint(std::string_view Text, std::size_t& Pos);
char32_t NextCodePoint(std::u16string_view Text, std::size_t& Pos);

std::size_t CodePointCount(std::string_view Text);
std::size_t CodePointCount(std::u16string_view Text);

// Bytes of the first Count characters of Text (all of it when it has fewer), so a
// cut never falls inside a character.
std::size_t Utf8PrefixBytes(std::string_view Text, std::size_t Count);
// The longest prefix of at most MaxBytes bytes that ends on a character boundary.
std::size_t Utf8FitBytes(std::string_view Text, std::size_t MaxBytes);

void AppendUtf8(std::string& Out, char32_t C);
void AppendUtf16(std::u16string& Out, char32_t C);

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

}  // namespace text
