// The consistency check dialog `Fehlerform`, "Kontrolle Dateien + Zuordnung":
// check 1 (entries whose file is missing) and check 2 (files without an entry)
// write their report into `ListBox1`; the repair button a check shows works on
// that check's findings and hides itself after one use.
//
// A check or repair runs with every button disabled but "Abbrechen", which stops
// it between two rows or files. While it runs, the dialog hands pending events
// to Qt a few times a second so that the progress bar paints and "Abbrechen"
// can be pressed; nothing else can start meanwhile (the buttons are disabled, a
// close becomes a cancel, and the dialog is modal).
//
// Ownership: the dialog owns its controls; the data module and the services must
// outlive it. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/core/ConsistencyCheck.h"
#include "app/core/ConsistencyReport.h"

struct TAppServices;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TDataModule1;

class TFehlerform final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int ShortHeight = 718;  // the date picker hidden
  static constexpr int TallHeight = 750;   // the date picker shown

  // DocumentFolder answers the open catalogue's document folder when a check starts.
  TFehlerform(TDataModule1& Module, TAppServices& Services, std::function<std::string()> DocumentFolder,
              QWidget* Parent = nullptr);

  // Whether a check or repair is running.
  bool Running() const { return FRunning; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CheckBox1Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  // Runs Work with the buttons disabled and "Abbrechen" enabled; the progress it
  // is handed moves the bar and answers false once "Abbrechen" was pressed.
  void Run(const std::function<void(const app::TCheckProgress&)>& Work);
  bool Progress(int Position, int Maximum);
  void Begin(const char* Title);
  void Append(const app::TReportLines& Lines);
  void ScrollToEnd(bool LastAtTop);

  TDataModule1& FModule;
  TAppServices& FServices;
  std::function<std::string()> FDocumentFolder;
  std::vector<app::TMissingFile> FMissing;
  std::vector<app::TUnlinkedFile> FUnlinked;
  bool FRunning = false;
  bool FCancelled = false;
  qint64 FLastEvents = -1;  // when pending events were last handed to Qt

  QLabel* Panel3;  // owned by the dialog, as every control below
  QListWidget* ListBox1;
  QProgressBar* ProgressBar1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QCheckBox* CheckBox1;
  QDateEdit* DateTimePicker1;
  QPushButton* CloseButton;
  QPushButton* CancelButton;
};
