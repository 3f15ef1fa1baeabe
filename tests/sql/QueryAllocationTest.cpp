// The heap allocations of a query do not grow with the rows it scans: a query
// over a table eight times as long (the new rows matching as the old ones did)
// allocates as often, in the C++ heap and in the engine's memory manager, but for
// structures that grow by blocks (a vector doubling, a bitmap's chunks): less
// than one allocation per hundred rows more, where an allocation per scanned or
// matching row would show hundreds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXMemory.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/sql/SelectSupport.h"
#include "tests/storage/values/HeapCount.h"

namespace {

class QueryAllocationTest : public OperatorTableFixture {
 protected:
  void SetUp() override {
    OperatorTableFixture::SetUp();
    FQuery = Table("QUERY_HOST");
    auto k = Table("K");
    k->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    k->AdvFieldDefs().Add("Name", aftString, 30, false);
    k->AdvIndexDefs().Add("PK_K", "ID", data::ixPrimary | data::ixUnique);
    k->CreateTable();
    FMade.push_back("K");
    k->Open();
    for (int i = 1; i <= kCategories; ++i) {
      k->Append();
      k->FieldByName("ID").SetAsInteger(i);
      k->FieldByName("Name").SetAsString("Kategorie " + std::to_string(i));
      k->Post();
    }
    auto d = Table("D");
    d->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    d->AdvFieldDefs().Add("Name", aftString, 60, false);
    d->AdvFieldDefs().Add("Cat", aftInteger, 0, false);
    d->AdvFieldDefs().Add("Datum", aftDate, 0, false);
    d->AdvIndexDefs().Add("PK_D", "ID", data::ixPrimary | data::ixUnique);
    d->CreateTable();
    FMade.push_back("D");
  }
  void TearDown() override {
    FQuery.reset();
    OperatorTableFixture::TearDown();
  }
  // Documents From..To: every seventh named with an upper-case S, categories in turn.
  void AddDocuments(int From, int To) {
    auto d = Table("D");
    d->Open();
    // On disk in one transaction: one flush, not one per row.
    TZDXDatabase* db = GetParam() == "DISK" ? ZDXDefaultSession()->FindDatabase(FDatabase->Name()) : nullptr;
    if (db != nullptr) db->StartTransaction();
    for (int i = From; i <= To; ++i) {
      d->Append();
      d->FieldByName("ID").SetAsInteger(i);
      d->FieldByName("Name").SetAsString("Rechnung_" + std::to_string(i) + (i % 7 == 0 ? "_Scan" : "") + ".pdf");
      d->FieldByName("Cat").SetAsInteger(i % kCategories + 1);
      d->FieldByName("Datum").SetAsDateTime(42000 + i % 400);
      d->Post();
    }
    if (db != nullptr) db->Commit(true);
  }
  // Categories From..To, named in turn.
  void AddCategories(int From, int To) {
    auto k = Table("K");
    k->Open();
    TZDXDatabase* db = GetParam() == "DISK" ? ZDXDefaultSession()->FindDatabase(FDatabase->Name()) : nullptr;
    if (db != nullptr) db->StartTransaction();
    for (int i = From; i <= To; ++i) {
      k->Append();
      k->FieldByName("ID").SetAsInteger(i);
      k->FieldByName("Name").SetAsString("Kategorie " + std::to_string(i));
      k->Post();
    }
    if (db != nullptr) db->Commit(true);
  }
  struct Count {
    std::int64_t Heap;
    std::int64_t Engine;
    std::size_t Rows;
  };
  Count Allocations(const std::string& Sql) {
    selectsupport::RunQuery(Sql, FQuery.get(), false);  // what is made once per process
    const std::int64_t heap = HeapAllocations();
    const std::int64_t engine = MemoryManager.GetMemCount();
    const std::size_t rows = selectsupport::RunQuery(Sql, FQuery.get(), false).size();
    return {HeapAllocations() - heap, MemoryManager.GetMemCount() - engine, rows};
  }

  static constexpr int kCategories = 5;
  std::unique_ptr<TZDXTable> FQuery;
};

INSTANTIATE_TEST_SUITE_P(Kinds, QueryAllocationTest, ::testing::Values("DISK", "MEMORY"));

TEST_P(QueryAllocationTest, ScannedRowsAllocateNothing) {
  // Each result stays one size however many rows are scanned.
  const char* const queries[] = {
      "SELECT COUNT(*) FROM D WHERE Name LIKE '%S%'",
      "SELECT COUNT(*) FROM D WHERE Cat = 3 AND Name LIKE '%S%'",
      "SELECT COUNT(*) FROM D WHERE EXTRACT(MONTH FROM Datum) = 3",
      "SELECT K.Name, COUNT(*) FROM K INNER JOIN D ON (K.ID = D.Cat) GROUP BY K.Name",
      "SELECT K.Name, COUNT(*) FROM K INNER JOIN D ON (K.ID = D.Cat) WHERE D.Name LIKE '%S%' GROUP BY K.Name",
      "SELECT DISTINCT D.ID, D.Name, K.Name FROM K INNER JOIN D ON (K.ID = D.Cat) "
      "WHERE D.ID < 40 AND D.Name LIKE '%S%' ORDER BY D.Name",
  };
  AddDocuments(1, 700);
  std::vector<Count> before;
  for (const char* q : queries) before.push_back(Allocations(q));
  constexpr int kAdded = 4900;
  AddDocuments(701, 700 + kAdded);
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    SCOPED_TRACE(queries[i]);
    const Count after = Allocations(queries[i]);
    EXPECT_EQ(after.Rows, before[i].Rows);
    EXPECT_LT(after.Heap - before[i].Heap, kAdded / 100);
    EXPECT_LT(after.Engine - before[i].Engine, kAdded / 100);
  }
}

// A join holds its smaller input in memory (here the categories: the documents
// are filtered, so only the categories count cheaply). Each held row's position,
// keys and columns go into blocks that double as they fill: a few allocations
// per doubling of the held rows, where one per held row would show thousands.
TEST_P(QueryAllocationTest, HeldJoinRowsAllocateNothingEach) {
  const std::string query =
      "SELECT D.ID, D.Name, K.Name FROM K INNER JOIN D ON (K.ID = D.Cat) WHERE D.ID < 40 ORDER BY D.ID";
  AddDocuments(1, 100);
  const Count before = Allocations(query);
  constexpr int kAdded = 3000;
  AddCategories(kCategories + 1, kCategories + kAdded);
  const Count after = Allocations(query);
  EXPECT_EQ(after.Rows, before.Rows);
  EXPECT_EQ(after.Rows, 39u);
  EXPECT_LT(after.Heap - before.Heap, kAdded / 20);
  EXPECT_LT(after.Engine - before.Engine, kAdded / 20);
}

// A result list reads every field of every row as the grid does. Values that
// fit a short text (numbers, dates, short names) and the dates' conversion to
// the framework's form must come without heap allocations: one per field and
// row would show as thousands here.
TEST_P(QueryAllocationTest, ReadingResultFieldsAllocatesNothing) {
  AddDocuments(1, 300);
  TZDXQuery q;
  q.SetDatabaseName(FDatabase->Name());
  q.SQL().SetText("SELECT D.ID, D.Datum, D.Cat, K.Name FROM K INNER JOIN D ON (K.ID = D.Cat) WHERE D.ID <= 200");
  q.Open();
  data::TField& datum = q.FieldByName("Datum");
  std::int64_t reads = 0;
  std::int64_t allocations = 0;
  std::int64_t days = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::int64_t before = HeapAllocations();
    for (int f = 0; f < q.Fields().Count(); ++f) reads += static_cast<std::int64_t>(q.Fields()[f].AsString().size());
    days += static_cast<std::int64_t>(datum.AsDateTime());
    allocations += HeapAllocations() - before;
  }
  EXPECT_EQ(q.RecordCount(), 200);
  EXPECT_GT(reads, 0);
  EXPECT_GT(days, 0);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
