/*
 * Keeps a table's index definitions and the index objects opened over them, and keeps every index
 * in step with the table's records. Index objects come from the factory given at construction.
 * They are opened on demand by object ID and held in the open list until closed. Inserts, updates
 * and deletes pass through each definition in list order, and each step adds one to that
 * definition's table state. A temporary index counts as stale, and is rebuilt, when its state
 * differs from the record manager's. Every change to the definitions draws a new FDefsVersion from
 * one counter shared by the whole process.
 */
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"

#include <algorithm>
#include <atomic>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/table/ZDXRecordFieldRuns.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/text/CaseMap.h"

using zdxtable::SessionOf;

namespace {

// Closes the index on every way out of a scope.
class ClosingIndex {
 public:
  // OpenIndex either returns the index already open or throws for an unknown ID; when it throws,
  // the object is never built and the destructor does not run.
  ClosingIndex(TZDXBaseIndexManager& Manager, std::int32_t IndexID)
      : manager_(Manager), id_(IndexID), index_(Manager.OpenIndex(IndexID)) {}
  // CloseIndex removes the entry from the open list even when the index was open before this scope
  // began, because OpenIndex handed back that same object.
  ~ClosingIndex() { manager_.CloseIndex(id_); }
  TZDXIndex* operator->() const { return index_; }

 private:
  TZDXBaseIndexManager& manager_;
  std::int32_t id_;
  // Owned by the manager's open list; valid only until CloseIndex for id_.
  TZDXIndex* index_;
};

}  // namespace

// Each index the manager makes is a B-tree record index bound to that manager.
TZDXIndexFactory BTreeRecordIndexFactory() {
  return [](TZDXBaseIndexManager& Manager) -> std::unique_ptr<TZDXIndex> {
    return std::make_unique<TZDXBTreeRecordIndex>(&Manager);
  };
}

// aTableData is dereferenced here to get the page manager, so it must not be nullptr.
TZDXBaseIndexManager::TZDXBaseIndexManager(TZDXTableData* aTableData,
                                           TZDXPageManager* TempPageManager,
                                           TZDXIndexFactory IndexFactory)
    : FTableData(aTableData),
      FPageManager(aTableData->PageManager()),
      FTemporaryPageManager(TempPageManager),
      FIndexFactory(std::move(IndexFactory)) {}

// Answers nullptr when there is no table data or no field manager.
const TZDXFieldDefs* TZDXBaseIndexManager::IndexFieldDefs() const {
  if (FTableData == nullptr || FTableData->FieldManager() == nullptr) return nullptr;
  return &FTableData->FieldManager()->FieldDefs();
}

std::int32_t TZDXBaseIndexManager::RecordBufferSize() const {
  return FTableData->RecordManager()->RecordBufferSize();
}

void TZDXBaseIndexManager::ReadRecord(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) {
  FTableData->RecordManager()->GetRecordBuffer(SessionID, NavigationInfo);
}

// Walks the table in record-manager order and hands each record ID to Take; it stops at the first
// result that is not OK or when Take answers false. When every number in FieldNos names a field,
// only the null bitmap and those fields are converted into RecordBuffer. With FieldNos {2, 5} only
// those two fields are filled; if any number names no field, ReadRuns stays nullptr and whole
// records are read.
void TZDXBaseIndexManager::ScanRecords(std::int32_t SessionID, const std::vector<std::int32_t>& FieldNos,
                                       std::uint8_t* RecordBuffer,
                                       const std::function<bool(const TZDXPageItemID&)>& Take) {
  TZDXBaseRecordManager& records = *FTableData->RecordManager();
  const std::unique_ptr<TZDXRecordScanState> scan = records.CreateScanState();
  TZDXRecordFieldRuns runs;
  const bool someFields =
      FTableData->FieldManager()->PlanFieldRuns(FieldNos.data(), static_cast<std::int32_t>(FieldNos.size()), runs);
  TZDXNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = RecordBuffer;
  info.ScanState = scan.get();
  info.ReadRuns = someFields ? &runs : nullptr;
  for (;;) {
    records.GetRecordBuffer(SessionID, info);
    if (info.GetRecordResult != grrOK || !Take(info.RecordID)) return;
    // Only the first call starts at the beginning; later calls continue from the record just read,
    // using the same scan state.
    info.FirstPosition = false;
  }
}

// Open indexes are destroyed one by one, starting from the front of the list, which is the order
// they were opened.
TZDXBaseIndexManager::~TZDXBaseIndexManager() {
  while (!FOpenIndexList.empty()) FOpenIndexList.erase(FOpenIndexList.begin());
}

// The counter is atomic and shared by all managers, so each call returns a distinct value; the
// first one is 1.
std::uint64_t TZDXBaseIndexManager::NextDefsVersion() {
  static std::atomic<std::uint64_t> versions{0};
  return ++versions;
}

void TZDXBaseIndexManager::LoadMetadata(rtl::TStream& Stream) {
  FDefsVersion = NextDefsVersion();
  FIndexDefs.LoadFromStream(Stream);
}

void TZDXBaseIndexManager::SaveMetadata(rtl::TStream& Stream) {
  FIndexDefs.SaveToStream(Stream);
}

// Only replaces the definitions; nothing is built until CreateIndexesByIndexDefs.
void TZDXBaseIndexManager::CreateIndexDefs(const TZDXIndexDefs& aIndexDefs) {
  FDefsVersion = NextDefsVersion();
  FIndexDefs.Assign(aIndexDefs);
}

// Each stored definition is passed to BuildIndex in list order. A build that fails removes its own
// definition and rethrows, so the loop ends at the first failure.
void TZDXBaseIndexManager::CreateIndexesByIndexDefs(TZDXCursor* Cursor) {
  for (std::int32_t i = 0; i < FIndexDefs.Count(); ++i)
    BuildIndex(Cursor, *FIndexDefs.GetIndexDef(i));
}

// Linear search on each definition's object ID.
TZDXIndex* TZDXBaseIndexManager::FindOpenIndex(std::int32_t IndexID) const {
  for (const auto& index : FOpenIndexList)
    if (index->IndexDef().ObjectID() == IndexID) return index.get();
  return nullptr;
}

// Because it looks first, an ID appears in the open list at most once. If index->OpenIndex throws,
// the new object is destroyed and never added.
TZDXIndex* TZDXBaseIndexManager::OpenIndex(std::int32_t IndexID) {
  if (TZDXIndex* open = FindOpenIndex(IndexID)) return open;
  const TZDXIndexDef* def = static_cast<TZDXIndexDef*>(FIndexDefs.GetDefByObjectId(IndexID));
  if (def == nullptr) throw EZDXException(ZDXErrIndexManagerIndexNotFound);
  std::unique_ptr<TZDXIndex> index = FIndexFactory(*this);
  index->OpenIndex(*def);
  FOpenIndexList.push_back(std::move(index));
  return FOpenIndexList.back().get();
}

// An ID that is not open is ignored.
void TZDXBaseIndexManager::CloseIndex(std::int32_t IndexID) {
  auto it = std::find_if(FOpenIndexList.begin(), FOpenIndexList.end(), [&](const auto& index) {
    return index->IndexDef().ObjectID() == IndexID;
  });
  if (it != FOpenIndexList.end()) FOpenIndexList.erase(it);
}

// Builds the index with a fresh object that is destroyed when the function returns, so the index
// is not left open. The third argument tells whether a cursor was given. If the build fails, the
// stored definition with D's ID is deleted and the error passes on.
void TZDXBaseIndexManager::BuildIndex(TZDXCursor* Cursor, TZDXIndexDef& D) {
  FDefsVersion = NextDefsVersion();
  const std::int32_t id = D.ObjectID();
  try {
    std::unique_ptr<TZDXIndex> index = FIndexFactory(*this);
    index->CreateIndex(SessionOf(Cursor), D, Cursor != nullptr);
    const std::int32_t no = FIndexDefs.GetDefNumberByObjectId(id);
    // D may be the stored definition itself, as CreateIndexesByIndexDefs passes it, or the
    // caller's own object, as CreateIndex passes it. In the second case the stored copy takes on
    // whatever the build set in D.
    if (no != -1 && FIndexDefs.GetIndexDef(no) != &D) FIndexDefs.GetIndexDef(no)->Assign(D);
  } catch (...) {
    const std::int32_t no = FIndexDefs.GetDefNumberByObjectId(id);
    if (no != -1) FIndexDefs.Delete(no);
    throw;
  }
}

// The copy is stored before the build so that BuildIndex can find it. On failure it is removed
// again, and the caller's IndexDef keeps the new object ID.
std::int32_t TZDXBaseIndexManager::CreateIndex(TZDXCursor* Cursor, TZDXIndexDef& IndexDef) {
  IndexDef.SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
  auto copy = std::make_unique<TZDXIndexDef>();
  copy->Assign(IndexDef);
  FIndexDefs.InternalAdd(std::move(copy));
  BuildIndex(Cursor, IndexDef);
  return IndexDef.ObjectID();
}

// The index must be open to drop its storage; its definition is deleted only after the drop
// succeeds. An unknown ID throws from OpenIndex before anything changes.
void TZDXBaseIndexManager::DropIndex(std::int32_t SessionID, std::int32_t IndexID) {
  FDefsVersion = NextDefsVersion();
  OpenIndex(IndexID)->DropIndex(SessionID);
  CloseIndex(IndexID);
  const std::int32_t no = FIndexDefs.GetDefNumberByObjectId(IndexID);
  if (no != -1) FIndexDefs.Delete(no);
}

// A drop that throws ends the loop, leaving the remaining definitions in place.
void TZDXBaseIndexManager::DropAllIndexes(std::int32_t SessionID) {
  while (FIndexDefs.Count() > 0) DropIndex(SessionID, FIndexDefs.GetIndexDef(0)->ObjectID());
}

// i does not advance after a drop, because Delete shifts the following definitions down into slot
// i.
void TZDXBaseIndexManager::DropTemporaryIndexes(std::int32_t SessionID) {
  for (std::int32_t i = 0; i < FIndexDefs.Count();) {
    const TZDXIndexDef& d = *FIndexDefs.GetIndexDef(i);
    if (d.Temporary())
      DropIndex(SessionID, d.ObjectID());
    else
      ++i;
  }
}

// The index is opened only for this call and closed again afterwards, including when EmptyIndex
// throws.
void TZDXBaseIndexManager::EmptyIndex(std::int32_t SessionID, std::int32_t IndexID) {
  ClosingIndex(*this, IndexID)->EmptyIndex(SessionID);
}

void TZDXBaseIndexManager::EmptyAllIndexes(std::int32_t SessionID) {
  for (std::int32_t i = 0; i < FIndexDefs.Count(); ++i)
    EmptyIndex(SessionID, FIndexDefs.GetIndexDef(i)->ObjectID());
}

bool TZDXBaseIndexManager::IsIndexExists(const std::vector<std::string>& FieldNames,
                                         const std::vector<std::string>& AscDescList,
                                         const std::vector<std::string>& CaseSensitivityList,
                                         std::int32_t SessionID,
                                         const TZDXFieldDefs& FieldDefs) const {
  return FIndexDefs.IsIndexExists(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID,
                                  FieldDefs);
}

std::int32_t TZDXBaseIndexManager::FindIndex(const std::vector<std::string>& FieldNames,
                                             const std::vector<std::string>& AscDescList,
                                             const std::vector<std::string>& CaseSensitivityList,
                                             std::int32_t SessionID,
                                             const TZDXFieldDefs& FieldDefs) const {
  return FIndexDefs.FindIndex(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID,
                              FieldDefs);
}

// Builds a non-unique, non-primary B-tree for the cursor's session. Its table state starts at the
// record manager's current state, so SynchronizeTemporaryIndexes treats it as up to date.
std::int32_t TZDXBaseIndexManager::CreateTemporaryIndex(
    TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
    const std::vector<std::string>& AscDescList,
    const std::vector<std::string>& CaseSensitivityList) {
  TZDXIndexDef def;
  // Names are drawn until one is not taken by any definition of this table.
  do {
    def.SetName(MakeUniqueName("TEMPORARY_INDEX_"));
  } while (FIndexDefs.GetDefNumberByName(def.Name()) != -1);
  def.SetTemporary(true);
  def.SetIndexType(itBTree);
  def.SetUnique(false);
  def.SetPrimary(false);
  def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
  def.SetSessionID(SessionOf(Cursor));
  def.SetTableState(RecordManagerTableState());
  return CreateIndex(Cursor, def);
}

// IsCreated is true only when FindIndex answered -1 and a temporary index was made.
std::int32_t TZDXBaseIndexManager::FindOrCreateIndex(
    TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
    const std::vector<std::string>& AscDescList,
    const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  const std::int32_t id = FindIndex(FieldNamesList, AscDescList, CaseSensitivityList,
                                    SessionOf(Cursor), Cursor->FieldDefs());
  IsCreated = id == -1;
  return IsCreated ? CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList)
                   : id;
}

// A move counts as placed when it starts neither at the first nor at the last position. current is
// a copy of the request that rereads the current record through the record manager.
void TZDXBaseIndexManager::GetRecordBuffer(std::int32_t SessionID,
                                           TZDXNavigationInfo& NavigationInfo,
                                           TZDXIndexPositionCache* IndexPositionCache,
                                           std::int32_t TableState) {
  const bool placed = !NavigationInfo.FirstPosition && !NavigationInfo.LastPosition;
  TZDXNavigationInfo current = NavigationInfo;
  current.GetRecordResult = grrOK;
  current.GetRecordMode = grmCurrent;
  current.FirstPosition = false;
  current.LastPosition = false;
  TZDXIndex* index = OpenIndex(NavigationInfo.IndexID);
  if (placed && IndexPositionCache != nullptr &&
      IndexPositionCache->Holds(NavigationInfo.IndexID, NavigationInfo.RecordID, TableState)) {
    // The table has not changed since the move that reached the current record:
    // the record still stands where the cache has it, and the move needs neither
    // it nor a search for it. Only a move that goes nowhere leaves the current
    // record read back into the buffer, as the move that reads it first does.
    index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    // The index move failed, so the current record is read back into the buffer as it stood before
    // the move.
    if (NavigationInfo.GetRecordResult != grrOK)
      FTableData->RecordManager()->GetRecordBuffer(SessionID, current);
    return;
  }
  // If the current record can no longer be read, for example because another move deleted it, the
  // index continues from the closest position instead of searching for the missing key. When the
  // move is not placed, current stays grrOK and a plain index move follows.
  if (placed) FTableData->RecordManager()->GetRecordBuffer(SessionID, current);
  if (current.GetRecordResult == grrError)
    index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  else
    index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
}

// Each index gets the entry, and its table state is stepped by one. A root page moved by the
// insert, for example after a root split, is copied into the definition so the index reopens on
// the right tree.
void TZDXBaseIndexManager::InsertRecord(TZDXCursor* Cursor) {
  std::int32_t done = 0;
  try {
    for (; done < FIndexDefs.Count(); ++done) {
      TZDXIndexDef& def = *FIndexDefs.GetIndexDef(done);
      TZDXIndex* index = OpenIndex(def.ObjectID());
      index->InsertRecord(SessionOf(Cursor), Cursor->CurrentRecordBuffer(),
                          Cursor->CurrentRecordID);
      def.SetTableState(def.TableState() + 1);
      if (index->IndexDef().RootPageNo() != def.RootPageNo())
        def.SetRootPageNo(index->IndexDef().RootPageNo());
    }
  } catch (...) {
    // All indexes or none hold the record: the entries made so far are taken out
    // again, so that the caller can give the record up without leaving entries
    // that name it. The table states keep their steps; a temporary index whose
    // state no longer matches is only rebuilt.
    UndoEntries(Cursor, done, &TZDXIndex::DeleteRecord);
    throw;
  }
}

// Applies Undo to the first Count definitions in reverse order, using the cursor's current record
// and ID.
void TZDXBaseIndexManager::UndoEntries(TZDXCursor* Cursor, std::int32_t Count, TEntryChange Undo) {
  for (std::int32_t i = Count - 1; i >= 0; --i) {
    try {
      (OpenIndex(FIndexDefs.GetIndexDef(i)->ObjectID())->*Undo)(
          SessionOf(Cursor), Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID);
    } catch (...) {
      // The first error is the one reported; an index that cannot be mended
      // here is no worse off than without the attempt.
    }
  }
}

// Each index receives both the edit buffer and the current buffer. Table states step only on the
// call made after the new record is stored, so one update adds one per index, and no undo is
// attempted.
void TZDXBaseIndexManager::UpdateRecord(TZDXCursor* Cursor, bool BeforeNewRecordIsStored) {
  for (std::int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TZDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
    OpenIndex(def.ObjectID())
        ->UpdateRecord(SessionOf(Cursor), Cursor->EditRecordBuffer(), Cursor->CurrentRecordBuffer(),
                       Cursor->CurrentRecordID, BeforeNewRecordIsStored);
    if (!BeforeNewRecordIsStored) def.SetTableState(def.TableState() + 1);
  }
}

// The record is first reread into the cursor's buffer so that the entries removed match the stored
// values. A record that cannot be read leaves every index untouched and raises nothing.
void TZDXBaseIndexManager::DeleteRecord(TZDXCursor* Cursor) {
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = Cursor->CurrentRecordID;
  info.RecordBuffer = Cursor->CurrentRecordBuffer();
  FTableData->RecordManager()->GetRecordBuffer(SessionOf(Cursor), info);
  if (info.GetRecordResult == grrError) return;
  std::int32_t done = 0;
  try {
    for (; done < FIndexDefs.Count(); ++done) {
      TZDXIndexDef& def = *FIndexDefs.GetIndexDef(done);
      OpenIndex(def.ObjectID())
          ->DeleteRecord(SessionOf(Cursor), Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID);
      def.SetTableState(def.TableState() + 1);
    }
  } catch (...) {
    // The record stays: every index shows it again.
    UndoEntries(Cursor, done, &TZDXIndex::InsertRecord);
    throw;
  }
}

// A call made while a rebuild is running returns at once with IsChanged false. The flag is cleared
// on both exits.
void TZDXBaseIndexManager::SynchronizeTemporaryIndexes(TZDXCursor* Cursor, bool& IsChanged) {
  IsChanged = false;
  if (FSynchronizingTemporaryIndexes) return;
  for (std::int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TZDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
    // The state is read again for each definition, since a rebuild may leave it different.
    const std::int32_t state = RecordManagerTableState();
    if (!def.Temporary() || def.TableState() == state) continue;
    FSynchronizingTemporaryIndexes = true;
    TZDXIndex* index = nullptr;
    try {
      index = OpenIndex(def.ObjectID());
      index->RebuildTemporaryIndex(SessionOf(Cursor), Cursor != nullptr);
    } catch (...) {
      FSynchronizingTemporaryIndexes = false;
      throw;
    }
    FSynchronizingTemporaryIndexes = false;
    // The rebuilt tree has a new root: the definition must follow it, or the index
    // would be opened on freed pages once it has been closed.
    def.SetRootPageNo(index->IndexDef().RootPageNo());
    def.SetTableState(state);
    IsChanged = true;
  }
}

// Column names are matched case-insensitively and replaced by NewFieldName exactly as given. The
// version moves on even when no column matches.
void TZDXBaseIndexManager::RenameField(const std::string& FieldName,
                                       const std::string& NewFieldName) {
  FDefsVersion = NextDefsVersion();
  const std::string wanted = text::LowerCase(FieldName);
  for (std::int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TZDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
    for (std::int32_t c = 0; c < def.ColumnCount(); ++c) {
      TZDXIndexColumn& column = *def.GetIndexColumn(c);
      if (text::LowerCase(column.FieldName) == wanted) column.FieldName = NewFieldName;
    }
  }
}

// The record manager's counter against which temporary indexes are judged stale.
std::int32_t TZDXBaseIndexManager::RecordManagerTableState() const {
  return FTableData->RecordManager()->TableState();
}
