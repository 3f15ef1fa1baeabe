// The compressed BLOB stream in small chunks next to one codec call over the
// whole BLOB: 64 MB written in 4 KB appends and read back in 4 KB reads (zlib,
// mode 1), against CompressBuffer / DecompressBuffer of the same 64 MB at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXCompression.h"
#include "engine/foundation/ZDXCompressionBLOBStream.h"

namespace {

// 64LL << 20 is 67,108,864 bytes, and 4096 divides it exactly, so each pass makes 16,384 appends
// or reads and the last chunk ends right at the end of the data.
constexpr std::int64_t kTotal = 64LL << 20;
constexpr std::int64_t kChunk = 4096;

// Text-like data: words of a small vocabulary, compressing about 3:1 with zlib.
const std::vector<std::uint8_t>& Data() {
  // The data is built once on the first call and shared by all four benchmarks; the fixed seed 42
  // gives the same bytes on every run.
  static const std::vector<std::uint8_t> data = [] {
    const char* words[] = {"papyrant ", "dokument ", "kategorie ", "lesezeichen ", "datei ",
                           "ordner ",   "favorit ",  "katalog ",   "sicherung ",   "\n"};
    std::mt19937 rng(42);
    std::vector<std::uint8_t> d;
    d.reserve(static_cast<std::size_t>(kTotal));
    // Each push checks the size again, so the vector stops at exactly kTotal bytes even in the
    // middle of a word; about one word in four is followed by a digit.
    while (static_cast<std::int64_t>(d.size()) < kTotal) {
      const char* w = words[rng() % 10];
      while (*w != 0 && static_cast<std::int64_t>(d.size()) < kTotal)
        d.push_back(static_cast<std::uint8_t>(*w++));
      if (rng() % 4 == 0 && static_cast<std::int64_t>(d.size()) < kTotal)
        d.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
    }
    return d;
  }();
  return data;
}

// The write benchmark and the read benchmark's setup writer both use this descriptor, so they open
// the stream with the same algorithm and mode.
TZDXBLOBDescriptor NewZlibDescriptor() {
  TZDXBLOBDescriptor d;
  d.CompressionAlgorithm = acaZLIB;
  d.CompressionMode = 1;
  return d;
}

void BM_StreamWrite4K(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    TZDXMemoryStream outer;
    // The memory stream and the BLOB stream are created new in each iteration, so every pass
    // compresses into an empty outer stream.
    TZDXCompressedBLOBStream s(outer, NewZlibDescriptor(), true, false);
    for (std::int64_t at = 0; at < kTotal; at += kChunk) s.Write(data.data() + at, kChunk);
    // Reading the descriptor after the last append keeps the writes from being optimised away.
    benchmark::DoNotOptimize(s.BLOBDescriptor());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_StreamWrite4K)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamRead4K(benchmark::State& state) {
  const auto& data = Data();
  TZDXMemoryStream outer;
  TZDXBLOBDescriptor d;
  {
    TZDXCompressedBLOBStream s(outer, NewZlibDescriptor(), true, false);
    // The setup writes all 64 MB in one Write outside the timed loop, so only the chunked reads
    // are measured.
    s.Write(data.data(), kTotal);
    // The descriptor is copied out while the writer is still alive; the readers below open the
    // same outer stream with it.
    d = s.BLOBDescriptor();
  }
  std::vector<std::uint8_t> chunk(kChunk);
  for (auto _ : state) {
    // A new reader in each iteration starts again at the beginning of the BLOB, so every pass
    // decompresses all 64 MB.
    TZDXCompressedBLOBStream s(outer, d, false, false);
    for (std::int64_t at = 0; at < kTotal; at += kChunk) s.Read(chunk.data(), kChunk);
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_StreamRead4K)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OneShotCompress(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    std::int32_t outSize = 0;
    // kTotal fits in int32, so the cast keeps the full length; CompressBuffer hands back a buffer
    // that is released with std::free after each pass.
    if (!CompressBuffer(acaZLIB, 1, data.data(), static_cast<std::int32_t>(kTotal), out, outSize))
      state.SkipWithError("CompressBuffer failed");
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_OneShotCompress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OneShotDecompress(benchmark::State& state) {
  const auto& data = Data();
  std::uint8_t* packed = nullptr;
  std::int32_t packedSize = 0;
  // The packed form is made once, before the timed loop, so only decompression is measured.
  CompressBuffer(acaZLIB, 1, data.data(), static_cast<std::int32_t>(kTotal), packed, packedSize);
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    // outSize goes in holding the known uncompressed length, kTotal.
    std::int32_t outSize = static_cast<std::int32_t>(kTotal);
    if (!DecompressBuffer(acaZLIB, packed, packedSize, out, outSize))
      state.SkipWithError("DecompressBuffer failed");
    std::free(out);
  }
  std::free(packed);
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_OneShotDecompress)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  // Each figure row pairs a chunked stream benchmark with its one-call counterpart, and "one call"
  // names the baseline.
  return {
      "the compressed BLOB stream (zlib, mode 1) writing 64 MB in 4 KB appends and "
      "reading it back in 4 KB reads, against one CompressBuffer / DecompressBuffer "
      "call over the same 64 MB.",
      "one call",
      {{"write 64 MB in 4 KB appends", {"BM_StreamWrite4K"}, {"BM_OneShotCompress"}},
       {"read 64 MB in 4 KB reads", {"BM_StreamRead4K"}, {"BM_OneShotDecompress"}}}};
}
