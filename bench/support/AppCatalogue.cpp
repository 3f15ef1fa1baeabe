/*
 * Helpers that set up a scratch catalogue for benchmarks. TBenchFolder makes a private temporary
 * folder and deletes it, with everything in it, when the object is destroyed. CreateCatalogueFile
 * writes a new catalogue file. ConnectCatalogue opens that file through a TDataModule1, and
 * CompleteCatalogue brings its tables up to date. The two Append functions then fill the category
 * and document tables through that open module, and DisconnectCatalogue frees the module and drops
 * the default session's connections.
 */
#include "bench/support/AppCatalogue.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/core/CatalogueCreation.h"
#include "app/core/CatalogueUpgrade.h"
#include "app/core/datamodul.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

namespace papyrant::bench {

TBenchFolder::TBenchFolder(const std::string& Prefix) {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp, so Prefix "cat" gives "/tmp/catXXXXXX". mkdtemp
  // rewrites the six X characters in place, which is why it gets the string's writable buffer.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + Prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  FPath = pattern;
}

TBenchFolder::~TBenchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

void CreateCatalogueFile(const std::string& Path) {
  // The creator connects a database component of its own; it goes with the file made.
  TZDXDatabase creating;
  creating.SetDatabaseName("BenchCatalogueCreation");
  TCatalogueCreator creator;
  creator.Create(Path, {true, ""}, creating, false);
}

std::unique_ptr<TDataModule1> ConnectCatalogue(const std::string& Path, const std::string& DatabaseName) {
  ZDXSessions();
  auto module = std::make_unique<TDataModule1>(DatabaseName);
  module->ZDXDatabase1.SetDatabaseFileName(Path);
  module->ZDXDatabase1.SetSilentMode(true);
  module->ZDXDatabase1.Open();
  return module;
}

void CompleteCatalogue(TDataModule1& Module) {
  // Discards the progress messages from both steps, so benchmark output stays clean.
  const TInformEvent quiet = [](const std::string&) {};
  VersionTableAnlegen(Module, quiet);
  // Runs after the version table step, and gets the version read back from the module as its
  // starting point.
  DatenbankErweitern(Module, VersionDBLesen(Module), quiet);
}

void DisconnectCatalogue(std::unique_ptr<TDataModule1>& Module) {
  // The module is freed before the session drops its connections, so nothing still holds one when
  // they go.
  Module.reset();
  if (TZDXSession* session = ZDXDefaultSession()) session->DropConnections();
}

void AppendCategories(TDataModule1& Module, int From, int To, const std::function<TBenchCategory(int)>& Category) {
  TZDXTable k;
  k.SetDatabaseName(Module.ZDXDatabase1.DatabaseName());
  k.SetTableName("Kategorietabelle");
  k.Open();
  // Both bounds are included, so From 1 and To 3 appends three rows with Kategorie_id 1, 2 and 3,
  // and From greater than To appends nothing.
  for (int i = From; i <= To; ++i) {
    const TBenchCategory c = Category(i);
    k.Append();
    k.FieldByName("Kategorie").SetAsString(c.Name);
    k.FieldByName("Kategorie_id").SetAsInteger(i);
    k.FieldByName("Farbe").SetAsInteger(c.Colour);
    k.Post();
  }
  k.Close();
}

void AppendDocuments(TDataModule1& Module, int Count, const std::function<TBenchDocument(int)>& Document) {
  TZDXTable d;
  d.SetDatabaseName(Module.ZDXDatabase1.DatabaseName());
  d.SetTableName("Dokumententabelle");
  d.Open();
  // The field references are looked up once, outside the loop, and reused for every appended row.
  data::TField& datum = d.FieldByName("Datum");
  data::TField& name = d.FieldByName("Dokumentname");
  data::TField& cat = d.FieldByName("Kat_tab_ID");
  data::TField& favorit = d.FieldByName("Favorit");
  data::TField& path = d.FieldByName("Fremdpfad");
  data::TField& linked = d.FieldByName("hataltenpfad");
  TZDXDatabase& db = Module.ZDXDatabase1;
  db.StartTransaction();
  for (int i = 1; i <= Count; ++i) {
    // Commits before appending record 10000 and every 10000th record after it. For Count 25000 the
    // transactions hold 9999, 10000 and 5001 records, the last one closed by the final commit.
    if (i % 10000 == 0) {
      db.Commit(true);
      db.StartTransaction();
    }
    const TBenchDocument doc = Document(i);
    d.Append();
    datum.SetAsDateTime(rtl::EncodeDate(doc.Year, doc.Month, doc.Day));
    name.SetAsString(doc.Name);
    cat.SetAsInteger(doc.Category);
    favorit.SetAsBoolean(doc.Favourite);
    // The path is written only for documents with a link, and the flag on the next line records
    // whether one was set.
    if (!doc.Link.empty()) path.SetAsString(doc.Link);
    linked.SetAsBoolean(!doc.Link.empty());
    d.Post();
  }
  db.Commit(true);
  d.Close();
}

}  // namespace papyrant::bench
