// TZDXTableData: the scan planner. It gathers what a wanted record must satisfy
// into one list of scan conditions, combines the conditions on one index and
// chooses the index condition (or the pair bounding a range) an index scan runs
// between, or a full scan.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordManager.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/table/ZDXBaseEngineTableInternal.h"
#include "engine/storage/table/ZDXKeptScanPlan.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

// What merging two conditions on one index does.
enum class TMerge { Keep1, Keep2, Shorter, Longer, None, Both, Keep1AsEqual };

// The decision table of CombineTwoConditions: C1's operator, C2's operator, the
// comparison c of their keys over the shorter key, and their key field counts.
TMerge Decide(TZDXSearchCondition Op1, TZDXSearchCondition Op2, std::int32_t c, std::int32_t k1,
              std::int32_t k2) {
  const auto by = [c](TMerge lt, TMerge eq, TMerge gt) { return c < 0 ? lt : c == 0 ? eq : gt; };
  using M = TMerge;
  switch (Op1) {
    case scEqual:
      switch (Op2) {
        case scEqual: return by(M::None, M::Longer, M::None);
        case scLower: return by(M::Keep1, M::None, M::None);
        case scGreater: return by(M::None, M::None, M::Keep1);
        case scLowerEqual: return by(M::Keep1, k1 >= k2 ? M::Keep1 : M::Both, M::None);
        case scGreaterEqual: return by(M::None, k1 >= k2 ? M::Keep1 : M::Both, M::Keep1);
        default: break;
      }
      break;
    case scLower:
      switch (Op2) {
        case scEqual: return by(M::None, M::None, M::Keep2);
        case scLower: return by(M::Keep1, M::Shorter, M::Keep2);
        case scGreater: return by(M::None, M::None, M::Both);
        case scLowerEqual: return by(M::Keep1, M::Keep1, M::Keep2);
        case scGreaterEqual: return by(M::None, k1 <= k2 ? M::None : M::Both, M::Both);
        default: break;
      }
      break;
    case scGreater:
      switch (Op2) {
        case scEqual: return by(M::Keep2, M::None, M::None);
        case scLower: return by(M::Both, M::None, M::None);
        case scGreater: return by(M::Keep2, M::Shorter, M::Keep1);
        case scLowerEqual: return by(M::Both, k1 <= k2 ? M::None : M::Both, M::None);
        case scGreaterEqual: return by(M::Keep2, M::Keep1, M::Keep1);
        default: break;
      }
      break;
    case scLowerEqual:
      switch (Op2) {
        case scEqual: return by(M::None, k2 >= k1 ? M::Keep2 : M::Both, M::Keep2);
        case scLower: return by(M::Keep1, M::Both, M::Keep2);
        case scGreater: return by(M::None, k2 <= k1 ? M::None : M::Both, M::Both);
        case scLowerEqual: return by(M::Keep1, M::Longer, M::Keep2);
        case scGreaterEqual: return by(M::None, k1 == k2 ? M::Keep1AsEqual : M::Both, M::Both);
        default: break;
      }
      break;
    case scGreaterEqual:
      switch (Op2) {
        case scEqual: return by(M::Keep2, k2 >= k1 ? M::Keep2 : M::Both, M::None);
        case scLower: return by(M::Both, k2 <= k1 ? M::None : M::Both, M::None);
        case scGreater: return by(M::Keep2, M::Keep2, M::Keep1);
        case scLowerEqual: return by(M::Both, k1 == k2 ? M::Keep1AsEqual : M::Both, M::None);
        case scGreaterEqual: return by(M::Keep2, M::Longer, M::Keep1);
        default: break;
      }
      break;
    default:
      break;
  }
  return M::Both;
}

// A lower bound (-1), an upper bound (1) or neither (0) in the index's order.
std::int32_t BoundSide(TZDXSearchCondition Op) {
  switch (Op) {
    case scGreater:
    case scGreaterEqual:
      return -1;
    case scLower:
    case scLowerEqual:
      return 1;
    default:
      return 0;
  }
}

bool IsStrictInequality(TZDXSearchCondition Op) { return Op == scLower || Op == scGreater; }

// Keys that match leading characters do not stand together in the index: the
// collation puts "ab", then "abc" with an accented "a", then "abd", and the accented
// one does not begin with "ab". No bound or pair of bounds brackets exactly the
// matches, so such a condition never positions a scan; every record is tested
// against it instead.
bool CanPositionScan(const TZDXScanSearchCondition& C) {
  return C.IsIndexCondition() && !C.PartialCompare;
}

// A copy for the combined list. A borrowed key stays borrowed: its owner keeps it
// for the whole search, and combining rewrites operators, never key bytes.
std::unique_ptr<TZDXScanSearchCondition> CopyCondition(const TZDXScanSearchCondition& In) {
  if (!In.ExternalKeyRecordBuffer()) {
    auto c = std::make_unique<TZDXScanSearchCondition>();
    c->Assign(In);
    return c;
  }
  auto c = std::make_unique<TZDXScanSearchCondition>(true);
  c->SetExternalKeyRecordBuffer(In.KeyRecordBuffer, In.KeyRecordBufferSize);
  c->Expression = In.Expression;
  c->Condition = In.Condition;
  c->KeyFieldCount = In.KeyFieldCount;
  c->IndexID = In.IndexID;
  c->CreatedFromExpression = In.CreatedFromExpression;
  c->KeyParts = In.KeyParts;
  c->PartialCompare = In.PartialCompare;
  c->KeyDecidesPart = In.KeyDecidesPart;
  c->NullKeysDecided = In.NullKeysDecided;
  c->RefusesNullKeys = In.RefusesNullKeys;
  return c;
}

}  // namespace

TZDXIndex* TZDXTableData::IndexOrRaise(std::int32_t IndexID, const TZDXError& Error) {
  if (!FIndexManager) throw EZDXException(Error);
  try {
    return FIndexManager->OpenIndex(IndexID);
  } catch (const EZDXException&) {
    throw EZDXException(Error);
  }
}

void TZDXTableData::BuildScanConditions(TZDXCursor* Cursor,
                                        TZDXScanSearchConditionArray& Conditions,
                                        const TZDXScanSearchCondition* KeyCondition,
                                        TZDXExpression* SearchExpression, bool GoForward) {
  if (KeyCondition != nullptr) {
    if (KeyCondition->IndexID == -1) throw EZDXException(ZDXErrScanKeySearchNoIndex);
    Conditions.AddCondition(*KeyCondition);
  }
  if (SearchExpression != nullptr) Conditions.AddExpression(SearchExpression);
  if (Cursor->FilterExpression() != nullptr) Conditions.AddExpression(Cursor->FilterExpression());
  if (Cursor->SQLFilterExpression() != nullptr)
    Conditions.AddExpression(Cursor->SQLFilterExpression());
  // The cursor's range and DISTINCT keys outlive the search and no step of it
  // writes into a bound's key (only equalities are extended): the bounds borrow
  // the cursor's buffers instead of copying them on every move.
  const auto addBound = [&](TZDXSearchCondition Op, std::uint8_t* Key, std::int32_t Size,
                            std::int32_t FieldCount) {
    auto c = std::make_unique<TZDXScanSearchCondition>(true);
    c->Condition = Op;
    c->SetExternalKeyRecordBuffer(Key, Size);
    c->KeyFieldCount = FieldCount;
    c->IndexID = Cursor->IndexID();
    Conditions.AddOwned(std::move(c));
  };
  if (Cursor->IsRangeApplied()) {
    if (Cursor->RangeStartBuffer() != nullptr)
      addBound(Cursor->RangeStartExclusive() ? scGreater : scGreaterEqual,
               Cursor->RangeStartBuffer(), Cursor->KeyBufferSize(),
               Cursor->RangeStartKeyFieldCount());
    if (Cursor->RangeEndBuffer() != nullptr)
      addBound(Cursor->RangeEndExclusive() ? scLower : scLowerEqual, Cursor->RangeEndBuffer(),
               Cursor->KeyBufferSize(), Cursor->RangeEndKeyFieldCount());
  }
  if (Cursor->IsDistinctApplied() && Cursor->DistinctRecordBuffer() != nullptr &&
      !Cursor->FirstPosition && !Cursor->LastPosition)
    addBound(GoForward ? scGreater : scLower, Cursor->DistinctRecordBuffer(),
             Cursor->RecordBufferSize(), Cursor->DistinctFieldCount());
}

bool TZDXTableData::CanCombineConditions(const TZDXScanSearchCondition& C1,
                                         const TZDXScanSearchCondition& C2) {
  // The merging rules compare whole keys; a prefix is not ordered like one.
  if (C1.PartialCompare || C2.PartialCompare) return false;
  if (C1.Condition == scEqual && IsStrictInequality(C2.Condition))
    return C1.KeyFieldCount >= C2.KeyFieldCount;
  if (C2.Condition == scEqual && IsStrictInequality(C1.Condition))
    return C2.KeyFieldCount >= C1.KeyFieldCount;
  return true;
}

void TZDXTableData::CombineTwoConditions(TZDXScanSearchCondition& C1,
                                         const TZDXScanSearchCondition& C2, bool& Merged,
                                         bool& NoRecords) {
  Merged = false;
  NoRecords = false;
  if (C1.Condition == scNone || C2.Condition == scNone) return;
  const std::int32_t k1 = C1.KeyFieldCount, k2 = C2.KeyFieldCount;
  const std::int32_t c = FIndexManager->OpenIndex(C1.IndexID)
                             ->CompareRecordBuffersByIndex(C1.KeyRecordBuffer, C2.KeyRecordBuffer,
                                                           std::min(k1, k2));
  switch (Decide(C1.Condition, C2.Condition, c, k1, k2)) {
    case TMerge::Keep1:
      Merged = true;
      break;
    case TMerge::Keep2:
      C1.Assign(C2);
      Merged = true;
      break;
    case TMerge::Shorter:
      if (k2 < k1) C1.Assign(C2);
      Merged = true;
      break;
    case TMerge::Longer:
      if (k2 > k1) C1.Assign(C2);
      Merged = true;
      break;
    case TMerge::Keep1AsEqual:
      C1.Condition = scEqual;
      Merged = true;
      break;
    case TMerge::None:
      NoRecords = true;
      break;
    case TMerge::Both:
      break;
  }
}

bool TZDXTableData::ConditionsEqual(const TZDXScanSearchCondition& C1,
                                    const TZDXScanSearchCondition& C2) {
  if (C1.IndexID != C2.IndexID || C1.Condition != C2.Condition || C1.Condition == scNone ||
      C1.KeyFieldCount != C2.KeyFieldCount || C1.PartialCompare != C2.PartialCompare)
    return false;
  return FIndexManager->OpenIndex(C1.IndexID)
             ->CompareRecordBuffersByIndex(C1.KeyRecordBuffer, C2.KeyRecordBuffer,
                                           C1.KeyFieldCount) == 0;
}

void TZDXTableData::RemoveDuplicateConditions(TZDXScanSearchConditionArray& Conditions) {
  std::int32_t i = 0;
  while (i < Conditions.Count() && Conditions.Count() > 1) {
    bool duplicate = false;
    for (std::int32_t j = i + 1; j < Conditions.Count() && !duplicate; ++j)
      duplicate = ConditionsEqual(*Conditions.Item(i), *Conditions.Item(j));
    if (duplicate)
      Conditions.Delete(i);
    else
      ++i;
  }
}

void TZDXTableData::CombineConditions(TZDXScanSearchConditionArray& Conditions, bool& NoRecords) {
  NoRecords = false;
  std::vector<std::int32_t> ids;
  bool shared = false;
  for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
    const TZDXScanSearchCondition& c = *Conditions.Item(i);
    if (!c.IsIndexCondition()) continue;
    if (std::find(ids.begin(), ids.end(), c.IndexID) == ids.end())
      ids.push_back(c.IndexID);
    else
      shared = true;
  }
  // Conditions on indexes of their own neither merge nor repeat one another: the
  // list becomes what the copies below would make, its index conditions first.
  if (!shared) {
    Conditions.PutIndexConditionsFirst();
    return;
  }
  // The input stays untouched until the new list is complete.
  TZDXScanSearchConditionArray combined;
  for (const std::int32_t id : ids) {
    for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
      const TZDXScanSearchCondition& in = *Conditions.Item(i);
      if (!in.IsIndexCondition() || in.IndexID != id) continue;
      bool anyMerged = false;
      for (std::int32_t j = 0; j < combined.Count(); ++j) {
        TZDXScanSearchCondition& have = *combined.Item(j);
        if (have.IndexID != id || !CanCombineConditions(have, in)) continue;
        bool merged = false;
        CombineTwoConditions(have, in, merged, NoRecords);
        if (NoRecords) return;
        anyMerged = anyMerged || merged;
      }
      if (!anyMerged) combined.AddOwned(CopyCondition(in));
    }
  }
  RemoveDuplicateConditions(combined);
  for (std::int32_t i = 0; i < Conditions.Count(); ++i)
    if (!Conditions.Item(i)->IsIndexCondition())
      combined.AddOwned(CopyCondition(*Conditions.Item(i)));
  Conditions.Swap(combined);
}

bool TZDXTableData::IsUniqueKeyIndex(std::int32_t IndexID) {
  const auto* def =
      static_cast<const TZDXIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
  if (def == nullptr || def->ColumnCount() != 1) return false;
  if (def->Unique() || def->Primary()) return true;
  const TZDXFieldDefs& fields = FFieldManager->FieldDefs();
  const std::int32_t no = fields.GetDefNumberByName(def->GetIndexColumn(0)->FieldName);
  return no >= 0 && IsAutoincAdvancedFieldType(fields.GetDef(no)->AdvancedFieldType());
}

TZDXKeptScanPlan* TZDXTableData::KeptScanPlanOf(TZDXCursor* Cursor) {
  TZDXKeptScanPlan* kept = Cursor->KeptScanPlan();
  if (kept == nullptr || Cursor->SQLFilterExpression() == nullptr ||
      Cursor->FilterExpression() != nullptr || Cursor->FilterRecord || Cursor->IsRangeApplied() ||
      Cursor->IsDistinctApplied())
    return nullptr;
  return kept;
}

TZDXScanPlanMadeFor TZDXTableData::KeptScanPlanFor(TZDXCursor* Cursor, bool GoForward) const {
  TZDXScanPlanMadeFor f;
  f.Table = this;
  f.FieldDefsVersion = FFieldManager->FieldDefsVersion();
  f.IndexDefsVersion = FIndexManager->DefsVersion();
  f.SessionID = zdxtable::SessionOf(Cursor);
  f.OrderIndexID = Cursor->IndexID();
  f.GoForward = GoForward;
  return f;
}

bool TZDXTableData::RedrawKeptScanPlan(TZDXKeptScanPlan& Kept, TZDXCursor* Cursor,
                                       TZDXScanSearchConditionArray& Conditions) {
  auto* def =
      static_cast<TZDXIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(Kept.IndexID()));
  if (def == nullptr) return false;
  TZDXExpression* filter = Cursor->SQLFilterExpression();
  Kept.TakeSpare(Conditions);
  if (Conditions.Count() != 2) {
    Conditions.Clear();
    Conditions.AddOwned(std::make_unique<TZDXScanSearchCondition>());
    Conditions.AddExpression(filter);
  }
  TZDXScanSearchCondition& start = *Conditions.Item(0);
  Conditions.Item(1)->Expression = filter;
  if (!filter->RedrawIndexScanCondition(*def, Kept.Parts(), start, zdxtable::SessionOf(Cursor)) ||
      start.Condition != Kept.Condition() || !CanPositionScan(start)) {
    // Nothing of the failed drawing is read again: the objects wait for the next.
    Kept.KeepSpare(Conditions);
    Conditions.Clear();
    return false;
  }
  return true;
}

void TZDXTableData::KeepScanPlan(TZDXKeptScanPlan& Kept, const TZDXScanPlanMadeFor& For,
                                 bool ValueFree, const TZDXScanSearchConditionArray& Conditions,
                                 std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo,
                                 TZDXCursor* Cursor) {
  Kept.Forget();
  // The one choice no key value has a say in: a unique key's equality drawn from
  // the filter, the filter beside it (ChooseObviousScan takes the first such
  // condition whatever the keys are).
  if (!ValueFree || ScanConditionNo != 0 || ScanEndConditionNo != -1 || Conditions.Count() != 2)
    return;
  const TZDXScanSearchCondition& start = *Conditions.Item(0);
  const TZDXScanSearchCondition& filter = *Conditions.Item(1);
  TZDXExpression* sql = Cursor->SQLFilterExpression();
  if (!start.IsIndexCondition() || !start.CreatedFromExpression || !CanPositionScan(start) ||
      start.Condition != scEqual || !IsUniqueKeyIndex(start.IndexID) || filter.Expression != sql)
    return;
  std::vector<std::int32_t> parts;
  if (!sql->IndexPartNumbers(start, parts)) return;
  Kept.Keep(For, start.IndexID, start.Condition, parts);
}

bool TZDXTableData::ChooseObviousScan(TZDXScanSearchConditionArray& Conditions,
                                      std::int32_t IndexID, std::int32_t& ScanConditionNo,
                                      std::int32_t& ScanEndConditionNo) {
  ScanConditionNo = -1;
  ScanEndConditionNo = -1;
  std::int32_t indexConditions = 0, only = -1;
  for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
    const TZDXScanSearchCondition& c = *Conditions.Item(i);
    if (!CanPositionScan(c)) continue;
    if (c.Condition == scEqual && IsUniqueKeyIndex(c.IndexID)) {
      ScanConditionNo = i;
      return true;
    }
    ++indexConditions;
    only = i;
  }
  if (indexConditions == 1 && Conditions.Item(only)->IndexID == IndexID) {
    ScanConditionNo = only;
    return true;
  }
  // A lower and an upper bound on the cursor's own index (a range, or a range with
  // a key search) bound the scan in the order the view is read: nothing cheaper can
  // be had, and the estimates would cost more than they save on every move.
  if (indexConditions == 2 && IndexID != -1) {
    std::int32_t first = -1;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
      const TZDXScanSearchCondition& c = *Conditions.Item(i);
      if (!CanPositionScan(c)) continue;
      if (c.IndexID != IndexID) return false;
      if (first == -1) {
        first = i;
      } else if (BoundSide(Conditions.Item(first)->Condition) * BoundSide(c.Condition) < 0) {
        ScanConditionNo = first;
        ScanEndConditionNo = i;
        return true;
      }
    }
  }
  return false;
}

double TZDXTableData::IndexScanCost(std::int32_t SessionID,
                                    TZDXScanSearchConditionArray& Conditions,
                                    std::int32_t IndexID, std::int32_t Start, std::int32_t End,
                                    const TZDXFilterRecordCallback& FilterRecord) {
  TZDXScanSearchCondition& s = *Conditions.Item(Start);
  TZDXScanSearchCondition& e = *Conditions.Item(End);
  TZDXIndex* index = IndexOrRaise(s.IndexID, ZDXErrScanCostNoIndex);
  const double a = static_cast<double>(
      index->GetApproxRangeRecordCountByBounds(SessionID, FRecordManager->RecordCount(),
                                               BoundOf(s), BoundOf(e)));
  const double entry = index->GetEntrySize();
  const double page = std::max<double>(FPageManager->PageDataSize(), 1.0);
  double cost = a * entry / page;
  if (IndexID != -1 && s.IndexID != IndexID) {
    // Through another index than the view's, the scan meets the matches in that
    // index's order, reads each (its key finds its place) and searches its place in
    // the view's index, a descent, to compare the places; and it goes through all
    // of them at every move, where a scan in the view's order stops at the next
    // match. Each match costs a read and a descent at places of their own, counted
    // as the full scan in the view's order counts its records (FullScanCost: a read
    // each), not as a share of a page.
    return cost + 2.0 * a;
  }
  // The matches are read for the view: the pages holding them, each once when they
  // are met in page order (their share of the table's pages, the matches spread
  // over them at random). A range over much of the table reads nearly every page
  // this way, one at a time, where a full scan reads them in runs.
  const double record = FFieldManager->FieldDefs().GetDiskRecordBufferSize();
  const double pages = static_cast<double>(FRecordManager->RecordCount()) * record / page;
  if (a > 0.0) cost += pages > 1.0 ? pages * -std::expm1(a * std::log1p(-1.0 / pages)) : pages;
  bool readsRecords;
  {
    TZDXExtractedConditions extracted(Conditions, Start, End == Start ? -1 : End);
    readsRecords = IsFilterNeeded(Conditions, Start, End == Start ? -1 : End, FilterRecord);
  }
  if (readsRecords) cost += record / page * a;
  return cost;
}

double TZDXTableData::FullScanCost(std::int32_t SessionID, std::int32_t IndexID,
                                   const TZDXPageItemID& CurRecordID) {
  const double rest = static_cast<double>(FRecordManager->RecordCount() -
                                          FRecordManager->GetApproximateRecNo(SessionID, CurRecordID));
  if (IndexID != -1) return rest;
  const double page = std::max<double>(FPageManager->PageDataSize(), 1.0);
  return rest * FFieldManager->FieldDefs().GetDiskRecordBufferSize() / page;
}

void TZDXTableData::ChooseCheapestScan(std::int32_t SessionID,
                                       TZDXScanSearchConditionArray& Conditions,
                                       std::int32_t IndexID, const TZDXPageItemID& CurRecordID,
                                       const TZDXFilterRecordCallback& FilterRecord,
                                       std::int32_t& ScanConditionNo,
                                       std::int32_t& ScanEndConditionNo) {
  ScanConditionNo = -1;
  ScanEndConditionNo = -1;
  double best = static_cast<double>(FRecordManager->RecordCount());
  for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
    const TZDXScanSearchCondition& s = *Conditions.Item(i);
    if (!CanPositionScan(s)) continue;
    std::int32_t end = i;
    // Two conditions on one index bound a range only as a lower and an upper
    // bound; any other pair (an equality beside a bound it could not absorb, two
    // bounds on one side) would let the scan pass records the second excludes.
    if (i + 1 < Conditions.Count()) {
      const TZDXScanSearchCondition& n = *Conditions.Item(i + 1);
      if (CanPositionScan(n) && n.IndexID == s.IndexID &&
          BoundSide(s.Condition) * BoundSide(n.Condition) < 0)
        end = i + 1;
    }
    const double cost = IndexScanCost(SessionID, Conditions, IndexID, i, end, FilterRecord);
    if (cost < best) {
      best = cost;
      ScanConditionNo = i;
      ScanEndConditionNo = end == i ? -1 : end;
    }
    i = end;
  }
  if (ScanConditionNo != -1 && FPageManager->PageDataSize() != 0 &&
      FullScanCost(SessionID, IndexID, CurRecordID) < best) {
    ScanConditionNo = -1;
    ScanEndConditionNo = -1;
  }
}

bool TZDXTableData::ChooseScanConditions(
    std::int32_t SessionID, TZDXScanSearchConditionArray& Conditions, std::int32_t IndexID,
    const TZDXPageItemID& CurRecordID, bool GoForward, const TZDXFilterRecordCallback& FilterRecord,
    std::int32_t& ScanConditionNo, std::int32_t& ScanEndConditionNo) {
  bool anywhere = true;
  if (!ChooseObviousScan(Conditions, IndexID, ScanConditionNo, ScanEndConditionNo)) {
    for (std::int32_t i = 0; i < Conditions.Count() && anywhere; ++i)
      anywhere = !CanPositionScan(*Conditions.Item(i));
    ChooseCheapestScan(SessionID, Conditions, IndexID, CurRecordID, FilterRecord, ScanConditionNo,
                       ScanEndConditionNo);
  }
  if (ScanConditionNo == -1 || ScanEndConditionNo == -1) return anywhere;
  TZDXIndex* index = IndexOrRaise(Conditions.Item(ScanConditionNo)->IndexID, ZDXErrScanOrderNoIndex);
  const std::int32_t c = index->CompareScanBounds(BoundOf(*Conditions.Item(ScanConditionNo)),
                                                  BoundOf(*Conditions.Item(ScanEndConditionNo)));
  if (GoForward ? c > 0 : c < 0) std::swap(ScanConditionNo, ScanEndConditionNo);
  return anywhere;
}

bool TZDXTableData::IsConditionSatisfied(const TZDXScanSearchCondition& Condition,
                                         const std::uint8_t* RecordBuffer) {
  if (Condition.Condition == scNone) return false;
  const std::int32_t c =
      FIndexManager->OpenIndex(Condition.IndexID)
          ->CompareRecordBufferWithKey(RecordBuffer, Condition.KeyRecordBuffer,
                                       Condition.KeyFieldCount, Condition.PartialCompare);
  switch (Condition.Condition) {
    case scEqual: return c == 0;
    case scLower: return c < 0;
    case scGreater: return c > 0;
    case scLowerEqual: return c <= 0;
    case scGreaterEqual: return c >= 0;
    default: return false;
  }
}

bool TZDXTableData::IsFilterNeeded(const TZDXScanSearchConditionArray& Conditions,
                                   std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo,
                                   const TZDXFilterRecordCallback& FilterRecord) {
  if (FilterRecord) return true;
  for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
    if (i == ScanConditionNo || i == ScanEndConditionNo) continue;
    const TZDXScanSearchCondition& c = *Conditions.Item(i);
    if (c.IsIndexCondition() ? !c.CreatedFromExpression : !c.Expression->IsEmpty()) return true;
  }
  return false;
}
