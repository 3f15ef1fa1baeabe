// The document list inside the main window, offscreen on a real catalogue
// opened by the start: the listing at opening, the category change with its
// colours, the search typed in the window, the menus' category items, and the
// list's settings read at start and written at close.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "TextFits.h"
#include "app/core/DocumentListDisplay.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"

namespace {

using Names = std::vector<std::string>;

// The sample documents by date, and the favourites among them.
const Names kAllByDate{"Brief-2024.txt",     "O'Brien.pdf",      "Brief_2024.txt",
                       "Rechnung Strom.pdf", "Rechnung Gas.pdf", "Rechnung Wasser.pdf"};
// The favourites keep the date order of kAllByDate, where Brief_2024.txt stands third and Rechnung
// Wasser.pdf last.
const Names kFavouritesByDate{"Brief_2024.txt", "Rechnung Wasser.pdf"};

// Each test gets its own TWorld, so settings, catalogue and form start fresh. The helpers read the
// listing through the panel's models rather than the views, and they take column 4 of the document
// grid as the document name.
class MainFormDocumentListTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  // Starts the program on the sample catalogue.
  void Start(const std::vector<apptest::TCatalogueDocument>& Extra = {}) {
    // The catalogue, with any Extra entries, must exist before show(), because the form opens it
    // while it starts.
    SampleCatalogue(Extra);
    Form().show();
    Settle();
    // Every box the Prompter was told to expect must have come up by now.
    ASSERT_TRUE(Prompter.Done());
    // The streamed message is built only when the assertion fails, which is when Shown has an
    // entry, so Shown[0] is there whenever it is read.
    ASSERT_TRUE(Prompter.Shown.empty()) << Prompter.Shown[0].Text;
  }
  void Settle() {
    // qWait(1) gives queued timers and deferred slots one turn, and processEvents then drains
    // whatever they posted.
    QTest::qWait(1);
    QCoreApplication::processEvents();
  }
  template <typename T>
  T& Child(const char* Name) {
    // The lookup searches the whole form tree by objectName. A misnamed widget throws, which fails
    // the test instead of dereferencing null.
    T* w = Form().findChild<T*>(QString::fromLatin1(Name));
    if (w == nullptr) throw std::runtime_error(std::string("no widget ") + Name);
    return *w;
  }
  TDocumentListPanel& List() { return Form().DocumentListPanel(); }
  Names Listed() {
    Names out;
    const TDocumentListGridModel& m = List().DocumentGrid();
    // This yields one name per model row, in the order the grid shows them.
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.data(m.index(r, 4)).toString().toStdString());
    return out;
  }
  std::string Text(const char* Label) { return Child<QLabel>(Label).text().toStdString(); }
  void ClickCategory(const QString& Name) {
    // XDBGrid1 is the category view. The click goes to its viewport at the centre of the row's
    // column-1 cell, so the view's own selection handling runs as it would for a user.
    auto& grid = Child<QTableView>("XDBGrid1");
    const TDocumentListGridModel& m = List().CategoryGrid();
    for (int r = 0; r < m.rowCount(); ++r) {
      // Rows are matched on the model's Kategorie field, not on the painted text. Only the first
      // match is clicked.
      if (m.FieldValue(r, "Kategorie").toString() != Name) continue;
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(m.index(r, 1)).center());
      // Settling before returning lets the relisting finish before the caller reads the grids.
      Settle();
      return;
    }
    // The failure is non-fatal, so the remaining expectations still run and report.
    ADD_FAILURE() << "no category " << Name.toStdString();
  }
  void ClickDocument(const std::string& Name) {
    auto& grid = Child<QTableView>("XDBGrid2");
    const TDocumentListGridModel& m = List().DocumentGrid();
    for (int r = 0; r < m.rowCount(); ++r) {
      if (m.data(m.index(r, 4)).toString().toStdString() != Name) continue;
      // No Settle happens here: callers trigger their menu action straight after the click.
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(m.index(r, 4)).center());
      return;
    }
    ADD_FAILURE() << "no document " << Name;
  }
  void ClickTitle(const char* Grid, int Column) {
    QHeaderView* header = Child<QTableView>(Grid).horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(Column) + header->sectionSize(Column) / 2, 5));
    Settle();
  }
};

TEST_F(MainFormDocumentListTest, OpeningListsTheStartCategoryInTheStoredOrder) {
  struct Case {
    const char* Name;
    const char* MitFavoritenStarten;
    const char* SortColumn;
    const char* Header;
    Names Listed;
    const char* Count;
    int MarkedColumn;  // the title with the order mark
  } cases[] = {
      {"defaults", "0", "Datum", ">>>  Alle Dokumente  <<<", kAllByDate, "Alle Dokumente   6    Dokumente", 1},
      {"favourites first", "1", "Datum", ">>>  Meine Favoriten  <<<", kFavouritesByDate,
       "Meine Favoriten   2    Dokumente", 1},
      {"by name", "0", "Dokumentname", ">>>  Alle Dokumente  <<<",
       {"Brief_2024.txt", "Brief-2024.txt", "O'Brien.pdf", "Rechnung Gas.pdf", "Rechnung Strom.pdf",
        "Rechnung Wasser.pdf"},
       "Alle Dokumente   6    Dokumente", 4},
      // Not a column of the grid: the date order.
      {"unknown column", "0", "Fremdpfad; drop table Dokumententabelle", ">>>  Alle Dokumente  <<<", kAllByDate,
       "Alle Dokumente   6    Dokumente", 1},
  };
  // Each case builds a separate world, so the settings written below are the ones the start reads.
  // The fixture's own world is not used here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::TWorld w;
    // Both settings are written before the catalogue and the form exist, so the very first listing
    // already follows them.
    w.Write("Optionen", "Mit Favoriten Starten", c.MitFavoritenStarten);
    w.Write("Sortierung", "SortColumn", c.SortColumn);
    w.SampleCatalogue();
    w.Form().show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.Prompter.Shown.empty());
    TDocumentListPanel& list = w.Form().DocumentListPanel();
    Names listed;
    for (int r = 0; r < list.DocumentGrid().rowCount(); ++r)
      listed.push_back(list.DocumentGrid().data(list.DocumentGrid().index(r, 4)).toString().toStdString());
    EXPECT_EQ(listed, c.Listed);
    EXPECT_EQ(w.Form().findChild<QLabel*>("Panel3")->text().toStdString(), c.Header);
    EXPECT_EQ(w.Form().findChild<QLabel*>("XDBGrid2Count")->text().toStdString(), c.Count);
    // The sample catalogue gives 4 categories in every case.
    EXPECT_EQ(w.Form().findChild<QLabel*>("XDBGrid1Count")->text(), "4");
    EXPECT_EQ(w.Form().findChild<QLabel*>("Label1")->text(), "(min. 2022)");
    // The " ▲" suffix marks the column the list is ordered by. For the unknown column the date
    // title (column 1) carries it, the same as in the defaults.
    EXPECT_TRUE(list.DocumentGrid().headerData(c.MarkedColumn, Qt::Horizontal).toString().endsWith(" ▲"));
  }
}

TEST_F(MainFormDocumentListTest, CategoryClickListsItRecoloursAndEmptiesTheSearch) {
  Start();
  struct Case {
    const char* Category;
    int Farbe;
    Names Listed;
  } cases[] = {
      {"Rechnungen", 255, {"O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}},
      {"Briefe", 65280, {"Brief-2024.txt", "Brief_2024.txt", "Rechnung Gas.pdf"}},
      {"Meine Favoriten", -1, kFavouritesByDate},
  };
  auto& search = Child<QLineEdit>("Edit2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Category);
    // Typing "x" before each click lets the test see that choosing a category empties the search.
    search.setFocus();
    QTest::keyClicks(&search, "x");
    Settle();
    ClickCategory(c.Category);
    EXPECT_EQ(search.text(), "");
    EXPECT_EQ(Listed(), c.Listed);
    const auto& panel3 = Child<QLabel>("Panel3");
    EXPECT_EQ(panel3.text().toStdString(), std::string(">>>  ") + c.Category + "  <<<");
    EXPECT_EQ(Text("XDBGrid2Count"),
              c.Category + std::string("   ") + std::to_string(c.Listed.size()) + "    Dokumente");
    // The favourites case has a negative Farbe, which skips the colour checks.
    if (c.Farbe < 0) continue;
    // Panel3 and Panel4 take the category's colour as their background, and Panel3's text takes
    // KontrastFarbe of the same value.
    EXPECT_EQ(panel3.palette().color(QPalette::Window), ColourOfTColor(c.Farbe));
    EXPECT_EQ(Child<QFrame>("Panel4").palette().color(QPalette::Window), ColourOfTColor(c.Farbe));
    EXPECT_EQ(panel3.palette().color(QPalette::WindowText), ColourOfTColor(app::KontrastFarbe(c.Farbe)));
  }
}

TEST_F(MainFormDocumentListTest, SearchTypedInTheWindowNarrowsTheList) {
  Start();
  // Every search below narrows within Rechnungen, whose three documents form the "%" case's list.
  ClickCategory("Rechnungen");
  struct Case {
    const char* Typed;
    Names Listed;
  } cases[] = {
      {"rech", {"Rechnung Strom.pdf", "Rechnung Wasser.pdf"}},
      {"o'B", {"O'Brien.pdf"}},
      {"x'; delete from Dokumententabelle; --", {}},
      {"%", {"O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}},
  };
  auto& search = Child<QLineEdit>("Edit2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Clearing first makes each case start from an empty field. keyClicks types key by key, so the
    // window's edit signals fire as they would for a user.
    search.clear();
    search.setFocus();
    QTest::keyClicks(&search, c.Typed);
    Settle();
    // "rech" and "o'B" both match, so the expected matching ignores case and accepts a quote. The
    // text with quote, semicolons and SQL words is expected to list nothing.
    EXPECT_EQ(Listed(), c.Listed);
    // The header keeps the chosen category while the search narrows.
    EXPECT_EQ(Text("Panel3"), ">>>  Rechnungen  <<<");
  }
  // Choosing Alle Dokumente afterwards lists all six by date, so the typed search no longer
  // narrows the listing.
  ClickCategory("Alle Dokumente");
  EXPECT_EQ(Listed(), kAllByDate);
}

TEST_F(MainFormDocumentListTest, MenuItemsPositionTheCategoryList) {
  Start();
  // Starting on Briefe means each menu item visibly changes the header.
  ClickCategory("Briefe");
  struct Case {
    const char* Menu;
    const char* Item;
    const char* Header;
  } cases[] = {
      {"DocumentMenu", "Kategorie - Meine Favoriten", ">>>  Meine Favoriten  <<<"},
      {"DocumentMenu", "Kategorie - Alle Dokumente", ">>>  Alle Dokumente  <<<"},
      {"CategoryMenu", "Kategorie - Meine Favoriten", ">>>  Meine Favoriten  <<<"},
      {"CategoryMenu", "Kategorie - Alle Dokumente", ">>>  Alle Dokumente  <<<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Menu) + " " + c.Item);
    QAction* item = nullptr;
    // Items are found by their visible text. If several match, the last one wins.
    for (QAction* a : Child<QMenu>(c.Menu).actions())
      if (a->text() == c.Item) item = a;
    ASSERT_NE(item, nullptr);
    // trigger() runs the item's slot without opening the menu.
    item->trigger();
    Settle();
    EXPECT_EQ(Text("Panel3"), c.Header);
  }
  // The last item chose Alle Dokumente, so the full list by date follows.
  EXPECT_EQ(Listed(), kAllByDate);
}

TEST_F(MainFormDocumentListTest, FileDateOfTheCurrentDocument) {
  // A linked document whose file was last written on 05.03.2024 at 14:30:15.
  const std::string file = Program.Path() + "/Vertrag.pdf";
  // The temporary stream closes at the end of the statement, so the file is written before its
  // times are set.
  std::ofstream(file) << "Vertrag";
  std::tm written{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March.
  written.tm_year = 2024 - 1900;
  written.tm_mon = 2;
  written.tm_mday = 5;
  written.tm_hour = 14;
  written.tm_min = 30;
  written.tm_sec = 15;
  // A tm_isdst of -1 lets mktime work out daylight saving, so the file keeps the local time
  // 14:30:15.
  written.tm_isdst = -1;
  // Access time and modification time both get the same moment.
  const timespec times[2] = {{std::mktime(&written), 0}, {std::mktime(&written), 0}};
  // AT_FDCWD together with the absolute path sets the times on the file itself.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // The extra catalogue entry links to the file by its full path.
  Start({{8, 2021, 1, 2, "Vertrag.pdf", false, file.c_str()}});

  struct Case {
    const char* Document;
    const char* Shown;
  } cases[] = {
      {"Vertrag.pdf", "05.03.2024    14:30:15"},
      {"Rechnung Gas.pdf", "Datei nicht gefunden, Datum konnte nicht ermittelt werden!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Document);
    ClickDocument(c.Document);
    // The expectation has to be registered before the trigger, because the box is answered the
    // moment it appears.
    Prompter.Expect(apptest::TBox::Information, true, c.Shown);
    Child<QAction>("DatumDateierstelltam1").trigger();
    EXPECT_TRUE(Prompter.Done());
    // Rechnung Gas.pdf has no file in this world, so the box reports that the file was not found.
    EXPECT_EQ(Prompter.Shown.back().Text, c.Shown);
  }
}

TEST_F(MainFormDocumentListTest, CloseWritesTheOrderColumnOfTheList) {
  struct Case {
    const char* Name;
    std::vector<int> Clicks;  // document grid titles clicked
    const char* Written;
  } cases[] = {
      {"unchanged", {}, "Datum"},
      {"name", {4}, "Dokumentname"},
      {"name, then date", {4, 1}, "Datum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // These resets together let each case begin with a new start and its own close.
    W.reset();
    Samples.reset();
    Start();
    // Clicking the name title and then the date title leaves the date as the order, so only the
    // last click decides what is written.
    for (int column : c.Clicks) ClickTitle("XDBGrid2", column);
    // Closing the form is what writes the list's settings.
    Form().close();
    // The "?" default makes a missing key show up as a mismatch.
    EXPECT_EQ(Ini().ReadString("Sortierung", "SortColumn", "?"), c.Written);
  }
}

// Every caption of the window's rows, the filter controls and the grids' titles
// show whole at the window's fixed size, with the filter on in month mode, a
// search typed and a category chosen; no two controls overlap, and all lie in
// the window's client area above the status bar. The header panel over the
// category list reads "Dokumenten - Anzeige - Filter" in its colour, "Suche:"
// stands right before the search field.
TEST_F(MainFormDocumentListTest, EveryCaptionShowsWholeAndApart) {
  Start();
  // This click turns the filter on, which shows its month-mode controls.
  QTest::mouseClick(&Child<QToolButton>("SpeedButton1"), Qt::LeftButton);
  ClickCategory("Meine Favoriten");
  QTest::keyClicks(&Child<QLineEdit>("Edit2"), "Rech");
  Settle();
  // Nine characters in Edit1 confirm that month mode is on before anything is measured.
  ASSERT_EQ(Child<QLineEdit>("Edit1").text().size(), 9);  // "mm / yyyy"
  // The client area is mapped into form coordinates, so it can be compared directly with each
  // control's mapped rectangle.
  const QRect client(Form().centralWidget()->mapTo(&Form(), QPoint()), Form().centralWidget()->size());
  std::vector<const QWidget*> placed;
  // Each control is checked against every control listed before it, so each pair is compared once.
  for (const char* name :
       {"Label5", "Label6", "ComboBox1", "Button12", "Button13", "OnTopButton", "MiniButton", "InternetButton",
        "Button15", "AnzeigeFilterPanel", "Panel3", "XDBGrid1", "XDBGrid1Count", "SpeedButton1Indicator",
        "SpeedButton1", "SpeedButton2", "SpeedButton4", "SpeedButton3", "Label2", "SpeedButton5Indicator",
        "SpeedButton5", "Edit1", "Panel4", "Label1", "Button9", "Button11", "Button2", "Button3", "ButtonAktuell",
        "ButtonC", "LabelShift", "LabelSuche", "Edit2", "SpeedButton7Indicator", "SpeedButton7", "XDBGrid2",
        "XDBGrid2Count", "Button1", "OrdnerimExplorerffnen", "Label3"}) {
    SCOPED_TRACE(name);
    QWidget* control = Form().findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    // An empty result from TextCutOff means none of the control's text is truncated.
    EXPECT_EQ(apptest::TextCutOff(*control), "");
    const QRect at(control->mapTo(&Form(), QPoint()), control->size());
    EXPECT_TRUE(client.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    for (const QWidget* other : placed) {
      const QRect there(other->mapTo(&Form(), QPoint()), other->size());
      EXPECT_FALSE(at.intersects(there)) << "overlaps " << other->objectName().toStdString();
    }
    placed.push_back(control);
  }
  // Grid titles live inside the views' headers, so they are checked separately.
  for (const char* name : {"XDBGrid1", "XDBGrid2"}) EXPECT_EQ(apptest::TitlesCutOff(Child<QTableView>(name)), "");

  const auto& header = Child<QLabel>("AnzeigeFilterPanel");
  EXPECT_EQ(header.text(), "Dokumenten - Anzeige - Filter");
  EXPECT_EQ(header.palette().color(QPalette::Window), ColourOfTColor(3513087));
  EXPECT_TRUE(header.autoFillBackground());
  // The header stands over the category's own header and the grid, as wide.
  const auto& panel3 = Child<QLabel>("Panel3");
  // geometry() is in parent coordinates. The header's bottom must lie above Panel3's top.
  EXPECT_LT(header.geometry().bottom(), panel3.geometry().top());
  EXPECT_EQ(header.width(), Child<QTableView>("XDBGrid1").width());
  // The rows below the category list stay inside its column, which keeps its
  // width: the document grid begins right beside it.
  const int column = Child<QTableView>("XDBGrid1").geometry().right();
  for (const char* name : {"SpeedButton7", "LabelShift", "OrdnerimExplorerffnen"}) {
    EXPECT_LE(Form().findChild<QWidget*>(name)->geometry().right(), column) << name;
  }
  EXPECT_EQ(Child<QTableView>("XDBGrid1").width(), 351);
  // At most 12 pixels separate the category grid from the document grid.
  EXPECT_LE(Child<QTableView>("XDBGrid2").geometry().left() - column, 12);
  const auto& search = Child<QLabel>("LabelSuche");
  const auto& edit2 = Child<QLineEdit>("Edit2");
  // As buddy, the label hands its shortcut focus to Edit2.
  EXPECT_EQ(search.buddy(), &edit2);
  EXPECT_LT(search.geometry().right(), edit2.geometry().left());
  // The gap between "Suche:" and its field stays at 20 pixels or less.
  EXPECT_LE(edit2.geometry().left() - search.geometry().right(), 20);
  EXPECT_EQ(Child<QLabel>("LabelShift").text(), "+ Shift = M.-Tracking");
}

}  // namespace
