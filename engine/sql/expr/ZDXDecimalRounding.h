// Decimal rounding of binary floating-point values: to a number of decimal
// places (negative for tens, hundreds ...) in one of nine modes, with a tolerance
// that absorbs the binary representation error (2.675 rounds to 2.68 at 2 places).
//
// Modes (Ctrl): 0 none, 1 HALFEVEN, 2 HALFPOS, 3 HALFNEG, 4 HALFDOWN, 5 HALFUP,
// 6 RNDNEG (floor), 7 RNDPOS (ceiling), 8 RNDDOWN (toward zero), 9 RNDUP (away
// from zero). Arithmetic is done in extended precision (long double on x86-64).
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>

// The relative error of a double that DecimalRoundDouble allows for.
constexpr double ZDXDoubleMaxRelErr = 5.481726184209375e-16;

// Value rounded to NDFD decimal places in mode Ctrl. NaN, the infinities, mode 0
// and a mode outside 0 to 9 give Value unchanged; so does a value too large for its
// scaled form to fit 64 bits, which has no digits left to round at that place.
long double DecimalRound(long double Value, std::int32_t NDFD, double MaxRelErr, std::int32_t Ctrl);
long double DecimalRoundDouble(double Value, std::int32_t NDFD, std::int32_t Ctrl);
bool IsNaNOrInfinity(long double Value);
