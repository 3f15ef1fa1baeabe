// The bookmark tree as the main window rebuilds it, beside SQLite on the same
// data.
//
// A catalogue on disk, made and completed by the program's own code, with 100
// bookmark categories of 50 entries each (every tenth category and entry hidden,
// every fifth a favourite, orders shuffled so that the statements have to sort).
// The tree is rebuilt the application's way (TBookmarkStore::Inetfavoriten_laden
// on the data module's queries) with hiding on, as the program starts, and with
// both filters off. SQLite runs the same three statements on the same rows and
// groups the entries under their categories the same way. Engine and SQLite
// alternate which goes first; each figure is the median of three repetitions.
// The trees are compared by their node count and a sum over the names in order.
//
// Where the program's windows are built, a third figure rebuilds the bookmark
// panel itself (store and QTreeWidget, offscreen), which has no peer.
//
// Goal: 100 ms for a rebuild of the panel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/BookmarkStore.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "bench/support/AppCatalogue.h"
#include "bench/support/BenchAbout.h"

#ifdef PAPYRANT_BENCH_QT
#include <QApplication>
#include <QTreeWidget>

#include "app/core/AppClock.h"
#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/FileOperations.h"
#include "app/core/Settings.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/QtClipboard.h"
#include "app/ui/QtLauncher.h"
#include "app/ui/QtPrompter.h"
#include "app/ui/favrubrikunit.h"
#include "app/ui/satelitenunit.h"
#endif

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
// SQLite takes part only when its header is found and PAPYRANT_BENCH_SQLITE is defined; otherwise
// only the engine's figures are measured and no trees are compared.
#define HAVE_SQLITE 1
#endif

namespace {

namespace bench = papyrant::bench;

// 100 categories of 50 entries make 5000 entries; SQLite also holds one built-in category.
constexpr int kCategories = 100;
constexpr int kEntriesPerCategory = 50;

// Converts a steady_clock duration to fractional milliseconds.
double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// What one rebuild showed: nodes, and a sum over the names in display order.
struct TShown {
  std::int64_t Nodes = 0;
  std::int64_t Sum = 0;
  void Add(const std::string& Name) {
    ++Nodes;
    // An order-sensitive sum: each name multiplies the previous sum by 31 and adds its length and
    // its last character; from 0, the name "ab" gives 2 + 98 = 100.
    Sum = Sum * 31 + static_cast<std::int64_t>(Name.size()) + (Name.empty() ? 0 : Name.back());
  }
  // Two rebuilds match only when both the node count and the sum agree.
  bool operator==(const TShown&) const = default;
};

// Number is the IKategorie_id that entries refer to through IKat_tab_ID.
struct TCategoryRow {
  int Number;
  std::string Name;
  bool Hidden, Favourite;
  int Order;
};
struct TEntryRow {
  std::string Name;
  int Category;
  int Order;
  bool Hidden, Favourite;
};

std::vector<TCategoryRow> Categories() {
  std::vector<TCategoryRow> out;
  for (int i = 0; i < kCategories; ++i) {
    // Numbers run from 2 to 101 and leave 1 to the built-in category. Categories 3, 13, …, 93 are
    // hidden (ten of them) and those with i % 5 == 1 are favourites (twenty). Because 37 and 100
    // share no factor, (i * 37) % 100 + 1 is a permutation of 1 to 100; for example, i = 1 gives
    // 38 and i = 3 gives 12.
    out.push_back({i + 2, "Rubrik " + std::to_string(i), i % 10 == 3, i % 5 == 1, (i * 37) % kCategories + 1});
  }
  return out;
}

std::vector<TEntryRow> Entries() {
  std::vector<TEntryRow> out;
  for (int c = 0; c < kCategories; ++c) {
    for (int e = 0; e < kEntriesPerCategory; ++e) {
      const int i = c * kEntriesPerCategory + e;
      // (e * 17) % 23 repeats every 23 entries, since e and e + 23 get the same order, so the
      // statements must break ties by ID. The hidden and favourite flags follow the global index
      // i, e.g. c = 0, e = 7 is hidden, and each entry's category c + 2 matches the numbering in
      // Categories.
      out.push_back({"Lesezeichen " + std::to_string(c) + "-" + std::to_string(e), c + 2, (e * 17) % 23, i % 10 == 7,
                     i % 5 == 2});
    }
  }
  return out;
}

class Catalogue {
 public:
  // The file is created, connected and completed before Fill adds the rows, and the store is built
  // on the module's queries only after that.
  Catalogue() {
    const std::string path = FDir.Path() + "/Lesezeichen.zdx";
    bench::CreateCatalogueFile(path);
    FModule = bench::ConnectCatalogue(path, TDataModule1::CatalogueDatabaseName);
    bench::CompleteCatalogue(*FModule);
    Fill();
    FStore = std::make_unique<TBookmarkStore>(TBookmarkStore::TQueries{
        FModule->Tempquery, FModule->ZDXQuery1, FModule->inetkatquery, FModule->inetadressquery,
        FModule->Nodequery, FModule->ZDXDatabase1});
#ifdef HAVE_SQLITE
    // The SQLite database lies in the same bench folder, beside the catalogue.
    if (sqlite3_open((FDir.Path() + "/Lesezeichen.sqlite").c_str(), &FLite) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    LiteLoad();
#endif
  }
  ~Catalogue() {
#ifdef PAPYRANT_BENCH_QT
    // The panel goes first because it refers to both windows and the store; the store goes before
    // the module it queries is disconnected.
    FPanel.reset();
    FSatelitenform.reset();
    FFavform.reset();
#endif
    FStore.reset();
    bench::DisconnectCatalogue(FModule);
#ifdef HAVE_SQLITE
    sqlite3_close(FLite);
#endif
  }

  // Flattens the store's tree in display order: each category's name, then its entries' names.
  TShown Rebuild(const TBookmarkFilter& Filter) {
    TShown shown;
    for (const TBookmarkTreeCategory& c : FStore->Inetfavoriten_laden(Filter)) {
      shown.Add(c.Name);
      for (const TBookmarkTreeEntry& e : c.Entries) shown.Add(e.Name);
    }
    return shown;
  }

#ifdef PAPYRANT_BENCH_QT
  TShown RebuildPanel() {
    // The panel and its windows are built on the first call only; later calls just rebuild.
    // verstecken is true to match the filter that BM_RebuildPanel compares against.
    if (!FPanel) {
      FSettings.verstecken = true;
      FFavform = std::make_unique<Tfavform>(FPrompter);
      FSatelitenform = std::make_unique<TSatelitenform>(*FStore, FServices);
      FPanel = std::make_unique<TBookmarkPanel>(*FStore, FServices, FSettings, *FFavform, *FSatelitenform);
    }
    FPanel->Inetfavoriten_laden();
    TShown shown;
    // The tree is found by its object name; the children of its single top-level item are the
    // categories, and their children the entries.
    auto* tree = FPanel->findChild<QTreeWidget*>("TreeView1");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
      shown.Add(root->child(i)->text(0).toStdString());
      for (int j = 0; j < root->child(i)->childCount(); ++j) shown.Add(root->child(i)->child(j)->text(0).toStdString());
    }
    return shown;
  }
#endif

#ifdef HAVE_SQLITE
  TShown LiteRebuild(const TBookmarkFilter& Filter) {
    sqlite3_stmt* st = nullptr;
    // Checks whether any entry sits in category 1, which decides below whether the built-in
    // category is shown.
    sqlite3_prepare_v2(FLite, "select * from Inetadressentabelle where IKat_tab_ID = 1", -1, &st, nullptr);
    const bool builtIn = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    // NurInetFav keeps only favourites, and Verstecken drops hidden entries; the category
    // condition below follows the same pattern.
    const std::string entryCondition =
        Filter.NurInetFav ? (Filter.Verstecken ? " where InetFavorit and not Favversteckt" : " where InetFavorit")
                          : (Filter.Verstecken ? " where not Favversteckt" : "");
    const std::string entries = "select ID, Inetadressename, IKat_tab_ID from Inetadressentabelle" + entryCondition +
                                " order by IKat_tab_ID, Ordnungadressen, ID";
    std::unordered_map<int, std::vector<std::string>> byCategory;
    sqlite3_prepare_v2(FLite, entries.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 2 is IKat_tab_ID and column 1 the name; each vector keeps the sorted order of its
      // category's entries.
      byCategory[sqlite3_column_int(st, 2)].emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    const std::string categoryCondition =
        Filter.NurInetFav ? (Filter.Verstecken ? " where not versteckt and KatInetFavorit" : " where KatInetFavorit")
                          : (Filter.Verstecken ? " where not versteckt" : "");
    const std::string categories =
        "select * from InetKategorietabelle" + categoryCondition + " order by Ordnungkat, ID_Ikat";
    sqlite3_prepare_v2(FLite, categories.c_str(), -1, &st, nullptr);
    TShown shown;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // With select *, column 2 is IKategorie_id and column 1 IKategorie, following the table's
      // declared column order in LiteLoad.
      const int number = sqlite3_column_int(st, 2);
      // Numbers below 1 are skipped, and category 1 is shown only when builtIn is set; here all
      // 5000 entries lie in categories 2 to 101, so the built-in category is left out.
      if (number < 1 || (number == 1 && !builtIn)) continue;
      shown.Add(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      // A category without matching entries still adds its own node.
      if (auto found = byCategory.find(number); found != byCategory.end()) {
        for (const std::string& name : found->second) shown.Add(name);
      }
    }
    sqlite3_finalize(st);
    return shown;
  }
#endif

 private:
  void Fill() {
    TZDXDatabase& db = FModule->ZDXDatabase1;
    // All 5100 inserts run in one transaction.
    db.StartTransaction();
    for (const TCategoryRow& c : Categories()) {
      ExecStatement(FModule->ZDXQuery1,
                    "insert into InetKategorietabelle (IKategorie,IKategorie_id,IFarbe,versteckt,Ordnungkat,"
                    "KatInetFavorit,geoeffnet) Values (:IKategorie,:IKategorie_id,:IFarbe,:versteckt,:Ordnungkat,"
                    ":KatInetFavorit,:geoeffnet)",
                    {{"IKategorie", c.Name},
                     {"IKategorie_id", c.Number},
                     {"IFarbe", 3513087},
                     {"versteckt", c.Hidden},
                     {"Ordnungkat", c.Order},
                     {"KatInetFavorit", c.Favourite},
                     {"geoeffnet", false}});
    }
    for (const TEntryRow& e : Entries()) {
      ExecStatement(FModule->ZDXQuery1,
                    "insert into Inetadressentabelle (Inetadressename,Inetadresse,IKat_tab_ID,Ordnungadressen,"
                    "InetFavorit,Favversteckt,istprogramm,mitpwstarten,Benutzer,Password,Brow) Values "
                    "(:Inetadressename,:Inetadresse,:IKat_tab_ID,:Ordnungadressen,:InetFavorit,:Favversteckt,"
                    ":istprogramm,:mitpwstarten,:Benutzer,:Password,:Brow)",
                    {{"Inetadressename", e.Name},
                     {"Inetadresse", "https://www.example.org/" + e.Name},
                     {"IKat_tab_ID", e.Category},
                     {"Ordnungadressen", e.Order},
                     {"InetFavorit", e.Favourite},
                     {"Favversteckt", e.Hidden},
                     {"istprogramm", false},
                     {"mitpwstarten", false},
                     {"Benutzer", ""},
                     {"Password", ""},
                     {"Brow", 0}});
    }
    db.Commit(true);
  }

#ifdef HAVE_SQLITE
  void LiteExec(const std::string& Sql) {
    char* error = nullptr;
    // A failed statement becomes an exception carrying SQLite's message, or "?" when there is
    // none; the message buffer is freed before throwing.
    if (sqlite3_exec(FLite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string m = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(m);
    }
  }
  void LiteLoad() {
    // The column order matters: LiteRebuild reads the columns of select * by position.
    LiteExec("create table InetKategorietabelle (ID_Ikat integer primary key, IKategorie varchar(100), "
             "IKategorie_id integer, IFarbe integer, versteckt boolean, Ordnungkat integer, KatInetFavorit boolean, "
             "geoeffnet boolean)");
    LiteExec("create table Inetadressentabelle (ID integer primary key, Inetadressename varchar(100), Inetadresse "
             "varchar(1000), IKat_tab_ID integer, Ordnungadressen integer, InetFavorit boolean, Favversteckt "
             "boolean, Benutzer varchar(100), Password varchar(100), istprogramm boolean, mitpwstarten boolean, "
             "Brow integer)");
    LiteExec("begin");
    // The built-in category has ID_Ikat 1 and IKategorie_id 1 and is neither hidden nor a
    // favourite.
    LiteExec("insert into InetKategorietabelle values (1, 'Neu Adressen, noch nicht zugeordnet', 1, 3513087, 0, 0, "
             "0, 0)");
    sqlite3_stmt* s = nullptr;
    // A null ID lets SQLite assign ID_Ikat 2 to 101 in insertion order, so the ID tie-break
    // follows Categories().
    sqlite3_prepare_v2(FLite, "insert into InetKategorietabelle values (null, ?, ?, 3513087, ?, ?, ?, 0)", -1, &s,
                       nullptr);
    for (const TCategoryRow& c : Categories()) {
      sqlite3_bind_text(s, 1, c.Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 2, c.Number);
      // Booleans are bound as the integers 0 and 1.
      sqlite3_bind_int(s, 3, c.Hidden);
      sqlite3_bind_int(s, 4, c.Order);
      sqlite3_bind_int(s, 5, c.Favourite);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(FLite, "insert into Inetadressentabelle values (null, ?, ?, ?, ?, ?, ?, '', '', 0, 0, 0)", -1,
                       &s, nullptr);
    for (const TEntryRow& e : Entries()) {
      const std::string address = "https://www.example.org/" + e.Name;
      sqlite3_bind_text(s, 1, e.Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 3, e.Category);
      sqlite3_bind_int(s, 4, e.Order);
      sqlite3_bind_int(s, 5, e.Favourite);
      sqlite3_bind_int(s, 6, e.Hidden);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    LiteExec("commit");
  }
  sqlite3* FLite = nullptr;
#endif

  bench::TBenchFolder FDir{"ZDXappbookmarks"};
  std::unique_ptr<TDataModule1> FModule;
  std::unique_ptr<TBookmarkStore> FStore;
#ifdef PAPYRANT_BENCH_QT
  TPosixAppPaths FPaths;
  TQtPrompter FPrompter;
  TQtLauncher FLauncher;
  TSystemAppClock FClock;
  TQtClipboard FClipboard;
  TFileOperations FFiles;
  // The services refer to the members declared above, which are therefore constructed first.
  TAppServices FServices{FPaths, FPrompter, FLauncher, FClock, FClipboard, FFiles};
  TSettings FSettings;
  // The windows the panel uses; declared before it, so it goes first.
  std::unique_ptr<Tfavform> FFavform;
  std::unique_ptr<TSatelitenform> FSatelitenform;
  std::unique_ptr<TBookmarkPanel> FPanel;
#endif
};

// Function-local statics: the application is created once, before the catalogue, and both stay
// until the program ends; the catalogue is built on the first benchmark that asks for it.
Catalogue& TheCatalogue() {
#ifdef PAPYRANT_BENCH_QT
  // The panel's widgets need an application; it lives until the program ends.
  static int argc = 1;
  static char name[] = "bench_app_bookmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    // With overwrite 0, an already set QT_QPA_PLATFORM is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)application;
#endif
  static Catalogue catalogue;
  return catalogue;
}

// Args: 0 hiding on (the program's start), 1 both filters off.
void BM_Rebuild(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  // Range 0 gives {true, false} and range 1 gives {false, false}.
  const TBookmarkFilter filter{state.range(0) == 0, false};
  double engine = 0;
  [[maybe_unused]] double peer = 0;
  std::int64_t nodes = 0;
  std::int64_t i = 0;
  // Times are summed over the iterations and divided by their count afterwards.
  for (auto _ : state) {
    TShown ours;
    [[maybe_unused]] TShown theirs;
    const auto runEngine = [&] {
      const auto t = std::chrono::steady_clock::now();
      ours = c.Rebuild(filter);
      engine += Ms(std::chrono::steady_clock::now() - t);
    };
#ifdef HAVE_SQLITE
    const auto runLite = [&] {
      const auto t = std::chrono::steady_clock::now();
      theirs = c.LiteRebuild(filter);
      peer += Ms(std::chrono::steady_clock::now() - t);
    };
    // Even iterations run the engine first and odd ones SQLite, so in six iterations each goes
    // first three times.
    if (i % 2 == 0) {
      runEngine();
      runLite();
    } else {
      runLite();
      runEngine();
    }
    // A mismatch marks the run as failed instead of reporting times for different trees.
    if (!(ours == theirs)) state.SkipWithError("the engine and SQLite built different trees");
#else
    runEngine();
#endif
    // The node count comes from the last iteration; every iteration builds the same tree.
    nodes = ours.Nodes;
    ++i;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engine / n;
  state.counters["nodes"] = static_cast<double>(nodes);
#ifdef HAVE_SQLITE
  state.counters["sqlite_ms"] = peer / n;
#endif
}
// DenseRange(0, 1) runs arguments 0 and 1; six fixed iterations per repetition, and three
// repetitions for the median.
BENCHMARK(BM_Rebuild)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

#ifdef PAPYRANT_BENCH_QT
void BM_RebuildPanel(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  // The expected tree comes from the store with hiding on, the same setting under which the panel
  // is built.
  const TShown expected = c.Rebuild({true, false});
  double panel = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    const TShown shown = c.RebuildPanel();
    panel += Ms(std::chrono::steady_clock::now() - t);
    if (!(shown == expected)) state.SkipWithError("the panel shows another tree than the store built");
  }
  state.counters["panel_ms"] = panel / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(expected.Nodes);
}
BENCHMARK(BM_RebuildPanel)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
#endif

}  // namespace

// Each figure names a benchmark and counter for the measured value and for its SQLite peer; the
// panel figure has an empty peer.
papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  figures.push_back({"tree of 100 categories x 50 entries, hiding on", {"BM_Rebuild/0", "engine_ms"},
                     {"BM_Rebuild/0", "sqlite_ms"}, "ms"});
  figures.push_back({"tree of 100 categories x 50 entries, no filter", {"BM_Rebuild/1", "engine_ms"},
                     {"BM_Rebuild/1", "sqlite_ms"}, "ms"});
#ifdef PAPYRANT_BENCH_QT
  figures.push_back({"bookmark panel rebuilt (store and tree widget), hiding on", {"BM_RebuildPanel", "panel_ms"},
                     {}, "ms"});
#endif
  return {"the bookmark tree of a disk catalogue with 100 categories of 50 entries, rebuilt through the "
          "application's bookmark store (and the panel's tree widget, offscreen), against SQLite running the same "
          "statements on the same rows in the same iterations; goal: 100 ms for the panel's rebuild",
          "SQLite", figures};
}
