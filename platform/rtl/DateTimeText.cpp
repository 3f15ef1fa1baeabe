/*
 * Turns TDateTime values into ISO-style text, reads that text back, and renders picture formats.
 * The writers decode first through DecodeDate, DecodeTime or DecodeDateTime, so an out-of-range
 * value raises EConvertError before any text is built. The readers trim blanks, require
 * fixed-width digit fields in an exact shape, and leave range checks such as month 13 or 30
 * February to TryEncodeDate and TryEncodeTime. FormatDateTime makes two passes over the picture:
 * one only to decide on a 12-hour clock, and a second that turns runs of one letter into output
 * while tracking whether an hour came last.
 */
#include "platform/rtl/DateTimeText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace rtl {
namespace {

// Indexed by month minus one, so decoded months 1 to 12 map to entries 0 to 11.
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Starts at Sunday, matching DayOfTheWeek(Value) % 7, which maps Sunday's 7 to 0.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-pads to at least Width digits; a wider value is not cut, so Pad(12345, 4) gives "12345".
std::string Pad(int Value, int Width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", Width, Value);
  return buffer;
}

// "hh:nn:ss", with ".zzz" when the milliseconds are not zero.
std::string TimeText(int Hour, int Minute, int Second, int Millisecond) {
  char buffer[64];
  if (Millisecond != 0)
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", Hour, Minute, Second, Millisecond);
  else
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", Hour, Minute, Second);
  return buffer;
}

// "yyyy-mm-dd" as "%04d-%02d-%02d" gives it, written digit by digit for the years
// 0 to 9999 (a result list formats a date per row); Buffer holds 48 bytes.
void DateText(int Year, int Month, int Day, char* Buffer) {
  // Digit arithmetic only yields digit characters for 0 to 9999 and 0 to 99; anything else, such
  // as month 100, goes through snprintf instead.
  if (Year < 0 || Year > 9999 || Month < 0 || Month > 99 || Day < 0 || Day > 99) {
    std::snprintf(Buffer, 48, "%04d-%02d-%02d", Year, Month, Day);
    return;
  }
  // For 2024-03-07 this builds '2','0','2','4','-','0','3','-','0','7' plus the terminator.
  const char text[11] = {static_cast<char>('0' + Year / 1000),
                         static_cast<char>('0' + Year / 100 % 10),
                         static_cast<char>('0' + Year / 10 % 10),
                         static_cast<char>('0' + Year % 10),
                         '-',
                         static_cast<char>('0' + Month / 10),
                         static_cast<char>('0' + Month % 10),
                         '-',
                         static_cast<char>('0' + Day / 10),
                         static_cast<char>('0' + Day % 10),
                         '\0'};
  // Copies all 11 bytes, the terminator included, into the caller's 48-byte buffer.
  std::memcpy(Buffer, text, sizeof text);
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front())))
    Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back())))
    Text.remove_suffix(1);
  return Text;
}

// Reads exactly Count digits at Pos.
bool ReadDigits(std::string_view Text, std::size_t& Pos, std::size_t Count, int& Value) {
  // Fails before reading past the end; a non-digit also fails, leaving Pos where it was.
  if (Pos + Count > Text.size()) return false;
  Value = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const char c = Text[Pos + i];
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  Pos += Count;
  return true;
}

bool ParseDate(std::string_view Text, TDateTime& Value) {
  std::size_t pos = 0;
  int y, m, d;
  // Only the exact shape "YYYY-MM-DD" with nothing after it passes, so "2024-3-07" fails on the
  // "3-" field.
  if (!ReadDigits(Text, pos, 4, y) || pos >= Text.size() || Text[pos++] != '-') return false;
  if (!ReadDigits(Text, pos, 2, m) || pos >= Text.size() || Text[pos++] != '-') return false;
  if (!ReadDigits(Text, pos, 2, d) || pos != Text.size()) return false;
  return TryEncodeDate(y, m, d, Value);
}

bool ParseTime(std::string_view Text, TDateTime& Value) {
  std::size_t pos = 0;
  int h, n, s = 0, z = 0;
  // Hours and minutes are required; seconds and the fraction stay 0 when absent.
  if (!ReadDigits(Text, pos, 2, h) || pos >= Text.size() || Text[pos++] != ':') return false;
  if (!ReadDigits(Text, pos, 2, n)) return false;
  if (pos < Text.size()) {
    if (Text[pos++] != ':' || !ReadDigits(Text, pos, 2, s)) return false;
    if (pos < Text.size()) {
      if (Text[pos++] != '.') return false;
      const std::size_t digits = Text.size() - pos;
      // The fraction takes every remaining character, one to three digits, so nothing may trail
      // it.
      if (digits < 1 || digits > 3 || !ReadDigits(Text, pos, digits, z)) return false;
      // Scales the fraction to milliseconds: ".5" reads 5 and becomes 500, ".05" becomes 50.
      for (std::size_t i = digits; i < 3; ++i) z *= 10;
    }
  }
  // TryEncodeTime rejects fields out of range such as "24:00" or "12:60".
  return TryEncodeTime(h, n, s, z, Value);
}

}  // namespace

// The texts are formatted in one step into a fixed buffer: building them by
// concatenating temporaries made GCC 12 at -O3 report a false overlap of copies
// (-Wrestrict), which breaks optimised builds with warnings as errors.
std::string DateToStr(TDateTime Value) {
  std::int32_t y, m, d;
  DecodeDate(Value, y, m, d);
  char buffer[48];
  DateText(y, m, d, buffer);
  return buffer;
}

std::string TimeToStr(TDateTime Value) {
  std::int32_t h, n, s, z;
  DecodeTime(Value, h, n, s, z);
  return TimeText(h, n, s, z);
}

std::string DateTimeToStr(TDateTime Value) {
  std::int32_t y, m, d, h, n, s, z;
  DecodeDateTime(Value, y, m, d, h, n, s, z);
  char buffer[48];
  DateText(y, m, d, buffer);
  std::string out = buffer;
  // Only a time that is exactly 00:00:00.000 after millisecond rounding is left out.
  if (h != 0 || n != 0 || s != 0 || z != 0) {
    out += ' ';
    out += TimeText(h, n, s, z);
  }
  return out;
}

bool TryStrToDate(std::string_view Text, TDateTime& Value) { return ParseDate(Trim(Text), Value); }

bool TryStrToTime(std::string_view Text, TDateTime& Value) { return ParseTime(Trim(Text), Value); }

bool TryStrToDateTime(std::string_view Text, TDateTime& Value) {
  Text = Trim(Text);
  // Index 10 is right after "YYYY-MM-DD"; the time after the separator is trimmed again, so extra
  // blanks there are accepted.
  if (Text.size() > 10 && (Text[10] == ' ' || Text[10] == 'T')) {
    TDateTime date, time;
    if (!ParseDate(Text.substr(0, 10), date) || !ParseTime(Trim(Text.substr(11)), time)) return false;
    Value = ComposeDateTime(date, time);
    return true;
  }
  // Neither parser writes Value on failure, so trying the date first and then the time is
  // harmless.
  if (ParseDate(Text, Value)) return true;
  return ParseTime(Text, Value);
}

std::string FormatDateTime(std::string_view Format, TDateTime Value) {
  if (Format.empty()) return DateTimeToStr(Value);
  std::int32_t y, mo, d, h, n, s, z;
  DecodeDateTime(Value, y, mo, d, h, n, s, z);
  // DayOfTheWeek gives 1 for Monday to 7 for Sunday; % 7 turns Sunday into 0.
  const int dow = DayOfTheWeek(Value) % 7;  // 0 Sunday
  // A 12-hour clock is used when the picture holds am/pm or a/p anywhere.
  bool twelve = false;
  // Scans the whole picture, quoted text included, before any output, so an 'h' that comes before
  // am/pm already uses the 12-hour clock.
  for (std::size_t i = 0; i + 2 < Format.size() + 1; ++i) {
    std::string_view rest = Format.substr(i);
    auto starts = [&](std::string_view w) {
      if (rest.size() < w.size()) return false;
      for (std::size_t k = 0; k < w.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(rest[k])) != w[k]) return false;
      }
      return true;
    };
    if (starts("am/pm") || starts("a/p")) twelve = true;
  }
  std::string out;
  bool lastWasHour = false;
  std::size_t i = 0;
  // Counts repeats of the letter from i without regard to case, so "Dd" is a run of 2.
  auto runOf = [&](char lower) {
    std::size_t k = i;
    while (k < Format.size() && std::tolower(static_cast<unsigned char>(Format[k])) == lower) ++k;
    return k - i;
  };
  while (i < Format.size()) {
    const char c = Format[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Quoted text is copied without its quotes; an unclosed quote copies to the end, and i = size
    // + 1 ends the loop.
    if (c == '\'' || c == '"') {
      const std::size_t end = Format.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? Format.size() : end;
      out.append(Format.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    // The case of the leading 'a' sets the case of the output: "AM/PM" gives "AM" or "PM", with
    // hours 0 to 11 counting as am.
    if (lc == 'a') {
      std::string_view rest = Format.substr(i);
      auto lowerEq = [&](std::string_view w) {
        if (rest.size() < w.size()) return false;
        for (std::size_t k = 0; k < w.size(); ++k) {
          if (std::tolower(static_cast<unsigned char>(rest[k])) != w[k]) return false;
        }
        return true;
      };
      if (lowerEq("am/pm")) {
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        out += h < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        i += 5;
        continue;
      }
      if (lowerEq("a/p")) {
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        out += h < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
        i += 3;
        continue;
      }
    }
    // Letters without a meaning get run 0 and fall through to the default case, which copies them.
    const std::size_t run = (lc == 'd' || lc == 'm' || lc == 'y' || lc == 'h' || lc == 'n' || lc == 's' ||
                             lc == 'z' || lc == 't' || lc == 'c')
                                ? runOf(lc)
                                : 0;
    bool hour = false;
    switch (lc) {
      // Consumes a single 'c', so "cc" writes the date and time twice.
      case 'c':
        out += DateTimeToStr(Value);
        i += 1;
        continue;
      case 'd':
        // Five or more d's, as in "ddddd", give the whole date.
        if (run >= 5) {
          out += DateToStr(Value);
          i += run;
          continue;
        }
        if (run == 4) out += kDayNames[dow];
        else if (run == 3) out += std::string(kDayNames[dow], 3);
        else if (run == 2) out += Pad(d, 2);
        else out += std::to_string(d);
        i += run;
        continue;
      case 'm':
        // Counts as minutes only when lastWasHour survived from an 'h' run, possibly across ':' or
        // ' ' separators.
        if (lastWasHour && run <= 2) {
          out += run == 2 ? Pad(n, 2) : std::to_string(n);
        } else if (run >= 4) {
          out += kMonthNames[mo - 1];
        } else if (run == 3) {
          out += std::string(kMonthNames[mo - 1], 3);
        } else {
          out += run == 2 ? Pad(mo, 2) : std::to_string(mo);
        }
        i += run;
        // The continue skips the update at the end of the loop, so the flag is cleared here.
        lastWasHour = false;
        continue;
      case 'y':
        // "yy" gives two digits (2024 becomes "24"); three or more y's give four.
        out += run <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        i += run;
        continue;
      case 'h': {
        int hh = h;
        // Hour 0 shows as 12 and hour 13 as 1.
        if (twelve) {
          hh = h % 12;
          if (hh == 0) hh = 12;
        }
        out += run >= 2 ? Pad(hh, 2) : std::to_string(hh);
        i += run;
        hour = true;
        // break rather than continue, so the update at the end of the loop sets lastWasHour.
        break;
      }
      case 'n':
        out += run >= 2 ? Pad(n, 2) : std::to_string(n);
        i += run;
        break;
      case 's':
        out += run >= 2 ? Pad(s, 2) : std::to_string(s);
        i += run;
        break;
      case 'z':
        out += run >= 3 ? Pad(z, 3) : std::to_string(z);
        i += run;
        break;
      case 't':
        // "t" is hours and minutes on the 24-hour clock even when am/pm is present; "tt" is the
        // full TimeToStr.
        out += run >= 2 ? TimeToStr(Value) : Pad(h, 2) + ":" + Pad(n, 2);
        i += run;
        break;
      default:
        out += c;
        i += 1;
        // Separators between an hour and 'm' keep 'm' a minute ("hh:mm").
        if (c == ':' || c == ' ') continue;
        break;
    }
    // Every token except an 'h' run, including n, s, z, t and other separators, clears the flag.
    lastWasHour = hour;
  }
  return out;
}

}  // namespace rtl
