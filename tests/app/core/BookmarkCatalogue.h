// A complete catalogue open in a data module, the bookmark store on the module's
// queries, and helpers that add rows as the program adds them and read the tree
// back as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/BookmarkQuery.h"
#include "app/core/BookmarkStore.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "app/support/TempCatalogue.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"

namespace apptest {

class TBookmarkCatalogue {
  // Declared first: the module goes before the file it has open.
  TempCatalogue catalogue_;

 public:
  // DatabaseName: the module's own, when another module is open at the same time.
  explicit TBookmarkCatalogue(const std::string& DatabaseName = TDataModule1::CatalogueDatabaseName)
      : Module(DatabaseName) {
    catalogue_.OpenIn(Module);
  }
  const std::string& Path() const { return catalogue_.Path(); }

  void Exec(const std::string& Sql) { ExecStatement(Module.ZDXQuery1, Sql); }

  // A category added as the program adds it; answers its `ID_Ikat`.
  int AddCategory(const std::string& Name, bool Hidden = false, bool Favourite = false) {
    Store.RubrikEinfuegen(Name);
    const int id = LastId("ID_Ikat", "InetKategorietabelle");
    if (Hidden) Store.RubrikVersteckenUmschalten(id);
    if (Favourite) Store.KatInetFavoritUmschalten(id);
    return id;
  }
  // An entry added as the program adds it (into the built-in category), then
  // moved into the category ID_Ikat when given; answers its `ID`.
  int AddEntry(const std::string& Name, int ID_Ikat = 0, bool Hidden = false, bool Favourite = false,
               TBookmarkEdit Edit = {}) {
    Edit.Name = Name;
    if (Edit.Adresse.empty()) Edit.Adresse = "https://" + Name + ".example";
    Store.AdresseEinfuegen(Edit);
    const int id = LastId("ID", "Inetadressentabelle");
    if (ID_Ikat != 0) {
      EXPECT_TRUE(Store.AdresseVerschieben(id, Store.Rubrik(ID_Ikat)->IKategorie_id));
    }
    if (Hidden) Store.AdresseVersteckenUmschalten(id);
    if (Favourite) Store.InetFavoritUmschalten(id);
    return id;
  }
  int LastId(const char* Column, const char* Table) {
    OpenStatement(Module.Tempquery, std::string("select max(") + Column + ") as M from " + Table);
    const int id = bookmarks::IntField(Module.Tempquery, "M");
    Module.Tempquery.Close();
    return id;
  }
  // Rows of Table as "a|b|c" per row, by Sql (which selects the columns).
  std::vector<std::string> Rows(const std::string& Sql) {
    std::vector<std::string> out;
    OpenStatement(Module.Tempquery, Sql);
    TZDXQuery& q = Module.Tempquery;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.Fields().Count(); ++i) {
        if (i > 0) row += "|";
        row += q.Fields()[i].AsString();
      }
      out.push_back(row);
    }
    q.Close();
    return out;
  }
  // The tree as text: "Category[Entry,Entry]" per category.
  std::vector<std::string> Tree(const TBookmarkFilter& Filter = {}) {
    std::vector<std::string> out;
    for (const TBookmarkTreeCategory& c : Store.Inetfavoriten_laden(Filter)) {
      std::string line = c.Name + "[";
      for (std::size_t i = 0; i < c.Entries.size(); ++i) line += (i > 0 ? "," : "") + c.Entries[i].Name;
      out.push_back(line + "]");
    }
    return out;
  }
  TDataModule1 Module;
  TBookmarkStore Store{{Module.Tempquery, Module.ZDXQuery1, Module.inetkatquery, Module.inetadressquery,
                        Module.Nodequery, Module.ZDXDatabase1}};
};

}  // namespace apptest
