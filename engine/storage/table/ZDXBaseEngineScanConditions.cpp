/*
 * Manages the list of scan conditions a table search builds, and the cache that keeps a cursor's
 * chosen plan. Each condition owns its key buffer unless it is marked external, in which case it
 * only borrows one. Assign deep-copies keys, so list items never share key bytes. The list lets
 * expressions draw index conditions, extend them over multi-column indexes, drop the unchosen
 * drawn ones, and move the chosen ones' nodes out of and back into their expressions;
 * TZDXExtractedConditions ties that removal to a scope. TZDXScanPlanCache stores a finished list
 * with copies of its range keys and answers whether a later scan may reuse it.
 */
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXStorageErrors.h"

// Only an owned buffer is freed; a borrowed one is just forgotten. Either way the condition is
// left with no key and size 0. The external flag itself is not reset here, so callers that switch
// ownership set it afterwards.
void TZDXScanSearchCondition::ClearKeyRecordBuffer() {
  if (KeyRecordBuffer != nullptr && !FExternalKeyRecordBuffer)
    MemoryManager.FreeAndNillMem(KeyRecordBuffer);
  KeyRecordBuffer = nullptr;
  KeyRecordBufferSize = 0;
}

// Clearing first frees an owned old buffer or drops a borrowed one, and the new buffer is then
// marked as owned. A Size of 0 or less still allocates one byte so the pointer is non-null, while
// KeyRecordBufferSize records the Size asked for.
std::uint8_t* TZDXScanSearchCondition::AllocateKeyRecordBuffer(std::int32_t Size) {
  ClearKeyRecordBuffer();
  FExternalKeyRecordBuffer = false;
  KeyRecordBuffer = MemoryManager.AllocMemAs<std::uint8_t>(Size > 0 ? Size : 1);
  KeyRecordBufferSize = Size;
  return KeyRecordBuffer;
}

// Only an owned buffer whose recorded size is exactly Size is reused; a borrowed buffer is never
// written, so it is replaced by a new owned one. Example: owned size 40 and Size 40 gives the same
// pointer, zeroed; Size 48 gives a new buffer.
std::uint8_t* TZDXScanSearchCondition::ReuseKeyRecordBuffer(std::int32_t Size) {
  if (KeyRecordBuffer == nullptr || FExternalKeyRecordBuffer || KeyRecordBufferSize != Size)
    return AllocateKeyRecordBuffer(Size);
  // Clamping to 1 matches the single byte AllocateKeyRecordBuffer gives for sizes of 0 or less.
  std::memset(KeyRecordBuffer, 0, static_cast<std::size_t>(Size > 0 ? Size : 1));
  return KeyRecordBuffer;
}

// Any owned buffer is freed before the borrowed one is installed; a later clear or the destructor
// will not free Buffer.
void TZDXScanSearchCondition::SetExternalKeyRecordBuffer(std::uint8_t* Buffer, std::int32_t Size) {
  ClearKeyRecordBuffer();
  FExternalKeyRecordBuffer = true;
  KeyRecordBuffer = Buffer;
  KeyRecordBufferSize = Size;
}

void TZDXScanSearchCondition::Assign(const TZDXScanSearchCondition& Source) {
  // The early return matters because ClearKeyRecordBuffer would otherwise free the very bytes
  // about to be copied.
  if (&Source == this) return;
  ClearKeyRecordBuffer();
  // The copy always owns its key, even when Source only borrows its buffer.
  FExternalKeyRecordBuffer = false;
  if (Source.KeyRecordBuffer != nullptr) {
    AllocateKeyRecordBuffer(Source.KeyRecordBufferSize);
    if (Source.KeyRecordBufferSize > 0)
      std::memcpy(KeyRecordBuffer, Source.KeyRecordBuffer,
                  static_cast<std::size_t>(Source.KeyRecordBufferSize));
  }
  // Expression and the KeyParts pointers are copied as pointers, so both conditions refer to the
  // same expressions and nodes.
  Expression = Source.Expression;
  Condition = Source.Condition;
  KeyFieldCount = Source.KeyFieldCount;
  IndexID = Source.IndexID;
  CreatedFromExpression = Source.CreatedFromExpression;
  KeyParts = Source.KeyParts;
  PartialCompare = Source.PartialCompare;
  KeyDecidesPart = Source.KeyDecidesPart;
  NullKeysDecided = Source.NullKeysDecided;
  RefusesNullKeys = Source.RefusesNullKeys;
}

// The expression pointer is stored as is; the item does not delete it.
void TZDXScanSearchConditionArray::AddExpression(TZDXExpression* Expression) {
  auto item = std::make_unique<TZDXScanSearchCondition>();
  item->Expression = Expression;
  FItems.push_back(std::move(item));
}

void TZDXScanSearchConditionArray::AddCondition(const TZDXScanSearchCondition& ScanSearchCondition) {
  // A condition with neither an expression nor an index is refused, reporting its index and the
  // list's current count.
  if (ScanSearchCondition.Expression == nullptr && ScanSearchCondition.IndexID == -1)
    throw EZDXException(ZDXErrScanInvalidCondition, {ScanSearchCondition.IndexID, Count()});
  auto item = std::make_unique<TZDXScanSearchCondition>();
  item->Assign(ScanSearchCondition);
  FItems.push_back(std::move(item));
}

// Takes ownership of the item without copying it, unlike AddCondition.
void TZDXScanSearchConditionArray::AddOwned(std::unique_ptr<TZDXScanSearchCondition> Item) {
  FItems.push_back(std::move(Item));
}

void TZDXScanSearchConditionArray::Delete(std::int32_t ItemNo) {
  // The range is checked first, then a null slot. Erasing shifts later items down by one, so item
  // numbers a caller holds past ItemNo must be adjusted, as
  // RemoveUnusedConditionsCreatedFromExpressions does.
  if (ItemNo < 0 || ItemNo >= Count())
    throw EZDXException(ZDXErrScanInvalidItemNo, {ItemNo, Count()});
  if (!FItems[ItemNo]) throw EZDXException(ZDXErrScanEmptyItem);
  FItems.erase(FItems.begin() + ItemNo);
}

void TZDXScanSearchConditionArray::PutIndexConditionsFirst() {
  // A few items: each index condition moves in front of the expressions before it
  // (no buffer, as a stable partition might take).
  const auto first = FItems.begin();
  // placed counts the index conditions already moved to the front. Example: [E1, I1, E2, I2] at
  // i=1 rotates I1 to slot 0, giving [I1, E1, E2, I2]; at i=3 it rotates I2 to slot 1, giving [I1,
  // I2, E1, E2], with both groups in their earlier order.
  std::ptrdiff_t placed = 0;
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(FItems.size()); ++i)
    if (FItems[static_cast<std::size_t>(i)]->IsIndexCondition()) std::rotate(first + placed++, first + i, first + i + 1);
}

void TZDXScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(
    TZDXIndexDefs& IndexDefs, std::int32_t SessionID) {
  // Only the items present now draw: the drawn ones are appended behind them.
  const std::int32_t n = Count();
  bool anyExpression = false;
  for (std::int32_t i = 0; i < n; ++i) {
    if (FItems[i]->Expression == nullptr) continue;
    anyExpression = true;
    // The expression appends the conditions it draws to this same list, past n, so they are not
    // visited by this loop.
    FItems[i]->Expression->CreateIndexScanConditions(IndexDefs, *this, SessionID);
  }
  // Without an expression item no condition can be extended, so the second pass is skipped.
  if (!anyExpression) return;
  // Covers every index condition in the list, both the newly drawn ones and those added directly.
  for (std::int32_t i = 0; i < Count(); ++i) {
    TZDXScanSearchCondition& c = *FItems[i];
    // A borrowed key is its owner's and is never written here (bounds of a range
    // or DISTINCT are not equalities and would not be extended anyway).
    if (c.Expression != nullptr || c.ExternalKeyRecordBuffer()) continue;
    auto* def = static_cast<TZDXIndexDef*>(IndexDefs.GetDefByObjectId(c.IndexID));
    // Single-column indexes, and IDs with no def, have nothing to extend.
    if (def == nullptr || def->ColumnCount() < 2) continue;
    // Each extension restarts with the first expression; an expression extends
    // by at most one column per offer, so this ends after ColumnCount rounds.
    bool extended = true;
    while (extended) {
      extended = false;
      for (std::int32_t j = 0; j < Count() && !extended; ++j)
        if (FItems[j]->Expression != nullptr)
          extended = FItems[j]->Expression->ExtendMultiFieldIndexCondition(c, *def);
    }
  }
}

void TZDXScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(
    std::int32_t& ScanConditionNo, std::int32_t& ScanEndConditionNo) {
  // i advances only when the item is kept; after Delete, the next item has slid into slot i.
  // Example: [E0, D1, D2, D3] with ScanConditionNo 3 deletes D1 (3 becomes 2), then D2 (2 becomes
  // 1), and keeps D3, giving [E0, D3] with ScanConditionNo 1.
  for (std::int32_t i = 0; i < Count();) {
    if (!FItems[i]->CreatedFromExpression || i == ScanConditionNo || i == ScanEndConditionNo) {
      ++i;
      continue;
    }
    Delete(i);
    // Chosen numbers above the deleted slot follow their items down; -1 is never changed.
    if (ScanConditionNo > i) --ScanConditionNo;
    if (ScanEndConditionNo > i) --ScanEndConditionNo;
  }
}

void TZDXScanSearchConditionArray::ExtractChosenConditionsFromExpressions(
    std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo) {
  // Passes the chosen numbers as given, without the GuaranteedByIndex check that
  // TZDXExtractedConditions applies.
  for (std::int32_t i = 0; i < Count(); ++i)
    if (FItems[i]->Expression != nullptr)
      FItems[i]->Expression->RemoveExtractedNodes(*this, ScanConditionNo, ScanEndConditionNo);
}

void TZDXScanSearchConditionArray::ReturnExtractedConditionsToExpressions(
    std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo) {
  // An ItemCount of -1 gives nodes back to every expression.
  ReturnExtractedNodes(ScanConditionNo, ScanEndConditionNo, -1);
}

void TZDXScanSearchConditionArray::ReturnExtractedNodes(std::int32_t ScanConditionNo,
                                                        std::int32_t ScanEndConditionNo,
                                                        std::int32_t ItemCount) {
  // among limits the return to expressions held by the first ItemCount items, the ones whose nodes
  // were removed; with ItemCount below 0, every expression qualifies.
  const auto among = [&](const TZDXExpression* e) {
    if (ItemCount < 0) return true;
    for (std::int32_t i = 0; i < ItemCount && i < Count(); ++i)
      if (FItems[i]->Expression == e) return true;
    return false;
  };
  for (const std::int32_t no : {ScanConditionNo, ScanEndConditionNo}) {
    // An unchosen end (-1) or a number past the list is skipped.
    if (no < 0 || no >= Count()) continue;
    if (no == ScanEndConditionNo && ScanEndConditionNo == ScanConditionNo) break;
    const TZDXScanSearchCondition& c = *FItems[no];
    // Each key part's node goes back to the expression it was drawn from, in key order.
    for (std::size_t k = 0; k < c.KeyParts.size(); ++k) {
      const TZDXKeyParts::TPart& part = c.KeyParts[k];
      if (among(part.Expression)) part.Expression->AddNode(part.Node);
    }
  }
}

std::int32_t TZDXScanSearchConditionArray::GuaranteedByIndex(std::int32_t ItemNo,
                                                             std::int32_t OtherNo) const {
  // An out-of-range item, including -1, guarantees nothing.
  if (ItemNo < 0 || ItemNo >= Count()) return -1;
  const TZDXScanSearchCondition& c = *FItems[ItemNo];
  // Conditions not drawn from an expression have no nodes to remove, and equalities are always
  // guaranteed, so both cases return ItemNo.
  if (!c.CreatedFromExpression || c.Condition == scEqual) return ItemNo;
  // A key that does not decide its comparison, or one that compares texts as prefixes, leaves the
  // comparison in its expression to be tested.
  if (!c.KeyDecidesPart || c.PartialCompare) return -1;
  if (c.NullKeysDecided) return ItemNo;
  // The other end of the range, on the same index, keeps the NULLs out.
  if (OtherNo < 0 || OtherNo >= Count() || OtherNo == ItemNo) return -1;
  const TZDXScanSearchCondition& o = *FItems[OtherNo];
  return o.IsIndexCondition() && o.IndexID == c.IndexID && o.RefusesNullKeys && !o.PartialCompare
             ? ItemNo
             : -1;
}

// start_ and end_ are each checked with the other end as partner, so either bound can be the one
// that keeps NULLs out for the other.
TZDXExtractedConditions::TZDXExtractedConditions(TZDXScanSearchConditionArray& Conditions,
                                                 std::int32_t ScanConditionNo,
                                                 std::int32_t ScanEndConditionNo)
    : conditions_(Conditions),
      start_(Conditions.GuaranteedByIndex(ScanConditionNo, ScanEndConditionNo)),
      end_(Conditions.GuaranteedByIndex(ScanEndConditionNo, ScanConditionNo)) {
  // Nothing an index guarantees: no node leaves, and a scan that stops at every
  // match sets this up once per match, so it costs nothing then.
  if (start_ == -1 && end_ == -1) return;
  // Expression by expression, so that a failure gives back exactly what left.
  for (; done_ < conditions_.Count(); ++done_) {
    // done_ counts every item processed so far, including those without an expression.
    TZDXExpression* e = conditions_.Item(done_)->Expression;
    if (e == nullptr) continue;
    try {
      e->RemoveExtractedNodes(conditions_, start_, end_);
    } catch (...) {
      // Only the first done_ items' expressions get their nodes back; the item that raised sits at
      // done_ and is not included.
      conditions_.ReturnExtractedNodes(start_, end_, done_);
      throw;
    }
  }
}

TZDXExtractedConditions::~TZDXExtractedConditions() {
  // Skips the same case the constructor skipped; otherwise done_ equals Count after a completed
  // constructor, so every expression gets its nodes back.
  if (start_ == -1 && end_ == -1) return;
  conditions_.ReturnExtractedNodes(start_, end_, done_);
}

TZDXScanPlanCache::TZDXScanPlanCache() = default;

TZDXScanPlanCache::~TZDXScanPlanCache() {
  FreeBuffer();
}

// The range bytes, Key and chosen numbers are kept, but Holds fails until the next Store; the
// plan's search info is dropped along with the conditions.
void TZDXScanPlanCache::Invalidate() {
  FValid = false;
  HaveInBoundsRecord = false;
  StepsWithoutEnd = 0;
  RecordTest.Clear();
  Conditions.Clear();
  FSearchInfo.reset();
}

void TZDXScanPlanCache::Renew() {
  // EndKeySearch only detaches the borrowed key, so the key search item is kept for reuse; FBuffer
  // is not touched.
  Invalidate();
  InBoundsRecordID = TZDXPageItemID();
  MovedToRecordID = TZDXPageItemID();
  MovedToTableState = -1;
  Key = TKey();
  ScanConditionNo = -1;
  ScanEndConditionNo = -1;
  NoRecords = false;
  Busy = false;
  Stores = 0;
  FRangeStart.clear();
  FRangeEnd.clear();
  EndKeySearch();
  FKeySearchInfo.reset();
}

namespace {

// A kept search info made ready for the next scan (made on first use).
TZDXIndexSearchInfo* ReadyForScan(std::unique_ptr<TZDXIndexSearchInfo>& Kept, TZDXIndex& Index,
                                  bool KeepEnd) {
  // The search info is created from Index on first use, and later calls reset the kept one; Index
  // is used only for the creation.
  if (!Kept)
    Kept = Index.CreateSearchInfo();
  else if (KeepEnd)
    Kept->ResetKeepingEnd();
  else
    Kept->Reset();
  return Kept.get();
}

}  // namespace

TZDXIndexSearchInfo* TZDXScanPlanCache::SearchInfo(TZDXIndex& Index) {
  // Keeping the end lets a scan of the same plan reuse the end an earlier scan found.
  return ReadyForScan(FSearchInfo, Index, true);
}

TZDXScanSearchConditionArray& TZDXScanPlanCache::KeySearch(const TZDXScanSearchCondition& Key) {
  // The single item is created once with an external buffer, so it never frees the key it borrows.
  if (FKeySearch.Count() == 0) FKeySearch.AddOwned(std::make_unique<TZDXScanSearchCondition>(true));
  TZDXScanSearchCondition& c = *FKeySearch.Item(0);
  // Only the key, condition, key field count, index and prefix flag are refreshed; the item has no
  // expression, so it stays an index condition.
  c.SetExternalKeyRecordBuffer(Key.KeyRecordBuffer, Key.KeyRecordBufferSize);
  c.Condition = Key.Condition;
  c.KeyFieldCount = Key.KeyFieldCount;
  c.IndexID = Key.IndexID;
  c.PartialCompare = Key.PartialCompare;
  return FKeySearch;
}

void TZDXScanPlanCache::EndKeySearch() {
  // Dropping the borrowed pointer keeps the item from outliving the caller's key buffer.
  if (FKeySearch.Count() != 0) FKeySearch.Item(0)->SetExternalKeyRecordBuffer(nullptr, 0);
}

TZDXIndexSearchInfo* TZDXScanPlanCache::KeySearchInfo(TZDXIndex& Index) {
  // Reset fully for each look-up, unlike the plan's search info.
  return ReadyForScan(FKeySearchInfo, Index, false);
}

void TZDXScanPlanCache::Store(const TKey& aKey, const std::uint8_t* RangeStart,
                              const std::uint8_t* RangeEnd, std::int32_t KeySize,
                              TZDXScanSearchConditionArray& aConditions,
                              std::int32_t aScanConditionNo, std::int32_t aScanEndConditionNo,
                              bool aNoRecords) {
  // Invalidate empties Conditions before the swap below.
  Invalidate();
  const auto keep = [KeySize](std::vector<std::uint8_t>& Kept, const std::uint8_t* Bytes) {
    Kept.clear();
    if (Bytes == nullptr) return;
    // A leading zero marker byte precedes the key. Example: KeySize 0 with a non-null pointer
    // keeps one byte while nullptr keeps nothing, so Holds still tells an empty bound from no
    // bound.
    Kept.assign(static_cast<std::size_t>(KeySize) + 1, 0);
    std::memcpy(Kept.data() + 1, Bytes, static_cast<std::size_t>(KeySize));
  };
  keep(FRangeStart, RangeStart);
  keep(FRangeEnd, RangeEnd);
  // After the swap, aConditions holds Conditions' old items, which Invalidate emptied; Clear keeps
  // the promise that aConditions is left empty either way.
  Conditions.Swap(aConditions);
  aConditions.Clear();
  Key = aKey;
  ScanConditionNo = aScanConditionNo;
  ScanEndConditionNo = aScanEndConditionNo;
  NoRecords = aNoRecords;
  FValid = true;
  // Stores counts every Store, whether or not the plan differs from the last one.
  ++Stores;
}

std::uint8_t* TZDXScanPlanCache::Buffer(std::int32_t Size) {
  // The buffer is reallocated only when the size changes; a kept buffer keeps its previous
  // contents.
  if (FBuffer == nullptr || FBufferSize != Size) {
    FreeBuffer();
    FBuffer = MemoryManager.AllocMemAs<std::uint8_t>(Size > 0 ? Size : 1);
    FBufferSize = Size;
  }
  return FBuffer;
}

void TZDXScanPlanCache::FreeBuffer() {
  if (FBuffer != nullptr) MemoryManager.FreeAndNillMem(FBuffer);
  FBufferSize = 0;
}

// The bound points at Condition's key buffer rather than copying it, so it is valid only while
// that buffer lives.
TZDXBTreeScanBound BoundOf(const TZDXScanSearchCondition& Condition) {
  TZDXBTreeScanBound b;
  b.Condition = Condition.Condition;
  b.KeyRecordBuffer = Condition.KeyRecordBuffer;
  b.KeyFieldCount = Condition.KeyFieldCount;
  b.PartialCompare = Condition.PartialCompare;
  return b;
}

TZDXScanBounds::TZDXScanBounds(const TZDXScanSearchCondition* Start,
                               const TZDXScanSearchCondition* End)
    : FHasStart(Start != nullptr), FHasEnd(End != nullptr) {
  if (Start != nullptr) FStart = BoundOf(*Start);
  if (End != nullptr) FEnd = BoundOf(*End);
}
