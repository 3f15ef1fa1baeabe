// TZDXDiskDatabaseData: the database object of one database file.
//
// Every session of the process that names the same file (by its real path,
// compared exactly) and the same session name shares one such object. The first
// session to connect opens the file, the last one to leave closes it. While open,
// the object owns the page manager, the system files (directory, active-session
// list, table list) and the table lock manager; it hands out session ids (the
// first free session byte in a multi-user database, the lowest id no other session
// of the object has in a single-user one, where the object claims every session byte
// or, when another process holds the file, connects read-only), keeps the table list, hands out
// object ids and adds the multi-user rules to commit and rollback.
//
// Thread safety: every operation takes the database lock (FCSect). Sessions
// connect, disconnect and create databases under the lock of ZDXDatabaseDataList,
// taken before the database lock. Between processes the object relies on the byte
// locks of the session list, the tables byte and the header bytes, each with a
// bounded wait.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/ZDXSecurity.h"
#include "engine/storage/table/ZDXBaseEngine.h"

class TZDXActiveSessionsFile;
class TZDXDatabaseTableLockManager;
class TZDXDiskPageManager;
class TZDXDiskTableData;
class TZDXSystemDirectory;
class TZDXTableListFile;

class TZDXDiskDatabaseData : public TZDXDatabaseData {
 public:
  TZDXDiskDatabaseData();
  // Closes the file when it is still open (errors swallowed), then leaves the list.
  ~TZDXDiskDatabaseData() override;

  bool StoredInFile() const override { return true; }

  // Opens the file for the first session (which then learns RepairNeeded and
  // MultiUser), then gives the session its id. 20235 when the session's MultiUser
  // differs from the object's. A failure to open leaves the file closed.
  void ConnectSession(TZDXBaseSession* Session) override;
  // A session that leaves inside a transaction is rolled back first, so that no later
  // session with its id can inherit its changes or locks; then its session byte (or,
  // for the last single-user session, the claim) is released and it leaves the list.
  // When the rollback fails, its id is not handed out again while the file stays
  // open, and the error is raised. The last session closes the file.
  void DisconnectSession(TZDXBaseSession* Session) override;
  // The names of the table list file (nothing while the file is closed).
  void GetTablesList(std::vector<std::string>& List) override;
  // Writes a new file with an empty directory, session list and table list. The
  // file is closed again afterwards, also on failure.
  void CreateDatabase() override;
  // A new disk table object named after the cursor's TableName, in the list; 20129
  // while the file is not open.
  TZDXTableData* CreateTableData(TZDXCursor* Cursor) override;
  std::int32_t GetNewObjectId() override;
  // 20905 when a change of the session's transaction failed (only a rollback ends
  // it then). Multi-user: every ltXIRW of the session is raised to ltRW first
  // (20233 and nothing written when that fails); the session's pages are written
  // (and flushed with DoFlushBuffers); then the transaction's table locks go, also
  // when the flush failed (the first failure is raised after). A failure raised
  // after the pages were written leaves the changes in the file.
  void Commit(std::int32_t SessionID, bool DoFlushBuffers) override;
  // Also ends the mark of a failed change. The transaction's table locks go after
  // the tables follow the file again; a rollback that fails before keeps them and
  // marks the transaction (only another rollback ends it). While the rollback keeps
  // failing, also at the disconnect (which then keeps the session id), the locks stay
  // until this process closes the file: other processes cannot open a table whose
  // definitions the transaction changed.
  void Rollback(std::int32_t SessionID) override;
  bool TransactionBroken(const TZDXBaseSession& Session) override;
  // A change of TableName failed inside the session's transaction; its pages are
  // mixed with the transaction's earlier ones, so only a rollback can undo it.
  void MarkTransactionBroken(std::int32_t SessionID, const std::string& TableName);
  // A change of TableName failed inside the session's batch update outside a
  // transaction: the batch's earlier changes went with it, so the batch may only
  // be cancelled (CancelBatchMark), not applied.
  void MarkBatchBroken(std::int32_t SessionID, const std::string& TableName);
  void CancelBatchMark(std::int32_t SessionID);
  // 20905 when the session's transaction is marked, 20908 when its batch is.
  void CheckTransactionNotBroken(std::int32_t SessionID);
  // A session marked outside a transaction (a failed change whose undo failed
  // too) has its changes dropped and its tables read again, which tries the undo
  // again and clears the mark; its table locks stay. No session of that id may be
  // in a transaction then, else the mark stays.
  // Errors of the rollback propagate.
  void RecoverOutsideTransaction(std::int32_t SessionID);
  void FlushBuffers() override;

  void TruncateDatabase();
  std::int32_t GetDBFileConnectionsCount();
  // The tables byte, tried 200 times 20 ms apart (20210); its release (20211).
  void LockTables();
  void UnlockTables();
  bool GetSuppressDBHeaderErrors();
  void SetSuppressDBHeaderErrors(bool Value);

  // Table list operations; each saves the list after a change. Without an open
  // table list: 20129, 20130, 20131 for find, remove and rename. Callers that
  // change the list hold the tables byte (LockTables) around the operation. A table
  // is listed with an id drawn for it (GetNewObjectId), never with one a table had
  // before: kept table objects take the same id and locks file page for the same
  // table (TZDXDiskTableData::TKeptManagers).
  void AddTableToList(std::int32_t TableID, const std::string& TableName,
                      std::int32_t MetadataFilePageNo, std::int32_t MostUpdatedFilePageNo,
                      std::int32_t LocksFilePageNo);
  void FindTableInList(const std::string& TableName, std::int32_t& TableID,
                       std::int32_t& MetadataFilePageNo, std::int32_t& MostUpdatedFilePageNo,
                       std::int32_t& LocksFilePageNo);
  void RemoveTableFromList(const std::string& TableName);
  void RenameTableInList(const std::string& TableName, const std::string& NewTableName);

  // Settings (taken from the creating session; after opening, from the file).
  TZDXPassword& Password() { return FPassword; }
  bool Encrypted() const;
  std::int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(std::int32_t Value) { FMaxSessionCount = Value; }
  std::int32_t PageSize() const { return FPageSize; }
  void SetPageSize(std::int32_t Value) { FPageSize = Value; }
  std::int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(std::int32_t Value) { FPageCountInExtent = Value; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The bytes of pages the page cache keeps (0: its default); for the next open.
  std::int64_t CacheBudget() const { return FCacheBudget; }
  void SetCacheBudget(std::int64_t Bytes) { FCacheBudget = Bytes; }

  bool IsOpened() const { return FDiskPageManager != nullptr; }
  bool SingleUserConnected() const { return FSingleUserConnected; }
  // This object's sessions are the only ones that may change the file: a single-user
  // connection holding every session byte (other processes can only connect
  // read-only). Every change it makes is then a change set of its page manager.
  bool SoleWriter() const { return !FMultiUser && FSingleUserConnected; }
  // A single-user connection that met another process's claim on the file: it only
  // reads, while the holder commits and trusts that no one else looks.
  bool ReadsFileHeldElsewhere() const {
    return IsOpened() && !FMultiUser && !FSingleUserConnected;
  }
  // For such a reader: runs Work with the header lock held, so that no commit of the
  // holder is under way, after this object forgot the pages and kept tables it
  // cached when the holder committed since it last looked (the header's commit
  // counter moved). Tables with cursors keep what they have. 20230 when the lock is
  // not had in about 90 s.
  void ReadCommittedState(const std::function<void()>& Work);
  // Present while the file is open.
  TZDXDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
  TZDXDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }
  TZDXActiveSessionsFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }

 private:
  // Ends the session's transaction locks and tells the page cache of the read-write
  // table locks, and the exclusive locks kept for the transaction, that went with them.
  void ClearTransactionLocks(std::int32_t SessionID);
  // A table the session's transaction holds locks on, for the mark of a rollback
  // that failed (empty when no open table object is among them).
  std::string TransactionTableName(std::int32_t SessionID);
  // The table object that has the locks file starting at LocksFilePageNo open, or
  // nullptr.
  TZDXDiskTableData* TableWithLocksFile(std::int32_t LocksFilePageNo);
  void InternalOpenDatabase(TZDXBaseSession* Session, bool Exclusive, bool& RepairNeeded);
  // Never raises: closing is also the clean-up of a failed open.
  void InternalCloseDatabase() noexcept;
  TZDXTableListFile& TableList(const TZDXError& Error);

  std::unique_ptr<TZDXDiskPageManager> FDiskPageManager;
  std::unique_ptr<TZDXSystemDirectory> FSystemDir;
  std::unique_ptr<TZDXActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TZDXTableListFile> FTableListFile;
  std::unique_ptr<TZDXDatabaseTableLockManager> FTableLockManager;
  TZDXPassword FPassword;
  std::int32_t FMaxSessionCount = 0;
  std::int32_t FPageSize = 0;
  std::int32_t FPageCountInExtent = 0;
  std::int64_t FCacheBudget = 0;
  bool FSingleUserConnected = false;
  // The header's commit counter when this object last made sure that what it caches
  // of the file was committed by then (ReadCommittedState).
  std::int32_t FSeenCommitState = 0;
  // Sessions whose transaction only a rollback can end, with the table that failed.
  std::map<std::int32_t, std::string> FBrokenTransactions;
  std::map<std::int32_t, std::string> FBrokenBatches;
  // Single-user ids of sessions that left with changes or marks a rollback could not
  // undo: never handed out again while the file stays open (a multi-user id keeps
  // its session byte for that).
  std::set<std::int32_t> FRetiredSessionIDs;
};
