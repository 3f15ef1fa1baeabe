// Locale-free text forms of numbers: the general and the picture formats the
// data-access framework shows numbers in, and the parsers that read them back.
// The decimal separator is always '.', the thousands separator ','; no process-wide
// locale state is read or changed.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// The shortest text of Value with at most Precision significant digits (1..17):
// fixed notation while the decimal exponent lies in -5..Precision-1, else
// scientific ("1E20", "1.5E-7"). NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStr(double Value, int Precision = 15);

// A currency amount: at most four decimals, trailing zeros dropped ("12.5").
std::string CurrToStr(double Value);

// Value with exactly Digits decimals ("%.*f"), rounded half away from zero in the
// last place as printf does for the binary value.
std::string FloatToFixed(double Value, int Digits);

// Reads a decimal number: blanks around it, an optional sign, digits with an
// optional '.' fraction and an optional exponent. False for anything else.
bool TryStrToFloat(std::string_view Text, double& Value);

// Reads a whole number: blanks around it, an optional sign, decimal digits or '$'
// followed by hexadecimal digits. False for anything else or a value outside 64 bits.
bool TryStrToInt64(std::string_view Text, std::int64_t& Value);

// The picture format of the original platform's FormatFloat: up to three sections
// separated by ';' (positive; negative; zero), '0' a digit always shown, '#' a digit
// shown when significant, '.' the decimal point, ',' thousands grouping, "E+00" /
// "E-00" scientific notation, text in single or double quotes and any other
// character copied. An empty picture gives FloatToStr.
std::string FormatFloat(std::string_view Format, double Value);

}  // namespace rtl
