// TZDXDiskTableData: record changes with their undo on failure, the shared reads of
// a multi-user table, and BLOB streams.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/foundation/ZDXCompressionBLOBStream.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/btree/ZDXTempEnginePageManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"

using zdxtable::InTransaction;
using zdxtable::SessionOf;
using zdxtable::TableLock;

namespace {


}  // namespace

// What a change must put back when it fails.
struct TZDXDiskTableData::TChange {
  struct TSavedBlob {
    std::int32_t FieldNo;
    TZDXPartialTemporaryBLOBDescriptor Descriptor;
    std::vector<std::uint8_t> Data;
  };
  TZDXCursor* Cursor = nullptr;
  std::int32_t SessionID = -1;
  bool InTransaction = false;
  std::vector<TIndexState> Indexes;
  std::uint8_t* Buffer = nullptr;
  std::vector<std::uint8_t> SavedBuffer;
  // Changed BLOB values of the buffer: storing them drops their caches.
  std::vector<TSavedBlob> Blobs;
  TZDXPageItemID RecordID;
};

void TZDXDiskTableData::BeginChange(TChange& Change, TZDXCursor* Cursor) {
  FManagersAsLoaded = false;
  Change.Cursor = Cursor;
  Change.SessionID = SessionOf(Cursor);
  Change.InTransaction = InTransaction(Cursor);
  // A transaction that only a rollback can end takes no further change; outside a
  // transaction what a failed change left is undone first.
  if (Change.SessionID >= 0) {
    if (!Change.InTransaction) {
      // A change outside a batch finds the failed batch given up (its cursor left
      // it without a cancel): the failure was reported, nothing of it is pending.
      if (!Cursor->InBatchUpdate()) DiskDatabase()->CancelBatchMark(Change.SessionID);
      DiskDatabase()->RecoverOutsideTransaction(Change.SessionID);
    }
    DiskDatabase()->CheckTransactionNotBroken(Change.SessionID);
    if (!IsMultiUser()) {
      CheckNoOtherTransaction(Change.SessionID);
      if (Change.InTransaction) FTransactionSessionID = Change.SessionID;
    }
  }
  Change.Indexes = SnapshotIndexes();
  Change.RecordID = Cursor->CurrentRecordID;
  Change.Buffer = Cursor->CurrentRecordBuffer();
  if (Change.Buffer == nullptr) return;
  const std::int32_t size = FRecordManager->RecordBufferSize();
  Change.SavedBuffer.assign(Change.Buffer, Change.Buffer + size);
  if (!FFieldManager->BlobFieldsPresent()) return;
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    if (!IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType())) continue;
    const TZDXDiskBLOBCache* cache = FBlobManager->FindCache(Change.Buffer, i);
    if (cache == nullptr || !cache->Modified) continue;
    TChange::TSavedBlob saved;
    saved.FieldNo = i;
    saved.Descriptor.NumBlocks = cache->NumBlocks;
    saved.Descriptor.UncompressedSize = cache->UncompressedSize;
    saved.Descriptor.CompressedSize = static_cast<std::int64_t>(cache->BlobData.size());
    saved.Data = cache->BlobData;
    Change.Blobs.push_back(std::move(saved));
  }
}

void TZDXDiskTableData::FailChange(TChange& Change) noexcept {
  if (Change.InTransaction) {
    // Earlier statements of the transaction share the change set.
    DiskDatabase()->MarkTransactionBroken(Change.SessionID, FTableName);
  } else {
    try {
      CancelChanges(Change.SessionID, false);
      RestoreIndexes(Change.Indexes);
      InternalLoadMostUpdated(Change.SessionID, true);
    } catch (...) {
      // What is cached no longer matches the file: only a rollback of the session
      // may end this.
      DiskDatabase()->MarkTransactionBroken(Change.SessionID, FTableName);
    }
    // The batch's earlier changes were dropped with the failed one: applying the
    // rest would report them stored.
    if (Change.Cursor != nullptr && Change.Cursor->InBatchUpdate())
      DiskDatabase()->MarkBatchBroken(Change.SessionID, FTableName);
  }
  if (Change.Cursor != nullptr) Change.Cursor->CurrentRecordID = Change.RecordID;
  if (Change.Buffer == nullptr || Change.SavedBuffer.empty()) return;
  // The buffer as the caller gave it: its stored BLOB ids and its changed values,
  // so that the same change can be tried again.
  std::memcpy(Change.Buffer, Change.SavedBuffer.data(), Change.SavedBuffer.size());
  for (TChange::TSavedBlob& blob : Change.Blobs) {
    try {
      FBlobManager->SetDirectBlobInfoFromRecordBuffer(Change.SessionID, Change.Buffer,
                                                      blob.FieldNo, blob.Descriptor,
                                                      blob.Data.data());
    } catch (...) {
      SetNullBit(true, blob.FieldNo, Change.Buffer);
    }
  }
}

void TZDXDiskTableData::PrepareBlobs(std::int32_t SessionID, std::uint8_t* Buffer, bool ToInsert) {
  if (!FFieldManager->BlobFieldsPresent()) return;
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXFieldDef& def = *defs.GetDef(i);
    if (!IsBlobBaseFieldType(def.BaseFieldType())) continue;
    const TZDXPageItemID id = FBlobManager->GetBlobID(Buffer, i);
    if (id.PageNo == 0 || id.PageNo == -1) continue;
    TZDXDiskBLOBCache* cache = FBlobManager->FindCache(Buffer, i);
    const bool changed = cache != nullptr && cache->Modified;
    if (ToInsert) {
      // A new record owns its BLOBs: an id the buffer took over from another record
      // (a copied record) is never deleted or shared; its value is stored anew.
      if (!changed && !GetNullBit(i, Buffer)) {
        FBlobManager->ReadBlob(SessionID, Buffer, i);
        cache = FBlobManager->FindCache(Buffer, i);
        if (cache != nullptr) cache->Modified = true;
      }
      WritePageItemID(Buffer + def.MemoryOffset(), TZDXPageItemID{0, 0});
    } else if (!changed && GetNullBit(i, Buffer)) {
      // A value set to NULL without a changed value: the stored one goes with the
      // update, instead of staying allocated with no record naming it.
      TZDXPartialTemporaryBLOBDescriptor empty;
      FBlobManager->SetDirectBlobInfoFromRecordBuffer(SessionID, Buffer, i, empty, nullptr);
    }
  }
}

void TZDXDiskTableData::FinishChange(TChange& Change) {
  SaveMostUpdated(Change.SessionID);
  if (!Change.Cursor->InBatchUpdate()) ApplyChanges(Change.SessionID, Change.InTransaction);
}

namespace {

void ShowOrHide(TZDXDiskTableData& Table, TZDXCursor* Cursor) {
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  if (bitmap == nullptr || !bitmap->Active()) return;
  if (Table.IsRecordAccepted(Cursor))
    bitmap->ShowRecord(Cursor->CurrentRecordID);
  else
    bitmap->HideRecord(Cursor->CurrentRecordID);
}

// The cursor's temporary indexes brought up to date, and their pages committed
// for the session when one was rebuilt.
void SyncTemporaryIndexes(TZDXBaseIndexManager& Indexes, TZDXPageManager* TemporaryPages,
                          TZDXCursor* Cursor) {
  bool changed = false;
  Indexes.SynchronizeTemporaryIndexes(Cursor, changed);
  if (changed && TemporaryPages != nullptr) TemporaryPages->ApplyChanges(SessionOf(Cursor));
}

}  // namespace

bool TZDXDiskTableData::InsertRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrDiskTableInsertNoManager);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrDiskTableInsertNoBuffer);
  TChange change;
  BeginChange(change, Cursor);
  TZDXTableWork work;
  try {
    if (IsMultiUser()) {
      // The record count and the sequences change from what the file holds now, not
      // from what this session read before another process's commit. Values the
      // cursor drew (or was given) for the record stay covered by the sequence. A
      // file that still holds what this session read or wrote last is not read
      // again: the values drawn since moved the counters in memory only, and stay.
      if (!FileHoldsMostUpdatedCopy(change.SessionID)) InternalLoadMostUpdated(change.SessionID, false);
      const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
      for (std::int32_t i = 0; i < defs.Count(); ++i) {
        if (!IsAutoincAdvancedFieldType(defs.GetDef(i)->AdvancedFieldType()) ||
            GetNullBit(i, buffer))
          continue;
        FFieldManager->UpdateLastAutoinc(nullptr, i, FFieldManager->ReadIntegerField(buffer, i));
      }
      SyncTemporaryIndexes(*FIndexManager, FTemporaryPageManager.get(), Cursor);
      // Where no other session can commit a change of the table, its pages checked
      // against the file once under the lock stay current: the insert works with the
      // table, as a read does, instead of reading every page's state again. Under a
      // transaction's ltXIRW that rests on these:
      // - every writer of the table's records holds ltRW, ltXIRW or ltX on it, none of
      //   which the ltXIRW admits (a commit raises its writer's ltXIRW to ltRW first);
      //   a stored index is added or dropped, and the table emptied, renamed or
      //   dropped, only under ltX, and inside a transaction the writer keeps its
      //   ltXIRW from then to its commit;
      // - the first ltXIRW forgets the state loaded before; the one loaded under it
      //   stays what the file holds but for this session's own changes, which live in
      //   its change set and are found before the shared cache (a state read through
      //   those changes is never recorded, so work begins under none);
      // - a cached page passes only with a stamp naming this table at that state, and
      //   every change of the pages a read or an insert reaches with the table as its
      //   work table (records, BLOBs, the record page index, the indexes) moves the
      //   state: record changes, emptying, index builds and drops, the repair load. A
      //   field rename rewrites only the metadata, which is read with no work table. So
      //   a stamp taken before the lock still names the file's image;
      // - a commit cut short (its writer gone, its locks with it) began before the
      //   lock was granted; its journal is rolled back, by this process before it
      //   reads or writes a page or by any other, to the images the stamps name.
      TZDXDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
      if (cache.CountersStayCurrent(change.SessionID, FTableID)) work.Begin(cache, change.SessionID, FTableID);
    }
    PrepareBlobs(change.SessionID, buffer, true);
    FBlobManager->WriteBlobs(change.SessionID, buffer);
    Fault(1);
    TZDXPageItemID id;
    if (!records->AddRecord(change.SessionID, buffer, id)) {
      FailChange(change);
      return false;
    }
    Cursor->CurrentRecordID = id;
    Fault(2);
    FIndexManager->InsertRecord(Cursor);
    Fault(3);
    FinishChange(change);
  } catch (...) {
    FailChange(change);
    throw;
  }
  ShowOrHide(*this, Cursor);
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  return true;
}

bool TZDXDiskTableData::IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID,
                                                 const std::uint8_t* NewRecordBuffer,
                                                 const std::uint8_t* OldRecordBuffer,
                                                 bool ToInsert,
                                                 const TZDXPageItemID& CurrentRecordID) {
  TableLock lock(*this);
  TZDXTableWork work;
  if (IsMultiUser()) {
    // The trust InsertRecord states, on the same condition: counters loaded under a
    // lock that no other writer's commit of the table passes.
    TZDXDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
    if (cache.CountersStayCurrent(SessionID, FTableID)) work.Begin(cache, SessionID, FTableID);
  }
  return TZDXTableData::IsUniqueConstraintFailed(SessionID, IndexID, NewRecordBuffer,
                                                 OldRecordBuffer, ToInsert, CurrentRecordID);
}

bool TZDXDiskTableData::UpdateRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrDiskTableUpdateNoManager);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrDiskTableUpdateNoBuffer);
  if (IsMultiUser()) InternalLoadMostUpdated(SessionOf(Cursor), false);
  TChange change;
  BeginChange(change, Cursor);
  // The indexes take the old keys from the stored record, whatever the edit buffer
  // holds (another process may have changed the record since it was read).
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(records->RecordBufferSize()), 0);
  {
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = Cursor->CurrentRecordID;
    info.RecordBuffer = stored.data();
    records->GetRecordBuffer(change.SessionID, info);
    if (info.GetRecordResult != grrOK) return false;
  }
  std::uint8_t* editBuffer = Cursor->EditRecordBuffer();
  struct EditBufferBack {
    TZDXCursor* cursor;
    std::uint8_t* buffer;
    ~EditBufferBack() { cursor->SetEditRecordBuffer(buffer); }
  } editBack{Cursor, editBuffer};
  Cursor->SetEditRecordBuffer(stored.data());
  try {
    if (IsMultiUser()) SyncTemporaryIndexes(*FIndexManager, FTemporaryPageManager.get(), Cursor);
    FIndexManager->UpdateRecord(Cursor, true);
    PrepareBlobs(change.SessionID, buffer, false);
    FBlobManager->WriteBlobs(change.SessionID, buffer);
    Fault(1);
    if (!records->UpdateRecord(change.SessionID, buffer, Cursor->CurrentRecordID)) {
      FailChange(change);
      return false;
    }
    Fault(2);
    FIndexManager->UpdateRecord(Cursor, false);
    Fault(3);
    FinishChange(change);
  } catch (...) {
    FailChange(change);
    throw;
  }
  ShowOrHide(*this, Cursor);
  return true;
}

bool TZDXDiskTableData::DeleteRecord(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) throw EZDXException(ZDXErrDiskTableDeleteNoManager);
  const std::int32_t session = SessionOf(Cursor);
  if (IsMultiUser()) {
    InternalLoadMostUpdated(session, false);
    SyncTemporaryIndexes(*FIndexManager, FTemporaryPageManager.get(), Cursor);
  }
  const TZDXPageItemID id = Cursor->CurrentRecordID;

  // Where the cursor stands afterwards: the next record of its view, else the prior.
  bool hasNeighbour = false;
  TZDXPageItemID neighbour;
  {
    void* position = Cursor->SavePosition();
    std::uint8_t* current = Cursor->CurrentRecordBuffer();
    std::vector<std::uint8_t> spare(
        static_cast<std::size_t>(std::max<std::int32_t>(Cursor->RecordBufferSize(), 1)), 0);
    try {
      Cursor->SetCurrentRecordBuffer(spare.data());
      if (TZDXTableData::GetRecordBuffer(Cursor, grmNext) == grrOK) {
        hasNeighbour = true;
      } else {
        Cursor->RestorePosition(position);
        hasNeighbour = TZDXTableData::GetRecordBuffer(Cursor, grmPrior) == grrOK;
      }
      if (hasNeighbour) neighbour = Cursor->CurrentRecordID;
    } catch (...) {
      hasNeighbour = false;
    }
    // The spare buffer's BLOB caches go with it.
    ClearBLOBFieldsInRecordBuffer(spare.data());
    Cursor->RestorePosition(position);
    Cursor->FreePosition(position);
    Cursor->SetCurrentRecordBuffer(current);
    Cursor->CurrentRecordID = id;
  }

  TChange change;
  BeginChange(change, Cursor);
  std::int32_t stateBefore = 0;
  try {
    std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
    if (buffer != nullptr) {
      FBlobManager->ClearBlobsInRecordBuffer(buffer, true);
      // The stored BLOB ids come from the record as stored.
      TZDXNavigationInfo info;
      info.GetRecordMode = grmCurrent;
      info.RecordID = id;
      info.RecordBuffer = buffer;
      records->GetRecordBuffer(session, info);
      if (info.GetRecordResult != grrOK) {
        FailChange(change);
        return false;
      }
      FBlobManager->DeleteBlobs(session, buffer);
    }
    Fault(1);
    FIndexManager->DeleteRecord(Cursor);
    stateBefore = FRecordManager->CacheState();
    TZDXPageItemID drop = id;
    if (!records->DeleteRecord(session, drop)) {
      FailChange(change);
      return false;
    }
    Fault(2);
    Fault(3);
    FinishChange(change);
  } catch (...) {
    FailChange(change);
    throw;
  }
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  if (bitmap != nullptr && bitmap->Active()) {
    bitmap->HideRecord(id);
    if (bitmap->TableState() == stateBefore && !Cursor->IsDistinctApplied())
      bitmap->SetTableState(FRecordManager->CacheState());
  }
  Cursor->LastPosition = false;
  if (hasNeighbour) {
    Cursor->FirstPosition = false;
    Cursor->CurrentRecordID = neighbour;
  } else {
    Cursor->FirstPosition = true;
  }
  return true;
}

// --- Shared reads ------------------------------------------------------------------------

template <typename Inner>
auto TZDXDiskTableData::SharedRead(TZDXCursor* Cursor, const TZDXError* Refused,
                                   bool SyncTemporary, bool WorkWithTable, Inner&& inner)
    -> decltype(inner()) {
  TableLock lock(*this);
  const std::int32_t session = SessionOf(Cursor);
  if (!IsMultiUser()) {
    if (FTransactionSessionID != -1 && session != FTransactionSessionID) {
      if constexpr (std::is_same_v<decltype(inner()), TZDXGetRecordResult>) {
        if (Refused == nullptr) return grrError;
      }
      CheckNoOtherTransaction(session);
    }
    return inner();
  }
  if (!IsOpened()) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  // A read under an ltS its session already holds on this table (a query's grant
  // for its whole run) takes no count of its own: that count would be logical, so
  // no byte and no other process's view of the locks changes without it, and the
  // held ltS (counted in the page cache too) stays for the whole read. It could go
  // only through UnlockTable, which waits for this object's lock that the read
  // holds; a transaction's end gives up no ltS; and what the read runs inside
  // (filters, look-ups of other tables) takes and gives back its own counts.
  const bool held = FTableLocksFile != nullptr &&
                    DiskDatabase()->TableLockManager()->HoldsLock(session, ltS, *FTableLocksFile);
  if (!held && !LockTable(session, ltS, ZDXReadTableLockTries, ZDXReadTableLockDelayMS, true)) {
    if constexpr (std::is_same_v<decltype(inner()), TZDXGetRecordResult>) {
      if (Refused == nullptr) return grrError;
    }
    throw EZDXException(*Refused);
  }
  TZDXTableWork work;
  auto finish = [&] {
    if (!held) UnlockTable(session, ltS, false);
  };
  try {
    InternalLoadMostUpdated(session, false);
    if (WorkWithTable) work.Begin(DiskPageManager()->TablePagesCacheManager(), session, FTableID);
    if (SyncTemporary) SyncTemporaryIndexes(*FIndexManager, FTemporaryPageManager.get(), Cursor);
    if constexpr (std::is_void_v<decltype(inner())>) {
      inner();
      finish();
      return;
    } else {
      auto result = inner();
      finish();
      return result;
    }
  } catch (...) {
    try {
      finish();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
}

TZDXGetRecordResult TZDXDiskTableData::GetRecordBuffer(TZDXCursor* Cursor,
                                                       TZDXGetRecordMode GetRecordMode) {
  return SharedRead(Cursor, nullptr, true, true,
                    [&] { return TZDXTableData::GetRecordBuffer(Cursor, GetRecordMode); });
}

TZDXGetRecordResult TZDXDiskTableData::WalkRecords(TZDXCursor* Cursor, std::uint8_t* Buffer,
                                                   TZDXRecordVisitor& Visit) {
  return SharedRead(Cursor, nullptr, true, true,
                    [&] { return TZDXTableData::WalkRecords(Cursor, Buffer, Visit); });
}

bool TZDXDiskTableData::Locate(TZDXCursor* Cursor, TZDXExpression* SearchExpression) {
  return SharedRead(Cursor, &ZDXErrDiskTableLocateLocked, true, true,
                    [&] { return TZDXTableData::Locate(Cursor, SearchExpression); });
}

bool TZDXDiskTableData::FindKey(TZDXCursor* Cursor, TZDXSearchCondition SearchCondition) {
  return SharedRead(Cursor, &ZDXErrDiskTableFindKeyLocked, true, true,
                    [&] { return TZDXTableData::FindKey(Cursor, SearchCondition); });
}

std::int64_t TZDXDiskTableData::CountEqualKeys(TZDXCursor* Cursor, std::int32_t IndexID,
                                               const std::uint8_t* KeyRecordBuffer, std::int32_t KeyFieldCount) {
  return SharedRead(Cursor, &ZDXErrDiskTableRecordCountLocked, true, true, [&] {
    return TZDXTableData::CountEqualKeys(Cursor, IndexID, KeyRecordBuffer, KeyFieldCount);
  });
}

void TZDXDiskTableData::SetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) {
  SharedRead(Cursor, &ZDXErrDiskTableSetRecNoLocked, true, true,
             [&] { TZDXTableData::SetRecNo(Cursor, RecNo); });
}

std::int64_t TZDXDiskTableData::GetRecNo(TZDXCursor* Cursor) {
  return SharedRead(Cursor, &ZDXErrDiskTableGetRecNoLocked, true, true,
                    [&] { return TZDXTableData::GetRecNo(Cursor); });
}

std::int64_t TZDXDiskTableData::InternalGetRecordCount(TZDXCursor* Cursor) {
  return SharedRead(Cursor, &ZDXErrDiskTableRecordCountLocked, false, false, [&] {
    if (!FRecordManager) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
    return FRecordManager->RecordCount();
  });
}

std::int64_t TZDXDiskTableData::GetRecordCount(TZDXCursor* Cursor) {
  if (!Cursor->IsViewRestricted()) return TZDXTableData::GetRecordCount(Cursor);
  // A restricted view is counted by scanning the table into its bitmap, after the
  // record count in memory decides whether there is anything to scan: a read like
  // any other, under ltS with the counters read again.
  return SharedRead(Cursor, &ZDXErrDiskTableRecordCountLocked, true, true,
                    [&] { return TZDXTableData::GetRecordCount(Cursor); });
}

void TZDXDiskTableData::InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) {
  SharedRead(Cursor, &ZDXErrDiskTableInternalSetRecNoLocked, false, true, [&] {
    DiskRecordManager()->SetRecNo(SessionOf(Cursor), RecNo, Cursor->CurrentRecordID);
  });
}

std::int64_t TZDXDiskTableData::InternalGetRecNo(TZDXCursor* Cursor) {
  return SharedRead(Cursor, &ZDXErrDiskTableInternalGetRecNoLocked, false, true, [&] {
    std::int64_t recNo = -1;
    DiskRecordManager()->GetRecNo(SessionOf(Cursor), Cursor->CurrentRecordID, recNo);
    return recNo;
  });
}

// --- BLOBs -------------------------------------------------------------------------------

void TZDXDiskTableData::ClearBlobsCacheInRecordBuffer(std::uint8_t* Buffer) {
  TableLock lock(*this);
  // Asked for a buffer that leaves use (handed back, freed): with no BLOB value
  // cached at all there is nothing of it to drop, and a handle it may still hold
  // is never followed.
  if (!FBlobManager || FBlobManager->CacheCount() == 0) return;
  ClearBLOBFieldsInRecordBuffer(Buffer);
}

void TZDXDiskTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer,
                                                     std::int32_t FieldNo) {
  TableLock lock(*this);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TZDXDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(std::uint8_t* RecordBuffer) {
  TableLock lock(*this);
  if (!FBlobManager || !FFieldManager->BlobFieldsPresent()) return;
  FBlobManager->ClearBlobsInRecordBuffer(RecordBuffer, true);
}

void TZDXDiskTableData::WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                                     TZDXStream* BLOBStream) {
  TableLock lock(*this);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (buffer == nullptr) throw EZDXException(ZDXErrDiskTableInsertNoBuffer);
  auto* stream = dynamic_cast<TZDXLocalBLOBStream*>(BLOBStream);
  // Any other stream is taken as the value's plain bytes, compressed as the field
  // asks.
  std::unique_ptr<TZDXLocalBLOBStream> own;
  if (stream == nullptr) {
    if (BLOBStream == nullptr) throw EZDXException(ZDXErrBlobCacheNil);
    own.reset(static_cast<TZDXLocalBLOBStream*>(
        InternalCreateBlobStream(Cursor, true, FieldNo, bomWrite)));
    BLOBStream->Seek(0, rtl::soBeginning);
    own->SetSize(0);
    if (BLOBStream->Size() > 0) own->CopyFrom(*BLOBStream, BLOBStream->Size());
    stream = own.get();
  }
  if (!stream->Modified()) return;
  const TZDXBLOBDescriptor& d = stream->TemporaryStream().BLOBDescriptor();
  rtl::TStream& stored = stream->TemporaryStream().CompressedStream();
  stored.Seek(0, rtl::soBeginning);
  FBlobManager->CopyBlobFromStreamToRecordBuffer(buffer, FieldNo,
                                                 static_cast<std::int32_t>(d.NumBlocks),
                                                 d.UncompressedSize, stored);
}

TZDXStream* TZDXDiskTableData::InternalCreateBlobStream(TZDXCursor* Cursor, bool,
                                                        std::int32_t FieldNo,
                                                        TZDXBLOBOpenMode OpenMode) {
  TableLock lock(*this);
  const TZDXFieldDef& def = *FFieldManager->FieldDefs().GetDef(FieldNo);
  if (def.BLOBBlockSize() == 0) throw EZDXException(ZDXErrDiskTableBlobBlockSize);
  TZDXBLOBDescriptor d;
  d.BlockSize = def.BLOBBlockSize();
  d.CompressionAlgorithm = def.BLOBCompressionAlgorithm();
  d.CompressionMode = def.BLOBCompressionMode();
  d.StartPosition = 0;
  auto outer = std::make_unique<TZDXTemporaryStream>(FDisableTempFiles);
  std::uint8_t* buffer = Cursor->CurrentRecordBuffer();
  if (OpenMode == bomWrite || buffer == nullptr || GetNullBit(FieldNo, buffer)) {
    d.NumBlocks = 0;
    d.UncompressedSize = 0;
    auto blob = std::make_unique<TZDXCompressedBLOBStream>(*outer, d, true, false);
    return new TZDXLocalBLOBStream(std::move(outer), std::move(blob), Cursor, OpenMode, FieldNo);
  }
  try {
    TZDXPartialTemporaryBLOBDescriptor stored;
    FBlobManager->CopyBlobFromRecordBufferToStream(SessionOf(Cursor), buffer, FieldNo, stored,
                                                   *outer);
    if (stored.UncompressedSize < 0) throw EZDXException(ZDXErrDiskTableBlobSize);
    d.NumBlocks = stored.NumBlocks;
    d.UncompressedSize = stored.UncompressedSize;
    outer->Seek(0, rtl::soBeginning);
    auto blob = std::make_unique<TZDXCompressedBLOBStream>(*outer, d, false, false);
    return new TZDXLocalBLOBStream(std::move(outer), std::move(blob), Cursor, OpenMode, FieldNo);
  } catch (...) {
    FBlobManager->ClearBlobInRecordBuffer(buffer, FieldNo, false);
    throw;
  }
}

void TZDXDiskTableData::GetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                          std::uint8_t* RecordBuffer,
                                          TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                          std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  FBlobManager->GetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo,
                                                  BLOBDescriptor, pBlobData);
}

void TZDXDiskTableData::SetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                          std::uint8_t* RecordBuffer,
                                          TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                          std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  FBlobManager->SetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo,
                                                  BLOBDescriptor, pBlobData);
}

void TZDXDiskTableData::FreeDirectBlobData(TZDXCursor*, std::int32_t FieldNo,
                                           std::uint8_t* RecordBuffer,
                                           TZDXPartialTemporaryBLOBDescriptor&,
                                           std::uint8_t*& pBlobData) {
  TableLock lock(*this);
  // The bytes belong to the field's cache: dropping the cache frees them.
  FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
  pBlobData = nullptr;
}
