// Helpers shared by the files of the local cursor: a scoped hold of a database's
// lock, and the calls that reach the disk table object (its inter-process table
// and record locks, its shared counters and its life time); for the tables of the
// in-memory and temporary engines they answer as tables without such locks.
// Internal to the local cursor's implementation.
//
// Thread safety: DatabaseLock takes the database lock for its scope; the disk
// functions run under the caller's hold of it.
#pragma once

#include <cstdint>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXLockType.h"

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

// A disk table's inter-process table lock; True at once on other tables.
bool LockDiskTable(TZDXTableData* Table, std::int32_t SessionID, TZDXLockType LockType,
                   std::int32_t TryCount, std::int32_t Delay, bool AllowXIRWAfterSIRW);
bool UnlockDiskTable(TZDXTableData* Table, std::int32_t SessionID, TZDXLockType LockType,
                     bool IgnoreIfNoLock);
// A disk table's record lock; True at once on other tables.
bool LockDiskRecord(TZDXTableData* Table, std::int32_t SessionID, const TZDXPageItemID& RecordID,
                    std::int32_t TryCount, std::int32_t Delay);
void UnlockDiskRecord(TZDXTableData* Table, std::int32_t SessionID,
                      const TZDXPageItemID& RecordID);
// Whether another session holds the record's lock (False on other tables).
bool IsDiskRecordLocked(TZDXTableData* Table, std::int32_t SessionID,
                        const TZDXPageItemID& RecordID);
// A disk table re-reads its shared counters for the session.
void LoadDiskMostUpdated(TZDXTableData* Table, std::int32_t SessionID);
// A disk table drops the BLOB data an edit changed in the buffer.
void ClearDiskModifiedBLOBs(TZDXTableData* Table, std::uint8_t* RecordBuffer);
// A disk table object that no cursor uses any more is freed.
void FreeDiskTableIfUnused(TZDXTableData* Table);

}  // namespace zdxlocal
