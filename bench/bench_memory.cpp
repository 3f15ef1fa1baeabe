// Cost of the guarded allocator next to the plain heap.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXMemory.h"

// Each iteration takes one block and frees it at once; run at 64 and 4096 bytes.
static void BM_GuardedGetFree(benchmark::State& state) {
  const auto size = state.range(0);
  for (auto _ : state) {
    void* p = MemoryManager.GetMem(size);
    benchmark::DoNotOptimize(p);
    MemoryManager.FreeAndNillMem(p);
  }
}
BENCHMARK(BM_GuardedGetFree)->Arg(64)->Arg(4096);

// Uses the same two sizes as BM_GuardedGetFree, so the runs pair up by argument.
static void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(4096);

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  // Each figure pairs the guarded run with the malloc run of the same size, by run name.
  return {"the guarded allocator (GetMem, FreeAndNillMem) against malloc and free.",
          "malloc",
          {{"get and free 64 bytes", {"BM_GuardedGetFree/64"}, {"BM_MallocFree/64"}},
           {"get and free 4096 bytes", {"BM_GuardedGetFree/4096"}, {"BM_MallocFree/4096"}}}};
}
