// EZDXException: the one exception class of the engine.
//
// Every engine error carries a native error code chosen where it is raised and
// an English text written there; the code is appended to the message in one of
// two forms, depending on the constructor.
//
// The codes and texts stand in one catalogue per subsystem (ZDXFoundationErrors.h,
// ZDXStorageErrors.h, ...) as TZDXError constants; errors are raised by name:
//   throw EZDXException(ZDXErrMemLimitExceeded, {Limit});
//
// Thread safety: exceptions are values; the catalogues are constant.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

// A native error of a catalogue: its code and the text raised with it. A text may
// hold Format conversions filled by the raise site's arguments.
struct TZDXError {
  std::int32_t Code;
  const char* Text;
};

class EZDXException : public rtl::Exception {
 public:
  // The catalogue error Error without arguments: EZDXException(Error.Code, Error.Text).
  explicit EZDXException(const TZDXError& Error);
  // The catalogue error Error formatted with Args:
  // EZDXException(Error.Code, Error.Text, Args).
  EZDXException(const TZDXError& Error, const rtl::FormatArgs& Args);

  // Message: ErrorMsg + " - Native error: " + the code zero-padded to five digits.
  EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg);

  // Message: ErrorMsg formatted with Args + " - Native error: " + the code right-aligned
  // in five columns. When formatting fails, ErrorMsg + " Arguments are invalid!" stands in
  // for the formatted text; the constructor itself never fails.
  EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg,
                const rtl::FormatArgs& Args);

  std::int32_t NativeError;
};
