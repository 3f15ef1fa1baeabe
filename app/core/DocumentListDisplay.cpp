/*
 * Builds the count header of the document list and its short form, and picks black or white text
 * for a category colour.
 */
#include "app/core/DocumentListDisplay.h"

#include "platform/text/Utf.h"

namespace app {

std::string DocumentCountText(std::string_view Kategorie, std::int64_t Count, std::string_view CountSuffix) {
  std::string out(Kategorie);
  out += "   ";
  out += std::to_string(Count);
  out += "  ";
  out += CountSuffix;
  return out;
}

std::string MiniCountText(std::string_view CountText) {
  // A header of 56 characters stays whole; one of 57 becomes its first 53 characters and " ...".
  if (text::CodePointCount(CountText) < 57) return std::string(CountText);
  return std::string(CountText.substr(0, text::Utf8PrefixBytes(CountText, 53))) + " ...";
}

int KontrastFarbe(int Color) {
  const auto value = static_cast<std::uint32_t>(Color);
  const double r = value & 0xFF;
  const double g = (value >> 8) & 0xFF;
  const double b = (value >> 16) & 0xFF;
  // Pure red (255) gives 0.2126, dark, so white text; 16777215 gives 1.0, so black.
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 <= 0.5 ? 16777215 : 0;
}

}  // namespace app
