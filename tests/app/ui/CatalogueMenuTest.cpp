// The main window's catalogue items offscreen, over fake seams and real
// catalogues: the dialog of registered catalogues, renaming a favourite button,
// the document folder, backing up, repairing, hiding bookmarks, and a password
// that is not given.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/ui/AppAccessUI.h"
#include "engine/access/base/ZDXAccessUI.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;
using apptest::WhileShown;

// Reads a whole file as raw bytes so that catalogue files and backup copies can be compared byte
// for byte. A file that cannot be opened yields an empty string.
std::string Bytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three registered catalogues, the first one favourite 1 and open.
class CatalogueMenuTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  // The favourite must be written before the window is shown, because showing it opens the
  // favourite. Catalogues are indexed in the order they are made, so Eins is 0, Zwei is 1 and Drei
  // is 2. The assertion stops every test early if the start catalogue did not open.
  void SetUp() override {
    Write("Favoriten", "Fav1Datenbank", Catalogue("Eins.zdx"));
    Catalogue("Zwei.zdx");
    Catalogue("Drei.zdx");
    Form().show();
    ASSERT_EQ(OpenFile(), Catalogues[0]->Path());
  }
  // Builds a fresh list from the list file on each call, so every check reads what the dialog last
  // wrote to disk rather than a cached copy.
  TCatalogueList List() { return TCatalogueList(Paths.CatalogueListFile(), Files); }
  // Returns the registered paths in file order. Tests compare the whole vector, so a removal, an
  // addition or a reordering of any group shows up.
  std::vector<std::string> RegisteredPaths() {
    std::vector<std::string> paths;
    for (const TCatalogueGroup& group : List().Groups()) paths.push_back(group.Path);
    return paths;
  }
  // Chooses Folder as the document folder through the menu.
  void ChooseFolder(const std::string& Folder) {
    // Queues the folder answer before triggering the action, so the fake prompter has a reply
    // waiting when the menu item asks for a folder.
    Prompter.ExpectPath(TBox::Folder, Folder);
    Form().findChild<QAction*>("PfadfrSpeicherungderDokumente1")->trigger();
  }
};

// What the dialog shows and selects.
struct TDialogView {
  // Finds the list and the remove button by object name. Both pointers are only valid while the
  // dialog exists.
  explicit TDialogView(Tdbpruefform& Dialog)
      : List(Dialog.findChild<QListWidget*>("ListBox1")), Remove(Dialog.findChild<QPushButton*>("Button3")) {}
  QStringList Lines() const {
    QStringList lines;
    for (int i = 0; i < List->count(); ++i) lines << List->item(i)->text();
    return lines;
  }
  // The colour a line is drawn on, taken beyond its text.
  QColor Background(int Line) const {
    // Samples a pixel two pixels inside the right edge of the line, at its vertical centre. That
    // point lies past the text, so it shows only the background. The grab needs the dialog to be
    // shown and painted.
    const QRect place = List->visualItemRect(List->item(Line));
    return List->viewport()->grab().toImage().pixelColor(place.right() - 2, place.center().y());
  }
  QListWidget* List;
  QPushButton* Remove;
};

TEST_F(CatalogueMenuTest, RegisteredCataloguesDialogShowsMovesAndDraws) {
  fs::remove(Catalogues[2]->Path());
  Tdbpruefform& dialog = Windows().dbpruefform;
  WhileShown(Form(), dialog, "DatenbankPfadebereinigen1", [&] {
    TDialogView view(dialog);
    const QString stars(47, '*');
    EXPECT_EQ(view.Lines(), (QStringList{QString::fromStdString(Catalogues[0]->Path()), "Datenbank ok", stars,
                                         QString::fromStdString(Catalogues[1]->Path()), "Datenbank ok", stars,
                                         QString::fromStdString(Catalogues[2]->Path()),
                                         "Datenbank nicht gefunden", stars}));
    EXPECT_EQ(dialog.ItemIndex(), 0);
    EXPECT_EQ(view.Remove->text(), "Eins.zdx  - entfernen!");
    // The button is sized at 8 pixels per character of its caption. For example, "Eins.zdx  -
    // entfernen!" has 22 characters and gives a width of 176.
    EXPECT_EQ(view.Remove->width(), 8 * view.Remove->text().size());
    EXPECT_EQ(view.Background(0), QColor(255, 255, 0));  // aktivfarbe, yellow
    EXPECT_EQ(view.Background(7), QColor(Qt::red));
    EXPECT_EQ(view.Background(1), view.List->palette().color(QPalette::Button));

    struct Step {
      const char* Button;
      int Selected;
      const char* Caption;
    } steps[] = {{"Button1", 6, "Drei.zdx  - entfernen!"}, {"Button2", 0, "Eins.zdx  - entfernen!"},
                 {"Button2", 3, "Zwei.zdx  - entfernen!"}, {"Button2", 6, "Drei.zdx  - entfernen!"},
                 {"Button1", 3, "Zwei.zdx  - entfernen!"}};
    for (const Step& s : steps) {
      QTest::mouseClick(dialog.findChild<QPushButton*>(s.Button), Qt::LeftButton);
      EXPECT_EQ(dialog.ItemIndex(), s.Selected) << s.Button;
      EXPECT_EQ(view.Remove->text(), s.Caption);
    }
    EXPECT_EQ(view.Background(3), QColor(255, 255, 0));
    EXPECT_EQ(view.Background(0), view.List->palette().color(QPalette::Button));

    // A click in the list selects the first line again.
    QTest::mouseClick(view.List->viewport(), Qt::LeftButton, {}, view.List->visualItemRect(view.List->item(4)).center());
    EXPECT_EQ(dialog.ItemIndex(), 0);
    // Rejecting the dialog closes it, which lets WhileShown return.
    dialog.reject();
  });
}

TEST_F(CatalogueMenuTest, RemovingTakesOutExactlyTheSelectedGroup) {
  // The open catalogue under another spelling of its path, and a second
  // catalogue named like the third in another folder.
  const std::string openElsewhere = Catalogues[0]->Folder() + "/./Eins.zdx";
  // Registers the open catalogue a second time under a path spelled with "/./". The following call
  // makes Catalogues[3], a second Drei.zdx in another folder. The five groups are then Eins, Zwei,
  // Drei, Eins again and the other Drei.
  List().DBRegistrieren(openElsewhere);
  Catalogue("Drei.zdx");
  const std::vector<std::string> before = RegisteredPaths();
  ASSERT_EQ(before.size(), 5u);
  Tdbpruefform& dialog = Windows().dbpruefform;
  WhileShown(Form(), dialog, "DatenbankPfadebereinigen1", [&] {
    TDialogView view(dialog);
    auto remove = [&](int Group) {
      // Steps forward from the selected group before pressing remove, so it assumes the selection
      // is on group 0. The list clicks between calls reset the selection to 0.
      for (int i = 0; i < Group; ++i) QTest::mouseClick(dialog.findChild<QPushButton*>("Button2"), Qt::LeftButton);
      QTest::mouseClick(view.Remove, Qt::LeftButton);
      EXPECT_EQ(dialog.focusWidget(), view.List);
    };
    // Groups 0 and 3 are both the open catalogue, so each is refused with an information box and
    // the list file stays unchanged.
    for (int group : {0, 3}) {
      Prompter.Expect(TBox::Information, true, "Die aktive Datenbank kann nicht gelöscht werden!");
      remove(group);
      EXPECT_EQ(RegisteredPaths(), before) << group;
      QTest::mouseClick(view.List->viewport(), Qt::LeftButton);
    }
    // Answering No to the confirmation for group 1 keeps Zwei registered.
    Prompter.Expect(TBox::Confirmation, false, "Soll die Datenbank  \" " + Catalogues[1]->Path() + " \"  wirklich");
    remove(1);
    EXPECT_EQ(RegisteredPaths(), before);

    Prompter.Expect(TBox::Confirmation, true, Catalogues[3]->Path());
    QTest::mouseClick(view.List->viewport(), Qt::LeftButton);
    // Group 4 is Catalogues[3]. Only the fifth entry is erased, not the Drei.zdx at group 2 that
    // has the same name. Four groups remain, which gives 12 lines. The catalogue file stays on
    // disk, because removing only unregisters it.
    remove(4);
    EXPECT_TRUE(Prompter.Done());
    std::vector<std::string> after = before;
    after.erase(after.begin() + 4);
    EXPECT_EQ(RegisteredPaths(), after);
    EXPECT_EQ(view.List->count(), 12);
    EXPECT_EQ(dialog.ItemIndex(), 0);
    EXPECT_TRUE(fs::exists(Catalogues[3]->Path()));
    dialog.reject();
  });
  // After the dialog closes, the main window shows the shortened list: four entries, with the open
  // catalogue still current and its name shown with two leading spaces.
  auto* combo = Form().findChild<QComboBox*>("ComboBox1");
  EXPECT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->currentText(), "  Eins");
  EXPECT_EQ(Form().findChild<QLabel*>("Label5")->text(), "Aktive DB - (4 gesamt)");
}

TEST_F(CatalogueMenuTest, EmptyListShowsNothingSelected) {
  // Empties the list file. The temporary stream is flushed and closed at the end of the statement,
  // before the dialog reads the file.
  std::ofstream(Paths.CatalogueListFile(), std::ios::trunc).flush();
  Tdbpruefform& dialog = Windows().dbpruefform;
  WhileShown(Form(), dialog, "DatenbankPfadebereinigen1", [&] {
    TDialogView view(dialog);
    EXPECT_EQ(view.List->count(), 0);
    // With no groups there is no selection. The caption keeps an empty name in front of its
    // suffix, and none of the three buttons changes the selection.
    EXPECT_EQ(dialog.ItemIndex(), -1);
    EXPECT_EQ(view.Remove->text(), "  - entfernen!");
    for (const char* button : {"Button1", "Button2", "Button3"}) {
      QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
      EXPECT_EQ(dialog.ItemIndex(), -1) << button;
    }
    dialog.reject();
  });
}

TEST_F(CatalogueMenuTest, RenamingAFavouriteButton) {
  struct Case {
    int Favourite;
    bool WithReturn;  // else the field loses the focus to another control
  } cases[] = {{1, true}, {2, false}};
  // Favourite 1 ends the edit with Return, which moves the focus to the grid. Favourite 2 ends it
  // by moving the focus to the combo box. Both paths must hide the edit field and store the name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Favourite);
    Form().activateWindow();
    // The window is activated first so that the focus checks later in the loop can hold.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    auto* button = Form().findChild<QPushButton*>(c.Favourite == 1 ? "Button12" : "Button13");
    auto* edit = Form().findChild<QLineEdit*>(c.Favourite == 1 ? "Edit3" : "Edit4");
    const QString before = button->text();
    // The other button and the catalogue choice keep their places beside the
    // edit field that stands in for the hidden button.
    QWidget* neighbours[] = {Form().findChild<QPushButton*>(c.Favourite == 1 ? "Button13" : "Button12"),
                             Form().findChild<QComboBox*>("ComboBox1")};
    // The neighbours' geometries are recorded before the action, so the test can show the edit
    // field replaced the button without shifting them.
    const QRect places[] = {neighbours[0]->geometry(), neighbours[1]->geometry()};
    Form().findChild<QAction*>(QString("Tasteumbenennen%1").arg(c.Favourite))->trigger();
    QApplication::processEvents();  // the layout's pass after the hiding
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->geometry(), button->geometry());
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(neighbours[i]->objectName().toStdString());
      EXPECT_EQ(neighbours[i]->geometry(), places[i]);
      EXPECT_FALSE(neighbours[i]->geometry().intersects(edit->geometry()));
    }
    // The edit field starts with the button's text fully selected, so typing "Arbeit" replaces
    // that text rather than adding to it.
    EXPECT_EQ(edit->text(), before);
    EXPECT_EQ(edit->selectedText(), before);
    EXPECT_TRUE(edit->hasFocus());

    QTest::keyClicks(edit, "Arbeit");
    if (c.WithReturn) {
      QTest::keyClick(edit, Qt::Key_Return);
      EXPECT_TRUE(Form().findChild<QTableView*>("XDBGrid1")->hasFocus());
    } else {
      Form().findChild<QComboBox*>("ComboBox1")->setFocus();
    }
    EXPECT_TRUE(edit->isHidden());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "Arbeit");
    // The in-memory settings change at once. The settings file is only checked after the window
    // closes.
    EXPECT_EQ(c.Favourite == 1 ? Form().Settings().Fav1name : Form().Settings().Fav2name, "Arbeit");
  }
  Form().close();
  EXPECT_EQ(Ini().ReadString("Favoriten", "Fav1name", "?"), "Arbeit");
  EXPECT_EQ(Ini().ReadString("Favoriten", "Fav2name", "?"), "Arbeit");
}

TEST_F(CatalogueMenuTest, DocumentFolderIsChosenStoredAndShown) {
  apptest::TTempFolder documents;
  // The folder is chosen with a trailing slash but is expected to be stored without it, as in
  // stored.
  const std::string chosen = documents.Path() + "/Ablage/";
  fs::create_directory(chosen);
  const std::string stored = documents.Path() + "/Ablage";

  // The first request is cancelled. Shown[0] records that box, which states that no location
  // exists yet and starts at "/". The following choice of a missing folder stores nothing either.
  Prompter.ExpectPath(TBox::Folder, std::nullopt);
  Form().findChild<QAction*>("PfadfrSpeicherungderDokumente1")->trigger();
  ChooseFolder(documents.Path() + "/Fehlt");
  EXPECT_EQ(List().DBPfadErmitteln("Eins.zdx")->Folder, "");
  EXPECT_EQ(Prompter.Shown[0].Text, "Aktueller Speicherort: noch nicht vorhanden!");
  EXPECT_EQ(Prompter.Shown[0].Folder, "/");

  ChooseFolder(chosen);
  // Only the open catalogue, Eins, gets the document folder; Zwei keeps an empty one.
  EXPECT_EQ(List().DBPfadErmitteln("Eins.zdx")->Folder, stored);
  EXPECT_EQ(List().DBPfadErmitteln("Zwei.zdx")->Folder, "");
  // The window title ends with the stored folder followed by "/Dokumenten-Kategorie".
  EXPECT_TRUE(Form().windowTitle().endsWith(
      QString::fromStdString("   -   (Dokumentenordner:  \"" + stored + "/Dokumenten-Kategorie\")")));
  ChooseFolder(stored);
  EXPECT_EQ(Prompter.Shown.back().Text, "Aktueller Speicherort: " + stored);
  EXPECT_TRUE(Prompter.Done());
}

TEST_F(CatalogueMenuTest, BackingUpGivesAVerifiedCopyAndNeverOverwritesTheCatalogue) {
  QAction* backup = Form().findChild<QAction*>("DatanbankSichern1");
  const std::string catalogue = Catalogues[0]->Path();
  const std::string original = Bytes(catalogue);

  // With no document folder chosen yet, the backup stops with an information box.
  Prompter.Expect(TBox::Information, true, "Der Pfad für die Datenbank Sicherung fehlt, Sicherung nicht möglich!");
  backup->trigger();

  // Choosing the catalogue's own folder would make the copy land on the catalogue itself. The
  // backup refuses this with a warning, leaves the catalogue connected and leaves its bytes
  // unchanged.
  ChooseFolder(Catalogues[0]->Folder());
  Prompter.Expect(TBox::Warning, true, "Datenbank nicht gesichert!");
  backup->trigger();
  EXPECT_TRUE(Windows().DataModule1.ZDXDatabase1.Connected());
  // The catalogue is closed for the byte comparison and opened again, so the later backups start
  // from a connected catalogue.
  Windows().DataModule1.ZDXDatabase1.Close();
  EXPECT_EQ(Bytes(catalogue), original);
  Windows().DataModule1.ZDXDatabase1.Open();

  apptest::TTempFolder documents;
  const std::string copy = documents.Path() + "/Eins.zdx";
  ChooseFolder(documents.Path());
  Prompter.Expect(TBox::Information, true, "Datenbank gesichert!");
  backup->trigger();
  EXPECT_TRUE(Windows().DataModule1.ZDXDatabase1.Connected());
  EXPECT_EQ(Bytes(copy), Bytes(catalogue));

  // An existing copy with different content makes the next backup ask before overwriting.
  std::ofstream(copy, std::ios::trunc) << "earlier";
  // No keeps the earlier backup quietly.
  Prompter.Expect(TBox::Confirmation, false, "Datei \" " + copy + " \" ist bereits vorhanden, überschreiben ?");
  // Answering No shows exactly one box, with no follow-up message, and keeps "earlier" in the
  // file.
  const std::size_t boxes = Prompter.Shown.size();
  backup->trigger();
  EXPECT_EQ(Prompter.Shown.size(), boxes + 1);
  EXPECT_EQ(Bytes(copy), "earlier");
  EXPECT_TRUE(Windows().DataModule1.ZDXDatabase1.Connected());
  Prompter.Expect(TBox::Confirmation, true, "überschreiben ?");
  Prompter.Expect(TBox::Information, true, "Datenbank gesichert!");
  backup->trigger();
  EXPECT_EQ(Bytes(copy), Bytes(catalogue));
  EXPECT_TRUE(Prompter.Done());
}

// A name listed under two folders: the backup is of the file that is open.
TEST_F(CatalogueMenuTest, BackingUpCopiesTheOpenFileOfANameListedTwice) {
  // Makes a second Eins.zdx in another folder and refreshes the combo box. Activating entry 3
  // opens Catalogues[3]. The first Eins.zdx is then changed, so the two files differ and the byte
  // comparison shows which file was copied.
  Catalogue("Eins.zdx");
  Form().CatalogueListChanged(Form().CurrentName());
  emit Form().findChild<QComboBox*>("ComboBox1")->activated(3);
  ASSERT_EQ(OpenFile(), Catalogues[3]->Path());
  std::ofstream(Catalogues[0]->Path(), std::ios::app | std::ios::binary) << "not the open one";

  apptest::TTempFolder documents;
  ChooseFolder(documents.Path());
  Prompter.Expect(TBox::Information, true, "Datenbank gesichert!");
  Form().findChild<QAction*>("DatanbankSichern1")->trigger();
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(Bytes(documents.Path() + "/Eins.zdx"), Bytes(Catalogues[3]->Path()));
}

// A creation the engine refuses (its folder is missing) after the open catalogue
// was closed: that catalogue is open again and its lists show again.
TEST_F(CatalogueMenuTest, AFailedCreationLeavesTheOpenCatalogueShown) {
  // The grid's row count before the failed creation is the measure for whether the catalogue's
  // lists show again afterwards.
  auto* categories = Form().findChild<QTableView*>("XDBGrid1");
  const int rows = categories->model()->rowCount();
  ASSERT_GT(rows, 0);
  // The answerer handles the modal creation dialog: it ticks CheckBox1 and presses BitBtn1. The
  // assertion makes sure that dialog is the only one answered.
  apptest::TModalAnswerer answerer([](QWidget& dialog) {
    ASSERT_EQ(dialog.objectName(), "pwform");
    QTest::mouseClick(dialog.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
  });
  Prompter.ExpectPath(TBox::SaveFile, Program / "Fehlt/Neu.zdx");
  Form().findChild<QAction*>("NeueDBErstellen1")->trigger();
  EXPECT_EQ(answerer.Seen, 1);
  EXPECT_TRUE(Prompter.Done());
  // The missing folder is not created as a side effect of the refused creation.
  EXPECT_FALSE(fs::exists(Program / "Fehlt"));
  EXPECT_TRUE(Windows().DataModule1.ZDXDatabase1.Connected());
  EXPECT_EQ(OpenFile(), Catalogues[0]->Path());
  EXPECT_EQ(Form().CurrentName(), "Eins.zdx");
  EXPECT_EQ(categories->model()->rowCount(), rows);
  EXPECT_TRUE(Windows().DataModule1.Dokuquery.Active());
}

TEST_F(CatalogueMenuTest, RepairingFreesTheCatalogueAgain) {
  QAction* repair = Form().findChild<QAction*>("WartungDatenbankReparieren1");
  TZDXDatabase& db = Windows().DataModule1.ZDXDatabase1;
  // Declining the first warning cancels the repair and leaves the catalogue connected.
  Prompter.Expect(TBox::Warning, false, "Diese Funktion sollte nur im Fehlerfall genutzt werden!");
  repair->trigger();
  EXPECT_TRUE(db.Connected());

  Prompter.Expect(TBox::Warning, true, "mit  \"Ok\"  Reparieren");
  Prompter.Expect(TBox::Information, true, "Reparatur beendet!");
  repair->trigger();
  EXPECT_TRUE(Prompter.Done());
  EXPECT_TRUE(db.Connected());
  // After the repair, the catalogue is open again in shared mode, neither exclusive nor
  // single-user.
  EXPECT_FALSE(db.Exclusive());
  EXPECT_TRUE(db.MultiUser());
}

TEST_F(CatalogueMenuTest, HidingBookmarksIsAToggleWrittenAtClose) {
  QAction* hide = Form().findChild<QAction*>("Verstecken1");
  EXPECT_EQ(hide->text(), "Verstecken ");
  EXPECT_EQ(hide->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
  EXPECT_TRUE(hide->isChecked());
  // Triggering the checked action turns the setting off. Setting it back to true and then emitting
  // aboutToShow shows that the menu takes its check mark from the settings each time it opens.
  hide->trigger();
  EXPECT_FALSE(Form().Settings().verstecken);
  Form().Settings().verstecken = true;
  emit Form().findChild<QMenu*>("Einstellungen1")->aboutToShow();
  EXPECT_TRUE(hide->isChecked());
  hide->trigger();
  Form().close();
  // The last trigger turned the setting off again, and closing the window writes it as "0".
  EXPECT_EQ(Ini().ReadString("Inet-Explorer", "verstecken", "?"), "0");
}

// The start catalogue is encrypted and its password is not given: first a
// wrong one, then Cancel. The opening fails with its message, nothing is left
// half open, and another catalogue opens after.
TEST(CatalogueMenuPasswordTest, WrongPasswordThenCancelLeavesTheProgramUsable) {
  // This test builds its own world because the access interface must be installed before the
  // window is shown and opens the encrypted favourite. The favourite holds only the name
  // Geheim.zdx, which is matched through the registered path. listBefore proves that the failed
  // opening leaves the list file as it was.
  apptest::TWorld w;
  apptest::TempCatalogue secret("Geheim.zdx", "geheim");
  w.Write("Favoriten", "Fav1Datenbank", "Geheim.zdx");
  TCatalogueList(w.Paths.CatalogueListFile(), w.Files).DBRegistrieren(secret.Path());
  w.Catalogue("Offen.zdx");
  const std::string listBefore = Bytes(w.Paths.CatalogueListFile());

  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  int asked = 0;
  // The answerer handles each password question: on the first it enters a wrong password and
  // presses OK, and on the second it presses Cancel. It therefore runs exactly twice.
  apptest::TModalAnswerer answerer([&](QWidget& dialog) {
    ASSERT_EQ(dialog.windowTitle(), "Database authentication");
    ++asked;
    QTest::keyClicks(dialog.findChild<QLineEdit*>("Pass"), "falsch");
    dialog.findChild<QPushButton*>(asked == 1 ? "cbOk" : "cbCancel")->click();
  });
  w.Prompter.Expect(TBox::Information, true, "Die Datenbank ist nicht erreichbar!");
  w.Form().show();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(w.Prompter.Done());
  EXPECT_FALSE(w.Windows().DataModule1.ZDXDatabase1.Connected());
  EXPECT_EQ(w.Form().statusBar()->findChild<QLabel*>("StatusPanel2")->text(), "Die Datenbank nicht verbunden!!");
  EXPECT_EQ(Bytes(w.Paths.CatalogueListFile()), listBefore);

  w.Prompter.ExpectPath(TBox::OpenFile, w.Catalogues[0]->Path());
  // Choosing another file through the menu opens Offen.zdx, which shows the failed start left
  // nothing blocking a new connection.
  w.Form().findChild<QAction*>("NeuenDatenbankPfadangeben1")->trigger();
  EXPECT_TRUE(w.Windows().DataModule1.ZDXDatabase1.Connected());
  EXPECT_EQ(w.OpenFile(), w.Catalogues[0]->Path());
  EXPECT_EQ(w.Form().CurrentName(), "Offen.zdx");
  EXPECT_TRUE(w.Prompter.Done());
}

// A backup whose copy fails and whose opening again fails (the password is no
// longer known and the user cancels its question): the window shows itself
// disconnected instead of the catalogue it no longer has.
TEST(CatalogueMenuPasswordTest, ABackupThatCannotReopenShowsTheProgramDisconnected) {
  // The first password question gets the right password, so the start catalogue opens connected.
  apptest::TWorld w;
  apptest::TempCatalogue secret("Geheim.zdx", "geheim");
  w.Write("Favoriten", "Fav1Datenbank", "Geheim.zdx");
  TCatalogueList(w.Paths.CatalogueListFile(), w.Files).DBRegistrieren(secret.Path());

  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  int asked = 0;
  int errors = 0;
  apptest::TModalAnswerer answerer([&](QWidget& dialog) {
    // Error boxes from the failed reopening are closed so that the modal loop can continue, and
    // they are counted separately from the password questions.
    if (dialog.windowTitle() == "Error") {  // the failed opening's own report
      ++errors;
      dialog.close();
      return;
    }
    ASSERT_EQ(dialog.windowTitle(), "Database authentication");
    ++asked;
    if (asked == 1) {
      QTest::keyClicks(dialog.findChild<QLineEdit*>("Pass"), "geheim");
      dialog.findChild<QPushButton*>("cbOk")->click();
    } else {
      dialog.findChild<QPushButton*>("cbCancel")->click();
    }
  });
  w.Form().show();
  ASSERT_EQ(asked, 1);
  TZDXDatabase& db = w.Windows().DataModule1.ZDXDatabase1;
  ASSERT_TRUE(db.Connected());
  auto* status = w.Form().statusBar()->findChild<QLabel*>("StatusPanel2");
  ASSERT_TRUE(status->text().contains("Geheim.zdx"));

  apptest::TTempFolder documents;
  w.Prompter.ExpectPath(TBox::Folder, documents.Path());
  w.Form().findChild<QAction*>("PfadfrSpeicherungderDokumente1")->trigger();
  // Clearing the known password makes the reopening after the backup ask again, and that question
  // is answered with Cancel.
  db.SetPassword("");
  // The first write fails with no space, so the copy fails. The warning names an unknown error.
  w.Files.FailWrite(1, os::TFault::NoSpace);
  w.Prompter.Expect(TBox::Warning, true, "Unbekannter Fehler, Datenbank nicht gesichert!");
  w.Form().findChild<QAction*>("DatanbankSichern1")->trigger();
  EXPECT_TRUE(w.Prompter.Done());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(status->text(), "Die Datenbank nicht verbunden!!");
  // The document folder stays empty, with no partial copy left behind.
  EXPECT_EQ(fs::directory_iterator(documents.Path()), fs::directory_iterator());
}

}  // namespace
