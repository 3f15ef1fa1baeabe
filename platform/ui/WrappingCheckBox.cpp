#include "platform/ui/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace {

// The box's style option without its text: the style draws the indicator (and
// the focus frame) only, the text is laid out here.
QStyleOptionButton WithoutText(const QCheckBox& Box, const QStyleOptionButton& Option) {
  QStyleOptionButton option = Option;
  option.text.clear();
  option.rect = Box.rect();
  return option;
}

}  // namespace

int TWrappingCheckBox::TextFlags() { return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap; }

QRect TWrappingCheckBox::TextRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
  QRect area = rect();
  area.setLeft(indicator.right() + 1 + spacing);
  return area;
}

QString TWrappingCheckBox::ShownText() const {
  const QString caption = text();
  if (fontMetrics().horizontalAdvance(caption) <= TextRect().width()) return caption;
  qsizetype best = -1;
  qsizetype bestLength = 1;  // a single blank is no run
  for (qsizetype i = 0; i < caption.size();) {
    if (caption[i] != u' ') {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < caption.size() && caption[end] == u' ') ++end;
    if (i > 0 && end < caption.size() && end - i > bestLength) {
      best = i;
      bestLength = end - i;
    }
    i = end;
  }
  if (best < 0) return caption;
  return caption.left(best) + u'\n' + caption.mid(best + bestLength);
}

QSize TWrappingCheckBox::sizeHint() const {
  // As wide as the text in one line would be, as high as its lines are at the
  // width the box has.
  const QSize single = QCheckBox::sizeHint();
  const QRect area = TextRect();
  const QRect lines = fontMetrics().boundingRect(QRect(0, 0, std::max(1, area.width()), 100000), TextFlags(), ShownText());
  return {single.width(), std::max(single.height(), lines.height())};
}

void TWrappingCheckBox::paintEvent(QPaintEvent* /*Event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_CheckBox, WithoutText(*this, option));
  style()->drawItemText(&painter, TextRect(), TextFlags(), palette(), isEnabled(), ShownText(), QPalette::WindowText);
}
