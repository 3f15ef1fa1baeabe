/*
 * Converts doubles and integers to and from text without regard to locale. FloatToStr writes a
 * general form from the significant digits that Digits extracts, while FloatToFixed and CurrToStr
 * write fixed decimals. The Try functions parse trimmed text and change Value only on success.
 * FormatFloat splits a picture format into ';'-separated sections for positive, negative and zero
 * values, ParsePicture reduces a section to a Picture, and FormatSection renders a magnitude with
 * it, calling itself once for the mantissa of a scientific picture.
 */
#include "platform/rtl/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace rtl {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Significant digits and decimal exponent of |Value| rounded to Precision digits:
// Value = 0.d1d2... * 10^(Exponent + 1), trailing zeros removed.
void Digits(double Value, int Precision, std::string& DigitsOut, int& Exponent) {
  char buffer[64];
  // "%.*e" with Precision-1 gives Precision significant digits, and collecting only the digits
  // drops the point. Example: 1234.5 at precision 15 yields "12345" and Exponent 3. Rounding can
  // move the exponent, so 9.99 at precision 2 yields "1" and Exponent 1.
  std::snprintf(buffer, sizeof buffer, "%.*e", Precision - 1, std::fabs(Value));
  DigitsOut.clear();
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') DigitsOut += *p;
  }
  Exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (DigitsOut.size() > 1 && DigitsOut.back() == '0') DigitsOut.pop_back();
}

}  // namespace

std::string FloatToStr(double Value, int Precision) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Precision is kept within 1 to 17 significant digits.
  if (Precision < 1) Precision = 1;
  if (Precision > 17) Precision = 17;
  // Zero, negative zero included, is written "0" without a sign.
  if (Value == 0) return "0";
  std::string digits;
  int exponent = 0;
  Digits(Value, Precision, digits, exponent);
  std::string out = Value < 0 ? "-" : "";
  // Example at Precision 15: 1e-6 has Exponent -6 and is written "1E-6"; 1e15 has Exponent 15 and
  // is written "1E15".
  if (exponent < -5 || exponent >= Precision) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  // Example: 0.00012 has digits "12" and Exponent -4, so it is written "0.", three zeros and "12".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  // Example: 1200 has digits "12" and Exponent 3, so two zeros pad it to "1200". 12.5 has digits
  // "125" and Exponent 1, so it splits after two digits into "12.5".
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole, std::string::npos);
  }
  return out;
}

std::string FloatToFixed(double Value, int Digits) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Decimals are kept within 0 to 18.
  if (Digits < 0) Digits = 0;
  if (Digits > 18) Digits = 18;
  // The longest fixed text of a double: 309 integer digits, a sign, a point, 18 decimals.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", Digits, Value);
  std::string out = buffer;
  // An output made only of '-', '0' and '.' is a negative value that rounded to zero, so -0.001
  // with two decimals gives "0.00".
  if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) {
    out.erase(0, 1);  // no "-0.00"
  }
  return out;
}

std::string CurrToStr(double Value) {
  std::string out = FloatToFixed(Value, 4);
  const std::size_t dot = out.find('.');
  if (dot != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

bool TryStrToFloat(std::string_view Text, double& Value) {
  Text = TrimBlanks(Text);
  if (Text.empty()) return false;
  std::string_view body = Text;
  // from_chars takes no leading '+', so it is removed here and a second sign after it is refused.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '+' || body.front() == '-') return false;
  }
  // Only plain decimal forms: from_chars also reads "inf" and "nan", which no
  // user types as a number.
  bool digit = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
  }
  if (!digit) return false;
  double v = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), v);
  // A value outside the range of double makes from_chars report an error, and the function returns
  // false.
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return false;
  Value = v;
  return true;
}

bool TryStrToInt64(std::string_view Text, std::int64_t& Value) {
  Text = TrimBlanks(Text);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  int base = 10;
  // '$' or "0x" after the sign selects hexadecimal; "0x" with nothing after it is left in place
  // and fails to parse.
  if (!Text.empty() && Text.front() == '$') {
    base = 16;
    Text.remove_prefix(1);
  } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  if (Text.empty()) return false;
  std::uint64_t magnitude = 0;
  // Parsing the magnitude as unsigned refuses a second sign.
  const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != Text.data() + Text.size()) return false;
  // Example: "-9223372036854775808" has magnitude 2^63, which is allowed only when negative, and 0
  // - magnitude wraps to the lowest int64 without signed overflow.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  Value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

namespace {

// One section of a picture format reduced to what FormatSection needs; literal text between
// placeholders is not kept.
struct Picture {
  std::string prefix;  // literals before the first placeholder
  std::string suffix;  // literals after the last placeholder
  int intZeros = 0;    // '0' placeholders before the decimal point
  int fracZeros = 0;   // '0' after the point
  int fracMax = 0;     // '0' and '#' after the point
  bool point = false;
  bool thousands = false;
  bool scientific = false;
  bool expPlus = false;
  int expDigits = 0;
  bool anyPlaceholder = false;
};

Picture ParsePicture(std::string_view s) {
  Picture p;
  bool seenPlaceholder = false;
  std::string literal;
  bool inPoint = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = s.find(c, i + 1);
      // An unclosed quote runs to the end of the section.
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      literal.append(s.substr(i + 1, stop - i - 1));
      i = stop;
      continue;
    }
    // "E+" or "E-" starts the exponent only after a placeholder. The '0's after it count the
    // exponent's minimum digits, and the decrement below undoes the loop's own step past the last
    // of them.
    if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') &&
        seenPlaceholder && !p.scientific) {
      p.scientific = true;
      p.expPlus = s[i + 1] == '+';
      i += 2;
      while (i < s.size() && s[i] == '0') {
        ++p.expDigits;
        ++i;
      }
      --i;
      literal.clear();
      continue;
    }
    if (c == '0' || c == '#') {
      if (!seenPlaceholder) {
        p.prefix = literal;
        seenPlaceholder = true;
      }
      literal.clear();
      // fracZeros is the position of the last '0' after the point, so "0.0#" gives fracZeros 1 and
      // fracMax 2, and "#.#0" gives 2 and 2.
      if (inPoint) {
        ++p.fracMax;
        if (c == '0') p.fracZeros = p.fracMax;
      } else if (c == '0' || p.intZeros > 0) {
        if (c == '0') ++p.intZeros;
      }
      continue;
    }
    if (c == '.' && !inPoint) {
      if (!seenPlaceholder) {
        p.prefix = literal;
        seenPlaceholder = true;
      }
      literal.clear();
      inPoint = true;
      p.point = true;
      continue;
    }
    // A ',' turns on grouping only before the point and after a placeholder; elsewhere it stays
    // literal text.
    if (c == ',' && seenPlaceholder && !inPoint) {
      p.thousands = true;
      continue;
    }
    literal += c;
  }
  if (seenPlaceholder) p.suffix = literal;
  else p.prefix = literal;
  p.anyPlaceholder = seenPlaceholder;
  return p;
}

std::string Group(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes before each digit that starts a group of three counted from the right, so
    // "1234567" gives "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FormatSection(const Picture& p, double magnitude) {
  if (!p.anyPlaceholder) return p.prefix;
  std::string body;
  if (p.scientific) {
    int exponent = 0;
    double mantissa = magnitude;
    if (magnitude != 0) {
      // Keep as many integer digits as the picture shows before the point.
      const int intDigits = p.intZeros > 0 ? p.intZeros : 1;
      // Example: 12345 with "0.00E+00" has intDigits 1, exponent 4 and mantissa 1.2345, which is
      // written "1.23E+04".
      exponent = static_cast<int>(std::floor(std::log10(magnitude))) - (intDigits - 1);
      mantissa = magnitude / std::pow(10.0, exponent);
      const std::string rounded = FloatToFixed(mantissa, p.fracMax);
      // When rounding carries into one more integer digit, as 9.996 with two decimals gives
      // "10.00", the exponent rises by one and the mantissa is divided again.
      if (rounded.find('.') != std::string::npos ? rounded.find('.') > static_cast<std::size_t>(intDigits)
                                                 : rounded.size() > static_cast<std::size_t>(intDigits)) {
        ++exponent;
        mantissa = magnitude / std::pow(10.0, exponent);
      }
    }
    // The mantissa is formatted as a fixed picture with the same digits, and prefix and suffix are
    // added once around the whole.
    Picture plain = p;
    plain.scientific = false;
    plain.prefix.clear();
    plain.suffix.clear();
    body = FormatSection(plain, mantissa);
    std::string expText = std::to_string(exponent < 0 ? -exponent : exponent);
    while (static_cast<int>(expText.size()) < p.expDigits) expText.insert(expText.begin(), '0');
    body += 'E';
    // A negative exponent always shows '-', and a positive one shows '+' only for "E+".
    if (exponent < 0) body += '-';
    else if (p.expPlus) body += '+';
    body += expText;
    return p.prefix + body + p.suffix;
  }
  std::string fixed = FloatToFixed(magnitude, p.fracMax);
  std::string intPart = fixed;
  std::string fracPart;
  const std::size_t dot = fixed.find('.');
  if (dot != std::string::npos) {
    intPart = fixed.substr(0, dot);
    fracPart = fixed.substr(dot + 1);
  }
  // Trailing zeros are dropped down to the mandatory fracZeros: 1.5 in "0.0##" gives "1.5", and in
  // "0.00" gives "1.50".
  while (static_cast<int>(fracPart.size()) > p.fracZeros && !fracPart.empty() && fracPart.back() == '0') {
    fracPart.pop_back();
  }
  // Leading zeros beyond the mandatory integer digits are dropped ("#.##" of 0.5 is ".5").
  std::size_t firstNonZero = intPart.find_first_not_of('0');
  if (firstNonZero == std::string::npos) firstNonZero = intPart.size();
  std::string digits = intPart.substr(firstNonZero);
  while (static_cast<int>(digits.size()) < p.intZeros) digits.insert(digits.begin(), '0');
  body = p.thousands ? Group(digits) : digits;
  if (!fracPart.empty()) body += "." + fracPart;
  return p.prefix + body + p.suffix;
}

std::vector<std::string_view> SplitSections(std::string_view Format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  // A ';' inside quotes does not split, and the result always holds at least one section.
  for (std::size_t i = 0; i < Format.size(); ++i) {
    const char c = Format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(Format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(Format.substr(start));
  return sections;
}

}  // namespace

std::string FormatFloat(std::string_view Format, double Value) {
  if (Format.empty()) return FloatToStr(Value);
  // NaN and infinities ignore the picture.
  if (std::isnan(Value) || std::isinf(Value)) return FloatToStr(Value);
  const std::vector<std::string_view> sections = SplitSections(Format);
  std::string_view section = sections[0];
  bool sign = Value < 0;
  // An empty negative section falls back to the first section with a '-' in front.
  if (Value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    sign = false;  // the negative section writes its own sign
  }
  const Picture picture = ParsePicture(section);
  std::string text = FormatSection(picture, std::fabs(Value));
  // A value that rounds to zero in its picture takes the zero section.
  const bool roundsToZero = text.find_first_of("123456789") == std::string::npos;
  // With a zero section, that picture formats 0. Without one, a value that rounded to zero loses
  // its sign, so -0.001 in "0.00" gives "0.00".
  if (Value == 0 || roundsToZero) {
    if (sections.size() > 2 && !sections[2].empty()) {
      return FormatSection(ParsePicture(sections[2]), 0);
    }
    if (roundsToZero) sign = false;
  }
  return sign ? "-" + text : text;
}

}  // namespace rtl
