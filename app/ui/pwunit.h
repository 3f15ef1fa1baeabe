// The password dialog of a new catalogue, "Password erstellen". The key is taken
// only when both fields agree and are not empty, or when the catalogue is to be
// made unencrypted; "Abbrechen" (and the close box, and Escape) leave it without
// a key, and then no catalogue is made.
#pragma once

#include <QDialog>
#include <optional>

#include "app/core/CatalogueCreation.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class Tpwform final : public QDialog {
  Q_OBJECT

 public:
  explicit Tpwform(QWidget* Parent = nullptr);

  // Shows the dialog modally: the key chosen, or nothing when it was cancelled.
  // The fields are emptied before and after, so the password stays in the
  // dialog no longer than needed.
  std::optional<TCatalogueKey> AskKey();

  // The closing rule: equal fields with a non-empty Edit1, or the unencrypted check.
  bool MayClose() const;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Edit2Change();
  void ClearFields();
  void CloseClick();

  QLabel* Label1;  // owned by the dialog, as every control below
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QFrame* Panel1;  // indicator beside Edit2
  QCheckBox* CheckBox1;
  QPushButton* BitBtn1;
  QPushButton* Abbrechen;
};
