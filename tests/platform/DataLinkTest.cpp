// Data sources and data links over the vector dataset: state and events reaching
// links, AutoEdit, UpdateRecord, disabled controls, master/detail, circular links.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataLink.h"
#include "platform/data/DataSource.h"
#include "platform/data/MasterDataLink.h"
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

class CountingLink : public data::TDataLink {
 public:
  std::vector<std::string> log;
  std::function<void()> on_update;

 protected:
  // Each override appends one word for the notification it receives, so a test can compare the
  // exact order of callbacks with a single vector comparison.
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int d) override { log.push_back("scrolled " + std::to_string(d)); }
  // A null field means the whole record changed and is logged as "record"; otherwise the field's
  // name is logged, so a write to Name shows up as "field Name".
  void RecordChanged(data::TField* f) override { log.push_back(f ? "field " + f->FieldName() : "record"); }
  void CheckBrowseMode() override { log.push_back("check"); }
  // Logs "update" before running on_update, so anything the hook triggers is logged after the
  // request for pending values.
  void UpdateData() override {
    log.push_back("update");
    if (on_update) on_update();
  }
};

// Builds a named vector dataset with columns ID, then MasterID only when detail is true, then Name
// (size 20). It opens the dataset, appends each row in that column order, and returns it on the
// first record. With detail set, each row must therefore be {ID, MasterID, Name}.
std::unique_ptr<TVectorDataSet> Table(const std::string& name, const std::vector<std::vector<Variant>>& rows,
                                      bool detail = false) {
  auto ds = std::make_unique<TVectorDataSet>(nullptr, name);
  ds->FieldDefs().Add("ID", ftInteger);
  if (detail) ds->FieldDefs().Add("MasterID", ftInteger);
  ds->FieldDefs().Add("Name", ftString, 20);
  ds->Open();
  for (const auto& r : rows) ds->AppendRecord(r);
  // The cursor is moved back to the first record so every test starts on its first row, whatever
  // record the last append left current.
  ds->First();
  return ds;
}

}  // namespace

// The link is attached to a source that has no dataset yet, so its activation can be seen
// happening when the dataset arrives.
TEST(DataLinkTest, SourceMirrorsStateAndPassesEvents) {
  auto ds = Table("T", {{I(1), S("A")}, {I(2), S("B")}});
  data::TDataSource source;
  std::vector<std::string> source_log;
  // The state is logged as its integer value, so the expected strings below carry numbers rather
  // than names.
  source.OnStateChange = [&](data::TDataSource& s) { source_log.push_back("state " + std::to_string(s.State())); };
  source.OnDataChange = [&](data::TDataSource&, data::TField* f) {
    source_log.push_back(f ? "data " + f->FieldName() : "data");
  };
  CountingLink link;
  link.SetDataSource(&source);
  EXPECT_FALSE(link.Active());
  source.SetDataSet(ds.get());
  EXPECT_EQ(source.State(), data::dsBrowse);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.DataSet(), ds.get());

  link.log.clear();
  source_log.clear();
  // AutoEdit has not been touched yet, so Edit through the link switches the dataset to dsEdit and
  // returns true. After SetAutoEdit(false) below, the same call returns false and the dataset
  // stays in dsBrowse.
  EXPECT_TRUE(link.Edit());  // AutoEdit
  EXPECT_EQ(ds->State(), data::dsEdit);
  ds->FieldByName("Name").SetAsString("A2");
  // While the link writes its pending values, its own changes are not echoed.
  link.on_update = [&] { ds->FieldByName("Name").SetAsString("A3"); };
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A3");
  // Trace of the expected link log: Edit gives "check", "editing" and "record". The A2 write gives
  // "field Name". Post then gives "update", "check", "browsing" and "changed". The A3 write made
  // inside UpdateData adds no second "field Name".
  EXPECT_EQ(link.log, (std::vector<std::string>{"check", "editing", "record", "field Name", "update", "check",
                                                "browsing", "changed"}));
  // The source sees both writes, so "data Name" appears twice: A2, then A3 from inside UpdateData.
  // The edit-state entry comes first and the browse-state entry before the final whole-dataset
  // "data".
  EXPECT_EQ(source_log,
            (std::vector<std::string>{"state 2", "data", "data Name", "data Name", "state 1", "data"}));

  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->State(), data::dsBrowse);

  link.log.clear();
  // Disabling the source makes the link inactive. The Next below then reaches the link with
  // nothing, so only the single "inactive" entry is logged.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  ds->Next();
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
  source.SetEnabled(true);
  ds->Close();
  // Re-enabling logs "active" and closing the dataset logs "inactive", appended after the entry
  // left over from disabling.
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive", "active", "inactive"}));

  // Destroying the dataset detaches the source; destroying the source the link.
  ds->Open();
  EXPECT_TRUE(link.Active());
  // Destroying the dataset clears the source's dataset pointer, so the link goes inactive instead
  // of pointing at a freed dataset.
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  {
    data::TDataSource gone;
    link.SetDataSource(&gone);
  }
  EXPECT_EQ(link.DataSource(), nullptr);
  // Once DataSourceFixed is set, any change of source raises, even to a live source.
  link.SetDataSourceFixed(true);
  EXPECT_EQ(RaisedMessage([&] { link.SetDataSource(&source); }), "DataSource cannot be changed");
}

TEST(DataLinkTest, DisabledControlsHearNothingUntilEnabled) {
  auto ds = Table("T", {{I(1), S("A")}, {I(2), S("B")}, {I(3), S("C")}});
  data::TDataSource source;
  source.SetDataSet(ds.get());
  CountingLink link;
  link.SetDataSource(&source);
  link.log.clear();
  // DisableControls is called twice, so it takes two EnableControls calls before links hear
  // anything again.
  ds->DisableControls();
  ds->DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  // Bulk work: edits, appends and moves.
  while (!ds->Eof()) {
    ds->Edit();
    ds->FieldByName("Name").SetAsString(ds->FieldByName("Name").AsString() + "!");
    ds->Post();
    ds->Next();
  }
  // Four records are in the dataset after this append.
  ds->AppendRecord({I(4), S("D")});
  ds->EnableControls();
  EXPECT_TRUE(link.log.empty());
  // The balancing call reports all of the bulk work as a single "changed" entry instead of one
  // entry per edit or move.
  ds->EnableControls();
  EXPECT_EQ(link.log, (std::vector<std::string>{"changed"}));
  ds->Edit();  // left in dsEdit while disabled
  link.log.clear();
  ds->Cancel();
  ds->DisableControls();
  ds->Edit();
  ds->EnableControls();
  // The last EnableControls reports the state change and the whole dataset.
  EXPECT_EQ(link.log, (std::vector<std::string>{"check", "browsing", "changed", "editing", "changed"}));
  ds->Cancel();
  ds->First();
  // The bulk edits were stored: the first record now reads "A!".
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A!");
  ds->EnableControls();  // unbalanced: ignored
  EXPECT_FALSE(ds->ControlsDisabled());
}

// The detail dataset matches its MasterID against the master's ID, so each master record shows
// only the detail rows carrying its key.
TEST(DataLinkTest, DetailFollowsItsMaster) {
  auto master = Table("Master", {{I(1), S("M1")}, {I(2), S("M2")}, {I(3), S("M3")}});
  auto detail = Table("Detail",
                      {{I(10), I(1), S("a")}, {I(11), I(2), S("b")}, {I(12), I(1), S("c")}, {I(13), I(3), S("d")}},
                      true);
  data::TDataSource master_source;
  master_source.SetDataSet(master.get());
  // Detail and master field names are set before the master source, so the link already has both
  // field lists when it attaches.
  detail->SetDetailFields("MasterID");
  detail->SetMasterFields("ID");
  detail->SetMasterSource(&master_source);
  // The master is on ID 1, so only the detail rows whose MasterID is 1 (10 and 12) are shown.
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 12}));
  master->Next();
  EXPECT_EQ(detail->FieldByName("ID").AsInteger(), 11);
  EXPECT_EQ(Ids(*detail), (std::vector<int>{11}));
  master->Last();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{13}));

  // A new detail record takes the master's key.
  detail->Append();
  detail->FieldByName("ID").SetAsInteger(14);
  detail->Post();
  // Only ID was set before Post, yet MasterID holds 3, the key of the master's current last
  // record.
  EXPECT_EQ(detail->FieldByName("MasterID").AsInteger(), 3);
  EXPECT_EQ(Ids(*detail), (std::vector<int>{13, 14}));

  // Moving the master posts the detail's pending edit first.
  detail->Edit();
  detail->FieldByName("Name").SetAsString("changed");
  master->First();
  EXPECT_EQ(detail->State(), data::dsBrowse);
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 12}));
  master->Last();
  // After returning to master 3, the detail starts on 13 ("d"). The next record, 14, holds
  // "changed", so the pending edit was posted to the appended record rather than dropped.
  EXPECT_EQ(detail->FieldByName("Name").AsString(), "d");
  detail->Next();
  EXPECT_EQ(detail->FieldByName("Name").AsString(), "changed");

  // Changing the master's key field is followed; with controls disabled the detail
  // waits for EnableControls.
  master->DisableControls();
  master->First();
  // The master has moved to ID 1, but the detail still sits on record 14 with MasterID 3 until
  // controls are enabled.
  EXPECT_EQ(detail->FieldByName("MasterID").AsInteger(), 3);
  master->EnableControls();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 12}));

  // Closing the master lifts the restriction.
  master->Close();
  // With the master closed, the detail is unrestricted and shows all five rows.
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 11, 12, 13, 14}));
  master->Open();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 12}));
  detail->Close();  // opened under an open master, the detail starts restricted
  detail->Open();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10, 12}));
  // An unknown master field name is refused and leaves the link without fields.
  EXPECT_EQ(RaisedMessage([&] { detail->SetMasterFields("Nope"); }), "Master: Field 'Nope' not found");
}

TEST(DataLinkTest, CircularLinksAreRefused) {
  auto a = Table("A", {{I(1), I(1), S("x")}}, true);
  auto b = Table("B", {{I(1), I(1), S("x")}}, true);
  data::TDataSource source_a, source_b;
  source_a.SetName("SourceA");
  source_a.SetDataSet(a.get());
  source_b.SetDataSet(b.get());
  b->SetMasterFields("ID");
  b->SetDetailFields("MasterID");
  b->SetMasterSource(&source_a);  // b follows a
  // These checks fix the direction of IsLinkedTo. Walking from source_b to b and then to b's
  // master reaches a, so a is linked to source_b. Nothing leads from source_a to b the same way,
  // so b is not linked to source_a. The source-side checks mirror this.
  EXPECT_TRUE(b->IsLinkedTo(&source_b));   // shows b itself
  EXPECT_TRUE(a->IsLinkedTo(&source_b));   // b's master is a
  EXPECT_FALSE(b->IsLinkedTo(&source_a));  // b may follow a
  EXPECT_TRUE(source_a.IsLinkedTo(b.get()));
  EXPECT_FALSE(source_b.IsLinkedTo(a.get()));
  // a following source_b would close the loop, because b already follows a.
  EXPECT_EQ(RaisedMessage([&] { a->SetMasterSource(&source_b); }), "A: Circular datalinks are not allowed");
  EXPECT_EQ(RaisedMessage([&] { b->SetMasterSource(&source_b); }), "B: Circular datalinks are not allowed");
  // The message carries the source's name set above. The next line shows the refused source keeps
  // its old dataset.
  EXPECT_EQ(RaisedMessage([&] { source_a.SetDataSet(b.get()); }), "SourceA: Circular datalinks are not allowed");
  EXPECT_EQ(source_a.DataSet(), a.get());
}

// Controls stay disabled across the close, the reopen and the move to ID 2. Only EnableControls
// brings the detail up to date, after which the detail shows 11 and 12.
TEST(DataLinkTest, DetailFollowsAMasterReopenedWhileControlsAreDisabled) {
  // The master's default fields are destroyed by its close and made anew by its
  // open: the detail's link must look them up again, not keep the old ones.
  auto master = Table("Master", {{I(1), S("M1")}, {I(2), S("M2")}});
  auto detail = Table("Detail", {{I(10), I(1), S("a")}, {I(11), I(2), S("b")}, {I(12), I(2), S("c")}}, true);
  data::TDataSource master_source;
  master_source.SetDataSet(master.get());
  detail->SetDetailFields("MasterID");
  detail->SetMasterFields("ID");
  detail->SetMasterSource(&master_source);
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10}));
  master->DisableControls();
  master->Close();
  master->Open();
  master->Next();
  master->EnableControls();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{11, 12}));
  master->Prior();
  EXPECT_EQ(Ids(*detail), (std::vector<int>{10}));
}

TEST(DataLinkTest, EveryLinkLearnsTheStateWhenOneFailsOnIt) {
  // This link raises only on activation, never on deactivation.
  class FailingLink : public data::TDataLink {
   protected:
    void ActiveChanged() override {
      if (Active()) throw data::EDatabaseError("cannot follow");
    }
  };
  auto ds = Table("T", {{I(1), S("A")}});
  // The dataset is closed so the Open below activates every link at the same moment.
  ds->Close();
  data::TDataSource first, second;
  // Two sources watch the same dataset. The failing link shares the first source with a visual
  // link, and the second source has its own link.
  first.SetDataSet(ds.get());
  second.SetDataSet(ds.get());
  FailingLink failing;
  failing.SetDataSource(&first);
  CountingLink visual_same_source, other_source;
  visual_same_source.SetVisualControl(true);
  visual_same_source.SetDataSource(&first);
  other_source.SetDataSource(&second);
  // Open raises the failing link's message, yet the checks below show the dataset stays open and
  // both other links still became active, on either source.
  EXPECT_EQ(RaisedMessage([&] { ds->Open(); }), "cannot follow");
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(visual_same_source.Active());
  EXPECT_TRUE(other_source.Active());
  EXPECT_EQ(second.State(), data::dsBrowse);
}

// A block read moves and reads records without telling sources or links, and
// its end reports nothing either; it needs a browsing dataset.
TEST(DataLinkTest, BlockReadTellsNobody) {
  auto ds = Table("T", {{I(1), S("A")}, {I(2), S("B")}, {I(3), S("C")}});
  data::TDataSource source;
  source.SetDataSet(ds.get());
  int changes = 0;
  source.OnDataChange = [&](data::TDataSource&, data::TField*) { ++changes; };
  CountingLink link;
  link.SetDataSource(&source);
  link.log.clear();
  // The bookmark lets the block read return to the first record before it ends.
  const data::TBookmark start = ds->GetBookmark();
  ds->SetBlockReadSize(8);
  EXPECT_EQ(ds->State(), data::dsBlockRead);
  // The dataset reports dsBlockRead while the source keeps showing dsBrowse.
  EXPECT_EQ(source.State(), data::dsBrowse);
  std::vector<std::string> names;
  for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("Name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // The cursor is moved back to the start before the block read ends, and the final check confirms
  // the dataset is on "A" again.
  ds->GotoBookmark(start);
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), data::dsBrowse);
  EXPECT_EQ(ds->BlockReadSize(), 0);
  EXPECT_TRUE(link.log.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A");

  ds->Edit();
  // The refused call leaves the edit untouched, and the dataset stays in dsEdit.
  EXPECT_EQ(RaisedMessage([&] { ds->SetBlockReadSize(8); }), "T: Dataset not in browse mode");
  EXPECT_EQ(ds->State(), data::dsEdit);
  ds->Cancel();
  ds->SetBlockReadSize(8);
  ds->Close();  // closing ends the block read
  EXPECT_EQ(ds->BlockReadSize(), 0);
  // A second Close on an already closed dataset raises nothing.
  ds->Close();
  EXPECT_EQ(RaisedMessage([&] { ds->SetBlockReadSize(8); }), "T: Cannot perform this operation on a closed dataset");
}
