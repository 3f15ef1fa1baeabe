// Type promotion, conversion and comparison of raw engine values.
//
// Values are handled in the stored form of their storage type: fixed-size
// little-endian numbers, zero-terminated 8-bit (UTF-8) or UTF-16 texts, and the
// bare bytes of a BLOB. The routines keep no state and may run on any thread.
//
// The engine's own text forms of numbers are locale-free: floats are written in
// their shortest form that reads back to the same value, with '.' as decimal
// separator, and read back with '.' as well; dates, times and date-times are
// written and read in ISO form (YYYY-MM-DD, HH:NN:SS).
#pragma once

#include <cstdint>

#include "engine/storage/values/ZDXTypes.h"

// Result of comparing a left and a right value; Lower and Greater speak of the left one.
enum TZDXCompareResult : std::uint8_t {
  cmprEqual = 0,
  cmprLower = 1,
  cmprGreater = 2,
  cmprLeftNull = 3,
  cmprRightNull = 4,
  cmprBothNull = 5,
};

// The locale every caller hands to CompareValues. The engine orders text with one
// collation whatever the user's settings, so that stored index order never moves.
constexpr std::uint32_t LOCALE_USER_DEFAULT = 0x0400;

// The common storage type of an operation on values of the two types; bftUnknown
// when they do not combine. ForComparison selects the comparison rules, under
// which a text meeting a date or time is read as that date or time.
TZDXBaseFieldType GetResultBaseFieldType(TZDXBaseFieldType Left, TZDXBaseFieldType Right,
                                         bool ForComparison);
// The same for declared types: Left when its storage type is the result, else Right
// when its storage type is, else the first declared type of the result.
TZDXAdvancedFieldType GetResultAdvancedFieldType(TZDXAdvancedFieldType Left,
                                                 TZDXAdvancedFieldType Right, bool ForComparison);

// Converts the value at Source (SourceSize bytes, or -1 when unknown) from
// SourceType to DestType into a new block of MemoryManager owned by the caller;
// DestSize receives its byte count (a text's includes its terminator).
// Raises 30052 for a pair that does not convert and 30051 for a value that does
// not (a text that does not parse, a number outside the destination's range).
// Nothing is left allocated after an error.
void* ConvertValue(const void* Source, std::int32_t SourceSize, TZDXBaseFieldType SourceType,
                   TZDXBaseFieldType DestType, std::int32_t& DestSize);
void* ConvertValueToNewBuffer(const void* Source, std::int32_t SourceSize,
                              TZDXBaseFieldType SourceType, TZDXBaseFieldType DestType);

// Orders the raw value in Buffer1 (of Type1) against the one in Buffer2 (of Type2).
// A NULL side gives cmprLeftNull, cmprRightNull or cmprBothNull without reading
// the buffers. PartialLength -1 compares whole texts, otherwise that many
// characters of each. Size1 and Size2 are the byte counts of the buffers when
// the caller knows them (-1 otherwise); byte strings compare by them, and a
// BLOB side is converted with them. Equal types compare in place without
// allocating. Raises 30044 for types without a common type, 30047 for a type
// without an order, 30140 for a missing buffer of a value that is not NULL.
TZDXCompareResult CompareValues(const void* Buffer1, const void* Buffer2, TZDXBaseFieldType Type1,
                                TZDXBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                std::int32_t PartialLength, bool CaseInsensitive,
                                std::uint32_t Locale = LOCALE_USER_DEFAULT, std::int32_t Size1 = -1,
                                std::int32_t Size2 = -1);
// CompareValues as -1, 0 or 1, with NULL below every value and two NULLs equal.
std::int32_t CompareValuesSigned(const void* Buffer1, const void* Buffer2, TZDXBaseFieldType Type1,
                                 TZDXBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                 std::int32_t PartialLength, bool CaseInsensitive,
                                 std::uint32_t Locale = LOCALE_USER_DEFAULT,
                                 std::int32_t Size1 = -1, std::int32_t Size2 = -1);
