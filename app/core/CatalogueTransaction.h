// One all-or-nothing change of the open catalogue: the statements that run on
// the catalogue's database component between the start and Commit take effect
// together; leaving the scope without Commit (an engine error, a step that found
// its row gone) rolls all of them back.
//
// The database component must be connected and not already in a transaction,
// and must outlive the object. GUI thread only, like every catalogue change.
#pragma once

class TZDXDatabase;

class TCatalogueTransaction {
 public:
  explicit TCatalogueTransaction(TZDXDatabase& Database);
  // Rolls back unless committed; a failing rollback is swallowed, since the
  // error that left the scope is the one to report.
  ~TCatalogueTransaction();
  TCatalogueTransaction(const TCatalogueTransaction&) = delete;
  TCatalogueTransaction& operator=(const TCatalogueTransaction&) = delete;

  // Makes the changes lasting (written to the file at once).
  void Commit();

 private:
  TZDXDatabase& FDatabase;
  bool FOpen = true;
};
