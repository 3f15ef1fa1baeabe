/*
 * Writes and reads text on the application's clipboard; a secret also gets a mime entry beside its
 * plain text.
 */
#include "app/ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <memory>

void TQtClipboard::SetText(const std::string& Text, bool Secret) {
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromStdString(Text));
  if (Secret) data->setData("x-kde-passwordManagerHint", QByteArrayLiteral("secret"));
  // The clipboard takes the data over.
  QGuiApplication::clipboard()->setMimeData(data.release());
}

// Plain text only; gives an empty string when the clipboard holds none.
std::string TQtClipboard::Text() const {
  return QGuiApplication::clipboard()->text().toStdString();
}

void TQtClipboard::Clear() {
  QGuiApplication::clipboard()->clear();
}
