// The names a derived table puts in scope, against SQLite on the same rows: outside
// it only its alias is known, so a qualified name or star of a table inside it
// reaches the outer query's table of that name, or is refused where the outer
// query has none. Inside it its own tables keep their names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/components/ZDXQuery.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqliteQueryFixture.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

struct ScopeCase {
  std::string Sql;
  std::string Names;  // the dataset's field names, blank-separated
};

const ScopeCase kShown[] = {
    // The outer b is the only b: its key pairs with d's.
    {"SELECT * FROM (SELECT * FROM a JOIN b USING (k)) d JOIN b USING (k) ORDER BY 1, 2, 3, 4", "k v w w_1"},
    {"SELECT b.k, b.w, d.w FROM (SELECT * FROM a JOIN b USING (k)) d JOIN b USING (k) ORDER BY 1, 2, 3",
     "k w w_1"},
    // A qualified star's column is named as in the join, where d's w came first.
    {"SELECT b.* FROM (SELECT * FROM a JOIN b USING (k)) d JOIN b USING (k) ORDER BY 1, 2", "k w_1"},
    {"SELECT b.w FROM (SELECT * FROM b) d, b ORDER BY 1", "w"},
    {"SELECT d.w, b.w FROM (SELECT * FROM b) d, b WHERE b.k = d.k ORDER BY 1, 2", "w w_1"},
    {"SELECT b.w FROM (SELECT * FROM b) d JOIN b ON b.k = d.k WHERE b.w > 300 ORDER BY b.w", "w"},
    {"SELECT b.w FROM (SELECT DISTINCT k FROM b ORDER BY k) d JOIN b USING (k) ORDER BY 1", "w"},
    {"SELECT b.k, COUNT(*) AS n FROM (SELECT * FROM a JOIN b USING (k)) d JOIN b USING (k) GROUP BY b.k "
     "ORDER BY b.k",
     "k n"},
    // An inner alias the same as an outer table's name names the inner table
    // only inside.
    {"SELECT b.w FROM (SELECT * FROM a b) d JOIN b USING (k) ORDER BY 1", "w"},
    {"SELECT b.* FROM (SELECT b.k, b.v FROM a b WHERE b.v > 10) d JOIN b USING (k) ORDER BY 1, 2", "k w"},
    {"SELECT d.v, b.w FROM (SELECT * FROM a b) d JOIN b ON b.k = d.k ORDER BY 1, 2", "v w"},
    // The alias names the derived table's columns, however deep.
    {"SELECT d.k, d.v FROM (SELECT x.k, x.v FROM a x WHERE x.v > 10) d ORDER BY 1, 2", "k v"},
    {"SELECT e.* FROM (SELECT * FROM (SELECT * FROM a) d) e ORDER BY 1, 2", "k v"},
};

// Each names a table that is only inside a derived table.
const char* const kRefused[] = {
    "SELECT x.* FROM (SELECT * FROM a x) d",
    "SELECT x.k FROM (SELECT * FROM a x) d",
    "SELECT a.k FROM (SELECT * FROM a) d",
    "SELECT * FROM (SELECT * FROM a x) d WHERE x.k = 1",
    "SELECT d.k FROM (SELECT * FROM a x) d ORDER BY x.v",
    "SELECT a.v FROM (SELECT * FROM a JOIN b USING (k)) d JOIN b USING (k)",
    "SELECT b.v FROM (SELECT * FROM a b) d JOIN b USING (k)",
    "SELECT d.k FROM (SELECT * FROM (SELECT * FROM a) d) e",
    "SELECT x.k FROM (SELECT DISTINCT * FROM a x ORDER BY v) d",
    "SELECT x.k FROM (SELECT * FROM a x) d JOIN b ON b.k = d.k GROUP BY x.k",
    "SELECT DISTINCT x.* FROM (SELECT * FROM a x) d JOIN b ON b.k = d.k ORDER BY 1",
    "SELECT d.k FROM (SELECT * FROM a x) d GROUP BY x.k",
    "SELECT x.k, COUNT(*) AS n FROM (SELECT * FROM a x) d GROUP BY d.k",
    "SELECT * FROM (SELECT * FROM (SELECT * FROM a x) d ORDER BY x.k) e",
    "SELECT e.k FROM (SELECT DISTINCT d.k FROM (SELECT * FROM a x) d) e JOIN b ON b.k = x.k",
};

class DerivedTableScopeTest : public SqliteQueryFixture {
 protected:
  void SetUp() override {
    SqliteQueryFixture::SetUp();
    Create("a", "CREATE TABLE a (k INTEGER, v INTEGER)",
           "INSERT INTO a VALUES (1, 10), (2, 20), (2, 21), (NULL, 30), (4, 40)");
    Create("b", "CREATE TABLE b (k INTEGER, w INTEGER)",
           "INSERT INTO b VALUES (2, 200), (3, 300), (NULL, 400), (4, 410), (4, 411)");
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, DerivedTableScopeTest, ::testing::Values("MEMORY"));

TEST_P(DerivedTableScopeTest, OuterNamesAgreeWithSQLite) {
  for (const ScopeCase& c : kShown) {
    SCOPED_TRACE(c.Sql);
    const std::vector<std::string> theirs = Theirs(c.Sql);
    ASSERT_FALSE(!theirs.empty() && theirs.front().rfind("sqlite error", 0) == 0) << theirs.front();
    ExpectShown(c.Sql, c.Names, theirs);
  }
}

TEST_P(DerivedTableScopeTest, InnerTableNamesAreRefusedOutside) {
  for (const char* sql : kRefused) {
    SCOPED_TRACE(sql);
    const std::vector<std::string> theirs = Theirs(sql);
    ASSERT_TRUE(!theirs.empty() && theirs.front().rfind("sqlite error", 0) == 0);
    CheckRuns(sql, 2, [](const std::pair<std::int32_t, std::string>& Error, const std::vector<std::string>&) {
      EXPECT_NE(Error.first, 0) << Error.second;
    });
  }
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
