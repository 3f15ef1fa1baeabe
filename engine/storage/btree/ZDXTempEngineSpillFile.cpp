// Encrypted spill files and spill streams of the temporary engine.
#include "engine/storage/btree/ZDXTempEngineSpillFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/foundation/ZDXSecurity.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr TZDXCryptoAlgorithm SpillAlgorithm = craRijndael_256;

[[noreturn]] void RaiseSpill(std::int32_t Code, std::int64_t Offset, std::int64_t Count) {
  throw EZDXException(Code, ZDXTextSpillFile, {Offset, Count});
}

// Page coding starts from one fixed vector and chains every block from the
// first block's cipher on: equal pages would give equal cipher pages, and pages
// with a common start a common cipher start. Each page therefore starts from a
// vector of its own, the cipher of its page number under the key (the same as
// mixing that into the first plain block). False when the cipher fails.
bool MixPageVector(std::int64_t PageNo, std::uint8_t* Page) {
  constexpr std::int32_t VectorSize = 16;
  std::uint8_t vector[VectorSize] = {};
  rtl::WriteLE<std::int64_t>(vector, PageNo);
  if (!EncryptBuffer(SpillAlgorithm, vector, VectorSize, ZDXSpillKey())) return false;
  for (std::int32_t i = 0; i < VectorSize; ++i) Page[i] ^= vector[i];
  return true;
}

}  // namespace

const std::string& ZDXSpillKey() {
  static const std::string key = [] {
    std::random_device device;
    std::string k(32, '\0');
    for (char& c : k) c = static_cast<char>(device() & 0xFF);
    return k;
  }();
  return key;
}

TZDXEncryptedSpillFile::TZDXEncryptedSpillFile()
    : FPage(MemoryManager.AllocMemAs<std::uint8_t>(ZDXSpillPageSize)) {
  try {
    std::string name;
    GetTemporaryFileName(name);
    FFile = std::make_unique<TZDXFileStream>(name, fmZDXCreate, true);
  } catch (...) {
    MemoryManager.FreeAndNillMem(FPage);
    throw;
  }
}

TZDXEncryptedSpillFile::~TZDXEncryptedSpillFile() {
  std::memset(FPage, 0, ZDXSpillPageSize);
  MemoryManager.FreeAndNillMemNoThrow(FPage);
}

void TZDXEncryptedSpillFile::Flush(std::int32_t NativeErrorCode) {
  if (!FDirty) return;
  // The plain page stays in memory: it is coded in a copy.
  std::uint8_t coded[ZDXSpillPageSize];
  std::memcpy(coded, FPage, ZDXSpillPageSize);
  if (!MixPageVector(FPageNo, coded) ||
      !EncryptBuffer(SpillAlgorithm, coded, ZDXSpillPageSize, ZDXSpillKey()))
    RaiseSpill(NativeErrorCode, FPageNo * ZDXSpillPageSize, ZDXSpillPageSize);
  const std::int64_t at = FPageNo * ZDXSpillPageSize;
  if (FFile->Seek(at, rtl::soBeginning) != at ||
      FFile->Write(coded, ZDXSpillPageSize) != ZDXSpillPageSize)
    RaiseSpill(NativeErrorCode, at, ZDXSpillPageSize);
  FStoredPages = std::max(FStoredPages, FPageNo + 1);
  FDirty = false;
}

void TZDXEncryptedSpillFile::LoadPage(std::int64_t PageNo, std::int32_t NativeErrorCode) {
  if (PageNo == FPageNo) return;
  Flush(NativeErrorCode);
  FPageNo = -1;
  if (PageNo >= FStoredPages) {
    std::memset(FPage, 0, ZDXSpillPageSize);
  } else {
    const std::int64_t at = PageNo * ZDXSpillPageSize;
    if (FFile->Seek(at, rtl::soBeginning) != at ||
        FFile->Read(FPage, ZDXSpillPageSize) != ZDXSpillPageSize ||
        !DecryptBuffer(SpillAlgorithm, FPage, ZDXSpillPageSize, ZDXSpillKey()) ||
        !MixPageVector(PageNo, FPage))
      RaiseSpill(NativeErrorCode, at, ZDXSpillPageSize);
  }
  FPageNo = PageNo;
}

void TZDXEncryptedSpillFile::ReadAt(std::int64_t Offset, void* Buffer, std::int64_t Count,
                                    std::int32_t NativeErrorCode) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    LoadPage(Offset / ZDXSpillPageSize, NativeErrorCode);
    const std::int64_t in = Offset % ZDXSpillPageSize;
    const std::int64_t n = std::min<std::int64_t>(Count, ZDXSpillPageSize - in);
    std::memcpy(out, FPage + in, static_cast<std::size_t>(n));
    out += n;
    Offset += n;
    Count -= n;
  }
}

void TZDXEncryptedSpillFile::WriteAt(std::int64_t Offset, const void* Buffer, std::int64_t Count,
                                     std::int32_t NativeErrorCode) {
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  while (Count > 0) {
    LoadPage(Offset / ZDXSpillPageSize, NativeErrorCode);
    const std::int64_t at = Offset % ZDXSpillPageSize;
    const std::int64_t n = std::min<std::int64_t>(Count, ZDXSpillPageSize - at);
    std::memcpy(FPage + at, in, static_cast<std::size_t>(n));
    FDirty = true;
    in += n;
    Offset += n;
    Count -= n;
    FSize = std::max(FSize, Offset);
  }
}

void TZDXEncryptedSpillFile::Truncate(std::int64_t NewSize, std::int32_t NativeErrorCode) {
  if (NewSize >= FSize) return;
  Flush(NativeErrorCode);
  FPageNo = -1;
  // The page that holds the new end keeps only its bytes before it.
  const std::int64_t pages = (NewSize + ZDXSpillPageSize - 1) / ZDXSpillPageSize;
  if (NewSize % ZDXSpillPageSize != 0) {
    LoadPage(NewSize / ZDXSpillPageSize, NativeErrorCode);
    std::memset(FPage + NewSize % ZDXSpillPageSize, 0,
                static_cast<std::size_t>(ZDXSpillPageSize - NewSize % ZDXSpillPageSize));
    FDirty = true;
    Flush(NativeErrorCode);
  }
  FStoredPages = std::min(FStoredPages, pages);
  FFile->SetSize(FStoredPages * ZDXSpillPageSize);
  FSize = NewSize;
}

// --- TZDXSpillStream -----------------------------------------------------------

TZDXSpillStream::TZDXSpillStream(bool DisableTempFiles, std::int64_t MemoryLimit)
    : FMemory(std::make_unique<TZDXMemoryStream>()),
      FMemoryLimit(MemoryLimit),
      FDisableTempFiles(DisableTempFiles) {}

TZDXSpillStream::~TZDXSpillStream() = default;

std::int64_t TZDXSpillStream::Read(void* Buffer, std::int64_t Count) {
  if (FFile == nullptr) {
    FMemory->Seek(FPosition, rtl::soBeginning);
    const std::int64_t n = FMemory->Read(Buffer, Count);
    FPosition += n;
    return n;
  }
  const std::int64_t n = std::max<std::int64_t>(0, std::min(Count, FFile->Size() - FPosition));
  FFile->ReadAt(FPosition, Buffer, n, ZDXErrTempBlobRead.Code);
  FPosition += n;
  return n;
}

std::int64_t TZDXSpillStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  if (Count <= 0 || __builtin_add_overflow(FPosition, Count, &end)) return 0;
  if (FFile == nullptr && !FDisableTempFiles && end > FMemoryLimit) {
    auto file = std::make_unique<TZDXEncryptedSpillFile>();
    const std::int64_t size = FMemory->Size();
    if (size > 0) file->WriteAt(0, FMemory->Buffer(), size, ZDXErrTempBlobWrite.Code);
    FFile = std::move(file);
    FMemory.reset();
  }
  if (FFile == nullptr) {
    FMemory->Seek(FPosition, rtl::soBeginning);
    const std::int64_t n = FMemory->Write(Buffer, Count);
    FPosition += n;
    return n;
  }
  FFile->WriteAt(FPosition, Buffer, Count, ZDXErrTempBlobWrite.Code);
  FPosition += Count;
  return Count;
}

std::int64_t TZDXSpillStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  const std::int64_t base = Origin == rtl::soBeginning ? 0
                            : Origin == rtl::soCurrent ? FPosition
                                                       : GetSize();
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

void TZDXSpillStream::SetSize(std::int64_t NewSize) {
  if (FFile == nullptr)
    FMemory->SetSize(NewSize);
  else if (NewSize < FFile->Size())
    FFile->Truncate(NewSize, ZDXErrTempBlobWrite.Code);
  else if (NewSize > FFile->Size()) {
    const std::uint8_t zero = 0;
    FFile->WriteAt(NewSize - 1, &zero, 1, ZDXErrTempBlobWrite.Code);
  }
  FPosition = std::min(FPosition, NewSize);
}

std::int64_t TZDXSpillStream::GetSize() {
  return FFile == nullptr ? FMemory->Size() : FFile->Size();
}

namespace {

std::atomic<std::int64_t> MemoryLimit{0};

}  // namespace

void ZDXSetTempEngineMemoryLimit(std::int64_t Bytes) {
  MemoryLimit = Bytes > 0 ? Bytes : 0;
}

std::int64_t ZDXTempEngineMemoryLimit() {
  const std::int64_t forced = MemoryLimit.load();
  return forced > 0 ? forced : MemoryManager.GetFreeMemorySize() / 10;
}
