// The SQL of the main window's two lists: the documents of a category, narrowed
// by the date filter and the name search and ordered by a grid column, and the
// categories in their order.
//
// No text the user types ever becomes SQL text: the search text travels as the
// parameter :Suchtext; the category number is the parameter :Kat_tab_ID; month
// and year are integers of the program's own state; the order columns come from
// closed lists of the grids' field names. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TZDXQuery;

namespace app {

// The grouped comparison buttons "<=", "= " and ">=".
enum class TDateComparison { LessOrEqual, Equal, GreaterOrEqual };

// Everything a document listing depends on.
struct TDocumentListState {
  int Category = 0;  // Kategorie_id: 0 every document, 1 the favourites, else one category
  bool DateFilter = false;
  TDateComparison Comparison = TDateComparison::LessOrEqual;
  bool MonthMode = false;  // compare month and year (only meaningful with "=")
  int Month = 1;
  int Year = 2000;
  std::string SearchText;  // as typed; LIKE's '%' and '_' keep their meaning
  std::string OrderColumn = "Datum";
  bool Ascending = true;
};

// The two lines of the document query and the values of its parameters.
struct TDocumentListStatement {
  std::string FirstLine;
  std::string SecondLine;
  std::optional<int> KatTabId;          // :Kat_tab_ID
  std::optional<std::string> Suchtext;  // :Suchtext, the search text between two '%'
};

// The head of every document listing: documents joined with their category.
extern const char* const DocumentListHead;

// The category a listing shows: the current row's Kategorie_id of the category
// list, or while the mini window shows, 1 (favourites only) or 0.
int DocumentListCategory(int CurrentKategorieId, bool MiniWindowShown, bool MiniFavouritesOnly);

// Column is a field name of the document grid's columns (Farbe, Datum, Favorit,
// hataltenpfad, Dokumentname; letter case ignored): its own spelling; anything
// else: "Datum".
std::string DocumentOrderColumn(std::string_view Column);
// The same for the category grid (Farbe, Kategorie); anything else: "Kategorie".
std::string CategoryOrderColumn(std::string_view Column);

TDocumentListStatement BuildDocumentList(const TDocumentListState& State);

// "select * from Kategorietabelle order by " + column + " asc|desc".
std::string BuildCategoryList(std::string_view OrderColumn, bool Ascending);

// Closes Query, sets the statement's text and parameters and opens it.
void OpenDocumentList(TZDXQuery& Query, const TDocumentListStatement& Statement);

// The year of the earliest Datum of Dokumententabelle, read as a date value
// through Query; CurrentYear when the table holds no dated document. Query is
// closed afterwards.
int KleinstesJahr(TZDXQuery& Query, int CurrentYear);

}  // namespace app
