// The PPM compressor next to bzip2 and zlib on 16 MB of English and German text, made
// deterministically from the word lists below, and next to bzip2 on real text (the license
// texts and C headers the machine has) and real program files: compressed size (counter
// "packed") and speed; every run checks that the compressed bytes decompress to the input.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXPPM.h"

namespace {

const char* const kEnglish[] = {
    "the",       "of",         "and",       "to",       "a",         "in",       "is",
    "that",      "for",        "it",        "as",       "was",       "with",     "be",
    "by",        "on",         "not",       "he",       "this",      "are",      "or",
    "his",       "from",       "at",        "which",    "but",       "have",     "an",
    "had",       "they",       "you",       "were",     "their",     "one",      "all",
    "we",        "can",        "her",       "has",      "there",     "been",     "if",
    "more",      "when",       "will",      "would",    "who",       "so",       "no",
    "she",       "other",      "its",       "may",      "these",     "what",     "them",
    "than",      "some",       "him",       "time",     "into",      "only",     "do",
    "could",     "new",        "about",     "two",      "first",     "then",     "also",
    "after",     "any",        "like",      "should",   "people",    "such",     "very",
    "over",      "how",        "our",       "made",     "where",     "before",   "must",
    "through",   "years",      "much",      "between",  "because",   "each",     "world",
    "house",     "document",   "catalogue", "folder",   "database",  "record",   "letter",
    "invoice",   "contract",   "insurance", "account",  "statement", "receipt",  "report",
    "meeting",   "customer",   "order",     "delivery", "payment",   "address",  "office",
    "company",   "government", "question",  "number",   "system",    "program",  "important",
    "different", "following",  "without",   "against",  "during",    "however",  "another",
    "several",   "himself",    "something", "nothing",  "always",    "although", "children",
    "morning",   "evening",    "yesterday", "tomorrow", "water",     "small",    "large",
    "great",     "little",     "public",    "general",  "possible",  "special",  "together",
    "already"};

const char* const kGerman[] = {"der",
                               "die",
                               "und",
                               "in",
                               "den",
                               "von",
                               "zu",
                               "das",
                               "mit",
                               "sich",
                               "des",
                               "auf",
                               "für",
                               "ist",
                               "im",
                               "dem",
                               "nicht",
                               "ein",
                               "eine",
                               "als",
                               "auch",
                               "es",
                               "an",
                               "werden",
                               "aus",
                               "er",
                               "hat",
                               "dass",
                               "sie",
                               "nach",
                               "wird",
                               "bei",
                               "einer",
                               "um",
                               "am",
                               "sind",
                               "noch",
                               "wie",
                               "einem",
                               "über",
                               "einen",
                               "so",
                               "zum",
                               "war",
                               "haben",
                               "nur",
                               "oder",
                               "aber",
                               "vor",
                               "zur",
                               "bis",
                               "mehr",
                               "durch",
                               "man",
                               "sein",
                               "wurde",
                               "sei",
                               "wenn",
                               "können",
                               "Jahr",
                               "Zeit",
                               "Dokument",
                               "Rechnung",
                               "Vertrag",
                               "Versicherung",
                               "Konto",
                               "Auszug",
                               "Quittung",
                               "Bericht",
                               "Sitzung",
                               "Kunde",
                               "Bestellung",
                               "Lieferung",
                               "Zahlung",
                               "Anschrift",
                               "Büro",
                               "Gesellschaft",
                               "Regierung",
                               "Frage",
                               "Nummer",
                               "Verzeichnis",
                               "Datenbank",
                               "Katalog",
                               "Kategorie",
                               "Lesezeichen",
                               "Favoriten",
                               "Einstellungen",
                               "wichtig",
                               "verschieden",
                               "folgende",
                               "ohne",
                               "gegen",
                               "während",
                               "jedoch",
                               "weitere",
                               "mehrere",
                               "schon",
                               "immer",
                               "obwohl",
                               "Kinder",
                               "Morgen",
                               "Abend",
                               "gestern",
                               "Wasser",
                               "klein",
                               "groß",
                               "öffentlich",
                               "allgemein",
                               "möglich",
                               "besonders",
                               "zusammen",
                               "Straße",
                               "Größe",
                               "Prüfung",
                               "Änderung",
                               "Übersicht",
                               "Gebühr",
                               "Mitteilung",
                               "Steuererklärung",
                               "Krankenkasse",
                               "Arbeitgeber",
                               "Mietvertrag",
                               "Kündigung",
                               "Antrag",
                               "Bescheid",
                               "Finanzamt",
                               "Bank",
                               "Überweisung",
                               "Lastschrift",
                               "Betrag",
                               "Euro",
                               "Datum"};

// Words follow one another as in running text: each word has a few favourite successors
// (fixed by a hash of its place), taken most of the time, and otherwise any word, the
// frequent ones more often.
template <std::size_t N>
class TWordChain {
 public:
  explicit TWordChain(const char* const (&words)[N]) : words_(words) {}
  const char* Next(std::mt19937& rng) {
    if (rng() % 10 < 7) {
      std::uint32_t h = static_cast<std::uint32_t>(last_ * 4 + rng() % 4) + 0x9E3779B9u;
      h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
      h = (h ^ (h >> 13)) * 0xC2B2AE35u;
      last_ = (h ^ (h >> 16)) % N;
    } else {
      const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      last_ = static_cast<std::size_t>(u * u * u * N);
    }
    return words_[last_];
  }

 private:
  const char* const (&words_)[N];
  std::size_t last_ = 0;
};

const std::vector<std::uint8_t>& Text16MB() {
  static const std::vector<std::uint8_t> text = [] {
    std::mt19937 rng(20240501);
    TWordChain english(kEnglish);
    TWordChain german(kGerman);
    std::string s;
    const std::size_t size = 16u << 20;
    s.reserve(size + 256);
    bool isGerman = false;
    while (s.size() < size) {
      isGerman = !isGerman;
      const int sentences = 2 + static_cast<int>(rng() % 6);
      for (int k = 0; k < sentences; k++) {
        const int words = 4 + static_cast<int>(rng() % 14);
        for (int w = 0; w < words; w++) {
          std::string word = isGerman ? german.Next(rng) : english.Next(rng);
          if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
          s += word;
          if (w + 1 < words) s += (rng() % 9 == 0) ? ", " : " ";
        }
        s += (rng() % 10 == 0) ? "? " : ". ";
        if (rng() % 25 == 0) s += std::to_string(1900 + rng() % 130) + " ";
      }
      s += "\n";
    }
    s.resize(size);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  return text;
}

// /usr/share/common-licenses/* and /usr/include/*.h in name order; the generated text when
// the machine has none of them.
const std::vector<std::uint8_t>& RealText() {
  static const std::vector<std::uint8_t> text = [] {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/include"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const bool header = entry.path().extension() == ".h";
        if (entry.is_regular_file(error) &&
            (header || std::string(dir).find("licenses") != std::string::npos))
          files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::uint8_t> all;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all.empty() ? Text16MB() : all;
  }();
  return text;
}

// Program files every Debian machine has (bash, coreutils, tar, gzip, grep, sed);
// the generated text when none is readable.
const std::vector<std::uint8_t>& RealBinaries() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> all;
    for (const char* file : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp", "/usr/bin/sort",
                             "/usr/bin/tar", "/usr/bin/gzip", "/usr/bin/grep", "/usr/bin/sed"}) {
      std::ifstream in(file, std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all.empty() ? Text16MB() : all;
  }();
  return bytes;
}

void Report(benchmark::State& state, std::size_t packed,
            const std::vector<std::uint8_t>& in = Text16MB()) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["packed"] = static_cast<double>(packed);
  state.counters["ratio%"] = 100.0 * static_cast<double>(packed) / static_cast<double>(in.size());
}

using TCorpus = const std::vector<std::uint8_t>& (*)();

// Decompresses Packed and answers whether it gives In back.
bool RoundTrips(const std::uint8_t* Packed, std::int32_t PackedSize,
                const std::vector<std::uint8_t>& In) {
  std::uint8_t* out = nullptr;
  std::int32_t outSize = static_cast<std::int32_t>(In.size());
  try {
    PPMDecompressBuf(Packed, PackedSize, out, outSize);
  } catch (const std::exception&) {
    return false;
  }
  const bool ok =
      outSize == static_cast<std::int32_t>(In.size()) && std::equal(In.begin(), In.end(), out);
  std::free(out);
  return ok;
}

void BM_PPM(benchmark::State& state, TCorpus corpus) {
  const auto& in = corpus();
  std::size_t packed = 0;
  std::vector<std::uint8_t> last;
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    std::int32_t outSize = 0;
    PPMCompressBuf(in.data(), static_cast<std::int32_t>(in.size()), out, outSize,
                   static_cast<std::int32_t>(state.range(0)));
    packed = static_cast<std::size_t>(outSize);
    state.PauseTiming();
    last.assign(out, out + outSize);
    state.ResumeTiming();
    std::free(out);
  }
  if (!RoundTrips(last.data(), static_cast<std::int32_t>(last.size()), in))
    state.SkipWithError("the round trip does not give the input back");
  Report(state, packed, in);
}
BENCHMARK_CAPTURE(BM_PPM, generated, &Text16MB)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPM, real_text, &RealText)
    ->Arg(1)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPM, real_binaries, &RealBinaries)
    ->Arg(1)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PPMDecompress(benchmark::State& state, TCorpus corpus) {
  const auto& in = corpus();
  std::uint8_t* packed = nullptr;
  std::int32_t packedSize = 0;
  PPMCompressBuf(in.data(), static_cast<std::int32_t>(in.size()), packed, packedSize,
                 static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    std::int32_t outSize = static_cast<std::int32_t>(in.size());
    PPMDecompressBuf(packed, packedSize, out, outSize);
    std::free(out);
  }
  if (!RoundTrips(packed, packedSize, in))
    state.SkipWithError("the round trip does not give the input back");
  std::free(packed);
  Report(state, static_cast<std::size_t>(packedSize), in);
}
BENCHMARK_CAPTURE(BM_PPMDecompress, generated, &Text16MB)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPMDecompress, real_text, &RealText)
    ->Arg(1)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPMDecompress, real_binaries, &RealBinaries)
    ->Arg(1)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// bzip2 -9 into a buffer of the documented worst case.
unsigned int BZip2(const std::vector<std::uint8_t>& in, std::vector<char>& out) {
  out.resize(in.size() + in.size() / 100 + 600);
  unsigned int packed = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &packed,
                           const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                           static_cast<unsigned int>(in.size()), 9, 0, 0);
  return packed;
}

void BM_BZip2_9(benchmark::State& state, TCorpus corpus) {
  const auto& in = corpus();
  std::vector<char> out;
  unsigned int packed = 0;
  for (auto _ : state) packed = BZip2(in, out);
  Report(state, packed, in);
}
BENCHMARK_CAPTURE(BM_BZip2_9, generated, &Text16MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BZip2_9, real_text, &RealText)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BZip2_9, real_binaries, &RealBinaries)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_BZip2Decompress(benchmark::State& state, TCorpus corpus) {
  const auto& in = corpus();
  std::vector<char> packed;
  const unsigned int packedSize = BZip2(in, packed);
  std::vector<char> out(in.size());
  for (auto _ : state) {
    unsigned int outSize = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffDecompress(out.data(), &outSize, packed.data(), packedSize, 0, 0);
  }
  Report(state, packedSize, in);
}
BENCHMARK_CAPTURE(BM_BZip2Decompress, real_text, &RealText)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BZip2Decompress, real_binaries, &RealBinaries)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_Zlib_9(benchmark::State& state) {
  const auto& in = Text16MB();
  std::vector<Bytef> out(compressBound(static_cast<uLong>(in.size())));
  uLongf packed = 0;
  for (auto _ : state) {
    packed = static_cast<uLongf>(out.size());
    compress2(out.data(), &packed, in.data(), static_cast<uLong>(in.size()), 9);
  }
  Report(state, packed);
}
BENCHMARK(BM_Zlib_9)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
