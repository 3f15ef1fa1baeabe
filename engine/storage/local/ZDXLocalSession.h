// TZDXLocalSession: the engine session of one open database component.
//
// The component fills in the settings and connects the session; connecting finds
// the shared database object in ZDXDatabaseDataList ("MEMORY" and "TEMP" name the
// in-memory and temporary databases, any other name a database file, matched by
// its real path compared exactly and by the session name) or makes a disk one,
// and joins it. From then on the session's cursors reach their tables through
// DatabaseData, and its transactions are the database object's commit and
// rollback under the session's id.
//
// Not thread-safe: a session belongs to one thread at a time. Connecting,
// disconnecting and creating a database hold the lock of ZDXDatabaseDataList.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/ZDXSecurity.h"
#include "engine/storage/table/ZDXBaseSession.h"

class TZDXDatabaseData;
class TZDXDiskDatabaseData;

class TZDXLocalSession : public TZDXBaseSession {
 public:
  TZDXLocalSession();
  // Disconnects a connected session (errors swallowed: a leaving session inside a
  // transaction is rolled back).
  ~TZDXLocalSession() override;

  // True while DatabaseData is set.
  bool GetConnected() override;
  TZDXDatabaseData* CursorDatabaseData() const override { return FDatabaseData; }
  // Connect: 20298 for a session password that differs from the stored password
  // of an encrypted file; ReadOnly, Password, PageSize, PageCountInExtent and
  // MaxSessionCount then follow the database object. A failed connect leaves
  // DatabaseData set; disconnecting cleans up. Disconnect: leaves the database
  // object (freeing a disk one that has no session left) and clears DatabaseData.
  void SetConnected(bool Value) override;
  bool GetSuppressDBHeaderErrors() override;
  void SetSuppressDBHeaderErrors(bool Value) override;
  // Writes a new database file from the session's settings; 20092 while a matching
  // database object is in use.
  void CreateDatabase() override;
  // The component works on the file itself.
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string&) override {}
  // Through the connected database object; an unconnected session asks an object
  // that is in use already, else knows no tables.
  void GetTablesList(std::vector<std::string>& List) override;
  bool TableExists(const std::string& TableName) override;
  void StartTransaction() override;
  // 20229 outside a transaction, 20905 for one a statement marked broken; a
  // failing commit leaves the session in its transaction.
  void Commit(bool DoFlushBuffers) override;
  void Rollback() override;
  bool TransactionBroken() override;
  void FlushBuffers() override;

  // On a disk database: those of the database object; otherwise nothing / 0.
  void TruncateDatabase();
  std::int32_t GetDBFileConnectionsCount();

  TZDXDatabaseData* DatabaseData() const { return FDatabaseData; }
  TZDXPassword& Password() { return FPassword; }
  std::int32_t PageSize() const { return FPageSize; }
  void SetPageSize(std::int32_t Value) { FPageSize = Value; }
  std::int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(std::int32_t Value) { FPageCountInExtent = Value; }
  // The bytes of pages the database's page cache keeps (0: the default,
  // TZDXPageManager::DefaultCacheBudget); set by the session that opens the file.
  std::int64_t CacheBudget() const { return FCacheBudget; }
  void SetCacheBudget(std::int64_t Bytes) { FCacheBudget = Bytes; }

  // Whether the list entry serves this session (the list's lock is held).
  bool IsMatchingDatabaseData(TZDXDatabaseData& DatabaseData) const;

 private:
  // The first matching entry of ZDXDatabaseDataList, nullptr when none.
  TZDXDatabaseData* FindDatabaseData() const;
  // A new disk database object from the session's settings, in the list.
  TZDXDiskDatabaseData* NewDiskDatabaseData();
  TZDXDiskDatabaseData* DiskDatabaseData() const;
  void CheckInTransaction() const;
  // 20298 for a password that differs from the stored one of an encrypted file.
  void CheckPassword() const;

  TZDXDatabaseData* FDatabaseData = nullptr;  // not owned
  TZDXPassword FPassword;
  std::int32_t FPageSize;
  std::int32_t FPageCountInExtent;
  std::int64_t FCacheBudget = 0;
};

// The name under which a database file is known in ZDXDatabaseDataList: its real
// path (symbolic links and dot segments resolved, also for a file not yet made).
std::string ZDXDatabaseFileKey(const std::string& FileName);
