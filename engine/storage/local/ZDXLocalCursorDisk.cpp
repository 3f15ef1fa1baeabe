// The local cursor's seam to the disk table object: tables of the other engines
// answer as tables without inter-process locks.
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/local/ZDXLocalCursorInternal.h"

namespace zdxlocal {

namespace {

// A null Table and a table of any other engine both come back as nullptr here, and every helper
// below reads nullptr as "not a disk table".
TZDXDiskTableData* Disk(TZDXTableData* Table) {
  return dynamic_cast<TZDXDiskTableData*>(Table);
}

}  // namespace

// Only a disk table can refuse or wait: for any other table the lock counts as taken at once, so
// callers go on as if they had won it. TryCount, Delay and AllowXIRWAfterSIRW only matter on a
// disk table.
bool LockDiskTable(TZDXTableData* Table, std::int32_t SessionID, TZDXLockType LockType,
                   std::int32_t TryCount, std::int32_t Delay, bool AllowXIRWAfterSIRW) {
  TZDXDiskTableData* disk = Disk(Table);
  return disk == nullptr ||
         disk->LockTable(SessionID, LockType, TryCount, Delay, AllowXIRWAfterSIRW);
}

// Releasing succeeds on a non-disk table, matching the lock that was never really taken.
bool UnlockDiskTable(TZDXTableData* Table, std::int32_t SessionID, TZDXLockType LockType,
                     bool IgnoreIfNoLock) {
  TZDXDiskTableData* disk = Disk(Table);
  return disk == nullptr || disk->UnlockTable(SessionID, LockType, IgnoreIfNoLock);
}

bool LockDiskRecord(TZDXTableData* Table, std::int32_t SessionID, const TZDXPageItemID& RecordID,
                    std::int32_t TryCount, std::int32_t Delay) {
  TZDXDiskTableData* disk = Disk(Table);
  return disk == nullptr || disk->LockRecord(SessionID, RecordID, TryCount, Delay);
}

void UnlockDiskRecord(TZDXTableData* Table, std::int32_t SessionID,
                      const TZDXPageItemID& RecordID) {
  if (TZDXDiskTableData* disk = Disk(Table)) disk->UnlockRecord(SessionID, RecordID);
}

// Unlike the lock helpers, the non-disk answer here is false: a lock that was never taken is never
// reported as held.
bool IsDiskRecordLocked(TZDXTableData* Table, std::int32_t SessionID,
                        const TZDXPageItemID& RecordID) {
  TZDXDiskTableData* disk = Disk(Table);
  return disk != nullptr && disk->IsRecordLocked(SessionID, RecordID);
}

// Only a disk table has state to load; for other tables, these three helpers do nothing.
void LoadDiskMostUpdated(TZDXTableData* Table, std::int32_t SessionID) {
  if (TZDXDiskTableData* disk = Disk(Table)) disk->LoadMostUpdated(SessionID);
}

void ClearDiskModifiedBLOBs(TZDXTableData* Table, std::uint8_t* RecordBuffer) {
  if (TZDXDiskTableData* disk = Disk(Table))
    disk->ClearModifiedBLOBFieldsInRecordBuffer(RecordBuffer);
}

void FreeDiskTableIfUnused(TZDXTableData* Table) {
  if (TZDXDiskTableData* disk = Disk(Table)) disk->FreeIfNoCursorsConnected();
}

}  // namespace zdxlocal
