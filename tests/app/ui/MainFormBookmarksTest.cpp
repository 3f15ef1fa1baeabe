// The bookmark panel inside the main window, offscreen on a real catalogue
// opened by the start: "  Internet" shows it below the document grid and loads
// the catalogue's tree, the document commands stay in reach, and closing writes
// the panel's settings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/core/BookmarkCatalogue.h"
#include "app/core/BookmarkRows.h"
#include "app/ui/BookmarkPanel.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kCatalogueTree{"Banken[Post,Sparkasse]", "Reisen[Bahn]"};

struct TBookmarkWindowWorld : apptest::TWorld {
  // Starts the program on a catalogue with two bookmark categories, the panel
  // shown at start when Shown.
  void Start(bool Shown) {
    Bookmarks = std::make_unique<apptest::TBookmarkCatalogue>("BookmarkPrepDb");
    const int banken = Bookmarks->AddCategory("Banken");
    const int reisen = Bookmarks->AddCategory("Reisen");
    Bookmarks->AddEntry("Sparkasse", banken);
    Bookmarks->AddEntry("Post", banken);
    Bookmarks->AddEntry("Bahn", reisen);
    Bookmarks->Module.ZDXDatabase1.Close();
    TCatalogueList(Paths.CatalogueListFile(), Files).DBRegistrieren(Bookmarks->Path());
    Write("Favoriten", "Fav1Datenbank", "Dokumente.zdx");
    Write("Optionen", "Mit Favoriten Starten + Internet", Shown ? "1" : "0");
    Form().show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Prompter.Shown.empty()) << Prompter.Shown[0].Text;
  }
  TBookmarkPanel& Panel() { return *Form().findChild<TBookmarkPanel*>("Panel11"); }
  // The tree as "Category[Entry,Entry]" per category under the root.
  Lines Tree() {
    Lines out;
    QTreeWidgetItem* root = Panel().findChild<QTreeWidget*>("TreeView1")->topLevelItem(0);
    if (root == nullptr) return out;
    EXPECT_EQ(root->text(0), "Meine Lesezeichen");
    for (int i = 0; i < root->childCount(); ++i) {
      std::string line = root->child(i)->text(0).toStdString() + "[";
      for (int j = 0; j < root->child(i)->childCount(); ++j)
        line += (j > 0 ? "," : "") + root->child(i)->child(j)->text(0).toStdString();
      out.push_back(line + "]");
    }
    return out;
  }
  // The document grid is 334 pixels high with the bookmark panel below its count
  // line, 817 without; everything lies inside the window, and the document
  // commands show whole and uncovered either way.
  void ExpectPlaces(bool Shown) {
    QWidget* client = Form().centralWidget();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto place = [client](const QWidget* W) { return QRect(W->mapTo(client, QPoint()), W->size()); };
    const QRect grid = place(Form().findChild<QTableView*>("XDBGrid2"));
    const QRect count = place(Form().findChild<QWidget*>("XDBGrid2Count"));
    EXPECT_EQ(grid.height(), Shown ? 334 : 817);
    EXPECT_GT(count.top(), grid.bottom());
    EXPECT_TRUE(client->rect().contains(grid));
    EXPECT_TRUE(client->rect().contains(count));
    EXPECT_EQ(Panel().isVisible(), Shown);
    if (Shown) {
      const QRect panel = place(&Panel());
      EXPECT_GT(panel.top(), count.bottom());
      EXPECT_TRUE(client->rect().contains(panel)) << panel.bottom() << " " << client->height();
    }
    for (const char* name : {"Button1", "OrdnerimExplorerffnen"}) {
      auto* button = Form().findChild<QPushButton*>(name);
      ASSERT_NE(button, nullptr) << name;
      const QRect at = place(button);
      EXPECT_TRUE(button->isVisible()) << name;
      EXPECT_TRUE(client->rect().contains(at)) << name;
      EXPECT_EQ(client->childAt(at.center()), button) << name;
    }
  }
  void Click(QWidget* Parent, const char* Name) {
    auto* button = Parent->findChild<QAbstractButton*>(Name);
    ASSERT_NE(button, nullptr) << Name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  std::unique_ptr<apptest::TBookmarkCatalogue> Bookmarks;
};

class MainFormBookmarksTest : public ::testing::Test, protected TBookmarkWindowWorld {};

TEST_F(MainFormBookmarksTest, InternetButtonShowsThePanelWithTheCatalogueTree) {
  struct Case {
    const char* Name;
    bool ShownAtStart;
    Lines TreeAtStart;  // loaded by the opening only when the panel is wanted
  } cases[] = {{"hidden at start", false, {}}, {"shown at start", true, kCatalogueTree}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBookmarkWindowWorld w;
    w.Start(c.ShownAtStart);
    auto* internet = w.Form().findChild<QPushButton*>("InternetButton");
    EXPECT_EQ(internet->isChecked(), c.ShownAtStart);
    w.ExpectPlaces(c.ShownAtStart);
    EXPECT_EQ(w.Tree(), c.TreeAtStart);

    for (const bool shown : {!c.ShownAtStart, c.ShownAtStart}) {
      w.Click(&w.Form(), "InternetButton");
      w.ExpectPlaces(shown);
      EXPECT_EQ(w.Form().Settings().MitFavoritenStartenInternet, shown);
      EXPECT_EQ(w.Tree(), kCatalogueTree);  // reloaded by each click
    }
  }
}

// "Dokument" takes a click while the bookmark panel shows (this catalogue has
// no document folder yet, so the import asks for one first).
TEST_F(MainFormBookmarksTest, TheImportButtonTakesClicksWithThePanelShown) {
  Start(true);
  ASSERT_TRUE(Panel().isVisible());
  Prompter.Expect(apptest::TBox::Information, true, "noch kein Ordner zum Speichern der Dokumente")
      .ExpectPath(apptest::TBox::Folder, std::nullopt);
  QTest::mouseClick(Form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_TRUE(Prompter.Done());
}

TEST_F(MainFormBookmarksTest, CloseWritesThePanelsSettings) {
  Write("Inet-Explorer", "welcherbrowser", "4");
  Start(true);
  EXPECT_TRUE(Panel().findChild<QAbstractButton*>("SpeedButton14")->isChecked());  // "Brave"
  Click(&Panel(), "SpeedButton11");  // "FireFox"
  Click(&Panel(), "SpeedButton13");  // "  Internet Fav.": favourites only
  EXPECT_EQ(Tree(), Lines{});
  Click(&Form(), "InternetButton");
  Form().close();
  const struct {
    const char* Section;
    const char* Key;
    const char* Value;
  } keys[] = {{"Inet-Explorer", "welcherbrowser", "3"},
              {"Optionen", "nurinetfav", "1"},
              {"Optionen", "Mit Favoriten Starten + Internet", "0"}};
  for (const auto& k : keys) EXPECT_EQ(Ini().ReadString(k.Section, k.Key, "?"), k.Value) << k.Key;
}

TEST_F(MainFormBookmarksTest, ReopeningEmptiesTheTreeUntilItIsLoaded) {
  Start(false);
  Click(&Form(), "InternetButton");
  ASSERT_EQ(Tree(), kCatalogueTree);
  // The menu item only decides what the next opening does.
  Form().Settings().MitFavoritenStartenInternet = false;
  Form().DatenbankOeffnen(Bookmarks->Path());
  EXPECT_EQ(Tree(), Lines{});
  EXPECT_TRUE(Panel().isVisible());
  Form().Settings().MitFavoritenStartenInternet = true;
  Form().DatenbankOeffnen(Bookmarks->Path());
  EXPECT_EQ(Tree(), kCatalogueTree);
}

// Saving a password asks first only where the catalogue open at that moment
// is not encrypted; the password the database component keeps from an
// encrypted catalogue does not make the next one encrypted.
TEST_F(MainFormBookmarksTest, SavingAPasswordAsksOnlyInAnUnencryptedCatalogue) {
  const apptest::TempCatalogue secret("Geheim.zdx", "pw");
  TCatalogueList(Paths.CatalogueListFile(), Files).DBRegistrieren(secret.Path());
  Start(true);
  const struct {
    const char* Case;
    std::string Path, Password;
    bool Asks;
  } cases[] = {
      {"unencrypted", Bookmarks->Path(), "", true},
      {"encrypted", secret.Path(), "pw", false},
      {"unencrypted after the encrypted one", Bookmarks->Path(), "pw", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Windows().DataModule1.ZDXDatabase1.SetPassword(c.Password);
    Form().DatenbankOeffnen(c.Path);
    ASSERT_EQ(OpenFile(), c.Path);
    Panel().findChild<QMenu*>("Favoritenpopup")->findChild<QAction*>("NeueInternetadresse1")->trigger();
    Click(&Panel(), "CheckBox2");
    const std::string name = "Konto" + std::to_string(++n);
    for (const auto& [edit, text] : {std::pair{"Edit5", name}, {"Edit6", std::string("https://bank.example")},
                                     {"Edit8", std::string("geheim")}})
      QTest::keyClicks(Panel().findChild<QLineEdit*>(edit), QString::fromStdString(text));
    if (c.Asks) Prompter.Expect(apptest::TBox::Warning, true, "nicht verschlüsselt");
    Click(&Panel(), "Button17");
    EXPECT_TRUE(Prompter.Done());
    const Lines tree = Tree();
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [&](const std::string& Line) {
      return Line.rfind(kEingebauteRubrik, 0) == 0 && Line.find(name) != std::string::npos;
    }));
  }
}

}  // namespace
