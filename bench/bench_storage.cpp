// The storage engine against SQLite on the same work, both on disk in one temporary
// directory, each side in a child process of its own (so that each one's peak memory
// is its own), the two run one after the other in every round, several rounds (the
// environment variable PAPYRANT_BENCH_ROUNDS, default 3); every figure is the median
// of its rounds. The files lie in a new folder under PAPYRANT_BENCH_DIR (default /tmp:
// a memory-backed folder such as /dev/shm keeps a disk shared with others out of the
// figures). Every read phase sums the values it read on both sides, and a
// difference fails the run: both sides must have done the same work.
//
// BM_Storage100k: a table of 100,000 records (integer primary key, VARCHAR(60) title,
// integer category with a secondary index, a date, a 200-byte BLOB in every tenth
// record), driven through the local cursor and through SQLite's prepared statements
// with its default settings (synchronous=FULL). Counters (ms; ratio = engine / SQLite):
//   a: insert all records in one transaction
//   b: 100,000 look-ups by primary key in random order; SQLite's taken two ways: each
//      its own statement (b_own: it takes and drops its file lock every time) and all
//      in one read transaction (b_txn); the engine's are the same work either way
//   c: a full scan reading every field (the BLOBs too)
//   d: range scans over 1% of the category index (one category of 100), 20 of them
//   e: 1,000 inserts, each committed on its own and durable
//   f: different work on the two sides, in us per step: the engine's Next plus its
//      record number, SQLite's plain step of a scan of the ids
//
// BM_Storage1M: 1,000,000 records (integer primary key, a 40-byte text with an index,
// an integer): loaded in one transaction, then the text index walked whole; loaded
// again into a new file committing every 10,000 records; the peak memory (RSS) of
// each load's process, the memory still held after the engine's session disconnected
// (SQLite's after its connection closed), and the file sizes. Each load also reports
// the processor time (user + system) it took: the wall clock of a core that other
// work shares swings with that work, the processor time of a memory-backed load does
// not.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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
constexpr std::int32_t kLargeRecords = 1'000'000;
constexpr std::int32_t kBatch = 10'000;
constexpr std::int32_t kNameSize = 40;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}
// Processor time (user + system) this process has taken, in ms.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& T) { return T.tv_sec * 1000.0 + T.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int Rounds() {
  const char* text = std::getenv("PAPYRANT_BENCH_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 5;
  return n > 0 ? n : 5;
}

std::string Title(std::int32_t Id) {
  return "Dokument Nummer " + std::to_string(Id) + " aus dem Katalog der Messungen";
}
std::string Blob(std::int32_t Id) {
  std::string b(kBlobSize, '\0');
  for (std::int32_t i = 0; i < kBlobSize; ++i) b[i] = static_cast<char>((Id * 31 + i * 7) & 0xFF);
  return b;
}
// A 40-character text in an order unrelated to the key: the index takes it anywhere.
std::string Name(std::int32_t Id) {
  std::uint64_t h = static_cast<std::uint64_t>(Id) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  char text[64];
  std::snprintf(text, sizeof text, "K%016llx-%08d-Eintrag-der-Liste", static_cast<unsigned long long>(h),
                Id);
  std::string name(text);
  name.resize(kNameSize, '-');
  return name;
}

std::int64_t ByteSum(const void* Data, std::size_t Size) {
  std::int64_t sum = 0;
  const auto* p = static_cast<const unsigned char*>(Data);
  for (std::size_t i = 0; i < Size; ++i) sum += p[i];
  return sum;
}
// The checksum of one record as both sides compute it from the values they read.
std::int64_t RowCheck(std::int64_t Id, std::int64_t Cat, std::int64_t Date, std::int64_t TitleSum,
                      std::int64_t BlobSum) {
  return Id + 3 * Cat + 5 * Date + 7 * TitleSum + 11 * BlobSum;
}

// Peak and current memory of this process, in MB.
double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
double CurrentRssMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}
double FileMB(const std::string& Path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(Path, error);
  return error ? 0 : static_cast<double>(size) / 1048576.0;
}

// What one side measured in one child: named numbers (times, checksums, sizes).
using Figures = std::map<std::string, double>;

// Runs Work in a child process and answers the figures it sent back; the parent's
// memory is not touched by the work, and the child's peak memory is the work's.
Figures InChild(const std::function<Figures()>& Work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    for (const auto& [name, value] : Work()) out += name + " " + std::to_string(value) + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_storage: a measuring child failed\n");
    std::abort();
  }
  Figures figures;
  std::size_t at = 0;
  while (at < in.size()) {
    const std::size_t eol = in.find('\n', at);
    const std::string line = in.substr(at, eol - at);
    const std::size_t space = line.find(' ');
    figures[line.substr(0, space)] = std::stod(line.substr(space + 1));
    at = eol + 1;
  }
  return figures;
}

// --- the engine ---------------------------------------------------------------------

enum Field { fID, fTITLE, fCAT, fD, fDATA };
enum LargeField { lID, lNAME, lV };

class EngineRun {
 public:
  using FieldList = std::vector<std::tuple<const char*, TZDXAdvancedFieldType, std::int32_t>>;

  EngineRun(const std::string& Path, const char* Table, const FieldList& Fields,
            const std::vector<std::pair<const char*, const char*>>& Indexes) {
    TZDXLocalSession creator;
    Configure(creator, Path);
    creator.CreateDatabase();
    Configure(session, Path);
    session.SetConnected(true);
    TZDXFieldDefs fields;
    for (const auto& [name, type, size] : Fields) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(type, size);
      if (type == aftBlob) {
        f->SetBLOBCompressionAlgorithm(acaNone);
        f->SetBLOBBlockSize(4096);
      }
    }
    TZDXIndexDefs indexes;
    TZDXConstraintDefs constraints;
    bool first = true;
    for (const auto& [name, field] : Indexes) {
      TZDXIndexDef* index = indexes.AddCreated();
      index->SetName(name);
      if (first) {
        index->SetPrimary(true);
        index->SetUnique(true);
      }
      index->AssignByNames({field}, {""}, {""});
      if (first) AddConstraintForIndexDef(*index, constraints);
      first = false;
    }
    {
      TZDXLocalCursor c;
      c.SetSession(&session);
      c.SetTableName(Table);
      c.CreateTable(fields, indexes, constraints);
    }
    cursor.SetSession(&session);
    cursor.SetTableName(Table);
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    cursor.OpenTableByFieldDefs(f, i, k);
    cursor.InternalInitFieldDefs();
    buffer = cursor.AllocateRecordBuffer();
    cursor.SetCurrentRecordBuffer(buffer);
  }
  ~EngineRun() { Close(); }
  void Close() {
    if (buffer == nullptr) return;
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(buffer);
    buffer = nullptr;
    cursor.CloseTable();
    session.SetConnected(false);
  }

  // A value keeps its type: each field's value starts untyped.
  void Set(std::int32_t Field, std::int32_t Value) {
    value.Clear(bftUnknown);
    value.SetAsInteger(Value);
    cursor.SetFieldValue(value, Field, false, nullptr);
  }
  void Set(std::int32_t Field, const std::string& Value) {
    value.Clear(bftUnknown);
    value.SetAsAnsiString(Value);
    cursor.SetFieldValue(value, Field, false, nullptr);
  }
  void Post() {
    cursor.InternalPost(true);
    if (cursor.ErrorCode() != 0) std::abort();
  }

  bool Insert(std::int32_t Id, std::int32_t Cat) {
    cursor.InternalInitRecord(buffer, true);
    Set(fID, Id);
    Set(fTITLE, Title(Id));
    Set(fCAT, Cat);
    value.Clear(bftUnknown);
    value.SetAsZDXDate(730000 + Id % 5000);
    cursor.SetFieldValue(value, fD, false, nullptr);
    if (Id % 10 == 0) {
      TZDXStream* s = cursor.InternalCreateBlobStream(true, false, fDATA, bomWrite, false);
      const std::string b = Blob(Id);
      s->WriteBuffer(b.data(), kBlobSize);
    }
    cursor.InternalPost(true);
    return cursor.ErrorCode() == 0;
  }
  std::int64_t Integer(std::int32_t Field) {
    cursor.GetFieldValue(value, Field, false);
    return value.IsNull() ? 0 : value.AsInteger();
  }
  std::int64_t TextSum(std::int32_t Field) {
    cursor.GetFieldValue(value, Field, false);
    if (value.IsNull()) return 0;
    const char* text = static_cast<const char*>(value.pData());
    return ByteSum(text, strnlen(text, static_cast<std::size_t>(value.DataSize())));
  }
  // Every field of the current record, as RowCheck sums it.
  std::int64_t ReadAll() {
    const std::int64_t id = Integer(fID);
    const std::int64_t title = TextSum(fTITLE);
    const std::int64_t cat = Integer(fCAT);
    cursor.GetFieldValue(value, fD, false);
    const std::int64_t date = value.AsZDXDate();
    std::int64_t blob = 0;
    if (!GetNullBit(fDATA, buffer)) {
      TZDXStream* s = cursor.InternalCreateBlobStream(false, false, fDATA, bomRead, false);
      char b[kBlobSize];
      blob = ByteSum(b, static_cast<std::size_t>(s->Read(b, kBlobSize)));
      cursor.InternalCloseBLOB(fDATA);
    }
    return RowCheck(id, cat, date, title, blob);
  }

  TZDXLocalSession session;
  TZDXLocalCursor cursor;
  std::uint8_t* buffer = nullptr;
  TZDXVariant value;

 private:
  static void Configure(TZDXLocalSession& s, const std::string& Path) {
    s.SetDatabaseName("bench");
    s.SetDatabaseFileName(Path);
    s.SetMaxSessionCount(4);
  }
};

Figures EngineSmall(const std::string& Dir, const std::vector<std::int32_t>& Order) {
  Figures fig;
  EngineRun run(Dir + "/bench.zdx", "BENCH",
                {{"ID", aftInteger, 0}, {"TITLE", aftString, 60}, {"CAT", aftInteger, 0},
                 {"D", aftDate, 0}, {"DATA", aftBlob, 0}},
                {{"PK_BENCH", "ID"}, {"IX_CAT", "CAT"}});
  TZDXLocalCursor& c = run.cursor;
  auto t = Clock::now();
  run.session.StartTransaction();
  for (std::int32_t id = 1; id <= kRecords; ++id)
    if (!run.Insert(id, id % kCategories)) std::abort();
  run.session.Commit(true);
  fig["a"] = MsSince(t);

  // b: point look-ups by key.
  c.SetIndexName("PK_BENCH");
  std::uint8_t* key = c.AllocateKeyRecordBuffer();
  c.InternalInitKeyBuffer(key);
  c.SetKeyBuffer(key);
  c.SetKeyFieldCount(1);
  TZDXVariant v;
  std::int64_t check = 0;
  t = Clock::now();
  for (std::int32_t id : Order) {
    v.SetAsInteger(id);
    c.SetFieldValue(v, fID, false, key);
    if (!c.FindKey(scEqual) || c.GetRecordBuffer(grmCurrent) != grrOK) std::abort();
    check += run.Integer(fCAT);
  }
  fig["b"] = MsSince(t);
  fig["b_check"] = static_cast<double>(check);

  // c: full scan in physical order reading every field.
  c.SetIndexName("");
  check = 0;
  t = Clock::now();
  c.InternalFirst();
  std::int32_t n = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    check += run.ReadAll();
    ++n;
  }
  if (n != kRecords) std::abort();
  fig["c"] = MsSince(t);
  fig["c_check"] = static_cast<double>(check);

  // d: range scans of one category each.
  c.SetIndexName("IX_CAT");
  std::uint8_t* hi = c.AllocateKeyRecordBuffer();
  c.InternalInitKeyBuffer(hi);
  check = 0;
  t = Clock::now();
  for (std::int32_t r = 0; r < kRangeScans; ++r) {
    v.SetAsInteger(r * 5);
    c.SetFieldValue(v, fCAT, false, key);
    c.SetFieldValue(v, fCAT, false, hi);
    c.ApplyRange(key, hi, 1, 1, false, false);
    c.InternalFirst();
    n = 0;
    while (c.GetRecordBuffer(grmNext) == grrOK) {
      check += run.ReadAll();
      ++n;
    }
    if (n != kRecords / kCategories) std::abort();
  }
  fig["d"] = MsSince(t);
  fig["d_check"] = static_cast<double>(check);
  c.ResetRange();
  c.SetIndexName("");
  c.SetKeyBuffer(nullptr);
  MemoryManager.FreeAndNillMem(key);
  MemoryManager.FreeAndNillMem(hi);

  // f: Next and the record number over the whole table.
  t = Clock::now();
  c.InternalFirst();
  n = 0;
  check = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    check += c.GetRecNo();
    ++n;
  }
  fig["f"] = MsSince(t) * 1000.0 / n;
  benchmark::DoNotOptimize(check);

  // e: durable single inserts, each committed at once.
  t = Clock::now();
  for (std::int32_t i = 1; i <= kDurableInserts; ++i)
    if (!run.Insert(kRecords + i, i % kCategories)) std::abort();
  fig["e"] = MsSince(t);
  return fig;
}

EngineRun::FieldList LargeFields() {
  return {{"ID", aftInteger, 0}, {"NAME", aftString, kNameSize}, {"V", aftInteger, 0}};
}

// The 1,000,000-record load, committed every Batch records (or once), and with
// Walk the walk of the text index after it.
Figures EngineLarge(const std::string& Dir, std::int32_t Batch, bool Walk) {
  Figures fig;
  const std::string path = Dir + (Walk ? "/large.zdx" : "/batched.zdx");
  auto run = std::make_unique<EngineRun>(path, "LARGE", LargeFields(),
                                         std::vector<std::pair<const char*, const char*>>{
                                             {"PK_LARGE", "ID"}, {"IX_NAME", "NAME"}});
  const double cpu = CpuMs();
  auto t = Clock::now();
  for (std::int32_t id = 1; id <= kLargeRecords; ++id) {
    if (id % Batch == 1) run->session.StartTransaction();
    run->cursor.InternalInitRecord(run->buffer, true);
    run->Set(lID, id);
    run->Set(lNAME, Name(id));
    run->Set(lV, id % 1000);
    run->Post();
    if (id % Batch == 0 || id == kLargeRecords) run->session.Commit(true);
  }
  fig["load"] = MsSince(t);
  fig["load_cpu"] = CpuMs() - cpu;
  if (Walk) {
    TZDXLocalCursor& c = run->cursor;
    c.SetIndexName("IX_NAME");
    std::int64_t check = 0;
    std::int32_t n = 0;
    t = Clock::now();
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK) {
      check += run->Integer(lID) + run->TextSum(lNAME) + 3 * run->Integer(lV);
      ++n;
    }
    fig["walk"] = MsSince(t);
    if (n != kLargeRecords) std::abort();
    fig["walk_check"] = static_cast<double>(check);
  }
  fig["peak_mb"] = PeakRssMB();
  run->Close();
  run.reset();
  fig["after_mb"] = CurrentRssMB();
  fig["file_mb"] = FileMB(path);
  return fig;
}

#ifdef HAVE_SQLITE
// --- SQLite -------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}
std::int64_t TextSum(sqlite3_stmt* s, int Column) {
  const unsigned char* text = sqlite3_column_text(s, Column);
  return text == nullptr ? 0 : ByteSum(text, static_cast<std::size_t>(sqlite3_column_bytes(s, Column)));
}
// Every column of the current row, as RowCheck sums it.
std::int64_t ReadRow(sqlite3_stmt* s) {
  const std::int64_t title = TextSum(s, 1);
  const void* blob = sqlite3_column_blob(s, 4);
  const std::int64_t blobSum =
      blob == nullptr ? 0 : ByteSum(blob, static_cast<std::size_t>(sqlite3_column_bytes(s, 4)));
  return RowCheck(sqlite3_column_int(s, 0), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3),
                  title, blobSum);
}

Figures SQLiteSmall(const std::string& Dir, const std::vector<std::int32_t>& Order) {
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
  fig["a"] = MsSince(t);

  sqlite3_stmt* get = Prepare(db, "SELECT * FROM bench WHERE id=?");
  for (const bool inTransaction : {false, true}) {
    std::int64_t check = 0;
    t = Clock::now();
    if (inTransaction) Exec(db, "BEGIN");
    for (std::int32_t id : Order) {
      sqlite3_bind_int(get, 1, id);
      if (sqlite3_step(get) != SQLITE_ROW) std::abort();
      check += sqlite3_column_int(get, 2);
      sqlite3_reset(get);
    }
    if (inTransaction) Exec(db, "COMMIT");
    fig[inTransaction ? "b_txn" : "b_own"] = MsSince(t);
    fig["b_check"] = static_cast<double>(check);
  }

  sqlite3_stmt* all = Prepare(db, "SELECT * FROM bench");
  std::int64_t check = 0;
  t = Clock::now();
  std::int32_t n = 0;
  while (sqlite3_step(all) == SQLITE_ROW) {
    check += ReadRow(all);
    ++n;
  }
  sqlite3_reset(all);
  if (n != kRecords) std::abort();
  fig["c"] = MsSince(t);
  fig["c_check"] = static_cast<double>(check);

  sqlite3_stmt* range = Prepare(db, "SELECT * FROM bench WHERE cat BETWEEN ? AND ?");
  check = 0;
  t = Clock::now();
  for (std::int32_t r = 0; r < kRangeScans; ++r) {
    sqlite3_bind_int(range, 1, r * 5);
    sqlite3_bind_int(range, 2, r * 5);
    n = 0;
    while (sqlite3_step(range) == SQLITE_ROW) {
      check += ReadRow(range);
      ++n;
    }
    sqlite3_reset(range);
    if (n != kRecords / kCategories) std::abort();
  }
  fig["d"] = MsSince(t);
  fig["d_check"] = static_cast<double>(check);

  sqlite3_stmt* ids = Prepare(db, "SELECT id FROM bench");
  t = Clock::now();
  n = 0;
  check = 0;
  while (sqlite3_step(ids) == SQLITE_ROW) {
    check += sqlite3_column_int(ids, 0);
    ++n;
  }
  fig["f"] = MsSince(t) * 1000.0 / n;
  benchmark::DoNotOptimize(check);

  t = Clock::now();
  for (std::int32_t i = 1; i <= kDurableInserts; ++i) insert(kRecords + i, i % kCategories);
  fig["e"] = MsSince(t);

  for (sqlite3_stmt* s : {ins, get, all, range, ids}) sqlite3_finalize(s);
  sqlite3_close(db);
  return fig;
}

Figures SQLiteLarge(const std::string& Dir, std::int32_t Batch, bool Walk) {
  Figures fig;
  const std::string path = Dir + (Walk ? "/large.sqlite" : "/batched.sqlite");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db,
       "CREATE TABLE large(id INTEGER PRIMARY KEY, name VARCHAR(40), v INTEGER); "
       "CREATE INDEX ix_name ON large(name)");
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO large VALUES(?,?,?)");
  const double cpu = CpuMs();
  auto t = Clock::now();
  for (std::int32_t id = 1; id <= kLargeRecords; ++id) {
    if (id % Batch == 1) Exec(db, "BEGIN");
    const std::string name = Name(id);
    sqlite3_bind_int(ins, 1, id);
    sqlite3_bind_text(ins, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, id % 1000);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
    if (id % Batch == 0 || id == kLargeRecords) Exec(db, "COMMIT");
  }
  fig["load"] = MsSince(t);
  fig["load_cpu"] = CpuMs() - cpu;
  sqlite3_finalize(ins);
  if (Walk) {
    // v is not in the index: like the engine, SQLite reads every record.
    sqlite3_stmt* walk = Prepare(db, "SELECT id, name, v FROM large ORDER BY name");
    std::int64_t check = 0;
    std::int32_t n = 0;
    t = Clock::now();
    while (sqlite3_step(walk) == SQLITE_ROW) {
      check += sqlite3_column_int(walk, 0) + TextSum(walk, 1) + 3 * sqlite3_column_int(walk, 2);
      ++n;
    }
    fig["walk"] = MsSince(t);
    sqlite3_finalize(walk);
    if (n != kLargeRecords) std::abort();
    fig["walk_check"] = static_cast<double>(check);
  }
  fig["peak_mb"] = PeakRssMB();
  sqlite3_close(db);
  fig["after_mb"] = CurrentRssMB();
  fig["file_mb"] = FileMB(path);
  return fig;
}
#endif

// --- rounds -------------------------------------------------------------------------

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return n % 2 == 1 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// One piece of work measured on both sides: its figures are named Prefix + figure.
struct Work {
  std::string prefix;
  std::function<Figures(const std::string& Dir)> engine;
  std::function<Figures(const std::string& Dir)> peer;
};

// Runs every work on both sides Rounds() times, interleaved, each in a child of its
// own (forked from this process, so that no work inherits another's memory), every
// round in a fresh folder, the side that goes first alternating from round to round
// (a side that runs second meets a warmer file cache and a busier disk), and sets
// each figure's median as a counter named "<figure>_engine" or "<figure>_sqlite",
// its smallest and largest as "<figure>_engine_min" / "_max" (the same for SQLite).
// Checksums must agree in every round.
void RunRounds(benchmark::State& State, const std::vector<Work>& Works) {
  std::map<std::string, std::vector<double>> engine, peer;
  for (int round = 0; round < Rounds(); ++round) {
    const char* base = std::getenv("PAPYRANT_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ZDXbsXXXXXX";
    const char* dir = mkdtemp(pattern.data());
    if (dir == nullptr) std::abort();
    for (const Work& work : Works) {
      Figures e, s;
      const bool engineFirst = round % 2 == 0;
      if (engineFirst) e = InChild([&] { return work.engine(dir); });
#ifdef HAVE_SQLITE
      s = InChild([&] { return work.peer(dir); });
#endif
      if (!engineFirst) e = InChild([&] { return work.engine(dir); });
      for (const auto& [name, value] : e) engine[work.prefix + name].push_back(value);
#ifdef HAVE_SQLITE
      for (const auto& [name, value] : s) {
        peer[work.prefix + name].push_back(value);
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "_check") == 0 &&
            e.count(name) != 0 && e.at(name) != value) {
          State.SkipWithError(("the sides read different values: " + name).c_str());
          return;
        }
      }
#endif
    }
    std::filesystem::remove_all(dir);
  }
  const auto report = [&](const std::map<std::string, std::vector<double>>& Side, const char* Suffix) {
    for (const auto& [name, values] : Side) {
      State.counters[name + Suffix] = Median(values);
      State.counters[name + Suffix + "_min"] = *std::min_element(values.begin(), values.end());
      State.counters[name + Suffix + "_max"] = *std::max_element(values.begin(), values.end());
    }
  };
  report(engine, "_engine");
  report(peer, "_sqlite");
}

#ifdef HAVE_SQLITE
#define PEER(call) [&](const std::string& Dir) { return call; }
#else
#define PEER(call) [](const std::string&) { return Figures{}; }
#endif

std::vector<std::int32_t> LookupOrder() {
  std::vector<std::int32_t> order(kRecords);
  for (std::int32_t i = 0; i < kRecords; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(23));
  return order;
}

void BM_Storage100k(benchmark::State& state) {
  const std::vector<std::int32_t> order = LookupOrder();
  for (auto _ : state)
    RunRounds(state, {{"", [&](const std::string& Dir) { return EngineSmall(Dir, order); },
                       PEER(SQLiteSmall(Dir, order))}});
}
BENCHMARK(BM_Storage100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Storage1M(benchmark::State& state) {
  for (auto _ : state)
    RunRounds(state,
              {{"", [](const std::string& Dir) { return EngineLarge(Dir, kLargeRecords, true); },
                PEER(SQLiteLarge(Dir, kLargeRecords, true))},
               {"batched_", [](const std::string& Dir) { return EngineLarge(Dir, kBatch, false); },
                PEER(SQLiteLarge(Dir, kBatch, false))}});
}
BENCHMARK(BM_Storage1M)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  auto figure = [](const char* What, const char* Run, const std::string& Engine,
                   const std::string& Peer, const char* Unit) {
    return Figure(What, {Run, Engine}, {Run, Peer}, Unit);
  };
  const char* small = "BM_Storage100k";
  const char* large = "BM_Storage1M";
  return {
      "the storage engine through the local cursor against SQLite's prepared statements, "
      "both on disk in one temporary folder, each side in a child process of its own, "
      "interleaved over several rounds (PAPYRANT_BENCH_ROUNDS, default 5; the side that "
      "goes first alternates; medians, the spread in the counters *_min and *_max): a table "
      "of 100,000 records (integer primary key, VARCHAR(60), indexed integer category, date, "
      "a 200-byte BLOB in every tenth record), and one of 1,000,000 records with an indexed "
      "40-byte text. Every read phase compares a checksum of the values read on both sides.",
      "SQLite",
      {figure("a: insert 100,000 records in one transaction", small, "a_engine", "a_sqlite", "ms"),
       figure("b: 100,000 look-ups by key (SQLite: one statement each)", small, "b_engine",
              "b_own_sqlite", "ms"),
       figure("b: 100,000 look-ups by key (SQLite: in one read transaction)", small, "b_engine",
              "b_txn_sqlite", "ms"),
       figure("c: full scan reading every field", small, "c_engine", "c_sqlite", "ms"),
       figure("d: 20 range scans over 1% of an index", small, "d_engine", "d_sqlite", "ms"),
       figure("e: 1,000 durable inserts, one commit each", small, "e_engine", "e_sqlite", "ms"),
       figure("f: different work: engine Next + record number, SQLite step of an id scan", small,
              "f_engine", "f_sqlite", "us"),
       figure("1,000,000 records with a text index: load in one transaction", large,
              "load_engine", "load_sqlite", "ms"),
       figure("the same load committing every 10,000 records", large, "batched_load_engine",
              "batched_load_sqlite", "ms"),
       figure("processor time of the load in one transaction", large, "load_cpu_engine",
              "load_cpu_sqlite", "ms"),
       figure("processor time of the batched load", large, "batched_load_cpu_engine",
              "batched_load_cpu_sqlite", "ms"),
       figure("full walk of the text index", large, "walk_engine", "walk_sqlite", "ms"),
       figure("peak memory of the load in one transaction", large, "peak_mb_engine",
              "peak_mb_sqlite", "MB"),
       figure("peak memory of the batched load", large, "batched_peak_mb_engine",
              "batched_peak_mb_sqlite", "MB"),
       figure("memory held after the session disconnected", large, "after_mb_engine",
              "after_mb_sqlite", "MB"),
       figure("file size after the load in one transaction", large, "file_mb_engine",
              "file_mb_sqlite", "MB")}};
}
