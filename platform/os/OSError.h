// The operating system's own errors, raised where a platform call fails and no
// engine error code belongs to the call site.
//
// Thread safety: free functions without shared state; the system's texts are
// fetched with the thread-safe form of strerror.
#pragma once

#include <string>

#include "platform/rtl/Exception.h"

namespace os {

class EOSError : public rtl::Exception {
 public:
  EOSError(int ErrorCode, std::string Message)
      : rtl::Exception(std::move(Message)), ErrorCode(ErrorCode) {}

  int ErrorCode;  // the errno value
};

// The system's text for an errno value ("No such file or directory").
std::string ErrorText(int ErrorCode);

// Raises EOSError for ErrorCode: "System Error.  Code: N." and the system's text
// for the code, preceded by Context when it is not empty.
[[noreturn]] void RaiseOSError(int ErrorCode, const std::string& Context = "");
// RaiseOSError with the current errno.
[[noreturn]] void RaiseLastOSError(const std::string& Context = "");
// The message RaiseOSError raises.
std::string OSErrorMessage(int ErrorCode, const std::string& Context = "");

}  // namespace os
