/*
 * Splits a date format into tokens once, then walks that token list to print a date-time, to read
 * one back, to bound the printed length and to tell whether the format holds a date, a time or
 * both. The constructor matches token words case-insensitively, longest first, and gathers every
 * other character, and any quoted run, into literal tokens. ToDate feeds the input through a
 * Reader in token order, collects the fields and encodes them only at the end. ToString decodes
 * the value once and appends each token's text. Both directions share the same fixed English name
 * tables.
 */
#include "engine/storage/values/ZDXDateFormat.h"

#include <array>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Format.h"
#include "platform/text/Utf.h"

namespace {

// The token words in the order of TDateFormatType.
constexpr std::array<const char*, 26> kWords = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};
// Must equal the length of the longest entry in kWords; the constructor never tries a longer
// slice, so a longer word would never match.
constexpr std::size_t kLongestWord = 5;

constexpr std::array<const char*, 12> kLongMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday first, as DayOfTheWeek counts.
constexpr std::array<const char*, 7> kLongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 7> kShortDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kRomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                      "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Folds only a to z, so other letters, accented ones included, must match exactly as written.
char32_t AsciiUpper(char32_t c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// Works in code points, so that Reader positions and literal lengths count characters rather than
// UTF-8 bytes.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out += text::NextCodePoint(s, pos);
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::AppendUtf8(out, c);
  return out;
}

std::string UnknownTypeError() {
  return "Unknown DateFormatType";
}

// Reads a text as a decimal integer: leading blanks, an optional sign, digits.
std::int32_t ToInt(std::u32string_view s) {
  // Blanks are allowed only before the sign. Examples: " -42" gives -42, while "4a", "" and "-"
  // raise.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t v = 0;
  const std::size_t first = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000) v = v * 10 + (s[i++] - '0');
  // Raises when no digit was read or something is left over. Once the value reaches 100000000 no
  // more digits are read, so a longer number stays unread and raises here instead of overflowing.
  if (i == first || i != s.size())
    throw rtl::EConvertError("'" + Encode(s) + "' is not a valid integer value");
  return static_cast<std::int32_t>(negative ? -v : v);
}

// Reads the date text from left to right, one character at a time.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(Decode(s)) {}

  // Up to n characters (fewer at the end).
  std::u32string_view Take(std::size_t n) {
    // A position past the end gives an empty view rather than letting substr throw.
    std::u32string_view r = std::u32string_view(s_).substr(std::min(pos_, s_.size()), n);
    pos_ += r.size();
    return r;
  }
  // Two characters when the one after the first is a digit, else one.
  std::u32string_view TakeOneOrTwo() {
    // Only the second character is checked. "7/4" gives "7" and "12/4" gives "12". A non-digit
    // first character is still taken and left for ToInt to reject.
    const bool two = pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9';
    return Take(two ? 2 : 1);
  }
  // Up to Max digits (at least one).
  std::u32string_view TakeDigits(std::size_t Max) {
    std::size_t n = 0;
    while (n < Max && pos_ + n < s_.size() && s_[pos_ + n] >= '0' && s_[pos_ + n] <= '9') ++n;
    // When no digit is there it still takes one character, so ToInt sees it and raises. At the end
    // of the text the view is empty, and ToInt raises as well.
    return Take(n == 0 ? 1 : n);
  }
  // The index of the longest of Names found at the position (any case), which it
  // then passes; raises rtl::EConvertError naming What when none is there.
  template <std::size_t N>
  std::size_t TakeName(const std::array<const char*, N>& Names, const char* What) {
    // best stays N to mean "not found". Only a strictly longer match replaces it, so of two
    // equal-length matches the one listed first wins. Example with the Roman list on "VIII": V,
    // VI, VII and VIII all match, and index 7 (August) is returned.
    std::size_t best = N, bestLength = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view name = Names[i];
      if (name.size() <= bestLength || pos_ + name.size() > s_.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k)
        same = AsciiUpper(s_[pos_ + k]) == AsciiUpper(static_cast<unsigned char>(name[k]));
      if (same) best = i, bestLength = name.size();
    }
    if (best == N) {
      throw rtl::EConvertError("'" +
                               Encode(std::u32string_view(s_).substr(std::min(pos_, s_.size()))) +
                               "' does not begin with a " + What);
    }
    pos_ += bestLength;
    return best;
  }

 private:
  std::u32string s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Example: "yyyy-MM-dd" gives YYYY, literal "-", MM, literal "-", DD. Each token keeps the text as
// it was written, e.g. "yyyy".
TDateFormater::TDateFormater(const std::string& DateFormat) {
  const std::u32string f = Decode(DateFormat);
  std::size_t literalStart = 0;
  // Emits the pending literal run before each token or quoted run, so literal text keeps its place
  // between tokens.
  auto flushLiteral = [&](std::size_t end) {
    if (end > literalStart)
      FDateFormat.push_back(
          {dfText, Encode(std::u32string_view(f).substr(literalStart, end - literalStart))});
  };
  std::size_t i = 0;
  while (i < f.size()) {
    const char32_t c = f[i];
    if (c == '\'' || c == '"') {
      flushLiteral(i);
      std::size_t close = f.find(c, i + 1);
      const std::size_t end = close == std::u32string::npos ? f.size() : close;
      const std::u32string_view quoted = std::u32string_view(f).substr(i + 1, end - i - 1);
      // A closed empty pair '' still yields an empty literal. An unclosed quote turns the rest of
      // the format into a literal, and yields nothing when nothing follows it.
      if (close != std::u32string::npos || !quoted.empty())
        FDateFormat.push_back({dfText, Encode(quoted)});
      i = close == std::u32string::npos ? f.size() : close + 1;
      literalStart = i;
      continue;
    }
    bool matched = false;
    // Longest first means "HH24" is one token, not HH followed by the literal "24". The index w is
    // cast to the token type, so kWords must stay in enum order.
    for (std::size_t len = std::min(kLongestWord, f.size() - i); len >= 1 && !matched; --len) {
      for (std::size_t w = 0; w < kWords.size(); ++w) {
        const std::string_view word = kWords[w];
        if (word.size() != len) continue;
        bool same = true;
        for (std::size_t k = 0; k < len && same; ++k)
          same = AsciiUpper(f[i + k]) == static_cast<char32_t>(word[k]);
        if (!same) continue;
        flushLiteral(i);
        FDateFormat.push_back(
            {static_cast<TDateFormatType>(w), Encode(std::u32string_view(f).substr(i, len))});
        i += len;
        literalStart = i;
        matched = true;
        break;
      }
    }
    // An unmatched character joins the pending literal run.
    if (!matched) ++i;
  }
  flushLiteral(f.size());
}

// Every field starts at 0, and a later token for the same field overwrites an earlier one. Input
// left over after the last token is ignored.
rtl::TDateTime TDateFormater::ToDate(const std::string& Str) const {
  Reader r(Str);
  std::int32_t year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
        year = ToInt(r.Take(4));
        break;
      case dfYY: {
        const std::int32_t v = ToInt(r.Take(2));
        // Example: "29" gives 2029 and "30" gives 1930.
        year = v < 30 ? 2000 + v : 1900 + v;
        break;
      }
      case dfQ:
        // The first month of the quarter: "2" gives month 4.
        month = 3 * (ToInt(r.Take(1)) - 1) + 1;
        break;
      case dfMONTH:
        month = static_cast<std::int32_t>(r.TakeName(kLongMonthNames, "month name")) + 1;
        break;
      case dfMON:
        month = static_cast<std::int32_t>(r.TakeName(kShortMonthNames, "month name")) + 1;
        break;
      case dfRM:
        month = static_cast<std::int32_t>(r.TakeName(kRomanMonths, "Roman month number")) + 1;
        break;
      case dfMM:
        month = ToInt(r.Take(2));
        break;
      case dfM:
        month = ToInt(r.TakeOneOrTwo());
        break;
      case dfDD:
        day = ToInt(r.Take(2));
        break;
      case dfD:
        day = ToInt(r.TakeOneOrTwo());
        break;
      case dfDDD:
        r.TakeName(kShortDayNames, "day name");
        break;
      case dfDAY:
        r.TakeName(kLongDayNames, "day name");
        break;
      case dfDY:  // the day of the year and of the week are read but add nothing
        ToInt(r.TakeDigits(3));
        break;
      case dfDW:
        ToInt(r.TakeDigits(1));
        break;
      case dfHH24:
        hour = ToInt(r.Take(2));
        break;
      case dfHH12:
      case dfHH:
      case dfH12:
      case dfH:
      case dfH24:
        hour = ToInt(r.TakeOneOrTwo());
        break;
      case dfNN:
        min = ToInt(r.Take(2));
        break;
      case dfN:
        min = ToInt(r.TakeOneOrTwo());
        break;
      case dfSS:
        sec = ToInt(r.Take(2));
        break;
      case dfS:
        sec = ToInt(r.TakeOneOrTwo());
        break;
      // Adjusts an hour already read, so AMPM has effect only when it follows the hour token in
      // the format; an hour token placed after it overwrites the result.
      case dfAMPM: {
        std::u32string w(r.Take(2));
        for (char32_t& c : w) c = AsciiUpper(c);
        if (w == U"PM") {
          if (hour < 12) hour += 12;  // 12 PM is noon
        } else if (w == U"AM") {
          if (hour == 12) hour = 0;  // 12 AM is midnight
        } else {
          throw EZDXException(ZDXErrDateFormatAmPmExpected, {Encode(w)});
        }
        break;
      }
      case dfText:
        // Skips as many characters as the literal has without comparing them. With the format
        // "DD.MM", the input "05/06" is accepted.
        r.Take(text::CodePointCount(t.Text));
        break;
      default:
        throw rtl::Exception(UnknownTypeError());
    }
  }
  // A field read as zero also counts as missing. A day of "00", for instance, gives a date part of
  // 0 rather than an error.
  const rtl::TDateTime date =
      (year == 0 || month == 0 || day == 0) ? 0.0 : rtl::EncodeDate(year, month, day);
  return rtl::ComposeDateTime(date, rtl::EncodeTime(hour, min, sec, 0));
}

std::string TDateFormater::ToString(rtl::TDateTime Dt) const {
  std::int32_t y, m, d, h, n, s, ms;
  rtl::DecodeDateTime(Dt, y, m, d, h, n, s, ms);
  // Examples: 0 gives 12, 12 gives 12 and 13 gives 1.
  const std::int32_t h12 = h % 12 == 0 ? 12 : h % 12;
  std::string out;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
        // "%.4d" pads to at least four digits, so year 987 prints as "0987". YY below prints 2007
        // as "07".
        out += rtl::Format("%.4d", {y});
        break;
      case dfYY:
        out += rtl::Format("%.2d", {y % 100});
        break;
      case dfQ:
        out += rtl::Format("%d", {(m - 1) / 3 + 1});
        break;
      case dfMONTH:
        out += kLongMonthNames[m - 1];
        break;
      case dfMON:
        out += kShortMonthNames[m - 1];
        break;
      case dfMM:
        out += rtl::Format("%.2d", {m});
        break;
      case dfM:
        out += rtl::Format("%d", {m});
        break;
      case dfRM:
        out += kRomanMonths[m - 1];
        break;
      case dfDDD:
        // DayOfTheWeek gives 1 for Monday, so the index is that number minus one.
        out += kShortDayNames[rtl::DayOfTheWeek(Dt) - 1];
        break;
      case dfDAY:
        out += kLongDayNames[rtl::DayOfTheWeek(Dt) - 1];
        break;
      case dfDD:
        out += rtl::Format("%.2d", {d});
        break;
      case dfD:
        out += rtl::Format("%d", {d});
        break;
      case dfDY:
        out += rtl::Format("%d", {rtl::DayOfTheYear(Dt)});
        break;
      case dfDW:
        out += rtl::Format("%d", {rtl::DayOfTheWeek(Dt)});
        break;
      case dfHH12:
      case dfHH:
        out += rtl::Format("%.2d", {h12});
        break;
      case dfH12:
      case dfH:
        out += rtl::Format("%d", {h12});
        break;
      case dfHH24:
        out += rtl::Format("%.2d", {h});
        break;
      case dfH24:
        out += rtl::Format("%d", {h});
        break;
      case dfNN:
        out += rtl::Format("%.2d", {n});
        break;
      case dfN:
        out += rtl::Format("%d", {n});
        break;
      case dfSS:
        out += rtl::Format("%.2d", {s});
        break;
      case dfS:
        out += rtl::Format("%d", {s});
        break;
      case dfAMPM:
        out += h >= 12 ? "PM" : "AM";
        break;
      case dfText:
        out += t.Text;
        break;
      default:
        throw rtl::Exception(UnknownTypeError());
    }
  }
  return out;
}

// Each token adds a fixed width, and a literal adds its UTF-8 byte count. Example: "YYYY-MM-DD"
// gives 4+1+2+1+2 = 10. The sum is kept in 64 bits and capped at INT32_MAX.
std::int32_t TDateFormater::GetStringMaxSize() const {
  std::int64_t size = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
      case dfDY:
        size += 4;
        break;
      case dfQ:
        size += 1;
        break;
      case dfMONTH:
        size += 9;
        break;
      case dfMON:
      case dfDDD:
        size += 3;
        break;
      case dfDAY:
        size += 12;
        break;
      case dfText:
        size += static_cast<std::int64_t>(t.Text.size());
        break;
      default:
        // The default branch adds 2 for every remaining token type (YY, MM, M, DD, D, DW, the
        // hours, minutes, seconds and AMPM) and raises only for values beyond dfText.
        if (t.TokenType > dfText) throw rtl::Exception(UnknownTypeError());
        size += 2;
    }
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
}

TZDXAdvancedFieldType TDateFormater::GetDataType() const {
  bool hasDate = false, hasTime = false;
  for (const TDateFormatToken& t : FDateFormat) {
    // Relies on enum order: everything up to dfD is a date token, everything up to dfAMPM is a
    // time token, and literals count as neither. A format made only of literals therefore yields
    // aftDateTime.
    if (t.TokenType <= dfD)
      hasDate = true;
    else if (t.TokenType <= dfAMPM)
      hasTime = true;
  }
  if (hasDate && !hasTime) return aftDate;
  if (hasTime && !hasDate) return aftTime;
  return aftDateTime;
}

std::string TDateFormater::DebugGetTotenList() const {
  std::string out;
  for (std::size_t i = 0; i < FDateFormat.size(); ++i) {
    const TDateFormatToken& t = FDateFormat[i];
    // dfText is the one type with no word; its value equals kWords.size(). Example line: "1
    // <dfYYYY> = 'yyyy'".
    const std::string word = t.TokenType < kWords.size() ? kWords[t.TokenType] : "Text";
    out += std::to_string(i + 1) + " <df" + word + "> = '" + t.Text + "'\r\n";
  }
  return out;
}
