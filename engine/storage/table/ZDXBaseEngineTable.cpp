// TZDXTableData: the table object base with its four managers.
#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"

using zdxtable::SavedPosition;
using zdxtable::InTransaction;
using zdxtable::SessionOf;
using zdxtable::TableLock;

TZDXTableData::TZDXTableData(TZDXDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

// The managers are freed explicitly in this order, the field manager first and the record manager
// last, before the members' own destruction.
TZDXTableData::~TZDXTableData() {
  FFieldManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
}

// Every def gets a fresh database-wide object ID, replacing whatever ID it carried.
void TZDXTableData::AssignNewObjectIds(TZDXMetaObjectDefs& Defs) {
  for (std::int32_t i = 0; i < Defs.Count(); ++i)
    Defs.GetDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
}

std::int32_t TZDXTableData::GetCheckedRecordBufferSize() {
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  // A table with no fields is refused unless ZDXDesignModeSeen is set; otherwise the result is the
  // memory record size of the current field defs.
  if (defs.Count() == 0 && !ZDXDesignModeSeen) throw EZDXException(ZDXErrTableNoFields);
  return defs.GetMemoryRecordBufferSize();
}

void TZDXTableData::EmptyIndex(std::int32_t IndexID, std::int32_t SessionID) {
  // Empties one index for the session while holding the table lock.
  TableLock lock(*this);
  FIndexManager->EmptyIndex(SessionID, IndexID);
}

void TZDXTableData::DeleteAllIndexes(TZDXCursor* Cursor) {
  if (!FIndexManager) return;
  // Always deletes the def at position 0, relying on each DeleteIndex taking that def out; the
  // cursor decides whether constraints go with the indexes. Without an index manager there is
  // nothing to delete.
  while (FIndexManager->IndexDefs().Count() > 0)
    DeleteIndex(FIndexManager->IndexDefs().GetIndexDef(0)->ObjectID(), Cursor);
}

void TZDXTableData::EmptyAllIndexes(std::int32_t SessionID) {
  // Without an index manager nothing happens; EmptyTable calls this after resetting auto-increment
  // values.
  if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

std::string TZDXTableData::FindOrCreateIndex(TZDXCursor* Cursor,
                                             const std::vector<std::string>& FieldNamesList,
                                             const std::vector<std::string>& AscDescList,
                                             const std::vector<std::string>& CaseSensitivityList,
                                             bool& IsCreated) {
  // Runs under the table lock with the cursor position saved. The page changes are applied on
  // success and cancelled on any exception, both only outside a transaction.
  TableLock lock(*this);
  SavedPosition position(Cursor);
  const std::int32_t session = SessionOf(Cursor);
  // A temporary index may be made.
  DefinitionsChanged();
  try {
    const std::int32_t id = FIndexManager->FindOrCreateIndex(Cursor, FieldNamesList, AscDescList,
                                                             CaseSensitivityList, IsCreated);
    const TZDXMetaObjectDef* def = FIndexManager->IndexDefs().GetDefByObjectId(id);
    // An ID without a def is raised as an error, which also cancels the changes.
    if (def == nullptr) throw EZDXException(ZDXErrTableIndexIdNotFound, {id});
    // The name is copied out of the def before the changes are applied, and is returned only after
    // ApplyChanges succeeds.
    std::string name = def->Name();
    ApplyChanges(session, InTransaction(Cursor));
    return name;
  } catch (...) {
    CancelChanges(session, InTransaction(Cursor));
    throw;
  }
}

bool TZDXTableData::IndexExists(TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList) {
  TableLock lock(*this);
  // The existing indexes are compared under the cursor's session and against the cursor's field
  // defs.
  return FIndexManager->IsIndexExists(FieldNamesList, AscDescList, CaseSensitivityList,
                                      SessionOf(Cursor), Cursor->FieldDefs());
}

bool TZDXTableData::IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID,
                                             const std::uint8_t* NewRecordBuffer,
                                             const std::uint8_t* OldRecordBuffer, bool ToInsert,
                                             const TZDXPageItemID&) {
  // An empty table cannot fail a uniqueness test, so the index is not even opened. Inserts test
  // the new buffer alone; updates pass both the old and the new buffer.
  if (FRecordManager->RecordCount() <= 0) return false;
  TZDXIndex* index = FIndexManager->OpenIndex(IndexID);
  return ToInsert ? !index->CanInsertRecord(SessionID, NewRecordBuffer)
                  : !index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

std::int64_t TZDXTableData::GetRecordCount(TZDXCursor* Cursor) {
  TableLock lock(*this);
  // An unrestricted view counts directly; a restricted one brings its record bitmap up to date
  // first and counts the bitmap.
  if (!Cursor->IsViewRestricted()) return InternalGetRecordCount(Cursor);
  UpdateRecordBitmap(Cursor);
  return Cursor->RecordBitmap()->GetRecordCount();
}

void TZDXTableData::RebuildTemporaryIndexes(std::int32_t SessionID) {
  if (!FIndexManager) return;
  for (TZDXCursor* cursor : FCursorList) {
    // Only cursors of the given session are synchronized; cursors with no session are skipped, and
    // the changed flag is not used afterwards.
    if (cursor->Session() == nullptr || cursor->Session()->SessionID() != SessionID) continue;
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(cursor, changed);
  }
}

void TZDXTableData::CreateTableTakingFieldDefs(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs,
                                               TZDXIndexDefs& IndexDefs, TZDXConstraintDefs& ConstraintDefs) {
  // The flag makes SetFieldDefs take FieldDefs over instead of copying it; it is cleared on both
  // the normal and the exceptional path.
  FTakeFieldDefs = true;
  try {
    CreateTable(Cursor, FieldDefs, IndexDefs, ConstraintDefs);
  } catch (...) {
    FTakeFieldDefs = false;
    throw;
  }
  FTakeFieldDefs = false;
}

void TZDXTableData::SetFieldDefs(TZDXFieldDefs& Defs) {
  AssignNewObjectIds(Defs);
  if (FTakeFieldDefs)
    FFieldManager->EditFieldDefs().Take(Defs);
  else
    FFieldManager->EditFieldDefs().Assign(Defs);
  // Offsets and the last auto-increment values are recomputed from the new defs, in that order,
  // after the defs change.
  FFieldManager->RecalcFieldOffsets();
  FFieldManager->InitLastAutoIncValues();
}

void TZDXTableData::SetIndexDefs(TZDXIndexDefs& Defs) {
  // IDs come from the database before the index manager builds its defs.
  AssignNewObjectIds(Defs);
  FIndexManager->CreateIndexDefs(Defs);
}

void TZDXTableData::SetConstraintDefs(TZDXConstraintDefs& Defs) {
  AssignNewObjectIds(Defs);
  // Unique and primary-key constraints get the full table name, and not-null and check constraints
  // the name from CutName. Any other type raises before the manager's defs are replaced, though
  // the IDs and the earlier names are already set in Defs.
  for (std::int32_t i = 0; i < Defs.Count(); ++i) {
    TZDXConstraintDef& c = *Defs.GetDef(i);
    switch (c.ConstraintType()) {
      case ctPK:
      case ctUnique:
        static_cast<TZDXConstraintDefUnique&>(c).TableName = FTableName;
        break;
      case ctNotNull:
      case ctCheck:
        static_cast<TZDXColumnConstraintDef&>(c).TableName = CutName(FTableName);
        break;
      default:
        throw EZDXException(ZDXErrTableForeignKey);
    }
  }
  FConstraintManager->EditConstraintDefs().Assign(Defs);
  // Object IDs are linked and automatic names filled only after the new defs are in place.
  FConstraintManager->LinkObjectIds();
  FConstraintManager->FillConstraintAutoNames();
}

void TZDXTableData::InitCursorRecordSizes(TZDXCursor* Cursor) {
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  // Field values start at the first field's memory offset; with no fields the offset is 0, and
  // GetCheckedRecordBufferSize decides whether such a table is allowed.
  Cursor->SetFieldValuesOffset(defs.Count() > 0 ? defs.GetDef(0)->MemoryOffset() : 0);
  Cursor->SetRecordSize(GetCheckedRecordBufferSize());
}

void TZDXTableData::ApplyChanges(std::int32_t SessionID, bool InTransaction) {
  // Inside a transaction the page changes are left pending here; the same holds for CancelChanges.
  if (!InTransaction) FPageManager->ApplyChanges(SessionID);
}

void TZDXTableData::CancelChanges(std::int32_t SessionID, bool InTransaction) {
  if (!InTransaction) FPageManager->CancelChanges(SessionID);
}

void TZDXTableData::DeleteTable(TZDXCursor*, bool DesignMode) {
  // This base refuses the delete only while cursors are open, and not in design mode; nothing else
  // is removed here.
  if (!DesignMode && !FCursorList.empty()) throw EZDXException(ZDXErrTableDeleteOpen, {FTableName});
}

void TZDXTableData::EmptyTable(TZDXCursor* Cursor) {
  // Auto-increment values restart before the indexes are emptied for the cursor's session.
  if (FFieldManager) FFieldManager->InitLastAutoIncValues();
  EmptyAllIndexes(SessionOf(Cursor));
}

void TZDXTableData::RenameTable(const std::string& NewTableName, TZDXCursor*) {
  // Renaming is refused while any cursor has the table open.
  if (!FCursorList.empty()) throw EZDXException(ZDXErrTableRenameOpen, {FTableName});
  FTableName = NewTableName;
}

void TZDXTableData::OpenTable(TZDXCursor* Cursor) {
  // A cursor is appended even if it is already present; CloseTable removes one occurrence.
  FCursorList.push_back(Cursor);
}

void TZDXTableData::CloseTable(TZDXCursor* Cursor) {
  // Removes the cursor from the list if present, then releases its plan cache and scan state
  // whether or not it was listed.
  auto it = std::find(FCursorList.begin(), FCursorList.end(), Cursor);
  if (it != FCursorList.end()) FCursorList.erase(it);
  // The plan holds copies of keys and a record buffer made for this table.
  Cursor->ScanPlanCache()->Release();
  // So does the scan state, with its pages read ahead.
  Cursor->SetRecordScanState(nullptr);
}

void TZDXTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  const std::int32_t no = defs.GetDefNumberByName(FieldName);
  if (no == -1) throw EZDXException(ZDXErrTableRenameFieldNotFound, {FieldName});
  // The new name may match the same field, as with a change of letter case; a match with any other
  // field is refused.
  const std::int32_t other = defs.GetDefNumberByName(NewFieldName);
  // A change of letter case only renames the field itself.
  if (other != -1 && other != no)
    throw EZDXException(ZDXErrTableRenameFieldInUse, {FieldName, NewFieldName});
  FFieldManager->EditFieldDefs().GetDef(no)->SetName(NewFieldName);
  // The index manager gets the name as the field defs now store it, read back after SetName.
  FIndexManager->RenameField(FieldName, FFieldManager->FieldDefs().GetDef(no)->Name());
}

void TZDXTableData::AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) {
  SavedPosition position(Cursor);
  const std::int32_t id = FIndexManager->CreateIndex(Cursor, IndexDef);
  // Temporary indexes, and indexes made through temporary cursors, get no constraint.
  if (IndexDef.Temporary() || (Cursor != nullptr && Cursor->Temporary())) return;
  try {
    // The constraint is added only after CreateIndex succeeded, so there is an index ID to drop if
    // this fails.
    FConstraintManager->AddConstraintFromIndex(IndexDef);
  } catch (...) {
    // A failed addition leaves the table as it was: no index without the
    // constraint that belongs to it. The first error is the one reported.
    try {
      // Errors from the drop are swallowed so that the constraint's error is the one rethrown.
      FIndexManager->DropIndex(SessionOf(Cursor), id);
    } catch (...) {
    }
    throw;
  }
}

void TZDXTableData::DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) {
  if (Cursor == nullptr) {
    // Without a cursor, the index is dropped under session -2 and no constraint is removed.
    FIndexManager->DropIndex(-2, IndexID);
    return;
  }
  const auto* def =
      static_cast<TZDXIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
  // An ID with no def counts as non-temporary, so its constraint is deleted with it unless the
  // cursor is temporary.
  const bool withConstraint = !(def != nullptr && def->Temporary()) && !Cursor->Temporary();
  // The constraint goes only with its index: a drop that fails keeps both.
  FIndexManager->DropIndex(SessionOf(Cursor), IndexID);
  // Reached only when DropIndex returned normally.
  if (withConstraint) FConstraintManager->DeleteConstraintForIndexID(IndexID);
}

// Both per-buffer clear methods do nothing in this base.
void TZDXTableData::ClearBlobsCacheInRecordBuffer(std::uint8_t*) {}

void TZDXTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t*, std::int32_t) {}

void TZDXTableData::ClearBLOBFieldsInRecordBuffer(std::uint8_t* RecordBuffer) {
  // The field loop is skipped when no BLOB fields exist; otherwise each BLOB field is passed to
  // ClearBLOBFieldInRecordBuffer, which does nothing in this base.
  if (!FFieldManager->BlobFieldsPresent()) return;
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType()))
      ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

void TZDXTableData::SetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) {
  TableLock lock(*this);
  // The count also brings a restricted view's bitmap up to date; an empty view leaves the cursor
  // where it is.
  const std::int64_t count = GetRecordCount(Cursor);
  if (count <= 0) return;
  // Out-of-range numbers clamp to the ends: with 10 records, 0 becomes 1 and 15 becomes 10.
  RecNo = std::clamp<std::int64_t>(RecNo, 1, count);
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  const std::int32_t session = SessionOf(Cursor);
  if (Cursor->IsViewRestricted()) {
    TZDXRecordBitmap& bitmap = *Cursor->RecordBitmap();
    // A bitmap not based on an index maps the number straight to a record ID.
    if (!bitmap.IndexBased()) {
      Cursor->CurrentRecordID = bitmap.GetRecordIDByRecNo(RecNo);
      return;
    }
    TZDXKeyPath position;
    bitmap.GetIndexPosByRecNo(Cursor->IndexID(), RecNo, position);
    GetRecordIDByIndexPos(session, Cursor->IndexID(), position, Cursor->CurrentRecordID);
    // The position is cached with the record manager's cache state, so GetRecNo for this record
    // can take it without searching the index while that state holds.
    Cursor->IndexPositionCache()->Store(Cursor->IndexID(), Cursor->CurrentRecordID,
                                        FRecordManager->CacheState(), position);
  } else if (Cursor->IsIndexApplied()) {
    // Without a restricted view, an applied index maps the number to a record ID itself.
    Cursor->CurrentRecordID =
        FIndexManager->OpenIndex(Cursor->IndexID())->GetRecordIDByRecNo(session, RecNo);
  } else {
    InternalSetRecNo(Cursor, RecNo);
  }
}

std::int64_t TZDXTableData::GetRecNo(TZDXCursor* Cursor) {
  TableLock lock(*this);
  // Before-first and after-last positions have no number.
  if (Cursor->FirstPosition || Cursor->LastPosition) return -1;
  // Brings a restricted view's record bitmap up to date on the way.
  if (GetRecordCount(Cursor) == 0) return -1;
  const std::int32_t session = SessionOf(Cursor);
  if (Cursor->IsViewRestricted()) {
    TZDXRecordBitmap& bitmap = *Cursor->RecordBitmap();
    if (!bitmap.IndexBased()) return bitmap.GetRecNoByRecordID(Cursor->CurrentRecordID);
    // The move that reached the record left its position in the cursor's cache, so
    // stepping through a view with record numbers searches no index.
    TZDXKeyPath position;
    // A record the index cannot place yields -1.
    if (!GetIndexPositionOfRecord(session, Cursor->IndexID(), Cursor->CurrentRecordID, position,
                                  Cursor->IndexPositionCache()))
      return -1;
    return bitmap.GetRecNoByIndexPos(Cursor->IndexID(), position);
  }
  if (!Cursor->IsIndexApplied()) return InternalGetRecNo(Cursor);
  // The temporary buffer is sized from the field defs and freed on both the normal and the
  // exceptional path.
  std::uint8_t* buffer = MemoryManager.AllocMemAs<std::uint8_t>(GetCheckedRecordBufferSize());
  try {
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = Cursor->CurrentRecordID;
    info.RecordBuffer = buffer;
    // The current record is read so that the index receives the record's buffer along with its ID.
    ReadRecord(session, info, nullptr, -1);
    std::int64_t recNo = -1;
    // A failed read leaves the result at -1.
    if (info.GetRecordResult == grrOK)
      recNo = FIndexManager->OpenIndex(Cursor->IndexID())
                  ->GetRecNoByRecordID(session, Cursor->CurrentRecordID, buffer);
    MemoryManager.FreeAndNillMem(buffer);
    return recNo;
  } catch (...) {
    MemoryManager.FreeAndNillMem(buffer);
    throw;
  }
}

TZDXGetRecordResult TZDXTableData::GetRecordBuffer(TZDXCursor* Cursor,
                                                   TZDXGetRecordMode GetRecordMode) {
  TableLock lock(*this);
  // An empty table reports EOF before any buffer is made.
  if (FRecordManager->RecordCount() == 0) return grrEOF;
  // The record left behind, for a DISTINCT move to pass every record equal to it.
  struct DistinctBuffer {
    // The guard runs at every exit after the fetch, so the distinct buffer lives through
    // FetchRecord and is then detached and freed.
    TZDXCursor* cursor;
    ~DistinctBuffer() {
      std::uint8_t* buffer = cursor->DistinctRecordBuffer();
      cursor->SetDistinctRecordBuffer(nullptr);
      if (buffer != nullptr) cursor->FreeRecordBuffer(buffer);
    }
  } distinct{Cursor};
  // Only a moving read from a real record sets up a distinct buffer; grmCurrent and the first and
  // last positions fetch without one.
  if (Cursor->IsDistinctApplied() && GetRecordMode != grmCurrent && !Cursor->FirstPosition &&
      !Cursor->LastPosition) {
    Cursor->SetDistinctRecordBuffer(Cursor->AllocateRecordBuffer());
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = Cursor->CurrentRecordID;
    info.RecordBuffer = Cursor->DistinctRecordBuffer();
    FRecordManager->GetRecordBuffer(SessionOf(Cursor), info);
    if (info.GetRecordResult != grrOK) {
      // Another session took the record away: the move passes the key the cursor
      // read it with.
      if (Cursor->CurrentRecordBuffer() == nullptr) return grrError;
      std::memcpy(info.RecordBuffer, Cursor->CurrentRecordBuffer(),
                  static_cast<std::size_t>(Cursor->RecordBufferSize()));
    }
  }
  return FetchRecord(Cursor, GetRecordMode, false);
}

bool TZDXTableData::Locate(TZDXCursor* Cursor, TZDXExpression* SearchExpression) {
  // The null check comes before the lock is taken.
  if (SearchExpression == nullptr) throw EZDXException(ZDXErrTableLocateNoExpression);
  TableLock lock(*this);
  SavedPosition position(Cursor);
  TZDXPageItemID found;
  // Searches with the expression and no key; only on success does KeepNewPosition keep the move.
  if (!ScanForRecord(Cursor, SearchExpression, nullptr, true, true, found, nullptr, false))
    return false;
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  // Unlike FindKey, Locate also reads the found record's buffer.
  GetRecordBuffer(Cursor, grmCurrent);
  position.KeepNewPosition();
  return true;
}

std::int64_t TZDXTableData::CountEqualKeys(TZDXCursor* Cursor, std::int32_t IndexID,
                                           const std::uint8_t* KeyRecordBuffer, std::int32_t KeyFieldCount) {
  TableLock lock(*this);
  // An empty table counts 0 without opening the index.
  if (FRecordManager->RecordCount() == 0) return 0;
  return FIndexManager->OpenIndex(IndexID)->CountEqualKeys(SessionOf(Cursor), KeyRecordBuffer, KeyFieldCount);
}

bool TZDXTableData::FindKey(TZDXCursor* Cursor, TZDXSearchCondition SearchCondition) {
  TableLock lock(*this);
  SavedPosition position(Cursor);
  // The external flag means the key borrows the cursor's key buffer, which this condition never
  // frees.
  TZDXScanSearchCondition key(true);
  key.Condition = SearchCondition;
  key.KeyFieldCount = Cursor->KeyFieldCount();
  key.SetExternalKeyRecordBuffer(Cursor->KeyBuffer(), Cursor->KeyBufferSize());
  key.IndexID = Cursor->IndexID();
  TZDXPageItemID found;
  if (!ScanForRecord(Cursor, nullptr, &key, true, true, found, nullptr, false)) return false;
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  position.KeepNewPosition();
  return true;
}

std::int64_t TZDXTableData::GetBitmapRecNoByIndexPos(std::int32_t IndexID,
                                                     const TZDXKeyPath& IndexPos) {
  // The conversion uses the index's maximum entries per page; FillIndexPosByBitmapRecNo uses the
  // same figure in reverse.
  return IndexPos.GetBitmapRecNoByIndexPosition(
      FIndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage());
}

void TZDXTableData::FillIndexPosByBitmapRecNo(std::int32_t IndexID, TZDXKeyPath& IndexPos,
                                              std::int64_t BitNo) {
  IndexPos.FillItemsByBitmapRecNo(BitNo, FIndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage());
}

std::int32_t TZDXTableData::GetRecordManagerCacheState() {
  return FRecordManager->CacheState();
}

std::int64_t TZDXTableData::LastAutoincValue(std::int32_t, TZDXBaseSession*) {
  // This base keeps no auto-increment values and returns 0.
  return 0;
}

void TZDXTableData::Rollback(std::int32_t SessionID) {
  // Rollback here only synchronizes the session's temporary indexes.
  RebuildTemporaryIndexes(SessionID);
}

std::vector<TZDXTableData::TIndexState> TZDXTableData::SnapshotIndexes() const {
  std::vector<TIndexState> states;
  if (!FIndexManager) return states;
  const TZDXIndexDefs& defs = FIndexManager->IndexDefs();
  // Taken at every change of a record: one allocation, not one per index.
  states.reserve(static_cast<std::size_t>(defs.Count()));
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXIndexDef& d = *defs.GetIndexDef(i);
    // Each entry stores the index's object ID, root page and table state.
    states.push_back({d.ObjectID(), d.RootPageNo(), d.TableState()});
  }
  return states;
}

void TZDXTableData::RestoreIndexes(const std::vector<TIndexState>& Snapshot) {
  if (!FIndexManager) return;
  TZDXIndexDefs& defs = FIndexManager->IndexDefs();
  for (const TIndexState& s : Snapshot) {
    const std::int32_t no = defs.GetDefNumberByObjectId(s.ObjectID);
    // Defs no longer present are skipped; the others get back their root page and table state, and
    // their open index is then closed.
    if (no == -1) continue;
    defs.GetIndexDef(no)->SetRootPageNo(s.RootPageNo);
    defs.GetIndexDef(no)->SetTableState(s.TableState);
    FIndexManager->CloseIndex(s.ObjectID);
  }
}
