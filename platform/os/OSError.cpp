#include "platform/os/OSError.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/Format.h"

namespace os {

namespace {

// strerror_r comes in two forms: GNU answers a pointer (perhaps to a static text),
// POSIX fills the buffer and answers a status. Overloads pick whichever is declared.
[[maybe_unused]] const char* StrErrorResult(const char* Result, const char*) { return Result; }
[[maybe_unused]] const char* StrErrorResult(int Result, const char* Buffer) {
  return Result == 0 ? Buffer : nullptr;
}

}  // namespace

std::string ErrorText(int ErrorCode) {
  char buffer[256] = {};
  const char* text = StrErrorResult(::strerror_r(ErrorCode, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(ErrorCode);
  return text;
}

std::string OSErrorMessage(int ErrorCode, const std::string& Context) {
  std::string text =
      rtl::Format("System Error.  Code: %d.\n%s", {ErrorCode, ErrorText(ErrorCode)});
  if (!Context.empty()) text = Context + ": " + text;
  return text;
}

void RaiseOSError(int ErrorCode, const std::string& Context) {
  throw EOSError(ErrorCode, OSErrorMessage(ErrorCode, Context));
}

void RaiseLastOSError(const std::string& Context) {
  RaiseOSError(errno, Context);
}

}  // namespace os
