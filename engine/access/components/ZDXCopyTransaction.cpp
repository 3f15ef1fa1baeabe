/*
 * Guards the destination database's transaction: db_ is set only while this object's own
 * transaction is open, every method does nothing once it is nullptr, and the destructor rolls back
 * what was not committed.
 */
#include "engine/access/components/ZDXCopyTransaction.h"

#include <exception>
#include <string>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseSession.h"

namespace {

// The message of a failure, for a report that names it beside another.
std::string MessageOf(const std::exception_ptr& Failure) {
  try {
    if (Failure) std::rethrow_exception(Failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace

TZDXCopyTransaction::TZDXCopyTransaction(TZDXTable& Dest) {
  TZDXDatabase* db = Dest.Database();
  // An in-memory, temporary or unconnected destination, or a database already in a transaction,
  // leaves db_ null.
  if (db == nullptr || Dest.InMemory() || Dest.Temporary() || !db->Connected() || db->InTransaction()) return;
  db_ = db;
  Start();
}

TZDXCopyTransaction::~TZDXCopyTransaction() {
  if (db_ == nullptr) return;
  try {
    db_->Rollback();
  } catch (const std::exception&) {
    // The failure that led here is what the caller hears.
  }
}

void TZDXCopyTransaction::Start() {
  try {
    db_->StartTransaction();
  } catch (const std::exception&) {
    // A failed start leaves db_ null, so the records that follow are written one by one.
    db_ = nullptr;
  }
}

void TZDXCopyTransaction::Commit() {
  if (db_ == nullptr) return;
  db_->Commit(true);
  // Cleared only after the commit succeeds; when the commit throws, the destructor rolls back.
  db_ = nullptr;
}

void TZDXCopyTransaction::CommitAfterFailure() {
  // Taken before the commit, because inside the catch below the current exception is the commit's
  // own.
  const std::exception_ptr failure = std::current_exception();
  try {
    Commit();
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrCopyNotKept, {MessageOf(failure), std::string(e.what())});
  }
}

bool TZDXCopyTransaction::Broken() const {
  return db_ != nullptr && db_->Handle() != nullptr && db_->Handle()->TransactionBroken();
}

void TZDXCopyTransaction::Restart() {
  if (db_ == nullptr) return;
  db_->Rollback();
  Start();
}

void TZDXCopyTransaction::CommitAndRestart() {
  if (db_ == nullptr) return;
  db_->Commit(true);
  Start();
}
