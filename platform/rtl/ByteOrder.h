// Little-endian packed reads and writes of stored integers and doubles.
//
// Stored structures are read and written with explicit byte copies, never by
// casting a pointer into a buffer: the buffers carry no alignment guarantee.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rtl {

template <typename T>
  requires(std::is_arithmetic_v<T>)
inline T ReadLE(const void* source) {
  using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
            std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  static_assert(sizeof(T) == sizeof(U) || std::is_same_v<T, long double>);
  if constexpr (std::is_same_v<T, long double> || std::endian::native == std::endian::little) {
    // The stored order is the machine's: one unaligned load.
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
  } else {
    const auto* p = static_cast<const std::uint8_t*>(source);
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(p[i]) << (8 * i);
    return std::bit_cast<T>(bits);
  }
}

template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, long double>)
inline void WriteLE(void* dest, T value) {
  using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
            std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dest, &value, sizeof value);
    return;
  }
  U bits = std::bit_cast<U>(value);
  auto* p = static_cast<std::uint8_t*>(dest);
  for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace rtl
