// What makes one INSERT, UPDATE or DELETE all or nothing: when a row after the
// first fails (a key taken, a NULL where none may be, a value out of range or of
// the wrong kind), the rows the statement changed before are as they were, and an
// enclosing transaction goes on with its earlier changes.
//
// How the statement's earlier rows are taken back depends on where it runs:
// - inside the session's transaction the statement notes what it changed (the
//   record ids it inserted, the values it overwrote) and puts it back itself, last
//   change first: every state on the way back is one the statement passed through,
//   so no key or constraint refuses it. The transaction's own change set keeps it
//   all until the transaction ends. A temporary table, which deletes no record,
//   takes back its appends instead, each the last one when its turn comes.
// - outside one, in a database file, the statement's batch (BeginBatchUpdate)
//   keeps its rows from the file until it ends; cancelling it takes them back.
// - outside one, in the in-memory and temporary databases, whose tables change at
//   once, the statement runs in a transaction of its own on the table's session,
//   committed when it succeeds and rolled back when it fails.
//
// Undoing a DELETE inside a transaction would insert its rows anew under other
// record ids, so DELETE notes no row: a DELETE that fails inside a transaction
// after it deleted a row (another process's record lock refuses the next one)
// leaves the transaction broken. So does a failed statement whose rows cannot
// all be put back, or one row of which was changed but could not be noted: the
// session's commit is then refused (20905) and only a rollback ends the
// transaction.
//
// Thread safety: the caller's table component, in the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/btree/ZDXPageFormat.h"

class TZDXBaseSession;
class TZDXTable;
namespace data {
class TField;
}

class TZDXStatementUndo {
 public:
  // Starts the statement on Table (open, the table it changes): outside a
  // transaction in the in-memory and temporary databases, the session's
  // transaction of the statement's own starts here.
  explicit TZDXStatementUndo(TZDXTable& Table);
  // A statement left without Succeed or Fail is taken back (errors swallowed).
  ~TZDXStatementUndo();
  TZDXStatementUndo(const TZDXStatementUndo&) = delete;
  TZDXStatementUndo& operator=(const TZDXStatementUndo&) = delete;

  // Before a row is posted: room for noting it, so that noting a row the table
  // has stored cannot fail for want of memory.
  void Reserve();
  // The table stands on the row just inserted. Should noting it fail all the
  // same, the transaction is marked broken.
  void Inserted();
  // A row was deleted: inside a transaction the statement cannot be taken back.
  void Deleted() noexcept;
  // The table, in edit, is about to store new values in Fields: their values now
  // are the ones to put back.
  void Updating(const std::vector<data::TField*>& Fields);

  // The statement succeeded: its own transaction is committed (a commit that fails
  // rolls it back and raises).
  void Succeed();
  // The statement failed: its changes are taken back as far as they can be; what
  // cannot be marks the transaction broken. The failure that led here is what the
  // caller reports; a failure of the undo is not.
  void Fail() noexcept;

 private:
  enum class TMode {
    // Inside the session's transaction: the statement's changes are noted.
    Noted,
    // Outside a transaction in a database file: the caller's batch takes them back.
    Batch,
    // A transaction of the statement's own.
    OwnTransaction,
  };
  struct TSavedValue {
    data::TField* Field;
    bool Null;
    std::string Bytes;
  };
  struct TChange {
    TZDXPageItemID RecordID;
    // Empty for an insert.
    std::vector<TSavedValue> Values;
    bool Insert;
  };

  void UndoNoted() noexcept;
  void MarkBroken() noexcept;

  TZDXTable& FTable;
  TZDXBaseSession* FSession = nullptr;  // not owned
  TMode FMode = TMode::Batch;
  bool FDone = false;
  // A change was made that cannot be noted (a deleted row).
  bool FIrreversible = false;
  std::vector<TChange> FChanges;
};
