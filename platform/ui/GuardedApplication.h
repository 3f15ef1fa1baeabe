// The program's application object: an exception that leaves an event handler
// (a slot, a timer, a paint) is caught where Qt delivers the event and handed to
// OnException, and the event loop goes on. Without a handler the exception is
// dropped: a handler of last resort never ends the program.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

class TGuardedApplication : public QApplication {
  Q_OBJECT

 public:
  TGuardedApplication(int& argc, char** argv);

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Told in the GUI thread, with the event's delivery abandoned (answered false).
  std::function<void(std::exception_ptr)> OnException;

  // Hands E to the running application's OnException (dropped without one, or
  // when the application is not a TGuardedApplication).
  static void Report(std::exception_ptr E) noexcept;
};

// Handler as a slot that reports what it throws through the application, so
// that nothing unwinds through Qt's frames. The slot passes the signal's
// arguments on when Handler takes them, else calls it without.
template <class F>
auto Guarded(F Handler) {
  return [Handler = std::move(Handler)](auto&&... Args) mutable {
    try {
      if constexpr (std::is_invocable_v<F&, decltype(Args)...>) {
        Handler(std::forward<decltype(Args)>(Args)...);
      } else {
        Handler();
      }
    } catch (...) {
      TGuardedApplication::Report(std::current_exception());
    }
  };
}
