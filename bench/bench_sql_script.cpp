// A script of INSERT statements through the statement driver beside SQLite running
// the same script on the same disk.
//
// One query component's SQL text holds N statements "INSERT INTO s VALUES (i,
// 'name i', i.5)" separated by ';', run by one ExecSQL, as a host runs an exported
// script; SQLite runs the same text with sqlite3_exec on a database file in the
// same folder. Both start from an empty table s (id integer, name varchar(20), v
// float) in every iteration; each iteration runs the two in turn, in alternating
// order, and the figures are the medians of the iterations.
//   - In one transaction (START TRANSACTION ... COMMIT here, BEGIN ... COMMIT in
//     SQLite), with N = 1,000 and N = 10,000: microseconds per statement. Each
//     statement costs what it costs alone whatever its position, so the figure for
//     10,000 statements is the one for 1,000.
//   - Each statement committed on its own (no transaction, as a script runs when it
//     does not open one), N = 100: milliseconds per statement, where both engines
//     wait for the disk to flush each commit.
// Goal: the engine's time per statement at most 3 times SQLite's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/data/Field.h"
#include "engine/storage/local/ZDXLocalSession.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

std::string Script(int Statements, bool Transaction, bool Engine) {
  std::string text;
  if (Transaction) text += Engine ? "START TRANSACTION;\n" : "BEGIN;\n";
  for (int i = 0; i < Statements; ++i)
    text += "INSERT INTO s VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "', " +
            std::to_string(i) + ".5);\n";
  if (Transaction) text += "COMMIT;\n";
  return text;
}

class Databases {
 public:
  Databases() {
    ZDXSessions();
    ZDXStartExpressionServices();
    char dir[] = "/tmp/ZDXscriptXXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("no temporary folder");
    FDir = dir;
    {
      TZDXLocalSession creator;
      creator.SetDatabaseName("script");
      creator.SetDatabaseFileName(FDir + "/script.zdx");
      creator.CreateDatabase();
    }
    FDatabase = std::make_unique<TZDXDatabase>();
    FDatabase->SetDatabaseName("script");
    FDatabase->SetDatabaseFileName(FDir + "/script.zdx");
    FDatabase->SetConnected(true);
    FQuery = std::make_unique<TZDXQuery>();
    FQuery->SetDatabaseName("script");
    FQuery->SetRequestLive(false);
    Engine("CREATE TABLE s (id INTEGER, name VARCHAR(20), v FLOAT)");
#ifdef HAVE_SQLITE
    if (sqlite3_open((FDir + "/script.sqlite").c_str(), &FLite) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    Lite("CREATE TABLE s (id INTEGER, name VARCHAR(20), v FLOAT)");
#endif
  }
  ~Databases() {
    FQuery.reset();
    FDatabase.reset();
    if (TZDXSession* session = ZDXDefaultSession()) session->DropConnections();
#ifdef HAVE_SQLITE
    sqlite3_close(FLite);
#endif
    std::filesystem::remove_all(FDir);
  }

  void Engine(const std::string& Sql) {
    FQuery->Close();
    FQuery->SQL().SetText(Sql);
    FQuery->ExecSQL();
  }
  std::int64_t EngineCount() {
    FQuery->Close();
    FQuery->SQL().SetText("SELECT COUNT(*) FROM s");
    FQuery->Open();
    const std::int64_t n = FQuery->Fields()[0].AsInteger();
    FQuery->Close();
    return n;
  }
#ifdef HAVE_SQLITE
  void Lite(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FLite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  std::int64_t LiteCount() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(FLite, "SELECT COUNT(*) FROM s", -1, &s, nullptr);
    sqlite3_step(s);
    const std::int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }
#endif

 private:
  std::string FDir;
  std::unique_ptr<TZDXDatabase> FDatabase;
  std::unique_ptr<TZDXQuery> FQuery;
#ifdef HAVE_SQLITE
  sqlite3* FLite = nullptr;
#endif
};

Databases& Shared() {
  static Databases databases;
  return databases;
}

double Us(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::micro>(D).count(); }

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Args: statements, whether in one transaction.
void BM_InsertScript(benchmark::State& state) {
  const int statements = static_cast<int>(state.range(0));
  const bool transaction = state.range(1) != 0;
  Databases& d = Shared();
  const std::string ours = Script(statements, transaction, true);
  std::vector<double> engine;
  std::vector<double> peer;
  bool engineFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    d.Engine("DELETE FROM s");
#ifdef HAVE_SQLITE
    const std::string theirs = Script(statements, transaction, false);
    d.Lite("DELETE FROM s");
#endif
    state.ResumeTiming();
    for (int turn = 0; turn < 2; ++turn) {
      const bool runEngine = (turn == 0) == engineFirst;
      const auto t = std::chrono::steady_clock::now();
      if (runEngine) {
        d.Engine(ours);
        engine.push_back(Us(std::chrono::steady_clock::now() - t) / statements);
      } else {
#ifdef HAVE_SQLITE
        d.Lite(theirs);
        peer.push_back(Us(std::chrono::steady_clock::now() - t) / statements);
#endif
      }
    }
    engineFirst = !engineFirst;
    state.PauseTiming();
    if (d.EngineCount() != statements) state.SkipWithError("the engine did not store every row");
#ifdef HAVE_SQLITE
    if (d.LiteCount() != statements) state.SkipWithError("SQLite did not store every row");
#endif
    state.ResumeTiming();
  }
  state.counters["engine_us_per_statement"] = Median(engine);
#ifdef HAVE_SQLITE
  state.counters["sqlite_us_per_statement"] = Median(peer);
  state.counters["engine_over_sqlite"] = Median(peer) > 0 ? Median(engine) / Median(peer) : 0;
#endif
}
BENCHMARK(BM_InsertScript)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  for (const char* run : {"BM_InsertScript/1000/1", "BM_InsertScript/10000/1"})
    figures.push_back({std::string(run).substr(16) == "1000/1" ? "1,000 INSERTs in one transaction"
                                                                : "10,000 INSERTs in one transaction",
                       {run, "engine_us_per_statement"}, {run, "sqlite_us_per_statement"}, "us per statement"});
  figures.push_back({"100 INSERTs, each committed on its own", {"BM_InsertScript/100/0", "engine_us_per_statement"},
                     {"BM_InsertScript/100/0", "sqlite_us_per_statement"}, "us per statement"});
  return {"a script of INSERT statements run by one ExecSQL of the query component on a disk database, "
          "in one transaction (1,000 and 10,000 statements: the time per statement does not depend on its "
          "position) and committed one by one (100 statements), against SQLite's sqlite3_exec of the same "
          "script on a disk database in the same folder; medians of iterations in alternating order; goal: "
          "each ratio at most 3",
          "SQLite", figures};
}
