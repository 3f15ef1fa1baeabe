// Walking a dataset: First, then Next to the end, reading two fields (an integer
// and a short text) of every record, over 1,000,000 records of the vector-backed
// test dataset. The SQL engine hands every result row through this path. The peer
// is the loop a program would write over the same records kept in a std::vector of
// structs, without the dataset framework. Report: ns per record (the counter
// "per_record", in seconds) for both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/Field.h"
#include "tests/platform/VectorDataSet.h"

namespace {

constexpr int kRecords = 1000000;

std::string NameOf(int i) { return "Dokument " + std::to_string(i % 100000); }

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
  state.counters["per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DataSetWalk)->Unit(benchmark::kMillisecond);

struct Row {
  int id;
  std::string name;
  double amount;
};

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

}  // namespace
