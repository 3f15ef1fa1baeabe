// What the document list's headers and colour cells show, apart from the rows:
// the count header and its shortened form in the mini window, and the text
// colour that stays readable on a category's colour. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The count header of the name column: category, "   ", the number of
// documents, "  " and the count suffix.
std::string DocumentCountText(std::string_view Kategorie, std::int64_t Count, std::string_view CountSuffix);

// The count header as the mini window's narrow column shows it: from 57
// characters on, the first 53 followed by " ...".
std::string MiniCountText(std::string_view CountText);

// White (16777215) on a dark colour, black (0) on a light one: the relative
// luminance (0.2126 R + 0.7152 G + 0.0722 B) / 255 at most 0.5 counts as dark.
// R, G and B are the low, middle and high bytes of Color.
int KontrastFarbe(int Color);

}  // namespace app
