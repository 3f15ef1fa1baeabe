/*
 * Builds the mini window's bookmark tree by grouping the entries by category first, then reading
 * the category rows in order and giving each the group stored under its IKategorie_id. A category
 * with no group keeps Entries as default-constructed and still appears in the tree.
 */
#include "app/core/MiniBookmarkTree.h"

#include <string>

#include "app/core/BookmarkQuery.h"
#include "app/core/Statement.h"
#include "engine/access/components/ZDXQuery.h"

using bookmarks::BoolField;
using bookmarks::IntField;
using bookmarks::TextField;

namespace {

// The extra SQL conditions: only favourite categories with NurInetFav, no hidden ones with
// Verstecken. Each starts with " and " so it can follow the Ordnungkat test.
const char* CategoryCondition(const TBookmarkFilter& F) {
  if (F.NurInetFav) return F.Verstecken ? " and not versteckt and KatInetFavorit" : " and KatInetFavorit";
  return F.Verstecken ? " and not versteckt" : "";
}

}  // namespace

std::vector<TBookmarkTreeCategory> MiniLesezeichen(TZDXQuery& Kategorien, TZDXQuery& Adressen,
                                                   const TBookmarkFilter& Filter) {
  // The entries are grouped before any category is read, so each category row only looks up its
  // group in the map.
  const auto entries = bookmarks::EntriesByCategory(Adressen, Filter);

  std::vector<TBookmarkTreeCategory> tree;
  OpenStatement(Kategorien, std::string("select * from InetKategorietabelle where Ordnungkat > 0") +
                                CategoryCondition(Filter) + " order by Ordnungkat, ID_Ikat");
  for (Kategorien.First(); !Kategorien.Eof(); Kategorien.Next()) {
    TBookmarkTreeCategory c;
    c.ID_Ikat = IntField(Kategorien, "ID_Ikat");
    c.IKategorie_id = IntField(Kategorien, "IKategorie_id");
    c.Name = TextField(Kategorien, "IKategorie");
    c.geoeffnet = BoolField(Kategorien, "geoeffnet");
    if (auto found = entries.find(c.IKategorie_id); found != entries.end()) c.Entries = found->second;
    tree.push_back(std::move(c));
  }
  Kategorien.Close();
  return tree;
}
