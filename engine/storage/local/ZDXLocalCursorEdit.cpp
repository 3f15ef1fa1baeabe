// TZDXLocalCursor: editing records (edit, post, delete, cancel) with the
// inter-process locks of a multi-user disk table and their retries, the checks
// that the stored record is still the one being edited, constraint checks and
// batch updates. Every outcome but a failure of the machinery itself is a result
// code in ErrorCode.
//
// Lock budget of one call (multi-user disk tables only; every table-lock call
// allows ltXIRW after ltSIRW):
//   edit:   table lock ltSIRW (ltXIRW in a transaction), one call of 900 tries
//           100 ms apart; record lock 15 tries 100 ms apart. Held until the post or
//           cancel; released at once when the edit fails.
//   post:   ltRW (ltXIRW in a transaction), 2250 calls of one try, 40 ms apart.
//   delete: ltRW (ltXIRW in a transaction), 900 calls of one try, 100 ms apart;
//           record lock as for an edit.
// Inside a transaction a table lock taken stays until the commit or rollback.
#include <cstring>
#include <exception>
#include <vector>

#include "engine/foundation/ZDXMemory.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/local/ZDXLocalCursorInternal.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Clock.h"

using zdxtable::TableLock;

namespace {

// A copy of a record buffer's bytes, put back on request and freed on every way
// out. The copy shares the buffer's BLOB references; it is never handed to the
// table object, which would drop them.
class RecordCopy {
 public:
  RecordCopy(std::uint8_t* Buffer, std::int32_t Size)
      : buffer_(Buffer),
        size_(static_cast<std::size_t>(Size)),
        copy_(MemoryManager.GetMemAs<std::uint8_t>(Size > 0 ? Size : 1)) {
    std::memcpy(copy_, buffer_, size_);
  }
  ~RecordCopy() { MemoryManager.FreeAndNillMem(copy_); }
  RecordCopy(const RecordCopy&) = delete;
  RecordCopy& operator=(const RecordCopy&) = delete;

  const std::uint8_t* Data() const { return copy_; }
  void PutBack() { std::memcpy(buffer_, copy_, size_); }

 private:
  std::uint8_t* buffer_;
  std::size_t size_;
  std::uint8_t* copy_;
};

}  // namespace

TZDXPageItemID TZDXLocalCursor::BookmarkRecordID() const {
  RequireRecordBuffer();
  return ReadPageItemID(FCurrentRecordBuffer + FBookmarkOffset);
}

void TZDXLocalCursor::WriteBookmark(const TZDXPageItemID& RecordID, std::uint8_t Flag) {
  WritePageItemID(FCurrentRecordBuffer + FBookmarkOffset, RecordID);
  FCurrentRecordBuffer[FBookmarkOffset + ZDXPageItemIDSize] = Flag;
}

void TZDXLocalCursor::RequireRecordBuffer() const {
  if (FCurrentRecordBuffer == nullptr) throw EZDXException(ZDXErrLocalNoRecordBuffer, {FTableName});
}

bool TZDXLocalCursor::RetryLockTable(TZDXLockType LockType, std::int32_t Attempts,
                                     std::uint32_t Sleep) {
  for (std::int32_t i = 0; i < Attempts; ++i) {
    if (LockTable(LockType, 1, 0, true)) return true;
    // Other cursors of this process go on while this one waits for another process.
    FTableData->Unlock();
    rtl::Sleep(Sleep);
    FTableData->Lock();
  }
  return false;
}

bool TZDXLocalCursor::LockRecord(const TZDXPageItemID& RecordID, std::int32_t TryCount,
                                 std::int32_t Delay) {
  return FTableData == nullptr || FTableData->LockRecord(SessionID(), RecordID, TryCount, Delay);
}

void TZDXLocalCursor::UnlockRecord(const TZDXPageItemID& RecordID) {
  if (FTableData != nullptr) FTableData->UnlockRecord(SessionID(), RecordID);
}

void TZDXLocalCursor::InternalEdit() {
  TZDXTableData& table = Table();
  TableLock lock(table);
  FErrorCode = crOK;
  FErrorMessage.clear();
  if (IsAppendOnlyTable()) {
    FErrorCode = crEditTemporary;
    return;
  }
  if (!MultiUser() || !IsTableInFile()) return;
  RequireRecordBuffer();
  const TZDXLockType lockType = InTransaction() ? ltXIRW : ltSIRW;
  if (!LockTable(lockType, 900, 100, true)) {
    FErrorCode = crTableLocked;
    return;
  }
  const TZDXPageItemID id = CurrentRecordID;
  bool recordLocked = false;
  try {
    recordLocked = LockRecord(id, 15, 100);
  } catch (...) {
    TZDXReleaseSteps release;
    release.Keep(std::current_exception());
    release.Run([&] { UnlockTable(lockType, false); });
    release.Finish();
  }
  if (!recordLocked) {
    UnlockTable(lockType, false);
    FErrorCode = crRecordLocked;
    return;
  }
  auto releaseBoth = [&](std::exception_ptr Error) {
    TZDXReleaseSteps release;
    release.Keep(std::move(Error));
    release.Run([&] { UnlockRecord(id); });
    release.Run([&] { UnlockTable(lockType, false); });
    release.Finish();
  };
  try {
    RecordCopy shown(FCurrentRecordBuffer, FRecordBufferSize);
    FirstPosition = false;
    LastPosition = false;
    if (GetRecordBuffer(grmCurrent) != grrOK) {
      FErrorCode = crUpdateDeleted;
      shown.PutBack();
    } else if (!table.FieldManager()->CompareRecordBuffers(shown.Data(), FCurrentRecordBuffer)) {
      FErrorCode = crUpdateModified;
      shown.PutBack();
    }
  } catch (...) {
    releaseBoth(std::current_exception());
  }
  if (FErrorCode != crOK) releaseBoth(nullptr);
}

void TZDXLocalCursor::InternalCancel(bool ToInsert) {
  TZDXTableData& table = Table();
  TableLock lock(table);
  FErrorCode = crOK;
  FErrorMessage.clear();
  ClearBLOBStreams(true);
  if (FCurrentRecordBuffer != nullptr) {
    if (IsTableInFile()) {
      FTableData->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
      if (ToInsert) table.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    } else {
      // The values the abandoned change wrote belong to no stored record: they go
      // with it (a stored record's values stay where they are).
      table.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    }
  }
  if (MultiUser() && !ToInsert && IsTableInFile()) {
    TZDXReleaseSteps release;
    release.Run([&] { UnlockRecord(CurrentRecordID); });
    if (!InTransaction()) release.Run([&] { UnlockTable(ltSIRW, true); });
    release.Finish();
  }
}

void TZDXLocalCursor::InternalPost(bool ToInsert) {
  TZDXTableData& table = Table();
  TableLock lock(table);
  RequireRecordBuffer();
  FErrorCode = crOK;
  FErrorMessage.clear();
  if (!MultiUser()) {
    StoreRecord(ToInsert);
    return;
  }
  const bool disk = IsTableInFile();
  const bool inTransaction = InTransaction();
  const TZDXLockType lockType = inTransaction ? ltXIRW : ltRW;
  if (disk && !RetryLockTable(lockType, 2250, 40)) {
    FErrorCode = crTableLocked;
    return;
  }
  TZDXReleaseSteps release;
  try {
    StoreRecord(ToInsert);
  } catch (...) {
    release.Keep(std::current_exception());
  }
  if (disk) {
    // A post refused for its values keeps the edit's locks, so that the record
    // can be corrected and posted again, or cancelled. The session may hold them
    // no longer (an earlier post that left -4 or -6 released them, or the edit was
    // refused): then there is nothing to release, which is no failure of the post.
    if (!ToInsert && FErrorCode != crPostException) {
      release.Run([&] { UnlockRecord(CurrentRecordID); });
      release.Run([&] { UnlockTable(ltSIRW, true); });
    }
    if (!inTransaction) release.Run([&] { UnlockTable(ltRW, false); });
  }
  release.Finish();
}

void TZDXLocalCursor::AppendRecords(std::uint8_t* Buffer, std::int64_t Count,
                                    const TZDXRecordMaker& MakeRecord) {
  // Record by record the posts take (and, waiting for a lock, leave) the locks
  // themselves: none is held around them here.
  if (MultiUser() || !IsAppendOnlyTable() || !AppendRecordsAtOnce(Buffer, Count, MakeRecord))
    TZDXCursor::AppendRecords(Buffer, Count, MakeRecord);
}

bool TZDXLocalCursor::AppendRecordsAtOnce(std::uint8_t* Buffer, std::int64_t Count,
                                          const TZDXRecordMaker& MakeRecord) {
  TZDXTableData& table = Table();
  TableLock lock(table);
  FErrorCode = crOK;
  FErrorMessage.clear();
  std::uint8_t* const shown = FCurrentRecordBuffer;
  FCurrentRecordBuffer = Buffer;
  TZDXTableData::TAppendResult result = TZDXTableData::arNotTaken;
  try {
    RequireRecordBuffer();
    // What a post does before its insert, once: the records are made without
    // BLOB streams of this cursor, and append-only tables check no constraints.
    FTableData->LoadMostUpdated(SessionID());
    ClearBLOBStreams(true);
    result = table.AppendRecords(this, Count, MakeRecord);
    if (result != TZDXTableData::arNotTaken) {
      FErrorCode = result == TZDXTableData::arAppended ? crOK : crInsertFailed;
      if (Count > 0) WriteBookmark(CurrentRecordID, 3);
    }
  } catch (...) {
    FCurrentRecordBuffer = shown;
    throw;
  }
  FCurrentRecordBuffer = shown;
  return result != TZDXTableData::arNotTaken;
}

void TZDXLocalCursor::StoreRecord(bool ToInsert) {
  TZDXTableData& table = Table();
  if (!ToInsert) {
    CurrentRecordID = BookmarkRecordID();
    FirstPosition = false;
    LastPosition = false;
  }
  try {
    if (ToInsert) {
      FTableData->LoadMostUpdated(SessionID());
      table.FieldManager()->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
    }
    if (!IsAppendOnlyTable())
      table.ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer,
                                                  FEditRecordBuffer, ToInsert, CurrentRecordID,
                                                  true, true);
  } catch (const std::exception& e) {
    // Whatever refused the values (a constraint, an exhausted sequence, a value
    // that does not convert) is the user's to correct: a result, not a crash.
    FErrorCode = crPostException;
    FErrorMessage = e.what();
    return;
  }
  ClearBLOBStreams(true);
  if (ToInsert) {
    const bool inserted = table.InsertRecord(this);
    FErrorCode = inserted ? crOK : crInsertFailed;
    WriteBookmark(CurrentRecordID, 3);
    return;
  }
  RecordCopy edited(FCurrentRecordBuffer, FRecordBufferSize);
  // Once the table object has the buffer, what it leaves there stands: the record
  // as stored, or, after a failed update, the buffer with its changed values given
  // back. The copy's BLOB references are stale by then (storing a changed value
  // drops its cache and replaces the stored one).
  bool handedOver = false;
  try {
    if (GetRecordBuffer(grmCurrent) != grrOK) {
      FErrorCode = crUpdateDeleted;
    } else if (FEditRecordBuffer != nullptr &&
               !table.FieldManager()->CompareRecordBuffers(FEditRecordBuffer,
                                                           FCurrentRecordBuffer)) {
      FErrorCode = crUpdateModified;
    } else {
      edited.PutBack();
      handedOver = true;
      FErrorCode = table.UpdateRecord(this) ? crOK : crUpdateFailed;
    }
  } catch (...) {
    if (!handedOver) edited.PutBack();
    throw;
  }
  if (!handedOver) edited.PutBack();
}

void TZDXLocalCursor::InternalDelete() {
  TZDXTableData& table = Table();
  TableLock lock(table);
  FErrorCode = crOK;
  FErrorMessage.clear();
  if (!MultiUser()) {
    RemoveRecord();
    return;
  }
  const bool disk = IsTableInFile();
  const bool inTransaction = InTransaction();
  const TZDXLockType lockType = inTransaction ? ltXIRW : ltRW;
  if (disk && !RetryLockTable(lockType, 900, 100)) {
    FErrorCode = crTableLocked;
    return;
  }
  // The record locked is the one the caller stands on; the delete moves the
  // cursor to a neighbour.
  const TZDXPageItemID id = CurrentRecordID;
  bool recordLocked = true;
  if (disk) {
    try {
      recordLocked = LockRecord(id, 15, 100);
    } catch (...) {
      TZDXReleaseSteps release;
      release.Keep(std::current_exception());
      release.Run([&] { UnlockTable(lockType, false); });
      release.Finish();
    }
  }
  if (!recordLocked) {
    UnlockTable(lockType, false);
    FErrorCode = crRecordLocked;
    return;
  }
  TZDXReleaseSteps release;
  try {
    RemoveRecord();
  } catch (...) {
    release.Keep(std::current_exception());
  }
  if (disk) {
    release.Run([&] { UnlockRecord(id); });
    if (!inTransaction) release.Run([&] { UnlockTable(ltRW, false); });
  }
  release.Finish();
}

void TZDXLocalCursor::RemoveRecord() {
  TZDXTableData& table = Table();
  if (IsAppendOnlyTable()) {
    FErrorCode = crDeleteTemporary;
    return;
  }
  CurrentRecordID = BookmarkRecordID();
  FirstPosition = false;
  LastPosition = false;
  RecordCopy shown(FCurrentRecordBuffer, FRecordBufferSize);
  try {
    if (GetRecordBuffer(grmCurrent) != grrOK) {
      FErrorCode = crDeleteDeleted;
    } else if (!table.FieldManager()->CompareRecordBuffers(shown.Data(), FCurrentRecordBuffer)) {
      // Field by field, BLOBs by their stored reference: the bytes of a BLOB's
      // cache handle in the buffer say nothing about the stored record.
      FErrorCode = crDeleteModified;
    } else {
      shown.PutBack();
      FErrorCode = table.DeleteRecord(this) ? crOK : crDeleteFailed;
    }
  } catch (...) {
    shown.PutBack();
    throw;
  }
  shown.PutBack();
}

bool TZDXLocalCursor::TakeBackAppend(const TZDXPageItemID& RecordID) {
  if (!IsAppendOnlyTable()) return false;
  TZDXTableData& table = Table();
  TableLock lock(table);
  // The table reads the record's keys into a buffer of its own: the caller's
  // current record buffer keeps what it shows.
  std::vector<std::uint8_t> keys(
      static_cast<std::size_t>(FRecordBufferSize > 0 ? FRecordBufferSize : 1));
  struct Lend {
    std::uint8_t*& buffer;
    std::uint8_t* const shown;
    ~Lend() { buffer = shown; }
  } lend{FCurrentRecordBuffer, FCurrentRecordBuffer};
  FCurrentRecordBuffer = keys.data();
  CurrentRecordID = RecordID;
  return table.TakeBackAppend(this);
}

bool TZDXLocalCursor::IsRecordLocked() {
  TZDXTableData& table = Table();
  TableLock lock(table);
  CurrentRecordID = BookmarkRecordID();
  return FTableData != nullptr && FTableData->IsRecordLocked(SessionID(), CurrentRecordID);
}

bool TZDXLocalCursor::CheckConstraints(bool ToInsert) {
  TZDXTableData& table = Table();
  TableLock lock(table);
  return table.ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer,
                                                     FEditRecordBuffer, ToInsert, CurrentRecordID,
                                                     false, true);
}

void TZDXLocalCursor::BeginBatchUpdate() {
  if (!InTransaction()) FBatchUpdate = true;
}

void TZDXLocalCursor::EndBatchUpdate() {
  if (InTransaction() || !FBatchUpdate) return;
  if (IsTableInFile()) {
    TZDXTableData& table = Table();
    TableLock lock(table);
    try {
      table.ApplyChanges(SessionID(), false);
    } catch (...) {
      // A batch that did not reach the file is thrown away while its caller still
      // holds the table locks it was built under: left behind, the session's next
      // change would apply it over what others have committed since. The commit's
      // error is the one that matters; a cancel that fails as well leaves the
      // cursor in the batch, for its caller's CancelBatchUpdate to try again.
      try {
        table.CancelChanges(SessionID(), false);
        FBatchUpdate = false;
      } catch (...) {
      }
      throw;
    }
  }
  FBatchUpdate = false;
}

void TZDXLocalCursor::CancelBatchUpdate() {
  if (InTransaction() || !FBatchUpdate) return;
  if (IsTableInFile()) {
    TZDXTableData& table = Table();
    TableLock lock(table);
    table.CancelChanges(SessionID(), false);
  }
  FBatchUpdate = false;
}
