// TZDXAOTable: a base table as the leaf of a query tree.
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"

#include <algorithm>
#include <utility>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDefConversions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "platform/rtl/Exception.h"

TZDXAOTable::TZDXAOTable(const std::string& TableName, const std::string& TableAlias, TZDXDatabase* DB,
                         std::unique_ptr<TZDXTable> Table)
    : TZDXAO(TableName, TableAlias, std::move(Table)), FDatabase(DB) {
  FDisableTempFiles = DB != nullptr && DB->DisableTempFiles();
  FIsAOTable = true;
  TZDXTable& t = *FResultDataset;
  OpenTable(false);
  // The columns as the cursor shows them, read as the component's definitions
  // would give them, without converting those.
  FMadeOn = &t;
  FMadeFrom.Share(t.Handle()->SharedVisibleFieldDefs());
  const TZDXFieldDefs& defs = *FMadeFrom;
  FFieldLinks.reserve(static_cast<std::size_t>(defs.Count()));
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const TZDXFieldDef& d = *defs.GetDef(i);
    TZDXFieldLink& l = FFieldLinks.emplace_back();
    l.Dataset = &t;
    l.FieldNo = i;
    l.IsHidden = true;
    l.FieldName = d.Name();
    l.FieldType = d.AdvancedFieldType();
    l.FieldSize = AdvFieldSizeOf(d);
    l.BLOBCompressionAlgorithm =
        static_cast<std::uint8_t>(ZDXToCompressionAlgorithm(d.BLOBCompressionAlgorithm()));
    l.BLOBCompressionMode = d.BLOBCompressionMode();
    l.BLOBBlockSize = d.BLOBBlockSize();
  }
}

void TZDXAOTable::OpenTable(bool WithReadLock) {
  TZDXTable& t = *FResultDataset;
  // A leaf reads its table through the cursor only, and from First on, after its
  // filter is set.
  t.SetWithoutFields(true);
  t.SetOpenUnread(true);
  // Asked for this open only: an open of the component later (a projection's)
  // holds no lock beyond its close.
  t.SetReadLockWithOpen(WithReadLock);
  try {
    t.Open();
  } catch (const std::exception& e) {
    t.SetReadLockWithOpen(false);
    throw EZDXException(ZDXErrAOTableOpen, {FTableName, t.InMemory() ? 1 : 0, std::string(e.what())});
  }
  t.SetReadLockWithOpen(false);
}

bool TZDXAOTable::UnlockTables() {
  const bool done = TZDXAO::UnlockTables();
  if (FResultDataset == nullptr || !FResultDataset->Active() || FResultDataset->Handle() == nullptr) return done;
  return FResultDataset->Handle()->GiveBackReadLockOfOpen() && done;
}

TZDXAOTable::~TZDXAOTable() {
  // A leaf put aside has handed its table home already.
  if (FTableHome != nullptr && FResultDataset != nullptr) *FTableHome = TakeClosedTable();
}

bool TZDXAOTable::PutAside() {
  if (FTableHome == nullptr || FResultDataset == nullptr) return false;
  std::unique_ptr<TZDXTable> table = TakeClosedTable();
  if (table == nullptr) return false;
  *FTableHome = std::move(table);
  // The scans gave back every node they took out of the filter.
  FKeptFilter = FKeepsFilter ? std::move(FFilterExpr) : nullptr;
  FFilterExpr.reset();
  return true;
}

void TZDXAOTable::KeepFilterBetweenRuns(std::int32_t ParameterTokens) {
  FKeepsFilter = FFilterExpr != nullptr && !FFilterExpr->IsEmpty() &&
                 FFilterParameters.Collect(FFilterExpr->Root(), FFilterExpr->FPartialKey, ParameterTokens);
}

bool TZDXAOTable::ResumeFilter(const std::vector<TToken>& Tokens) {
  if (FKeptFilter == nullptr || !FKeepsFilter || FFilterExpr != nullptr || !FFilterParameters.Rebind(Tokens)) {
    DropKeptFilter();
    return false;
  }
  FFilterExpr = std::move(FKeptFilter);
  // What was drawn from the filter with the last run's values (a scan plan, its
  // stored test) is drawn again.
  FFilterExpr->Changed();
  return true;
}

void TZDXAOTable::DropKeptFilter() noexcept {
  FKeptFilter.reset();
  FKeepsFilter = false;
  FFilterParameters.Clear();
}

bool TZDXAOTable::Resume(std::unique_ptr<TZDXTable>& Table, TZDXDatabase* DB) {
  if (Table == nullptr || Table.get() != FMadeOn || FResultDataset != nullptr || DB != FDatabase ||
      (DB != nullptr && DB->DisableTempFiles()) != FDisableTempFiles || FResultIndex != nullptr ||
      FDistinctApplied || FIsLocked)
    return false;
  FResultDataset = std::move(Table);
  FIsRootAO = false;
  // A refused open is the run's error, as it is a fresh leaf's: the fresh build
  // would open the same component again and wait out the same locks a second time.
  // The leaf hands the closed component home when the tree is dropped.
  OpenTable(true);
  return FResultDataset->Active() && FResultDataset->Handle() != nullptr &&
         FMadeFrom.SameListAs(FResultDataset->Handle()->SharedVisibleFieldDefs());
}

std::unique_ptr<TZDXTable> TZDXAOTable::TakeClosedTable() noexcept {
  if (FResultDataset == nullptr || FIsRootAO) return nullptr;
  TZDXTable& t = *FResultDataset;
  if (!t.IndexName().empty() || !t.IndexFieldNames().empty()) return nullptr;
  GiveBackTableLock();
  try {
    t.Close();
  } catch (...) {
    return nullptr;
  }
  if (t.Active()) return nullptr;
  // The open took the cursor's read-only state; the next open decides it anew.
  t.SetReadOnly(false);
  return std::move(FResultDataset);
}

void TZDXAOTable::SetResultFields(TZDXFields& FieldRefs, bool bDistinct) {
  if (FieldRefs.ItemCount() == 0) {
    TZDXAO::SetResultFields(FieldRefs, bDistinct);
    return;
  }
  std::vector<std::string> names;
  for (const TZDXSelectListItem& item : FieldRefs.Items) {
    if (!item.TableName.empty() && !QualifierMatches(item.TableName))
      throw EZDXException(ZDXErrAOTableQualifier, {AsciiUpperCase(FTableName), AsciiUpperCase(FTableAlias),
                                                   AsciiUpperCase(item.TableName)});
    if (item.AllFields) return;  // every column stays, unprojected
    names.push_back(item.FieldName);
  }
  TZDXAO::SetResultFields(FieldRefs, bDistinct);
  // One output column per item, each under its own name.
  std::vector<std::string> aliases;
  aliases.reserve(names.size());
  for (const TResultName& shown : ResultNames()) aliases.push_back(shown.Name);
  FResultDataset->ApplyProjection(names, aliases);
}

void TZDXAOTable::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  if (FResultIndex != nullptr && !FResultIndex->Empty()) ApplyResultIndex(!FDistinctApplied);
  if (FDistinctApplied) {
    ApplyDistinctToTable();
    FResultIndex.reset();
  }
  FResultDataset->SetSQLFilter(FFilterExpr.get(), ParentQueryAO, ParentCursor);
  if (FKeptScanPlan != nullptr) FResultDataset->Handle()->SetKeptScanPlan(FKeptScanPlan);
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

void TZDXAOTable::ApplyDistinctToTable() {
  TZDXIndexLists lists;
  if (FResultIndex != nullptr) lists = *FResultIndex;
  for (const std::string& n : FDistinctNames) {
    if (std::find(lists.FieldNames.begin(), lists.FieldNames.end(), n) != lists.FieldNames.end()) continue;
    lists.FieldNames.push_back(n);
    lists.AscDesc.emplace_back("ASC");
    lists.CaseIns.emplace_back("CASE");
  }
  FResultDataset->ApplyDistinct(lists.FieldNames, lists.AscDesc, lists.CaseIns);
}

bool TZDXAOTable::AtLastRow() {
  // The leaf's dataset has no links that would widen its ring: it reads one record
  // at a time, and its current row is the record its cursor stands on.
  const TZDXCursor* cursor = FResultDataset->Handle();
  return cursor != nullptr && !FResultDataset->Eof() && cursor->CurrentIsOnlyRecord();
}

bool TZDXAOTable::RecordCountIsCheap() const { return FFilterExpr == nullptr || FFilterExpr->IsEmpty(); }

bool TZDXAOTable::OrderServedByIndex() const {
  if (FResultDataset == nullptr) throw EZDXException(ZDXErrAOTableNoResult);
  return FResultIndex == nullptr || FResultIndex->Empty() || !FResultDataset->IndexName().empty() ||
         FResultDataset->IndexExists(FResultIndex->FieldNames, FResultIndex->AscDesc, FResultIndex->CaseIns);
}

bool TZDXAOTable::TransferIndexToParentIfNeeded(TZDXIndexLists& Lists, bool ParentSorts) {
  if (FResultIndex == nullptr || FResultIndex->Empty()) return false;
  if (!ParentSorts && OrderServedByIndex()) return false;
  Lists = std::move(*FResultIndex);
  FResultIndex.reset();
  return true;
}
