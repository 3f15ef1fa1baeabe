/*
 * Tests the string helpers: LIKE matching on UTF-8 byte strings and on UTF-16 strings,
 * length-limited string comparison, UTF-16 case mapping and the comparison of stored wide values.
 * Like and LikeEsc run each pattern through both matchers and require them to agree, so each
 * wildcard case checks both at once. A memoized recursive model is the reference for randomized
 * patterns. The allocation test reads HeapAllocations and the memory manager's block count around
 * a burst of comparisons to show that they allocate nothing.
 */
#include "engine/storage/values/ZDXStrUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/storage/values/HeapCount.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

namespace {

// Plain model of LIKE: % any run, _ one character, escape before a literal; ASCII
// only, case-sensitive.
bool ModelLike(const std::string& t, std::size_t ti, const std::string& p, std::size_t pi, char esc,
               std::map<std::pair<std::size_t, std::size_t>, bool>& memo) {
  // Results are memoized by (text position, pattern position), so runs of % cost polynomial rather
  // than exponential time.
  auto key = std::make_pair(ti, pi);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  bool r;
  // An exhausted pattern matches only an exhausted text.
  if (pi == p.size()) {
    r = ti == t.size();
  } else if (p[pi] == '%') {
    // A % either matches nothing and moves on, or consumes one text character and stays on the %.
    r = ModelLike(t, ti, p, pi + 1, esc, memo) ||
        (ti < t.size() && ModelLike(t, ti + 1, p, pi, esc, memo));
  } else if (p[pi] == '_') {
    r = ti < t.size() && ModelLike(t, ti + 1, p, pi + 1, esc, memo);
  } else {
    // An escape makes the next pattern character literal, even % or _; an escape at the very end
    // leaves q past the pattern, so nothing matches. An esc of 0 turns escaping off.
    std::size_t q = pi;
    if (esc && p[q] == esc) ++q;
    r = q < p.size() && ti < t.size() && t[ti] == p[q] && ModelLike(t, ti + 1, p, q + 1, esc, memo);
  }
  return memo[key] = r;
}

// Runs both matchers with escaping off, giving the UTF-16 one the same text converted. A
// disagreement is reported before the byte result is returned.
bool Like(const std::string& t, const std::string& p, bool ci = false) {
  const bool a = AnsiLikeMatch(t, p, false, 0, ci);
  const bool w = WideLikeMatch(text::Utf8ToUtf16(t), text::Utf8ToUtf16(p), false, 0, ci);
  EXPECT_EQ(a, w) << t << " LIKE " << p;
  return a;
}

// The escape is cast to each matcher's character type, so this helper only handles single-unit
// escape characters.
bool LikeEsc(const std::string& t, const std::string& p, char esc) {
  const bool a = AnsiLikeMatch(t, p, true, static_cast<char32_t>(esc), false);
  const bool w = WideLikeMatch(text::Utf8ToUtf16(t), text::Utf8ToUtf16(p), true,
                               static_cast<char16_t>(esc), false);
  EXPECT_EQ(a, w) << t << " LIKE " << p << " ESCAPE " << esc;
  return a;
}

}  // namespace

TEST(LikeMatch, Wildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a%", true},
      {"abc", "%c", true},
      {"abc", "a_c", true},
      {"abc", "a_", false},
      {"abc", "", false},
      {"", "%", true},
      {"", "", true},
      {"", "_", false},
      {"a", "a%%", true},
      {"ab", "a%b%", true},
      {"ab", "%b", true},
      {"abc", "%", true},
      {"abc", "%%%", true},
      {"abc", "a%b%c%", true},
      {"abc", "%a%c", true},
      {"abc", "%b", false},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"a%c", "a%c", true},
      {"mississippi", "%iss%ppi", true},
      {"mississippi", "m%ss%ss%ss%", false},
      {"aaa", "%a%a%a%", true},
      {"aa", "%a%a%a%", false},
  };
  // A trailing run of % matches an empty rest, so "a%%" matches "a", and "%a%a%a%" needs at least
  // three a's.
  for (const Case& c : cases)
    EXPECT_EQ(Like(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
}

TEST(LikeMatch, EscapeCharacter) {
  EXPECT_TRUE(LikeEsc("50%", "50\\%", '\\'));
  EXPECT_FALSE(LikeEsc("500", "50\\%", '\\'));
  EXPECT_TRUE(LikeEsc("a_b", "a\\_b", '\\'));
  EXPECT_FALSE(LikeEsc("axb", "a\\_b", '\\'));
  // A doubled escape stands for one literal escape character.
  EXPECT_TRUE(LikeEsc("a\\b", "a\\\\b", '\\'));
  EXPECT_TRUE(LikeEsc("axb", "a\\xb", '\\'));  // an escaped plain character is itself
  // An escape character at the end of the pattern matches nothing.
  EXPECT_FALSE(LikeEsc("ab", "ab\\", '\\'));
  EXPECT_FALSE(LikeEsc("abc", "ab\\", '\\'));
  // An escape character that is a wildcard stays one.
  EXPECT_TRUE(LikeEsc("abc", "a%", '%'));
  EXPECT_TRUE(LikeEsc("abc", "a_c", '_'));
  // Without UseEscape the escape character is a plain character.
  EXPECT_FALSE(AnsiLikeMatch("50%", "50\\%", false, '\\', false));
  EXPECT_TRUE(AnsiLikeMatch("50\\abc", "50\\%", false, '\\', false));
  // A non-ASCII escape character.
  EXPECT_TRUE(AnsiLikeMatch("5%", "5\xC2\xA7%", true, 0xA7, false));
  EXPECT_FALSE(AnsiLikeMatch("55", "5\xC2\xA7%", true, 0xA7, false));
}

TEST(LikeMatch, CaseAndCharacters) {
  EXPECT_TRUE(Like("abc", "ABC", true));
  EXPECT_FALSE(Like("abc", "ABC", false));
  EXPECT_TRUE(Like("\xC3\xA4pfel", "\xC3\x84%", true));  // äpfel LIKE Ä%
  EXPECT_FALSE(Like("\xC3\xA4pfel", "\xC3\x84%", false));
  EXPECT_FALSE(Like("\xC3\xA4pfel", "a%", true));  // accents count
  // _ takes one whole character, never a byte of one.
  EXPECT_TRUE(Like("\xC3\xA4", "_"));
  EXPECT_FALSE(Like("\xC3\xA4", "__"));
  EXPECT_TRUE(Like("Fu\xC3\x9F", "%\xC3\x9F"));
  EXPECT_FALSE(Like("\xC3\xA5", "\xC3\xA4"));  // å is not ä, though both begin with C3
  // A code point above U+FFFF is a surrogate pair in UTF-16 and four bytes in UTF-8, yet _ takes
  // it as one character in both.
  EXPECT_TRUE(WideLikeMatch(u"x\U0001F600y", u"x_y", false, 0, false));
  EXPECT_TRUE(AnsiLikeMatch("x\xF0\x9F\x98\x80y", "x_y", false, 0, false));
}

TEST(LikeMatch, AgreesWithAPlainModel) {
  // A fixed seed keeps the 20000 random cases the same on every run.
  std::mt19937 rng(99);
  const char textChars[] = "ab%_\\";
  const char patChars[] = "ab%_\\";
  std::uniform_int_distribution<int> len(0, 8), pick(0, 4);
  for (int i = 0; i < 20000; ++i) {
    std::string t, p;
    for (int n = len(rng); n > 0; --n)
      t += textChars[pick(rng) % 2 == 0 ? pick(rng) % 2 : pick(rng)];
    for (int n = len(rng); n > 0; --n) p += patChars[pick(rng)];
    // Separate memo tables are needed because the memo key does not include the escape setting.
    std::map<std::pair<std::size_t, std::size_t>, bool> memo, memoEsc;
    ASSERT_EQ(AnsiLikeMatch(t, p, false, 0, false), ModelLike(t, 0, p, 0, 0, memo))
        << t << " | " << p;
    ASSERT_EQ(AnsiLikeMatch(t, p, true, '\\', false), ModelLike(t, 0, p, 0, '\\', memoEsc))
        << t << " | " << p;
  }
}

// Plain recursion over every % would take about 4000^12 steps here.
TEST(LikeMatch, ManyPercentSignsStayFast) {
  const std::string text(4000, 'a');
  EXPECT_FALSE(Like(text, "%a%a%a%a%a%a%a%a%a%a%a%a%b"));
  EXPECT_TRUE(Like(text + "b", "%a%a%a%a%a%a%a%a%a%a%a%a%b"));
  // The pattern needs at least 12 + 4001 = 4013 characters, and the text has 4000, so no match is
  // possible.
  EXPECT_FALSE(Like(text, "%_%_%_%_%_%_%_%_%_%_%_%_%" + std::string(4001, '_')));
}

TEST(CompareString, PartialLengthsCountCharacters) {
  struct Case {
    const char *a, *b;
    std::int32_t n1, n2;
    bool ci;
    std::int32_t answer;
  } cases[] = {
      {"abcdef", "abcxyz", 3, 3, false, CSTR_EQUAL},
      {"abcdef", "abcxyz", -1, -1, false, CSTR_LESS_THAN},
      {"abc", "ABD", -1, -1, true, CSTR_LESS_THAN},
      {"abc", "ABC", -1, -1, true, CSTR_EQUAL},
      {"abc", "ABC", -1, -1, false, CSTR_LESS_THAN},
      {"ab", "abc", 3, 3, false, CSTR_LESS_THAN},  // the shorter text takes part whole
      {"\xC3\xA4"
       "bc",
       "\xC3\xA4"
       "bd",
       2, 2, false, CSTR_EQUAL},
      {"\xC3\xA4"
       "bc",
       "\xC3\xA4"
       "bd",
       3, 3, false, CSTR_LESS_THAN},
      {"Zypern", "\xC3\x84pfel", -1, -1, false, CSTR_GREATER_THAN},
  };
  // A length of -1 compares the whole null-terminated text. The order follows collation, not
  // bytes: by bytes 'Z' (0x5A) would sort before the lead byte 0xC3, yet Zypern comes out greater.
  for (const Case& c : cases)
    EXPECT_EQ(ZDXCompareStringA(c.ci, c.a, c.n1, c.b, c.n2), c.answer) << c.a << " " << c.b;

  // Wide texts at odd addresses, as inside a record buffer.
  unsigned char buf[32] = {};
  const char16_t w1[] = u"abcdef", w2[] = u"ABCxyz";
  std::memcpy(buf + 1, w1, sizeof w1);
  std::memcpy(buf + 17, w2, sizeof w2);
  // Lengths count characters: over three units, abc and ABC are equal when case is ignored, and
  // the whole texts differ at the fourth unit, d against x.
  EXPECT_EQ(ZDXCompareStringW(true, buf + 1, 3, buf + 17, 3), CSTR_EQUAL);
  EXPECT_EQ(ZDXCompareStringW(false, buf + 1, 3, buf + 17, 3), CSTR_LESS_THAN);
  EXPECT_EQ(ZDXCompareStringW(true, buf + 1, -1, buf + 17, -1), CSTR_LESS_THAN);
}

TEST(CaseMapping, WideTextKeepsItsLength) {
  // Upper-casing leaves ß as one unit instead of expanding it, and the characters in mixed keep
  // the length unchanged.
  EXPECT_EQ(UnicodeUpperCase(u"stra\u00DFe"), u"STRA\u00DFE");
  EXPECT_EQ(UnicodeLowerCase(u"\u00C4RGER"), u"\u00E4rger");
  EXPECT_EQ(UnicodeUpperCase(u""), u"");
  const std::u16string mixed = u"\u0149\uFB01\u1E9E\U00010428";
  EXPECT_EQ(UnicodeUpperCase(mixed).size(), mixed.size());
  EXPECT_EQ(UnicodeLowerCase(mixed).size(), mixed.size());
}

// Same-type comparison of wide texts works on the stored units in place: neither
// the heap nor the memory manager gives out a block, at aligned and odd addresses.
TEST(CompareValues, WideTextInPlaceWithoutAllocating) {
  const std::u16string words[] = {u"Apfel", u"\u00C4pfel", u"apfel", u"Birne", u"\u00DFtra\u00DFe",
                                  u"Stra\u00DFe", u"Zebra", u"", u"Donaudampfschifffahrt",
                                  u"\u00C4pfelb\u00E4ume im Garten"};
  constexpr std::size_t kWords = std::size(words);
  // Each word stored twice: at an aligned address and at an odd one.
  std::vector<std::u16string> aligned;
  std::vector<std::vector<std::uint8_t>> odd;
  for (const auto& w : words) {
    aligned.push_back(w);
    // Layout: one padding byte, then each unit little-endian, then a zero terminator. Data
    // starting at index 1 is therefore at an odd address.
    std::vector<std::uint8_t> b(1 + 2 * (w.size() + 1), 0);
    for (std::size_t i = 0; i < w.size(); ++i) rtl::WriteLE<std::uint16_t>(&b[1 + 2 * i], w[i]);
    odd.push_back(std::move(b));
  }
  const auto compare = [&](std::size_t i, std::size_t j, bool atOdd, bool ci) {
    const void* a = atOdd ? static_cast<const void*>(odd[i].data() + 1) : aligned[i].c_str();
    const void* b = atOdd ? static_cast<const void*>(odd[j].data() + 1) : aligned[j].c_str();
    // Both sides are declared bftWideVarchar with length -1, and ci selects a case-insensitive
    // comparison.
    return CompareValues(a, b, bftWideVarchar, bftWideVarchar, false, false, -1, ci);
  };
  for (bool ci : {false, true}) compare(0, 1, true, ci);  // the collators are made on first use
  std::vector<TZDXCompareResult> results;
  // Reserving up front stops push_back from allocating while the counters are being watched.
  results.reserve(2 * 2 * kWords * kWords);
  const std::int64_t heap = HeapAllocations();
  const std::int64_t blocks = MemoryManager.GetMemCount();
  for (bool atOdd : {false, true})
    for (bool ci : {false, true})
      for (std::size_t i = 0; i < kWords; ++i)
        for (std::size_t j = 0; j < kWords; ++j) results.push_back(compare(i, j, atOdd, ci));
  EXPECT_EQ(HeapAllocations(), heap);
  EXPECT_EQ(MemoryManager.GetMemCount(), blocks);

  std::size_t k = 0;
  for (bool atOdd : {false, true})
    for (bool ci : {false, true})
      for (std::size_t i = 0; i < kWords; ++i)
        for (std::size_t j = 0; j < kWords; ++j) {
          // The expected order comes from the platform collation, and k walks the results in the
          // same nested order that filled them.
          const int order = text::Compare(words[i], words[j], ci);
          const TZDXCompareResult want = order < 0 ? cmprLower : order > 0 ? cmprGreater : cmprEqual;
          EXPECT_EQ(static_cast<int>(results[k++]), static_cast<int>(want))
              << i << " " << j << " odd " << atOdd << " ci " << ci;
        }
}
