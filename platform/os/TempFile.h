// Temporary files: created with an unpredictable name, mode 0600, in the user's
// temporary folder. Opening one for use goes through the file system
// (IFileSystem::OpenTemporary), which removes its name at once so that it vanishes
// when it closes (also after a crash).
//
// Thread safety: free functions without shared state; safe from any thread.
#pragma once

#include <string>

namespace os {

// The folder for temporary files: $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryDirectory();

// FileSystem().CreateTemporary(Prefix): a new empty file in TemporaryDirectory()
// whose name begins with Prefix and six random characters, mode 0600; answers its
// full path. Raises os::EOSError when the file cannot be created.
std::string CreateTemporaryFile(const std::string& Prefix);

}  // namespace os
