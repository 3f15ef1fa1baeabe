#include "engine/foundation/ZDXSecurity.h"

#include <list>
#include <memory>
#include <mutex>

#include "engine/foundation/ZDXCipher.h"
#include "engine/foundation/ZDXCipherBlowfish.h"
#include "engine/foundation/ZDXCipherDES.h"
#include "engine/foundation/ZDXCipherHash.h"
#include "engine/foundation/ZDXCipherSquare.h"
#include "engine/foundation/ZDXCipherTwofish.h"

const char* const CryptoAlgorithmNames[8] = {"Rijndael_128", "Rijndael_256", "DES_Single",
                                             "DES_Triple",   "Blowfish",     "Twofish_128",
                                             "Twofish_256",  "Square"};

namespace {

struct TAlgorithmRow {
  TCipherClass Cipher;
  THashClass Hash;
};

TAlgorithmRow Row(TZDXCryptoAlgorithm Algorithm) {
  switch (Algorithm) {
    case craRijndael_128:
      return {TCipher_Rijndael::Class(), THash_RipeMD128::Class()};
    case craRijndael_256:
      return {TCipher_Rijndael::Class(), THash_RipeMD256::Class()};
    case craDES_Single:
      return {TCipher_1DES::Class(), THash_RipeMD128::Class()};
    case craDES_Triple:
      return {TCipher_3TDES::Class(), THash_RipeMD128::Class()};
    case craBlowfish:
      return {TCipher_Blowfish::Class(), THash_RipeMD256::Class()};
    case craTwofish_128:
      return {TCipher_Twofish::Class(), THash_RipeMD128::Class()};
    case craTwofish_256:
      return {TCipher_Twofish::Class(), THash_RipeMD256::Class()};
    case craSquare:
      return {TCipher_Square::Class(), THash_RipeMD128::Class()};
  }
  return {nullptr, nullptr};
}

// A cipher keyed for one (algorithm, password). The key is the digest of the password
// under the algorithm's digest class; the initialisation vector is the vector the cipher
// holds after Protect (one block of CipherVectorFillByte), the same for every call.
std::shared_ptr<const TCipher> MakeKeyedCipher(const TAlgorithmRow& Row,
                                               const std::string& Password) {
  auto cipher = std::make_shared<TProtectionRef<TCipher>>(Row.Cipher->Create());
  (*cipher)->SetHashClass(Row.Hash);
  (*cipher)->InitKey(Password, (*cipher)->Vector());
  (*cipher)->SetHashClass(nullptr);  // drops the digest and its state
  // Shares the reference's lifetime: the cipher goes with the last holder.
  return std::shared_ptr<const TCipher>(cipher, cipher->Get());
}

void WipeString(std::string& S) {
  WipeBytes(S.data(), S.capacity());
  S.clear();
}

// Most recently used first; at most Capacity entries. Entries are shared with the calls
// that use them, so an evicted cipher is wiped and freed when its last call ends.
class TCipherCache {
 public:
  static constexpr std::size_t Capacity = 16;

  ~TCipherCache() { Clear(); }

  std::shared_ptr<const TCipher> Get(TZDXCryptoAlgorithm Algorithm, const std::string& Password) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (auto hit = FindLocked(Algorithm, Password)) return hit;
    }
    // Keying can be slow (Blowfish); it runs outside the lock.
    std::shared_ptr<const TCipher> cipher = MakeKeyedCipher(Row(Algorithm), Password);
    std::lock_guard<std::mutex> guard(FLock);
    if (auto hit = FindLocked(Algorithm, Password)) return hit;
    FEntries.push_front(TEntry{Algorithm, Password, cipher});
    while (FEntries.size() > Capacity) {
      WipeString(FEntries.back().Password);
      FEntries.pop_back();
    }
    return cipher;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    for (TEntry& entry : FEntries) WipeString(entry.Password);
    FEntries.clear();
  }

 private:
  struct TEntry {
    TZDXCryptoAlgorithm Algorithm;
    std::string Password;
    std::shared_ptr<const TCipher> Cipher;
  };

  std::shared_ptr<const TCipher> FindLocked(TZDXCryptoAlgorithm Algorithm,
                                            const std::string& Password) {
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
      if (it->Algorithm == Algorithm && it->Password == Password) {
        if (it != FEntries.begin()) FEntries.splice(FEntries.begin(), FEntries, it);
        return FEntries.front().Cipher;
      }
    }
    return nullptr;
  }

  std::mutex FLock;
  std::list<TEntry> FEntries;
};

TCipherCache& Cache() {
  static TCipherCache cache;
  return cache;
}

bool CodeBuffer(TZDXCryptoAlgorithm CryptoAlgorithm, void* Buffer, std::int32_t BufferSize,
                const std::string& Password, bool Encrypt) {
  // An unknown algorithm must not pass for success: the page would be stored plain.
  if (static_cast<unsigned>(CryptoAlgorithm) > craSquare) return false;
  try {
    const std::shared_ptr<const TCipher> cipher = Cache().Get(CryptoAlgorithm, Password);
    if (Encrypt) {
      cipher->EncodeFromVector(Buffer, BufferSize);
    } else {
      cipher->DecodeFromVector(Buffer, BufferSize);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool EncryptBuffer(TZDXCryptoAlgorithm CryptoAlgorithm, void* Buffer, std::int32_t BufferSize,
                   const std::string& Password) {
  return CodeBuffer(CryptoAlgorithm, Buffer, BufferSize, Password, true);
}

bool DecryptBuffer(TZDXCryptoAlgorithm CryptoAlgorithm, void* Buffer, std::int32_t BufferSize,
                   const std::string& Password) {
  return CodeBuffer(CryptoAlgorithm, Buffer, BufferSize, Password, false);
}

void ClearCipherCache() {
  Cache().Clear();
}
