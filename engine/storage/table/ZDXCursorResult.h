// The result codes the editing operations of the local cursor leave in ErrorCode
// (0 for success) instead of raising, and the fixed text of each code that the
// component layer's engine error carries. Code -8 (an exception while filling
// autoincrement values or checking constraints) has no text of its own: the
// cursor's ErrorMessage holds the exception's message.
//
// Thread safety: constants and a pure function.
#pragma once

#include <cstdint>
#include <string>

enum TZDXCursorResult : std::int32_t {
  crOK = 0,
  crInsertFailed = -1,
  crUpdateFailed = -2,
  crDeleteFailed = -3,
  crUpdateModified = -4,
  crDeleteModified = -5,
  crUpdateDeleted = -6,
  crDeleteDeleted = -7,
  crPostException = -8,
  crEditTemporary = -9,
  crDeleteTemporary = -10,
  crCancelTemporary = -11,
  crRecordLocked = -12,
  crTableLocked = -13,
};

// The fixed text of a code from -1 to -13 ("" for -8); "Unknown engine error" for
// any other.
std::string ZDXCursorResultText(std::int32_t Code);
