/*
 * Implements the compressed BLOB stream, together with the 32-byte little-endian descriptor form
 * and the default block size. Opening a compressed BLOB loads and checks the header chain into
 * FHeaders. Read then decodes blocks through FCache, Write appends into FTail, and WriteTail
 * compresses FTail to its place at the end of the chain and cuts the outer stream behind it.
 * FCache and FTail trade buffers by swapping rather than copying: a written tail becomes the
 * cache, and a cached last block becomes the tail when appends resume. Plain BLOBs bypass all of
 * this and pass reads, writes and seeks to the outer stream, offset by the start position.
 */
#include "engine/foundation/ZDXCompressionBLOBStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// The byte count of one stored block header. Every stored OffsetToNextHeader equals a block's
// codec bytes plus this.
constexpr std::int64_t kHeaderSize = ZDXCompressedStreamBlockHeaderSize;

// A codec output block of the general heap, freed on every path.
struct THeapBlock {
  std::uint8_t* Data = nullptr;
  // CompressBuffer and DecompressBuffer hand out std::malloc blocks, so std::free releases them.
  // An exception raised between the codec call and the copy still frees the block.
  ~THeapBlock() { std::free(Data); }
};


// Writes Count bytes; a short write raises Error (a code with the plain text "Error
// writing to stream").
void WritePlainChecked(rtl::TStream& Stream, const void* Buffer, std::int64_t Count,
                       const TZDXError& Error) {
  if (Stream.Write(Buffer, Count) != Count) throw EZDXException(Error);
}

}  // namespace

// Dest must hold ZDXBLOBDescriptorSize bytes; nothing here checks its length.
void WriteBLOBDescriptor(const TZDXBLOBDescriptor& Descriptor, void* Dest) {
  auto* p = static_cast<std::uint8_t*>(Dest);
  rtl::WriteLE<std::int32_t>(p, Descriptor.BlockSize);
  rtl::WriteLE<std::int64_t>(p + 4, Descriptor.NumBlocks);
  rtl::WriteLE<std::int64_t>(p + 12, Descriptor.UncompressedSize);
  rtl::WriteLE<std::int64_t>(p + 20, Descriptor.StartPosition);
  p[28] = static_cast<std::uint8_t>(Descriptor.CompressionAlgorithm);
  p[29] = Descriptor.CompressionMode;
  p[30] = Descriptor.Reserved[0];
  p[31] = Descriptor.Reserved[1];
}

// The algorithm byte is cast without a range check. An unknown value reaches the codec, whose call
// answers False, and DecompressBlock turns that into its decompress error.
TZDXBLOBDescriptor ReadBLOBDescriptor(const void* Source) {
  const auto* p = static_cast<const std::uint8_t*>(Source);
  TZDXBLOBDescriptor d;
  d.BlockSize = rtl::ReadLE<std::int32_t>(p);
  d.NumBlocks = rtl::ReadLE<std::int64_t>(p + 4);
  d.UncompressedSize = rtl::ReadLE<std::int64_t>(p + 12);
  d.StartPosition = rtl::ReadLE<std::int64_t>(p + 20);
  d.CompressionAlgorithm = static_cast<TZDXCompressionAlgorithm>(p[28]);
  d.CompressionMode = p[29];
  d.Reserved[0] = p[30];
  d.Reserved[1] = p[31];
  return d;
}

// Mode 5 fails the second test and passes the third, giving 1048576.
std::int32_t DefaultBLOBBlockSize(std::uint8_t CompressionMode) {
  if (CompressionMode == 0) return 102400;
  if (CompressionMode <= 3) return 524288;
  if (CompressionMode <= 6) return 1048576;
  return 1572864;
}

// --- buffers -------------------------------------------------------------------

void TZDXCompressedBLOBStream::TBlockBuffer::Reserve(std::int64_t Need) {
  // Capacity grows to exactly Need and never shrinks, so appending callers pass a doubled size
  // themselves (see Write).
  if (Need <= Capacity) return;
  if (Data == nullptr)
    Data = MemoryManager.GetMemAs<std::uint8_t>(Need);
  else
    MemoryManager.ReallocMem(Data, Need, false);
  Capacity = Need;
}

// This is noexcept so the destructor can call it after a swallowed Flush error; Capacity 0 makes
// the next Reserve allocate anew.
void TZDXCompressedBLOBStream::TBlockBuffer::Release() noexcept {
  if (Data != nullptr) MemoryManager.FreeAndNillMemNoThrow(Data);
  Capacity = 0;
}

// --- open and close ------------------------------------------------------------

TZDXCompressedBLOBStream::TZDXCompressedBLOBStream(rtl::TStream& Stream,
                                                   const TZDXBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FCompressedStream(&Stream),
      FBLOBDescriptor(BLOBDescriptor),
      FRepair(ToRepair),
      FCompressionAlgorithm(BLOBDescriptor.CompressionAlgorithm),
      FCompressionMode(BLOBDescriptor.CompressionMode) {
  const std::int64_t start = FBLOBDescriptor.StartPosition;
  if (start < 0)
    throw EZDXException(ZDXErrBLOBStartPosition,
                        {start, FCompressedStream->Position(), FCompressedStream->Size()});
  // Opening leaves the outer stream at the start, and LoadHeaders requires exactly that position.
  SeekStreamChecked(*FCompressedStream, ZDXErrBLOBStartPosition.Code, start);
  FStartPosition = start;
  SetBlockSize(FBLOBDescriptor.BlockSize);

  if (Compressed()) {
    // Only compressed BLOBs get a header array; the paths that use FHeaders run only when
    // Compressed() holds.
    FHeaders = std::make_unique<TZDXCompressedStreamBlockHeadersArray>();
    if (ToCreate) {
      if (FBLOBDescriptor.BlockSize <= 0)
        FBLOBDescriptor.BlockSize = DefaultBLOBBlockSize(FCompressionMode);
      // A new chain has no blocks, so LoadHeaders reads nothing and leaves the size at 0.
      FBLOBDescriptor.NumBlocks = 0;
    }
    // This is set again because ToCreate may have just chosen a default block size.
    SetBlockSize(FBLOBDescriptor.BlockSize);
    LoadHeaders();
    // A chain without blocks needs a block size before its first append; a
    // damaged descriptor may have none (with blocks, loading refused it).
    if (FBLOBDescriptor.BlockSize <= 0) {
      FBLOBDescriptor.BlockSize = DefaultBLOBBlockSize(FCompressionMode);
      SetBlockSize(FBLOBDescriptor.BlockSize);
    }
    FPosition = 0;
    FCurrentHeader = 0;
  } else if (ToCreate) {
    // A new BLOB is empty, and so is the descriptor it hands back before a write.
    FUncompressedSize = 0;
    FBLOBDescriptor.UncompressedSize = 0;
  } else {
    // Example: start 100, outer size 150, stored size 80. Since 150 - 100 = 50 < 80, opening
    // without repair raises with outer 150 and end 180.
    FUncompressedSize = FBLOBDescriptor.UncompressedSize;
    const std::int64_t pos = FCompressedStream->Position();
    const std::int64_t outer = FCompressedStream->Size();
    if (!ToRepair && (FUncompressedSize < 0 || outer - pos < FUncompressedSize)) {
      // The end a stored size asks for may lie past the last 64-bit position.
      std::int64_t end = 0;
      if (__builtin_add_overflow(pos, FUncompressedSize, &end))
        end = std::numeric_limits<std::int64_t>::max();
      throw EZDXException(ZDXErrBLOBOuterTooSmall, {outer, end});
    }
    // Repair clamps a negative size to 0 but keeps a size longer than the outer stream; reads then
    // stop where the outer stream ends.
    if (FUncompressedSize < 0) FUncompressedSize = 0;
  }
}

TZDXCompressedBLOBStream::~TZDXCompressedBLOBStream() {
  try {
    Flush();
  } catch (...) {
    // Nothing can report it from here; BLOBDescriptor and Flush raise it.
  }
  // Flush runs before the buffers are released because it compresses from FTail.
  FCache.Release();
  FTail.Release();
}

void TZDXCompressedBLOBStream::LoadHeaders() {
  rtl::TStream& outer = *FCompressedStream;
  {
    // Headers are read from the current position, so an outer stream moved by someone else gives
    // an error rather than a misread chain.
    const std::int64_t pos = outer.Position();
    if (pos != FStartPosition)
      throw EZDXException(ZDXErrBLOBHeadersPosition, {FStartPosition, pos, outer.Size()});
  }
  // The size is rebuilt from the headers; for a compressed BLOB the descriptor's UncompressedSize
  // is not read.
  FHeaders->SetSize(0);
  FUncompressedSize = 0;
  const std::int64_t count = FBLOBDescriptor.NumBlocks;
  if (count < 0) {
    if (!FRepair) throw EZDXException(ZDXErrBLOBNumBlocks, {count});
    FBLOBDescriptor.NumBlocks = 0;
    return;
  }
  // With a block size of 0 or less, every header fails the size test below. A damaged descriptor
  // with blocks is therefore refused, or cut to no blocks when repairing.
  const std::int64_t blockSize = BlockBytes();
  const std::int64_t outerSize = outer.Size();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t pos = outer.Position();
    // Each header must fit whole in what remains of the outer stream before it is read.
    if (outerSize - pos < kHeaderSize) {
      if (FRepair) {
        FBLOBDescriptor.NumBlocks = i;
        return;
      }
      throw EZDXException(ZDXErrBLOBHeaderTooSmall, {outerSize, pos + kHeaderSize});
    }
    std::uint8_t raw[kHeaderSize];
    ReadStreamChecked(raw, kHeaderSize, outer, ZDXErrBLOBHeaderRead.Code);
    const TZDXCompressedStreamBlockHeader h = ReadBlockHeader(raw);
    // Every field of a stored header is checked before it sizes a buffer or
    // moves a position: a damaged chain gives an error, never a wild read.
    const bool last = i == count - 1;
    std::int32_t code = 0;
    // Example: a block of 1000 codec bytes must point 1020 bytes on, past its 20-byte header and
    // its data.
    if (h.CompressedSize <= 0 || h.OffsetToNextHeader != h.CompressedSize + kHeaderSize)
      code = ZDXErrBLOBNextHeader.Code;
    else if (h.CompressedSize > outerSize - pos - kHeaderSize)
      code = ZDXErrBLOBHeaderTooSmall.Code;
    else if (h.UncompressedSize <= 0 || h.UncompressedSize > blockSize ||
             (!last && h.UncompressedSize != blockSize && !FRepair))
      code = ZDXErrBLOBUncompressedSize.Code;
    if (code != 0) {
      // Repair keeps blocks 0 to i-1 and stops at the first header that fails.
      if (FRepair) {
        FBLOBDescriptor.NumBlocks = i;
        return;
      }
      if (code == ZDXErrBLOBNextHeader.Code)
        throw EZDXException(
            ZDXErrBLOBNextHeader,
            {static_cast<std::int64_t>(static_cast<std::uint64_t>(pos) +
                                       static_cast<std::uint64_t>(h.OffsetToNextHeader)),
             pos, outerSize});
      if (code == ZDXErrBLOBHeaderTooSmall.Code)
        throw EZDXException(ZDXErrBLOBHeaderTooSmall,
                            {outerSize, pos + kHeaderSize + std::int64_t{h.CompressedSize}});
      throw EZDXException(ZDXErrBLOBUncompressedSize, {blockSize, h.UncompressedSize});
    }
    FUncompressedSize += h.UncompressedSize;
    // Records the header together with the outer position of that header.
    FHeaders->AppendItem(h, pos);
    // In repair mode a short block ends what can be read as one chain.
    if (h.UncompressedSize != blockSize && !last) {
      FBLOBDescriptor.NumBlocks = i + 1;
      return;
    }
    // Header i+1 begins right behind block i's codec bytes.
    SeekStreamChecked(outer, ZDXErrBLOBNextHeader.Code, pos + h.OffsetToNextHeader);
  }
}

// --- blocks --------------------------------------------------------------------

void TZDXCompressedBLOBStream::DecompressBlock(std::int64_t k, TBlockBuffer& Target) {
  const TZDXCompressedStreamBlockHeader& h = FHeaders->Items[static_cast<std::size_t>(k)];
  const std::int64_t pos = FHeaders->Positions[static_cast<std::size_t>(k)];
  rtl::TStream& outer = *FCompressedStream;
  // The codec bytes are read into a buffer of the stored size, which LoadHeaders has already
  // bounded by the outer stream's size.
  TZDXMemBlock<std::uint8_t> packed(h.CompressedSize);
  SeekStreamChecked(outer, ZDXErrBLOBBlockPosition.Code, pos + kHeaderSize);
  ReadStreamChecked(packed.Get(), h.CompressedSize, outer, ZDXErrBLOBBlockRead.Code);
  THeapBlock plain;
  // The stored size is the expected size, which PPM needs; any other length coming back is refused
  // below.
  std::int32_t plainSize = h.UncompressedSize;
  const bool ok =
      DecompressBuffer(FCompressionAlgorithm, packed.Get(), h.CompressedSize, plain.Data, plainSize);
  if (!ok)
    throw EZDXException(ZDXErrBLOBDecompress,
                        {static_cast<int>(FCompressionAlgorithm), h.CompressedSize, plainSize});
  if (plainSize != h.UncompressedSize)
    throw EZDXException(ZDXErrBLOBUncompressedSize, {plainSize, h.UncompressedSize});
  // The CRC-32 covers the decompressed bytes and starts from 0, the same way CompressBlock
  // computes it.
  const std::uint32_t crc = CalcCRC32(0, plain.Data, static_cast<std::uint32_t>(plainSize));
  if (crc != h.Crc32)
    throw EZDXException(ZDXErrBLOBChecksum,
                        {static_cast<std::int32_t>(crc), static_cast<std::int32_t>(h.Crc32)});
  // Target changes only after every check, and callers mark its block invalid before calling, so a
  // failed decode leaves no stale bytes counted as a block.
  Target.Reserve(plainSize);
  std::memcpy(Target.Data, plain.Data, static_cast<std::size_t>(plainSize));
}

// n never exceeds the block size, an Int32: WriteTail passes FTailLen and ShrinkTo passes R below
// the block size. The casts therefore keep its value.
void TZDXCompressedBLOBStream::CompressBlock(const std::uint8_t* Data, std::int64_t n,
                                             TZDXCompressedStreamBlockHeader& Header,
                                             std::uint8_t*& OutBuf) {
  Header.UncompressedSize = static_cast<std::int32_t>(n);
  Header.Crc32 = CalcCRC32(0, Data, static_cast<std::uint32_t>(n));
  std::int32_t outSize = 0;
  OutBuf = nullptr;
  if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, Data, static_cast<std::int32_t>(n),
                      OutBuf, outSize)) {
    std::free(OutBuf);
    OutBuf = nullptr;
    throw EZDXException(ZDXErrBLOBCompress, {static_cast<int>(FCompressionAlgorithm),
                                             static_cast<int>(FCompressionMode), n, outSize});
  }
  Header.CompressedSize = outSize;
  // The header plus the codec bytes gives the position of the next header.
  Header.OffsetToNextHeader = std::int64_t{outSize} + kHeaderSize;
}

// Example: the last header at 500 with 1000 codec bytes puts the next block at 500 + 1020 = 1520.
std::int64_t TZDXCompressedBLOBStream::EndOfChain() const {
  const std::int64_t n = FHeaders->ItemCount;
  if (n == 0) return FStartPosition;
  return FHeaders->Positions[static_cast<std::size_t>(n - 1)] +
         FHeaders->Items[static_cast<std::size_t>(n - 1)].OffsetToNextHeader;
}

// SetSize is skipped when the size already matches. The size is read back afterwards instead of
// trusting the call.
void TZDXCompressedBLOBStream::CutOuterStream(std::int64_t End) {
  rtl::TStream& outer = *FCompressedStream;
  if (outer.Size() == End) return;
  outer.SetSize(End);
  const std::int64_t size = outer.Size();
  if (size != End) throw EZDXException(ZDXErrBLOBTruncate, {size, End});
}

void TZDXCompressedBLOBStream::LoadCache(std::int64_t k) {
  if (FCacheBlock == k) return;
  // Clearing the index before decoding means a decode that raises leaves no block marked as
  // cached.
  FCacheBlock = -1;
  DecompressBlock(k, FCache);
  FCacheBlock = k;
  FCacheLen = FHeaders->Items[static_cast<std::size_t>(k)].UncompressedSize;
}

void TZDXCompressedBLOBStream::LoadTail(std::int64_t k) {
  if (FTailDirty) return;  // the invariant makes it block k already
  if (FCacheBlock == k) {
    // The cached copy of block k is taken over by swapping buffers, not by copying, and the cache
    // is then empty.
    std::swap(FTail, FCache);
    FTailLen = FCacheLen;
    FCacheBlock = -1;
  } else {
    DecompressBlock(k, FTail);
    FTailLen = FHeaders->Items[static_cast<std::size_t>(k)].UncompressedSize;
  }
  FTailBlock = k;
}

void TZDXCompressedBLOBStream::WriteTail() {
  if (!FTailDirty) return;
  rtl::TStream& outer = *FCompressedStream;
  const std::int64_t k = FTailBlock;
  // A block that already has a header is rewritten in place at its own position; otherwise it goes
  // at the end of the stored chain.
  const bool stored = k < FHeaders->ItemCount;
  TZDXCompressedStreamBlockHeader h;
  THeapBlock packed;
  CompressBlock(FTail.Data, FTailLen, h, packed.Data);
  const std::int64_t pos = stored ? FHeaders->Positions[static_cast<std::size_t>(k)] : EndOfChain();
  SeekStreamChecked(outer, stored ? ZDXErrBLOBRewritePosition.Code : ZDXErrBLOBAppendPosition.Code,
                    pos);
  std::uint8_t raw[kHeaderSize];
  WriteBlockHeader(h, raw);
  WriteStreamChecked(raw, kHeaderSize, outer, ZDXErrBLOBTailHeaderWrite.Code);
  WriteStreamChecked(packed.Data, h.CompressedSize, outer, ZDXErrBLOBTailDataWrite.Code);
  // The header list changes only after both writes succeed. A failure leaves FTailDirty set, so
  // the next Flush writes again.
  if (stored)
    FHeaders->Items[static_cast<std::size_t>(k)] = h;
  else
    FHeaders->AppendItem(h, pos);
  // The block is the last one: nothing stored behind it belongs to the BLOB,
  // so stale codec bytes of a longer earlier version are cut away.
  CutOuterStream(pos + h.OffsetToNextHeader);
  FTailDirty = false;
  // What was written is what the block now reads.
  std::swap(FTail, FCache);
  FCacheBlock = k;
  FCacheLen = FTailLen;
}

void TZDXCompressedBLOBStream::Flush() {
  if (!Compressed()) return;
  WriteTail();
  // Every block is stored now; a write or cut that failed half-way left the
  // descriptor behind what the stream holds.
  FBLOBDescriptor.NumBlocks = FHeaders->ItemCount;
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

rtl::TStream& TZDXCompressedBLOBStream::CompressedStream() {
  Flush();
  return *FCompressedStream;
}

std::int64_t TZDXCompressedBLOBStream::CompressedSize() {
  Flush();
  return FCompressedStream->Size();
}

const TZDXBLOBDescriptor& TZDXCompressedBLOBStream::BLOBDescriptor() {
  Flush();
  return FBLOBDescriptor;
}

// --- stream operations ---------------------------------------------------------

std::int64_t TZDXCompressedBLOBStream::Read(void* Buffer, std::int64_t Count) {
  rtl::TStream& outer = *FCompressedStream;
  if (!Compressed()) {
    if (Count <= 0) return 0;
    // Each read seeks first, because writes and seeks of this stream also move the outer position.
    // FPosition follows where the outer read stopped, so a short read advances only as far as it
    // read.
    outer.Seek(FStartPosition + FPosition, rtl::soBeginning);
    const std::int64_t n = outer.Read(Buffer, Count);
    FPosition = outer.Position() - FStartPosition;
    return n;
  }
  // A negative FPosition never comes from Seek, which clamps targets to 0.
  if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  const std::int64_t blockSize = BlockBytes();
  auto* dest = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (FPosition < FUncompressedSize && done < Count) {
    // Example: with block size 1000, FPosition 2500 is offset 500 of block 2.
    const std::int64_t k = FPosition / blockSize;
    const std::int64_t off = FPosition % blockSize;
    FCurrentHeader = k;
    const std::uint8_t* data;
    std::int64_t len;
    // Pending appends are read from FTail, because the stored copy of that block, if any, lacks
    // them.
    if (FTailDirty && k == FTailBlock) {
      data = FTail.Data;
      len = FTailLen;
    } else {
      LoadCache(k);
      data = FCache.Data;
      len = FCacheLen;
    }
    // Takes the smallest of three limits: the block's end, the remaining request, and the BLOB's
    // end.
    const std::int64_t n = std::min({blockSize - off, Count - done, FUncompressedSize - FPosition});
    // A decoded block shorter than offset plus count means the sizes disagree, so this raises
    // instead of copying past its bytes.
    if (n > len - off) throw EZDXException(ZDXErrBLOBUncompressedSize, {len, off + n});
    std::memcpy(dest + done, data + off, static_cast<std::size_t>(n));
    FPosition += n;
    done += n;
  }
  return done;
}

std::int64_t TZDXCompressedBLOBStream::Write(const void* Buffer, std::int64_t Count) {
  rtl::TStream& outer = *FCompressedStream;
  if (!Compressed()) {
    std::int64_t n = 0;
    if (Count > 0) {
      outer.Seek(FStartPosition + FPosition, rtl::soBeginning);
      n = outer.Write(Buffer, Count);
      FPosition = outer.Position() - FStartPosition;
    }
    // Plain size is whatever the outer stream holds behind the start, so overwrites and appends
    // are both counted.
    FUncompressedSize = outer.Size() - FStartPosition;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    return n;
  }
  if (Count <= 0 || FPosition < FUncompressedSize) {
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    return 0;
  }
  // Example: size 100, position 250, writing 10 bytes. SetSize fills 100 to 249 with zeros through
  // Write, then the data lands at 250 and the size becomes 260.
  if (FPosition > FUncompressedSize) {
    const std::int64_t target = FPosition;
    FPosition = 0;
    SetSize(target);
    if (FUncompressedSize != target)
      throw EZDXException(ZDXErrBLOBSetSize, {FUncompressedSize, target});
    FPosition = target;
  }
  const std::int64_t blockSize = BlockBytes();
  const auto* src = static_cast<const std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    // Appends go at FUncompressedSize, which equals FPosition from here on.
    const std::int64_t k = FUncompressedSize / blockSize;
    const std::int64_t off = FUncompressedSize % blockSize;
    FCurrentHeader = k;
    if (off == 0) {
      // A new block: the one before it is full and goes out now.
      WriteTail();
      FTailBlock = k;
      FTailLen = 0;
    } else {
      // Resuming a partly filled last block loads its stored bytes into FTail, unless they are
      // already pending there.
      LoadTail(k);
    }
    const std::int64_t m = std::min(Count - done, blockSize - off);
    // FTail doubles, capped at the block size. Example: block 1000, capacity 64, appending up to
    // 70 reserves 128.
    if (off + m > FTail.Capacity)
      FTail.Reserve(std::min(blockSize, std::max(off + m, 2 * FTail.Capacity)));
    std::memcpy(FTail.Data + off, src + done, static_cast<std::size_t>(m));
    FTailLen = off + m;
    FTailDirty = true;
    // Any cached copy of block k is now out of date.
    if (FCacheBlock == k) FCacheBlock = -1;
    FUncompressedSize += m;
    FPosition += m;
    done += m;
  }
  // The partly filled last block counts as a block; 2500 bytes in blocks of 1000 give 3.
  FBLOBDescriptor.NumBlocks = (FUncompressedSize + blockSize - 1) / blockSize;
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  return done;
}

std::int64_t TZDXCompressedBLOBStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  const std::int64_t base = Origin == rtl::soBeginning ? 0
                            : Origin == rtl::soCurrent ? FPosition
                                                       : FUncompressedSize;
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, Offset, &target)) return -1;
  if (target < 0) target = 0;
  // A compressed position may lie past the end: Read then answers 0, and Write fills the gap with
  // zeros.
  if (Compressed()) {
    FPosition = target;
    return FPosition;
  }
  // A plain BLOB never reaches bytes in front of its start.
  std::int64_t outerTarget = 0;
  if (__builtin_add_overflow(FStartPosition, target, &outerTarget)) return -1;
  // The outer stream decides the final position, and FPosition follows it.
  FCompressedStream->Seek(outerTarget, rtl::soBeginning);
  FPosition = FCompressedStream->Position() - FStartPosition;
  return FPosition;
}

void TZDXCompressedBLOBStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  rtl::TStream& outer = *FCompressedStream;
  if (!Compressed()) {
    outer.SetSize(FStartPosition + NewSize);
    FUncompressedSize = outer.Size() - FStartPosition;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
    return;
  }
  if (NewSize > FUncompressedSize) {
    FPosition = FUncompressedSize;
    const std::int64_t blockSize = BlockBytes();
    // Zeros go out through Write from one buffer of at most a block. Growing by 2500 with blocks
    // of 1000 writes 1000, 1000, then 500.
    const std::int64_t chunk = std::min(blockSize, NewSize - FUncompressedSize);
    const auto zeros = TZDXMemBlock<std::uint8_t>::Adopt(MemoryManager.AllocMemAs<std::uint8_t>(chunk));
    while (FUncompressedSize < NewSize) {
      const std::int64_t n = std::min(chunk, NewSize - FUncompressedSize);
      const std::int64_t before = FPosition;
      const std::int64_t written = Write(zeros.Get(), n);
      if (written != n)
        throw EZDXException(ZDXErrBLOBWrite, {before, FUncompressedSize, n, written});
    }
  } else if (NewSize < FUncompressedSize) {
    ShrinkTo(NewSize);
  }
  // Growth has already reached NewSize by this point; after ShrinkTo these lines repeat what it
  // set.
  FUncompressedSize = NewSize;
  FBLOBDescriptor.UncompressedSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TZDXCompressedBLOBStream::ShrinkTo(std::int64_t NewSize) {
  rtl::TStream& outer = *FCompressedStream;
  const std::int64_t blockSize = BlockBytes();
  // Example: block 1000 and NewSize 2500 give K 2 and R 500, so blocks 0 and 1 stay and block 2
  // keeps 500 bytes. NewSize 2000 takes the R == 0 path and keeps two blocks.
  const std::int64_t K = NewSize / blockSize;
  const std::int64_t R = NewSize % blockSize;
  if (R == 0) {
    // Any pending tail is block K or later, since it is the old last block, so it is dropped.
    DropTail();
    if (FCacheBlock >= K) FCacheBlock = -1;
    FHeaders->SetSize(std::min(FHeaders->ItemCount, K));
    FBLOBDescriptor.NumBlocks = FHeaders->ItemCount;
    FUncompressedSize = NewSize;
    // Codec bytes of the cut blocks are no data of the BLOB any more.
    CutOuterStream(EndOfChain());
    return;
  }
  // Block K keeps its first R bytes and becomes the last block. Reading and
  // compressing it may fail (a damaged block, the codec): nothing is changed
  // before both are done.
  const bool fromTail = FTailDirty && FTailBlock == K;
  if (!fromTail) LoadCache(K);
  TZDXCompressedStreamBlockHeader h;
  THeapBlock packed;
  CompressBlock(fromTail ? FTail.Data : FCache.Data, R, h, packed.Data);
  // Block K may exist only as the pending tail with no header yet; it then goes at the end of the
  // stored chain.
  const std::int64_t pos =
      K < FHeaders->ItemCount ? FHeaders->Positions[static_cast<std::size_t>(K)] : EndOfChain();
  // From here on block K's R bytes are the pending tail, so a failed write
  // below leaves a stream that Flush can still store whole.
  if (!fromTail) {
    std::swap(FTail, FCache);
    FCacheBlock = -1;
  } else if (FCacheBlock >= K) {
    FCacheBlock = -1;
  }
  FTailBlock = K;
  FTailLen = R;
  FTailDirty = true;
  FHeaders->SetSize(std::min(FHeaders->ItemCount, K));
  FBLOBDescriptor.NumBlocks = K + 1;
  FUncompressedSize = NewSize;
  FBLOBDescriptor.UncompressedSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
  // Cutting at block K's header drops block K and every block after it from the outer stream.
  CutOuterStream(pos);
  {
    // Seeking to the end confirms the cut and places the writes below.
    const std::int64_t end = outer.Seek(0, rtl::soEnd);
    if (end != pos) throw EZDXException(ZDXErrBLOBCutPosition, {pos, end, outer.Size()});
  }
  std::uint8_t raw[kHeaderSize];
  WriteBlockHeader(h, raw);
  WritePlainChecked(outer, raw, kHeaderSize, ZDXErrBLOBCutHeaderWrite);
  WritePlainChecked(outer, packed.Data, h.CompressedSize, ZDXErrBLOBCutDataWrite);
  FHeaders->AppendItem(h, pos);
  FTailDirty = false;
  // Once written, the tail becomes the cache, as at the end of WriteTail.
  std::swap(FTail, FCache);
  FCacheBlock = K;
  FCacheLen = R;
}
