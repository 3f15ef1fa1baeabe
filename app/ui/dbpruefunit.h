// The dialog of registered catalogues, "Datenbankpfade bereinigen": three lines
// per catalogue of "DB.txt" (its path, whether its file is there, a line of
// asterisks), a selection that moves a group at a time with "hoch" and "runter",
// and the button that takes the selected catalogue out of the list. The file
// itself is never deleted, and the open catalogue cannot be taken out.
//
// The list is drawn by the dialog: the selected line on the colour `aktivfarbe`,
// a missing file's line on red, every other line on the button face.
//
// Ownership: the dialog owns its controls; the main window, the data module and
// the services must outlive it. GUI thread only.
#pragma once

#include <QDialog>

struct TAppServices;
class QListWidget;
class QPushButton;
class TDataModule1;
class TForm1;

class Tdbpruefform final : public QDialog {
  Q_OBJECT

 public:
  Tdbpruefform(TForm1& Form, TDataModule1& Module, TAppServices& Services, QWidget* Parent = nullptr);

  // The selected line, -1 when the list is empty.
  int ItemIndex() const { return FItemIndex; }

  // Refills the list from "DB.txt" and selects the first line; also on every show.
  void Listboxfuellen();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Select(int Line);
  void HochClick();
  void RunterClick();
  void EntfernenClick();

  TForm1& FForm;
  TDataModule1& FModule;
  TAppServices& FServices;
  int FItemIndex = -1;
  QListWidget* ListBox1;  // owned by the dialog, as every control below
  QPushButton* Button1;   // "hoch"
  QPushButton* Button2;   // "runter"
  QPushButton* Button3;   // "Datenbank entfernen"
};
