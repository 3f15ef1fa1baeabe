#include "platform/os/RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

int Answer(int Result) { return Result == 0 ? 0 : errno; }

// The answers of a file system that does not know the flag at all.
bool FlagUnsupported(int Error) { return Error == EINVAL || Error == ENOSYS || Error == ENOTSUP; }

// The answers of link(2) where the file system has no hard links (vfat says
// EPERM, others ENOTSUP or EOPNOTSUPP).
bool LinksUnsupported(int Error) {
  return Error == EPERM || Error == ENOTSUP || Error == EOPNOTSUPP || Error == ENOSYS;
}

}  // namespace

const TNoReplaceCalls& SystemNoReplaceCalls() {
  static const TNoReplaceCalls calls{
      [](const char* From, const char* To) {
        return Answer(::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE));
      },
      [](const char* From, const char* To) { return Answer(::link(From, To)); },
      [](const char* Path) { return Answer(::unlink(Path)); },
  };
  return calls;
}

int RenameNoReplace(const std::string& From, const std::string& To, const TNoReplaceCalls& Calls) {
  const int renamed = Calls.RenameNoReplace(From.c_str(), To.c_str());
  if (renamed == 0 || !FlagUnsupported(renamed)) return renamed;
  const int linked = Calls.Link(From.c_str(), To.c_str());
  if (linked != 0) return LinksUnsupported(linked) ? ENOTSUP : linked;
  if (const int unlinked = Calls.Unlink(From.c_str()); unlinked != 0) {
    // Two names would make a later removal of either keep the file: back to one.
    Calls.Unlink(To.c_str());
    return unlinked;
  }
  return 0;
}

}  // namespace os
