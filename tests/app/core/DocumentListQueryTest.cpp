// The document list's SQL: the text each state gives, the rows that text lists on
// a real catalogue, and that no search text can change what the statement does.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/support/DocumentListCatalogue.h"
#include "app/core/DocumentListQuery.h"

namespace {

using app::TDateComparison;
using app::TDocumentListState;
using apptest::DocumentListCatalogue;
using Names = std::vector<std::string>;

// Every expected FirstLine begins with this head, and the cases add only the where clause after
// it.
const std::string H = app::DocumentListHead;

// The sample documents of the test catalogue by date.
const Names kAllByDate = {"Brief-2024.txt",     "O'Brien.pdf",      "Brief_2024.txt",
                          "Rechnung Strom.pdf", "Rechnung Gas.pdf", "Rechnung Wasser.pdf"};

// One catalogue with the sample documents serves every test of the suite. It is built once before
// the first test and deleted after the last, so no test may change the stored documents;
// SearchTextIsAPatternNeverSql checks this after every search.
class DocumentListQueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Catalogue = new DocumentListCatalogue;
    Catalogue->AddSampleDocuments();
  }
  static void TearDownTestSuite() {
    delete Catalogue;
    Catalogue = nullptr;
  }
  // The document names a listing of State shows in the program's document
  // query, in its order.
  static Names Listed(const TDocumentListState& State) {
    // Runs the statement through OpenDocumentList on the module's Dokuquery, the query the program
    // lists with. The rows therefore come from the real catalogue in the statement's order.
    TZDXQuery& q = Catalogue->Module().Dokuquery;
    app::OpenDocumentList(q, app::BuildDocumentList(State));
    return DocumentListCatalogue::Column(q, "Dokumentname");
  }
  // Takes a copy and sorts it, for comparisons where the order among equal sort keys is free.
  static Names Sorted(Names N) {
    std::sort(N.begin(), N.end());
    return N;
  }

  static DocumentListCatalogue* Catalogue;
};
DocumentListCatalogue* DocumentListQueryTest::Catalogue = nullptr;

// Only the category is set; the rest keeps the defaults of TDocumentListState. The "every
// document" case shows that these mean no date filter, no search and order by Datum ascending.
TDocumentListState State(int Category) {
  TDocumentListState s;
  s.Category = Category;
  return s;
}
// The month reaches the text only in month mode: "year at most" passes month 3 with MonthMode
// false and expects only the year compared.
TDocumentListState Dated(int Category, TDateComparison C, bool MonthMode, int Month, int Year) {
  TDocumentListState s = State(Category);
  s.DateFilter = true;
  s.Comparison = C;
  s.MonthMode = MonthMode;
  s.Month = Month;
  s.Year = Year;
  return s;
}
// Searched and Ordered take the state by value and return the changed copy, so they nest, as in
// Ordered(Searched(State(0), "Rechnung"), ...).
TDocumentListState Searched(TDocumentListState S, const std::string& Text) {
  S.SearchText = Text;
  return S;
}
TDocumentListState Ordered(TDocumentListState S, const std::string& Column, bool Ascending) {
  S.OrderColumn = Column;
  S.Ascending = Ascending;
  return S;
}

// Each case checks both text lines and the two bound parameters, then lists the rows. KatTabId is
// bound only where the text holds :Kat_tab_ID. Category 0 adds no condition and 1 appends Favorit,
// so neither binds it, while 7 and 8 do.
TEST_F(DocumentListQueryTest, EachStateGivesItsTextParametersAndRows) {
  const std::string march2024 = " where extract(month from Datum) = 3 and extract(year from Datum) = 2024";
  const struct {
    const char* Case;
    TDocumentListState State;
    std::string FirstLine;
    std::string SecondLine;
    // Empty where the statement has no such parameter; Suchtext is the typed text between two %.
    std::optional<int> KatTabId;
    std::optional<std::string> Suchtext;
    Names Rows;
    bool RowsInOrder;  // else the order among equal sort keys is free
  } cases[] = {
      {"every document", State(0), H, " order by Datum asc", {}, {}, kAllByDate, true},
      {"favourites", State(1), H + "where Kategorie_id > 0 and Favorit", " order by Datum asc", {}, {},
       {"Brief_2024.txt", "Rechnung Wasser.pdf"}, true},
      {"category, month and year, search", Searched(Dated(7, TDateComparison::Equal, true, 3, 2024), "Rech"),
       H + march2024 + " and Kat_tab_ID = :Kat_tab_ID and Dokumentname like :Suchtext", " order by Datum asc", 7,
       "%Rech%", {"Rechnung Strom.pdf", "Rechnung Wasser.pdf"}, true},
      {"every document, month and year", Dated(0, TDateComparison::Equal, true, 3, 2024), H + march2024,
       " order by Datum asc", {}, {}, {"Rechnung Strom.pdf", "Rechnung Gas.pdf", "Rechnung Wasser.pdf"}, true},
      {"year at most", Dated(0, TDateComparison::LessOrEqual, false, 3, 2023),
       H + " where extract(year from Datum) <= 2023", " order by Datum asc", {}, {}, {"Brief-2024.txt", "O'Brien.pdf"},
       true},
      {"year at least, one category", Dated(8, TDateComparison::GreaterOrEqual, false, 3, 2024),
       H + " where extract(year from Datum) >= 2024 and Kat_tab_ID = :Kat_tab_ID", " order by Datum asc", 8, {},
       {"Brief_2024.txt", "Rechnung Gas.pdf"}, true},
      {"year only with =", Dated(0, TDateComparison::Equal, false, 3, 2023), H + " where extract(year from Datum) = 2023",
       " order by Datum asc", {}, {}, {"O'Brien.pdf"}, true},
      {"favourites dated", Dated(1, TDateComparison::GreaterOrEqual, false, 1, 2024),
       H + " where extract(year from Datum) >= 2024 and Favorit", " order by Datum asc", {}, {},
       {"Brief_2024.txt", "Rechnung Wasser.pdf"}, true},
      {"favourites dated and searched", Searched(Dated(1, TDateComparison::GreaterOrEqual, false, 1, 2024), "Rech"),
       H + " where extract(year from Datum) >= 2024 and Dokumentname like :Suchtext and Favorit", " order by Datum asc",
       {}, "%Rech%", {"Rechnung Wasser.pdf"}, true},
      {"mini window, favourites only", Searched(State(app::DocumentListCategory(7, true, true)), "Brief"),
       H + " where Dokumentname like :Suchtext and Favorit", " order by Datum asc", {}, "%Brief%", {"Brief_2024.txt"},
       true},
      {"mini window, everything", State(app::DocumentListCategory(8, true, false)), H, " order by Datum asc", {}, {},
       kAllByDate, true},
      {"every document searched, name descending", Ordered(Searched(State(0), "Rechnung"), "Dokumentname", false),
       H + " where Dokumentname like :Suchtext", " order by Dokumentname desc", {}, "%Rechnung%",
       {"Rechnung Wasser.pdf", "Rechnung Strom.pdf", "Rechnung Gas.pdf"}, true},
      {"one category", State(7), H + " where Kat_tab_ID = :Kat_tab_ID", " order by Datum asc", 7, {},
       {"O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}, true},
      {"one category dated", Dated(7, TDateComparison::LessOrEqual, false, 1, 2023),
       H + " where extract(year from Datum) <= 2023 and Kat_tab_ID = :Kat_tab_ID", " order by Datum asc", 7, {},
       {"O'Brien.pdf"}, true},
      {"one category searched", Searched(State(8), "2024"),
       H + " where Kat_tab_ID = :Kat_tab_ID and Dokumentname like :Suchtext", " order by Datum asc", 8, "%2024%",
       {"Brief-2024.txt", "Brief_2024.txt"}, true},
      {"every document dated and searched", Searched(Dated(0, TDateComparison::LessOrEqual, false, 1, 2023), "Brie"),
       H + " where extract(year from Datum) <= 2023 and Dokumentname like :Suchtext", " order by Datum asc", {},
       "%Brie%", {"Brief-2024.txt", "O'Brien.pdf"}, true},
      {"favourites searched", Searched(State(1), "Wasser"), H + " where Dokumentname like :Suchtext and Favorit",
       " order by Datum asc", {}, "%Wasser%", {"Rechnung Wasser.pdf"}, true},
      // Any grid column may order the list; colour, favourite and link marks leave ties.
      {"ordered by colour", Ordered(State(0), "Farbe", true), H, " order by Farbe asc", {}, {}, kAllByDate, false},
      {"ordered by favourite", Ordered(State(0), "Favorit", false), H, " order by Favorit desc", {}, {}, kAllByDate,
       false},
      {"ordered by link mark", Ordered(State(0), "hataltenpfad", true), H, " order by hataltenpfad asc", {}, {},
       kAllByDate, false},
      // An order column from the settings file that is no column of the grid.
      {"foreign order column", Ordered(State(0), "Datum; delete from Dokumententabelle", false), H,
       " order by Datum desc", {}, {}, Names(kAllByDate.rbegin(), kAllByDate.rend()), true},
      {"unknown order column", Ordered(State(0), "Kategorie", true), H, " order by Datum asc", {}, {}, kAllByDate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const app::TDocumentListStatement s = app::BuildDocumentList(c.State);
    EXPECT_EQ(s.FirstLine, c.FirstLine);
    EXPECT_EQ(s.SecondLine, c.SecondLine);
    EXPECT_EQ(s.KatTabId, c.KatTabId);
    EXPECT_EQ(s.Suchtext, c.Suchtext);
    const Names rows = Listed(c.State);
    // Ordering by a mark column leaves ties among the samples, so those cases compare only the
    // sorted rows.
    if (c.RowsInOrder)
      EXPECT_EQ(rows, c.Rows);
    else
      EXPECT_EQ(Sorted(rows), Sorted(c.Rows));
  }
  // Ties aside, the marks order as the grid shows them.
  EXPECT_EQ(Listed(Ordered(State(0), "Favorit", false)).size(), 6u);
  // Descending by hataltenpfad, only the first row is checked, Rechnung Gas.pdf, since the rows
  // after it may tie.
  const Names byLink = Listed(Ordered(State(0), "hataltenpfad", false));
  ASSERT_FALSE(byLink.empty());
  EXPECT_EQ(byLink.front(), "Rechnung Gas.pdf");
  // Ascending by colour, the first three rows must be the three documents the "one category" case
  // lists for category 7, in any order among themselves.
  const Names byColour = Listed(Ordered(State(0), "Farbe", true));
  EXPECT_EQ(Sorted(Names(byColour.begin(), byColour.begin() + 3)),
            Sorted({"O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}));
}

// What the user types is a LIKE pattern bound as a value: quotes are letters,
// '%' and '_' keep their pattern meaning, letters keep their case (the one
// letter that the word-start option turns into a capital finds only names that
// hold that capital), and nothing typed becomes SQL.
TEST_F(DocumentListQueryTest, SearchTextIsAPatternNeverSql) {
  // The sorted names of every sample. They are the rows of the patterns that match everything, and
  // the stored names that must stay unchanged after each search.
  const Names all = Sorted(kAllByDate);
  const struct {
    const char* Typed;
    Names Rows;
  } cases[] = {
      {"O'Brien", {"O'Brien.pdf"}},
      {"x%'; delete from Dokumententabelle; --", {}},
      {"'", {"O'Brien.pdf"}},
      {"%", all},
      {"_", all},
      {"Brief_2024", {"Brief-2024.txt", "Brief_2024.txt"}},
      {"Brief__2024", {}},
      {"R%g G", {"Rechnung Gas.pdf"}},
      {"R", {"Rechnung Gas.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}},
      {"r", {"Brief-2024.txt", "Brief_2024.txt", "O'Brien.pdf", "Rechnung Strom.pdf", "Rechnung Wasser.pdf"}},
      {"rechnung", {}},
      {":Kat_tab_ID", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // The text of the statement is that of any other search.
    for (int category : {0, 1, 7}) {
      const app::TDocumentListStatement s = app::BuildDocumentList(Searched(State(category), c.Typed));
      EXPECT_EQ(s.FirstLine, app::BuildDocumentList(Searched(State(category), "x")).FirstLine);
      EXPECT_EQ(s.Suchtext, "%" + std::string(c.Typed) + "%");
    }
    // These are the rows on category 0. "Brief_2024" finds both Brief-2024.txt and Brief_2024.txt
    // because _ matches any one character. "Brief__2024" needs two characters between and finds
    // none, and "rechnung" finds nothing because case is kept.
    EXPECT_EQ(Sorted(Listed(Searched(State(0), c.Typed))), c.Rows);
    EXPECT_EQ(Catalogue->StoredNames(), all);
  }
}

// DocumentOrderColumn accepts a grid column in any case and returns it in its own spelling:
// "DOKUMENTNAME" gives "Dokumentname". Anything else gives Datum, including Kategorie, an empty
// text, ID or a column with more words after it. CategoryOrderColumn accepts only Farbe and gives
// Kategorie otherwise.
TEST(DocumentListOrderTest, OnlyGridFieldsOrderTheLists) {
  const struct {
    const char* Given;
    const char* Documents;
    const char* Categories;
  } cases[] = {
      {"Datum", "Datum", "Kategorie"},
      {"Dokumentname", "Dokumentname", "Kategorie"},
      {"DOKUMENTNAME", "Dokumentname", "Kategorie"},
      {"hataltenpfad", "hataltenpfad", "Kategorie"},
      {"Favorit", "Favorit", "Kategorie"},
      {"farbe", "Farbe", "Farbe"},
      {"Kategorie", "Datum", "Kategorie"},
      {"", "Datum", "Kategorie"},
      {"Dokumentname desc", "Datum", "Kategorie"},
      {"ID", "Datum", "Kategorie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(app::DocumentOrderColumn(c.Given), c.Documents);
    EXPECT_EQ(app::CategoryOrderColumn(c.Given), c.Categories);
  }
  // The category list passes its column through the same check, so the injected text falls back to
  // Kategorie, and the flag chooses asc or desc.
  EXPECT_EQ(app::BuildCategoryList("Kategorie", true), "select * from Kategorietabelle order by Kategorie asc");
  EXPECT_EQ(app::BuildCategoryList("Farbe; drop table Kategorietabelle", false),
            "select * from Kategorietabelle order by Kategorie desc");
}

// The query is closed before its SQL text is replaced and opened again. Both orders must run on
// the real catalogue; Kategorie descending gives the names in reverse alphabetical order.
TEST_F(DocumentListQueryTest, CategoryListRunsInEitherOrder) {
  TZDXQuery* q = &Catalogue->Module().Katquery;
  q->Close();
  q->SQL().SetText(app::BuildCategoryList("Kategorie", false));
  q->Open();
  EXPECT_EQ(DocumentListCatalogue::Column(*q, "Kategorie"),
            (Names{"Rechnungen", "Meine Favoriten", "Briefe", "Alle Dokumente"}));
  q->Close();
  q->SQL().SetText(app::BuildCategoryList("Farbe", true));
  q->Open();
  EXPECT_EQ(DocumentListCatalogue::Column(*q, "Kategorie"),
            (Names{"Rechnungen", "Briefe", "Meine Favoriten", "Alle Dokumente"}));
}

// Without documents the result is the year passed in. With documents it is the year of the
// earliest Datum: 2019 from 31.12.2019, although 2021 is also stored. The query is closed again
// after each call.
TEST(KleinstesJahrTest, EarliestDateOrTheCurrentYear) {
  DocumentListCatalogue catalogue;
  TZDXQuery* q = &catalogue.Module().Tempquery;
  EXPECT_EQ(app::KleinstesJahr(*q, 2026), 2026);
  EXPECT_FALSE(q->Active());
  catalogue.AddDocument({7, 2019, 12, 31, "Alt.pdf", false, nullptr});
  catalogue.AddDocument({7, 2021, 1, 1, "Neu.pdf", false, nullptr});
  EXPECT_EQ(app::KleinstesJahr(*q, 2026), 2019);
  EXPECT_FALSE(q->Active());
}

}  // namespace
