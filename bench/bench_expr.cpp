// The filter `Col1 > :a AND Name LIKE '%x%'` over 1,000,000 rows, built from the
// SQL engine's expression nodes, beside SQLite running the same WHERE over the
// same rows in an in-memory database (sqlite3_step through the matching rows).
//
// Three timings per run, in ns per row scanned:
//   filter  the expression alone over the rows' record buffers in memory (one
//           AssignCursorBuffer and one evaluation as a condition per row, as a
//           filter's GetResult does);
//   scan    the in-memory engine table scanned through a cursor with the
//           expression as its SQL filter (the storage scan evaluates it per record);
//   sqlite  the prepared SELECT stepped through all its rows.
// Allocations per row count the calls of operator new (replaced by the storage
// tests' counter, linked in) and of the
// engine's memory manager while filtering; the goal is none. The ratios
// filter_over_sqlite and scan_over_sqlite are the figures the goal (<= 1.0) is
// stated in. LIKE is case-insensitive on both sides, as SQLite's is for ASCII.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/values/HeapCount.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

constexpr std::int32_t kRows = 1'000'000;
constexpr std::int32_t kA = 500;  // Col1 is 0 .. 999: half the rows pass the first test

std::int64_t Allocations() { return HeapAllocations() + MemoryManager.GetMemCount(); }

// The expression as the engine's filter seam sees it: a root node evaluated over
// the record buffer it was given last.
class NodeExpression : public TZDXExpression {
 public:
  explicit NodeExpression(TZDXExprNodePtr Root) : root_(std::move(Root)) {}
  void ParseForFilter(TZDXCursor*, const std::string&, bool, bool) override {}
  void ParseForLocate(TZDXCursor*, const std::string&, const rtl::Variant&, bool, bool) override {}
  void ParseForIsAnyRecordMatchCondition(TZDXCursor*, const std::string&, TZDXDataOperator,
                                         const TZDXVariant&) override {}
  bool ParseForDefaultValueExpression(const std::u16string&) override { return false; }
  TZDXVariant* GetValue(bool) override { return root_->GetDataValue(); }
  bool GetResult() override { return root_->GetTruthValue() == ZDXTruthTrue; }
  void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns*, TZDXCursor*) override {
    root_->AssignCursor(Cursor, nullptr, nullptr);
  }
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool Parent) override {
    root_->AssignCursorBuffer(Buffer, Parent);
  }
  bool IsEmpty() const override { return false; }
  void CreateIndexScanConditions(TZDXIndexDefs&, TZDXScanSearchConditionArray&,
                                 std::int32_t) override {}
  bool ExtendMultiFieldIndexCondition(TZDXScanSearchCondition&, TZDXIndexDef&) override {
    return false;
  }
  void RemoveExtractedNodes(TZDXScanSearchConditionArray&, std::int32_t, std::int32_t) override {}
  void AddNode(TZDXExpressionPart*) override {}
  TZDXExprNode& Root() { return *root_; }

 private:
  TZDXExprNodePtr root_;
};

struct Fixture {
  Fixture() {
    std::mt19937 rng(37);
    col1.resize(kRows);
    names.resize(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) {
      col1[i] = static_cast<std::int32_t>(rng() % 1000);
      std::string name(8 + rng() % 10, ' ');
      for (char& c : name) c = static_cast<char>('a' + rng() % 23);  // a .. w: no x
      if (rng() % 10 == 0) name[rng() % name.size()] = (rng() & 1) ? 'x' : 'X';
      names[i] = name;
      if (col1[i] > kA && name.find_first_of("xX") != std::string::npos) ++expected;
    }

    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("EXPR");
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    TZDXFieldDef* f1 = fields.AddCreated();
    f1->SetName("COL1");
    f1->SetFieldDefDataType(aftInteger, 0);
    TZDXFieldDef* f2 = fields.AddCreated();
    f2->SetName("NAME");
    f2->SetFieldDefDataType(aftString, 20);
    TZDXIndexDefs indexes;
    TZDXConstraintDefs constraints;
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
    table->OpenTable(&cursor);

    size = static_cast<std::size_t>(cursor.RecordBufferSize());
    records.assign(size * kRows, 0);
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    for (std::int32_t i = 0; i < kRows; ++i) {
      std::uint8_t* row = records.data() + size * static_cast<std::size_t>(i);
      Fill(row, i);
      std::memcpy(r, row, size);
      if (!table->InsertRecord(&cursor)) std::abort();
    }
  }
  ~Fixture() {
    cursor.SetSQLFilter(nullptr, nullptr, nullptr);
    expression.reset();
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(b);
    db.reset();
  }
  void Fill(std::uint8_t* row, std::int32_t i) {
    const TZDXFieldDefs& defs = cursor.FieldDefs();
    SetNullBit(false, 0, row);
    SetNullBit(false, 1, row);
    rtl::WriteLE<std::int32_t>(row + defs.GetDef(0)->MemoryOffset(), col1[i]);
    std::memcpy(row + defs.GetDef(1)->MemoryOffset(), names[i].data(), names[i].size());
  }
  // The tree the parser makes of the filter, :a bound by the lexer.
  std::unique_ptr<NodeExpression> MakeExpression() {
    TZDXSQLParams params;
    TZDXSQLParam* a = params.AddCreated();
    a->Name.push_back('a');
    a->SetAsInteger(kA);
    TZDXLexer lexer("Col1 > :a AND Name LIKE '%x%'", &params, false);
    auto param = std::make_unique<TZDXExprNodeConst>(false, false);
    param->Value.Assign(*lexer.Commands[0].Tokens[2].ParamValue, true);
    auto pattern = std::make_unique<TZDXExprNodeConst>(false, false);
    pattern->Value.SetAsAnsiString(lexer.Commands[0].Tokens[6].Text);
    auto root = std::make_unique<TZDXExprNodeBoolean>(
        doAND,
        std::make_unique<TZDXExprNodeComparison>(
            doGT, std::make_unique<TZDXExprNodeField>(&cursor, "Col1", ""), std::move(param),
            true, false, false),
        std::make_unique<TZDXExprNodeBoolean>(
            doLIKE, std::make_unique<TZDXExprNodeField>(&cursor, "Name", ""), std::move(pattern),
            true, false),
        false, false);
    return std::make_unique<NodeExpression>(std::move(root));
  }

  std::vector<std::int32_t> col1;
  std::vector<std::string> names;
  std::int64_t expected = 0;
  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session;
  fake::Cursor cursor;
  TZDXMemoryTableData* table = nullptr;
  std::size_t size = 0;
  std::vector<std::uint8_t> records;
  std::unique_ptr<NodeExpression> expression;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

#ifdef HAVE_SQLITE
struct SQLite {
  explicit SQLite(const Fixture& f) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(Col1 INTEGER, Name TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
    for (std::int32_t i = 0; i < kRows; ++i) {
      sqlite3_bind_int(ins, 1, f.col1[i]);
      sqlite3_bind_text(ins, 2, f.names[i].data(), static_cast<int>(f.names[i].size()),
                        SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT Col1 FROM t WHERE Col1 > :a AND Name LIKE '%x%'", -1, &query,
                       nullptr);
  }
  ~SQLite() {
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
  std::int64_t Run() {
    sqlite3_reset(query);
    sqlite3_bind_int(query, 1, kA);
    std::int64_t n = 0;
    while (sqlite3_step(query) == SQLITE_ROW) ++n;
    return n;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
};
#endif

void BM_FilterBesideSQLite(benchmark::State& state) {
  Fixture& f = Data();
  auto expression = f.MakeExpression();
  TZDXExprNode& root = expression->Root();
  f.expression = f.MakeExpression();
  f.cursor.SetSQLFilter(f.expression.get(), nullptr, nullptr);
#ifdef HAVE_SQLITE
  SQLite lite(f);
#endif
  double filter = 0, scan = 0, sqlite = 0;
  std::int64_t filterAllocs = 0, scanAllocs = 0, rows = 0;
  // One evaluation first: the results' buffers are made once, then reused.
  root.AssignCursorBuffer(f.records.data(), false);
  root.GetDataValue();
  for (auto _ : state) {
    const std::int64_t a0 = Allocations();
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t found = 0;
    for (std::int32_t i = 0; i < kRows; ++i) {
      root.AssignCursorBuffer(f.records.data() + f.size * static_cast<std::size_t>(i), false);
      found += root.GetTruthValue() == ZDXTruthTrue;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::int64_t a1 = Allocations();
    f.cursor.InternalFirst();
    std::int64_t scanned = 0;
    while (f.table->GetRecordBuffer(&f.cursor, grmNext) == grrOK) ++scanned;
    const auto t2 = std::chrono::steady_clock::now();
    const std::int64_t a2 = Allocations();
#ifdef HAVE_SQLITE
    const std::int64_t liteFound = lite.Run();
    const auto t3 = std::chrono::steady_clock::now();
    sqlite += Seconds(t3 - t2);
    if (liteFound != f.expected) state.SkipWithError("SQLite found another number of rows");
#endif
    if (found != f.expected || scanned != f.expected) state.SkipWithError("wrong row count");
    filter += Seconds(t1 - t0);
    scan += Seconds(t2 - t1);
    filterAllocs += a1 - a0;
    scanAllocs += a2 - a1;
    rows += kRows;
  }
  f.cursor.SetSQLFilter(nullptr, nullptr, nullptr);
  const double n = static_cast<double>(rows);
  state.counters["matching_rows"] = static_cast<double>(f.expected);
  state.counters["filter_ns_per_row"] = filter * 1e9 / n;
  state.counters["filter_allocs_per_row"] = static_cast<double>(filterAllocs) / n;
  state.counters["scan_ns_per_row"] = scan * 1e9 / n;
  state.counters["scan_allocs_per_row"] = static_cast<double>(scanAllocs) / n;
#ifdef HAVE_SQLITE
  state.counters["sqlite_ns_per_row"] = sqlite * 1e9 / n;
  state.counters["filter_over_sqlite"] = filter / sqlite;
  state.counters["scan_over_sqlite"] = scan / sqlite;
#endif
}
BENCHMARK(BM_FilterBesideSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {"the filter `Col1 > :a AND Name LIKE '%x%'` over 1,000,000 rows built from the SQL "
          "engine's expression nodes, alone and as the SQL filter of a scan of an in-memory "
          "engine table, against SQLite running the same WHERE over the same rows in an "
          "in-memory database; the report's allocations per row must stay 0.",
          "SQLite",
          {{"the expression alone, per row", {"BM_FilterBesideSQLite", "filter_ns_per_row"},
            {"BM_FilterBesideSQLite", "sqlite_ns_per_row"}, "ns"},
           {"a scan filtered by the expression, per row",
            {"BM_FilterBesideSQLite", "scan_ns_per_row"},
            {"BM_FilterBesideSQLite", "sqlite_ns_per_row"}, "ns"}}};
}
