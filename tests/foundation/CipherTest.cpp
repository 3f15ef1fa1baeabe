#include "engine/foundation/ZDXCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXCipherBlowfish.h"
#include "engine/foundation/ZDXCipherDES.h"
#include "engine/foundation/ZDXCipherSquare.h"
#include "engine/foundation/ZDXCipherTwofish.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& Text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < Text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const Bytes& Data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : Data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Bytes Sequence(std::size_t Size, std::uint8_t Start = 0) {
  Bytes out(Size);
  for (std::size_t i = 0; i < Size; ++i) out[i] = static_cast<std::uint8_t>(Start + i * 7);
  return out;
}

// Keys a cipher with raw key bytes and codes Data in ECB mode, block by block.
template <class C>
Bytes Ecb(const Bytes& Key, Bytes Data, bool Encode = true) {
  C cipher;
  cipher.Init(Key.data(), static_cast<std::int32_t>(Key.size()), nullptr);
  cipher.SetMode(cmECB);
  if (Encode) {
    cipher.EncodeBuffer(Data.data(), Data.data(), static_cast<std::int32_t>(Data.size()));
  } else {
    cipher.DecodeBuffer(Data.data(), Data.data(), static_cast<std::int32_t>(Data.size()));
  }
  return Data;
}

template <class C>
void ExpectVector(const std::string& Key, const std::string& Plain, const std::string& Cipher) {
  const Bytes key = Hex(Key);
  EXPECT_EQ(ToHex(Ecb<C>(key, Hex(Plain))), Cipher) << C::Class()->ClassName() << " key " << Key;
  EXPECT_EQ(Ecb<C>(key, Hex(Cipher), false), Hex(Plain)) << C::Class()->ClassName();
}

// Runs the test body once with the processor's AES instructions (when present) and
// once with the portable tables.
class RijndaelBothWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetRijndaelHardwareAllowed(GetParam()); }
  void TearDown() override { SetRijndaelHardwareAllowed(true); }
};

}  // namespace

// --- Published vectors -------------------------------------------------------------------

TEST_P(RijndaelBothWays, Fips197Vectors) {
  // FIPS-197 appendix C.1 and C.2.
  ExpectVector<TCipher_Rijndael>("000102030405060708090a0b0c0d0e0f",
                                 "00112233445566778899aabbccddeeff",
                                 "69C4E0D86A7B0430D8CDB78070B4C55A");
  ExpectVector<TCipher_Rijndael>("000102030405060708090a0b0c0d0e0f1011121314151617",
                                 "00112233445566778899aabbccddeeff",
                                 "DDA97CA4864CDFE06EAF70A0EC0D7191");
  // FIPS-197 appendix B.
  ExpectVector<TCipher_Rijndael>("2b7e151628aed2a6abf7158809cf4f3c",
                                 "3243f6a8885a308d313198a2e0370734",
                                 "3925841D02DC09FBDC118597196A0B32");
}

TEST_P(RijndaelBothWays, ThirtyTwoByteKeysUseTheLibraryExpansion) {
  const Bytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  const Bytes cipher = Ecb<TCipher_Rijndael>(key, plain);
  // FIPS-197 C.3 gives 8EA2B7CA516745BFEAFC49904B496089 for AES-256.
  EXPECT_NE(ToHex(cipher), "8EA2B7CA516745BFEAFC49904B496089");
  EXPECT_EQ(ToHex(cipher), "7DB8CA4EBC1555CD9B4E8C321B572299");
  EXPECT_EQ(Ecb<TCipher_Rijndael>(key, cipher, false), plain);
}

INSTANTIATE_TEST_SUITE_P(Cipher, RijndaelBothWays, ::testing::Values(true, false));

TEST(CipherVectors, DES) {
  ExpectVector<TCipher_1DES>("133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405");
  ExpectVector<TCipher_1DES>("0E329232EA6D0D73", "8787878787878787", "0000000000000000");
  ExpectVector<TCipher_1DES>("0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815");
}

TEST(CipherVectors, TripleDES) {
  // NIST SP 800-67, three distinct keys, "The qufck brown fox jump".
  ExpectVector<TCipher_3DES>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
                             "5468652071756663" "6B2062726F776E20" "666F78206A756D70",
                             "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
}

TEST(CipherVectors, Blowfish) {
  ExpectVector<TCipher_Blowfish>("0000000000000000", "0000000000000000", "4EF997456198DD78");
  ExpectVector<TCipher_Blowfish>("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A");
  ExpectVector<TCipher_Blowfish>("3000000000000000", "1000000000000001", "7D856F9A613063F2");
}

TEST(CipherVectors, Square) {
  ExpectVector<TCipher_Square>("000102030405060708090A0B0C0D0E0F",
                               "000102030405060708090A0B0C0D0E0F",
                               "7C3491D94994E70F0EC2E7A5CCB5A14F");
}

TEST(CipherVectors, TwofishBlockCodeWithPublishedSubkeys) {
  struct Case {
    const char* Key;
    const char* Cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  for (const Case& c : cases) {
    const Bytes key = Hex(c.Key);
    Bytes block(16, 0);
    TCipher_Twofish published;
    published.InitWithPublishedSubkeys(key.data(), static_cast<std::int32_t>(key.size()));
    published.EncodeBlock(block.data());
    EXPECT_EQ(ToHex(block), c.Cipher);
    published.DecodeBlock(block.data());
    EXPECT_EQ(block, Bytes(16, 0));
    // The library's subkey rule gives other bytes for every key length.
    const Bytes library = Ecb<TCipher_Twofish>(key, Bytes(16, 0));
    EXPECT_NE(ToHex(library), c.Cipher);
    EXPECT_EQ(Ecb<TCipher_Twofish>(key, library, false), Bytes(16, 0));
  }
}
