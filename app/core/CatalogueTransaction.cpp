/*
 * Starts a transaction on construction; the destructor rolls back unless Commit cleared FOpen, so
 * any early exit undoes the changes.
 */
#include "app/core/CatalogueTransaction.h"

#include "engine/access/session/ZDXDatabase.h"

TCatalogueTransaction::TCatalogueTransaction(TZDXDatabase& Database) : FDatabase(Database) {
  FDatabase.StartTransaction();
}

TCatalogueTransaction::~TCatalogueTransaction() {
  if (!FOpen) return;
  try {
    FDatabase.Rollback();
  } catch (...) {
  }
}

void TCatalogueTransaction::Commit() {
  FDatabase.Commit(true);
  FOpen = false;
}
