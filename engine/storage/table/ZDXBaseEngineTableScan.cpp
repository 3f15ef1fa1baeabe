// TZDXTableData: scan execution and the navigation of restricted views. A search
// plans (ZDXBaseEngineTablePlanner.cpp), then runs a full scan in the cursor's
// order, an index scan along the cursor's own index, or a scan along another
// index whose matches are ordered by record identity or by the cursor's index.
// Restricted views keep a record bitmap that the scans fill; record numbers,
// counts and moves come from it until the table changes.
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXKeptScanPlan.h"
#include "engine/storage/table/ZDXRecordFieldRuns.h"
#include "engine/storage/table/ZDXScanRecordTest.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"

using zdxtable::SessionOf;
using zdxtable::TableLock;

namespace {

// The records a walk on one key tells the engine it reaches next (one leaf's worth at
// most): enough for the reads of the next few pages to be joined.
constexpr std::int32_t kExpectedRecords = 32;

// A record buffer from the engine memory manager for a scope.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(std::int32_t Size)
      : p_(MemoryManager.AllocMemAs<std::uint8_t>(Size > 0 ? Size : 1)) {}
  ~ScratchBuffer() { MemoryManager.FreeAndNillMemNoThrow(p_); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  std::uint8_t* get() const { return p_; }

 private:
  std::uint8_t* p_;
};

// Binds every expression item of a list to a scan's scratch buffer and, on every
// way out, back to the cursor's current record buffer, where the cursor's own
// evaluations expect them: no expression is left reading a freed buffer.
class ExpressionBinding {
 public:
  ExpressionBinding(const TZDXScanSearchConditionArray& Conditions, const std::uint8_t* Buffer,
                    const std::uint8_t* Home)
      : conditions_(Conditions), home_(Home) {
    Bind(Buffer);
  }
  ~ExpressionBinding() {
    try {
      Bind(home_);
    } catch (...) {
      // A rebinding that fails leaves the expression to be bound before its next use.
    }
  }
  ExpressionBinding(const ExpressionBinding&) = delete;
  ExpressionBinding& operator=(const ExpressionBinding&) = delete;

 private:
  void Bind(const std::uint8_t* Buffer) {
    for (std::int32_t i = 0; i < conditions_.Count(); ++i)
      if (TZDXExpression* e = conditions_.Item(i)->Expression) e->AssignCursorBuffer(Buffer, false);
  }
  const TZDXScanSearchConditionArray& conditions_;
  const std::uint8_t* home_;
};

// A search info of an index for one scan, given back to the index when the scan
// ends, which keeps it for the next instead of allocating one per scan.
class ScanSearchInfo {
 public:
  explicit ScanSearchInfo(TZDXIndex& Index) : index_(Index), info_(Index.CreateSearchInfo()) {}
  ~ScanSearchInfo() { index_.FreeSearchInfo(info_); }
  ScanSearchInfo(const ScanSearchInfo&) = delete;
  ScanSearchInfo& operator=(const ScanSearchInfo&) = delete;
  TZDXIndexSearchInfo* get() const { return info_.get(); }

 private:
  TZDXIndex& index_;
  std::unique_ptr<TZDXIndexSearchInfo> info_;
};

// What a kept plan of the cursor's view must match to be used again.
TZDXScanPlanCache::TKey ScanPlanKey(const TZDXTableData* Table, const TZDXBaseIndexManager& Indexes,
                                    const TZDXBaseRecordManager& Records, TZDXCursor* Cursor,
                                    bool GoForward) {
  TZDXScanPlanCache::TKey key;
  key.Table = Table;
  key.IndexDefsVersion = Indexes.DefsVersion();
  key.TableState = Records.CacheState();
  key.SessionID = SessionOf(Cursor);
  key.IndexID = Cursor->IndexID();
  key.ViewVersion = Cursor->ViewVersion();
  key.Filter = Cursor->FilterExpression();
  key.FilterVersion = key.Filter != nullptr ? key.Filter->Version() : 0;
  key.SQLFilter = Cursor->SQLFilterExpression();
  key.SQLFilterVersion = key.SQLFilter != nullptr ? key.SQLFilter->Version() : 0;
  key.FilterRecord = static_cast<bool>(Cursor->FilterRecord);
  key.GoForward = GoForward;
  return key;
}

// The cursor's state for moves in physical order, made at its first such move.
TZDXRecordScanState* ScanStateOf(TZDXCursor* Cursor, TZDXBaseRecordManager& Records) {
  if (Cursor == nullptr) return nullptr;
  if (Cursor->RecordScanState() == nullptr) Cursor->SetRecordScanState(Records.CreateScanState());
  return Cursor->RecordScanState();
}

// A field the conditions read in the cursor's layout lies in the table's memory
// record as the cursor has it, and converts from a disk part no larger.
bool SameFieldPlace(const TZDXFieldDefs& Table, const TZDXFieldDefs& Cursor, std::int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= Table.Count() || FieldNo >= Cursor.Count()) return false;
  const TZDXFieldDef& a = Table.FieldAt(FieldNo);
  const TZDXFieldDef& b = Cursor.FieldAt(FieldNo);
  return a.MemoryOffset() == b.MemoryOffset() && a.MemoryDataSize() == b.MemoryDataSize() &&
         a.DiskDataSize() >= 0 && a.DiskDataSize() <= a.MemoryDataSize();
}

// The places of the cursor's fields in the table's stored records.
class StoredFields final : public TZDXStoredLayout {
 public:
  StoredFields(const TZDXFieldDefs& Table, const TZDXFieldDefs& Cursor)
      : table_(Table), cursor_(Cursor) {}
  bool FieldPlace(std::int32_t FieldNo, TZDXStoredField& Place) const override {
    if (!SameFieldPlace(table_, cursor_, FieldNo)) return false;
    const TZDXFieldDef& f = table_.FieldAt(FieldNo);
    Place = {f.DiskOffset(), f.DiskDataSize()};
    return true;
  }

 private:
  const TZDXFieldDefs& table_;
  const TZDXFieldDefs& cursor_;
};

}  // namespace

// The working state of one scan.
struct TZDXTableData::TScan {
  std::int32_t SessionID;
  TZDXCursor* Cursor;
  TZDXScanSearchConditionArray& Conditions;
  std::int32_t ScanConditionNo;
  std::int32_t ScanEndConditionNo;
  std::int32_t IndexID;  // the cursor's order
  TZDXPageItemID CurRecordID;
  bool Restart;
  bool GoForward;
  TZDXRecordBitmap* Bitmap;
  bool BuildBitmap;
  // Scratch record buffer the expressions are bound to. After a full scan's match
  // it may hold only what the conditions read (see PlanConditionRuns).
  std::uint8_t* Buffer;
  TZDXPageItemID FoundRecordID;
  TZDXScanPlanCache* Plan;  // the cursor's kept plan the scan runs on; nullptr: its own
  // A key search alone takes the cursor's kept search info for key searches.
  bool KeySearch = false;
  // Set with the found record when no other record can satisfy the scan's start.
  bool OnlyMatch = false;

  TZDXScanSearchCondition* Start() const { return Conditions.Item(ScanConditionNo); }
  TZDXScanSearchCondition* End() const {
    return ScanEndConditionNo == -1 ? nullptr : Conditions.Item(ScanEndConditionNo);
  }
};

bool TZDXTableData::IsRecordMatching(const TZDXScanSearchConditionArray& Conditions,
                                     std::int32_t ScanConditionNo,
                                     std::int32_t ScanEndConditionNo, TZDXCursor* Cursor,
                                     const std::uint8_t* RecordBuffer,
                                     const TZDXPageItemID& RecordID) {
  return AreConditionsSatisfied(Conditions, ScanConditionNo, ScanEndConditionNo, RecordBuffer) &&
         IsAcceptedByRecordFilter(Cursor, RecordBuffer, RecordID);
}

bool TZDXTableData::AreConditionsSatisfied(const TZDXScanSearchConditionArray& Conditions,
                                           std::int32_t ScanConditionNo,
                                           std::int32_t ScanEndConditionNo,
                                           const std::uint8_t* RecordBuffer) {
  for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
    if (i == ScanConditionNo || i == ScanEndConditionNo) continue;
    const TZDXScanSearchCondition& c = *Conditions.Item(i);
    if (c.IsIndexCondition()) {
      if (!IsConditionSatisfied(c, RecordBuffer)) return false;
    } else if (!c.Expression->IsEmpty() && !c.Expression->GetResult()) {
      return false;
    }
  }
  return true;
}

bool TZDXTableData::IsAcceptedByRecordFilter(TZDXCursor* Cursor, const std::uint8_t* RecordBuffer,
                                             const TZDXPageItemID& RecordID) {
  if (Cursor == nullptr || !Cursor->FilterRecord) return true;
  std::uint8_t* buffer = Cursor->AllocateRecordBuffer();
  struct Release {
    TZDXTableData* table;
    TZDXCursor* cursor;
    std::uint8_t*& buffer;
    ~Release() {
      table->ClearBlobsCacheInRecordBuffer(buffer);
      cursor->FreeRecordBuffer(buffer);
    }
  } release{this, Cursor, buffer};
  std::memcpy(buffer, RecordBuffer, static_cast<std::size_t>(FRecordManager->RecordBufferSize()));
  WritePageItemID(buffer + Cursor->BookmarkOffset(), RecordID);
  return Cursor->FilterRecord(buffer, Cursor->Dataset);
}

void TZDXTableData::ReadRecord(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                               TZDXIndexPositionCache* IndexPositionCache,
                               std::int32_t TableState) {
  if (!FRecordManager) throw EZDXException(ZDXErrScanNoRecordManager);
  if (NavigationInfo.RecordBuffer == nullptr) throw EZDXException(ZDXErrScanNoRecordBuffer);
  if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent) {
    if (!FIndexManager) throw EZDXException(ZDXErrScanNoIndexManager);
    FIndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  } else {
    FRecordManager->GetRecordBuffer(SessionID, NavigationInfo);
  }
}

bool TZDXTableData::InitRecordBitmap(TZDXRecordBitmap& Bitmap, std::int32_t IndexID) {
  Bitmap.Clear();
  Bitmap.SetTableState(FRecordManager->CacheState());
  Bitmap.SetIndexBased(IndexID != -1);
  return Bitmap.IndexBased();
}

bool TZDXTableData::GetIndexPositionOfRecord(std::int32_t SessionID, std::int32_t IndexID,
                                             const TZDXPageItemID& RecordID,
                                             TZDXKeyPath& IndexPos,
                                             TZDXIndexPositionCache* Cache) {
  const std::int32_t state = FRecordManager->CacheState();
  if (Cache != nullptr && Cache->Holds(IndexID, RecordID, state)) {
    IndexPos.Assign(Cache->Position);
    return true;
  }
  ScratchBuffer buffer(FRecordManager->RecordBufferSize());
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = RecordID;
  info.RecordBuffer = buffer.get();
  FRecordManager->GetRecordBuffer(SessionID, info);
  if (info.GetRecordResult != grrOK) return false;
  if (!FIndexManager->OpenIndex(IndexID)->GetIndexPosition(SessionID, RecordID, buffer.get(),
                                                           &IndexPos))
    return false;
  if (Cache != nullptr) Cache->Store(IndexID, RecordID, state, IndexPos);
  return true;
}

void TZDXTableData::GetRecordIDByIndexPos(std::int32_t SessionID, std::int32_t IndexID,
                                          const TZDXKeyPath& IndexPos, TZDXPageItemID& RecordID) {
  FIndexManager->OpenIndex(IndexID)->GetRecordIDByIndexPosition(SessionID, &IndexPos, RecordID);
}

bool TZDXTableData::IsRecordInRange(TZDXCursor* Cursor) {
  if (Cursor->RangeStartBuffer() == nullptr && Cursor->RangeEndBuffer() == nullptr) return true;
  TZDXIndex* index = FIndexManager->OpenIndex(Cursor->IndexID());
  const std::uint8_t* record = Cursor->CurrentRecordBuffer();
  if (Cursor->RangeStartBuffer() != nullptr) {
    const std::int32_t c = index->CompareRecordBuffersByIndex(record, Cursor->RangeStartBuffer(),
                                                              Cursor->RangeStartKeyFieldCount());
    if (Cursor->RangeStartExclusive() ? c <= 0 : c < 0) return false;
  }
  if (Cursor->RangeEndBuffer() != nullptr) {
    const std::int32_t c = index->CompareRecordBuffersByIndex(record, Cursor->RangeEndBuffer(),
                                                              Cursor->RangeEndKeyFieldCount());
    if (Cursor->RangeEndExclusive() ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TZDXTableData::IsRecordAccepted(TZDXCursor* Cursor) {
  if (!IsRecordInRange(Cursor)) return false;
  for (TZDXExpression* e : {Cursor->FilterExpression(), Cursor->SQLFilterExpression()}) {
    if (e == nullptr) continue;
    e->AssignCursorBuffer(Cursor->CurrentRecordBuffer(), false);
    if (!e->GetResult()) return false;
  }
  if (Cursor->FilterRecord && !Cursor->FilterRecord(Cursor->CurrentRecordBuffer(), Cursor->Dataset))
    return false;
  return true;
}

bool TZDXTableData::ScanForRecord(TZDXCursor* Cursor, TZDXExpression* SearchExpression,
                                  const TZDXScanSearchCondition* KeyCondition, bool Restart,
                                  bool GoForward, TZDXPageItemID& RecordID,
                                  TZDXRecordBitmap* Bitmap, bool BuildBitmap, bool* OnlyRecord) {
  if (OnlyRecord != nullptr) *OnlyRecord = false;
  TableLock lock(*this);
  if (FRecordManager->RecordCount() == 0) return false;
  const std::int32_t session = SessionOf(Cursor);
  const std::int32_t indexID = Cursor->IndexID();
  TZDXPageItemID current = Cursor->CurrentRecordID;
  // Going on from behind a vanished current record without one behind it is a
  // restart that keeps the cursor's bounds (a DISTINCT bound among them): what it
  // meets is not the whole view, and no bitmap is filled from it.
  if (!Restart && !FindResumeRecord(Cursor, GoForward, current)) {
    Restart = true;
    if (!BuildBitmap) Bitmap = nullptr;
  }
  // An inactive bitmap holds no view yet, and its numbering may be that of an order
  // the cursor has left: it starts afresh in the cursor's order.
  if (Bitmap != nullptr && (BuildBitmap || !Bitmap->Active() || Bitmap->Outdated()))
    InitRecordBitmap(*Bitmap, indexID);
  if (Bitmap != nullptr && Bitmap->Active())
    return FindRecordInBitmap(Cursor, Restart, GoForward, current, RecordID, *Bitmap, indexID);

  // A move through the view that searches nothing else plans like the move before
  // it until something the plan was made from changes; the plan is kept in the
  // cursor. A DISTINCT bound is the current record's key and moves every step.
  TZDXScanPlanCache& plans = *Cursor->ScanPlanCache();
  const bool distinctBound = Cursor->IsDistinctApplied() &&
                             Cursor->DistinctRecordBuffer() != nullptr && !Cursor->FirstPosition &&
                             !Cursor->LastPosition;
  const bool repeatable =
      KeyCondition == nullptr && SearchExpression == nullptr && !distinctBound && !plans.Busy;
  TZDXScanPlanCache::TKey key;
  const std::uint8_t* rangeStart = nullptr;
  const std::uint8_t* rangeEnd = nullptr;
  if (repeatable) {
    key = ScanPlanKey(this, *FIndexManager, *FRecordManager, Cursor, GoForward);
    if (Cursor->IsRangeApplied()) {
      rangeStart = Cursor->RangeStartBuffer();
      rangeEnd = Cursor->RangeEndBuffer();
    }
  }
  // A key search on the cursor's index in a view that restricts nothing else has
  // its key for the only condition, and the planner would start the scan there;
  // it borrows the key and the cursor's kept list, so that a look-up allocates
  // nothing. (No expression or record filter can run during the scan and search
  // this cursor again.)
  const bool keyAlone = KeyCondition != nullptr && SearchExpression == nullptr &&
                        Bitmap == nullptr && !plans.Busy && indexID != -1 &&
                        KeyCondition->IndexID == indexID && KeyCondition->IsIndexCondition() &&
                        !KeyCondition->PartialCompare && !Cursor->IsViewRestricted();
  TZDXScanSearchConditionArray own;
  TZDXScanSearchConditionArray* conditions = &own;
  std::int32_t start = -1, end = -1;
  bool noRecords = false;
  if (keyAlone) {
    conditions = &plans.KeySearch(*KeyCondition);
    start = 0;
  } else if (repeatable && plans.Holds(key, rangeStart, rangeEnd, Cursor->KeyBufferSize())) {
    conditions = &plans.Conditions;
    start = plans.ScanConditionNo;
    end = plans.ScanEndConditionNo;
    noRecords = plans.NoRecords;
  } else {
    if (repeatable) plans.Invalidate();
    // A kept statement's leaf plans as its last run's cursor did while nothing that
    // plan was chosen from has changed: the key alone is drawn again.
    TZDXKeptScanPlan* kept = repeatable ? KeptScanPlanOf(Cursor) : nullptr;
    TZDXScanPlanMadeFor madeFor;
    if (kept != nullptr) madeFor = KeptScanPlanFor(Cursor, GoForward);
    bool anywhere = true;
    if (kept != nullptr && kept->Holds(madeFor) && RedrawKeptScanPlan(*kept, Cursor, own)) {
      start = 0;
      kept->CountRedrawn();
    } else {
      BuildScanConditions(Cursor, own, KeyCondition, SearchExpression, GoForward);
      // Drawn conditions are copies that point back at the expressions; the
      // expressions themselves change only between extraction and return below.
      own.CreateIndexScanConditionsFromExpressions(FIndexManager->IndexDefs(), session);
      // Conditions that meet on one index are combined by their keys' values.
      bool apart = kept != nullptr;
      for (std::int32_t i = 0; apart && i < own.Count(); ++i)
        for (std::int32_t j = i + 1; apart && j < own.Count(); ++j)
          apart = !own.Item(i)->IsIndexCondition() || !own.Item(j)->IsIndexCondition() ||
                  own.Item(i)->IndexID != own.Item(j)->IndexID;
      CombineConditions(own, noRecords);
      if (!noRecords) {
        anywhere = ChooseScanConditions(session, own, indexID, current, GoForward,
                                        Cursor->FilterRecord, start, end);
        own.RemoveUnusedConditionsCreatedFromExpressions(start, end);
      }
      if (kept != nullptr)
        KeepScanPlan(*kept, madeFor, apart && anywhere && !noRecords, own, start, end, Cursor);
    }
    // A plan an index can position depends on where the scan starts (the rest of
    // a full scan shrinks as it goes), but one made at the start of the view
    // stays as good for every move after it: the walk keeps it, and with it its
    // place in the index.
    if (repeatable && (anywhere || Restart)) {
      plans.Store(key, rangeStart, rangeEnd, Cursor->KeyBufferSize(), own, start, end, noRecords);
      conditions = &plans.Conditions;
    }
  }
  bool found = false;
  if (!noRecords) {
    const bool kept = conditions == &plans.Conditions;
    const bool keptBuffer = kept || keyAlone;
    std::optional<ScratchBuffer> scratch;
    if (!keptBuffer) scratch.emplace(FRecordManager->RecordBufferSize());
    std::uint8_t* buffer =
        keptBuffer ? plans.Buffer(FRecordManager->RecordBufferSize()) : scratch->get();
    struct Busy {
      TZDXScanPlanCache& plans;
      bool kept;
      bool keySearch;
      ~Busy() {
        if (kept) plans.Busy = false;
        if (keySearch) plans.EndKeySearch();
      }
    } busy{plans, keptBuffer, keyAlone};
    if (keptBuffer) plans.Busy = true;
    ExpressionBinding binding(*conditions, buffer, Cursor->CurrentRecordBuffer());
    TZDXExtractedConditions extracted(*conditions, start, end);
    TScan scan{session, Cursor,      *conditions, start,  end, indexID, current,  Restart,
               GoForward, Bitmap, BuildBitmap, buffer, {},  kept ? &plans : nullptr, keyAlone};
    found = RunScan(scan);
    if (found) RecordID = scan.FoundRecordID;
    if (found && OnlyRecord != nullptr) *OnlyRecord = scan.OnlyMatch;
  }
  if (Bitmap != nullptr && BuildBitmap) Bitmap->SetActive(true);
  if (Restart && Bitmap != nullptr && Bitmap->Active() && Cursor->IsDistinctApplied() &&
      indexID != -1)
    FIndexManager->OpenIndex(indexID)->ApplyDistinctToRecordBitmap(session, *Bitmap,
                                                                  Cursor->DistinctFieldCount());
  return found;
}

bool TZDXTableData::FindResumeRecord(TZDXCursor* Cursor, bool GoForward, TZDXPageItemID& RecordID) {
  const std::uint8_t* read = Cursor->CurrentRecordBuffer();
  if (read == nullptr || Cursor->FirstPosition || Cursor->LastPosition) return true;
  TZDXScanPlanCache& plans = *Cursor->ScanPlanCache();
  const std::int32_t state = FRecordManager->CacheState();
  if (plans.MovedToTableState == state && plans.MovedToRecordID == RecordID) return true;
  const std::int32_t session = SessionOf(Cursor);
  const std::int32_t size = FRecordManager->RecordBufferSize();
  ScratchBuffer buffer(size);
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = RecordID;
  info.RecordBuffer = buffer.get();
  FRecordManager->GetRecordBuffer(session, info);
  if (info.GetRecordResult == grrOK) {
    plans.MovedToRecordID = RecordID;
    plans.MovedToTableState = state;
    return true;
  }
  // The record's neighbour on the near side of its place, found as an
  // unrestricted move finds it from a vanished record.
  std::memcpy(buffer.get(), read, static_cast<std::size_t>(size));
  info = TZDXNavigationInfo{};
  info.GetRecordMode = GoForward ? grmPrior : grmNext;
  info.RecordID = RecordID;
  info.RecordBuffer = buffer.get();
  if (const std::int32_t indexID = Cursor->IndexID(); indexID != -1)
    FIndexManager->OpenIndex(indexID)->GetClosestRecordBuffer(session, info, nullptr, -1);
  else
    FRecordManager->GetRecordBuffer(session, info);
  if (info.GetRecordResult != grrOK) return false;
  RecordID = info.RecordID;
  return true;
}

bool TZDXTableData::RunScan(TScan& Scan) {
  // A scan that stops at the first match fills a bitmap only partly, and an
  // inactive bitmap starts afresh on its next use: only a build, or a cross-index
  // scan that meets every match anyway, is worth showing records in it.
  const bool crossIndex = Scan.ScanConditionNo != -1 &&
                          Scan.ScanConditionNo < Scan.Conditions.Count() &&
                          Scan.Start()->IndexID != Scan.IndexID;
  if (!Scan.BuildBitmap && !(crossIndex && Scan.Restart)) Scan.Bitmap = nullptr;
  if (Scan.ScanConditionNo == -1) return FullTableScan(Scan);
  if (Scan.ScanConditionNo >= Scan.Conditions.Count())
    throw EZDXException(ZDXErrScanConditionNo, {Scan.ScanConditionNo, Scan.Conditions.Count()});
  if (Scan.IndexID == -1) return CrossIndexScanInPhysicalOrder(Scan);
  if (Scan.Start()->IndexID == Scan.IndexID) return IndexScan(Scan);
  return CrossIndexScanInIndexOrder(Scan);
}

bool TZDXTableData::FullTableScan(TScan& Scan) {
  if (RecordPlacesDense() && Scan.Bitmap != nullptr && Scan.BuildBitmap &&
      Scan.Conditions.Count() == 0 && !Scan.Cursor->FilterRecord && Scan.IndexID == -1) {
    Scan.Bitmap->SetAllBits();
    return false;
  }
  // A scan on the cursor's kept plan tests with the plan's record test, made at its
  // first scan and again only when something it was made from has changed.
  if (Scan.Plan != nullptr) {
    TZDXScanRecordTest& kept = Scan.Plan->RecordTest;
    if (!RecordTestHolds(Scan, kept)) MakeRecordTest(Scan, kept);
    return FullTableScan(Scan, kept);
  }
  TZDXScanRecordTest own;
  MakeRecordTest(Scan, own);
  return FullTableScan(Scan, own);
}

bool TZDXTableData::FullTableScan(TScan& Scan, const TZDXScanRecordTest& RecordTest) {
  TZDXNavigationInfo info;
  info.RecordID = Scan.CurRecordID;
  info.FirstPosition = Scan.GoForward && Scan.Restart;
  info.LastPosition = Scan.Restart && !Scan.GoForward;
  info.GetRecordMode = Scan.GoForward ? grmNext : grmPrior;
  info.IndexID = Scan.IndexID;
  info.RecordBuffer = Scan.Buffer;
  if (Scan.IndexID == -1) info.ScanState = ScanStateOf(Scan.Cursor, *FRecordManager);
  // Most records a condition turns away: each is converted only as far as the
  // conditions read it, and the record filter, the one reader of the whole
  // record, gets it converted whole once the conditions hold.
  // The reader may pass over the records the conditions turn away itself.
  struct Conditions final : TZDXRecordTest {
    TZDXTableData& Table;
    const TScan& Scan;
    Conditions(TZDXTableData& aTable, const TScan& aScan) : Table(aTable), Scan(aScan) {}
    bool Passes(const std::uint8_t* RecordBuffer) override {
      // The expressions are bound to the scan's buffer; another is not theirs to test.
      return RecordBuffer != Scan.Buffer ||
             Table.AreConditionsSatisfied(Scan.Conditions, -1, -1, Scan.Buffer);
    }
  } test(*this, Scan);
  if (RecordTest.HaveRuns) {
    info.ReadRuns = &RecordTest.Runs;
    info.Test = &test;
    if (RecordTest.Count() == 1 && RecordTest.Complete)
      info.StoredTest = RecordTest.First();
    else if (RecordTest.Count() > 0)
      info.StoredTest = &RecordTest;
  }
  TZDXIndexPositionCache cache;
  const bool indexBased = Scan.Bitmap != nullptr && Scan.Bitmap->IndexBased();
  bool matched = false;
  do {
    info.PartlyRead = false;
    info.Tested = false;
    ReadRecord(Scan.SessionID, info, &cache, FRecordManager->CacheState());
    if (info.GetRecordResult != grrOK) break;
    matched = info.Tested || AreConditionsSatisfied(Scan.Conditions, -1, -1, Scan.Buffer);
    if (matched && info.PartlyRead && Scan.Cursor->FilterRecord) {
      TZDXNavigationInfo whole;
      whole.GetRecordMode = grmCurrent;
      whole.RecordID = info.RecordID;
      whole.RecordBuffer = Scan.Buffer;
      whole.ScanState = info.ScanState;
      FRecordManager->GetRecordBuffer(Scan.SessionID, whole);
      if (whole.GetRecordResult != grrOK) break;
    }
    matched = matched && IsAcceptedByRecordFilter(Scan.Cursor, Scan.Buffer, info.RecordID);
    if (matched && Scan.Bitmap != nullptr) {
      if (indexBased)
        Scan.Bitmap->ShowRecord(Scan.IndexID, cache.Position);
      else
        Scan.Bitmap->ShowRecord(info.RecordID);
    }
    if (Scan.BuildBitmap) matched = false;
  } while (!matched);
  if (!matched) return false;
  Scan.FoundRecordID = info.RecordID;
  return true;
}

void TZDXTableData::MakeRecordTest(const TScan& Scan, TZDXScanRecordTest& Test) {
  Test.Clear();
  ++Test.Makes;
  // The revisions are noted before anything is compiled from the expressions.
  bool keep = true;
  for (std::int32_t i = 0; i < Scan.Conditions.Count() && keep; ++i) {
    const TZDXScanSearchCondition& c = *Scan.Conditions.Item(i);
    keep = Test.AddSource(c.Expression, c.IsIndexCondition());
  }
  Test.HaveRuns = PlanConditionRuns(Scan, Test.Runs, Test.Fields);
  if (Test.HaveRuns) {
    const TZDXFieldDefs& cursor = Scan.Cursor->FieldDefs();
    for (std::int32_t i = 0; i < Test.Fields.Count; ++i) {
      const TZDXFieldDef& f = cursor.FieldAt(Test.Fields.FieldNos[static_cast<std::size_t>(i)]);
      Test.CursorPlaces[static_cast<std::size_t>(i)] = {f.MemoryOffset(), f.MemoryDataSize()};
    }
    // The conditions compiled to tests on the stored record, in their order, as
    // far as they compile.
    const StoredFields layout(FFieldManager->FieldDefs(), Scan.Cursor->FieldDefs());
    for (std::int32_t i = 0; i < Scan.Conditions.Count(); ++i) {
      TZDXExpression& e = *Scan.Conditions.Item(i)->Expression;
      if (e.IsEmpty()) continue;
      const TZDXStoredRecordTest* t =
          Test.Count() < TZDXScanRecordTest::Capacity ? e.StoredTest(Scan.Cursor, layout) : nullptr;
      if (t == nullptr) {
        Test.Complete = false;
        break;
      }
      Test.Add(t);
    }
  }
  if (keep) Test.Keep(FFieldManager->FieldDefsVersion(), Scan.IndexID);
}

bool TZDXTableData::RecordTestHolds(const TScan& Scan, const TZDXScanRecordTest& Test) const {
  if (!Test.KeptFor(FFieldManager->FieldDefsVersion(), Scan.IndexID, Scan.Conditions.Count()))
    return false;
  for (std::int32_t i = 0; i < Scan.Conditions.Count(); ++i) {
    const TZDXScanSearchCondition& c = *Scan.Conditions.Item(i);
    if (!Test.SameSource(i, c.Expression, c.IsIndexCondition())) return false;
  }
  // The table's places of the fields read stand with its definitions' version; the
  // cursor's, told by no version, are those the test was made for (where the
  // table's were the same).
  if (Test.HaveRuns) {
    const TZDXFieldDefs& cursor = Scan.Cursor->FieldDefs();
    const std::int32_t count = cursor.Count();
    for (std::int32_t i = 0; i < Test.Fields.Count; ++i) {
      const std::int32_t no = Test.Fields.FieldNos[static_cast<std::size_t>(i)];
      if (no >= count) return false;
      const TZDXFieldDef& f = cursor.FieldAt(no);
      const TZDXScanRecordTest::TPlace& place = Test.CursorPlaces[static_cast<std::size_t>(i)];
      if (f.MemoryOffset() != place.Offset || f.MemoryDataSize() != place.Size) return false;
    }
  }
  return true;
}

bool TZDXTableData::PlanConditionRuns(const TScan& Scan, TZDXRecordFieldRuns& Runs,
                                      TZDXFieldsRead& Fields) {
  Fields = TZDXFieldsRead{};
  if (Scan.IndexID != -1) return false;
  bool tests = false;
  for (std::int32_t i = 0; i < Scan.Conditions.Count(); ++i) {
    const TZDXScanSearchCondition& c = *Scan.Conditions.Item(i);
    if (c.IsIndexCondition()) return false;
    if (c.Expression->IsEmpty()) continue;
    if (!c.Expression->FieldsRead(Scan.Cursor, Fields)) return false;
    tests = true;
  }
  if (!tests) return false;
  // The conditions read the cursor's layout, the runs are planned in the table's.
  const TZDXFieldDefs& table = FFieldManager->FieldDefs();
  const TZDXFieldDefs& cursor = Scan.Cursor->FieldDefs();
  for (std::int32_t i = 0; i < Fields.Count; ++i)
    if (!SameFieldPlace(table, cursor, Fields.FieldNos[static_cast<std::size_t>(i)])) return false;
  return FFieldManager->PlanFieldRuns(Fields.FieldNos.data(), Fields.Count, Runs);
}

bool TZDXTableData::IndexScan(TScan& Scan) {
  TZDXIndex* index = FIndexManager->OpenIndex(Scan.IndexID);
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.IndexID = Scan.IndexID;
  info.RecordID = Scan.CurRecordID;
  info.RecordBuffer = Scan.Buffer;
  std::optional<ScanSearchInfo> own;
  TZDXIndexSearchInfo* search = nullptr;
  if (Scan.Plan != nullptr) {
    search = Scan.Plan->SearchInfo(*index);
  } else if (Scan.KeySearch) {
    search = Scan.Cursor->ScanPlanCache()->KeySearchInfo(*index);
  } else {
    search = own.emplace(*index).get();
  }
  TZDXIndexPositionCache* cache = Scan.Cursor->IndexPositionCache();
  const std::int32_t state = FRecordManager->CacheState();
  bool continued = false;
  const TZDXScanSearchCondition* end = Scan.End();
  const bool comparable = !Scan.Start()->PartialCompare && (end == nullptr || !end->PartialCompare);
  if (!Scan.Restart && comparable && Scan.Plan != nullptr && Scan.Plan->HaveInBoundsRecord &&
      Scan.Plan->InBoundsRecordID == Scan.CurRecordID &&
      cache->Holds(Scan.IndexID, Scan.CurRecordID, state)) {
    // The current record is the one this plan's last scan found, within its
    // bounds, and the cache has its place: nothing to read or test.
    search->ContinueFrom(cache->Position, Scan.GoForward);
    continued = true;
  } else if (!Scan.Restart) {
    ReadRecord(Scan.SessionID, info, nullptr, -1);
    if (info.GetRecordResult != grrOK) return false;
    // The move that reached the current record left its place in the cursor's
    // cache: the scan goes on from there without searching for it, when the
    // record still lies on the scan's side of its start.
    // Going on from there, the records stay within the bounds until the first
    // that leaves them (the index orders by the bounds' key), so each is tested
    // instead of searching the end of the range, unless an earlier scan of the
    // kept plan found that end. Prefix compares are left to the index.
    if (cache->Holds(Scan.IndexID, Scan.CurRecordID, state) && comparable &&
        InBounds(Scan, Scan.Buffer)) {
      search->ContinueFrom(cache->Position, Scan.GoForward);
      continued = true;
    }
  }
  // A walk on a kept plan that goes on beyond its first step has the end of its
  // bounds searched once (the plan keeps it): each later step compares places in
  // the index instead of reading its record to test it.
  const bool seekEnd = continued && Scan.Plan != nullptr && !search->EndKnown() &&
                       ++Scan.Plan->StepsWithoutEnd > 1;
  const bool filter = IsFilterNeeded(Scan.Conditions, Scan.ScanConditionNo,
                                     Scan.ScanEndConditionNo, Scan.Cursor->FilterRecord);
  TZDXPageItemID recordID = Scan.CurRecordID;
  bool found = false, matched = false, restart = Scan.Restart;
  do {
    const bool bounded = !continued || seekEnd;
    const TZDXScanBounds bounds(bounded ? Scan.Start() : nullptr, bounded ? Scan.End() : nullptr);
    found = index->FindRecordByBounds(Scan.SessionID, restart, Scan.GoForward, bounds.Start(),
                                      bounds.End(), Scan.Buffer, recordID, search);
    restart = false;
    if (!found) break;
    bool read = false;
    // A scan that knows its end stops there; otherwise each record is tested.
    if (continued && !search->EndKnown()) {
      info.RecordID = recordID;
      ReadRecord(Scan.SessionID, info, nullptr, -1);
      read = true;
      if (info.GetRecordResult == grrOK && !InBounds(Scan, Scan.Buffer, true)) {
        found = false;
        break;
      }
    }
    matched = true;
    if (!Scan.BuildBitmap) {
      if (const TZDXKeyPath* pos = search->CurrentPosition())
        cache->Store(Scan.IndexID, recordID, state, *pos);
    }
    if (filter) {
      info.RecordID = recordID;
      if (!read) ReadRecord(Scan.SessionID, info, nullptr, -1);
      matched = info.GetRecordResult == grrOK &&
                IsRecordMatching(Scan.Conditions, Scan.ScanConditionNo, Scan.ScanEndConditionNo,
                                 Scan.Cursor, Scan.Buffer, recordID);
    }
    if (Scan.Bitmap != nullptr && matched) {
      if (const TZDXKeyPath* pos = search->CurrentPosition())
        Scan.Bitmap->ShowRecord(Scan.IndexID, *pos);
    }
    if (Scan.BuildBitmap) matched = false;
  } while (!matched);
  if (!found) return false;
  Scan.FoundRecordID = recordID;
  if (Scan.Plan != nullptr && comparable) {
    Scan.Plan->InBoundsRecordID = recordID;
    Scan.Plan->HaveInBoundsRecord = true;
  }
  return true;
}

bool TZDXTableData::InBounds(const TScan& Scan, const std::uint8_t* RecordBuffer, bool Ahead) {
  // The index orders by the bounds' key, so a lower bound holds for every record
  // after one that satisfied it going forward, an upper bound going backward; an
  // equality can fail either way.
  const std::int32_t behind = Scan.GoForward ? -1 : 1;
  const auto holds = [&](const TZDXScanSearchCondition* c) {
    if (c == nullptr) return true;
    if (Ahead) {
      const std::int32_t side = c->Condition == scGreater || c->Condition == scGreaterEqual ? -1
                                : c->Condition == scLower || c->Condition == scLowerEqual   ? 1
                                                                                            : 0;
      if (side == behind) return true;
    }
    return IsConditionSatisfied(*c, RecordBuffer);
  };
  return holds(Scan.Start()) && holds(Scan.End());
}

bool TZDXTableData::CrossIndexScanInPhysicalOrder(TScan& Scan) {
  TZDXScanSearchCondition& start = *Scan.Start();
  TZDXIndex* index = FIndexManager->OpenIndex(start.IndexID);
  const bool oneColumn = index->IndexDef().ColumnCount() == 1;
  const bool singleEquality = start.Condition == scEqual && !start.PartialCompare && oneColumn;
  // NULL parts of keys compare equal in a unique index, so it holds a NULL key once too.
  const bool unique = index->IndexDef().Unique() || index->IndexDef().Primary();
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = Scan.CurRecordID;
  info.RecordBuffer = Scan.Buffer;
  // A walk on one key, on the cursor's kept plan, keeps its place in the index
  // between moves: the next match is the next entry of the key.
  const bool walk = singleEquality && !Scan.BuildBitmap && Scan.Plan != nullptr;
  std::optional<ScanSearchInfo> own;
  TZDXIndexSearchInfo* search = walk ? Scan.Plan->SearchInfo(*index) : own.emplace(*index).get();
  TZDXIndexPositionCache* cache = Scan.Cursor->IndexPositionCache();
  const std::int32_t state = FRecordManager->CacheState();
  bool restart = true;
  // Whether the search stands on the current record's own entry.
  bool continued = false;
  if (!Scan.Restart && walk && Scan.Plan->HaveInBoundsRecord &&
      Scan.Plan->InBoundsRecordID == Scan.CurRecordID &&
      cache->Holds(start.IndexID, Scan.CurRecordID, state)) {
    // The current record is the match this plan's last scan found, and the table
    // has not changed since (its state is part of the plan's key): it still has
    // the key, at the place the cache holds.
    if (unique) return false;
    search->ContinueFrom(cache->Position, Scan.GoForward);
    restart = false;
    continued = true;
  } else if (!Scan.Restart && start.Condition == scEqual && oneColumn) {
    // Equal keys stand in record order in the index, so the scan can go on from
    // the current record; one that no longer has the key is searched from the
    // start instead (its own place lies outside the equal keys).
    ReadRecord(Scan.SessionID, info, nullptr, -1);
    restart = !(info.GetRecordResult == grrOK && IsConditionSatisfied(start, Scan.Buffer));
    // A unique index gives the key to no record but the current one, which a move
    // leaves behind: nothing is left to find either way, and the search from the
    // record's place in the index (three descents) would only show that.
    if (!restart && singleEquality && !Scan.BuildBitmap && unique) return false;
  }
  if (Scan.Restart && Scan.Bitmap != nullptr) InitRecordBitmap(*Scan.Bitmap, -1);
  const bool filter = IsFilterNeeded(Scan.Conditions, Scan.ScanConditionNo,
                                     Scan.ScanEndConditionNo, Scan.Cursor->FilterRecord);
  TZDXBaseRecordManager& records = *FRecordManager;
  TZDXPageItemID recordID = Scan.CurRecordID, best;
  bool haveBest = false;
  // Set when the search stopped on the match found.
  bool atBest = false;
  const TZDXScanBounds bounds(Scan.Start(), Scan.End());
  while (index->FindRecordByBounds(Scan.SessionID, restart, Scan.GoForward, bounds.Start(),
                                   bounds.End(), Scan.Buffer, recordID, search)) {
    restart = false;
    bool matched = true;
    if (filter) {
      info.RecordID = recordID;
      ReadRecord(Scan.SessionID, info, nullptr, -1);
      matched = info.GetRecordResult == grrOK &&
                IsRecordMatching(Scan.Conditions, Scan.ScanConditionNo, Scan.ScanEndConditionNo,
                                 Scan.Cursor, Scan.Buffer, recordID);
    }
    if (!matched) continue;
    // A walk on one key stops at its first match and leaves the bitmap inactive
    // (below): only a build reads what it shows.
    if (Scan.Bitmap != nullptr && (Scan.BuildBitmap || !singleEquality)) Scan.Bitmap->ShowRecord(recordID);
    if (Scan.BuildBitmap) continue;
    const auto nearer = [&](const TZDXPageItemID& id) {
      const std::int32_t c = records.CompareRecordID(id, best);
      return Scan.GoForward ? c < 0 : c > 0;
    };
    // From the current record's own entry, each entry of the key lies beyond it.
    if (!Scan.Restart && !continued) {
      const std::int32_t c = records.CompareRecordID(recordID, Scan.CurRecordID);
      if (Scan.GoForward ? c <= 0 : c >= 0) continue;
    }
    if (!haveBest || nearer(recordID)) {
      best = recordID;
      haveBest = true;
      if (singleEquality && (Scan.Restart || Scan.GoForward || continued)) {
        atBest = true;
        break;
      }
    }
  }
  if (Scan.Bitmap != nullptr && !Scan.BuildBitmap && Scan.Restart && !singleEquality)
    Scan.Bitmap->SetActive(true);
  if (Scan.BuildBitmap || !haveBest) return false;
  Scan.FoundRecordID = best;
  Scan.OnlyMatch = singleEquality && unique;
  if (walk && atBest) {
    if (const TZDXKeyPath* pos = search->CurrentPosition()) {
      cache->Store(start.IndexID, best, state, *pos);
      Scan.Plan->InBoundsRecordID = best;
      Scan.Plan->HaveInBoundsRecord = true;
    }
    // The walk's next matches stand behind this one in the index: where the engine is
    // about to read this record's page, it learns which pages come next and reads
    // those close behind with it.
    if (Scan.GoForward && records.WantsRecordsAfter(Scan.SessionID, best)) {
      std::array<TZDXPageItemID, kExpectedRecords> next;
      const std::int32_t n =
          index->NextRecordIDs(Scan.SessionID, *search, next.data(), kExpectedRecords);
      if (n > 0) records.ExpectRecords(Scan.SessionID, next.data(), n);
    }
  }
  return true;
}

bool TZDXTableData::CrossIndexScanInIndexOrder(TScan& Scan) {
  TZDXIndex* scanIndex = FIndexManager->OpenIndex(Scan.Start()->IndexID);
  TZDXIndex* order = FIndexManager->OpenIndex(Scan.IndexID);
  const ScanSearchInfo search(*scanIndex);
  std::unique_ptr<TZDXKeyPath> current = order->CreateIndexPosition();
  TZDXNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordBuffer = Scan.Buffer;
  const TZDXPageItemID cur = Scan.CurRecordID;
  if (!Scan.Restart) {
    info.RecordID = cur;
    ReadRecord(Scan.SessionID, info, nullptr, -1);
    if (info.GetRecordResult != grrOK)
      throw EZDXException(ZDXErrScanCurrentUnreadable, {Scan.IndexID, cur.PageNo, cur.PageItemNo});
    if (!(info.RecordID == cur))
      throw EZDXException(ZDXErrScanCurrentMoved, {Scan.IndexID, cur.PageNo, cur.PageItemNo});
    if (!order->GetIndexPosition(Scan.SessionID, cur, Scan.Buffer, current.get()))
      throw EZDXException(ZDXErrScanNoCurrentPosition, {Scan.IndexID, cur.PageNo, cur.PageItemNo});
  }
  if (Scan.Restart && Scan.Bitmap != nullptr) InitRecordBitmap(*Scan.Bitmap, Scan.IndexID);
  TZDXPageItemID recordID = cur, bestID;
  std::unique_ptr<TZDXKeyPath> best;
  bool restart = true;
  const TZDXScanBounds bounds(Scan.Start(), Scan.End());
  while (scanIndex->FindRecordByBounds(Scan.SessionID, restart, Scan.GoForward, bounds.Start(),
                                       bounds.End(), Scan.Buffer, recordID, search.get())) {
    restart = false;
    info.RecordID = recordID;
    ReadRecord(Scan.SessionID, info, nullptr, -1);
    if (info.GetRecordResult != grrOK ||
        !IsRecordMatching(Scan.Conditions, Scan.ScanConditionNo, Scan.ScanEndConditionNo,
                          Scan.Cursor, Scan.Buffer, recordID))
      continue;
    std::unique_ptr<TZDXKeyPath> pos = order->CreateIndexPosition();
    if (!order->GetIndexPosition(Scan.SessionID, recordID, Scan.Buffer, pos.get()))
      throw EZDXException(ZDXErrScanMatchNoPosition,
                          {Scan.IndexID, recordID.PageNo, recordID.PageItemNo});
    if (Scan.Bitmap != nullptr) Scan.Bitmap->ShowRecord(Scan.IndexID, *pos);
    if (Scan.BuildBitmap) continue;
    if (!Scan.Restart) {
      const std::int32_t c = order->CompareRecordPositionsInIndex(pos.get(), current.get());
      if (Scan.GoForward ? c <= 0 : c >= 0) continue;
    }
    if (best) {
      const std::int32_t c = order->CompareRecordPositionsInIndex(pos.get(), best.get());
      if (Scan.GoForward ? c >= 0 : c <= 0) continue;
    }
    best = std::move(pos);
    bestID = recordID;
  }
  if (Scan.Bitmap != nullptr && !Scan.BuildBitmap && Scan.Restart) Scan.Bitmap->SetActive(true);
  if (Scan.BuildBitmap || !best) return false;
  Scan.FoundRecordID = bestID;
  return true;
}

void TZDXTableData::UpdateRecordBitmap(TZDXCursor* Cursor) {
  // A restricted view is counted and numbered through its bitmap.
  if (Cursor->RecordBitmap() == nullptr)
    Cursor->SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(this));
  TZDXRecordBitmap* bitmap = Cursor->RecordBitmap();
  if (bitmap->Active() ? bitmap->Outdated() : Cursor->IsViewRestricted())
    RebuildRecordBitmap(Cursor);
}

void TZDXTableData::RebuildRecordBitmap(TZDXCursor* Cursor) {
  TableLock lock(*this);
  TZDXRecordBitmap& bitmap = *Cursor->RecordBitmap();
  bitmap.Clear();
  bitmap.SetSize(GetTotalRecordCount(SessionOf(Cursor)));
  if (FRecordManager->RecordCount() <= 0) {
    // An empty table is an empty view, and stays one until the table changes.
    InitRecordBitmap(bitmap, Cursor->IndexID());
    bitmap.SetActive(true);
    return;
  }
  zdxtable::SavedPosition position(Cursor);
  // The scan must not touch the cursor's record: it is taken away for the build.
  struct Lend {
    TZDXCursor* cursor;
    std::uint8_t* buffer;
    ~Lend() { cursor->SetCurrentRecordBuffer(buffer); }
  } lend{Cursor, Cursor->CurrentRecordBuffer()};
  Cursor->SetCurrentRecordBuffer(nullptr);
  Cursor->FirstPosition = true;
  Cursor->LastPosition = false;
  TZDXPageItemID unused;
  ScanForRecord(Cursor, nullptr, nullptr, true, true, unused, &bitmap, true);
}

bool TZDXTableData::FindRecordInBitmap(TZDXCursor* Cursor, bool Restart, bool GoForward,
                                       const TZDXPageItemID& CurRecordID,
                                       TZDXPageItemID& FoundRecordID, TZDXRecordBitmap& Bitmap,
                                       std::int32_t IndexID) {
  if (!Bitmap.IndexBased()) return Bitmap.FindRecord(Restart, GoForward, CurRecordID, FoundRecordID);
  const std::int32_t session = SessionOf(Cursor);
  TZDXKeyPath current, found;
  TZDXIndexPositionCache* cache = Cursor->IndexPositionCache();
  if (!Restart && !GetIndexPositionOfRecord(session, IndexID, CurRecordID, current, cache))
    return false;
  if (!Bitmap.FindRecord(Restart, GoForward, current, found, IndexID)) return false;
  GetRecordIDByIndexPos(session, IndexID, found, FoundRecordID);
  // The next move and the record number start from here without a search.
  cache->Store(IndexID, FoundRecordID, FRecordManager->CacheState(), found);
  return true;
}

TZDXGetRecordResult TZDXTableData::FetchRecord(TZDXCursor* Cursor,
                                               TZDXGetRecordMode GetRecordMode,
                                               bool BuildBitmap) {
  const std::int32_t session = SessionOf(Cursor);
  Cursor->NoteOnlyRecord(false);
  TZDXNavigationInfo info;
  info.RecordBuffer = Cursor->CurrentRecordBuffer();
  const bool move = GetRecordMode == grmNext || GetRecordMode == grmPrior;
  bool only = false;
  if (move && Cursor->IsViewRestricted()) {
    const bool restart = Cursor->FirstPosition || Cursor->LastPosition;
    // A scan in physical order through another index's range meets every match at
    // its first move; the bitmap it fills then serves the moves after it, each of
    // which would otherwise search all the matches again (a walk quadratic in them).
    if (Cursor->RecordBitmap() == nullptr && Cursor->IndexID() == -1)
      Cursor->SetRecordBitmapForMoves(std::make_unique<TZDXRecordBitmap>(this));
    else if (restart && Cursor->RecordBitmapForMoves())
      Cursor->DisableRecordBitmap();
    TZDXPageItemID id;
    if (!ScanForRecord(Cursor, nullptr, nullptr, restart, GetRecordMode == grmNext, id,
                       Cursor->RecordBitmap(), BuildBitmap, &only))
      return GetRecordMode == grmNext ? grrEOF : grrBOF;
    info.GetRecordMode = grmCurrent;
    info.RecordID = id;
    // The only match is read once: no walk through the pages follows that a scan
    // state made for it would serve.
    info.ScanState = only ? Cursor->RecordScanState() : ScanStateOf(Cursor, *FRecordManager);
    FRecordManager->GetRecordBuffer(session, info);
    if (info.GetRecordResult == grrOK) {
      TZDXScanPlanCache& plans = *Cursor->ScanPlanCache();
      plans.MovedToRecordID = id;
      plans.MovedToTableState = FRecordManager->CacheState();
    }
  } else {
    info.GetRecordMode = GetRecordMode;
    info.IndexID = Cursor->IndexID();
    info.RecordID = Cursor->CurrentRecordID;
    info.FirstPosition = Cursor->FirstPosition;
    info.LastPosition = Cursor->LastPosition;
    if (info.IndexID == -1) info.ScanState = ScanStateOf(Cursor, *FRecordManager);
    ReadRecord(session, info, Cursor->IndexPositionCache(), FRecordManager->CacheState());
    if (info.GetRecordResult == grrOK && Cursor->IsViewRestricted() && !IsRecordAccepted(Cursor))
      return grrError;
  }
  Cursor->CurrentRecordID = info.RecordID;
  Cursor->FirstPosition = info.FirstPosition;
  Cursor->LastPosition = info.LastPosition;
  if (only && info.GetRecordResult == grrOK) Cursor->NoteOnlyRecord(true);
  return info.GetRecordResult;
}

TZDXGetRecordResult TZDXTableData::WalkRecords(TZDXCursor* Cursor, std::uint8_t* Buffer,
                                               TZDXRecordVisitor& Visit) {
  TableLock lock(*this);
  if (Buffer == nullptr) throw EZDXException(ZDXErrScanNoRecordBuffer);
  if (FRecordManager->RecordCount() == 0) return grrEOF;
  // The moves of an unrestricted view in physical order (FetchRecord), each from
  // the record the one before reached, on the cursor's scan state.
  const std::int32_t session = SessionOf(Cursor);
  const std::int32_t bookmark = Cursor->BookmarkOffset();
  const bool marks = bookmark >= 0 && Cursor->RecordBufferSize() >= bookmark + ZDXPageItemIDSize;
  TZDXNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = Buffer;
  info.ScanState = ScanStateOf(Cursor, *FRecordManager);
  // Fields that lie one after the other alike in both layouts make one run: the
  // record converts in one copy, the same bytes the field by field conversion
  // gives.
  TZDXRecordFieldRuns whole;
  const std::int32_t fields = FFieldManager->FieldDefs().Count();
  if (fields < TZDXRecordFieldRuns::Capacity) {
    std::array<std::int32_t, TZDXRecordFieldRuns::Capacity> nos{};
    for (std::int32_t i = 0; i < fields; ++i) nos[static_cast<std::size_t>(i)] = i;
    if (FFieldManager->PlanFieldRuns(nos.data(), fields, whole) && whole.Count == 1) info.ReadRuns = &whole;
  }
  for (;;) {
    FRecordManager->GetRecordBuffer(session, info);
    if (info.GetRecordResult != grrOK) return info.GetRecordResult == grrEOF ? grrEOF : grrError;
    if (marks) WritePageItemID(Buffer + bookmark, info.RecordID);
    Visit.Visit(Buffer);
  }
}
