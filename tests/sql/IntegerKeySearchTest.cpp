// A condition an index serves answers exactly what the same condition tested on
// every record answers, for keys of every integer width and sign, dates and
// times: ascending and descending indexes, the leading column of compound
// indexes, NULL keys, the extremes of each type and their neighbours, and
// duplicates that span many index pages. Each condition runs as a kept query
// whose parameters change between runs, on a disk file, an encrypted one, a
// memory and a temporary database. Under the sanitizers fewer rows (the test
// scale's share, at least 300: still several pages per key) and that share of
// the keys, spread over the stored values and the ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "platform/rtl/DateTime.h"
#include "support/TestScale.h"
#include "tests/sql/FileDatabaseTest.h"

namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDayMs = 86400000;

enum class Kind { Integer, Date, Time };

struct Column {
  const char* Name;
  Kind Of;
  std::vector<std::int64_t> Values;  // stored values drawn from (dates: days from a base day)
  std::int64_t Low, High;            // what the column's type holds
};

const rtl::TDateTime kBaseDay = rtl::EncodeDate(2000, 1, 1);

class IntegerKeySearchTest : public sqltest::FileDatabaseTest {
 public:
  void TearDown() override {
    FDatabases.clear();
    FileDatabaseTest::TearDown();
  }

  // The database named Name, open.
  void OpenDatabase(const std::string& Name) { FDatabases.push_back(OpenKind(Name, Name == "main")); }

  static void SetValue(data::TField& F, const Column& C, std::int64_t V) {
    switch (C.Of) {
      case Kind::Integer:
        F.SetAsLargeInt(V);
        break;
      case Kind::Date:
        F.SetAsDateTime(kBaseDay + static_cast<double>(V));
        break;
      case Kind::Time:
        F.SetAsDateTime(static_cast<double>(V) / kDayMs);
        break;
    }
  }
  static void SetParam(data::TParam& P, const Column& C, std::int64_t V) {
    switch (C.Of) {
      case Kind::Integer:
        if (V >= kMin32 && V <= kMax32)
          P.SetAsInteger(static_cast<std::int32_t>(V));
        else
          P.SetAsLargeInt(V);
        break;
      case Kind::Date:
        P.SetAsDate(kBaseDay + static_cast<double>(V));
        break;
      case Kind::Time:
        P.SetAsTime(static_cast<double>(V) / kDayMs);
        break;
    }
  }
  // The ids of the rows an open query gives, sorted.
  static std::string IdsOf(TZDXQuery& Q) {
    std::vector<std::int64_t> ids;
    for (Q.First(); !Q.Eof(); Q.Next()) ids.push_back(Q.Fields()[0].AsLargeInt());
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (std::int64_t id : ids) out += std::to_string(id) + " ";
    return out;
  }

  std::vector<std::unique_ptr<TZDXDatabase>> FDatabases;
};

TEST_F(IntegerKeySearchTest, AnIndexedConditionAnswersAsATestOfEveryRecord) {
  const std::vector<Column> columns = {
      {"I", Kind::Integer, {kMin32, kMin32 + 1, -65536, -2, -1, 0, 1, 2, 65536, kMax32 - 1, kMax32}, kMin32, kMax32},
      {"J", Kind::Integer, {kMin32, -1, 0, 1, 7, kMax32}, kMin32, kMax32},
      {"G", Kind::Integer, {kMin32, -3, -1, 0, 1, 3, kMax32}, kMin32, kMax32},
      {"H", Kind::Integer, {kMin32, -3, -1, 0, 1, 3, kMax32}, kMin32, kMax32},
      {"S", Kind::Integer, {-32768, -1, 0, 1, 255, 32767}, -32768, 32767},
      {"Y", Kind::Integer, {-128, -1, 0, 1, 127}, -128, 127},
      {"W", Kind::Integer, {0, 1, 255, 256, 32768, 65535}, 0, 65535},
      {"B", Kind::Integer, {0, 1, 127, 128, 255}, 0, 255},
      {"C", Kind::Integer, {0, 1, kMax32, kMax32 + 1, 4294967295LL}, 0, 4294967295LL},
      {"L", Kind::Integer, {kMin64, kMin32 - 1, -1, 0, 1, kMax32 + 1, kMax64}, kMin64, kMax64},
      {"D", Kind::Date, {-40000, -1, 0, 1, 3000, 40000}, -300000, 300000},
      {"T", Kind::Time, {0, 1, kDayMs / 2, kDayMs - 1000, kDayMs - 1}, 0, kDayMs - 1},
  };
  const char* const indexes[] = {
      "CREATE INDEX IX_I ON R (I)",          "CREATE INDEX IX_J ON R (J DESC)",
      "CREATE INDEX IX_G ON R (G, V NOCASE)", "CREATE INDEX IX_H ON R (H DESC, S)",
      "CREATE INDEX IX_S ON R (S)",          "CREATE INDEX IX_Y ON R (Y DESC)",
      "CREATE INDEX IX_W ON R (W)",          "CREATE INDEX IX_B ON R (B)",
      "CREATE INDEX IX_C ON R (C DESC)",     "CREATE INDEX IX_L ON R (L DESC)",
      "CREATE INDEX IX_D ON R (D)",          "CREATE INDEX IX_T ON R (T DESC)",
  };
  // Conditions over a column X with the parameters K and K2; the other forms hide
  // the column from every index. A column against a date or a time compares
  // two-valued, NULL below every value; against a number three-valued.
  const struct {
    const char* Indexed;
    const char* Tested;
    const char* TestedTwoValued;
    int Params;
  } conditions[] = {
      {"X = :K", "COALESCE(X, X) = :K", nullptr, 1},
      {"X < :K", "COALESCE(X, X) < :K", "X IS NULL OR COALESCE(X, X) < :K", 1},
      {"X <= :K", "COALESCE(X, X) <= :K", "X IS NULL OR COALESCE(X, X) <= :K", 1},
      {"X > :K", "COALESCE(X, X) > :K", nullptr, 1},
      {"X >= :K", "COALESCE(X, X) >= :K", nullptr, 1},
      {"X BETWEEN :K AND :K2", "COALESCE(X, X) BETWEEN :K AND :K2", nullptr, 2},
      {"X >= :K AND X < :K2", "COALESCE(X, X) >= :K AND COALESCE(X, X) < :K2", nullptr, 2},
      {"X IS NULL", "COALESCE(X, X) IS NULL", nullptr, 0},
  };
  const int rows = std::max(300, ScaledRounds(1500));
  for (const char* database : {"main", "encrypted", "MEMORY", "temporary"}) {
    SCOPED_TRACE(database);
    OpenDatabase(database);
    std::mt19937 rng(20261216);
    std::string create = "CREATE TABLE R (A AUTOINC, V VARCHAR(8), PAD VARCHAR(200)";
    const char* types[] = {"INTEGER", "INTEGER", "INTEGER", "INTEGER", "SMALLINT", "SHORTINT",
                           "WORD",    "BYTE",    "CARDINAL", "LARGEINT", "DATE",    "TIME"};
    for (std::size_t c = 0; c < columns.size(); ++c) create += std::string(", ") + columns[c].Name + " " + types[c];
    Exec(database, create + ", PRIMARY KEY (A))");
    for (const char* ix : indexes) Exec(database, ix);
    {
      TZDXTable t;
      t.SetDatabaseName(database);
      t.SetTableName("R");
      t.Open();
      for (int r = 0; r < rows; ++r) {
        t.Append();
        t.FieldByName("V").SetAsString(std::string(1, static_cast<char>("aBcD"[rng() % 4])));
        t.FieldByName("PAD").SetAsString(std::string(150, 'p'));
        for (const Column& c : columns)
          if (rng() % 8 != 0) SetValue(t.FieldByName(c.Name), c, c.Values[rng() % c.Values.size()]);
        t.Post();
      }
    }
    std::vector<Column> keys = columns;
    keys.push_back({"A", Kind::Integer, {1, 2, rows / 2, rows - 1, rows}, kMin32, kMax32});
    for (const Column& c : keys) {
      // The stored values, their neighbours and the type's ends.
      std::vector<std::int64_t> probes;
      for (std::int64_t v : c.Values)
        for (std::int64_t d : {-1, 0, 1})
          if ((d < 0 && v > c.Low) || d == 0 || (d > 0 && v < c.High)) probes.push_back(v + d);
      probes.push_back(c.Low);
      probes.push_back(c.High);
      for (const auto& k : conditions) {
        const auto text = [&](const char* Condition) {
          std::string s = std::string("SELECT A FROM R WHERE ") + Condition;
          for (std::size_t at; (at = s.find('X')) != std::string::npos;) s.replace(at, 1, c.Name);
          return s;
        };
        TZDXQuery indexed, tested;
        for (TZDXQuery* q : {&indexed, &tested}) q->SetDatabaseName(database);
        indexed.SQL().SetText(text(k.Indexed));
        tested.SQL().SetText(text(c.Of != Kind::Integer && k.TestedTwoValued ? k.TestedTwoValued : k.Tested));
        const std::size_t runs = k.Params == 0 ? 2 : probes.size();
        for (const std::uint64_t run : ScaledPoints(runs)) {
          const std::int64_t key = probes[run - 1];
          const std::int64_t key2 = probes[rng() % probes.size()];
          SCOPED_TRACE(text(k.Indexed) + " with " + std::to_string(key) + ", " + std::to_string(key2));
          const auto answer = [&](TZDXQuery& Q) {
            return OutcomeOf([&] {
              Q.Close();
              if (k.Params >= 1) SetParam(Q.ParamByName("K"), c, key);
              if (k.Params >= 2) SetParam(Q.ParamByName("K2"), c, key2);
              Q.Open();
              return IdsOf(Q);
            });
          };
          ASSERT_EQ(answer(indexed), answer(tested));
        }
      }
    }
    Exec(database, "DROP TABLE R");
  }
}

}  // namespace
