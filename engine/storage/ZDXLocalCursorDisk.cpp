// The local cursor's seam to the disk table object. Until disk tables exist in
// this build, every table answers as one without inter-process locks.
#include "engine/storage/ZDXLocalCursorInternal.h"

namespace zdxlocal {

bool LockDiskTable(TZDXTableData*, std::int32_t, TZDXLockType, std::int32_t, std::int32_t, bool) {
  return true;
}

bool UnlockDiskTable(TZDXTableData*, std::int32_t, TZDXLockType, bool) {
  return true;
}

bool LockDiskRecord(TZDXTableData*, std::int32_t, const TZDXPageItemID&, std::int32_t,
                    std::int32_t) {
  return true;
}

void UnlockDiskRecord(TZDXTableData*, std::int32_t, const TZDXPageItemID&) {}

bool IsDiskRecordLocked(TZDXTableData*, std::int32_t, const TZDXPageItemID&) {
  return false;
}

void LoadDiskMostUpdated(TZDXTableData*, std::int32_t) {}

void ClearDiskModifiedBLOBs(TZDXTableData*, std::uint8_t*) {}

void FreeDiskTableIfUnused(TZDXTableData*) {}

}  // namespace zdxlocal
