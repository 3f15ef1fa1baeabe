/*
 * Builds the error raised for a non-zero cursor result code; its message joins a prefix, the code
 * and a text, which for crPostException is the cursor's own message.
 */
#include "engine/access/base/ZDXEngineError.h"

#include "engine/storage/table/ZDXCursorResult.h"

namespace {

std::string TextOf(std::int32_t code, const std::string& cursorMessage) {
  return code == crPostException ? cursorMessage : EngineErrorText(code);
}

}  // namespace

std::string EngineErrorText(std::int32_t ErrorCode) {
  // Codes below crTableLocked or above crInsertFailed get no text.
  if (ErrorCode > crInsertFailed || ErrorCode < crTableLocked) return {};
  return ZDXCursorResultText(ErrorCode);
}

// TextOf is evaluated twice, which gives the message and ErrorMessage the same text.
EZDXEngineError::EZDXEngineError(std::int32_t ErrorCode_, const std::string& CursorErrorMessage)
    : data::EDatabaseError("Zedaxon Engine Error # " + std::to_string(ErrorCode_) + " " +
                           TextOf(ErrorCode_, CursorErrorMessage)),
      ErrorCode(ErrorCode_),
      ErrorMessage(TextOf(ErrorCode_, CursorErrorMessage)) {}

void RaiseEngineError(std::int32_t ErrorCode, const std::string& ErrorText) {
  throw EZDXEngineError(ErrorCode, ErrorText);
}

void CheckEngineError(std::int32_t ErrorCode, const std::string& ErrorText) {
  if (ErrorCode != 0) RaiseEngineError(ErrorCode, ErrorText);
}
