// TZDXAOGroupBy: grouping columns, output columns, the kept input values and the
// group-by-group pass.
#include "engine/sql/ZDXRelationalAlgebraGroupBy.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <typeinfo>

#include "engine/access/ZDXMainAdvFieldDefs.h"
#include "engine/sql/ZDXExprNodes.h"
#include "engine/sql/ZDXExpression.h"
#include "engine/sql/ZDXSQLErrors.h"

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
        auto* expr = dynamic_cast<TZDXSQLExpression*>(s.ValueExpr);
        const bool aggregate = s.IsExpression && expr != nullptr && expr->IsAggregated();
        if (!aggregate && !s.FieldName.empty()) {
          found.clear();
          n = FieldExists(s.FieldName, s.TableName, true, &found, false, false);
        }
        break;
      }
    }
    // A name that two inputs both carry cannot say which column forms the groups.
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
  ServeCell(FCells[FRow * FKept.size() + static_cast<std::size_t>(slot)], Value, bCopy);
}

void TZDXAOGroupBy::ServeCell(const TCell& Cell, TZDXVariant& Value, bool bCopy) {
  if (Cell.Null) {
    Value.Clear(Cell.Type);
    return;
  }
  Value.SetData(FBytes.data() + Cell.Offset, Cell.Size, Cell.Type, bCopy);
}

void TZDXAOGroupBy::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  if (!FIsMaterialized && LeftAO() != nullptr) FChildStreamed = LeftAO()->StreamToParent();
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

std::int64_t TZDXAOGroupBy::InternalGetRecordCount() { return LeftAO() != nullptr ? LeftAO()->RecordCount() : 0; }

bool TZDXAOGroupBy::ReadsOnlyGroupColumns(TZDXExprNode* Node) {
  if (Node == nullptr || dynamic_cast<TZDXExprNodeAggregated*>(Node) != nullptr) return true;
  if (auto* f = dynamic_cast<TZDXExprNodeField*>(Node)) {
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

// The stored integer of type T, when the value holds exactly one.
template <typename T>
bool ReadIntegerAs(const TZDXVariant& V, std::int64_t& Out) {
  T x;
  if (V.DataSize() != static_cast<std::int32_t>(sizeof x)) return false;
  std::memcpy(&x, V.pData(), sizeof x);
  Out = x;
  return true;
}

// The value of an integer of at most 32 bits unsigned or 64 bits signed.
bool ReadInteger(const TZDXVariant& V, std::int64_t& Out) {
  switch (V.DataType()) {
    case bftSignedInt8: return ReadIntegerAs<std::int8_t>(V, Out);
    case bftSignedInt16: return ReadIntegerAs<std::int16_t>(V, Out);
    case bftSignedInt32: return ReadIntegerAs<std::int32_t>(V, Out);
    case bftSignedInt64: return ReadIntegerAs<std::int64_t>(V, Out);
    case bftUnsignedInt8: return ReadIntegerAs<std::uint8_t>(V, Out);
    case bftUnsignedInt16: return ReadIntegerAs<std::uint16_t>(V, Out);
    case bftUnsignedInt32: return ReadIntegerAs<std::uint32_t>(V, Out);
    default: return false;
  }
}

}  // namespace

void TZDXAOGroupBy::ReadInput() {
  TZDXAO& child = *LeftAO();
  FCells.clear();
  FBytes.clear();
  FOrder.clear();
  std::size_t rows = 0;
  TZDXVariant v(bftUnknown);
  for (child.First(); !child.Eof(); child.Next()) {
    if (FChildStreamed && !child.StreamRowAccepted()) continue;
    for (std::size_t k = 0; k < FKept.size(); ++k) {
      TZDXAO::GetFieldValue(v, FKept[k], false, true);
      if (k < FKeySlots && FKeyTypes[k] != bftUnknown && !v.IsNull() && v.DataType() != FKeyTypes[k])
        v.Cast(FKeyTypes[k]);
      TCell c;
      c.Type = v.DataType();
      if (!v.IsNull()) {
        c.Null = false;
        c.Size = std::max(v.DataSize(), 0);
        // Aligned, so that a value read in place is read at its natural alignment.
        c.Offset = (FBytes.size() + 7) & ~std::size_t{7};
        FBytes.resize(c.Offset + static_cast<std::size_t>(c.Size));
        if (c.Size > 0) std::memcpy(FBytes.data() + c.Offset, v.pData(), static_cast<std::size_t>(c.Size));
        c.IsInteger = ReadInteger(v, c.Integer);
      }
      FCells.push_back(c);
    }
    ++rows;
  }
  if (FAllFields) {
    FOrder.resize(rows);
    std::iota(FOrder.begin(), FOrder.end(), std::size_t{0});
  } else {
    OrderGroups(rows);
  }
}

namespace {

std::uint64_t Mix(std::uint64_t Hash, const void* Bytes, std::size_t Size) {
  const auto* b = static_cast<const std::uint8_t*>(Bytes);
  for (std::size_t i = 0; i < Size; ++i) Hash = (Hash ^ b[i]) * 0x100000001b3ULL;
  return Hash;
}

}  // namespace

std::size_t TZDXAOGroupBy::KeyBytes(const TCell& Cell) const {
  const std::uint8_t* p = FBytes.data() + Cell.Offset;
  const std::size_t size = static_cast<std::size_t>(Cell.Size);
  // A text ends at its zero; what a buffer holds after it is no part of the value.
  if (Cell.Type == bftChar || Cell.Type == bftVarchar) {
    const void* zero = std::memchr(p, 0, size);
    return zero == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
  }
  if (Cell.Type == bftWideChar || Cell.Type == bftWideVarchar) {
    for (std::size_t i = 0; i + 1 < size; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) return i;
    return size;
  }
  return size;
}

std::uint64_t TZDXAOGroupBy::KeyHash(std::size_t Row) const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t k = 0; k < FKeySlots; ++k) {
    const TCell& c = FCells[Row * FKept.size() + k];
    // NULLs of any type are one key, integers of any width one by their value.
    const std::uint8_t kind = c.Null ? 0 : (c.IsInteger ? 1 : static_cast<std::uint8_t>(2 + c.Type));
    h = Mix(h, &kind, 1);
    if (c.Null) continue;
    if (c.IsInteger)
      h = Mix(h, &c.Integer, sizeof c.Integer);
    else
      h = Mix(h, FBytes.data() + c.Offset, KeyBytes(c));
  }
  return h;
}

bool TZDXAOGroupBy::SameKeyBytes(std::size_t A, std::size_t B) const {
  const std::size_t w = FKept.size();
  for (std::size_t k = 0; k < FKeySlots; ++k) {
    const TCell& a = FCells[A * w + k];
    const TCell& b = FCells[B * w + k];
    if (a.Null || b.Null) {
      if (a.Null != b.Null) return false;
      continue;
    }
    if (a.IsInteger || b.IsInteger) {
      if (!(a.IsInteger && b.IsInteger && a.Integer == b.Integer)) return false;
      continue;
    }
    if (a.Type != b.Type) return false;
    const std::size_t sa = KeyBytes(a);
    if (sa != KeyBytes(b) || std::memcmp(FBytes.data() + a.Offset, FBytes.data() + b.Offset, sa) != 0) return false;
  }
  return true;
}

void TZDXAOGroupBy::OrderGroups(std::size_t Rows) {
  // Rows whose keys have the same bytes (NULL as NULL, an integer by its value,
  // a text up to its end) are in one group for certain: a hash table finds one
  // representative per distinct key. Only the representatives
  // are sorted; equal neighbours among them (equal values of different bytes,
  // such as texts that collate alike) then join one group.
  std::vector<std::size_t> reps;            // representative row per distinct key
  std::vector<std::uint32_t> repOf(Rows);   // each row's representative
  std::vector<std::int64_t> table(16, -1);  // open addressing: representative numbers
  std::vector<std::uint64_t> repHash;
  for (std::size_t r = 0; r < Rows; ++r) {
    if ((reps.size() + 1) * 2 > table.size()) {
      std::vector<std::int64_t> bigger(table.size() * 2, -1);
      for (std::size_t i = 0; i < reps.size(); ++i) {
        std::size_t at = repHash[i] & (bigger.size() - 1);
        while (bigger[at] >= 0) at = (at + 1) & (bigger.size() - 1);
        bigger[at] = static_cast<std::int64_t>(i);
      }
      table.swap(bigger);
    }
    const std::uint64_t h = KeyHash(r);
    std::size_t at = h & (table.size() - 1);
    for (;;) {
      const std::int64_t i = table[at];
      if (i < 0) {
        table[at] = static_cast<std::int64_t>(reps.size());
        repOf[r] = static_cast<std::uint32_t>(reps.size());
        reps.push_back(r);
        repHash.push_back(h);
        break;
      }
      if (repHash[static_cast<std::size_t>(i)] == h && SameKeyBytes(reps[static_cast<std::size_t>(i)], r)) {
        repOf[r] = static_cast<std::uint32_t>(i);
        break;
      }
      at = (at + 1) & (table.size() - 1);
    }
  }
  std::vector<std::uint32_t> sorted(reps.size());
  std::iota(sorted.begin(), sorted.end(), std::uint32_t{0});
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareGroupFields(reps[a], reps[b]) < 0;
  });
  std::vector<std::uint32_t> groupOf(reps.size());
  std::uint32_t groups = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && CompareGroupFields(reps[sorted[i - 1]], reps[sorted[i]]) != 0) ++groups;
    groupOf[sorted[i]] = groups;
  }
  if (!sorted.empty()) ++groups;
  // The rows by group, each group's rows in input order (its last row last).
  FGroupStarts.assign(groups + 1, 0);
  for (std::size_t r = 0; r < Rows; ++r) ++FGroupStarts[groupOf[repOf[r]] + 1];
  for (std::size_t g = 0; g < groups; ++g) FGroupStarts[g + 1] += FGroupStarts[g];
  std::vector<std::size_t> next(FGroupStarts.begin(), FGroupStarts.end() - 1);
  FOrder.resize(Rows);
  for (std::size_t r = 0; r < Rows; ++r) FOrder[next[groupOf[repOf[r]]]++] = r;
}

int TZDXAOGroupBy::CompareGroupFields(std::size_t A, std::size_t B) {
  const std::size_t w = FKept.size();
  for (std::int32_t n : FFields) {
    const std::size_t slot = static_cast<std::size_t>(FSlotOf[static_cast<std::size_t>(n)]);
    const TCell& a = FCells[A * w + slot];
    const TCell& b = FCells[B * w + slot];
    int c = 0;
    if (a.Null || b.Null) {
      c = a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
    } else if (a.IsInteger && b.IsInteger) {
      c = a.Integer < b.Integer ? -1 : (a.Integer > b.Integer ? 1 : 0);
    } else {
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(n)];
      ServeCell(a, FCompareA, false);
      ServeCell(b, FCompareB, false);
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

bool TZDXAOGroupBy::IsCountAllOnly() {
  if (!FAllFields) return false;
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
    for (child.First(); !child.Eof(); child.Next())
      if (child.StreamRowAccepted()) ++count;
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
  FCells.clear();
  FBytes.clear();
  FOrder.clear();
  FGroupStarts.clear();
  ChooseKeptColumns();
  if (IsCountAllOnly()) {
    // No row is read: a column of the input reads as NULL, as over an empty input.
    SetCountAllFromRecordCount();
    FServing = true;
    return;
  }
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
  std::vector<TCell>().swap(FCells);
  std::vector<std::uint8_t>().swap(FBytes);
  std::vector<std::size_t>().swap(FOrder);
  std::vector<std::size_t>().swap(FGroupStarts);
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
  for (std::size_t i = start; i < end; ++i) {
    FRow = FOrder[i];
    AccumulateAggregates();
  }
  // The group's last row supplies its plain columns.
  FRow = FOrder[end - 1];
}
