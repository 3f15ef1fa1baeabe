/*
 * Reads bookmark columns with NULL mapped to 0, false or empty. It gathers the entries of the tree
 * with a single query and groups them in memory by category number.
 */
#include "app/core/BookmarkQuery.h"

#include "app/core/Statement.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"

namespace bookmarks {

int IntField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  return f.IsNull() ? 0 : f.AsInteger();
}

bool BoolField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  // A NULL reads as false; only a non-NULL true gives true.
  return !f.IsNull() && f.AsBoolean();
}

std::string TextField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  return f.IsNull() ? std::string() : f.AsString();
}

std::unordered_map<int, std::vector<TBookmarkTreeEntry>> EntriesByCategory(TZDXQuery& Q,
                                                                           const TBookmarkFilter& Filter) {
  // The two settings give four where clauses; with neither setting, every entry is read. Only the
  // entries are filtered here, not their categories.
  const char* condition = Filter.NurInetFav
                              ? (Filter.Verstecken ? " where InetFavorit and not Favversteckt" : " where InetFavorit")
                              : (Filter.Verstecken ? " where not Favversteckt" : "");
  std::unordered_map<int, std::vector<TBookmarkTreeEntry>> entries;
  // Sorting by category first and then by order keeps each list in display order. Entries with
  // equal order numbers fall back to ID.
  OpenStatement(Q, std::string("select ID, Inetadressename, IKat_tab_ID from Inetadressentabelle") + condition +
                       " order by IKat_tab_ID, Ordnungadressen, ID");
  for (Q.First(); !Q.Eof(); Q.Next()) {
    // operator[] creates a list at the first entry of a category, so a category without any shown
    // entry has no key at all.
    entries[IntField(Q, "IKat_tab_ID")].push_back({IntField(Q, "ID"), TextField(Q, "Inetadressename")});
  }
  Q.Close();
  return entries;
}

}  // namespace bookmarks
