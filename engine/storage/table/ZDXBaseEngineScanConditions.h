// Scan conditions: what a search of a table object (a Locate, a FindKey, a move
// in a restricted view, the building of a record bitmap) asks of the records,
// gathered into one list that the scan planner of TZDXTableData combines and
// chooses from. An item is either an index condition (an operator and a key on
// one index) or a whole expression every record must satisfy.
//
// Index conditions drawn from an expression remember the expression and the node
// each part of their key came from, so that a chosen condition's nodes can be
// taken out of the expression while the index guarantees them and given back
// afterwards.
//
// TZDXScanPlanCache: the plan of a cursor's last scan of its view (the combined
// conditions and the chosen ones), with everything the plan was made from, so
// that moving through the view does not plan every step anew.
//
// Thread safety: none; a condition list lives for one search under the lock of
// the table's database object, a cache belongs to one cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/btree/ZDXSearchCondition.h"
#include "engine/storage/table/ZDXScanRecordTest.h"

class TZDXExpression;
class TZDXExpressionPart;
class TZDXIndex;
class TZDXIndexDefs;
class TZDXIndexSearchInfo;

// The parts of an index condition's key, each with the expression and the node it
// was drawn from, in key order. Most keys have one or two parts: those are held in
// place, so that drawing a condition or copying one allocates nothing for them.
class TZDXKeyParts {
 public:
  struct TPart {
    TZDXExpression* Expression = nullptr;
    TZDXExpressionPart* Node = nullptr;
  };
  std::size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  const TPart& operator[](std::size_t K) const { return K < InPlace ? FInPlace[K] : FMore[K - InPlace]; }
  void push_back(const TPart& Part) {
    if (FCount < InPlace)
      FInPlace[FCount] = Part;
    else
      FMore.push_back(Part);
    ++FCount;
  }
  void clear() {
    FCount = 0;
    FMore.clear();
  }

 private:
  static constexpr std::size_t InPlace = 2;
  std::array<TPart, InPlace> FInPlace{};
  // The parts after the first InPlace.
  std::vector<TPart> FMore;
  std::size_t FCount = 0;
};

class TZDXScanSearchCondition {
 public:
  // No key, index -1, no expression. With ExternalKeyRecordBuffer a key buffer
  // set later stays its owner's and is never freed here.
  explicit TZDXScanSearchCondition(bool ExternalKeyRecordBuffer = false)
      : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}
  ~TZDXScanSearchCondition() { ClearKeyRecordBuffer(); }
  TZDXScanSearchCondition(const TZDXScanSearchCondition&) = delete;
  TZDXScanSearchCondition& operator=(const TZDXScanSearchCondition&) = delete;

  // Copies every field; the key bytes go into a new buffer this condition owns
  // (never shared), the parent lists item by item.
  void Assign(const TZDXScanSearchCondition& Source);
  // Frees the key buffer unless it is external; no key afterwards.
  void ClearKeyRecordBuffer();
  // A new owned, zero-filled key buffer of Size bytes (the old one cleared).
  std::uint8_t* AllocateKeyRecordBuffer(std::int32_t Size);
  // An owned, zero-filled key buffer of Size bytes: the one it owns when that has
  // the size, else a new one.
  std::uint8_t* ReuseKeyRecordBuffer(std::int32_t Size);
  // Points at a buffer that stays its owner's.
  void SetExternalKeyRecordBuffer(std::uint8_t* Buffer, std::int32_t Size);
  bool ExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }
  bool IsIndexCondition() const { return Expression == nullptr; }

  // Set: a whole expression (Condition scNone); nullptr: an index condition.
  TZDXExpression* Expression = nullptr;
  TZDXSearchCondition Condition = scNone;
  // The key: a memory record buffer of the table, key fields at their offsets.
  std::uint8_t* KeyRecordBuffer = nullptr;
  std::int32_t KeyRecordBufferSize = 0;
  // Leading index columns the key gives.
  std::int32_t KeyFieldCount = 0;
  std::int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  // The expression and the node each part of the key came from.
  TZDXKeyParts KeyParts;
  // Texts of the key compare as prefixes.
  bool PartialCompare = false;
  // Drawn from a comparison that orders every record whose key is not NULL exactly
  // as the key does (a whole number or date column against a constant of its own
  // kind): the bound alone decides that comparison for such records.
  bool KeyDecidesPart = false;
  // The comparison answers a NULL key as the bound does: it refuses it as a bound
  // above the NULLs does, or (two-valued) puts NULL below every value as the index.
  bool NullKeysDecided = false;
  // No record with a NULL key passes the bound (one that lies above the NULLs).
  bool RefusesNullKeys = false;

 private:
  bool FExternalKeyRecordBuffer;
};

// The bounds an index scan takes from a start and an end condition (each may be
// nullptr: no bound); they refer to the conditions' key buffers.
class TZDXScanBounds {
 public:
  TZDXScanBounds(const TZDXScanSearchCondition* Start, const TZDXScanSearchCondition* End);
  const TZDXBTreeScanBound* Start() const { return FHasStart ? &FStart : nullptr; }
  const TZDXBTreeScanBound* End() const { return FHasEnd ? &FEnd : nullptr; }

 private:
  TZDXBTreeScanBound FStart, FEnd;
  bool FHasStart, FHasEnd;
};

// The bound an index scan takes from Condition.
TZDXBTreeScanBound BoundOf(const TZDXScanSearchCondition& Condition);

class TZDXScanSearchConditionArray {
 public:
  TZDXScanSearchConditionArray() = default;
  TZDXScanSearchConditionArray(const TZDXScanSearchConditionArray&) = delete;
  TZDXScanSearchConditionArray& operator=(const TZDXScanSearchConditionArray&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  TZDXScanSearchCondition* Item(std::int32_t ItemNo) const { return FItems[ItemNo].get(); }
  // A new item for the expression (not owned by the list).
  void AddExpression(TZDXExpression* Expression);
  // Appends a copy; 10388 for a condition with neither expression nor index.
  void AddCondition(const TZDXScanSearchCondition& ScanSearchCondition);
  // Takes an item as it is (the planner's own copies).
  void AddOwned(std::unique_ptr<TZDXScanSearchCondition> Item);
  // Frees the item and closes the gap; 10413 outside the list, 10414 for an
  // empty slot.
  void Delete(std::int32_t ItemNo);
  void Clear() { FItems.clear(); }
  void Swap(TZDXScanSearchConditionArray& Other) { FItems.swap(Other.FItems); }
  // The index conditions, then the expressions, each in their order.
  void PutIndexConditionsFirst();

  // Every expression item draws the index conditions it can; then equality
  // conditions on multi-column indexes are offered to the expressions to be
  // extended by the following columns.
  void CreateIndexScanConditionsFromExpressions(TZDXIndexDefs& IndexDefs, std::int32_t SessionID);
  // Deletes every drawn condition other than the two chosen (-1: none), keeping
  // the two numbers pointing at them.
  void RemoveUnusedConditionsCreatedFromExpressions(std::int32_t& ScanConditionNo,
                                                    std::int32_t& ScanEndConditionNo);
  // The chosen conditions' nodes leave their expressions, and come back.
  void ExtractChosenConditionsFromExpressions(std::int32_t ScanConditionNo,
                                              std::int32_t ScanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(std::int32_t ScanConditionNo,
                                              std::int32_t ScanEndConditionNo);
  // ItemNo when an index scan between the item and OtherNo (-1: none) guarantees
  // what the item was drawn from, else -1. Equalities always are. An index orders
  // NULL with the values, so a bound may let through NULLs its comparison refuses:
  // a bound is guaranteed only where its key decides its comparison, and NULL keys
  // are answered alike or kept out by the other end; any other drawn bound's
  // comparison stays in its expression to be tested.
  std::int32_t GuaranteedByIndex(std::int32_t ItemNo, std::int32_t OtherNo) const;
  // The same for the chosen conditions' nodes of the expressions of the first
  // ItemCount items only (all with -1).
  void ReturnExtractedNodes(std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo,
                            std::int32_t ItemCount);

 private:
  std::vector<std::unique_ptr<TZDXScanSearchCondition>> FItems;
};

// Takes the chosen conditions' nodes (those the index guarantees) out of their
// expressions for a scope and gives them back on every way out, so that the
// caller's expressions are as they were also when the scan raises.
class TZDXExtractedConditions {
 public:
  TZDXExtractedConditions(TZDXScanSearchConditionArray& Conditions, std::int32_t ScanConditionNo,
                          std::int32_t ScanEndConditionNo);
  ~TZDXExtractedConditions();
  TZDXExtractedConditions(const TZDXExtractedConditions&) = delete;
  TZDXExtractedConditions& operator=(const TZDXExtractedConditions&) = delete;

 private:
  TZDXScanSearchConditionArray& conditions_;
  std::int32_t start_, end_;
  // The items whose expression's nodes were taken out: the first done_ (a count,
  // so that a scan per look-up allocates nothing here).
  std::int32_t done_ = 0;
};

class TZDXScanPlanCache {
 public:
  // Everything a plan of a cursor's view depends on besides the range keys' bytes.
  struct TKey {
    const void* Table = nullptr;
    std::uint64_t IndexDefsVersion = 0;
    std::int32_t TableState = 0;  // the record manager's CacheState
    std::int32_t SessionID = 0;
    std::int32_t IndexID = -1;
    std::uint32_t ViewVersion = 0;
    const TZDXExpression* Filter = nullptr;
    std::uint64_t FilterVersion = 0;
    const TZDXExpression* SQLFilter = nullptr;
    std::uint64_t SQLFilterVersion = 0;
    bool FilterRecord = false;
    bool GoForward = true;
    bool operator==(const TKey&) const = default;
  };

  TZDXScanPlanCache();
  ~TZDXScanPlanCache();
  TZDXScanPlanCache(const TZDXScanPlanCache&) = delete;
  TZDXScanPlanCache& operator=(const TZDXScanPlanCache&) = delete;

  // The plan stands for Key and for range keys of these bytes (nullptr: no bound).
  bool Holds(const TKey& aKey, const std::uint8_t* RangeStart, const std::uint8_t* RangeEnd,
             std::int32_t KeySize) const {
    return FValid && Key == aKey && SameBytes(FRangeStart, RangeStart, KeySize) &&
           SameBytes(FRangeEnd, RangeEnd, KeySize);
  }
  // Takes the conditions over (Conditions is left empty).
  void Store(const TKey& aKey, const std::uint8_t* RangeStart, const std::uint8_t* RangeEnd,
             std::int32_t KeySize, TZDXScanSearchConditionArray& aConditions,
             std::int32_t aScanConditionNo, std::int32_t aScanEndConditionNo, bool aNoRecords);
  void Invalidate();
  // As made, but for the scratch buffer and the key search's condition item, kept
  // for the next scans: for a closed cursor made ready for another open.
  void Renew();
  // Invalidate, and the scratch buffer freed.
  void Release() {
    Invalidate();
    FreeBuffer();
  }
  // A scratch record buffer of Size bytes kept between scans.
  std::uint8_t* Buffer(std::int32_t Size);
  // A search info of Index's kind for a new scan; kept with the plan (a plan scans
  // along one index, between the same bounds, over an unchanged table: the end an
  // earlier scan of the plan searched stays).
  TZDXIndexSearchInfo* SearchInfo(TZDXIndex& Index);
  // The one condition of a key search that restricts nothing else, kept so that a
  // look-up allocates nothing: it borrows Key's key buffer until EndKeySearch.
  TZDXScanSearchConditionArray& KeySearch(const TZDXScanSearchCondition& Key);
  void EndKeySearch();
  // A search info for such a key search, fresh for each; kept apart from the plan's.
  TZDXIndexSearchInfo* KeySearchInfo(TZDXIndex& Index);
  // The last record an index scan on this plan found: it lies within the plan's
  // bounds for as long as the plan holds (the table state is part of its key).
  TZDXPageItemID InBoundsRecordID;
  bool HaveInBoundsRecord = false;
  // Steps of walks on this plan that went on without knowing the end of its bounds.
  std::uint32_t StepsWithoutEnd = 0;
  // The record the cursor's last move through its view found, and the table state
  // then: while both hold, the current record stands as that move read it.
  TZDXPageItemID MovedToRecordID;
  std::int32_t MovedToTableState = -1;

  TKey Key;
  TZDXScanSearchConditionArray Conditions;
  std::int32_t ScanConditionNo = -1;
  std::int32_t ScanEndConditionNo = -1;
  bool NoRecords = false;
  // What a full scan on the plan tests its records with, made at its first scan.
  TZDXScanRecordTest RecordTest;
  // Set while a scan runs on the plan and its buffer: a scan started from within
  // it (a record filter searching the same cursor) plans on its own.
  bool Busy = false;
  // Plans stored so far.
  std::uint32_t Stores = 0;

 private:
  static bool SameBytes(const std::vector<std::uint8_t>& Kept, const std::uint8_t* Bytes,
                        std::int32_t Size) {
    if (Bytes == nullptr) return Kept.empty();
    return static_cast<std::int32_t>(Kept.size()) == Size + 1 &&
           std::memcmp(Kept.data() + 1, Bytes, static_cast<std::size_t>(Size)) == 0;
  }
  void FreeBuffer();

  bool FValid = false;
  // A kept key is a marker byte before the key's bytes; no bound: empty.
  std::vector<std::uint8_t> FRangeStart, FRangeEnd;
  std::uint8_t* FBuffer = nullptr;
  std::int32_t FBufferSize = 0;
  std::unique_ptr<TZDXIndexSearchInfo> FSearchInfo;
  TZDXScanSearchConditionArray FKeySearch;
  std::unique_ptr<TZDXIndexSearchInfo> FKeySearchInfo;
};
