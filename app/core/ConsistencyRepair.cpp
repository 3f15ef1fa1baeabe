/*
 * Applies the repairs the check's findings call for, rechecking each finding against the catalogue
 * and the file system just before acting. Deleting reads the entry's current file through
 * EntryFile and deletes the row only while that file is absent; creating asks HasEntry before
 * inserting. Both helpers read through Tempquery and close it before the next statement, and Stop
 * turns the progress answer into a cancel.
 */
#include "app/core/ConsistencyRepair.h"

#include <cmath>

#include "app/core/Categories.h"
#include "app/core/FileOperations.h"
#include "app/core/NamingRules.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"

namespace app {

namespace {

bool Stop(const TCheckProgress& Progress, int Position, int Maximum) {
  // True only when a callback is set, answers false and work remains: with total 3, Position 3 and
  // a false answer it gives false, so the repair ends as Done.
  return Progress && !Progress(Position, Maximum) && Position < Maximum;
}

// The file entry ID stands for as its row reads now; nothing when the row is
// gone.
std::optional<std::string> EntryFile(TDataModule1& Module, const std::string& DocumentFolder, std::int32_t ID) {
  TZDXQuery& query = Module.Tempquery;
  // The inner join yields no row when the entry or its category row is gone, so such a finding is
  // left undeleted.
  OpenStatement(query,
                "select D2.\"Dokumentname\", D2.\"hataltenpfad\", D2.\"Fremdpfad\", K1.\"Kategorie\" "
                "from \"Kategorietabelle\" K1 inner join \"Dokumententabelle\" D2 "
                "on (K1.\"Kategorie_id\" = D2.\"Kat_tab_ID\") where D2.\"ID\" = :ID",
                {{"ID", ID}});
  std::optional<std::string> file;
  if (!query.Eof()) {
    const data::TField& linked = query.FieldByName("hataltenpfad");
    if (!linked.IsNull() && linked.AsBoolean())
      file = query.FieldByName("Fremdpfad").AsString();
    else
      file = CategoryFolder(CategoryFolder(DocumentFolder, query.FieldByName("Kategorie").AsString()),
                            query.FieldByName("Dokumentname").AsString());
  }
  query.Close();
  return file;
}

bool HasEntry(TDataModule1& Module, const TUnlinkedFile& File) {
  TZDXQuery& query = Module.Tempquery;
  OpenStatement(query, "select ID from Dokumententabelle where Dokumentname = :Dokumentname and Kat_tab_ID = :Kat_tab_ID",
                {{"Dokumentname", File.Name}, {"Kat_tab_ID", File.Kategorie_id}});
  const bool found = !query.Eof();
  query.Close();
  return found;
}

}  // namespace

TRepair FehlerhafteVerknuepfungenLoeschen(TDataModule1& Module, IFileOperations& Files,
                                          const std::string& DocumentFolder, const std::vector<TMissingFile>& Findings,
                                          const TCheckProgress& Progress) {
  TRepair repair;
  if (!DocumentFolderAvailable(Files, DocumentFolder)) {
    repair.Status = TCheckStatus::FolderMissing;
    return repair;
  }
  const int total = static_cast<int>(Findings.size());
  int done = 0;
  for (const TMissingFile& finding : Findings) {
    // A folder that goes away during the run (an unmounted drive) would make
    // every remaining file look missing: stop before deleting on that account.
    if (!DocumentFolderAvailable(Files, DocumentFolder)) {
      repair.Status = TCheckStatus::FolderMissing;
      break;
    }
    const std::optional<std::string> file = EntryFile(Module, DocumentFolder, finding.ID);
    // Nothing happens when the row is gone or its file is present again; only a row whose file is
    // still missing is deleted and counted in Changed.
    if (file && !Files.FileExists(*file)) {
      ExecStatement(Module.Tempquery, "delete From Dokumententabelle where ID = :ID", {{"ID", finding.ID}});
      Module.Tempquery.Close();
      ++repair.Changed;
    }
    if (Stop(Progress, ++done, total)) {
      repair.Status = TCheckStatus::Cancelled;
      break;
    }
  }
  Module.ZDXTable1.Close();
  return repair;
}

TRepair FehlendeVerknuepfungenErstellen(TDataModule1& Module, IFileOperations& Files,
                                        const std::vector<TUnlinkedFile>& Findings, const TEntryDate& Date,
                                        const TCheckProgress& Progress) {
  TRepair repair;
  const int total = static_cast<int>(Findings.size());
  int done = 0;
  for (const TUnlinkedFile& finding : Findings) {
    const std::string path = finding.Path();
    // size() counts bytes, not characters; a name over the limit is reported, not entered, before
    // the file system is asked anything.
    if (finding.Name.size() > NameColumnBytes) {
      repair.TooLong.push_back(finding);
    } else if (Files.FileExists(path) && !HasEntry(Module, finding)) {
      rtl::TDateTime date = Date.Chosen;
      // With FileDates the file's last-write time wins and Chosen is unused; Today stands in when
      // that time cannot be read.
      if (Date.FileDates) date = Files.LastWriteTime(path).value_or(Date.Today);
      ExecStatement(Module.ZDXQuery1,
                    "insert into Dokumententabelle (Datum,Dokumentname,Kat_tab_ID,Favorit)\n"
                    "Values (:Datum,:Dokumentname,:Kat_tab_ID,:Favorit)",
                    {{"Datum", TSqlDate{std::floor(date)}},
                     {"Dokumentname", finding.Name},
                     {"Kat_tab_ID", finding.Kategorie_id},
                     {"Favorit", false}});
      ++repair.Changed;
    }
    if (Stop(Progress, ++done, total)) {
      repair.Status = TCheckStatus::Cancelled;
      break;
    }
  }
  Module.ZDXTable1.Close();
  return repair;
}

}  // namespace app
