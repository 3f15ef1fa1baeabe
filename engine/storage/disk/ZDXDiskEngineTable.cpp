// TZDXDiskTableData: the stored table's life cycle (create, delete, empty, rename,
// open, close), its metadata and shared counters, the repair load and the locks.
#include "engine/storage/disk/ZDXDiskEngineTable.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <vector>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineInternalFile.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "engine/storage/disk/ZDXDiskEngineTableLocks.h"
#include "engine/storage/disk/ZDXDiskEngineRetry.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/btree/ZDXTempEnginePageManager.h"

using zdxtable::InTransaction;
using zdxtable::SessionOf;
using zdxtable::TableLock;

namespace {

// The metadata stream is stored zlib-compressed, mode 1.
constexpr std::uint8_t kMetadataCompressionMode = 1;

// Runs Work with the database's tables byte held; the byte goes on every way out
// (a failed release is reported only when Work succeeded).
template <typename Work>
void WithTablesLocked(TZDXDiskDatabaseData& Database, Work&& work) {
  Database.LockTables();
  try {
    work();
  } catch (...) {
    try {
      Database.UnlockTables();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  Database.UnlockTables();
}

// Sets a flag for a scope and puts the old value back on every way out.
class ScopedFlag {
 public:
  ScopedFlag(bool& Flag, bool Value) : flag_(Flag), old_(Flag) { flag_ = Value; }
  ~ScopedFlag() { flag_ = old_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// The cursor's Exclusive for a scope.
class ScopedExclusive {
 public:
  ScopedExclusive(TZDXCursor* Cursor, bool Value)
      : cursor_(Cursor), old_(Cursor != nullptr && Cursor->Exclusive()) {
    if (cursor_ != nullptr) cursor_->SetExclusive(Value);
  }
  ~ScopedExclusive() {
    if (cursor_ != nullptr) cursor_->SetExclusive(old_);
  }
  ScopedExclusive(const ScopedExclusive&) = delete;
  ScopedExclusive& operator=(const ScopedExclusive&) = delete;

 private:
  TZDXCursor* cursor_;
  bool old_;
};

// A transacted file object holds no more than its page manager, page type and start
// page: one a kept table left (Spare, may be null) serves an open in place of a new
// object.
std::unique_ptr<TZDXInternalDBTransactedAccessFile> OpenedFile(
    std::unique_ptr<TZDXInternalDBTransactedAccessFile>* Spare, TZDXDiskPageManager* PM,
    std::uint16_t PageType, std::int32_t StartPageNo) {
  std::unique_ptr<TZDXInternalDBTransactedAccessFile> file;
  if (Spare != nullptr && *Spare && (*Spare)->PageManager() == PM && (*Spare)->PageTypeID() == PageType) {
    file = std::move(*Spare);
    file->CloseFile();
  } else {
    file = std::make_unique<TZDXInternalDBTransactedAccessFile>(PM, PageType);
  }
  file->OpenFile(StartPageNo);
  return file;
}

}  // namespace

TZDXDiskTableData::TZDXDiskTableData(TZDXDiskDatabaseData* DatabaseData)
    : TZDXTableData(DatabaseData) {
  FPageManager = DatabaseData->PageManager();
}

TZDXDiskTableData::~TZDXDiskTableData() {
  FKept.reset();
  FreeTableObjects();
}

TZDXDiskDatabaseData* TZDXDiskTableData::DiskDatabase() const {
  return static_cast<TZDXDiskDatabaseData*>(FDatabaseData);
}

TZDXDiskPageManager* TZDXDiskTableData::DiskPageManager() const {
  return DiskDatabase()->DiskPageManager();
}

TZDXDiskRecordManager* TZDXDiskTableData::DiskRecordManager() const {
  return static_cast<TZDXDiskRecordManager*>(FRecordManager.get());
}

bool TZDXDiskTableData::IsMultiUser() const {
  return FDatabaseData->MultiUser();
}

void TZDXDiskTableData::FreeTableObjects() noexcept {
  // The index manager and the BLOB manager refer to the others: they go first.
  if (FBlobManager) {
    // Caches of record buffers that are gone with their cursors.
    FBlobManager.reset();
  }
  FIndexManager.reset();
  FRecordManager.reset();
  FConstraintManager.reset();
  FTemporaryPageManager.reset();
  FFieldManager.reset();
  FTableMetadataFile.reset();
  FTableMostUpdatedFile.reset();
  FTableLocksFile.reset();
  FLastUsedTableState = -1;
  FMostUpdatedCopy.Valid = false;
  FMetadataChangedBy.clear();
  FManagersAsLoaded = false;
  FLoadedFromCommitted = false;
  FLoadedMetadata.clear();
  FCommitStateAsLoaded.reset();
}

void TZDXDiskTableData::DropKeptManagers() noexcept { FKept.reset(); }

void TZDXDiskTableData::TKeptManagers::Release() noexcept {
  // In the destructor's order, the members' reverse.
  CommitState.reset();
  CancelEpoch = 0;
  LocksFileKept = false;
  ChangeSetEpoch = 0;
  Unchanged = false;
  MostUpdatedCopy.Bytes.clear();
  MostUpdatedCopy.StartPageNo = -1;
  MostUpdatedCopy.ChangeSetEpoch = 0;
  MostUpdatedCopy.SessionID = -1;
  MostUpdatedCopy.Valid = false;
  MostUpdatedFile.reset();
  MetadataFile.reset();
  LocksFile.reset();
  BlobManager.reset();
  IndexManager.reset();
  RecordManager.reset();
  ConstraintManager.reset();
  TemporaryPageManager.reset();
  FieldManager.reset();
  Metadata.clear();
  DisableTempFiles = false;
  TableID = -1;
}

void TZDXDiskTableData::SpareKept(std::unique_ptr<TKeptManagers> Kept) noexcept {
  if (Kept == nullptr) return;
  Kept->Release();
  if (FKeptSpare == nullptr) FKeptSpare = std::move(Kept);
}

std::unique_ptr<TZDXDiskTableData::TKeptManagers> TZDXDiskTableData::NewKept() noexcept {
  if (FKeptSpare != nullptr) return std::move(FKeptSpare);
  return std::unique_ptr<TKeptManagers>(new (std::nothrow) TKeptManagers);
}

void TZDXDiskTableData::KeepManagersIfUnchanged() noexcept {
  SpareKept(std::move(FKept));
  std::unique_ptr<TKeptManagers> kept = NewKept();
  if (kept == nullptr) return;
  kept->TableID = FTableID;
  kept->DisableTempFiles = FDisableTempFiles;
  if (FTableLocksFile && !FIsRepairing && !FIsChangingTableList) {
    kept->LocksFileKept = true;
    kept->CancelEpoch = DiskPageManager()->CancelEpoch();
    kept->LocksFile = std::move(FTableLocksFile);
  }
  // Only managers exactly as a load builds them may stand in for one: no change of
  // definitions, records or counters by this process since, no transaction holding
  // changes, no temporary index of a session, no BLOB value cached for a record
  // buffer. Counters read from the file since (a multi-user read) are read again by
  // the next load.
  const auto managersKept = [&] {
    if (!FManagersAsLoaded || !IsOpened() || FIsRepairing || FIsChangingTableList ||
        FTransactionSessionID != -1 || !FMetadataChangedBy.empty() || !FRecordManager ||
        !FIndexManager || !FBlobManager || FBlobManager->CacheCount() != 0)
      return false;
    const TZDXIndexDefs& indexes = FIndexManager->IndexDefs();
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      if (indexes.GetIndexDef(i)->Temporary()) return false;
    return true;
  };
  if (!managersKept()) {
    if (kept->LocksFile)
      FKept = std::move(kept);
    else
      SpareKept(std::move(kept));
    return;
  }
  kept->Metadata.swap(FLoadedMetadata);
  kept->FieldManager = std::move(FFieldManager);
  kept->TemporaryPageManager = std::move(FTemporaryPageManager);
  kept->ConstraintManager = std::move(FConstraintManager);
  kept->RecordManager = std::move(FRecordManager);
  kept->IndexManager = std::move(FIndexManager);
  kept->BlobManager = std::move(FBlobManager);
  if (!kept->LocksFile) kept->LocksFile = std::move(FTableLocksFile);
  kept->MetadataFile = std::move(FTableMetadataFile);
  kept->MostUpdatedFile = std::move(FTableMostUpdatedFile);
  // Swapped: the buffer of the copy emptied last serves the next read of the
  // counters (FreeTableObjects marks the object's copy invalid).
  std::swap(kept->MostUpdatedCopy, FMostUpdatedCopy);
  kept->Unchanged = FLoadedFromCommitted && DiskDatabase()->SoleWriter();
  kept->CommitState = FCommitStateAsLoaded;
  kept->ChangeSetEpoch = DiskPageManager()->ChangeSetEpoch();
  FKept = std::move(kept);
}

// --- Managers ----------------------------------------------------------------

void TZDXDiskTableData::InitRecordManager() {
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  const std::int32_t diskSize = defs.GetDiskRecordBufferSize();
  if (defs.Count() == 0 || diskSize <= 0) throw EZDXException(ZDXErrDiskTableNoDiskRecord);
  DiskRecordManager()->Init(GetCheckedRecordBufferSize(), diskSize, defs.Count());
}

void TZDXDiskTableData::CreateRecordManager() {
  FManagersAsLoaded = false;
  FBlobManager.reset();
  FRecordManager.reset();
  FRecordManager =
      std::make_unique<TZDXDiskRecordManager>(*DiskPageManager(), *FFieldManager, this, FTableID);
  InitRecordManager();
}

void TZDXDiskTableData::SetFieldDefs(TZDXFieldDefs& Defs) {
  FManagersAsLoaded = false;
  FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
  TZDXTableData::SetFieldDefs(Defs);
}

void TZDXDiskTableData::SetIndexDefs(TZDXIndexDefs& Defs) {
  FManagersAsLoaded = false;
  FIndexManager.reset();
  FTemporaryPageManager = std::make_unique<TZDXTemporaryPageManager>(FDisableTempFiles);
  FIndexManager = std::make_unique<TZDXBaseIndexManager>(this, FTemporaryPageManager.get());
  TZDXTableData::SetIndexDefs(Defs);
}

void TZDXDiskTableData::SetConstraintDefs(TZDXConstraintDefs& Defs) {
  FManagersAsLoaded = false;
  FConstraintManager.reset();
  for (std::int32_t i = 0; i < Defs.Count(); ++i) {
    const TZDXConstraintType type = Defs.GetDef(i)->ConstraintType();
    if (type != ctPK && type != ctUnique && type != ctNotNull && type != ctCheck)
      throw EZDXException(ZDXErrDiskTableConstraintKind);
  }
  FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
  TZDXTableData::SetConstraintDefs(Defs);
}

void TZDXDiskTableData::ApplyChanges(std::int32_t SessionID, bool InTransaction) {
  if (SessionID >= 0) DiskDatabase()->CheckTransactionNotBroken(SessionID);
  TZDXTableData::ApplyChanges(SessionID, InTransaction);
  if (!InTransaction && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

void TZDXDiskTableData::CancelChanges(std::int32_t SessionID, bool InTransaction) {
  TZDXTableData::CancelChanges(SessionID, InTransaction);
  if (!InTransaction && FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
  // A cancelled batch is over, the failed one too.
  if (!InTransaction && SessionID >= 0) DiskDatabase()->CancelBatchMark(SessionID);
}

// --- Metadata and shared counters ----------------------------------------------

void TZDXDiskTableData::SaveMetadata(std::int32_t SessionID) {
  FManagersAsLoaded = false;
  TZDXMemoryStream stream;
  FFieldManager->SaveMetadata(stream);
  FIndexManager->SaveMetadata(stream);
  FConstraintManager->SaveMetadata(stream);
  DiskRecordManager()->SaveMetadata(stream);
  FBlobManager->SaveMetadata(stream);
  const std::int64_t size = stream.Size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  stream.Seek(0, rtl::soBeginning);
  if (size > 0) stream.ReadBuffer(bytes.data(), size);
  FTableMetadataFile->WriteFile(SessionID, bytes.data(), static_cast<std::int32_t>(size), acaZLIB,
                                kMetadataCompressionMode);
}

void TZDXDiskTableData::LoadMetadata(std::int32_t SessionID) {
  FManagersAsLoaded = false;
  LoadMetadata(FTableMetadataFile->ReadAll(SessionID, true));
}

void TZDXDiskTableData::LoadMetadata(const std::vector<std::uint8_t>& Bytes) {
  TZDXMemoryStream stream;
  if (!Bytes.empty()) stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  stream.Seek(0, rtl::soBeginning);
  FFieldManager->LoadMetadata(stream);
  FIndexManager->LoadMetadata(stream);
  FConstraintManager->LoadMetadata(stream);
  DiskRecordManager()->LoadMetadata(stream);
  FBlobManager->LoadMetadata(stream);
}

std::int32_t TZDXDiskTableData::SerializeMostUpdated(std::vector<std::uint8_t>& Buffer) const {
  const std::int32_t fieldCount = FFieldManager->FieldDefs().Count();
  const std::int32_t capacity = (8 * fieldCount + 8) * 4;
  if (FFieldManager->MostUpdatedSize() + TZDXDiskRecordManager::MostUpdatedSize > capacity)
    throw EZDXException(ZDXErrDiskTableHeaderData);
  Buffer.assign(static_cast<std::size_t>(capacity), 0);
  std::int32_t offset = 0;
  FFieldManager->SaveMostUpdated(Buffer.data(), capacity, offset);
  DiskRecordManager()->SaveMostUpdated(Buffer.data(), capacity, offset);
  Buffer.resize(static_cast<std::size_t>(offset));
  return offset;
}

void TZDXDiskTableData::SaveMostUpdated(std::int32_t SessionID) {
  FManagersAsLoaded = false;
  FMostUpdatedCopy.Valid = false;
  const std::int32_t size = SerializeMostUpdated(FMostUpdatedCopy.Bytes);
  FTableMostUpdatedFile->WriteFile(SessionID, FMostUpdatedCopy.Bytes.data(), size, acaNone, 0);
  FLastUsedTableState = FRecordManager->TableState();
  KeepMostUpdatedCopy(SessionID);
}

void TZDXDiskTableData::KeepMostUpdatedCopy(std::int32_t SessionID) noexcept {
  FMostUpdatedCopy.Valid = true;
  FMostUpdatedCopy.SessionID = SessionID;
  FMostUpdatedCopy.ChangeSetEpoch = DiskPageManager()->ChangeSetEpoch();
  FMostUpdatedCopy.StartPageNo = FTableMostUpdatedFile->StartPageNo();
  FMostUpdatedCopy.ReadUnder.reset();
}

bool TZDXDiskTableData::FileHoldsMostUpdatedCopy(std::int32_t SessionID) {
  // Only this process writes a single-user file, and the session's own view of the
  // file changes only with its change set: while no change set was applied or
  // thrown away since the copy was taken, the file holds it still. In a multi-user
  // file the same holds while the session has kept every other writer's commit out
  // of the table since it last read the counters (every read keeps its copy).
  const TMostUpdatedCopy& copy = FMostUpdatedCopy;
  if (!copy.Valid || copy.SessionID != SessionID ||
      copy.ChangeSetEpoch != DiskPageManager()->ChangeSetEpoch() ||
      copy.StartPageNo != FTableMostUpdatedFile->StartPageNo())
    return false;
  return !IsMultiUser() ||
         DiskPageManager()->TablePagesCacheManager().CountersStayCurrent(SessionID, FTableID);
}

bool TZDXDiskTableData::MostUpdatedCopyCurrent(std::int32_t SessionID) {
  // The counters in memory must still be the copy's too (a change that failed
  // half-way may have moved them without storing them).
  if (!FileHoldsMostUpdatedCopy(SessionID)) return false;
  SerializeMostUpdated(FMostUpdatedScratch);
  return FMostUpdatedScratch == FMostUpdatedCopy.Bytes;
}

void TZDXDiskTableData::LoadMostUpdated(std::int32_t SessionID) {
  TableLock lock(*this);
  InternalLoadMostUpdated(SessionID, false);
}

void TZDXDiskTableData::InternalLoadMostUpdated(std::int32_t SessionID, bool Force) {
  if (!FTableMostUpdatedFile || !FRecordManager) throw EZDXException(ZDXErrDiskTableNoMostUpdated);
  TZDXDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
  if (!Force && MostUpdatedCopyCurrent(SessionID)) {
    FLastUsedTableState = FRecordManager->TableState();
    cache.SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState);
    return;
  }
  FMostUpdatedCopy.Valid = false;
  // Counters that another process may have changed since they were read are read
  // again from the database file: changing stale ones would lose its changes.
  const bool loaded = !Force && cache.CountersStayCurrent(SessionID, FTableID);
  bool changed = false;
  // The counters never outgrow the buffer they are built in: a larger size is a
  // damaged header, refused before anything of that size is allocated.
  const std::int32_t capacity = (8 * FFieldManager->FieldDefs().Count() + 8) * 4;
  std::vector<std::uint8_t>& buf = FMostUpdatedCopy.Bytes;
  if (!FTableMostUpdatedFile->ReadWholeFile(SessionID, capacity, buf, changed, !loaded))
    throw EZDXException(ZDXErrDiskTableHeaderData);
  const auto count = static_cast<std::int32_t>(buf.size());
  // Where other processes write, the counters are read again before every move.
  // Counters the file holds as memory holds them, with the table unchanged in memory
  // since the last load (its cache state is still the one that load left), are the
  // ones loaded then: loading them again would only mark every record cache stale (a
  // scan's bitmap among them, which each move would then build anew).
  const bool same = !Force && FLoadedCacheState == FRecordManager->CacheState() && [&] {
    SerializeMostUpdated(FMostUpdatedScratch);
    return FMostUpdatedScratch == buf;
  }();
  if (!same) {
    std::int32_t offset = 0;
    FFieldManager->LoadMostUpdated(buf.data(), count, offset);
    DiskRecordManager()->LoadMostUpdated(buf.data(), count, offset);
  }
  FLoadedCacheState = FRecordManager->CacheState();
  FLastUsedTableState = FRecordManager->TableState();
  // Counters read through the session's own uncommitted change of them carry a state
  // the file never held: the shared page images are still the committed ones, and
  // another process's commit may bring the file to that very number with other pages.
  // Such a state stamps and trusts nothing; the pages are checked against the file
  // until a state is loaded from the committed counters.
  const bool committed = !IsMultiUser() || !ChangeSetHoldsCounters(SessionID);
  if (committed) cache.SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState);
  KeepMostUpdatedCopy(SessionID);
  if (committed && FCommitStateAsLoaded) FMostUpdatedCopy.ReadUnder = FCommitStateAsLoaded->State;
}

bool TZDXDiskTableData::ChangeSetHoldsCounters(std::int32_t SessionID) const {
  // Every write of the counters rewrites the data header on the start page.
  const TZDXSessionPageInfo* session = DiskPageManager()->FindSession(SessionID);
  if (session == nullptr) return false;
  const std::int32_t start = FTableMostUpdatedFile->StartPageNo();
  return session->DirtyPages.Find(start) != nullptr || session->SpilledPages.count(start) != 0;
}

void TZDXDiskTableData::RepairLoad(std::int32_t SessionID) {
  try {
    InternalLoadMostUpdated(SessionID, true);
    DiskRecordManager()->ValidateRecordPageIndex(SessionID);
    return;
  } catch (const EZDXException&) {
    // Rebuilt below.
  }
  TZDXDiskRecordManager& records = *DiskRecordManager();
  if (records.DiskRecordBufferSize() >= DiskPageManager()->PageDataSize())
    throw EZDXException(ZDXErrDiskTableRepairLarge, {FTableName});
  // The old index's pages, when its tree can still be walked: the rebuilt index
  // gets pages of its own.
  std::vector<std::int32_t> oldIndexPages;
  try {
    oldIndexPages = records.RecordPageIndex().TreePages(SessionID);
  } catch (const EZDXException&) {
    oldIndexPages.clear();
  }
  try {
    records.RebuildRecordPageIndex(SessionID);
    SaveMetadata(SessionID);
    FTableMostUpdatedFile->InitFileHeader(SessionID);
    // The index's pages changed while no record did (see MoveTableState). Where the
    // counters could not be read the state starts again from the record manager's
    // (0 when none was loaded): stamps other processes took long ago at a low state
    // could then pass again. A repair is a first open of a damaged table; that limit
    // stays.
    records.IncTableState();
    SaveMostUpdated(SessionID);
    ApplyChanges(SessionID, false);
  } catch (...) {
    CancelChanges(SessionID, false);
    throw;
  }
  FreeUnreachedPages(SessionID, oldIndexPages);
}

void TZDXDiskTableData::FreeUnreachedPages(std::int32_t SessionID,
                                           const std::vector<std::int32_t>& Candidates) {
  // A damaged tree may name pages that belong to others: only a page that no
  // structure of the file reaches any more is given back. With other processes
  // writing, a page may be taken and not yet reached while the file is walked, so
  // only a single-user file is tidied; elsewhere the pages stay taken, as the page
  // accounting check reports.
  if (Candidates.empty() || IsMultiUser()) return;
  try {
    const TZDXPageAccounting accounting = CheckPageAccounting(*DiskDatabase());
    const std::set<std::int32_t> unreached(accounting.Leaked.begin(), accounting.Leaked.end());
    std::set<std::int32_t> freed;
    for (std::int32_t page : Candidates)
      if (unreached.count(page) != 0 && freed.insert(page).second)
        DiskPageManager()->RemovePage(SessionID, page);
    ApplyChanges(SessionID, false);
  } catch (const EZDXException&) {
    // The table is repaired already; pages that could not be given back stay taken.
    try {
      CancelChanges(SessionID, false);
    } catch (...) {
    }
  }
}

// --- Open and close --------------------------------------------------------------

void TZDXDiskTableData::TakeKeptManagers(TKeptManagers& Kept) noexcept {
  FFieldManager = std::move(Kept.FieldManager);
  FTemporaryPageManager = std::move(Kept.TemporaryPageManager);
  FConstraintManager = std::move(Kept.ConstraintManager);
  FRecordManager = std::move(Kept.RecordManager);
  FIndexManager = std::move(Kept.IndexManager);
  FBlobManager = std::move(Kept.BlobManager);
}

bool TZDXDiskTableData::TakeKeptUnread(TKeptManagers& Kept, std::int32_t SessionID) {
  TZDXDiskPageManager* pm = DiskPageManager();
  if (!Kept.Unchanged || FIsRepairing || Kept.TableID != FTableID || Kept.DisableTempFiles != FDisableTempFiles ||
      !Kept.LocksFile || !Kept.MetadataFile || !Kept.MostUpdatedFile || !DiskDatabase()->SoleWriter() ||
      Kept.ChangeSetEpoch != pm->ChangeSetEpoch())
    return false;
  TakeKeptManagers(Kept);
  FTableLocksFile = std::move(Kept.LocksFile);
  FTableMetadataFile = std::move(Kept.MetadataFile);
  FTableMostUpdatedFile = std::move(Kept.MostUpdatedFile);
  FMostUpdatedCopy = std::move(Kept.MostUpdatedCopy);
  FLoadedMetadata = std::move(Kept.Metadata);
  try {
    // Read only when the session's view may differ from the copy's.
    InternalLoadMostUpdated(SessionID, false);
  } catch (...) {
    FreeTableObjects();
    throw;
  }
  FManagersAsLoaded = true;
  FLoadedFromCommitted = true;
  return true;
}

std::unique_ptr<TZDXTableLocksFile> TZDXDiskTableData::TakeKeptLocksFile(TKeptManagers* Kept,
                                                                          std::int32_t LocksPage) {
  if (Kept == nullptr || !Kept->LocksFile || !Kept->LocksFileKept || FIsRepairing ||
      Kept->TableID != FTableID || Kept->CancelEpoch != DiskPageManager()->CancelEpoch() ||
      Kept->LocksFile->StartPageNo() != LocksPage)
    return nullptr;
  return std::move(Kept->LocksFile);
}

void TZDXDiskTableData::LoadTable(std::int32_t SessionID) {
  if (OpenTableFiles(SessionID)) return;
  try {
    LoadManagers(SessionID);
  } catch (...) {
    FreeTableObjects();
    throw;
  }
}

bool TZDXDiskTableData::OpenTableFiles(std::int32_t SessionID) {
  // Kept managers are used by this load or by none.
  std::unique_ptr<TKeptManagers> kept = std::move(FKept);
  if (kept != nullptr && TakeKeptUnread(*kept, SessionID)) return true;
  TZDXDiskPageManager* pm = DiskPageManager();
  std::int32_t metaPage = -1;
  std::int32_t mostUpdatedPage = -1;
  std::int32_t locksPage = -1;
  DiskDatabase()->FindTableInList(FTableName, FTableID, metaPage, mostUpdatedPage, locksPage);
  try {
    FTableLocksFile = TakeKeptLocksFile(kept.get(), locksPage);
    if (!FTableLocksFile) {
      FTableLocksFile = std::make_unique<TZDXTableLocksFile>(pm);
      FTableLocksFile->OpenFile(locksPage);
    }
    FTableMetadataFile =
        OpenedFile(kept != nullptr ? &kept->MetadataFile : nullptr, pm, ptTableMetaData, metaPage);
    FTableMostUpdatedFile = OpenedFile(kept != nullptr ? &kept->MostUpdatedFile : nullptr, pm,
                                       ptTableMostUpdated, mostUpdatedPage);
  } catch (...) {
    FreeTableObjects();
    throw;
  }
  // The managers the load may take again; nothing else reaches them before it.
  FKept = std::move(kept);
  return false;
}

void TZDXDiskTableData::LoadManagers(std::int32_t SessionID) {
  TZDXDiskPageManager* pm = DiskPageManager();
  std::unique_ptr<TKeptManagers> kept = std::move(FKept);
  {
    // Read as every load reads it, so that a change by any session or process since
    // the managers were built shows as other bytes; the stored bytes are compared,
    // and decoded only for managers built anew.
    FTableMetadataFile->ReadImage(SessionID, true, FMetadataRead);
    bool managersKept = false;
    if (kept != nullptr && kept->FieldManager && !FIsRepairing && kept->TableID == FTableID &&
        kept->DisableTempFiles == FDisableTempFiles && kept->Metadata == FMetadataRead) {
      managersKept = true;
      // The same bytes: the kept copy stands for them, the buffer stays for the next read.
      FLoadedMetadata.swap(kept->Metadata);
      TakeKeptManagers(*kept);
      kept.reset();
    } else {
      kept.reset();
      FFieldManager = std::make_unique<TZDXBaseFieldManager>(this);
      FTemporaryPageManager = std::make_unique<TZDXTemporaryPageManager>(FDisableTempFiles);
      FIndexManager = std::make_unique<TZDXBaseIndexManager>(this, FTemporaryPageManager.get());
      FConstraintManager = std::make_unique<TZDXBaseConstraintManager>(this);
      FRecordManager = std::make_unique<TZDXDiskRecordManager>(*pm, *FFieldManager, this, FTableID);
      FBlobManager =
          std::make_unique<TZDXDiskBlobManager>(*pm, *FFieldManager, *DiskRecordManager());
      LoadMetadata(TZDXInternalDBTransactedAccessFile::ContentOfImage(FMetadataRead));
      InitRecordManager();
    }
    if (FIsRepairing) {
      RepairLoad(SessionID);
    } else {
      // Where other processes write, the counters are read again under the table lock
      // of each use: every read and count (SharedRead), an insert (before it draws its
      // autoincrement values, and again when it stores), an update, a delete, and the
      // steps under ltX. An open's ltIS keeps no writer out: counters read here would
      // be superseded before anything used them. Kept managers hold the counters of their
      // own last load, so the read waits for that first use: no state is recorded for
      // the session (nothing is trusted from them), and the load then marks every
      // record cache stale as a load here did. Managers built anew read them here, so
      // that no counter is a constructor's zero.
      if (managersKept && IsMultiUser()) {
        FMostUpdatedCopy.Valid = false;
        FLoadedCacheState.reset();
      } else {
        InternalLoadMostUpdated(SessionID, true);
      }
      if (!managersKept) FLoadedMetadata.swap(FMetadataRead);
      FManagersAsLoaded = true;
      FLoadedFromCommitted = !pm->HasChanges(SessionID);
    }
  }
}

void TZDXDiskTableData::OpenTable(TZDXCursor* Cursor) {
  TableLock lock(*this);
  auto open = [&] {
    if (!FCursorList.empty() && Cursor->Exclusive() && !FExclusive)
      throw EZDXException(ZDXErrDiskTableExclusiveOpenCursors, {FTableName});
    // The first cursor reads the definitions only under its open lock: another
    // process restructures the table under ltX, which the open lock waits for, and
    // definitions read before that wait ended would miss what it changed (an index
    // this process would then leave without the keys of the rows it adds).
    const bool first = FCursorList.empty();
    bool loaded = !first;
    if (first) {
      FDisableTempFiles = Cursor->DisableTempFiles();
      loaded = OpenTableFiles(SessionOf(Cursor));
      FExclusive = Cursor->Exclusive();
    }
    FCursorList.push_back(Cursor);
    const bool exclusive = Cursor->Exclusive();
    bool locked = false;
    try {
      locked = LockTable(SessionOf(Cursor), exclusive ? ltX : ltIS, ZDXOpenTableLockTries, ZDXOpenTableLockDelayMS,
                         true);
    } catch (...) {
      CloseTable(Cursor);
      throw;
    }
    if (!locked) {
      CloseTable(Cursor);
      throw EZDXException(
          exclusive ? ZDXErrDiskTableExclusiveLocked : ZDXErrDiskTableOpenLocked, {FTableName});
    }
    Cursor->SetTableLockedByCursor(true);
    if (loaded) return;
    try {
      LoadManagers(SessionOf(Cursor));
    } catch (...) {
      CloseTable(Cursor);
      throw;
    }
  };
  // The tables byte keeps the table list still while it is read; the only writer
  // of the file reads its own list and need not hold it (a repair load writes).
  TZDXDiskDatabaseData& db = *DiskDatabase();
  if (FIsChangingTableList || (db.SoleWriter() && !FIsRepairing)) {
    open();
  } else if (FCursorList.empty() && db.ReadsFileHeldElsewhere()) {
    // The holder of the file writes it without table locks: its commits are kept
    // apart only by the header lock, and it changes pages this object may have
    // cached. The first open loads the table as last committed.
    WithTablesLocked(db, [&] { db.ReadCommittedState(open); });
  } else {
    const bool first = FCursorList.empty();
    std::optional<TCommitStateAsLoaded> certified;
    if (first && CommitStateMayStand(Cursor)) {
      switch (OpenUnchangedSinceLoaded(Cursor)) {
        case TFastOpen::Taken:
          return;
        case TFastOpen::NotTried:
          certified = CommitStateBeforeLoad();
          break;
        case TFastOpen::Missed:
          // The counter moved since the certified load: another process commits
          // here, and this open records nothing (its look counts as the plain read).
          break;
      }
    }
    WithTablesLocked(db, [&] {
      open();
      if (first) NoteCommitStateAsLoaded(SessionOf(Cursor), certified);
    });
  }
}

bool TZDXDiskTableData::CommitStateMayStand(TZDXCursor* Cursor) const {
  // At design time no byte lock outlives the operation that takes it: the open lock
  // could not keep anything out.
  return IsMultiUser() && !FIsRepairing && !Cursor->Exclusive() && !ZDXDesignModeSeen.load() &&
         !DiskPageManager()->HasChanges(SessionOf(Cursor));
}

std::optional<TZDXDiskTableData::TCommitStateAsLoaded>
TZDXDiskTableData::CommitStateBeforeLoad() noexcept {
  TCounterWatch& watch = FCounterWatch;
  try {
    TZDXDiskPageManager* pm = DiskPageManager();
    std::int32_t state = 0;
    const bool read = pm->ReadRestingCommitState(state);
    watch.Agreeing = read && watch.Seen == state ? std::min(watch.Agreeing + 1, watch.Needed) : 0;
    watch.Seen = read ? std::optional<std::int32_t>(state) : std::nullopt;
    if (!read || watch.Agreeing < watch.Needed) return std::nullopt;
    const std::uint64_t epoch = pm->CancelEpoch();
    std::int32_t final = 0;
    if (pm->ReadFinalCommitState(final) && final == state)
      return TCommitStateAsLoaded{final, epoch};
  } catch (...) {
    // Only the fast way of a later open depends on this: nothing is recorded.
    watch.Seen.reset();
    watch.Agreeing = 0;
  }
  return std::nullopt;
}

void TZDXDiskTableData::NoteCommitStateAsLoaded(
    std::int32_t SessionID, const std::optional<TCommitStateAsLoaded>& Certified) noexcept {
  FCommitStateAsLoaded.reset();
  if (!Certified) return;
  try {
    // The counter was final before the load and reads the same after it: no commit
    // ended in between (a commit cut short and rolled back meanwhile ended none, and
    // page reads wait for its recovery), so the load read the file as of that count.
    TZDXDiskPageManager* pm = DiskPageManager();
    std::int32_t state = 0;
    if (!FManagersAsLoaded || !FLoadedFromCommitted || pm->HasChanges(SessionID) ||
        pm->CancelEpoch() != Certified->CancelEpoch || !pm->ReadRestingCommitState(state) ||
        state != Certified->State)
      return;
    FCommitStateAsLoaded = Certified;
    FCounterWatch.Agreeing = 0;
    FCounterWatch.FastOpens = 0;
  } catch (...) {
    // The open succeeded and stays so; only the fast way of a later open is lost.
  }
}

TZDXDiskTableData::TFastOpen TZDXDiskTableData::OpenUnchangedSinceLoaded(TZDXCursor* Cursor) {
  TZDXDiskPageManager* pm = DiskPageManager();
  const std::int32_t session = SessionOf(Cursor);
  TKeptManagers* kept = FKept.get();
  if (kept == nullptr || !kept->CommitState || !kept->FieldManager || !kept->LocksFile ||
      !kept->MetadataFile || !kept->MostUpdatedFile || kept->TableID != FTableID ||
      kept->DisableTempFiles != Cursor->DisableTempFiles() ||
      kept->CommitState->CancelEpoch != pm->CancelEpoch())
    return TFastOpen::NotTried;
  std::unique_ptr<TKeptManagers> taken = std::move(FKept);
  FDisableTempFiles = taken->DisableTempFiles;
  TakeKeptManagers(*taken);
  FTableLocksFile = std::move(taken->LocksFile);
  FTableMetadataFile = std::move(taken->MetadataFile);
  FTableMostUpdatedFile = std::move(taken->MostUpdatedFile);
  FLoadedMetadata = std::move(taken->Metadata);
  FCommitStateAsLoaded = taken->CommitState;
  // The counters are read at their first use under that use's lock, as for kept
  // managers in LoadManagers: nothing of them is trusted from the last load, unless
  // the open's own lock keeps writers out (below).
  std::swap(FMostUpdatedCopy, taken->MostUpdatedCopy);
  SpareKept(std::move(taken));
  const bool copyReadSinceLoad =
      FMostUpdatedCopy.Valid && FMostUpdatedCopy.ReadUnder == FCommitStateAsLoaded->State;
  FMostUpdatedCopy.Valid = false;
  FLoadedCacheState.reset();
  FManagersAsLoaded = true;
  FLoadedFromCommitted = true;
  FExclusive = false;
  FCursorList.push_back(Cursor);
  // The open lock first, then the look at the tables byte and the counter: a
  // change of the table list or of this table's definitions that ended before
  // the lock was granted moved the counter; one that begins after it either takes
  // the tables byte after the look (and then the ltX it needs, which the granted
  // ltIS refuses until this cursor closes) or holds it at the look. A change of
  // definitions needs ltX, which the granted ltIS keeps out too.
  // The byte is taken on the kept locks file before anything shows that its page is
  // still this table's: after a drop by another process the page may be free, or
  // another table's locks file by now. That holds nobody out for long: one try, and
  // released at once, since the drop's commit moved the counter; a grant of another
  // process that meets the byte is refused once and tries again.
  // Where the grant's test looked at the tables byte too (one look at the instant
  // the grant was decided, after the open lock's byte was taken), its answer stands
  // for the look above: a change that takes the byte after that instant needs the
  // ltX the granted ltIS refuses, one holding it then is seen.
  // Asked for it, the open takes the table's shared lock in its open lock's stead
  // (which it covers: the open lock then counts without a byte of its own), granted by
  // the same look; refused, it asks for the open lock alone as without it. Under the
  // shared lock no writer commits a change of the table until the cursor gives it
  // back, so a counter read under it that still reads as at the load says that the
  // counters copy read since that load is what the file holds, for as long as the
  // lock is held: they are not read again.
  TCounterWatch& watch = FCounterWatch;
  TZDXDatabaseTableLockManager& locks = *DiskDatabase()->TableLockManager();
  bool unchanged = false;
  bool readLocked = false;
  std::optional<std::int32_t> seen;
  try {
    const bool wide = watch.WideLookRest == 0;
    if (!wide) --watch.WideLookRest;
    bool tablesFree = false;
    if (Cursor->ReadLockWithOpen() &&
        locks.LockTable(session, ltS, *FTableLocksFile, 1, 0, false, true, wide ? &tablesFree : nullptr)) {
      Cursor->SetReadLockedByOpen(true);
      pm->TablePagesCacheManager().TableIsSLocked(session, FTableID);
      readLocked = true;
    }
    // Granted the shared lock, the open lock takes no byte and no look of its own:
    // the look above told whether the tables were free.
    if (locks.LockTable(session, ltIS, *FTableLocksFile, 1, 0, false, true,
                        wide && !readLocked ? &tablesFree : nullptr)) {
      Cursor->SetTableLockedByCursor(true);
      if (wide && tablesFree) {
        watch.WideLookPause = TCounterWatch::kWideLookRest;
      } else if (wide) {
        watch.WideLookRest = watch.WideLookPause;
        watch.WideLookPause = std::min(watch.WideLookPause * 2, TCounterWatch::kMostWideLookRest);
      }
      std::int32_t state = 0;
      if ((tablesFree || !pm->IsTablesByteLocked()) && pm->ReadRestingCommitState(state)) {
        seen = state;
        unchanged = state == FCommitStateAsLoaded->State;
      }
    }
    if (unchanged && readLocked && copyReadSinceLoad)
      TakeCountersCopyAsRead(session);
  } catch (...) {
    CloseTable(Cursor);
    throw;
  }
  if (unchanged) {
    ++watch.FastOpens;
    return TFastOpen::Taken;
  }
  // Released again, and the managers kept for the open that follows.
  CloseTable(Cursor);
  if (!seen) return TFastOpen::NotTried;
  if (watch.FastOpens < TCounterWatch::kFastOpensToEarn)
    watch.Needed = std::min(watch.Needed * 2, TCounterWatch::kMostNeeded);
  else
    watch.Needed = 1;
  watch.Seen = seen;
  watch.Agreeing = 0;
  return TFastOpen::Missed;
}

void TZDXDiskTableData::TakeCountersCopyAsRead(std::int32_t SessionID) noexcept {
  TMostUpdatedCopy& copy = FMostUpdatedCopy;
  if (copy.SessionID != SessionID || copy.ChangeSetEpoch != DiskPageManager()->ChangeSetEpoch() ||
      copy.StartPageNo != FTableMostUpdatedFile->StartPageNo())
    return;
  try {
    // The counters in memory must be the copy's too (a change that failed half-way
    // may have moved them without storing them).
    SerializeMostUpdated(FMostUpdatedScratch);
    if (FMostUpdatedScratch != copy.Bytes) return;
    DiskPageManager()->TablePagesCacheManager().SetIsMostUpdatedLoaded(SessionID, FTableID,
                                                                        FRecordManager->TableState());
  } catch (...) {
    // Only the read this spares depends on it: the counters are read at their first use.
    return;
  }
  copy.Valid = true;
  FLastUsedTableState = FRecordManager->TableState();
}

void TZDXDiskTableData::CloseTable(TZDXCursor* Cursor) {
  TableLock lock(*this);
  auto it = std::find(FCursorList.begin(), FCursorList.end(), Cursor);
  if (it == FCursorList.end()) return;
  TZDXReleaseSteps release;
  // The open lock goes before a shared lock the open took: released first, the
  // shared lock would hand its byte over to the open lock it covers.
  if (FTableLocksFile && Cursor->TableLockedByCursor()) {
    release.Run([&] { UnlockTable(SessionOf(Cursor), Cursor->Exclusive() ? ltX : ltIS, false); });
    Cursor->SetTableLockedByCursor(false);
  }
  if (FTableLocksFile && Cursor->ReadLockedByOpen()) {
    release.Run([&] { UnlockTable(SessionOf(Cursor), ltS, false); });
    Cursor->SetReadLockedByOpen(false);
  }
  FCursorList.erase(std::find(FCursorList.begin(), FCursorList.end(), Cursor));
  if (FCursorList.empty()) {
    KeepManagersIfUnchanged();
    FreeTableObjects();
    FExclusive = false;
  }
  release.Finish();
}

bool TZDXDiskTableData::FreeIfNoCursorsConnected() {
  {
    TableLock lock(*this);
    // An object with kept managers stays for the table's next open.
    if (!FCursorList.empty() || FKept != nullptr) return false;
  }
  FDatabaseData->FreeTableData(this);  // the last use of this object
  return true;
}

// --- Structure operations ------------------------------------------------------------

void TZDXDiskTableData::CreateTable(TZDXCursor* Cursor, TZDXFieldDefs& FieldDefs,
                                    TZDXIndexDefs& IndexDefs,
                                    TZDXConstraintDefs& ConstraintDefs) {
  TableLock lock(*this);
  FKept.reset();
  if (FieldDefs.Count() == 0) throw EZDXException(ZDXErrDiskTableNoFields);
  // An open table is listed, and its cursors use the managers a new definition
  // would replace.
  if (!FCursorList.empty() || IsOpened()) throw EZDXException(ZDXErrTableListExists, {FTableName});
  if (Cursor != nullptr) {
    FTableName = Cursor->TableName();
    FDisableTempFiles = Cursor->DisableTempFiles();
  }
  TZDXDiskDatabaseData& db = *DiskDatabase();
  TZDXDiskPageManager* pm = DiskPageManager();
  FTableID = db.GetNewObjectId();
  WithTablesLocked(db, [&] {
    try {
      FTableLocksFile = std::make_unique<TZDXTableLocksFile>(pm);
      const std::int32_t locksPage = FTableLocksFile->CreateFile(db.MaxSessionCount());
      FTableMetadataFile =
          std::make_unique<TZDXInternalDBTransactedAccessFile>(pm, ptTableMetaData);
      FTableMetadataFile->CreateFile(ZDXSystemSessionID);
      FTableMostUpdatedFile =
          std::make_unique<TZDXInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
      FTableMostUpdatedFile->CreateFile(ZDXSystemSessionID);
      SetFieldDefs(FieldDefs);
      SetIndexDefs(IndexDefs);
      SetConstraintDefs(ConstraintDefs);
      CreateRecordManager();
      FBlobManager =
          std::make_unique<TZDXDiskBlobManager>(*pm, *FFieldManager, *DiskRecordManager());
      SaveMostUpdated(ZDXSystemSessionID);
      DiskRecordManager()->CreateRecordPageIndex();
      if (FFieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex();
      FIndexManager->CreateIndexesByIndexDefs(nullptr);
      SaveMetadata(ZDXSystemSessionID);
      db.AddTableToList(FTableID, FTableName, FTableMetadataFile->StartPageNo(),
                        FTableMostUpdatedFile->StartPageNo(), locksPage);
      pm->ApplyChanges(ZDXSystemSessionID);
    } catch (...) {
      try {
        pm->CancelChanges(ZDXSystemSessionID);
      } catch (...) {
        // The first error is the one to report.
      }
      FreeTableObjects();
      throw;
    }
    FreeTableObjects();
  });
}

void TZDXDiskTableData::DeleteTable(TZDXCursor* Cursor, bool DesignMode) {
  TableLock lock(*this);
  FKept.reset();
  TZDXTableData::DeleteTable(Cursor, DesignMode);
  TZDXDiskDatabaseData& db = *DiskDatabase();
  TZDXDiskPageManager* pm = DiskPageManager();
  ScopedExclusive exclusive(Cursor, true);
  WithTablesLocked(db, [&] {
    ScopedFlag changing(FIsChangingTableList, true);
    OpenTable(Cursor);
    std::exception_ptr error;
    try {
      DeleteAllIndexes(nullptr);
      FBlobManager->Delete(ZDXSystemSessionID);
      DiskRecordManager()->Delete(ZDXSystemSessionID);
      FTableMetadataFile->DeleteFile(ZDXSystemSessionID);
      FTableMostUpdatedFile->DeleteFile(ZDXSystemSessionID);
    } catch (...) {
      error = std::current_exception();
    }
    // The locks file goes with the cursor's ltX, which it holds.
    try {
      CloseTable(Cursor);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    if (!error) {
      try {
        TZDXTableLocksFile locks(pm);
        std::int32_t id = -1, meta = -1, mostUpdated = -1, locksPage = -1;
        db.FindTableInList(FTableName, id, meta, mostUpdated, locksPage);
        locks.OpenFile(locksPage);
        locks.DeleteFile();
        // Removing the entry commits every release of the system session at once.
        db.RemoveTableFromList(FTableName);
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) {
      // Nothing was released: the table stays listed and whole, so none of its
      // pages is left allocated without an owner.
      try {
        pm->CancelChanges(ZDXSystemSessionID);
      } catch (...) {
      }
      std::string detail;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        detail = e.what();
      } catch (...) {
      }
      throw EZDXException(ZDXErrDiskTableDeletePages, {FTableName, detail});
    }
  });
}

void TZDXDiskTableData::EmptyTable(TZDXCursor* Cursor) {
  TableLock lock(*this);
  FKept.reset();
  ScopedExclusive exclusive(Cursor, true);
  OpenTable(Cursor);
  const std::int32_t session = SessionOf(Cursor);
  const bool inTx = InTransaction(Cursor);
  TZDXReleaseSteps release;
  try {
    // The state counts on from the counters the file holds under the ltX: the open read
    // them before its lock was granted, and another process may have committed changes
    // of the table meanwhile (its stamps at the states it reached must not pass for the
    // emptied table).
    if (IsMultiUser()) InternalLoadMostUpdated(session, false);
    TZDXTableData::EmptyTable(Cursor);
    // The state keeps counting on, so that no page cached before the emptying
    // passes for current.
    const std::int32_t state = FRecordManager->TableState();
    FBlobManager->Empty(session);
    FRecordManager->Empty(session);
    FRecordManager->SetTableState(state);
    FRecordManager->IncTableState();
    SaveMostUpdated(session);
    ApplyChanges(session, inTx);
    if (inTx) HoldToCommit(session);
  } catch (...) {
    release.Keep(std::current_exception());
    if (inTx) {
      DiskDatabase()->MarkTransactionBroken(session, FTableName);
    } else {
      try {
        CancelChanges(session, false);
      } catch (...) {
      }
    }
  }
  FManagersAsLoaded = false;
  release.Run([&] { CloseTable(Cursor); });
  release.Finish();
}

void TZDXDiskTableData::RenameTable(const std::string& NewTableName, TZDXCursor* Cursor) {
  TableLock lock(*this);
  FKept.reset();
  TZDXDiskDatabaseData& db = *DiskDatabase();
  ScopedExclusive exclusive(Cursor, true);
  WithTablesLocked(db, [&] {
    {
      ScopedFlag changing(FIsChangingTableList, true);
      OpenTable(Cursor);
      CloseTable(Cursor);
    }
    db.RenameTableInList(FTableName, NewTableName);
    DiskPageManager()->ApplyChanges(ZDXSystemSessionID);
  });
}

void TZDXDiskTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TableLock lock(*this);
  if (!IsOpened()) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  const TZDXFieldDefs& defs = FFieldManager->FieldDefs();
  const std::int32_t no = defs.GetDefNumberByName(FieldName);
  const std::string oldName = no == -1 ? FieldName : defs.GetDef(no)->Name();
  TZDXTableData::RenameField(FieldName, NewFieldName);
  try {
    SaveMetadata(ZDXSystemSessionID);
    DiskPageManager()->ApplyChanges(ZDXSystemSessionID);
  } catch (...) {
    try {
      DiskPageManager()->CancelChanges(ZDXSystemSessionID);
    } catch (...) {
    }
    // The definitions follow the file again: a new name kept in memory would be
    // written with the next metadata change of another kind, or differ from what
    // other processes and the next open read.
    try {
      const std::string newName = defs.GetDef(no)->Name();
      TZDXTableData::RenameField(newName, oldName);
    } catch (...) {
    }
    throw;
  }
}

void TZDXDiskTableData::AddIndex(TZDXIndexDef& IndexDef, TZDXCursor* Cursor) {
  TableLock lock(*this);
  if (!IsOpened()) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  const std::int32_t session = SessionOf(Cursor);
  const bool inTx = InTransaction(Cursor);
  const bool stored = !IndexDef.Temporary();
  // A failure brings the stored definitions back: the one added before it would
  // name pages that went with the cancelled changes.
  ChangeStoredDefinitions(session, inTx, stored, [&] {
    // The index holds the records the file holds under the ltX: the counters are read
    // again first, as another process may have changed the table since this one last
    // read them (a record count of none kept from then and the build's scan would meet
    // no record).
    const bool alone = HoldsStoredChangeAlone(session, stored);
    if (alone) InternalLoadMostUpdated(session, false);
    {
      // Nobody else changes the table's pages under the ltX
      // (ZDXDiskEngineTablePagesCache.h): the build works with the table, so that a
      // page checked against the file once stays current and the scan reads the
      // record pages in runs, not each page's state again for every record. Only
      // where the session has no change of its own pending (no transaction, no batch):
      // otherwise the counters just read are its own uncommitted ones, and a page
      // stamped with their state would pass for current once another process's commit
      // brings the file to that state after a rollback. The work ends before the
      // counters and the definitions are written, which are read with no work table.
      TZDXTableWork work;
      if (alone && !inTx && !DiskPageManager()->HasChanges(session))
        work.Begin(DiskPageManager()->TablePagesCacheManager(), session, FTableID);
      TZDXTableData::AddIndex(IndexDef, Cursor);
    }
    if (stored) MoveTableState(session);
    SaveMetadata(session);
    ApplyChanges(session, inTx);
  });
}

void TZDXDiskTableData::DeleteIndex(std::int32_t IndexID, TZDXCursor* Cursor) {
  TableLock lock(*this);
  if (!IsOpened()) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  const auto* def =
      static_cast<TZDXIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
  const bool temporary = def != nullptr && def->Temporary();
  if (Cursor == nullptr) {
    TZDXTableData::DeleteIndex(IndexID, Cursor);
    return;
  }
  const std::int32_t session = SessionOf(Cursor);
  const bool inTx = InTransaction(Cursor);
  // The definition leaves memory before its pages and the metadata are written:
  // a failure brings the stored definitions back.
  ChangeStoredDefinitions(session, inTx, !temporary, [&] {
    TZDXTableData::DeleteIndex(IndexID, Cursor);
    if (!temporary) {
      MoveTableState(session);
      SaveMetadata(session);
    }
    ApplyChanges(session, inTx);
  });
}

void TZDXDiskTableData::MoveTableState(std::int32_t SessionID) {
  // From the counters as the file holds them now: another process may have moved
  // them since this one read them.
  if (IsMultiUser()) InternalLoadMostUpdated(SessionID, false);
  FRecordManager->IncTableState();
  SaveMostUpdated(SessionID);
}

void TZDXDiskTableData::HoldToCommit(std::int32_t SessionID) {
  // A change made under ltX inside a transaction reaches the file only with the
  // commit, after the ltX went: the transaction's ltXIRW, taken while the ltX covers it
  // (so at once, handed a byte of its own when the ltX goes) and held to the end like
  // a post's, keeps other writers out until the commit, and other transactions from
  // holding the table meanwhile on the strength of what they loaded before it (the
  // commit raises it to ltRW first).
  if (!IsMultiUser() || SessionID < 0) return;
  if (!LockTable(SessionID, ltXIRW, 1, 0, true))
    throw EZDXException(ZDXErrDiskTableExclusiveLocked, {FTableName});
}

bool TZDXDiskTableData::HoldToTransactionEnd(std::int32_t SessionID) {
  // A change made under ltX inside a transaction reaches the file only with the
  // commit. Until then no other session may open the table: it would load the
  // definitions committed before and, once the commit has let them go, write by them
  // (no key into an index added, keys into the pages of one dropped). The ltX stays
  // until the commit or rollback has brought file and definitions together again.
  if (!IsMultiUser() || SessionID < 0) return false;
  return DiskDatabase()->TableLockManager()->KeepToTransactionEnd(SessionID, *FTableLocksFile,
                                                                  FTableID);
}

void TZDXDiskTableData::ChangeStoredDefinitions(std::int32_t SessionID, bool InsideTransaction,
                                                bool Stored, const std::function<void()>& Change) {
  // Other processes' cursors work with the index definitions they loaded and would
  // go on writing keys into the pages of an index dropped meanwhile, or leave out
  // one added: a stored index changes only while no other session has the table
  // open. The lock the caller may hold already is counted, not taken again.
  const bool alone = HoldsStoredChangeAlone(SessionID, Stored);
  if (alone && !LockTable(SessionID, ltX, ZDXOpenTableLockTries, ZDXOpenTableLockDelayMS, true))
    throw EZDXException(ZDXErrDiskTableExclusiveLocked, {FTableName});
  TZDXReleaseSteps release;
  if (InsideTransaction) FMetadataChangedBy.push_back(SessionID);
  bool kept = false;
  try {
    Change();
    if (InsideTransaction && alone) kept = HoldToTransactionEnd(SessionID);
  } catch (...) {
    release.Keep(std::current_exception());
    if (InsideTransaction) {
      // The rollback reads the definitions and counters again (FMetadataChangedBy).
      DiskDatabase()->MarkTransactionBroken(SessionID, FTableName);
      // This object may hold the failed change's definitions already, and this
      // process's other sessions open the table without loading them: the ltX stays
      // until the rollback has read them again.
      if (alone) release.Run([&] { kept = HoldToTransactionEnd(SessionID); });
    } else {
      try {
        CancelChanges(SessionID, false);
        ReloadMetadata(SessionID);
        InternalLoadMostUpdated(SessionID, true);
      } catch (...) {
        // The session's next change drops what is left and reads the definitions
        // again.
        FMetadataChangedBy.push_back(SessionID);
        DiskDatabase()->MarkTransactionBroken(SessionID, FTableName);
      }
    }
  }
  if (alone && !kept) {
    release.Run([&] {
      if (!UnlockTable(SessionID, ltX, false))
        throw EZDXException(ZDXErrTableLockUnlock);
    });
  }
  release.Finish();
}

bool TZDXDiskTableData::HoldsStoredChangeAlone(std::int32_t SessionID, bool Stored) const {
  return Stored && IsMultiUser() && SessionID >= 0;
}

void TZDXDiskTableData::ReloadMetadata(std::int32_t SessionID) {
  // Temporary indexes are not stored: they stay as they are.
  TZDXIndexDefs& defs = FIndexManager->IndexDefs();
  std::vector<std::unique_ptr<TZDXIndexDef>> temporary;
  for (std::int32_t i = defs.Count() - 1; i >= 0; --i) {
    const TZDXIndexDef& def = *defs.GetIndexDef(i);
    FIndexManager->CloseIndex(def.ObjectID());
    if (!def.Temporary()) continue;
    temporary.push_back(std::make_unique<TZDXIndexDef>());
    temporary.back()->Assign(def);
  }
  LoadMetadata(SessionID);
  for (auto it = temporary.rbegin(); it != temporary.rend(); ++it)
    defs.InternalAdd(std::move(*it));
}

// --- Positions -------------------------------------------------------------------------

std::int64_t TZDXDiskTableData::GetTotalRecordCount(std::int32_t SessionID) {
  TableLock lock(*this);
  TZDXDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) return 1;
  std::int32_t last = -1;
  if (!records->RecordPageIndex().GetLastRecordPage(SessionID, last)) return 1;
  return (static_cast<std::int64_t>(last) + 1) * records->MaxRecordsOnPage();
}

std::int64_t TZDXDiskTableData::RecordIDToPosition(const TZDXPageItemID& RecordID) {
  const std::int64_t perPage = DiskRecordManager()->MaxRecordsOnPage();
  return static_cast<std::int64_t>(RecordID.PageNo) * perPage + RecordID.PageItemNo;
}

TZDXPageItemID TZDXDiskTableData::PositionToRecordID(std::int64_t Position) {
  const std::int64_t perPage = DiskRecordManager()->MaxRecordsOnPage();
  return {static_cast<std::int32_t>(Position / perPage),
          static_cast<std::uint16_t>(Position % perPage)};
}

std::int64_t TZDXDiskTableData::LastAutoincValue(std::int32_t FieldNo, TZDXBaseSession* Session) {
  TableLock lock(*this);
  return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

void TZDXDiskTableData::CheckNoOtherTransaction(std::int32_t SessionID) const {
  if (FTransactionSessionID != -1 && SessionID != FTransactionSessionID)
    throw EZDXException(ZDXErrMemOtherTransaction, {FTableName});
}

void TZDXDiskTableData::EndTransaction(std::int32_t SessionID) {
  TableLock lock(*this);
  if (FTransactionSessionID == SessionID) FTransactionSessionID = -1;
}

void TZDXDiskTableData::Rollback(std::int32_t SessionID) {
  TableLock lock(*this);
  if (!IsOpened()) {
    // What the kept managers were built from may have been the session's own pages.
    FKept.reset();
    // A closed object outlives the transaction only with a kept locks file; its
    // changes are thrown away with it.
    if (FTransactionSessionID == SessionID) FTransactionSessionID = -1;
    return;
  }
  FManagersAsLoaded = false;
  // The changes of another session's transaction stay, and the state that goes with
  // them: this session changed nothing here.
  if (FTransactionSessionID != -1 && FTransactionSessionID != SessionID) return;
  FTransactionSessionID = -1;
  // The session's pages are gone: counters, open indexes and definitions the
  // transaction changed follow the file again.
  try {
    RestoreIndexes(SnapshotIndexes());
    // The mark goes only with definitions read again: a rollback cut short before
    // leaves it for the next one.
    auto changed = std::find(FMetadataChangedBy.begin(), FMetadataChangedBy.end(), SessionID);
    if (changed != FMetadataChangedBy.end()) {
      ReloadMetadata(SessionID);
      FMetadataChangedBy.erase(std::remove(FMetadataChangedBy.begin(), FMetadataChangedBy.end(),
                                           SessionID),
                               FMetadataChangedBy.end());
    }
    InternalLoadMostUpdated(SessionID, true);
    if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
    TZDXTableData::Rollback(SessionID);
    if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
  } catch (...) {
    // What this object holds may still be the transaction's: only another rollback
    // may end the transaction, and until then it keeps its locks (the database
    // object releases them after a rollback that went through).
    DiskDatabase()->MarkTransactionBroken(SessionID, FTableName);
    throw;
  }
}

// --- Locks -------------------------------------------------------------------------------

bool TZDXDiskTableData::LockTable(std::int32_t SessionID, TZDXLockType LockType,
                                  std::int32_t TryCount, std::int32_t Delay,
                                  bool AllowXIRWAfterSIRW) {
  TableLock lock(*this);
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  TZDXDatabaseTableLockManager* locks = DiskDatabase()->TableLockManager();
  if (!locks->LockTable(SessionID, LockType, *FTableLocksFile, TryCount, Delay, false,
                        AllowXIRWAfterSIRW))
    return false;
  TZDXDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
  if (LockType == ltS) cache.TableIsSLocked(SessionID, FTableID);
  if (LockType == ltRW) cache.TableIsRWLocked(SessionID, FTableID);
  if (LockType == ltX) cache.TableIsXLocked(SessionID, FTableID);
  if (LockType == ltXIRW) cache.TableIsXIRWLocked(SessionID, FTableID);
  return true;
}

bool TZDXDiskTableData::UnlockTable(std::int32_t SessionID, TZDXLockType LockType,
                                    bool IgnoreIfNoLock) {
  TableLock lock(*this);
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  TZDXDatabaseTableLockManager* locks = DiskDatabase()->TableLockManager();
  if (!locks->UnlockTable(SessionID, LockType, *FTableLocksFile, IgnoreIfNoLock, false))
    return false;
  TZDXDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
  if (LockType == ltS) cache.TableIsSUnlocked(SessionID, FTableID);
  if (LockType == ltRW) cache.TableIsRWUnlocked(SessionID, FTableID);
  if (LockType == ltX) cache.TableIsXUnlocked(SessionID, FTableID);
  if (LockType == ltXIRW) cache.TableIsXIRWUnlocked(SessionID, FTableID);
  return true;
}

bool TZDXDiskTableData::LockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID,
                                   std::int32_t TryCount, std::int32_t Delay) {
  TableLock lock(*this);
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  return DiskDatabase()->TableLockManager()->LockRecord(SessionID, *FTableLocksFile, RecordID,
                                                        TryCount, Delay);
}

bool TZDXDiskTableData::UnlockRecord(std::int32_t SessionID, const TZDXPageItemID& RecordID) {
  TableLock lock(*this);
  if (!IsMultiUser()) return true;
  if (!FTableLocksFile) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  return DiskDatabase()->TableLockManager()->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TZDXDiskTableData::IsRecordLocked(std::int32_t SessionID, const TZDXPageItemID& RecordID) {
  TableLock lock(*this);
  if (!IsMultiUser()) return false;
  if (!FTableLocksFile) throw EZDXException(ZDXErrDiskTableNotOpen, {FTableName});
  return DiskDatabase()->TableLockManager()->IsRecordLocked(SessionID, *FTableLocksFile,
                                                            RecordID);
}

// --- Integrity -------------------------------------------------------------------------

std::vector<std::int32_t> TZDXDiskTableData::CollectPages(std::int32_t SessionID) {
  TableLock lock(*this);
  // A table no cursor has open is loaded for the walk only.
  const bool load = !IsOpened();
  if (load) LoadTable(SessionID);
  struct Unload {
    TZDXDiskTableData* table;
    bool load;
    ~Unload() {
      if (load) table->FreeTableObjects();
    }
  } unload{this, load};
  std::vector<std::int32_t> pages;
  auto add = [&](const std::vector<std::int32_t>& More) {
    pages.insert(pages.end(), More.begin(), More.end());
  };
  {
    TZDXInternalDBDirectAccessFile locks(DiskPageManager(), ptTableLocks);
    locks.OpenFile(FTableLocksFile->StartPageNo());
    add(locks.FilePages());
  }
  for (TZDXInternalDBTransactedAccessFile* file :
       {FTableMetadataFile.get(), FTableMostUpdatedFile.get()})
    add(InternalFileChainPages(*DiskPageManager(), SessionID, file->StartPageNo(),
                               file->PageTypeID()));
  TZDXDiskRecordManager& records = *DiskRecordManager();
  add(records.RecordPageIndex().TreePages(SessionID));
  std::int32_t recordPage = -1;
  bool more = records.RecordPageIndex().GetFirstRecordPage(SessionID, recordPage);
  // Each step moves to a higher page number, and no table has more record pages
  // than the file has pages.
  const std::int32_t filePages = DiskPageManager()->GetPageCount();
  while (more) {
    pages.push_back(recordPage);
    if (static_cast<std::int64_t>(pages.size()) > filePages)
      throw EZDXException(ZDXErrBTreeCircularLinks, {recordPage, 0});
    more = records.RecordPageIndex().GetNextRecordPage(SessionID, recordPage, recordPage);
  }
  const TZDXIndexDefs& defs = FIndexManager->IndexDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    if (defs.GetIndexDef(i)->Temporary()) continue;
    auto* index = dynamic_cast<TZDXBTreeRecordIndex*>(
        FIndexManager->OpenIndex(defs.GetIndexDef(i)->ObjectID()));
    if (index != nullptr) add(index->Tree().Pages(SessionID));
  }
  if (FFieldManager->BlobFieldsPresent()) {
    TZDXBTreeBlobPageIndex& blobIndex = FBlobManager->BlobPageIndex();
    add(blobIndex.TreePages(SessionID));
    // Shared BLOB pages are listed by the index and named by their records; each
    // counts once. Chains are named by their records only.
    std::set<std::int32_t> blobPages;
    TZDXKeyPath path;
    if (blobIndex.RootPageNo() >= 0 && blobIndex.GoToFirstPosition(SessionID, path)) {
      do {
        blobPages.insert(blobIndex.GetPageNoAtPosition(SessionID, path));
      } while (blobIndex.GoToNextPosition(SessionID, path));
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(records.RecordBufferSize()), 0);
    TZDXNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    const TZDXFieldDefs& fields = FFieldManager->FieldDefs();
    for (;;) {
      records.GetRecordBuffer(SessionID, info);
      if (info.GetRecordResult != grrOK) break;
      info.FirstPosition = false;
      for (std::int32_t f = 0; f < fields.Count(); ++f) {
        if (!IsBlobBaseFieldType(fields.GetDef(f)->BaseFieldType())) continue;
        if (GetNullBit(f, buffer.data())) continue;
        const TZDXPageItemID id = FBlobManager->GetBlobID(buffer.data(), f);
        if (id.PageNo == 0 || id.PageNo == -1) continue;
        for (std::int32_t p : FBlobManager->GetBlobPages(SessionID, id)) blobPages.insert(p);
      }
      info.GetRecordMode = grmNext;
    }
    pages.insert(pages.end(), blobPages.begin(), blobPages.end());
  }
  return pages;
}
