#include "platform/os/FileReplace.h"

#include <cerrno>
#include <filesystem>

#include "platform/os/File.h"
#include "platform/os/OSError.h"

std::string FolderOf(const std::string& FileName) {
  const std::string folder = std::filesystem::path(FileName).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::unique_ptr<os::IFile> CreatePartial(const std::string& FileName, std::string& Partial) {
  constexpr int kMostAttempts = 100;
  for (int i = 0;; ++i) {
    Partial = FileName + ".tmp" + (i == 0 ? std::string() : std::to_string(i));
    try {
      return os::FileSystem().Open(Partial, os::TFileAccess::ReadWrite, os::TFileCreation::CreateNew);
    } catch (const os::EOSError& e) {
      if (e.ErrorCode != EEXIST || i + 1 == kMostAttempts) throw;
    }
  }
}

void WriteFileAtomically(const std::string& FileName, const std::function<void(os::IFile&)>& Fill) {
  os::IFileSystem& fs = os::FileSystem();
  std::string partial;
  std::unique_ptr<os::IFile> out = CreatePartial(FileName, partial);
  try {
    Fill(*out);
    out->Sync();
    out->Close();
    fs.Rename(partial, FileName, os::TRenameMode::Replace);
  } catch (...) {
    try {
      out.reset();
      if (fs.Exists(partial)) fs.Remove(partial);
    } catch (const std::exception&) {
      // The failure that led here is what the caller hears.
    }
    throw;
  }
  fs.SyncDirectory(FolderOf(FileName));
}
