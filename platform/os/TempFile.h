// Temporary files: created with an unpredictable name, mode 0600, in the user's
// temporary folder, and unlinked as soon as they are opened for use, so that they
// vanish when their descriptor closes (also after a crash).
//
// Thread safety: free functions without shared state; safe from any thread.
#pragma once

#include <string>

namespace os {

// The folder for temporary files: $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryDirectory();

// Creates a new empty file in TemporaryDirectory() whose name begins with Prefix
// followed by six random characters (never an existing file), with mode 0600, and
// answers its full path. Raises os::EOSError when the file cannot be created.
std::string CreateTemporaryFile(const std::string& Prefix);

// Opens the temporary file Name for reading and writing, empties it and removes its
// name, so the file lives exactly as long as the descriptor. A missing file is
// created with mode 0600. Refuses a symbolic link, a file that is not a regular
// file, a file of another user and a file with other hard links, so a name planted
// by someone else is never truncated. Answers the descriptor (close-on-exec), or -1
// with errno set.
int OpenTemporaryFile(const std::string& Name);

}  // namespace os
