/*
 * Supplies the default behaviour of IFile and IFileSystem that implementations may keep, and the
 * process-wide pointer that selects the installed file system. Lock calls answer LockSupportError
 * by default, and mapping answers nullptr. ScopedFileSystem saves the previous pointer and
 * restores it when destroyed.
 */
#include "platform/os/File.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace os {

void IFile::ReadExactAt(void* Buffer, std::int64_t Count, std::int64_t Offset) {
  const std::int64_t n = ReadAt(Buffer, Count, Offset);
  // ReadAt falls short only at the end of the file, so a short count is raised as EIO with
  // Transferred = n.
  if (n != Count)
    throw EFileIOError(EIO, OSErrorMessage(EIO, "Short read of " + Path()), n);
}

// A file without locks of its own behaves like a file system that cannot lock.
int IFile::LockRange(std::int64_t, std::int64_t) { return LockSupportError; }
int IFile::UnlockRange(std::int64_t, std::int64_t) { return LockSupportError; }
int IFile::ProbeRange(std::int64_t, std::int64_t, bool& Locked) {
  Locked = false;
  return LockSupportError;
}
// Answering Locked with success makes a caller that cannot be told treat the range as taken.
int IFile::ProbeOtherOpens(std::int64_t, std::int64_t, bool& Locked) {
  Locked = true;
  return 0;
}
std::vector<TLockRange> IFile::HeldRanges() const { return {}; }
// Ranges are half-open, so adjacent ones do not overlap: a held range of 10 bytes at 10 meets a
// range at 19 but not one at 20.
bool IFile::HoldsAnyOf(const TLockRange* Ranges, std::size_t Count) const {
  for (const TLockRange& held : HeldRanges())
    for (std::size_t i = 0; i < Count; ++i)
      if (held.Offset < Ranges[i].Offset + Ranges[i].Count && Ranges[i].Offset < held.Offset + held.Count)
        return true;
  return false;
}
TFileOwnership IFile::Ownership() { return {}; }
int IFile::ClaimShareMode(const TShareMode&) { return LockSupportError; }

std::unique_ptr<TFileMapping> IFile::MapForReading(std::int64_t, std::int64_t) { return nullptr; }

// weakly_canonical resolves the part that exists; on error, absolute() at least anchors the path;
// if that fails too, Path comes back unchanged.
std::string IFileSystem::RealPath(const std::string& Path) {
  if (Path.empty()) return Path;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(Path, ec);
  if (ec) {
    ec.clear();
    path = std::filesystem::absolute(Path, ec);
    if (ec) return Path;
  }
  return path.string();
}

std::int64_t IFileSystem::FreeDiskSpace(const std::string& Path) {
  std::error_code ec;
  // An empty Path is measured at the current folder.
  std::filesystem::path path = std::filesystem::absolute(Path.empty() ? "." : Path, ec);
  if (ec) RaiseOSError(ec.value(), "Free disk space of " + Path);
  // The file to be made, or the folders on the way to it, may not exist yet.
  while (!std::filesystem::exists(path, ec) && path.has_relative_path()) path = path.parent_path();
  struct statvfs figures {};
  if (::statvfs(path.c_str(), &figures) != 0) RaiseLastOSError("Free disk space of " + Path);
  // f_bavail excludes the blocks kept for the superuser, and f_frsize is the unit they are counted
  // in.
  return static_cast<std::int64_t>(figures.f_bavail) * static_cast<std::int64_t>(figures.f_frsize);
}

namespace {

// nullptr means no test installed one; nothing guards this against concurrent use.
IFileSystem* current = nullptr;

}  // namespace

IFileSystem& FileSystem() { return current != nullptr ? *current : PosixFileSystem(); }

// The previous pointer may be nullptr, and the destructor puts it back, so nested installs must
// end in reverse order.
ScopedFileSystem::ScopedFileSystem(IFileSystem& FileSystem) : previous_(current) {
  current = &FileSystem;
}

ScopedFileSystem::~ScopedFileSystem() { current = previous_; }

}  // namespace os
