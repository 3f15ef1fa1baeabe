// The progress of a long copy (an import, a move across file systems): the copy
// runs on the GUI thread and reports every chunk; once it has run for half a
// second, a window shows how far it is, with "Abbrechen". Events are delivered
// at each report, so the window paints and the button answers within one chunk
// (a millisecond or so on a local disk). Cancelling ends the copy, which then
// removes its partial file.
//
// Ownership: the window belongs to its parent. GUI thread only.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "app/core/FileOperations.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TCopyProgressWindow final : public QDialog {
  Q_OBJECT

 public:
  // The delay before the window shows.
  static constexpr int ShowAfterMs = 500;

  explicit TCopyProgressWindow(QWidget* Parent, int DelayMs = ShowAfterMs);

  // A progress callback for one copy of File; the window hides when it ends.
  TCopyProgress Track(const QString& File);
  // Hides the window after a copy.
  void Finish();
  void SetDelay(int DelayMs) { FDelayMs = DelayMs; }
  bool Cancelled() const { return FCancelled; }

 protected:
  void reject() override;

 private:
  bool Report(std::int64_t Copied, std::int64_t Total);

  int FDelayMs;
  QElapsedTimer FTimer;
  bool FCancelled = false;
  QLabel* Label1;
  QProgressBar* ProgressBar1;
  QPushButton* Abbrechen;
};
