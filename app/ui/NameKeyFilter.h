// The key filter of the name fields: a typed double quote, asterisk, comma,
// slash, colon, less-than, greater-than, question sign or backslash is
// swallowed. A pasted text passes it; the whole name is checked again when it
// is saved.
#pragma once

#include <QObject>

class QLineEdit;

class TNameKeyFilter final : public QObject {
  Q_OBJECT

 public:
  // Filters the keys of Edit; the filter belongs to Edit.
  static void Install(QLineEdit* Edit);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  using QObject::QObject;
};
