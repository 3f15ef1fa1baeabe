// TZDXSparseBitsArray: a bit array numbered by 64-bit positions whose memory
// follows the bits that are set, not the size. Record bitmaps number records by
// index position, and those numbers (digits of base M + 1 per B-tree level)
// pass 2^32 long before a table is large; a plain bit array over them would be
// huge and mostly empty.
//
// The bits are kept in chunks of 65536 positions, present only when they hold a
// set bit: a chunk keeps the low 16 bits of its set positions in a sorted list
// while it holds few, a 8 KiB bitmap when it holds many, and nothing but a
// count when its set bits are exactly its first ones (SetAllBits). Counts of
// the set bits before each chunk make rank and select queries logarithmic.
//
// The operations mirror TZDXBitsArray with 64-bit bit numbers and the same
// error codes.
//
// Thread safety: none; used by one thread at a time under the lock of the table
// that owns it. Even const operations may refresh an internal cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TZDXSparseBitsArray {
 public:
  TZDXSparseBitsArray() = default;
  TZDXSparseBitsArray(const TZDXSparseBitsArray&) = delete;
  TZDXSparseBitsArray& operator=(const TZDXSparseBitsArray&) = delete;

  std::int64_t Size() const { return FBitCount; }
  // A growth adds bits that are 0; a shrink drops the bits past the new size.
  // A negative size counts as 0.
  void SetSize(std::int64_t Value);
  std::int64_t NonZeroBitCount() const { return FNonZeroBitCount; }

  // 10394 / 10395 for a bit number outside 0 to Size - 1.
  bool GetBit(std::int64_t BitNo) const;
  void SetBit(std::int64_t BitNo, bool Value);
  // Every bit below Size set.
  void SetAllBits();
  // The next set bit from CurBitNo in the direction given (with Restart from the
  // first or last bit); False when there is none.
  bool Find(bool Restart, bool GoForward, std::int64_t CurBitNo, std::int64_t& FoundBitNo) const;
  // The number of the (BitPosition + 1)-th set bit; 10428 outside 0 to
  // NonZeroBitCount - 1.
  std::int64_t GetBitNoByBitPosition(std::int64_t BitPosition) const;
  // The count of set bits among bits 0 to BitNo, minus 1; 10429 outside 0 to Size - 1.
  std::int64_t GetBitPositionByBitNo(std::int64_t BitNo) const;

  // Chunks in use and bytes they hold beyond their headers, for tests and sizing.
  std::int64_t ChunkCount() const { return static_cast<std::int64_t>(FChunks.size()); }
  std::int64_t HeapBytes() const;

 private:
  enum TChunkKind : std::uint8_t { ckList, ckBitmap, ckPrefix };
  struct TChunk {
    std::int64_t Key = 0;  // positions Key * 65536 to Key * 65536 + 65535
    std::uint32_t Count = 0;
    TChunkKind Kind = ckList;
    std::vector<std::uint16_t> List;         // ckList: sorted low bits
    std::unique_ptr<std::uint64_t[]> Words;  // ckBitmap: 1024 words
  };

  // Index of the chunk with that key, or of the first chunk with a larger one.
  std::size_t LowerChunk(std::int64_t Key) const;
  void RefreshPrefix() const;
  // Set bits in chunks before Index.
  std::int64_t CountBefore(std::size_t Index) const;
  bool NextSetAtOrAfter(std::int64_t BitNo, std::int64_t& Found) const;
  bool PrevSetAtOrBefore(std::int64_t BitNo, std::int64_t& Found) const;

  static bool ChunkTest(const TChunk& c, std::uint32_t Low);
  // Answer whether the bit changed.
  static bool ChunkSet(TChunk& c, std::uint32_t Low);
  static bool ChunkReset(TChunk& c, std::uint32_t Low);
  static std::uint32_t ChunkRankIncl(const TChunk& c, std::uint32_t Low);
  // Set bits From to To of a bitmap chunk (none when From > To).
  static std::uint32_t ChunkBitsBetween(const TChunk& c, std::uint32_t From, std::uint32_t To);
  // Every change of a bit drops the counts kept for queries.
  void Changed() {
    FPrefixValid = false;
    FRank.Valid = false;
  }
  static std::uint32_t ChunkSelect(const TChunk& c, std::uint32_t Rank);
  static bool ChunkNext(const TChunk& c, std::uint32_t Low, std::uint32_t& Out);
  static bool ChunkPrev(const TChunk& c, std::uint32_t Low, std::uint32_t& Out);
  static void ChunkTruncate(TChunk& c, std::uint32_t Length);
  static void ToBitmap(TChunk& c);
  static void ToList(TChunk& c);

  std::vector<TChunk> FChunks;  // ascending keys, each with Count > 0
  std::int64_t FBitCount = 0;
  std::int64_t FNonZeroBitCount = 0;
  // FPrefix[i]: set bits in chunks 0 to i - 1; valid while FPrefixValid.
  mutable std::vector<std::int64_t> FPrefix;
  mutable bool FPrefixValid = false;
  // The last rank answered within a bitmap chunk: the set bits of chunk Key up to
  // Low; valid until a bit changes.
  struct TRank {
    bool Valid = false;
    std::int64_t Key = 0;
    std::uint32_t Low = 0;
    std::uint32_t Rank = 0;
  };
  mutable TRank FRank;
};
