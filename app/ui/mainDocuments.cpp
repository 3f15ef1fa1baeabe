// The main window's document commands: the import button "Dokument" with its
// preconditions, the folder button beside the document grid, and the document
// menu's items, each on the current row of the document list. The row is read
// again from the catalogue by its id, so a command never acts on values the
// list showed before another change.
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "app/core/DocumentOperations.h"
#include "app/core/DocumentRows.h"
#include "app/core/datamodul.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "app/ui/umbennenunit.h"
#include "app/ui/verschieben.h"
#include "platform/data/Field.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

// The menu items that run a command on the current document.
constexpr const char* DocumentCommands[] = {"DokumentInfoPfad1",   "OrdnerimExplorerffnen1", "DokumentVerschieben1",
                                            "DokumentUmbenennen1", "AlsFavoritsetzen1",      "VerknpfungLschen1",
                                            "DateiLschenVerknpfung1"};

}  // namespace

void TForm1::ConnectDocumentCommands() {
  // The import dialog creates categories through NeueDokumentenKategorie, so it gets the same
  // folder and dialog checks.
  if (FDialogs.Dokuform != nullptr) FDialogs.Dokuform->NewCategory = [this] { return NeueDokumentenKategorie(); };
  connect(DocumentList->findChild<QPushButton*>("Button1"), &QPushButton::clicked, this,
          Guarded([this] { Button1Click(); }));
  // Button clicks act only while a catalogue is connected. FModule is dereferenced unchecked here.
  connect(DocumentList->findChild<QPushButton*>("OrdnerimExplorerffnen"), &QPushButton::clicked, this,
          Guarded([this] {
            if (FModule->ZDXDatabase1.Connected()) Dokumentbefehl("OrdnerimExplorerffnen1");
          }));
  connect(DocumentList, &TDocumentListPanel::openDocumentRequested, this,
          Guarded([this] { Dokumentbefehl("Dokumentffnen1"); }));
  // Each menu item is found by its object name. The literal's pointer stays valid for the lambda's
  // lifetime and becomes the command string.
  for (const char* name : DocumentCommands) {
    QAction* item = DocumentList->DocumentMenu().findChild<QAction*>(name);
    connect(item, &QAction::triggered, this, Guarded([this, name] { Dokumentbefehl(name); }));
  }
}

// The checks run in order: connected catalogue, chosen folder, existing folder, more than two
// category rows. A list of exactly 2 rows still counts as having no category.
void TForm1::Button1Click() {
  if (FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  const std::string folder = DocumentList->DocumentFolder().toStdString();
  if (folder.empty()) {
    FServices.Prompter.Information(
        "      Es wurde noch kein Ordner zum Speichern der Dokumente festgelegt.\n\r\n\r"
        "Bitte einen Ordner angeben wo zukünftig alle Dokumente gespeichert werden!");
    DokumentenordnerWaehlen();
    return;
  }
  if (!FServices.Files.FolderExists(folder)) {
    FServices.Prompter.Warning("Der Dokumenten-Ordner ist nicht verfügbar, bitte den Pfad prüfen!");
    return;
  }
  if (FModule->Katquery.RecordCount() <= 2) {
    FServices.Prompter.Information("Es muß erste eine  \"Dokumenten - Kategorie\"  erstellt werden");
    NeueDokumentenKategorie();
    return;
  }
  // Rows and operations are built for each click and bound to the folder checked above.
  TDocumentRows rows(*FModule);
  TDocumentOperations operations(rows, FServices.Files, FServices.Prompter, FServices.Launcher, folder);
  bool imported = false;
  {
    TStayOnTopPause pause(this, FSettings.ontop);
    imported = FDialogs.Dokuform->Execute(operations, rows, folder);
  }
  // The list is reread only when the dialog reports an import.
  if (imported) dokumentezeigen();
}

void TForm1::Dokumentbefehl(const QString& Command) {
  if (FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  TZDXQuery& list = FModule->Dokuquery;
  if (!list.Active() || list.IsEmpty() || list.Eof()) return;
  TDocumentRows rows(*FModule);
  // The row is reread by the list's ID. If it is gone from the catalogue, the list is refreshed
  // and no command runs.
  const std::optional<TDocumentRow> row = rows.Document(list.FieldByName("ID").AsInteger());
  if (!row) {
    dokumentezeigen();
    return;
  }
  TDocumentOperations operations(rows, FServices.Files, FServices.Prompter, FServices.Launcher,
                                 DocumentList->DocumentFolder().toStdString());
  bool changed = false;
  // Each command name picks one branch. An unknown name runs nothing and leaves changed false.
  if (Command == "Dokumentffnen1") {
    changed = operations.startdok(*row);
  } else if (Command == "DokumentInfoPfad1") {
    FServices.Prompter.Information(operations.DocumentFile(*row));
  } else if (Command == "OrdnerimExplorerffnen1") {
    // The open-file dialog only serves to show the document's folder; the file it returns is
    // ignored.
    TFileDialogRequest request;
    request.InitialFolder = operations.DocumentFolderOf(*row);
    FServices.Prompter.OpenFile(request);
  } else if (Command == "DokumentVerschieben1") {
    TStayOnTopPause pause(this, FSettings.ontop);
    changed = FDialogs.Verschiebeform->Execute(operations, rows, *row);
  } else if (Command == "DokumentUmbenennen1") {
    {
      TStayOnTopPause pause(this, FSettings.ontop);
      changed = FDialogs.Umbennungsform->Execute(operations, *row);
    }
    // A rename relists, then walks the cursor to the row with the same ID. If the row is not
    // found, the cursor goes back to the first row. The early return avoids a second relisting.
    if (changed) {
      dokumentezeigen();
      // Back to the renamed document when the list still shows it.
      for (list.First(); !list.Eof(); list.Next())
        if (list.FieldByName("ID").AsInteger() == row->ID) break;
      if (list.Eof()) list.First();
      return;
    }
  } else if (Command == "AlsFavoritsetzen1") {
    // An unchanged favourite ends the command. Otherwise the categories are relisted at the
    // current category's name, and changed relists the documents below.
    if (!operations.FavoritUmschalten(*row)) return;
    TZDXQuery& categories = FModule->Katquery;
    const std::string current = categories.Active() && !categories.Eof()
                                    ? categories.FieldByName("Kategorie").AsString()
                                    : std::string();
    katanzeigen(false, current);
    changed = true;
  } else if (Command == "VerknpfungLschen1") {
    changed = operations.VerknuepfungLoeschen(*row);
  } else if (Command == "DateiLschenVerknpfung1") {
    changed = operations.DateiLoeschen(*row);
  }
  if (changed) dokumentezeigen();
}
