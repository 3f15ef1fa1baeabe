/*
 * Implements the coding driver of TProtection. CodeBuffer brackets one CodeChunk call with
 * BeginCoding and EndCoding, and CodeFile and CodeString both end in CodeStream, which does the
 * same over 4096-byte chunks. CodeStream passes each chunk through a zero-wiped work buffer and
 * reports progress through the global ProgressCallback. By default CodeChunk hands the bytes to
 * the chained protection. Lifetime rests on a shared liveness flag that the destructor clears, so
 * AddRef, Release and chain links read a destroyed object as gone.
 */
#include "engine/foundation/ZDXDecUtil.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/os/File.h"

namespace {

// Bytes per CodeChunk call in CodeStream; the last chunk is shorter, e.g. 10000 bytes go as 4096,
// 4096 and 1808.
constexpr std::int64_t kCodeChunkSize = 4096;

constexpr std::uint32_t SwapIntByBuiltin(std::uint32_t X) {
  return __builtin_bswap32(X);
}
constexpr std::uint32_t SwapIntByShifts(std::uint32_t X) {
  // Example: 0x11223344 gives 0x44000000 | 0x00330000 | 0x00002200 | 0x00000011 = 0x44332211, the
  // same as the builtin.
  return (X << 24) | ((X << 8) & 0x00FF0000u) | ((X >> 8) & 0x0000FF00u) | (X >> 24);
}
// Processors from level 4 on have a byte-swap instruction.
constexpr std::uint32_t (*ChooseSwapInt(std::int32_t Level))(std::uint32_t) {
  return Level >= 4 ? SwapIntByBuiltin : SwapIntByShifts;
}
constexpr std::int32_t kProcessorLevel = 4;

// A work buffer for stream coding that is wiped when it is let go: it holds plain text
// of the data being coded.
class TWorkBuffer {
 public:
  explicit TWorkBuffer(std::size_t Size) : bytes_(Size, 0) {}
  // The buffer is a local inside CodeStream's try block, so it is also wiped when coding unwinds
  // by an exception.
  ~TWorkBuffer() { WipeBytes(bytes_.data(), bytes_.size()); }
  std::uint8_t* Data() { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

bool SameFileName(const std::string& A, const std::string& B) {
  // Equal strings answer true without asking the file system.
  if (A == B) return true;
  return os::FileSystem().SameFile(A, B);
}

std::string Trimmed(const std::string& S) {
  const auto first = S.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Only blanks are stripped, not tabs: "  " gives "" and " a b " gives "a b".
  return S.substr(first, S.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::uint32_t (*SwapInt)(std::uint32_t X) = ChooseSwapInt(kProcessorLevel);
TProgressCallback ProgressCallback;

// --- TProtection ---------------------------------------------------------------------

TProtection::TProtection(TProtection* AProtection)
    : FLive(std::make_shared<std::atomic<bool>>(true)) {
  // Goes through FProtection.Reset, so AProtection gains one reference count; the circle check
  // cannot fire, because nothing links to the new object yet.
  SetProtection(AProtection);
  FActions = AllPActions;
}

TProtection::~TProtection() {
  // Cleared first, so from here every TProtectionRef to this object reads empty and AddRef and
  // Release on it answer 0; only then is the chained object released.
  FLive->store(false, std::memory_order_relaxed);
  FProtection.Reset();
}

TProtection* TProtection::Protection() {
  // Drops a link to a chained object that was deleted explicitly, so that a later Reset does not
  // call Release on it.
  FProtection.ClearDangling();
  return FProtection.Get();
}

void TProtection::SetProtection(TProtection* Value) {
  // Setting the current value again, including nullptr twice, changes nothing and skips the walk.
  if (Value == Protection()) return;
  // Every link was set through this check, so a chain that does not lead back here
  // ends after finitely many steps.
  for (TProtection* node = Value; node != nullptr; node = node->FProtection.Get()) {
    if (node == this)
      throw EProtection("Circular Protection detected, Protection Object is invalid.");
  }
  // Reset adds a reference to Value before it releases the old link, which may delete the old
  // object when its count reaches 0.
  FProtection.Reset(Value);
}

std::int32_t TProtection::AddRef(TProtection* Object) {
  if (Object == nullptr || !Object->FLive->load(std::memory_order_relaxed)) return 0;
  return ++Object->FRefCount;
}

std::int32_t TProtection::Release(TProtection* Object) {
  if (Object == nullptr || !Object->FLive->load(std::memory_order_relaxed)) return 0;
  const std::int32_t count = --Object->FRefCount;
  // Example: an object chained once and unchained again goes 0, 1, 0 and deletes itself here.
  if (count == 0) delete Object;
  return count;
}

std::uint16_t TProtection::Identity() const {
  throw rtl::Exception("Not implemented 13");
}

void TProtection::BeginCoding(TPAction Action) {
  if (TProtection* chained = Protection()) chained->BeginCoding(Action);
}

void TProtection::EndCoding(TPAction Action) {
  if (TProtection* chained = Protection()) chained->EndCoding(Action);
}

void TProtection::CodeChunk(void* Buffer, std::int32_t Size, TPAction Action) {
  if (TProtection* chained = Protection()) chained->CodeChunk(Buffer, Size, Action);
}

std::int32_t TProtection::CodeBuffer(void* Buffer, std::int32_t BufferSize, TPAction Action) {
  BeginCoding(Action);
  // EndCoding runs on both paths, so every BeginCoding down the chain is paired with an EndCoding.
  try {
    CodeChunk(Buffer, BufferSize, Action);
  } catch (...) {
    EndCoding(Action);
    throw;
  }
  EndCoding(Action);
  return BufferSize;
}

void TProtection::CodeStream(rtl::TStream* Source, rtl::TStream* Dest, std::int64_t DataSize,
                             TPAction Action) {
  if (Source == nullptr) return;
  // With no Dest, the coded bytes go back into Source.
  if (Dest == nullptr) Dest = Source;
  // A size given by the caller codes from Source's current position; only a negative size rewinds
  // to 0.
  if (DataSize < 0) {
    DataSize = Source->Size();
    Source->SetPosition(0);
  }
  BeginCoding(Action);
  try {
    ReportProgress(this, 0, DataSize);
    TWorkBuffer buffer(kCodeChunkSize);
    // Each stream keeps its own position, so Source and Dest may be one stream.
    std::int64_t readPos = Source->Position();
    std::int64_t writePos = Dest->Position();
    std::int64_t done = 0;
    while (done < DataSize) {
      const std::int64_t want = std::min(DataSize - done, kCodeChunkSize);
      // Reseeks before each read, because writes to the same stream move its one position. paCalc
      // writes nothing, so it reads on from where it stands.
      if (Action != paCalc) Source->SetPosition(readPos);
      const std::int64_t n = Source->Read(buffer.Data(), want);
      // A source that ends early stops the loop, with done below DataSize.
      if (n <= 0) break;
      readPos += n;
      // n is at most 4096, so it fits CodeChunk's 32-bit size.
      CodeChunk(buffer.Data(), static_cast<std::int32_t>(n), Action);
      if (Action != paCalc) {
        // A short write (a full disk) must not pass as success with the output cut.
        Dest->SetPosition(writePos);
        Dest->WriteBuffer(buffer.Data(), n);
        writePos += n;
      }
      done += n;
      // For 10000 bytes, this reports 4096, 8192 and 10000, and then (0, 0) at the end.
      ReportProgress(this, done, DataSize);
    }
  } catch (...) {
    // The end marker is reported on failure as well.
    ReportProgress(this, 0, 0);
    EndCoding(Action);
    throw;
  }
  ReportProgress(this, 0, 0);
  EndCoding(Action);
}

void TProtection::CodeFile(const std::string& Source, const std::string& Dest, TPAction Action) {
  std::unique_ptr<rtl::TFileStream> source;
  std::unique_ptr<rtl::TFileStream> dest;
  rtl::TFileStream* target = nullptr;
  // A destination that names the source file by another path must not be created: that
  // would empty the source before it is read.
  if (!SameFileName(Source, Dest) && (!Trimmed(Dest).empty() || Action == paCalc)) {
    // A different file and a non-empty Dest: Dest is created. paCalc only reads, so it needs no
    // Dest.
    source = std::make_unique<rtl::TFileStream>(Source, rtl::fmOpenRead | rtl::fmShareDenyNone);
    if (Action == paCalc) {
      target = source.get();
    } else {
      dest = std::make_unique<rtl::TFileStream>(Dest, rtl::fmCreate);
      target = dest.get();
    }
  } else {
    // Same file, or an empty Dest for any action but paCalc: the source is opened read-write and
    // coded in place.
    source =
        std::make_unique<rtl::TFileStream>(Source, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
    target = source.get();
  }
  try {
    CodeStream(source.get(), target, source->Size(), Action);
  } catch (...) {
    if (dest) {
      try {
        // Cuts Dest at the last byte written; an error from this is swallowed so that the original
        // exception is the one raised.
        dest->SetSize(dest->Position());
      } catch (...) {
      }
    }
    throw;
  }
  if (dest) dest->SetSize(dest->Position());
}

std::string TProtection::CodeString(const std::string& Source, TPAction Action,
                                    std::int32_t Format) {
  // Empty input answers empty without BeginCoding or EndCoding.
  if (Source.empty()) return {};
  std::string bytes =
      Action == paDecode
          ? FormatToBinary(Source.data(), static_cast<std::int32_t>(Source.size()), Format)
          : Source;
  rtl::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // The bytes now live in the stream, so this intermediate copy is wiped at once.
  WipeBytes(bytes.data(), bytes.size());
  stream.SetPosition(0);
  CodeStream(&stream, &stream, stream.Size(), Action);
  std::string coded(reinterpret_cast<const char*>(stream.Memory()),
                    static_cast<std::size_t>(stream.Size()));
  WipeBytes(stream.Memory(), static_cast<std::size_t>(stream.Size()));
  // paDecode answers raw bytes; every other action turns the coded bytes into text, e.g. 3 bytes
  // into 4 MIME Base 64 characters.
  if (Action == paDecode) return coded;
  std::string text = BinaryToFormat(coded.data(), static_cast<std::int32_t>(coded.size()), Format);
  WipeBytes(coded.data(), coded.size());
  return text;
}

// --- Helpers -------------------------------------------------------------------------

std::int32_t ProcessorLevel() {
  return kProcessorLevel;
}

void XorBytes(const void* A, const void* B, std::int32_t Count, void* Dest) {
  const auto* a = static_cast<const std::uint8_t*>(A);
  const auto* b = static_cast<const std::uint8_t*>(B);
  auto* d = static_cast<std::uint8_t*>(Dest);
  // Each byte is read before the same index is written, which lets Dest alias A or B.
  for (std::int32_t i = 0; i < Count; ++i) d[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

std::int32_t CompareBytes(const void* A, const void* B, std::int32_t Count) {
  const auto* a = static_cast<const std::uint8_t*>(A);
  const auto* b = static_cast<const std::uint8_t*>(B);
  for (std::int32_t i = 0; i < Count; ++i) {
    // Example: 0x01 against 0xFF answers 1 - 255 = -254.
    if (a[i] != b[i]) return static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
  }
  return 0;
}

std::int32_t CharTableIndex(char Ch, const char* Table) {
  // A zero Ch is refused because strchr would find the terminator and answer the table length.
  if (Table == nullptr || Ch == '\0') return -1;
  const char* found = std::strchr(Table, Ch);
  return found != nullptr ? static_cast<std::int32_t>(found - Table) : -1;
}

void ReportProgress(TProtection* Sender, std::int64_t Current, std::int64_t Maximum) {
  // When no host has set the callback, progress is dropped.
  if (ProgressCallback) ProgressCallback(Sender, Current, Maximum);
}

void RandomOverwrite(void*, std::int32_t) {
  throw rtl::Exception("Not implemented 12");
}

const void* KnownAnswerData() {
  throw rtl::Exception("Not implemented 14");
}

void WipeBytes(void* Buffer, std::size_t Size) {
  if (Buffer != nullptr && Size > 0) explicit_bzero(Buffer, Size);
}
