/*
 * Tracks, per session and table, how many locks of each kind the session holds and which table
 * state it loaded under them, so that cached pages and counters can be trusted without reading the
 * file again. Session maps a session id to its slot, and Table finds or creates that table's
 * entry. The lock hooks count locks and forget the loaded state when the first lock of a group is
 * taken or the last is released. SetIsMostUpdatedLoaded records the first state loaded after each
 * reset, under a fresh load mark. The work-table stack, filled by BeginWorkWithTable, picks the
 * table that the work-table queries answer for.
 */
#include "engine/storage/disk/ZDXDiskEngineTablePagesCache.h"

#include <algorithm>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"

TZDXDTPCTableInfo& TZDXDTPCSessionInfo::Table(std::int32_t TableID) {
  // Fast path for the table asked for last. The size check matters because FLastTable starts at 0
  // while the vector may still be empty.
  if (FLastTable < FTableInfo.size() && FTableInfo[FLastTable].TableID == TableID)
    return FTableInfo[FLastTable];
  for (std::size_t i = 0; i < FTableInfo.size(); ++i) {
    if (FTableInfo[i].TableID != TableID) continue;
    FLastTable = i;
    return FTableInfo[i];
  }
  // An unknown table gets a new entry, not locked and not loaded. Appending can move the vector's
  // elements, so a reference from an earlier call must not be kept across a call that adds a new
  // table.
  TZDXDTPCTableInfo& info = FTableInfo.emplace_back();
  info.TableID = TableID;
  FLastTable = FTableInfo.size() - 1;
  return info;
}

TZDXDTPCSessionInfo& TZDXDiskTablePagesCacheManager::Session(std::int32_t SessionID) {
  if (SessionID < -2) throw EZDXException(ZDXErrTablePagesCacheSessionID);
  // The system session -2 maps to slot 0 and session 0 to slot 2. Resizing fills any gap with
  // empty sessions, so a high id grows the vector up to that id.
  const std::size_t index = static_cast<std::size_t>(SessionID + 2);
  if (index >= FSessionInfo.size()) FSessionInfo.resize(index + 1);
  return FSessionInfo[index];
}

namespace {

// The first S or RW lock taken or the last released ends what was loaded before, but
// not under an ltXIRW: what the session loaded under it no other process can have
// changed, with or without the shared lock.
void ResetSharedState(TZDXDTPCTableInfo& Table) {
  // Runs before the count is raised on a lock and after it is lowered on an unlock, so it fires
  // only at the first grant or the last release. With S=0, RW=0 and XIRW=1 the state is kept.
  if (Table.TableSLockCount == 0 && Table.TableRWLockCount == 0 && Table.TableXIRWLockCount == 0)
    Table.ResetState();
}

// Locks that keep every other writer out (ltX, ltXIRW): the first taken and the last
// released forget the loaded state, as another process may have changed the table
// before the first or may after the last.
void CountExclusiveTaken(TZDXDTPCTableInfo& Table, std::int32_t& Count) {
  // A count of 0 before the increment means this is the first lock of its kind.
  if (Count == 0) Table.ResetState();
  ++Count;
}

void CountExclusiveReleased(TZDXDTPCTableInfo& Table, std::int32_t& Count) {
  // An unlock with the count already at 0 stays at 0, but it still forgets the state.
  if (Count > 0) --Count;
  if (Count == 0) Table.ResetState();
}

}  // namespace

void TZDXDiskTablePagesCacheManager::TableIsSLocked(std::int32_t SessionID, std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  ResetSharedState(table);
  ++table.TableSLockCount;
}

void TZDXDiskTablePagesCacheManager::TableIsRWLocked(std::int32_t SessionID, std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  ResetSharedState(table);
  ++table.TableRWLockCount;
}

void TZDXDiskTablePagesCacheManager::TableIsSUnlocked(std::int32_t SessionID,
                                                      std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  if (table.TableSLockCount > 0) --table.TableSLockCount;
  ResetSharedState(table);
}

void TZDXDiskTablePagesCacheManager::TableIsRWUnlocked(std::int32_t SessionID,
                                                       std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  if (table.TableRWLockCount > 0) --table.TableRWLockCount;
  ResetSharedState(table);
}

void TZDXDiskTablePagesCacheManager::TableIsXLocked(std::int32_t SessionID, std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  CountExclusiveTaken(table, table.TableXLockCount);
}

void TZDXDiskTablePagesCacheManager::TableIsXUnlocked(std::int32_t SessionID,
                                                      std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  CountExclusiveReleased(table, table.TableXLockCount);
}

void TZDXDiskTablePagesCacheManager::TableIsXIRWLocked(std::int32_t SessionID,
                                                       std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  CountExclusiveTaken(table, table.TableXIRWLockCount);
}

void TZDXDiskTablePagesCacheManager::TableIsXIRWUnlocked(std::int32_t SessionID,
                                                         std::int32_t TableID) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  CountExclusiveReleased(table, table.TableXIRWLockCount);
}

// Only ltXIRW counts are dropped here; the S, RW and X counts stay as they are.
void TZDXDiskTablePagesCacheManager::TransactionLocksCleared(std::int32_t SessionID) {
  for (TZDXDTPCTableInfo& table : Session(SessionID).FTableInfo) {
    if (table.TableXIRWLockCount == 0) continue;
    table.TableXIRWLockCount = 0;
    table.ResetState();
  }
}

bool TZDXDTPCTableInfo::CountersStayCurrent() const {
  if (!IsMostUpdatedLoaded) return false;
  // S together with RW does not qualify, because RW lets other writers commit between its changes.
  return TableXLockCount > 0 || TableXIRWLockCount > 0 || (TableSLockCount > 0 && TableRWLockCount == 0);
}

bool TZDXDiskTablePagesCacheManager::CountersStayCurrent(std::int32_t SessionID,
                                                         std::int32_t TableID) {
  return Session(SessionID).Table(TableID).CountersStayCurrent();
}

bool TZDXDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(std::int32_t SessionID,
                                                            std::int32_t TableID) {
  return Session(SessionID).Table(TableID).IsMostUpdatedLoaded;
}

void TZDXDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(std::int32_t SessionID,
                                                            std::int32_t TableID,
                                                            std::int32_t TableState) {
  TZDXDTPCTableInfo& table = Session(SessionID).Table(TableID);
  // The first state recorded after a reset stays until the next reset. The counter starts at 1, so
  // the first mark is 2, and 0 always means not loaded.
  if (table.IsMostUpdatedLoaded) return;
  table.IsMostUpdatedLoaded = true;
  table.TableState = TableState;
  table.LoadMark = ++FLoadMarks;
}

std::uint64_t TZDXDiskTablePagesCacheManager::OtherWritersKeptOut(std::int32_t SessionID) {
  const TZDXDTPCTableInfo* table = Session(SessionID).WorkTable();
  // Returns 0 when there is no work table or when its counters may have moved.
  return table != nullptr && table->CountersStayCurrent() ? table->LoadMark : 0;
}

bool TZDXDiskTablePagesCacheManager::JournalSeenClearForWork(std::int32_t SessionID) {
  const TZDXDTPCTableInfo* table = Session(SessionID).WorkTable();
  return table != nullptr && table->StateHeld() && table->JournalSeenClear;
}

void TZDXDiskTablePagesCacheManager::NoteJournalSeenClearForWork(std::int32_t SessionID) {
  TZDXDTPCTableInfo* table = Session(SessionID).WorkTable();
  if (table != nullptr && table->StateHeld()) table->JournalSeenClear = true;
}

void TZDXDiskTablePagesCacheManager::BeginWorkWithTable(std::int32_t SessionID,
                                                        std::int32_t TableID) {
  TZDXDTPCSessionInfo& session = Session(SessionID);
  // Creates the table's entry now, so that WorkTable's lookup finds it.
  session.Table(TableID);
  session.FWorkTableIDs.push_back(TableID);
}

void TZDXDiskTablePagesCacheManager::EndWorkWithTable(std::int32_t SessionID,
                                                      std::int32_t TableID) {
  std::vector<std::int32_t>& ids = Session(SessionID).FWorkTableIDs;
  // Removes the first match, which is not necessarily the top of the stack. Nested pushes of the
  // same id are removed one per call.
  const auto it = std::find(ids.begin(), ids.end(), TableID);
  if (it != ids.end()) ids.erase(it);
}

bool TZDXDiskTablePagesCacheManager::GetWorkTableState(std::int32_t SessionID,
                                                       std::int32_t& WorkTableState) {
  // The id is not needed here, so a local variable receives it.
  std::int32_t table = -1;
  return GetWorkTableState(SessionID, table, WorkTableState);
}

bool TZDXDiskTablePagesCacheManager::GetWorkTableState(std::int32_t SessionID,
                                                       std::int32_t& WorkTableID,
                                                       std::int32_t& WorkTableState) {
  WorkTableID = -1;
  WorkTableState = -1;
  const TZDXDTPCTableInfo* table = Session(SessionID).WorkTable();
  if (table == nullptr) return false;
  WorkTableID = table->TableID;
  WorkTableState = table->TableState;
  // The id and state are filled in even when the result is false. The state is -1 while nothing is
  // loaded, because ResetState sets it to -1.
  return table->StateHeld();
}
