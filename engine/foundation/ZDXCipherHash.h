// Message digests of the cipher library: the abstract THash, a protection, and the
// digests THash_MD4 (RFC 1320), THash_RipeMD128 and THash_RipeMD256 (as defined by
// their authors). Ciphers derive their keys from a password by digesting it.
//
// A digest class is a THashClass value (THash_MD4::Class()): it names the class, its
// digest size, makes instances and offers the one-call digests of a buffer, string,
// stream or file, rendered in a string format (-1: MIME Base 64, 1: the plain bytes).
//
// An instance is reusable: Init starts a digest, Calc feeds any number of bytes, Done
// finishes it; the digest bytes stay readable at DigestKey until the next Init. The
// message length is counted in 64 bits, so inputs of 4 GiB and more digest correctly.
// Digest state is wiped when an instance is destroyed.
//
// Thread safety: an instance is used by one thread at a time; the class values are
// immutable and may be used from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/ZDXDecUtil.h"
#include "platform/rtl/Stream.h"

class THash;

// A digest class, standing where the library passes classes around (the digest class of
// a cipher). Instances of this type are constants, one per digest class.
class THashMeta {
 public:
  using TFactory = THash* (*)(TProtection* AProtection);
  constexpr THashMeta(const char* ClassName, const THashMeta* Parent, std::int32_t DigestKeySize,
                      TFactory Factory)
      : FClassName(ClassName), FParent(Parent), FDigestKeySize(DigestKeySize), FFactory(Factory) {}
  THashMeta(const THashMeta&) = delete;
  THashMeta& operator=(const THashMeta&) = delete;

  const char* ClassName() const { return FClassName; }
  const THashMeta* Parent() const { return FParent; }
  // True for this class and its descendants.
  bool InheritsFrom(const THashMeta* Other) const;
  // The length of the digest in bytes (0 for the abstract THash).
  std::int32_t DigestKeySize() const { return FDigestKeySize; }
  // A new instance with AProtection chained (may be nullptr), held by the reference
  // answered (the object goes with the last reference).
  TProtectionRef<THash> Create(TProtection* AProtection = nullptr) const {
    return TProtectionRef<THash>(FFactory(AProtection));
  }

  // One-call digests: a temporary instance with Protection chained (which takes no part
  // in the digest) digests the bytes and answers the digest as text in Format. The
  // string-format errors pass through. Protection, when given, gets a reference from the
  // temporary instance and is released with it, so a fresh protection object with no
  // other reference is deleted on return.
  std::string CalcBuffer(const void* Buffer, std::int32_t BufferSize,
                         TProtection* Protection = nullptr, std::int32_t Format = -1) const;
  // Digests StreamSize bytes from the stream's position; StreamSize < 0 digests the whole
  // stream from its start. Reading stops early at the end of the stream.
  std::string CalcStream(rtl::TStream& Stream, std::int64_t StreamSize,
                         TProtection* Protection = nullptr, std::int32_t Format = -1) const;
  std::string CalcString(const std::string& Data, TProtection* Protection = nullptr,
                         std::int32_t Format = -1) const;
  // Digests the whole file; rtl::EFOpenError when it cannot be opened.
  std::string CalcFile(const std::string& FileName, TProtection* Protection = nullptr,
                       std::int32_t Format = -1) const;
  // The self-test has no known-answer data: always raises "Not implemented 14".
  bool SelfTest() const;

 private:
  const char* FClassName;
  const THashMeta* FParent;
  std::int32_t FDigestKeySize;
  TFactory FFactory;
};
using THashClass = const THashMeta*;

// The abstract digest. Its own steps do nothing, and it has no digest bytes.
class THash : public TProtection {
 public:
  explicit THash(TProtection* AProtection = nullptr) : TProtection(AProtection) {}
  ~THash() override = default;

  static THashClass Class();
  virtual THashClass ClassType() const { return Class(); }
  const char* ClassName() const override { return ClassType()->ClassName(); }
  std::int32_t DigestKeySize() const { return ClassType()->DigestKeySize(); }

  // Known-answer data; no digest carries any, each raises its own message.
  virtual const void* TestVector();
  virtual void Init() {}
  // Adds DataSize bytes (nothing for DataSize <= 0).
  virtual void Calc(const void* Data, std::int32_t DataSize);
  // Finishes the digest; the count and the chaining state stay as they are.
  virtual void Done() {}
  // The DigestKeySize() digest bytes after Done. Raises "Not implemented 14" here.
  virtual std::uint8_t* DigestKey();

  // The digest bytes as text in Format.
  std::string DigestStr(std::int32_t Format = -1);

  // Coding: paCalc digests the bytes, paScramble replaces them by digests, paEncode and
  // paDecode xor them with a key stream of digests (the same call decodes), paWipe
  // raises "Not implemented 12" at BeginCoding.
  void BeginCoding(TPAction Action) override;
  void EndCoding(TPAction Action) override;
  void CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) override;
};

// MD4 (RFC 1320), and the block-buffering and padding shared with the RIPEMD digests.
class THash_MD4 : public THash {
 public:
  explicit THash_MD4(TProtection* AProtection = nullptr) : THash(AProtection) { Init(); }
  ~THash_MD4() override;

  static THashClass Class();
  THashClass ClassType() const override { return Class(); }

  const void* TestVector() override;
  void Init() override;
  void Calc(const void* Data, std::int32_t DataSize) override;
  void Done() override;
  std::uint8_t* DigestKey() override;

 protected:
  // The compression function over one 64-byte block.
  virtual void CompressBlock(const std::uint8_t* Block);

  std::uint64_t FCount = 0;        // bytes given to Calc since Init
  std::uint8_t FBuffer[64] = {};   // the partial block not yet compressed
  std::uint32_t FDigest[10] = {};  // chaining words (4 or 8 used); the digest bytes
};

class THash_RipeMD128 : public THash_MD4 {
 public:
  explicit THash_RipeMD128(TProtection* AProtection = nullptr) : THash_MD4(AProtection) {}

  static THashClass Class();
  THashClass ClassType() const override { return Class(); }
  const void* TestVector() override;

 protected:
  void CompressBlock(const std::uint8_t* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  explicit THash_RipeMD256(TProtection* AProtection = nullptr) : THash_MD4(AProtection) { Init(); }

  static THashClass Class();
  THashClass ClassType() const override { return Class(); }
  const void* TestVector() override;
  void Init() override;

 protected:
  void CompressBlock(const std::uint8_t* Block) override;
};
