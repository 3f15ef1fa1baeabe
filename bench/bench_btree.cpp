// The B-tree record index against std::multimap in the same run: 1 million
// integer keys and 1 million 20-character text keys on 4096-byte pages, each
// inserted in random order, looked up one by one in another random order, and
// walked from the first to the last entry. The counters give nanoseconds per
// operation for both and their ratio (B-tree / multimap).
//
// The tree works as the index does: short keys are made from record buffers,
// pages come from the page cache (at most its capacity of clean pages stays
// cached; the others are read again from the in-memory store below it), and the
// changes are applied every 1,000 inserts, as a batch update would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"
#include "engine/storage/btree/ZDXBTree.h"
#include "engine/storage/btree/ZDXBTreeKeyRef.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Collation.h"

namespace {

// With 1,000,000 keys and a batch of 1,000, the tree's changes are applied 1,000 times inside the
// insert loop.
constexpr std::int32_t kKeys = 1'000'000;
constexpr std::uint16_t kPageSize = 4096;
constexpr std::int32_t kApplyEvery = 1000;
// The same session number is used for every tree and page-manager call.
constexpr std::int32_t kSession = 0;

// Page images in memory below the page cache, lent to the pages that read them
// as the in-memory engine lends its stored pages.
class MemoryPages : public TZDXPageManager {
 public:
  MemoryPages() {
    FPageSize = kPageSize;
    // With a header size of zero, all 4096 bytes of a page hold data.
    FPageHeaderSize = 0;
    FPageDataSize = kPageSize;
  }

 protected:
  void InternalAddPage(TZDXPage& aPage) override {
    // A new page's number is the current count of images, so page numbers are indices into
    // images_; each new image starts zero-filled.
    aPage.SetPageNo(static_cast<std::int32_t>(images_.size()));
    images_.emplace_back(new std::uint8_t[kPageSize]());
    aPage.AllocPageBuffer();
    ++FPageCount;
  }
  // Removal only lowers the count and keeps the image, so the page numbers of the other pages
  // still index the right images.
  void InternalRemovePage(std::int32_t) override { --FPageCount; }
  bool InternalReadPage(TZDXPage& aPage) override {
    // The page is pointed at the stored image and marked as not owning it, so reading a page
    // copies nothing.
    aPage.SetPageBuffer(images_[static_cast<std::size_t>(aPage.PageNo())].get());
    aPage.SetOwnBuffer(false);
    return true;
  }
  void InternalWritePage(TZDXPage& aPage) override {
    std::uint8_t* image = images_[static_cast<std::size_t>(aPage.PageNo())].get();
    // A copy is needed only when the page has its own buffer; a page that points at its lent image
    // has already changed the stored image.
    if (image != aPage.PageBuffer()) std::memcpy(image, aPage.PageBuffer(), kPageSize);
  }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> images_;
};

constexpr TZDXBTreePositionErrors kErrors{
    ZDXErrBTreeRecordNextEmptyPath, ZDXErrBTreeRecordNextNoPage, ZDXErrBTreeRecordNextEmptyPath,
    ZDXErrBTreeRecordPriorNoPage, ZDXErrBTreeRecordReadEmptyPath};

// One index over one field of a table, with the records it points to and the
// same (key, record number) pairs in a multimap.
template <typename Key, typename Less>
struct Fixture {
  Fixture(TZDXAdvancedFieldType Type, std::int32_t Size, std::int32_t MaxIndexedSize)
      : tree(pages, key, kErrors) {
    TZDXFieldDef* f = fields.AddCreated();
    f->SetName("K");
    f->SetFieldDefDataType(Type, Size);
    fields.RecalcFieldOffsets();
    def.SetColumnCount(1);
    def.GetIndexColumn(0)->FieldName = "K";
    def.GetIndexColumn(0)->MaxIndexedSize = MaxIndexedSize;
    key.Assign(def, &fields, nullptr);
    // The reference is 6 bytes: a 4-byte record number and a 2-byte part that Build always writes
    // as zero.
    key.SetReferenceSize(6);
    recordSize = fields.GetMemoryRecordBufferSize();
    // recordSize and offset place field K inside a memory record buffer, which is how Integers and
    // Texts fill the records.
    offset = fields.GetDef(0)->MemoryOffset();
  }

  TZDXFieldDefs fields;
  TZDXIndexDef def;
  TZDXRecordKeyRef key;
  MemoryPages pages;
  TZDXBTree tree;
  std::int32_t recordSize = 0, offset = 0;
  // records[n], values[n] and the model entry with value n all hold the key of record n.
  std::vector<std::vector<std::uint8_t>> records;  // by record number
  std::vector<Key> values;
  std::multimap<Key, std::int32_t, Less> model;
  // Build fills these once; Report reads them.
  double btreeInsertNs = 0, mapInsertNs = 0;
};

struct CollationLess {
  bool operator()(const std::string& a, const std::string& b) const {
    // The model orders text keys with text::Compare, passing false as its third argument.
    return text::Compare(a, b, false) < 0;
  }
};

// Returns a permutation of 0 .. 999,999 fixed by the seed: seed 1 gives the integer keys and seed
// 3 gives the lookup order.
std::vector<std::int32_t> Shuffled(std::uint32_t Seed) {
  std::vector<std::int32_t> order(kKeys);
  for (std::int32_t i = 0; i < kKeys; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(Seed));
  return order;
}

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

template <typename F>
void Build(F& f) {
  // A non-empty model means the fixture is already built, so the three benchmarks of one key kind
  // share a single tree, and the insert times stay whichever benchmark ran the build.
  if (!f.model.empty()) return;
  f.tree.CreateRoot(kSession);
  f.pages.ApplyChanges(kSession);
  std::uint8_t ref[6];
  auto start = std::chrono::steady_clock::now();
  TZDXKeyBuffer k = f.key.NewShortKey();
  for (std::int32_t n = 0; n < kKeys; ++n) {
    f.key.MakeShortKeyFromRecordBuffer(f.records[static_cast<std::size_t>(n)].data(), k.get());
    rtl::WriteLE<std::int32_t>(ref, n);
    // For record 5 the reference bytes are 05 00 00 00 00 00.
    rtl::WriteLE<std::uint16_t>(ref + 4, 0);
    f.tree.InsertEntry(kSession, k.get(), ref);
    // For n = 999, (n + 1) % 1000 is 0, so the changes are applied right after the 1,000th insert.
    if ((n + 1) % kApplyEvery == 0) f.pages.ApplyChanges(kSession);
  }
  // Since 1,000,000 is a multiple of 1,000, the loop has already applied the last batch; this call
  // still runs and is counted in the timing.
  f.pages.ApplyChanges(kSession);
  // The B-tree time per key includes the key building and every ApplyChanges call.
  f.btreeInsertNs = Seconds(start) * 1e9 / kKeys;
  start = std::chrono::steady_clock::now();
  for (std::int32_t n = 0; n < kKeys; ++n)
    f.model.emplace(f.values[static_cast<std::size_t>(n)], n);
  f.mapInsertNs = Seconds(start) * 1e9 / kKeys;
}

// Integer keys: a random permutation of 0 .. 999,999, so every key is distinct.
Fixture<std::int32_t, std::less<std::int32_t>>& Integers() {
  // The fixture is created on first use and kept for the whole run.
  static auto* f = [] {
    auto* p = new Fixture<std::int32_t, std::less<std::int32_t>>(aftInteger, 0, 20);
    const auto order = Shuffled(1);
    for (std::int32_t n = 0; n < kKeys; ++n) {
      std::vector<std::uint8_t> r(static_cast<std::size_t>(p->recordSize), 0);
      // Record n holds key order[n], so key values differ from record numbers; Lookup checks that
      // the reference it finds carries the right record number.
      rtl::WriteLE<std::int32_t>(r.data() + p->offset, order[static_cast<std::size_t>(n)]);
      p->records.push_back(std::move(r));
      p->values.push_back(order[static_cast<std::size_t>(n)]);
    }
    return p;
  }();
  return *f;
}

// Text keys: 20 random letters and digits.
Fixture<std::string, CollationLess>& Texts() {
  static auto* f = [] {
    auto* p = new Fixture<std::string, CollationLess>(aftString, 20, 20);
    std::mt19937 rng(2);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::int32_t n = 0; n < kKeys; ++n) {
      std::string s(20, ' ');
      // The alphabet holds 62 characters plus its terminator, and % 62 never picks the terminator.
      for (char& c : s) c = alphabet[rng() % 62];
      std::vector<std::uint8_t> r(static_cast<std::size_t>(p->recordSize), 0);
      std::memcpy(r.data() + p->offset, s.data(), s.size());
      p->records.push_back(std::move(r));
      p->values.push_back(std::move(s));
    }
    return p;
  }();
  return *f;
}

void Report(benchmark::State& state, double BTreeNs, double MapNs) {
  state.counters["btree_ns"] = BTreeNs;
  state.counters["multimap_ns"] = MapNs;
  // For example, 300 ns against 100 ns gives 3, meaning the B-tree takes three times as long per
  // operation.
  state.counters["ratio"] = BTreeNs / MapNs;
}

template <typename F>
void Insert(benchmark::State& state, F& f) {
  // Insert has Iterations(1), so this loop makes a single Build call.
  for (auto _ : state) Build(f);
  Report(state, f.btreeInsertNs, f.mapInsertNs);
}

template <typename F>
void Lookup(benchmark::State& state, F& f) {
  Build(f);
  const auto order = Shuffled(3);
  double btreeNs = 0, mapNs = 0;
  for (auto _ : state) {
    // The key buffer and path are reused for every lookup in the pass.
    TZDXKeyBuffer k = f.key.NewShortKey();
    TZDXKeyPath path;
    std::uint8_t ref[6];
    std::int64_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::int32_t n : order) {
      f.key.MakeShortKeyFromRecordBuffer(f.records[static_cast<std::size_t>(n)].data(), k.get());
      if (f.tree.FindByCondition(kSession, true, k.get(), scEqual, path)) {
        f.tree.GetPositionEntry(kSession, path, nullptr, ref);
        // A hit counts only when the stored record number equals n, so a missing key or a wrong
        // reference leaves found short of kKeys.
        found += rtl::ReadLE<std::int32_t>(ref) == n;
      }
    }
    btreeNs = Seconds(start) * 1e9 / kKeys;
    if (found != kKeys) state.SkipWithError("a key was not found");
    start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    // find is dereferenced at once, since every value was inserted by Build; the same order is
    // used as for the tree.
    for (std::int32_t n : order) sum += f.model.find(f.values[static_cast<std::size_t>(n)])->second;
    benchmark::DoNotOptimize(sum);
    mapNs = Seconds(start) * 1e9 / kKeys;
  }
  Report(state, btreeNs, mapNs);
}

template <typename F>
void RangeWalk(benchmark::State& state, F& f) {
  Build(f);
  double btreeNs = 0, mapNs = 0;
  for (auto _ : state) {
    TZDXKeyPath path;
    std::uint8_t ref[6];
    std::int64_t sum = 0, count = 0;
    auto start = std::chrono::steady_clock::now();
    // The walk goes from the first position and stops when GoToNextPosition returns false.
    for (bool ok = f.tree.GoToFirstPosition(kSession, path); ok;
         ok = f.tree.GoToNextPosition(kSession, path)) {
      f.tree.GetPositionEntry(kSession, path, nullptr, ref);
      sum += rtl::ReadLE<std::int32_t>(ref);
      ++count;
    }
    btreeNs = Seconds(start) * 1e9 / kKeys;
    if (count != kKeys) state.SkipWithError("the walk missed entries");
    start = std::chrono::steady_clock::now();
    // Both loops pass over the record numbers 0 .. 999,999 once each, so sum returns to zero when
    // both saw every entry; DoNotOptimize keeps the loops from being dropped.
    for (const auto& [value, n] : f.model) sum -= n;
    mapNs = Seconds(start) * 1e9 / kKeys;
    benchmark::DoNotOptimize(sum);
  }
  Report(state, btreeNs, mapNs);
}

void BM_IntegerInsert(benchmark::State& s) {
  Insert(s, Integers());
}
void BM_IntegerLookup(benchmark::State& s) {
  Lookup(s, Integers());
}
void BM_IntegerRangeWalk(benchmark::State& s) {
  RangeWalk(s, Integers());
}
void BM_TextInsert(benchmark::State& s) {
  Insert(s, Texts());
}
void BM_TextLookup(benchmark::State& s) {
  Lookup(s, Texts());
}
void BM_TextRangeWalk(benchmark::State& s) {
  RangeWalk(s, Texts());
}

}  // namespace

// Each benchmark runs once, and its figures come from the counters set by Report.
BENCHMARK(BM_IntegerInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerRangeWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRangeWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  papyrant::bench::About about{
      "the B-tree record index on 4096-byte pages against std::multimap: 1 million integer "
      "keys and 1 million 20-character text keys inserted in random order, looked up one by "
      "one, and walked from first to last.",
      "std::multimap",
      {}};
  // Each key kind adds three figure rows, named by joining "BM_", the kind and the operation, as
  // in BM_IntegerInsert.
  for (const char* keys : {"Integer", "Text"}) {
    const std::string run = std::string("BM_") + keys;
    const std::string kind = keys == std::string("Integer") ? "an integer" : "a text";
    about.figures.push_back({"insert " + kind + " key",
                             {run + "Insert", "btree_ns"},
                             {run + "Insert", "multimap_ns"},
                             "ns"});
    about.figures.push_back({"look up " + kind + " key",
                             {run + "Lookup", "btree_ns"},
                             {run + "Lookup", "multimap_ns"},
                             "ns"});
    about.figures.push_back(
        {"walk from one " + kind.substr(kind.find(" ") + 1) + " key to the next",
         {run + "RangeWalk", "btree_ns"},
         {run + "RangeWalk", "multimap_ns"},
         "ns"});
  }
  return about;
}
