// What the user does to one document of the open catalogue: import a file into
// a category folder (copy, copy and delete the source, or link it where it
// lies), open it, show its path and folder, move it to another category, rename
// it, delete its entry or its file, and toggle its favourite flag. Each
// operation asks and informs through the prompter and changes files through the
// file operations, so tests run it on temporary folders with scripted answers.
//
// These files may be the user's only copy, so every operation keeps one order:
// every check (names, byte lengths, the category by id, the same file) comes
// before the first file is touched; a new file is complete and flushed before it
// takes its name, and never takes the name of a file the user did not agree to
// replace; the row changes after the file is in place and is undone with the
// file work when it fails; a source goes last, after the row names the new
// place. A failure at any step leaves the old state or the new one.
//
// Engine errors of a row change propagate after the file work of that step was
// undone. Ownership: rows, files, prompter and launcher are the caller's and
// must outlive this object. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/DocumentRows.h"
#include "app/core/FileOperations.h"

class ILauncher;
class IPrompter;

// How an operation ended.
enum class TDocumentResult : std::uint8_t {
  Done,          // the change is made (or there was nothing to change)
  Refused,       // a check failed and was explained; nothing changed
  RefusedName,   // the dots of the name are wrong; the name field takes the focus
  Failed,        // a file operation failed and was explained; nothing changed
  Cancelled,     // the user stopped the copy; nothing changed
};

// An import as the dialog holds it.
struct TImportRequest {
  std::string Source;      // the chosen file's full path
  std::string Name;        // name without extension
  std::string Extension;   // the extension with its dot
  int Kategorie_id = -1;   // of the chosen category
  rtl::TDateTime Datum = 0;
  bool Link = false;          // only link the file where it lies
  bool DeleteSource = false;  // after a copying import
};

// The extension of Name from its last dot ("" without a dot).
std::string NameExtension(const std::string& Name);

// The import dialog's categories (all but the two built-in ones) and the move
// dialog's targets (also without the document's own category), in name order.
std::vector<TCategoryRow> ImportCategories(TDocumentRows& Rows);
std::vector<TCategoryRow> MoveTargets(TDocumentRows& Rows, int OwnKategorie_id);

class TDocumentOperations {
 public:
  TDocumentOperations(TDocumentRows& Rows, IFileOperations& Files, IPrompter& Prompter, ILauncher& Launcher,
                      std::string DocumentFolder);
  TDocumentOperations(const TDocumentOperations&) = delete;
  TDocumentOperations& operator=(const TDocumentOperations&) = delete;

  // The folder of a category (`TForm1.Pfad_ermitteln`).
  std::string Pfad_ermitteln(int Kategorie_id);
  // The document's file: Fremdpfad when linked, else its category folder and name.
  std::string DocumentFile(const TDocumentRow& Row);
  // The folder a file dialog starts in: the folder of Fremdpfad when linked,
  // else the category folder.
  std::string DocumentFolderOf(const TDocumentRow& Row);

  // The import's checks and work; Progress sees the copy and may stop it.
  TDocumentResult Import(const TImportRequest& Request, const TCopyProgress& Progress = {});
  // Moves the entry ID and its file to the category Target.
  TDocumentResult Verschieben(int ID, int Target, const TCopyProgress& Progress = {});
  // Renames the entry ID and its file to NewName (same extension).
  TDocumentResult Umbenennen(int ID, const std::string& NewName);

  // `TForm1.startdok` on the row: opens the file with the desktop's program; a
  // missing file is explained, and for a copied document its entry may go.
  // Answers whether the list changed.
  bool startdok(const TDocumentRow& Row);
  // "Verknüpfung Löschen"; answers whether the entry went.
  bool VerknuepfungLoeschen(const TDocumentRow& Row);
  // "Datei Löschen (+ Verknüpfung)"; answers whether the entry went.
  bool DateiLoeschen(const TDocumentRow& Row);
  // "Dokument als Favorit setzen" / "aus Favorit entfernen"; answers whether
  // the flag changed.
  bool FavoritUmschalten(const TDocumentRow& Row);
  // `TForm1.dokumentverknuepfungloeschen`.
  void dokumentverknuepfungloeschen(int ID);

 private:
  // The dot rule of a stored name, explained when broken.
  bool DotsRight(const std::string& Name);
  bool NameRight(const std::string& Name);
  // The category by id, explained when it is gone.
  std::optional<TCategoryRow> ConfirmedCategory(int Kategorie_id);
  // Whether the category already has a stored entry of that name other than Own.
  bool NameTaken(int Kategorie_id, const std::string& Dokumentname, int Own);
  bool MakeFolder(const std::string& Folder);
  // The outcome of a copy that did not end with Copied, explained.
  TDocumentResult CopyFailed(const TCopyResult& Result, const std::string& Target);
  TDocumentResult ImportCopy(const TImportRequest& Request, TDocumentRow Row, const std::string& Target,
                             bool Overwrite, const TCopyProgress& Progress);
  TDocumentResult ImportOverwrite(TDocumentRow Row, const std::string& Source, const std::string& Target,
                                  const TCopyProgress& Progress);

  TDocumentRows& FRows;
  IFileOperations& FFiles;
  IPrompter& FPrompter;
  ILauncher& FLauncher;
  std::string FDocumentFolder;
};
