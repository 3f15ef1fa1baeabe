// Random (version 4) GUIDs in their text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {

using Guid = std::array<std::uint8_t, 16>;

// Sixteen bytes from the kernel each time: for whatever must not be guessed.
Guid NewGuid();
// A version 4 GUID no other call gives, in this process or any other, made
// without a kernel call: a random base drawn once per process (and again in a
// forked child, which would otherwise repeat its parent's names) plus a counter
// in its last six bytes. For names that must only never collide. Thread-safe.
Guid NewUniqueGuid();
// The text form's length, braces included.
constexpr std::size_t kGuidTextLength = 38;
std::string GuidToString(const Guid& guid);
// The text form appended to Text, which grows once.
void AppendGuidText(const Guid& guid, std::string& Text);
inline std::string NewGuidString() { return GuidToString(NewGuid()); }
inline std::string NewUniqueGuidString() { return GuidToString(NewUniqueGuid()); }

}  // namespace rtl
