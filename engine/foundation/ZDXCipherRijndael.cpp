// TCipher_Rijndael (declared in ZDXCipher.h).

#include "platform/rtl/ByteOrder.h"
//
// Two implementations give the same bytes: a portable one with four 1 KiB tables per
// direction, and one with the processor's AES instructions, chosen at run time. Round
// keys are kept as 32-bit words whose bytes, taken little-endian, are the bytes of the
// round key in FIPS-197 order, so the AES instructions can load them as they stand.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "engine/foundation/ZDXCipher.h"

namespace {

// This multiplies in GF(2^8) modulo x^8+x^4+x^3+x+1 by shift-and-add over the bits of B, reducing
// by 0x1B whenever the top bit of A shifts out. For example, GfMul(0x57, 0x13) = 0xFE.
constexpr std::uint8_t GfMul(std::uint8_t A, std::uint8_t B) {
  std::uint8_t r = 0;
  while (B != 0) {
    if (B & 1) r ^= A;
    A = static_cast<std::uint8_t>((A << 1) ^ ((A & 0x80) ? 0x1B : 0));
    B >>= 1;
  }
  return r;
}

// Te[0][x] packs S[x] times 2, 1, 1 and 3 into bytes 0 to 3, and Te[1..3] are that word rotated by
// 8, 16 and 24 bits. One lookup thus performs SubBytes and a column of MixColumns, and Td does the
// same from InvS with 14, 9, 13 and 11.
struct TRijndaelTables {
  std::array<std::uint8_t, 256> S{};
  std::array<std::uint8_t, 256> InvS{};
  std::array<std::array<std::uint32_t, 256>, 4> Te{};
  std::array<std::array<std::uint32_t, 256>, 4> Td{};

  constexpr TRijndaelTables() {
    for (int x = 0; x < 256; ++x) {
      // The inverse is found by trying every nonzero y. Zero has no inverse and keeps inv 0, which
      // gives S[0] = 0x63.
      std::uint8_t inv = 0;
      for (int y = 1; y < 256 && x != 0; ++y) {
        if (GfMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
          inv = static_cast<std::uint8_t>(y);
          break;
        }
      }
      // The affine map of FIPS-197: b xor rotations of b by 1 to 4, xor 0x63.
      std::uint8_t s = inv;
      for (int k = 1; k <= 4; ++k) {
        s ^= static_cast<std::uint8_t>((inv << k) | (inv >> (8 - k)));
      }
      s ^= 0x63;
      S[x] = s;
      // S is a permutation, so each InvS entry is written exactly once.
      InvS[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t s = S[x];
      const std::uint32_t te = GfMul(s, 2) | (std::uint32_t{s} << 8) | (std::uint32_t{s} << 16) |
                               (std::uint32_t{GfMul(s, 3)} << 24);
      const std::uint8_t i = InvS[x];
      const std::uint32_t td = GfMul(i, 14) | (std::uint32_t{GfMul(i, 9)} << 8) |
                               (std::uint32_t{GfMul(i, 13)} << 16) |
                               (std::uint32_t{GfMul(i, 11)} << 24);
      for (int k = 0; k < 4; ++k) {
        Te[k][x] = k == 0 ? te : (te << (8 * k)) | (te >> (32 - 8 * k));
        Td[k][x] = k == 0 ? td : (td << (8 * k)) | (td >> (32 - 8 * k));
      }
    }
  }
};

// Built when the program starts: a constant evaluation of the tables would pass
// the step limits some compilers set.
const TRijndaelTables Tables;

// Decryption keys start here (in words): half of the 480-byte user area.
constexpr std::size_t DecryptionKeys = 60;

// Cleared, this flag sends all blocks to the portable tables. Relaxed loads are enough because
// both paths give the same bytes.
std::atomic<bool> HardwareAllowed{true};
bool DetectHardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}
// This is evaluated once during static initialization, and __builtin_cpu_init must run before the
// feature queries.
const bool HardwarePresent = DetectHardware();

bool UseHardware() {
  return HardwarePresent && HardwareAllowed.load(std::memory_order_relaxed);
}

// This returns byte N of W, counting from the least significant, for N from 0 to 3.
inline std::uint32_t B(std::uint32_t W, int N) {
  return (W >> (8 * N)) & 0xFF;
}

std::uint32_t SubWord(std::uint32_t W) {
  return Tables.S[B(W, 0)] | (std::uint32_t{Tables.S[B(W, 1)]} << 8) |
         (std::uint32_t{Tables.S[B(W, 2)]} << 16) | (std::uint32_t{Tables.S[B(W, 3)]} << 24);
}
// RotWord of FIPS-197 ([a0 a1 a2 a3] -> [a1 a2 a3 a0]) on a little-endian word.
std::uint32_t RotWord(std::uint32_t W) {
  return (W >> 8) | (W << 24);
}

// This applies InvMixColumns to one little-endian column, turning byte i into 14·a[i] ^ 11·a[i+1]
// ^ 13·a[i+2] ^ 9·a[i+3]. Init uses it to build the equivalent-inverse-cipher keys.
std::uint32_t InvMixColumn(std::uint32_t W) {
  std::uint8_t a[4];
  for (int i = 0; i < 4; ++i) a[i] = static_cast<std::uint8_t>(B(W, i));
  std::uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t v = GfMul(a[i], 14) ^ GfMul(a[(i + 1) % 4], 11) ^ GfMul(a[(i + 2) % 4], 13) ^
                           GfMul(a[(i + 3) % 4], 9);
    r |= std::uint32_t{v} << (8 * i);
  }
  return r;
}

// The cipher runs Rounds - 1 table rounds, then a final round with the S-box and no MixColumns.
// Byte picks follow ShiftRows: output column 0 takes row 0 from s0, row 1 from s1, row 2 from s2
// and row 3 from s3.
void EncryptPortable(const std::uint32_t* Rk, int Rounds, std::uint8_t* Block) {
  const auto& T = Tables.Te;
  std::uint32_t s0 = rtl::ReadLE<std::uint32_t>(Block) ^ Rk[0],
                s1 = rtl::ReadLE<std::uint32_t>(Block + 4) ^ Rk[1],
                s2 = rtl::ReadLE<std::uint32_t>(Block + 8) ^ Rk[2],
                s3 = rtl::ReadLE<std::uint32_t>(Block + 12) ^ Rk[3];
  for (int r = 1; r < Rounds; ++r) {
    Rk += 4;
    const std::uint32_t t0 =
        T[0][B(s0, 0)] ^ T[1][B(s1, 1)] ^ T[2][B(s2, 2)] ^ T[3][B(s3, 3)] ^ Rk[0];
    const std::uint32_t t1 =
        T[0][B(s1, 0)] ^ T[1][B(s2, 1)] ^ T[2][B(s3, 2)] ^ T[3][B(s0, 3)] ^ Rk[1];
    const std::uint32_t t2 =
        T[0][B(s2, 0)] ^ T[1][B(s3, 1)] ^ T[2][B(s0, 2)] ^ T[3][B(s1, 3)] ^ Rk[2];
    const std::uint32_t t3 =
        T[0][B(s3, 0)] ^ T[1][B(s0, 1)] ^ T[2][B(s1, 2)] ^ T[3][B(s2, 3)] ^ Rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  Rk += 4;
  const auto& S = Tables.S;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return S[B(a, 0)] | (std::uint32_t{S[B(b, 1)]} << 8) | (std::uint32_t{S[B(c, 2)]} << 16) |
           (std::uint32_t{S[B(d, 3)]} << 24);
  };
  rtl::WriteLE<std::uint32_t>(Block, last(s0, s1, s2, s3) ^ Rk[0]);
  rtl::WriteLE<std::uint32_t>(Block + 4, last(s1, s2, s3, s0) ^ Rk[1]);
  rtl::WriteLE<std::uint32_t>(Block + 8, last(s2, s3, s0, s1) ^ Rk[2]);
  rtl::WriteLE<std::uint32_t>(Block + 12, last(s3, s0, s1, s2) ^ Rk[3]);
}

// This mirrors EncryptPortable: InvShiftRows takes row 1 from the column before, so t0 reads s3's
// byte 1 and s1's byte 3. Rk must be the decryption schedule, whose inner keys have already been
// through InvMixColumn.
void DecryptPortable(const std::uint32_t* Rk, int Rounds, std::uint8_t* Block) {
  const auto& T = Tables.Td;
  std::uint32_t s0 = rtl::ReadLE<std::uint32_t>(Block) ^ Rk[0],
                s1 = rtl::ReadLE<std::uint32_t>(Block + 4) ^ Rk[1],
                s2 = rtl::ReadLE<std::uint32_t>(Block + 8) ^ Rk[2],
                s3 = rtl::ReadLE<std::uint32_t>(Block + 12) ^ Rk[3];
  for (int r = 1; r < Rounds; ++r) {
    Rk += 4;
    const std::uint32_t t0 =
        T[0][B(s0, 0)] ^ T[1][B(s3, 1)] ^ T[2][B(s2, 2)] ^ T[3][B(s1, 3)] ^ Rk[0];
    const std::uint32_t t1 =
        T[0][B(s1, 0)] ^ T[1][B(s0, 1)] ^ T[2][B(s3, 2)] ^ T[3][B(s2, 3)] ^ Rk[1];
    const std::uint32_t t2 =
        T[0][B(s2, 0)] ^ T[1][B(s1, 1)] ^ T[2][B(s0, 2)] ^ T[3][B(s3, 3)] ^ Rk[2];
    const std::uint32_t t3 =
        T[0][B(s3, 0)] ^ T[1][B(s2, 1)] ^ T[2][B(s1, 2)] ^ T[3][B(s0, 3)] ^ Rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  Rk += 4;
  const auto& S = Tables.InvS;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return S[B(a, 0)] | (std::uint32_t{S[B(b, 1)]} << 8) | (std::uint32_t{S[B(c, 2)]} << 16) |
           (std::uint32_t{S[B(d, 3)]} << 24);
  };
  rtl::WriteLE<std::uint32_t>(Block, last(s0, s3, s2, s1) ^ Rk[0]);
  rtl::WriteLE<std::uint32_t>(Block + 4, last(s1, s0, s3, s2) ^ Rk[1]);
  rtl::WriteLE<std::uint32_t>(Block + 8, last(s2, s1, s0, s3) ^ Rk[2]);
  rtl::WriteLE<std::uint32_t>(Block + 12, last(s3, s2, s1, s0) ^ Rk[3]);
}

// --- AES instructions ----------------------------------------------------------------------

template <int Rounds>
struct THwKeys {
  // The array holds one register per round key plus the initial whitening key: 11, 13 or 15 in
  // all.
  __m128i K[Rounds + 1];
  __attribute__((target("aes,sse2"))) explicit THwKeys(const std::uint32_t* Rk) {
    for (int i = 0; i <= Rounds; ++i) {
      K[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rk + 4 * i));
    }
  }
  // The round keys must not stay behind on the stack.
  ~THwKeys() { WipeBytes(K, sizeof K); }
  THwKeys(const THwKeys&) = delete;
  THwKeys& operator=(const THwKeys&) = delete;
  __attribute__((target("aes,sse2"))) __m128i Encrypt(__m128i X) const {
    X = _mm_xor_si128(X, K[0]);
    // AESENC performs a full round and AESENCLAST a final round without MixColumns, matching the
    // portable loop step for step.
    for (int i = 1; i < Rounds; ++i) X = _mm_aesenc_si128(X, K[i]);
    return _mm_aesenclast_si128(X, K[Rounds]);
  }
  __attribute__((target("aes,sse2"))) __m128i Decrypt(__m128i X) const {
    X = _mm_xor_si128(X, K[0]);
    // AESDEC expects inner round keys already passed through InvMixColumns, which is the form in
    // which Init stores the decryption schedule.
    for (int i = 1; i < Rounds; ++i) X = _mm_aesdec_si128(X, K[i]);
    return _mm_aesdeclast_si128(X, K[Rounds]);
  }
};

template <int Rounds>
__attribute__((target("aes,sse2"))) void HwBlock(const std::uint32_t* Rk, std::uint8_t* Block,
                                                 bool Encrypt) {
  // The round keys are loaded for this one block and wiped again when keys leaves scope.
  const THwKeys<Rounds> keys(Rk);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), Encrypt ? keys.Encrypt(x) : keys.Decrypt(x));
}

template <int Rounds>
__attribute__((target("aes,sse2"))) void HwEncodeCTS(const std::uint32_t* Rk,
                                                     const std::uint8_t* Source, std::uint8_t* Dest,
                                                     std::size_t Count, std::uint8_t* F) {
  const THwKeys<Rounds> keys(Rk);
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(F));
  // Each block chains as C = E(P xor F) and then F = F xor C, so a block's encryption needs the
  // previous ciphertext and must run serially.
  for (std::size_t i = 0; i < Count; ++i) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
    const __m128i c = keys.Encrypt(_mm_xor_si128(p, f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 16 * i), c);
    f = _mm_xor_si128(f, c);
  }
  // F is written back so the next call continues the same chain.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(F), f);
}

// Decoding is not chained through the cipher (P := D(C) xor F, F := C xor F), so eight
// blocks go through the AES units at once.
template <int Rounds>
__attribute__((target("aes,sse2"))) void HwDecodeCTS(const std::uint32_t* Rk,
                                                     const std::uint8_t* Source, std::uint8_t* Dest,
                                                     std::size_t Count, std::uint8_t* F) {
  constexpr std::size_t Lanes = 8;
  const THwKeys<Rounds> keys(Rk);
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(F));
  std::size_t i = 0;
  // Groups of eight pass through each round together, and the remaining 0 to 7 blocks go one by
  // one below; for example, Count 19 runs two groups and then three single blocks.
  for (; i + Lanes <= Count; i += Lanes) {
    __m128i c[Lanes], x[Lanes];
    for (std::size_t j = 0; j < Lanes; ++j) {
      c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * (i + j)));
      x[j] = _mm_xor_si128(c[j], keys.K[0]);
    }
    for (int r = 1; r < Rounds; ++r) {
      for (std::size_t j = 0; j < Lanes; ++j) x[j] = _mm_aesdec_si128(x[j], keys.K[r]);
    }
    // F advances in block order after decryption, because output j needs F as it stood before
    // ciphertext j was folded in.
    for (std::size_t j = 0; j < Lanes; ++j) {
      x[j] = _mm_aesdeclast_si128(x[j], keys.K[Rounds]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 16 * (i + j)), _mm_xor_si128(x[j], f));
      f = _mm_xor_si128(f, c[j]);
    }
  }
  for (; i < Count; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 16 * i), _mm_xor_si128(keys.Decrypt(c), f));
    f = _mm_xor_si128(f, c);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(F), f);
}

// This turns the run-time round count into a template argument, and any count other than 10 or 12
// runs 14 rounds.
template <template <int> class Fn, typename... Args>
void ByRounds(int Rounds, Args... A) {
  switch (Rounds) {
    case 10:
      Fn<10>::Run(A...);
      break;
    case 12:
      Fn<12>::Run(A...);
      break;
    default:
      Fn<14>::Run(A...);
      break;
  }
}
template <int R>
struct TRunBlock {
  static void Run(const std::uint32_t* Rk, std::uint8_t* Block, bool Encrypt) {
    HwBlock<R>(Rk, Block, Encrypt);
  }
};
template <int R>
struct TRunEncodeCTS {
  static void Run(const std::uint32_t* Rk, const std::uint8_t* S, std::uint8_t* D, std::size_t N,
                  std::uint8_t* F) {
    HwEncodeCTS<R>(Rk, S, D, N, F);
  }
};
template <int R>
struct TRunDecodeCTS {
  static void Run(const std::uint32_t* Rk, const std::uint8_t* S, std::uint8_t* D, std::size_t N,
                  std::uint8_t* F) {
    HwDecodeCTS<R>(Rk, S, D, N, F);
  }
};

// The 480-byte user area holds 120 words: encryption keys from word 0 and decryption keys from
// word 60, each schedule up to 15 round keys of 4 words.
const TCipherMeta RijndaelMeta("TCipher_Rijndael", 16, 32, 480,
                               [](const std::string& Password,
                                  TProtection* AProtection) -> TCipher* {
                                 return new TCipher_Rijndael(Password, AProtection);
                               });

}  // namespace

// Instances need no reinitialization, because UseHardware reads the flag again at every block
// call.
void SetRijndaelHardwareAllowed(bool Allowed) {
  HardwareAllowed.store(Allowed);
}
bool RijndaelHardwareInUse() {
  return UseHardware();
}

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password, TProtection* AProtection)
    : TCipher(Class(), AProtection) {
  KeyWithPassword(Password);
}

TCipherClass TCipher_Rijndael::Class() {
  return &RijndaelMeta;
}

const void* TCipher_Rijndael::TestVector() {
  throw rtl::Exception("TCipher_Rijndael.TestVector not implemented 20");
}

// The round count follows the key size: up to 16 bytes gives 10 rounds, up to 24 gives 12, more
// gives 14. For example, a 20-byte key gets 12 rounds, nk 6 words and 52 key words, with its last
// 4 bytes zero-padded.
void TCipher_Rijndael::Init(const void* Key, std::int32_t Size, const void* IVector) {
  Size = CheckKeySize(Size);
  FRounds = Size <= 16 ? 10 : Size <= 24 ? 12 : 14;
  const int nk = FRounds - 6;
  const int total = 4 * (FRounds + 1);

  std::uint8_t key[32] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
  std::uint32_t w[64] = {};
  // Key words are read little-endian, matching the byte layout of the stored round-key words.
  for (int i = 0; i < nk; ++i) w[i] = rtl::ReadLE<std::uint32_t>(key + 4 * i);

  // rcon starts at 1 and doubles in GF(2^8) at each use: 1, 2, 4, … 0x80, 0x1B, 0x36.
  std::uint8_t rcon = 1;
  if (nk < 8) {
    // FIPS-197 key expansion.
    for (int i = nk; i < total; ++i) {
      std::uint32_t temp = w[i - 1];
      if (i % nk == 0) {
        temp = SubWord(RotWord(temp)) ^ rcon;
        rcon = GfMul(rcon, 2);
      }
      w[i] = w[i - nk] ^ temp;
    }
  } else {
    // 32-byte keys: each group of eight words comes from the previous one with the first
    // xor chain running over words 1 to 7 (FIPS-197 stops it at word 3); then word 4
    // takes SubWord of word 3 and words 5 to 7 are chained once more.
    for (int g = 8; g < total; g += 8) {
      // With 60 words the groups start at 8, 16 and so on up to 56. The group at 56 fills words 56
      // to 63, which w's 64 words leave room for.
      std::uint32_t* n = w + g;
      std::memcpy(n, w + g - 8, 8 * sizeof(std::uint32_t));
      n[0] ^= SubWord(RotWord(n[7])) ^ rcon;
      rcon = GfMul(rcon, 2);
      for (int j = 1; j < 8; ++j) n[j] ^= n[j - 1];
      n[4] ^= SubWord(n[3]);
      for (int j = 5; j < 8; ++j) n[j] ^= n[j - 1];
    }
  }

  std::uint32_t* ek = UserWords();
  std::uint32_t* dk = ek + DecryptionKeys;
  // This copies total words: 44, 52 or 60 for 10, 12 or 14 rounds.
  std::memcpy(ek, w, static_cast<std::size_t>(total) * sizeof(std::uint32_t));
  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
  for (int r = 0; r <= FRounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t word = ek[4 * (FRounds - r) + c];
      dk[4 * r + c] = (r == 0 || r == FRounds) ? word : InvMixColumn(word);
    }
  }
  // The key bytes and expansion words on the stack are cleared before returning.
  WipeBytes(key, sizeof key);
  WipeBytes(w, sizeof w);
  FinishInit(IVector);
}

void TCipher_Rijndael::EncodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  if (UseHardware()) {
    // The path is chosen per call, so switching the hardware flag takes effect between blocks.
    ByRounds<TRunBlock>(FRounds, UserWords(), block, true);
  } else {
    EncryptPortable(UserWords(), FRounds, block);
  }
}

void TCipher_Rijndael::DecodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  if (UseHardware()) {
    ByRounds<TRunBlock>(FRounds, UserWords() + DecryptionKeys, block, false);
  } else {
    DecryptPortable(UserWords() + DecryptionKeys, FRounds, block);
  }
}

// On the hardware path, a run of Count 16-byte blocks chains through F with the round keys loaded
// into registers once for all blocks.
void TCipher_Rijndael::EncodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest,
                                       std::size_t Count, std::uint8_t* F) const {
  if (UseHardware()) {
    ByRounds<TRunEncodeCTS>(FRounds, UserWords(), Source, Dest, Count, F);
  } else {
    TCipher::EncodeCTSBlocks(Source, Dest, Count, F);
  }
}

void TCipher_Rijndael::DecodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest,
                                       std::size_t Count, std::uint8_t* F) const {
  if (UseHardware()) {
    // Decoding takes the decryption schedule from word 60, as DecodeBlock does.
    ByRounds<TRunDecodeCTS>(FRounds, UserWords() + DecryptionKeys, Source, Dest, Count, F);
  } else {
    TCipher::DecodeCTSBlocks(Source, Dest, Count, F);
  }
}
