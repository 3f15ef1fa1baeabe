// TZDXLocalCursor: the engine cursor of every table in every engine (in-memory,
// temporary and disk). It attaches the cursor state of TZDXCursor to the shared
// table object of its session's database and forwards most operations to it,
// adding the database lock, the table-not-found checks, the mapping from visible
// (projected) field numbers to table field numbers, the cursor's record-buffer
// layout (memory record, then the record id and a flag byte) and the list of its
// open BLOB streams.
//
// Sources: ZDXLocalCursor.cpp (opening, navigation, definitions, BLOB streams)
// and ZDXLocalCursorEdit.cpp (editing with its locks, batch updates).
//
// Editing (InternalEdit, InternalPost, InternalDelete, InternalCancel) never
// raises for a lock it cannot get or a record that changed: it leaves a result
// code in ErrorCode (ZDXCursorResult.h), 0 for success. On a multi-user disk
// table it takes the inter-process table and record locks, with the bounded
// retries of the lock manager and of its own loops (sleeps through rtl::Clock).
//
// BLOB streams: InternalCreateBlobStream hands out a TZDXLocalBLOBStream that the
// cursor keeps in BLOBStreams until the field is closed. The component layer may
// attach a user stream to it (UserBLOBStream), which the BLOB stream then owns;
// the cursor frees it when it clears its streams, and its destructor must clear
// the link and close the field (InternalCloseBLOB). An entry without a user stream is
// closed directly.
//
// Ownership: TableData and DatabaseData are not owned; the cursor owns its
// definitions, BLOB streams, record bitmap and filter expression. A cursor is
// opened once, or again after CloseForReuse made it as new (a table component
// keeps its closed cursor for its next open).
//
// Not thread-safe: a cursor belongs to one thread at a time. Operations on the
// shared table object run under the database lock (LockTableData), which is
// re-entrant and shared by all tables of the database.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXCursorResult.h"

class TZDXDatabaseData;
class TZDXLocalBLOBStream;
class TZDXTableData;

class TZDXLocalCursor : public TZDXCursor {
 public:
  TZDXLocalCursor();
  // Closes the table; errors of the close are swallowed (a destructor reports
  // nothing).
  ~TZDXLocalCursor() override;

  // Attaches the cursor to a table object the caller holds and opens it (the
  // index builder reads every record so).
  void OpenTable(TZDXTableData* aTableData);

  // --- Table structure ---
  // Replaces a table of the same name; the cursor is closed afterwards.
  void CreateTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                   TZDXConstraintDefs& ConstraintDefs) override;
  // As CreateTable, but never replaces: a table of the name that the database
  // lists at this moment (whichever process made it) is refused with 30395 and
  // left as it is. The look-up and the creation run under one database lock,
  // and the disk table list refuses a name another process added in between.
  void CreateNewTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                      TZDXConstraintDefs& ConstraintDefs);
  // CreateNewTable and then OpenTableByFieldDefs, on this cursor (not open yet):
  // a table of an in-memory or temporary database is made and opened under one
  // database lock, and takes FieldDefs' definitions (FieldDefs is left empty);
  // 30395 for a name the database lists.
  void OpenNewTable(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs, TZDXConstraintDefs& ConstraintDefs);
  // 20132 for a table the database does not list, 10027 without a table object.
  void DeleteTable() override;
  // 20133 / 10073. Closes the cursor first; a table of memory it had open is
  // emptied without being looked up again.
  void EmptyTable() override;
  // 20134 not listed; 30451 another table bears the new name; 30452 the same name
  // (a change of letter case alone renames); 10151 without a table object.
  void RenameTable(const std::string& NewTableName) override;
  void InternalInitFieldDefs() override;
  // Nothing when open already. A table the in-memory or temporary database does
  // not hold is created from the definitions at design time, else 10028.
  void OpenTableByFieldDefs(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                            TZDXConstraintDefs& ConstraintDefs) override;
  // The same; MakeDefinitions (when given) fills the definitions first, only when
  // the table is to be created from them.
  void OpenTableByFieldDefs(TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                            TZDXConstraintDefs& ConstraintDefs, const std::function<void()>& MakeDefinitions);
  // The BLOB streams are closed (without storing what they hold), the table
  // object is let go and the cursor's definitions freed; IsOpen stays set.
  void CloseTable() override;
  // 10260 / 10261 without a table object.
  void LockTableData() override;
  void UnlockTableData() override;
  // A disk table's inter-process lock; True at once on other tables. 20221 / 20222
  // without a table object.
  bool LockTable(TZDXLockType LockType, std::int32_t TryCount, std::int32_t Delay,
                 bool AllowXIRWAfterSIRW) override;
  bool UnlockTable(TZDXLockType LockType, bool IgnoreIfNoLock) override;

  // --- Definitions ---
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  TZDXIndexDefs& GetIndexDefs() override;
  // 20022 for a name the cursor's index definitions hold.
  void AddIndex(TZDXIndexDef& IndexDef) override;
  // 20021 for a name they do not hold.
  void DeleteIndex(const std::string& Name) override;
  void DeleteAllIndexes() override;
  // Visible field names (aliases) stand for the table fields they show.
  std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList,
                                bool& IsCreated) override;
  bool IndexExists(const std::vector<std::string>& FieldNamesList,
                   const std::vector<std::string>& AscDescList,
                   const std::vector<std::string>& CaseSensitivityList) override;

  // --- Record buffers and values ---
  // 10501 / 10502 for a source / destination number out of range.
  void CopyFieldValue(std::int32_t SrcFieldNo, bool DirectAccess, std::int32_t DestFieldNo,
                      TZDXCursor* DestCursor) override;
  void InternalInitRecord(std::uint8_t* RecordBuffer, bool InsertMode) override;
  // The table object drops the buffer's BLOB caches first (ForgetRecordBuffer).
  void FreeRecordBuffer(std::uint8_t*& Buffer) override;
  void ForgetRecordBuffer(std::uint8_t* Buffer) override;

  // --- Navigation ---
  std::int64_t GetRecordCount() override;
  // A record read also gets its id into the bookmark of the current record buffer.
  TZDXGetRecordResult GetRecordBuffer(TZDXGetRecordMode GetRecordMode) override;
  TZDXGetRecordResult WalkRecords(std::uint8_t* Buffer, TZDXRecordVisitor& Visit) override;
  std::int64_t CountEqualKeys(std::int32_t IndexID, const std::uint8_t* KeyRecordBuffer,
                              std::int32_t KeyFieldCount) override;
  void SetRecNo(std::int64_t Value) override;
  std::int64_t GetRecNo() override;
  // By the active index, then by record id (page number signed, item unsigned).
  std::int32_t CompareRecordsOrder(const TZDXPageItemID& RecordID1,
                                   const TZDXPageItemID& RecordID2) override;
  void InternalFirst() override;
  void InternalLast() override;

  // --- Editing (result codes in ErrorCode) ---
  void InternalInsert() override {}
  // 0, -4, -6, -9, -12 or -13.
  void InternalEdit() override;
  // Always 0.
  void InternalCancel(bool ToInsert) override;
  // 0, -1, -2, -4, -6, -8 or -13.
  void InternalPost(bool ToInsert) override;
  // A table of the temporary engine takes the records in one change under one
  // lock (see TZDXTableData::AppendRecords); other tables record by record.
  void AppendRecords(std::uint8_t* Buffer, std::int64_t Count, const TZDXRecordMaker& MakeRecord) override;
  // 0, -3, -5, -7, -10, -12 or -13.
  void InternalDelete() override;
  bool TakeBackAppend(const TZDXPageItemID& RecordID) override;
  bool IsRecordLocked() override;

  // --- View ---
  void ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                     const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList) override;
  // A text that does not parse raises and leaves the filter as it was.
  void ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                       bool PartialKey) override;
  void DeactivateFilters() override;
  bool Locate(const std::string& KeyFields, const rtl::Variant& KeyValues, bool CaseInsensitive,
              bool PartialKey) override;
  bool FindKey(TZDXSearchCondition SearchCondition) override;
  // A match also moves the cursor to it.
  bool IsAnyRecordMatchCondition(const std::string& FieldName, TZDXDataOperator Operator,
                                 const TZDXVariant& Value) override;

  // --- BLOBs ---
  // FieldNo numbers the visible fields. nullptr when the shared lock of a
  // multi-user disk table, or the current record, cannot be had. 10110 field
  // number out of range, 10115 a second writable stream on one field.
  TZDXStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, std::int32_t FieldNo,
                                       TZDXBLOBOpenMode OpenMode,
                                       bool CanDoGetRecordBuffer) override;
  // Closes every stream of the field: a writable one's data goes into the current
  // record buffer. 10118 field number out of range.
  void InternalCloseBLOB(std::int32_t FieldNo) override;
  // Frees every stream (only the writable ones with WriteOnly) through its user
  // stream, or directly when it has none.
  void ClearBLOBStreams(bool WriteOnly) override;

  std::int64_t LastAutoincValue(std::int32_t FieldNo) override;
  // Nothing inside a transaction.
  void BeginBatchUpdate() override;
  // Commits (discards) what the batch changed; only outside a transaction.
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  // False instead of an error for a violated constraint.
  bool CheckConstraints(bool ToInsert) override;

  TZDXTableData* TableData() const { return FTableData; }
  TZDXDatabaseData* DatabaseData() const { return FDatabaseData; }

 private:
  // CreateTable (Replace) and CreateNewTable.
  void CreateTableAs(bool Replace, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                     TZDXConstraintDefs& ConstraintDefs);
  void RunOnTableObject(TZDXDatabaseData& Database, const TZDXError& NoTable,
                        const std::function<void(TZDXTableData&)>& Operation);
  // The same on a table object known already.
  void RunOnTableObject(TZDXTableData& Table, const std::function<void(TZDXTableData&)>& Operation);
  // The session's database object, reloaded; 20360 when it has none.
  TZDXDatabaseData& ReloadDatabaseData();
  // The attached table object; 20361 when there is none.
  TZDXTableData& Table() const;
  std::int32_t SessionID() const;
  bool InTransaction() const;
  bool MultiUser() const;
  // What the table's engine can do (TZDXTableData's questions).
  bool IsAppendOnlyTable() const;
  bool IsTableInFile() const;
  // Fills the table-derived state after the table object opened the cursor.
  void AttachOpened();
  // The index definitions of the table open, read under the database lock.
  void ReadDueIndexDefs() override;
  // Opens the cursor on Table under the database lock the caller holds.
  void OpenAttached(TZDXTableData& Table);
  void FreeDefinitions();
  void RefreshIndexAndConstraintDefs();
  // The table field number of a visible one.
  std::int32_t TableFieldNo(std::int32_t VisibleFieldNo) const;
  // Visible field names that are no table field, replaced by the table field's.
  std::vector<std::string> TableFieldNames(const std::vector<std::string>& Names) const;
  // Removes the entry at Index from the list and closes it: a writable stream's
  // data goes into the current record buffer (unless the cursor is closing), its
  // user stream (when still attached) is freed.
  void CloseBLOBEntry(std::size_t Index);
  TZDXLocalBLOBStream* BLOBEntry(std::size_t Index, const TZDXError& NilError) const;

  // Editing steps.
  void StoreRecord(bool ToInsert);
  // AppendRecords through the table object in one step; False when it takes
  // none (nothing done).
  bool AppendRecordsAtOnce(std::uint8_t* Buffer, std::int64_t Count, const TZDXRecordMaker& MakeRecord);
  void RemoveRecord();
  // 20363 when no current record buffer is set.
  void RequireRecordBuffer() const;
  TZDXPageItemID BookmarkRecordID() const;
  void WriteBookmark(const TZDXPageItemID& RecordID, std::uint8_t Flag);
  // Table lock of a post or delete: Attempts calls of one try each, the database
  // lock left around each Sleep ms sleep.
  bool RetryLockTable(TZDXLockType LockType, std::int32_t Attempts, std::uint32_t Sleep);
  // The disk table object's record lock (True on other tables).
  bool LockRecord(const TZDXPageItemID& RecordID, std::int32_t TryCount, std::int32_t Delay);
  void UnlockRecord(const TZDXPageItemID& RecordID);

  TZDXTableData* FTableData = nullptr;        // not owned
  TZDXDatabaseData* FDatabaseData = nullptr;  // not owned
  // Set while the table closes: BLOB streams are then dropped, not stored.
  bool FDiscardBLOBWrites = false;
  // Also resets the members above.
  void Renew() noexcept override;
};
