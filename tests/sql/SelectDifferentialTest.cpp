// Random queries against SQLite on the same generated data.
//
// Several thousand SELECTs with joins (inner, comma with a WHERE equality, left
// outer), WHERE conditions (comparisons, IS NULL, IN lists, BETWEEN, LIKE, IN and
// EXISTS sub-queries, correlated scalar sub-queries), derived tables (also over a
// UNION), GROUP BY with aggregates and HAVING, DISTINCT and ORDER BY, and set
// operations of two SELECTs ordered by position or name, run through the
// statement and through SQLite; the results must be the same rows (in the same
// order when ORDER BY names every column). Each query runs a second time on the
// tokens of its first run, as a query opened again does, and must answer the
// same rows in the same order. COUNT(*) per group over a join on an indexed key
// runs on memory and disk tables, one key's entries over several index pages.
// Under the sanitizers each test runs the first of its
// queries, the share PAPYRANT_TEST_SCALE gives: the same generator, the same kinds.
//
// The queries stay where the dialect's semantics coincide with SQLite's. The
// differences kept out, and how:
// - Text order is the collation's, not SQLite's bytes: texts are lower-case ASCII
//   words, which both order alike.
// - '' is NULL here: no empty text is stored or written.
// - Comparisons are never NULL here (False with a NULL side; a column against a
//   text is even two-valued, NULL below every text, so b <> 'x' holds for a NULL
//   b) while NOT, AND, OR propagate NULL; in SQLite a comparison with NULL is
//   NULL. Both drop a row whose condition is not True, so conditions use AND and
//   OR only, and texts only =. NOT stands only over conditions that are NULL
//   exactly where SQLite's are: IS NULL, IN lists of numbers, BETWEEN, EXISTS,
//   and comparisons and LIKE behind a test of their columns for NULL.
// - TOP n instead of LIMIT: no row limits.
// - '+' on texts concatenates here: arithmetic only on integer columns.
// - Division by zero raises here: no division.
// - LIKE is case-sensitive here: lower-case data and patterns only.
// - INTERSECT ALL and EXCEPT ALL keep (drop) every left row found in the right
//   input, however often; SQLite has neither: ALL only after UNION.
// - Numbers print differently (an integer sum may be a float): values that read
//   as numbers are compared as numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/components/ZDXTable.h"
#include "platform/data/Field.h"
#include "tests/sql/OperatorTableFixture.h"
#include "tests/sql/SelectSupport.h"
#include "support/TestScale.h"

#ifdef PAPYRANT_TEST_SQLITE
#include "tests/sql/SqlitePeer.h"
#endif

namespace {

#ifdef PAPYRANT_TEST_SQLITE

using sqlitepeer::CanonicalRow;
using sqlitepeer::Lite;

const char* const kWords[] = {"ab", "b", "ba", "abc", "c"};

struct TableShape {
  const char* Name;
  const char* Second;  // the second integer column (B, C or D)
  int MinRows;
  int RowRange;
};
// t3 is small: the queries over all three tables run correlated sub-queries for
// each row of their product. t1 has an index on b, which may give a single-table
// query its order.
const TableShape kTables[] = {{"t1", "b", 15, 20}, {"t2", "c", 15, 20}, {"t3", "d", 3, 4}};

// One random query in the common subset of both dialects.
class QueryGenerator {
 public:
  explicit QueryGenerator(std::uint32_t Seed) : FRng(Seed) {}

  // A query over t1, t2 and t3 (a product, inner or outer joins) whose select
  // list and WHERE may hold sub-queries correlated with any of the three, or read
  // no column at all (constants, an uncorrelated sub-query).
  void NextOverThree(std::string& Sql, bool& Ordered) {
    FColumns.clear();
    for (int t = 0; t < 3; ++t) AddColumnsOf(t);
    const int shape = Pick(4);
    std::string from = "t1, t2, t3";
    std::string where;
    if (shape == 0) {
      where = "t1.a = t2.a";
    } else if (shape == 1) {
      from = "t1 INNER JOIN t2 ON t1.a = t2.a INNER JOIN t3 ON t3.a = t2.a";
    } else if (shape == 2) {
      from = "t1 LEFT JOIN t2 ON t1.a = t2.a LEFT JOIN t3 ON t3.a = t2.a";
    } else {
      from = "t1 LEFT JOIN t2 ON t1.a = t2.a, t3";
    }
    const auto correlated = [this]() {
      const std::string outer = kTables[Pick(3)].Name;
      const std::string column = outer + "." + (Pick(2) == 0 ? "a" : "id");
      switch (Pick(3)) {
        case 0:
          return "EXISTS (SELECT * FROM t2 u WHERE u.a = " + column + " AND u.c > " + std::to_string(Pick(8)) + ")";
        case 1:
          return IntColumn() + " IN (SELECT u.a FROM t1 u WHERE u.id = " + column + ")";
        default:
          return "(SELECT COUNT(*) FROM t3 u WHERE u.a = " + column + ") > " + std::to_string(Pick(2));
      }
    };
    if (Pick(3) != 0) {
      const std::string condition = Pick(2) == 0 ? correlated() : Condition(1);
      where = where.empty() ? condition : where + " AND (" + condition + ")";
    }
    std::vector<std::string> items;
    const int count = 1 + Pick(3);
    for (int k = 0; k < count; ++k) {
      switch (Pick(6)) {
        case 0:
          items.push_back(std::to_string(Pick(9)));
          break;
        case 1:
          items.push_back("(SELECT MAX(u.c) FROM t2 u)");
          break;
        case 2: {
          const std::string outer = kTables[Pick(3)].Name;
          items.push_back("(SELECT MIN(u.b) FROM t1 u WHERE u.a = " + outer + ".a)");
          break;
        }
        case 3:
          items.push_back(TextColumn());
          break;
        default:
          items.push_back(IntColumn());
      }
    }
    const bool distinct = Pick(3) == 0;
    Ordered = Pick(2) == 0;
    std::string orderBy;
    for (std::size_t k = 0; Ordered && k < items.size(); ++k)
      orderBy += (k == 0 ? " ORDER BY " : ", ") + std::to_string(k + 1) + (Pick(3) == 0 ? " DESC" : "");
    std::string list;
    for (std::size_t k = 0; k < items.size(); ++k) list += (k == 0 ? "" : ", ") + items[k] + " AS c" + std::to_string(k);
    Sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM " + from +
          (where.empty() ? "" : " WHERE " + where) + orderBy;
  }

  // Sql: the query; Ordered: its ORDER BY names every column.
  void Next(std::string& Sql, bool& Ordered) {
    FColumns.clear();
    const int shape = Pick(7);
    std::string from = "t1";
    std::string where;
    AddColumnsOf(0);
    if (shape == 1) {
      from = "t1 INNER JOIN t2 ON t1.a = t2.a";
      AddColumnsOf(1);
    } else if (shape == 2) {
      from = "t1, t2";
      where = "t1.a = t2.a";
      AddColumnsOf(1);
    } else if (shape == 3) {
      from = "t1 LEFT JOIN t2 ON t1.a = t2.a";
      AddColumnsOf(1);
    } else if (shape == 4) {
      from = "t1 INNER JOIN t2 ON t1.a = t2.a AND t2.c > " + std::to_string(Pick(8));
      AddColumnsOf(1);
    } else if (shape == 5) {
      // A derived table named as the table it reads, so every column reference fits.
      from = "(SELECT id, a, b, s FROM t1 WHERE b < " + std::to_string(Pick(10)) + ") t1";
    } else if (shape == 6) {
      from = "(SELECT id, a, b, s FROM t1 WHERE b < " + std::to_string(Pick(10)) +
             " UNION SELECT id, a, b, s FROM t1 WHERE a = " + std::to_string(Pick(5)) + ") t1";
    }
    if (Pick(4) != 0) {
      const std::string condition = Condition(2);
      where = where.empty() ? condition : where + " AND (" + condition + ")";
    }
    std::vector<std::string> items;
    std::string tail;
    if (Pick(4) == 0) {
      const int keys = 1 + Pick(2);
      std::string groupBy;
      for (int k = 0; k < keys; ++k) {
        const std::string c = IntColumn();
        if (std::find(items.begin(), items.end(), c) != items.end()) continue;
        items.push_back(c);
        groupBy += (groupBy.empty() ? "" : ", ") + c;
      }
      const char* const aggregates[] = {"COUNT(*)", "SUM(%s)", "MIN(%s)", "MAX(%s)", "COUNT(%s)"};
      const int count = 1 + Pick(2);
      for (int k = 0; k < count; ++k) {
        std::string a = aggregates[Pick(5)];
        const std::size_t at = a.find("%s");
        if (at != std::string::npos) a.replace(at, 2, IntColumn());
        items.push_back(a);
      }
      tail = " GROUP BY " + groupBy;
      if (Pick(3) == 0) tail += " HAVING COUNT(*) > " + std::to_string(Pick(3));
    } else {
      const int count = 1 + Pick(3);
      for (int k = 0; k < count; ++k) {
        const int kind = Pick(6);
        if (kind == 0) items.push_back(IntColumn() + " + " + std::to_string(Pick(5)));
        else if (kind == 1) items.push_back(TextColumn());
        else items.push_back(IntColumn());
      }
    }
    const bool distinct = Pick(3) == 0;
    Ordered = Pick(2) == 0;
    std::string orderBy;
    if (Ordered) {
      for (std::size_t k = 0; k < items.size(); ++k)
        orderBy += (k == 0 ? " ORDER BY " : ", ") + std::to_string(k + 1) + (Pick(3) == 0 ? " DESC" : "");
    }
    std::string list;
    for (std::size_t k = 0; k < items.size(); ++k) {
      // Every item gets its own alias: two equal expressions stay two columns.
      list += (k == 0 ? "" : ", ") + items[k] + " AS c" + std::to_string(k);
    }
    Sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM " + from +
          (where.empty() ? "" : " WHERE " + where) + tail + orderBy;
  }

 private:
  int Pick(int N) { return static_cast<int>(FRng() % static_cast<std::uint32_t>(N)); }
  void AddColumnsOf(int Table) {
    const std::string t = kTables[Table].Name;
    FColumns.push_back({t + ".a", true});
    FColumns.push_back({t + "." + kTables[Table].Second, true});
    FColumns.push_back({t + ".s", false});
  }
  std::string IntColumn() {
    for (;;) {
      const auto& c = FColumns[static_cast<std::size_t>(Pick(static_cast<int>(FColumns.size())))];
      if (c.second) return c.first;
    }
  }
  std::string TextColumn() {
    for (;;) {
      const auto& c = FColumns[static_cast<std::size_t>(Pick(static_cast<int>(FColumns.size())))];
      if (!c.second) return c.first;
    }
  }
  std::string Comparison() {
    const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    return ops[Pick(6)];
  }
  std::string Atom() {
    int kind = Pick(11);
    // The correlated sub-queries name t1: over t2 alone a plain comparison instead.
    if (!FOverT1 && (kind == 8 || kind == 9)) kind = 0;
    switch (kind) {
      case 0:
        return IntColumn() + " " + Comparison() + " " + std::to_string(Pick(8));
      case 1:
        return IntColumn() + " " + Comparison() + " " + IntColumn();
      case 2:
        return IntColumn() + (Pick(2) == 0 ? " IS NULL" : " IS NOT NULL");
      case 3:
        return IntColumn() + " IN (" + std::to_string(Pick(5)) + ", " + std::to_string(Pick(5)) + ")";
      case 4:
        return IntColumn() + " BETWEEN " + std::to_string(Pick(4)) + " AND " + std::to_string(2 + Pick(6));
      case 5:
        return TextColumn() + " = '" + kWords[Pick(5)] + "'";
      case 6:
        return TextColumn() + (Pick(2) == 0 ? " LIKE 'a%'" : " LIKE '%b'");
      case 7:
        return IntColumn() + " IN (SELECT u.a FROM t2 u WHERE u.c > " + std::to_string(Pick(8)) + ")";
      case 8:
        return "EXISTS (SELECT * FROM t2 u WHERE u.a = t1.a AND u.c > " + std::to_string(Pick(8)) + ")";
      case 9:
        return "(SELECT COUNT(*) FROM t2 u WHERE u.a = t1.b) > " + std::to_string(Pick(3));
      default:
        return IntColumn() + " < (SELECT MAX(u.c) FROM t2 u)";
    }
  }
  std::string Condition(int Depth) {
    if (Depth == 0 || Pick(3) == 0) return Atom();
    return "(" + Condition(Depth - 1) + (Pick(2) == 0 ? " AND " : " OR ") + Condition(Depth - 1) + ")";
  }
  // A condition that is NULL exactly where SQLite's is: IS [NOT] NULL, [NOT] IN a
  // list of numbers, [NOT] BETWEEN numbers, [NOT] EXISTS, and a comparison or LIKE
  // only behind a test of its column for NULL (IS NOT NULL AND ..., IS NULL OR
  // ...), which decides the NULL row alike in both.
  std::string NegatableAtom() {
    const auto number = [this]() { return std::to_string(Pick(6)); };
    switch (Pick(8)) {
      case 0:
        return IntColumn() + (Pick(2) == 0 ? " IS NULL" : " IS NOT NULL");
      case 1:
        return IntColumn() + (Pick(2) == 0 ? " IN (" : " NOT IN (") + number() + ", " + number() + ")";
      case 2:
        return IntColumn() + (Pick(2) == 0 ? " BETWEEN " : " NOT BETWEEN ") + number() + " AND " +
               std::to_string(2 + Pick(6));
      case 3:
        return std::string(Pick(2) == 0 ? "" : "NOT ") + "EXISTS (SELECT * FROM t2 u WHERE u.a = t1." +
               (Pick(2) == 0 ? "a" : "b") + " AND u.c > " + number() + ")";
      case 4: {
        const std::string c = TextColumn();
        return Guarded({c}, Pick(2) == 0 ? c + " <> '" + kWords[Pick(5)] + "'" : c + " LIKE 'a%'");
      }
      default: {
        const std::string c = IntColumn();
        if (Pick(3) != 0) return Guarded({c}, c + " " + Comparison() + " " + number());
        const std::string d = IntColumn();
        return Guarded({c, d}, c + " " + Comparison() + " " + d);
      }
    }
  }
  // Test behind a test of each of Columns for NULL, the one way or the other.
  std::string Guarded(const std::vector<std::string>& Columns, const std::string& Test) {
    const bool notNull = Pick(2) == 0;
    std::string out = "(";
    for (const std::string& c : Columns) out += c + (notNull ? " IS NOT NULL AND " : " IS NULL OR ");
    return out + Test + ")";
  }
  std::string Negatable(int Depth) {
    if (Depth == 0 || Pick(3) == 0) return NegatableAtom();
    switch (Pick(3)) {
      case 0:
        return "NOT (" + Negatable(Depth - 1) + ")";
      case 1:
        return "(" + Negatable(Depth - 1) + " AND " + Negatable(Depth - 1) + ")";
      default:
        return "(" + Negatable(Depth - 1) + " OR " + Negatable(Depth - 1) + ")";
    }
  }

 public:
  // One set operation of two SELECTs over integer columns (UNION, UNION ALL,
  // INTERSECT or EXCEPT, no ALL but for UNION: the dialect's INTERSECT ALL and
  // EXCEPT ALL differ from the standard's, and SQLite has neither), ordered by
  // every column by position or by the first input's names.
  void NextSetOperation(std::string& Sql, bool& Ordered) {
    const char* const operations[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
    const int columns = 1 + Pick(2);
    std::vector<std::string> firstNames;
    std::string inputs[2];
    for (int side = 0; side < 2; ++side) {
      FColumns.clear();
      AddColumnsOf(side);
      FOverT1 = side == 0;
      std::string list;
      for (int k = 0; k < columns; ++k) {
        const std::string c = IntColumn();
        list += (k == 0 ? "" : ", ") + c;
        if (side == 0) firstNames.push_back(c.substr(c.find('.') + 1));
      }
      inputs[side] = "SELECT " + list + " FROM " + kTables[side].Name;
      if (Pick(3) != 0) inputs[side] += " WHERE " + Condition(1);
    }
    Ordered = Pick(3) != 0;
    // Two columns of one name cannot be told apart by name: by position then.
    const bool byName = Pick(2) == 0 && (columns == 1 || firstNames[0] != firstNames[1]);
    std::string orderBy;
    for (int k = 0; Ordered && k < columns; ++k) {
      orderBy += (k == 0 ? " ORDER BY " : ", ") +
                 (byName ? firstNames[static_cast<std::size_t>(k)] : std::to_string(k + 1)) +
                 (Pick(3) == 0 ? " DESC" : "");
    }
    FOverT1 = true;
    Sql = inputs[0] + " " + operations[Pick(4)] + " " + inputs[1] + orderBy;
  }

  // A WHERE under NOT over nullable columns: NOT, AND and OR over conditions
  // whose truth value, NULL included, is SQLite's too (see NegatableAtom), over
  // t1 alone (its index on b, a derived table) or joined with t2 (inner, comma,
  // left outer: the outer join's NULLs under NOT as well).
  void NextNegated(std::string& Sql, bool& Ordered) {
    FColumns.clear();
    AddColumnsOf(0);
    std::string from = "t1";
    std::string where;
    switch (Pick(5)) {
      case 0:
        from = "t1 INNER JOIN t2 ON t1.a = t2.a";
        AddColumnsOf(1);
        break;
      case 1:
        from = "t1, t2";
        where = "t1.a = t2.a AND ";
        AddColumnsOf(1);
        break;
      case 2:
        from = "t1 LEFT JOIN t2 ON t1.a = t2.a";
        AddColumnsOf(1);
        break;
      case 3:
        from = "(SELECT id, a, b, s FROM t1 WHERE b < " + std::to_string(Pick(10)) + ") t1";
        break;
      default:
        break;
    }
    where += "NOT (" + Negatable(2) + ")";
    std::string list = "t1.id AS c0";
    const int count = 1 + Pick(2);
    for (int k = 1; k <= count; ++k)
      list += ", " + (Pick(4) == 0 ? TextColumn() : IntColumn()) + " AS c" + std::to_string(k);
    Ordered = false;
    Sql = "SELECT " + list + " FROM " + from + " WHERE " + where;
  }

  // COUNT(*) per group of a join on an indexed key (t2.a, t4.a): the groups
  // of the other table's columns, the key in either order of the join, an inner
  // join or a comma with a WHERE equality, WHERE parts on either table (those on
  // the indexed one make its rows matter), HAVING over the grouping columns, or
  // no GROUP BY at all. NULL keys and keys without partners give no pair.
  void NextCount(std::string& Sql, bool& Ordered) {
    FColumns.clear();
    AddColumnsOf(0);
    const std::string counted = Pick(2) == 0 ? "t2" : "t4";
    const int from = Pick(3);
    Sql = "SELECT ";
    const bool grouped = Pick(5) != 0;
    std::string groupBy;
    if (grouped) {
      const int keys = 1 + Pick(2);
      for (int k = 0; k < keys; ++k) {
        const std::string c = FColumns[static_cast<std::size_t>(Pick(3))].first;
        if (groupBy.find(c) != std::string::npos) continue;
        groupBy += (groupBy.empty() ? "" : ", ") + c;
      }
      Sql += groupBy + ", ";
    }
    Sql += "COUNT(*) AS n FROM ";
    std::string where;
    if (from == 0) {
      Sql += "t1 INNER JOIN " + counted + " ON t1.a = " + counted + ".a";
    } else if (from == 1) {
      Sql += counted + " INNER JOIN t1 ON " + counted + ".a = t1.a";
    } else {
      Sql += "t1, " + counted;
      where = "t1.a = " + counted + ".a";
    }
    if (Pick(3) == 0) {
      const std::string part = Pick(3) == 0 ? counted + ".s = '" + kWords[Pick(5)] + "'" : Condition(1);
      where = where.empty() ? part : where + " AND " + part;
    }
    if (!where.empty()) Sql += " WHERE " + where;
    if (grouped) {
      Sql += " GROUP BY " + groupBy;
      if (groupBy.find("t1.b") != std::string::npos && Pick(3) == 0)
        Sql += " HAVING t1.b > " + std::to_string(Pick(6)) + " OR t1.b IS NULL";
    }
    Ordered = false;
  }

 private:

  std::mt19937 FRng;
  std::vector<std::pair<std::string, bool>> FColumns;  // name, integer
  bool FOverT1 = true;  // the query reads t1 (its correlated sub-queries may name it)
};

class SelectDifferentialTest : public OperatorTableFixture {
 protected:
  void SetUp() override {
    OperatorTableFixture::SetUp();
    FQuery = Table("QUERY_HOST");
    std::mt19937 rng(4310);
    for (const TableShape& shape : kTables) {
      const std::string name = shape.Name;
      FLite.Exec("CREATE TABLE " + name + " (id INTEGER, a INTEGER, " + shape.Second + " INTEGER, s TEXT)");
      auto t = Table(name);
      t->AdvFieldDefs().Add("ID", aftInteger, 0, false);
      t->AdvFieldDefs().Add("A", aftInteger, 0, false);
      t->AdvFieldDefs().Add(shape.Second, aftInteger, 0, false);
      t->AdvFieldDefs().Add("S", aftString, 8, false);
      t->CreateTable();
      FMade.push_back(name);
      t->Open();
      const int rows = shape.MinRows + static_cast<int>(rng() % static_cast<unsigned>(shape.RowRange));
      for (int id = 1; id <= rows; ++id) {
        const auto value = [&rng](int Range) { return rng() % 6 == 0 ? -1 : static_cast<int>(rng() % Range); };
        const int a = value(5);
        const int second = value(10);
        const int word = static_cast<int>(rng() % 6);
        t->Append();
        t->FieldByName("ID").SetAsInteger(id);
        if (a >= 0) t->FieldByName("A").SetAsInteger(a);
        if (second >= 0) t->FieldByName(shape.Second).SetAsInteger(second);
        if (word < 5) t->FieldByName("S").SetAsString(kWords[word]);
        t->Post();
        const auto sql = [](int v) { return v < 0 ? std::string("NULL") : std::to_string(v); };
        FLite.Exec("INSERT INTO " + name + " VALUES (" + std::to_string(id) + ", " + sql(a) + ", " + sql(second) +
                   ", " + (word < 5 ? "'" + std::string(kWords[word]) + "'" : std::string("NULL")) + ")");
      }
      t->Close();
    }
    auto t1 = Table("t1");
    t1->AddIndex("T1_B", "B", 0);
  }
  // t4 (id, a, e, s): many rows over few keys, so that one key's index entries
  // span several pages; t2 and t4 get an index on a.
  void AddCountedTables() {
    FLite.Exec("CREATE TABLE t4 (id INTEGER, a INTEGER, e INTEGER, s TEXT)");
    auto t = Table("t4");
    t->AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t->AdvFieldDefs().Add("A", aftInteger, 0, false);
    t->AdvFieldDefs().Add("E", aftInteger, 0, false);
    t->AdvFieldDefs().Add("S", aftString, 8, false);
    t->CreateTable();
    FMade.push_back("t4");
    t->Open();
    std::mt19937 rng(66);
    std::string values;
    for (int id = 1; id <= 3000; ++id) {
      const int a = rng() % 7 == 0 ? -1 : static_cast<int>(rng() % 4);
      const int word = static_cast<int>(rng() % 6);
      t->Append();
      t->FieldByName("ID").SetAsInteger(id);
      if (a >= 0) t->FieldByName("A").SetAsInteger(a);
      t->FieldByName("E").SetAsInteger(id % 10);
      if (word < 5) t->FieldByName("S").SetAsString(kWords[word]);
      t->Post();
      values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(id) + ", " +
                (a < 0 ? std::string("NULL") : std::to_string(a)) + ", " + std::to_string(id % 10) + ", " +
                (word < 5 ? "'" + std::string(kWords[word]) + "'" : std::string("NULL")) + ")";
    }
    t->Close();
    FLite.Exec("INSERT INTO t4 VALUES " + values);
    t->AddIndex("T4_A", "A", 0);
    Table("t2")->AddIndex("T2_A", "A", 0);
  }
  void TearDown() override {
    FQuery.reset();
    OperatorTableFixture::TearDown();
  }

  // Runs Count queries of Next through both; the rows must agree (in order when
  // Next says the query orders every column). Stops after ten differences.
  void Compare(int Count, const std::function<void(std::string&, bool&)>& Next) {
    int failures = 0;
    for (int i = 0; i < Count && failures < 10; ++i) {
      std::string sql;
      bool ordered = false;
      Next(sql, ordered);
      std::vector<std::string> again;
      std::vector<std::string> ours = selectsupport::QueryRowsTwice(sql, FQuery.get(), false, again);
      // Run again on its kept tokens, a query answers the very same rows.
      EXPECT_EQ(again, ours) << sql;
      std::vector<std::string> theirs = FLite.Rows(sql);
      for (std::string& row : ours) row = CanonicalRow(row);
      for (std::string& row : theirs) row = CanonicalRow(row);
      if (!ordered) {
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
      }
      if (ours != theirs) {
        ++failures;
        std::string a, b;
        for (const auto& r : ours) a += "  " + r + "\n";
        for (const auto& r : theirs) b += "  " + r + "\n";
        ADD_FAILURE() << "query " << i << ": " << sql << "\nengine:\n" << a << "SQLite:\n" << b;
      }
    }
  }

  Lite FLite;
  std::unique_ptr<TZDXTable> FQuery;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SelectDifferentialTest, ::testing::Values("MEMORY"));

TEST_P(SelectDifferentialTest, RandomQueriesAgreeWithSQLite) {
  QueryGenerator generator(20261213);
  Compare(ScaledRounds(3000), [&generator](std::string& Sql, bool& Ordered) { generator.Next(Sql, Ordered); });
}

// Set operations between two queries, and ORDER BY over their result: by the
// positions of its columns or by the names of the first input's.
TEST_P(SelectDifferentialTest, RandomSetOperationsAgreeWithSQLite) {
  QueryGenerator generator(4310);
  Compare(ScaledRounds(1000), [&generator](std::string& Sql, bool& Ordered) { generator.NextSetOperation(Sql, Ordered); });
}

// Three tables: correlated sub-queries reach each of them through the joins below
// the operator that evaluates them; select lists that read no column give a row
// per input row.
TEST_P(SelectDifferentialTest, RandomQueriesOverThreeTablesAgreeWithSQLite) {
  QueryGenerator generator(65);
  Compare(ScaledRounds(400), [&generator](std::string& Sql, bool& Ordered) { generator.NextOverThree(Sql, Ordered); });
}

// NOT over AND, OR, IN lists, BETWEEN and EXISTS on data with NULLs in every
// column, through a base table's scan, a derived table and joins: a NULL under
// NOT stays NULL and drops the row, as in SQLite.
TEST_P(SelectDifferentialTest, RandomNegatedConditionsAgreeWithSQLite) {
  QueryGenerator generator(1215);
  Compare(ScaledRounds(1500), [&generator](std::string& Sql, bool& Ordered) { generator.NextNegated(Sql, Ordered); });
}

class CountDifferentialTest : public SelectDifferentialTest {
 protected:
  void SetUp() override {
    SelectDifferentialTest::SetUp();
    AddCountedTables();
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, CountDifferentialTest, ::testing::Values("MEMORY", "DISK"));

TEST_P(CountDifferentialTest, CountsPerGroupOverAnIndexedKeyAgreeWithSQLite) {
  QueryGenerator generator(6601);
  Compare(ScaledRounds(300), [&generator](std::string& Sql, bool& Ordered) { generator.NextCount(Sql, Ordered); });
}

#endif  // PAPYRANT_TEST_SQLITE

}  // namespace
