// The DES family: TCipher_1DES (DES of FIPS 46-3), TCipher_3DES (triple DES in
// encrypt-decrypt-encrypt order over 8-byte blocks) and TCipher_3TDES (triple DES over
// a 24-byte block, the cipher of the engine's "DES_Triple" page encryption).
//
// Keys: 1DES takes 8 bytes, 3DES and 3TDES 24 bytes as K1, K2, K3 of 8 bytes each;
// shorter keys are padded with zero bytes, so a 16-byte key has K3 = 0 (not K1), which
// stored files depend on. Parity bits take no part. Blocks are read as big-endian words.
// User areas: 1DES two schedules of 32 words (encryption order, then decryption order);
// 3DES and 3TDES six: E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
//
// Thread safety: as TCipher.
#pragma once

#include "engine/foundation/ZDXCipher.h"

class TCipher_1DES : public TCipher {
 public:
  explicit TCipher_1DES(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;

 protected:
  TCipher_1DES(TCipherClass Class, TProtection* AProtection) : TCipher(Class, AProtection) {}
  // DES of one 8-byte block with the 32-word schedule at Schedule.
  static void DESBlock(const std::uint32_t* Schedule, std::uint8_t* Block);
  // The round keys of an 8-byte key, in encryption or decryption order.
  static void MakeSchedule(const std::uint8_t* Key, bool Decrypt, std::uint32_t* Schedule);
  static constexpr std::size_t ScheduleWords = 32;
};

class TCipher_3DES : public TCipher_1DES {
 public:
  explicit TCipher_3DES(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;

 protected:
  TCipher_3DES(TCipherClass Class, TProtection* AProtection) : TCipher_1DES(Class, AProtection) {}
};

// A 24-byte block as three 8-byte parts, each stage running DES on every part; between
// the stages the words 1 and 2 of the block (bytes 4 to 11) exchange places, and no
// other words move. Stored encrypted data depends on exactly this arrangement.
class TCipher_3TDES : public TCipher_3DES {
 public:
  explicit TCipher_3TDES(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
};
