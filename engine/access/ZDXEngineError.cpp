/*
 * Builds an engine error from a cursor result code. Both the exception's message and ErrorMessage
 * take the code's fixed text, except code -8, which has none of its own and takes the cursor's
 * message.
 */
#include "engine/access/ZDXEngineError.h"

#include "engine/storage/table/ZDXCursorResult.h"

namespace {

std::string TextOf(std::int32_t code, const std::string& cursorMessage) {
  return code == -8 ? cursorMessage : EngineErrorText(code);
}

}  // namespace

std::string EngineErrorText(std::int32_t ErrorCode) {
  return ZDXCursorResultText(ErrorCode);
}

EZDXEngineError::EZDXEngineError(std::int32_t ErrorCode_, const std::string& CursorErrorMessage)
    : rtl::Exception("Zedaxon Engine Error # " + std::to_string(ErrorCode_) + " " +
                     TextOf(ErrorCode_, CursorErrorMessage)),
      ErrorCode(ErrorCode_),
      ErrorMessage(TextOf(ErrorCode_, CursorErrorMessage)) {}
