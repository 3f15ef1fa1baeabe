// Where tests make their files and folders: where the engine makes its own temporary
// files (os::TemporaryDirectory: $TMPDIR when it is set and not empty, else /tmp).
// The test command points TMPDIR at a memory-backed folder where the machine has one.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/TempFile.h"

namespace testsupport {

// The folder under which a test makes its own.
inline std::string TempRoot() { return os::TemporaryDirectory(); }

// "<TempRoot()>/<Prefix>XXXXXX": a pattern for mkdtemp or mkstemp, which replace the
// X's with random characters.
inline std::string TempPattern(std::string_view Prefix) {
  return TempRoot() + "/" + std::string(Prefix) + "XXXXXX";
}

}  // namespace testsupport
