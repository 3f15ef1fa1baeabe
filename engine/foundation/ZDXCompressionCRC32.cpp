#include "engine/foundation/ZDXCompressionCRC32.h"

#include <zlib.h>

std::uint32_t CalcCRC32(std::uint32_t StartValue, const void* Buffer, std::uint32_t Size) {
  // zlib inverts the register before and after its loop over the same table, so
  // undoing both inversions gives the plain register update at zlib's speed.
  if (Size == 0) return StartValue;
  const auto crc = ::crc32_z(static_cast<uLong>(~StartValue & 0xFFFFFFFFu),
                             static_cast<const Bytef*>(Buffer), Size);
  return ~static_cast<std::uint32_t>(crc);
}
