// TZDXDataSet: a dataset of the data-access framework whose records come from an
// engine cursor. The base of the table and query components; the SQL engine reads
// and writes its base and result tables through it.
//
// Record buffers are the cursor's (AllocateRecordBuffer): the cursor's record,
// then at BookmarkOffset the 6-byte record id and one flag byte (bfCurrent, bfBOF,
// bfEOF, bfInserted), then at CalculatedFieldsOffset the calculated and lookup
// fields (CalcFieldsSize bytes; the cursor's RecordBufferSize grows by that much
// when the dataset opens). A framework bookmark is 7 bytes, of which the first 6
// (the record id) are written and compared; bookmarks order as the cursor's
// current index orders their records.
//
// Navigation, insert, edit, post, cancel and delete go to the cursor; a result
// code it leaves becomes EZDXEngineError. A post that fails in dsEdit keeps the
// copy of the record as it was, so a later Post or Cancel still has it.
//
// Every operation that needs the cursor and finds none raises EZDXException
// "Nil pointer occured" with a code of its own (ZDXDataSetErrors.h).
//
// While it has a reason to (its cursor open, a prepared query, a structure
// operation ... : the DB flags) the dataset holds the database component that
// SessionName and DatabaseName name, opened through the session (a temporary one
// when there is none) and registered with it: closing the component closes the
// dataset. The cursor a subclass makes (CreateHandle) works in that component's
// engine session.
//
// Ownership: the dataset owns the cursor CreateHandle made, not an external one
// (a projection or a query result), its definitions, key buffers, the copy of the
// record being edited and the text cells of its wide-text calculated fields.
//
// Not thread-safe: a dataset is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/base/ZDXDatabaseDataSet.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/access/dataset/ZDXWideStringCells.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "platform/data/DataSet.h"
#include "platform/data/IndexDefs.h"

class TZDXAOColumns;
class TZDXDatabase;
class TZDXExpression;
class TZDXSession;
class TZDXVariant;
namespace data {
class TBlobField;
class TStringList;
}

// The bytes of a framework bookmark: the record id and the flag byte.
constexpr int ZDXDataSetBookmarkSize = 7;

// Roles of the key buffers (FKeyBuffers).
enum TZDXKeyIndex : std::uint8_t {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5
};

class TZDXDataSet : public data::TDataSet, public IZDXDatabaseDataSet {
 public:
  explicit TZDXDataSet(rtl::TComponent* AOwner = nullptr);
  // Closes the dataset and frees its definitions.
  ~TZDXDataSet() override;

  // --- published properties
  std::string CurrentVersion() const { return "7.93 "; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  // "MEMORY" (any case) also sets InMemory. Raises "Cannot perform this operation
  // on an open database" while a database component is held.
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override;
  // The name without the setter's checks and events.
  void StoreSessionName(const std::string& Value) override { FSessionName = Value; }
  bool InMemory() const { return FInMemory; }
  // True also names the database "MEMORY".
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // A dataset only ever read through its cursor (the SQL engine's tables and
  // results) opens without field objects; MakeFields gives it them. Such a dataset
  // converts its cursor's definitions into AdvFieldDefs only when they are asked
  // for while it is open, and keeps no definitions of an open after its close.
  bool WithoutFields() const { return FWithoutFields; }
  void SetWithoutFields(bool Value);
  // Ends WithoutFields; an open dataset that went without gets its default fields.
  void MakeFields();
  // An open that reads no record: the dataset shows no rows until a move that
  // places its cursor (First, Last, a bookmark) reads again. For a reader that
  // hands the cursor a filter after the open and then starts with First (the
  // SQL engine's table leaf): the record an open reads would be of the
  // unfiltered table, read only to be thrown away.
  void SetOpenUnread(bool Value) { FOpenUnread = Value; }

  // --- public properties
  // The cursor while open (not owned by the caller).
  TZDXCursor* Handle() const { return FHandle; }
  // The database component while held (any DB flag set).
  TZDXDatabase* Database() const { return FDatabase; }
  // The held database component's session, else the session SessionName names,
  // else the default one.
  TZDXSession* DBSession() const;
  // The index definitions an open of a dataset without fields leaves due are made
  // when first asked for through any of the three lists (see SetIndexDefsDue).
  data::TIndexDefs& IndexDefs() {
    SettleIndexDefs();
    return FIndexDefs;
  }
  void SetIndexDefs(const data::TIndexDefs& Value) {
    SettleIndexDefs();
    FIndexDefs.Assign(Value);
  }
  // Handing the definitions out for change first takes the restructure copy of
  // them as they were read from the cursor; reading them takes nothing.
  TZDXAdvFieldDefs& AdvFieldDefs() {
    SettleAdvFieldDefs();
    SettleRestructureFieldDefs();
    return FAdvFieldDefs;
  }
  const TZDXAdvFieldDefs& AdvFieldDefs() const {
    SettleAdvFieldDefs();
    return FAdvFieldDefs;
  }
  TZDXAdvIndexDefs& AdvIndexDefs() {
    SettleIndexDefs();
    return FAdvIndexDefs;
  }
  TZDXAdvFieldDefs& RestructureFieldDefs() {
    SettleRestructureFieldDefs();
    return FRestructureFieldDefs;
  }
  TZDXAdvIndexDefs& RestructureIndexDefs() {
    SettleIndexDefs();
    return FRestructureIndexDefs;
  }
  TZDXFieldDefs& ZDXFieldDefs() {
    SettleZDXFieldDefs();
    return FZDXFieldDefs;
  }
  TZDXIndexDefs& ZDXIndexDefs() { return FZDXIndexDefs; }
  TZDXConstraintDefs& ZDXConstraintDefs() { return FZDXConstraintDefs; }
  int KeySize() const { return FKeySize; }
  int IndexFieldCount() const { return FIndexFieldCount; }
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }

  // --- public operations
  // The database component of DatabaseName in the session of SessionName (20002
  // for an unknown session name), opened (a temporary one made when none exists)
  // with one more reference.
  TZDXDatabase* OpenDatabase();
  // Drops the reference OpenDatabase took; nothing for nullptr.
  void CloseDatabase(TZDXDatabase* Database);
  // The DatabaseName of every database component of DBSession, in its order.
  void GetDatabaseNameList(data::TStringList& List);
  // Closes the dataset (a query also unprepares).
  void Disconnect() override;
  bool IsQuery() const override { return false; }
  // The record buffer field access works on in the dataset's state: the active
  // buffer (nullptr in dsBrowse when empty), the key buffer in dsSetKey, the
  // calculation buffer, the filter buffer, the edit copy in dsOldValue; else nullptr.
  std::uint8_t* GetActiveRecordBuffer();
  bool GetCurrentRecord(data::TRecordBuffer Buffer) override;
  void Post() override;
  // Receives the records of WalkRecords.
  class TRecordVisitor {
   public:
    virtual ~TRecordVisitor() = default;
    // Record: the record as the active buffer holds it on that row (its fields at
    // the offsets of the cursor's definitions); Bookmark: Size bytes, the bookmark
    // GetBookmark gives there. Both valid during the call only. Runs under the
    // table's lock: it reads and calls nothing of the engine.
    virtual void Visit(const std::uint8_t* Record, const std::uint8_t* Bookmark, std::size_t Size) = 0;
  };
  // Hands every record that First and Next would meet to Visitor, in that order,
  // in one read of the table below the framework: the dataset does not move, no
  // event runs, no calculated field is computed. False (nothing visited) when the
  // dataset's view cannot be read so: closed, not browsing, filtered, a range, an
  // index order, DISTINCT. A failed read raises 10026 as a move does.
  bool WalkRecords(TRecordVisitor& Visitor);
  // Both empty 0, only the second empty -1, only the first empty 1; else the
  // cursor's order of the two records. A bookmark of fewer than 6 bytes is empty.
  int CompareBookmarks(const data::TBookmark& Bookmark1, const data::TBookmark& Bookmark2) override;
  // Whether the bookmark's record can be read; the dataset does not move.
  bool BookmarkValid(const data::TBookmark& Bookmark) override;
  bool IsDistinctApplied();
  // Above 2^31 - 1 records the count is clamped to 2^31 - 1.
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int Value) override;
  void SetActive(bool Value) override;

  // --- field access (the framework's storage services)
  bool GetFieldData(data::TField* Field, void* Buffer) override;
  // A native read goes straight to the read above.
  bool GetFieldData(data::TField* Field, void* Buffer, bool NativeFormat) override;
  void SetFieldData(data::TField* Field, const void* Buffer) override;
  using data::TDataSet::SetFieldData;
  void DataConvert(data::TField* Field, const void* Source, void* Dest, bool ToNative) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* Field, data::TBlobStreamMode Mode) override;
  // Closes the cursor's streams of Field. Another open stream of the field that
  // changed the value goes with them: its change is in the record and is reported
  // as the field's change when the close ends, as that stream's own close would.
  void CloseBlob(data::TField* Field) override;
  void InitFieldDefs() override { InternalInitFieldDefs(); }
  bool GetIsIndexField(const data::TField* Field) const override;
  bool GetCanModify() const override;

  // --- direct field access (the SQL engine's): FieldNo from 0 among the table's
  // fields (DirectAccess) or the visible ones. A BLOB value moves whole through the
  // dataset's BLOB stream, written with the value's own size. Without a record (an
  // empty dataset) values read NULL, and writing or copying raises the operation's
  // nil-pointer error.
  void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess);
  void SetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool DirectAccess);
  void CopyFieldValue(std::int32_t SrcFieldNo, bool UseDirectFieldAccess, std::int32_t DestFieldNo,
                      TZDXDataSet* DestDataset);

  // --- filters, locate and provider support (ZDXDataSetFilters.cpp,
  // ZDXDataSetProvider.cpp)
  // Filter (when not empty) becomes the cursor's filter expression; the cursor
  // calls FilterRecord back for every record while OnFilterRecord is assigned.
  void ActivateFilters();
  void DeactivateFilters();
  void SetFilterData(const std::string& Text, data::TFilterOptions Options);
  // OnFilterRecord's verdict on the record in Buffer (shown in dsFilter); True
  // without a record filter in force. An exception inside the handler accepts the
  // record and goes to the access UI's exception handler.
  bool InternalFilterRecord(const std::uint8_t* Buffer);
  // The cursor's callback: InternalFilterRecord of Dataset (a TZDXDataSet).
  static bool FilterRecord(const std::uint8_t* Buffer, void* Dataset);
  // Filtered and OnFilterRecord assigned.
  bool IsRecordFilterActive() const { return Filtered() && static_cast<bool>(OnFilterRecord()); }
  void SetFiltered(bool Value) override;
  void SetFilterOptions(data::TFilterOptions Value) override;
  void SetOnFilterRecord(data::TFilterRecordEvent Value) override;
  // Moves the cursor (not the dataset) to the first record with those key values;
  // 10271 when closed.
  bool LocateRecord(std::string_view KeyFields, const rtl::Variant& KeyValues,
                    data::TLocateOptions Options);
  bool Locate(std::string_view KeyFields, const rtl::Variant& KeyValues,
              data::TLocateOptions Options) override;
  rtl::Variant Lookup(std::string_view KeyFields, const rtl::Variant& KeyValues,
                      std::string_view ResultFields) override;
  // An SQL filter of the SQL engine (not owned) for the cursor's scans.
  void SetSQLFilter(TZDXExpression* FilterExpr, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  // The dataset shows only the listed fields under their aliases: it is opened
  // again on its cursor with the projection applied.
  void ApplyProjection(const std::vector<std::string>& FieldNamesList,
                       const std::vector<std::string>& AliasList);
  bool IsIndexSelected() const;

  // Provider support. PSExecuteStatement runs the statement in a query made by the
  // registered provider query factory (ZDXProviderQuery.h) with this dataset's
  // database; the overload with ResultSet hands that query to the caller.
  int PSExecuteStatement(const std::string& ASQL, data::TParams* AParams) override;
  int PSExecuteStatement(const std::string& ASQL, data::TParams* AParams,
                         std::unique_ptr<data::TDataSet>& ResultSet) override;
  std::string PSGetQuoteChar() const override { return "`"; }
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  bool PSInTransaction() const override;
  bool PSIsSQLBased() const override { return true; }
  bool PSIsSQLSupported() const override { return true; }
  void PSReset() override;
  bool PSUpdateRecord(data::TUpdateKind UpdateKind, data::TDataSet* Delta) override;
  // The provider's update of one record; Action starts as uaFail.
  std::function<void(data::TDataSet& Delta, data::TUpdateKind UpdateKind,
                     data::TUpdateAction& Action)>
      OnUpdateRecord;

  // The cursor's BLOB stream on Field of the record field access works on; nullptr
  // when the cursor has none to give. 10108 without cursor, 10111 a writing mode
  // outside dsInsert and dsEdit.
  TZDXStream* CreateCursorBlobStream(data::TField* Field, data::TBlobStreamMode Mode);

 protected:
  // --- new operations
  // The flag of a structure operation; held while the dataset closes and opens
  // again on the same cursor (ApplyProjection), whose close does not end the
  // cursor's life.
  static constexpr int kStructureFlag = 3;
  // Flag n of the reasons to hold the database component (see FDBFlags).
  virtual void SetDBFlag(int Flag, bool Value);
  bool DBFlag(int Flag) const { return (FDBFlags & (1u << Flag)) != 0; }
  // The cursor of a new open; here none. A subclass that shows a cursor it does
  // not own gives it with SetExternalHandle and answers nullptr.
  virtual std::unique_ptr<TZDXCursor> CreateHandle();
  // IndexDefs, AdvIndexDefs and RestructureIndexDefs become the conversion of
  // Defs (the cursor's), IndexDefs up to date.
  void ReadIndexDefs(const TZDXIndexDefs& Defs);
  // For a new cursor of a dataset without fields (CreateHandle): the three lists
  // are due as the conversion of the cursor's definitions as it last read them,
  // made when first asked for while it is open; most opens of the SQL engine's
  // tables never ask. A close drops them when never asked for (IndexDefs then
  // reads them again at its Update), as it drops such a dataset's field
  // definitions.
  void SetIndexDefsDue() { FIndexDefsDue = true; }
  // Frees an owned cursor (LetGoOfHandle); forgets an external one.
  virtual void DestroyHandle();
  // The owned cursor at the close: here freed (its destructor closes its table).
  // A subclass may close it itself and keep it for its next CreateHandle.
  virtual void LetGoOfHandle(std::unique_ptr<TZDXCursor> Handle) { Handle.reset(); }
  // Runs at the end of InternalOpen; here nothing.
  virtual void AfterOpenHandle() {}
  // A cursor made elsewhere that the dataset shows without owning it.
  void SetExternalHandle(TZDXCursor* Value);
  // An open dataset that owns its cursor shows Fresh instead, as an open of Fresh
  // would show it, but without closing: no event runs, the fields, definitions
  // and record buffers stay. Fresh is a new cursor, opened as CreateHandle opens
  // one (no index chosen, no range), its definitions not read yet; the old
  // cursor, with whatever was set on it, is let go of as a close lets go of it
  // (LetGoOfHandle). Taken only while the dataset browses
  // without calculated fields, and only over the very lists the dataset's last
  // read took (a change of the table's definitions makes new lists) with the
  // same record size; otherwise False and nothing changed. The records shown are
  // read from Fresh's start as an open reads them; for a table known to be empty
  // (Empty) the dataset shows none without asking Fresh, which stays where its
  // open left it.
  bool ShowFreshHandle(std::unique_ptr<TZDXCursor> Fresh, bool Empty = false);

  // Reads the open cursor's current index into the index field map and KeySize;
  // 10325 for an index name the cursor does not know.
  void GetIndexInfo();
  // The field number (from 1, among the cursor's fields) of the active index's
  // column at Position; 0 outside 0 .. IndexFieldCount - 1.
  std::int32_t IndexFieldNo(std::int32_t Position) const {
    return Position >= 0 && Position < static_cast<std::int32_t>(FIndexFieldMap.size())
               ? FIndexFieldMap[static_cast<std::size_t>(Position)]
               : 0;
  }
  // Switches the cursor to another index (empty: physical order).
  void SwitchToIndex(const std::string& IndexName);
  // Makes every key buffer not made yet.
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  // Zeroes the key buffer, then initialises its record as empty.
  void InitKeyBuffer(std::uint8_t* Buffer);
  // True when a current range had to be cleared.
  bool ResetCursorRange();
  // Made and initialised when first asked for while the cursor is there: most
  // opens never search or range by key. nullptr without a cursor.
  std::uint8_t* KeyBuffers(TZDXKeyIndex Index);
  void SetKeyBuffer(std::uint8_t* Value) { FKeyBuffer = Value; }
  void SetFilterBuffer(std::uint8_t* Value) { FFilterBuffer = Value; }
  // A component of DatabaseName that sits in the default session while the
  // session of SessionName has none is bound to its own session again.
  void RebindDatabase();
  // Raises EZDXEngineError for the cursor's result code when it is not 0.
  void CheckEngineError();
  const TZDXWideStringCells& WideStringCells() const { return FWideStringCells; }

  // --- the framework's operations
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(data::TRecordBuffer& Buffer) override;
  int GetRecordSize() const override;
  void InternalInitRecord(data::TRecordBuffer Buffer) override;
  void InitRecord(data::TRecordBuffer Buffer) override;
  void ClearCalcFields(data::TRecordBuffer Buffer) override;
  data::TGetResult GetRecord(data::TRecordBuffer Buffer, data::TGetMode GetMode, bool DoCheck) override;
  void GetBookmarkData(data::TRecordBuffer Buffer, std::uint8_t* Data) override;
  void SetBookmarkData(data::TRecordBuffer Buffer, const std::uint8_t* Data) override;
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(data::TRecordBuffer Buffer, data::TBookmarkFlag Value) override;
  void InternalGotoBookmark(const std::uint8_t* Bookmark) override;
  void InternalSetToRecord(data::TRecordBuffer Buffer) override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void MakeDueFieldDefs(data::TFieldDefs& Defs) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(data::TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override;
  bool FindRecord(bool Restart, bool GoForward) override;
  void SetFilterText(const std::string& Value) override;

 private:
  // The flag byte behind the record id.
  std::uint8_t* FlagOf(data::TRecordBuffer Buffer) const;
  void FreeEditBuffer();
  // Calculated and lookup fields (the dataset's own area of the buffer).
  bool GetCalcFieldData(data::TField* Field, void* Buffer, const std::uint8_t* RecordBuffer);
  void SetCalcFieldData(data::TField* Field, const void* Buffer, std::uint8_t* RecordBuffer);
  // The cells of wide-text calculated fields a buffer refers to go back to the table.
  void ReleaseWideStringCells(std::uint8_t* RecordBuffer);
  // Keeps the record an insert just stored, for the read that ends the post.
  void KeepStoredRecord(const std::uint8_t* RecordBuffer);

  std::string FSessionName;
  std::uint8_t* FFilterBuffer = nullptr;  // not owned
  std::int32_t FIndexFieldCount = 0;
  // Field number (from 1) of each column of the current index.
  std::vector<std::uint16_t> FIndexFieldMap;
  std::int32_t FKeySize = 0;
  // Reasons to hold the database component: 0 cursor open, 1 query prepared,
  // 2 query executing, 3 structure operation, 4 field definitions refresh,
  // 5 index operation, 10 provider transaction, 11 open for repair.
  std::uint16_t FDBFlags = 0;
  TZDXDatabase* FDatabase = nullptr;  // not owned
  std::string FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  std::uint8_t* FEditRecordBuffer = nullptr;  // owned (cursor memory)
  // The record as an insert stored it (its engine part), while the post that stored
  // it runs: the read that ends the post takes it from here, not from the table. A
  // table without BLOB fields stores the memory record's bytes as they are (the
  // engine's own values, the counter's and the defaults, already in them), so such a
  // read gives exactly these bytes. Any read of the dataset uses it up.
  std::vector<std::uint8_t> FStoredRecord;
  TZDXPageItemID FStoredRecordID;
  bool FStoredRecordFresh = false;
  // Owned when made by CreateHandle.
  std::unique_ptr<TZDXCursor> FOwnedHandle;
  TZDXCursor* FHandle = nullptr;
  TZDXCursor* FExternalHandle = nullptr;  // not owned
  data::TIndexDefs FIndexDefs{this};
  TZDXFieldDefs FZDXFieldDefs;
  TZDXIndexDefs FZDXIndexDefs;
  TZDXAdvIndexDefs FAdvIndexDefs{this};
  // Converted from the open cursor's definitions when first asked for
  // (FAdvPending; see SettleAdvFieldDefs).
  mutable TZDXAdvFieldDefs FAdvFieldDefs;
  TZDXAdvIndexDefs FRestructureIndexDefs{this};
  TZDXAdvFieldDefs FRestructureFieldDefs;
  // See SetIndexDefsDue.
  bool FIndexDefsDue = false;
  void SettleIndexDefs() {
    if (FIndexDefsDue) MakeDueIndexDefs();
  }
  void MakeDueIndexDefs();
  void DropDueIndexDefs();
  // Most opens never restructure nor ask for the engine's definitions: the copies
  // the cursor's definitions owe them are taken when first asked for.
  // FRestructurePending: FRestructureFieldDefs is due as a copy of FAdvFieldDefs,
  // which has not been handed out for change since it was read. FZDXFieldDefsPending:
  // FZDXFieldDefs is due as a copy of the open cursor's visible definitions, which
  // change only through a new read (InternalInitFieldDefs) or a close.
  // FAdvPending: FAdvFieldDefs is due as the conversion of the open cursor's
  // definitions, made at the first ask: most opens never ask.
  // After a close FRestructurePending may stay: the copy is then due as the
  // conversion of the cursor's definitions at the close (FRead...), which the
  // dataset holds for it: the table's shared lists, not copies.
  bool FRestructurePending = false;
  bool FZDXFieldDefsPending = false;
  mutable bool FAdvPending = false;
  TZDXSharedDefs<TZDXFieldDefs> FReadFieldDefs;
  TZDXSharedDefs<TZDXFieldDefs> FReadVisibleFieldDefs;
  TZDXSharedDefs<TZDXConstraintDefs> FReadConstraintDefs;
  void SettleAdvFieldDefs() const;
  void SettleRestructureFieldDefs();
  // The definitions a dataset without fields leaves due are the conversion of
  // these, the cursor's lists as read; an open sizes GUID fields after them.
  TZDXSharedDefs<TZDXFieldDefs> FDueVisibleFieldDefs;
  TZDXSharedDefs<TZDXConstraintDefs> FDueConstraintDefs;
  bool FGuidSizesDue = false;
  // The change count of FieldDefs when an open last sized its GUID fields.
  std::uint64_t FGuidSizedDefsChanges = std::numeric_limits<std::uint64_t>::max();
  void SettleZDXFieldDefs();
  TZDXConstraintDefs FZDXConstraintDefs;
  std::array<std::uint8_t*, 6> FKeyBuffers{};  // owned (cursor memory)
  std::uint8_t* FKeyBuffer = nullptr;          // one of FKeyBuffers
  bool FIsRefreshing = false;
  bool FIgnoreDesignMode = false;
  bool FWithoutFields = false;
  bool FOpenUnread = false;
  // Set by an open with FOpenUnread until the cursor is placed: reads answer EOF.
  bool FUnplaced = false;
  TZDXWideStringCells FWideStringCells;
  // Record buffers given back (owned MemoryManager blocks, at most
  // kSpareRecordBuffers), handed out again for a record of their size: a dataset
  // closed and opened again, as a query is at every run, takes no blocks anew.
  static constexpr std::size_t kSpareRecordBuffers = 4;
  std::vector<std::uint8_t*> FSpareRecordBuffers;
  // Per visible field (FieldNo - 1) the table field it shows and its definition
  // (the cursor's), made whenever the dataset reads the cursor's definitions: field
  // reads go to the record buffer without looking the definitions up again for
  // every value. While the dataset is open the cursor's definitions are read again
  // only through the dataset (InitFieldDefs), which keeps these current.
  struct TFieldRead {
    std::int32_t TableFieldNo;
    const TZDXFieldDef* Def;
    // The native value is the Size stored bytes at Offset (FieldDataIsStoredBytes).
    bool StoredBytes;
    std::int32_t Offset;
    std::int32_t Size;
  };
  std::vector<TFieldRead> FFieldReads;
  // The cursor's lists the last read made FFieldReads (and, with fields, FieldDefs)
  // from, held past the close: a new cursor that took the same lists has the same
  // layout, and the next read keeps what was made. FReadLayoutFieldDefsChanges:
  // FieldDefs' change count when that read left them (FReadLayoutMadeFieldDefs).
  TZDXSharedDefs<TZDXFieldDefs> FReadLayoutFieldDefs;
  TZDXSharedDefs<TZDXFieldDefs> FReadLayoutVisibleFieldDefs;
  TZDXSharedDefs<TZDXConstraintDefs> FReadLayoutConstraintDefs;
  std::uint64_t FReadLayoutFieldDefsChanges = 0;
  bool FReadLayoutMadeFieldDefs = false;
  // Drops the field reads and the lists they were made from.
  void ForgetReadLayout();
  // What an open sets on its new cursor last: the dataset's filters in force (or
  // none), no range, the subclass's own (AfterOpenHandle).
  void ApplyViewToHandle();

  // A stream of DataSet whose cursor stream the cursor closed after it changed
  // the value: counted while CloseBlob of that dataset runs on this thread, else
  // nothing (DataSet is compared only, never used: it may be gone).
  static void NoteClosedBlobChange(const TZDXDataSet* DataSet, data::TBlobField* Field);

  friend class TZDXBLOBStream;
  friend class TZDXBLOBStreamLink;
};

// Inline: every field value read and written asks for it.
inline std::uint8_t* TZDXDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case data::dsBrowse:
    case data::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case data::dsEdit:
    case data::dsInsert:
      return ActiveBuffer();
    case data::dsSetKey:
      return FKeyBuffer;
    case data::dsCalcFields:
      return CalcBuffer();
    case data::dsFilter:
      return FFilterBuffer;
    case data::dsOldValue:
      return FEditRecordBuffer;
    default:
      return nullptr;
  }
}

// The record buffer that field access works on (TZDXDataSet::GetActiveRecordBuffer).
inline std::uint8_t* GetActiveRecordBuffer(TZDXDataSet& DataSet) { return DataSet.GetActiveRecordBuffer(); }
