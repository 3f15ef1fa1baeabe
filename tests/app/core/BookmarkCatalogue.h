// A catalogue file with the two bookmark tables at their latest layout and the
// built-in category, the query components the bookmark store runs on, and
// helpers that add rows and read the tree back as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/BookmarkQuery.h"
#include "app/core/BookmarkStore.h"
#include "engine/access/ZDXDatabase.h"
#include "engine/access/ZDXQuery.h"
#include "platform/data/Field.h"
#include "app/support/TempFolder.h"

namespace apptest {

class TBookmarkCatalogue {
  // Declared first: the queries go before the database they name.
  TTempFolder folder_;
  TZDXDatabase database_;

 public:
  static constexpr const char* kDatabaseName = "BookmarkCatalogue";

  TBookmarkCatalogue() {
    database_.SetName(kDatabaseName);
    database_.SetDatabaseName(kDatabaseName);
    database_.SetDatabaseFileName(folder_ / "Lesezeichen.zdx");
    database_.CreateDatabase();
    database_.SetMultiUser(true);
    database_.SetConnected(true);
    for (TZDXQuery* q : {&Tempquery, &ZDXQuery1, &inetkatquery, &inetadressquery, &Nodequery}) {
      q->SetDatabaseName(kDatabaseName);
    }
    Exec("CREATE TABLE InetKategorietabelle (ID_Ikat AUTOINC, IKategorie VARCHAR(100), IKategorie_id INTEGER, "
         "IFarbe INTEGER, versteckt BOOLEAN, Ordnungkat INTEGER, KatInetFavorit BOOLEAN, geoeffnet BOOLEAN, "
         "PRIMARY KEY (ID_Ikat))");
    Exec("CREATE TABLE Inetadressentabelle (ID AUTOINC, Inetadressename VARCHAR(100), Inetadresse "
         "VARCHAR(1000), IKat_tab_ID INTEGER, Ordnungadressen INTEGER, InetFavorit BOOLEAN, Favversteckt "
         "BOOLEAN, Benutzer VARCHAR(100), Password VARCHAR(100), istprogramm BOOLEAN, mitpwstarten BOOLEAN, "
         "Brow INTEGER, PRIMARY KEY (ID))");
    Exec("insert into InetKategorietabelle (IKategorie,IKategorie_id,IFarbe,versteckt,Ordnungkat,KatInetFavorit) "
         "Values ('Neu Adressen, noch nicht zugeordnet', 1, 3513087, false, 0, false)");
  }
  ~TBookmarkCatalogue() {
    for (TZDXQuery* q : {&Tempquery, &ZDXQuery1, &inetkatquery, &inetadressquery, &Nodequery}) q->Close();
    database_.SetConnected(false);
  }

  void Exec(const std::string& Sql) { bookmarks::ExecQuery(ZDXQuery1, Sql); }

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
    bookmarks::OpenQuery(Tempquery, std::string("select max(") + Column + ") as M from " + Table);
    const int id = bookmarks::IntField(Tempquery, "M");
    Tempquery.Close();
    return id;
  }
  // Rows of Table as "a|b|c" per row, by Sql (which selects the columns).
  std::vector<std::string> Rows(const std::string& Sql) {
    std::vector<std::string> out;
    bookmarks::OpenQuery(Tempquery, Sql);
    for (Tempquery.First(); !Tempquery.Eof(); Tempquery.Next()) {
      std::string row;
      for (int i = 0; i < Tempquery.Fields().Count(); ++i) {
        if (i > 0) row += "|";
        row += Tempquery.Fields()[i].AsString();
      }
      out.push_back(row);
    }
    Tempquery.Close();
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
  const std::string& FolderPath() const { return folder_.Path(); }

  TZDXQuery Tempquery;
  TZDXQuery ZDXQuery1;
  TZDXQuery inetkatquery;
  TZDXQuery inetadressquery;
  TZDXQuery Nodequery;
  TBookmarkStore Store{{Tempquery, ZDXQuery1, inetkatquery, inetadressquery, Nodequery}};
};

}  // namespace apptest
