#include "platform/rtl/Guid.h"

#include "platform/rtl/Random.h"

namespace rtl {

Guid NewGuid() {
  Guid g;
  RandomBytes(g.data(), g.size());
  g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string GuidToString(const Guid& g) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "{";
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[g[i] >> 4];
    s += hex[g[i] & 0x0F];
  }
  s += '}';
  return s;
}

}  // namespace rtl
