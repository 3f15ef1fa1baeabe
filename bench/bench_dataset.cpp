// Walking a dataset: First, then Next to the end, reading the fields of every
// record, over 1,000,000 records. The SQL engine hands every result row through
// this path.
//
// BM_DataSetWalk: the framework alone, over the vector-backed test dataset (two
// fields), beside the loop a program would write over the same records kept in a
// std::vector of structs (BM_VectorOfStructsWalk). Report: ns per record (the
// counter "per_record", in seconds) for both.
//
// BM_TempTableWalk: a TEMP table of the engine (ID integer, NAME string(20),
// AMOUNT double), walked reading the three fields through TZDXDataSet and its
// fields, through the local cursor directly, and, as the peer, through SQLite's
// step loop over the same rows in an in-memory database. Counters: ns per record
// of each walk, the ratios dataset / cursor (goal at most 1.5) and dataset /
// SQLite (goal at most 2), and the heap and engine memory allocations per record
// on the dataset's walk (goal 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "tests/storage/values/HeapCount.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
// Defined only when the SQLite header is available and PAPYRANT_BENCH_SQLITE is set; without it,
// BM_TempTableWalk drops the SQLite walk, its row check and its two counters.
#define HAVE_SQLITE 1
#endif

#include "platform/data/Field.h"
#include "tests/platform/VectorDataSet.h"

namespace {

// Every walk is checked against this count, so a walk that stops early or runs long is reported as
// an error rather than as a faster time.
constexpr int kRecords = 1000000;

// Names repeat every 100,000 records: i = 123456 gives "Dokument 23456". The longest is "Dokument
// 99999", 14 characters, so every name fits the 20-character NAME field.
std::string NameOf(int i) { return "Dokument " + std::to_string(i % 100000); }

// Built on the first call and kept for the whole run. BM_DataSetWalk calls it before its timed
// loop, so filling the million records is never timed.
datatest::TVectorDataSet& DataSet() {
  static std::unique_ptr<datatest::TVectorDataSet> ds = [] {
    auto d = std::make_unique<datatest::TVectorDataSet>();
    d->FieldDefs().Add("ID", ftInteger);
    d->FieldDefs().Add("Name", ftString, 20);
    d->FieldDefs().Add("Amount", ftFloat);
    d->Open();
    d->DisableControls();
    for (int i = 0; i < kRecords; ++i) {
      d->AppendRecord({rtl::Variant::FromInteger(i), rtl::Variant::FromString(NameOf(i)),
                       rtl::Variant::FromDouble(i * 0.5)});
    }
    d->EnableControls();
    return d;
  }();
  return *ds;
}

// The fields are looked up by name once, outside the loop, so only AsInteger, AsString and Next
// are timed. Amount is defined but not read here, unlike the TEMP table walks.
void BM_DataSetWalk(benchmark::State& state) {
  datatest::TVectorDataSet& ds = DataSet();
  data::TField& id = ds.FieldByName("ID");
  data::TField& name = ds.FieldByName("Name");
  for (auto _ : state) {
    std::int64_t sum = 0;
    std::size_t chars = 0;
    int records = 0;
    ds.First();
    while (!ds.Eof()) {
      sum += id.AsInteger();
      chars += name.AsString().size();
      ++records;
      ds.Next();
    }
    if (records != kRecords) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
  // The rate flag divides kRecords times the iterations by the elapsed time, and kInvert turns
  // that into seconds per record. For example, 1 ms per pass over 1,000,000 records gives 1e-9 s,
  // which is 1 ns per record.
  state.counters["per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DataSetWalk)->Unit(benchmark::kMillisecond);

struct Row {
  int id;
  std::string name;
  double amount;
};

// The vector is filled before the timed loop, and each pass reads the same id and name as
// BM_DataSetWalk, so the two runs differ only in the path to the values.
void BM_VectorOfStructsWalk(benchmark::State& state) {
  std::vector<Row> rows;
  rows.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) rows.push_back({i, NameOf(i), i * 0.5});
  for (auto _ : state) {
    std::int64_t sum = 0;
    std::size_t chars = 0;
    for (const Row& r : rows) {
      sum += r.id;
      const std::string copy = r.name;  // the dataset hands out a copy too
      chars += copy.size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VectorOfStructsWalk)->Unit(benchmark::kMillisecond);

// --- the engine's TEMP table

// A dataset over the TEMP table WALK of one session.
class TWalkDataSet : public TZDXDataSet {
 public:
  // The session is borrowed, not owned, so it must outlive the dataset; BM_TempTableWalk passes
  // the static TempTable's session.
  explicit TWalkDataSet(TZDXLocalSession* Session) : session_(Session) { SetDatabaseName("TEMP"); }
  ~TWalkDataSet() override {
    Destroying();
    Close();
  }

 protected:
  // Each time the dataset opens, it gets a cursor from the same OpenCursor that the direct walk
  // uses, so both read table WALK through the same cursor type.
  std::unique_ptr<TZDXCursor> CreateHandle() override { return OpenCursor(session_); }

 public:
  static std::unique_ptr<TZDXLocalCursor> OpenCursor(TZDXLocalSession* Session) {
    auto c = std::make_unique<TZDXLocalCursor>();
    c->SetSession(Session);
    c->SetTableName("WALK");
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    c->OpenTableByFieldDefs(f, i, k);
    c->InternalInitFieldDefs();
    return c;
  }

 private:
  TZDXLocalSession* session_;
};

struct TempTable {
  TempTable() {
    // The access components' end frees the engines' database objects: started
    // first, it ends after this table's session, which still uses one then.
    ZDXSessions();
    session.SetDatabaseName("TEMP");
    session.SetConnected(true);
    TZDXFieldDefs fields;
    const struct {
      const char* name;
      TZDXAdvancedFieldType type;
      std::int32_t size;
    } columns[] = {{"ID", aftInteger, 0}, {"NAME", aftString, 20}, {"AMOUNT", aftDouble, 0}};
    for (const auto& c : columns) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(c.name);
      f->SetFieldDefDataType(c.type, c.size);
    }
    TZDXIndexDefs indexes;
    TZDXConstraintDefs constraints;
    {
      TZDXLocalCursor creator;
      creator.SetSession(&session);
      creator.SetTableName("WALK");
      creator.CreateTable(fields, indexes, constraints);
    }
    std::unique_ptr<TZDXLocalCursor> c = TWalkDataSet::OpenCursor(&session);
    // A single record buffer is reused for every row, and InternalInitRecord resets it before each
    // row's fields are set. The buffer is detached from the cursor before it is freed, so the
    // cursor never holds freed memory.
    std::uint8_t* buffer = c->AllocateRecordBuffer();
    c->SetCurrentRecordBuffer(buffer);
    for (std::int32_t i = 0; i < kRecords; ++i) {
      c->InternalInitRecord(buffer, true);
      const std::string name = NameOf(i);
      const double amount = i * 0.5;
      // SetFieldData takes raw pointers: i is std::int32_t to match aftInteger, and the name is
      // passed NUL-terminated through c_str.
      c->SetFieldData(0, &i, buffer);
      c->SetFieldData(1, name.c_str(), buffer);
      c->SetFieldData(2, &amount, buffer);
      c->InternalPost(true);
      // A failed post would leave a partial table and make the timings meaningless, so the process
      // stops instead.
      if (c->ErrorCode() != 0) std::abort();
    }
    c->SetCurrentRecordBuffer(nullptr);
    c->FreeRecordBuffer(buffer);
  }
  TZDXLocalSession session;
};

// Built on the first call from BM_TempTableWalk, before its timed loop, so filling the table is
// not timed.
TempTable& Temp() {
  static TempTable t;
  return t;
}

#ifdef HAVE_SQLITE
// The million inserts run inside one BEGIN ... COMMIT, and the SELECT is prepared once here and
// then reused by every walk.
struct SQLiteTable {
  SQLiteTable() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "CREATE TABLE walk(id INTEGER, name TEXT, amount REAL); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO walk VALUES(?,?,?)", -1, &ins, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(ins, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of each
      // loop pass.
      sqlite3_bind_text(ins, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 3, i * 0.5);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, name, amount FROM walk", -1, &select, nullptr);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
};

SQLiteTable& SQLite() {
  static SQLiteTable t;
  return t;
}
#endif

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What a walk read, so that no read can be left out.
struct Sums {
  std::int64_t ids = 0;
  std::size_t chars = 0;
  double amounts = 0;
  int records = 0;
};

Sums WalkDataSet(TWalkDataSet& ds) {
  data::TField& id = ds.FieldByName("ID");
  data::TField& name = ds.FieldByName("NAME");
  data::TField& amount = ds.FieldByName("AMOUNT");
  Sums s;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    s.ids += id.AsInteger();
    s.chars += name.AsString().size();
    s.amounts += amount.AsFloat();
    ++s.records;
  }
  return s;
}

// The name buffer is 21 bytes: the 20 characters of NAME plus one more for the terminating zero
// that std::string(name) relies on. The loop ends at the first result other than grrOK.
Sums WalkCursor(TZDXLocalCursor& c, std::uint8_t* buffer) {
  Sums s;
  c.SetCurrentRecordBuffer(buffer);
  c.InternalFirst();
  std::int32_t id = 0;
  char name[21];
  double amount = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    c.GetFieldData(0, &id, buffer);
    c.GetFieldData(1, name, buffer);
    c.GetFieldData(2, &amount, buffer);
    s.ids += id;
    s.chars += std::string(name).size();
    s.amounts += amount;
    ++s.records;
  }
  return s;
}

#ifdef HAVE_SQLITE
// Each text value is copied into a std::string to match the copy the dataset hands out. The
// statement is reset afterwards so the next iteration steps from the first row again.
Sums WalkSQLite(sqlite3_stmt* select) {
  Sums s;
  while (sqlite3_step(select) == SQLITE_ROW) {
    s.ids += sqlite3_column_int(select, 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    s.chars += std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 1))).size();
    s.amounts += sqlite3_column_double(select, 2);
    ++s.records;
  }
  sqlite3_reset(select);
  return s;
}
#endif

// Setup happens before the timed loop. Allocations are counted only around the dataset walk,
// between t0 and t1. The dataset and cursor walks must agree on the count, the id sum and the name
// lengths; SQLite is checked on the count and the id sum.
void BM_TempTableWalk(benchmark::State& state) {
  TempTable& t = Temp();
  TWalkDataSet ds(&t.session);
  ds.Open();
  std::unique_ptr<TZDXLocalCursor> cursor = TWalkDataSet::OpenCursor(&t.session);
  std::uint8_t* buffer = cursor->AllocateRecordBuffer();
#ifdef HAVE_SQLITE
  SQLiteTable& peer = SQLite();
#endif
  double dataset = 0, direct = 0, sqlite = 0;
  std::int64_t walked = 0, heap = 0, engine = 0;
  for (auto _ : state) {
    const std::int64_t heap0 = HeapAllocations();
    const std::int64_t engine0 = MemoryManager.GetMemCount();
    auto t0 = std::chrono::steady_clock::now();
    const Sums a = WalkDataSet(ds);
    auto t1 = std::chrono::steady_clock::now();
    heap += HeapAllocations() - heap0;
    engine += MemoryManager.GetMemCount() - engine0;
    const Sums b = WalkCursor(*cursor, buffer);
    auto t2 = std::chrono::steady_clock::now();
    if (a.records != kRecords || b.records != kRecords || a.ids != b.ids || a.chars != b.chars)
      state.SkipWithError("the walks disagree");
    dataset += Seconds(t1 - t0);
    direct += Seconds(t2 - t1);
#ifdef HAVE_SQLITE
    auto t3 = std::chrono::steady_clock::now();
    const Sums c = WalkSQLite(peer.select);
    sqlite += Seconds(std::chrono::steady_clock::now() - t3);
    if (c.records != kRecords || c.ids != a.ids) state.SkipWithError("SQLite disagrees");
#endif
    walked += kRecords;
    // The amounts enter no check, so passing them here keeps their reads from being dropped.
    benchmark::DoNotOptimize(a.amounts + b.amounts);
  }
  cursor->SetCurrentRecordBuffer(nullptr);
  cursor->FreeRecordBuffer(buffer);
  // With Iterations(5), n is 5,000,000. A dataset total of 0.25 s then gives 0.25e9 / 5e6 = 50 ns
  // per record.
  const double n = static_cast<double>(walked);
  state.counters["dataset_ns_per_record"] = dataset * 1e9 / n;
  state.counters["cursor_ns_per_record"] = direct * 1e9 / n;
  state.counters["dataset_over_cursor"] = dataset / direct;
  state.counters["heap_allocs_per_record"] = static_cast<double>(heap) / n;
  state.counters["engine_allocs_per_record"] = static_cast<double>(engine) / n;
#ifdef HAVE_SQLITE
  state.counters["sqlite_ns_per_record"] = sqlite * 1e9 / n;
  state.counters["dataset_over_sqlite"] = dataset / sqlite;
#else
  (void)sqlite;
#endif
}
BENCHMARK(BM_TempTableWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {"walking a dataset (First, then Next to the end, reading the fields of every "
          "record) over 1,000,000 records: the framework over the vector-backed test dataset "
          "against the same loop over a std::vector of structs, and TZDXDataSet and the local "
          "cursor over an engine TEMP table against SQLite's step loop over the same rows in "
          "an in-memory database.",
          "peer",
          {{"vector dataset walk (peer: std::vector of structs)", {"BM_DataSetWalk"},
            {"BM_VectorOfStructsWalk"}},
           {"TEMP table walk through the dataset, per record (peer: SQLite)",
            {"BM_TempTableWalk", "dataset_ns_per_record"},
            {"BM_TempTableWalk", "sqlite_ns_per_record"}, "ns"},
           {"TEMP table walk through the cursor, per record (peer: SQLite)",
            {"BM_TempTableWalk", "cursor_ns_per_record"},
            {"BM_TempTableWalk", "sqlite_ns_per_record"}, "ns"}}};
}
