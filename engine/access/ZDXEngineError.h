// EZDXEngineError: what the dataset components raise after a cursor operation
// that left a non-zero result code (the edit, post, delete and cancel paths of the
// local cursor answer with codes, not exceptions).
//
// ErrorMessage is the fixed text of the code; code -8 (an exception while filling
// autoincrement values or checking constraints) carries the cursor's own text
// instead. The message reads "Zedaxon Engine Error # <code> <text>".
//
// Immutable after construction; safe to read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"

class EZDXEngineError : public rtl::Exception {
 public:
  // CursorErrorMessage is used only for code -8.
  EZDXEngineError(std::int32_t ErrorCode, const std::string& CursorErrorMessage);

  std::int32_t ErrorCode;
  std::string ErrorMessage;
};

// The fixed text of a cursor result code; -8 has none of its own (empty), and a
// code the cursor never leaves answers "Unknown engine error".
std::string EngineErrorText(std::int32_t ErrorCode);
