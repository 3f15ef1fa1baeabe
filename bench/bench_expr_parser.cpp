// Parsing expressions: the text tokenized, parsed and built into expression nodes
// (and the nodes freed), beside SQLite preparing and finalizing
// "SELECT 1 FROM t WHERE <expression>" in an in-memory database.
//
// Shapes: a typical filter, 40 and 200 nested parentheses, 40 nested function
// calls and a chain of 500 ORs. The parser tries each grammar rule at most once per
// token, so the time grows with the tokens, not with the nesting. Figures per parse
// in µs; ratio_over_sqlite is ours divided by SQLite's. SQLite's parser stack
// refuses 200 nested parentheses ("parser stack overflow"); that shape reports
// sqlite_refused = 1 and no ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/support/BenchAbout.h"
#include "engine/sql/expr/ZDXExprParser.h"
#include "engine/sql/lexer/ZDXLexer.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

std::string Nested(const std::string& Open, const std::string& Inner, const std::string& Close,
                   int Levels) {
  std::string text;
  for (int i = 0; i < Levels; ++i) text += Open;
  text += Inner;
  for (int i = 0; i < Levels; ++i) text += Close;
  return text;
}

std::string Shape(std::int64_t Kind) {
  switch (Kind) {
    case 0:
      return "a > 5 AND Name LIKE 'Ab%' AND (b = 1 OR b = 2) AND x IN (1, 2, 3) AND "
             "y BETWEEN 1 AND 9";
    case 1:
      return Nested("(", "a = 1", ")", 40);
    case 2:
      return Nested("(", "a = 1", ")", 200);
    case 3:
      return Nested("ABS(", "a", ")", 40) + " = 1";
    default: {
      std::string text = "a = 0";
      for (int i = 1; i < 500; ++i) text += " OR a = " + std::to_string(i);
      return text;
    }
  }
}

const char* const kShapeNames[] = {"filter", "parentheses_40", "parentheses_200", "functions_40",
                                   "or_chain_500"};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_ParseBesideSQLite(benchmark::State& state) {
  const std::string text = Shape(state.range(0));
  state.SetLabel(kShapeNames[state.range(0)]);
  constexpr int kParses = 200;
#ifdef HAVE_SQLITE
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b INTEGER, x INTEGER, y INTEGER, Name TEXT)", nullptr,
               nullptr, nullptr);
  const std::string query = "SELECT 1 FROM t WHERE " + text;
  sqlite3_stmt* probe = nullptr;
  const bool refused = sqlite3_prepare_v2(db, query.c_str(), -1, &probe, nullptr) != SQLITE_OK;
  sqlite3_finalize(probe);
#endif
  double ours = 0, sqlite = 0;
  std::int64_t parses = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kParses; ++i) {
      TZDXLexer lexer(text, nullptr, false);
      lexer.GetNextCommand();
      TZDXExprParser parser(lexer, {});
      TZDXExprNodePtr root = parser.ParseBooleanExpression();
      parser.ExpectEndOfCommand();
      benchmark::DoNotOptimize(root.get());
    }
    const auto t1 = std::chrono::steady_clock::now();
#ifdef HAVE_SQLITE
    for (int i = 0; i < kParses && !refused; ++i) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
      sqlite3_finalize(statement);
    }
    sqlite += Seconds(std::chrono::steady_clock::now() - t1);
#endif
    ours += Seconds(t1 - t0);
    parses += kParses;
  }
#ifdef HAVE_SQLITE
  sqlite3_close(db);
#endif
  const double n = static_cast<double>(parses);
  state.counters["tokens"] = static_cast<double>([&] {
    TZDXLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    return lexer.Commands[0].NumTokens;
  }());
  state.counters["us_per_parse"] = ours * 1e6 / n;
#ifdef HAVE_SQLITE
  if (refused) {
    state.counters["sqlite_refused"] = 1;
  } else {
    state.counters["sqlite_us_per_prepare"] = sqlite * 1e6 / n;
    state.counters["ratio_over_sqlite"] = ours / sqlite;
  }
#endif
}
BENCHMARK(BM_ParseBesideSQLite)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "parsing expressions (tokenized, parsed and built into expression nodes) against SQLite "
      "preparing \"SELECT 1 FROM t WHERE <expression>\" in an in-memory database, for a typical "
      "filter, 40 and 200 nested parentheses (SQLite refuses 200), 40 nested function calls "
      "and a chain of 500 ORs.",
      "SQLite",
      {}};
  const char* const shapes[] = {"a typical filter", "40 nested parentheses",
                                "200 nested parentheses", "40 nested function calls",
                                "a chain of 500 ORs"};
  for (int shape = 0; shape < 5; ++shape) {
    const std::string run = "BM_ParseBesideSQLite/" + std::to_string(shape);
    about.figures.push_back({std::string("parse ") + shapes[shape], {run, "us_per_parse"},
                             {run, "sqlite_us_per_prepare"}, "us"});
  }
  return about;
}
