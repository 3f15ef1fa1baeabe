// A file system that forwards to the real one but reports a free space of the
// test's choosing on every drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/File.h"

namespace accesstest {

class TSmallDiskFileSystem final : public os::IFileSystem {
 public:
  std::int64_t Free = 0;

  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access, os::TFileCreation Creation,
                                  std::uint32_t Permissions) override {
    return inner_.Open(Path, Access, Creation, Permissions);
  }
  std::string CreateTemporary(const std::string& Prefix) override { return inner_.CreateTemporary(Prefix); }
  std::unique_ptr<os::IFile> OpenTemporary(const std::string& Name) override { return inner_.OpenTemporary(Name); }
  std::unique_ptr<os::IFile> NewTemporary(const std::string& Prefix) override { return inner_.NewTemporary(Prefix); }
  void Remove(const std::string& Path) override { inner_.Remove(Path); }
  void Rename(const std::string& From, const std::string& To, os::TRenameMode Mode) override {
    inner_.Rename(From, To, Mode);
  }
  void SyncDirectory(const std::string& Path) override { inner_.SyncDirectory(Path); }
  bool Exists(const std::string& Path) override { return inner_.Exists(Path); }
  bool SameFile(const std::string& A, const std::string& B) override { return inner_.SameFile(A, B); }
  std::string RealPath(const std::string& Path) override { return inner_.RealPath(Path); }
  std::int64_t FreeDiskSpace(const std::string&) override { return Free; }

 private:
  os::IFileSystem& inner_ = os::PosixFileSystem();
};

}  // namespace accesstest
