// A one-line label for text that may be longer than its room, such as a path in
// a status bar: what does not fit is left out in the middle ("…"), so that both
// ends stay readable, and the whole text shows as a tool tip. text() keeps the
// whole text. Layouts ignore the text's width, so a long text never pushes its
// neighbours aside or out of the window.
#pragma once

#include <QLabel>

class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* Parent = nullptr);

  // The text as drawn at the label's present width.
  QString ShownText() const;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
};
