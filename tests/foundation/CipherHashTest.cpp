/*
 * Checks the MD4, RIPEMD-128 and RIPEMD-256 digest classes against published vectors and against
 * themselves. A digest built from pieces must equal the digest of the whole, and padding and the
 * 64-bit length must sit where the block layout puts them. The tests also pin class metadata,
 * output formats, error messages, stream and file input, progress reports and the coding actions.
 * TRecordingRipeMD256 captures each 64-byte block handed to the compression function and can
 * preset the byte count, so padding can be checked without hashing gigabytes. Incremental use
 * follows the order Init, Calc, Done, then reading the digest.
 */
#include "engine/foundation/ZDXCipherHash.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RaisedMessage;

// Lower-case hex is the form the vectors table uses, so digests compare as plain strings.
std::string LowerHex(const std::string& Bytes) {
  return testsupport::ToHex(Bytes, testsupport::THexCase::Lower);
}

// Format 1 yields the raw digest bytes, as DoneTwiceKeepsCounting shows by hex-encoding
// DigestStr(1). No protection is chained (nullptr), and LowerHex turns the bytes into comparable
// text.
std::string HexDigest(THashClass Class, const std::string& Data) {
  return LowerHex(Class->CalcString(Data, nullptr, 1));
}

// kAlnum has 62 letters and digits. kDigits8 repeats the ten digits eight times (80 bytes).
// kRipeLong is 14 overlapping four-letter groups (56 bytes), just long enough that the padding
// needs a second block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits8 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string kRipeLong = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// MD4 may be null; that algorithm is then skipped for the row, while both RIPEMD values are always
// checked.
struct TVector {
  std::string Data;
  const char* MD4;  // nullptr where the published suite has no value
  const char* RipeMD128;
  const char* RipeMD256;
};

// RFC 1320 appendix A.5; the RIPEMD-128 and RIPEMD-256 values published by the
// algorithms' authors.
const std::vector<TVector>& Vectors() {
  // A function-local static is built once on first use, so the million-byte input is not rebuilt
  // for each test.
  static const std::vector<TVector> vectors = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "cdf26213a150dc3ecb610f18f6b38b46",
       "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24", "86be7afa339d0fc7cfc785e72f578d33",
       "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d", "c14a12199c66e4ba84636b0f69144c77",
       "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "d9130a8164549fe818874806e1c7014b", "9e327b3d6e523062afc1132d7df9d1b8",
       "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9",
       "fd2aa607f71dc8f510714922b371834e",
       "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {kRipeLong, nullptr, "a1aa0689d0fafa2ddc22e88b49133a06",
       "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
      {kAlnum, "043f8582f241db351ce627e153e7f0e4", "d1e959eb179c911faea4624c60c5c702",
       "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
      {kDigits8, "e33b4ddc9c38f2199c3e7b164fcc0536", "3f45ef194732c2dbb2c4a2c769795fa3",
       "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
      {std::string(1000000, 'a'), nullptr, "4a7f5723f954eba1216c9d8f6320431f",
       "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
  };
  return vectors;
}

// mt19937 is fully specified, so the same Size and Seed give the same bytes on every run and
// platform. Only the low byte of each 32-bit draw is kept.
std::string HashPattern(std::size_t Size, std::uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(Size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Records every block handed to the compression function and can start at any count.
class TRecordingRipeMD256 : public THash_RipeMD256 {
 public:
  // Holds a copy of each compressed block in order, including the padding blocks that Done adds.
  std::vector<std::string> Blocks;
  // Writes the inherited byte counter directly, letting a test act as if that many bytes were
  // already hashed.
  void SetCount(std::uint64_t Count) { FCount = Count; }
  std::uint64_t Count() const { return FCount; }

 protected:
  // The block is recorded before it is passed on, so recording leaves the digest unchanged.
  void CompressBlock(const std::uint8_t* Block) override {
    Blocks.emplace_back(reinterpret_cast<const char*>(Block), 64);
    THash_RipeMD256::CompressBlock(Block);
  }
};

// These are the three concrete classes the generic tests loop over. THash itself is left out
// because its calculation raises "Not implemented 14".
const THashClass kClasses[] = {THash_MD4::Class(), THash_RipeMD128::Class(),
                               THash_RipeMD256::Class()};

}  // namespace

// The trace shows only the first 20 bytes of each input, so the million-byte row does not flood a
// failure message.
TEST(Digest, PublishedVectors) {
  for (const TVector& v : Vectors()) {
    SCOPED_TRACE(v.Data.substr(0, 20));
    if (v.MD4) {
      EXPECT_EQ(HexDigest(THash_MD4::Class(), v.Data), v.MD4);
    }
    EXPECT_EQ(HexDigest(THash_RipeMD128::Class(), v.Data), v.RipeMD128);
    EXPECT_EQ(HexDigest(THash_RipeMD256::Class(), v.Data), v.RipeMD256);
  }
}

TEST(Digest, ClassValues) {
  // The base class reports a digest size of 0. MD4 and RIPEMD-128 report 16 bytes and RIPEMD-256
  // reports 32, which is what the scramble test uses as its piece size.
  EXPECT_EQ(THash::Class()->DigestKeySize(), 0);
  EXPECT_EQ(THash_MD4::Class()->DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD128::Class()->DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD256::Class()->DigestKeySize(), 32);
  EXPECT_STREQ(THash_RipeMD128::Class()->ClassName(), "THash_RipeMD128");
  // InheritsFrom follows the class hierarchy: RIPEMD-256 descends from both MD4 and THash, while
  // MD4 is no descendant of RIPEMD-128.
  EXPECT_TRUE(THash_RipeMD256::Class()->InheritsFrom(THash_MD4::Class()));
  EXPECT_TRUE(THash_RipeMD256::Class()->InheritsFrom(THash::Class()));
  EXPECT_FALSE(THash_MD4::Class()->InheritsFrom(THash_RipeMD128::Class()));

  // Create on a class object makes an instance of exactly that class, and the TProtectionRef holds
  // its only reference.
  TProtectionRef<THash> h = THash_RipeMD128::Class()->Create();
  EXPECT_EQ(h->ClassType(), THash_RipeMD128::Class());
  EXPECT_STREQ(h->ClassName(), "THash_RipeMD128");
  EXPECT_EQ(h->DigestKeySize(), 16);
  EXPECT_EQ(h->RefCount(), 1);
}

// The lengths straddle the edges: 55 and 56 on each side of the single-block padding limit, and
// 63, 64, 65, 127, 128 and 129 around block ends. The whole-buffer digest for each length must
// match every random split.
TEST(Digest, PiecesEqualWhole) {
  const std::string data = HashPattern(1000, 7);
  for (THashClass cls : kClasses) {
    SCOPED_TRACE(cls->ClassName());
    std::mt19937 rng(11);
    for (std::size_t len : {0, 1, 3, 55, 56, 63, 64, 65, 127, 128, 129, 1000}) {
      const std::string whole = cls->CalcBuffer(data.data(), static_cast<std::int32_t>(len));
      // Random cuts, including empty pieces and pieces that straddle block ends.
      for (int round = 0; round < 4; ++round) {
        TProtectionRef<THash> h = cls->Create();
        h->Init();
        std::size_t at = 0;
        while (at < len) {
          // Each piece is 0 to 79 bytes, capped at what remains. A draw of zero gives an empty
          // Calc, and the loop simply draws again.
          const std::size_t n = std::min<std::size_t>(len - at, rng() % 80);
          h->Calc(data.data() + at, static_cast<std::int32_t>(n));
          at += n;
        }
        // Zero and negative lengths must add nothing, since the digest afterwards still has to
        // equal the whole.
        h->Calc(data.data(), 0);
        h->Calc(data.data(), -5);
        h->Done();
        // The test requires DigestStr(-1) to give the same text as CalcBuffer called without a
        // format.
        EXPECT_EQ(h->DigestStr(-1), whole) << "length " << len;
      }
    }
    // "abc" one byte at a time.
    TProtectionRef<THash> h = cls->Create();
    h->Init();
    for (char c : std::string("abc")) h->Calc(&c, 1);
    h->Done();
    EXPECT_EQ(h->DigestStr(1), cls->CalcString("abc", nullptr, 1));
  }
}

// Worked case for 56 bytes: block 0 holds the message, with 0x80 at offset 56, which leaves no
// room for the 8-byte length at 56..63. Block 1 is then zeros with the length 448 in its last
// eight bytes.
TEST(Digest, PaddingBoundaries) {
  // 55 bytes leave room for the pad byte and the length in one block, 56 do not; 64 bytes
  // fill a block, so the padding takes a block of its own.
  const struct {
    std::size_t Length;
    std::size_t Blocks;
  } cases[] = {{0, 1}, {55, 1}, {56, 2}, {63, 2}, {64, 2}, {119, 2}, {120, 3}, {128, 3}};
  for (const auto& c : cases) {
    TRecordingRipeMD256 h;
    h.Init();
    const std::string data(c.Length, 'x');
    h.Calc(data.data(), static_cast<std::int32_t>(data.size()));
    h.Done();
    ASSERT_EQ(h.Blocks.size(), c.Blocks) << "length " << c.Length;
    const std::string& last = h.Blocks.back();
    std::uint64_t bits = 0;
    // Bytes 56..63 of the last block are read as a little-endian 64-bit bit count. Byte 63 is
    // shifted in first and ends up most significant.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(last[56 + i]);
    EXPECT_EQ(bits, c.Length * 8);
    // The pad byte follows the message directly.
    const std::size_t padAt = c.Length % 64;
    // Length/64 selects the block holding the first byte after the message. For example, 64 bytes
    // put the pad byte at block 1, offset 0.
    EXPECT_EQ(static_cast<unsigned char>(h.Blocks[c.Length / 64][padAt]), 0x80u);
  }
}

TEST(Digest, CountsBeyondFourGiB) {
  // The length field carries the full 64-bit bit count: a message of 2^32 + 3 bytes must
  // not be padded as if it held 3.
  TRecordingRipeMD256 h;
  h.Init();
  // 2^32 - 64 is a multiple of 64, so the block buffer starts empty, just as after a real message
  // of that length. Adding 67 bytes completes one block at exactly 2^32 and leaves 3 bytes
  // buffered.
  h.SetCount((std::uint64_t{1} << 32) - 64);
  const std::string data(67, 'q');
  h.Calc(data.data(), static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(h.Count(), (std::uint64_t{1} << 32) + 3);
  ASSERT_EQ(h.Blocks.size(), 1u);  // the first 64 bytes form a whole block
  h.Done();
  ASSERT_EQ(h.Blocks.size(), 2u);
  const std::string& last = h.Blocks.back();
  // The three buffered bytes are followed directly by the pad byte, and the length still fits in
  // the same block, so Done adds only one block.
  EXPECT_EQ(last.substr(0, 4), "qqq\x80");
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(last[56 + i]);
  EXPECT_EQ(bits, ((std::uint64_t{1} << 32) + 3) * 8);
}

// A second Done without Init pads again on top of the finished state and so changes the digest.
// Only Init resets the state, after which the same input gives the first digest again.
TEST(Digest, DoneTwiceKeepsCounting) {
  THash_MD4 h;
  h.Init();
  h.Calc("abc", 3);
  h.Done();
  const std::string first = h.DigestStr(1);
  EXPECT_EQ(LowerHex(first), "a448017aaf21d8525fc10ae87aa6729d");  // MD4("abc"), RFC 1320 A.5
  h.Done();
  EXPECT_NE(h.DigestStr(1), first);
  h.Init();
  h.Calc("abc", 3);
  h.Done();
  EXPECT_EQ(h.DigestStr(1), first);
}

TEST(Digest, FormatsAndErrors) {
  // The MIME Base 64 text of the MD4 digest of the empty input (RFC 1320 A.5's
  // 31d6cfe0..., encoded by hand and by Python's base64).
  EXPECT_EQ(THash_MD4::Class()->CalcString("", nullptr, -1), "MdbP4NFq6TG3PFnX4MCJwA==");
  EXPECT_EQ(THash_MD4::Class()->CalcString("", nullptr, 4196), "MdbP4NFq6TG3PFnX4MCJwA==");
  EXPECT_EQ(RaisedMessage([] { THash_MD4::Class()->CalcBuffer("abc", 3, nullptr, 16); }),
            "Not Implemented 2");
  EXPECT_EQ(
      RaisedMessage<EStringFormat>([] { THash_MD4::Class()->CalcBuffer("abc", 3, nullptr, 7); }),
      "String Format \"7\" not exists.");
  EXPECT_EQ(THash_MD4::Class()->CalcBuffer("abc", 3, nullptr, 0), "");

  // The abstract base raises "Not implemented 14" from the class-level calculation, from
  // RIPEMD-256's class SelfTest and from its own TestVector. Each concrete class's TestVector
  // raises its own numbered message.
  EXPECT_EQ(RaisedMessage([] { THash::Class()->CalcString("abc"); }), "Not implemented 14");
  EXPECT_EQ(RaisedMessage([] { THash_RipeMD256::Class()->SelfTest(); }), "Not implemented 14");
  EXPECT_EQ(RaisedMessage([] {
              THash h;
              h.TestVector();
            }),
            "Not implemented 14");
  EXPECT_EQ(RaisedMessage([] {
              THash_MD4 h;
              h.TestVector();
            }),
            "THash_MD4.TestVector not implemented 28");
  EXPECT_EQ(RaisedMessage([] {
              THash_RipeMD128 h;
              h.TestVector();
            }),
            "THash_RipeMD128.TestVector not implemented 30");
  EXPECT_EQ(RaisedMessage([] {
              THash_RipeMD256 h;
              h.TestVector();
            }),
            "THash_RipeMD256.TestVector not implemented 31");
}

TEST(Digest, StreamAndFile) {
  const std::string data = HashPattern(10000, 3);
  for (THashClass cls : kClasses) {
    SCOPED_TRACE(cls->ClassName());
    rtl::TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    // -1: the whole stream from its start, wherever the position stood.
    EXPECT_EQ(cls->CalcStream(stream, -1), cls->CalcString(data));
    // A size from the current position; a size past the end stops at the end.
    stream.SetPosition(100);
    EXPECT_EQ(cls->CalcStream(stream, 5000), cls->CalcString(data.substr(100, 5000)));
    stream.SetPosition(9000);
    EXPECT_EQ(cls->CalcStream(stream, 5000), cls->CalcString(data.substr(9000)));
  }

  // The same 10000 bytes go to a unique temporary file. Once the file is removed, CalcFile must
  // raise EFOpenError rather than return a digest of nothing.
  std::string path = testsupport::TempPattern("ZDXdigest");
  // mkstemp rewrites the template in place, so afterwards path names the created file.
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  EXPECT_EQ(THash_RipeMD128::Class()->CalcFile(path), THash_RipeMD128::Class()->CalcString(data));
  std::remove(path.c_str());
  EXPECT_THROW(THash_RipeMD128::Class()->CalcFile(path), rtl::EFOpenError);
}

TEST(Digest, ProgressOfStreamDigest) {
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  // ProgressCallback is global. It is cleared right after the call because the lambda refers to
  // the local vector, which would dangle once the test returns.
  ProgressCallback = [&](TProtection*, std::int64_t Current, std::int64_t Maximum) {
    seen.emplace_back(Current, Maximum);
  };
  rtl::TMemoryStream stream;
  const std::string data(5000, 'p');
  stream.WriteBuffer(data.data(), 5000);
  THash_MD4::Class()->CalcStream(stream, -1);
  ProgressCallback = nullptr;
  // The stream is read in 4096-byte chunks, so 5000 bytes report 0, 4096 and 5000 against the
  // maximum 5000. A final (0, 0) call follows.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, 5000}, {4096, 5000}, {5000, 5000}, {0, 0}};
  EXPECT_EQ(seen, expected);
}

TEST(Digest, CodingActions) {
  const std::string plain = HashPattern(300, 5);
  for (THashClass cls : kClasses) {
    SCOPED_TRACE(cls->ClassName());
    // paCalc through CodeBuffer gives the plain digest and leaves the bytes alone.
    {
      TProtectionRef<THash> h = cls->Create();
      std::string bytes = plain;
      // CodeBuffer returns the byte count. For paCalc it only feeds the bytes to the digest, so
      // the digest matches the one-shot value.
      EXPECT_EQ(h->CodeBuffer(bytes.data(), 300, paCalc), 300);
      EXPECT_EQ(bytes, plain);
      EXPECT_EQ(h->DigestStr(1), cls->CalcString(plain, nullptr, 1));
    }
    // paEncode runs a key stream of digests; a fresh object decodes.
    std::string coded = plain;
    {
      TProtectionRef<THash> h = cls->Create();
      // Each run uses a fresh object, so encoder and decoder start from the same digest state and
      // therefore the same key stream.
      h->CodeBuffer(coded.data(), 300, paEncode);
    }
    EXPECT_NE(coded, plain);
    {
      TProtectionRef<THash> h = cls->Create();
      h->CodeBuffer(coded.data(), 300, paDecode);
    }
    EXPECT_EQ(coded, plain);
    // paScramble replaces every piece by the digest of what came before and of it.
    std::string scrambled = plain;
    {
      TProtectionRef<THash> h = cls->Create();
      h->CodeBuffer(scrambled.data(), 300, paScramble);
    }
    // Only the first piece is checked: it must be the digest of the first d plain bytes, where d
    // is the digest size (16 or 32).
    const auto d = static_cast<std::size_t>(cls->DigestKeySize());
    TProtectionRef<THash> model = cls->Create();
    model->Init();
    model->Calc(plain.data(), static_cast<std::int32_t>(d));
    model->Done();
    EXPECT_EQ(scrambled.substr(0, d), model->DigestStr(1));
    // An action left out of Actions passes the bytes unchanged.
    {
      TProtectionRef<THash> h = cls->Create();
      // Clearing paEncode's bit in Actions makes CodeBuffer skip that action and leave the buffer
      // as it was.
      h->SetActions(AllPActions & ~PActionBit(paEncode));
      std::string bytes = plain;
      h->CodeBuffer(bytes.data(), 300, paEncode);
      EXPECT_EQ(bytes, plain);
    }
    TProtectionRef<THash> h = cls->Create();
    std::string bytes = plain;
    EXPECT_EQ(RaisedMessage([&] { h->CodeBuffer(bytes.data(), 300, paWipe); }),
              "Not implemented 12");
  }
}

// Encoding 40 zero bytes needs two 32-byte pieces, and the output must equal the model's stream.
// The model starts from the digest key of a freshly initialised object and hashes the previous
// digest each round.
TEST(Digest, KeyStreamMatchesModel) {
  // Each key-stream piece is the digest after digesting the previous digest bytes.
  std::string data(40, '\0');
  THash_RipeMD256 h;
  h.CodeBuffer(data.data(), 40, paEncode);

  THash_RipeMD256 model;
  model.Init();
  std::string expected;
  for (int i = 0; i < 2; ++i) {
    const std::string previous(reinterpret_cast<const char*>(model.DigestKey()), 32);
    model.Calc(previous.data(), 32);
    model.Done();
    expected += std::string(reinterpret_cast<const char*>(model.DigestKey()), 32);
  }
  EXPECT_EQ(data, expected.substr(0, 40));
}

// The temporary hash inside CalcString takes its own reference to the chained protection and drops
// it again. The count is back at the caller's single reference, and the object dies only on the
// caller's Release.
TEST(Digest, ChainedProtectionIsReleasedWithTemporary) {
  struct TWatched : TProtection {
    bool* Gone;
    explicit TWatched(bool* G) : Gone(G) {}
    ~TWatched() override { *Gone = true; }
  };
  bool gone = false;
  auto* watched = new TWatched(&gone);
  TProtection::AddRef(watched);
  THash_MD4::Class()->CalcString("abc", watched);
  EXPECT_FALSE(gone);
  EXPECT_EQ(watched->RefCount(), 1);
  TProtection::Release(watched);
  EXPECT_TRUE(gone);
}
