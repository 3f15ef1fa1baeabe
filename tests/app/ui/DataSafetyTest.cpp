// The data-safety list: offscreen, through the program's windows, on real
// catalogues and folders. Each test names the guard it keeps from being
// bypassed: user text never becomes SQL, a catalogue in use is never made
// anew, a backup never overwrites the catalogue it copies, a failed or refused
// file operation leaves files and entries as they were, the check deletes only
// what is really gone, names never reach outside the document folder, a
// command acts on the one entry chosen, and a start opens only the catalogue
// asked for.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/core/BookmarkCatalogue.h"
#include "app/core/CatalogueSchema.h"
#include "app/core/CatalogueUpgrade.h"
#include "app/core/Categories.h"
#include "app/core/ConsistencyReport.h"
#include "app/core/NamingRules.h"
#include "app/core/Statement.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/Fehlerform.h"
#include "app/ui/Katform.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;

class DataSafetyTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  void Start() {
    SampleCatalogue();
    Form().show();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
    Prompter.Shown.clear();
  }
  // The number of rows of Dokumententabelle, read beside the program.
  int Documents() {
    auto q = Samples->Query();
    q->SQL().SetText("select count(*) as N from Dokumententabelle");
    q->Open();
    return q->FieldByName("N").AsInteger();
  }
  void Trigger(const char* Item) { Form().findChild<QAction*>(Item)->trigger(); }

  // The sample catalogue opened by the start, with Docs (or its subfolder
  // Folder) as its document folder.
  void StartWithDocuments(const std::string& Folder = {}) {
    SampleCatalogue();
    const std::string documents = Folder.empty() ? Docs.Path() : Docs / Folder;
    fs::create_directories(documents);
    TCatalogueList(Paths.CatalogueListFile(), Files).DokOrdnerSpeichern("Dokumente.zdx", documents);
    Form().show();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
    Prompter.Shown.clear();
  }
  // Runs a statement on the catalogue beside the program, as another program
  // would.
  void Beside(const std::string& Sql) {
    auto q = Samples->Query();
    q->SQL().SetText(Sql);
    q->ExecSQL();
  }
  TDocumentListPanel& List() { return Form().DocumentListPanel(); }
  // Shows the category Category and makes the document Document the current row.
  void Choose(const QString& Category, const QString& Document) {
    auto* categories = List().findChild<QTableView*>("XDBGrid1");
    const TDocumentListGridModel& c = List().CategoryGrid();
    for (int r = 0; r < c.rowCount(); ++r)
      if (c.FieldValue(r, "Kategorie").toString() == Category)
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(c.index(r, 1)).center());
    QTest::qWait(1);
    auto* documents = List().findChild<QTableView*>("XDBGrid2");
    const TDocumentListGridModel& d = List().DocumentGrid();
    for (int r = 0; r < d.rowCount(); ++r)
      if (d.FieldValue(r, "Dokumentname").toString() == Document) documents->setCurrentIndex(d.index(r, 4));
    QTest::qWait(1);
    ASSERT_EQ(Windows().DataModule1.Dokuquery.FieldByName("Dokumentname").AsString(), Document.toStdString());
  }
  void DocumentCommand(const char* Item) {
    List().PrepareDocumentMenu();
    QAction* action = List().DocumentMenu().findChild<QAction*>(Item);
    ASSERT_NE(action, nullptr) << Item;
    ASSERT_TRUE(action->isEnabled()) << Item;
    action->trigger();
  }
  // The import dialog, whose chooser the test answers: Answer runs in it (it
  // must close it).
  void Import(const std::function<void(QDialog&)>& Answer) {
    apptest::TModalAnswerer answer([&](QWidget& Dialog) {
      ASSERT_EQ(Dialog.objectName(), "Dokuform");
      Answer(static_cast<QDialog&>(Dialog));
    });
    QTest::mouseClick(List().findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_EQ(answer.Seen, 1);
  }
  static void Click(QWidget& Dialog, const char* Button) {
    auto* b = Dialog.findChild<QPushButton*>(Button);
    ASSERT_NE(b, nullptr) << Button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void PickCategory(QDialog& Dialog, const char* Name) {
    apptest::Pick(Dialog.findChild<QComboBox*>("ComboBox1"), Name);
  }
  std::vector<std::string> DocumentNames() {
    auto q = Samples->Query();
    q->SQL().SetText("select Dokumentname, Kat_tab_ID from Dokumententabelle order by ID");
    q->Open();
    std::vector<std::string> names;
    for (q->First(); !q->Eof(); q->Next())
      names.push_back(q->FieldByName("Dokumentname").AsString() + "/" + q->FieldByName("Kat_tab_ID").AsString());
    return names;
  }

  apptest::TTempFolder Docs, Outside;
};

// Guard: the search text travels as a parameter, never as SQL text.
TEST_F(DataSafetyTest, SearchTextIsNeverSql) {
  Start();
  const int before = Documents();
  auto* search = Form().DocumentListPanel().findChild<QLineEdit*>("Edit2");
  QTest::keyClicks(search, "x%'; delete from Dokumententabelle; --");
  QTest::qWait(20);
  EXPECT_EQ(Documents(), before);
  EXPECT_GT(before, 0);
  // Searched for as typed: the listing ran and no name holds that text.
  EXPECT_EQ(List().DocumentGrid().rowCount(), 0);
  EXPECT_TRUE(List().findChild<QLabel*>("XDBGrid2Count")->text().startsWith("Alle Dokumente   0 "))
      << List().findChild<QLabel*>("XDBGrid2Count")->text().toStdString();
  EXPECT_TRUE(Prompter.Shown.empty());
}

// Guard: "Neue DB Erstellen" refuses the path of the open catalogue.
TEST_F(DataSafetyTest, TheOpenCatalogueIsNeverMadeAnew) {
  Start();
  const int before = Documents();
  Prompter.ExpectPath(TBox::SaveFile, Samples->Path());
  Prompter.Expect(TBox::Warning, true, "ist geöffnet und kann nicht neu erstellt werden!");
  Trigger("NeueDBErstellen1");
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(OpenFile(), Samples->Path());
  EXPECT_EQ(Documents(), before);
}

// Guard: a backup into the catalogue's own folder is refused, so the copy never
// replaces the file it copies; the catalogue opens afterwards with every row.
TEST_F(DataSafetyTest, ABackupNeverOverwritesTheCatalogue) {
  Start();
  const int before = Documents();
  const std::string folder = std::filesystem::path(Samples->Path()).parent_path().string();
  Prompter.ExpectPath(TBox::Folder, folder);
  Trigger("PfadfrSpeicherungderDokumente1");
  Prompter.Expect(TBox::Warning, true, "Der Sicherungsordner ist der Ordner der Datenbank, Datenbank nicht gesichert!");
  Trigger("DatanbankSichern1");
  EXPECT_TRUE(Prompter.Done());
  W.reset();
  EXPECT_EQ(Documents(), before);
}

// Guard: an address a browser could read as an option is refused before
// anything is started.
TEST_F(DataSafetyTest, AnAddressThatReadsAsAnOptionStartsNothing) {
  SampleCatalogue();
  auto q = Samples->Query();
  q->SQL().SetText(
      "insert into Inetadressentabelle (Inetadressename, Inetadresse, IKat_tab_ID, Ordnungadressen, InetFavorit, "
      "Favversteckt, istprogramm, mitpwstarten, Brow) values ('Bank', '--incognito', 1, 0, False, False, False, "
      "False, 2)");
  q->ExecSQL();
  q.reset();
  Samples->Module().ZDXDatabase1.Close();
  Write("Optionen", "Mit Favoriten Starten + Internet", "1");
  Form().show();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  auto* tree = Form().findChild<QTreeWidget*>("TreeView1");
  ASSERT_NE(tree, nullptr);
  const auto found = tree->findItems("Bank", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  found[0]->parent()->setExpanded(true);
  const QPoint at = tree->visualItemRect(found[0]).center();
  Prompter.Expect(TBox::Information, true, "Abbruch, die Adresse beginnt mit");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(Prompter.Done());
  EXPECT_TRUE(Launcher.Calls.empty());
}

// Guard: a copy that fails part-way (a full disk) leaves the source, adds no
// entry and leaves no part of the copy, though the source was to be deleted.
TEST_F(DataSafetyTest, AnImportWhoseCopyFailsLeavesTheSourceAndNothingElse) {
  StartWithDocuments();
  const std::string content(4 << 20, 'g');
  const std::string source = Outside.Write("Gross.pdf", content);
  const auto before = DocumentNames();
  Files.FailWrite(2, os::TFault::NoSpace);
  Prompter.ExpectPath(TBox::OpenFile, source);
  Prompter.Expect(TBox::Error, true, std::error_code(ENOSPC, std::generic_category()).message());
  Import([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.findChild<QPushButton*>("BitBtn2")->text(), "Importieren + Source Löschen");
    PickCategory(Dialog, "Briefe");
    Click(Dialog, "BitBtn2");
  });
  Files.FailWrite(1000000, os::TFault::NoSpace);  // out of reach from here
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(Outside.Read("Gross.pdf"), content);
  EXPECT_EQ(DocumentNames(), before);
  EXPECT_TRUE(fs::is_empty(Docs / "Briefe"));
}

// Guard: a source that is the target itself under another path (a linked
// folder) is refused before anything is copied onto it.
TEST_F(DataSafetyTest, AnImportOfAFileOntoItselfIsRefused) {
  StartWithDocuments();
  Docs.Write("Briefe/Brief_2024.txt", "Inhalt");
  fs::create_directory_symlink(Docs / "Briefe", Outside / "Ablage");
  const auto before = DocumentNames();
  Prompter.ExpectPath(TBox::OpenFile, Outside / "Ablage/Brief_2024.txt");
  Prompter.Expect(TBox::Information, true, "Import nicht möglich (gleicher Ordner/Pfad)");
  Import([&](QDialog& Dialog) {
    PickCategory(Dialog, "Briefe");
    Click(Dialog, "BitBtn2");
    EXPECT_TRUE(Dialog.isVisible());
    Click(Dialog, "BitBtn1");
  });
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(Docs.Read("Briefe/Brief_2024.txt"), "Inhalt");
  EXPECT_EQ(DocumentNames(), before);
}

// Guard: neither a rename nor a move replaces a file of the name it would take.
TEST_F(DataSafetyTest, RenameOrMoveOntoAnExistingNameIsRefused) {
  const struct {
    const char* Case;
    const char* Command;
    const char* Other;  // the file already there
    TBox Box;
    const char* Text;
  } cases[] = {
      {"rename", "DokumentUmbenennen1", "Rechnungen/Rechnung Wasser.pdf", TBox::Warning, "konnte nicht umbenannt werden"},
      {"move", "DokumentVerschieben1", "Briefe/Rechnung Strom.pdf", TBox::Information,
       "Diese Datei existiert bereits, verschieben nicht möglich"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    apptest::TWorld world;
    apptest::TTempFolder docs;
    world.SampleCatalogue();
    TCatalogueList(world.Paths.CatalogueListFile(), world.Files).DokOrdnerSpeichern("Dokumente.zdx", docs.Path());
    docs.Write("Rechnungen/Rechnung Strom.pdf", "strom");
    docs.Write(c.Other, "anderes");
    world.Form().show();
    ASSERT_TRUE(apptest::WaitUntil([&] { return world.Prompter.Done(); }));
    TDocumentListPanel& list = world.Form().DocumentListPanel();
    auto* categories = list.findChild<QTableView*>("XDBGrid1");
    const TDocumentListGridModel& cm = list.CategoryGrid();
    for (int r = 0; r < cm.rowCount(); ++r)
      if (cm.FieldValue(r, "Kategorie").toString() == "Rechnungen")
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(cm.index(r, 1)).center());
    QTest::qWait(1);
    auto* documents = list.findChild<QTableView*>("XDBGrid2");
    const TDocumentListGridModel& dm = list.DocumentGrid();
    for (int r = 0; r < dm.rowCount(); ++r)
      if (dm.FieldValue(r, "Dokumentname").toString() == "Rechnung Strom.pdf") documents->setCurrentIndex(dm.index(r, 4));
    QTest::qWait(1);
    world.Prompter.Expect(c.Box, true, c.Text);
    apptest::TModalAnswerer answer([&](QWidget& Dialog) {
      if (std::string(c.Command) == "DokumentUmbenennen1") {
        auto* edit = Dialog.findChild<QLineEdit*>("Edit1");
        edit->selectAll();
        QTest::keyClicks(edit, "Rechnung Wasser.pdf");
      } else {
        PickCategory(static_cast<QDialog&>(Dialog), "Briefe");
      }
      Click(Dialog, "BitBtn2");
      if (Dialog.isVisible()) Click(Dialog, "BitBtn1");
    });
    list.PrepareDocumentMenu();
    list.DocumentMenu().findChild<QAction*>(c.Command)->trigger();
    EXPECT_EQ(answer.Seen, 1);
    EXPECT_TRUE(world.Prompter.Done());
    EXPECT_EQ(docs.Read("Rechnungen/Rechnung Strom.pdf"), "strom");
    EXPECT_EQ(docs.Read(c.Other), "anderes");
  }
}

// Guard: the category is looked up again when "Importieren" is pressed; one
// another program removed meanwhile takes nothing.
TEST_F(DataSafetyTest, ACategoryRemovedBeforeImportingTakesNothing) {
  StartWithDocuments();
  const std::string source = Outside.Write("Neu.pdf", "neu");
  const auto before = DocumentNames();
  Prompter.ExpectPath(TBox::OpenFile, source);
  Prompter.Expect(TBox::Information, true, "Die ausgewählte Kategorie ist nicht mehr vorhanden");
  Import([&](QDialog& Dialog) {
    PickCategory(Dialog, "Briefe");
    Beside("delete from Kategorietabelle where Kategorie_id = 8");
    Click(Dialog, "BitBtn2");
    EXPECT_TRUE(Dialog.isVisible());
    Click(Dialog, "BitBtn1");
  });
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(Outside.Read("Neu.pdf"), "neu");
  EXPECT_EQ(DocumentNames(), before);
  EXPECT_FALSE(fs::exists(Docs / "Briefe"));
}

// Guard: a repair of the first check deletes nothing once the document folder
// is gone (renamed away after the check listed every entry as missing).
TEST_F(DataSafetyTest, CheckOneRepairWithTheDocumentFolderRenamedAwayDeletesNothing) {
  StartWithDocuments();
  const auto before = DocumentNames();
  TFehlerform& dialog = Windows().Fehlerform;
  Prompter.Expect(TBox::Confirmation, true, app::DeleteQuestion);
  Prompter.Expect(TBox::Warning, true, app::DocumentFolderMissingText);
  apptest::WhileShown(Form(), dialog, "DateiZuordnungskontrolle1", [&] {
    Click(dialog, "Button1");
    auto* repair = dialog.findChild<QPushButton*>("Button3");
    EXPECT_TRUE(repair->isVisible());
    fs::rename(Docs.Path(), Outside / "umbenannt");
    QTest::mouseClick(repair, Qt::LeftButton);
    dialog.reject();
  });
  fs::rename(Outside / "umbenannt", Docs.Path());
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(DocumentNames(), before);
}

// Guard: the first check's repair deletes the entry whose file is missing, not
// the entry of the same name in another category whose file is there.
TEST_F(DataSafetyTest, CheckOneRepairDeletesOnlyTheMissingOfTwoEqualNames) {
  StartWithDocuments();
  Beside("delete from Dokumententabelle where Kat_tab_ID = 8");
  Beside("insert into Dokumententabelle (Dokumentname, Kat_tab_ID, Favorit) values ('Rechnung Strom.pdf', 8, false)");
  for (const char* file : {"Rechnungen/Rechnung Strom.pdf", "Rechnungen/Rechnung Wasser.pdf", "Rechnungen/O'Brien.pdf"})
    Docs.Write(file, "x");
  const auto before = DocumentNames();
  Prompter.Expect(TBox::Confirmation, true, app::DeleteQuestion);
  Prompter.Expect(TBox::Information, true, "1 Fehler bereinigt");
  TFehlerform& dialog = Windows().Fehlerform;
  apptest::WhileShown(Form(), dialog, "DateiZuordnungskontrolle1", [&] {
    Click(dialog, "Button1");
    auto* report = dialog.findChild<QListWidget*>("ListBox1");
    ASSERT_GT(report->count(), 0);
    EXPECT_EQ(report->item(0)->text().toStdString(), " " + Docs / "Briefe/Rechnung Strom.pdf");
    Click(dialog, "Button3");
    dialog.reject();
  });
  EXPECT_TRUE(Prompter.Done());
  auto after = before;
  after.erase(std::find(after.begin(), after.end(), "Rechnung Strom.pdf/8"));
  EXPECT_EQ(DocumentNames(), after);
}

// Guard: a category name is checked as a whole, typed or pasted, so no folder
// is made outside the document folder.
TEST_F(DataSafetyTest, ACategoryNameNeverLeavesTheDocumentFolder) {
  const struct {
    const char* Name;
    TNameFault Fault;
  } cases[] = {{"..", TNameFault::DotName}, {"a/b", TNameFault::Forbidden}};
  StartWithDocuments("Ablage");
  const auto outside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Docs.Path())) names.push_back(e.path().filename().string());
    return names;
  };
  TKatform& dialog = Windows().Katform;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Prompter.Expect(TBox::Information, true, NameFaultText(c.Fault));
    apptest::WhileShown(Form(), dialog, "NeueDokumentenKategorie1", [&] {
      dialog.findChild<QLineEdit*>("Edit1")->setText(c.Name);  // pasted: the key filter never sees it
      Click(dialog, "SaveButton");
      EXPECT_TRUE(dialog.isVisible());
      Click(dialog, "AbortButton");
    });
    EXPECT_TRUE(Prompter.Done());
  }
  EXPECT_TRUE(fs::is_empty(Docs / "Ablage"));
  EXPECT_EQ(outside(), std::vector<std::string>{"Ablage"});
}

// Guard: a change goes to the entry chosen in the tree, never to another of
// the same name.
TEST_F(DataSafetyTest, ChangingOneOfTwoEqualBookmarksLeavesTheOther) {
  SampleCatalogue();
  Beside("insert into InetKategorietabelle (IKategorie, IKategorie_id, IFarbe, versteckt, Ordnungkat, KatInetFavorit) "
         "values ('Geld', 2, 255, False, 1, False)");
  for (const char* address : {"https://eins.example", "https://zwei.example"})
    Beside(std::string("insert into Inetadressentabelle (Inetadressename, Inetadresse, IKat_tab_ID, Ordnungadressen, "
                       "InetFavorit, Favversteckt, istprogramm, mitpwstarten, Brow) values ('Bank', '") +
           address + "', 2, 0, False, False, False, False, 1)");
  Samples->Module().ZDXDatabase1.Close();
  Write("Optionen", "Mit Favoriten Starten + Internet", "1");
  Form().show();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  auto* panel = Form().findChild<QWidget*>("Panel11");
  auto* tree = panel->findChild<QTreeWidget*>("TreeView1");
  const auto banks = tree->findItems("Bank", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(banks.size(), 2);
  QTreeWidgetItem* second = banks[1];
  second->parent()->setExpanded(true);
  const QPoint at = tree->visualItemRect(second).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &event);
  auto* menu = panel->findChild<QMenu*>("Favoritenpopup");
  menu->hide();
  menu->findChild<QAction*>("ndernInternetadresseProgramm1")->trigger();
  auto* address = panel->findChild<QLineEdit*>("Edit6");
  const std::string changed = address->text().toStdString();
  address->clear();
  QTest::keyClicks(address, "https://neu.example");
  QTest::mouseClick(panel->findChild<QPushButton*>("Button17"), Qt::LeftButton);
  W.reset();
  auto q = Samples->Query();
  q->SQL().SetText("select Inetadresse from Inetadressentabelle where Inetadressename = 'Bank' order by ID");
  q->Open();
  std::vector<std::string> addresses;
  for (q->First(); !q->Eof(); q->Next()) addresses.push_back(q->FieldByName("Inetadresse").AsString());
  const std::string kept = changed == "https://eins.example" ? "https://zwei.example" : "https://eins.example";
  EXPECT_EQ(addresses.size(), 2u);
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), kept), addresses.end());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "https://neu.example"), addresses.end());
}

// Guard: an upgrade cut short (the first step's column added, the version
// still "1.0") is finished at the next start, and the catalogue opens at "1.4"
// with its rows.
TEST_F(DataSafetyTest, AHalfUpgradedCatalogueOpensAtTheLastVersion) {
  auto half = apptest::TempCatalogue::Created();
  {
    TDataModule1 module;
    module.ZDXDatabase1.SetDatabaseFileName(half.Path());
    module.ZDXDatabase1.SetSilentMode(true);
    module.ZDXDatabase1.Open();
    ExecStatement(module.Tempquery2,
                  "insert into Dokumententabelle (Dokumentname, Kat_tab_ID, Favorit) values ('Brief.pdf', 0, false)");
    VersionTableAnlegen(module, [](const std::string&) {});
    ExecStatement(module.Tempquery2, CatalogueUpgradeSteps().front().AlterSQL);
  }
  TCatalogueList(Paths.CatalogueListFile(), Files).DBRegistrieren(half.Path());
  Write("Favoriten", "Fav1Datenbank", "Dokumente.zdx");
  for (const TUpgradeStep& step : CatalogueUpgradeSteps()) Prompter.Expect(TBox::Information, true, step.Message);
  Form().show();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  EXPECT_EQ(Form().statusBar()->findChild<QLabel*>("StatusPanel2")->text().toStdString(),
            "          DB: 1.4 / DB-Pfad: >> " + half.Path() + " <<");
  const TDocumentListGridModel& documents = List().DocumentGrid();
  ASSERT_EQ(documents.rowCount(), 1);
  EXPECT_EQ(documents.FieldValue(0, "Dokumentname").toString(), "Brief.pdf");
  EXPECT_FALSE(StoredBoolean(documents.FieldValue(0, "hataltenpfad")));
  W.reset();
  TDataModule1 module;
  half.OpenIn(module);
  EXPECT_EQ(VersionDBLesen(module), "1.4");
}

// Guard: a start looks its catalogue up by the whole name, so the registered
// "AlteDokumente.zdx" never opens in place of a "Dokumente.zdx" that is not
// registered or whose file is gone, and no file is made in its place.
TEST_F(DataSafetyTest, AnotherCatalogueNeverOpensInPlaceOfAMissingOne) {
  const struct {
    const char* Case;
    bool Registered;
  } cases[] = {{"not registered", false}, {"registered, file gone", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    apptest::TWorld world;
    world.Catalogue("AlteDokumente.zdx");
    const std::string alte = world.Catalogues.back()->Path();
    std::string gone;
    if (c.Registered) {
      world.Catalogue("Dokumente.zdx");
      gone = world.Catalogues.back()->Path();
      fs::remove(gone);
    }
    world.Write("Datenbank", "letzte Datenbank", "Dokumente.zdx");
    // The start asks what to do, as for any catalogue it cannot find; "Abbrechen".
    world.Prompter.ExpectMyDLG(3, "Die Datenbank wurde nicht gefunden");
    world.Form().show();
    ASSERT_TRUE(apptest::WaitUntil([&] { return world.Prompter.Done(); }));
    EXPECT_FALSE(world.Windows().DataModule1.ZDXDatabase1.Connected());
    EXPECT_NE(world.OpenFile(), alte);
    EXPECT_NE(world.Form().findChild<QComboBox*>("ComboBox1")->currentText(), "  AlteDokumente");
    if (c.Registered) {
      EXPECT_FALSE(fs::exists(gone));
    }
  }
}

}  // namespace
