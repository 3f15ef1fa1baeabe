// A rename that never replaces an existing target, also on file systems that
// refuse renameat2's RENAME_NOREPLACE (NFS, CIFS, some FUSE file systems answer
// EINVAL or ENOSYS). There the file gets its new name by link(2), which fails
// with EEXIST rather than replace, and then loses the old one by unlink(2).
// Where links are not supported either, the rename is refused (ENOTSUP): a look
// for the target followed by a plain rename would replace a file that appears
// between the two.
//
// The three system calls are a seam, so tests can play a file system that
// refuses one of them. Thread safety: none of its own; the calls are the
// system's.
#pragma once

#include <functional>
#include <string>

namespace os {

// Each call answers 0 or the errno value of its failure.
struct TNoReplaceCalls {
  std::function<int(const char* From, const char* To)> RenameNoReplace;  // renameat2 with RENAME_NOREPLACE
  std::function<int(const char* From, const char* To)> Link;
  std::function<int(const char* Path)> Unlink;
};

// The operating system's calls.
const TNoReplaceCalls& SystemNoReplaceCalls();

// Renames From to To unless To exists; answers 0 or an errno value (EEXIST
// when To exists, ENOTSUP when the file system can guarantee neither way).
// A failure leaves From under its old name and To as it was.
int RenameNoReplace(const std::string& From, const std::string& To,
                    const TNoReplaceCalls& Calls = SystemNoReplaceCalls());

}  // namespace os
