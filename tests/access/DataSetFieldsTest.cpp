// Field access of the dataset over in-memory, temporary and disk tables: dates
// and times in the framework's forms, BLOBs through the dataset's stream in its
// three modes, the direct field operations, and calculated fields with their
// wide-text cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DataSetSupport.h"
#include "engine/access/dataset/ZDXBLOBStream.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/BlobFields.h"
#include "platform/data/Field.h"
#include "platform/data/SQLTimeStamp.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"

using dst::NativeError;

namespace {

class DataSetFieldsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    FBefore = MemoryManager.TotalMemAllocated();
    FDatabase = std::make_unique<dst::Database>(GetParam());
    FSession = FDatabase->Connect();
    dst::CreateTable(*FSession, "DS");
    FData = std::make_unique<dst::DataSet>(nullptr, "DS", FDatabase->Name());
  }
  void TearDown() override {
    FData.reset();
    {
      TZDXLocalCursor c;
      c.SetSession(FSession.get());
      c.SetTableName("DS");
      c.DeleteTable();
    }
    FSession.reset();
    FDatabase.reset();
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }
  bool Temp() const { return GetParam() == "TEMP"; }
  data::TBlobField& Blob(const char* Name) { return static_cast<data::TBlobField&>(FData->FieldByName(Name)); }
  // The stored bytes of a BLOB field of the active record, read through a stream.
  std::string Read(const char* Name) {
    std::unique_ptr<rtl::TStream> s = FData->CreateBlobStream(&FData->FieldByName(Name), data::bmRead);
    std::string bytes(static_cast<std::size_t>(s->Size()), '\0');
    s->Seek(0, rtl::soBeginning);
    s->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }
  void Write(const char* Name, data::TBlobStreamMode Mode, const std::string& Bytes, std::int64_t At = 0) {
    std::unique_ptr<rtl::TStream> s = FData->CreateBlobStream(&FData->FieldByName(Name), Mode);
    s->Seek(At, rtl::soBeginning);
    s->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  }

  std::int64_t FBefore = 0;
  std::unique_ptr<dst::Database> FDatabase;
  std::unique_ptr<TZDXLocalSession> FSession;
  std::unique_ptr<dst::DataSet> FData;
};

TEST_P(DataSetFieldsTest, DatesAndTimesKeepTheFrameworksForms) {
  dst::DataSet& ds = *FData;
  ds.Open();
  ds.Append();
  // A date in the framework's integer form is the engine's integer.
  const std::int32_t day = 738000;
  ds.FieldByName("D").SetData(&day);
  ds.FieldByName("T").SetAsDateTime(0.5);
  // 1899-12-29 06:00: the time counts forward from midnight before 1899-12-30 too.
  ds.FieldByName("DT").SetAsDateTime(-1.25);
  const data::TSQLTimeStamp ts{2024, 3, 5, 7, 8, 9, 123};
  ds.FieldByName("TS").SetAsSQLTimeStamp(ts);
  ds.Post();
  ds.First();

  std::int32_t back = 0;
  ASSERT_TRUE(ds.FieldByName("D").GetData(&back));
  EXPECT_EQ(back, day);
  TZDXVariant v;
  ds.GetFieldValue(v, dst::fD, false);
  EXPECT_EQ(v.AsZDXDate(), day);
  EXPECT_DOUBLE_EQ(ds.FieldByName("D").AsDateTime(), day - 693594.0);
  ds.GetFieldValue(v, dst::fT, false);
  EXPECT_EQ(v.AsZDXTime(), 43200000);
  EXPECT_DOUBLE_EQ(ds.FieldByName("T").AsDateTime(), 0.5);
  ds.GetFieldValue(v, dst::fDT, false);
  EXPECT_EQ(v.AsZDXDateTime().Date, 693593);
  EXPECT_EQ(v.AsZDXDateTime().Time, 21600000);
  EXPECT_DOUBLE_EQ(ds.FieldByName("DT").AsDateTime(), -1.25);
  double msecs = 0;
  ASSERT_TRUE(ds.FieldByName("DT").GetData(&msecs));
  EXPECT_DOUBLE_EQ(msecs, 693593.0 * 86400000.0 + 21600000.0);
  EXPECT_EQ(ds.FieldByName("TS").AsSQLTimeStamp(), ts);
  ds.GetFieldValue(v, dst::fTS, false);
  EXPECT_EQ(v.AsZDXDateTime().Time, ((7 * 60 + 8) * 60 + 9) * 1000 + 123);
  EXPECT_TRUE(ds.FieldByName("AMOUNT").IsNull());
}

// The record buffers a dataset gives back at its close serve its next open: the
// BLOBs read into them before show nothing of themselves after a change made
// elsewhere, and every block is given back (TearDown counts them).
TEST_P(DataSetFieldsTest, ABufferOfTheLastOpenShowsTheRecordOfTheNext) {
  dst::DataSet& ds = *FData;
  ds.Open();
  for (const char* memo : {"first memo", "second memo"}) {
    ds.Append();
    ds.FieldByName("NAME").SetAsString(memo);
    Blob("MEMO").SetAsString(memo);
    ds.Post();
  }
  ds.First();
  EXPECT_EQ(Blob("MEMO").AsString(), "first memo");
  ds.Close();
  // The temporary engine changes no record once written.
  const std::string first = Temp() ? "first memo" : "changed";
  if (!Temp()) {
    dst::DataSet other(nullptr, "DS", FDatabase->Name());
    other.Open();
    other.First();
    other.Edit();
    static_cast<data::TBlobField&>(other.FieldByName("MEMO")).SetAsString("changed");
    other.Post();
    other.Close();
  }
  for (int open = 0; open < 2; ++open) {
    ds.Open();
    ds.First();
    EXPECT_EQ(Blob("MEMO").AsString(), first);
    ds.Next();
    EXPECT_EQ(Blob("MEMO").AsString(), "second memo");
    ds.Close();
  }
}

TEST_P(DataSetFieldsTest, BlobsWrittenReadAndTruncatedInEveryMode) {
  dst::DataSet& ds = *FData;
  ds.Open();
  int changes = 0;
  Blob("DATA").OnChange = [&](data::TField&) { ++changes; };
  ds.Append();
  ds.FieldByName("NAME").SetAsString("blob");
  if (Temp()) {
    // The temporary engine writes a new record's BLOB once: a stream opened while
    // inserting starts empty.
    Write("DATA", data::bmWrite, "abcd");
    EXPECT_EQ(changes, 1);
  } else {
    Write("DATA", data::bmWrite, "abc");
    EXPECT_EQ(changes, 1);
    Write("DATA", data::bmReadWrite, "def", 3);  // appended to what the record holds
    EXPECT_EQ(Read("DATA"), "abcdef");
    // Truncated behind the position, in read-write mode.
    auto s = ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmReadWrite);
    s->Seek(4, rtl::soBeginning);
    static_cast<TZDXBLOBStream&>(*s).Truncate();
  }
  Blob("MEMO").SetAsString("a memo");
  ds.Post();
  ds.First();
  EXPECT_EQ(Read("DATA"), "abcd");
  EXPECT_EQ(Blob("DATA").AsBytes(), "abcd");
  EXPECT_EQ(Blob("MEMO").AsString(), "a memo");
  EXPECT_GT(static_cast<TZDXBLOBStream&>(*ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmRead)).CompressedSize(), 0);

  // A read stream takes no writes; writing outside edit or insert is refused.
  {
    auto s = ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmRead);
    EXPECT_EQ(NativeError([&] { s->Write("x", 1); }), 10115);
    EXPECT_EQ(NativeError([&] { s->SetSize(0); }), 10116);
  }
  EXPECT_EQ(NativeError([&] { ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmWrite); }), 10111);

  // A second record: bmWrite closed without writing empties the field and
  // counts as a change.
  ds.Append();
  changes = 0;
  if (!Temp()) Write("DATA", data::bmWrite, "zzz");
  ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmWrite).reset();
  EXPECT_EQ(changes, Temp() ? 1 : 2);
  ds.Post();
  EXPECT_TRUE(Blob("DATA").IsNull());
  EXPECT_EQ(Read("DATA"), "");
  ds.First();
  EXPECT_EQ(Read("DATA"), "abcd");

  if (!Temp()) {
    // Editing: bmWrite replaces, bmReadWrite changes in place and truncates.
    ds.Edit();
    Write("DATA", data::bmWrite, "0123456789");
    ds.Post();
    EXPECT_EQ(Read("DATA"), "0123456789");
    // Compressed BLOB data takes writes at its end only.
    ds.Edit();
    Write("DATA", data::bmReadWrite, "AB", 10);
    EXPECT_EQ(Read("DATA"), "0123456789AB");
    {
      auto s = ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmReadWrite);
      s->SetSize(5);
    }
    ds.Post();
    EXPECT_EQ(Read("DATA"), "01234");
    // A cancelled edit keeps the stored value.
    ds.Edit();
    Write("DATA", data::bmWrite, "gone");
    ds.Cancel();
    EXPECT_EQ(Read("DATA"), "01234");
  }

  ds.SetReadOnly(true);
  EXPECT_EQ(NativeError([&] { ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmWrite); }), 10107);
  EXPECT_EQ(NativeError([&] { TZDXBLOBStream s(&Blob("DATA"), data::bmReadWrite); }), 10106);
  EXPECT_EQ(Read("DATA"), Temp() ? "abcd" : "01234");
}

TEST_P(DataSetFieldsTest, StreamLeftOpenOverAPostReadsNothingAfterwards) {
  dst::DataSet& ds = *FData;
  ds.Open();
  ds.Append();
  std::unique_ptr<rtl::TStream> s = ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmWrite);
  s->WriteBuffer("kept", 4);
  // The post stores what the stream holds and closes the cursor's stream.
  ds.Post();
  EXPECT_EQ(static_cast<TZDXBLOBStream&>(*s).BLOBStream(), nullptr);
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_EQ(s->Size(), 0);
  s.reset();
  EXPECT_EQ(Read("DATA"), "kept");
}

TEST_P(DataSetFieldsTest, ReadingAFieldWhileItsWriterIsOpenKeepsTheWrite) {
  dst::DataSet& ds = *FData;
  ds.Open();
  ds.AppendRecord({rtl::Variant(), rtl::Variant::FromString("a")});
  // The temporary engine takes BLOBs of new records only.
  if (Temp()) {
    ds.Append();
  } else {
    ds.First();
    ds.Edit();
  }
  int changes = 0;
  Blob("DATA").OnChange = [&](data::TField&) { ++changes; };
  auto writer = ds.CreateBlobStream(&ds.FieldByName("DATA"), data::bmWrite);
  writer->WriteBuffer("new", 3);
  // The reading stream's close closes the writer's cursor stream too; the change
  // the writer made counts all the same.
  EXPECT_EQ(Read("DATA"), "");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ds.Modified());
  writer.reset();
  EXPECT_EQ(changes, 1);
  // A modified record is posted, not cancelled, when the dataset moves on.
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.State(), data::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), Temp() ? 2 : 1);
  EXPECT_EQ(Read("DATA"), "new");
}

TEST_P(DataSetFieldsTest, DirectAccessMovesWholeBlobs) {
  dst::DataSet& ds = *FData;
  ds.Open();
  ds.Append();
  TZDXVariant v;
  ds.GetFieldValue(v, dst::fDATA, false);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftBlob);

  // A value whose buffer is larger than the value: only the value's own bytes
  // are written.
  std::uint8_t* block = MemoryManager.AllocMemAs<std::uint8_t>(100);
  std::memset(block, 'x', 100);
  std::memcpy(block, "ten bytes!", 10);
  TZDXVariant linked;
  linked.SetData(block, 10, bftBlob, false);
  ds.SetFieldValue(linked, dst::fDATA, false);
  std::string mb(1 << 20, '\0');
  for (std::size_t i = 0; i < mb.size(); ++i) mb[i] = static_cast<char>((i * 7919) >> 3);
  TZDXVariant big;
  big.SetData(mb.data(), static_cast<std::int32_t>(mb.size()), bftBlob, true);
  ds.SetFieldValue(big, dst::fMEMO, true);
  ds.Post();
  MemoryManager.FreeAndNillMem(block);

  ds.First();
  EXPECT_EQ(Read("DATA"), "ten bytes!");
  ds.GetFieldValue(v, dst::fDATA, true);
  ASSERT_FALSE(v.IsNull());
  EXPECT_EQ(std::string(static_cast<const char*>(v.pData()), static_cast<std::size_t>(v.DataSize())), "ten bytes!");
  TZDXVariant whole;
  ds.GetFieldValue(whole, dst::fMEMO, false);
  ASSERT_EQ(whole.DataSize(), static_cast<std::int32_t>(mb.size()));
  EXPECT_EQ(std::memcmp(whole.pData(), mb.data(), mb.size()), 0);
  EXPECT_EQ(whole.DataType(), bftClob);

  if (Temp()) return;
  // A null value clears the BLOB through the cursor, without a stream.
  ds.Edit();
  TZDXVariant null;
  ds.SetFieldValue(null, dst::fDATA, false);
  ds.Post();
  EXPECT_TRUE(Blob("DATA").IsNull());
}

// A dataset opened without fields reads and writes through its cursor; a BLOB
// value, which goes through a field's stream, or MakeFields gives it its fields,
// which show the current record.
TEST_P(DataSetFieldsTest, WithoutFieldsTheCursorCarriesTheValues) {
  dst::DataSet& ds = *FData;
  ds.SetWithoutFields(true);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.FieldDefs().Count(), 9);
  EXPECT_THROW(ds.SetWithoutFields(true), std::exception);
  TZDXVariant name;
  name.SetAsAnsiString("plain");
  ds.Append();
  ds.SetFieldValue(name, dst::fNAME, false);
  ds.Post();
  EXPECT_EQ(ds.FieldCount(), 0);
  TZDXVariant v;
  ds.First();
  ds.GetFieldValue(v, dst::fNAME, false);
  EXPECT_EQ(v.AsAnsiString(), "plain");
  EXPECT_EQ(ds.FieldCount(), 0);
  TZDXVariant bytes;
  bytes.SetData("blob", 4, bftBlob, true);
  name.SetAsAnsiString("with blob");
  ds.Append();
  ds.SetFieldValue(name, dst::fNAME, false);
  ds.SetFieldValue(bytes, dst::fDATA, false);
  EXPECT_EQ(ds.FieldCount(), 9);
  ds.Post();
  EXPECT_FALSE(ds.WithoutFields());
  ds.Last();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "with blob");
  EXPECT_EQ(Read("DATA"), "blob");

  // Reading a BLOB first, and MakeFields.
  for (bool read : {true, false}) {
    ds.Close();
    ds.SetWithoutFields(true);
    ds.Open();
    ds.Last();
    EXPECT_EQ(ds.FieldCount(), 0);
    if (read) {
      ds.GetFieldValue(v, dst::fDATA, false);
      EXPECT_EQ(std::string(static_cast<const char*>(v.pData()), static_cast<std::size_t>(v.DataSize())), "blob");
    } else {
      ds.MakeFields();
    }
    ASSERT_EQ(ds.FieldCount(), 9);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "with blob");
    EXPECT_EQ(Read("DATA"), "blob");
  }
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 9);
}

TEST_P(DataSetFieldsTest, CalculatedFieldsLiveInTheDatasetsAreaOfTheBuffer) {
  dst::DataSet& ds = *FData;
  // Persistent fields: the table's, then two calculated ones.
  ds.Open();
  ds.Close();
  for (int i = 0; i < ds.FieldDefs().Count(); ++i) ds.FieldDefs()[i].CreateField(&ds, &ds);
  auto* wide = new data::TWideStringField(&ds);
  wide->SetFieldName("WNAME");
  wide->SetSize(8);
  wide->SetFieldKind(data::fkCalculated);
  wide->SetDataSet(&ds);
  auto* twice = new data::TIntegerField(&ds);
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(data::fkCalculated);
  twice->SetDataSet(&ds);
  int calcs = 0;
  ds.OnCalcFields = [&](data::TDataSet& d) {
    ++calcs;
    const int id = d.FieldByName("ID").AsInteger();
    if (id % 5 == 0) {
      d.FieldByName("WNAME").Clear();
    } else {
      std::u16string w = u"w";
      for (char c : d.FieldByName("NAME").AsString()) w.push_back(static_cast<char16_t>(c));
      static_cast<data::TWideStringField&>(d.FieldByName("WNAME")).SetAsWideString(w);
    }
    d.FieldByName("TWICE").SetAsInteger(id * 2);
  };
  ds.Open();
  EXPECT_GT(ds.CalcFieldsSize(), 0);
  EXPECT_EQ(ds.Handle()->RecordBufferSize(), ds.Handle()->RecordSize() + ds.CalcFieldsSize());
  for (int i = 1; i <= 40; ++i) {
    ds.Append();
    ds.FieldByName("NAME").SetAsString("n" + std::to_string(i));
    ds.Post();
  }
  int seen = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const int id = ds.FieldByName("ID").AsInteger();
    EXPECT_EQ(ds.FieldByName("TWICE").AsInteger(), id * 2);
    if (id % 5 == 0) {
      EXPECT_TRUE(ds.FieldByName("WNAME").IsNull()) << id;
      EXPECT_FALSE(ds.GetFieldData(wide, nullptr));
    } else {
      EXPECT_EQ(wide->AsWideString().substr(0, 2), u"wn") << id;
      EXPECT_TRUE(ds.GetFieldData(wide, nullptr));
    }
    ++seen;
  }
  EXPECT_EQ(seen, 40);
  EXPECT_GT(calcs, 40);
  // The cells of a buffer are used again from record to record: the table holds
  // at most one cell per record buffer, not one per value ever computed.
  EXPECT_LE(ds.WideStringCells().Count(), 3u);
  EXPECT_GE(ds.WideStringCells().Count(), 1u);
  // A text longer than the field comes back cut to the field's size.
  ds.First();
  EXPECT_LE(wide->AsWideString().size(), 8u);
  // The cursor's definitions read again while open: values still read right and
  // new buffers still have room for the calculated fields.
  ds.FieldDefs().SetUpdated(false);
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.Handle()->RecordBufferSize(), ds.Handle()->RecordSize() + ds.CalcFieldsSize());
  ds.Last();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 40);
  EXPECT_EQ(ds.FieldByName("TWICE").AsInteger(), 80);
  ds.Close();
  EXPECT_EQ(ds.WideStringCells().Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DataSetFieldsTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

TEST(DataSetFields, SetFieldDataOutsideEditingStatesIsRefused) {
  dst::Database db("MEMORY");
  auto session = db.Connect();
  dst::CreateTable(*session, "F");
  {
    dst::DataSet ds(session.get(), "F");
    ds.Open();
    ds.AppendRecord({rtl::Variant(), rtl::Variant::FromString("x")});
    const char text[] = "y";
    EXPECT_EQ(NativeError([&] { ds.SetFieldData(&ds.FieldByName("NAME"), text); }), 10007);
    dst::DataSet closed(session.get(), "F");
    EXPECT_FALSE(closed.GetFieldData(nullptr, nullptr));
  }
  TZDXLocalCursor c;
  c.SetSession(session.get());
  c.SetTableName("F");
  c.DeleteTable();
}

TEST(DataSetFields, WideCalculatedFieldOfSizeZeroStaysInItsSlot) {
  // Its slot (flag and 2 bytes) is the last of the buffer: a cell reference
  // written there would run past the buffer's end.
  dst::Database db("MEMORY");
  auto session = db.Connect();
  dst::CreateTable(*session, "F");
  {
    dst::DataSet ds(session.get(), "F");
    ds.Open();
    ds.Close();
    for (int i = 0; i < ds.FieldDefs().Count(); ++i) ds.FieldDefs()[i].CreateField(&ds, &ds);
    auto* empty = new data::TWideStringField(&ds);
    empty->SetFieldName("W0");
    empty->SetSize(0);
    empty->SetFieldKind(data::fkCalculated);
    empty->SetDataSet(&ds);
    ds.OnCalcFields = [](data::TDataSet& d) {
      static_cast<data::TWideStringField&>(d.FieldByName("W0")).SetAsWideString(u"abc");
    };
    ds.Open();
    EXPECT_EQ(ds.CalcFieldsSize(), 3);
    for (int i = 0; i < 3; ++i) ds.AppendRecord({rtl::Variant(), rtl::Variant::FromString("x")});
    int seen = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      EXPECT_FALSE(empty->IsNull());
      EXPECT_EQ(empty->AsWideString(), u"");
      ++seen;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(ds.WideStringCells().Count(), 0u);
  }
  TZDXLocalCursor c;
  c.SetSession(session.get());
  c.SetTableName("F");
  c.DeleteTable();
}

}  // namespace
