/*
 * Splits SQL text into tokens, each tagged with its parenthesis depth, and scans them in two ways.
 * TableNameFromSQL finds the single table a statement reads or writes. IndexForOrderBy turns the
 * last top-level ORDER BY into an index definition. Both answer empty or null for anything they do
 * not recognise, so callers get no partial result.
 */
#include "platform/data/DBCommon.h"

#include <cstddef>
#include <vector>

#include "platform/data/DataSetBase.h"
#include "platform/data/Field.h"
#include "platform/rtl/Component.h"

namespace data {
namespace {

enum class TokKind { Name, QuotedName, Number, Text, Symbol };

struct Token {
  TokKind kind;
  std::string text;  // the name without quotes, the number, the symbol
  // A '(' and its matching ')' both carry the depth outside the pair.
  int depth;         // parenthesis depth at the token
};

bool IsNameStart(unsigned char c) {
  // Bytes of 0x80 and above count as name characters, so UTF-8 names stay one token.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '#' || c == '@' ||
         c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The tokens of SQL outside comments; an unclosed quote or comment runs to the end.
std::vector<Token> Tokenize(std::string_view SQL) {
  std::vector<Token> out;
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = SQL.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(SQL[i]);
    // Blanks and all control characters separate tokens.
    if (c <= ' ') {
      ++i;
    } else if (c == '-' && i + 1 < n && SQL[i + 1] == '-') {
      while (i < n && SQL[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && SQL[i + 1] == '*') {
      const std::size_t end = SQL.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      // A doubled closing character is one literal character, so 'it''s' gives it's. Single quotes
      // make a Text token, and the other quotes make a quoted name.
      const char close = c == '[' ? ']' : static_cast<char>(c);
      std::string text;
      ++i;
      while (i < n) {
        if (SQL[i] == close) {
          if (i + 1 < n && SQL[i + 1] == close) {
            text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += SQL[i++];
      }
      out.push_back({c == '\'' ? TokKind::Text : TokKind::QuotedName, std::move(text), depth});
    } else if (IsNameStart(c)) {
      const std::size_t start = i;
      while (i < n && IsNameChar(static_cast<unsigned char>(SQL[i]))) ++i;
      out.push_back({TokKind::Name, std::string(SQL.substr(start, i - start)), depth});
    } else if (c >= '0' && c <= '9') {
      const std::size_t start = i;
      while (i < n && ((SQL[i] >= '0' && SQL[i] <= '9') || SQL[i] == '.')) ++i;
      out.push_back({TokKind::Number, std::string(SQL.substr(start, i - start)), depth});
    } else {
      // An unmatched ')' leaves the depth at 0.
      if (c == ')' && depth > 0) --depth;
      out.push_back({TokKind::Symbol, std::string(1, static_cast<char>(c)), depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return out;
}

bool IsWord(const Token& T, const char* Word) { return T.kind == TokKind::Name && rtl::SameText(T.text, Word); }

bool IsSymbol(const Token& T, char C) { return T.kind == TokKind::Symbol && T.text.size() == 1 && T.text[0] == C; }

bool IsIdentifier(const Token& T) { return T.kind == TokKind::Name || T.kind == TokKind::QuotedName; }

// Reads a possibly qualified name at Pos (a.b.c); answers its parts joined by '.'
// and moves Pos past it; empty when no name stands there.
std::string ReadName(const std::vector<Token>& Tokens, std::size_t& Pos, std::string* LastPart = nullptr) {
  if (Pos >= Tokens.size() || !IsIdentifier(Tokens[Pos])) return {};
  std::string name = Tokens[Pos].text;
  if (LastPart) *LastPart = Tokens[Pos].text;
  ++Pos;
  // Example: "dbo.Orders" gives "dbo.Orders" with last part "Orders"; a trailing '.' not followed
  // by a name is left unread.
  while (Pos + 1 < Tokens.size() && IsSymbol(Tokens[Pos], '.') && IsIdentifier(Tokens[Pos + 1])) {
    name += '.';
    name += Tokens[Pos + 1].text;
    if (LastPart) *LastPart = Tokens[Pos + 1].text;
    Pos += 2;
  }
  return name;
}

// These words end a FROM item, so none of them is taken as an alias.
bool IsClauseWord(const Token& T) {
  static constexpr const char* kWords[] = {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT",
                                           "INTO",  "FOR",   "LIMIT",  "TOP",   "SET"};
  for (const char* w : kWords) {
    if (IsWord(T, w)) return true;
  }
  return false;
}

bool IsJoinWord(const Token& T) {
  static constexpr const char* kWords[] = {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER"};
  for (const char* w : kWords) {
    if (IsWord(T, w)) return true;
  }
  return false;
}

}  // namespace

std::string TableNameFromSQL(std::string_view SQL) {
  const std::vector<Token> t = Tokenize(SQL);
  if (t.empty()) return {};
  // Position 1 is just past the statement's first word.
  std::size_t pos = 1;
  if (IsWord(t[0], "INSERT")) {
    if (pos < t.size() && IsWord(t[pos], "INTO")) ++pos;
    return ReadName(t, pos);
  }
  if (IsWord(t[0], "UPDATE")) return ReadName(t, pos);
  if (IsWord(t[0], "DELETE")) {
    if (pos < t.size() && IsWord(t[pos], "FROM")) ++pos;
    return ReadName(t, pos);
  }
  if (!IsWord(t[0], "SELECT")) return {};
  // Rows of a set operation come from several selects, so from no single table.
  for (const Token& tok : t) {
    // Only depth 0 counts, so a UNION inside a parenthesised subquery does not stop the search.
    if (tok.depth == 0 && (IsWord(tok, "UNION") || IsWord(tok, "EXCEPT") || IsWord(tok, "INTERSECT"))) return {};
  }
  while (pos < t.size() && !(t[pos].depth == 0 && IsWord(t[pos], "FROM"))) ++pos;
  if (pos >= t.size()) return {};
  ++pos;
  std::string name = ReadName(t, pos);
  // A name followed by arguments is a function delivering rows, not a table.
  if (name.empty() || (pos < t.size() && IsSymbol(t[pos], '('))) return {};
  // An alias may follow; then the FROM clause must end.
  if (pos < t.size() && IsWord(t[pos], "AS")) ++pos;
  // Example: "SELECT * FROM Orders o WHERE x = 1" skips the alias o, stops at WHERE and answers
  // "Orders"; "FROM a, b" or "FROM a JOIN b" answer empty.
  if (pos < t.size() && IsIdentifier(t[pos]) && !IsClauseWord(t[pos]) && !IsJoinWord(t[pos])) ++pos;
  if (pos < t.size() && (IsSymbol(t[pos], ',') || IsJoinWord(t[pos]))) return {};
  return name;
}

std::unique_ptr<TIndexDef> IndexForOrderBy(std::string_view SQL, const TDataSetBase* DataSet) {
  const std::vector<Token> t = Tokenize(SQL);
  // The last top-level ORDER BY wins; any inside parentheses are skipped.
  std::size_t start = t.size();
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].depth == 0 && IsWord(t[i], "ORDER") && IsWord(t[i + 1], "BY")) start = i + 2;
  }
  if (start >= t.size()) return nullptr;
  std::string fields;
  std::string desc_fields;
  std::size_t pos = start;
  for (;;) {
    std::string field;
    if (pos < t.size() && t[pos].kind == TokKind::Number) {
      const std::string& text = t[pos].text;
      // Decimals are refused, and so are more than nine digits, so stoi cannot overflow; an
      // ordinal needs the dataset to name its field.
      if (text.find('.') != std::string::npos || text.size() > 9 || DataSet == nullptr) return nullptr;
      const int number = std::stoi(text);
      if (number < 1 || number > DataSet->FieldCount()) return nullptr;
      // Ordinals count from 1: "ORDER BY 2 DESC" over fields A, B, C gives Fields "B" and
      // DescFields "B".
      field = DataSet->Fields()[number - 1].FieldName();
      ++pos;
    } else {
      // A qualified name keeps only its last part, so "o.Date" orders by Date.
      if (ReadName(t, pos, &field).empty()) return nullptr;
    }
    bool desc = false;
    if (pos < t.size() && (IsWord(t[pos], "ASC") || IsWord(t[pos], "ASCENDING"))) {
      ++pos;
    } else if (pos < t.size() && (IsWord(t[pos], "DESC") || IsWord(t[pos], "DESCENDING"))) {
      desc = true;
      ++pos;
    }
    if (!fields.empty()) fields += ';';
    fields += field;
    if (desc) {
      if (!desc_fields.empty()) desc_fields += ';';
      desc_fields += field;
    }
    if (pos < t.size() && IsSymbol(t[pos], ',')) {
      ++pos;
      continue;
    }
    // The ORDER BY ends with the statement or with a clause of its own kind.
    if (pos == t.size() || IsSymbol(t[pos], ';') || IsWord(t[pos], "LIMIT") || IsWord(t[pos], "FOR")) break;
    // Anything else after an item, such as the expression "a + b" or NULLS LAST, gives no index.
    return nullptr;
  }
  // Example: "ORDER BY Name, Date DESC" yields Fields "Name;Date" and DescFields "Date"; the
  // caller owns the definition.
  auto def = std::make_unique<TIndexDef>(nullptr);
  def->SetFields(fields);
  def->SetDescFields(desc_fields);
  return def;
}

}  // namespace data
