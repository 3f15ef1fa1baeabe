// Spill storage of the temporary engine (and of the disk engine's temporary
// indexes, whose pages TZDXTemporaryPageManager keeps): what does not fit in memory goes to a
// private temporary file (mode 0600, name removed at once), encrypted page by
// page with a key made at random when the process first needs one and kept only
// in memory; each page is coded under its own number (XTS on the processor's AES
// instructions, else from a vector of its own), so equal pages do not show as equal
// cipher pages. Records, index pages and BLOBs of a temporary table may hold the
// decrypted data of an encrypted database, so none of it reaches a disk plain.
//
// TZDXEncryptedSpillFile addresses the file by byte offset (64-bit) and keeps one
// decrypted page, so appends and sequential reads code each page once; a caller that
// moves whole pages (a page cache's spilled pages) writes runs of them in one call and
// reads one straight into its own buffer, past the page kept.
// TZDXSpillStream is a stream in memory up to a limit, then in such a file.
//
// Thread safety: none; each object is used under its table's database lock. The
// key is made once under a lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "platform/os/File.h"

// Bytes of memory a temporary table's records (and, apart, its pages and its BLOB
// file) may take before they spill; 0: a tenth of the free memory. For tests and
// tools that want spilling early.
void ZDXSetTempEngineMemoryLimit(std::int64_t Bytes);
std::int64_t ZDXTempEngineMemoryLimit();

// Bytes one page of a spill file holds (the unit of encryption).
inline constexpr std::int32_t ZDXSpillPageSize = 4096;

// The process's spill key (32 random bytes).
const std::string& ZDXSpillKey();

class TZDXScratchCipher;

class TZDXEncryptedSpillFile {
 public:
  // Creates the temporary file in Files (a page cache's scratch file bypasses a file
  // system installed for tests: it is never read after a crash, so a simulated crash
  // has nothing to find in it); PageSize is the unit of coding.
  // Raises 10104 when the file cannot be made.
  explicit TZDXEncryptedSpillFile(std::int32_t PageSize = ZDXSpillPageSize,
                                  os::IFileSystem& Files = os::FileSystem());
  ~TZDXEncryptedSpillFile();
  TZDXEncryptedSpillFile(const TZDXEncryptedSpillFile&) = delete;
  TZDXEncryptedSpillFile& operator=(const TZDXEncryptedSpillFile&) = delete;

  // Count bytes at Offset; bytes never written read as zeros. Raises
  // NativeErrorCode when the file cannot be read.
  void ReadAt(std::int64_t Offset, void* Buffer, std::int64_t Count, std::int32_t NativeErrorCode);
  void WriteAt(std::int64_t Offset, const void* Buffer, std::int64_t Count,
               std::int32_t NativeErrorCode);
  // One past the highest byte written.
  std::int64_t Size() const { return FSize; }
  // Drops everything from NewSize on (pages past it are cut).
  void Truncate(std::int64_t NewSize, std::int32_t NativeErrorCode);
  // The file as stored, for tests.
  os::IFile& File() { return *FFile; }
  // Writes the page held in memory.
  void Flush(std::int32_t NativeErrorCode);

  std::int32_t PageSize() const { return FPageSize; }
  // Pages[0] to Pages[Count - 1], PageSize bytes each, as the pages First to
  // First + Count - 1, coded into a buffer of cipher pages and written in one call.
  // After a failure the pages of the run hold unknown bytes. Raises NativeErrorCode.
  void WritePages(std::int64_t First, const std::uint8_t* const* Pages, std::int32_t Count,
                  std::int32_t NativeErrorCode);
  // Page PageNo (zeros when never written) into Page, PageSize bytes. Raises
  // NativeErrorCode.
  void ReadPage(std::int64_t PageNo, std::uint8_t* Page, std::int32_t NativeErrorCode);

 private:
  void LoadPage(std::int64_t PageNo, std::int32_t NativeErrorCode);
  // WritePages without moving the end of the data (Flush writes a page partly in use).
  void WriteRun(std::int64_t First, const std::uint8_t* const* Pages, std::int32_t Count,
                std::int32_t NativeErrorCode);
  // Codes a plain page in place into its cipher for page PageNo, and back.
  bool Encode(std::int64_t PageNo, std::uint8_t* Page) const;
  bool Decode(std::int64_t PageNo, std::uint8_t* Page) const;

  std::unique_ptr<os::IFile> FFile;
  std::int32_t FPageSize;
  // XTS on the AES instructions, chosen for the file's life when it is made; without
  // them (or for pages not of whole blocks) each page is coded with the spill key from a
  // vector of its own.
  const TZDXScratchCipher* FCipher;
  std::uint8_t* FPage;
  std::int64_t FPageNo = -1;
  bool FDirty = false;
  std::int64_t FSize = 0;
  // Pages stored in the file, and which of them were written: a gap before a written
  // page holds no cipher and reads as zeros.
  std::int64_t FStoredPages = 0;
  std::vector<bool> FWritten;
  // Cipher pages of a run on their way to the file (never plain data).
  std::vector<std::uint8_t> FRun;
};

// A stream kept in memory while it is at most MemoryLimit bytes, then moved into
// an encrypted spill file (never back). With DisableTempFiles it stays in memory.
class TZDXSpillStream : public TZDXStream {
 public:
  TZDXSpillStream(bool DisableTempFiles, std::int64_t MemoryLimit);
  ~TZDXSpillStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override;

  bool InMemory() const { return FFile == nullptr; }
  TZDXEncryptedSpillFile* SpillFile() const { return FFile.get(); }

 private:
  std::unique_ptr<TZDXMemoryStream> FMemory;
  std::unique_ptr<TZDXEncryptedSpillFile> FFile;
  std::int64_t FPosition = 0;
  std::int64_t FMemoryLimit;
  bool FDisableTempFiles;
};
