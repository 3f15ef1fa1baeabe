// The engine side of one open view of a table: one dataset's cursor.
//
// TZDXCursor is abstract. The local cursor implements opening, navigation, editing
// and the table operations through the shared table object; the base keeps the
// cursor's state (table and index names, flags, buffers, definitions, range,
// filters, DISTINCT, position) and gives field access, projections and saved
// positions.
//
// Record buffer of a cursor: the memory record of the table (null bitmap, then
// every field at its memory offset), ending at BookmarkOffset; there the record id
// (6 bytes) and one flag byte. KeyOffset equals BookmarkOffset; KeyBufferSize is
// BookmarkOffset + 6; RecordSize, RecordBufferSize and CalculatedFieldsOffset are
// BookmarkOffset + 7. A key buffer is the record layout without the flag byte.
//
// Not thread-safe: a cursor belongs to one thread at a time. The base operations
// take no lock; they touch only the cursor's own buffers and definitions. The
// implementing cursor takes the database lock (LockTableData) around operations
// on shared table objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXSharedDefs.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/table/ZDXLockType.h"
#include "engine/storage/btree/ZDXSearchCondition.h"

class TZDXAOColumns;
class TZDXBaseSession;
class TZDXIndexPositionCache;
class TZDXKeptScanPlan;
class TZDXScanPlanCache;
class TZDXRecordBitmap;
class TZDXRecordBitmapNumbering;
class TZDXStream;
class TZDXVariant;
namespace rtl {
class Variant;
}

enum TZDXBLOBOpenMode : std::uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// The dataset's record filter: True accepts the record (a memory record buffer).
using TZDXFilterRecordCallback =
    std::function<bool(const std::uint8_t* RecordBuffer, void* Dataset)>;

class TZDXCursor;

// Makes record RecordNo (counted from 0) of a batch in RecordBuffer.
using TZDXRecordMaker = std::function<void(std::int64_t RecordNo, std::uint8_t* RecordBuffer)>;

// A cursor's record filter. The view a cursor keeps (its scan plan, its record
// bitmap) was made with the callback that was set then, and two callbacks cannot
// be compared: every assignment is taken as a new view.
class TZDXFilterRecordSlot {
 public:
  explicit TZDXFilterRecordSlot(TZDXCursor& Owner) : owner_(Owner) {}
  TZDXFilterRecordSlot(const TZDXFilterRecordSlot&) = delete;
  TZDXFilterRecordSlot& operator=(const TZDXFilterRecordSlot&) = delete;
  TZDXFilterRecordSlot& operator=(TZDXFilterRecordCallback Callback);

  explicit operator bool() const { return static_cast<bool>(callback_); }
  bool operator==(std::nullptr_t) const { return !callback_; }
  bool operator()(const std::uint8_t* RecordBuffer, void* Dataset) const {
    return callback_(RecordBuffer, Dataset);
  }
  operator const TZDXFilterRecordCallback&() const { return callback_; }

 private:
  TZDXCursor& owner_;
  TZDXFilterRecordCallback callback_;
};

// Bytes of the bookmark behind the memory record: the record id and a flag byte.
constexpr std::int32_t ZDXBookmarkSize = ZDXPageItemIDSize + 1;

// Receives the records of a walk over a cursor's view (TZDXCursor::WalkRecords).
// It runs under the table's lock: it reads the record and calls nothing of the
// engine. In a multi-user file the walk works with its table under that table's
// lock, and what a change made from here learned of any pages (cached pages, an
// index's last leaf) would be trusted on that lock, not on the changed table's.
class TZDXRecordVisitor {
 public:
  virtual ~TZDXRecordVisitor() = default;
  // RecordBuffer: the record in the cursor's record layout, its record id at
  // BookmarkOffset; valid during the call only.
  virtual void Visit(const std::uint8_t* RecordBuffer) = 0;
};

class TZDXCursor {
  friend class TZDXFilterRecordSlot;

 public:
  TZDXCursor();
  virtual ~TZDXCursor();
  TZDXCursor(const TZDXCursor&) = delete;
  TZDXCursor& operator=(const TZDXCursor&) = delete;

  // --- Table operations (abstract unless said otherwise) ---
  // Creates TableName from the definitions, replacing a table of that name; the
  // cursor stays closed.
  virtual void CreateTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                           TZDXConstraintDefs& ConstraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  // The cursor takes the new name.
  virtual void RenameTable(const std::string& NewTableName) = 0;
  // Rebuilds FieldDefs (and VisibleFieldDefs unless a projection is being set) and
  // the buffer offsets and sizes from the table.
  virtual void InternalInitFieldDefs() = 0;
  virtual void OpenTableByFieldDefs(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                    TZDXConstraintDefs& ConstraintDefs) = 0;
  virtual void CloseTable() = 0;
  // CloseTable, then the cursor as made (Renew), for another open by the same
  // owner: a component opened and closed once per look-up keeps its cursor and
  // what it allocated instead of making them anew. False when the close raised:
  // the cursor is then to be freed, not opened again.
  bool CloseForReuse() noexcept;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(TZDXLockType LockType, std::int32_t TryCount, std::int32_t Delay,
                         bool AllowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(TZDXLockType LockType, bool IgnoreIfNoLock) = 0;
  // Base body: renames the field in FieldDefs; 30345 when no field bears FieldName,
  // 30346 when NewFieldName is in use.
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  // Base body: the cursor's copy of the index definitions.
  virtual TZDXIndexDefs& GetIndexDefs();
  // The copy as last read (by the open or GetIndexDefs), not read again. An open
  // leaves it due: most opens never look at it, and it is read where first used.
  const TZDXIndexDefs& IndexDefsAsRead() {
    SettleIndexDefs();
    return FIndexDefs;
  }
  virtual void AddIndex(TZDXIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const std::string& Name) = 0;
  virtual void DeleteAllIndexes() = 0;
  // Name of an index over these columns, created when none exists.
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList,
                                        bool& IsCreated) = 0;
  virtual bool IndexExists(const std::vector<std::string>& FieldNamesList,
                           const std::vector<std::string>& AscDescList,
                           const std::vector<std::string>& CaseSensitivityList) = 0;
  // Copies one field of the current record into a visible field of DestCursor's
  // current record.
  virtual void CopyFieldValue(std::int32_t SrcFieldNo, bool DirectAccess, std::int32_t DestFieldNo,
                              TZDXCursor* DestCursor) = 0;
  // Every field NULL; with InsertMode the columns' default values.
  virtual void InternalInitRecord(std::uint8_t* RecordBuffer, bool InsertMode) = 0;
  // Base body: gives the buffer back to MemoryManager; Buffer becomes nullptr.
  virtual void FreeRecordBuffer(std::uint8_t*& Buffer);
  // What FreeRecordBuffer lets go of for the buffer before it frees it, for an
  // owner that keeps the buffer for another record. Base body: nothing.
  virtual void ForgetRecordBuffer(std::uint8_t* /*Buffer*/) {}

  // --- Navigation ---
  virtual std::int64_t GetRecordCount() = 0;
  virtual TZDXGetRecordResult GetRecordBuffer(TZDXGetRecordMode GetRecordMode) = 0;
  virtual void SetRecNo(std::int64_t Value) = 0;
  // -1 when the cursor has no record number.
  virtual std::int64_t GetRecNo() = 0;
  // -1, 0 or 1 as the first record comes before, with or after the second.
  virtual std::int32_t CompareRecordsOrder(const TZDXPageItemID& RecordID1,
                                           const TZDXPageItemID& RecordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Whether WalkRecords meets the records a move from the first position to the
  // end meets, in that order: a view in physical order that nothing restricts.
  bool CanWalkRecords() const { return !IsViewRestricted() && !IsIndexApplied(); }
  // Every record of the view (CanWalkRecords), in order, read into Buffer (a
  // record buffer of the cursor) and handed to Visit, in one read of the table
  // that neither moves the cursor nor changes its current record. grrEOF once all
  // were visited; grrError when the table could not be read (as a move answers).
  virtual TZDXGetRecordResult WalkRecords(std::uint8_t* Buffer, TZDXRecordVisitor& Visit) = 0;
  // The records of the table, whatever the cursor's view, whose first
  // KeyFieldCount key fields of index IndexID (an object id of IndexDefs) equal
  // those of KeyRecordBuffer (a record buffer of the cursor), counted from the
  // index's entries alone; -1 when they cannot be counted so. Base body: -1.
  virtual std::int64_t CountEqualKeys(std::int32_t IndexID, const std::uint8_t* KeyRecordBuffer,
                                      std::int32_t KeyFieldCount);

  // --- Editing ---
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(bool ToInsert) = 0;
  virtual void InternalPost(bool ToInsert) = 0;
  // Count inserts of the records MakeRecord makes in Buffer (a record buffer of
  // the cursor, its current record buffer meanwhile; MakeRecord opens no BLOB
  // stream of the cursor), ErrorCode as InternalPost's. Base body: one
  // InternalPost(true) per record, stopping at the first one refused.
  virtual void AppendRecords(std::uint8_t* Buffer, std::int64_t Count, const TZDXRecordMaker& MakeRecord);
  virtual void InternalDelete() = 0;
  // The undo of one insert of a failed statement in a table that deletes no record:
  // takes back record RecordID when it is the last one the running transaction of
  // the cursor's session appended (TZDXTableData::TakeBackAppend). False, nothing
  // done, for any other record and in any other table.
  virtual bool TakeBackAppend(const TZDXPageItemID& /*RecordID*/) { return false; }
  virtual bool IsRecordLocked() = 0;

  // --- View ---
  virtual void ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                             const std::vector<std::string>& AscDescList,
                             const std::vector<std::string>& CaseSensitivityList) = 0;
  virtual void ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                               bool PartialKey) = 0;
  virtual void DeactivateFilters() = 0;
  virtual bool Locate(const std::string& KeyFields, const rtl::Variant& KeyValues,
                      bool CaseInsensitive, bool PartialKey) = 0;
  // Key search on the active index with KeyBuffer.
  virtual bool FindKey(TZDXSearchCondition SearchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(const std::string& FieldName, TZDXDataOperator Operator,
                                         const TZDXVariant& Value) = 0;

  // --- BLOBs ---
  virtual TZDXStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, std::int32_t FieldNo,
                                               TZDXBLOBOpenMode OpenMode,
                                               bool CanDoGetRecordBuffer) = 0;
  virtual void InternalCloseBLOB(std::int32_t FieldNo) = 0;
  virtual void ClearBLOBStreams(bool WriteOnly) = 0;

  virtual std::int64_t LastAutoincValue(std::int32_t FieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  virtual bool CheckConstraints(bool ToInsert) = 0;

  // --- Concrete operations ---
  // IndexID := the object id of the index of that name in IndexDefs, -1 when none.
  void SetIndexName(const std::string& Value);
  // FieldNo numbers the visible fields; 10005 / 10006 outside them.
  bool GetFieldData(std::int32_t FieldNo, void* Buffer, const std::uint8_t* RecordBuffer);
  void SetFieldData(std::int32_t FieldNo, const void* Buffer, std::uint8_t* RecordBuffer);
  // Zero-fills the bytes of text fields that carry no value: a NULL text field
  // whole, a text field behind its terminating zero character.
  void ClearStringFieldsGarbage(std::uint8_t* RecordBuffer);
  // Reads a field of CurrentRecordBuffer: with DirectAccess FieldNo numbers the
  // table's fields (20191 outside them), otherwise the visible ones (10317). A NULL
  // field gives a NULL Value; otherwise a copy of the field's bytes.
  void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess);
  // Writes into RecordBuffer (CurrentRecordBuffer when nullptr); 20192 / 20193 for a
  // number outside the table's / the visible fields. Value is cast in place to the
  // field's type; a value longer than the field raises 20056.
  void SetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess,
                     std::uint8_t* RecordBuffer);
  // Sets the offsets and sizes of the cursor's record buffer from FieldDefs (the
  // layout above; without fields every offset is 0).
  void InitRecordBufferLayout();
  // A zero-filled block of RecordBufferSize bytes from MemoryManager.
  std::uint8_t* AllocateRecordBuffer();
  // A block of KeyBufferSize bytes, not cleared.
  std::uint8_t* AllocateKeyRecordBuffer();
  // Zeroes KeyBufferSize bytes, then InternalInitRecord(RecordBuffer, false).
  void InternalInitKeyBuffer(std::uint8_t* RecordBuffer);
  // The position flags and CurrentRecordID in an opaque MemoryManager block.
  void* SavePosition();
  void RestorePosition(const void* Pos);
  void FreePosition(void*& Pos);
  // Clears the record bitmap so that its next use rebuilds it.
  void DisableRecordBitmap();
  // The visible fields become the named table fields, renamed after the aliases
  // (10321 lists of other lengths, 10322 empty lists, 10323 an unknown field).
  void ApplyProjection(const std::vector<std::string>& FieldNamesList,
                       const std::vector<std::string>& AliasList);
  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const {
    return FFilterExpression != nullptr || FilterRecord != nullptr ||
           FSQLFilterExpression != nullptr;
  }
  bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
  bool IsViewRestricted() const {
    return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
  }
  // Both range buffers := nullptr (they are the caller's), then DisableRecordBitmap.
  void ResetRange();
  void ApplyRange(std::uint8_t* StartBuffer, std::uint8_t* EndBuffer,
                  std::int32_t StartKeyFieldCount, std::int32_t EndKeyFieldCount,
                  bool StartExclusive, bool EndExclusive);
  // Not owned; binds the expression's columns to this cursor. The record bitmap is
  // not touched.
  void SetSQLFilter(TZDXExpression* FilterExpr, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);

  // --- Properties ---
  std::int64_t RecordCount() { return GetRecordCount(); }
  bool SettingProjection() const { return FSettingProjection; }
  void SetSettingProjection(bool Value) { FSettingProjection = Value; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  const std::string& IndexName() const { return FIndexName; }
  std::int32_t IndexID() const { return FIndexID; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  // No constraints made from indexes, no default values.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  TZDXBaseSession* Session() const { return FSession; }
  void SetSession(TZDXBaseSession* Value) { FSession = Value; }
  bool IsOpen() const { return FIsOpen; }
  std::uint8_t* CurrentRecordBuffer() const { return FCurrentRecordBuffer; }
  void SetCurrentRecordBuffer(std::uint8_t* Value) { FCurrentRecordBuffer = Value; }
  std::uint8_t* DistinctRecordBuffer() const { return FDistinctRecordBuffer; }
  void SetDistinctRecordBuffer(std::uint8_t* Value) { FDistinctRecordBuffer = Value; }
  std::uint8_t* EditRecordBuffer() const { return FEditRecordBuffer; }
  void SetEditRecordBuffer(std::uint8_t* Value) { FEditRecordBuffer = Value; }
  // The definitions the cursor opened with, read-only: shared with the table's
  // version of them and the other cursors that opened with it.
  const TZDXConstraintDefs& ConstraintDefs() const { return *FConstraintDefs; }
  const TZDXFieldDefs& FieldDefs() const { return *FFieldDefs; }
  const TZDXFieldDefs& VisibleFieldDefs() const { return *FVisibleFieldDefs; }
  // The same lists, to be held beyond the cursor's open.
  const TZDXSharedDefs<TZDXConstraintDefs>& SharedConstraintDefs() const { return FConstraintDefs; }
  const TZDXSharedDefs<TZDXFieldDefs>& SharedFieldDefs() const { return FFieldDefs; }
  const TZDXSharedDefs<TZDXFieldDefs>& SharedVisibleFieldDefs() const { return FVisibleFieldDefs; }
  std::vector<std::unique_ptr<TZDXStream>>& BLOBStreams() { return FBLOBStreams; }
  // The records visible in a restricted view; made by the implementing cursor
  // when it opens a table.
  TZDXRecordBitmap* RecordBitmap() const { return FRecordBitmap.get(); }
  void SetRecordBitmap(std::unique_ptr<TZDXRecordBitmap> Value);
  // A move through a restricted view gives a cursor without a bitmap one of its own
  // (a walk through another index's range keeps the matches there): such a bitmap
  // holds what the walk met since its last restart, and every restart fills it
  // afresh, so that a view changed in place between walks is never read from it.
  void SetRecordBitmapForMoves(std::unique_ptr<TZDXRecordBitmap> Value);
  bool RecordBitmapForMoves() const { return FRecordBitmapForMoves; }
  // The position of the current record in the index it was last reached through,
  // for the table state it was found at; owned, never nullptr.
  TZDXIndexPositionCache* IndexPositionCache() const { return FIndexPositionCache.get(); }
  // The plan of this cursor's last repeatable scan; owned, never nullptr.
  TZDXScanPlanCache* ScanPlanCache() const { return FScanPlanCache.get(); }
  // Where the scan plan of this cursor's view is kept for the next cursor on the
  // same view (a kept statement's leaf); nullptr: nowhere.
  TZDXKeptScanPlan* KeptScanPlan() const { return FKeptScanPlan.get(); }
  void SetKeptScanPlan(std::shared_ptr<TZDXKeptScanPlan> Value) { FKeptScanPlan = std::move(Value); }
  // What the table's record manager keeps between this cursor's moves in physical
  // order (nullptr until the first such move, or when the engine keeps nothing).
  TZDXRecordScanState* RecordScanState() const { return FRecordScanState.get(); }
  void SetRecordScanState(std::unique_ptr<TZDXRecordScanState> Value) {
    FRecordScanState = std::move(Value);
  }
  // Moves on with every change of the view's settings: index, range, filter
  // expressions and DISTINCT.
  std::uint32_t ViewVersion() const { return FViewVersion; }
  bool TableLockedByCursor() const { return FTableLockedByCursor; }
  void SetTableLockedByCursor(bool Value) { FTableLockedByCursor = Value; }
  // Asks the next open for the table's shared lock (ltS) too, where the engine can
  // take it in the open lock's stead at no extra cost (a caller that takes ltS right
  // after the open and gives it back right before the close). Where it does,
  // ReadLockedByOpen holds: the cursor keeps that lock until it closes or gives it
  // back with GiveBackReadLockOfOpen. Elsewhere the open is as without it.
  bool ReadLockWithOpen() const { return FReadLockWithOpen; }
  void SetReadLockWithOpen(bool Value) { FReadLockWithOpen = Value; }
  bool ReadLockedByOpen() const { return FReadLockedByOpen; }
  void SetReadLockedByOpen(bool Value) { FReadLockedByOpen = Value; }
  // Gives back the shared lock the open took (nothing to do without one); the cursor
  // stays open under its open lock. False when the release failed (the lock is kept).
  bool GiveBackReadLockOfOpen();
  bool InBatchUpdate() const { return FBatchUpdate; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  bool IsRepairing() const { return FIsRepairing; }
  void SetIsRepairing(bool Value) { FIsRepairing = Value; }
  std::int32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  bool IsDesignMode() const { return FIsDesignMode; }
  void SetIsDesignMode(bool Value) { FIsDesignMode = Value; }
  std::int32_t RecordBufferSize() const { return FRecordBufferSize; }
  void SetRecordBufferSize(std::int32_t Value) { FRecordBufferSize = Value; }
  std::int32_t RecordSize() const { return FRecordSize; }
  void SetRecordSize(std::int32_t Value) { FRecordSize = Value; }
  std::int32_t KeyBufferSize() const { return FKeyBufferSize; }
  void SetKeyBufferSize(std::int32_t Value) { FKeyBufferSize = Value; }
  std::int32_t KeyOffset() const { return FKeyOffset; }
  void SetKeyOffset(std::int32_t Value) { FKeyOffset = Value; }
  std::int32_t KeyFieldCount() const { return FKeyFieldCount; }
  void SetKeyFieldCount(std::int32_t Value) { FKeyFieldCount = Value; }
  std::int32_t FieldValuesOffset() const { return FFieldValuesOffset; }
  void SetFieldValuesOffset(std::int32_t Value) { FFieldValuesOffset = Value; }
  std::int32_t CalculatedFieldsOffset() const { return FCalculatedFieldsOffset; }
  void SetCalculatedFieldsOffset(std::int32_t Value) { FCalculatedFieldsOffset = Value; }
  std::int32_t BookmarkOffset() const { return FBookmarkOffset; }
  void SetBookmarkOffset(std::int32_t Value) { FBookmarkOffset = Value; }
  TZDXExpression* FilterExpression() const { return FFilterExpression.get(); }
  void SetFilterExpression(std::unique_ptr<TZDXExpression> Value);
  TZDXExpression* SQLFilterExpression() const { return FSQLFilterExpression; }
  std::uint8_t* KeyBuffer() const { return FKeyBuffer; }
  void SetKeyBuffer(std::uint8_t* Value) { FKeyBuffer = Value; }
  std::uint8_t* RangeStartBuffer() const { return FRangeStartBuffer; }
  std::uint8_t* RangeEndBuffer() const { return FRangeEndBuffer; }
  bool RangeStartExclusive() const { return FRangeStartExclusive; }
  bool RangeEndExclusive() const { return FRangeEndExclusive; }
  std::int32_t RangeStartKeyFieldCount() const { return FRangeStartKeyFieldCount; }
  std::int32_t RangeEndKeyFieldCount() const { return FRangeEndKeyFieldCount; }
  // 0: no DISTINCT.
  std::int32_t DistinctFieldCount() const { return FDistinctFieldCount; }
  void SetDistinctFieldCount(std::int32_t Value) {
    FDistinctFieldCount = Value;
    ++FViewVersion;
  }

  // Identity of the current record and the position flags (at most one is set).
  TZDXPageItemID CurrentRecordID;
  bool FirstPosition = false;
  bool LastPosition = false;
  // The move that reached the current record found it as the only record of the
  // view, as it read the table: the view's scan started at an equality on the key
  // of a unique index, which no other record holds. It holds while the cursor
  // stands on that record with its view unchanged; a move in the view would then
  // find no record before or after it, until the table changes.
  bool CurrentIsOnlyRecord() const;
  // By the table's moves: Only after the move to CurrentRecordID.
  void NoteOnlyRecord(bool Only);
  // The dataset's record filter and the dataset handed to it; unset when none.
  TZDXFilterRecordSlot FilterRecord{*this};
  void* Dataset = nullptr;

 protected:
  bool FSettingProjection = false;
  std::string FTableName;
  std::string FIndexName;
  std::int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TZDXBaseSession* FSession = nullptr;
  bool FIsOpen = false;
  std::uint8_t* FCurrentRecordBuffer = nullptr;
  std::uint8_t* FDistinctRecordBuffer = nullptr;
  std::uint8_t* FEditRecordBuffer = nullptr;
  TZDXSharedDefs<TZDXConstraintDefs> FConstraintDefs;
  TZDXSharedDefs<TZDXFieldDefs> FFieldDefs;
  TZDXSharedDefs<TZDXFieldDefs> FVisibleFieldDefs;
  TZDXIndexDefs FIndexDefs;
  // FIndexDefs is due as the definitions of the table the cursor has open, read
  // by ReadDueIndexDefs at the first use of the copy (see IndexDefsAsRead).
  bool FIndexDefsDue = false;
  void SettleIndexDefs() {
    if (FIndexDefsDue) ReadDueIndexDefs();
  }
  // Base body: nothing is due any more.
  virtual void ReadDueIndexDefs() { FIndexDefsDue = false; }
  std::vector<std::unique_ptr<TZDXStream>> FBLOBStreams;
  std::unique_ptr<TZDXRecordBitmap> FRecordBitmap;
  bool FRecordBitmapForMoves = false;
  // The bitmap of the table last closed, emptied; nothing reads it before
  // NewRecordBitmap gives it to the next open, made as new for its table.
  std::unique_ptr<TZDXRecordBitmap> FSpareRecordBitmap;
  // A closing table's bitmap goes aside (FRecordBitmap is then nullptr).
  void SetAsideRecordBitmap() noexcept;
  // An empty inactive bitmap over Table: the one set aside, else a new one.
  std::unique_ptr<TZDXRecordBitmap> NewRecordBitmap(TZDXRecordBitmapNumbering* Table);
  std::unique_ptr<TZDXIndexPositionCache> FIndexPositionCache;
  std::unique_ptr<TZDXScanPlanCache> FScanPlanCache;
  std::shared_ptr<TZDXKeptScanPlan> FKeptScanPlan;
  std::unique_ptr<TZDXRecordScanState> FRecordScanState;
  std::uint32_t FViewVersion = 0;
  bool FTableLockedByCursor = false;
  bool FReadLockWithOpen = false;
  bool FReadLockedByOpen = false;
  bool FBatchUpdate = false;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  std::int32_t FErrorCode = 0;
  std::string FErrorMessage;
  bool FIsDesignMode = false;
  std::int32_t FRecordBufferSize = 0;
  std::int32_t FRecordSize = 0;
  std::int32_t FKeyBufferSize = 0;
  std::int32_t FKeyOffset = 0;
  std::int32_t FKeyFieldCount = 0;
  std::int32_t FFieldValuesOffset = 0;
  std::int32_t FCalculatedFieldsOffset = 0;
  std::int32_t FBookmarkOffset = 0;
  std::unique_ptr<TZDXExpression> FFilterExpression;
  TZDXExpression* FSQLFilterExpression = nullptr;
  std::uint8_t* FKeyBuffer = nullptr;
  std::uint8_t* FRangeStartBuffer = nullptr;
  std::uint8_t* FRangeEndBuffer = nullptr;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  std::int32_t FRangeStartKeyFieldCount = 0;
  std::int32_t FRangeEndKeyFieldCount = 0;
  std::int32_t FDistinctFieldCount = 0;
  // What NoteOnlyRecord was told and what it holds for.
  bool FOnlyRecord = false;
  TZDXPageItemID FOnlyRecordID;
  std::uint32_t FOnlyViewVersion = 0;
  std::uint64_t FOnlyFilterVersion = 0;
  std::uint64_t FOnlySQLFilterVersion = 0;
  // Every member of the cursor back to its initial value (the caches and the
  // record bitmap set aside emptied but kept, the kept scan plan given its spare
  // conditions as by the destructor), on
  // a cursor whose table is closed. A member added to the cursor is reset here too.
  // An implementing cursor resets its own members and then calls this.
  virtual void Renew() noexcept;
};
