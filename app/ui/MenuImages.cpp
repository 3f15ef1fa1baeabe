#include "app/ui/MenuImages.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace {

constexpr int kSize = 16;

QIcon Drawn(const QColor& Colour, const QPolygonF& Lines, bool Separate) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (Separate) {
    for (int i = 0; i + 1 < Lines.size(); i += 2) painter.drawLine(Lines[i], Lines[i + 1]);
  } else {
    painter.drawPolyline(Lines);
  }
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// Drawn at each call (a 16-pixel image is cheap): an icon kept in a static
// would outlive the application object that its pixmap needs.
QIcon MenuImage(int Index) {
  switch (Index) {
    case 18:
      return Drawn(QColor(200, 30, 30), {QPointF(4, 4), QPointF(12, 12), QPointF(12, 4), QPointF(4, 12)}, true);
    case 19:
      return Drawn(QColor(20, 150, 40), {QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}, false);
    default:
      return {};
  }
}
