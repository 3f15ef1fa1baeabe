// TZDXLikePattern: prepared LIKE patterns.
#include "engine/sql/expr/ZDXLikePattern.h"

#include <array>
#include <atomic>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

#include "engine/storage/values/ZDXStrUtils.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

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

// Per character of the Basic Multilingual Plane and comparison strength: 0 not
// known yet, 1 it equals no ASCII character under the collation, 2 it equals one.
// A character is asked about once (128 comparisons through the collator); a
// catalogue's names hold a handful of them.
std::atomic<std::uint8_t> gAsciiTwin[2][0x10000];

bool WithoutAsciiTwin(char32_t C, bool CaseInsensitive) {
  if (C >= 0x10000) return false;
  std::atomic<std::uint8_t>& slot = gAsciiTwin[CaseInsensitive ? 1 : 0][C];
  std::uint8_t known = slot.load(std::memory_order_relaxed);
  if (known == 0) {
    known = 1;
    // The pattern's character first, as the general matcher asks.
    for (char32_t d = 0; d < 128 && known == 1; ++d)
      if (text::SameChar(d, C, CaseInsensitive)) known = 2;
    slot.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

// Whether no character of Text outside ASCII equals an ASCII character (each read
// as the general matcher reads it; one that reads as ASCII equals itself), so
// that an ASCII literal can only match ASCII characters.
bool NoAsciiTwins(std::string_view Text, bool CaseInsensitive) {
  for (std::size_t at = 0; at < Text.size();) {
    if (static_cast<unsigned char>(Text[at]) < 0x80) {
      ++at;
      continue;
    }
    if (!WithoutAsciiTwin(text::NextCodePoint(Text, at), CaseInsensitive)) return false;
  }
  return true;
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
  FOnePass = false;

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
  FOnePass = FKind == lpContains && FFirstCase >= 0 && FLiteral.find('\0') == std::string::npos;
}

bool TZDXLikePattern::IsPreparedFor(std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                                    bool CaseInsensitive) const {
  return FPrepared && UseEscape == FUseEscape && (!UseEscape || EscapeChar == FEscapeChar) &&
         CaseInsensitive == FCaseInsensitive && Pattern == FPattern;
}

// Whether the folded literal stands at At (it has FLiteral.size() readable bytes).
bool TZDXLikePattern::LiteralAt(const char* At) const {
  for (std::size_t i = 0; i < FLiteral.size(); ++i) {
    const auto c = static_cast<unsigned char>(At[i]);
    if (c >= 0x80 || FFold[c] != static_cast<unsigned char>(FLiteral[i])) return false;
  }
  return true;
}

// Byte search of the folded literal; Found tells whether it matched. Answers
// whether the search decides the match: a hit always does (ASCII characters
// matched one for one), a miss only on an ASCII text, where no other character
// could have matched.
bool TZDXLikePattern::Search(std::string_view Text, bool& Found) const {
  const std::size_t n = FLiteral.size();
  auto equalAt = [&](std::size_t at) { return LiteralAt(Text.data() + at); };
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
    // The search missed among the ASCII characters, which alone could match.
    if (NoAsciiTwins(Text, FCaseInsensitive)) return false;
  }
  return AnsiLikeMatch(Text, FPattern, FUseEscape, FEscapeChar, FCaseInsensitive);
}

bool TZDXLikePattern::MatchStored(const char* Bytes, std::size_t Size) const {
  if (!FOnePass) {
    const void* zero = Size != 0 ? std::memchr(Bytes, 0, Size) : nullptr;
    return Match(std::string_view(
        Bytes, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - Bytes) : Size));
  }
  // In blocks of sixteen bytes, then eight, then one: where the text ends (its first zero byte), where the
  // literal's first character stands before it, and whether a byte before it is
  // non-ASCII. In (v - ones) & ~v & highs the lowest set bit marks v's first zero
  // byte exactly; a bit above it may be false, so a place found that way is only
  // a candidate that LiteralAt confirms. The literal holds no zero byte, so a
  // match that LiteralAt confirms lies wholly inside the text.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = ones * 0x80;
  const std::uint64_t fold = ones * static_cast<std::uint64_t>(FFirstCase);
  const std::uint64_t mark = ones * FFirst;
  const std::size_t n = FLiteral.size();
  bool high = false;
  std::size_t end = Size;
  std::size_t at = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time where the machine compares them so, with exact masks.
  const __m128i zero16 = _mm_setzero_si128();
  const __m128i fold16 = _mm_set1_epi8(static_cast<char>(FFirstCase));
  const __m128i mark16 = _mm_set1_epi8(static_cast<char>(FFirst));
  for (; at + 16 <= Size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + at));
    const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero16)));
    const unsigned before = zeros != 0 ? (zeros & (~zeros + 1)) - 1 : 0xFFFFu;
    auto starts = static_cast<unsigned>(
                      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, fold16), mark16))) &
                  before;
    high = high || (static_cast<unsigned>(_mm_movemask_epi8(block)) & before) != 0;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t from = at + static_cast<std::size_t>(__builtin_ctz(starts));
      if (from + n <= Size && LiteralAt(Bytes + from)) return true;
    }
    if (zeros != 0) {
      end = at + static_cast<std::size_t>(__builtin_ctz(zeros));
      break;
    }
  }
  if (end == Size)
#endif
  for (; at + 8 <= Size; at += 8) {
    const auto word = rtl::ReadLE<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(Bytes) + at);
    const std::uint64_t zeros = (word - ones) & ~word & highs;
    // The bytes before the text's end (bit 7 of the zero byte itself excluded).
    const std::uint64_t before = zeros != 0 ? (zeros & (~zeros + 1)) - 1 : ~std::uint64_t{0};
    const std::uint64_t other = (word | fold) ^ mark;
    std::uint64_t starts = (other - ones) & ~other & highs & before;
    high = high || (word & highs & before) != 0;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t from = at + static_cast<std::size_t>(__builtin_ctzll(starts)) / 8;
      if (from + n <= Size && LiteralAt(Bytes + from)) return true;
    }
    if (zeros != 0) {
      end = at + static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8;
      break;
    }
  }
  if (end == Size) {
    for (; at < Size; ++at) {
      const auto c = static_cast<unsigned char>(Bytes[at]);
      if (c == 0) {
        end = at;
        break;
      }
      if (c >= 0x80)
        high = true;
      else if ((c | static_cast<unsigned>(FFirstCase)) == FFirst && at + n <= Size && LiteralAt(Bytes + at))
        return true;
    }
  }
  // An ASCII text without the literal does not match; another may by other
  // characters, where one of them equals an ASCII character.
  if (!high) return false;
  const std::string_view text(Bytes, end);
  return !NoAsciiTwins(text, FCaseInsensitive) &&
         AnsiLikeMatch(text, FPattern, FUseEscape, FEscapeChar, FCaseInsensitive);
}
