// The PPM compressor next to bzip2 -9 (and zlib -9) in the same run:
// - a 1 KiB round trip (compress and decompress) at every level, the cost a small BLOB
//   pays, beside the same round trip with bzip2 -9 and zlib -9;
// - compression and decompression of real text (the license texts and C headers the
//   machine has, read at run time; skipped when there are none) at every level, and of
//   real program files and 16 MB of generated English and German text at a few levels.
// Speeds count thread CPU time on both sides (the best of the iterations), so that a
// loaded machine shifts both alike; "x_bzip2" is the PPM time over bzip2 -9's time on the
// same bytes (below 1: faster; for the 1 KiB round trip the median ratio of rounds in
// which the two take turns, PairedSecondsPerCall). Every run checks that the compressed
// bytes decompress to the input.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <malloc.h>
#include <time.h>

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

#include "bench/support/BenchAbout.h"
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

// /usr/share/common-licenses/* and /usr/include/*.h in name order; empty when the machine
// has none of them.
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
    return all;
  }();
  return text;
}

// Program files every Debian machine has (bash, coreutils, tar, gzip, grep, sed); empty
// when none is readable.
const std::vector<std::uint8_t>& RealBinaries() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> all;
    for (const char* file : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp", "/usr/bin/sort",
                             "/usr/bin/tar", "/usr/bin/gzip", "/usr/bin/grep", "/usr/bin/sed"}) {
      std::ifstream in(file, std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }();
  return bytes;
}

using TBytes = std::vector<std::uint8_t>;
using TCorpus = const TBytes& (*)();

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Thread CPU seconds per call of Call over a stretch of at least Calls calls and 20 ms.
template <typename F>
double StretchSecondsPerCall(F& Call, int Calls) {
  int n = 0;
  const double start = ThreadCpuSeconds();
  double elapsed = 0;
  do {
    Call();
    n++;
    elapsed = ThreadCpuSeconds() - start;
  } while (n < Calls || elapsed < 0.02);
  return elapsed / n;
}

// Thread CPU seconds per call of Call, the best mean of three such stretches.
template <typename F>
double SecondsPerCall(F&& Call, int Calls) {
  double best = 0;
  for (int round = 0; round < 3; round++) {
    const double mean = StretchSecondsPerCall(Call, Calls);
    if (round == 0 || mean < best) best = mean;
  }
  return best;
}

// Two calls measured in turns, in 11 rounds of four stretches (first, second, second,
// first) of at least 20 calls and 20 ms each. Answers the median thread CPU seconds per
// call of each and the median of the rounds' ratios (first over second). On a shared
// machine the load changes from one second to the next, so figures taken one after the
// other are not comparable; and the stretch just after a switch from the other call runs
// slower (the round trip at level 9 measured 0.92 times bzip2 -9 when coming first in
// its turn, 1.01 when coming second), which the order first, second, second, first gives
// each side alike.
struct TPaired {
  double first = 0;
  double second = 0;
  double ratio = 0;
};

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

template <typename F, typename G>
TPaired PairedSecondsPerCall(F&& First, G&& Second) {
  std::vector<double> firsts, seconds, ratios;
  for (int round = 0; round < 11; round++) {
    const double a1 = StretchSecondsPerCall(First, 20);
    const double b1 = StretchSecondsPerCall(Second, 20);
    const double b2 = StretchSecondsPerCall(Second, 20);
    const double a2 = StretchSecondsPerCall(First, 20);
    firsts.push_back((a1 + a2) / 2);
    seconds.push_back((b1 + b2) / 2);
    ratios.push_back((a1 + a2) / (b1 + b2));
  }
  return {Median(firsts), Median(seconds), Median(ratios)};
}

TBytes PPMCompress(const TBytes& In, int Level) {
  std::uint8_t* out = nullptr;
  std::int32_t outSize = 0;
  PPMCompressBuf(In.data(), static_cast<std::int32_t>(In.size()), out, outSize, Level);
  TBytes packed(out, out + outSize);
  std::free(out);
  return packed;
}

// Decompresses Packed and answers whether it gives In back.
bool RoundTrips(const TBytes& Packed, const TBytes& In) {
  std::uint8_t* out = nullptr;
  std::int32_t outSize = static_cast<std::int32_t>(In.size());
  try {
    PPMDecompressBuf(Packed.data(), static_cast<std::int32_t>(Packed.size()), out, outSize);
  } catch (const std::exception&) {
    return false;
  }
  const bool ok =
      outSize == static_cast<std::int32_t>(In.size()) && std::equal(In.begin(), In.end(), out);
  std::free(out);
  return ok;
}

// bzip2 -9 into a buffer of the documented worst case.
TBytes BZip2Compress(const TBytes& In) {
  TBytes out(In.size() + In.size() / 100 + 600);
  unsigned int packed = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &packed,
                           const_cast<char*>(reinterpret_cast<const char*>(In.data())),
                           static_cast<unsigned int>(In.size()), 9, 0, 0);
  out.resize(packed);
  return out;
}

void BZip2Decompress(const TBytes& Packed, TBytes& Out) {
  unsigned int outSize = static_cast<unsigned int>(Out.size());
  BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(Out.data()), &outSize,
                             const_cast<char*>(reinterpret_cast<const char*>(Packed.data())),
                             static_cast<unsigned int>(Packed.size()), 0, 0);
}

TBytes ZlibCompress(const TBytes& In) {
  TBytes out(compressBound(static_cast<uLong>(In.size())));
  uLongf packed = static_cast<uLongf>(out.size());
  compress2(out.data(), &packed, In.data(), static_cast<uLong>(In.size()), 9);
  out.resize(packed);
  return out;
}

// bzip2 -9 on a corpus, measured once per corpus and direction.
struct TPeer {
  std::size_t packed = 0;
  double compressSeconds = 0;
  double decompressSeconds = 0;
};

const TPeer& BZip2On(TCorpus Corpus) {
  static std::vector<std::pair<TCorpus, TPeer>> known;
  for (const auto& [corpus, peer] : known)
    if (corpus == Corpus) return peer;
  const TBytes& in = Corpus();
  TPeer peer;
  const TBytes packed = BZip2Compress(in);
  peer.packed = packed.size();
  peer.compressSeconds = SecondsPerCall([&] { BZip2Compress(in); }, 1);
  TBytes out(in.size());
  peer.decompressSeconds = SecondsPerCall([&] { BZip2Decompress(packed, out); }, 1);
  known.emplace_back(Corpus, peer);
  return known.back().second;
}

double MBPerSecond(std::size_t Bytes, double Seconds) {
  return static_cast<double>(Bytes) / 1048576.0 / Seconds;
}

// Size and speed of one direction, with bzip2 -9's on the same bytes.
void Report(benchmark::State& state, TCorpus Corpus, std::size_t Packed, double Seconds,
            double BZip2Seconds) {
  const TBytes& in = Corpus();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  const TPeer& bzip2 = BZip2On(Corpus);
  state.counters["packed"] = static_cast<double>(Packed);
  state.counters["ratio%"] = 100.0 * static_cast<double>(Packed) / static_cast<double>(in.size());
  state.counters["MB/s"] = MBPerSecond(in.size(), Seconds);
  state.counters["bzip2_packed"] = static_cast<double>(bzip2.packed);
  state.counters["bzip2_MB/s"] = MBPerSecond(in.size(), BZip2Seconds);
  state.counters["x_bzip2"] = Seconds / BZip2Seconds;
  state.counters["ms"] = Seconds * 1e3;
  state.counters["bzip2_ms"] = BZip2Seconds * 1e3;
}

bool SkipWithoutInput(benchmark::State& state, TCorpus Corpus) {
  if (!Corpus().empty()) return false;
  state.SkipWithError("no such files on this machine");
  for (auto _ : state) {
  }
  return true;
}

void BM_PPM(benchmark::State& state, TCorpus corpus) {
  if (SkipWithoutInput(state, corpus)) return;
  const TBytes& in = corpus();
  const int level = static_cast<int>(state.range(0));
  TBytes packed;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    TBytes result = PPMCompress(in, level);
    const double used = ThreadCpuSeconds() - start;
    if (seconds == 0 || used < seconds) seconds = used;
    state.PauseTiming();
    packed = std::move(result);
    state.ResumeTiming();
  }
  if (!RoundTrips(packed, in)) state.SkipWithError("the round trip does not give the input back");
  Report(state, corpus, packed.size(), seconds, BZip2On(corpus).compressSeconds);
}

void BM_PPMDecompress(benchmark::State& state, TCorpus corpus) {
  if (SkipWithoutInput(state, corpus)) return;
  const TBytes& in = corpus();
  const TBytes packed = PPMCompress(in, static_cast<int>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    std::uint8_t* out = nullptr;
    std::int32_t outSize = static_cast<std::int32_t>(in.size());
    PPMDecompressBuf(packed.data(), static_cast<std::int32_t>(packed.size()), out, outSize);
    std::free(out);
    const double used = ThreadCpuSeconds() - start;
    if (seconds == 0 || used < seconds) seconds = used;
  }
  if (!RoundTrips(packed, in)) state.SkipWithError("the round trip does not give the input back");
  Report(state, corpus, packed.size(), seconds, BZip2On(corpus).decompressSeconds);
}

BENCHMARK_CAPTURE(BM_PPM, real_text, &RealText)
    ->DenseRange(1, 9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPMDecompress, real_text, &RealText)
    ->DenseRange(1, 9)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPM, real_binaries, &RealBinaries)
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
BENCHMARK_CAPTURE(BM_PPM, generated, &Text16MB)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PPMDecompress, generated, &Text16MB)
    ->Arg(5)
    ->Arg(9)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Zlib_9(benchmark::State& state) {
  const TBytes& in = Text16MB();
  TBytes packed;
  for (auto _ : state) packed = ZlibCompress(in);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["packed"] = static_cast<double>(packed.size());
  state.counters["ratio%"] =
      100.0 * static_cast<double>(packed.size()) / static_cast<double>(in.size());
}
BENCHMARK(BM_Zlib_9)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first KiB of the real text (of the generated text when there is none): what a small
// BLOB costs, compressed and decompressed, beside bzip2 -9 and zlib -9 on the same bytes.
const TBytes& OneKiB() {
  static const TBytes piece = [] {
    const TBytes& text = RealText().size() >= 1024 ? RealText() : Text16MB();
    return TBytes(text.begin(), text.begin() + 1024);
  }();
  return piece;
}

// bzip2 -9 takes about 8 MB of working memory per call. With malloc's defaults every
// call maps it afresh and faults its pages in, which costs several times the coding of
// 1 KiB (1.5 ms against 0.15 ms per round trip); a program that codes many small values
// keeps that memory in its heap from one call to the next, as the PPM coder keeps its
// model memory. The peer is measured both ways: bzip2_us with the memory kept (the
// figure compared), bzip2_mapped_us with malloc's defaults.
class THeapKeepsLargeBlocks {
 public:
  THeapKeepsLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  ~THeapKeepsLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
  }
};

void BM_RoundTrip1K(benchmark::State& state) {
  const TBytes& in = OneKiB();
  const int level = static_cast<int>(state.range(0));
  TBytes out(in.size());
  const auto ppm = [&] {
    const TBytes packed = PPMCompress(in, level);
    std::uint8_t* plain = nullptr;
    std::int32_t plainSize = static_cast<std::int32_t>(in.size());
    PPMDecompressBuf(packed.data(), static_cast<std::int32_t>(packed.size()), plain, plainSize);
    std::free(plain);
  };
  for (auto _ : state) ppm();
  if (!RoundTrips(PPMCompress(in, level), in))
    state.SkipWithError("the round trip does not give the input back");
  const auto bzip2 = [&] {
    const TBytes packed = BZip2Compress(in);
    BZip2Decompress(packed, out);
  };
  const double bzip2MappedSeconds = SecondsPerCall(bzip2, 50);
  TPaired paired;
  double zlibSeconds = 0;
  {
    const THeapKeepsLargeBlocks keep;
    paired = PairedSecondsPerCall(ppm, bzip2);
    zlibSeconds = SecondsPerCall(
        [&] {
          const TBytes packed = ZlibCompress(in);
          uLongf outSize = static_cast<uLongf>(out.size());
          uncompress(out.data(), &outSize, packed.data(), static_cast<uLong>(packed.size()));
        },
        50);
  }
  state.counters["ppm_us"] = paired.first * 1e6;
  state.counters["bzip2_us"] = paired.second * 1e6;
  state.counters["bzip2_mapped_us"] = bzip2MappedSeconds * 1e6;
  state.counters["zlib_us"] = zlibSeconds * 1e6;
  state.counters["x_bzip2"] = paired.ratio;
  state.counters["packed"] = static_cast<double>(PPMCompress(in, level).size());
}
BENCHMARK(BM_RoundTrip1K)->DenseRange(1, 9)->Unit(benchmark::kMicrosecond);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "the PPM compressor against bzip2 -9 on the same bytes, in thread CPU time: a 1 KiB "
      "round trip at every level, and compression and decompression of the machine's "
      "license texts and C headers (every level), of its program files and of 16 MB of "
      "generated text (a few levels).",
      "bzip2 -9",
      {}};
  for (int level = 1; level <= 9; ++level) {
    const std::string run = "BM_RoundTrip1K/" + std::to_string(level);
    about.figures.push_back({"1 KiB round trip, level " + std::to_string(level),
                             {run, "ppm_us"},
                             {run, "bzip2_us"},
                             "us"});
  }
  const auto both = [&](const std::string& corpus, const std::string& what, int level) {
    for (const char* way : {"", "Decompress"}) {
      const std::string run =
          std::string("BM_PPM") + way + "/" + corpus + "/" + std::to_string(level);
      about.figures.push_back({std::string(*way ? "decompress " : "compress ") + what + ", level " +
                                   std::to_string(level),
                               {run, "ms"},
                               {run, "bzip2_ms"},
                               "ms"});
    }
  };
  for (int level = 1; level <= 9; ++level) both("real_text", "texts", level);
  for (int level : {1, 5, 9}) both("real_binaries", "program files", level);
  for (int level : {5, 9}) both("generated", "16 MB of text", level);
  return about;
}
