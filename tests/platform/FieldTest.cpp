/*
 * Exercises field objects against TTestDataSet, a one-record dataset double. The tests cover
 * default fields made from definitions, persistent fields bound by name, write rules, validation
 * and change events, text formats, assignment across types, parameters, multi-field values, BLOB
 * streams, size checks, default fields set aside on close, and the date-time buffer form. Each
 * test first adds definitions, then opens. Before any write it calls Edit or sets a state
 * directly, because the double refuses writes in browse state. Failures are checked by their text
 * through RaisedMessage; messages raised with the dataset carry its name "Test" as a prefix.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FieldTestDataSet.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/Params.h"
#include "platform/rtl/VariantConvert.h"
#include "support/TestSupport.h"

namespace {

using data::EDatabaseError;
using fieldtest::TTestDataSet;

using testsupport::RaisedMessage;

// Four definitions give three fields because the hidden column makes none. FieldByName matches
// names in any case and raises on a miss, while FindField returns null.
TEST(FieldTest, DefaultFieldsComeFromDefinitionsAndGoWhenClosed) {
  TTestDataSet ds;
  // The fourth argument marks the definition required, which the field takes over, as the check on
  // ID shows.
  ds.FieldDefs().Add("ID", ftAutoInc, 0, true);
  ds.FieldDefs().Add("Name", ftString, 30);
  ds.FieldDefs().Add("Price", ftCurrency);
  ds.FieldDefs().Add("Hidden", ftInteger).SetAttributes(data::faHiddenCol);
  ds.Open();
  EXPECT_TRUE(ds.DefaultFields());
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_NE(dynamic_cast<data::TAutoIncField*>(&ds.Fields()[0]), nullptr);
  EXPECT_EQ(ds.FieldByName("name").Size(), 30);
  // FieldNo is the 1-based position of the definition, so Name, the second definition, gets 2.
  EXPECT_EQ(ds.FieldByName("NAME").FieldNo(), 2);
  EXPECT_TRUE(ds.FieldByName("ID").Required());
  EXPECT_EQ(ds.FindField("Hidden"), nullptr);
  EXPECT_EQ(RaisedMessage([&] { ds.FieldByName("Nope"); }), "Test: Field 'Nope' not found");
  EXPECT_EQ(RaisedMessage([&] { ds.Fields()[3]; }), "Test: Field index out of range");
  // The duplicate check ignores case, so "name" clashes with "Name".
  EXPECT_EQ(RaisedMessage([&] { ds.FieldDefs().Add("name", ftInteger); }), "Test: Duplicate name 'name' in TFieldDefs");
  // DefaultFields is true here, so Close destroys the fields it made and the count drops to 0.
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);

  // A hidden column among the others: each field still binds to its own column.
  TTestDataSet gap;
  gap.FieldDefs().Add("A", ftInteger);
  gap.FieldDefs().Add("Hidden", ftInteger).SetAttributes(data::faHiddenCol);
  gap.FieldDefs().Add("B", ftString, 4);
  gap.FieldDefs().Add("C", ftString, 8);
  gap.Open();
  ASSERT_EQ(gap.FieldCount(), 3);
  // FieldNo keeps counting the hidden definition: B is field index 1 but definition 3. The double
  // reads slot FieldNo - 1, so a compacted number would read the wrong column.
  EXPECT_EQ(gap.Fields()[0].FieldNo(), 1);
  EXPECT_EQ(gap.Fields()[1].FieldNo(), 3);
  EXPECT_EQ(gap.Fields()[2].FieldNo(), 4);
}

TEST(FieldTest, PersistentFieldsMadeInCodeBindByNameAndStay) {
  rtl::TComponent module;  // owns dataset and fields, as a data module does
  // The dataset is owned by module as well, but it is deleted by hand further down to show the
  // fields surviving it.
  auto* ds = new TTestDataSet(&module);
  ds->FieldDefs().Add("Datum", ftDate);
  ds->FieldDefs().Add("Kategorie", ftString, 100);
  ds->FieldDefs().Add("Favorit", ftBoolean);
  auto* favorit = new data::TBooleanField(&module);
  favorit->SetFieldName("Favorit");
  favorit->SetDataSet(ds);
  auto* kategorie = new data::TStringField(&module);
  kategorie->SetSize(100);
  kategorie->SetFieldName("Kategorie");
  kategorie->SetDataSet(ds);
  auto* calc = new data::TIntegerField(&module);
  calc->SetFieldName("Doubled");
  calc->SetFieldKind(data::fkCalculated);
  calc->SetDataSet(ds);
  // Open finds three fields already present, so it skips CreateFields and leaves DefaultFields
  // false.
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 3);
  EXPECT_EQ(ds->FindField("Datum"), nullptr);  // persistent fields choose the columns
  EXPECT_EQ(favorit->FieldNo(), 3);
  EXPECT_EQ(kategorie->FieldNo(), 2);
  // A calculated field has no column, so its FieldNo is -1; its value lives in the calculation
  // area at its Offset.
  EXPECT_EQ(calc->FieldNo(), -1);
  // The double keeps one has-value byte in front of each calculated value, so the area is DataSize
  // + 1 bytes; for this integer that is DataSize + 1 = 5 if DataSize is 4.
  EXPECT_EQ(ds->CalcFieldsSize(), calc->DataSize() + 1);
  EXPECT_EQ(RaisedMessage([&] { kategorie->SetFieldName("Other"); }),
            "Test: Cannot perform this operation on an open dataset");

  ds->Edit();
  kategorie->SetAsString("Rechnungen");
  favorit->SetAsBoolean(true);
  // In dsEdit the double writes a calculated field straight into its calculation area, so no error
  // is raised and the message is empty.
  EXPECT_EQ(RaisedMessage([&] { calc->SetAsInteger(1); }), "");  // the dataset stores calculated values too
  // In dsCalcFields the double stores the value but sends no deFieldChange.
  ds->SetState(data::dsCalcFields);
  calc->SetAsInteger(42);
  ds->SetState(data::dsBrowse);
  EXPECT_EQ(calc->AsInteger(), 42);
  EXPECT_EQ(kategorie->AsString(), "Rechnungen");
  ds->Close();
  // The fields are persistent, so Close keeps all three and only unbinds them.
  EXPECT_EQ(ds->FieldCount(), 3);

  // A field whose type differs from its definition is refused at binding.
  auto* wrong = new data::TIntegerField(&module);
  wrong->SetFieldName("Datum");
  wrong->SetDataSet(ds);
  // "expecting" names the field's type and "actual" the definition's type.
  EXPECT_EQ(RaisedMessage([&] { ds->Open(); }), "Test: Type mismatch for field 'Datum', expecting: Integer actual: Date");
  // Deleting the mismatched field lets the next Open get past the type check and reach the size
  // check.
  delete wrong;
  kategorie->SetSize(20);  // a text field must have its column's size
  // Here "expecting" is the field's size of 20 and "actual" the definition's size of 100.
  EXPECT_EQ(RaisedMessage([&] { ds->Open(); }), "Test: Size mismatch for field 'Kategorie', expecting: 20 actual: 100");
  kategorie->SetSize(100);
  EXPECT_EQ(RaisedMessage([&] {
              // The twin is deleted when SetDataSet raises, so the module is not left holding a
              // rejected field. The lowercase "favorit" still clashes with "Favorit".
              auto* twin = new data::TIntegerField(&module);
              try {
                twin->SetFieldName("favorit");
                twin->SetDataSet(ds);
              } catch (...) {
                delete twin;
                throw;
              }
            }),
            "Test: Duplicate field name 'favorit'");
  delete ds;  // persistent fields outlive their dataset, unbound
  EXPECT_EQ(kategorie->DataSet(), nullptr);
  // Without a dataset there is nothing to name in the message, so no "Test:" prefix appears.
  EXPECT_EQ(RaisedMessage([&] { kategorie->AsString(); }), "Field 'Kategorie' has no dataset");
}

TEST(FieldTest, WritesNeedAnEditingStateAndRespectReadOnly) {
  TTestDataSet ds;
  ds.FieldDefs().Add("N", ftInteger);
  ds.Open();
  data::TField& n = ds.FieldByName("N");
  // The dataset is in dsBrowse, so the double's SetFieldData raises SNotEditing.
  EXPECT_EQ(RaisedMessage([&] { n.SetAsInteger(1); }), "Test: Dataset not in edit or insert mode");
  n.SetReadOnly(true);
  ds.Edit();
  EXPECT_FALSE(n.CanModify());
  // ReadOnly makes CanModify false even in dsEdit, and both writes and Clear are refused.
  EXPECT_EQ(RaisedMessage([&] { n.SetAsInteger(1); }), "Field 'N' cannot be modified");
  EXPECT_EQ(RaisedMessage([&] { n.Clear(); }), "Field 'N' cannot be modified");
  ds.SetState(data::dsSetKey);  // key values may be set in read-only fields
  n.SetAsInteger(1);
  EXPECT_EQ(n.AsInteger(), 1);
}

TEST(FieldTest, ValidateSeesTheNewValueAndCanRefuseIt) {
  TTestDataSet ds;
  ds.FieldDefs().Add("Qty", ftInteger);
  ds.Open();
  data::TField& qty = ds.FieldByName("Qty");
  int seen = -1;
  int changes = 0;
  // The handler reads the incoming value through the field. The double calls Validate before
  // writing the slot, so raising here leaves 5 in place.
  qty.OnValidate = [&](data::TField& f) {
    seen = f.AsInteger();
    if (seen < 0) data::DatabaseError("Quantity must not be negative");
  };
  // OnChange fires once per accepted write; the refused -2 does not count.
  qty.OnChange = [&](data::TField&) { ++changes; };
  ds.Edit();
  qty.SetAsInteger(5);
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(RaisedMessage([&] { qty.SetAsInteger(-2); }), "Quantity must not be negative");
  EXPECT_EQ(seen, -2);
  EXPECT_EQ(qty.AsInteger(), 5);  // the refused value never reached the record
  EXPECT_EQ(changes, 1);
  // Edit copied the record before anything was written, so the old value of Qty is null.
  EXPECT_TRUE(qty.OldValue().IsNull());  // the record before Edit
  ds.Post();
  ds.Edit();
  qty.SetAsInteger(6);
  // Post leaves the snapshot alone; the next Edit copies the record holding 5 into it.
  EXPECT_EQ(rtl::VarToInteger(qty.OldValue()), 5);
  // Reading OldValue leaves the dataset in dsEdit.
  EXPECT_EQ(ds.State(), data::dsEdit);
}

TEST(FieldTest, TextsFollowFormatsAndEvents) {
  TTestDataSet ds;
  ds.FieldDefs().Add("Amount", ftFloat);
  ds.FieldDefs().Add("Datum", ftDate);
  ds.FieldDefs().Add("Flag", ftBoolean);
  ds.Open();
  ds.Edit();
  auto& amount = dynamic_cast<data::TFloatField&>(ds.FieldByName("Amount"));
  auto& datum = dynamic_cast<data::TDateField&>(ds.FieldByName("Datum"));
  auto& flag = dynamic_cast<data::TBooleanField&>(ds.FieldByName("Flag"));
  amount.SetAsFloat(1234.5);
  amount.SetDisplayFormat("#,##0.00");
  amount.SetEditFormat("0.0");
  // DisplayText applies DisplayFormat, giving 1,234.50. Text applies EditFormat "0.0", giving
  // 1234.5. AsString ignores both formats.
  EXPECT_EQ(amount.DisplayText(), "1,234.50");
  EXPECT_EQ(amount.Text(), "1234.5");
  EXPECT_EQ(amount.AsString(), "1234.5");
  datum.SetAsString("2024-03-05");
  datum.SetDisplayFormat("dd.mm.yyyy");
  EXPECT_EQ(datum.DisplayText(), "05.03.2024");
  EXPECT_EQ(datum.Text(), "2024-03-05");
  // The two texts separated by ';' are used for true and for false. SetText("n") reads as false,
  // and DisplayText then shows "Nein".
  flag.SetDisplayValues("Ja;Nein");
  flag.SetText("n");
  EXPECT_EQ(flag.DisplayText(), "Nein");
  EXPECT_FALSE(flag.AsBoolean());
  // The display flag selects between the two texts. For Text, the handler returns AsString, which
  // still uses the DisplayValues text "Nein".
  flag.OnGetText = [](data::TField& f, std::string& text, bool display) {
    text = display ? (f.AsBoolean() ? "X" : "-") : f.AsString();
  };
  EXPECT_EQ(flag.DisplayText(), "-");
  EXPECT_EQ(flag.Text(), "Nein");
  std::string typed;
  // The handler receives the typed text unchanged, including text that would not parse as a flag.
  flag.OnSetText = [&](data::TField&, const std::string& text) { typed = text; };
  flag.SetText("whatever");
  EXPECT_EQ(typed, "whatever");
}

TEST(FieldTest, AssignCopiesValuesAcrossTypesAndParamsTakeFields) {
  TTestDataSet src;
  src.FieldDefs().Add("A", ftInteger);
  src.FieldDefs().Add("B", ftMemo);
  src.FieldDefs().Add("C", ftString, 10);
  src.Open();
  src.Edit();
  src.FieldByName("A").SetAsInteger(12);
  src.FieldByName("B").SetAsString("memo text");
  TTestDataSet dst;
  dst.FieldDefs().Add("A", ftString, 5);
  dst.FieldDefs().Add("B", ftWideMemo);
  dst.FieldDefs().Add("C", ftFloat);
  dst.Open();
  dst.Edit();
  // The integer 12 is written as text into a string field of size 5.
  dst.FieldByName("A").Assign(src.FieldByName("A"));
  dst.FieldByName("B").Assign(src.FieldByName("B"));
  dst.FieldByName("C").SetAsFloat(1);
  // C was never set in the source, so it is null and assigning it clears the 1.
  dst.FieldByName("C").Assign(src.FieldByName("C"));  // null clears
  EXPECT_EQ(dst.FieldByName("A").AsString(), "12");
  EXPECT_EQ(dst.FieldByName("B").AsString(), "memo text");
  EXPECT_TRUE(dst.FieldByName("C").IsNull());

  // AssignValue picks the writer by the value's kind.
  data::TField& a = dst.FieldByName("A");
  a.AssignValue(rtl::Variant::FromBoolean(true));
  EXPECT_EQ(a.AsString(), "True");
  // 123456 has six digits, but the string field is 5 long, so it keeps "12345".
  a.AssignValue(rtl::Variant::FromInt64(123456));
  EXPECT_EQ(a.AsString(), "12345");
  a.AssignValue(rtl::Variant::Null());
  EXPECT_TRUE(a.IsNull());
  // A variant array matches no single writer and is refused.
  EXPECT_EQ(RaisedMessage([&] { a.AssignValue(rtl::VarArrayOf({rtl::Variant::FromInteger(1)})); }),
            "Invalid value for field 'A'");

  data::TParams params;
  // The parameter starts as ftUnknown named "x"; AssignField replaces the name, the type and the
  // value, and marks it bound.
  data::TParam& p = params.CreateParam(ftUnknown, "x", data::ptInput);
  p.AssignField(src.FieldByName("A"));
  EXPECT_EQ(p.Name(), "A");
  EXPECT_EQ(p.DataType(), ftInteger);
  EXPECT_EQ(p.AsInteger(), 12);
  EXPECT_TRUE(p.Bound());
  // A null field still passes its type: the parameter becomes null with ftString.
  p.AssignField(src.FieldByName("C"));
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.DataType(), ftString);
  // The type comes from the field (ftMemo) but the value from the variant.
  p.AssignFieldValue(src.FieldByName("B"), rtl::Variant::FromString("other"));
  EXPECT_EQ(p.DataType(), ftMemo);
  EXPECT_EQ(p.AsString(), "other");
  p.AssignToField(dst.FieldByName("A"));
  EXPECT_EQ(dst.FieldByName("A").AsString(), "other");
  // After Clear the parameter is null, and assigning it to a field clears that field.
  p.Clear();
  p.AssignToField(dst.FieldByName("A"));
  EXPECT_TRUE(dst.FieldByName("A").IsNull());
}

TEST(FieldTest, FieldValuesOfSeveralFieldsAreVariantArrays) {
  TTestDataSet ds;
  ds.FieldDefs().Add("Kat", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.FieldDefs().Add("Datum", ftDate);
  ds.Open();
  ds.Edit();
  // Names are separated by ';' and surrounding spaces are ignored; values are paired by list
  // position.
  ds.SetFieldValues("Kat; Name",
                    rtl::VarArrayOf({rtl::Variant::FromInteger(3), rtl::Variant::FromString("Brief")}));
  ds.SetFieldValues("Datum", rtl::Variant::FromString("2024-03-05"));
  // Items follow the order of the list, not the order of the definitions.
  const rtl::Variant v = ds.FieldValues("Name;Kat;Datum");
  ASSERT_TRUE(v.IsVariantArray());
  ASSERT_EQ(v.Items().size(), 3u);
  EXPECT_EQ(rtl::VarToStr(v.Items()[0]), "Brief");
  EXPECT_EQ(v.Items()[1].VarType(), rtl::varInteger);
  EXPECT_EQ(v.Items()[2].VarType(), rtl::varDate);
  EXPECT_EQ(rtl::VarToInteger(ds.FieldValues("kat")), 3);
  EXPECT_EQ(RaisedMessage([&] { ds.FieldValues("Kat;Nope"); }), "Test: Field 'Nope' not found");
  // A scalar cannot feed two names, and the message names the whole list.
  EXPECT_EQ(RaisedMessage([&] { ds.SetFieldValues("Kat;Name", rtl::Variant::FromInteger(1)); }),
            "Test: Number of values does not match the fields 'Kat;Name'");
  // Both Null and an empty Variant clear the field.
  ds.SetFieldValues("Kat;Name", rtl::VarArrayOf({rtl::Variant::Null(), rtl::Variant()}));
  EXPECT_TRUE(ds.FieldByName("Kat").IsNull());
  EXPECT_TRUE(ds.FieldByName("Name").IsNull());
}

TEST(FieldTest, BlobStreamsInTheirThreeModes) {
  TTestDataSet ds;
  ds.FieldDefs().Add("Data", ftBlob);
  ds.Open();
  auto& blob = dynamic_cast<data::TBlobField&>(ds.FieldByName("Data"));
  // Write modes need dsEdit or dsInsert; read mode does not.
  EXPECT_EQ(RaisedMessage([&] { ds.CreateBlobStream(&blob, data::bmWrite); }), "Test: Dataset not in edit or insert mode");
  ds.Edit();
  {
    // The value is handed back when the stream is destroyed at the end of this block.
    auto w = ds.CreateBlobStream(&blob, data::bmWrite);
    w->WriteBuffer("hello", 5);
  }
  EXPECT_EQ(blob.AsString(), "hello");
  {
    auto r = ds.CreateBlobStream(&blob, data::bmRead);
    char buffer[8] = {};
    EXPECT_EQ(r->Read(buffer, 8), 5);
    EXPECT_EQ(r->Write("x", 1), 0);  // a read stream takes nothing
    EXPECT_THROW(r->SetSize(0), EDatabaseError);
  }
  {
    // Read-write starts with the current "hello", and seeking to the end makes the write append to
    // it.
    auto rw = ds.CreateBlobStream(&blob, data::bmReadWrite);
    rw->Seek(0, rtl::soEnd);
    rw->WriteBuffer(" world", 6);
  }
  EXPECT_EQ(blob.AsString(), "hello world");
  // The list is cleared so that the check below counts only the write-open.
  ds.changed_fields.clear();
  {
    auto w = ds.CreateBlobStream(&blob, data::bmWrite);  // opening to write empties the value
  }
  EXPECT_TRUE(blob.IsNull());
  // That single deFieldChange comes from the stream's close callback writing the empty value back.
  EXPECT_EQ(ds.changed_fields.size(), 1u);

  blob.SetAsString("abc");
  rtl::TMemoryStream out;
  blob.SaveToStream(out);
  EXPECT_EQ(out.Size(), 3);
  rtl::TMemoryStream in;
  in.WriteBuffer("xyz!", 4);
  // LoadFromStream reads from the current position, so starting at 1 it loads "yz!", 3 bytes.
  in.SetPosition(1);
  blob.LoadFromStream(in);
  EXPECT_EQ(blob.AsString(), "yz!");
  EXPECT_EQ(blob.BlobSize(), 3);
  EXPECT_TRUE(blob.Modified());
  blob.Clear();
  EXPECT_TRUE(blob.IsNull());
  // A BLOB shows the fixed text "(Blob)" as its display text, even when null.
  EXPECT_EQ(blob.DisplayText(), "(Blob)");
}

TEST(FieldTest, SizesAndKindsAreChecked) {
  data::TStringField s;
  EXPECT_EQ(RaisedMessage([&] { s.SetSize(-1); }), "Invalid field size");
  data::TGuidField g;
  // A GUID field has a fixed size of 38 and refuses any other.
  EXPECT_EQ(g.Size(), 38);
  EXPECT_EQ(RaisedMessage([&] { g.SetSize(20); }), "Invalid field size");
  data::TIntegerField i;
  // An integer field takes no size at all.
  EXPECT_EQ(RaisedMessage([&] { i.SetSize(4); }), "Invalid field size");
  EXPECT_EQ(RaisedMessage([&] { i.SetFieldKind(data::fkAggregate); }), "Invalid FieldKind");
  data::TBCDField b;
  EXPECT_EQ(RaisedMessage([&] { b.SetSize(5); }), "Invalid field size");
  // An unnamed, unbound field reports an empty name.
  EXPECT_EQ(RaisedMessage([&] { (void)i.AsInteger(); }), "Field '' has no dataset");
  TTestDataSet ds;
  // A field needs a name before it can join a dataset.
  EXPECT_EQ(RaisedMessage([&] { i.SetDataSet(&ds); }), "Test: Field name missing");
  ds.FieldDefs().Add("U", ftCursor);
  EXPECT_EQ(RaisedMessage([&] { ds.Open(); }), "Test: Field 'U' is of an unknown type");
  // A definition without a name makes no field, and the fields made before it go
  // again: kept, they passed for the host's own and the next open made no others.
  TTestDataSet unnamed;
  unnamed.FieldDefs().Add("A", ftInteger);
  // AddFieldDef adds a definition with no name, which Open later refuses.
  unnamed.FieldDefs().AddFieldDef().SetDataType(ftInteger);
  EXPECT_EQ(RaisedMessage([&] { unnamed.Open(); }), "Test: Field name missing");
  EXPECT_FALSE(unnamed.Active());
  EXPECT_EQ(unnamed.FieldCount(), 0);
  unnamed.FieldDefs()[1].SetName("B");
  unnamed.Open();
  EXPECT_TRUE(unnamed.DefaultFields());
  ASSERT_EQ(unnamed.FieldCount(), 2);
  EXPECT_EQ(unnamed.Fields()[1].FieldName(), "B");
}

}  // namespace

namespace {

// Keeps a bytes column as the engine's record does: Size + 1 bytes, copied whole
// both ways.
class TColumnBytesDataSet : public TTestDataSet {
 public:
  // For bytes columns the whole stored column is copied, Size + 1 bytes, and the field always
  // counts as present. Other types go to the base double.
  bool GetFieldData(data::TField* f, void* buffer) override {
    if (f->DataType() != ftBytes) return TTestDataSet::GetFieldData(f, buffer);
    if (buffer != nullptr) std::memcpy(buffer, column_.data(), column_.size());
    return true;
  }
  void SetFieldData(data::TField* f, const void* buffer) override {
    if (f->DataType() == ftBytes && buffer != nullptr) {
      // With Size 4 the column holds 5 bytes. The base SetFieldData still runs afterwards, so the
      // state check, validation, slot and event all happen as usual.
      column_.resize(static_cast<std::size_t>(f->Size()) + 1);
      std::memcpy(column_.data(), buffer, column_.size());
    }
    TTestDataSet::SetFieldData(f, buffer);
  }

 private:
  std::vector<char> column_;
};

// Refuses every BLOB value handed back when its stream closes.
class TRefusingBlobDataSet : public TTestDataSet {
 public:
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField*, data::TBlobStreamMode mode) override {
    // Each stream starts empty, and its close callback always raises.
    return std::make_unique<data::TBlobMemoryStream>(mode, "", [this](const std::string&) {
      // Passing the dataset gives the message its "Test:" prefix.
      data::DatabaseError("Value refused", this);
    });
  }
};

}  // namespace

namespace {

// Closes as a dataset over a cursor does: its default fields are set aside.
class TKeepingDataSet : public TTestDataSet {
 public:
  // Mirrors Close, but default fields are set aside instead of destroyed.
  void CloseKeeping() {
    SetStateValue(data::dsInactive);
    BindFields(false);
    if (DefaultFields()) SetFieldsAside();
    SetDefaultFields(false);
  }
  // Gives a snapshot of field addresses so that tests can compare identity across a close and an
  // open.
  std::vector<const data::TField*> FieldList() const {
    return std::vector<const data::TField*>(Fields().begin(), Fields().end());
  }
  void DataEvent(data::TDataEvent e, std::intptr_t info) override {
    TTestDataSet::DataEvent(e, info);
    // Records the field count at each list change: 0 after a close, the full count after an open.
    if (e == data::deFieldListChange) list_changes_seen.push_back(FieldCount());
  }
  // The length of the field list at each deFieldListChange.
  std::vector<int> list_changes_seen;
};

}  // namespace

// A close sets the default fields aside; the next open takes them back only when
// the definitions would make the very same fields and nobody set anything on
// them. Otherwise fields of the new definitions, as made, are what it shows.
TEST(FieldTest, DefaultFieldsSetAsideComeBackOnlyAsTheyWereMade) {
  const auto define = [](data::TFieldDefs& defs) {
    defs.Clear();
    defs.Add("ID", ftInteger, 0, true);
    defs.Add("Name", ftString, 30);
    defs.Add("Price", ftFloat);
    defs.Add("Note", ftMemo);
  };
  // One scenario per entry: a change made while the fields are aside, and whether the old field
  // objects must come back.
  struct Case {
    const char* What;
    // Between the close and the open; Name: the field "Name" as set aside.
    std::function<void(TKeepingDataSet&, data::TField& Name)> Change;
    bool Back;  // the same field objects again
  };
  const Case cases[] = {
      {"nothing changed", [](TKeepingDataSet&, data::TField&) {}, true},
      {"the definitions read anew alike", [&](TKeepingDataSet& d, data::TField&) { define(d.FieldDefs()); }, true},
      {"a name's case", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[1].SetName("NAME"); }, false},
      {"a size", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[1].SetSize(31); }, false},
      {"a float type of the same field class", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[2].SetDataType(ftSingle); },
       false},
      {"required", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[0].SetRequired(false); }, false},
      {"read only", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[1].SetAttributes(data::faReadonly); }, false},
      {"a column hidden", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs()[2].SetAttributes(data::faHiddenCol); }, false},
      // The same fields, each bound to the definition one place further on.
      {"a hidden column in front", [](TKeepingDataSet& d, data::TField&) {
         // Every visible field moves one FieldNo on, yet the fields stay the same objects.
         data::TFieldDefs& defs = d.FieldDefs();
         defs.Clear();
         defs.Add("Hidden", ftInteger).SetAttributes(data::faHiddenCol);
         defs.Add("ID", ftInteger, 0, true);
         defs.Add("Name", ftString, 30);
         defs.Add("Price", ftFloat);
         defs.Add("Note", ftMemo);
       }, true},
      {"a column more", [](TKeepingDataSet& d, data::TField&) { d.FieldDefs().Add("More", ftInteger); }, false},
      {"the order", [](TKeepingDataSet& d, data::TField&) {
         d.FieldDefs().Clear();
         d.FieldDefs().Add("Name", ftString, 30);
         d.FieldDefs().Add("ID", ftInteger, 0, true);
         d.FieldDefs().Add("Price", ftFloat);
         d.FieldDefs().Add("Note", ftMemo);
       }, false},
      {"a label set meanwhile", [](TKeepingDataSet&, data::TField& n) { n.SetDisplayLabel("Label"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets a fresh dataset, so no earlier case leaves fields aside.
    TKeepingDataSet ds;
    define(ds.FieldDefs());
    ds.Open();
    // The pointer is taken before the close; the field it points to lives on while set aside, so
    // the label case can change it.
    data::TField* name = &ds.FieldByName("Name");
    const std::vector<const data::TField*> first = ds.FieldList();
    ds.CloseKeeping();
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(ds.FindField("Name"), nullptr);
    c.Change(ds, *name);
    ds.Open();
    EXPECT_TRUE(ds.DefaultFields());
    // (New fields may well come at the addresses of the old ones.)
    if (c.Back) {
      EXPECT_EQ(ds.FieldList(), first);
    }
    // Whatever came back, each field is what its definition makes, bound to it.
    int shown = 0;
    for (int i = 0; i < ds.FieldDefs().Count(); ++i) {
      const data::TFieldDef& def = ds.FieldDefs()[i];
      if (def.Attributes() & data::faHiddenCol) continue;
      ASSERT_LT(shown, ds.FieldCount());
      const data::TField& f = ds.Fields()[shown++];
      EXPECT_EQ(f.FieldName(), def.Name());
      // FieldNo counts hidden definitions, so it is i + 1, not shown + 1.
      EXPECT_EQ(f.FieldNo(), i + 1);
      EXPECT_EQ(f.Required(), def.Required());
      EXPECT_EQ(f.ReadOnly(), (def.Attributes() & data::faReadonly) != 0);
      // A fresh field's DisplayLabel equals its name; the label case shows a changed field is not
      // reused.
      EXPECT_EQ(f.DisplayLabel(), def.Name());
      if (def.DataType() == ftString) {
        EXPECT_EQ(f.Size(), def.Size());
      }
    }
    EXPECT_EQ(shown, ds.FieldCount());
    // The write checks that the fields shown are bound to the new record.
    ds.Edit();
    ds.FieldByName("ID").SetAsInteger(7);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
  }
}

// Fields set aside leave the list and come back to it in one go: a listener
// hears of each change and never sees the list half built.
TEST(FieldTest, FieldsSetAsideLeaveAndComeBackInOneGo) {
  TKeepingDataSet ds;
  ds.FieldDefs().Add("A", ftInteger);
  ds.FieldDefs().Add("B", ftString, 10);
  ds.FieldDefs().Add("C", ftFloat);
  ds.Open();
  const std::vector<const data::TField*> first = ds.FieldList();
  // Two rounds show that fields taken back can be set aside and returned again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ds.list_changes_seen.clear();
    ds.CloseKeeping();
    // The close sends exactly one list change, seen with the list already empty.
    EXPECT_EQ(ds.list_changes_seen, std::vector<int>{0});
    ds.list_changes_seen.clear();
    ds.Open();
    EXPECT_EQ(ds.FieldList(), first);
    // The open sends one list change, seen with all three fields in place.
    EXPECT_EQ(ds.list_changes_seen, std::vector<int>{3});
    EXPECT_EQ(ds.FieldByName("B").DataSet(), &ds);
  }
}

// Fields set aside belong to the dataset still: destroyed with it, or when the
// next open makes others; one a host moved to another dataset meanwhile stays
// there.
TEST(FieldTest, FieldsSetAsideAreTheDatasetsToDestroy) {
  TTestDataSet other;
  data::TField* moved = nullptr;
  {
    TKeepingDataSet ds;
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("B", ftString, 10);
    ds.Open();
    moved = &ds.FieldByName("B");
    ds.CloseKeeping();
    // B leaves the set-aside group for another dataset, so ds must make a new B on the next open.
    moved->SetDataSet(&other);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_NE(&ds.Fields()[1], moved);
    EXPECT_EQ(other.FindField("B"), moved);
    // The dataset is destroyed while its fields are set aside.
    ds.CloseKeeping();
    // Destroyed with the fields still aside; the moved one goes with its owner.
  }
  // Other's list is empty once ds is gone, so the moved field did not outlive it.
  EXPECT_EQ(other.FieldCount(), 0);
  TKeepingDataSet again;
  again.FieldDefs().Add("A", ftInteger);
  again.Open();
  again.CloseKeeping();
  // DestroyFields frees the set-aside fields, so the next open makes a new field.
  again.DestroyFields();
  again.Open();
  EXPECT_EQ(again.FieldCount(), 1);
}

TEST(FieldTest, BytesBuffersHoldTheColumnFormAndRefusedBlobsRaise) {
  TColumnBytesDataSet ds;
  ds.FieldDefs().Add("B", ftBytes, 4);
  ds.FieldDefs().Add("Data", ftBlob);
  ds.Open();
  ds.Edit();
  data::TField& bytes = ds.FieldByName("B");
  // The 4-byte value goes through TColumnBytesDataSet's 5-byte column and comes back unchanged.
  bytes.SetAsBytes("abcd");
  EXPECT_EQ(bytes.AsBytes(), "abcd");

  TRefusingBlobDataSet refusing;
  refusing.FieldDefs().Add("Data", ftBlob);
  refusing.Open();
  refusing.Edit();
  auto& blob = dynamic_cast<data::TBlobField&>(refusing.FieldByName("Data"));
  // The raise comes from the stream's close callback inside SetAsString.
  EXPECT_EQ(RaisedMessage([&] { blob.SetAsString("abc"); }), "Test: Value refused");
  // The refused value leaves the field unmodified.
  EXPECT_FALSE(blob.Modified());
}

TEST(FieldTest, CopyTFieldValueCopiesAcrossTypes) {
  TTestDataSet src;
  src.FieldDefs().Add("Big", ftLargeint);
  src.FieldDefs().Add("Wide", ftWideMemo);
  src.FieldDefs().Add("Bytes", ftBlob);
  src.FieldDefs().Add("None", ftInteger);
  src.Open();
  src.Edit();
  src.FieldByName("Big").SetAsLargeInt(1099511627777);  // 2^40 + 1
  src.FieldByName("Wide").SetAsString("äb");
  src.FieldByName("Bytes").SetAsBytes(std::string("x\0y", 3));
  TTestDataSet dst;
  dst.FieldDefs().Add("Big", ftLargeint);
  dst.FieldDefs().Add("Text", ftString, 20);
  dst.FieldDefs().Add("Small", ftInteger);
  dst.FieldDefs().Add("Blob", ftBlob);
  dst.FieldDefs().Add("Memo", ftMemo);
  dst.Open();
  dst.Edit();
  data::CopyTFieldValue(src.FieldByName("Big"), dst.FieldByName("Big"));
  EXPECT_EQ(dst.FieldByName("Big").AsLargeInt(), 1099511627777);
  data::CopyTFieldValue(src.FieldByName("Big"), dst.FieldByName("Text"));
  EXPECT_EQ(dst.FieldByName("Text").AsString(), "1099511627777");
  dst.FieldByName("Small").SetAsInteger(5);
  // 2^40 + 1 lies outside the 32-bit range, so the copy raises and the 5 stays.
  EXPECT_EQ(RaisedMessage([&] { data::CopyTFieldValue(src.FieldByName("Big"), dst.FieldByName("Small")); }),
            "1099511627777 is not a valid value for field 'Small'. The allowed range is -2147483648 to 2147483647");
  EXPECT_EQ(dst.FieldByName("Small").AsInteger(), 5);
  // A wide memo into a BLOB keeps its stored bytes; into a memo its text.
  data::CopyTFieldValue(src.FieldByName("Wide"), dst.FieldByName("Blob"));
  // The stored form uses two bytes per character, with a zero byte after ä and after b.
  EXPECT_EQ(dst.FieldByName("Blob").AsBytes(), std::string("\xE4\0b\0", 4));
  data::CopyTFieldValue(src.FieldByName("Wide"), dst.FieldByName("Memo"));
  EXPECT_EQ(dst.FieldByName("Memo").AsString(), "äb");
  data::CopyTFieldValue(src.FieldByName("Bytes"), dst.FieldByName("Blob"));
  EXPECT_EQ(dst.FieldByName("Blob").AsBytes(), std::string("x\0y", 3));
  // A null source makes the destination null, whether it is a number or a BLOB.
  data::CopyTFieldValue(src.FieldByName("None"), dst.FieldByName("Small"));
  EXPECT_TRUE(dst.FieldByName("Small").IsNull());
  data::CopyTFieldValue(src.FieldByName("None"), dst.FieldByName("Blob"));
  EXPECT_TRUE(dst.FieldByName("Blob").IsNull());
}

TEST(FieldTest, DateTimeBufferFormCountsTimeForwardFromMidnight) {
  // Milliseconds per day.
  constexpr double day = 86400000.0;
  struct Case {
    double value;
    double msecs;
  };
  const Case cases[] = {
      {0, 693594 * day},
      {-1.25, 693593 * day + day / 4},        // 1899-12-29 06:00
      {45356.5, (45356 + 693594) * day + day / 2},
      {-693593, day},                         // 0001-01-01
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data::DateTimeToMSecs(c.value), c.msecs) << c.value;
    EXPECT_EQ(data::MSecsToDateTime(c.msecs), c.value) << c.value;
  }
  // -0.5 and 0.5 both stand for 1899-12-30 12:00.
  EXPECT_EQ(data::DateTimeToMSecs(-0.5), 693594 * day + day / 2);
  // -693594 lies before the first day and raises.
  EXPECT_THROW(data::DateTimeToMSecs(-693594), rtl::EConvertError);
  // Negative millisecond counts raise.
  EXPECT_THROW(data::MSecsToDateTime(-1), rtl::EConvertError);
  // A day count above the allowed range raises as well.
  EXPECT_THROW(data::MSecsToDateTime(3652060 * day), rtl::EConvertError);
}
