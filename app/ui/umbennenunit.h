// The rename dialog `Umbennungsform`, "Dokument umbenennen": a new name for the
// document's file and entry, with the same extension; the file is renamed
// without replacing and the entry follows only after it.
//
// Ownership: the services are the caller's. GUI thread only.
#pragma once

#include <QDialog>

#include "app/core/AppServices.h"
#include "app/core/DocumentRows.h"

class QLineEdit;
class QPushButton;
class QWidget;
class TDocumentOperations;

class TUmbennungsform final : public QDialog {
  Q_OBJECT

 public:
  explicit TUmbennungsform(TAppServices& Services, QWidget* Parent = nullptr);

  // Shows the dialog modally for Row; true when the document was renamed.
  bool Execute(TDocumentOperations& Operations, const TDocumentRow& Row);

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void BitBtn2Click();

  TAppServices& FServices;
  TDocumentOperations* FOperations = nullptr;  // while Execute runs
  TDocumentRow FRow;
  bool FMayClose = false;  // the dialog's own close permission

  QWidget* Panel1;  // owned by the dialog, as every control below
  QLineEdit* Edit1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
};
