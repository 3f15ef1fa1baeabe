#include "engine/access/dataset/ZDXDataSet.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXEngineError.h"
#include "engine/access/dataset/ZDXCursorScopes.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseFieldData.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/StringList.h"
#include "platform/text/CaseMap.h"

namespace {

// The record id and flag of a bookmark follow the cursor's record.
constexpr std::uint8_t kFlagCurrent = 0;
constexpr std::uint8_t kFlagBOF = 1;
constexpr std::uint8_t kFlagEOF = 2;
constexpr std::uint8_t kFlagInserted = 3;

int ClampToInt(std::int64_t Value) {
  if (Value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (Value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(Value);
}

}  // namespace

TZDXDataSet::TZDXDataSet(rtl::TComponent* AOwner) : data::TDataSet(AOwner) {
  if (!ZDXDesignModeSeen && AOwner != nullptr && AOwner->HasState(rtl::csDesigning)) ZDXDesignModeSeen = true;
}

TZDXDataSet::~TZDXDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing; the cursor is freed below in any case.
  }
  FreeEditBuffer();
  FreeKeyBuffers();
  for (std::uint8_t*& buffer : FSpareRecordBuffers) MemoryManager.FreeAndNillMem(buffer);
  FSpareRecordBuffers.clear();
  FOwnedHandle.reset();
  FHandle = nullptr;
  // Reasons other than the open cursor (a prepared query ...) may still hold the
  // database component.
  try {
    for (int flag = 0; flag < 16; ++flag) SetDBFlag(flag, false);
  } catch (...) {
  }
}

// --- properties

void TZDXDataSet::SetDatabaseName(const std::string& Value) {
  if (HasState(rtl::csReading)) {
    FDatabaseName = Value;
    FInMemory = text::UpperCase(Value) == "MEMORY";
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase != nullptr) data::DatabaseError("Cannot perform this operation on an open database", this);
  FDatabaseName = Value;
  FInMemory = text::UpperCase(Value) == "MEMORY";
  DataEvent(data::dePropertyChange, 0);
}

void TZDXDataSet::SetSessionName(const std::string& Value) {
  CheckInactive();
  FSessionName = Value;
  DataEvent(data::dePropertyChange, 0);
}

void TZDXDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) FDatabaseName = "MEMORY";
}

bool TZDXDataSet::GetCanModify() const { return data::TDataSet::GetCanModify() && !FReadOnly; }

// --- database binding and the cursor

void TZDXDataSet::SetDBFlag(int Flag, bool Value) {
  const auto bit = static_cast<std::uint16_t>(1u << Flag);
  if (Value) {
    if ((FDBFlags & bit) != 0) return;
    if (FDBFlags == 0) {
      RebindDatabase();
      FDatabase = OpenDatabase();
      FDatabase->RegisterDataSet(this);
    }
    FDBFlags = static_cast<std::uint16_t>(FDBFlags | bit);
    return;
  }
  if ((FDBFlags & bit) == 0) return;
  FDBFlags = static_cast<std::uint16_t>(FDBFlags & ~bit);
  if (FDBFlags != 0 || FDatabase == nullptr) return;
  TZDXDatabase* database = FDatabase;
  FDatabase = nullptr;
  TZDXSession* session = database->Session();
  if (session == nullptr) {
    database->UnregisterDataSet(this);
    return;
  }
  TZDXSessionLockScope lock(*session);
  database->UnregisterDataSet(this);
  session->CloseDatabase(database);
}

TZDXDatabase* TZDXDataSet::OpenDatabase() {
  return ZDXSessions()->GetSessionByName(FSessionName)->DoOpenDatabase(FDatabaseName, Owner());
}

void TZDXDataSet::CloseDatabase(TZDXDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr) Database->Session()->CloseDatabase(Database);
}

void TZDXDataSet::RebindDatabase() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TZDXSession* session = ZDXSessions()->FindSession(FSessionName);
  if (session == nullptr || session->DoFindDatabase(FDatabaseName, this) != nullptr) return;
  if (TZDXDatabase* database = ZDXDefaultSession()->DoFindDatabase(FDatabaseName, this)) database->BindSession(true);
}

TZDXSession* TZDXDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  if (TZDXSession* session = ZDXSessions()->FindSession(FSessionName)) return session;
  return ZDXDefaultSession();
}

void TZDXDataSet::GetDatabaseNameList(data::TStringList& List) {
  List.Clear();
  TZDXSession* session = DBSession();
  for (int i = 0; i < session->DatabaseCount(); ++i) List.Add(session->Databases(i)->DatabaseName());
}

std::unique_ptr<TZDXCursor> TZDXDataSet::CreateHandle() { return nullptr; }

void TZDXDataSet::DestroyHandle() {
  DropDueIndexDefs();
  if (FExternalHandle == nullptr && FHandle != nullptr) {
    FHandle->SetSettingProjection(false);
    LetGoOfHandle(std::move(FOwnedHandle));
  }
  FHandle = nullptr;
  FExternalHandle = nullptr;
}

void TZDXDataSet::SetExternalHandle(TZDXCursor* Value) {
  DropDueIndexDefs();
  FOwnedHandle.reset();
  FExternalHandle = Value;
  FHandle = Value;
}

bool TZDXDataSet::ShowFreshHandle(std::unique_ptr<TZDXCursor> Fresh, bool Empty) {
  if (Fresh == nullptr || !Active() || State() != data::dsBrowse || FOwnedHandle == nullptr ||
      FHandle != FOwnedHandle.get())
    return false;
  if (!FIgnoreDesignMode) Fresh->SetIsDesignMode(ZDXDesignModeSeen);
  Fresh->InternalInitFieldDefs();
  // The same lists give the same layout: the field reads, the definitions and
  // the buffers made from them hold for Fresh (see InternalInitFieldDefs). Only
  // Fresh's own lists are compared, nothing known before it opened. The old
  // cursor's buffers are larger by the calculation area where there is one:
  // such a dataset is refused.
  if (!FReadLayoutFieldDefs.SameListAs(Fresh->SharedFieldDefs()) ||
      !FReadLayoutVisibleFieldDefs.SameListAs(Fresh->SharedVisibleFieldDefs()) ||
      !FReadLayoutConstraintDefs.SameListAs(Fresh->SharedConstraintDefs()) ||
      Fresh->RecordBufferSize() != FHandle->RecordBufferSize())
    return false;
  // What the dataset holds for the old cursor goes as a close lets it go.
  FreeEditBuffer();
  FreeKeyBuffers();
  FStoredRecordFresh = false;
  FUnplaced = false;
  std::unique_ptr<TZDXCursor> old = std::move(FOwnedHandle);
  old->SetSettingProjection(false);
  FOwnedHandle = std::move(Fresh);
  FHandle = FOwnedHandle.get();
  // Let go of as a close lets go of its cursor: a table keeps it, closed and as
  // made, for its next cursor, so that a table shown afresh at every run
  // alternates between two cursors instead of making and freeing one per run.
  LetGoOfHandle(std::move(old));
  // As an open leaves its new cursor (InternalOpen).
  FHandle->Dataset = this;
  GetIndexInfo();
  ApplyViewToHandle();
  // Reads answer EOF while unplaced: the ring of an empty table is read as it
  // would be, without a read of each end through the cursor. Placed again
  // afterwards, whatever the read's events did, as the reads of a table that
  // shows rows are.
  struct TPlacedAfter {
    bool& Unplaced;
    ~TPlacedAfter() { Unplaced = false; }
  } placedAfter{FUnplaced};
  FUnplaced = Empty;
  ReadRingAnew();
  return true;
}

void TZDXDataSet::Disconnect() { Close(); }

void TZDXDataSet::SetActive(bool Value) {
  if (!Value && (State() == data::dsEdit || State() == data::dsInsert)) InternalCancel();
  data::TDataSet::SetActive(Value);
}

void TZDXDataSet::OpenCursor(bool InfoQuery) {
  if (FDatabaseName.empty()) data::DatabaseError("DatabaseName property is blank", this);
  SetDBFlag(0, true);
  if (FHandle == nullptr) {
    // A subclass may show a cursor of somebody else's instead (SetExternalHandle).
    std::unique_ptr<TZDXCursor> made = CreateHandle();
    if (made != nullptr) {
      FOwnedHandle = std::move(made);
      FHandle = FOwnedHandle.get();
    }
  }
  if (FHandle == nullptr) throw EZDXException(ZDXErrCreateTableHandle);
  data::TDataSet::OpenCursor(InfoQuery);
}

void TZDXDataSet::CloseCursor() {
  data::TDataSet::CloseCursor();
  if (FHandle != nullptr) DestroyHandle();
  SetDBFlag(0, false);
}

void TZDXDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FUnplaced = FOpenUnread;
  SetBookmarkSize(ZDXDataSetBookmarkSize);
  // The read may leave the definitions due (InternalInitFieldDefs): the open
  // does not make them.
  FieldDefsAsTheyAre().SetUpdated(false);
  FieldDefsAsTheyAre().Update();
  GetIndexInfo();
  FreeEditBuffer();
  if (FieldDefsDue()) {
    FGuidSizesDue = true;
  } else if (FieldDefsAsTheyAre().ChangeCount() != FGuidSizedDefsChanges) {
    // Definitions not changed since they were last sized hold their sizes (a
    // query opened again on the same layout).
    SetGuidSizes(FieldDefs());
    FGuidSizedDefsChanges = FieldDefsAsTheyAre().ChangeCount();
  }
  if (FieldCount() == 0) {
    if (!FWithoutFields) CreateFields();
    SetDefaultFields(true);
  }
  BindFields(true);
  FHandle->Dataset = this;
  if (CalcFieldsSize() > 0) FHandle->SetRecordBufferSize(FHandle->RecordBufferSize() + CalcFieldsSize());
  ApplyViewToHandle();
}

void TZDXDataSet::ApplyViewToHandle() {
  if (Filtered())
    ActivateFilters();
  else
    DeactivateFilters();
  ResetCursorRange();
  AfterOpenHandle();
}

void TZDXDataSet::SetWithoutFields(bool Value) {
  if (!Value) {
    MakeFields();
    return;
  }
  CheckInactive();
  FWithoutFields = true;
}

void TZDXDataSet::MakeFields() {
  if (!FWithoutFields) return;
  FWithoutFields = false;
  if (FHandle == nullptr || !Active() || FieldCount() != 0 || !DefaultFields()) return;
  // Fields join a dataset only while it opens: they join as they would have then.
  const data::TDataSetState state = SetTempState(data::dsOpening);
  TZDXReleaseSteps steps;
  steps.Run([&] { CreateFields(); });
  steps.Run([&] { RestoreState(state); });
  steps.Finish();
  BindFields(true);
}

void TZDXDataSet::InternalInitFieldDefs() {
  // A new read: definitions still due from the last one are not made.
  SetFieldDefsDue(false);
  FGuidSizesDue = false;
  // Definitions the conversion would make again stay as they are (a query opened
  // again): they are cleared here only when no conversion follows.
  if (FHandle == nullptr || FWithoutFields) FieldDefs().Clear();
  if (FHandle == nullptr) {
    ForgetReadLayout();
    return;
  }
  if (!FIgnoreDesignMode) FHandle->SetIsDesignMode(ZDXDesignModeSeen);
  try {
    FHandle->InternalInitFieldDefs();
  } catch (...) {
    ForgetReadLayout();
    FieldDefs().Clear();
    throw;
  }
  // The lists the cursor took now are the very ones the last read took (this
  // dataset holds them, and a held list is never changed in place: a change of
  // the table's definitions makes new ones): what was made from them holds as it
  // is. Only the lists of this new cursor are compared, never anything known
  // before it opened.
  const bool sameLayout = FReadLayoutFieldDefs.SameListAs(FHandle->SharedFieldDefs()) &&
                          FReadLayoutVisibleFieldDefs.SameListAs(FHandle->SharedVisibleFieldDefs()) &&
                          FReadLayoutConstraintDefs.SameListAs(FHandle->SharedConstraintDefs());
  if (!sameLayout) {
    ForgetReadLayout();
    FFieldReads.reserve(static_cast<std::size_t>(FHandle->VisibleFieldDefs().Count()));
    // The cursor made its definitions anew: the field reads follow them.
    for (std::int32_t i = 0; i < FHandle->VisibleFieldDefs().Count(); ++i) {
      const std::int32_t n = FHandle->VisibleFieldDefs().GetDef(i)->FieldNoReference();
      if (n < 0 || n >= FHandle->FieldDefs().Count()) break;
      const TZDXFieldDef* def = FHandle->FieldDefs().GetDef(n);
      FFieldReads.push_back({n, def, FieldDataIsStoredBytes(*def), def->MemoryOffset(), def->MemoryDataSize()});
    }
  }
  // An open dataset's buffers keep their calculation area.
  if (Active() && CalcFieldsSize() > 0)
    FHandle->SetRecordBufferSize(FHandle->RecordBufferSize() + CalcFieldsSize());
  FZDXFieldDefsPending = true;
  if (FWithoutFields) {
    // Fields are made from the definitions only when the dataset is handed out:
    // until then nothing asks for them, so they are made when first asked for.
    FDueVisibleFieldDefs.Share(FHandle->SharedVisibleFieldDefs());
    FDueConstraintDefs.Share(FHandle->SharedConstraintDefs());
    SetFieldDefsDue(true);
    FReadLayoutMadeFieldDefs = false;
  } else if (!sameLayout || !FReadLayoutMadeFieldDefs ||
             FieldDefsAsTheyAre().ChangeCount() != FReadLayoutFieldDefsChanges ||
             !FieldDefsAsTheyAre().ChangesUnreported()) {
    // Made from other lists, changed by the host since they were made, or read
    // where the list reports its changes (the conversion then tells the dataset).
    ZDXFieldDefsToFieldDefs(FHandle->VisibleFieldDefs(), FHandle->ConstraintDefs(), FieldDefsAsTheyAre());
  }
  if (!sameLayout) {
    // What the conversion would refuse is refused by the open, as ever; the
    // conversion itself waits for the first ask.
    CheckConstraintsForAdvFieldDefs(FHandle->FieldDefs(), FHandle->ConstraintDefs());
    FReadLayoutFieldDefs.Share(FHandle->SharedFieldDefs());
    FReadLayoutVisibleFieldDefs.Share(FHandle->SharedVisibleFieldDefs());
    FReadLayoutConstraintDefs.Share(FHandle->SharedConstraintDefs());
  }
  if (!FWithoutFields) {
    FReadLayoutMadeFieldDefs = true;
    FReadLayoutFieldDefsChanges = FieldDefsAsTheyAre().ChangeCount();
  }
  FAdvPending = true;
  FRestructurePending = true;
}

void TZDXDataSet::ForgetReadLayout() {
  FFieldReads.clear();
  FReadLayoutFieldDefs.Clear();
  FReadLayoutVisibleFieldDefs.Clear();
  FReadLayoutConstraintDefs.Clear();
  FReadLayoutMadeFieldDefs = false;
}

void TZDXDataSet::SettleAdvFieldDefs() const {
  if (!FAdvPending) return;
  // The cursor's definitions change only through a new read (InternalInitFieldDefs)
  // or a close, both of which see to this conversion.
  FAdvPending = false;
  if (FHandle != nullptr)
    ZDXFieldDefsToAdvFieldDefs(FHandle->VisibleFieldDefs(), FHandle->FieldDefs(),
                               FHandle->ConstraintDefs(), FAdvFieldDefs);
  else
    FAdvFieldDefs.Clear();
}

void TZDXDataSet::MakeDueFieldDefs(data::TFieldDefs& Defs) {
  ZDXFieldDefsToFieldDefs(*FDueVisibleFieldDefs, *FDueConstraintDefs, Defs);
  FDueVisibleFieldDefs.Clear();
  FDueConstraintDefs.Clear();
  if (FGuidSizesDue) SetGuidSizes(Defs);
  FGuidSizesDue = false;
}

void TZDXDataSet::SettleRestructureFieldDefs() {
  if (!FRestructurePending) return;
  if (FHandle != nullptr) {
    SettleAdvFieldDefs();
    FRestructureFieldDefs.Assign(FAdvFieldDefs);
  } else {
    // Closed: the definitions read last, as the open converted them.
    ZDXFieldDefsToAdvFieldDefs(*FReadVisibleFieldDefs, *FReadFieldDefs, *FReadConstraintDefs,
                               FRestructureFieldDefs);
  }
  FRestructurePending = false;
}

void TZDXDataSet::SettleZDXFieldDefs() {
  if (!FZDXFieldDefsPending) return;
  FZDXFieldDefsPending = false;
  if (FHandle != nullptr)
    FZDXFieldDefs.Assign(FHandle->VisibleFieldDefs());
  else
    FZDXFieldDefs.Clear();
}

void TZDXDataSet::ReadIndexDefs(const TZDXIndexDefs& Defs) {
  FIndexDefsDue = false;
  ZDXIndexDefsToAdvIndexDefs(Defs, FAdvIndexDefs);
  AdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
  FRestructureIndexDefs.Assign(FAdvIndexDefs, false);
  FIndexDefs.SetUpdated(true);
}

void TZDXDataSet::MakeDueIndexDefs() {
  // Due only while the cursor they come from is there: its close drops them.
  if (FHandle != nullptr)
    ReadIndexDefs(FHandle->IndexDefsAsRead());
  else
    DropDueIndexDefs();
}

void TZDXDataSet::DropDueIndexDefs() {
  if (!FIndexDefsDue) return;
  FIndexDefsDue = false;
  FIndexDefs.Clear();
  FIndexDefs.SetUpdated(false);
  FAdvIndexDefs.Clear();
  FRestructureIndexDefs.Clear();
}

void TZDXDataSet::InternalClose() {
  FUnplaced = false;
  DropDueIndexDefs();
  if (FHandle == nullptr) return;
  FreeEditBuffer();
  FreeKeyBuffers();
  BindFields(false);
  // The next open of the same columns takes them back.
  if (DefaultFields()) SetFieldsAside();
  // The restructure definitions outlive the close: converted already, they take
  // the conversion itself instead of a copy; still due, they are converted when
  // first asked for. A dataset without fields keeps none that were never asked for.
  if (FWithoutFields && FAdvPending) {
    if (FRestructurePending) FRestructureFieldDefs.Clear();
    FAdvPending = false;
    FRestructurePending = false;
  }
  if (FRestructurePending && !FAdvPending) {
    // Converted already: handed over instead of converted again later.
    FRestructureFieldDefs.Swap(FAdvFieldDefs);
    FRestructurePending = false;
  }
  if (FRestructurePending) {
    // Still due: converted from the cursor's definitions as they are now, when
    // first asked for.
    FReadFieldDefs.Share(FHandle->SharedFieldDefs());
    FReadVisibleFieldDefs.Share(FHandle->SharedVisibleFieldDefs());
    FReadConstraintDefs.Share(FHandle->SharedConstraintDefs());
  } else {
    FReadFieldDefs.Clear();
    FReadVisibleFieldDefs.Clear();
    FReadConstraintDefs.Clear();
  }
  FAdvPending = false;
  FAdvFieldDefs.Clear();
  FZDXFieldDefsPending = false;
  FZDXFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  FZDXIndexDefs.Clear();
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
  FWideStringCells.Clear();
  // The field reads stay with the lists they were made from, for the next open
  // of the same layout.
}

// --- indexes and key buffers

void TZDXDataSet::GetIndexInfo() {
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (FHandle == nullptr || FHandle->IndexName().empty()) return;
  const TZDXIndexDef* index = FHandle->GetIndexDefs().GetIndexDefByName(FHandle->IndexName());
  if (index == nullptr) throw EZDXException(ZDXErrCannotFindIndex, {FHandle->IndexName()});
  FIndexFieldCount = index->ColumnCount();
  for (std::int32_t i = 0; i < index->ColumnCount(); ++i) {
    const std::int32_t n = FHandle->FieldDefs().GetDefNumberByName(index->GetIndexColumn(i)->FieldName);
    FIndexFieldMap.push_back(static_cast<std::uint16_t>(n + 1));
    if (n >= 0) FKeySize += FHandle->FieldDefs().GetDef(n)->MemoryDataSize();
  }
}

void TZDXDataSet::SwitchToIndex(const std::string& IndexName) {
  // An unknown name is refused before the cursor changes: a refused switch
  // leaves order, range and key information as they were.
  if (!IndexName.empty() && FHandle->GetIndexDefs().GetIndexDefByName(IndexName) == nullptr)
    throw EZDXException(ZDXErrCannotFindIndex, {IndexName});
  ResetCursorRange();
  UpdateCursorPos();
  FHandle->SetIndexName(IndexName);
  FKeySize = 0;
  FIndexFieldCount = 0;
  GetIndexInfo();
}

bool TZDXDataSet::GetIsIndexField(const data::TField* Field) const {
  const int n = Field->FieldNo();
  if (n <= 0) return false;
  for (std::uint16_t m : FIndexFieldMap)
    if (m == n) return true;
  return false;
}

void TZDXDataSet::InitKeyBuffer(std::uint8_t* Buffer) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInitKeyBuffer);
  FHandle->InternalInitKeyBuffer(Buffer);
}

void TZDXDataSet::AllocKeyBuffers() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilAllocKeyBuffers);
  try {
    for (std::size_t i = 0; i < FKeyBuffers.size(); ++i) KeyBuffers(static_cast<TZDXKeyIndex>(i));
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

std::uint8_t* TZDXDataSet::KeyBuffers(TZDXKeyIndex Index) {
  std::uint8_t*& buffer = FKeyBuffers[Index];
  if (buffer != nullptr || FHandle == nullptr) return buffer;
  std::uint8_t* made = FHandle->AllocateKeyRecordBuffer();
  try {
    InitKeyBuffer(made);
  } catch (...) {
    MemoryManager.FreeAndNillMem(made);
    throw;
  }
  buffer = made;
  return buffer;
}

void TZDXDataSet::FreeKeyBuffers() {
  // Key buffers hold no BLOB data: they go straight back to the memory manager.
  for (std::uint8_t*& b : FKeyBuffers)
    if (b != nullptr) MemoryManager.FreeAndNillMem(b);
  FKeyBuffer = nullptr;
}

bool TZDXDataSet::ResetCursorRange() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilResetCursorRange);
  const auto modified = [this](TZDXKeyIndex i) {
    return FKeyBuffers[i] != nullptr && FKeyBuffers[i][FHandle->KeyOffset()] != 0;
  };
  if (!modified(kiCurRangeStart) && !modified(kiCurRangeEnd)) {
    FHandle->ResetRange();
    return false;
  }
  InitKeyBuffer(FKeyBuffers[kiCurRangeStart]);
  InitKeyBuffer(FKeyBuffers[kiCurRangeEnd]);
  FHandle->ResetRange();
  return true;
}

// --- record buffers

data::TRecordBuffer TZDXDataSet::AllocRecordBuffer() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilAllocRecordBuffer);
  // As the cursor makes one: zero bytes of its record buffer size.
  const std::int64_t size = FHandle->RecordBufferSize();
  while (!FSpareRecordBuffers.empty()) {
    std::uint8_t* buffer = FSpareRecordBuffers.back();
    FSpareRecordBuffers.pop_back();
    if (size > 0 && MemoryManager.GetMemoryBufferSize(buffer) == size) {
      std::memset(buffer, 0, static_cast<std::size_t>(size));
      return buffer;
    }
    // Of another record layout.
    MemoryManager.FreeAndNillMem(buffer);
  }
  return FHandle->AllocateRecordBuffer();
}

void TZDXDataSet::FreeRecordBuffer(data::TRecordBuffer& Buffer) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilFreeRecordBuffer);
  if (Buffer == nullptr) return;
  ReleaseWideStringCells(Buffer);
  if (FHandle->CurrentRecordBuffer() == Buffer) FHandle->SetCurrentRecordBuffer(nullptr);
  if (FSpareRecordBuffers.size() < kSpareRecordBuffers) {
    // The cursor lets go of what it holds for the buffer, as when it frees it.
    FHandle->ForgetRecordBuffer(Buffer);
    FSpareRecordBuffers.push_back(Buffer);
    Buffer = nullptr;
    return;
  }
  FHandle->FreeRecordBuffer(Buffer);
}

int TZDXDataSet::GetRecordSize() const {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetRecordSize);
  return FHandle->RecordSize() - ZDXDataSetBookmarkSize;
}

void TZDXDataSet::InternalInitRecord(data::TRecordBuffer Buffer) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalInitRecord);
  FHandle->InternalInitRecord(Buffer, true);
}

void TZDXDataSet::InitRecord(data::TRecordBuffer Buffer) {
  data::TDataSet::InitRecord(Buffer);
  WritePageItemID(Buffer + FHandle->BookmarkOffset(), TZDXPageItemID{-1, 65535});
  *FlagOf(Buffer) = kFlagInserted;
}

std::uint8_t* TZDXDataSet::FlagOf(data::TRecordBuffer Buffer) const {
  return Buffer + FHandle->BookmarkOffset() + ZDXPageItemIDSize;
}

void TZDXDataSet::FreeEditBuffer() {
  if (FEditRecordBuffer == nullptr) return;
  if (FHandle != nullptr && FHandle->EditRecordBuffer() == FEditRecordBuffer) FHandle->SetEditRecordBuffer(nullptr);
  MemoryManager.FreeAndNillMem(FEditRecordBuffer);
}

data::TGetResult TZDXDataSet::GetRecord(data::TRecordBuffer Buffer, data::TGetMode GetMode, bool DoCheck) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetRecord);
  const bool stored = std::exchange(FStoredRecordFresh, false);
  if (FUnplaced) return data::grEOF;
  FHandle->SetCurrentRecordBuffer(Buffer);
  const TZDXGetRecordMode mode = GetMode == data::gmNext    ? grmNext
                                 : GetMode == data::gmPrior ? grmPrior
                                                            : grmCurrent;
  // The record the post stored, where the cursor still stands on it and shows every
  // record (a filter or range would decide whether it shows this one).
  const bool storedHere = stored && mode == grmCurrent &&
                          FHandle->CurrentRecordID == FStoredRecordID &&
                          !FHandle->IsViewRestricted();
  if (storedHere) std::memcpy(Buffer, FStoredRecord.data(), FStoredRecord.size());
  switch (storedHere ? grrOK : FHandle->GetRecordBuffer(mode)) {
    case grrOK:
      WritePageItemID(Buffer + FHandle->BookmarkOffset(), FHandle->CurrentRecordID);
      *FlagOf(Buffer) = kFlagCurrent;
      ClearCalcFields(Buffer);
      GetCalcFields(Buffer);
      return data::grOK;
    case grrBOF:
      return data::grBOF;
    case grrEOF:
      return data::grEOF;
    default:
      if (DoCheck) throw EZDXException(ZDXErrCannotRetrieveRecord);
      return data::grError;
  }
}

// --- bookmarks

void TZDXDataSet::GetBookmarkData(data::TRecordBuffer Buffer, std::uint8_t* Data) {
  if (Buffer == nullptr) throw EZDXException(ZDXErrNilGetBookmarkDataBuffer);
  if (Data == nullptr) throw EZDXException(ZDXErrNilGetBookmarkDataData);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetBookmarkData);
  std::memcpy(Data, Buffer + FHandle->BookmarkOffset(), ZDXPageItemIDSize);
}

void TZDXDataSet::SetBookmarkData(data::TRecordBuffer Buffer, const std::uint8_t* Data) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetBookmarkData);
  if (Buffer == nullptr) throw EZDXException(ZDXErrNilSetBookmarkDataBuffer);
  if (Data == nullptr) return;
  std::memcpy(Buffer + FHandle->BookmarkOffset(), Data, ZDXPageItemIDSize);
}

data::TBookmarkFlag TZDXDataSet::GetBookmarkFlag(data::TRecordBuffer Buffer) {
  if (Buffer == nullptr) throw EZDXException(ZDXErrNilGetBookmarkFlagBuffer);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetBookmarkFlag);
  switch (*FlagOf(Buffer)) {
    case kFlagBOF:
      return data::bfBOF;
    case kFlagEOF:
      return data::bfEOF;
    case kFlagInserted:
      return data::bfInserted;
    default:
      return data::bfCurrent;
  }
}

void TZDXDataSet::SetBookmarkFlag(data::TRecordBuffer Buffer, data::TBookmarkFlag Value) {
  if (FHandle == nullptr || Buffer == nullptr) throw EZDXException(ZDXErrNilSetBookmarkFlag);
  *FlagOf(Buffer) = static_cast<std::uint8_t>(Value);
}

void TZDXDataSet::InternalGotoBookmark(const std::uint8_t* Bookmark) {
  if (Bookmark == nullptr) throw EZDXException(ZDXErrNilGotoBookmarkData);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGotoBookmark);
  FUnplaced = false;
  FHandle->CurrentRecordID = ReadPageItemID(Bookmark);
  FHandle->FirstPosition = false;
  FHandle->LastPosition = false;
}

void TZDXDataSet::InternalSetToRecord(data::TRecordBuffer Buffer) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetToRecord);
  if (Buffer == nullptr) throw EZDXException(ZDXErrNilSetToRecordBuffer);
  InternalGotoBookmark(Buffer + FHandle->BookmarkOffset());
}

void TZDXDataSet::InternalFirst() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalFirst);
  FUnplaced = false;
  FHandle->InternalFirst();
}

void TZDXDataSet::InternalLast() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalLast);
  FUnplaced = false;
  FHandle->InternalLast();
}

int TZDXDataSet::CompareBookmarks(const data::TBookmark& Bookmark1, const data::TBookmark& Bookmark2) {
  const bool none1 = Bookmark1.size() < ZDXPageItemIDSize;
  const bool none2 = Bookmark2.size() < ZDXPageItemIDSize;
  if (none1 && none2) return 0;
  if (none2) return -1;
  if (none1) return 1;
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilCompareBookmarks);
  return FHandle->CompareRecordsOrder(ReadPageItemID(Bookmark1.data()), ReadPageItemID(Bookmark2.data()));
}

bool TZDXDataSet::BookmarkValid(const data::TBookmark& Bookmark) {
  if (FHandle == nullptr || Bookmark.size() < ZDXPageItemIDSize) return false;
  CursorPosChanged();
  TZDXCursor& cursor = *FHandle;
  std::uint8_t* scratch = cursor.AllocateRecordBuffer();
  bool valid = false;
  TZDXReleaseSteps steps;
  steps.Run([&] {
    TZDXSavedPosition position(cursor);
    TZDXSavedRecordBuffer current(cursor);
    cursor.SetCurrentRecordBuffer(scratch);
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    cursor.CurrentRecordID = ReadPageItemID(Bookmark.data());
    valid = cursor.GetRecordBuffer(grmCurrent) == grrOK;
  });
  steps.Run([&] { cursor.FreeRecordBuffer(scratch); });
  steps.Finish();
  return valid;
}

bool TZDXDataSet::GetCurrentRecord(data::TRecordBuffer Buffer) {
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != data::bfCurrent) return false;
  UpdateCursorPos();
  TZDXSavedRecordBuffer current(*FHandle);
  FHandle->SetCurrentRecordBuffer(Buffer);
  return FHandle->GetRecordBuffer(grmCurrent) == grrOK;
}

namespace {

static_assert(ZDXDataSetBookmarkSize >= ZDXPageItemIDSize);

// The cursor's records handed on with the bookmark the dataset makes of each
// (GetBookmarkData: the record id, the rest of BookmarkSize zero).
class BookmarkingVisitor final : public TZDXRecordVisitor {
 public:
  BookmarkingVisitor(TZDXDataSet::TRecordVisitor& Visitor, std::int32_t BookmarkOffset)
      : visitor_(Visitor), offset_(BookmarkOffset) {}
  void Visit(const std::uint8_t* RecordBuffer) override {
    std::memcpy(bookmark_.data(), RecordBuffer + offset_, ZDXPageItemIDSize);
    visitor_.Visit(RecordBuffer, bookmark_.data(), bookmark_.size());
  }

 private:
  TZDXDataSet::TRecordVisitor& visitor_;
  std::int32_t offset_;
  std::array<std::uint8_t, ZDXDataSetBookmarkSize> bookmark_{};
};

}  // namespace

bool TZDXDataSet::WalkRecords(TRecordVisitor& Visitor) {
  if (!Active() || State() != data::dsBrowse || FHandle == nullptr || Filtered() || !FHandle->CanWalkRecords())
    return false;
  if (BookmarkSize() != ZDXDataSetBookmarkSize || FHandle->BookmarkOffset() < 0 ||
      FHandle->RecordBufferSize() < FHandle->BookmarkOffset() + ZDXPageItemIDSize)
    return false;
  BookmarkingVisitor visit(Visitor, FHandle->BookmarkOffset());
  std::uint8_t* buffer = FHandle->AllocateRecordBuffer();
  TZDXGetRecordResult result = grrError;
  TZDXReleaseSteps steps;
  steps.Run([&] { result = FHandle->WalkRecords(buffer, visit); });
  steps.Run([&] { FHandle->FreeRecordBuffer(buffer); });
  steps.Finish();
  if (result != grrEOF) throw EZDXException(ZDXErrCannotRetrieveRecord);
  return true;
}

// --- counting and record numbers

int TZDXDataSet::GetRecordCount() {
  if (!Active()) return 0;
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetRecordCount);
  // More records than an int can count report the largest int, never a count
  // cut to its low bits.
  const std::int64_t n = FHandle->GetRecordCount();
  return n < 0 ? 0 : ClampToInt(n);
}

int TZDXDataSet::GetRecNo() {
  if (State() == data::dsInsert) return -1;
  const data::TRecordBuffer buffer = State() == data::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (State() != data::dsCalcFields && IsEmpty())) return -1;
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilGetRecNo);
  TZDXSavedPosition position(*FHandle);
  FHandle->FirstPosition = false;
  FHandle->LastPosition = false;
  FHandle->CurrentRecordID = ReadPageItemID(buffer + FHandle->BookmarkOffset());
  return ClampToInt(FHandle->GetRecNo());
}

void TZDXDataSet::SetRecNo(int Value) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetRecNo);
  CheckBrowseMode();
  DoBeforeScroll();
  FHandle->SetRecNo(Value);
  Resync(data::rmCenter);
  DoAfterScroll();
}

bool TZDXDataSet::IsDistinctApplied() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilIsDistinctApplied);
  return FHandle->DistinctFieldCount() > 0;
}

void TZDXDataSet::InternalRefresh() {
  if (Active() && FHandle != nullptr && Filtered() && OnFilterRecord()) FHandle->DisableRecordBitmap();
}

// --- editing

void TZDXDataSet::CheckEngineError() {
  const std::int32_t code = FHandle->ErrorCode();
  if (code != 0) throw EZDXEngineError(code, FHandle->ErrorMessage());
}

void TZDXDataSet::InternalInsert() {
  if (FReadOnly || FHandle == nullptr) return;
  FHandle->InternalInsert();
}

void TZDXDataSet::InternalEdit() {
  if (FReadOnly) return;
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalEdit);
  data::TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EZDXException(ZDXErrNilInternalEditBuffer);
  FreeEditBuffer();
  try {
    FEditRecordBuffer = FHandle->AllocateRecordBuffer();
    std::memcpy(FEditRecordBuffer, active, static_cast<std::size_t>(FHandle->RecordSize()));
    FHandle->SetCurrentRecordBuffer(active);
    FHandle->InternalEdit();
    CheckEngineError();
  } catch (...) {
    FreeEditBuffer();
    throw;
  }
}

void TZDXDataSet::InternalPost() {
  data::TDataSet::InternalPost();
  if (!Active()) throw EZDXException(ZDXErrPostNotOpened);
  if (State() != data::dsInsert && State() != data::dsEdit) throw EZDXException(ZDXErrPostNotEditing);
  if (FReadOnly) throw EZDXException(ZDXErrPostReadOnly);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalPost);
  const bool editing = State() == data::dsEdit;
  data::TRecordBuffer record = GetActiveRecordBuffer();
  FHandle->SetCurrentRecordBuffer(record);
  if (editing) FHandle->SetEditRecordBuffer(FEditRecordBuffer);
  FHandle->InternalPost(!editing);
  // A failed update keeps the record as it was, for a later Post or Cancel.
  if (editing && FHandle->ErrorCode() == 0) FreeEditBuffer();
  CheckEngineError();
  if (!editing) KeepStoredRecord(record);
}

void TZDXDataSet::KeepStoredRecord(const std::uint8_t* RecordBuffer) {
  FStoredRecordFresh = false;
  if (RecordBuffer == nullptr) return;
  const TZDXFieldDefs& defs = FHandle->FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType())) return;
  FStoredRecord.assign(RecordBuffer, RecordBuffer + FHandle->BookmarkOffset());
  FStoredRecordID = FHandle->CurrentRecordID;
  FStoredRecordFresh = true;
}

void TZDXDataSet::Post() {
  // What the post stored is of use only to the post's own reads.
  struct TForget {
    bool& Fresh;
    ~TForget() { Fresh = false; }
  } forget{FStoredRecordFresh};
  data::TDataSet::Post();
}

void TZDXDataSet::InternalAddRecord(data::TRecordBuffer Buffer, bool /*Append*/) {
  if (!Active()) throw EZDXException(ZDXErrAddRecordNotOpened);
  if (State() != data::dsInsert) throw EZDXException(ZDXErrAddRecordNotInserting);
  if (FReadOnly) throw EZDXException(ZDXErrAddRecordReadOnly);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalAddRecord);
  // The cursor's order decides where the record stands.
  FHandle->SetCurrentRecordBuffer(Buffer);
  FHandle->InternalPost(true);
  CheckEngineError();
}

void TZDXDataSet::InternalCancel() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalCancel);
  FreeEditBuffer();
  FHandle->SetCurrentRecordBuffer(GetActiveRecordBuffer());
  FHandle->InternalCancel(State() == data::dsInsert);
  CheckEngineError();
}

void TZDXDataSet::InternalDelete() {
  if (!Active()) throw EZDXException(ZDXErrDeleteNotOpened);
  if (FReadOnly) throw EZDXException(ZDXErrDeleteReadOnly);
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilInternalDelete);
  data::TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EZDXException(ZDXErrNilInternalDeleteBuffer);
  FHandle->SetCurrentRecordBuffer(active);
  FHandle->InternalDelete();
  CheckEngineError();
}
