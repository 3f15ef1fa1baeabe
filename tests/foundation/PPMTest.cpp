// PPM compressor: streams of the published variant G, stream header, levels, round trips,
// growing output, damaged streams and independence of concurrent calls.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "support/Sanitized.h"
#include "support/TestScale.h"
#include "support/TestSupport.h"

namespace {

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

using testsupport::RaisedMessage;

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

// SHA-256 (FIPS 180-4) as lowercase hex, for the larger published streams.
std::string Sha256Hex(const Bytes& data) {
  static const std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Bytes m = data;
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; i--) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = static_cast<std::uint32_t>(m[block + 4 * i]) << 24 | m[block + 4 * i + 1] << 16 |
             m[block + 4 * i + 2] << 8 | m[block + 4 * i + 3];
    for (int i = 16; i < 64; i++) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; i++) h[i] += add[i];
  }
  std::string hex;
  for (std::uint32_t x : h) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", x);
    hex += part;
  }
  return hex;
}

Bytes FromText(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// 300,000 bytes of a linear congruential generator: incompressible enough to use up the
// model memory of the small levels several times.
Bytes LcgSample() {
  Bytes b(300000);
  std::uint32_t x = 1;
  for (auto& byte : b) {
    x = 1103515245u * x + 12345u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

// A stream pinned by its size and SHA-256, for streams too long to list.
struct TDigestCase {
  const char* name;
  Bytes input;
  int level;
  std::size_t size;
  const char* sha256;
};

void ExpectDigest(const TDigestCase& c) {
  SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(c.level));
  const Bytes packed = Compress(c.input, c.level);
  EXPECT_EQ(packed.size(), c.size);
  EXPECT_EQ(Sha256Hex(packed), c.sha256);
  EXPECT_EQ(Decompress(packed, static_cast<std::int32_t>(c.input.size())), c.input);
}

}  // namespace

TEST(PPM, Sha256HelperMatchesTheStandardVectors) {
  EXPECT_EQ(Sha256Hex(FromText("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(FromText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Streams written by the published variant G, header included: the model's start, its
// binary and masked contexts, successors built from placeholders and, in the larger cases,
// restarts when the model memory is used up must all come out byte for byte.
TEST(PPM, StreamsOfThePublishedVariant) {
  struct TCase {
    const char* name;
    Bytes input;
    int level;
    Bytes expected;
  };
  const std::string abracadabra = "abracadabra";
  const TCase cases[] = {
      {"abac",
       FromText("abac"),
       5,
       {0x56, 0x61, 0x00, 0x00, 0xb4, 0x1c, 0x91, 0x0c, 0xde, 0x04, 0xb0, 0x00}},
      {"a b c",
       FromText("a b c"),
       9,
       {0x3f, 0x66, 0x00, 0x00, 0xb3, 0xfb, 0xee, 0xdd, 0x82, 0xa4, 0x9f, 0x38, 0x00}},
      {"A", FromText("A"), 1, {0x11, 0x60, 0x00, 0x00, 0x5f, 0x27, 0xa8, 0x2d, 0x00}},
      {"00 61 00 61",
       Bytes{0x00, 0x61, 0x00, 0x61},
       2,
       {0x22, 0x60, 0x00, 0x00, 0x78, 0x9f, 0xce, 0x7e, 0x11, 0x1e, 0x00}},
      {"abracadabra x3",
       FromText(abracadabra + abracadabra + abracadabra),
       2,
       {0x22, 0x60, 0x00, 0x00, 0xb4, 0x1c, 0x9a, 0xfb, 0x0e, 0x53, 0x81, 0x46, 0xf3, 0xc2, 0x69,
        0xef, 0x57, 0xf4, 0x00}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Compress(c.input, c.level);
    EXPECT_EQ(packed, c.expected);
    EXPECT_EQ(Decompress(c.expected, static_cast<std::int32_t>(c.input.size())), c.input);
  }

  std::string numbers;
  for (int i = 0; i < 76; i++) numbers += (i ? " " : "") + std::to_string(37 * i % 1000);
  const TDigestCase digests[] = {
      {"76 numbers", FromText(numbers), 9, 156,
       "8136526c629018e0e80d66280727115a44f6dfb334bf59f3bc46b45a1c5d41c9"},
      {"lcg level 2", LcgSample(), 2, 307402,
       "e4ee3148210cf03a5817fdedc58cc251f55e61adf53103594a9c30a3c512848b"},
      {"lcg level 3", LcgSample(), 3, 308770,
       "60b86af73a5a06355d28632adf00dae1fc4ec31ecdbcab9140e3165e48e7507c"},
      // Runs of zeros never leave the top binary context: the same stream as before the
      // model followed the published variant in every detail.
      {"zeros", Bytes(102400, 0), 5, 47,
       "e67a517174d61340e5cc725d10dff0538e8edfd7b49902ade1e4b78aaab8ed4c"},
  };
  ASSERT_EQ(numbers.size(), 295u);
  for (const TDigestCase& c : digests) ExpectDigest(c);
}

// Streams of the published variant G that depend on two rules of its model update: the
// suffix learns the coded symbol also when it was found at the top order (the contexts
// built later inherit lower frequencies from it), and a placeholder reached at the top
// order from its own position ("bb", "aa", "00" runs) becomes a context leading to itself
// instead of taking a fresh placeholder.
TEST(PPM, StreamsOfTheModelUpdateRules) {
  struct TCase {
    const char* name;
    Bytes input;
    int level;
    Bytes expected;
  };
  const TCase cases[] = {
      {"abbabb",
       FromText("abbabb"),
       1,
       {0x11, 0x60, 0x00, 0x00, 0x79, 0x97, 0xf5, 0x9c, 0x0c, 0xfc, 0x3d, 0x00}},
      {"61 00 00 61 00",
       Bytes{0x61, 0x00, 0x00, 0x61, 0x00},
       1,
       {0x11, 0x60, 0x00, 0x00, 0x79, 0x43, 0x6c, 0x9e, 0xab, 0xb4, 0x00}},
      {"abracadabraabraca",
       FromText("abracadabraabraca"),
       1,
       {0x11, 0x60, 0x00, 0x00, 0x79, 0x98, 0x02, 0xb5, 0x18, 0x3f, 0xa9, 0xde, 0x76, 0xb9, 0xe6,
        0xfe, 0x00}},
      {"aaaaba",
       FromText("aaaaba"),
       1,
       {0x11, 0x60, 0x00, 0x00, 0x79, 0x96, 0xc6, 0x5f, 0xcc, 0x8f, 0xa7, 0x9e, 0x00}},
      {"00 00 61 00",
       Bytes{0x00, 0x00, 0x61, 0x00},
       1,
       {0x11, 0x60, 0x00, 0x00, 0x1f, 0x43, 0x22, 0x7a, 0xf5, 0xce, 0x00}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(c.input, c.level), c.expected);
    EXPECT_EQ(Decompress(c.expected, static_cast<std::int32_t>(c.input.size())), c.input);
  }
}

// The streams of every level, pinned as the coder wrote them before its order-0 lookups
// and its allocator's fast paths were reworked: a faster model must code the same bytes
// (a round trip alone would not show a changed stream). Short text is the small BLOB
// case; records and noise escape to order 0 with many symbols masked; 100 KB of text
// rescales order 0 many times.
TEST(PPM, EveryLevelKeepsItsStreams) {
  const TDigestCase cases[] = {
      {"text 1 KiB", TextSample(1024), 1, 318,
       "d7eaed25e817e3829aaf11b61e96c966812d3d4b918a03a274f27fb787451d43"},
      {"text 1 KiB", TextSample(1024), 2, 275,
       "b129b2237f8eb6d99ba2eae90e156341e7905a29745c46ca1c550a4c530b87ab"},
      {"text 1 KiB", TextSample(1024), 3, 267,
       "9ab005a9e23734e3830b416a78639c29acf4db3fb078adc3a153181cee4c95e6"},
      {"text 1 KiB", TextSample(1024), 4, 268,
       "e78790e39d89cfd8c9beacc230f1465d1c27e4cb69dbe5086d3fbcdcf3d13836"},
      {"text 1 KiB", TextSample(1024), 5, 270,
       "a426466b2ecc754078a85ba3c73b51109b46c1c4f2c35cacc11f9fdafe7aad93"},
      {"text 1 KiB", TextSample(1024), 6, 271,
       "532b85c6084d8dbe8a420c1082e8874cd70b02925a6134d777257b796f3bac27"},
      {"text 1 KiB", TextSample(1024), 7, 272,
       "bdc1eb91ab732b086a6255ff2dfe6bab6ef326db9aafe01e3edde0380df9251a"},
      {"text 1 KiB", TextSample(1024), 8, 272,
       "f40f67fd45a1ba58d64c62641be2a8826f9717f95d916284b40f65b1fcb88923"},
      {"text 1 KiB", TextSample(1024), 9, 273,
       "2d238605dc4a82a00442b708e7f6e6275fdf5b6f457d4aaa13c86c1f486d91b8"},
      {"records 16 KiB", BinarySample(16384), 1, 9788,
       "052163d58dea8d5979f29b1e23854682ea5badd72316d57769fb34dc208ee294"},
      {"records 16 KiB", BinarySample(16384), 2, 9415,
       "0c59bd0127718435ba554007624b8af1220366c99eefb0d8c6382b579f23b76e"},
      {"records 16 KiB", BinarySample(16384), 3, 9258,
       "849e52610ebf65ed0e21dfcb17900faf33c27fb00f4111a8b78e9674e8a12ca1"},
      {"records 16 KiB", BinarySample(16384), 4, 9263,
       "ec7df3e177fff7c0b158d23629ea66d3f0b64d73dfb0dde977a9b9f69d1d0a48"},
      {"records 16 KiB", BinarySample(16384), 5, 9275,
       "694cf95885ce6ac9c3348477d20831cb06a8f308a46457842c59a8e2992df597"},
      {"records 16 KiB", BinarySample(16384), 6, 9274,
       "93a67c316357e6a1953b1496e54dde2353f380525eaf27428cb22ce611b2eb97"},
      {"records 16 KiB", BinarySample(16384), 7, 9274,
       "672f8240634ba5fe40ee69b4412267848713982bbf8305f01e55ad4790e627e7"},
      {"records 16 KiB", BinarySample(16384), 8, 9274,
       "8d653aeb04f594d1fdf931a4a383adc479d7c1a333225a44936b2b8688edbee2"},
      {"records 16 KiB", BinarySample(16384), 9, 9274,
       "22d549474681eb11faaa1304c16101166433344161a798ca1dd75eaffd5b35a0"},
      {"noise 4 KiB", RandomSample(4096, 5), 1, 4260,
       "b72e0b1acfece017b1d1a11eb3aa3e7653da71a68cb0a723b62b6d25fe74e19e"},
      {"noise 4 KiB", RandomSample(4096, 5), 9, 4261,
       "666e60c2a05d02b123e11f6bcee8c1f6438316e9801955aafffbcaee6da46f80"},
      {"text 100 KB", TextSample(100000), 1, 15246,
       "fa25af0e2bd06dc9cc5cafe54062d51cab607875b655cd4566fa40fae4dcbd02"},
      {"text 100 KB", TextSample(100000), 5, 11041,
       "cdb2ab4fdb3e7795a48a1cd5aab09110715b79be04588fcb968d0997c6b7a806"},
      {"text 100 KB", TextSample(100000), 9, 11622,
       "729a8854fc26173c838fa99234d1f5d33f373854923d01feac6521d8e0df9142"},
  };
  for (const TDigestCase& c : cases) ExpectDigest(c);
}

// Varied short and middling inputs, made from a seed: pieces of text, records, noise,
// runs of one byte and repeated short patterns in random order and lengths. Their streams
// at every level are pinned by their total size and the SHA-256 of all of them in turn,
// as the coder wrote them before its per-symbol paths were reworked, so that a rework
// that changes any stream's bytes (the model's choices, its allocations, a restart's
// place) shows here even where the fixed samples above would not reach.
static std::vector<Bytes> VariedInputs() {
  std::mt19937 rng(6606);
  const Bytes text = TextSample(8192);
  const Bytes records = BinarySample(8192);
  std::vector<Bytes> inputs;
  for (int i = 0; i < 40; i++) {
    Bytes in;
    const std::size_t size = 1 + rng() % (i < 30 ? 1500 : 6000);
    while (in.size() < size) {
      const std::size_t length = 1 + rng() % 700;
      switch (rng() % 5) {
        case 0: {
          const std::size_t from = rng() % (text.size() - length);
          in.insert(in.end(), text.begin() + from, text.begin() + from + length);
          break;
        }
        case 1: {
          const std::size_t from = rng() % (records.size() - length);
          in.insert(in.end(), records.begin() + from, records.begin() + from + length);
          break;
        }
        case 2:
          for (std::size_t k = 0; k < length; k++) in.push_back(static_cast<std::uint8_t>(rng()));
          break;
        case 3:
          in.insert(in.end(), length, static_cast<std::uint8_t>(rng()));
          break;
        default: {
          Bytes pattern(1 + rng() % 5);
          for (auto& b : pattern) b = static_cast<std::uint8_t>(rng());
          for (std::size_t k = 0; k < length; k++) in.push_back(pattern[k % pattern.size()]);
          break;
        }
      }
    }
    in.resize(size);
    inputs.push_back(std::move(in));
  }
  return inputs;
}

TEST(PPM, EveryLevelKeepsItsStreamsOfVariedInputs) {
  struct TExpected {
    std::size_t size;
    const char* sha256;
  };
  const TExpected expected[9] = {
      {24662, "8baa545c129640a02891f49c16cfc9cbd258ffe0ebac5325fa8864f908272361"},
      {24115, "dd43fa8ac5be4a40ce2545134f77d92234f14e12bf70906d5a8f5e8c901f633e"},
      {24038, "74844982502a80320944b342720f6e2691f7548eec41b0f7c94160d4aefee79a"},
      {24079, "e1d240e215833cd54a1573799b77b19b476d55109e8cbbbe2dfd7dd9e773cb34"},
      {24091, "b45313e958b1ae17c9b20ddc6fa35f369742fe36ae5820a50088cf26598347cb"},
      {24095, "1592623c4fb16b754ff7d1d13044a0e55744f68173f71f5cb1d875ba338ca8f8"},
      {24103, "21674ee6c160356239f477d87f23b4f6ba94e21973d764c949bcb0f01f8266a5"},
      {24107, "73177d958d8e75368fba456615b166df6066de7171235b20e68e880d57e6aaf3"},
      {24108, "84b978d00c19b2877b08cd604dc1d8245a0f4d5875d4701cbc14babf770881ba"},
  };
  const std::vector<Bytes> inputs = VariedInputs();
  for (int level = 1; level <= 9; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    Bytes all;
    for (const Bytes& in : inputs) {
      const Bytes packed = Compress(in, level);
      ASSERT_EQ(Decompress(packed, static_cast<std::int32_t>(in.size())), in);
      all.insert(all.end(), packed.begin(), packed.end());
    }
    EXPECT_EQ(all.size(), expected[level - 1].size);
    EXPECT_EQ(Sha256Hex(all), expected[level - 1].sha256);
  }
}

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
    const std::size_t size = out.Size();
    std::uint8_t* data = out.Release();
    const Bytes packed(data, data + size);
    std::free(data);
    std::size_t decoded = 99;
    std::uint8_t sink[1];
    EXPECT_TRUE(PPMDecode(packed.data(), packed.size(), sink, sizeof sink, decoded));
    EXPECT_EQ(decoded, 0u);
    // The buffer function answers an empty result as an error.
    EXPECT_EQ(RaisedMessage([&] { Decompress(packed, 1); }), "PPM Decompression error");
  }
}

TEST(PPM, IncompressibleDataGrowsTheOutput) {
  // Stored archives and images. Level 1 restarts its small model many times on the way.
  const std::size_t size = 2u << 20;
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

  EXPECT_EQ(RaisedMessage([&] { Decompress(packed, 0); }), "PPM DecpmpressBuf: OutSize must be set");
  EXPECT_EQ(RaisedMessage([&] { Decompress(packed, -1); }), "PPM DecpmpressBuf: OutSize must be set");
  // Data that decodes to more than expected.
  EXPECT_EQ(RaisedMessage([&] { Decompress(packed, n - 1); }), "PPM Decompression error");
  // A larger expected size answers the count decoded.
  EXPECT_EQ(Decompress(packed, n + 100), in);

  // Headers of another variant or with bits 16-31 set are refused.
  for (std::uint32_t bad : {0x00005156u, 0x00007156u, 0x00016156u, 0x80006156u, 0x0000F156u}) {
    Bytes damaged = packed;
    for (int k = 0; k < 4; k++) damaged[k] = static_cast<std::uint8_t>(bad >> (8 * k));
    EXPECT_EQ(RaisedMessage([&] { Decompress(damaged, n); }), "PPM Decompression error") << bad;
  }
  EXPECT_EQ(RaisedMessage([&] { Decompress(Bytes(packed.begin(), packed.begin() + 3), n); }),
            "PPM Decompression error");
  EXPECT_EQ(RaisedMessage([&] { Decompress(Bytes{}, n); }), "PPM Decompression error");

  std::uint8_t* out = nullptr;
  std::int32_t outSize = 0;
  EXPECT_EQ(RaisedMessage([&] { PPMCompressBuf(in.data(), -1, out, outSize, 5); }),
            "PPM Compression error");
  EXPECT_EQ(out, nullptr);
}

// Runs Call with the address space limited to what the process holds plus 48 MB, too little
// for a 100 MB model; prints the message raised and exits 0 when it is Expected.
[[noreturn]] static void RunWithoutModelMemory(const std::function<void()>& Call,
                                               const std::string& Expected) {
  // The model memory this thread kept from earlier calls would serve the call.
  PPMReleaseModelMemory();
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * 4096ul + (48ul << 20);
  const rlimit bound{limit, limit};
  setrlimit(RLIMIT_AS, &bound);
  std::string message;
  try {
    Call();
  } catch (const rtl::Exception& e) {
    message = e.Message();
  } catch (const std::bad_alloc&) {
    message = "std::bad_alloc";
  }
  std::fprintf(stderr, "[%s]", message.c_str());
  std::exit(message == Expected ? 0 : 1);
}

// The model memory cannot be had: the coder's own error in either direction, as for any
// other stream it cannot code. The address space is limited in a child process only.
TEST(PPMDeathTest, ModelMemoryNotAvailable) {
  if (testsupport::ReservesAddressSpace())
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  const Bytes in = TextSample(1000);
  EXPECT_EXIT(RunWithoutModelMemory([&] { Compress(in, 9); }, "PPM Compression error"),
              ::testing::ExitedWithCode(0), "\\[PPM Compression error\\]");
  const Bytes packed = Compress(in, 9);
  EXPECT_EXIT(RunWithoutModelMemory([&] { Decompress(packed, 1000); }, "PPM Decompression error"),
              ::testing::ExitedWithCode(0), "\\[PPM Decompression error\\]");
}

TEST(PPM, DamagedStreamsFailCleanly) {
  // Every damaged stream either decodes to something or fails with the decompression error;
  // the sanitizers catch any access out of bounds.
  std::mt19937 rng(2024);
  const Bytes sources[] = {TextSample(6000), BinarySample(4000), RandomSample(600, 5)};
  const int iterations = ScaledRounds(2000);
  int failures = 0;
  // A stream of another model spliced on: its code bytes drive this model through symbol
  // sequences no single coding run would give.
  const Bytes foreign = Compress(TextSample(3000), 3);
  for (int level : {1, 5, 9}) {
    for (const Bytes& source : sources) {
      const Bytes packed = Compress(source, level);
      const std::int32_t n = static_cast<std::int32_t>(source.size());
      for (int it = 0; it < iterations / 9; it++) {
        Bytes damaged = packed;
        switch (rng() % 7) {
          case 5: {  // splice: the head of this stream, the tail of the other
            damaged.resize(4 + rng() % (damaged.size() - 4));
            const std::size_t from = 4 + rng() % (foreign.size() - 4);
            damaged.insert(damaged.end(), foreign.begin() + from, foreign.end());
            break;
          }
          case 6: {  // bytes inserted or dropped: the rest of the stream shifts
            const std::size_t at = 4 + rng() % (damaged.size() - 4);
            if (rng() % 2)
              damaged.insert(damaged.begin() + at, 1 + rng() % 4, static_cast<std::uint8_t>(rng()));
            else
              damaged.erase(damaged.begin() + at,
                            damaged.begin() + std::min(damaged.size(), at + 1 + rng() % 4));
            break;
          }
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

// Headers of other writers may name any order from 1 to 16 (no level gives order 1) and any
// model memory from 1 to 256 MB: noise after each decodes within the expected size or fails
// with the decompression error.
TEST(PPM, NoiseUnderEveryHeaderOrder) {
  std::mt19937 rng(16);
  for (std::uint32_t order = 1; order <= 16; order++) {
    for (std::uint32_t memoryMB : {1u, 256u}) {
      SCOPED_TRACE("order " + std::to_string(order) + ", " + std::to_string(memoryMB) + " MB");
      Bytes stream = RandomSample(2000, rng());
      const std::uint32_t header = (order - 1) | ((memoryMB - 1) << 4) | (6u << 12);
      for (int k = 0; k < 4; k++) stream[k] = static_cast<std::uint8_t>(header >> (8 * k));
      std::uint8_t* out = nullptr;
      std::int32_t outSize = 5000;
      try {
        PPMDecompressBuf(stream.data(), static_cast<std::int32_t>(stream.size()), out, outSize);
        EXPECT_GT(outSize, 0);
        EXPECT_LE(outSize, 5000);
        std::free(out);
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "PPM Decompression error");
        EXPECT_EQ(out, nullptr);
      }
    }
  }
}

TEST(PPM, ConcurrentCallsGiveTheSameBytes) {
  // 64 KiB keep both threads coding at once for many milliseconds even optimised, and
  // every table and model a call sets up is in use after the first few hundred bytes;
  // more input only lengthened the ThreadSanitizer pass.
  const Bytes a = TextSample(65536);
  const Bytes b = BinarySample(65536);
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

// A thread keeps its model memory from one call to the next: whatever the calls before
// wrote into it (short and long inputs, other levels, a model that ran out of memory and
// restarted), a call gives the bytes a thread's first call gives.
TEST(PPM, CallsAfterOthersGiveTheBytesOfAFirstCall) {
  const Bytes small = TextSample(1024);
  const Bytes large = TextSample(400000);
  const Bytes binary = BinarySample(300000);
  for (const int level : {1, 5, 9}) {
    SCOPED_TRACE(level);
    Bytes first;
    std::thread([&] { first = Compress(small, level); }).join();
    const Bytes before[] = {Compress(large, level), Compress(binary, 10 - level), Compress(small, 1)};
    EXPECT_EQ(Decompress(before[0], static_cast<std::int32_t>(large.size())), large);
    EXPECT_EQ(Compress(small, level), first);
    EXPECT_EQ(Decompress(first, static_cast<std::int32_t>(small.size())), small);
  }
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
