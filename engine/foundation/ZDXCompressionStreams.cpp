/*
 * Implements the engine's streams and the checked transfer helpers. TZDXStream copies to and from
 * any rtl::TStream in blocks of BlockSize bytes through one zero-filled buffer per copy. It raises
 * EZDXException with the position, size, requested count and transferred count when a transfer
 * comes up short. The memory stream keeps its bytes in one MemoryManager block; the file stream
 * reads and writes at its own position through os::IFile. The temporary stream forwards each call
 * to whichever of its two streams is current, and moves its content to a file inside Write.
 */
#include "engine/foundation/ZDXCompressionStreams.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/os/TempFile.h"

namespace {

// The access value sits in the low four bits and the share flag above them; the file stream
// decodes only the access bits.
constexpr std::uint16_t kOpenReadShareDenyWrite = rtl::fmOpenRead | rtl::fmShareDenyWrite;

// The copy buffer of the block-wise copies: general heap, zero-filled.
std::vector<std::uint8_t> CopyBuffer(std::int32_t BlockSize) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(BlockSize));
}

}  // namespace

// --- TZDXStream ----------------------------------------------------------------

void TZDXStream::DoProgress(double PercentDone) {
  if (FOnProgress) FOnProgress(this, PercentDone);
}

void TZDXStream::SaveToStream(rtl::TStream& Stream) {
  // A negative block size could never copy a byte; it fails like 0.
  if (FBlockSize <= 0) throw EZDXException(ZDXErrSaveToStreamBlockSize);
  // Both positions are taken before anything moves so they can be put back at the end; an
  // exception leaves them where the failure happened.
  const std::int64_t own_position = Position();
  const std::int64_t dest_position = Stream.Position();
  SetPosition(0);
  DoProgress(0);
  const std::int64_t size = Size();
  std::vector<std::uint8_t> buffer = CopyBuffer(FBlockSize);
  std::int64_t copied = 0;
  while (copied < size) {
    // A full block, or the remainder: with size 250000 and block 102400 the reads are 102400,
    // 102400, then 45200.
    const std::int64_t n = FBlockSize < size - copied ? FBlockSize : Size() - copied;
    const std::int64_t read_position = Position();
    const std::int64_t got = Read(buffer.data(), n);
    if (got != n) throw EZDXException(ZDXErrSaveToStreamRead, {read_position, Size(), n, got});
    const std::int64_t write_position = Stream.Position();
    const std::int64_t put = Stream.Write(buffer.data(), n);
    if (put != n)
      throw EZDXException(ZDXErrSaveToStreamWrite, {write_position, Stream.Size(), n, put});
    copied += n;
    const std::int64_t now = Size();
    // After the second block of that example: 204800 / 250000 * 100 = 81.92.
    DoProgress(now > 0 ? static_cast<double>(copied) / static_cast<double>(now) * 100 : 100);
  }
  SetPosition(own_position);
  Stream.SetPosition(dest_position);
  DoProgress(100);
}

void TZDXStream::LoadFromStream(rtl::TStream& Stream) {
  LoadFromStreamWithPosition(Stream, 0, Stream.Size());
}

void TZDXStream::LoadFromStreamWithPosition(rtl::TStream& Stream, std::int64_t FromPosition,
                                            std::int64_t StreamSize) {
  if (FBlockSize <= 0) throw EZDXException(ZDXErrLoadFromStreamBlockSize);
  const std::int64_t own_position = Position();
  const std::int64_t source_position = Stream.Position();
  Stream.SetPosition(FromPosition);
  // A start the source cannot take (before its beginning) must not load from
  // wherever the source happens to stand.
  if (StreamSize > 0 && Stream.Position() != FromPosition) {
    const std::int64_t at = Stream.Position();
    Stream.SetPosition(source_position);
    throw EZDXException(ZDXErrLoadFromStreamRead, {at, Stream.Size(), StreamSize, std::int64_t{0}});
  }
  // The old content is dropped and writing starts at 0, so the loaded bytes replace it rather than
  // overlay it.
  SetSize(0);
  SetPosition(0);
  DoProgress(0);
  std::vector<std::uint8_t> buffer = CopyBuffer(FBlockSize);
  // An end past the last 64-bit position stands for "to the source's end and beyond":
  // the copy then stops with a short read there.
  std::int64_t end = FromPosition;
  // With StreamSize <= 0, end stays at FromPosition and the loop copies nothing; FromPosition 100
  // and StreamSize 50 give end 150.
  if (StreamSize > 0 && __builtin_add_overflow(FromPosition, StreamSize, &end))
    end = std::numeric_limits<std::int64_t>::max();
  for (;;) {
    const std::int64_t read_position = Stream.Position();
    // A negative source position also ends the loop, so a failed source seek stops the copy
    // instead of reading from an unknown place.
    if (read_position < 0 || read_position >= end) break;
    // From position 100 with end 150 and block 102400, only 50 bytes are asked for.
    const std::int64_t n = FBlockSize >= end - read_position ? end - read_position : FBlockSize;
    const std::int64_t got = Stream.Read(buffer.data(), n);
    if (got != n)
      throw EZDXException(ZDXErrLoadFromStreamRead, {read_position, Stream.Size(), n, got});
    const std::int64_t write_position = Position();
    const std::int64_t put = Write(buffer.data(), n);
    if (put != n) throw EZDXException(ZDXErrLoadFromStreamWrite, {write_position, Size(), n, put});
    const std::int64_t source_size = Stream.Size();
    // Progress is the source position over the whole source, not over the range: copying bytes 100
    // to 150 of a 200-byte source reports 75 before the final 100.
    DoProgress(source_size > 0
                   ? static_cast<double>(Stream.Position()) / static_cast<double>(source_size) * 100
                   : 100);
  }
  SetPosition(own_position);
  Stream.SetPosition(source_position);
  DoProgress(100);
}

void TZDXStream::LoadFromFile(const std::string& FileName) {
  // The file is open only for this call; it closes when the local stream goes out of scope.
  TZDXFileStream file(FileName, kOpenReadShareDenyWrite, false);
  LoadFromStream(file);
}

void TZDXStream::SaveToFile(const std::string& FileName) {
  TZDXFileStream file(FileName, fmZDXCreate, false);
  SaveToStream(file);
}

// --- TZDXMemoryStream ----------------------------------------------------------

TZDXMemoryStream::TZDXMemoryStream(std::uint8_t* Buffer, std::int64_t DefaultAllocatedSize) {
  if (Buffer != nullptr) {
    // An adopted block's size, taken from the memory manager, becomes both the content size and
    // the capacity.
    const std::int64_t size = MemoryManager.GetMemoryBufferSize(Buffer);
    FBuffer = Buffer;
    FBufferSize = size;
    FAllocatedBufferSize = size;
  } else if (DefaultAllocatedSize > 0) {
    // This only reserves capacity; FBufferSize stays 0 until something is written or SetSize is
    // called.
    FBuffer = MemoryManager.GetMemAs<std::uint8_t>(DefaultAllocatedSize);
    FAllocatedBufferSize = DefaultAllocatedSize;
  }
}

TZDXMemoryStream::~TZDXMemoryStream() {
  // The no-throw free is used because a destructor must not raise.
  if (FBuffer != nullptr) MemoryManager.FreeAndNillMemNoThrow(FBuffer);
}

void TZDXMemoryStream::Resize(std::int64_t NewSize, std::int64_t ClearEnd) {
  // Size 0 or below frees the block; the next growth then allocates exactly the size asked for.
  if (NewSize <= 0) {
    FBufferSize = 0;
    FAllocatedBufferSize = 0;
    if (FBuffer != nullptr) MemoryManager.FreeAndNillMem(FBuffer);
  } else {
    if (FBuffer == nullptr) {
      FBuffer = MemoryManager.GetMemAs<std::uint8_t>(NewSize);
      FAllocatedBufferSize = NewSize;
    } else if (NewSize > FAllocatedBufferSize) {
      // Doubling keeps a run of appends at amortised constant cost.
      const std::int64_t allocation =
          NewSize <= std::numeric_limits<std::int64_t>::max() / 2 ? NewSize * 2 : NewSize;
      try {
        MemoryManager.ReallocMem(FBuffer, allocation, false);
      } catch (...) {
        // A block found overrun is gone; the stream must not keep its size.
        if (FBuffer == nullptr) {
          FBufferSize = 0;
          FAllocatedBufferSize = 0;
          FPosition = 0;
        }
        throw;
      }
      FAllocatedBufferSize = allocation;
    }
    // SetSize passes NewSize and zeros the whole gap. Write passes its position: with size 10 and
    // a 5-byte write at 20, bytes 10 to 19 are zeroed and bytes 20 to 24 are filled by the copy.
    const std::int64_t clear_end = ClearEnd < NewSize ? ClearEnd : NewSize;
    if (clear_end > FBufferSize)
      std::memset(FBuffer + FBufferSize, 0, static_cast<std::size_t>(clear_end - FBufferSize));
    FBufferSize = NewSize;
  }
  // After a shrink the position is pulled back to the new end.
  if (FPosition > FBufferSize) FPosition = FBufferSize;
}

void TZDXMemoryStream::SetSize(std::int64_t NewSize) {
  Resize(NewSize, NewSize);
}

std::int64_t TZDXMemoryStream::Read(void* Buffer, std::int64_t Count) {
  // At or past the end nothing is copied and the position stays.
  if (Count < 1 || FPosition >= FBufferSize) return 0;
  const std::int64_t n = Count < FBufferSize - FPosition ? Count : FBufferSize - FPosition;
  std::memcpy(Buffer, FBuffer + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TZDXMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count < 1) return 0;
  std::int64_t end = 0;
  // A position plus count past the int64 limit writes nothing and answers 0.
  if (__builtin_add_overflow(FPosition, Count, &end)) return 0;
  // Only the gap between the old end and the position needs clearing; the written
  // bytes are overwritten at once.
  if (end > FBufferSize) Resize(end, FPosition);
  std::memcpy(FBuffer + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

std::int64_t TZDXMemoryStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  const std::int64_t base = Origin == rtl::soBeginning ? 0
                            : Origin == rtl::soCurrent ? FPosition
                                                       : FBufferSize;
  std::int64_t target = 0;
  // On overflow or a target before 0, FPosition keeps its old value.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

// --- TZDXFileStream ------------------------------------------------------------

TZDXFileStream::TZDXFileStream(const std::string& FileName, std::uint16_t Mode, bool IsTemporary)
    : FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary) {
  SetBlockSize(ZDXDefaultStreamBlockSize);
  os::IFileSystem& files = os::FileSystem();
  // Create mode returns as soon as the file is open; the share and access bits are not used here.
  if (Mode == fmZDXCreate) {
    try {
      FFile = IsTemporary ? files.OpenTemporary(FileName)
                          : files.Open(FileName, os::TFileAccess::ReadWrite,
                                       os::TFileCreation::CreateOrTruncate);
    } catch (const os::EOSError&) {
      throw EZDXException(ZDXErrCannotCreateFile, {FileName});
    }
    return;
  }
  std::optional<os::TFileAccess> access;
  // Only access values 0, 1 and 2 are understood; any other value leaves access empty, so FFile
  // stays null and the constructor raises 10105.
  switch (Mode & 0x000F) {
    case rtl::fmOpenRead: access = os::TFileAccess::Read; break;
    case rtl::fmOpenWrite: access = os::TFileAccess::Write; break;
    case rtl::fmOpenReadWrite: access = os::TFileAccess::ReadWrite; break;
    default: break;
  }
  try {
    // Open errors are swallowed so that every failure reaches the single throw below with the file
    // name and mode.
    if (access) FFile = files.Open(FileName, *access, os::TFileCreation::OpenExisting);
  } catch (const os::EOSError&) {
  }
  if (!FFile) throw EZDXException(ZDXErrCannotOpenFile, {FileName, Mode});
  // An opened temporary file goes when it closes, as a created one does.
  if (IsTemporary) {
    try {
      // A failed removal is ignored; the stream still works, but the name stays in its folder.
      files.Remove(FileName);
    } catch (const os::EOSError&) {
    }
  }
}

TZDXFileStream::~TZDXFileStream() = default;

std::int64_t TZDXFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  std::int64_t n = 0;
  try {
    // On an I/O error the bytes that did transfer still advance the position and the errno value
    // is kept for LastError.
    n = FFile->ReadAt(Buffer, Count, FPosition);
  } catch (const os::EFileIOError& e) {
    n = e.Transferred;
    FLastError = e.ErrorCode;
  }
  FPosition += n;
  return n;
}

std::int64_t TZDXFileStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  if (Count <= 0 || __builtin_add_overflow(FPosition, Count, &end)) return 0;
  std::int64_t n = Count;
  try {
    // Success is taken to mean all Count bytes went through.
    FFile->WriteAt(Buffer, Count, FPosition);
  } catch (const os::EFileIOError& e) {
    n = e.Transferred;
    FLastError = e.ErrorCode;
  }
  FPosition += n;
  return n;
}

std::int64_t TZDXFileStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  std::int64_t base = FPosition;
  if (Origin == rtl::soBeginning) base = 0;
  else if (Origin == rtl::soEnd) base = GetSize();
  std::int64_t target = 0;
  if (base < 0 || __builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

void TZDXFileStream::SetSize(std::int64_t NewSize) {
  // If Truncate raises, the position is left untouched.
  FFile->Truncate(NewSize);
  if (NewSize < FPosition) FPosition = NewSize;
}

std::int64_t TZDXFileStream::GetSize() {
  try {
    return FFile->Size();
  } catch (const os::EOSError&) {
    return -1;
  }
}

// --- TZDXTemporaryStream -------------------------------------------------------

TZDXTemporaryStream::TZDXTemporaryStream(bool DisableTempFiles)
    : FMemoryStream(std::make_unique<TZDXMemoryStream>()), FDisableTempFiles(DisableTempFiles) {
  SetBlockSize(ZDXDefaultStreamBlockSize);
}

TZDXTemporaryStream::~TZDXTemporaryStream() = default;

rtl::TStream& TZDXTemporaryStream::Current() {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

std::int64_t TZDXTemporaryStream::Read(void* Buffer, std::int64_t Count) {
  return Current().Read(Buffer, Count);
}

std::int64_t TZDXTemporaryStream::Seek(std::int64_t Offset, rtl::TSeekOrigin Origin) {
  return Current().Seek(Offset, Origin);
}

void TZDXTemporaryStream::SetSize(std::int64_t NewSize) {
  Current().SetSize(NewSize);
}

std::int64_t TZDXTemporaryStream::GetSize() {
  return Current().GetSize();
}

void TZDXTemporaryStream::MoveToFile() {
  std::string name;
  // GetTemporaryFileName creates the file; the stream below reopens it as a temporary file and
  // removes its name.
  GetTemporaryFileName(name);
  auto file = std::make_unique<TZDXFileStream>(name, fmZDXCreate, true);
  // LoadFromStream leaves the memory stream's position as it was and the new file's position at 0.
  file->LoadFromStream(*FMemoryStream);
  // The file continues at the same position the memory stream had, so the next write lands where
  // it would have in memory.
  if (file->Seek(FMemoryStream->Position(), rtl::soBeginning) < 0) os::RaiseOSError(EINVAL, name);
  // Ownership changes only after every step has succeeded; until here a failure destroys the file
  // stream and leaves the memory stream as it was.
  FFileName = std::move(name);
  FFileStream = std::move(file);
  FMemoryStream.reset();
  FInMemory = false;
}

std::int64_t TZDXTemporaryStream::Write(const void* Buffer, std::int64_t Count) {
  // The test is against the current size: at size 1048000 a 576-byte write stays in memory
  // (exactly 1048576), a 577-byte write moves to a file first.
  if (FInMemory && !FDisableTempFiles && Count > FMemoryLimit - FMemoryStream->Size()) MoveToFile();
  return Current().Write(Buffer, Count);
}

// --- free functions ------------------------------------------------------------

void GetTemporaryFileName(std::string& Name) {
  Name = os::CreateTemporaryFile("ZDX");
}

void WriteStreamChecked(const void* Buffer, std::int64_t Count, rtl::TStream& Stream,
                        std::int32_t NativeErrorCode) {
  // The position is taken before the write so the error reports where the write started.
  const std::int64_t position = Stream.Position();
  const std::int64_t n = Stream.Write(Buffer, Count);
  if (n != Count)
    throw EZDXException(NativeErrorCode, ZDXTextCannotWriteToStream,
                        {position, Stream.Size(), Count, n});
}

void ReadStreamChecked(void* Buffer, std::int64_t Count, rtl::TStream& Stream,
                       std::int32_t NativeErrorCode) {
  const std::int64_t position = Stream.Position();
  const std::int64_t n = Stream.Read(Buffer, Count);
  if (n != Count)
    throw EZDXException(NativeErrorCode, ZDXTextCannotReadFromStream,
                        {position, Stream.Size(), Count, n});
}

void SeekStreamChecked(rtl::TStream& Stream, std::int32_t NativeErrorCode, std::int64_t Position) {
  const std::int64_t old_position = Stream.Position();
  Stream.SetPosition(Position);
  // The seek is checked by reading the position back; a stream that refuses the target keeps
  // another position, and that raises NativeErrorCode.
  if (Stream.Position() != Position)
    throw EZDXException(NativeErrorCode, ZDXTextCannotSetStreamPosition,
                        {Position, old_position, Stream.Size()});
}
