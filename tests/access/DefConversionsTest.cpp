// Advanced field and index definitions and the conversions between the
// framework's, the advanced and the engine's definitions.
#include "engine/access/base/ZDXDefConversions.h"

#include <gtest/gtest.h>

#include <functional>

#include "DataSetSupport.h"
#include "engine/foundation/ZDXExcept.h"
#include "platform/rtl/ConvertError.h"

namespace {

using dst::NativeError;

// Table fields ID, Name, Amount with object ids 11, 12, 13.
void TableFields(TZDXFieldDefs& Fields) {
  // Describes each column by name, advanced type and size; the size is only meaningful for the
  // string column, and the others pass 0.
  const struct {
    const char* name;
    TZDXAdvancedFieldType type;
    std::int32_t size;
  } cols[] = {{"ID", aftAutoInc, 0}, {"Name", aftString, 30}, {"Amount", aftDouble, 0}};
  for (const auto& c : cols) {
    // AddCreated appends first, so Count() already includes the new field. ID therefore gets
    // object id 10 + 1 = 11, Name 12 and Amount 13. Their field numbers are 0, 1 and 2.
    TZDXFieldDef* f = Fields.AddCreated();
    f->SetName(c.name);
    f->SetFieldDefDataType(c.type, c.size);
    f->SetObjectID(10 + Fields.Count());
    f->SetFieldNoReference(Fields.Count() - 1);
  }
}

// Items may be separated by ';' or ',' and each one is trimmed. An empty item is kept when it is
// leading or inner, but a single trailing empty item is dropped: "a;" yields only "a".
TEST(FieldListToStrings, SplitsTrimsAndKeepsInnerEmptyItems) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a, b,c", {"a", "b", "c"}},
      {" a ; b ", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {"a;", {"a"}},
      {"30;;5", {"30", "", "5"}},
  };
  // Streaming the input text names the failing case, because one loop covers them all.
  for (const auto& c : cases) EXPECT_EQ(FieldListToStrings(c.text), c.items) << c.text;
}

// Each case lists what every index column should receive: its descending flag, its case flag and
// its maximum indexed size.
TEST(FillZDXIndexDef, ColumnsTakeOrderCaseAndIndexedSize) {
  TZDXFieldDefs fields;
  TableFields(fields);
  // The options apply to every column unless desc or caseIns names some of the columns. Only those
  // named columns then get the flag, and names match in any letter case.
  const struct {
    const char* fields;
    data::TIndexOptions options;
    const char* desc;
    const char* caseIns;
    const char* sizes;
    std::vector<bool> descending;
    std::vector<bool> insensitive;
    std::vector<std::int32_t> indexed;
  } cases[] = {
      {"ID;Name;Amount", 0, "", "", "30;;5", {false, false, false}, {false, false, false}, {30, 20, 5}},
      {"ID;Name;Amount", 0, "", "", "", {false, false, false}, {false, false, false}, {20, 20, 20}},
      {"ID;Name;Amount", 0, "", "", "7", {false, false, false}, {false, false, false}, {7, 20, 20}},
      {"id, name,amount", data::ixDescending, "", "", "", {true, true, true}, {false, false, false}, {20, 20, 20}},
      {"ID;Name", data::ixDescending, "name", "", "", {false, true}, {false, false}, {20, 20}},
      {"ID;Name", data::ixCaseInsensitive, "", "", "", {false, false}, {true, true}, {20, 20}},
      {"ID;Name", 0, "", "NAME", "", {false, false}, {false, true}, {20, 20}},
  };
  // In "30;;5" the empty middle item falls back to 20. A short list like "7" gives 20 to the
  // columns after it, and an empty list gives 20 to every column.
  for (const auto& c : cases) {
    TZDXIndexDef index;
    FillZDXIndexDef(index, "IX", c.fields, c.options, false, c.desc, c.caseIns, c.sizes, fields);
    ASSERT_EQ(index.ColumnCount(), static_cast<std::int32_t>(c.descending.size())) << c.fields;
    for (std::int32_t i = 0; i < index.ColumnCount(); ++i) {
      EXPECT_EQ(index.GetIndexColumn(i)->Descending, c.descending[i]) << c.fields << " " << i;
      EXPECT_EQ(index.GetIndexColumn(i)->CaseInsensitive, c.insensitive[i]) << c.fields << " " << i;
      EXPECT_EQ(index.GetIndexColumn(i)->MaxIndexedSize, c.indexed[i]) << c.fields << " " << i;
    }
  }
  // Primary and unique come from the options, Temporary comes from the true argument, and the
  // index type is B-tree.
  TZDXIndexDef index;
  FillZDXIndexDef(index, "PK", "ID", data::ixPrimary | data::ixUnique, true,
                  "", "", "", fields);
  EXPECT_TRUE(index.Primary());
  EXPECT_TRUE(index.Unique());
  EXPECT_TRUE(index.Temporary());
  EXPECT_EQ(index.IndexType(), itBTree);
}

// Each bad input is expected to raise its own native error code. A size list that is not a number
// surfaces as the runtime's conversion error rather than a native code.
TEST(FillZDXIndexDef, RefusesBadDefinitions) {
  TZDXFieldDefs fields;
  TableFields(fields);
  TZDXIndexDef index;
  // An empty index name.
  EXPECT_EQ(NativeError([&] { FillZDXIndexDef(index, "", "ID", 0, false, "", "", "", fields); }), 20048);
  // An empty field list.
  EXPECT_EQ(NativeError([&] { FillZDXIndexDef(index, "IX", "", 0, false, "", "", "", fields); }), 20049);
  // A field name that does not exist among the table fields.
  EXPECT_EQ(NativeError([&] { FillZDXIndexDef(index, "IX", "ID;Nope", 0, false, "", "", "", fields); }), 20050);
  EXPECT_THROW(FillZDXIndexDef(index, "IX", "ID", 0, false, "", "", "x", fields), rtl::EConvertError);
}

// The index definitions pass from advanced to engine, back to advanced, then to the framework and
// back to advanced. The test checks which facts survive each step.
TEST(IndexDefConversions, DescendingOptionRoundTripsThroughTheColumnLists) {
  TZDXFieldDefs fields;
  TableFields(fields);
  TZDXAdvIndexDefs adv;
  adv.Add("IX_DESC", "Name;Amount", data::ixDescending);
  adv.Add("PK", "ID", data::ixPrimary | data::ixUnique, false, "", "", "");
  // Here Add's fourth argument marks the index temporary; the next three are the descending
  // fields, the case-insensitive fields and the indexed sizes.
  adv.Add("IX_CI", "Name", 0, true, "", "Name", "40");
  TZDXIndexDefs engine;
  AdvIndexDefsToZDXIndexDefs(adv, engine, fields);
  // The descending option is spread onto each column of IX_DESC, not kept as a single index flag.
  ASSERT_EQ(engine.Count(), 3);
  EXPECT_TRUE(engine.GetIndexDef(0)->GetIndexColumn(0)->Descending);
  EXPECT_TRUE(engine.GetIndexDef(0)->GetIndexColumn(1)->Descending);

  TZDXAdvIndexDefs back;
  // The stale entry is gone after the conversion, since the count is exactly 3, so the target list
  // is replaced rather than appended to.
  back.Add("stale", "ID", 0);
  ZDXIndexDefsToAdvIndexDefs(engine, back);
  ASSERT_EQ(back.Count(), 3);
  const TZDXAdvIndexDef& d = *back.Defs(0);
  EXPECT_EQ(d.Fields, "Name;Amount");
  EXPECT_EQ(d.DescFields, "Name;Amount");
  EXPECT_EQ(d.CaseInsFields, "");
  // The conversion writes each column's indexed size out, including the default of 20 that applied
  // because no sizes were given.
  EXPECT_EQ(d.MaxIndexedSizes, "20;20");
  // Descending now lives in DescFields, so Options carries no ixDescending bit. Primary and unique
  // do stay in Options.
  EXPECT_EQ(d.Options, 0);
  EXPECT_EQ(back.Defs(1)->Options, data::ixPrimary | data::ixUnique);
  EXPECT_TRUE(back.Defs(2)->Temporary);
  EXPECT_EQ(back.Defs(2)->CaseInsFields, "Name");
  EXPECT_EQ(back.Defs(2)->MaxIndexedSizes, "40");

  // Because DescFields names every indexed column, the framework index gets ixDescending back.
  // CaseInsFields "Name" on IX_CI likewise yields ixCaseInsensitive.
  data::TIndexDefs framework;
  AdvIndexDefsToIndexDefs(back, framework);
  ASSERT_EQ(framework.Count(), 3);
  EXPECT_TRUE(framework[0].HasOption(data::ixDescending));
  EXPECT_FALSE(framework[0].HasOption(data::ixCaseInsensitive));
  EXPECT_FALSE(framework[1].HasOption(data::ixDescending));
  EXPECT_TRUE(framework[1].HasOption(data::ixPrimary));
  EXPECT_TRUE(framework[2].HasOption(data::ixCaseInsensitive));

  // The framework definition has no slot for indexed sizes or for the temporary flag, so both come
  // back empty or false.
  TZDXAdvIndexDefs again;
  IndexDefsToAdvIndexDefs(framework, again);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Defs(0)->DescFields, "Name;Amount");
  EXPECT_EQ(again.Defs(2)->MaxIndexedSizes, "");
  EXPECT_FALSE(again.Defs(2)->Temporary);
}

// An engine index of several columns lists each column's flags apart, and the
// framework's options follow from whether its lists name exactly the indexed
// columns: trimmed, with ASCII letters in either case (other bytes exactly).
TEST(IndexDefConversions, ColumnListsAndTheOptionsDrawnFromThem) {
  TZDXFieldDefs fields;
  TableFields(fields);
  TZDXAdvIndexDefs adv;
  // The columns get mixed flags: ID and Amount are descending, Name and Amount are
  // case-insensitive, and every column has its own size.
  adv.Add("IX_MIX", "ID;Name;Amount", 0, false, "ID;Amount", "Name;Amount", "8;40;16");
  TZDXIndexDefs engine;
  AdvIndexDefsToZDXIndexDefs(adv, engine, fields);
  TZDXAdvIndexDefs back;
  ZDXIndexDefsToAdvIndexDefs(engine, back);
  ASSERT_EQ(back.Count(), 1);
  // Each per-column flag comes back as a list naming just the flagged columns, in index order.
  EXPECT_EQ(back.Defs(0)->Fields, "ID;Name;Amount");
  EXPECT_EQ(back.Defs(0)->DescFields, "ID;Amount");
  EXPECT_EQ(back.Defs(0)->CaseInsFields, "Name;Amount");
  EXPECT_EQ(back.Defs(0)->MaxIndexedSizes, "8;40;16");

  // Whole lists are trimmed, including tab, CR and LF, but spaces inside an item still count. A
  // list naming more columns than are indexed, or a prefix of a name, does not match. A difference
  // in a non-ASCII byte also fails, while a difference only in ASCII letter case matches.
  const struct {
    const char* fields;
    const char* desc;
    const char* caseIns;
    bool descending;
    bool caseInsensitive;
  } cases[] = {
      {"Name;Amount", " name;AMOUNT ", "", true, false},
      {"Name", "Name;Amount", "\tNAME\r\n", false, true},
      {"Name;Amount", "Name; Amount", "Name;Amoun", false, false},
      {"N\xC3\xA4me", "N\xC3\x84ME", "n\xC3\xA4ME", false, true},
      {"Name", "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " / " + c.desc + " / " + c.caseIns);
    TZDXAdvIndexDefs one;
    one.Add("IX", c.fields, 0, false, c.desc, c.caseIns, "");
    data::TIndexDefs framework;
    AdvIndexDefsToIndexDefs(one, framework);
    ASSERT_EQ(framework.Count(), 1);
    EXPECT_EQ(framework[0].HasOption(data::ixDescending), c.descending);
    EXPECT_EQ(framework[0].HasOption(data::ixCaseInsensitive), c.caseInsensitive);
    // DescFields is carried over verbatim, untrimmed, even when it did not earn the option.
    EXPECT_EQ(framework[0].DescFields(), c.desc);
  }
}

// With the second argument true, Assign drops IX_T, which is flagged temporary, and
// idx_temporary_1, which is flagged false but skipped by its name.
TEST(AdvIndexDefs, AssignSkipsTemporaryIndexesByFlagAndByName) {
  TZDXAdvIndexDefs source;
  source.Add("IX_A", "ID", 0);
  source.Add("idx_temporary_1", "ID", 0, false);
  source.Add("IX_T", "ID", 0, true);
  TZDXAdvIndexDefs copy;
  copy.Assign(source, true);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Defs(0)->Name, "IX_A");
  // A false argument copies all three definitions and replaces the earlier copy.
  copy.Assign(source, false);
  EXPECT_EQ(copy.Count(), 3);
  // Find and DeleteIndexDef match names regardless of case. Deleting an absent name raises 20190.
  EXPECT_EQ(copy.Find("ix_t"), copy.Defs(2));
  copy.DeleteIndexDef("IDX_TEMPORARY_1");
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(NativeError([&] { copy.DeleteIndexDef("nope"); }), 20190);
}

// Find needs the whole name, in any case, and a prefix finds nothing. Deleting a name that was
// already removed raises 30349.
TEST(AdvFieldDefs, FindAndDeleteIgnoreCase) {
  TZDXAdvFieldDefs defs;
  defs.Add("ID", aftAutoInc, 0, true);
  defs.Add("Name", aftString, 30, false);
  EXPECT_EQ(defs.Find("NAME"), defs.Defs(1));
  EXPECT_EQ(defs.Find("nam"), nullptr);
  defs.DeleteFieldDef("NAME");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(NativeError([&] { defs.DeleteFieldDef("Name"); }), 30349);
}

// Add's later arguments here are required, then the compression algorithm and mode.
TEST(FieldDefConversions, AdvancedToEngineOrdersConstraintsAndSkipsColumnOnesWhenTemporary) {
  TZDXAdvFieldDefs adv;
  TZDXAdvFieldDef* id = adv.Add("ID", aftAutoInc, 0, true);
  id->AutoincInitialValue = 100;
  id->AutoincIncrement = 5;
  id->AutoincCycled = true;
  TZDXAdvFieldDef* name = adv.Add("Name", aftString, 30, true, caZLIB, 2);
  name->DefaultValue().SetAsAnsiString("none");
  // A block size of 0 is expected to come out as 102400 in the engine definition.
  name->BLOBBlockSize = 0;
  TZDXAdvFieldDef* amount = adv.Add("Amount", aftDouble, 0, false);
  amount->MinValue().SetAsDouble(0);

  TZDXFieldDefs fields;
  TableFields(fields);  // the index columns must exist
  TZDXIndexDefs indexes;
  // PK and UQ yield constraints, but the plain index IX yields none.
  FillZDXIndexDef(*indexes.AddCreated(), "PK", "ID", data::ixPrimary | data::ixUnique, false, "", "", "", fields);
  FillZDXIndexDef(*indexes.AddCreated(), "IX", "Name", 0, false, "", "", "", fields);
  FillZDXIndexDef(*indexes.AddCreated(), "UQ", "Name;Amount", data::ixUnique, false, "", "", "", fields);

  TZDXFieldDefs engine;
  TZDXConstraintDefs constraints;
  // The constraints come out in this order: not-null for each required column in column order,
  // then a check for Amount's minimum value, then PK, then unique.
  AdvFieldDefsToZDXFieldDefs(adv, engine, indexes, constraints, false);
  ASSERT_EQ(engine.Count(), 3);
  EXPECT_EQ(engine.GetDef(0)->AutoincInitialValue(), 100);
  EXPECT_EQ(engine.GetDef(0)->AutoincIncrement(), 5);
  EXPECT_TRUE(engine.GetDef(0)->AutoincCycled());
  EXPECT_EQ(engine.GetDef(1)->BLOBCompressionAlgorithm(), acaZLIB);
  EXPECT_EQ(engine.GetDef(1)->BLOBCompressionMode(), 2);
  EXPECT_EQ(engine.GetDef(1)->BLOBBlockSize(), 102400);
  EXPECT_EQ(engine.GetDef(1)->DefaultValue().AsAnsiString(), "none");
  const std::vector<TZDXConstraintType> order = {ctNotNull, ctNotNull, ctCheck, ctPK, ctUnique};
  ASSERT_EQ(constraints.Count(), static_cast<std::int32_t>(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(constraints.GetDef(static_cast<std::int32_t>(i))->ConstraintType(), order[i]) << i;
  EXPECT_EQ(static_cast<TZDXConstraintDefNotNull*>(constraints.GetDef(1))->ColumnName, "Name");
  // Constraint names are the kind joined to the column names with '$'.
  EXPECT_EQ(constraints.GetDef(3)->Name(), "C_PK$ID");
  EXPECT_EQ(constraints.GetDef(4)->Name(), "C_Unique$Name$Amount");

  // With the final argument true the constraint list is rebuilt, not appended to. The column
  // constraints (not-null and check) are left out, so two constraints remain with PK first.
  AdvFieldDefsToZDXFieldDefs(adv, engine, indexes, constraints, true);
  ASSERT_EQ(constraints.Count(), 2);
  EXPECT_EQ(constraints.GetDef(0)->ConstraintType(), ctPK);
}

TEST(FieldDefConversions, OpenCursorDefinitionsToAdvancedAndFramework) {
  TZDXFieldDefs all;
  TableFields(all);
  // A GUID column is added with size 38 and object id 14 at field number 3.
  TZDXFieldDef* guid = all.AddCreated();
  guid->SetName("G");
  guid->SetFieldDefDataType(aftGuid, 38);
  guid->SetObjectID(14);
  guid->SetFieldNoReference(3);
  all.GetDef(1)->SetBLOBCompressionAlgorithm(acaBZIP);
  // The cursor shows Name, ID and G (a projection); Amount is hidden.
  TZDXFieldDefs visible;
  // Each visible definition is a copy of the full one, and its field number points back to the
  // definition's position in all.
  for (std::int32_t n : {1, 0, 3}) {
    TZDXFieldDef* v = visible.AddCreated();
    v->Assign(*all.GetDef(n));
    v->SetFieldNoReference(n);
  }
  TZDXConstraintDefs constraints;
  // Constraints refer to columns by object id, not by name or position.
  constraints.AddNotNull()->ColumnObjectID = 11;  // ID
  constraints.AddNotNull()->ColumnObjectID = 12;  // Name
  constraints.AddNotNull()->ColumnObjectID = 13;  // Amount: not visible
  TZDXConstraintDefCheck* check = constraints.AddCheck();
  check->ColumnObjectID = 12;
  check->MinValue().SetAsAnsiString("A");
  constraints.AddPK();

  TZDXAdvFieldDefs adv;
  // The advanced list follows the cursor's order. Required comes from a not-null whose object id
  // matches, and the check's minimum fills MinValue while MaxValue stays null.
  ZDXFieldDefsToAdvFieldDefs(visible, all, constraints, adv);
  ASSERT_EQ(adv.Count(), 3);
  EXPECT_EQ(adv.Defs(0)->Name, "Name");
  EXPECT_EQ(adv.Defs(0)->ObjectID, 12);
  EXPECT_EQ(adv.Defs(0)->Size, 30);
  EXPECT_TRUE(adv.Defs(0)->Required);
  EXPECT_EQ(adv.Defs(0)->MinValue().AsAnsiString(), "A");
  EXPECT_TRUE(adv.Defs(0)->MaxValue().IsNull());
  EXPECT_EQ(adv.Defs(0)->BLOBCompressionAlgorithm, caBZIP);
  EXPECT_TRUE(adv.Defs(1)->Required);
  EXPECT_EQ(adv.Defs(2)->DataType, aftGuid);
  // The GUID's size of 38 is not carried over; the advanced definition has size 0.
  EXPECT_EQ(adv.Defs(2)->Size, 0);
  EXPECT_FALSE(adv.Defs(2)->Required);

  data::TFieldDefs framework;
  // The framework list is built only from the visible definitions and the constraints.
  ZDXFieldDefsToFieldDefs(visible, constraints, framework);
  ASSERT_EQ(framework.Count(), 3);
  EXPECT_EQ(framework[0].DataType(), ftString);
  EXPECT_EQ(framework[0].Size(), 30);
  EXPECT_TRUE(framework[0].Required());
  EXPECT_EQ(framework[1].DataType(), ftAutoInc);
  EXPECT_FALSE(framework[1].Required());  // autoincrement columns are filled by the engine
  EXPECT_EQ(framework[2].DataType(), ftGuid);
  EXPECT_EQ(framework[2].Size(), 0);

  // Converted again into the same list (a query opened again), after each change
  // the list reads as a fresh conversion does; the changes add up.
  auto describe = [](const data::TFieldDefs& Defs) {
    // The string joins every property a conversion sets, plus the host-side ones, so any
    // difference between two lists shows up in it.
    std::string d;
    for (int i = 0; i < Defs.Count(); ++i)
      d += Defs[i].Name() + ":" + std::to_string(Defs[i].DataType()) + ":" + std::to_string(Defs[i].Size()) +
           ":" + std::to_string(Defs[i].Attributes()) + ":" + std::to_string(Defs[i].Precision()) + ":" +
           std::to_string(Defs[i].InternalCalcField()) + ";";
    return d;
  };
  // The changes run cumulatively on one list. Host-side edits such as attributes, precision, the
  // calculated flag or an added definition must be undone by the next conversion.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"name case", [&] { visible.GetDef(0)->SetName("NAME"); }},
      {"size", [&] { visible.GetDef(0)->SetFieldSize(31); }},
      {"type", [&] { visible.GetDef(1)->SetFieldDefDataType(aftInteger, 0); }},
      {"required lost", [&] { constraints.Delete(0); }},
      {"required again", [&] { constraints.AddNotNull()->ColumnObjectID = 11; }},
      {"host's attribute", [&] { framework[2].SetAttributes(data::faReadonly); }},
      {"host's precision", [&] { framework[0].SetPrecision(4); }},
      {"host's calculation", [&] { framework[1].SetInternalCalcField(true); }},
      {"host's definition", [&] { framework.Add("Extra", ftInteger); }},
  };
  // Each step compares the reused list against a conversion into an empty list.
  for (const auto& [what, change] : changes) {
    change();
    ZDXFieldDefsToFieldDefs(visible, constraints, framework);
    data::TFieldDefs fresh;
    ZDXFieldDefsToFieldDefs(visible, constraints, fresh);
    EXPECT_EQ(describe(framework), describe(fresh)) << what;
  }
  // Removing the not-null on ID and then adding it back leaves Name's constraint in force. The
  // renamed column and the changed type also show through.
  EXPECT_TRUE(framework[0].Required());
  EXPECT_EQ(framework[0].Name(), "NAME");
  EXPECT_EQ(framework[1].DataType(), ftInteger);

  // The check an open makes before the conversion refuses alike.
  EXPECT_EQ(NativeError([&] { CheckConstraintsForAdvFieldDefs(all, constraints); }), 0);
  // A constraint on an object id that matches no column is refused with the same code, whether by
  // the conversion or by the standalone check.
  TZDXConstraintDefs bad;
  // An unmatched not-null gives 30032.
  bad.AddNotNull()->ColumnObjectID = 99;
  EXPECT_EQ(NativeError([&] { ZDXFieldDefsToAdvFieldDefs(visible, all, bad, adv); }), 30032);
  EXPECT_EQ(NativeError([&] { CheckConstraintsForAdvFieldDefs(all, bad); }), 30032);
  // An unmatched check gives 30031.
  bad.Clear();
  bad.AddCheck()->ColumnObjectID = 99;
  EXPECT_EQ(NativeError([&] { ZDXFieldDefsToAdvFieldDefs(visible, all, bad, adv); }), 30031);
  EXPECT_EQ(NativeError([&] { CheckConstraintsForAdvFieldDefs(all, bad); }), 30031);
}

// Name, type, size and required survive the round trip from framework to advanced and back.
TEST(FieldDefConversions, FrameworkAndAdvancedRoundTrip) {
  data::TFieldDefs framework;
  framework.Add("ID", ftAutoInc, 0, true);
  framework.Add("Title", ftString, 40, false);
  framework.Add("When", ftDateTime, 0, false);
  framework.Add("Body", ftMemo, 0, false);
  TZDXAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(framework, adv);
  ASSERT_EQ(adv.Count(), 4);
  EXPECT_EQ(adv.Defs(0)->DataType, aftAutoInc);
  EXPECT_TRUE(adv.Defs(0)->Required);
  EXPECT_EQ(adv.Defs(1)->Size, 40);
  // A memo gets the default block size of 102400.
  EXPECT_EQ(adv.Defs(3)->BLOBBlockSize, 102400);
  data::TFieldDefs back;
  AdvFieldDefsToFieldDefs(adv, back);
  ASSERT_EQ(back.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back[i].Name(), framework[i].Name());
    EXPECT_EQ(back[i].DataType(), framework[i].DataType());
    EXPECT_EQ(back[i].Size(), framework[i].Size());
    EXPECT_EQ(back[i].Required(), framework[i].Required());
  }
  TZDXFieldDefs engine;
  FieldDefsToZDXFieldDefs(framework, engine);
  ASSERT_EQ(engine.Count(), 4);
  // A framework string becomes an engine varchar, and a memo keeps the advanced memo type.
  EXPECT_EQ(engine.GetDef(1)->BaseFieldType(), bftVarchar);
  EXPECT_EQ(engine.GetDef(3)->AdvancedFieldType(), aftMemo);
  // FieldDefExists matches a whole name in any case.
  EXPECT_TRUE(FieldDefExists(framework, "title"));
  EXPECT_FALSE(FieldDefExists(framework, "titl"));

  // A framework type with no advanced counterpart raises 30289.
  data::TFieldDefs unknown;
  unknown.Add("X", ftADT);
  EXPECT_EQ(NativeError([&] { FieldDefsToAdvFieldDefs(unknown, adv); }), 30289);
}

TEST(FieldDefConversions, CompressionAlgorithmMapping) {
  EXPECT_EQ(ZDXToCompressionAlgorithm(acaNone), caNone);
  EXPECT_EQ(ZDXToCompressionAlgorithm(acaZLIB), caZLIB);
  EXPECT_EQ(ZDXToCompressionAlgorithm(acaBZIP), caBZIP);
  EXPECT_EQ(ZDXToCompressionAlgorithm(acaPPM), caPPM);
  // A value outside the known algorithms maps to caNone instead of failing.
  EXPECT_EQ(ZDXToCompressionAlgorithm(static_cast<TZDXCompressionAlgorithm>(9)), caNone);
}

}  // namespace
