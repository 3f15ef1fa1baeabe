// The main window's menu: the settings toggles (their checks refreshed each
// time the menu opens, since other windows change the state), the catalogue
// items, "Hilfe" and "Beenden".
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "app/ui/About.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/Einstellungen.h"
#include "app/ui/dbpruefunit.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"

namespace {

// The toggled handler writes each change of the check into the referenced settings field. The
// checks get their first state in RefreshMenuChecks, not here. The connection's context is the
// menu.
QAction* Check(QMenu* Menu, const char* Name, const char* Caption, bool& State) {
  QAction* action = Menu->addAction(Caption);
  action->setObjectName(Name);
  action->setCheckable(true);
  QObject::connect(action, &QAction::toggled, Menu, [&State](bool On) { State = On; });
  return action;
}

}  // namespace

// The menu named DB1 created here is what BuildCategoryCommands extends later, so this must run
// first.
void TForm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  Optionen = bar->addMenu("Einstellungen");
  Optionen->setObjectName("Einstellungen1");
  QAction* basics = Optionen->addAction("Grundeinstellung");
  basics->setObjectName("Grundeinstellung1");
  connect(basics, &QAction::triggered, this, Guarded([this] { ShowModal(FDialogs.Einstellform); }));
  QAction* centre = Optionen->addAction("Programm nach Screen Mitte");
  centre->setObjectName("ProgrammnachScreenMitte1");
  centre->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  connect(centre, &QAction::triggered, this, Guarded([this] { ProgrammNachScreenMitte(); }));
  Programmstart = Check(Optionen, "ProgrammstartmitFav1", "Programmstart mit Fav.1 - Datenbank", FSettings.Fav1Start);
  QMenu* options = Optionen->addMenu("Programmstart  Optionen");
  options->setObjectName("ProgrammstartOptionen1");
  StartMitFavoriten =
      Check(options, "StartmitFavoriten1", "Start mit Favoriten (Dok.)", FSettings.MitFavoritenStarten);
  InternetAnzeigen =
      Check(options, "InternetAnzeigen1", "Internet Anzeigen", FSettings.MitFavoritenStartenInternet);
  Verstecken = Check(options, "Verstecken1", "Verstecken ", FSettings.verstecken);
  Verstecken->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
  // triggered fires only on user clicks, not on setChecked. RefreshMenuChecks therefore never runs
  // VersteckenClick, while toggled still keeps the setting current.
  connect(Verstecken, &QAction::triggered, this, Guarded([this](bool On) { VersteckenClick(On); }));
  Minifenster = Check(Optionen, "ProgrammstartimMinifenster1", "Programmstart im Minifenster", FSettings.ministart);
  AutoSelect = Check(Optionen, "AutoSelect1", "Auto - Select  ", FSettings.autoselect);
  // This also fires when RefreshMenuChecks changes the check, so the panel follows the setting
  // either way.
  connect(AutoSelect, &QAction::toggled, this, [this](bool On) { DocumentList->SetAutoSelect(On); });
  QAction* folder = Optionen->addAction("Pfad für Speicherung der Dokumente");
  folder->setObjectName("PfadfrSpeicherungderDokumente1");
  connect(folder, &QAction::triggered, this, Guarded([this] { DokumentenordnerWaehlen(); }));
  // The checks are reset from FSettings every time the menu opens.
  connect(Optionen, &QMenu::aboutToShow, this, [this] { RefreshMenuChecks(); });

  QMenu* db = bar->addMenu("DB");
  db->setObjectName("DB1");
  QAction* locate = db->addAction("Neuen Datenbank- Pfad angeben");
  locate->setObjectName("NeuenDatenbankPfadangeben1");
  connect(locate, &QAction::triggered, this, Guarded([this] { NeuenDatenbankPfadAngeben(); }));
  QAction* create = db->addAction("Neue DB Erstellen");
  create->setObjectName("NeueDBErstellen1");
  connect(create, &QAction::triggered, this, Guarded([this] { DatenbankErstellenUndOeffnen(); }));
  QAction* paths = db->addAction("Datenbank- Pfade bereinigen");
  paths->setObjectName("DatenbankPfadebereinigen1");
  connect(paths, &QAction::triggered, this, Guarded([this] { ShowModal(FDialogs.dbpruefform); }));
  QAction* backup = db->addAction("Datanbank Sichern");
  backup->setObjectName("DatanbankSichern1");
  connect(backup, &QAction::triggered, this, Guarded([this] { DatenbankSichernClick(); }));
  QAction* repair = db->addAction("Wartung   -   Datenbank Reparieren");
  repair->setObjectName("WartungDatenbankReparieren1");
  connect(repair, &QAction::triggered, this, Guarded([this] { DatenbankReparierenClick(); }));

  QAction* info = bar->addAction("Info");
  info->setObjectName("Info1");
  connect(info, &QAction::triggered, this, Guarded([this] { ShowModal(FDialogs.AboutBox); }));
  QAction* help = bar->addAction("Hilfe");
  help->setObjectName("Hilfe1");
  connect(help, &QAction::triggered, this, Guarded([this] { FServices.Launcher.OpenWebAddress(HelpAddress); }));
  QAction* quit = bar->addAction("Beenden");
  quit->setObjectName("Beenden1");
  // Closing the window runs closeEvent, which saves the settings.
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

void TForm1::RefreshMenuChecks() {
  const struct {
    QAction* Action;
    bool State;
  } checks[] = {{Programmstart, FSettings.Fav1Start},
                {StartMitFavoriten, FSettings.MitFavoritenStarten},
                {InternetAnzeigen, FSettings.MitFavoritenStartenInternet},
                {Minifenster, FSettings.ministart},
                {AutoSelect, FSettings.autoselect},
                {Verstecken, FSettings.verstecken}};
  // setChecked with an unchanged value emits nothing. A changed value fires toggled, which writes
  // the same value back to FSettings.
  for (const auto& check : checks) check.Action->setChecked(check.State);
  if (QMenu* options = findChild<QMenu*>("ProgrammstartOptionen1")) {
    // The submenu's own entry shows MitFavoritenStarten as a check.
    options->menuAction()->setCheckable(true);
    options->menuAction()->setChecked(FSettings.MitFavoritenStarten);
  }
}

void TForm1::ProgrammNachScreenMitte() {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // Centres the window using the screen's size. A 1920×1080 screen and a 1000×800 window give
  // (460, 140).
  move((area.width() - width()) / 2, (area.height() - height()) / 2);
}
