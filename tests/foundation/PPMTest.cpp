// PPM compressor: stream header, levels, round trips, growing output, damaged streams and
// independence of concurrent calls.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/ZDXCompression.h"
#include "engine/foundation/ZDXPPM.h"
#include "engine/foundation/ZDXPPMRangeCoder.h"
#include "platform/rtl/Exception.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Bytes = std::vector<std::uint8_t>;

Bytes Compress(const Bytes& in, int level) {
  std::uint8_t* out = nullptr;
  std::int32_t outSize = 0;
  PPMCompressBuf(in.data(), static_cast<std::int32_t>(in.size()), out, outSize, level);
  Bytes result(out, out + outSize);
  std::free(out);
  return result;
}

// Decompresses with the given expected size; rethrows failures.
Bytes Decompress(const Bytes& in, std::int32_t expected) {
  std::uint8_t* out = nullptr;
  std::int32_t outSize = expected;
  PPMDecompressBuf(in.data(), static_cast<std::int32_t>(in.size()), out, outSize);
  Bytes result(out, out + outSize);
  std::free(out);
  return result;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

Bytes TextSample(std::size_t size) {
  static const char* const words[] = {
      "the",     "database", "engine",    "stores", "every",       "record",   "in",
      "pages",   "of",       "a",         "single", "file",        "and",      "der",
      "Katalog", "enthält",  "Dokumente", "und",    "Lesezeichen", "mit",      "Kategorien",
      "index",   "query",    "table",     "für",    "jeden",       "Benutzer", "compressed"};
  std::mt19937 rng(42);
  std::string text;
  while (text.size() < size) {
    text += words[rng() % std::size(words)];
    text += (rng() % 11 == 0) ? ".\n" : " ";
  }
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes BinarySample(std::size_t size) {
  // Records of counters, small floats and occasional noise: typical of stored pages.
  std::mt19937 rng(7);
  Bytes b;
  for (std::uint32_t i = 0; b.size() < size; i++) {
    const std::uint32_t fields[4] = {i, i * 3 + 1000, static_cast<std::uint32_t>(rng() % 50),
                                     static_cast<std::uint32_t>(rng())};
    for (std::uint32_t f : fields)
      for (int k = 0; k < 4; k++) b.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
  }
  b.resize(size);
  return b;
}

Bytes RandomSample(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

}  // namespace

TEST(PPM, HeaderOfLevels) {
  const Bytes in = TextSample(100);
  const Bytes level5 = Compress(in, 5);
  ASSERT_GE(level5.size(), 4u);
  EXPECT_EQ(Bytes(level5.begin(), level5.begin() + 4), (Bytes{0x56, 0x61, 0x00, 0x00}));
  // Order 2 with 2 MB; order 16 with 100 MB.
  const Bytes level1 = Compress(in, 1);
  const Bytes level9 = Compress(in, 9);
  EXPECT_EQ(Bytes(level1.begin(), level1.begin() + 4), (Bytes{0x11, 0x60, 0x00, 0x00}));
  EXPECT_EQ(Bytes(level9.begin(), level9.begin() + 4), (Bytes{0x3F, 0x66, 0x00, 0x00}));
  EXPECT_EQ(Compress(in, 0), Compress(in, 1));
  EXPECT_EQ(Compress(in, -5), Compress(in, 1));
  EXPECT_EQ(Compress(in, 12), Compress(in, 9));
}

TEST(PPM, EveryLevelRoundTrips) {
  Bytes all256(256);
  for (int i = 0; i < 256; i++) all256[i] = static_cast<std::uint8_t>(255 - i);
  const std::vector<Bytes> samples = {TextSample(200000),
                                      BinarySample(150000),
                                      RandomSample(20000, 1),
                                      Bytes{'x'},
                                      Bytes{0},
                                      Bytes(100000, 0),
                                      all256,
                                      Bytes(5000, 0xFF)};
  for (int level = 1; level <= 9; level++) {
    for (std::size_t i = 0; i < samples.size(); i++) {
      SCOPED_TRACE("level " + std::to_string(level) + ", sample " + std::to_string(i));
      const Bytes packed = Compress(samples[i], level);
      EXPECT_EQ(Decompress(packed, static_cast<std::int32_t>(samples[i].size())), samples[i]);
    }
  }
  // Text compresses well; the binary records still shrink.
  EXPECT_LT(Compress(samples[0], 5).size(), samples[0].size() / 3);
  EXPECT_LT(Compress(samples[1], 5).size(), samples[1].size() * 3 / 4);
}

TEST(PPM, EmptyInputRoundTripsThroughTheCoder) {
  for (int level = 1; level <= 9; level++) {
    TPPMOutput out(1);
    PPMEncode(nullptr, 0, out, level);
    std::uint8_t* data = out.Release();
    const Bytes packed(data, data + 8);
    std::free(data);
    std::size_t decoded = 99;
    std::uint8_t sink[1];
    EXPECT_TRUE(PPMDecode(packed.data(), packed.size(), sink, sizeof sink, decoded));
    EXPECT_EQ(decoded, 0u);
    // The buffer function answers an empty result as an error.
    EXPECT_EQ(MessageOf([&] { Decompress(packed, 1); }), "PPM Decompression error");
  }
}

TEST(PPM, IncompressibleDataGrowsTheOutput) {
  // Stored archives and images. Level 1 restarts its small model many times on the way.
  const std::size_t size = kSanitized ? (2u << 20) : (16u << 20);
  const Bytes in = RandomSample(size, 99);
  const Bytes packed = Compress(in, 1);
  EXPECT_GT(packed.size(), in.size());
  EXPECT_EQ(Decompress(packed, static_cast<std::int32_t>(in.size())), in);

  // The encoder never relies on its first guess of the output size: with a guess of a few
  // bytes the block is grown as often as needed and the stream is the same.
  const Bytes small = RandomSample(100000, 3);
  TPPMOutput out(16);
  PPMEncode(small.data(), small.size(), out, 9);
  const std::size_t size9 = out.Size();
  std::uint8_t* data = out.Release();
  const Bytes grown(data, data + size9);
  std::free(data);
  EXPECT_EQ(grown, Compress(small, 9));
  EXPECT_EQ(Decompress(grown, static_cast<std::int32_t>(small.size())), small);
}

TEST(PPM, Errors) {
  const Bytes in = TextSample(5000);
  const Bytes packed = Compress(in, 5);
  const std::int32_t n = static_cast<std::int32_t>(in.size());

  EXPECT_EQ(MessageOf([&] { Decompress(packed, 0); }), "PPM DecpmpressBuf: OutSize must be set");
  EXPECT_EQ(MessageOf([&] { Decompress(packed, -1); }), "PPM DecpmpressBuf: OutSize must be set");
  // Data that decodes to more than expected.
  EXPECT_EQ(MessageOf([&] { Decompress(packed, n - 1); }), "PPM Decompression error");
  // A larger expected size answers the count decoded.
  EXPECT_EQ(Decompress(packed, n + 100), in);

  // Headers of another variant or with bits 16-31 set are refused.
  for (std::uint32_t bad : {0x00005156u, 0x00007156u, 0x00016156u, 0x80006156u, 0x0000F156u}) {
    Bytes damaged = packed;
    for (int k = 0; k < 4; k++) damaged[k] = static_cast<std::uint8_t>(bad >> (8 * k));
    EXPECT_EQ(MessageOf([&] { Decompress(damaged, n); }), "PPM Decompression error") << bad;
  }
  EXPECT_EQ(MessageOf([&] { Decompress(Bytes(packed.begin(), packed.begin() + 3), n); }),
            "PPM Decompression error");
  EXPECT_EQ(MessageOf([&] { Decompress(Bytes{}, n); }), "PPM Decompression error");

  std::uint8_t* out = nullptr;
  std::int32_t outSize = 0;
  EXPECT_EQ(MessageOf([&] { PPMCompressBuf(in.data(), -1, out, outSize, 5); }),
            "PPM Compression error");
  EXPECT_EQ(out, nullptr);
}

// Compresses at level 9 with the address space limited to what the process holds plus
// 48 MB, too little for the 100 MB model; exits 0 when the compressor's own error came.
[[noreturn]] static void CompressWithoutModelMemory(const Bytes& in) {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * 4096ul + (48ul << 20);
  const rlimit bound{limit, limit};
  setrlimit(RLIMIT_AS, &bound);
  std::string message;
  try {
    Compress(in, 9);
  } catch (const rtl::Exception& e) {
    message = e.Message();
  } catch (const std::bad_alloc&) {
    message = "std::bad_alloc";
  }
  std::fprintf(stderr, "[%s]", message.c_str());
  std::exit(message == "PPM Compression error" ? 0 : 1);
}

// The model memory cannot be had: the compressor's own error, as for any other output it
// cannot produce. The address space is limited in a child process only.
TEST(PPMDeathTest, ModelMemoryNotAvailable) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  const Bytes in = TextSample(1000);
  EXPECT_EXIT(CompressWithoutModelMemory(in), ::testing::ExitedWithCode(0),
              "\\[PPM Compression error\\]");
}

TEST(PPM, DamagedStreamsFailCleanly) {
  // Every damaged stream either decodes to something or fails with the decompression error;
  // the sanitizers catch any access out of bounds.
  std::mt19937 rng(2024);
  const Bytes sources[] = {TextSample(6000), BinarySample(4000), RandomSample(600, 5)};
  const int iterations = kSanitized ? 270 : 2000;
  int failures = 0;
  for (int level : {1, 5, 9}) {
    for (const Bytes& source : sources) {
      const Bytes packed = Compress(source, level);
      const std::int32_t n = static_cast<std::int32_t>(source.size());
      for (int it = 0; it < iterations / 9; it++) {
        Bytes damaged = packed;
        switch (rng() % 5) {
          case 0:  // flip one bit after the header
            damaged[4 + rng() % (damaged.size() - 4)] ^=
                static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
          case 1:  // overwrite a run with noise
            for (std::size_t k = 4 + rng() % (damaged.size() - 4), e = k + 1 + rng() % 16;
                 k < e && k < damaged.size(); k++)
              damaged[k] = static_cast<std::uint8_t>(rng());
            break;
          case 2:  // cut the stream short
            damaged.resize(4 + rng() % (damaged.size() - 4));
            break;
          case 3:  // another order and memory in the header, same variant
            damaged[0] = static_cast<std::uint8_t>(rng());
            damaged[1] = static_cast<std::uint8_t>(0x60 | (rng() % 2));
            break;
          default:  // noise after a valid header
            for (std::size_t k = 4; k < damaged.size(); k++)
              damaged[k] = static_cast<std::uint8_t>(rng());
            break;
        }
        std::uint8_t* out = nullptr;
        std::int32_t outSize = n;
        try {
          PPMDecompressBuf(damaged.data(), static_cast<std::int32_t>(damaged.size()), out, outSize);
          ASSERT_GT(outSize, 0);
          ASSERT_LE(outSize, n);
          std::free(out);
        } catch (const rtl::Exception& e) {
          ASSERT_EQ(e.Message(), "PPM Decompression error");
          ASSERT_EQ(out, nullptr);
          failures++;
        }
      }
    }
  }
  EXPECT_GT(failures, 0);
}

TEST(PPM, ConcurrentCallsGiveTheSameBytes) {
  const Bytes a = TextSample(300000);
  const Bytes b = BinarySample(300000);
  const Bytes expectedA = Compress(a, 7);
  const Bytes expectedB = Compress(b, 4);
  Bytes gotA, gotB, roundB;
  std::thread t1([&] { gotA = Compress(a, 7); });
  std::thread t2([&] {
    gotB = Compress(b, 4);
    roundB = Decompress(expectedB, static_cast<std::int32_t>(b.size()));
  });
  t1.join();
  t2.join();
  EXPECT_EQ(gotA, expectedA);
  EXPECT_EQ(gotB, expectedB);
  EXPECT_EQ(roundB, b);
}

TEST(PPM, ThroughTheCompressionDispatch) {
  const Bytes in = TextSample(50000);
  std::uint8_t* packed = nullptr;
  std::int32_t packedSize = 0;
  ASSERT_TRUE(CompressBuffer(acaPPM, 5, in.data(), static_cast<std::int32_t>(in.size()), packed,
                             packedSize));
  EXPECT_EQ(Bytes(packed, packed + 4), (Bytes{0x56, 0x61, 0x00, 0x00}));

  std::uint8_t* out = nullptr;
  std::int32_t outSize = static_cast<std::int32_t>(in.size());
  ASSERT_TRUE(DecompressBuffer(acaPPM, packed, packedSize, out, outSize));
  EXPECT_EQ(Bytes(out, out + outSize), in);
  std::free(out);

  // Failures answer False with no buffer left over.
  out = nullptr;
  outSize = 0;
  EXPECT_FALSE(DecompressBuffer(acaPPM, packed, packedSize, out, outSize));
  EXPECT_EQ(out, nullptr);
  packed[1] = 0x71;
  outSize = static_cast<std::int32_t>(in.size());
  EXPECT_FALSE(DecompressBuffer(acaPPM, packed, packedSize, out, outSize));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outSize, 0);
  std::free(packed);
}
