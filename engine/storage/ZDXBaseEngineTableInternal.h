// Helpers shared by the files of the table object (TZDXTableData): the session
// a cursor works in and scoped holds of the table's lock and of a cursor's saved
// position. Internal to the table object's implementation.
//
// Thread safety: TZDXTableLock takes the database lock for its scope; the others
// touch only the cursor they are given.
#pragma once

#include <cstdint>

#include "engine/storage/ZDXBaseCursor.h"
#include "engine/storage/ZDXBaseEngine.h"
#include "engine/storage/ZDXBaseSession.h"

namespace zdxtable {

// The session id a cursor works in; -2 (the engine's own) without a cursor.
inline std::int32_t SessionOf(const TZDXCursor* Cursor) {
  return Cursor != nullptr && Cursor->Session() != nullptr ? Cursor->Session()->SessionID() : -2;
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

// A saved cursor position, restored (unless kept) and freed on every way out.
class SavedPosition {
 public:
  explicit SavedPosition(TZDXCursor* Cursor)
      : cursor_(Cursor), pos_(Cursor != nullptr ? Cursor->SavePosition() : nullptr) {}
  ~SavedPosition() {
    if (pos_ == nullptr) return;
    if (restore_) cursor_->RestorePosition(pos_);
    cursor_->FreePosition(pos_);
  }
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;
  // The cursor keeps where it is now: the position is only freed.
  void KeepNewPosition() { restore_ = false; }

 private:
  TZDXCursor* cursor_;
  void* pos_;
  bool restore_ = true;
};

}  // namespace zdxtable
