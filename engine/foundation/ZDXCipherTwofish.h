// TCipher_Twofish: Twofish (16-byte blocks, 16 rounds, keys of up to 32 bytes, padded
// with zero bytes to 16, 24 or 32) as published by its authors, except for the odd
// round subkeys: the library makes K[2i+1] := ROL(A + (B shr 1), 9) where the
// definition has ROL(A + 2B, 9). Its results therefore differ from the published test
// values for every key length, and encrypted files depend on exactly this rule.
// The user area holds the 40 subkeys followed by the four key-dependent S-boxes
// combined with the MDS matrix (4 x 256 words).
//
// Thread safety: as TCipher.
#pragma once

#include "engine/foundation/ZDXCipher.h"

class TCipher_Twofish : public TCipher {
 public:
  explicit TCipher_Twofish(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;

  // For tests only: keys with the published subkey rule (ROL(A + 2B, 9)) instead of the
  // library's, so the block code can be checked against the published test values.
  void InitWithPublishedSubkeys(const void* Key, std::int32_t Size);

 private:
  void MakeKey(const void* Key, std::int32_t Size, bool PublishedSubkeys);
};
