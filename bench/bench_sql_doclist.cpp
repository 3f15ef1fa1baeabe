// The application's document list through the SQL engine beside SQLite on the same
// data and the same indexes.
//
// A catalogue on disk: Kategorietabelle with 50 categories and Dokumententabelle
// with 100,000 or 1,000,000 documents (each table's primary index on its first
// column, in both engines). The four queries the document list runs, each through
// the query component (TZDXQuery, as the application runs them) with the result
// read to its end field by field, as the document grid reads it, and through
// SQLite in the same iteration:
//   1. the DISTINCT head of 11 columns of the categories joined with the documents,
//      WHERE Dokumentname LIKE '%S%', ORDER BY Dokumentname;
//   2. the same for one category: Kat_tab_ID = :Kat_tab_ID (a parameter);
//   3. the same for one month and year of Datum (EXTRACT in the engine, strftime in
//      SQLite), ORDER BY Datum;
//   4. a GROUP BY count of the documents per category over the join.
// Counters per query: engine and SQLite milliseconds per run and engine / SQLite,
// and per document in the catalogue (each query scans every document) the heap
// allocations of the engine (open, scan, materialise, moves, close; goal 0) and,
// apart from them, those of this program's own reading of the result texts.
// The fixed cost per query (parse, plan, open, close) is the same four queries over
// a catalogue of 10 documents, in microseconds per query beside SQLite's prepare,
// step and finalize; goal at most 50 us.
// Goal of the issue: each ratio at most 3; the final goal is at most 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/BenchAbout.h"
#include "bench/support/MallocCount.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExprServices.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/storage/local/ZDXLocalSession.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

constexpr int kCategories = 50;

const char* const kHead =
    "select distinct D2.\"ID\", D2.\"Datum\", D2.\"Dokumentname\", D2.\"Kat_tab_ID\", D2.\"Fremdpfad\", "
    "D2.\"hataltenpfad\",D2.\"Favorit\", K1.\"ID_kat\", K1.\"Kategorie\", K1.\"Kategorie_id\", K1.\"Farbe\" "
    "from \"Kategorietabelle\" K1 inner join \"Dokumententabelle\" D2 on (K1.\"Kategorie_id\" = "
    "D2.\"Kat_tab_ID\")";

struct Query {
  std::string engine;
  std::string sqlite;
  bool parameter;  // :Kat_tab_ID = 7
};

Query QueryOf(int No) {
  const std::string head = kHead;
  switch (No) {
    case 1:
      return {head + " where Dokumentname like '%S%' order by Dokumentname asc",
              head + " where Dokumentname like '%S%' order by Dokumentname asc", false};
    case 2:
      return {head + " where Kat_tab_ID = :Kat_tab_ID and Dokumentname like '%S%' order by Datum asc",
              head + " where Kat_tab_ID = :Kat_tab_ID and Dokumentname like '%S%' order by Datum asc", true};
    case 3:
      return {head + " where extract(month from Datum) = 3 and extract(year from Datum) = 2020 order by Datum asc",
              head + " where cast(strftime('%m', Datum) as integer) = 3 and cast(strftime('%Y', Datum) as integer)"
                     " = 2020 order by Datum asc",
              false};
    default:
      return {"select K1.Kategorie, count(*) from Kategorietabelle K1 inner join Dokumententabelle D2 on "
              "(K1.Kategorie_id = D2.Kat_tab_ID) group by K1.Kategorie",
              "select K1.Kategorie, count(*) from Kategorietabelle K1 inner join Dokumententabelle D2 on "
              "(K1.Kategorie_id = D2.Kat_tab_ID) group by K1.Kategorie",
              false};
  }
}

// Document i: dated over ten years from 2015, every seventh a scan (its name holds
// an upper-case S, which no other name does, in either case).
std::string NameOf(int I) { return "Rechnung_" + std::to_string(I) + (I % 7 == 0 ? "_Scan" : "") + ".pdf"; }
int DayOf(int I) { return I % 3650; }

class Catalogue {
 public:
  explicit Catalogue(int Documents) {
    // The access components' end frees the engines' database objects: started
    // first, it ends after this catalogue's database component.
    ZDXSessions();
    ZDXStartExpressionServices();
    char dir[] = "/tmp/ZDXdoclistXXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("no temporary folder");
    FDir = dir;
    {
      TZDXLocalSession creator;
      creator.SetDatabaseName("doclist");
      creator.SetDatabaseFileName(FDir + "/Dokumente.zdx");
      creator.SetMaxSessionCount(4);
      creator.CreateDatabase();
    }
    FDatabase = std::make_unique<TZDXDatabase>();
    FDatabase->SetDatabaseName("doclist");
    FDatabase->SetDatabaseFileName(FDir + "/Dokumente.zdx");
    FDatabase->SetMaxConnections(4);
    FDatabase->SetConnected(true);
    MakeTables(Documents);
    FQuery = std::make_unique<TZDXQuery>();
    FQuery->SetDatabaseName("doclist");
    FQuery->SetRequestLive(false);
    // The application lists the documents while its category list stays open, so
    // the catalogue stays open between the listings.
    FCategories = Table("Kategorietabelle");
    FCategories->Open();
#ifdef HAVE_SQLITE
    // In this run's own folder: runs of this program side by side each keep their own.
    if (sqlite3_open((FDir + "/Dokumente.sqlite").c_str(), &FLite) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    LiteLoad(Documents);
#endif
  }
  ~Catalogue() {
    FCategories.reset();
    FQuery.reset();
    FDatabase.reset();
    if (TZDXSession* session = ZDXDefaultSession()) session->DropConnections();
#ifdef HAVE_SQLITE
    sqlite3_close(FLite);
#endif
    std::filesystem::remove_all(FDir);
  }

  // Rows read and a check sum of their field texts' lengths. ReadingAllocations
  // gains the heap allocations of taking the field texts as strings: the grid's
  // part, not the engine's.
  std::int64_t RunEngine(const Query& Q, std::int64_t& ReadingAllocations) {
    FQuery->Close();
    FQuery->SQL().SetText(Q.engine);
    if (Q.parameter) FQuery->Params().ParamByName("Kat_tab_ID").SetAsInteger(7);
    FQuery->Open();
    std::int64_t sum = 0;
    const int fields = FQuery->Fields().Count();
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
      const std::int64_t calls = papyrant::bench::MallocCalls();
      for (int f = 0; f < fields; ++f) sum += static_cast<std::int64_t>(FQuery->Fields()[f].AsString().size());
      ReadingAllocations += papyrant::bench::MallocCalls() - calls;
      sum += 1'000'000'000;
    }
    FQuery->Close();
    return sum;
  }

#ifdef HAVE_SQLITE
  std::int64_t RunLite(const Query& Q) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(FLite, Q.sqlite.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FLite));
    if (Q.parameter) sqlite3_bind_int(s, 1, 7);
    std::int64_t sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int f = 0; f < sqlite3_column_count(s); ++f) {
        const unsigned char* text = sqlite3_column_text(s, f);
        sum += text == nullptr ? 0 : static_cast<std::int64_t>(std::string(reinterpret_cast<const char*>(text)).size());
      }
      sum += 1'000'000'000;
    }
    sqlite3_finalize(s);
    return sum;
  }
#endif

 private:
  std::unique_ptr<TZDXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TZDXTable>();
    t->SetDatabaseName("doclist");
    t->SetTableName(Name);
    return t;
  }
  void MakeTables(int Documents) {
    auto k = Table("Kategorietabelle");
    k->AdvFieldDefs().Add("ID_kat", aftInteger, 0, true);
    k->AdvFieldDefs().Add("Kategorie", aftString, 100, false);
    k->AdvFieldDefs().Add("Kategorie_id", aftInteger, 0, false);
    k->AdvFieldDefs().Add("Farbe", aftInteger, 0, false);
    k->AdvIndexDefs().Add("idxPrimary", "ID_kat", data::ixPrimary | data::ixUnique);
    k->CreateTable();
    k->Open();
    for (int i = 1; i <= kCategories; ++i) {
      k->Append();
      k->FieldByName("ID_kat").SetAsInteger(i);
      k->FieldByName("Kategorie").SetAsString("Kategorie " + std::to_string(i));
      k->FieldByName("Kategorie_id").SetAsInteger(i);
      k->FieldByName("Farbe").SetAsInteger(i * 1000);
      k->Post();
    }
    k->Close();
    auto d = Table("Dokumententabelle");
    d->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    d->AdvFieldDefs().Add("Datum", aftDate, 0, false);
    d->AdvFieldDefs().Add("Dokumentname", aftString, 100, false);
    d->AdvFieldDefs().Add("Kat_tab_ID", aftInteger, 0, false);
    d->AdvFieldDefs().Add("Fremdpfad", aftString, 200, false);
    d->AdvFieldDefs().Add("hataltenpfad", aftBoolean, 0, false);
    d->AdvFieldDefs().Add("Favorit", aftBoolean, 0, false);
    d->AdvIndexDefs().Add("idxPrimary", "ID", data::ixPrimary | data::ixUnique);
    d->CreateTable();
    d->Open();
    data::TField& id = d->FieldByName("ID");
    data::TField& datum = d->FieldByName("Datum");
    data::TField& name = d->FieldByName("Dokumentname");
    data::TField& cat = d->FieldByName("Kat_tab_ID");
    data::TField& favorit = d->FieldByName("Favorit");
    data::TField& old = d->FieldByName("hataltenpfad");
    const double start = rtl::EncodeDate(2015, 1, 1);
    // The rows go in transactions of 10,000: one journal flush each, not one per row.
    FDatabase->StartTransaction();
    for (int i = 1; i <= Documents; ++i) {
      if (i % 10000 == 0) {
        FDatabase->Commit(true);
        FDatabase->StartTransaction();
      }
      d->Append();
      id.SetAsInteger(i);
      datum.SetAsDateTime(start + DayOf(i));
      name.SetAsString(NameOf(i));
      cat.SetAsInteger(i % kCategories + 1);
      favorit.SetAsBoolean(i % 11 == 0);
      old.SetAsBoolean(false);
      d->Post();
    }
    FDatabase->Commit(true);
    d->Close();
  }
#ifdef HAVE_SQLITE
  void LiteExec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FLite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string m = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(m);
    }
  }
  void LiteLoad(int Documents) {
    LiteExec("create table Kategorietabelle (ID_kat integer primary key, Kategorie varchar(100), "
             "Kategorie_id integer, Farbe integer)");
    LiteExec("create table Dokumententabelle (ID integer primary key, Datum date, Dokumentname varchar(100), "
             "Kat_tab_ID integer, Fremdpfad varchar(200), hataltenpfad boolean, Favorit boolean)");
    LiteExec("begin");
    for (int i = 1; i <= kCategories; ++i)
      LiteExec("insert into Kategorietabelle values (" + std::to_string(i) + ", 'Kategorie " + std::to_string(i) +
               "', " + std::to_string(i) + ", " + std::to_string(i * 1000) + ")");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(FLite, "insert into Dokumententabelle values (?, date('2015-01-01', ? || ' days'), ?, ?, NULL, 0, ?)",
                       -1, &s, nullptr);
    for (int i = 1; i <= Documents; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_int(s, 2, DayOf(i));
      sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 4, i % kCategories + 1);
      sqlite3_bind_int(s, 5, i % 11 == 0 ? 1 : 0);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    LiteExec("commit");
  }
  sqlite3* FLite = nullptr;
#endif
  std::string FDir;
  std::unique_ptr<TZDXDatabase> FDatabase;
  std::unique_ptr<TZDXQuery> FQuery;
  std::unique_ptr<TZDXTable> FCategories;
};

// One catalogue on disk at a time.
Catalogue& CatalogueOf(int Documents) {
  static std::unique_ptr<Catalogue> current;
  static int currentDocuments = 0;
  if (current == nullptr || currentDocuments != Documents) {
    current.reset();
    current = std::make_unique<Catalogue>(Documents);
    currentDocuments = Documents;
  }
  return *current;
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

constexpr int kFixedCostDocuments = 10;

// Args: query number. The same query run over and over on a catalogue of a few
// documents: what is left is the cost of every query however few rows it reads.
void BM_FixedCost(benchmark::State& state) {
  const Query q = QueryOf(static_cast<int>(state.range(0)));
  Catalogue& c = CatalogueOf(kFixedCostDocuments);
  double engine = 0;
  double peer = 0;
  std::int64_t allocations = 0;
  std::int64_t reading = 0;
  for (auto _ : state) {
    const std::int64_t calls = papyrant::bench::MallocCalls();
    auto t = std::chrono::steady_clock::now();
    const std::int64_t ours = c.RunEngine(q, reading);
    engine += Ms(std::chrono::steady_clock::now() - t);
    allocations += papyrant::bench::MallocCalls() - calls;
#ifdef HAVE_SQLITE
    t = std::chrono::steady_clock::now();
    const std::int64_t theirs = c.RunLite(q);
    peer += Ms(std::chrono::steady_clock::now() - t);
    if (theirs / 1'000'000'000 != ours / 1'000'000'000)
      state.SkipWithError("the engine and SQLite found different row counts");
#else
    benchmark::DoNotOptimize(ours);
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_us"] = engine * 1000 / n;
  if (papyrant::bench::MallocCounted()) {
    state.counters["allocs_per_query"] = static_cast<double>(allocations - reading) / n;
    state.counters["reading_allocs_per_query"] = static_cast<double>(reading) / n;
  }
#ifdef HAVE_SQLITE
  state.counters["sqlite_us"] = peer * 1000 / n;
  state.counters["engine_over_sqlite"] = peer > 0 ? engine / peer : 0;
#endif
}
BENCHMARK(BM_FixedCost)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond)->Iterations(500);

// Args: query number, documents.
void BM_DocumentList(benchmark::State& state) {
  const Query q = QueryOf(static_cast<int>(state.range(0)));
  const int documents = static_cast<int>(state.range(1));
  Catalogue& c = CatalogueOf(documents);
  double engine = 0;
  double peer = 0;
  std::int64_t rows = 0;
  std::int64_t allocations = 0;
  std::int64_t reading = 0;
  for (auto _ : state) {
    const std::int64_t calls = papyrant::bench::MallocCalls();
    auto t = std::chrono::steady_clock::now();
    const std::int64_t ours = c.RunEngine(q, reading);
    engine += Ms(std::chrono::steady_clock::now() - t);
    allocations += papyrant::bench::MallocCalls() - calls;
    rows = ours / 1'000'000'000;
#ifdef HAVE_SQLITE
    t = std::chrono::steady_clock::now();
    const std::int64_t theirs = c.RunLite(q);
    peer += Ms(std::chrono::steady_clock::now() - t);
    if (theirs / 1'000'000'000 != rows) state.SkipWithError("the engine and SQLite found different row counts");
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["engine_ms"] = engine / n;
  if (papyrant::bench::MallocCounted()) {
    state.counters["allocs_per_row"] = static_cast<double>(allocations - reading) / n / documents;
    state.counters["reading_allocs_per_row"] = static_cast<double>(reading) / n / documents;
  }
#ifdef HAVE_SQLITE
  state.counters["sqlite_ms"] = peer / n;
  state.counters["engine_over_sqlite"] = peer > 0 ? engine / peer : 0;
#endif
}
BENCHMARK(BM_DocumentList)
    ->ArgsProduct({{1, 2, 3, 4}, {100000}})
    ->ArgsProduct({{1, 2, 3, 4}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  const char* const names[] = {"", "name search", "category and name search", "month and year", "count per category"};
  for (int q = 1; q <= 4; ++q) {
    const std::string run = "BM_FixedCost/" + std::to_string(q);
    figures.push_back({std::string(names[q]) + ", fixed cost per query", {run, "engine_us"}, {run, "sqlite_us"},
                       "us"});
  }
  for (int docs : {100000, 1000000}) {
    for (int q = 1; q <= 4; ++q) {
      const std::string run = "BM_DocumentList/" + std::to_string(q) + "/" + std::to_string(docs);
      figures.push_back({std::string(names[q]) + ", " + std::to_string(docs) + " documents", {run, "engine_ms"},
                         {run, "sqlite_ms"}, "ms"});
    }
  }
  for (int q = 1; q <= 4; ++q) {
    const std::string run = "BM_DocumentList/" + std::to_string(q) + "/100000";
    figures.push_back({std::string(names[q]) + ", the engine's heap allocations per document at 100000",
                       {run, "allocs_per_row"}, {}, "allocations"});
    figures.push_back({std::string(names[q]) + ", reading the result texts, heap allocations per document at 100000",
                       {run, "reading_allocs_per_row"}, {}, "allocations"});
  }
  return {"the application's four document-list queries through the query component "
          "on a disk catalogue of 50 categories and 100,000 or 1,000,000 documents, the result read field by "
          "field, against SQLite on a disk database with the same data and primary indexes, in the same "
          "iterations; goal: each ratio at most 3; also the fixed cost per query on a catalogue of 10 "
          "documents (goal at most 50 us) and the engine's heap allocations per document scanned (goal 0), apart "
          "from those of reading the result texts as strings",
          "SQLite", figures};
}
