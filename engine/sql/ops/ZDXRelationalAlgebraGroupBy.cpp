// TZDXAOGroupBy: grouping columns, output columns, the kept input values and the
// group-by-group pass.
#include "engine/sql/ops/ZDXRelationalAlgebraGroupBy.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <typeinfo>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

TZDXAOGroupBy::TZDXAOGroupBy(std::unique_ptr<TZDXAO> Child, const TZDXFields* FieldList,
                             const TZDXFields& FieldRefs)
    : TZDXAO(std::move(Child), nullptr, "", "") {
  FIsAOGroupBy = true;
  FIsMaterialized = false;
  FAllFields = FieldList == nullptr || FieldList->ItemCount() == 0;
  TZDXAO& child = *LeftAO();
  for (std::int32_t i = 0; i < child.FieldCount(); ++i) {
    FFieldLinks.push_back(LinkToChild(child, i));
    FFieldLinks.back().IsHidden = true;
  }
  FChildLinks = FieldCount();
  if (FAllFields) return;
  for (std::int32_t i = 0; i < FieldList->ItemCount(); ++i) {
    const TZDXSelectListItem& item = FieldList->Items[static_cast<std::size_t>(i)];
    std::vector<std::int32_t> found;
    std::int32_t n = FieldExists(item.FieldName, item.TableName, true, &found, false, false);
    if (n == 0) {
      // The name may be the alias of a select item: a column, or an expression
      // computed below this operator; never an aggregate, which only exists here.
      const std::string alias = AsciiUpperCase(item.FieldName);
      for (const TZDXSelectListItem& s : FieldRefs.Items) {
        if (s.Pseudonym.empty() || AsciiUpperCase(s.Pseudonym) != alias) continue;
        TZDXSQLExpression* expr = s.ValueExpr.get();
        const bool aggregate = s.IsExpression && expr != nullptr && expr->IsAggregated();
        if (!aggregate && !s.FieldName.empty()) {
          found.clear();
          n = FieldExists(s.FieldName, s.TableName, true, &found, false, false);
        }
        break;
      }
    }
    // A name that two inputs both carry cannot say which column forms the groups
    // (10404, as in the select list and ORDER BY), unless both are one column (a
    // USING or natural join pair).
    if (n > 1 && found.size() > 1) {
      const std::int32_t one = OneColumnFound(*this, found);
      if (one < 0) throw EZDXException(ZDXErrAOAmbiguousField, {item.FieldName});
      found = {one};
      n = 1;
    }
    if (n != 1 || found.size() != 1)
      throw EZDXException(ZDXErrGroupByInvalidField, {item.TableName, item.FieldName, i, n});
    FFields.push_back(found.front());
    if (!FGroupByFields.empty()) FGroupByFields += ';';
    FGroupByFields += FFieldLinks[static_cast<std::size_t>(found.front())].FieldName;
  }
}

TZDXAOGroupBy::~TZDXAOGroupBy() = default;

void TZDXAOGroupBy::SetResultFields(TZDXFields& FieldRefs, bool /*bDistinct*/) {
  TZDXAO::SetResultFields(FieldRefs, false);
  if (FieldRefs.ItemCount() == 0) return;
  for (const TZDXFieldLink& l : FFieldLinks)
    if (l.IsExpression && !l.IsHidden && l.Expr != nullptr && !ReadsOnlyGroupColumns(l.Expr->Root()))
      throw EZDXException(ZDXErrGroupByExpression, {l.FieldName, l.DisplayName});
  for (const TZDXSelectListItem& item : FieldRefs.Items) {
    if (item.IsExpression) continue;
    const std::string name = item.AllFields ? std::string("*") : item.FieldName;
    std::vector<std::int32_t> found;
    if (FieldExists(name, item.TableName, false, &found, false, false) == 0)
      throw EZDXException(ZDXErrGroupByFieldNotFound, {item.FieldName, item.TableName});
    for (std::int32_t k : found) {
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(k)];
      if (l.IsExpression || std::find(FFields.begin(), FFields.end(), k) != FFields.end()) continue;
      throw EZDXException(ZDXErrGroupByNotGrouped, {item.TableName, item.FieldName, k, l.FieldName});
    }
  }
}

void TZDXAOGroupBy::GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  if (!FServing || FIsMaterialized || FieldNo < 0 || FieldNo >= FChildLinks) {
    TZDXAO::GetFieldValue(Value, FieldNo, bCopy, AccessToHidden);
    return;
  }
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
  if (l.IsHidden && !AccessToHidden)
    throw EZDXException(ZDXErrAOHiddenValue, {FTableName, l.FieldName, l.DisplayName, FieldNo});
  const std::int32_t slot = FSlotOf[static_cast<std::size_t>(FieldNo)];
  // Every column read while a group is served was chosen to be kept; reading
  // the child instead would answer from a row outside the group.
  if (slot < 0) throw EZDXException(ZDXErrAOInvalidLink, {FTableName, FieldNo});
  if (FOrder.empty()) {
    Value.SetNull();
    return;
  }
  FValues.Serve(CellOf(FRow, static_cast<std::size_t>(slot)), Value, bCopy);
}

const TZDXKeptValues::TCell& TZDXAOGroupBy::CellOf(std::size_t Row, std::size_t Slot) const {
  if (Slot < FKeySlots) return FKeyCells[static_cast<std::size_t>(FKeyOf[Row]) * FKeySlots + Slot];
  return FCells[Row * (FKept.size() - FKeySlots) + (Slot - FKeySlots)];
}

void TZDXAOGroupBy::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  if (!FIsMaterialized && LeftAO() != nullptr) FChildStreamed = LeftAO()->StreamToParent();
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

std::int64_t TZDXAOGroupBy::InternalGetRecordCount() { return LeftAO() != nullptr ? LeftAO()->RecordCount() : 0; }

bool TZDXAOGroupBy::ReadsOnlyGroupColumns(TZDXExprNode* Node) {
  if (Node == nullptr || dynamic_cast<TZDXExprNodeAggregated*>(Node) != nullptr) return true;
  if (auto* f = dynamic_cast<TZDXExprNodeField*>(Node)) {
    // A column of the enclosing query holds one value while a group is made.
    if (f->FGetFromParent) return true;
    if (f->LAO != static_cast<TZDXAOColumns*>(this)) return f->LAO != nullptr || f->CanBeUsedInGroupBy(FGroupByFields);
    if (f->FFieldNo < 0 || f->FFieldNo >= FieldCount()) return f->CanBeUsedInGroupBy(FGroupByFields);
    if (f->FFieldNo >= FChildLinks) {
      // Another column of this operator: what it computes decides.
      TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(f->FFieldNo)];
      return l.Expr == nullptr || l.IsAggregate || ReadsOnlyGroupColumns(l.Expr->Root());
    }
    return std::find(FFields.begin(), FFields.end(), f->FFieldNo) != FFields.end();
  }
  for (const TZDXExprNodePtr& c : Node->Children)
    if (!ReadsOnlyGroupColumns(c.get())) return false;
  return true;
}

// --- kept columns -------------------------------------------------------------------

bool TZDXAOGroupBy::CollectReads(TZDXExprNode* Node, std::vector<bool>& Read) const {
  if (Node == nullptr) return true;
  const std::type_info& t = typeid(*Node);
  if (t == typeid(TZDXExprNodeField)) {
    const auto* f = static_cast<const TZDXExprNodeField*>(Node);
    if (f->LAO == static_cast<const TZDXAOColumns*>(this) && f->FFieldNo >= 0 && f->FFieldNo < FChildLinks)
      Read[static_cast<std::size_t>(f->FFieldNo)] = true;
  } else if (t != typeid(TZDXExprNodeConst) && t != typeid(TZDXExprNodeComparison) &&
             t != typeid(TZDXExprNodeBoolean) && t != typeid(TZDXExprNodeArithmetic) &&
             t != typeid(TZDXExprNodeStringFunction) && t != typeid(TZDXExprNodeAggregated) &&
             t != typeid(TZDXExprNodeCast) && t != typeid(TZDXExprNodeCase) &&
             t != typeid(TZDXExprNodeDateFunction) && t != typeid(TZDXExprNodeSystem) &&
             t != typeid(TZDXExprNodeBlob)) {
    // A sub-query may read this operator's row through its correlation.
    return false;
  }
  for (const TZDXExprNodePtr& c : Node->Children)
    if (!CollectReads(c.get(), Read)) return false;
  return true;
}

void TZDXAOGroupBy::ChooseKeptColumns() {
  std::vector<bool> read(static_cast<std::size_t>(FChildLinks), false);
  bool all = false;
  for (std::int32_t i = 0; i < FChildLinks; ++i)
    if (!FFieldLinks[static_cast<std::size_t>(i)].IsHidden) read[static_cast<std::size_t>(i)] = true;
  for (const TZDXFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.Expr != nullptr && !CollectReads(l.Expr->Root(), read)) all = true;
  if (FFilterExpr != nullptr && !CollectReads(FFilterExpr->Root(), read)) all = true;
  if (FResultIndex != nullptr)
    for (const std::string& name : FResultIndex->FieldNames) {
      std::int32_t n = -1;
      if (FindFieldInFieldLinks(name, n) && n < FChildLinks) read[static_cast<std::size_t>(n)] = true;
    }
  for (std::int32_t n : FDistinctFieldsMap)
    if (n >= 0 && n < FChildLinks) read[static_cast<std::size_t>(n)] = true;
  FKept.clear();
  FSlotOf.assign(static_cast<std::size_t>(FChildLinks), -1);
  auto keep = [&](std::int32_t n) {
    if (FSlotOf[static_cast<std::size_t>(n)] >= 0) return;
    FSlotOf[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(FKept.size());
    FKept.push_back(n);
  };
  for (std::int32_t n : FFields) keep(n);
  FKeySlots = FKept.size();
  // A key read from an input that shows rows as it makes them may come in
  // another type than its column's (a set operation shows each input's own
  // values); it is held as the column would hold it, so that equal keys meet and
  // all keys share one order. Values without an order of their own stay bytes.
  FKeyTypes.clear();
  for (std::size_t k = 0; k < FKeySlots; ++k) {
    const TZDXAdvancedFieldType t = FFieldLinks[static_cast<std::size_t>(FKept[k])].FieldType;
    FKeyTypes.push_back(IsComparableAdvancedFieldType(t) ? AdvancedToBaseFieldType(t) : bftUnknown);
  }
  for (std::int32_t n = 0; n < FChildLinks; ++n)
    if (all || read[static_cast<std::size_t>(n)]) keep(n);
}

namespace {

std::uint64_t Mix(std::uint64_t Hash, const void* Bytes, std::size_t Size) {
  const auto* b = static_cast<const std::uint8_t*>(Bytes);
  for (std::size_t i = 0; i < Size; ++i) Hash = (Hash ^ b[i]) * 0x100000001b3ULL;
  return Hash;
}

}  // namespace

void TZDXAOGroupBy::ReadInput() {
  TZDXAO& child = *LeftAO();
  FValues.Clear();
  FCells.clear();
  FKeyCells.clear();
  FKeyOf.clear();
  FKeyHashes.clear();
  FKeyTable.assign(16, -1);
  FOrder.clear();
  FKeyValues.resize(FKeySlots);
  std::size_t rows = 0;
  TZDXVariant v(bftUnknown);
  for (child.First(); !child.Eof(); child.Next()) {
    if (FChildStreamed && !child.StreamRowAccepted()) continue;
    if (!FAllFields) FKeyOf.push_back(FindOrAddKey());
    if (FWeightedJoin != nullptr) FWeights.push_back(FWeightedJoin->RowWeight());
    for (std::size_t k = FKeySlots; k < FKept.size(); ++k) {
      TZDXAO::GetFieldValue(v, FKept[k], false, true);
      FCells.push_back(FValues.Keep(v));
    }
    ++rows;
  }
  for (TZDXVariant& key : FKeyValues) key.SetNull();
  if (FAllFields) {
    FOrder.resize(rows);
    std::iota(FOrder.begin(), FOrder.end(), std::size_t{0});
  } else {
    OrderGroups(rows);
  }
}

// Rows whose keys have the same bytes (NULL as NULL, an integer by its value, a
// text up to its end) are in one group for certain: the hash table finds the
// distinct key a row's key equals, and only distinct keys are kept. Equal keys of
// different bytes (texts that collate alike) are joined later, when the distinct
// keys are sorted.
std::uint32_t TZDXAOGroupBy::FindOrAddKey() {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t k = 0; k < FKeySlots; ++k) {
    TZDXVariant& key = FKeyValues[k];
    // Read in place: the row's other columns are read after the key is kept.
    TZDXAO::GetFieldValue(key, FKept[k], false, true);
    if (FKeyTypes[k] != bftUnknown && !key.IsNull() && key.DataType() != FKeyTypes[k]) key.Cast(FKeyTypes[k]);
    std::int64_t integer = 0;
    const bool isInteger = ZDXReadKeptInteger(key, integer);
    // NULLs of any type are one key, integers of any width one by their value.
    const std::uint8_t kind = key.IsNull() ? 0 : (isInteger ? 1 : static_cast<std::uint8_t>(2 + key.DataType()));
    h = Mix(h, &kind, 1);
    if (key.IsNull()) continue;
    if (isInteger)
      h = Mix(h, &integer, sizeof integer);
    else
      h = Mix(h, key.pData(), TZDXKeptValues::ValueBytes(key.pData(), key.DataSize(), key.DataType()));
  }
  if ((FKeyHashes.size() + 1) * 2 > FKeyTable.size()) {
    std::vector<std::int64_t> bigger(FKeyTable.size() * 2, -1);
    for (std::size_t i = 0; i < FKeyHashes.size(); ++i) {
      std::size_t at = FKeyHashes[i] & (bigger.size() - 1);
      while (bigger[at] >= 0) at = (at + 1) & (bigger.size() - 1);
      bigger[at] = static_cast<std::int64_t>(i);
    }
    FKeyTable.swap(bigger);
  }
  const std::size_t mask = FKeyTable.size() - 1;
  std::size_t at = h & mask;
  for (; FKeyTable[at] >= 0; at = (at + 1) & mask) {
    const std::size_t i = static_cast<std::size_t>(FKeyTable[at]);
    if (FKeyHashes[i] == h && SameKey(i)) return static_cast<std::uint32_t>(i);
  }
  const std::size_t key = FKeyHashes.size();
  if (key >= UINT32_MAX) throw EZDXException(ZDXErrExprNumericRange, {std::string("GROUP BY")});
  FKeyTable[at] = static_cast<std::int64_t>(key);
  FKeyHashes.push_back(h);
  for (const TZDXVariant& value : FKeyValues) FKeyCells.push_back(FValues.Keep(value));
  return static_cast<std::uint32_t>(key);
}

bool TZDXAOGroupBy::SameKey(std::size_t Key) const {
  for (std::size_t k = 0; k < FKeySlots; ++k) {
    const TZDXKeptValues::TCell& a = FKeyCells[Key * FKeySlots + k];
    const TZDXVariant& b = FKeyValues[k];
    if (a.Null || b.IsNull()) {
      if (a.Null != b.IsNull()) return false;
      continue;
    }
    std::int64_t integer = 0;
    const bool isInteger = ZDXReadKeptInteger(b, integer);
    if (a.IsInteger || isInteger) {
      if (!(a.IsInteger && isInteger && a.Integer == integer)) return false;
      continue;
    }
    if (a.Type != b.DataType()) return false;
    const std::size_t sa = FValues.ValueBytes(a);
    if (sa != TZDXKeptValues::ValueBytes(b.pData(), b.DataSize(), b.DataType()) ||
        std::memcmp(FValues.Bytes(a), b.pData(), sa) != 0)
      return false;
  }
  return true;
}

void TZDXAOGroupBy::OrderGroups(std::size_t Rows) {
  // Only the distinct keys are sorted; equal neighbours among them then join one group.
  const std::size_t keys = FKeyHashes.size();
  std::vector<std::uint32_t> sorted(keys);
  std::iota(sorted.begin(), sorted.end(), std::uint32_t{0});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return CompareKeys(a, b) < 0; });
  std::vector<std::uint32_t> groupOf(keys);
  std::uint32_t groups = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && CompareKeys(sorted[i - 1], sorted[i]) != 0) ++groups;
    groupOf[sorted[i]] = groups;
  }
  if (!sorted.empty()) ++groups;
  // The rows by group, each group's rows in input order (its last row last).
  FGroupStarts.assign(groups + 1, 0);
  for (std::size_t r = 0; r < Rows; ++r) ++FGroupStarts[groupOf[FKeyOf[r]] + 1];
  for (std::size_t g = 0; g < groups; ++g) FGroupStarts[g + 1] += FGroupStarts[g];
  std::vector<std::size_t> next(FGroupStarts.begin(), FGroupStarts.end() - 1);
  FOrder.resize(Rows);
  for (std::size_t r = 0; r < Rows; ++r) FOrder[next[groupOf[FKeyOf[r]]]++] = r;
}

int TZDXAOGroupBy::CompareKeys(std::size_t A, std::size_t B) {
  for (std::size_t slot = 0; slot < FKeySlots; ++slot) {
    const TZDXKeptValues::TCell& a = FKeyCells[A * FKeySlots + slot];
    const TZDXKeptValues::TCell& b = FKeyCells[B * FKeySlots + slot];
    int c = 0;
    if (a.Null || b.Null) {
      c = a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
    } else if (a.IsInteger && b.IsInteger) {
      c = a.Integer < b.Integer ? -1 : (a.Integer > b.Integer ? 1 : 0);
    } else {
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FKept[slot])];
      FValues.Serve(a, FCompareA, false);
      FValues.Serve(b, FCompareB, false);
      try {
        c = CompareColumnValues(FCompareA, FCompareB, IsComparableAdvancedFieldType(l.FieldType));
      } catch (const EZDXException& e) {
        throw EZDXException(ZDXErrGroupByCompare, {l.FieldName, l.FieldName, std::string(e.what())});
      }
    }
    if (c != 0) return c;
  }
  return 0;
}

// --- aggregates ---------------------------------------------------------------------

void TZDXAOGroupBy::InitAggregates() {
  if (FFilterExpr != nullptr && !FFilterExpr->IsEmpty()) FFilterExpr->Init();
  for (TZDXFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr != nullptr) l.Expr->Init();
}

void TZDXAOGroupBy::AccumulateAggregates() {
  if (FFilterExpr != nullptr && !FFilterExpr->IsEmpty()) FFilterExpr->Accumulate();
  for (TZDXFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr != nullptr) l.Expr->Accumulate();
}

bool TZDXAOGroupBy::IsCountAllOnly() { return FAllFields && AggregatesAreCountAllOnly(); }

bool TZDXAOGroupBy::AggregatesAreCountAllOnly() {
  // HAVING's own aggregates need the rows.
  if (FFilterExpr != nullptr && !FFilterExpr->IsEmpty() && FFilterExpr->IsAggregated()) return false;
  bool any = false;
  for (TZDXFieldLink& l : FFieldLinks) {
    if (!l.IsExpression || !l.IsAggregate || l.Expr == nullptr) continue;
    if (!l.Expr->IsAggregatedCountAll()) return false;
    any = true;
  }
  return any;
}

void TZDXAOGroupBy::SetCountAllFromRecordCount() {
  TZDXAO& child = *LeftAO();
  std::int64_t count = 0;
  if (FChildStreamed) {
    // A streamed child knows its count only by producing its rows; no column is read.
    ChooseWeightedInput();
    for (child.First(); !child.Eof(); child.Next())
      if (child.StreamRowAccepted()) count += FWeightedJoin != nullptr ? FWeightedJoin->RowWeight() : 1;
  } else {
    count = child.RecordCount();
  }
  // COUNT answers a 32-bit integer, as when it counts row by row.
  if (count > INT32_MAX) throw EZDXException(ZDXErrExprNumericRange, {std::string("COUNT(*)")});
  InitAggregates();
  for (TZDXFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr != nullptr) l.Expr->SetCountAll(static_cast<std::int32_t>(count));
}

// --- streaming ----------------------------------------------------------------------

void TZDXAOGroupBy::InternalFirst() {
  FEOF = false;
  FServing = false;
  FNext = 0;
  FRow = 0;
  FValues.Clear();
  FCells.clear();
  FKeyCells.clear();
  FKeyOf.clear();
  FOrder.clear();
  FGroupStarts.clear();
  FWeights.clear();
  FWeightedJoin = nullptr;
  ChooseKeptColumns();
  if (IsCountAllOnly()) {
    // No row is read: a column of the input reads as NULL, as over an empty input.
    SetCountAllFromRecordCount();
    FServing = true;
    return;
  }
  if (!FAllFields && AggregatesAreCountAllOnly()) ChooseWeightedInput();
  ReadInput();
  if (FAllFields) {
    // The whole input is one group, produced also when it is empty.
    FServing = true;
    InitAggregates();
    for (std::size_t r : FOrder) {
      FRow = r;
      AccumulateAggregates();
    }
    return;
  }
  NextGroup();
}

void TZDXAOGroupBy::InternalNext() {
  if (FEOF) return;
  if (FAllFields) {
    EndPass();
    return;
  }
  NextGroup();
}

void TZDXAOGroupBy::EndPass() {
  FEOF = true;
  FServing = false;
  FValues.Release();
  std::vector<TZDXKeptValues::TCell>().swap(FCells);
  std::vector<TZDXKeptValues::TCell>().swap(FKeyCells);
  std::vector<std::uint32_t>().swap(FKeyOf);
  std::vector<std::uint64_t>().swap(FKeyHashes);
  std::vector<std::int64_t>().swap(FKeyTable);
  std::vector<std::size_t>().swap(FOrder);
  std::vector<std::size_t>().swap(FGroupStarts);
  std::vector<std::int64_t>().swap(FWeights);
}

void TZDXAOGroupBy::ChooseWeightedInput() {
  FWeightedJoin = nullptr;
  auto* join = dynamic_cast<TZDXAOJoin*>(LeftAO());
  if (!FChildStreamed || join == nullptr) return;
  // The links read here are the kept ones.
  std::vector<bool> read(static_cast<std::size_t>(join->FieldCount()), false);
  for (std::int32_t n : FKept)
    if (n >= 0 && n < join->FieldCount()) read[static_cast<std::size_t>(n)] = true;
  if (join->CountPartnersFor(read)) FWeightedJoin = join;
}

void TZDXAOGroupBy::NextGroup() {
  if (FNext + 1 >= FGroupStarts.size()) {
    EndPass();
    return;
  }
  const std::size_t start = FGroupStarts[FNext];
  const std::size_t end = FGroupStarts[FNext + 1];
  ++FNext;
  FServing = true;
  InitAggregates();
  if (FWeightedJoin != nullptr) {
    std::int64_t pairs = 0;
    for (std::size_t i = start; i < end; ++i) pairs += FWeights[FOrder[i]];
    // COUNT answers a 32-bit integer, as when it counts row by row.
    if (pairs > INT32_MAX) throw EZDXException(ZDXErrExprNumericRange, {std::string("COUNT(*)")});
    for (TZDXFieldLink& l : FFieldLinks)
      if (l.IsExpression && l.IsAggregate && l.Expr != nullptr) l.Expr->SetCountAll(static_cast<std::int32_t>(pairs));
    FRow = FOrder[end - 1];
    return;
  }
  for (std::size_t i = start; i < end; ++i) {
    FRow = FOrder[i];
    AccumulateAggregates();
  }
  // The group's last row supplies its plain columns.
  FRow = FOrder[end - 1];
}
