// The local cursor end to end through a local session, on the in-memory,
// temporary and disk databases: opening and the record layout, navigation in physical and
// index order, searches, filters, ranges, DISTINCT, inserting, editing, posting,
// cancelling and deleting with their result codes, BLOBs through the local BLOB
// stream, structure operations, field copies and batch updates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <numeric>

#include "support/TempPattern.h"
#include "tests/storage/values/FakeExpression.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXCursorResult.h"
#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Variant.h"

using lc::ErrorCode;
using lc::fCAT;
using lc::fDATA;
using lc::fID;
using lc::fTITLE;

namespace {

class LocalCursorTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FName = std::string("LC_") + info->name();
    std::replace(FName.begin(), FName.end(), '/', '_');
    FBefore = MemoryManager.TotalMemAllocated();
    if (Disk()) {
      std::string dir = testsupport::TempPattern("ZDXlc");
      ASSERT_NE(mkdtemp(dir.data()), nullptr);
      FDir = dir;
      TZDXLocalSession creator;
      creator.SetDatabaseName("db");
      creator.SetDatabaseFileName(FDir + "/db.zdx");
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
      FSession.SetDatabaseName("db");
      FSession.SetDatabaseFileName(FDir + "/db.zdx");
      FSession.SetMaxSessionCount(4);
    } else {
      FSession.SetDatabaseName(GetParam());
    }
    FSession.SetConnected(true);
    Create(FName);
  }
  void TearDown() override {
    for (const std::string& t : {FName, FName + "_2", FName + "_X"}) {
      if (!FSession.TableExists(t)) continue;
      lc::Cursor c(FSession, t);
      c->DeleteTable();
    }
    FSession.SetConnected(false);
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
    EXPECT_EQ(lc::UserStream::CloseFailures, 0);
    // The tables, their records, indexes and BLOBs gave every block back.
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }
  void Create(const std::string& Table) {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(FSession, Table);
    c->CreateTable(f, i, k);
  }
  bool Temp() const { return GetParam() == "TEMP"; }
  bool Disk() const { return GetParam() == "DISK"; }
  // Rows 1..Count: title "T<id>", CAT id % 4, a BLOB in every fifth.
  void Fill(lc::Cursor& c, int Count) {
    for (int id = 1; id <= Count; ++id)
      ASSERT_EQ(c.Insert(id, "T" + std::to_string(id), id % 4,
                         id % 5 == 0 ? std::optional<std::string>(std::string(300, char('a' + id % 26)))
                                     : std::nullopt),
                0);
  }
  static std::vector<std::int64_t> Range(int From, int To) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(To - From + 1));
    std::iota(v.begin(), v.end(), From);
    return v;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  fake::ScopedServices FServices;
  lc::Session FSession;
  std::string FDir;
  std::string FName;
  std::int64_t FBefore = 0;
};

TEST_P(LocalCursorTest, OpensNavigatesAndNumbersRecords) {
  lc::Cursor c(FSession, FName);
  c.Open();
  EXPECT_TRUE(c->IsOpen());
  EXPECT_TRUE(c->FirstPosition);
  // Record layout: the memory record, then the 6-byte record id and a flag byte.
  const TZDXFieldDef& last = *c->FieldDefs().GetDef(c->FieldDefs().Count() - 1);
  EXPECT_EQ(c->FieldValuesOffset(), c->FieldDefs().GetDef(0)->MemoryOffset());
  EXPECT_EQ(c->BookmarkOffset(), last.MemoryOffset() + last.MemoryDataSize());
  EXPECT_EQ(c->KeyBufferSize(), c->BookmarkOffset() + 6);
  EXPECT_EQ(c->RecordSize(), c->BookmarkOffset() + 7);
  EXPECT_EQ(c->RecordBufferSize(), c->RecordSize());
  EXPECT_EQ(c->VisibleFieldDefs().Count(), 5);
  EXPECT_EQ(c->GetIndexDefs().Count(), 2);

  EXPECT_EQ(c->GetRecordBuffer(grmNext), grrEOF);
  Fill(c, 20);
  // A new record's id goes into the bookmark with flag 3.
  EXPECT_EQ(ReadPageItemID(c.Buffer() + c->BookmarkOffset()), c->CurrentRecordID);
  EXPECT_EQ(c.Buffer()[c->BookmarkOffset() + 6], 3);
  EXPECT_EQ(c->GetRecordCount(), 20);
  EXPECT_EQ(c.IDs(), Range(1, 20));
  std::vector<std::int64_t> back = Range(1, 20);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(c.IDs(true), back);
  // A record read carries its id in the bookmark.
  c->InternalFirst();
  ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(ReadPageItemID(c.Buffer() + c->BookmarkOffset()), c->CurrentRecordID);

  // Index order: CAT, then insertion.
  c->SetIndexName("IX_CAT");
  ASSERT_NE(c->IndexID(), -1);
  std::vector<std::int64_t> byCat = Range(1, 20);
  std::stable_sort(byCat.begin(), byCat.end(), [](auto a, auto b) { return a % 4 < b % 4; });
  EXPECT_EQ(c.IDs(), byCat);
  c->SetRecNo(7);
  ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(c.Int(fID), byCat[6]);
  EXPECT_EQ(c->GetRecNo(), 7);
  // In the index's order a record of CAT 0 comes before one of CAT 1, whatever
  // their ids; without an index the record ids decide.
  ASSERT_TRUE(c.Go(4));
  const TZDXPageItemID cat0 = c->CurrentRecordID;
  ASSERT_TRUE(c.Go(1));
  const TZDXPageItemID cat1 = c->CurrentRecordID;
  EXPECT_EQ(c->CompareRecordsOrder(cat0, cat1), -1);
  EXPECT_EQ(c->CompareRecordsOrder(cat1, cat0), 1);
  EXPECT_EQ(c->CompareRecordsOrder(cat1, cat1), 0);
  c->SetIndexName("");
  EXPECT_EQ(c->CompareRecordsOrder(cat0, cat1), 1);

  // The autoincrement value is drawn past the largest id given.
  ASSERT_EQ(c.Insert(std::nullopt, "auto", 1), 0);
  EXPECT_EQ(c.Int(fID), 21);
  // The temporary engine keeps no last values.
  EXPECT_EQ(c->LastAutoincValue(fID), Temp() ? 0 : 21);
}

// A walk meets the records a move from the first position meets, in that order,
// each as the move reads it (record and bookmark), and leaves the cursor where it
// stood; a view in another order or restricted is refused.
TEST_P(LocalCursorTest, AWalkReadsWhatTheMovesReadOrIsRefused) {
  lc::Cursor c(FSession, FName);
  c.Open();
  Fill(c, 23);
  if (!Temp()) {
    ASSERT_TRUE(c.Go(6));
    c->InternalDelete();
  }
  struct Collect final : TZDXRecordVisitor {
    std::int32_t Size = 0;
    std::vector<std::vector<std::uint8_t>> Records;
    void Visit(const std::uint8_t* RecordBuffer) override { Records.emplace_back(RecordBuffer, RecordBuffer + Size); }
  } walked;
  // The record id and not the flag byte behind it.
  walked.Size = c->BookmarkOffset() + 6;
  ASSERT_TRUE(c.Go(9));
  const TZDXPageItemID at = c->CurrentRecordID;
  std::uint8_t* buffer = c->AllocateRecordBuffer();
  EXPECT_EQ(c->WalkRecords(buffer, walked), grrEOF);
  c->FreeRecordBuffer(buffer);
  EXPECT_EQ(c->CurrentRecordID, at);
  EXPECT_FALSE(c->FirstPosition || c->LastPosition);
  std::vector<std::vector<std::uint8_t>> moved;
  c->InternalFirst();
  while (c->GetRecordBuffer(grmNext) == grrOK) moved.emplace_back(c.Buffer(), c.Buffer() + walked.Size);
  EXPECT_EQ(walked.Records, moved);
  EXPECT_EQ(moved.size(), Temp() ? 23u : 22u);

  Collect none;
  none.Size = walked.Size;
  c->SetIndexName("IX_CAT");
  EXPECT_EQ(ErrorCode([&] { c->WalkRecords(c.Buffer(), none); }), 20364);
  c->SetIndexName("");
  c->ActivateFilters("CAT = 1", false, false);
  EXPECT_EQ(ErrorCode([&] { c->WalkRecords(c.Buffer(), none); }), 20364);
  c->DeactivateFilters();
  EXPECT_TRUE(none.Records.empty());
}

TEST_P(LocalCursorTest, SearchesFiltersRangesAndDistinct) {
  lc::Cursor c(FSession, FName);
  c.Open();
  Fill(c, 20);

  EXPECT_TRUE(c->Locate("CAT", rtl::Variant::FromInteger(2), false, false));
  EXPECT_EQ(c.Int(fID), 2);
  EXPECT_TRUE(c->Locate(
      "ID;CAT", rtl::Variant::Array({rtl::Variant::FromInteger(7), rtl::Variant::FromInteger(3)}),
      false, false));
  EXPECT_EQ(c.Text(fTITLE), "T7");
  EXPECT_FALSE(c->Locate("ID", rtl::Variant::FromInteger(99), false, false));
  EXPECT_EQ(c.Int(fID), 7);  // a search that finds nothing leaves the cursor
  TZDXVariant three;
  three.SetAsInteger(3);
  EXPECT_TRUE(c->IsAnyRecordMatchCondition("CAT", doEQ, three));
  EXPECT_EQ(c.Int(fCAT), 3);  // and a match moves to it
  TZDXVariant big;
  big.SetAsInteger(100);
  EXPECT_FALSE(c->IsAnyRecordMatchCondition("ID", doGT, big));

  // Key search on the primary index.
  c->SetIndexName("PK_LC");
  std::uint8_t* key = c->AllocateKeyRecordBuffer();
  c->InternalInitKeyBuffer(key);
  TZDXVariant v13;
  v13.SetAsInteger(13);
  c->SetFieldValue(v13, fID, false, key);
  c->SetKeyBuffer(key);
  c->SetKeyFieldCount(1);
  EXPECT_TRUE(c->FindKey(scEqual));
  ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(c.Int(fID), 13);
  c->SetKeyBuffer(nullptr);
  MemoryManager.FreeAndNillMem(key);

  // Filters: a text that does not parse leaves the filter in force.
  c->SetIndexName("");
  c->ActivateFilters("CAT = 1", false, false);
  EXPECT_EQ(c->GetRecordCount(), 5);
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{1, 5, 9, 13, 17}));
  EXPECT_EQ(ErrorCode([&] { c->ActivateFilters("CAT ~ 1", false, false); }), 30119);
  EXPECT_EQ(c->GetRecordCount(), 5);
  c->ActivateFilters("CAT = 1 AND ID > 5", false, false);
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{9, 13, 17}));
  c->DeactivateFilters();
  EXPECT_EQ(c->GetRecordCount(), 20);

  // A range over the CAT index: 1 to 2.
  c->SetIndexName("IX_CAT");
  std::uint8_t* from = c->AllocateKeyRecordBuffer();
  std::uint8_t* to = c->AllocateKeyRecordBuffer();
  c->InternalInitKeyBuffer(from);
  c->InternalInitKeyBuffer(to);
  TZDXVariant one, two;
  one.SetAsInteger(1);
  two.SetAsInteger(2);
  c->SetFieldValue(one, fCAT, false, from);
  c->SetFieldValue(two, fCAT, false, to);
  c->ApplyRange(from, to, 1, 1, false, false);
  EXPECT_EQ(c->GetRecordCount(), 10);
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{1, 5, 9, 13, 17, 2, 6, 10, 14, 18}));
  c->ApplyRange(from, to, 1, 1, true, false);
  EXPECT_EQ(c->GetRecordCount(), 5);
  c->ResetRange();
  MemoryManager.FreeAndNillMem(from);
  MemoryManager.FreeAndNillMem(to);
  EXPECT_EQ(c->GetRecordCount(), 20);

  // DISTINCT over CAT: one record per value, in CAT order.
  c->ApplyDistinct({"CAT"}, {""}, {""});
  EXPECT_EQ(c->DistinctFieldCount(), 1);
  EXPECT_EQ(c->IndexName(), "IX_CAT");
  EXPECT_EQ(c->GetRecordCount(), 4);
  std::vector<std::int64_t> cats;
  c->InternalFirst();
  while (c->GetRecordBuffer(grmNext) == grrOK) cats.push_back(*c.Int(fCAT));
  EXPECT_EQ(cats, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST_P(LocalCursorTest, EditsPostsCancelsAndDeletes) {
  lc::Cursor c(FSession, FName);
  c.Open();
  Fill(c, 15);
  if (Temp()) {
    // Temporary tables take new records only.
    ASSERT_TRUE(c.Go(3));
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), crEditTemporary);
    c.Cancel();
    EXPECT_EQ(c->ErrorCode(), 0);
    c->InternalDelete();
    EXPECT_EQ(c->ErrorCode(), crDeleteTemporary);
    EXPECT_EQ(c->GetRecordCount(), 15);
    return;
  }
  ASSERT_TRUE(c.Go(3));
  c.BeginEdit();
  ASSERT_EQ(c->ErrorCode(), 0);
  c.SetText(fTITLE, "changed");
  c.Set(fCAT, 7);
  EXPECT_EQ(c.Post(), 0);
  ASSERT_TRUE(c.Go(3));
  EXPECT_EQ(c.Text(fTITLE), "changed");
  c->ActivateFilters("CAT = 7", false, false);
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{3}));  // the index follows the change
  c->DeactivateFilters();

  ASSERT_TRUE(c.Go(4));
  c.BeginEdit();
  c.SetText(fTITLE, "dropped");
  c.Cancel();
  EXPECT_EQ(c->ErrorCode(), 0);
  ASSERT_TRUE(c.Go(4));
  EXPECT_EQ(c.Text(fTITLE), "T4");

  // A delete leaves the cursor on the next record.
  ASSERT_TRUE(c.Go(5));
  c->InternalDelete();
  EXPECT_EQ(c->ErrorCode(), 0);
  ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(c.Int(fID), 6);
  EXPECT_EQ(c->GetRecordCount(), 14);

  // A duplicate key is refused with the constraint's message; nothing is stored
  // and the bookmark keeps what it held.
  c.Buffer()[c->BookmarkOffset() + 6] = 9;
  EXPECT_EQ(c.Insert(6, "dup", 1), crPostException);
  EXPECT_NE(c->ErrorMessage().find("Native error"), std::string::npos) << c->ErrorMessage();
  EXPECT_EQ(c.Buffer()[c->BookmarkOffset() + 6], 9);
  EXPECT_EQ(c->GetRecordCount(), 14);
  EXPECT_EQ(ZDXCursorResultText(crPostException), "");
  // Any exception while the values are prepared is a result, not a crash.
  FSession.Fail = true;
  EXPECT_EQ(c.Insert(std::nullopt, "auto", 1), crPostException);
  FSession.Fail = false;
  EXPECT_EQ(c->ErrorMessage(), "session refuses the value");
  EXPECT_EQ(c->GetRecordCount(), 14);
  // CheckConstraints answers instead of raising.
  c->InternalInitRecord(c.Buffer(), true);
  c.Set(fID, 6);
  EXPECT_FALSE(c->CheckConstraints(true));
  c.Set(fID, 600);
  EXPECT_TRUE(c->CheckConstraints(true));

  // Another cursor changes or deletes the record between edit and post.
  lc::Cursor other(FSession, FName);
  other.Open();
  struct Case {
    const char* what;
    bool deleteIt;
    bool viaDelete;
    std::int32_t expected;
  } cases[] = {
      {"post after a change", false, false, crUpdateModified},
      {"post after a delete", true, false, crUpdateDeleted},
      {"delete after a change", false, true, crDeleteModified},
      {"delete after a delete", true, true, crDeleteDeleted},
  };
  std::int64_t id = 7;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(c.Go(id));
    if (!k.viaDelete) {
      c.BeginEdit();
      ASSERT_EQ(c->ErrorCode(), 0);
      c.SetText(fTITLE, "mine");
    }
    ASSERT_TRUE(other.Go(id));
    if (k.deleteIt) {
      other->InternalDelete();
    } else {
      other.BeginEdit();
      other.SetText(fTITLE, "theirs");
      other.Post();
    }
    ASSERT_EQ(other->ErrorCode(), 0);
    if (k.viaDelete)
      c->InternalDelete();
    else
      c.Post();
    EXPECT_EQ(c->ErrorCode(), k.expected);
    // The caller's version stays in the buffer.
    if (!k.viaDelete) {
      EXPECT_EQ(c.Text(fTITLE), "mine");
      c.Cancel();
    }
    ++id;
  }
  ASSERT_TRUE(c.Go(7));
  EXPECT_EQ(c.Text(fTITLE), "theirs");
  EXPECT_FALSE(c.Go(8));
  EXPECT_FALSE(c->IsRecordLocked());

  // A BLOB read for the record leaves a cache handle in the buffer, which the
  // stored record does not have: the delete still finds the record unchanged.
  ASSERT_TRUE(c.Go(15));
  ASSERT_NE(c->InternalCreateBlobStream(false, false, fDATA, bomRead, false), nullptr);
  c->InternalDelete();
  EXPECT_EQ(c->ErrorCode(), 0);
  c->ClearBLOBStreams(false);
  EXPECT_FALSE(c.Go(15));
}

TEST_P(LocalCursorTest, ReadsAndWritesBLOBsThroughTheLocalStream) {
  lc::Cursor c(FSession, FName);
  c.Open();
  const std::string big(5000, 'q');
  ASSERT_EQ(c.Insert(1, "one", 1, big), 0);
  ASSERT_EQ(c.Insert(2, "two", 1), 0);
  ASSERT_TRUE(c.Go(1));
  EXPECT_EQ(c.Blob(), big);
  ASSERT_TRUE(c.Go(2));
  EXPECT_EQ(c.Blob(), std::nullopt);
  EXPECT_TRUE(c->BLOBStreams().empty());

  // Reading streams may be many; a second writing stream on a field is refused,
  // and a reading stream refuses writes.
  ASSERT_TRUE(c.Go(1));
  auto* r1 = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(false, false, fDATA, bomRead, false));
  auto* r2 = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(false, false, fDATA, bomRead, false));
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r1->FieldNo(), fDATA);
  EXPECT_EQ(r1->Size(), 5000);
  EXPECT_EQ(ErrorCode([&] { r1->Write("x", 1); }), ZDXErrLocalBLOBStreamWriteReadOnly.Code);
  EXPECT_EQ(ErrorCode([&] { r1->SetSize(1); }), ZDXErrLocalBLOBStreamSizeReadOnly.Code);
  auto* w = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(false, true, fDATA, bomReadWrite, false));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size(), 5000);
  EXPECT_EQ(ErrorCode([&] { c->InternalCreateBlobStream(false, true, fDATA, bomWrite, false); }),
            ZDXErrLocalBlobAlreadyOpen.Code);
  EXPECT_EQ(ErrorCode([&] { c->InternalCreateBlobStream(false, false, 9, bomRead, false); }),
            ZDXErrLocalBlobFieldNo.Code);
  EXPECT_EQ(ErrorCode([&] { c->InternalCloseBLOB(9); }), ZDXErrLocalCloseBlobFieldNo.Code);
  new lc::UserStream(*c, *r1, fDATA);
  // Closing the field closes all three, the user stream's with it.
  c->InternalCloseBLOB(fDATA);
  EXPECT_TRUE(c->BLOBStreams().empty());

  if (!Temp()) {
    // An edit replaces the value; an empty value is NULL.
    c.BeginEdit();
    c.WriteBlob("replaced", false);
    EXPECT_EQ(c.Post(), 0);
    ASSERT_TRUE(c.Go(1));
    EXPECT_EQ(c.Blob(), "replaced");
    c.BeginEdit();
    c.WriteBlob("", false);
    EXPECT_EQ(c.Post(), 0);
    ASSERT_TRUE(c.Go(1));
    EXPECT_EQ(c.Blob(), std::nullopt);
    // A cancelled edit drops the value it wrote.
    c.BeginEdit();
    c.WriteBlob(std::string(3000, 'z'), false);
    c->ClearBLOBStreams(true);
    c.Cancel();
    ASSERT_TRUE(c.Go(1));
    EXPECT_EQ(c.Blob(), std::nullopt);
  }

  // A writing stream without a user stream is closed directly when the cursor
  // clears its streams (it once looped for ever), and its data is stored.
  c->InternalInitRecord(c.Buffer(), true);
  c.Set(fID, 3);
  auto* bare = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(true, false, fDATA, bomWrite, false));
  ASSERT_NE(bare, nullptr);
  bare->WriteBuffer("bare data", 9);
  EXPECT_TRUE(bare->Modified());
  auto* reader = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(true, false, fDATA, bomRead, false));
  c->ClearBLOBStreams(true);
  ASSERT_EQ(c->BLOBStreams().size(), 1u);  // the reading one stays
  EXPECT_EQ(c->BLOBStreams()[0].get(), reader);
  c->ClearBLOBStreams(false);
  EXPECT_TRUE(c->BLOBStreams().empty());
  c->InternalPost(true);
  ASSERT_EQ(c->ErrorCode(), 0);
  ASSERT_TRUE(c.Go(3));
  EXPECT_EQ(c.Blob(), "bare data");

  // Streams still open when the cursor closes go with it, user streams too.
  auto* left = static_cast<TZDXLocalBLOBStream*>(
      c->InternalCreateBlobStream(false, false, fDATA, bomRead, false));
  new lc::UserStream(*c, *left, fDATA);
  c.Close();
  EXPECT_TRUE(c->BLOBStreams().empty());
}

TEST_P(LocalCursorTest, StructureOperations) {
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    Fill(c, 8);
    // An index added over existing records holds them all.
    TZDXIndexDef byTitle;
    byTitle.SetName("IX_TITLE");
    byTitle.AssignByNames({"TITLE"}, {"DESC"}, {""});
    c->AddIndex(byTitle);
    EXPECT_EQ(c->GetIndexDefs().Count(), 3);
    c->SetIndexName("IX_TITLE");
    EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    TZDXIndexDef again;
    again.SetName("ix_title");
    again.AssignByNames({"CAT"}, {""}, {""});
    EXPECT_EQ(ErrorCode([&] { c->AddIndex(again); }), ZDXErrLocalAddIndexExists.Code);
    EXPECT_EQ(ErrorCode([&] { c->DeleteIndex("NOPE"); }), ZDXErrLocalDeleteIndexNotFound.Code);
    c->DeleteIndex("IX_TITLE");
    EXPECT_EQ(c->GetIndexDefs().Count(), 2);
    EXPECT_EQ(c->IndexID(), -1);
    // An index over the columns that no index serves yet is made for the session.
    bool created = false;
    const std::string name = c->FindOrCreateIndex({"TITLE"}, {""}, {""}, created);
    EXPECT_TRUE(created);
    EXPECT_TRUE(c->IndexExists({"TITLE"}, {""}, {""}));
    EXPECT_EQ(c->FindOrCreateIndex({"TITLE"}, {""}, {""}, created), name);
    EXPECT_FALSE(created);
    // A cursor opened on the table object another one holds reads every record.
    TZDXLocalCursor reader;
    reader.SetSession(&FSession);
    reader.SetTableName(FName);
    reader.OpenTable(c->TableData());
    std::uint8_t* buffer = reader.AllocateRecordBuffer();
    reader.SetCurrentRecordBuffer(buffer);
    int n = 0;
    while (reader.GetRecordBuffer(grmNext) == grrOK) ++n;
    EXPECT_EQ(n, 8);
    reader.SetCurrentRecordBuffer(nullptr);
    reader.FreeRecordBuffer(buffer);
    reader.CloseTable();
  }
  // Renames: into itself refused, a change of letter case renames, another
  // table's name refused.
  Create(FName + "_2");
  {
    lc::Cursor r(FSession, FName);
    EXPECT_EQ(ErrorCode([&] { r->RenameTable(FName); }), ZDXErrLocalRenameItself.Code);
    std::string lower = FName;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    r->RenameTable(lower);
    EXPECT_EQ(r->TableName(), lower);
    EXPECT_EQ(ErrorCode([&] { r->RenameTable(FName + "_2"); }), ZDXErrLocalRenameExists.Code);
    r->RenameTable(FName + "_X");
    EXPECT_FALSE(FSession.TableExists(FName));
    r->RenameTable(FName);
  }
  // A table the database does not hold.
  {
    lc::Cursor m(FSession, "LC_MISSING");
    // A disk table object looks for the stored table when it opens.
    EXPECT_EQ(ErrorCode([&] { m.Open(); }),
              Disk() ? ZDXErrTableListOpenUnknown.Code : ZDXErrLocalOpenNoTable.Code);
    EXPECT_EQ(ErrorCode([&] { m->DeleteTable(); }), ZDXErrLocalDeleteNotListed.Code);
    EXPECT_EQ(ErrorCode([&] { m->EmptyTable(); }), ZDXErrLocalEmptyNotListed.Code);
    EXPECT_EQ(ErrorCode([&] { m->RenameTable("X"); }), ZDXErrLocalRenameNotListed.Code);
  }
  // Creating over an existing table replaces it; emptying keeps the table.
  Create(FName);
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    EXPECT_EQ(c->GetRecordCount(), 0);
    ASSERT_EQ(c.Insert(1, "x", 1, std::string(100, 'b')), 0);
    c.Close();
    if (!Temp()) {
      lc::Cursor e(FSession, FName);
      e->EmptyTable();
    }
  }
  if (!Temp()) {
    lc::Cursor c(FSession, FName);
    c.Open();
    EXPECT_EQ(c->GetRecordCount(), 0);
  }
  // Without a connected session the cursor says so.
  TZDXLocalSession none;
  lc::Cursor n(none, FName);
  EXPECT_EQ(ErrorCode([&] { n.Open(); }), ZDXErrLocalNotConnected.Code);
  EXPECT_EQ(ErrorCode([&] { n->LockTableData(); }), ZDXErrLocalLockTableDataNil.Code);
  EXPECT_EQ(ErrorCode([&] { n->LockTable(ltS, 1, 0, true); }), ZDXErrLocalLockTableNil.Code);
}

// A table list keeps 255 bytes of a name. A longer one is refused when a table
// is made or renamed, before it can be taken for the table whose name is its
// first 255 bytes (which creating over would have replaced).
TEST_P(LocalCursorTest, TableNamesLongerThan255BytesAreRefused) {
  const std::string kept = FName + std::string(255 - FName.size(), 'k');
  Create(kept);
  {
    lc::Cursor c(FSession, kept);
    c.Open();
    Fill(c, 3);
  }
  const std::string longer[] = {kept + "x", kept.substr(0, 254) + "\xc3\xa9"};
  for (const std::string& name : longer) {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    lc::LCDefinitions(f, i, k);
    lc::Cursor c(FSession, name);
    EXPECT_EQ(ErrorCode([&] { c->CreateTable(f, i, k); }), ZDXErrLocalTableNameTooLong.Code);
    lc::Cursor r(FSession, FName);
    EXPECT_EQ(ErrorCode([&] { r->RenameTable(name); }), ZDXErrLocalTableNameTooLong.Code);
    EXPECT_EQ(r->TableName(), FName);
  }
  EXPECT_TRUE(FSession.TableExists(FName));
  // The name is found without regard to case, and a name one byte short is not it.
  std::string swapped = FName;
  for (char& ch : swapped) ch = std::isupper(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch))
                                                                          : static_cast<char>(std::toupper(ch));
  EXPECT_TRUE(FSession.TableExists(swapped));
  EXPECT_FALSE(FSession.TableExists(FName.substr(0, FName.size() - 1)));
  // Nor does a longer name stand for the table its first 255 bytes name.
  EXPECT_FALSE(FSession.TableExists(kept + "x"));
  {
    lc::Cursor c(FSession, kept + "x");
    EXPECT_EQ(ErrorCode([&] { c.Open(); }), Disk() ? ZDXErrTableListOpenUnknown.Code : ZDXErrLocalOpenNoTable.Code);
    EXPECT_EQ(ErrorCode([&] { c->DeleteTable(); }), ZDXErrLocalDeleteNotListed.Code);
    EXPECT_EQ(ErrorCode([&] { c->EmptyTable(); }), ZDXErrLocalEmptyNotListed.Code);
  }
  {
    lc::Cursor c(FSession, kept);
    c.Open();
    EXPECT_EQ(c->GetRecordCount(), 3);
  }
  // 255 bytes are a name a table can be renamed to.
  {
    lc::Cursor c(FSession, kept);
    c->DeleteTable();
  }
  lc::Cursor r(FSession, FName);
  r->RenameTable(kept);
  EXPECT_TRUE(FSession.TableExists(kept));
  r->RenameTable(FName);
}

// A cursor that has its table open empties it (and is closed by the emptying):
// the table stays listed with its indexes and without records, index entries or
// BLOBs, and takes new records as an empty table does. Inside a transaction a
// table of memory is not emptied and keeps its records.
TEST_P(LocalCursorTest, AnOpenCursorEmptiesItsTable) {
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    Fill(c, 12);
  }
  if (!Disk()) {
    FSession.StartTransaction();
    {
      lc::Cursor c(FSession, FName);
      c.Open();
      EXPECT_EQ(ErrorCode([&] { c->EmptyTable(); }), ZDXErrMemEmptyInTransaction.Code);
    }
    FSession.Rollback();
    lc::Cursor c(FSession, FName);
    c.Open();
    EXPECT_EQ(c.IDs(), Range(1, 12));
  }
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    c->EmptyTable();
    EXPECT_EQ(ErrorCode([&] { c->LockTableData(); }), ZDXErrLocalLockTableDataNil.Code);
  }
  ASSERT_TRUE(FSession.TableExists(FName));
  lc::Cursor c(FSession, FName);
  c.Open();
  EXPECT_EQ(c->GetRecordCount(), 0);
  EXPECT_EQ(c->GetIndexDefs().Count(), 2);
  ASSERT_EQ(c.Insert(std::nullopt, "new", 3, std::string(700, 'z')), 0);
  ASSERT_EQ(c.Insert(40, "other", 3), 0);
  for (const char* index : {"", "IX_CAT", "PK_LC"}) {
    SCOPED_TRACE(index);
    c->SetIndexName(index);
    const std::vector<std::int64_t> ids = c.IDs();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(ids == (std::vector<std::int64_t>{1, 40}) || ids == (std::vector<std::int64_t>{40, 1}));
  }
  c->SetIndexName("");
  ASSERT_TRUE(c.Go(1));
  EXPECT_EQ(c.Current(), (lc::Row{1, "new", 3, std::string(700, 'z')}));
  ASSERT_TRUE(c.Go(40));
  EXPECT_EQ(c.Current(), (lc::Row{40, "other", 3, std::nullopt}));
}

// A unique index added over records that hold a key twice is refused with the
// insert's key-violation error; the table keeps its records, its indexes and (on
// disk) its stored definitions and page accounting. NULL keys compare equal, a
// case-insensitive column takes 'a' and 'A' for one key.
TEST_P(LocalCursorTest, AUniqueIndexOverDuplicateKeysIsRefused) {
  lc::Cursor c(FSession, FName);
  c.Open();
  ASSERT_EQ(c.Insert(1, "a", 1), 0);
  ASSERT_EQ(c.Insert(2, "A", 2), 0);
  ASSERT_EQ(c.Insert(3, "b", std::nullopt), 0);
  ASSERT_EQ(c.Insert(4, "c", std::nullopt), 0);
  ASSERT_EQ(c.Insert(5, "d", 1), 0);
  auto add = [&](const char* Field, const char* Case) {
    TZDXIndexDef def;
    def.SetName("UX");
    def.SetUnique(true);
    def.AssignByNames({Field}, {""}, {Case});
    return ErrorCode([&] { c->AddIndex(def); });
  };
  auto expectUnchanged = [&] {
    EXPECT_EQ(c->GetIndexDefs().Count(), 2);
    EXPECT_EQ(c->GetIndexDefs().GetIndexDefByName("UX"), nullptr);
    c->SetIndexName("IX_CAT");
    EXPECT_EQ(c.IDs().size(), static_cast<std::size_t>(c->GetRecordCount()));
    c->SetIndexName("PK_LC");
    EXPECT_EQ(c.IDs().size(), static_cast<std::size_t>(c->GetRecordCount()));
    c->SetIndexName("");
    if (Disk()) {
      const TZDXPageAccounting pages =
          CheckPageAccounting(*dynamic_cast<TZDXDiskDatabaseData*>(FSession.DatabaseData()));
      EXPECT_TRUE(pages.Sound()) << pages.Describe();
      // The stored definitions are those of before.
      lc::Cursor other(FSession, FName);
      other.Open();
      EXPECT_EQ(other->GetIndexDefs().Count(), 2);
    }
  };
  const std::int32_t refused = ZDXErrConstraintUniqueDuplicate.Code;
  struct Case {
    const char* Field;
    const char* CaseRule;
    std::int32_t Code;
  };
  // CAT: 1 twice and NULL twice; TITLE: "a" and "A".
  for (const Case& k : {Case{"CAT", "", refused}, Case{"TITLE", "NO_CASE", refused},
                        Case{"TITLE", "", 0}}) {
    SCOPED_TRACE(std::string(k.Field) + " " + k.CaseRule);
    EXPECT_EQ(add(k.Field, k.CaseRule), k.Code);
    if (k.Code == 0) {
      EXPECT_EQ(c->GetIndexDefs().Count(), 3);
      c->SetIndexName("UX");
      EXPECT_EQ(c.IDs().size(), 5u);  // "a" and "A" both
      c->SetIndexName("");
      c->DeleteIndex("UX");
    }
    expectUnchanged();
  }
  EXPECT_EQ(c->GetRecordCount(), 5);
  if (Temp()) return;  // temporary tables take new records only
  // Without the second 1 the two NULLs still collide; without them as well the
  // same index is built.
  ASSERT_TRUE(c.Go(5));
  c->InternalDelete();
  ASSERT_EQ(c->ErrorCode(), 0);
  EXPECT_EQ(add("CAT", ""), refused);
  expectUnchanged();
  ASSERT_TRUE(c.Go(4));
  c.BeginEdit();
  c.Set(fCAT, 4);
  ASSERT_EQ(c.Post(), 0);
  EXPECT_EQ(add("CAT", ""), 0);
  c->SetIndexName("UX");
  EXPECT_EQ(c.IDs(), (std::vector<std::int64_t>{3, 1, 2, 4}));
  c->SetIndexName("");
  // The built index refuses a new duplicate as any unique index does.
  EXPECT_EQ(c.Insert(6, "e", 2), crPostException);
  ASSERT_TRUE(c.Go(2));
  c->InternalDelete();
  ASSERT_EQ(c->ErrorCode(), 0);
  EXPECT_EQ(add("TITLE", "NO_CASE"), ZDXErrLocalAddIndexExists.Code);
  c->DeleteIndex("UX");
  EXPECT_EQ(add("TITLE", "NO_CASE"), 0);
}

TEST_P(LocalCursorTest, CopiesFieldValuesBetweenCursors) {
  lc::Cursor a(FSession, FName);
  a.Open();
  ASSERT_EQ(a.Insert(1, "source", 5, std::string(2000, 's')), 0);
  Create(FName + "_2");
  lc::Cursor b(FSession, FName + "_2");
  b.Open();
  ASSERT_TRUE(a.Go(1));
  b->InternalInitRecord(b.Buffer(), true);
  for (std::int32_t f : {fID, fTITLE, fCAT, lc::fD, fDATA}) a->CopyFieldValue(f, false, f, &*b);
  // A NULL source makes the destination NULL.
  b.Set(fCAT, 9);
  a.Set(fCAT, std::nullopt);
  a->CopyFieldValue(fCAT, false, fCAT, &*b);
  EXPECT_EQ(b.Int(fCAT), std::nullopt);
  // Across types the value converts.
  a->CopyFieldValue(fID, true, fTITLE, &*b);
  EXPECT_EQ(b.Text(fTITLE), "1");
  EXPECT_EQ(ErrorCode([&] { a->CopyFieldValue(5, false, 0, &*b); }), ZDXErrLocalCopySourceNo.Code);
  EXPECT_EQ(ErrorCode([&] { a->CopyFieldValue(0, false, 5, &*b); }), ZDXErrLocalCopyDestNo.Code);
  b->InternalPost(true);
  ASSERT_EQ(b->ErrorCode(), 0);
  ASSERT_TRUE(b.Go(1));
  EXPECT_EQ(b.Current(), (lc::Row{1, "1", std::nullopt, std::string(2000, 's')}));
}

TEST_P(LocalCursorTest, BatchUpdatesAndTransactions) {
  lc::Cursor c(FSession, FName);
  c.Open();
  c->BeginBatchUpdate();
  EXPECT_TRUE(c->InBatchUpdate());
  Fill(c, 3);
  c->EndBatchUpdate();
  EXPECT_FALSE(c->InBatchUpdate());
  EXPECT_EQ(c->GetRecordCount(), 3);
  FSession.StartTransaction();
  c->BeginBatchUpdate();
  EXPECT_FALSE(c->InBatchUpdate());  // a transaction groups the changes already
  ASSERT_EQ(c.Insert(4, "in transaction", 1), 0);
  EXPECT_EQ(c->GetRecordCount(), 4);
  FSession.Rollback();
  EXPECT_EQ(c->GetRecordCount(), 3);
}

// A rollback puts the table's state back, while a cursor keeps the place it took in
// an index during the rolled-back transaction. The next transaction's change must
// not pass that place for current: a walk through the index goes on from the
// record it stands on, each record once.
TEST_P(LocalCursorTest, AWalkGoesOnRightAfterARolledBackChange) {
  lc::Cursor c(FSession, FName);
  c.Open();
  Fill(c, 20);
  lc::Cursor w(FSession, FName);
  w.Open();
  for (const char* index : {"PK_LC", "IX_CAT"}) {
    SCOPED_TRACE(index);
    c->SetIndexName(index);
    const std::vector<std::int64_t> all = c.IDs();
    FSession.StartTransaction();
    ASSERT_EQ(w.Insert(100, "rolled back", 9), 0);
    c->InternalFirst();
    std::vector<std::int64_t> seen;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
      seen.push_back(c.Int(fID).value_or(-1));
    }
    FSession.Rollback();
    // A record before the cursor's place in both orders.
    FSession.StartTransaction();
    ASSERT_EQ(w.Insert(-5, "before", -1), 0);
    while (c->GetRecordBuffer(grmNext) == grrOK) seen.push_back(c.Int(fID).value_or(-1));
    FSession.Rollback();
    EXPECT_EQ(seen, all);
  }
}

// What a cursor keeps to move on quickly (its position in an index, the plan of a
// range with its ends, a filter's record bitmap, its place in physical order) was
// taken after another cursor's change, which then stays or is rolled back; a
// rolled-back change leaves the next one to bring the table to the same count of
// changes again. Either way the cursor walks on over the table as it is now, after
// a further insert: no record twice and none left out.
TEST_P(LocalCursorTest, WalkGoesOnOverTheTableAfterAChange) {
  struct Case {
    const char* Index;
    bool Ranged;  // ID -10..150 over PK_LC
    const char* Filter;
  };
  const Case cases[] = {
      {"PK_LC", false, ""}, {"IX_CAT", false, ""}, {"", false, ""},
      {"PK_LC", true, ""},  {"", false, "ID > -100"}, {"IX_CAT", false, "ID > -100"},
  };
  lc::Cursor w(FSession, FName);
  w.Open();
  Fill(w, 20);
  std::int64_t kept = 100;
  for (const Case& k : cases) {
    for (const bool rolledBack : {true, false}) {
      SCOPED_TRACE(std::string(k.Index) + (k.Ranged ? " ranged " : " ") + k.Filter +
                   (rolledBack ? " rolled back" : " kept"));
      std::vector<std::uint8_t*> keys;
      const auto view = [&](lc::Cursor& c) {
        c.Open();
        c->SetIndexName(k.Index);
        if (*k.Filter != '\0') c->ActivateFilters(k.Filter, false, false);
        if (!k.Ranged) return;
        std::uint8_t* from = c->AllocateKeyRecordBuffer();
        std::uint8_t* to = c->AllocateKeyRecordBuffer();
        keys.insert(keys.end(), {from, to});
        c->InternalInitKeyBuffer(from);
        c->InternalInitKeyBuffer(to);
        TZDXVariant low, high;
        low.SetAsInteger(-10);
        high.SetAsInteger(150);
        c->SetFieldValue(low, fID, false, from);
        c->SetFieldValue(high, fID, false, to);
        c->ApplyRange(from, to, 1, 1, false, false);
      };
      {
        lc::Cursor c(FSession, FName);
        view(c);
        if (rolledBack) FSession.StartTransaction();
        ASSERT_EQ(w.Insert(rolledBack ? 100 : ++kept, "x", 9), 0);
        c->InternalFirst();
        std::vector<std::int64_t> seen;
        for (int i = 0; i < 5; ++i) {
          ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
          seen.push_back(c.Int(fID).value_or(-1));
        }
        if (rolledBack) FSession.Rollback();
        FSession.StartTransaction();
        ASSERT_EQ(w.Insert(-5, "y", -1), 0);
        while (c->GetRecordBuffer(grmNext) == grrOK) seen.push_back(c.Int(fID).value_or(-1));
        // A fresh cursor over the same view: the walk owes what follows its fifth record.
        lc::Cursor fresh(FSession, FName);
        view(fresh);
        const std::vector<std::int64_t> now = fresh.IDs();
        FSession.Rollback();
        const auto fifth = std::find(now.begin(), now.end(), seen[4]);
        ASSERT_NE(fifth, now.end());
        std::vector<std::int64_t> expected(seen.begin(), seen.begin() + 5);
        expected.insert(expected.end(), fifth + 1, now.end());
        EXPECT_EQ(seen, expected);
      }
      for (std::uint8_t*& key : keys) MemoryManager.FreeAndNillMem(key);
    }
  }
}

// A disk table keeps the stored bytes of a BLOB read through a stream in a cache
// the record buffer names. Every close of a stream that changed nothing lets that
// cache go, a writing one too; a changed value's cache lives until the post or
// cancel. None is left behind to pile up as the buffer moves on.
// Each change below is made while no cursor has the table open, through cursors
// of their own, or by a rollback. An open afterwards shows the table as the change
// left it, and so does the open after that: a disk table keeps what an open built
// from its stored definitions only while nothing changed it.
TEST_P(LocalCursorTest, AnOpenShowsWhatChangedWhileTheTableWasClosed) {
  {
    lc::Cursor c(FSession, FName);
    c.Open();
    Fill(c, 8);
  }
  struct Seen {
    std::vector<std::string> Fields;
    std::vector<std::string> Indexes;
    std::vector<std::int64_t> IDs;
    bool operator==(const Seen&) const = default;
  };
  const auto open = [&] {
    Seen seen;
    lc::Cursor c(FSession, FName);
    c.Open();
    for (std::int32_t i = 0; i < c->FieldDefs().Count(); ++i)
      seen.Fields.push_back(c->FieldDefs().GetDef(i)->Name());
    const TZDXIndexDefs& indexes = c->GetIndexDefs();
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      seen.Indexes.push_back(indexes.GetDef(i)->Name());
    // The records there are, in any order: a disk table puts an insert into a
    // deleted record's place.
    seen.IDs = c.IDs();
    std::sort(seen.IDs.begin(), seen.IDs.end());
    return seen;
  };
  const auto withCursor = [&](const std::function<void(lc::Cursor&)>& Change) {
    return [&, Change] {
      lc::Cursor c(FSession, FName);
      c.Open();
      Change(c);
    };
  };
  const auto kept = [&] {
    for (const auto& t : FSession.DatabaseData()->TableDataList())
      if (t->TableName() == FName)
        if (const auto* disk = dynamic_cast<const TZDXDiskTableData*>(t.get()))
          return disk->HasKeptManagers();
    return false;
  };
  const std::vector<std::string> lc = {"ID", "TITLE", "CAT", "D", "DATA"};
  const std::vector<std::string> renamed = {"ID", "NAME", "CAT", "D", "DATA"};
  const struct {
    const char* Change;
    std::function<void()> Make;
    Seen Expected;
  } cases[] = {
      {"insert",
       withCursor([](lc::Cursor& c) { ASSERT_EQ(c.Insert(9, "T9", 1), 0); }),
       {lc, {"PK_LC", "IX_CAT"}, Range(1, 9)}},
      {"rolled-back insert",
       [&] {
         FSession.StartTransaction();
         withCursor([](lc::Cursor& c) { ASSERT_EQ(c.Insert(10, "T10", 1), 0); })();
         // Opened again inside the transaction: the insert is seen there.
         EXPECT_EQ(open().IDs, Range(1, 10));
         FSession.Rollback();
       },
       {lc, {"PK_LC", "IX_CAT"}, Range(1, 9)}},
      {"index added",
       withCursor([](lc::Cursor& c) {
         TZDXIndexDef byTitle;
         byTitle.SetName("IX_TITLE");
         byTitle.AssignByNames({"TITLE"}, {""}, {""});
         c->AddIndex(byTitle);
       }),
       {lc, {"PK_LC", "IX_CAT", "IX_TITLE"}, Range(1, 9)}},
      {"temporary index made",
       withCursor([](lc::Cursor& c) {
         bool created = false;
         c->FindOrCreateIndex({"D"}, {""}, {""}, created);
         ASSERT_TRUE(created);
       }),
       {lc, {"PK_LC", "IX_CAT", "IX_TITLE"}, Range(1, 9)}},
      {"field renamed",
       withCursor([](lc::Cursor& c) { c->RenameField("TITLE", "NAME"); }),
       {renamed, {"PK_LC", "IX_CAT", "IX_TITLE"}, Range(1, 9)}},
      {"index dropped",
       withCursor([](lc::Cursor& c) { c->DeleteIndex("IX_CAT"); }),
       {renamed, {"PK_LC", "IX_TITLE"}, Range(1, 9)}},
      {"record deleted",
       withCursor([](lc::Cursor& c) {
         ASSERT_TRUE(c.Go(4));
         c->InternalDelete();
       }),
       {renamed, {"PK_LC", "IX_TITLE"}, {1, 2, 3, 5, 6, 7, 8, 9}}},
      {"inserted by another session",
       [&] {
         lc::Session other;
         other.SetDatabaseName(FSession.DatabaseName());
         other.SetDatabaseFileName(FSession.DatabaseFileName());
         other.SetMaxSessionCount(4);
         other.SetConnected(true);
         {
           lc::Cursor c(other, FName);
           c.Open();
           ASSERT_EQ(c.Insert(11, "T11", 1), 0);
         }
         other.SetConnected(false);
       },
       {renamed, {"PK_LC", "IX_TITLE"}, {1, 2, 3, 5, 6, 7, 8, 9, 11}}},
      {"emptied",
       [&] { lc::Cursor(FSession, FName)->EmptyTable(); },
       {renamed, {"PK_LC", "IX_TITLE"}, {}}},
      {"made anew", [&] { Create(FName); }, {lc, {"PK_LC", "IX_CAT"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    // A temporary table only ever gains records; a temporary index goes with the
    // last cursor of a disk table only, and kept definitions must not bring it back.
    const std::string change = c.Change;
    if (Temp() && (change == "record deleted" || change == "emptied" || change == "inserted by another session"))
      continue;
    if (!Disk() && change == "temporary index made") continue;
    c.Make();
    EXPECT_EQ(open(), c.Expected);
    if (Disk()) {
      EXPECT_TRUE(kept());
    }
    EXPECT_EQ(open(), c.Expected);
  }
}

TEST_P(LocalCursorTest, ClosedBLOBStreamsLeaveNoCacheBehind) {
  if (!Disk()) GTEST_SKIP() << "only disk tables cache BLOBs in record buffers";
  lc::Cursor c(FSession, FName);
  c.Open();
  ASSERT_EQ(c.Insert(1, "one", 1, std::string(700, 'b')), 0);
  auto* disk = dynamic_cast<TZDXDiskTableData*>(c->TableData());
  ASSERT_NE(disk, nullptr);
  auto caches = [&] { return disk->BlobManager()->CacheCount(); };
  auto open = [&](TZDXBLOBOpenMode Mode, bool ToEdit) {
    auto* local = static_cast<TZDXLocalBLOBStream*>(
        c->InternalCreateBlobStream(false, ToEdit, fDATA, Mode, false));
    if (local == nullptr) throw std::logic_error("no BLOB stream");
    return new lc::UserStream(*c, *local, fDATA);
  };
  ASSERT_TRUE(c.Go(1));
  for (TZDXBLOBOpenMode mode : {bomRead, bomReadWrite}) {
    SCOPED_TRACE(mode);
    lc::UserStream* s = open(mode, mode != bomRead);
    EXPECT_EQ(s->Size(), 700);
    delete s;
    EXPECT_EQ(caches(), 0);
  }
  // Changed: the cache holds the new value until the post stores it.
  c.BeginEdit();
  ASSERT_EQ(c->ErrorCode(), 0);
  lc::UserStream* s = open(bomReadWrite, true);
  s->Seek(0, rtl::soEnd);
  s->WriteBuffer("tail", 4);
  delete s;
  EXPECT_EQ(caches(), 1);
  EXPECT_EQ(c.Post(), 0);
  EXPECT_EQ(caches(), 0);
  ASSERT_TRUE(c.Go(1));
  EXPECT_EQ(c.Blob(), std::string(700, 'b') + "tail");
  c.BeginEdit();
  c.WriteBlob("dropped", false);
  c->ClearBLOBStreams(true);
  c.Cancel();
  EXPECT_EQ(caches(), 0);
}

// A post the table object fails part-way (disk: after the BLOB was stored, after
// the record was stored, after the indexes changed; in memory: after the record
// was stored, after the indexes changed) raises and keeps the edit; the same
// buffer posted again stores the new BLOB value, and the other records keep
// theirs.
TEST_P(LocalCursorTest, APostRepeatedAfterAFailedStoreKeepsTheNewBLOB) {
  if (Temp()) GTEST_SKIP() << "temporary tables take no updates";
  lc::Cursor c(FSession, FName);
  c.Open();
  ASSERT_EQ(c.Insert(1, "one", 1, std::string(400, 'o')), 0);
  ASSERT_EQ(c.Insert(2, "two", 2, std::string(400, 't')), 0);
  std::function<void(int)>* hook = nullptr;
  int points = 3;
  if (auto* disk = dynamic_cast<TZDXDiskTableData*>(c->TableData())) {
    hook = &disk->FaultHook;
  } else if (auto* memory = dynamic_cast<TZDXMemoryTableData*>(c->TableData())) {
    hook = &memory->FaultHook;
    points = 2;
  }
  ASSERT_NE(hook, nullptr);
  for (int point = 1; point <= points; ++point) {
    SCOPED_TRACE(point);
    const std::string value(300 + point, char('a' + point));
    ASSERT_TRUE(c.Go(1));
    c.BeginEdit();
    c.WriteBlob(value, false);
    *hook = [&](int Point) {
      if (Point == point) throw EZDXException(ZDXErrLocalNotOpen, {std::string("x")});
    };
    EXPECT_EQ(ErrorCode([&] { c.Post(); }), ZDXErrLocalNotOpen.Code);
    *hook = nullptr;
    EXPECT_EQ(c.Post(), 0);
    // The buffer shows the record as stored, its new value included.
    EXPECT_EQ(c.Blob(), value);
    ASSERT_TRUE(c.Go(1));
    EXPECT_EQ(c.Blob(), value);
    ASSERT_TRUE(c.Go(2));
    EXPECT_EQ(c.Blob(), std::string(400, 't'));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorTest, ::testing::Values("MEMORY", "TEMP", "DISK"),
                         [](const auto& info) { return info.param; });

TEST(CursorResultTest, FixedTexts) {
  const std::pair<std::int32_t, const char*> texts[] = {
      {-1, "Error adding record"},
      {-4, "Error updating record - record was modified by another process"},
      {-7, "Error deleting record - record was deleted by another process"},
      {-11, "Cannot cancel operation in temporary mode"},
      {-12, "Record is locked"},
      {-13, "Table is locked"},
      {-14, "Unknown engine error"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(ZDXCursorResultText(code), text) << code;
}

}  // namespace
