// Eight bytes of a text at a time, for comparing names without regard to the case
// of ASCII letters: names are compared far more often than they are made, mostly
// against names of the same length, and mostly ASCII.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <cstring>

namespace rtl {

inline constexpr std::uint64_t kAsciiWordOnes = 0x0101010101010101ULL;
// The high bit of each byte: set in a word that holds a byte outside ASCII.
inline constexpr std::uint64_t kAsciiWordHighBits = 0x80 * kAsciiWordOnes;

// Bytes At[0..7] as one word (any alignment, the byte order of the machine).
inline std::uint64_t LoadAsciiWord(const char* At) {
  std::uint64_t w;
  std::memcpy(&w, At, sizeof w);
  return w;
}

// Bytes At[0..3] as the low half of a word, zero above.
inline std::uint64_t LoadAsciiHalfWord(const char* At) {
  std::uint32_t w;
  std::memcpy(&w, At, sizeof w);
  return w;
}

// W with each byte 'a'..'z' made 'A'..'Z'; every other byte (also those of 0x80
// and above) stays. No byte's sum below carries into the next: each is at most
// 0x7F + 0x1F.
inline std::uint64_t AsciiUpperWord(std::uint64_t W) {
  const std::uint64_t low7 = W & (0x7F * kAsciiWordOnes);
  const std::uint64_t fromA = low7 + (0x80 - 'a') * kAsciiWordOnes;      // high bit: at least 'a'
  const std::uint64_t pastZ = low7 + (0x80 - ('z' + 1)) * kAsciiWordOnes;  // high bit: above 'z'
  const std::uint64_t lower = fromA & ~pastZ & ~W & kAsciiWordHighBits;
  return W ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

}  // namespace rtl
