#include "platform/text/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/text/Utf.h"

namespace text {

namespace {

// One root collator per strength and thread: ICU collators must not be used by
// two threads at once.
class ThreadCollators {
 public:
  ThreadCollators() = default;
  ThreadCollators(const ThreadCollators&) = delete;
  ThreadCollators& operator=(const ThreadCollators&) = delete;
  ~ThreadCollators() {
    for (UCollator* c : collators_)
      if (c) ucol_close(c);
  }

  UCollator* Get(bool CaseInsensitive) {
    UCollator*& c = collators_[CaseInsensitive ? 1 : 0];
    if (!c) c = Open(CaseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
    return c;
  }

 private:
  static UCollator* Open(UColAttributeValue Strength) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_SUCCESS(status)) ucol_setAttribute(c, UCOL_STRENGTH, Strength, &status);
    if (U_SUCCESS(status))
      ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
      throw rtl::Exception(std::string("Cannot open the text collation: ") + u_errorName(status));
    }
    return c;
  }

  std::array<UCollator*, 2> collators_{};
};

UCollator* Collator(bool CaseInsensitive) {
  thread_local ThreadCollators collators;
  return collators.Get(CaseInsensitive);
}

int Sign(UCollationResult r) {
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int32_t IcuLength(std::size_t n) {
  if (n > static_cast<std::size_t>(INT32_MAX)) throw rtl::Exception("Text too long to compare");
  return static_cast<int32_t>(n);
}

// The collation of printable ASCII (0x20..0x7E): each such character has one
// collation element with a primary weight (letters share theirs with the other
// case), the common secondary weight and a tertiary weight (upper case above lower
// case). Primary and tertiary are kept as ranks, computed from the collator itself.
struct AsciiOrder {
  std::array<std::uint8_t, 128> primary{};
  std::array<std::uint8_t, 128> tertiary{};
  std::array<bool, 256> fast{};

  AsciiOrder() {
    std::array<char16_t, 95> chars;
    for (int i = 0; i < 95; ++i) chars[i] = static_cast<char16_t>(0x20 + i);
    auto cmp = [](char16_t a, char16_t b, bool ci) {
      return CompareWithCollator(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ci);
    };
    std::sort(chars.begin(), chars.end(),
              [&](char16_t a, char16_t b) { return cmp(a, b, false) < 0; });
    std::uint8_t p = 1, t = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (i > 0) {
        if (cmp(chars[i - 1], chars[i], true) != 0) {
          ++p;
          t = 0;
        } else if (cmp(chars[i - 1], chars[i], false) != 0) {
          ++t;
        }
      }
      primary[chars[i]] = p;
      tertiary[chars[i]] = t;
      fast[chars[i]] = true;
    }
    // The ranks decide only if neighbours of one rank differ at tertiary strength
    // and neighbours of different ranks at primary strength (a lesser difference
    // would yield to any later primary one). A collator that breaks this gets no
    // table, so the fast path can never answer what the collator would not.
    auto cmp2 = [](char16_t a, char16_t a2, char16_t b, char16_t b2) {
      const char16_t x[2] = {a, a2}, y[2] = {b, b2};
      return CompareWithCollator(std::u16string_view(x, 2), std::u16string_view(y, 2), true);
    };
    for (std::size_t i = 1; i < chars.size(); ++i) {
      const char16_t a = chars[i - 1], b = chars[i];
      const bool sound = primary[a] == primary[b] ? tertiary[a] != tertiary[b]
                                                  : cmp2(a, chars.back(), b, chars.front()) < 0;
      if (!sound) {
        fast.fill(false);
        break;
      }
    }
  }
};

const AsciiOrder& Ascii() {
  static const AsciiOrder order;
  return order;
}

constexpr int kUndecided = 2;

// Compares by the ASCII table while both texts are printable ASCII. A primary
// difference decides at once unless a character other than printable ASCII follows
// it (it could combine with the differing character); anything else that is not
// printable ASCII leaves the answer to the collator.
template <typename Unit>
int FastCompare(const Unit* a, std::size_t na, const Unit* b, std::size_t nb,
                bool CaseInsensitive) {
  const AsciiOrder& o = Ascii();
  auto isFast = [&](Unit u) { return static_cast<std::uint32_t>(u) < 128 && o.fast[u]; };
  const std::size_t n = std::min(na, nb);
  int tertiary = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Unit ca = a[i], cb = b[i];
    if (ca == cb) {
      if (!isFast(ca)) return kUndecided;
      continue;
    }
    if (!isFast(ca) || !isFast(cb)) return kUndecided;
    const std::uint8_t pa = o.primary[ca], pb = o.primary[cb];
    if (pa != pb) {
      if ((i + 1 < na && !isFast(a[i + 1])) || (i + 1 < nb && !isFast(b[i + 1]))) return kUndecided;
      return pa < pb ? -1 : 1;
    }
    if (tertiary == 0) tertiary = o.tertiary[ca] < o.tertiary[cb] ? -1 : 1;
  }
  if (na != nb) {
    const Unit* rest = na > nb ? a : b;
    for (std::size_t i = n; i < std::max(na, nb); ++i)
      if (!isFast(rest[i])) return kUndecided;
    return na < nb ? -1 : 1;
  }
  return CaseInsensitive ? 0 : tertiary;
}

}  // namespace

int CompareWithCollator(std::string_view A, std::string_view B, bool CaseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(Collator(CaseInsensitive), A.data(), IcuLength(A.size()),
                                        B.data(), IcuLength(B.size()), &status);
  if (U_FAILURE(status))
    throw rtl::Exception(std::string("Text comparison failed: ") + u_errorName(status));
  return Sign(r);
}

int CompareWithCollator(std::u16string_view A, std::u16string_view B, bool CaseInsensitive) {
  return Sign(ucol_strcoll(Collator(CaseInsensitive), A.data(), IcuLength(A.size()), B.data(),
                           IcuLength(B.size())));
}

bool TryPrimaryPrefix(std::string_view A, PrimaryPrefix& Prefix) {
  const AsciiOrder& o = Ascii();
  // Every character printable ASCII: then the first primary difference decides a
  // comparison (FastCompare), and a text that ends first, with primaries equal so
  // far, is the smaller one, as its 0 bytes say. The table marks exactly the
  // printable characters fast, or none (a collator it cannot follow), so the
  // characters are tested eight at a time for a byte below 0x20 or above 0x7E.
  if (!o.fast[' ']) return false;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= A.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, A.data() + i, 8);
    const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
    const std::uint64_t above = ((w + kOnes * (127 - 0x7E)) | w) & kHigh;
    if ((below | above) != 0) return false;
  }
  for (; i < A.size(); ++i)
    if (!o.fast[static_cast<unsigned char>(A[i])]) return false;
  std::uint64_t words[2] = {0, 0};
  const std::size_t n = std::min<std::size_t>(A.size(), 16);
  for (i = 0; i < n; ++i)
    words[i / 8] |= std::uint64_t{o.primary[static_cast<unsigned char>(A[i])]} << (8 * (7 - i % 8));
  Prefix.High = words[0];
  Prefix.Low = words[1];
  return true;
}

int Compare(std::string_view A, std::string_view B, bool CaseInsensitive) {
  int r = FastCompare(reinterpret_cast<const unsigned char*>(A.data()), A.size(),
                      reinterpret_cast<const unsigned char*>(B.data()), B.size(), CaseInsensitive);
  return r != kUndecided ? r : CompareWithCollator(A, B, CaseInsensitive);
}

int Compare(std::u16string_view A, std::u16string_view B, bool CaseInsensitive) {
  int r = FastCompare(A.data(), A.size(), B.data(), B.size(), CaseInsensitive);
  return r != kUndecided ? r : CompareWithCollator(A, B, CaseInsensitive);
}

namespace {

// FastLeading's answer when a character is not printable ASCII.
constexpr int kNotFast = 3;

// The cut-aware order while both texts are printable ASCII, where every character
// is one collation element: a primary difference decides when the character after
// it is known on both sides (it could otherwise combine with the differing one);
// a text that ends where the other goes on is smaller only when it is whole.
template <typename Unit>
int FastLeading(const Unit* a, std::size_t na, bool aCut, const Unit* b, std::size_t nb,
                bool bCut) {
  const AsciiOrder& o = Ascii();
  auto isFast = [&](Unit u) { return static_cast<std::uint32_t>(u) < 128 && o.fast[u]; };
  const std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    const Unit ca = a[i], cb = b[i];
    if (!isFast(ca) || !isFast(cb)) return kNotFast;
    const std::uint8_t pa = o.primary[ca], pb = o.primary[cb];
    if (pa == pb) continue;
    auto next = [&](const Unit* t, std::size_t nt, bool cut) {
      if (i + 1 < nt) return isFast(t[i + 1]) ? 0 : kNotFast;
      return cut ? kLeadingUndecided : 0;
    };
    if (const int k = next(a, na, aCut)) return k;
    if (const int k = next(b, nb, bCut)) return k;
    return pa < pb ? -1 : 1;
  }
  const Unit* rest = na > nb ? a : b;
  for (std::size_t i = n; i < std::max(na, nb); ++i)
    if (!isFast(rest[i])) return kNotFast;
  if (na < nb) return aCut ? kLeadingUndecided : -1;
  if (na > nb) return bCut ? kLeadingUndecided : 1;
  return kLeadingUndecided;  // primaries equal and one side cut
}

// U+FFFE carries the lowest primary weight of the collation and U+FFFF the highest,
// so a cut text followed by either brackets every text that begins with it. A text
// that holds one of them itself cannot be bracketed.
template <typename View>
bool HasBracketChar(View t) {
  for (std::size_t pos = 0; pos < t.size();) {
    const char32_t c = NextCodePoint(t, pos);
    if (c == 0xFFFE || c == 0xFFFF) return true;
  }
  return false;
}

// A cut text without its last starter character and the marks behind it: what
// follows the cut may combine with them into another letter ("\u0438" + U+0306 is
// "\u0439", a letter of its own that sorts after every text beginning with
// "\u0438"), so only the part before them is sure to begin every whole text.
template <typename View>
View BeforeLastStarter(View t) {
  std::size_t keep = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t at = pos;
    const char32_t c = NextCodePoint(t, pos);
    if (u_getCombiningClass(static_cast<UChar32>(c)) == 0) keep = at;
  }
  return t.substr(0, keep);
}

template <typename View, typename Str>
int CollatorLeading(View A, bool ACut, View B, bool BCut, bool CaseInsensitive,
                    void (*append)(Str&, char32_t)) {
  if (ACut) A = BeforeLastStarter(A);
  if (BCut) B = BeforeLastStarter(B);
  if (HasBracketChar(A) || HasBracketChar(B)) return kLeadingUndecided;
  const int s = CompareWithCollator(A, B, CaseInsensitive);
  if (s == 0) return kLeadingUndecided;
  auto ext = [&](View t, bool cut, char32_t c) {
    Str out(t);
    if (cut) append(out, c);
    return out;
  };
  // The smallest whole A against the largest whole B, and the other way round.
  const Str aLow = ext(A, ACut, 0xFFFE), aHigh = ext(A, ACut, 0xFFFF);
  const Str bLow = ext(B, BCut, 0xFFFE), bHigh = ext(B, BCut, 0xFFFF);
  if (CompareWithCollator(View(aLow), View(bHigh), CaseInsensitive) != s) return kLeadingUndecided;
  if (CompareWithCollator(View(aHigh), View(bLow), CaseInsensitive) != s) return kLeadingUndecided;
  return s;
}

}  // namespace

int CompareLeading(std::string_view A, bool ACut, std::string_view B, bool BCut,
                   bool CaseInsensitive) {
  if (!ACut && !BCut) return Compare(A, B, CaseInsensitive);
  const int r = FastLeading(reinterpret_cast<const unsigned char*>(A.data()), A.size(), ACut,
                            reinterpret_cast<const unsigned char*>(B.data()), B.size(), BCut);
  if (r != kNotFast) return r;
  return CollatorLeading<std::string_view, std::string>(A, ACut, B, BCut, CaseInsensitive,
                                                        &AppendUtf8);
}

int CompareLeading(std::u16string_view A, bool ACut, std::u16string_view B, bool BCut,
                   bool CaseInsensitive) {
  if (!ACut && !BCut) return Compare(A, B, CaseInsensitive);
  const int r = FastLeading(A.data(), A.size(), ACut, B.data(), B.size(), BCut);
  if (r != kNotFast) return r;
  return CollatorLeading<std::u16string_view, std::u16string>(A, ACut, B, BCut, CaseInsensitive,
                                                              &AppendUtf16);
}

bool SameChar(char32_t A, char32_t B, bool CaseInsensitive) {
  if (A == B) return true;
  const AsciiOrder& o = Ascii();
  if (A < 128 && B < 128 && o.fast[A] && o.fast[B])
    return o.primary[A] == o.primary[B] && (CaseInsensitive || o.tertiary[A] == o.tertiary[B]);
  char16_t ua[2], ub[2];
  auto put = [](char32_t c, char16_t* u) -> int32_t {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      u[0] = static_cast<char16_t>(c);
      return 1;
    }
    u[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    u[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
  };
  const int32_t la = put(A, ua), lb = put(B, ub);
  return ucol_strcoll(Collator(CaseInsensitive), ua, la, ub, lb) == UCOL_EQUAL;
}

}  // namespace text
