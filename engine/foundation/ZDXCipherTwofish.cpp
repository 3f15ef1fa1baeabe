/*
 * Implements Twofish encryption and decryption of 16-byte blocks for the TCipher framework.
 * Compile-time tables hold the q permutations and the columns of the MDS matrix. MakeKey uses
 * these tables, through HByte and H, to derive 40 round subkeys and a 4 x 256 word table that
 * merges the key-dependent S-boxes with the MDS multiply, and stores both in the cipher's user
 * words. EncodeBlock and DecodeBlock read only those words, so Init or InitWithPublishedSubkeys
 * must run before any block is processed. The block methods are const and write only to the block
 * they are given.
 */
#include "engine/foundation/ZDXCipherTwofish.h"

#include "platform/rtl/ByteOrder.h"

#include <array>
#include <cstring>

namespace {

// The 4-bit permutations from which q0 and q1 are built.
constexpr std::uint8_t Q0T[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr std::uint8_t Q1T[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

// Rotates a 4-bit value right by one place and drops any bits above the low four; for example, 0x1
// becomes 0x8.
constexpr std::uint8_t Ror4(std::uint8_t X) {
  return static_cast<std::uint8_t>(((X >> 1) | (X << 3)) & 15);
}

// Builds one q byte permutation from four 4-bit tables: X is split into its high nibble a and low
// nibble b, which are mixed and passed through two table stages, and the result is reassembled
// with b as the high nibble.
constexpr std::uint8_t QPermute(const std::uint8_t (&T)[4][16], std::uint8_t X) {
  std::uint8_t a = X >> 4, b = X & 15;
  std::uint8_t a1 = a ^ b;
  // Multiplying by 8 moves the low bit of a to bit 3 and the mask drops the rest; for example, a =
  // 0x3 gives 0x18, which is masked to 0x8.
  std::uint8_t b1 = static_cast<std::uint8_t>((a ^ Ror4(b) ^ (8 * a)) & 15);
  a = T[0][a1];
  b = T[1][b1];
  a1 = a ^ b;
  b1 = static_cast<std::uint8_t>((a ^ Ror4(b) ^ (8 * a)) & 15);
  a = T[2][a1];
  b = T[3][b1];
  return static_cast<std::uint8_t>((b << 4) | a);
}

// Multiplication in GF(2^8) modulo the given polynomial.
constexpr std::uint8_t GfMul(std::uint8_t A, std::uint8_t B, unsigned Poly) {
  // Shift-and-add product: each set bit of B adds the current multiple of A, and A is reduced by
  // Poly whenever doubling carries into bit 8, so the result stays below 256.
  unsigned a = A, r = 0;
  while (B != 0) {
    if (B & 1) r ^= a;
    a <<= 1;
    if (a & 0x100) a ^= Poly;
    B >>= 1;
  }
  return static_cast<std::uint8_t>(r);
}

// The MDS matrix is multiplied with MdsPoly and the Reed-Solomon key code with RsPoly; swapping
// the two would change every table and every key schedule.
constexpr unsigned MdsPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned RsPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr std::uint8_t Mds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                    {0x5B, 0xEF, 0xEF, 0x01},
                                    {0xEF, 0x5B, 0x01, 0xEF},
                                    {0xEF, 0x01, 0xEF, 0x5B}};
// Each row turns the eight bytes of one 64-bit key unit into one byte of an S-box key word, so the
// four rows together yield a full 32-bit word.
constexpr std::uint8_t Rs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                   {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                   {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                   {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Holds q0, q1 and the MDS columns, so that H and the S-box build need only table lookups.
struct TTwofishTables {
  std::array<std::uint8_t, 256> Q0{}, Q1{};
  // MdsCol[j][x]: column j of the MDS matrix times x, as a little-endian word.
  std::array<std::array<std::uint32_t, 256>, 4> MdsCol{};
  constexpr TTwofishTables() {
    for (int x = 0; x < 256; ++x) {
      Q0[x] = QPermute(Q0T, static_cast<std::uint8_t>(x));
      Q1[x] = QPermute(Q1T, static_cast<std::uint8_t>(x));
      for (int j = 0; j < 4; ++j) {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
          // Row i of column j lands in byte i, so XORing the MdsCol entries for the four bytes
          // gives the full MDS product as a little-endian word.
          w |= std::uint32_t{GfMul(static_cast<std::uint8_t>(x), Mds[i][j], MdsPoly)} << (8 * i);
        }
        MdsCol[j][x] = w;
      }
    }
  }
};

// A constexpr object at namespace scope is constant-initialised, so the block code never sees
// these tables unfilled.
constexpr TTwofishTables Tables;

inline std::uint32_t Byte(std::uint32_t W, int N) {
  return (W >> (8 * N)) & 0xFF;
}
// Rol and Ror need N in 1..31, because a shift by 32 is undefined; the callers here use only 1, 8
// and 9.
inline std::uint32_t Rol(std::uint32_t X, int N) {
  return (X << N) | (X >> (32 - N));
}
inline std::uint32_t Ror(std::uint32_t X, int N) {
  return (X >> N) | (X << (32 - N));
}

// The byte chain of h before the MDS matrix: byte Index of X through the q permutations
// xored with the key words L[0..K-1].
std::uint8_t HByte(int Index, std::uint8_t X, const std::uint32_t* L, int K) {
  const auto& q0 = Tables.Q0;
  const auto& q1 = Tables.Q1;
  // q of each stage per byte position, from the outermost (applied last) inwards.
  static constexpr bool UseQ1[5][4] = {
      {true, false, true, false},  // after L[0]
      {false, false, true, true},  // after L[1]
      {false, true, false, true},  // first, before L[1]
      {true, true, false, false},  // before L[2]
      {true, false, false, true},  // before L[3]
  };
  // Index selects the byte position, so the same stage can apply different q permutations to
  // different bytes.
  auto q = [&](int Stage, std::uint8_t V) { return UseQ1[Stage][Index] ? q1[V] : q0[V]; };
  std::uint8_t y = X;
  // Longer keys add stages on the inside: K = 4 starts with stage 4 and L[3], K = 3 starts with
  // stage 3 and L[2], and K = 2 starts directly at stage 2. L must hold at least K words.
  if (K == 4) y = static_cast<std::uint8_t>(q(4, y) ^ Byte(L[3], Index));
  if (K >= 3) y = static_cast<std::uint8_t>(q(3, y) ^ Byte(L[2], Index));
  y = static_cast<std::uint8_t>(q(2, y) ^ Byte(L[1], Index));
  y = static_cast<std::uint8_t>(q(1, y) ^ Byte(L[0], Index));
  return q(0, y);
}

// The h function: each byte of X goes through its q chain and is multiplied by its MDS column, and
// the four partial words are combined with XOR.
std::uint32_t H(std::uint32_t X, const std::uint32_t* L, int K) {
  std::uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    r ^= Tables.MdsCol[i][HByte(i, static_cast<std::uint8_t>(Byte(X, i)), L, K)];
  }
  return r;
}

// Number of round-subkey words at the start of the user area; the merged S-box table follows
// directly after them.
constexpr std::size_t SubkeyWords = 40;

// 4256 equals (40 + 4 * 256) * 4, the number of bytes MakeKey writes through UserWords.
const TCipherMeta TwofishMeta("TCipher_Twofish", 16, 32, 4256,
                              [](const std::string& Password,
                                 TProtection* AProtection) -> TCipher* {
                                return new TCipher_Twofish(Password, AProtection);
                              });

}  // namespace

TCipher_Twofish::TCipher_Twofish(const std::string& Password, TProtection* AProtection)
    : TCipher(Class(), AProtection) {
  KeyWithPassword(Password);
}

TCipherClass TCipher_Twofish::Class() {
  return &TwofishMeta;
}

const void* TCipher_Twofish::TestVector() {
  throw rtl::Exception("TCipher_Twofish.TestVector not implemented 26");
}

// Derives the subkeys and the S-box table with the library's odd-subkey rule, then passes the
// initialisation vector on to FinishInit.
void TCipher_Twofish::Init(const void* Key, std::int32_t Size, const void* IVector) {
  MakeKey(Key, Size, false);
  FinishInit(IVector);
}

// Uses the same key schedule but with the published subkey rule, and gives FinishInit no
// initialisation vector.
void TCipher_Twofish::InitWithPublishedSubkeys(const void* Key, std::int32_t Size) {
  MakeKey(Key, Size, true);
  FinishInit(nullptr);
}

void TCipher_Twofish::MakeKey(const void* Key, std::int32_t Size, bool PublishedSubkeys) {
  Size = CheckKeySize(Size);
  std::uint8_t key[32] = {};
  // The copy length is the value CheckKeySize returns, which must not exceed 32; the unused tail
  // of the buffer stays zero as padding.
  if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
  // For example, a 20-byte key gives k = 3, so 24 bytes are used, the last four of them zero.
  const int k = Size <= 16 ? 2 : Size <= 24 ? 3 : 4;  // key length in 64-bit units

  std::uint32_t me[4] = {}, mo[4] = {}, sKey[4] = {};
  // me takes bytes 8i..8i+3 and mo takes bytes 8i+4..8i+7 of each 64-bit unit; words at index k
  // and above stay zero, and H never reads them.
  for (int i = 0; i < k; ++i) {
    me[i] = rtl::ReadLE<std::uint32_t>(key + 8 * i);
    mo[i] = rtl::ReadLE<std::uint32_t>(key + 8 * i + 4);
    // S-box key word i from key bytes 8i .. 8i+7 by the Reed-Solomon code; the S-box
    // key list runs in reverse order.
    std::uint32_t s = 0;
    for (int row = 0; row < 4; ++row) {
      std::uint8_t v = 0;
      for (int col = 0; col < 8; ++col) v ^= GfMul(key[8 * i + col], Rs[row][col], RsPoly);
      s |= std::uint32_t{v} << (8 * row);
    }
    sKey[k - 1 - i] = s;
  }

  std::uint32_t* user = UserWords();
  // Multiplying by rho repeats one byte in all four positions: for i = 3 the even input is
  // 0x06060606 and the odd input is 0x07070707. The largest multiple, 39 * rho, still has no
  // carries between bytes.
  constexpr std::uint32_t rho = 0x01010101;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::uint32_t a = H(2 * i * rho, me, k);
    const std::uint32_t b = Rol(H((2 * i + 1) * rho, mo, k), 8);
    // The sums wrap modulo 2^32 and form the pseudo-Hadamard step that produces each even subkey.
    user[2 * i] = a + b;
    user[2 * i + 1] = Rol(PublishedSubkeys ? a + 2 * b : a + (b >> 1), 9);
  }
  // Full keying: S-box and MDS column merged per byte position.
  std::uint32_t* sbox = user + SubkeyWords;
  // Precomputes the h result with the S-box key for every byte position i and byte value x, so
  // that G0 and G1 each need only four lookups and three XORs.
  for (int i = 0; i < 4; ++i) {
    for (int x = 0; x < 256; ++x) {
      sbox[256 * i + x] = Tables.MdsCol[i][HByte(i, static_cast<std::uint8_t>(x), sKey, k)];
    }
  }
  // Clears the local copies of the key material before returning.
  WipeBytes(key, sizeof key);
  WipeBytes(me, sizeof me);
  WipeBytes(mo, sizeof mo);
  WipeBytes(sKey, sizeof sKey);
}

namespace {

// Table form of g: byte n of X indexes the n-th block of 256 words in S.
inline std::uint32_t G0(const std::uint32_t* S, std::uint32_t X) {
  return S[Byte(X, 0)] ^ S[256 + Byte(X, 1)] ^ S[512 + Byte(X, 2)] ^ S[768 + Byte(X, 3)];
}
// G1 equals G0 applied to X rotated left by 8 bits; feeding byte 3 to the first block does the
// rotation without a separate step.
inline std::uint32_t G1(const std::uint32_t* S, std::uint32_t X) {
  return S[Byte(X, 3)] ^ S[256 + Byte(X, 0)] ^ S[512 + Byte(X, 1)] ^ S[768 + Byte(X, 2)];
}

}  // namespace

void TCipher_Twofish::EncodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  const std::uint32_t* K = UserWords();
  const std::uint32_t* S = K + SubkeyWords;
  // Input whitening with K[0..3].
  std::uint32_t r0 = rtl::ReadLE<std::uint32_t>(block) ^ K[0],
                r1 = rtl::ReadLE<std::uint32_t>(block + 4) ^ K[1],
                r2 = rtl::ReadLE<std::uint32_t>(block + 8) ^ K[2],
                r3 = rtl::ReadLE<std::uint32_t>(block + 12) ^ K[3];
  // Each pass does two rounds, and the second uses r2 and r3 as the function input instead of
  // swapping the halves. round therefore advances by two, and 8 + 2 * round runs from K[8..11]
  // when round is 0 to K[36..39] when round is 14.
  for (int round = 0; round < 16; round += 2) {
    std::uint32_t t0 = G0(S, r0), t1 = G1(S, r1);
    // t0 + t1 and t0 + 2 * t1 form the pseudo-Hadamard transform, with every sum wrapping modulo
    // 2^32; r2 is XORed and then rotated right, while r3 is rotated left and then XORed.
    r2 = Ror(r2 ^ (t0 + t1 + K[8 + 2 * round]), 1);
    r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + K[9 + 2 * round]);
    t0 = G0(S, r2);
    t1 = G1(S, r3);
    r0 = Ror(r0 ^ (t0 + t1 + K[10 + 2 * round]), 1);
    r1 = Rol(r1, 1) ^ (t0 + 2 * t1 + K[11 + 2 * round]);
  }
  // The words leave in the order r2, r3, r0, r1 with output whitening K[4..7]; DecodeBlock reads
  // them back in this same order.
  rtl::WriteLE<std::uint32_t>(block, r2 ^ K[4]);
  rtl::WriteLE<std::uint32_t>(block + 4, r3 ^ K[5]);
  rtl::WriteLE<std::uint32_t>(block + 8, r0 ^ K[6]);
  rtl::WriteLE<std::uint32_t>(block + 12, r1 ^ K[7]);
}

// Inverse of EncodeBlock: the K[4..7] whitening is removed first, the round pairs run from the
// last back to the first, and K[0..3] is removed at the end.
void TCipher_Twofish::DecodeBlock(void* Data) const {
  auto* block = static_cast<std::uint8_t*>(Data);
  const std::uint32_t* K = UserWords();
  const std::uint32_t* S = K + SubkeyWords;
  std::uint32_t r2 = rtl::ReadLE<std::uint32_t>(block) ^ K[4],
                r3 = rtl::ReadLE<std::uint32_t>(block + 4) ^ K[5],
                r0 = rtl::ReadLE<std::uint32_t>(block + 8) ^ K[6],
                r1 = rtl::ReadLE<std::uint32_t>(block + 12) ^ K[7];
  for (int round = 14; round >= 0; round -= 2) {
    std::uint32_t t0 = G0(S, r2), t1 = G1(S, r3);
    // Each step of encoding is undone in reverse order: r0 was XORed and then rotated right, so
    // here it is rotated left before the XOR, while r1 is XORed before being rotated right.
    r0 = Rol(r0, 1) ^ (t0 + t1 + K[10 + 2 * round]);
    r1 = Ror(r1 ^ (t0 + 2 * t1 + K[11 + 2 * round]), 1);
    t0 = G0(S, r0);
    t1 = G1(S, r1);
    r2 = Rol(r2, 1) ^ (t0 + t1 + K[8 + 2 * round]);
    r3 = Ror(r3 ^ (t0 + 2 * t1 + K[9 + 2 * round]), 1);
  }
  rtl::WriteLE<std::uint32_t>(block, r0 ^ K[0]);
  rtl::WriteLE<std::uint32_t>(block + 4, r1 ^ K[1]);
  rtl::WriteLE<std::uint32_t>(block + 8, r2 ^ K[2]);
  rtl::WriteLE<std::uint32_t>(block + 12, r3 ^ K[3]);
}
