/*
 * Maps a cursor result code to its fixed text through a table indexed by the code's negation.
 */
#include "engine/storage/table/ZDXCursorResult.h"

#include <array>

namespace {

// Texts of the codes -1 to -13, in that order.
constexpr std::array<const char*, 13> kTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by another process",
    "Error deleting record - record was modified by another process",
    "Error updating record - record was deleted by another process",
    "Error deleting record - record was deleted by another process",
    "",
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

}  // namespace

std::string ZDXCursorResultText(std::int32_t Code) {
  // Code -1 reads entry 0 and -13 reads entry 12, and the range check keeps the index within the
  // table's 13 entries.
  if (Code <= -1 && Code >= -13) return kTexts[static_cast<std::size_t>(-Code - 1)];
  return "Unknown engine error";
}
