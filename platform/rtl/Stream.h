// The platform's seekable byte stream and its plain memory and file streams.
//
// Every engine stream derives from TStream. Sizes, positions and counts are
// 64-bit. Read and Write may transfer fewer bytes than asked (end of data, a
// full device); ReadBuffer and WriteBuffer turn a short transfer into an error.
// Streams are not thread-safe: one thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace os {
class IFile;
}

namespace rtl {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin : std::uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to Count bytes; answers the count read (0 at the end).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  // Writes up to Count bytes; answers the count written.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // Moves the position; answers the new position, which may lie past the size. A
  // target the stream cannot take (before the start, or past the last 64-bit
  // position) answers -1 and leaves the position unchanged: every stream keeps
  // this one contract, and callers that must reach a position check the answer
  // (SeekStreamChecked).
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(std::int64_t NewSize) = 0;
  // The size, found by a seek to the end that restores the position.
  virtual std::int64_t GetSize();

  std::int64_t Size() { return GetSize(); }
  std::int64_t Position() { return Seek(0, soCurrent); }
  // Seek(Pos, soBeginning): a negative Pos leaves the position unchanged.
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// A stream over a growable heap buffer.
class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data_.size()); }

  const std::uint8_t* Memory() const { return data_.data(); }
  std::uint8_t* Memory() { return data_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  void Clear() {
    data_.clear();
    position_ = 0;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

// Open modes of TFileStream: an access mode or'ed with a share mode, or fmCreate.
constexpr std::uint16_t fmCreate = 0xFF00;
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareCompat = 0x0000;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmShareDenyRead = 0x0030;
constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A stream over a file of os::FileSystem(), with a position of its own. fmCreate
// creates the file (mode 0644 less the umask) or truncates an existing one. Share
// modes are accepted and not enforced here; database files enforce them in their
// own layer. Read and Write answer the count transferred; a failed transfer
// answers the bytes that went through before it.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, std::uint16_t Mode);
  ~TFileStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

  os::IFile& File() const { return *file_; }
  const std::string& FileName() const { return file_name_; }

 private:
  std::unique_ptr<os::IFile> file_;
  std::int64_t position_ = 0;
  std::string file_name_;
};

}  // namespace rtl
