// The application's exception handler: where an error goes that may not escape
// the place it happened (a destructor, a filter handler called back by a
// dataset). The program installs a handler that shows the error to the user;
// without one the error is dropped, as nothing could show it.
//
// Thread safety: install the handler while no other thread can report (at
// start-up, or in a test's set-up); reporting may happen from any thread and the
// handler must then cope with it.
#pragma once

#include <exception>
#include <functional>

namespace rtl {

class TComponent;

// Sender is the component that caught the error, nullptr when none.
using TApplicationExceptionHandler = std::function<void(std::exception_ptr E, const TComponent* Sender)>;

// Installs Handler (an empty one removes it) and answers the one it replaces.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);

// Hands E to the installed handler; without one E is dropped. Never raises: an
// error of the handler itself is dropped.
void ApplicationHandleException(std::exception_ptr E, const TComponent* Sender = nullptr) noexcept;

}  // namespace rtl
