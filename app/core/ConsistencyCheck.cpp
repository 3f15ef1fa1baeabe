/*
 * Runs the two catalogue checks, both refusing first when the document folder is unset or absent.
 * Check 1 walks the categories read through ZDXQuery1, opening each category's entries on
 * Tempquery and testing each file. Check 2 lists each category folder and looks its files up in a
 * name map that EntryNames fills through Tempquery in one scan. TCloseAtEnd closes each statement
 * when its scope ends, so the shared Tempquery is free before its next open, also after an engine
 * error.
 */
#include "app/core/ConsistencyCheck.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/core/Categories.h"
#include "app/core/FileOperations.h"
#include "app/core/NamingRules.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"

namespace app {

namespace {

// The entries of one category. Read category by category, so that no single
// statement holds the check (and a cancel) for longer than one category takes.
constexpr const char* EntriesSql =
    "select ID, Dokumentname, hataltenpfad, Fremdpfad from Dokumententabelle where Kat_tab_ID = :Kat_tab_ID";

// Closes the query when the walk leaves, also through an engine error.
class TCloseAtEnd {
 public:
  // Holds only a reference; the query must outlive the guard, which closes it once on destruction.
  explicit TCloseAtEnd(TZDXQuery& Query) : query_(Query) {}
  ~TCloseAtEnd() { query_.Close(); }
  TCloseAtEnd(const TCloseAtEnd&) = delete;
  TCloseAtEnd& operator=(const TCloseAtEnd&) = delete;

 private:
  TZDXQuery& query_;
};

// An empty callback means run to the end; otherwise the callback's answer decides, true to go on.
bool Continue(const TCheckProgress& Progress, int Position, int Maximum) {
  return !Progress || Progress(Position, Maximum);
}

struct TCategory {
  std::int32_t Number = 0;
  std::string Name;
};

// The categories whose number is above Above, by number.
std::vector<TCategory> Categories(TDataModule1& Module, std::int32_t Above) {
  std::vector<TCategory> categories;
  TZDXQuery& query = Module.ZDXQuery1;
  // Above is -1 in check 1, which takes category 0 too, and 0 in check 2, which leaves category 0
  // out.
  OpenStatement(query, "select * from Kategorietabelle where Kategorie_id > :Kategorie_id order by Kategorie_id",
                {{"Kategorie_id", Above}});
  TCloseAtEnd closer(query);
  const data::TField& number = query.FieldByName("Kategorie_id");
  const data::TField& name = query.FieldByName("Kategorie");
  for (query.First(); !query.Eof(); query.Next()) categories.push_back({number.AsInteger(), name.AsString()});
  return categories;
}

// The names of the entries of Categories, by category number.
std::unordered_map<std::int32_t, std::unordered_set<std::string>> EntryNames(TDataModule1& Module,
                                                                             const std::vector<TCategory>& Categories) {
  std::unordered_map<std::int32_t, std::unordered_set<std::string>> names;
  // Every category gets a set up front, even one with no entries, so a lookup by a listed number
  // always finds a set; rows of numbers not in Categories are dropped by the find below.
  for (const TCategory& category : Categories) names.try_emplace(category.Number);
  TZDXQuery& query = Module.Tempquery;
  OpenStatement(query, "select Dokumentname, Kat_tab_ID from Dokumententabelle");
  TCloseAtEnd closer(query);
  const data::TField& name = query.FieldByName("Dokumentname");
  const data::TField& number = query.FieldByName("Kat_tab_ID");
  for (query.First(); !query.Eof(); query.Next())
    if (const auto found = names.find(number.AsInteger()); found != names.end()) found->second.insert(name.AsString());
  return names;
}

}  // namespace

// Joins the folder and the file name with the same rule that joins a document folder and a
// category name.
std::string TUnlinkedFile::Path() const { return CategoryFolder(Folder, Name); }

bool DocumentFolderAvailable(IFileOperations& Files, const std::string& DocumentFolder) {
  return !DocumentFolder.empty() && Files.FolderExists(DocumentFolder);
}

TMissingFilesCheck FehlendeDateienPruefen(TDataModule1& Module, IFileOperations& Files,
                                          const std::string& DocumentFolder, const TCheckProgress& Progress) {
  TMissingFilesCheck check;
  if (!DocumentFolderAvailable(Files, DocumentFolder)) {
    check.Status = TCheckStatus::FolderMissing;
    return check;
  }
  const std::vector<TCategory> categories = Categories(Module, -1);
  TZDXQuery& query = Module.Tempquery;
  int total = 0;
  {
    // Counted in its own scope, so the closer frees Tempquery before the per-category statements
    // reuse it.
    OpenStatement(query, "select count(*) as Anzahl from Dokumententabelle");
    TCloseAtEnd closer(query);
    total = query.FieldByName("Anzahl").AsInteger();
  }
  int done = 0;
  // A stop answered at position 0 cancels only when there are entries; with a total of 0 the check
  // ends as Done.
  if (!Continue(Progress, done, total) && total > 0) {
    check.Status = TCheckStatus::Cancelled;
    return check;
  }
  std::unordered_set<std::int32_t> seen;
  for (const TCategory& category : categories) {
    // A number that two categories share names its entries once.
    if (!seen.insert(category.Number).second) continue;
    const std::string folder = CategoryFolder(DocumentFolder, category.Name);
    OpenStatement(query, EntriesSql, {{"Kat_tab_ID", category.Number}});
    TCloseAtEnd closer(query);
    const data::TField& id = query.FieldByName("ID");
    const data::TField& name = query.FieldByName("Dokumentname");
    const data::TField& linked = query.FieldByName("hataltenpfad");
    const data::TField& foreign = query.FieldByName("Fremdpfad");
    for (query.First(); !query.Eof(); query.Next()) {
      // A null hataltenpfad counts as not linked, so such an entry is looked for in its category
      // folder.
      if (!linked.IsNull() && linked.AsBoolean()) {
        const std::string path = foreign.AsString();
        if (!Files.FileExists(path)) {
          check.Findings.push_back({id.AsInteger(), category.Number, path, true});
          ++check.LinkedMissing;
        }
      } else {
        std::string path = CategoryFolder(folder, name.AsString());
        if (!Files.FileExists(path)) {
          check.Findings.push_back({id.AsInteger(), category.Number, std::move(path), false});
          ++check.Missing;
        }
      }
      ++done;
      // A stop answered after the last entry (done equals total) does not mark the check
      // Cancelled, since nothing was left out.
      if (!Continue(Progress, done, total) && done < total) {
        check.Status = TCheckStatus::Cancelled;
        return check;
      }
    }
  }
  return check;
}

TUnlinkedFilesCheck DateienOhneEintragPruefen(TDataModule1& Module, IFileOperations& Files,
                                              const std::string& DocumentFolder, const TCheckProgress& Progress) {
  TUnlinkedFilesCheck check;
  if (!DocumentFolderAvailable(Files, DocumentFolder)) {
    check.Status = TCheckStatus::FolderMissing;
    return check;
  }
  const std::vector<TCategory> categories = Categories(Module, 0);
  const int total = static_cast<int>(categories.size());
  int done = 0;
  // The names of every category's entries, read in one pass once a folder holds
  // files: one scan of the table instead of one per category or per file.
  std::optional<std::unordered_map<std::int32_t, std::unordered_set<std::string>>> entries;
  const std::unordered_set<std::string> none;
  for (const TCategory& category : categories) {
    std::vector<std::string> files;
    const std::string folder = CategoryFolder(DocumentFolder, category.Name);
    // A name that fails CheckName is never listed, so its folder is passed over with no files, yet
    // the category still counts towards progress.
    if (CheckName(category.Name) == TNameFault::None) files = Files.ListFolder(folder, TListKind::Files);
    // The map is built at the first category whose folder holds files, and only then, so a run
    // over empty folders never scans the table.
    if (!files.empty() && !entries) entries = EntryNames(Module, categories);
    const std::unordered_set<std::string>& names =
        files.empty() ? none : entries->try_emplace(category.Number).first->second;
    for (std::string& file : files) {
      if (file.front() == '.') continue;  // hidden
      if (!names.contains(file)) check.Findings.push_back({category.Number, folder, std::move(file)});
      // Called after each file with done unchanged, so the position stays at the category count
      // while the caller repaints; a false answer here cancels even in the last category.
      if (!Continue(Progress, done, total)) {
        check.Status = TCheckStatus::Cancelled;
        return check;
      }
    }
    ++done;
    if (!Continue(Progress, done, total) && done < total) {
      check.Status = TCheckStatus::Cancelled;
      return check;
    }
  }
  return check;
}

}  // namespace app
