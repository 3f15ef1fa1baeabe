// Joins on USING and NATURAL joins, through a query component, against SQLite on
// the same rows (keys NULL, repeated and without a partner on either side). A
// USING column is one column of the joined rows: a * shows it once, first, then
// the left input's other columns, then the right's, whether the inputs are base
// tables or derived tables; a bare name of it is the left column, in a right
// outer join the right one, and in a full outer join the one of the two that is
// not NULL (COALESCE), in the select list, WHERE, GROUP BY and ORDER BY alike.
// Qualified (d.k, b.k, d.*, b.*) each side's column is its own. Every query
// orders its rows completely; each is opened twice, the second run on its kept
// statement, and once more for a live result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/components/ZDXQuery.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqliteQueryFixture.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

struct UsingCase {
  std::string Sql;
  std::string Names;  // the dataset's field names, blank-separated
  // The same query as SQLite is asked it, where SQLite departs from the
  // standard: its star keeps the left input's column order (the USING column
  // where the left input has it), and in a right or full outer join its
  // qualified star shows the USING column's COALESCE for the key. Empty: Sql.
  std::string Theirs{};
};

// The join kinds, each case of the table below run for every one of them: {J}
// in a case stands for the kind.
const char* const kJoins[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};

const UsingCase kCases[] = {
    // A * shows the USING columns once, first, then the left input's others,
    // then the right's.
    {"SELECT * FROM a {J} b USING (k) ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM (SELECT k, v FROM a) d {J} b USING (k) ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM a {J} (SELECT w, k FROM b) e USING (k) ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM (SELECT v, k FROM a) d {J} (SELECT k, w FROM b) e USING (k) ORDER BY 1, 2, 3", "k v w",
     "SELECT k, v, w FROM (SELECT v, k FROM a) d {J} (SELECT k, w FROM b) e USING (k) ORDER BY 1, 2, 3"},
    {"SELECT * FROM (SELECT v AS x, k FROM a WHERE v > 10) d {J} b USING (k) ORDER BY 1, 2, 3", "k x w",
     "SELECT k, x, w FROM (SELECT v AS x, k FROM a WHERE v > 10) d {J} b USING (k) ORDER BY 1, 2, 3"},
    {"SELECT * FROM p {J} q USING (k, j) ORDER BY 1, 2, 3, 4", "k j v w"},
    {"SELECT * FROM p {J} q USING (j) ORDER BY 1, 2, 3, 4, 5", "j k v k_1 w",
     "SELECT j, p.k, v, q.k, w FROM p {J} q USING (j) ORDER BY 1, 2, 3, 4, 5"},
    {"SELECT * FROM (SELECT j, v, k FROM p) d {J} q USING (k, j) ORDER BY 1, 2, 3, 4", "k j v w",
     "SELECT k, j, v, w FROM (SELECT j, v, k FROM p) d {J} q USING (k, j) ORDER BY 1, 2, 3, 4"},
    {"SELECT * FROM (SELECT * FROM a {J} b USING (k)) d ORDER BY 1, 2, 3", "k v w"},
    {"SELECT d.* FROM (SELECT * FROM a {J} b USING (k)) d ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM (SELECT * FROM a {J} b USING (k)) d JOIN q USING (k) ORDER BY 1, 2, 3, 4, 5", "k v w j w_1"},
    // A qualified star shows its own side's columns, the key among them.
    {"SELECT d.*, b.* FROM (SELECT k, v FROM a) d {J} b USING (k) ORDER BY 1, 2, 3, 4", "k v k_1 w",
     "SELECT d.k, d.v, b.k, b.w FROM (SELECT k, v FROM a) d {J} b USING (k) ORDER BY 1, 2, 3, 4"},
    {"SELECT b.*, a.* FROM a {J} b USING (k) ORDER BY 1, 2, 3, 4", "k w k_1 v",
     "SELECT b.k, b.w, a.k, a.v FROM a {J} b USING (k) ORDER BY 1, 2, 3, 4"},
    {"SELECT a.*, k FROM a {J} b USING (k) ORDER BY 1, 2, 3", "k v k_1",
     "SELECT a.k, a.v, k FROM a {J} b USING (k) ORDER BY 1, 2, 3"},
    {"SELECT d.k, b.k, v FROM (SELECT k, v FROM a) d {J} b USING (k) ORDER BY 1, 2, 3", "k k_1 v"},
    // The bare name in the select list, GROUP BY and ORDER BY.
    {"SELECT k, v, w FROM a {J} b USING (k) ORDER BY k, v, w", "k v w"},
    {"SELECT k, COUNT(*) AS n FROM a {J} b USING (k) GROUP BY k ORDER BY k", "k n"},
    {"SELECT COUNT(*) AS n, MIN(v) AS m FROM a {J} b USING (k) GROUP BY k ORDER BY k DESC", "n m"},
    {"SELECT v, w FROM a {J} b USING (k) ORDER BY k DESC, v, w", "v w"},
    {"SELECT DISTINCT k FROM a {J} b USING (k) ORDER BY k", "k"},
    {"SELECT k, COUNT(*) AS n FROM (SELECT k, v FROM a) d {J} b USING (k) GROUP BY k ORDER BY k", "k n"},
    {"SELECT k, j, COUNT(*) AS n FROM p {J} q USING (k, j) GROUP BY k, j ORDER BY k, j", "k j n"},
    {"SELECT k + 1 AS x, w FROM a {J} b USING (k) ORDER BY 1, 2", "x w"},
    {"SELECT k, SUM(w) AS s FROM a {J} b USING (k) GROUP BY k HAVING COUNT(*) > 1 ORDER BY k", "k s"},
    // The bare name in WHERE.
    {"SELECT * FROM a {J} b USING (k) WHERE k > 1 ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM a {J} b USING (k) WHERE k IS NULL ORDER BY 1, 2, 3", "k v w"},
    {"SELECT v, w FROM a {J} b USING (k) WHERE k = 3 OR v = 10 ORDER BY 1, 2", "v w"},
    // A join on a USING join's column pairs with that one column.
    {"SELECT * FROM a {J} b USING (k) {J} q USING (k) ORDER BY 1, 2, 3, 4, 5", "k v w j w_1"},
    {"SELECT k, COUNT(*) AS n FROM a {J} b USING (k) {J} q USING (k) GROUP BY k ORDER BY k", "k n"},
    {"SELECT * FROM q {J} (a {J} b USING (k)) USING (k) ORDER BY 1, 2, 3, 4, 5", "k j w v w_1"},
    // NATURAL joins pair the columns of one name alike.
    {"SELECT * FROM a NATURAL {J} b ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM (SELECT k, v FROM a) d NATURAL {J} b ORDER BY 1, 2, 3", "k v w"},
    {"SELECT * FROM p NATURAL {J} (SELECT w, j, k FROM q) e ORDER BY 1, 2, 3, 4", "k j v w"},
    {"SELECT * FROM (SELECT v, j, k FROM p) d NATURAL {J} q ORDER BY 1, 2, 3, 4", "j k v w",
     "SELECT j, k, v, w FROM (SELECT v, j, k FROM p) d NATURAL {J} q ORDER BY 1, 2, 3, 4"},
    {"SELECT k, COUNT(*) AS n FROM a NATURAL {J} b GROUP BY k ORDER BY k", "k n"},
};

class UsingJoinTest : public SqliteQueryFixture {
 protected:
  void SetUp() override {
    SqliteQueryFixture::SetUp();
    Create("a", "CREATE TABLE a (k INTEGER, v INTEGER)",
           "INSERT INTO a VALUES (1, 10), (2, 20), (2, 21), (NULL, 30), (4, 40), (NULL, 31)");
    Create("b", "CREATE TABLE b (k INTEGER, w INTEGER)",
           "INSERT INTO b VALUES (2, 200), (3, 300), (3, 301), (NULL, 400), (4, 410)");
    Create("p", "CREATE TABLE p (k INTEGER, j INTEGER, v INTEGER)",
           "INSERT INTO p VALUES (1, 1, 1), (1, 2, 2), (2, 1, 3), (NULL, 1, 4), (2, NULL, 5), (1, 1, 6)");
    Create("q", "CREATE TABLE q (k INTEGER, j INTEGER, w INTEGER)",
           "INSERT INTO q VALUES (1, 1, 10), (1, 1, 11), (2, 2, 12), (NULL, 1, 13), (2, NULL, 14), (3, 1, 15)");
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, UsingJoinTest, ::testing::Values("MEMORY"));

TEST_P(UsingJoinTest, NamesAndRowsAgreeWithSQLite) {
  for (const UsingCase& c : kCases) {
    for (const char* join : kJoins) {
      const auto kind = [&](std::string Sql) {
        for (std::size_t at; (at = Sql.find("{J}")) != std::string::npos;) Sql.replace(at, 3, join);
        return Sql;
      };
      const std::string sql = kind(c.Sql);
      SCOPED_TRACE(sql);
      const std::vector<std::string> theirs = Theirs(kind(c.Theirs.empty() ? c.Sql : c.Theirs));
      ASSERT_FALSE(!theirs.empty() && theirs.front().rfind("sqlite error", 0) == 0) << theirs.front();
      ExpectShown(sql, c.Names, theirs);
    }
  }
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
