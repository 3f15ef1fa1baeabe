/*
 * SetStayOnTop changes the flag and shows a visible window again at its old place; the pause
 * clears the flag in its constructor and sets it back in its destructor.
 */
#include "platform/ui/StayOnTopPause.h"

void SetStayOnTop(QWidget& Window, bool OnTop) {
  if (Window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == OnTop) return;
  const bool visible = Window.isVisible();
  const QPoint place = Window.pos();
  Window.setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
  if (visible) {
    Window.move(place);
    Window.show();
  }
}

TStayOnTopPause::TStayOnTopPause(QWidget* Window, bool OnTop) {
  if (Window == nullptr || !OnTop || !Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    return;
  SetStayOnTop(*Window, false);
  FWindow = Window;
}

TStayOnTopPause::~TStayOnTopPause() {
  if (FWindow) SetStayOnTop(*FWindow, true);
}
