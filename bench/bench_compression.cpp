// Throughput of CompressBuffer / DecompressBuffer with zlib and bzip2 next to
// calling zlib and libbz2 directly on the same 64 MiB of mixed text and binary data.
// The dispatch (buffer sizing, growth, shrinking) should cost under 5% over the
// direct calls. Run with --benchmark_enable_random_interleaving=true for figures
// that a busy machine disturbs less.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXCompression.h"

namespace {

// 64 MiB is 67,108,864 bytes, which still fits the int32 sizes that DataSize and CompressBuffer
// use.
constexpr std::size_t kDataSize = 64u << 20;
constexpr int kZlibLevel = 6;
// bzip2 block size factor 9, that is 900 kB blocks. It is passed as the level to CompressBuffer
// and as the block size to libbz2.
constexpr int kBZip2Blocks = 9;

// Alternating runs of German prose, record-like binary (counters, dates, flags,
// small floats) and a little noise, as BLOBs and internal files of a catalogue hold.
const std::vector<std::uint8_t>& Data() {
  // Built once on first use and kept for the program's life. The fixed seed makes the data the
  // same in every run and for every benchmark.
  static const std::vector<std::uint8_t> data = [] {
    static const char* words[] = {
        "Rechnung ", "Dokument ", "Kategorie ", "Vertrag ", "Versicherung ", "der ",   "die ",
        "das ",      "und ",      "mit ",       "vom ",     "2026-03-14 ",   "Seite ", "\r\n",
        "Betrag: ",  "EUR ",      "Kunde ",     "Nummer ",  "Papyrant ",     "Konto "};
    std::mt19937 rng(20261212);
    std::vector<std::uint8_t> out;
    out.reserve(kDataSize);
    std::uint32_t counter = 0;
    while (out.size() < kDataSize) {
      // Each run aims at 4096 to 64095 bytes; its kind is drawn next, one of three.
      const std::size_t run = 4096 + rng() % 60000;
      switch (rng() % 3) {
        case 0:  // text
          // Whole words are appended until at least run bytes are written, so a text run can
          // exceed run by part of a word.
          for (std::size_t n = 0; n < run;) {
            const char* w = words[rng() % 20];
            const std::size_t len = std::strlen(w);
            out.insert(out.end(), w, w + len);
            n += len;
          }
          break;
        case 1:  // records
          // Each record is 16 bytes: id, date and amount in host byte order, a flag from 0 to 3 in
          // byte 12, and three zero bytes.
          for (std::size_t n = 0; n < run; n += 16) {
            std::uint8_t rec[16] = {};
            const std::uint32_t id = counter++;
            // Date values lie in 739000..739399.
            const std::uint32_t date = 739000 + (rng() % 400);
            const float amount = static_cast<float>(rng() % 100000) / 100.0f;
            std::memcpy(rec, &id, 4);
            std::memcpy(rec + 4, &date, 4);
            std::memcpy(rec + 8, &amount, 4);
            rec[12] = static_cast<std::uint8_t>(rng() % 4);
            out.insert(out.end(), rec, rec + 16);
          }
          break;
        default:  // noise, as already compressed images carry
          // Noise runs write only run/8 random bytes, 512 to 8011, so noise takes a smaller share
          // than text and records.
          for (std::size_t n = 0; n < run / 8; ++n) out.push_back(static_cast<std::uint8_t>(rng()));
          break;
      }
    }
    // The last run overshoots the target. Cutting back to exactly 64 MiB gives every benchmark the
    // same length.
    out.resize(kDataSize);
    return out;
  }();
  return data;
}

std::int32_t DataSize() {
  return static_cast<std::int32_t>(Data().size());
}

// Compresses the data with the same settings as the timed runs. The buffer is released with
// std::free, and a failure throws because there is no benchmark state to report it to.
std::vector<std::uint8_t> Packed(TZDXCompressionAlgorithm alg) {
  std::uint8_t* buf = nullptr;
  std::int32_t size = 0;
  if (!CompressBuffer(alg, alg == acaZLIB ? kZlibLevel : kBZip2Blocks, Data().data(), DataSize(),
                      buf, size))
    throw std::runtime_error("compression failed");
  std::vector<std::uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

// Static, so each packed form is made once, outside any timed loop. Both decompress runs of a
// library thus read identical bytes.
const std::vector<std::uint8_t>& PackedZlib() {
  static const auto packed = Packed(acaZLIB);
  return packed;
}
const std::vector<std::uint8_t>& PackedBZip2() {
  static const auto packed = Packed(acaBZIP);
  return packed;
}

// Throughput counts the 64 MiB of plain data in both directions. The ratio is packed size over
// plain size: 16 MiB packed gives 0.25.
void Finish(benchmark::State& state, std::size_t packed_size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kDataSize));
  state.counters["ratio"] = static_cast<double>(packed_size) / static_cast<double>(kDataSize);
}

// --- zlib ----------------------------------------------------------------------

void BM_ZlibCompress_Dispatch(benchmark::State& state) {
  const auto& data = Data();  // made before the timed loop, not in its first round
  // Declared outside the loop so that the last round's packed size reaches Finish.
  std::int32_t size = 0;
  for (auto _ : state) {
    std::uint8_t* buf = nullptr;
    if (!CompressBuffer(acaZLIB, kZlibLevel, data.data(), DataSize(), buf, size))
      state.SkipWithError("CompressBuffer failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, static_cast<std::size_t>(size));
}

void BM_ZlibCompress_Direct(benchmark::State& state) {
  const auto& data = Data();  // made before the timed loop, not in its first round
  uLongf size = 0;
  for (auto _ : state) {
    // Reset every round because compress2 overwrites it with the packed length. compressBound
    // gives zlib's worst-case output size, and allocating inside the loop makes the direct path
    // pay for its buffer just as the dispatch does.
    size = compressBound(kDataSize);
    auto* buf = static_cast<Bytef*>(std::malloc(size));
    if (compress2(buf, &size, data.data(), kDataSize, kZlibLevel) != Z_OK)
      state.SkipWithError("compress2 failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, size);
}

void BM_ZlibDecompress_Dispatch(benchmark::State& state) {
  const auto& packed = PackedZlib();
  for (auto _ : state) {
    std::uint8_t* buf = nullptr;
    // Goes in as the expected plain length and must come back unchanged; otherwise the run is
    // marked as failed.
    std::int32_t size = DataSize();
    if (!DecompressBuffer(acaZLIB, packed.data(), static_cast<std::int32_t>(packed.size()), buf,
                          size) ||
        size != DataSize())
      state.SkipWithError("DecompressBuffer failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, packed.size());
}

void BM_ZlibDecompress_Direct(benchmark::State& state) {
  const auto& packed = PackedZlib();
  for (auto _ : state) {
    // uncompress reads size as the buffer capacity and writes the produced length back into it.
    uLongf size = kDataSize;
    auto* buf = static_cast<Bytef*>(std::malloc(size));
    if (uncompress(buf, &size, packed.data(), packed.size()) != Z_OK || size != kDataSize)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, packed.size());
}

// --- bzip2 ---------------------------------------------------------------------

void BM_BZip2Compress_Dispatch(benchmark::State& state) {
  const auto& data = Data();  // made before the timed loop, not in its first round
  std::int32_t size = 0;
  for (auto _ : state) {
    std::uint8_t* buf = nullptr;
    if (!CompressBuffer(acaBZIP, kBZip2Blocks, data.data(), DataSize(), buf, size))
      state.SkipWithError("CompressBuffer failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, static_cast<std::size_t>(size));
}

void BM_BZip2Compress_Direct(benchmark::State& state) {
  const auto& data = Data();  // made before the timed loop, not in its first round
  unsigned int size = 0;
  for (auto _ : state) {
    // libbz2's output bound is the input plus 1% plus 600 bytes: 67,108,864 + 671,088 + 600 =
    // 67,780,552. It is reset every round because the call overwrites it with the packed length.
    size = static_cast<unsigned int>(kDataSize + kDataSize / 100 + 600);
    auto* buf = static_cast<char*>(std::malloc(size));
    // The last two arguments are verbosity 0 and work factor 0, the library default.
    if (BZ2_bzBuffToBuffCompress(buf, &size,
                                 reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                                 kDataSize, kBZip2Blocks, 0, 0) != BZ_OK)
      state.SkipWithError("BZ2_bzBuffToBuffCompress failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, size);
}

void BM_BZip2Decompress_Dispatch(benchmark::State& state) {
  const auto& packed = PackedBZip2();
  for (auto _ : state) {
    std::uint8_t* buf = nullptr;
    std::int32_t size = DataSize();
    if (!DecompressBuffer(acaBZIP, packed.data(), static_cast<std::int32_t>(packed.size()), buf,
                          size) ||
        size != DataSize())
      state.SkipWithError("DecompressBuffer failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, packed.size());
}

void BM_BZip2Decompress_Direct(benchmark::State& state) {
  const auto& packed = PackedBZip2();
  for (auto _ : state) {
    // The capacity is exactly the plain size, which the call replaces with the produced length.
    unsigned int size = kDataSize;
    auto* buf = static_cast<char*>(std::malloc(size));
    // The trailing zeros select the normal, not the small-memory, decoder and no verbose output.
    if (BZ2_bzBuffToBuffDecompress(
            buf, &size, reinterpret_cast<char*>(const_cast<std::uint8_t*>(packed.data())),
            static_cast<unsigned int>(packed.size()), 0, 0) != BZ_OK ||
        size != kDataSize)
      state.SkipWithError("BZ2_bzBuffToBuffDecompress failed");
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  Finish(state, packed.size());
}

}  // namespace

// Repetitions give medians; interleaving them spreads the machine's noise evenly.
#define PAPYRANT_COMPRESSION_BENCH(name, iterations) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(iterations)->Repetitions(3)

// Three repetitions give a median per benchmark. zlib decompression averages four rounds per
// repetition; the other benchmarks time one round.
PAPYRANT_COMPRESSION_BENCH(BM_ZlibCompress_Dispatch, 1);
PAPYRANT_COMPRESSION_BENCH(BM_ZlibCompress_Direct, 1);
PAPYRANT_COMPRESSION_BENCH(BM_ZlibDecompress_Dispatch, 4);
PAPYRANT_COMPRESSION_BENCH(BM_ZlibDecompress_Direct, 4);
PAPYRANT_COMPRESSION_BENCH(BM_BZip2Compress_Dispatch, 1);
PAPYRANT_COMPRESSION_BENCH(BM_BZip2Compress_Direct, 1);
PAPYRANT_COMPRESSION_BENCH(BM_BZip2Decompress_Dispatch, 1);
PAPYRANT_COMPRESSION_BENCH(BM_BZip2Decompress_Direct, 1);

// Each figure pairs a dispatch run with its direct run, which serves as the reference named
// "direct call".
papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {
      "CompressBuffer / DecompressBuffer with zlib and bzip2 against calling zlib and "
      "libbz2 directly on the same 64 MiB of mixed text and binary data (medians of 3); "
      "the dispatch should cost under 5%.",
      "direct call",
      {{"zlib: compress 64 MiB", {"BM_ZlibCompress_Dispatch"}, {"BM_ZlibCompress_Direct"}},
       {"zlib: decompress 64 MiB", {"BM_ZlibDecompress_Dispatch"}, {"BM_ZlibDecompress_Direct"}},
       {"bzip2: compress 64 MiB", {"BM_BZip2Compress_Dispatch"}, {"BM_BZip2Compress_Direct"}},
       {"bzip2: decompress 64 MiB",
        {"BM_BZip2Decompress_Dispatch"},
        {"BM_BZip2Decompress_Direct"}}}};
}
