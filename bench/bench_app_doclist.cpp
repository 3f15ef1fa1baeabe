// The main window's document list as the user meets it, beside SQLite on the same
// data.
//
// A catalogue on disk made and completed by the program's own code, holding 50
// categories (the two built-in ones and 48 of the user's) and 100,000 documents
// with names and dates as people keep them ("Rechnung Stadtwerke 2019-03.pdf",
// twenty years of dates, one in twenty a favourite, one in fifteen linked where it
// lies). Every step goes the application's way: the list state, the statement
// builder, the data module's document query (with its persistent fields) opened
// with the statement's text and bound parameters, the record count of the count
// header, and the first screen of the grid (30 rows, the five columns' texts and
// colours) read through the grid's models: the document grid's columns over the
// model of the data module's document source, which reads rows on demand (where
// the program's Qt side is built; otherwise the screen is read from the query). SQLite runs the same statements (EXTRACT written with strftime, LIKE
// made case-sensitive as the engine's) with the same parameters, steps through
// every row (as its grid would, to know the count) and reads the same first screen.
// Engine and SQLite alternate which goes first; each figure is the median of
// three repetitions. Rows found are compared.
//
// Figures, each in milliseconds of the thread's CPU time per step:
//   - every keystroke of "R", "Re", "Rec", "Rech": over every document without a
//     date filter, and in one category with a date filter;
//   - a category switch (two categories in turn), a sort flip (the whole list by
//     Datum, ascending and descending in turn), a filter toggle (the whole list,
//     the filter of one month on and off in turn);
//   - scrolling from the first to the last screen of the whole list;
//   - opening the catalogue to the first screen: connect, earliest year, the
//     category list, the document list and its first screen;
//   - the same through the main window (where the program's windows are built):
//     its opening of a registered catalogue with the version checks, the
//     category grid's change, the listing, the count header and the first
//     screen of its document grid.
// Beside each step's time, the part of it spent opening the document query (the
// engine's statement: parse, plan, join, DISTINCT, ORDER BY), so a missed goal
// shows whether the engine's query or the application's side is the cause.
// Goals: 100 ms per keystroke, switch, flip and toggle; 1 s for the opening.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/DocumentListDisplay.h"
#include "app/core/DocumentListQuery.h"
#include "app/core/datamodul.h"
#include "bench/support/AppCatalogue.h"
#include "bench/support/BenchAbout.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

#ifdef PAPYRANT_BENCH_GRID
#include <QApplication>

#include "app/core/AppClock.h"
#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/CatalogueList.h"
#include "app/core/FileOperations.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/Papyrant.h"
#include "app/ui/QtClipboard.h"
#include "app/ui/QtLauncher.h"
#include "platform/ui/DataSetTableModel.h"
#endif

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

namespace bench = papyrant::bench;

constexpr int kDocuments = 100000;
constexpr int kCategories = 50;  // the two built-in ones and 48 of the user's
constexpr int kScreenRows = 30;
const char* const kDatabaseName = "AppDoclist";
// The grid's columns, in its order.
const char* const kGridFields[] = {"Farbe", "Datum", "Favorit", "hataltenpfad", "Dokumentname"};

const char* const kKinds[] = {"Rechnung",    "Kontoauszug", "Brief",      "Vertrag",      "Lohnabrechnung",
                              "Versicherung", "Steuerbescheid", "Arztbrief", "Quittung",   "Angebot",
                              "Mahnung",      "Kündigung",   "Reisebuchung", "Garantie", "Bescheinigung",
                              "Protokoll",    "Zeugnis",     "Rezept",     "Antrag",       "Foto"};
const char* const kIssuers[] = {"Stadtwerke", "Sparkasse",  "Telekom",       "Finanzamt", "AOK",
                                "Allianz",    "Vodafone",   "IKEA",          "Amazon",    "Deutsche Bahn",
                                "Hausverwaltung", "Dr. Meier", "ADAC",       "Rundfunkbeitrag", "Grundschule",
                                "Autohaus Krüger", "Gemeinde", "Ergo",       "Lufthansa", "Volksbank"};
const char* const kExtensions[] = {".pdf", ".pdf", ".pdf", ".jpg", ".docx", ".xlsx", ".png", ".txt"};

struct TDocument {
  std::string Name;
  int Year, Month, Day;
  int Category;
  bool Favourite;
  bool Linked;
};

// Document I, the same on every run: kind and issuer from a mixed index, a date
// over twenty years, the category after the kind and issuer.
TDocument DocumentOf(int I) {
  std::uint32_t x = static_cast<std::uint32_t>(I) * 2654435761u;
  x ^= x >> 15;
  const int kind = static_cast<int>(x % 20);
  const int issuer = static_cast<int>((x / 20) % 20);
  const int day = static_cast<int>((x / 400) % 7300);
  std::int32_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(rtl::EncodeDate(2005, 1, 1) + day, y, m, d);
  std::string name = std::string(kKinds[kind]) + " " + kIssuers[issuer] + " " + std::to_string(y) + "-" +
                     (m < 10 ? "0" : "") + std::to_string(m);
  if (I % 3 == 0) name += " (" + std::to_string(I % 97 + 1) + ")";
  name += kExtensions[(x / 7) % 8];
  return {name, y, m, d, 2 + (kind * 7 + issuer) % (kCategories - 2), I % 20 == 0, I % 15 == 0};
}

std::string CategoryName(int Id) {
  if (Id == 0) return "Alle Dokumente";
  if (Id == 1) return "Meine Favoriten";
  return std::string(kKinds[(Id - 2) % 20]) + (Id - 2 >= 20 ? " " + std::to_string(Id) : "");
}

// The CPU time of this thread in milliseconds: neither the engine nor SQLite starts
// a thread, so it is the time the step takes on one core, whatever else the machine
// runs at the same time.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What one listing showed: the count and a check sum of the first screen's texts.
struct TShown {
  std::int64_t Count = 0;
  std::int64_t Screen = 0;
};

class Catalogue {
 public:
  Catalogue() {
    bench::CreateCatalogueFile(FFile);
    Connect();
    bench::CompleteCatalogue(*FModule);
    MakeRows();
#ifdef HAVE_SQLITE
    if (sqlite3_open((Folder() + "/Dokumente.sqlite").c_str(), &FLite) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its database");
    LiteLoad();
#endif
  }
  ~Catalogue() {
#ifdef PAPYRANT_BENCH_GRID
    FGrid.reset();
    FSource.reset();
#endif
    bench::DisconnectCatalogue(FModule);
#ifdef HAVE_SQLITE
    sqlite3_close(FLite);
#endif
  }

  // The catalogue as the program holds it: its data module connected.
  void Connect() {
#ifdef PAPYRANT_BENCH_GRID
    FGrid.reset();
    FSource.reset();
#endif
    FModule.reset();
    FModule = bench::ConnectCatalogue(FFile, kDatabaseName);
#ifdef PAPYRANT_BENCH_GRID
    FSource = std::make_unique<TDataSetTableModel>();
    FSource->SetDataSource(&FModule->Dokusource);
    FGrid = std::make_unique<TDocumentListGridModel>(TDocumentListGridModel::TGrid::Documents);
    FGrid->SetSourceModel(FSource.get());
#endif
  }

  // Rows the grid's model holds in its cache now (0 without the Qt side).
  int CachedRows() const {
#ifdef PAPYRANT_BENCH_GRID
    return FSource->CachedRows();
#else
    return 0;
#endif
  }

  // The data module gone, so that nothing else holds the catalogue open (as when
  // the program starts); Connect brings it back.
  void Disconnect() {
#ifdef PAPYRANT_BENCH_GRID
    FGrid.reset();
    FSource.reset();
#endif
    FModule.reset();
  }
  const std::string& Folder() const { return FDir.Path(); }
  const std::string& File() const { return FFile; }

  // Milliseconds the last listing spent opening the document query.
  double QueryMs() const { return FQueryMs; }

  // A listing of State the way the window lists: builder, query, count header,
  // first screen.
  TShown List(const app::TDocumentListState& State) {
    const app::TDocumentListStatement statement = app::BuildDocumentList(State);
    const double t = CpuMs();
    app::OpenDocumentList(FModule->Dokuquery, statement);
    FQueryMs = CpuMs() - t;
    return Shown(FModule->Dokuquery, State.Category);
  }

  // Every screen of the open document list, first to last, each row's five texts.
  std::int64_t Scroll() {
    std::int64_t sum = 0;
#ifdef PAPYRANT_BENCH_GRID
    for (int r = 0; r < FGrid->rowCount(); ++r) sum += ScreenRow(r);
    return sum;
#endif
    TZDXQuery& q = FModule->Dokuquery;
    data::TField* fields[5];
    for (int f = 0; f < 5; ++f) fields[f] = &q.FieldByName(kGridFields[f]);
    for (q.First(); !q.Eof(); q.Next())
      for (data::TField* f : fields) sum += static_cast<std::int64_t>(f->AsString().size()) + 1;
    return sum;
  }

  // From nothing to the first screen: connect, earliest year, the category list
  // on "Alle Dokumente", the documents listed.
  TShown Open() {
    Connect();
    const int earliest = app::KleinstesJahr(FModule->Tempquery, 2026);
    TZDXQuery& katquery = FModule->Katquery;
    katquery.Close();
    katquery.SQL().SetText(app::BuildCategoryList("Kategorie", true));
    katquery.Open();
    int category = -1;
    for (katquery.First(); !katquery.Eof(); katquery.Next())
      if (katquery.FieldByName("Kategorie").AsString() == "Alle Dokumente") {
        category = katquery.FieldByName("Kategorie_id").AsInteger();
        break;
      }
    app::TDocumentListState state;
    state.Category = category;
    TShown shown = List(state);
    shown.Screen += earliest;
    return shown;
  }

#ifdef HAVE_SQLITE
  TShown LiteList(const app::TDocumentListState& State) {
    const app::TDocumentListStatement s = app::BuildDocumentList(State);
    std::string text = s.FirstLine + "\n" + s.SecondLine;
    for (const char* part : {"month", "year"}) {
      const std::string extract = std::string("extract(") + part + " from Datum)";
      const std::string strf = std::string("cast(strftime('%") + (part[0] == 'm' ? "m" : "Y") + "', Datum) as integer)";
      for (std::size_t at; (at = text.find(extract)) != std::string::npos;) text.replace(at, extract.size(), strf);
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FLite, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FLite));
    if (s.KatTabId) sqlite3_bind_int(st, sqlite3_bind_parameter_index(st, ":Kat_tab_ID"), *s.KatTabId);
    if (s.Suchtext)
      sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":Suchtext"), s.Suchtext->c_str(), -1, SQLITE_TRANSIENT);
    TShown shown;
    // Columns of the grid in the head's order: Farbe 10, Datum 1, Favorit 6,
    // hataltenpfad 5, Dokumentname 2.
    const int columns[] = {10, 1, 6, 5, 2};
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (shown.Count++ < kScreenRows)
        for (int c : columns) shown.Screen += sqlite3_column_bytes(st, c) + 1;
    }
    sqlite3_finalize(st);
    return shown;
  }
  std::int64_t LiteScroll() {
    sqlite3_stmt* st = nullptr;
    const std::string text = std::string(app::DocumentListHead) + " order by Datum asc";
    sqlite3_prepare_v2(FLite, text.c_str(), -1, &st, nullptr);
    std::int64_t sum = 0;
    const int columns[] = {10, 1, 6, 5, 2};
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c : columns) {
        const unsigned char* text = sqlite3_column_text(st, c);
        sum += text == nullptr ? 1 : static_cast<std::int64_t>(std::string(reinterpret_cast<const char*>(text)).size()) + 1;
      }
    sqlite3_finalize(st);
    return sum;
  }
  TShown LiteOpen() {
    sqlite3_close(FLite);
    sqlite3_open((Folder() + "/Dokumente.sqlite").c_str(), &FLite);
    LiteExec("pragma case_sensitive_like = on");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FLite, "select min (Datum) as mindat from Dokumententabelle", -1, &st, nullptr);
    int earliest = 2026;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
      earliest = std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(FLite, "select * from Kategorietabelle order by Kategorie asc", -1, &st, nullptr);
    int category = -1;
    while (sqlite3_step(st) == SQLITE_ROW)
      if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) == "Alle Dokumente") {
        category = sqlite3_column_int(st, 2);
        break;
      }
    sqlite3_finalize(st);
    app::TDocumentListState state;
    state.Category = category;
    TShown shown = LiteList(state);
    shown.Screen += earliest;
    return shown;
  }
#endif

 private:
#ifdef PAPYRANT_BENCH_GRID
  // The texts and colours of row R of the grid.
  std::int64_t ScreenRow(int R) const {
    std::int64_t sum = 0;
    for (int c = 0; c < 5; ++c) {
      const QModelIndex at = FGrid->index(R, c);
      sum += FGrid->data(at, Qt::DisplayRole).toString().size() + 1;
      sum += FGrid->data(at, Qt::BackgroundRole).isValid() ? 1 : 0;
    }
    return sum;
  }
#endif

  TShown Shown(TZDXQuery& Q, int Category) {
    TShown shown;
#ifdef PAPYRANT_BENCH_GRID
    shown.Count = FGrid->rowCount();
    benchmark::DoNotOptimize(app::DocumentCountText(CategoryName(Category), shown.Count, "  Dokumente"));
    for (int r = 0; r < kScreenRows && r < shown.Count; ++r) shown.Screen += ScreenRow(r);
    return shown;
#endif
    shown.Count = Q.RecordCount();
    const std::string header = app::DocumentCountText(CategoryName(Category), shown.Count, "  Dokumente");
    benchmark::DoNotOptimize(header);
    data::TField* fields[5];
    for (int f = 0; f < 5; ++f) fields[f] = &Q.FieldByName(kGridFields[f]);
    int row = 0;
    for (Q.First(); !Q.Eof() && row < kScreenRows; Q.Next(), ++row)
      for (data::TField* f : fields) shown.Screen += static_cast<std::int64_t>(f->AsString().size()) + 1;
    return shown;
  }

  // The 48 categories of the user after the two built-in ones, and the documents.
  void MakeRows() {
    bench::AppendCategories(*FModule, 2, kCategories - 1,
                            [](int I) { return bench::TBenchCategory{CategoryName(I), I * 334533 % 16777216}; });
    bench::AppendDocuments(*FModule, kDocuments, [](int I) {
      const TDocument doc = DocumentOf(I);
      return bench::TBenchDocument{doc.Name,     doc.Year,      doc.Month,
                                   doc.Day,      doc.Category,  doc.Favourite,
                                   doc.Linked ? "/home/anna/Dokumente/" + doc.Name : std::string()};
    });
  }

#ifdef HAVE_SQLITE
  void LiteExec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FLite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string m = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(m);
    }
  }
  void LiteLoad() {
    LiteExec("pragma case_sensitive_like = on");
    LiteExec("create table Kategorietabelle (ID_kat integer primary key, Kategorie varchar(100), "
             "Kategorie_id integer, Farbe integer)");
    LiteExec("create table Dokumententabelle (ID integer primary key, Datum date, Dokumentname varchar(100), "
             "Kat_tab_ID integer, Favorit boolean, Fremdpfad varchar(200), hataltenpfad boolean)");
    LiteExec("begin");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(FLite, "insert into Kategorietabelle values (?, ?, ?, ?)", -1, &s, nullptr);
    for (int i = 0; i < kCategories; ++i) {
      const std::string name = CategoryName(i);
      sqlite3_bind_int(s, 1, i + 1);
      sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 3, i);
      sqlite3_bind_int(s, 4, i == 0 ? 16777215 : i == 1 ? 3513087 : i * 334533 % 16777216);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(FLite, "insert into Dokumententabelle values (?, ?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
    for (int i = 1; i <= kDocuments; ++i) {
      const TDocument doc = DocumentOf(i);
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", doc.Year, doc.Month, doc.Day);
      const std::string path = "/home/anna/Dokumente/" + doc.Name;
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_text(s, 2, date, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, doc.Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 4, doc.Category);
      sqlite3_bind_int(s, 5, doc.Favourite ? 1 : 0);
      if (doc.Linked)
        sqlite3_bind_text(s, 6, path.c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(s, 6);
      sqlite3_bind_int(s, 7, doc.Linked ? 1 : 0);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    LiteExec("commit");
  }
  sqlite3* FLite = nullptr;
#endif

  bench::TBenchFolder FDir{"ZDXappdoclist"};
  std::string FFile = FDir.Path() + "/Dokumente.zdx";
  std::unique_ptr<TDataModule1> FModule;
#ifdef PAPYRANT_BENCH_GRID
  std::unique_ptr<TDataSetTableModel> FSource;
  std::unique_ptr<TDocumentListGridModel> FGrid;
#endif
  double FQueryMs = 0;
};

Catalogue& TheCatalogue() {
  static Catalogue catalogue;
  return catalogue;
}

#ifdef PAPYRANT_BENCH_GRID
// The program's folder is the catalogue's.
class TBenchPaths final : public IAppPaths {
 public:
  explicit TBenchPaths(std::string Folder) : FFolder(std::move(Folder)) {}
  std::string ProgramFolder() const override { return FFolder; }
  std::string HomeFolder() const override { return FFolder; }

 private:
  std::string FFolder;
};

// Opening a registered, complete catalogue asks nothing: any box or question
// is counted (and ends the run) instead of waiting for a user.
class TSilentPrompter final : public IPrompter {
 public:
  bool Message(TPromptKind, const std::string&, TPromptButtons) override { return ++Asked, false; }
  int MyDLG(const TMyDLGRequest&) override { return ++Asked, 0; }
  std::optional<std::string> SaveFile(const TFileDialogRequest&) override { return ++Asked, std::nullopt; }
  std::optional<std::string> OpenFile(const TFileDialogRequest&) override { return ++Asked, std::nullopt; }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
    return ++Asked, std::nullopt;
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t) override { return ++Asked, std::nullopt; }
  int Asked = 0;
};

// The program's windows over the catalogue, which is registered in their
// catalogue list.
class TWindow {
 public:
  explicit TWindow(const Catalogue& C) : FFile(C.File()), FPaths(C.Folder()) {
    TCatalogueList(FPaths.CatalogueListFile(), FFiles).DBRegistrieren(FFile);
    FWindows = std::make_unique<TPapyrantWindows>(FServices);
  }

  int Asked() const { return FPrompter.Asked; }

  // The main window's opening, then its first screen as the grid shows it.
  TShown Open() {
    FWindows->Form1.DatenbankOeffnen(FFile);
    QCoreApplication::processEvents();
    const TDocumentListGridModel& grid = FWindows->Form1.DocumentListPanel().DocumentGrid();
    TShown shown;
    shown.Count = FWindows->DataModule1.Dokuquery.RecordCount();
    for (int r = 0; r < std::min(grid.rowCount(), kScreenRows); ++r)
      for (int c = 0; c < grid.columnCount(); ++c) {
        shown.Screen += grid.data(grid.index(r, c)).toString().size() + 1;
        shown.Screen += grid.data(grid.index(r, c), Qt::BackgroundRole).isValid() ? 1 : 0;
      }
    return shown;
  }

 private:
  std::string FFile;
  TBenchPaths FPaths;
  TSilentPrompter FPrompter;
  TQtLauncher FLauncher;
  TSystemAppClock FClock;
  TQtClipboard FClipboard;
  TFileOperations FFiles;
  TAppServices FServices{FPaths, FPrompter, FLauncher, FClock, FClipboard, FFiles};
  std::unique_ptr<TPapyrantWindows> FWindows;
};

TWindow& TheWindow() {
  // The windows need an application; it lives until the program ends.
  static int argc = 1;
  static char name[] = "bench_app_doclist";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)application;
  static TWindow window(TheCatalogue());
  return window;
}
#endif

// One user category and the date filter of the keystrokes in a category.
constexpr int kCategory = 9;
constexpr int kOtherCategory = 30;

app::TDocumentListState Keystroke(int Letters, bool Narrowed) {
  app::TDocumentListState s;
  s.SearchText = std::string("Rech").substr(0, static_cast<std::size_t>(Letters));
  if (Narrowed) {
    s.Category = kCategory;
    s.DateFilter = true;
    s.Comparison = app::TDateComparison::GreaterOrEqual;
    s.Year = 2015;
  }
  return s;
}

// Runs Step(i) on the engine and on SQLite for every iteration i, alternating
// which goes first, and sets the counters engine_ms, sqlite_ms and rows (the
// engine's count of the last step); with Listing, query_ms is the part of
// engine_ms spent opening the document query. Steps whose counts differ end the
// run.
template <typename Engine, typename Lite>
void Measure(benchmark::State& state, const Catalogue* Listing, Engine&& EngineStep, [[maybe_unused]] Lite&& LiteStep) {
  double engine = 0;
  double query = 0;
  double peer = 0;
  std::int64_t rows = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    TShown ours;
    [[maybe_unused]] TShown theirs;
    const auto runEngine = [&] {
      const double t = CpuMs();
      ours = EngineStep(i);
      engine += CpuMs() - t;
      if (Listing != nullptr) query += Listing->QueryMs();
    };
#ifdef HAVE_SQLITE
    const auto runLite = [&] {
      const double t = CpuMs();
      theirs = LiteStep(i);
      peer += CpuMs() - t;
    };
    if (i % 2 == 0) {
      runEngine();
      runLite();
    } else {
      runLite();
      runEngine();
    }
    if (ours.Count != theirs.Count) state.SkipWithError("the engine and SQLite listed different row counts");
#else
    runEngine();
#endif
    rows = ours.Count;
    benchmark::DoNotOptimize(ours);
    ++i;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engine / n;
  if (Listing != nullptr) state.counters["query_ms"] = query / n;
  state.counters["rows"] = static_cast<double>(rows);
#ifdef HAVE_SQLITE
  state.counters["sqlite_ms"] = peer / n;
#endif
}

// Args: letters typed (1 to 4), narrowed (0 every document without filter, 1 one
// category with a date filter).
void BM_Keystroke(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  const app::TDocumentListState s = Keystroke(static_cast<int>(state.range(0)), state.range(1) != 0);
  Measure(state, &c, [&](std::int64_t) { return c.List(s); },
          [&](std::int64_t) {
#ifdef HAVE_SQLITE
            return c.LiteList(s);
#else
            return TShown{};
#endif
          });
}
BENCHMARK(BM_Keystroke)->ArgsProduct({{1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

app::TDocumentListState Step(int Which, std::int64_t I) {
  app::TDocumentListState s;
  const bool odd = I % 2 != 0;
  switch (Which) {
    case 0:  // category switch
      s.Category = odd ? kOtherCategory : kCategory;
      break;
    case 1:  // sort flip
      s.Ascending = odd;
      break;
    default:  // filter toggle: the month of the newest documents, on and off
      s.DateFilter = odd;
      s.Comparison = app::TDateComparison::Equal;
      s.MonthMode = true;
      s.Month = 6;
      s.Year = 2024;
      break;
  }
  return s;
}

// Args: 0 category switch, 1 sort flip, 2 filter toggle.
void BM_Change(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  const int which = static_cast<int>(state.range(0));
  Measure(state, &c, [&](std::int64_t I) { return c.List(Step(which, I)); },
          [&](std::int64_t I) {
#ifdef HAVE_SQLITE
            return c.LiteList(Step(which, I));
#else
            (void)I;
            return TShown{};
#endif
          });
}
BENCHMARK(BM_Change)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

// The whole list (every document by Datum) scrolled from its first screen to its
// last; the listing itself is not timed.
void BM_Scroll(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  c.List(app::TDocumentListState{});
  Measure(state, nullptr,
          [&](std::int64_t) {
            const std::int64_t sum = c.Scroll();
            return TShown{kDocuments, sum};
          },
          [&](std::int64_t) {
#ifdef HAVE_SQLITE
            const std::int64_t sum = c.LiteScroll();
            return TShown{kDocuments, sum};
#else
            return TShown{};
#endif
          });
  state.counters["screens"] = kDocuments / kScreenRows;
  // The model's cache after the last screen: bounded, whatever the row count.
  state.counters["cached_rows"] = c.CachedRows();
}
BENCHMARK(BM_Scroll)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void BM_Open(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  Measure(state, &c, [&](std::int64_t) { return c.Open(); },
          [&](std::int64_t) {
#ifdef HAVE_SQLITE
            return c.LiteOpen();
#else
            return TShown{};
#endif
          });
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

#ifdef PAPYRANT_BENCH_GRID
void BM_OpenWindow(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  TWindow& w = TheWindow();
  // Only the window's data module has the catalogue open: each opening starts
  // from the file, as the program's start does.
  c.Disconnect();
  Measure(state, nullptr, [&](std::int64_t) { return w.Open(); },
          [&](std::int64_t) {
#ifdef HAVE_SQLITE
            return c.LiteOpen();
#else
            (void)c;
            return TShown{};
#endif
          });
  c.Connect();
  if (w.Asked() != 0) state.SkipWithError("the opening asked the user something");
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
#endif

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  const auto add = [&](const std::string& What, const std::string& Run) {
    figures.push_back({What, {Run, "engine_ms"}, {Run, "sqlite_ms"}, "ms"});
    if (Run != "BM_Scroll")
      figures.push_back({"  of it opening the document query", {Run, "query_ms"}, {}, "ms"});
  };
  const char* const typed[] = {"", "R", "Re", "Rec", "Rech"};
  for (int narrowed : {0, 1})
    for (int letters = 1; letters <= 4; ++letters)
      add(std::string("keystroke \"") + typed[letters] + "\"" +
              (narrowed ? ", one category and a date filter" : ", every document"),
          "BM_Keystroke/" + std::to_string(letters) + "/" + std::to_string(narrowed));
  add("category switch", "BM_Change/0");
  add("sort flip, every document", "BM_Change/1");
  add("filter toggle, every document", "BM_Change/2");
  add("scrolling every screen of every document (SQLite runs the query again)", "BM_Scroll");
  add("opening the catalogue to the first screen", "BM_Open");
#ifdef PAPYRANT_BENCH_GRID
  figures.push_back({"opening the catalogue to the first screen through the main window", {"BM_OpenWindow", "engine_ms"},
                     {"BM_OpenWindow", "sqlite_ms"}, "ms"});
#endif
  figures.push_back({"rows the grid's model holds after scrolling 100,000", {"BM_Scroll", "cached_rows"}, {}, "rows"});
  return {"the main window's document list on a disk catalogue of 50 categories and 100,000 documents: "
          "statement builder, document query, count header and the first screen of the grid, for each search "
          "keystroke, a category switch, a sort flip, a filter toggle, scrolling the whole list and opening the "
          "catalogue, against SQLite running the same statements on the same data in the same iterations; goals: "
          "100 ms per keystroke, switch, flip and toggle, 1 s for the opening",
          "SQLite", figures};
}
