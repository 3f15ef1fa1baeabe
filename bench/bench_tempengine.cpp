// Appending one million records to a temporary table held in memory, to one that
// spills to its encrypted temporary files past a 1 MiB limit, and to an in-memory
// table (the engine a user would pick instead for a scratch table), timed side by
// side in one run with the ratios to the in-memory table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <type_traits>

#include "bench/support/BenchAbout.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/temp/ZDXTempEngine.h"
#include "tests/storage/table/FakeCursor.h"

namespace {

constexpr std::int32_t RecordCount = 1000000;

// Appends RecordCount records to a new table of Database and answers the time
// taken (table made and freed outside it); Spilled receives the bytes a temporary
// table wrote to its record file.
template <typename Database>
double AppendSeconds(std::int64_t MemoryLimit, std::int64_t& Spilled, bool& Failed) {
  ZDXSetTempEngineMemoryLimit(MemoryLimit);
  auto db = std::make_unique<Database>();
  fake::Session session;
  fake::Cursor cursor;
  db->ConnectSession(&session);
  cursor.SetSession(&session);
  cursor.SetTableName("B");
  TZDXTableData* table = db->FindOrCreateTableData(&cursor);
  TZDXFieldDefs fields;
  TZDXFieldDef* id = fields.AddCreated();
  id->SetName("ID");
  id->SetFieldDefDataType(aftInteger, 0);
  TZDXFieldDef* name = fields.AddCreated();
  name->SetName("NAME");
  name->SetFieldDefDataType(aftString, 20);
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  table->CreateTable(&cursor, fields, indexes, constraints);
  cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
  cursor.InitLayout();
  std::uint8_t* buffer = cursor.AllocateRecordBuffer();
  cursor.SetCurrentRecordBuffer(buffer);
  TZDXVariant v, s;
  s.SetAsAnsiString("a scratch record");
  cursor.SetFieldValue(s, 1, true, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::int32_t i = 0; i < RecordCount; ++i) {
    v.SetAsInteger(i);
    cursor.SetFieldValue(v, 0, true, nullptr);
    if (!table->InsertRecord(&cursor)) Failed = true;
  }
  const auto t1 = std::chrono::steady_clock::now();
  Spilled = 0;
  if constexpr (std::is_same_v<Database, TZDXTemporaryDatabaseData>) {
    auto* records = static_cast<TZDXTemporaryTableData*>(table)->TempRecordManager();
    if (records->RecordFile() != nullptr) Spilled = records->RecordFile()->Size();
  }
  cursor.SetCurrentRecordBuffer(nullptr);
  cursor.FreeRecordBuffer(buffer);
  db.reset();
  ZDXSetTempEngineMemoryLimit(0);
  return std::chrono::duration<double>(t1 - t0).count();
}

// The three runs side by side in each iteration, with the ratios to the
// in-memory table and the amount the spilling run wrote (encrypted).
void BM_TempAppendVsMemory(benchmark::State& state) {
  double inMemory = 0, spilling = 0, memory = 0;
  std::int64_t spilled = 0, none = 0;
  bool failed = false;
  for (auto _ : state) {
    inMemory += AppendSeconds<TZDXTemporaryDatabaseData>(std::int64_t{1} << 40, none, failed);
    spilling += AppendSeconds<TZDXTemporaryDatabaseData>(1 << 20, spilled, failed);
    memory += AppendSeconds<TZDXMemoryDatabaseData>(0, none, failed);
  }
  if (failed) state.SkipWithError("insert failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["temp_in_memory_ms"] = inMemory * 1e3 / n;
  state.counters["temp_spilling_ms"] = spilling * 1e3 / n;
  state.counters["memory_table_ms"] = memory * 1e3 / n;
  state.counters["temp_in_memory_over_memory"] = inMemory / memory;
  state.counters["temp_spilling_over_memory"] = spilling / memory;
  state.counters["spilled_MiB"] = static_cast<double>(spilled) / (1 << 20);
}

BENCHMARK(BM_TempAppendVsMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {
      "appending one million records to a temporary table held in memory and to one that "
      "spills to its encrypted temporary files past 1 MiB, against an in-memory table.",
      "memory table",
      {{"append 1,000,000 records, held in memory",
        {"BM_TempAppendVsMemory", "temp_in_memory_ms"},
        {"BM_TempAppendVsMemory", "memory_table_ms"},
        "ms"},
       {"append 1,000,000 records, spilling past 1 MiB",
        {"BM_TempAppendVsMemory", "temp_spilling_ms"},
        {"BM_TempAppendVsMemory", "memory_table_ms"},
        "ms"}}};
}
