// Comparisons per second of the text collation on ASCII and German text, case-
// sensitive and not, next to memcmp (byte order) and strcoll_l (the C library's
// German collation, de_DE.UTF-8) on the same pairs; the strcoll_l lines are skipped
// on machines without that locale.
#include <benchmark/benchmark.h>

#include <locale.h>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "platform/text/Collation.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs of words with shared prefixes, as neighbouring keys of an index have them.
Pairs MakePairs(const std::vector<std::string>& words) {
  // The fixed seed gives every run and every comparator the same pairs. words must not be empty,
  // or size() - 1 wraps around.
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  Pairs pairs;
  for (int i = 0; i < 4096; ++i) {
    const std::string& a = words[pick(rng)];
    const std::string& b = words[pick(rng)];
    const std::string& c = words[pick(rng)];
    // The index cycles through three shapes. Shape 0 shares a first word and a space, so the
    // difference lies deep in the string. Shape 1 differs from the first byte but shares a tail.
    // Shape 2 is two single words.
    switch (i % 3) {
      case 0:
        pairs.emplace_back(a + " " + b, a + " " + c);
        break;
      case 1:
        pairs.emplace_back(a + b, c + b);
        break;
      default:
        pairs.emplace_back(a, b);
    }
  }
  return pairs;
}

// The static is built on the first call. BENCHMARK_CAPTURE evaluates this call as Run's argument,
// so the build happens before any timed loop, and later runs get the same vector.
const Pairs& AsciiPairs() {
  static const Pairs p =
      MakePairs({"Rechnung",     "rechnung",    "Vertrag",   "Angebot",    "Bericht_2024",
                 "Bericht_2023", "Kontoauszug", "scan-0001", "scan-0002",  "Steuer",
                 "Versicherung", "invoice",     "Invoice",   "report.pdf", "Notes",
                 "notes",        "Projekt A",   "Projekt B", "Miete",      "Lohn"});
  return p;
}

const Pairs& GermanPairs() {
  // Each hex escape is split from the letters after it into a separate literal, because a \x
  // escape would otherwise take in any following hex digit such as c, e or b.
  static const Pairs p = MakePairs({"\xC3\x84rztin",
                                    "Arzt",
                                    "B\xC3\xBC"
                                    "cher",
                                    "Buch",
                                    "Stra\xC3\x9F"
                                    "e",
                                    "Strasse",
                                    "M\xC3\xBCller",
                                    "Mueller",
                                    "\xC3\x96lwechsel",
                                    "Ostern",
                                    "Gr\xC3\xB6\xC3\x9F"
                                    "e",
                                    "gr\xC3\xBCn",
                                    "Fu\xC3\x9F"
                                    "ball",
                                    "F\xC3\xBC\xC3\x9F"
                                    "e",
                                    "K\xC3\xA4se",
                                    "Kasse",
                                    "\xC3\x9C"
                                    "bersicht",
                                    "\xC3\xBC"
                                    "ber",
                                    "Zw\xC3\xB6lf",
                                    "Zwiebel"});
  return p;
}

void Run(benchmark::State& state, const Pairs& pairs,
         int (*cmp)(const std::string&, const std::string&)) {
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 4095 cycles through the 4096 pairs, for example from index 4096 back to 0. This
    // relies on MakePairs building exactly that many.
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(cmp(p.first, p.second));
  }
  // Counting one item per iteration makes the report show comparisons per second.
  state.SetItemsProcessed(state.iterations());
}

// These wrappers give Run a plain function pointer. The bool is false for the CS runs and true for
// the CI runs.
int CollateCS(const std::string& a, const std::string& b) {
  return text::Compare(a, b, false);
}
int CollateCI(const std::string& a, const std::string& b) {
  return text::Compare(a, b, true);
}
int IcuOnlyCS(const std::string& a, const std::string& b) {
  return text::CompareWithCollator(a, b, false);
}
int IcuOnlyCI(const std::string& a, const std::string& b) {
  return text::CompareWithCollator(a, b, true);
}
int Memcmp(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  // A difference within the shared length decides the result. Otherwise the shorter string sorts
  // first: "ab" against "abc" gives -1, "abc" against "ab" gives 1, and equal strings give 0.
  return r != 0 ? r : (a.size() < b.size() ? -1 : a.size() > b.size());
}
// The German collation of the C library, or nullptr when the machine has none (a
// C.UTF-8 stand-in would only compare code points, which memcmp already shows).
locale_t GermanLocale() {
  // newlocale is tried only once. Its result, including a failure, is kept for every later call.
  static locale_t l = newlocale(LC_COLLATE_MASK, "de_DE.UTF-8", nullptr);
  return l;
}
int Strcoll(const std::string& a, const std::string& b) {
  return strcoll_l(a.c_str(), b.c_str(), GermanLocale());
}
void RunStrcoll(benchmark::State& state, const Pairs& pairs) {
  // The function returns before the state loop, so nothing is timed and the report marks this run
  // as skipped.
  if (GermanLocale() == nullptr) {
    state.SkipWithError("no de_DE.UTF-8 locale installed: strcoll_l not measured");
    return;
  }
  Run(state, pairs, Strcoll);
}

}  // namespace

// Each run is reported as "Run/" or "RunStrcoll/" plus the case name. The About figures below rely
// on these names.
BENCHMARK_CAPTURE(Run, Ascii_Collation_CaseSensitive, AsciiPairs(), CollateCS);
BENCHMARK_CAPTURE(Run, Ascii_Collation_CaseInsensitive, AsciiPairs(), CollateCI);
BENCHMARK_CAPTURE(Run, Ascii_IcuOnly_CaseSensitive, AsciiPairs(), IcuOnlyCS);
BENCHMARK_CAPTURE(Run, Ascii_IcuOnly_CaseInsensitive, AsciiPairs(), IcuOnlyCI);
BENCHMARK_CAPTURE(Run, Ascii_memcmp, AsciiPairs(), Memcmp);
BENCHMARK_CAPTURE(RunStrcoll, Ascii_strcoll_de_DE, AsciiPairs());
BENCHMARK_CAPTURE(Run, German_Collation_CaseSensitive, GermanPairs(), CollateCS);
BENCHMARK_CAPTURE(Run, German_Collation_CaseInsensitive, GermanPairs(), CollateCI);
BENCHMARK_CAPTURE(Run, German_memcmp, GermanPairs(), Memcmp);
BENCHMARK_CAPTURE(RunStrcoll, German_strcoll_de_DE, GermanPairs());

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "the text collation on pairs of ASCII and of German words, case-sensitive and not, "
      "against the C library's German collation (strcoll_l, de_DE.UTF-8; left out where that "
      "locale is missing); memcmp's byte order is in the report.",
      "strcoll_l",
      {}};
  // Only collation runs become figures. The memcmp lines appear in the report but not here.
  const std::pair<const char*, const char*> cases[] = {
      {"Ascii_Collation_CaseSensitive", "ASCII words, case-sensitive"},
      {"Ascii_Collation_CaseInsensitive", "ASCII words, case-insensitive"},
      {"Ascii_IcuOnly_CaseSensitive", "ASCII words, ICU only, case-sensitive"},
      {"Ascii_IcuOnly_CaseInsensitive", "ASCII words, ICU only, case-insensitive"},
      {"German_Collation_CaseSensitive", "German words, case-sensitive"},
      {"German_Collation_CaseInsensitive", "German words, case-insensitive"}};
  for (const auto& [run, what] : cases) {
    // rfind from position 0 checks for the "Ascii" prefix, so "German_Collation_CaseSensitive" is
    // paired with the German strcoll_l line.
    const std::string peer = std::string(run).rfind("Ascii", 0) == 0
                                 ? "RunStrcoll/Ascii_strcoll_de_DE"
                                 : "RunStrcoll/German_strcoll_de_DE";
    about.figures.push_back(
        {std::string("compare two ") + what, {std::string("Run/") + run}, {peer}});
  }
  return about;
}
