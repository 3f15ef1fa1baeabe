// A catalogue for the document list's tests: a complete catalogue made by the
// program's own creation and opening code (its built-in categories "Alle
// Dokumente" 0 and "Meine Favoriten" 1 included), open in a data module of its
// own, with the categories and documents a test adds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/datamodul.h"
#include "app/support/TempCatalogue.h"
#include "engine/access/components/ZDXQuery.h"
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

  DocumentListCatalogue() : FModule(std::make_unique<TDataModule1>(DatabaseName)) { FFile.OpenIn(*FModule); }

  // The module the catalogue is open in: its Dokuquery and Katquery are the
  // program's own, persistent fields included.
  TDataModule1& Module() { return *FModule; }
  const std::string& Path() const { return FFile.Path(); }

  // Categories "Rechnungen" (7, red) and "Briefe" (8, green) and six documents
  // over three years: a favourite in each category, one linked document, a
  // quote in a name, and two names that differ only in "_" and "-".
  void AddSampleDocuments() {
    static const TCatalogueDocument documents[] = {
        {7, 2024, 3, 5, "Rechnung Strom.pdf", false, nullptr},
        {7, 2024, 3, 20, "Rechnung Wasser.pdf", true, nullptr},
        {7, 2023, 12, 1, "O'Brien.pdf", false, nullptr},
        {8, 2024, 1, 10, "Brief_2024.txt", true, nullptr},
        {8, 2022, 6, 30, "Brief-2024.txt", false, nullptr},
        {8, 2024, 3, 11, "Rechnung Gas.pdf", false, "/home/anna/Rechnung Gas.pdf"},
    };
    AddCategory("Rechnungen", 7, 255);
    AddCategory("Briefe", 8, 65280);
    for (const TCatalogueDocument& d : documents) AddDocument(d);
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
  TempCatalogue FFile;
  std::unique_ptr<TDataModule1> FModule;
};

}  // namespace apptest
