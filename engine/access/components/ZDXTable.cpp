// TZDXTable: opening and definitions, index selection, keys, ranges, the master
// link and the operations of the SQL engine and of data providers.
#include "engine/access/components/ZDXTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/session/ZDXSessionsSession.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXLockType.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/Params.h"
#include "platform/text/CaseMap.h"

namespace {

// The key header behind a key buffer's record: Modified, Exclusive, FieldCount.
constexpr std::int32_t kHeaderModified = 0;
// Offset of a one-byte flag in the key header: nonzero makes the bound exclusive, so GotoNearest
// searches with scGreater instead of scGreaterEqual and ApplyRange leaves out records equal to
// that bound.
constexpr std::int32_t kHeaderExclusive = 1;
// At this offset the header holds a 32-bit count that need not be aligned, so every read and write
// goes through memcpy. Zero stands for every field of the index (SearchFieldCount).
constexpr std::int32_t kHeaderFieldCount = 2;

// Repositioning reads wait this long for the shared table lock, then go on.
constexpr std::int32_t kSharedLockTries = 900;
// The delay paired with kSharedLockTries in UnderSharedLock; when the lock is not granted, the
// step runs without it rather than failing.
constexpr std::int32_t kSharedLockDelayMS = 100;

// Whether every name of a ';' list is a field of the dataset.
bool AllFieldsOf(const data::TDataSet& DataSet, const std::string& Names) {
  // FindField gives nullptr for an unknown name, so the first name the dataset lacks ends the
  // check with false instead of raising an error.
  for (const std::string& name : FieldListToStrings(Names))
    if (DataSet.FindField(name) == nullptr) return false;
  return true;
}

}  // namespace

TZDXTable::TZDXTable(rtl::TComponent* AOwner)
    : TZDXDataSet(AOwner), FMasterLink(std::make_unique<data::TMasterDataLink>(this)) {
  // The master link reports a new master record through MasterChanged, which narrows the range to
  // it, and a disabled master through MasterDisabled, which drops the range.
  FMasterLink->OnMasterChange = [this](data::TMasterDataLink&) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](data::TMasterDataLink&) { MasterDisabled(); };
}

TZDXTable::~TZDXTable() {
  // Destroying runs first, then Close; any error from Close is swallowed.
  Destroying();
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing; the dataset core frees the cursor.
  }
  // The master link is released only after Close has run.
  FMasterLink.reset();
}

// --- properties

void TZDXTable::SetTableName(const std::string& Value) {
  // While the component is being read, the name is taken as is: no CheckInactive and no event, so
  // reading order does not matter.
  if (HasState(rtl::csReading)) {
    FTableName = Value;
    return;
  }
  // Setting the same name again is no error even on an open table, because the inactive check
  // comes after this test.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // dePropertyChange reaches this class's DataEvent, which marks the index definitions stale so
  // the new table's are read again.
  DataEvent(data::dePropertyChange, 0);
}

void TZDXTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  // Turning Temporary on moves the table to the TEMP database; turning it off leaves the database
  // name as it is.
  if (Value) SetDatabaseName("TEMP");
}

void TZDXTable::SetMasterSource(data::TDataSource* Value) {
  if (Value != nullptr && IsLinkedTo(Value)) data::DatabaseError("Circular datalinks are not allowed", this);
  FMasterLink->SetDataSource(Value);
}

void TZDXTable::CheckTableName(const std::string& Name) const {
  // std::all_of is true for an empty range, so an empty name counts as blank, just like one made
  // only of spaces or control characters.
  const bool blank =
      std::all_of(Name.begin(), Name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (blank) data::DatabaseError("Missing TableName property", this);
}

bool TZDXTable::Exists() {
  // Without a database name there is nothing to look in, and nothing is opened.
  if (DatabaseName().empty()) return false;
  if (Database() == nullptr) {
    // "No such file" is an answer; every other failure to open the database is
    // not, and passes on.
    TZDXDatabase* known = DBSession()->DoFindDatabase(DatabaseName(), Owner());
    // A name with no database component behind it can be opened only as MEMORY or TEMP (compared
    // in upper case); any other unknown name answers false.
    if (known == nullptr) {
      const std::string name = text::UpperCase(DatabaseName());
      if (name != "MEMORY" && name != "TEMP") return false;
    } else if (!known->Connected() && !known->DatabaseFileName().empty() && !known->Exists()) {
      return false;
    } else if (!known->Connected() && known->DatabaseFileName().empty() && !known->Temporary()) {
      return false;
    }
  }
  TZDXDatabase* held = Database();
  TZDXDatabase* taken = nullptr;
  // taken is set only when the database is opened here for the question; it is the one the close
  // step hands back.
  if (held == nullptr) held = taken = OpenDatabase();
  // A database taken for the question goes back also when asking fails.
  bool exists = false;
  TZDXReleaseSteps steps;
  // TZDXReleaseSteps runs the close step even when TableExists throws, and Finish passes that
  // failure on.
  steps.Run([&] { exists = held->TableExists(FTableName); });
  steps.Run([&] { CloseDatabase(taken); });
  steps.Finish();
  return exists;
}

void TZDXTable::DataEvent(data::TDataEvent Event, std::intptr_t Info) {
  // Any property change, such as a new table name, makes UpdateIndexDefs read the definitions
  // again.
  if (Event == data::dePropertyChange) IndexDefs().SetUpdated(false);
  TZDXDataSet::DataEvent(Event, Info);
}

// Any change of the definitions marks them to be stored with the component.
void TZDXTable::DefChanged(const void* /*Sender*/) { SetStoreDefs(true); }

// --- the cursor and the definitions

bool TZDXTable::CursorDisablesTempFiles() const {
  // An in-memory table always disables temp files; without a database component the table's own
  // flag decides.
  if (InMemory()) return true;
  const TZDXDatabase* database = Database();
  if (database == nullptr) return FDisableTempFiles;
  // A temporary database defers to the table's flag, while any other database imposes its own
  // setting.
  return database->Temporary() ? FDisableTempFiles : database->DisableTempFiles();
}

void TZDXTable::AddFieldDefsOfDataFields() {
  for (data::TField* field : Fields()) {
    // Only data fields are added, and only under names not yet defined, so calculated and lookup
    // fields never reach the cursor and no definition is added twice.
    if (field->FieldKind() == data::fkData && !FieldDefExists(FieldDefs(), field->FieldName()))
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

std::unique_ptr<TZDXLocalCursor> TZDXTable::CreateCursor() {
  std::unique_ptr<TZDXLocalCursor> cursor =
      FClosedCursor != nullptr ? std::move(FClosedCursor) : std::make_unique<TZDXLocalCursor>();
  cursor->SetSession(Database()->Handle());
  cursor->SetTableName(FTableName);
  cursor->SetExclusive(FExclusive);
  cursor->SetReadLockWithOpen(FReadLockWithOpen);
  cursor->SetReadOnly(ReadOnly() || Database()->ReadOnly());
  cursor->SetInMemory(InMemory());
  cursor->SetTemporary(FTemporary);
  cursor->SetDisableTempFiles(CursorDisablesTempFiles());
  cursor->SetIsDesignMode(ZDXDesignModeSeen);
  cursor->SetIsRepairing(FIsRepairing);
  AddFieldDefsOfDataFields();
  // Here the definitions are taken as they stand; none of the conversion below runs.
  if (FCreateOnOpen) {
    // CreateTableAndOpen made the engine definitions already.
    cursor->OpenNewTable(ZDXFieldDefs(), ZDXIndexDefs(), ZDXConstraintDefs());
    // The cursor's answer wins over the request: it may open read-only even when it was asked for
    // a writable table.
    SetReadOnly(cursor->ReadOnly());
    return cursor;
  }
  // Made from the field definitions only when the cursor creates the table
  // (most opens find it) or the index definitions need them.
  std::function<void()> makeFields;
  // Outside design mode the cursor opens only a temporary table it finds (a kept
  // query's result table opened again) and makes none: the definitions below
  // serve the making alone, and the open reads the table's own.
  const bool makesNone = FTemporary && !ZDXDesignModeSeen;
  // Example: a temporary table outside design mode has makesNone set, skips this block and opens
  // with the engine definitions as they already are.
  if ((InMemory() || FTemporary) && !makesNone) {
    // An in-memory or temporary table is described by the definitions it is
    // opened with.
    if (FieldDefs().Count() == 0) {
      // With no field definitions of its own, the dataset takes them from the advanced definitions
      // instead, and makeFields stays empty.
      AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    } else {
      makeFields = [this] {
        ZDXFieldDefs().Clear();
        FieldDefsToZDXFieldDefs(FieldDefs(), ZDXFieldDefs());
      };
      // The index definitions below are checked against them.
      if (IndexDefs().Count() > 0) {
        // The index conversion below needs the engine field definitions filled now; makeFields is
        // cleared so the cursor does not convert them a second time.
        makeFields();
        makeFields = nullptr;
      }
    }
    if (IndexDefs().Count() > 0) {
      ZDXIndexDefs().Clear();
      // Index definitions go through the advanced form into the engine's, resolved against
      // ZDXFieldDefs; without any, the engine index definitions are left as they were.
      IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
      AdvIndexDefsToZDXIndexDefs(AdvIndexDefs(), ZDXIndexDefs(), ZDXFieldDefs());
    }
  }
  // makeFields is passed on unrun, so the conversion costs nothing when it is never called.
  cursor->OpenTableByFieldDefs(ZDXFieldDefs(), ZDXIndexDefs(), ZDXConstraintDefs(), makeFields);
  SetReadOnly(cursor->ReadOnly());
  return cursor;
}

void TZDXTable::LetGoOfHandle(std::unique_ptr<TZDXCursor> Handle) {
  // Every owned cursor is one of CreateCursor's.
  auto* cursor = static_cast<TZDXLocalCursor*>(Handle.get());
  // A cursor that CloseForReuse refuses, or a null one, is destroyed when Handle goes out of
  // scope.
  if (cursor == nullptr || !cursor->CloseForReuse()) return;
  // release comes before the reset, so the cursor changes owner without being deleted twice; any
  // cursor kept earlier is destroyed by the reset.
  Handle.release();
  FClosedCursor.reset(cursor);
}

std::unique_ptr<TZDXCursor> TZDXTable::CreateHandle() {
  CheckTableName();
  // Marked stale first, so the index definitions read below replace any from a table opened
  // before.
  IndexDefs().SetUpdated(false);
  std::unique_ptr<TZDXLocalCursor> cursor = CreateCursor();
  // The definitions come from the new cursor before it becomes the handle: its open
  // has just read them. A dataset without fields needs them only for an index
  // chosen by its fields.
  if (WithoutFields() && (FIndexName.empty() || !FFieldsIndex)) {
    SetIndexDefsDue();
  } else {
    ReadIndexDefs(cursor->IndexDefsAsRead());
  }
  if (!FIndexName.empty())
    cursor->SetIndexName(FFieldsIndex ? IndexDefs().FindIndexForFields(FIndexName).Name() : FIndexName);
  return cursor;
}

void TZDXTable::InitFieldDefs() {
  // An open dataset already has its definitions through the handle.
  if (Handle() != nullptr) {
    TZDXDataSet::InitFieldDefs();
    return;
  }
  // Flag 4 is held only for this scope; the cursor made here serves the read alone and is
  // destroyed on return, not kept for reuse.
  TDBFlagScope flag(*this, 4);
  CheckTableName();
  std::unique_ptr<TZDXLocalCursor> cursor = CreateCursor();
  cursor->InternalInitFieldDefs();
  ZDXFieldDefs().Assign(cursor->VisibleFieldDefs());
  // All four sets of definitions come from the same cursor, so they agree with one another.
  ZDXFieldDefsToFieldDefs(cursor->VisibleFieldDefs(), cursor->ConstraintDefs(), FieldDefs());
  ZDXFieldDefsToAdvFieldDefs(cursor->VisibleFieldDefs(), cursor->FieldDefs(), cursor->ConstraintDefs(),
                             AdvFieldDefs());
  RestructureFieldDefs().Assign(AdvFieldDefs());
}

void TZDXTable::UpdateIndexDefs() {
  // Definitions already read are kept until a property change or a new handle marks them stale.
  if (IndexDefs().Updated()) return;
  TDBFlagScope flag(*this, 5);
  FieldDefs().Update();
  std::unique_ptr<TZDXLocalCursor> own;
  TZDXCursor* cursor = Handle();
  // A closed table opens a cursor just for the read, and that cursor is destroyed on return.
  if (cursor == nullptr) {
    own = CreateCursor();
    cursor = own.get();
  }
  ReadIndexDefs(cursor->GetIndexDefs());
}

// --- index selection

std::string TZDXTable::ResolveIndexName(const std::string& Value, bool FieldsIndex) {
  // An empty value means the default order, and nothing is read.
  if (Value.empty()) return {};
  IndexDefs().SetUpdated(false);
  // The definitions are read again, so an index made since the last read can be found.
  IndexDefs().Update();
  return FieldsIndex ? IndexDefs().FindIndexForFields(Value).Name() : Value;
}

void TZDXTable::SetIndex(std::string Value, bool FieldsIndex) {
  // Pending edits are posted or cancelled before the order changes.
  if (Active()) CheckBrowseMode();
  // Nothing happens when both the name and its kind are unchanged.
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // If the switch throws, the old name and kind stay, as they are stored only afterwards.
    SwitchToIndex(ResolveIndexName(Value, FieldsIndex));
    // A master range is set again after the switch, because key buffers follow the fields of the
    // current index.
    ApplyMasterRange();
  }
  FIndexName = std::move(Value);
  FFieldsIndex = FieldsIndex;
  // The record buffers are read again in the new order.
  if (Active()) Resync(0);
}

data::TField* TZDXTable::IndexFields(int Index) {
  // Valid indexes run from 0 to IndexFieldCount() - 1.
  if (Index < 0 || Index >= IndexFieldCount()) data::DatabaseError("Field index out of range", this);
  const std::int32_t fieldNo = IndexFieldNo(Index);
  if (data::TField* field = Fields().FieldByNumber(fieldNo)) return field;
  // Only for the message: field number 3 names FieldDefs()[2]; a number outside the definitions
  // leaves the name empty.
  const std::string name = fieldNo >= 1 && fieldNo <= FieldDefs().Count() ? FieldDefs()[fieldNo - 1].Name() : "";
  data::DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
}

// Value's content is copied into the index field at Index; Value itself is not kept.
void TZDXTable::SetIndexFields(int Index, data::TField* Value) { IndexFields(Index)->Assign(*Value); }

// --- key buffers

std::uint8_t* TZDXTable::KeyHeader(const std::uint8_t* Buffer) const {
  // The header sits KeyOffset bytes into the buffer, behind the key's record data; the const_cast
  // lets callers write through it.
  return const_cast<std::uint8_t*>(Buffer) + Handle()->KeyOffset();
}

std::int32_t TZDXTable::HeaderFieldCount(const std::uint8_t* Buffer) const {
  std::int32_t count = 0;
  std::memcpy(&count, KeyHeader(Buffer) + kHeaderFieldCount, sizeof count);
  return count;
}

std::int32_t TZDXTable::SearchFieldCount(const std::uint8_t* Buffer) const {
  const std::int32_t count = HeaderFieldCount(Buffer);
  // Example: a count of 0 on a three-field index searches on all 3 fields; a count of 2 searches
  // only on the first two.
  return count != 0 ? count : IndexFieldCount();
}

void TZDXTable::CheckSetKeyMode() {
  // Only dsSetKey passes, so the key properties are reachable only between SetKey or EditKey and
  // Post or Cancel.
  if (State() != data::dsSetKey) data::DatabaseError("Dataset not in edit or insert mode", this);
}

bool TZDXTable::KeyExclusive() {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilKeyExclusiveRead);
  CheckSetKeyMode();
  // Reads the buffer last chosen by UseKeyBuffer, not necessarily the lookup buffer.
  return KeyHeader(KeyBuffers(FCurrentKey))[kHeaderExclusive] != 0;
}

void TZDXTable::SetKeyExclusive(bool Value) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilKeyExclusiveWrite);
  CheckSetKeyMode();
  KeyHeader(KeyBuffers(FCurrentKey))[kHeaderExclusive] = Value ? 1 : 0;
}

std::int32_t TZDXTable::KeyFieldCount() {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilKeyFieldCountRead);
  CheckSetKeyMode();
  return HeaderFieldCount(KeyBuffers(FCurrentKey));
}

void TZDXTable::SetKeyFieldCount(std::int32_t Value) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilKeyFieldCountWrite);
  CheckSetKeyMode();
  // The count is stored raw, without any check against the index's field count.
  std::memcpy(KeyHeader(KeyBuffers(FCurrentKey)) + kHeaderFieldCount, &Value, sizeof Value);
}

void TZDXTable::UseKeyBuffer(TZDXKeyIndex KeyIndex) {
  FCurrentKey = KeyIndex;
  // The dataset core writes fields into this buffer while in dsSetKey; FCurrentKey records which
  // one it is, for the key properties and PostKeyBuffer.
  TZDXDataSet::SetKeyBuffer(KeyBuffers(KeyIndex));
}

void TZDXTable::SelectKeyBuffer(TZDXKeyIndex KeyIndex, bool Clear) {
  CheckBrowseMode();
  UseKeyBuffer(KeyIndex);
  std::uint8_t* buffer = KeyBuffers(KeyIndex);
  // The kiSave copy is what Cancel puts back.
  std::memcpy(KeyBuffers(kiSave), buffer, static_cast<std::size_t>(Handle()->KeyBufferSize()));
  // SetKey and SetRangeStart start from an empty key, while EditKey and EditRangeStart keep the
  // current one.
  if (Clear) InitKeyBuffer(buffer);
  SetState(data::dsSetKey);
  // The dataset's Modified state follows the buffer's own flag, so a key edited before still shows
  // as modified.
  SetModified(KeyHeader(buffer)[kHeaderModified] != 0);
  DataEvent(data::deDataSetChange, 0);
}

void TZDXTable::SetKeyFields(TZDXKeyIndex KeyIndex, const std::vector<rtl::Variant>& Values) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilSetKeyFields);
  if (!Handle()->IsIndexApplied()) data::DatabaseError("No index currently active", this);
  // The temporary dsSetKey state sends the field assignments to the key buffer; RestoreState runs
  // even when an assignment fails.
  const data::TDataSetState saved = SetTempState(data::dsSetKey);
  TZDXReleaseSteps steps;
  steps.Run([&] {
    UseKeyBuffer(KeyIndex);
    std::uint8_t* buffer = KeyBuffers(KeyIndex);
    InitKeyBuffer(buffer);
    // Values go to the index fields in order; more values than the index has fields raise "Field
    // index out of range".
    for (std::size_t i = 0; i < Values.size(); ++i) IndexFields(static_cast<int>(i))->AssignValue(Values[i]);
    // Example: two values on a three-field index store a count of 2, so the search uses a partial
    // key.
    const auto count = static_cast<std::int32_t>(Values.size());
    std::memcpy(KeyHeader(buffer) + kHeaderFieldCount, &count, sizeof count);
    KeyHeader(buffer)[kHeaderModified] = Modified() ? 1 : 0;
  });
  steps.Run([&] { RestoreState(saved); });
  steps.Finish();
}

void TZDXTable::PostKeyBuffer(bool Commit) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilPostKeyBuffer);
  // deCheckBrowseMode lets controls write pending edits into the key buffer before it is kept or
  // restored.
  DataEvent(data::deCheckBrowseMode, 0);
  std::uint8_t* buffer = KeyBuffers(FCurrentKey);
  if (Commit) {
    KeyHeader(buffer)[kHeaderModified] = Modified() ? 1 : 0;
  } else {
    // Cancel restores the key as SelectKeyBuffer found it.
    std::memcpy(buffer, KeyBuffers(kiSave), static_cast<std::size_t>(Handle()->KeyBufferSize()));
  }
  SetState(data::dsBrowse);
  DataEvent(data::deDataSetChange, 0);
}

void TZDXTable::Post() {
  TZDXDataSet::Post();
  // If the dataset is still in dsSetKey after the base Post, the key buffer is committed and
  // browsing resumes.
  if (State() == data::dsSetKey) PostKeyBuffer(true);
}

void TZDXTable::Cancel() {
  TZDXDataSet::Cancel();
  // Cancel of a key edit restores the saved key and returns to dsBrowse.
  if (State() == data::dsSetKey) PostKeyBuffer(false);
}

// --- keys

template <typename F>
void TZDXTable::UnderSharedLock(F&& Step) {
  TZDXCursor& cursor = *Handle();
  // When the lock is not granted, the step runs anyway without it.
  if (!cursor.LockTable(ltS, kSharedLockTries, kSharedLockDelayMS, true)) {
    Step();
    return;
  }
  // The lock goes also when the step fails; the step's failure is reported.
  TZDXReleaseSteps steps;
  // Step is forwarded just once, and runs before the unlock.
  steps.Run(std::forward<F>(Step));
  steps.Run([&cursor] { cursor.UnlockTable(ltS, false); });
  steps.Finish();
}

// SetKey starts from an empty lookup key, while EditKey keeps the current one.
void TZDXTable::SetKey() { SelectKeyBuffer(kiLookup, true); }

void TZDXTable::EditKey() { SelectKeyBuffer(kiLookup, false); }

bool TZDXTable::FindKey(const std::vector<rtl::Variant>& KeyValues) {
  CheckBrowseMode();
  // The values replace the whole lookup key before the search.
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TZDXTable::FindNearest(const std::vector<rtl::Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

bool TZDXTable::GotoKey() {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilGotoKey);
  CheckBrowseMode();
  // The before-scroll event fires even when no key matches; the after-scroll event fires only on a
  // match.
  DoBeforeScroll();
  CursorPosChanged();
  std::uint8_t* key = KeyBuffers(kiLookup);
  Handle()->SetKeyBuffer(key);
  // The stored count, or all index fields when it is zero.
  Handle()->SetKeyFieldCount(SearchFieldCount(key));
  // With no match, no Resync runs and the dataset's buffers are left as they were.
  const bool found = Handle()->FindKey(scEqual);
  if (found) {
    UnderSharedLock([this] { Resync(data::rmExact | data::rmCenter); });
    DoAfterScroll();
  }
  return found;
}

void TZDXTable::GotoNearest() {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilGotoNearest);
  CheckBrowseMode();
  CursorPosChanged();
  std::uint8_t* key = KeyBuffers(kiLookup);
  Handle()->SetKeyBuffer(key);
  Handle()->SetKeyFieldCount(SearchFieldCount(key));
  const bool exclusive = KeyHeader(key)[kHeaderExclusive] != 0;
  // Example: for keys 1, 3, 5 and a key of 3, an inclusive search lands on 3, while an exclusive
  // one lands on 5.
  const bool found = Handle()->FindKey(exclusive ? scGreater : scGreaterEqual);
  UnderSharedLock([this, found] {
    // Not finding any key means every key is smaller, so the dataset moves to the last record.
    if (found)
      Resync(data::rmCenter);
    else
      Last();
  });
}

// --- ranges

void TZDXTable::SetRangeStart() { SelectKeyBuffer(kiRangeStart, true); }
// The Set forms start from empty bounds, while the Edit forms keep the current ones.
void TZDXTable::SetRangeEnd() { SelectKeyBuffer(kiRangeEnd, true); }
void TZDXTable::EditRangeStart() { SelectKeyBuffer(kiRangeStart, false); }
void TZDXTable::EditRangeEnd() { SelectKeyBuffer(kiRangeEnd, false); }

void TZDXTable::SetRange(const std::vector<rtl::Variant>& StartValues, const std::vector<rtl::Variant>& EndValues) {
  CheckBrowseMode();
  // Both bounds are written before any cursor change; ApplyRange then compares them with the range
  // in force.
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

bool TZDXTable::SetCursorRange() {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilSetCursorRange);
  TZDXCursor& cursor = *Handle();
  std::uint8_t* start = KeyBuffers(kiRangeStart);
  std::uint8_t* end = KeyBuffers(kiRangeEnd);
  std::uint8_t* curStart = KeyBuffers(kiCurRangeStart);
  std::uint8_t* curEnd = KeyBuffers(kiCurRangeEnd);
  // All four are cleared before the comparison, because memcmp looks at every byte of the buffers.
  for (std::uint8_t* buffer : {start, curStart, end, curEnd}) cursor.ClearStringFieldsGarbage(buffer);
  const auto size = static_cast<std::size_t>(cursor.KeyBufferSize());
  // An unchanged range returns false; the cursor stays as it is and the caller does not move.
  if (std::memcmp(start, curStart, size) == 0 && std::memcmp(end, curEnd, size) == 0) return false;
  // The cursor keeps the bounds it is given: they are the current range
  // buffers, which change only here, not the range buffers a caller edits.
  std::memcpy(curStart, start, size);
  std::memcpy(curEnd, end, size);
  try {
    cursor.ApplyRange(curStart, curEnd, SearchFieldCount(curStart), SearchFieldCount(curEnd),
                      KeyHeader(curStart)[kHeaderExclusive] != 0, KeyHeader(curEnd)[kHeaderExclusive] != 0);
  } catch (...) {
    // After a failure the current range buffers are emptied and the cursor has no range, so the
    // next call compares against empty bounds and applies the range again.
    InitKeyBuffer(curStart);
    InitKeyBuffer(curEnd);
    cursor.ResetRange();
    throw;
  }
  return true;
}

void TZDXTable::ApplyRange() {
  CheckBrowseMode();
  // The move to the first record happens only when the range actually changed.
  if (SetCursorRange()) UnderSharedLock([this] { First(); });
}

void TZDXTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is placed on the current record first, so the Resync after the reset keeps the same
  // record shown.
  UpdateCursorPos();
  if (ResetCursorRange()) UnderSharedLock([this] { Resync(0); });
}

// --- master and detail

void TZDXTable::SetLinkRanges(const std::vector<data::TField*>& MasterFields) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilSetLinkRanges);
  std::uint8_t* start = KeyBuffers(kiRangeStart);
  const data::TDataSetState saved = SetTempState(data::dsSetKey);
  TZDXReleaseSteps steps;
  steps.Run([&] {
    UseKeyBuffer(kiRangeStart);
    InitKeyBuffer(start);
    // The key counts as modified even when every master value is null.
    KeyHeader(start)[kHeaderModified] = 1;
    for (std::size_t i = 0; i < MasterFields.size(); ++i)
      IndexFields(static_cast<int>(i))->Assign(*MasterFields[i]);
    // One key field per master field: the range covers the leading index fields that the link
    // matches.
    const auto count = static_cast<std::int32_t>(MasterFields.size());
    std::memcpy(KeyHeader(start) + kHeaderFieldCount, &count, sizeof count);
  });
  steps.Run([&] { RestoreState(saved); });
  steps.Finish();
  // The end bound is a copy of the start, so the range holds exactly the master's values; for a
  // master ID of 7, both bounds are 7.
  std::memcpy(KeyBuffers(kiRangeEnd), start, static_cast<std::size_t>(Handle()->KeyBufferSize()));
}

void TZDXTable::ApplyMasterRange() {
  // An inactive link, or one with no fields, leaves any range as it is.
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetLinkRanges(FMasterLink->Fields());
  // Unlike ApplyRange, this does not move to the first record: SetIndex calls Resync itself
  // afterwards.
  SetCursorRange();
}

void TZDXTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  // Every master move shows the detail's first matching record.
  ApplyRange();
}

// With the master disabled, the range goes and every record shows again.
void TZDXTable::MasterDisabled() { CancelRange(); }

void TZDXTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<data::TField*>& master = FMasterLink->Fields();
    // The link values are written before the user's OnNewRecord handler, so that handler can still
    // overwrite them.
    for (std::size_t i = 0; i < master.size(); ++i) IndexFields(static_cast<int>(i))->Assign(*master[i]);
  }
  TZDXDataSet::DoOnNewRecord();
  // BLOB defaults are written after the handler, through field streams.
  WriteBlobDefaults();
}

void TZDXTable::WriteBlobDefaults() {
  if (Handle() == nullptr) return;
  const TZDXFieldDefs& defs = Handle()->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXFieldDef* def = defs.GetDef(i);
    // Only BLOB and CLOB fields with a default are handled; every other default is left to the
    // cursor.
    if (def->BaseFieldType() != bftBlob && def->BaseFieldType() != bftClob) continue;
    if (def->DefaultValue().IsNull()) continue;
    // A BLOB default goes through the field's stream.
    MakeFields();
    // Field i is taken to match definition i; once the dataset has fewer fields than that, the
    // loop stops.
    if (i >= FieldCount()) break;
    std::string text;
    // The cursor's definitions are shared with other cursors, and an expression
    // keeps its value while it is worked out: this one is worked out on a copy.
    TZDXFieldDef own;
    own.Assign(*def);
    if (TZDXExpression* expression = own.DefaultValueExpr()) {
      try {
        text = expression->GetValue(true)->AsAnsiString();
      } catch (const std::exception&) {
        // If the expression fails, the default's stored text is written instead.
        text = def->DefaultValue().AsAnsiString();
      }
    } else {
      text = def->DefaultValue().AsAnsiString();
    }
    data::TField* field = &Fields()[i];
    std::unique_ptr<rtl::TStream> stream = CreateBlobStream(field, data::bmWrite);
    // A field that gives no stream keeps no default.
    if (stream == nullptr) continue;
    // An empty text writes nothing; the stream is still opened for writing.
    if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  }
}

// --- operations for the SQL engine

std::string TZDXTable::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                         const std::vector<std::string>& AscDescList,
                                         const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilFindOrCreateIndex);
  // IsCreated is set by the cursor and tells the caller whether a new index was made.
  return Handle()->FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
}

bool TZDXTable::IndexExists(const std::vector<std::string>& FieldNamesList,
                            const std::vector<std::string>& AscDescList,
                            const std::vector<std::string>& CaseSensitivityList) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilIndexExists);
  return Handle()->IndexExists(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TZDXTable::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                              const std::vector<std::string>& AscDescList,
                              const std::vector<std::string>& CaseSensitivityList) {
  if (Handle() == nullptr) throw EZDXException(ZDXErrNilApplyDistinct);
  Handle()->ApplyDistinct(FieldNamesList, AscDescList, CaseSensitivityList);
  // The cursor chooses the index it applies the distinct on, and the dataset takes that index's
  // name.
  SetIndexName(Handle()->IndexName());
}

void TZDXTable::ApplyDistinct(TZDXDataSet& DataSet) {
  if (Handle() == nullptr || DataSet.Handle() == nullptr) throw EZDXException(ZDXErrNilApplyDistinct);
  SetIndexName(DataSet.Handle()->IndexName());
  // The index and distinct count are copied from DataSet's cursor, and this cursor's record bitmap
  // is disabled.
  Handle()->SetDistinctFieldCount(DataSet.Handle()->DistinctFieldCount());
  Handle()->DisableRecordBitmap();
}

std::int64_t TZDXTable::LastAutoincValue(std::int32_t FieldIndex) {
  // CheckActive raises on a closed table, so the Handle call below has a cursor.
  CheckActive();
  return Handle()->LastAutoincValue(FieldIndex);
}

std::int64_t TZDXTable::LastAutoincValue(const std::string& FieldName) {
  // FieldByName raises for an unknown name; the position in Fields is what the cursor is asked
  // with.
  return LastAutoincValue(static_cast<std::int32_t>(Fields().IndexOf(&FieldByName(FieldName))));
}

// A closed table reports no lock.
bool TZDXTable::IsRecordLocked() { return Handle() != nullptr && Handle()->IsRecordLocked(); }

// --- provider support

void TZDXTable::PSSetCommandText(const std::string& CommandText) {
  // An empty command text leaves the table name as it is.
  if (!CommandText.empty()) SetTableName(CommandText);
}

void TZDXTable::PSGetIndexDefs(data::TIndexDefs& Result, data::TIndexOptions IndexTypes) {
  GetIndexDefs(IndexDefs(), Result, IndexTypes);
}

std::string TZDXTable::PSGetKeyFields() const {
  // Key fields the base class finds come first; the search through indexes happens only when it
  // finds none.
  std::string keys = TZDXDataSet::PSGetKeyFields();
  if (!keys.empty()) return keys;
  // Exists and the index update are not const, so they run on the same object through a
  // const_cast.
  auto& self = const_cast<TZDXTable&>(*this);
  // A table that does not exist gives an empty key list.
  if (!self.Exists()) return keys;
  self.IndexDefs().Update();
  for (int i = 0; i < self.IndexDefs().Count(); ++i) {
    const data::TIndexDef& index = self.IndexDefs()[i];
    if (!index.HasOption(data::ixUnique) && !index.HasOption(data::ixPrimary)) continue;
    // The first unique or primary index whose fields all exist wins; a dataset with no fields
    // takes the first such index as it is.
    if (FieldCount() == 0 || AllFieldsOf(self, index.Fields())) return index.Fields();
  }
  for (const data::TField* field : Fields()) {
    // Without such an index every field is a key: fields ID and NAME give "ID;NAME".
    if (!keys.empty()) keys += ';';
    keys += field->FieldName();
  }
  return keys;
}

std::unique_ptr<data::TIndexDef> TZDXTable::PSGetDefaultOrder() {
  const data::TIndexDef* chosen = nullptr;
  if (!IndexName().empty()) {
    const int at = IndexDefs().IndexOf(IndexName());
    if (at >= 0) chosen = &IndexDefs()[at];
  } else if (!IndexFieldNames().empty()) {
    try {
      // IndexFieldNames that no index covers give no chosen index rather than an error.
      chosen = &IndexDefs().FindIndexForFields(IndexFieldNames());
    } catch (const std::exception&) {
      chosen = nullptr;
    }
  }
  // An index naming a field the dataset lacks is not offered.
  if (chosen != nullptr && !AllFieldsOf(*this, chosen->Fields())) chosen = nullptr;
  // Primary indexes are searched before unique ones, and only while nothing has been chosen.
  for (const data::TIndexOption option : {data::ixPrimary, data::ixUnique}) {
    for (int i = 0; chosen == nullptr && i < IndexDefs().Count(); ++i) {
      const data::TIndexDef& index = IndexDefs()[i];
      if (index.HasOption(option) && AllFieldsOf(*this, index.Fields())) chosen = &index;
    }
  }
  if (chosen == nullptr) return nullptr;
  // The caller owns the copy, which has no owner collection and so stays unchanged by later index
  // reads.
  auto copy = std::make_unique<data::TIndexDef>(nullptr);
  copy->Assign(*chosen);
  return copy;
}

void TZDXTable::PSSetParams(data::TParams* AParams) {
  const auto assign = [this, AParams] {
    for (int i = 0; i < AParams->Count(); ++i) {
      const data::TParam& param = AParams->Items(i);
      // A named parameter goes to the field of that name; an unnamed one goes to the index field
      // at its position.
      data::TField* field = param.Name().empty() ? IndexFields(i) : &FieldByName(param.Name());
      field->AssignValue(param.Value());
    }
  };
  if (AParams != nullptr && AParams->Count() > 0) {
    // Open comes first, because setting a range needs the cursor.
    Open();
    SetRangeStart();
    // The same values go into both bounds, so the range holds exactly the records whose keys equal
    // them.
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (Active()) {
    // With no parameters, an open table drops its range and a closed one is left as it is.
    CancelRange();
  }
  PSReset();
}
