// Copying a table within its database file (TZDXTable::CopyTable) beside inserting
// the same rows into a new table in one transaction through the same component.
//
// The source SRC (ID integer primary key, NAME string(40), AMOUNT float) holds N
// rows. In every iteration both sides make a new table of SRC's structure and
// indexes and fill it: CopyTable("COPY") on one side; on the other CreateTable of
// "INSERTED", StartTransaction, an Append and Post of every row (the values read
// beforehand into memory) and a durable Commit. The two run in turn, in alternating
// order, each new table dropped before the next iteration; both tables are checked
// to hold the N rows with the same sum of ids. The files lie in a new folder under
// PAPYRANT_BENCH_DIR (default /tmp: the figures are those of its disk, flushes
// included). Figures: milliseconds per table, medians of the iterations, for N =
// 2,700 and N = 27,000. Goal: the copy costs at most twice the insert.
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
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/data/Field.h"

namespace {

struct TRow {
  std::int64_t id;
  std::string name;
  double amount;
};

class Database {
 public:
  Database() {
    ZDXSessions();
    const char* root = std::getenv("PAPYRANT_BENCH_DIR");
    std::string pattern = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/ZDXcopyXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    FDir = pattern;
    {
      TZDXLocalSession creator;
      creator.SetDatabaseName("copy");
      creator.SetDatabaseFileName(FDir + "/copy.zdx");
      creator.CreateDatabase();
    }
    FDatabase = std::make_unique<TZDXDatabase>();
    FDatabase->SetDatabaseName("copy");
    FDatabase->SetDatabaseFileName(FDir + "/copy.zdx");
    FDatabase->SetSilentMode(true);
    FDatabase->SetConnected(true);
  }
  ~Database() {
    FDatabase.reset();
    if (TZDXSession* session = ZDXDefaultSession()) session->DropConnections();
    std::filesystem::remove_all(FDir);
  }

  TZDXDatabase& Db() { return *FDatabase; }

  // A closed table component named Name on the database.
  std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName("copy");
    t->SetTableName(Name);
    return t;
  }

  // Makes SRC with Rows rows (once per size) and answers them.
  const std::vector<TRow>& Source(int Rows) {
    if (static_cast<int>(FRows.size()) == Rows) return FRows;
    auto src = Table("SRC");
    if (src->Exists()) src->DeleteTable();
    Define(*src);
    src->CreateTable();
    src->Open();
    FRows.clear();
    FDatabase->StartTransaction();
    for (int i = 1; i <= Rows; ++i) {
      FRows.push_back({i, "Dokument Nummer " + std::to_string(i), i * 0.25});
      src->Append();
      src->FieldByName("ID").SetAsInteger(i);
      src->FieldByName("NAME").SetAsString(FRows.back().name);
      src->FieldByName("AMOUNT").SetAsFloat(FRows.back().amount);
      src->Post();
    }
    FDatabase->Commit(true);
    src->Close();
    return FRows;
  }

  static void Define(TZDXTable& T) {
    T.AdvFieldDefs().Add("ID", aftLargeint, 0, true);
    T.AdvFieldDefs().Add("NAME", aftString, 40, false);
    T.AdvFieldDefs().Add("AMOUNT", aftDouble, 0, false);
    T.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
  }

  void Drop(const std::string& Name) {
    auto t = Table(Name);
    if (t->Exists()) t->DeleteTable();
  }

  // The rows of table Name and the sum of their ids.
  std::pair<std::int64_t, std::int64_t> Count(const std::string& Name) {
    auto t = Table(Name);
    t->Open();
    std::int64_t rows = 0;
    std::int64_t sum = 0;
    for (t->First(); !t->Eof(); t->Next()) {
      ++rows;
      sum += t->FieldByName("ID").AsLargeInt();
    }
    return {rows, sum};
  }

 private:
  std::string FDir;
  std::unique_ptr<TZDXDatabase> FDatabase;
  std::vector<TRow> FRows;
};

Database& Shared() {
  static Database database;
  return database;
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

void Copy(Database& D) {
  auto src = D.Table("SRC");
  src->CopyTable("COPY", "", "");
}

void Insert(Database& D, const std::vector<TRow>& Rows) {
  auto t = D.Table("INSERTED");
  Database::Define(*t);
  t->CreateTable();
  t->Open();
  D.Db().StartTransaction();
  data::TField& id = t->FieldByName("ID");
  data::TField& name = t->FieldByName("NAME");
  data::TField& amount = t->FieldByName("AMOUNT");
  for (const TRow& r : Rows) {
    t->Append();
    id.SetAsLargeInt(r.id);
    name.SetAsString(r.name);
    amount.SetAsFloat(r.amount);
    t->Post();
  }
  D.Db().Commit(true);
  t->Close();
}

// Arg: the rows of the table.
void BM_CopyTable(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Database& d = Shared();
  const std::vector<TRow>& source = d.Source(rows);
  std::int64_t sum = 0;
  for (const TRow& r : source) sum += r.id;
  std::vector<double> copy;
  std::vector<double> insert;
  bool copyFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    d.Drop("COPY");
    d.Drop("INSERTED");
    state.ResumeTiming();
    for (int turn = 0; turn < 2; ++turn) {
      const auto t = std::chrono::steady_clock::now();
      if ((turn == 0) == copyFirst) {
        Copy(d);
        copy.push_back(Ms(std::chrono::steady_clock::now() - t));
      } else {
        Insert(d, source);
        insert.push_back(Ms(std::chrono::steady_clock::now() - t));
      }
    }
    copyFirst = !copyFirst;
    state.PauseTiming();
    const std::pair<std::int64_t, std::int64_t> expected{rows, sum};
    if (d.Count("COPY") != expected) state.SkipWithError("the copy does not hold every row");
    if (d.Count("INSERTED") != expected) state.SkipWithError("the insert does not hold every row");
    state.ResumeTiming();
  }
  state.counters["copy_ms"] = Median(copy);
  state.counters["insert_ms"] = Median(insert);
  state.counters["copy_over_insert"] = Median(insert) > 0 ? Median(copy) / Median(insert) : 0;
}
BENCHMARK(BM_CopyTable)->Arg(2700)->Arg(27000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  for (const char* run : {"BM_CopyTable/2700", "BM_CopyTable/27000"})
    figures.push_back({std::string(run).substr(13) + " rows copied / inserted", {run, "copy_ms"}, {run, "insert_ms"},
                       "ms"});
  return {"CopyTable of a table into a new one in the same disk database, against inserting the same rows "
          "into a new table in one transaction through the same component; medians of iterations in "
          "alternating order; goal: the ratio at most 2",
          "insert in one transaction", figures};
}
