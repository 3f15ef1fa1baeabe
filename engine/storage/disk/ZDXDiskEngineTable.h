// TZDXDiskTableData: the table object of a table stored in a database file.
//
// One object per open table and disk database object, shared by every cursor that
// has the table open. It creates, deletes, empties and renames stored tables; the
// first cursor's open loads the table's definitions (the compressed metadata file)
// and shared counters (the most-updated file) and the last cursor's close frees
// them again; it takes the table's inter-process locks and stores records, BLOBs
// and index keys through the disk record manager, the disk BLOB manager and the
// index manager, committing each change at once outside a transaction and a batch
// update.
//
// Sources: ZDXDiskEngineTable.cpp (opening, closing, definitions, structure
// changes, positions) and ZDXDiskEngineTableRecords.cpp (records, BLOBs, shared
// reads).
//
// Stored per table (first pages kept in the table list):
// - the metadata file (page type 8): one stream, zlib-compressed when written, of
//   the field, index, constraint, record and BLOB managers' metadata in that order;
// - the most-updated file (page type 9): the field manager's last autoincrement
//   values, then the record manager's table state and record count, uncompressed;
// - the locks file (page type 7) of the table and record locks.
//
// Record positions of cursor bitmaps: PageNo x records per page + PageItemNo.
//
// A change that fails leaves the table as it was: outside a transaction its own
// pages are dropped (the session has no other pending pages then, except those of
// a batch update, which go with it: the batch is then refused with 20908 until it
// is cancelled), the shared counters are read again and the record buffer gets
// its BLOB values back; inside a transaction the pages of the
// failed statement cannot be told from those of earlier statements, so the
// session's transaction is marked so that only a rollback ends it (every commit
// refuses with 20905).
//
// Thread safety: every entry point takes the table-object lock (the database
// object's re-entrant critical section). Between processes: the tables byte around
// table-list changes and opens, the ltIS / ltX open lock of each cursor, ltS around
// each shared read of a multi-user table, and the record locks, all through the
// database's table lock manager and the table's locks file; waits are bounded and
// sleep through rtl::Clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXLockType.h"

class TZDXDiskBlobManager;
class TZDXDiskDatabaseData;
class TZDXDiskPageManager;
class TZDXDiskRecordManager;
class TZDXInternalDBTransactedAccessFile;
class TZDXTableLocksFile;
class TZDXTemporaryPageManager;

class TZDXDiskTableData : public TZDXTableData {
 public:
  // Closed: no files, no managers; the page manager is the database object's.
  explicit TZDXDiskTableData(TZDXDiskDatabaseData* DatabaseData);
  ~TZDXDiskTableData() override;

  // --- Overrides of the table object base ---
  // A disk record manager sized for the field definitions; 20142 without fields.
  void CreateRecordManager() override;
  void SetFieldDefs(TZDXFieldDefs& Defs) override;
  void SetIndexDefs(TZDXIndexDefs& Defs) override;
  // 30040 for a foreign key or an unknown constraint kind.
  void SetConstraintDefs(TZDXConstraintDefs& Defs) override;
  // Also for the temporary page manager; ApplyChanges refuses (20905) for a session
  // whose transaction only a rollback can end, and (20908) for one whose batch
  // update only a cancel can end, which CancelChanges outside a transaction is.
  void ApplyChanges(std::int32_t SessionID, bool InTransaction) override;
  void CancelChanges(std::int32_t SessionID, bool InTransaction) override;
  // Stores a new table under the cursor's TableName: 20128 without fields, 30395
  // when a table of that name is listed or this object is open (the cursor's
  // CreateTable deletes the old table first), 20210 when the tables byte is not
  // had. A failure leaves nothing of the table in the file. The object stays
  // closed afterwards.
  void CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs, TZDXIndexDefs& IndexDefs,
                   TZDXConstraintDefs& ConstraintDefs) override;
  // Frees every page of the table and removes it from the table list in one
  // commit. When a page cannot be freed the table stays listed and whole (nothing
  // is freed) and the error propagates. The object stays (closed); the cursor's
  // close frees it.
  void DeleteTable(TZDXCursor* Cursor, bool DesignMode) override;
  void EmptyTable(TZDXCursor* Cursor) override;
  // Renames the stored table; the object keeps its old name (it is freed after).
  void RenameTable(const std::string& NewTableName, TZDXCursor* Cursor) override;
  // 20242 exclusive while other cursors have it open; 20208 / 20209 when the ltX /
  // ltIS lock is refused; the stored table's errors (30396 when not listed).
  void OpenTable(TZDXCursor* Cursor) override;
  // The last cursor's close frees the managers and files.
  void CloseTable(TZDXCursor* Cursor) override;
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  void AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) override;
  void DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) override;
  // (Highest record page number + 1) x records per page; 1 without record pages.
  std::int64_t GetTotalRecordCount(std::int32_t SessionID) override;
  std::int64_t RecordIDToPosition(const TZDXPageItemID& RecordID) override;
  TZDXPageItemID PositionToRecordID(std::int64_t Position) override;
  void ClearBlobsCacheInRecordBuffer(std::uint8_t* Buffer) override;
  // Shared reads: in a multi-user database each runs under ltS (2250 x 40 ms) with
  // the shared counters read again; refused: grrError / 20214 .. 20220.
  TZDXGetRecordResult GetRecordBuffer(TZDXCursor* Cursor, TZDXGetRecordMode GetRecordMode) override;
  // One shared read for the whole walk.
  TZDXGetRecordResult WalkRecords(TZDXCursor* Cursor, std::uint8_t* Buffer, TZDXRecordVisitor& Visit) override;
  bool Locate(TZDXCursor* Cursor, TZDXExpression* SearchExpression) override;
  bool FindKey(TZDXCursor* Cursor, TZDXSearchCondition SearchCondition) override;
  // One shared read for the whole count.
  std::int64_t CountEqualKeys(TZDXCursor* Cursor, std::int32_t IndexID, const std::uint8_t* KeyRecordBuffer,
                              std::int32_t KeyFieldCount) override;
  void SetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) override;
  std::int64_t GetRecNo(TZDXCursor* Cursor) override;
  void InternalSetRecNo(TZDXCursor* Cursor, std::int64_t RecNo) override;
  std::int64_t InternalGetRecNo(TZDXCursor* Cursor) override;
  std::int64_t InternalGetRecordCount(TZDXCursor* Cursor) override;
  std::int64_t GetRecordCount(TZDXCursor* Cursor) override;
  // A stream InternalCreateBlobStream handed out gives its stored blocks (an
  // unchanged one leaves the buffer alone); any other stream is taken as the plain
  // value. The value becomes the field's changed value, stored by the next insert
  // or update.
  void WriteBLOBFieldToRecordBuffer(TZDXCursor* Cursor, std::int32_t FieldNo,
                                    TZDXStream* BLOBStream) override;
  void ClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo) override;
  // A stream of the uncompressed value over a private copy of its stored blocks,
  // owned by the caller (free it with delete). 20149 for a block size of 0, 20248
  // for a negative stored size. bomWrite starts empty.
  TZDXStream* InternalCreateBlobStream(TZDXCursor* Cursor, bool ToInsert, std::int32_t FieldNo,
                                       TZDXBLOBOpenMode OpenMode) override;
  void GetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                         TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                         std::uint8_t*& pBlobData) override;
  void SetDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                         TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                         std::uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TZDXCursor* Cursor, std::int32_t FieldNo, std::uint8_t* RecordBuffer,
                          TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                          std::uint8_t*& pBlobData) override;
  // Each answers the record manager's answer; failures leave the table as the file
  // comment says.
  bool InsertRecord(TZDXCursor* Cursor) override;
  bool DeleteRecord(TZDXCursor* Cursor) override;
  bool UpdateRecord(TZDXCursor* Cursor) override;
  std::int64_t LastAutoincValue(std::int32_t FieldNo, TZDXBaseSession* Session) override;
  // Multi-user: where the session's lock keeps every other writer out of the table
  // (as for the insert that follows), the index pages are read as the insert reads
  // them, trusted once checked under the lock.
  bool IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID,
                                const std::uint8_t* NewRecordBuffer,
                                const std::uint8_t* OldRecordBuffer, bool ToInsert,
                                const TZDXPageItemID& CurrentRecordID) override;
  // Reads the shared counters (and metadata the transaction changed) again for the
  // session and drops its temporary pages.
  // Also leaves the table's counters and indexes alone when another session's
  // transaction holds changes of the table (single-user sessions of one process).
  void Rollback(std::int32_t SessionID) override;
  // The session's transaction ended with its commit: the table takes changes of
  // other sessions again.
  void EndTransaction(std::int32_t SessionID);

  // --- Own operations ---
  bool StoredInFile() const override { return true; }
  bool FreeIfNoCursorsConnected() override;
  // The shared counters from the most-updated file (20176 when closed); read from
  // the database file again unless the page cache knows them current.
  void LoadMostUpdated(std::int32_t SessionID) override;
  void ClearModifiedBLOBFieldsInRecordBuffer(std::uint8_t* RecordBuffer) override;
  // Single-user databases answer True at once.
  bool LockTable(std::int32_t SessionID, TZDXLockType LockType, std::int32_t TryCount,
                 std::int32_t Delay, bool AllowXIRWAfterSIRW) override;
  bool UnlockTable(std::int32_t SessionID, TZDXLockType LockType, bool IgnoreIfNoLock) override;
  bool LockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID, std::int32_t TryCount,
                  std::int32_t Delay) override;
  bool UnlockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;
  // Another session holds the record's lock (single-user: False).
  bool IsRecordLocked(std::int32_t SessionID, const TZDXPageItemID& RecordID) override;

  // Every page the table occupies (internal files, record and BLOB pages, the trees
  // of the page indexes and indexes), each as often as it is reached (a shared BLOB
  // page once); a table no cursor has open is loaded for the walk only. For
  // integrity checks (ZDXDiskEngineConsistency.h).
  std::vector<std::int32_t> CollectPages(std::int32_t SessionID);

  std::int32_t TableID() const { return FTableID; }
  bool Exclusive() const { return FExclusive; }
  bool IsOpened() const { return FTableMetadataFile != nullptr; }
  TZDXDiskRecordManager* DiskRecordManager() const;
  TZDXDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
  TZDXTableLocksFile* TableLocksFile() const { return FTableLocksFile.get(); }
  TZDXDiskDatabaseData* DiskDatabase() const;
  TZDXDiskPageManager* DiskPageManager() const;

  // Whether the last close kept the managers for the next first open.
  bool HasKeptManagers() const { return FKept != nullptr && FKept->FieldManager != nullptr; }
  // The next first open builds the managers anew.
  void DropKeptManagers() noexcept;

  // Test seam: called at fixed points inside InsertRecord, UpdateRecord and
  // DeleteRecord (1: BLOBs stored, 2: record stored, 3: indexes changed); it may
  // raise.
  std::function<void(int Point)> FaultHook;

 private:
  // The managers and the three files of a listed table, loaded for SessionID. The
  // managers kept from the last close (FKept) are taken again when the table list
  // still names the same table and its stored metadata reads as the bytes they were
  // built from; otherwise they are freed and the managers built anew.
  void LoadTable(std::int32_t SessionID);
  // LoadTable's two halves, for an open that takes its table lock between them:
  // the three files from the table list (True when kept managers stood in for the
  // whole load, see TakeKeptUnread; freed again when it fails), then the managers
  // from the metadata and counters (the objects stay as they are when it fails: the
  // caller frees them).
  bool OpenTableFiles(std::int32_t SessionID);
  void LoadManagers(std::int32_t SessionID);
  // LoadTable without reading the table list or the metadata: false (Kept left as
  // it is) unless the file cannot have changed since Kept was taken (see
  // TKeptManagers::Unchanged).
  struct TKeptManagers;
  bool TakeKeptUnread(TKeptManagers& Kept, std::int32_t SessionID);
  // Installs Kept's managers as this table's (Kept's files and copies stay with it).
  void TakeKeptManagers(TKeptManagers& Kept) noexcept;
  // The kept locks file when it may stand in for opening the one at LocksPage.
  std::unique_ptr<TZDXTableLocksFile> TakeKeptLocksFile(TKeptManagers* Kept, std::int32_t LocksPage);
  // Frees managers and files (the BLOB caches are dropped first); kept managers stay.
  void FreeTableObjects() noexcept;
  // At the last close: the managers go to FKept when nothing changed them since
  // they were built from FLoadedMetadata, else FKept is emptied.
  void KeepManagersIfUnchanged() noexcept;
  // Builds the managers from the stored metadata stream's bytes.
  void LoadMetadata(const std::vector<std::uint8_t>& Bytes);
  void LoadMetadata(std::int32_t SessionID);
  // The stored definitions read again; temporary indexes stay as they are.
  void ReloadMetadata(std::int32_t SessionID);
  // Runs Change, a change of the stored definitions (an index added or dropped),
  // so that a failure leaves memory and file agreeing: outside a transaction the
  // session's changes are cancelled and the definitions and counters read again;
  // inside one the transaction is marked broken and its rollback reads them again.
  // A change of a Stored index holds the table alone (ltX) in a multi-user file;
  // 20208 when another session has it open. Inside a transaction the ltX stays until
  // the commit or rollback (HoldToTransactionEnd).
  void ChangeStoredDefinitions(std::int32_t SessionID, bool InsideTransaction, bool Stored,
                               const std::function<void()>& Change);
  // Whether ChangeStoredDefinitions holds the table alone (ltX) for a change of a
  // Stored index by SessionID.
  bool HoldsStoredChangeAlone(std::int32_t SessionID, bool Stored) const;
  // The table's state one step on, stored with the change set: pages of the table
  // that change while no record does (an index built or dropped) are then not taken
  // for current by another process that cached them at the old state.
  void MoveTableState(std::int32_t SessionID);
  // Takes the transaction's ltXIRW while the session's ltX still covers it, for a
  // change of records made under the ltX that reaches the file only with the commit.
  void HoldToCommit(std::int32_t SessionID);
  // Keeps one count of the session's ltX to the end of its transaction, for a change
  // made under it that reaches the file only with the commit. False when no count
  // was kept now (single-user, or one is kept already): the caller releases its own.
  bool HoldToTransactionEnd(std::int32_t SessionID);
  void SaveMetadata(std::int32_t SessionID);
  void SaveMostUpdated(std::int32_t SessionID);
  void InternalLoadMostUpdated(std::int32_t SessionID, bool Force);
  // Whether SessionID's change set holds a change of the counters not yet applied.
  bool ChangeSetHoldsCounters(std::int32_t SessionID) const;
  // The counters as the most-updated file stores them; answers their size.
  std::int32_t SerializeMostUpdated(std::vector<std::uint8_t>& Buffer) const;
  // FMostUpdatedCopy.Bytes were just read from or written to SessionID's view.
  void KeepMostUpdatedCopy(std::int32_t SessionID) noexcept;
  // Whether SessionID's view of the file still holds FMostUpdatedCopy.
  bool FileHoldsMostUpdatedCopy(std::int32_t SessionID);
  // Whether reading the file for SessionID would give the counters held in memory.
  bool MostUpdatedCopyCurrent(std::int32_t SessionID);
  void RepairLoad(std::int32_t SessionID);
  // Gives back those of Candidates that nothing in the file reaches (single-user
  // files only); failures leave them taken.
  void FreeUnreachedPages(std::int32_t SessionID, const std::vector<std::int32_t>& Candidates);
  void InitRecordManager();
  bool IsMultiUser() const;

  // Runs Inner as one shared read of the cursor (see GetRecordBuffer).
  template <typename Inner>
  auto SharedRead(TZDXCursor* Cursor, const TZDXError* Refused, bool SyncTemporary,
                  bool WorkWithTable, Inner&& inner) -> decltype(inner());
  // The change protocol of InsertRecord / UpdateRecord / DeleteRecord.
  struct TChange;
  void BeginChange(TChange& Change, TZDXCursor* Cursor);
  void FinishChange(TChange& Change);
  void FailChange(TChange& Change) noexcept;
  void DefinitionsChanged() override { FManagersAsLoaded = false; }
  // Before the BLOBs of Buffer are stored: an insert takes no stored id over (a
  // value it names is stored anew); an update deletes the stored value of a field
  // set to NULL.
  void PrepareBlobs(std::int32_t SessionID, std::uint8_t* Buffer, bool ToInsert);
  void Fault(int Point) {
    if (FaultHook) FaultHook(Point);
  }

  std::int32_t FTableID = -1;
  std::unique_ptr<TZDXTableLocksFile> FTableLocksFile;
  std::unique_ptr<TZDXInternalDBTransactedAccessFile> FTableMetadataFile;
  std::unique_ptr<TZDXInternalDBTransactedAccessFile> FTableMostUpdatedFile;
  std::unique_ptr<TZDXTemporaryPageManager> FTemporaryPageManager;
  std::unique_ptr<TZDXDiskBlobManager> FBlobManager;
  // Sessions whose running transaction changed the metadata (indexes added or
  // dropped): their rollback reads it again.
  std::vector<std::int32_t> FMetadataChangedBy;
  // Single-user: the session whose transaction holds changes of the table (-1: none).
  // Sessions of one process share this object (and multi-user ones keep each other
  // out with table locks): until that transaction ends, other sessions' changes and
  // reads are refused (20903), so that none is taken into it or sees its pages.
  std::int32_t FTransactionSessionID = -1;
  // 20903 when another session's transaction holds changes of the table.
  void CheckNoOtherTransaction(std::int32_t SessionID) const;
  bool FExclusive = false;
  bool FIsChangingTableList = false;
  std::int32_t FLastUsedTableState = -1;
  // The bytes of the most-updated file as last read or written, and for whose view:
  // every insert loads the counters before it changes them, and a load that would
  // read back what is already in memory is left out.
  // ReadUnder: the commit counter as certified for the managers' load when the copy
  // was read from the committed file after that certification (none otherwise):
  // while the counter still reads so, no commit has ended since the read.
  struct TMostUpdatedCopy {
    bool Valid = false;
    std::int32_t SessionID = -1;
    std::uint64_t ChangeSetEpoch = 0;
    std::int32_t StartPageNo = -1;
    std::optional<std::int32_t> ReadUnder;
    std::vector<std::uint8_t> Bytes;
  };
  TMostUpdatedCopy FMostUpdatedCopy;
  // The header's commit counter as final (ReadFinalCommitState) before a multi-user
  // first open under the tables byte, read again as the same value once the table
  // list, its open lock and the definitions are had: no commit of any process ended
  // in between, so what was loaded is the file as of that count. While the counter
  // stays, no commit has ended since: the table list still names this table with
  // these files, and the definitions are the bytes the managers came from
  // (OpenUnchangedSinceLoaded). CancelEpoch is a second guard: a change set of this
  // connection thrown away since leaves the file as it was, and what it changed in
  // this object already keeps the managers from being kept (FManagersAsLoaded,
  // FMetadataChangedBy, FTransactionSessionID); the epoch keeps the fast open off
  // managers that lived through one even so.
  struct TCommitStateAsLoaded {
    std::int32_t State = 0;
    std::uint64_t CancelEpoch = 0;
  };
  std::optional<TCommitStateAsLoaded> FCommitStateAsLoaded;
  // Whether a first open by Cursor may take kept managers back on an unchanged
  // counter, or record one for that: a multi-user shared open with nothing of the
  // session's own in the file's view.
  bool CommitStateMayStand(TZDXCursor* Cursor) const;
  // Where another process commits between most opens, reading the counter as final
  // at each (header lock, counter, journal) and then missing the next fast open
  // would cost more than the usual open alone. So a usual first open first reads the
  // counter plainly; it is read as final only after Needed successive such reads saw
  // the same value. Needed doubles (up to kMostNeeded) each time the counter moved
  // before kFastOpensToEarn fast opens had used a certified one, and is 1 again when
  // it moved after more. Only the path depends on it, never what an open reads.
  // Seen: the last plain read (none when it failed or was not at rest).
  // A fast open's grant looks at the tables byte in the same look as at its locks
  // file (TZDXTableLocksFile::IsFileFreeAndTableLockAllowed). That look tells only
  // where no other open holds any lock between the two, which another connected
  // process does for as long as it is connected; a look that could not tell costs
  // one call more than looking at each alone. So after such a look the next
  // WideLookRest fast opens look at each alone; the rest doubles (from kWideLookRest
  // up to kMostWideLookRest) with every such look in a row and starts again after one
  // that told. Only the path depends on it, never what an open finds.
  struct TCounterWatch {
    static constexpr std::int32_t kMostNeeded = 32;
    static constexpr std::int32_t kFastOpensToEarn = 8;
    static constexpr std::int32_t kWideLookRest = 16;
    static constexpr std::int32_t kMostWideLookRest = 1024;
    std::optional<std::int32_t> Seen;
    std::int32_t Agreeing = 0;
    std::int32_t Needed = 1;
    std::int32_t FastOpens = 0;
    std::int32_t WideLookRest = 0;
    std::int32_t WideLookPause = kWideLookRest;
  };
  TCounterWatch FCounterWatch;
  // The plain read before a usual first open; the counter as final when the watch
  // says so and it agrees with that read (then to be confirmed after the load).
  // Records nothing on any error.
  std::optional<TCommitStateAsLoaded> CommitStateBeforeLoad() noexcept;
  // Records Certified as the state of the load just made when the counter still
  // reads so. Records nothing on any error: the open stands as made.
  void NoteCommitStateAsLoaded(std::int32_t SessionID,
                               const std::optional<TCommitStateAsLoaded>& Certified) noexcept;
  enum class TFastOpen { NotTried, Taken, Missed };
  // A first open of a multi-user table whose managers were kept from a load whose
  // commit state is known: its open lock (ltIS, one try) on the kept locks file, then
  // no one holding the tables byte and the commit counter as it was at that load;
  // the kept managers and files then stand for the load, and the tables byte is not
  // taken (Taken). A cursor that asks for the shared lock with its open
  // (ReadLockWithOpen) is granted ltS first where it can be had at once, the open
  // lock then being logical, and keeps the counters copy read since that load.
  // Otherwise nothing is held or changed (the kept objects go back to FKept), and
  // the caller opens as usual (Missed after a look at the file).
  TFastOpen OpenUnchangedSinceLoaded(TZDXCursor* Cursor);
  // Under a shared lock of the session's, granted before the commit counter read as
  // the copy's ReadUnder: the counters copy (kept invalid meanwhile) stands for the
  // file's counters again, and the state they hold is the session's loaded one,
  // where the copy is the session's view's and the counters in memory are the copy's.
  void TakeCountersCopyAsRead(std::int32_t SessionID) noexcept;
  // The record manager's cache state right after the counters were last read from
  // the file (InternalLoadMostUpdated).
  std::optional<std::int32_t> FLoadedCacheState;
  std::vector<std::uint8_t> FMostUpdatedScratch;
  // Building the managers from the metadata is most of a first open: a table whose
  // cursors all closed keeps them (and the database keeps its object) for the next
  // first open, which checks them against the table list and the stored bytes.
  // Members in the order the managers are made: the BLOB and index managers, which
  // refer to the others, go first.
  struct TKeptManagers {
    std::int32_t TableID = -1;
    bool DisableTempFiles = false;
    std::vector<std::uint8_t> Metadata;
    std::unique_ptr<TZDXBaseFieldManager> FieldManager;
    std::unique_ptr<TZDXTemporaryPageManager> TemporaryPageManager;
    std::unique_ptr<TZDXBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TZDXBaseRecordManager> RecordManager;
    std::unique_ptr<TZDXBaseIndexManager> IndexManager;
    std::unique_ptr<TZDXDiskBlobManager> BlobManager;
    // The table's files as opened, and the counters' copy, for a load that need not
    // read them again.
    std::unique_ptr<TZDXTableLocksFile> LocksFile;
    std::unique_ptr<TZDXInternalDBTransactedAccessFile> MetadataFile;
    std::unique_ptr<TZDXInternalDBTransactedAccessFile> MostUpdatedFile;
    TMostUpdatedCopy MostUpdatedCopy;
    // The managers were built from the committed file while this object's sessions
    // were its only writer, and ChangeSetEpoch is the page manager's at the keep.
    // While the connection stays the only writer and the epoch has not moved, no
    // change set was applied or thrown away since: the file still holds what the
    // managers and files were read from (the table's own changes pass through this
    // object, which keeps nothing they touched, and any rollback drops FKept).
    bool Unchanged = false;
    std::uint64_t ChangeSetEpoch = 0;
    // The table locks file alone may stand in for its open even where the managers
    // may not (a load inside a transaction that changed the table, or after other
    // commits, also of other processes): its chain of pages is laid down when the
    // table is made, never resized, and stays until the table is dropped. It is good
    // while the table list, read under the tables byte for the load, names the same
    // table id and locks file, and no change set of this connection was thrown away
    // since (see TakeKeptLocksFile). Table ids come from the file's object id
    // counter, which never hands an id out twice (GetNextObjectID): a table another
    // process dropped and made anew has another id even where its locks file took the
    // same pages, and what another process did not commit is never read here. A
    // change set of this connection thrown away may have held a table this object
    // saw (its pages then free for another chain): the kept file is then not taken.
    // A table object whose last close kept anything stays until the database closes
    // (FreeIfNoCursorsConnected), also where its table was dropped since by another
    // process: one small object per table name opened.
    bool LocksFileKept = false;
    std::uint64_t CancelEpoch = 0;
    // FCommitStateAsLoaded of the load the managers came from.
    std::optional<TCommitStateAsLoaded> CommitState;
    // Frees what it holds as its destructor would, and is as made again but for
    // the capacity of its two buffers.
    void Release() noexcept;
  };
  std::unique_ptr<TKeptManagers> FKept;
  // A TKeptManagers emptied (Release) for the next close to fill: a table opened
  // and closed once per look-up would otherwise make one at every close and free
  // it at the next open, its counters' buffer with it.
  std::unique_ptr<TKeptManagers> FKeptSpare;
  // Kept, emptied, as FKeptSpare (freed when there is one already).
  void SpareKept(std::unique_ptr<TKeptManagers> Kept) noexcept;
  // FKeptSpare, or a new one (nullptr when none can be made).
  std::unique_ptr<TKeptManagers> NewKept() noexcept;
  // The metadata file the managers were built from, as stored (see ReadImage).
  // FManagersAsLoaded: they are
  // still as built, which every change of definitions, records or shared counters,
  // a temporary index, a rollback and a repair end. FMetadataRead is the buffer a
  // load reads the file into, kept with its memory for the next load.
  std::vector<std::uint8_t> FLoadedMetadata;
  std::vector<std::uint8_t> FMetadataRead;
  bool FManagersAsLoaded = false;
  // The load read no page of its session's own change set: what it read is
  // committed.
  bool FLoadedFromCommitted = false;
};
