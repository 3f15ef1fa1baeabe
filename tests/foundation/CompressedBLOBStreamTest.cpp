/*
 * Tests a stream that stores a byte sequence in an outer stream, either as a chain of separately
 * compressed blocks or as plain bytes, and reopens it from a small descriptor. Each test writes
 * through the stream, takes its descriptor, and then checks the outer bytes directly by walking
 * the chain of 20-byte block headers or reading the descriptor's stored layout. It also reopens
 * the data with a second stream and compares the result with the original. Damage is injected by
 * editing copies of the outer bytes or the descriptor, or by capping how much the outer stream
 * accepts, and each failure is matched to its error code.
 */
#include "engine/foundation/ZDXCompressionBLOBStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedCode;
using TLimitedStream = testsupport::TLimitedStream<TZDXMemoryStream>;

// Builds a descriptor with only the fields a new BLOB needs; NumBlocks and UncompressedSize keep
// their defaults. BlockSize 0 lets the stream pick the default for the mode, as
// OneWriteMakesWholeBlocks shows with 1048576 for mode 6.
TZDXBLOBDescriptor NewDescriptor(TZDXCompressionAlgorithm Alg, std::uint8_t Mode,
                                 std::int32_t BlockSize = 0, std::int64_t Start = 0) {
  TZDXBLOBDescriptor d;
  d.CompressionAlgorithm = Alg;
  d.CompressionMode = Mode;
  d.BlockSize = BlockSize;
  d.StartPosition = Start;
  return d;
}

// Copies every byte of a stream from offset 0 and leaves the stream's position at its end, so
// callers that write to the same outer stream afterwards must seek first.
Bytes Content(rtl::TStream& s) {
  Bytes b(static_cast<std::size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), static_cast<std::int64_t>(b.size()));
  return b;
}

// Reads the whole BLOB from its start and expects one Read call to return the full size.
Bytes ReadAll(TZDXCompressedBLOBStream& s) {
  Bytes b(static_cast<std::size_t>(s.Size()));
  s.Seek(0, rtl::soBeginning);
  EXPECT_EQ(s.Read(b.data(), static_cast<std::int64_t>(b.size())),
            static_cast<std::int64_t>(b.size()));
  return b;
}

// Text-like bytes that compress somewhat.
Bytes Sample(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Only the letters a to g are produced, so the data compresses but is not trivial.
  for (auto& c : b) c = static_cast<std::uint8_t>('a' + rng() % 7);
  return b;
}

// One stored block header together with the outer offset where that header begins.
struct TChainBlock {
  TZDXCompressedStreamBlockHeader Header;
  std::int64_t Position;
};

// Walks the stored chain of a descriptor in the outer stream's bytes.
std::vector<TChainBlock> Chain(const Bytes& outer, const TZDXBLOBDescriptor& d) {
  std::vector<TChainBlock> blocks;
  std::int64_t pos = d.StartPosition;
  // Follows exactly NumBlocks headers, each found at the previous header's position plus its
  // OffsetToNextHeader.
  for (std::int64_t i = 0; i < d.NumBlocks; ++i) {
    EXPECT_LE(pos + 20, static_cast<std::int64_t>(outer.size()));
    // The check just above reports a header cut short by the end of the buffer, and this stops the
    // walk so the header is never read past the buffer.
    if (pos + 20 > static_cast<std::int64_t>(outer.size())) break;
    const auto h = ReadBlockHeader(outer.data() + pos);
    blocks.push_back({h, pos});
    pos += h.OffsetToNextHeader;
  }
  return blocks;
}

// The offset just after the last block's codec bytes. With no blocks, the chain ends where it
// starts.
std::int64_t ChainEnd(const std::vector<TChainBlock>& blocks, std::int64_t start) {
  return blocks.empty() ? start : blocks.back().Position + blocks.back().Header.OffsetToNextHeader;
}

}  // namespace

TEST(TZDXCompressedBLOBStream, DescriptorStoredForm) {
  TZDXBLOBDescriptor d = NewDescriptor(acaBZIP, 9, 524288, 0x0102030405LL);
  d.NumBlocks = 3;
  d.UncompressedSize = 1500000;
  d.Reserved[0] = 0xAB;
  std::uint8_t raw[ZDXBLOBDescriptorSize];
  WriteBLOBDescriptor(d, raw);
  // Stored descriptor layout as checked here: BlockSize int32 at 0, NumBlocks int64 at 4,
  // UncompressedSize int64 at 12, StartPosition int64 at 20, all little-endian.
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(raw), 524288);
  EXPECT_EQ(rtl::ReadLE<std::int64_t>(raw + 4), 3);
  EXPECT_EQ(rtl::ReadLE<std::int64_t>(raw + 12), 1500000);
  EXPECT_EQ(rtl::ReadLE<std::int64_t>(raw + 20), 0x0102030405LL);
  // The algorithm byte sits at 28 and acaBZIP is stored as 2. The mode is at 29 and the first
  // reserved byte at 30.
  EXPECT_EQ(raw[28], 2);
  EXPECT_EQ(raw[29], 9);
  EXPECT_EQ(raw[30], 0xAB);
  const auto back = ReadBLOBDescriptor(raw);
  EXPECT_EQ(back.NumBlocks, 3);
  EXPECT_EQ(back.CompressionAlgorithm, acaBZIP);
  EXPECT_EQ(back.Reserved[0], 0xAB);

  // Default block sizes for the sampled modes: 0 gives 102400, 1 and 3 give 524288, 4 and 6 give
  // 1048576, 7 and 9 give 1572864.
  for (auto [mode, size] : {std::pair{0, 102400},
                            {1, 524288},
                            {3, 524288},
                            {4, 1048576},
                            {6, 1048576},
                            {7, 1572864},
                            {9, 1572864}})
    EXPECT_EQ(DefaultBLOBBlockSize(static_cast<std::uint8_t>(mode)), size) << mode;
}

TEST(TZDXCompressedBLOBStream, OneWriteMakesWholeBlocks) {
  TZDXMemoryStream outer;
  const Bytes data = Sample(2500000, 1);
  TZDXBLOBDescriptor d;
  {
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6), true, false);
    // BlockSize 0 in the descriptor was replaced by the mode 6 default.
    EXPECT_EQ(s.BlockSize(), 1048576);
    EXPECT_EQ(s.Write(data.data(), 2500000), 2500000);
    d = s.BLOBDescriptor();
    // Leaving the scope destroys the stream, which must store the pending last block, because the
    // checks below read the outer bytes afterwards.
    EXPECT_EQ(s.CompressedSize(), outer.Size());
  }
  EXPECT_EQ(d.BlockSize, 1048576);
  EXPECT_EQ(d.NumBlocks, 3);
  EXPECT_EQ(d.UncompressedSize, 2500000);
  const Bytes stored = Content(outer);
  const auto blocks = Chain(stored, d);
  ASSERT_EQ(blocks.size(), 3u);
  // 2500000 = 2 × 1048576 + 402848, so the last block holds the remainder.
  const std::int32_t sizes[] = {1048576, 1048576, 402848};
  for (int i = 0; i < 3; ++i) {
    const auto& h = blocks[static_cast<std::size_t>(i)].Header;
    EXPECT_EQ(h.UncompressedSize, sizes[i]);
    // Blocks lie back to back, because each next header follows a 20-byte header and its codec
    // bytes.
    EXPECT_EQ(h.OffsetToNextHeader, h.CompressedSize + 20);
    EXPECT_EQ(h.Crc32,
              CalcCRC32(0, data.data() + i * 1048576, static_cast<std::uint32_t>(sizes[i])));
  }
  // The chain fills the outer stream exactly, so no bytes follow the last block.
  EXPECT_EQ(ChainEnd(blocks, 0), outer.Size());

  // Third argument false opens the existing BLOB described by d rather than starting a new one.
  TZDXCompressedBLOBStream r(outer, d, false, false);
  EXPECT_EQ(r.Size(), 2500000);
  EXPECT_EQ(ReadAll(r), data);
}

TEST(TZDXCompressedBLOBStream, AppendsRewriteTheLastBlockAndGapsAreZero) {
  TZDXMemoryStream outer;
  TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6), true, false);
  const Bytes a = Sample(10, 2), b = Sample(10, 3);
  EXPECT_EQ(s.Write(a.data(), 10), 10);
  EXPECT_EQ(s.Write(b.data(), 10), 10);
  auto d = s.BLOBDescriptor();
  // The second small write grew the same last block instead of adding a block, so 20 bytes stay in
  // one block.
  EXPECT_EQ(d.NumBlocks, 1);
  auto blocks = Chain(Content(outer), d);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Header.UncompressedSize, 20);
  EXPECT_EQ(ChainEnd(blocks, 0), outer.Size());

  // Inside the data nothing is written; past the end the gap reads as zeros.
  s.Seek(5, rtl::soBeginning);
  // A compressed BLOB accepts writes only at or past its end. This one lands inside the data, so
  // it returns 0 and leaves the size unchanged.
  EXPECT_EQ(s.Write(b.data(), 3), 0);
  EXPECT_EQ(s.Size(), 20);
  // Writing at 30 with size 20 leaves a 10-byte gap that reads back as zeros (expected is resized
  // with 0 below).
  s.Seek(30, rtl::soBeginning);
  EXPECT_EQ(s.Write(b.data(), 4), 4);
  EXPECT_EQ(s.Size(), 34);
  EXPECT_EQ(s.Position(), 34);
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.resize(30, 0);
  expected.insert(expected.end(), b.begin(), b.begin() + 4);
  EXPECT_EQ(ReadAll(s), expected);

  // Reading past the end gives nothing; a seek before the start gives 0.
  std::uint8_t buf[4];
  s.Seek(34, rtl::soBeginning);
  EXPECT_EQ(s.Read(buf, 4), 0);
  // Seeks below 0 are clamped to 0 instead of failing.
  EXPECT_EQ(s.Seek(-5, rtl::soBeginning), 0);
  EXPECT_EQ(s.Seek(-50, rtl::soEnd), 0);
  // 34 - 4 = 30, the start of the 4 bytes written last.
  EXPECT_EQ(s.Seek(-4, rtl::soEnd), 30);
  EXPECT_EQ(s.Read(buf, 10), 4);
  EXPECT_EQ(std::memcmp(buf, b.data(), 4), 0);
}

// Cutting the chain: on a block boundary the headers behind go, and so do their
// codec bytes in the outer stream; inside a block that block is rewritten.
TEST(TZDXCompressedBLOBStream, ShrinkCutsTheChainAndTheOuterStream) {
  const std::int32_t bs = 4096;
  const Bytes data = Sample(3 * bs, 4);
  TZDXMemoryStream outer;
  const Bytes prefix = {9, 8, 7};
  outer.Write(prefix.data(), 3);
  // StartPosition 3 places the chain after the 3 prefix bytes already in the outer stream.
  TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6, bs, 3), true, false);
  s.Write(data.data(), static_cast<std::int64_t>(data.size()));
  auto d = s.BLOBDescriptor();
  const auto full = Chain(Content(outer), d);
  ASSERT_EQ(full.size(), 3u);

  // A cut on the block boundary 2 × 4096 drops the third header and truncates the outer stream
  // where that header began.
  s.SetSize(2 * bs);
  d = s.BLOBDescriptor();
  EXPECT_EQ(d.NumBlocks, 2);
  EXPECT_EQ(d.UncompressedSize, 2 * bs);
  EXPECT_EQ(outer.Size(), full[2].Position);  // was left untouched before
  const Bytes afterCut = Content(outer);
  // The bytes before StartPosition survive the truncation.
  EXPECT_EQ(Bytes(afterCut.begin(), afterCut.begin() + 3), prefix);

  s.Write(data.data() + 2 * bs, bs);
  // 100 bytes lie inside the third block, so that block is recompressed with 100 bytes and
  // rewritten at its old offset.
  s.SetSize(2 * bs + 100);
  d = s.BLOBDescriptor();
  EXPECT_EQ(d.NumBlocks, 3);
  const auto blocks = Chain(Content(outer), d);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].Position, full[2].Position);
  EXPECT_EQ(blocks[2].Header.UncompressedSize, 100);
  EXPECT_EQ(ChainEnd(blocks, 3), outer.Size());
  EXPECT_EQ(ReadAll(s), Bytes(data.begin(), data.begin() + 2 * bs + 100));

  // Size 0 removes every block and cuts the outer stream back to StartPosition 3.
  s.SetSize(0);
  EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 0);
  EXPECT_EQ(outer.Size(), 3);
  EXPECT_EQ(s.Position(), 0);

  // Growing writes zeros and leaves the position at the new end.
  s.SetSize(bs + 7);
  // Growing from 0 to bs + 7 zero-fills the new bytes and leaves the position at the new end.
  EXPECT_EQ(s.Position(), bs + 7);
  EXPECT_EQ(ReadAll(s), Bytes(static_cast<std::size_t>(bs + 7), 0));
}

// Bytes behind the chain (as an earlier writer could leave them) are cut once
// the stream writes its last block.
TEST(TZDXCompressedBLOBStream, StaleBytesBehindTheLastBlockAreCut) {
  TZDXMemoryStream outer;
  TZDXBLOBDescriptor d;
  const Bytes data = Sample(1000, 5);
  {
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 1, 4096), true, false);
    s.Write(data.data(), 1000);
    d = s.BLOBDescriptor();
  }
  const std::int64_t end = outer.Size();
  const Bytes junk(500, 0xEE);
  outer.Seek(0, rtl::soEnd);
  outer.Write(junk.data(), 500);
  // Opening the existing chain ignores the 500 junk bytes that follow it.
  TZDXCompressedBLOBStream s(outer, d, false, false);
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_EQ(outer.Size(), end + 500);  // reading changes nothing
  s.Seek(0, rtl::soEnd);
  // The append rewrites the last block, and the outer stream is cut at the new chain end, so the
  // junk is gone.
  s.Write(data.data(), 10);
  d = s.BLOBDescriptor();
  EXPECT_EQ(ChainEnd(Chain(Content(outer), d), 0), outer.Size());
}

TEST(TZDXCompressedBLOBStream, DamagedBlocksFailTheirRead) {
  TZDXMemoryStream outer;
  TZDXBLOBDescriptor d;
  const Bytes data = Sample(20, 6);
  {
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6), true, false);
    s.Write(data.data(), 20);
    d = s.BLOBDescriptor();
  }
  const Bytes good = Content(outer);
  // A 19-byte block spliced in under a header that promises 20.
  Bytes shorter;
  {
    TZDXMemoryStream o;
    TZDXCompressedBLOBStream s(o, NewDescriptor(acaZLIB, 6), true, false);
    s.Write(data.data(), 19);
    // Flush stores the pending block, so Content sees its header and codec bytes.
    s.Flush();
    const Bytes b = Content(o);
    shorter = good;
    // Keeps only the good 20-byte header, which still promises 20 uncompressed bytes, and appends
    // the codec bytes that decode to 19.
    shorter.resize(20);
    shorter.insert(shorter.end(), b.begin() + 20, b.end());
    const auto cs = static_cast<std::int32_t>(b.size() - 20);
    // Patches the compressed size at offset 0 and OffsetToNextHeader at offset 12 so the chain
    // itself stays consistent and only the decoded length is wrong.
    rtl::WriteLE<std::int32_t>(shorter.data(), cs);
    rtl::WriteLE<std::int64_t>(shorter.data() + 12, cs + 20);
  }
  Bytes badCrc = good;
  // Offset 8 is the header's CRC field. Flipping one bit leaves the codec bytes valid but makes
  // the checksum fail.
  badCrc[8] ^= 1;
  Bytes badCodec = good;
  // Every codec byte after the 20-byte header becomes 0xFF, so decompression itself fails.
  for (std::size_t i = 20; i < badCodec.size(); ++i) badCodec[i] = 0xFF;

  struct Case {
    const Bytes* bytes;
    std::int32_t code;
  };
  for (const auto& c :
       {Case{&badCodec, ZDXErrBLOBDecompress.Code}, Case{&shorter, ZDXErrBLOBUncompressedSize.Code},
        Case{&badCrc, ZDXErrBLOBChecksum.Code}}) {
    TZDXMemoryStream o;
    o.Write(c.bytes->data(), static_cast<std::int64_t>(c.bytes->size()));
    TZDXCompressedBLOBStream s(o, d, false, false);
    std::uint8_t buf[4];
    // The damage is found when the block is decompressed on read, not when the stream is opened.
    EXPECT_EQ(RaisedCode([&] { s.Read(buf, 4); }), c.code);
    // An append to the damaged last block finds it too.
    s.Seek(0, rtl::soEnd);
    // Appending to the last block also decompresses it first, so the same code is raised.
    EXPECT_EQ(RaisedCode([&] { s.Write(buf, 4); }), c.code);
  }
}

// Every header field of a stored chain is checked before it is used.
TEST(TZDXCompressedBLOBStream, DamagedChainsAreRefusedOnOpen) {
  const std::int32_t bs = 1024;
  TZDXMemoryStream outer;
  TZDXBLOBDescriptor d;
  const Bytes data = Sample(2 * bs + 300, 7);
  {
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6, bs), true, false);
    s.Write(data.data(), static_cast<std::int64_t>(data.size()));
    d = s.BLOBDescriptor();
  }
  const Bytes good = Content(outer);
  const auto blocks = Chain(good, d);
  ASSERT_EQ(blocks.size(), 3u);
  // Offsets of the second and third headers in the intact outer bytes, used to patch their fields.
  const auto p1 = static_cast<std::size_t>(blocks[1].Position);
  const auto p2 = static_cast<std::size_t>(blocks[2].Position);

  struct Case {
    const char* name;
    std::function<void(Bytes&, TZDXBLOBDescriptor&)> damage;
    std::int32_t code;
    std::int64_t repairedBlocks;
    bool readable = true;
  };
  // Each case gives its damage, the code raised without repair, and the block count kept with
  // repair. A repairedBlocks of -1 means repair also raises; readable false skips the read-back.
  const Case cases[] = {
      {"ends inside the last header", [&](Bytes& b, auto&) { b.resize(p2 + 10); },
       ZDXErrBLOBHeaderTooSmall.Code, 2},
      {"more blocks than stored", [](Bytes&, auto& x) { x.NumBlocks = 4; },
       ZDXErrBLOBUncompressedSize.Code, 3},
      {"huge block count", [](Bytes&, auto& x) { x.NumBlocks = INT64_MAX; },
       ZDXErrBLOBUncompressedSize.Code, 3},
      {"negative block count", [](Bytes&, auto& x) { x.NumBlocks = -1; }, ZDXErrBLOBNumBlocks.Code,
       0},
      {"offset disagrees",
       [&](Bytes& b, auto&) { rtl::WriteLE<std::int64_t>(b.data() + p1 + 12, INT64_MAX); },
       ZDXErrBLOBNextHeader.Code, 1},
      {"negative compressed size",
       [&](Bytes& b, auto&) {
         rtl::WriteLE<std::int32_t>(b.data() + p1, -20);
         rtl::WriteLE<std::int64_t>(b.data() + p1 + 12, 0);
       },
       ZDXErrBLOBNextHeader.Code, 1},
      {"compressed size past the end",
       [&](Bytes& b, auto&) {
         rtl::WriteLE<std::int32_t>(b.data() + p2, 0x7FFFFFF0);
         rtl::WriteLE<std::int64_t>(b.data() + p2 + 12, 0x7FFFFFF0LL + 20);
       },
       ZDXErrBLOBHeaderTooSmall.Code, 2},
      {"short block in the middle",
       [&](Bytes& b, auto&) { rtl::WriteLE<std::int32_t>(b.data() + p1 + 4, bs - 1); },
       ZDXErrBLOBUncompressedSize.Code, 2, false},
      {"last block over the block size",
       [&](Bytes& b, auto&) { rtl::WriteLE<std::int32_t>(b.data() + p2 + 4, bs + 1); },
       ZDXErrBLOBUncompressedSize.Code, 2},
      {"empty last block",
       [&](Bytes& b, auto&) { rtl::WriteLE<std::int32_t>(b.data() + p2 + 4, 0); },
       ZDXErrBLOBUncompressedSize.Code, 2},
      {"block size 0", [](Bytes&, auto& x) { x.BlockSize = 0; }, ZDXErrBLOBUncompressedSize.Code, 0},
      {"negative block size", [](Bytes&, auto& x) { x.BlockSize = -5; }, ZDXErrBLOBUncompressedSize.Code,
       0},
      {"negative start", [](Bytes&, auto& x) { x.StartPosition = -1; },
       ZDXErrBLOBStartPosition.Code, -1},
      {"start past the end", [](Bytes&, auto& x) { x.StartPosition = 1 << 20; },
       ZDXErrBLOBHeaderTooSmall.Code, 0},
  };
  for (const auto& c : cases) {
    for (bool repair : {false, true}) {
      Bytes b = good;
      TZDXBLOBDescriptor x = d;
      c.damage(b, x);
      TZDXMemoryStream o;
      o.Write(b.data(), static_cast<std::int64_t>(b.size()));
      // Without repair, and also for a damage that repair cannot handle, opening the stream must
      // raise the case's code.
      if (!repair || c.repairedBlocks < 0) {
        EXPECT_EQ(RaisedCode([&] { TZDXCompressedBLOBStream s(o, x, false, repair); }), c.code)
            << c.name;
        continue;
      }
      // Repair mode keeps the sound blocks in front of the damage.
      TZDXCompressedBLOBStream s(o, x, false, true);
      // Repair keeps the blocks before the first bad header. For example, "offset disagrees"
      // patches the second header, so 1 block remains.
      EXPECT_EQ(s.BLOBDescriptor().NumBlocks, c.repairedBlocks) << c.name;
      if (!c.readable) continue;
      const Bytes got = ReadAll(s);
      // Whatever repair kept must be a prefix of the original data.
      EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got.size())))
          << c.name;
    }
  }
}

TEST(TZDXCompressedBLOBStream, ShortWritesAndCodecFailuresRaiseTheirCodes) {
  const Bytes data = Sample(3000, 8);
  struct Case {
    std::int64_t room;
    bool shrink;
    std::int32_t code;
  };
  // The append reaches the outer stream on Flush; a cut inside a block at once.
  for (const auto& c :
       {Case{5, false, ZDXErrBLOBTailHeaderWrite.Code},
        Case{25, false, ZDXErrBLOBTailDataWrite.Code}, Case{5, true, ZDXErrBLOBCutHeaderWrite.Code},
        Case{25, true, ZDXErrBLOBCutDataWrite.Code}}) {
    // TLimitedStream caps the further bytes the outer stream accepts through its Room field, which
    // is set after the setup writes succeed.
    TLimitedStream outer;
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6, 1000), true, false);
    // 2500 bytes with block size 1000 give two stored blocks and a 500-byte pending one, all
    // stored by the Flush that follows.
    s.Write(data.data(), 2500);
    s.Flush();
    // Going by the expected codes, room 5 makes the 20-byte header write fall short, and room 25
    // lets the header through but not the codec bytes.
    outer.Room = c.room;
    if (c.shrink) {
      // 1500 lies inside the second block, so that block is rewritten at once and the cut write
      // fails during SetSize itself.
      EXPECT_EQ(RaisedCode([&] { s.SetSize(1500); }), c.code);
    } else {
      s.Write(data.data(), 100);
      // The 100-byte append only changes the pending block, so the failing outer write surfaces on
      // Flush.
      EXPECT_EQ(RaisedCode([&] { s.Flush(); }), c.code);
    }
  }
  TZDXMemoryStream outer;
  TZDXCompressedBLOBStream s(outer, NewDescriptor(static_cast<TZDXCompressionAlgorithm>(9), 1),
                             true, false);
  s.Write(data.data(), 10);
  // The algorithm value 9 does not compress, and BLOBDescriptor, which stores the pending block,
  // raises the compress code.
  EXPECT_EQ(RaisedCode([&] { s.BLOBDescriptor(); }), ZDXErrBLOBCompress.Code);
}

// A write of the outer stream that falls short raises its code; the stream then
// still describes what it holds, and a later flush stores it whole.
TEST(TZDXCompressedBLOBStream, FailedOuterWritesLoseNothing) {
  const std::int32_t bs = 100;
  const Bytes data = Sample(3000, 12);
  struct Case {
    const char* name;
    std::int64_t room;
    std::int64_t cut;  // -1: a long append instead of a cut
    std::int32_t code;
    std::int64_t size;
  };
  for (const auto& c : {Case{"append", 5, -1, ZDXErrBLOBTailHeaderWrite.Code, bs},
                        Case{"cut, header", 5, 150, ZDXErrBLOBCutHeaderWrite.Code, 150},
                        Case{"cut, codec bytes", 25, 150, ZDXErrBLOBCutDataWrite.Code, 150}}) {
    SCOPED_TRACE(c.name);
    TLimitedStream outer;
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6, bs), true, false);
    if (c.cut >= 0) {
      s.Write(data.data(), 3000);  // 30 blocks, so the cut shrinks the header array
      s.Flush();
      outer.Room = c.room;
      EXPECT_EQ(RaisedCode([&] { s.SetSize(c.cut); }), c.code);
    } else {
      // The first block goes out when the second begins, and falls short.
      outer.Room = c.room;
      // 250 bytes with block size 100 need a second block. Storing the first then fails, and the
      // write stops with only those 100 bytes held.
      EXPECT_EQ(RaisedCode([&] { s.Write(data.data(), 2 * bs + 50); }), c.code);
    }
    const Bytes expected(data.begin(), data.begin() + c.size);
    // After the failure the stream still reports and reads the data it kept: 100 bytes for the
    // append and 150 for the cuts.
    EXPECT_EQ(s.Size(), c.size);
    EXPECT_EQ(ReadAll(s), expected);
    // With room restored, BLOBDescriptor stores what was held, and a reopened stream must read the
    // same bytes.
    outer.Room = INT64_MAX;
    const auto d = s.BLOBDescriptor();
    EXPECT_EQ(d.UncompressedSize, c.size);
    // Rounds up: 150 bytes with block size 100 need 2 blocks.
    EXPECT_EQ(d.NumBlocks, (c.size + bs - 1) / bs);
    EXPECT_EQ(ChainEnd(Chain(Content(outer), d), 0), outer.Size());
    TZDXCompressedBLOBStream r(outer, d, false, false);
    EXPECT_EQ(ReadAll(r), expected);
    }
}

// A cut inside a block that turns out damaged changes nothing, not even the
// pending last block.
TEST(TZDXCompressedBLOBStream, CutThroughADamagedBlockChangesNothing) {
  const std::int32_t bs = 100;
  const Bytes data = Sample(250, 15);
  TZDXMemoryStream outer;
  TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 6, bs), true, false);
  s.Write(data.data(), 250);  // blocks 0 and 1 stored, block 2 pending
  const Bytes junk(10, 0xFF);
  // Start 0 puts block 0's header at 0..19, so bytes 20..29 are the first codec bytes of that
  // block.
  outer.Seek(20, rtl::soBeginning);
  outer.Write(junk.data(), 10);  // block 0's codec bytes
  // Cutting to 50 means rewriting block 0, which must be decoded first and fails.
  const std::int32_t code = RaisedCode([&] { s.SetSize(50); });
  // The code must fall between the decompress and checksum codes, since which check catches the
  // junk depends on the codec.
  EXPECT_GE(code, ZDXErrBLOBDecompress.Code);
  EXPECT_LE(code, ZDXErrBLOBChecksum.Code);
  // The failed cut leaves the size at 250 and the intact blocks 1 and 2 readable.
  EXPECT_EQ(s.Size(), 250);
  Bytes got(150);
  s.Seek(100, rtl::soBeginning);
  EXPECT_EQ(s.Read(got.data(), 150), 150);
  EXPECT_EQ(got, Bytes(data.begin() + 100, data.end()));
  // 220 lies in the pending block 2, so this cut never touches damaged block 0.
  s.SetSize(220);
  const auto d = s.BLOBDescriptor();
  EXPECT_EQ(d.NumBlocks, 3);
  TZDXCompressedBLOBStream r(outer, d, false, false);
  r.Seek(100, rtl::soBeginning);
  got.resize(120);
  EXPECT_EQ(r.Read(got.data(), 120), 120);
  EXPECT_EQ(got, Bytes(data.begin() + 100, data.begin() + 220));
}

// Whoever takes the outer stream gets it with every written byte in it.
TEST(TZDXCompressedBLOBStream, OuterStreamIsHandedOutFlushed) {
  TZDXMemoryStream outer;
  TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 1, 4096), true, false);
  const Bytes data = Sample(5000, 13);
  s.Write(data.data(), 5000);
  // Taking CompressedStream stores the pending block, so its size already includes the last block.
  const std::int64_t size = s.CompressedStream().Size();
  const auto d = s.BLOBDescriptor();
  EXPECT_EQ(outer.Size(), size);
  EXPECT_EQ(ChainEnd(Chain(Content(outer), d), 0), size);
}

// A seek whose target does not fit in 64 bits is refused and moves nothing.
TEST(TZDXCompressedBLOBStream, SeekTargetOverflowIsRefused) {
  for (auto alg : {acaZLIB, acaNone}) {
    TZDXMemoryStream outer;
    TZDXCompressedBLOBStream s(outer, NewDescriptor(alg, 1, 4096, 3), true, false);
    const Bytes data = Sample(10, 14);
    s.Write(data.data(), 10);
    s.Seek(4, rtl::soBeginning);
    // Position 4 plus INT64_MAX overflows, and so does size 10 plus INT64_MAX. Both seeks return
    // -1.
    EXPECT_EQ(s.Seek(INT64_MAX, rtl::soCurrent), -1) << int(alg);
    EXPECT_EQ(s.Seek(INT64_MAX, rtl::soEnd), -1) << int(alg);
    EXPECT_EQ(s.Position(), 4) << int(alg);
    // Plain BLOB bytes sit at StartPosition plus the position in the outer stream (PlainBLOB finds
    // 4 + 60 = 64), so with start 3 even INT64_MAX from the beginning has no outer position.
    if (alg == acaNone) {
      EXPECT_EQ(s.Seek(INT64_MAX, rtl::soBeginning), -1);
    }
  }
}

TEST(TZDXCompressedBLOBStream, PlainBLOB) {
  TZDXMemoryStream outer;
  const Bytes prefix = {1, 2, 3, 4};
  outer.Write(prefix.data(), 4);
  const Bytes data = Sample(100, 9);
  TZDXBLOBDescriptor d;
  {
    // acaNone stores the bytes uncompressed right after the 4 prefix bytes, without block headers.
    TZDXCompressedBLOBStream s(outer, NewDescriptor(acaNone, 0, 0, 4), true, false);
    EXPECT_EQ(s.Write(data.data(), 100), 100);
    EXPECT_EQ(s.Size(), 100);
    s.SetSize(60);
    // Plain BLOBs also clamp a negative seek to 0.
    EXPECT_EQ(s.Seek(-10, rtl::soBeginning), 0);
    d = s.BLOBDescriptor();
  }
  EXPECT_EQ(d.UncompressedSize, 60);
  EXPECT_EQ(d.NumBlocks, 0);
  // Shrinking a plain BLOB to 60 truncates the outer stream to 4 + 60.
  EXPECT_EQ(outer.Size(), 64);
  {
    TZDXCompressedBLOBStream s(outer, d, false, false);
    EXPECT_EQ(ReadAll(s), Bytes(data.begin(), data.begin() + 60));
  }
  // One byte more than the outer stream holds after the start makes opening fail.
  d.UncompressedSize = 61;
  EXPECT_EQ(RaisedCode([&] { TZDXCompressedBLOBStream s(outer, d, false, false); }),
            ZDXErrBLOBOuterTooSmall.Code);
}

// A stored size whose end passes the last 64-bit position is refused with its
// end capped, both when read from a damaged descriptor and when a new plain
// BLOB's descriptor is reopened before its first write.
TEST(TZDXCompressedBLOBStream, PlainBLOBSizePastAnyPosition) {
  TZDXMemoryStream outer;
  outer.SetSize(16);
  TZDXBLOBDescriptor d = NewDescriptor(acaNone, 0, 0, 10);
  // 10 + (INT64_MAX - 5) passes INT64_MAX, so the required end cannot be computed exactly.
  d.UncompressedSize = INT64_MAX - 5;
  try {
    TZDXCompressedBLOBStream s(outer, d, false, false);
    ADD_FAILURE() << "opened";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrBLOBOuterTooSmall.Code);
    // The reported minimum is capped at INT64_MAX instead of wrapping around.
    EXPECT_NE(e.Message().find("Stream size = 16 too small. Should be at least = "
                               "9223372036854775807"),
              std::string::npos)
        << e.Message();
  }

  TZDXBLOBDescriptor handed;
  {
    // Third argument true starts a new BLOB, so the stored size of the descriptor is ignored and
    // the size starts at 0.
    TZDXCompressedBLOBStream fresh(outer, d, true, false);
    handed = fresh.BLOBDescriptor();
  }
  EXPECT_EQ(handed.UncompressedSize, 0);
  TZDXCompressedBLOBStream reopened(outer, handed, false, false);
  EXPECT_EQ(reopened.Size(), 0);
}

// The stream against a plain byte vector over random writes, reads, seeks,
// size changes, flushes and reopenings, with every codec; under the sanitizers fewer
// random steps of them (the test scale).
TEST(TZDXCompressedBLOBStream, MatchesByteVector) {
  // The number of random steps depends on ScaledRounds, so runs under the sanitizers do fewer.
  const int steps = ScaledRounds(2500);
  struct Setup {
    TZDXCompressionAlgorithm alg;
    std::uint8_t mode;
    std::int32_t blockSize;
    std::int64_t start;
  };
  const Setup setups[] = {
      {acaZLIB, 1, 700, 0}, {acaZLIB, 9, 4096, 5}, {acaBZIP, 1, 1500, 0},
      {acaBZIP, 3, 333, 2}, {acaPPM, 1, 2000, 0},  {acaNone, 0, 0, 7},
  };
  for (const auto& setup : setups) {
    {
      // Skip codecs this build cannot run.
      std::uint8_t* out = nullptr;
      std::int32_t outSize = 0;
      const std::uint8_t probe[4] = {1, 2, 3, 4};
      // The probe compresses 4 bytes; a false result means the codec cannot run in this build.
      // acaNone needs no codec.
      const bool ok =
          setup.alg == acaNone || CompressBuffer(setup.alg, setup.mode, probe, 4, out, outSize);
      // The probe's output buffer is released with free whether or not compression succeeded, and
      // free ignores a null pointer.
      std::free(out);
      if (!ok) {
        std::cout << "codec " << int(setup.alg) << " not available, skipped\n";
        continue;
      }
    }
    SCOPED_TRACE(static_cast<int>(setup.alg));
    // A fixed seed per algorithm and mode makes each setup's sequence of operations repeatable.
    std::mt19937 rng(static_cast<unsigned>(setup.alg) * 100 + setup.mode);
    TZDXMemoryStream outer;
    const Bytes prefix(static_cast<std::size_t>(setup.start), 0x5A);
    if (!prefix.empty()) outer.Write(prefix.data(), setup.start);
    auto s = std::make_unique<TZDXCompressedBLOBStream>(
        outer, NewDescriptor(setup.alg, setup.mode, setup.blockSize, setup.start), true, false);
    Bytes model;
    std::int64_t pos = 0;
    // Sizes for the random operations scale with the block size; a plain BLOB has none, so 1000 is
    // used.
    const std::int64_t bs = setup.blockSize > 0 ? setup.blockSize : 1000;
    // Picks a length that is tiny, below a block, within 2 of the block size, or up to three
    // blocks, to hit block edges often.
    auto randomSize = [&]() -> std::int64_t {
      switch (rng() % 4) {
        case 0:
          return rng() % 16;
        case 1:
          return rng() % bs;
        case 2:
          return bs - 2 + rng() % 5;
        default:
          return rng() % (3 * bs);
      }
    };
    for (int step = 0; step < steps; ++step) {
      const int op = static_cast<int>(rng() % 100);
      const auto size = static_cast<std::int64_t>(model.size());
      if (op < 30) {  // append, or write past the end, or inside (writes nothing)
        const int where = static_cast<int>(rng() % 10);
        // 60% of writes append at the end, 20% land past the end by up to about three quarters of
        // a block, and 20% land anywhere in 0..size.
        std::int64_t at = where < 6   ? size
                          : where < 8 ? size + randomSize() / 4
                                      : rng() % (size + 1);
        s->Seek(at, rtl::soBeginning);
        const Bytes data = Sample(static_cast<std::size_t>(randomSize()), rng());
        const std::int64_t n = s->Write(data.data(), static_cast<std::int64_t>(data.size()));
        // A compressed BLOB refuses non-empty writes inside its data, while a plain BLOB
        // overwrites in place.
        if (setup.alg != acaNone && at < size && !data.empty()) {
          ASSERT_EQ(n, 0);
          pos = at;
        } else {
          ASSERT_EQ(n, static_cast<std::int64_t>(data.size()));
          // Only a write that reaches past the end grows the model, zero-filling any gap first.
          if (n > 0 && at + n > size) model.resize(static_cast<std::size_t>(at + n), 0);
          std::copy(data.begin(), data.end(), model.begin() + at);
          pos = at + n;
        }
      } else if (op < 60) {  // read
        // The read may start up to one byte past the end to cover an empty read there.
        const std::int64_t at = rng() % (size + 2);
        s->Seek(at, rtl::soBeginning);
        // One spare byte keeps the buffer non-empty even when the read length is 0.
        Bytes buf(static_cast<std::size_t>(randomSize()) + 1);
        const std::int64_t n = s->Read(buf.data(), static_cast<std::int64_t>(buf.size()) - 1);
        // Expected count is the requested length, capped by the bytes left and never below 0.
        const std::int64_t want = std::max<std::int64_t>(
            0, std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()) - 1, size - at));
        ASSERT_EQ(n, want);
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, model.begin() + at));
        pos = at + n;
      } else if (op < 70) {  // seek
        const auto origin = static_cast<rtl::TSeekOrigin>(rng() % 3);
        // The offset lies in -bs..bs-1, and the expected position is clamped at 0 as the stream
        // does.
        const std::int64_t off = static_cast<std::int64_t>(rng() % (2 * bs)) - bs;
        const std::int64_t base = origin == rtl::soBeginning ? 0
                                  : origin == rtl::soCurrent ? pos
                                                             : size;
        pos = std::max<std::int64_t>(0, base + off);
        ASSERT_EQ(s->Seek(off, origin), pos);
      } else if (op < 82) {  // size change
        // Half the time the size shrinks to 0..size, otherwise it grows by a random length.
        const std::int64_t newSize = rng() % 2 ? rng() % (size + 1) : size + randomSize();
        s->SetSize(newSize);
        const bool grew = newSize > size;
        model.resize(static_cast<std::size_t>(newSize), 0);
        // A compressed BLOB moves to the new end after growing. After shrinking, the position is
        // clamped to the new size.
        if (setup.alg != acaNone && grew) pos = newSize;
        pos = std::min(pos, newSize);
        // For a plain BLOB the model takes the position from the stream instead of predicting it.
        if (setup.alg == acaNone) pos = s->Position();
      } else if (op < 90) {  // the stored chain ends exactly at the outer end
        const auto d = s->BLOBDescriptor();
        ASSERT_EQ(d.UncompressedSize, size);
        if (setup.alg != acaNone) {
          // Every block except the last must be full, and the chain must end exactly at the outer
          // end.
          ASSERT_EQ(d.NumBlocks, (size + bs - 1) / bs);
          const auto blocks = Chain(Content(outer), d);
          ASSERT_EQ(ChainEnd(blocks, setup.start), outer.Size());
          for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            ASSERT_EQ(blocks[i].Header.UncompressedSize, bs);
        } else {
          // A plain BLOB occupies exactly its size after the start.
          ASSERT_EQ(outer.Size(), setup.start + size);
        }
        const Bytes stored = Content(outer);
        ASSERT_EQ(Bytes(stored.begin(), stored.begin() + setup.start), prefix);
      } else if (op < 94) {  // close and reopen from the descriptor
        const auto d = s->BLOBDescriptor();
        // The old stream is destroyed before reopening, so its pending block is stored and the
        // reopened stream starts at position 0.
        s.reset();
        s = std::make_unique<TZDXCompressedBLOBStream>(outer, d, false, false);
        pos = 0;
      } else {
        ASSERT_EQ(s->Position(), pos);
      }
      // After every step the stream's size must match the model.
      ASSERT_EQ(s->Size(), static_cast<std::int64_t>(model.size())) << step << " op " << op;
    }
    ASSERT_EQ(ReadAll(*s), model);
  }
}

// The engine lays the stream over a temporary stream, which moves to a file
// once it passes 1 MB; cutting and appending work there as well.
TEST(TZDXCompressedBLOBStream, OverATemporaryFile) {
  std::mt19937 rng(11);
  // Random bytes barely compress, so the outer stream grows past the 1 MB threshold.
  Bytes data(1600000);
  for (auto& c : data) c = static_cast<std::uint8_t>(rng());
  TZDXTemporaryStream outer(false);
  TZDXCompressedBLOBStream s(outer, NewDescriptor(acaZLIB, 1, 100000), true, false);
  for (std::size_t at = 0; at < data.size(); at += 4096)
    s.Write(data.data() + at,
            static_cast<std::int64_t>(std::min<std::size_t>(4096, data.size() - at)));
  s.Flush();
  // 1.6 MB of nearly incompressible data must have moved the temporary stream to a file.
  EXPECT_FALSE(outer.InMemory());
  // Cuts inside the 13th block: 1234567 = 12 × 100000 + 34567.
  s.SetSize(1234567);
  s.Seek(0, rtl::soEnd);
  s.Write(data.data(), 1000);
  const auto d = s.BLOBDescriptor();
  // The 1000-byte append fits within that last block (35567 < 100000), so the count stays 13.
  EXPECT_EQ(d.NumBlocks, 13);
  EXPECT_EQ(ChainEnd(Chain(Content(outer), d), 0), outer.Size());
  Bytes expected(data.begin(), data.begin() + 1234567);
  expected.insert(expected.end(), data.begin(), data.begin() + 1000);
  EXPECT_EQ(ReadAll(s), expected);
}
