/*
 * Asks for a database password in a small modal dialog with a centred name label, a starred
 * password field, OK and Cancel. ShowPasswordDialog builds and runs the dialog, then takes the
 * text out with TakePassword whether or not the user confirmed, and passes it on only after OK.
 */
#include "app/ui/ZDXPasswordDialog.h"

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstddef>

#include "app/ui/PasswordField.h"

TZDXPassDialog::TZDXPassDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ZDXPassDialog");
  setWindowTitle("Database authentication");
  setFixedSize(216, 118);

  lbName = new QLabel(this);
  lbName->setObjectName("lbName");
  lbName->setGeometry(0, 8, 216, 16);
  lbName->setAlignment(Qt::AlignCenter);

  Label1 = new QLabel("Password:", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(12, 32, 192, 16);

  Pass = new QLineEdit(this);
  Pass->setObjectName("Pass");
  Pass->setGeometry(12, 50, 192, 22);
  ShowAsStars(*Pass);

  cbOk = new QPushButton("OK", this);
  cbOk->setObjectName("cbOk");
  cbOk->setGeometry(24, 84, 75, 25);
  cbOk->setDefault(true);
  connect(cbOk, &QPushButton::clicked, this, &QDialog::accept);

  cbCancel = new QPushButton("Cancel", this);
  cbCancel->setObjectName("cbCancel");
  cbCancel->setGeometry(117, 84, 75, 25);
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);

  Pass->setFocus();
}

void TZDXPassDialog::SetName(const std::string& Name) { lbName->setText(QString::fromStdString(Name)); }

std::string TZDXPassDialog::TakePassword() {
  // The text is copied out as UTF-8 bytes. The field is then emptied and the temporary byte array
  // overwritten with zeros, so only the returned string still holds the password.
  QByteArray utf8 = Pass->text().toUtf8();
  std::string password(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // setText (unlike clear) also drops the typed characters kept for undo.
  Pass->setText(QString());
  utf8.fill('\0');
  return password;
}

bool ShowPasswordDialog(const std::string& Name, std::string& Password) {
  TZDXPassDialog dialog(QApplication::activeWindow());
  dialog.SetName(Name);
  const bool ok = dialog.exec() == QDialog::Accepted;
  std::string typed = dialog.TakePassword();  // emptied also after Cancel
  // On OK the swap hands the text over without a copy, and typed then holds the caller's old
  // value, which the fill zeroes instead. On Cancel, Password stays as it was.
  if (ok) Password.swap(typed);
  std::fill(typed.begin(), typed.end(), '\0');
  return ok;
}
