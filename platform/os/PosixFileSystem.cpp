// The operating system's files: pread/pwrite looped to the full count, fdatasync,
// posix_fallocate, renames that must not replace (RenameNoReplace.h), and locks
// of the open file description with a registry per open (ByteRangeLocks.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/os/File.h"
#include "platform/os/RenameNoReplace.h"
#include "platform/os/TempFile.h"
#include "platform/os/WriteFailureWatch.h"

namespace os {

namespace {

// One system call moves at most this much, well below the kernel's own cap.
constexpr std::int64_t kMaxTransfer = std::int64_t{1} << 30;

[[noreturn]] void RaiseIO(int ErrorCode, const std::string& What, std::int64_t Transferred) {
  throw EFileIOError(ErrorCode, OSErrorMessage(ErrorCode, What), Transferred);
}

// A write, flush, allocation, truncation or close that failed: the watches of the
// thread hear of it before the error is raised.
[[noreturn]] void RaiseWriteIO(int ErrorCode, const std::string& What, std::int64_t Transferred) {
  NoteWriteFailure(ErrorCode, What);
  RaiseIO(ErrorCode, What, Transferred);
}

[[noreturn]] void RaiseWriteError(int ErrorCode, const std::string& What) {
  NoteWriteFailure(ErrorCode, What);
  RaiseOSError(ErrorCode, What);
}

class TPosixFile final : public IFile {
 public:
  TPosixFile(int Descriptor, std::string Path, bool Writable)
      : fd_(Descriptor), path_(std::move(Path)), locks_(Descriptor, Writable) {}
  ~TPosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    if (Count <= 0) return 0;
    if (Offset < 0) RaiseIO(EINVAL, "Cannot read " + path_, 0);
    auto* p = static_cast<std::uint8_t*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      const std::int64_t n = std::min(Count - done, kMaxTransfer);
      const ssize_t r = ::pread(Handle(), p + done, static_cast<std::size_t>(n),
                                static_cast<off_t>(Offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        RaiseIO(errno, "Cannot read " + path_, done);
      }
      if (r == 0) break;
      done += r;
    }
    return done;
  }

  void WriteAt(const void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    std::int64_t end = 0;
    if (Count < 0 || Offset < 0 || __builtin_add_overflow(Offset, Count, &end))
      RaiseWriteIO(EINVAL, "Cannot write " + path_, 0);
    std::int64_t done = 0;
    while (done < Count) {
      const std::int64_t n = std::min(Count - done, kMaxTransfer);
      const ssize_t r = ::pwrite(Handle(), p + done, static_cast<std::size_t>(n),
                                 static_cast<off_t>(Offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        RaiseWriteIO(errno, "Cannot write " + path_, done);
      }
      // A regular file that takes nothing has no room left.
      if (r == 0) RaiseWriteIO(ENOSPC, "Cannot write " + path_, done);
      done += r;
    }
  }

  std::int64_t Size() override {
    struct stat st {};
    if (::fstat(Handle(), &st) != 0) RaiseLastOSError("Cannot read the size of " + path_);
    return static_cast<std::int64_t>(st.st_size);
  }

  void Truncate(std::int64_t NewSize) override {
    if (NewSize < 0) RaiseWriteError(EINVAL, "Cannot set the size of " + path_);
    while (::ftruncate(Handle(), static_cast<off_t>(NewSize)) != 0) {
      if (errno != EINTR) RaiseWriteError(errno, "Cannot set the size of " + path_);
    }
  }

  void Allocate(std::int64_t Offset, std::int64_t Length) override {
    if (Length <= 0) return;
    int r = 0;
    do {
      r = ::posix_fallocate(Handle(), static_cast<off_t>(Offset), static_cast<off_t>(Length));
    } while (r == EINTR);
    if (r != 0) RaiseWriteError(r, "Cannot allocate space in " + path_);
  }

  void Sync() override {
    while (::fdatasync(Handle()) != 0) {
      if (errno != EINTR) RaiseWriteError(errno, "Cannot flush " + path_);
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    // Closing the open drops all of its locks.
    locks_.Clear();
    // The descriptor is gone whatever close answers; EINTR must not be retried.
    if (::close(fd) != 0 && errno != EINTR) RaiseWriteError(errno, "Cannot close " + path_);
  }

  const std::string& Path() const override { return path_; }
  int Descriptor() const override { return fd_; }
  TFileOwnership Ownership() override {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return IFile::Ownership();
    return {static_cast<std::uint32_t>(st.st_mode) & 0777u, static_cast<std::int64_t>(st.st_uid),
            static_cast<std::int64_t>(st.st_gid)};
  }

  int LockRange(std::int64_t Offset, std::int64_t Count) override {
    return fd_ < 0 ? EBADF : locks_.Lock(Offset, Count);
  }
  int UnlockRange(std::int64_t Offset, std::int64_t Count) override {
    return fd_ < 0 ? EBADF : locks_.Unlock(Offset, Count);
  }
  int ProbeRange(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    Locked = false;
    return fd_ < 0 ? EBADF : locks_.Probe(Offset, Count, Locked);
  }
  int ProbeOtherOpens(std::int64_t Offset, std::int64_t Count, bool& Locked) override {
    Locked = false;
    return fd_ < 0 ? EBADF : locks_.ProbeOthers(Offset, Count, Locked);
  }
  std::vector<TLockRange> HeldRanges() const override { return locks_.Held(); }
  bool HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const override {
    return locks_.HoldsAnyOf(Ranges, Count);
  }
  int ClaimShareMode(const TShareMode& Mode) override {
    return fd_ < 0 ? EBADF : locks_.AcquireShareMode(Mode);
  }
  std::unique_ptr<TFileMapping> MapForReading(std::int64_t Offset, std::int64_t Length) override {
    return TFileMapping::Map(fd_, Offset, Length);
  }

 private:
  int Handle() const {
    if (fd_ < 0) RaiseOSError(EBADF, path_);
    return fd_;
  }

  int fd_;
  std::string path_;
  TByteRangeLocks locks_;
};

int OpenRetryingInterrupts(const std::string& Path, int Flags, mode_t Mode) {
  int fd = -1;
  do {
    fd = ::open(Path.c_str(), Flags, Mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// open(2) with O_CREAT (and without O_EXCL) does not say whether it made the file:
// an exclusive create first, then an open of what is there. Created tells which.
// A name that keeps vanishing between the two (or a link to a missing file, which
// the exclusive create refuses) is opened at last as open(2) alone would, counted as
// not created, so its bits stay untouched.
int OpenTellingCreation(const std::string& Path, int Flags, mode_t Mode, bool& Created) {
  Created = false;
  if ((Flags & O_EXCL) != 0) {
    const int fd = OpenRetryingInterrupts(Path, Flags, Mode);
    Created = fd >= 0;
    return fd;
  }
  for (int round = 0; round < 3; ++round) {
    int fd = OpenRetryingInterrupts(Path, (Flags & ~O_TRUNC) | O_EXCL, Mode);
    if (fd >= 0) {
      Created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenRetryingInterrupts(Path, Flags & ~O_CREAT, Mode);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return OpenRetryingInterrupts(Path, Flags, Mode);
}

// Gives the file just created at Descriptor Like's group (a superuser gives Like's
// owner too), then Like's bits, whatever the umask. Each change that the system
// refuses (a user outside Like's group, a FAT or network mount that keeps no owners
// or bits) is no reason to refuse the file: it then keeps less, which works as before
// for this user. The database's group bits go only to the database's group: given to
// the creator's group they would let in people who may not use the database at all.
// Ownership first: a change of owner may clear bits.
void MakeLike(int Descriptor, const TFileOwnership& Like) {
  if (Like.Group >= 0) {
    const auto user = Like.User >= 0 && ::geteuid() == 0 ? static_cast<uid_t>(Like.User)
                                                          : static_cast<uid_t>(-1);
    (void)::fchown(Descriptor, user, static_cast<gid_t>(Like.Group));
  }
  struct stat st {};
  if (::fstat(Descriptor, &st) != 0) return;
  auto mode = static_cast<mode_t>(Like.Bits & 0777);
  if (Like.Group < 0 || st.st_gid != static_cast<gid_t>(Like.Group))
    mode &= ~static_cast<mode_t>(070);
  (void)::fchmod(Descriptor, mode);
}

// Refuses a directory opened by mistake; the descriptor is closed on refusal.
void RefuseDirectory(int Descriptor, const std::string& Path) {
  struct stat st {};
  int error = 0;
  if (::fstat(Descriptor, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  if (error != 0) {
    ::close(Descriptor);
    RaiseOSError(error, "Cannot open " + Path);
  }
}

class TPosixFileSystem final : public IFileSystem {
 public:
  std::unique_ptr<IFile> Open(const std::string& Path, TFileAccess Access, TFileCreation Creation,
                              std::uint32_t Permissions, const TFileOwnership* Like) override {
    int flags = O_CLOEXEC;
    switch (Access) {
      case TFileAccess::Read: flags |= O_RDONLY; break;
      case TFileAccess::Write: flags |= O_WRONLY; break;
      case TFileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    switch (Creation) {
      case TFileCreation::OpenExisting: break;
      case TFileCreation::CreateNew: flags |= O_CREAT | O_EXCL; break;
      case TFileCreation::CreateOrTruncate: flags |= O_CREAT | O_TRUNC; break;
      case TFileCreation::OpenOrCreate: flags |= O_CREAT; break;
    }
    // Made like another file, the new one is made without group bits: its group is
    // the creator's until it is given Like's, and may stay so.
    const auto mode = static_cast<mode_t>(Like != nullptr ? Like->Bits & 0707 : Permissions);
    bool created = false;
    int fd = -1;
    if (Like != nullptr && (flags & O_CREAT) != 0) {
      fd = OpenTellingCreation(Path, flags, mode, created);
    } else {
      fd = OpenRetryingInterrupts(Path, flags, mode);
    }
    if (fd < 0) RaiseLastOSError("Cannot open " + Path);
    RefuseDirectory(fd, Path);
    // Only a file this open made: a file that was there keeps what its owner gave it.
    if (created) MakeLike(fd, *Like);
    return std::make_unique<TPosixFile>(fd, Path, Access != TFileAccess::Read);
  }

  std::string CreateTemporary(const std::string& Prefix) override {
    const std::string dir = TemporaryDirectory();
    std::string pattern = dir + "/" + Prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot create a temporary file in " + dir);
    ::close(fd);
    return std::string(name.data());
  }

  std::unique_ptr<IFile> OpenTemporary(const std::string& Name) override {
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) RaiseLastOSError("Cannot open the temporary file " + Name);
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
      error = EPERM;
    } else if (::ftruncate(fd, 0) != 0 || ::unlink(Name.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      ::close(fd);
      RaiseOSError(error, "Cannot open the temporary file " + Name);
    }
    return std::make_unique<TPosixFile>(fd, Name, true);
  }

  std::unique_ptr<IFile> NewTemporary(const std::string& Prefix) override {
    const std::string dir = TemporaryDirectory();
    std::string pattern = dir + "/" + Prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot create a temporary file in " + dir);
    if (::unlink(name.data()) != 0) {
      const int error = errno;
      ::close(fd);
      RaiseOSError(error, "Cannot create a temporary file in " + dir);
    }
    return std::make_unique<TPosixFile>(fd, std::string(name.data()), true);
  }

  void Remove(const std::string& Path) override {
    if (::unlink(Path.c_str()) != 0) RaiseLastOSError("Cannot remove " + Path);
  }

  void Rename(const std::string& From, const std::string& To, TRenameMode Mode) override {
    if (Mode == TRenameMode::NoReplace) {
      if (const int error = RenameNoReplace(From, To); error != 0)
        RaiseOSError(error, "Cannot rename " + From + " to " + To);
      return;
    }
    if (::rename(From.c_str(), To.c_str()) != 0) RaiseLastOSError("Cannot rename " + From + " to " + To);
  }

  void SyncDirectory(const std::string& Path) override {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot open the folder " + Path);
    int error = 0;
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    ::close(fd);
    if (error != 0) RaiseWriteError(error, "Cannot flush the folder " + Path);
  }

  bool Exists(const std::string& Path) override {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
  }

  bool SameFile(const std::string& A, const std::string& B) override {
    struct stat a {};
    struct stat b {};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }
};

}  // namespace

IFileSystem& PosixFileSystem() {
  static TPosixFileSystem instance;
  return instance;
}

}  // namespace os
