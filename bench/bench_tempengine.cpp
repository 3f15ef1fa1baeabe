// Appending one million records to a temporary table held in memory, to one that
// spills to its encrypted temporary files past a 1 MiB limit, and to an in-memory
// table (the engine a user would pick instead for a scratch table).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/storage/ZDXBaseEngineFieldManager.h"
#include "engine/storage/ZDXMemEngine.h"
#include "engine/storage/ZDXTempEngine.h"
#include "tests/storage/FakeCursor.h"

namespace {

constexpr std::int32_t RecordCount = 1000000;

template <typename Database>
void Append(benchmark::State& state, std::int64_t MemoryLimit) {
  for (auto _ : state) {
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
    cursor.FieldDefs().Assign(table->FieldManager()->FieldDefs());
    cursor.InitLayout();
    std::uint8_t* buffer = cursor.AllocateRecordBuffer();
    cursor.SetCurrentRecordBuffer(buffer);
    TZDXVariant v, s;
    s.SetAsAnsiString("a scratch record");
    cursor.SetFieldValue(s, 1, true, nullptr);
    for (std::int32_t i = 0; i < RecordCount; ++i) {
      v.SetAsInteger(i);
      cursor.SetFieldValue(v, 0, true, nullptr);
      if (!table->InsertRecord(&cursor)) state.SkipWithError("insert failed");
    }
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(buffer);
    state.PauseTiming();
    db.reset();
    ZDXSetTempEngineMemoryLimit(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * RecordCount);
}

void BM_TempAppendInMemory(benchmark::State& state) {
  Append<TZDXTemporaryDatabaseData>(state, std::int64_t{1} << 40);
}
void BM_TempAppendSpillingEncrypted(benchmark::State& state) {
  Append<TZDXTemporaryDatabaseData>(state, 1 << 20);
}
void BM_MemoryAppend(benchmark::State& state) {
  Append<TZDXMemoryDatabaseData>(state, 0);
}

BENCHMARK(BM_TempAppendInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TempAppendSpillingEncrypted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoryAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
