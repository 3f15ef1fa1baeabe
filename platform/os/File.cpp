#include "platform/os/File.h"

#include <cerrno>

namespace os {

void IFile::ReadExactAt(void* Buffer, std::int64_t Count, std::int64_t Offset) {
  const std::int64_t n = ReadAt(Buffer, Count, Offset);
  if (n != Count)
    throw EFileIOError(EIO, OSErrorMessage(EIO, "Short read of " + Path()), n);
}

namespace {

IFileSystem* current = nullptr;

}  // namespace

IFileSystem& FileSystem() { return current != nullptr ? *current : PosixFileSystem(); }

ScopedFileSystem::ScopedFileSystem(IFileSystem& FileSystem) : previous_(current) {
  current = &FileSystem;
}

ScopedFileSystem::~ScopedFileSystem() { current = previous_; }

}  // namespace os
