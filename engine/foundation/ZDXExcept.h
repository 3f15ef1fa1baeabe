// EZDXException: the one exception class of the engine.
//
// Every engine error carries a native error code chosen where it is raised and
// an English text written there; the code is appended to the message in one of
// two forms, depending on the constructor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

class EZDXException : public rtl::Exception {
 public:
  // Message: ErrorMsg + " - Native error: " + the code zero-padded to five digits.
  EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg);

  // Message: ErrorMsg formatted with Args + " - Native error: " + the code right-aligned
  // in five columns. When formatting fails, ErrorMsg + " Arguments are invalid!" stands in
  // for the formatted text; the constructor itself never fails.
  EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg,
                const rtl::FormatArgs& Args);

  std::int32_t NativeError;
};
