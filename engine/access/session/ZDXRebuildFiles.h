// The record of the files a rebuild that replaces a database makes beside it,
// so that the next such rebuild can clear away what a stopped one left.
//
// "<database>.rebuilding" lists, while the rebuild runs, the files it made
// exclusively and has not yet put in their final place: the new database
// ("<database>.tmp", "<database>.tmp1", ...) with its journal, and the backup
// ("<database>.bak.tmp", ...), marked complete once it is written and flushed.
// A file leaves the list only after it was renamed to its final name (and, for
// the new database, after its journal was removed) or removed, and the record
// is removed at the end. A file is listed only after its exclusive creation
// succeeded, so a name that was taken already is never listed.
//
// RemoveLeftovers (run while the caller holds the database exclusively, so that
// no other rebuild of it is writing a backup) removes every listed file that is
// not complete, with its journal, and gives a complete backup the first free
// backup name instead: a complete backup is never removed. A listed new database
// that another connection holds open (a rebuild that has not yet taken the
// database) is left alone, and only names of the forms above are ever touched,
// whatever the record says.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace os {
class IFile;
}

class TZDXRebuildFiles {
 public:
  // The rebuild of Database in this process begins (RemoveLeftoversAtOpen leaves
  // its files alone until it ends).
  explicit TZDXRebuildFiles(std::string Database);
  // Removes the record (every file it listed has its place by then, or is gone).
  ~TZDXRebuildFiles();
  TZDXRebuildFiles(const TZDXRebuildFiles&) = delete;
  TZDXRebuildFiles& operator=(const TZDXRebuildFiles&) = delete;

  static std::string RecordFor(const std::string& Database);
  // Clears away what a stopped rebuild of Database listed, then its record. A
  // record that is not one, or a file that cannot be removed, is left.
  static void RemoveLeftovers(const std::string& Database);
  // The same at a connect that holds the right to write Database alone (no other
  // process can be rebuilding it then), unless a rebuild of Database runs in this
  // process: its files are its own to settle.
  static void RemoveLeftoversAtOpen(const std::string& Database);
  // Moves the complete backup Partial to the first free name of
  // "<Database>.bak", "<Database>.1.bak", ... (never over an existing file).
  static void PlaceBackup(const std::string& Partial, const std::string& Database);

  // FileName was just made exclusively by this rebuild.
  void Made(const std::string& FileName);
  // The backup FileName is written and flushed.
  void Completed(const std::string& FileName);
  // FileName has its final name, or was removed.
  void Gone(const std::string& FileName);

 private:
  // Raises when the record cannot be written.
  void Write();
  // The entry of FileName, or end.
  std::vector<std::pair<std::string, bool>>::iterator Find(const std::string& FileName);

  std::string database_;
  std::vector<std::pair<std::string, bool>> made_;  // name suffix, complete
  std::unique_ptr<os::IFile> record_;               // null: no record (the name is taken)
  bool tried_ = false;
};
