// The storage engine against SQLite on the same work, in one run, both on disk in
// one temporary directory: a table of 100,000 records (integer primary key,
// VARCHAR(60) title, integer category with a secondary index, a date, a 200-byte
// BLOB in every tenth record), driven through the local cursor and through
// SQLite's prepared statements with its default settings.
//
// Counters (times in ms unless said; ratio = engine / SQLite):
//   a: insert all records in one transaction
//   b: 100,000 look-ups by primary key in random order
//   c: a full scan reading every field (the BLOBs too)
//   d: range scans over 1% of the category index (one category of 100), 20 of them
//   e: 1,000 inserts, each committed on its own and durable (SQLite synchronous=FULL)
//   f: Next plus record number over the whole table, in us per step (engine only;
//      the SQLite figure is a plain step of a full scan)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/ByteOrder.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

constexpr std::int32_t kRecords = 100'000;
constexpr std::int32_t kCategories = 100;
constexpr std::int32_t kRangeScans = 20;
constexpr std::int32_t kDurableInserts = 1'000;
constexpr std::int32_t kBlobSize = 200;

enum Field { fID, fTITLE, fCAT, fD, fDATA };

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

std::string Title(std::int32_t Id) {
  return "Dokument Nummer " + std::to_string(Id) + " aus dem Katalog der Messungen";
}
std::string Blob(std::int32_t Id) {
  std::string b(kBlobSize, '\0');
  for (std::int32_t i = 0; i < kBlobSize; ++i) b[i] = static_cast<char>((Id * 31 + i * 7) & 0xFF);
  return b;
}

struct Figures {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

class EngineRun {
 public:
  explicit EngineRun(const std::string& Dir) {
    TZDXLocalSession creator;
    Configure(creator, Dir);
    creator.CreateDatabase();
    Configure(session, Dir);
    session.SetConnected(true);
    TZDXFieldDefs fields;
    auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
      return f;
    };
    field("ID", aftInteger, 0);
    field("TITLE", aftString, 60);
    field("CAT", aftInteger, 0);
    field("D", aftDate, 0);
    TZDXFieldDef* blob = field("DATA", aftBlob, 0);
    blob->SetBLOBCompressionAlgorithm(acaNone);
    blob->SetBLOBBlockSize(4096);
    TZDXIndexDefs indexes;
    TZDXIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK_BENCH");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXIndexDef* cat = indexes.AddCreated();
    cat->SetName("IX_CAT");
    cat->AssignByNames({"CAT"}, {""}, {""});
    TZDXConstraintDefs constraints;
    AddConstraintForIndexDef(*pk, constraints);
    {
      TZDXLocalCursor c;
      c.SetSession(&session);
      c.SetTableName("BENCH");
      c.CreateTable(fields, indexes, constraints);
    }
    cursor.SetSession(&session);
    cursor.SetTableName("BENCH");
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    cursor.OpenTableByFieldDefs(f, i, k);
    cursor.InternalInitFieldDefs();
    buffer = cursor.AllocateRecordBuffer();
    cursor.SetCurrentRecordBuffer(buffer);
  }
  ~EngineRun() {
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(buffer);
    cursor.CloseTable();
    session.SetConnected(false);
  }

  bool Insert(std::int32_t Id, std::int32_t Cat) {
    cursor.InternalInitRecord(buffer, true);
    TZDXVariant id, title, cat, date;
    id.SetAsInteger(Id);
    cursor.SetFieldValue(id, fID, false, nullptr);
    title.SetAsAnsiString(Title(Id));
    cursor.SetFieldValue(title, fTITLE, false, nullptr);
    cat.SetAsInteger(Cat);
    cursor.SetFieldValue(cat, fCAT, false, nullptr);
    date.SetAsZDXDate(730000 + Id % 5000);
    cursor.SetFieldValue(date, fD, false, nullptr);
    if (Id % 10 == 0) {
      TZDXStream* s = cursor.InternalCreateBlobStream(true, false, fDATA, bomWrite, false);
      const std::string b = Blob(Id);
      s->WriteBuffer(b.data(), kBlobSize);
    }
    cursor.InternalPost(true);
    return cursor.ErrorCode() == 0;
  }
  // Every field of the current record; answers a sum so nothing is optimised away.
  std::int64_t ReadAll() {
    std::int64_t sum = 0;
    for (std::int32_t f : {fID, fTITLE, fCAT, fD}) {
      cursor.GetFieldValue(value, f, false);
      sum += value.DataSize();
    }
    if (!GetNullBit(fDATA, buffer)) {
      TZDXStream* s = cursor.InternalCreateBlobStream(false, false, fDATA, bomRead, false);
      char b[kBlobSize];
      sum += s->Read(b, kBlobSize);
      cursor.InternalCloseBLOB(fDATA);
    }
    return sum;
  }

  TZDXLocalSession session;
  TZDXLocalCursor cursor;
  std::uint8_t* buffer = nullptr;
  TZDXVariant value;

 private:
  static void Configure(TZDXLocalSession& s, const std::string& Dir) {
    s.SetDatabaseName("bench");
    s.SetDatabaseFileName(Dir + "/bench.zdx");
    s.SetMaxSessionCount(4);
  }
};

Figures RunEngine(const std::string& Dir, const std::vector<std::int32_t>& Order,
                  std::int64_t& Check) {
  Figures fig;
  EngineRun run(Dir);
  TZDXLocalCursor& c = run.cursor;
  auto t = Clock::now();
  run.session.StartTransaction();
  for (std::int32_t id = 1; id <= kRecords; ++id)
    if (!run.Insert(id, id % kCategories)) std::abort();
  run.session.Commit(true);
  fig.a = MsSince(t);

  // b: point look-ups by key.
  c.SetIndexName("PK_BENCH");
  std::uint8_t* key = c.AllocateKeyRecordBuffer();
  c.InternalInitKeyBuffer(key);
  c.SetKeyBuffer(key);
  c.SetKeyFieldCount(1);
  TZDXVariant v;
  t = Clock::now();
  for (std::int32_t id : Order) {
    v.SetAsInteger(id);
    c.SetFieldValue(v, fID, false, key);
    if (!c.FindKey(scEqual) || c.GetRecordBuffer(grmCurrent) != grrOK) std::abort();
    Check += rtl::ReadLE<std::int32_t>(run.buffer + c.FieldDefs().GetDef(fCAT)->MemoryOffset());
  }
  fig.b = MsSince(t);

  // c: full scan in physical order reading every field.
  c.SetIndexName("");
  t = Clock::now();
  c.InternalFirst();
  std::int32_t n = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    Check += run.ReadAll();
    ++n;
  }
  if (n != kRecords) std::abort();
  fig.c = MsSince(t);

  // d: range scans of one category each.
  c.SetIndexName("IX_CAT");
  std::uint8_t* hi = c.AllocateKeyRecordBuffer();
  c.InternalInitKeyBuffer(hi);
  t = Clock::now();
  for (std::int32_t r = 0; r < kRangeScans; ++r) {
    v.SetAsInteger(r * 5);
    c.SetFieldValue(v, fCAT, false, key);
    c.SetFieldValue(v, fCAT, false, hi);
    c.ApplyRange(key, hi, 1, 1, false, false);
    c.InternalFirst();
    n = 0;
    while (c.GetRecordBuffer(grmNext) == grrOK) {
      Check += run.ReadAll();
      ++n;
    }
    if (n != kRecords / kCategories) std::abort();
  }
  fig.d = MsSince(t);
  c.ResetRange();
  c.SetIndexName("");
  c.SetKeyBuffer(nullptr);
  MemoryManager.FreeAndNillMem(key);
  MemoryManager.FreeAndNillMem(hi);

  // f: Next and the record number over the whole table.
  t = Clock::now();
  c.InternalFirst();
  n = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    Check += c.GetRecNo();
    ++n;
  }
  fig.f = MsSince(t) * 1000.0 / n;

  // e: durable single inserts, each committed at once.
  t = Clock::now();
  for (std::int32_t i = 1; i <= kDurableInserts; ++i)
    if (!run.Insert(kRecords + i, i % kCategories)) std::abort();
  fig.e = MsSince(t);
  return fig;
}

#ifdef HAVE_SQLITE
void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}
// Every column of the current row.
std::int64_t ReadRow(sqlite3_stmt* s) {
  std::int64_t sum = sqlite3_column_int(s, 0) + sqlite3_column_int(s, 2) + sqlite3_column_int(s, 3);
  sum += sqlite3_column_bytes(s, 1) + (sqlite3_column_text(s, 1) != nullptr);
  if (sqlite3_column_blob(s, 4) != nullptr) sum += sqlite3_column_bytes(s, 4);
  return sum;
}

Figures RunSQLite(const std::string& Dir, const std::vector<std::int32_t>& Order,
                  std::int64_t& Check) {
  Figures fig;
  sqlite3* db = nullptr;
  if (sqlite3_open((Dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db,
       "CREATE TABLE bench(id INTEGER PRIMARY KEY, title VARCHAR(60), cat INTEGER, d DATE, "
       "data BLOB); CREATE INDEX ix_cat ON bench(cat)");
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO bench VALUES(?,?,?,?,?)");
  auto insert = [&](std::int32_t id, std::int32_t cat) {
    const std::string title = Title(id);
    sqlite3_bind_int(ins, 1, id);
    sqlite3_bind_text(ins, 2, title.c_str(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, cat);
    sqlite3_bind_int(ins, 4, 730000 + id % 5000);
    if (id % 10 == 0) {
      const std::string b = Blob(id);
      sqlite3_bind_blob(ins, 5, b.data(), kBlobSize, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(ins, 5);
    }
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
  };
  auto t = Clock::now();
  Exec(db, "BEGIN");
  for (std::int32_t id = 1; id <= kRecords; ++id) insert(id, id % kCategories);
  Exec(db, "COMMIT");
  fig.a = MsSince(t);

  sqlite3_stmt* get = Prepare(db, "SELECT * FROM bench WHERE id=?");
  t = Clock::now();
  for (std::int32_t id : Order) {
    sqlite3_bind_int(get, 1, id);
    if (sqlite3_step(get) != SQLITE_ROW) std::abort();
    Check += sqlite3_column_int(get, 2);
    sqlite3_reset(get);
  }
  fig.b = MsSince(t);

  sqlite3_stmt* all = Prepare(db, "SELECT * FROM bench");
  t = Clock::now();
  std::int32_t n = 0;
  while (sqlite3_step(all) == SQLITE_ROW) {
    Check += ReadRow(all);
    ++n;
  }
  sqlite3_reset(all);
  if (n != kRecords) std::abort();
  fig.c = MsSince(t);

  sqlite3_stmt* range = Prepare(db, "SELECT * FROM bench WHERE cat BETWEEN ? AND ?");
  t = Clock::now();
  for (std::int32_t r = 0; r < kRangeScans; ++r) {
    sqlite3_bind_int(range, 1, r * 5);
    sqlite3_bind_int(range, 2, r * 5);
    n = 0;
    while (sqlite3_step(range) == SQLITE_ROW) {
      Check += ReadRow(range);
      ++n;
    }
    sqlite3_reset(range);
    if (n != kRecords / kCategories) std::abort();
  }
  fig.d = MsSince(t);

  sqlite3_stmt* ids = Prepare(db, "SELECT id FROM bench");
  t = Clock::now();
  n = 0;
  while (sqlite3_step(ids) == SQLITE_ROW) {
    Check += sqlite3_column_int(ids, 0);
    ++n;
  }
  fig.f = MsSince(t) * 1000.0 / n;

  t = Clock::now();
  for (std::int32_t i = 1; i <= kDurableInserts; ++i) insert(kRecords + i, i % kCategories);
  fig.e = MsSince(t);

  for (sqlite3_stmt* s : {ins, get, all, range, ids}) sqlite3_finalize(s);
  sqlite3_close(db);
  return fig;
}
#endif

void BM_StorageVsSQLite(benchmark::State& state) {
  std::vector<std::int32_t> order(kRecords);
  for (std::int32_t i = 0; i < kRecords; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(23));
  for (auto _ : state) {
    char dir[] = "/tmp/ZDXbsXXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::int64_t check = 0;
    const Figures e = RunEngine(dir, order, check);
    state.counters["a_engine_ms"] = e.a;
    state.counters["b_engine_ms"] = e.b;
    state.counters["c_engine_ms"] = e.c;
    state.counters["d_engine_ms"] = e.d;
    state.counters["e_engine_ms"] = e.e;
    state.counters["f_engine_us_per_step"] = e.f;
#ifdef HAVE_SQLITE
    const Figures s = RunSQLite(dir, order, check);
    state.counters["a_sqlite_ms"] = s.a;
    state.counters["b_sqlite_ms"] = s.b;
    state.counters["c_sqlite_ms"] = s.c;
    state.counters["d_sqlite_ms"] = s.d;
    state.counters["e_sqlite_ms"] = s.e;
    state.counters["f_sqlite_us_per_step"] = s.f;
    state.counters["a_ratio"] = e.a / s.a;
    state.counters["b_ratio"] = e.b / s.b;
    state.counters["c_ratio"] = e.c / s.c;
    state.counters["d_ratio"] = e.d / s.d;
    state.counters["e_ratio"] = e.e / s.e;
#endif
    benchmark::DoNotOptimize(check);
    std::filesystem::remove_all(dir);
  }
}
BENCHMARK(BM_StorageVsSQLite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {
      "the storage engine through the local cursor against SQLite's prepared statements, "
      "both on disk in one temporary folder, on a table of 100,000 records (integer "
      "primary key, VARCHAR(60), indexed integer category, date, a 200-byte BLOB in every "
      "tenth record).",
      "SQLite",
      {{"insert 100,000 records in one transaction",
        {"BM_StorageVsSQLite", "a_engine_ms"},
        {"BM_StorageVsSQLite", "a_sqlite_ms"},
        "ms"},
       {"100,000 look-ups by primary key",
        {"BM_StorageVsSQLite", "b_engine_ms"},
        {"BM_StorageVsSQLite", "b_sqlite_ms"},
        "ms"},
       {"full scan reading every field",
        {"BM_StorageVsSQLite", "c_engine_ms"},
        {"BM_StorageVsSQLite", "c_sqlite_ms"},
        "ms"},
       {"20 range scans over 1% of an index",
        {"BM_StorageVsSQLite", "d_engine_ms"},
        {"BM_StorageVsSQLite", "d_sqlite_ms"},
        "ms"},
       {"1,000 durable inserts, one commit each",
        {"BM_StorageVsSQLite", "e_engine_ms"},
        {"BM_StorageVsSQLite", "e_sqlite_ms"},
        "ms"},
       {"one step of a full scan (engine: Next and record number)",
        {"BM_StorageVsSQLite", "f_engine_us_per_step"},
        {"BM_StorageVsSQLite", "f_sqlite_us_per_step"},
        "us"}}};
}
