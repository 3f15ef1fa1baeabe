#include "platform/os/OSError.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/Format.h"

namespace os {

void RaiseOSError(int ErrorCode, const std::string& Context) {
  std::string text = rtl::Format("System Error.  Code: %d.\n%s",
                                 {ErrorCode, std::string(std::strerror(ErrorCode))});
  if (!Context.empty()) text = Context + ": " + text;
  throw EOSError(ErrorCode, std::move(text));
}

void RaiseLastOSError(const std::string& Context) {
  RaiseOSError(errno, Context);
}

}  // namespace os
