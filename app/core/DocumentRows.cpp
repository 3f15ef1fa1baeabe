/*
 * Reads and changes the catalogue rows through the data module's queries. Look-ups go through
 * FirstRow on Tempquery, which reads at most one row and closes the query again. The category list
 * is read whole on ZDXQuery1. Each change runs one statement and then calls Changed. Insert cannot
 * learn the new id from its statement, so it asks for it with a second query. Pfad_ermitteln is
 * the one look-up that neither uses FirstRow nor closes its query.
 */
#include "app/core/DocumentRows.h"

#include <filesystem>

#include "app/core/BookmarkQuery.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "platform/data/Field.h"

using bookmarks::BoolField;
using bookmarks::IntField;
using bookmarks::TextField;

namespace {

TDocumentRow ReadDocument(const TZDXQuery& Q) {
  TDocumentRow row;
  row.ID = IntField(Q, "ID");
  const data::TField& date = Q.FieldByName("Datum");
  // A null date reads as 0 instead of failing, so a row without a date still loads.
  row.Datum = date.IsNull() ? 0 : date.AsDateTime();
  row.Dokumentname = TextField(Q, "Dokumentname");
  row.Kat_tab_ID = IntField(Q, "Kat_tab_ID");
  row.Favorit = BoolField(Q, "Favorit");
  row.Fremdpfad = TextField(Q, "Fremdpfad");
  row.hataltenpfad = BoolField(Q, "hataltenpfad");
  return row;
}

TCategoryRow ReadCategory(const TZDXQuery& Q) {
  return {IntField(Q, "Kategorie_id"), TextField(Q, "Kategorie"), IntField(Q, "Farbe")};
}

// Runs a look-up on Query and reads its first row, if any; Query is closed after.
template <typename Read>
auto FirstRow(TZDXQuery& Query, const std::string& Sql, std::initializer_list<TStatementParam> Params,
              Read ReadRow) -> std::optional<decltype(ReadRow(Query))> {
  // The caller's ORDER BY decides which row is first. DocumentNamed orders by ID, so with entries
  // 4 and 9 of one name it answers entry 4. An empty result leaves the optional empty.
  OpenStatement(Query, Sql, Params);
  std::optional<decltype(ReadRow(Query))> row;
  if (!Query.Eof()) row = ReadRow(Query);
  // The query is closed before returning, so the next look-up on the same Tempquery opens a fresh
  // statement.
  Query.Close();
  return row;
}

}  // namespace

std::optional<TDocumentRow> TDocumentRows::Document(int ID) {
  return FirstRow(FModule.Tempquery, "select * from Dokumententabelle where ID = :ID", {{"ID", ID}},
                  ReadDocument);
}

std::optional<TDocumentRow> TDocumentRows::DocumentNamed(int Kat_tab_ID, const std::string& Dokumentname) {
  return FirstRow(FModule.Tempquery,
                  "select * from Dokumententabelle where Kat_tab_ID = :Kat_tab_ID and "
                  "Dokumentname = :Dokumentname order by ID",
                  {{"Kat_tab_ID", Kat_tab_ID}, {"Dokumentname", Dokumentname}}, ReadDocument);
}

std::optional<TDocumentRow> TDocumentRows::StoredDocumentNamed(int Kat_tab_ID, const std::string& Dokumentname) {
  // A null hataltenpfad counts as false here, so rows that never had the flag set are taken as
  // stored entries too.
  return FirstRow(FModule.Tempquery,
                  "select * from Dokumententabelle where Kat_tab_ID = :Kat_tab_ID and "
                  "Dokumentname = :Dokumentname and (hataltenpfad is null or hataltenpfad = :hataltenpfad) "
                  "order by ID",
                  {{"Kat_tab_ID", Kat_tab_ID}, {"Dokumentname", Dokumentname}, {"hataltenpfad", false}},
                  ReadDocument);
}

std::optional<TCategoryRow> TDocumentRows::Category(int Kategorie_id) {
  return FirstRow(FModule.Tempquery, "select * from Kategorietabelle where Kategorie_id = :Kategorie_id",
                  {{"Kategorie_id", Kategorie_id}}, ReadCategory);
}

std::vector<TCategoryRow> TDocumentRows::Categories() {
  TZDXQuery& q = FModule.ZDXQuery1;
  // Uses ZDXQuery1 rather than Tempquery and reads every row, ordered by category name.
  OpenStatement(q, "select * from Kategorietabelle order by Kategorie");
  std::vector<TCategoryRow> rows;
  for (; !q.Eof(); q.Next()) rows.push_back(ReadCategory(q));
  q.Close();
  return rows;
}

int TDocumentRows::Insert(const TDocumentRow& Row) {
  ExecStatement(FModule.ZDXQuery1,
                "insert into Dokumententabelle (Datum,Dokumentname,Fremdpfad,Kat_tab_ID,Favorit,hataltenpfad)\r\n"
                "Values (:Datum,:Dokumentname,:Fremdpfad,:Kat_tab_ID,:Favorit,:hataltenpfad)",
                {{"Datum", TSqlDate{Row.Datum}},
                 {"Dokumentname", Row.Dokumentname},
                 {"Fremdpfad", Row.Fremdpfad},
                 {"Kat_tab_ID", Row.Kat_tab_ID},
                 {"Favorit", Row.Favorit},
                 {"hataltenpfad", Row.hataltenpfad}});
  // The table is closed before the id query; if the insert throws, neither this nor the id query
  // runs.
  Changed();
  // The newest entry of this name and category is the one just made.
  OpenStatement(FModule.Tempquery,
                "select max(ID) as NeueID from Dokumententabelle where Kat_tab_ID = :Kat_tab_ID and "
                "Dokumentname = :Dokumentname",
                {{"Kat_tab_ID", Row.Kat_tab_ID}, {"Dokumentname", Row.Dokumentname}});
  // Takes the highest id of this name and category. With entries 5 and 9 named "Brief" in category
  // 3, an insert that got id 12 answers 12. This relies on the new row's id being the highest of
  // those rows.
  const int id = IntField(FModule.Tempquery, "NeueID");
  FModule.Tempquery.Close();
  return id;
}

void TDocumentRows::UpdateImported(const TDocumentRow& Row) {
  // Name, category and favourite flag are left as they are; only the date and the link fields take
  // the imported values.
  ExecStatement(FModule.ZDXQuery1,
                "update Dokumententabelle set Datum = :Datum, Fremdpfad = :Fremdpfad, "
                "hataltenpfad = :hataltenpfad where ID = :ID",
                {{"Datum", TSqlDate{Row.Datum}},
                 {"Fremdpfad", Row.Fremdpfad},
                 {"hataltenpfad", Row.hataltenpfad},
                 {"ID", Row.ID}});
  Changed();
}

void TDocumentRows::SetCategory(int ID, int Kat_tab_ID) {
  ExecStatement(FModule.ZDXQuery1, "update Dokumententabelle set Kat_tab_ID = :Kat_tab_ID where ID = :ID",
                {{"Kat_tab_ID", Kat_tab_ID}, {"ID", ID}});
  Changed();
}

void TDocumentRows::SetName(int ID, const std::string& Dokumentname) {
  ExecStatement(FModule.ZDXQuery1, "update Dokumententabelle set Dokumentname = :Dokumentname where ID = :ID",
                {{"Dokumentname", Dokumentname}, {"ID", ID}});
  Changed();
}

void TDocumentRows::SetFavourite(int ID, bool Favorit) {
  ExecStatement(FModule.ZDXQuery1, "update Dokumententabelle set Favorit = :Favorit where ID = :ID",
                {{"Favorit", Favorit}, {"ID", ID}});
  Changed();
}

void TDocumentRows::Delete(int ID) {
  // Unlike the other changes, this one runs on Tempquery and closes it afterwards.
  ExecStatement(FModule.Tempquery, "delete From Dokumententabelle where ID = :ID", {{"ID", ID}});
  FModule.Tempquery.Close();
  Changed();
}

// Every change method ends here, so ZDXTable1 is closed after each statement that succeeded; a
// statement that throws never reaches it.
void TDocumentRows::Changed() { FModule.ZDXTable1.Close(); }

std::string CategoryFolder(const std::string& DocumentFolder, const std::string& Kategorie) {
  // Joins with the native separator: "/home/u/Dokumente" and "Rechnungen" give
  // "/home/u/Dokumente/Rechnungen". An empty name leaves the folder with a trailing separator.
  return (std::filesystem::path(DocumentFolder) / Kategorie).string();
}

std::string Pfad_ermitteln(TDataModule1& Module, const std::string& DocumentFolder, int Kategorie_id) {
  TZDXQuery& q = Module.Pfadquery;
  OpenStatement(q, "select * from Kategorietabelle where Kategorie_id = :Kategorie_id ",
                {{"Kategorie_id", Kategorie_id}});
  // An id without a row yields an empty name, so the answer is the document folder itself with a
  // trailing separator, not an error.
  return CategoryFolder(DocumentFolder, q.Eof() ? std::string() : TextField(q, "Kategorie"));
}
