// The bookmark panel offscreen on a real catalogue: the tree, the edit area's
// modes, the commands of the context menu acting on the selected node only,
// ordering, the filters, expanding, and opening an entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "BookmarkUiSupport.h"
#include "QtTestSupport.h"
#include "app/support/FakeCountdownTakt.h"
#include "app/core/BookmarkTexts.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/MenuImages.h"
#include "app/ui/favrubrikunit.h"

namespace {

using apptest::TBox;
using apptest::TLaunch;
using apptest::TLaunchCall;
using Lines = std::vector<std::string>;
namespace texts = bookmarktexts;

// Each test gets a fresh TBookmarkWorld (catalogue, services, settings, prompter, launcher), the
// two program windows the panel needs, and a panel already shown and loaded. Members are built in
// declaration order, so W exists before Favform and Satelitenform take parts of it. TearDown
// destroys Panel before the members it was built from.
class BookmarkPanelTest : public ::testing::Test {
 public:
  void SetUp() override {
    TBookmarkPanelOptions options;
    // ImPfad answers false for every path, and Existiert and Ausfuehrbar answer true only for
    // "/opt/prog". ADoubleClickOpensTheSelectedEntry stores its program entry under exactly that
    // path.
    options.Lookup.ImPfad = [](const std::string&) { return false; };
    options.Lookup.Existiert = [](const std::string& P) { return P == "/opt/prog"; };
    options.Lookup.Ausfuehrbar = [](const std::string& P) { return P == "/opt/prog"; };
    // The lambda reads Encrypted at each call rather than once, so a test can flip the field
    // between two saves and the panel sees the new value, as the password test does.
    options.KatalogVerschluesselt = [this] { return Encrypted; };
    Panel = std::make_unique<TBookmarkPanel>(W.Catalogue.Store, W.Services, W.Settings, Favform, Satelitenform,
                                             options);
    // The panel must be shown and exposed before loading, because the clicks and visualItemRect
    // positions below need a laid-out, visible tree. The ASSERT ends the test here if the window
    // never appears.
    Panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
    Panel->Inetfavoriten_laden();
  }
  void TearDown() override {
    // Popup leaves the context menu open, so a test may end with it still showing. Menu() can
    // answer nullptr without recording a failure, which this check allows.
    if (Menu() != nullptr) Menu()->hide();
    Panel.reset();
  }

  // Finds a child by object name. A missing name adds a non-fatal failure that names it, and the
  // lookup answers nullptr.
  template <typename T = QWidget>
  T* Child(const char* Name) {
    T* c = Panel->findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  QTreeWidget* Tree() { return Child<QTreeWidget>("TreeView1"); }
  // Looked up directly rather than through Child, so an absent menu records no failure.
  QMenu* Menu() { return Panel->findChild<QMenu*>("Favoritenpopup"); }
  void Click(const char* Name) { QTest::mouseClick(Child<QAbstractButton>(Name), Qt::LeftButton); }
  // The node "Category" or "Category/Entry" (names as shown; the first that fits).
  QTreeWidgetItem* Node(const std::string& Path) {
    // The tree has one top-level item, the root. Categories are its children and entries are their
    // children. For "A/x" the path splits at the first slash into "A" and "x"; for "A", slash is
    // npos and the category itself is returned. The first matching name wins.
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    const auto slash = Path.find('/');
    for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
      QTreeWidgetItem* c = root->child(i);
      if (c->text(0).toStdString() != Path.substr(0, slash)) continue;
      if (slash == std::string::npos) return c;
      for (int j = 0; j < c->childCount(); ++j) {
        if (c->child(j)->text(0).toStdString() == Path.substr(slash + 1)) return c->child(j);
      }
    }
    // Records the miss and answers nullptr, which Select then stops on with its ASSERT.
    ADD_FAILURE() << "no node " << Path;
    return nullptr;
  }
  QPoint At(QTreeWidgetItem* Item) {
    // An entry under a collapsed category has no visible rectangle, so its parent is expanded and
    // the item scrolled into view before the centre is taken. A click at an empty rectangle's
    // centre would miss the item.
    if (Item->parent() != nullptr) Item->parent()->setExpanded(true);
    Tree()->scrollToItem(Item);
    return Tree()->visualItemRect(Item).center();
  }
  // Selects a node by a click on it ("" for the root).
  void Select(const std::string& Path) {
    // An empty path stands for the root, which Node cannot reach because it only searches below
    // the root.
    QTreeWidgetItem* item = Path.empty() ? Tree()->topLevelItem(0) : Node(Path);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, At(item));
    // Confirms the click really made the item current, so a click that lands beside the row fails
    // here rather than later.
    ASSERT_EQ(Tree()->currentItem(), item);
  }
  // Opens the context menu over the selected node and answers its item Name.
  QAction* Popup(const char* Name) {
    // With no current item, the menu opens at a point 5 px in from the bottom-left of the
    // viewport.
    QTreeWidgetItem* item = Tree()->currentItem();
    const QPoint at = item != nullptr ? At(item) : QPoint(5, Tree()->viewport()->height() - 5);
    // The event goes straight to the viewport, with matching local and global positions, just as a
    // right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Tree()->viewport(), &event);
    EXPECT_TRUE(Menu()->isVisible());
    // Actions are found by object name among the menu's children.
    auto* action = Menu()->findChild<QAction*>(Name);
    EXPECT_NE(action, nullptr) << Name;
    return action;
  }
  // Runs the context menu's item Name, which must be enabled.
  void Command(const char* Name) {
    QAction* action = Popup(Name);
    // A command must be both enabled and visible. The menu is hidden first, as choosing an item
    // would do, and then the action is triggered directly.
    ASSERT_TRUE(action->isEnabled() && action->isVisible()) << Name;
    Menu()->hide();
    action->trigger();
  }
  void Type(const char* Edit, const std::string& Text) {
    auto* e = Child<QLineEdit>(Edit);
    // Clearing first makes the typed text replace the field's content instead of being added to
    // it.
    e->clear();
    QTest::keyClicks(e, QString::fromStdString(Text));
  }
  void Enter(const char* Edit) { QTest::keyClick(Child<QLineEdit>(Edit), Qt::Key_Return); }
  // The tree's geometry shows the panel's mode: kNormal, kRubrik, kAdresse or kReihenfolge.
  QRect TreePlace() { return Tree()->geometry(); }
  // The tree as shown: "Category[Entry,...]" per category.
  Lines Shown() {
    Lines out;
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
      std::string line = root->child(i)->text(0).toStdString() + "[";
      for (int j = 0; j < root->child(i)->childCount(); ++j) {
        line += (j > 0 ? "," : "") + root->child(i)->child(j)->text(0).toStdString();
      }
      out.push_back(line + "]");
    }
    return out;
  }
  // Rows come back as "|"-joined strings that begin with the ID. CommandsActOnTheSelectedBankOnly
  // finds a row by that prefix.
  Lines Entries() {
    return W.Catalogue.Rows(
        "select ID, Inetadressename, Inetadresse, IKat_tab_ID, InetFavorit, Favversteckt from Inetadressentabelle "
        "order by ID");
  }

  apptest::TBookmarkWorld W;
  // Starts true, so saving a password asks nothing unless a test sets it to false.
  bool Encrypted = true;
  // The program's windows the panel uses, the countdown ticked by hand.
  Tfavform Favform{W.Prompter};
  // The countdown object is handed over as a unique_ptr, so Satelitenform owns it.
  TSatelitenform Satelitenform{W.Catalogue.Store, W.Services, nullptr,
                               std::make_unique<apptest::TFakeCountdownTakt>()};
  std::unique_ptr<TBookmarkPanel> Panel;
};

// Tree rectangles in normal mode. kRubrik starts 57 px lower (61 − 4) but ends at the same bottom,
// 61 + 380 = 441 = 4 + 437. kAdresse ends at 205 + 234 = 439.
const QRect kNormal(4, 4, 609, 437);
const QRect kRubrik(4, 61, 609, 380);
const QRect kAdresse(4, 205, 609, 234);
// In reorder mode the tree moves right to x = 96, leaving room on its left, and keeps the normal
// height of 437.
const QRect kReihenfolge(96, 4, 516, 437);

// With hiding on (Panel12 lit), B and its entry are left out, and only a2 and a1 show under A.
TEST_F(BookmarkPanelTest, TheTreeShowsTheRootTheCategoriesAndTheFilters) {
  const int a = W.Catalogue.AddCategory("A", false, true);
  const int b = W.Catalogue.AddCategory("B", true);
  W.Catalogue.AddEntry("a1", a, false, true);
  W.Catalogue.AddEntry("a2", a);
  W.Catalogue.AddEntry("b1", b);
  Panel->Inetfavoriten_laden();
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), "Meine Lesezeichen");
  EXPECT_EQ(Tree()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(Shown(), (Lines{"A[a2,a1]"}));
  EXPECT_EQ(Child<QFrame>("Panel12")->property("Color").toUInt(), kIndikatorAn);

  // SpeedButton13 toggles nurinetfav and lights Panel14. While it is on, only a1 passes.
  Click("SpeedButton13");
  EXPECT_TRUE(W.Settings.nurinetfav);
  EXPECT_EQ(Child<QFrame>("Panel14")->property("Color").toUInt(), kIndikatorAn);
  EXPECT_EQ(Shown(), (Lines{"A[a1]"}));
  Click("SpeedButton13");
  EXPECT_FALSE(W.Settings.nurinetfav);
  EXPECT_EQ(Child<QFrame>("Panel14")->property("Color").toUInt(), kIndikatorAus);

  // Turning hiding off brings B back and switches Panel12 to the kVersteckenAus colour.
  Panel->SetVerstecken(false);
  EXPECT_FALSE(W.Settings.verstecken);
  EXPECT_EQ(Child<QFrame>("Panel12")->property("Color").toUInt(), kVersteckenAus);
  EXPECT_EQ(Shown(), (Lines{"A[a2,a1]", "B[b1]"}));

  // With `autoselect` the tree takes the focus when the mouse moves over it.
  for (bool autoselect : {false, true}) {
    // Button16 takes the focus first, so the check shows whether the mouse move took it away. The
    // target point differs by one pixel per round, so each round moves the pointer to a new place.
    W.Settings.autoselect = autoselect;
    Child("Button16")->setFocus();
    QTest::mouseMove(Tree()->viewport(), QPoint(20, 20 + (autoselect ? 1 : 0)));
    EXPECT_EQ(Tree()->hasFocus(), autoselect);
  }
}

// Two categories and two entries share their names; every command acts on the
// selected entry and leaves the other one as it was.
TEST_F(BookmarkPanelTest, CommandsActOnTheSelectedBankOnly) {
  // Each case runs one context-menu command. The loop builds fresh data for each case and clears
  // it afterwards.
  const struct {
    const char* Command;
    std::function<void(BookmarkPanelTest&)> Run;
  } cases[] = {
      {"change",
       [](BookmarkPanelTest& T) {
         T.Command("ndernInternetadresseProgramm1");
         EXPECT_EQ(T.Child<QLineEdit>("Edit6")->text(), "https://Bank.example");
         T.Type("Edit6", "https://neu.example");
         T.Enter("Edit6");
       }},
      {"move",
       [](BookmarkPanelTest& T) {
         // The answerer handles the modal move dialog. Index 1 of its two entries is the other
         // "Geld".
         apptest::TModalAnswerer answer([](QWidget& Dialog) {
           EXPECT_EQ(Dialog.windowTitle(), "Internet Favoriten Verschieben");
           EXPECT_EQ(Dialog.findChild<QLabel*>("Label4")->text(), "Bank");
           auto* list = Dialog.findChild<QComboBox*>("ComboBox1");
           EXPECT_EQ(list->count(), 2);  // the built-in category and the other "Geld"
           list->setCurrentIndex(1);
           QTest::mouseClick(Dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
         });
         T.Command("AdresseVerschiebennachRubrik1");
         EXPECT_EQ(answer.Seen, 1);
       }},
      {"hide", [](BookmarkPanelTest& T) { T.Command("Adresseverstecken1"); }},
      {"favourite", [](BookmarkPanelTest& T) { T.Command("AlsInternetFavorit1"); }},
      {"delete",
       [](BookmarkPanelTest& T) {
         // Delete asks first. The confirmation, with the entry's name, is answered yes.
         T.W.Prompter.Expect(TBox::Confirmation, true, texts::LoeschenFrage("Bank"));
         T.Command("EintragLschen1");
       }},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Command);
    // Two categories and two entries with the same names, so any command that looked its target up
    // by name would touch the wrong row.
    const int first = W.Catalogue.AddCategory("Geld");
    const int second = W.Catalogue.AddCategory("Geld");
    const int untouched = W.Catalogue.AddEntry("Bank", first);
    const int chosen = W.Catalogue.AddEntry("Bank", second);
    Panel->SetVerstecken(false);
    // The second "Geld" is the second node of that name.
    QTreeWidgetItem* node = Tree()->topLevelItem(0)->child(1);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, At(node->child(0)));
    // Confirms that the click selected the entry that should change, not its namesake.
    ASSERT_EQ(Panel->Auswahl().AdresseID, chosen);
    const Lines before = Entries();
    t.Run(*this);
    const Lines after = Entries();
    // The prefix includes the "|", so for ID 1 the key "1|" cannot match a row "12|...".
    const std::string keep = std::to_string(untouched) + "|";
    auto row = [](const Lines& Rows, const std::string& Id) {
      for (const std::string& r : Rows) {
        if (r.rfind(Id, 0) == 0) return r;
      }
      return std::string();
    };
    // The namesake's row must be unchanged. The chosen row must differ, and for delete the empty
    // string returned for a missing row already differs from the old row.
    EXPECT_EQ(row(after, keep), row(before, keep));
    EXPECT_NE(row(after, std::to_string(chosen) + "|"), row(before, std::to_string(chosen) + "|"));
    // Every command ends with the panel back in normal mode.
    EXPECT_EQ(TreePlace(), kNormal);
    // Clears the entries and every category with IKategorie_id above 1, then reloads, so the next
    // case starts from the same tree.
    W.Catalogue.Exec("delete from Inetadressentabelle");
    W.Catalogue.Exec("delete from InetKategorietabelle where IKategorie_id > 1");
    Panel->Inetfavoriten_laden();
  }
}

// A selection change must end an open edit without saving it.
TEST_F(BookmarkPanelTest, ASelectionChangeEndsTheEditWithoutSaving) {
  const int a = W.Catalogue.AddCategory("A");
  W.Catalogue.AddEntry("x", a);
  W.Catalogue.AddEntry("y", a);
  Panel->Inetfavoriten_laden();
  const Lines before = Entries();
  Select("A/y");
  Command("ndernInternetadresseProgramm1");
  EXPECT_EQ(TreePlace(), kAdresse);
  Type("Edit6", "https://anders.example");
  Tree()->setFocus();
  // A shows y above x (see "A[y,x]" below), so Down from y selects x.
  QTest::keyClick(Tree(), Qt::Key_Down);
  EXPECT_EQ(Panel->Auswahl().Adresse, "x");
  EXPECT_EQ(TreePlace(), kNormal);
  // Button17 is the save button. Clicking it after the edit has ended must not save the typed
  // address.
  Click("Button17");
  EXPECT_EQ(Entries(), before);

  // The same for a category's new name, ended by a click on the tree.
  Select("A");
  Command("Rubriknamendern1");
  EXPECT_EQ(TreePlace(), kRubrik);
  EXPECT_EQ(Child<QLineEdit>("Edit5")->text(), "A");
  Type("Edit5", "Neu");
  Select("A/x");
  EXPECT_EQ(TreePlace(), kNormal);
  Click("Button17");
  // The new category name "Neu" was dropped, so A keeps its name.
  EXPECT_EQ(Shown(), (Lines{"A[y,x]"}));
}

// "Ändern - Internetadresse / Programm" is offered whatever is selected; without
// an entry to load (nothing, the root or a category selected, or the entry gone
// from the catalogue) it opens no edit area and changes nothing.
TEST_F(BookmarkPanelTest, ChangeWithoutAnEntryDoesNothing) {
  const int a = W.Catalogue.AddCategory("A");
  W.Catalogue.AddEntry("x", a);
  Panel->Inetfavoriten_laden();
  const struct {
    const char* Name;
    std::function<void(BookmarkPanelTest&)> Prepare;
  } cases[] = {
      {"nothing selected", [](BookmarkPanelTest& T) { T.Panel->Inetfavoriten_laden(); }},
      {"the root", [](BookmarkPanelTest& T) { T.Select(""); }},
      {"a category", [](BookmarkPanelTest& T) { T.Select("A"); }},
      {"an entry deleted elsewhere",
       [](BookmarkPanelTest& T) {
         T.Select("A/x");
         T.W.Catalogue.Exec("delete from Inetadressentabelle");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare(*this);
    // Edit5 is preset to "vorher", so any loading into the edit area would show up as a changed
    // text.
    Child<QLineEdit>("Edit5")->setText("vorher");
    Command("ndernInternetadresseProgramm1");
    EXPECT_EQ(TreePlace(), kNormal);
    EXPECT_EQ(Child<QLineEdit>("Edit5")->text(), "vorher");
    EXPECT_TRUE(W.Prompter.Done());
  }
  Panel->Inetfavoriten_laden();
  // The entry deleted in the last case is gone from the tree after a reload, and nothing else
  // changed.
  EXPECT_EQ(Shown(), (Lines{"A[]"}));
}

// Tab and Enter walk the edit area as it reads, and never into what the tree
// covers: in entry mode from the name to the address and on to the entry's
// other fields before "Speichern"; in category name mode from the name to
// "Speichern"; in normal mode the whole edit area takes no focus.
TEST_F(BookmarkPanelTest, TabWalksTheVisibleFieldsOfTheMode) {
  // An entry added without a category lands in the built-in category, kEingebauteRubrik.
  W.Catalogue.AddEntry("x");
  Panel->Inetfavoriten_laden();
  // Each edit is started on the entry, the focus in the name field.
  const struct {
    const char* Command;
    Qt::Key Key;
    std::vector<const char*> Path;  // where the focus goes, key after key
  } walks[] = {
      {"NeueInternetadresse1", Qt::Key_Tab, {"Edit6", "CheckBox1", "CheckBox2", "Button22"}},
      {"NeueInternetadresse1", Qt::Key_Return, {"Edit6"}},
      {"ndernInternetadresseProgramm1", Qt::Key_Tab, {"Edit6"}},
      {"NeueRubrik1", Qt::Key_Tab, {"Button17", "Button18", "TreeView1"}},
  };
  for (const auto& t : walks) {
    SCOPED_TRACE(std::string(t.Command) + (t.Key == Qt::Key_Tab ? " Tab" : " Enter"));
    Select(std::string(kEingebauteRubrik) + "/x");
    Command(t.Command);
    // The focus is put into the name field, so every walk starts from the same place.
    Child("Edit5")->setFocus();
    ASSERT_TRUE(Child("Edit5")->hasFocus());
    for (const char* next : t.Path) {
      // Each key goes to the current focus widget, so each step starts where the previous key left
      // the focus.
      QTest::keyClick(QApplication::focusWidget(), t.Key);
      EXPECT_EQ(QApplication::focusWidget(), Child(next)) << next << ", not "
          << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
    // Button18 cancels the edit and returns to normal mode before the next walk.
    Click("Button18");
  }
  // Normal mode: the fields behind the tree are out of reach.
  for (const char* covered : {"Edit5", "Edit6", "Button17", "Button18", "CheckBox1", "Edit8", "ComboBox2"}) {
    SCOPED_TRACE(covered);
    EXPECT_FALSE(Child(covered)->isEnabled());
  }
}

TEST_F(BookmarkPanelTest, TheModesPlaceTheTreeAndNameThePendingSave) {
  W.Catalogue.AddEntry("x");
  Panel->Inetfavoriten_laden();
  const std::string entry = std::string(kEingebauteRubrik) + "/x";
  const struct {
    const char* Command;
    std::string Node;
    QRect Place;
    const char* Label9;
  } cases[] = {
      {"NeueRubrik1", entry, kRubrik, texts::kNeueRubrik},
      {"Rubriknamendern1", kEingebauteRubrik, kRubrik, texts::kRubrikUmbenennen},
      {"NeueInternetadresse1", entry, kAdresse, texts::kNeueAdresse},
      {"ndernInternetadresseProgramm1", entry, kAdresse, texts::kNeueAdresse},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Command);
    Select(t.Node);
    // Same as Command, but without the enabled check.
    QAction* action = Popup(t.Command);
    Menu()->hide();
    action->trigger();
    EXPECT_EQ(TreePlace(), t.Place);
    EXPECT_EQ(Child<QLabel>("Label9")->text(), QString::fromUtf8(t.Label9));
    Click("Button18");
    EXPECT_EQ(TreePlace(), kNormal);
  }

  // Reorder mode, ended by the context menu.
  Click("SpeedButton12");
  EXPECT_EQ(TreePlace(), kReihenfolge);
  EXPECT_TRUE(Child("Button19")->isVisible());
  EXPECT_FALSE(Child("Edit5")->isVisible());
  EXPECT_EQ(Child<QFrame>("Panel13")->property("Color").toUInt(), kIndikatorAn);
  // Just opening the context menu ends reorder mode; no item is chosen.
  Popup("NeueRubrik1");
  Menu()->hide();
  EXPECT_EQ(TreePlace(), kNormal);
  EXPECT_FALSE(Child("Button19")->isVisible());
  EXPECT_TRUE(Child("Edit5")->isVisible());
  EXPECT_EQ(Child<QFrame>("Panel13")->property("Color").toUInt(), kIndikatorAus);
}

TEST_F(BookmarkPanelTest, EmptyFieldsStopTheSaveAndInsertNothing) {
  Command("NeueRubrik1");
  // The expected box is registered before the Enter that raises it. An empty name keeps the panel
  // in category mode.
  W.Prompter.Expect(TBox::Information, true, texts::kKeineRubrik);
  Enter("Edit5");
  EXPECT_EQ(TreePlace(), kRubrik);
  // Only one category row exists, the built-in one, so nothing was inserted.
  EXPECT_EQ(W.Catalogue.Rows("select count(*) from InetKategorietabelle"), (Lines{"1"}));

  Command("NeueInternetadresse1");
  W.Prompter.Expect(TBox::Information, true, texts::kKeinName);
  Click("Button17");
  Type("Edit5", "Name");
  Enter("Edit5");  // moves on, saves nothing
  W.Prompter.Expect(TBox::Information, true, texts::kKeineAdresse);
  // An empty address keeps address mode open, and no entry is written.
  Enter("Edit6");
  EXPECT_EQ(TreePlace(), kAdresse);
  EXPECT_TRUE(Entries().empty());

  Type("Edit6", "https://a.example");
  Enter("Edit6");
  // Once both fields are filled, the save returns to normal mode. With nothing selected, the entry
  // goes into the built-in category.
  EXPECT_EQ(TreePlace(), kNormal);
  EXPECT_EQ(Shown(), (Lines{std::string(kEingebauteRubrik) + "[Name]"}));

  Command("NeueRubrik1");
  Type("Edit5", "Neue");
  Enter("Edit5");
  EXPECT_EQ(Shown(), (Lines{std::string(kEingebauteRubrik) + "[Name]", "Neue[]"}));
}

// The password field is masked; in a catalogue that is not encrypted a password
// is saved only after the warning was answered with OK.
TEST_F(BookmarkPanelTest, APasswordIsMaskedAndAskedForInAnUnencryptedCatalogue) {
  // The field is masked from the start, before any edit opens.
  EXPECT_EQ(Child<QLineEdit>("Edit8")->echoMode(), QLineEdit::Password);
  Encrypted = false;
  Command("NeueInternetadresse1");
  // CheckBox2 makes the password field Edit8 visible.
  Click("CheckBox2");
  EXPECT_TRUE(Child("Edit8")->isVisible());
  Type("Edit5", "Bank");
  Type("Edit6", "https://bank.example");
  Type("Edit7", "ich");
  Type("Edit8", "geheim");
  // The warning is answered no, so nothing is saved and the panel stays in address mode. The same
  // warning answered yes then saves.
  W.Prompter.Expect(TBox::Warning, false, "nicht verschlüsselt");
  Click("Button17");
  EXPECT_EQ(TreePlace(), kAdresse);
  EXPECT_TRUE(Entries().empty());
  W.Prompter.Expect(TBox::Warning, true, "nicht verschlüsselt");
  Click("Button17");
  // A true flag reads "True" in the row. The password itself is checked through the store, not
  // read from the table.
  ASSERT_EQ(W.Catalogue.Rows("select Benutzer, mitpwstarten from Inetadressentabelle"), (Lines{"ich|True"}));
  EXPECT_EQ(W.Catalogue.Store.AdresseNamens("Bank")->Password, "geheim");
  // The password field is emptied once the entry is saved.
  EXPECT_TRUE(Child<QLineEdit>("Edit8")->text().isEmpty());

  // Saving the entry again with its password unchanged asks nothing.
  Select(std::string(kEingebauteRubrik) + "/Bank");
  Command("ndernInternetadresseProgramm1");
  // Editing loads the stored password back. Since it is saved unchanged, no warning is expected,
  // even though Encrypted is still false.
  EXPECT_EQ(Child<QLineEdit>("Edit8")->text(), "geheim");
  Type("Edit5", "Bank 2");
  Click("Button17");
  EXPECT_EQ(Shown(), (Lines{std::string(kEingebauteRubrik) + "[Bank 2]"}));

  // An encrypted catalogue takes a password without asking.
  Encrypted = true;
  Command("NeueInternetadresse1");
  Click("CheckBox2");
  Type("Edit5", "Zwei");
  Type("Edit6", "https://zwei.example");
  Type("Edit8", "pw");
  Click("Button17");
  EXPECT_EQ(W.Catalogue.Store.AdresseNamens("Zwei")->Password, "pw");
}

// New entries share order 0; "Runter" twice takes the first to the end. "Hoch"
// on the topmost category changes nothing and keeps it selected.
TEST_F(BookmarkPanelTest, UpAndDownMoveTheSelectedNode) {
  // All three entries start with the same order value, 0.
  W.Catalogue.AddEntry("e1");
  W.Catalogue.AddEntry("e2");
  W.Catalogue.AddEntry("e3");
  W.Catalogue.AddCategory("A");
  W.Catalogue.AddCategory("B");
  Panel->Inetfavoriten_laden();
  const std::string builtIn = kEingebauteRubrik;
  Click("SpeedButton12");
  // Label11 names what the up and down buttons would move: "Adresse" for an entry.
  Select(builtIn + "/e1");
  EXPECT_EQ(Child<QLabel>("Label11")->text(), "Adresse");
  // Down twice: e1,e2,e3 becomes e2,e1,e3 and then e2,e3,e1. The moved entry stays selected and
  // the tree keeps the focus.
  Click("Button20");
  Click("Button20");
  EXPECT_EQ(Shown(), (Lines{builtIn + "[e2,e3,e1]", "A[]", "B[]"}));
  EXPECT_EQ(Tree()->currentItem()->text(0), "e1");
  EXPECT_TRUE(Tree()->hasFocus());

  Select("A");
  EXPECT_EQ(Child<QLabel>("Label11")->text(), "Rubrik");
  // A is the topmost movable category, since the built-in one above it stays fixed, so Up leaves
  // the order unchanged.
  Click("Button19");
  EXPECT_EQ(Shown(), (Lines{builtIn + "[e2,e3,e1]", "A[]", "B[]"}));
  EXPECT_EQ(Tree()->currentItem()->text(0), "A");
  // Down swaps A below B, and A stays selected.
  Click("Button20");
  EXPECT_EQ(Shown(), (Lines{builtIn + "[e2,e3,e1]", "B[]", "A[]"}));
  EXPECT_EQ(Tree()->currentItem()->text(0), "A");

  // The built-in category does not move, nor does anything under it.
  Select(builtIn);
  // For the built-in category Label11 is empty and Down does nothing.
  EXPECT_EQ(Child<QLabel>("Label11")->text(), "");
  Click("Button20");
  EXPECT_EQ(Shown(), (Lines{builtIn + "[e2,e3,e1]", "B[]", "A[]"}));
}

TEST_F(BookmarkPanelTest, TheContextMenuFollowsTheSelection) {
  const int a = W.Catalogue.AddCategory("A", true, true);
  W.Catalogue.AddEntry("x", a, true, true);
  W.Catalogue.AddEntry("y", a);
  W.Catalogue.AddEntry("z", W.Catalogue.AddCategory("B"));
  struct TItem {
    const char* Name;
    bool Enabled, Visible;
    const char* Text;
    // -1 means the image is not checked.
    int Image;  // -1: not checked
  };
  const struct {
    const char* Path;
    bool Verstecken;
    std::vector<TItem> Items;
  } cases[] = {
      {"",
       true,
       {{"AdresseVerschiebennachRubrik1", false, true, nullptr, -1},
        {"EintragLschen1", false, true, nullptr, -1},
        {"Rubriknamendern1", false, true, nullptr, -1},
        {"AlsInternetFavorit1", false, true, nullptr, -1},
        {"RubrikalsFavorit1", false, true, nullptr, -1},
        {"Adresseverstecken1", true, false, nullptr, -1},
        {"Rubrikverstecken1", true, false, nullptr, -1}}},
      {"A/x",
       false,
       {{"AlsInternetFavorit1", true, true, "Kein Internet Favorit mehr", 18},
        {"RubrikalsFavorit1", false, true, nullptr, -1},
        {"Adresseverstecken1", true, true, "Adresse nicht mehr verstecken", 19},
        {"AdresseVerschiebennachRubrik1", true, true, nullptr, -1},
        {"EintragLschen1", true, true, nullptr, -1},
        {"Rubriknamendern1", false, true, nullptr, -1},
        {"Rubrikverstecken1", true, false, nullptr, -1}}},
      {"A/y",
       false,
       {{"AlsInternetFavorit1", true, true, "Als Internet Favorit setzen", 19},
        {"Adresseverstecken1", true, true, "Adresse verstecken", 18}}},
      {"B/z", true, {{"Adresseverstecken1", true, false, nullptr, -1}}},
      {"A",
       false,
       {{"AdresseVerschiebennachRubrik1", false, true, nullptr, -1},
        {"EintragLschen1", false, true, nullptr, -1},
        {"AlsInternetFavorit1", false, true, nullptr, -1},
        {"Rubriknamendern1", true, true, nullptr, -1},
        {"Rubrikverstecken1", true, true, "Rubrik nicht mehr verstecken", 19},
        {"Adresseverstecken1", true, false, nullptr, -1},
        {"RubrikalsFavorit1", true, true, "Rubrik ist kein Favorit mehr", 18}}},
      {"B",
       true,
       {{"Rubrikverstecken1", true, false, nullptr, -1},
        {"RubrikalsFavorit1", true, true, "Rubrik als Favorit setzen", 19}}},
  };
  // The two images differ and are there.
  const QImage cross = MenuImage(18).pixmap(16).toImage(), tick = MenuImage(19).pixmap(16).toImage();
  // Icons 18 and 19 exist and differ, so the image comparison below can tell the two states apart.
  EXPECT_FALSE(cross.isNull());
  EXPECT_FALSE(tick.isNull());
  EXPECT_NE(cross, tick);
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string("node ") + t.Path + (t.Verstecken ? " hiding" : ""));
    Panel->SetVerstecken(t.Verstecken);
    Select(t.Path);
    for (const TItem& item : t.Items) {
      SCOPED_TRACE(item.Name);
      QAction* action = Popup(item.Name);
      // Enabled is only checked for visible items.
      EXPECT_EQ(action->isVisible(), item.Visible);
      if (item.Visible) {
        EXPECT_EQ(action->isEnabled(), item.Enabled);
      }
      if (item.Text != nullptr) {
        EXPECT_EQ(action->text(), QString::fromUtf8(item.Text));
      }
      if (item.Image >= 0) {
        EXPECT_EQ(action->property("ImageIndex").toInt(), item.Image);
        // Besides the ImageIndex property, the icon's rendered 16-px image must match that of
        // MenuImage.
        EXPECT_EQ(action->icon().pixmap(16).toImage(), MenuImage(item.Image).pixmap(16).toImage());
      }
      // These three commands are enabled whatever is selected.
      for (const char* always : {"NeueRubrik1", "NeueInternetadresse1", "ndernInternetadresseProgramm1"}) {
        EXPECT_TRUE(Menu()->findChild<QAction*>(always)->isEnabled());
      }
      // Hidden before the next item's Popup, which opens the menu again.
      Menu()->hide();
    }
  }
}

TEST_F(BookmarkPanelTest, ADoubleClickOpensTheSelectedEntry) {
  TBookmarkEdit edit;
  // The address contains a space, which must reach the launcher as part of one argument.
  edit.Brow = 2;
  edit.Adresse = "https://a.example/x y";
  W.Catalogue.AddEntry("web", 0, false, false, edit);
  // Resets every field to its default before the program entry is described.
  edit = {};
  edit.istprogramm = true;
  edit.mitpwstarten = true;
  edit.Adresse = "/opt/prog";
  edit.Benutzer = "ich";
  edit.Brow = 4;
  // "/opt/prog" is the one path the lookups set in SetUp treat as existing and executable.
  W.Catalogue.AddEntry("prog", 0, false, false, edit);
  Panel->Inetfavoriten_laden();
  const std::string builtIn = kEingebauteRubrik;
  auto doubleClick = [&](const std::string& Path) {
    QTreeWidgetItem* item = Path.empty() ? Tree()->topLevelItem(0) : Node(Path);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, At(item));
  };

  Select(builtIn + "/web");
  EXPECT_TRUE(Child<QAbstractButton>("SpeedButton11")->isChecked());
  // The test expects 3 from WelcherBrowser for the entry stored with Brow 2, with SpeedButton11
  // checked.
  EXPECT_EQ(Panel->WelcherBrowser(), 3);
  doubleClick(builtIn + "/web");
  // The browser gets the address as a single argument, space included.
  EXPECT_EQ(W.Launcher.Calls, (std::vector<TLaunchCall>{{TLaunch::Browser, "firefox", {"https://a.example/x y"}}}));

  // A program entry with credentials starts the program, then shows the
  // credentials window; closing it selects the root.
  Select(builtIn + "/prog");
  EXPECT_TRUE(Child<QAbstractButton>("SpeedButton15")->isChecked());
  // The credentials window opened after the program starts is closed at once.
  apptest::TModalAnswerer answer([](QWidget& Window) {
    EXPECT_EQ(Window.windowTitle(), "Klick für Benutzer / PW");
    Window.close();
  });
  doubleClick(builtIn + "/prog");
  EXPECT_EQ(answer.Seen, 1);
  EXPECT_EQ(W.Launcher.Calls.back(), (TLaunchCall{TLaunch::Program, "/opt/prog", {}}));
  // Closing it leaves the root current and no entry selected (AdresseID 0).
  EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(0));
  EXPECT_EQ(Panel->Auswahl().AdresseID, 0);

  // A category, the root and reorder mode open nothing.
  W.Launcher.Calls.clear();
  doubleClick(builtIn);
  doubleClick("");
  // The entry double click comes after reorder mode is switched on, so it must launch nothing.
  Click("SpeedButton12");
  doubleClick(builtIn + "/web");
  EXPECT_TRUE(W.Launcher.Calls.empty());
}

TEST_F(BookmarkPanelTest, AnEmptyBrowserSettingIsReported) {
  TBookmarkEdit edit;
  edit.mitpwstarten = true;
  W.Catalogue.AddEntry("web", 0, false, false, edit);
  // With browser[0] empty, the double click must show the information box and launch nothing.
  W.Settings.browser[0] = "";
  Panel->Inetfavoriten_laden();
  Select(std::string(kEingebauteRubrik) + "/web");
  W.Prompter.Expect(TBox::Information, true, "Noch kein Browser festgelegt");
  // Double-clicks the current item, which Select has just made the entry.
  QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, At(Tree()->currentItem()));
  EXPECT_TRUE(W.Launcher.Calls.empty());
}

TEST_F(BookmarkPanelTest, ExpandingAndTheStoredExpandedStates) {
  const int a = W.Catalogue.AddCategory("A");
  const int b = W.Catalogue.AddCategory("B");
  W.Catalogue.AddEntry("x", a);
  W.Catalogue.AddEntry("y", b);
  Panel->Inetfavoriten_laden();
  auto expanded = [&] {
    Lines out;
    for (const char* c : {"A", "B"}) {
      if (Node(c)->isExpanded()) out.push_back(c);
    }
    return out;
  };
  // Categories load collapsed when no expanded state was stored.
  EXPECT_EQ(expanded(), Lines{});
  // Button16 alternates between expanding and collapsing every category, and its label names the
  // next action. The root stays expanded throughout.
  Click("Button16");
  EXPECT_EQ(expanded(), (Lines{"A", "B"}));
  EXPECT_EQ(Child<QPushButton>("Button16")->text(), "Alle Zu");
  Click("Button16");
  EXPECT_EQ(expanded(), Lines{});
  EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(Child<QPushButton>("Button16")->text(), "Alle Auf");

  Node("A")->setExpanded(true);
  auto* button = Child<QPushButton>("Button21");
  // The signal is emitted directly, which opens Mempopup without a real right click.
  emit button->customContextMenuRequested(QPoint(2, 2));
  auto* memory = Panel->findChild<QMenu*>("Mempopup");
  ASSERT_TRUE(memory->isVisible());
  memory->hide();
  // Saving stores each category's expanded state. A open reads "True", and B closed reads as
  // empty.
  memory->findChild<QAction*>("SaveMemory1")->trigger();
  EXPECT_EQ(W.Catalogue.Rows("select IKategorie, geoeffnet from InetKategorietabelle where IKategorie_id > 1 "
                             "order by ID_Ikat"),
            (Lines{"A|True", "B|"}));
  Node("A")->setExpanded(false);
  Node("B")->setExpanded(true);
  // Button21 applies the stored states, so A opens and B closes whatever they were. A reload
  // applies them too.
  Click("Button21");
  EXPECT_EQ(expanded(), (Lines{"A"}));
  Panel->Inetfavoriten_laden();
  EXPECT_EQ(expanded(), (Lines{"A"}));
}

TEST_F(BookmarkPanelTest, TheEntryFieldsHelpers) {
  Command("NeueInternetadresse1");
  // CheckBox1 switches the entry to a program. The labels change and a click in Edit6 opens a file
  // chooser.
  Click("CheckBox1");
  EXPECT_EQ(Child<QLabel>("Label9")->text(), QString::fromUtf8(texts::kNeuesProgramm));
  EXPECT_EQ(Child<QLabel>("Label10")->text(), "Pfad eintragen >>>  Klick ins Feld");
  // The chooser is answered with this path, which then fills Edit6.
  W.Prompter.ExpectPath(TBox::OpenFile, "/opt/werkzeug/start");
  QTest::mouseClick(Child("Edit6"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>("Edit6")->text(), "/opt/werkzeug/start");
  Click("CheckBox1");
  EXPECT_EQ(Child<QLabel>("Label9")->text(), QString::fromUtf8(texts::kNeueAdresse));
  // No chooser is registered for this click, so in address mode none must open.
  QTest::mouseClick(Child("Edit6"), Qt::LeftButton);  // no chooser for an address

  auto* list = Child<QComboBox>("ComboBox2");
  EXPECT_EQ(list->currentIndex(), 0);
  // Button22 sets ComboBox2 to index 4. Button23 then goes from 4 to 0 and from 0 to 1.
  Click("Button22");
  EXPECT_EQ(list->currentIndex(), 4);
  Click("Button23");
  EXPECT_EQ(list->currentIndex(), 0);
  Click("Button23");
  EXPECT_EQ(list->currentIndex(), 1);
}

// With no other category to offer, "Verschieben" refuses and the entry stays.
TEST_F(BookmarkPanelTest, AMoveWithNoTargetRefuses) {
  // Only the built-in category exists, so the dialog has no target to offer.
  W.Catalogue.AddEntry("x");
  Panel->Inetfavoriten_laden();
  Select(std::string(kEingebauteRubrik) + "/x");
  W.Prompter.Expect(TBox::Information, true, texts::kKeinZiel);
  // OK with an empty list shows kKeinZiel and leaves the dialog open. Button2 then closes it.
  apptest::TModalAnswerer answer([](QWidget& Dialog) {
    EXPECT_EQ(Dialog.findChild<QComboBox*>("ComboBox1")->count(), 0);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(Dialog.isVisible());
    QTest::mouseClick(Dialog.findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  const Lines before = Entries();
  Command("AdresseVerschiebennachRubrik1");
  EXPECT_EQ(answer.Seen, 1);
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Shown(), (Lines{std::string(kEingebauteRubrik) + "[x]"}));
}

// A move whose target category or entry was deleted (by another copy of the
// program) while the dialog showed changes nothing and says so.
TEST_F(BookmarkPanelTest, AMoveOntoAVanishedRowSaysSoAndChangesNothing) {
  const struct {
    const char* What;
    const char* Delete;  // run while the dialog shows
    bool EntryStays;
  } cases[] = {
      {"target category", "delete from InetKategorietabelle where IKategorie = 'Geld'", true},
      {"entry", "delete from Inetadressentabelle where Inetadressename = 'x'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    W.Catalogue.AddCategory("Geld");
    W.Catalogue.AddEntry("x");
    Panel->Inetfavoriten_laden();
    Select(std::string(kEingebauteRubrik) + "/x");
    apptest::TModalAnswerer answer([&](QWidget& Dialog) {
      // The delete runs while the modal dialog shows, after its list was filled and before OK is
      // clicked.
      W.Catalogue.Exec(c.Delete);
      QTest::mouseClick(Dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    });
    // Both cases expect the same information box.
    W.Prompter.Expect(TBox::Information, true, texts::kUnbekannterFehler);
    const Lines before = Entries();
    Command("AdresseVerschiebennachRubrik1");
    EXPECT_EQ(answer.Seen, 1);
    EXPECT_TRUE(W.Prompter.Done());
    // When the entry itself was deleted, the table is empty. Otherwise it is unchanged.
    EXPECT_EQ(Entries(), c.EntryStays ? before : Lines{});
    // Clears the entries and the added categories, so the next case starts from only the built-in
    // category.
    W.Catalogue.Exec("delete from Inetadressentabelle");
    W.Catalogue.Exec("delete from InetKategorietabelle where IKategorie_id > 1");
  }
}

}  // namespace
