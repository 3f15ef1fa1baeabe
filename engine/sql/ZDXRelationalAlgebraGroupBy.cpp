// TZDXAOGroupBy: grouping columns, output columns, the kept input values and the
// group-by-group pass.
#include "engine/sql/ZDXRelationalAlgebraGroupBy.h"

#include <algorithm>
#include <climits>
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
  Value.Assign(FValues[FRow * FKept.size() + static_cast<std::size_t>(slot)], bCopy);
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
  for (std::int32_t n = 0; n < FChildLinks; ++n)
    if (all || read[static_cast<std::size_t>(n)]) keep(n);
}

void TZDXAOGroupBy::ReadInput() {
  TZDXAO& child = *LeftAO();
  FValues.clear();
  FOrder.clear();
  std::size_t rows = 0;
  for (child.First(); !child.Eof(); child.Next()) {
    if (FChildStreamed && !child.StreamRowAccepted()) continue;
    for (std::int32_t n : FKept) {
      FValues.emplace_back(bftUnknown);
      TZDXAO::GetFieldValue(FValues.back(), n, true, true);
    }
    ++rows;
  }
  FOrder.resize(rows);
  std::iota(FOrder.begin(), FOrder.end(), std::size_t{0});
  // Stable: a group's rows stay in input order, its last input row last.
  if (!FAllFields)
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](std::size_t a, std::size_t b) { return CompareGroupFields(a, b) < 0; });
}

int TZDXAOGroupBy::CompareGroupFields(std::size_t A, std::size_t B) {
  const std::size_t w = FKept.size();
  for (std::int32_t n : FFields) {
    const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(n)];
    const std::size_t slot = static_cast<std::size_t>(FSlotOf[static_cast<std::size_t>(n)]);
    int c = 0;
    try {
      c = CompareColumnValues(FValues[A * w + slot], FValues[B * w + slot],
                              IsComparableAdvancedFieldType(l.FieldType));
    } catch (const EZDXException& e) {
      throw EZDXException(ZDXErrGroupByCompare, {l.FieldName, l.FieldName, std::string(e.what())});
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
  FValues.clear();
  FOrder.clear();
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
  if (FAllFields) FOrder.clear();
  NextGroup();
}

void TZDXAOGroupBy::NextGroup() {
  if (FNext >= FOrder.size()) {
    FEOF = true;
    FServing = false;
    FValues.clear();
    std::vector<std::size_t>().swap(FOrder);
    return;
  }
  const std::size_t start = FNext;
  std::size_t end = start + 1;
  while (end < FOrder.size() && CompareGroupFields(FOrder[start], FOrder[end]) == 0) ++end;
  FServing = true;
  InitAggregates();
  for (std::size_t i = start; i < end; ++i) {
    FRow = FOrder[i];
    AccumulateAggregates();
  }
  // The group's last row supplies its plain columns.
  FRow = FOrder[end - 1];
  FNext = end;
}
