// The engine's own streams and the checked transfer helpers every stream user shares.
//
// TZDXStream is the base of every engine stream: a seekable byte stream with 64-bit
// sizes and positions, block-wise copies to and from other streams, a progress
// event and a Modified flag that the stream's users keep. TZDXMemoryStream keeps
// its bytes in one block of the engine's MemoryManager, TZDXFileStream in an
// operating-system file, and TZDXTemporaryStream in memory until it would grow past
// 1 MiB, then in a temporary file (unless temporary files are disabled).
//
// A stream grown by a write past its end or by SetSize reads zeros in the gap.
// Streams are not thread-safe: one thread uses a stream at a time (the owning table
// or database holds its lock around every use).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Stream.h"

class TZDXStream;

// Progress of a block-wise copy, 0 to 100; it cannot cancel the copy.
using TZDXNoCancelProgressEvent = std::function<void(TZDXStream* Sender, double PercentDone)>;

// Copy block size of every stream unless changed through SetBlockSize.
constexpr std::int32_t ZDXDefaultStreamBlockSize = 102400;
// Bytes a temporary stream keeps in memory before it moves to a file.
constexpr std::int64_t ZDXTemporaryStreamMemoryLimit = 1048576;

// File modes of TZDXFileStream: fmZDXCreate creates; any other value opens an
// existing file with the access in the low four bits (0 read, 1 write, 2 read and
// write) and a share mode in bits 4 to 7.
constexpr std::uint16_t fmZDXCreate = rtl::fmCreate;

class TZDXStream : public rtl::TStream {
 public:
  TZDXStream() = default;

  // Writes this stream's whole content into Stream at Stream's position, in blocks
  // of BlockSize bytes; both positions are restored afterwards. Raises 10418 for
  // BlockSize 0, 10146 for a short read, 10147 for a short write.
  void SaveToStream(rtl::TStream& Stream);
  // LoadFromStreamWithPosition(Stream, 0, Stream.Size()).
  void LoadFromStream(rtl::TStream& Stream);
  // Replaces this stream's content by the StreamSize bytes of Stream that begin at
  // FromPosition; both positions are restored afterwards (this one may then lie
  // past the new size). Raises 10419 for BlockSize 0, 10148 for a short read,
  // 10149 for a short write.
  void LoadFromStreamWithPosition(rtl::TStream& Stream, std::int64_t FromPosition,
                                  std::int64_t StreamSize);
  // Loads the file, opened for reading while others may only read (10105).
  void LoadFromFile(const std::string& FileName);
  // Creates (or truncates) the file and saves this stream into it (10104).
  void SaveToFile(const std::string& FileName);

  std::int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(std::int32_t Value) { FBlockSize = Value; }
  const TZDXNoCancelProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TZDXNoCancelProgressEvent Value) { FOnProgress = std::move(Value); }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

 protected:
  void DoProgress(double PercentDone);

 private:
  std::int32_t FBlockSize = ZDXDefaultStreamBlockSize;
  TZDXNoCancelProgressEvent FOnProgress;
  bool FModified = false;
};

// A stream over one block of MemoryManager, owned by the stream. The block grows to
// twice the size asked for when it must grow, and is kept when the stream shrinks
// (freed only at size 0). Errors of the memory manager pass through unchanged.
class TZDXMemoryStream : public TZDXStream {
 public:
  // With a Buffer (a block of MemoryManager) the stream adopts it: it owns and frees
  // it, and its size is the block's size. Without one, DefaultAllocatedSize > 0
  // allocates that many bytes for a stream of size 0.
  explicit TZDXMemoryStream(std::uint8_t* Buffer = nullptr, std::int64_t DefaultAllocatedSize = 0);
  ~TZDXMemoryStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // Any position at or after 0 is taken, also past the size; a target before the
  // start leaves the position unchanged and answers -1.
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override { return FBufferSize; }

  // The block (nullptr when the stream has none); valid until the next size change.
  std::uint8_t* Buffer() const { return FBuffer; }

 private:
  // Sets the size to NewSize; bytes from the old size up to ClearEnd read as zeros.
  void Resize(std::int64_t NewSize, std::int64_t ClearEnd);

  std::uint8_t* FBuffer = nullptr;
  std::int64_t FBufferSize = 0;
  std::int64_t FAllocatedBufferSize = 0;
  std::int64_t FPosition = 0;
};

// A stream over a file of os::FileSystem(), held open from construction to
// destruction, with a position of its own. Read and Write answer the count
// transferred: a failed write answers the bytes that went through before the
// failure, and LastError() then holds the errno value. Seek answers -1 for a target
// before the start. Share modes are accepted, not enforced.
class TZDXFileStream : public TZDXStream {
 public:
  // Mode fmZDXCreate creates the file anew (an existing one is truncated); with
  // IsTemporary the file is opened as a temporary file (os::IFileSystem::
  // OpenTemporary: mode 0600, never through a link or into another user's file) and
  // its name is removed at once, so it vanishes when the stream closes. Raises 10104
  // (create) or 10105 (open).
  TZDXFileStream(const std::string& FileName, std::uint16_t Mode, bool IsTemporary);
  ~TZDXFileStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  // Keeps the position unless it would lie past the new end. Raises os::EOSError.
  void SetSize(std::int64_t NewSize) override;
  // The file's size, or -1 when the system cannot tell it.
  std::int64_t GetSize() override;

  os::IFile& File() const { return *FFile; }
  const std::string& FileName() const { return FFileName; }
  std::uint16_t Mode() const { return FMode; }
  bool IsTemporary() const { return FIsTemporary; }
  // The errno value of the last failed read or write, 0 when none failed.
  int LastError() const { return FLastError; }

 private:
  std::unique_ptr<os::IFile> FFile;
  std::int64_t FPosition = 0;
  std::string FFileName;
  std::uint16_t FMode;
  bool FIsTemporary;
  int FLastError = 0;
};

// A memory stream that moves its content into a temporary file the first time a
// write would make it larger than MemoryLimit bytes (reaching the limit exactly
// stays in memory), unless temporary files are disabled. It never moves back.
// SetSize never moves it, whatever the size.
class TZDXTemporaryStream : public TZDXStream {
 public:
  explicit TZDXTemporaryStream(bool DisableTempFiles);
  ~TZDXTemporaryStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // The move to a file raises os::EOSError or the file stream's errors; the
  // stream then stays in memory unchanged.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override;

  std::int64_t MemoryLimit() const { return FMemoryLimit; }
  // The content while InMemory(), else nullptr.
  TZDXMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
  // The content after the move, else nullptr.
  TZDXFileStream* FileStream() const { return FFileStream.get(); }
  // Name the temporary file was created with; empty before the move. The name is
  // removed from its folder as soon as the file is open.
  const std::string& FileName() const { return FFileName; }
  bool InMemory() const { return FInMemory; }
  bool DisableTempFiles() const { return FDisableTempFiles; }

 private:
  rtl::TStream& Current();
  void MoveToFile();

  std::int64_t FMemoryLimit = ZDXTemporaryStreamMemoryLimit;
  std::unique_ptr<TZDXMemoryStream> FMemoryStream;
  std::unique_ptr<TZDXFileStream> FFileStream;
  std::string FFileName;
  bool FInMemory = true;
  bool FDisableTempFiles;
};

// Creates a new empty file with a unique name beginning with "ZDX" in the user's
// temporary folder (mode 0600) and puts its full path into Name. Raises os::EOSError
// when no file can be created.
void GetTemporaryFileName(std::string& Name);

// Writes Count bytes at the stream's position; a short write raises NativeErrorCode
// with "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d,
// Bytes Write = %d" (position before the write, size, Count, count written).
void WriteStreamChecked(const void* Buffer, std::int64_t Count, rtl::TStream& Stream,
                        std::int32_t NativeErrorCode);
// Reads Count bytes; a short read raises NativeErrorCode with "Cannot read from
// stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d".
void ReadStreamChecked(void* Buffer, std::int64_t Count, rtl::TStream& Stream,
                       std::int32_t NativeErrorCode);
// Sets the position; when the stream's position then differs from Position it raises
// NativeErrorCode with "Cannot set stream position to %d. Position = %d, Size = %d"
// (Position, the position before, the size).
void SeekStreamChecked(rtl::TStream& Stream, std::int32_t NativeErrorCode, std::int64_t Position);
