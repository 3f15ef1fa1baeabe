// The import dialog `Dokuform`, "Dokument hinzufügen/Importieren": a file is
// chosen at once, named, given a category and a date, and copied into the
// category's folder (and its source deleted) or only linked where it lies.
// The dialog keeps its controls' states between showings; the category last
// given by "Kat.als Name" is remembered in "Einstellungen.ini" for the next
// showing. The work itself is TDocumentOperations'; the dialog gathers the
// request and keeps itself open while a check fails.
//
// The category list's items carry their `Kategorie_id`, so the import files the
// document under the category the user saw, confirmed by id.
//
// Ownership: services, settings and the close permission are the caller's and
// must outlive the dialog. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/core/AppServices.h"
#include "app/core/Settings.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TCopyProgressWindow;
class TDocumentOperations;
class TDocumentRows;

// Whether the import or the move dialog may close: one flag for both, clear at
// program start, set by their buttons and cleared when a check fails.
struct TClosePermission {
  bool Granted = false;
};

class TDokuform final : public QDialog {
  Q_OBJECT

 public:
  TDokuform(TAppServices& Services, TSettings& Settings, TClosePermission& Permission, QWidget* Parent = nullptr);
  ~TDokuform() override;

  // Shows the dialog modally for the open catalogue; true when a document was
  // imported (the list is to be rebuilt).
  bool Execute(TDocumentOperations& Operations, TDocumentRows& Rows, const std::string& DocumentFolder);

  // "Kategorien": makes a new category and answers its name, or nothing when
  // the user cancelled. Without it the button does nothing.
  std::function<std::optional<std::string>()> NewCategory;

  TCopyProgressWindow& ProgressWindow() { return *FProgress; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void Build();
  void FormShow();
  void ApplyDeleteLayout(bool Delete);
  void KategorienLaden(const std::string& Name);
  int SelectedCategory() const;
  std::string SelectedCategoryName() const;
  std::string SelectedFolder() const;
  void ComboBox1CloseUp();
  void Edit1Change();
  void Button1Click();
  void ApplyFileDate();
  void MoveMonth(int Months);
  void Button5Click();
  void Button6Click();
  void CheckBox3Click();
  void BitBtn2Click();

  TAppServices& FServices;
  TSettings& FSettings;
  TClosePermission& FPermission;
  TDocumentOperations* FOperations = nullptr;  // while Execute runs
  TDocumentRows* FRows = nullptr;
  std::string FDocumentFolder;
  bool FCategoryChosen = false;
  std::string FLetstesDok;
  bool FLetzteIdZeigen = false;

  QLabel* Label8;  // owned by the dialog, as every control below
  QLabel* Panel3;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QComboBox* ComboBox1;
  QFrame* Panel2;
  QLabel* Label6;
  QDateEdit* DateTimePicker1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QFrame* Panel4;
  QFrame* Panel6;
  TCopyProgressWindow* FProgress;
};
