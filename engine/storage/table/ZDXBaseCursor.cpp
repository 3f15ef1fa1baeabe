/*
 * Holds the settings of one cursor's view of a table: index, range, filter expressions,
 * projection, field and index definitions, and the record-buffer layout. Each change to the view
 * bumps FViewVersion, which the only-record memo compares. Changes that would renumber records
 * also clear the record bitmap. Field access maps visible field numbers to table fields through
 * FieldNoReference. Renew puts the cursor back into its fresh state for reuse, handing scan
 * conditions to any kept plan and keeping the record bitmap as a spare.
 */
#include "engine/storage/table/ZDXBaseCursor.h"

#include <cstring>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/table/ZDXCursorResult.h"
#include "engine/storage/table/ZDXKeptScanPlan.h"
#include "engine/storage/table/ZDXBaseFieldData.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// Engine errors raised here.

// Layout of a saved position: FirstPosition, LastPosition, then the record id.
constexpr std::int64_t kSavedPositionSize = 2 + ZDXPageItemIDSize;

// Field FieldNo of Defs; both bounds are checked, so a negative number cannot
// reach in front of the list.
const TZDXFieldDef& CheckedDef(const TZDXFieldDefs& Defs, std::int32_t FieldNo, const TZDXError& Error) {
  // The error carries the rejected number and the list's count.
  if (FieldNo < 0 || FieldNo >= Defs.Count()) throw EZDXException(Error, {FieldNo, Defs.Count()});
  return *Defs.GetDef(FieldNo);
}

}  // namespace

// Both caches exist for the cursor's whole life, since Renew and the destructor use them without a
// null check.
TZDXCursor::TZDXCursor()
    : FIndexPositionCache(std::make_unique<TZDXIndexPositionCache>()),
      FScanPlanCache(std::make_unique<TZDXScanPlanCache>()) {}

TZDXCursor::~TZDXCursor() {
  // The plan's conditions serve the next cursor on the kept view, buffers and all.
  if (FKeptScanPlan != nullptr) FKeptScanPlan->KeepSpare(FScanPlanCache->Conditions);
}

// When CloseTable throws, the answer is false and the cursor is not renewed.
bool TZDXCursor::CloseForReuse() noexcept {
  try {
    CloseTable();
  } catch (...) {
    return false;
  }
  Renew();
  return true;
}

// Only a shared lock taken by the open is released. If unlocking fails, the flag stays set so a
// later call can try again.
bool TZDXCursor::GiveBackReadLockOfOpen() {
  if (!FReadLockedByOpen) return true;
  if (!UnlockTable(ltS, false)) return false;
  FReadLockedByOpen = false;
  return true;
}

// Gives the scan conditions to the kept plan before dropping it, then resets every setting. The
// cache objects and the spare record bitmap survive for the next use.
void TZDXCursor::Renew() noexcept {
  if (FKeptScanPlan != nullptr) FKeptScanPlan->KeepSpare(FScanPlanCache->Conditions);
  FKeptScanPlan.reset();
  FScanPlanCache->Renew();
  FIndexPositionCache->Invalidate();
  FIndexPositionCache->Position.Clear();
  FIndexPositionCache->RecordID = TZDXPageItemID();
  FIndexPositionCache->TableState = -1;
  CurrentRecordID = TZDXPageItemID();
  FirstPosition = false;
  LastPosition = false;
  FilterRecord = nullptr;
  Dataset = nullptr;
  FSettingProjection = false;
  FTableName.clear();
  FIndexName.clear();
  FIndexID = -1;
  FReadOnly = false;
  FExclusive = false;
  FInMemory = false;
  FTemporary = false;
  FSession = nullptr;
  FIsOpen = false;
  FCurrentRecordBuffer = nullptr;
  FDistinctRecordBuffer = nullptr;
  FEditRecordBuffer = nullptr;
  FConstraintDefs.Clear();
  FFieldDefs.Clear();
  FVisibleFieldDefs.Clear();
  FIndexDefs.Clear();
  FIndexDefsDue = false;
  FBLOBStreams.clear();
  // Moves the current bitmap, cleared, into the spare slot, replacing any earlier spare.
  SetAsideRecordBitmap();
  FRecordBitmapForMoves = false;
  FRecordScanState.reset();
  FTableLockedByCursor = false;
  FReadLockWithOpen = false;
  FReadLockedByOpen = false;
  FBatchUpdate = false;
  FDisableTempFiles = false;
  FIsRepairing = false;
  FErrorCode = 0;
  FErrorMessage.clear();
  FIsDesignMode = false;
  FRecordBufferSize = 0;
  FRecordSize = 0;
  FKeyBufferSize = 0;
  FKeyOffset = 0;
  FKeyFieldCount = 0;
  FFieldValuesOffset = 0;
  FCalculatedFieldsOffset = 0;
  FBookmarkOffset = 0;
  FFilterExpression.reset();
  FSQLFilterExpression = nullptr;
  FKeyBuffer = nullptr;
  FRangeStartBuffer = nullptr;
  FRangeEndBuffer = nullptr;
  FRangeStartExclusive = false;
  FRangeEndExclusive = false;
  FRangeStartKeyFieldCount = 0;
  FRangeEndKeyFieldCount = 0;
  FDistinctFieldCount = 0;
  FOnlyRecord = false;
  FOnlyRecordID = TZDXPageItemID();
  FOnlyViewVersion = 0;
  FOnlyFilterVersion = 0;
  FOnlySQLFilterVersion = 0;
  // Last: the settings above moved it.
  FViewVersion = 0;
}

// Renames the field in FFieldDefs only; the copies that ApplyProjection made for the visible list
// keep their own names.
void TZDXCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  const std::int32_t no = FFieldDefs->GetDefNumberByName(FieldName);
  if (no == -1) throw EZDXException(ZDXErrCursorRenameNoField, {FieldName});
  const std::int32_t other = FFieldDefs->GetDefNumberByName(NewFieldName);
  // A change of letter case only renames the field itself.
  if (other != -1 && other != no)
    throw EZDXException(ZDXErrCursorRenameNameInUse, {FieldName, NewFieldName});
  FFieldDefs.Edit().GetDef(no)->SetName(NewFieldName);
}

// Settles any pending index definitions before handing out the list.
TZDXIndexDefs& TZDXCursor::GetIndexDefs() {
  SettleIndexDefs();
  return FIndexDefs;
}

// For each record, MakeRecord fills Buffer, which is made current just for InternalPost and then
// replaced by the buffer that was shown before. The loop stops after the first post that leaves an
// error code, leaving that code for the caller. With Count 3 and a failure on the second record,
// the third is never built.
void TZDXCursor::AppendRecords(std::uint8_t* Buffer, std::int64_t Count, const TZDXRecordMaker& MakeRecord) {
  std::uint8_t* const shown = FCurrentRecordBuffer;
  FErrorCode = crOK;
  FErrorMessage.clear();
  try {
    for (std::int64_t i = 0; i < Count; ++i) {
      MakeRecord(i, Buffer);
      FCurrentRecordBuffer = Buffer;
      InternalPost(true);
      FCurrentRecordBuffer = shown;
      if (FErrorCode != crOK) return;
    }
  } catch (...) {
    FCurrentRecordBuffer = shown;
    throw;
  }
}

void TZDXCursor::FreeRecordBuffer(std::uint8_t*& Buffer) {
  MemoryManager.FreeAndNillMem(Buffer);
}

// An unknown name is kept with id -1. The bitmap is cleared only when the id changes, but the view
// version moves on every call.
void TZDXCursor::SetIndexName(const std::string& Value) {
  FIndexName = Value;
  if (!Value.empty()) SettleIndexDefs();
  const TZDXMetaObjectDef* def = Value.empty() ? nullptr : FIndexDefs.GetDefByName(Value);
  const std::int32_t id = def != nullptr ? def->ObjectID() : -1;
  // A record bitmap numbered along the old order would answer wrong record numbers.
  if (id != FIndexID) DisableRecordBitmap();
  FIndexID = id;
  ++FViewVersion;
}

// FieldNo counts visible fields and is mapped to the table field through FieldNoReference.
bool TZDXCursor::GetFieldData(std::int32_t FieldNo, void* Buffer,
                              const std::uint8_t* RecordBuffer) {
  const TZDXFieldDef& v = CheckedDef(*FVisibleFieldDefs, FieldNo, ZDXErrCursorGetFieldDataNo);
  return GetFieldDataFromBuffer(v.FieldNoReference(), *FFieldDefs, Buffer, RecordBuffer);
}

void TZDXCursor::SetFieldData(std::int32_t FieldNo, const void* Buffer,
                              std::uint8_t* RecordBuffer) {
  const TZDXFieldDef& v = CheckedDef(*FVisibleFieldDefs, FieldNo, ZDXErrCursorSetFieldDataNo);
  SetFieldDataToBuffer(v.FieldNoReference(), *FFieldDefs, Buffer, RecordBuffer);
}

// Leaves zero every byte after the text of each string field, and all bytes of a null one. Wide
// strings are scanned in 2-byte units. For a narrow field of 8 bytes holding "abc", for example,
// bytes 3 to 7 are zeroed.
void TZDXCursor::ClearStringFieldsGarbage(std::uint8_t* RecordBuffer) {
  for (std::int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TZDXFieldDef& f = *FFieldDefs->GetDef(i);
    const TZDXBaseFieldType type = f.BaseFieldType();
    if (!IsStringBaseFieldType(type)) continue;
    std::uint8_t* p = RecordBuffer + f.MemoryOffset();
    const std::size_t size = static_cast<std::size_t>(f.MemoryDataSize());
    std::size_t end = 0;  // first byte behind the terminating character
    if (!GetNullBit(i, RecordBuffer)) {
      if (IsWideStringBaseFieldType(type)) {
        while (end + 1 < size && rtl::ReadLE<std::uint16_t>(p + end) != 0) end += 2;
      } else {
        while (end < size && p[end] != 0) ++end;
      }
    }
    if (end < size) std::memset(p + end, 0, size - end);
  }
}

// With DirectAccess, FieldNo is a table field number; otherwise it is a visible one, and the null
// bit of its table field is used. Reads from FCurrentRecordBuffer. A null field gives a null of
// type bftUnknown.
void TZDXCursor::GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess) {
  const TZDXFieldDef& f =
      DirectAccess ? CheckedDef(*FFieldDefs, FieldNo, ZDXErrCursorGetValueTableNo)
                   : CheckedDef(*FVisibleFieldDefs, FieldNo, ZDXErrCursorGetValueVisibleNo);
  const std::int32_t nullBit = DirectAccess ? FieldNo : f.FieldNoReference();
  if (GetNullBit(nullBit, FCurrentRecordBuffer)) {
    Value.SetNull(bftUnknown);
    return;
  }
  Value.SetData(FCurrentRecordBuffer + f.MemoryOffset(), f.MemoryDataSize(), f.BaseFieldType(),
                true);
}

void TZDXCursor::SetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess,
                               std::uint8_t* RecordBuffer) {
  const TZDXFieldDef& f =
      DirectAccess ? CheckedDef(*FFieldDefs, FieldNo, ZDXErrCursorSetValueTableNo)
                   : CheckedDef(*FVisibleFieldDefs, FieldNo, ZDXErrCursorSetValueVisibleNo);
  const std::int32_t nullBit = DirectAccess ? FieldNo : f.FieldNoReference();
  std::uint8_t* buffer = RecordBuffer != nullptr ? RecordBuffer : FCurrentRecordBuffer;
  // A null value only sets the null bit; the field's data bytes stay as they were.
  if (Value.IsNull()) {
    SetNullBit(true, nullBit, buffer);
    return;
  }
  // Converted and copied before the null bit is cleared: a value that does not
  // convert or fit leaves the field as it was.
  Value.Cast(f.BaseFieldType());
  Value.CopyDataToAddress(buffer + f.MemoryOffset(), f.MemoryDataSize());
  SetNullBit(false, nullBit, buffer);
}

// Field values run from the first def's offset to the end of the last def, so this relies on the
// defs being numbered in memory order. The bookmark follows at once: with the last field at offset
// 40 and 8 bytes long, FBookmarkOffset is 48. The key buffer ends at the bookmark offset plus
// ZDXPageItemIDSize. No space is reserved for calculated fields.
void TZDXCursor::InitRecordBufferLayout() {
  const std::int32_t n = FFieldDefs->Count();
  const TZDXFieldDef* first = n > 0 ? FFieldDefs->GetDef(0) : nullptr;
  const TZDXFieldDef* last = n > 0 ? FFieldDefs->GetDef(n - 1) : nullptr;
  FFieldValuesOffset = first != nullptr ? first->MemoryOffset() : 0;
  FBookmarkOffset = last != nullptr ? last->MemoryOffset() + last->MemoryDataSize() : 0;
  FKeyOffset = FBookmarkOffset;
  FKeyBufferSize = FBookmarkOffset + ZDXPageItemIDSize;
  FRecordSize = FBookmarkOffset + ZDXBookmarkSize;
  FRecordBufferSize = FRecordSize;
  FCalculatedFieldsOffset = FRecordSize;
}

// Answers -1 for any key.
std::int64_t TZDXCursor::CountEqualKeys(std::int32_t, const std::uint8_t*, std::int32_t) { return -1; }

std::uint8_t* TZDXCursor::AllocateRecordBuffer() {
  return MemoryManager.AllocMemAs<std::uint8_t>(FRecordBufferSize);
}

std::uint8_t* TZDXCursor::AllocateKeyRecordBuffer() {
  return MemoryManager.GetMemAs<std::uint8_t>(FKeyBufferSize);
}

// Zeroes the whole key buffer before the record is initialised within it.
void TZDXCursor::InternalInitKeyBuffer(std::uint8_t* RecordBuffer) {
  std::memset(RecordBuffer, 0, static_cast<std::size_t>(FKeyBufferSize));
  InternalInitRecord(RecordBuffer, false);
}

// The caller owns the returned block and releases it with FreePosition; RestorePosition only reads
// it.
void* TZDXCursor::SavePosition() {
  auto* p = MemoryManager.GetMemAs<std::uint8_t>(kSavedPositionSize);
  p[0] = FirstPosition ? 1 : 0;
  p[1] = LastPosition ? 1 : 0;
  WritePageItemID(p + 2, CurrentRecordID);
  return p;
}

void TZDXCursor::RestorePosition(const void* Pos) {
  const auto* p = static_cast<const std::uint8_t*>(Pos);
  FirstPosition = p[0] != 0;
  LastPosition = p[1] != 0;
  CurrentRecordID = ReadPageItemID(p + 2);
}

void TZDXCursor::FreePosition(void*& Pos) {
  MemoryManager.FreeAndNillMem(Pos);
}

void TZDXCursor::SetAsideRecordBitmap() noexcept {
  if (FRecordBitmap == nullptr) return;
  FRecordBitmap->Clear();
  FSpareRecordBitmap = std::move(FRecordBitmap);
}

// Reuses the spare reattached to Table, leaving no spare; otherwise a new bitmap is made.
std::unique_ptr<TZDXRecordBitmap> TZDXCursor::NewRecordBitmap(TZDXRecordBitmapNumbering* Table) {
  if (FSpareRecordBitmap == nullptr) return std::make_unique<TZDXRecordBitmap>(Table);
  FSpareRecordBitmap->Reattach(Table);
  return std::move(FSpareRecordBitmap);
}

// Clears the bitmap's contents but keeps the object attached.
void TZDXCursor::DisableRecordBitmap() {
  if (FRecordBitmap) FRecordBitmap->Clear();
}

// Assigning a filter callback counts as a change of view and clears the record bitmap.
TZDXFilterRecordSlot& TZDXFilterRecordSlot::operator=(TZDXFilterRecordCallback Callback) {
  callback_ = std::move(Callback);
  ++owner_.FViewVersion;
  owner_.DisableRecordBitmap();
  return *this;
}

void TZDXCursor::SetRecordBitmap(std::unique_ptr<TZDXRecordBitmap> Value) {
  FRecordBitmap = std::move(Value);
  FRecordBitmapForMoves = false;
}

// The moves flag is set only when a bitmap is actually given.
void TZDXCursor::SetRecordBitmapForMoves(std::unique_ptr<TZDXRecordBitmap> Value) {
  FRecordBitmap = std::move(Value);
  FRecordBitmapForMoves = FRecordBitmap != nullptr;
}

// Builds a fresh visible list in which each field is a copy that records its table field number. A
// missing field throws with the list holding only the fields before it. The new def's name is
// blanked first so that it does not clash with its own alias; aliases "A" and "A", for example,
// become "A" and "A_1".
void TZDXCursor::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                 const std::vector<std::string>& AliasList) {
  const auto count = static_cast<std::int32_t>(FieldNamesList.size());
  if (FieldNamesList.size() != AliasList.size())
    throw EZDXException(ZDXErrCursorProjectionLengths,
                        {count, static_cast<std::int32_t>(AliasList.size())});
  if (count == 0) throw EZDXException(ZDXErrCursorProjectionEmpty);
  TZDXFieldDefs& visible = FVisibleFieldDefs.Renew();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t no = FFieldDefs->GetDefNumberByName(FieldNamesList[i]);
    if (no == -1) throw EZDXException(ZDXErrCursorProjectionNoField, {FieldNamesList[i]});
    auto copy = std::make_unique<TZDXFieldDef>();
    copy->Assign(*FFieldDefs->GetDef(no));
    copy->SetFieldNoReference(no);
    TZDXFieldDef* added = copy.get();
    visible.InternalAdd(std::move(copy));
    const std::string& alias = AliasList[i];
    if (alias.empty()) continue;
    added->SetName("");
    std::string candidate = alias;
    for (std::int32_t n = 1; visible.GetDefNumberByName(candidate) != -1 && n <= count;
         ++n)
      candidate = alias + "_" + std::to_string(n);
    added->SetName(candidate);
  }
}

// Only the buffer pointers are cleared; the key counts and exclusive flags are left as they were.
void TZDXCursor::ResetRange() {
  FRangeStartBuffer = nullptr;
  FRangeEndBuffer = nullptr;
  ++FViewVersion;
  DisableRecordBitmap();
}

// The buffers are stored as pointers, not copied, so they must outlive the range.
void TZDXCursor::ApplyRange(std::uint8_t* StartBuffer, std::uint8_t* EndBuffer,
                            std::int32_t StartKeyFieldCount, std::int32_t EndKeyFieldCount,
                            bool StartExclusive, bool EndExclusive) {
  FRangeStartBuffer = StartBuffer;
  FRangeEndBuffer = EndBuffer;
  FRangeStartKeyFieldCount = StartKeyFieldCount;
  FRangeEndKeyFieldCount = EndKeyFieldCount;
  FRangeStartExclusive = StartExclusive;
  FRangeEndExclusive = EndExclusive;
  ++FViewVersion;
  DisableRecordBitmap();
}

// The expression is kept by pointer only, and is bound to this cursor and the parent query's
// columns and cursor.
void TZDXCursor::SetSQLFilter(TZDXExpression* FilterExpr, TZDXAOColumns* ParentQueryAO,
                              TZDXCursor* ParentCursor) {
  FSQLFilterExpression = FilterExpr;
  ++FViewVersion;
  if (FilterExpr != nullptr) FilterExpr->AssignCursor(this, ParentQueryAO, ParentCursor);
}

// True only while the cursor stands on the noted record, and neither a view setting nor either
// filter expression's own version has changed since NoteOnlyRecord.
bool TZDXCursor::CurrentIsOnlyRecord() const {
  // The expressions count their own changes (other parameter values) apart from
  // the view's settings.
  return FOnlyRecord && !FirstPosition && !LastPosition && CurrentRecordID == FOnlyRecordID &&
         FOnlyViewVersion == FViewVersion &&
         FOnlyFilterVersion == (FFilterExpression ? FFilterExpression->Version() : 0) &&
         FOnlySQLFilterVersion == (FSQLFilterExpression != nullptr ? FSQLFilterExpression->Version() : 0);
}

// Records the current id and all three versions, which CurrentIsOnlyRecord compares later.
void TZDXCursor::NoteOnlyRecord(bool Only) {
  FOnlyRecord = Only;
  if (!Only) return;
  FOnlyRecordID = CurrentRecordID;
  FOnlyViewVersion = FViewVersion;
  FOnlyFilterVersion = FFilterExpression ? FFilterExpression->Version() : 0;
  FOnlySQLFilterVersion = FSQLFilterExpression != nullptr ? FSQLFilterExpression->Version() : 0;
}

// The cursor takes ownership of the expression, and the view version moves on.
void TZDXCursor::SetFilterExpression(std::unique_ptr<TZDXExpression> Value) {
  FFilterExpression = std::move(Value);
  ++FViewVersion;
}
