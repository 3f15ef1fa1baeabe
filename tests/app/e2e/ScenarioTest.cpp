// A user's day with the real program: the entry function on a fresh program
// folder, the clock at 15.03.2024, scripted answers for the message boxes and
// the file and folder choosers, fakes for the launcher and the clipboard; the
// windows are the real ones, driven through their controls. Each main state
// leaves a numbered screenshot with a line in the index.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTreeWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ScenarioSupport.h"
#include "app/ui/QtTestSupport.h"
#include "app/core/AppServices.h"
#include "app/core/BookmarkRows.h"
#include "app/core/BookmarkTexts.h"
#include "app/core/CategoryColours.h"
#include "app/core/ConsistencyReport.h"
#include "app/core/FileOperations.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempFolder.h"
#include "app/ui/AppAccessUI.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/Papyrant.h"
#include "app/ui/QtPrompter.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/StyleManager.h"

namespace {

namespace fs = std::filesystem;
using apptest::Control;
using apptest::Menu;
using apptest::Press;
using apptest::TBox;
using apptest::Type;

// The scripted answers, except for the three-way question, which the user
// answers in the real window (it is the first thing a new user sees).
class TScenarioPrompter final : public IPrompter {
 public:
  bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) override {
    return Fake.Message(Kind, Text, Buttons);
  }
  int MyDLG(const TMyDLGRequest& Request) override { return Real.MyDLG(Request); }
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override { return Fake.SaveFile(Request); }
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override { return Fake.OpenFile(Request); }
  std::optional<std::string> ChooseFolder(const std::string& Caption, const std::string& Root) override {
    return Fake.ChooseFolder(Caption, Root);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) override { return Fake.ChooseColour(Initial); }

  apptest::TFakePrompter Fake;
  TQtPrompter Real;
};

std::string Status(QMainWindow& Main, int Panel) {
  return Main.statusBar()->findChild<QLabel*>(QString("StatusPanel%1").arg(Panel))->text().toStdString();
}

class ScenarioTest : public ::testing::Test {
 public:
  // Runs the program's entry function; Day runs once its main window shows, no
  // modal window is open and the start has answered everything expected of it
  // (a modal window of the start runs event loops of its own). Day must end the
  // program.
  int Run(std::function<void(QMainWindow&)> Day) {
    QTimer poll;
    bool started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* main = qobject_cast<QMainWindow*>(apptest::TopLevel("Form1"));
      if (started || main == nullptr || !main->isVisible() || QApplication::activeModalWidget() != nullptr ||
          !Windows.Done() || !Prompter.Fake.Done()) {
        return;
      }
      started = true;
      poll.stop();
      Day(*main);
    });
    poll.start(20);
    return RunPapyrant(Services);
  }
  std::string Ini(const char* Section, const char* Key) {
    return rtl::TIniFile(Paths.SettingsFile()).ReadString(Section, Key, "<none>");
  }

  using Names = std::vector<std::string>;
  // Writes Bytes to Path (its folders made) beside the program; answers Path.
  static std::string Write(const fs::path& Path, const std::string& Bytes) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path.string();
  }
  static TDocumentListPanel& List(QMainWindow& Main) { return static_cast<TForm1&>(Main).DocumentListPanel(); }
  static void Settle() {
    QTest::qWait(1);
    QCoreApplication::processEvents();
  }
  // The documents the grid shows, in its order.
  static Names Listed(QMainWindow& Main) {
    Settle();
    const TDocumentListGridModel& m = List(Main).DocumentGrid();
    Names names;
    for (int r = 0; r < m.rowCount(); ++r) names.push_back(m.FieldValue(r, "Dokumentname").toString().toStdString());
    return names;
  }
  // The row of Name in Grid's Field, or -1.
  static int RowOf(const TDocumentListGridModel& Grid, const char* Field, const QString& Name) {
    for (int r = 0; r < Grid.rowCount(); ++r)
      if (Grid.FieldValue(r, Field).toString() == Name) return r;
    ADD_FAILURE() << "not listed: " << Name.toStdString();
    return -1;
  }
  // A click on the category Name in the category grid.
  static void ShowCategory(QMainWindow& Main, const QString& Name) {
    auto* grid = Control<QTableView>(List(Main), "XDBGrid1");
    const int row = RowOf(List(Main).CategoryGrid(), "Kategorie", Name);
    if (row < 0) return;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(List(Main).CategoryGrid().index(row, 1)).center());
    Settle();
  }
  static QColor CategoryColour(QMainWindow& Main, const QString& Name) {
    const TDocumentListGridModel& m = List(Main).CategoryGrid();
    const int row = RowOf(m, "Kategorie", Name);
    return row < 0 ? QColor() : m.data(m.index(row, 0), Qt::BackgroundRole).value<QColor>();
  }
  // A click on the document Name in the document grid.
  static void ChooseDocument(QMainWindow& Main, const QString& Name) {
    auto* grid = Control<QTableView>(List(Main), "XDBGrid2");
    const int row = RowOf(List(Main).DocumentGrid(), "Dokumentname", Name);
    if (row < 0) return;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(List(Main).DocumentGrid().index(row, 4)).center());
    Settle();
  }
  // Runs the item Item of the document list's context menu.
  static void DocumentCommand(QMainWindow& Main, const char* Item) {
    List(Main).PrepareDocumentMenu();
    QAction* action = Control<QAction>(List(Main).DocumentMenu(), Item);
    ASSERT_TRUE(action->isEnabled()) << Item;
    action->trigger();
    Settle();
  }
  static void ClickTitle(QMainWindow& Main, int Column) {
    QHeaderView* header = Control<QTableView>(List(Main), "XDBGrid2")->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(Column) + header->sectionSize(Column) / 2, 5));
    Settle();
  }

  // The bookmark tree's node "Category" or "Category/Entry" under its root; the
  // root for "".
  static QTreeWidgetItem* Node(QTreeWidget& Tree, const QString& Path) {
    QTreeWidgetItem* node = Tree.topLevelItem(0);
    for (const QString& part : Path.split('/', Qt::SkipEmptyParts)) {
      QTreeWidgetItem* parent = node;
      node = nullptr;
      for (int i = 0; parent != nullptr && node == nullptr && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == part) node = parent->child(i);
    }
    EXPECT_NE(node, nullptr) << Path.toStdString();
    return node;
  }
  static QPoint At(QTreeWidget& Tree, QTreeWidgetItem* Item) {
    if (Item->parent() != nullptr) Item->parent()->setExpanded(true);
    Tree.scrollToItem(Item);
    return Tree.visualItemRect(Item).center();
  }
  static void SelectNode(QTreeWidget& Tree, const QString& Path) {
    QTreeWidgetItem* item = Node(Tree, Path);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {}, At(Tree, item));
    ASSERT_EQ(Tree.currentItem(), item);
  }
  // Runs the item Item of the context menu over the selected node.
  static void NodeCommand(QWidget& Panel, QTreeWidget& Tree, const char* Item) {
    ASSERT_NE(Tree.currentItem(), nullptr);
    const QPoint at = At(Tree, Tree.currentItem());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(Tree.viewport(), &event);
    auto* menu = Control<QMenu>(Panel, "Favoritenpopup");
    QAction* action = Control<QAction>(*menu, Item);
    menu->hide();
    ASSERT_TRUE(action->isEnabled() && action->isVisible()) << Item;
    action->trigger();
  }

  std::chrono::steady_clock::time_point CountdownStarted;  // of the credentials window

  void MakeCategories(QMainWindow& Main);
  void ImportDocuments(QMainWindow& Main);
  void SearchAndFilter(QMainWindow& Main);
  void RenameAndMove(QMainWindow& Main);
  void CheckAndRepair(QMainWindow& Main);
  void KeepBookmarks(QMainWindow& Main);
  void SwitchCatalogues(QMainWindow& Main);

  TAppAccessUI AccessUI;
  TZDXScopedAccessUI Installed{AccessUI};
  apptest::TTempFolder Base;
  std::filesystem::path Program = std::filesystem::path(Base.Path()) / "Programm";
  std::filesystem::path Docs = std::filesystem::path(Base.Path()) / "Docs";
  std::filesystem::path Inbox = std::filesystem::path(Base.Path()) / "Eingang";
  apptest::TFakeAppPaths Paths{(std::filesystem::create_directories(Program), Program.string())};
  TScenarioPrompter Prompter;
  apptest::TFakeLauncher Launcher;
  apptest::TFakeAppClock Clock;
  apptest::TFakeClipboard Clipboard;
  TFileOperations Files;
  TAppServices Services{Paths, Prompter, Launcher, Clock, Clipboard, Files};
  apptest::TScreenshots Shots;
  apptest::TModalScript Windows;
};

// 4. Two categories: their folders are made, and each takes the default colour
// of its number.
void ScenarioTest::MakeCategories(QMainWindow& Main) {
  for (const char* name : {"Rechnung", "Steuer"}) {
    Windows.Expect("Neue Dokumenten - Kategorie Anlegen", [name](QDialog& Category) {
      Type(Category, "Edit1", name);
      Press(Category, "SaveButton");
    });
    Menu(Main, "NeueDokumentenKategorie1");
    EXPECT_TRUE(fs::is_directory(Docs / name)) << name;
  }
  EXPECT_EQ(CategoryColour(Main, "Rechnung"), ColourOfTColor(neuefarbeist(2)));
  EXPECT_EQ(CategoryColour(Main, "Steuer"), ColourOfTColor(neuefarbeist(3)));
}

// 5. A scan imported under its category's name with the month of its file
// date, its source deleted; then a file only linked, whose source stays.
void ScenarioTest::ImportDocuments(QMainWindow& Main) {
  const std::string scan = Write(Inbox / "scan.pdf", "%PDF scan");
  apptest::TTempFolder::SetLastWrite(scan, 2024, 3, 15, 9, 0, 0);
  Prompter.Fake.ExpectPath(TBox::OpenFile, scan);
  Windows.Expect("Dokument hinzufügen/Importieren", [&](QDialog& Import) {
    apptest::Pick(Control<QComboBox>(Import, "ComboBox1"), "Rechnung");
    Press(Import, "Button6");
    EXPECT_EQ(Control<QLineEdit>(Import, "Edit1")->text(), "Rechnung_03_2024");
    EXPECT_EQ(Control<QPushButton>(Import, "BitBtn2")->text(), "Importieren + Source Löschen");
    Shots.Take(Import, "import", "the import dialog: the scan named after its category and month");
    Press(Import, "BitBtn2");
  });
  Press(List(Main), "Button1");
  EXPECT_TRUE(fs::exists(Docs / "Rechnung" / "Rechnung_03_2024.pdf"));
  EXPECT_FALSE(fs::exists(scan));
  ShowCategory(Main, "Alle Dokumente");
  EXPECT_EQ(Listed(Main), (Names{"Rechnung_03_2024.pdf"}));

  const std::string receipt = Write(Inbox / "beleg.txt", "Beleg");
  apptest::TTempFolder::SetLastWrite(receipt, 2024, 2, 10, 9, 0, 0);
  Prompter.Fake.ExpectPath(TBox::OpenFile, receipt);
  Windows.Expect("Dokument hinzufügen/Importieren", [&](QDialog& Import) {
    QTest::mouseClick(Control<QCheckBox>(Import, "CheckBox3"), Qt::LeftButton);
    EXPECT_EQ(Control<QPushButton>(Import, "BitBtn2")->text(), "Importieren");
    apptest::Pick(Control<QComboBox>(Import, "ComboBox1"), "Steuer");
    Press(Import, "BitBtn2");
  });
  Press(List(Main), "Button1");
  EXPECT_TRUE(fs::exists(receipt));
  EXPECT_FALSE(fs::exists(Docs / "Steuer" / "beleg.txt"));
  ShowCategory(Main, "Steuer");
  ShowCategory(Main, "Alle Dokumente");
  EXPECT_EQ(Listed(Main).size(), 2u);
}

// 6. The search, the date filter and its lower end, the column titles, a
// favourite, and opening a document.
void ScenarioTest::SearchAndFilter(QMainWindow& Main) {
  auto* search = Control<QLineEdit>(List(Main), "Edit2");
  QTest::keyClicks(search, "r");
  EXPECT_EQ(search->text(), "R");
  EXPECT_EQ(Listed(Main), (Names{"Rechnung_03_2024.pdf"}));
  QTest::mouseClick(search, Qt::LeftButton);  // a click into the field empties it
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(Listed(Main).size(), 2u);

  Press(List(Main), "SpeedButton1");
  EXPECT_EQ(Control<QLineEdit>(List(Main), "Edit1")->text(), "03 / 2024");
  EXPECT_EQ(Listed(Main), (Names{"Rechnung_03_2024.pdf"}));
  Shots.Take(Main, "filtered-list", "the document list filtered to March 2024");
  Prompter.Fake.Expect(TBox::Information, true, "Die kleinste Jahreszahl ist erreicht, keine Dokument vor 2024 !");
  Press(List(Main), "Button2");
  EXPECT_TRUE(Prompter.Fake.Done());
  Press(List(Main), "ButtonC");
  EXPECT_EQ(Listed(Main).size(), 2u);

  ClickTitle(Main, 4);
  EXPECT_EQ(List(Main).DocumentOrderColumn(), "Dokumentname");
  EXPECT_TRUE(List(Main).DocumentGrid().headerData(4, Qt::Horizontal).toString().startsWith("Dokumenten-Name "));
  const Names once = Listed(Main);
  ClickTitle(Main, 4);
  EXPECT_EQ(Listed(Main), (Names(once.rbegin(), once.rend())));

  ChooseDocument(Main, "Rechnung_03_2024.pdf");
  Prompter.Fake.Expect(TBox::Confirmation, true, "Soll das Dokument zu den Favoriten hinzugefügt werden ?");
  DocumentCommand(Main, "AlsFavoritsetzen1");
  const TDocumentListGridModel& grid = List(Main).DocumentGrid();
  const int row = RowOf(grid, "Dokumentname", "Rechnung_03_2024.pdf");
  EXPECT_TRUE(row >= 0 && grid.data(grid.index(row, 2), Qt::BackgroundRole).isValid());
  ChooseDocument(Main, "Rechnung_03_2024.pdf");
  DocumentCommand(Main, "Dokumentffnen1");
  ASSERT_FALSE(Launcher.Calls.empty());
  EXPECT_EQ(Launcher.Calls.back(),
            (apptest::TLaunchCall{apptest::TLaunch::Document, (Docs / "Rechnung" / "Rechnung_03_2024.pdf").string(), {}}));
}

// 7. A rename that would change the extension is refused, the next one done;
// then the document moves to the other category.
void ScenarioTest::RenameAndMove(QMainWindow& Main) {
  ChooseDocument(Main, "Rechnung_03_2024.pdf");
  Windows.Expect("Dokument umbenennen", [&](QDialog& Rename) {
    auto* edit = Control<QLineEdit>(Rename, "Edit1");
    EXPECT_EQ(edit->text(), "Rechnung_03_2024.pdf");
    edit->selectAll();
    QTest::keyClicks(edit, "scan.PDF");
    Prompter.Fake.Expect(TBox::Information, true, "Die Extension des neuen Dateinamens ist nicht korrekt");
    Press(Rename, "BitBtn2");
    EXPECT_TRUE(Rename.isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, "Rechnung_alt.pdf");
    Press(Rename, "BitBtn2");
  });
  DocumentCommand(Main, "DokumentUmbenennen1");
  EXPECT_TRUE(fs::exists(Docs / "Rechnung" / "Rechnung_alt.pdf"));
  EXPECT_FALSE(fs::exists(Docs / "Rechnung" / "Rechnung_03_2024.pdf"));

  ChooseDocument(Main, "Rechnung_alt.pdf");
  Windows.Expect("Dokument Verschieben von  \"Rechnung\"  nach ...?", [&](QDialog& Move) {
    apptest::Pick(Control<QComboBox>(Move, "ComboBox1"), "Steuer");
    EXPECT_EQ(Control<QLabel>(Move, "Label2")->text(), "Verschieben von  \"Rechnung\"   nach  \"Steuer\"   ");
    Shots.Take(Move, "move", "the move dialog, from \"Rechnung\" to \"Steuer\"");
    Press(Move, "BitBtn2");
  });
  DocumentCommand(Main, "DokumentVerschieben1");
  EXPECT_TRUE(fs::exists(Docs / "Steuer" / "Rechnung_alt.pdf"));
  EXPECT_FALSE(fs::exists(Docs / "Rechnung" / "Rechnung_alt.pdf"));
}

// 8. A file deleted and another dropped in beside the program: the first check
// finds the entry without its file, the second the file without an entry;
// both repairs.
void ScenarioTest::CheckAndRepair(QMainWindow& Main) {
  fs::remove(Docs / "Steuer" / "Rechnung_alt.pdf");
  // Dropped in on the scenario's day: its entry takes the file's date.
  const std::string extra = Write(Docs / "Rechnung" / "extra.txt", "extra");
  apptest::TTempFolder::SetLastWrite(extra, 2024, 3, 15, 11, 30, 0);
  Prompter.Fake.Expect(TBox::Confirmation, true, app::DeleteQuestion);
  Prompter.Fake.Expect(TBox::Information, true, "1 Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!");
  Prompter.Fake.Expect(TBox::Confirmation, true, app::CreateQuestion);
  Prompter.Fake.Expect(TBox::Information, true, "1 Fehler bereinigt, fehlende Verknüpungen hinzugefügt!");
  Windows.Expect("Kontrolle Dateien + Zuordnung", [&](QDialog& Check) {
    auto* report = Control<QListWidget>(Check, "ListBox1");
    const auto line = [report](int Row) {
      return Row < report->count() ? report->item(Row)->text().toStdString() : std::string();
    };
    Press(Check, "Button1");
    EXPECT_EQ(line(0), " " + (Docs / "Steuer" / "Rechnung_alt.pdf").string());
    Shots.Take(Check, "check", "the check report: an entry whose file is gone");
    Press(Check, "Button3");
    Press(Check, "Button2");
    EXPECT_NE(line(0).find("Keine Verknüpfung:  " + extra), std::string::npos) << line(0);
    Press(Check, "Button4");
    Press(Check, "CloseButton");
  });
  Menu(Main, "DateiZuordnungskontrolle1");
  ShowCategory(Main, "Rechnung");
  EXPECT_EQ(Listed(Main), (Names{"extra.txt"}));
  EXPECT_EQ(List(Main).DocumentGrid().FieldValue(0, "Datum").toDate(), QDate(2024, 3, 15));
  ShowCategory(Main, "Steuer");
  EXPECT_EQ(Listed(Main), (Names{"beleg.txt"}));
}

// 9. A bookmark category, an entry with credentials moved into it, opened by a
// double click in its browser; the credentials window puts the password on the
// clipboard, which is cleared when its countdown ends.
void ScenarioTest::KeepBookmarks(QMainWindow& Main) {
  Press(Main, "InternetButton");
  auto* panel = Control<QWidget>(Main, "Panel11");
  auto* tree = Control<QTreeWidget>(*panel, "TreeView1");
  ASSERT_TRUE(panel->isVisible());
  SelectNode(*tree, "");
  NodeCommand(*panel, *tree, "NeueRubrik1");
  Type(*panel, "Edit5", "Banken");
  QTest::keyClick(Control<QLineEdit>(*panel, "Edit5"), Qt::Key_Return);

  SelectNode(*tree, "");
  NodeCommand(*panel, *tree, "NeueInternetadresse1");
  Type(*panel, "Edit5", "Bank");
  Type(*panel, "Edit6", "https://bank.example");
  QTest::mouseClick(Control<QCheckBox>(*panel, "CheckBox2"), Qt::LeftButton);
  Type(*panel, "Edit7", "u1");
  Type(*panel, "Edit8", "p1");
  apptest::Pick(Control<QComboBox>(*panel, "ComboBox2"), "FireFox");
  Shots.Take(Main, "bookmark-editor", "the bookmark editor with a new entry and its credentials");
  Press(*panel, "Button17");  // the catalogue is encrypted: no question about the password

  SelectNode(*tree, QString(kEingebauteRubrik) + "/Bank");
  Windows.Expect("Internet Favoriten Verschieben", [](QDialog& Move) {
    apptest::Pick(Control<QComboBox>(Move, "ComboBox1"), "Banken");
    Press(Move, "Button1");
  });
  NodeCommand(*panel, *tree, "AdresseVerschiebennachRubrik1");
  QTreeWidgetItem* bank = Node(*tree, "Banken/Bank");
  ASSERT_NE(bank, nullptr);

  Windows.Expect("Klick für Benutzer / PW", [&](QDialog& Credentials) {
    EXPECT_EQ(Control<QLabel>(Credentials, "StatusPanel1")->text(), "20 sec");
    Shots.Take(Credentials, "credentials", "the credentials window with its countdown");
    Press(Credentials, "Button2");
  });
  SelectNode(*tree, "Banken/Bank");
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, At(*tree, bank));
  EXPECT_TRUE(Windows.Done());
  ASSERT_FALSE(Launcher.Calls.empty());
  EXPECT_EQ(Launcher.Calls.back(), (apptest::TLaunchCall{apptest::TLaunch::Browser, "firefox", {"https://bank.example"}}));
  EXPECT_EQ(Clipboard.Text(), "p1");  // till the countdown ends, checked before "Beenden"
  CountdownStarted = std::chrono::steady_clock::now();
}

// Another catalogue, made and opened, shows neither the documents nor the
// bookmarks; switching back in the list asks for the first one's password and
// shows them again.
void ScenarioTest::SwitchCatalogues(QMainWindow& Main) {
  const std::string archive = (Program / "Datenbank" / "Archiv.zdx").string();
  Prompter.Fake.ExpectPath(TBox::SaveFile, archive);
  Windows.Expect("Password erstellen", [](QDialog& Password) {
    Type(Password, "Edit1", "archiv");
    Type(Password, "Edit2", "archiv");
    Press(Password, "BitBtn1");
  });
  Prompter.Fake.Expect(TBox::Information, true, "registriert");
  Prompter.Fake.Expect(TBox::Information, true, "erstellt, Version 1.0");
  for (int i = 0; i < 4; ++i) Prompter.Fake.Expect(TBox::Information, true, "erweitert");
  Menu(Main, "NeueDBErstellen1");
  EXPECT_TRUE(Prompter.Fake.Done());
  auto* catalogues = Control<QComboBox>(Main, "ComboBox1");
  EXPECT_EQ(catalogues->currentText(), "  Archiv");
  ShowCategory(Main, "Alle Dokumente");
  EXPECT_TRUE(Listed(Main).empty());
  auto* tree = Control<QTreeWidget>(Main, "TreeView1");
  ASSERT_NE(tree->topLevelItem(0), nullptr);
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);

  Windows.Expect("Database authentication", [](QDialog& Password) {
    Type(Password, "Pass", "geheim");
    Press(Password, "cbOk");
  });
  apptest::Pick(catalogues, "  Dokumente");
  EXPECT_TRUE(Windows.Done());
  EXPECT_EQ(catalogues->currentText(), "  Dokumente");
  ShowCategory(Main, "Alle Dokumente");
  EXPECT_EQ(Listed(Main).size(), 2u);
  EXPECT_NE(Node(*tree, "Banken/Bank"), nullptr);
}

TEST_F(ScenarioTest, AUsersDay) {
  const std::string catalogue = (Program / "Datenbank" / "Dokumente.zdx").string();
  std::filesystem::create_directories(Docs);

  // 1-2. A fresh program folder: the three-way question, a new catalogue with
  // its password, the messages of the creation and the first opening.
  Windows.Expect("neu erstellen / Pfad angeben", [&](QDialog& Question) {
    auto* main = apptest::TopLevel("Form1");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Paths.CatalogueListFile()));
    EXPECT_EQ(std::filesystem::file_size(Paths.CatalogueListFile()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(Program / "Datenbank"));
    EXPECT_TRUE(QRegularExpression("^Papyrant - Version \\d+\\.\\d+\\.\\d+$").match(main->windowTitle()).hasMatch())
        << main->windowTitle().toStdString();
    EXPECT_EQ(Status(*qobject_cast<QMainWindow*>(main), 0), "Heute:  15.03.2024");
    EXPECT_EQ(Status(*qobject_cast<QMainWindow*>(main), 1), " Design: Auric");
    Shots.Take(Question, "question", "the three-way question of a fresh program folder");
    for (QPushButton* b : Question.findChildren<QPushButton*>()) {
      if (b->text() == "  neue DB erstellen  ") QTest::mouseClick(b, Qt::LeftButton);
    }
  });
  Prompter.Fake.ExpectPath(TBox::SaveFile, catalogue);
  Windows.Expect("Password erstellen", [&](QDialog& Password) {
    Type(Password, "Edit1", "geheim");
    Type(Password, "Edit2", "geheim");
    Shots.Take(Password, "password", "the password of the new catalogue, typed twice");
    Press(Password, "BitBtn1");
  });
  Prompter.Fake.Expect(TBox::Information, true, "registriert");
  Prompter.Fake.Expect(TBox::Information, true, "erstellt, Version 1.0");
  for (int i = 0; i < 4; ++i) Prompter.Fake.Expect(TBox::Information, true, "erweitert");
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");

  const int exitCode = Run([&](QMainWindow& Main) {
    EXPECT_TRUE(Prompter.Fake.Done());
    EXPECT_EQ(Status(Main, 2), "          DB: 1.4 / DB-Pfad: >> " + catalogue + " <<");
    EXPECT_EQ(Control<QComboBox>(Main, "ComboBox1")->currentText(), "  Dokumente");
    Shots.Take(Main, "new-catalogue", "the main window with the new, empty catalogue");

    // 3. The document folder.
    Prompter.Fake.ExpectPath(TBox::Folder, Docs.string());
    Menu(Main, "PfadfrSpeicherungderDokumente1");
    EXPECT_NE(Main.windowTitle().toStdString().find(Docs.string()), std::string::npos)
        << Main.windowTitle().toStdString();

    MakeCategories(Main);
    ImportDocuments(Main);
    SearchAndFilter(Main);
    RenameAndMove(Main);
    CheckAndRepair(Main);
    KeepBookmarks(Main);
    SwitchCatalogues(Main);

    // 10. "Klein": the mini window opens on the bookmarks, switches to the
    // documents, and its search is the main window's; its caption names the
    // current document's folder and its count line the main window's count;
    // " Groß" brings the main window back.
    Windows.Expect(Docs.string(), [&](QDialog& Mini) {
      EXPECT_FALSE(Main.isVisible());
      EXPECT_EQ(Control<QPushButton>(Mini, "Button3")->text(), "Dokumente");
      Shots.Take(Mini, "mini-bookmarks", "the mini window with the bookmark tree");
      Press(Mini, "Button3");
      Settle();
      EXPECT_EQ(Mini.windowTitle().toStdString(), (Docs / "Steuer").string());  // "beleg.txt" comes first
      auto* count = Control<QLabel>(Mini, "XDBGrid1Count");
      EXPECT_EQ(count->text().toStdString(), "Alle Dokumente   2    Dokumente");
      // The word-start option makes the "r" a capital, and the search keeps to
      // case: neither document left after step 8, "extra.txt" and "beleg.txt",
      // holds a capital "R" (the category "Rechnung" is no document name).
      QTest::keyClicks(Control<QLineEdit>(Mini, "Edit1"), "r");
      EXPECT_EQ(Control<QLineEdit>(Main, "Edit2")->text(), "R");
      Settle();
      EXPECT_EQ(count->text().toStdString(), "Alle Dokumente   0    Dokumente  mit:  \"R\"  im Dateiname");
      Shots.Take(Mini, "mini-documents", "the mini window with the documents, searching \"R\"");
      Press(Mini, "Button2");
    });
    Press(Main, "Button15");
    EXPECT_TRUE(Main.isVisible());
    EXPECT_TRUE(Control<QLineEdit>(Main, "Edit2")->text().isEmpty());

    // 11. The settings dialog: another style; then a backup into the document folder.
    Windows.Expect("", [&](QDialog& Settings) {
      auto* styles = Control<QComboBox>(Settings, "ComboBox1");
      styles->setCurrentIndex(styles->findText("Carbon"));
      Shots.Take(Settings, "settings", "the settings dialog with the style \"Carbon\"");
      Press(Settings, "OKBtn");
    });
    Menu(Main, "Grundeinstellung1");
    EXPECT_EQ(Status(Main, 1), " Design: Carbon");
    Prompter.Fake.Expect(TBox::Information, true, "Datenbank gesichert!");
    Menu(Main, "DatanbankSichern1");
    EXPECT_TRUE(std::filesystem::exists(Docs / "Dokumente.zdx"));
    EXPECT_TRUE(Prompter.Fake.Done());

    // The password copied in step 9 leaves the clipboard when the credentials
    // window's countdown of 20 seconds ends, though the window closed long before.
    EXPECT_EQ(Clipboard.Text(), "p1");
    EXPECT_TRUE(apptest::WaitUntil([&] { return Clipboard.Text().empty(); }, 30000));
    EXPECT_GE(std::chrono::steady_clock::now() - CountdownStarted, std::chrono::seconds(18));

    // 12. "Beenden" ends the program.
    Menu(Main, "Beenden1");
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Ini("Datenbank", "letzte Datenbank"), "Dokumente.zdx");
  EXPECT_NE(Ini("Sortierung", "SortColumn"), "<none>");
  EXPECT_EQ(Ini("Inet-Explorer", "welcherbrowser"), "3");
  EXPECT_EQ(Ini("Optionen", "letstesDok"), "");
  EXPECT_EQ(Ini("Optionen", "fdefaultStyleName"), "Carbon");
  EXPECT_TRUE(Windows.Done());

  // 13. The next start asks for the password and opens the catalogue as it was
  // left, with no upgrade message.
  Windows.Expect("Database authentication", [&](QDialog& Password) {
    Type(Password, "Pass", "geheim");
    Shots.Take(Password, "authentication", "the password question of the next start");
    Press(Password, "cbOk");
  });
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");
  Run([&](QMainWindow& Main) {
    EXPECT_EQ(Status(Main, 1), " Design: Carbon");
    EXPECT_EQ(Status(Main, 2), "          DB: 1.4 / DB-Pfad: >> " + catalogue + " <<");
    ShowCategory(Main, "Alle Dokumente");
    EXPECT_EQ(Listed(Main).size(), 2u);
    EXPECT_TRUE(Control<QWidget>(Main, "Panel11")->isVisible());
    EXPECT_NE(Node(*Control<QTreeWidget>(Main, "TreeView1"), "Banken/Bank"), nullptr);
    Shots.Take(Main, "restarted", "the main window after the restart");
    Menu(Main, "Beenden1");
  });
  EXPECT_TRUE(Windows.Done());

  // A wrong password, then Cancel: the catalogue is not reachable, and the
  // program goes on without it.
  Windows.Expect("Database authentication", [&](QDialog& Password) {
    Type(Password, "Pass", "falsch");
    Press(Password, "cbOk");
  });
  Windows.Expect("Database authentication", [&](QDialog& Password) { Press(Password, "cbCancel"); });
  Prompter.Fake.Expect(TBox::Information, true, "Die Datenbank ist nicht erreichbar!");
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");
  Run([&](QMainWindow& Main) {
    EXPECT_EQ(Status(Main, 2), "Die Datenbank nicht verbunden!!");
    Menu(Main, "Beenden1");
  });
  EXPECT_TRUE(Windows.Done());
  std::cout << "Screenshots: " << std::filesystem::absolute(Shots.Folder()).string() << "\n";
}

}  // namespace
