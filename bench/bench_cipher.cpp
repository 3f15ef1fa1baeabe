// Page encryption throughput: EncryptBuffer and DecryptBuffer on 4056-byte pages for
// every crypto algorithm, next to OpenSSL's AES-128-CBC on the same pages; and the
// cipher of spill pages (XTS-AES-256 on 4096-byte pages) next to OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXCipherHash.h"
#include "engine/foundation/ZDXScratchCipher.h"
#include "engine/foundation/ZDXSecurity.h"

namespace {

// 4056 is not a multiple of 16: it is 253 blocks of 16 bytes plus 8 bytes. For that reason the
// OpenSSL CBC runs below pad each page to 4064 bytes of cipher text.
constexpr std::int32_t PageSize = 4056;
const std::string Password = "Papyrant benchmark";

// Fills a page with a fixed pattern, byte i = (i*31+7) mod 256, so the first bytes are 7, 38 and
// 69. Every run therefore codes the same bytes.
std::vector<std::uint8_t> Page() {
  std::vector<std::uint8_t> page(PageSize);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return page;
}

// Encrypts in place, so from the second round on each round codes the previous round's output. The
// throughput figure is iterations times 4056 bytes.
void BM_EncryptPage(benchmark::State& State) {
  // The benchmark argument serves both as the algorithm value and as the index into
  // CryptoAlgorithmNames, so the range 0..7 registered below must fit both.
  const auto algorithm = static_cast<TZDXCryptoAlgorithm>(State.range(0));
  State.SetLabel(CryptoAlgorithmNames[algorithm]);
  auto page = Page();
  for (auto _ : State) {
    // A false result marks the run with the error "failed" instead of a normal figure.
    if (!EncryptBuffer(algorithm, page.data(), PageSize, Password)) State.SkipWithError("failed");
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_EncryptPage)->DenseRange(0, 7);

// Decrypts in place, starting from the plain pattern page, so each round works on the previous
// round's output and not on cipher text made by EncryptBuffer.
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
  // Switches Rijndael to the portable tables for this run only. Hardware use is switched back on
  // after the loop, so benchmarks that run later use the AES instructions again.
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
  // The cipher and hash classes are looked up once outside the loop; only creating and keying the
  // cipher is repeated.
  TCipherClass cipherClass = TCipher_Rijndael::Class();
  THashClass hashClass = THash_RipeMD128::Class();
  auto page = Page();
  for (auto _ : State) {
    // Every round builds a cipher, sets its hash class and keys it from the password with the
    // cipher's own vector before coding one page. The figure thus holds the keying cost on top of
    // the coding, and the cipher object lasts for one round only.
    TProtectionRef<TCipher> cipher(cipherClass->Create(Password));
    cipher.Get()->SetHashClass(hashClass);
    cipher.Get()->InitKey(Password, cipher.Get()->Vector());
    cipher.Get()->EncodeBuffer(page.data(), page.data(), PageSize);
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
}
BENCHMARK(BM_EncryptPageUncached)->Arg(0);

// Shared body of the two OpenSSL CBC benchmarks: a fixed 16-byte key, an all-zero IV and one
// context keyed before the loop.
void OpenSSLAes128Cbc(benchmark::State& State, bool Encrypt) {
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const unsigned char iv[16] = {};
  auto page = Page();
  // The 32 spare bytes take the padding: encrypting 4056 bytes yields 4048 from Update plus 16
  // from Final, 4064 in all.
  std::vector<std::uint8_t> out(PageSize + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (Encrypt) {
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  } else {
    // Decrypt real cipher text of one page.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // Makes one real cipher page first, 4064 bytes with padding, and puts it in place of the plain
    // page, so decryption meets valid padding in every round.
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, page.data(), PageSize);
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    page.assign(out.begin(), out.begin() + n + m);
    // Re-initialises the same context for decryption with the same key and IV.
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  }
  for (auto _ : State) {
    int n = 0, m = 0;
    if (Encrypt) {
      // Passing only the IV resets the chaining state without re-keying, so each round codes one
      // page as an independent CBC message from the zero IV.
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      EVP_EncryptUpdate(ctx, out.data(), &n, page.data(), PageSize);
      EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    } else {
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      // Uses page.size(), here 4064, because the decrypt path's page holds padded cipher text.
      // Final strips the padding, which gives 4056 plain bytes.
      EVP_DecryptUpdate(ctx, out.data(), &n, page.data(), static_cast<int>(page.size()));
      EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  // Both directions count 4056 plain bytes per round, the same unit as the project's page
  // benchmarks.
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

// Spill pages: one 4096-byte page per unit, the unit changing with every page.
constexpr std::int32_t SpillPage = 4096;
// Builds a fixed key of TZDXScratchCipher::KeySize bytes, byte i = (i*13+5) mod 256. The OpenSSL
// XTS run uses the same bytes.
std::vector<std::uint8_t> XtsKey() {
  std::vector<std::uint8_t> key(TZDXScratchCipher::KeySize);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return key;
}

void ScratchPage(benchmark::State& State, bool Encrypt) {
  // When Available() reports false, the run is marked with an error and returns before the timing
  // loop.
  if (!TZDXScratchCipher::Available()) {
    State.SkipWithError("no AES instructions");
    return;
  }
  const auto key = XtsKey();
  const TZDXScratchCipher cipher(key.data());
  // The page is coded in place, so each round works on the previous round's output.
  std::vector<std::uint8_t> page(SpillPage, 0x5A);
  // The unit is raised before each call, so the first page uses unit 1, the same sequence as the
  // tweaks of the OpenSSL XTS run.
  std::uint64_t unit = 0;
  for (auto _ : State) {
    if (Encrypt)
      cipher.Encrypt(++unit, page.data(), page.size());
    else
      cipher.Decrypt(++unit, page.data(), page.size());
    benchmark::DoNotOptimize(page.data());
  }
  State.SetBytesProcessed(State.iterations() * SpillPage);
}
void BM_ScratchPage_Encrypt(benchmark::State& State) {
  ScratchPage(State, true);
}
void BM_ScratchPage_Decrypt(benchmark::State& State) {
  ScratchPage(State, false);
}
BENCHMARK(BM_ScratchPage_Encrypt);
BENCHMARK(BM_ScratchPage_Decrypt);

// Shared body of the two OpenSSL XTS benchmarks. Its key matches the scratch cipher's, and so does
// its unit numbering per page.
void OpenSSLAes256Xts(benchmark::State& State, bool Encrypt) {
  const auto key = XtsKey();
  std::vector<std::uint8_t> page(SpillPage, 0x5A), out(SpillPage);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The tweak is 16 bytes. Only the low 8 are set per page, from the unit number in little-endian
  // order; the upper 8 stay zero.
  std::uint8_t tweak[16] = {};
  // Keyed once; each page only sets its tweak, as the spill file's cipher does.
  if (Encrypt)
    EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key.data(), tweak);
  else
    EVP_DecryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key.data(), tweak);
  std::uint64_t unit = 0;
  for (auto _ : State) {
    ++unit;
    // Example: unit 258 gives tweak bytes 2, 1, 0, 0 and so on.
    for (int i = 0; i < 8; ++i) tweak[i] = static_cast<std::uint8_t>(unit >> (8 * i));
    int n = 0;
    if (Encrypt) {
      // Passing only the tweak as IV keeps the key schedule and starts a new data unit.
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, tweak);
      // There is no Final call: XTS codes the whole 4096-byte unit in this one Update, so out
      // receives all of it.
      EVP_EncryptUpdate(ctx, out.data(), &n, page.data(), SpillPage);
    } else {
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, tweak);
      EVP_DecryptUpdate(ctx, out.data(), &n, page.data(), SpillPage);
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  State.SetBytesProcessed(State.iterations() * SpillPage);
}
void BM_OpenSSL_AES256XTS_Encrypt(benchmark::State& State) {
  OpenSSLAes256Xts(State, true);
}
void BM_OpenSSL_AES256XTS_Decrypt(benchmark::State& State) {
  OpenSSLAes256Xts(State, false);
}
BENCHMARK(BM_OpenSSL_AES256XTS_Encrypt);
BENCHMARK(BM_OpenSSL_AES256XTS_Decrypt);

}  // namespace

// Builds the report: a description, the name of the reference, and figures that each pair measured
// benchmark names with reference names.
papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "page encryption (EncryptBuffer, DecryptBuffer) of a 4056-byte page with every crypto "
      "algorithm, against OpenSSL's AES-128-CBC on the same page; spill pages (XTS-AES-256, "
      "4096 bytes) against OpenSSL's XTS-AES-256 keyed once.",
      "OpenSSL AES-128",
      {}};
  // Adds one encrypt and one decrypt figure per algorithm. The "/a" suffix is the one Google
  // Benchmark gives DenseRange arguments, so this loop must cover the same 0..7.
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
  about.figures.push_back({"encrypt a spill page (XTS-AES-256)",
                           {"BM_ScratchPage_Encrypt"},
                           {"BM_OpenSSL_AES256XTS_Encrypt"}});
  about.figures.push_back({"decrypt a spill page (XTS-AES-256)",
                           {"BM_ScratchPage_Decrypt"},
                           {"BM_OpenSSL_AES256XTS_Decrypt"}});
  // The uncached run is registered with Arg(0), hence its "/0" suffix.
  about.figures.push_back({"encrypt a page with a cipher keyed anew",
                           {"BM_EncryptPageUncached/0"},
                           {"BM_OpenSSL_AES128CBC_Encrypt"}});
  return about;
}
