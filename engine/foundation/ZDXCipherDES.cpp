/*
 * Provides single DES, triple DES and a triple DES over 24-byte blocks as TCipher classes. The
 * permutation and S-box tables are turned into lookup tables at compile time, in Tables.
 * MakeSchedule turns one 8-byte key into sixteen packed round keys, in encryption order or
 * reversed for decryption. DESBlock runs one full DES pass over an 8-byte block with such a
 * schedule. Each Init writes every schedule its class needs into the user area before FinishInit,
 * so the block methods only read that area and stay const.
 */
#include "engine/foundation/ZDXCipherDES.h"

#include <array>
#include <cstring>

// Bits are numbered as in FIPS 46-3: bit 1 is the most significant bit of the first
// byte. The S-boxes are merged with the P permutation into eight tables of 64 words.
// The six-bit groups of the expansion E(R) are taken from two rotations of R: in
// ROTR(R, 1) the groups 0, 2, 4 and 6 stand at bits 26, 18, 10 and 2, in ROTL(R, 3) the
// groups 1, 3, 5 and 7. A round key is packed the same way, as two words, so that one
// xor per word adds it.

namespace {

constexpr std::uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                 62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                 61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t PBox[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                  10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                  63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                  14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                  26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                  51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t SBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// A 64-bit permutation as eight byte-indexed tables: out = OR of Table[i][byte i].
struct TPermutation64 {
  // Starts at zero because the constructor only ORs bits in.
  std::array<std::array<std::uint64_t, 256>, 8> Table{};
  // Map[k] (1-based) is the input bit that becomes output bit k + 1.
  constexpr explicit TPermutation64(const std::uint8_t* Map) {
    for (int out = 0; out < 64; ++out) {
      const int in = Map[out] - 1;
      for (int v = 0; v < 256; ++v) {
        // Every byte value with input bit in set gets output bit out. Example: Map[0] = 58 gives
        // in = 57, so byte 7 under mask 0x40 sets bit 63, the first output bit.
        if (v & (0x80 >> (in % 8))) Table[in / 8][v] |= std::uint64_t{1} << (63 - out);
      }
    }
  }
  std::uint64_t Apply(std::uint64_t X) const {
    std::uint64_t r = 0;
    // Byte i is taken from the most significant byte down, matching bit 1 as the top bit.
    for (int i = 0; i < 8; ++i) r |= Table[i][(X >> (56 - 8 * i)) & 0xFF];
    return r;
  }
};

constexpr std::array<std::uint8_t, 64> InverseIP() {
  std::array<std::uint8_t, 64> inv{};
  // Inverting the map gives the final permutation, which undoes IP.
  for (int i = 0; i < 64; ++i) inv[IP[i] - 1] = static_cast<std::uint8_t>(i + 1);
  return inv;
}
constexpr std::array<std::uint8_t, 64> FPMap = InverseIP();

struct TDESTables {
  TPermutation64 Initial{IP};
  TPermutation64 Final{FPMap.data()};
  // SP[i][six bits b1..b6] = P(S-box i's output placed at bits 4i+1..4i+4).
  std::array<std::array<std::uint32_t, 64>, 8> SP{};
  constexpr TDESTables() {
    for (int i = 0; i < 8; ++i) {
      for (int v = 0; v < 64; ++v) {
        // v holds b1..b6 with b1 as bit 5. The row is b1b6 and the column b2..b5, so v = 33
        // (100001) reads row 3, column 0.
        const int row = ((v >> 4) & 2) | (v & 1);
        const int col = (v >> 1) & 15;
        const std::uint32_t s = SBox[i][row * 16 + col];
        // S-box i's four output bits go to FIPS bits 4i+1..4i+4, with box 0 in the top nibble,
        // before P is applied.
        const std::uint32_t placed = s << (28 - 4 * i);
        std::uint32_t p = 0;
        for (int k = 0; k < 32; ++k) {
          // Output bit k+1 is input bit PBox[k], so P is folded into each entry and a round needs
          // only eight lookups and xors.
          if (placed & (0x80000000u >> (PBox[k] - 1))) p |= 0x80000000u >> k;
        }
        SP[i][v] = p;
      }
    }
  }
};

// constexpr makes the tables constant-initialised, so no start-up code or ordering is needed
// before first use.
constexpr TDESTables Tables;

inline std::uint32_t Rotl(std::uint32_t X, int N) {
  // The N == 0 case avoids a shift by 32, which is undefined for a 32-bit value.
  return N == 0 ? X : (X << N) | (X >> (32 - N));
}

std::uint64_t LoadBE64(const std::uint8_t* P) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | P[i];
  return v;
}
void StoreBE64(std::uint8_t* P, std::uint64_t V) {
  for (int i = 7; i >= 0; --i) {
    P[i] = static_cast<std::uint8_t>(V);
    V >>= 8;
  }
}

// The arguments are block size, key size and user-area bytes. 256 bytes hold two schedules of 32
// words (16 rounds times 2 words), and 768 bytes hold six.
const TCipherMeta Meta1DES("TCipher_1DES", 8, 8, 256,
                           [](const std::string& Password, TProtection* AProtection) -> TCipher* {
                             return new TCipher_1DES(Password, AProtection);
                           });
const TCipherMeta Meta3DES("TCipher_3DES", 8, 24, 768,
                           [](const std::string& Password, TProtection* AProtection) -> TCipher* {
                             return new TCipher_3DES(Password, AProtection);
                           });
const TCipherMeta Meta3TDES("TCipher_3TDES", 24, 24, 768,
                            [](const std::string& Password, TProtection* AProtection) -> TCipher* {
                              return new TCipher_3TDES(Password, AProtection);
                            });

// Exchanges words 1 and 2 (bytes 4 to 7 and 8 to 11) of a 24-byte block.
void SwapWords12(std::uint8_t* Block) {
  // The temporary is needed because words 1 and 2 swap places.
  std::uint8_t t[4];
  std::memcpy(t, Block + 4, 4);
  std::memmove(Block + 4, Block + 8, 4);
  std::memcpy(Block + 8, t, 4);
}

}  // namespace

// --- TCipher_1DES ------------------------------------------------------------------------

TCipher_1DES::TCipher_1DES(const std::string& Password, TProtection* AProtection)
    : TCipher(Class(), AProtection) {
  // Keying happens in the most-derived constructor, since only there does InitKey dispatch to this
  // class's Init and block methods.
  KeyWithPassword(Password);
}

TCipherClass TCipher_1DES::Class() {
  return &Meta1DES;
}

const void* TCipher_1DES::TestVector() {
  throw rtl::Exception("TCipher_1DES.TestVector not implemented");
}

void TCipher_1DES::MakeSchedule(const std::uint8_t* Key, bool Decrypt, std::uint32_t* Schedule) {
  // Only the 56 bits named by PC1 are read, so 8 of the 64 key bits do not change the schedule.
  const std::uint64_t key = LoadBE64(Key);
  // C and D halves of PC-1, 28 bits each, bit 1 of each half as its most significant.
  std::uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | static_cast<std::uint32_t>((key >> (64 - PC1[i])) & 1);
    d = (d << 1) | static_cast<std::uint32_t>((key >> (64 - PC1[28 + i])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < Shifts[round]; ++s) {
      // Each half rotates left within 28 bits; the mask drops the bit shifted past bit 28.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const std::uint64_t cd = (std::uint64_t{c} << 28) | d;  // bit 1 at position 55
    std::uint32_t words[2] = {0, 0};
    for (int g = 0; g < 8; ++g) {
      std::uint32_t group = 0;
      for (int b = 0; b < 6; ++b) {
        // PC-2 numbers are 1-based over the 56-bit C‖D, whose bit 1 sits at position 55, hence the
        // shift 56 - PC2.
        group = (group << 1) | static_cast<std::uint32_t>((cd >> (56 - PC2[6 * g + b])) & 1);
      }
      // Even groups go to word 0 and odd groups to word 1, at bits 26, 18, 10 and 2. This matches
      // where f finds the expansion groups, so a single xor per word adds the round key.
      words[g % 2] |= group << (26 - 8 * (g / 2));
    }
    // A decryption schedule stores the round keys in reverse, so DESBlock runs the same loop for
    // both directions.
    const int slot = Decrypt ? 15 - round : round;
    Schedule[2 * slot] = words[0];
    Schedule[2 * slot + 1] = words[1];
  }
}

void TCipher_1DES::DESBlock(const std::uint32_t* Schedule, std::uint8_t* Block) {
  // The 64-bit block is read big-endian and passed through IP, then split into L (high word) and R
  // (low word).
  const std::uint64_t x = Tables.Initial.Apply(LoadBE64(Block));
  std::uint32_t l = static_cast<std::uint32_t>(x >> 32);
  std::uint32_t r = static_cast<std::uint32_t>(x);
  const auto& SP = Tables.SP;
  auto f = [&](std::uint32_t R, const std::uint32_t* K) {
    // Rotl by 31 is ROTR(R, 1), which lines the even expansion groups up with K[0]. Rotl by 3 does
    // the same for the odd groups and K[1].
    const std::uint32_t even = Rotl(R, 31) ^ K[0];
    const std::uint32_t odd = Rotl(R, 3) ^ K[1];
    return SP[0][(even >> 26) & 63] ^ SP[2][(even >> 18) & 63] ^ SP[4][(even >> 10) & 63] ^
           SP[6][(even >> 2) & 63] ^ SP[1][(odd >> 26) & 63] ^ SP[3][(odd >> 18) & 63] ^
           SP[5][(odd >> 10) & 63] ^ SP[7][(odd >> 2) & 63];
  };
  // Two rounds per pass update l and r in turn, so no swap is needed. After an even number of
  // rounds l is L and r is R again.
  for (int round = 0; round < 16; round += 2) {
    l ^= f(r, Schedule + 2 * round);
    r ^= f(l, Schedule + 2 * round + 2);
  }
  // The output is R16‖L16, the usual final swap, followed by the inverse of IP.
  StoreBE64(Block, Tables.Final.Apply((std::uint64_t{r} << 32) | l));
}

void TCipher_1DES::Init(const void* Key, std::int32_t Size, const void* IVector) {
  // CheckKeySize wipes the old key and areas first, and may cut or reject the length.
  Size = CheckKeySize(Size);
  std::uint8_t key[8] = {};
  // Key bytes past Size stay zero.
  if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
  MakeSchedule(key, false, UserWords());
  MakeSchedule(key, true, UserWords() + ScheduleWords);
  WipeBytes(key, sizeof key);
  // FinishInit runs last because with a nullptr vector it encrypts the vector, which needs the
  // schedule just built.
  FinishInit(IVector);
}

void TCipher_1DES::EncodeBlock(void* Data) const {
  DESBlock(UserWords(), static_cast<std::uint8_t*>(Data));
}

void TCipher_1DES::DecodeBlock(void* Data) const {
  DESBlock(UserWords() + ScheduleWords, static_cast<std::uint8_t*>(Data));
}

// --- TCipher_3DES ------------------------------------------------------------------------

TCipher_3DES::TCipher_3DES(const std::string& Password, TProtection* AProtection)
    : TCipher_1DES(Class(), AProtection) {
  KeyWithPassword(Password);
}

TCipherClass TCipher_3DES::Class() {
  return &Meta3DES;
}

const void* TCipher_3DES::TestVector() {
  throw rtl::Exception("TCipher_3DES.TestVector not implemented 24");
}

void TCipher_3DES::Init(const void* Key, std::int32_t Size, const void* IVector) {
  Size = CheckKeySize(Size);
  std::uint8_t key[24] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
  // Schedules 0 to 2 encrypt as E(k1), D(k2), E(k3). Schedules 3 to 5 undo that in reverse as
  // D(k3), E(k2), D(k1), with k1, k2 and k3 the three 8-byte thirds of the key.
  std::uint32_t* s = UserWords();
  MakeSchedule(key, false, s + 0 * ScheduleWords);
  MakeSchedule(key + 8, true, s + 1 * ScheduleWords);
  MakeSchedule(key + 16, false, s + 2 * ScheduleWords);
  MakeSchedule(key + 16, true, s + 3 * ScheduleWords);
  MakeSchedule(key + 8, false, s + 4 * ScheduleWords);
  MakeSchedule(key, true, s + 5 * ScheduleWords);
  WipeBytes(key, sizeof key);
  FinishInit(IVector);
}

void TCipher_3DES::EncodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  // Applies the three encryption stages in sequence to the same 8 bytes.
  for (int i = 0; i < 3; ++i) DESBlock(UserWords() + i * ScheduleWords, block);
}

void TCipher_3DES::DecodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  // Runs schedules 3 to 5, the inverse of EncodeBlock's stages taken in reverse.
  for (int i = 3; i < 6; ++i) DESBlock(UserWords() + i * ScheduleWords, block);
}

// --- TCipher_3TDES -----------------------------------------------------------------------

TCipher_3TDES::TCipher_3TDES(const std::string& Password, TProtection* AProtection)
    : TCipher_3DES(Class(), AProtection) {
  // Init comes from TCipher_3DES, but keying here makes FinishInit and InitKey use this class's
  // 24-byte EncodeBlock.
  KeyWithPassword(Password);
}

TCipherClass TCipher_3TDES::Class() {
  return &Meta3TDES;
}

const void* TCipher_3TDES::TestVector() {
  throw rtl::Exception("TCipher_3TDES.TestVector not implemented 25");
}

void TCipher_3TDES::EncodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  // Each stage codes the three 8-byte parts on their own with the same schedule. Between stages,
  // words 1 and 2 are exchanged so that the parts mix.
  for (int stage = 0; stage < 3; ++stage) {
    if (stage > 0) SwapWords12(block);
    for (int part = 0; part < 3; ++part)
      DESBlock(UserWords() + stage * ScheduleWords, block + 8 * part);
  }
}

void TCipher_3TDES::DecodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  for (int stage = 3; stage < 6; ++stage) {
    // Decoding runs schedules 3 to 5 with a swap before stages 4 and 5. Because the swap is its
    // own inverse, this exactly undoes EncodeBlock in reverse order.
    if (stage > 3) SwapWords12(block);
    for (int part = 0; part < 3; ++part)
      DESBlock(UserWords() + stage * ScheduleWords, block + 8 * part);
  }
}
