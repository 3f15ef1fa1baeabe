// The default colours of new document categories. Colours are stored as the
// original platform's TColor values: 0x00BBGGRR for a plain colour, or a system
// colour (0xFF000000 + its index) that the display resolves from its palette.
#pragma once

#include <cstdint>
#include <optional>

// The default colour of category number Nr: the 31-colour table at Nr for 1 to
// 31, at Nr - 31 for 32 to 62, and entry 8 for any other number. Entries 6 and
// 15 are the system colours 29 and 26.
std::int32_t neuefarbeist(std::int32_t Nr);

// The palette colour a system colour stands for on this display.
enum class TSystemColourRole : std::uint8_t {
  Highlight,  // system colour 29, the menu highlight
  Link,       // system colour 26, the "hot light" of links
};
// The role of a system colour of the table; nothing for a plain colour or a
// system colour the program does not use.
std::optional<TSystemColourRole> SystemColourRole(std::int32_t Colour);
