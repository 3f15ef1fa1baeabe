// TCipher_Square: the block cipher Square as published by its authors (16-byte blocks,
// 16-byte keys padded with zero bytes, 8 rounds). The user area holds 9 encryption
// round keys (all but the last already passed through theta) and from offset 144 the 9
// decryption round keys. Words are read little-endian.
//
// Thread safety: as TCipher.
#pragma once

#include "engine/foundation/ZDXCipher.h"

class TCipher_Square : public TCipher {
 public:
  explicit TCipher_Square(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;
};
