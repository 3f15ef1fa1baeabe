/*
 * Answers every read by reading all the file's lines afresh and locating the section and key with
 * Find. Every write reads the lines, changes them in memory and hands the whole list to
 * WriteFileLines. Reads treat a file that cannot be read as empty, but writes fail on any read
 * error other than a missing file. Names and values are checked before the file is touched, so an
 * invalid entry leaves the file as it was.
 */
#include "platform/rtl/IniFile.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/os/FileReplace.h"
#include "platform/os/OSError.h"
#include "platform/text/CaseMap.h"

namespace rtl {

namespace {

// Only spaces and tabs count as blanks here.
constexpr std::string_view Blanks = " \t";

std::string_view TrimIniBlanks(std::string_view Text) {
  const std::size_t first = Text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = Text.find_last_not_of(Blanks);
  return Text.substr(first, last - first + 1);
}

// Needs the same quote character at both ends and at least two characters, so a lone '"' is not
// quoted and "''" unquotes to an empty value.
bool Quoted(std::string_view Value) {
  return Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
         Value.back() == Value.front();
}

// The file's lines; none when it cannot be read (a reader then gets its default).
std::vector<std::string> ReadLines(const std::string& FileName) {
  try {
    return ReadFileLines(FileName);
  } catch (const Exception&) {
    return {};
  }
}

// The file's lines before a change: none only when there is no file yet. Any
// other failure is raised, since writing back what could not be read would
// replace the whole file with the changed keys alone.
std::vector<std::string> LinesToChange(const std::string& FileName) {
  try {
    return ReadFileLines(FileName);
  } catch (const os::EOSError& e) {
    if (e.ErrorCode != ENOENT) throw;
    return {};
  }
}

// The section's name when Line is a section header.
std::optional<std::string_view> SectionOf(std::string_view Line) {
  Line = TrimIniBlanks(Line);
  if (Line.empty() || Line.front() != '[') return std::nullopt;
  const std::size_t close = Line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the closing bracket is ignored, so "[Main] ; note" names Main.
  return TrimIniBlanks(Line.substr(1, close - 1));
}

// The key and the raw value when Line is a key line.
bool KeyOf(std::string_view Line, std::string_view& Key, std::string_view& Value) {
  const std::string_view trimmed = TrimIniBlanks(Line);
  if (trimmed.empty() || trimmed.front() == ';') return false;
  // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c"; a line starting with
  // '=' has an empty key and is not a key line.
  const std::size_t eq = Line.find('=');
  if (eq == std::string_view::npos) return false;
  Key = TrimIniBlanks(Line.substr(0, eq));
  Value = TrimIniBlanks(Line.substr(eq + 1));
  return !Key.empty();
}

// Where a key stands in Lines: its line, and the section's header and last key
// line (npos when the section or key is missing).
struct TPlace {
  std::size_t Header = std::string::npos;
  // Starts at the header line, so a key added to a section without keys goes right after its
  // header.
  std::size_t LastKey = std::string::npos;
  std::size_t Key = std::string::npos;
  // The first matching key's value, with one pair of surrounding quotes removed.
  std::string Value;
};

TPlace Find(const std::vector<std::string>& Lines, std::string_view Section, std::string_view Ident) {
  TPlace place;
  bool inside = false;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (const std::optional<std::string_view> name = SectionOf(Lines[i])) {
      // Only the first section of the name counts.
      if (inside || place.Header != std::string::npos) {
        // Reaching the next header after the matched section ends the scan, so later sections with
        // the same name are never searched.
        if (inside) break;
        continue;
      }
      inside = text::SameUpperCase(*name, TrimIniBlanks(Section));
      if (inside) place.Header = place.LastKey = i;
      continue;
    }
    std::string_view key, value;
    if (!inside || !KeyOf(Lines[i], key, value)) continue;
    // LastKey follows key lines only, so a new key is inserted before any blank or comment lines
    // that close the section. A repeated key moves LastKey but keeps the first match.
    place.LastKey = i;
    if (place.Key == std::string::npos && text::SameUpperCase(key, TrimIniBlanks(Ident))) {
      place.Key = i;
      if (Quoted(value)) value = value.substr(1, value.size() - 2);
      place.Value = std::string(value);
    }
  }
  return place;
}

void CheckName(const std::string& Name, bool IsKey) {
  // A key may not start with '[' or ';' after trimming, since it would then read back as a header
  // or a comment. It may not hold '=', since reading splits at the first one. A section may not
  // hold ']', since its name ends there.
  const bool bad = TrimIniBlanks(Name).empty() || Name.find_first_of("\r\n") != std::string::npos ||
                   (IsKey ? Name.find('=') != std::string::npos || TrimIniBlanks(Name).front() == '[' ||
                                TrimIniBlanks(Name).front() == ';'
                          : Name.find(']') != std::string::npos);
  if (bad) throw EIniFileError("Invalid INI " + std::string(IsKey ? "key" : "section") + " name");
}

std::optional<std::int32_t> ParseInteger(std::string_view Text) {
  bool negative = false;
  if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  int base = 10;
  // A lone "$" is not taken as a prefix and then fails to parse.
  if (Text.size() > 1 && Text.front() == '$') {
    Text.remove_prefix(1);
    base = 16;
  } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text.remove_prefix(2);
    base = 16;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value, base);
  if (error != std::errc() || end != Text.data() + Text.size() || Text.empty()) return std::nullopt;
  if (negative) value = -value;
  // Hexadecimal reads as the 32 bits it names ("$FFFFFFFF" is -1).
  if (base == 16 && value >= 0 && value <= 0xFFFFFFFFLL) return static_cast<std::int32_t>(value);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const TPlace place = Find(ReadLines(file_name_), Section, Ident);
  return place.Key == std::string::npos ? Default : place.Value;
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const {
  const TPlace place = Find(ReadLines(file_name_), Section, Ident);
  if (place.Key == std::string::npos) return Default;
  // A value that is not an integer, such as "yes", also gives the default.
  return ParseInteger(place.Value).value_or(Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  // Any non-zero integer reads as true, and a value that does not parse gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return Find(ReadLines(file_name_), Section, Ident).Key != std::string::npos;
}

bool TIniFile::SectionExists(const std::string& Section) const {
  // "=" can never match a key, since KeyOf cuts every key at its first '=', so only the section
  // header decides.
  return Find(ReadLines(file_name_), Section, "=").Header != std::string::npos;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  WriteValues({{Section, Ident, Value}});
}

void TIniFile::WriteValues(const std::vector<TIniValue>& Values) {
  // Every entry is checked before the file is read, so one bad entry throws with nothing written.
  for (const TIniValue& v : Values) {
    CheckName(v.Section, false);
    CheckName(v.Ident, true);
    if (v.Value.find_first_of("\r\n") != std::string::npos)
      throw EIniFileError("An INI value cannot hold a line break");
  }
  std::vector<std::string> lines = LinesToChange(file_name_);
  // Entries are applied in order to the same lines, so a section created by an earlier entry
  // receives the later entries for it.
  for (const TIniValue& v : Values) {
    const std::string stored =
        v.Value != TrimIniBlanks(v.Value) || Quoted(v.Value) ? "\"" + v.Value + "\"" : v.Value;
    const std::string line = std::string(TrimIniBlanks(v.Ident)) + "=" + stored;
    const TPlace place = Find(lines, v.Section, v.Ident);
    if (place.Key != std::string::npos) {
      // The whole line is replaced, including anything after the old value.
      lines[place.Key] = line;
    } else if (place.Header != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.LastKey) + 1, line);
    } else {
      // A blank line separates the new section from a non-blank last line.
      if (!lines.empty() && !TrimIniBlanks(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + std::string(TrimIniBlanks(v.Section)) + "]");
      lines.push_back(line);
    }
  }
  WriteFileLines(file_name_, lines);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value) {
  WriteString(Section, Ident, IntegerText(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, BoolText(Value));
}

}  // namespace rtl
