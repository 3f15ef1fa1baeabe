// The program's version text, from the build's project version.
#pragma once

#include <string>

// "Version " + major + "." + minor + "." + patch (a missing part reads 0).
std::string GetCurrentVersion_str();
