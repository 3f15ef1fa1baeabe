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
};
