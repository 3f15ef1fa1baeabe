/*
 * TStream builds its size query, exact-count reads and writes, and bulk copy on the four virtual
 * primitives Read, Write, Seek and SetSize. TMemoryStream keeps its bytes in a vector, and
 * TFileStream reads and writes an os::IFile at a position it tracks itself. ReadBuffer and
 * WriteBuffer turn a short Read or Write into EReadError or EWriteError, and CopyFrom moves data
 * through a bounded buffer with them. In both concrete streams, Read and Write answer 0 for a
 * non-positive count, and Seek answers -1 for a target before 0 or past the 64-bit range, leaving
 * the position as it was.
 */
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/File.h"

namespace rtl {

std::int64_t TStream::GetSize() {
  // Each Seek answers the new position, so the first call only reads the position and the third
  // puts it back after the move to the end.
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Count 0 rewinds Source first, so the copy takes all of Source whatever its position was.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const std::int64_t total = Count;
  // The buffer is capped at 1 MiB: 3 MiB goes over in three chunks, while 100 bytes gets a
  // 100-byte buffer. A failed chunk throws after the earlier chunks are already written.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 20)));
  while (Count > 0) {
    const std::int64_t n = std::min<std::int64_t>(Count, static_cast<std::int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return total;
}

// --- TMemoryStream -------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t size = GetSize();
  // After a Seek past the end, position_ may exceed the size, and nothing is read there.
  if (Count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(Count, size - position_);
  std::memcpy(Buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  // If position_ + Count would pass the int64 range, nothing is written and the position stays.
  if (Count <= 0 || __builtin_add_overflow(position_, Count, &end)) return 0;
  // A position 10 on a 4-byte stream, writing 2 bytes, leaves a 12-byte stream.
  if (end > GetSize()) data_.resize(static_cast<std::size_t>(end));  // the gap is zero-filled
  std::memcpy(data_.data() + position_, Buffer, static_cast<std::size_t>(Count));
  position_ = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? position_ : GetSize();
  std::int64_t target = 0;
  // A target before the start or past the int64 range answers -1 and leaves position_ untouched.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<std::size_t>(NewSize));
  // Shrinking below the position pulls the position back to the new end.
  if (position_ > NewSize) position_ = NewSize;
}

// --- TFileStream ---------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : file_name_(FileName) {
  // fmCreate is tested before the access bits, because its low two bits are 0 and would otherwise
  // read as fmOpenRead.
  if (Mode == fmCreate) {
    try {
      file_ = os::FileSystem().Open(FileName, os::TFileAccess::ReadWrite,
                                    os::TFileCreation::CreateOrTruncate);
    } catch (const os::EOSError& e) {
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + os::ErrorText(e.ErrorCode));
    }
    return;
  }
  os::TFileAccess access = os::TFileAccess::Read;
  // Only the two access bits pick the access, so share bits are ignored; the value 3 falls to read
  // access.
  switch (Mode & 0x0003) {
    case fmOpenWrite: access = os::TFileAccess::Write; break;
    case fmOpenReadWrite: access = os::TFileAccess::ReadWrite; break;
    default: break;
  }
  try {
    file_ = os::FileSystem().Open(FileName, access, os::TFileCreation::OpenExisting);
  } catch (const os::EOSError& e) {
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + os::ErrorText(e.ErrorCode));
  }
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  std::int64_t n = 0;
  try {
    n = file_->ReadAt(Buffer, Count, position_);
  } catch (const os::EFileIOError& e) {
    // A failed read still counts the bytes that arrived before the failure, and the position moves
    // past exactly those.
    n = e.Transferred;
  }
  position_ += n;
  return n;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  if (Count <= 0 || __builtin_add_overflow(position_, Count, &end)) return 0;
  // A WriteAt that returns without throwing counts as having written all Count bytes.
  std::int64_t n = Count;
  try {
    file_->WriteAt(Buffer, Count, position_);
  } catch (const os::EFileIOError& e) {
    n = e.Transferred;
  }
  position_ += n;
  return n;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = position_;
  if (Origin == soBeginning) {
    base = 0;
  } else if (Origin == soEnd) {
    try {
      // For soEnd, the base is the file's current size; if that cannot be read, Seek answers -1
      // instead of throwing.
      base = file_->Size();
    } catch (const os::EOSError&) {
      return -1;
    }
  }
  std::int64_t target = 0;
  if (base < 0 || __builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  try {
    file_->Truncate(NewSize);
  } catch (const os::EOSError& e) {
    throw EStreamError("Cannot set the size of \"" + file_name_ + "\": " + os::ErrorText(e.ErrorCode));
  }
  // As in TMemoryStream, a position past the new size is pulled back to it.
  if (position_ > NewSize) position_ = NewSize;
}

}  // namespace rtl
