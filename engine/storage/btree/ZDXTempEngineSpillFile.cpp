// Encrypted spill files and spill streams of the temporary engine.
#include "engine/storage/btree/ZDXTempEngineSpillFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/foundation/ZDXDecUtil.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/foundation/ZDXScratchCipher.h"
#include "engine/foundation/ZDXSecurity.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/TempFile.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Random.h"

namespace {

// The cipher EncryptBuffer and DecryptBuffer use when a file has no scratch cipher. MixPageVector
// uses it as well, so the page-number vector and the page itself are always coded under the same
// algorithm and key.
constexpr TZDXCryptoAlgorithm SpillAlgorithm = craRijndael_256;

// Every read, write, coding or allocation failure of a spill file ends here. The caller's code is
// raised with the byte offset and byte count of the span that failed.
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
  // Only the first 8 bytes carry the page number, little-endian; the other 8 stay zero. Page 3,
  // for example, starts the vector as 03 followed by fifteen zero bytes, and that vector is then
  // encrypted.
  rtl::WriteLE<std::int64_t>(vector, PageNo);
  if (!EncryptBuffer(SpillAlgorithm, vector, VectorSize, ZDXSpillKey())) return false;
  // XOR undoes itself. Decode therefore calls this same function after decrypting to restore the
  // first 16 plain bytes.
  for (std::int32_t i = 0; i < VectorSize; ++i) Page[i] ^= vector[i];
  return true;
}

// The process's XTS cipher for spill pages, keyed at random at its first use; nullptr
// where the processor has no AES instructions.
const TZDXScratchCipher* ScratchCipher() {
  // The check comes before the static, so the static is only built, and the key only drawn, on
  // processors that have the instructions.
  if (!TZDXScratchCipher::Available()) return nullptr;
  // A function-local static is initialised once, even under concurrent first calls. Every spill
  // file in the process shares this one cipher and its key.
  static const std::unique_ptr<const TZDXScratchCipher> cipher = [] {
    std::uint8_t key[TZDXScratchCipher::KeySize];
    rtl::RandomBytes(key, sizeof key);
    auto keyed = std::make_unique<const TZDXScratchCipher>(key);
    // After keying, the raw key is wiped from the stack, so only the cipher object keeps it.
    WipeBytes(key, sizeof key);
    return keyed;
  }();
  return cipher.get();
}

// A nameless temporary file; 10104 (as for any file the engine cannot create) when
// the system refuses one.
std::unique_ptr<os::IFile> NewSpillFile(os::IFileSystem& Files) {
  try {
    // Only OS errors are turned into the engine's cannot-create error, which names the temporary
    // directory; any other exception passes through unchanged.
    return Files.NewTemporary("ZDX");
  } catch (const os::EOSError&) {
    throw EZDXException(ZDXErrCannotCreateFile, {os::TemporaryDirectory()});
  }
}

}  // namespace

const std::string& ZDXSpillKey() {
  // The key is drawn once, on the first call, and kept for the life of the process; every
  // fallback-coded page of every spill file uses it.
  static const std::string key = [] {
    std::string k(32, '\0');
    rtl::RandomBytes(k.data(), k.size());
    return k;
  }();
  return key;
}

// A page size of zero or less falls back to ZDXSpillPageSize. FCipher is read from FPageSize, so
// FPageSize must stay declared before FCipher. A page size that is not a whole number of cipher
// blocks gets no scratch cipher, and Encode and Decode then take the fallback path.
TZDXEncryptedSpillFile::TZDXEncryptedSpillFile(std::int32_t PageSize, os::IFileSystem& Files)
    : FFile(NewSpillFile(Files)),
      FPageSize(PageSize > 0 ? PageSize : ZDXSpillPageSize),
      FCipher(FPageSize % TZDXScratchCipher::BlockSize == 0 ? ScratchCipher() : nullptr),
      FPage(MemoryManager.AllocMemAs<std::uint8_t>(FPageSize)) {}

TZDXEncryptedSpillFile::~TZDXEncryptedSpillFile() {
  // The plain page is zeroed before it is freed, so decrypted bytes do not stay in freed memory. A
  // dirty page is not written out here.
  std::memset(FPage, 0, static_cast<std::size_t>(FPageSize));
  MemoryManager.FreeAndNillMemNoThrow(FPage);
}

bool TZDXEncryptedSpillFile::Encode(std::int64_t PageNo, std::uint8_t* Page) const {
  // The XTS tweak is the page number, so equal plain pages at different numbers give different
  // cipher pages. Only the fallback path can return false.
  if (FCipher != nullptr) {
    FCipher->Encrypt(static_cast<std::uint64_t>(PageNo), Page, static_cast<std::size_t>(FPageSize));
    return true;
  }
  return MixPageVector(PageNo, Page) &&
         EncryptBuffer(SpillAlgorithm, Page, FPageSize, ZDXSpillKey());
}

bool TZDXEncryptedSpillFile::Decode(std::int64_t PageNo, std::uint8_t* Page) const {
  if (FCipher != nullptr) {
    FCipher->Decrypt(static_cast<std::uint64_t>(PageNo), Page, static_cast<std::size_t>(FPageSize));
    return true;
  }
  // Decryption comes first and the page-number vector is removed second, the reverse of Encode's
  // order.
  return DecryptBuffer(SpillAlgorithm, Page, FPageSize, ZDXSpillKey()) &&
         MixPageVector(PageNo, Page);
}

void TZDXEncryptedSpillFile::Flush(std::int32_t NativeErrorCode) {
  if (!FDirty) return;
  // The plain page stays in memory: it is coded in a copy.
  const std::uint8_t* page = FPage;
  // The write goes through WriteRun rather than WritePages, so FSize does not jump to the page's
  // end. FDirty is only cleared once the write returns, so after a throw the page is still dirty.
  WriteRun(FPageNo, &page, 1, NativeErrorCode);
  FDirty = false;
}

void TZDXEncryptedSpillFile::WritePages(std::int64_t First, const std::uint8_t* const* Pages,
                                        std::int32_t Count, std::int32_t NativeErrorCode) {
  if (Count <= 0) return;
  WriteRun(First, Pages, Count, NativeErrorCode);
  // FSize grows to the end of the run. First 2 and Count 3 with 4096-byte pages give 5 × 4096 =
  // 20480.
  FSize = std::max(FSize, (First + Count) * FPageSize);
}

void TZDXEncryptedSpillFile::WriteRun(std::int64_t First, const std::uint8_t* const* Pages,
                                      std::int32_t Count, std::int32_t NativeErrorCode) {
  const std::int64_t at = First * FPageSize;
  const std::int64_t bytes = std::int64_t{Count} * FPageSize;
  // The page kept in memory is replaced by the run (Flush writes it through here).
  if (FPageNo >= First && FPageNo < First + Count && Pages[FPageNo - First] != FPage) {
    FPageNo = -1;
    FDirty = false;
  }
  try {
    // FRun holds the whole run of cipher pages. FWritten grows to cover the run, with new entries
    // false. An allocation failure here is raised under the caller's error code.
    FRun.resize(static_cast<std::size_t>(bytes));
    if (FWritten.size() < static_cast<std::size_t>(First + Count))
      FWritten.resize(static_cast<std::size_t>(First + Count), false);
  } catch (...) {
    RaiseSpill(NativeErrorCode, at, bytes);
  }
  for (std::int32_t i = 0; i < Count; ++i) {
    std::uint8_t* coded = FRun.data() + std::int64_t{i} * FPageSize;
    // Each page is copied before it is coded, so the caller's pages, and FPage during Flush, stay
    // plain.
    std::memcpy(coded, Pages[i], static_cast<std::size_t>(FPageSize));
    if (!Encode(First + i, coded)) RaiseSpill(NativeErrorCode, at, bytes);
  }
  try {
    // The whole run goes out in one write at the first page's byte offset.
    FFile->WriteAt(FRun.data(), bytes, at);
  } catch (const os::EOSError&) {
    RaiseSpill(NativeErrorCode, at, bytes);
  }
  // Pages are marked stored only after the write returns; a failed run leaves FStoredPages and
  // FWritten as they were.
  FStoredPages = std::max(FStoredPages, First + Count);
  for (std::int64_t i = First; i < First + Count; ++i) FWritten[static_cast<std::size_t>(i)] = true;
}

void TZDXEncryptedSpillFile::ReadPage(std::int64_t PageNo, std::uint8_t* Page,
                                      std::int32_t NativeErrorCode) {
  // The held page comes first because it can be newer than its copy in the file.
  if (PageNo == FPageNo) {
    std::memcpy(Page, FPage, static_cast<std::size_t>(FPageSize));
    return;
  }
  // FWritten covers at least FStoredPages entries, so after the first test the index is in range.
  // A gap page, or one past the stored end, reads as zeros without any I/O.
  if (PageNo >= FStoredPages || !FWritten[static_cast<std::size_t>(PageNo)]) {
    std::memset(Page, 0, static_cast<std::size_t>(FPageSize));
    return;
  }
  const std::int64_t at = PageNo * FPageSize;
  bool read = false;
  try {
    // A short read and a failed Decode count as failures just like an OS error.
    read = FFile->ReadAt(Page, FPageSize, at) == FPageSize && Decode(PageNo, Page);
  } catch (const os::EOSError&) {
  }
  if (!read) {
    // Never half a page of cipher in the caller's buffer.
    std::memset(Page, 0, static_cast<std::size_t>(FPageSize));
    RaiseSpill(NativeErrorCode, at, FPageSize);
  }
}

void TZDXEncryptedSpillFile::LoadPage(std::int64_t PageNo, std::int32_t NativeErrorCode) {
  if (PageNo == FPageNo) return;
  // The held page is written back before another page replaces it.
  Flush(NativeErrorCode);
  // FPageNo is cleared first, for two reasons. ReadPage must not short-circuit to the buffer it is
  // filling. And if the read throws, the zeroed buffer must not pass for the page.
  FPageNo = -1;
  ReadPage(PageNo, FPage, NativeErrorCode);
  FPageNo = PageNo;
}

void TZDXEncryptedSpillFile::ReadAt(std::int64_t Offset, void* Buffer, std::int64_t Count,
                                    std::int32_t NativeErrorCode) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    // The range is served page by page through the held page. Offset 4000 and Count 200 with
    // 4096-byte pages take 96 bytes from page 0, then 104 from page 1. Nothing here bounds the
    // read by FSize.
    LoadPage(Offset / FPageSize, NativeErrorCode);
    const std::int64_t in = Offset % FPageSize;
    const std::int64_t n = std::min<std::int64_t>(Count, FPageSize - in);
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
    // Each touched page is loaded before it is changed, so the bytes outside the written part are
    // kept. Changed pages reach the file only at the next LoadPage, Flush or Truncate.
    LoadPage(Offset / FPageSize, NativeErrorCode);
    const std::int64_t at = Offset % FPageSize;
    const std::int64_t n = std::min<std::int64_t>(Count, FPageSize - at);
    std::memcpy(FPage + at, in, static_cast<std::size_t>(n));
    FDirty = true;
    in += n;
    Offset += n;
    Count -= n;
    // FSize grows with each chunk, so it is already right if a later page load throws.
    FSize = std::max(FSize, Offset);
  }
}

void TZDXEncryptedSpillFile::Truncate(std::int64_t NewSize, std::int32_t NativeErrorCode) {
  // Truncate only shrinks; a larger NewSize is ignored.
  if (NewSize >= FSize) return;
  Flush(NativeErrorCode);
  // The held page is written back and dropped, so any later load comes from the file.
  FPageNo = -1;
  // The page that holds the new end keeps only its bytes before it.
  const std::int64_t pages = (NewSize + FPageSize - 1) / FPageSize;
  if (NewSize % FPageSize != 0) {
    LoadPage(NewSize / FPageSize, NativeErrorCode);
    // The tail past the new end is zeroed and written back, bytes 904 to 4095 of page 1 in the
    // example above. If the stream grows again, those bytes then read as zeros.
    std::memset(FPage + NewSize % FPageSize, 0,
                static_cast<std::size_t>(FPageSize - NewSize % FPageSize));
    FDirty = true;
    Flush(NativeErrorCode);
  }
  // The file is cut only at whole pages, and FWritten shrinks with it, so a page beyond it again
  // counts as never written.
  FStoredPages = std::min(FStoredPages, pages);
  FWritten.resize(static_cast<std::size_t>(FStoredPages));
  try {
    FFile->Truncate(FStoredPages * FPageSize);
  } catch (const os::EOSError&) {
    // The error reports the new size with a count of 0.
    RaiseSpill(NativeErrorCode, NewSize, 0);
  }
  FSize = NewSize;
  // The run buffer's memory goes back with the file's pages.
  if (NewSize == 0) {
    std::vector<std::uint8_t>().swap(FRun);
    std::vector<bool>().swap(FWritten);
  }
}

// --- TZDXSpillStream -----------------------------------------------------------

TZDXSpillStream::TZDXSpillStream(bool DisableTempFiles, std::int64_t MemoryLimit)
    : FMemory(std::make_unique<TZDXMemoryStream>()),
      FMemoryLimit(MemoryLimit),
      FDisableTempFiles(DisableTempFiles) {}

TZDXSpillStream::~TZDXSpillStream() = default;

std::int64_t TZDXSpillStream::Read(void* Buffer, std::int64_t Count) {
  if (FFile == nullptr) {
    // FPosition is the stream's own position in both modes. The memory stream is therefore sought
    // to it before every access.
    FMemory->Seek(FPosition, rtl::soBeginning);
    const std::int64_t n = FMemory->Read(Buffer, Count);
    FPosition += n;
    return n;
  }
  // In file mode the read is clamped to the bytes before Size(). At or past the end it reads 0
  // bytes and leaves the file untouched.
  const std::int64_t n = std::max<std::int64_t>(0, std::min(Count, FFile->Size() - FPosition));
  FFile->ReadAt(FPosition, Buffer, n, ZDXErrTempBlobRead.Code);
  FPosition += n;
  return n;
}

std::int64_t TZDXSpillStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  // A zero or negative Count, or an end that overflows, writes nothing and returns 0.
  if (Count <= 0 || __builtin_add_overflow(FPosition, Count, &end)) return 0;
  // The spill happens on the write that would end past the limit. With a limit of 1000, position
  // 900 and Count 200, the end is 1100, so everything moves to the file first. The memory content
  // is copied to offset 0, and FFile is set only afterwards, so a failed copy leaves the stream in
  // memory.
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
  // In file mode the whole Count is reported written, or an exception is raised.
  FFile->WriteAt(FPosition, Buffer, Count, ZDXErrTempBlobWrite.Code);
  FPosition += Count;
  return Count;
}

std::int64_t TZDXSpillStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  const std::int64_t base = Origin == rtl::soBeginning ? 0
                            : Origin == rtl::soCurrent ? FPosition
                                                       : GetSize();
  std::int64_t target = 0;
  // A target past the end is allowed. A negative or overflowing target returns -1 and leaves the
  // position unchanged.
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
    // Growth in file mode writes one zero byte at the new last offset. The pages in between were
    // never written and read as zeros.
    FFile->WriteAt(NewSize - 1, &zero, 1, ZDXErrTempBlobWrite.Code);
  }
  // The position is pulled back inside the new size, so a following Read starts no further than
  // the end.
  FPosition = std::min(FPosition, NewSize);
}

std::int64_t TZDXSpillStream::GetSize() {
  return FFile == nullptr ? FMemory->Size() : FFile->Size();
}

namespace {

// 0 means no limit is forced.
std::atomic<std::int64_t> MemoryLimit{0};

}  // namespace

void ZDXSetTempEngineMemoryLimit(std::int64_t Bytes) {
  // Negative values are stored as 0, which restores the automatic limit.
  MemoryLimit = Bytes > 0 ? Bytes : 0;
}

std::int64_t ZDXTempEngineMemoryLimit() {
  const std::int64_t forced = MemoryLimit.load();
  // Without a forced value, the limit is a tenth of the free memory the memory manager reports at
  // each call, so it moves with memory use.
  return forced > 0 ? forced : MemoryManager.GetFreeMemorySize() / 10;
}
