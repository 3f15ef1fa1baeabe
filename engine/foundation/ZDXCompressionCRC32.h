// CRC-32 of the engine: the reflected polynomial 0xEDB88320 (the table of zlib and
// IEEE 802.3), started at a caller's value and without a final inversion. The
// engine always starts at 0, so its values differ from the usual CRC-32, which
// starts at 0xFFFFFFFF and inverts the result ("abc" gives 0xCA6598D0 here).
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>

// Continues the CRC StartValue over Size bytes at Buffer.
std::uint32_t CalcCRC32(std::uint32_t StartValue, const void* Buffer, std::uint32_t Size);
