// A catalogue with a real document folder for the tests of categories and of the
// consistency check: the catalogue of the document list's tests, a temporary
// document folder, the real file operations, and helpers that lay out category
// folders and read rows back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/FileOperations.h"
#include "app/support/DocumentListCatalogue.h"
#include "app/support/TempFolder.h"

namespace apptest {

struct TCategoryRowText {
  std::string Kategorie;
  std::int32_t Kategorie_id = 0;
  std::int32_t Farbe = 0;
  bool operator==(const TCategoryRowText&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TCategoryRowText& Row) {
  return Out << Row.Kategorie << "/" << Row.Kategorie_id << "/" << Row.Farbe;
}

class DocumentFolderCatalogue : public DocumentListCatalogue {
 public:
  const std::string& Folder() const { return FDocuments.Path(); }
  TTempFolder& Documents() { return FDocuments; }
  TFileOperations& Files() { return FFiles; }

  // A file Name in the folder of Category (made with its folder).
  std::string AddFile(const std::string& Category, const std::string& Name) {
    return FDocuments.Write(Category + "/" + Name, "x");
  }
  bool FolderExists(const std::string& Category) const {
    return std::filesystem::is_directory(FDocuments / Category);
  }

  // Every category row, by number.
  std::vector<TCategoryRowText> Categories() const {
    auto q = Query();
    q->SQL().SetText("select * from Kategorietabelle order by Kategorie_id");
    q->Open();
    std::vector<TCategoryRowText> rows;
    for (q->First(); !q->Eof(); q->Next())
      rows.push_back({q->FieldByName("Kategorie").AsString(), q->FieldByName("Kategorie_id").AsInteger(),
                      q->FieldByName("Farbe").AsInteger()});
    return rows;
  }

  // The ID of the document Name in Category.
  std::int32_t DocumentId(const std::string& Name, int Category) const {
    auto q = Query();
    q->SQL().SetText("select ID from Dokumententabelle where Dokumentname = :n and Kat_tab_ID = :k");
    q->ParamByName("n").SetAsString(Name);
    q->ParamByName("k").SetAsInteger(Category);
    q->Open();
    return q->Eof() ? -1 : q->FieldByName("ID").AsInteger();
  }

 private:
  TTempFolder FDocuments;
  TFileOperations FFiles;
};

}  // namespace apptest
