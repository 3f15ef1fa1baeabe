// Base of every exception the system raises on purpose: a message text, as the
// original run-time library's Exception carries one. Engine and library errors
// derive from it so that callers can catch all of them in one place.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};


// The silent exception: raised to stop an operation (a Before... handler that
// refuses, an error handler that answers daAbort); callers that show errors to the
// user let it pass without a message.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// Raises EAbort.
[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace rtl
