// The move dialog `Verschiebeform`, "Dokument Verschieben": the document's
// file goes to the folder of another category and its entry follows. The
// target list leaves out "Alle Dokumente", "Meine Favoriten" and the document's
// own category; its items carry their `Kategorie_id`.
//
// Ownership: services and the close permission (shared with the import dialog)
// are the caller's. GUI thread only.
#pragma once

#include <QDialog>
#include <string>

#include "app/core/AppServices.h"
#include "app/core/DocumentRows.h"
#include "app/ui/dokumentunit.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TCopyProgressWindow;
class TDocumentOperations;

class TVerschiebeform final : public QDialog {
  Q_OBJECT

 public:
  TVerschiebeform(TAppServices& Services, TClosePermission& Permission, QWidget* Parent = nullptr);

  // Shows the dialog modally for Row; true when the document was moved.
  bool Execute(TDocumentOperations& Operations, TDocumentRows& Rows, const TDocumentRow& Row);

  // The name of the category Kategorie_id, "Alle Dokumente" when there is none.
  static std::string KategorieNameErmitteln(TDocumentRows& Rows, int Kategorie_id);

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void FormShow();
  void ComboBox1CloseUp();
  void BitBtn2Click();

  TAppServices& FServices;
  TClosePermission& FPermission;
  TDocumentOperations* FOperations = nullptr;  // while Execute runs
  TDocumentRows* FRows = nullptr;
  TDocumentRow FRow;
  std::string FFrom;

  QLabel* Label2;  // owned by the dialog, as every control below
  QComboBox* ComboBox1;
  QFrame* Panel2;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  TCopyProgressWindow* FProgress;
};
