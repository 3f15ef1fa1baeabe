#include "platform/rtl/ApplicationException.h"

#include <utility>

namespace rtl {

namespace {

TApplicationExceptionHandler& Installed() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  return std::exchange(Installed(), std::move(Handler));
}

void ApplicationHandleException(std::exception_ptr E, const TComponent* Sender) noexcept {
  const TApplicationExceptionHandler& handler = Installed();
  if (!handler || !E) return;
  try {
    handler(std::move(E), Sender);
  } catch (...) {
    // The handler is the last place an error can go.
  }
}

}  // namespace rtl
