#include "app/core/Version.h"

// The build passes the project version's parts (app/core/CMakeLists.txt).
#ifndef PAPYRANT_VERSION_MAJOR
#error "PAPYRANT_VERSION_MAJOR is not defined by the build"
#endif

std::string GetCurrentVersion_str() {
  return "Version " + std::to_string(PAPYRANT_VERSION_MAJOR) + "." +
         std::to_string(PAPYRANT_VERSION_MINOR) + "." + std::to_string(PAPYRANT_VERSION_PATCH);
}
