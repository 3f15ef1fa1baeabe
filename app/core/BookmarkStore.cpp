/*
 * Reads and writes the bookmark catalogue through the queries of FQ. Lookups open a parameterised
 * statement on a shared query, mostly Tempquery, copy the first row into a struct and close the
 * query again, so each call leaves it free for the next. Changes run on ZDXQuery1. Toggles read
 * the row first and write the negated flag. Reordering renumbers a list 1..n before swapping, and
 * moving an entry to another category runs in one catalogue transaction. Commands name a category
 * by ID_Ikat, but an entry points at its category through the number IKategorie_id, stored in
 * IKat_tab_ID.
 */
#include "app/core/BookmarkStore.h"

#include <algorithm>
#include <unordered_map>

#include "app/core/BookmarkQuery.h"
#include "app/core/CatalogueTransaction.h"
#include "app/core/Statement.h"
#include "engine/access/components/ZDXQuery.h"

using bookmarks::BoolField;
using bookmarks::IntField;
using bookmarks::TextField;

namespace {

// All columns go through the NULL-tolerant helpers, so a column an older catalogue left NULL
// arrives as 0, false or empty.
TBookmarkCategory ReadCategory(const TZDXQuery& Q) {
  TBookmarkCategory c;
  c.ID_Ikat = IntField(Q, "ID_Ikat");
  c.IKategorie = TextField(Q, "IKategorie");
  c.IKategorie_id = IntField(Q, "IKategorie_id");
  c.versteckt = BoolField(Q, "versteckt");
  c.Ordnungkat = IntField(Q, "Ordnungkat");
  c.KatInetFavorit = BoolField(Q, "KatInetFavorit");
  c.geoeffnet = BoolField(Q, "geoeffnet");
  return c;
}

TBookmarkEntry ReadEntry(const TZDXQuery& Q) {
  TBookmarkEntry e;
  e.ID = IntField(Q, "ID");
  e.Inetadressename = TextField(Q, "Inetadressename");
  e.Inetadresse = TextField(Q, "Inetadresse");
  e.IKat_tab_ID = IntField(Q, "IKat_tab_ID");
  e.Ordnungadressen = IntField(Q, "Ordnungadressen");
  e.InetFavorit = BoolField(Q, "InetFavorit");
  e.Favversteckt = BoolField(Q, "Favversteckt");
  e.istprogramm = BoolField(Q, "istprogramm");
  e.mitpwstarten = BoolField(Q, "mitpwstarten");
  e.Benutzer = TextField(Q, "Benutzer");
  e.Password = TextField(Q, "Password");
  e.Brow = IntField(Q, "Brow");
  return e;
}

// The category filter of the tree by the two settings.
const char* CategoryCondition(const TBookmarkFilter& F) {
  // The returned fragment is appended right after the table name; an empty string shows every
  // category.
  if (F.NurInetFav) return F.Verstecken ? " where not versteckt and KatInetFavorit" : " where KatInetFavorit";
  return F.Verstecken ? " where not versteckt" : "";
}

// A row of an ordered list: its id, its order number and whether the tree
// shows it under the current hiding.
struct TOrderRow {
  int Id;
  int Order;
  bool Shown;
};

// The neighbour of Id among the shown rows of Rows (in display order) in the
// direction given; 0 when Id is at that end or not shown.
int Neighbour(const std::vector<TOrderRow>& Rows, int Id, bool hoch) {
  // Hidden rows are dropped before the search, so a move skips over them. Example: with a shown, h
  // hidden and b shown, the upward neighbour of b is a.
  std::vector<int> shown;
  for (const TOrderRow& r : Rows) {
    if (r.Shown) shown.push_back(r.Id);
  }
  auto at = std::find(shown.begin(), shown.end(), Id);
  // An id that is hidden or absent has no neighbour, so nothing moves.
  if (at == shown.end()) return 0;
  if (hoch) return at == shown.begin() ? 0 : *(at - 1);
  return at + 1 == shown.end() ? 0 : *(at + 1);
}

}  // namespace

std::vector<TBookmarkTreeCategory> TBookmarkStore::Inetfavoriten_laden(const TBookmarkFilter& Filter) {
  // This check ignores the filter, so entries that are themselves filtered out still keep the
  // built-in category in the tree, possibly with an empty list.
  OpenStatement(FQ.inetadressquery, "select * from InetAdressentabelle where IKat_tab_ID = 1");
  const bool builtInHasEntry = !FQ.inetadressquery.IsEmpty();
  FQ.inetadressquery.Close();

  // All shown entries come from one statement on Tempquery, finished before inetkatquery is
  // opened.
  const auto entries = bookmarks::EntriesByCategory(FQ.Tempquery, Filter);

  std::vector<TBookmarkTreeCategory> tree;
  TZDXQuery& k = FQ.inetkatquery;
  OpenStatement(k, std::string("select * from InetKategorietabelle") + CategoryCondition(Filter) +
                   " order by Ordnungkat, ID_Ikat");
  for (k.First(); !k.Eof(); k.Next()) {
    const int number = IntField(k, "IKategorie_id");
    // Categories numbered below 1 never appear. The built-in one, number 1, appears only when it
    // holds an entry.
    if (number < kEingebauteRubrikKennung || (number == kEingebauteRubrikKennung && !builtInHasEntry)) continue;
    TBookmarkTreeCategory c;
    c.ID_Ikat = IntField(k, "ID_Ikat");
    c.IKategorie_id = number;
    c.Name = TextField(k, "IKategorie");
    c.geoeffnet = BoolField(k, "geoeffnet");
    // Entries are matched by the category number, not by ID_Ikat. A category with no shown entries
    // keeps an empty list.
    if (auto found = entries.find(number); found != entries.end()) c.Entries = found->second;
    tree.push_back(std::move(c));
  }
  k.Close();
  return tree;
}

// With ordnung true this returns the next order number, else the next category number.
int TBookmarkStore::NaechsteNummer(bool ordnung) {
  OpenStatement(FQ.Tempquery, ordnung ? "select max (Ordnungkat) as Nummer from InetKategorietabelle"
                                  : "select max (IKategorie_id) as Nummer from InetKategorietabelle");
  // On an empty table max yields NULL, which IntField reads as 0, so the first number is 1. A
  // maximum of 7 gives 8.
  const int n = FQ.Tempquery.IsEmpty() ? 0 : IntField(FQ.Tempquery, "Nummer");
  FQ.Tempquery.Close();
  return n + 1;
}

std::optional<TBookmarkCategory> TBookmarkStore::Rubrik(int ID_Ikat) {
  // Gives an empty optional when no row has that ID_Ikat.
  OpenStatement(FQ.Tempquery, "select * from InetKategorietabelle where ID_Ikat = :ID_Ikat", {{"ID_Ikat", ID_Ikat}});
  std::optional<TBookmarkCategory> c;
  if (!FQ.Tempquery.IsEmpty()) c = ReadCategory(FQ.Tempquery);
  FQ.Tempquery.Close();
  return c;
}

std::optional<TBookmarkEntry> TBookmarkStore::Adresse(int ID) {
  OpenStatement(FQ.Tempquery, "select * from Inetadressentabelle where ID = :ID", {{"ID", ID}});
  std::optional<TBookmarkEntry> e;
  if (!FQ.Tempquery.IsEmpty()) e = ReadEntry(FQ.Tempquery);
  FQ.Tempquery.Close();
  return e;
}

std::optional<TBookmarkCategory> TBookmarkStore::RubrikNamens(const std::string& Name) {
  // Names are not unique; among several matches the lowest ID_Ikat wins.
  OpenStatement(FQ.Tempquery, "select * from InetKategorietabelle where IKategorie = :IKategorie order by ID_Ikat",
            {{"IKategorie", Name}});
  std::optional<TBookmarkCategory> c;
  if (!FQ.Tempquery.IsEmpty()) c = ReadCategory(FQ.Tempquery);
  FQ.Tempquery.Close();
  return c;
}

std::optional<TBookmarkEntry> TBookmarkStore::AdresseNamens(const std::string& Name) {
  // Among entries of the same name, the lowest ID wins.
  OpenStatement(FQ.Tempquery,
            "select * from Inetadressentabelle where Inetadressename = :Inetadressename order by ID",
            {{"Inetadressename", Name}});
  std::optional<TBookmarkEntry> e;
  if (!FQ.Tempquery.IsEmpty()) e = ReadEntry(FQ.Tempquery);
  FQ.Tempquery.Close();
  return e;
}

int TBookmarkStore::RubrikIDErmitteln(const std::string& name) {
  auto c = RubrikNamens(name);
  // Gives 0 when no category has that name.
  return c ? c->ID_Ikat : 0;
}

int TBookmarkStore::RubrikKennungErmitteln(const std::string& name) {
  auto c = RubrikNamens(name);
  return c ? c->IKategorie_id : 0;
}

bool TBookmarkStore::IstKatInetFavorit(const std::string& name) {
  auto c = RubrikNamens(name);
  return c && c->KatInetFavorit;
}

bool TBookmarkStore::RubrikGeoeffnet(const std::string& name) {
  // Uses Nodequery with the same rule as RubrikNamens: the first row by ID_Ikat decides.
  OpenStatement(FQ.Nodequery, "select * from InetKategorietabelle where IKategorie = :IKategorie order by ID_Ikat",
            {{"IKategorie", name}});
  const bool open = !FQ.Nodequery.IsEmpty() && BoolField(FQ.Nodequery, "geoeffnet");
  FQ.Nodequery.Close();
  return open;
}

int TBookmarkStore::AdressIDErmitteln(const std::string& name) {
  auto e = AdresseNamens(name);
  return e ? e->ID : 0;
}

bool TBookmarkStore::IstInetFavorit(const std::string& name) {
  auto e = AdresseNamens(name);
  return e && e->InetFavorit;
}

bool TBookmarkStore::IstAdresseVersteckt(const std::string& name) {
  auto e = AdresseNamens(name);
  return e && e->Favversteckt;
}

bool TBookmarkStore::RubrikVersteckt(int id) {
  auto c = Rubrik(id);
  return c && c->versteckt;
}

void TBookmarkStore::RubrikVersteckenUmschalten(int id) {
  // Reads the current flag and writes its negation. An unknown id writes nothing; the other three
  // toggles work the same way.
  auto c = Rubrik(id);
  if (!c) return;
  ExecStatement(FQ.ZDXQuery1, "update InetKategorietabelle set versteckt = :versteckt where ID_Ikat = :ID_Ikat",
            {{"versteckt", !c->versteckt}, {"ID_Ikat", id}});
}

void TBookmarkStore::KatInetFavoritUmschalten(int id) {
  auto c = Rubrik(id);
  if (!c) return;
  ExecStatement(FQ.ZDXQuery1,
            "update InetKategorietabelle set KatInetFavorit = :KatInetFavorit where ID_IKat = :ID_IKat",
            {{"KatInetFavorit", !c->KatInetFavorit}, {"ID_IKat", id}});
}

void TBookmarkStore::AdresseVersteckenUmschalten(int id) {
  auto e = Adresse(id);
  if (!e) return;
  ExecStatement(FQ.ZDXQuery1, "update Inetadressentabelle set Favversteckt = :Favversteckt where ID = :ID",
            {{"Favversteckt", !e->Favversteckt}, {"ID", id}});
}

void TBookmarkStore::InetFavoritUmschalten(int id) {
  auto e = Adresse(id);
  if (!e) return;
  ExecStatement(FQ.ZDXQuery1, "update Inetadressentabelle set InetFavorit = :InetFavorit where ID = :ID",
            {{"InetFavorit", !e->InetFavorit}, {"ID", id}});
}

namespace {

// Swaps the order of Id with its shown neighbour in Rows (display order) through
// UpdateSql, after numbering the rows 1..n (writing only numbers that change),
// so that rows sharing an order number still change places. False when there is
// no neighbour in that direction.
bool SwapWithNeighbour(TZDXQuery& Q, std::vector<TOrderRow> Rows, int Id, bool hoch, const char* UpdateSql,
                       const char* OrderParam, const char* IdParam) {
  // The neighbour is found among the shown rows, yet every row is renumbered below, hidden ones
  // included.
  const int other = Neighbour(Rows, Id, hoch);
  if (other == 0) return false;
  // o and o2 collect the new numbers of Id and of its neighbour during the renumbering; the last
  // two updates exchange them.
  int o = 0, o2 = 0, next = 1;
  for (const TOrderRow& r : Rows) {
    // Example: orders 3, 3, 7 for a, b, c. Moving b up writes a=1, b=2 and c=3, then b=1 and a=2,
    // so rows that shared a number still change places. With a, h hidden and b, moving b up gives
    // b=1, h=2 and a=3.
    if (r.Order != next) ExecStatement(Q, UpdateSql, {{OrderParam, next}, {IdParam, r.Id}});
    if (r.Id == Id) o = next;
    if (r.Id == other) o2 = next;
    ++next;
  }
  ExecStatement(Q, UpdateSql, {{OrderParam, o2}, {IdParam, Id}});
  ExecStatement(Q, UpdateSql, {{OrderParam, o}, {IdParam, other}});
  return true;
}

}  // namespace

bool TBookmarkStore::RubrikHochRunter(int ID_Ikat, bool hoch, bool verstecken) {
  // The built-in category (order 0) stays out of the list and so never moves.
  std::vector<TOrderRow> rows;
  TZDXQuery& t = FQ.Tempquery;
  OpenStatement(t, "select * from InetKategorietabelle where Ordnungkat > 0 order by Ordnungkat, ID_Ikat");
  for (t.First(); !t.Eof(); t.Next()) {
    // A row counts as shown unless hiding is on and the row is hidden; with verstecken false,
    // every row may be a neighbour.
    rows.push_back({IntField(t, "ID_Ikat"), IntField(t, "Ordnungkat"), !(verstecken && BoolField(t, "versteckt"))});
  }
  t.Close();
  // The update statement and its parameter names are passed in, so the same swap serves both
  // tables.
  return SwapWithNeighbour(FQ.ZDXQuery1, std::move(rows), ID_Ikat, hoch,
                           "update InetKategorietabelle set Ordnungkat = :Ordnungkat where ID_Ikat = :ID_Ikat",
                           "Ordnungkat", "ID_Ikat");
}

bool TBookmarkStore::AdresseHochRunter(int ID, bool hoch, bool verstecken) {
  // The list is the entry's own category, taken from its IKat_tab_ID. An unknown ID returns false
  // before the list is read.
  auto entry = Adresse(ID);
  if (!entry) return false;
  std::vector<TOrderRow> rows;
  TZDXQuery& t = FQ.Tempquery;
  OpenStatement(t,
            "select * from Inetadressentabelle where IKat_tab_ID = :IKat_tab_ID order by Ordnungadressen, ID",
            {{"IKat_tab_ID", entry->IKat_tab_ID}});
  for (t.First(); !t.Eof(); t.Next()) {
    rows.push_back({IntField(t, "ID"), IntField(t, "Ordnungadressen"), !(verstecken && BoolField(t, "Favversteckt"))});
  }
  t.Close();
  return SwapWithNeighbour(FQ.ZDXQuery1, std::move(rows), ID, hoch,
                           "update Inetadressentabelle set Ordnungadressen = :Ordnungadressen where ID = :ID",
                           "Ordnungadressen", "ID");
}

std::vector<TBookmarkCategory> TBookmarkStore::Verschiebeziele(int ExceptID_Ikat, bool verstecken) {
  std::vector<TBookmarkCategory> out;
  TZDXQuery& t = FQ.Tempquery;
  OpenStatement(t, verstecken ? "select * from InetKategorietabelle where not versteckt order by Ordnungkat, ID_Ikat"
                          : "select * from InetKategorietabelle order by Ordnungkat, ID_Ikat");
  for (t.First(); !t.Eof(); t.Next()) {
    // Only the category given by ID_Ikat is left out. The built-in category stays in the list and
    // is offered as a target too, unless it is hidden under verstecken.
    if (IntField(t, "ID_Ikat") != ExceptID_Ikat) out.push_back(ReadCategory(t));
  }
  t.Close();
  return out;
}

bool TBookmarkStore::AdresseVerschieben(int ID, int IKategorie_id) {
  // The renumbering and the move stand or fall together: a failure half-way
  // would leave the target's list numbered anew without the entry, or the
  // entry moved into a list whose numbers were not all set.
  TCatalogueTransaction transaction(FQ.ZDXDatabase1);
  // Returning false before Commit leaves the transaction uncommitted.
  if (!Adresse(ID)) return false;
  // The target is named by its category number, the value that entries store in IKat_tab_ID.
  OpenStatement(FQ.Tempquery, "select * from InetKategorietabelle where IKategorie_id = :IKategorie_id",
            {{"IKategorie_id", IKategorie_id}});
  const bool target = !FQ.Tempquery.IsEmpty();
  FQ.Tempquery.Close();
  // A number that no category has returns false before anything is written.
  if (!target) return false;

  std::vector<std::pair<int, int>> orders;
  TZDXQuery& t = FQ.Tempquery;
  OpenStatement(t,
            "select * from Inetadressentabelle where IKat_tab_ID = :IKat_tab_ID order by Ordnungadressen, ID",
            {{"IKat_tab_ID", IKategorie_id}});
  for (t.First(); !t.Eof(); t.Next()) orders.emplace_back(IntField(t, "ID"), IntField(t, "Ordnungadressen"));
  t.Close();
  // Renumbers the target list 1..n, writing only numbers that differ. Example: orders 0, 4, 4
  // become 1, 2, 3.
  int next = 1;
  for (const auto& [id, order] : orders) {
    if (order != next) {
      ExecStatement(FQ.ZDXQuery1,
                "update Inetadressentabelle set Ordnungadressen = :Ordnungadressen where IKat_tab_ID = "
                ":IKat_tab_ID and ID = :ID",
                {{"Ordnungadressen", next}, {"IKat_tab_ID", IKategorie_id}, {"ID", id}});
    }
    ++next;
  }
  // The moved entry gets order 0, so it sorts before the renumbered 1..n and comes first in its
  // new list. An entry already in the target was renumbered above and is now set to 0.
  ExecStatement(FQ.ZDXQuery1,
            "update Inetadressentabelle set IKat_tab_ID = :IKat_tab_ID, Ordnungadressen = :Ordnungadressen "
            "where ID = :ID",
            {{"IKat_tab_ID", IKategorie_id}, {"Ordnungadressen", 0}, {"ID", ID}});
  // Another copy of the program may have deleted the entry since it was read.
  if (FQ.ZDXQuery1.RowsAffected() != 1) return false;
  transaction.Commit();
  return true;
}

void TBookmarkStore::RubrikEinfuegen(const std::string& Name) {
  // Both numbers are max + 1, read before the insert. A new category therefore ends last in the
  // order with a fresh number, starting visible, not a favourite, and in orange.
  const int number = NaechsteNummer(false);
  const int order = NaechsteNummer(true);
  ExecStatement(FQ.ZDXQuery1,
            // `versteckt` is named twice and both take the one parameter; the
            // engine stores the value once.
            "insert into InetKategorietabelle (IKategorie,IKategorie_id,IFarbe,versteckt,Ordnungkat,versteckt,"
            "KatInetFavorit)\nValues (:IKategorie,:IKategorie_id,:IFarbe,:versteckt,:Ordnungkat,:versteckt,"
            ":KatInetFavorit)",
            {{"IKategorie", Name},
             {"IKategorie_id", number},
             {"IFarbe", kNeueRubrikFarbe},
             {"versteckt", false},
             {"Ordnungkat", order},
             {"KatInetFavorit", false}});
}

void TBookmarkStore::RubrikUmbenennen(int ID_Ikat, const std::string& Name) {
  // Nothing here compares the name with existing ones, so two categories may share a name.
  ExecStatement(FQ.ZDXQuery1, "update InetKategorietabelle set IKategorie = :IKategorie where ID_Ikat = :ID_Ikat",
            {{"IKategorie", Name}, {"ID_Ikat", ID_Ikat}});
}

void TBookmarkStore::AdresseEinfuegen(const TBookmarkEdit& Edit) {
  // A new entry always lands in the built-in category with order 0, so it comes first there, and
  // is neither a favourite nor hidden. The other fields of Edit are stored as given.
  ExecStatement(FQ.ZDXQuery1,
            "insert into Inetadressentabelle (Inetadressename,Inetadresse,IKat_tab_ID,Ordnungadressen,"
            "InetFavorit,Favversteckt,istprogramm,mitpwstarten,Benutzer,Password,Brow)\n"
            "Values (:Inetadressename,:Inetadresse,:IKat_tab_ID,:Ordnungadressen,:InetFavorit,:Favversteckt,"
            ":istprogramm,:mitpwstarten,:Benutzer,:Password,:Brow)",
            {{"Inetadressename", Edit.Name},
             {"Inetadresse", Edit.Adresse},
             {"IKat_tab_ID", kEingebauteRubrikKennung},
             {"Ordnungadressen", 0},
             {"InetFavorit", false},
             {"Favversteckt", false},
             {"istprogramm", Edit.istprogramm},
             {"mitpwstarten", Edit.mitpwstarten},
             {"Benutzer", Edit.Benutzer},
             {"Password", Edit.Password},
             {"Brow", Edit.Brow}});
}

bool TBookmarkStore::AdresseAendern(int ID, const TBookmarkEdit& Edit) {
  // An unknown ID returns false with nothing written. Category, order, favourite and hiding flags
  // keep their values.
  if (!Adresse(ID)) return false;
  ExecStatement(FQ.ZDXQuery1,
            "update Inetadressentabelle set Inetadressename = :Inetadressename, Inetadresse = :Inetadresse, "
            "istprogramm = :istprogramm, mitpwstarten = :mitpwstarten, \n"
            "Benutzer = :Benutzer, Password = :Password, Brow = :Brow where ID = :ID",
            {{"Inetadressename", Edit.Name},
             {"Inetadresse", Edit.Adresse},
             {"istprogramm", Edit.istprogramm},
             {"mitpwstarten", Edit.mitpwstarten},
             {"Benutzer", Edit.Benutzer},
             {"Password", Edit.Password},
             {"Brow", Edit.Brow},
             {"ID", ID}});
  return true;
}

void TBookmarkStore::AdresseLoeschen(int ID) {
  // An ID with no row deletes nothing.
  ExecStatement(FQ.Tempquery, "delete From Inetadressentabelle where ID = :ID", {{"ID", ID}});
  FQ.Tempquery.Close();
}

void TBookmarkStore::SaveMemory(const std::vector<std::pair<int, bool>>& ExpandedByID_Ikat) {
  // Each pair is an ID_Ikat and its expanded state. Unknown ids are skipped, and a row is written
  // only when its stored state differs.
  for (const auto& [id, expanded] : ExpandedByID_Ikat) {
    auto c = Rubrik(id);
    if (!c || c->geoeffnet == expanded) continue;
    ExecStatement(FQ.ZDXQuery1, "update InetKategorietabelle set geoeffnet = :geoeffnet where ID_Ikat = :ID_Ikat",
              {{"geoeffnet", expanded}, {"ID_Ikat", id}});
  }
}
