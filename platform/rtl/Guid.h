// Random (version 4) GUIDs in their text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rtl {

using Guid = std::array<std::uint8_t, 16>;

Guid NewGuid();
std::string GuidToString(const Guid& guid);
inline std::string NewGuidString() { return GuidToString(NewGuid()); }

}  // namespace rtl
