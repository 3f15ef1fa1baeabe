// The two abstract engine classes that carry everything the cursors and sessions
// of one process share: TZDXDatabaseData, one database as the engine holds it, and
// TZDXTableData, one table of such a database. Every cursor of a table, in any
// session, works through the same table object; every session of a database
// through the same database object. The in-memory, temporary and disk engines
// specialise both.
//
// Sources: ZDXBaseEngineDatabase.cpp (TZDXDatabaseData); ZDXBaseEngineTable.cpp
// (TZDXTableData: definitions, structure, navigation), ZDXBaseEngineTablePlanner.cpp
// (scan conditions and the choice of a scan) and ZDXBaseEngineTableScan.cpp (scans
// and record bitmaps).
//
// Ownership: a database object owns its table objects in its list and frees one
// by erasing it (FreeTableData); a table object owns its four managers. Neither
// owns sessions or cursors.
//
// Locking: one re-entrant lock per database (FCSect of the database object). A
// table's Lock takes its database's lock, so all tables of a database share it and
// there is no lock per table; the managers, the page cache and the B-trees have no
// locks of their own. Lock order: the lock of ZDXDatabaseDataList (only while
// sessions connect, disconnect or create a database), then the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/table/ZDXLockType.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"

class TZDXBaseConstraintManager;
class TZDXExpression;
class TZDXIndex;
class TZDXIndexPositionCache;
class TZDXKeptScanPlan;
class TZDXScanSearchCondition;
class TZDXScanSearchConditionArray;
class TZDXScanRecordTest;
class TZDXBaseFieldManager;
class TZDXBaseIndexManager;
class TZDXBaseRecordManager;
class TZDXBaseSession;
class TZDXPageManager;
class TZDXStream;
class TZDXTableData;
struct TZDXScanPlanMadeFor;
struct TZDXFieldsRead;
struct TZDXRecordFieldRuns;

// A BLOB's bytes handed out without a stream: the head of its stored form.
struct TZDXPartialTemporaryBLOBDescriptor {
  std::int32_t NumBlocks = 0;
  std::int64_t UncompressedSize = 0;
  std::int64_t CompressedSize = 0;
};

class TZDXDatabaseData {
 public:
  TZDXDatabaseData();
  // Frees every table object. The page manager is the engine's to close before
  // this runs.
  virtual ~TZDXDatabaseData();
  TZDXDatabaseData(const TZDXDatabaseData&) = delete;
  TZDXDatabaseData& operator=(const TZDXDatabaseData&) = delete;

  // The database lock; re-entrant for the thread that holds it.
  void Lock() { FCSect.lock(); }
  void Unlock() { FCSect.unlock(); }
  // Whether GetTablesList holds the name, without regard to case.
  virtual bool TableExists(const std::string& TableName);

  // Appends the session and gives it session id 0.
  virtual void ConnectSession(TZDXBaseSession* Session);
  virtual void DisconnectSession(TZDXBaseSession* Session);
  // Whether a session is connected.
  bool HasSessions();
  // The database is a file its sessions open (the disk engine's): it joins the
  // database list with its first session and leaves with its last, and its table
  // objects find their tables in the file.
  virtual bool StoredInFile() const { return false; }
  // The names of the table objects, in list order (the disk engine: stored tables).
  virtual void GetTablesList(std::vector<std::string>& List);
  virtual void CreateDatabase();
  // A new table object named after the cursor's TableName, appended to the list.
  virtual TZDXTableData* CreateTableData(TZDXCursor* Cursor) = 0;
  // The first table object whose name equals the cursor's TableName without regard
  // to case; nullptr when none.
  virtual TZDXTableData* FindTableData(TZDXCursor* Cursor);
  virtual TZDXTableData* FindOrCreateTableData(TZDXCursor* Cursor);
  virtual std::int32_t GetNewObjectId() = 0;
  // Writes the session's changed pages (when the database has a page manager).
  virtual void Commit(std::int32_t SessionID, bool DoFlushBuffers);
  // Drops the session's changed pages, then rolls back every table object.
  virtual void Rollback(std::int32_t SessionID);
  // Commit and rollback of one session's transaction, as sessions ask for them.
  // By session id here; database objects whose sessions all share one id (in
  // memory, temporary) finish only the changes that session made.
  virtual void CommitSession(TZDXBaseSession& Session, bool DoFlushBuffers);
  virtual void RollbackSession(TZDXBaseSession& Session);
  // Whether a change of Session's transaction failed halfway, so that only a
  // rollback can end the transaction (False here: no change fails halfway).
  virtual bool TransactionBroken(const TZDXBaseSession& Session);
  virtual void FlushBuffers();

  // Takes a new table object into the list; answers it (owned by the list).
  TZDXTableData* AddTableData(std::unique_ptr<TZDXTableData> TableData);
  // Erases the table object from the list, which frees it; nothing when it is not
  // there. Called last by a table object that is done (its table deleted, or no
  // cursor left where objects live only while used): it is gone afterwards.
  void FreeTableData(TZDXTableData* TableData);
  const std::vector<std::unique_ptr<TZDXTableData>>& TableDataList() const {
    return FTableDataList;
  }
  const std::vector<TZDXBaseSession*>& SessionList() const { return FSessionList; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
  TZDXPageManager* PageManager() const { return FPageManager; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value) { FSessionName = Value; }
  // Whether the calling process made the object, not a parent it was forked from
  // (the child then has a copy of it, open files and all).
  bool MadeInThisProcess() const;

 protected:
  // Frees every table object, each out of the list first. Engines whose tables
  // use pages of the database call it before they close the database.
  void FreeTableDataList();

  // Guards the database's state; mutable so that const readers of state another
  // thread's commit rewrites (the file header) can take it too.
  mutable std::recursive_mutex FCSect;
  std::vector<TZDXBaseSession*> FSessionList;  // not owned
  std::vector<std::unique_ptr<TZDXTableData>> FTableDataList;
  // "MEMORY", "TEMP" or the database file name.
  std::string FDatabaseName;
  // The disk engine's; nullptr in the in-memory and temporary engines.
  TZDXPageManager* FPageManager = nullptr;
  bool FReadOnly = false;
  bool FMultiUser = false;
  std::string FSessionName;

 private:
  const int FMadeInProcess;  // the process id of the maker
};

// A table object also numbers the bits of its cursors' record bitmaps.
class TZDXTableData : public TZDXRecordBitmapNumbering {
 public:
  // The engine's constructor then makes the page manager.
  explicit TZDXTableData(TZDXDatabaseData* DatabaseData);
  // Frees the field, index, constraint and record managers in that order. The
  // engines' destructors run first.
  ~TZDXTableData() override;
  TZDXTableData(const TZDXTableData&) = delete;
  TZDXTableData& operator=(const TZDXTableData&) = delete;

  // The database's lock.
  void Lock() { FDatabaseData->Lock(); }
  void Unlock() { FDatabaseData->Unlock(); }
  // Gives every definition of Defs, in order, a new object id of the database.
  void AssignNewObjectIds(TZDXMetaObjectDefs& Defs);
  // The memory record buffer size of the fields; 10131 for a table without fields
  // (outside design mode).
  std::int32_t GetCheckedRecordBufferSize();
  void EmptyIndex(std::int32_t IndexID, std::int32_t SessionID);
  // Deletes the first index while there is one (Cursor may be nullptr).
  void DeleteAllIndexes(TZDXCursor* Cursor);
  void EmptyAllIndexes(std::int32_t SessionID);
  // The name of an index over these columns; a temporary one is created (IsCreated)
  // when none serves. 10324 when the index id has no definition.
  std::string FindOrCreateIndex(TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList,
                                bool& IsCreated);
  bool IndexExists(TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                   const std::vector<std::string>& AscDescList,
                   const std::vector<std::string>& CaseSensitivityList);
  // Whether the index IndexID refuses the new key (False on an empty table).
  virtual bool IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID,
                                const std::uint8_t* NewRecordBuffer,
                                const std::uint8_t* OldRecordBuffer, bool ToInsert,
                                const TZDXPageItemID& CurrentRecordID);
  // Records of the cursor's view: in a restricted view (a filter, a range or
  // DISTINCT) the set bits of the cursor's record bitmap, brought up to date first.
  virtual std::int64_t GetRecordCount(TZDXCursor* Cursor);
  // Synchronises the temporary indexes of the session's cursors.
  void RebuildTemporaryIndexes(std::int32_t SessionID);

  // (Re)creates the record manager for the current record buffer size.
  virtual void CreateRecordManager() = 0;
  virtual void SetFieldDefs(TZDXFieldDefs& Defs);
  virtual void SetIndexDefs(TZDXIndexDefs& Defs);
  // 30058 for a foreign key (or any kind beyond check).
  virtual void SetConstraintDefs(TZDXConstraintDefs& Defs);
  virtual void InitCursorRecordSizes(TZDXCursor* Cursor);
  // Outside a transaction the session's changed pages are written / dropped.
  virtual void ApplyChanges(std::int32_t SessionID, bool InTransaction);
  virtual void CancelChanges(std::int32_t SessionID, bool InTransaction);
  virtual void CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                           TZDXConstraintDefs& ConstraintDefs) = 0;
  // CreateTable that takes FieldDefs' definitions instead of copying them
  // (TZDXFieldDefs::Take; FieldDefs is left empty), for a caller that made them
  // only to create the table.
  void CreateTableTakingFieldDefs(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                                  TZDXConstraintDefs& ConstraintDefs);
  // 20017 while a cursor has the table open (outside design mode).
  virtual void DeleteTable(TZDXCursor* Cursor, bool DesignMode);
  virtual void EmptyTable(TZDXCursor* Cursor);
  // 10150 while a cursor has the table open.
  virtual void RenameTable(const std::string& NewTableName, TZDXCursor* Cursor);
  virtual void OpenTable(TZDXCursor* Cursor);
  virtual void CloseTable(TZDXCursor* Cursor);
  // 30343 for an unknown field, 30344 for a name another field bears.
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  virtual void AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor);
  virtual void DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor);
  // The initial size in bits of a cursor's record bitmap.
  virtual std::int64_t GetTotalRecordCount(std::int32_t SessionID) = 0;
  // The record's bit number in a record bitmap, and back.
  std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override = 0;
  TZDXPageItemID PositionToRecordID(std::int64_t Position) override = 0;
  // The bit of an index position, and back: digits of the key path in base
  // (the index's most entries per page + 1).
  std::int64_t GetBitmapRecNoByIndexPos(std::int32_t IndexID, const TZDXKeyPath& IndexPos) override;
  void FillIndexPosByBitmapRecNo(std::int32_t IndexID, TZDXKeyPath& IndexPos,
                                 std::int64_t BitNo) override;
  std::int32_t GetRecordManagerCacheState() override;
  virtual void ClearBlobsCacheInRecordBuffer(std::uint8_t* Buffer);
  // The current, next or prior record of the cursor's view into its current record
  // buffer; an empty table answers grrEOF and changes nothing. With DISTINCT a move
  // passes every record equal to the one left in the distinct fields. Takes the
  // table's lock before anything else (an engine's override too): a caller need
  // not hold it.
  virtual TZDXGetRecordResult GetRecordBuffer(TZDXCursor* Cursor, TZDXGetRecordMode GetRecordMode);
  // The records of the cursor's unrestricted view in physical order, each read
  // into Buffer with its record id at the cursor's BookmarkOffset and handed to
  // Visit, under the table's lock for the whole walk; the cursor's position and
  // current record stay. grrEOF once every record was visited, grrError when a
  // move could not read on (the table could not be read).
  virtual TZDXGetRecordResult WalkRecords(TZDXCursor* Cursor, std::uint8_t* Buffer, TZDXRecordVisitor& Visit);
  // The records of the table (the cursor's view aside) whose first KeyFieldCount
  // key fields of index IndexID equal those of KeyRecordBuffer (a record buffer of
  // the cursor), counted from the index's entries without reading a record; -1
  // when the index cannot count them exactly so (TZDXIndex::CountEqualKeys).
  virtual std::int64_t CountEqualKeys(TZDXCursor* Cursor, std::int32_t IndexID, const std::uint8_t* KeyRecordBuffer,
                                      std::int32_t KeyFieldCount);
  // Moves to the first record of the cursor's view that also satisfies the
  // expression (10272 for nullptr) and reads it; not found: the cursor stays.
  virtual bool Locate(TZDXCursor* Cursor, TZDXExpression* SearchExpression);
  // Moves to the first record of the view whose key on the cursor's index stands
  // in SearchCondition to the cursor's KeyBuffer (20258 without an index); the
  // record is not read. Not found: the cursor stays.
  virtual bool FindKey(TZDXCursor* Cursor, TZDXSearchCondition SearchCondition);
  virtual void WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                            TZDXStream* BLOBStream) = 0;
  virtual void ClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo);
  virtual void ClearBLOBFieldsInRecordBuffer(std::uint8_t* RecordBuffer);
  virtual TZDXStream* InternalCreateBlobStream(TZDXCursor* Cursor, bool ToInsert,
                                               std::int32_t FieldNo, TZDXBLOBOpenMode OpenMode) = 0;
  virtual void GetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                 std::uint8_t* RecordBuffer,
                                 TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                 std::uint8_t*& pBlobData) = 0;
  virtual void SetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                 std::uint8_t* RecordBuffer,
                                 TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                 std::uint8_t*& pBlobData) = 0;
  virtual void FreeDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo,
                                  std::uint8_t* RecordBuffer,
                                  TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                  std::uint8_t*& pBlobData) = 0;
  virtual bool InsertRecord(TZDXCursor* Cursor) = 0;
  // Count InsertRecords in one change: MakeRecord makes each record in the
  // cursor's current record buffer first. A record refused (InsertRecord's False)
  // ends the batch with arRefused, the records before it stay; a failure (an
  // exception) gives up the whole batch, as InsertRecord gives up its record.
  // arNotTaken (nothing done) where the engine has no such path for the table:
  // the caller inserts the records one by one.
  enum TAppendResult : std::uint8_t { arAppended, arRefused, arNotTaken };
  virtual TAppendResult AppendRecords(TZDXCursor* /*Cursor*/, std::int64_t /*Count*/,
                                      const TZDXRecordMaker& /*MakeRecord*/) {
    return arNotTaken;
  }
  virtual bool DeleteRecord(TZDXCursor* Cursor) = 0;
  virtual bool UpdateRecord(TZDXCursor* Cursor) = 0;
  // The undo of one insert of a failed statement in a table that deletes no record
  // (AppendOnly): takes back the record Cursor stands on (CurrentRecordID, its keys
  // read into Cursor's current record buffer) when it is the table's last one and
  // was appended by the running transaction of Cursor's session. False, nothing
  // done, for any other record and in any other table.
  virtual bool TakeBackAppend(TZDXCursor* /*Cursor*/) { return false; }
  // Beyond the record count: the last record (below 1: the first); an empty view:
  // no move.
  virtual void SetRecNo(TZDXCursor* Cursor, std::int64_t RecNo);
  // -1 at the first or last position or in an empty view.
  virtual std::int64_t GetRecNo(TZDXCursor* Cursor);
  virtual void InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) = 0;
  virtual std::int64_t InternalGetRecNo(TZDXCursor* Cursor) = 0;
  virtual std::int64_t InternalGetRecordCount(TZDXCursor* Cursor) = 0;
  virtual std::int64_t LastAutoincValue(std::int32_t FieldNo, TZDXBaseSession* Session);
  virtual void Rollback(std::int32_t SessionID);

  // --- Scan planning ---
  // Everything the wanted record must satisfy, appended as copies: the key
  // condition (20258 without an index), the search expression, the cursor's filter
  // and SQL filter, its range and, for a move under DISTINCT, the step past the
  // records equal to the one left.
  void BuildScanConditions(TZDXCursor* Cursor, TZDXScanSearchConditionArray& Conditions,
                           const TZDXScanSearchCondition* KeyCondition,
                           TZDXExpression* SearchExpression, bool GoForward);
  // Merges the index conditions on one index where one implies or contradicts the
  // other; NoRecords: no record can satisfy them all (the list is then unchanged).
  // Afterwards the index conditions stand grouped by index, the expressions last.
  void CombineConditions(TZDXScanSearchConditionArray& Conditions, bool& NoRecords);
  bool CanCombineConditions(const TZDXScanSearchCondition& C1, const TZDXScanSearchCondition& C2);
  void CombineTwoConditions(TZDXScanSearchCondition& C1, const TZDXScanSearchCondition& C2,
                            bool& Merged, bool& NoRecords);
  bool ConditionsEqual(const TZDXScanSearchCondition& C1, const TZDXScanSearchCondition& C2);
  // Of a group of equal conditions the last stays.
  void RemoveDuplicateConditions(TZDXScanSearchConditionArray& Conditions);
  // The condition an index scan starts from and the one it ends at (-1: none; a
  // start of -1 is a full scan): an obvious choice where there is one, else the
  // cheapest by the estimated pages read. Answers whether the choice holds
  // wherever the cursor stands (the cheapest weighs the records behind it).
  bool ChooseScanConditions(std::int32_t SessionID, TZDXScanSearchConditionArray& Conditions,
                            std::int32_t IndexID, const TZDXPageItemID& CurRecordID, bool GoForward,
                            const TZDXFilterRecordCallback& FilterRecord,
                            std::int32_t& ScanConditionNo, std::int32_t& ScanEndConditionNo);
  bool ChooseObviousScan(TZDXScanSearchConditionArray& Conditions, std::int32_t IndexID,
                         std::int32_t& ScanConditionNo, std::int32_t& ScanEndConditionNo);
  // One column that is unique, primary or an autoincrement field.
  bool IsUniqueKeyIndex(std::int32_t IndexID);
  // Where the cursor's view may use a kept statement's plan (ZDXKeptScanPlan.h):
  // it has a place for one and holds the SQL filter alone; else nullptr.
  static TZDXKeptScanPlan* KeptScanPlanOf(TZDXCursor* Cursor);
  TZDXScanPlanMadeFor KeptScanPlanFor(TZDXCursor* Cursor, bool GoForward) const;
  // Conditions (empty) := the kept plan drawn again from the cursor's SQL filter:
  // the start condition, then the filter. False, Conditions left empty, when the
  // kept index or parts no longer give that condition.
  bool RedrawKeptScanPlan(TZDXKeptScanPlan& Kept, TZDXCursor* Cursor,
                          TZDXScanSearchConditionArray& Conditions);
  // Kept := the plan just chosen (the list as RemoveUnusedConditionsCreatedFromExpressions
  // left it) when no key value had a say in the choice; else it is forgotten.
  // ValueFree: no two index conditions met on one index to be combined.
  void KeepScanPlan(TZDXKeptScanPlan& Kept, const TZDXScanPlanMadeFor& For, bool ValueFree,
                    const TZDXScanSearchConditionArray& Conditions, std::int32_t ScanConditionNo,
                    std::int32_t ScanEndConditionNo, TZDXCursor* Cursor);
  void ChooseCheapestScan(std::int32_t SessionID, TZDXScanSearchConditionArray& Conditions,
                          std::int32_t IndexID, const TZDXPageItemID& CurRecordID,
                          const TZDXFilterRecordCallback& FilterRecord,
                          std::int32_t& ScanConditionNo, std::int32_t& ScanEndConditionNo);
  double IndexScanCost(std::int32_t SessionID, TZDXScanSearchConditionArray& Conditions,
                       std::int32_t IndexID, std::int32_t Start, std::int32_t End,
                       const TZDXFilterRecordCallback& FilterRecord);
  double FullScanCost(std::int32_t SessionID, std::int32_t IndexID,
                      const TZDXPageItemID& CurRecordID);
  bool IsConditionSatisfied(const TZDXScanSearchCondition& Condition,
                            const std::uint8_t* RecordBuffer);
  bool IsFilterNeeded(const TZDXScanSearchConditionArray& Conditions, std::int32_t ScanConditionNo,
                      std::int32_t ScanEndConditionNo, const TZDXFilterRecordCallback& FilterRecord);
  // Every item other than the two chosen holds for the record (expressions bound
  // to RecordBuffer), then the dataset's callback, given the record in a buffer of
  // the cursor.
  bool IsRecordMatching(const TZDXScanSearchConditionArray& Conditions,
                        std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo,
                        TZDXCursor* Cursor, const std::uint8_t* RecordBuffer,
                        const TZDXPageItemID& RecordID);
  // The two halves of IsRecordMatching.
  bool AreConditionsSatisfied(const TZDXScanSearchConditionArray& Conditions,
                              std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo,
                              const std::uint8_t* RecordBuffer);
  bool IsAcceptedByRecordFilter(TZDXCursor* Cursor, const std::uint8_t* RecordBuffer,
                                const TZDXPageItemID& RecordID);

  // --- Scans and restricted-view navigation ---
  // The one search of the table: the next record of the cursor's view in a
  // direction (from its first or last position with Restart), the first one that
  // also satisfies SearchExpression or KeyCondition, or (BuildBitmap) the building
  // of Bitmap. Answers whether a record was found (never when building), and in
  // OnlyRecord (when given) whether no other record can be found: the scan started
  // at an equality on the key of a unique index.
  bool ScanForRecord(TZDXCursor* Cursor, TZDXExpression* SearchExpression,
                     const TZDXScanSearchCondition* KeyCondition, bool Restart, bool GoForward,
                     TZDXPageItemID& RecordID, TZDXRecordBitmap* Bitmap, bool BuildBitmap,
                     bool* OnlyRecord = nullptr);
  // Cursor navigation: the current, next or prior visible record into the
  // cursor's current record buffer.
  TZDXGetRecordResult FetchRecord(TZDXCursor* Cursor, TZDXGetRecordMode GetRecordMode,
                                  bool BuildBitmap);
  // The record a move of the cursor's view goes on from, into RecordID (the
  // current record on entry): the current record while it stands; once another
  // session took it away, the nearest record behind the place it had in the
  // cursor's order (its key as the cursor read it and its record id; physical
  // order: its record id), so that the move meets exactly the records beyond that
  // place, as a move of an unrestricted view does. False: no record lies behind
  // that place, and the move starts at the view's end.
  bool FindResumeRecord(TZDXCursor* Cursor, bool GoForward, TZDXPageItemID& RecordID);
  // Through the index (IndexID set, a move) or the record manager.
  void ReadRecord(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                  TZDXIndexPositionCache* IndexPositionCache, std::int32_t TableState);
  bool InitRecordBitmap(TZDXRecordBitmap& Bitmap, std::int32_t IndexID);
  // Rebuilds the cursor's bitmap when it is outdated, or inactive in a restricted
  // view.
  void UpdateRecordBitmap(TZDXCursor* Cursor);
  void RebuildRecordBitmap(TZDXCursor* Cursor);
  bool FindRecordInBitmap(TZDXCursor* Cursor, bool Restart, bool GoForward,
                          const TZDXPageItemID& CurRecordID, TZDXPageItemID& FoundRecordID,
                          TZDXRecordBitmap& Bitmap, std::int32_t IndexID);
  // The record's position in the index; False when it is not there or cannot be
  // read. With a cache, a position it holds for the record at the table's state is
  // taken without a search, and a position found is stored in it.
  bool GetIndexPositionOfRecord(std::int32_t SessionID, std::int32_t IndexID,
                                const TZDXPageItemID& RecordID, TZDXKeyPath& IndexPos,
                                TZDXIndexPositionCache* Cache = nullptr);
  void GetRecordIDByIndexPos(std::int32_t SessionID, std::int32_t IndexID,
                             const TZDXKeyPath& IndexPos, TZDXPageItemID& RecordID);
  // The cursor's current record lies within its range.
  bool IsRecordInRange(TZDXCursor* Cursor);
  // Range, filter, SQL filter and the dataset's callback accept the cursor's
  // current record.
  bool IsRecordAccepted(TZDXCursor* Cursor);

  // --- What the table's engine can do (questions the engines answer) ---
  // The table lives in a database file several sessions and processes share: its
  // table and record locks below are real, a batch's changes reach the file with
  // ApplyChanges, the BLOB values of stored records are cached in record buffers,
  // and the table object stays after its table is deleted until no cursor uses it.
  virtual bool StoredInFile() const { return false; }
  // Records are only appended: none is edited or deleted, no constraint applies.
  virtual bool AppendOnly() const { return false; }
  // The inter-process table lock; True at once where there is none.
  virtual bool LockTable(std::int32_t /*SessionID*/, TZDXLockType /*LockType*/,
                         std::int32_t /*TryCount*/, std::int32_t /*Delay*/,
                         bool /*AllowXIRWAfterSIRW*/) {
    return true;
  }
  virtual bool UnlockTable(std::int32_t /*SessionID*/, TZDXLockType /*LockType*/,
                           bool /*IgnoreIfNoLock*/) {
    return true;
  }
  // The record lock; True at once where there is none.
  virtual bool LockRecord(std::int32_t /*SessionID*/, const TZDXPageItemID& /*RecordID*/,
                          std::int32_t /*TryCount*/, std::int32_t /*Delay*/) {
    return true;
  }
  virtual bool UnlockRecord(std::int32_t /*SessionID*/, const TZDXPageItemID& /*RecordID*/) {
    return true;
  }
  // Another session holds the record's lock.
  virtual bool IsRecordLocked(std::int32_t /*SessionID*/, const TZDXPageItemID& /*RecordID*/) {
    return false;
  }
  // Counters other processes share are read again for the session.
  virtual void LoadMostUpdated(std::int32_t /*SessionID*/) {}
  // The BLOB data an edit changed in the buffer is dropped.
  virtual void ClearModifiedBLOBFieldsInRecordBuffer(std::uint8_t* /*RecordBuffer*/) {}
  // Frees the object when no cursor has it open (where the database keeps table
  // objects only while they are used); True when it did.
  virtual bool FreeIfNoCursorsConnected() { return false; }

  bool IsRepairing() const { return FIsRepairing; }
  void SetIsRepairing(bool Value) { FIsRepairing = Value; }
  TZDXPageManager* PageManager() const { return FPageManager; }
  TZDXDatabaseData* DatabaseData() const { return FDatabaseData; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  TZDXBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
  TZDXBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
  TZDXBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
  TZDXBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
  const std::vector<TZDXCursor*>& CursorList() const { return FCursorList; }
  bool DisableTempFiles() const { return FDisableTempFiles; }

 protected:
  // The definitions in memory change otherwise than by a load (an engine that keeps
  // them between opens stops keeping them); here nothing.
  virtual void DefinitionsChanged() {}
  // Where each index definition's tree stands; engines that undo changes in
  // memory take one before a change and put it back when the change is undone.
  struct TIndexState {
    std::int32_t ObjectID;
    std::int32_t RootPageNo;
    std::int32_t TableState;
  };
  std::vector<TIndexState> SnapshotIndexes() const;
  // Index definitions back to Snapshot; their open indexes reopen from it.
  void RestoreIndexes(const std::vector<TIndexState>& Snapshot);

  bool FIsRepairing = false;
  // Set while CreateTableTakingFieldDefs runs: SetFieldDefs takes the definitions.
  bool FTakeFieldDefs = false;
  // The table's pages; not owned: FOwnPageManager of an in-memory or temporary
  // table, the database's for a disk table.
  TZDXPageManager* FPageManager = nullptr;
  // The page manager an in-memory or temporary table owns (freed by the engine's
  // destructor before the base one runs); empty for a disk table.
  std::unique_ptr<TZDXPageManager> FOwnPageManager;
  TZDXDatabaseData* FDatabaseData;
  std::string FTableName;
  std::unique_ptr<TZDXBaseFieldManager> FFieldManager;
  std::unique_ptr<TZDXBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TZDXBaseIndexManager> FIndexManager;
  std::unique_ptr<TZDXBaseRecordManager> FRecordManager;
  // In opening order; not owned.
  std::vector<TZDXCursor*> FCursorList;
  bool FDisableTempFiles = false;

  // Whether every record place below GetTotalRecordCount holds a record, so that a
  // bitmap of the unrestricted physical order is all bits set without reading
  // (the in-memory and temporary engines).
  virtual bool RecordPlacesDense() const { return false; }

 private:
  struct TScan;
  bool RunScan(TScan& Scan);
  bool FullTableScan(TScan& Scan);
  bool FullTableScan(TScan& Scan, const TZDXScanRecordTest& RecordTest);
  // The runs of each record a full scan in physical order converts before it tests
  // the record: the null bitmap and the fields its conditions read. False when the
  // whole record is needed (or as cheap): a condition that cannot tell what it
  // reads, an index bound, a cursor whose records are laid out otherwise.
  bool PlanConditionRuns(const TScan& Scan, TZDXRecordFieldRuns& Runs, TZDXFieldsRead& Fields);
  // The record test of a full scan: its conditions' field runs and stored tests,
  // and whether a kept one was made from what the scan has now.
  void MakeRecordTest(const TScan& Scan, TZDXScanRecordTest& Test);
  bool RecordTestHolds(const TScan& Scan, const TZDXScanRecordTest& Test) const;
  bool IndexScan(TScan& Scan);
  // The record satisfies the scan's start and end conditions. Ahead: only those
  // that a record further on in the scan's direction can fail (the bounds behind
  // it hold for every record after one that satisfied them).
  bool InBounds(const TScan& Scan, const std::uint8_t* RecordBuffer, bool Ahead = false);
  bool CrossIndexScanInPhysicalOrder(TScan& Scan);
  bool CrossIndexScanInIndexOrder(TScan& Scan);
  TZDXIndex* IndexOrRaise(std::int32_t IndexID, const TZDXError& Error);
};
