/*
 * Wraps each event delivery in a catch-all: notify passes the event on to QApplication and, on any
 * exception, hands it to Report, which calls the running application's OnException when one is
 * set.
 */
#include "platform/ui/GuardedApplication.h"

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    Report(std::current_exception());
    return false;
  }
}

void TGuardedApplication::Report(std::exception_ptr E) noexcept {
  auto* application = qobject_cast<TGuardedApplication*>(QCoreApplication::instance());
  // Report is static, so it finds the handler through the application instance.
  if (application == nullptr || !application->OnException) return;
  try {
    application->OnException(E);
  } catch (...) {
    // The report itself failed; the event loop still goes on.
  }
}
