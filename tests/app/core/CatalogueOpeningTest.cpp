// Opening real catalogues as the current one: the messages in their order, the
// registration before the connect, the order and status state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/CatalogueCreation.h"
#include "app/core/CatalogueList.h"
#include "app/core/CatalogueOpening.h"
#include "app/core/FileOperations.h"
#include "app/core/Settings.h"
#include "app/core/datamodul.h"
#include "app/support/FakeClock.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempCatalogue.h"
#include "app/support/TempFolder.h"

namespace {

using apptest::TBox;
using Lines = std::vector<std::string>;

// Records the window's steps.
class RecordingView : public ICatalogueView {
 public:
  void CatalogueListChanged(const std::string& Name) override { Steps.push_back("list " + Name); }
  void OrderReset(const std::string& Order) override { Steps.push_back("order " + Order); }
  void EarliestYearChanged(int Year) override { Steps.push_back("year " + std::to_string(Year)); }
  void ShowCategories(bool Favourites) override { Steps.push_back(Favourites ? "favourites" : "categories"); }
  void ShowDocuments() override { Steps.push_back("documents"); }
  void LoadBookmarks() override { Steps.push_back("bookmarks"); }
  void StatusChanged(const std::string& Text) override { Steps.push_back("status " + Text); }
  void Finished() override { Steps.push_back("finished"); }
  Lines Steps;
};

class CatalogueOpeningTest : public ::testing::Test {
 protected:
  TCatalogueOpened Open(const std::string& Path, RecordingView& View) {
    return DatenbankOeffnen(Path, {module_, prompter_, list_, clock_, settings_}, View);
  }
  Lines Paths() const {
    Lines paths;
    for (const TCatalogueGroup& g : list_.Groups()) paths.push_back(g.Path);
    return paths;
  }

  apptest::TTempFolder folder_;
  TFileOperations files_;
  TCatalogueList list_{folder_ / "DB.txt", files_};
  apptest::TFakePrompter prompter_;
  apptest::TFakeAppClock clock_;
  TSettings settings_;
  TDataModule1 module_;
};

// A new file: registered, completed and upgraded with six messages in order, the
// state reset; opening it again shows nothing.
TEST_F(CatalogueOpeningTest, NewFileRegisteredThenCompleted) {
  auto catalogue = apptest::TempCatalogue::Created();
  prompter_.Expect(TBox::Information, true, "Neue Datenbank,  \"" + catalogue.Path() + "\"  registriert")
      .Expect(TBox::Information, true, "Datenbank erfolgreich erstellt, Version 1.0")
      .Expect(TBox::Information, true, "Datenbank erfolgreich erweitert, Version 1.1")
      .Expect(TBox::Information, true, "Datenbank erfolgreich erweitert, Version 1.2")
      .Expect(TBox::Information, true, "Datenbank erfolgreich erweitert, Version 1.3")
      .Expect(TBox::Information, true, "Datenbank erfolgreich erweitert, Version 1.4");
  settings_.SortColumn = "Farbe";
  settings_.MitFavoritenStartenInternet = true;
  RecordingView view;
  const TCatalogueOpened opened = Open(catalogue.Path(), view);
  EXPECT_TRUE(opened.Connected);
  EXPECT_EQ(opened.Version, "1.4");
  EXPECT_EQ(opened.EarliestYear, 2024);
  EXPECT_EQ(opened.FavouritesColour, 3513087);
  EXPECT_EQ(settings_.letzteDatenbank, "Dokumente.zdx");
  EXPECT_EQ(settings_.SortColumn, "Datum");
  EXPECT_EQ(Paths(), Lines{catalogue.Path()});
  EXPECT_EQ(view.Steps, (Lines{"list Dokumente.zdx", "order Datum", "year 2024", "categories", "documents",
                               "bookmarks", "status           DB: 1.4 / DB-Pfad: >> " + catalogue.Path() + " <<",
                               "finished"}));
  EXPECT_TRUE(prompter_.Done());

  settings_.SortColumn = "Dokumentname";
  settings_.MitFavoritenStarten = true;
  settings_.MitFavoritenStartenInternet = false;
  RecordingView again;
  EXPECT_TRUE(Open(catalogue.Path(), again).Connected);
  EXPECT_EQ(settings_.SortColumn, "Dokumentname");
  EXPECT_EQ(again.Steps[1], "order Dokumentname");
  EXPECT_EQ(again.Steps[3], "favourites");
  EXPECT_EQ(Paths(), Lines{catalogue.Path()});
}

// An opening that fails still registers the path, before it tries the connect,
// and then says only that the catalogue cannot be reached: a missing file, a
// file that is no catalogue, an encrypted catalogue whose password question is
// cancelled. A second failing attempt registers nothing more.
TEST_F(CatalogueOpeningTest, FailedOpeningKeepsTheRegistration) {
  apptest::TempCatalogue encrypted("Geheim.zdx", "richtig");
  const std::string missing = folder_ / "Fehlt.zdx";
  const std::string foreign = folder_.Write("Fremd.zdx", "kein Katalog");
  const Lines paths{missing, foreign, encrypted.Path()};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : paths) {
      SCOPED_TRACE(path + (round == 0 ? " first" : " again"));
      module_.ZDXDatabase1.SetPassword("falsch");
      if (round == 0) prompter_.Expect(TBox::Information, true, "Neue Datenbank,  \"" + path + "\"  registriert");
      prompter_.Expect(TBox::Information, true, "Die Datenbank ist nicht erreichbar!");
      RecordingView view;
      EXPECT_FALSE(Open(path, view).Connected);
      EXPECT_EQ(view.Steps, (Lines{"status Die Datenbank nicht verbunden!!", "finished"}));
      EXPECT_FALSE(module_.ZDXDatabase1.Connected());
      EXPECT_TRUE(prompter_.Done());
    }
  }
  EXPECT_EQ(Paths(), paths);
}

// A catalogue created encrypted opens at once (the creation handed the password
// to the catalogue's component); after a restart it opens with the password the
// question gives, without any upgrade message.
TEST_F(CatalogueOpeningTest, EncryptedCatalogueOpensWithItsPassword) {
  apptest::TTempFolder folder;
  const std::string path = folder / "Geheim.zdx";
  {
    TCatalogueCreator creator;
    creator.Create(path, {false, "Kennwort 7"}, module_.ZDXDatabase1, false);
  }
  prompter_.Expect(TBox::Information, true, "registriert");
  for (int i = 0; i < 5; ++i) prompter_.Expect(TBox::Information, true, "Version 1.");
  RecordingView first;
  EXPECT_TRUE(Open(path, first).Connected);
  EXPECT_TRUE(prompter_.Done());

  module_.ZDXDatabase1.Close();
  module_.ZDXDatabase1.SetPassword("");
  TDataModule1 restarted("RestartedModule");
  int asked = 0;
  restarted.ZDXDatabase1.OnPassword = [&](TZDXDatabase& Sender, bool& Continue) {
    ++asked;
    Sender.SetPassword("Kennwort 7");
    Continue = true;
  };
  RecordingView second;
  const TCatalogueOpened opened =
      DatenbankOeffnen(path, {restarted, prompter_, list_, clock_, settings_}, second);
  EXPECT_TRUE(opened.Connected);
  EXPECT_EQ(opened.Version, "1.4");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(prompter_.Shown.size() == 6u);
}

}  // namespace
