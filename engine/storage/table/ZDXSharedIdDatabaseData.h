// TZDXSharedIdDatabaseData: the database object of an engine whose sessions all
// share session id 0 (the in-memory engine's "MEMORY", the temporary engine's
// "TEMP"). Such an engine cannot tell its sessions' changes apart by id, so each
// table remembers the session whose transaction it is in: a commit or rollback of
// one session finishes only its own tables, and a table broken by a failed change
// refuses the commit before any table has committed.
//
// Table is the engine's table class; it has a constructor (DatabaseData,
// AllocRecordsBy), TransactionSession(), TransactionBroken(), Commit(SessionID)
// and RollbackSession(Session), and its DeleteTable has the database free it.
//
// Thread safety: every operation takes the database lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/text/CaseMap.h"

template <typename Table>
class TZDXSharedIdDatabaseData : public TZDXDatabaseData {
 public:
  explicit TZDXSharedIdDatabaseData(const char* DatabaseName) { FDatabaseName = DatabaseName; }
  // Deletes every table; one whose deletion fails (cursors still open at
  // shut-down) is freed all the same.
  ~TZDXSharedIdDatabaseData() override {
    while (!FTableDataList.empty()) {
      TZDXTableData* first = FTableDataList.front().get();
      try {
        first->DeleteTable(nullptr, false);
      } catch (...) {
        FreeTableData(first);
      }
    }
  }

  // The table objects are the list of tables: their names are compared where
  // they are, without a copy of the list.
  bool TableExists(const std::string& TableName) override {
    std::lock_guard guard(FCSect);
    return std::any_of(FTableDataList.begin(), FTableDataList.end(),
                       [&](const auto& T) { return text::SameUpperCase(T->TableName(), TableName); });
  }
  TZDXTableData* CreateTableData(TZDXCursor* Cursor) override {
    std::lock_guard guard(FCSect);
    auto table = std::make_unique<Table>(this, 1000);
    table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(table));
  }
  std::int32_t GetNewObjectId() override {
    std::lock_guard guard(FCSect);
    return ++FLastObjectID;
  }
  void Commit(std::int32_t SessionID, bool DoFlushBuffers) override {
    std::lock_guard guard(FCSect);
    zdxtable::CommitSharedIdTables<Table>(FTableDataList, nullptr, SessionID,
                                          ZDXErrMemTransactionBroken);
    TZDXDatabaseData::Commit(SessionID, DoFlushBuffers);
  }
  // Every session has id 0: these finish only the tables Session changed.
  void CommitSession(TZDXBaseSession& Session, bool DoFlushBuffers) override {
    std::lock_guard guard(FCSect);
    zdxtable::CommitSharedIdTables<Table>(FTableDataList, &Session, Session.SessionID(),
                                          ZDXErrMemTransactionBroken);
    TZDXDatabaseData::Commit(Session.SessionID(), DoFlushBuffers);
  }
  void RollbackSession(TZDXBaseSession& Session) override {
    std::lock_guard guard(FCSect);
    for (const auto& t : FTableDataList) static_cast<Table&>(*t).RollbackSession(Session);
  }

  bool TransactionBroken(const TZDXBaseSession& Session) override {
    std::lock_guard guard(FCSect);
    return std::any_of(FTableDataList.begin(), FTableDataList.end(), [&](const auto& T) {
      const auto& table = static_cast<const Table&>(*T);
      return table.TransactionSession() == &Session && table.TransactionBroken();
    });
  }

  std::int32_t LastObjectID() const { return FLastObjectID; }

 private:
  std::int32_t FLastObjectID = 0;
};
