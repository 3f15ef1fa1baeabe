#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

namespace {

int Lead(const std::string& a, bool ca, const std::string& b, bool cb, bool ci = false) {
  return text::CompareLeading(a, ca, b, cb, ci);
}

}  // namespace

TEST(CompareLeading, DecidesOnlyWhereTheHiddenRestCannotChangeTheOrder) {
  const int U = text::kLeadingUndecided;
  // An accent or case difference inside the given part yields to a later letter.
  EXPECT_EQ(Lead("\xC3\xA9xx", true, "exx", true), U);
  EXPECT_EQ(Lead("Abc", true, "abc", true), U);
  EXPECT_EQ(Lead("Abc", true, "abc", true, true), U);
  // A letter difference decides when the next character is known on both sides.
  EXPECT_EQ(Lead("abx", true, "acx", true), -1);
  EXPECT_EQ(Lead("\xC3\xA9"
                 "bx",
                 true, "ecx", true),
            -1);
  EXPECT_EQ(Lead("ab", true, "ac", true), U);
  // A whole text that the other begins with is smaller; a cut one cannot tell.
  EXPECT_EQ(Lead("ab", false, "abc", true), -1);
  EXPECT_EQ(Lead("ab", true, "abc", false), U);
  EXPECT_EQ(Lead("abc", true, "ab", false), 1);
  // Whole texts compare as usual.
  EXPECT_EQ(Lead("ab", false, "Ab", false), -1);
  EXPECT_EQ(Lead("ab", false, "AB", false, true), 0);
  // U+FFFF inside a text cannot be bracketed.
  EXPECT_EQ(Lead("a\xEF\xBF\xBF", true, "a\xC3\xA9", true), U);
  // A cut may fall between a letter and a mark that makes another letter of it:
  // "\u0438" + U+0306 is "\u0439", which sorts after every text beginning with "\u0438".
  EXPECT_EQ(Lead("\xD0\xB8", true, "\xD0\xB9", false), U);
  EXPECT_EQ(Lead("\xD0\xB8", true, "\xD0\xB9x", false), U);
  EXPECT_EQ(Lead("x\xD0\xB8", true, "x\xD0\xB9", true), U);
}

TEST(CompareLeading, EveryDecisionHoldsForTheWholeTexts) {
  // Random texts over letters that differ at every strength; each is cut at a
  // random length and a decided answer must be the answer for the whole texts.
  const std::u16string alphabet = u"aAeE\u00e9\u00c9bBzZ\u00df\u0301 -1\u0438\u0439\u0306";
  std::mt19937 rng(20261212);
  auto make = [&]() {
    std::u16string s;
    const int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  int decided = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::u16string a = make(), b = make();
    const std::size_t la = rng() % (a.size() + 1), lb = rng() % (b.size() + 1);
    const bool ci = rng() % 2;
    const int whole = text::Compare(a, b, ci);
    const int r16 = text::CompareLeading(std::u16string_view(a).substr(0, la), la < a.size(),
                                         std::u16string_view(b).substr(0, lb), lb < b.size(), ci);
    const std::string a8 = text::Utf16ToUtf8(a.substr(0, la)),
                      b8 = text::Utf16ToUtf8(b.substr(0, lb));
    const int r8 = text::CompareLeading(a8, la < a.size(), b8, lb < b.size(), ci);
    ASSERT_EQ(r8, r16) << round;
    if (r16 != text::kLeadingUndecided) {
      ++decided;
      ASSERT_EQ(r16, whole) << round;
    }
  }
  EXPECT_GT(decided, 5000);
}

// Random texts over printable ASCII and beyond: a text has a primary prefix
// exactly when it is printable ASCII, and two prefixes that differ order the texts
// as the collation does at both strengths; NUL, control and non-ASCII characters
// give none.
TEST(PrimaryPrefix, DifferingPrefixesOrderAsTheTexts) {
  const std::string alphabet = "aAbBzZ09 _-.~`\t";
  std::mt19937 rng(20261213);
  auto make = [&]() {
    std::string s = rng() % 2 == 0 ? "Rechnung_1" : "";
    const int n = static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    // Now and then one character just outside printable ASCII, or beyond it.
    const std::string outside[] = {"\xC3\xA4", std::string(1, '\0'), "\x1F", "\x7F"};
    if (rng() % 40 == 0) s.insert(rng() % (s.size() + 1), outside[rng() % 4]);
    return s;
  };
  int decided = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string a = make(), b = make();
    auto printable = [](const std::string& s) {
      for (const char c : s)
        if (c < 0x20 || c > 0x7E) return false;
      return true;
    };
    text::PrimaryPrefix pa, pb;
    ASSERT_EQ(text::TryPrimaryPrefix(a, pa), printable(a)) << a;
    ASSERT_EQ(text::TryPrimaryPrefix(b, pb), printable(b)) << b;
    if (!printable(a) || !printable(b) || pa == pb) continue;
    ++decided;
    const int want = pa < pb ? -1 : 1;
    for (const bool ci : {false, true})
      ASSERT_EQ(text::Compare(a, b, ci) < 0 ? -1 : 1, want) << "'" << a << "' '" << b << "' ci " << ci;
  }
  EXPECT_GT(decided, 3000);
}
