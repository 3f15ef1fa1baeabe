// The wait form of a long database operation (a rebuild): a message, a progress
// bar, "Abort" and "Background Mode". Show arms it; its timer makes it visible
// half a second later unless the operation has passed half-way by then (a short
// operation never flashes a window). While it is visible every other window of the
// program is disabled, and enabled again when it hides. "Background Mode" hides it
// and minimises the program; when a window of the program is restored from the
// minimised state the form is armed again.
//
// The engine owns the form through IZDXWaitForm and destroys it after Close; the
// form never frees itself. It lives in the GUI thread, which is the thread that
// runs the operation (the engine processes messages at each progress step).
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <string>

#include "engine/access/base/ZDXAccessUI.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TfrmWait final : public QDialog, public IZDXWaitForm {
  Q_OBJECT

 public:
  // The delay before the armed form shows itself.
  static constexpr int ShowDelayMs = 500;

  // ShowDelay replaces ShowDelayMs (tests slow or speed the clock with it).
  explicit TfrmWait(int ShowDelay = ShowDelayMs);
  ~TfrmWait() override;

  // IZDXWaitForm
  void Show(const std::string& Text) override;
  void ShowNow() override;
  void SetProgress(int PercentDone) override;
  bool Terminated() const override { return FTerminated; }
  void Close() override;

  bool IsShown() const { return FIsShown; }
  bool IsClosed() const { return FIsClosed; }
  bool InBackground() const { return FInBackground; }

  // Puts the form back after background mode: armed again with its message.
  void RestoreFromBackground();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 public slots:
  // Escape is the cancel button: "Abort".
  void reject() override;

 private slots:
  void btnCancelClick();
  void btnBgModeClick();
  void ShowFormOnTimer();

 private:
  void FormShow();
  void FormHide();

  QLabel* lMessage;  // owned by the form, as every control below
  QProgressBar* pb;
  QPushButton* btnCancel;
  QPushButton* btnBgMode;
  QTimer* ShowTimer;

  // The windows this form disabled while shown, and the window active before.
  QList<QPointer<QWidget>> EWindowList;
  QPointer<QWidget> EActiveWindow;
  // The windows background mode minimised (restored by Close).
  QList<QPointer<QWidget>> FMinimised;
  bool FInBackground = false;
  bool FIsShown = false;
  bool FIsClosed = false;
  bool FTerminated = false;
};
