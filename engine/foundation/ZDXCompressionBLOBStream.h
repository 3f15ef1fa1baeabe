// TZDXCompressedBLOBStream: one BLOB seen as a plain seekable stream of its
// uncompressed bytes while it is kept inside an outer stream, either as plain
// bytes (acaNone) or as a chain of blocks each compressed on its own, with a
// 20-byte header and a CRC-32 of its uncompressed bytes in front
// (ZDXCompressionBlockHeaders.h). A TZDXBLOBDescriptor, kept with the record,
// tells where the BLOB begins and how it is stored.
//
// Writes go at or past the end only (a write inside the data writes nothing);
// shrinking cuts the chain, and the outer stream always ends behind the last
// block once the stream has written to it.
//
// The stream keeps one decompressed block for reads and the last block's bytes
// for appends, so small reads and appends do not decompress or recompress a
// whole block each time. Pending bytes of the last block reach the outer stream
// on Flush, on reading BLOBDescriptor, CompressedSize or CompressedStream,
// before another block must be read in its place, and on destruction; the
// stored bytes are the same as if every write had gone to the outer stream at
// once. Read the descriptor (or call Flush) before using the outer stream's
// bytes: errors of the final write are raised there, while the destructor can
// only drop them. The destructor writes to the outer stream, so the outer
// stream must be freed after this one. A write of the outer stream that fails
// raises its code and leaves the stream as it stands, with nothing pending
// lost: the next Flush tries again.
//
// Thread safety: none; a stream is used by one thread at a time, and nothing
// else may use the outer stream while it is open.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/ZDXCompression.h"
#include "engine/foundation/ZDXCompressionBlockHeaders.h"
#include "engine/foundation/ZDXCompressionStreams.h"

// Stored form (32 bytes, little-endian, packed): BlockSize Int32 at 0,
// NumBlocks Int64 at 4, UncompressedSize Int64 at 12, StartPosition Int64 at
// 20, CompressionAlgorithm byte at 28, CompressionMode byte at 29, 2 reserved
// bytes at 30 (kept as they are).
struct TZDXBLOBDescriptor {
  // Uncompressed bytes per block; every block but the last holds exactly this many.
  std::int32_t BlockSize = 0;
  std::int64_t NumBlocks = 0;
  std::int64_t UncompressedSize = 0;
  // Where the BLOB (plain bytes or first block header) begins in the outer stream.
  std::int64_t StartPosition = 0;
  TZDXCompressionAlgorithm CompressionAlgorithm = acaNone;
  std::uint8_t CompressionMode = 0;
  std::uint8_t Reserved[2] = {0, 0};
};

constexpr std::int32_t ZDXBLOBDescriptorSize = 32;

void WriteBLOBDescriptor(const TZDXBLOBDescriptor& Descriptor, void* Dest);
TZDXBLOBDescriptor ReadBLOBDescriptor(const void* Source);

// Block size of a new compressed BLOB whose descriptor gives none: 102400 for
// mode 0, 524288 for 1 to 3, 1048576 for 4 to 6, 1572864 from 7 on.
std::int32_t DefaultBLOBBlockSize(std::uint8_t CompressionMode);

class TZDXCompressedBLOBStream : public TZDXStream {
 public:
  // Opens the BLOB that BLOBDescriptor describes inside Stream, or with
  // ToCreate starts a new empty one at its StartPosition. Stream is not owned
  // and must outlive this stream. Opening reads and checks the chain of
  // headers, not the blocks: 10103 when Stream cannot reach StartPosition,
  // 10080 to 10083 and 10088 for a chain that does not fit Stream or whose
  // headers disagree with each other (ToRepair keeps the sound blocks in
  // front of the damage instead), 10081 for a plain BLOB longer than Stream.
  TZDXCompressedBLOBStream(rtl::TStream& Stream, const TZDXBLOBDescriptor& BLOBDescriptor,
                           bool ToCreate, bool ToRepair);
  // Writes pending bytes (dropping any error) and frees the buffers.
  ~TZDXCompressedBLOBStream() override;

  // Reads the uncompressed bytes at the position. A damaged block raises
  // 10086 to 10089.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // Appends at the end, or past it after zeros fill the gap; a compressed BLOB
  // answers 0 for a position inside its data.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // A compressed BLOB takes any target, a target below 0 as 0; a target that
  // does not fit in 64 bits answers -1 and moves nothing.
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  // Grows with zeros (the position then stands at the new end) or cuts the
  // chain; a position past the new size moves to it.
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override { return FUncompressedSize; }

  // Writes the pending bytes of the last block to the outer stream.
  void Flush();
  // The outer stream's size, after Flush.
  std::int64_t CompressedSize();
  // The descriptor as it stands after Flush: NumBlocks and UncompressedSize
  // current and, for a new stream, BlockSize set.
  const TZDXBLOBDescriptor& BLOBDescriptor();

  // The outer stream, after Flush.
  rtl::TStream& CompressedStream();
  TZDXCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  std::uint8_t CompressionMode() const { return FCompressionMode; }

 private:
  // A MemoryManager buffer that grows on demand.
  struct TBlockBuffer {
    std::uint8_t* Data = nullptr;
    std::int64_t Capacity = 0;
    void Reserve(std::int64_t Need);
    void Release() noexcept;
  };

  bool Compressed() const { return FCompressionAlgorithm != acaNone; }
  std::int64_t BlockBytes() const { return BlockSize(); }
  void LoadHeaders();
  // The uncompressed bytes of stored block k into Target.
  void DecompressBlock(std::int64_t k, TBlockBuffer& Target);
  // Compresses n bytes into Header; the codec bytes go to OutBuf (general heap).
  void CompressBlock(const std::uint8_t* Data, std::int64_t n,
                     TZDXCompressedStreamBlockHeader& Header, std::uint8_t*& OutBuf);
  // Where a block appended to the stored chain begins.
  std::int64_t EndOfChain() const;
  // Cuts the outer stream at End; 10093 when it ends elsewhere afterwards.
  void CutOuterStream(std::int64_t End);
  // Makes FTail hold the last block k (partly filled), ready for appending.
  void LoadTail(std::int64_t k);
  // Makes FCache hold stored block k.
  void LoadCache(std::int64_t k);
  void WriteTail();
  void ShrinkTo(std::int64_t NewSize);
  void DropTail() { FTailDirty = false; }

  rtl::TStream* FCompressedStream;
  TZDXBLOBDescriptor FBLOBDescriptor;
  std::unique_ptr<TZDXCompressedStreamBlockHeadersArray> FHeaders;
  bool FRepair;
  std::int64_t FUncompressedSize = 0;
  std::int64_t FStartPosition = 0;
  std::int64_t FPosition = 0;
  std::int64_t FCurrentHeader = 0;
  TZDXCompressionAlgorithm FCompressionAlgorithm;
  std::uint8_t FCompressionMode;

  // A stored block as it reads, or FCacheBlock -1.
  TBlockBuffer FCache;
  std::int64_t FCacheBlock = -1;
  std::int64_t FCacheLen = 0;
  // The last block's bytes when they differ from what is stored (or it is not
  // stored yet). Invariant: while FTailDirty, FTailBlock is the last block,
  // FTailLen = size - FTailBlock x BlockSize, and every block before it is
  // stored, so FHeaders holds FTailBlock or FTailBlock + 1 headers.
  TBlockBuffer FTail;
  std::int64_t FTailBlock = -1;
  std::int64_t FTailLen = 0;
  bool FTailDirty = false;
};
