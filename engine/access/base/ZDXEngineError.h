// EZDXEngineError: what the dataset components raise after a cursor operation
// that left a non-zero result code (the edit, post, delete and cancel paths of the
// local cursor answer with codes, not exceptions).
//
// It is a data-access error (EDatabaseError), so a host that catches those sees
// record conflicts too. ErrorMessage is the fixed text of the code; code -8 (an
// exception while filling autoincrement values or checking constraints) carries
// the cursor's own text instead, and a code outside -1 .. -13 has no text. The
// message reads "Zedaxon Engine Error # <code> <text>".
//
// Immutable after construction; safe to read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/DatabaseError.h"

class EZDXEngineError : public data::EDatabaseError {
 public:
  // CursorErrorMessage is used only for code -8.
  EZDXEngineError(std::int32_t ErrorCode, const std::string& CursorErrorMessage);

  std::int32_t ErrorCode;
  std::string ErrorMessage;
};

// The fixed text of a cursor result code; empty for -8 (the cursor's text stands
// there) and for any code the cursor never leaves.
std::string EngineErrorText(std::int32_t ErrorCode);

// Raises EZDXEngineError(ErrorCode, ErrorText).
[[noreturn]] void RaiseEngineError(std::int32_t ErrorCode, const std::string& ErrorText);
// RaiseEngineError unless ErrorCode is 0.
void CheckEngineError(std::int32_t ErrorCode, const std::string& ErrorText);
