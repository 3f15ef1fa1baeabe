// File operations whose renames may answer as across file systems (EXDEV),
// which sends a move through its copy; the rest is the fault-injecting seam's.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/FaultInjectingFileOperations.h"

namespace apptest {

// Passes every call through to Inner, so faults set up on Inner still apply; only Rename can be
// made to fail as if source and target lay on different file systems.
class TCrossDeviceFiles final : public IFileOperations {
 public:
  TFaultInjectingFileOperations Inner;
  // While true, Rename fails without reaching Inner, so code that falls back to copying on that
  // error takes its copy path.
  bool CrossDevice = false;

  TCopyResult Copy(const std::string& S, const std::string& T, bool R, const TCopyProgress& P) override {
    return Inner.Copy(S, T, R, P);
  }
  std::error_code Rename(const std::string& From, const std::string& To) override {
    // In the generic category, the code compares equal to std::errc::cross_device_link.
    if (CrossDevice) return {EXDEV, std::generic_category()};
    return Inner.Rename(From, To);
  }
  // Not subject to CrossDevice: a replacing rename still reaches Inner and keeps its faults.
  std::error_code RenameReplacing(const std::string& From, const std::string& To) override {
    return Inner.RenameReplacing(From, To);
  }
  std::error_code Remove(const std::string& Path) override { return Inner.Remove(Path); }
  std::error_code CreateFolder(const std::string& Path) override { return Inner.CreateFolder(Path); }
  std::error_code RemoveEmptyFolder(const std::string& Path) override { return Inner.RemoveEmptyFolder(Path); }
  bool FileExists(const std::string& Path) override { return Inner.FileExists(Path); }
  bool FolderExists(const std::string& Path) override { return Inner.FolderExists(Path); }
  bool SameFile(const std::string& A, const std::string& B) override { return Inner.SameFile(A, B); }
  std::optional<rtl::TDateTime> LastWriteTime(const std::string& Path) override {
    return Inner.LastWriteTime(Path);
  }
  std::vector<std::string> ListFolder(const std::string& Folder, TListKind Kind) override {
    return Inner.ListFolder(Folder, Kind);
  }
};

}  // namespace apptest
