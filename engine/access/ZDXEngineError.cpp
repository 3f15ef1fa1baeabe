#include "engine/access/ZDXEngineError.h"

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

std::string TextOf(std::int32_t code, const std::string& cursorMessage) {
  return code == -8 ? cursorMessage : EngineErrorText(code);
}

}  // namespace

std::string EngineErrorText(std::int32_t ErrorCode) {
  if (ErrorCode <= -1 && ErrorCode >= -13) return kTexts[static_cast<std::size_t>(-ErrorCode - 1)];
  return "Unknown engine error";
}

EZDXEngineError::EZDXEngineError(std::int32_t ErrorCode_, const std::string& CursorErrorMessage)
    : rtl::Exception("Zedaxon Engine Error # " + std::to_string(ErrorCode_) + " " +
                     TextOf(ErrorCode_, CursorErrorMessage)),
      ErrorCode(ErrorCode_),
      ErrorMessage(TextOf(ErrorCode_, CursorErrorMessage)) {}
