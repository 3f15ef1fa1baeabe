// The block header of a compressed BLOB chain and the array that holds a
// chain's headers with their positions in the outer stream.
//
// Stored header (20 bytes, little-endian, packed), in front of each block's
// codec bytes:
//   offset 0   Int32   CompressedSize      codec bytes after the header
//   offset 4   Int32   UncompressedSize    BLOB bytes in the block
//   offset 8   UInt32  Crc32               CalcCRC32 from 0 over those bytes
//   offset 12  Int64   OffsetToNextHeader  CompressedSize + 20
//
// Thread safety: none; the array belongs to one stream.
#pragma once

#include <cstdint>
#include <vector>

struct TZDXCompressedStreamBlockHeader {
  std::int32_t CompressedSize = 0;
  std::int32_t UncompressedSize = 0;
  std::uint32_t Crc32 = 0;
  std::int64_t OffsetToNextHeader = 0;
};

constexpr std::int32_t ZDXCompressedStreamBlockHeaderSize = 20;

// The stored form of a header: exactly ZDXCompressedStreamBlockHeaderSize bytes.
void WriteBlockHeader(const TZDXCompressedStreamBlockHeader& Header, void* Dest);
TZDXCompressedStreamBlockHeader ReadBlockHeader(const void* Source);

// The headers of one chain in chain order, with the position of each header in
// the outer stream. Grows and shrinks like TZDXIntegerArray, with 64-bit counts.
class TZDXCompressedStreamBlockHeadersArray {
 public:
  TZDXCompressedStreamBlockHeadersArray() = default;
  TZDXCompressedStreamBlockHeadersArray(const TZDXCompressedStreamBlockHeadersArray&) = delete;
  TZDXCompressedStreamBlockHeadersArray& operator=(const TZDXCompressedStreamBlockHeadersArray&) =
      delete;

  // Sets ItemCount; entries a growth adds are filled by the caller before use.
  // 0 releases both arrays.
  void SetSize(std::int64_t NewSize);
  void AppendItem(const TZDXCompressedStreamBlockHeader& Value, std::int64_t Pos);

  // Both vectors hold AllocItemCount entries; entries from ItemCount on are unused.
  std::vector<TZDXCompressedStreamBlockHeader> Items;
  std::vector<std::int64_t> Positions;
  std::int64_t ItemCount = 0;
  std::int64_t AllocItemCount = 0;
  std::int64_t AllocBy = 10;
  std::int64_t DeAllocBy = 10;
  std::int64_t MaxAllocBy = 10000;
};
