#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"

#include <algorithm>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Random.h"

namespace {


// Bit r of Covered[h]: holding h covers a request for r.
constexpr std::uint8_t Bit(TZDXLockType T) { return static_cast<std::uint8_t>(1u << T); }
constexpr std::uint8_t Covered[7] = {
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltU)),                                     // IS
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltS) | Bit(ltU)),                          // S
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltSIRW) | Bit(ltU)),                       // SIRW
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltS) | Bit(ltSIRW) | Bit(ltXIRW) | Bit(ltU)),  // XIRW
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltS) | Bit(ltSIRW) | Bit(ltRW) | Bit(ltU)),    // RW
    static_cast<std::uint8_t>(Bit(ltIS) | Bit(ltU)),                                     // U
    0x7F,                                                                                // X
};

// Holds a locks file's whole-file lock for a scope: released when the scope ends,
// whatever ends it, unless kept (a granted ltX) or owned by the session beforehand.
class TFileLockScope {
 public:
  TFileLockScope(TZDXTableLocksFile& File, bool Active) : FFile(File), FActive(Active) {}
  // Never raises: it runs while an exception passes. A release that fails here leaves
  // the lock with the database file's handle, which drops it when it closes.
  ~TFileLockScope() {
    if (!FActive) return;
    try {
      FFile.UnlockFile();
    } catch (...) {
    }
  }
  TFileLockScope(const TFileLockScope&) = delete;
  TFileLockScope& operator=(const TFileLockScope&) = delete;
  void Keep() { FActive = false; }
  // Releases now; False when the release failed.
  bool Release() {
    if (!FActive) return true;
    FActive = false;
    return FFile.UnlockFile();
  }

 private:
  TZDXTableLocksFile& FFile;
  bool FActive;
};

}  // namespace

bool LockTypeCovers(TZDXLockType Held, TZDXLockType Requested) {
  return (Covered[Held] & Bit(Requested)) != 0;
}

// --- lock list ----------------------------------------------------------------------

void TZDXTableLockList::CheckEmpty() const {
  if (!FLockList.empty()) throw EZDXException(ZDXErrTableLockListNotEmpty);
}

std::int32_t TZDXTableLockList::IndexOf(TZDXLockType LockType, std::int32_t LocksFilePageNo) const {
  for (std::size_t i = 0; i < FLockList.size(); ++i)
    if (FLockList[i].LockType == LockType && FLockList[i].LocksFilePageNo == LocksFilePageNo)
      return static_cast<std::int32_t>(i);
  return -1;
}

TZDXTableLockItem* TZDXTableLockList::Find(TZDXLockType LockType, std::int32_t LocksFilePageNo) {
  const std::int32_t i = IndexOf(LockType, LocksFilePageNo);
  return i < 0 ? nullptr : &FLockList[static_cast<std::size_t>(i)];
}

void TZDXTableLockList::AddLock(TZDXLockType LockType, std::int32_t LocksFilePageNo,
                                bool HasPhysicalLock, bool IsXIRWAfterSIRWAllowed) {
  if (TZDXTableLockItem* item = Find(LockType, LocksFilePageNo)) {
    ++item->Count;
    return;
  }
  TZDXTableLockItem item;
  item.LockType = LockType;
  item.LocksFilePageNo = LocksFilePageNo;
  item.Count = 1;
  item.HasPhysicalLock = HasPhysicalLock;
  item.IsXIRWAfterSIRWAllowed = IsXIRWAfterSIRWAllowed;
  FLockList.push_back(item);
}

bool TZDXTableLockList::RemoveLock(TZDXLockType LockType, std::int32_t LocksFilePageNo,
                                   bool IgnoreCount) {
  const std::int32_t i = IndexOf(LockType, LocksFilePageNo);
  if (i < 0) throw EZDXException(ZDXErrTableLockNotFound);
  TZDXTableLockItem& item = FLockList[static_cast<std::size_t>(i)];
  if (--item.Count > 0 && !IgnoreCount) return false;
  const bool physical = item.HasPhysicalLock;
  FLockList.erase(FLockList.begin() + i);
  return physical;
}

bool TZDXTableLockList::LockExists(TZDXLockType LockType, std::int32_t LocksFilePageNo) const {
  return IndexOf(LockType, LocksFilePageNo) >= 0;
}

bool TZDXTableLockList::LockExists(TZDXLockType LockType, std::int32_t LocksFilePageNo,
                                   bool IsXIRWAfterSIRWAllowed) const {
  const std::int32_t i = IndexOf(LockType, LocksFilePageNo);
  return i >= 0 &&
         FLockList[static_cast<std::size_t>(i)].IsXIRWAfterSIRWAllowed == IsXIRWAfterSIRWAllowed;
}

bool TZDXTableLockList::StrongerLockExists(TZDXLockType LockType,
                                           std::int32_t LocksFilePageNo) const {
  for (const TZDXTableLockItem& item : FLockList)
    if (item.LocksFilePageNo == LocksFilePageNo && item.LockType != LockType &&
        LockTypeCovers(item.LockType, LockType))
      return true;
  return false;
}

bool TZDXTableLockList::IsWeakerNonPhysicalLock(std::int32_t ItemNo, TZDXLockType LockType) const {
  const TZDXTableLockItem& item = FLockList[static_cast<std::size_t>(ItemNo)];
  return !item.HasPhysicalLock && LockTypeCovers(LockType, item.LockType);
}

// --- lock manager -------------------------------------------------------------------

TZDXDatabaseTableLockManager::TZDXDatabaseTableLockManager(std::int32_t MaxSessionCount,
                                                           TZDXDiskPageManager* PageManager)
    : FMaxSessionCount(std::max(MaxSessionCount, 0)), LPageManager(PageManager) {
  for (std::int32_t i = 0; i < FMaxSessionCount; ++i)
    FSessionLockList.push_back(std::make_unique<TZDXTableLockList>());
}

TZDXDatabaseTableLockManager::~TZDXDatabaseTableLockManager() = default;

void TZDXDatabaseTableLockManager::CheckNoLocks() const {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  for (const auto& list : FSessionLockList) list->CheckEmpty();
}

TZDXTableLockList& TZDXDatabaseTableLockManager::List(std::int32_t SessionID) {
  if (SessionID < 0 || SessionID >= FMaxSessionCount)
    throw EZDXException(ZDXErrTableLocksSessionID);
  return *FSessionLockList[static_cast<std::size_t>(SessionID)];
}

std::vector<TZDXTableLockItem> TZDXDatabaseTableLockManager::SessionLocks(std::int32_t SessionID) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  return List(SessionID).Items();
}

void TZDXDatabaseTableLockManager::SleepOutside(std::uint32_t DelayMS, bool Leave) {
  if (Leave) FCSect.unlock();
  try {
    rtl::Sleep(DelayMS);
  } catch (...) {
    if (Leave) FCSect.lock();
    throw;
  }
  if (Leave) FCSect.lock();
}

bool TZDXDatabaseTableLockManager::OwnsFileLock(const TZDXTableLockList& List, std::int32_t Table) {
  for (const TZDXTableLockItem& item : List.Items())
    if (item.LocksFilePageNo == Table && item.LockType == ltX && item.HasPhysicalLock) return true;
  return false;
}

bool TZDXDatabaseTableLockManager::LockTable(std::int32_t SessionID, TZDXLockType LockType,
                                             TZDXTableLocksFile& TableLocksFile,
                                             std::int32_t aTryCount, std::int32_t aDelayMS,
                                             bool NoThreadLock, bool AllowXIRWAfterSIRW,
                                             bool* TablesByteFree) {
  if (TablesByteFree != nullptr) *TablesByteFree = false;
  if (LPageManager->Exclusive()) return true;
  std::unique_lock<std::recursive_mutex> guard(FCSect, std::defer_lock);
  if (!NoThreadLock) guard.lock();
  TZDXTableLockList& list = List(SessionID);
  const std::int32_t table = TableLocksFile.StartPageNo();
  if (list.LockExists(LockType, table)) {
    if (LockType == ltSIRW) return false;
    list.AddLock(LockType, table, false, false);
    return true;
  }
  if (list.StrongerLockExists(LockType, table)) {
    list.AddLock(LockType, table, false, true);
    return true;
  }
  const std::uint32_t half = static_cast<std::uint32_t>(std::max(aDelayMS, 0)) / 2;
  for (std::int32_t round = 0; round < aTryCount; ++round) {
    if (LockType != ltX) {
      if (TryByteFirst(SessionID, LockType, TableLocksFile, AllowXIRWAfterSIRW, TablesByteFree)) {
        list.AddLock(LockType, table, true, AllowXIRWAfterSIRW);
        return true;
      }
    } else if (TableLocksFile.LockFile()) {
      // The exclusive lock is the whole-file lock itself, kept once the test passes.
      TFileLockScope fileLock(TableLocksFile, true);
      if (TableLocksFile.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW)) {
        fileLock.Keep();
        list.AddLock(LockType, table, true, AllowXIRWAfterSIRW);
        return true;
      }
      if (!fileLock.Release()) throw EZDXException(ZDXErrTableLockSet);
    }
    SleepOutside(half + (half > 0 ? rtl::RandomBelow(half) : 0), !NoThreadLock);
  }
  return false;
}

bool TZDXDatabaseTableLockManager::HoldsLock(std::int32_t SessionID, TZDXLockType LockType,
                                             TZDXTableLocksFile& TableLocksFile) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  return List(SessionID).LockExists(LockType, TableLocksFile.StartPageNo());
}

bool TZDXDatabaseTableLockManager::TryByteFirst(std::int32_t SessionID, TZDXLockType LockType,
                                                TZDXTableLocksFile& File, bool AllowXIRWAfterSIRW,
                                                bool* TablesByteFree) {
  // The byte is taken before the test, and the test looks at the whole-file lock
  // before any other byte. A grant of a conflicting lock elsewhere, in either
  // order, tests after taking the whole-file lock or its own byte: when it tested
  // before this byte was taken, its byte (or whole-file lock, for ltX) was taken
  // before this test looked, and this test refuses; otherwise it sees this byte and
  // refuses. So two conflicting grants never both pass. The byte goes again before
  // the caller sleeps, so a refused round holds nothing while it waits.
  if (!File.LockTable(SessionID, LockType)) throw EZDXException(ZDXErrTableLockSet);
  bool allowed = false;
  try {
    allowed = File.IsFileFreeAndTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW, TablesByteFree);
  } catch (...) {
    File.UnlockTable(SessionID, LockType);
    throw;
  }
  if (allowed) return true;
  if (TablesByteFree != nullptr) *TablesByteFree = false;
  if (!File.UnlockTable(SessionID, LockType)) throw EZDXException(ZDXErrTableLockUnlock);
  return false;
}

bool TZDXDatabaseTableLockManager::AcquireFileLock(TZDXTableLocksFile& File, bool Owned) {
  if (Owned) return true;
  for (std::int32_t i = 0; i < ZDXLockReleaseTries; ++i) {
    if (File.LockFile()) return true;
    SleepOutside(ZDXLockReleaseDelayMS, true);
  }
  return false;
}

bool TZDXDatabaseTableLockManager::HandOver(std::int32_t SessionID, TZDXLockType LockType,
                                            TZDXTableLocksFile& File, bool Owned) {
  const std::int32_t table = File.StartPageNo();
  const auto weaker = [&] {
    TZDXTableLockList& list = List(SessionID);
    std::vector<std::int32_t> items;
    for (std::size_t i = 0; i < list.Items().size(); ++i)
      if (list.Items()[i].LocksFilePageNo == table &&
          list.IsWeakerNonPhysicalLock(static_cast<std::int32_t>(i), LockType))
        items.push_back(static_cast<std::int32_t>(i));
    return items;
  };
  if (weaker().empty()) return true;
  if (!AcquireFileLock(File, Owned)) return false;
  TFileLockScope fileLock(File, !Owned);
  // The list may have changed while the wait slept outside the critical section.
  TZDXTableLockList& list = List(SessionID);
  for (const std::int32_t i : weaker()) {
    TZDXTableLockItem& item = list.Items()[static_cast<std::size_t>(i)];
    const bool locked = item.LockType == ltU ? File.LockRecord(SessionID, item.RecordID)
                                             : File.LockTable(SessionID, item.LockType);
    if (!locked) return false;
    list.SetPhysicalLock(i);
  }
  if (!fileLock.Release()) throw EZDXException(ZDXErrTableLockUnlock);
  return true;
}

bool TZDXDatabaseTableLockManager::ReleaseOwn(std::int32_t SessionID, TZDXLockType LockType,
                                              TZDXTableLocksFile& File) {
  if (LockType != ltX) {
    // A byte is given up without the whole-file lock. That lock makes a compatibility
    // test and the grant that follows one step; a release only ever lets more in, so
    // a test that sees the byte still held refuses as it would have a moment before,
    // and one that sees it gone is right. The session's weaker locks already hold
    // their own bytes (HandOver), so the table is never left unprotected.
    if (!File.UnlockTable(SessionID, LockType)) throw EZDXException(ZDXErrTableLockUnlock);
    return true;
  }
  for (std::int32_t i = 0; i < ZDXLockReleaseTries; ++i) {
    if (File.UnlockFile()) return true;
    SleepOutside(ZDXLockReleaseDelayMS, true);
  }
  return false;
}

bool TZDXDatabaseTableLockManager::UnlockTable(std::int32_t SessionID, TZDXLockType LockType,
                                               TZDXTableLocksFile& TableLocksFile,
                                               bool IgnoreIfNoLock, bool IgnoreCount) {
  if (LPageManager->Exclusive()) return true;
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  TZDXTableLockList& list = List(SessionID);
  const std::int32_t table = TableLocksFile.StartPageNo();
  if (!list.LockExists(LockType, table) && IgnoreIfNoLock) return true;
  const TZDXTableLockItem* held = list.Find(LockType, table);
  if (held == nullptr) throw EZDXException(ZDXErrTableLockNotFound);
  const TZDXTableLockItem before = *held;
  if (!list.RemoveLock(LockType, table, IgnoreCount)) return true;
  // The whole-file lock is the session's own while it holds ltX there (the one being
  // released included): taking it again would wait for ourselves.
  const bool owned = LockType == ltX || OwnsFileLock(List(SessionID), table);
  bool done = false;
  try {
    done = HandOver(SessionID, LockType, TableLocksFile, owned) &&
           ReleaseOwn(SessionID, LockType, TableLocksFile);
  } catch (...) {
    Restore(SessionID, before);
    throw;
  }
  if (done) return true;
  Restore(SessionID, before);
  return false;
}

void TZDXDatabaseTableLockManager::Restore(std::int32_t SessionID, const TZDXTableLockItem& Item) {
  TZDXTableLockList& list = List(SessionID);
  if (TZDXTableLockItem* item = list.Find(Item.LockType, Item.LocksFilePageNo)) {
    // Taken again while the release waited outside the critical section.
    item->Count += Item.Count;
    item->HasPhysicalLock = true;
    if (Item.HeldToTransactionEnd) {
      item->HeldToTransactionEnd = true;
      item->TransactionTableID = Item.TransactionTableID;
    }
    return;
  }
  list.Items().push_back(Item);
  list.Items().back().HasPhysicalLock = true;
}

bool TZDXDatabaseTableLockManager::LockRecord(std::int32_t SessionID,
                                              TZDXTableLocksFile& TableLocksFile,
                                              const TZDXPageItemID& RecordID,
                                              std::int32_t aTryCount, std::int32_t aDelayMS) {
  const std::uint64_t start = rtl::GetTickCount();
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  const std::int32_t table = TableLocksFile.StartPageNo();
  if (List(SessionID).LockExists(ltU, table)) return false;
  const auto grant = [&](bool Physical) {
    TZDXTableLockList& list = List(SessionID);
    list.AddLock(ltU, table, Physical, false);
    list.Find(ltU, table)->RecordID = RecordID;
  };
  if (List(SessionID).LockExists(ltX, table) || List(SessionID).LockExists(ltXIRW, table, false)) {
    grant(false);
    return true;
  }
  const std::uint64_t bound =
      static_cast<std::uint64_t>(std::max(aDelayMS, 0)) * static_cast<std::uint64_t>(std::max(aTryCount, 0));
  for (std::int32_t round = 0; round < aTryCount; ++round) {
    if (TableLocksFile.LockFile()) {
      TFileLockScope fileLock(TableLocksFile, true);
      bool granted = false;
      if (!TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID)) {
        if (!TableLocksFile.LockRecord(SessionID, RecordID)) throw EZDXException(ZDXErrRecordLockSet);
        granted = true;
      }
      if (!fileLock.Release()) {
        if (granted) TableLocksFile.UnlockRecord(SessionID, RecordID);
        throw EZDXException(ZDXErrRecordLockSet);
      }
      if (granted) {
        grant(true);
        return true;
      }
    }
    if (rtl::GetTickCount() - start >= bound) break;
    SleepOutside(static_cast<std::uint32_t>(std::max(aDelayMS, 0)), true);
  }
  return false;
}

bool TZDXDatabaseTableLockManager::UnlockRecord(std::int32_t SessionID,
                                                TZDXTableLocksFile& TableLocksFile,
                                                const TZDXPageItemID& RecordID) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  TZDXTableLockList& list = List(SessionID);
  const std::int32_t table = TableLocksFile.StartPageNo();
  TZDXTableLockItem* item = list.Find(ltU, table);
  if (item == nullptr) return false;
  const TZDXTableLockItem before = *item;
  if (!list.RemoveLock(ltU, table, false)) return true;
  const bool owned = OwnsFileLock(List(SessionID), table);
  const auto restore = [&] { Restore(SessionID, before); };
  // A table lock the record lock covers (ltIS) takes its own byte first, so that the
  // table is never left unprotected.
  try {
    if (!HandOver(SessionID, ltU, TableLocksFile, owned)) {
      restore();
      return false;
    }
  } catch (...) {
    restore();
    throw;
  }
  for (std::int32_t i = 0; i < ZDXLockReleaseTries; ++i) {
    if (owned || TableLocksFile.LockFile()) {
      TFileLockScope fileLock(TableLocksFile, !owned);
      if (!TableLocksFile.UnlockRecord(SessionID, RecordID)) {
        restore();
        throw EZDXException(ZDXErrRecordLockUnlock);
      }
      if (!fileLock.Release()) throw EZDXException(ZDXErrRecordLockUnlock);
      return true;
    }
    SleepOutside(ZDXLockReleaseDelayMS, true);
  }
  restore();
  return false;
}

bool TZDXDatabaseTableLockManager::IsRecordLocked(std::int32_t SessionID,
                                                  TZDXTableLocksFile& TableLocksFile,
                                                  const TZDXPageItemID& RecordID) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  List(SessionID);
  return TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
}

bool TZDXDatabaseTableLockManager::AddRWLocksBeforeCommit(std::int32_t SessionID) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  if (List(SessionID).Empty()) return true;
  std::vector<std::int32_t> tables;
  for (const TZDXTableLockItem& item : List(SessionID).Items())
    if (item.LockType == ltXIRW) tables.push_back(item.LocksFilePageNo);
  const auto rwCount = [&](std::int32_t Table) {
    const TZDXTableLockItem* item = List(SessionID).Find(ltRW, Table);
    return item == nullptr ? 0 : item->Count;
  };
  // The ltRW counts this escalation added, so that a refused commit gives back exactly
  // those: an ltRW the session held before stays as it was.
  struct TEscalation {
    std::int32_t Table;
    std::int32_t CountBefore;
  };
  std::vector<TEscalation> escalated;
  const auto undo = [&] {
    for (const TEscalation& e : escalated) {
      TZDXTableLocksFile file(LPageManager);
      file.OpenFile(e.Table);
      UnlockTable(SessionID, ltRW, file, false, false);
    }
  };
  bool ok = true;
  try {
    for (const std::int32_t table : tables) {
      if (List(SessionID).StrongerLockExists(ltRW, table)) continue;
      TZDXTableLocksFile file(LPageManager);
      file.OpenFile(table);
      const std::int32_t before = rwCount(table);
      if (!LockTable(SessionID, ltRW, file, ZDXCommitTableLockTries, ZDXCommitTableLockDelayMS, true, true)) {
        ok = false;
        break;
      }
      escalated.push_back({table, before});
    }
  } catch (...) {
    try {
      undo();
    } catch (...) {
    }
    throw;
  }
  if (ok) return true;
  undo();
  for (const TEscalation& e : escalated)
    if (rwCount(e.Table) != e.CountBefore) throw EZDXException(ZDXErrTableLockRWLeft);
  return false;
}

bool TZDXDatabaseTableLockManager::ClearTransactionLocks(std::int32_t SessionID) {
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  std::vector<std::int32_t> recordTables;
  for (const TZDXTableLockItem& item : List(SessionID).Items())
    if (item.LockType == ltU) recordTables.push_back(item.LocksFilePageNo);
  for (const std::int32_t table : recordTables) {
    // An ltSIRW held already keeps the record's table (under ltX it gets its own byte
    // when the ltX goes); asking for it again would be refused.
    if (List(SessionID).LockExists(ltSIRW, table)) continue;
    TZDXTableLocksFile file(LPageManager);
    file.OpenFile(table);
    if (!LockTable(SessionID, ltSIRW, file, ZDXCommitTableLockTries, ZDXCommitTableLockDelayMS, true, true)) return false;
  }
  std::vector<TZDXTableLockItem> transaction;
  for (const TZDXTableLockItem& item : List(SessionID).Items())
    if (item.LockType == ltXIRW || item.LockType == ltRW) transaction.push_back(item);
  bool ok = true;
  for (const TZDXTableLockItem& item : transaction) {
    if (!List(SessionID).LockExists(item.LockType, item.LocksFilePageNo)) continue;
    TZDXTableLocksFile file(LPageManager);
    file.OpenFile(item.LocksFilePageNo);
    ok = UnlockTable(SessionID, item.LockType, file, false, true) && ok;
  }
  // Last, so that the locks above never stand alone on a table whose changes are
  // still the transaction's. A count whose release fails stays marked (the release
  // puts the item back as it was), so the next ClearTransactionLocks of the session
  // gives it up; one released while other counts of the ltX stay loses the mark.
  std::vector<std::int32_t> kept;
  for (const TZDXTableLockItem& item : List(SessionID).Items())
    if (item.LockType == ltX && item.HeldToTransactionEnd) kept.push_back(item.LocksFilePageNo);
  for (const std::int32_t table : kept) {
    TZDXTableLocksFile file(LPageManager);
    file.OpenFile(table);
    if (!UnlockTable(SessionID, ltX, file, false, false)) {
      ok = false;
      continue;
    }
    if (TZDXTableLockItem* left = List(SessionID).Find(ltX, table)) {
      left->HeldToTransactionEnd = false;
      left->TransactionTableID = -1;
    }
  }
  return ok;
}

bool TZDXDatabaseTableLockManager::KeepToTransactionEnd(std::int32_t SessionID,
                                                       TZDXTableLocksFile& TableLocksFile,
                                                       std::int32_t TableID) {
  if (LPageManager->Exclusive()) return false;
  const std::lock_guard<std::recursive_mutex> guard(FCSect);
  TZDXTableLockItem* item = List(SessionID).Find(ltX, TableLocksFile.StartPageNo());
  if (item == nullptr || item->HeldToTransactionEnd) return false;
  item->HeldToTransactionEnd = true;
  item->TransactionTableID = TableID;
  return true;
}
