// TCatalogueCreator: makes a new catalogue file with its four base tables
// (the version table and the built-in rows come with the first opening).
//
// The creator owns the database component "ZDXDatabase" that only ever creates
// files; it lives for the run, like the window that owns it. An encrypted
// catalogue gets page size 4096, 8 pages per extent, at most 10 connections and
// Rijndael with a 256-bit key, and the catalogue's own database component
// (ZDXDatabase1) is given the password, so that the first opening does not ask
// for it; after an unencrypted creation it holds none. An unencrypted catalogue
// gets no password and the page size, pages per extent and connection limit the
// component holds: its designed ones (at most 500 connections) until an
// encrypted catalogue was made in the same run, then those of that one.
//
// The file appears whole or not at all: it is made under a temporary name beside
// the target, its tables created, and then renamed into place. A target that
// exists is replaced only when the caller says so (the user confirmed that
// replacement); otherwise the rename refuses it and the new file is removed. A
// replaced file is moved aside first and removed only once the new one has its
// name; one that is in use (open here or in another process) is not replaced.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"

class IAppPaths;
class IPrompter;
class TCatalogueList;
class TDataModule1;

// What the password dialog answered.
struct TCatalogueKey {
  bool Unencrypted = false;
  std::string Password;  // used when not Unencrypted
};

// Why a chosen path may not be created as a new catalogue.
enum class TCreationTarget {
  Free,        // no file there
  Existing,    // some other file: replaced only after the user confirmed it
  Open,        // the catalogue that is open now
  Registered,  // a catalogue registered in the list of catalogues
};

// Path (already normalised by the file-name rule) against the open catalogue's
// file (empty when none) and the registered catalogue paths. The same file is
// recognised whatever path names it.
TCreationTarget CatalogueCreationTarget(const std::string& Path, const std::string& OpenPath,
                                        const std::vector<std::string>& RegisteredPaths);

class TCatalogueCreator {
 public:
  TCatalogueCreator();
  TCatalogueCreator(const TCatalogueCreator&) = delete;
  TCatalogueCreator& operator=(const TCatalogueCreator&) = delete;

  // Creates the catalogue file Path with Key. Catalogue is the open catalogue's
  // database component: it is closed first and, once the file is made, given the
  // new file's password (none for an unencrypted one). Replace allows an
  // existing file at Path to be replaced. Raises when the engine refuses the
  // file or a table; Path is then as it was, and Catalogue, when it was open,
  // is open again with its own password (closed only if it refuses that now).
  void Create(const std::string& Path, const TCatalogueKey& Key, TZDXDatabase& Catalogue, bool Replace);

  // The component that made the last file (its settings are those of that file).
  TZDXDatabase& ZDXDatabase() { return ZDXDatabase_; }

 private:
  void CreateBaseTables();
  // Moves the file just made to Path (replacing a file there only with Replace).
  void PutInPlace(const std::string& Path, bool Replace);

  TZDXDatabase ZDXDatabase_;
};

// The services a creation through the dialogs uses; all are the caller's.
struct TCatalogueCreationContext {
  TCatalogueCreator& Creator;
  TDataModule1& Module;  // its ZDXDatabase1 is the open catalogue
  IPrompter& Prompter;
  TCatalogueList& List;
  IAppPaths& Paths;
};

// The password dialog: the key chosen, or nothing when it was cancelled.
using TAskCatalogueKey = std::function<std::optional<TCatalogueKey>()>;

// TForm1.DatenbankErstellen: the save dialog (in "Datenbank", "Dokumente.zdx"),
// the file-name rule, the checks of the target, the password dialog, and the
// new file. Answers the path created, or nothing when the user cancelled or the
// target was refused; then nothing has changed, the open catalogue included (it
// is closed only right before a file is made). The open catalogue and every
// registered one are refused with a warning; another existing file is replaced
// only after the user confirmed it. An engine error while creating is raised.
std::optional<std::string> DatenbankErstellen(const TCatalogueCreationContext& Context,
                                              const TAskCatalogueKey& AskKey);
