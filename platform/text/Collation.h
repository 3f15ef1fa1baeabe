// Text order: one collation for every comparison of the system (B-tree keys, ORDER
// BY, joins, grouping, LIKE, the application), the root collation of ICU with
// punctuation not ignored. Case-sensitive comparison is its tertiary strength,
// case-insensitive its secondary strength, so accents always count and German
// text sorts as a dictionary sorts it (ä beside a, ß as ss). Stored index order
// therefore never depends on the user's locale, and no process-wide locale state
// is read or changed.
//
// Texts made only of printable ASCII are compared by a table derived from the
// collator at first use, which gives the same answers much faster.
//
// Thread safety: every function may run on any thread; each thread uses collators
// of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

// Negative, 0 or positive as A sorts before, equal to or after B. UTF-8 and UTF-16
// respectively; ill-formed sequences compare as U+FFFD.
int Compare(std::string_view A, std::string_view B, bool CaseInsensitive);
int Compare(std::u16string_view A, std::u16string_view B, bool CaseInsensitive);

// The same answers through ICU alone, without the ASCII table (for tests and
// measurements).
int CompareWithCollator(std::string_view A, std::string_view B, bool CaseInsensitive);
int CompareWithCollator(std::u16string_view A, std::u16string_view B, bool CaseInsensitive);

// Orders two texts of which either may be only the beginning of a longer text
// (ACut / BCut: the text goes on beyond what is given), as every pair of whole
// texts that begin so would order. Answers -1 or 1 when the given parts decide,
// 0 for two whole texts that are equal, and kLeadingUndecided when the hidden rest
// could change the answer (the texts agree in their primary weights as far as the
// shorter cut one goes: an accent or case difference inside the given part yields
// to a letter difference after it, "\u00e9...a" before "e...b").
constexpr int kLeadingUndecided = 2;
int CompareLeading(std::string_view A, bool ACut, std::string_view B, bool BCut,
                   bool CaseInsensitive);
int CompareLeading(std::u16string_view A, bool ACut, std::u16string_view B, bool BCut,
                   bool CaseInsensitive);

// Whether two single characters are equal under the collation.
bool SameChar(char32_t A, char32_t B, bool CaseInsensitive);

// The primary weights of the first 16 characters of a text, one byte each (never
// 0) from the most significant byte of High on, 0 past the text's end. Two texts
// with prefixes that differ compare as their prefixes do, at either strength;
// equal prefixes decide nothing. A sort compares these first and the texts only
// where they are equal.
struct PrimaryPrefix {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
  friend bool operator==(const PrimaryPrefix&, const PrimaryPrefix&) = default;
  friend bool operator<(const PrimaryPrefix& A, const PrimaryPrefix& B) {
    return A.High != B.High ? A.High < B.High : A.Low < B.Low;
  }
};
// The prefix of A (UTF-8) when A is printable ASCII throughout and the collation
// orders printable ASCII by its table; false, with Prefix untouched, otherwise.
bool TryPrimaryPrefix(std::string_view A, PrimaryPrefix& Prefix);

}  // namespace text
