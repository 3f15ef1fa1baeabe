/*
 * Tests the field and index definition lists a dataset owns: lookup by name and by field list,
 * name uniqueness, lazy reading from the host dataset, renumbering, and copying with Assign.
 * IndexedDataSet adds an index list bound to itself. It also counts how often that list asks it to
 * read index definitions.
 */
#include <gtest/gtest.h>

#include "FieldTestDataSet.h"
#include "platform/data/IndexDefs.h"

namespace {

using data::TIndexDefs;

class IndexedDataSet : public fieldtest::TTestDataSet {
 public:
  // Passing this makes the dataset the host that the list calls UpdateIndexDefs on when its
  // contents must be read.
  TIndexDefs index_defs{this};
  int index_reads = 0;
  void UpdateIndexDefs() override { ++index_reads; }
};

TEST(DefinitionsTest, FindIndexForFieldsPrefersExactListsThenLeadingFields) {
  IndexedDataSet ds;
  TIndexDefs& defs = ds.index_defs;
  defs.Add("idxPrimary", "ID", data::ixPrimary | data::ixUnique);
  defs.Add("ByNameDesc", "Name", data::ixDescending);
  defs.Add("ByCatName", "Kat_ID;Name;Datum", 0);
  defs.Add("ByCat", "Kat_ID", data::ixCaseInsensitive);
  defs.Add("ByExpr", "Name", data::ixExpression).SetExpression("UPPER(Name)");
  defs.Add("", "Datum", 0);
  defs.Add("", "Datum;ID", 0);  // empty names may repeat

  struct Case {
    const char* fields;
    const char* index;  // "" for none
  };
  const Case cases[] = {
      {"ID", "idxPrimary"},
      {"id", "idxPrimary"},
      {"Kat_ID", "ByCat"},             // exact beats the longer index that starts with it
      {"kat_id ; NAME", "ByCatName"},  // leading fields, blanks and case ignored
      {"Kat_ID,Name,Datum", "ByCatName"},
      {"Name", ""},                    // descending and expression indexes do not serve
      {"Kat_I", ""},                   // names compare whole
      {"Datum;ID", ""},                // found, but without a name
      {"ID;Kat_ID", ""},
  };
  for (const Case& c : cases) {
    data::TIndexDef* def = defs.GetIndexForFields(c.fields, false);
    // The unnamed index cannot be told apart by Name, so this row is checked by its field list
    // instead.
    if (std::string(c.fields) == "Datum;ID") {
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Fields(), "Datum;ID");
      continue;
    }
    EXPECT_EQ(def == nullptr ? "" : def->Name(), c.index) << c.fields;
  }
  EXPECT_EQ(defs.GetIndexForFields("Kat_ID;Name", true), nullptr);  // only ByCat is case-insensitive
  EXPECT_EQ(defs.GetIndexForFields("Kat_ID", true)->Name(), "ByCat");
  // The throwing lookup returns the unnamed index too, matched here by its single field.
  EXPECT_EQ(defs.FindIndexForFields("Datum").Fields(), "Datum");
  try {
    defs.FindIndexForFields("Nothing");
    FAIL();
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Test: No index for fields 'Nothing'");
  }
  EXPECT_EQ(ds.index_reads, 1);  // read once; up to date afterwards
  // Marking the list stale makes the next Update call the host again.
  defs.SetUpdated(false);
  defs.Update();
  EXPECT_EQ(ds.index_reads, 2);
}

TEST(DefinitionsTest, DefinitionsReportHostChangesAndCopy) {
  IndexedDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger, 0, true);
  data::TFieldDef& name = ds.FieldDefs().AddFieldDef();
  name.SetName("Name");
  name.SetDataType(ftString);
  name.SetSize(50);
  // Add and each of the three setters report a change to the host, hence at least four.
  EXPECT_GE(ds.def_changes, 4);
  // Field numbers follow position from 1, and Find matches names without regard to case.
  EXPECT_EQ(name.FieldNo(), 2);
  EXPECT_EQ(ds.FieldDefs().Find("NAME").Size(), 50);
  // Renaming to a name that differs from ID only in case counts as a duplicate.
  EXPECT_THROW(name.SetName("id"), data::EDatabaseError);
  try {
    ds.FieldDefs().Find("x");
    FAIL();
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Test: Field 'x' not found");
  }
  ds.FieldDefs().Update();
  ds.FieldDefs().Update();
  // Field definitions are read from the host only on the first Update.
  EXPECT_EQ(ds.init_field_defs_calls, 1);

  data::TFieldDefs copy;
  copy.Assign(ds.FieldDefs());
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy[0].Required());
  EXPECT_EQ(copy[1].DataType(), ftString);
  // Deleting the first definition renumbers the rest, so Name moves from 2 to 1.
  copy.Delete(0);
  EXPECT_EQ(copy[0].FieldNo(), 1);

  ds.index_defs.Add("PK", "ID", data::ixPrimary);
  data::TIndexDef& idx = ds.index_defs.AddIndexDef();
  idx.SetFields("Name;ID");
  idx.SetDescFields("Name");
  idx.SetCaseInsFields("Name");
  // A list made without a dataset serves as a plain copy target.
  TIndexDefs indexCopy;
  indexCopy.Assign(ds.index_defs);
  EXPECT_EQ(indexCopy[1].DescFields(), "Name");
  EXPECT_TRUE(indexCopy.Find("pk").HasOption(data::ixPrimary));
  EXPECT_THROW(indexCopy.Find("nope"), data::EDatabaseError);
  // Index names are unique regardless of case, so pk collides with PK.
  EXPECT_THROW(ds.index_defs.Add("pk", "Name", 0), data::EDatabaseError);
}

}  // namespace
