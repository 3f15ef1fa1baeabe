// TZDXTable: the dataset of one table of a database. It opens a local cursor on
// the table TableName of the database component DatabaseName, selects an index by
// name (IndexName) or by field names (IndexFieldNames), searches by key, restricts
// the rows to a key range, follows a master dataset, and carries the structure
// operations of its table (create, delete, empty, rename, rename a field, add and
// delete indexes; ZDXTableStructure.cpp).
//
// Keys and ranges live in the dataset's six key buffers (TZDXKeyIndex). At the
// cursor's KeyOffset every key buffer holds a header: Modified (1 byte), Exclusive
// (1 byte), FieldCount (int32, 0: all fields of the active index). SetKey and the
// range setters put the dataset into dsSetKey with one of them current; Post keeps
// what was written, Cancel puts back the key that was there before.
//
// Repositioning reads (GotoKey, GotoNearest, ApplyRange, CancelRange) take the
// table's shared lock for the moment they move, with 900 tries 100 ms apart, and
// go on without it when it cannot be had. AddIndex takes the exclusive lock with
// 50 tries 100 ms apart and fails with 20228 when another user holds the table.
//
// Every structure operation except EmptyTable refuses to run while the database
// is inside a transaction (20175 .. 20183). CreateTable never replaces a table:
// one that exists is refused ("Table '%s' already exists"); a caller that means to
// replace deletes first. Exists is False only when the database file or the table
// is not there; any other failure to answer (a lock, a damaged file) raises, so a
// "create when missing" caller never recreates a table that is only hard to read.
//
// Ownership: the table owns its master link and the cursor it opened (through the
// dataset core); the master data source is not owned.
//
// Not thread-safe: a table is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/base/ZDXEvents.h"
#include "engine/access/base/ZDXExportToSqlOptions.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXSearchCondition.h"
#include "platform/data/MasterDataLink.h"
#include "platform/rtl/Variant.h"

class IZDXWaitForm;
class TZDXCopyTransaction;
class TZDXLocalCursor;
namespace rtl {
class TStream;
}
namespace data {
class TDataSource;
class TField;
class TParams;
}  // namespace data

class TZDXTable : public TZDXDataSet {
 public:
  explicit TZDXTable(rtl::TComponent* AOwner = nullptr);
  ~TZDXTable() override;

  // --- published properties
  const std::string& TableName() const { return FTableName; }
  // Only stored while the component is read from a form; otherwise an inactive
  // table takes a new name and reports dePropertyChange.
  void SetTableName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // The next opens ask the engine for the table's shared lock with the open lock
  // (TZDXCursor::SetReadLockWithOpen): for an owner that holds that lock from right
  // after the open to right before the close.
  bool ReadLockWithOpen() const { return FReadLockWithOpen; }
  void SetReadLockWithOpen(bool Value) { FReadLockWithOpen = Value; }
  // False without DatabaseName or when the database file or the table is missing;
  // any other failure to find out raises.
  bool Exists();
  // The index chosen by field names, else empty.
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }
  // The index chosen by name, else empty.
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }
  data::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // "Circular datalinks are not allowed" for a source that shows this table.
  void SetMasterSource(data::TDataSource* Value);

  // --- public properties
  bool Temporary() const { return FTemporary; }
  // True also names the database "TEMP".
  void SetTemporary(bool Value);
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  // The field of the active index at Index ("Field index out of range").
  data::TField* IndexFields(int Index);
  void SetIndexFields(int Index, data::TField* Value);
  // The header of the current key buffer; in dsSetKey only.
  bool KeyExclusive();
  void SetKeyExclusive(bool Value);
  std::int32_t KeyFieldCount();
  void SetKeyFieldCount(std::int32_t Value);

  // --- keys
  void SetKey();
  void EditKey();
  bool FindKey(const std::vector<rtl::Variant>& KeyValues);
  void FindNearest(const std::vector<rtl::Variant>& KeyValues);
  bool GotoKey();
  // On the first record at or after the key (after it with KeyExclusive); on the
  // last record when none follows.
  void GotoNearest();

  // --- ranges
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void SetRange(const std::vector<rtl::Variant>& StartValues, const std::vector<rtl::Variant>& EndValues);
  // Applies the range buffers; the same bounds again leave the position alone.
  void ApplyRange();
  void CancelRange();

  // --- structure operations (ZDXTableStructure.cpp)
  void CreateTable();
  // CreateTable and then Open. A temporary table is made by the cursor that
  // opens it and takes the engine definitions CreateTable makes; FieldDefs and
  // ZDXFieldDefs come from the open alone.
  void CreateTableAndOpen();
  void DeleteTable();
  void EmptyTable();
  // An open table without an index chosen and without a master shows its table
  // through a new cursor, as an open would, without closing (ShowFreshHandle):
  // a table emptied through its cursor shows itself empty (Emptied: the caller
  // has just emptied it, so no record is read). False, and nothing changed, when
  // it cannot.
  bool ShowFreshCursor(bool Emptied = false);
  void RenameTable(const std::string& NewTableName);
  void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  void AddIndex(const std::string& Name, const std::string& Fields, data::TIndexOptions Options,
                const std::string& DescFields = {}, const std::string& CaseInsFields = {});
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();
  // Opens and closes a cursor in the engine's repairing mode.
  void OpenCursorForRepair();

  // --- transfer (ZDXTableTransfer.cpp). A host event replaces the default
  // handler of its kind, which shows the wait form unless the database component
  // is silent or the table temporary. Logs are the caller's and only grow.
  TZDXDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport;
  TZDXDataSetNotifyEvent BeforeExport, AfterExport, BeforeRestructure, AfterRestructure;
  TZDXProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress;
  // Creates the table from SourceTable's structure and copies its records; True
  // when the log did not grow. The table must be inactive and is left closed.
  bool ImportTable(data::TDataSet& SourceTable, std::string& Log, const data::TIndexDefs* aIndexDefs);
  bool ImportTable(data::TDataSet& SourceTable);
  // Gives DestinationTable the table's structure, lets CreateTablePointer create
  // it and copies the records; True when the log did not grow.
  bool ExportTable(data::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer,
                   std::string& Log);
  bool ExportTable(data::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer);
  // Copies the table as NewTableName into its own database (DestDatabaseFileName
  // empty), the in-memory one ("MEMORY") or the database file named. True when
  // the copy was created and every record was copied; never into the table
  // itself (30447).
  bool CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                 const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                 bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int MinProgress,
                 int MaxProgress);
  void CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                 const std::string& DestDatabasePassword);
  // Rebuilds the table from RestructureFieldDefs and RestructureIndexDefs,
  // matching columns by object id, then by name. On failure the old table is
  // back under its name.
  bool RestructureTable(std::string& Log);
  bool RestructureTable();

  // --- batch move (ZDXTableBatchMove.cpp). Moves the records of Source into this
  // table in the way MoveType says, matching records through the destination
  // index DstTableIndexNameToIdentifyEqualRecords, else the primary index, else a
  // temporary index over the common columns. A record that cannot be inserted is
  // left out and the move goes on; at the end the first overload raises 30581
  // when any was left out, while the second writes one log line per record left
  // out and answers their number. Errors of matching, updating and deleting raise
  // at once.
  TZDXDataSetNotifyEvent BeforeBatchMove, AfterBatchMove;
  TZDXProgressEvent OnBatchMoveProgress;
  void BatchMove(TZDXDataSet& SourceTableOrQuery, TZDXBatchMoveType MoveType,
                 const std::string& DstTableIndexNameToIdentifyEqualRecords);
  std::int64_t BatchMove(TZDXDataSet& SourceTableOrQuery, TZDXBatchMoveType MoveType,
                         const std::string& DstTableIndexNameToIdentifyEqualRecords, std::string& Log);

  // --- export as an SQL script (ZDXTableExportToSql.cpp). The table must be
  // inactive; it is open while the script is written and closed afterwards.
  TZDXExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
  void SetExportToSqlOptions(const TZDXExportToSqlOptions& Value) { FExportToSqlOptions.Assign(Value); }
  // Writes the script at the stream's position.
  void ExportToSQL(rtl::TStream& Stream);
  // Writes the script into FileName, replacing the file once the script is
  // complete; a failed export leaves the file as it was.
  void ExportToSQL(const std::string& FileName);
  // The script as UTF-8 text.
  std::string ExportToSQL();

  // --- operations for the SQL engine
  std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated);
  bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                   const std::vector<std::string>& CaseSensitivityList);
  void ApplyDistinct(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList);
  void ApplyDistinct(TZDXDataSet& DataSet);
  std::int64_t LastAutoincValue(std::int32_t FieldIndex);
  std::int64_t LastAutoincValue(const std::string& FieldName);
  bool IsRecordLocked();

  // --- the framework's operations
  void Post() override;
  void Cancel() override;
  data::TDataSource* GetDataSource() const override { return FMasterLink->DataSource(); }
  void DataEvent(data::TDataEvent Event, std::intptr_t Info) override;
  void DefChanged(const void* Sender) override;
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;

  // --- provider support
  std::string PSGetTableName() const override { return FTableName; }
  void PSSetCommandText(const std::string& CommandText) override;
  void PSGetIndexDefs(data::TIndexDefs& Result, data::TIndexOptions IndexTypes) override;
  std::string PSGetKeyFields() const override;
  std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() override;
  void PSSetParams(data::TParams* AParams) override;

 protected:
  // "Missing TableName property" for a name of blanks only: TableName, or the
  // name a rename would give the table.
  void CheckTableName(const std::string& Name) const;
  void CheckTableName() const { CheckTableName(FTableName); }
  // A cursor opened on the table with the table's settings; the database
  // component must be held (a DB flag set).
  std::unique_ptr<TZDXLocalCursor> CreateCursor();
  std::unique_ptr<TZDXCursor> CreateHandle() override;
  // The cursor's table closed here as its destructor would close it (the same
  // locks and opens given back at the same point); the cursor, as made again
  // (TZDXCursor::CloseForReuse), is the next CreateCursor's. It holds nothing of
  // the table, its definitions or the file while it waits.
  void LetGoOfHandle(std::unique_ptr<TZDXCursor> Handle) override;
  void AfterOpenHandle() override { ApplyMasterRange(); }
  void DoOnNewRecord() override;

 private:
  // Holds one DB flag (and with it the database component) for a bracket.
  class TDBFlagScope {
   public:
    TDBFlagScope(TZDXTable& Table, int Flag) : table_(Table), flag_(Flag) { table_.SetDBFlag(flag_, true); }
    ~TDBFlagScope() {
      try {
        table_.SetDBFlag(flag_, false);
      } catch (...) {
        // Letting the database component go reports nothing here; the
        // operation's own outcome is what the caller hears.
      }
    }
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

   private:
    TZDXTable& table_;
    int flag_;
  };

  enum class TTransfer : std::uint8_t { Copy, Import, Export, Restructure, BatchMove };
  // The default handlers of the transfer events; Sender, when given, is the
  // dataset the host's event is told of instead of the table.
  void InternalBefore(TTransfer Kind, rtl::TComponent* Sender = nullptr);
  void InternalProgress(TTransfer Kind, rtl::TComponent& Sender, int PercentDone, bool& Continue);
  void InternalAfter(TTransfer Kind, rtl::TComponent* Sender = nullptr);
  // The record copy of an import or export: Source into Dest under the lock of
  // the table's database data, between Kind's Before and After events. A record
  // that fails is logged as "Error <Doing> table. Cannot copy data ..."; True when
  // Log still holds AtEntry. Needs an open handle. Transaction: the one Dest's
  // records are written in (nullptr: none of the copy's own).
  bool CopyUnderEvents(TTransfer Kind, const char* Doing, data::TDataSet& Source, data::TDataSet& Dest,
                       std::string& Log, const std::string& AtEntry, TZDXCopyTransaction* Transaction = nullptr);
  // The batch move; Log nullptr: failed insertions are only counted, and the
  // first one's message kept in FirstError. Its steps are TBatchMoveRun's
  // (ZDXTableBatchMove.cpp).
  class TBatchMoveRun;
  std::int64_t RunBatchMove(TZDXDataSet& Source, TZDXBatchMoveType MoveType, const std::string& IndexName,
                            std::string* Log, std::string& FirstError);
  // The records of the table (set aside, closed) copied into Fresh, its new
  // table just created under the table's name, in one transaction that commits
  // only a whole copy; both closed again. False when anything was logged or the
  // copy was stopped.
  bool CopyIntoRestructured(TZDXTable& Fresh, std::string& Log);
  void WriteScript(rtl::TStream& Stream);
  bool DefaultWaitFormAllowed() const;

  // Value is taken by copy: selecting an index refreshes IndexDefs, which a
  // caller's name may live in (SetIndexName(IndexDefs()[i].Name())).
  void SetIndex(std::string Value, bool FieldsIndex);
  std::string ResolveIndexName(const std::string& Value, bool FieldsIndex);
  // SetKey and the range setters: KeyIndex becomes the current key buffer (its
  // contents saved, then cleared when Clear) and the dataset enters dsSetKey.
  void SelectKeyBuffer(TZDXKeyIndex KeyIndex, bool Clear);
  void UseKeyBuffer(TZDXKeyIndex KeyIndex);
  void SetKeyFields(TZDXKeyIndex KeyIndex, const std::vector<rtl::Variant>& Values);
  void PostKeyBuffer(bool Commit);
  void CheckSetKeyMode();
  // The header of a key buffer.
  std::uint8_t* KeyHeader(const std::uint8_t* Buffer) const;
  std::int32_t HeaderFieldCount(const std::uint8_t* Buffer) const;
  // The key field count to search with: the header's, or the whole index.
  std::int32_t SearchFieldCount(const std::uint8_t* Buffer) const;
  bool SetCursorRange();
  void SetLinkRanges(const std::vector<data::TField*>& MasterFields);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Runs Step under the table's shared lock when it can be had, else without it.
  template <typename F>
  void UnderSharedLock(F&& Step);
  // The private cursor of a structure operation: exclusive, not opened.
  std::unique_ptr<TZDXLocalCursor> StructureCursor();
  bool CursorDisablesTempFiles() const;
  // A persistent data field without a field definition gets one of its name,
  // type, size and Required.
  void AddFieldDefsOfDataFields();
  // Refuses a structure operation inside a transaction.
  void CheckNotInTransaction(TZDXCursor& Cursor, const TZDXError& Error, const char* Operation);
  // An index operation on the open cursor, else on a private one; refused inside
  // a transaction with InTransaction.
  void RunIndexOperation(const TZDXError& InTransaction, const char* Operation,
                         const std::function<void(TZDXCursor&)>& Run);
  void WriteBlobDefaults();
  // Steps of CreateTable.
  // The checks and the engine definitions after CheckInactive and CheckTableName,
  // up to the engine's own part; FieldDefs are made from AdvFieldDefs when
  // MakeFieldDefs. Needs a DB flag set.
  void PrepareCreate(bool MakeFieldDefs);
  void FixGuidFieldSizes();
  void NormalizeAdvFieldDefs();
  void CheckAdvFieldDefs();
  void CheckIndexedSizes();

  std::string FTableName;
  bool FExclusive = false;
  bool FReadLockWithOpen = false;
  bool FTemporary = false;
  std::string FIndexName;
  bool FFieldsIndex = false;
  // The default wait form of a running transfer.
  std::unique_ptr<IZDXWaitForm> FfrmWait;
  std::unique_ptr<data::TMasterDataLink> FMasterLink;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  // Set while CreateTableAndOpen opens: the handle's cursor makes the table.
  bool FCreateOnOpen = false;
  // The cursor of the last close, or the one a fresh cursor replaced, closed and
  // as made (see LetGoOfHandle).
  std::unique_ptr<TZDXLocalCursor> FClosedCursor;
  // The key buffer fields write to in dsSetKey.
  TZDXKeyIndex FCurrentKey = kiLookup;
  TZDXExportToSqlOptions FExportToSqlOptions;
};
