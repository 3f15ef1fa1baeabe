// The cipher of scratch files (the spill files of page caches and temporary tables):
// XTS (IEEE 1619) over AES-256, run on the processor's AES instructions, eight blocks
// at a time in both directions. Each unit (a page) is coded under a tweak made from its
// number, so equal pages at different places give different cipher pages; the key is
// the process's own and never stored, so nothing read back after the process ends
// can be decoded. Units are whole 16-byte blocks.
//
// Available() says whether the processor has the instructions (and the Rijndael
// switch for tests allows them); without them callers keep a coding of their own.
//
// Thread safety: a keyed object is read-only after construction; any number of
// threads may code with it at once.
#pragma once

#include <cstddef>
#include <cstdint>

class TZDXScratchCipher {
 public:
  static constexpr std::size_t KeySize = 64;  // the data key, then the tweak key
  static constexpr std::size_t BlockSize = 16;
  static bool Available();

  // Key: KeySize bytes. Only where Available().
  explicit TZDXScratchCipher(const std::uint8_t* Key);
  // Wipes the round keys.
  ~TZDXScratchCipher();
  TZDXScratchCipher(const TZDXScratchCipher&) = delete;
  TZDXScratchCipher& operator=(const TZDXScratchCipher&) = delete;

  // Codes Count bytes (a multiple of BlockSize) of Data in place as unit Unit.
  void Encrypt(std::uint64_t Unit, std::uint8_t* Data, std::size_t Count) const;
  void Decrypt(std::uint64_t Unit, std::uint8_t* Data, std::size_t Count) const;
  // One block under the data key alone (AES-256 as FIPS-197 states it), for tests.
  void EncryptBlock(std::uint8_t* Block) const;

 private:
  static constexpr int Rounds = 14;
  // Round keys of the data key for encryption and decryption, and of the tweak key;
  // 16-byte aligned words.
  alignas(16) std::uint8_t FEncrypt[(Rounds + 1) * 16];
  alignas(16) std::uint8_t FDecrypt[(Rounds + 1) * 16];
  alignas(16) std::uint8_t FTweak[(Rounds + 1) * 16];
};
