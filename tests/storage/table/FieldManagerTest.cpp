/*
 * Tests the base field manager from outside: memory and disk record layouts pinned by hand-written
 * bytes, conversion of chosen fields only, record comparison, the BLOB block size check, default
 * values, autoincrement sequences per integer type and per session, the stored form of the shared
 * counters, and how shared definition lists behave when definitions change. The NineFields fixture
 * gives several tests one laid-out record with matching memory and disk images. Fields are added
 * through AddField and laid out by Ready, which the tests call once the fields are in place and
 * again after changing them. A last test checks that the record manager's table state wraps at the
 * 32-bit boundary.
 */
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/values/FakeExpression.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/Stream.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::Raised;

// Gives each field an object id of 100 plus the field count at that moment.
TZDXFieldDef& AddField(TZDXBaseFieldManager& m, const std::string& Name, TZDXAdvancedFieldType Type,
                       std::int32_t Size = 0) {
  TZDXFieldDef* def = m.EditFieldDefs().AddCreated();
  def->SetName(Name);
  def->SetFieldDefDataType(Type, Size);
  def->SetObjectID(100 + m.FieldDefs().Count());
  return *def;
}

// Lays out the field offsets and sets up the last autoinc values.
void Ready(TZDXBaseFieldManager& m) {
  m.RecalcFieldOffsets();
  m.InitLastAutoIncValues();
}

using Bytes = std::vector<std::uint8_t>;

// Nine fields of most kinds, the last one NULL.
class NineFields : public testing::Test {
 protected:
  void SetUp() override {
    AddField(m, "ID", aftAutoIncInteger);
    AddField(m, "S", aftSmallint);
    AddField(m, "C", aftString, 3);
    AddField(m, "B", aftBlob);
    AddField(m, "T", aftByte);
    AddField(m, "W", aftWideString, 1);
    AddField(m, "D", aftDate);
    AddField(m, "L", aftBoolean);
    AddField(m, "N", aftInteger);
    Ready(m);
  }
  // Built without a table, so the manager works from its definitions alone.
  TZDXBaseFieldManager m{nullptr};
  // Independently written: null bitmap (field 9 is bit 0 of byte 1), then the
  // fields packed in order; the BLOB reference is bytes 0x10 to 0x19.
  const Bytes memory = {0x00, 0x01,                                                  // nulls
                        0x04, 0x03, 0x02, 0x01,                                      // ID
                        0xFE, 0xFF,                                                  // S = -2
                        'a',  'b',  0x00, 0x00,                                      // C = "ab"
                        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,  // B
                        0x7F,                                                        // T
                        'z',  0x00, 0x00, 0x00,                                      // W = u"z"
                        0xD0, 0x42, 0x0B, 0x00,                                      // D = 738000
                        0xFF, 0xFF,                                                  // L = true
                        0x00, 0x00, 0x00, 0x00};                                     // N (NULL)
  // The same record on disk. The bytes match except that the BLOB reference keeps only its first
  // six bytes, so every later field sits four bytes earlier.
  const Bytes disk = {0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 'a',  'b',  0x00,
                      0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x7F, 'z',  0x00, 0x00,
                      0x00, 0xD0, 0x42, 0x0B, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
};

}  // namespace

TEST_F(NineFields, LayoutsPinnedByGoldenBytes) {
  ASSERT_EQ(m.FieldDefs().GetMemoryRecordBufferSize(), 37);
  ASSERT_EQ(m.FieldDefs().GetDiskRecordBufferSize(), 33);
  Bytes built(37, 0);
  // Field 9 is field number 8, whose null bit is bit 0 of byte 1.
  SetNullBit(true, 8, built.data());
  EXPECT_EQ(built[1], 0x01);
  // The BLOB reference takes 10 bytes in memory but 6 on disk, which accounts for the 37 against
  // 33.
  EXPECT_EQ(m.FieldDefs().GetDef(3)->MemoryDataSize(), 10);
  EXPECT_EQ(m.FieldDefs().GetDef(3)->DiskDataSize(), 6);

  Bytes toDisk(33, 0xCC);
  m.MemRecordBufferToDiskRecordBuffer(memory.data(), toDisk.data());
  EXPECT_EQ(toDisk, disk);
  // The 0xCC filler must not survive the conversion: the bytes the disk does not hold come back as
  // zero.
  Bytes back(37, 0xCC);
  m.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
  Bytes expected = memory;
  std::fill(expected.begin() + 18, expected.begin() + 22, 0);  // the reference's last 4 bytes
  EXPECT_EQ(back, expected);
}

// Disk to memory matches the plain rule (the memory record zeroed, then the null
// bitmap and each field's stored bytes copied to its place) for the packed layout
// and for layouts whose sizes changed after the offsets were laid out.
TEST_F(NineFields, DiskToMemoryFollowsThePlainRuleForAnyLayout) {
  // memorySize overrides one field's memory size after the layout without laying the offsets out
  // again, so fields may overlap or the record may grow.
  struct Case {
    const char* what;
    std::int32_t field;
    std::int32_t memorySize;  // -1: as laid out
  } cases[] = {
      {"packed", 0, -1},
      {"a text's memory grown behind the offsets", 2, 6},
      {"the last field's memory grown", 8, 8},
      {"a memory smaller than the stored bytes", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZDXFieldDef& def = *m.EditFieldDefs().GetDef(c.field);
    const std::int32_t laidOut = def.MemoryDataSize();
    if (c.memorySize >= 0) def.SetMemoryDataSize(c.memorySize);
    const auto size = static_cast<std::size_t>(m.FieldDefs().GetMemoryRecordBufferSize());
    // Eight 0xCC guard bytes past the record size must come through untouched, so no write may run
    // past the record even after a size change.
    Bytes expected(size + 8, 0xCC);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(size), 0);
    // The null bitmap is the first two bytes in both layouts.
    std::memcpy(expected.data(), disk.data(), 2);
    for (std::int32_t i = 0; i < m.FieldDefs().Count(); ++i) {
      const TZDXFieldDef& f = *m.FieldDefs().GetDef(i);
      // The rule copies DiskDataSize bytes, so a field whose memory is smaller still receives all
      // of them. Where fields overlap, later copies in field order overwrite earlier ones.
      std::memcpy(expected.data() + f.MemoryOffset(), disk.data() + f.DiskOffset(),
                  static_cast<std::size_t>(f.DiskDataSize()));
    }
    Bytes got(size + 8, 0xCC);
    m.DiskRecordBufferToMemRecordBuffer(disk.data(), got.data());
    EXPECT_EQ(got, expected);
    // The size is restored so that the next case starts from the packed layout.
    def.SetMemoryDataSize(laidOut);
  }
}

// Converting the runs of some fields gives those fields and the null bitmap the
// bytes a whole conversion gives them and leaves every other byte as it was: for
// every subset of the nine fields, named in any order and some twice.
TEST_F(NineFields, FieldRunsConvertTheirFieldsAndNothingElse) {
  const auto size = static_cast<std::size_t>(m.FieldDefs().GetMemoryRecordBufferSize());
  Bytes whole(size, 0xCC);
  m.DiskRecordBufferToMemRecordBuffer(disk.data(), whole.data());
  // Covers all 512 subsets. Fields are listed from the highest number down, so the runs are
  // planned from an unsorted list.
  for (std::uint32_t subset = 0; subset < (1u << 9); ++subset) {
    SCOPED_TRACE(subset);
    std::vector<std::int32_t> nos;
    for (std::int32_t i = 8; i >= 0; --i)
      if (subset & (1u << i)) nos.push_back(i);
    // Every third nonempty subset names its first field again: subset 6 (fields 1 and 2) gives 2,
    // 1, 2.
    if (!nos.empty() && subset % 3 == 0) nos.push_back(nos.front());
    TZDXRecordFieldRuns runs;
    ASSERT_TRUE(m.PlanFieldRuns(nos.data(), static_cast<std::int32_t>(nos.size()), runs));
    Bytes expected(size, 0xCC);
    // The null bitmap is always converted, whatever the subset.
    std::memcpy(expected.data(), whole.data(), 2);
    // Only the named fields take their bytes from the whole conversion; every other byte stays
    // 0xCC.
    for (std::int32_t no : nos) {
      const TZDXFieldDef& f = *m.FieldDefs().GetDef(no);
      std::memcpy(expected.data() + f.MemoryOffset(), whole.data() + f.MemoryOffset(),
                  static_cast<std::size_t>(f.MemoryDataSize()));
    }
    Bytes got(size, 0xCC);
    TZDXBaseFieldManager::ConvertFieldRuns(runs, disk.data(), got.data());
    EXPECT_EQ(got, expected);
  }
  // A number that names no field plans nothing.
  for (std::int32_t bad : {-1, 9}) {
    TZDXRecordFieldRuns runs;
    EXPECT_FALSE(m.PlanFieldRuns(&bad, 1, runs));
  }
}

// Compares by value: bytes past a text's terminator, past the stored part of a BLOB reference, or
// inside a NULL field do not count. Every other changed byte does.
TEST_F(NineFields, CompareSeesEveryByteOfAValue) {
  EXPECT_TRUE(m.CompareRecordBuffers(memory.data(), memory.data()));
  struct Case {
    std::size_t at;
    std::uint8_t value;
    bool equal;
    const char* what;
  } cases[] = {
      {0, 0x01, false, "null bitmap"},
      {5, 0x02, false, "integer byte behind others"},
      {7, 0x7F, false, "high byte of a negative SMALLINT"},
      {10, 'x', false, "text terminator replaced"},
      {11, 'x', true, "byte behind a text's terminator"},
      {17, 0x00, false, "BLOB reference behind a zero byte"},
      {19, 0x77, true, "BLOB reference past its stored part"},
      {25, 'q', false, "wide text's terminator"},
      {24, 0x01, false, "wide character's high byte"},
      {30, 0x01, false, "date's high byte behind a zero byte"},
      {34, 0x05, true, "bytes of a NULL field"},
  };
  for (const Case& c : cases) {
    Bytes other = memory;
    other[c.at] = c.value;
    // Both argument orders are checked, so the comparison must agree either way.
    EXPECT_EQ(m.CompareRecordBuffers(memory.data(), other.data()), c.equal) << c.what;
    EXPECT_EQ(m.CompareRecordBuffers(other.data(), memory.data()), c.equal) << c.what;
  }
}

TEST(TZDXBaseFieldManager, BlobFieldsNeedABlockSize) {
  TZDXBaseFieldManager m(nullptr);
  AddField(m, "A", aftInteger);
  EXPECT_FALSE(m.BlobFieldsPresent());
  // A BLOB block size of 0 makes the presence check raise with the field's name.
  AddField(m, "Pic", aftBlob).SetBLOBBlockSize(0);
  AddField(m, "Memo", aftMemo);
  const EZDXException e = Raised([&] { m.BlobFieldsPresent(); });
  EXPECT_EQ(e.NativeError, ZDXErrBLOBBlockSize.Code);
  EXPECT_NE(std::string(e.what()).find("BLOB block size should be > 0 for field Pic"),
            std::string::npos);
  // Field 1 is Pic.
  m.EditFieldDefs().GetDef(1)->SetBLOBBlockSize(4096);
  EXPECT_TRUE(m.BlobFieldsPresent());
}

// The answer follows both ways the definitions change: an edit and a load of
// stored ones.
TEST(TZDXBaseFieldManager, WhetherBlobFieldsArePresentFollowsTheDefinitions) {
  TZDXBaseFieldManager plain(nullptr);
  AddField(plain, "A", aftInteger);
  Ready(plain);
  rtl::TMemoryStream stored;
  // The saved metadata holds a single INTEGER field, so loading it replaces m's two fields and the
  // answer turns false.
  plain.SaveMetadata(stored);
  TZDXBaseFieldManager m(nullptr);
  AddField(m, "A", aftInteger);
  EXPECT_FALSE(m.BlobFieldsPresent());
  AddField(m, "Memo", aftMemo);
  EXPECT_TRUE(m.BlobFieldsPresent());
  stored.SetPosition(0);
  m.LoadMetadata(stored);
  EXPECT_FALSE(m.BlobFieldsPresent());
}

TEST(TZDXBaseFieldManager, DefaultsFillANewRecord) {
  fake::ScopedServices services;
  TZDXBaseFieldManager m(nullptr);
  TZDXFieldDef& text = AddField(m, "Name", aftString, 10);
  text.DefaultValue().SetAsAnsiString("Mustermann");
  TZDXFieldDef& date = AddField(m, "Created", aftDate);
  date.DefaultValue().SetAsAnsiString("CURRENT_DATE");
  date.RebuildDefaultValueExpr();
  ASSERT_NE(date.DefaultValueExpr(), nullptr);
  TZDXFieldDef& number = AddField(m, "Count", aftSmallint);
  number.DefaultValue().SetAsInteger(-3);  // another type than the field's
  AddField(m, "Blob", aftBlob).DefaultValue().SetAsAnsiString("x");
  AddField(m, "Plain", aftInteger);
  Ready(m);
  const std::int32_t size = m.FieldDefs().GetMemoryRecordBufferSize();
  Bytes record(static_cast<std::size_t>(size), 0xEE);
  // Byte 0 starts with every null bit set, so the test sees which bits the defaults clear.
  record[0] = 0xFF;
  m.ApplyDefaultValuesToRecordBuffer(nullptr, record.data());
  EXPECT_EQ(record[0], 0xFF & ~0x07);  // the three defaults are set, BLOB and Plain stay NULL
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + text.MemoryOffset())),
            "Mustermann");
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(record.data() + date.MemoryOffset()), 738000);
  EXPECT_EQ(rtl::ReadLE<std::int16_t>(record.data() + number.MemoryOffset()), -3);

  // A default longer than its field never writes past it.
  text.DefaultValue().SetAsAnsiString("Mustermann-Schmidt");
  std::fill(record.begin(), record.end(), 0);
  // The 18-character default is refused with a variant buffer error rather than cut to the field's
  // size of 10.
  EXPECT_EQ(Raised([&] { m.ApplyDefaultValuesToRecordBuffer(nullptr, record.data()); }).NativeError,
            ZDXErrVariantBufferSizeExceeded.Code);
}

// --- autoincrement ---------------------------------------------------------------

namespace {

// The range of values an autoinc field of this type can hold.
struct AutoincType {
  TZDXAdvancedFieldType type;
  std::int64_t min, max;
};

const AutoincType kAutoincTypes[] = {
    {aftAutoInc, INT32_MIN, INT32_MAX},
    {aftAutoIncShortint, -128, 127},
    {aftAutoIncSmallint, -32768, 32767},
    {aftAutoIncInteger, INT32_MIN, INT32_MAX},
    {aftAutoIncLargeint, std::numeric_limits<std::int64_t>::min(),
     std::numeric_limits<std::int64_t>::max()},
    {aftAutoIncByte, 0, 255},
    {aftAutoIncWord, 0, 65535},
    {aftAutoIncCardinal, 0, 4294967295LL},
};

}  // namespace

TEST(TZDXBaseFieldManager, AutoincPerIntegerType) {
  for (const AutoincType& t : kAutoincTypes) {
    SCOPED_TRACE(AdvancedFieldTypeName(t.type));
    TZDXBaseFieldManager m(nullptr);
    TZDXFieldDef& def = AddField(m, "ID", t.type);
    Ready(m);
    const std::int32_t size = def.MemoryDataSize();
    // One byte of null bitmap, followed by the field.
    Bytes record(static_cast<std::size_t>(1 + size), 0);
    std::int64_t lo = 0, hi = 0;
    TZDXBaseFieldManager::IntegerFieldRange(def, lo, hi);
    EXPECT_EQ(lo, t.min);
    EXPECT_EQ(hi, t.max);

    // All bits set: -1 for a signed type, the largest value for an unsigned one.
    std::fill(record.begin() + 1, record.end(), 0xFF);
    // Reads with the field's sign: all bits set gives -1 for a signed type and the maximum for an
    // unsigned one.
    EXPECT_EQ(m.ReadIntegerField(record.data(), 0), t.min < 0 ? -1 : t.max);
    // The null bit is 0, so the record's value is kept, and it raises the last value only if
    // higher. -1 leaves a signed counter at 0, while the unsigned maximum raises the counter to
    // the maximum.
    m.ApplyAutoincsToRecordBuffer(nullptr, record.data());
    EXPECT_EQ(m.LastAutoIncValues()[0], t.min < 0 ? 0 : t.max);

    // Values run up to the type's own maximum, then the sequence is exhausted.
    m.LastAutoIncValues()[0] = t.max - 1;
    // Setting the null bit asks for a generated value: t.max - 1 steps to t.max, and the null bit
    // is cleared.
    record[0] = 0x01;
    m.ApplyAutoincsToRecordBuffer(nullptr, record.data());
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(m.ReadIntegerField(record.data(), 0), t.max);
    // From t.max there is no next value.
    const EZDXException e = Raised([&] { m.IncrementLastAutoinc(0); });
    EXPECT_EQ(e.NativeError, ZDXErrAutoincMaxExceeded.Code);
    EXPECT_NE(std::string(e.what()).find("Autoinc max value exceeded for field 'ID'"),
              std::string::npos);
    record[0] = 0x01;
    // Generating through the record path raises the same error.
    EXPECT_EQ(Raised([&] { m.ApplyAutoincsToRecordBuffer(nullptr, record.data()); }).NativeError,
              ZDXErrAutoincMaxExceeded.Code);

    // A cycled sequence starts again at its minimum.
    def.SetAutoincCycled(true);
    def.SetAutoincMinValue(1);
    m.LastAutoIncValues()[0] = t.max;
    EXPECT_EQ(m.IncrementLastAutoinc(0), 1);

    // A negative increment stops at the type's minimum instead of wrapping.
    def.SetAutoincIncrement(-1);
    m.LastAutoIncValues()[0] = t.min + 1;
    EXPECT_EQ(m.IncrementLastAutoinc(0), t.min);
    // Stepping below the minimum raises the same error as passing the maximum.
    EXPECT_EQ(Raised([&] { m.IncrementLastAutoinc(0); }).NativeError,
              ZDXErrAutoincMaxExceeded.Code);
  }
}

TEST(TZDXBaseFieldManager, AutoincSequencesAsDeclared) {
  TZDXBaseFieldManager m(nullptr);
  TZDXFieldDef& def = AddField(m, "ID", aftAutoIncInteger);
  AddField(m, "Plain", aftInteger);
  Ready(m);
  // A fresh counter starts at 0, so increments give 1, 2.
  EXPECT_EQ(m.IncrementLastAutoinc(0), 1);
  EXPECT_EQ(m.IncrementLastAutoinc(0), 2);
  m.LastAutoIncValues()[0] = 3;
  Bytes record(1 + 4 + 4, 0);
  rtl::WriteLE<std::int32_t>(record.data() + 1, 5);
  // The supplied 5 (null bit 0) is above the last value 3, so it becomes the last value. The later
  // 2 leaves it at 5.
  m.ApplyAutoincsToRecordBuffer(nullptr, record.data());
  EXPECT_EQ(m.LastAutoIncValues()[0], 5);
  rtl::WriteLE<std::int32_t>(record.data() + 1, 2);
  m.ApplyAutoincsToRecordBuffer(nullptr, record.data());
  EXPECT_EQ(m.LastAutoIncValues()[0], 5);
  EXPECT_EQ(m.IncrementLastAutoinc(0), 6);

  m.LastAutoIncValues()[0] = 0;
  def.SetAutoincMaxValue(3);
  // A declared maximum of 3 ends the sequence long before the type's range does.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(m.IncrementLastAutoinc(0), i);
  EXPECT_EQ(Raised([&] { m.IncrementLastAutoinc(0); }).NativeError, ZDXErrAutoincMaxExceeded.Code);
  EXPECT_EQ(m.LastAutoIncValues()[0], 4);  // keeps the value that passed the maximum
  m.LastAutoIncValues()[0] = 0;
  def.SetAutoincCycled(true);
  def.SetAutoincMinValue(10);
  for (int i = 1; i <= 3; ++i) m.IncrementLastAutoinc(0);
  // Cycling from 3 restarts at the minimum 10, even though 10 is above the declared maximum.
  EXPECT_EQ(m.IncrementLastAutoinc(0), 10);

  // Neither 2 nor -1 names a field.
  EXPECT_EQ(Raised([&] { m.IncrementLastAutoinc(2); }).NativeError,
            ZDXErrAutoincFieldNotFound.Code);
  EXPECT_EQ(Raised([&] { m.IncrementLastAutoinc(-1); }).NativeError,
            ZDXErrAutoincFieldNotFound.Code);
  m.LastAutoIncValues().resize(1);
  // With the counter list cut to one entry, field 1 exists but has no counter, which is a
  // different error.
  const EZDXException e = Raised([&] { m.IncrementLastAutoinc(1); });
  EXPECT_EQ(e.NativeError, ZDXErrAutoincValueNotFound.Code);
  EXPECT_NE(std::string(e.what()).find("Field #1 not found"), std::string::npos);
}

// Single-user sessions read the shared counter. A multi-user session reads only the last value it
// generated or supplied itself, held as one named object in that session.
TEST(TZDXBaseFieldManager, SessionsKeepTheirLastValues) {
  TZDXBaseFieldManager m(nullptr);
  TZDXFieldDef& def = AddField(m, "ID", aftAutoIncInteger);
  AddField(m, "Plain", aftInteger);
  def.SetAutoincInitialValue(40);
  Ready(m);
  fake::Session single;
  EXPECT_EQ(m.GetLastAutoinc(&single, 0), 40);
  // A field that is not an autoinc reads 0.
  EXPECT_EQ(m.GetLastAutoinc(&single, 1), 0);

  fake::Session multi;
  multi.SetMultiUser(true);
  const EZDXException e = Raised([&] { m.GetLastAutoinc(&multi, 0); });
  EXPECT_EQ(e.NativeError, ZDXErrNoSequenceLastValue.Code);
  EXPECT_NE(std::string(e.what()).find("sequence 'ID'. Call GetNextVal first"), std::string::npos);
  // The null bit is set, so a value is generated from the initial 40.
  Bytes record(1 + 8, 0x01);
  m.ApplyAutoincsToRecordBuffer(&multi, record.data());
  EXPECT_EQ(m.GetLastAutoinc(&multi, 0), 41);
  EXPECT_EQ(m.GetNextAutoinc(&single, 0), 42);
  EXPECT_EQ(m.GetLastAutoinc(&multi, 0), 41);  // each session its own
  EXPECT_EQ(m.GetLastAutoinc(&single, 0), 42);
  rtl::WriteLE<std::int32_t>(record.data() + 1, 50);
  // With the null bit cleared, the supplied 50 becomes this session's last value.
  record[0] = 0;
  m.ApplyAutoincsToRecordBuffer(&multi, record.data());
  EXPECT_EQ(m.GetLastAutoinc(&multi, 0), 50);
  EXPECT_EQ(multi.NamedObjectCount(), 1);
}

TEST(TZDXBaseFieldManager, SharedCountersStoredFormIsChecked) {
  TZDXBaseFieldManager m(nullptr);
  AddField(m, "A", aftAutoIncLargeint);
  AddField(m, "B", aftInteger);
  Ready(m);
  m.LastAutoIncValues()[0] = -2;
  // Three prefix bytes that must stay untouched, then room for a 4-byte count and one 8-byte value
  // per field.
  Bytes buf(3 + 4 + 16, 0xAA);
  std::int32_t offset = 3;
  m.SaveMostUpdated(buf.data(), static_cast<std::int32_t>(buf.size()), offset);
  EXPECT_EQ(offset, 23);
  // Count 2, then -2 as 8 little-endian bytes, then 0 for the plain field.
  const Bytes expected = {0xAA, 0xAA, 0xAA, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0,    0,    0,    0};
  EXPECT_EQ(buf, expected);
  offset = 4;
  // From offset 4 the 20 bytes needed would end at 24, past the limit of 23.
  EXPECT_EQ(Raised([&] { m.SaveMostUpdated(buf.data(), 23, offset); }).NativeError,
            ZDXErrDamagedAutoincCounters.Code);

  TZDXBaseFieldManager other(nullptr);
  offset = 3;
  other.LoadMostUpdated(buf.data(), 23, offset);
  EXPECT_EQ(offset, 23);
  EXPECT_EQ(other.LastAutoIncValues(), (std::vector<std::int64_t>{-2, 0}));
  // Counts that do not fit the bytes at hand are refused before anything is read.
  for (std::int32_t count : {3, -1, 0x7FFFFFFF}) {
    rtl::WriteLE<std::int32_t>(buf.data() + 3, count);
    offset = 3;
    EXPECT_EQ(Raised([&] { other.LoadMostUpdated(buf.data(), 23, offset); }).NativeError,
              ZDXErrDamagedAutoincCounters.Code);
    // The offset is left where it was.
    EXPECT_EQ(offset, 3);
  }
  offset = 21;
  // From offset 21 not even the 4-byte count fits.
  EXPECT_EQ(Raised([&] { other.LoadMostUpdated(buf.data(), 23, offset); }).NativeError,
            ZDXErrDamagedAutoincCounters.Code);
  // The failed loads leave the two counters from the good load.
  EXPECT_EQ(other.LastAutoIncValues().size(), 2u);
}

// Cursors hold the table's lists instead of copies: a holder keeps the list it
// took, and what the table hands out after a change is never the old list.
TEST_F(NineFields, SharedListsAreNeverSeenChangedOrStale) {
  TZDXSharedDefs<TZDXFieldDefs> held;
  held.Share(m.SharedFieldDefs());
  TZDXSharedDefs<TZDXFieldDefs> heldVisible;
  heldVisible.Share(m.SharedVisibleFieldDefs());
  ASSERT_TRUE(heldVisible.SameListAs(m.SharedVisibleFieldDefs()));  // made once per list
  ASSERT_EQ(heldVisible->Count(), 9);
  for (std::int32_t i = 0; i < 9; ++i) {
    // Each visible field refers to its own place in the table's list.
    EXPECT_EQ(heldVisible->GetDef(i)->FieldNoReference(), i);
    EXPECT_EQ(heldVisible->GetDef(i)->Name(), held->GetDef(i)->Name());
    EXPECT_EQ(heldVisible->GetDef(i)->MemoryOffset(), held->GetDef(i)->MemoryOffset());
  }

  // secondName and count are what a fresh visible list shows at place 1, and how many fields it
  // has, after the change.
  struct Change {
    const char* what;
    void (*apply)(TZDXBaseFieldManager&);
    const char* secondName;
    std::int32_t count;
  };
  const Change changes[] = {
      {"rename", [](TZDXBaseFieldManager& f) { f.EditFieldDefs().GetDef(1)->SetName("S2"); }, "S2", 9},
      {"add", [](TZDXBaseFieldManager& f) { AddField(f, "X", aftInteger); }, "S", 10},
      {"delete", [](TZDXBaseFieldManager& f) { f.EditFieldDefs().Delete(0); }, "C", 8},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Each change gets a fresh copy of the nine fields, so changes do not pile up on m.
    TZDXBaseFieldManager f{nullptr};
    for (std::int32_t i = 0; i < m.FieldDefs().Count(); ++i)
      AddField(f, m.FieldDefs().GetDef(i)->Name(), m.FieldDefs().GetDef(i)->AdvancedFieldType(),
               m.FieldDefs().GetDef(i)->FieldSize());
    Ready(f);
    TZDXSharedDefs<TZDXFieldDefs> cursorFields;
    cursorFields.Share(f.SharedFieldDefs());
    TZDXSharedDefs<TZDXFieldDefs> cursorVisible;
    cursorVisible.Share(f.SharedVisibleFieldDefs());
    // The change and the new layout happen after the holders took their lists.
    c.apply(f);
    Ready(f);
    // The holder's lists are as they were.
    EXPECT_EQ(cursorFields->Count(), 9);
    EXPECT_EQ(cursorFields->GetDef(1)->Name(), "S");
    EXPECT_EQ(cursorVisible->Count(), 9);
    EXPECT_EQ(cursorVisible->GetDef(1)->Name(), "S");
    // The next open sees the change in both lists.
    EXPECT_FALSE(cursorFields.SameListAs(f.SharedFieldDefs()));
    EXPECT_FALSE(cursorVisible.SameListAs(f.SharedVisibleFieldDefs()));
    const TZDXFieldDefs& visible = *f.SharedVisibleFieldDefs();
    ASSERT_EQ(visible.Count(), c.count);
    EXPECT_EQ(visible.GetDef(1)->Name(), c.secondName);
    for (std::int32_t i = 0; i < visible.Count(); ++i) {
      EXPECT_EQ(visible.GetDef(i)->FieldNoReference(), i);
      EXPECT_EQ(visible.GetDef(i)->MemoryOffset(), f.FieldDefs().GetDef(i)->MemoryOffset());
    }
  }

  // Laid out, the fields refer to themselves and are their own visible list;
  // changed and not laid out again, they are shown through a copy that refers to
  // each field by its place.
  {
    TZDXBaseFieldManager f{nullptr};
    for (const char* name : {"A", "B", "C"}) AddField(f, name, aftInteger);
    Ready(f);
    EXPECT_TRUE(f.SharedVisibleFieldDefs().SameListAs(f.SharedFieldDefs()));
    f.EditFieldDefs().Delete(0);
    const TZDXFieldDefs& visible = *f.SharedVisibleFieldDefs();
    EXPECT_FALSE(f.SharedVisibleFieldDefs().SameListAs(f.SharedFieldDefs()));
    ASSERT_EQ(visible.Count(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(visible.GetDef(i)->FieldNoReference(), i);
      EXPECT_EQ(visible.GetDef(i)->Name(), i == 0 ? "B" : "C");
    }
  }

  // A holder that changes its own list leaves the table's alone, and a copied
  // visible list still points at the same table fields.
  TZDXSharedDefs<TZDXFieldDefs> projection;
  projection.Share(m.SharedVisibleFieldDefs());
  // The rename goes through the holder's Edit and stays in its own list.
  projection.Edit().GetDef(2)->SetName("Alias");
  EXPECT_EQ(m.SharedVisibleFieldDefs()->GetDef(2)->Name(), "C");
  EXPECT_EQ(projection->GetDef(2)->Name(), "Alias");
  for (std::int32_t i = 0; i < 9; ++i) EXPECT_EQ(projection->GetDef(i)->FieldNoReference(), i);
}

// The table state wraps from INT32_MAX to INT32_MIN and keeps counting from there.
TEST(TZDXBaseRecordManager, TableStateWrapsInsteadOfOverflowing) {
  // A record manager whose overrides do nothing, used only to reach the base class's table state.
  struct Manager : TZDXBaseRecordManager {
    void Empty(std::int32_t) override {}
    bool AddRecord(std::int32_t, std::uint8_t*, TZDXPageItemID&) override { return false; }
    bool UpdateRecord(std::int32_t, std::uint8_t*, const TZDXPageItemID&) override { return false; }
    bool DeleteRecord(std::int32_t, TZDXPageItemID&) override { return false; }
    void GetRecordBuffer(std::int32_t, TZDXNavigationInfo&) override {}
    std::int32_t CompareRecordID(const TZDXPageItemID&, const TZDXPageItemID&) override {
      return 0;
    }
    std::int64_t GetApproximateRecNo(std::int32_t, const TZDXPageItemID&) override { return 0; }
  } m;
  m.SetTableState(INT32_MAX);
  m.IncTableState();
  EXPECT_EQ(m.TableState(), INT32_MIN);
  m.IncTableState();
  EXPECT_EQ(m.TableState(), INT32_MIN + 1);
}
