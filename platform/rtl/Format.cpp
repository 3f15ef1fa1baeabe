/*
 * Expands a printf-like pattern in one pass, copying plain characters and turning each placeholder
 * into a Spec that takes the next argument in order. Integers go through IntegerText,
 * floating-point numbers through FloatText and texts through truncation, and Pad then widens each
 * result. A malformed placeholder, a missing argument or an argument of the wrong kind throws
 * EFormatError before anything is read past the pattern or the argument list.
 */
#include "platform/rtl/Format.h"

#include <cstdio>
#include <limits>

namespace rtl {

namespace {

// One placeholder's flags, width and precision; -1 in width or precision means none was given.
struct Spec {
  bool left = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

// Width counts bytes. Left alignment wins over zero padding, and zeros go after a leading sign, so
// "-42" at width 6 with the '0' flag becomes "-00042". Texts never zero-pad.
std::string Pad(std::string text, const Spec& spec, bool numeric) {
  if (spec.width < 0 || static_cast<int>(text.size()) >= spec.width) return text;
  const std::size_t fill = static_cast<std::size_t>(spec.width) - text.size();
  if (spec.left) return text + std::string(fill, ' ');
  if (spec.zero && numeric) {
    const std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return text.insert(sign, fill, '0');
  }
  return std::string(fill, ' ') + text;
}

std::string IntegerText(std::int64_t value, const Spec& spec) {
  std::string digits;
  // Only 'd' prints a sign. For 'u', 'x' and 'X', a negative value prints its 64-bit two's
  // complement, so -1 in "%x" is "ffffffffffffffff". Negating in unsigned arithmetic also covers
  // the lowest int64 value.
  const bool negative = value < 0 && spec.conversion == 'd';
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (negative) magnitude = ~magnitude + 1;
  const unsigned base = (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
  const char* alphabet = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits.insert(digits.begin(), alphabet[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  // As in the original run-time library, a precision on an integer is a minimum digit count.
  if (spec.precision > static_cast<int>(digits.size()))
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  // The sign goes in front of the zero digits, so "%.5d" of -42 gives "-00042".
  return negative ? "-" + digits : digits;
}

std::string FloatText(double value, const Spec& spec) {
  char format[8] = {'%', '.', '*', spec.conversion, 0};
  // Without a precision, 'g' shows 15 significant digits, while 'f' and 'e' show two decimals; a
  // result too long for the 512-byte buffer throws.
  const int precision = spec.precision < 0 ? (spec.conversion == 'g' ? 15 : 2) : spec.precision;
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, precision, value);
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) throw EFormatError("Number too large to format");
  return std::string(buffer, static_cast<std::size_t>(n));
}

int ReadNumber(std::string_view pattern, std::size_t& i) {
  int n = 0;
  bool any = false;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
    // Checked before each digit is added, so the count cannot overflow int.
    if (n > 10000) throw EFormatError("Format width too large");
    n = n * 10 + (pattern[i] - '0');
    ++i;
    any = true;
  }
  return any ? n : -1;
}

}  // namespace

std::string Format(std::string_view pattern, const FormatArgs& args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    // A '%' at the very end leaves i at the pattern's end, which throws below.
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      continue;
    }
    Spec spec;
    for (; i < pattern.size() && (pattern[i] == '-' || pattern[i] == '0'); ++i) {
      if (pattern[i] == '-') spec.left = true;
      else spec.zero = true;
    }
    spec.width = ReadNumber(pattern, i);
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      spec.precision = ReadNumber(pattern, i);
      // A bare '.' means precision 0.
      if (spec.precision < 0) spec.precision = 0;
    }
    if (i >= pattern.size()) throw EFormatError("Format ends inside a placeholder");
    spec.conversion = pattern[i];
    // The argument count is checked before the conversion letter, so an unknown conversion with no
    // argument left reports the missing argument.
    if (next >= args.size()) throw EFormatError("Format has more placeholders than arguments");
    const FormatArg& arg = args[next++];
    switch (spec.conversion) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const std::int64_t* v = arg.AsInteger();
        if (!v) throw EFormatError("Format argument is not an integer");
        out += Pad(IntegerText(*v, spec), spec, true);
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        double v;
        if (const double* d = arg.AsFloat()) v = *d;
        else if (const std::int64_t* n = arg.AsInteger()) v = static_cast<double>(*n);
        else throw EFormatError("Format argument is not a number");
        out += Pad(FloatText(v, spec), spec, true);
        break;
      }
      case 's': {
        const std::string* v = arg.AsText();
        if (!v) throw EFormatError("Format argument is not a text");
        std::string text = *v;
        // A precision on a text cuts it to that many bytes.
        if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
          text.resize(static_cast<std::size_t>(spec.precision));
        out += Pad(std::move(text), spec, false);
        break;
      }
      default:
        throw EFormatError(std::string("Unknown format conversion '%") + spec.conversion + "'");
    }
  }
  return out;
}

}  // namespace rtl
