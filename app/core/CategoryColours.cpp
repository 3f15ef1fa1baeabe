/*
 * Picks a new category's default colour from a fixed 31-entry table by its number, and tells the
 * two system-colour entries apart from plain colours through the same SystemColour values.
 */
#include "app/core/CategoryColours.h"

#include <array>

namespace {

constexpr std::int32_t SystemColour(std::int32_t Index) {
  return static_cast<std::int32_t>(0xFF000000u | static_cast<std::uint32_t>(Index));
}

constexpr std::array<std::int32_t, 31> DefaultColours{
    255,      16776960, 32768,    11823615, 32896,    SystemColour(29), 8388736,  8421376,
    8421504,  11829830, 12632256, 3145645,  16776960, 65280,    SystemColour(26), 65535,
    16711680, 16711935, 36095,    12639424, 9234160,  15780518, 5275647,  128,
    11186720, 10789024, 12695295, 13828244, 8388608,  8034025,  9125192};

}  // namespace

std::int32_t neuefarbeist(std::int32_t Nr) {
  std::int32_t entry = 8;
  // Example: Nr 40 falls in 32 to 62 and takes entry 9, index 8; Nr 0 or 63 keeps entry 8, index
  // 7.
  if (Nr >= 1 && Nr <= 31) entry = Nr;
  if (Nr >= 32 && Nr <= 62) entry = Nr - 31;
  return DefaultColours[static_cast<std::size_t>(entry - 1)];
}

std::optional<TSystemColourRole> SystemColourRole(std::int32_t Colour) {
  if (Colour == SystemColour(29)) return TSystemColourRole::Highlight;
  if (Colour == SystemColour(26)) return TSystemColourRole::Link;
  return std::nullopt;
}
