// Whether a control shows its whole text at the size the window gave it: the
// text's width in the control's font against the room the style leaves for it.
// Each check answers a description of what is cut, or an empty text.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionToolButton>
#include <QTableView>
#include <QToolButton>
#include <string>

#include "platform/ui/WrappingCheckBox.h"

namespace apptest {

inline std::string CutDescription(const QWidget& Control, const QString& Text, int Needed, int Room) {
  if (Needed <= Room) return {};
  return Control.objectName().toStdString() + " \"" + Text.toStdString() + "\" needs " + std::to_string(Needed) +
         " pixels, has " + std::to_string(Room);
}

// The text of a label, button, check box or line edit against its room.
inline std::string TextCutOff(const QWidget& Control) {
  const QFontMetrics metrics = Control.fontMetrics();
  QStyle* style = Control.style();
  if (const auto* label = qobject_cast<const QLabel*>(&Control)) {
    return CutDescription(Control, label->text(), metrics.horizontalAdvance(label->text()),
                          label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent()));
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(&Control)) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect area = style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels free on either side of its text.
    return CutDescription(Control, edit->text(), metrics.horizontalAdvance(edit->text()),
                          area.width() - margins.left() - margins.right() - 4);
  }
  if (const auto* box = dynamic_cast<const TWrappingCheckBox*>(&Control)) {
    // Its lines as drawn against the room beside the indicator: as high as they
    // stack, as wide as the longest line (a word longer than the line sticks out).
    const QRect area = box->TextRect();
    const QRect lines =
        metrics.boundingRect(QRect(0, 0, area.width(), 100000), TWrappingCheckBox::TextFlags(), box->ShownText());
    const std::string high = CutDescription(Control, box->text(), lines.height(), area.height());
    return high.empty() ? CutDescription(Control, box->text(), lines.width(), area.width()) : high + " (height)";
  }
  if (const auto* box = qobject_cast<const QCheckBox*>(&Control)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect area = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return CutDescription(Control, box->text(), metrics.horizontalAdvance(box->text()), area.width());
  }
  if (const auto* button = qobject_cast<const QToolButton*>(&Control)) {
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.toolButtonStyle = button->toolButtonStyle();
    // What the style adds around contents of no width.
    const int frame = style->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, 0), button).width();
    return CutDescription(Control, button->text(), metrics.horizontalAdvance(button->text()),
                          button->width() - frame);
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&Control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect area = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return CutDescription(Control, button->text(), metrics.horizontalAdvance(button->text()),
                          area.width() - margin);
  }
  return {};
}

// Every column title of Grid against its section, and the columns against the
// grid's visible width.
inline std::string TitlesCutOff(const QTableView& Grid) {
  const QHeaderView* header = Grid.horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    const QString title = Grid.model()->headerData(i, Qt::Horizontal).toString();
    const std::string cut = CutDescription(Grid, title, header->fontMetrics().horizontalAdvance(title) + 2 * margin,
                                           header->sectionSize(i));
    if (!cut.empty()) return cut;
  }
  return CutDescription(Grid, "columns", header->length(), Grid.viewport()->width());
}

}  // namespace apptest
