// Sub-queries whose own select list reads a column of the query around them (IN,
// = ANY / SOME, ALL, EXISTS, a scalar sub-query in the select list, in WHERE and
// in HAVING, nested two levels, with and without table aliases, the column
// qualified and bare), against SQLite on the same rows. Such a column is read as
// the sub-query's WHERE reads one: the sub-query is correlated and runs again for
// every row around it. The rows hold NULLs and duplicates; some sub-queries have
// no rows. Each query is opened twice, the second run on its kept statement.
//
// SQLite has no ANY, SOME or ALL: it answers an equivalent form. Both drop a row
// whose condition is NULL, so a NULL among the sub-query's values may answer
// False here where SQLite answers NULL. A scalar sub-query in WHERE must have a
// row here (20249): those in WHERE aggregate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "support/ZDXTestSupport.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqliteQueryFixture.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

struct SelectListCase {
  const char* Sql;
  // SQLite's form of the same question; nullptr: Sql itself.
  const char* Theirs = nullptr;
};

const SelectListCase kSelectListCases[] = {
    // IN: qualified, bare, under aliases; correlated by the select list alone;
    // NOT IN, also over no rows (True for a NULL probe as well).
    {"SELECT a FROM t WHERE a IN (SELECT t.b FROM u WHERE u.x = t.a)"},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE x = a)"},
    {"SELECT tt.a FROM t tt WHERE tt.a IN (SELECT tt.b FROM u uu WHERE uu.x = tt.a)"},
    {"SELECT a FROM t WHERE a IN (SELECT b + x - 1 FROM u)"},
    {"SELECT a FROM t WHERE a IS NOT NULL AND b NOT IN (SELECT t.a + x FROM u WHERE x IS NOT NULL)"},
    {"SELECT a FROM t WHERE a NOT IN (SELECT t.b FROM u WHERE x = 99)"},
    {"SELECT a FROM t WHERE a IN (SELECT t.b FROM u WHERE u.x = t.a) ORDER BY a DESC"},
    // ANY, SOME and ALL, ALL also over no rows.
    {"SELECT a FROM t WHERE a = ANY (SELECT b + x FROM u)", "SELECT a FROM t WHERE a IN (SELECT b + x FROM u)"},
    {"SELECT a FROM t WHERE a = SOME (SELECT t.b FROM u WHERE u.x = t.a)",
     "SELECT a FROM t WHERE a IN (SELECT t.b FROM u WHERE u.x = t.a)"},
    {"SELECT a FROM t WHERE a > ALL (SELECT b - x FROM u WHERE x IS NOT NULL)",
     "SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE x IS NOT NULL AND (a > b - x) IS NOT TRUE)"},
    {"SELECT a FROM t WHERE a < ALL (SELECT t.b + y FROM u WHERE x = 99)",
     "SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE x = 99 AND (a < t.b + y) IS NOT TRUE)"},
    {"SELECT tt.a FROM t tt WHERE tt.b <> ALL (SELECT tt.a + uu.x FROM u uu WHERE uu.y > 5)",
     "SELECT tt.a FROM t tt WHERE NOT EXISTS (SELECT 1 FROM u uu WHERE uu.y > 5"
     " AND (tt.b <> tt.a + uu.x) IS NOT TRUE)"},
    // EXISTS, also over no rows.
    {"SELECT a FROM t WHERE EXISTS (SELECT t.b FROM u WHERE u.x = t.a)"},
    {"SELECT a FROM t WHERE NOT EXISTS (SELECT b FROM u WHERE x = a)"},
    {"SELECT a FROM t WHERE EXISTS (SELECT t.b + y FROM u WHERE y > 100)"},
    // A scalar sub-query in the select list: NULL without a row; aggregates,
    // grouping, DISTINCT around it.
    {"SELECT a, (SELECT t.b + u.y FROM u WHERE u.x = t.a AND u.y < 21) FROM t"},
    {"SELECT a, (SELECT b FROM u WHERE x = a AND y < 21) FROM t"},
    {"SELECT tt.a, (SELECT tt.b * 10 + uu.y FROM u uu WHERE uu.x = tt.a AND uu.y < 21) AS v FROM t tt"},
    {"SELECT a, (SELECT MAX(y) + t.b FROM u WHERE x = t.a) FROM t"},
    {"SELECT a, (SELECT COUNT(*) + b FROM u WHERE x = a) FROM t"},
    {"SELECT a, (SELECT MIN(t.b * y) FROM u) FROM t"},
    {"SELECT a, (SELECT t.b FROM u GROUP BY x HAVING x = t.a) FROM t"},
    {"SELECT DISTINCT (SELECT t.b FROM u WHERE x = 1) FROM t"},
    {"SELECT a, (SELECT t.a FROM u WHERE x = 1) + 1 FROM t"},
    // A scalar sub-query in WHERE.
    {"SELECT a FROM t WHERE (SELECT MAX(t.b + y) FROM u WHERE x = a) > 21"},
    {"SELECT a FROM t WHERE b = (SELECT COUNT(*) + t.a - 1 FROM u WHERE x = t.a)"},
    // In HAVING, reading a grouped column.
    {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING a IN (SELECT a FROM u)"},
    {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) IN (SELECT t.a - x + 1 FROM u WHERE x = 1)"},
    {"SELECT a FROM t GROUP BY a HAVING EXISTS (SELECT t.a FROM u WHERE x = t.a)"},
    // Around a join (the sub-query reads the join's row) or a derived table.
    {"SELECT t.a, u.y FROM t JOIN u ON t.a = u.x WHERE u.y - 20 IN (SELECT t.b - v.x FROM u v WHERE v.x = t.a)"},
    {"SELECT t.a, u.y, (SELECT t.b + u.y + v.x FROM u v WHERE v.x = 5) FROM t LEFT JOIN u ON t.a = u.x"},
    {"SELECT t.a, u.y FROM t, u WHERE t.a = u.x AND EXISTS (SELECT t.b FROM u v WHERE v.y = u.y + 1)"},
    {"SELECT d.a, (SELECT d.b + y FROM u WHERE x = d.a AND y < 21) FROM (SELECT a, b FROM t WHERE a > 1) d"},
    // Nested two levels, each reading the level around it in its select list.
    {"SELECT a FROM t WHERE b IN (SELECT t.a + (SELECT MAX(u2.y) - u.y FROM u u2 WHERE u2.x = u.x) FROM u"
     " WHERE u.x = t.a)"},
    {"SELECT a, (SELECT (SELECT u.x + u2.y FROM u u2 WHERE u2.x = u.x AND u2.y < 21) FROM u"
     " WHERE u.x = t.a AND u.y < 21) FROM t"},
    {"SELECT a, (SELECT t.b + (SELECT COUNT(*) FROM u u2 WHERE u2.y > u.y) FROM u WHERE u.x = t.a AND u.y < 21)"
     " FROM t"},
};

class CorrelatedSelectListTest : public SqliteQueryFixture {
 protected:
  void SetUp() override {
    SqliteQueryFixture::SetUp();
    Create("t", "CREATE TABLE t (a INTEGER, b INTEGER)",
           "INSERT INTO t VALUES (1, 1), (2, 3), (3, 3), (NULL, 2), (4, NULL), (2, 2)");
    Create("u", "CREATE TABLE u (x INTEGER, y INTEGER)",
           "INSERT INTO u VALUES (1, 10), (2, 20), (2, 21), (3, NULL), (NULL, 5), (5, 1)");
  }
};

// A disk table's rows are tested in its scan, a memory table's as well: the
// sub-query reads the row around it from the scanning cursor there, and from the
// join's operator around a join.
INSTANTIATE_TEST_SUITE_P(Kinds, CorrelatedSelectListTest, ::testing::Values("MEMORY", "DISK"));

TEST_P(CorrelatedSelectListTest, RowsAgreeWithSQLite) {
  for (const SelectListCase& c : kSelectListCases) {
    SCOPED_TRACE(c.Sql);
    std::vector<std::string> theirs = Theirs(c.Theirs != nullptr ? c.Theirs : c.Sql);
    ASSERT_TRUE(theirs.empty() || theirs.front().rfind("sqlite error", 0) != 0) << theirs.front();
    std::sort(theirs.begin(), theirs.end());
    CheckRuns(c.Sql, 2, [&](const auto& Error, std::vector<std::string>& Ours) {
      EXPECT_EQ(Error.first, 0) << Error.second;
      std::sort(Ours.begin(), Ours.end());
      EXPECT_EQ(Ours, theirs);
    });
  }
}

// A column that neither the sub-query nor the query around it has is refused: in
// the select list of a scalar sub-query as in a query of its own; a sub-query of
// a condition that reads such a column applies nowhere.
TEST_P(CorrelatedSelectListTest, AColumnOfNoQueryIsRefused) {
  struct Refused {
    const char* Sql;
    std::int32_t Code;
  };
  for (const Refused& c : {Refused{"SELECT a, (SELECT zz.b FROM u) FROM t", 30327},
                           Refused{"SELECT a, (SELECT zz FROM u) FROM t", 10305},
                           Refused{"SELECT a FROM t WHERE a IN (SELECT zz.b FROM u)", 30144},
                           Refused{"SELECT a FROM t WHERE EXISTS (SELECT zz FROM u)", 30144}}) {
    SCOPED_TRACE(c.Sql);
    CheckRuns(c.Sql, 1, [&](const auto& Error, const std::vector<std::string>&) { EXPECT_EQ(Error.first, c.Code); });
  }
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
