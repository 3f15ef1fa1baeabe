// The file work the program does on the user's documents and catalogues: copy
// with progress and cancel, rename that never replaces, remove, same-file test,
// last-write time, folder listing and creation. Core code uses this interface
// only, so a test runs it on a temporary folder and injects write faults
// (TFaultInjectingFileOperations).
//
// Failures are answers, not exceptions: each call tells what went wrong with an
// errno-based error code, because every caller turns a failure into a message
// box. Calls come from the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace os {
class IFileSystem;
}

enum class TCopyStatus : std::uint8_t {
  Copied,
  TargetExists,  // the target exists and replacing it was not allowed
  Cancelled,     // the progress callback said stop
  Failed,        // Error tells why
};

struct TCopyResult {
  TCopyStatus Status = TCopyStatus::Failed;
  std::error_code Error;  // set for Failed (and EEXIST for TargetExists)
  bool Copied() const { return Status == TCopyStatus::Copied; }
};

// Bytes copied so far and the source's size; answering false cancels the copy.
using TCopyProgress = std::function<bool(std::int64_t Copied, std::int64_t Total)>;

enum class TListKind : std::uint8_t { Folders, Files };

class IFileOperations {
 public:
  virtual ~IFileOperations() = default;

  // Copies Source to Target through a new file beside Target that takes Target's
  // name only when complete, flushed and of the bytes read, so a failed or cancelled copy leaves
  // neither a partial Target nor a stray file, and an existing Target stays as it
  // was. With Replace false an existing Target is refused (TargetExists) even if
  // it appears while copying. The copy keeps the source's last-write time.
  virtual TCopyResult Copy(const std::string& Source, const std::string& Target, bool Replace,
                           const TCopyProgress& Progress = {}) = 0;
  // Renames From to To; an existing To is refused with EEXIST, atomically.
  virtual std::error_code Rename(const std::string& From, const std::string& To) = 0;
  // Renames From over To in one step, replacing a file To; only for a
  // replacement the user confirmed. The folder is flushed after.
  virtual std::error_code RenameReplacing(const std::string& From, const std::string& To) = 0;
  // Removes the file From (not a folder).
  virtual std::error_code Remove(const std::string& Path) = 0;
  // Creates the folder Path and the missing folders above it; an existing folder
  // is no error.
  virtual std::error_code CreateFolder(const std::string& Path) = 0;
  // Removes the folder Path when it is empty; a folder with anything in it stays
  // (ENOTEMPTY).
  virtual std::error_code RemoveEmptyFolder(const std::string& Path) = 0;

  virtual bool FileExists(const std::string& Path) = 0;
  virtual bool FolderExists(const std::string& Path) = 0;
  // Whether A and B name the same existing file (also through other paths or links).
  virtual bool SameFile(const std::string& A, const std::string& B) = 0;
  // The file's last-write time in local time, nothing when it does not exist.
  virtual std::optional<rtl::TDateTime> LastWriteTime(const std::string& Path) = 0;
  // The names (not paths) of the folders or the regular files directly in
  // Folder, sorted by byte value; empty when Folder cannot be read.
  virtual std::vector<std::string> ListFolder(const std::string& Folder, TListKind Kind) = 0;
};

// The real operations over a file seam (the operating system's by default).
class TFileOperations : public IFileOperations {
 public:
  explicit TFileOperations(os::IFileSystem& FileSystem);
  TFileOperations();

  TCopyResult Copy(const std::string& Source, const std::string& Target, bool Replace,
                   const TCopyProgress& Progress = {}) override;
  std::error_code Rename(const std::string& From, const std::string& To) override;
  std::error_code RenameReplacing(const std::string& From, const std::string& To) override;
  std::error_code Remove(const std::string& Path) override;
  std::error_code CreateFolder(const std::string& Path) override;
  std::error_code RemoveEmptyFolder(const std::string& Path) override;
  bool FileExists(const std::string& Path) override;
  bool FolderExists(const std::string& Path) override;
  bool SameFile(const std::string& A, const std::string& B) override;
  std::optional<rtl::TDateTime> LastWriteTime(const std::string& Path) override;
  std::vector<std::string> ListFolder(const std::string& Folder, TListKind Kind) override;

 private:
  os::IFileSystem& file_system_;
};
