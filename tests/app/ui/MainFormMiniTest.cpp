// "Klein" in the main window, offscreen on the sample catalogue: the mini
// window stands in for the hidden main window, its search drives the main
// search, its favourites toggle narrows the main listing, and " Groß" brings the
// main window back with the search emptied; "Programmstart im Minifenster"
// opens it at start.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "TextFits.h"
#include "app/core/CatalogueList.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"

namespace {

using Names = std::vector<std::string>;

class MainFormMiniTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  void Start() {
    SampleCatalogue();
    // The option is written before show(), so the start reads it.
    Write("Optionen", "mitinternetstarten", "0");
    Form().show();
    // WaitUntil polls while events are processed, until the Prompter has answered every box it
    // expects.
    ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  }
  // The mini window runs as a modal widget. This waits until some modal widget is active and
  // returns it, or null if none appears.
  QWidget* Mini() { return apptest::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }) ? QApplication::activeModalWidget() : nullptr; }
  Names Listed(QTableView& Grid) {
    Names out;
    QAbstractItemModel* m = Grid.model();
    // The view's model is read generically, with column 4 taken as the document name.
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 4).data().toString().toStdString());
    return out;
  }
  Names MainListed() { return Listed(*Form().DocumentListPanel().findChild<QTableView*>("XDBGrid2")); }
};

TEST_F(MainFormMiniTest, KleinStandsInForTheMainWindowUntilGross) {
  Start();
  const QPoint place = Form().pos();
  // The queued lambda runs inside the modal loop that the Button15 click starts. That click
  // returns only after Button2 closes the mini window.
  QTimer::singleShot(0, [&] {
    QWidget* mini = Mini();
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->objectName(), "Miniform");
    EXPECT_FALSE(Form().isVisible());
    auto* grid = mini->findChild<QTableView*>("XDBGrid1");
    EXPECT_EQ(Listed(*grid).size(), 6u);
    auto* edit = mini->findChild<QLineEdit*>("Edit1");
    // The text is typed in lower case. The test expects the first letter capitalised and the text
    // mirrored into the main window's search.
    QTest::keyClicks(edit, "rechnung W");
    auto* mainSearch = Form().DocumentListPanel().findChild<QLineEdit*>("Edit2");
    EXPECT_EQ(edit->text(), "Rechnung W");
    EXPECT_EQ(mainSearch->text(), "Rechnung W");
    EXPECT_TRUE(apptest::WaitUntil([&] { return Listed(*grid) == Names{"Rechnung Wasser.pdf"}; }));
    QTest::mouseClick(edit, Qt::LeftButton);
    // SpeedButton3 toggles the favourites. The expected list is the two favourites, not just the
    // searched document.
    QTest::mouseClick(mini->findChild<QPushButton*>("SpeedButton3"), Qt::LeftButton);
    EXPECT_TRUE(apptest::WaitUntil([&] { return Listed(*grid) == Names{"Brief_2024.txt", "Rechnung Wasser.pdf"}; }))
        << Listed(*grid).size();
    QTest::mouseClick(mini->findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  QTest::mouseClick(Form().findChild<QPushButton*>("Button15"), Qt::LeftButton);
  EXPECT_TRUE(Form().isVisible());
  // Leaving through Button2 brings the main window back at its old position with its search
  // emptied.
  EXPECT_EQ(Form().pos(), place);
  EXPECT_TRUE(Form().DocumentListPanel().findChild<QLineEdit*>("Edit2")->text().isEmpty());
  // Back in the main window its own category chooses again, not the mini toggle.
  EXPECT_TRUE(apptest::WaitUntil([&] { return MainListed().size() == 6u; })) << MainListed().size();
}

// The mini list's count header follows every listing, cut to its narrow
// column; its caption names the folder of the current document's category; and
// its very first listing keeps to the favourites toggle.
TEST_F(MainFormMiniTest, TheMiniListShowsItsCountAndTheCurrentDocumentsFolder) {
  apptest::TTempFolder docs;
  SampleCatalogue();
  TCatalogueList(Paths.CatalogueListFile(), Files).DokOrdnerSpeichern("Dokumente.zdx", docs.Path());
  Write("Optionen", "mitinternetstarten", "0");
  // With this option written before the start, the mini window's first listing shows only the
  // favourites.
  Write("Optionen", "nurinetfavmini", "1");
  Form().show();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  QWidget* shown = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* mini = shown = Mini();
    ASSERT_NE(mini, nullptr);
    auto* grid = mini->findChild<QTableView*>("XDBGrid1");
    auto* count = mini->findChild<QLabel*>("XDBGrid1Count");
    auto* edit = mini->findChild<QLineEdit*>("Edit1");
    auto* mainCount = Form().DocumentListPanel().findChild<QLabel*>("XDBGrid2Count");
    ASSERT_NE(count, nullptr);
    // The lambda returns row 0 after reporting a name that is missing, so the remaining steps
    // still run.
    const auto row = [&](const char* Name) {
      for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 4).data().toString() == Name) return r;
      ADD_FAILURE() << "not listed: " << Name;
      return 0;
    };
    // A step with an empty Listed only moves the current row, and its list is not compared.
    const struct {
      const char* Step;
      std::function<void()> Action;
      Names Listed;
      const char* Count;
      const char* Main;  // the main window's count, when it differs
      const char* Folder;
    } steps[] = {
        {"shown", [] {}, {"Brief_2024.txt", "Rechnung Wasser.pdf"}, "Alle Dokumente   2    Dokumente", nullptr,
         "Briefe"},
        {"favourites off", [&] { QTest::mouseClick(mini->findChild<QPushButton*>("SpeedButton3"), Qt::LeftButton); },
         {"Brief-2024.txt", "O'Brien.pdf", "Brief_2024.txt", "Rechnung Strom.pdf", "Rechnung Gas.pdf",
          "Rechnung Wasser.pdf"},
         "Alle Dokumente   6    Dokumente", nullptr, "Briefe"},
        {"row chosen", [&] { grid->setCurrentIndex(grid->model()->index(row("O'Brien.pdf"), 4)); }, {},
         "Alle Dokumente   6    Dokumente", nullptr, "Rechnungen"},
        {"linked row chosen", [&] { grid->setCurrentIndex(grid->model()->index(row("Rechnung Gas.pdf"), 4)); }, {},
         "Alle Dokumente   6    Dokumente", nullptr, "Briefe"},
        {"search", [&] { QTest::keyClicks(edit, "rechnung W"); }, {"Rechnung Wasser.pdf"},
         "Alle Dokumente   1    Dokumente  mit:  \"Rechnung W\"   ...",
         "Alle Dokumente   1    Dokumente  mit:  \"Rechnung W\"  im Dateiname", "Rechnungen"},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.Step);
      s.Action();
      // One qWait turn lets the count, the caption and the main listing catch up with the step.
      QTest::qWait(1);
      if (!s.Listed.empty()) {
        EXPECT_EQ(Listed(*grid), s.Listed);
      }
      EXPECT_EQ(count->text().toStdString(), s.Count);
      EXPECT_EQ(mainCount->text().toStdString(), s.Main != nullptr ? s.Main : s.Count);
      EXPECT_EQ(apptest::TextCutOff(*count), "");
      // The caption is the document folder joined with the folder of the current document's
      // category. For Rechnung Gas.pdf that is Briefe.
      EXPECT_EQ(mini->windowTitle().toStdString(), docs / s.Folder);
    }
    QTest::mouseClick(mini->findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  QTest::mouseClick(Form().findChild<QPushButton*>("Button15"), Qt::LeftButton);
  ASSERT_NE(shown, nullptr);
  // Back in the main window its document changes leave the mini window alone.
  const QString caption = shown->windowTitle();
  auto* documents = Form().DocumentListPanel().findChild<QTableView*>("XDBGrid2");
  // Changing the main window's current row after the mini window has closed must leave the mini
  // caption as it was.
  documents->setCurrentIndex(documents->model()->index(2, 4));
  EXPECT_EQ(shown->windowTitle(), caption);
}

// The credentials window of an entry opened in the mini window shows over the
// mini window, not over the hidden main window, and goes back afterwards.
TEST_F(MainFormMiniTest, TheCredentialsWindowOfAMiniEntryBelongsToTheMiniWindow) {
  SampleCatalogue();
  auto q = Samples->Query();
  // The inserted address has mitpwstarten set, which makes opening it go through the credentials
  // window.
  for (const char* sql :
       {"insert into InetKategorietabelle (IKategorie, IKategorie_id, IFarbe, versteckt, Ordnungkat, KatInetFavorit) "
        "values ('Geld', 2, 255, False, 1, False)",
        "insert into Inetadressentabelle (Inetadressename, Inetadresse, IKat_tab_ID, Ordnungadressen, InetFavorit, "
        "Favversteckt, istprogramm, mitpwstarten, Brow, Benutzer, Password) values ('Bank', 'https://bank.example', "
        "2, 0, False, False, False, True, 1, 'u1', 'p1')"}) {
    q->SQL().SetText(sql);
    q->ExecSQL();
  }
  // The query is released and the database closed before show(), so the form opens it itself.
  q.reset();
  Samples->Module().ZDXDatabase1.Close();
  Form().show();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  QWidget* credentials = nullptr;
  QWidget* owner = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* mini = Mini();
    ASSERT_NE(mini, nullptr);
    auto* tree = mini->findChild<QTreeWidget*>("TreeView1");
    ASSERT_TRUE(tree->isVisible());
    // MatchRecursive also searches child items under the category.
    const auto found = tree->findItems("Bank", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree->scrollToItem(found[0]);
    const QPoint at = tree->visualItemRect(found[0]).center();
    apptest::TModalAnswerer answer([&](QWidget& Window) {
      credentials = &Window;
      owner = Window.parentWidget();
      EXPECT_EQ(Window.objectName(), "Satelitenform");
      // The credentials window's transient parent is the mini window's native window.
      EXPECT_TRUE(Window.windowHandle() != nullptr && Window.windowHandle()->transientParent() == mini->windowHandle());
      QTest::mouseClick(Window.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    });
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    // A single click selects the item first, then the double click opens the entry.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(answer.Seen, 1);
    EXPECT_EQ(owner, mini);
    // Accepting the credentials window leads to a Launcher call for the entry.
    EXPECT_FALSE(Launcher.Calls.empty());
    QTest::mouseClick(mini->findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  QTest::mouseClick(Form().findChild<QPushButton*>("Button15"), Qt::LeftButton);
  ASSERT_NE(credentials, nullptr);
  // Its own parent's again: it lives on with the main window.
  QWidget* up = credentials->parentWidget();
  while (up != nullptr && up != &Form()) up = up->parentWidget();
  EXPECT_EQ(up, &Form());
}

TEST_F(MainFormMiniTest, TheStartOpensTheMiniWindowWhenAsked) {
  // ministart is written before Start, so the mini window opens during the start.
  Write("Optionen", "ministart", "1");
  bool shown = false;
  // The answerer is set up before Start because the modal mini window appears while the start
  // runs. It is closed through Button2.
  apptest::TModalAnswerer answer([&](QWidget& Window) {
    // shown is true only if the mini window appeared while the main window was hidden.
    shown = Window.objectName() == "Miniform" && !Form().isVisible();
    QTest::mouseClick(Window.findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  Start();
  EXPECT_TRUE(apptest::WaitUntil([&] { return answer.Seen == 1 && Form().isVisible(); }));
  EXPECT_TRUE(shown);
}

}  // namespace
