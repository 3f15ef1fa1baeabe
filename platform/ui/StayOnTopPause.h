// While a modal window is shown over a window that stays on top, that window
// must not stay on top, or it would hide the modal one. A pause takes the
// stay-on-top flag from the window for its lifetime and gives it back when it
// ends, also when the modal window's code raises. A window that was not on top,
// or OnTop false, is left alone.
#pragma once

#include <QPointer>
#include <QWidget>

class TStayOnTopPause {
 public:
  // Window may be nullptr; OnTop is the setting that keeps it on top.
  TStayOnTopPause(QWidget* Window, bool OnTop);
  ~TStayOnTopPause();
  TStayOnTopPause(const TStayOnTopPause&) = delete;
  TStayOnTopPause& operator=(const TStayOnTopPause&) = delete;

 private:
  QPointer<QWidget> FWindow;  // not owned; set only while the flag is taken
};

// Sets or clears Window's stay-on-top flag and shows it again when it was shown
// (changing a window's flags hides it); its place is kept.
void SetStayOnTop(QWidget& Window, bool OnTop);
