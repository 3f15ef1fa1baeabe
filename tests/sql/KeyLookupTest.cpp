// A look-up through an equality on a unique key stops at the one record it finds
// (no other record can hold the key), and must answer exactly what a test of every
// record answers: on a primary key, a unique and a shared key, for present,
// missing and NULL keys, after another process deleted a key or gave it to
// another record between two look-ups of a kept query, and over records this
// session changed in its open transaction.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/sql/FileDatabaseTest.h"

namespace {

class KeyLookupTest : public sqltest::FileDatabaseTest {
 public:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    CreateFile("keys");
    FMain = Connect("main", File("keys"));
    Exec("main", "CREATE TABLE T (ID INTEGER, U INTEGER, CAT INTEGER, NAME VARCHAR(200), PRIMARY KEY (ID))");
    Exec("main", "CREATE UNIQUE INDEX IX_U ON T (U)");
    Exec("main", "CREATE INDEX IX_CAT ON T (CAT)");
    // Keys 10 x ID, NULL for ID 2; categories of their own but for ID 4, which
    // shares 3: few records per key on many pages, so that the indexes serve the
    // look-ups.
    std::string rows;
    for (int i = 1; i <= 400; ++i)
      rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + (i == 2 ? "NULL" : std::to_string(10 * i)) +
              ", " + std::to_string(i == 4 ? 3 : i) + ", 'n" + std::to_string(i) + "')";
    Exec("main", "INSERT INTO T VALUES " + rows);
    for (const char* column : {"ID", "U", "CAT"}) {
      auto q = std::make_unique<TZDXQuery>();
      q->SetDatabaseName("main");
      q->SQL().SetText(std::string("SELECT ID, NAME FROM T WHERE ") + column + " = :K");
      FLookups.push_back({column, std::move(q)});
    }
  }
  void TearDown() override {
    FLookups.clear();
    FMain.reset();
    FileDatabaseTest::TearDown();
  }

  // Every kept query looks up every key (nullopt: NULL, which a comparison of a
  // column reads as IS NULL); each answer must be what the same condition answers
  // when it is tested on every record (no index serves a column inside an
  // expression).
  void ExpectLookupsAnswerAsTests(const std::vector<std::optional<int>>& Keys) {
    for (auto& [column, q] : FLookups) {
      for (const std::optional<int>& k : Keys) {
        const std::string key = k ? std::to_string(*k) : "NULL";
        SCOPED_TRACE(column + " = " + key);
        const std::string looked = OutcomeOf([&, &q = q] {
          q->Close();
          if (k)
            q->ParamByName("K").SetAsInteger(*k);
          else
            q->ParamByName("K").Clear();
          q->Open();
          return RowsOf(*q);
        });
        const std::string tested = k ? column + " + 0 = " + key : "COALESCE(" + column + ", -1) = -1";
        EXPECT_EQ(looked, Rows("main", "SELECT ID, NAME FROM T WHERE " + tested));
      }
      q->Close();
    }
  }

  std::unique_ptr<TZDXDatabase> FMain;
  std::vector<std::pair<std::string, std::unique_ptr<TZDXQuery>>> FLookups;
};

const std::vector<std::optional<int>> kKeys = {1, 2, 3, 4, 10, 20, 30, 31, 33, 40, 401, 450, 4001, std::nullopt};

TEST_F(KeyLookupTest, ALookUpAnswersAsATestOfEveryRecord) {
  ExpectLookupsAnswerAsTests(kKeys);
  const struct {
    const char* Change;
    std::vector<std::string> Statements;
  } elsewhere[] = {
      {"a key deleted", {"DELETE FROM T WHERE ID = 3"}},
      {"a key given to a new record", {"INSERT INTO T VALUES (401, 30, 3, 'z')"}},
      {"a key moved to another record",
       {"UPDATE T SET U = 31 WHERE ID = 401", "UPDATE T SET U = 30, NAME = 'y' WHERE ID = 1"}},
  };
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(c.Change);
    ExecElsewhere(File("keys"), c.Statements);
    ExpectLookupsAnswerAsTests(kKeys);
  }
}

TEST_F(KeyLookupTest, ALookUpInAnOpenTransactionSeesItsOwnChanges) {
  ExpectLookupsAnswerAsTests(kKeys);
  FMain->StartTransaction();
  Exec("main", "UPDATE T SET U = 33, ID = 450 WHERE ID = 3");
  Exec("main", "UPDATE T SET U = 30, NAME = 'w' WHERE ID = 4");
  Exec("main", "INSERT INTO T VALUES (3, 40, 2, 'v')");
  Exec("main", "UPDATE T SET U = 20 WHERE ID = 2");
  Exec("main", "UPDATE T SET U = NULL WHERE ID = 1");
  ExpectLookupsAnswerAsTests(kKeys);
  FMain->Rollback();
  ExpectLookupsAnswerAsTests(kKeys);
}

}  // namespace
