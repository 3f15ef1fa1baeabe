#include "platform/ui/GuardedApplication.h"

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      if (OnException) OnException(error);
    } catch (...) {
      // The report itself failed; the event loop still goes on.
    }
    return false;
  }
}
