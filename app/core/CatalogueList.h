// The list of registered catalogues, "DB.txt" in the program folder: one group
// of four lines per catalogue (its file name with extension, its full path, its
// document folder, 64 asterisks), UTF-8, lines ending in CR LF. Every call reads
// the whole file again (two running copies of the program share it); every
// change writes the whole file to a new file beside it that replaces it, so a
// crash never leaves a truncated list.
//
// Groups are read at every fourth line. Names and paths are compared exactly and
// only with the line of the group that holds them: a name never matches a path
// or a folder, nor a longer name that contains it. A catalogue may be listed
// under several groups (its file was moved and located again); a look-up by name
// takes the first group of that name whose file exists.
//
// Calls come from the GUI thread; nothing guards against another process writing
// at the same time (the last writer wins).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/FileOperations.h"
#include "platform/rtl/Exception.h"

// A path or folder that cannot stand in the list (it holds a line break).
class ECatalogueListError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

struct TCatalogueGroup {
  std::string FileName;  // "Dokumente.zdx"
  std::string Path;      // the catalogue file
  std::string Folder;    // its document folder, empty until one is chosen
  bool operator==(const TCatalogueGroup&) const = default;
};

// An entry of the main window's catalogue list: its caption and its group.
struct TCatalogueEntry {
  std::string Caption;  // two blanks and the file name without its last four characters
  TCatalogueGroup Group;
  bool operator==(const TCatalogueEntry&) const = default;
};

// The caption of a catalogue in the main window's list: "Dokumente.zdx" shows as
// "  Dokumente" (the last four characters go, whatever the extension).
std::string CatalogueCaption(const std::string& FileName);

class TCatalogueList {
 public:
  // Files answers whether a catalogue file exists.
  TCatalogueList(std::string FileName, IFileOperations& Files);

  const std::string& FileName() const { return file_name_; }

  // Writes an empty list when the file is missing (the program's first start).
  void CreateIfMissing();

  // Every group in file order.
  std::vector<TCatalogueGroup> Groups() const;
  // The entries of the catalogue list: one per group with a file name.
  std::vector<TCatalogueEntry> Entries() const;

  // Whether a group of Name has a catalogue file that exists.
  bool DBRegistriert(const std::string& Name) const;
  // The group a catalogue name opens: the first group of Name whose file exists,
  // else the first group of Name; nothing when no group has that name.
  std::optional<TCatalogueGroup> DBPfadErmitteln(const std::string& Name) const;
  // Appends a group for Path (its file name, the path, no folder) unless a group
  // has that path already; answers whether it appended one.
  bool DBRegistrieren(const std::string& Path);
  // Stores Folder as the document folder of the group DBPfadErmitteln picks for
  // Name; false when no group has that name.
  bool DokOrdnerSpeichern(const std::string& Name, const std::string& Folder);
  // The first group whose path is Path: the group of a catalogue that is open,
  // whatever other groups share its name; nothing when no group has that path.
  std::optional<TCatalogueGroup> GroupOfPath(const std::string& Path) const;
  // Stores Folder as the document folder of the first group whose path is Path;
  // false when no group has that path.
  bool DokOrdnerSpeichernFuerPfad(const std::string& Path, const std::string& Folder);
  // Removes the first group whose path is Path (the catalogue file stays);
  // false, the list unchanged, when no group has that path.
  bool RemoveGroup(const std::string& Path);

 private:
  std::vector<std::string> ReadLines() const;
  void WriteLines(const std::vector<std::string>& Lines);
  // Stores Folder in the group starting at line First (npos: none) and writes the list.
  bool StoreFolder(std::vector<std::string>& Lines, std::size_t First, const std::string& Folder);
  // The first line of the first group whose path is Path, or npos.
  static std::size_t GroupOfPathAt(const std::vector<std::string>& Lines, const std::string& Path);
  // The first line of the group DBPfadErmitteln picks, or npos.
  std::size_t PickGroup(const std::vector<std::string>& Lines, const std::string& Name) const;

  std::string file_name_;
  IFileOperations& files_;
};
