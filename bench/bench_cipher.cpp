// Page encryption throughput: EncryptBuffer and DecryptBuffer on 4056-byte pages for
// every crypto algorithm, next to OpenSSL's AES-128-CBC on the same pages.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXCipherHash.h"
#include "engine/foundation/ZDXSecurity.h"

namespace {

constexpr std::int32_t PageSize = 4056;
const std::string Password = "Papyrant benchmark";

std::vector<std::uint8_t> Page() {
  std::vector<std::uint8_t> page(PageSize);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return page;
}

void BM_EncryptPage(benchmark::State& State) {
  const auto algorithm = static_cast<TZDXCryptoAlgorithm>(State.range(0));
  State.SetLabel(CryptoAlgorithmNames[algorithm]);
  auto page = Page();
  for (auto _ : State) {
    if (!EncryptBuffer(algorithm, page.data(), PageSize, Password)) State.SkipWithError("failed");
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_EncryptPage)->DenseRange(0, 7);

void BM_DecryptPage(benchmark::State& State) {
  const auto algorithm = static_cast<TZDXCryptoAlgorithm>(State.range(0));
  State.SetLabel(CryptoAlgorithmNames[algorithm]);
  auto page = Page();
  for (auto _ : State) {
    if (!DecryptBuffer(algorithm, page.data(), PageSize, Password)) State.SkipWithError("failed");
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_DecryptPage)->DenseRange(0, 7);

// Rijndael-128 with the portable tables instead of the AES instructions.
void BM_EncryptPagePortableRijndael(benchmark::State& State) {
  SetRijndaelHardwareAllowed(false);
  auto page = Page();
  for (auto _ : State) {
    EncryptBuffer(craRijndael_128, page.data(), PageSize, Password);
    benchmark::DoNotOptimize(page.data());
  }
  SetRijndaelHardwareAllowed(true);
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_EncryptPagePortableRijndael);

// A page coded with a fresh cipher keyed from the password each time (no cache).
void BM_EncryptPageUncached(benchmark::State& State) {
  const auto algorithm = static_cast<TZDXCryptoAlgorithm>(State.range(0));
  State.SetLabel(CryptoAlgorithmNames[algorithm]);
  TCipherClass cipherClass = TCipher_Rijndael::Class();
  THashClass hashClass = THash_RipeMD128::Class();
  auto page = Page();
  for (auto _ : State) {
    TProtectionRef<TCipher> cipher(cipherClass->Create(Password));
    cipher.Get()->SetHashClass(hashClass);
    cipher.Get()->InitKey(Password, cipher.Get()->Vector());
    cipher.Get()->EncodeBuffer(page.data(), page.data(), PageSize);
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_EncryptPageUncached)->Arg(0);

void OpenSSLAes128Cbc(benchmark::State& State, bool Encrypt) {
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const unsigned char iv[16] = {};
  auto page = Page();
  std::vector<std::uint8_t> out(PageSize + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (Encrypt) {
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  } else {
    // Decrypt real cipher text of one page.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, page.data(), PageSize);
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    page.assign(out.begin(), out.begin() + n + m);
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  }
  for (auto _ : State) {
    int n = 0, m = 0;
    if (Encrypt) {
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      EVP_EncryptUpdate(ctx, out.data(), &n, page.data(), PageSize);
      EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    } else {
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      EVP_DecryptUpdate(ctx, out.data(), &n, page.data(), static_cast<int>(page.size()));
      EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  State.SetBytesProcessed(State.iterations() * PageSize);
}

void BM_OpenSSL_AES128CBC_Encrypt(benchmark::State& State) {
  OpenSSLAes128Cbc(State, true);
}
void BM_OpenSSL_AES128CBC_Decrypt(benchmark::State& State) {
  OpenSSLAes128Cbc(State, false);
}
BENCHMARK(BM_OpenSSL_AES128CBC_Encrypt);
BENCHMARK(BM_OpenSSL_AES128CBC_Decrypt);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "page encryption (EncryptBuffer, DecryptBuffer) of a 4056-byte page with every crypto "
      "algorithm, against OpenSSL's AES-128-CBC on the same page.",
      "OpenSSL AES-128",
      {}};
  for (int a = 0; a < 8; ++a) {
    const std::string name = CryptoAlgorithmNames[a];
    about.figures.push_back({"encrypt a page, " + name,
                             {"BM_EncryptPage/" + std::to_string(a)},
                             {"BM_OpenSSL_AES128CBC_Encrypt"}});
    about.figures.push_back({"decrypt a page, " + name,
                             {"BM_DecryptPage/" + std::to_string(a)},
                             {"BM_OpenSSL_AES128CBC_Decrypt"}});
  }
  about.figures.push_back({"encrypt a page, Rijndael_128 without AES instructions",
                           {"BM_EncryptPagePortableRijndael"},
                           {"BM_OpenSSL_AES128CBC_Encrypt"}});
  about.figures.push_back({"encrypt a page with a cipher keyed anew",
                           {"BM_EncryptPageUncached/0"},
                           {"BM_OpenSSL_AES128CBC_Encrypt"}});
  return about;
}
