#include "app/ui/PasswordField.h"

#include <QLineEdit>

void ShowAsStars(QLineEdit& Edit) {
  Edit.setEchoMode(QLineEdit::Password);
  // A line edit reads its mask character only on a style change. Under an
  // application style sheet (every design sets one) the own sheet of a widget
  // not yet polished sends none, so the field is polished first; a later change
  // of design polishes it again and keeps the sheet's character.
  Edit.ensurePolished();
  Edit.setStyleSheet("lineedit-password-character: 42");
}
