// TZDXDiskDatabaseData: opening, sessions, the table list, commit and rollback of a
// database file.
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"

#include <algorithm>
#include <exception>

#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/ByteRangeLocks.h"
#include "platform/os/File.h"

namespace {


}  // namespace

TZDXDiskDatabaseData::TZDXDiskDatabaseData() = default;

TZDXDiskDatabaseData::~TZDXDiskDatabaseData() {
  // Table objects hold pages of the page manager: they go first.
  FreeTableDataList();
  InternalCloseDatabase();
}

bool TZDXDiskDatabaseData::Encrypted() const {
  // A commit of another thread reads the header afresh under the same lock.
  std::lock_guard guard(FCSect);
  return FDiskPageManager != nullptr && FDiskPageManager->Encrypted();
}

void TZDXDiskDatabaseData::InternalOpenDatabase(TZDXBaseSession* Session, bool Exclusive,
                                                bool& RepairNeeded) {
  std::lock_guard guard(FCSect);
  try {
    FDiskPageManager = std::make_unique<TZDXDiskPageManager>();
    FDiskPageManager->SetCacheBudget(FCacheBudget);
    FPageManager = FDiskPageManager.get();
    FMultiUser = Session->MultiUser();
    FDiskPageManager->OpenDatabase(FDatabaseName, FPassword, FReadOnly, RepairNeeded, Exclusive,
                                   FMultiUser);
    FPassword = *FDiskPageManager->Password();
    FPageSize = FDiskPageManager->PageSize();
    FPageCountInExtent = FDiskPageManager->GetDBHeader()->PageCountInExtent;
    FSystemDir = std::make_unique<TZDXSystemDirectory>(FDiskPageManager.get());
    FSystemDir->LoadDirectory();
    FActiveSessionsFile = std::make_unique<TZDXActiveSessionsFile>(FDiskPageManager.get());
    FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
    FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
    FTableListFile = std::make_unique<TZDXTableListFile>(FDiskPageManager.get());
    FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
    FTableListFile->Load();
    FTableLockManager =
        std::make_unique<TZDXDatabaseTableLockManager>(FMaxSessionCount, FDiskPageManager.get());
    // The header was read under its lock before any page: no page cached now is
    // older than this count.
    FSeenCommitState = FDiskPageManager->GetDBHeader()->State;
  } catch (...) {
    InternalCloseDatabase();
    throw;
  }
}

void TZDXDiskDatabaseData::InternalCloseDatabase() noexcept {
  std::lock_guard guard(FCSect);
  FSystemDir.reset();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FTableLockManager.reset();
  FSingleUserConnected = false;
  FBrokenTransactions.clear();
  FBrokenBatches.clear();
  FRetiredSessionIDs.clear();
  if (FDiskPageManager) {
    try {
      FDiskPageManager->CloseDatabase();
    } catch (...) {
      // The file is gone either way; the page manager's destructor tries again.
    }
  }
  FPageManager = nullptr;
  FDiskPageManager.reset();
}

void TZDXDiskDatabaseData::ConnectSession(TZDXBaseSession* Session) {
  std::lock_guard guard(FCSect);
  const bool opensFile = !IsOpened();
  try {
    if (opensFile) {
      bool repairNeeded = false;
      InternalOpenDatabase(Session, Session->Exclusive(), repairNeeded);
      Session->SetRepairNeeded(repairNeeded);
      Session->SetMultiUser(FMultiUser);
    }
    if (Session->MultiUser() != FMultiUser) throw EZDXException(ZDXErrDatabaseUserModeMixed);
    // Exclusive is exclusive within this process too: a rebuild that replaces the
    // file must not leave another connection writing the replaced one.
    if (!opensFile && (Session->Exclusive() || FDiskPageManager->Exclusive()))
      throw EZDXException(ZDXErrDBFileOpen, {FDatabaseName, os::ShareConflictError,
                                             os::LockErrorText(os::ShareConflictError)});
    if (FMultiUser) {
      Session->SetSessionID(FActiveSessionsFile->MultiUserConnect());
    } else {
      // Each session gets an id of its own: the page cache keeps changes by session
      // id, so sessions sharing one would take each other's changes into their
      // commits and rollbacks.
      std::int32_t id = 0;
      while (FRetiredSessionIDs.count(id) != 0 ||
             std::any_of(FSessionList.begin(), FSessionList.end(),
                         [&](const TZDXBaseSession* s) { return s->SessionID() == id; }))
        ++id;
      Session->SetSessionID(id);
      if (!FSingleUserConnected) {
        if (FActiveSessionsFile->SingleUserConnect()) {
          FSingleUserConnected = true;
        } else {
          FReadOnly = true;
          // The process holding the claim is the file's only writer and trusts
          // what it has cached and kept of it: a write from here would go
          // unseen there, and be overwritten. The file is opened again for
          // reading only, so that no path can write it.
          if (opensFile && FDiskPageManager->DatabaseFile().AccessMode() == amReadWrite) {
            InternalCloseDatabase();
            bool repairNeeded = false;
            InternalOpenDatabase(Session, Session->Exclusive(), repairNeeded);
            Session->SetRepairNeeded(repairNeeded);
          }
        }
      }
    }
  } catch (...) {
    // A file opened for a session that could not join has no session to close it.
    if (FSessionList.empty()) InternalCloseDatabase();
    throw;
  }
  FSessionList.push_back(Session);
}

void TZDXDiskDatabaseData::DisconnectSession(TZDXBaseSession* Session) {
  std::lock_guard guard(FCSect);
  auto it = std::find(FSessionList.begin(), FSessionList.end(), Session);
  if (it == FSessionList.end()) {
    if (FSessionList.empty()) InternalCloseDatabase();
    return;
  }
  const std::int32_t id = Session->SessionID();
  TZDXReleaseSteps release;
  // Changes and locks are kept under the session id: they go before the id can
  // be handed to another session.
  bool releaseID = true;
  // A session marked outside a transaction still holds what a failed change could
  // not undo; the mark must not pass to the next session of its id either.
  if (Session->InTransaction() || FBrokenTransactions.count(id) != 0 ||
      FBrokenBatches.count(id) != 0) {
    try {
      Rollback(id);
    } catch (...) {
      // The id keeps what could not be undone, so it is never handed out again
      // while the file stays open.
      release.Keep(std::current_exception());
      releaseID = false;
      if (!FMultiUser) FRetiredSessionIDs.insert(id);
    }
    Session->SetInTransaction(false);
  }
  if (releaseID && IsOpened()) {
    release.Run([&] {
      if (FMultiUser) {
        FActiveSessionsFile->MultiUserDisconnect(id);
      } else if (FSingleUserConnected && FSessionList.size() == 1) {
        FSingleUserConnected = false;
        FActiveSessionsFile->SingleUserDisconnect();
      }
    });
  }
  FSessionList.erase(std::find(FSessionList.begin(), FSessionList.end(), Session));
  Session->SetSessionID(-1);
  if (FSessionList.empty()) InternalCloseDatabase();
  release.Finish();
}

void TZDXDiskDatabaseData::ReadCommittedState(const std::function<void()>& Work) {
  std::lock_guard guard(FCSect);
  TZDXDiskPageManager& pm = *FDiskPageManager;
  if (!RetryUntilTrue(ZDXHeaderLockTries, ZDXHeaderLockDelayMS, [&] { return pm.LockDBHeader(); }))
    throw EZDXException(ZDXErrPMOpenLocked);
  TZDXHeaderLockGuard unlock(pm);
  pm.ReadDBHeader();
  const std::int32_t state = pm.GetDBHeader()->State;
  if (state != FSeenCommitState) {
    for (const auto& t : FTableDataList)
      if (t->CursorList().empty()) static_cast<TZDXDiskTableData&>(*t).DropKeptManagers();
    pm.ForgetStoredImages();
    FSeenCommitState = state;
  }
  Work();
}

void TZDXDiskDatabaseData::GetTablesList(std::vector<std::string>& List) {
  std::lock_guard guard(FCSect);
  List.clear();
  if (FTableListFile) FTableListFile->GetTablesList(List);
}

void TZDXDiskDatabaseData::CreateDatabase() {
  std::lock_guard guard(FCSect);
  auto pm = std::make_unique<TZDXDiskPageManager>();
  TZDXReleaseSteps release;
  bool created = false;
  release.Run([&] {
    pm->CreateAndOpenDatabase(FDatabaseName, FPassword, static_cast<std::uint16_t>(FPageSize),
                              static_cast<std::uint16_t>(FPageCountInExtent));
    created = true;
    TZDXSystemDirectory directory(pm.get());
    TZDXActiveSessionsFile sessions(pm.get());
    TZDXTableListFile tables(pm.get());
    directory.CreateDirectory();
    directory.CreateFile(dbftActiveSessionsList, sessions.CreateFile(FMaxSessionCount));
    directory.CreateFile(dbftTablesList, tables.CreateFile());
    directory.SaveDirectory();
    pm->ApplyChanges(ZDXSystemSessionID);
  });
  release.Run([&] { pm->CloseDatabase(); });
  if (release.Failed() && created) {
    // The file was made new above and is not a database: it goes, with any
    // journal of it, so a failed create leaves nothing a later open could take
    // for a database.
    os::IFileSystem& fs = os::FileSystem();
    for (const std::string& path : {FDatabaseName, TZDXDiskEngineJournal::PathFor(FDatabaseName)}) {
      try {
        if (fs.Exists(path)) fs.Remove(path);
      } catch (...) {
      }
    }
  }
  release.Finish();
}

TZDXTableData* TZDXDiskDatabaseData::CreateTableData(TZDXCursor* Cursor) {
  std::lock_guard guard(FCSect);
  // A table object works on the open file's pages.
  if (!FDiskPageManager) throw EZDXException(ZDXErrTableListNilFind);
  auto table = std::make_unique<TZDXDiskTableData>(this);
  table->SetTableName(Cursor->TableName());
  return AddTableData(std::move(table));
}

void TZDXDiskDatabaseData::MarkTransactionBroken(std::int32_t SessionID,
                                                 const std::string& TableName) {
  std::lock_guard guard(FCSect);
  FBrokenTransactions.emplace(SessionID, TableName);
}

bool TZDXDiskDatabaseData::TransactionBroken(const TZDXBaseSession& Session) {
  std::lock_guard guard(FCSect);
  return FBrokenTransactions.count(Session.SessionID()) != 0;
}

void TZDXDiskDatabaseData::CheckTransactionNotBroken(std::int32_t SessionID) {
  std::lock_guard guard(FCSect);
  auto it = FBrokenTransactions.find(SessionID);
  if (it != FBrokenTransactions.end())
    throw EZDXException(ZDXErrDiskTransactionBroken, {it->second});
  auto batch = FBrokenBatches.find(SessionID);
  if (batch != FBrokenBatches.end()) throw EZDXException(ZDXErrDiskBatchBroken, {batch->second});
}

void TZDXDiskDatabaseData::MarkBatchBroken(std::int32_t SessionID, const std::string& TableName) {
  std::lock_guard guard(FCSect);
  FBrokenBatches.emplace(SessionID, TableName);
}

void TZDXDiskDatabaseData::CancelBatchMark(std::int32_t SessionID) {
  std::lock_guard guard(FCSect);
  FBrokenBatches.erase(SessionID);
}

void TZDXDiskDatabaseData::RecoverOutsideTransaction(std::int32_t SessionID) {
  std::lock_guard guard(FCSect);
  if (FBrokenTransactions.count(SessionID) == 0) return;
  const bool inTransaction = std::any_of(FSessionList.begin(), FSessionList.end(), [&](auto* s) {
    return s->SessionID() == SessionID && s->InTransaction();
  });
  if (inTransaction) return;
  // The table locks stay: outside a transaction the session holds only those of
  // the change it is making.
  TZDXDatabaseData::Rollback(SessionID);
  FBrokenTransactions.erase(SessionID);
}

std::int32_t TZDXDiskDatabaseData::GetNewObjectId() {
  std::lock_guard guard(FCSect);
  if (!FDiskPageManager) throw EZDXException(ZDXErrPMObjectIDNotOpened);
  return FDiskPageManager->GetNextObjectID(ZDXObjectIDLockTries, ZDXObjectIDLockDelayMS);
}

void TZDXDiskDatabaseData::Commit(std::int32_t SessionID, bool DoFlushBuffers) {
  std::lock_guard guard(FCSect);
  CheckTransactionNotBroken(SessionID);
  const bool multiUser = FMultiUser && FTableLockManager != nullptr;
  if (multiUser && !FTableLockManager->AddRWLocksBeforeCommit(SessionID))
    throw EZDXException(ZDXErrDatabaseCommitLocks);
  TZDXDatabaseData::Commit(SessionID, DoFlushBuffers);
  // The changes are in the file now: the transaction's locks guard nothing any more,
  // and a failure of what follows must not keep other processes off its tables (an
  // ltX kept for a definitions change would lock out even their opens) until the
  // session rolls back or disconnects.
  TZDXReleaseSteps after;
  // This database's table objects are disk table objects (CreateTableData).
  for (const auto& data : TableDataList())
    after.Run([&] { static_cast<TZDXDiskTableData*>(data.get())->EndTransaction(SessionID); });
  if (DoFlushBuffers) after.Run([&] { FlushBuffers(); });
  if (multiUser) after.Run([&] { ClearTransactionLocks(SessionID); });
  after.Finish();
}

void TZDXDiskDatabaseData::ClearTransactionLocks(std::int32_t SessionID) {
  const std::vector<TZDXTableLockItem> held = FTableLockManager->SessionLocks(SessionID);
  // A release that fails part-way may have let some locks go: the page cache forgets
  // what it trusted under every one of them all the same, and the failure is reported.
  TZDXReleaseSteps release;
  release.Run([&] {
    // False when a lock could not be had or given up (some may be held still): the
    // transaction has not ended, and a second try releases what is left.
    if (!FTableLockManager->ClearTransactionLocks(SessionID))
      throw EZDXException(ZDXErrTableLockUnlock);
  });
  // The page cache trusts what a session cached under its read-write lock on a table
  // until that lock is gone: it must learn of read-write locks the transaction's end
  // released, or it keeps serving pages other processes have changed since.
  TZDXDiskTablePagesCacheManager& cache = FDiskPageManager->TablePagesCacheManager();
  for (const TZDXTableLockItem& item : held) {
    // Likewise of an ltX count kept to the transaction's end, also where the table's
    // object has closed since: the count stays with the session's cache otherwise,
    // and its counters pass for current under a later read-write lock alone.
    if (item.LockType == ltX && item.HeldToTransactionEnd) {
      cache.TableIsXUnlocked(SessionID, item.TransactionTableID);
      continue;
    }
    if (item.LockType != ltRW) continue;
    if (TZDXDiskTableData* table = TableWithLocksFile(item.LocksFilePageNo))
      for (std::int32_t i = 0; i < item.Count; ++i)
        cache.TableIsRWUnlocked(SessionID, table->TableID());
  }
  // Whatever the release managed: trusting less than the locks allow is safe, more not.
  cache.TransactionLocksCleared(SessionID);
  release.Finish();
}

std::string TZDXDiskDatabaseData::TransactionTableName(std::int32_t SessionID) {
  if (!FMultiUser || !FTableLockManager) return {};
  for (const TZDXTableLockItem& item : FTableLockManager->SessionLocks(SessionID)) {
    if (item.LockType != ltXIRW && item.LockType != ltRW && !item.HeldToTransactionEnd) continue;
    if (TZDXDiskTableData* table = TableWithLocksFile(item.LocksFilePageNo))
      return table->TableName();
  }
  return {};
}

TZDXDiskTableData* TZDXDiskDatabaseData::TableWithLocksFile(std::int32_t LocksFilePageNo) {
  for (const auto& data : TableDataList()) {
    // This database's table objects are disk table objects (CreateTableData).
    auto* table = static_cast<TZDXDiskTableData*>(data.get());
    if (table->TableLocksFile() != nullptr &&
        table->TableLocksFile()->StartPageNo() == LocksFilePageNo)
      return table;
  }
  return nullptr;
}

void TZDXDiskDatabaseData::Rollback(std::int32_t SessionID) {
  std::lock_guard guard(FCSect);
  // Changes and definitions follow the file again before the transaction's locks go:
  // an ltX kept for a definitions change keeps every other session off the table
  // while this process's object still holds the transaction's definitions. A
  // rollback that fails keeps the locks, and the transaction may not commit what is
  // left of it; a release that fails leaves nothing of the transaction pending.
  try {
    TZDXDatabaseData::Rollback(SessionID);
  } catch (...) {
    if (FBrokenTransactions.count(SessionID) == 0)
      FBrokenTransactions.emplace(SessionID, TransactionTableName(SessionID));
    throw;
  }
  if (FMultiUser && FTableLockManager) ClearTransactionLocks(SessionID);
  FBrokenTransactions.erase(SessionID);
  FBrokenBatches.erase(SessionID);
}

void TZDXDiskDatabaseData::FlushBuffers() {
  std::lock_guard guard(FCSect);
  if (FDiskPageManager && FDiskPageManager->IsOpened())
    FDiskPageManager->DatabaseFile().FlushFileBuffers();
}

void TZDXDiskDatabaseData::TruncateDatabase() {
  std::lock_guard guard(FCSect);
  if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

std::int32_t TZDXDiskDatabaseData::GetDBFileConnectionsCount() {
  std::lock_guard guard(FCSect);
  return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

void TZDXDiskDatabaseData::LockTables() {
  std::lock_guard guard(FCSect);
  if (!FDiskPageManager ||
      !RetryUntilTrue(ZDXTablesLockTries, ZDXTablesLockDelayMS,
                      [&] { return FDiskPageManager->LockTables(); }))
    throw EZDXException(ZDXErrDatabaseTablesLocked);
}

void TZDXDiskDatabaseData::UnlockTables() {
  std::lock_guard guard(FCSect);
  if (!FDiskPageManager || !FDiskPageManager->UnlockTables())
    throw EZDXException(ZDXErrDatabaseTablesUnlock);
}

bool TZDXDiskDatabaseData::GetSuppressDBHeaderErrors() {
  std::lock_guard guard(FCSect);
  return FDiskPageManager && FDiskPageManager->FreeSpaceManager() != nullptr &&
         FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors();
}

void TZDXDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
  std::lock_guard guard(FCSect);
  if (FDiskPageManager && FDiskPageManager->FreeSpaceManager() != nullptr)
    FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}

TZDXTableListFile& TZDXDiskDatabaseData::TableList(const TZDXError& Error) {
  if (!FTableListFile) throw EZDXException(Error);
  return *FTableListFile;
}

namespace {

// Reads the list as every process sees it, changes it and stores the change under
// the system session; a failed change leaves neither the stored list nor the
// list in memory changed.
template <typename Change>
void ChangeTableList(TZDXDiskPageManager& PageManager, TZDXTableListFile& List, Change&& change) {
  List.Load();
  try {
    change();
    List.Save();
    PageManager.ApplyChanges(ZDXSystemSessionID);
  } catch (...) {
    PageManager.CancelChanges(ZDXSystemSessionID);
    try {
      List.Load();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
}

}  // namespace

void TZDXDiskDatabaseData::AddTableToList(std::int32_t TableID, const std::string& TableName,
                                          std::int32_t MetadataFilePageNo,
                                          std::int32_t MostUpdatedFilePageNo,
                                          std::int32_t LocksFilePageNo) {
  std::lock_guard guard(FCSect);
  TZDXTableListFile& list = TableList(ZDXErrTableListNilFind);
  ChangeTableList(*FDiskPageManager, list, [&] {
    list.AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
  });
}

void TZDXDiskDatabaseData::FindTableInList(const std::string& TableName, std::int32_t& TableID,
                                           std::int32_t& MetadataFilePageNo,
                                           std::int32_t& MostUpdatedFilePageNo,
                                           std::int32_t& LocksFilePageNo) {
  std::lock_guard guard(FCSect);
  TZDXTableListFile& list = TableList(ZDXErrTableListNilFind);
  list.Load();
  list.OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
}

void TZDXDiskDatabaseData::RemoveTableFromList(const std::string& TableName) {
  std::lock_guard guard(FCSect);
  TZDXTableListFile& list = TableList(ZDXErrTableListNilRemove);
  ChangeTableList(*FDiskPageManager, list, [&] { list.RemoveTable(TableName); });
}

void TZDXDiskDatabaseData::RenameTableInList(const std::string& TableName,
                                             const std::string& NewTableName) {
  std::lock_guard guard(FCSect);
  TZDXTableListFile& list = TableList(ZDXErrTableListNilRename);
  ChangeTableList(*FDiskPageManager, list, [&] { list.RenameTable(TableName, NewTableName); });
}
