// Helpers shared by the files of the table object (TZDXTableData): the session a
// cursor works in and whether it is in a transaction, scoped holds of the table's
// lock and of a cursor's saved position, and the commit of the engines whose
// sessions share one id. Internal to the table objects' implementations.
//
// Thread safety: TZDXTableLock takes the database lock for its scope; the others
// touch only the cursor they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseSession.h"

namespace zdxtable {

// The session id a cursor works in; -2 (the engine's own) without a cursor.
inline std::int32_t SessionOf(const TZDXCursor* Cursor) {
  return Cursor != nullptr && Cursor->Session() != nullptr ? Cursor->Session()->SessionID() : -2;
}

// Whether the cursor's session is in a transaction; False without a cursor.
inline bool InTransaction(const TZDXCursor* Cursor) {
  return Cursor != nullptr && Cursor->Session() != nullptr && Cursor->Session()->InTransaction();
}

// Holds the table's (its database's) lock for a scope.
class TableLock {
 public:
  explicit TableLock(TZDXTableData& Table) : table_(Table) { table_.Lock(); }
  ~TableLock() { table_.Unlock(); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  TZDXTableData& table_;
};

// A cursor position (its position flags and current record), restored on every way
// out unless kept.
class SavedPosition {
 public:
  explicit SavedPosition(TZDXCursor* Cursor) : cursor_(Cursor) {
    if (cursor_ == nullptr) return;
    first_ = cursor_->FirstPosition;
    last_ = cursor_->LastPosition;
    id_ = cursor_->CurrentRecordID;
  }
  ~SavedPosition() {
    if (cursor_ == nullptr || !restore_) return;
    cursor_->FirstPosition = first_;
    cursor_->LastPosition = last_;
    cursor_->CurrentRecordID = id_;
  }
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;
  // The cursor keeps where it is now.
  void KeepNewPosition() { restore_ = false; }

 private:
  TZDXCursor* cursor_;
  bool first_ = false;
  bool last_ = false;
  TZDXPageItemID id_;
  bool restore_ = true;
};

// Commits the tables of a database whose sessions all share one id (in memory,
// temporary): those whose running transaction is Session's, or every table for
// Session nullptr. A table broken by a failed change refuses (Broken) before any
// table has committed. Table has TransactionSession(), TransactionBroken() and
// Commit(SessionID).
template <typename Table>
void CommitSharedIdTables(const std::vector<std::unique_ptr<TZDXTableData>>& Tables,
                          const TZDXBaseSession* Session, std::int32_t SessionID,
                          const TZDXError& Broken) {
  const auto mine = [&](const Table& t) {
    return Session == nullptr || t.TransactionSession() == Session;
  };
  for (const auto& t : Tables) {
    const auto& table = static_cast<const Table&>(*t);
    if (mine(table) && table.TransactionBroken()) throw EZDXException(Broken, {t->TableName()});
  }
  for (const auto& t : Tables) {
    auto& table = static_cast<Table&>(*t);
    if (mine(table)) table.Commit(SessionID);
  }
}

}  // namespace zdxtable
