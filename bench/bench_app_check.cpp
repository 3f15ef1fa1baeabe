// The consistency check of a large catalogue, beside SQLite doing the same work.
//
// A catalogue on disk made and completed by the program's own code, with 50 user
// categories and "Meine Favoriten" (numbers 1 to 50) holding 100,000 documents,
// 2,000 each, and a document folder with the 50 category folders: every
// document's file lies there but one in a hundred, and 1,000 files lie there
// without an entry, so the folders hold 100,000 files. Check 1 (entries whose
// file is missing) and check 2 (files without an entry) run as the dialog runs
// them: the application's core over the data module's queries and the real file
// operations, with a progress callback. SQLite answers the same questions on the
// same data: check 1 with the same join and the same file test per row, check 2
// with one query per category into a set (where the engine reads every
// category's names in one pass) and the same folder listing. Engine and
// SQLite alternate which goes first; each figure is the median of three
// repetitions; the findings are compared.
//
// Figures, in milliseconds of the thread's CPU time per check, and the longest
// gap between two progress calls (wall clock and CPU): the dialog hands its
// events to Qt from the progress callback, so that gap bounds how long
// "Abbrechen" waits.
// Goal: each check a few seconds on one core, progress at least every 0.2 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core/ConsistencyCheck.h"
#include "app/core/FileOperations.h"
#include "app/core/datamodul.h"
#include "bench/support/AppCatalogue.h"
#include "bench/support/BenchAbout.h"
#include "platform/rtl/DateTime.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

namespace bench = papyrant::bench;
namespace fs = std::filesystem;

constexpr int kDocuments = 100000;
constexpr int kCategories = 50;  // numbers 1 ("Meine Favoriten") to 50
constexpr int kUnlinked = 1000;
const char* const kDatabaseName = "AppCheck";

std::string CategoryName(int Id) { return Id == 1 ? "Meine Favoriten" : "Kategorie " + std::to_string(Id); }
int CategoryOf(int I) { return 1 + I % kCategories; }
std::string DocumentName(int I) { return "Dokument " + std::to_string(I) + ".pdf"; }
bool FileMissing(int I) { return I % 100 == 7; }

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Touch(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + Path);
  ::close(fd);
}

// The longest gap between two progress calls of one check (from its start), in
// wall-clock time and in the thread's CPU time: on a loaded machine the first
// grows with the load, the second does not.
class TProgressGaps {
 public:
  app::TCheckProgress Callback() {
    last_ = std::chrono::steady_clock::now();
    last_cpu_ = CpuMs();
    return [this](int, int) {
      const auto now = std::chrono::steady_clock::now();
      const double cpu = CpuMs();
      max_ = std::max(max_, std::chrono::duration<double, std::milli>(now - last_).count());
      max_cpu_ = std::max(max_cpu_, cpu - last_cpu_);
      last_ = now;
      last_cpu_ = cpu;
      return true;
    };
  }
  double MaxGapMs() const { return max_; }
  double MaxCpuGapMs() const { return max_cpu_; }

 private:
  std::chrono::steady_clock::time_point last_;
  double last_cpu_ = 0;
  double max_ = 0;
  double max_cpu_ = 0;
};

class Catalogue {
 public:
  Catalogue() {
    const std::string file = FDir.Path() + "/Dokumente.zdx";
    bench::CreateCatalogueFile(file);
    FModule = bench::ConnectCatalogue(file, kDatabaseName);
    bench::CompleteCatalogue(*FModule);
    MakeRows();
    MakeFiles();
#ifdef HAVE_SQLITE
    if (sqlite3_open((FDir.Path() + "/Dokumente.sqlite").c_str(), &FLite) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    LiteLoad();
#endif
  }
  ~Catalogue() {
    bench::DisconnectCatalogue(FModule);
#ifdef HAVE_SQLITE
    sqlite3_close(FLite);
#endif
  }

  std::int64_t Check1(const app::TCheckProgress& Progress) {
    const app::TMissingFilesCheck check = app::FehlendeDateienPruefen(*FModule, FFiles, FFolder, Progress);
    if (check.Status != app::TCheckStatus::Done) throw std::runtime_error("check 1 did not finish");
    return static_cast<std::int64_t>(check.Findings.size());
  }
  std::int64_t Check2(const app::TCheckProgress& Progress) {
    const app::TUnlinkedFilesCheck check = app::DateienOhneEintragPruefen(*FModule, FFiles, FFolder, Progress);
    if (check.Status != app::TCheckStatus::Done) throw std::runtime_error("check 2 did not finish");
    return static_cast<std::int64_t>(check.Findings.size());
  }

#ifdef HAVE_SQLITE
  std::int64_t LiteCheck1() {
    sqlite3_stmt* st = Prepare(
        "select distinct D2.\"ID\", D2.\"Datum\", D2.\"Dokumentname\", D2.\"Kat_tab_ID\", D2.\"hataltenpfad\", "
        "D2.\"Fremdpfad\", K1.\"ID_kat\", K1.\"Kategorie\", K1.\"Kategorie_id\", K1.\"Farbe\" "
        "from \"Kategorietabelle\" K1 inner join \"Dokumententabelle\" D2 on (K1.\"Kategorie_id\" = D2.\"Kat_tab_ID\")"
        "order by Kategorie_id");
    std::int64_t missing = 0;
    int folderOf = -1;
    std::string folder;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const int number = sqlite3_column_int(st, 3);
      if (number != folderOf) {
        folder = FFolder + "/" + Text(st, 7);
        folderOf = number;
      }
      const bool linked = sqlite3_column_int(st, 4) != 0;
      const std::string path = linked ? Text(st, 5) : folder + "/" + Text(st, 2);
      if (!FFiles.FileExists(path)) ++missing;
    }
    sqlite3_finalize(st);
    return missing;
  }
  std::int64_t LiteCheck2() {
    sqlite3_stmt* categories =
        Prepare("select * from Kategorietabelle where Kategorie_id > ? order by Kategorie_id");
    sqlite3_bind_int(categories, 1, 0);
    sqlite3_stmt* names = Prepare("select Dokumentname from Dokumententabelle where Kat_tab_ID = ?");
    std::int64_t unlinked = 0;
    while (sqlite3_step(categories) == SQLITE_ROW) {
      const int number = sqlite3_column_int(categories, 2);
      const std::vector<std::string> files = FFiles.ListFolder(FFolder + "/" + Text(categories, 1), TListKind::Files);
      if (files.empty()) continue;
      std::unordered_set<std::string> entries;
      sqlite3_bind_int(names, 1, number);
      while (sqlite3_step(names) == SQLITE_ROW) entries.insert(Text(names, 0));
      sqlite3_reset(names);
      for (const std::string& file : files)
        if (file.front() != '.' && !entries.contains(file)) ++unlinked;
    }
    sqlite3_finalize(names);
    sqlite3_finalize(categories);
    return unlinked;
  }
#endif

 private:
  void MakeRows() {
    bench::AppendCategories(*FModule, 2, kCategories, [](int I) { return bench::TBenchCategory{CategoryName(I), 255}; });
    bench::AppendDocuments(*FModule, kDocuments, [](int I) {
      std::int32_t y = 0, m = 0, d = 0;
      rtl::DecodeDate(rtl::EncodeDate(2024, 1, 1) + I % 365, y, m, d);
      return bench::TBenchDocument{DocumentName(I), y, m, d, CategoryOf(I), false, {}};
    });
  }

  void MakeFiles() {
    for (int c = 1; c <= kCategories; ++c) fs::create_directories(FFolder + "/" + CategoryName(c));
    for (int i = 1; i <= kDocuments; ++i)
      if (!FileMissing(i)) Touch(FFolder + "/" + CategoryName(CategoryOf(i)) + "/" + DocumentName(i));
    for (int j = 0; j < kUnlinked; ++j) Touch(FFolder + "/" + CategoryName(CategoryOf(j)) + "/Ohne " + std::to_string(j) + ".pdf");
  }

#ifdef HAVE_SQLITE
  static std::string Text(sqlite3_stmt* St, int Column) {
    const unsigned char* text = sqlite3_column_text(St, Column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FLite, Sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FLite));
    return st;
  }
  void LiteExec(const char* Sql) {
    if (sqlite3_exec(FLite, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FLite));
  }
  void LiteLoad() {
    LiteExec("create table Kategorietabelle (ID_kat integer primary key, Kategorie varchar(100), "
             "Kategorie_id integer, Farbe integer)");
    LiteExec("create table Dokumententabelle (ID integer primary key, Datum date, Dokumentname varchar(100), "
             "Kat_tab_ID integer, Favorit boolean, Fremdpfad varchar(200), hataltenpfad boolean)");
    LiteExec("begin");
    sqlite3_stmt* s = Prepare("insert into Kategorietabelle values (?, ?, ?, ?)");
    for (int i = 0; i <= kCategories; ++i) {
      const std::string name = i == 0 ? "Alle Dokumente" : CategoryName(i);
      sqlite3_bind_int(s, 1, i + 1);
      sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 3, i);
      sqlite3_bind_int(s, 4, 255);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    s = Prepare("insert into Dokumententabelle values (?, '2024-01-01', ?, ?, 0, null, 0)");
    for (int i = 1; i <= kDocuments; ++i) {
      const std::string name = DocumentName(i);
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 3, CategoryOf(i));
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    LiteExec("commit");
  }
  sqlite3* FLite = nullptr;
#endif

  bench::TBenchFolder FDir{"ZDXappcheck"};
  std::string FFolder = FDir.Path() + "/Dokumente";
  std::unique_ptr<TDataModule1> FModule;
  TFileOperations FFiles;
};

Catalogue& TheCatalogue() {
  static Catalogue catalogue;
  return catalogue;
}

// Arg: 1 check 1, 2 check 2. Engine and SQLite alternate which goes first; their
// findings must agree.
void BM_Check(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  const bool first = state.range(0) == 1;
  double engine = 0;
  [[maybe_unused]] double peer = 0;
  TProgressGaps gaps;
  std::int64_t found = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    [[maybe_unused]] std::int64_t theirs = -1;
    const auto runEngine = [&] {
      const app::TCheckProgress progress = gaps.Callback();
      const double t = CpuMs();
      found = first ? c.Check1(progress) : c.Check2(progress);
      engine += CpuMs() - t;
    };
#ifdef HAVE_SQLITE
    const auto runLite = [&] {
      const double t = CpuMs();
      theirs = first ? c.LiteCheck1() : c.LiteCheck2();
      peer += CpuMs() - t;
    };
    if (i % 2 == 0) {
      runEngine();
      runLite();
    } else {
      runLite();
      runEngine();
    }
    if (theirs != found) {
      state.SkipWithError("engine and SQLite found different files");
      return;
    }
#else
    runEngine();
#endif
    ++i;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engine / n;
#ifdef HAVE_SQLITE
  state.counters["sqlite_ms"] = peer / n;
#endif
  state.counters["findings"] = static_cast<double>(found);
  state.counters["max_progress_gap_ms"] = gaps.MaxGapMs();
  state.counters["max_progress_gap_cpu_ms"] = gaps.MaxCpuGapMs();
}
BENCHMARK(BM_Check)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  figures.push_back({"check 1: 100,000 entries, whose file is missing", {"BM_Check/1", "engine_ms"},
                     {"BM_Check/1", "sqlite_ms"}, "ms"});
  figures.push_back({"  longest gap between progress calls", {"BM_Check/1", "max_progress_gap_ms"}, {}, "ms"});
  figures.push_back({"  the same in CPU time", {"BM_Check/1", "max_progress_gap_cpu_ms"}, {}, "ms"});
  figures.push_back({"check 2: 100,000 files in 50 folders, without an entry", {"BM_Check/2", "engine_ms"},
                     {"BM_Check/2", "sqlite_ms"}, "ms"});
  figures.push_back({"  longest gap between progress calls", {"BM_Check/2", "max_progress_gap_ms"}, {}, "ms"});
  figures.push_back({"  the same in CPU time", {"BM_Check/2", "max_progress_gap_cpu_ms"}, {}, "ms"});
  return {"the consistency check of a disk catalogue of 100,000 documents in 50 categories against a document "
          "folder of 100,000 files: check 1 (entries whose file is missing) and check 2 (files without an entry) "
          "through the application's core, against SQLite answering the same questions on the same data with "
          "the same file tests in the same iterations; goals: each check a few seconds on one core, progress "
          "at least every 0.2 s",
          "SQLite", figures};
}
