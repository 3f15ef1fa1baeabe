/*
 * Implements the digest classes. Each class is a constant THashMeta chained to its parent, and its
 * factory and one-call Calc methods run a temporary instance through Init, Calc and Done, then
 * render DigestKey as text. THash_MD4 owns the 64-byte block buffer, the 64-bit byte count and the
 * chaining words. Its Calc and Done hand whole blocks to the virtual CompressBlock, which the
 * RIPEMD classes replace while keeping MD4's buffering and padding. As a protection,
 * THash::CodeChunk digests, scrambles or key-stream-xors a buffer between BeginCoding and
 * EndCoding.
 */
#include "engine/foundation/ZDXCipherHash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtl/ByteOrder.h"

// The digest bytes are the chaining words as they lie in memory, which is their
// little-endian form only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "digest bytes are read straight from the chaining words");

namespace {

// There is one factory per concrete class, stored in its meta constant, so a THashClass value can
// create instances without naming the type.
template <class H>
THash* Make(TProtection* AProtection) {
  return new H(AProtection);
}

// Each meta names its parent for InheritsFrom, and both RIPEMD classes descend from MD4 because
// they reuse its buffering. The number is the digest length in bytes, 0 for the abstract class.
constexpr THashMeta kHashMeta("THash", nullptr, 0, Make<THash>);
constexpr THashMeta kMD4Meta("THash_MD4", &kHashMeta, 16, Make<THash_MD4>);
constexpr THashMeta kRipeMD128Meta("THash_RipeMD128", &kMD4Meta, 16, Make<THash_RipeMD128>);
constexpr THashMeta kRipeMD256Meta("THash_RipeMD256", &kMD4Meta, 32, Make<THash_RipeMD256>);

// This is the most that CalcStream reads per Stream.Read call, which also keeps every Calc count
// far inside the int32 range.
constexpr std::int64_t kStreamChunkSize = 4096;

// A temporary digest instance of a class, freed on every way out.
struct TTemporaryHash {
  // The reference keeps the instance alive and releases it when temp leaves scope, including when
  // Calc, Done or the formatting throws.
  explicit TTemporaryHash(const THashMeta& Meta, TProtection* Protection)
      : Hash(Meta.Create(Protection)) {}
  TProtectionRef<THash> Hash;
};

std::string DigestText(THash& Hash, std::int32_t Format) {
  // DigestKey comes first: the abstract digest has none and says so.
  const std::uint8_t* digest = Hash.DigestKey();
  // It reads DigestKeySize() bytes from the chaining words: 16 for MD4 and RIPEMD-128, 32 for
  // RIPEMD-256, even though FDigest has room for ten words.
  return BinaryToFormat(digest, Hash.DigestKeySize(), Format);
}

// Index counts 32-bit words read little-endian whatever the machine order, so Index 3 covers bytes
// 12 to 15 of the 64-byte block.
inline std::uint32_t Word(const std::uint8_t* Block, int Index) {
  return rtl::ReadLE<std::uint32_t>(Block + 4 * Index);
}

// --- MD4 -----------------------------------------------------------------------------

inline std::uint32_t MD4F(std::uint32_t X, std::uint32_t Y, std::uint32_t Z) {
  // This is a bitwise choice: where X has a 1 the bit comes from Y, otherwise from Z.
  return (X & Y) | (~X & Z);
}
inline std::uint32_t MD4G(std::uint32_t X, std::uint32_t Y, std::uint32_t Z) {
  // This is the bitwise majority of the three inputs.
  return (X & Y) | (X & Z) | (Y & Z);
}
inline std::uint32_t MD4H(std::uint32_t X, std::uint32_t Y, std::uint32_t Z) {
  return X ^ Y ^ Z;
}

// These are the message word indices per round. The second round walks a 4x4 grid of words by
// columns, and the third takes the indices 0 to 15 in bit-reversed order.
constexpr std::uint8_t kMD4Order[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                           {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                           {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
// Rotation amounts repeat every four steps, so step j uses entry j & 3; for example, step 6 of
// Round 1 (the second) rotates by 9.
constexpr std::uint8_t kMD4Shift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr std::uint32_t kMD4Constant[3] = {0, 0x5A827999u, 0x6ED9EBA1u};

template <int Round>
inline void MD4Round(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D,
                     const std::uint8_t* Block) {
#pragma GCC unroll 16
  // Each step adds f, a message word and the round constant to A, rotates the sum, and shifts the
  // registers so the result becomes B. Sixteen steps are four whole turns, so a, b, c and d match
  // their names again when the round ends.
  for (int j = 0; j < 16; ++j) {
    std::uint32_t f;
    if constexpr (Round == 0) {
      f = MD4F(B, C, D);
    } else if constexpr (Round == 1) {
      f = MD4G(B, C, D);
    } else {
      f = MD4H(B, C, D);
    }
    const std::uint32_t t = RotateLeft32(
        A + f + Word(Block, kMD4Order[Round][j]) + kMD4Constant[Round], kMD4Shift[Round][j & 3]);
    A = D;
    D = C;
    C = B;
    B = t;
  }
}

// --- RIPEMD-128 and RIPEMD-256 -----------------------------------------------------

// Message word order and rotation amounts per round, left line then right line.
constexpr std::uint8_t kRipeOrderLeft[4][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8},
    {3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12},
    {1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2}};
constexpr std::uint8_t kRipeOrderRight[4][16] = {
    {5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12},
    {6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2},
    {15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13},
    {8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14}};
constexpr std::uint8_t kRipeShiftLeft[4][16] = {
    {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8},
    {7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12},
    {11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5},
    {11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12}};
constexpr std::uint8_t kRipeShiftRight[4][16] = {
    {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6},
    {9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11},
    {9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5},
    {15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8}};
// Each line has one constant per round, and the last right round adds 0.
constexpr std::uint32_t kRipeConstantLeft[4] = {0, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr std::uint32_t kRipeConstantRight[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0};

// The four boolean functions; the left line takes them in the order 0 1 2 3, the right
// line in the order 3 2 1 0.
template <int F>
inline std::uint32_t RipeF(std::uint32_t X, std::uint32_t Y, std::uint32_t Z) {
  if constexpr (F == 0) return X ^ Y ^ Z;
  if constexpr (F == 1) return (X & Y) | (~X & Z);
  if constexpr (F == 2) return (X | ~Y) ^ Z;
  if constexpr (F == 3) return (X & Z) | (Y & ~Z);
}

template <int Round, bool Right>
inline void RipeRound(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D,
                      const std::uint8_t* Block) {
  // The right line uses the boolean functions in reverse: Round 0 uses function 3 and Round 3 uses
  // function 0.
  constexpr int kF = Right ? 3 - Round : Round;
  constexpr std::uint32_t kK = Right ? kRipeConstantRight[Round] : kRipeConstantLeft[Round];
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const int word = Right ? kRipeOrderRight[Round][j] : kRipeOrderLeft[Round][j];
    const int shift = Right ? kRipeShiftRight[Round][j] : kRipeShiftLeft[Round][j];
    // The register shift is the same as in MD4Round, so after 16 steps the caller's a, b, c and d
    // hold the matching registers again.
    const std::uint32_t t = RotateLeft32(A + RipeF<kF>(B, C, D) + Word(Block, word) + kK,
                                         static_cast<std::uint32_t>(shift));
    A = D;
    D = C;
    C = B;
    B = t;
  }
}

// MD4 and RIPEMD-128 start from these four words, and RIPEMD-256 adds four more for its right
// line.
constexpr std::uint32_t kMD4Init[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
constexpr std::uint32_t kRipeMD256Init[8] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                             0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};

}  // namespace

// --- THashMeta -----------------------------------------------------------------------

bool THashMeta::InheritsFrom(const THashMeta* Other) const {
  // The walk starts at this class itself, so a class inherits from itself; it ends at kHashMeta,
  // whose parent is nullptr.
  for (const THashMeta* m = this; m != nullptr; m = m->FParent) {
    if (m == Other) return true;
  }
  return false;
}

std::string THashMeta::CalcBuffer(const void* Buffer, std::int32_t BufferSize,
                                  TProtection* Protection, std::int32_t Format) const {
  TTemporaryHash temp(*this, Protection);
  temp.Hash->Init();
  temp.Hash->Calc(Buffer, BufferSize);
  temp.Hash->Done();
  return DigestText(*temp.Hash, Format);
}

std::string THashMeta::CalcString(const std::string& Data, TProtection* Protection,
                                  std::int32_t Format) const {
  TTemporaryHash temp(*this, Protection);
  temp.Hash->Init();
  // Calc takes a 32-bit count: longer texts go in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t at = 0; at < Data.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, Data.size() - at);
    temp.Hash->Calc(Data.data() + at, static_cast<std::int32_t>(n));
  }
  temp.Hash->Done();
  return DigestText(*temp.Hash, Format);
}

std::string THashMeta::CalcStream(rtl::TStream& Stream, std::int64_t StreamSize,
                                  TProtection* Protection, std::int32_t Format) const {
  TTemporaryHash temp(*this, Protection);
  THash& hash = *temp.Hash;
  // TWipe's destructor clears the chunk buffer, which held streamed data, on every way out,
  // including exceptions.
  std::vector<std::uint8_t> buffer(kStreamChunkSize, 0);
  struct TWipe {
    std::vector<std::uint8_t>& Bytes;
    ~TWipe() { WipeBytes(Bytes.data(), Bytes.size()); }
  } wipe{buffer};
  hash.Init();
  // A negative size rewinds the stream and takes its full size, while a given size is read from
  // the current position as it stands.
  if (StreamSize < 0) {
    Stream.SetPosition(0);
    StreamSize = Stream.Size();
  }
  std::string result;
  try {
    // Progress goes from 0 to StreamSize after each chunk. The closing 0, 0 call ends the report
    // both on success and when an exception passes through.
    ReportProgress(&hash, 0, StreamSize);
    std::int64_t done = 0;
    while (done < StreamSize) {
      // No read exceeds 4096 bytes or runs past StreamSize; for example, StreamSize 10000 reads
      // 4096, 4096 and then 1808.
      const std::int64_t n =
          Stream.Read(buffer.data(), std::min(StreamSize - done, kStreamChunkSize));
      // A read of zero bytes ends the loop early, so a stream shorter than StreamSize digests only
      // the bytes it had.
      if (n < 1) break;
      hash.Calc(buffer.data(), static_cast<std::int32_t>(n));
      done += n;
      ReportProgress(&hash, done, StreamSize);
    }
    hash.Done();
    result = DigestText(hash, Format);
  } catch (...) {
    ReportProgress(&hash, 0, 0);
    throw;
  }
  ReportProgress(&hash, 0, 0);
  return result;
}

std::string THashMeta::CalcFile(const std::string& FileName, TProtection* Protection,
                                std::int32_t Format) const {
  // The file is opened read-only and shared with other openers, and the stream's destructor closes
  // it whether CalcStream returns or throws.
  rtl::TFileStream file(FileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
  return CalcStream(file, file.Size(), Protection, Format);
}

bool THashMeta::SelfTest() const {
  KnownAnswerData();
}

// --- THash ---------------------------------------------------------------------------

THashClass THash::Class() {
  return &kHashMeta;
}

const void* THash::TestVector() {
  return KnownAnswerData();
}

// The abstract digest ignores its input, and the concrete digests override this.
void THash::Calc(const void*, std::int32_t) {}

std::uint8_t* THash::DigestKey() {
  throw rtl::Exception("Not implemented 14");
}

std::string THash::DigestStr(std::int32_t Format) {
  return DigestText(*this, Format);
}

// Init runs before the base BeginCoding, so every coding pass starts from fresh digest state.
void THash::BeginCoding(TPAction Action) {
  Init();
  if (Action == paWipe) RandomOverwrite(nullptr, 0);
  TProtection::BeginCoding(Action);
}

void THash::EndCoding(TPAction Action) {
  TProtection::EndCoding(Action);
  // After paCalc the digest is finished and stays readable at DigestKey; every other action
  // restarts the state with Init.
  if (Action == paCalc) {
    Done();
  } else {
    Init();
  }
}

void THash::CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) {
  // The chained protection sees the bytes before this digest changes them, except on paDecode,
  // where it sees them afterwards, so decoding undoes encoding in reverse order.
  if (Action != paDecode) TProtection::CodeChunk(Buffer, Size, Action);
  if (PActionIn(Action, Actions()) && Buffer != nullptr) {
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    const std::int32_t d = DigestKeySize();
    switch (Action) {
      case paCalc:
        Calc(Buffer, Size);
        break;
      case paScramble:
      case paWipe:
        // Pieces of up to DigestKeySize bytes are fed to a digest that is never restarted, then
        // Done finishes it and its bytes overwrite the piece. For example, 40 bytes with a 16-byte
        // digest go as 16, 16 and 8, and the last piece takes the first 8 digest bytes.
        for (std::int32_t at = 0; at < Size;) {
          const std::int32_t n = std::min(d, Size - at);
          Calc(bytes + at, n);
          Done();
          const std::uint8_t* digest = DigestKey();
          if (n <= 0) break;  // a digest without bytes cannot scramble anything
          std::memcpy(bytes + at, digest, static_cast<std::size_t>(n));
          at += n;
        }
        break;
      case paEncode:
      case paDecode:
        // Each step digests the previous d digest bytes and xors the first n new bytes into the
        // buffer. The key stream never depends on the buffer, so the same call both encodes and
        // decodes.
        for (std::int32_t at = 0; at < Size;) {
          const std::int32_t n = std::min(d, Size - at);
          // The key stream digests its own previous digest; Calc copes with data that
          // lies in the digest itself.
          Calc(DigestKey(), d);
          Done();
          const std::uint8_t* digest = DigestKey();
          if (n <= 0) break;
          XorBytes(bytes + at, digest, n, bytes + at);
          at += n;
        }
        break;
    }
  }
  if (Action == paDecode) TProtection::CodeChunk(Buffer, Size, Action);
}

// --- THash_MD4 -----------------------------------------------------------------------

THashClass THash_MD4::Class() {
  return &kMD4Meta;
}

// The byte count, the partial block and the chaining words are all cleared before the memory is
// released.
THash_MD4::~THash_MD4() {
  WipeBytes(FDigest, sizeof FDigest);
  WipeBytes(FBuffer, sizeof FBuffer);
  WipeBytes(&FCount, sizeof FCount);
}

const void* THash_MD4::TestVector() {
  throw rtl::Exception("THash_MD4.TestVector not implemented 28");
}

void THash_MD4::Init() {
  WipeBytes(FBuffer, sizeof FBuffer);
  WipeBytes(FDigest, sizeof FDigest);
  // This copies the four MD4 words into the start of FDigest, and words 4 to 9 stay zero from the
  // wipe above.
  std::memcpy(FDigest, kMD4Init, sizeof kMD4Init);
  FCount = 0;
}

void THash_MD4::Calc(const void* Data, std::int32_t DataSize) {
  if (DataSize <= 0) return;
  const auto* data = static_cast<const std::uint8_t*>(Data);
  std::size_t size = static_cast<std::size_t>(DataSize);
  // index is the number of bytes already waiting in FBuffer. With FCount 70 it is 6, so a Calc of
  // 10 bytes is just appended, while 58 or more bytes complete the block.
  std::size_t index = static_cast<std::size_t>(FCount % 64);
  FCount += size;
  if (index > 0) {
    if (size < 64 - index) {
      std::memcpy(FBuffer + index, data, size);
      return;
    }
    // Data may lie in FDigest (the key stream of CodeChunk): the bytes are taken before
    // the compression changes it, and the rest after, as they stand then.
    std::memcpy(FBuffer + index, data, 64 - index);
    CompressBlock(FBuffer);
    data += 64 - index;
    size -= 64 - index;
  }
  // Whole blocks are compressed straight from the caller's data without copying.
  while (size >= 64) {
    CompressBlock(data);
    data += 64;
    size -= 64;
  }
  // The leftover, under 64 bytes, starts the next partial block.
  if (size > 0) std::memcpy(FBuffer, data, size);
}

void THash_MD4::Done() {
  // Padding is 0x80 after the data, then zeros up to byte 56, then the bit count in bytes 56 to
  // 63. With 55 bytes pending, 0x80 lands at byte 55 and one block suffices; with 56 or more,
  // index passes 56 and an extra block is compressed first.
  std::size_t index = static_cast<std::size_t>(FCount % 64);
  FBuffer[index++] = 0x80;
  if (index > 56) {
    std::memset(FBuffer + index, 0, 64 - index);
    CompressBlock(FBuffer);
    index = 0;
  }
  std::memset(FBuffer + index, 0, 56 - index);
  // The product wraps modulo 2^64, so the length field holds the low 64 bits of the bit count.
  rtl::WriteLE<std::uint64_t>(FBuffer + 56, FCount * 8);
  CompressBlock(FBuffer);
  // Only the buffer is wiped: FCount and FDigest stay, so DigestKey can read the result.
  WipeBytes(FBuffer, sizeof FBuffer);
}

std::uint8_t* THash_MD4::DigestKey() {
  return reinterpret_cast<std::uint8_t*>(FDigest);
}

void THash_MD4::CompressBlock(const std::uint8_t* Block) {
  // After three rounds of 16 steps, the working registers are added back into the chaining words.
  std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  MD4Round<0>(a, b, c, d, Block);
  MD4Round<1>(a, b, c, d, Block);
  MD4Round<2>(a, b, c, d, Block);
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
}

// --- THash_RipeMD128 -----------------------------------------------------------------

THashClass THash_RipeMD128::Class() {
  return &kRipeMD128Meta;
}

const void* THash_RipeMD128::TestVector() {
  throw rtl::Exception("THash_RipeMD128.TestVector not implemented 30");
}

void THash_RipeMD128::CompressBlock(const std::uint8_t* Block) {
  std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  // The right line starts from a copy of the same four chaining words as the left.
  std::uint32_t a2 = a, b2 = b, c2 = c, d2 = d;
  // The two lines are independent; interleaving them lets their steps overlap.
  RipeRound<0, false>(a, b, c, d, Block);
  RipeRound<0, true>(a2, b2, c2, d2, Block);
  RipeRound<1, false>(a, b, c, d, Block);
  RipeRound<1, true>(a2, b2, c2, d2, Block);
  RipeRound<2, false>(a, b, c, d, Block);
  RipeRound<2, true>(a2, b2, c2, d2, Block);
  RipeRound<3, false>(a, b, c, d, Block);
  RipeRound<3, true>(a2, b2, c2, d2, Block);
  // The sum rotates positions: new word 1 is old word 2 plus left d and right a, and so on around.
  // t holds the new word 0 so that old word 0 stays readable for word 3.
  const std::uint32_t t = FDigest[1] + c + d2;
  FDigest[1] = FDigest[2] + d + a2;
  FDigest[2] = FDigest[3] + a + b2;
  FDigest[3] = FDigest[0] + b + c2;
  FDigest[0] = t;
}

// --- THash_RipeMD256 -----------------------------------------------------------------

THashClass THash_RipeMD256::Class() {
  return &kRipeMD256Meta;
}

const void* THash_RipeMD256::TestVector() {
  throw rtl::Exception("THash_RipeMD256.TestVector not implemented 31");
}

void THash_RipeMD256::Init() {
  THash_MD4::Init();
  // The base Init does the wipes and resets the count, then these eight words replace MD4's four.
  // The constructor calls Init again because during THash_MD4's constructor the virtual call
  // reaches MD4's Init.
  std::memcpy(FDigest, kRipeMD256Init, sizeof kRipeMD256Init);
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* Block) {
  std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  // The right line runs on chaining words 4 to 7 of its own instead of a copy of the left line,
  // which is how the state reaches 256 bits.
  std::uint32_t a2 = FDigest[4], b2 = FDigest[5], c2 = FDigest[6], d2 = FDigest[7];
  // After each round the two lines exchange one register: A, then B, C and D.
  RipeRound<0, false>(a, b, c, d, Block);
  RipeRound<0, true>(a2, b2, c2, d2, Block);
  std::swap(a, a2);
  RipeRound<1, false>(a, b, c, d, Block);
  RipeRound<1, true>(a2, b2, c2, d2, Block);
  std::swap(b, b2);
  RipeRound<2, false>(a, b, c, d, Block);
  RipeRound<2, true>(a2, b2, c2, d2, Block);
  std::swap(c, c2);
  RipeRound<3, false>(a, b, c, d, Block);
  RipeRound<3, true>(a2, b2, c2, d2, Block);
  std::swap(d, d2);
  // Each line feeds back into its own four words, unlike RIPEMD-128's crosswise sum.
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
  FDigest[4] += a2;
  FDigest[5] += b2;
  FDigest[6] += c2;
  FDigest[7] += d2;
}
