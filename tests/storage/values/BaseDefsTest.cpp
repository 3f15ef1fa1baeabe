// Field, index and constraint definitions, their lists and the table metadata stream.
#include "engine/storage/values/ZDXBaseDefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/storage/values/FakeExpression.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/ZDXTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedCode;
using testsupport::RaisedText;

// One stored field of a golden stream and the code a read that stops inside it raises.
// The golden streams below are written by hand, field by field, from the stored form of
// the definitions, not taken from what the code writes.
struct Seg {
  // Bytes of one stored field exactly as they sit in the stream; Join puts them end to end in list
  // order, so the order of a Seg list is the stored order.
  Bytes bytes;
  // Code LoadFromStream must raise when the stream ends anywhere from just before this field to
  // one byte short of its end; a stream cut at the first byte of a field fails on that field, not
  // on the one before.
  std::int32_t readCode;
};

Bytes U8(std::uint8_t v) {
  return {v};
}
// Four bytes, least significant first; I32(2) gives 02 00 00 00, the form every 32-bit count, ID
// and size takes in the streams below.
Bytes I32(std::int32_t v) {
  Bytes b(4);
  rtl::WriteLE<std::int32_t>(b.data(), v);
  return b;
}
// Eight bytes, least significant first, as the autoincrement settings of a field are stored.
Bytes I64(std::int64_t v) {
  Bytes b(8);
  rtl::WriteLE<std::int64_t>(b.data(), v);
  return b;
}
// Characters alone with no length; the streams put a separate length segment before them, so a cut
// between the two is told apart.
Bytes Chars(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
// A short string written whole: its length byte, then its characters.
Bytes Short(const std::string& s) {
  // The length byte counts only the characters: Short("") is the single byte 0 and Short("S") is
  // 01 'S'. In the constraint streams the count before it is the size of this whole piece, length
  // byte included: 2 for Short("S"), 3 for Short("IX").
  Bytes b{static_cast<std::uint8_t>(s.size())};
  for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

// The expected stream is all segments in order; both the byte-for-byte comparison with Save and
// the cut positions of ExpectTruncationCodes rest on this order.
Bytes Join(const std::vector<Seg>& segs) {
  Bytes all;
  for (const auto& s : segs) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  return all;
}

// Saves into a fresh memory stream so the result holds exactly what SaveToStream wrote, ready to
// compare with Join(segs).
template <typename T>
Bytes Save(const T& defs) {
  rtl::TMemoryStream s;
  defs.SaveToStream(s);
  return s.Bytes();
}

// Reads every prefix of the golden stream and expects the code of the field that
// the prefix cuts; the full stream reads without error.
template <typename T>
void ExpectTruncationCodes(const std::vector<Seg>& segs) {
  // Needs at least one segment, since segs[0] is read before the loop.
  const Bytes all = Join(segs);
  // segment is the index of the segment holding the byte at offset cut, and segmentEnd the offset
  // just past it.
  std::size_t segment = 0, segmentEnd = segs[0].bytes.size();
  // Each cut is a stream length from 0 to one byte short of the whole. With the field stream, cuts
  // 0 to 3 fall in the 4-byte count and expect the count error; cut 4 moves segment to the name
  // length.
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    while (cut >= segmentEnd) segmentEnd += segs[++segment].bytes.size();
    // A fresh stream and a fresh list for every cut, so nothing read in one round reaches the
    // next.
    rtl::TMemoryStream s;
    // Only the first cut bytes are written; the read then meets the end of data inside the segment
    // being checked.
    s.WriteBuffer(all.data(), static_cast<std::int64_t>(cut));
    // Writing leaves the position at the end, so it goes back to the start before the read.
    s.SetPosition(0);
    T defs;
    // RaisedCode gives the code of the raised error, and 0 when nothing is raised, as the tests
    // below that expect 0 show.
    EXPECT_EQ(RaisedCode([&] { defs.LoadFromStream(s); }), segs[segment].readCode)
        << "stream cut after " << cut << " bytes";
  }
  // The uncut stream must load without error.
  rtl::TMemoryStream s;
  s.WriteBuffer(all.data(), static_cast<std::int64_t>(all.size()));
  s.SetPosition(0);
  T defs;
  defs.LoadFromStream(s);
  // The position must reach the size, so the read consumes every byte and leaves no stored field
  // unread.
  EXPECT_EQ(s.Position(), s.Size());
}

// Expects each write to fail with its code when the stream refuses bytes from there on.
template <typename T>
void ExpectWriteCodes(const T& defs, const std::vector<Seg>& segs,
                      const std::vector<std::int32_t>& writeCodes) {
  // One write code for each segment, in the same order.
  ASSERT_EQ(segs.size(), writeCodes.size());
  // Number of bytes the limited stream accepts before it refuses; it grows to the start of each
  // segment in turn: 0, 4, 5, 7 and so on for the field stream.
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    // With offset bytes accepted, every segment before i fits and the first write to reach segment
    // i is the one refused.
    testsupport::TLimitedStream<rtl::TMemoryStream> s(offset, true);
    // The code raised must be the write code of segment i, which names the field that could not be
    // written.
    EXPECT_EQ(RaisedCode([&] { defs.SaveToStream(s); }), writeCodes[i]) << "segment " << i;
    // The next round lets all of segment i through.
    offset += static_cast<std::int64_t>(segs[i].bytes.size());
  }
}

// ---------------------------------------------------------------------------
// Fields

TZDXFieldDefs& TwoFields(TZDXFieldDefs& defs) {
  // An integer field with the default value 1; its stream ends with a full default variant of
  // type, null flag, size and data.
  TZDXFieldDef* id = defs.AddCreated();
  id->SetName("ID");
  id->SetObjectID(5);
  // Size 0 for a fixed-size type; the stream stores it as the size field of ID.
  id->SetFieldDefDataType(aftInteger, 0);
  id->DefaultValue().SetAsInteger(1);
  // A memo field: the only one of the two whose stream holds the algorithm, mode and block size
  // segments.
  TZDXFieldDef* memo = defs.AddCreated();
  memo->SetName("Memo");
  memo->SetObjectID(6);
  memo->SetFieldDefDataType(aftMemo, 0);
  // These three BLOB settings appear in the stream between size and autoincrement only for a BLOB
  // field; ID, an integer, has no such segments.
  memo->SetBLOBCompressionAlgorithm(acaZLIB);
  memo->SetBLOBCompressionMode(6);
  memo->SetBLOBBlockSize(4096);
  // Stored as set: the stream holds 0 as Memo's maximum, while ID keeps the default maximum that
  // TypesAndTheirErrors expects.
  memo->SetAutoincMaxValue(0);
  // Written as the byte 1, where ID writes 0.
  memo->SetAutoincCycled(true);
  // Gives both fields the offsets that ReadBackGivesEqualDefinitions compares with those of the
  // loaded list.
  defs.RecalcFieldOffsets();
  return defs;
}

std::vector<Seg> TwoFieldsStream() {
  // Per field the order is name length, name, object ID, storage type, declared type, size, the
  // BLOB settings for a BLOB field only, five autoincrement settings and the default variant.
  // Memo's default is null and stores only the unknown type and a null-flag byte of 0xFF, with no
  // size or data.
  return {
      {I32(2), ZDXErrDefsReadCount.Code},
      // ID
      {U8(2), ZDXErrObjectDefReadNameLength.Code},
      {Chars("ID"), ZDXErrObjectDefReadName.Code},
      {I32(5), ZDXErrObjectDefReadObjectID.Code},
      {U8(bftSignedInt32), ZDXErrFieldDefReadType.Code},
      {U8(aftInteger), ZDXErrFieldDefReadDeclaredType.Code},
      {I32(0), ZDXErrFieldDefReadSize.Code},
      {I64(1), ZDXErrFieldDefReadAutoincIncrement.Code},
      {I64(0), ZDXErrFieldDefReadAutoincInitial.Code},
      {I64(0), ZDXErrFieldDefReadAutoincMin.Code},
      {I64(9223372036854775807LL), ZDXErrFieldDefReadAutoincMax.Code},
      {U8(0), ZDXErrFieldDefReadAutoincCycled.Code},
      {U8(bftSignedInt32), ZDXErrVariantReadType.Code},
      {U8(0), ZDXErrVariantReadNull.Code},
      {I32(4), ZDXErrVariantReadSize.Code},
      {I32(1), ZDXErrVariantReadData.Code},
      // Memo: a BLOB field carries the three BLOB settings
      {U8(4), ZDXErrObjectDefReadNameLength.Code},
      {Chars("Memo"), ZDXErrObjectDefReadName.Code},
      {I32(6), ZDXErrObjectDefReadObjectID.Code},
      {U8(bftClob), ZDXErrFieldDefReadType.Code},
      {U8(aftMemo), ZDXErrFieldDefReadDeclaredType.Code},
      {I32(0), ZDXErrFieldDefReadSize.Code},
      {U8(acaZLIB), ZDXErrFieldDefReadBLOBAlgorithm.Code},
      {U8(6), ZDXErrFieldDefReadBLOBMode.Code},
      {I32(4096), ZDXErrFieldDefReadBLOBBlockSize.Code},
      {I64(1), ZDXErrFieldDefReadAutoincIncrement.Code},
      {I64(0), ZDXErrFieldDefReadAutoincInitial.Code},
      {I64(0), ZDXErrFieldDefReadAutoincMin.Code},
      {I64(0), ZDXErrFieldDefReadAutoincMax.Code},
      {U8(1), ZDXErrFieldDefReadAutoincCycled.Code},
      {U8(bftUnknown), ZDXErrVariantReadType.Code},
      {U8(0xFF), ZDXErrVariantReadNull.Code},
  };
}

TEST(FieldDefs, GoldenStreamAndEveryTruncation) {
  TZDXFieldDefs defs;
  TwoFields(defs);
  const auto segs = TwoFieldsStream();
  // The saved bytes must equal the hand-written stream exactly, before the cut and write checks
  // rely on its segments.
  EXPECT_EQ(Save(defs), Join(segs));
  ExpectTruncationCodes<TZDXFieldDefs>(segs);
  // The write codes run one to one with the segments of TwoFieldsStream; ExpectWriteCodes asserts
  // the two lists have the same length.
  ExpectWriteCodes(defs, segs,
                   {ZDXErrDefsWriteCount.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrFieldDefWriteType.Code,
                    ZDXErrFieldDefWriteDeclaredType.Code,
                    ZDXErrFieldDefWriteSize.Code,
                    ZDXErrFieldDefWriteAutoincIncrement.Code,
                    ZDXErrFieldDefWriteAutoincInitial.Code,
                    ZDXErrFieldDefWriteAutoincMin.Code,
                    ZDXErrFieldDefWriteAutoincMax.Code,
                    ZDXErrFieldDefWriteAutoincCycled.Code,
                    ZDXErrVariantWriteType.Code,
                    ZDXErrVariantWriteNull.Code,
                    ZDXErrVariantWriteSize.Code,
                    ZDXErrVariantWriteData.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrFieldDefWriteType.Code,
                    ZDXErrFieldDefWriteDeclaredType.Code,
                    ZDXErrFieldDefWriteSize.Code,
                    ZDXErrFieldDefWriteBLOBAlgorithm.Code,
                    ZDXErrFieldDefWriteBLOBMode.Code,
                    ZDXErrFieldDefWriteBLOBBlockSize.Code,
                    ZDXErrFieldDefWriteAutoincIncrement.Code,
                    ZDXErrFieldDefWriteAutoincInitial.Code,
                    ZDXErrFieldDefWriteAutoincMin.Code,
                    ZDXErrFieldDefWriteAutoincMax.Code,
                    ZDXErrFieldDefWriteAutoincCycled.Code,
                    ZDXErrVariantWriteType.Code,
                    ZDXErrVariantWriteNull.Code});
}

TEST(FieldDefs, ReadBackGivesEqualDefinitions) {
  TZDXFieldDefs defs;
  TwoFields(defs);
  // A field number reference is set on the source only; it has no segment in the stream, and the
  // read copy expects 0 below.
  defs.GetDef(0)->SetFieldNoReference(3);
  rtl::TMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  TZDXFieldDefs read;
  read.LoadFromStream(s);
  // Both Count and LoadedItemCount must be 2 after the read.
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.LoadedItemCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const TZDXFieldDef &a = *defs.GetDef(i), &b = *read.GetDef(i);
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.ObjectID(), a.ObjectID());
    EXPECT_EQ(b.BaseFieldType(), a.BaseFieldType());
    EXPECT_EQ(b.AdvancedFieldType(), a.AdvancedFieldType());
    EXPECT_EQ(b.MemoryDataSize(), a.MemoryDataSize());
    EXPECT_EQ(b.DiskDataSize(), a.DiskDataSize());
    EXPECT_EQ(b.MemoryOffset(), a.MemoryOffset());
    EXPECT_EQ(b.DiskOffset(), a.DiskOffset());
    // Not taken from a: the reference of 3 set on the source is not stored, so every read
    // definition holds 0.
    EXPECT_EQ(b.FieldNoReference(), 0);
    EXPECT_EQ(b.BLOBBlockSize(), a.BLOBBlockSize());
    EXPECT_EQ(b.AutoincMaxValue(), a.AutoincMaxValue());
    EXPECT_EQ(b.AutoincCycled(), a.AutoincCycled());
    // The read default must compare equal with the saved one, null against null for Memo as well.
    EXPECT_EQ(b.DefaultValue().Compare(a.DefaultValue(), false, false, false), cmprEqual);
  }
  EXPECT_EQ(read.GetDef(0)->DefaultValue().AsInteger(), 1);
  // Only Memo's stream holds the algorithm byte, and it must come back as ZLIB.
  EXPECT_EQ(read.GetDef(1)->BLOBCompressionAlgorithm(), acaZLIB);
}

TEST(FieldDefs, EveryBlockSizeThatIsWrittenReadsBack) {
  // The record manager reports a BLOB field without block size when it is used;
  // the table holding it must stay readable.
  for (std::int32_t size : {0, -1, 1, 102400}) {
    TZDXFieldDefs defs;
    // TwoFields returns the list it filled, so the Memo field can be changed in the same
    // statement.
    TwoFields(defs).GetDef(1)->SetBLOBBlockSize(size);
    rtl::TMemoryStream s;
    defs.SaveToStream(s);
    s.SetPosition(0);
    TZDXFieldDefs read;
    // The read must raise nothing for any of these sizes, and the size must come back unchanged.
    EXPECT_EQ(RaisedCode([&] { read.LoadFromStream(s); }), 0) << size;
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.GetDef(1)->BLOBBlockSize(), size);
  }
}

TEST(FieldDefs, LayoutOfRecordBuffers) {
  TZDXFieldDefs defs;
  // Nine smallint fields; two are then changed, so seven smallints remain in the size totals
  // below.
  for (int i = 0; i < 9; ++i) defs.AddCreated()->SetFieldDefDataType(aftSmallint, 0);
  defs.GetDef(3)->SetFieldDefDataType(aftBlob, 0);
  defs.GetDef(4)->SetFieldDefDataType(aftString, 20);
  defs.RecalcFieldOffsets();
  // The first field starts at offset 2 in both layouts; the 2 leading bytes are counted again in
  // the buffer sizes below.
  EXPECT_EQ(defs.GetDef(0)->MemoryOffset(), 2);
  EXPECT_EQ(defs.GetDef(0)->DiskOffset(), 2);
  // A BLOB field takes 10 bytes in the memory record and 6 in the disk record, so the two layouts
  // drift apart after field 3.
  EXPECT_EQ(defs.GetDef(3)->MemoryDataSize(), 10);
  EXPECT_EQ(defs.GetDef(3)->DiskDataSize(), 6);
  // Fields 0 to 2 take 2 bytes each and the BLOB 10, so field 4 starts at 2 + 6 + 10 = 18 in
  // memory; on disk the BLOB takes 6, giving 14.
  EXPECT_EQ(defs.GetDef(4)->MemoryOffset(), 2 + 3 * 2 + 10);
  EXPECT_EQ(defs.GetDef(4)->DiskOffset(), 2 + 3 * 2 + 6);
  // A string of 20 takes 21 bytes in memory, one more than its declared size; the GUID of 38
  // taking 39 follows the same rule.
  EXPECT_EQ(defs.GetDef(4)->MemoryDataSize(), 21);
  // Memory: 2 + 7 × 2 + 10 + 21 = 47. Disk: 2 + 14 + 6 + 21 = 43, so the string takes 21 bytes on
  // disk too.
  EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 2 + 7 * 2 + 10 + 21);
  EXPECT_EQ(defs.GetDiskRecordBufferSize(), 2 + 7 * 2 + 6 + 21);
}

TEST(FieldDefs, TypesAndTheirErrors) {
  TZDXFieldDef f;
  // A new definition starts with object and schema IDs of -1, a 102400 block size, an increment of
  // 1 and the largest 64-bit value as maximum.
  EXPECT_EQ(f.ObjectID(), -1);
  EXPECT_EQ(f.SchemaID(), -1);
  EXPECT_EQ(f.BLOBBlockSize(), 102400);
  EXPECT_EQ(f.AutoincIncrement(), 1);
  EXPECT_EQ(f.AutoincMaxValue(), 9223372036854775807LL);
  // A declared GUID type is stored as bftChar, and its memory size is one more than the size
  // passed.
  f.SetFieldDefDataType(aftGuid, 38);
  EXPECT_EQ(f.BaseFieldType(), bftChar);
  EXPECT_EQ(f.MemoryDataSize(), 39);
  // The method also takes a storage type and derives the declared type from it: bftSignedInt32
  // gives aftInteger.
  f.SetFieldDefDataType(bftSignedInt32, 0);
  EXPECT_EQ(f.AdvancedFieldType(), aftInteger);
  // A declared type with no storage type and a storage type with no declared type are refused,
  // each with its own code.
  EXPECT_EQ(RaisedCode([&] { f.SetFieldDefDataType(aftUnknown, 0); }),
            ZDXErrFieldDefNoStorageType.Code);
  EXPECT_EQ(RaisedCode([&] { f.SetFieldDefDataType(bftBFile, 0); }),
            ZDXErrFieldDefNoDeclaredType.Code);
  // The error text names the unsupported type.
  EXPECT_NE(RaisedText([&] {
              f.SetFieldDefDataType(aftUnknown, 0);
            }).find("Unsupported data type 'Unknown'"),
            std::string::npos);
  // A name is cut to 255 bytes, never inside a character.
  f.SetName(std::string(254, 'a') + "ä");
  // The added character takes 2 bytes, so the name has 256; a cut at 255 would split it, so the
  // whole character goes and 254 bytes remain.
  EXPECT_EQ(f.Name(), std::string(254, 'a'));
}

TEST(FieldDefs, DamagedStreamsAreRefused) {
  // Loads whole, changed streams; a refusal has to come from a value check, not from the data
  // ending.
  auto load = [](std::vector<Seg> segs) {
    const Bytes all = Join(segs);
    rtl::TMemoryStream s;
    s.WriteBuffer(all.data(), static_cast<std::int64_t>(all.size()));
    s.SetPosition(0);
    TZDXFieldDefs defs;
    return RaisedCode([&] { defs.LoadFromStream(s); });
  };
  auto stream = TwoFieldsStream();
  // A count of -1 is refused at once, before any definition is read.
  EXPECT_EQ(load({{I32(-1), 0}}), ZDXErrDefsReadCount.Code);
  auto badType = stream;
  // Segment 4 is ID's storage type; bftBFile, which has no declared type, is refused on read.
  badType[4].bytes = U8(bftBFile);
  EXPECT_EQ(load(badType), ZDXErrFieldDefReadType.Code);
  auto badAdvanced = stream;
  // Segment 5 is ID's declared type; the byte 37 must be refused there.
  badAdvanced[5].bytes = U8(37);
  EXPECT_EQ(load(badAdvanced), ZDXErrFieldDefReadDeclaredType.Code);
  auto badSize = stream;
  // Segment 6 is ID's size; -5 is refused.
  badSize[6].bytes = I32(-5);
  EXPECT_EQ(load(badSize), ZDXErrFieldDefReadSize.Code);
  // A block size of 0 is written like any other and reads back: it is refused only
  // where a BLOB stream is made from it.
  auto zeroBlock = stream;
  // Segment 24 is Memo's block size: ID takes segments 1 to 15, then Memo's name length, name, ID,
  // two types, size, algorithm and mode take 16 to 23.
  zeroBlock[24].bytes = I32(0);
  EXPECT_EQ(load(zeroBlock), 0);
  auto badAlgorithm = stream;
  // Segment 22 is Memo's algorithm; 9 is refused on read.
  badAlgorithm[22].bytes = U8(9);
  EXPECT_EQ(load(badAlgorithm), ZDXErrFieldDefReadBLOBAlgorithm.Code);
  // A read that fails keeps the definitions read before it.
  auto cut = Join(stream);
  ASSERT_GT(cut.size(), 1u);
  // Dropping the last byte cuts the null flag of Memo's default variant.
  cut.pop_back();
  rtl::TMemoryStream s;
  s.WriteBuffer(cut.data(), static_cast<std::int64_t>(cut.size()));
  s.SetPosition(0);
  TZDXFieldDefs defs;
  // The read stops in the last segment, so the code is that of the variant's null flag.
  EXPECT_EQ(RaisedCode([&] { defs.LoadFromStream(s); }), ZDXErrVariantReadNull.Code);
  // Memo stays too, although its default was not fully read: the count is 2, not 1.
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.GetDef(0)->Name(), "ID");
}

TEST(FieldDefs, DefaultExpressionsComeFromTheRegisteredServices) {
  TZDXFieldDefs defs;
  TZDXFieldDef* f = defs.AddCreated();
  f->SetFieldDefDataType(aftDate, 0);
  // The text is taken as an expression only while expression services are registered.
  f->DefaultValue().SetAsAnsiString("CURRENT_DATE");
  f->RebuildDefaultValueExpr();
  EXPECT_EQ(f->DefaultValueExpr(), nullptr);  // no services: a constant
  {
    // While services lives, RebuildDefaultValueExpr builds an expression from the default text.
    fake::ScopedServices services;
    f->RebuildDefaultValueExpr();
    ASSERT_NE(f->DefaultValueExpr(), nullptr);
    // The expression's value is the date the fake services give for this text.
    EXPECT_EQ(f->DefaultValueExpr()->GetValue(true)->AsZDXDate(), 738000);
    // The expression comes back when the definition is read or copied.
    rtl::TMemoryStream s;
    // The saved text is read back and, with services still registered, rebuilt into an expression
    // by the read.
    defs.SaveToStream(s);
    s.SetPosition(0);
    TZDXFieldDefs read;
    read.LoadFromStream(s);
    EXPECT_NE(read.GetDef(0)->DefaultValueExpr(), nullptr);
    TZDXFieldDefs copy;
    // Assign likewise rebuilds the expression for the copy rather than leaving it empty.
    copy.Assign(defs);
    EXPECT_NE(copy.GetDef(0)->DefaultValueExpr(), nullptr);
    // Taken, a definition is as a copy is: its expression made by these services,
    // no field number reference.
    TZDXFieldDefs taken;
    // Set on the source only; after Take the definition must hold 0, as a copy does.
    copy.GetDef(0)->SetFieldNoReference(4);
    // Take moves the definitions out of copy; AssignRefusesDuplicateNames shows the source left
    // empty after a successful Take.
    taken.Take(copy);
    ASSERT_EQ(taken.Count(), 1);
    EXPECT_NE(taken.GetDef(0)->DefaultValueExpr(), nullptr);
    EXPECT_EQ(taken.GetDef(0)->FieldNoReference(), 0);
    EXPECT_EQ(taken.GetDef(0)->DefaultValue().AsAnsiString(), "CURRENT_DATE");
    // A plain constant is no expression.
    f->DefaultValue().SetAsAnsiString("2024-01-01");
    // The rebuild follows the new text; a date literal yields no expression, so the default stays
    // a constant.
    f->RebuildDefaultValueExpr();
    EXPECT_EQ(f->DefaultValueExpr(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Indexes

std::vector<Seg> IndexStream() {
  // Only IX_Key is stored: the temporary TMP index is left out and the count is 1. Each column
  // stores name length, name, descending, case-insensitive and maximum indexed size; Id was left
  // at its defaults, so its flags and size are 0.
  return {
      {I32(1), ZDXErrDefsReadCount.Code},
      {U8(6), ZDXErrObjectDefReadNameLength.Code},
      {Chars("IX_Key"), ZDXErrObjectDefReadName.Code},
      {I32(9), ZDXErrObjectDefReadObjectID.Code},
      {U8(itBTree), ZDXErrIndexDefReadType.Code},
      {U8(1), ZDXErrIndexDefReadUnique.Code},
      {U8(0), ZDXErrIndexDefReadPrimary.Code},
      {I32(2), ZDXErrIndexDefReadColumnCount.Code},
      {I32(12), ZDXErrIndexDefReadRootPage.Code},
      {U8(2), ZDXErrIndexDefReadColumnNameLength.Code},
      {Chars("Id"), ZDXErrIndexDefReadColumnName.Code},
      {U8(0), ZDXErrIndexDefReadDescending.Code},
      {U8(0), ZDXErrIndexDefReadCaseInsensitive.Code},
      {I32(0), ZDXErrIndexDefReadMaxIndexedSize.Code},
      {U8(4), ZDXErrIndexDefReadColumnNameLength.Code},
      {Chars("Name"), ZDXErrIndexDefReadColumnName.Code},
      {U8(1), ZDXErrIndexDefReadDescending.Code},
      {U8(1), ZDXErrIndexDefReadCaseInsensitive.Code},
      {I32(20), ZDXErrIndexDefReadMaxIndexedSize.Code},
  };
}

void AddIndexes(TZDXIndexDefs& defs) {
  TZDXIndexDef* ix = defs.AddCreated();
  ix->SetName("IX_Key");
  ix->SetObjectID(9);
  // Stored as the unique byte 1; the primary byte stays 0.
  ix->SetUnique(true);
  // Root page 12 is stored after the column count.
  ix->SetRootPageNo(12);
  // The columns exist only once the count is set, so GetIndexColumn(0) and (1) below come after
  // this call.
  ix->SetColumnCount(2);
  ix->GetIndexColumn(0)->FieldName = "Id";
  ix->GetIndexColumn(1)->FieldName = "Name";
  ix->GetIndexColumn(1)->Descending = true;
  ix->GetIndexColumn(1)->CaseInsensitive = true;
  ix->GetIndexColumn(1)->MaxIndexedSize = 20;
  // A temporary index of session 3 with one column: held by the list, never written by
  // SaveToStream.
  TZDXIndexDef* temp = defs.AddCreated();
  temp->SetName("TMP");
  temp->SetTemporary(true);
  temp->SetSessionID(3);
  temp->SetColumnCount(1);
}

TEST(IndexDefs, GoldenStreamSkipsTemporaryIndexes) {
  TZDXIndexDefs defs;
  AddIndexes(defs);
  const auto segs = IndexStream();
  // The type byte is itBTree though no type was set on IX_Key.
  EXPECT_EQ(Save(defs), Join(segs));
  ExpectTruncationCodes<TZDXIndexDefs>(segs);
  // One write code per segment of IndexStream, in stored order.
  ExpectWriteCodes(defs, segs,
                   {ZDXErrIndexDefsWriteCount.Code, ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code, ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrIndexDefWriteType.Code, ZDXErrIndexDefWriteUnique.Code,
                    ZDXErrIndexDefWritePrimary.Code, ZDXErrIndexDefWriteColumnCount.Code,
                    ZDXErrIndexDefWriteRootPage.Code, ZDXErrIndexDefWriteColumnNameLength.Code,
                    ZDXErrIndexDefWriteColumnName.Code, ZDXErrIndexDefWriteDescending.Code,
                    ZDXErrIndexDefWriteCaseInsensitive.Code, ZDXErrIndexDefWriteMaxIndexedSize.Code,
                    ZDXErrIndexDefWriteColumnNameLength.Code, ZDXErrIndexDefWriteColumnName.Code,
                    ZDXErrIndexDefWriteDescending.Code, ZDXErrIndexDefWriteCaseInsensitive.Code,
                    ZDXErrIndexDefWriteMaxIndexedSize.Code});
  TZDXIndexDefs onlyTemporary;
  onlyTemporary.AddCreated()->SetTemporary(true);
  // A list of only temporary indexes saves as the count 0 and nothing more.
  EXPECT_EQ(Save(onlyTemporary), I32(0));
}

TEST(IndexDefs, ReadBackAndAssign) {
  TZDXIndexDefs defs;
  AddIndexes(defs);
  // Table state is not stored: the read index expects 0, while Assign keeps 7.
  defs.GetIndexDef(0)->SetTableState(7);
  rtl::TMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  TZDXIndexDefs read;
  read.LoadFromStream(s);
  // One index, since the temporary one was never written.
  ASSERT_EQ(read.Count(), 1);
  const TZDXIndexDef& ix = *read.GetIndexDef(0);
  EXPECT_FALSE(ix.Temporary());
  EXPECT_TRUE(ix.Unique());
  EXPECT_EQ(ix.RootPageNo(), 12);
  EXPECT_EQ(ix.TableState(), 0);
  ASSERT_EQ(ix.ColumnCount(), 2);
  EXPECT_EQ(ix.GetIndexColumn(1)->FieldName, "Name");
  EXPECT_TRUE(ix.GetIndexColumn(1)->Descending);
  EXPECT_EQ(ix.GetIndexColumn(1)->MaxIndexedSize, 20);
  TZDXIndexDefs copy;
  // Assign copies every index, temporary ones included, with their session IDs and table states.
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.GetIndexDef(1)->Temporary());
  EXPECT_EQ(copy.GetIndexDef(1)->SessionID(), 3);
  EXPECT_EQ(copy.GetIndexDef(0)->TableState(), 7);
  EXPECT_EQ(copy.GetIndexDef(0)->GetIndexColumn(1)->FieldName, "Name");
  // Lookup by name ignores letter case and returns the list's own definition.
  EXPECT_EQ(copy.GetIndexDefByName("ix_key"), copy.GetIndexDef(0));
}

TEST(IndexDefs, AssignByNames) {
  TZDXIndexDef ix;
  // Direction and case lists run parallel to the names; DESC and NO_CASE set the flags.
  ix.AssignByNames({"A", "B"}, {"DESC", "desc"}, {"NO_CASE", "CASE"});
  ASSERT_EQ(ix.ColumnCount(), 2);
  EXPECT_TRUE(ix.GetIndexColumn(0)->Descending);
  // Only exact "DESC" sets descending, so "desc" leaves the second column ascending.
  EXPECT_FALSE(ix.GetIndexColumn(1)->Descending);  // compared exactly
  EXPECT_TRUE(ix.GetIndexColumn(0)->CaseInsensitive);
  // AssignByNames gives every column a maximum indexed size of 20.
  EXPECT_EQ(ix.GetIndexColumn(0)->MaxIndexedSize, 20);
  // An empty direction list for one name is refused; so is an empty case list.
  EXPECT_EQ(RaisedCode([&] { ix.AssignByNames({"A"}, {}, {"CASE"}); }),
            ZDXErrIndexDefAscDescLength.Code);
  EXPECT_EQ(RaisedCode([&] { ix.AssignByNames({"A"}, {"ASC"}, {}); }),
            ZDXErrIndexDefCaseLength.Code);
  // The refused calls leave the two columns already set.
  EXPECT_EQ(ix.ColumnCount(), 2);
  // The error text gives both list lengths, names first.
  EXPECT_NE(RaisedText([&] {
              ix.AssignByNames({"A"}, {}, {"CASE"});
            }).find("Error - different list lengths. L1 = 1, L2 = 0"),
            std::string::npos);
}

TEST(IndexDefs, FindIndex) {
  // ID is an integer and NAME a text column; FindIndex looks up the field types here when case
  // rules are weighed.
  TZDXFieldDefs fields;
  fields.AddCreated()->SetName("ID");
  fields.GetDef(0)->SetFieldDefDataType(aftInteger, 0);
  fields.AddCreated()->SetName("NAME");
  fields.GetDef(1)->SetFieldDefDataType(aftString, 30);
  TZDXIndexDefs defs;
  auto add = [&](std::int32_t id, std::vector<std::string> names, std::vector<std::string> dirs,
                 std::vector<std::string> cases) {
    TZDXIndexDef* ix = defs.AddCreated();
    ix->SetObjectID(id);
    ix->AssignByNames(names, dirs, cases);
    return ix;
  };
  // Indexes are added with object IDs 1 to 4; FindIndex returns the object ID of the match, or -1.
  add(1, {"Id", "Name"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  add(2, {"ID"}, {"ASC"}, {"NO_CASE"});
  add(3, {"NAME"}, {"DESC"}, {"NO_CASE"});
  TZDXIndexDef* temp = add(4, {"NAME"}, {"ASC"}, {"CASE"});
  temp->SetTemporary(true);
  temp->SetSessionID(3);
  using L = std::vector<std::string>;
  // Session 0 is the default, so temporary indexes of other sessions stay out of reach.
  auto find = [&](L names, L dirs, L cases, std::int32_t session = 0) {
    return defs.FindIndex(&names, &dirs, &cases, session, fields);
  };
  // Index 1 covers (Id, Name); its first column matches a request for ID alone.
  EXPECT_EQ(find({"ID"}, {"ASC"}, {"CASE"}), 1);  // a longer index serves as a prefix
  // NO_CASE on ID is met by index 2, not by the CASE index 1.
  EXPECT_EQ(find({"ID"}, {"ASC"}, {"NO_CASE"}), 2);
  // Names match regardless of letter case, and empty direction and case strings set no
  // requirement.
  EXPECT_EQ(find({"id", "NAME"}, {"", ""}, {"", ""}), 1);
  // The temporary index 4 is found only from its own session, 3.
  EXPECT_EQ(find({"NAME"}, {"ASC"}, {"CASE"}, 3), 4);
  EXPECT_EQ(find({"NAME"}, {"ASC"}, {"CASE"}, 4), -1);
  // Index 3 is NO_CASE on a text column, so a CASE request on NAME finds nothing.
  EXPECT_EQ(find({"NAME"}, {"DESC"}, {"CASE"}), -1);  // a text column made NO_CASE
  // Here the case word matches regardless of letter case, unlike in AssignByNames.
  EXPECT_EQ(find({"NAME"}, {"DESC"}, {"no_case"}), 3);
  // "desc" matches a descending index, and an empty case word accepts the NO_CASE index 3.
  EXPECT_EQ(find({"NAME"}, {"desc"}, {""}), 3);
  // Empty lists match the first index, ID 1.
  EXPECT_EQ(find({}, {}, {}), 1);
  L one{"ID"}, none{}, asc{"ASC"}, noCase{"NO_CASE"}, desc{"DESC"};
  // IsIndexExists gives the same search as a boolean.
  EXPECT_TRUE(defs.IsIndexExists(&one, &asc, &noCase, 0, fields));
  EXPECT_FALSE(defs.IsIndexExists(&one, &desc, &noCase, 0, fields));
  // A null list of names, directions or cases is refused, each with its own code.
  EXPECT_EQ(RaisedCode([&] { defs.FindIndex(nullptr, &one, &one, 0, fields); }),
            ZDXErrFindIndexNoFieldNames.Code);
  EXPECT_EQ(RaisedCode([&] { defs.FindIndex(&one, nullptr, &one, 0, fields); }),
            ZDXErrFindIndexNoAscDesc.Code);
  EXPECT_EQ(RaisedCode([&] { defs.FindIndex(&one, &one, nullptr, 0, fields); }),
            ZDXErrFindIndexNoCaseList.Code);
  // A direction or case list whose length differs from the names list is refused.
  EXPECT_EQ(RaisedCode([&] { defs.FindIndex(&one, &none, &one, 0, fields); }),
            ZDXErrFindIndexAscDescLength.Code);
  EXPECT_EQ(RaisedCode([&] { defs.FindIndex(&one, &one, &none, 0, fields); }),
            ZDXErrFindIndexCaseLength.Code);
}

TEST(IndexDefs, CaseRulesOfNonTextFields) {
  TZDXFieldDefs fields;
  fields.AddCreated()->SetName("N");
  fields.GetDef(0)->SetFieldDefDataType(aftInteger, 0);
  TZDXIndexDefs defs;
  TZDXIndexDef* plain = defs.AddCreated();
  plain->SetObjectID(1);
  plain->AssignByNames({"N"}, {"ASC"}, {"CASE"});
  TZDXIndexDef* noCase = defs.AddCreated();
  noCase->SetObjectID(2);
  noCase->AssignByNames({"N"}, {"ASC"}, {"NO_CASE"});
  std::vector<std::string> n{"N"}, asc{"ASC"}, c{"CASE"}, nc{"NO_CASE"};
  // With the CASE index first, a NO_CASE request on the integer still skips it and finds index 2.
  EXPECT_EQ(defs.FindIndex(&n, &asc, &nc, 0, fields), 2);
  // A CASE request takes index 1 while it comes first.
  EXPECT_EQ(defs.FindIndex(&n, &asc, &c, 0, fields), 1);
  // The NO_CASE index now comes first in the list.
  defs.Move(1, 0);
  // A CASE request on the integer is met by the first index in list order, even a NO_CASE one, so
  // it now finds 2.
  EXPECT_EQ(defs.FindIndex(&n, &asc, &c, 0, fields), 2);  // CASE asks nothing of an integer
}

TEST(IndexDefs, LongColumnNamesAreRefused) {
  TZDXIndexDefs defs;
  TZDXIndexDef* ix = defs.AddCreated();
  ix->SetColumnCount(1);
  // 256 characters do not fit the one-byte length stored before a column name.
  ix->GetIndexColumn(0)->FieldName = std::string(256, 'x');
  rtl::TMemoryStream s;
  // The save is refused with the column name length code.
  EXPECT_EQ(RaisedCode([&] { defs.SaveToStream(s); }), ZDXErrIndexDefWriteColumnNameLength.Code);
  ix->GetIndexColumn(0)->FieldName = std::string(255, 'x');
  // Empties the stream so the retry starts with nothing in it.
  s.Clear();
  defs.SaveToStream(s);
  s.SetPosition(0);
  TZDXIndexDefs read;
  read.LoadFromStream(s);
  // 255 characters fit the length byte and read back whole.
  EXPECT_EQ(read.GetIndexDef(0)->GetIndexColumn(0)->FieldName.size(), 255u);
}

// ---------------------------------------------------------------------------
// Constraints

void AddConstraints(TZDXConstraintDefs& defs) {
  // A not-null constraint with every schema, table and column ID and name set.
  TZDXConstraintDefNotNull* nn = defs.AddNotNull();
  nn->SetName("NN");
  nn->SetObjectID(20);
  nn->TableSchemaObjectID = 1;
  nn->TableObjectID = 2;
  nn->ColumnObjectID = 3;
  nn->TableSchemaName = "S";
  nn->TableName = "T";
  nn->ColumnName = "C";
  // A check constraint with only table and column names and a minimum of 1; its IDs store as 0 and
  // its schema name as empty.
  TZDXConstraintDefCheck* ck = defs.AddCheck();
  ck->SetName("CK");
  ck->SetObjectID(21);
  ck->TableName = "T";
  ck->ColumnName = "C";
  ck->MinValue().SetAsInteger(1);
  // A primary key on index 9 with one column, C, of object ID 3.
  TZDXConstraintDefPrimary* pk = defs.AddPK();
  pk->SetName("PK");
  pk->SetObjectID(22);
  pk->TableObjectID = 2;
  pk->IndexObjectID = 9;
  pk->TableName = "T";
  pk->IndexName = "IX";
  pk->Columns.push_back({"C", 3});
  // Only a name: its object ID stays -1, and its IDs, names and column count store as 0 or empty.
  defs.AddUnique()->SetName("U");
}

std::vector<Seg> ConstraintStream() {
  // Every constraint begins with its kind byte, then the name and object ID. Not-null and check
  // names carry a one-byte count, unique and primary a 32-bit one; each count is the size of the
  // short string after it. The check's unset maximum is the null variant: unknown type and a 0xFF
  // flag.
  return {
      {I32(4), ZDXErrDefsReadCount.Code},
      // not null
      {U8(ctNotNull), ZDXErrConstraintDefsReadType.Code},
      {U8(2), ZDXErrObjectDefReadNameLength.Code},
      {Chars("NN"), ZDXErrObjectDefReadName.Code},
      {I32(20), ZDXErrObjectDefReadObjectID.Code},
      {I32(1), ZDXErrNotNullReadSchemaObjectID.Code},
      {I32(2), ZDXErrNotNullReadTableObjectID.Code},
      {I32(3), ZDXErrNotNullReadColumnObjectID.Code},
      {U8(2), ZDXErrNotNullReadSchemaNameCount.Code},
      {Short("S"), ZDXErrNotNullReadSchemaName.Code},
      {U8(2), ZDXErrNotNullReadTableNameCount.Code},
      {Short("T"), ZDXErrNotNullReadTableName.Code},
      {U8(2), ZDXErrNotNullReadColumnNameCount.Code},
      {Short("C"), ZDXErrNotNullReadColumnName.Code},
      // check
      {U8(ctCheck), ZDXErrConstraintDefsReadType.Code},
      {U8(2), ZDXErrObjectDefReadNameLength.Code},
      {Chars("CK"), ZDXErrObjectDefReadName.Code},
      {I32(21), ZDXErrObjectDefReadObjectID.Code},
      {I32(0), ZDXErrCheckReadSchemaObjectID.Code},
      {I32(0), ZDXErrCheckReadTableObjectID.Code},
      {I32(0), ZDXErrCheckReadColumnObjectID.Code},
      {U8(1), ZDXErrCheckReadSchemaNameCount.Code},
      {Short(""), ZDXErrCheckReadSchemaName.Code},
      {U8(2), ZDXErrCheckReadTableNameCount.Code},
      {Short("T"), ZDXErrCheckReadTableName.Code},
      {U8(2), ZDXErrCheckReadColumnNameCount.Code},
      {Short("C"), ZDXErrCheckReadColumnName.Code},
      {U8(bftSignedInt32), ZDXErrVariantReadType.Code},
      {U8(0), ZDXErrVariantReadNull.Code},
      {I32(4), ZDXErrVariantReadSize.Code},
      {I32(1), ZDXErrVariantReadData.Code},
      {U8(bftUnknown), ZDXErrVariantReadType.Code},
      {U8(0xFF), ZDXErrVariantReadNull.Code},
      // primary
      {U8(ctPK), ZDXErrConstraintDefsReadType.Code},
      {U8(2), ZDXErrObjectDefReadNameLength.Code},
      {Chars("PK"), ZDXErrObjectDefReadName.Code},
      {I32(22), ZDXErrObjectDefReadObjectID.Code},
      {I32(0), ZDXErrUniqueReadSchemaObjectID.Code},
      {I32(2), ZDXErrUniqueReadTableObjectID.Code},
      {I32(9), ZDXErrUniqueReadIndexObjectID.Code},
      {I32(1), ZDXErrUniqueReadSchemaNameCount.Code},
      {Short(""), ZDXErrUniqueReadSchemaName.Code},
      {I32(2), ZDXErrUniqueReadTableNameCount.Code},
      {Short("T"), ZDXErrUniqueReadTableName.Code},
      {I32(3), ZDXErrUniqueReadIndexNameCount.Code},
      {Short("IX"), ZDXErrUniqueReadIndexName.Code},
      {I32(1), ZDXErrUniqueReadColumnCount.Code},
      {I32(3), ZDXErrUniqueReadColumnObjectID.Code},
      {I32(2), ZDXErrUniqueReadColumnNameCount.Code},
      {Short("C"), ZDXErrUniqueReadColumnName.Code},
      // unique
      {U8(ctUnique), ZDXErrConstraintDefsReadType.Code},
      {U8(1), ZDXErrObjectDefReadNameLength.Code},
      {Chars("U"), ZDXErrObjectDefReadName.Code},
      {I32(-1), ZDXErrObjectDefReadObjectID.Code},
      {I32(0), ZDXErrUniqueReadSchemaObjectID.Code},
      {I32(0), ZDXErrUniqueReadTableObjectID.Code},
      {I32(0), ZDXErrUniqueReadIndexObjectID.Code},
      {I32(1), ZDXErrUniqueReadSchemaNameCount.Code},
      {Short(""), ZDXErrUniqueReadSchemaName.Code},
      {I32(1), ZDXErrUniqueReadTableNameCount.Code},
      {Short(""), ZDXErrUniqueReadTableName.Code},
      {I32(1), ZDXErrUniqueReadIndexNameCount.Code},
      {Short(""), ZDXErrUniqueReadIndexName.Code},
      {I32(0), ZDXErrUniqueReadColumnCount.Code},
  };
}

TEST(ConstraintDefs, GoldenStreamAndEveryTruncation) {
  TZDXConstraintDefs defs;
  AddConstraints(defs);
  const auto segs = ConstraintStream();
  // The four kinds must save in list order with the layout of ConstraintStream.
  EXPECT_EQ(Save(defs), Join(segs));
  ExpectTruncationCodes<TZDXConstraintDefs>(segs);
  // One write code per segment, in stored order; the primary key uses the unique codes.
  ExpectWriteCodes(defs, segs,
                   {ZDXErrDefsWriteCount.Code,
                    ZDXErrConstraintDefsWriteType.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrNotNullWriteSchemaObjectID.Code,
                    ZDXErrNotNullWriteTableObjectID.Code,
                    ZDXErrNotNullWriteColumnObjectID.Code,
                    ZDXErrNotNullWriteSchemaNameCount.Code,
                    ZDXErrNotNullWriteSchemaName.Code,
                    ZDXErrNotNullWriteTableNameCount.Code,
                    ZDXErrNotNullWriteTableName.Code,
                    ZDXErrNotNullWriteColumnNameCount.Code,
                    ZDXErrNotNullWriteColumnName.Code,
                    ZDXErrConstraintDefsWriteType.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrCheckWriteSchemaObjectID.Code,
                    ZDXErrCheckWriteTableObjectID.Code,
                    ZDXErrCheckWriteColumnObjectID.Code,
                    ZDXErrCheckWriteSchemaNameCount.Code,
                    ZDXErrCheckWriteSchemaName.Code,
                    ZDXErrCheckWriteTableNameCount.Code,
                    ZDXErrCheckWriteTableName.Code,
                    ZDXErrCheckWriteColumnNameCount.Code,
                    ZDXErrCheckWriteColumnName.Code,
                    ZDXErrVariantWriteType.Code,
                    ZDXErrVariantWriteNull.Code,
                    ZDXErrVariantWriteSize.Code,
                    ZDXErrVariantWriteData.Code,
                    ZDXErrVariantWriteType.Code,
                    ZDXErrVariantWriteNull.Code,
                    ZDXErrConstraintDefsWriteType.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrUniqueWriteSchemaObjectID.Code,
                    ZDXErrUniqueWriteTableObjectID.Code,
                    ZDXErrUniqueWriteIndexObjectID.Code,
                    ZDXErrUniqueWriteSchemaNameCount.Code,
                    ZDXErrUniqueWriteSchemaName.Code,
                    ZDXErrUniqueWriteTableNameCount.Code,
                    ZDXErrUniqueWriteTableName.Code,
                    ZDXErrUniqueWriteIndexNameCount.Code,
                    ZDXErrUniqueWriteIndexName.Code,
                    ZDXErrUniqueWriteColumnCount.Code,
                    ZDXErrUniqueWriteColumnObjectID.Code,
                    ZDXErrUniqueWriteColumnNameCount.Code,
                    ZDXErrUniqueWriteColumnName.Code,
                    ZDXErrConstraintDefsWriteType.Code,
                    ZDXErrObjectDefWriteNameLength.Code,
                    ZDXErrObjectDefWriteName.Code,
                    ZDXErrObjectDefWriteObjectID.Code,
                    ZDXErrUniqueWriteSchemaObjectID.Code,
                    ZDXErrUniqueWriteTableObjectID.Code,
                    ZDXErrUniqueWriteIndexObjectID.Code,
                    ZDXErrUniqueWriteSchemaNameCount.Code,
                    ZDXErrUniqueWriteSchemaName.Code,
                    ZDXErrUniqueWriteTableNameCount.Code,
                    ZDXErrUniqueWriteTableName.Code,
                    ZDXErrUniqueWriteIndexNameCount.Code,
                    ZDXErrUniqueWriteIndexName.Code,
                    ZDXErrUniqueWriteColumnCount.Code});
}

TEST(ConstraintDefs, ReadBackAndAssignKeepTheKinds) {
  TZDXConstraintDefs defs;
  AddConstraints(defs);
  rtl::TMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  TZDXConstraintDefs read;
  read.LoadFromStream(s);
  TZDXConstraintDefs copy;
  // The copy is made from the read list, so a kind lost on read would show here too.
  copy.Assign(read);
  // Each check runs on both lists.
  for (TZDXConstraintDefs* list : {&read, &copy}) {
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->GetDef(0)->ConstraintType(), ctNotNull);
    // The kind byte must bring back the concrete class, so a cast to it must succeed.
    auto* nn = dynamic_cast<TZDXConstraintDefNotNull*>(list->GetDef(0));
    ASSERT_NE(nn, nullptr);
    EXPECT_EQ(nn->TableSchemaName, "S");
    EXPECT_EQ(nn->ColumnObjectID, 3);
    auto* ck = dynamic_cast<TZDXConstraintDefCheck*>(list->GetDef(1));
    ASSERT_NE(ck, nullptr);
    EXPECT_EQ(ck->MinValue().AsInteger(), 1);
    // The maximum, never set, comes back null.
    EXPECT_TRUE(ck->MaxValue().IsNull());
    auto* pk = dynamic_cast<TZDXConstraintDefPrimary*>(list->GetDef(2));
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->ConstraintType(), ctPK);
    ASSERT_EQ(pk->Columns.size(), 1u);
    EXPECT_EQ(pk->Columns[0].ColumnName, "C");
    EXPECT_EQ(pk->Columns[0].ColumnObjectID, 3);
    EXPECT_EQ(pk->IndexName, "IX");
    EXPECT_EQ(list->GetDef(3)->ConstraintType(), ctUnique);
    // A unique constraint must not read back as a primary key.
    EXPECT_EQ(dynamic_cast<TZDXConstraintDefPrimary*>(list->GetDef(3)), nullptr);
  }
}

TEST(ConstraintDefs, NamesOfColumnConstraintsHoldAtMost254Bytes) {
  for (int kind = 0; kind < 2; ++kind) {
    TZDXConstraintDefs defs;
    // The same rules hold for both column constraint kinds.
    TZDXColumnConstraintDef* c =
        kind == 0 ? static_cast<TZDXColumnConstraintDef*>(defs.AddNotNull()) : defs.AddCheck();
    // SetNames takes column, table and schema in that order; the 300-character name is cut to 255.
    c->SetNames(std::string(300, 'c'), "T", "S");
    EXPECT_EQ(c->ColumnName.size(), 255u);
    // SchemaName gives the schema passed to SetNames, while TableSchemaName stays empty.
    EXPECT_EQ(c->SchemaName(), "S");
    EXPECT_EQ(c->TableSchemaName, "");
    rtl::TMemoryStream s;
    // 255 bytes with the length byte make 256, one more than a one-byte count holds, so 254 is the
    // most that saves.
    const std::string text = RaisedText([&] { defs.SaveToStream(s); });
    EXPECT_NE(text.find("is too long to be stored: 255 bytes, at most 254"), std::string::npos)
        << text;
    // The refusal comes at the column name count, with the code of the kind.
    EXPECT_EQ(
        RaisedCode([&] { defs.SaveToStream(s); }),
        kind == 0 ? ZDXErrNotNullWriteColumnNameCount.Code : ZDXErrCheckWriteColumnNameCount.Code);
    // 254 bytes fit and read back whole.
    c->ColumnName = std::string(254, 'c');
    s.Clear();
    defs.SaveToStream(s);
    s.SetPosition(0);
    TZDXConstraintDefs read;
    read.LoadFromStream(s);
    EXPECT_EQ(static_cast<TZDXColumnConstraintDef*>(read.GetDef(0))->ColumnName,
              std::string(254, 'c'));
  }
  // Unique keys count their names in 32 bits: 255 bytes fit.
  TZDXConstraintDefs defs;
  // 255 bytes plus the length byte make a count of 256, which a 32-bit count holds.
  defs.AddUnique()->Columns.push_back({std::string(255, 'u'), 1});
  rtl::TMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  TZDXConstraintDefs read;
  read.LoadFromStream(s);
  EXPECT_EQ(static_cast<TZDXConstraintDefUnique*>(read.GetDef(0))->Columns[0].ColumnName.size(),
            255u);
}

TEST(ConstraintDefs, DamagedStreamsAreRefused) {
  auto load = [](const Bytes& all) {
    rtl::TMemoryStream s;
    s.WriteBuffer(all.data(), static_cast<std::int64_t>(all.size()));
    s.SetPosition(0);
    TZDXConstraintDefs defs;
    return RaisedCode([&] { defs.LoadFromStream(s); });
  };
  auto segs = ConstraintStream();
  // A count of 1, then the foreign key kind, which the read refuses as unknown.
  Bytes fk = I32(1);
  fk.push_back(ctFK);
  EXPECT_EQ(load(fk), ZDXErrConstraintUnknownType.Code);
  // The error text quotes the kind number read.
  EXPECT_NE(RaisedText([&] {
              rtl::TMemoryStream s;
              s.WriteBuffer(fk.data(), 5);
              s.SetPosition(0);
              TZDXConstraintDefs d;
              d.LoadFromStream(s);
            }).find("Unknown Constraint Type: '1'"),
            std::string::npos);
  auto zeroCount = segs;
  // A count of 0 cannot cover even the length byte, so it is refused.
  zeroCount[8].bytes = U8(0);  // the count of the schema name
  EXPECT_EQ(load(Join(zeroCount)), ZDXErrNotNullReadSchemaNameCount.Code);
  auto longLength = segs;
  // The length byte 5 exceeds its count of 2, so the name read fails.
  longLength[9].bytes = {5, 'S'};  // a length byte beyond its count
  EXPECT_EQ(load(Join(longLength)), ZDXErrNotNullReadSchemaName.Code);
  auto hugeCount = segs;
  // Segment 40 is the primary key's schema name count; 1000 is refused there.
  hugeCount[40].bytes = I32(1000);
  EXPECT_EQ(load(Join(hugeCount)), ZDXErrUniqueReadSchemaNameCount.Code);
  auto negativeColumns = segs;
  // Segment 46 is the primary key's column count; -1 is refused.
  negativeColumns[46].bytes = I32(-1);
  EXPECT_EQ(load(Join(negativeColumns)), ZDXErrUniqueReadColumnCount.Code);
}

// ---------------------------------------------------------------------------
// Lists

TEST(MetaObjectDefs, LookupsAndOwnership) {
  // Lookups by name ignore letter case; lookups by object ID return the first match.
  TZDXFieldDefs defs;
  for (const char* n : {"ID", "Name", "name2"}) defs.AddCreated()->SetName(n);
  defs.GetDef(0)->SetObjectID(10);
  defs.GetDef(1)->SetObjectID(11);
  // Two definitions share object ID 11, and the lookup below returns the first, at index 1.
  defs.GetDef(2)->SetObjectID(11);
  EXPECT_EQ(defs.GetDefNumberByName("id"), 0);
  EXPECT_EQ(defs.GetFieldDefByName("NAME"), defs.GetDef(1));
  // An absent name gives -1 and an absent object ID gives nullptr.
  EXPECT_EQ(defs.GetDefNumberByName("Größe"), -1);
  EXPECT_EQ(defs.GetDefByName("x"), nullptr);
  EXPECT_EQ(defs.GetDefNumberByObjectId(11), 1);
  EXPECT_EQ(defs.GetDefByObjectId(12), nullptr);
  defs.AddCreated()->SetName("größe");
  // Letter case is folded beyond ASCII as well: the upper-case name finds the lower-case one at 3.
  EXPECT_EQ(defs.GetDefNumberByName("GRÖßE"), 3);
  // The moved definition goes to the front and the others shift down.
  defs.Move(3, 0);
  EXPECT_EQ(defs.GetDef(0)->Name(), "größe");
  defs.Delete(0);
  auto f = std::make_unique<TZDXFieldDef>();
  f->SetName("new");
  // Insert takes ownership of the definition through the unique_ptr.
  defs.Insert(1, std::move(f));
  EXPECT_EQ(defs.GetDef(1)->Name(), "new");
  // Three added, one added, one deleted, one inserted: 4.
  EXPECT_EQ(defs.Count(), 4);
  // Index 4 is one past the end and -1 is before the start; both raise rtl::Exception.
  EXPECT_THROW(defs.GetDef(4), rtl::Exception);
  EXPECT_THROW(defs.Delete(-1), rtl::Exception);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
}

TEST(MetaObjectDefs, AssignRefusesDuplicateNames) {
  TZDXFieldDefs source;
  // Names that differ only in letter case are duplicates.
  source.AddCreated()->SetName("Name");
  source.AddCreated()->SetName("NAME");
  TZDXFieldDefs target;
  EXPECT_EQ(RaisedCode([&] { target.Assign(source); }), ZDXErrDefsDuplicateName.Code);
  // The error names the later of the two names, NAME.
  EXPECT_NE(RaisedText([&] { target.Assign(source); }).find("Duplicate field name NAME"),
            std::string::npos);
  // Names equal only beyond ASCII, lists longer than a quick check covers, and lists
  // without a repeat: the first name that repeats an earlier one is named.
  std::vector<std::string> many;
  // Seventy distinct names F0 to F69.
  for (int i = 0; i < 70; ++i) many.push_back("F" + std::to_string(i));
  const struct {
    std::vector<std::string> names;
    // The name reported as repeating an earlier one; nullptr when the copy must succeed.
    const char* repeated;  // nullptr: the copy is made
  } cases[] = {
      {{"ID", "Datum", "Kat_ID", "id_x"}, nullptr},
      {{"A", "b", "\xC3\xA4", "\xC3\x84"}, "\xC3\x84"},
      {{"\xC4\xB1" "d", "x", "ID"}, "ID"},
      {{"Stra\xC3\x9F" "e", "STRASSE"}, nullptr},
      {many, nullptr},
      {[&] { auto v = many; v.push_back("f3"); return v; }(), "f3"},
      {{"a_1", "A_2", "B_1", "b_1", "c"}, "b_1"},
  };
  // Each case is checked through both Assign and Take.
  for (const auto& c : cases) {
    TZDXFieldDefs from;
    for (const std::string& n : c.names) from.AddCreated()->SetName(n);
    TZDXFieldDefs to;
    if (c.repeated == nullptr) {
      to.Assign(from);
      EXPECT_EQ(to.Count(), from.Count());
    } else {
      EXPECT_NE(RaisedText([&] { to.Assign(from); }).find(std::string("Duplicate field name ") + c.repeated),
                std::string::npos)
          << c.repeated;
    }
    // Taking the definitions instead of copying them refuses the same names and
    // then leaves both lists as they were.
    TZDXFieldDefs taker;
    // The list already holds a definition before Take.
    taker.AddCreated()->SetName("OLD");
    if (c.repeated == nullptr) {
      taker.Take(from);
      // The count equals the source's, so OLD is replaced, not kept, and the source is left empty.
      EXPECT_EQ(taker.Count(), static_cast<std::int32_t>(c.names.size()));
      EXPECT_EQ(from.Count(), 0);
    } else {
      EXPECT_NE(RaisedText([&] { taker.Take(from); }).find(std::string("Duplicate field name ") + c.repeated),
                std::string::npos)
          << c.repeated;
      // A refused Take leaves the source whole and the target holding OLD alone.
      EXPECT_EQ(from.Count(), static_cast<std::int32_t>(c.names.size()));
      ASSERT_EQ(taker.Count(), 1);
      EXPECT_EQ(taker.GetDef(0)->Name(), "OLD");
    }
  }
  TZDXConstraintDefs constraints;
  // Constraint lists raise this error from InternalAddCreated, with a text naming the method and
  // class; their definitions come from the kind-specific adders used above.
  EXPECT_EQ(RaisedCode([&] { constraints.InternalAddCreated(); }), ZDXErrDefsNotOverridden.Code);
  EXPECT_NE(RaisedText([&] { constraints.InternalAddCreated(); })
                .find("The method 'InternalAddCreated' is not overrided in class "
                      "'TZDXConstraintDefs'"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Expressions over record buffers, through the fake services

TEST(ExpressionServices, FakeFiltersRecordsOfAFieldList) {
  fake::ScopedServices services;
  TZDXFieldDefs fields;
  fields.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  fields.AddCreated()->SetFieldDefDataType(aftString, 10);
  fields.RecalcFieldOffsets();
  // One zeroed buffer of the memory record size, laid out by RecalcFieldOffsets.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(fields.GetMemoryRecordBufferSize()), 0);
  // Clears the record, writes the ID at field 0's offset, then either copies the name, with its
  // terminator, within the 11 memory bytes of a 10-character string or sets field 1's null bit.
  auto setRecord = [&](std::int32_t id, const char* name) {
    std::fill(record.begin(), record.end(), 0);
    rtl::WriteLE<std::int32_t>(&record[fields.GetDef(0)->MemoryOffset()], id);
    if (name)
      std::strcpy(reinterpret_cast<char*>(&record[fields.GetDef(1)->MemoryOffset()]), name);
    else
      SetNullBit(true, 1, record.data());
  };
  // ID > 5 AND NAME = 'abc'
  std::unique_ptr<TZDXExpression> e = CreateExpression();
  ASSERT_NE(e, nullptr);
  // Created counts the expressions made through the fake services.
  EXPECT_EQ(services.services.Created, 1);
  // Gives access to Root, where the tree is built.
  auto& expression = static_cast<fake::Expression&>(*e);
  EXPECT_TRUE(e->IsEmpty());
  // An empty expression refuses GetResult with an error code.
  EXPECT_EQ(RaisedCode([&] { e->GetResult(); }), 30110);
  auto conjunction = std::make_unique<fake::Operator>(doAND);
  auto gt = std::make_unique<fake::Operator>(doGT);
  gt->Children.push_back(std::make_unique<fake::Column>(fields, 0));
  auto five = std::make_unique<fake::Constant>();
  five->Value.SetAsInteger(5);
  gt->Children.push_back(std::move(five));
  auto eq = std::make_unique<fake::Operator>(doEQ);
  eq->Children.push_back(std::make_unique<fake::Column>(fields, 1));
  auto abc = std::make_unique<fake::Constant>();
  abc->Value.SetAsAnsiString("abc");
  eq->Children.push_back(std::move(abc));
  conjunction->Children.push_back(std::move(gt));
  conjunction->Children.push_back(std::move(eq));
  expression.Root = std::move(conjunction);
  // The expression reads the same buffer that setRecord rewrites, so each case needs no new
  // assignment.
  e->AssignCursorBuffer(record.data(), false);
  setRecord(6, "abc");
  // 6 > 5 and "abc" equals the constant, so true.
  EXPECT_TRUE(e->GetResult());
  setRecord(5, "abc");
  // 5 is not greater than 5.
  EXPECT_FALSE(e->GetResult());
  setRecord(6, "abd");
  EXPECT_FALSE(e->GetResult());
  // A null name makes the value null, and a null value gives false.
  setRecord(6, nullptr);
  EXPECT_TRUE(e->GetValue(true)->IsNull());
  EXPECT_FALSE(e->GetResult());
  // With the services removed, no expression is made, and even this text is no expression.
  SetExpressionServices(nullptr);
  EXPECT_EQ(CreateExpression(), nullptr);
  TZDXVariant text;
  text.SetAsAnsiString("CURRENT_DATE");
  EXPECT_FALSE(DefaultValueIsExpression(text));
}

TEST(ExpressionServices, OperatorCodes) {
  // Pins a few operator codes to fixed numbers, so a change in their numbering is caught here.
  EXPECT_EQ(doEQ, 1);
  EXPECT_EQ(doISNULL, 17);
  EXPECT_EQ(doCAST, 46);
  EXPECT_EQ(doSQRT, 65);
}

}  // namespace
