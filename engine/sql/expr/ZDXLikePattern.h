// TZDXLikePattern: an 8-bit (UTF-8) LIKE pattern prepared once for many texts.
//
// A pattern of the forms 'text%', '%text' and '%text%' whose text holds only
// ASCII characters and no wildcard is matched by a byte search with the
// collation's ASCII equality. A text the search cannot decide (it holds non-ASCII
// characters and the search found nothing) fails when none of its non-ASCII
// characters equals an ASCII character under the collation (as 'ä' or 'ü'
// equal none, where the KELVIN SIGN equals 'K'): only ASCII characters could
// then match the literal, and the search saw them all. Any other pattern, and
// any other such text, goes to the general matcher (AnsiLikeMatch), so both give
// the same answers. Matching allocates nothing.
//
// Thread safety: prepared by one thread; Match is read-only. Which characters
// equal an ASCII one is learnt once per process, per character and strength, in
// a table every thread may read and write (relaxed atomics: two threads that
// learn the same character write the same answer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TZDXLikePattern {
 public:
  // Prepares Pattern; the escape character takes part when UseEscape is set.
  void Prepare(std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
               bool CaseInsensitive);
  // Whether the prepared pattern is Pattern with these options (its bytes compared).
  bool IsPreparedFor(std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                     bool CaseInsensitive) const;
  bool Match(std::string_view Text) const;
  // Match on a stored text: Bytes up to their first zero byte, or all Size of them.
  // Where the pattern allows, the text's end and the match are found in one pass.
  bool MatchStored(const char* Bytes, std::size_t Size) const;
  bool IsPrepared() const { return FPrepared; }

 private:
  enum TKind : std::uint8_t { lpGeneral, lpPrefix, lpSuffix, lpContains };
  bool Search(std::string_view Text, bool& Found) const;
  bool LiteralAt(const char* At) const;

  bool FPrepared = false;
  std::string FPattern;
  std::string FLiteral;  // the text between the wildcards, folded
  bool FUseEscape = false;
  char32_t FEscapeChar = 0;
  bool FCaseInsensitive = false;
  TKind FKind = lpGeneral;
  const std::uint8_t* FFold = nullptr;  // ASCII character -> its class under the collation
  // The ASCII characters of the literal's first class: one (FFirstCase 0), or two
  // that differ in bit 0x20 only (FFirstCase 0x20, FFirst has the bit set); any
  // other class is searched character by character (FFirstCase -1).
  std::uint8_t FFirst = 0;
  int FFirstCase = -1;
  // Whether MatchStored searches in one pass: '%text%' with FFirstCase known and
  // no zero byte in the literal (a zero ends a stored text, so it never matches).
  bool FOnePass = false;
};
