/*
 * Replaces a file's content through a new file beside it: CreatePartial creates the first free
 * temporary name exclusively, WriteFileAtomically has the caller fill it, then flushes, closes and
 * renames it over the target and flushes the folder. Any failure before the rename deletes the
 * temporary file. The line helpers read a file whole and split it, or join lines and write them
 * this way.
 */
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
  // Names run ".tmp", ".tmp1" … ".tmp99"; only EEXIST moves to the next one, and the hundredth
  // EEXIST is rethrown.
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
    // Flushed before the rename, so the new name never points at content still unwritten.
    out->Sync();
    out->Close();
    fs.Rename(partial, FileName, os::TRenameMode::Replace);
  } catch (...) {
    try {
      // Closed first, so the temporary file is no longer open when it is removed.
      out.reset();
      if (fs.Exists(partial)) fs.Remove(partial);
    } catch (const std::exception&) {
      // The failure that led here is what the caller hears.
    }
    throw;
  }
  // Runs after the rename: if it fails, the error is raised though the file is already replaced.
  fs.SyncDirectory(FolderOf(FileName));
}

std::vector<std::string> ReadFileLines(const std::string& FileName) {
  std::string bytes;
  {
    std::unique_ptr<os::IFile> file =
        os::FileSystem().Open(FileName, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    bytes.resize(static_cast<std::size_t>(file->Size()));
    file->ReadExactAt(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    // "a\r\nb" yields "a" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // A final LF makes start equal the size, so no empty last line is added.
    start = end + 1;
  }
  return lines;
}

void WriteFileLines(const std::string& FileName, const std::vector<std::string>& Lines,
                    const std::string& LineBreak) {
  std::string bytes;
  for (const std::string& line : Lines) bytes += line + LineBreak;
  WriteFileAtomically(FileName, [&](os::IFile& File) {
    File.WriteAt(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
  });
}
