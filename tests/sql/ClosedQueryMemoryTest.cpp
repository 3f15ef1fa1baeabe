// A prepared query that is closed holds none of its last result's rows: a program
// that keeps several queries prepared between uses would otherwise hold every one's
// last result at once. The rows are counted by the engine's memory manager, which
// every record block of a result table comes from; the run after the close reads
// the same rows as a fresh query, on each of the three engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXMemory.h"
#include "tests/sql/OperatorTableFixture.h"

namespace closedquery {
namespace {

constexpr int kRows = 3000;
constexpr char kText[] = "SELECT ID, Name FROM D WHERE ID >= :lo ORDER BY Name";

class ClosedQueryMemoryTest : public OperatorTableFixture {
 protected:
  void SetUp() override {
    OperatorTableFixture::SetUp();
    auto d = Table("D");
    d->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    d->AdvFieldDefs().Add("Name", aftString, 60, false);
    d->AdvIndexDefs().Add("PK_D", "ID", data::ixPrimary | data::ixUnique);
    d->CreateTable();
    FMade.push_back("D");
    d->Open();
    TZDXDatabase* db = GetParam() == "DISK" ? ZDXDefaultSession()->FindDatabase(FDatabase->Name()) : nullptr;
    if (db != nullptr) db->StartTransaction();
    for (int i = 1; i <= kRows; ++i) {
      d->Append();
      d->FieldByName("ID").SetAsInteger(i);
      d->FieldByName("Name").SetAsString("Kontoauszug Sparkasse " + std::to_string(i * 7919 % kRows) + ".pdf");
      d->Post();
    }
    if (db != nullptr) db->Commit(true);
  }
  // Opens Q for rows from Lo on and answers them, one line each, leaving Q open.
  static std::string OpenRows(TZDXQuery& Q, int Lo) {
    Q.ParamByName("lo").SetAsInteger(Lo);
    Q.Open();
    std::string rows;
    for (Q.First(); !Q.Eof(); Q.Next())
      rows += Q.FieldByName("ID").AsString() + " " + Q.FieldByName("Name").AsString() + "\n";
    return rows;
  }
  std::string FreshRows(int Lo) {
    TZDXQuery q;
    q.SetDatabaseName(FDatabase->Name());
    q.SQL().SetText(kText);
    return OpenRows(q, Lo);
  }
  static std::int64_t Held() { return MemoryManager.TotalMemAllocated(); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ClosedQueryMemoryTest, ::testing::Values("MEMORY", "TEMP", "DISK"));

TEST_P(ClosedQueryMemoryTest, AClosedPreparedQueryHoldsNoRows) {
  TZDXQuery q;
  q.SetDatabaseName(FDatabase->Name());
  q.SQL().SetText(kText);
  q.Prepare();
  // A first run of every size: what stays made once (the pages read, the
  // statement kept for the next runs) is made by now.
  OpenRows(q, 1);
  q.Close();
  OpenRows(q, kRows);
  q.Close();
  const std::int64_t closedSmall = Held();

  const std::string all = OpenRows(q, 1);
  const std::int64_t open = Held();
  q.Close();
  const std::int64_t closedLarge = Held();
  // The open result holds its rows: at least their names' bytes.
  EXPECT_GT(open - closedSmall, std::int64_t{kRows} * 20);
  // Closed, it holds none of them, whatever size the run before had.
  EXPECT_LT(closedLarge - closedSmall, std::int64_t{kRows} * 2);

  // The next runs read their own rows, as a fresh query does.
  EXPECT_EQ(all, FreshRows(1));
  q.Close();
  for (const int lo : {kRows / 2, kRows + 1, 1}) {
    SCOPED_TRACE(lo);
    EXPECT_EQ(OpenRows(q, lo), FreshRows(lo));
    q.Close();
    EXPECT_LT(Held() - closedSmall, std::int64_t{kRows} * 2);
  }
  EXPECT_TRUE(q.Prepared());
  q.UnPrepare();
}

// A projection closes the dataset and opens it again on the same cursor: that
// close is no end of the result.
TEST_P(ClosedQueryMemoryTest, AProjectionKeepsThePreparedQuerysResult) {
  TZDXQuery q;
  q.SetDatabaseName(FDatabase->Name());
  q.SQL().SetText(kText);
  q.Prepare();
  const std::string all = OpenRows(q, kRows - 2);
  TZDXCursor* cursor = q.Handle();
  q.ApplyProjection({"Name"}, {"N"});
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.Handle(), cursor);
  // The rows of the open before, their names now under N.
  std::string names;
  for (q.First(); !q.Eof(); q.Next()) names += " " + q.FieldByName("N").AsString() + "\n";
  std::string expected;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end + 1 - at);
    expected += line.substr(line.find(' '));
    at = end + 1;
  }
  EXPECT_EQ(names, expected);
  q.Close();
  EXPECT_EQ(OpenRows(q, 1), FreshRows(1));
}

}  // namespace
}  // namespace closedquery
