// Decimal rounding in the nine modes.
#include "engine/sql/expr/ZDXDecimalRounding.h"

#include <cmath>

namespace {

// Beyond this many powers of ten the scale is no finite long double.
constexpr std::int32_t MaxScaleDigits = 4932;
constexpr long double Int64Limit = 9223372036854775808.0L;  // 2^63

// Round to nearest, ties to even, into a 64-bit integer; False when t does not fit.
bool Round(long double t, long double& r) {
  const long double n = std::nearbyintl(t);
  if (!(n > -Int64Limit - 1.0L && n < Int64Limit)) return false;
  r = n;
  return true;
}

}  // namespace

bool IsNaNOrInfinity(long double Value) { return !std::isfinite(Value); }

long double DecimalRound(long double Value, std::int32_t NDFD, double MaxRelErr, std::int32_t Ctrl) {
  if (IsNaNOrInfinity(Value) || Ctrl <= 0 || Ctrl > 9) return Value;
  const std::int64_t digits = NDFD < 0 ? -static_cast<std::int64_t>(NDFD) : NDFD;
  if (digits > MaxScaleDigits) {
    // A scale past the range: at so many places nothing is left to round, and at so
    // many tens the value is zero.
    return NDFD >= 0 ? Value : 0.0L;
  }
  long double s = 1.0L;
  for (std::int64_t i = 0; i < digits; ++i) s *= 10.0L;
  const long double tolerance = std::fabs(Value * static_cast<long double>(MaxRelErr));
  long double y, e;
  if (NDFD >= 0) {
    y = Value * s;
    e = tolerance * s;
  } else {
    y = Value / s;
    e = tolerance / s;
  }
  const long double a = std::fabs(y);
  long double r = 0;
  bool fits = true;
  switch (Ctrl) {
    case 1: {
      long double r1 = 0;
      fits = Round(y - e, r1);
      if (fits) {
        if (std::fmod(r1, 2.0L) == 0.0L)
          r = r1;
        else
          fits = Round(y + e, r);
      }
      break;
    }
    case 2: fits = Round(y + e, r); break;
    case 3: fits = Round(y - e, r); break;
    case 4: fits = Round(a - e, r); break;
    case 5: fits = Round(a + e, r); break;
    case 6: fits = Round(y - 0.5L + e, r); break;
    case 7: fits = Round(y + 0.5L - e, r); break;
    case 8: fits = Round(a - 0.5L + e, r); break;
    default: fits = Round(a + 0.5L - e, r); break;
  }
  // A scaled value beyond 64 bits has no fraction left at this place.
  if (!fits) return Value;
  long double result = NDFD >= 0 ? r / s : r * s;
  if ((Ctrl == 4 || Ctrl == 5 || Ctrl == 8 || Ctrl == 9) && Value < 0) result = -result;
  return result;
}

long double DecimalRoundDouble(double Value, std::int32_t NDFD, std::int32_t Ctrl) {
  return DecimalRound(Value, NDFD, ZDXDoubleMaxRelErr, Ctrl);
}
