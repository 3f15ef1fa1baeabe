// Output columns of one name (a, a + 1 AS a; t.a, t.a; an alias that is an input
// column's name) and ORDER BY over them, through a query component, against
// SQLite on the same rows. The dataset names such columns as a join's star names
// its clashing columns (a, a_1, a_12), the first keeping its name. ORDER BY takes
// a position as that output column, a bare name first as the first output
// column of that AS name, as SQLite does, and else as an input column. WHERE
// takes a name as an input column before an alias; the query around a derived
// table takes it as one of the derived table's output columns, and a join shows
// those columns under their names (its star, a natural join's pairs). Every
// query orders its rows completely (rows that tie are equal), so the rows are
// compared in order; each query is opened twice, the second run on its kept
// statement, and once more for a live result. A bare name in ORDER BY or GROUP
// BY that two input columns carry is refused (10404), where SQLite finds it
// ambiguous, unless both are one column: a USING or natural join's pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "support/ZDXTestSupport.h"
#include "tests/sql/OperatorTableFixture.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqliteQueryFixture.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

struct NamesCase {
  const char* Sql;
  std::vector<std::string> Names;  // the dataset's field names
};

const NamesCase kCases[] = {
    // Two columns of one name, by position and by name.
    {"SELECT a, a + 1 AS a FROM t ORDER BY 1", {"a", "a_1"}},
    {"SELECT a, -a AS a FROM t ORDER BY a", {"a", "a_1"}},
    {"SELECT a, b AS a FROM t ORDER BY 2", {"a", "a_1"}},
    {"SELECT b, a AS b FROM t ORDER BY b, 1", {"b", "b_1"}},
    {"SELECT t.a, t.a FROM t, u WHERE t.a = u.a ORDER BY 1", {"a", "a_1"}},
    {"SELECT a + 1 AS x, a + 2 AS x FROM t ORDER BY x", {"x", "x_1"}},
    {"SELECT b + 1 AS x, -b AS x FROM t ORDER BY 2", {"x", "x_1"}},
    {"SELECT a AS x, b AS x, s AS x FROM t ORDER BY 3", {"x", "x_1", "x_12"}},
    {"SELECT a AS x, a AS y FROM t ORDER BY y, x", {"x", "y"}},
    // An alias that is an input column's name: the alias wins a bare name.
    {"SELECT a + 1 AS b FROM t ORDER BY 1", {"b"}},
    {"SELECT -a AS b FROM t ORDER BY b", {"b"}},
    {"SELECT -a AS b FROM t ORDER BY t.b", {"b"}},
    {"SELECT s AS a, a AS s FROM t ORDER BY a", {"a", "s"}},
    {"SELECT s AS a, a AS s FROM t ORDER BY s DESC, a", {"a", "s"}},
    // An input column that is not shown.
    {"SELECT a FROM t ORDER BY b", {"a"}},
    {"SELECT -a AS c FROM t ORDER BY b DESC", {"c"}},
    // Grouping and DISTINCT.
    {"SELECT a, COUNT(*) AS a FROM t GROUP BY a ORDER BY 1", {"a", "a_1"}},
    {"SELECT a, COUNT(*) AS a FROM t GROUP BY a ORDER BY a DESC, 1", {"a", "a_1"}},
    {"SELECT a AS g, SUM(b) AS b FROM t GROUP BY a ORDER BY b", {"g", "b"}},
    {"SELECT DISTINCT a, a + 1 AS a FROM t ORDER BY 2", {"a", "a_1"}},
    {"SELECT DISTINCT -a AS b FROM t ORDER BY b", {"b"}},
    {"SELECT DISTINCT COUNT(*) AS a, a FROM t GROUP BY a ORDER BY a, 2", {"a", "a_1"}},
    // Set operations take the first input's names, and its AS names for ORDER BY.
    {"SELECT a, b AS a FROM t UNION SELECT a, c FROM u ORDER BY 2", {"a", "a_1"}},
    {"SELECT a AS x FROM t UNION ALL SELECT c FROM u ORDER BY x", {"x"}},
    {"SELECT a, -a AS a FROM t UNION SELECT c, a FROM u ORDER BY 2, 1", {"a", "a_1"}},
    {"SELECT a, b AS a FROM t UNION SELECT a, c FROM u ORDER BY a", {"a", "a_1"}},
    {"SELECT a AS x, a AS y FROM t UNION SELECT a, c FROM u ORDER BY y, x", {"x", "y"}},
    {"SELECT b, a AS b FROM t UNION ALL SELECT c, a FROM u ORDER BY b, 1", {"b", "b_1"}},
    // A name the first input shows twice: one column shown twice, a USING pair,
    // a * (the first it shows) or an AS name.
    {"SELECT a, a FROM t UNION SELECT a, c FROM u ORDER BY a, 2", {"a", "a_1"}},
    {"SELECT t.a, u.a FROM t JOIN u USING (a) UNION SELECT a, c FROM u ORDER BY a, 2", {"a", "a_1"}},
    {"SELECT * FROM t, u WHERE t.a = u.a UNION SELECT a, b, s, a, b FROM t ORDER BY a, 2, 3, 4, 5",
     {"a", "b", "s", "a_1", "c"}},
    {"SELECT t.a AS a, u.a FROM t, u WHERE t.a = u.a UNION SELECT a, c FROM u ORDER BY a, 2", {"a", "a_1"}},
    // A derived table of two columns of one name, and a join's star.
    {"SELECT * FROM (SELECT a, -a AS a FROM t) d ORDER BY 2", {"a", "a_1"}},
    {"SELECT * FROM (SELECT b, a, b FROM t) d ORDER BY 1", {"b", "a", "b_1"}},
    {"SELECT DISTINCT b, a, b FROM t ORDER BY 2, 1", {"b", "a", "b_1"}},
    {"SELECT DISTINCT COUNT(*) AS n, a, COUNT(*) AS n FROM t GROUP BY a ORDER BY 2", {"n", "a", "n_1"}},
    {"SELECT * FROM t, u WHERE t.a = u.a ORDER BY b, c", {"a", "b", "s", "a_1", "c"}},
    // A derived table's columns under each other's names: a name from the
    // query above is one of its output columns.
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d ORDER BY a", {"b", "a"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d ORDER BY b, a", {"b", "a"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d ORDER BY d.a", {"b", "a"}},
    {"SELECT * FROM (SELECT a AS x, b AS a FROM t) d ORDER BY a", {"x", "a"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d WHERE a > 10 ORDER BY 2", {"b", "a"}},
    {"SELECT b FROM (SELECT a AS b, b AS a FROM t) d WHERE a > 10 ORDER BY a", {"b"}},
    // WHERE names the input columns, not the select list's AS names.
    {"SELECT a AS b, b AS c FROM t WHERE b > 10 ORDER BY 1", {"b", "c"}},
    {"SELECT a AS b FROM t WHERE b > 10 ORDER BY 1", {"b"}},
    {"SELECT b AS a FROM t WHERE a = 2 ORDER BY 1", {"a"}},
    {"SELECT u.c AS a FROM t, u WHERE t.a = u.a ORDER BY 1", {"a"}},
    {"SELECT t.a AS c, u.c AS a FROM t, u WHERE t.a = u.a ORDER BY 1, 2", {"c", "a"}},
    // A join shows a derived table's columns by the names the derived table
    // shows, and a natural join pairs them by those names.
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d, (SELECT a AS c, c AS a FROM u) e"
     " WHERE d.b = e.c ORDER BY 1, 2, 4",
     {"b", "a", "c", "a_1"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d, u"
     " WHERE d.b = u.a ORDER BY 1, 2, 4",
     {"b", "a", "a_1", "c"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d JOIN u ON d.b = u.a"
     " ORDER BY 1, 2, 4",
     {"b", "a", "a_1", "c"}},
    {"SELECT * FROM u, (SELECT a AS b, b AS a FROM t) d"
     " WHERE d.b = u.a ORDER BY 1, 2, 4",
     {"a", "c", "b", "a_1"}},
    {"SELECT * FROM (SELECT a AS x, b AS y FROM t) d, u"
     " WHERE d.x = u.a ORDER BY 1, 2, 4",
     {"x", "y", "a", "c"}},
    {"SELECT * FROM (SELECT b AS y, a AS x FROM t) d, u"
     " WHERE d.x = u.a ORDER BY 1, 2, 4",
     {"y", "x", "a", "c"}},
    {"SELECT * FROM (SELECT b, a FROM t) d, u WHERE d.a = u.a ORDER BY 1, 2, 4", {"b", "a", "a_1", "c"}},
    {"SELECT d.*, u.c FROM (SELECT a AS b, b AS a FROM t) d, u"
     " WHERE d.b = u.a ORDER BY 1, 2, 3",
     {"b", "a", "c"}},
    {"SELECT * FROM (SELECT a AS b, b AS a FROM t) d, u"
     " WHERE d.b = u.a AND d.a > 5 ORDER BY 1, 2, 4",
     {"b", "a", "a_1", "c"}},
    {"SELECT x, b, u.a, c FROM (SELECT a AS x, b FROM t) d NATURAL JOIN u"
     " ORDER BY 1, 2, 3, 4",
     {"x", "b", "a", "c"}},
    {"SELECT d.c, d.a FROM (SELECT b AS c, a FROM t) d NATURAL JOIN u ORDER BY 1, 2", {"c", "a"}},
    {"SELECT d.c, d.a FROM (SELECT c, a FROM u) d NATURAL JOIN u ORDER BY 1, 2", {"c", "a"}},
    {"SELECT * FROM (SELECT a AS x FROM t) d LEFT JOIN u ON d.x = u.a ORDER BY 1, 3", {"x", "a", "c"}},
    // A column a derived table reads but does not show renames no column of the
    // join: u.a stays a beside the t.a of the derived table's WHERE.
    {"SELECT * FROM (SELECT b, s FROM t WHERE a > 1) d, u WHERE d.b > u.c ORDER BY 1, 2, 3, 4", {"b", "s", "a", "c"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d JOIN u ON d.b > u.c ORDER BY 1, 2, 3", {"b", "a", "c"}},
    {"SELECT * FROM u, (SELECT b, s FROM t WHERE a > 1) d WHERE d.b > u.c ORDER BY 1, 2, 3, 4", {"a", "c", "b", "s"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d, (SELECT c, a FROM u) e WHERE d.b > e.c ORDER BY 1, 2, 3",
     {"b", "c", "a"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d JOIN u ON d.b > u.c JOIN t ON t.a = u.a"
     " ORDER BY 1, 2, 3, 4, 5, 6",
     {"b", "a", "c", "a_1", "b_1", "s"}},
    // Nor is it a column of the query around it: a names x.a alone.
    {"SELECT a FROM (SELECT a, b FROM t) x JOIN (SELECT c FROM u) y ON x.b > y.c ORDER BY 1", {"a"}},
    {"SELECT c, a FROM (SELECT c FROM u) y JOIN (SELECT a, b FROM t) x ON x.b > y.c ORDER BY 1, 2", {"c", "a"}},
    {"SELECT c, a FROM (SELECT c FROM u) y, (SELECT a, b FROM t) x WHERE x.b > y.c AND a = 2 ORDER BY 1, 2",
     {"c", "a"}},
    // So too beside an outer join, and where the derived table reads it from
    // one nested in it.
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d LEFT JOIN u ON d.b > u.c * 2 ORDER BY 1, 2, 3", {"b", "a", "c"}},
    {"SELECT * FROM u LEFT JOIN (SELECT b FROM t WHERE a > 1) d ON d.b > u.c * 2 ORDER BY 1, 2, 3", {"a", "c", "b"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d RIGHT JOIN u ON d.b > u.c * 2 ORDER BY 1, 2, 3", {"b", "a", "c"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d FULL JOIN u ON d.b > u.c * 2 ORDER BY 1, 2, 3", {"b", "a", "c"}},
    {"SELECT * FROM (SELECT b FROM t WHERE a > 1) d CROSS JOIN u ORDER BY 1, 2, 3", {"b", "a", "c"}},
    {"SELECT * FROM (SELECT b FROM (SELECT a, b FROM t) e WHERE a > 1) d, u WHERE d.b > u.c ORDER BY 1, 2, 3",
     {"b", "a", "c"}},
    {"SELECT a FROM (SELECT b FROM (SELECT a, b FROM t) e WHERE a > 1) d, u WHERE d.b > u.c ORDER BY 1", {"a"}},
    {"SELECT a, COUNT(*) AS n FROM (SELECT b FROM t WHERE a > 1) d, u WHERE d.b > u.c GROUP BY a ORDER BY a",
     {"a", "n"}},
    // In a sub-query, a bare name its derived table does not show is a column
    // of the query around it.
    {"SELECT * FROM u WHERE EXISTS (SELECT 1 FROM (SELECT b FROM t) d WHERE d.b > 25 AND a = 2) ORDER BY 1, 2",
     {"a", "c"}},
    {"SELECT * FROM u WHERE EXISTS (SELECT b FROM (SELECT b FROM t) d WHERE d.b > 25 AND a = 2) ORDER BY 1, 2",
     {"a", "c"}},
    {"SELECT u.a, (SELECT MAX(b) FROM (SELECT b FROM t) d WHERE d.b > 25 AND a = 2) AS m FROM u ORDER BY 1, 2",
     {"a", "m"}},
    // Nor does a natural join pair it: no column is common, every row pairs.
    {"SELECT * FROM (SELECT b, s FROM t WHERE a > 1) d NATURAL JOIN u ORDER BY 1, 2, 3, 4", {"b", "s", "a", "c"}},
    {"SELECT * FROM u NATURAL JOIN (SELECT b, s FROM t WHERE a > 1) d ORDER BY 1, 2, 3, 4", {"a", "c", "b", "s"}},
    {"SELECT * FROM (SELECT b, s FROM t WHERE a > 1) d NATURAL LEFT JOIN u ORDER BY 1, 2, 3, 4",
     {"b", "s", "a", "c"}},
    {"SELECT * FROM (SELECT MAX(b) AS m FROM t GROUP BY a) d NATURAL JOIN u ORDER BY 1, 2, 3", {"m", "a", "c"}},
    {"SELECT * FROM (SELECT a AS x, b AS y FROM t ORDER BY b) d, u"
     " WHERE d.x = u.a ORDER BY 1, 2, 4",
     {"x", "y", "a", "c"}},
};

class DuplicateOutputNamesTest : public SqliteQueryFixture {
 protected:
  void SetUp() override {
    SqliteQueryFixture::SetUp();
    Create("t", "CREATE TABLE t (a INTEGER, b INTEGER, s VARCHAR(5))",
           "INSERT INTO t VALUES (1, 30, 'x'), (2, 20, 'y'), (3, 10, 'z'), (2, 5, 'w'), (NULL, 40, 'v')");
    Create("u", "CREATE TABLE u (a INTEGER, c INTEGER)", "INSERT INTO u VALUES (2, 7), (3, 8), (3, 9)");
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, DuplicateOutputNamesTest, ::testing::Values("MEMORY"));

TEST_P(DuplicateOutputNamesTest, NamesAndRowsAgreeWithSQLite) {
  for (const NamesCase& c : kCases) {
    SCOPED_TRACE(c.Sql);
    std::string expectedNames;
    for (const std::string& n : c.Names) expectedNames += (expectedNames.empty() ? "" : " ") + n;
    ExpectShown(c.Sql, expectedNames, Theirs(c.Sql));
  }
}

// Ambiguous: SQLite refuses the name as ambiguous (but for a set operation's
// ORDER BY, which takes the first), and the engine with 10404.
struct AmbiguityCase {
  const char* Sql;
  bool Ambiguous;
  // SQLite's message; nil where SQLite answers (a set operation's ORDER BY takes
  // the first output column of the name, as an alias).
  const char* Theirs = "ambiguous column name: a";
};

const AmbiguityCase kAmbiguityCases[] = {
    {"SELECT t.a, u.a FROM t, u WHERE t.a = u.a ORDER BY a", true},
    {"SELECT t.b, u.c FROM t, u WHERE t.a = u.a ORDER BY a", true},
    {"SELECT t.b FROM t JOIN u ON t.a = u.a ORDER BY a DESC", true},
    {"SELECT t.b FROM t LEFT JOIN u ON t.a = u.a ORDER BY b, a", true},
    {"SELECT t.a, COUNT(*) FROM t, u WHERE t.a = u.a GROUP BY t.a ORDER BY a", true},
    {"SELECT COUNT(*) FROM t, u GROUP BY a", true},
    {"SELECT t.a, COUNT(*) FROM t, u GROUP BY t.a, a", true},
    {"SELECT x.b, y.b FROM t x, t y WHERE x.a = y.a ORDER BY a, 1, 2", true},
    {"SELECT t.a, u.a FROM t, u WHERE t.a = u.a UNION SELECT a, c FROM u ORDER BY a", true, nullptr},
    {"SELECT x.a, y.a FROM t x, t y WHERE x.b = y.b EXCEPT SELECT a, c FROM u ORDER BY a", true, nullptr},
    {"SELECT t.a, u.a FROM t, u UNION ALL SELECT a, c FROM u ORDER BY a DESC, 1", true, nullptr},
    {"SELECT d.a, u.a FROM (SELECT a FROM t) d, u WHERE d.a = u.a UNION SELECT a, c FROM u ORDER BY a", true,
     nullptr},
    {"SELECT t.a, u.a FROM t, u WHERE t.a = u.a UNION SELECT a, c FROM u UNION SELECT a, b FROM t ORDER BY a, 2",
     true, nullptr},
    {"SELECT x.a, y.a FROM t x, t y WHERE x.b = y.b EXCEPT SELECT a, c FROM u UNION ALL SELECT a, b FROM t"
     " UNION SELECT c, a FROM u ORDER BY a",
     true, nullptr},
    // Qualified, or an alias: one column.
    {"SELECT t.a, u.a FROM t, u WHERE t.a = u.a ORDER BY t.a, u.c", false},
    {"SELECT t.a AS a, u.c FROM t, u WHERE t.a = u.a ORDER BY a, u.c", false},
    {"SELECT t.a, u.a AS a FROM t, u WHERE t.a + 1 = u.a ORDER BY a, 1", false},
    {"SELECT t.a, u.a AS y FROM t, u WHERE t.a = u.a UNION SELECT a, c FROM u ORDER BY a, y", false},
    {"SELECT t.a, u.a AS y FROM t, u WHERE t.a = u.a UNION SELECT a, c FROM u UNION ALL SELECT a, b FROM t"
     " ORDER BY a, y",
     false},
    // A * names the columns it shows, as an AS does: the first so shown.
    {"SELECT * FROM t x, t y WHERE x.a = y.a ORDER BY a, 2, 5", false},
    {"SELECT * FROM t, u WHERE t.a = u.a ORDER BY a DESC, b, c", false},
    {"SELECT x.*, y.a FROM t x, t y WHERE x.a = y.a ORDER BY 2, a", false},
    // One column shown twice.
    {"SELECT a, a FROM t ORDER BY a, b", false},
    // A USING or natural join's column is one column: the left one, in a right
    // outer join the right one.
    {"SELECT t.b, u.c FROM t JOIN u USING (a) ORDER BY a, c", false},
    {"SELECT t.b, u.c FROM t NATURAL JOIN u ORDER BY a DESC, c", false},
    {"SELECT t.b, u.c FROM t LEFT JOIN u USING (a) ORDER BY a, b, c", false},
    {"SELECT u.c FROM t RIGHT JOIN u USING (a) ORDER BY a, c", false},
    {"SELECT x.b, y.b FROM t x JOIN t y USING (a) ORDER BY a, 1, 2", false},
    {"SELECT COUNT(*), MIN(b), MAX(c) FROM t JOIN u USING (a) GROUP BY a ORDER BY 3", false},
};

TEST_P(DuplicateOutputNamesTest, ANameOfTwoInputColumnsIsRefusedAsInSQLite) {
  for (const AmbiguityCase& c : kAmbiguityCases) {
    SCOPED_TRACE(c.Sql);
    const std::vector<std::string> theirs = Theirs(c.Sql);
    if (c.Ambiguous && c.Theirs != nullptr) {
      EXPECT_EQ(theirs, std::vector<std::string>{std::string("sqlite error: ") + c.Theirs});
    } else {
      ASSERT_FALSE(theirs.empty());
      EXPECT_EQ(theirs.front().find("sqlite error"), std::string::npos) << theirs.front();
    }
    CheckRuns(c.Sql, 2, [&](const auto& Error, const std::vector<std::string>& Ours) {
      if (c.Ambiguous) {
        EXPECT_EQ(Error.first, 10404);
        EXPECT_EQ(Error.second.rfind("Ambiguous field reference to 'a'", 0), 0u) << Error.second;
      } else {
        EXPECT_EQ(Error.first, 0) << Error.second;
        EXPECT_EQ(Ours, theirs);
      }
    });
  }
}

// Only a result's columns may share a name: a table's may not.
TEST_P(DuplicateOutputNamesTest, ATableOfTwoColumnsOfOneNameIsRefused) {
  TZDXQuery q;
  q.SetDatabaseName(FDatabase->Name());
  q.SQL().SetText("CREATE TABLE v (a INTEGER, A VARCHAR(5))");
  FMade.push_back("v");
  EXPECT_NE(MessageOf([&] { q.ExecSQL(); }).find("Duplicate name"), std::string::npos);
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
