/*
 * Carries out the document actions of the main window (import, move, rename, open, favourite, and
 * deleting entries and files) on the catalogue's rows through TDocumentRows and on disk through
 * IFileOperations, with every question and message going through IPrompter. Each action checks
 * names and categories first and answers a TDocumentResult. Where both a file and a row change,
 * the steps are ordered so that a failure of the second undoes the first and file and entry keep
 * matching. Linked entries, whose file lies at Fremdpfad, are never moved or renamed, and their
 * file is never deleted here.
 */
#include "app/core/DocumentOperations.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/core/Launcher.h"
#include "app/core/NamingRules.h"
#include "app/core/Prompter.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

std::string Joined(const std::string& Folder, const std::string& Name) {
  return (fs::path(Folder) / Name).string();
}

std::string NotDeletedText(const std::string& Path) {
  return "Die Datei  " + Quoted(Path) + "  konnte nicht gelöscht werden";
}

// A linked entry's file lies outside the category folder, where a file of the
// same name may belong to another entry: moving or renaming by the folder rule
// would act on that file instead.
constexpr const char* LinkedText = "Ein verlinktes Dokument kann nicht verschoben oder umbenannt werden!";
// For the same reason the file of a linked entry is never deleted here: the
// file of that name in the category folder is not this entry's.
constexpr const char* LinkedFileText = "Die Datei eines verlinkten Dokuments kann nicht gelöscht werden!";

// The two built-in categories are never offered or accepted as an import or move target.
bool IsBuiltIn(const TCategoryRow& Row) {
  return Row.Kategorie == AllDocumentsCategory || Row.Kategorie == FavouritesCategory;
}

}  // namespace

// "a.b.txt" gives ".txt" and "abc" an empty string; the dot is part of the result.
std::string NameExtension(const std::string& Name) {
  const std::size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : Name.substr(dot);
}

// Every category except the two built-in ones, in the order Categories yields them.
std::vector<TCategoryRow> ImportCategories(TDocumentRows& Rows) {
  std::vector<TCategoryRow> list;
  for (TCategoryRow& row : Rows.Categories())
    if (!IsBuiltIn(row)) list.push_back(std::move(row));
  return list;
}

// The import targets without the category the document is in.
std::vector<TCategoryRow> MoveTargets(TDocumentRows& Rows, int OwnKategorie_id) {
  std::vector<TCategoryRow> list;
  for (TCategoryRow& row : ImportCategories(Rows))
    if (row.Kategorie_id != OwnKategorie_id) list.push_back(std::move(row));
  return list;
}

TDocumentOperations::TDocumentOperations(TDocumentRows& Rows, IFileOperations& Files, IPrompter& Prompter,
                                         ILauncher& Launcher, std::string DocumentFolder)
    : FRows(Rows), FFiles(Files), FPrompter(Prompter), FLauncher(Launcher),
      FDocumentFolder(std::move(DocumentFolder)) {}

std::string TDocumentOperations::Pfad_ermitteln(int Kategorie_id) {
  return ::Pfad_ermitteln(FRows.Module(), FDocumentFolder, Kategorie_id);
}

// A linked entry's file is its stored Fremdpfad; any other entry's file is its name inside its
// category's folder.
std::string TDocumentOperations::DocumentFile(const TDocumentRow& Row) {
  return Row.hataltenpfad ? Row.Fremdpfad : Joined(Pfad_ermitteln(Row.Kat_tab_ID), Row.Dokumentname);
}

std::string TDocumentOperations::DocumentFolderOf(const TDocumentRow& Row) {
  return Row.hataltenpfad ? fs::path(Row.Fremdpfad).parent_path().string() : Pfad_ermitteln(Row.Kat_tab_ID);
}

// punktsuche counts the dots and exactly one is needed: "a.b.txt" has two and asks for "1" more to
// be removed.
bool TDocumentOperations::DotsRight(const std::string& Name) {
  const int dots = punktsuche(Name);
  if (dots == 1) return true;
  if (dots == 0)
    FPrompter.Information("Der Punkt vor der Extension  (z.B: .txt) fehlt");
  else
    FPrompter.Information("Bitte  noch " + Quoted(std::to_string(dots - 1)) +
                          "  Punkte aus dem Dateinamen entfernen!");
  return false;
}

bool TDocumentOperations::NameRight(const std::string& Name) {
  const TNameFault fault = CheckName(Name);
  if (fault == TNameFault::None) return true;
  FPrompter.Information(NameFaultText(fault));
  return false;
}

// The category is read again from the rows; a missing row and a built-in category are both refused
// with the same message.
std::optional<TCategoryRow> TDocumentOperations::ConfirmedCategory(int Kategorie_id) {
  std::optional<TCategoryRow> row = FRows.Category(Kategorie_id);
  if (!row || IsBuiltIn(*row)) {
    FPrompter.Information("Die ausgewählte Kategorie ist nicht mehr vorhanden, bitte eine andere "
                          "Kategorie auswählen!");
    return std::nullopt;
  }
  return row;
}

// Own is the ID of the entry being changed, so an entry never collides with its own name.
bool TDocumentOperations::NameTaken(int Kategorie_id, const std::string& Dokumentname, int Own) {
  const std::optional<TDocumentRow> other = FRows.StoredDocumentNamed(Kategorie_id, Dokumentname);
  return other && other->ID != Own;
}

bool TDocumentOperations::MakeFolder(const std::string& Folder) {
  // A true result of CreateFolder counts as failure and is reported with the folder's path.
  if (!FFiles.CreateFolder(Folder)) return true;
  FPrompter.Error("Der Ordner  " + Quoted(Folder) + "  konnte nicht angelegt werden");
  return false;
}

TDocumentResult TDocumentOperations::CopyFailed(const TCopyResult& Result, const std::string& Target) {
  // TargetExists means the file appeared after the check, so nothing is changed; the other
  // statuses show the copy's error text.
  switch (Result.Status) {
    case TCopyStatus::Cancelled:
      return TDocumentResult::Cancelled;
    case TCopyStatus::TargetExists:
      FPrompter.Information("Die Datei  " + Quoted(Target) + "  ist inzwischen vorhanden, es wurde nichts "
                            "geändert!");
      return TDocumentResult::Refused;
    case TCopyStatus::Copied:
    case TCopyStatus::Failed:
      break;
  }
  FPrompter.Error(Result.Error.message());
  return TDocumentResult::Failed;
}

// The checks run in a fixed order: the dots of name plus extension, a chosen file, the name rules,
// for links the foreign path, the category, its folder, the source not being the target, and an
// existing target, which is replaced only with the user's consent.
TDocumentResult TDocumentOperations::Import(const TImportRequest& Request, const TCopyProgress& Progress) {
  const std::string stored = Request.Name + Request.Extension;
  if (!DotsRight(stored)) return TDocumentResult::RefusedName;
  if (Request.Name.empty()) {
    FPrompter.Information("Es wurde noch keine Datei ausgewählt!");
    return TDocumentResult::Refused;
  }
  if (!NameRight(stored)) return TDocumentResult::RefusedName;
  if (Request.Link) {
    if (const TNameFault fault = CheckForeignPath(Request.Source); fault != TNameFault::None) {
      FPrompter.Information(NameFaultText(fault, ForeignPathColumnBytes));
      return TDocumentResult::Refused;
    }
  }
  const std::optional<TCategoryRow> category = ConfirmedCategory(Request.Kategorie_id);
  if (!category) return TDocumentResult::Refused;
  const std::string folder = CategoryFolder(FDocumentFolder, category->Kategorie);
  if (!MakeFolder(folder)) return TDocumentResult::Failed;
  const std::string target = Joined(folder, stored);
  // The same file under another path (a linked folder, "..", a hard link) would
  // be truncated by copying it onto itself.
  if (Request.Source == target || FFiles.SameFile(Request.Source, target)) {
    FPrompter.Information("Import nicht möglich (gleicher Ordner/Pfad), die Datei kann nicht in sich selbst "
                          "kopiert/importiert werden!");
    return TDocumentResult::Refused;
  }
  bool overwrite = false;
  if (FFiles.FileExists(target)) {
    if (!FPrompter.WarningOkCancel("Diese Datei existiert bereits, soll die Datei überschrieben werden?"))
      return TDocumentResult::Refused;
    overwrite = true;
  }
  TDocumentRow row;
  row.Datum = Request.Datum;
  row.Dokumentname = stored;
  row.Kat_tab_ID = category->Kategorie_id;
  row.Favorit = false;
  row.hataltenpfad = Request.Link;
  // A link enters only the row; its file stays at Source and nothing is copied.
  if (Request.Link) {
    row.Fremdpfad = Request.Source;
    FRows.Insert(row);
    return TDocumentResult::Done;
  }
  return ImportCopy(Request, std::move(row), target, overwrite, Progress);
}

TDocumentResult TDocumentOperations::ImportCopy(const TImportRequest& Request, TDocumentRow Row,
                                                const std::string& Target, bool Overwrite,
                                                const TCopyProgress& Progress) {
  if (Overwrite) {
    const TDocumentResult result = ImportOverwrite(std::move(Row), Request.Source, Target, Progress);
    if (result != TDocumentResult::Done) return result;
  } else {
    // The copy refuses an existing target, so a file that appeared since the check is not
    // overwritten; a row that cannot be inserted takes the fresh copy with it.
    const TCopyResult copied = FFiles.Copy(Request.Source, Target, false, Progress);
    if (!copied.Copied()) return CopyFailed(copied, Target);
    try {
      FRows.Insert(Row);
    } catch (...) {
      FFiles.Remove(Target);
      throw;
    }
  }
  // The source goes only once the target is on disk; a Remove that fails leaves the import done
  // and shows a warning.
  if (Request.DeleteSource && FFiles.FileExists(Target) && FFiles.Remove(Request.Source))
    FPrompter.Warning(NotDeletedText(Request.Source));
  return TDocumentResult::Done;
}

// The replacement the user confirmed: the new content is complete beside the
// old file before the row changes, and replaces it only after the row did, so
// a failure at any step keeps the old file and its entry.
TDocumentResult TDocumentOperations::ImportOverwrite(TDocumentRow Row, const std::string& Source,
                                                     const std::string& Target, const TCopyProgress& Progress) {
  std::string fresh;
  TCopyResult copied;
  // The temporary copy is named Target + ".~neu1", then ".~neu2" and so on while the name exists,
  // up to ".~neu100", after which the last status decides.
  for (int n = 1;; ++n) {
    fresh = Target + ".~neu" + std::to_string(n);
    copied = FFiles.Copy(Source, fresh, false, Progress);
    if (copied.Status != TCopyStatus::TargetExists || n >= 100) break;
  }
  if (!copied.Copied()) return CopyFailed(copied, Target);
  // A second entry for the same file would list it twice: the entry of the
  // replaced file takes the import's values.
  // A linked entry of that name points elsewhere and stays as it is.
  const std::optional<TDocumentRow> existing = FRows.StoredDocumentNamed(Row.Kat_tab_ID, Row.Dokumentname);
  // A failing row change removes the temporary copy and rethrows; the old file and its entry stay
  // as they were.
  try {
    if (existing) {
      Row.ID = existing->ID;
      FRows.UpdateImported(Row);
    } else {
      Row.ID = FRows.Insert(Row);
    }
  } catch (...) {
    FFiles.Remove(fresh);
    throw;
  }
  // When the rename fails, the old row values come back, or the inserted row goes, before the
  // temporary copy is removed and the error shown.
  if (const std::error_code error = FFiles.RenameReplacing(fresh, Target)) {
    try {
      if (existing)
        FRows.UpdateImported(*existing);
      else
        FRows.Delete(Row.ID);
    } catch (...) {
      // The replacement failed already; that message is the one to show.
    }
    FFiles.Remove(fresh);
    FPrompter.Error(error.message());
    return TDocumentResult::Failed;
  }
  return TDocumentResult::Done;
}

TDocumentResult TDocumentOperations::Verschieben(int ID, int Target, const TCopyProgress& Progress) {
  const std::optional<TDocumentRow> row = FRows.Document(ID);
  if (!row) {
    FPrompter.Information("Das Dokument ist in der Datenbank nicht mehr vorhanden!");
    return TDocumentResult::Refused;
  }
  if (row->hataltenpfad) {
    FPrompter.Information(LinkedText);
    return TDocumentResult::Refused;
  }
  // The target category is confirmed again, like an import's.
  const std::optional<TCategoryRow> category = ConfirmedCategory(Target);
  if (!category) return TDocumentResult::Refused;
  static constexpr const char* ExistsText = "Diese Datei existiert bereits, verschieben nicht möglich";
  // An entry of that name whose file is missing would share the moved file:
  // deleting either one with its file would take the other's.
  if (NameTaken(category->Kategorie_id, row->Dokumentname, ID)) {
    FPrompter.Information(ExistsText);
    return TDocumentResult::Refused;
  }
  const std::string source = Joined(Pfad_ermitteln(row->Kat_tab_ID), row->Dokumentname);
  const std::string folder = CategoryFolder(FDocumentFolder, category->Kategorie);
  if (!MakeFolder(folder)) return TDocumentResult::Failed;
  const std::string target = Joined(folder, row->Dokumentname);
  if (FFiles.FileExists(target)) {
    FPrompter.Information(ExistsText);
    return TDocumentResult::Refused;
  }
  // A rename moves the file in one step; if the row then cannot change, the file is renamed back
  // and the error rethrown.
  const std::error_code renamed = FFiles.Rename(source, target);
  if (!renamed) {
    try {
      FRows.SetCategory(ID, category->Kategorie_id);
    } catch (...) {
      FFiles.Rename(target, source);
      throw;
    }
    return TDocumentResult::Done;
  }
  // EEXIST means a file took the target name after the check.
  if (renamed.value() == EEXIST) {
    FPrompter.Information(ExistsText);
    return TDocumentResult::Refused;
  }
  // EXDEV, a target on another file system, is the only error that falls back to copying.
  if (renamed.value() != EXDEV) {
    FPrompter.Error(renamed.message());
    return TDocumentResult::Failed;
  }
  // Another file system: copy, and let the source go only once the entry
  // names the copy.
  const TCopyResult copied = FFiles.Copy(source, target, false, Progress);
  if (!copied.Copied()) return CopyFailed(copied, target);
  try {
    FRows.SetCategory(ID, category->Kategorie_id);
  } catch (...) {
    FFiles.Remove(target);
    throw;
  }
  // The entry already names the copy, so a source that cannot be removed only brings a warning.
  if (FFiles.Remove(source)) FPrompter.Warning(NotDeletedText(source));
  return TDocumentResult::Done;
}

TDocumentResult TDocumentOperations::Umbenennen(int ID, const std::string& NewName) {
  if (!DotsRight(NewName)) return TDocumentResult::RefusedName;
  const std::optional<TDocumentRow> row = FRows.Document(ID);
  if (!row) {
    FPrompter.Information("Das Dokument ist in der Datenbank nicht mehr vorhanden!");
    return TDocumentResult::Refused;
  }
  if (row->hataltenpfad) {
    FPrompter.Information(LinkedText);
    return TDocumentResult::Refused;
  }
  // The extension must stay: "brief.txt" may become "antwort.txt", not "antwort.pdf".
  if (NameExtension(NewName) != NameExtension(row->Dokumentname)) {
    FPrompter.Information("Die Extension des neuen Dateinamens ist nicht korrekt");
    return TDocumentResult::Refused;
  }
  if (!NameRight(NewName)) return TDocumentResult::RefusedName;
  // An unchanged name is done without touching the file or the row.
  if (NewName == row->Dokumentname) return TDocumentResult::Done;
  const std::string folder = Pfad_ermitteln(row->Kat_tab_ID);
  const std::string from = Joined(folder, row->Dokumentname);
  const std::string to = Joined(folder, NewName);
  // NameTaken runs first, so when the name belongs to another entry no rename is tried; both cases
  // get the same warning.
  if (NameTaken(row->Kat_tab_ID, NewName, ID) || FFiles.Rename(from, to)) {
    FPrompter.Warning("Die Datei  " + Quoted(from) + "  konnte nicht umbenannt werden");
    return TDocumentResult::Refused;
  }
  try {
    FRows.SetName(ID, NewName);
  } catch (...) {
    // The file goes back to its old name so it matches the row that kept it.
    FFiles.Rename(to, from);
    throw;
  }
  return TDocumentResult::Done;
}

// Answers true only when the entry was deleted; an opened file or a refused question answers
// false.
bool TDocumentOperations::startdok(const TDocumentRow& Row) {
  const std::string path = DocumentFile(Row);
  if (FFiles.FileExists(path)) {
    FLauncher.OpenDocument(path);
    return false;
  }
  if (Row.hataltenpfad) {
    FPrompter.Information("Das Dokument " + Quoted(path) + " wurde nicht gefunden!");
    return false;
  }
  // Only a copied entry whose file is missing offers to drop the entry.
  if (!FPrompter.WarningOkCancel("Das Dokument wurde nicht im Ordner " + Quoted(path) +
                                 " gefunden!, soll die Verknüpfung gelöscht werden?"))
    return false;
  dokumentverknuepfungloeschen(Row.ID);
  return true;
}

// Deletes only the entry; a file still in the category folder stays there, and then only with the
// user's consent.
bool TDocumentOperations::VerknuepfungLoeschen(const TDocumentRow& Row) {
  const std::string path = Joined(Pfad_ermitteln(Row.Kat_tab_ID), Row.Dokumentname);
  if (FFiles.FileExists(path)) {
    if (!FPrompter.WarningOkCancel("Dieses Dokument ist im Ordner " + Quoted(path) +
                                   " vorhanden!, soll die Verknüpfung trotzdem gelöscht werden?"))
      return false;
  } else {
    FPrompter.Information("Dieses Dokument ist im Ordner " + Quoted(path) +
                          " nicht vorhanden!, die Verknüpfung wird gelöscht!");
  }
  dokumentverknuepfungloeschen(Row.ID);
  return true;
}

// The entry goes first, the file after; a file that cannot be removed leaves the entry deleted and
// shows a warning, and the answer is true whenever the entry was deleted.
bool TDocumentOperations::DateiLoeschen(const TDocumentRow& Row) {
  if (Row.hataltenpfad) {
    FPrompter.Information(LinkedFileText);
    return false;
  }
  const std::string path = Joined(Pfad_ermitteln(Row.Kat_tab_ID), Row.Dokumentname);
  if (!FFiles.FileExists(path)) {
    if (!FPrompter.ConfirmationOkCancel("Dieses Dokument ist im Ordner " + Quoted(path) +
                                        " nicht mehr vorhanden!, die Verknüpfung löschen?"))
      return false;
    dokumentverknuepfungloeschen(Row.ID);
    return true;
  }
  if (!FPrompter.WarningOkCancel("Soll das Dokument  " + Quoted(path) +
                                 "  und die Verknüpfung wirklich gelöscht werden?"))
    return false;
  dokumentverknuepfungloeschen(Row.ID);
  if (FFiles.Remove(path)) FPrompter.Warning(NotDeletedText(path));
  return true;
}

// Flips Favorit after the user's consent and answers whether it changed.
bool TDocumentOperations::FavoritUmschalten(const TDocumentRow& Row) {
  const char* question = Row.Favorit ? "Soll das Dokument aus den Favoriten wirklich entfernt werden ?"
                                     : "Soll das Dokument zu den Favoriten hinzugefügt werden ?";
  if (!FPrompter.ConfirmationOkCancel(question)) return false;
  FRows.SetFavourite(Row.ID, !Row.Favorit);
  return true;
}

void TDocumentOperations::dokumentverknuepfungloeschen(int ID) { FRows.Delete(ID); }
