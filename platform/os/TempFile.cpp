/*
 * Names the temporary folder from TMPDIR and leaves creating the file to the file system.
 */
#include "platform/os/TempFile.h"

#include <cstdlib>

#include "platform/os/File.h"

namespace os {

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  std::string result(dir);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string CreateTemporaryFile(const std::string& Prefix) {
  return FileSystem().CreateTemporary(Prefix);
}

}  // namespace os
