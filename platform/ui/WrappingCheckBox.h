// A check box whose caption takes more than one line when it is wider than the
// box, as a check box with word wrap on the original platform does, instead of
// being cut. A caption that spaces its parts apart with a run of blanks breaks
// there first (the longest such run inside it), so its second part starts the
// second line; whatever is still too wide wraps at its blanks.
//
// The whole box takes clicks, the caption's lines included. GUI thread only.
#pragma once

#include <QCheckBox>

class TWrappingCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

  // Where the caption's lines go: beside the indicator, the box's full height.
  QRect TextRect() const;
  // The caption as it is drawn: the text, with a line break in place of its
  // longest inner run of blanks when it is too wide for one line.
  QString ShownText() const;
  // The flags the caption is drawn with (left, centred vertically, word wrap).
  static int TextFlags();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }
};
