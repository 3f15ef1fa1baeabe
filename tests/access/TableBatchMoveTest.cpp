// The batch move of a table: the six modes from a table and from another kind
// of dataset, the index records are matched through (named, primary, or a
// temporary one), the failed insertions it counts and reports, the case rule of
// a synchronisation's second phase, and its progress and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DataSetSupport.h"
#include "DatabaseTestSupport.h"
#include "TableFixture.h"
#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessionsSession.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/IndexDefs.h"

using dst::NativeError;

namespace {

struct Row {
  int Id;
  std::string Name;
  int Qty;
};

class TableBatchMoveTest : public accesstest::TableFixture<::testing::TestWithParam<bool>> {
 protected:
  void TearDown() override {
    FSources.clear();
    TableFixture::TearDown();
  }
  // Name: ID integer, NAME varchar(20), QTY integer, with Rows; indexes by Index
  // (nullptr: primary key PK on ID).
  // A DatabaseName other than the test's own leaves the table to the test to remove.
  template <typename F>
  void Make(const std::string& Name, const std::vector<Row>& Rows, F&& Index,
            const std::string& DatabaseName = {}) {
    auto t = Table(Name, DatabaseName);
    t->AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t->AdvFieldDefs().Add("NAME", aftString, 20, false);
    t->AdvFieldDefs().Add("QTY", aftInteger, 0, false);
    Index(t->AdvIndexDefs());
    t->CreateTable();
    if (DatabaseName.empty()) FMade.push_back(Name);
    t->Open();
    for (const Row& r : Rows) {
      t->Append();
      t->FieldByName("ID").SetAsInteger(r.Id);
      t->FieldByName("NAME").SetAsString(r.Name);
      t->FieldByName("QTY").SetAsInteger(r.Qty);
      t->Post();
    }
  }
  void Make(const std::string& Name, const std::vector<Row>& Rows) {
    Make(Name, Rows, [](TZDXAdvIndexDefs& i) { i.Add("PK", "ID", data::ixPrimary | data::ixUnique); });
  }
  // The table Name (of DatabaseName, by default the test's own database) as the
  // source: a table component, or (GetParam() False) a dataset of another kind over
  // the same table.
  TZDXDataSet& Source(const std::string& Name, const std::string& DatabaseName = {}) {
    if (GetParam()) {
      FSources.push_back(Table(Name, DatabaseName));
    } else {
      const std::string database = DatabaseName.empty() ? FDatabase->Name() : DatabaseName;
      auto ds = std::make_unique<dst::DataSet>(nullptr, Name, database);
      FSources.push_back(std::move(ds));
    }
    return *FSources.back();
  }
  // The rows of Name as "id name qty", sorted.
  std::vector<std::string> Rows(const std::string& Name) {
    auto t = Table(Name);
    t->Open();
    std::vector<std::string> rows;
    for (t->First(); !t->Eof(); t->Next()) {
      rows.push_back(t->FieldByName("ID").AsString() + " " + t->FieldByName("NAME").AsString() + " " +
                     t->FieldByName("QTY").AsString());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::unique_ptr<TZDXDataSet>> FSources;
};

INSTANTIATE_TEST_SUITE_P(Sources, TableBatchMoveTest, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "Table" : "OtherDataSet"; });

TEST_P(TableBatchMoveTest, EachModeTreatsMatchedAndUnmatchedRecordsItsWay) {
  const struct {
    TZDXBatchMoveType Mode;
    std::vector<std::string> Expected;
  } cases[] = {
      {bmtAppend, {"1 a 10", "2 x 0", "3 c 30"}},
      {bmtAppendUpdate, {"1 a 10", "2 b 20", "3 c 30"}},
      {bmtDelete, {"3 c 30"}},
      {bmtUpdate, {"2 b 20", "3 c 30"}},
      {bmtSynchronize, {"1 a 10", "2 b 20"}},
      // An existing destination is made anew: none of its records is left.
      {bmtCopy, {"1 a 10", "2 b 20"}},
  };
  Make("SRC", {{1, "a", 10}, {2, "b", 20}});
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    Make("DST", {{2, "x", 0}, {3, "c", 30}});
    auto dst = Table("DST");
    dst->BatchMove(Source("SRC"), c.Mode, "");
    EXPECT_EQ(Rows("DST"), c.Expected);
    // The destination ends open with its index selection, the source open.
    EXPECT_TRUE(dst->Active());
    EXPECT_TRUE(FSources.back()->Active());
    EXPECT_EQ(dst->IndexName(), "");
    dst.reset();
    Table("DST")->DeleteTable();
    FMade.pop_back();
  }
}

TEST_P(TableBatchMoveTest, CopyCreatesAMissingDestinationWithTheSourcesDefinitions) {
  Make("SRC", {{1, "a", 10}, {2, "b", 20}, {3, "c", 30}});
  auto dst = Table("DST");
  FMade.push_back("DST");
  dst->BatchMove(Source("SRC"), bmtCopy, "");
  EXPECT_EQ(Rows("DST"), (std::vector<std::string>{"1 a 10", "2 b 20", "3 c 30"}));
  dst->Close();
  dst->Open();
  ASSERT_EQ(dst->AdvFieldDefs().Count(), 3);
  EXPECT_EQ(dst->AdvFieldDefs().Defs(1)->DataType, aftString);
  EXPECT_EQ(dst->AdvFieldDefs().Defs(1)->Size, 20);
  if (GetParam()) {
    ASSERT_EQ(dst->AdvIndexDefs().Count(), 1);
    EXPECT_TRUE(dst->AdvIndexDefs().Defs(0)->Options & data::ixPrimary);
  }
  // A copy of the destination into itself is refused and loses nothing.
  dst->Close();
  EXPECT_ANY_THROW(dst->BatchMove(Source("DST"), bmtCopy, ""));
  EXPECT_EQ(Rows("DST"), (std::vector<std::string>{"1 a 10", "2 b 20", "3 c 30"}));
}

TEST_P(TableBatchMoveTest, MatchingIndexIsNamedPrimaryOrMadeForTheMove) {
  Make("SRC", {{1, "a", 10}, {2, "b", 20}});
  // Matched by NAME through the index named: record 1 of the destination is b.
  Make("DST", {{1, "b", 0}}, [](TZDXAdvIndexDefs& i) {
    i.Add("PK", "ID", data::ixPrimary | data::ixUnique);
    i.Add("IX_NAME", "NAME", 0);
  });
  std::string log;
  auto dst = Table("DST");
  EXPECT_EQ(dst->BatchMove(Source("SRC"), bmtUpdate, "IX_NAME", log), 0);
  EXPECT_EQ(Rows("DST"), (std::vector<std::string>{"2 b 20"}));
  // Without any index a temporary one over the common columns serves the move
  // and is gone afterwards.
  Make("BARE", {{1, "a", 10}, {5, "e", 50}}, [](TZDXAdvIndexDefs&) {});
  auto bare = Table("BARE");
  bare->BatchMove(Source("SRC"), bmtAppend, "");
  EXPECT_EQ(Rows("BARE"), (std::vector<std::string>{"1 a 10", "2 b 20", "5 e 50"}));
  bare->Close();
  bare->Open();
  EXPECT_EQ(bare->AdvIndexDefs().Count(), 0);
  // A synchronisation finds the destination's records in the source by that
  // index's key too.
  bare->Close();
  bare->BatchMove(Source("SRC"), bmtSynchronize, "");
  EXPECT_EQ(Rows("BARE"), (std::vector<std::string>{"1 a 10", "2 b 20"}));
  bare->Close();
  bare->Open();
  EXPECT_EQ(bare->AdvIndexDefs().Count(), 0);
  // A destination index field the source lacks raises before a record moves.
  Make("CODED", {{7, "g", 70}}, [](TZDXAdvIndexDefs& i) { i.Add("PK", "ID", data::ixPrimary | data::ixUnique); });
  auto coded = Table("CODED");
  coded->Open();
  coded->Close();
  auto other = Table("OTHER");
  other->AdvFieldDefs().Add("CODE", aftInteger, 0, false);
  other->AdvFieldDefs().Add("NAME", aftString, 20, false);
  other->AdvIndexDefs().Add("PK_CODE", "CODE", data::ixPrimary | data::ixUnique);
  other->CreateTable();
  FMade.push_back("OTHER");
  EXPECT_THROW(other->BatchMove(Source("SRC"), bmtAppend, ""), std::exception);
  EXPECT_EQ(Rows("OTHER").size(), 0u);
}

TEST_P(TableBatchMoveTest, FailedInsertionsAreCountedAndReported) {
  // Names must be unique in the destination: b and d of the source collide.
  Make("SRC", {{1, "a", 10}, {2, "b", 20}, {3, "c", 30}, {4, "d", 40}});
  const auto uniqueName = [](TZDXAdvIndexDefs& i) {
    i.Add("PK", "ID", data::ixPrimary | data::ixUnique);
    i.Add("UQ_NAME", "NAME", data::ixUnique);
  };
  Make("DST", {{7, "b", 0}, {8, "d", 0}}, uniqueName);
  auto dst = Table("DST");
  try {
    dst->BatchMove(Source("SRC"), bmtAppend, "");
    ADD_FAILURE() << "two records were left out without a word";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrBatchMoveInsertFailed.Code);
    EXPECT_NE(std::string(e.what()).find("Batch move into table 'DST': 2 record(s) could not be inserted"),
              std::string::npos)
        << e.what();
  }
  // The move went on past them.
  EXPECT_EQ(Rows("DST"), (std::vector<std::string>{"1 a 10", "3 c 30", "7 b 0", "8 d 0"}));
  // A caller that chose to go on hears of them in the log and the answer.
  Make("DST2", {{7, "b", 0}}, uniqueName);
  std::string log = "before\r\n";
  EXPECT_EQ(Table("DST2")->BatchMove(Source("SRC"), bmtAppendUpdate, "", log), 1);
  EXPECT_EQ(log.rfind("before\r\nError moving record #2 into table \"DST2\": the record was not inserted due to error: ",
                      0),
            0u)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(Rows("DST2"), (std::vector<std::string>{"1 a 10", "3 c 30", "4 d 40", "7 b 0"}));
}

TEST_P(TableBatchMoveTest, FailedUpdateReachesTheCallerAndLeavesTheDestinationBrowsing) {
  // Record 2 of the source would give the destination's record 2 the name its
  // record 7 holds, which the unique index refuses.
  Make("SRC", {{1, "a", 10}, {2, "b", 20}, {3, "c", 30}});
  Make("DST", {{1, "x", 0}, {2, "y", 0}, {3, "z", 0}, {7, "b", 70}}, [](TZDXAdvIndexDefs& i) {
    i.Add("PK", "ID", data::ixPrimary | data::ixUnique);
    i.Add("UQ_NAME", "NAME", data::ixUnique);
  });
  for (const TZDXBatchMoveType mode : {bmtUpdate, bmtAppendUpdate, bmtSynchronize}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto dst = Table("DST");
    try {
      dst->BatchMove(Source("SRC"), mode, "");
      ADD_FAILURE() << "the refused update was not reported";
    } catch (const EZDXEngineError& e) {
      EXPECT_NE(e.ErrorMessage.find("Duplicate found"), std::string::npos) << e.ErrorMessage;
    }
    EXPECT_EQ(dst->State(), data::dsBrowse);
    // The half-copied record was not kept, and the table takes new records.
    dst->Append();
    dst->FieldByName("ID").SetAsInteger(10 + static_cast<int>(mode));
    dst->FieldByName("NAME").SetAsString("n" + std::to_string(static_cast<int>(mode)));
    dst->FieldByName("QTY").SetAsInteger(static_cast<int>(mode));
    dst->Post();
    dst->Close();
  }
  // Record 1 was updated before the failure, 2 kept its values, and every new
  // record was taken.
  std::vector<std::string> expected = {"1 a 10", "2 y 0", "3 z 0", "7 b 70"};
  for (const TZDXBatchMoveType mode : {bmtUpdate, bmtAppendUpdate, bmtSynchronize}) {
    const int m = static_cast<int>(mode);
    expected.push_back(std::to_string(10 + m) + " n" + std::to_string(m) + " " + std::to_string(m));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Rows("DST"), expected);
}

TEST_P(TableBatchMoveTest, SynchronisingKeepsWhatTheIndexMatchesWithoutCase) {
  const auto byName = [](TZDXAdvIndexDefs& i) { i.Add("IX_NAME", "NAME", 0, false, "", "NAME"); };
  Make("SRC", {{1, "abc", 10}, {2, "Other", 20}}, byName);
  Make("DST", {{5, "ABC", 0}, {6, "Abc", 0}, {7, "zzz", 0}, {8, "OTHER", 0}}, byName);
  auto dst = Table("DST");
  dst->BatchMove(Source("SRC"), bmtSynchronize, "IX_NAME");
  // One of ABC and Abc took the source's abc, the other still matches it
  // without case and stays; so does OTHER; zzz has no counterpart.
  const std::vector<std::string> rows = Rows("DST");
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "1 abc 10");
  EXPECT_EQ(rows[1], "2 Other 20");
  EXPECT_TRUE(rows[2] == "5 ABC 0" || rows[2] == "6 Abc 0") << rows[2];
}

TEST_P(TableBatchMoveTest, SynchronisingFollowsEachColumnsCaseRule) {
  // NAME is compared without case, CODE with it.
  const auto make = [&](const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Rows) {
    auto t = Table(Name);
    t->AdvFieldDefs().Add("NAME", aftString, 20, false);
    t->AdvFieldDefs().Add("CODE", aftString, 20, false);
    t->AdvIndexDefs().Add("IX", "NAME;CODE", 0, false, "", "NAME");
    t->CreateTable();
    FMade.push_back(Name);
    t->Open();
    for (const auto& [name, code] : Rows) {
      t->Append();
      t->FieldByName("NAME").SetAsString(name);
      t->FieldByName("CODE").SetAsString(code);
      t->Post();
    }
  };
  make("SRC", {{"abc", "X"}});
  make("DST", {{"ABC", "X"}, {"Abc", "X"}, {"abc", "x"}});
  auto dst = Table("DST");
  dst->BatchMove(Source("SRC"), bmtSynchronize, "IX");
  std::vector<std::string> rows;
  for (dst->First(); !dst->Eof(); dst->Next())
    rows.push_back(dst->FieldByName("NAME").AsString() + " " + dst->FieldByName("CODE").AsString());
  std::sort(rows.begin(), rows.end());
  // abc x differs from the source in CODE's case and goes; ABC or Abc took the
  // source's values, the other matches them without case in NAME and stays.
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_TRUE(rows[0] == "ABC X" || rows[0] == "Abc X") << rows[0];
  EXPECT_EQ(rows[1], "abc X");
}

TEST_P(TableBatchMoveTest, ProgressAndEventsOfBothPhases) {
  Make("SRC", {{1, "a", 10}, {2, "b", 20}});
  Make("DST", {{2, "x", 0}, {3, "c", 30}});
  auto dst = Table("DST");
  TZDXDataSet& source = Source("SRC");
  std::vector<std::string> events;
  std::vector<int> progress;
  dst->BeforeBatchMove = [&](rtl::TComponent& Sender) { events.push_back(&Sender == &source ? "before" : "?"); };
  dst->AfterBatchMove = [&](rtl::TComponent& Sender) { events.push_back(&Sender == &source ? "after" : "?"); };
  dst->OnBatchMoveProgress = [&](rtl::TComponent& Sender, int PercentDone, bool&) {
    if (&Sender == &source) progress.push_back(PercentDone);
  };
  dst->BatchMove(source, bmtSynchronize, "");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  // Two of 2 + 2 records, then the three destination records of 2 + 3.
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 60, 80, 100}));
  // Stopping at the first report moves nothing and skips the second phase.
  Make("DST2", {{3, "c", 30}});
  auto dst2 = Table("DST2");
  dst2->OnBatchMoveProgress = [](rtl::TComponent&, int, bool& Continue) { Continue = false; };
  dst2->BatchMove(source, bmtSynchronize, "");
  EXPECT_EQ(Rows("DST2"), (std::vector<std::string>{"3 c 30"}));
}

// What a batch move changed is put back even when a step of putting it back
// fails: every made index is deleted that can be, and the controls of both
// datasets come back. The caller hears the move's own failure; only a move that
// succeeded reports the step that failed. Here the after event starts a
// transaction in the destination's database, where its made index then cannot be
// deleted; the source lies in another database, where its made index can.
TEST_P(TableBatchMoveTest, PuttingBackRunsEveryStepAndReportsTheMovesOwnFailure) {
  struct NotAStandardError {};
  const struct {
    const char* Name;
    // The progress report at which the host stops the move (0: never).
    int StopAt;
    // Whether a data source of the destination fails when its controls come back,
    // with an error of no standard type.
    bool FailingControls;
    const char* Reported;
  } cases[] = {
      {"the move ends", 0, false,
       "Cannot perform 'DeleteIndex' operation on a database in a transaction"},
      {"stopped in the second phase", 3, true, "stopped by the host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // No index on either side: the move makes one in each.
    Make("SRC", {{1, "a", 10}, {2, "b", 20}}, [](TZDXAdvIndexDefs&) {}, "TEMP");
    Make("DST", {{2, "x", 0}, {3, "c", 30}}, [](TZDXAdvIndexDefs&) {});
    auto dst = Table("DST");
    TZDXDataSet& source = Source("SRC", "TEMP");
    int reports = 0;
    dst->OnBatchMoveProgress = [&](rtl::TComponent&, int, bool&) {
      if (++reports == c.StopAt) throw std::runtime_error("stopped by the host");
    };
    dst->AfterBatchMove = [&](rtl::TComponent&) { dst->Database()->StartTransaction(); };
    bool armed = c.FailingControls;
    data::TDataSource controls;
    controls.SetDataSet(dst.get());
    controls.OnDataChange = [&](data::TDataSource&, data::TField*) {
      if (!armed) return;
      armed = false;
      throw NotAStandardError{};
    };
    try {
      dst->BatchMove(source, bmtSynchronize, "");
      ADD_FAILURE() << "the failure was not reported";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reported), std::string::npos) << e.what();
    }
    EXPECT_FALSE(armed) << "the destination's controls did not come back";
    EXPECT_FALSE(dst->ControlsDisabled());
    EXPECT_FALSE(source.ControlsDisabled());
    dst->Database()->Rollback();
    controls.SetDataSet(nullptr);
    FSources.clear();
    dst.reset();
    auto src = Table("SRC", "TEMP");
    if (GetParam()) {
      src->Open();
      src->IndexDefs().Update();
      EXPECT_EQ(src->IndexDefs().Count(), 0) << "the source's made index stayed";
      src->Close();
    }
    src->DeleteTable();
    Table("DST")->DeleteTable();
    FMade.pop_back();
  }
}

// Whether a copy's destination is its own source is a question of the database
// file and the table, not of the names the components use: the same file under
// another path is the same table (refused, the source kept whole), the same
// database name in another session may be another file (made anew there).
class BatchMoveIdentityTest : public accesstest::DatabaseFolderTest {
 protected:
  void TearDown() override {
    FTables.clear();
    FDatabases.clear();
    FSessions.clear();
    DatabaseFolderTest::TearDown();
  }
  // A connected component DatabaseName on Path(File) in Session (nullptr: the
  // default one), its file made first when new.
  void Connect(const std::string& DatabaseName, const std::string& File, const std::string& Session = "") {
    if (!std::filesystem::exists(Path(File))) CreateFile(File);
    auto db = std::make_unique<TZDXDatabase>();
    if (!Session.empty()) db->SetSessionName(Session);
    db->SetDatabaseName(DatabaseName);
    db->SetDatabaseFileName(Path(File));
    db->SetMultiUser(true);
    db->Open();
    FDatabases.push_back(std::move(db));
  }
  TZDXTable& Table(const std::string& Name, const std::string& DatabaseName, const std::string& Session = "") {
    auto t = std::make_unique<TZDXTable>();
    if (!Session.empty()) t->SetSessionName(Session);
    t->SetDatabaseName(DatabaseName);
    t->SetTableName(Name);
    FTables.push_back(std::move(t));
    return *FTables.back();
  }
  // Name with the IDs given (ID integer primary key), made in DatabaseName.
  void Make(TZDXTable& t, const std::vector<int>& Ids) {
    t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
    t.CreateTable();
    t.Open();
    for (int id : Ids) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(id);
      t.Post();
    }
    t.Close();
  }
  static std::vector<int> Ids(TZDXTable& t) {
    t.Close();
    t.Open();
    std::vector<int> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsInteger());
    t.Close();
    return ids;
  }

  std::vector<std::unique_ptr<TZDXSession>> FSessions;
  std::vector<std::unique_ptr<TZDXDatabase>> FDatabases;
  std::vector<std::unique_ptr<TZDXTable>> FTables;
};

TEST_F(BatchMoveIdentityTest, TheSameFileUnderAnotherPathIsTheSameTable) {
  Connect("A", "one.zdx");
  std::filesystem::create_symlink(Path("one.zdx"), Path("link.zdx"));
  Connect("B", "link.zdx");
  TZDXTable& source = Table("T", "A");
  Make(source, {1, 2});
  EXPECT_ANY_THROW(Table("T", "B").BatchMove(source, bmtCopy, ""));
  EXPECT_EQ(Ids(Table("T", "A")), (std::vector<int>{1, 2}));
}

TEST_F(BatchMoveIdentityTest, TheSameDatabaseNameInAnotherSessionIsAnotherTable) {
  auto session = std::make_unique<TZDXSession>();
  session->SetSessionName("Other");
  session->SetActive(true);
  FSessions.push_back(std::move(session));
  Connect("A", "one.zdx");
  Connect("A", "two.zdx", "Other");
  TZDXTable& source = Table("T", "A");
  Make(source, {1, 2});
  TZDXTable& destination = Table("T", "A", "Other");
  Make(destination, {2, 3});
  destination.BatchMove(source, bmtCopy, "");
  EXPECT_EQ(Ids(Table("T", "A", "Other")), (std::vector<int>{1, 2}));
  EXPECT_EQ(Ids(Table("T", "A")), (std::vector<int>{1, 2}));
}

}  // namespace
