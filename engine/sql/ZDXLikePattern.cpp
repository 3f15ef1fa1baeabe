// TZDXLikePattern: prepared LIKE patterns.
#include "engine/sql/ZDXLikePattern.h"

#include <array>
#include <cstring>

#include "engine/storage/values/ZDXStrUtils.h"
#include "platform/text/Collation.h"

namespace {

// For every ASCII character the smallest ASCII character the collation holds equal
// to it (text::SameChar), so two ASCII characters are equal exactly when their
// classes are. One table for each comparison strength, made once.
const std::uint8_t* FoldTable(bool CaseInsensitive) {
  static const auto tables = [] {
    std::array<std::array<std::uint8_t, 128>, 2> t{};
    for (int ci = 0; ci < 2; ++ci) {
      for (char32_t c = 0; c < 128; ++c) {
        t[ci][c] = static_cast<std::uint8_t>(c);
        for (char32_t d = 0; d < c; ++d) {
          if (t[ci][d] == d && text::SameChar(c, d, ci != 0)) {
            t[ci][c] = static_cast<std::uint8_t>(d);
            break;
          }
        }
      }
    }
    return t;
  }();
  return tables[CaseInsensitive ? 1 : 0].data();
}

bool IsAscii(std::string_view Text) {
  // Without an early exit the loop runs in vector steps.
  unsigned char any = 0;
  for (const char c : Text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

void TZDXLikePattern::Prepare(std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                              bool CaseInsensitive) {
  FPrepared = true;
  FPattern.assign(Pattern);
  FUseEscape = UseEscape;
  FEscapeChar = EscapeChar;
  FCaseInsensitive = CaseInsensitive;
  FFold = FoldTable(CaseInsensitive);
  FKind = lpGeneral;
  FLiteral.clear();

  const bool lead = !Pattern.empty() && Pattern.front() == '%';
  const bool trail = Pattern.size() >= 2 && Pattern.back() == '%';
  if (!lead && !trail) return;
  const std::string_view inner =
      Pattern.substr(lead ? 1 : 0, Pattern.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
  if (inner.empty()) return;
  for (const char ch : inner) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == '%' || c == '_' || (UseEscape && c == EscapeChar)) return;
  }
  for (const char ch : inner) FLiteral += static_cast<char>(FFold[static_cast<unsigned char>(ch)]);
  FKind = lead && trail ? lpContains : (lead ? lpSuffix : lpPrefix);
  const auto first = static_cast<unsigned char>(FLiteral[0]);
  int members = 0;
  std::uint8_t a = 0, b = 0;
  for (unsigned c = 0; c < 128; ++c) {
    if (FFold[c] != first) continue;
    (members++ == 0 ? a : b) = static_cast<std::uint8_t>(c);
  }
  FFirstCase = -1;
  if (members == 1) {
    FFirst = a;
    FFirstCase = 0;
  } else if (members == 2 && (a ^ b) == 0x20) {
    FFirst = a | 0x20;
    FFirstCase = 0x20;
  }
}

bool TZDXLikePattern::IsPreparedFor(std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                                    bool CaseInsensitive) const {
  return FPrepared && UseEscape == FUseEscape && (!UseEscape || EscapeChar == FEscapeChar) &&
         CaseInsensitive == FCaseInsensitive && Pattern == FPattern;
}

// Byte search of the folded literal; Found tells whether it matched. Answers
// whether the search decides the match: a hit always does (ASCII characters
// matched one for one), a miss only on an ASCII text, where no other character
// could have matched.
bool TZDXLikePattern::Search(std::string_view Text, bool& Found) const {
  const std::size_t n = FLiteral.size();
  auto equalAt = [&](std::size_t at) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(Text[at + i]);
      if (c >= 0x80 || FFold[c] != static_cast<unsigned char>(FLiteral[i])) return false;
    }
    return true;
  };
  Found = false;
  // Fewer bytes than the literal are fewer characters: no match whatever they are.
  if (Text.size() < n) return true;
  switch (FKind) {
    case lpPrefix:
      Found = equalAt(0);
      return Found || IsAscii(Text.substr(0, n));
    case lpSuffix:
      Found = equalAt(Text.size() - n);
      return Found || IsAscii(Text.substr(Text.size() - n));
    default: {
      if (FFirstCase >= 0) {
        // Only where the first character's class stands can the literal start.
        const char* p = Text.data();
        const char* const stop = p + (Text.size() - n) + 1;
        const auto mark = static_cast<char>(FFirst);
        while (p < stop) {
          if (FFirstCase == 0) {
            p = static_cast<const char*>(std::memchr(p, mark, static_cast<std::size_t>(stop - p)));
            if (p == nullptr) break;
          } else if ((*p | static_cast<char>(FFirstCase)) != mark) {
            ++p;
            continue;
          }
          if (equalAt(static_cast<std::size_t>(p - Text.data()))) {
            Found = true;
            return true;
          }
          ++p;
        }
        return IsAscii(Text);
      }
      // One pass: looks for the literal and notes whether the text is all ASCII.
      const auto first = static_cast<unsigned char>(FLiteral[0]);
      const std::size_t last = Text.size() - n;
      bool high = false;
      for (std::size_t at = 0; at <= last; ++at) {
        const auto c = static_cast<unsigned char>(Text[at]);
        if (c >= 0x80) {
          high = true;
        } else if (FFold[c] == first && equalAt(at)) {
          Found = true;
          return true;
        }
      }
      return !high && IsAscii(Text.substr(last + 1));
    }
  }
}

bool TZDXLikePattern::Match(std::string_view Text) const {
  if (FKind != lpGeneral) {
    bool found = false;
    if (Search(Text, found)) return found;
  }
  return AnsiLikeMatch(Text, FPattern, FUseEscape, FEscapeChar, FCaseInsensitive);
}
