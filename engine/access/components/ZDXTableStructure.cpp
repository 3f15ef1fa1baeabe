// TZDXTable: the structure operations of its table (create, delete, empty, rename,
// rename a field, add and delete indexes, the repair open) and the completion and
// checks of the definitions a table is created from.
//
// Every check and every refusal comes before the engine changes anything; a
// failure of the engine operation itself passes through unchanged.
#include <cstring>
#include <functional>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXLockType.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "platform/data/Field.h"

namespace {

// AddIndex waits this long for the exclusive table lock.
constexpr std::int32_t kIndexLockTries = 50;
constexpr std::int32_t kIndexLockDelayMS = 100;

// The indexed size every column but a text or bytes one carries.
constexpr std::int32_t kFixedIndexedSize = 20;

bool IsTextOrBytesDeclaredType(TZDXAdvancedFieldType Type) {
  return IsStringAdvancedFieldType(Type) || IsBytesAdvancedFieldType(Type);
}

// A value whose text is empty stands for NULL of the column's type.
bool HasEmptyText(const TZDXVariant& Value) { return !Value.IsNull() && Value.AsAnsiString().empty(); }

}  // namespace

std::unique_ptr<TZDXLocalCursor> TZDXTable::StructureCursor() {
  auto cursor = std::make_unique<TZDXLocalCursor>();
  cursor->SetSession(Database()->Handle());
  cursor->SetTableName(FTableName);
  cursor->SetInMemory(InMemory());
  cursor->SetTemporary(FTemporary);
  cursor->SetReadOnly(false);
  cursor->SetExclusive(true);
  return cursor;
}

void TZDXTable::CheckNotInTransaction(TZDXCursor& Cursor, const TZDXError& Error, const char* Operation) {
  if (Cursor.Session() != nullptr && Cursor.Session()->InTransaction()) throw EZDXException(Error, {Operation});
}

// --- CreateTable and its steps

void TZDXTable::FixGuidFieldSizes() {
  SetGuidSizes(FieldDefs());
}

void TZDXTable::NormalizeAdvFieldDefs() {
  for (std::int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
    TZDXAdvFieldDef& def = *AdvFieldDefs().Defs(i);
    const TZDXBaseFieldType base = AdvancedToBaseFieldType(def.DataType);
    TZDXVariant& defaultValue = def.DefaultValue();
    if (HasEmptyText(defaultValue)) {
      defaultValue.Clear(base);
    } else {
      bool expression = false;
      try {
        expression = DefaultValueIsExpression(defaultValue);
        if (!expression) defaultValue.Cast(base);
      } catch (const std::exception&) {
        defaultValue.Cast(base);
      }
    }
    for (TZDXVariant* bound : {&def.MinValue(), &def.MaxValue()}) {
      if (HasEmptyText(*bound))
        bound->Clear(base);
      else
        bound->Cast(base);
    }
    const bool sized = IsStringBaseFieldType(base) || base == bftBytes || base == bftVarBytes;
    if (def.Size != 0 && !sized) def.Size = 0;
    if (def.DataType == aftGuid) def.Size = 38;
  }
}

void TZDXTable::CheckAdvFieldDefs() {
  std::int64_t recordSize = 0;
  for (std::int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
    const TZDXAdvFieldDef& def = *AdvFieldDefs().Defs(i);
    if (def.Name.empty()) throw EZDXException(ZDXErrMissingFieldName, {i, FTableName});
    const TZDXBaseFieldType base = AdvancedToBaseFieldType(def.DataType);
    const bool sized = IsTextOrBytesDeclaredType(def.DataType);
    if (def.Size <= 0 && sized)
      throw EZDXException(ZDXErrBadFieldSize, {FTableName, def.Name, BaseFieldTypeName(base), def.Size});
    if (IsBlobAdvancedFieldType(def.DataType) && def.BLOBCompressionAlgorithm != caNone &&
        (def.BLOBCompressionMode < 1 || def.BLOBCompressionMode > 9))
      throw EZDXException(ZDXErrBadBlobCompressionMode, {def.Name, FTableName});
    // Every record buffer holds the whole declared size: a size no record can
    // hold is refused here, before the engine lays out or allocates anything.
    if (!sized) continue;
    const std::int64_t units = static_cast<std::int64_t>(def.Size) + 1;
    const std::int64_t bytes = IsWideStringAdvancedFieldType(def.DataType) ? units * 2 : units;
    recordSize += bytes;
    if (bytes > ZDXMaxRecordSize || recordSize > ZDXMaxRecordSize)
      throw EZDXException(ZDXErrRecordSizeLimit,
                          {FTableName, def.Name, BaseFieldTypeName(base), def.Size, ZDXMaxRecordSize});
  }
}

void TZDXTable::CheckIndexedSizes() {
  for (std::int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
    TZDXAdvIndexDef& adv = *AdvIndexDefs().Defs(i);
    TZDXFieldDefs columns;
    FieldDefsToZDXFieldDefs(FieldDefs(), columns);
    TZDXIndexDef scratch;
    AdvIndexDefToZDXIndexDef(adv, scratch, columns);
    bool rewritten = false;
    for (std::int32_t c = 0; c < scratch.ColumnCount(); ++c) {
      TZDXIndexColumn& column = *scratch.GetIndexColumn(c);
      const TZDXAdvFieldDef* field = AdvFieldDefs().Find(column.FieldName);
      if (column.MaxIndexedSize > 0 &&
          (field == nullptr || IsStringOrBytesAdvancedFieldType(field->DataType)))
        continue;
      if (column.MaxIndexedSize == kFixedIndexedSize) continue;
      column.MaxIndexedSize = kFixedIndexedSize;
      rewritten = true;
    }
    if (rewritten) ZDXIndexDefToAdvIndexDef(scratch, adv);
  }
}

void TZDXTable::PrepareCreate(bool MakeFieldDefs) {
  AddFieldDefsOfDataFields();
  if (AdvFieldDefs().Count() == 0) {
    FixGuidFieldSizes();
    FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    CheckAdvFieldDefs();
  } else {
    NormalizeAdvFieldDefs();
    CheckAdvFieldDefs();
    if (MakeFieldDefs) AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
  }
  if (AdvIndexDefs().Count() == 0)
    IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
  else
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
  CheckIndexedSizes();
  // The index columns are checked against the columns, so the columns are made
  // first; the key constraints then follow the indexes. Without indexes the
  // columns are made once: there is nothing to check them against.
  if (AdvIndexDefs().Count() > 0) {
    TZDXIndexDefs none;
    AdvFieldDefsToZDXFieldDefs(AdvFieldDefs(), ZDXFieldDefs(), none, ZDXConstraintDefs(), FTemporary);
  }
  AdvIndexDefsToZDXIndexDefs(AdvIndexDefs(), ZDXIndexDefs(), ZDXFieldDefs());
  AdvFieldDefsToZDXFieldDefs(AdvFieldDefs(), ZDXFieldDefs(), ZDXIndexDefs(), ZDXConstraintDefs(), FTemporary);
  const TZDXBaseSession* session = Database()->Handle();
  if (session != nullptr && session->InTransaction())
    throw EZDXException(ZDXErrCreateTableInTransaction, {"CreateTable"});
  // Creating never replaces a table with its rows; a caller that means to
  // replace deletes first. The engine's own refusal covers a table another
  // process made after this check.
  if (Database()->Handle()->TableExists(FTableName)) throw EZDXException(ZDXErrTableAlreadyExists, {FTableName});
}

namespace {

// The engine refuses a name it lists with 30395: the table's own message.
template <typename F>
void RefusingAListedName(const std::string& TableName, F&& Create) {
  try {
    Create();
  } catch (const EZDXException& e) {
    if (e.NativeError != ZDXErrTableListExists.Code) throw;
    throw EZDXException(ZDXErrTableAlreadyExists, {TableName});
  }
}

}  // namespace

void TZDXTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  TDBFlagScope flag(*this, 3);
  PrepareCreate(true);
  std::unique_ptr<TZDXLocalCursor> cursor = StructureCursor();
  cursor->SetDisableTempFiles(CursorDisablesTempFiles());
  RefusingAListedName(FTableName,
                      [&] { cursor->CreateNewTable(ZDXFieldDefs(), ZDXIndexDefs(), ZDXConstraintDefs()); });
}

void TZDXTable::CreateTableAndOpen() {
  if (!FTemporary) {
    CreateTable();
    Open();
    return;
  }
  CheckInactive();
  CheckTableName();
  // The database stays held from the checks to the open.
  TDBFlagScope flag(*this, 3);
  PrepareCreate(false);
  FCreateOnOpen = true;
  TZDXReleaseSteps steps;
  steps.Run([&] { RefusingAListedName(FTableName, [&] { Open(); }); });
  FCreateOnOpen = false;
  steps.Finish();
}

// --- the other table operations

void TZDXTable::DeleteTable() {
  Close();
  CheckTableName();
  TDBFlagScope flag(*this, 3);
  std::unique_ptr<TZDXLocalCursor> cursor = StructureCursor();
  CheckNotInTransaction(*cursor, ZDXErrDeleteTableInTransaction, "DeleteTable");
  cursor->DeleteTable();
}

void TZDXTable::EmptyTable() {
  CheckInactive();
  TDBFlagScope flag(*this, 3);
  StructureCursor()->EmptyTable();
}

bool TZDXTable::ShowFreshCursor(bool Emptied) {
  // CreateHandle would choose the index, and the open the master's range.
  if (!Active() || !FIndexName.empty() || MasterSource() != nullptr) return false;
  return ShowFreshHandle(CreateCursor(), Emptied);
}

void TZDXTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  CheckTableName();
  // A table of a blank name could be neither opened nor named again.
  CheckTableName(NewTableName);
  TDBFlagScope flag(*this, 3);
  std::unique_ptr<TZDXLocalCursor> cursor = StructureCursor();
  CheckNotInTransaction(*cursor, ZDXErrRenameTableInTransaction, "RenameTable");
  cursor->RenameTable(NewTableName);
  FTableName = NewTableName;
}

void TZDXTable::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
  // The table closes and takes its former sharing back also when the rename
  // fails; the rename's failure is the one to report.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    Open();
    CheckNotInTransaction(*Handle(), ZDXErrRenameFieldInTransaction, "RenameField");
    // A field without a name is stored as readily as any other, and then no
    // open of the table gets past it.
    const data::TField* field = FindField(FieldName);
    if (NewFieldName.empty() && field != nullptr)
      throw EZDXException(ZDXErrMissingFieldName, {field->Index(), FTableName});
    Handle()->RenameField(FieldName, NewFieldName);
  });
  steps.Run([&] { Close(); });
  FExclusive = exclusive;
  steps.Finish();
}

// --- indexes

void TZDXTable::RunIndexOperation(const TZDXError& InTransaction, const char* Operation,
                                  const std::function<void(TZDXCursor&)>& Run) {
  TDBFlagScope flag(*this, 5);
  std::unique_ptr<TZDXLocalCursor> own;
  TZDXCursor* cursor = Handle();
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
  } else {
    own = CreateCursor();
    cursor = own.get();
  }
  // The next use of the index definitions reads them again, whatever happened.
  IndexDefs().SetUpdated(false);
  CheckNotInTransaction(*cursor, InTransaction, Operation);
  // The index operation works on the cursor's current definitions. The open
  // dataset's field reads point into the definitions it opened with, so on an
  // open table they are read again through the dataset, which rebinds its reads.
  if (own != nullptr)
    cursor->InternalInitFieldDefs();
  else
    InitFieldDefs();
  Run(*cursor);
}

void TZDXTable::AddIndex(const std::string& Name, const std::string& Fields, data::TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  FieldDefs().Update();
  if (Name.empty()) throw EZDXException(ZDXErrAddIndexNoName, {std::string()});
  if (Fields.empty()) throw EZDXException(ZDXErrAddIndexNoFields, {std::string()});
  RunIndexOperation(ZDXErrAddIndexInTransaction, "AddIndex", [&](TZDXCursor& Cursor) {
    TZDXFieldDefs columns;
    FieldDefsToZDXFieldDefs(FieldDefs(), columns);
    TZDXIndexDef index;
    FillZDXIndexDef(index, Name, Fields, Options, false, DescFields, CaseInsFields, {}, columns);
    if (!Cursor.LockTable(ltX, kIndexLockTries, kIndexLockDelayMS, true))
      throw EZDXException(ZDXErrTableLockedByOther, {FTableName});
    // The lock goes also when the index fails; that failure is reported.
    TZDXReleaseSteps steps;
    steps.Run([&] { Cursor.AddIndex(index); });
    steps.Run([&Cursor] { Cursor.UnlockTable(ltX, false); });
    steps.Finish();
  });
}

void TZDXTable::DeleteIndex(const std::string& Name) {
  RunIndexOperation(ZDXErrDeleteIndexInTransaction, "DeleteIndex", [&Name](TZDXCursor& Cursor) {
    Cursor.DeleteIndex(Name);
  });
}

void TZDXTable::DeleteAllIndexes() {
  RunIndexOperation(ZDXErrDeleteAllIndexesInTransaction, "DeleteAllIndexes", [](TZDXCursor& Cursor) {
    Cursor.DeleteAllIndexes();
  });
}

void TZDXTable::OpenCursorForRepair() {
  TDBFlagScope flag(*this, 11);
  FIsRepairing = true;
  TZDXReleaseSteps steps;
  steps.Run([&] { CreateCursor(); });
  FIsRepairing = false;
  steps.Finish();
}
