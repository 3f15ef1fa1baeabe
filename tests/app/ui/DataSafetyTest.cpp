// The data-safety list: offscreen, through the program's windows, on real
// catalogues and folders. Each test names the guard it keeps from being
// bypassed: user text never becomes SQL, a catalogue in use is never made
// anew, a backup never overwrites the catalogue it copies.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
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

}  // namespace
