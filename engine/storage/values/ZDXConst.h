// Process-wide constant tables of the storage engine.
//
// Thread safety: immutable after static initialisation; safe from any thread.
#pragma once

#include <array>
#include <string_view>

// Display names of the page types, indexed by the stored page type code
// (TZDXPageType in ZDXDiskEngineFormat.h).
extern const std::array<std::string_view, 13> PageTypeNames;
