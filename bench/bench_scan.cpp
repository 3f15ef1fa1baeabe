// Scans of a 100,000-record table: a full scan with a filter that no index
// serves against an index range scan selecting 1% (the same number of records
// found, read through the cursor's moves), and Next plus the record number over a
// restricted view of 50,000 records in index order. SQLite, the engine a user
// would pick instead, runs the same two queries on an in-memory database where
// it is installed, in the same iterations as the engine's scans (one after the
// other), so that both see the same load of the machine. The counters give the
// time per found record and per step and the ratio the goals are stated in.
//
// The table is an in-memory engine table (MEMORY) with its B-tree indexes, driven
// through the storage tests' cursor; filters are the SQL engine's expressions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/table/FakeCursor.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

constexpr std::int32_t kRecords = 100'000;

// SCAN (ID, A, C integers): A = a random permutation of the ids, indexed (IA);
// C = another one, not indexed.
struct Fixture {
  Fixture() {
    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("SCAN");
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    for (const char* name : {"ID", "A", "C"}) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(aftInteger, 0);
    }
    TZDXIndexDefs indexes;
    TZDXIndexDef* ia = indexes.AddCreated();
    ia->SetName("IA");
    ia->AssignByNames({"A"}, {""}, {""});
    TZDXConstraintDefs constraints;
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
    table->OpenTable(&cursor);
    std::mt19937 rng(16);
    a.resize(kRecords);
    c.resize(kRecords);
    for (std::int32_t i = 0; i < kRecords; ++i) a[i] = c[i] = i;
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(c.begin(), c.end(), rng);
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    for (std::int32_t i = 0; i < kRecords; ++i) {
      std::memset(r, 0, static_cast<std::size_t>(cursor.RecordBufferSize()));
      Put(r, 0, i);
      Put(r, 1, a[i]);
      Put(r, 2, c[i]);
      if (!table->InsertRecord(&cursor)) std::abort();
    }
  }
  ~Fixture() {
    Clear();
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(b);
    db.reset();
  }
  void Put(std::uint8_t* r, std::int32_t no, std::int32_t v) {
    SetNullBit(false, no, r);
    rtl::WriteLE<std::int32_t>(r + cursor.FieldDefs().GetDef(no)->MemoryOffset(), v);
  }
  // The filter "<field> BETWEEN lo AND hi", parsed and evaluated by the SQL engine.
  void Filter(std::int32_t field, std::int32_t lo, std::int32_t hi) {
    Clear();
    filter = std::make_unique<TZDXSQLExpression>();
    const std::string name = cursor.FieldDefs().GetDef(field)->Name();
    filter->ParseForFilter(
        &cursor, name + " BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi), false,
        false);
    cursor.SetSQLFilter(filter.get(), nullptr, nullptr);
  }
  // The range lo <= A <= hi on the cursor's index IA.
  void Range(std::int32_t lo, std::int32_t hi) {
    Clear();
    cursor.SetIndexName("IA");
    for (std::int32_t v : {lo, hi}) {
      std::uint8_t* k = cursor.AllocateKeyRecordBuffer();
      cursor.InternalInitKeyBuffer(k);
      Put(k, 1, v);
      keys.push_back(k);
    }
    cursor.ApplyRange(keys[0], keys[1], 1, 1, false, false);
  }
  void Clear() {
    cursor.SetSQLFilter(nullptr, nullptr, nullptr);
    filter.reset();
    cursor.ResetRange();
    for (std::uint8_t* k : keys) ::MemoryManager.FreeAndNillMem(k);
    keys.clear();
    cursor.SetIndexName("");
  }
  // Moves through the view from its first record; answers the records met.
  std::int64_t Walk() {
    cursor.InternalFirst();
    std::int64_t n = 0;
    while (table->GetRecordBuffer(&cursor, grmNext) == grrOK) ++n;
    return n;
  }

  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session;
  fake::Cursor cursor;
  TZDXMemoryTableData* table = nullptr;
  std::vector<std::int32_t> a, c;
  std::unique_ptr<TZDXSQLExpression> filter;
  std::vector<std::uint8_t*> keys;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

#ifdef HAVE_SQLITE
// The same table in SQLite's in-memory database, with the index on a, and its two
// queries: a table scan with a filter on the unindexed c and an index range scan.
struct Peer {
  explicit Peer(const Fixture& f) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE scan(id INTEGER, a INTEGER, c INTEGER); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO scan VALUES(?,?,?)", -1, &ins, nullptr);
    for (std::int32_t i = 0; i < kRecords; ++i) {
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, f.a[i]);
      sqlite3_bind_int(ins, 3, f.c[i]);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT; CREATE INDEX ia ON scan(a)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT id FROM scan WHERE c BETWEEN ? AND ?", -1, &full, nullptr);
    sqlite3_prepare_v2(db, "SELECT id FROM scan WHERE a BETWEEN ? AND ?", -1, &range, nullptr);
  }
  ~Peer() {
    sqlite3_finalize(full);
    sqlite3_finalize(range);
    sqlite3_close(db);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // The rows of Statement for lo .. lo + 999.
  static std::int64_t Run(sqlite3_stmt* Statement, std::int32_t lo) {
    sqlite3_bind_int(Statement, 1, lo);
    sqlite3_bind_int(Statement, 2, lo + 999);
    std::int64_t n = 0;
    while (sqlite3_step(Statement) == SQLITE_ROW) ++n;
    sqlite3_reset(Statement);
    return n;
  }

  sqlite3* db = nullptr;
  sqlite3_stmt* full = nullptr;
  sqlite3_stmt* range = nullptr;
};
#endif

// Both scans find the same 1,000 records, in the engine and in SQLite (each
// iteration runs all four); the counters are per record found.
void BM_FilteredFullScanVsIndexRangeScan(benchmark::State& state) {
  Fixture& f = Data();
#ifdef HAVE_SQLITE
  Peer peer(f);
  double peerFull = 0, peerIndex = 0;
#endif
  double full = 0, index = 0;
  std::int64_t found = 0;
  std::int32_t lo = 0;
  for (auto _ : state) {
    lo = (lo + 7919) % (kRecords - 1000);
    f.Filter(2, lo, lo + 999);
    auto t0 = std::chrono::steady_clock::now();
    const std::int64_t n1 = f.Walk();
    auto t1 = std::chrono::steady_clock::now();
    f.Range(lo, lo + 999);
    const std::int64_t n2 = f.Walk();
    auto t2 = std::chrono::steady_clock::now();
    if (n1 != 1000 || n2 != 1000) state.SkipWithError("wrong record count");
    full += Seconds(t1 - t0);
    index += Seconds(t2 - t1);
    found += n1;
#ifdef HAVE_SQLITE
    auto p0 = std::chrono::steady_clock::now();
    const std::int64_t m1 = Peer::Run(peer.full, lo);
    auto p1 = std::chrono::steady_clock::now();
    const std::int64_t m2 = Peer::Run(peer.range, lo);
    auto p2 = std::chrono::steady_clock::now();
    if (m1 != 1000 || m2 != 1000) state.SkipWithError("wrong row count");
    peerFull += Seconds(p1 - p0);
    peerIndex += Seconds(p2 - p1);
#endif
  }
  const double records = static_cast<double>(found);
  state.counters["full_ns_per_record"] = full * 1e9 / records;
  state.counters["index_ns_per_record"] = index * 1e9 / records;
  state.counters["full_over_index"] = full / index;
#ifdef HAVE_SQLITE
  state.counters["sqlite_full_ns_per_record"] = peerFull * 1e9 / records;
  state.counters["sqlite_index_ns_per_record"] = peerIndex * 1e9 / records;
#endif
}
BENCHMARK(BM_FilteredFullScanVsIndexRangeScan)->Unit(benchmark::kMillisecond)->Iterations(60);

// Next plus the record number over a view of 50,000 records in index order, the
// view's bitmap built once before.
void BM_NextAndRecNoInRestrictedView(benchmark::State& state) {
  Fixture& f = Data();
  f.Clear();
  f.Filter(2, 0, kRecords / 2 - 1);
  f.cursor.SetIndexName(state.range(0) != 0 ? "IA" : "");
  if (f.table->GetRecordCount(&f.cursor) != kRecords / 2) state.SkipWithError("wrong count");
  f.cursor.InternalFirst();
  std::int64_t steps = 0, expect = 1;
  for (auto _ : state) {
    if (f.table->GetRecordBuffer(&f.cursor, grmNext) != grrOK) {
      f.cursor.InternalFirst();
      expect = 1;
      continue;
    }
    const std::int64_t no = f.table->GetRecNo(&f.cursor);
    if (no != expect) state.SkipWithError("wrong record number");
    ++expect;
    ++steps;
  }
  state.counters["ns_per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate |
                                                         benchmark::Counter::kInvert);
  f.Clear();
}
BENCHMARK(BM_NextAndRecNoInRestrictedView)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);


}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {
      "scans of a 100,000-record in-memory engine table: a full scan with a filter no "
      "index serves (an SQL expression) and an index range scan, each finding 1% of the "
      "records, against SQLite's in-memory database running the same two queries in the same "
      "iterations; and Next "
      "plus the record number over a restricted view of 50,000 records (engine only).",
      "SQLite",
      {{"full scan with a filter, per record found",
        {"BM_FilteredFullScanVsIndexRangeScan", "full_ns_per_record"},
        {"BM_FilteredFullScanVsIndexRangeScan", "sqlite_full_ns_per_record"},
        "ns"},
       {"index range scan, per record found",
        {"BM_FilteredFullScanVsIndexRangeScan", "index_ns_per_record"},
        {"BM_FilteredFullScanVsIndexRangeScan", "sqlite_index_ns_per_record"},
        "ns"},
       {"Next and record number, index order", {"BM_NextAndRecNoInRestrictedView/1"}, {}},
       {"Next and record number, natural order", {"BM_NextAndRecNoInRestrictedView/0"}, {}}}};
}
