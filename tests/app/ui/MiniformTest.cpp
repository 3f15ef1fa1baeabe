// The mini window offscreen on a real catalogue, over a host that lists through
// the program's own listing: the show step and every way of leaving, the search
// mirrored into the main window, the favourites toggle, title clicks, the
// bookmark tree with its ids, the browser step and the position resets.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "BookmarkUiSupport.h"
#include "QtTestSupport.h"
#include "app/core/DocumentListing.h"
#include "app/core/Statement.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/miniunit.h"

namespace {

using apptest::TBox;
using Lines = std::vector<std::string>;

// The main window's side as the mini window sees it: a plain window, the search
// text and the order, listing by the program's own listing.
class TTestHost final : public IMiniHost {
 public:
  explicit TTestHost(apptest::TBookmarkWorld& W) : FW(W) {}

  QWidget& Hauptfenster() override { return Main; }
  TSettings& Einstellungen() override { return FW.Settings; }
  void Suchtext(const QString& Text) override {
    Search = Text;
    dokumentezeigen();
  }
  void WortbeginnSuche(bool On) override { WordStart = On; }
  void dokumentezeigen() override {
    app::TDocumentListState state;
    // The middle flag is true only while a mini window is attached and reports Zeigt(), so before
    // SetUp attaches one, and while it is hidden, the host lists as the main window would. The
    // last flag follows nurinetfavmini, which is what the favourites toggle narrows the grid with.
    state.Category = app::DocumentListCategory(0, Mini != nullptr && Mini->Zeigt(), FW.Settings.nurinetfavmini);
    state.SearchText = Search.toStdString();
    state.OrderColumn = Order.toStdString();
    state.Ascending = Ascending;
    // Order and direction come from the host's own fields, which Sortieren sets before relisting.
    // The starting Datum ascending gives xbox.pdf (day 1), brief.txt (3), Rechnung_03.pdf (5),
    // Rente.pdf (9), the first order the search test expects.
    app::dokumentezeigen(FW.Catalogue.Module, state);
  }
  // These counters let the tests check how often the window asked the host to reload categories or
  // to open the current document.
  void katanzeigenAlle() override { ++CategoryReloads; }
  void startdok() override { ++Opened; }
  QString SortColumn() const override { return Order; }
  bool SortAscending() const override { return Ascending; }
  void Sortieren(const QString& Column, bool Asc) override {
    Order = Column;
    Ascending = Asc;
    dokumentezeigen();
  }
  int FavoritenFarbe() const override { return 3513087; }
  int Browser() const override { return BrowserButton; }
  // Only the button is recorded, so the browser step test can read back where Button4 moved it.
  void BrowserDruecken(int Button) override { BrowserButton = Button; }
  // The window must pass itself as owner; the ids are kept in call order so the tree test can
  // compare which entries were opened.
  void EintragOeffnen(int ID, QWidget& Owner) override {
    EXPECT_EQ(&Owner, static_cast<QWidget*>(Mini));
    OpenedEntries.push_back(ID);
  }

  // This is what Hauptfenster returns: showing the mini window hides it, and every way out shows
  // it again.
  QWidget Main;
  // Null until a window is attached; dokumentezeigen reads it to pick the category.
  TMiniform* Mini = nullptr;
  // A non-empty start lets the first test see that showing the window cleared the search.
  QString Search = QStringLiteral("not yet");
  bool WordStart = false;
  QString Order = QStringLiteral("Datum");
  bool Ascending = true;
  int BrowserButton = 0;
  int CategoryReloads = 0;
  int Opened = 0;
  std::vector<int> OpenedEntries;

 private:
  apptest::TBookmarkWorld& FW;
};

class MiniformTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Each document row below points at this one category 7, so all four share its colour.
    W.Catalogue.Exec("insert into Kategorietabelle (Kategorie, Kategorie_id, Farbe) values ('Rechnung', 7, 255)");
    const struct {
      const char* Name;
      bool Favourite;
      int Day;
    } documents[] = {{"Rechnung_03.pdf", true, 5}, {"brief.txt", false, 3}, {"Rente.pdf", false, 9}, {"xbox.pdf", true, 1}};
    for (const auto& d : documents) {
      ExecStatement(W.Catalogue.Module.ZDXQuery1,
                    "insert into Dokumententabelle (Datum, Dokumentname, Kat_tab_ID, Favorit, hataltenpfad) "
                    "values (:Datum, :Dokumentname, 7, :Favorit, False)",
                    {{"Datum", TSqlDate{rtl::EncodeDate(2024, 3, d.Day)}},
                     {"Dokumentname", std::string(d.Name)},
                     {"Favorit", d.Favourite}});
    }
    // The main window starts at (100, 120), so the first test can check it comes back at y 120.
    Host.Main.setGeometry(100, 120, 300, 200);
    Host.Main.show();
    // The window is made after the rows exist and the main window shows; Host.Mini is set
    // afterwards, so from then on the host lists with the mini window's category.
    Mini = std::make_unique<TMiniform>(Host, W.Catalogue.Module, W.Services);
    Host.Mini = Mini.get();
  }
  void TearDown() override {
    // Clearing the host's pointer first means Host never holds a pointer to a destroyed window.
    Host.Mini = nullptr;
    Mini.reset();
  }

  // Shows the mini window and runs Body while it shows; a window Body left open
  // is left by " Groß".
  void WhileShown(const std::function<void()>& Body) {
    // Zeigen returns only once the window is left, so Body is queued on a zero timer and runs
    // inside it after the window is exposed. A window still visible afterwards is left through
    // Button2, so that Zeigen returns.
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(Mini.get()));
      Body();
      if (Mini->isVisible()) Click("Button2");
    });
    Mini->Zeigen();
  }
  // The window reads these "Optionen" keys from the settings file when it shows or leaves.
  void WriteSetting(const char* Key, const std::string& Value) { W.Ini().WriteString("Optionen", Key, Value); }

  template <typename T = QWidget>
  T* Child(const char* Name) {
    // The search runs by object name over all of the window's descendants; a miss fails the test
    // naming the widget and returns null.
    T* c = Mini->findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  void Click(const char* Name) { QTest::mouseClick(Child<QPushButton>(Name), Qt::LeftButton); }
  QTableView* Grid() { return Child<QTableView>("XDBGrid1"); }
  QTreeWidget* Tree() { return Child<QTreeWidget>("TreeView1"); }
  QLineEdit* Edit() { return Child<QLineEdit>("Edit1"); }
  // The sort arrow, when there is one, is part of the header text, so titles are compared whole.
  QString Title(int Column) { return Grid()->model()->headerData(Column, Qt::Horizontal).toString(); }
  // The names the grid shows, in its order.
  Lines Names() {
    Lines out;
    QAbstractItemModel* m = Grid()->model();
    // Column 4 holds the document name, the column titled "Dokumenten-Name".
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 4).data().toString().toStdString());
    return out;
  }
  // The tree as text: each node indented by two spaces per level.
  Lines Shown() {
    Lines out;
    // std::function lets the lambda call itself. For example, the root is at depth 0, a category
    // line gets two spaces and an entry under it four.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* Item, int Depth) {
      out.push_back(std::string(static_cast<std::size_t>(2 * Depth), ' ') + Item->text(0).toStdString());
      for (int i = 0; i < Item->childCount(); ++i) walk(Item->child(i), Depth + 1);
    };
    for (int i = 0; i < Tree()->topLevelItemCount(); ++i) walk(Tree()->topLevelItem(i), 0);
    return out;
  }
  QTreeWidgetItem* Node(const QString& Text, int Nth = 0) {
    // Nth counts equal texts in tree order. "Bank" sits under both A and B, so in the category
    // view Node("Bank", 1) is the one under B.
    const auto found = Tree()->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.size() <= Nth) {
      ADD_FAILURE() << "no node " << Text.toStdString();
      return nullptr;
    }
    return found[Nth];
  }
  // A double click is a press, a release and a second press reported as such.
  static void DoubleClick(QWidget* Viewport, QPoint At) {
    QTest::mousePress(Viewport, Qt::LeftButton, {}, At);
    QTest::mouseRelease(Viewport, Qt::LeftButton, {}, At);
    QTest::mouseDClick(Viewport, Qt::LeftButton, {}, At);
  }
  QPoint At(QTreeWidgetItem* Item) {
    // Scrolling first keeps the centre inside the viewport, so the click lands on the item.
    Tree()->scrollToItem(Item);
    return Tree()->visualItemRect(Item).center();
  }

  // Declaration order matters: Host keeps a reference into W, and Mini, declared last, is
  // destroyed first.
  apptest::TBookmarkWorld W;
  TTestHost Host{W};
  std::unique_ptr<TMiniform> Mini;
};

TEST_F(MiniformTest, ShowingHidesTheMainWindowAndEveryWayOutBringsItBack) {
  const struct {
    const char* Name;
    bool MitInternet;
    std::function<void(MiniformTest&)> Leave;
  } cases[] = {
      {"Gross", true, [](MiniformTest& T) { T.Click("Button2"); }},
      {"window closed", false, [](MiniformTest& T) { T.Mini->close(); }},
      {"Beenden", false, [](MiniformTest& T) { T.Child<QAction>("Beenden1")->trigger(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs a fresh window, because the previous case left its own.
    Mini = std::make_unique<TMiniform>(Host, W.Catalogue.Module, W.Services);
    Host.Mini = Mini.get();
    // These keys are written before showing because the window reads its position and start view
    // then.
    WriteSetting("minileft", "120");
    WriteSetting("minitop", "130");
    WriteSetting("mitinternetstarten", c.MitInternet ? "1" : "0");
    Host.Main.show();
    Host.Main.move(100, 120);
    // Cleared here so the test can see that showing sets it again.
    W.Settings.verstecken = false;
    const int reloads = Host.CategoryReloads;
    WhileShown([&] {
      EXPECT_FALSE(Host.Main.isVisible());
      EXPECT_EQ(Mini->pos(), QPoint(120, 130));
      EXPECT_EQ(Mini->Lesezeichenansicht(), c.MitInternet);
      EXPECT_EQ(Tree()->isVisible(), c.MitInternet);
      EXPECT_EQ(Grid()->isVisible(), !c.MitInternet);
      EXPECT_EQ(Child<QPushButton>("Button3")->text(), c.MitInternet ? "Dokumente" : "Internet");
      EXPECT_EQ(Child<QPushButton>("SpeedButton3")->text(), c.MitInternet ? "  Int.-Fav." : "  nur Fav.");
      EXPECT_TRUE(Child<QPushButton>("SpeedButton2")->isChecked());
      EXPECT_TRUE(Host.WordStart);
      EXPECT_TRUE(W.Settings.verstecken);
      EXPECT_TRUE(Host.Search.isEmpty());
      // Each showing asks for exactly one category reload.
      EXPECT_EQ(Host.CategoryReloads, reloads + 1);
      EXPECT_EQ(Title(4), QStringLiteral("Dokumenten-Name ▲"));
      // Escape leaves nothing: the window has no cancel.
      QTest::keyClick(Edit(), Qt::Key_Escape);
      EXPECT_TRUE(Mini->isVisible());
      // A new position, a flipped start setting and a non-empty search make every way out prove
      // that it stores 140/150 and the new setting and clears the search.
      Mini->move(140, 150);
      Child<QAction>("MitInternetStarten1")->setChecked(!c.MitInternet);
      Host.Search = QStringLiteral("x");
      c.Leave(*this);
      EXPECT_FALSE(Mini->isVisible());
    });
    EXPECT_TRUE(Host.Main.isVisible());
    EXPECT_EQ(Host.Main.y(), 120);
    EXPECT_TRUE(Host.Search.isEmpty());
    const TMiniWindowSettings stored = ReadMiniWindowSettings(W.Ini());
    EXPECT_EQ(stored.minileft, 140);
    EXPECT_EQ(stored.minitop, 150);
    EXPECT_EQ(stored.mitinternetstarten, !c.MitInternet);
  }
  // "Beenden" closes the main window once the mini window is gone.
  EXPECT_TRUE(apptest::WaitUntil([&] { return !Host.Main.isVisible(); }));
}

TEST_F(MiniformTest, TheSearchFieldDrivesTheMainSearchAndTheFavouritesToggleNarrows) {
  WriteSetting("mitinternetstarten", "0");
  WhileShown([&] {
    EXPECT_EQ(Names(), (Lines{"xbox.pdf", "brief.txt", "Rechnung_03.pdf", "Rente.pdf"}));
    QTest::keyClicks(Edit(), "r");
    // Word-start search is on after showing, so a first lower-case letter is capitalised, "r"
    // becoming "R", with the cursor kept after it.
    EXPECT_EQ(Edit()->text(), "R");
    EXPECT_EQ(Edit()->cursorPosition(), 1);
    EXPECT_EQ(Host.Search, "R");
    // Dark text on the light indicator colour, whatever the style's text colour.
    EXPECT_EQ(Edit()->palette().color(QPalette::Base), ColourOfTColor(static_cast<int>(kIndikatorAn)));
    EXPECT_EQ(Edit()->palette().color(QPalette::Text), QColor(Qt::black));
    QTest::keyClicks(Edit(), "ec");
    EXPECT_EQ(Edit()->text(), "Rec");
    EXPECT_EQ(Host.Search, "Rec");
    // "Rec" keeps only Rechnung_03.pdf; Rente.pdf fails at the third letter.
    EXPECT_EQ(Names(), (Lines{"Rechnung_03.pdf"}));
    // A click into the field empties it.
    QTest::mouseClick(Edit(), Qt::LeftButton);
    EXPECT_TRUE(Edit()->text().isEmpty());
    EXPECT_EQ(Names().size(), 4u);

    Click("SpeedButton3");
    // The host reads this flag when listing, which leaves the favourites xbox.pdf (day 1) and
    // Rechnung_03.pdf (day 5) in date order.
    EXPECT_TRUE(W.Settings.nurinetfavmini);
    EXPECT_EQ(Names(), (Lines{"xbox.pdf", "Rechnung_03.pdf"}));
    EXPECT_EQ(Child<QPushButton>("SpeedButton3")->text(), "  nur Fav.");
    Click("SpeedButton3");
    EXPECT_EQ(Names().size(), 4u);

    // Without the word-start toggle a single letter stays as typed.
    Click("SpeedButton2");
    EXPECT_FALSE(Host.WordStart);
    QTest::keyClicks(Edit(), "r");
    EXPECT_EQ(Edit()->text(), "r");

    // Enter and a double click open the current document.
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Return);
    const QRect cell = Grid()->visualRect(Grid()->model()->index(0, 4));
    DoubleClick(Grid()->viewport(), cell.center());
    // Each of the two gestures counts one open, starting from zero.
    EXPECT_EQ(Host.Opened, 2);
  });
}

TEST_F(MiniformTest, TitleClicksSortAndMarkTheColumn) {
  WriteSetting("mitinternetstarten", "0");
  WhileShown([&] {
    QHeaderView* header = Grid()->horizontalHeader();
    auto click = [&](int Column) {
      // Clicking 5 pixels into a section hits that section regardless of its width.
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(Column) + 5, header->height() / 2));
    };
    const struct {
      int Column;
      const char* Order;
      bool Ascending;
      const char* Titles[3];  // columns 0, 3 and 4
      Lines Names;
    } steps[] = {
        {4, "Dokumentname", true, {" ", "x", "Dokumenten-Name ▲"}, {"brief.txt", "Rechnung_03.pdf", "Rente.pdf", "xbox.pdf"}},
        {4, "Dokumentname", false, {" ", "x", "Dokumenten-Name ▼"}, {"xbox.pdf", "Rente.pdf", "Rechnung_03.pdf", "brief.txt"}},
        {0, "Farbe", false, {"▼", "x", "Dokumenten-Name"}, {}},
        {0, "Farbe", true, {"▲", "x", "Dokumenten-Name"}, {}},
    };
    for (const auto& s : steps) {
      click(s.Column);
      EXPECT_EQ(Host.Order, s.Order);
      EXPECT_EQ(Host.Ascending, s.Ascending);
      EXPECT_EQ(Title(0), QString::fromUtf8(s.Titles[0]));
      EXPECT_EQ(Title(3), QString::fromUtf8(s.Titles[1]));
      EXPECT_EQ(Title(4), QString::fromUtf8(s.Titles[2]));
      if (!s.Names.empty()) {
        EXPECT_EQ(Names(), s.Names);
      }
    }
    // Without a catalogue a title click does nothing.
    W.Catalogue.Module.ZDXDatabase1.Close();
    click(4);
    EXPECT_EQ(Host.Order, "Farbe");
    EXPECT_EQ(Title(0), QStringLiteral("▲"));
  });
}

TEST_F(MiniformTest, TheTreeCarriesIdsAndOpensTheEntryClicked) {
  const int a = W.Catalogue.AddCategory("A", false, true);
  const int b = W.Catalogue.AddCategory("B");
  const int bankA = W.Catalogue.AddEntry("Bank", a, false, true);
  W.Catalogue.AddEntry("a2", a);
  const int bankB = W.Catalogue.AddEntry("Bank", b, false, true);
  W.Catalogue.AddEntry("neu");  // stays in the built-in category: never shown here

  const struct {
    bool Rubriken, Favoriten;
    Lines Tree;
  } cases[] = {
      {false, false, {"Meine Lesezeichen", "  Alle meine Internet Lesezeichen", "    a2", "    Bank", "    Bank"}},
      {false, true, {"Meine Lesezeichen", "  Internet Favoriten", "    Bank"}},
      {true, false, {"Meine Lesezeichen", "  A", "    a2", "    Bank", "  B", "    Bank"}},
  };
  for (const auto& c : cases) {
    // The trace value 0, 1 or 2 tells the three cases apart.
    SCOPED_TRACE(c.Rubriken * 2 + c.Favoriten);
    W.Settings.minirubrikzeigen = c.Rubriken;
    W.Settings.nurinetfavmini = c.Favoriten;
    WhileShown([&] {
      EXPECT_EQ(Shown(), c.Tree);
      // The node under the root opens expanded in every case.
      EXPECT_TRUE(Tree()->topLevelItem(0)->child(0)->isExpanded());
    });
  }

  W.Settings.minirubrikzeigen = true;
  W.Settings.nurinetfavmini = false;
  WhileShown([&] {
    const struct {
      int Browser;
      const char* Caption;
    } browsers[] = {{0, "Google Chrome:    Bank"}, {2, "FireFox:    Bank"}, {3, "Bank"}};
    for (const auto& br : browsers) {
      Host.BrowserButton = br.Browser;
      // Clearing the current item makes every click a change of selection, so each click sets the
      // caption afresh.
      Tree()->setCurrentItem(nullptr);
      QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, At(Node("Bank", 1)));
      EXPECT_EQ(Mini->windowTitle(), QString::fromUtf8(br.Caption));
    }
    // The last click chose the entry under B, so the selection carries its id and category.
    EXPECT_EQ(Mini->Auswahl().AdresseID, bankB);
    EXPECT_EQ(Mini->Auswahl().Rubrik, "B");
    // Opens arrive in double-click order: first B's entry, then A's.
    DoubleClick(Tree()->viewport(), At(Node("Bank", 1)));
    DoubleClick(Tree()->viewport(), At(Node("Bank", 0)));
    EXPECT_EQ(Host.OpenedEntries, (std::vector<int>{bankB, bankA}));
    // A category node or the root opens nothing.
    DoubleClick(Tree()->viewport(), At(Node("A")));
    // A double click on a category only puts its name in the title.
    EXPECT_EQ(Mini->windowTitle(), "A");
    DoubleClick(Tree()->viewport(), At(Tree()->topLevelItem(0)));
    EXPECT_EQ(Host.OpenedEntries.size(), 2u);
  });
}

TEST_F(MiniformTest, BrowserStepAndCategoryButtons) {
  WhileShown([&] {
    const struct {
      int From, To;
      const char* Caption;
    } steps[] = {{0, 1, "Microsoft Edge:   "}, {1, 2, "FireFox:   "}, {2, 0, "Google Chrome:   "}, {3, 3, nullptr}, {4, 4, nullptr}};
    for (const auto& s : steps) {
      Host.BrowserButton = s.From;
      Mini->setWindowTitle("vorher");
      Click("Button4");
      EXPECT_EQ(Host.BrowserButton, s.To);
      EXPECT_EQ(Mini->windowTitle(), s.Caption != nullptr ? QString::fromUtf8(s.Caption) : QString("vorher"));
    }
    // This node is kept so the test can check that Button5 folds it while the root stays open.
    QTreeWidgetItem* collector = Tree()->topLevelItem(0)->child(0);
    Click("Button5");
    EXPECT_EQ(Child<QPushButton>("Button5")->text(), "Rubrik Auf");
    EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(collector->isExpanded());
    Click("Button5");
    EXPECT_EQ(Child<QPushButton>("Button5")->text(), "Rubrik Zu");
    EXPECT_TRUE(collector->isExpanded());

    // "Rubriken (Internet) anzeigen" is offered in the bookmark view only.
    auto* menu = Child<QMenu>("PopupMenu1");
    auto* rubriken = Child<QAction>("KeineRubrikenanzeigen1");
    for (bool bookmarks : {true, false}) {
      // The view is switched only when needed, so each pass tests the requested view.
      if (Mini->Lesezeichenansicht() != bookmarks) Click("Button3");
      menu->popup(Mini->mapToGlobal(QPoint(20, 20)));
      EXPECT_EQ(rubriken->isEnabled(), bookmarks);
      menu->hide();
    }
    // The hidden "Verstecken" answers its shortcut.
    auto* panel5 = Child<QFrame>("Panel5");
    Click("Button3");
    // Each press of the shortcut flips verstecken, off here and back on below.
    QTest::keyClick(Mini.get(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(W.Settings.verstecken);
    EXPECT_TRUE(panel5->styleSheet().contains("#ff7979", Qt::CaseInsensitive)) << panel5->styleSheet().toStdString();
    QTest::keyClick(Mini.get(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(W.Settings.verstecken);
  });
}

TEST_F(MiniformTest, PositionResetsNeedTheSettingsFile) {
  const struct {
    const char* Item;
    const char* Left;
    const char* Top;
    int Value;
    const char* Message;
  } items[] = {{"MainGro1", "mainleft", "maintop", 300, "Die Position der Main Form - Groß  wurde resettet"},
               {"PWSattelit1", "links", "oben", 100, "Die Position der Benutzer/PW - Form wurde resettet"}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.Item);
    // Without a settings file a reset changes nothing and shows no message, since the prompter
    // expects none yet.
    std::filesystem::remove(W.Paths.SettingsFile());
    Child<QAction>(item.Item)->trigger();
    EXPECT_FALSE(std::filesystem::exists(W.Paths.SettingsFile()));
    // Once the file exists, the reset writes Value into both keys and shows its message.
    WriteSetting(item.Left, "7");
    W.Prompter.Expect(TBox::Information, true, item.Message);
    Child<QAction>(item.Item)->trigger();
    EXPECT_EQ(W.Ini().ReadInteger("Optionen", item.Left, 0), item.Value);
    EXPECT_EQ(W.Ini().ReadInteger("Optionen", item.Top, 0), item.Value);
    EXPECT_TRUE(W.Prompter.Done());
  }
  // The MainGro1 reset also moved the main window itself.
  EXPECT_EQ(Host.Main.pos(), QPoint(300, 300));
}

}  // namespace
