// The main window offscreen with the program's windows over fake seams and real
// catalogues: the choice of the start catalogue, the three-way question, the
// settings written at close, the menu and the window buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QTableView>
#include <QTimer>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QLabel>
#include <memory>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/core/FileOperations.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/Papyrant.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/StyleManager.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempCatalogue.h"
#include "app/support/TempFolder.h"

namespace {

using apptest::TBox;

// The opening words of the tip box, queued as the expected text wherever the tip should appear and
// looked for by TipShown to prove it did not.
constexpr const char* kTip = "Tipp: Über das Popup";
// The text expected in the three-way question that the start shows when it finds no catalogue to
// open.
constexpr const char* kQuestion = "Die Datenbank wurde nicht gefunden";

using apptest::TWorld;
using apptest::WhileShown;

// Each test gets its own world: a private program folder, fake prompter, launcher, clock and
// clipboard. The windows are built only on the first Form() or Windows() call, so settings written
// before that are read at construction.
class MainFormTest : public ::testing::Test, protected TWorld {};

TEST_F(MainFormTest, StartChoosesTheCatalogue) {
  // How a favourite slot is filled: Empty writes "", Missing writes the file name without creating
  // the file, Registered creates the catalogue and registers it in "DB.txt".
  enum class Fav { Empty, Missing, Registered };
  struct Case {
    const char* Name;
    bool Fav1Start;
    Fav Fav1;
    Fav Fav2;
    bool Last;             // `letzte Datenbank` names a registered catalogue
    const char* Opens;     // file name opened, empty: the three-way question
    // The favourite button expected to be highlighted, 1 or 2, or 0 when the open catalogue is not
    // a favourite.
    int Highlighted;
    bool Warned;           // favourite 1 not found, trying favourite 2
    // Whether the information box with the tip is expected, as with no favourites at all.
    bool Tip;
  } cases[] = {
      {"fav1 registered", true, Fav::Registered, Fav::Registered, true, "Eins.zdx", 1, false, false},
      {"fav1 missing, fav2 registered", true, Fav::Missing, Fav::Registered, true, "Zwei.zdx", 2, true, false},
      {"fav1 missing, fav2 missing", true, Fav::Missing, Fav::Missing, true, "Letzte.zdx", 0, true, false},
      {"fav1 missing, fav2 empty", true, Fav::Missing, Fav::Empty, true, "Letzte.zdx", 0, false, false},
      {"Fav1Start off", false, Fav::Registered, Fav::Empty, true, "Letzte.zdx", 0, false, false},
      {"Fav1Start off, last is fav1", false, Fav::Registered, Fav::Empty, false, "Eins.zdx", 1, false, false},
      {"no favourites", true, Fav::Empty, Fav::Empty, true, "Letzte.zdx", 0, false, true},
  };
  // Case "fav1 missing, fav2 empty" warns nothing because there is no second favourite to try, and
  // falls through to the last catalogue with no highlight.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A world per case rather than the fixture's, so no settings or catalogues carry over from one
    // case to the next.
    TWorld w;
    auto name = [&](Fav F, const char* Name) -> std::string {
      if (F == Fav::Empty) return "";
      return F == Fav::Registered ? w.Catalogue(Name) : Name;
    };
    w.Write("Optionen", "Fav1Start", c.Fav1Start ? "1" : "0");
    w.Write("Favoriten", "Fav1Datenbank", name(c.Fav1, "Eins.zdx"));
    w.Write("Favoriten", "Fav2Datenbank", name(c.Fav2, "Zwei.zdx"));
    // With Last false the stored name is "Eins.zdx", which only opens because that case also
    // registers Eins as favourite 1, giving highlight 1.
    w.Write("Datenbank", "letzte Datenbank", c.Last ? w.Catalogue("Letzte.zdx") : "Eins.zdx");
    // Answers are queued before show, because the start's choice and its boxes run when the form
    // is first shown.
    if (c.Warned) w.Prompter.Expect(TBox::Warning, true, "wurde nicht gefunden, versuche den Start");
    if (c.Tip) w.Prompter.Expect(TBox::Information, true, kTip);
    w.Form().show();
    // Only the file name is compared, since each catalogue lives in a temporary folder of its own.
    EXPECT_EQ(std::filesystem::path(w.OpenFile()).filename().string(), c.Opens);
    EXPECT_EQ(w.Form().CurrentName(), c.Opens);
    EXPECT_EQ(w.Form().HighlightedFavourite(), c.Highlighted);
    EXPECT_TRUE(w.Prompter.Done());
  }
}

TEST_F(MainFormTest, ThreeWayQuestionClosedLeavesTheWindowAsItWas) {
  // A stored position is written so the test can see that closing the question does not move the
  // window to it.
  Write("Optionen", "mainleft", "321");
  Write("Optionen", "maintop", "123");
  // Answer 0 is what the message dialog returns when its close box is used, so this is the
  // question dismissed without a choice.
  Prompter.ExpectMyDLG(0, kQuestion);
  const QPoint before = Form().pos();
  Form().show();
  EXPECT_TRUE(Prompter.Done());
  ASSERT_EQ(Prompter.Shown.size(), 1u);
  EXPECT_EQ(Prompter.Shown[0].Caption, "\"Dokumente.zdx\"   neu erstellen / Pfad angeben");
  EXPECT_EQ(Prompter.Shown[0].Captions,
            (std::vector<std::string>{"  neue DB erstellen  ", "  DB-Pfad angeben  ", "  Abbrechen  "}));
  // The position was taken before show, so an equal value means neither the start nor the closed
  // question moved the window.
  EXPECT_EQ(Form().pos(), before);
  EXPECT_FALSE(TipShown());
  EXPECT_FALSE(Windows().DataModule1.ZDXDatabase1.Connected());
}

TEST_F(MainFormTest, LocatingFromTheQuestionOpensAndRegisters) {
  // The file exists but is not registered, so the start finds nothing and asks; answer 2, "DB-Pfad
  // angeben", then picks this file in the open-file box.
  Catalogue("Gefunden.zdx", false);
  // Catalogue answers only the name, so the full path comes from the catalogue just added at the
  // back.
  const std::string located = Catalogues.back()->Path();
  Prompter.ExpectMyDLG(2, kQuestion).ExpectPath(TBox::OpenFile, located);
  Prompter.Expect(TBox::Information, true, "registriert");
  Prompter.Expect(TBox::Information, true, kTip);
  Form().show();
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(OpenFile(), located);
  EXPECT_EQ(Form().CurrentName(), "Gefunden.zdx");
  EXPECT_TRUE(Form().CatalogueList().DBRegistriert("Gefunden.zdx"));
}

TEST_F(MainFormTest, MainTopIsReadAndWrittenByItsRules) {
  struct Case {
    const char* Stored;
    int Read;
    int Top;
    const char* Written;
  } cases[] = {{"2500", 200, 1100, "200"}, {"2159", 2159, 1080, "1080"}, {"100", 100, 1081, "200"}};
  for (const Case& c : cases) {
    Write("Optionen", "maintop", c.Stored);
    // Destroying the windows makes the next Form() build them again, so each case reads the
    // maintop just written.
    W.reset();
    EXPECT_EQ(Form().Settings().maintop, c.Read) << c.Stored;
    Form().move(40, c.Top);
    Form().close();
    EXPECT_EQ(Ini().ReadString("Optionen", "maintop", "?"), c.Written) << c.Top;
    EXPECT_EQ(Ini().ReadString("Optionen", "mainleft", "?"), "40");
  }
}

TEST_F(MainFormTest, CloseWritesTheStateAndVersteckenStaysOn) {
  Write("Inet-Explorer", "verstecken", "0");
  Write("Favoriten", "Fav1name", "Arbeit");
  // Set in the settings directly, so close writes it even though no catalogue was opened.
  Form().Settings().letzteDatenbank = "Dokumente.zdx";
  // The form starts on top, so this click turns it off and close writes ontop as "0".
  QTest::mouseClick(Form().findChild<QPushButton*>("OnTopButton"), Qt::LeftButton);
  // The caption of the favourite 1 button comes from Fav1name in the settings.
  EXPECT_EQ(Form().findChild<QPushButton*>("Button12")->text(), "Arbeit");
  Form().close();
  struct Key {
    const char* Section;
    const char* Ident;
    const char* Value;
  } keys[] = {{"Inet-Explorer", "verstecken", "1"},     {"Optionen", "ontop", "0"},
              {"Datenbank", "letzte Datenbank", "Dokumente.zdx"}, {"Favoriten", "Fav1name", "Arbeit"},
              {"Optionen", "fdefaultStyleName", "Auric"}, {"Optionen", "letzteidzeigen", "0"}};
  for (const Key& k : keys) EXPECT_EQ(Ini().ReadString(k.Section, k.Ident, "?"), k.Value) << k.Ident;
}

TEST_F(MainFormTest, WindowCaptionStatusAndMenu) {
  EXPECT_EQ(Form().size(), QSize(TForm1::FixedWidth, TForm1::FixedHeight));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(Form().minimumSize(), Form().maximumSize());
  // A window of fixed size offers no grip to resize it.
  EXPECT_FALSE(Form().statusBar()->isSizeGripEnabled());
  EXPECT_EQ(Form().findChild<QSizeGrip*>(), nullptr);
  EXPECT_TRUE(Form().windowTitle().startsWith("Papyrant - Version "));
  EXPECT_EQ(Form().statusBar()->findChild<QLabel*>("StatusPanel1")->text(), " Design: Auric");
  EXPECT_TRUE(Form().statusBar()->findChild<QLabel*>("StatusPanel0")->text().startsWith("Heute:  "));
  EXPECT_TRUE(Form().windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // Another window changed the state: the menu shows it when it opens.
  auto* menu = Form().findChild<QMenu*>("Einstellungen1");
  auto* mini = Form().findChild<QAction*>("ProgrammstartimMinifenster1");
  // Changed behind the menu's back, as another window would; only aboutToShow brings the check
  // mark in line with the setting.
  Form().Settings().ministart = true;
  emit menu->aboutToShow();
  EXPECT_TRUE(mini->isChecked());
  // Triggering the checked item flips the setting off.
  mini->trigger();
  EXPECT_FALSE(Form().Settings().ministart);

  // Help goes to the fake launcher, which records the target instead of opening it.
  Form().findChild<QAction*>("Hilfe1")->trigger();
  ASSERT_EQ(Launcher.Calls.size(), 1u);
  EXPECT_EQ(Launcher.Calls[0].Target, TForm1::HelpAddress);
}

// Two registered catalogues, the first one favourite 1 and open.
class CatalogueRowTest : public MainFormTest {
 protected:
  // Eins is favourite 1 and registered first, Zwei second, so the combo lists them at indexes 0
  // and 1 and the start opens Eins.
  void SetUp() override {
    Write("Favoriten", "Fav1Datenbank", Catalogue("Eins.zdx"));
    Catalogue("Zwei.zdx");
    Form().show();
    // An ASSERT in SetUp ends the test before its body if the start opened anything else.
    ASSERT_EQ(Form().CurrentName(), "Eins.zdx");
  }
  QComboBox* Combo() { return Form().findChild<QComboBox*>("ComboBox1"); }
};

TEST_F(CatalogueRowTest, SwitchingToAnUnavailableCatalogueFallsBackToFavourite1) {
  const std::string second = Catalogues[1]->Path();
  emit Combo()->activated(1);
  EXPECT_EQ(OpenFile(), second);
  // Zwei is not a favourite, so no button is highlighted.
  EXPECT_EQ(Form().HighlightedFavourite(), 0);

  // With the file gone, choosing it again warns and falls back to favourite 1, which then becomes
  // highlighted.
  std::filesystem::remove(second);
  Prompter.Expect(TBox::Warning, true, "Die Datenbank  \"Zwei.zdx\"  ist zur Zeit nicht verfügbar");
  emit Combo()->activated(1);
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(OpenFile(), Catalogues[0]->Path());
  EXPECT_EQ(Form().CurrentName(), "Eins.zdx");
  EXPECT_EQ(Form().HighlightedFavourite(), 1);
}

TEST_F(CatalogueRowTest, ALongPathInTheStatusBarIsShortenedInTheMiddle) {
  auto* design = Form().statusBar()->findChild<QLabel*>("StatusPanel1");
  auto* panel = Form().statusBar()->findChild<TElidedLabel*>("StatusPanel2");
  ASSERT_NE(panel, nullptr);
  // A 120-character folder makes the text far wider than the panel, so it must be elided.
  const std::string path = "/home/anwender/" + std::string(120, 'x') + "/Datenbank/Dokumente.zdx";
  const std::string text = "          DB: 1.4 / DB-Pfad: >> " + path + " <<";
  Form().StatusChanged(text);
  // Lets the status bar lay out the panel before its geometry and shown text are checked.
  QApplication::processEvents();

  // The panel keeps to its own room: the design beside it and the window's edge.
  EXPECT_GE(panel->geometry().left(), design->geometry().right());
  EXPECT_LE(panel->geometry().right(), Form().statusBar()->width());
  // text() keeps the whole string; only ShownText is cut, keeping both ends and putting an
  // ellipsis, U+2026, in the middle.
  EXPECT_EQ(panel->text().toStdString(), text);
  const QString shown = panel->ShownText();
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
  EXPECT_TRUE(shown.startsWith("          DB: 1.4 / DB-Pfad: >> /home/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("Dokumente.zdx <<")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));

  Form().StatusChanged("Die Datenbank nicht verbunden!!");
  // A text that fits is shown whole, with no ellipsis left over from the long one.
  EXPECT_EQ(panel->ShownText(), "Die Datenbank nicht verbunden!!");
}

TEST_F(CatalogueRowTest, FavouriteMenuShowsTheListAndSetsTheFavourite) {
  auto* menu = Form().findChild<QMenu*>("Favorit2setzen");
  emit menu->aboutToShow();
  const QList<QAction*> items = menu->actions();
  // The menu holds nine items; only as many as there are catalogues, here two, are visible.
  ASSERT_EQ(items.size(), 9);
  // Captions drop ".zdx" and start with two spaces.
  EXPECT_EQ(items[0]->text(), "  Eins");
  EXPECT_EQ(items[1]->text(), "  Zwei");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(items[i]->isVisible(), i < 2) << i;
  EXPECT_FALSE(items[1]->isChecked());
  // Choosing Zwei makes it favourite 2 and names the Button13 button after it; the check mark
  // shows the next time the menu opens.
  items[1]->trigger();
  EXPECT_EQ(Form().Settings().Fav2Datenbank, "Zwei.zdx");
  EXPECT_EQ(Form().findChild<QPushButton*>("Button13")->text(), "Zwei");
  emit menu->aboutToShow();
  EXPECT_TRUE(items[1]->isChecked());

  // The favourite 2 button now opens Zwei and highlights button 2.
  QTest::mouseClick(Form().findChild<QPushButton*>("Button13"), Qt::LeftButton);
  EXPECT_EQ(OpenFile(), Catalogues[1]->Path());
  EXPECT_EQ(Form().HighlightedFavourite(), 2);
}

TEST_F(CatalogueRowTest, ANameListedTwiceOpensTheEntryChosen) {
  // A second "Eins.zdx" in a folder of its own, so two entries share one name.
  Catalogue("Eins.zdx");  // the same name in another folder
  // Reloads the combo from "DB.txt", keeping the open catalogue selected.
  Form().CatalogueListChanged(Form().CurrentName());
  ASSERT_EQ(Combo()->count(), 3);
  // Index 2 opens the second Eins and index 0 the first: the entry chosen decides the file, not
  // its name.
  emit Combo()->activated(2);
  EXPECT_EQ(OpenFile(), Catalogues[2]->Path());
  emit Combo()->activated(0);
  EXPECT_EQ(OpenFile(), Catalogues[0]->Path());
}

// A catalogue whose file name does not end in ".zdx" (or holds an '&') is known
// by its file name, never by the shortened caption of its list entry: it opens,
// becomes the last catalogue, a favourite, and is named so when it goes missing.
TEST_F(CatalogueRowTest, AnEntryIsKnownByItsFileNameNotItsCaption) {
  for (const char* name : {"Archiv.db", "A&B.zdx"}) {
    SCOPED_TRACE(name);
    Catalogue(name);
    Form().CatalogueListChanged(Form().CurrentName());
    // Each pass registers one more catalogue, so the newest is the combo's last row; the favourite
    // menu is taken to list the entries in the same order.
    const int index = Combo()->count() - 1;
    auto* menu = Form().findChild<QMenu*>("Favorit2setzen");
    emit menu->aboutToShow();
    menu->actions()[index]->trigger();
    EXPECT_EQ(Form().Settings().Fav2Datenbank, name);

    emit Combo()->activated(index);
    EXPECT_EQ(OpenFile(), Catalogues.back()->Path());
    EXPECT_EQ(Form().CurrentName(), name);
    EXPECT_EQ(Form().HighlightedFavourite(), 2);
    // Switching to Eins first, so the click on the favourite 2 button has to reopen the entry
    // rather than find it already open.
    emit Combo()->activated(0);
    QTest::mouseClick(Form().findChild<QPushButton*>("Button13"), Qt::LeftButton);
    EXPECT_EQ(OpenFile(), Catalogues.back()->Path());

    // Gone missing while it is favourite 2: the warning names it, favourite 1 opens.
    std::filesystem::remove(Catalogues.back()->Path());
    Prompter.Expect(TBox::Warning, true,
                    std::string("Die Datenbank  \"") + name + "\"  ist zur Zeit nicht verfügbar");
    emit Combo()->activated(index);
    EXPECT_TRUE(Prompter.Done());
    EXPECT_EQ(OpenFile(), Catalogues[0]->Path());
    EXPECT_EQ(Form().CurrentName(), "Eins.zdx");
  }
}

// A name listed under two folders: the document folder chosen goes to the group
// of the open file, and the caption shows the open file's folder.
TEST_F(CatalogueRowTest, ANameListedTwiceKeepsEachGroupsDocumentFolder) {
  Catalogue("Eins.zdx");
  // A second view of the same "DB.txt" through the same file operations, to store and read
  // document folders as the form does.
  TCatalogueList list(Paths.CatalogueListFile(), Files);
  apptest::TTempFolder first, second;
  // Stored by name while the first Eins is open; the checks below show it lands only in that
  // file's group.
  list.DokOrdnerSpeichern("Eins.zdx", first.Path());
  Form().CatalogueListChanged(Form().CurrentName());
  emit Combo()->activated(2);
  ASSERT_EQ(OpenFile(), Catalogues[2]->Path());
  const QString suffix = "/Dokumenten-Kategorie\")";
  EXPECT_FALSE(Form().windowTitle().contains("Dokumentenordner")) << Form().windowTitle().toStdString();
  // The second Eins has no folder of its own yet, so the title names none.
  EXPECT_EQ(Form().Dokumentenordner(), "");

  // The folder box is answered with the second folder when the menu item asks for it.
  Prompter.ExpectPath(TBox::Folder, second.Path());
  Form().findChild<QAction*>("PfadfrSpeicherungderDokumente1")->trigger();
  EXPECT_EQ(list.GroupOfPath(Catalogues[2]->Path())->Folder, second.Path());
  EXPECT_EQ(list.GroupOfPath(Catalogues[0]->Path())->Folder, first.Path());
  EXPECT_TRUE(Form().windowTitle().endsWith(QString::fromStdString(second.Path()) + suffix));

  // Switching back reloads each entry's own folder and the title follows.
  emit Combo()->activated(0);
  EXPECT_EQ(Form().Dokumentenordner(), first.Path());
  EXPECT_TRUE(Form().windowTitle().endsWith(QString::fromStdString(first.Path()) + suffix));
  emit Combo()->activated(2);
  EXPECT_EQ(Form().Dokumentenordner(), second.Path());
  EXPECT_TRUE(Form().windowTitle().endsWith(QString::fromStdString(second.Path()) + suffix));
}

TEST_F(MainFormTest, SettingsDialogChangesAtOnceAndCancelUndoesNothing) {
  // Favourite 1 and the last catalogue are only written, not opened, so the dialog works on a form
  // with nothing open.
  Write("Favoriten", "Fav1Datenbank", "Eins.zdx");
  Form().Settings().letzteDatenbank = "Eins.zdx";
  TEinstellform& dialog = Windows().Einstellform;
  Prompter.ExpectColour(0x0000FF);  // red
  WhileShown(Form(), dialog, "Grundeinstellung1", [&] {
    auto* styles = dialog.findChild<QComboBox*>("ComboBox1");
    EXPECT_EQ(styles->currentText(), "Auric");
    // Picking a style applies at once: the design panel of the main window shows it while the
    // dialog is still open.
    styles->setCurrentIndex(styles->findText("Carbon"));
    EXPECT_EQ(Form().statusBar()->findChild<QLabel*>("StatusPanel1")->text(), " Design: Carbon");
    QTest::mouseClick(dialog.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);
    EXPECT_FALSE(Form().findChild<QTableView*>()->alternatingRowColors());
    // Button1 asks for the colour, which the prompter answers with the queued red.
    QTest::mouseClick(dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    // Cancel keeps every change already applied, as the settings checks below show.
    QTest::mouseClick(dialog.findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
  });
  EXPECT_TRUE(Prompter.Done());
  EXPECT_EQ(Form().Settings().fdefaultStyleName, "Carbon");
  EXPECT_FALSE(Form().Settings().linien);
  EXPECT_EQ(Form().Settings().aktivfarbe, 0x0000FF);
  Form().close();
  EXPECT_EQ(Ini().ReadString("Optionen", "fdefaultStyleName", "?"), "Carbon");
  // 0x0000FF is written in decimal, 255.
  EXPECT_EQ(Ini().ReadString("Favoriten", "aktivfarbe", "?"), "255");
  // The style manager is one instance for the whole program, so the default style is put back for
  // the tests that follow.
  TStyleManager::Instance().SetStyle("Auric");
}

TEST_F(MainFormTest, AboutBoxShowsTheVersion) {
  TAboutBox& about = Windows().AboutBox;
  WhileShown(Form(), about, "Info1", [&] {
    EXPECT_EQ(about.windowTitle(), "Info");
    EXPECT_TRUE(about.findChild<QLabel*>("Version")->text().startsWith("Version "));
    EXPECT_EQ(about.focusWidget(), about.findChild<QPushButton*>("OKButton"));
    // Return presses OK, which has the focus, so the box closes and WhileShown finds it shut.
    QTest::keyClick(&about, Qt::Key_Return);
  });
}

}  // namespace
