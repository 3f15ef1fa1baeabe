// Where tests make their files and folders: under $TMPDIR when it is set and not
// empty, else under /tmp, as the engine's own temporary files (os::TemporaryDirectory).
// The test command points TMPDIR at a memory-backed folder where the machine has one.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace testsupport {

// The folder under which a test makes its own.
inline std::string TempRoot() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// "<TempRoot()>/<Prefix>XXXXXX": a pattern for mkdtemp or mkstemp, which replace the
// X's with random characters.
inline std::string TempPattern(std::string_view Prefix) {
  return TempRoot() + "/" + std::string(Prefix) + "XXXXXX";
}

}  // namespace testsupport
