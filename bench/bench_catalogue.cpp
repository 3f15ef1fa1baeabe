// The application's catalogue through the engine's components beside SQLite, each
// side in processes of its own.
//
// The catalogue is made as the program makes it: the creator's four base tables
// with their primary indexes, the first opening's version table and built-in
// categories, the upgrades to the last version (Dokumententabelle gains Fremdpfad
// and hataltenpfad). SQLite gets the same tables with the same columns and sizes,
// its primary keys on the same columns. Then 48 categories of the user and the
// documents (names as people keep them, dates over ten years, one in fifteen linked
// where it lies, one in twenty a favourite) go in through TZDXTable, and through a
// prepared INSERT in SQLite, both committing the categories in one transaction and
// the documents every 10,000.
//
// Every round runs each phase on both sides, each in a child process forked for it
// (so its peak memory is its own); which side goes first alternates from round to
// round. Phases: the load; the queries on the application's schema; the two
// secondary indexes built (on Kat_tab_ID and Datum); the queries again. Times are
// the processor time of the child (neither side starts a thread), so other work on
// the machine does not show in them. Every figure is the median over the rounds
// (PAPYRANT_BENCH_ROUNDS, default 5), the spread of the rounds beside it.
//
// The queries (each side's own best plain SQL for the same result):
//   category  the list a user opens: the application's document head (DISTINCT,
//             the join with the categories) for one category, ordered by Datum
//   search    the same over every document, Dokumentname LIKE '%Sparkasse%'
//             (SQLite with case_sensitive_like, as the engine's LIKE is)
//   month     the same for the documents of one month, as a date range
//   count     documents per category (GROUP BY over the join)
//   byid      one document by its ID, 100 IDs in a run
// Each runs twice over: reuse, the statement parsed once and run again with new
// parameter values (the engine's query kept prepared, SQLite's statement reset);
// parse, the text varied a little every run so both sides parse it (SQLite prepares
// and finalizes); byid then parses for every look-up, so that its figure is the cost
// of a small query with its parse, the fixed cost a statement carries. Within a child every query runs once unmeasured and then five
// times; the child's figure is their median. first: from opening the catalogue to
// the category list read whole, in a fresh process.
//
// Every field of every row goes into a check sum on both sides (integers, dates as
// year-month-day, texts' bytes, NULL); a sum of per-row hashes (the rows as a
// multiset: texts are ordered by a collation in the engine and by bytes in SQLite,
// and rows with the same date may come in any order) plus a chain of the ORDER BY
// column's values in order. A difference in any round fails the run.
//
// PAPYRANT_BENCH_KEEP keeps each round's folder (its path printed);
// PAPYRANT_BENCH_QUERY_DIR names such a folder, whose indexed catalogues are then
// only queried (for looking into the queries without loading again).
// PAPYRANT_BENCH_NO_INDEX: no index build, so a kept folder holds the catalogues
// without secondary indexes, and a folder named by PAPYRANT_BENCH_QUERY_DIR is
// queried as such (the figures without the ix_ prefix).
//
// Memory: each query child's peak resident memory over its whole run (VmHWM) and
// its peak heap (usable bytes of live malloc blocks, MallocCount.cpp), both in MB;
// the same for the child that builds the indexes (index_vmhwm, index_heap; its heap
// from the build's start). The engine's page caches read into blocks carved from
// chunks mapped outside the heap: their bytes at the phase's end are added to its
// heap, which can only overstate the peak.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/CatalogueSchema.h"
#include "app/core/DocumentListQuery.h"
#include "app/core/datamodul.h"
#include "bench/support/AppCatalogue.h"
#include "bench/support/BenchAbout.h"
#include "bench/support/MallocCount.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXMemory.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

#if __has_include(<sqlite3.h>) && defined(PAPYRANT_BENCH_SQLITE)
#include <sqlite3.h>
#define HAVE_SQLITE 1
#endif

namespace {

namespace bench = papyrant::bench;

constexpr int kCategories = 50;  // the two built-in ones and 48 of the user's
constexpr int kRunsPerQuery = 5;
constexpr int kLookups = 100;
constexpr int kCategory = 9;
const char* const kDatabaseName = "Katalog";

// --- the data ----------------------------------------------------------------------

const char* const kKinds[] = {"Rechnung",       "Kontoauszug", "Brief",        "Vertrag",  "Lohnabrechnung",
                              "Versicherung",   "Steuerbescheid", "Arztbrief", "Quittung", "Angebot",
                              "Mahnung",        "Kündigung",   "Reisebuchung", "Garantie", "Bescheinigung",
                              "Protokoll",      "Zeugnis",     "Rezept",       "Antrag",   "Foto"};
const char* const kIssuers[] = {"Stadtwerke",     "Sparkasse",  "Telekom",  "Finanzamt",       "AOK",
                                "Allianz",        "Vodafone",   "IKEA",     "Amazon",          "Deutsche Bahn",
                                "Hausverwaltung", "Dr. Meier",  "ADAC",     "Rundfunkbeitrag", "Grundschule",
                                "Autohaus Krüger", "Gemeinde", "Ergo",     "Lufthansa",       "Volksbank"};
const char* const kExtensions[] = {".pdf", ".pdf", ".pdf", ".jpg", ".docx", ".xlsx", ".png", ".txt"};

struct Document {
  std::string name;
  int year, month, day;
  int category;
  bool favourite;
  bool linked;
};

// Document I (1-based), the same on every run and both sides.
Document DocumentOf(int I) {
  std::uint32_t x = static_cast<std::uint32_t>(I) * 2654435761u;
  x ^= x >> 15;
  const int kind = static_cast<int>(x % 20);
  const int issuer = static_cast<int>((x / 20) % 20);
  const int day = static_cast<int>((x / 400) % 3652);
  std::int32_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(rtl::EncodeDate(2015, 1, 1) + day, y, m, d);
  std::string name = std::string(kKinds[kind]) + " " + kIssuers[issuer] + " " + std::to_string(y) + "-" +
                     (m < 10 ? "0" : "") + std::to_string(m);
  if (I % 3 == 0) name += " (" + std::to_string(I % 97 + 1) + ")";
  name += kExtensions[(x / 7) % 8];
  return {name, y, m, d, 2 + (kind * 7 + issuer) % (kCategories - 2), I % 20 == 0, I % 15 == 0};
}

std::string CategoryName(int Id) { return std::string(kKinds[(Id - 2) % 20]) + " " + std::to_string(Id); }
int CategoryColour(int Id) { return Id * 334533 % 16777216; }
std::string LinkOf(const Document& D) { return "/home/anna/Dokumente/" + D.name; }

// --- measuring ---------------------------------------------------------------------

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}
double WallMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}
double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  const std::size_t n = V.size();
  return n == 0 ? 0 : n % 2 == 1 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}
// This process's peak resident memory in MB.
double VmHWMMB() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
  }
  return kb / 1024.0;
}
double FileMB(const std::string& Path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(Path, error);
  return error ? 0 : static_cast<double>(size) / 1048576.0;
}

// Check sums of a result: the rows as a multiset and the ORDER BY column in order.
// Kept below 2^48 so that they pass through a double exactly.
class RowCheck {
 public:
  void Int(std::int64_t V) {
    FLast = kBasis;
    Bytes(&V, sizeof V);
  }
  void Null() { Int(INT64_MIN + 7); }
  void Text(const char* Data, std::size_t Size) {
    Int(static_cast<std::int64_t>(Size));
    Bytes(Data, Size);
  }
  // The hash of the last value alone.
  std::uint64_t Last() const { return FLast; }
  // Ends a row; Key is the hash of its ORDER BY value (0 without one).
  void EndRow(std::uint64_t Key) {
    FSet += FRow;
    FOrder = (FOrder ^ Key) * 1099511628211ull;
    FRow = kBasis;
  }
  double Sum() const { return static_cast<double>((FSet ^ (FOrder * 31)) & ((std::uint64_t{1} << 48) - 1)); }

 private:
  static constexpr std::uint64_t kBasis = 14695981039346656037ull;
  void Bytes(const void* Data, std::size_t Size) {
    const auto* p = static_cast<const unsigned char*>(Data);
    for (std::size_t i = 0; i < Size; ++i) {
      FRow = (FRow ^ p[i]) * 1099511628211ull;
      FLast = (FLast ^ p[i]) * 1099511628211ull;
    }
  }
  std::uint64_t FRow = kBasis;
  std::uint64_t FLast = kBasis;
  std::uint64_t FSet = 0;
  std::uint64_t FOrder = kBasis;
};

std::int64_t DateNumber(int Y, int M, int D) { return Y * 10000 + M * 100 + D; }

// --- the queries -------------------------------------------------------------------

enum class Kind { Category, Search, Month, Count, ById };
struct QueryDef {
  const char* name;
  Kind kind;
};
const QueryDef kQueries[] = {{"category", Kind::Category},
                             {"search", Kind::Search},
                             {"month", Kind::Month},
                             {"count", Kind::Count},
                             {"byid", Kind::ById}};

std::string ListText(const app::TDocumentListState& State) {
  const app::TDocumentListStatement s = app::BuildDocumentList(State);
  return s.FirstLine + "\n" + s.SecondLine;
}
app::TDocumentListState CategoryState() {
  app::TDocumentListState s;
  s.Category = kCategory;
  return s;
}
app::TDocumentListState SearchState() {
  app::TDocumentListState s;
  s.SearchText = "Sparkasse";
  return s;
}
const char* const kSearchValue = "%Sparkasse%";
const char* const kCountText =
    "select K1.Kategorie, count(*) from Kategorietabelle K1 inner join Dokumententabelle D2 on "
    "(K1.Kategorie_id = D2.Kat_tab_ID) group by K1.Kategorie";
const char* const kByIdText = "select * from Dokumententabelle where ID = :ID";
// The month filter as a date range (both sides' fastest form of it).
std::string MonthText() {
  return std::string(app::DocumentListHead) + " where Datum >= :Von and Datum < :Bis order by Datum asc";
}
std::string CategoryText() { return ListText(CategoryState()); }
std::string SearchText() { return ListText(SearchState()); }
std::string TextOf(Kind K) {
  switch (K) {
    case Kind::Category: return CategoryText();
    case Kind::Search: return SearchText();
    case Kind::Month: return MonthText();
    case Kind::Count: return kCountText;
    case Kind::ById: return kByIdText;
  }
  return {};
}
// SQLite's text of the same query, where its best plain SQL differs from the
// application's: SQLite answers ORDER BY Datum by walking the whole date index and
// looking up every row, to save a sort of the few it needs (10-60 times slower
// than searching the category index and sorting, with or without ANALYZE), and
// reads the join of the name search through the category index the same way. A
// unary plus takes the column out of the index's reach; the rows are the same.
std::string SQLiteTextOf(Kind K) {
  std::string text = TextOf(K);
  const auto replace = [&](const std::string& From, const std::string& To) {
    const std::size_t at = text.find(From);
    if (at == std::string::npos) throw std::runtime_error("SQLite's text: no '" + From + "' in " + text);
    text.replace(at, From.size(), To);
  };
  if (K == Kind::Category || K == Kind::Search) replace("order by Datum", "order by +Datum");
  if (K == Kind::Search) replace("= D2.\"Kat_tab_ID\")", "= +D2.\"Kat_tab_ID\")");
  return text;
}
// Look-up N's text when every run parses: the same statement, spelled a little
// differently from the one before (N counts on across runs: the driver keeps a
// statement whose text is the last one's).
std::string Varied(const std::string& Text, int N) { return Text + std::string(static_cast<std::size_t>(N % 7 + 1), ' '); }
// The spelling of run N's look-up I when every look-up parses.
int LookupSpelling(int N, int I) { return N * (kLookups + 1) + I; }
// The ID the I-th look-up of a run asks for.
int LookupId(int I, int Documents) { return static_cast<int>((static_cast<std::int64_t>(I) * 7919 + 13) % Documents) + 1; }

using Figures = std::map<std::string, double>;

// --- the engine ----------------------------------------------------------------------

class EngineSide {
 public:
  explicit EngineSide(const std::string& Dir) : FFile(Dir + "/Dokumente.zdx") { ZDXSessions(); }
  ~EngineSide() {
    FQueries.clear();
    bench::DisconnectCatalogue(FModule);
  }

  Figures Load(int Documents) {
    bench::CreateCatalogueFile(FFile);
    Connect();
    bench::CompleteCatalogue(*FModule);
    const double cpu = CpuMs();
    const double wall = WallMs();
    // The categories in one transaction of their own, as on SQLite's side.
    FModule->ZDXDatabase1.StartTransaction();
    bench::AppendCategories(*FModule, 2, kCategories - 1,
                            [](int I) { return bench::TBenchCategory{CategoryName(I), CategoryColour(I)}; });
    FModule->ZDXDatabase1.Commit(true);
    bench::AppendDocuments(*FModule, Documents, [](int I) {
      const Document doc = DocumentOf(I);
      return bench::TBenchDocument{doc.name,     doc.year,      doc.month,
                                   doc.day,      doc.category,  doc.favourite,
                                   doc.linked ? LinkOf(doc) : std::string()};
    });
    return {{"load", CpuMs() - cpu}, {"load_wall", WallMs() - wall}, {"file", FileMB(FFile)}};
  }

  Figures Index() {
    Connect();
    const double cpu = CpuMs();
    TZDXTable d;
    d.SetDatabaseName(kDatabaseName);
    d.SetTableName("Dokumententabelle");
    d.AddIndex("idxKategorie", "Kat_tab_ID", {});
    d.AddIndex("idxDatum", "Datum", {});
    return {{"index", CpuMs() - cpu}, {"ix_file", FileMB(FFile)}};
  }

  // Connects and reads the category list of one category: the first query.
  void Open() {
    Connect();
    Run(Kind::Category, false, 0);
  }

  // Runs query K once (Parse: a text of its own); answers its check sum.
  double Run(Kind K, bool Parse, int N) {
    TZDXQuery& q = Query(K);
    if (Parse) {
      q.Close();
      q.SQL().SetText(Varied(TextOf(K), K == Kind::ById ? LookupSpelling(N, 0) : N));
    }
    // Prepared as SQLite's statement is, once per text: a look-up then binds, steps
    // and resets on both sides, neither preparing again.
    if (!q.Prepared()) q.Prepare();
    RowCheck check;
    if (K == Kind::ById) {
      for (int i = 0; i < kLookups; ++i) {
        q.Close();
        if (Parse && i > 0) {
          q.SQL().SetText(Varied(TextOf(K), LookupSpelling(N, i)));
          q.Prepare();
        }
        q.Params().ParamByName("ID").SetAsInteger(LookupId(i, FDocuments));
        q.Open();
        Read(q, -1, check);
      }
      q.Close();
      return check.Sum();
    }
    q.Close();
    Bind(q, K);
    q.Open();
    Read(q, K == Kind::Count ? -1 : 1, check);
    q.Close();
    return check.Sum();
  }
  void SetDocuments(int Documents) { FDocuments = Documents; }
  // Cache buffers the memory manager carved from chunks it mapped.
  static std::int64_t OutsideHeapBytes() {
    return static_cast<std::int64_t>(MemoryManager.CacheChunkBytes());
  }

 private:
  void Connect() {
    FQueries.clear();
    FModule.reset();
    FModule = bench::ConnectCatalogue(FFile, kDatabaseName);
  }
  TZDXQuery& Query(Kind K) {
    auto& q = FQueries[static_cast<int>(K)];
    if (q == nullptr) {
      q = std::make_unique<TZDXQuery>();
      q->SetDatabaseName(kDatabaseName);
      q->SetReadOnly(true);
      q->SQL().SetText(TextOf(K));
    }
    return *q;
  }
  static void Bind(TZDXQuery& Q, Kind K) {
    switch (K) {
      case Kind::Category: Q.Params().ParamByName("Kat_tab_ID").SetAsInteger(kCategory); break;
      case Kind::Search: Q.Params().ParamByName("Suchtext").SetAsString(kSearchValue); break;
      case Kind::Month:
        Q.Params().ParamByName("Von").SetAsDate(rtl::EncodeDate(2020, 3, 1));
        Q.Params().ParamByName("Bis").SetAsDate(rtl::EncodeDate(2020, 4, 1));
        break;
      default: break;
    }
  }
  // Every field of every row into Check; the field OrderField orders the rows.
  static void Read(TZDXQuery& Q, int OrderField, RowCheck& Check) {
    const int count = Q.Fields().Count();
    std::vector<data::TField*> fields;
    for (int f = 0; f < count; ++f) fields.push_back(&Q.Fields()[f]);
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::uint64_t key = 0;
      for (int f = 0; f < count; ++f) {
        data::TField& field = *fields[static_cast<std::size_t>(f)];
        if (field.IsNull()) {
          Check.Null();
        } else {
          switch (field.DataType()) {
            case ftString:
            case ftFixedChar:
            case ftMemo: {
              const std::string text = field.AsString();
              Check.Text(text.data(), text.size());
              break;
            }
            case ftDate:
            case ftDateTime: {
              std::int32_t y = 0, m = 0, d = 0;
              rtl::DecodeDate(field.AsDateTime(), y, m, d);
              Check.Int(DateNumber(y, m, d));
              break;
            }
            case ftBoolean: Check.Int(field.AsBoolean() ? 1 : 0); break;
            case ftFloat: Check.Int(static_cast<std::int64_t>(field.AsFloat())); break;
            default: Check.Int(field.AsLargeInt()); break;
          }
        }
        if (f == OrderField) key = Check.Last();
      }
      Check.EndRow(key);
    }
  }

  std::string FFile;
  int FDocuments = 1;
  std::unique_ptr<TDataModule1> FModule;
  std::map<int, std::unique_ptr<TZDXQuery>> FQueries;
};

#ifdef HAVE_SQLITE
// --- SQLite --------------------------------------------------------------------------

class LiteSide {
 public:
  // SQLite keeps its pages in the heap.
  static std::int64_t OutsideHeapBytes() { return 0; }
  explicit LiteSide(const std::string& Dir) : FFile(Dir + "/Dokumente.sqlite") {}
  ~LiteSide() {
    for (auto& [k, s] : FStatements) sqlite3_finalize(s);
    sqlite3_close(FDb);
  }

  Figures Load(int Documents) {
    Connect();
    // The application's tables, columns and sizes; the first column the primary key.
    for (const TCatalogueTable& table : CatalogueBaseTables()) Create(table, table.Name == std::string("Dokumententabelle"));
    Create(CatalogueVersionTable(), false);
    Exec("insert into VersionDB (Version) values ('1.4')");
    Exec("insert into Kategorietabelle (Kategorie, Kategorie_id, Farbe) values ('Alle Dokumente', 0, 16777215)");
    Exec("insert into Kategorietabelle (Kategorie, Kategorie_id, Farbe) values ('Meine Favoriten', 1, 3513087)");
    const double cpu = CpuMs();
    const double wall = WallMs();
    Exec("begin");
    sqlite3_stmt* s = Prepare("insert into Kategorietabelle (Kategorie, Kategorie_id, Farbe) values (?, ?, ?)");
    for (int i = 2; i < kCategories; ++i) {
      const std::string name = CategoryName(i);
      sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 2, i);
      sqlite3_bind_int(s, 3, CategoryColour(i));
      Step(s);
    }
    sqlite3_finalize(s);
    Exec("commit");
    Exec("begin");
    s = Prepare("insert into Dokumententabelle (Datum, Dokumentname, Kat_tab_ID, Favorit, Fremdpfad, hataltenpfad) "
                "values (?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= Documents; ++i) {
      if (i % 10000 == 0) {
        Exec("commit");
        Exec("begin");
      }
      const Document doc = DocumentOf(i);
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", doc.year, doc.month, doc.day);
      sqlite3_bind_text(s, 1, date, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, doc.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 3, doc.category);
      sqlite3_bind_int(s, 4, doc.favourite ? 1 : 0);
      if (doc.linked) {
        const std::string link = LinkOf(doc);
        sqlite3_bind_text(s, 5, link.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(s, 5);
      }
      sqlite3_bind_int(s, 6, doc.linked ? 1 : 0);
      Step(s);
    }
    sqlite3_finalize(s);
    Exec("commit");
    return {{"load", CpuMs() - cpu}, {"load_wall", WallMs() - wall}, {"file", FileMB(FFile)}};
  }

  Figures Index() {
    Connect();
    const double cpu = CpuMs();
    Exec("create index idxKategorie on Dokumententabelle (Kat_tab_ID)");
    Exec("create index idxDatum on Dokumententabelle (Datum)");
    return {{"index", CpuMs() - cpu}, {"ix_file", FileMB(FFile)}};
  }

  void Open() {
    Connect();
    Run(Kind::Category, false, 0);
  }

  double Run(Kind K, bool Parse, int N) {
    sqlite3_stmt* s = nullptr;
    if (Parse) {
      s = Prepare(Varied(SQLiteTextOf(K), K == Kind::ById ? LookupSpelling(N, 0) : N));
    } else {
      sqlite3_stmt*& kept = FStatements[static_cast<int>(K)];
      if (kept == nullptr) kept = Prepare(SQLiteTextOf(K));
      s = kept;
    }
    RowCheck check;
    if (K == Kind::ById) {
      for (int i = 0; i < kLookups; ++i) {
        if (Parse && i > 0) {
          sqlite3_finalize(s);
          s = Prepare(Varied(SQLiteTextOf(K), LookupSpelling(N, i)));
        }
        sqlite3_bind_int(s, 1, LookupId(i, FDocuments));
        Read(s, -1, check);
        sqlite3_reset(s);
      }
    } else {
      Bind(s, K);
      Read(s, K == Kind::Count ? -1 : 1, check);
      sqlite3_reset(s);
    }
    if (Parse) sqlite3_finalize(s);
    return check.Sum();
  }
  void SetDocuments(int Documents) { FDocuments = Documents; }

 private:
  void Connect() {
    if (sqlite3_open(FFile.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("SQLite cannot open its file");
    Exec("pragma case_sensitive_like = on");
  }
  void Create(const TCatalogueTable& Table, bool) {
    std::string sql = std::string("create table ") + Table.Name + " (";
    for (std::size_t c = 0; c < Table.Columns.size(); ++c) {
      const TCatalogueColumn& column = Table.Columns[c];
      if (c > 0) sql += ", ";
      sql += column.Name;
      switch (column.Type) {
        case ftAutoInc: sql += " integer primary key"; break;
        case ftString: sql += " varchar(" + std::to_string(column.Size) + ")"; break;
        case ftDate: sql += " date"; break;
        case ftBoolean: sql += " boolean"; break;
        default: sql += " integer"; break;
      }
    }
    // The upgrades' columns, as the last version has them.
    if (Table.Name == std::string("Dokumententabelle")) sql += ", Fremdpfad varchar(200), hataltenpfad boolean";
    if (Table.Name == std::string("InetKategorietabelle")) sql += ", geoeffnet boolean";
    if (Table.Name == std::string("Inetadressentabelle"))
      sql += ", Benutzer varchar(100), Password varchar(100), istprogramm boolean, mitpwstarten boolean, Brow integer";
    Exec(sql + ")");
  }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string m = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(m);
    }
  }
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
    return s;
  }
  void Step(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    sqlite3_reset(S);
  }
  static void Bind(sqlite3_stmt* S, Kind K) {
    switch (K) {
      case Kind::Category: sqlite3_bind_int(S, sqlite3_bind_parameter_index(S, ":Kat_tab_ID"), kCategory); break;
      case Kind::Search:
        sqlite3_bind_text(S, sqlite3_bind_parameter_index(S, ":Suchtext"), kSearchValue, -1, SQLITE_STATIC);
        break;
      case Kind::Month:
        sqlite3_bind_text(S, sqlite3_bind_parameter_index(S, ":Von"), "2020-03-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(S, sqlite3_bind_parameter_index(S, ":Bis"), "2020-04-01", -1, SQLITE_STATIC);
        break;
      default: break;
    }
  }
  static void Read(sqlite3_stmt* S, int OrderField, RowCheck& Check) {
    const int count = sqlite3_column_count(S);
    // Which columns hold dates, told once per statement as the engine's reader
    // takes its fields once.
    std::vector<char> date(static_cast<std::size_t>(count), 0);
    for (int f = 0; f < count; ++f) {
      const char* declared = sqlite3_column_decltype(S, f);
      date[static_cast<std::size_t>(f)] = declared != nullptr && std::strcmp(declared, "date") == 0;
    }
    while (sqlite3_step(S) == SQLITE_ROW) {
      std::uint64_t key = 0;
      for (int f = 0; f < count; ++f) {
        switch (sqlite3_column_type(S, f)) {
          case SQLITE_NULL: Check.Null(); break;
          case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(S, f));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(S, f));
            if (date[static_cast<std::size_t>(f)] != 0 && size == 10) {
              Check.Int(DateNumber(std::atoi(text), std::atoi(text + 5), std::atoi(text + 8)));
            } else {
              Check.Text(text, size);
            }
            break;
          }
          default: Check.Int(sqlite3_column_int64(S, f)); break;
        }
        if (f == OrderField) key = Check.Last();
      }
      Check.EndRow(key);
    }
  }

  std::string FFile;
  int FDocuments = 1;
  sqlite3* FDb = nullptr;
  std::map<int, sqlite3_stmt*> FStatements;
};
#endif

// --- one side's phases -----------------------------------------------------------------

// The queries on the file as it is: the first query after opening, then every query
// once unmeasured and kRunsPerQuery times measured, reused and parsed.
template <typename Side>
Figures Queries(Side& S, int Documents) {
  papyrant::bench::ResetHeapPeak();
  Figures out;
  S.SetDocuments(Documents);
  const double start = CpuMs();
  S.Open();
  out["first"] = CpuMs() - start;
  // PAPYRANT_BENCH_QUERY: only the query of that name (for looking into one).
  const char* only = std::getenv("PAPYRANT_BENCH_QUERY");
  for (const QueryDef& q : kQueries) {
    if (only != nullptr && std::strcmp(only, q.name) != 0) continue;
    for (const bool parse : {false, true}) {
      const std::string name = std::string(q.name) + (parse ? "_parse" : "_reuse");
      const double check = S.Run(q.kind, parse, 0);
      std::vector<double> times;
      for (int r = 1; r <= kRunsPerQuery; ++r) {
        const double t = CpuMs();
        const double again = S.Run(q.kind, parse, r);
        times.push_back(CpuMs() - t);
        if (again != check) throw std::runtime_error(name + ": the same query read different rows");
      }
      // A look-up's figure is per look-up, in microseconds.
      out[name] = q.kind == Kind::ById ? Median(times) * 1000.0 / kLookups : Median(times);
      out[std::string(q.name) + "_check"] = check;
    }
  }
  out["vmhwm"] = VmHWMMB();
  out["heap"] =
      static_cast<double>(papyrant::bench::HeapPeakBytes() + S.OutsideHeapBytes()) / 1048576.0;
  return out;
}

enum class Phase { Load, Query, Index };

template <typename Side>
Figures RunPhase(Phase P, const std::string& Dir, int Documents) {
  Side side(Dir);
  switch (P) {
    case Phase::Load: return side.Load(Documents);
    case Phase::Index: {
      // What building the indexes holds: the sort's entries among the rest.
      papyrant::bench::ResetHeapPeak();
      Figures out = side.Index();
      out["index_vmhwm"] = VmHWMMB();
      out["index_heap"] =
          static_cast<double>(papyrant::bench::HeapPeakBytes() + side.OutsideHeapBytes()) /
          1048576.0;
      return out;
    }
    case Phase::Query: return Queries(side, Documents);
  }
  return {};
}

// Runs Work in a child process and answers the figures it sent back.
Figures InChild(const std::function<Figures()>& Work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      for (const auto& [name, value] : Work()) out += name + " " + std::to_string(value) + "\n";
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
      _exit(3);
    }
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a measuring child failed");
  Figures figures;
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t eol = in.find('\n', at);
    const std::string line = in.substr(at, eol - at);
    const std::size_t space = line.find(' ');
    figures[line.substr(0, space)] = std::stod(line.substr(space + 1));
    at = eol + 1;
  }
  return figures;
}

int Rounds() {
  const char* text = std::getenv("PAPYRANT_BENCH_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 5;
  return n > 0 ? n : 5;
}

// Args: documents.
void BM_Catalogue(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  std::map<std::string, std::vector<double>> engine, peer;
  for (auto _ : state) {
    for (int round = 0; round < Rounds(); ++round) {
      const char* base = std::getenv("PAPYRANT_BENCH_DIR");
      std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ZDXcatXXXXXX";
      // PAPYRANT_BENCH_QUERY_DIR: a folder a run kept (PAPYRANT_BENCH_KEEP), its
      // catalogues with the secondary indexes: only their queries are run.
      const char* kept = std::getenv("PAPYRANT_BENCH_QUERY_DIR");
      const char* dir = kept != nullptr ? kept : mkdtemp(pattern.data());
      if (dir == nullptr) std::abort();
      std::vector<std::pair<Phase, const char*>> phases = {
          {Phase::Load, ""}, {Phase::Query, ""}, {Phase::Index, ""}, {Phase::Query, "ix_"}};
      const bool plain = std::getenv("PAPYRANT_BENCH_NO_INDEX") != nullptr;
      if (plain) phases.resize(2);
      if (kept != nullptr) phases = {{Phase::Query, plain ? "" : "ix_"}};
      for (const auto& [phase, prefix] : phases) {
        const auto runEngine = [&, phase = phase, prefix = prefix] {
          for (const auto& [name, value] : InChild([&] { return RunPhase<EngineSide>(phase, dir, documents); }))
            engine[prefix + name].push_back(value);
        };
#ifdef HAVE_SQLITE
        const auto runLite = [&, phase = phase, prefix = prefix] {
          for (const auto& [name, value] : InChild([&] { return RunPhase<LiteSide>(phase, dir, documents); }))
            peer[prefix + name].push_back(value);
        };
        if (round % 2 == 0) {
          runEngine();
          runLite();
        } else {
          runLite();
          runEngine();
        }
#else
        runEngine();
#endif
      }
      if (kept != nullptr) continue;
      if (std::getenv("PAPYRANT_BENCH_KEEP") != nullptr)
        std::printf("kept: %s\n", dir);
      else
        std::filesystem::remove_all(dir);
    }
  }
  for (const auto& [name, values] : engine) {
    const auto theirs = peer.find(name);
    if (name.find("_check") != std::string::npos && theirs != peer.end() && theirs->second != values) {
      state.SkipWithError(("the engine and SQLite read different rows: " + name).c_str());
      return;
    }
  }
  // Medians with the rounds' spread, one line per figure.
  const auto spread = [](const std::vector<double>& V) {
    char text[96];
    std::snprintf(text, sizeof text, "%10.3f [%.3f..%.3f]", Median(V), *std::min_element(V.begin(), V.end()),
                  *std::max_element(V.begin(), V.end()));
    return std::string(text);
  };
  std::printf("\n%d documents, %zu rounds: engine, SQLite, engine / SQLite (median [min..max])\n", documents,
              engine.empty() ? std::size_t{0} : engine.begin()->second.size());
  for (const auto& [name, values] : engine) {
    if (name.find("_check") != std::string::npos) continue;
    const auto theirs = peer.find(name);
    std::string line = spread(values);
    if (theirs != peer.end()) {
      std::vector<double> ratios;
      for (std::size_t r = 0; r < values.size() && r < theirs->second.size(); ++r)
        if (theirs->second[r] > 0) ratios.push_back(values[r] / theirs->second[r]);
      line += "  " + spread(theirs->second);
      if (!ratios.empty()) line += "  " + spread(ratios);
    }
    std::printf("  %-20s %s\n", name.c_str(), line.c_str());
  }
  std::fflush(stdout);
  for (const auto& [name, values] : engine) {
    if (name.find("_check") != std::string::npos) continue;
    state.counters[name + "_engine"] = Median(values);
    const auto theirs = peer.find(name);
    if (theirs != peer.end()) state.counters[name + "_sqlite"] = Median(theirs->second);
  }
}
BENCHMARK(BM_Catalogue)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  const std::pair<const char*, const char*> measured[] = {
      {"load", "ms"},           {"load_wall", "ms"},         {"file", "MB"},              {"index", "ms"},
      {"index_vmhwm", "MB"},    {"index_heap", "MB"},
      {"ix_file", "MB"},        {"first", "ms"},             {"category_reuse", "ms"},    {"category_parse", "ms"},
      {"search_reuse", "ms"},   {"search_parse", "ms"},      {"month_reuse", "ms"},       {"month_parse", "ms"},
      {"count_reuse", "ms"},    {"count_parse", "ms"},       {"byid_reuse", "us"},        {"byid_parse", "us"},
      {"vmhwm", "MB"},          {"heap", "MB"},              {"ix_first", "ms"},          {"ix_category_reuse", "ms"},
      {"ix_category_parse", "ms"}, {"ix_search_reuse", "ms"}, {"ix_search_parse", "ms"}, {"ix_month_reuse", "ms"},
      {"ix_month_parse", "ms"}, {"ix_count_reuse", "ms"},    {"ix_count_parse", "ms"},    {"ix_byid_reuse", "us"},
      {"ix_byid_parse", "us"},  {"ix_vmhwm", "MB"},          {"ix_heap", "MB"}};
  for (const char* docs : {"100000", "1000000"}) {
    const std::string run = std::string("BM_Catalogue/") + docs;
    for (const auto& [name, unit] : measured)
      figures.push_back({std::string(docs) + " documents, " + name, {run, std::string(name) + "_engine"},
                         {run, std::string(name) + "_sqlite"}, unit});
  }
  return {"the application's catalogue (its schema exactly; ix_: with secondary indexes on Kat_tab_ID and Datum) "
          "loaded through TZDXTable and queried through TZDXQuery, against SQLite with the same tables, data and "
          "queries, each phase of each side in a process of its own, the order alternating, medians of "
          "PAPYRANT_BENCH_ROUNDS rounds (default 5) with the rounds' spread as counters; rows compared by check "
          "sums of every field; processor time; peak resident memory (VmHWM) and heap of each querying process "
          "and of the index build",
          "SQLite", figures};
}
