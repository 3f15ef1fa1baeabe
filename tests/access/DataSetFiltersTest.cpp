// The dataset's filters, record filter event, the walk below the framework,
// FindFirst/FindNext, Locate, Lookup, projection and provider support on MEMORY, TEMP and a disk database, with the
// SQL engine's expression services doing the filtering.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "DataSetSupport.h"
#include "FakeAccessUI.h"
#include "engine/access/dataset/ZDXProviderQuery.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/data/Field.h"
#include "platform/rtl/VariantConvert.h"

using dst::NativeError;

namespace {

class DataSetFiltersTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    FBefore = MemoryManager.TotalMemAllocated();
    FDatabase = std::make_unique<dst::Database>(GetParam());
    FSession = FDatabase->Connect();
    dst::CreateTable(*FSession, "DS");
  }
  void TearDown() override {
    FData.reset();
    if (FSession->TableExists("DS")) {
      TZDXLocalCursor c;
      c.SetSession(FSession.get());
      c.SetTableName("DS");
      c.DeleteTable();
    }
    FSession.reset();
    FDatabase.reset();
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), FBefore);
  }
  // Records 1..10 named "N<id>" with amount id / 2, and record 11 without a name.
  dst::DataSet& Open() {
    FData = std::make_unique<dst::DataSet>(nullptr, "DS", FDatabase->Name());
    FData->Open();
    for (int i = 1; i <= 11; ++i) {
      FData->Append();
      if (i <= 10) FData->FieldByName("NAME").SetAsString("N" + std::to_string(i));
      FData->FieldByName("AMOUNT").SetAsFloat(i / 2.0);
      FData->Post();
    }
    FData->First();
    return *FData;
  }
  static std::vector<int> IDs(dst::DataSet& ds) {
    std::vector<int> ids;
    ds.First();
    while (!ds.Eof()) {
      ids.push_back(ds.FieldByName("ID").AsInteger());
      ds.Next();
    }
    return ids;
  }
  static int ID(dst::DataSet& ds) { return ds.FieldByName("ID").AsInteger(); }

  std::unique_ptr<dst::Database> FDatabase;
  std::unique_ptr<TZDXLocalSession> FSession;
  std::unique_ptr<dst::DataSet> FData;
  std::int64_t FBefore = 0;
};

TEST_P(DataSetFiltersTest, FilterTextFilteredAndOptions) {
  dst::DataSet& ds = Open();
  // On an unfiltered dataset the text is only stored.
  ds.SetFilter("AMOUNT > 3");
  EXPECT_EQ(IDs(ds).size(), 11u);
  ds.Last();
  ds.SetFiltered(true);
  EXPECT_EQ(ID(ds), 7);  // moved to the first visible record
  EXPECT_EQ(IDs(ds), (std::vector<int>{7, 8, 9, 10, 11}));
  // On a filtered dataset the text applies at once.
  ds.SetFilter("AMOUNT < 1.5 AND NAME IS NOT NULL");
  EXPECT_EQ(IDs(ds), (std::vector<int>{1, 2}));
  // A condition after the first is refused, not dropped.
  EXPECT_EQ(NativeError([&] { ds.SetFilter("AMOUNT < 1.5 NAME = 'N1'"); }), 30529);
  ds.SetFiltered(false);
  EXPECT_EQ(IDs(ds).size(), 11u);
  // Filtered := False refreshes also when it was False already.
  int refreshes = 0;
  ds.AfterRefresh = [&](data::TDataSet&) { ++refreshes; };
  ds.SetFiltered(false);
  EXPECT_EQ(refreshes, 1);

  // foCaseInsensitive; the partial key ('*') unless foNoPartialCompare.
  ds.SetFilter("NAME = 'n3'");
  ds.SetFiltered(true);
  EXPECT_TRUE(IDs(ds).empty());
  ds.SetFilterOptions(data::foCaseInsensitive);
  EXPECT_EQ(IDs(ds), (std::vector<int>{3}));
  ds.SetFilterOptions(0);
  ds.SetFilter("NAME = 'N1*'");
  EXPECT_EQ(IDs(ds), (std::vector<int>{1, 10}));
  ds.SetFilterOptions(data::foNoPartialCompare);
  EXPECT_TRUE(IDs(ds).empty());

  // A closed dataset keeps the filter and applies it when it opens.
  ds.SetFilterOptions(0);
  ds.SetFilter("AMOUNT >= 5");
  ds.Close();
  ds.Open();
  EXPECT_EQ(IDs(ds), (std::vector<int>{10, 11}));
}

// A range the name index serves gives what the comparison gives record by record.
// A column compared with a text is two-valued: the record without a name (11)
// is below every text, as it is in the index.
TEST_P(DataSetFiltersTest, IndexedRangesAndTheRecordWithoutAName) {
  dst::DataSet& ds = Open();
  ds.SetFiltered(true);
  const struct {
    const char* Filter;
    std::vector<int> IDs;
  } cases[] = {
      {"NAME < 'N2'", {1, 10, 11}},
      {"NAME <= 'N10'", {1, 10, 11}},
      {"'N2' > NAME", {1, 10, 11}},
      {"NAME > 'N8'", {9}},
      {"NAME >= 'N9' OR NAME < 'N10'", {1, 9, 11}},
      {"NAME < 'N2' AND ID > 1", {10, 11}},
      {"NAME < 'N2' AND NAME IS NOT NULL", {1, 10}},
      {"NAME IS NULL", {11}},
      {"NAME = 'N3'", {3}},
      {"NAME = 'N3' AND AMOUNT > 2", {}},
  };
  for (const char* index : {"", "IX_NAME"}) {
    ds.SwitchToIndex(index);
    for (const auto& c : cases) {
      ds.SetFilter(c.Filter);
      std::vector<int> got = IDs(ds);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.IDs) << c.Filter << " by " << index;
    }
  }
}

TEST_P(DataSetFiltersTest, RecordFilterEventAndItsExceptions) {
  dst::DataSet& ds = Open();
  accesstest::TFakeAccessUI ui;
  TZDXScopedAccessUI scoped(ui);
  ds.SetOnFilterRecord([](data::TDataSet& d, bool& Accept) {
    EXPECT_EQ(d.State(), data::dsFilter);
    const int id = d.FieldByName("ID").AsInteger();
    if (id == 3) throw std::runtime_error("handler failed");
    Accept = id % 2 == 0;
  });
  // Not filtered: the handler is not asked.
  EXPECT_EQ(IDs(ds).size(), 11u);
  ds.SetFiltered(true);
  // The failing handler accepts its record and is reported, and filtering goes on.
  EXPECT_EQ(IDs(ds), (std::vector<int>{2, 3, 4, 6, 8, 10}));
  EXPECT_FALSE(ui.HandledMessages.empty());
  EXPECT_EQ(ds.State(), data::dsBrowse);
  // Together with a filter text.
  ds.SetFilter("AMOUNT > 2");
  EXPECT_EQ(IDs(ds), (std::vector<int>{6, 8, 10}));
  // Removing the handler makes the text alone count.
  ds.SetOnFilterRecord(nullptr);
  EXPECT_EQ(IDs(ds), (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
}

// A walk below the framework meets the records First and Next meet, in their
// order, with bookmarks that lead back to them, and leaves the dataset where it
// stands; a view it cannot read so (filtered, another order, inserting, closed) is
// refused before anything is visited.
TEST_P(DataSetFiltersTest, WalkRecordsMeetsWhatTheMovesMeetOrRefuses) {
  dst::DataSet& ds = Open();
  // A deleted record is not met (a temporary table deletes none).
  const bool deletes = GetParam() != "TEMP";
  if (deletes) {
    ds.First();
    ds.MoveBy(4);
    ds.Delete();
  }
  struct Collect final : TZDXDataSet::TRecordVisitor {
    std::vector<data::TBookmark> Marks;
    void Visit(const std::uint8_t*, const std::uint8_t* Bookmark, std::size_t Size) override {
      Marks.emplace_back(Bookmark, Bookmark + Size);
    }
  };
  ds.First();
  ds.MoveBy(2);
  Collect walked;
  ASSERT_TRUE(ds.WalkRecords(walked));
  EXPECT_EQ(ID(ds), 3);
  EXPECT_EQ(ds.State(), data::dsBrowse);
  std::vector<int> ids;
  for (const data::TBookmark& m : walked.Marks) {
    ds.GotoBookmark(m);
    ids.push_back(ID(ds));
  }
  EXPECT_EQ(ids, IDs(ds));
  EXPECT_EQ(ids.size(), deletes ? 10u : 11u);

  const auto refused = [&](const char* What) {
    Collect none;
    EXPECT_FALSE(ds.WalkRecords(none)) << What;
    EXPECT_TRUE(none.Marks.empty()) << What;
  };
  ds.SetFilter("AMOUNT > 3");
  ds.SetFiltered(true);
  refused("filtered");
  ds.SetFiltered(false);
  ds.SwitchToIndex("IX_NAME");
  refused("name order");
  ds.SwitchToIndex("");
  ds.Append();
  refused("inserting");
  ds.Cancel();
  ds.Close();
  refused("closed");
}

TEST_P(DataSetFiltersTest, FindFirstAndFindNextSearchWithTheFilter) {
  dst::DataSet& ds = Open();
  ds.SetFilter("AMOUNT >= 2 AND AMOUNT < 3");
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ID(ds), 4);
  ASSERT_TRUE(ds.FindNext());
  EXPECT_EQ(ID(ds), 5);
  EXPECT_FALSE(ds.FindNext());
  EXPECT_EQ(ID(ds), 5);
  ASSERT_TRUE(ds.FindLast());
  EXPECT_EQ(ID(ds), 5);
  ASSERT_TRUE(ds.FindPrior());
  EXPECT_EQ(ID(ds), 4);
  // The dataset stays unfiltered.
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(IDs(ds).size(), 11u);
}

TEST_P(DataSetFiltersTest, LocateAndLookup) {
  dst::DataSet& ds = Open();
  ASSERT_TRUE(ds.Locate("NAME", rtl::Variant::FromString("N5"), 0));
  EXPECT_EQ(ID(ds), 5);
  EXPECT_FALSE(ds.Locate("NAME", rtl::Variant::FromString("n6"), 0));
  EXPECT_EQ(ID(ds), 5);
  ASSERT_TRUE(ds.Locate("NAME", rtl::Variant::FromString("n6"), data::loCaseInsensitive));
  EXPECT_EQ(ID(ds), 6);
  ASSERT_TRUE(ds.Locate("NAME", rtl::Variant::FromString("N1"), data::loPartialKey));
  EXPECT_EQ(ID(ds), 1);
  // A NULL key finds the record without a name.
  ASSERT_TRUE(ds.Locate("NAME", rtl::Variant::Null(), 0));
  EXPECT_EQ(ID(ds), 11);
  ASSERT_TRUE(ds.Locate("NAME;AMOUNT", rtl::Variant::Array({rtl::Variant::FromString("N4"),
                                                            rtl::Variant::FromDouble(2.0)}),
                        0));
  EXPECT_EQ(ID(ds), 4);
  EXPECT_EQ(ds.State(), data::dsBrowse);

  // Lookup does not move, found or not.
  EXPECT_DOUBLE_EQ(rtl::VarToDouble(ds.Lookup("NAME", rtl::Variant::FromString("N7"), "AMOUNT")),
                   3.5);
  EXPECT_EQ(ID(ds), 4);
  EXPECT_TRUE(ds.Lookup("NAME", rtl::Variant::FromString("X"), "AMOUNT").IsNull());
  EXPECT_EQ(ID(ds), 4);
  const rtl::Variant both =
      ds.Lookup("ID", rtl::Variant::FromInteger(2), "NAME;AMOUNT");
  ASSERT_TRUE(both.IsVariantArray());
  EXPECT_EQ(rtl::VarToStr(both.Items()[0]), "N2");
  EXPECT_EQ(ds.State(), data::dsBrowse);

  ds.Close();
  EXPECT_EQ(NativeError([&] { ds.Locate("NAME", rtl::Variant::FromString("N5"), 0); }), 10271);
  EXPECT_EQ(NativeError([&] { ds.Lookup("NAME", rtl::Variant::FromString("N5"), "ID"); }),
            10271);
  EXPECT_EQ(NativeError([&] { ds.IsIndexSelected(); }), 10381);
  EXPECT_EQ(NativeError([&] { ds.ActivateFilters(); }), 10269);
}

TEST_P(DataSetFiltersTest, ProjectionAndIndexSelection) {
  dst::DataSet& ds = Open();
  EXPECT_FALSE(ds.IsIndexSelected());
  ds.SwitchToIndex("IX_NAME");
  EXPECT_TRUE(ds.IsIndexSelected());
  ds.SwitchToIndex("");
  TZDXCursor* cursor = ds.Handle();
  ds.ApplyProjection({"NAME", "AMOUNT"}, {"N", "A"});
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.Handle(), cursor);
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields()[0].FieldName(), "N");
  ds.First();
  EXPECT_EQ(ds.FieldByName("N").AsString(), "N1");
  // The dataset owns its cursor again: closing frees it.
  ds.Close();
  EXPECT_EQ(ds.Handle(), nullptr);
}

// --- provider support ----------------------------------------------------------------

// A query that records the statement it ran.
class FakeQuery : public dst::DataSet, public IZDXProviderQuery {
 public:
  explicit FakeQuery(const TZDXProviderQueryDatabase& Database)
      : dst::DataSet(nullptr, "DS", Database.DatabaseName) {
    Made = this;
    Seen = Database;
  }
  int ExecuteStatement(const std::string& SQL, data::TParams*, bool ShowResult) override {
    RanSQL = SQL;
    ShowedResult = ShowResult;
    return 3;
  }
  std::string RanSQL;
  // Outlives the query, which the dataset frees when no result set is asked for.
  static inline bool ShowedResult = false;
  static inline FakeQuery* Made = nullptr;
  static inline TZDXProviderQueryDatabase Seen;
};

std::unique_ptr<data::TDataSet> MakeFakeQuery(const TZDXProviderQueryDatabase& Database) {
  return std::make_unique<FakeQuery>(Database);
}

TEST_P(DataSetFiltersTest, ProviderStatementsHandBackTheirQuery) {
  dst::DataSet& ds = Open();
  EXPECT_EQ(ds.PSGetQuoteChar(), "`");
  EXPECT_TRUE(ds.PSIsSQLBased());
  EXPECT_TRUE(ds.PSIsSQLSupported());
  // No query component: statements are refused.
  const TZDXProviderQueryFactory before = ZDXSetProviderQueryFactory(nullptr);
  EXPECT_ANY_THROW(ds.PSExecuteStatement("DELETE FROM DS", nullptr));
  ZDXSetProviderQueryFactory(&MakeFakeQuery);
  std::unique_ptr<data::TDataSet> result;
  EXPECT_EQ(ds.PSExecuteStatement("SELECT * FROM DS", nullptr, result), 3);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result.get(), static_cast<data::TDataSet*>(FakeQuery::Made));
  EXPECT_EQ(FakeQuery::Made->RanSQL, "SELECT * FROM DS");
  EXPECT_TRUE(FakeQuery::ShowedResult);
  EXPECT_EQ(FakeQuery::Seen.DatabaseName, FDatabase->Name());
  result.reset();
  EXPECT_EQ(ds.PSExecuteStatement("DELETE FROM DS", nullptr), 3);
  EXPECT_FALSE(FakeQuery::ShowedResult);
  ZDXSetProviderQueryFactory(before);

  // Updates through the handler.
  data::TUpdateAction given = data::uaApplied;
  EXPECT_FALSE(ds.PSUpdateRecord(data::ukModify, &ds));
  ds.OnUpdateRecord = [&](data::TDataSet&, data::TUpdateKind, data::TUpdateAction& Action) {
    given = Action;
    Action = data::uaApplied;
  };
  EXPECT_TRUE(ds.PSUpdateRecord(data::ukModify, &ds));
  EXPECT_EQ(given, data::uaFail);

  // PSReset reopens.
  ds.Last();
  ds.PSReset();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ID(ds), 1);
}

TEST_P(DataSetFiltersTest, ProviderTransactions) {
  if (GetParam() == "TEMP") GTEST_SKIP() << "the temporary database keeps no transactions";
  dst::DataSet& ds = Open();
  EXPECT_FALSE(ds.PSInTransaction());
  ds.PSStartTransaction();
  EXPECT_TRUE(ds.DBFlag(10));
  EXPECT_TRUE(ds.PSInTransaction());
  ds.PSEndTransaction(false);
  EXPECT_FALSE(ds.PSInTransaction());
  EXPECT_FALSE(ds.DBFlag(10));
  ds.PSStartTransaction();
  ds.PSEndTransaction(true);
  EXPECT_FALSE(ds.PSInTransaction());
}

INSTANTIATE_TEST_SUITE_P(Databases, DataSetFiltersTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

}  // namespace
