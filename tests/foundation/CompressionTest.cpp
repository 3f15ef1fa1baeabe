/*
 * Checks the buffer codecs for zlib, bzip2 and PPM through CompressBuffer, DecompressBuffer and
 * DecompressBufferAtMost, along with their buffer-size formulas, error text and name lookup.
 * Inputs are deterministic: Text draws from a fixed word list with a fixed seed, and Random gives
 * incompressible bytes. Each buffer the codecs hand back lands in an Out, which frees it when it
 * goes out of scope. Together the tests cover refusals, round trips over modes and size hints,
 * streams exchanged with plain zlib and libbz2, damaged input, concurrent calls and the decode
 * limit.
 */
#include "engine/foundation/ZDXCompression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/ZDXBZip2.h"
#include "engine/foundation/ZDXZlib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A heap buffer handed out by the codecs, freed with the general heap.
struct Out {
  std::uint8_t* buf = nullptr;
  std::int32_t size = 0;
  // Frees the buffer even when an assertion ends the test early. std::free on a null pointer does
  // nothing, so a refused call that left buf null needs no special case.
  ~Out() { std::free(buf); }
  // Copies exactly size bytes. An Out left at nullptr and 0 gives an empty vector.
  Bytes bytes() const { return Bytes(buf, buf + size); }
};

// The seed is fixed, so every call gives the same word sequence, and Text(n) is a prefix of
// Text(m) for n < m. The resize cuts the last word so the length is exactly n.
Bytes Text(std::size_t n) {
  static const char* words[] = {"Rechnung ", "Dokument ", "Kategorie ", "2026 ", "Papyrant ",
                                "der ",      "die ",      "und ",       "\n",    "Vertrag "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// Each byte is the low 8 bits of one 32-bit draw. The data is practically incompressible, so it
// exercises the worst-case output bound.
Bytes Random(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::string ErrorText() {
  std::string text;
  GetCompressionErrorText(text);
  return text;
}

// EXPECT rather than ASSERT records a failed compression but still returns, giving an empty
// vector. The Out copy is taken before its destructor frees the codec buffer.
Bytes Compress(TZDXCompressionAlgorithm alg, std::uint8_t mode, const Bytes& in) {
  Out out;
  EXPECT_TRUE(CompressBuffer(alg, mode, in.data(), static_cast<std::int32_t>(in.size()), out.buf,
                             out.size));
  return out.bytes();
}

}  // namespace

TEST(CompressBuffer, RefusesNothingToDo) {
  const Bytes data = Text(100);
  // Algorithm 4 is outside the named values, so together with acaNone it shows that unknown
  // algorithms are refused.
  for (auto alg : {acaNone, acaZLIB, static_cast<TZDXCompressionAlgorithm>(4)}) {
    Out out;
    // A nonzero preset shows that a refused compression resets the size to 0 instead of leaving it
    // alone.
    out.size = 99;
    // zlib gets an empty input, so its refusal comes from the length; the other two get 100 bytes,
    // so theirs comes from the algorithm.
    const std::int32_t size = alg == acaZLIB ? 0 : 100;
    EXPECT_FALSE(CompressBuffer(alg, 6, data.data(), size, out.buf, out.size)) << int(alg);
    EXPECT_EQ(out.buf, nullptr);
    EXPECT_EQ(out.size, 0);
  }
  // Nothing to decompress leaves the arguments alone.
  Out out;
  out.size = 42;
  EXPECT_FALSE(DecompressBuffer(acaNone, data.data(), 100, out.buf, out.size));
  EXPECT_FALSE(DecompressBuffer(acaBZIP, data.data(), 0, out.buf, out.size));
  // acaNone and an empty bzip2 input both leave the size untouched. Only the unknown algorithm 9
  // below clears buf and size.
  EXPECT_EQ(out.size, 42);
  EXPECT_FALSE(DecompressBuffer(static_cast<TZDXCompressionAlgorithm>(9), data.data(), 100, out.buf,
                                out.size));
  EXPECT_EQ(out.buf, nullptr);
  EXPECT_EQ(out.size, 0);
}

TEST(CompressBuffer, BufferSizeRules) {
  EXPECT_EQ(ZlibCompressBufferSize(1000), 1280);  // 1000 + 100 + 12, rounded up to 256
  EXPECT_EQ(ZlibCompressBufferSize(1), 256);
  // The zlib decompress step rounds up to a multiple of 256, with 256 as the minimum.
  EXPECT_EQ(ZlibDecompressStep(100), 256);
  EXPECT_EQ(ZlibDecompressStep(256), 256);
  EXPECT_EQ(ZlibDecompressStep(257), 512);
  // The bzip2 bound is n times 1.01, rounded half to even, plus 600; for 1000 that is 1010 + 600 =
  // 1610.
  EXPECT_EQ(BZip2CompressBufferSize(1000), 1610);
  EXPECT_EQ(BZip2CompressBufferSize(50), 650);   // 50.5 rounds to the even 50
  EXPECT_EQ(BZip2CompressBufferSize(150), 752);  // 151.5 rounds to the even 152
  // The bzip2 step is 10 times n rounded up to a multiple of 65536. For 10000 that is 100000,
  // which rounds up to 131072; for 1 it is 10, which rounds up to 65536.
  EXPECT_EQ(BZip2DecompressStep(10000), 131072);
  EXPECT_EQ(BZip2DecompressStep(1), 65536);
  EXPECT_EQ(BZip2DecompressStep(2147483647), 21474836480);  // computed in 64 bits

  // zlib hands back exactly the compressed length; bzip2 keeps its larger block but
  // reports the length.
  const Bytes data = Random(1000);
  Out z;
  // Random data grows under zlib, so the result lands above the input size yet within the 1280
  // bound.
  ZlibCompressBuf(data.data(), 1000, z.buf, z.size, 6);
  EXPECT_GT(z.size, 1000);
  EXPECT_LE(z.size, 1280);
  Out b;
  BZip2CompressBuf(data.data(), 1000, b.buf, b.size, 9);
  EXPECT_GT(b.size, 0);
  EXPECT_LE(b.size, 1610);
}

TEST(CompressBuffer, RoundTripsEveryModeAndExpectedSize) {
  // The inputs are one byte, medium text, random data past 64 KiB, a long zero run and large text.
  // Together they cross both the 256-byte and the 64 KiB growth steps.
  const std::vector<Bytes> inputs = {Bytes{0x41}, Text(5000), Random(70000), Bytes(300000, 0),
                                     Text(200000)};
  for (auto alg : {acaZLIB, acaBZIP}) {
    for (std::uint8_t mode : {1, 6, 9}) {
      for (const Bytes& in : inputs) {
        const Bytes packed = Compress(alg, mode, in);
        const auto n = static_cast<std::int32_t>(in.size());
        // Exact, absent and too small expected sizes: the last two grow the buffer.
        for (std::int32_t expected : {n, 0, n > 3 ? n / 3 : 1}) {
          Out out;
          out.size = expected;
          // ASSERT stops the loop at the first failure so out.bytes() is never read from a failed
          // call.
          ASSERT_TRUE(DecompressBuffer(alg, packed.data(), static_cast<std::int32_t>(packed.size()),
                                       out.buf, out.size))
              << int(alg) << " mode " << int(mode) << " size " << n << " expected " << expected;
          EXPECT_EQ(out.bytes(), in);
        }
      }
    }
  }
}

TEST(CompressBuffer, StandardStreamsBothWays) {
  const Bytes in = Text(100000);
  const auto n = static_cast<std::int32_t>(in.size());

  // Ours read by plain zlib and libbz2.
  const Bytes z = Compress(acaZLIB, 6, in);
  // The destination is sized exactly to the original, so uncompress must fill it completely. Z_OK
  // shows the output is a full zlib stream with header and trailer.
  Bytes plain(in.size());
  uLongf zlen = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &zlen, z.data(), z.size()), Z_OK);
  EXPECT_EQ(zlen, in.size());
  EXPECT_EQ(plain, in);
  const Bytes b = Compress(acaBZIP, 9, in);
  unsigned int blen = static_cast<unsigned int>(plain.size());
  std::fill(plain.begin(), plain.end(), 0);
  // The last two arguments are small=0 and verbosity=0. BZ_OK means a complete bzip2 stream was
  // read.
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &blen,
                                       reinterpret_cast<char*>(const_cast<std::uint8_t*>(b.data())),
                                       static_cast<unsigned int>(b.size()), 0, 0),
            BZ_OK);
  EXPECT_EQ(plain, in);

  // Theirs read by us.
  Bytes theirs(compressBound(in.size()));
  uLongf tlen = theirs.size();
  ASSERT_EQ(compress2(theirs.data(), &tlen, in.data(), in.size(), 9), Z_OK);
  Out out;
  // The zlib case gives an exact size hint. The bzip2 case below leaves out2.size at 0, so the
  // decoder has to grow its own buffer.
  out.size = n;
  ASSERT_TRUE(
      DecompressBuffer(acaZLIB, theirs.data(), static_cast<std::int32_t>(tlen), out.buf, out.size));
  EXPECT_EQ(out.bytes(), in);
  unsigned int bzlen = static_cast<unsigned int>(theirs.size());
  // The block size here is 1 (100k), unlike the level-9 streams made by Compress.
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(theirs.data()), &bzlen,
                                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data())),
                                     static_cast<unsigned int>(in.size()), 1, 0, 0),
            BZ_OK);
  Out out2;
  ASSERT_TRUE(DecompressBuffer(acaBZIP, theirs.data(), static_cast<std::int32_t>(bzlen), out2.buf,
                               out2.size));
  EXPECT_EQ(out2.bytes(), in);
}

TEST(CompressBuffer, CorruptOrTruncatedInputAnswersFalse) {
  const Bytes in = Text(40000);
  std::mt19937 rng(9);
  for (auto alg : {acaZLIB, acaBZIP}) {
    const Bytes packed = Compress(alg, 9, in);
    // A damaged stream may still decode. If it does, the result must differ from the original; if
    // it fails, the outputs must be reset and an error text must be set.
    auto expect_false = [&](const Bytes& bad, std::int32_t expected, const char* what) {
      Out out;
      out.size = expected;
      if (DecompressBuffer(alg, bad.data(), static_cast<std::int32_t>(bad.size()), out.buf,
                           out.size)) {
        // A change that still decodes must at least not be taken for the original.
        EXPECT_NE(out.bytes(), in) << what;
      } else {
        EXPECT_EQ(out.buf, nullptr) << what;
        EXPECT_EQ(out.size, 0) << what;
        EXPECT_FALSE(ErrorText().empty()) << what;
      }
    };
    // The cuts are a few header bytes, half the stream and all but the last byte. Every truncation
    // must be refused.
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{2}, std::size_t{10}, packed.size() / 2, packed.size() - 1}) {
      const Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(cut));
      Out out;
      out.size = 40000;
      EXPECT_FALSE(DecompressBuffer(alg, truncated.data(), static_cast<std::int32_t>(cut), out.buf,
                                    out.size))
          << int(alg) << " cut " << cut;
      EXPECT_EQ(out.buf, nullptr);
      EXPECT_EQ(out.size, 0);
    }
    for (int i = 0; i < 60; ++i) {
      Bytes bad = packed;
      // The xor value is 1 to 255, never 0, so the chosen byte always changes.
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      // Odd rounds give the exact size hint and even rounds give none, so damage reaches both the
      // preallocated and the growing path.
      expect_false(bad, i % 2 ? 40000 : 0, "flipped byte");
    }
    expect_false(Random(5000, 3), 0, "noise");
  }
  // zlib's own description reaches the compression error text.
  Bytes bad = Compress(acaZLIB, 6, in);
  // Byte 0 holds the zlib header's method field, so zeroing it fails the header check with
  // Z_DATA_ERROR (-3).
  bad[0] = 0x00;
  Out out;
  EXPECT_FALSE(DecompressBuffer(acaZLIB, bad.data(), static_cast<std::int32_t>(bad.size()), out.buf,
                                out.size));
  EXPECT_EQ(ErrorText(), "zlib error -3: incorrect header check");
  const Bytes packed = Compress(acaBZIP, 9, in);
  // Only the first 100 bytes are passed, so libbz2 hits the end of its input mid-stream
  // (BZ_UNEXPECTED_EOF, -7).
  EXPECT_FALSE(DecompressBuffer(acaBZIP, packed.data(), 100, out.buf, out.size));
  EXPECT_EQ(ErrorText(), "BZIP: error -7");
}

TEST(CompressBuffer, InvalidModesAnswerFalseWithTheCodecsCode) {
  const Bytes in = Text(1000);
  Out out;
  // Level 10 is outside zlib's range (Z_STREAM_ERROR, -2), and block size 0 is outside bzip2's
  // (BZ_PARAM_ERROR, -2). CompressBuffer turns these into false plus error text, while the direct
  // calls below throw.
  EXPECT_FALSE(CompressBuffer(acaZLIB, 10, in.data(), 1000, out.buf, out.size));
  EXPECT_EQ(out.buf, nullptr);
  EXPECT_EQ(ErrorText(), "zlib error -2: stream error");
  EXPECT_FALSE(CompressBuffer(acaBZIP, 0, in.data(), 1000, out.buf, out.size));
  EXPECT_EQ(out.buf, nullptr);
  EXPECT_EQ(ErrorText(), "BZIP: error -2");
  EXPECT_THROW(BZip2CompressBuf(in.data(), 1000, out.buf, out.size, 10), EBZCompressionError);
  EXPECT_THROW(ZlibCompressBuf(in.data(), 1000, out.buf, out.size, -5), ECompressionError);
}

TEST(CompressBuffer, ConcurrentCallsKeepTheirOwnState) {
  const Bytes in = Text(60000);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Even threads use zlib and odd threads use bzip2. Each thread counts only into its own
    // failures slot, so the threads share only the read-only input.
    threads.emplace_back([&, t] {
      const auto alg = t % 2 ? acaBZIP : acaZLIB;
      for (int i = 0; i < 3; ++i) {
        std::uint8_t* p = nullptr;
        std::int32_t n = 0;
        if (!CompressBuffer(alg, 5, in.data(), 60000, p, n)) ++failures[t];
        std::uint8_t* q = nullptr;
        // q and m start at null and 0, so decompression runs without a size hint.
        std::int32_t m = 0;
        if (!DecompressBuffer(alg, p, n, q, m) || Bytes(q, q + m) != in) ++failures[t];
        std::free(p);
        std::free(q);
        std::string text;
        // The text is read only to run GetCompressionErrorText alongside the other threads; its
        // value is not checked.
        GetCompressionErrorText(text);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Comparing the whole vector shows which thread failed.
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

// A limit below the content's size fails, one at or above it decodes the whole content
// (PPM through buffers doubled from 64 KiB); damaged input never decodes past the limit.
TEST(DecompressBufferAtMost, DecodesUpToTheLimitOnly) {
  const Bytes text = Text(300000);
  for (const auto alg : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(CompressionAlgorithmNames[alg]);
    const Bytes packed = Compress(alg, 6, text);
    const auto n = static_cast<std::int32_t>(text.size());
    // n - 1 is one byte short. 70000 lies just past the first 64 KiB buffer, and 1 is the smallest
    // limit.
    for (const std::int32_t limit : {n - 1, 70000, 1}) {
      Out out;
      EXPECT_FALSE(DecompressBufferAtMost(alg, packed.data(), static_cast<std::int32_t>(packed.size()),
                                          limit, out.buf, out.size));
      EXPECT_EQ(out.buf, nullptr);
      EXPECT_EQ(out.size, 0);
    }
    // The exact size, one more, and the largest 32-bit value must all decode the full text.
    for (const std::int32_t limit : {n, n + 1, 2147483647}) {
      Out out;
      ASSERT_TRUE(DecompressBufferAtMost(alg, packed.data(), static_cast<std::int32_t>(packed.size()),
                                         limit, out.buf, out.size));
      EXPECT_EQ(out.bytes(), text);
    }
    Bytes damaged = packed;
    // The first eight bytes are left alone, and every seventh byte after them is flipped with
    // 0x5A.
    for (std::size_t i = 8; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
    Out out;
    const bool decoded = DecompressBufferAtMost(
        alg, damaged.data(), static_cast<std::int32_t>(damaged.size()), n, out.buf, out.size);
    // PPM carries no check sum: damage may decode to other bytes, never past the limit.
    if (alg == acaPPM)
      EXPECT_LE(out.size, n);
    else
      EXPECT_FALSE(decoded);
  }
  Out none;
  // acaNone has nothing to decode and is refused.
  EXPECT_FALSE(DecompressBufferAtMost(acaNone, text.data(), 10, 10, none.buf, none.size));
}

TEST(CompressionAlgorithmFromName, NamesInAnyCase) {
  EXPECT_EQ(CompressionAlgorithmFromName("bzip"), acaBZIP);
  EXPECT_EQ(CompressionAlgorithmFromName("ZLIB"), acaZLIB);
  EXPECT_EQ(CompressionAlgorithmFromName("Ppm"), acaPPM);
  EXPECT_EQ(CompressionAlgorithmFromName("none"), acaNone);
  // Near misses, such as a trailing space, a suffix or another codec's name, map to acaNone rather
  // than raising an error.
  for (const char* other : {"", "gzip", "zlib ", "BZIP2", "PPMD"})
    EXPECT_EQ(CompressionAlgorithmFromName(other), acaNone) << other;
  EXPECT_STREQ(CompressionAlgorithmNames[acaPPM], "PPM");
  // The aggregate fields are, in order, the algorithm, the mode and the level.
  const TZDXCompression c{acaZLIB, 6, aclNormal};
  EXPECT_EQ(c.CompressionMode, 6);
}
