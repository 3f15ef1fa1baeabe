#include "platform/data/ParseSQL.h"

#include "platform/rtl/Component.h"

namespace data {
namespace {

bool IsSQLNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}

// The position after the quoted text that starts at Pos with Open and ends with
// Close; a doubled closing character stands for one, and in backticks a backslash
// takes the character after it as it is. An unclosed text runs to the end.
std::size_t SkipQuoted(std::string_view SQL, std::size_t Pos, char Close, std::string* Text) {
  std::size_t i = Pos + 1;
  while (i < SQL.size()) {
    if (Close == '`' && SQL[i] == '\\' && i + 1 < SQL.size()) {
      if (Text) *Text += SQL[i + 1];
      i += 2;
      continue;
    }
    if (SQL[i] == Close) {
      if (i + 1 < SQL.size() && SQL[i + 1] == Close) {
        if (Text) *Text += Close;
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (Text) *Text += SQL[i];
    ++i;
  }
  return i;
}

// Whether c may start a quoted text or name, a comment or a parameter: every
// other character is copied as it is.
bool MayStartSpecial(char c) {
  switch (c) {
    case '\'': case '"': case '`': case '[': case '-': case '/': case ':':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ParseSQL(std::string_view SQL, std::vector<std::string>* Names) {
  std::string out;
  out.reserve(SQL.size());
  std::size_t i = 0;
  auto addName = [&](const std::string& name) {
    if (Names == nullptr) return;
    for (const std::string& known : *Names) {
      if (rtl::SameText(known, name)) return;
    }
    Names->push_back(name);
  };
  while (i < SQL.size()) {
    std::size_t plain = i;
    while (plain < SQL.size() && !MayStartSpecial(SQL[plain])) ++plain;
    if (plain > i) {
      out.append(SQL.substr(i, plain - i));
      i = plain;
      continue;
    }
    const char c = SQL[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const std::size_t end = SkipQuoted(SQL, i, c == '[' ? ']' : c, nullptr);
      out.append(SQL.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '-' && i + 1 < SQL.size() && SQL[i + 1] == '-') {
      std::size_t end = SQL.find('\n', i);
      end = end == std::string_view::npos ? SQL.size() : end + 1;
      out.append(SQL.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < SQL.size() && SQL[i + 1] == '*') {
      std::size_t end = SQL.find("*/", i + 2);
      end = end == std::string_view::npos ? SQL.size() : end + 2;
      out.append(SQL.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == ':') {
      if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
        out += ':';
        i += 2;
        continue;
      }
      if (i + 1 < SQL.size()) {
        const char q = SQL[i + 1];
        if (q == '\'' || q == '"' || q == '`' || q == '[') {
          std::string name;
          const std::size_t end = SkipQuoted(SQL, i + 1, q == '[' ? ']' : q, &name);
          addName(name);
          out += '?';
          i = end;
          continue;
        }
        std::size_t end = i + 1;
        while (end < SQL.size() && IsSQLNameChar(static_cast<unsigned char>(SQL[end]))) ++end;
        if (end > i + 1) {
          addName(std::string(SQL.substr(i + 1, end - i - 1)));
          out += '?';
          i = end;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace data
