// The document list panel driven through its widgets on a real catalogue, its
// grid reading the data module's document source through the dataset model: the
// filter buttons, the search field, title clicks, colour cells, the count header
// and the context menus.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QImage>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "app/core/DocumentListDisplay.h"
#include "app/core/DocumentListQuery.h"
#include "app/support/DocumentListCatalogue.h"
#include "app/support/FakeClock.h"
#include "app/support/FakePrompter.h"
#include "app/ui/DocumentListPanel.h"
#include "platform/ui/DataSetTableModel.h"
#include "platform/ui/StyleManager.h"

namespace {

using apptest::DocumentListCatalogue;
using apptest::TBox;
using Names = std::vector<std::string>;

// Fixture for the document list panel tests. The catalogue is built once and shared by every test,
// while each test gets a new panel wired to that catalogue's document source and to a listing
// handler that stands in for the main window.
class DocumentListPanelTest : public ::testing::Test {
 protected:
  // Builds the sample catalogue once for the whole suite. A test that changes its documents
  // changes them for every test that runs after it.
  static void SetUpTestSuite() {
    Catalogue = new DocumentListCatalogue;
    Catalogue->AddSampleDocuments();
  }
  static void TearDownTestSuite() {
    // The pointer is reset to null after the delete so that nothing left over from this suite can
    // reach the deleted catalogue.
    delete Catalogue;
    Catalogue = nullptr;
  }

  void SetUp() override {
    // The panel is connected before the earliest year and the document source are set, and it is
    // shown at a fixed size. Focus changes, header hit-testing, context menus and the `grab()`
    // pixel checks all need a visible widget.
    Panel = std::make_unique<TDocumentListPanel>(Prompter, Clock, true);
    Panel->SetConnected(true);
    Panel->SetEarliestYear(2023);
    Source.SetDataSource(&Catalogue->Module().Dokusource);
    Panel->SetDocumentSource(&Source);
    Panel->resize(1000, 500);
    Panel->show();
    // The main window's part: list the category's documents and show the count.
    QObject::connect(Panel.get(), &TDocumentListPanel::listRequested, [this] {
      // Counts every listing the panel asks for, so a test can check that several quick changes
      // produce a single listing.
      ++Listings;
      TZDXQuery& dokuquery = Catalogue->Module().Dokuquery;
      // Reads the panel's list state for the fixture's `Category` at the moment the listing runs.
      // A test must set `Category` before it triggers the listing it expects.
      app::OpenDocumentList(dokuquery, app::BuildDocumentList(Panel->ListState(Category)));
      Panel->SetDocumentCount(QString::fromStdString(
          app::DocumentCountText("Alle Dokumente", dokuquery.RecordCount(), Panel->Filter().CountSuffix())));
    });
  }
  // Destroys the panel after each test, so no widget state such as filters, focus or menus carries
  // into the next test.
  void TearDown() override { Panel.reset(); }

  template <typename T>
  T& Child(const char* Name) {
    // `findChild` searches the whole widget tree below the panel by object name.
    T* w = Panel->findChild<T*>(QString::fromLatin1(Name));
    // Throws rather than returning a null reference, so a renamed or missing widget fails the test
    // at the lookup.
    if (w == nullptr) throw std::runtime_error(std::string("no widget ") + Name);
    return *w;
  }
  // Waits for the listing the last action asked for.
  void Settle() { QTest::qWait(1); QCoreApplication::processEvents(); }
  // Returns the names in column 4, in the row order the grid shows, so the tests can check both
  // filtering and sorting.
  Names Listed() {
    Names out;
    const TDocumentListGridModel& m = Panel->DocumentGrid();
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.data(m.index(r, 4)).toString().toStdString());
    return out;
  }
  // Returns the header text, including any sort mark such as "▲" or "▼".
  QString Title(int Column) { return Panel->DocumentGrid().headerData(Column, Qt::Horizontal).toString(); }
  void ClickTitle(const char* Grid, int Column) {
    QHeaderView* header = Child<QTableView>(Grid).horizontalHeader();
    // Clicks at the middle of the section, 5 pixels below the header's top. For example, a section
    // starting at 100 with width 80 is clicked at x = 140.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(Column) + header->sectionSize(Column) / 2, 5));
    Settle();
  }
  void Click(const char* Button) {
    QAbstractButton* b = Panel->findChild<QAbstractButton*>(QString::fromLatin1(Button));
    // An `ASSERT` inside a void helper only leaves the helper; the calling test keeps running.
    ASSERT_NE(b, nullptr) << Button;
    QTest::mouseClick(b, Qt::LeftButton);
    Settle();
  }

  // Shared by every test through the static pointer, which the suite's setup and teardown manage.
  static DocumentListCatalogue* Catalogue;
  // Passed to the panel, so message boxes the panel raises go to this prompter.
  apptest::TFakePrompter Prompter;
  apptest::TFakeAppClock Clock;  // 15.03.2024
  TDataSetTableModel Source;  // the data module's document source as the grid reads it
  std::unique_ptr<TDocumentListPanel> Panel;
  // Read by the listing handler in `SetUp`; it chooses the category whose documents are listed.
  int Category = 0;
  // Number of listings the panel has asked for since the test started.
  int Listings = 0;
};
DocumentListCatalogue* DocumentListPanelTest::Catalogue = nullptr;

TEST_F(DocumentListPanelTest, SearchFieldUpperCasesTheWordStartAndListsOnce) {
  QLineEdit& edit = Child<QLineEdit>("Edit2");
  edit.setFocus();
  // Four keystrokes are sent, and the first letter of the word is upper-cased as it is typed.
  QTest::keyClicks(&edit, "rech");
  EXPECT_EQ(edit.text(), "Rech");
  // The listing runs after the typing, so only the final text is searched.
  Settle();
  // Four changes before the listing ran: one listing, of the last text.
  EXPECT_EQ(Listings, 1);
  EXPECT_EQ(Listed(), (Names{"Rechnung Strom.pdf", "Rechnung Gas.pdf", "Rechnung Wasser.pdf"}));
  // A non-empty search field is marked light green; an empty one goes back to white.
  EXPECT_EQ(edit.palette().color(QPalette::Base), ColourOfTColor(app::ColorLightGreen));
  EXPECT_EQ(Child<QLabel>("XDBGrid2Count").text(),
            "Alle Dokumente   3    Dokumente  mit:  \"Rech\"  im Dateiname");

  // A click into the field empties it and lists everything.
  QTest::mouseClick(&edit, Qt::LeftButton);
  // The click both empties the field and starts a new listing, which `Settle` waits for.
  Settle();
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(Listed().size(), 6u);
  EXPECT_EQ(edit.palette().color(QPalette::Base), ColourOfTColor(app::ColorWhite));

  // Without the word-start option the letter stays as typed; umlauts go by the locale.
  Click("SpeedButton7");
  QTest::keyClicks(&edit, "r");
  EXPECT_EQ(edit.text(), "r");
  Click("SpeedButton7");
  EXPECT_EQ(edit.text(), "");
  // A key event that carries only the text "ö" exercises the locale-aware upper-casing of a
  // non-ASCII letter.
  QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ö"));
  QApplication::sendEvent(&edit, &umlaut);
  EXPECT_EQ(edit.text(), "Ö");
}

TEST_F(DocumentListPanelTest, TitleClicksOrderAndMarkTheColumns) {
  // The date column starts out sorted ascending.
  EXPECT_EQ(Title(1), "Datum ▲");
  ClickTitle("XDBGrid2", 1);
  EXPECT_EQ(Title(1), "Datum ▼");
  EXPECT_FALSE(Panel->DocumentAscending());
  // After the click the date order is descending, so the latest document comes first.
  EXPECT_EQ(Listed().front(), "Rechnung Wasser.pdf");
  ClickTitle("XDBGrid2", 4);
  // Clicking a different column moves the sort mark there and removes it from the date column.
  EXPECT_EQ(Title(1), "Datum");
  EXPECT_EQ(Title(4), "Dokumenten-Name ▼");
  EXPECT_EQ(Panel->DocumentOrderColumn(), "Dokumentname");
  EXPECT_EQ(Listed().front(), "Rechnung Wasser.pdf");
  EXPECT_EQ(Listed().back(), "Brief_2024.txt");  // the collation puts "_" before "-"
  // Focus goes back to the search field; offscreen the window may not be active, so focus cannot
  // be checked in that case.
  EXPECT_TRUE(Child<QLineEdit>("Edit2").hasFocus() || !Panel->isActiveWindow());
  EXPECT_EQ(Panel->DocumentGrid().headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(), "Name des Dokuments");

  // The category grid: the colour column's title is the mark alone.
  int reopened = 0;
  // Each title click on the category grid asks for the category list again, so two clicks give a
  // count of 2.
  QObject::connect(Panel.get(), &TDocumentListPanel::categoryListRequested, [&] { ++reopened; });
  const auto categoryTitle = [&](int C) { return Panel->CategoryGrid().headerData(C, Qt::Horizontal).toString(); };
  EXPECT_EQ(categoryTitle(1), "Dokumenten - Kategorie ▲");
  ClickTitle("XDBGrid1", 0);
  EXPECT_EQ(categoryTitle(0), "▲");
  EXPECT_EQ(categoryTitle(1), "Dokumenten - Kategorie");
  EXPECT_EQ(Panel->CategoryOrderColumn(), "Farbe");
  ClickTitle("XDBGrid1", 0);
  EXPECT_EQ(categoryTitle(0), "▼");
  EXPECT_EQ(reopened, 2);

  // Without a catalogue a click changes nothing.
  Panel->SetConnected(false);
  const int before = Listings;
  // `Title(1)` is already unmarked here because the name column is sorted. The check shows that
  // the click added no mark and started no listing.
  ClickTitle("XDBGrid2", 1);
  EXPECT_EQ(Title(1), "Datum");
  EXPECT_EQ(Listings, before);
}

// Dates read "dd.mm.yyyy" as everywhere in the program, and the date order is
// that of the dates, not of their texts (text order would put "01.12.2023" first).
TEST_F(DocumentListPanelTest, DatesShowAsDayMonthYearInDateOrder) {
  const auto dates = [this] {
    Names out;
    const TDocumentListGridModel& m = Panel->DocumentGrid();
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.data(m.index(r, 1)).toString().toStdString());
    return out;
  };
  const Names ascending{"30.06.2022", "01.12.2023", "10.01.2024", "05.03.2024", "11.03.2024", "20.03.2024"};
  // The listing runs after the request, which is why `Settle` must follow before the grid is read.
  Panel->RequestListing();
  Settle();
  EXPECT_EQ(dates(), ascending);
  ClickTitle("XDBGrid2", 1);
  // One click on the date title reverses the whole order.
  EXPECT_EQ(dates(), Names(ascending.rbegin(), ascending.rend()));
}

TEST_F(DocumentListPanelTest, ColourCellsShowOnlyColour) {
  // The favourite colour is set before the listing, so the listed rows already use it.
  Panel->DocumentGrid().SetFavouriteColour(3513087);
  Panel->RequestListing();
  Settle();
  const TDocumentListGridModel& m = Panel->DocumentGrid();
  ASSERT_EQ(m.rowCount(), 6);
  for (int r = 0; r < m.rowCount(); ++r) {
    const std::string name = m.data(m.index(r, 4)).toString().toStdString();
    SCOPED_TRACE(name);
    const bool inSeven = name == "Rechnung Strom.pdf" || name == "Rechnung Wasser.pdf" || name == "O'Brien.pdf";
    // Column 0 takes one background for documents in category 7 and another for all other
    // documents.
    EXPECT_EQ(m.data(m.index(r, 0), Qt::BackgroundRole).value<QColor>(), ColourOfTColor(inSeven ? 255 : 65280));
    const bool favourite = name == "Rechnung Wasser.pdf" || name == "Brief_2024.txt";
    // Column 2 has a background only for favourites, and that background is the colour set above.
    EXPECT_EQ(m.data(m.index(r, 2), Qt::BackgroundRole).isValid(), favourite);
    if (favourite) {
      EXPECT_EQ(m.data(m.index(r, 2), Qt::BackgroundRole).value<QColor>(), ColourOfTColor(3513087));
    }
    // Column 3 has a background only for the one linked document.
    EXPECT_EQ(m.data(m.index(r, 3), Qt::BackgroundRole).isValid(), name == "Rechnung Gas.pdf");
    // The colour columns carry no text, while the date column always shows one.
    for (int c : {0, 2, 3}) EXPECT_EQ(m.data(m.index(r, c)).toString(), "");
    EXPECT_FALSE(m.data(m.index(r, 1)).toString().isEmpty());
  }
}

TEST_F(DocumentListPanelTest, FilterButtonsDriveTheControlsAndTheList) {
  // Switches on the month filter with "=", and the field shows the clock's month.
  Click("SpeedButton1");
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "03 / 2024");
  EXPECT_EQ(Child<QLabel>("Label2").text(), "=");
  EXPECT_EQ(Listed(), (Names{"Rechnung Strom.pdf", "Rechnung Gas.pdf", "Rechnung Wasser.pdf"}));
  EXPECT_EQ(Child<QLineEdit>("Edit1").palette().color(QPalette::Base), ColourOfTColor(app::ColorLightGreen));

  // "<=" while "  +" is pressed: by year alone.
  Click("SpeedButton2");
  EXPECT_FALSE(Child<QToolButton>("SpeedButton5").isChecked());
  EXPECT_TRUE(Child<QToolButton>("SpeedButton2").isChecked());
  EXPECT_EQ(Child<QLabel>("Label2").text(), "<=");
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "2024");
  EXPECT_EQ(Listed().size(), 6u);
  EXPECT_EQ(Child<QLabel>("XDBGrid2Count").text(), "Alle Dokumente   6    Dokumente  <=  2024");

  // Steps the year back by one, here from 2024 to 2023.
  Click("Button2");
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "2023");
  EXPECT_EQ(Listed(), (Names{"Brief-2024.txt", "O'Brien.pdf"}));
  // The second step would go below the earliest year set in `SetUp`, so an information box is
  // expected and the field keeps its year.
  Prompter.Expect(TBox::Information, true, "Die kleinste Jahreszahl ist erreicht, keine Dokument vor 2023 !");
  Click("Button2");
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "2023");

  // "Monat" compares month and year again.
  Click("Button11");
  EXPECT_TRUE(Child<QToolButton>("SpeedButton5").isChecked());
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "04 / 2023");
  EXPECT_EQ(Listed(), Names{});

  // Clears the filter: the field goes back to the clock's month, turns white, and all documents
  // are listed again.
  Click("ButtonC");
  EXPECT_FALSE(Child<QToolButton>("SpeedButton1").isChecked());
  EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "03 / 2024");
  EXPECT_EQ(Child<QLineEdit>("Edit1").palette().color(QPalette::Base), ColourOfTColor(app::ColorWhite));
  EXPECT_EQ(Listed().size(), 6u);
}

// Under a dark design (light text on dark fields) the month and search fields,
// coloured white or light green, show their text dark, as drawn.
TEST_F(DocumentListPanelTest, ColouredFieldsShowDarkTextUnderADarkDesign) {
  // The active style is saved so that the design can be restored at the end of the test.
  const QString before = TStyleManager::Instance().ActiveStyleName();
  ASSERT_TRUE(TStyleManager::Instance().SetStyle("Auric"));
  QLineEdit& month = Child<QLineEdit>("Edit1");
  QLineEdit& search = Child<QLineEdit>("Edit2");
  // Whether Field draws dark pixels inside its frame (the text; the field
  // itself is light).
  const auto drawsDarkText = [](QLineEdit& Field) {
    const QImage image = Field.grab().toImage();
    // A 4-pixel margin is skipped so that the frame is not read. Any pixel with lightness below 80
    // counts as dark text.
    for (int y = 4; y < image.height() - 4; ++y)
      for (int x = 4; x < image.width() - 4; ++x)
        if (QColor(image.pixel(x, y)).lightness() < 80) return true;
    return false;
  };
  struct Case {
    const char* What;
    std::function<void()> Act;
    QLineEdit* Field;
    int Colour;
  };
  // The cases run in order and build on each other; "search emptied" clears the text that "search
  // typed" entered.
  const Case cases[] = {
      {"month field, filter off", [] {}, &month, app::ColorWhite},
      {"month field, filter on", [this] { Click("SpeedButton1"); }, &month, app::ColorLightGreen},
      {"search typed", [&] { QTest::keyClicks(&search, "Re"); }, &search, app::ColorLightGreen},
      {"search emptied", [&] { search.clear(); }, &search, app::ColorWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Act();
    Settle();
    EXPECT_EQ(c.Field->palette().color(QPalette::Base), ColourOfTColor(c.Colour));
    EXPECT_EQ(c.Field->palette().color(QPalette::Text), QColor(Qt::black));
    // An empty field draws no text, so the pixel check is skipped for it.
    if (!c.Field->text().isEmpty()) {
      EXPECT_TRUE(drawsDarkText(*c.Field));
    }
  }
  // Falls back to the default style when no style was active before the test.
  TStyleManager::Instance().SetStyle(before.isEmpty() ? QString(TStyleManager::DefaultStyleName) : before);
}

TEST_F(DocumentListPanelTest, CategoryChangeColoursTheHeaderAndEmptiesTheSearch) {
  QLineEdit& edit = Child<QLineEdit>("Edit2");
  // Text is typed first so the test can show that a category change empties the search field.
  QTest::keyClicks(&edit, "Brief");
  Settle();
  // Set before `ShowCategory` because the listing handler reads it when the new listing runs.
  Category = 7;
  Panel->ShowCategory(true, "Rechnungen", 255);
  Settle();
  const QLabel& header = Child<QLabel>("Panel3");
  EXPECT_EQ(header.text(), ">>>  Rechnungen  <<<");
  EXPECT_EQ(header.palette().color(QPalette::Window), ColourOfTColor(255));
  EXPECT_EQ(header.palette().color(QPalette::WindowText), ColourOfTColor(16777215));
  EXPECT_EQ(Child<QFrame>("Panel4").palette().color(QPalette::Window), ColourOfTColor(255));
  EXPECT_EQ(edit.text(), "");
  // The same three documents that the colour test treats as members of category 7.
  EXPECT_EQ(Listed(), (Names{"O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}));
}

TEST_F(DocumentListPanelTest, DocumentMenuFollowsTheCurrentDocument) {
  QMenu& menu = Panel->DocumentMenu();
  // Looks up a menu item by its text and returns null when there is none.
  const auto action = [&](const QString& Text) -> QAction* {
    for (QAction* a : menu.actions())
      if (a->text() == Text) return a;
    return nullptr;
  };
  const QStringList seven = {"Dokument öffnen", "Ordner im Explorer Öffnen", "Verknüpfung Löschen",
                             "Dokument Verschieben", "Dokument Umbenennen", "Datei Löschen (+ Verknüpfung)"};
  // Makes the given row current unless `Row` is negative, then sends a context-menu event to the
  // grid and waits until the menu is visible.
  const auto open = [&](int Row) {
    QTableView& grid = Child<QTableView>("XDBGrid2");
    if (Row >= 0) grid.setCurrentIndex(Panel->DocumentGrid().index(Row, 4));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), grid.viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(grid.viewport(), &event);
    EXPECT_TRUE(apptest::WaitUntil([&] { return menu.isVisible(); }));
  };
  // Returns the row of the named document; when the name is missing it returns the list's size.
  const auto rowOf = [&](const std::string& Name) {
    const Names names = Listed();
    return static_cast<int>(std::find(names.begin(), names.end(), Name) - names.begin());
  };

  // An empty list.
  QTest::keyClicks(&Child<QLineEdit>("Edit2"), "nichts");
  Settle();
  ASSERT_EQ(Panel->DocumentGrid().rowCount(), 0);
  // With no rows there is no current document, so every document item is disabled.
  open(-1);
  for (const QString& t : seven) EXPECT_FALSE(action(t)->isEnabled()) << t.toStdString();
  EXPECT_FALSE(action("Dokument als Favorit setzen")->isEnabled());
  menu.close();

  // The click empties the search field and lists all documents again.
  QTest::mouseClick(&Child<QLineEdit>("Edit2"), Qt::LeftButton);
  Settle();
  // A linked document: nothing that moves or deletes its file.
  open(rowOf("Rechnung Gas.pdf"));
  // The grid's current row is the document query's record, which the menu's items act on.
  EXPECT_EQ(Catalogue->Module().Dokuquery.FieldByName("Dokumentname").AsString(), "Rechnung Gas.pdf");
  for (const QString& t : seven) {
    // A linked document keeps opening and unlinking but loses the items that move, rename or
    // delete its file.
    const bool fileWork = t == "Dokument Verschieben" || t == "Dokument Umbenennen" || t == "Datei Löschen (+ Verknüpfung)";
    EXPECT_EQ(action(t)->isEnabled(), !fileWork) << t.toStdString();
  }
  EXPECT_NE(action("Dokument als Favorit setzen"), nullptr);
  menu.close();
  // A favourite.
  open(rowOf("Rechnung Wasser.pdf"));
  for (const QString& t : seven) EXPECT_TRUE(action(t)->isEnabled()) << t.toStdString();
  ASSERT_NE(action("Dokument aus Favorit entfernen"), nullptr);
  EXPECT_TRUE(action("Dokument aus Favorit entfernen")->isEnabled());
  menu.close();

  // The category menu without and with a document folder.
  QMenu& categories = Panel->CategoryMenu();
  // Builds the menu from the current document folder; without a folder, the first item explains
  // this and is disabled.
  Panel->PrepareCategoryMenu();
  EXPECT_EQ(categories.actions().front()->text(), "Noch kein Dokumenten Ordner ausgewählt");
  EXPECT_FALSE(categories.actions().front()->isEnabled());
  Panel->SetDocumentFolder("/home/anna/Dokumente");
  Panel->PrepareCategoryMenu();
  EXPECT_EQ(categories.actions().front()->text(), "Erstellung Kategorie vom Ordner-Name");
  EXPECT_TRUE(categories.actions().front()->isEnabled());
}

// With autoselect the grid or field under the mouse takes the focus; without it
// the focus stays. Enter and a double click ask to open the document.
TEST_F(DocumentListPanelTest, MouseAndKeys) {
  Panel->activateWindow();
  // Focus only moves to a widget of an active window, so the test waits until the panel's window
  // is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Panel.get()));
  QTableView& documents = Child<QTableView>("XDBGrid2");
  QTableView& categories = Child<QTableView>("XDBGrid1");
  QLineEdit& search = Child<QLineEdit>("Edit2");
  search.setFocus();
  QTest::mouseMove(documents.viewport(), QPoint(30, 30));
  // Without autoselect, hovering leaves the focus where it was.
  EXPECT_TRUE(search.hasFocus());
  Panel->SetAutoSelect(true);
  QTest::mouseMove(documents.viewport(), QPoint(40, 40));
  // With autoselect, focus follows the mouse, and the wait allows up to 2000 ms for the change.
  EXPECT_TRUE(apptest::WaitUntil([&] { return documents.hasFocus(); }, 2000));
  QTest::mouseMove(categories.viewport(), QPoint(20, 20));
  EXPECT_TRUE(apptest::WaitUntil([&] { return categories.hasFocus(); }, 2000));
  QTest::mouseMove(&search, QPoint(5, 5));
  EXPECT_TRUE(apptest::WaitUntil([&] { return search.hasFocus(); }, 2000));

  int opened = 0;
  QObject::connect(Panel.get(), &TDocumentListPanel::openDocumentRequested, [&] { ++opened; });
  // The grid needs rows before Enter or a double click can ask to open a document.
  Panel->RequestListing();
  Settle();
  QTest::keyClick(&documents, Qt::Key_Return);
  // Enter on the document grid asks to open the current document once.
  EXPECT_EQ(opened, 1);
  const QRect cell = documents.visualRect(Panel->DocumentGrid().index(0, 4));
  // A double click is a press, a release and a second press reported as such.
  QTest::mousePress(documents.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseRelease(documents.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(documents.viewport(), Qt::LeftButton, {}, cell.center());
  // Only the double click adds a request; the single press and release before it do not.
  EXPECT_EQ(opened, 2);
}

}  // namespace
