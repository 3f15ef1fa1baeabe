// Grouping: the GROUP BY operator over a MEMORY table of 200,000 rows (K integer
// with 1,000 values, V integer), beside SQLite's GROUP BY over the same rows in an
// in-memory database.
//
// BM_GroupByEngine / BM_GroupBySQLite: SELECT K, COUNT(*), SUM(V) GROUP BY K, all
// groups read. Goal: engine / SQLite at most 1.5.
// BM_GroupByJoinEngine / BM_GroupByJoinSQLite: the same rows joined with a
// 1,000-row table D (K, NAME) on K and grouped by NAME; the join is read as it
// produces its rows, never copied into a table first. Goal: at most 1.5.
// BM_CountAllEngine / BM_CountAllSQLite: SELECT COUNT(*) without GROUP BY, which
// the engine takes from the record count (the time is that of making and running
// the operator). Goal: at most 2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchAbout.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebraGroupBy.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "platform/data/Field.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

// Each key K = i % 1000 takes 200 of the 200,000 rows. The engine and SQLite benchmarks both
// expect exactly kGroups groups back from GROUP BY K.
constexpr int kRows = 200000;
constexpr int kGroups = 1000;

// Answers an unopened handle on a table of the MEMORY database. Each call makes a fresh handle, so
// every Leaf below reads through its own.
std::unique_ptr<TZDXTable> Table(const std::string& Name) {
  auto t = std::make_unique<TZDXTable>();
  t->SetDatabaseName("MEMORY");
  t->SetTableName(Name);
  return t;
}

// Fills BENCH_G with K = i % 1000 and V = i % 97, and BENCH_D with K from 0 to 999 and NAME
// "Ordner " followed by K % 100. So 100 distinct names exist, each shared by 10 keys: for example,
// K 5, 105 and 905 all carry "Ordner 5". That is why the join grouped by NAME must give 100
// groups.
struct Tables {
  Tables() {
    // Started before any table work and before any Parse call, since every engine benchmark passes
    // through EnsureTables first.
    ZDXStartExpressionServices();
    auto g = Table("BENCH_G");
    // Deleting a leftover table first means the table holds exactly the rows appended below.
    if (g->Exists()) g->DeleteTable();
    g->AdvFieldDefs().Add("K", aftInteger, 0, false);
    g->AdvFieldDefs().Add("V", aftInteger, 0, false);
    g->CreateTable();
    g->Open();
    for (int i = 0; i < kRows; ++i) {
      g->Append();
      g->FieldByName("K").SetAsInteger(i % kGroups);
      g->FieldByName("V").SetAsInteger(i % 97);
      g->Post();
    }
    auto d = Table("BENCH_D");
    if (d->Exists()) d->DeleteTable();
    d->AdvFieldDefs().Add("K", aftInteger, 0, false);
    d->AdvFieldDefs().Add("NAME", aftString, 20, false);
    d->CreateTable();
    d->Open();
    for (int i = 0; i < kGroups; ++i) {
      d->Append();
      d->FieldByName("K").SetAsInteger(i);
      d->FieldByName("NAME").SetAsString("Ordner " + std::to_string(i % 100));
      d->Post();
    }
  }
};

// The function-local static builds the tables on the first call only. Each benchmark calls this
// before its timing loop, so filling the tables is never timed.
void EnsureTables() { static Tables t; }

// Reads the first command from Text and parses it as a value expression such as COUNT(*). The
// caller owns the result.
std::unique_ptr<TZDXSQLExpression> Parse(const std::string& Text) {
  TZDXLexer lexer(Text, nullptr, false);
  lexer.GetNextCommand();
  auto e = std::make_unique<TZDXSQLExpression>();
  e->ParseForValueExpression(lexer, nullptr);
  return e;
}

// With an empty Table, the column stays unqualified, as in the plain GROUP BY K.
TZDXSelectListItem Column(const std::string& Name, const std::string& Table = "") {
  TZDXSelectListItem i;
  i.FieldName = Name;
  i.TableName = Table;
  return i;
}

TZDXSelectListItem Expression(std::unique_ptr<TZDXSQLExpression> Expr) {
  TZDXSelectListItem i;
  i.IsExpression = true;
  i.ValueExpr = std::move(Expr);
  return i;
}

std::unique_ptr<TZDXAO> Leaf(const std::string& Name) {
  return std::make_unique<TZDXAOTable>(Name, "", nullptr, Table(Name));
}

// Runs GROUP BY KeyTable.Key over Child with the select list Key, then the
// aggregates; answers the number of groups.
std::int64_t Group(std::unique_ptr<TZDXAO> Child, const std::string& Key, const std::string& KeyTable,
                   const std::vector<std::string>& Aggregates) {
  // The operator keeps a pointer to by, so by must outlive op; both live until Group returns. The
  // key leads the select list, and the aggregates follow in the order given.
  TZDXFields by;
  TZDXFields select;
  by.Append(Column(Key, KeyTable));
  select.Append(Column(Key, KeyTable));
  for (const std::string& a : Aggregates) select.Append(Expression(Parse(a)));
  TZDXAOGroupBy op(std::move(Child), &by, select);
  op.SetResultFields(select, false);
  // RecordCount after Execute is the number of result rows, which is one per group.
  op.Execute(true, nullptr, nullptr);
  return op.RecordCount();
}

void BM_GroupByEngine(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state)
    if (Group(Leaf("BENCH_G"), "K", "", {"COUNT(*)", "SUM(V)"}) != kGroups) state.SkipWithError("wrong group count");
}
BENCHMARK(BM_GroupByEngine)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupByJoinEngine(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state) {
    TZDXFields k1;
    TZDXFields k2;
    k1.Append(Column("K", "BENCH_G"));
    k2.Append(Column("K", "BENCH_D"));
    // Inner join of BENCH_G.K with BENCH_D.K. Each of the 200,000 rows meets exactly one of D's
    // keys, so the join yields all 200,000 rows, each carrying a NAME.
    auto join = std::make_unique<TZDXAOJoin>(Leaf("BENCH_G"), Leaf("BENCH_D"), ajtInner, false, &k1, &k2, nullptr);
    if (Group(std::move(join), "NAME", "BENCH_D", {"COUNT(*)", "SUM(V)"}) != 100) state.SkipWithError("wrong group count");
  }
}
BENCHMARK(BM_GroupByJoinEngine)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CountAllEngine(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state) {
    TZDXFields select;
    select.Append(Expression(Parse("COUNT(*)")));
    // A null by-list means no grouping, so the whole table folds into one row. First then
    // positions on that row, and its first result field must equal kRows.
    TZDXAOGroupBy op(Leaf("BENCH_G"), nullptr, select);
    op.SetResultFields(select, false);
    op.Execute(true, nullptr, nullptr);
    TZDXVariant v;
    op.First();
    op.GetFieldValue(v, op.ResultFieldsOrder()[0], true, false);
    if (v.AsInteger() != kRows) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_CountAllEngine)->Unit(benchmark::kMicrosecond)->Iterations(20);

#ifdef HAVE_SQLITE
// Built once, on first use, with the same value formulas as Tables so both sides see the same
// rows. All inserts run inside one BEGIN ... COMMIT, and a failed open or insert aborts rather
// than leaving a partly filled database to be measured.
sqlite3* SQLite() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
    sqlite3_exec(d, "CREATE TABLE g(k INTEGER, v INTEGER); CREATE TABLE d(k INTEGER, name TEXT); BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO g VALUES(?,?)", -1, &ins, nullptr);
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(ins, 1, i % kGroups);
      sqlite3_bind_int(ins, 2, i % 97);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      // Reset lets the one prepared insert be stepped again with the next bound values.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(d, "INSERT INTO d VALUES(?,?)", -1, &ins, nullptr);
    for (int i = 0; i < kGroups; ++i) {
      const std::string name = "Ordner " + std::to_string(i % 100);
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_text(ins, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// Steps the query to its end; answers the rows it gave.
int Steps(const char* Query) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(SQLite(), Query, -1, &s, nullptr);
  int rows = 0;
  std::int64_t sum = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    sum += sqlite3_column_int64(s, sqlite3_column_count(s) - 1);
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(s);
  return rows;
}

void BM_GroupBySQLite(benchmark::State& state) {
  // Called before the loop so that building and filling the database falls outside the timing.
  SQLite();
  for (auto _ : state)
    if (Steps("SELECT k, COUNT(*), SUM(v) FROM g GROUP BY k") != kGroups) state.SkipWithError("wrong group count");
}
BENCHMARK(BM_GroupBySQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupByJoinSQLite(benchmark::State& state) {
  SQLite();
  for (auto _ : state)
    if (Steps("SELECT d.name, COUNT(*), SUM(g.v) FROM g JOIN d ON g.k = d.k GROUP BY d.name") != 100)
      state.SkipWithError("wrong group count");
}
BENCHMARK(BM_GroupByJoinSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CountAllSQLite(benchmark::State& state) {
  SQLite();
  for (auto _ : state)
    if (Steps("SELECT COUNT(*) FROM g") != 1) state.SkipWithError("wrong count");
}
BENCHMARK(BM_CountAllSQLite)->Unit(benchmark::kMicrosecond)->Iterations(20);
#endif

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {"the GROUP BY operator over a MEMORY table of 200,000 rows in 1,000 groups (COUNT(*) and SUM), "
          "grouped after an inner join with a 1,000-row table, and COUNT(*) without GROUP BY, against "
          "SQLite's GROUP BY over the same rows in an in-memory database.",
          "SQLite",
          {{"GROUP BY K, COUNT(*), SUM(V) over 200,000 rows", {"BM_GroupByEngine"}, {"BM_GroupBySQLite"}, "ms"},
           {"join on K, then GROUP BY NAME", {"BM_GroupByJoinEngine"}, {"BM_GroupByJoinSQLite"}, "ms"},
           {"COUNT(*) without GROUP BY", {"BM_CountAllEngine"}, {"BM_CountAllSQLite"}, "us"}}};
}
