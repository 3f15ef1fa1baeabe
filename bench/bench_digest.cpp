// Throughput of the digests over 256 MB, with OpenSSL's MD4 as a yardstick.
#include <benchmark/benchmark.h>
#include <openssl/md4.h>

#include <cstdint>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXCipherHash.h"

namespace {

// 256 << 20 is 268,435,456 bytes, below the std::int32_t maximum of 2,147,483,647, so the cast
// when passing the size to Calc keeps it whole.
constexpr std::int64_t kDataSize = 256 << 20;

// Built once from a fixed seed, so every run hashes the same bytes; each byte is the top 8 bits of
// the 32-bit state.
const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d(kDataSize);
    std::uint32_t x = 12345;
    for (auto& b : d) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    return d;
  }();
  return data;
}

// The hash object is created once, and every iteration runs the full Init, Calc and Done cycle
// over all 256 MB.
void BM_Digest(benchmark::State& state, THashClass Class) {
  const auto& data = Data();
  TProtectionRef<THash> hash = Class->Create();
  for (auto _ : state) {
    hash->Init();
    hash->Calc(data.data(), static_cast<std::int32_t>(data.size()));
    hash->Done();
    benchmark::DoNotOptimize(hash->DigestKey()[0]);
  }
  // Reporting the bytes processed lets the output show throughput alongside time, so the digests
  // and OpenSSL compare directly.
  state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_OpenSSL_MD4(benchmark::State& state) {
  const auto& data = Data();
  unsigned char digest[MD4_DIGEST_LENGTH];
  for (auto _ : state) {
    MD4_CTX ctx;
    MD4_Init(&ctx);
    MD4_Update(&ctx, data.data(), data.size());
    MD4_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed(state.iterations() * kDataSize);
}

}  // namespace

// MinTime(1) keeps each run going for at least a second, so there are several passes over the
// data.
BENCHMARK_CAPTURE(BM_Digest, MD4, THash_MD4::Class())->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_Digest, RipeMD128, THash_RipeMD128::Class())
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
BENCHMARK_CAPTURE(BM_Digest, RipeMD256, THash_RipeMD256::Class())
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
BENCHMARK(BM_OpenSSL_MD4)->Unit(benchmark::kMillisecond)->MinTime(1);

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {"the digests over 256 MB against OpenSSL's MD4 as a yardstick.",
          "OpenSSL MD4",
          {{"MD4 of 256 MB", {"BM_Digest/MD4"}, {"BM_OpenSSL_MD4"}},
           {"RIPEMD-128 of 256 MB", {"BM_Digest/RipeMD128"}, {"BM_OpenSSL_MD4"}},
           {"RIPEMD-256 of 256 MB", {"BM_Digest/RipeMD256"}, {"BM_OpenSSL_MD4"}}}};
}
