/*
 * Carries out the file work of the document operations over an os::IFileSystem seam, the real one
 * by default or one a test injects. The public methods report failures as error codes or copy
 * results rather than exceptions. Copy writes into a fresh part file beside the target, reserves
 * its space, and copies in chunks while Progress can watch or stop it. It then syncs the part
 * file, checks its size, renames it into place and syncs the folder; on a failure it removes the
 * part file. The folder, existence, time and listing helpers call std::filesystem or POSIX
 * directly, outside the seam.
 */
#include "app/core/FileOperations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "app/core/AppClock.h"
#include "platform/os/File.h"
#include "platform/rtl/Random.h"

namespace fs = std::filesystem;

namespace {

// The largest buffer a copy uses, 1 MiB; smaller files get a buffer sized to the file.
constexpr std::int64_t CopyChunk = 1 << 20;

std::error_code ErrnoCode(int Value) { return {Value, std::generic_category()}; }

// A name beside Target that no file has; the copy is written under it first.
std::unique_ptr<os::IFile> NewPartFile(os::IFileSystem& FileSystem, const std::string& Target,
                                       std::string& Name) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    std::string suffix;
    // The count leaves out the terminating null, giving 36 choices per letter; a target
    // "Brief.pdf" gets a part name like "Brief.pdf.~k3x9a0".
    for (int i = 0; i < 6; ++i) suffix += Letters[rtl::RandomBelow(sizeof(Letters) - 1)];
    Name = Target + ".~" + suffix;
    try {
      // CreateNew never opens an existing file, so a part name is used only when this call made
      // the file.
      return FileSystem.Open(Name, os::TFileAccess::Write, os::TFileCreation::CreateNew);
    } catch (const os::EOSError& e) {
      // Only a name clash is retried, up to 101 attempts in all; any other error goes straight to
      // the caller.
      if (e.ErrorCode != EEXIST || attempt >= 100) throw;
    }
  }
}

}  // namespace

TFileOperations::TFileOperations(os::IFileSystem& FileSystem) : file_system_(FileSystem) {}

TFileOperations::TFileOperations() : TFileOperations(os::FileSystem()) {}

TCopyResult TFileOperations::Copy(const std::string& Source, const std::string& Target,
                                  bool Replace, const TCopyProgress& Progress) {
  // This early check answers quickly. A target that appears later is still caught by the
  // no-replace rename below.
  if (!Replace && file_system_.Exists(Target))
    return {TCopyStatus::TargetExists, ErrnoCode(EEXIST)};
  std::string partName;
  std::unique_ptr<os::IFile> part;
  try {
    std::unique_ptr<os::IFile> source =
        file_system_.Open(Source, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    const std::int64_t total = source->Size();
    part = NewPartFile(file_system_, Target, partName);
    // A disk too full for the copy says so before the first byte is written,
    // and the file gets its blocks in one piece.
    part->Allocate(0, total);
    // One byte more than the file, or than a chunk. A 300-byte file gets a 301-byte buffer: the
    // first read returns 300 and the second returns 0. An empty file gets 1 byte.
    std::vector<char> buffer(static_cast<std::size_t>(std::min(total, CopyChunk)) + 1);
    std::int64_t copied = 0;
    // Progress hears (0, total) before any byte moves, so answering false cancels before the first
    // read.
    bool go = !Progress || Progress(0, total);
    while (go) {
      const std::int64_t read =
          source->ReadAt(buffer.data(), static_cast<std::int64_t>(buffer.size()), copied);
      // The end is found by a zero-length read, not by reaching total.
      if (read == 0) break;
      part->WriteAt(buffer.data(), read, copied);
      copied += read;
      if (Progress) go = Progress(copied, total);
    }
    if (!go) {
      // The part file is closed before it is removed.
      part.reset();
      file_system_.Remove(partName);
      return {TCopyStatus::Cancelled, {}};
    }
    part->Sync();
    // A copy that does not hold every byte read (a file system that lost a
    // write without telling) must never take the target's name.
    if (part->Size() != copied) throw os::EOSError(EIO, "copy incomplete");
    part->Close();
    part.reset();
    std::error_code ignored;
    // Copies the source's modification time. Errors are ignored, so a time that cannot be read or
    // set does not fail the copy.
    fs::last_write_time(partName, fs::last_write_time(Source, ignored), ignored);
    file_system_.Rename(partName, Target,
                        Replace ? os::TRenameMode::Replace : os::TRenameMode::NoReplace);
    // Once the rename has succeeded, the handler no longer tries to remove the part file.
    partName.clear();
    // Syncing the folder makes the new name durable; a target without a folder part uses the
    // current folder.
    file_system_.SyncDirectory(fs::path(Target).parent_path().empty()
                                   ? std::string(".")
                                   : fs::path(Target).parent_path().string());
    return {TCopyStatus::Copied, {}};
  } catch (const os::EOSError& e) {
    part.reset();
    if (!partName.empty()) {
      try {
        file_system_.Remove(partName);
      } catch (const os::EOSError&) {
        // The copy failed already; a part file that cannot go is left to the user.
      }
    }
    // An EEXIST from the no-replace rename is reported the same way as the early check, as
    // TargetExists.
    if (e.ErrorCode == EEXIST && !Replace) return {TCopyStatus::TargetExists, ErrnoCode(EEXIST)};
    return {TCopyStatus::Failed, ErrnoCode(e.ErrorCode)};
  }
}

std::error_code TFileOperations::Rename(const std::string& From, const std::string& To) {
  try {
    file_system_.Rename(From, To, os::TRenameMode::NoReplace);
    return {};
  } catch (const os::EOSError& e) {
    return ErrnoCode(e.ErrorCode);
  }
}

std::error_code TFileOperations::RenameReplacing(const std::string& From, const std::string& To) {
  try {
    file_system_.Rename(From, To, os::TRenameMode::Replace);
    const fs::path folder = fs::path(To).parent_path();
    // Unlike Rename, a replacing rename also syncs the target's folder.
    file_system_.SyncDirectory(folder.empty() ? std::string(".") : folder.string());
    return {};
  } catch (const os::EOSError& e) {
    return ErrnoCode(e.ErrorCode);
  }
}

std::error_code TFileOperations::Remove(const std::string& Path) {
  // A folder is refused with EISDIR before the seam is asked.
  if (FolderExists(Path)) return ErrnoCode(EISDIR);
  try {
    file_system_.Remove(Path);
    return {};
  } catch (const os::EOSError& e) {
    return ErrnoCode(e.ErrorCode);
  }
}

std::error_code TFileOperations::CreateFolder(const std::string& Path) {
  std::error_code error;
  fs::create_directories(Path, error);
  // An existing folder counts as success; an existing path that is not a folder is reported as
  // ENOTDIR.
  if (!error && !fs::is_directory(Path, error) && !error) error = ErrnoCode(ENOTDIR);
  return error;
}

std::error_code TFileOperations::RemoveEmptyFolder(const std::string& Path) {
  // rmdir only removes empty folders; a folder with entries answers errno, such as ENOTEMPTY.
  if (::rmdir(Path.c_str()) != 0) return ErrnoCode(errno);
  return {};
}

bool TFileOperations::FileExists(const std::string& Path) {
  std::error_code error;
  // An error reads as false. A symbolic link to a regular file counts, because the check follows
  // links.
  return fs::is_regular_file(Path, error);
}

bool TFileOperations::FolderExists(const std::string& Path) {
  std::error_code error;
  return fs::is_directory(Path, error);
}

bool TFileOperations::SameFile(const std::string& A, const std::string& B) {
  std::error_code error;
  // If either path cannot be checked, for example because it is missing, the answer is false.
  const bool same = fs::equivalent(A, B, error);
  return !error && same;
}

std::optional<rtl::TDateTime> TFileOperations::LastWriteTime(const std::string& Path) {
  struct stat info {};
  if (::stat(Path.c_str(), &info) != 0) return std::nullopt;
  // Nanoseconds are truncated to milliseconds: 123456789 ns gives 123 ms.
  return LocalDateTime(info.st_mtim.tv_sec, static_cast<int>(info.st_mtim.tv_nsec / 1000000));
}

std::vector<std::string> TFileOperations::ListFolder(const std::string& Folder, TListKind Kind) {
  std::vector<std::string> names;
  std::error_code error;
  // An error opening or advancing the listing ends it with the names collected so far; entries
  // whose kind cannot be read are skipped.
  for (fs::directory_iterator it(Folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    const bool wanted = Kind == TListKind::Folders ? it->is_directory(kindError)
                                                   : it->is_regular_file(kindError);
    if (wanted && !kindError) names.push_back(it->path().filename().string());
  }
  // Sorted by byte order of the names.
  std::sort(names.begin(), names.end());
  return names;
}
