// TZDXLocalCursor: opening, structure operations, navigation, views and BLOB
// streams. The editing operations are in ZDXLocalCursorEdit.cpp.
#include "engine/storage/local/ZDXLocalCursor.h"

#include <cstring>
#include <memory>

#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseFieldData.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXLocalBLOBStream.h"
#include "engine/storage/local/ZDXLocalCursorInternal.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/text/CaseMap.h"

using zdxlocal::DatabaseLock;
using zdxtable::SessionOf;
using zdxtable::TableLock;

TZDXLocalCursor::TZDXLocalCursor() = default;

TZDXLocalCursor::~TZDXLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor reports nothing; the table object has let the cursor go.
  }
}

// Resets only the three fields this class adds, then lets the base class reset its own state;
// nothing here closes the table or its BLOB streams.
void TZDXLocalCursor::Renew() noexcept {
  FTableData = nullptr;
  FDatabaseData = nullptr;
  FDiscardBLOBWrites = false;
  TZDXCursor::Renew();
}

// --- Database and table object ---------------------------------------------------------

TZDXDatabaseData& TZDXLocalCursor::ReloadDatabaseData() {
  // Asked at every open: a virtual call where a cast to the local session would
  // search the class hierarchy each time.
  FDatabaseData = FSession != nullptr ? FSession->CursorDatabaseData() : nullptr;
  // FDatabaseData is left null when there is no session or the session gives no database, so a
  // later check of FDatabaseData sees the failed reload.
  if (FDatabaseData == nullptr) throw EZDXException(ZDXErrLocalNotConnected, {FTableName});
  return *FDatabaseData;
}

// The one accessor for operations that need an attached table object: it raises
// ZDXErrLocalNotOpen, with the table name, instead of handing out a null reference.
TZDXTableData& TZDXLocalCursor::Table() const {
  if (FTableData == nullptr) throw EZDXException(ZDXErrLocalNotOpen, {FTableName});
  return *FTableData;
}

// LockTable and UnlockTable pass this number to the table's locks as the owner of the lock.
std::int32_t TZDXLocalCursor::SessionID() const {
  return SessionOf(this);
}

// InTransaction and MultiUser answer false when no session is set; the two table tests below
// answer false when no table object is attached.
bool TZDXLocalCursor::InTransaction() const {
  return FSession != nullptr && FSession->InTransaction();
}

bool TZDXLocalCursor::MultiUser() const {
  return FSession != nullptr && FSession->MultiUser();
}

bool TZDXLocalCursor::IsAppendOnlyTable() const {
  return FTableData != nullptr && FTableData->AppendOnly();
}

bool TZDXLocalCursor::IsTableInFile() const {
  return FTableData != nullptr && FTableData->StoredInFile();
}

// Called after AddIndex, DeleteIndex and DeleteAllIndexes. The index list is copied (Assign) while
// the constraint list is shared. The due flag is cleared because the copy is now current.
void TZDXLocalCursor::RefreshIndexAndConstraintDefs() {
  TZDXTableData& table = Table();
  FIndexDefsDue = false;
  FIndexDefs.Assign(table.IndexManager()->IndexDefs());
  FConstraintDefs.Share(table.ConstraintManager()->SharedConstraintDefs());
}

// The state every open ends in: before the first record, no BLOB streams, and a record bitmap made
// for the attached table. The index list is emptied and marked due, so ReadDueIndexDefs or
// GetIndexDefs reads it on first need. FIsOpen is set last.
void TZDXLocalCursor::AttachOpened() {
  FirstPosition = true;
  LastPosition = false;
  FIndexDefs.Clear();
  FIndexDefsDue = true;
  FBLOBStreams.clear();
  FRecordBitmap = NewRecordBitmap(FTableData);
  FIsOpen = true;
}

// The due flag is cleared even when the table or its index manager is absent, so a missing manager
// is not asked again on every call.
void TZDXLocalCursor::ReadDueIndexDefs() {
  FIndexDefsDue = false;
  if (FTableData == nullptr || FTableData->IndexManager() == nullptr) return;
  // Read as the open would have: under the lock the table's writers hold.
  DatabaseLock lock(*FTableData->DatabaseData());
  FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
}

void TZDXLocalCursor::OpenAttached(TZDXTableData& Table) {
  // Attached before it opens: a failed open is undone by CloseTable, which also
  // frees a disk table object no cursor uses.
  FTableData = &Table;
  // The repairing flag is handed over before OpenTable, so the table's open already sees it.
  FTableData->SetIsRepairing(FIsRepairing);
  FTableData->OpenTable(this);
  AttachOpened();
}

// Unlike OpenAttached, this takes the database lock itself, takes FDatabaseData from the given
// table rather than from the session, and reads the field definitions after attaching. A null
// table raises ZDXErrLocalNotOpen.
void TZDXLocalCursor::OpenTable(TZDXTableData* aTableData) {
  if (aTableData == nullptr) throw EZDXException(ZDXErrLocalNotOpen, {FTableName});
  DatabaseLock lock(*aTableData->DatabaseData());
  FDatabaseData = aTableData->DatabaseData();
  FTableData = aTableData;
  FTableData->OpenTable(this);
  AttachOpened();
  InternalInitFieldDefs();
}

// --- Table structure -------------------------------------------------------------------

// The structure operations' common frame: the table object of the cursor's
// name (NoTable when the database gives none) runs Operation, and the cursor is
// closed afterwards, also when it fails.
void TZDXLocalCursor::RunOnTableObject(TZDXDatabaseData& Database, const TZDXError& NoTable,
                                       const std::function<void(TZDXTableData&)>& Operation) {
  // A null result from the database becomes the caller's own error, so each structure operation
  // reports its own failure.
  TZDXTableData* table = Database.FindOrCreateTableData(this);
  if (table == nullptr) throw EZDXException(NoTable, {FTableName});
  RunOnTableObject(*table, Operation);
}

// CloseTable runs on both paths. For a table in a file that can free the table object through
// FreeIfNoCursorsConnected. In design mode for an in-memory or temporary cursor it deletes the
// table, as CloseTable shows.
void TZDXLocalCursor::RunOnTableObject(TZDXTableData& Table, const std::function<void(TZDXTableData&)>& Operation) {
  FTableData = &Table;
  try {
    Operation(*FTableData);
  } catch (...) {
    try {
      // A failing close inside the handler is swallowed, so the bare throw below re-raises the
      // operation's exception.
      CloseTable();
    } catch (...) {
      // The operation's error is the one reported.
    }
    throw;
  }
  CloseTable();
}

void TZDXLocalCursor::CreateTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                  TZDXConstraintDefs& ConstraintDefs) {
  // Replace is true here, so an existing table of the same name is deleted first. CreateNewTable
  // passes false and fails on an existing name.
  CreateTableAs(true, FieldDefs, IndexDefs, ConstraintDefs);
}

void TZDXLocalCursor::CreateNewTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                     TZDXConstraintDefs& ConstraintDefs) {
  CreateTableAs(false, FieldDefs, IndexDefs, ConstraintDefs);
}

namespace {

// Before any lookup: a list matches a longer name by its first 255 bytes.
void CheckTableNameLength(const std::string& TableName) {
  // The name is checked for length only. For example, with a limit of 255 a 256-byte name fails
  // before any database is looked up.
  if (TableName.size() > ZDXMaxNameLength)
    throw EZDXException(ZDXErrLocalTableNameTooLong,
                        {TableName, static_cast<std::int32_t>(ZDXMaxNameLength)});
}

}  // namespace

void TZDXLocalCursor::CreateTableAs(bool Replace, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                    TZDXConstraintDefs& ConstraintDefs) {
  // Order: name check, database, lock, close, existence test, optional delete, then creation. The
  // lock is held from the existence test through the creation.
  CheckTableNameLength(FTableName);
  TZDXDatabaseData& db = ReloadDatabaseData();
  DatabaseLock lock(db);
  // The cursor lets go of any table object it holds before the old table may be deleted and a new
  // one made under the same name.
  CloseTable();
  if (db.TableExists(FTableName)) {
    if (!Replace) throw EZDXException(ZDXErrTableListExists, {FTableName});
    DeleteTable();
  }
  // Stays null when FindOrCreateTableData fails, so the handler below has nothing to free in that
  // case.
  TZDXTableData* made = nullptr;
  try {
    RunOnTableObject(db, ZDXErrLocalCreateNoTable, [&](TZDXTableData& table) {
      made = &table;
      table.CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
    });
  } catch (...) {
    // An in-memory or temporary database lists its table objects: one whose
    // making failed goes, else it would stand half made and refuse its name.
    if (made != nullptr && !db.StoredInFile()) db.FreeTableData(made);
    // The table object is freed only for databases not stored in a file; the error is re-raised
    // either way.
    throw;
  }
}

void TZDXLocalCursor::OpenNewTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                   TZDXConstraintDefs& ConstraintDefs) {
  // Both paths check the name first. The file path does so again inside CreateNewTable.
  CheckTableNameLength(FTableName);
  TZDXDatabaseData& db = ReloadDatabaseData();
  // A file's tables are listed in it: they are made by the list's own steps.
  if (db.StoredInFile()) {
    // The file path makes and opens the table in two steps, each taking the database lock by
    // itself; the path below does all of it under one lock.
    CreateNewTable(FieldDefs, IndexDefs, ConstraintDefs);
    OpenTableByFieldDefs(FieldDefs, IndexDefs, ConstraintDefs);
    return;
  }
  DatabaseLock lock(db);
  // Same error as CreateNewTable gives for an existing name, so callers see one error for both
  // paths.
  if (db.TableExists(FTableName)) throw EZDXException(ZDXErrTableListExists, {FTableName});
  TZDXTableData* table = db.CreateTableData(this);
  try {
    // The definitions are handed to the table object by this call. On failure the object is freed
    // before the error goes on, so the database does not keep a half-made entry.
    table->CreateTableTakingFieldDefs(this, FieldDefs, IndexDefs, ConstraintDefs);
  } catch (...) {
    db.FreeTableData(table);
    throw;
  }
  // Attaches and opens without InternalInitFieldDefs, unlike OpenTable.
  OpenAttached(*table);
}

void TZDXLocalCursor::DeleteTable() {
  // The database is reloaded from the session and locked before the cursor closes, so the
  // existence test and the delete run under one lock.
  TZDXDatabaseData& db = ReloadDatabaseData();
  DatabaseLock lock(db);
  CloseTable();
  // A table not listed raises ZDXErrLocalDeleteNotListed before any table object is looked up or
  // made.
  if (!db.TableExists(FTableName)) throw EZDXException(ZDXErrLocalDeleteNotListed, {FTableName});
  RunOnTableObject(db, ZDXErrLocalDeleteNoTable, [&](TZDXTableData& table) {
    // The session forgets the last autoincrement values it drew for the table.
    if (FSession != nullptr && table.FieldManager() != nullptr) {
      const TZDXFieldDefs& defs = table.FieldManager()->FieldDefs();
      for (std::int32_t i = 0; i < defs.Count(); ++i)
        FSession->DeleteObject(defs.GetDef(i)->ObjectID());
    }
    // Read before DeleteTable, while FTableData still points at a live object. For a table not in
    // a file, FTableData is then cleared, so RunOnTableObject's CloseTable takes its no-table
    // branch and only clears streams and definitions.
    const bool disk = IsTableInFile();
    table.DeleteTable(this, false);
    // Other engines' table objects go with their table (their database frees them).
    if (!disk) FTableData = nullptr;
  });
}

// There are two paths: an open in-memory or temporary table of this same database is emptied
// directly; anything else is looked up and emptied through RunOnTableObject.
void TZDXLocalCursor::EmptyTable() {
  TZDXDatabaseData& db = ReloadDatabaseData();
  DatabaseLock lock(db);
  // A table of memory that this cursor has open is listed (it can be neither
  // dropped nor renamed while open) and is the object to empty: neither needs
  // looking up again. A table in a file is looked up under the lock, as its
  // emptying takes the table object anew.
  TZDXTableData* open = FTableData != nullptr && !FTableData->StoredInFile() && FTableData->DatabaseData() == &db
                            ? FTableData
                            : nullptr;
  // The open table is taken before this call, because CloseTable sets FTableData to null.
  CloseTable();
  if (open != nullptr) {
    // Its emptying asks the cursor only for its session: the cursor, closed, is
    // not attached to it again only to be closed once more.
    open->EmptyTable(this);
    return;
  }
  // Only the look-up path tests the listing; the direct path above skips it.
  if (!db.TableExists(FTableName)) throw EZDXException(ZDXErrLocalEmptyNotListed, {FTableName});
  RunOnTableObject(db, ZDXErrLocalEmptyNoTable, [&](TZDXTableData& table) { table.EmptyTable(this); });
}

void TZDXLocalCursor::RenameTable(const std::string& NewTableName) {
  // The new name is checked before anything else; the old name was checked when the cursor was set
  // up or created.
  CheckTableNameLength(NewTableName);
  TZDXDatabaseData& db = ReloadDatabaseData();
  DatabaseLock lock(db);
  CloseTable();
  if (!db.TableExists(FTableName)) throw EZDXException(ZDXErrLocalRenameNotListed, {FTableName});
  // Compared without case: renaming "orders" to "Orders" skips the existence test, which would
  // find the table itself, while a new name that differs in more than case must be free.
  if (text::UpperCase(NewTableName) != text::UpperCase(FTableName) && db.TableExists(NewTableName))
    throw EZDXException(ZDXErrLocalRenameExists, {NewTableName});
  // Only the exact same name is refused; "orders" to "Orders" passes this test as a change of
  // case.
  if (NewTableName == FTableName) throw EZDXException(ZDXErrLocalRenameItself, {FTableName});
  RunOnTableObject(db, ZDXErrLocalRenameNoTable,
                   [&](TZDXTableData& table) { table.RenameTable(NewTableName, this); });
  // Set only after the rename succeeded; a failed rename leaves the cursor with its old name, and
  // closed.
  FTableName = NewTableName;
}

// The field manager is used without a null check: callers reach this only with an attached, opened
// table.
void TZDXLocalCursor::InternalInitFieldDefs() {
  TZDXTableData& table = Table();
  // The table's current lists, not copies: a change of the table's definitions
  // makes new lists there, and this cursor keeps the ones it opened with. Taking
  // them (and making the visible list) is done under the lock the writers hold.
  DatabaseLock lock(*table.DatabaseData());
  const TZDXBaseFieldManager& fields = *table.FieldManager();
  FFieldDefs.Share(fields.SharedFieldDefs());
  // While a projection is being set, the visible list is left as it is, and the buffer layout
  // below is computed with it.
  if (!FSettingProjection) FVisibleFieldDefs.Share(fields.SharedVisibleFieldDefs());
  // Runs after both field lists are in place, so the layout is built from the lists just taken.
  InitRecordBufferLayout();
  FConstraintDefs.Share(table.ConstraintManager()->SharedConstraintDefs());
}

void TZDXLocalCursor::OpenTableByFieldDefs(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                           TZDXConstraintDefs& ConstraintDefs) {
  // Same as the overload below with no definition step.
  OpenTableByFieldDefs(FieldDefs, IndexDefs, ConstraintDefs, nullptr);
}

void TZDXLocalCursor::OpenTableByFieldDefs(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                           TZDXConstraintDefs& ConstraintDefs,
                                           const std::function<void()>& MakeDefinitions) {
  // A cursor already open returns at once: a second open neither reloads the database nor checks
  // the definitions given.
  if (FIsOpen) return;
  TZDXDatabaseData& db = ReloadDatabaseData();
  DatabaseLock lock(db);
  TZDXTableData* table = db.FindTableData(this);
  if (table == nullptr) {
    // Table not found. A file database gets a new table object. Memory and temporary databases
    // make the table only in design mode and raise ZDXErrLocalOpenNoTable otherwise.
    if (db.StoredInFile()) {
      // The disk table object finds the stored table when it opens.
      table = db.CreateTableData(this);
    } else {
      if (!FIsDesignMode) throw EZDXException(ZDXErrLocalOpenNoTable, {FTableName});
      table = db.CreateTableData(this);
      try {
        // MakeDefinitions, when given, runs before the table is created. A failure in it or in the
        // creation frees the new object.
        if (MakeDefinitions) MakeDefinitions();
        table->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
      } catch (...) {
        db.FreeTableData(table);
        throw;
      }
    }
  }
  OpenAttached(*table);
}

// Besides the definition lists, this drops the record bitmap and the filter expression. The
// visible list is kept while a projection is being set, as in InternalInitFieldDefs.
void TZDXLocalCursor::FreeDefinitions() {
  SetAsideRecordBitmap();
  SetFilterExpression(nullptr);
  FFieldDefs.Clear();
  if (!FSettingProjection) FVisibleFieldDefs.Clear();
  FIndexDefsDue = false;
  FIndexDefs.Clear();
  FConstraintDefs.Clear();
}

// Without a table object only the local state goes. The stream list is cleared without writing
// anything, as there is no table to write to.
void TZDXLocalCursor::CloseTable() {
  if (FTableData == nullptr) {
    FBLOBStreams.clear();
    FreeDefinitions();
    return;
  }
  TZDXDatabaseData* db = FTableData->DatabaseData();
  // Held through the stream closes, the table's close and the freeing of the object.
  DatabaseLock lock(*db);
  // The streams are closed while the table is still attached, so that their
  // user streams' closes reach it; nothing they hold is stored any more.
  FDiscardBLOBWrites = true;
  // With the discard flag set, CloseBLOBEntry neither writes stream contents into the record
  // buffer nor clears caches. If a close fails, the flag is reset, the remaining streams are
  // dropped, and the table stays attached.
  try {
    ClearBLOBStreams(false);
  } catch (...) {
    FDiscardBLOBWrites = false;
    FBLOBStreams.clear();
    throw;
  }
  FDiscardBLOBWrites = false;
  TZDXTableData* table = FTableData;
  // Detached before the table's close runs, so anything it calls back sees a cursor with no table.
  FTableData = nullptr;
  TZDXReleaseSteps release;
  release.Run([&] {
    table->CloseTable(this);
    // A design-mode cursor on an in-memory or temporary table deletes the table when it closes;
    // otherwise the object is freed only if no other cursor uses it.
    if (FIsDesignMode && (FInMemory || FTemporary)) {
      table->DeleteTable(this, true);
    } else {
      table->FreeIfNoCursorsConnected();
    }
  });
  // Definitions are freed between Run and Finish of the release steps.
  FreeDefinitions();
  release.Finish();
}

// --- Locks -------------------------------------------------------------------------------

void TZDXLocalCursor::LockTableData() {
  // Each lock method raises its own error when no table object is attached, so a caller can tell
  // which call ran without a table.
  if (FTableData == nullptr) throw EZDXException(ZDXErrLocalLockTableDataNil);
  FTableData->Lock();
}

void TZDXLocalCursor::UnlockTableData() {
  if (FTableData == nullptr) throw EZDXException(ZDXErrLocalUnlockTableDataNil);
  FTableData->Unlock();
}

bool TZDXLocalCursor::LockTable(TZDXLockType LockType, std::int32_t TryCount, std::int32_t Delay,
                                bool AllowXIRWAfterSIRW) {
  if (FTableData == nullptr) throw EZDXException(ZDXErrLocalLockTableNil);
  // The answer comes straight from the table object: false when it did not get the lock within
  // TryCount tries spaced by Delay.
  return FTableData->LockTable(SessionID(), LockType, TryCount, Delay, AllowXIRWAfterSIRW);
}

bool TZDXLocalCursor::UnlockTable(TZDXLockType LockType, bool IgnoreIfNoLock) {
  if (FTableData == nullptr) throw EZDXException(ZDXErrLocalUnlockTableNil);
  return FTableData->UnlockTable(SessionID(), LockType, IgnoreIfNoLock);
}

// --- Definitions ---------------------------------------------------------------------------

void TZDXLocalCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  // Forwarded to the attached table. The cursor's own field lists are not refreshed here.
  Table().RenameField(FieldName, NewFieldName);
}

// Read afresh from the index manager on every call. Without a table or index manager it returns
// whatever the cursor holds, which is empty right after AttachOpened.
TZDXIndexDefs& TZDXLocalCursor::GetIndexDefs() {
  if (FTableData != nullptr && FTableData->IndexManager() != nullptr) {
    FIndexDefsDue = false;
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
  }
  return FIndexDefs;
}

void TZDXLocalCursor::AddIndex(TZDXIndexDef& IndexDef) {
  // SettleIndexDefs runs first, so the duplicate test below uses the cursor's list as it stands
  // after that call.
  SettleIndexDefs();
  if (FIndexDefs.GetDefByName(IndexDef.Name()) != nullptr)
    throw EZDXException(ZDXErrLocalAddIndexExists, {IndexDef.Name()});
  // A duplicate name is refused against the cursor's list before the table is asked. The list is
  // refreshed afterwards, so the new index shows at once.
  Table().AddIndex(IndexDef, this);
  RefreshIndexAndConstraintDefs();
}

void TZDXLocalCursor::DeleteIndex(const std::string& Name) {
  SettleIndexDefs();
  const TZDXMetaObjectDef* def = FIndexDefs.GetDefByName(Name);
  if (def == nullptr) throw EZDXException(ZDXErrLocalDeleteIndexNotFound, {Name});
  // The table deletes by the definition's ObjectID; the name only serves to find it in the
  // cursor's list.
  Table().DeleteIndex(def->ObjectID(), this);
  RefreshIndexAndConstraintDefs();
  // The active index may be gone.
  SetIndexName(FIndexName);
}

void TZDXLocalCursor::DeleteAllIndexes() {
  Table().DeleteAllIndexes(this);
  RefreshIndexAndConstraintDefs();
  // Setting the active index name again makes the cursor let go of an index that no longer exists.
  SetIndexName(FIndexName);
}

// Turns visible-field names into table-field names. A table-field name stays; a visible-only name
// becomes the name of the table field it references; an unknown name or a reference out of range
// stays as given. Example: visible "Total" referencing field 3 becomes table field 3's name.
std::vector<std::string> TZDXLocalCursor::TableFieldNames(
    const std::vector<std::string>& Names) const {
  std::vector<std::string> result = Names;
  for (std::string& name : result) {
    if (FFieldDefs->GetDefNumberByName(name) != -1) continue;
    const std::int32_t visible = FVisibleFieldDefs->GetDefNumberByName(name);
    if (visible == -1) continue;
    const std::int32_t ref = FVisibleFieldDefs->GetDef(visible)->FieldNoReference();
    if (ref >= 0 && ref < FFieldDefs->Count()) name = FFieldDefs->GetDef(ref)->Name();
  }
  return result;
}

std::string TZDXLocalCursor::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                               const std::vector<std::string>& AscDescList,
                                               const std::vector<std::string>& CaseSensitivityList,
                                               bool& IsCreated) {
  std::string name = Table().FindOrCreateIndex(this, TableFieldNames(FieldNamesList), AscDescList,
                                               CaseSensitivityList, IsCreated);
  // Refreshes the cursor's index list, so an index made by this call is visible at once.
  GetIndexDefs();
  return name;
}

bool TZDXLocalCursor::IndexExists(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AscDescList,
                                  const std::vector<std::string>& CaseSensitivityList) {
  // Uses the same name mapping as FindOrCreateIndex, so both accept visible-field names.
  return Table().IndexExists(this, TableFieldNames(FieldNamesList), AscDescList,
                             CaseSensitivityList);
}

// --- Record buffers and values -------------------------------------------------------------

std::int32_t TZDXLocalCursor::TableFieldNo(std::int32_t VisibleFieldNo) const {
  // No range check here: both callers in this file check VisibleFieldNo against the visible list
  // first.
  return FVisibleFieldDefs->GetDef(VisibleFieldNo)->FieldNoReference();
}

// The source number counts in the table's fields when DirectAccess is set, otherwise in the
// visible fields. The destination is always a visible number, mapped through FieldNoReference.
void TZDXLocalCursor::CopyFieldValue(std::int32_t SrcFieldNo, bool DirectAccess,
                                     std::int32_t DestFieldNo, TZDXCursor* DestCursor) {
  const TZDXFieldDefs& srcDefs = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (SrcFieldNo < 0 || SrcFieldNo >= srcDefs.Count())
    throw EZDXException(ZDXErrLocalCopySourceNo, {SrcFieldNo, srcDefs.Count()});
  const TZDXFieldDefs& destVisible = DestCursor->VisibleFieldDefs();
  if (DestFieldNo < 0 || DestFieldNo >= destVisible.Count())
    throw EZDXException(ZDXErrLocalCopyDestNo, {DestFieldNo, destVisible.Count()});
  const TZDXFieldDef& src = *srcDefs.GetDef(SrcFieldNo);
  const std::int32_t srcNo = DirectAccess ? SrcFieldNo : src.FieldNoReference();
  const TZDXFieldDef& destRef = *destVisible.GetDef(DestFieldNo);
  const std::int32_t destNo = destRef.FieldNoReference();
  std::uint8_t* destBuffer = DestCursor->CurrentRecordBuffer();
  // The null test uses the table-field number against this cursor's current buffer. A null source
  // only sets the destination's null bit and copies nothing.
  if (GetNullBit(srcNo, FCurrentRecordBuffer)) {
    SetNullBit(true, destNo, destBuffer);
    return;
  }
  const TZDXFieldDef& dest = *DestCursor->FieldDefs().GetDef(destNo);
  const bool srcBlob = IsBlobBaseFieldType(src.BaseFieldType());
  // Raw bytes are copied only when base type and memory size match and the field is not a BLOB.
  // For example, two fields of one fixed type and equal size copy MemoryDataSize bytes from offset
  // to offset.
  if (src.BaseFieldType() == dest.BaseFieldType() && !srcBlob &&
      src.MemoryDataSize() == dest.MemoryDataSize()) {
    SetNullBit(false, destNo, destBuffer);
    std::memcpy(destBuffer + dest.MemoryOffset(), FCurrentRecordBuffer + src.MemoryOffset(),
                static_cast<std::size_t>(src.MemoryDataSize()));
    return;
  }
  auto* destLocal = dynamic_cast<TZDXLocalCursor*>(DestCursor);
  if (srcBlob && destLocal != nullptr && IsBlobBaseFieldType(dest.BaseFieldType())) {
    // The stored form passes as it is: no decompression on the way.
    TZDXTableData& table = Table();
    TZDXPartialTemporaryBLOBDescriptor descriptor;
    std::uint8_t* data = nullptr;
    // The source's stored BLOB form is taken, written to the destination, then freed, on both the
    // success path and the failure path.
    table.GetDirectBlobData(this, srcNo, FCurrentRecordBuffer, descriptor, data);
    try {
      destLocal->Table().SetDirectBlobData(destLocal, destNo, destBuffer, descriptor, data);
    } catch (...) {
      table.FreeDirectBlobData(this, srcNo, FCurrentRecordBuffer, descriptor, data);
      throw;
    }
    table.FreeDirectBlobData(this, srcNo, FCurrentRecordBuffer, descriptor, data);
    return;
  }
  // Every other case goes through a TZDXVariant, so the destination's SetFieldValue handles
  // conversion.
  TZDXVariant value;
  GetFieldValue(value, SrcFieldNo, DirectAccess);
  DestCursor->SetFieldValue(value, DestFieldNo, false, nullptr);
}

void TZDXLocalCursor::InternalInitRecord(std::uint8_t* RecordBuffer, bool InsertMode) {
  const std::int32_t n = FFieldDefs->Count();
  // One null bit per field, rounded up: 10 fields give (10 + 7) / 8 = 2 bytes, all set to 0xFF so
  // every field starts null.
  const std::size_t bitmap = static_cast<std::size_t>((n + 7) / 8);
  std::memset(RecordBuffer, 0xFF, bitmap);
  // Bytes after the null bitmap, up to the bookmark offset, are zeroed.
  if (static_cast<std::size_t>(FBookmarkOffset) > bitmap)
    std::memset(RecordBuffer + bitmap, 0, static_cast<std::size_t>(FBookmarkOffset) - bitmap);
  // Default values are applied only to inserted records, and never on a temporary cursor.
  if (!FTemporary && InsertMode)
    Table().FieldManager()->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

void TZDXLocalCursor::FreeRecordBuffer(std::uint8_t*& Buffer) {
  // A null buffer is ignored. Otherwise the table drops its BLOB caches for this buffer before the
  // base class frees it.
  if (Buffer == nullptr) return;
  ForgetRecordBuffer(Buffer);
  TZDXCursor::FreeRecordBuffer(Buffer);
}

void TZDXLocalCursor::ForgetRecordBuffer(std::uint8_t* Buffer) {
  // Does nothing when no table object is attached.
  if (FTableData != nullptr) FTableData->ClearBlobsCacheInRecordBuffer(Buffer);
}

// --- Navigation ----------------------------------------------------------------------------

std::int64_t TZDXLocalCursor::GetRecordCount() {
  return Table().GetRecordCount(this);
}

TZDXGetRecordResult TZDXLocalCursor::GetRecordBuffer(TZDXGetRecordMode GetRecordMode) {
  // The table's read takes the table's lock for itself (before any lock of its
  // own, as it would under this one); what follows it is this cursor's alone.
  const TZDXGetRecordResult result = Table().GetRecordBuffer(this, GetRecordMode);
  // After a successful read, the current record ID is written at the bookmark offset. This happens
  // only when the buffer holds at least six bytes from that offset.
  if (result == grrOK && FCurrentRecordBuffer != nullptr && FRecordBufferSize >= FBookmarkOffset + 6)
    WritePageItemID(FCurrentRecordBuffer + FBookmarkOffset, CurrentRecordID);
  return result;
}

TZDXGetRecordResult TZDXLocalCursor::WalkRecords(std::uint8_t* Buffer, TZDXRecordVisitor& Visit) {
  // CanWalkRecords is checked before the table is even required; the table's lock is then held
  // through the whole walk.
  if (!CanWalkRecords()) throw EZDXException(ZDXErrCursorWalkRestricted, {FTableName});
  TZDXTableData& table = Table();
  TableLock lock(table);
  return table.WalkRecords(this, Buffer, Visit);
}

std::int64_t TZDXLocalCursor::CountEqualKeys(std::int32_t IndexID, const std::uint8_t* KeyRecordBuffer,
                                             std::int32_t KeyFieldCount) {
  return Table().CountEqualKeys(this, IndexID, KeyRecordBuffer, KeyFieldCount);
}

void TZDXLocalCursor::SetRecNo(std::int64_t Value) {
  Table().SetRecNo(this, Value);
}

std::int64_t TZDXLocalCursor::GetRecNo() {
  return Table().GetRecNo(this);
}

std::int32_t TZDXLocalCursor::CompareRecordsOrder(const TZDXPageItemID& RecordID1,
                                                  const TZDXPageItemID& RecordID2) {
  // With an active index, both records are read into fresh buffers and compared by the index's
  // columns. Position, current buffer and both buffers are restored or freed on success and on
  // failure.
  if (FIndexID != -1) {
    TZDXTableData& table = Table();
    TableLock lock(table);
    void* position = SavePosition();
    std::uint8_t* current = FCurrentRecordBuffer;
    std::uint8_t* b1 = AllocateRecordBuffer();
    std::uint8_t* b2 = AllocateRecordBuffer();
    std::int32_t result = 0;
    auto restore = [&] {
      RestorePosition(position);
      FreePosition(position);
      FCurrentRecordBuffer = current;
      FreeRecordBuffer(b1);
      FreeRecordBuffer(b2);
    };
    try {
      auto read = [&](const TZDXPageItemID& id, std::uint8_t* buffer) {
        CurrentRecordID = id;
        FirstPosition = false;
        LastPosition = false;
        FCurrentRecordBuffer = buffer;
        // Clearing both position flags makes grmCurrent read the record at CurrentRecordID.
        return GetRecordBuffer(grmCurrent) == grrOK;
      };
      // A first record that cannot be read sorts before the other (-1); an unreadable second one
      // sorts after (1).
      if (!read(RecordID1, b1)) {
        result = -1;
      } else if (!read(RecordID2, b2)) {
        result = 1;
      } else {
        TZDXIndex* index = table.IndexManager()->OpenIndex(FIndexID);
        result = index->CompareRecordBuffersByIndex(b1, b2, index->IndexDef().ColumnCount());
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
    // Any index difference becomes -1 or 1. An index tie, or no active index, falls through to
    // physical order.
    if (result != 0) return result < 0 ? -1 : 1;
  }
  // Physical order: page first, then item. {PageNo 4, PageItemNo 2} against {4, 7} gives -1.
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo)
    return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TZDXLocalCursor::InternalFirst() {
  // Only the flags move here; the next read with them fetches the first record, or the last in
  // InternalLast.
  FirstPosition = true;
  LastPosition = false;
}

void TZDXLocalCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

// --- Views and searches --------------------------------------------------------------------

void TZDXLocalCursor::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                                    const std::vector<std::string>& AscDescList,
                                    const std::vector<std::string>& CaseSensitivityList) {
  // Under the table's lock: the fields' index is found or made and made active. The distinct count
  // equals the number of fields given, and the record bitmap is switched off.
  TZDXTableData& table = Table();
  TableLock lock(table);
  bool created = false;
  const std::string name =
      FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created);
  SetIndexName(name);
  SetDistinctFieldCount(static_cast<std::int32_t>(FieldNamesList.size()));
  DisableRecordBitmap();
}

namespace {

std::unique_ptr<TZDXExpression> NewExpression() {
  std::unique_ptr<TZDXExpression> e = CreateExpression();
  // Raised when no expression service is available, before any parsing or change of the view.
  if (!e) throw EZDXException(ZDXErrLocalNoExpressionServices);
  return e;
}

}  // namespace

void TZDXLocalCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                                      bool PartialKey) {
  // Parsed before the old filter goes: a text that does not parse leaves the view
  // as it was.
  std::unique_ptr<TZDXExpression> e = NewExpression();
  e->ParseForFilter(this, FilterText, CaseInsensitive, PartialKey);
  SetFilterExpression(std::move(e));
  // The record bitmap is switched off whenever the filter changes, here and when filters are
  // removed.
  DisableRecordBitmap();
}

void TZDXLocalCursor::DeactivateFilters() {
  SetFilterExpression(nullptr);
  DisableRecordBitmap();
}

bool TZDXLocalCursor::Locate(const std::string& KeyFields, const rtl::Variant& KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
  // The expression is owned here and freed when Locate returns, success or failure.
  std::unique_ptr<TZDXExpression> e = NewExpression();
  e->ParseForLocate(this, KeyFields, KeyValues, CaseInsensitive, PartialKey);
  return Table().Locate(this, e.get());
}

bool TZDXLocalCursor::FindKey(TZDXSearchCondition SearchCondition) {
  return Table().FindKey(this, SearchCondition);
}

bool TZDXLocalCursor::IsAnyRecordMatchCondition(const std::string& FieldName,
                                                TZDXDataOperator Operator,
                                                const TZDXVariant& Value) {
  std::unique_ptr<TZDXExpression> e = NewExpression();
  // Parsed as a single condition on one field, then searched with the same table Locate as Locate
  // itself.
  e->ParseForIsAnyRecordMatchCondition(this, FieldName, Operator, Value);
  return Table().Locate(this, e.get());
}

// --- BLOB streams --------------------------------------------------------------------------

TZDXLocalBLOBStream* TZDXLocalCursor::BLOBEntry(std::size_t Index,
                                                const TZDXError& NilError) const {
  // An empty slot or a stream of another type raises NilError. Index is not checked: callers loop
  // below the list's size.
  auto* entry = dynamic_cast<TZDXLocalBLOBStream*>(FBLOBStreams[Index].get());
  if (entry == nullptr) throw EZDXException(NilError);
  return entry;
}

// Under the table's lock. Outside multi-user databases, or for tables not in a file, the stream is
// made directly. Otherwise a shared table lock is held around the making.
TZDXStream* TZDXLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit,
                                                      std::int32_t FieldNo,
                                                      TZDXBLOBOpenMode OpenMode,
                                                      bool CanDoGetRecordBuffer) {
  TZDXTableData& table = Table();
  TableLock lock(table);
  auto create = [&]() -> TZDXStream* {
    if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
      throw EZDXException(ZDXErrLocalBlobFieldNo, {FieldNo, FVisibleFieldDefs->Count()});
    if (!FIsOpen) throw EZDXException(ZDXErrLocalBlobNoList);
    const std::int32_t tableNo = TableFieldNo(FieldNo);
    // Only one writable stream per table field: opening for write fails when one is open; read
    // streams may open alongside.
    if (OpenMode != bomRead) {
      for (std::size_t i = 0; i < FBLOBStreams.size(); ++i) {
        TZDXLocalBLOBStream* entry = BLOBEntry(i, ZDXErrLocalBlobNilEntry);
        if (entry->FieldNo() == tableNo && entry->Writable())
          throw EZDXException(ZDXErrLocalBlobAlreadyOpen,
                              {tableNo, FFieldDefs->GetDef(tableNo)->Name()});
      }
    }
    std::unique_ptr<TZDXStream> stream(
        table.InternalCreateBlobStream(this, ToInsert, tableNo, OpenMode));
    // The cursor keeps ownership of the stream and hands back a raw pointer. A null stream from
    // the table comes back as nullptr; a stream of another type is refused.
    if (!stream) return nullptr;
    if (dynamic_cast<TZDXLocalBLOBStream*>(stream.get()) == nullptr)
      throw EZDXException(ZDXErrLocalBlobNilEntry);
    FBLOBStreams.push_back(std::move(stream));
    return FBLOBStreams.back().get();
  };
  if (!(FDatabaseData != nullptr && FDatabaseData->MultiUser() && IsTableInFile())) return create();
  // Shared lock with 2250 tries and delay 40. If it is not got, the answer is nullptr and no
  // stream is made.
  if (!LockTable(ltS, 2250, 40, true)) return nullptr;
  TZDXStream* result = nullptr;
  try {
    bool readable = true;
    // Only for a pure read, when the caller allows it and no stream is open, is the current record
    // read again. If it cannot be read, nullptr comes back without a stream.
    if (!ToInsert && !ToEdit && CanDoGetRecordBuffer && FBLOBStreams.empty()) {
      // The record may have changed in another process since it was read.
      void* position = SavePosition();
      try {
        FirstPosition = false;
        LastPosition = false;
        readable = GetRecordBuffer(grmCurrent) == grrOK;
      } catch (...) {
        RestorePosition(position);
        FreePosition(position);
        throw;
      }
      RestorePosition(position);
      FreePosition(position);
    }
    if (readable) result = create();
  } catch (...) {
    // The shared lock is released on both paths, after the position was restored.
    UnlockTable(ltS, false);
    throw;
  }
  UnlockTable(ltS, false);
  return result;
}

void TZDXLocalCursor::CloseBLOBEntry(std::size_t Index) {
  // The entry leaves the list before anything else runs, so closes started from inside do not find
  // it again.
  std::unique_ptr<TZDXStream> owned = std::move(FBLOBStreams[Index]);
  FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(Index));
  auto* entry = static_cast<TZDXLocalBLOBStream*>(owned.get());
  std::unique_ptr<TZDXStream> user = entry->TakeUserBLOBStream();
  TZDXReleaseSteps release;
  release.Run([&] {
    // Writing back happens only while not discarding, with a table attached and a current buffer.
    // A writable stream's contents go into the record buffer.
    if (!FDiscardBLOBWrites && FTableData != nullptr && FCurrentRecordBuffer != nullptr) {
      if (entry->Writable())
        FTableData->WriteBLOBFieldToRecordBuffer(this, entry->FieldNo(), entry);
      // A stream that changed nothing, a writable one too, lets the field's cache
      // go (a value changed before stays: the table keeps changed caches).
      if (IsTableInFile() && !entry->Modified())
        FTableData->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, entry->FieldNo());
    }
  });
  // The user stream's own close finds its entry gone already.
  user.reset();
  // The user stream goes first, then the entry itself. Finish comes last.
  owned.reset();
  release.Finish();
}

void TZDXLocalCursor::InternalCloseBLOB(std::int32_t FieldNo) {
  TZDXTableData* table = FTableData;
  // The table object's own lock, released by the local guard on every exit, also when a check
  // below throws.
  if (table != nullptr) table->Lock();
  struct Unlock {
    TZDXTableData* t;
    ~Unlock() {
      if (t != nullptr) t->Unlock();
    }
  } unlock{table};
  if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
    throw EZDXException(ZDXErrLocalCloseBlobFieldNo, {FieldNo, FVisibleFieldDefs->Count()});
  if (!FIsOpen) throw EZDXException(ZDXErrLocalCloseBlobNoList);
  const std::int32_t tableNo = TableFieldNo(FieldNo);
  std::size_t i = 0;
  // Every entry of the field is closed, read and write alike.
  while (i < FBLOBStreams.size()) {
    TZDXLocalBLOBStream* entry = BLOBEntry(i, ZDXErrLocalCloseBlobNilEntry);
    if (entry->FieldNo() != tableNo) {
      ++i;
      continue;
    }
    CloseBLOBEntry(i);
    // A user stream freed on the way may have closed further entries: the walk
    // starts again, and every round removes one entry.
    i = 0;
  }
}

// WriteOnly closes writable entries only and skips the others. CloseTable passes false and closes
// all.
void TZDXLocalCursor::ClearBLOBStreams(bool WriteOnly) {
  std::size_t i = 0;
  while (i < FBLOBStreams.size()) {
    TZDXLocalBLOBStream* entry = BLOBEntry(i, ZDXErrLocalClearBlobsNilEntry);
    if (WriteOnly && !entry->Writable()) {
      ++i;
      continue;
    }
    if (std::unique_ptr<TZDXStream> user = entry->TakeUserBLOBStream()) {
      // Freeing the user stream closes its field, which removes the entry.
      user.reset();
      // Closed here only if freeing the user stream left this entry at the same place.
      if (i < FBLOBStreams.size() && FBLOBStreams[i].get() == entry) CloseBLOBEntry(i);
    } else {
      // Nothing else would ever remove an entry without a user stream.
      CloseBLOBEntry(i);
    }
    // Closes may have removed entries in front of this one.
    i = 0;
  }
}

std::int64_t TZDXLocalCursor::LastAutoincValue(std::int32_t FieldNo) {
  // Forwarded to the table with the session, which DeleteTable asks to forget these values.
  return Table().LastAutoincValue(FieldNo, FSession);
}
