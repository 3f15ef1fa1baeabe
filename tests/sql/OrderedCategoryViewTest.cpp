// A category's documents ordered by date, on a disk table with an index on the
// category and one on the date: the scan may be positioned by the category's
// index while the rows come in the date index's order, or read in date order and
// tested; whichever the planner takes, the rows are SQLite's, in SQLite's order,
// on a file opened multi-user and single-user, for a kept query whose parameter
// changes between runs (few matches, none, most), and with the table changed
// between runs.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "tests/sql/FileDatabaseTest.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqlitePeer.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

class OrderedCategoryViewTest : public sqltest::FileDatabaseTest {};

TEST_F(OrderedCategoryViewTest, ACategoryByDateAnswersAsSQLite) {
  constexpr int kRows = 2000;
  // Each query runs with every value of :C: a category of 2 % of the rows, the
  // first and the last, one no row has, and a bound that leaves most rows in the
  // ranges.
  const char* const queries[] = {
      "SELECT id, cat, dated FROM doc WHERE cat = :C ORDER BY dated",
      "SELECT id, dated FROM doc WHERE cat = :C ORDER BY dated DESC",
      "SELECT id FROM doc WHERE cat = :C AND dated >= 1000 ORDER BY dated",
      "SELECT id, cat FROM doc WHERE cat <> :C ORDER BY dated",
      "SELECT id FROM doc WHERE cat >= :C ORDER BY dated",
      "SELECT id FROM doc WHERE cat BETWEEN :C AND 46 ORDER BY dated",
  };
  const int params[] = {7, 0, 49, 50, 3};
  for (const bool multiUser : {true, false}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    const std::string name = multiUser ? "shared" : "single";
    CreateFile(name);
    TZDXDatabase db;
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(File(name));
    db.SetMultiUser(multiUser);
    db.Open();
    sqlitepeer::Lite lite;
    const std::string create = "CREATE TABLE doc (id INTEGER, cat INTEGER, dated INTEGER, pad VARCHAR(200))";
    Exec(name, create);
    lite.Exec(create);
    {
      TZDXTable t;
      t.SetDatabaseName(name);
      t.SetTableName("doc");
      t.Open();
      std::string values;
      for (int i = 0; i < kRows; ++i) {
        // Every day once, the days of a category spread over the table; now and
        // then a document without a category.
        const int dated = (i * 7919) % kRows;
        const bool noCat = i % 97 == 0;
        t.Append();
        t.FieldByName("ID").SetAsInteger(i);
        if (!noCat) t.FieldByName("CAT").SetAsInteger(i % 50);
        t.FieldByName("DATED").SetAsInteger(dated);
        t.FieldByName("PAD").SetAsString(std::string(150, 'p'));
        t.Post();
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " +
                  (noCat ? std::string("NULL") : std::to_string(i % 50)) + ", " + std::to_string(dated) + ")";
      }
      lite.Exec("INSERT INTO doc (id, cat, dated) VALUES " + values);
    }
    for (const char* ix : {"CREATE INDEX ix_cat ON doc (cat)", "CREATE INDEX ix_dated ON doc (dated)"}) {
      Exec(name, ix);
      lite.Exec(ix);
    }
    // The query run with :C as SQLite answers it.
    const auto compare = [&](TZDXQuery& q, const char* sql, int c) {
      SCOPED_TRACE(std::string(sql) + " with " + std::to_string(c));
      std::string lited = sql;
      lited.replace(lited.find(":C"), 2, std::to_string(c));
      std::vector<std::string> theirs = lite.Rows(lited);
      for (std::string& row : theirs) row = sqlitepeer::CanonicalRow(row);
      const std::string ours = OutcomeOf([&] {
        q.Close();
        q.ParamByName("C").SetAsInteger(c);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
          std::string row;
          for (int f = 0; f < q.Fields().Count(); ++f)
            row += (f == 0 ? "" : "|") + (q.Fields()[f].IsNull() ? std::string("NULL") : q.Fields()[f].AsString());
          out += sqlitepeer::CanonicalRow(row) + "\n";
        }
        return out;
      });
      std::string expected;
      for (const std::string& row : theirs) expected += row + "\n";
      EXPECT_EQ(ours, expected);
    };
    for (const char* sql : queries) {
      TZDXQuery q;
      q.SetDatabaseName(name);
      q.SQL().SetText(sql);
      for (const int c : params) compare(q, sql, c);
      q.Close();
    }
    // The table changes between runs of the kept query, now and then in a
    // transaction rolled back: rows of the category added, moved to another and
    // back, deleted.
    {
      TZDXQuery q;
      q.SetDatabaseName(name);
      q.SQL().SetText(queries[0]);
      std::mt19937 rng(4242);
      int next = kRows;
      for (int round = 0; round < 24; ++round) {
        const int c = params[rng() % std::size(params)];
        const int id = static_cast<int>(rng() % static_cast<unsigned>(next));
        std::string change;
        switch (rng() % 4) {
          case 0:
            change = "INSERT INTO doc (id, cat, dated) VALUES (" + std::to_string(next) + ", " + std::to_string(c) +
                     ", " + std::to_string(next % kRows) + ")";
            ++next;
            break;
          case 1: change = "UPDATE doc SET cat = " + std::to_string(c) + " WHERE id = " + std::to_string(id); break;
          case 2: change = "UPDATE doc SET cat = 48 WHERE cat = " + std::to_string(c) + " AND id > " + std::to_string(id); break;
          default: change = "DELETE FROM doc WHERE id = " + std::to_string(id); break;
        }
        if (rng() % 4 == 0) {
          Exec(name, "START TRANSACTION");
          lite.Exec("BEGIN");
          Exec(name, change);
          lite.Exec(change);
          compare(q, queries[0], c);
          Exec(name, "ROLLBACK");
          lite.Exec("ROLLBACK");
        } else {
          Exec(name, change);
          lite.Exec(change);
        }
        compare(q, queries[0], c);
        compare(q, queries[0], params[rng() % std::size(params)]);
      }
      q.Close();
    }
    Exec(name, "DROP TABLE doc");
  }
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
