/*
 * Moves the wait form through its flags. Show arms the timer and clears Terminated, the timer or
 * ShowNow make the form visible, FormShow and FormHide disable and re-enable the other top-level
 * windows, and Close undoes all of it. Background mode minimises windows and watches the whole
 * application until one is restored. Abort, Escape and a window close only set Terminated.
 */
#include "app/ui/ZDXDlgWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

// The flags give a title bar with no close or minimise buttons and keep the form above the
// program's windows; the form has no parent.
TfrmWait::TfrmWait(int ShowDelay)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint) {
  setObjectName("frmWait");
  setWindowTitle("Please Wait...");
  setCursor(Qt::WaitCursor);
  setFixedSize(312, 118);
  setModal(false);

  lMessage = new QLabel("Wait...", this);
  lMessage->setObjectName("lMessage");
  lMessage->setGeometry(0, 8, 312, 49);
  lMessage->setAlignment(Qt::AlignCenter);
  lMessage->setWordWrap(true);

  pb = new QProgressBar(this);
  pb->setObjectName("pb");
  pb->setGeometry(8, 60, 296, 16);
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setTextVisible(false);

  btnCancel = new QPushButton("Abort", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(48, 84, 100, 25);
  btnCancel->setDefault(true);
  btnCancel->setAutoDefault(true);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::btnCancelClick);

  btnBgMode = new QPushButton("Background Mode", this);
  btnBgMode->setObjectName("btnBgMode");
  btnBgMode->setGeometry(164, 84, 100, 25);
  btnBgMode->setAutoDefault(false);
  connect(btnBgMode, &QPushButton::clicked, this, &TfrmWait::btnBgModeClick);

  ShowTimer = new QTimer(this);
  ShowTimer->setObjectName("ShowTimer");
  ShowTimer->setInterval(ShowDelay);
  connect(ShowTimer, &QTimer::timeout, this, &TfrmWait::ShowFormOnTimer);

  // Centred on the primary screen's work area; with no screen it stays where Qt places it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfrmWait::~TfrmWait() {
  // Never leave the program's windows disabled or minimised behind.
  if (!FIsClosed) Close();
}

void TfrmWait::Show(const std::string& Text) {
  lMessage->setText(QString::fromStdString(Text));
  FTerminated = false;
  btnCancel->setFocus();
  if (FInBackground) {
    qApp->removeEventFilter(this);
    FInBackground = false;
  }
  FIsClosed = false;
  ShowTimer->start();
}

void TfrmWait::ShowNow() {
  // In background mode the form waits for the program to come back.
  if (FIsClosed || FInBackground) return;
  ShowTimer->stop();
  if (!isVisible()) show();
}

// Out-of-range values are clamped: 130 shows 100, and -5 shows 0.
void TfrmWait::SetProgress(int PercentDone) { pb->setValue(qBound(0, PercentDone, 100)); }

void TfrmWait::Close() {
  ShowTimer->stop();
  if (FInBackground) {
    qApp->removeEventFilter(this);
    FInBackground = false;
  }
  hide();
  FormHide();  // hide() of a form never shown sends no hide event
  for (const QPointer<QWidget>& window : FMinimised) {
    if (window) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  }
  FMinimised.clear();
  FIsClosed = true;
}

void TfrmWait::ShowFormOnTimer() {
  ShowTimer->stop();
  // If progress is past 50% at the first tick the form stays hidden: with the 500 ms default, an
  // operation at 60% after half a second never shows a window.
  if (!FIsClosed && pb->value() <= 50) {
    show();
    raise();
    activateWindow();
  }
  QCoreApplication::processEvents();
}

void TfrmWait::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TfrmWait::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  // Hides caused by the window system, such as minimising, keep the other windows disabled; only
  // the program's own hide enables them again.
  if (!Event->spontaneous()) FormHide();
}

void TfrmWait::FormShow() {
  ShowTimer->stop();
  // Without this guard a second show would clear EWindowList and skip the windows already
  // disabled, leaving them disabled for good.
  if (FIsShown) return;
  EActiveWindow = QApplication::activeWindow();
  EWindowList.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Windows that something else already disabled are left out, so FormHide never enables them.
    if (window == this || !window->isEnabled()) continue;
    window->setEnabled(false);
    EWindowList.append(window);
  }
  FIsShown = true;
}

void TfrmWait::FormHide() {
  ShowTimer->stop();
  if (!FIsShown) return;
  for (const QPointer<QWidget>& window : EWindowList) {
    if (window) window->setEnabled(true);
  }
  EWindowList.clear();
  if (EActiveWindow) EActiveWindow->activateWindow();
  EActiveWindow = nullptr;
  FIsShown = false;
}

// The window system's close (the form has no close button, but a window manager
// may still ask) is taken as "Abort": the form stays until the operation ends,
// since the operation owns it.
void TfrmWait::closeEvent(QCloseEvent* Event) {
  Event->ignore();
  if (!FIsClosed) btnCancelClick();
}

// Escape would otherwise close the dialog; here it only sets Terminated.
void TfrmWait::reject() { btnCancelClick(); }

void TfrmWait::btnCancelClick() { FTerminated = true; }

void TfrmWait::btnBgModeClick() {
  if (FIsClosed || FInBackground) return;
  hide();
  FMinimised.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Only visible windows that aren't yet minimised are minimised and remembered, so Close
    // restores just those.
    if (window == this || !window->isVisible() || window->isMinimized()) continue;
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    FMinimised.append(window);
  }
  // Watched from here on: a window of the program leaving the minimised state.
  FInBackground = true;
  qApp->installEventFilter(this);
  QCoreApplication::processEvents();
}

bool TfrmWait::eventFilter(QObject* Watched, QEvent* Event) {
  // Events of the form itself are ignored; only a top-level window going from minimised to not
  // minimised counts.
  if (FInBackground && Event->type() == QEvent::WindowStateChange && Watched != this) {
    auto* widget = qobject_cast<QWidget*>(Watched);
    auto* change = static_cast<QWindowStateChangeEvent*>(Event);
    if (widget != nullptr && widget->isWindow() && (change->oldState() & Qt::WindowMinimized) &&
        !(widget->windowState() & Qt::WindowMinimized)) {
      // Deferred: the restore is still being delivered.
      QTimer::singleShot(0, this, &TfrmWait::RestoreFromBackground);
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmWait::RestoreFromBackground() {
  // A deferred call that arrives after Close, or after an earlier restore, does nothing.
  if (!FInBackground || FIsClosed) return;
  qApp->removeEventFilter(this);
  FInBackground = false;
  FMinimised.clear();
  // Show re-arms the timer with the same message, so the form appears after the delay unless
  // progress has passed 50%.
  Show(lMessage->text().toStdString());
  QCoreApplication::processEvents();
}
