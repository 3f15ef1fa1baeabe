// TCipher: the base of the engine's block ciphers, and TCipher_Rijndael.
//
// A cipher owns four areas: the key schedule of the concrete cipher (the user area),
// the initialisation vector, the running feedback block and a work block. It derives
// its key from a password through a digest (RIPEMD-256 unless told otherwise) and runs
// its block cipher over a buffer of any length in one of eight modes; the output is
// always exactly as long as the input. Each concrete cipher supplies only its sizes,
// its key schedule (Init) and its one-block EncodeBlock and DecodeBlock.
//
// Key material is wiped whenever a cipher is re-keyed (Protect) and when it is
// destroyed. The vector fill byte below becomes the initialisation vector of page
// encryption, so it is part of the stored file format and must never change.
//
// Thread safety: a cipher object is used by one thread at a time, except that a keyed
// cipher that nobody re-keys may serve any number of threads at once through the const
// operations (EncodeBlock, DecodeBlock, EncodeFromVector, DecodeFromVector). The
// globals StrictKeySize and the cipher registry are written only at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ZDXCipherHash.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "platform/rtl/Exception.h"

enum TCipherMode : std::uint8_t {
  cmCTS = 0,  // the engine's own chaining (not ciphertext stealing)
  cmCBC = 1,
  cmCFB = 2,  // 8-bit feedback
  cmOFB = 3,  // 8-bit feedback
  cmECB = 4,
  cmCTSMAC = 5,
  cmCBCMAC = 6,
  cmCFBMAC = 7,
};

// Errors of the ciphers: ErrorCode 2 (key length, only under StrictKeySize), 3 (no key).
class ECipherException : public rtl::Exception {
 public:
  ECipherException(std::int32_t AErrorCode, std::string Message)
      : rtl::Exception(std::move(Message)), ErrorCode(AErrorCode) {}
  std::int32_t ErrorCode;
};

// When on, a key longer than the cipher's key size raises instead of being cut. Off;
// nothing in the engine turns it on.
extern bool StrictKeySize;

// The byte that fills the initialisation vector and the feedback block after Protect.
// Stored encrypted pages depend on it.
inline constexpr std::uint8_t CipherVectorFillByte = 0xFF;

class TCipher;

// A cipher class, standing where the library passes classes around (the cipher
// registry). One constant per cipher class.
class TCipherMeta {
 public:
  using TFactory = TCipher* (*)(const std::string& Password, TProtection* AProtection);
  constexpr TCipherMeta(const char* ClassName, std::int32_t BufSize, std::int32_t KeySize,
                        std::int32_t UserSize, TFactory Factory)
      : FClassName(ClassName),
        FBufSize(BufSize),
        FKeySize(KeySize),
        FUserSize(UserSize),
        FFactory(Factory) {}
  TCipherMeta(const TCipherMeta&) = delete;
  TCipherMeta& operator=(const TCipherMeta&) = delete;

  const char* ClassName() const { return FClassName; }
  // ContextSizes of the class: block length, largest key length, size of the user area.
  std::int32_t BufSize() const { return FBufSize; }
  std::int32_t KeySize() const { return FKeySize; }
  std::int32_t UserSize() const { return FUserSize; }
  std::int32_t MaxKeySize() const { return FKeySize; }
  // A new instance, keyed when Password is not empty, held by the reference answered
  // (the object goes with the last reference).
  TProtectionRef<TCipher> Create(const std::string& Password = {},
                                 TProtection* AProtection = nullptr) const {
    return TProtectionRef<TCipher>(FFactory(Password, AProtection));
  }
  // The self-test has no known-answer data and therefore always raises (after keying a
  // fresh instance with the class name as key): rtl::Exception "Not implemented 14".
  bool SelfTest() const;

 private:
  const char* FClassName;
  std::int32_t FBufSize;
  std::int32_t FKeySize;
  std::int32_t FUserSize;
  TFactory FFactory;
};
using TCipherClass = const TCipherMeta*;

class TCipher : public TProtection {
 public:
  ~TCipher() override;

  virtual TCipherClass ClassType() const = 0;
  const char* ClassName() const override { return ClassType()->ClassName(); }

  TCipherMode Mode() const { return FMode; }
  void SetMode(TCipherMode Value) { FMode = Value; }

  // The digest InitKey uses, made from HashClass on first use.
  THash* Hash();
  THashClass HashClass() const { return FHashClass; }
  // nullptr stands for THash_RipeMD256. A new class drops the current digest.
  void SetHashClass(THashClass Value);

  std::int32_t KeySize() const { return FKeySize; }
  std::int32_t BufSize() const { return FBufSize; }
  std::int32_t UserSize() const { return FUserSize; }
  // BufSize bytes each.
  const std::uint8_t* Vector() const { return FVector.data(); }
  const std::uint8_t* Feedback() const { return FFeedback.data(); }

  // Bit 0: the key came from a password digest; bit 1: a key is set.
  bool HasHashKey() const { return (FFlags & 1u) != 0; }
  bool Initialized() const { return (FFlags & 2u) != 0; }
  void SetInitialized(bool Value) { SetStateFlag(1, Value); }

  virtual void SetStateFlag(std::int32_t Index, bool Value);
  // Sets the initialisation vector: BufSize bytes copied from IVector (which may be
  // Vector() itself), or for nullptr the encryption of the vector's current block; the
  // feedback starts from it and the cipher counts as initialised.
  virtual void FinishInit(const void* IVector);
  // Known-answer data; no cipher carries any, each raises its own message.
  virtual const void* TestVector();
  // One block in place with the current key schedule; the object is not changed.
  virtual void EncodeBlock(void* Data) const;
  virtual void DecodeBlock(void* Data) const;
  // Builds the key schedule from the first Size bytes of Key (cut to KeySize, negative
  // meaning 0) and sets the initialisation vector as FinishInit does.
  virtual void Init(const void* Key, std::int32_t Size, const void* IVector);
  // Ends a coding run: the next one starts again from the initialisation vector.
  virtual void Done();
  // Clears both state flags and overwrites the key schedule, the vector and the two
  // blocks; afterwards the vector and the feedback hold CipherVectorFillByte and the
  // schedule and the work block zeros.
  virtual void Protect();

  // Keys the cipher from the digest of Key under HashClass (no salt, no iterations): the
  // first min(digest size, KeySize) digest bytes are the key. The digest bytes are
  // encrypted in place afterwards so that the plain digest does not stay in memory.
  void InitKey(const std::string& Key, const void* IVector);

  // Codes DataSize bytes from Source to Dest (which may be the same buffer) in the
  // current mode; the feedback carries over from call to call until Done. Raises
  // ECipherException 3 when no key is set. Nothing happens for DataSize <= 0.
  void EncodeBuffer(const void* Source, void* Dest, std::int32_t DataSize);
  void DecodeBuffer(const void* Source, void* Dest, std::int32_t DataSize);

  // Codes Size bytes in place in cmCTS from the initialisation vector, with a feedback
  // of the call's own: the same bytes as a fresh EncodeBuffer or DecodeBuffer after Done,
  // but the object is not changed, so several threads may use one keyed cipher at once.
  // Raises ECipherException 3 when no key is set.
  void EncodeFromVector(void* Buffer, std::int32_t Size) const;
  void DecodeFromVector(void* Buffer, std::int32_t Size) const;

  // Coding through the protection chain: paWipe raises "Not implemented 12".
  void BeginCoding(TPAction Action) override;
  void EndCoding(TPAction Action) override;
  void CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) override;

 protected:
  // Takes the sizes of the concrete class. Keying with the password is left to the
  // concrete class's constructor (KeyWithPassword), as only it can run Init.
  TCipher(TCipherClass Class, TProtection* AProtection);
  // The keying of creation: InitKey(Password, nullptr) unless Password is empty.
  void KeyWithPassword(const std::string& Password);
  // The first step of every Init: clears the key and wipes the areas (Protect); answers
  // the key length to use.
  std::int32_t CheckKeySize(std::int32_t Size);

  // The user area, as 32-bit words (UserSize bytes, 4-byte aligned).
  std::uint8_t* User() { return reinterpret_cast<std::uint8_t*>(FUser.data()); }
  const std::uint8_t* User() const { return reinterpret_cast<const std::uint8_t*>(FUser.data()); }
  std::uint32_t* UserWords() { return FUser.data(); }
  const std::uint32_t* UserWords() const { return FUser.data(); }

  // Whole blocks of cmCTS with the feedback F (updated). The base runs EncodeBlock and
  // DecodeBlock block by block; a cipher may override them with faster loops that give
  // the same bytes.
  virtual void EncodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                               std::uint8_t* F) const;
  virtual void DecodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                               std::uint8_t* F) const;

 private:
  void CheckInitialized() const;
  // The mode engine; F is the feedback and B the work block (BufSize bytes each).
  void Code(const std::uint8_t* Source, std::uint8_t* Dest, std::int32_t DataSize, std::uint8_t* F,
            std::uint8_t* B, TCipherMode Mode, bool Encode) const;
  void CodeFromVector(void* Buffer, std::int32_t Size, bool Encode) const;

  TCipherMode FMode = cmCTS;
  TProtectionRef<THash> FHash;
  THashClass FHashClass;
  std::int32_t FKeySize;
  std::int32_t FBufSize;
  std::int32_t FUserSize;
  std::vector<std::uint8_t> FBuffer;
  std::vector<std::uint8_t> FVector;
  std::vector<std::uint8_t> FFeedback;
  std::vector<std::uint32_t> FUser;
  std::uint32_t FFlags = 0;
};

// The cipher registry: entries "Name=Description", each with its class. Adds an entry
// or replaces the text of the class's entry; an empty Name becomes the class name
// without its leading "T" and everything up to its first "_". False for nullptr.
bool AddCipherClass(TCipherClass CipherClass, const std::string& Name,
                    const std::string& Description);
// The registry's entries in order (TCipher_Rijndael is registered at start-up).
std::vector<std::pair<std::string, TCipherClass>> CipherList();

// Rijndael with 16-byte blocks and keys of up to 32 bytes: 10 rounds for keys of up to 16
// bytes, 12 up to 24, otherwise 14; shorter keys are padded with zero bytes. For 16- and
// 24-byte keys this is AES (FIPS-197). 32-byte keys are expanded by the library's own
// rule, which gives other round keys than AES-256; encrypted files depend on it.
// The user area holds the encryption round keys from offset 0 and the decryption round
// keys (equivalent inverse cipher) from offset 240.
class TCipher_Rijndael : public TCipher {
 public:
  explicit TCipher_Rijndael(const std::string& Password = {}, TProtection* AProtection = nullptr);

  static TCipherClass Class();
  TCipherClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void EncodeBlock(void* Data) const override;
  void DecodeBlock(void* Data) const override;
  void Init(const void* Key, std::int32_t Size, const void* IVector) override;

  std::int32_t Rounds() const { return FRounds; }

 protected:
  void EncodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                       std::uint8_t* F) const override;
  void DecodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                       std::uint8_t* F) const override;

 private:
  std::int32_t FRounds = 10;
};

// For tests and benchmarks: when false, Rijndael runs its portable table code even on
// processors with AES instructions. Both give the same bytes.
void SetRijndaelHardwareAllowed(bool Allowed);
bool RijndaelHardwareInUse();
