// Text forms of values used by the value conversions: numbers, dates and times
// written and read without regard to the user's locale, so that every text the
// engine writes reads back to the same value, and the 8-bit / UTF-16 conversions.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/ZDXTypes.h"

// The shortest text that reads back to the same value of the float type Type
// (bftSingle, bftDouble or bftExtended), '.' as decimal separator, an exponent as
// in 1E20 or 1.5E-7; "NAN", "INF" and "-INF" for the special values.
std::string FloatToText(long double Value, TZDXBaseFieldType Type);
// A currency amount with at most four decimals and no trailing zeros ("12.5").
std::string CurrencyToText(double Value);
// The ISO forms YYYY-MM-DD, HH:NN:SS and YYYY-MM-DD HH:NN:SS. The empty date and
// the time 0 give the empty text; a date-time at midnight gives its date alone.
std::string DateToText(std::int32_t Day);
std::string TimeToText(std::int32_t Milliseconds);
std::string DateTimeToText(const TZDXDateTime& Value);

// Optional blanks, an optional sign and decimal digits, or '$' / "0x" and
// hexadecimal digits; no trailing characters. False when it does not parse or
// does not fit 64 bits.
bool TryTextToInt64(std::string_view Text, std::int64_t& Value);
// A decimal number with '.' as separator and an optional exponent, blanks allowed
// around it; also NAN, INF and -INF. The text is read straight into the type asked
// for and rounded once, to its nearest value (every text FloatToText writes reads
// back unchanged, subnormal values too). False when it does not parse or passes
// the largest finite value.
bool TryTextToFloat(std::string_view Text, float& Value);
bool TryTextToFloat(std::string_view Text, double& Value);
bool TryTextToFloat(std::string_view Text, long double& Value);

// UTF-8 and UTF-16; ill-formed input becomes U+FFFD.
std::u16string Text8ToWide(std::string_view Text);
std::string WideToText8(std::u16string_view Text);
// True when Text converts to UTF-8 and back unchanged (no unpaired surrogate).
bool WideFitsText8(std::u16string_view Text);
