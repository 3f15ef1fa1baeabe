/*
 * Checks the string-format registry, the bit and byte helpers, and the TProtection coding chain.
 * The registry maps numeric ids to format classes: copy, hex, base64, UU and XX. ToFormat and
 * FromFormat wrap the two conversion calls with explicit sizes, while MimeDecode calls the base64
 * class's ToStr directly, which accepts looser input. TXorProtection xors with its key, logs every
 * begin, chunk and end call, and can throw at a chosen chunk, so the logs show the order in which
 * TProtection drives a chain. TTempDir gives the file tests a private directory that is removed
 * afterwards.
 */
#include "engine/foundation/ZDXDecUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/TempPattern.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RaisedMessage;

// Passing the size explicitly keeps embedded NUL bytes as data.
std::string ToFormat(const std::string& Bytes, std::int32_t Format) {
  return BinaryToFormat(Bytes.data(), static_cast<std::int32_t>(Bytes.size()), Format);
}
std::string FromFormat(const std::string& Text, std::int32_t Format) {
  return FormatToBinary(Text.data(), static_cast<std::int32_t>(Text.size()), Format);
}
std::string MimeDecode(const std::string& Text) {
  return TStringFormat_MIME64::Class()->ToStr(Text.data(), static_cast<std::int32_t>(Text.size()));
}

// Uses a seed per call so each length gets its own reproducible bytes, covering all 256 values
// including NUL.
std::string Pattern(std::size_t Size, std::uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(Size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A protection that xors every byte with a key in its own step and logs its steps.
class TXorProtection : public TProtection {
 public:
  // AProtection goes to the base class as the next link in the chain. Gone is set by the
  // destructor, so a test can see when reference counting frees the object.
  explicit TXorProtection(std::uint8_t Key, std::string* Log = nullptr,
                          TProtection* AProtection = nullptr, bool* Gone = nullptr)
      : TProtection(AProtection), key_(Key), log_(Log), gone_(Gone) {}
  ~TXorProtection() override {
    if (gone_) *gone_ = true;
  }
  // Logs first, then delegates, so this link's entry comes before its inner link's entry for each
  // phase.
  void BeginCoding(TPAction Action) override {
    Note("B");
    TProtection::BeginCoding(Action);
  }
  void EndCoding(TPAction Action) override {
    Note("E");
    TProtection::EndCoding(Action);
  }
  // The base call passes the chunk to the inner link first. The failure check runs afterwards, so
  // the inner link has already seen the chunk when this one throws.
  void CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) override {
    Note("C" + std::to_string(Size));
    TProtection::CodeChunk(Buffer, Size, Action);
    // Chunks counts calls, and the throw happens on the call whose zero-based index equals FailAt.
    if (FailAt >= 0 && Chunks++ == FailAt) throw rtl::Exception("chunk failed");
    // paCalc only reads, and actions outside Actions() leave the data as it is.
    if (Action == paCalc || !PActionIn(Action, Actions())) return;
    auto* p = static_cast<std::uint8_t*>(Buffer);
    for (std::int32_t i = 0; i < Size; ++i) p[i] ^= key_;
  }
  // -1 means never fail. Tests that set it to a later chunk must reset Chunks, since earlier calls
  // have already advanced it.
  int FailAt = -1;
  int Chunks = 0;

 private:
  // Each entry is the key, a tag and a space, for example "1B ".
  void Note(const std::string& s) {
    if (log_) *log_ += std::to_string(key_) + s + " ";
  }
  std::uint8_t key_;
  std::string* log_;
  bool* gone_;
};

// Builds the expected result the protections are checked against.
std::string XorAll(std::string s, std::uint8_t Key) {
  for (auto& c : s) c = static_cast<char>(c ^ Key);
  return s;
}

class TTempDir {
 public:
  // mkdtemp fills in the template in place and returns it, so path_ names the new directory.
  TTempDir() {
    std::string tmpl = testsupport::TempPattern("ZDXdecutil");
    path_ = mkdtemp(tmpl.data());
  }
  // remove_all also takes away any files and symlinks the tests left behind.
  ~TTempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& Name) const { return (path_ / Name).string(); }
  static void Write(const std::string& Path, const std::string& Data) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any Read.
    std::ofstream(Path, std::ios::binary) << Data;
  }
  static std::string Read(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

// --- String formats --------------------------------------------------------------------

TEST(StringFormat, Base64OfRfc4648) {
  // These are the RFC 4648 base64 vectors plus NUL and high bytes. Id 4196 is the base64 class's
  // Format(), and -1 resolves to the same class.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {std::string(1, '\0'), "AA=="},
                                                       {std::string(2, '\0'), "AAA="},
                                                       {"abc", "YWJj"},
                                                       {"\xff\xfe\xfd", "//79"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(ToFormat(bytes, 4196), text);
    EXPECT_EQ(ToFormat(bytes, -1), text);
    EXPECT_EQ(FromFormat(text, 4196), bytes);
    EXPECT_EQ(FromFormat(text, -1), bytes);
  }
}

TEST(StringFormat, Base64RoundTripOfEveryLength) {
  for (std::size_t n = 0; n <= 100; ++n) {
    const std::string bytes = Pattern(n, static_cast<std::uint32_t>(n));
    const std::string text = ToFormat(bytes, 4196);
    // The encoded text is 4 characters per started group of 3 bytes; for example, n = 4 gives 8
    // characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(FromFormat(text, 4196), bytes);
    // The loose decoder agrees with the strict path on well-formed text.
    EXPECT_EQ(MimeDecode(text), bytes);
  }
}

TEST(StringFormat, Base64DecodingOddInput) {
  // Missing padding is tolerated. A single character holds only 6 bits, not a full byte, so "Y"
  // decodes to nothing.
  EXPECT_EQ(FromFormat("YWI", 4196), "ab");  // the missing "=" is supplied
  EXPECT_EQ(FromFormat("YQ", 4196), "a");
  EXPECT_EQ(FromFormat("Y", 4196), "");
  EXPECT_EQ(FromFormat("====", 4196), "");
  // The strict path rejects any character outside the alphabet, including spaces and line breaks.
  EXPECT_EQ(RaisedMessage<EStringFormat>([] { FromFormat("YW Jj", 4196); }),
            "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(RaisedMessage<EStringFormat>([] { FromFormat("Zm9v\r\nYmFy", -1); }),
            "Input is not an valid MIME Base 64 Format.");
  // Characters outside the alphabet reach ToStr directly (the SQL decoder calls it so):
  // they are skipped and take no part in the length, so nothing trails the data.
  EXPECT_EQ(MimeDecode("YW Jj"), "abc");
  EXPECT_EQ(MimeDecode("Zm9v\r\nYmFy\r\n"), "foobar");
  EXPECT_EQ(MimeDecode(" Z m 9 v Y g = = "), "foob");
  EXPECT_EQ(MimeDecode("!!!"), "");
  // An embedded NUL is skipped like any other non-alphabet character rather than ending the input.
  EXPECT_EQ(MimeDecode(std::string("YW\0Jj", 5)), "abc");
  // A null input gives an empty result, and a length of -1 measures a zero-terminated string.
  EXPECT_EQ(TStringFormat_MIME64::Class()->ToStr(nullptr, 4), "");
  EXPECT_EQ(TStringFormat_MIME64::Class()->ToStr("YWJj", -1), "abc");
  EXPECT_EQ(TStringFormat_MIME64::Class()->StrTo("abc", -1), "YWJj");
}

TEST(StringFormat, CopyFormat) {
  const std::string bytes("a\0b\xff", 4);
  EXPECT_EQ(ToFormat(bytes, 1), bytes);
  EXPECT_EQ(FromFormat(bytes, 1), bytes);
  // A length of -1 here too takes the length from the terminator.
  EXPECT_EQ(BinaryToFormat("zero-terminated", -1, 1), "zero-terminated");
  EXPECT_TRUE(TStringFormat::Class()->IsValid("x", 1, true));
}

TEST(StringFormat, IdsAndEmptyInput) {
  // Id 0 has no class, and the conversion answers with an empty string instead of an error.
  EXPECT_EQ(ToFormat("abc", 0), "");
  EXPECT_EQ(FromFormat("YWJj", 0), "");
  EXPECT_EQ(BinaryToFormat(nullptr, 3, 4196), "");
  EXPECT_EQ(FormatToBinary(nullptr, 3, 4196), "");
  EXPECT_EQ(ToFormat("", 7), "");  // nothing to convert: the id is not looked up
  // The error message quotes the unknown id as given, sign included.
  EXPECT_EQ(RaisedMessage<EStringFormat>([] { ToFormat("abc", 7); }),
            "String Format \"7\" not exists.");
  EXPECT_EQ(RaisedMessage<EStringFormat>([] { FromFormat("abc", -7); }),
            "String Format \"-7\" not exists.");
}

TEST(StringFormat, UnimplementedFormats) {
  const struct {
    std::int32_t Id;
    const char* Message;
  } cases[] = {{16, "Not Implemented 2"},
               {1016, "Not implemented 3"},
               {21845, "Not implemented 5"},
               {22616, "Not implemented 6"}};
  // Each of these ids has a registered class whose conversions raise once there is input. Calling
  // the class directly with empty or null input gives an empty result, and IsValid answers true.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(RaisedMessage([&] { ToFormat("abc", c.Id); }), c.Message);
    EXPECT_EQ(RaisedMessage([&] { FromFormat("abc", c.Id); }), c.Message);
    EXPECT_EQ(ToFormat("", c.Id), "");
    TStringFormatClass cls = FindStringFormat(c.Id);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->ToStr("", 0), "");
    EXPECT_EQ(cls->StrTo(nullptr, 5), "");
    EXPECT_TRUE(cls->IsValid("abc", 3, false));
  }
}

TEST(StringFormat, Registry) {
  const struct {
    TStringFormatClass Class;
    std::int32_t Id;
    const char* Name;
  } cases[] = {{TStringFormat::Class(), 1, "copy Input to Output"},
               {TStringFormat_HEX::Class(), 16, "Hexadecimal"},
               {TStringFormat_HEXL::Class(), 1016, "Hexadecimal lowercase"},
               {TStringFormat_MIME64::Class(), 4196, "MIME Base 64"},
               {TStringFormat_UU::Class(), 21845, "UU Coding"},
               {TStringFormat_XX::Class(), 22616, "XX Coding"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.Class->Format(), c.Id);
    EXPECT_EQ(c.Class->Name(), c.Name);
    EXPECT_EQ(FindStringFormat(c.Id), c.Class);
  }
  // -1 is the default id and resolves to the base64 class.
  EXPECT_EQ(FindStringFormat(-1), TStringFormat_MIME64::Class());
  EXPECT_EQ(FindStringFormat(0), nullptr);
  EXPECT_STREQ(TStringFormat_MIME64::Class()->CharTable(),
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");

  // A class of a registered id takes the place of the one before; a subclass without a
  // name of its own names itself after its class name.
  struct TSecondCopy : TStringFormat {
    // 9001 is not among the built-in ids, so the test controls which class holds it.
    std::int32_t Format() const override { return 9001; }
    const char* ClassName() const override { return "TStringFormat_Second"; }
  };
  struct TThirdCopy : TSecondCopy {
    const char* ClassName() const override { return "TStringFormat_Third"; }
  };
  // These are static because the registry keeps their addresses, so they must outlive the test.
  static const TSecondCopy second;
  static const TThirdCopy third;
  // The name is the class name with the "TStringFormat_" prefix removed.
  EXPECT_EQ(second.Name(), "Second");
  // A null entry in the list is skipped.
  AddStringFormatClasses({nullptr, &second});
  EXPECT_EQ(FindStringFormat(9001), &second);
  AddStringFormatClasses({&third});
  EXPECT_EQ(FindStringFormat(9001), &third);
  // The third class inherits the copy conversion, so "xyz" comes back unchanged.
  EXPECT_EQ(ToFormat("xyz", 9001), "xyz");
}

// --- Helpers -----------------------------------------------------------------------------

TEST(DecUtilHelpers, BitsAndBytes) {
  // The rotation count is taken modulo 32, so 36 acts as 4 (0x12345678 becomes 0x23456781), and 68
  // below also acts as 4.
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 36), 0x23456781u);
  EXPECT_EQ(RotateRight32(0x12345678u, 4), 0x81234567u);
  EXPECT_EQ(RotateRight32(0x12345678u, 68), 0x81234567u);
  EXPECT_EQ(RotateLeft32By1(0x80000001u), 0x00000003u);
  EXPECT_EQ(RotateRight32By1(0x00000003u), 0x80000001u);
  EXPECT_EQ(ProcessorLevel(), 4);
  EXPECT_EQ(SwapInt(0x12345678u), 0x78563412u);

  std::uint8_t a[4] = {1, 2, 3, 250};
  const std::uint8_t b[4] = {1, 2, 7, 5};
  EXPECT_EQ(CompareBytes(a, b, 2), 0);
  // CompareBytes returns the difference of the first differing pair, here at index 2: 3 - 7 = -4.
  EXPECT_EQ(CompareBytes(a, b, 4), 3 - 7);
  EXPECT_EQ(CompareBytes(b, a, 4), 7 - 3);
  EXPECT_EQ(CompareBytes(a + 3, b + 3, 1), 245);  // bytes compare unsigned
  // The output may be one of the inputs; a is xored in place.
  XorBytes(a, b, 4, a);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[2], 3 ^ 7);
  EXPECT_EQ(a[3], 250 ^ 5);

  // CharTableIndex returns the first match. The string's own terminator never matches, so '\0'
  // gives -1.
  EXPECT_EQ(CharTableIndex('C', "ABCA"), 2);
  EXPECT_EQ(CharTableIndex('A', "ABCA"), 0);
  EXPECT_EQ(CharTableIndex('x', "ABC"), -1);
  EXPECT_EQ(CharTableIndex('\0', "ABC"), -1);
}

// --- TProtection -------------------------------------------------------------------------

TEST(Protection, ChainCodesThroughEveryLink) {
  std::string log;
  // inner is created with new, and outer takes the only reference to it, as RefCount() == 1 shows.
  auto* inner = new TXorProtection(2, &log);
  TXorProtection outer(1, &log, inner);
  EXPECT_EQ(outer.Protection(), inner);
  EXPECT_EQ(inner->RefCount(), 1);
  EXPECT_EQ(outer.Actions(), AllPActions);

  std::string data = "hello";
  EXPECT_EQ(outer.CodeBuffer(data.data(), 5, paEncode), 5);
  EXPECT_EQ(data, XorAll("hello", 3));
  // Each phase runs through the whole chain before the next one starts. The two keys combine to 1
  // ^ 2 = 3.
  EXPECT_EQ(log, "1B 2B 1C5 2C5 1E 2E ");
}

TEST(Protection, CircularChainIsRefused) {
  auto* a = new TXorProtection(1);
  auto* b = new TXorProtection(2);
  // The explicit references let the test release a and b itself. The link added next raises b's
  // count to 2.
  TProtection::AddRef(a);
  TProtection::AddRef(b);
  a->SetProtection(b);
  EXPECT_EQ(RaisedMessage<EProtection>([&] { b->SetProtection(a); }),
            "Circular Protection detected, Protection Object is invalid.");
  // A refused link leaves both objects as they were.
  EXPECT_EQ(b->Protection(), nullptr);
  EXPECT_EQ(RaisedMessage<EProtection>([&] { a->SetProtection(a); }),
            "Circular Protection detected, Protection Object is invalid.");
  EXPECT_EQ(a->Protection(), b);
  a->SetProtection(b);  // the same link again changes nothing
  EXPECT_EQ(b->RefCount(), 2);
  TProtection::Release(a);  // frees a, which releases b once
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(TProtection::Release(b), 0);
}

// Release returns the remaining count, and the object is deleted when that count reaches 0.
TEST(Protection, ReferencesAndLiveness) {
  bool gone = false;
  auto* p = new TXorProtection(1, nullptr, nullptr, &gone);
  // A null pointer is accepted and counts as 0.
  EXPECT_EQ(TProtection::AddRef(nullptr), 0);
  EXPECT_EQ(TProtection::Release(nullptr), 0);
  EXPECT_EQ(TProtection::AddRef(p), 1);
  EXPECT_EQ(TProtection::AddRef(p), 2);
  EXPECT_EQ(TProtection::Release(p), 1);
  EXPECT_FALSE(gone);
  EXPECT_EQ(TProtection::Release(p), 0);
  EXPECT_TRUE(gone);

  // A chained object freed explicitly reads as gone; the link clears itself.
  gone = false;
  auto* inner = new TXorProtection(2, nullptr, nullptr, &gone);
  TXorProtection outer(1, nullptr, inner);
  // The ref observes inner without owning it, so it can report when inner is deleted behind its
  // back.
  TProtectionRef<TProtection> ref(inner);
  EXPECT_TRUE(IsLiveInstance<TXorProtection>(ref));
  delete inner;
  EXPECT_TRUE(gone);
  // Deleting inner clears outer's link to it, so the coding below applies only key 1.
  EXPECT_EQ(outer.Protection(), nullptr);
  EXPECT_FALSE(IsLiveInstance<TProtection>(ref));
  EXPECT_TRUE(ref.IsDangling());
  std::string data = "abc";
  outer.CodeBuffer(data.data(), 3, paEncode);
  EXPECT_EQ(data, XorAll("abc", 1));
  EXPECT_FALSE(IsLiveInstance<TProtection>(TProtectionRef<TProtection>()));
}

TEST(Protection, EndCodingRunsWhenChunkFails) {
  std::string log;
  TXorProtection p(7, &log);
  p.FailAt = 0;
  std::string data = "abc";
  // The log ends with "7E", so EndCoding still runs after the chunk throws.
  EXPECT_EQ(RaisedMessage([&] { p.CodeBuffer(data.data(), 3, paEncode); }), "chunk failed");
  EXPECT_EQ(log, "7B 7C3 7E ");

  log.clear();
  p.FailAt = 1;
  // Chunks is reset because the first case already advanced it.
  p.Chunks = 0;
  rtl::TMemoryStream stream;
  const std::string big(5000, 'x');
  stream.WriteBuffer(big.data(), 5000);
  EXPECT_EQ(RaisedMessage([&] { p.CodeStream(&stream, nullptr, -1, paEncode); }), "chunk failed");
  // CodeStream works in chunks of at most 4096 bytes: 5000 = 4096 + 904. The second chunk throws,
  // and the end is still logged.
  EXPECT_EQ(log, "7B 7C4096 7C904 7E ");
}

TEST(Protection, IdentityIsNotImplemented) {
  TProtection p;
  EXPECT_EQ(RaisedMessage([&] { p.Identity(); }), "Not implemented 13");
}

TEST(Protection, CodeStreamAgainstModel) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    // Sizes run from 0 to 19999, so empty streams are included.
    const std::size_t size = rng() % 20000;
    const std::string data = Pattern(size, static_cast<std::uint32_t>(round));
    // Setting the low bit keeps the key nonzero, so coding changes every byte.
    const std::uint8_t key = static_cast<std::uint8_t>(rng() | 1);
    TXorProtection p(key);

    // In place, the whole stream from its start whatever its position.
    rtl::TMemoryStream inPlace;
    inPlace.WriteBuffer(data.data(), static_cast<std::int64_t>(size));
    // With no destination and a count of -1, the whole stream is coded in place from position 0,
    // even though writing left the position at the end.
    p.CodeStream(&inPlace, nullptr, -1, paEncode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inPlace.Memory()), size),
              XorAll(data, key));

    // Part of a stream from its position into another stream at its position.
    const std::size_t from = size ? rng() % size : 0;
    const std::size_t count = size ? rng() % (size - from + 1) : 0;
    rtl::TMemoryStream source, dest;
    source.WriteBuffer(data.data(), static_cast<std::int64_t>(size));
    source.SetPosition(static_cast<std::int64_t>(from));
    dest.WriteBuffer("head", 4);
    // The output is appended at dest's position after "head", and the source stream is only read.
    p.CodeStream(&source, &dest, static_cast<std::int64_t>(count), paEncode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()), 4 + count),
              "head" + XorAll(data.substr(from, count), key));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.Memory()), size), data);
  }
}

TEST(Protection, CodeStreamRefusesShortWrite) {
  std::string log;
  TXorProtection p(3, &log);
  rtl::TMemoryStream source;
  const std::string data(10000, 's');
  source.WriteBuffer(data.data(), 10000);
  // The destination accepts at most 5000 bytes.
  testsupport::TLimitedStream<rtl::TMemoryStream> dest(5000);  // as a full disk
  EXPECT_THROW(p.CodeStream(&source, &dest, -1, paEncode), rtl::EWriteError);
  // Two 4096-byte chunks are coded before the short write is found (8192 > 5000), and EndCoding
  // still runs before the error leaves.
  EXPECT_EQ(log, "3B 3C4096 3C4096 3E ");
}

TEST(Protection, CodeStreamCalcWritesNothingAndReportsProgress) {
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  // The callback captures the local vector, so it is cleared right after the call, before any
  // expectation can end the test.
  ProgressCallback = [&](TProtection*, std::int64_t Current, std::int64_t Maximum) {
    seen.emplace_back(Current, Maximum);
  };
  TXorProtection p(9);
  rtl::TMemoryStream stream;
  const std::string data(9000, 'c');
  stream.WriteBuffer(data.data(), 9000);
  p.CodeStream(&stream, nullptr, -1, paCalc);
  ProgressCallback = nullptr;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 9000), data);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, 9000}, {4096, 9000}, {8192, 9000}, {9000, 9000}, {0, 0}};
  EXPECT_EQ(seen, expected);
  p.CodeStream(nullptr, &stream, -1, paEncode);  // no source: nothing happens
}

TEST(Protection, CodeFile) {
  TTempDir dir;
  const std::string data = Pattern(10000, 99);
  const std::string src = dir.File("source.bin");
  const std::string dst = dir.File("dest.bin");
  TXorProtection p(0x5A);

  TTempDir::Write(src, data);
  TTempDir::Write(dst, std::string(20000, 'z'));  // replaced and cut to the coded size
  p.CodeFile(src, dst, paEncode);
  EXPECT_EQ(TTempDir::Read(dst), XorAll(data, 0x5A));
  EXPECT_EQ(TTempDir::Read(src), data);

  // A destination of only spaces counts as empty and codes the source in place. Coding the same
  // path again below xors the data back to the original.
  p.CodeFile(src, "  ", paEncode);  // empty destination: in place
  EXPECT_EQ(TTempDir::Read(src), XorAll(data, 0x5A));
  p.CodeFile(src, src, paEncode);
  EXPECT_EQ(TTempDir::Read(src), data);

  // Another path to the source file codes it in place rather than emptying it first.
  std::filesystem::create_symlink(src, dir.File("alias.bin"));
  p.CodeFile(src, dir.File("alias.bin"), paEncode);
  EXPECT_EQ(TTempDir::Read(src), XorAll(data, 0x5A));
  p.CodeFile(src, dir.File(".") + "/source.bin", paEncode);
  EXPECT_EQ(TTempDir::Read(src), data);

  // paCalc reads only: no destination is made.
  std::string log;
  TXorProtection calc(1, &log);
  calc.CodeFile(src, dir.File("never.bin"), paCalc);
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.bin")));
  EXPECT_EQ(TTempDir::Read(src), data);
  // The calc pass reads the 10000 bytes in chunks of 4096 + 4096 + 1808.
  EXPECT_EQ(log, "1B 1C4096 1C4096 1C1808 1E ");

  // A missing source raises EFOpenError.
  EXPECT_THROW(p.CodeFile(dir.File("missing.bin"), dst, paEncode), rtl::EFOpenError);
}

TEST(Protection, CodeString) {
  TXorProtection p(0x20);
  EXPECT_EQ(p.CodeString("", paEncode, -1), "");
  const std::string coded = p.CodeString("abc", paEncode, -1);
  // Format -1 wraps the coded bytes in base64. Format 1 below copies them, and 'a' ^ 0x20 is 'A'.
  EXPECT_EQ(coded, ToFormat(XorAll("abc", 0x20), 4196));
  EXPECT_EQ(p.CodeString(coded, paDecode, -1), "abc");
  EXPECT_EQ(p.CodeString("abc", paEncode, 1), "ABC");
  // Decoding checks the base64 text strictly before any coding takes place.
  EXPECT_EQ(RaisedMessage<EStringFormat>([&] { p.CodeString("no base64!", paDecode, 4196); }),
            "Input is not an valid MIME Base 64 Format.");
}
