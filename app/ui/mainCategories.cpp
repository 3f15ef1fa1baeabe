// The main window's category commands: a new category, changing a category's
// name or colour, the folder list panel `Panel7` that makes categories from the
// folders of the document folder, and the consistency check dialog. The category
// grid's menu carries them, the "DB" menu the categories from folders too.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "app/core/Categories.h"
#include "app/core/FolderCategories.h"
#include "app/core/datamodul.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/Fehlerform.h"
#include "app/ui/Katform.h"
#include "app/ui/main.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

// Creates an action with a UTF-8 caption, owned by the menu, and inserts it in front of Before. A
// null Before appends it at the end. It returns the action so the caller can connect it.
QAction* Item(QMenu* Menu, QAction* Before, const char* Name, const char* Caption) {
  auto* action = new QAction(QString::fromUtf8(Caption), Menu);
  action->setObjectName(Name);
  Menu->insertAction(Before, action);
  return action;
}

// The current row of the category list, nothing when it has none.
std::optional<app::TCategoryRow> CurrentCategory(TDataModule1& Module) {
  // The category grid shows this query, so its cursor row is the category the user has selected.
  TZDXQuery& query = Module.Katquery;
  // There is no row when the query is closed, empty, or its cursor is past the last record.
  if (!query.Active() || query.Eof() || query.RecordCount() == 0) return std::nullopt;
  // The aggregate takes its values in TCategoryRow's member order: id, name, Kategorie_id, colour.
  return app::TCategoryRow{query.FieldByName("ID_kat").AsInteger(), query.FieldByName("Kategorie").AsString(),
                           query.FieldByName("Kategorie_id").AsInteger(), query.FieldByName("Farbe").AsInteger()};
}

}  // namespace

// Both new items go in front of the menu's original first item, so the menu starts with "new" and
// then "change". For example, a menu [A, B] becomes [new, change, A, B]. On an empty menu, first
// is null and both items are appended.
void TForm1::BuildCategoryCommands() {
  QMenu& menu = DocumentList->CategoryMenu();
  QAction* first = menu.actions().value(0);
  QAction* add = Item(&menu, first, "NeueDokumentenKategorie1", "Neue Dokumenten- Kategorie");
  QAction* change = Item(&menu, first, "DokumentenKategorieNameFarbeaendern1", "Dokumenten- Kategorie-Name / Farbe ändern");
  connect(add, &QAction::triggered, this, Guarded([this] { NeueDokumentenKategorie(); }));
  connect(change, &QAction::triggered, this, Guarded([this] { KategorieAendernClick(); }));
  // This item is only connected if the category menu already holds an action with this object
  // name; otherwise it is skipped.
  if (QAction* fromFolder = menu.findChild<QAction*>("ErstellungKategorievomOrdnerName1"))
    connect(fromFolder, &QAction::triggered, this, Guarded([this] { OrdnerListeZeigen(); }));
  QMenu& documents = DocumentList->DocumentMenu();
  // A null Before appends the check item at the end of the document menu.
  QAction* check = Item(&documents, nullptr, "DateiZuordnungskontrolle1", "Datei + Zuordnungskontrolle");
  connect(check, &QAction::triggered, this, Guarded([this] { KontrolleZeigen(); }));

  // BuildMenu must have run first. It creates the menu named DB1, which is dereferenced here
  // without a check.
  QMenu* db = findChild<QMenu*>("DB1");
  OrdnerKategorien = db->addAction("Neu  -  Kategorien aus Ordnern +  Dateien + Zuordnungskontrolle");
  OrdnerKategorien->setObjectName("NeuKategorienausOrdnern1");
  connect(OrdnerKategorien, &QAction::triggered, this, Guarded([this] { OrdnerListeZeigen(); }));
  // The enabled state and caption are recomputed each time the menu opens, because the document
  // folder can change in between. An empty folder disables the item and its caption says that no
  // folder is chosen.
  connect(db, &QMenu::aboutToShow, this, [this] {
    const bool folder = !Dokumentenordner().empty();
    OrdnerKategorien->setEnabled(folder);
    OrdnerKategorien->setText(folder ? "Erstellung Kategorie vom Ordner-Name / Erstellung-Datei-Zuordnung"
                                     : "1. Neuerstellung   - Noch kein Dokumenten Ordner ausgewählt");
  });

  // The panel starts hidden at x 0. OrdnerListeZeigen moves it vertically each time it is shown.
  // Its children stack downward: the list from 8 to 630, the label from 636, and three 28-high
  // buttons at 660, 692 and 724. The last button ends at 752, inside the panel's 790.
  Panel7 = new QWidget(centralWidget());
  Panel7->setObjectName("Panel7");
  Panel7->setGeometry(0, 56, 330, 790);
  Panel7->setAutoFillBackground(true);
  // Its title is the header panel above it (SetFolderListShown).
  CheckListBox1 = new QListWidget(Panel7);
  CheckListBox1->setObjectName("CheckListBox1");
  CheckListBox1->setGeometry(8, 8, 314, 622);
  Panel7Label5 = new QLabel(Panel7);
  Panel7Label5->setObjectName("Label5");
  Panel7Label5->setGeometry(8, 636, 314, 20);
  Button8 = new QPushButton(Panel7);
  Button8->setObjectName("Button8");
  Button8->setGeometry(8, 660, 314, 28);
  Button10 = new QPushButton(Panel7);
  Button10->setObjectName("Button10");
  Button10->setGeometry(8, 692, 314, 28);
  Button7 = new QPushButton("Exit / Kategorien Anzeigen", Panel7);
  Button7->setObjectName("Button7");
  Button7->setGeometry(8, 724, 314, 28);
  Panel7->hide();
  // Each single tick fires itemChanged and recounts. Bulk changes block signals and count once at
  // the end instead.
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { OrdnerZaehlen(); });
  connect(Button8, &QPushButton::clicked, this, [this] { OrdnerAlleAuswaehlen(); });
  connect(Button10, &QPushButton::clicked, this, Guarded([this] { KategorienAusOrdnernClick(); }));
  connect(Button7, &QPushButton::clicked, this, [this] { OrdnerListeSchliessen(); });
}

// An empty result means no document folder has been chosen. Every caller here treats it that way.
std::string TForm1::Dokumentenordner() const { return DocumentList->DocumentFolder().toStdString(); }

// Returns the new category's name only on success. It returns nothing when the module or dialog is
// missing, no folder is set, the dialog is cancelled, or the core refuses. Button1Click and the
// import dialog's NewCategory hook both reuse it.
std::optional<std::string> TForm1::NeueDokumentenKategorie() {
  if (FModule == nullptr || FDialogs.Katform == nullptr) return std::nullopt;
  const std::string folder = Dokumentenordner();
  // Without a folder, the user is sent to choose one. The category is not created and the command
  // is not retried.
  if (folder.empty()) {
    FServices.Prompter.Information(app::NoDocumentFolderText);
    DokumentenordnerWaehlen();
    return std::nullopt;
  }
  TKatform& dialog = *FDialogs.Katform;
  dialog.Vorbereiten(TKatMode::New);
  int result = QDialog::Rejected;
  {
    TStayOnTopPause pause(this, FSettings.ontop);
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return std::nullopt;
  const std::string name = dialog.Name();
  // A refusal that tests true carries the text to show; a false one means the category was
  // created.
  if (const app::TCategoryRefusal refusal =
          app::NeueKategorie(*FModule, FServices.Files, folder, name, dialog.Colour())) {
    FServices.Prompter.Information(*refusal);
    return std::nullopt;
  }
  // Relists the categories with the new name passed as katnam.
  katanzeigen(false, name);
  return name;
}

void TForm1::KategorieAendernClick() {
  if (FModule == nullptr || FDialogs.Katform == nullptr) return;
  const std::optional<app::TCategoryRow> row = CurrentCategory(*FModule);
  if (!row) return;
  // Without a document folder the category folder's path would be relative to
  // the working folder, and a rename could move a folder there.
  if (!app::IsBuiltInCategory(row->Kategorie) && Dokumentenordner().empty()) {
    FServices.Prompter.Information(app::NoDocumentFolderText);
    DokumentenordnerWaehlen();
    return;
  }
  // The notice is only informational; the dialog still opens for a built-in category.
  if (app::IsBuiltInCategory(row->Kategorie)) FServices.Prompter.Information(app::OnlyColourText);
  TKatform& dialog = *FDialogs.Katform;
  dialog.Vorbereiten(TKatMode::Change, row);
  int result = QDialog::Rejected;
  {
    TStayOnTopPause pause(this, FSettings.ontop);
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return;
  const std::string name = dialog.Name();
  // An emptied name is refused after the dialog, before anything is written.
  if (name.empty()) {
    FServices.Prompter.Information(app::NoCategoryText);
    return;
  }
  // After a refusal, the categories and documents are read again from the catalogue, so the lists
  // match its current state.
  if (const app::TCategoryRefusal refusal =
          app::KategorieAendern(*FModule, FServices.Files, Dokumentenordner(), *row, name, dialog.Colour())) {
    FServices.Prompter.Information(*refusal);
    katanzeigen(true, {});
    dokumentezeigen();
    return;
  }
  // For the row whose Kategorie_id is 1, the chosen colour also becomes the document grid's
  // favourite colour.
  if (row->Kategorie_id == 1) DocumentList->DocumentGrid().SetFavouriteColour(dialog.Colour());
  // Rows with Kategorie_id 0 or 1 are relisted by their old name, all others by the new one. For
  // example, id 5 renamed from "A" to "B" is listed with "B", while id 1 keeps its old name.
  katanzeigen(false, row->Kategorie_id <= 1 ? row->Kategorie : name);
  dokumentezeigen();
}

void TForm1::OrdnerListeZeigen() {
  const std::string folder = Dokumentenordner();
  // Both an unset folder and one that no longer exists end with the same warning.
  if (!FServices.Files.FolderExists(folder) || folder.empty()) {
    FServices.Prompter.Warning(app::DocumentFolderMissingText);
    return;
  }
  // With signals blocked, adding and unticking each item fires no itemChanged; OrdnerZaehlen runs
  // once below instead.
  CheckListBox1->blockSignals(true);
  CheckListBox1->clear();
  for (const std::string& name : app::KategorieOrdnerListe(FServices.Files, folder)) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  CheckListBox1->blockSignals(false);
  // The caption starts with "Alle Auswählen", which is the text OrdnerAlleAuswaehlen reads as its
  // state.
  Button8->setText(QString("Alle Auswählen (%1)").arg(CheckListBox1->count()));
  OrdnerZaehlen();
  // Over the category list, below the header panel that now names it.
  Panel7->move(0, DocumentList->findChild<QWidget*>("Panel3")->mapTo(centralWidget(), QPoint()).y());
  Panel7->show();
  Panel7->raise();
  DocumentList->SetFolderListShown(true);
}

void TForm1::OrdnerListeSchliessen() {
  Panel7->hide();
  DocumentList->SetFolderListShown(false);
}

// The button's caption holds the toggle state. With 12 folders and the caption "Alle Auswählen
// (12)", all 12 get ticked and the caption becomes "Alle Abwählen (12)". A second click unticks
// them all. Single ticks never change the caption.
void TForm1::OrdnerAlleAuswaehlen() {
  const bool tick = Button8->text().contains("Alle Auswählen");
  CheckListBox1->blockSignals(true);
  for (int i = 0; i < CheckListBox1->count(); ++i)
    CheckListBox1->item(i)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
  CheckListBox1->blockSignals(false);
  Button8->setText(QString(tick ? "Alle Abwählen (%1)" : "Alle Auswählen (%1)").arg(CheckListBox1->count()));
  OrdnerZaehlen();
}

void TForm1::OrdnerZaehlen() {
  int ticked = 0;
  // The comparison adds 1 for each ticked item and 0 otherwise.
  for (int i = 0; i < CheckListBox1->count(); ++i) ticked += CheckListBox1->item(i)->checkState() == Qt::Checked;
  Panel7Label5->setText(QString("(%1 von %2 Ausgewählt)").arg(ticked).arg(CheckListBox1->count()));
  Button10->setText(QString("%1 Kategorien aus ausgewählten Ordnern erstellen").arg(ticked));
}

// Names are collected in list order and only from ticked items. With none ticked, the command
// stops before the module is checked.
void TForm1::KategorienAusOrdnernClick() {
  std::vector<std::string> names;
  for (int i = 0; i < CheckListBox1->count(); ++i)
    if (CheckListBox1->item(i)->checkState() == Qt::Checked) names.push_back(CheckListBox1->item(i)->text().toStdString());
  if (names.empty()) {
    FServices.Prompter.Information("Es wurde noch kein Ordner ausgewählt!");
    return;
  }
  if (FModule == nullptr) return;
  // The import runs first. The panel is then closed and all categories relisted, so the summary is
  // shown over the updated list. OK on the summary opens the check dialog.
  const app::TFolderImport import = app::KategorienAusOrdnern(*FModule, names);
  OrdnerListeSchliessen();
  katanzeigen(true, {});
  if (FServices.Prompter.ConfirmationOkCancel(app::FolderImportText(import))) KontrolleZeigen();
}

// The document list is relisted after the modal check dialog closes.
void TForm1::KontrolleZeigen() {
  if (FDialogs.Fehlerform == nullptr) return;
  ShowModal(FDialogs.Fehlerform);
  dokumentezeigen();
}
