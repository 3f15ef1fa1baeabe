// TCipher_Blowfish: Blowfish as published by its author (16 rounds, 8-byte blocks,
// P-array and S-boxes from the digits of pi), keyed with 1 to 56 bytes used cyclically.
// The user area holds the four S-boxes followed by the P-array. Blocks are read as two
// big-endian words.
//
// Thread safety: as TCipher.
#pragma once

#include "engine/foundation/ZDXCipher.h"

class TCipher_Blowfish : public TCipher {
 public:
  explicit TCipher_Blowfish(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  // An empty key (Size <= 0) has nothing to walk: raises ECipherException 2 and leaves
  // the cipher without a key.
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;
};
