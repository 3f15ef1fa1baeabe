// What the window tests share: waiting for a condition while Qt delivers events,
// and answering the next modal window (message box, dialog) so that no test
// blocks on one.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace apptest {

// Processes events until Condition holds or TimeoutMs pass; answers Condition.
inline bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000) {
  for (int waited = 0; !Condition(); waited += 5) {
    if (waited >= TimeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

// Chooses Text in Box with the arrow keys, as a user would (each step is an
// activation the form sees; a text already shown is chosen by a step away and
// back).
inline void Pick(QComboBox* Box, const QString& Text) {
  Box->setFocus();
  const int target = Box->findText(Text);
  ASSERT_GE(target, 0) << Text.toStdString();
  if (Box->currentIndex() == target && Box->count() > 1)
    QTest::keyClick(Box, target + 1 < Box->count() ? Qt::Key_Down : Qt::Key_Up);
  while (Box->currentIndex() < target) QTest::keyClick(Box, Qt::Key_Down);
  while (Box->currentIndex() > target) QTest::keyClick(Box, Qt::Key_Up);
}

// Answers each modal window that opens from now on with Answer (which must close
// it), while this object lives; Seen counts them. A window the answer left open
// (a failed check inside it, say) is closed here and fails the test, so that no
// test waits for ever on it.
class TModalAnswerer {
 public:
  explicit TModalAnswerer(std::function<void(QWidget&)> Answer) : FAnswer(std::move(Answer)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == FLast) return;
      FLast = modal;
      ++Seen;
      FAnswer(*modal);
      if (QApplication::activeModalWidget() == modal && modal->isVisible()) {
        ADD_FAILURE() << "a modal window was left open: " << modal->windowTitle().toStdString();
        // A message box without an escape button ignores close(); done() ends its loop.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
          dialog->done(QDialog::Rejected);
        } else {
          modal->hide();
        }
      }
    });
    FTimer.start(5);
  }
  int Seen = 0;

 private:
  std::function<void(QWidget&)> FAnswer;
  QTimer FTimer;
  QPointer<QWidget> FLast;  // the window answered last, until it is gone
};

}  // namespace apptest
