/*
 * Assembles the SQL of the document and category listings from the window's state and opens it on
 * a query. Order columns are matched against fixed lists and replaced by the list's own spelling,
 * the date filter becomes a WHERE part built from integers, and the category number and search
 * text are bound as parameters once the text is set. KleinstesJahr runs its own query for the
 * earliest document date.
 */
#include "app/core/DocumentListQuery.h"

#include <array>
#include <cstdint>

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

namespace app {

const char* const DocumentListHead =
    "select distinct D2.\"ID\", D2.\"Datum\", D2.\"Dokumentname\", D2.\"Kat_tab_ID\", D2.\"Fremdpfad\", "
    "D2.\"hataltenpfad\",D2.\"Favorit\", K1.\"ID_kat\", K1.\"Kategorie\", K1.\"Kategorie_id\", K1.\"Farbe\" "
    "from \"Kategorietabelle\" K1 inner join \"Dokumententabelle\" D2 on (K1.\"Kategorie_id\" = "
    "D2.\"Kat_tab_ID\")";

namespace {

// Letter case is ignored for ASCII letters only; any other byte must match exactly.
bool SameAsciiName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

template <std::size_t N>
std::string OneOf(std::string_view Column, const std::array<const char*, N>& Names, const char* Otherwise) {
  // The result is always a name from the list, never Column itself, so only listed names reach the
  // ORDER BY text.
  for (const char* name : Names)
    if (SameAsciiName(Column, name)) return name;
  return Otherwise;
}

const char* ComparisonText(TDateComparison C) {
  switch (C) {
    case TDateComparison::LessOrEqual: return "<=";
    case TDateComparison::GreaterOrEqual: return ">=";
    case TDateComparison::Equal: break;
  }
  return "=";
}

std::string DatePart(const TDocumentListState& S) {
  const std::string op = ComparisonText(S.Comparison);
  // Equal in month mode with 3 and 2024 gives " where extract(month from Datum) = 3 and
  // extract(year from Datum) = 2024"; without month mode only the year part follows " where".
  const std::string year = " extract(year from Datum) " + op + " " + std::to_string(S.Year);
  if (S.MonthMode) return " where extract(month from Datum) " + op + " " + std::to_string(S.Month) + " and" + year;
  return " where" + year;
}

}  // namespace

int DocumentListCategory(int CurrentKategorieId, bool MiniWindowShown, bool MiniFavouritesOnly) {
  // While the mini window shows, it decides the category and the category list's current row is
  // ignored.
  if (MiniWindowShown) return MiniFavouritesOnly ? 1 : 0;
  return CurrentKategorieId;
}

std::string DocumentOrderColumn(std::string_view Column) {
  static constexpr std::array<const char*, 5> names = {"Farbe", "Datum", "Favorit", "hataltenpfad", "Dokumentname"};
  return OneOf(Column, names, "Datum");
}

std::string CategoryOrderColumn(std::string_view Column) {
  static constexpr std::array<const char*, 2> names = {"Farbe", "Kategorie"};
  return OneOf(Column, names, "Kategorie");
}

TDocumentListStatement BuildDocumentList(const TDocumentListState& State) {
  TDocumentListStatement out;
  const std::string head = DocumentListHead;
  const bool search = !State.SearchText.empty();
  const std::string like = "Dokumentname like :Suchtext";
  // Every condition after the first is joined with " and "; the first opens the
  // WHERE clause, which the date part brings along when the filter is on.
  std::string line = head;
  bool where = false;
  const auto condition = [&](const std::string& C) {
    line += where ? " and " : " where ";
    line += C;
    where = true;
  };
  if (State.DateFilter) {
    line += DatePart(State);
    where = true;
  }
  // Category 1 lists the favourites, 0 every document with no category condition, and any other
  // number one category through :Kat_tab_ID.
  if (State.Category == 1) {
    if (!State.DateFilter && !search) {
      // Kept as the list has always read: no blank before "where".
      line = head + "where Kategorie_id > 0 and Favorit";
    } else {
      if (search) condition(like);
      condition("Favorit");
    }
  } else if (State.Category == 0) {
    if (search) condition(like);
  } else {
    condition("Kat_tab_ID = :Kat_tab_ID");
    if (search) condition(like);
    out.KatTabId = State.Category;
  }
  // The search "abc" binds "%abc%", so the name may contain it anywhere.
  if (search) out.Suchtext = "%" + State.SearchText + "%";
  out.FirstLine = std::move(line);
  out.SecondLine = " order by " + DocumentOrderColumn(State.OrderColumn) + (State.Ascending ? " asc" : " desc");
  return out;
}

std::string BuildCategoryList(std::string_view OrderColumn, bool Ascending) {
  return "select * from Kategorietabelle order by " + CategoryOrderColumn(OrderColumn) +
         (Ascending ? " asc" : " desc");
}

void OpenDocumentList(TZDXQuery& Query, const TDocumentListStatement& Statement) {
  Query.Close();
  Query.SQL().SetText(Statement.FirstLine + "\n" + Statement.SecondLine);
  // Parameters are set only after SetText, once the text that names them is in place.
  if (Statement.KatTabId) Query.ParamByName("Kat_tab_ID").SetAsInteger(*Statement.KatTabId);
  if (Statement.Suchtext) Query.ParamByName("Suchtext").SetAsString(*Statement.Suchtext);
  Query.Open();
}

int KleinstesJahr(TZDXQuery& Query, int CurrentYear) {
  Query.Close();
  Query.SQL().SetText("select min (Datum) as mindat from Dokumententabelle");
  Query.Open();
  int year = CurrentYear;
  const data::TField& mindat = Query.FieldByName("mindat");
  // min yields one row whose value is null on an empty table, so the year stays CurrentYear.
  if (!Query.Eof() && !mindat.IsNull()) {
    std::int32_t y = 0, m = 0, d = 0;
    rtl::DecodeDate(mindat.AsDateTime(), y, m, d);
    year = y;
  }
  Query.Close();
  return year;
}

}  // namespace app
