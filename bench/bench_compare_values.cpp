// Same-type CompareValues, the inner loop of index searches and sorts: 10 million
// calls per type over a small set of values, which must not allocate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"

// The replaced operators pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every heap allocation of the program, so that the runs can show none; the
// memory manager's blocks are counted by the manager itself and added.
std::atomic<long> g_allocations{0};

// Counts the allocation, then calls malloc. A zero-size request asks for 1 byte so that a distinct
// non-null pointer comes back, and a failed malloc throws, as operator new must.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized forms are replaced as well, so every kind of delete reaches free and matches the
// malloc in the replaced new.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
// Forwarding to the scalar form counts each array allocation exactly once.
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// The nothrow form also counts, but on failure it returns null instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

// Only the difference between two calls is used, so the absolute count, including allocations made
// before main, does not matter.
long Allocations() {
  return g_allocations.load() + static_cast<long>(MemoryManager.GetMemCount());
}

namespace {

constexpr int kCalls = 10'000'000;
constexpr int kValues = 64;

// Lays out 64 values of T back to back in little-endian order.
template <typename T>
std::vector<std::uint8_t> Packed(T seed) {
  std::vector<std::uint8_t> b(kValues * sizeof(T));
  // Value i is seed times (i*37) mod 64. Because 37 is odd, the multipliers are a permutation of
  // 0..63: slots 1 and 2 get 37 and 10, for example, which with seed 1000 gives 37000 and 10000.
  for (int i = 0; i < kValues; ++i)
    rtl::WriteLE<T>(&b[i * sizeof(T)], static_cast<T>(seed * ((i * 37) % kValues)));
  return b;
}

void Run(benchmark::State& state, const std::vector<std::uint8_t>& values, std::size_t width,
         TZDXBaseFieldType type) {
  // Makes one call before counting starts, so an allocation made only on a first call stays out of
  // the counter.
  CompareValues(values.data(), values.data(), type, type, false, false, -1, false);  // warm up
  const long allocationsBefore = Allocations();
  double seconds = 0;
  // With Iterations(1) this body runs once. steady_clock times the 10 million calls inside it.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int sum = 0;
    for (int i = 0; i < kCalls; ++i) {
      const std::uint8_t* a = &values[(i % kValues) * width];
      // The second slot is (i*7+3) mod 64: i=0 pairs slots 0 and 3, and i=9 pairs 9 and 2. Because
      // 6i+3 is odd it is never a multiple of 64, so a and b never fall on the same slot. For the
      // integer and double sets they therefore never hold equal values.
      const std::uint8_t* b = &values[((i * 7 + 3) % kValues) * width];
      // Summing the results keeps the compiler from dropping the calls.
      sum += CompareValues(a, b, type, type, false, false, -1, false);
    }
    benchmark::DoNotOptimize(sum);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const long allocations = Allocations() - allocationsBefore;
  // Example: 0.05 s for one round of 10 million calls gives 5 ns per call.
  state.counters["ns_per_call"] =
      seconds * 1e9 / (static_cast<double>(kCalls) * state.iterations());
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_CompareIntegers(benchmark::State& state) {
  Run(state, Packed<std::int32_t>(1000), 4, bftSignedInt32);
}
void BM_CompareDoubles(benchmark::State& state) {
  Run(state, Packed<double>(0.37), 8, bftDouble);
}
void BM_CompareShortTexts(benchmark::State& state) {
  // Fixed-width slots of 16 bytes holding zero-terminated names of 5 to 11 characters.
  const char* names[] = {"Meier", "Mueller", "Schmidt", "Schneider", "Fischer",  "Weber",
                         "Meyer", "Wagner",  "Becker",  "Schulz",    "Hoffmann", "Koch"};
  // 64 slots of 16 zero bytes each; a name copied into a slot stays zero-terminated.
  std::vector<std::uint8_t> b(kValues * 16, 0);
  for (int i = 0; i < kValues; ++i) {
    // Because 5 and 12 share no factor, slots 0..11 hold each name once; slot 1, for example, gets
    // name 5, "Weber".
    const char* n = names[(i * 5) % 12];
    std::memcpy(&b[i * 16], n, std::strlen(n));
    b[i * 16 + std::strlen(n)] = 0;
    // From slot 12 on, the first letter becomes 'A' + i mod 26. Slot 12 keeps "Meier" (M), and
    // slot 13 turns "Weber" into "Neber".
    if (i >= 12) b[i * 16] = static_cast<std::uint8_t>('A' + i % 26);  // vary first letters
  }
  Run(state, b, 16, bftVarchar);
}

void BM_CompareWideTexts(benchmark::State& state) {
  // Fixed-width slots of 64 bytes holding zero-terminated UTF-16 names of 5 to 21
  // characters, German ones among them, so the collator decides some pairs.
  const char16_t* names[] = {u"Meier",       u"M\u00FCller", u"Schmidt",  u"Schneider-Gro\u00DF",
                             u"Fischer",     u"Weber",       u"Meyer",    u"Wagner",
                             u"B\u00E4cker", u"Schulz",      u"Hoffmann", u"Donaudampfschifffahrt"};
  // A 64-byte slot holds 32 UTF-16 units, so even the 21-unit name leaves zeros after it.
  std::vector<std::uint8_t> b(kValues * 64, 0);
  for (int i = 0; i < kValues; ++i) {
    const std::u16string n = names[(i * 5) % 12];
    // Each code unit is written little-endian at its slot offset.
    for (std::size_t k = 0; k < n.size(); ++k)
      rtl::WriteLE<std::uint16_t>(&b[i * 64 + 2 * k], n[k]);
    // The same first-letter change as for the short texts, written as one little-endian unit.
    if (i >= 12) rtl::WriteLE<std::uint16_t>(&b[i * 64], static_cast<std::uint16_t>(u'A' + i % 26));
  }
  Run(state, b, 64, bftWideVarchar);
}

// One iteration each is enough, since the 10 million calls inside give the timing and Run computes
// ns_per_call itself.
BENCHMARK(BM_CompareIntegers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareDoubles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareShortTexts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareWideTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Each figure reads the ns_per_call counter of one run and has no reference run, hence the empty
// reference name.
papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {
      "CompareValues on two values of the same type, 10 million calls per type; it has "
      "no peer, and the report's \"allocations\" must stay 0.",
      "",
      {{"compare two 32-bit integers", {"BM_CompareIntegers", "ns_per_call"}, {}, "ns"},
       {"compare two doubles", {"BM_CompareDoubles", "ns_per_call"}, {}, "ns"},
       {"compare two short texts", {"BM_CompareShortTexts", "ns_per_call"}, {}, "ns"},
       {"compare two UTF-16 texts", {"BM_CompareWideTexts", "ns_per_call"}, {}, "ns"}}};
}
