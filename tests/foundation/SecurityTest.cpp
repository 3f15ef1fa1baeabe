/*
 * Tests the page encryption routines EncryptBuffer and DecryptBuffer for each algorithm in
 * AllAlgorithms: round trips over many sizes, agreement with a Reference that builds a fresh
 * cipher per call, determinism and bounds, refusal of out-of-range algorithm values, keys derived
 * from a RIPEMD-128 digest, frozen cipher text, wrong passwords, and a cipher cache shared by
 * threads. Reference and FrozenCipherText index their tables by the enum value itself, so each
 * table must list its rows in enum order.
 */
#include "engine/foundation/ZDXSecurity.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXCipherBlowfish.h"
#include "engine/foundation/ZDXCipherDES.h"
#include "engine/foundation/ZDXCipherHash.h"
#include "engine/foundation/ZDXCipherSquare.h"
#include "engine/foundation/ZDXCipherTwofish.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const TZDXCryptoAlgorithm AllAlgorithms[] = {craRijndael_128, craRijndael_256, craDES_Single,
                                             craDES_Triple,   craBlowfish,     craTwofish_128,
                                             craTwofish_256,  craSquare};

// Linear congruential generator; the uint32 multiply wraps, and each byte is bits 16 to 23 of the
// new seed. With Seed 1 the first step gives 1103527590, shifted right by 16 is 16838, whose low
// byte is 198.
Bytes Data(std::size_t Size, std::uint32_t Seed = 1) {
  Bytes out(Size);
  for (std::size_t i = 0; i < Size; ++i) {
    Seed = Seed * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>(Seed >> 16);
  }
  return out;
}

using testsupport::ToHex;

// Page encryption done the long way, with a fresh cipher per call as the library's
// routines were first written: the cache must give exactly these bytes.
Bytes Reference(TZDXCryptoAlgorithm Algorithm, Bytes Buffer, const std::string& Password,
                bool Encrypt) {
  // Pairs each algorithm with its cipher class and the hash that turns the password into a key;
  // rows[Algorithm] depends on this order matching the enum.
  struct Row {
    TCipherClass Cipher;
    THashClass Hash;
  } rows[] = {{TCipher_Rijndael::Class(), THash_RipeMD128::Class()},
              {TCipher_Rijndael::Class(), THash_RipeMD256::Class()},
              {TCipher_1DES::Class(), THash_RipeMD128::Class()},
              {TCipher_3TDES::Class(), THash_RipeMD128::Class()},
              {TCipher_Blowfish::Class(), THash_RipeMD256::Class()},
              {TCipher_Twofish::Class(), THash_RipeMD128::Class()},
              {TCipher_Twofish::Class(), THash_RipeMD256::Class()},
              {TCipher_Square::Class(), THash_RipeMD128::Class()}};
  TProtectionRef<TCipher> cipher(rows[Algorithm].Cipher->Create(Password));
  // The hash class is set before InitKey, so the key comes from this hash, with the cipher's own
  // Vector() as the initialisation vector.
  cipher.Get()->SetHashClass(rows[Algorithm].Hash);
  cipher.Get()->InitKey(Password, cipher.Get()->Vector());
  const auto size = static_cast<std::int32_t>(Buffer.size());
  if (Encrypt) {
    cipher.Get()->EncodeBuffer(Buffer.data(), Buffer.data(), size);
  } else {
    cipher.Get()->DecodeBuffer(Buffer.data(), Buffer.data(), size);
  }
  return Buffer;
}

}  // namespace

TEST(PageEncryption, RoundTripsForEveryAlgorithmAndSize) {
  for (TZDXCryptoAlgorithm algorithm : AllAlgorithms) {
    // Sizes straddle the 8-, 16- and 24-byte block sizes, so each cipher meets full blocks,
    // partial tails and zero bytes; 4056 is a full page of data.
    for (std::int32_t size : {0, 1, 7, 8, 15, 16, 23, 24, 256, 4056}) {
      const Bytes plain = Data(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
      Bytes buffer = plain;
      ASSERT_TRUE(EncryptBuffer(algorithm, buffer.data(), size, "Kennwort"));
      // Short buffers can match their plaintext by chance, and a zero-length one always does, so
      // inequality is only checked from 7 bytes.
      if (size >= 7) {
        EXPECT_NE(buffer, plain) << CryptoAlgorithmNames[algorithm] << " " << size;
      }
      EXPECT_EQ(buffer, Reference(algorithm, plain, "Kennwort", true))
          << CryptoAlgorithmNames[algorithm] << " " << size;
      ASSERT_TRUE(DecryptBuffer(algorithm, buffer.data(), size, "Kennwort"));
      EXPECT_EQ(buffer, plain) << CryptoAlgorithmNames[algorithm] << " " << size;
    }
  }
}

TEST(PageEncryption, DeterministicForwardChainedAndInPlace) {
  for (TZDXCryptoAlgorithm algorithm : AllAlgorithms) {
    // Eight extra bytes beyond the 4056 encrypted serve as a guard whose contents must stay
    // unchanged.
    const Bytes original = Data(4056 + 8);
    Bytes a = original, b = original;
    ASSERT_TRUE(EncryptBuffer(algorithm, a.data(), 4056, "pw"));
    ASSERT_TRUE(EncryptBuffer(algorithm, b.data(), 4056, "pw"));
    EXPECT_EQ(a, b);
    // No byte beyond the buffer is touched.
    EXPECT_EQ(Bytes(a.end() - 8, a.end()), Bytes(original.end() - 8, original.end()));
    // Chaining runs forward only: the first 48 bytes do not depend on what follows.
    Bytes prefix(original.begin(), original.begin() + 48);
    // 48 is a multiple of 8, 16 and 24, so the prefix ends on a block boundary for every cipher.
    ASSERT_TRUE(EncryptBuffer(algorithm, prefix.data(), 48, "pw"));
    EXPECT_EQ(prefix, Bytes(a.begin(), a.begin() + 48));
  }
}

TEST(PageEncryption, ControlBlockUnderTripleDES) {
  // 256 bytes are ten 24-byte blocks and a 16-byte tail.
  const Bytes plain = Data(256, 7);
  Bytes block = plain;
  ASSERT_TRUE(EncryptBuffer(craDES_Triple, block.data(), 256, "pw"));
  // The 16-byte tail past the last full 24-byte block must also come out changed.
  EXPECT_NE(Bytes(block.begin() + 240, block.end()), Bytes(plain.begin() + 240, plain.end()));
  ASSERT_TRUE(DecryptBuffer(craDES_Triple, block.data(), 256, "pw"));
  EXPECT_EQ(block, plain);
}

TEST(PageEncryption, UnknownAlgorithmIsRefused) {
  const Bytes plain = Data(64);
  Bytes buffer = plain;
  // Both values lie outside AllAlgorithms; the calls return false and leave the buffer as it was.
  EXPECT_FALSE(EncryptBuffer(static_cast<TZDXCryptoAlgorithm>(8), buffer.data(), 64, "pw"));
  EXPECT_FALSE(DecryptBuffer(static_cast<TZDXCryptoAlgorithm>(255), buffer.data(), 64, "pw"));
  EXPECT_EQ(buffer, plain);
}

TEST(PageEncryption, KeysComeFromTheDigestOfThePassword) {
  // The first 16 bytes of RIPEMD-128 of the password key Rijndael and Twofish, the first
  // 8 DES; the initialisation vector is one block of the vector fill byte.
  TProtectionRef<THash> digest = THash_RipeMD128::Class()->Create();
  digest->Init();
  digest->Calc("Kennwort", 8);
  digest->Done();
  const Bytes key(digest->DigestKey(), digest->DigestKey() + 16);
  auto withKey = [&](TCipher& Cipher, std::int32_t KeySize) {
    // The vector is one cipher block, BufSize bytes, of CipherVectorFillByte, and Init takes the
    // digest bytes directly, bypassing any password hashing.
    const Bytes iv(static_cast<std::size_t>(Cipher.BufSize()), CipherVectorFillByte);
    Cipher.Init(key.data(), KeySize, iv.data());
    Bytes buffer = Data(100);
    Cipher.EncodeBuffer(buffer.data(), buffer.data(), 100);
    return buffer;
  };
  struct Case {
    TZDXCryptoAlgorithm Algorithm;
    TCipher* Cipher;
    std::int32_t KeySize;
  } cases[] = {{craRijndael_128, new TCipher_Rijndael, 16},
               {craTwofish_128, new TCipher_Twofish, 16},
               {craDES_Single, new TCipher_1DES, 8},
               {craSquare, new TCipher_Square, 16}};
  for (const Case& c : cases) {
    // The raw new'd cipher is handed to a TProtectionRef before the lambda uses it.
    TProtectionRef<TCipher> cipher(c.Cipher);
    Bytes buffer = Data(100);
    ASSERT_TRUE(EncryptBuffer(c.Algorithm, buffer.data(), 100, "Kennwort"));
    EXPECT_EQ(buffer, withKey(*c.Cipher, c.KeySize)) << CryptoAlgorithmNames[c.Algorithm];
  }
}

TEST(PageEncryption, FrozenCipherText) {
  // Stored databases depend on these bytes: the digests, the key set-up of every
  // cipher, the vector fill byte and the chaining. Snapshot of our own output: guards
  // against unintended change, not a proof of correctness (the published vectors of
  // each cipher and digest are in their own tests).
  const char* expected[] = {
      "63A438F181698BB1D1E72BF42F52459B8DC4F7B8FAC748C4D37F0E220141C5E742AA868A64357D18",
      "6763EB5FEC2C9DC15F79AC11F87B53F1CABCAB4F0B29D27C0465FEBDF8D790FC0998A70592BD9FD1",
      "44E855323AD3ADED2BDF9FDC8AC5F075ACC514AF5D032B0430332E0BEE31B120DADF7BDB8ED7B34A",
      "2F1EE9F0DC7421C42992A41821F5F26332FAA5052401C59B1532FB5564F1AEB2F462A7E70CB815B7",
      "2934BD60DA7B15893943ACF6AE84631AE221F7BF2892FACADAD95B361FFCD44BBE2821B6CAF22451",
      "43DC71888920B456A90BE69D78107198FAC737E7EE431254F3982E2029A0BF3C87E743AEB63F53B4",
      "56989ADCD91FD3A3821AC6058EBE10B05FCF70579086E84C111A18F9EAC191D59CF183483F5AC5FB",
      "DCED7790F256AAF8C6C35DDEB96AB1FDF9076E1E20CC4DE64DC7615F5B5C6685F938E4011C295CF3",
  };
  for (TZDXCryptoAlgorithm algorithm : AllAlgorithms) {
    Bytes buffer(40);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i);
    // 40 bytes 0 to 39 under one fixed password; expected is indexed by the algorithm value.
    ASSERT_TRUE(EncryptBuffer(algorithm, buffer.data(), 40, "Papyrant"));
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), expected[algorithm])
        << CryptoAlgorithmNames[algorithm];
  }
}

TEST(PageEncryption, EmptyAndWrongPasswords) {
  for (TZDXCryptoAlgorithm algorithm : AllAlgorithms) {
    const Bytes plain = Data(4056, 3);
    Bytes buffer = plain;
    ASSERT_TRUE(EncryptBuffer(algorithm, buffer.data(), 4056, ""));
    EXPECT_NE(buffer, plain);
    EXPECT_EQ(buffer, Reference(algorithm, plain, "", true));
    const Bytes encrypted = buffer;
    ASSERT_TRUE(DecryptBuffer(algorithm, buffer.data(), 4056, ""));
    EXPECT_EQ(buffer, plain);

    ASSERT_TRUE(EncryptBuffer(algorithm, buffer.data(), 4056, "Kennwort"));
    // Case change, trailing space, empty, one character short and an added control byte;
    // decryption still reports success, so a wrong password shows only in the bytes.
    for (const char* wrong : {"kennwort", "Kennwort ", "", "Kennwor", "Kennwort\x01"}) {
      Bytes attempt = buffer;
      ASSERT_TRUE(DecryptBuffer(algorithm, attempt.data(), 4056, wrong));
      EXPECT_NE(attempt, plain) << CryptoAlgorithmNames[algorithm] << " '" << wrong << "'";
      // Not even a block of it comes out right.
      EXPECT_NE(Bytes(attempt.begin(), attempt.begin() + 8),
                Bytes(plain.begin(), plain.begin() + 8));
    }
  }
}

TEST(PageEncryption, CacheEvictionAndThreadsKeepTheBytes) {
  // More passwords than the cache holds, from several threads at once.
  const Bytes plain = Data(4056, 9);
  std::vector<Bytes> expected;
  // 24 passwords spread over 8 algorithms, three each; references are computed before the cache is
  // cleared and do not go through it.
  for (int p = 0; p < 24; ++p) {
    expected.push_back(Reference(AllAlgorithms[p % 8], plain, "pw" + std::to_string(p), true));
  }
  ClearCipherCache();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int p = 0; p < 24; ++p) {
          // Offsetting by 7*t makes each thread start at a different password (thread 1 at 7,
          // thread 3 at 21), so threads hit the cache in different orders.
          const int q = (p + 7 * t) % 24;
          Bytes buffer = plain;
          const std::string password = "pw" + std::to_string(q);
          if (!EncryptBuffer(AllAlgorithms[q % 8], buffer.data(), 4056, password) ||
              buffer != expected[q] ||
              !DecryptBuffer(AllAlgorithms[q % 8], buffer.data(), 4056, password) ||
              buffer != plain) {
            // Each thread counts into its own slot, so no counter is written by two threads.
            ++failures[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(PageEncryption, AlgorithmNames) {
  EXPECT_STREQ(CryptoAlgorithmNames[craRijndael_128], "Rijndael_128");
  EXPECT_STREQ(CryptoAlgorithmNames[craDES_Triple], "DES_Triple");
  EXPECT_STREQ(CryptoAlgorithmNames[craSquare], "Square");
  TZDXPassword password;
  // A default-constructed TZDXPassword holds an empty password.
  EXPECT_TRUE(password.Password.empty());
}
