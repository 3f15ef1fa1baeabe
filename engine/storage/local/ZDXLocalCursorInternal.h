// Helpers shared by the files of the local cursor: a scoped hold of a database's
// lock. Internal to the local cursor's implementation.
//
// Thread safety: DatabaseLock takes the database lock for its scope.
#pragma once

#include "engine/storage/table/ZDXBaseEngine.h"

namespace zdxlocal {

// Holds a database's lock for a scope.
class DatabaseLock {
 public:
  explicit DatabaseLock(TZDXDatabaseData& Database) : db_(Database) { db_.Lock(); }
  ~DatabaseLock() { db_.Unlock(); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  TZDXDatabaseData& db_;
};

}  // namespace zdxlocal
