// The dataset over an engine cursor on in-memory, temporary and disk tables:
// opening, record buffers and bookmarks, navigation and record numbers, insert,
// edit, post, cancel and delete through the framework, engine errors of a
// conflicting post, and the cursor checks of every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "DataSetSupport.h"
#include "engine/access/base/ZDXEngineError.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/StringList.h"
#include "platform/rtl/VariantConvert.h"

using dst::NativeError;

namespace {

class DataSetTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Records the allocator total before anything is made, and creates table DS in a fresh database
  // of the engine the parameter names, so every test starts from an empty table.
  void SetUp() override {
    FBefore = MemoryManager.TotalMemAllocated();
    FDatabase = std::make_unique<dst::Database>(GetParam());
    FSession = FDatabase->Connect();
    dst::CreateTable(*FSession, "DS");
  }
  void TearDown() override {
    // The dataset goes first so its cursor and buffers are released while the session and table
    // still exist; the table is then deleted through a separate cursor before the session and
    // database go, so the allocator total can return to FBefore.
    FData.reset();
    if (FSession->TableExists("DS")) {
      TZDXLocalCursor c;
      c.SetSession(FSession.get());
      c.SetTableName("DS");
      c.DeleteTable();
    }
    FSession.reset();
    FDatabase.reset();
    // Record buffers, key buffers, edit copies and cursors all went back.
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }
  dst::DataSet& Open() {
    // A null session makes the dataset reach the table through the database name alone; a second
    // call replaces and destroys any dataset opened before.
    FData = std::make_unique<dst::DataSet>(nullptr, "DS", FDatabase->Name());
    FData->Open();
    return *FData;
  }
  // Records 1..Count named "N<id>" with amount id / 2, appended through the dataset.
  static void Fill(dst::DataSet& ds, int Count) {
    // IDs come from the table, so after Fill(ds, 3) on an empty table the records are IDs 1 to 3
    // named "N1" to "N3" with amounts 0.5, 1.0 and 1.5.
    for (int i = 1; i <= Count; ++i) {
      ds.Append();
      ds.FieldByName("NAME").SetAsString("N" + std::to_string(i));
      ds.FieldByName("AMOUNT").SetAsFloat(i / 2.0);
      ds.Post();
    }
  }
  // Several tests branch on this because the temporary engine refuses edits and deletes with its
  // own engine errors.
  bool Temp() const { return GetParam() == "TEMP"; }
  // Moves to the record of that ID.
  static void Go(dst::DataSet& ds, int ID) {
    // FAIL() only returns from this helper, so the calling test goes on from wherever the scan
    // stopped, at Eof.
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("ID").AsInteger() == ID) return;
    FAIL() << "no record " << ID;
  }
  static std::vector<int> IDs(dst::DataSet& ds) {
    std::vector<int> ids;
    // Walks from First to Eof, so the cursor is left past the last record and callers must
    // reposition before reading fields.
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
  }

  std::int64_t FBefore = 0;
  std::unique_ptr<dst::Database> FDatabase;
  std::unique_ptr<TZDXLocalSession> FSession;
  std::unique_ptr<dst::DataSet> FData;
};

TEST_P(DataSetTest, OpensWithTheCursorsDefinitionsAndLayout) {
  dst::DataSet& ds = Open();
  ASSERT_TRUE(ds.Active());
  TZDXCursor& c = *ds.Handle();
  // The dataset's own record size is 7 bytes less than the cursor's record size.
  EXPECT_EQ(ds.GetRecordSize(), c.RecordSize() - 7);
  EXPECT_EQ(c.Dataset, &ds);
  ASSERT_EQ(ds.FieldDefs().Count(), 9);
  EXPECT_EQ(ds.FieldDefs()[dst::fNAME].DataType(), ftString);
  EXPECT_EQ(ds.FieldDefs()[dst::fNAME].Size(), 30);
  EXPECT_EQ(ds.FieldDefs()[dst::fDATA].DataType(), ftBlob);
  EXPECT_EQ(ds.FieldCount(), 9);
  ASSERT_EQ(ds.AdvFieldDefs().Count(), 9);
  EXPECT_TRUE(ds.AdvFieldDefs().Defs(dst::fID)->Required);
  EXPECT_EQ(ds.AdvFieldDefs().Defs(dst::fDATA)->BLOBCompressionAlgorithm, caZLIB);
  EXPECT_EQ(ds.AdvFieldDefs().Defs(dst::fDATA)->BLOBBlockSize, 512);
  EXPECT_EQ(ds.RestructureFieldDefs().Count(), 9);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_FALSE(ds.IsDistinctApplied());
  // No current range: nothing to reset.
  EXPECT_FALSE(ds.ResetCursorRange());
  ds.Close();
  EXPECT_EQ(ds.Handle(), nullptr);
  EXPECT_EQ(ds.AdvFieldDefs().Count(), 0);
}

// The restructure definitions are those the open read, whenever they are first
// asked for and whatever is changed in the other list; they outlive the close.
// The engine's definitions are the cursor's visible ones while open.
TEST_P(DataSetTest, DefinitionCopiesHoldWhatTheOpenRead) {
  enum Step { kAskRestructure, kRenameAdv, kRenameRestructure, kReread, kClose };
  const std::vector<std::vector<Step>> cases = {
      {kClose},
      {kAskRestructure, kClose},
      {kRenameAdv, kClose},
      {kRenameRestructure, kRenameAdv, kClose},
      {kRenameAdv, kReread, kClose},
      {kAskRestructure, kReread, kRenameRestructure, kClose},
  };
  // Each case opens a fresh dataset; restructureName tracks the name the restructure copy is
  // expected to hold after the steps run in that order.
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    dst::DataSet& ds = Open();
    // While open, the engine's definitions match the cursor's visible ones in count.
    ASSERT_EQ(ds.ZDXFieldDefs().Count(), ds.Handle()->VisibleFieldDefs().Count());
    EXPECT_EQ(ds.ZDXFieldDefs().GetDef(dst::fNAME)->Name(), "NAME");
    std::string restructureName = "NAME";
    for (Step s : cases[c]) {
      switch (s) {
        case kAskRestructure:
          EXPECT_EQ(ds.RestructureFieldDefs().Defs(dst::fNAME)->Name, restructureName);
          break;
        case kRenameAdv:
          ds.AdvFieldDefs().Defs(dst::fNAME)->Name = "ADV";
          break;
        case kRenameRestructure:
          // Renaming the restructure copy changes only that copy; the advanced definitions still
          // read "NAME".
          ds.RestructureFieldDefs().Defs(dst::fNAME)->Name = restructureName = "NEW";
          EXPECT_EQ(ds.AdvFieldDefs().Defs(dst::fNAME)->Name, "NAME");
          break;
        case kReread:
          // Clearing the updated flag forces Update to read the definitions again, which also
          // refreshes the restructure copy back to "NAME".
          ds.FieldDefs().SetUpdated(false);
          ds.FieldDefs().Update();
          restructureName = "NAME";
          EXPECT_EQ(ds.AdvFieldDefs().Defs(dst::fNAME)->Name, "NAME");
          break;
        case kClose:
          ds.Close();
          EXPECT_EQ(ds.AdvFieldDefs().Count(), 0);
          EXPECT_EQ(ds.ZDXFieldDefs().Count(), 0);
          break;
      }
    }
    // Checked after the close in every case, so the restructure copy must survive Close even
    // though the advanced and engine definitions are emptied.
    ASSERT_EQ(ds.RestructureFieldDefs().Count(), 9);
    EXPECT_EQ(ds.RestructureFieldDefs().Defs(dst::fNAME)->Name, restructureName);
    EXPECT_EQ(ds.RestructureFieldDefs().Defs(dst::fDATA)->BLOBCompressionAlgorithm, caZLIB);
    // Destroys this case's dataset before the next Open builds another, so ds never refers to a
    // replaced object.
    FData.reset();
  }
}

TEST_P(DataSetTest, NavigatesAndNumbersRecords) {
  dst::DataSet& ds = Open();
  Fill(ds, 12);
  EXPECT_EQ(ds.RecordCount(), 12);
  std::vector<int> all(12);
  for (int i = 0; i < 12; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(IDs(ds), all);
  ds.Last();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 12);
  EXPECT_EQ(ds.RecNo(), 12);
  std::vector<int> back;
  for (ds.Last(); !ds.Bof(); ds.Prior()) back.push_back(ds.FieldByName("ID").AsInteger());
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, all);
  ds.SetRecNo(5);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(ds.RecNo(), 5);
  // MoveBy returns how many records it actually moved: from record 5 forward by 3 lands on 8 with
  // none cut short by Eof.
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(ds.RecNo(), 8);
  // In insert state there is no record number.
  ds.Insert();
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_EQ(ds.GetBookmarkFlag(ds.ActiveBuffer()), data::bfInserted);
  ds.Cancel();
  // Cancel returns to the record that was current before Insert, so its number comes back.
  EXPECT_EQ(ds.RecNo(), 8);

  // Index order: NAME as text ("N1", "N10", "N11", "N12", "N2" ...).
  ds.SwitchToIndex("IX_NAME");
  ds.First();
  EXPECT_EQ(ds.IndexFieldCount(), 1);
  // The key of IX_NAME is the single NAME field, so the key size equals that field's in-memory
  // size.
  EXPECT_EQ(ds.KeySize(), ds.Handle()->FieldDefs().GetDef(dst::fNAME)->MemoryDataSize());
  EXPECT_TRUE(ds.FieldByName("NAME").IsIndexField());
  EXPECT_FALSE(ds.FieldByName("ID").IsIndexField());
  EXPECT_EQ(IDs(ds), (std::vector<int>{1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Record numbers follow the active index: position 2 in text order is "N10", which is ID 10.
  ds.SetRecNo(2);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 10);
  // An unknown index name raises an engine error with its native code, and the test expects 10325.
  EXPECT_EQ(NativeError([&] { ds.SwitchToIndex("NOPE"); }), 10325);
}

TEST_P(DataSetTest, BookmarksCompareByTheCursorsOrderAndStayValidOnlyForLiveRecords) {
  dst::DataSet& ds = Open();
  Fill(ds, 6);
  ds.SetRecNo(2);
  const data::TBookmark b2 = ds.GetBookmark();
  ASSERT_EQ(b2.size(), 7u);
  ds.SetRecNo(5);
  const data::TBookmark b5 = ds.GetBookmark();
  EXPECT_EQ(ds.CompareBookmarks(b2, b5), -1);
  EXPECT_EQ(ds.CompareBookmarks(b5, b2), 1);
  EXPECT_EQ(ds.CompareBookmarks(b5, b5), 0);
  // An empty bookmark sorts after every real one and equals another empty one.
  EXPECT_EQ(ds.CompareBookmarks(b2, {}), -1);
  EXPECT_EQ(ds.CompareBookmarks({}, b2), 1);
  EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
  // The index order decides: by NAME record 10 comes before record 2.
  ds.Append();
  ds.FieldByName("NAME").SetAsString("A");
  ds.Post();
  const data::TBookmark bA = ds.GetBookmark();
  // In ID order record 2 precedes the appended record 7, but under IX_NAME "A" sorts before "N2",
  // so the same pair compares 1.
  EXPECT_EQ(ds.CompareBookmarks(b2, bA), -1);
  ds.SwitchToIndex("IX_NAME");
  EXPECT_EQ(ds.CompareBookmarks(b2, bA), 1);
  // An empty name returns to the table's primary order for the checks that follow.
  ds.SwitchToIndex("");
  if (Temp()) {
    // Records of the temporary database are not deleted either.
    ds.GotoBookmark(b5);
    try {
      ds.Delete();
      FAIL() << "deleted a temporary record";
    } catch (const EZDXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, -10);
    }
    return;
  }

  ds.GotoBookmark(b2);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  EXPECT_TRUE(ds.BookmarkValid(b5));
  ds.GotoBookmark(b5);
  ds.Delete();
  ds.GotoBookmark(b2);
  // The bookmark of a deleted record is no longer valid; asking does not move.
  EXPECT_FALSE(ds.BookmarkValid(b5));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(ds.RecNo(), 2);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(ds.BookmarkValid({}));
  // Going to the bookmark of a deleted record raises instead of moving.
  EXPECT_THROW(ds.GotoBookmark(b5), rtl::Exception);
}

TEST_P(DataSetTest, InsertsEditsPostsCancelsAndDeletes) {
  dst::DataSet& ds = Open();
  Fill(ds, 3);
  // Insert before record 2.
  ds.SetRecNo(2);
  ds.Insert();
  ds.FieldByName("NAME").SetAsString("new");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "new");
  // The inserted record takes the next ID after the three filled ones, wherever it is placed in
  // order.
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(ds.RecordCount(), 4);
  if (Temp()) {
    // The temporary database takes no updates: the edit is refused and the
    // dataset stays browsing.
    ds.SetRecNo(1);
    try {
      ds.Edit();
      FAIL() << "edited a temporary record";
    } catch (const EZDXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
    }
    EXPECT_EQ(ds.State(), data::dsBrowse);
    ds.Append();
    ds.FieldByName("NAME").SetAsString("gone");
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 4);
    return;
  }

  // Edit and cancel keeps the stored values; edit and post changes them.
  ds.SetRecNo(1);
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("changed");
  EXPECT_EQ(rtl::VarToStr(ds.FieldByName("NAME").OldValue()), "N1");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "N1");
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("changed");
  ds.FieldByName("AMOUNT").Clear();
  ds.Post();
  ds.First();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");
  EXPECT_TRUE(ds.FieldByName("AMOUNT").IsNull());

  // A cancelled insert stores nothing.
  ds.Append();
  ds.FieldByName("NAME").SetAsString("gone");
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 4);

  // Delete lands on the following record.
  ds.SetRecNo(2);
  // Reads the ID that follows record 2 and steps back, so Delete runs on record 2 with the
  // expected landing ID known.
  const int next = [&] {
    ds.Next();
    const int id = ds.FieldByName("ID").AsInteger();
    ds.Prior();
    return id;
  }();
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), next);
  EXPECT_EQ(ds.RecordCount(), 3);

  // InsertRecord and AppendRecord store through InternalAddRecord.
  ds.AppendRecord({rtl::Variant(), rtl::Variant::FromString("rec")});
  EXPECT_EQ(ds.RecordCount(), 4);
  Go(ds, 5);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "rec");

  // Closing while editing cancels.
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("lost");
  ds.Close();
  // Reopening reads the stored record, showing the edit was dropped rather than posted by Close.
  ds.Open();
  Go(ds, 5);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "rec");
}

TEST_P(DataSetTest, ReadOnlyDatasetRefusesChanges) {
  dst::DataSet& ds = Open();
  Fill(ds, 2);
  ds.SetReadOnly(true);
  EXPECT_FALSE(ds.CanModify());
  EXPECT_THROW(ds.Edit(), data::EDatabaseError);
  EXPECT_THROW(ds.Append(), data::EDatabaseError);
  EXPECT_EQ(ds.RecordCount(), 2);
  // InternalDelete skips the framework's CanModify check, so the refusal shown here is the
  // cursor's own, with native code 10069.
  EXPECT_EQ(NativeError([&] { ds.InternalDelete(); }), 10069);
}

TEST_P(DataSetTest, KeyBuffersAndTheKeyState) {
  dst::DataSet& ds = Open();
  Fill(ds, 3);
  TZDXCursor& c = *ds.Handle();
  // Nothing asked for a key yet: no current range to reset.
  EXPECT_FALSE(ds.ResetCursorRange());
  // Asking for the key buffers allocates all six kinds; none may be null once the dataset is open.
  for (TZDXKeyIndex k : {kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave})
    ASSERT_NE(ds.KeyBuffers(k), nullptr);
  // A current range marked modified is cleared by the reset.
  ds.KeyBuffers(kiCurRangeEnd)[c.KeyOffset()] = 1;
  EXPECT_TRUE(ds.ResetCursorRange());
  EXPECT_EQ(ds.KeyBuffers(kiCurRangeEnd)[c.KeyOffset()], 0);
  // After the reset the flag byte is zero, so a second call finds nothing to reset.
  EXPECT_FALSE(ds.ResetCursorRange());

  // In the key state values go into the key buffer, and only index fields take one.
  ds.SwitchToIndex("IX_NAME");
  ds.SetKeyBuffer(ds.KeyBuffers(kiLookup));
  // SetTempState returns the former state so RestoreState can put it back; in between, field
  // writes go into the lookup key buffer.
  const data::TDataSetState saved = ds.SetTempState(data::dsSetKey);
  ds.FieldByName("NAME").SetAsString("N2");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "N2");
  // AMOUNT is not part of IX_NAME, so writing it as a key value is refused with native code 20019.
  EXPECT_EQ(NativeError([&] { ds.FieldByName("AMOUNT").SetAsFloat(1); }), 20019);
  ds.RestoreState(saved);
  ds.SetKeyBuffer(nullptr);
  ds.First();
  // The key value "N2" never reached a record, so the first record under IX_NAME still reads "N1".
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "N1");
}

TEST_P(DataSetTest, InitRecordMarksTheBufferInserted) {
  dst::DataSet& ds = Open();
  data::TRecordBuffer b = ds.AllocRecordBuffer();
  ds.InitRecord(b);
  EXPECT_EQ(ds.GetBookmarkFlag(b), data::bfInserted);
  // The record ID is read at the cursor's bookmark offset inside the dataset's buffer, so both
  // must agree on where the bookmark sits.
  const TZDXPageItemID id = ReadPageItemID(b + ds.Handle()->BookmarkOffset());
  EXPECT_EQ(id.PageNo, -1);
  EXPECT_EQ(id.PageItemNo, 65535);
  for (data::TBookmarkFlag f : {data::bfCurrent, data::bfBOF, data::bfEOF, data::bfInserted}) {
    ds.SetBookmarkFlag(b, f);
    EXPECT_EQ(ds.GetBookmarkFlag(b), f);
  }
  std::uint8_t mark[7] = {1, 2, 3, 4, 5, 6, 9};
  ds.SetBookmarkData(b, mark);
  std::uint8_t back[7] = {};
  ds.GetBookmarkData(b, back);
  EXPECT_EQ(std::memcmp(back, mark, 6), 0);
  // back was zeroed and the copy stops after 6 bytes, so the 9 in mark[6] never arrives.
  EXPECT_EQ(back[6], 0);  // only the record id is copied
  ds.FreeRecordBuffer(b);
  // FreeRecordBuffer takes the buffer by reference and sets the caller's variable to null.
  EXPECT_EQ(b, nullptr);
}

TEST_P(DataSetTest, ConflictingPostRaisesTheEngineErrorAndKeepsTheEdit) {
  dst::DataSet& a = Open();
  Fill(a, 2);
  std::unique_ptr<TZDXLocalSession> other = FDatabase->Connect();
  // Declared after other, so b is destroyed before the session it uses, including when the test is
  // skipped.
  dst::DataSet b(other.get(), "DS", FDatabase->Name());
  b.Open();
  a.First();
  b.First();
  // Records of the temporary database are not edited.
  if (Temp()) GTEST_SKIP() << "no updates in the temporary database";
  a.Edit();
  a.FieldByName("NAME").SetAsString("from a");
  b.Edit();
  b.FieldByName("NAME").SetAsString("from b");
  b.Post();
  try {
    // b posted first, so a's post of the same record conflicts and raises engine error -4.
    a.Post();
    FAIL() << "the post went through";
  } catch (const EZDXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, -4);
  }
  // The failed post leaves a in edit state with its own value and the original old value, so the
  // caller can retry or cancel.
  EXPECT_EQ(a.State(), data::dsEdit);
  EXPECT_EQ(a.FieldByName("NAME").AsString(), "from a");
  EXPECT_EQ(rtl::VarToStr(a.FieldByName("NAME").OldValue()), "N1");
  a.Cancel();
  // Cancel re-reads the record, which now holds the value b posted.
  EXPECT_EQ(a.FieldByName("NAME").AsString(), "from b");
  b.Close();
}

TEST_P(DataSetTest, DirectFieldAccessReadsAndWritesTheActiveRecord) {
  dst::DataSet& ds = Open();
  // An empty dataset has no record: values read NULL, writes and copies are
  // refused instead of going through a null buffer.
  {
    TZDXVariant empty;
    empty.SetAsInt64(7);
    // Reading with no record replaces the prior value 7 with NULL rather than leaving it.
    ds.GetFieldValue(empty, dst::fNAME, false);
    EXPECT_TRUE(empty.IsNull());
    ds.GetFieldValue(empty, dst::fDATA, false);
    EXPECT_TRUE(empty.IsNull());
    TZDXVariant text;
    text.SetAsAnsiString("x");
    EXPECT_EQ(NativeError([&] { ds.SetFieldValue(text, dst::fNAME, false); }), 10316);
    EXPECT_EQ(NativeError([&] { ds.CopyFieldValue(dst::fNAME, false, dst::fNAME, &ds); }), 10500);
    // Field number 99 is beyond the table's 9 fields, so the read raises some native error.
    EXPECT_NE(NativeError([&] { ds.GetFieldValue(empty, 99, false); }), 0);
  }
  Fill(ds, 2);
  ds.Last();
  TZDXVariant v;
  ds.GetFieldValue(v, dst::fNAME, false);
  EXPECT_EQ(v.AsAnsiString(), "N2");
  // The boolean flag changes nothing for ID here: record 2, read last, still gives 2.
  ds.GetFieldValue(v, dst::fID, true);
  EXPECT_EQ(v.AsInt64(), 2);
  if (Temp()) return;  // records of the temporary database are not edited
  ds.Edit();
  TZDXVariant text;
  text.SetAsAnsiString("direct");
  ds.SetFieldValue(text, dst::fNAME, false);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "direct");

  dst::DataSet copy(FSession.get(), "DS", FDatabase->Name());
  copy.Open();
  copy.First();
  copy.Edit();
  // Copies from ds's active record into copy's edit buffer; the target must be a dataset that is
  // open.
  ds.CopyFieldValue(dst::fNAME, false, dst::fNAME, &copy);
  copy.Post();
  EXPECT_EQ(copy.FieldByName("NAME").AsString(), "direct");
  EXPECT_EQ(NativeError([&] { ds.CopyFieldValue(dst::fNAME, false, dst::fNAME, nullptr); }), 10503);
  dst::DataSet closed(FSession.get(), "DS", FDatabase->Name());
  // closed was never opened, which is refused with a code different from the null target.
  EXPECT_EQ(NativeError([&] { ds.CopyFieldValue(dst::fNAME, false, dst::fNAME, &closed); }), 10504);
}

// Each parameterized test runs three times, once per engine name.
INSTANTIATE_TEST_SUITE_P(Engines, DataSetTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

// A cursor that counts more records than an int holds.
class HugeCursor : public TZDXLocalCursor {
 public:
  // 2^32 + 5, which is 4294967301; cutting it to 32 bits would give 5.
  std::int64_t GetRecordCount() override { return (std::int64_t{1} << 32) + 5; }
};

// RecordCount must report INT_MAX for that count, not the 5 a plain narrowing would leave.
TEST(DataSetCore, RecordCountAboveTheIntRangeIsClampedNotCut) {
  dst::Database db("MEMORY");
  auto session = db.Connect();
  dst::CreateTable(*session, "HUGE");
  {
    dst::DataSet ds(session.get(), "HUGE");
    // MakeCursor replaces the cursor the open builds, so the dataset works over HugeCursor.
    ds.MakeCursor = [] { return std::make_unique<HugeCursor>(); };
    // An inactive dataset answers 0 without asking any cursor.
    EXPECT_EQ(ds.RecordCount(), 0);  // inactive
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), std::numeric_limits<int>::max());
  }
  TZDXLocalCursor c;
  c.SetSession(session.get());
  c.SetTableName("HUGE");
  c.DeleteTable();
}

TEST(DataSetCore, DatabaseNameAndInMemory) {
  dst::DataSet ds(nullptr, "X", "");
  EXPECT_FALSE(ds.InMemory());
  // The name is compared without regard to case, so "memory" counts as in-memory.
  ds.SetDatabaseName("memory");
  EXPECT_TRUE(ds.InMemory());
  ds.SetDatabaseName("db");
  EXPECT_FALSE(ds.InMemory());
  ds.SetInMemory(true);
  // Turning in-memory on rewrites the database name to the upper-case form.
  EXPECT_EQ(ds.DatabaseName(), "MEMORY");
  EXPECT_EQ(ds.CurrentVersion(), "7.93 ");
  ds.SetDatabaseName("");
  try {
    ds.Open();
    FAIL() << "opened without a database name";
  } catch (const data::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("DatabaseName property is blank"), std::string::npos);
  }
  EXPECT_FALSE(ds.Active());
  ds.SetDatabaseName("MEMORY");
  // NoCursor makes the open fail after the name checks, with native code 20001, and the dataset
  // stays closed.
  ds.NoCursor = true;
  EXPECT_EQ(NativeError([&] { ds.Open(); }), 20001);
  EXPECT_FALSE(ds.Active());
}

TEST(DataSetDatabase, HeldWhileAnyFlagIsSetAndClosedWithItsComponent) {
  dst::Database db("DISK");
  auto session = db.Connect();
  dst::CreateTable(*session, "H");
  // The database component is looked up by name in the default session, which the dataset is
  // expected to use when it is given no session.
  TZDXDatabase* component = ZDXDefaultSession()->FindDatabase("db");
  ASSERT_NE(component, nullptr);
  {
    dst::DataSet ds(nullptr, "H", "db");
    ds.Open();
    EXPECT_EQ(ds.Database(), component);
    EXPECT_TRUE(component->Connected());
    EXPECT_EQ(component->DataSetCount(), 1);
    EXPECT_EQ(ds.DBSession(), ZDXDefaultSession());
    data::TStringList names;
    ds.GetDatabaseNameList(names);
    EXPECT_NE(names.IndexOf("db"), -1);
    // A second reason keeps the component past the close.
    ds.SetDBFlag(1, true);
    ds.Close();
    EXPECT_EQ(ds.Database(), component);
    EXPECT_EQ(component->DataSetCount(), 1);
    try {
      // While the component is held the dataset counts as attached to an open database, so
      // renaming it is refused.
      ds.SetDatabaseName("other");
      FAIL() << "renamed while holding the database component";
    } catch (const data::EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot perform this operation on an open database"), std::string::npos);
    }
    // Clearing the last flag releases the component and removes the dataset from its count.
    ds.SetDBFlag(1, false);
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(component->DataSetCount(), 0);

    // Closing the component disconnects its datasets.
    ds.Open();
    // Closing the component closes the dataset through it and detaches it, dropping the count to
    // zero.
    component->Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(component->DataSetCount(), 0);

    // An unknown session name is refused before anything opens.
    ds.SetSessionName("no such session");
    // The session name is resolved before any cursor exists, so the unknown name raises 20002 and
    // nothing opens.
    EXPECT_EQ(NativeError([&] { ds.Open(); }), 20002);
    EXPECT_FALSE(ds.Active());
  }
  TZDXLocalCursor c;
  c.SetSession(session.get());
  c.SetTableName("H");
  c.DeleteTable();
}

TEST(DataSetCore, OperationsWithoutCursorRaiseNilPointer) {
  // Never opened, so no cursor exists and each operation below meets the null cursor check.
  dst::DataSet ds(nullptr, "X");
  data::TRecordBuffer none = nullptr;
  std::uint8_t buffer[64] = {};
  std::uint8_t mark[7] = {};
  const data::TBookmark b(7, 0);
  const struct {
    std::int32_t code;
    std::function<void()> call;
  } cases[] = {
      {10052, [&] { ds.AllocRecordBuffer(); }},
      {10053, [&] { ds.FreeRecordBuffer(none); }},
      {10054, [&] { ds.InternalInitRecord(buffer); }},
      {10055, [&] { ds.GetRecordSize(); }},
      {10041, [&] { ds.GetRecord(buffer, data::gmNext, true); }},
      {10044, [&] { ds.InternalFirst(); }},
      {10045, [&] { ds.InternalLast(); }},
      {10046, [&] { ds.InternalSetToRecord(buffer); }},
      {10037, [&] { ds.InternalGotoBookmark(nullptr); }},
      {10038, [&] { ds.InternalGotoBookmark(mark); }},
      {10034, [&] { ds.GetBookmarkData(nullptr, mark); }},
      {10035, [&] { ds.GetBookmarkData(buffer, nullptr); }},
      {10036, [&] { ds.GetBookmarkData(buffer, mark); }},
      {10058, [&] { ds.SetBookmarkData(buffer, mark); }},
      {10059, [&] { ds.GetBookmarkFlag(nullptr); }},
      {10060, [&] { ds.GetBookmarkFlag(buffer); }},
      {10057, [&] { ds.SetBookmarkFlag(buffer, data::bfEOF); }},
      {10039, [&] { ds.ClearCalcFields(nullptr); }},
      {10040, [&] { ds.ClearCalcFields(buffer); }},
      {10063, [&] { ds.CompareBookmarks(b, b); }},
      {10065, [&] { ds.InternalEdit(); }},
      {10066, [&] { ds.InternalCancel(); }},
      {10280, [&] { ds.InitKeyBuffer(buffer); }},
      {10281, [&] { ds.AllocKeyBuffers(); }},
      {10287, [&] { ds.ResetCursorRange(); }},
      {10326, [&] { ds.IsDistinctApplied(); }},
      {10029, [&] { ds.InternalPost(); }},
      {10075, [&] { ds.InternalAddRecord(buffer, true); }},
      {10068, [&] { ds.InternalDelete(); }},
  };
  // Each call must raise its own native code; streaming the code names the failing case.
  for (const auto& c : cases) EXPECT_EQ(NativeError(c.call), c.code) << c.code;
  TZDXVariant v;
  EXPECT_EQ(NativeError([&] { ds.GetFieldValue(v, 0, false); }), 10315);
  EXPECT_EQ(NativeError([&] { ds.SetFieldValue(v, 0, false); }), 10316);
  EXPECT_EQ(NativeError([&] { ds.CopyFieldValue(0, false, 0, &ds); }), 10500);
  // These calls answer without raising: no count, no valid bookmark, and an empty bookmark still
  // sorts after a real one.
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_EQ(ds.CompareBookmarks({}, b), 1);
}

}  // namespace
