// The operating system's file system behind every operation, for tests that
// change one or two of them (a failing flush, a full disk, a refused open).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/File.h"

namespace testsupport {

// Each method hands its arguments unchanged to the file system from Inner() and returns its
// answer, so a test subclass overrides only the operations it wants to change and calls the base
// method for the rest.
class TForwardingFileSystem : public os::IFileSystem {
 public:
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access, os::TFileCreation Creation,
                                  std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    // Like goes through as given, null included, so ownership copying is decided by the inner file
    // system alone.
    return Inner().Open(Path, Access, Creation, Permissions, Like);
  }
  std::string CreateTemporary(const std::string& Prefix) override { return Inner().CreateTemporary(Prefix); }
  std::unique_ptr<os::IFile> OpenTemporary(const std::string& Name) override { return Inner().OpenTemporary(Name); }
  std::unique_ptr<os::IFile> NewTemporary(const std::string& Prefix) override { return Inner().NewTemporary(Prefix); }
  void Remove(const std::string& Path) override { Inner().Remove(Path); }
  void Rename(const std::string& From, const std::string& To, os::TRenameMode Mode) override {
    Inner().Rename(From, To, Mode);
  }
  void SyncDirectory(const std::string& Path) override { Inner().SyncDirectory(Path); }
  bool Exists(const std::string& Path) override { return Inner().Exists(Path); }
  bool SameFile(const std::string& A, const std::string& B) override { return Inner().SameFile(A, B); }
  std::string RealPath(const std::string& Path) override { return Inner().RealPath(Path); }
  std::int64_t FreeDiskSpace(const std::string& Path) override { return Inner().FreeDiskSpace(Path); }

 protected:
  // Protected so that a subclass's override can still reach the real operation, for example to
  // refuse some opens and forward the others; the class keeps no state of its own.
  static os::IFileSystem& Inner() { return os::PosixFileSystem(); }
};

}  // namespace testsupport
