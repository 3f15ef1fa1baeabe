// The main window's first showing: the choice of the start catalogue, the
// three-way question when none opens, the window's place, the favourite
// highlight and the tip about favourites; and locating a catalogue file.
#include <QComboBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <filesystem>

#include "app/core/datamodul.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"

namespace {

constexpr const char* kFavouritesTip =
    "Tipp: Über das Popup (Rechtsklick) auf die Tasten   \" Fav.1 und Fav.2\"   kann die Favoriten DB "
    "eingestellt werden!\n\r\n\rDas Programm startet immer mit der Fav.1-DB, bei Deaktivierung dieser "
    "Funktion, wird die letzte DB Ausgewählt!";

}  // namespace

void TForm1::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // FShown makes FormShow run only on the first show, not when a hidden window is shown again.
  if (FShown) return;
  FShown = true;
  FormShow();
}

bool TForm1::OpenStartCatalogue() {
  // With Fav1Start set, a registered Fav1 becomes the last catalogue. Otherwise a non-empty Fav2
  // is announced and used only if registered. Either way, the opening below goes through
  // CurrentName.
  if (FSettings.Fav1Start) {
    if (!FSettings.Fav1Datenbank.empty() && FList.DBRegistriert(FSettings.Fav1Datenbank)) {
      FSettings.letzteDatenbank = FSettings.Fav1Datenbank;
      Highlight(1);
    } else if (!FSettings.Fav2Datenbank.empty()) {
      FServices.Prompter.Warning(" Fav.1- DB  \"" + FSettings.Fav1Datenbank +
                                 "\"  wurde nicht gefunden, versuche den Start  \"" + FSettings.Fav2Datenbank +
                                 "\"");
      if (FList.DBRegistriert(FSettings.Fav2Datenbank)) {
        FSettings.letzteDatenbank = FSettings.Fav2Datenbank;
        Highlight(2);
      }
    }
  }
  // It returns true when the name is registered, even if no path is found and nothing opens.
  if (!CurrentName().empty() && FList.DBRegistriert(CurrentName())) {
    const std::optional<TCatalogueGroup> group = FList.DBPfadErmitteln(CurrentName());
    if (group && !group->Path.empty()) DatenbankOeffnen(group->Path);
    return true;
  }
  TMyDLGRequest question;
  question.Caption = "\"Dokumente.zdx\"   neu erstellen / Pfad angeben";
  question.Text = "Die Datenbank wurde nicht gefunden, bitte eine Option auswählen!";
  question.Buttons = {"  neue DB erstellen  ", "  DB-Pfad angeben  ", "  Abbrechen  "};
  question.DefBtn = 4;
  question.EscBtn = 2;
  // The request is normalised before it is shown.
  question = NormaliseMyDLG(question);
  // Result 1 creates a catalogue and 2 locates one. Any other result returns false and stops
  // FormShow.
  switch (FServices.Prompter.MyDLG(question)) {
    case 1:
      DatenbankErstellenUndOeffnen();
      return true;
    case 2:
      NeuenDatenbankPfadAngeben();
      return true;
    default:
      return false;
  }
}

void TForm1::FormShow() {
  // Without a catalogue, FormShow skips placing, highlighting, the tip and the mini start.
  if (!OpenStartCatalogue()) return;
  move(FSettings.mainleft, FSettings.maintop);
  FavouriteHighlight();
  if (FSettings.Fav1Datenbank.empty() && FSettings.Fav2Datenbank.empty()) {
    FServices.Prompter.Information(kFavouritesTip);
  }
  // "Klein" is pressed once the show has ended: the mini window's modal loop
  // must not run inside the main window's show.
  if (FSettings.ministart) QTimer::singleShot(0, this, Guarded([this] { Button15Click(); }));
}

void TForm1::FavouriteHighlight() {
  const std::string selected =
      std::filesystem::path(ComboBox1->currentData().toString().toStdString()).filename().string();
  if (selected == FSettings.Fav1Datenbank) {
    Highlight(1);
  } else if (selected == FSettings.Fav2Datenbank) {
    Highlight(2);
  } else {
    Highlight(0);
  }
}

void TForm1::Highlight(int Button) {
  FHighlighted = Button;
  const std::uint32_t bgr = static_cast<std::uint32_t>(FSettings.aktivfarbe);
  // The colour has red in the low byte and blue in bits 16 to 23. For example, 0x00FF8000 gives
  // rgb(0, 128, 255).
  const QString colour = QString("color: rgb(%1, %2, %3);").arg(bgr & 0xFF).arg((bgr >> 8) & 0xFF).arg((bgr >> 16) & 0xFF);
  Button12->setStyleSheet(Button == 1 ? colour : QString());
  Button13->setStyleSheet(Button == 2 ? colour : QString());
}

void TForm1::NeuenDatenbankPfadAngeben() {
  if (FModule == nullptr) return;
  TFileDialogRequest request;
  request.InitialFolder = FServices.Paths.CatalogueFolder();
  request.Filter = "Datenbank (*.zdx)";
  const std::optional<std::string> chosen = FServices.Prompter.OpenFile(request);
  if (!chosen) return;
  // The current catalogue closes only once a file is chosen; cancelling leaves it open.
  FModule->ZDXDatabase1.Close();
  FModule->ZDXDatabase1.SetDatabaseFileName(*chosen);
  FSettings.letzteDatenbank = *chosen;
  StatusChanged("DB-Pfad: >> " + *chosen + " <<");
  DatenbankOeffnen(*chosen);
}
