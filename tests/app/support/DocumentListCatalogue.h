// A small catalogue for the document list's tests: the category and document
// tables as a catalogue at its newest version holds them, in a private folder,
// with a few documents whose names and dates the tests choose.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/ZDXDatabase.h"
#include "engine/access/ZDXQuery.h"
#include "engine/access/ZDXTable.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

namespace apptest {

struct TCatalogueDocument {
  int Category;  // Kat_tab_ID
  int Year, Month, Day;
  const char* Name;
  bool Favourite;
  const char* LinkedPath;  // Fremdpfad of a linked document, else nullptr
};

class DocumentListCatalogue {
 public:
  static constexpr const char* DatabaseName = "DocumentListDb";

  DocumentListCatalogue() {
    char pattern[] = "/tmp/ZDXdoclistXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    FDir = pattern;
    {
      TZDXDatabase creator;
      creator.SetDatabaseName("DocumentListCreator");
      creator.SetDatabaseFileName(FDir + "/Dokumente.zdx");
      creator.CreateDatabase();
    }
    FDatabase = std::make_unique<TZDXDatabase>();
    FDatabase->SetDatabaseName(DatabaseName);
    FDatabase->SetDatabaseFileName(FDir + "/Dokumente.zdx");
    FDatabase->SetMultiUser(true);
    FDatabase->SetConnected(true);
    MakeTables();
  }
  ~DocumentListCatalogue() {
    FDatabase.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  std::unique_ptr<TZDXQuery> Query() const {
    auto q = std::make_unique<TZDXQuery>();
    q->SetDatabaseName(DatabaseName);
    return q;
  }

  void AddCategory(const std::string& Name, int Id, int Colour) {
    auto q = Query();
    q->SQL().SetText("insert into Kategorietabelle (Kategorie,Kategorie_id,Farbe)\nValues (:Kategorie,:Kategorie_id,:Farbe)");
    q->ParamByName("Kategorie").SetAsString(Name);
    q->ParamByName("Kategorie_id").SetAsInteger(Id);
    q->ParamByName("Farbe").SetAsInteger(Colour);
    q->ExecSQL();
  }

  void AddDocument(const TCatalogueDocument& D) {
    auto q = Query();
    q->SQL().SetText(
        "insert into Dokumententabelle (Datum,Dokumentname,Kat_tab_ID,Favorit,Fremdpfad,hataltenpfad)\n"
        "Values (:Datum,:Dokumentname,:Kat_tab_ID,:Favorit,:Fremdpfad,:hataltenpfad)");
    q->ParamByName("Datum").SetAsDate(rtl::EncodeDate(D.Year, D.Month, D.Day));
    q->ParamByName("Dokumentname").SetAsString(D.Name);
    q->ParamByName("Kat_tab_ID").SetAsInteger(D.Category);
    q->ParamByName("Favorit").SetAsBoolean(D.Favourite);
    q->ParamByName("Fremdpfad").SetAsString(D.LinkedPath ? D.LinkedPath : "");
    q->ParamByName("hataltenpfad").SetAsBoolean(D.LinkedPath != nullptr);
    q->ExecSQL();
  }

  // The names of every document in the table, sorted.
  std::vector<std::string> StoredNames() const {
    auto q = Query();
    q->SQL().SetText("select Dokumentname from Dokumententabelle");
    q->Open();
    return SortedColumn(*q, "Dokumentname");
  }

  // The values of Field in every row of the open Query, in its order.
  static std::vector<std::string> Column(TZDXQuery& Query, const std::string& Field) {
    std::vector<std::string> out;
    for (Query.First(); !Query.Eof(); Query.Next()) out.push_back(Query.FieldByName(Field).AsString());
    return out;
  }
  static std::vector<std::string> SortedColumn(TZDXQuery& Query, const std::string& Field) {
    std::vector<std::string> out = Column(Query, Field);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void MakeTables() {
    TZDXTable k;
    k.SetDatabaseName(DatabaseName);
    k.SetTableName("Kategorietabelle");
    k.AdvFieldDefs().Add("ID_kat", aftAutoInc, 0, false);
    k.AdvFieldDefs().Add("Kategorie", aftString, 100, false);
    k.AdvFieldDefs().Add("Kategorie_id", aftInteger, 0, false);
    k.AdvFieldDefs().Add("Farbe", aftInteger, 0, false);
    k.AdvIndexDefs().Add("idxPrimary", "ID_kat", data::ixPrimary | data::ixUnique);
    k.CreateTable();
    TZDXTable d;
    d.SetDatabaseName(DatabaseName);
    d.SetTableName("Dokumententabelle");
    d.AdvFieldDefs().Add("ID", aftAutoInc, 0, false);
    d.AdvFieldDefs().Add("Datum", aftDate, 0, false);
    d.AdvFieldDefs().Add("Dokumentname", aftString, 100, false);
    d.AdvFieldDefs().Add("Kat_tab_ID", aftInteger, 0, false);
    d.AdvFieldDefs().Add("Favorit", aftBoolean, 0, false);
    d.AdvFieldDefs().Add("Fremdpfad", aftString, 200, false);
    d.AdvFieldDefs().Add("hataltenpfad", aftBoolean, 0, false);
    d.AdvIndexDefs().Add("idxPrimary", "ID", data::ixPrimary | data::ixUnique);
    d.CreateTable();
  }

  std::string FDir;
  std::unique_ptr<TZDXDatabase> FDatabase;
};

}  // namespace apptest
