// The dataset core driven through the vector dataset: opening, the record ring,
// navigation, bookmarks, editing with its events and error handlers, filters,
// searching and calculated fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataLink.h"
#include "platform/data/DataSource.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "support/TestScale.h"
#include "support/TestSupport.h"
#include "tests/platform/VectorDataSet.h"

using data::TDataSet;
using datatest::I;
using datatest::Ids;
using datatest::S;
using datatest::TVectorDataSet;
using testsupport::RaisedMessage;
using rtl::Variant;

namespace {

// ID, Name (required), Amount; rows (i, names[i-1], i * 1.5).
std::unique_ptr<TVectorDataSet> MakeDataSet(const std::vector<std::string>& names) {
  // Messages from this default-constructed dataset start with "Vector:". The fourth argument to
  // Add makes Name required, so a post without a name fails.
  auto ds = std::make_unique<TVectorDataSet>();
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("Name", ftString, 20, true);
  ds->FieldDefs().Add("Amount", ftFloat);
  ds->Open();
  int id = 0;
  for (const std::string& n : names) {
    ++id;
    // Amount is id * 1.5, so ids 1 to 5 give 1.5, 3, 4.5, 6 and 7.5. Tests below rely on these
    // values.
    ds->AppendRecord({I(id), Variant::FromString(n), Variant::FromDouble(id * 1.5)});
  }
  ds->First();
  return ds;
}

// Reads the current record's ID, shortening the many position checks.
int Id(TDataSet& ds) { return ds.FieldByName("ID").AsInteger(); }

// A link that records what it is told.
class RecordingLink : public data::TDataLink {
 public:
  std::vector<std::string> log;
  // Counts DataSetChanged calls alongside the log.
  int changes = 0;
  // Counts UpdateData calls. Unlike CountingLink, this link logs nothing for them.
  int updates = 0;
  std::function<void()> on_update;

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override {
    ++changes;
    log.push_back("changed");
  }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void RecordChanged(data::TField* f) override { log.push_back(f ? "field " + f->FieldName() : "record"); }
  void UpdateData() override {
    ++updates;
    if (on_update) on_update();
  }
};

}  // namespace

TEST(DataSetTest, OpenCloseEventsAndEmptyDataSet) {
  {
    TVectorDataSet closed;
    EXPECT_EQ(RaisedMessage([&] { closed.First(); }), "Vector: Cannot perform this operation on a closed dataset");
    EXPECT_EQ(RaisedMessage([&] { closed.Edit(); }), "Vector: Cannot perform this operation on a closed dataset");
  }
  TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  std::vector<std::string> events;
  // Returns a handler that appends the given label to events, so each dataset event can be
  // recorded with a single line.
  auto note = [&](const char* what) { return [&events, what](TDataSet&) { events.push_back(what); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.AfterScroll = note("AfterScroll");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.Open();
  EXPECT_EQ(ds.State(), data::dsBrowse);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 0);
  // An empty dataset has no record number and an empty bookmark.
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_TRUE(ds.GetBookmark().empty());
  EXPECT_EQ(ds.BufferCount(), 1);  // no data links
  // MoveBy returns the distance actually moved, which is 0 when there are no records.
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_EQ(RaisedMessage([&] { ds.Delete(); }), "Vector: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(RaisedMessage([&] { ds.Post(); }), "Vector: Dataset not in edit or insert mode");
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  ds.Close();
  EXPECT_EQ(ds.State(), data::dsInactive);
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
  // AfterScroll was registered but does not appear: opening and closing this empty dataset never
  // fires it.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
  // The chained assignment clears every handler, so the reopen below logs nothing.
  ds.BeforeOpen = ds.AfterOpen = ds.AfterScroll = ds.BeforeClose = ds.AfterClose = nullptr;
  ds.Open();

  // A cursor that fails while the first records are read leaves the dataset closed
  // (buffers and default fields freed).
  ds.AppendRecord({I(1)});
  ds.Close();
  // One read failure is queued. The Open below fails once, and the Open after it succeeds and
  // shows record 1.
  ds.FailReads = 1;
  EXPECT_EQ(RaisedMessage([&] { ds.Open(); }), "Vector: Cannot retrieve record");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
  ds.Close();

  // A BeforeOpen handler that aborts leaves the dataset closed.
  ds.BeforeOpen = [](TDataSet&) { rtl::Abort(); };
  EXPECT_THROW(ds.Open(), rtl::EAbort);
  EXPECT_FALSE(ds.Active());
}

TEST(DataSetTest, NavigationWithoutLinks) {
  auto ds = MakeDataSet({"A", "B", "C", "D", "E"});
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(Id(*ds), 1);
  EXPECT_EQ(ds->RecNo(), 1);
  ds->Next();
  EXPECT_FALSE(ds->Bof());
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_EQ(ds->MoveBy(2), 2);
  EXPECT_EQ(Id(*ds), 4);
  // From ID 4 only one record is left, so MoveBy(5) returns 1.
  EXPECT_EQ(ds->MoveBy(5), 1);  // stops at the last record
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(*ds), 5);
  ds->Next();
  EXPECT_EQ(Id(*ds), 5);
  // From ID 5, MoveBy(-10) stops at the first record and returns -4.
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(*ds), 1);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 5);
  ds->Prior();
  EXPECT_EQ(Id(*ds), 4);
  ds->SetRecNo(2);
  EXPECT_EQ(Id(*ds), 2);
  // With no links, both the ring and the record buffers hold exactly one record.
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(ds->RecordBufferCount(), 1);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2, 3, 4, 5}));
  // The expected "E" is the fifth record's name, so the Ids walk above left the cursor on the last
  // record.
  EXPECT_EQ(rtl::VarToStr(ds->FieldValues("ID;Name").Items()[1]), "E");
}

TEST(DataSetTest, RingFollowsTheLinksAndKeepsTheirWindows) {
  auto ds = MakeDataSet({"A", "B", "C", "D", "E", "F", "G", "H"});
  data::TDataSource source;
  source.SetDataSet(ds.get());
  RecordingLink grid;
  grid.SetVisualControl(true);
  // The buffer count is set before attaching, and the dataset's ring grows to 4 as soon as the
  // link joins.
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_EQ(grid.RecordCount(), 4);  // the ring was filled ahead
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(Id(*ds), 1);

  // Snapshot of the read counter, so the moves below can be shown to read nothing new.
  const int reads = ds->GetRecordCalls;
  ds->Next();
  ds->Next();
  ds->Next();
  EXPECT_EQ(ds->GetRecordCalls, reads);  // moves inside the ring read nothing
  EXPECT_EQ(grid.ActiveRecord(), 3);
  grid.log.clear();
  ds->Next();  // past the ring: the window scrolls by one record
  EXPECT_EQ(Id(*ds), 5);
  // The active row stays at the bottom of the window (3), and the link hears a one-record scroll
  // instead of a full change.
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(grid.log, (std::vector<std::string>{"scrolled 1"}));
  // From ID 5 back to ID 1 the window scrolls up, and ID 1 becomes row 0.
  ds->MoveBy(-4);
  EXPECT_EQ(Id(*ds), 1);
  EXPECT_EQ(grid.ActiveRecord(), 0);

  // After Last, the window holds IDs 5 to 8 with ID 8 in row 3.
  ds->Last();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  // The grid's rows are the records before the last one.
  grid.SetActiveRecord(0);
  EXPECT_EQ(Id(*ds), 5);
  grid.SetActiveRecord(3);

  // A second, smaller link keeps the ring at the largest count; the ring shrinks
  // when the large one leaves, keeping the active record.
  RecordingLink small;
  small.SetDataSource(&source);
  EXPECT_EQ(ds->BufferCount(), 4);
  // The smaller link sees only one record although the ring still holds four.
  EXPECT_EQ(small.RecordCount(), 1);
  grid.SetDataSource(nullptr);
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(Id(*ds), 8);
  ds->Prior();
  EXPECT_EQ(Id(*ds), 7);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Centering: a bookmark jump places the record in the middle of a 5-record ring.
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  ds->First();
  // From ID 1, moving five records reaches ID 6, whose bookmark is taken.
  ds->MoveBy(5);
  const data::TBookmark six = ds->GetBookmark();
  ds->First();
  ds->GotoBookmark(six);
  EXPECT_EQ(Id(*ds), 6);
  // Row 2 is the middle of rows 0 to 4, so the window shows IDs 4 to 8 around ID 6.
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(grid.RecordCount(), 5);

  // Inserting into a full ring keeps the grid's row; after Post the new record
  // stands in that row between its neighbours.
  ds->Insert();
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(grid.RecordCount(), 5);
  ds->FieldByName("ID").SetAsInteger(55);
  ds->FieldByName("Name").SetAsString("new");
  ds->Post();
  EXPECT_EQ(Id(*ds), 55);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  ds->Prior();
  EXPECT_EQ(Id(*ds), 5);
  // After Post, the new record 55 sits in row 2. One record back is ID 5 in row 1, and two forward
  // from there skips 55 to reach ID 6.
  EXPECT_EQ(grid.ActiveRecord(), 1);
  ds->MoveBy(2);
  EXPECT_EQ(Id(*ds), 6);
  // Insert placed 55 before the record that was current (6).
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2, 3, 4, 5, 55, 6, 7, 8}));
}

TEST(DataSetTest, BookmarksSurviveInsertsAndDeletes) {
  auto ds = MakeDataSet({"A", "B", "C", "D"});
  // From A, two records forward reaches C.
  ds->MoveBy(2);
  const data::TBookmark c = ds->GetBookmark();
  // Bookmarks of this dataset are eight bytes long.
  ASSERT_EQ(c.size(), 8u);
  ds->First();
  const data::TBookmark a = ds->GetBookmark();
  ds->InsertRecord({I(10), S("X")});  // before A
  ds->AppendRecord({I(11), S("Y")});
  EXPECT_EQ(Ids(*ds), (std::vector<int>{10, 1, 2, 3, 4, 11}));
  ds->GotoBookmark(c);
  EXPECT_EQ(Id(*ds), 3);
  // X was inserted in front, so C is now the fourth record.
  EXPECT_EQ(ds->RecNo(), 4);
  // a marks A, which comes before C, so the comparison is -1; swapping the arguments gives 1.
  EXPECT_EQ(ds->CompareBookmarks(a, c), -1);
  EXPECT_EQ(ds->CompareBookmarks(c, a), 1);
  EXPECT_EQ(ds->CompareBookmarks(c, c), 0);
  EXPECT_EQ(ds->CompareBookmarks(c, {}), -1);  // no bookmark sorts after a real one
  EXPECT_EQ(ds->CompareBookmarks({}, c), 1);
  EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);

  ds->GotoBookmark(a);
  ds->Delete();  // lands on the following record
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_TRUE(ds->BookmarkValid(c));
  // The bookmark of the deleted record A is no longer valid; C's still is.
  EXPECT_FALSE(ds->BookmarkValid(a));
  EXPECT_EQ(Id(*ds), 2);  // asking does not move
  EXPECT_EQ(RaisedMessage([&] { ds->GotoBookmark(a); }), "Vector: Record not found");
  // A three-byte value is rejected as malformed rather than reported as a missing record, and the
  // cursor stays on ID 2.
  EXPECT_EQ(RaisedMessage([&] { ds->GotoBookmark({1, 2, 3}); }), "Vector: Invalid bookmark");
  EXPECT_EQ(Id(*ds), 2);
  ds->GotoBookmark(c);
  EXPECT_EQ(Id(*ds), 3);
  ds->Last();
  ds->Delete();  // the last record: lands on the one before
  EXPECT_EQ(Id(*ds), 4);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{10, 2, 3, 4}));
}

TEST(DataSetTest, InsertEditPostCancelAndWhereTheyLeaveTheCursor) {
  auto ds = MakeDataSet({"A", "B", "C"});
  std::vector<std::string> events;
  auto note = [&](const char* what) { return [&events, what](TDataSet&) { events.push_back(what); }; };
  ds->BeforeInsert = note("BeforeInsert");
  ds->OnNewRecord = [&](TDataSet& d) {
    events.push_back("OnNewRecord");
    d.FieldByName("Amount").SetAsFloat(9);
  };
  ds->AfterInsert = note("AfterInsert");
  ds->BeforePost = note("BeforePost");
  ds->AfterPost = note("AfterPost");
  ds->BeforeCancel = note("BeforeCancel");
  ds->AfterCancel = note("AfterCancel");

  ds->Next();  // on B
  ds->Insert();
  EXPECT_EQ(ds->State(), data::dsInsert);
  EXPECT_FALSE(ds->Modified());  // OnNewRecord's values do not count as changes
  // A record being inserted has no record number yet.
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_EQ(ds->FieldByName("Amount").AsFloat(), 9);
  ds->FieldByName("ID").SetAsInteger(7);
  EXPECT_TRUE(ds->Modified());
  // Required field: the post fails and the record stays being inserted.
  EXPECT_EQ(RaisedMessage([&] { ds->Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(ds->State(), data::dsInsert);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 7);
  ds->FieldByName("Name").SetAsString("N");
  ds->Post();
  EXPECT_EQ(ds->State(), data::dsBrowse);
  EXPECT_EQ(Id(*ds), 7);  // Post leaves the cursor on the posted record
  // The new record went in before B, so it is second: A, 7, B, C.
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost",
                                              "BeforePost", "AfterPost"}));
  events.clear();

  ds->Append();
  ds->FieldByName("ID").SetAsInteger(8);
  ds->FieldByName("Name").SetAsString("Z");
  ds->Post();
  EXPECT_EQ(Id(*ds), 8);
  EXPECT_TRUE(ds->Eof() || ds->RecNo() == 5);
  // The records are now A, 7, B, C, 8, so the appended record is fifth.
  EXPECT_EQ(ds->RecNo(), 5);

  ds->First();
  ds->Edit();
  EXPECT_EQ(ds->State(), data::dsEdit);
  ds->FieldByName("Name").SetAsString("Changed");
  // While editing, OldValue still returns the stored value "A".
  EXPECT_EQ(rtl::VarToStr(ds->FieldByName("Name").OldValue()), "A");
  EXPECT_TRUE(ds->Modified());  // reading the old value keeps Modified
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A");
  EXPECT_EQ(Id(*ds), 1);
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Changed");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Changed");
  EXPECT_EQ(Id(*ds), 1);

  // Cancelling an insert returns to the record the dataset was on.
  ds->Next();
  ds->Insert();
  ds->Cancel();
  // Next from ID 1 reached 7, the Insert went in before it, and Cancel returns to 7 without adding
  // a record.
  EXPECT_EQ(Id(*ds), 7);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 7, 2, 3, 8}));

  // Edit on an empty dataset inserts; Delete in dsInsert cancels.
  auto empty = MakeDataSet({});
  empty->Edit();
  EXPECT_EQ(empty->State(), data::dsInsert);
  empty->Delete();
  EXPECT_EQ(empty->State(), data::dsBrowse);
  EXPECT_TRUE(empty->IsEmpty());

  // A read-only dataset refuses changes before any event runs.
  ds->ReadOnly = true;
  EXPECT_EQ(RaisedMessage([&] { ds->Edit(); }), "Vector: Cannot modify a read-only dataset");
  EXPECT_EQ(RaisedMessage([&] { ds->Append(); }), "Vector: Cannot modify a read-only dataset");
  EXPECT_EQ(ds->State(), data::dsBrowse);
}

TEST(DataSetTest, OnNewRecordFailureLeavesNoInsert) {
  auto ds = MakeDataSet({"A", "B"});
  ds->Next();
  ds->OnNewRecord = [](TDataSet&) { throw data::EDatabaseError("no new records"); };
  // The exception from OnNewRecord comes out of Insert, and the checks below show no insert was
  // left open and the cursor is still on ID 2.
  EXPECT_EQ(RaisedMessage([&] { ds->Insert(); }), "no new records");
  EXPECT_EQ(ds->State(), data::dsBrowse);
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2}));
}

TEST(DataSetTest, AFailingReadNeverLeavesAnUnpostedBufferAsARecord) {
  // The record is stored, but reading the ring around it fails: no buffer of the
  // insert may be shown as a record (an Edit of it would write over the record it
  // was inserted before).
  auto ds = MakeDataSet({"A", "B", "C"});
  ds->Next();
  ds->Insert();
  ds->FieldByName("ID").SetAsInteger(9);
  ds->FieldByName("Name").SetAsString("N");
  // The queued read failure strikes during this Post. The record is still stored, as the Ids check
  // shows with 9 in second place.
  ds->FailReads = 1;
  EXPECT_EQ(RaisedMessage([&] { ds->Post(); }), "Vector: Cannot retrieve record");
  EXPECT_EQ(ds->State(), data::dsBrowse);
  // Unless the dataset is empty, the current buffer must carry a bookmark, meaning it is a stored
  // record rather than the insert's buffer.
  EXPECT_TRUE(ds->IsEmpty() || ds->BookmarkAvailable());
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 9, 2, 3}));

  // An Append whose reading of the last records fails does not leave its empty
  // buffer behind in dsBrowse either (a grid makes it read them).
  data::TDataSource source;
  source.SetDataSet(ds.get());
  RecordingLink grid;
  // A three-record window makes Append read the last records into the ring, which is where the
  // queued failure strikes.
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  ds->First();
  ds->FailReads = 1;
  EXPECT_EQ(RaisedMessage([&] { ds->Append(); }), "Vector: Cannot retrieve record");
  EXPECT_EQ(ds->State(), data::dsBrowse);
  ASSERT_TRUE(ds->BookmarkAvailable());
  ds->Edit();
  ds->FieldByName("Name").SetAsString("E");
  ds->Post();
  // The Ids are unchanged, so the failed Append added no record, and the Edit and Post went to a
  // stored record.
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 9, 2, 3}));

  // Nor does a control that raises when the dataset leaves dsInsert.
  class FailingControl : public data::TDataLink {
   protected:
    void EditingChanged() override {
      if (!Editing()) throw data::EDatabaseError("control failed");
    }
  };
  ds->Cancel();
  FailingControl control;
  control.SetDataSource(&source);
  ds->First();
  ds->Insert();
  ds->FieldByName("ID").SetAsInteger(8);
  ds->FieldByName("Name").SetAsString("M");
  // The control's error comes out of Post, yet the checks below show the record was stored, the
  // state is dsBrowse and the cursor is on the new ID 8.
  EXPECT_EQ(RaisedMessage([&] { ds->Post(); }), "control failed");
  EXPECT_EQ(ds->State(), data::dsBrowse);
  ASSERT_TRUE(ds->BookmarkAvailable());
  EXPECT_EQ(Id(*ds), 8);
  control.SetDataSource(nullptr);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{8, 1, 9, 2, 3}));

  // A closed dataset refuses a Resync instead of reading outside its ring.
  ds->Close();
  EXPECT_EQ(RaisedMessage([&] { ds->Resync(0); }), "Vector: Cannot perform this operation on a closed dataset");
}

TEST(DataSetTest, EventsRaisedWhileCalculatingDoNotReachDataSources) {
  TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  // Persistent fields are created and attached to the dataset. Doubled is marked calculated, so
  // its value comes only from OnCalcFields.
  auto* id = new data::TIntegerField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  auto* doubled = new data::TIntegerField(&ds);
  doubled->SetFieldName("Doubled");
  doubled->SetFieldKind(data::fkCalculated);
  doubled->SetDataSet(&ds);
  // A derived dataset may report the change of a calculated field.
  ds.OnCalcFields = [&](TDataSet& d) {
    doubled->SetAsInteger(id->IsNull() ? 0 : id->AsInteger() * 2);
    // The field pointer is passed as the integer event argument.
    d.DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(doubled));
  };
  ds.Open();
  ds.AppendRecord({I(1)});
  ds.AppendRecord({I(2)});
  data::TDataSource source;
  std::vector<std::string> changed;
  source.OnDataChange = [&](data::TDataSource&, data::TField* f) { changed.push_back(f ? f->FieldName() : "-"); };
  source.SetDataSet(&ds);
  // Notifications from attaching the source are discarded, so only the two moves below are
  // counted.
  changed.clear();
  ds.First();
  ds.Next();
  EXPECT_EQ(doubled->AsInteger(), 4);
  // Each move reaches the source as one whole-record change ("-"). The field-change event raised
  // inside OnCalcFields for Doubled never arrives.
  EXPECT_EQ(changed, (std::vector<std::string>{"-", "-"}));
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(DataSetTest, CheckBrowseModePostsChangesAndCancelsUntouchedEdits) {
  auto ds = MakeDataSet({"A", "B", "C"});
  int posts = 0, cancels = 0;
  ds->AfterPost = [&](TDataSet&) { ++posts; };
  ds->AfterCancel = [&](TDataSet&) { ++cancels; };
  ds->Edit();
  ds->FieldByName("Name").SetAsString("A2");
  ds->Next();  // moving posts the change first
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(Id(*ds), 2);
  ds->Edit();
  ds->Next();  // nothing changed: cancelled
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(Id(*ds), 3);
  ds->First();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A2");
  // A failing post stops the move.
  ds->Edit();
  // Clearing the required Name makes the next implicit post fail.
  ds->FieldByName("Name").Clear();
  EXPECT_EQ(RaisedMessage([&] { ds->Last(); }), "Field 'Name' must have a value");
  EXPECT_EQ(ds->State(), data::dsEdit);
  // The failed post stopped Last, so the dataset is still editing record 1.
  EXPECT_EQ(Id(*ds), 1);
  ds->Cancel();
  // In dsBrowse after Cancel, CheckBrowseMode is expected to raise nothing.
  EXPECT_EQ(RaisedMessage([&] { ds->CheckBrowseMode(); }), "");
}

TEST(DataSetTest, ErrorHandlersRetryAbortOrFail) {
  auto ds = MakeDataSet({"A", "B"});
  int calls = 0;
  data::TDataAction answer = data::daRetry;
  // The handler checks that each failure reaches it with daFail preset, then replaces that action
  // with whatever answer currently holds.
  ds->OnPostError = [&](TDataSet&, rtl::Exception& e, data::TDataAction& action) {
    EXPECT_EQ(e.Message(), "Vector: Record changed by another user");
    EXPECT_EQ(action, data::daFail);
    ++calls;
    action = answer;
  };
  // Two queued failures with daRetry: the handler runs twice and the third attempt stores A2.
  ds->FailPosts = 2;
  ds->Edit();
  ds->FieldByName("Name").SetAsString("A2");
  ds->Post();  // two failures, retried
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ds->State(), data::dsBrowse);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A2");

  answer = data::daFail;
  ds->FailPosts = 1;
  ds->Edit();
  ds->FieldByName("Name").SetAsString("A3");
  EXPECT_EQ(RaisedMessage([&] { ds->Post(); }), "Vector: Record changed by another user");
  // Under daFail, the error comes out of Post and the record stays in dsEdit holding A3.
  EXPECT_EQ(ds->State(), data::dsEdit);  // the values stay for Cancel or another Post
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A3");
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A2");

  answer = data::daAbort;
  ds->FailPosts = 1;
  ds->Edit();
  ds->FieldByName("Name").SetAsString("A4");
  // Under daAbort, Post raises EAbort and the record stays in dsEdit.
  EXPECT_THROW(ds->Post(), rtl::EAbort);
  EXPECT_EQ(ds->State(), data::dsEdit);
  ds->Cancel();

  int edit_errors = 0, delete_errors = 0;
  ds->OnEditError = [&](TDataSet&, rtl::Exception&, data::TDataAction& a) {
    // The first call returns daRetry (1 < 2) and the second returns daFail (2 < 2 is false). Edit
    // therefore fails after two handler calls, while failures are still queued.
    a = ++edit_errors < 2 ? data::daRetry : data::daFail;
  };
  ds->OnDeleteError = [&](TDataSet&, rtl::Exception&, data::TDataAction& a) {
    ++delete_errors;
    a = data::daRetry;
  };
  ds->FailEdits = 5;
  EXPECT_EQ(RaisedMessage([&] { ds->Edit(); }), "Vector: Record locked");
  EXPECT_EQ(edit_errors, 2);
  EXPECT_EQ(ds->State(), data::dsBrowse);
  // One queued delete failure: the handler retries once and the second attempt removes record 1,
  // leaving only ID 2.
  ds->FailDeletes = 1;
  ds->Delete();
  EXPECT_EQ(delete_errors, 1);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{2}));
}

TEST(DataSetTest, FiltersAndFindRecord) {
  auto ds = MakeDataSet({"Anna", "Bert", "berta", "Carl", "Bernd"});
  // The filter text is stored but has no effect until Filtered is switched on.
  ds->SetFilter("Name=Ber*");
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2, 3, 4, 5}));  // not filtered yet
  // Find* search with the filter on an unfiltered dataset, which stays unfiltered.
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_TRUE(ds->FindNext());
  // Case-sensitive matching skips "berta" (ID 3), so the next match after Bert (2) is Bernd (5).
  EXPECT_EQ(Id(*ds), 5);
  EXPECT_FALSE(ds->FindNext());
  // When FindNext finds nothing, Found is false and the cursor stays on ID 5.
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(Id(*ds), 5);
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(Id(*ds), 5);
  EXPECT_FALSE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 5);

  ds->SetFiltered(true);
  EXPECT_EQ(Id(*ds), 2);  // filtering moves to the first visible record
  EXPECT_EQ(Ids(*ds), (std::vector<int>{2, 5}));
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->SetFilterOptions(data::foCaseInsensitive);
  // Case-insensitive matching adds "berta" (ID 3).
  EXPECT_EQ(Ids(*ds), (std::vector<int>{2, 3, 5}));
  ds->SetFilterOptions(data::foCaseInsensitive | data::foNoPartialCompare);
  // With partial compare also switched off, no name matches "Ber*", and the filtered dataset is
  // empty.
  EXPECT_EQ(Ids(*ds), (std::vector<int>{}));
  EXPECT_TRUE(ds->IsEmpty());
  ds->SetFilter("Name=carl");
  // The case-insensitive option still applies, so "carl" matches Carl (ID 4).
  EXPECT_EQ(Ids(*ds), (std::vector<int>{4}));

  // OnFilterRecord sees each record in dsFilter; its exception is handed on and
  // the record shown.
  ds->SetFilter("");
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    EXPECT_EQ(d.State(), data::dsFilter);
    if (d.FieldByName("ID").AsInteger() == 3) throw data::EDatabaseError("bad record");
    // Amount is id * 1.5, so only IDs 4 (6.0) and 5 (7.5) pass; ID 3 (4.5) is in the result only
    // because its handler raised.
    accept = d.FieldByName("Amount").AsFloat() > 5;
  });
  EXPECT_EQ(Ids(*ds), (std::vector<int>{3, 4, 5}));
  // The exception was collected rather than propagated.
  EXPECT_FALSE(ds->HandledExceptions.empty());
  ds->SetFiltered(false);
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_EQ(Id(*ds), 5);  // unfiltering refreshes in place
}

TEST(DataSetTest, LocateAndLookup) {
  auto ds = MakeDataSet({"Anna", "Bert", "berta", "Carl"});
  EXPECT_TRUE(ds->Locate("Name", S("Carl"), 0));
  EXPECT_EQ(Id(*ds), 4);
  // The default search is case-sensitive, so "carl" finds nothing.
  EXPECT_FALSE(ds->Locate("Name", S("carl"), 0));
  EXPECT_EQ(Id(*ds), 4);  // not found: the dataset stays
  EXPECT_TRUE(ds->Locate("Name", S("BERTA"), data::loCaseInsensitive));
  EXPECT_EQ(Id(*ds), 3);
  // A partial key matches the first name starting with "Ber", which is Bert (ID 2).
  EXPECT_TRUE(ds->Locate("Name", S("Ber"), data::loPartialKey));
  EXPECT_EQ(Id(*ds), 2);
  // Several fields take an array of values in the same order, and every value must match.
  EXPECT_TRUE(ds->Locate("ID;Name", rtl::VarArrayOf({I(3), S("berta")}), 0));
  EXPECT_EQ(Id(*ds), 3);
  EXPECT_FALSE(ds->Locate("ID;Name", rtl::VarArrayOf({I(3), S("Bert")}), 0));
  EXPECT_EQ(RaisedMessage([&] { ds->Locate("Nope", I(1), 0); }), "Vector: Field 'Nope' not found");

  ds->First();
  EXPECT_EQ(rtl::VarToStr(ds->Lookup("ID", I(4), "Name")), "Carl");
  // Several result fields come back as an array in the order named: ID, then Amount.
  const Variant both = ds->Lookup("Name", S("Bert"), "ID;Amount");
  EXPECT_EQ(rtl::VarToInteger(both.Items()[0]), 2);
  // A key that is not found yields Null rather than raising.
  EXPECT_TRUE(ds->Lookup("ID", I(99), "Name").IsNull());
  EXPECT_EQ(Id(*ds), 1);  // Lookup never moves
  // The edit in progress is posted before the search.
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Anne");
  EXPECT_EQ(rtl::VarToStr(ds->Lookup("ID", I(1), "Name")), "Anne");
  EXPECT_EQ(ds->State(), data::dsBrowse);
}

TEST(DataSetTest, CalculatedAndLookupFields) {
  // The category records are ID 1 "Rechnungen" and ID 2 "Briefe".
  auto categories = MakeDataSet({"Rechnungen", "Briefe"});
  TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("Kat", ftInteger);
  auto* id = new data::TIntegerField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  auto* kat = new data::TIntegerField(&ds);
  kat->SetFieldName("Kat");
  kat->SetDataSet(&ds);
  auto* doubled = new data::TIntegerField(&ds);
  doubled->SetFieldName("Doubled");
  doubled->SetFieldKind(data::fkCalculated);
  doubled->SetDataSet(&ds);
  auto* name = new data::TStringField(&ds);
  name->SetSize(20);
  name->SetFieldName("KatName");
  name->SetFieldKind(data::fkLookup);
  name->SetLookupDataSet(categories.get());
  // KatName finds the category whose ID equals this record's Kat and shows its Name.
  name->SetKeyFields("Kat");
  name->SetLookupKeyFields("ID");
  name->SetLookupResultField("Name");
  name->SetDataSet(&ds);
  int calcs = 0;
  ds.OnCalcFields = [&](TDataSet& d) {
    ++calcs;
    EXPECT_EQ(d.State(), data::dsCalcFields);
    if (!d.FieldByName("ID").IsNull()) d.FieldByName("Doubled").SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
  };
  ds.Open();
  // For ID 5, Kat 2: Doubled is 10 and KatName is "Briefe".
  ds.AppendRecord({I(5), I(2)});
  ds.AppendRecord({I(6), I(1)});
  ds.First();
  EXPECT_EQ(doubled->AsInteger(), 10);
  EXPECT_EQ(name->AsString(), "Briefe");
  ds.Next();
  EXPECT_EQ(doubled->AsInteger(), 12);
  EXPECT_EQ(name->AsString(), "Rechnungen");
  EXPECT_GT(calcs, 0);
  // While editing, a field change recalculates at once.
  ds.Edit();
  // In dsEdit, each field write reruns the calculation at once: ID 21 gives 42, and Kat 2 gives
  // "Briefe".
  id->SetAsInteger(21);
  EXPECT_EQ(doubled->AsInteger(), 42);
  kat->SetAsInteger(2);
  EXPECT_EQ(name->AsString(), "Briefe");
  ds.Post();
  EXPECT_EQ(doubled->AsInteger(), 42);
  // No key, no looked-up value, even where the other dataset has a record without key.
  categories->AppendRecord({rtl::Variant::Null(), S("ohne")});
  ds.Edit();
  kat->Clear();
  EXPECT_TRUE(name->IsNull());
  ds.Post();
  EXPECT_TRUE(name->IsNull());
  ds.Close();
}

TEST(DataSetTest, RefreshKeepsThePlaceAndFieldValuesWrite) {
  auto ds = MakeDataSet({"A", "B", "C"});
  std::vector<std::string> events;
  ds->BeforeRefresh = [&](TDataSet&) { events.push_back("BeforeRefresh"); };
  ds->AfterRefresh = [&](TDataSet&) { events.push_back("AfterRefresh"); };
  ds->Next();
  ds->Edit();
  // Two field names take an array of two values, in the same order.
  ds->SetFieldValues("Name;Amount", rtl::VarArrayOf({S("B2"), Variant::FromDouble(7)}));
  // A single scalar for two field names is refused.
  EXPECT_EQ(RaisedMessage([&] { ds->SetFieldValues("Name;Amount", S("x")); }),
            "Vector: Number of values does not match the fields 'Name;Amount'");
  ds->Refresh();  // posts first
  EXPECT_EQ(ds->State(), data::dsBrowse);
  EXPECT_EQ(Id(*ds), 2);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "B2");
  EXPECT_EQ(ds->FieldByName("Amount").AsFloat(), 7);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeRefresh", "AfterRefresh"}));
  // Insert with too many values: the extra value has no field.
  EXPECT_EQ(RaisedMessage([&] { ds->AppendRecord({I(1), S("x"), I(2), I(3)}); }), "Vector: Field index out of range");
  // The failed AppendRecord leaves its insert open, so Cancel is needed, and the record count
  // stays 3.
  EXPECT_EQ(ds->State(), data::dsInsert);
  ds->Cancel();
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(DataSetTest, ProviderDefaults) {
  auto ds = MakeDataSet({"A"});
  ds->FieldByName("ID").SetProviderFlags(data::pfInKey | data::pfInWhere);
  ds->FieldByName("Name").SetProviderFlags(data::pfInKey);
  // Fields flagged pfInKey are joined with ";" in field order.
  EXPECT_EQ(ds->PSGetKeyFields(), "ID;Name");
  EXPECT_EQ(RaisedMessage([&] { ds->PSExecuteStatement("delete from T", nullptr); }),
            "Vector: SQL not supported: delete from T");
  std::unique_ptr<TDataSet> result;
  // The overload with a result dataset also raises, and leaves the result pointer null.
  EXPECT_THROW(ds->PSExecuteStatement("select 1", nullptr, result), data::EDatabaseError);
  EXPECT_EQ(result, nullptr);
  EXPECT_FALSE(ds->PSIsSQLBased());
  EXPECT_FALSE(ds->PSUpdateRecord(data::ukModify, nullptr));
  EXPECT_EQ(ds->PSGetDefaultOrder(), nullptr);
  EXPECT_EQ(ds->PSGetTableName(), "");
}

// Random navigation and changes through links of changing buffer counts, with a
// filter switched on and off that hides records named "h", compared with a model:
// the records in order with their hidden mark and the id of the current record.
// The record shown, RecNo, and every record of the link's window must match.
TEST(DataSetTest, RandomOperationsMatchAVectorModel) {
  // The number of steps is scaled by the test support helper.
  const int kSteps = ScaledRounds(8000);
  auto ds = MakeDataSet({"a", "b", "c", "d", "e", "f", "g"});
  // Model record: the id and whether its Name is "h", which the filter hides.
  struct Rec {
    int id;
    bool hidden;
  };
  std::vector<Rec> all;
  for (int id = 1; id <= 7; ++id) all.push_back({id, false});
  // Mirrors the dataset's Filtered flag.
  bool filtered = false;
  int cur = 1;  // -1: nothing shown
  // New ids start at 100, well clear of the seven starting ids.
  int next_id = 100;
  // The handler rejects names equal to "h", and it takes effect only while Filtered is on.
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Name").AsString() != "h"; });
  data::TDataSource source;
  source.SetDataSet(ds.get());
  RecordingLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  std::uint32_t seed = 12345;
  // A fixed seed makes every run take the same steps. The shift drops the low bits before taking
  // the value modulo n.
  auto rnd = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto visible = [&] {
    std::vector<int> v;
    for (const Rec& r : all) {
      if (!filtered || !r.hidden) v.push_back(r.id);
    }
    return v;
  };
  // Returns all.size() when the id is no longer present.
  auto index_in_all = [&](int id) {
    return static_cast<std::size_t>(
        std::find_if(all.begin(), all.end(), [id](const Rec& r) { return r.id == id; }) - all.begin());
  };
  // Where the dataset lands when its record at all[at] is gone or hidden: the
  // next shown record, else the last shown one before.
  auto land_from = [&](std::size_t at) {
    // Example: after erasing index 1 from ids [1, 2, 3], all is [1, 3] and land_from(1) returns 3.
    // After erasing the last of [1, 2], at is 1, the forward loop finds nothing, and the backward
    // loop returns 1.
    for (std::size_t k = at; k < all.size(); ++k) {
      if (!filtered || !all[k].hidden) return all[k].id;
    }
    for (std::size_t k = std::min(at, all.size()); k-- > 0;) {
      if (!filtered || !all[k].hidden) return all[k].id;
    }
    return -1;
  };
  std::vector<std::pair<int, data::TBookmark>> marks;
  for (int step = 0; step < kSteps; ++step) {
    const std::vector<int> view = visible();
    const std::size_t n = view.size();
    // The position of the current record in the visible list, or 0 when nothing is shown.
    const std::size_t pos = cur < 0 ? 0 : static_cast<std::size_t>(std::find(view.begin(), view.end(), cur) - view.begin());
    const std::uint32_t op = rnd(13);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0:
        ds->Next();
        // At the end Next stays put, so the model moves only when a next record exists.
        if (pos + 1 < n) cur = view[pos + 1];
        break;
      case 1:
        ds->Prior();
        if (n > 0 && pos > 0) cur = view[pos - 1];
        break;
      case 2: {
        const int d = static_cast<int>(rnd(9)) - 4;
        ds->MoveBy(d);
        // The move is clamped to the visible range: from position 1 with d = -4, the target is
        // position 0.
        if (n > 0) cur = view[static_cast<std::size_t>(std::clamp<long>(static_cast<long>(pos) + d, 0, static_cast<long>(n) - 1))];
        break;
      }
      case 3:
        if (rnd(2)) {
          ds->First();
          cur = n > 0 ? view.front() : -1;
          EXPECT_TRUE(ds->Bof());
        } else {
          ds->Last();
          cur = n > 0 ? view.back() : -1;
          EXPECT_TRUE(ds->Eof());
        }
        break;
      case 4:
        ds->Insert();
        ds->FieldByName("ID").SetAsInteger(next_id);
        ds->FieldByName("Name").SetAsString("i");
        ds->Post();
        // Insert goes before the current record, or at the front when nothing is shown, and the
        // new record becomes current.
        all.insert(all.begin() + static_cast<long>(cur < 0 ? 0 : index_in_all(cur)), Rec{next_id, false});
        cur = next_id++;
        break;
      case 5:
        ds->AppendRecord({I(next_id), S("p")});
        all.push_back({next_id, false});
        cur = next_id++;
        break;
      case 6: {
        // With nothing shown there is no record to delete, and likewise nothing to edit.
        if (cur < 0) break;
        ds->Delete();
        const std::size_t at = index_in_all(cur);
        all.erase(all.begin() + static_cast<long>(at));
        // After the erase, index at holds the following record, which is where land_from looks
        // first.
        cur = land_from(at);
        break;
      }
      case 7: {
        if (cur < 0) break;
        // About one edit in three hides the record.
        const bool hide = rnd(3) == 0;
        ds->Edit();
        ds->FieldByName("Name").SetAsString(hide ? "h" : "v");
        // About one edit in four is cancelled, which leaves the model unchanged.
        if (rnd(4) == 0) {
          ds->Cancel();
          break;
        }
        ds->Post();
        const std::size_t at = index_in_all(cur);
        all[at].hidden = hide;
        // The record is still in all, so the search starts past it, at at + 1.
        if (filtered && hide) cur = land_from(at + 1);
        break;
      }
      case 8:
        if (cur >= 0) marks.emplace_back(cur, ds->GetBookmark());
        if (!marks.empty() && rnd(2)) {
          const auto& mark = marks[rnd(static_cast<std::uint32_t>(marks.size()))];
          const int id = mark.first;
          const data::TBookmark& bm = mark.second;
          const std::size_t at = index_in_all(id);
          // A bookmark stays valid while its record exists, even if the filter hides it. Only
          // deleted records, for which the index is all.size(), are invalid.
          EXPECT_EQ(ds->BookmarkValid(bm), at < all.size());
          if (at == all.size()) break;
          if (filtered && all[at].hidden) {
            EXPECT_EQ(RaisedMessage([&] { ds->GotoBookmark(bm); }), "Vector: Record not found");
          } else {
            ds->GotoBookmark(bm);
            cur = id;
          }
        }
        break;
      case 9:
        if (n == 0) break;
        cur = view[rnd(static_cast<std::uint32_t>(n))];
        // The position in the visible list is 0-based and RecNo is 1-based, hence the + 1.
        ds->SetRecNo(static_cast<int>(std::find(view.begin(), view.end(), cur) - view.begin()) + 1);
        break;
      case 10:
        // Buffer counts range from 1 to 6.
        link.SetBufferCount(1 + static_cast<int>(rnd(6)));
        break;
      case 11:
        // An attached link is detached in about one case in three; otherwise the link is attached,
        // or attached again.
        if (link.DataSource() != nullptr && rnd(3) == 0) {
          link.SetDataSource(nullptr);
        } else {
          link.SetDataSource(&source);
        }
        break;
      case 12:
        filtered = !filtered;
        ds->SetFiltered(filtered);  // filtering moves to the first record, unfiltering stays
        // Filtering moves to the first visible record. When unfiltering with nothing shown, First
        // is called so that some record becomes current again.
        if (filtered || cur < 0) {
          if (!filtered) ds->First();
          const std::vector<int> now = visible();
          cur = now.empty() ? -1 : now.front();
        }
        break;
    }
    const std::vector<int> now = visible();
    ASSERT_EQ(ds->IsEmpty(), now.empty());
    ASSERT_EQ(now.empty(), cur < 0);
    if (now.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(std::find(now.begin(), now.end(), cur) - now.begin());
    ASSERT_LT(at, now.size());
    ASSERT_EQ(Id(*ds), cur);
    // RecNo counts only visible records, and it is 1-based.
    ASSERT_EQ(ds->RecNo(), static_cast<int>(at) + 1);
    if (link.Active()) {
      const int active = link.ActiveRecord();
      ASSERT_GE(active, 0);
      ASSERT_LT(active, link.RecordCount());
      for (int row = 0; row < link.RecordCount(); ++row) {
        link.SetActiveRecord(row);
        // Row r of the window shows visible record at - active + r. For example, with at 4, active
        // 2 and row 0, it is visible index 2.
        const long want = static_cast<long>(at) - active + row;
        ASSERT_TRUE(want >= 0 && want < static_cast<long>(now.size()));
        ASSERT_EQ(Id(*ds), now[static_cast<std::size_t>(want)]) << "row " << row;
      }
      // The active row is restored so that the walk over the rows does not leave another record
      // current for the next step.
      link.SetActiveRecord(active);
    }
  }
  // After all the steps, a full walk must give exactly the model's visible ids.
  EXPECT_EQ(Ids(*ds), visible());
}
