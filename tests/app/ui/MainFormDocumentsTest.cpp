// The main window's document commands offscreen on the sample catalogue opened
// by the start, with a document folder holding the files of "Rechnungen": the
// preconditions of "Dokument", and the document menu's open, path, folder and
// favourite items on the document chosen in the grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <string>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/core/CatalogueList.h"
#include "app/core/DocumentRows.h"
#include "app/core/datamodul.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"

namespace {

using apptest::TBox;

// Each test gets a fresh Docs folder, which Start can record as the document folder.
class MainFormDocumentsTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  // Starts the program on the sample catalogue with Folder as its document
  // folder (none when empty).
  void Start(const std::string& Folder) {
    SampleCatalogue();
    // The folder is recorded in the catalogue list under Dokumente.zdx before the form starts, so
    // the start reads it. An empty Folder leaves none recorded.
    if (!Folder.empty()) TCatalogueList(Paths.CatalogueListFile(), Files).DokOrdnerSpeichern("Dokumente.zdx", Folder);
    Form().show();
    Settle();
    ASSERT_TRUE(Prompter.Done());
  }
  void Settle() {
    QTest::qWait(1);
    QCoreApplication::processEvents();
  }
  TDocumentListPanel& List() { return Form().DocumentListPanel(); }
  void ClickImport() {
    QTest::mouseClick(List().findChild<QPushButton*>("Button1"), Qt::LeftButton);
    Settle();
  }
  // Shows the category Name and makes the document Document the current row.
  void Choose(const QString& Category, const QString& Document) {
    // Every row matching Category is clicked; there is no break out of the loop.
    auto* categories = List().findChild<QTableView*>("XDBGrid1");
    const TDocumentListGridModel& c = List().CategoryGrid();
    for (int r = 0; r < c.rowCount(); ++r)
      if (c.FieldValue(r, "Kategorie").toString() == Category)
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {},
                          categories->visualRect(c.index(r, 1)).center());
    Settle();
    auto* documents = List().findChild<QTableView*>("XDBGrid2");
    const TDocumentListGridModel& d = List().DocumentGrid();
    for (int r = 0; r < d.rowCount(); ++r)
      if (d.FieldValue(r, "Dokumentname").toString() == Document) documents->setCurrentIndex(d.index(r, 4));
    Settle();
    // The data module's query has to follow the grid's current row, since the menu commands act on
    // that query's document.
    ASSERT_EQ(Windows().DataModule1.Dokuquery.FieldByName("Dokumentname").AsString(), Document.toStdString());
  }
  void Run(const char* Item) {
    // The menu is prepared first, so the items' enabled states reflect the current document.
    List().PrepareDocumentMenu();
    QAction* action = List().DocumentMenu().findChild<QAction*>(Item);
    ASSERT_NE(action, nullptr) << Item;
    ASSERT_TRUE(action->isEnabled()) << Item;
    action->trigger();
    Settle();
  }

  apptest::TTempFolder Docs;
};

TEST_F(MainFormDocumentsTest, ImportButtonChecksItsPreconditions) {
  const struct {
    const char* Case;
    bool Folder, FolderExists, Categories;
    TBox Box;
    const char* Text;
  } cases[] = {
      {"no document folder", false, false, true, TBox::Information,
       "      Es wurde noch kein Ordner zum Speichern der Dokumente festgelegt.\n\r\n\rBitte einen Ordner angeben"},
      {"folder missing", true, false, true, TBox::Warning,
       "Der Dokumenten-Ordner ist nicht verfügbar, bitte den Pfad prüfen!"},
      {"only the built-in categories", true, true, false, TBox::Information,
       "Es muß erste eine  \"Dokumenten - Kategorie\"  erstellt werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Each case needs its own world, because its catalogue and folder must be set up before the
    // form is shown.
    apptest::TWorld world;
    apptest::TTempFolder docs;
    world.SampleCatalogue();
    if (!c.Categories) {
      // The database is opened only to delete every category with an id above 1 and closed again,
      // leaving the form to open it itself.
      world.Samples->Module().ZDXDatabase1.Open();
      auto q = world.Samples->Query();
      q->SQL().SetText("delete from Kategorietabelle where Kategorie_id > 1");
      q->ExecSQL();
      world.Samples->Module().ZDXDatabase1.Close();
    }
    if (c.Folder)
      TCatalogueList(world.Paths.CatalogueListFile(), world.Files)
          .DokOrdnerSpeichern("Dokumente.zdx", c.FolderExists ? docs.Path() : docs / "fehlt");
    world.Form().show();
    QCoreApplication::processEvents();
    world.Prompter.Expect(c.Box, true, c.Text);
    // With no folder recorded, a folder chooser follows the box, and the test cancels it with
    // nullopt.
    if (!c.Folder) world.Prompter.ExpectPath(TBox::Folder, std::nullopt);
    // Without a category of the user's, the new-category dialog follows.
    QString shown;
    // The answerer rejects any modal dialog that opens and keeps its object name. Seen counts how
    // many came up.
    apptest::TModalAnswerer answer([&](QWidget& Dialog) {
      shown = Dialog.objectName();
      static_cast<QDialog&>(Dialog).reject();
    });
    QTest::mouseClick(world.Form().DocumentListPanel().findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(world.Prompter.Done());
    EXPECT_EQ(answer.Seen, c.Categories ? 0 : 1);
    EXPECT_EQ(shown, c.Categories ? QString() : QString("Katform"));
  }
}

TEST_F(MainFormDocumentsTest, ImportButtonShowsTheDialogAndListsTheNewDocument) {
  Start(Docs.Path());
  // The file written by the program world becomes the answer to the open-file prompt.
  const std::string source = Program.Write("Quittung.pdf", "q");
  Prompter.ExpectPath(TBox::OpenFile, source);
  Settle();
  apptest::TModalAnswerer answer([&](QWidget& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Dokument hinzufügen/Importieren");
    QTest::mouseClick(Dialog.findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
  });
  // The box about no chosen category is expected while the import dialog is open.
  Prompter.ExpectMyDLG(2, "Es wurde noch keine Kategorie ausgewählt!");
  ClickImport();
  EXPECT_EQ(answer.Seen, 1);
  // The imported file is copied into the document folder's Briefe subfolder, and the catalogue
  // gains a row named Quittung.pdf.
  EXPECT_TRUE(std::filesystem::exists(Docs / "Briefe/Quittung.pdf"));
  TDocumentRows rows(Windows().DataModule1);
  EXPECT_TRUE(rows.DocumentNamed(8, "Quittung.pdf"));
}

TEST_F(MainFormDocumentsTest, MenuOpensShowsAndTogglesTheChosenDocument) {
  Docs.Write("Rechnungen/Rechnung Strom.pdf", "strom");
  Start(Docs.Path());
  Choose("Rechnungen", "Rechnung Strom.pdf");
  // The Launcher records the target it is given, so the test checks the path it would open.
  Run("Dokumentffnen1");
  ASSERT_EQ(Launcher.Calls.size(), 1u);
  EXPECT_EQ(Launcher.Calls[0].Target, Docs / "Rechnungen/Rechnung Strom.pdf");

  // The path item shows the document's full path under the document folder.
  Prompter.Expect(TBox::Information, true, Docs / "Rechnungen/Rechnung Strom.pdf");
  Run("DokumentInfoPfad1");
  // The folder item opens a chooser that is cancelled here. Its recorded Folder shows where it
  // started.
  Prompter.ExpectPath(TBox::OpenFile, std::nullopt);
  Run("OrdnerimExplorerffnen1");
  EXPECT_EQ(Prompter.Shown.back().Folder, Docs / "Rechnungen");

  Prompter.Expect(TBox::Confirmation, true, "Soll das Dokument zu den Favoriten hinzugefügt werden ?");
  Run("AlsFavoritsetzen1");
  // Setting the favourite leaves the listing on Rechnungen.
  EXPECT_EQ(List().findChild<QLabel*>("Panel3")->text(), ">>>  Rechnungen  <<<");
  TDocumentRows rows(Windows().DataModule1);
  EXPECT_TRUE(rows.DocumentNamed(7, "Rechnung Strom.pdf")->Favorit);

  // Rechnung Gas.pdf is listed under Briefe, and its stored folder lies outside Docs.
  Choose("Briefe", "Rechnung Gas.pdf");
  Prompter.ExpectPath(TBox::OpenFile, std::nullopt);
  QTest::mouseClick(List().findChild<QPushButton*>("OrdnerimExplorerffnen"), Qt::LeftButton);
  // The folder button starts its chooser in the entry's own stored folder.
  EXPECT_EQ(Prompter.Shown.back().Folder, "/home/anna");
  Prompter.Expect(TBox::Information, true, "Das Dokument \"/home/anna/Rechnung Gas.pdf\" wurde nicht gefunden!");
  // Opening it reports that the file is missing, the entry remains, and the Launcher count stays
  // at 1.
  Run("Dokumentffnen1");
  EXPECT_TRUE(rows.DocumentNamed(8, "Rechnung Gas.pdf"));
  EXPECT_EQ(Launcher.Calls.size(), 1u);
}

// Deleting an entry from the menu, with or without its file, takes it out of
// the list at once.
TEST_F(MainFormDocumentsTest, DeletingFromTheMenuRefreshesTheList) {
  const struct {
    const char* Item;
    const char* Document;
    const char* Question;
    bool FileStays;
  } cases[] = {
      {"VerknpfungLschen1", "Rechnung Strom.pdf", "soll die Verknüpfung trotzdem gelöscht werden?", true},
      {"DateiLschenVerknpfung1", "Rechnung Wasser.pdf", "und die Verknüpfung wirklich gelöscht werden?", false},
  };
  // Both files are written before the start, so each delete item finds its file.
  for (const auto& c : cases) Docs.Write(std::string("Rechnungen/") + c.Document, "x");
  Start(Docs.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Item);
    Choose("Rechnungen", c.Document);
    // The warning is answered with yes, so the deletion goes ahead.
    Prompter.Expect(TBox::Warning, true, c.Question);
    Run(c.Item);
    EXPECT_TRUE(Prompter.Done());
    const TDocumentListGridModel& list = List().DocumentGrid();
    bool listed = false;
    // The check reads the grid's model, which shows that the list was refreshed and not only the
    // database row removed.
    for (int r = 0; r < list.rowCount(); ++r) listed |= list.FieldValue(r, "Dokumentname").toString() == c.Document;
    EXPECT_FALSE(listed);
    EXPECT_FALSE(TDocumentRows(Windows().DataModule1).DocumentNamed(7, c.Document));
    // Only the item that also deletes the file removes it from disk.
    EXPECT_EQ(std::filesystem::exists(Docs / (std::string("Rechnungen/") + c.Document)), c.FileStays);
  }
}

}  // namespace
