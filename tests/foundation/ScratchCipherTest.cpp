// The scratch-file cipher: AES-256 against the FIPS-197 vector, XTS against a vector
// of IEEE 1619 and against a plain model built from single blocks, at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXScratchCipher.h"

namespace {

std::vector<std::uint8_t> HexBytes(const std::string& Text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// XTS as IEEE 1619 states it, one block at a time.
std::vector<std::uint8_t> ModelEncrypt(const std::vector<std::uint8_t>& Key, std::uint64_t Unit,
                                       std::vector<std::uint8_t> Data) {
  std::vector<std::uint8_t> tweakKey(Key.begin() + 32, Key.end());
  tweakKey.resize(64);  // the second half is not used by EncryptBlock
  const TZDXScratchCipher data(Key.data());
  const TZDXScratchCipher tweak(tweakKey.data());
  std::uint8_t t[16] = {};
  for (int i = 0; i < 8; ++i) t[i] = static_cast<std::uint8_t>(Unit >> (8 * i));
  tweak.EncryptBlock(t);
  for (std::size_t at = 0; at < Data.size(); at += 16) {
    for (int i = 0; i < 16; ++i) Data[at + i] ^= t[i];
    data.EncryptBlock(&Data[at]);
    for (int i = 0; i < 16; ++i) Data[at + i] ^= t[i];
    const int carry = t[15] >> 7;
    for (int i = 15; i > 0; --i) t[i] = static_cast<std::uint8_t>((t[i] << 1) | (t[i - 1] >> 7));
    t[0] = static_cast<std::uint8_t>((t[0] << 1) ^ (carry ? 0x87 : 0));
  }
  return Data;
}

class ScratchCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TZDXScratchCipher::Available()) GTEST_SKIP() << "no AES instructions";
  }
};

TEST_F(ScratchCipherTest, BlockIsAes256) {
  std::vector<std::uint8_t> key =
      HexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  key.resize(TZDXScratchCipher::KeySize);
  const TZDXScratchCipher cipher(key.data());
  std::vector<std::uint8_t> block = HexBytes("00112233445566778899aabbccddeeff");
  cipher.EncryptBlock(block.data());
  EXPECT_EQ(block, HexBytes("8ea2b7ca516745bfeafc49904b496089"));
}

TEST_F(ScratchCipherTest, XtsVectorOfIeee1619) {
  // Vector 10: XTS-AES-256, data unit 0xff, the bytes 0 to 255 twice.
  const std::vector<std::uint8_t> key = HexBytes(
      "2718281828459045235360287471352662497757247093699959574966967627"
      "3141592653589793238462643383279502884197169399375105820974944592");
  std::vector<std::uint8_t> data(512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::uint8_t> plain = data;
  const TZDXScratchCipher cipher(key.data());
  cipher.Encrypt(0xFF, data.data(), data.size());
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 32),
            HexBytes("1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b"));
  cipher.Decrypt(0xFF, data.data(), data.size());
  EXPECT_EQ(data, plain);
}

// Sizes around the eight blocks coded at once, units far apart: the cipher agrees with
// the model, decodes back, and equal data under other units differs.
TEST_F(ScratchCipherTest, AgreesWithAModelAndDecodesBack) {
  std::mt19937_64 random(1619);
  for (const std::size_t blocks : {1u, 7u, 8u, 9u, 17u, 64u, 256u}) {
    std::vector<std::uint8_t> key(TZDXScratchCipher::KeySize);
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    const TZDXScratchCipher cipher(key.data());
    std::vector<std::uint8_t> plain(blocks * 16);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random() % 3);
    for (const std::uint64_t unit :
         {std::uint64_t{0}, std::uint64_t{1}, random(), ~std::uint64_t{0}}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, unit " + std::to_string(unit));
      std::vector<std::uint8_t> data = plain;
      cipher.Encrypt(unit, data.data(), data.size());
      EXPECT_EQ(data, ModelEncrypt(key, unit, plain));
      std::vector<std::uint8_t> other = plain;
      cipher.Encrypt(unit + 1, other.data(), other.size());
      EXPECT_NE(std::vector<std::uint8_t>(data.begin(), data.begin() + 16),
                std::vector<std::uint8_t>(other.begin(), other.begin() + 16));
      cipher.Decrypt(unit, data.data(), data.size());
      EXPECT_EQ(data, plain);
    }
  }
}

}  // namespace
