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

  // One copy of File tracked by the window, which hides when the tracking ends
  // on whatever path: an engine error that ends an import or a move after its
  // copy leaves by an exception, and the window, being application-modal,
  // would otherwise stay and block the whole program.
  class TTracking {
   public:
    TTracking(TCopyProgressWindow& Window, const QString& File) : FWindow(Window), FProgress(Window.Track(File)) {}
    ~TTracking() { FWindow.Finish(); }
    TTracking(const TTracking&) = delete;
    TTracking& operator=(const TTracking&) = delete;

    // The callback for the copy; it answers false once the user cancelled.
    const TCopyProgress& Progress() const { return FProgress; }

   private:
    TCopyProgressWindow& FWindow;
    TCopyProgress FProgress;
  };

  void SetDelay(int DelayMs) { FDelayMs = DelayMs; }
  bool Cancelled() const { return FCancelled; }

 protected:
  void reject() override;

 private:
  TCopyProgress Track(const QString& File);
  void Finish();
  bool Report(std::int64_t Copied, std::int64_t Total);

  int FDelayMs;
  QElapsedTimer FTimer;
  bool FCancelled = false;
  QLabel* Label1;
  QProgressBar* ProgressBar1;
  QPushButton* Abbrechen;
};
