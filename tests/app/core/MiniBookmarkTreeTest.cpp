// The mini window's bookmark tree content on a real catalogue: the two switches,
// the order, and the built-in category that never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookmarkCatalogue.h"
#include "app/core/MiniBookmarkTree.h"

namespace {

using apptest::TBookmarkCatalogue;
using Lines = std::vector<std::string>;

// Renders each category as one line, Name[entry#ID,...], so one vector comparison checks both
// order and membership.
Lines Shown(TBookmarkCatalogue& Cat, const TBookmarkFilter& Filter) {
  Lines out;
  for (const TBookmarkTreeCategory& c :
       MiniLesezeichen(Cat.Module.miniinetkatquery, Cat.Module.miniinetadressquery, Filter)) {
    std::string line = c.Name + "[";
    for (std::size_t i = 0; i < c.Entries.size(); ++i) {
      line += (i > 0 ? "," : "") + c.Entries[i].Name + "#" + std::to_string(c.Entries[i].ID);
    }
    out.push_back(line + "]");
  }
  return out;
}

TEST(MiniBookmarkTreeTest, TheSwitchesNarrowCategoriesAndEntriesAndTheBuiltInNeverShows) {
  TBookmarkCatalogue cat;
  // The first flag marks what Verstecken hides (B and a3 vanish) and the second what NurInetFav
  // keeps (C and a2 vanish), on categories and entries alike.
  const int a = cat.AddCategory("A", false, true);
  const int b = cat.AddCategory("B", true, true);
  const int c = cat.AddCategory("C");
  const int a1 = cat.AddEntry("Bank", a, false, true);
  const int a2 = cat.AddEntry("a2", a);
  const int a3 = cat.AddEntry("a3", a, true, true);
  const int b1 = cat.AddEntry("b1", b, false, true);
  // Same name as a1 but in another category; both show, told apart by ID.
  const int c1 = cat.AddEntry("Bank", c, false, true);
  cat.AddEntry("neu", 0, false, true);  // stays in the built-in category
  auto e = [](const char* Name, int Id) { return std::string(Name) + "#" + std::to_string(Id); };

  const struct {
    bool Verstecken, NurInetFav;
    Lines Tree;
  } cases[] = {
      {false, false,
       {"A[" + e("a3", a3) + "," + e("a2", a2) + "," + e("Bank", a1) + "]", "B[" + e("b1", b1) + "]",
        "C[" + e("Bank", c1) + "]"}},
      {true, false, {"A[" + e("a2", a2) + "," + e("Bank", a1) + "]", "C[" + e("Bank", c1) + "]"}},
      {false, true, {"A[" + e("a3", a3) + "," + e("Bank", a1) + "]", "B[" + e("b1", b1) + "]"}},
      {true, true, {"A[" + e("Bank", a1) + "]"}},
  };
  // Entries appear in the reverse of the order they were added (a3, a2, Bank), while categories
  // keep theirs; with both switches set, only A and its Bank entry pass.
  for (const auto& t : cases) {
    EXPECT_EQ(Shown(cat, {t.Verstecken, t.NurInetFav}), t.Tree)
        << "verstecken " << t.Verstecken << " nurinetfav " << t.NurInetFav;
  }
  // Building the tree leaves both queries closed afterwards.
  EXPECT_FALSE(cat.Module.miniinetkatquery.Active());
  EXPECT_FALSE(cat.Module.miniinetadressquery.Active());
}

}  // namespace
