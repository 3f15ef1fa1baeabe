// TBookmarkStore: the bookmark categories and entries of the open catalogue:
// building the tree's content, the look-ups, the toggles, ordering, moving,
// saving and deleting. Statements run on the data module's query components
// (`Tempquery` for look-ups and single-row reads, `ZDXQuery1` for changes,
// `inetkatquery` and `inetadressquery` for the tree, `Nodequery` for the stored
// expanded state) and the data module's database component.
//
// Every command takes the id of its row (`ID_Ikat` or `ID`): names are not unique
// and a command by name would act on whichever row comes first. The look-ups by
// name remain for callers that only hold a name; they take the row with the
// lowest id. Entries within a category are ordered by (`Ordnungadressen`, `ID`),
// categories by (`Ordnungkat`, `ID_Ikat`); a new or moved entry has order 0 and
// comes first.
//
// Engine errors propagate to the caller.
//
// Ownership: the queries are the data module's and must outlive the store. Not
// thread-safe: used on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/BookmarkRows.h"

class TZDXDatabase;
class TZDXQuery;

class TBookmarkStore {
 public:
  struct TQueries {
    TZDXQuery& Tempquery;
    TZDXQuery& ZDXQuery1;
    TZDXQuery& inetkatquery;
    TZDXQuery& inetadressquery;
    TZDXQuery& Nodequery;
    // The catalogue the queries name, for the changes made in one transaction.
    TZDXDatabase& ZDXDatabase1;
  };

  explicit TBookmarkStore(const TQueries& Queries) : FQ(Queries) {}
  TBookmarkStore(const TBookmarkStore&) = delete;
  TBookmarkStore& operator=(const TBookmarkStore&) = delete;

  // The tree's content under the two settings. The built-in category shows only
  // while some entry (of any kind) belongs to it; categories with a number below
  // 1 never show.
  std::vector<TBookmarkTreeCategory> Inetfavoriten_laden(const TBookmarkFilter& Filter);

  // The largest `Ordnungkat` (ordnung) or `IKategorie_id` plus one; 1 for none.
  int NaechsteNummer(bool ordnung);

  // Rows by id; nullopt when there is none.
  std::optional<TBookmarkCategory> Rubrik(int ID_Ikat);
  std::optional<TBookmarkEntry> Adresse(int ID);
  // The first row of that name (lowest id).
  std::optional<TBookmarkCategory> RubrikNamens(const std::string& Name);
  std::optional<TBookmarkEntry> AdresseNamens(const std::string& Name);

  // Look-ups by name: 0 or False when there is no row.
  int RubrikIDErmitteln(const std::string& name);
  int RubrikKennungErmitteln(const std::string& name);
  bool IstKatInetFavorit(const std::string& name);
  bool RubrikGeoeffnet(const std::string& name);
  int AdressIDErmitteln(const std::string& name);
  bool IstInetFavorit(const std::string& name);
  bool IstAdresseVersteckt(const std::string& name);

  // Flags by id: False when there is no row; the toggles do nothing then.
  bool RubrikVersteckt(int id);
  void RubrikVersteckenUmschalten(int id);
  void KatInetFavoritUmschalten(int id);
  void AdresseVersteckenUmschalten(int id);
  void InetFavoritUmschalten(int id);

  // Swap the row's order with its visible neighbour (up: the one before it)
  // after renumbering its list 1..n in display order. False when the row is at
  // that end, missing, or the built-in category.
  bool RubrikHochRunter(int ID_Ikat, bool hoch, bool verstecken);
  bool AdresseHochRunter(int ID, bool hoch, bool verstecken);

  // The categories the move dialog offers, in display order, without ExceptID_Ikat.
  std::vector<TBookmarkCategory> Verschiebeziele(int ExceptID_Ikat, bool verstecken);
  // Moves the entry first into the category numbered IKategorie_id and
  // renumbers that category's entries from 1, in one transaction. False,
  // changing nothing, when the entry or the category is missing, also when the
  // entry is gone by the time it moves; an engine error on the way changes
  // nothing either and propagates.
  bool AdresseVerschieben(int ID, int IKategorie_id);

  // Changes; the caller has checked the texts (BookmarkChecks.h).
  void RubrikEinfuegen(const std::string& Name);
  void RubrikUmbenennen(int ID_Ikat, const std::string& Name);
  // A new entry goes into the built-in category with order 0.
  void AdresseEinfuegen(const TBookmarkEdit& Edit);
  // Updates exactly the row ID; False when it is gone.
  bool AdresseAendern(int ID, const TBookmarkEdit& Edit);
  void AdresseLoeschen(int ID);

  // "Save Memory": stores each category's expanded state where it differs.
  void SaveMemory(const std::vector<std::pair<int, bool>>& ExpandedByID_Ikat);

 private:
  TQueries FQ;
};
