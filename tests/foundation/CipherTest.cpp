/*
 * Checks the block ciphers against published vectors and against pinned output of the library's
 * own key handling, then tests the behaviour shared through TCipher. That covers key padding and
 * cutting, strict key size, keying from a password digest, the uninitialised state and stubs, the
 * chaining and MAC modes, and protection-chain coding. Ecb keys a fresh cipher with raw bytes and
 * codes a whole buffer in ECB mode; ExpectVector runs it both ways against hex text. Rijndael
 * tests run once with the processor's AES instructions allowed and once without. StrictKeySize is
 * a global flag that one test sets and restores and another expects to be false.
 */
#include "engine/foundation/ZDXCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXCipherBlowfish.h"
#include "engine/foundation/ZDXCipherDES.h"
#include "engine/foundation/ZDXCipherSquare.h"
#include "engine/foundation/ZDXCipherTwofish.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedMessage;
using testsupport::ToHex;
const auto Hex = testsupport::FromHex;

// Produces Start, Start+7, Start+14, and so on, wrapping modulo 256. For example, Sequence(3, 3)
// is 3, 10, 17.
Bytes Sequence(std::size_t Size, std::uint8_t Start = 0) {
  Bytes out(Size);
  for (std::size_t i = 0; i < Size; ++i) out[i] = static_cast<std::uint8_t>(Start + i * 7);
  return out;
}

// Keys a cipher with raw key bytes and codes Data in ECB mode, block by block.
template <class C>
Bytes Ecb(const Bytes& Key, Bytes Data, bool Encode = true) {
  // Data is taken by value and coded in place, so the caller's buffer is untouched. Each call keys
  // a new cipher, so no chaining state carries over between calls.
  C cipher;
  cipher.Init(Key.data(), static_cast<std::int32_t>(Key.size()), nullptr);
  cipher.SetMode(cmECB);
  if (Encode) {
    cipher.EncodeBuffer(Data.data(), Data.data(), static_cast<std::int32_t>(Data.size()));
  } else {
    cipher.DecodeBuffer(Data.data(), Data.data(), static_cast<std::int32_t>(Data.size()));
  }
  return Data;
}

// Ciphertext is compared as ToHex text, so Cipher must be written in upper case. Key and Plain go
// through FromHex, which takes the lower-case strings used below.
template <class C>
void ExpectVector(const std::string& Key, const std::string& Plain, const std::string& Cipher) {
  const Bytes key = Hex(Key);
  EXPECT_EQ(ToHex(Ecb<C>(key, Hex(Plain))), Cipher) << C::Class()->ClassName() << " key " << Key;
  EXPECT_EQ(Ecb<C>(key, Hex(Cipher), false), Hex(Plain)) << C::Class()->ClassName();
}

// Runs the test body once with the processor's AES instructions (when present) and
// once with the portable tables.
class RijndaelBothWays : public ::testing::TestWithParam<bool> {
 protected:
  // False forces the portable tables. TearDown allows the hardware path again so that later tests
  // see the default.
  void SetUp() override { SetRijndaelHardwareAllowed(GetParam()); }
  void TearDown() override { SetRijndaelHardwareAllowed(true); }
};

}  // namespace

// --- Published vectors -------------------------------------------------------------------

TEST_P(RijndaelBothWays, Fips197Vectors) {
  // FIPS-197 appendix C.1 and C.2.
  ExpectVector<TCipher_Rijndael>("000102030405060708090a0b0c0d0e0f",
                                 "00112233445566778899aabbccddeeff",
                                 "69C4E0D86A7B0430D8CDB78070B4C55A");
  ExpectVector<TCipher_Rijndael>("000102030405060708090a0b0c0d0e0f1011121314151617",
                                 "00112233445566778899aabbccddeeff",
                                 "DDA97CA4864CDFE06EAF70A0EC0D7191");
  // FIPS-197 appendix B.
  ExpectVector<TCipher_Rijndael>("2b7e151628aed2a6abf7158809cf4f3c",
                                 "3243f6a8885a308d313198a2e0370734",
                                 "3925841D02DC09FBDC118597196A0B32");
}

// The 32-byte key result is pinned to the library's value and must also differ from the FIPS-197
// AES-256 block. Any change to how 32-byte keys are expanded therefore fails one of the two
// checks.
TEST_P(RijndaelBothWays, ThirtyTwoByteKeysUseTheLibraryExpansion) {
  const Bytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  const Bytes cipher = Ecb<TCipher_Rijndael>(key, plain);
  // FIPS-197 C.3 gives 8EA2B7CA516745BFEAFC49904B496089 for AES-256.
  EXPECT_NE(ToHex(cipher), "8EA2B7CA516745BFEAFC49904B496089");
  // The library's expansion of 32-byte keys. Snapshot of our own output: guards against
  // unintended change, not a proof of correctness.
  EXPECT_EQ(ToHex(cipher), "7DB8CA4EBC1555CD9B4E8C321B572299");
  EXPECT_EQ(Ecb<TCipher_Rijndael>(key, cipher, false), plain);
}

// Runs every RijndaelBothWays test twice, with the parameter true and with false.
INSTANTIATE_TEST_SUITE_P(Cipher, RijndaelBothWays, ::testing::Values(true, false));

TEST(CipherVectors, DES) {
  // The worked examples of "The DES Algorithm Illustrated" (J. Orlin Grabbe) and
  // FIPS 81's "Now is t" block; OpenSSL's DES gives the same blocks.
  ExpectVector<TCipher_1DES>("133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405");
  ExpectVector<TCipher_1DES>("0E329232EA6D0D73", "8787878787878787", "0000000000000000");
  ExpectVector<TCipher_1DES>("0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815");
}

// The 24-byte key is K1, K2 and K3 in order. In ECB mode the 24 plain bytes are coded as three
// independent 8-byte blocks.
TEST(CipherVectors, TripleDES) {
  // NIST SP 800-67, three distinct keys, "The qufck brown fox jump".
  ExpectVector<TCipher_3DES>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
                             "5468652071756663"
                             "6B2062726F776E20"
                             "666F78206A756D70",
                             "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
}

TEST(CipherVectors, Blowfish) {
  // Eric Young's Blowfish test vectors, as published with the algorithm.
  ExpectVector<TCipher_Blowfish>("0000000000000000", "0000000000000000", "4EF997456198DD78");
  ExpectVector<TCipher_Blowfish>("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A");
  ExpectVector<TCipher_Blowfish>("3000000000000000", "1000000000000001", "7D856F9A613063F2");
}

TEST(CipherVectors, Square) {
  // No independent source is recorded for this block. Snapshot of our own output: guards
  // against unintended change, not a proof of correctness.
  ExpectVector<TCipher_Square>("000102030405060708090A0B0C0D0E0F",
                               "000102030405060708090A0B0C0D0E0F",
                               "7C3491D94994E70F0EC2E7A5CCB5A14F");
}

// InitWithPublishedSubkeys keys Twofish with the standard subkey schedule, so EncodeBlock can be
// checked against the published blocks. Init, reached through Ecb, uses the library's schedule,
// whose output is pinned separately.
TEST(CipherVectors, TwofishBlockCodeWithPublishedSubkeys) {
  struct Case {
    const char* Key;
    const char* Cipher;   // published
    // The library's subkeys, which encrypted files depend on. Snapshot of our own output:
    // guards against unintended change, not a proof of correctness.
    const char* Library;
  } cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A",
       "9CCCA731B3D900D85D912173155BA26D"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248",
       "57C6FFA7777F7C6D16BA4425932D3121"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "37527BE0052334B89F0CFCCAE87CFA20", "DB827BAEB3815CD13D95F2EE56975ABB"},
  };
  for (const Case& c : cases) {
    const Bytes key = Hex(c.Key);
    Bytes block(16, 0);
    TCipher_Twofish published;
    published.InitWithPublishedSubkeys(key.data(), static_cast<std::int32_t>(key.size()));
    published.EncodeBlock(block.data());
    EXPECT_EQ(ToHex(block), c.Cipher);
    published.DecodeBlock(block.data());
    EXPECT_EQ(block, Bytes(16, 0));
    // The library's subkey rule gives other bytes for every key length.
    const Bytes library = Ecb<TCipher_Twofish>(key, Bytes(16, 0));
    EXPECT_NE(ToHex(library), c.Cipher);
    EXPECT_EQ(ToHex(library), c.Library);
    EXPECT_EQ(Ecb<TCipher_Twofish>(key, library, false), Bytes(16, 0));
  }
}

// --- Library arrangements of the DES family ----------------------------------------------

TEST(CipherDES, TripleDESIsEncryptDecryptEncrypt) {
  const Bytes k1 = Hex("0123456789ABCDEF"), k2 = Hex("23456789ABCDEF01"),
              k3 = Hex("456789ABCDEF0123");
  const Bytes block = Hex("5468652071756663");
  // Builds the expected 3DES block from single DES: encrypt with K1, decrypt with K2, then encrypt
  // with the given K3.
  auto ede = [&](const Bytes& K3) {
    return Ecb<TCipher_1DES>(K3, Ecb<TCipher_1DES>(k2, Ecb<TCipher_1DES>(k1, block), false));
  };
  Bytes key = k1;
  key.insert(key.end(), k2.begin(), k2.end());
  Bytes full = key;
  full.insert(full.end(), k3.begin(), k3.end());
  EXPECT_EQ(Ecb<TCipher_3DES>(full, block), ede(k3));
  // A 16-byte key has K3 = 8 zero bytes, not K3 = K1.
  EXPECT_EQ(Ecb<TCipher_3DES>(key, block), ede(Bytes(8, 0)));
  EXPECT_NE(Ecb<TCipher_3DES>(key, block), ede(k1));
}

// 3TDES codes 24-byte blocks made of three 8-byte parts.
TEST(CipherDES, TripleDESOver24ByteBlocks) {
  const Bytes key = Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const Bytes block = Sequence(24, 3);
  const Bytes coded = Ecb<TCipher_3TDES>(key, block);
  // Part 2 (bytes 16 to 23) never mixes with the others.
  const Bytes part2(block.begin() + 16, block.end());
  EXPECT_EQ(Bytes(coded.begin() + 16, coded.end()), Ecb<TCipher_3DES>(key, part2));
  // Words 1 and 2 cross between parts 0 and 1: a change in part 0 reaches part 1.
  Bytes changed = block;
  // Flipping one bit in part 0 must change part 1 and leave part 2 as it was.
  changed[0] ^= 1;
  const Bytes coded2 = Ecb<TCipher_3TDES>(key, changed);
  EXPECT_NE(Bytes(coded.begin() + 8, coded.begin() + 16),
            Bytes(coded2.begin() + 8, coded2.begin() + 16));
  EXPECT_EQ(Bytes(coded.begin() + 16, coded.end()), Bytes(coded2.begin() + 16, coded2.end()));
  EXPECT_EQ(Ecb<TCipher_3TDES>(key, coded, false), block);
  // Encrypted files depend on the exact arrangement. Snapshot of our own output: guards
  // against unintended change, not a proof of correctness.
  EXPECT_EQ(ToHex(coded), "80EFE2ED6EA397B4251AC03E8DCD27866CB38B62CF527FB1");
}

// --- Keys -----------------------------------------------------------------------------

TEST(CipherKeys, ShortAndLongKeys) {
  const Bytes plain = Sequence(16);
  // Twofish pads to the next key length with zeros.
  Bytes key20 = Sequence(20, 1), key24 = key20;
  // A 20-byte Twofish key is padded with zeros to 24 bytes, so it codes exactly like its
  // zero-extended copy.
  key24.resize(24, 0);
  EXPECT_EQ(Ecb<TCipher_Twofish>(key20, plain), Ecb<TCipher_Twofish>(key24, plain));
  // Rijndael cuts a 40-byte key to 32 bytes without raising.
  const Bytes key40 = Sequence(40, 5);
  EXPECT_EQ(Ecb<TCipher_Rijndael>(key40, plain),
            Ecb<TCipher_Rijndael>(Bytes(key40.begin(), key40.begin() + 32), plain));
  // Blowfish takes all 32 bytes of a 32-byte key.
  Bytes key32 = Sequence(32, 9), other = key32;
  // Flipping only the last key byte must change the output, which shows that byte 31 is used.
  other[31] ^= 1;
  EXPECT_NE(Ecb<TCipher_Blowfish>(key32, Sequence(8)), Ecb<TCipher_Blowfish>(other, Sequence(8)));
}

// An empty key and a single zero byte must give the same output over 48 bytes, since both are
// padded to zeros. Blowfish is excluded because it refuses an empty key.
TEST(CipherKeys, EmptyKeysAndRepeatedKeying) {
  // An empty key is padded like a short one, for every cipher but Blowfish.
  for (TCipherClass cls :
       {TCipher_Rijndael::Class(), TCipher_1DES::Class(), TCipher_3DES::Class(),
        TCipher_3TDES::Class(), TCipher_Twofish::Class(), TCipher_Square::Class()}) {
    TProtectionRef<TCipher> empty(cls->Create());
    empty.Get()->Init(nullptr, 0, nullptr);
    EXPECT_TRUE(empty.Get()->Initialized()) << cls->ClassName();
    TProtectionRef<TCipher> zeros(cls->Create());
    const std::uint8_t zero[1] = {0};
    zeros.Get()->Init(zero, 1, nullptr);
    Bytes a = Sequence(48), b = a;
    empty.Get()->EncodeBuffer(a.data(), a.data(), 48);
    zeros.Get()->EncodeBuffer(b.data(), b.data(), 48);
    EXPECT_EQ(a, b) << cls->ClassName();
  }
  // Keying twice with one password gives the same key and the same output.
  TCipher_Square cipher;
  Bytes first = Sequence(40), second = first;
  cipher.InitKey("again", nullptr);
  cipher.EncodeBuffer(first.data(), first.data(), 40);
  // Keying again with the same password also resets the chaining state left by the first
  // EncodeBuffer, since the second output equals the first.
  cipher.InitKey("again", nullptr);
  cipher.EncodeBuffer(second.data(), second.data(), 40);
  EXPECT_EQ(first, second);
}

// StrictKeySize is global. It is set back to false straight after the exception so later tests,
// which expect false, are unaffected; the failed Init leaves the cipher uninitialised.
TEST(CipherKeys, StrictKeySizeRefusesLongKeys) {
  const Bytes key40 = Sequence(40);
  StrictKeySize = true;
  TCipher_Rijndael cipher;
  try {
    cipher.Init(key40.data(), 40, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_EQ(e.Message(),
              "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to "
              "0-32 bytes");
  }
  StrictKeySize = false;
  EXPECT_FALSE(cipher.Initialized());
}

TEST(CipherKeys, BlowfishRefusesAnEmptyKey) {
  TCipher_Blowfish cipher;
  const std::uint8_t key[1] = {0};
  try {
    // A zero length with a non-null pointer raises error code 2. Blowfish then stays
    // uninitialised, so any coding call raises too.
    cipher.Init(key, 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode, 2);
  }
  EXPECT_FALSE(cipher.Initialized());
  std::uint8_t block[8] = {};
  EXPECT_THROW(cipher.EncodeBuffer(block, block, 8), ECipherException);
}

// InitKey hashes the password with the cipher's hash class and keys with the digest. RIPEMD-128
// gives a 16-byte key and 10 rounds; RIPEMD-256 gives 32 bytes and 14 rounds. Keying directly with
// the same digest gives the same output but no hash key.
TEST(CipherKeys, InitKeyUsesTheDigestOfThePassword) {
  for (THashClass hash : {THash_RipeMD128::Class(), THash_RipeMD256::Class()}) {
    TCipher_Rijndael byPassword;
    byPassword.SetHashClass(hash);
    byPassword.InitKey("geheim", nullptr);
    EXPECT_TRUE(byPassword.HasHashKey());
    EXPECT_TRUE(byPassword.Initialized());

    TProtectionRef<THash> digest = hash->Create();
    digest->Init();
    digest->Calc("geheim", 6);
    digest->Done();
    TCipher_Rijndael byKey;
    byKey.Init(digest->DigestKey(), digest->DigestKeySize(), nullptr);
    EXPECT_FALSE(byKey.HasHashKey());
    EXPECT_EQ(byKey.Rounds(), hash == THash_RipeMD128::Class() ? 10 : 14);

    Bytes a = Sequence(40), b = a;
    byPassword.EncodeBuffer(a.data(), a.data(), 40);
    byKey.EncodeBuffer(b.data(), b.data(), 40);
    EXPECT_EQ(a, b);
  }
}

// --- TCipher -----------------------------------------------------------------------------

TEST(CipherBase, NotInitialisedAndStubs) {
  TCipher_Rijndael cipher;
  EXPECT_FALSE(cipher.Initialized());
  // A fresh cipher defaults to CTS mode and the RIPEMD-256 hash class, with its vector filled with
  // CipherVectorFillByte.
  EXPECT_EQ(cipher.Mode(), cmCTS);
  EXPECT_EQ(cipher.HashClass(), THash_RipeMD256::Class());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cipher.Vector()[i], CipherVectorFillByte);
  std::uint8_t block[16] = {};
  try {
    cipher.EncodeBuffer(block, block, 16);
    ADD_FAILURE() << "no exception";
  } catch (const ECipherException& e) {
    // Coding before Init or InitKey raises error code 3, with the class name in the message.
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(e.Message(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
  }
  auto message = [](auto&& f) { return RaisedMessage(f); };
  EXPECT_EQ(message([&] { cipher.TestVector(); }),
            "TCipher_Rijndael.TestVector not implemented 20");
  EXPECT_EQ(message([] { TCipher_Square().TestVector(); }),
            "TCipher_Square.TestVector not implemented 27");
  EXPECT_EQ(message([] { TCipher_Twofish::Class()->SelfTest(); }), "Not implemented 14");
  EXPECT_FALSE(StrictKeySize);
  TCipher_Rijndael keyed("pw");
  EXPECT_EQ(message([&] { keyed.CodeBuffer(block, 16, paWipe); }), "Not implemented 12");

  // The first CipherList entry pairs the text "Rijndael=" with the Rijndael class. AddCipherClass
  // returns false for a null class.
  const auto list = CipherList();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].first, "Rijndael=");
  EXPECT_EQ(list[0].second, TCipher_Rijndael::Class());
  EXPECT_FALSE(AddCipherClass(nullptr, "x", "y"));
}

TEST(CipherBase, ProtectWipesTheKey) {
  TCipher_Rijndael cipher("secret");
  ASSERT_TRUE(cipher.Initialized());
  // Protect wipes the key state: the cipher becomes uninitialised, loses its hash key, and both
  // vector and feedback return to the fill byte.
  cipher.Protect();
  EXPECT_FALSE(cipher.Initialized());
  EXPECT_FALSE(cipher.HasHashKey());
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(cipher.Vector()[i], CipherVectorFillByte);
    EXPECT_EQ(cipher.Feedback()[i], CipherVectorFillByte);
  }
}

// Every length from 0 to 100 must round-trip in each mode. The ciphers cover 16-byte blocks
// (Rijndael), 24-byte blocks (3TDES) and 8-byte blocks (Blowfish), so most lengths are not block
// multiples. From 8 bytes on, the coded data must differ from the plain data.
TEST(CipherModes, RoundTripEveryLength) {
  for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB}) {
    for (TCipherClass cls :
         {TCipher_Rijndael::Class(), TCipher_3TDES::Class(), TCipher_Blowfish::Class()}) {
      for (std::int32_t size = 0; size <= 100; ++size) {
        const Bytes plain = Sequence(static_cast<std::size_t>(size), 11);
        Bytes data = plain;
        TProtectionRef<TCipher> enc(cls->Create("password"));
        TProtectionRef<TCipher> dec(cls->Create("password"));
        enc.Get()->SetMode(mode);
        dec.Get()->SetMode(mode);
        enc.Get()->EncodeBuffer(data.data(), data.data(), size);
        if (size >= 8) {
          EXPECT_NE(data, plain) << int(mode) << " " << size;
        }
        dec.Get()->DecodeBuffer(data.data(), data.data(), size);
        ASSERT_EQ(data, plain) << cls->ClassName() << " mode " << int(mode) << " size " << size;
      }
    }
  }
}

// One 32-byte call equals two 16-byte calls, so chaining carries across calls. Done resets to the
// initial vector, so the second half coded after Done matches a fresh first block instead of the
// chained one.
TEST(CipherModes, ChainingAcrossCallsAndDone) {
  TCipher_Rijndael one("pw"), two("pw");
  Bytes a = Sequence(32), b = a;
  one.EncodeBuffer(a.data(), a.data(), 32);
  two.EncodeBuffer(b.data(), b.data(), 16);
  two.EncodeBuffer(b.data() + 16, b.data() + 16, 16);
  EXPECT_EQ(a, b);
  Bytes c = Sequence(32);
  two.Done();
  two.EncodeBuffer(c.data(), c.data(), 16);
  two.Done();
  two.EncodeBuffer(c.data() + 16, c.data() + 16, 16);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 16), Bytes(c.begin(), c.begin() + 16));
  EXPECT_NE(Bytes(a.begin() + 16, a.end()), Bytes(c.begin() + 16, c.end()));
}

// Five bytes are less than one block, so CTS XORs them with the encrypted initial vector. Byte i
// is therefore plain[i] XOR E(IV)[i].
TEST(CipherModes, CTSTailIsTheKeyStreamOfTheVector) {
  TCipher_Rijndael cipher("pw");
  Bytes iv(cipher.Vector(), cipher.Vector() + 16);
  cipher.EncodeBlock(iv.data());
  Bytes data = Sequence(5);
  cipher.EncodeBuffer(data.data(), data.data(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(data[i], Sequence(5)[i] ^ iv[i]);
}

// MAC modes leave the data unchanged and build the MAC in Feedback, and encoding and decoding must
// reach the same feedback. Flipping only byte 20 of 21, which lies in the partial last block, must
// change the MAC, so tail bytes count too.
TEST(CipherModes, MacModesLeaveTheDataAndCountEveryByte) {
  for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
    auto mac = [&](const Bytes& Data) {
      TCipher_Rijndael cipher("pw");
      cipher.SetMode(mode);
      Bytes copy = Data;
      cipher.EncodeBuffer(copy.data(), copy.data(), static_cast<std::int32_t>(copy.size()));
      EXPECT_EQ(copy, Data);
      Bytes viaDecode = Data;
      TCipher_Rijndael other("pw");
      other.SetMode(mode);
      other.DecodeBuffer(viaDecode.data(), viaDecode.data(),
                         static_cast<std::int32_t>(viaDecode.size()));
      EXPECT_EQ(Bytes(other.Feedback(), other.Feedback() + 16),
                Bytes(cipher.Feedback(), cipher.Feedback() + 16));
      return Bytes(cipher.Feedback(), cipher.Feedback() + 16);
    };
    const Bytes data = Sequence(21);
    Bytes changedTail = data;
    changedTail[20] ^= 0x40;
    EXPECT_NE(mac(data), mac(changedTail)) << int(mode);
  }
}

// EncodeFromVector must code like EncodeBuffer right after Done, which resets to the vector.
// DecodeFromVector must undo it. The sizes include empty, a partial block, exact 16- and 24-byte
// blocks and a long buffer.
TEST(CipherModes, FromVectorEqualsAFreshBuffer) {
  for (TCipherClass cls :
       {TCipher_Rijndael::Class(), TCipher_1DES::Class(), TCipher_3TDES::Class(),
        TCipher_Twofish::Class(), TCipher_Square::Class(), TCipher_Blowfish::Class()}) {
    TProtectionRef<TCipher> cipher(cls->Create("pw"));
    for (std::int32_t size : {0, 5, 16, 24, 100, 4056}) {
      Bytes a = Sequence(static_cast<std::size_t>(size)), b = a;
      cipher.Get()->EncodeBuffer(a.data(), a.data(), size);
      cipher.Get()->Done();
      cipher.Get()->EncodeFromVector(b.data(), size);
      EXPECT_EQ(a, b) << cls->ClassName() << " " << size;
      cipher.Get()->DecodeFromVector(b.data(), size);
      EXPECT_EQ(b, Sequence(static_cast<std::size_t>(size)));
    }
  }
}

// With paEncode and paDecode, CodeBuffer uses the cipher as a protection. A 70-byte buffer, not a
// block multiple, round-trips between two objects keyed with the same password.
TEST(CipherModes, ProtectionChainCodesBuffers) {
  TCipher_Twofish enc("pw"), dec("pw");
  Bytes data = Sequence(70);
  enc.CodeBuffer(data.data(), 70, paEncode);
  EXPECT_NE(data, Sequence(70));
  dec.CodeBuffer(data.data(), 70, paDecode);
  EXPECT_EQ(data, Sequence(70));
}
