// The data-safety list: offscreen, through the program's windows, on real
// catalogues and folders. Each test names the guard it keeps from being
// bypassed: user text never becomes SQL, a catalogue in use is never made
// anew, a backup never overwrites the catalogue it copies.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>
#include <filesystem>
#include <string>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/ui/DocumentListPanel.h"

namespace {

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

}  // namespace
