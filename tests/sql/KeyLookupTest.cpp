// A look-up through an equality on a unique key stops at the one record it finds
// (no other record can hold the key), and must answer exactly what a test of every
// record answers: on a primary key, a unique and a shared key, for present,
// missing and NULL keys, after another process deleted a key or gave it to
// another record between two look-ups of a kept query, and over records this
// session changed in its open transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "platform/rtl/DateTime.h"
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

// A key of another type than its column is cast for the index and compared as
// the test of every record compares it; the parameter's value, which the kept
// query binds anew at every run, is never changed by that cast. Each case looks
// up with keys of the column's own type and of others, in turn.
TEST_F(KeyLookupTest, AKeyOfAnotherTypeAnswersAsATestOfEveryRecord) {
  Exec("main", "CREATE TABLE K (ID INTEGER, BIG LARGEINT, SMALL SMALLINT, TXT VARCHAR(10), D DATE, PRIMARY KEY (ID))");
  for (const char* column : {"BIG", "SMALL", "TXT", "D"})
    Exec("main", std::string("CREATE INDEX IX_") + column + " ON K (" + column + ")");
  const rtl::TDateTime day = rtl::EncodeDate(2024, 1, 1);
  {
    TZDXTable t;
    t.SetDatabaseName("main");
    t.SetTableName("K");
    t.Open();
    for (int i = 1; i <= 300; ++i) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(i);
      t.FieldByName("BIG").SetAsLargeInt(1000000000000LL + i);
      t.FieldByName("SMALL").SetAsInteger(i % 100);
      t.FieldByName("TXT").SetAsString(std::to_string(i));
      t.FieldByName("D").SetAsDateTime(day + i % 50);
      t.Post();
    }
  }
  using Key = std::pair<std::string, std::function<void(data::TParam&)>>;
  const auto integer = [](int V) { return Key{"integer " + std::to_string(V), [V](data::TParam& P) { P.SetAsInteger(V); }}; };
  const auto large = [](std::int64_t V) {
    return Key{"large " + std::to_string(V), [V](data::TParam& P) { P.SetAsLargeInt(V); }};
  };
  const auto small = [](int V) { return Key{"small " + std::to_string(V), [V](data::TParam& P) { P.SetAsSmallInt(V); }}; };
  const auto text = [](const std::string& V) { return Key{"text " + V, [V](data::TParam& P) { P.SetAsString(V); }}; };
  const auto date = [&](int Days) { return Key{"date +" + std::to_string(Days), [=](data::TParam& P) { P.SetAsDate(day + Days); }}; };
  const auto stamp = [&](double Days) {
    return Key{"date and time +" + std::to_string(Days), [=](data::TParam& P) { P.SetAsDateTime(day + Days); }};
  };
  const struct {
    const char* Column;
    std::vector<Key> Keys;
  } cases[] = {
      {"ID", {integer(7), large(8), small(9), large(7), integer(301), small(250)}},
      {"BIG", {large(1000000000007LL), integer(12), large(1000000000299LL), integer(0)}},
      {"SMALL", {small(7), integer(8), large(9), integer(99), small(100)}},
      {"TXT", {text("17"), text("170"), text("")}},
      {"D", {date(7), stamp(8), date(9), stamp(10.5), stamp(11), date(60)}},
  };
  for (const auto& c : cases) {
    TZDXQuery q;
    q.SetDatabaseName("main");
    q.SQL().SetText(std::string("SELECT ID, TXT FROM K WHERE ") + c.Column + " = :K");
    // Each key twice in a row, so that a run after one of another type meets the
    // kept statement again.
    for (const Key& k : c.Keys)
      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(std::string(c.Column) + " = " + k.first);
        const auto run = [&](TZDXQuery& Q) {
          return OutcomeOf([&] {
            Q.Close();
            k.second(Q.ParamByName("K"));
            Q.Open();
            return RowsOf(Q);
          });
        };
        TZDXQuery tested;
        tested.SetDatabaseName("main");
        tested.SQL().SetText(std::string("SELECT ID, TXT FROM K WHERE COALESCE(") + c.Column + ", " + c.Column +
                             ") = :K");
        EXPECT_EQ(run(q), run(tested));
      }
  }
}

}  // namespace
