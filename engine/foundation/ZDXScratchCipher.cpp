// XTS-AES-256 for scratch files.
#include "engine/foundation/ZDXScratchCipher.h"

#include <immintrin.h>

#include <cstring>

#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXDecUtil.h"

namespace {

// Compiles the functions it marks for the AES-NI and SSE2 instructions; Available() tells callers
// whether calling them is allowed.
#define ZDX_AES __attribute__((target("aes,sse2")))

// The key expansion of FIPS-197 for 32-byte keys, two round keys per step.
ZDX_AES inline __m128i NextEven(__m128i Key, __m128i Assist) {
  // Lane 3 of the assist is RotWord(SubWord) of b's top word xor the round constant; broadcasting
  // it gives every word of the new key the same term.
  Assist = _mm_shuffle_epi32(Assist, 0xFF);
  // With the next line this is a prefix xor: word i becomes the xor of words 0 to i, which is the
  // chained w[i] = w[i-4] xor w[i-1] of the schedule.
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 4));
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 8));
  return _mm_xor_si128(Key, Assist);
}
// Odd round keys of AES-256 take SubWord of the top word with no rotation and no constant, which
// is lane 2 of aeskeygenassist with constant 0.
ZDX_AES inline __m128i NextOdd(__m128i Even, __m128i Key) {
  const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(Even, 0), 0xAA);
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 4));
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 8));
  return _mm_xor_si128(Key, assist);
}

// Fills Rk[0] to Rk[14], fifteen round keys, from 32 key bytes. The two key halves are the first
// two, and each step adds one even key and one odd key.
ZDX_AES void Expand(const std::uint8_t* Key, __m128i* Rk) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Key));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Key + 16));
  Rk[0] = a;
  Rk[1] = b;
  // The round constant is an immediate operand: one step per constant.
#define ZDX_STEP(I, RCON)                              \
  a = NextEven(a, _mm_aeskeygenassist_si128(b, RCON)); \
  Rk[I] = a;                                           \
  b = NextOdd(a, b);                                   \
  Rk[(I) + 1] = b;
  // For example, step 2 makes Rk[2] from Rk[0] with constant 0x01 and Rk[3] from Rk[1]. The last
  // constant below yields only Rk[14], since fifteen keys are enough.
  ZDX_STEP(2, 0x01)
  ZDX_STEP(4, 0x02)
  ZDX_STEP(6, 0x04)
  ZDX_STEP(8, 0x08)
  ZDX_STEP(10, 0x10)
  ZDX_STEP(12, 0x20)
  a = NextEven(a, _mm_aeskeygenassist_si128(b, 0x40));
  Rk[14] = a;
#undef ZDX_STEP
  a = b = _mm_setzero_si128();
}

// Aligned load, so Keys must be 16-byte aligned; the alignas on the key members gives this.
ZDX_AES inline __m128i Load(const std::uint8_t* Keys, int I) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(Keys) + I);
}

// Plain AES-256: whitening with key 0, thirteen full rounds, then a last round without MixColumns
// under key 14.
ZDX_AES inline __m128i EncryptOne(const std::uint8_t* Keys, __m128i X) {
  X = _mm_xor_si128(X, Load(Keys, 0));
  for (int r = 1; r < 14; ++r) X = _mm_aesenc_si128(X, Load(Keys, r));
  return _mm_aesenclast_si128(X, Load(Keys, 14));
}

// The tweak times x in GF(2^128), bytes little-endian: every 32-bit lane shifts left
// by one and takes the top bit of the lane below; the top bit of the whole folds back
// into the lowest byte as 0x87.
ZDX_AES inline __m128i Double(__m128i T) {
  // The arithmetic shift makes each lane all ones where its top bit is set, and shuffle 0x93 moves
  // lane i-1 to lane i and lane 3 to lane 0. For example, lane 0 = 0x80000000 shifts to 0 and
  // carries 1 into lane 1.
  const __m128i tops = _mm_srai_epi32(T, 31);
  const __m128i carries =
      _mm_and_si128(_mm_shuffle_epi32(tops, 0x93), _mm_set_epi32(1, 1, 1, 0x87));
  return _mm_xor_si128(_mm_slli_epi32(T, 1), carries);
}

// Encrypting is a template constant, so each ternary below folds to one instruction. Block j is
// coded as E(P xor T_j) xor T_j, where T_0 is Unit under the tweak key and T_j = T_(j-1) times x.
// Bytes past the last whole block are left as they are: Count 40 codes two blocks and leaves 8
// bytes.
template <bool Encrypting>
ZDX_AES void Code(const std::uint8_t* Keys, const std::uint8_t* TweakKeys, std::uint64_t Unit,
                  std::uint8_t* Data, std::size_t Count) {
  constexpr std::size_t Lanes = 8;
  const std::size_t blocks = Count / 16;
  // Unit fills the low 8 bytes of the tweak block and the high 8 are zero. The tweak is encrypted
  // in both directions.
  __m128i t = EncryptOne(TweakKeys, _mm_set_epi64x(0, static_cast<long long>(Unit)));
  __m128i k[15];
  for (int r = 0; r < 15; ++r) k[r] = Load(Keys, r);
  std::size_t i = 0;
  // Running the rounds in order across eight independent blocks keeps them issuing back to back.
  // For example, Count 4096 gives 256 blocks, 32 groups of eight and no tail.
  for (; i + Lanes <= blocks; i += Lanes) {
    __m128i x[Lanes], tw[Lanes];
    for (std::size_t j = 0; j < Lanes; ++j) {
      tw[j] = t;
      t = Double(t);
      // The tweak and key 0 are both xored into the input, so they are combined first.
      x[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * (i + j))),
                           _mm_xor_si128(tw[j], k[0]));
    }
    for (int r = 1; r < 14; ++r)
      for (std::size_t j = 0; j < Lanes; ++j)
        x[j] = Encrypting ? _mm_aesenc_si128(x[j], k[r]) : _mm_aesdec_si128(x[j], k[r]);
    for (std::size_t j = 0; j < Lanes; ++j) {
      x[j] = Encrypting ? _mm_aesenclast_si128(x[j], k[14]) : _mm_aesdeclast_si128(x[j], k[14]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Data + 16 * (i + j)), _mm_xor_si128(x[j], tw[j]));
    }
  }
  // The remaining blocks, fewer than eight, are coded one at a time, continuing the same tweak
  // sequence.
  for (; i < blocks; ++i) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)),
                              _mm_xor_si128(t, k[0]));
    for (int r = 1; r < 14; ++r)
      x = Encrypting ? _mm_aesenc_si128(x, k[r]) : _mm_aesdec_si128(x, k[r]);
    x = Encrypting ? _mm_aesenclast_si128(x, k[14]) : _mm_aesdeclast_si128(x, k[14]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Data + 16 * i), _mm_xor_si128(x, t));
    t = Double(t);
  }
  // No key or tweak stays behind on the stack.
  for (__m128i& r : k) r = _mm_setzero_si128();
  t = _mm_setzero_si128();
  // The empty asm reads k and t from memory, so the zeroing stores cannot be dropped as dead.
  asm volatile("" : : "m"(k), "m"(t));
}

// Key bytes 0 to 31 are the data key and bytes 32 to 63 are the tweak key. The tweak key gets only
// an encryption schedule, because the tweak is encrypted in both directions.
ZDX_AES void Keyed(const std::uint8_t* Key, std::uint8_t* Encrypt, std::uint8_t* Decrypt,
                   std::uint8_t* Tweak) {
  __m128i rk[15];
  Expand(Key + 32, rk);
  for (int r = 0; r < 15; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(Tweak) + r, rk[r]);
  Expand(Key, rk);
  // The equivalent inverse cipher: round keys in reverse order, InvMixColumns on the
  // inner ones.
  for (int r = 0; r < 15; ++r) {
    _mm_store_si128(reinterpret_cast<__m128i*>(Encrypt) + r, rk[r]);
    // Decrypt[0] is Encrypt[14] and Decrypt[14] is Encrypt[0], both unchanged. For r from 1 to 13,
    // Decrypt[r] is InvMixColumns of Encrypt[14-r], which is the form aesdec expects.
    const __m128i inverse = r == 0 || r == 14 ? rk[14 - r] : _mm_aesimc_si128(rk[14 - r]);
    _mm_store_si128(reinterpret_cast<__m128i*>(Decrypt) + r, inverse);
  }
  for (__m128i& r : rk) r = _mm_setzero_si128();
  asm volatile("" : : "m"(rk));
}

ZDX_AES void OneBlock(const std::uint8_t* Keys, std::uint8_t* Block) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), EncryptOne(Keys, x));
}

}  // namespace

// The constructor and the coding calls rely on the answer given here.
bool TZDXScratchCipher::Available() {
  return RijndaelHardwareInUse();
}

TZDXScratchCipher::TZDXScratchCipher(const std::uint8_t* Key) {
  Keyed(Key, FEncrypt, FDecrypt, FTweak);
}

TZDXScratchCipher::~TZDXScratchCipher() {
  WipeBytes(FEncrypt, sizeof FEncrypt);
  WipeBytes(FDecrypt, sizeof FDecrypt);
  WipeBytes(FTweak, sizeof FTweak);
}

// Encrypt uses the forward schedule and Decrypt the inverse one, both with the same tweak
// schedule, so a unit reads back only under the Unit it was written with.
void TZDXScratchCipher::Encrypt(std::uint64_t Unit, std::uint8_t* Data, std::size_t Count) const {
  Code<true>(FEncrypt, FTweak, Unit, Data, Count);
}

void TZDXScratchCipher::Decrypt(std::uint64_t Unit, std::uint8_t* Data, std::size_t Count) const {
  Code<false>(FDecrypt, FTweak, Unit, Data, Count);
}

// Applies no tweak and no XTS, only AES-256 of one block under the data key.
void TZDXScratchCipher::EncryptBlock(std::uint8_t* Block) const {
  OneBlock(FEncrypt, Block);
}
