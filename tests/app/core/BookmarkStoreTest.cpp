// The bookmark store on a real catalogue: the tree under its two settings,
// commands that act on exactly the row they are given, ordering with
// renumbering, moving, and the look-ups.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BookmarkCatalogue.h"

namespace {

using apptest::TBookmarkCatalogue;
using Lines = std::vector<std::string>;

TEST(BookmarkStoreTest, TheTreeFollowsHidingAndFavourites) {
  TBookmarkCatalogue cat;
  const int a = cat.AddCategory("A", false, true);
  const int b = cat.AddCategory("B", true, true);
  const int c = cat.AddCategory("C");
  cat.AddEntry("a1", a, false, true);
  cat.AddEntry("a2", a);
  cat.AddEntry("a3", a, true, true);
  cat.AddEntry("b1", b, false, true);
  cat.AddEntry("c1", c, false, true);

  const struct {
    bool Verstecken, NurInetFav;
    Lines Tree;
  } cases[] = {
      {false, false, {"A[a3,a2,a1]", "B[b1]", "C[c1]"}},
      {true, false, {"A[a2,a1]", "C[c1]"}},
      {false, true, {"A[a3,a1]", "B[b1]"}},
      {true, true, {"A[a1]"}},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cat.Tree({t.Verstecken, t.NurInetFav}), t.Tree)
        << "verstecken " << t.Verstecken << " nurinetfav " << t.NurInetFav;
  }
  // The move dialog leaves out the hidden category while hiding is on, and the
  // entry's own category always.
  auto names = [&](bool verstecken) {
    Lines out;
    for (const TBookmarkCategory& k : cat.Store.Verschiebeziele(a, verstecken)) out.push_back(k.IKategorie);
    return out;
  };
  EXPECT_EQ(names(true), (Lines{kEingebauteRubrik, "C"}));
  EXPECT_EQ(names(false), (Lines{kEingebauteRubrik, "B", "C"}));
}

// The built-in category shows while anything belongs to it, even an entry the
// filter hides, and stays first: it never takes part in reordering.
TEST(BookmarkStoreTest, TheBuiltInCategoryShowsWhileItHoldsAnEntryAndNeverMoves) {
  TBookmarkCatalogue cat;
  const int a = cat.AddCategory("A");
  EXPECT_EQ(cat.Tree(), (Lines{"A[]"}));
  const int n = cat.AddEntry("n");
  EXPECT_EQ(cat.Tree(), (Lines{std::string(kEingebauteRubrik) + "[n]", "A[]"}));
  cat.Store.AdresseVersteckenUmschalten(n);
  EXPECT_EQ(cat.Tree({true, false}), (Lines{std::string(kEingebauteRubrik) + "[]", "A[]"}));

  const int builtIn = cat.Store.RubrikIDErmitteln(kEingebauteRubrik);
  EXPECT_FALSE(cat.Store.RubrikHochRunter(builtIn, false, true));
  EXPECT_FALSE(cat.Store.RubrikHochRunter(a, true, true));
  EXPECT_EQ(cat.Rows("select IKategorie, Ordnungkat from InetKategorietabelle order by ID_Ikat"),
            (Lines{std::string(kEingebauteRubrik) + "|0", "A|1"}));
  cat.Store.AdresseVerschieben(n, cat.Store.Rubrik(a)->IKategorie_id);
  EXPECT_EQ(cat.Tree({false, false}), (Lines{"A[n]"}));
}

TEST(BookmarkStoreTest, NewCategoriesTakeTheNextNumbers) {
  TBookmarkCatalogue cat;
  EXPECT_EQ(cat.Store.NaechsteNummer(false), 2);
  EXPECT_EQ(cat.Store.NaechsteNummer(true), 1);
  cat.AddCategory("A");
  cat.AddCategory("B");
  EXPECT_EQ(cat.Rows("select IKategorie, IKategorie_id, IFarbe, versteckt, Ordnungkat, KatInetFavorit "
                     "from InetKategorietabelle where IKategorie_id > 1 order by ID_Ikat"),
            (Lines{"A|2|3513087|False|1|False", "B|3|3513087|False|2|False"}));
}

// Two entries and two categories share a name; each command acts on the id it
// is given and on nothing else.
TEST(BookmarkStoreTest, CommandsActOnTheGivenRowOnly) {
  const struct {
    const char* Command;
    std::function<void(TBookmarkStore&, int entry, int category, int otherCategory)> Apply;
    const char* Columns;
  } cases[] = {
      {"change",
       [](TBookmarkStore& S, int e, int, int) {
         TBookmarkEdit edit{"Bank", "https://neu.example", true, true, "u", "p", 3};
         EXPECT_TRUE(S.AdresseAendern(e, edit));
       },
       "Inetadresse, istprogramm, mitpwstarten, Benutzer, Brow"},
      {"move", [](TBookmarkStore& S, int e, int, int o) { S.AdresseVerschieben(e, S.Rubrik(o)->IKategorie_id); },
       "IKat_tab_ID"},
      {"hide", [](TBookmarkStore& S, int e, int, int) { S.AdresseVersteckenUmschalten(e); }, "Favversteckt"},
      {"favourite", [](TBookmarkStore& S, int e, int, int) { S.InetFavoritUmschalten(e); }, "InetFavorit"},
      {"delete", [](TBookmarkStore& S, int e, int, int) { S.AdresseLoeschen(e); }, "ID"},
      {"down", [](TBookmarkStore& S, int e, int, int) { EXPECT_TRUE(S.AdresseHochRunter(e, false, true)); },
       "Ordnungadressen"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Command);
    TBookmarkCatalogue cat;
    const int first = cat.AddCategory("Geld");
    const int second = cat.AddCategory("Geld");
    cat.AddEntry("Bank", first);
    cat.AddEntry("Zweite", second);
    const int chosen = cat.AddEntry("Bank", second);
    const std::string columns = std::string("select ") + t.Columns + " from Inetadressentabelle where ID = ";
    const Lines untouched = cat.Rows(columns + std::to_string(chosen - 2));
    const Lines before = cat.Rows(columns + std::to_string(chosen));
    t.Apply(cat.Store, chosen, second, first);
    EXPECT_EQ(cat.Rows(columns + std::to_string(chosen - 2)), untouched);
    EXPECT_NE(cat.Rows(columns + std::to_string(chosen)), before);
  }
}

TEST(BookmarkStoreTest, CategoryCommandsActOnTheGivenRowOnly) {
  TBookmarkCatalogue cat;
  const int first = cat.AddCategory("Geld");
  const int second = cat.AddCategory("Geld");
  cat.Store.RubrikVersteckenUmschalten(second);
  cat.Store.KatInetFavoritUmschalten(second);
  cat.Store.RubrikUmbenennen(second, "Konten");
  cat.Store.SaveMemory({{first, false}, {second, true}});
  EXPECT_EQ(cat.Rows("select IKategorie, versteckt, KatInetFavorit, geoeffnet from InetKategorietabelle "
                     "where IKategorie_id > 1 order by ID_Ikat"),
            (Lines{"Geld|False|False|", "Konten|True|True|True"}));
  EXPECT_TRUE(cat.Store.RubrikVersteckt(second));
  EXPECT_FALSE(cat.Store.RubrikVersteckt(first));
  // The look-ups by name take the row with the lowest id.
  cat.Store.RubrikUmbenennen(second, "Geld");
  EXPECT_EQ(cat.Store.RubrikIDErmitteln("Geld"), first);
  EXPECT_FALSE(cat.Store.IstKatInetFavorit("Geld"));
  EXPECT_FALSE(cat.Store.RubrikGeoeffnet("Geld"));
  EXPECT_EQ(cat.Store.RubrikIDErmitteln("fehlt"), 0);
  EXPECT_FALSE(cat.Store.RubrikGeoeffnet("fehlt"));
}

TEST(BookmarkStoreTest, EntryLookUpsByNameTakeTheLowestId) {
  TBookmarkCatalogue cat;
  const int first = cat.AddEntry("Bank");
  const int second = cat.AddEntry("Bank", 0, true, true);
  EXPECT_EQ(cat.Store.AdressIDErmitteln("Bank"), first);
  EXPECT_FALSE(cat.Store.IstInetFavorit("Bank"));
  EXPECT_FALSE(cat.Store.IstAdresseVersteckt("Bank"));
  EXPECT_TRUE(cat.Store.Adresse(second)->InetFavorit);
  EXPECT_EQ(cat.Store.AdressIDErmitteln("fehlt"), 0);
  EXPECT_FALSE(cat.Store.Adresse(second + 1).has_value());
  TBookmarkEdit edit;
  edit.Name = "x";
  edit.Adresse = "y";
  EXPECT_FALSE(cat.Store.AdresseAendern(second + 1, edit));
}

// New entries all have order 0; the order still is the order of insertion, and
// a swap renumbers the category first so that it always moves the entry.
TEST(BookmarkStoreTest, DownTwiceMovesTheFirstOfThreeNewEntriesToTheEnd) {
  TBookmarkCatalogue cat;
  const int e1 = cat.AddEntry("e1");
  cat.AddEntry("e2");
  cat.AddEntry("e3");
  const std::string builtIn = kEingebauteRubrik;
  EXPECT_EQ(cat.Tree(), (Lines{builtIn + "[e1,e2,e3]"}));
  EXPECT_TRUE(cat.Store.AdresseHochRunter(e1, false, true));
  EXPECT_EQ(cat.Tree(), (Lines{builtIn + "[e2,e1,e3]"}));
  EXPECT_TRUE(cat.Store.AdresseHochRunter(e1, false, true));
  EXPECT_EQ(cat.Tree(), (Lines{builtIn + "[e2,e3,e1]"}));
  EXPECT_FALSE(cat.Store.AdresseHochRunter(e1, false, true));
  EXPECT_EQ(cat.Rows("select Inetadressename, Ordnungadressen from Inetadressentabelle order by ID"),
            (Lines{"e1|3", "e2|1", "e3|2"}));
  EXPECT_TRUE(cat.Store.AdresseHochRunter(e1, true, true));
  EXPECT_EQ(cat.Tree(), (Lines{builtIn + "[e2,e1,e3]"}));
}

// A hidden entry between two shown ones is passed over while hiding is on.
TEST(BookmarkStoreTest, ReorderingPassesOverHiddenRows) {
  TBookmarkCatalogue cat;
  const int e1 = cat.AddEntry("e1");
  cat.AddEntry("e2", 0, true);
  cat.AddEntry("e3");
  EXPECT_TRUE(cat.Store.AdresseHochRunter(e1, false, true));
  EXPECT_EQ(cat.Tree({false, false}), (Lines{std::string(kEingebauteRubrik) + "[e3,e2,e1]"}));

  const int a = cat.AddCategory("A");
  const int b = cat.AddCategory("B", true);
  const int c = cat.AddCategory("C");
  EXPECT_TRUE(cat.Store.RubrikHochRunter(c, true, true));
  EXPECT_EQ(cat.Rows("select IKategorie from InetKategorietabelle where Ordnungkat > 0 order by Ordnungkat"),
            (Lines{"C", "B", "A"}));
  EXPECT_TRUE(cat.Store.RubrikHochRunter(b, false, false));
  EXPECT_EQ(cat.Rows("select IKategorie from InetKategorietabelle where Ordnungkat > 0 order by Ordnungkat"),
            (Lines{"C", "A", "B"}));
  // The topmost category stays where it is; so does a hidden one while hiding is on.
  EXPECT_FALSE(cat.Store.RubrikHochRunter(c, true, true));
  EXPECT_FALSE(cat.Store.RubrikHochRunter(b, true, true));
  EXPECT_FALSE(cat.Store.RubrikHochRunter(a + 100, true, true));
  EXPECT_EQ(cat.Rows("select IKategorie, Ordnungkat from InetKategorietabelle where Ordnungkat > 0 "
                     "order by Ordnungkat"),
            (Lines{"C|1", "A|2", "B|3"}));
}

TEST(BookmarkStoreTest, AMovedEntryComesFirstAndTheTargetIsRenumberedFromOne) {
  TBookmarkCatalogue cat;
  const int a = cat.AddCategory("A");
  const int b = cat.AddCategory("B");
  const int x = cat.AddEntry("x", a);
  const int y = cat.AddEntry("y", a);
  const int m = cat.AddEntry("m", b);
  EXPECT_TRUE(cat.Store.AdresseVerschieben(m, cat.Store.Rubrik(a)->IKategorie_id));
  EXPECT_EQ(cat.Tree(), (Lines{"A[m,y,x]", "B[]"}));
  EXPECT_EQ(cat.Store.Adresse(m)->Ordnungadressen, 0);
  EXPECT_EQ(cat.Store.Adresse(y)->Ordnungadressen, 1);
  EXPECT_EQ(cat.Store.Adresse(x)->Ordnungadressen, 2);
  // A target that does not exist moves nothing.
  EXPECT_FALSE(cat.Store.AdresseVerschieben(m, 0));
  EXPECT_FALSE(cat.Store.AdresseVerschieben(m, 99));
  EXPECT_FALSE(cat.Store.AdresseVerschieben(m + 100, cat.Store.Rubrik(b)->IKategorie_id));
  EXPECT_EQ(cat.Tree(), (Lines{"A[m,y,x]", "B[]"}));
}

// A move stands or falls whole. When the entry cannot go into the target after
// the target's entries were numbered anew (here a name the target already holds,
// refused by a unique index), or the entry or the target is not there, every
// row keeps its category and number and the catalogue is out of the
// transaction, ready for the next move.
TEST(BookmarkStoreTest, AMoveThatFailsOnTheWayChangesNothing) {
  TBookmarkCatalogue cat;
  const int a = cat.AddCategory("A");
  const int b = cat.AddCategory("B");
  cat.AddEntry("x", a);
  cat.AddEntry("dup", a);  // A: dup 0, x 1, both renumbered by a move into A
  const int m = cat.AddEntry("dup", b);
  const int n = cat.AddEntry("n", b);
  cat.Exec("create unique index EinNameJeRubrik on Inetadressentabelle (IKat_tab_ID, Inetadressename)");
  const int intoA = cat.Store.Rubrik(a)->IKategorie_id;
  const auto rows = [&] {
    return cat.Rows("select ID, IKat_tab_ID, Ordnungadressen from Inetadressentabelle order by ID");
  };
  const Lines before = rows();
  const struct {
    const char* Case;
    int ID;
    int IKategorie_id;
    bool Throws;
  } cases[] = {
      {"the target holds the name", m, intoA, true},
      {"no such entry", m + n, intoA, false},
      {"no such category", m, 99, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    if (c.Throws) {
      EXPECT_ANY_THROW(cat.Store.AdresseVerschieben(c.ID, c.IKategorie_id));
    } else {
      EXPECT_FALSE(cat.Store.AdresseVerschieben(c.ID, c.IKategorie_id));
    }
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(cat.Module.ZDXDatabase1.InTransaction());
  }
  EXPECT_TRUE(cat.Store.AdresseVerschieben(n, intoA));
  EXPECT_EQ(cat.Tree(), (Lines{"A[n,dup,x]", "B[dup]"}));
}

TEST(BookmarkStoreTest, ANewEntryIsStoredAsTyped) {
  TBookmarkCatalogue cat;
  TBookmarkEdit edit{"Name's", "https://x.example/?a='1'", true, true, "Benutzer \"b\"", "geheim'; --", 4};
  const int id = cat.AddEntry("Name's", 0, false, false, edit);
  const auto e = cat.Store.Adresse(id);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Inetadressename, edit.Name);
  EXPECT_EQ(e->Inetadresse, edit.Adresse);
  EXPECT_EQ(e->IKat_tab_ID, kEingebauteRubrikKennung);
  EXPECT_EQ(e->Ordnungadressen, 0);
  EXPECT_FALSE(e->InetFavorit);
  EXPECT_FALSE(e->Favversteckt);
  EXPECT_TRUE(e->istprogramm);
  EXPECT_TRUE(e->mitpwstarten);
  EXPECT_EQ(e->Benutzer, edit.Benutzer);
  EXPECT_EQ(e->Password, edit.Password);
  EXPECT_EQ(e->Brow, 4);
}

}  // namespace
