#include "app/core/CatalogueBackup.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/CatalogueView.h"
#include "app/core/FileOperations.h"
#include "app/core/Prompter.h"
#include "app/core/datamodul.h"
#include "platform/rtl/Guid.h"

namespace {

namespace fs = std::filesystem;

// Whether the files A and B hold the same bytes.
bool SameContent(const std::string& A, const std::string& B) {
  std::error_code ea, eb;
  const auto sizeA = fs::file_size(A, ea);
  const auto sizeB = fs::file_size(B, eb);
  if (ea || eb || sizeA != sizeB) return false;
  std::ifstream a(A, std::ios::binary), b(B, std::ios::binary);
  std::vector<char> bufA(1 << 16), bufB(1 << 16);
  while (a && b) {
    a.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
    b.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
    if (a.gcount() != b.gcount()) return false;
    if (!std::equal(bufA.begin(), bufA.begin() + a.gcount(), bufB.begin())) return false;
  }
  return a.eof() && b.eof();
}

// Removes the part of a copy unless it became the backup: a failing or throwing
// copy or rename must not leave a whole catalogue beside the backups.
class TPartGuard {
 public:
  TPartGuard(IFileOperations& Files, std::string Path) : FFiles(Files), FPath(std::move(Path)) {}
  ~TPartGuard() {
    if (FReleased) return;
    try {
      if (FFiles.FileExists(FPath)) (void)FFiles.Remove(FPath);
    } catch (...) {  // the first error goes on to the user
    }
  }
  TPartGuard(const TPartGuard&) = delete;
  TPartGuard& operator=(const TPartGuard&) = delete;

  const std::string& Path() const { return FPath; }
  void Release() { FReleased = true; }

 private:
  IFileOperations& FFiles;
  std::string FPath;
  bool FReleased = false;
};

// Copies Source to Target as described in the header; the question about an
// earlier backup is asked before anything is written.
TBackupResult CopyVerified(const std::string& Source, const std::string& Target, IFileOperations& Files,
                           IPrompter& Prompter) {
  if (Source.empty()) return TBackupResult::Failed;
  if (Files.SameFile(Source, Target)) return TBackupResult::SameFile;
  const bool replace = Files.FileExists(Target);
  if (replace && !Prompter.Confirmation("Datei \" " + Target + " \" ist bereits vorhanden, überschreiben ?")) {
    return TBackupResult::Declined;
  }
  TPartGuard part(Files, Target + "." + rtl::NewGuidString() + ".tmp");
  bool ok = Files.Copy(Source, part.Path(), false).Copied() && SameContent(Source, part.Path());
  if (ok) ok = !(replace ? Files.RenameReplacing(part.Path(), Target) : Files.Rename(part.Path(), Target));
  if (ok) part.Release();
  return ok ? TBackupResult::Saved : TBackupResult::Failed;
}

// Opens the catalogue again when a backup or repair leaves its scope without
// having done so (an error after the catalogue was closed), and shows the lists
// anew: the program must not be left without its catalogue. Errors of that
// opening are swallowed, so the first error goes on to the user.
class TReopenOnExit {
 public:
  TReopenOnExit(TZDXDatabase& Db, bool Reopen, ICatalogueView& View) : FDb(Db), FReopen(Reopen), FView(View) {}
  ~TReopenOnExit() {
    if (FDone) return;
    try {
      if (FReopen && !FDb.Connected()) FDb.Open();
      FView.ShowCategories(false);
      FView.ShowDocuments();
    } catch (...) {
    }
  }
  TReopenOnExit(const TReopenOnExit&) = delete;
  TReopenOnExit& operator=(const TReopenOnExit&) = delete;

  // The opening of the normal path; its error goes to the caller.
  void Reopen() {
    FDone = true;
    if (FReopen) FDb.Open();
  }

 private:
  TZDXDatabase& FDb;
  bool FReopen;
  ICatalogueView& FView;
  bool FDone = false;
};

}  // namespace

TBackupResult DatenbankSichern(const std::string& Path, const std::string& DocumentFolder,
                               const TBackupContext& Context, ICatalogueView& View) {
  IPrompter& prompter = Context.Prompter;
  if (DocumentFolder.empty()) {
    prompter.Information("Der Pfad für die Datenbank Sicherung fehlt, Sicherung nicht möglich!");
    return TBackupResult::NoFolder;
  }
  TZDXDatabase& db = Context.Module.ZDXDatabase1;
  const bool wasConnected = db.Connected();
  TReopenOnExit reopen(db, wasConnected, View);
  if (wasConnected) db.Close();
  const std::string target = (fs::path(DocumentFolder) / fs::path(Path).filename()).string();
  const TBackupResult result = CopyVerified(Path, target, Context.Files, prompter);
  switch (result) {
    case TBackupResult::Saved:
      prompter.Information("Datenbank gesichert!");
      break;
    case TBackupResult::SameFile:
      prompter.Warning("Der Sicherungsordner ist der Ordner der Datenbank, Datenbank nicht gesichert!");
      break;
    case TBackupResult::Declined:  // the user kept the earlier backup: nothing to report
      break;
    default:
      prompter.Warning("Unbekannter Fehler, Datenbank nicht gesichert!");
      break;
  }
  reopen.Reopen();
  View.ShowCategories(false);
  View.ShowDocuments();
  return result;
}

bool DatenbankReparieren(TDataModule1& Module, IPrompter& Prompter, ICatalogueView& View) {
  if (!Prompter.WarningOkCancel("Diese Funktion sollte nur im Fehlerfall genutzt werden!\n\r\n\r"
                                "                         mit  \"Ok\"  Reparieren")) {
    return false;
  }
  TZDXDatabase& db = Module.ZDXDatabase1;
  TReopenOnExit reopen(db, true, View);
  db.Close();
  db.SetMultiUser(true);
  db.SetExclusive(true);
  std::string log;
  try {
    log = db.RepairDatabase();
  } catch (...) {
    db.SetExclusive(false);
    throw;
  }
  // Held exclusively only for the repair: other running copies of the program may
  // open the catalogue again.
  db.SetExclusive(false);
  if (!log.empty()) Prompter.Warning(log);
  reopen.Reopen();
  Prompter.Information("Reparatur beendet!");
  View.ShowCategories(false);
  View.ShowDocuments();
  return true;
}
