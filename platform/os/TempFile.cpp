#include "platform/os/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/OSError.h"

namespace os {

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  std::string result(dir);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string CreateTemporaryFile(const std::string& Prefix) {
  const std::string dir = TemporaryDirectory();
  std::string pattern = dir + "/" + Prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) RaiseLastOSError("Cannot create a temporary file in " + dir);
  ::close(fd);
  return std::string(name.data());
}

int OpenTemporaryFile(const std::string& Name) {
  const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    error = EPERM;
  } else if (::ftruncate(fd, 0) != 0 || ::unlink(Name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace os
