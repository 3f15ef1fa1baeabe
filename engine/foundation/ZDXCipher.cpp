/*
 * Implements the cipher base on top of TProtection: key setup through a hash, the buffer modes,
 * the wiping of cipher state, and a registry of cipher classes. InitKey hashes a key and passes
 * the digest to the cipher's Init; FinishInit then fills FVector and FFeedback. After that,
 * EncodeBuffer and DecodeBuffer run Code with FFeedback as the chaining state, and Done puts that
 * state back to the vector so the next message starts from it again. Protect overwrites every
 * buffer and clears both state flags. The registry keeps one "Name=Description" entry per class
 * under a mutex.
 */
#include "engine/foundation/ZDXCipher.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/rtl/Format.h"

// Process-wide switch read by CheckKeySize: when true, a key longer than the cipher's key size
// raises; when false, it is cut to that size.
bool StrictKeySize = false;

namespace {

// Fills an area with one byte value in a way the compiler cannot drop as a dead store.
void OverwriteBytes(void* Buffer, std::size_t Size, std::uint8_t Value) {
  // WipeBytes handles the zero value itself; the empty asm with a memory clobber makes the
  // preceding memset count as observable.
  if (Size == 0) return;
  if (Value == 0) {
    WipeBytes(Buffer, Size);
    return;
  }
  std::memset(Buffer, Value, Size);
  asm volatile("" : : "r"(Buffer) : "memory");
}

// The largest block of all ciphers (TCipher_3TDES).
constexpr std::int32_t MaxBlockSize = 32;

}  // namespace

// --- TCipherMeta -------------------------------------------------------------------------

bool TCipherMeta::SelfTest() const {
  TProtectionRef<TCipher> cipher = Create();
  const bool saved = StrictKeySize;
  StrictKeySize = false;
  try {
    cipher.Get()->SetMode(cmCTS);
    cipher.Get()->Init(FClassName, static_cast<std::int32_t>(std::strlen(FClassName)), nullptr);
    KnownAnswerData();
  } catch (...) {
    StrictKeySize = saved;
    throw;
  }
}

// --- TCipher -----------------------------------------------------------------------------

TCipher::TCipher(TCipherClass Class, TProtection* AProtection)
    : TProtection(AProtection),
      FHashClass(THash_RipeMD256::Class()),
      FKeySize(Class->KeySize()),
      FBufSize(Class->BufSize()),
      FUserSize(Class->UserSize()),
      FBuffer(static_cast<std::size_t>(FBufSize)),
      FVector(static_cast<std::size_t>(FBufSize)),
      FFeedback(static_cast<std::size_t>(FBufSize)),
      FUser((static_cast<std::size_t>(FUserSize) + 3) / 4) {
  // Brings the fresh buffers to the same wiped state every key check starts from.
  Protect();
}

TCipher::~TCipher() {
  // Wipes the vector, feedback, work block and user area before the vectors release their memory.
  TCipher::Protect();
  FHash.Reset();
}

void TCipher::KeyWithPassword(const std::string& Password) {
  // An empty password leaves the current key and state unchanged.
  if (!Password.empty()) InitKey(Password, nullptr);
}

THash* TCipher::Hash() {
  // The hash is made on first use; a null class falls back to RipeMD256.
  if (FHash.Get() == nullptr) {
    if (FHashClass == nullptr) FHashClass = THash_RipeMD256::Class();
    FHash = FHashClass->Create(nullptr);
  }
  return FHash.Get();
}

void TCipher::SetHashClass(THashClass Value) {
  if (Value == FHashClass) return;
  // Drops the existing hash so that the next Hash() creates one of the new class.
  FHash.Reset();
  FHashClass = Value != nullptr ? Value : THash_RipeMD256::Class();
}

void TCipher::SetStateFlag(std::int32_t Index, bool Value) {
  // The index is masked to 0..31. Protect clears both flags; flag 0 is set by InitKey and flag 1
  // by FinishInit.
  const std::uint32_t bit = 1u << (Index & 31);
  FFlags = Value ? (FFlags | bit) : (FFlags & ~bit);
}

void TCipher::FinishInit(const void* IVector) {
  if (IVector != nullptr) {
    // memmove allows IVector to overlap FVector. Without a vector, the new one is FVector's
    // current content enciphered once.
    std::memmove(FVector.data(), IVector, FVector.size());
  } else {
    EncodeBlock(FVector.data());
  }
  std::memcpy(FFeedback.data(), FVector.data(), FFeedback.size());
  SetStateFlag(1, true);
}

const void* TCipher::TestVector() {
  return KnownAnswerData();
}

// The base versions do nothing and accept any key.
void TCipher::EncodeBlock(void*) const {}
void TCipher::DecodeBlock(void*) const {}
void TCipher::Init(const void*, std::int32_t, const void*) {}

void TCipher::Done() {
  // Only after coding has moved the feedback: the last feedback is kept in FBuffer, and the
  // feedback starts again from the vector.
  if (CompareBytes(FVector.data(), FFeedback.data(), FBufSize) != 0) {
    std::memcpy(FBuffer.data(), FFeedback.data(), FBuffer.size());
    std::memcpy(FFeedback.data(), FVector.data(), FFeedback.size());
  }
}

void TCipher::Protect() {
  SetStateFlag(0, false);
  SetStateFlag(1, false);
  const std::size_t userBytes = FUser.size() * sizeof(std::uint32_t);
  // Two fill passes with different byte values run over every buffer before the final fill. The
  // vector and feedback end on CipherVectorFillByte; the work block and user area end on zero.
  for (std::uint8_t pass : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
    OverwriteBytes(FVector.data(), FVector.size(), pass);
    OverwriteBytes(FFeedback.data(), FFeedback.size(), pass);
    OverwriteBytes(FBuffer.data(), FBuffer.size(), pass);
    OverwriteBytes(FUser.data(), userBytes, pass);
  }
  OverwriteBytes(FVector.data(), FVector.size(), CipherVectorFillByte);
  OverwriteBytes(FFeedback.data(), FFeedback.size(), CipherVectorFillByte);
  OverwriteBytes(FBuffer.data(), FBuffer.size(), 0);
  OverwriteBytes(FUser.data(), userBytes, 0);
}

std::int32_t TCipher::CheckKeySize(std::int32_t Size) {
  SetStateFlag(1, false);
  Protect();
  // Sizes are brought into 0..FKeySize. Example: 40 with FKeySize 32 gives 32 unless StrictKeySize
  // is set, in which case it raises code 2.
  if (Size < 0) Size = 0;
  if (Size > FKeySize) {
    if (StrictKeySize) {
      throw ECipherException(
          2, rtl::Format("Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d "
                         "bytes",
                         {ClassName(), 0, FKeySize}));
    }
    Size = FKeySize;
  }
  return Size;
}

void TCipher::InitKey(const std::string& Key, const void* IVector) {
  THash* digest = Hash();
  digest->Init();
  digest->Calc(Key.data(), static_cast<std::int32_t>(Key.size()));
  digest->Done();
  const std::int32_t digestSize = digest->DigestKeySize();
  // The digest is used as the key, cut to FKeySize when it is longer.
  Init(digest->DigestKey(), std::min(digestSize, FKeySize), IVector);
  // Enciphers the digest in place, so the hash object no longer holds the raw key bytes. Done then
  // puts back the feedback this advanced.
  EncodeBuffer(digest->DigestKey(), digest->DigestKey(), digestSize);
  Done();
  SetStateFlag(0, true);
}

void TCipher::CheckInitialized() const {
  if (!Initialized()) {
    throw ECipherException(
        3, rtl::Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}));
  }
}

void TCipher::EncodeBuffer(const void* Source, void* Dest, std::int32_t DataSize) {
  CheckInitialized();
  // Runs in FMode and carries the feedback in FFeedback, so consecutive calls continue one message
  // until Done resets it.
  Code(static_cast<const std::uint8_t*>(Source), static_cast<std::uint8_t*>(Dest), DataSize,
       FFeedback.data(), FBuffer.data(), FMode, true);
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, std::int32_t DataSize) {
  CheckInitialized();
  Code(static_cast<const std::uint8_t*>(Source), static_cast<std::uint8_t*>(Dest), DataSize,
       FFeedback.data(), FBuffer.data(), FMode, false);
}

void TCipher::EncodeFromVector(void* Buffer, std::int32_t Size) const {
  CodeFromVector(Buffer, Size, true);
}

void TCipher::DecodeFromVector(void* Buffer, std::int32_t Size) const {
  CodeFromVector(Buffer, Size, false);
}

void TCipher::CodeFromVector(void* Buffer, std::int32_t Size, bool Encode) const {
  CheckInitialized();
  std::uint8_t feedback[MaxBlockSize];
  std::uint8_t work[MaxBlockSize];
  // Works on a local copy of the vector with its own work block, so FFeedback and FBuffer are not
  // touched. It always uses cmCTS whatever FMode is.
  std::memcpy(feedback, FVector.data(), FVector.size());
  Code(static_cast<std::uint8_t*>(Buffer), static_cast<std::uint8_t*>(Buffer), Size, feedback, work,
       cmCTS, Encode);
  WipeBytes(feedback, sizeof feedback);
  WipeBytes(work, sizeof work);
}

void TCipher::EncodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                              std::uint8_t* F) const {
  const std::size_t bs = static_cast<std::size_t>(FBufSize);
  std::uint8_t block[MaxBlockSize];
  for (std::size_t i = 0; i < Count; ++i, Source += bs, Dest += bs) {
    // Each block is C = E(P xor F), and then F ^= C.
    for (std::size_t j = 0; j < bs; ++j) block[j] = Source[j] ^ F[j];
    EncodeBlock(block);
    for (std::size_t j = 0; j < bs; ++j) {
      Dest[j] = block[j];
      F[j] ^= block[j];
    }
  }
  WipeBytes(block, sizeof block);
}

void TCipher::DecodeCTSBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count,
                              std::uint8_t* F) const {
  const std::size_t bs = static_cast<std::size_t>(FBufSize);
  std::uint8_t block[MaxBlockSize];
  std::uint8_t cipher[MaxBlockSize];
  for (std::size_t i = 0; i < Count; ++i, Source += bs, Dest += bs) {
    // The ciphertext is copied before Dest is written, because Source and Dest may be the same
    // buffer.
    std::memcpy(cipher, Source, bs);
    std::memcpy(block, Source, bs);
    DecodeBlock(block);
    for (std::size_t j = 0; j < bs; ++j) {
      Dest[j] = block[j] ^ F[j];
      F[j] ^= cipher[j];
    }
  }
  WipeBytes(block, sizeof block);
  WipeBytes(cipher, sizeof cipher);
}

// Modes (bs = block size, F = feedback, B = work block, E/D = EncodeBlock/DecodeBlock):
//   cmCTS    C := E(P xor F), F := C xor F; decode P := D(C) xor F, F := C xor F.
//   cmCBC    C := E(P xor F), F := C;       decode P := D(C) xor F, F := C.
//   A tail of n < bs bytes in cmCTS, cmCBC and cmECB is coded with the key stream
//   B := E(F) and F := B xor F, so it always decodes.
//   cmCFB, cmOFB and cmCFBMAC run per byte with B := E(F) and F shifted by one byte.
//   The MAC modes leave Dest alone; their result is F. A MAC's tail is taken in as a
//   block padded with zero bytes, so that every input byte counts.
void TCipher::Code(const std::uint8_t* Source, std::uint8_t* Dest, std::int32_t DataSize,
                   std::uint8_t* F, std::uint8_t* B, TCipherMode Mode, bool Encode) const {
  if (DataSize <= 0) return;
  const std::size_t bs = static_cast<std::size_t>(FBufSize);
  const std::size_t size = static_cast<std::size_t>(DataSize);
  // Example: 20 bytes with a 16-byte block give 1 whole block and a 4-byte tail.
  const std::size_t whole = size / bs;
  const std::size_t tail = size % bs;
  std::uint8_t saved[MaxBlockSize];

  // The key-stream tail shared by cmCTS, cmCBC and cmECB.
  auto codeTail = [&](const std::uint8_t* src, std::uint8_t* dst) {
    // The tail always uses EncodeBlock, in both directions, so decoding XORs the same key stream
    // and gets the bytes back.
    std::memcpy(B, F, bs);
    EncodeBlock(B);
    for (std::size_t j = 0; j < tail; ++j) dst[j] = src[j] ^ B[j];
    for (std::size_t j = 0; j < bs; ++j) F[j] ^= B[j];
  };
  // One MAC step over a block padded with zeros.
  auto macBlock = [&](const std::uint8_t* src, std::size_t n, bool chainXor) {
    // Bytes past n are taken as zeros. cmCTSMAC chains with F ^= B, and cmCBCMAC with F = B.
    for (std::size_t j = 0; j < bs; ++j) B[j] = (j < n ? src[j] : 0) ^ F[j];
    EncodeBlock(B);
    for (std::size_t j = 0; j < bs; ++j) F[j] = chainXor ? (F[j] ^ B[j]) : B[j];
  };
  // Per-byte modes: B := E(F), F shifts towards its start and takes Last as its end.
  auto shiftIn = [&](std::uint8_t Last) {
    std::memmove(F, F + 1, bs - 1);
    F[bs - 1] = Last;
  };

  switch (Mode) {
    case cmCTS:
      if (Encode) {
        EncodeCTSBlocks(Source, Dest, whole, F);
      } else {
        DecodeCTSBlocks(Source, Dest, whole, F);
      }
      if (tail != 0) codeTail(Source + whole * bs, Dest + whole * bs);
      break;
    case cmCBC:
      for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* src = Source + i * bs;
        std::uint8_t* dst = Dest + i * bs;
        if (Encode) {
          for (std::size_t j = 0; j < bs; ++j) B[j] = src[j] ^ F[j];
          EncodeBlock(B);
          std::memcpy(dst, B, bs);
          std::memcpy(F, B, bs);
        } else {
          // Keeps the ciphertext before Dest overwrites it in place; it becomes the next feedback.
          std::memcpy(saved, src, bs);
          std::memcpy(B, src, bs);
          DecodeBlock(B);
          for (std::size_t j = 0; j < bs; ++j) dst[j] = B[j] ^ F[j];
          std::memcpy(F, saved, bs);
        }
      }
      if (tail != 0) codeTail(Source + whole * bs, Dest + whole * bs);
      break;
    case cmECB:
      for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(B, Source + i * bs, bs);
        if (Encode) {
          EncodeBlock(B);
        } else {
          DecodeBlock(B);
        }
        std::memcpy(Dest + i * bs, B, bs);
      }
      if (tail != 0) codeTail(Source + whole * bs, Dest + whole * bs);
      break;
    case cmCFB:
      for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(B, F, bs);
        EncodeBlock(B);
        const std::uint8_t in = Source[i];
        const std::uint8_t out = in ^ B[0];
        Dest[i] = out;
        // The byte shifted in is always the ciphertext byte: the output when encoding, the input
        // when decoding.
        shiftIn(Encode ? out : in);
      }
      break;
    case cmOFB:
      for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(B, F, bs);
        EncodeBlock(B);
        Dest[i] = Source[i] ^ B[0];
        // The key-stream byte is shifted in, so the stream does not depend on the data.
        shiftIn(B[0]);
      }
      break;
    case cmCTSMAC:
    case cmCBCMAC:
      for (std::size_t i = 0; i < whole; ++i) macBlock(Source + i * bs, bs, Mode == cmCTSMAC);
      if (tail != 0) macBlock(Source + whole * bs, tail, Mode == cmCTSMAC);
      break;
    case cmCFBMAC:
      for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(B, F, bs);
        EncodeBlock(B);
        // Shifts in the byte CFB encoding would produce, but Dest is never written.
        shiftIn(Source[i] ^ B[0]);
      }
      break;
  }
  WipeBytes(saved, sizeof saved);
}

void TCipher::BeginCoding(TPAction Action) {
  CheckInitialized();
  // paCalc codes no data, so it keeps the feedback. Every other action starts from the vector
  // again through Done.
  if (Action != paCalc) {
    if (Action == paWipe) RandomOverwrite(FBuffer.data(), 0);
    Done();
  }
  TProtection::BeginCoding(Action);
}

void TCipher::EndCoding(TPAction Action) {
  TProtection::EndCoding(Action);
  if (Action == paCalc) return;
  if (Action == paWipe) RandomOverwrite(FBuffer.data(), 0);
  Done();
}

void TCipher::CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) {
  // Decoding deciphers before the base step, and encoding deciphers after it, so decoding undoes
  // encoding in reverse order. The cipher itself runs only when Actions includes this action.
  if (Action == paDecode) {
    if (PActionIn(Action, Actions())) DecodeBuffer(Buffer, Buffer, Size);
    TProtection::CodeChunk(Buffer, Size, Action);
  } else {
    TProtection::CodeChunk(Buffer, Size, Action);
    if (PActionIn(Action, Actions())) EncodeBuffer(Buffer, Buffer, Size);
  }
}

// --- Cipher registry ---------------------------------------------------------------------

namespace {

struct TCipherRegistry {
  std::mutex Lock;
  std::vector<std::pair<std::string, TCipherClass>> Entries;
};

// A function-local static is built on first use, so AddCipherClass can run during static
// initialisation, as RijndaelRegistered does.
TCipherRegistry& Registry() {
  static TCipherRegistry registry;
  return registry;
}

std::string Trim(const std::string& S) {
  const auto first = S.find_first_not_of(" \t\r\n");
  // A string that is empty or all blanks (space, tab, CR, LF) becomes empty.
  if (first == std::string::npos) return {};
  const auto last = S.find_last_not_of(" \t\r\n");
  return S.substr(first, last - first + 1);
}

const bool RijndaelRegistered = AddCipherClass(TCipher_Rijndael::Class(), "", "");

}  // namespace

bool AddCipherClass(TCipherClass CipherClass, const std::string& Name,
                    const std::string& Description) {
  if (CipherClass == nullptr) return false;
  std::string name = Trim(Name);
  // Without a name, one comes from the class name: "TCipher_Rijndael" loses its leading T and
  // everything up to the first underscore, which leaves "Rijndael".
  if (name.empty()) {
    name = CipherClass->ClassName();
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    const auto underscore = name.find('_');
    if (underscore != std::string::npos) name.erase(0, underscore + 1);
  }
  std::string entry = name + "=" + Description;
  TCipherRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  for (auto& item : registry.Entries) {
    // A class registered again keeps its place in the list and only gets the new entry text. False
    // is answered only for a null class.
    if (item.second == CipherClass) {
      item.first = std::move(entry);
      return true;
    }
  }
  registry.Entries.emplace_back(std::move(entry), CipherClass);
  return true;
}

std::vector<std::pair<std::string, TCipherClass>> CipherList() {
  (void)RijndaelRegistered;
  TCipherRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  // Answers a copy taken under the lock, so callers can read it while other threads register
  // classes.
  return registry.Entries;
}
