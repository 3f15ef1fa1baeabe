/*
 * Runs the copy progress dialog. Track resets the cancel flag and the timer, then hands the copy a
 * callback that forwards each chunk to Report. Report opens the window only after the delay and
 * only while bytes remain, moves the bar and delivers events so "Abbrechen" is seen. Finish hides
 * the window again.
 */
#include "app/ui/CopyProgressWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TCopyProgressWindow::TCopyProgressWindow(QWidget* Parent, int DelayMs) : QDialog(Parent), FDelayMs(DelayMs) {
  setObjectName("CopyProgressWindow");
  setWindowTitle("Dokument kopieren");
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  // The bar counts in per mille of the total, so byte counts above the int range still fit.
  ProgressBar1->setRange(0, 1000);
  Abbrechen = new QPushButton("Abbrechen", this);
  Abbrechen->setObjectName("Abbrechen");
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Abbrechen, 0, Qt::AlignRight);
  resize(460, 120);
  connect(Abbrechen, &QPushButton::clicked, this, [this] { FCancelled = true; });
}

TCopyProgress TCopyProgressWindow::Track(const QString& File) {
  FCancelled = false;
  FTimer.start();
  Label1->setText("Die Datei  \"" + File + "\"  wird kopiert ...");
  ProgressBar1->setValue(0);
  return [this](std::int64_t Copied, std::int64_t Total) { return Report(Copied, Total); };
}

bool TCopyProgressWindow::Report(std::int64_t Copied, std::int64_t Total) {
  // A copy that ends before the delay never shows the window, and neither does a report with
  // Copied equal to Total.
  if (!isVisible() && FTimer.elapsed() >= FDelayMs && Copied < Total) show();
  if (isVisible()) {
    // For example, 300 of 1200 bytes gives 250; a Total of 0 shows a full bar.
    ProgressBar1->setValue(Total > 0 ? static_cast<int>(Copied * 1000 / Total) : 1000);
    QCoreApplication::processEvents();
  }
  return !FCancelled;
}

void TCopyProgressWindow::Finish() { hide(); }

// Escape and the close box cancel the copy; the window goes when the copy has.
void TCopyProgressWindow::reject() { FCancelled = true; }
