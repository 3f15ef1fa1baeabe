// The consistency check of a catalogue against its document folder, in two
// directions: entries whose file is missing (check 1) and files lying in a
// category folder without an entry (check 2). Each check answers structured
// findings (entry id, category number, path); the report lines are written from
// them (ConsistencyReport.h) and the repairs work from them
// (ConsistencyRepair.h), so no repair ever reads a path back out of a text.
//
// While the document folder does not exist (an unmounted drive, a renamed
// folder), every category folder would look empty: check 1 would call every
// copied document missing and its repair would delete them all. Both checks
// refuse then.
//
// Long runs call the progress callback after every row or file; it repaints and
// answers false to stop, which ends the check between two rows or files.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IFileOperations;
class TDataModule1;

namespace app {

// Position of Maximum done; answering false stops the work at that point.
using TCheckProgress = std::function<bool(int Position, int Maximum)>;

enum class TCheckStatus : std::uint8_t {
  Done,
  Cancelled,      // stopped through the progress callback; the findings so far stand
  FolderMissing,  // the document folder does not exist; nothing was looked at
};

// An entry whose file is missing.
struct TMissingFile {
  std::int32_t ID = 0;            // the entry
  std::int32_t Kategorie_id = 0;  // its category
  std::string Path;               // the file looked for: its category folder's or, linked, Fremdpfad
  bool Linked = false;            // a linked document (hataltenpfad)
  bool operator==(const TMissingFile&) const = default;
};

struct TMissingFilesCheck {
  TCheckStatus Status = TCheckStatus::Done;
  std::vector<TMissingFile> Findings;  // in the order of the categories' numbers
  int Missing = 0;                     // copied documents
  int LinkedMissing = 0;               // linked documents
};

// A file in a category folder without an entry.
struct TUnlinkedFile {
  std::int32_t Kategorie_id = 0;
  std::string Folder;  // the category folder
  std::string Name;    // the file name
  std::string Path() const;
  bool operator==(const TUnlinkedFile&) const = default;
};

struct TUnlinkedFilesCheck {
  TCheckStatus Status = TCheckStatus::Done;
  std::vector<TUnlinkedFile> Findings;  // by category number, then by file name
};

// Check 1: every entry of a category, in the order of the category numbers; a
// linked entry is looked for at its Fremdpfad, any other in its category folder.
// The entries are read one category at a time, so no single statement keeps
// a cancel waiting for long. Progress runs over the entries, from 0 once they
// are counted.
TMissingFilesCheck FehlendeDateienPruefen(TDataModule1& Module, IFileOperations& Files,
                                          const std::string& DocumentFolder, const TCheckProgress& Progress = {});

// Check 2: every plain, visible file in the folder of every category but "Alle
// Dokumente" that has no entry of its name in that category. The entries' names
// are read once, in one pass over the table, and looked up in memory. A
// category whose name is no folder name (from an older catalogue) has no folder
// of its own and is passed over. Progress runs over the categories and is
// called after every file too.
TUnlinkedFilesCheck DateienOhneEintragPruefen(TDataModule1& Module, IFileOperations& Files,
                                              const std::string& DocumentFolder, const TCheckProgress& Progress = {});

// Whether the document folder is set and exists.
bool DocumentFolderAvailable(IFileOperations& Files, const std::string& DocumentFolder);

}  // namespace app
