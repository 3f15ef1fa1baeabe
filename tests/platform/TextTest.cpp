#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/text/CaseMap.h"
#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

using text::Compare;
using text::CompareWithCollator;

namespace {

// Checks the fast comparison against the collator on one pair, both encodings,
// both strengths.
void ExpectSameOrder(const std::u16string& a, const std::u16string& b) {
  const std::string a8 = text::Utf16ToUtf8(a), b8 = text::Utf16ToUtf8(b);
  for (bool ci : {false, true}) {
    const int want = CompareWithCollator(a, b, ci);
    ASSERT_EQ(Compare(a, b, ci), want) << a8 << " | " << b8 << " ci=" << ci;
    ASSERT_EQ(Compare(a8, b8, ci), want) << a8 << " | " << b8 << " ci=" << ci;
    ASSERT_EQ(CompareWithCollator(a8, b8, ci), want) << a8 << " | " << b8 << " ci=" << ci;
  }
}

}  // namespace

TEST(Collation, AsciiTableAgreesWithTheCollator) {
  // Every pair of strings of up to two characters over an alphabet that mixes cases,
  // digits, blanks and punctuation.
  const std::u16string alphabet = u"aAbBzZ09 -_.'~";
  std::vector<std::u16string> words{u""};
  for (char16_t c : alphabet) words.push_back(std::u16string(1, c));
  for (char16_t c : alphabet)
    for (char16_t d : alphabet) words.push_back(std::u16string{c, d});
  for (const auto& a : words)
    for (const auto& b : words) ExpectSameOrder(a, b);

  // Every pair of single printable characters.
  for (char16_t c = 0x20; c < 0x7F; ++c)
    for (char16_t d = 0x20; d < 0x7F; ++d)
      ExpectSameOrder(std::u16string(1, c), std::u16string(1, d));

  // Random printable ASCII pairs with shared prefixes.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> ch(0x20, 0x7E), len(0, 10), cut(0, 10);
  for (int i = 0; i < 20000; ++i) {
    std::u16string a, b;
    for (int n = len(rng); n > 0; --n) a += static_cast<char16_t>(ch(rng));
    b = a.substr(0, std::min<std::size_t>(a.size(), cut(rng)));
    for (int n = len(rng) / 3; n > 0; --n) b += static_cast<char16_t>(ch(rng));
    if (i % 3 == 0) {  // the same letters, some in the other case
      b = a;
      for (char16_t& c : b)
        if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && (rng() & 1)) c ^= 0x20;
    }
    ExpectSameOrder(a, b);
  }
}

TEST(Collation, FastPathHandsOverAtOtherCharacters) {
  // ASCII next to characters that combine with it, are ignorable or expand.
  const std::vector<std::u16string> pieces{u"a",      u"b",      u"A",      u"=",      u"<",
                                           u"\u0338", u"\u0301", u"\u00E4", u"\u00DF", u"ss",
                                           u"\u2260", u"\t",     u"\u0001", u"e",      u"\u00C9"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(0, 4);
  for (int i = 0; i < 20000; ++i) {
    std::u16string a, b;
    for (std::size_t n = len(rng); n > 0; --n) a += pieces[pick(rng)];
    for (std::size_t n = len(rng); n > 0; --n) b += pieces[pick(rng)];
    ExpectSameOrder(a, b);
    ExpectSameOrder(u"x" + a, u"x" + b);
  }
}

TEST(Collation, GermanWordsInDictionaryOrder) {
  const std::vector<std::string> sorted{"Abend",
                                        "\xC3\x84pfel",
                                        "Apfelsaft",
                                        "Arzt",
                                        "\xC3\x84rzte",
                                        "B\xC3\xA4r",
                                        "Baracke",
                                        "Fu\xC3\x9F",
                                        "Fussball",
                                        "M\xC3\xA4"
                                        "dchen",
                                        "Made",
                                        "Ober",
                                        "\xC3\x96l",
                                        "Ostern",
                                        "Z\xC3\xBCrich",
                                        "Zypern"};
  for (bool ci : {false, true}) {
    std::vector<std::string> v(sorted.rbegin(), sorted.rend());
    std::sort(v.begin(), v.end(),
              [&](const std::string& a, const std::string& b) { return Compare(a, b, ci) < 0; });
    EXPECT_EQ(v, sorted) << "ci=" << ci;
  }
  // Bytes would put every umlaut after Z.
  EXPECT_GT(std::string("\xC3\x84pfel"), std::string("Zypern"));
}

TEST(Collation, StrengthDecidesCaseAndAccents) {
  const std::string strasse =
      "Stra\xC3\x9F"
      "e";
  // ß sorts as ss but differs from it at secondary strength, so case-insensitive
  // comparison still tells them apart, and does so consistently in both encodings.
  EXPECT_GT(Compare(strasse, "STRASSE", true), 0);
  EXPECT_GT(Compare(u"Stra\u00DFe", u"STRASSE", true), 0);
  EXPECT_GT(Compare(strasse, "Strasse", false), 0);
  EXPECT_LT(Compare(strasse, "Strassf", true), 0);
  EXPECT_EQ(Compare(strasse,
                    "STRA\xC3\x9F"
                    "E",
                    true),
            0);
  EXPECT_EQ(Compare("abc", "ABC", true), 0);
  EXPECT_LT(Compare("abc", "ABC", false), 0);  // lower case first
  EXPECT_LT(Compare("abc", "ABD", true), 0);
  EXPECT_NE(Compare("M\xC3\xBCller", "Muller", true), 0);  // accents count
  EXPECT_LT(Compare("a b", "ab", false), 0);               // blanks are not ignored
  EXPECT_LT(Compare("a-c", "ab", false), 0);
  EXPECT_EQ(Compare("", "", false), 0);
  EXPECT_LT(Compare("", "a", false), 0);
  EXPECT_TRUE(text::SameChar(U'a', U'A', true));
  EXPECT_FALSE(text::SameChar(U'a', U'A', false));
  EXPECT_TRUE(text::SameChar(0xE4, 0xC4, true));  // ä Ä
  EXPECT_FALSE(text::SameChar(0xE4, U'a', true));
}

TEST(Utf, IllFormedBytesAdvanceOneAtATime) {
  struct Case {
    std::string bytes;
    std::u16string want;
  } cases[] = {
      {"a\xC3\xA4z", u"a\u00E4z"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xFF"
       "a",
       u"\uFFFDa"},
      {"\xE2\x82", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Utf8ToUtf16(c.bytes), c.want) << c.bytes;
  EXPECT_EQ(text::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(text::CodePointCount("a\xC3\xA4\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(text::Utf8PrefixBytes("\xC3\xA4\xC3\xB6x", 2), 4u);
  // What fits of a text: whole characters only; a text that fits is taken whole,
  // bytes that form no character included (each counts alone).
  const struct {
    const char* text;
    std::size_t most, want;
  } fits[] = {
      {"\xC3\xA4\xC3\xB6x", 3, 2}, {"\xC3\xA4\xC3\xB6x", 4, 4}, {"\xC3\xA4\xC3\xB6x", 5, 5},
      {"\xC3\xA4\xC3\xB6x", 9, 5}, {"ab\xE2\x82\xAC", 4, 2},      {"ab\xE2\x82", 4, 4},
      {"ab\xE2\x82", 3, 3},           {"", 0, 0},                       {"abc", 0, 0},
  };
  for (const auto& f : fits) EXPECT_EQ(text::Utf8FitBytes(f.text, f.most), f.want) << f.text << " " << f.most;
}

TEST(CaseMap, CharactersKeepTheirPlace) {
  EXPECT_EQ(text::UpperCase(u"stra\u00DFe \u00E4\u00F6\u00FC"), u"STRA\u00DFE \u00C4\u00D6\u00DC");
  EXPECT_EQ(text::LowerCase(u"\u00C4RGER ABC"), u"\u00E4rger abc");
  EXPECT_EQ(text::UpperCase(u"\U00010428x"), u"\U00010400X");  // a pair maps to a pair
  EXPECT_EQ(text::UpperCase(u""), u"");
  for (const std::u16string s : {u"\u0131i\u017F\u01C6\uFB00", u"\xD800 lone"}) {
    EXPECT_EQ(text::UpperCase(s).size(), s.size());
    EXPECT_EQ(text::LowerCase(s).size(), s.size());
  }
  EXPECT_EQ(text::UpperCase("gr\xC3\xBC\xC3\x9F"
                            "e"),
            "GR\xC3\x9C\xC3\x9F"
            "E");
  EXPECT_EQ(text::LowerCase("\xC3\x9C"
                            "BER"),
            "\xC3\xBC"
            "ber");
  EXPECT_EQ(text::UpperCase("a\xFF"
                            "b"),
            "A\xFF"
            "B");  // a stray byte stays
}

// Names compare as their upper-case forms do, also where a text is not ASCII.
TEST(CaseMap, SameUpperCaseAgreesWithComparingUpperCase) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"", "", true},           {"ID_kat", "id_KAT", true}, {"Datum", "Datum ", false},
      {"ab", "abc", false},     {"a", "", false},           {"a_1", "A_1", true},
      {"[", "{", false},        {"@", "`", false},          {"\xC3\xA4x", "\xC3\x84X", true},
      {"\xC3\xA4", "a", false}, {"\xC4\xB1", "I", true},    {"a\xFF", "A\xFF", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::SameUpperCase(c.a, c.b), c.same) << c.a << " / " << c.b;
  // At random over texts of letters, symbols, multi-byte and stray bytes: short
  // ones, and ones long enough to be read eight bytes at a time.
  const std::vector<std::string> pieces = {
      "a", "A", "z", "Z",        "_",        "1",        "@",        "`",    "[",
      "{", "i", "I", "\xC4\xB1", "\xC3\xA4", "\xC3\x84", "\xC3\x9F", "\xFF", "\xC3"};
  std::mt19937 random(51);
  for (int round = 0; round < 40000; ++round) {
    std::string t[2];
    const int longest = round % 2 == 0 ? 5 : 30;
    for (std::string& s : t)
      for (int n = static_cast<int>(random() % longest); n > 0; --n)
        s += pieces[random() % pieces.size()];
    if (random() % 2 == 0) t[1] = text::LowerCase(t[0]);
    // The same text but for one piece, so that the comparison runs far in.
    if (random() % 4 == 0 && !t[0].empty()) {
      t[1] = t[0];
      t[1][random() % t[1].size()] = pieces[random() % pieces.size()][0];
    }
    EXPECT_EQ(text::SameUpperCase(t[0], t[1]), text::UpperCase(t[0]) == text::UpperCase(t[1]))
        << t[0] << " / " << t[1];
  }
}
