#include "engine/foundation/ZDXCipherSquare.h"

#include "platform/rtl/ByteOrder.h"

#include <array>
#include <cstring>

// The state is four rows of four bytes, row i being bytes 4i..4i+3 of the block, read
// as a little-endian word. A round is theta (each row times the polynomial with the
// coefficients G), gamma (the S-box on every byte), pi (transposition) and the key
// addition; the first theta is folded into the round keys, as usual for Square.

namespace {

constexpr unsigned Poly = 0x1F5;  // x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1

constexpr std::uint8_t GfMul(std::uint8_t A, std::uint8_t B) {
  unsigned a = A, r = 0;
  while (B != 0) {
    if (B & 1) r ^= a;
    a <<= 1;
    if (a & 0x100) a ^= Poly;
    B >>= 1;
  }
  return static_cast<std::uint8_t>(r);
}

constexpr std::uint8_t G[4][4] = {{0x02, 0x01, 0x01, 0x03},
                                  {0x03, 0x02, 0x01, 0x01},
                                  {0x01, 0x03, 0x02, 0x01},
                                  {0x01, 0x01, 0x03, 0x02}};

// The columns of the affine map that follows the inversion in the S-box.
constexpr std::uint8_t AffineColumns[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr std::uint8_t AffineConstant = 0xB1;

struct TSquareTables {
  std::array<std::uint8_t, 256> Se{}, Sd{};
  std::array<std::array<std::uint8_t, 4>, 4> InvG{};
  // Te[k][x]: the row that theta makes of S(x) at place k; Td likewise with the inverse.
  std::array<std::array<std::uint32_t, 256>, 4> Te{}, Td{};

  constexpr TSquareTables() {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t inv = 0;
      for (int y = 1; y < 256 && x != 0; ++y) {
        if (GfMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
          inv = static_cast<std::uint8_t>(y);
          break;
        }
      }
      std::uint8_t s = AffineConstant;
      for (int bit = 0; bit < 8; ++bit) {
        if (inv & (1 << bit)) s ^= AffineColumns[bit];
      }
      Se[x] = s;
      Sd[s] = static_cast<std::uint8_t>(x);
    }
    // The inverse of G by Gauss-Jordan elimination over GF(2^8).
    std::uint8_t m[4][8] = {};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m[i][j] = G[i][j];
      m[i][4 + i] = 1;
    }
    for (int col = 0; col < 4; ++col) {
      int pivot = col;
      while (m[pivot][col] == 0) ++pivot;
      for (int j = 0; j < 8; ++j) {
        const std::uint8_t t = m[col][j];
        m[col][j] = m[pivot][j];
        m[pivot][j] = t;
      }
      std::uint8_t inv = 0;
      for (int y = 1; y < 256; ++y) {
        if (GfMul(m[col][col], static_cast<std::uint8_t>(y)) == 1)
          inv = static_cast<std::uint8_t>(y);
      }
      for (int j = 0; j < 8; ++j) m[col][j] = GfMul(m[col][j], inv);
      for (int i = 0; i < 4; ++i) {
        if (i == col || m[i][col] == 0) continue;
        const std::uint8_t f = m[i][col];
        for (int j = 0; j < 8; ++j) m[i][j] ^= GfMul(f, m[col][j]);
      }
    }
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) InvG[i][j] = m[i][4 + j];
    }
    for (int k = 0; k < 4; ++k) {
      for (int x = 0; x < 256; ++x) {
        std::uint32_t te = 0, td = 0;
        for (int j = 0; j < 4; ++j) {
          te |= std::uint32_t{GfMul(Se[x], G[k][j])} << (8 * j);
          td |= std::uint32_t{GfMul(Sd[x], InvG[k][j])} << (8 * j);
        }
        Te[k][x] = te;
        Td[k][x] = td;
      }
    }
  }
};

// Built when the program starts: a constant evaluation of the tables would pass
// the step limits some compilers set.
const TSquareTables Tables;

constexpr int Rounds = 8;
constexpr std::size_t DecryptionKeys = 36;  // words: offset 144 of the user area

inline std::uint32_t Byte(std::uint32_t W, int N) {
  return (W >> (8 * N)) & 0xFF;
}

// Theta on the four rows of a round key, in place.
void Theta(std::uint32_t* Key) {
  for (int i = 0; i < 4; ++i) {
    std::uint32_t r = 0;
    for (int j = 0; j < 4; ++j) {
      std::uint8_t v = 0;
      for (int k = 0; k < 4; ++k) v ^= GfMul(static_cast<std::uint8_t>(Byte(Key[i], k)), G[k][j]);
      r |= std::uint32_t{v} << (8 * j);
    }
    Key[i] = r;
  }
}

// Rounds with the tables T and the S-box S; Rk holds Rounds + 1 round keys.
void Crypt(const std::array<std::array<std::uint32_t, 256>, 4>& T,
           const std::array<std::uint8_t, 256>& S, const std::uint32_t* Rk, std::uint8_t* Block) {
  std::uint32_t s[4], t[4];
  for (int i = 0; i < 4; ++i) s[i] = rtl::ReadLE<std::uint32_t>(Block + 4 * i) ^ Rk[i];
  for (int r = 1; r < Rounds; ++r) {
    Rk += 4;
    for (int i = 0; i < 4; ++i) {
      t[i] = T[0][Byte(s[0], i)] ^ T[1][Byte(s[1], i)] ^ T[2][Byte(s[2], i)] ^ T[3][Byte(s[3], i)] ^
             Rk[i];
    }
    std::memcpy(s, t, sizeof s);
  }
  Rk += 4;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t row = S[Byte(s[0], i)] | (std::uint32_t{S[Byte(s[1], i)]} << 8) |
                              (std::uint32_t{S[Byte(s[2], i)]} << 16) |
                              (std::uint32_t{S[Byte(s[3], i)]} << 24);
    rtl::WriteLE<std::uint32_t>(Block + 4 * i, row ^ Rk[i]);
  }
}

const TCipherMeta SquareMeta("TCipher_Square", 16, 16, 288,
                             [](const std::string& Password, TProtection* AProtection) -> TCipher* {
                               return new TCipher_Square(Password, AProtection);
                             });

}  // namespace

TCipher_Square::TCipher_Square(const std::string& Password, TProtection* AProtection)
    : TCipher(Class(), AProtection) {
  KeyWithPassword(Password);
}

TCipherClass TCipher_Square::Class() {
  return &SquareMeta;
}

const void* TCipher_Square::TestVector() {
  throw rtl::Exception("TCipher_Square.TestVector not implemented 27");
}

void TCipher_Square::Init(const void* Key, std::int32_t Size, const void* IVector) {
  Size = CheckKeySize(Size);
  std::uint8_t key[16] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
  std::uint32_t* e = UserWords();
  std::uint32_t* d = e + DecryptionKeys;
  for (int i = 0; i < 4; ++i) e[i] = rtl::ReadLE<std::uint32_t>(key + 4 * i);
  for (int t = 1; t <= Rounds; ++t) {
    std::uint32_t* prev = e + 4 * (t - 1);
    std::uint32_t* next = e + 4 * t;
    next[0] = prev[0] ^ ((prev[3] >> 8) | (prev[3] << 24)) ^ (1u << (t - 1));
    for (int i = 1; i < 4; ++i) next[i] = prev[i] ^ next[i - 1];
    std::memcpy(d + 4 * (Rounds - t), next, 4 * sizeof(std::uint32_t));
    Theta(prev);
  }
  std::memcpy(d + 4 * Rounds, e, 4 * sizeof(std::uint32_t));
  WipeBytes(key, sizeof key);
  FinishInit(IVector);
}

void TCipher_Square::EncodeBlock(void* Data) const {
  Crypt(Tables.Te, Tables.Se, UserWords(), static_cast<std::uint8_t*>(Data));
}

void TCipher_Square::DecodeBlock(void* Data) const {
  Crypt(Tables.Td, Tables.Sd, UserWords() + DecryptionKeys, static_cast<std::uint8_t*>(Data));
}
