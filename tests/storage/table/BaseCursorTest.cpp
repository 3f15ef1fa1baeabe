// The cursor base: field access for datasets with its type mappings, field values,
// projections, index names, saved positions; the session's named objects.
#include "engine/storage/table/ZDXBaseCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/storage/table/FakeCursor.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseFieldData.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/ByteOrder.h"
#include "support/ZDXTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedCode;

// Gives the bytes of v in little-endian order, the form the tests put into records and field
// buffers.
template <typename T>
Bytes CursorLE(T v) {
  Bytes b(sizeof(T));
  rtl::WriteLE<T>(b.data(), v);
  return b;
}

// Copies the first ten bytes of the long double's in-memory form, the size an extended field takes
// in a record.
Bytes Extended(long double v) {
  Bytes b(10);
  std::memcpy(b.data(), &v, 10);
  return b;
}

// One declared type: what a record holds and what a dataset's field buffer holds.
struct Mapping {
  // Used as the test's name suffix.
  const char* name;
  TZDXAdvancedFieldType type;
  std::int32_t size;
  // The bytes of the value inside a record, exactly MemoryDataSize long.
  Bytes stored;
  // The bytes of the same value in a dataset's field buffer, which may be wider than the stored
  // form.
  Bytes framework;
};

class FieldAccess : public ::testing::TestWithParam<Mapping> {};

// Reads the stored form into a field buffer and expects the framework form, then writes the
// framework form back and expects the stored bytes and a cleared NULL bit.
TEST_P(FieldAccess, ReadsAndWritesTheFrameworkForm) {
  const Mapping& m = GetParam();
  TZDXFieldDefs defs;
  defs.AddCreated()->SetFieldDefDataType(aftInteger, 0);  // field 0 shifts the offset
  TZDXFieldDef* f = defs.AddCreated();
  f->SetFieldDefDataType(m.type, m.size);
  defs.RecalcFieldOffsets();
  // The stored bytes are copied at the field's offset, so they must match the field's memory size
  // exactly.
  ASSERT_EQ(static_cast<std::size_t>(f->MemoryDataSize()), m.stored.size());

  // Unwritten bytes are 0xAA, so any byte of another field that leaks into the result stands out.
  Bytes record(static_cast<std::size_t>(defs.GetMemoryRecordBufferSize()), 0xAA);
  std::memcpy(record.data() + f->MemoryOffset(), m.stored.data(), m.stored.size());
  SetNullBit(false, 1, record.data());
  // Sixteen bytes is more than any framework form here needs; only the prefix of framework length
  // is compared.
  Bytes out(16, 0xCC);
  EXPECT_TRUE(GetFieldDataFromBuffer(1, defs, out.data(), record.data()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(m.framework.size())), m.framework);

  Bytes written(record.size(), 0);
  // The NULL bit starts set, so the check below proves that writing a value clears it.
  SetNullBit(true, 1, written.data());
  SetFieldDataToBuffer(1, defs, m.framework.data(), written.data());
  EXPECT_FALSE(GetNullBit(1, written.data()));
  EXPECT_EQ(Bytes(written.begin() + f->MemoryOffset(),
                  written.begin() + f->MemoryOffset() + f->MemoryDataSize()),
            m.stored);
}

// Zero-pads the text to size, so "abc" with size 6 gives a, b, c and three zero bytes.
Bytes CursorText(const char* t, std::size_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), t, std::strlen(t));
  return b;
}

// Cardinal 0xFFFFFFFF widens to 4294967295 in 64 bits, not to -1; a string of size 5 is stored in
// 6 bytes, one for the terminator.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldAccess,
    ::testing::Values(
        Mapping{"ShortintWidensWithSign", aftShortint, 0, CursorLE<std::int8_t>(-5),
                CursorLE<std::int16_t>(-5)},
        Mapping{"CardinalWidensUnsigned", aftCardinal, 0, CursorLE<std::uint32_t>(0xFFFFFFFFu),
                CursorLE<std::uint64_t>(0xFFFFFFFFull)},
        Mapping{"SingleWidensToDouble", aftSingle, 0, CursorLE<float>(1.5f), CursorLE<double>(1.5)},
        Mapping{"ExtendedRoundsToDouble", aftExtended, 0, Extended(-2.25L),
                CursorLE<double>(-2.25)},
        Mapping{"SmallintAsStored", aftSmallint, 0, CursorLE<std::int16_t>(-300),
                CursorLE<std::int16_t>(-300)},
        Mapping{"LargeintAsStored", aftLargeint, 0, CursorLE<std::int64_t>(-1),
                CursorLE<std::int64_t>(-1)},
        Mapping{"WordAsStored", aftWord, 0, CursorLE<std::uint16_t>(65535),
                CursorLE<std::uint16_t>(65535)},
        Mapping{"DoubleAsStored", aftDouble, 0, CursorLE<double>(3.5), CursorLE<double>(3.5)},
        Mapping{"StringAsStored", aftString, 5, CursorText("abc", 6), CursorText("abc", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading a NULL field returns false and leaves the caller's buffer as it was; a nil buffer only
// asks whether the field holds a value; a nil record raises.
TEST(FieldAccessRules, NullReadLeavesTheBufferAndNilBufferOnlyTests) {
  TZDXFieldDefs defs;
  defs.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  defs.RecalcFieldOffsets();
  Bytes record(static_cast<std::size_t>(defs.GetMemoryRecordBufferSize()), 0);
  SetNullBit(true, 0, record.data());
  Bytes out(4, 0x5A);
  EXPECT_FALSE(GetFieldDataFromBuffer(0, defs, out.data(), record.data()));
  EXPECT_EQ(out, Bytes(4, 0x5A));
  EXPECT_FALSE(GetFieldDataFromBuffer(0, defs, nullptr, record.data()));
  SetNullBit(false, 0, record.data());
  EXPECT_TRUE(GetFieldDataFromBuffer(0, defs, nullptr, record.data()));
  EXPECT_EQ(RaisedCode([&] { GetFieldDataFromBuffer(0, defs, out.data(), nullptr); }),
            ZDXErrGetFieldNilRecord.Code);
}

// For text fields an empty value stores NULL rather than an empty string.
TEST(FieldAccessRules, EmptyTextAndNilBufferStoreNull) {
  TZDXFieldDefs defs;
  defs.AddCreated()->SetFieldDefDataType(aftString, 4);
  defs.AddCreated()->SetFieldDefDataType(aftWideString, 4);
  defs.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  defs.RecalcFieldOffsets();
  Bytes record(static_cast<std::size_t>(defs.GetMemoryRecordBufferSize()), 0);
  const Bytes zeros(16, 0);
  // All NULL bits are cleared first, so a NULL bit seen afterwards comes from the write.
  for (std::int32_t i = 0; i < 3; ++i) SetNullBit(false, i, record.data());
  SetFieldDataToBuffer(0, defs, zeros.data(), record.data());
  SetFieldDataToBuffer(1, defs, zeros.data(), record.data());
  EXPECT_TRUE(GetNullBit(0, record.data()));
  EXPECT_TRUE(GetNullBit(1, record.data()));
  // Zero bytes are a value for a number; only a nil buffer makes it NULL.
  SetFieldDataToBuffer(2, defs, zeros.data(), record.data());
  EXPECT_FALSE(GetNullBit(2, record.data()));
  SetFieldDataToBuffer(2, defs, nullptr, record.data());
  EXPECT_TRUE(GetNullBit(2, record.data()));
}

// With one field, 1 is one past the end; -1 and the smallest int32 check the lower bound, and get
// and set each raise their own code.
TEST(FieldAccessRules, FieldNumbersOutsideEitherBoundAreRefused) {
  TZDXFieldDefs defs;
  defs.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  defs.RecalcFieldOffsets();
  Bytes record(16, 0), out(8, 0);
  for (std::int32_t no : {1, -1, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(RaisedCode([&] { GetFieldDataFromBuffer(no, defs, out.data(), record.data()); }),
              ZDXErrGetFieldInvalidFieldNo.Code);
    EXPECT_EQ(RaisedCode([&] { SetFieldDataToBuffer(no, defs, out.data(), record.data()); }),
              ZDXErrSetFieldInvalidFieldNo.Code);
  }
}

// A length of 0 compares nothing and is true; the arrays agree on two bytes and differ on the
// third.
TEST(FieldAccessRules, CompareMemory) {
  const std::uint8_t a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
  EXPECT_TRUE(CompareMemory(a, b, 0));
  EXPECT_TRUE(CompareMemory(a, b, 2));
  EXPECT_FALSE(CompareMemory(a, b, 3));
  EXPECT_EQ(RaisedCode([&] { CompareMemory(nullptr, b, 1); }), ZDXErrCompareFieldsNilFirst.Code);
  EXPECT_EQ(RaisedCode([&] { CompareMemory(a, nullptr, 1); }), ZDXErrCompareFieldsNilSecond.Code);
}

// A cursor over (ID integer, NAME string(10), PRICE double).
class CursorBase : public ::testing::Test {
 protected:
  // Object ids come out as 101, 102 and 103, since Count already includes the field just added.
  void SetUp() override {
    auto add = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = cursor.EditFieldDefs().AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
      f->SetObjectID(cursor.FieldDefs().Count() + 100);
    };
    add("ID", aftInteger, 0);
    add("NAME", aftString, 10);
    add("PRICE", aftDouble, 0);
    // The layout must exist before a record buffer is allocated, because the allocation size comes
    // from it.
    cursor.InitLayout();
    record = cursor.AllocateRecordBuffer();
    cursor.SetCurrentRecordBuffer(record);
  }
  void TearDown() override { cursor.FreeRecordBuffer(record); }

  fake::Cursor cursor;
  std::uint8_t* record = nullptr;
};

TEST_F(CursorBase, RecordBufferEndsWithTheBookmark) {
  // Null bitmap 1 byte, 4 + 11 + 8 bytes of fields, then record id and flag byte.
  EXPECT_EQ(cursor.FieldValuesOffset(), 1);
  // 1 + 4 + 11 + 8 = 24: the bookmark starts right after the last field, and the key shares that
  // offset.
  EXPECT_EQ(cursor.BookmarkOffset(), 24);
  EXPECT_EQ(cursor.KeyOffset(), 24);
  // The key buffer runs 6 bytes past the bookmark offset; the record adds one more byte, and with
  // no calculated fields those start at the end, 31.
  EXPECT_EQ(cursor.KeyBufferSize(), 30);
  EXPECT_EQ(cursor.RecordBufferSize(), 31);
  EXPECT_EQ(cursor.RecordSize(), 31);
  EXPECT_EQ(cursor.CalculatedFieldsOffset(), 31);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(record), 31);
  // A freshly allocated record is all zero bytes.
  EXPECT_TRUE(std::all_of(record, record + 31, [](std::uint8_t b) { return b == 0; }));
}

// 3 is one past the last of the three fields and -1 is below the first; each access path raises
// its own code, and table and visible numbering are told apart.
TEST_F(CursorBase, VisibleFieldNumbersAreCheckedOnBothSides) {
  std::int32_t v = 7;
  for (std::int32_t no : {3, -1}) {
    EXPECT_EQ(RaisedCode([&] { cursor.GetFieldData(no, &v, record); }),
              ZDXErrCursorGetFieldDataNo.Code);
    EXPECT_EQ(RaisedCode([&] { cursor.SetFieldData(no, &v, record); }),
              ZDXErrCursorSetFieldDataNo.Code);
    TZDXVariant value;
    EXPECT_EQ(RaisedCode([&] { cursor.GetFieldValue(value, no, true); }),
              ZDXErrCursorGetValueTableNo.Code);
    EXPECT_EQ(RaisedCode([&] { cursor.GetFieldValue(value, no, false); }),
              ZDXErrCursorGetValueVisibleNo.Code);
    value.SetAsInteger(1);
    EXPECT_EQ(RaisedCode([&] { cursor.SetFieldValue(value, no, true, nullptr); }),
              ZDXErrCursorSetValueTableNo.Code);
    EXPECT_EQ(RaisedCode([&] { cursor.SetFieldValue(value, no, false, nullptr); }),
              ZDXErrCursorSetValueVisibleNo.Code);
  }
}

TEST_F(CursorBase, FieldValuesThroughAProjection) {
  // Field names match without regard to case, so price finds PRICE; an empty alias keeps the
  // field's own name, and the alias KEY renames ID while still pointing at table field 0.
  cursor.ApplyProjection({"price", "ID"}, {"", "KEY"});
  ASSERT_EQ(cursor.VisibleFieldDefs().Count(), 2);
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(0)->Name(), "PRICE");
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(1)->Name(), "KEY");
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(1)->FieldNoReference(), 0);

  TZDXVariant in;
  in.SetAsAnsiString("12");  // cast to the field's type on the way in
  // Visible field 1 is ID, so reading table field 0 below sees the value written through the
  // projection.
  cursor.SetFieldValue(in, 1, false, nullptr);
  TZDXVariant out;
  cursor.GetFieldValue(out, 0, true);
  EXPECT_EQ(out.DataType(), bftSignedInt32);
  EXPECT_EQ(out.AsInteger(), 12);
  std::int32_t viaData = 0;
  // GetFieldData takes the visible number too: visible 1 reads ID.
  EXPECT_TRUE(cursor.GetFieldData(1, &viaData, record));
  EXPECT_EQ(viaData, 12);

  // A variant with a type but no value counts as NULL, and writing it sets the NULL bit of table
  // field 0.
  TZDXVariant none(bftSignedInt32);
  cursor.SetFieldValue(none, 1, false, nullptr);
  cursor.GetFieldValue(out, 1, false);
  EXPECT_TRUE(out.IsNull());
  EXPECT_TRUE(GetNullBit(0, record));
}

TEST_F(CursorBase, ATooLongTextLeavesTheFieldAsItWas) {
  TZDXVariant v;
  v.SetAsAnsiString("short");
  cursor.SetFieldValue(v, 1, true, nullptr);
  TZDXVariant longer;
  longer.SetAsAnsiString("much longer than ten");
  // Twenty characters do not fit NAME's 10, so the write raises before it changes the stored
  // value.
  EXPECT_EQ(RaisedCode([&] { cursor.SetFieldValue(longer, 1, true, nullptr); }),
            ZDXErrVariantBufferSizeExceeded.Code);
  TZDXVariant out;
  cursor.GetFieldValue(out, 1, true);
  EXPECT_EQ(out.AsAnsiString(), "short");
}

TEST_F(CursorBase, ProjectionAliases) {
  // A repeated alias gets _1, _2 and so on added, in the order the fields appear.
  cursor.ApplyProjection({"ID", "NAME", "PRICE"}, {"X", "X", "X"});
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(0)->Name(), "X");
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(1)->Name(), "X_1");
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(2)->Name(), "X_2");
  // Each projection replaces the previous one, so the X aliases are gone.
  cursor.ApplyProjection({"ID", "NAME"}, {"", ""});
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(0)->Name(), "ID");
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(1)->Name(), "NAME");
  // All candidates taken: the last one tried.
  cursor.ApplyProjection({"ID", "NAME"}, {"NAME", "ID"});
  // The third field asks for A, which is still free after A_1 and A_2, so it keeps A.
  cursor.ApplyProjection({"ID", "NAME", "PRICE"}, {"A_1", "A_2", "A"});
  EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(2)->Name(), "A");

  // One field name against no aliases is refused for unequal lengths, an empty list for being
  // empty, and an unknown name for naming no field.
  EXPECT_EQ(RaisedCode([&] { cursor.ApplyProjection({"ID"}, {}); }),
            ZDXErrCursorProjectionLengths.Code);
  EXPECT_EQ(RaisedCode([&] { cursor.ApplyProjection({}, {}); }), ZDXErrCursorProjectionEmpty.Code);
  EXPECT_EQ(RaisedCode([&] {
              cursor.ApplyProjection({"ID", "NOPE"}, {"", ""});
            }),
            ZDXErrCursorProjectionNoField.Code);
  // What was made before the error stays.
  EXPECT_EQ(cursor.VisibleFieldDefs().Count(), 1);
}

// For a non-NULL string, bytes after the terminator are zeroed; for a NULL string, the whole field
// is zeroed; non-string fields are left as they are.
TEST_F(CursorBase, ClearStringFieldsGarbage) {
  TZDXFieldDefs& defs = cursor.EditFieldDefs();
  const std::int32_t off = defs.GetDef(1)->MemoryOffset();
  std::memset(record + off, 'z', 11);
  // Copies "ab" with its terminator, so the 'z' bytes from the fourth byte on are the garbage to
  // clear.
  std::memcpy(record + off, "ab", 3);
  SetNullBit(false, 1, record);
  cursor.ClearStringFieldsGarbage(record);
  EXPECT_EQ(Bytes(record + off, record + off + 11), CursorText("ab", 11));
  std::memset(record + off, 'z', 11);
  SetNullBit(true, 1, record);
  rtl::WriteLE<std::int32_t>(record + defs.GetDef(0)->MemoryOffset(), -1);
  cursor.ClearStringFieldsGarbage(record);
  EXPECT_EQ(Bytes(record + off, record + off + 11), Bytes(11, 0));
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(record + defs.GetDef(0)->MemoryOffset()), -1);
}

// With no fields there is no NULL bitmap: the key buffer is just the 6 bookmark bytes, and the
// record adds the flag byte to make 7.
TEST(CursorLayout, WithoutFieldsOnlyTheBookmark) {
  fake::Cursor cursor;
  cursor.InitLayout();
  EXPECT_EQ(cursor.FieldValuesOffset(), 0);
  EXPECT_EQ(cursor.KeyBufferSize(), 6);
  EXPECT_EQ(cursor.RecordBufferSize(), 7);
}

// A wide string of size 3 takes 8 bytes, four two-byte characters including the terminator; here
// the character a and the terminator are followed by four bytes of garbage.
TEST(CursorWideText, GarbageBehindTheTerminatingCharacterIsCleared) {
  fake::Cursor cursor;
  cursor.EditFieldDefs().AddCreated()->SetFieldDefDataType(aftWideString, 3);
  cursor.InitLayout();
  std::uint8_t* record = cursor.AllocateRecordBuffer();
  const std::int32_t off = cursor.FieldDefs().GetDef(0)->MemoryOffset();
  const Bytes filled = {'a', 0, 0, 0, 'x', 'x', 'x', 'x'};
  std::memcpy(record + off, filled.data(), filled.size());
  cursor.ClearStringFieldsGarbage(record);
  EXPECT_EQ(Bytes(record + off, record + off + 8), (Bytes{'a', 0, 0, 0, 0, 0, 0, 0}));
  cursor.FreeRecordBuffer(record);
  // FreeRecordBuffer also sets the caller's pointer to null.
  EXPECT_EQ(record, nullptr);
}

// The index name is looked up without regard to case; an unknown name is kept but gives id -1, and
// so does an empty name.
TEST_F(CursorBase, IndexNameGivesTheIndexID) {
  TZDXIndexDef* index = cursor.IndexDefsForTest().AddCreated();
  index->SetName("BY_NAME");
  index->SetObjectID(42);
  cursor.SetIndexName("by_name");
  EXPECT_EQ(cursor.IndexID(), 42);
  EXPECT_TRUE(cursor.IsIndexApplied());
  cursor.SetIndexName("NOPE");
  EXPECT_EQ(cursor.IndexID(), -1);
  EXPECT_EQ(cursor.IndexName(), "NOPE");
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.IndexID(), -1);
}

TEST_F(CursorBase, SavedPositionComesBack) {
  // 70000 does not fit in 16 bits and 0xFFFE is near the 16-bit top, so both parts of the id must
  // survive the round trip.
  cursor.CurrentRecordID = {70000, 0xFFFE};
  cursor.FirstPosition = false;
  cursor.LastPosition = true;
  void* pos = cursor.SavePosition();
  // Changes both position flags and the record id, so only RestorePosition can bring the saved
  // values back.
  cursor.InternalFirst();
  cursor.CurrentRecordID = {1, 2};
  cursor.RestorePosition(pos);
  cursor.FreePosition(pos);
  // FreePosition also sets the caller's pointer to null.
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(cursor.CurrentRecordID, (TZDXPageItemID{70000, 0xFFFE}));
  EXPECT_FALSE(cursor.FirstPosition);
  EXPECT_TRUE(cursor.LastPosition);
}

TEST_F(CursorBase, ViewRestrictions) {
  EXPECT_FALSE(cursor.IsViewRestricted());
  std::uint8_t* start = cursor.AllocateKeyRecordBuffer();
  // A range with only a start key still counts as applied.
  cursor.ApplyRange(start, nullptr, 1, 0, true, false);
  EXPECT_TRUE(cursor.IsRangeApplied());
  EXPECT_TRUE(cursor.RangeStartExclusive());
  cursor.ResetRange();
  EXPECT_FALSE(cursor.IsRangeApplied());
  MemoryManager.FreeAndNillMem(start);  // the range never owned it
  cursor.FilterRecord = [](const std::uint8_t*, void*) { return true; };
  EXPECT_TRUE(cursor.IsFilterApplied());
  // The filter is removed again, so the final check shows the distinct count alone restricts the
  // view.
  cursor.FilterRecord = nullptr;
  cursor.SetDistinctFieldCount(1);
  EXPECT_TRUE(cursor.IsViewRestricted());
}

TEST_F(CursorBase, KeyBufferStartsAsAnEmptyRecord) {
  std::uint8_t* key = cursor.AllocateKeyRecordBuffer();
  std::memset(key, 0xEE, static_cast<std::size_t>(cursor.KeyBufferSize()));
  // The 0xEE fill shows that initialising the key overwrites the whole buffer.
  cursor.InternalInitKeyBuffer(key);
  // The one-byte bitmap has its three low bits set, one per field.
  EXPECT_EQ(key[0], 0x07);  // three NULL fields
  EXPECT_TRUE(std::all_of(key + 1, key + cursor.KeyBufferSize(), [](auto b) { return b == 0; }));
  MemoryManager.FreeAndNillMem(key);
}

TEST_F(CursorBase, RenameField) {
  // The old name matches without regard to case, and the new name is stored as given.
  cursor.RenameField("name", "TITLE");
  EXPECT_EQ(cursor.FieldDefs().GetDef(1)->Name(), "TITLE");
  EXPECT_EQ(RaisedCode([&] { cursor.RenameField("NAME", "X"); }), ZDXErrCursorRenameNoField.Code);
  // id matches the ID field without regard to case, so the new name clashes with another field.
  EXPECT_EQ(RaisedCode([&] { cursor.RenameField("TITLE", "id"); }),
            ZDXErrCursorRenameNameInUse.Code);
  // A new name that differs only in case from the field's own name is not a clash.
  cursor.RenameField("TITLE", "Title");  // letter case only
  EXPECT_EQ(cursor.FieldDefs().GetDef(1)->Name(), "Title");
}

// Before connecting a session has id -1; objects are found by name without regard to case or by
// id, and setting one with an existing name or id replaces it rather than adding.
TEST(SessionNamedObjects, FoundByNameOrIdAndReplaced) {
  fake::Session session;
  EXPECT_EQ(session.SessionID(), -1);
  session.SetObject(std::make_unique<TZDXSessionNamedObject>("Seq_A"));
  session.SetObject(std::make_unique<TZDXSessionNamedObjectSequenceValue>(7, 3));
  EXPECT_NE(session.GetObjectByName("SEQ_a"), nullptr);
  EXPECT_EQ(session.GetObjectByName("nope"), nullptr);
  session.SetObject(std::make_unique<TZDXSessionNamedObjectSequenceValue>(7, 9));
  EXPECT_EQ(session.NamedObjectCount(), 2);
  auto* seq = dynamic_cast<TZDXSessionNamedObjectSequenceValue*>(session.GetObjectByID(7));
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->Value(), 9);
  session.SetObject(std::make_unique<TZDXSessionNamedObject>("seq_a"));
  EXPECT_EQ(session.NamedObjectCount(), 2);
  // Deleting an id that is already gone does nothing and raises nothing.
  session.DeleteObject(7);
  session.DeleteObject(7);
  EXPECT_EQ(session.GetObjectByID(7), nullptr);
  EXPECT_EQ(session.NamedObjectCount(), 1);
  // A name longer than 255 characters is cut to 255.
  EXPECT_EQ(TZDXSessionNamedObject(std::string(300, 'n')).Name().size(), 255u);
}

}  // namespace
