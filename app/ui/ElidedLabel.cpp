#include "app/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
  // Layouts give it the room there is, whatever the text's width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

bool TElidedLabel::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    // Only a shortened text needs its whole form beside it.
    const QString shown = ShownText();
    if (shown == text()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
    }
    return true;
  }
  return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, palette(),
                        isEnabled(), ShownText(), foregroundRole());
}
