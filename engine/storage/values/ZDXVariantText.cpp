/*
 * Turns engine values into their locale-free text forms and reads integers and floats back from
 * text, with UTF-8/UTF-16 conversion beside them. The date and time writers share helpers that
 * turn a day number or a millisecond count into zero-padded ISO pieces. The float reader checks
 * the accepted grammar by hand before the C library parses the digits under a C locale. That
 * locale, created once on first use, is the only state kept between calls.
 */
#include "engine/storage/values/ZDXVariantText.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/rtl/ConvertError.h"
#include "platform/text/Utf.h"

namespace {

// Expects v from 0 to 99, so that 7 gives "07".
std::string TwoDigits(std::int32_t v) {
  char b[3] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), 0};
  return b;
}

std::string YearText(std::int32_t y) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", y);
  return b;
}

// The day is shifted by ZDXDateDelta before rtl::DecodeDate splits it into year, month and day.
std::string DateOfDay(std::int64_t day) {
  std::int32_t y, m, d;
  rtl::DecodeDate(static_cast<double>(day - ZDXDateDelta), y, m, d);
  return YearText(y) + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

// Wraps the count into a single day, so -1000 becomes 86399000 and gives "23:59:59". Milliseconds
// below one second are dropped, not rounded.
std::string ClockText(std::int64_t ms) {
  ms %= rtl::MSecsPerDay;
  if (ms < 0) ms += rtl::MSecsPerDay;
  const std::int64_t s = ms / 1000;
  return TwoDigits(static_cast<std::int32_t>(s / 3600)) + ":" +
         TwoDigits(static_cast<std::int32_t>(s / 60 % 60)) + ":" +
         TwoDigits(static_cast<std::int32_t>(s % 60));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

bool EqualsUpper(std::string_view t, std::string_view upper) {
  if (t.size() != upper.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

// to_chars writes the shortest text that reads back exactly. Its exponent is then rewritten with a
// capital E, no '+' and no leading zeros: "1e+20" becomes "1E20" and "1.5e-07" becomes "1.5E-7".
std::string FloatToText(long double Value, TZDXBaseFieldType Type) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char buf[128];
  std::to_chars_result r;
  // A single is formatted at float precision, so 0.1f gives "0.1" rather than the longer digits of
  // its double value.
  if (Type == bftSingle)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(Value));
  else if (Type == bftExtended)
    r = std::to_chars(buf, buf + sizeof buf, Value);
  else
    r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(Value));
  std::string text(buf, r.ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string_view exp(text);
  exp.remove_prefix(e + 1);
  bool negative = false;
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    negative = exp.front() == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "E" + (negative ? "-" : "") + std::string(exp);
}

// Writes four decimals and then strips trailing zeros and a bare dot: 12.5 gives "12.5000" and
// then "12.5", and 3 gives "3". A tiny negative such as -0.00001 gives "-0.0000", which shrinks to
// "-0" and is replaced by "0".
std::string CurrencyToText(double Value) {
  if (!std::isfinite(Value)) return FloatToText(Value, bftDouble);
  std::string buf(400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), Value, std::chars_format::fixed, 4);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  while (!buf.empty() && buf.back() == '0') buf.pop_back();
  if (!buf.empty() && buf.back() == '.') buf.pop_back();
  if (buf == "-0") buf = "0";
  return buf;
}

std::string DateToText(std::int32_t Day) {
  if (Day == ZDXEmptyDate) return "";
  return DateOfDay(Day);
}

std::string TimeToText(std::int32_t Milliseconds) {
  // Midnight (0) gives the same empty text as no time at all.
  if (Milliseconds == 0) return "";
  return ClockText(Milliseconds);
}

// The date and time are first added into one millisecond total, so a negative Time borrows from
// the day. For example, Time -1000 yields the previous day followed by "23:59:59". A time of
// exactly midnight leaves only the date.
std::string DateTimeToText(const TZDXDateTime& Value) {
  if (Value.Date == ZDXEmptyDate) return Value.Time == 0 ? "" : ClockText(Value.Time);
  const std::int64_t total = static_cast<std::int64_t>(Value.Date) * rtl::MSecsPerDay + Value.Time;
  std::int64_t day = total / rtl::MSecsPerDay;
  std::int64_t ms = total % rtl::MSecsPerDay;
  if (ms < 0) {
    ms += rtl::MSecsPerDay;
    --day;
  }
  std::string text = DateOfDay(day);
  if (ms != 0) {
    text += ' ';
    text += ClockText(ms);
  }
  return text;
}

// Leading blanks are skipped, but trailing ones are refused. A leading '$' or "0x" selects
// hexadecimal, which may hold up to 16 digits. A second sign anywhere fails, because the unsigned
// from_chars refuses it.
bool TryTextToInt64(std::string_view Text, std::int64_t& Value) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty()) return false;
  if (Text.front() == '$' ||
      (Text.size() > 1 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))) {
    Text.remove_prefix(Text.front() == '$' ? 1 : 2);
    std::uint64_t bits = 0;
    auto r = std::from_chars(Text.data(), Text.data() + Text.size(), bits, 16);
    if (Text.empty() || r.ec != std::errc() || r.ptr != Text.data() + Text.size()) return false;
    // Hexadecimal gives the bit pattern, as in $FFFFFFFFFFFFFFFF = -1.
    Value = static_cast<std::int64_t>(negative ? 0 - bits : bits);
    return true;
  }
  std::uint64_t magnitude = 0;
  auto r = std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, 10);
  if (r.ec != std::errc() || r.ptr != Text.data() + Text.size()) return false;
  // The magnitude is read unsigned so that "-9223372036854775808" fits: 0 - 2^63 wraps to 2^63
  // unsigned, which casts to INT64_MIN.
  if (negative) {
    if (magnitude > 9223372036854775808ULL) return false;
    Value = static_cast<std::int64_t>(0 - magnitude);
  } else {
    if (magnitude > 9223372036854775807ULL) return false;
    Value = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

namespace {

// The C locale, for reading numbers without regard to the process's locale (which
// is never changed).
locale_t CLocale() {
  // A function-local static is initialised once, even when the first calls come from several
  // threads at the same time.
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The unused third parameter only selects the overload that matches T.
float ParseDecimal(const char* Text, char** End, float) {
  return ::strtof_l(Text, End, CLocale());
}
double ParseDecimal(const char* Text, char** End, double) {
  return ::strtod_l(Text, End, CLocale());
}
long double ParseDecimal(const char* Text, char** End, long double) {
  return ::strtold_l(Text, End, CLocale());
}

// Reads Text straight into T, so the value is rounded once, to the nearest value
// of T (the C library's parser rounds correctly). A text below the smallest
// subnormal reads as that nearest value (perhaps 0); one past the largest finite
// value is refused.
template <typename T>
bool TryTextToFloatAs(std::string_view Text, T& Value) {
  Text = TrimBlanks(Text);
  if (EqualsUpper(Text, "NAN")) {
    Value = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  if (EqualsUpper(Text, "INF") || EqualsUpper(Text, "+INF")) {
    Value = std::numeric_limits<T>::infinity();
    return true;
  }
  if (EqualsUpper(Text, "-INF")) {
    Value = -std::numeric_limits<T>::infinity();
    return true;
  }
  // The grammar is checked here; the C parser alone would also take "inf", hex
  // forms and leading blanks of its own kind.
  std::size_t i = 0;
  const std::size_t n = Text.size();
  if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(Text[i])) ++i, ++digits;
  if (i < n && Text[i] == '.') {
    ++i;
    while (i < n && IsDigit(Text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && IsDigit(Text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  const std::string text(Text);  // the C parser needs the terminating zero
  char* end = nullptr;
  errno = 0;
  const T v = ParseDecimal(text.c_str(), &end, T{});
  if (end != text.c_str() + text.size()) return false;
  // An ERANGE with an infinite result means overflow and is refused. An ERANGE on underflow keeps
  // the rounded value.
  if (errno == ERANGE && std::isinf(v)) return false;
  Value = v;
  return true;
}

}  // namespace

bool TryTextToFloat(std::string_view Text, float& Value) { return TryTextToFloatAs(Text, Value); }
bool TryTextToFloat(std::string_view Text, double& Value) { return TryTextToFloatAs(Text, Value); }
bool TryTextToFloat(std::string_view Text, long double& Value) {
  return TryTextToFloatAs(Text, Value);
}

std::u16string Text8ToWide(std::string_view Text) {
  return text::Utf8ToUtf16(Text);
}

std::string WideToText8(std::u16string_view Text) {
  return text::Utf16ToUtf8(Text);
}

// Returns false for a lone surrogate, which UTF-8 cannot encode: a high one without a low one
// after it, or a low one on its own. A valid pair is stepped over as two units.
bool WideFitsText8(std::u16string_view Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= Text.size() || Text[i + 1] < 0xDC00 || Text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}
