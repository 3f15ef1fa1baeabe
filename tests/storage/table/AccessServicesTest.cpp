// The constraint that a unique or primary index implies, and the design-mode flag.
#include "engine/storage/table/ZDXAccessServices.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/values/ZDXBaseDefs.h"

namespace {

// Builds an index named IX with object id 17 over columns A and Bb, the second descending, so the
// test can check which of these facts the constraint copies.
std::unique_ptr<TZDXIndexDef> MakeIndex(bool Primary, bool Unique) {
  auto made = std::make_unique<TZDXIndexDef>();
  TZDXIndexDef& index = *made;
  index.SetName("IX");
  index.SetObjectID(17);
  index.SetPrimary(Primary);
  index.SetUnique(Unique);
  index.AssignByNames({"A", "Bb"}, {"", "DESC"}, {"", ""});
  return made;
}

TEST(AddConstraintForIndexDef, PrimaryUniqueAndPlainIndexes) {
  TZDXConstraintDefs defs;
  TZDXConstraintDefUnique* pk = AddConstraintForIndexDef(*MakeIndex(true, true), defs);
  ASSERT_NE(pk, nullptr);
  EXPECT_EQ(pk->ConstraintType(), ctPK);
  // The name is the constraint kind followed by each column name after a $ sign, so a primary
  // index on A and Bb gives C_PK$A$Bb.
  EXPECT_EQ(pk->Name(), "C_PK$A$Bb");
  EXPECT_EQ(pk->IndexName, "IX");
  EXPECT_EQ(pk->IndexObjectID, 17);
  ASSERT_EQ(pk->Columns.size(), 2u);
  EXPECT_EQ(pk->Columns[1].ColumnName, "Bb");
  // The index was assigned by names only, so the constraint's column carries object id 0.
  EXPECT_EQ(pk->Columns[1].ColumnObjectID, 0);

  TZDXConstraintDefUnique* unique = AddConstraintForIndexDef(*MakeIndex(false, true), defs);
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->ConstraintType(), ctUnique);
  EXPECT_EQ(unique->Name(), "C_Unique$A$Bb");

  // An index that is neither primary nor unique yields no constraint and adds nothing, so the list
  // keeps only the two made above.
  EXPECT_EQ(AddConstraintForIndexDef(*MakeIndex(false, false), defs), nullptr);
  EXPECT_EQ(defs.Count(), 2);
}

TEST(AddConstraintForIndexDef, LongNamesAreCut) {
  TZDXIndexDef index;
  index.SetUnique(true);
  const std::string column(200, 'c');
  index.AssignByNames({column, column}, {"", ""}, {"", ""});
  TZDXConstraintDefs defs;
  TZDXConstraintDefUnique* c = AddConstraintForIndexDef(index, defs);
  ASSERT_NE(c, nullptr);
  // Untrimmed, the name would be 9 + 200 + 1 + 200 = 410 characters; it is cut to 255, keeping its
  // start.
  EXPECT_EQ(c->Name().size(), 255u);
  EXPECT_EQ(c->Name().substr(0, 10), "C_Unique$c");
}

TEST(DesignMode, NeverSeen) {
  // Nothing in these tests sets the flag, so it must still read false.
  EXPECT_FALSE(ZDXDesignModeSeen);
}

}  // namespace
