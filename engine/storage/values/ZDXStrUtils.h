// Sizes and copies of values of every storage type, and the engine's text
// services: comparison of 8-bit (UTF-8) and wide (UTF-16) texts through one
// collation, case mapping of wide text, and SQL LIKE matching.
//
// All functions are reentrant and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/ZDXTypes.h"

// The stored size of a value: declared size + 1 for 8-bit texts and bytes,
// (declared size + 1) x 2 for wide texts, 10 for BLOBs, the fixed width for every
// other type. bftUnknown, bftBFile and values outside the enumeration raise 30050
// "Unknown DataType: '%s'". Size is the column's declared length, 0 or more.
std::int32_t GetDataSize(TZDXBaseFieldType DataType, std::int32_t Size);

// Copies one value into a new block of the engine memory manager and answers it in
// Buffer (owned by the caller) with its byte count in Size. For a string type Value
// points at the characters, copied up to and including the first zero character;
// for any other type it points at the stored form, of GetDataSize(DataType, 0)
// bytes. When no block can be had, Buffer is nullptr and Size 0 (the value is then
// NULL). GetDataSize's error passes through.
void CopyValueToNewMemory(TZDXBaseFieldType DataType, const void* Value, void*& Buffer,
                          std::int32_t& Size);

// Answers of the text comparisons, as the operating system's string comparison
// gives them; 0 means the comparison failed.
constexpr std::int32_t CSTR_LESS_THAN = 1;
constexpr std::int32_t CSTR_EQUAL = 2;
constexpr std::int32_t CSTR_GREATER_THAN = 3;

// Compares two zero-terminated texts in the order of the system's collation (see
// platform/text/Collation.h), case-insensitively when IgnoreCase is set. Count1 and
// Count2 are numbers of characters taking part (-1: up to the zero); a text never
// extends past its zero, so a shorter text takes part whole. 8-bit texts are UTF-8;
// wide texts are UTF-16 units that may lie at any address (inside a record buffer).
std::int32_t ZDXCompareStringA(bool IgnoreCase, const char* Text1, std::int32_t Count1,
                               const char* Text2, std::int32_t Count2);
std::int32_t ZDXCompareStringW(bool IgnoreCase, const void* Text1, std::int32_t Count1,
                               const void* Text2, std::int32_t Count2);

// A copy of the wide text with each character upper- or lower-cased on its own; the
// length stays (a character whose case partner would need other units stays).
std::u16string UnicodeUpperCase(const std::u16string& Text);
std::u16string UnicodeLowerCase(const std::u16string& Text);

// SQL LIKE: % matches any run of characters (none included), _ exactly one
// character; with UseEscape the character after EscapeChar is taken literally (an
// escape character that is itself % or _ stays a wildcard, one at the end of the
// pattern matches nothing). Other characters compare under the collation, case-
// insensitively when asked. Works on characters, in time proportional to the
// product of the two lengths at worst.
bool AnsiLikeMatch(std::string_view Text, std::string_view Pattern, bool UseEscape,
                   char32_t EscapeChar, bool CaseInsensitive);
bool WideLikeMatch(std::u16string_view Text, std::u16string_view Pattern, bool UseEscape,
                   char16_t EscapeChar, bool CaseInsensitive);
