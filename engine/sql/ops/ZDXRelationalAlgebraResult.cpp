// TZDXAO: execution and materialization into a result table.
//
// The input rows are read once. Each accepted row is written into a record buffer
// of the result table's layout. Without ORDER BY and DISTINCT the buffer goes
// straight to the table (TOP stops the read as soon as enough rows are kept).
// Otherwise the rows are kept in memory in a compact form (TZDXResultSorter), their
// order is found by one sort that compares them where they lie, equal DISTINCT
// neighbours are dropped, TOP takes its rows from the sorted sequence, and the rows
// are appended in that order: the result table shows its order without an index.
// Past a memory limit, and for results with BLOB columns (which take the dataset's
// insert path: their values live outside the record buffer), the rows go to the
// table in input order and an index of the result table gives the order, a
// distinct view over it DISTINCT; ordered by a column that is not a DISTINCT
// column, such a result looks up each row's DISTINCT columns in the table before
// it appends the row instead.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXResultSorter.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXCursorResult.h"

namespace {

// Whether Shown names every field of Result in its order, exactly as it is
// named, and shows it under that name.
template <typename TShown>
bool ShowsEveryFieldAsNamed(const TZDXCursor& Result, const std::vector<TShown>& Shown) {
  const TZDXFieldDefs& defs = Result.FieldDefs();
  if (static_cast<std::size_t>(defs.Count()) != Shown.size()) return false;
  for (std::int32_t i = 0; i < defs.Count(); ++i) {
    const std::string& name = defs.GetDef(i)->Name();
    const TShown& c = Shown[static_cast<std::size_t>(i)];
    if (*c.Name != name || *c.Alias != name) return false;
  }
  return true;
}

// Whether the first KeyFields fields of Row, read through the cursor's active
// index, are a key the table holds (NULL parts equal). The cursor's own key is
// left as it was.
bool KeyExists(TZDXCursor& Cursor, std::uint8_t* Row, std::int32_t KeyFields) {
  struct TKeptKey {
    TZDXCursor& Cursor;
    std::uint8_t* const Buffer = Cursor.KeyBuffer();
    const std::int32_t Fields = Cursor.KeyFieldCount();
    ~TKeptKey() {
      Cursor.SetKeyBuffer(Buffer);
      Cursor.SetKeyFieldCount(Fields);
    }
  } kept{Cursor};
  Cursor.SetKeyBuffer(Row);
  Cursor.SetKeyFieldCount(KeyFields);
  return Cursor.FindKey(scEqual);
}

// Appends the record buffer Row to the cursor's table; the cursor shows Shown
// again afterwards. Raises the cursor's error.
void AppendRow(TZDXCursor& Cursor, std::uint8_t* Row, std::uint8_t* Shown) {
  Cursor.SetCurrentRecordBuffer(Row);
  Cursor.InternalPost(true);
  Cursor.SetCurrentRecordBuffer(Shown);
  if (Cursor.ErrorCode() != crOK) throw EZDXException(Cursor.ErrorCode(), Cursor.ErrorMessage());
}

// Sorts the rows Sorter holds and appends to the cursor's table, in one batch,
// those from number First on, at most Top of them (Top < 0: all); each row starts
// as Blank. Work is a record buffer of the table. Raises the cursor's error.
void AppendSortedRows(TZDXCursor& Cursor, TZDXResultSorter& Sorter, const std::vector<std::uint8_t>& Blank,
                      std::int64_t First, std::int64_t Top, std::uint8_t* Work) {
  Sorter.Sort();
  const auto rows = static_cast<std::int64_t>(Sorter.Count());
  const std::int64_t from = std::min(First - 1, rows);
  const std::int64_t to = Top >= 0 ? std::min(rows, from + Top) : rows;
  Cursor.AppendRecords(Work, to - from, [&](std::int64_t I, std::uint8_t* Row) {
    std::copy(Blank.begin(), Blank.end(), Row);
    Sorter.Row(static_cast<std::size_t>(from + I), Row);
  });
  if (Cursor.ErrorCode() != crOK) throw EZDXException(Cursor.ErrorCode(), Cursor.ErrorMessage());
}

}  // namespace

TZDXAdvancedFieldType TZDXAO::ResultFieldType(const TZDXFieldLink& Link) {
  // A copied autoincrement value is data: the result column of every
  // autoincrement kind keeps it in the plain type of its width instead of
  // numbering the rows again.
  if (IsAutoincAdvancedFieldType(Link.FieldType))
    return BaseToAdvancedFieldType(AdvancedToBaseFieldType(Link.FieldType));
  return Link.FieldType;
}

template <typename F>
bool TZDXAO::ResultLayoutParts(const std::vector<std::size_t>& Held, F&& Part) const {
  // What a spare result table must match to serve a run: each column's name,
  // type, size and BLOB settings as the table is made from them, the session
  // and the temporary files setting.
  if (!Part(ResultSessionName()) || !Part(FDisableTempFiles ? std::string_view("\1", 1) : std::string_view("\0", 1)))
    return false;
  for (const std::size_t i : Held) {
    const TZDXFieldLink& l = FFieldLinks[i];
    const std::int32_t numbers[] = {static_cast<std::int32_t>(ResultFieldType(l)), l.FieldSize,
                                    static_cast<std::int32_t>(l.BLOBCompressionAlgorithm),
                                    static_cast<std::int32_t>(l.BLOBCompressionMode), l.BLOBBlockSize};
    if (!Part(std::string_view("\0", 1)) || !Part(l.FieldName) || !Part(std::string_view("\0", 1)) ||
        !Part(std::string_view(reinterpret_cast<const char*>(numbers), sizeof numbers)))
      return false;
  }
  return true;
}

std::string TZDXAO::ResultLayout(const std::vector<std::size_t>& Held) const {
  std::string layout;
  ResultLayoutParts(Held, [&](std::string_view Part) {
    layout += Part;
    return true;
  });
  return layout;
}

bool TZDXAO::HasResultLayout(const std::string& Layout, const std::vector<std::size_t>& Held) const {
  std::string_view rest = Layout;
  return ResultLayoutParts(Held,
                           [&](std::string_view Part) {
                             if (rest.substr(0, Part.size()) != Part) return false;
                             rest.remove_prefix(Part.size());
                             return true;
                           }) &&
         rest.empty();
}

void TZDXAO::OfferResultTable(std::unique_ptr<TZDXSpareResultTable> Spare) { FSpareResult = std::move(Spare); }

bool TZDXAO::UseSpareResult(const std::vector<std::size_t>& Held, bool OnPlan) {
  // A spare not used now is dropped as it goes.
  std::unique_ptr<TZDXSpareResultTable> spare = std::move(FSpareResult);
  if (spare == nullptr || !(OnPlan ? spare->Layout() == FKeptPlan->Layout : HasResultLayout(spare->Layout(), Held)))
    return false;
  std::string layout = spare->TakeLayout();
  std::unique_ptr<TZDXTable> table = spare->Take();
  try {
    // A spare closed since (its database component closed it) opens again.
    if (!table->Active()) table->Open();
  } catch (...) {
    // The run makes a table of its own instead.
    try {
      table->DeleteTable();
    } catch (...) {
      // A temporary table that cannot be dropped goes with its database.
    }
    return false;
  }
  FResultDataset = std::move(table);
  FResultLayout = std::move(layout);
  // Taken, the spare holds nothing: it hands the table on at the run's end.
  FSpareShell = std::move(spare);
  return true;
}

std::unique_ptr<TZDXSpareResultTable> TZDXAO::TakeResultTable() {
  if (!FResultPlain || FIsAOTable || !FIsMaterialized || FResultDataset == nullptr) return nullptr;
  FResultPlain = false;
  TZDXTable& t = *FResultDataset;
  try {
    // Emptied through the cursor that has it open, which knows the table object
    // (a separate cursor would look the table up again); the cursor is closed
    // by the emptying. The table then stays open over a new cursor, so that the
    // next run neither closes nor opens it: the cursor the query's dataset
    // showed goes, with everything that dataset set on it (its filter, its
    // calculation area, its buffers and position).
    if (t.Active() && t.Handle() != nullptr) {
      t.Handle()->EmptyTable();
      if (!t.ShowFreshCursor(true)) t.Close();
    } else {
      t.Close();
      t.EmptyTable();
    }
  } catch (...) {
    // Not kept: the operator drops it as it goes.
    return nullptr;
  }
  // The operator is not read again: its links to the table go with it.
  if (FSpareShell != nullptr) {
    FSpareShell->Refill(std::move(FResultDataset), std::move(FResultLayout));
    return std::move(FSpareShell);
  }
  return std::make_unique<TZDXSpareResultTable>(std::move(FResultDataset), std::move(FResultLayout));
}

void TZDXAO::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  FIsRootAO = IsRootAO;
  if (!FIsAOTable && FFilterExpr != nullptr && !FFilterExpr->IsEmpty())
    FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
  if (FLeftAO != nullptr) FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
  if (FRightAO != nullptr) FRightAO->Execute(false, ParentQueryAO, ParentCursor);
  // A streamed operator's order is of no use to its parent, which reads it once.
  if (FStreamedByParent) return;
  if (FLeftAO != nullptr) Materialize(ParentQueryAO, ParentCursor);
  if (FResultIndex != nullptr && !FResultIndex->Empty()) ApplyResultIndex(true);
}

bool TZDXAO::StreamToParent() {
  if (!WillMaterialize() || FDistinctApplied || (FResultIndex != nullptr && !FResultIndex->Empty()) ||
      FTopRowCount >= 0 || !FResultTableName.empty())
    return false;
  FStreamedByParent = true;
  return true;
}

void TZDXAO::ApplyResultIndex(bool FreeLists) {
  TZDXTable& t = *ResultDataset();
  if (FResultIndex != nullptr && !FResultIndex->Empty() && t.IndexName().empty() && t.IndexFieldNames().empty()) {
    bool created = false;
    const std::string name =
        t.FindOrCreateIndex(FResultIndex->FieldNames, FResultIndex->AscDesc, FResultIndex->CaseIns, created);
    FResultPlain = false;
    t.SetIndexName(name);
  }
  if (FreeLists) FResultIndex.reset();
}

bool TZDXAO::InputRowAccepted() { return FFilterExpr == nullptr || FFilterExpr->IsEmpty() || FFilterExpr->GetResult(); }

void TZDXAO::Materialize(TZDXAOColumns* ParentQueryAO, TZDXCursor* /*ParentCursor*/) {
  if (FIsMaterialized) return;
  FShown.clear();
  CreateResultTable(FShown);
  FillResultTable();
  // The origins serve lookups of the operators above this one and of the
  // queries around it; the outermost operator of a statement has neither, and
  // its result is read by column number alone.
  LinkToResultTable(FShown, FIsRootAO && ParentQueryAO == nullptr);
  FResumed = false;
  FOnKeptPlan = false;
}

void TZDXAO::ResolveOrderByAliases(const std::vector<TShownColumn>& Shown) {
  if (FResultIndex == nullptr) return;
  // A name that is a result field's own stays: the alias of another column may
  // be the same (SELECT a AS b, b AS c ... ORDER BY 2).
  const TZDXFieldDefs& fields = FResultDataset->Handle()->FieldDefs();
  for (const TShownColumn& c : Shown) {
    const std::string alias = AsciiUpperCase(*c.Alias);
    if (alias.empty() || alias == AsciiUpperCase(*c.Name)) continue;
    for (std::string& n : FResultIndex->FieldNames)
      if (n == alias && fields.GetDefNumberByName(n) == -1) n = AsciiUpperCase(*c.Name);
  }
}

std::vector<std::size_t> TZDXAO::HeldResultLinks(bool OutputSet) {
  // A temporary result lays out the columns it shows first, in the order shown
  // (the columns it carries after them), so that it shows them without a
  // projection of its own; a named result keeps the order of its links.
  const std::size_t links = FFieldLinks.size();
  // A select list that names the first links in their order, the usual case,
  // lays them out as they are: the layout is then the links' own order, and
  // needs no list of its own.
  std::vector<std::size_t> reordered;
  if (OutputSet && FResultTableName.empty()) {
    std::size_t k = 0;
    while (k < FResultFieldsOrder.size() && FResultFieldsOrder[k] == static_cast<std::int32_t>(k)) ++k;
    if (k < FResultFieldsOrder.size()) {
      reordered.reserve(links);
      std::vector<bool> placed(links, false);
      for (std::int32_t n : FResultFieldsOrder)
        if (!placed[static_cast<std::size_t>(n)]) {
          placed[static_cast<std::size_t>(n)] = true;
          reordered.push_back(static_cast<std::size_t>(n));
        }
      for (std::size_t i = 0; i < links; ++i)
        if (!placed[i]) reordered.push_back(i);
    }
  }
  const bool inOrder = reordered.empty();
  const auto layoutAt = [&](std::size_t k) { return inOrder ? k : reordered[k]; };
  // A temporary result also holds the ordering columns it does not show, after
  // the others and hidden by its projection, so that past the sort's memory
  // limit an index of the result table can order by them; one whose name a held
  // column has already stays outside (its value is carried beside the row).
  // (Made only for such a column.)
  std::vector<bool> orderingHidden;
  bool anyOrderingHidden = false;
  if (FResultTableName.empty() && FResultIndex != nullptr)
    for (const std::string& name : FResultIndex->FieldNames) {
      std::int32_t n = -1;
      if (FindFieldInFieldLinks(name, n) && FFieldLinks[static_cast<std::size_t>(n)].IsHidden) {
        if (!anyOrderingHidden) orderingHidden.assign(links, false);
        orderingHidden[static_cast<std::size_t>(n)] = true;
        anyOrderingHidden = true;
      }
    }
  std::vector<std::size_t> held;
  held.reserve(links);
  for (std::size_t k = 0; k < links; ++k)
    if (!FFieldLinks[layoutAt(k)].IsHidden) held.push_back(layoutAt(k));
  // An input of which the query reads no column (SELECT 5 FROM a, b, c) still
  // gives its rows: a table needs a column to hold them, so the first one that is
  // no BLOB is held, out of sight.
  if (held.empty() && links > 0) {
    std::size_t plain = layoutAt(0);
    for (std::size_t k = 0; k < links; ++k)
      if (!IsBlobAdvancedFieldType(FFieldLinks[layoutAt(k)].FieldType)) {
        plain = layoutAt(k);
        break;
      }
    held.push_back(plain);
  }
  if (anyOrderingHidden) {
    std::vector<std::string> heldNames;
    heldNames.reserve(links);
    for (const std::size_t i : held) heldNames.push_back(AsciiUpperCase(FFieldLinks[i].FieldName));
    for (std::size_t k = 0; k < links; ++k) {
      const std::size_t i = layoutAt(k);
      if (!orderingHidden[i]) continue;
      std::string name = AsciiUpperCase(FFieldLinks[i].FieldName);
      if (std::find(heldNames.begin(), heldNames.end(), name) != heldNames.end()) continue;
      held.push_back(i);
      heldNames.push_back(std::move(name));
    }
  }
  return held;
}

void TZDXAO::CreateResultTable(std::vector<TShownColumn>& Shown) {
  const bool outputSet = !FResultFieldsOrder.empty();
  // Every list below holds at most one entry per link: each grows once.
  const std::size_t links = FFieldLinks.size();
  Shown.reserve(links);
  if (outputSet) {
    if (!(FIsRootAO && FResultImmediate)) {
      FResultTableName.clear();
      FResultDatabaseName.clear();
    }
    for (std::size_t k = 0; k < FResultFieldsOrder.size(); ++k) {
      const std::int32_t n = FResultFieldsOrder[k];
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(n)];
      if (l.IsHidden) throw EZDXException(ZDXErrAOHiddenResultColumn, {FTableName, l.FieldName, l.DisplayName, n});
      // A link shown twice is one field of the result table shown under two names.
      Shown.push_back({&l.FieldName, &FResultNames[k].Name});
    }
  }
  FResultFieldOf.assign(FFieldLinks.size(), -1);
  // A resumed operator's links are its plan's: so are the links it holds.
  const bool onPlan = FResumed && FKeptPlan != nullptr && FKeptPlan->Ready;
  FOnKeptPlan = false;
  std::vector<std::size_t> madeHeld;
  if (!onPlan) madeHeld = HeldResultLinks(outputSet);
  const std::vector<std::size_t>& held = onPlan ? FKeptPlan->Held : madeHeld;
  // The first run of an operator that keeps its child writes the plan.
  if (!FResumed && FKeepsChild && FResultTableName.empty()) {
    FKeptPlan = std::make_unique<TKeptPlan>();
    FKeptPlan->Held = madeHeld;
  }
  FBulkFill = true;
  std::int32_t k = 0;
  for (const std::size_t i : held) {
    const TZDXFieldLink& l = FFieldLinks[i];
    if (IsBlobAdvancedFieldType(l.FieldType)) FBulkFill = false;
    if (!outputSet && !l.IsHidden) Shown.push_back({&l.FieldName, &l.FieldName});
    FResultFieldOf[i] = k++;
  }
  // The projection then names what is shown, so that the held ordering columns
  // stay out of sight.
  if (outputSet && Shown.empty() && held.size() > FResultFieldsOrder.size())
    for (std::int32_t n : FResultFieldsOrder) {
      const std::string& name = FFieldLinks[static_cast<std::size_t>(n)].FieldName;
      Shown.push_back({&name, &name});
    }
  FResultPlain = false;
  FResultLayout.clear();
  if (FResultTableName.empty()) {
    if (UseSpareResult(held, onPlan)) {
      FResultPlain = true;
      FOnKeptPlan = onPlan;
      if (FKeptPlan != nullptr && !FKeptPlan->Ready) FKeptPlan->Layout = FResultLayout;
      return;
    }
    FResultLayout = ResultLayout(held);
    if (FKeptPlan != nullptr && !FKeptPlan->Ready) FKeptPlan->Layout = FResultLayout;
  } else {
    FSpareResult.reset();
  }
  TZDXTable& t = *ResultDataset();
  t.IndexDefs().Clear();
  t.AdvFieldDefs().Clear();
  t.AdvIndexDefs().Clear();
  t.AdvFieldDefs().Reserve(static_cast<std::int32_t>(held.size()));
  for (const std::size_t i : held) {
    const TZDXFieldLink& l = FFieldLinks[i];
    TZDXAdvFieldDef* d = t.AdvFieldDefs().Add(l.FieldName, ResultFieldType(l), l.FieldSize, false,
                                              static_cast<TCompressionAlgorithm>(l.BLOBCompressionAlgorithm),
                                              l.BLOBCompressionMode);
    if (l.BLOBBlockSize > 0) d->BLOBBlockSize = l.BLOBBlockSize;
  }
  if (!FResultTableName.empty()) {
    t.SetDatabaseName(FResultDatabaseName);
    t.SetTableName(FResultTableName);
    t.SetInMemory(FResultInMemory);
    t.SetTemporary(false);
  } else {
    t.SetInMemory(false);
    t.SetTemporary(true);
    t.SetDisableTempFiles(FDisableTempFiles);
    // The name is unique in the process, and so among the temporary tables,
    // which no other process sees; the create refuses a listed name in any case.
    t.SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
  }
  t.CreateTableAndOpen();
  FResultPlain = FResultTableName.empty();
}

bool TZDXAO::CopyDatasetField(std::int32_t LinkNo, std::int32_t Field, TZDXCursor& Result, std::uint8_t* Row) {
  TFieldCopy copy;
  bool fixed = false;
  TZDXAO* heldBy = nullptr;
  std::int32_t heldNo = 0;
  if (!FindFieldCopy(LinkNo, Field, Result, copy, fixed, heldBy, heldNo)) return false;
  CopyField(copy, ShownRecord(copy.Dataset), Row);
  return true;
}

bool TZDXAO::FindFieldCopy(std::int32_t LinkNo, std::int32_t Field, TZDXCursor& Result, TFieldCopy& Copy,
                           bool& Fixed, TZDXAO*& HeldBy, std::int32_t& HeldNo) {
  // The way GetFieldValue goes, resolved for every row: the side of an outer join
  // without a row reads NULL. A grouping operator's values, an expression's and
  // those an operator holds itself (PrepareLinkSource False) are read through the
  // value path.
  Fixed = true;
  Copy = TFieldCopy{};
  HeldBy = nullptr;
  TZDXAO* ao = this;
  std::int32_t no = LinkNo;
  TZDXDataSet* dataset = nullptr;
  while (dataset == nullptr) {
    if (ao->FIsAOGroupBy || no < 0 || no >= ao->FieldCount()) return false;
    const TZDXFieldLink& l = ao->FFieldLinks[static_cast<std::size_t>(no)];
    if (l.IsExpression || (l.AO == nullptr && l.Dataset == nullptr)) return false;
    if (l.AO == nullptr) {
      dataset = l.Dataset;
    } else {
      const bool fixedHere = ao->LinkSourceIsFixed(no);
      if ((ao->FLeftAONull && l.AO == ao->FLeftAO.get()) || (ao->FRightAONull && l.AO == ao->FRightAO.get())) {
        Fixed = false;
        return true;
      }
      if (!ao->PrepareLinkSource(no)) {
        if (Fixed) {
          HeldBy = ao;
          HeldNo = no;
        }
        return false;
      }
      Fixed = Fixed && fixedHere;
      ao = l.AO;
    }
    no = l.FieldNo;
  }
  if (dataset->Handle() == nullptr) return false;
  const TZDXFieldDefs& from = dataset->Handle()->FieldDefs();
  if (no < 0 || no >= from.Count()) return false;
  const TZDXFieldDef& s = *from.GetDef(no);
  const TZDXFieldDef& d = *Result.FieldDefs().GetDef(Field);
  if (s.BaseFieldType() != d.BaseFieldType() || s.MemoryDataSize() != d.MemoryDataSize() ||
      IsBlobBaseFieldType(s.BaseFieldType()))
    return false;
  Copy = {dataset, no, s.MemoryOffset(), Field, d.MemoryOffset(), d.MemoryDataSize()};
  return true;
}

const std::uint8_t* TZDXAO::ShownRecord(const TZDXDataSet* Dataset) {
  if (Dataset == nullptr || (Dataset->Bof() && Dataset->Eof())) return nullptr;
  return const_cast<TZDXDataSet*>(Dataset)->GetActiveRecordBuffer();
}

void TZDXAO::CopyField(const TFieldCopy& Copy, const std::uint8_t* Record, std::uint8_t* Row) {
  if (Record == nullptr || GetNullBit(Copy.SourceNo, Record)) return;
  std::memcpy(Row + Copy.Offset, Record + Copy.SourceOffset, static_cast<std::size_t>(Copy.Size));
  SetNullBit(false, Copy.Field, Row);
}

TZDXAO::TResultKeys TZDXAO::ResultKeys() {
  TResultKeys result;
  std::vector<TSortKey>& keys = result.Keys;
  keys.reserve((FResultIndex != nullptr ? FResultIndex->FieldNames.size() : 0) +
               (FDistinctApplied ? FDistinctFieldsMap.size() : 0));
  if (FResultIndex != nullptr && !FResultIndex->Empty()) {
    for (std::size_t i = 0; i < FResultIndex->FieldNames.size(); ++i) {
      TSortKey k;
      if (!FindFieldInFieldLinks(FResultIndex->FieldNames[i], k.LinkNo))
        throw EZDXException(ZDXErrAOFieldNotFound, {FResultIndex->FieldNames[i]});
      k.Descending = FResultIndex->AscDesc[i] == "DESC";
      k.CaseInsensitive = FResultIndex->CaseIns[i] == "NO_CASE";
      keys.push_back(k);
    }
    result.OrderKeys = keys.size();
  }
  std::vector<std::int32_t>& distinct = result.Distinct;
  distinct.reserve(FDistinctApplied ? FDistinctFieldsMap.size() : 0);
  if (FDistinctApplied)
    for (std::int32_t n : FDistinctFieldsMap)
      if (n >= 0) distinct.push_back(n);
  for (std::int32_t n : distinct) {
    bool present = false;
    for (const TSortKey& k : keys) present = present || k.LinkNo == n;
    if (!present) keys.push_back(TSortKey{n, false, false});
  }
  // DISTINCT under an order by a column that is not a DISTINCT key: the result
  // table's distinct view would take that column as a DISTINCT key too. Past the
  // memory limit such a result takes a row only when the table holds no row equal
  // in the DISTINCT columns yet (an index on them alone finds it): the first row
  // of each group in input order stays, as in memory, and the ORDER BY index
  // orders what is left.
  if (!distinct.empty()) {
    std::vector<std::string>& distinctNames = result.DistinctNames;
    bool apart = false;
    for (std::size_t j = 0; j < result.OrderKeys; ++j)
      apart = apart || std::find(distinct.begin(), distinct.end(), keys[j].LinkNo) == distinct.end();
    distinctNames.reserve(distinct.size());
    for (std::int32_t n : distinct) {
      apart = apart && FResultFieldOf[static_cast<std::size_t>(n)] >= 0;
      distinctNames.push_back(AsciiUpperCase(FFieldLinks[static_cast<std::size_t>(n)].FieldName));
    }
    if (!apart) distinctNames.clear();
  }
  return result;
}

// One fill of the result table from the operator's input rows. Each accepted row
// is written into a record buffer of the result table's layout (Fill) and then
// appended at once, kept in the sorter to be appended in its order, or, on the
// dataset path (results with BLOB columns), inserted through the table component.
class TZDXAO::TResultFill {
 public:
  TResultFill(TZDXAO& Op, const TResultKeys& Keys);
  TResultFill(const TResultFill&) = delete;
  TResultFill& operator=(const TResultFill&) = delete;

  // Reads the input rows once and writes the result table; on failure the cursor
  // shows its record again and no value is held.
  void Run();
  // After Run: the fill's lists and its route go into Plan when every column
  // went along a fixed way (and Plan has none yet).
  void HandRouteTo(TKeptPlan& Plan);
  // Whether the rows were appended in their order, and whether each was looked
  // up on its DISTINCT columns first (the order then comes from an index).
  bool Sorted() const { return FSorted; }
  bool LookedUpFirst() const { return FLookUpFirst; }

 private:
  // A link an operator on a fixed way serves from values it holds.
  struct THeldCopy {
    TZDXAO* By = nullptr;  // non-owning
    std::int32_t No = 0;
    std::int32_t Field = 0;
    std::int32_t Link = 0;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    TZDXBaseFieldType Type = bftUnknown;
  };

  void ReadRow();
  void StartSorter();
  // Finds, on the first row, the way of each link: a link whose way to its dataset
  // field holds for every row is copied along it, and so is one an operator on a
  // fixed way serves from values it holds; the others find their way on each row.
  void Route();
  // Writes the current input row into Row.
  void Fill(std::uint8_t* Row);
  void CopyByValue(std::int32_t Link, std::int32_t Field, std::uint8_t* Row);
  void CopyHeld(const THeldCopy& Copy, std::uint8_t* Row);
  // Appends Row; a row whose DISTINCT columns the table holds already is dropped.
  void Append(std::uint8_t* Row);
  void AddSorted();
  // Past the memory limit the rows go to the table as they come; the order and
  // DISTINCT then come from an index of the result table (the temporary engine
  // keeps it, in temporary files when it grows).
  void Spill();
  // DISTINCT on the dataset path drops a row equal to its predecessor before the
  // unique index is asked.
  bool SameAsPreviousRow();
  void InsertThroughDataset();

  TZDXAO& FOp;
  TZDXTable& FTable;
  TZDXCursor& FCursor;
  const TResultKeys& FKeys;
  const std::int64_t FFirst;
  const std::int64_t FTop;
  bool FSorted;
  // A run on the operator's routed plan takes its lists and route from the plan
  // (made by an earlier run of the same links into a table of the same layout);
  // any other run makes its own.
  TKeptPlan* const FPlan;
  std::vector<std::pair<std::int32_t, std::int32_t>> FOwnCopies;
  std::vector<std::uint8_t> FOwnRow;
  std::vector<TFieldCopy> FOwnRoute;
  std::vector<std::pair<std::int32_t, std::int32_t>>& FCopies;  // link, result field
  std::uint8_t* const FShown;
  std::vector<std::uint8_t>& FOne;
  std::int64_t FKept = 0;
  std::int64_t FRead = 0;
  bool FLookUpFirst = false;
  bool FSpilled = false;

  bool FRouted;
  std::vector<TFieldCopy>& FFixedCopies;
  std::vector<THeldCopy> FHeldCopies;
  std::vector<std::pair<std::int32_t, std::int32_t>> FOtherCopies;

  // The sorted rows are kept in memory, compared where they lie; a key the result
  // table does not hold is carried beside its row.
  std::unique_ptr<TZDXResultSorter> FSorter;
  std::vector<std::int32_t> FCarriedLinks;
  // Made with the sorter (an empty deque allocates already).
  std::optional<std::deque<TZDXVariant>> FCarried;
  std::vector<std::uint8_t> FBlank;

  std::vector<std::unique_ptr<TZDXVariant>> FPrevious;
  bool FHavePrevious = false;
};

TZDXAO::TResultFill::TResultFill(TZDXAO& Op, const TResultKeys& Keys)
    : FOp(Op),
      FTable(*Op.FResultDataset),
      FCursor(*FTable.Handle()),
      FKeys(Keys),
      FFirst(Op.FTopRowCount >= 0 && Op.FFirstRowNo > 1 ? Op.FFirstRowNo : 1),
      FTop(Op.FTopRowCount),
      FSorted(!Keys.Keys.empty() && Op.FBulkFill),
      FPlan(Op.FOnKeptPlan && Op.FKeptPlan->Routed ? Op.FKeptPlan.get() : nullptr),
      FCopies(FPlan != nullptr ? FPlan->Copies : FOwnCopies),
      FShown(FCursor.CurrentRecordBuffer()),
      FOne(FPlan != nullptr ? FPlan->Row : FOwnRow),
      FRouted(FPlan != nullptr),
      FFixedCopies(FPlan != nullptr ? FPlan->Route : FOwnRoute) {
  FOne.resize(static_cast<std::size_t>(FCursor.RecordBufferSize()));
  if (FPlan == nullptr) {
    FCopies.reserve(Op.FFieldLinks.size());
    for (std::size_t i = 0; i < Op.FFieldLinks.size(); ++i)
      if (Op.FResultFieldOf[i] >= 0)
        FCopies.emplace_back(static_cast<std::int32_t>(i), Op.FResultFieldOf[i]);
  }
  if (FSorted) StartSorter();
  if (!Op.FBulkFill && Op.FDistinctApplied)
    for (std::size_t i = 0; i < Keys.Distinct.size(); ++i)
      FPrevious.push_back(std::make_unique<TZDXVariant>(bftUnknown));
}

void TZDXAO::TResultFill::StartSorter() {
  const std::vector<std::int32_t>& distinct = FKeys.Distinct;
  std::vector<TZDXResultSorter::TKey> sortKeys;
  sortKeys.reserve(FKeys.Keys.size());
  FCarried.emplace();
  for (const TSortKey& k : FKeys.Keys) {
    const std::int32_t field = FOp.FResultFieldOf[static_cast<std::size_t>(k.LinkNo)];
    const bool isDistinct = std::find(distinct.begin(), distinct.end(), k.LinkNo) != distinct.end();
    sortKeys.push_back({field, k.Descending, k.CaseInsensitive, isDistinct});
    if (field < 0) {
      FCarriedLinks.push_back(k.LinkNo);
      FCarried->emplace_back(bftUnknown);
    }
  }
  FSorter = std::make_unique<TZDXResultSorter>(FCursor.FieldDefs(), std::move(sortKeys),
                                               FKeys.OrderKeys, !distinct.empty());
  FBlank.resize(FOne.size());
  FCursor.InternalInitRecord(FBlank.data(), false);
}

void TZDXAO::TResultFill::Run() {
  try {
    for (FOp.First(); !FOp.Eof(); FOp.Next()) {
      if (!FSorted && FTop >= 0 && FKept >= FTop) break;
      if (FOp.InputRowAccepted()) {
        ++FRead;
        if (FSorted || FSpilled || FRead >= FFirst) ReadRow();
      }
      // A row known to be the last (the one record of a unique key) needs no move
      // to show that no other follows.
      if (FOp.AtLastRow()) break;
    }
    if (FSorted) AppendSortedRows(FCursor, *FSorter, FBlank, FFirst, FTop, FOne.data());
  } catch (...) {
    FCursor.SetCurrentRecordBuffer(FShown);
    if (FCarried) {
      for (TZDXVariant& v : *FCarried) v.SetNull();
    }
    FOp.FValue.SetNull();
    throw;
  }
}

void TZDXAO::TResultFill::HandRouteTo(TKeptPlan& Plan) {
  if (FPlan != nullptr || Plan.Routed || !FRouted || !FHeldCopies.empty() || !FOtherCopies.empty()) return;
  Plan.Copies = std::move(FOwnCopies);
  Plan.Row = std::move(FOwnRow);
  Plan.Route = std::move(FOwnRoute);
  Plan.Routed = true;
}

void TZDXAO::TResultFill::ReadRow() {
  if (FSorted) {
    AddSorted();
    return;
  }
  if (FSpilled || FOp.FBulkFill) {
    Fill(FOne.data());
    Append(FOne.data());
    if (!FSpilled) ++FKept;
    return;
  }
  if (FOp.FDistinctApplied && SameAsPreviousRow()) return;
  InsertThroughDataset();
  ++FKept;
}

void TZDXAO::TResultFill::AddSorted() {
  Fill(FOne.data());
  std::deque<TZDXVariant>& carried = *FCarried;
  for (std::size_t i = 0; i < FCarriedLinks.size(); ++i)
    FOp.GetFieldValue(carried[i], FCarriedLinks[i], false, true);
  FSorter->Add(FOne.data(), carried);
  for (TZDXVariant& v : carried) v.SetNull();
  // With TOP the rows stay in memory: only the first of them are kept.
  if (FTop < 0 && FSorter->MemoryUsed() > FOp.FSortMemoryLimit) Spill();
}

void TZDXAO::TResultFill::Spill() {
  FSpilled = true;
  FSorted = false;
  const std::vector<std::string>& distinctNames = FKeys.DistinctNames;
  if (!distinctNames.empty()) {
    bool created = false;
    FOp.FResultPlain = false;
    FCursor.SetIndexName(FCursor.FindOrCreateIndex(distinctNames,
                                                   std::vector<std::string>(distinctNames.size(), "ASC"),
                                                   std::vector<std::string>(distinctNames.size(), "CASE"), created));
    FLookUpFirst = true;
  }
  for (std::size_t i = 0; i < FSorter->Count(); ++i) {
    std::copy(FBlank.begin(), FBlank.end(), FOne.begin());
    FSorter->Row(i, FOne.data());
    Append(FOne.data());
  }
  FSorter.reset();
}

void TZDXAO::TResultFill::Append(std::uint8_t* Row) {
  if (FLookUpFirst &&
      KeyExists(FCursor, Row, static_cast<std::int32_t>(FKeys.DistinctNames.size())))
    return;
  AppendRow(FCursor, Row, FShown);
}

void TZDXAO::TResultFill::Route() {
  FRouted = true;
  // Most results copy every column along a fixed way; the other lists stay
  // empty, and unallocated, as a rule.
  FFixedCopies.reserve(FCopies.size());
  for (const auto& [link, field] : FCopies) {
    TFieldCopy c;
    bool fixed = false;
    TZDXAO* heldBy = nullptr;
    std::int32_t heldNo = 0;
    if (FOp.FindFieldCopy(link, field, FCursor, c, fixed, heldBy, heldNo) && fixed) {
      FFixedCopies.push_back(c);
    } else if (heldBy != nullptr) {
      const TZDXFieldDef& d = *FCursor.FieldDefs().GetDef(field);
      FHeldCopies.push_back(
          {heldBy, heldNo, field, link, d.MemoryOffset(), d.MemoryDataSize(), d.BaseFieldType()});
    } else {
      FOtherCopies.emplace_back(link, field);
    }
  }
  const auto byDataset = [](const TFieldCopy& A, const TFieldCopy& B) {
    return std::less<const TZDXDataSet*>()(A.Dataset, B.Dataset);
  };
  // The columns of one table, the usual case, are in order already: the sort
  // and the buffer it takes are spared.
  if (!std::is_sorted(FFixedCopies.begin(), FFixedCopies.end(), byDataset))
    std::stable_sort(FFixedCopies.begin(), FFixedCopies.end(), byDataset);
}

void TZDXAO::TResultFill::Fill(std::uint8_t* Row) {
  FCursor.InternalInitRecord(Row, false);
  if (!FRouted) Route();
  // Copies of one dataset's fields lie side by side: its record is looked up once
  // per row.
  const TZDXDataSet* source = nullptr;
  const std::uint8_t* record = nullptr;
  for (const TFieldCopy& c : FFixedCopies) {
    if (c.Dataset != source) {
      source = c.Dataset;
      record = ShownRecord(source);
    }
    CopyField(c, record, Row);
  }
  for (const THeldCopy& c : FHeldCopies) CopyHeld(c, Row);
  for (const auto& [link, field] : FOtherCopies) CopyByValue(link, field, Row);
}

void TZDXAO::TResultFill::CopyHeld(const THeldCopy& Copy, std::uint8_t* Row) {
  // What SetFieldValue stores of the served value, when it needs no conversion;
  // any other value takes the value path.
  const std::uint8_t* bytes = nullptr;
  std::int32_t size = 0;
  TZDXBaseFieldType type = bftUnknown;
  bool null = true;
  if (!Copy.By->HeldValue(Copy.No, bytes, size, type, null) ||
      (!null && (type != Copy.Type || size > Copy.Size))) {
    CopyByValue(Copy.Link, Copy.Field, Row);
  } else if (null) {
    SetNullBit(true, Copy.Field, Row);
  } else {
    if (!IsStringBaseFieldType(type) || size > 1)
      std::memcpy(Row + Copy.Offset, bytes, static_cast<std::size_t>(size));
    SetNullBit(false, Copy.Field, Row);
  }
}

void TZDXAO::TResultFill::CopyByValue(std::int32_t Link, std::int32_t Field, std::uint8_t* Row) {
  if (FOp.CopyDatasetField(Link, Field, FCursor, Row)) return;
  FOp.GetFieldValue(FOp.FValue, Link, false, true);
  FCursor.SetFieldValue(FOp.FValue, Field, true, Row);
  FOp.FValue.SetNull();
}

bool TZDXAO::TResultFill::SameAsPreviousRow() {
  const std::vector<std::int32_t>& distinct = FKeys.Distinct;
  TZDXVariant& value = FOp.FValue;
  bool same = FHavePrevious;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    FOp.GetFieldValue(value, distinct[i], false, true);
    if (FPrevious[i]->Compare(value, false, false, false) != cmprEqual) same = false;
    FPrevious[i]->Assign(value, true);
    value.SetNull();
  }
  FHavePrevious = true;
  return same;
}

void TZDXAO::TResultFill::InsertThroughDataset() {
  FTable.Insert();
  for (const auto& [link, field] : FCopies) {
    TZDXDataSet* src = nullptr;
    std::int32_t srcNo = link;
    if (FOp.GetFieldDatasetAndFieldNo(src, srcNo)) {
      src->CopyFieldValue(srcNo, true, field, &FTable);
    } else {
      FOp.GetFieldValue(FOp.FValue, link, false, true);
      FTable.SetFieldValue(FOp.FValue, field, true);
      FOp.FValue.SetNull();
    }
  }
  FTable.Post();
}

void TZDXAO::FillResultTable() {
  const TResultKeys resultKeys = ResultKeys();
  TResultFill fill(*this, resultKeys);
  fill.Run();
  // The route a run of the plan's links into a table of its layout found holds
  // for the next such run.
  if (FKeptPlan != nullptr && (!FKeptPlan->Ready || FOnKeptPlan)) fill.HandRouteTo(*FKeptPlan);
  if (FTopRowCount >= 0) FTopRowCount = -1;
  ServeResultOrder(resultKeys, fill.Sorted(), fill.LookedUpFirst());
}

void TZDXAO::ServeResultOrder(const TResultKeys& Keys, bool Sorted, bool LookedUpFirst) {
  TZDXTable& t = *FResultDataset;
  const std::vector<TSortKey>& keys = Keys.Keys;
  const std::size_t orderKeys = Keys.OrderKeys;
  // The ORDER BY lists are served by the row order (or, on the dataset path, by
  // an index made below); DISTINCT by the copy.
  if (LookedUpFirst) t.Handle()->SetIndexName("");
  if (!Sorted && (LookedUpFirst || !keys.empty())) FResultPlain = false;
  if (Sorted) {
    FResultIndex.reset();
  } else if (LookedUpFirst || (Keys.Distinct.empty() && orderKeys > 0)) {
    // The ORDER BY index, on the names the ordering columns have in the result
    // table (an ORDER BY name may be a column's name in its source, or its alias).
    std::string fields, desc, ci;
    auto add = [](std::string& To, const std::string& Name) { To += (To.empty() ? "" : ";") + Name; };
    for (std::size_t j = 0; j < orderKeys; ++j) {
      const std::string name = AsciiUpperCase(FFieldLinks[static_cast<std::size_t>(keys[j].LinkNo)].FieldName);
      add(fields, name);
      if (keys[j].Descending) add(desc, name);
      if (keys[j].CaseInsensitive) add(ci, name);
    }
    const std::string name = MakeUniqueName("TEMPORARY_INDEX_");
    t.AddIndex(name, fields, {}, desc, ci);
    t.SetIndexName(name);
    FResultIndex.reset();
  } else if (!Keys.Distinct.empty()) {
    // One record per value combination, in the ORDER BY order: a distinct view
    // of the result table over an index, NULLs equal.
    TZDXIndexLists lists;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      lists.FieldNames.push_back(AsciiUpperCase(FFieldLinks[static_cast<std::size_t>(keys[j].LinkNo)].FieldName));
      lists.AscDesc.emplace_back(keys[j].Descending ? "DESC" : "ASC");
      lists.CaseIns.emplace_back(keys[j].CaseInsensitive ? "NO_CASE" : "CASE");
    }
    t.ApplyDistinct(lists.FieldNames, lists.AscDesc, lists.CaseIns);
    FResultIndex.reset();
  }
}

void TZDXAO::LinkToResultTable(const std::vector<TShownColumn>& Shown, bool Outermost) {
  TZDXTable& t = *FResultDataset;
  const bool keepOrigins = !Outermost;
  // An outermost result is read from its first row by whoever reads it: the
  // query through the table's cursor (TZDXSQLProcessor::FirstResultRow), every
  // other reader (a sub-query, INSERT ... SELECT, INTO, the rows to change)
  // through First. The table's own ring, read when it opened, is left as it is
  // then; an operator above reads it where this one leaves it.
  const auto toFirstRow = [&] {
    if (!Outermost) t.First();
  };
  // What the copy below drops is what a kept operator's next run could not
  // make again: its own filter, order and expression columns.
  bool keepable = FKeepsChild && FLeftAO != nullptr && FRightAO == nullptr && !FExpressionsExists &&
                  (FFilterExpr == nullptr || FFilterExpr->IsEmpty()) && FResultIndex == nullptr &&
                  !FDistinctApplied && FTopRowCount < 0;
  if (keepable)
    for (const TZDXFieldLink& l : FFieldLinks)
      if (l.IsExpression || l.Expr != nullptr || !l.Origins.empty()) keepable = false;
  if (FResultIndex != nullptr && !FResultIndex->Empty()) {
    ResolveOrderByAliases(Shown);
    // Names still unknown to the result table were computed from carried columns.
    std::string fields, desc, ci;
    IndexListsToFields(*FResultIndex, fields, desc, ci);
    const std::string name = MakeUniqueName("TEMPORARY_INDEX_");
    FResultPlain = false;
    t.AddIndex(name, fields, {}, desc, ci);
    t.SetIndexName(name);
    FResultIndex.reset();
  }
  if (!Shown.empty()) {
    // A projection that shows every field in its order under its own name shows
    // what the table shows already; applying it would only open the table again.
    const bool asNamed = FOnKeptPlan ? FKeptPlan->ShowsEveryField : ShowsEveryFieldAsNamed(*t.Handle(), Shown);
    if (FKeptPlan != nullptr && !FKeptPlan->Ready) FKeptPlan->ShowsEveryField = asNamed;
    if (asNamed) {
      toFirstRow();
    } else {
      FResultPlain = false;
      std::vector<std::string> names;
      std::vector<std::string> aliases;
      names.reserve(Shown.size());
      aliases.reserve(Shown.size());
      for (const TShownColumn& c : Shown) {
        names.push_back(*c.Name);
        aliases.push_back(*c.Alias);
      }
      t.ApplyProjection(names, aliases);
    }
  } else {
    toFirstRow();
  }
  // A kept child is put aside before the links forget it: a leaf gives back its
  // table's lock and open here, as it would when freed.
  const bool keepChild = keepable && FLeftAO->PutAside();
  if (FKeptPlan != nullptr) {
    if (keepChild)
      FKeptPlan->Ready = true;
    else
      FKeptPlan.reset();
  }
  if (keepChild) {
    FLinksBeforeCopy.clear();
    FLinksBeforeCopy.reserve(FFieldLinks.size());
    for (const TZDXFieldLink& l : FFieldLinks) FLinksBeforeCopy.emplace_back(l.AO, l.FieldNo);
  }
  for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
    TZDXFieldLink& l = FFieldLinks[i];
    if (keepOrigins && l.AO != nullptr && l.AO != this) CollectOrigins(*l.AO, l.FieldNo, l.Origins);
    l.AO = nullptr;
    l.Expr.reset();
    l.IsExpression = false;
    l.IsAggregate = false;
    if (FResultFieldOf[i] >= 0) {
      l.Dataset = &t;
      l.FieldNo = FResultFieldOf[i];
    } else {
      // A carried column the result does not hold: reading it is an error, not a
      // read through a child that no longer exists.
      l.Dataset = nullptr;
    }
  }
  FExpressionsExists = false;
  FFilterExpr.reset();
  FIsMaterialized = true;
  if (keepChild) FKeptChild = std::move(FLeftAO);
  FLeftAO.reset();
  FRightAO.reset();
}

bool TZDXAO::ResumeChild() {
  if (!HoldsChildForNextRun() || FLinksBeforeCopy.size() != FFieldLinks.size()) return false;
  // The links as the operator's build made them: the copy changed only their
  // sources (and origins, which a build leaves empty).
  for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
    TZDXFieldLink& l = FFieldLinks[i];
    l.AO = FLinksBeforeCopy[i].first;
    l.FieldNo = FLinksBeforeCopy[i].second;
    l.Dataset = nullptr;
    l.Origins.clear();
  }
  FLeftAO = std::move(FKeptChild);
  FIsMaterialized = false;
  FResultFieldOf.clear();
  FResumed = true;
  return true;
}
