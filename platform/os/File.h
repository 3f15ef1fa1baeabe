// The file seam: every file the system reads or writes goes through IFile and
// IFileSystem, and only platform/os calls the operating system for files.
//
// Streams, the database file and its journal sit on these interfaces, so a test
// can install another file system (ScopedFileSystem, in the style of the
// replaceable clock) and make a chosen write short, fail with ENOSPC or EIO, or
// stop the program there, without a real disk (FaultInjectingFileSystem.h).
//
// Contracts
// - I/O is positioned: a file has no position of its own. ReadAt and WriteAt loop
//   until the full count is transferred. ReadAt stops early only at the end of the
//   file; a write that cannot complete raises EFileIOError, which tells how many
//   bytes went through first (a short transfer is an error, never a quiet count).
// - Every failure raises os::EOSError (or EFileIOError) carrying the errno value.
// - Descriptors are always opened close-on-exec. Directories are never opened as
//   files (EISDIR).
// - Byte-range locks and share modes sit on IFile beside the I/O, so that wrappers
//   forward them. They answer an errno value (0 for success) instead of raising:
//   a conflict is an ordinary answer, and callers must tell it from a broken
//   handle. The operating system's files take open-file-description locks with a
//   registry per open (ByteRangeLocks.h says why and how); a file without locks
//   (a test double) answers LockSupportError.
//
// Thread safety: ReadAt, WriteAt, Size, Allocate and Sync of one file may be
// called from several threads at once; Truncate and Close must not race with any
// other call on the same file. The file system object may be used from any
// thread. Installing a file system (ScopedFileSystem) is not synchronised with its
// use: do it while no other thread opens files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "platform/os/ByteRangeLocks.h"
#include "platform/os/FileMapping.h"
#include "platform/os/OSError.h"

namespace os {

// A read or write that failed after Transferred of its bytes had gone through.
class EFileIOError : public EOSError {
 public:
  EFileIOError(int ErrorCode, std::string Message, std::int64_t Transferred)
      : EOSError(ErrorCode, std::move(Message)), Transferred(Transferred) {}

  std::int64_t Transferred;
};

// Whom a file belongs to and what its bits let others do.
struct TFileOwnership {
  std::uint32_t Bits = 0600;  // permission bits, within 0777
  std::int64_t User = -1;     // owner's user id; -1: not known
  std::int64_t Group = -1;    // group id; -1: not known
};

class IFile {
 public:
  virtual ~IFile() = default;

  // Reads Count bytes at Offset into Buffer; answers the count read, which is less
  // than Count only when the file ends first. Raises EFileIOError.
  virtual std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) = 0;
  // Writes all Count bytes of Buffer at Offset (a file grows as needed; a gap reads
  // as zeros), or raises EFileIOError.
  virtual void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) = 0;
  virtual std::int64_t Size() = 0;
  // Sets the size; bytes added by growth read as zeros.
  virtual void Truncate(std::int64_t NewSize) = 0;
  // Reserves disk space for Length bytes at Offset (the file grows to cover them),
  // so that a full disk is reported here (ENOSPC) and not by a later write.
  virtual void Allocate(std::int64_t Offset, std::int64_t Length) = 0;
  // Makes the written data durable (fdatasync).
  virtual void Sync() = 0;
  // Closes the file and reports a failed close; any later call raises EBADF. A
  // second Close does nothing. The destructor closes silently.
  virtual void Close() = 0;

  // The path the file was opened with (a temporary file keeps the name it had).
  virtual const std::string& Path() const = 0;
  // The operating-system descriptor, or -1 for a file that has none (test
  // doubles). For diagnostics and tests: all I/O goes through the calls above.
  virtual int Descriptor() const = 0;
  // The file's permission bits, owner and group; owner-only bits (0600) and no owner
  // or group for a file that cannot tell. Files made beside it to hold its data are
  // made like it (IFileSystem::Open's Like).
  virtual TFileOwnership Ownership();

  // An exclusive, non-waiting lock of Count bytes at Offset (TByteRangeLocks::Lock):
  // EAGAIN when another open, or this one, holds part of the range.
  virtual int LockRange(std::int64_t Offset, std::int64_t Count);
  // Releases exactly a range LockRange took (EINVAL for any other range).
  virtual int UnlockRange(std::int64_t Offset, std::int64_t Count);
  // Locked: any open, this one included, holds a lock overlapping the range.
  virtual int ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked);
  // Locked: another open holds a lock overlapping the range; this open's own locks
  // are not looked at. A file that cannot tell answers Locked (the default).
  virtual int ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked);
  // The ranges LockRange holds, in offset order.
  virtual std::vector<TLockRange> HeldRanges() const;
  // Whether a range LockRange holds overlaps any of the Count ranges at Ranges. The
  // default looks at HeldRanges(), so a wrapper that answers that answers this too.
  virtual bool HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const;
  // Claims the access and share mode of this open against all other opens, once,
  // right after opening (TByteRangeLocks::AcquireShareMode).
  virtual int ClaimShareMode(const TShareMode& Mode);

  // A read-only view of Length bytes at Offset (FileMapping.h says what a reader of it
  // must check), or nullptr when this file gives none: wrappers and test doubles
  // answer nullptr, so their callers read with ReadAt and every fault they inject
  // still applies.
  virtual std::unique_ptr<TFileMapping> MapForReading(std::int64_t Offset, std::int64_t Length);

  // ReadAt that raises EFileIOError (EIO) unless the full count was read.
  void ReadExactAt(void* Buffer, std::int64_t Count, std::int64_t Offset);
};

enum class TFileAccess : std::uint8_t { Read, Write, ReadWrite };

enum class TFileCreation : std::uint8_t {
  OpenExisting,      // the file must exist (ENOENT)
  CreateNew,         // exclusive: refuses any existing name, also a link (EEXIST)
  CreateOrTruncate,  // creates the file or empties an existing one
  OpenOrCreate,      // opens the file, creating it when it is missing
};

enum class TRenameMode : std::uint8_t { Replace, NoReplace };

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // Opens Path. A file this open creates gets Permissions less the umask; with Like,
  // it is made like that file instead (Permissions unused), for a file made beside
  // another to hold its data, which every user of that file must be able to use as
  // the file itself: Like's group (a superuser gives Like's owner too), then Like's
  // bits whatever the umask, the group's bits only when the group is Like's. Where
  // the file system refuses a change, the file keeps less: never more than Like's
  // bits, never group bits for another group. A file that was there keeps its owner
  // and bits. Raises EOSError.
  virtual std::unique_ptr<IFile> Open(const std::string& Path, TFileAccess Access,
                                      TFileCreation Creation, std::uint32_t Permissions = 0644,
                                      const TFileOwnership* Like = nullptr) = 0;
  // Creates a new empty file in TemporaryDirectory() whose name begins with Prefix
  // followed by six random characters (never an existing file), mode 0600, and
  // answers its full path. Raises EOSError.
  virtual std::string CreateTemporary(const std::string& Prefix) = 0;
  // Opens the temporary file Name for reading and writing, empties it and removes
  // its name, so the file lives exactly as long as it is open. A missing file is
  // created with mode 0600. Refuses (EPERM) a symbolic link, a file that is not a
  // regular file, a file of another user and a file with other hard links, so a
  // name planted by someone else is never truncated. Raises EOSError.
  virtual std::unique_ptr<IFile> OpenTemporary(const std::string& Name) = 0;
  // A new nameless temporary file (mode 0600, name begins with Prefix while it has
  // one), open for reading and writing. Raises EOSError.
  virtual std::unique_ptr<IFile> NewTemporary(const std::string& Prefix) = 0;
  // Removes the name Path. Raises EOSError.
  virtual void Remove(const std::string& Path) = 0;
  // Renames From to To; with NoReplace an existing To is refused (EEXIST), checked
  // atomically. Raises EOSError.
  virtual void Rename(const std::string& From, const std::string& To, TRenameMode Mode) = 0;
  // Makes the entries of the folder Path durable (after a create, rename or remove).
  virtual void SyncDirectory(const std::string& Path) = 0;
  // Whether Path names anything (a dangling link counts as existing).
  virtual bool Exists(const std::string& Path) = 0;
  // Whether A and B name the same existing file (through links or other paths).
  virtual bool SameFile(const std::string& A, const std::string& B) = 0;
  // The absolute path of Path with symbolic links and dot segments resolved as far
  // as the path exists (the missing rest is kept as written); Path itself when even
  // that fails. The same file always gets the same answer, whatever path led to it.
  virtual std::string RealPath(const std::string& Path);
  // Bytes free for this user (not counting space kept for the superuser) on the
  // file system that holds Path, or would hold it: a missing path is measured at
  // its nearest existing folder. Raises EOSError.
  virtual std::int64_t FreeDiskSpace(const std::string& Path);
};

// The file system in force: the operating system's unless a test installed another.
IFileSystem& FileSystem();
// The operating system's file system, whatever is installed (wrappers forward to it).
IFileSystem& PosixFileSystem();

// Installs FileSystem for the lifetime of this object and restores the previous one.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(IFileSystem& FileSystem);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  IFileSystem* previous_;
};

}  // namespace os
