// The password dialog "Database authentication": asked when a database file does
// not open with the password its component holds. The typed password is handed
// back only with OK; the field always starts empty.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TZDXPassDialog final : public QDialog {
  Q_OBJECT

 public:
  // Parent (not owned, may be nullptr) centres the dialog.
  explicit TZDXPassDialog(QWidget* Parent = nullptr);

  // Name above the field: the database asked for (empty: none).
  void SetName(const std::string& Name);
  // What was typed; the field is emptied, its undo history with it, so the
  // password stays in the dialog no longer than needed.
  std::string TakePassword();

 private:
  QLabel* lbName;  // owned by the dialog, as every control below
  QLabel* Label1;
  QLineEdit* Pass;
  QPushButton* cbOk;
  QPushButton* cbCancel;
};

// Shows the dialog modally; True with OK, and Password then holds what was typed.
bool ShowPasswordDialog(const std::string& Name, std::string& Password);
