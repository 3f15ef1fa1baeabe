// The main window's catalogue work: switching through the catalogue list, the
// favourite buttons with their menus and renaming, the document folder, backing
// up and repairing. A list entry carries its own group's path, so a name listed
// under two folders opens the entry chosen.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <filesystem>

#include "app/core/CatalogueBackup.h"
#include "app/core/NamingRules.h"
#include "app/core/datamodul.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

// FavoritClick and ComboBox1Select use this warning for a catalogue they cannot open.
std::string Unavailable(const std::string& Name) {
  return "Die Datenbank  \"" + Name + "\"  ist zur Zeit nicht verfügbar, bitte die Datenbank-Pfade überprüfen!";
}

}  // namespace

// Each favourite button gets its own context menu: a submenu of nine checkable slots filled on
// every showing, and "Taste umbenennen", which swaps in a hidden line edit made in the button's
// own parent. A left click opens the favourite.
void TForm1::BuildFavouriteMenus() {
  for (int n = 1; n <= 2; ++n) {
    QPushButton* button = n == 1 ? Button12 : Button13;
    auto* menu = new QMenu(button);
    menu->setObjectName(QString("FavMenu%1").arg(n));
    QMenu* set = menu->addMenu(QString("Favorit %1 setzen (max 9)").arg(n));
    set->setObjectName(QString("Favorit%1setzen").arg(n));
    // A fixed nine slots: FavoritMenuVorbereiten fills them in list order, so catalogues past the
    // ninth are never offered.
    for (int i = 1; i <= 9; ++i) {
      QAction* item = set->addAction(QString());
      item->setObjectName(QString("Fav%1Item%2").arg(n).arg(i));
      item->setCheckable(true);
      connect(item, &QAction::triggered, this, Guarded([this, n, item] { FavoritSetzen(n, item); }));
    }
    connect(set, &QMenu::aboutToShow, this, Guarded([this, n, set] { FavoritMenuVorbereiten(n, set); }));
    QAction* rename = menu->addAction("Taste umbenennen");
    rename->setObjectName(QString("Tasteumbenennen%1").arg(n));
    connect(rename, &QAction::triggered, this, Guarded([this, n] { TasteUmbenennen(n); }));
    auto* edit = new QLineEdit(button->parentWidget());
    edit->setObjectName(n == 1 ? "Edit3" : "Edit4");
    edit->hide();
    (n == 1 ? Edit3 : Edit4) = edit;
    // Enter moves the focus to the category grid, and the lost focus ends the editing through
    // editingFinished.
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      if (auto* grid = DocumentList->findChild<QTableView*>("XDBGrid1")) grid->setFocus();
    });
    connect(edit, &QLineEdit::editingFinished, this, Guarded([this, n] { TasteUmbenennenEnde(n); }));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this,
            [button, menu](const QPoint& At) { menu->popup(button->mapToGlobal(At)); });
    connect(button, &QPushButton::clicked, this, Guarded([this, n] { FavoritClick(n); }));
  }
  // activated follows only a choice by the user, not setCurrentIndex, so FavoritClick calls
  // ComboBox1Select itself.
  connect(ComboBox1, &QComboBox::activated, this, Guarded([this](int Index) { ComboBox1Select(Index); }));
}

void TForm1::FavoritMenuVorbereiten(int Favourite, QMenu* Menu) {
  const std::string& current = Favourite == 1 ? FSettings.Fav1Datenbank : FSettings.Fav2Datenbank;
  const std::vector<TCatalogueEntry> entries = FList.Entries();
  const QList<QAction*> items = Menu->actions();
  // With 3 catalogues, slots 0 to 2 show their captions and file names and slots 3 to 8 are hidden
  // with empty text and data; a slot is checked only when its file name is this favourite's
  // current catalogue.
  for (int i = 0; i < items.size(); ++i) {
    const bool shown = i < static_cast<int>(entries.size());
    items[i]->setVisible(shown);
    items[i]->setText(shown ? QString::fromStdString(entries[i].Caption) : QString());
    items[i]->setData(shown ? QString::fromStdString(entries[i].Group.FileName) : QString());
    items[i]->setChecked(shown && entries[i].Group.FileName == current);
  }
}

void TForm1::FavoritSetzen(int Favourite, QAction* Item) {
  const std::string fileName = Item->data().toString().toStdString();
  // Empty data marks a hidden slot, which changes nothing.
  if (fileName.empty()) return;
  (Favourite == 1 ? FSettings.Fav1Datenbank : FSettings.Fav2Datenbank) = fileName;
  // The caption is the name without its extension: "Dokumente.zdx" becomes "Dokumente".
  const std::string name = std::filesystem::path(fileName).stem().string();
  QPushButton* button = Favourite == 1 ? Button12 : Button13;
  button->setText(QString::fromStdString(name));
  (Favourite == 1 ? FSettings.Fav1name : FSettings.Fav2name) = name;
}

void TForm1::FavoritClick(int Favourite) {
  const std::string favourite = Favourite == 1 ? FSettings.Fav1Datenbank : FSettings.Fav2Datenbank;
  // A name not in the list only warns; the settings and highlight stay as they were.
  if (!FList.DBRegistriert(favourite)) {
    FServices.Prompter.Warning(Unavailable(favourite));
    return;
  }
  FSettings.letzteDatenbank = favourite;
  Highlight(Favourite);
  // The entry of the group the name opens (a name may be listed under two folders).
  const std::optional<TCatalogueGroup> group = FList.DBPfadErmitteln(favourite);
  const int index = group ? ComboBox1->findData(QString::fromStdString(group->Path)) : -1;
  // When no box item carries the group's path, it stops here, with the current name and highlight
  // already changed.
  if (index < 0) return;
  ComboBox1->setCurrentIndex(index);
  ComboBox1Select(index);
}

void TForm1::ComboBox1Select(int Index) {
  if (Index < 0) return;
  const std::string ownPath = ComboBox1->itemData(Index).toString().toStdString();
  // The current name is the file name of the item's own path, so of two groups listing the same
  // name, the chosen one is opened.
  FSettings.letzteDatenbank = std::filesystem::path(ownPath).filename().string();
  std::optional<TCatalogueGroup> group;
  if (!ownPath.empty() && FServices.Files.FileExists(ownPath)) {
    group = FList.GroupOfPath(ownPath);
  } else {
    FServices.Prompter.Warning(Unavailable(CurrentName()));
    // Falls back to the other favourite: if the missing catalogue is Fav1, Fav2 is tried,
    // otherwise Fav1, found by name. If that name is empty, nothing opens but the highlight is
    // still refreshed.
    FSettings.letzteDatenbank =
        CurrentName() == FSettings.Fav1Datenbank ? FSettings.Fav2Datenbank : FSettings.Fav1Datenbank;
    if (!CurrentName().empty()) group = FList.DBPfadErmitteln(CurrentName());
  }
  if (group && !group->Path.empty()) DatenbankOeffnen(group->Path);
  FavouriteHighlight();
}

void TForm1::TasteUmbenennen(int Favourite) {
  QPushButton* button = Favourite == 1 ? Button12 : Button13;
  QLineEdit* edit = Favourite == 1 ? Edit3 : Edit4;
  // The edit shares the button's parent, so the button's geometry puts it exactly in the button's
  // place.
  edit->setGeometry(button->geometry());
  edit->setText(button->text());
  button->hide();
  edit->show();
  edit->setFocus();
  edit->selectAll();
}

void TForm1::TasteUmbenennenEnde(int Favourite) {
  QLineEdit* edit = Favourite == 1 ? Edit3 : Edit4;
  // Hiding the field takes its focus away, which finishes the editing again.
  if (edit->isHidden()) return;
  const QString caption = edit->text();
  edit->hide();
  QPushButton* button = Favourite == 1 ? Button12 : Button13;
  button->setText(caption);
  button->show();
  (Favourite == 1 ? FSettings.Fav1name : FSettings.Fav2name) = caption.toStdString();
}

void TForm1::DokumentenordnerWaehlen() {
  const std::string current = DocumentList->DocumentFolder().toStdString();
  const std::string caption = "Aktueller Speicherort: " + (current.empty() ? "noch nicht vorhanden!" : current);
  std::optional<std::string> chosen;
  {
    TStayOnTopPause pause(this, FSettings.ontop);
    chosen = FServices.Prompter.ChooseFolder(caption, "/");
  }
  // A cancelled dialog, an empty answer or a folder that does not exist changes nothing.
  if (!chosen || chosen->empty() || !FServices.Files.FolderExists(*chosen)) return;
  const std::string folder = NormaliseFolder(*chosen);
  DocumentList->SetDocumentFolder(QString::fromStdString(folder));
  // The open catalogue's own group, whatever other groups share its name.
  const std::string open = FModule != nullptr ? FModule->ZDXDatabase1.DatabaseFileName() : std::string();
  // Stored first for the open catalogue's full path; only when that fails is it stored under the
  // current name.
  if (!FList.DokOrdnerSpeichernFuerPfad(open, folder)) FList.DokOrdnerSpeichern(CurrentName(), folder);
  CaptionChanged();
}

void TForm1::DatenbankSichernClick() {
  if (FModule == nullptr) return;
  try {
    DatenbankSichern(FModule->ZDXDatabase1.DatabaseFileName(), DocumentList->DocumentFolder().toStdString(),
                     {*FModule, FServices.Prompter, FServices.Files}, *this);
  } catch (...) {
    // The backup may leave the catalogue closed or opened again, so the window's state is
    // refreshed before the error goes on.
    ShowConnectionAfterError();
    throw;
  }
}

void TForm1::DatenbankReparierenClick() {
  if (FModule == nullptr) return;
  try {
    DatenbankReparieren(*FModule, FServices.Prompter, *this);
  } catch (...) {
    ShowConnectionAfterError();
    throw;
  }
}

// After an error of a step that closed the catalogue and opened it again: the
// opening itself may have failed (a password not given, a locked file), and the
// window must not go on showing a catalogue it no longer has.
void TForm1::ShowConnectionAfterError() {
  // FModule must be set; every caller here checks it first.
  const bool connected = FModule->ZDXDatabase1.Connected();
  DocumentList->SetConnected(connected);
  if (connected) {
    ShowCategories(false);
    ShowDocuments();
  } else {
    StatusChanged("Die Datenbank nicht verbunden!!");
  }
}

void TForm1::VersteckenClick(bool On) {
  FSettings.verstecken = On;
  // Without a bookmark panel, only the setting is stored.
  if (auto* panel = findChild<TBookmarkPanel*>()) panel->SetVerstecken(On);
}
