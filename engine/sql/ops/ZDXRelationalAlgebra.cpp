// TZDXAO: construction, column lookup, output columns, naming and value access.
#include "engine/sql/ops/ZDXRelationalAlgebra.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXLockType.h"
#include "platform/rtl/Component.h"

TZDXFieldLink::TZDXFieldLink() = default;
TZDXFieldLink::~TZDXFieldLink() = default;
TZDXFieldLink::TZDXFieldLink(TZDXFieldLink&&) noexcept = default;
TZDXFieldLink& TZDXFieldLink::operator=(TZDXFieldLink&&) noexcept = default;

namespace {

// Names of other lengths or other first letters, most of those compared, differ
// without a call. Two bytes the same but for the case of an ASCII letter differ in
// the case bit 0x20 alone: a difference in any other bit of the first byte decides.
bool SameName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  if (A.empty()) return true;
  if (((static_cast<unsigned char>(A[0]) ^ static_cast<unsigned char>(B[0])) & ~0x20u) != 0) return false;
  return rtl::SameText(A, B);
}

// Renames Name while Taken(Name) holds: X, then X_1, X_12, X_123, each further
// clash appending the next number to the name as it stands. True when renamed.
template <typename F>
bool RenameWhileTaken(std::string& Name, F&& Taken) {
  std::int32_t suffix = 0;
  while (Taken(Name)) {
    ++suffix;
    Name += (suffix == 1 ? "_1" : std::to_string(suffix));
  }
  return suffix > 0;
}

std::string SessionOf(const TZDXAO* Child) { return Child == nullptr ? std::string() : Child->ResultSessionName(); }

// The lookup of every column and the empty qualifier, made once: a kept query's
// operators look their columns up again at every run.
const std::string& AllColumns() {
  static const std::string all("*");
  return all;
}
const std::string& NoQualifier() {
  static const std::string none;
  return none;
}

// Link reading column C (number ChildFieldNo) of Child under the name Name.
void FillLink(TZDXAO& Child, std::int32_t ChildFieldNo, const TZDXFieldLink& C, const std::string& Name,
              TZDXFieldLink& Link) {
  Link.AO = &Child;
  Link.FieldNo = ChildFieldNo;
  Link.IsHidden = C.IsHidden;
  Link.FieldName = Name;
  Link.FieldType = C.FieldType;
  Link.FieldSize = C.FieldSize;
  Link.FieldPrecision = C.FieldPrecision;
  Link.BLOBCompressionAlgorithm = C.BLOBCompressionAlgorithm;
  Link.BLOBCompressionMode = C.BLOBCompressionMode;
  Link.BLOBBlockSize = C.BLOBBlockSize;
}

}  // namespace

TZDXAO::TZDXAO(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild,
               const std::string& TableName, const std::string& TableAlias)
    : FTableName(TableName), FTableAlias(TableAlias), FValue(bftUnknown),
      FLeftAO(std::move(LeftChild)), FRightAO(std::move(RightChild)) {
  FResultSession = SessionOf(FLeftAO.get());
  if (FResultSession.empty()) FResultSession = SessionOf(FRightAO.get());
  FDisableTempFiles = (FLeftAO != nullptr && FLeftAO->FDisableTempFiles) ||
                      (FRightAO != nullptr && FRightAO->FDisableTempFiles);
}

void TZDXAO::GiveBackTableLock() noexcept {
  if (FIsAOTable && FIsLocked && FResultDataset != nullptr && FResultDataset->Active() &&
      FResultDataset->Handle() != nullptr) {
    try {
      FResultDataset->Handle()->UnlockTable(ltS, true);
    } catch (...) {
      // A lock the engine cannot give back is released with the session.
    }
  }
  FIsLocked = false;
}

TZDXAO::~TZDXAO() {
  GiveBackTableLock();
  FFieldLinks.clear();
  if (FResultDataset != nullptr) {
    try {
      FResultDataset->Close();
      if (FResultDataset->Temporary() && !FResultDataset->TableName().empty()) FResultDataset->DeleteTable();
    } catch (...) {
      // A temporary result table that cannot be deleted goes with its database.
    }
  }
}

TZDXAO::TZDXAO(const std::string& TableName, const std::string& TableAlias, std::unique_ptr<TZDXTable> Table)
    : FTableName(TableName), FTableAlias(TableAlias), FResultDataset(std::move(Table)), FValue(bftUnknown) {}

TZDXTable* TZDXAO::ResultDataset() const {
  if (FResultDataset == nullptr) {
    FResultDataset = std::make_unique<TZDXTable>();
    // Operators read and write their results through the cursor only.
    FResultDataset->SetWithoutFields(true);
    if (!FResultSession.empty()) FResultDataset->SetSessionName(FResultSession);
  }
  return FResultDataset.get();
}

const std::string& TZDXAO::ResultSessionName() const {
  return FResultDataset != nullptr ? FResultDataset->SessionName() : FResultSession;
}

const TZDXFieldLink& TZDXAO::FieldLink(std::int32_t FieldNo) const {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldName);
  return FFieldLinks[static_cast<std::size_t>(FieldNo)];
}

void TZDXAO::CheckFieldNo(std::int32_t FieldNo, const TZDXError& Error) const {
  if (FieldNo < 0 || FieldNo >= FieldCount()) throw EZDXException(Error, {FieldNo, FieldCount()});
}

// --- streaming --------------------------------------------------------------------

std::int64_t TZDXAO::InternalGetRecordCount() {
  return FIsMaterialized ? ResultDataset()->RecordCount() : 0;
}

void TZDXAO::First() {
  if (FIsMaterialized) {
    ResultDataset()->First();
  } else {
    InternalFirst();
  }
}

void TZDXAO::Next() {
  if (FIsMaterialized) {
    ResultDataset()->Next();
  } else {
    InternalNext();
  }
}

bool TZDXAO::GetEof() { return FIsMaterialized ? ResultDataset()->Eof() : InternalEof(); }

std::int64_t TZDXAO::GetRecordCount() {
  return FIsMaterialized ? ResultDataset()->RecordCount() : InternalGetRecordCount();
}

// --- lookup -----------------------------------------------------------------------

bool TZDXAO::QualifierMatches(const std::string& TableName) const {
  if (TableName.empty()) return true;
  // A table with an alias is known only by its alias: an outer reference to the
  // table's own name must reach the outer query's table.
  return SameName(TableName, FTableAlias.empty() ? FTableName : FTableAlias);
}

void TZDXAO::CollectOrigins(const TZDXAO& Op, std::int32_t LinkNo, std::vector<TZDXLinkOrigin>& Origins) {
  const TZDXAO* op = &Op;
  std::int32_t n = LinkNo;
  // Each step goes one operator down; a link to its own operator (a leaf's column,
  // an expression) ends the way.
  while (op != nullptr && n >= 0 && n < op->FieldCount()) {
    const TZDXFieldLink& l = op->FFieldLinks[static_cast<std::size_t>(n)];
    const std::string& qualifier = op->FTableAlias.empty() ? op->FTableName : op->FTableAlias;
    if (!qualifier.empty()) Origins.push_back({qualifier, l.FieldName, l.DisplayName});
    Origins.insert(Origins.end(), l.Origins.begin(), l.Origins.end());
    if (l.AO == op) break;
    op = l.AO;
    n = l.FieldNo;
  }
}

bool TZDXAO::OriginNames(const TZDXFieldLink& Link, const std::string& FieldName, const std::string& TableName) {
  for (const TZDXLinkOrigin& o : Link.Origins)
    if (SameName(TableName, o.Qualifier) &&
        (FieldName == "*" || SameName(o.FieldName, FieldName) || SameName(o.DisplayName, FieldName)))
      return true;
  return false;
}

namespace {

// What a lookup found, as a trial build of a sub-query may use it: each column's
// name, type, size and precision (not its number, which only binds the trial).
std::vector<std::string> DescribeColumns(const TZDXAO& AO, const std::vector<std::int32_t>& Numbers) {
  std::vector<std::string> found;
  found.reserve(Numbers.size());
  for (std::int32_t n : Numbers)
    found.push_back(AO.FieldLinkName(n) + '\0' + std::to_string(static_cast<int>(AO.FieldLinkType(n))) + '/' +
                    std::to_string(AO.FieldLinkSize(n)) + '/' + std::to_string(AO.FieldLinkPrecision(n)));
  return found;
}

}  // namespace

bool TZDXAO::AnswersAlike(const std::vector<TZDXLexer::TColumnProbe>& Probes) {
  std::vector<std::int32_t> numbers;
  for (const TZDXLexer::TColumnProbe& p : Probes) {
    numbers.clear();
    const std::int32_t count =
        FieldExists(p.FieldName, p.TableName, p.Unhide, &numbers, p.UnhideChildrenOnly, p.ScanOnlyVisibleFields);
    if (count != p.Count || DescribeColumns(*this, numbers) != p.Found) return false;
  }
  return true;
}

namespace {

// Whether Numbers rise from each to the next (so none stands twice).
bool StrictlyAscending(const std::vector<std::int32_t>& Numbers) {
  return std::adjacent_find(Numbers.begin(), Numbers.end(),
                            [](std::int32_t A, std::int32_t B) { return A >= B; }) == Numbers.end();
}

}  // namespace

std::int32_t TZDXAO::FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                 std::vector<std::int32_t>* FieldNumbers, bool UnhideChildrenOnly,
                                 bool ScanOnlyVisibleFields) {
  if (FProbeLog != nullptr) {
    std::vector<TZDXLexer::TColumnProbe>* log = std::exchange(FProbeLog, nullptr);
    struct TRestore {
      TZDXAO& AO;
      std::vector<TZDXLexer::TColumnProbe>* Log;
      ~TRestore() { AO.FProbeLog = Log; }
    } restore{*this, log};
    std::vector<std::int32_t> numbers;
    const std::int32_t count =
        FieldExists(FieldName, TableName, Unhide, &numbers, UnhideChildrenOnly, ScanOnlyVisibleFields);
    if (FieldNumbers != nullptr) FieldNumbers->insert(FieldNumbers->end(), numbers.begin(), numbers.end());
    log->push_back({FieldName, TableName, Unhide, UnhideChildrenOnly, ScanOnlyVisibleFields, count,
                    DescribeColumns(*this, numbers)});
    return count;
  }
  if (FIsAOTable && !QualifierMatches(TableName)) return 0;
  // Outside a derived table only its alias is in scope: a name qualified by a
  // table inside it is the enclosing query's table of that name, or none.
  if (FAskedFromOutside && FDerivedTable && !QualifierMatches(TableName)) return 0;
  if (FAskedFromOutside && FHasSetResultFields && FieldName != "*" && QualifierMatches(TableName)) {
    for (std::size_t k = 0; k < FResultNames.size() && k < FResultFieldsOrder.size(); ++k) {
      if (!SameName(FResultNames[k].Name, FieldName)) continue;
      const std::int32_t n = FResultFieldsOrder[k];
      if (FieldNumbers != nullptr) FieldNumbers->push_back(n);
      if (Unhide && !UnhideChildrenOnly) FFieldLinks[static_cast<std::size_t>(n)].IsHidden = false;
      return 1;
    }
    return 0;
  }
  // The numbers are collected also when the caller does not ask for them: a link
  // found through a child and again by its own name is one column, counted once.
  if (FieldNumbers == nullptr) {
    FFoundColumns.clear();
    FieldNumbers = &FFoundColumns;
  }
  const bool unhide = Unhide && !UnhideChildrenOnly;
  std::int32_t count = 0;
  auto take = [&](std::int32_t i, bool unhideIt) {
    ++count;
    FieldNumbers->push_back(i);
    if (unhideIt) FFieldLinks[static_cast<std::size_t>(i)].IsHidden = false;
  };
  std::vector<std::int32_t>& t = FChildColumns;
  // A child's star, t, lists its columns in the order it shows them (a derived
  // table's select list), which need not be the order of the links to them.
  auto takeChildStar = [&](const TZDXAO* child, bool unhideIt) {
    // Where the child lists its columns ascending and the links to them stand in
    // that order too (a table's star under its copy, asked at every run of a kept
    // query), one pass in link order takes the same links in the same order.
    if (StrictlyAscending(t)) {
      std::int32_t last = -1;
      bool ordered = true;
      for (const TZDXFieldLink& l : FFieldLinks) {
        if (l.AO != child) continue;
        if (l.FieldNo < last) {
          ordered = false;
          break;
        }
        last = l.FieldNo;
      }
      if (ordered) {
        for (std::int32_t i = 0; i < FieldCount(); ++i) {
          const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
          if (l.AO == child && std::binary_search(t.begin(), t.end(), l.FieldNo)) take(i, unhideIt);
        }
        return;
      }
    }
    for (std::int32_t n : t)
      for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
        if (l.AO == child && l.FieldNo == n) take(i, unhideIt);
      }
  };
  // A child is asked as from the query around it: a derived table answers there
  // only to its alias.
  auto askChild = [&](TZDXAO* child, const std::string& Name) {
    t.clear();
    t.reserve(static_cast<std::size_t>(child->FieldCount()));
    const bool before = std::exchange(child->FAskedFromOutside, child->FDerivedTable);
    struct TRestore {
      TZDXAO& AO;
      bool Before;
      ~TRestore() { AO.FAskedFromOutside = Before; }
    } restore{*child, before};
    child->FieldExists(Name, TableName, Unhide, &t, false, false);
  };
  auto fromChild = [&](TZDXAO* child, bool isStar, bool unhideIt) {
    if (child == nullptr) return;
    askChild(child, FieldName);
    if (isStar) {
      takeChildStar(child, unhideIt);
      return;
    }
    for (std::int32_t n : t) {
      for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
        if (l.AO != child || l.FieldNo != n) continue;
        if (ScanOnlyVisibleFields && l.IsHidden) continue;
        take(i, unhideIt);
      }
    }
  };
  if (FieldName == "*") {
    // A derived table named by its alias: its star is all its own columns,
    // whatever the operators below it are called.
    if (!FIsAOTable && !TableName.empty() && !FTableAlias.empty() && SameName(TableName, FTableAlias))
      return FieldExists(FieldName, NoQualifier(), Unhide, FieldNumbers, UnhideChildrenOnly, ScanOnlyVisibleFields);
    // Once an operator's result columns are set they are its columns: the
    // others are links kept only for its own conditions or order (a derived
    // table's unselected column, even one its ORDER BY unhid), which no star
    // above it shows.
    if (FHasSetResultFields && QualifierMatches(TableName)) {
      const std::size_t from = FieldNumbers->size();
      // An ascending list holds no column twice: nothing to look for.
      const bool once = StrictlyAscending(FResultFieldsOrder);
      for (std::int32_t n : FResultFieldsOrder)
        if (once || std::find(FieldNumbers->begin() + static_cast<std::ptrdiff_t>(from), FieldNumbers->end(),
                              n) == FieldNumbers->end())
          take(n, unhide && !FIsAOGroupBy);
      return count;
    }
    if (FLeftAO != nullptr) askChild(FLeftAO.get(), AllColumns());
    if (FIsAOTable) {
      // A table answers every column it has, in their order: the numbers are
      // written in one go, not asked one link at a time (a kept query's leaf is
      // asked at every run).
      const std::size_t from = FieldNumbers->size();
      FieldNumbers->resize(from + FFieldLinks.size());
      std::iota(FieldNumbers->begin() + static_cast<std::ptrdiff_t>(from), FieldNumbers->end(), 0);
      count += FieldCount();
      if (unhide && !FIsAOGroupBy)
        for (TZDXFieldLink& l : FFieldLinks) l.IsHidden = false;
      fromChild(FRightAO.get(), true, unhide);
      return count;
    }
    if (FLeftAO != nullptr) takeChildStar(FLeftAO.get(), unhide && !FIsAOGroupBy);
    // The child's star columns, taken above; in ascending order they are searched
    // by halves, as takeChildStar takes them in one pass.
    const bool sortedT = StrictlyAscending(t);
    const auto inChildStar = [&](std::int32_t FieldNo) {
      return sortedT ? std::binary_search(t.begin(), t.end(), FieldNo)
                     : std::find(t.begin(), t.end(), FieldNo) != t.end();
    };
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
      if (FLeftAO != nullptr && l.AO == FLeftAO.get() && inChildStar(l.FieldNo)) continue;
      const bool match = l.IsExpression && SameName(TableName, FTableName);
      if (match || (!TableName.empty() && OriginNames(l, FieldName, TableName))) take(i, unhide && !FIsAOGroupBy);
    }
    fromChild(FRightAO.get(), true, unhide);
    return count;
  }
  fromChild(FLeftAO.get(), false, unhide);
  fromChild(FRightAO.get(), false, unhide);
  // Without children (a copied result) a qualified column is found by the names
  // it had below, as it was before the copy.
  if (!TableName.empty() && FLeftAO == nullptr && FRightAO == nullptr && !FIsAOTable) {
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
      TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
      if (l.Origins.empty() || (ScanOnlyVisibleFields && l.IsHidden) || !OriginNames(l, FieldName, TableName)) continue;
      if (std::find(FieldNumbers->begin(), FieldNumbers->end(), i) == FieldNumbers->end()) take(i, unhide);
    }
  }
  if (!QualifierMatches(TableName)) return count;
  // A link's own name first, then the name it is shown under: an alias may be
  // another link's own name (SELECT b, a AS b). A link passing on a column a
  // derived table below reads but does not show answers no name: a bare a
  // beside (SELECT b FROM t) d is the enclosing query's.
  const bool belowDerived = !IsDerivedTableRoot();
  for (const bool shown : {false, true})
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
      TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(i)];
      if (!SameName(shown ? l.DisplayName : l.FieldName, FieldName)) continue;
      if (ScanOnlyVisibleFields && l.IsHidden) continue;
      if (belowDerived && ReadsUnshownColumn(i)) continue;
      if (std::find(FieldNumbers->begin(), FieldNumbers->end(), i) == FieldNumbers->end()) {
        ++count;
        FieldNumbers->push_back(i);
      }
      if (unhide) l.IsHidden = false;
      return count;
    }
  return count;
}

bool TZDXAO::FindFieldInFieldLinks(const std::string& FieldName, std::int32_t& FieldNo) const {
  // A link's own name first: the names of the links differ, while the name a
  // link is shown under may be another link's own (SELECT a AS b, b AS c).
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (SameName(FFieldLinks[static_cast<std::size_t>(i)].FieldName, FieldName)) {
      FieldNo = i;
      return true;
    }
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (SameName(FFieldLinks[static_cast<std::size_t>(i)].DisplayName, FieldName)) {
      FieldNo = i;
      return true;
    }
  return false;
}

bool TZDXAO::ShowsRenamedColumns() const {
  if (!FDerivedTable || !FHasSetResultFields) return false;
  for (std::size_t k = 0; k < FResultNames.size() && k < FResultFieldsOrder.size(); ++k)
    if (!SameName(FResultNames[k].Name, FFieldLinks[static_cast<std::size_t>(FResultFieldsOrder[k])].FieldName))
      return true;
  return false;
}

std::int32_t TZDXAO::ResultAliasPosition(const std::string& Alias) const {
  for (std::size_t k = 0; k < FResultNames.size(); ++k)
    if (!FResultNames[k].Alias.empty() && SameName(FResultNames[k].Alias, Alias)) return static_cast<std::int32_t>(k);
  return -1;
}

std::int32_t TZDXAO::ResultStarPosition(const std::string& Name) const {
  for (std::size_t k = 0; k < FResultNames.size(); ++k)
    if (FResultNames[k].Star && SameName(FResultNames[k].StarName, Name)) return static_cast<std::int32_t>(k);
  return -1;
}

std::string TZDXAO::GetFieldNameByColumnName(const std::string& ColumnName) const {
  std::int32_t n = 0;
  return FindFieldInFieldLinks(ColumnName, n) ? FFieldLinks[static_cast<std::size_t>(n)].FieldName : std::string();
}

std::string TZDXAO::GetFieldNameByColumnNo(std::int32_t ColumnNo) const { return FieldLink(ColumnNo).FieldName; }

std::string TZDXAO::GetFieldNameByVisibleNumber(std::int32_t VisibleFieldNo) const {
  if (FResultFieldsOrder.empty()) {
    // No result columns chosen (a set operation): the visible columns are the
    // links that are not hidden, in their order.
    std::int32_t visible = 0;
    for (const TZDXFieldLink& l : FFieldLinks) {
      if (l.IsHidden) continue;
      if (visible++ == VisibleFieldNo) return l.DisplayName.empty() ? l.FieldName : l.DisplayName;
    }
    throw EZDXException(ZDXErrAOOrderByPosition, {VisibleFieldNo + 1});
  }
  if (VisibleFieldNo < 0 || VisibleFieldNo >= static_cast<std::int32_t>(FResultFieldsOrder.size()))
    throw EZDXException(ZDXErrAOOrderByPosition, {VisibleFieldNo + 1});
  return FResultNames[static_cast<std::size_t>(VisibleFieldNo)].Name;
}

std::int32_t TZDXAO::GetFieldNoByVisibleNumber(std::int32_t VisibleFieldNo) const {
  if (FResultFieldsOrder.empty()) return VisibleFieldNo;
  if (VisibleFieldNo < 0 || VisibleFieldNo >= static_cast<std::int32_t>(FResultFieldsOrder.size()))
    throw EZDXException(ZDXErrAOOrderByPosition, {VisibleFieldNo + 1});
  return FResultFieldsOrder[static_cast<std::size_t>(VisibleFieldNo)];
}

std::string TZDXAO::GetFieldName(std::int32_t FieldNo, bool ApplyOrderBy) {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldName);
  const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
  if (l.Dataset != nullptr) {
    if (l.Dataset == FResultDataset.get()) return l.FieldName;
    auto* ds = static_cast<TZDXDataSet*>(l.Dataset);
    if (ds->Handle() != nullptr && l.FieldNo >= 0 && l.FieldNo < ds->Handle()->FieldDefs().Count())
      return ds->Handle()->FieldDefs().GetDef(l.FieldNo)->Name();
    return l.FieldName;
  }
  if (ApplyOrderBy || l.AO == nullptr || l.AO == this) return l.FieldName;
  // A derived table's column is known by the name it shows, not by the one of
  // the column it reads (SELECT a AS x).
  if (const std::string* shown = l.AO->DerivedColumnName(l.FieldNo)) return *shown;
  return l.AO->GetFieldName(l.FieldNo, false);
}

const std::string* TZDXAO::DerivedColumnName(std::int32_t LinkNo) const {
  if (!FDerivedTable || !FHasSetResultFields) return nullptr;
  for (std::size_t k = 0; k < FResultFieldsOrder.size() && k < FResultNames.size(); ++k)
    if (FResultFieldsOrder[k] == LinkNo) return &FResultNames[k].Name;
  return nullptr;
}

std::string TZDXAO::FieldLinkName(std::int32_t FieldNo) const { return FieldLink(FieldNo).FieldName; }

TZDXAdvancedFieldType TZDXAO::GetFieldType(std::int32_t FieldNo) const {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldType);
  return FFieldLinks[static_cast<std::size_t>(FieldNo)].FieldType;
}

std::int32_t TZDXAO::GetFieldSize(std::int32_t FieldNo) const {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldSize);
  return FFieldLinks[static_cast<std::size_t>(FieldNo)].FieldSize;
}

std::int32_t TZDXAO::GetFieldPrecision(std::int32_t FieldNo) const {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldPrecision);
  return FFieldLinks[static_cast<std::size_t>(FieldNo)].FieldPrecision;
}

// --- naming -----------------------------------------------------------------------

bool TZDXAO::MakeNameUnique(std::int32_t LinkNo, std::int32_t Before) {
  return RenameWhileTaken(FFieldLinks[static_cast<std::size_t>(LinkNo)].FieldName, [&](const std::string& Name) {
    for (std::int32_t j = 0; j < Before; ++j)
      if (j != LinkNo && SameName(FFieldLinks[static_cast<std::size_t>(j)].FieldName, Name)) return true;
    return false;
  });
}

void TZDXAO::MakeFieldNamesUnique() {
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    std::string name = GetFieldName(i, false);
    if (name.empty()) name = MakeUniqueName("Expr");
    FFieldLinks[static_cast<std::size_t>(i)].FieldName = std::move(name);
  }
  // A column a derived table does not show takes its name after every other
  // link, so that it renames none of them: beside (SELECT b FROM t WHERE a > 0)
  // a join's u.a stays a.
  std::vector<bool> unshown;
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (ReadsUnshownColumn(i)) {
      unshown.resize(static_cast<std::size_t>(FieldCount()));
      unshown[static_cast<std::size_t>(i)] = true;
    }
  if (!unshown.empty()) {
    const auto nameAfter = [&](std::int32_t LinkNo, bool Unshown) {
      RenameWhileTaken(FFieldLinks[static_cast<std::size_t>(LinkNo)].FieldName, [&](const std::string& Name) {
        for (std::int32_t j = 0; j < FieldCount(); ++j) {
          if (j == LinkNo || (unshown[static_cast<std::size_t>(j)] && (!Unshown || j > LinkNo))) continue;
          if (!Unshown && j > LinkNo) break;
          if (SameName(FFieldLinks[static_cast<std::size_t>(j)].FieldName, Name)) return true;
        }
        return false;
      });
    };
    for (const bool second : {false, true})
      for (std::int32_t i = 0; i < FieldCount(); ++i)
        if (unshown[static_cast<std::size_t>(i)] == second) nameAfter(i, second);
    return;
  }
  bool renamed = false;
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (FFieldLinks[static_cast<std::size_t>(i)].IsHidden && MakeNameUnique(i, i)) renamed = true;
  // As MakeLinkNamesUniqueInOrder. A hidden link differs from every link before it
  // already, unless some name changed since it was checked: it is passed over
  // until the first rename.
  for (std::int32_t j = 1; j < FieldCount(); ++j) {
    if (!renamed && FFieldLinks[static_cast<std::size_t>(j)].IsHidden) continue;
    if (MakeNameUnique(j, j)) renamed = true;
  }
}

bool TZDXAO::ShowsColumnOutside(const std::string& FieldName, const std::string& TableName) const {
  if (!IsDerivedTableRoot()) return true;
  if (!QualifierMatches(TableName)) return false;
  for (const TResultName& shown : FResultNames)
    if (SameName(shown.Name, FieldName)) return true;
  return false;
}

bool TZDXAO::ReadsUnshownColumn(std::int32_t LinkNo) const {
  const TZDXAO* at = this;
  std::int32_t n = LinkNo;
  for (;;) {
    if (at->IsDerivedTableRoot())
      return std::find(at->FResultFieldsOrder.begin(), at->FResultFieldsOrder.end(), n) ==
             at->FResultFieldsOrder.end();
    const TZDXFieldLink& l = at->FFieldLinks[static_cast<std::size_t>(n)];
    if (l.IsExpression || l.AO == nullptr || l.AO == at || l.Dataset != nullptr) return false;
    n = l.FieldNo;
    at = l.AO;
  }
}

void TZDXAO::MakeLinkNamesUniqueInOrder() {
  for (std::int32_t j = 1; j < FieldCount(); ++j) MakeNameUnique(j, j);
}

// --- output columns ---------------------------------------------------------------

void TZDXAO::SetResultFields(TZDXFields& FieldRefs, bool bDistinct) {
  const std::size_t from = FResultFieldsOrder.size();
  FResultNames.resize(from);
  // The output columns added without a name of their own (a star's) are shown
  // under their links' names.
  const auto nameTheRest = [this]() {
    while (FResultNames.size() < FResultFieldsOrder.size()) {
      const TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FResultFieldsOrder[FResultNames.size()])];
      const std::string& shown = l.DisplayName.empty() ? l.FieldName : l.DisplayName;
      FResultNames.push_back({shown, {}, true, shown});
    }
  };
  if (FieldRefs.ItemCount() == 0) {
    // An entry per column, as a rule: the list grows once rather than by
    // doubling at every open of a query.
    FResultFieldsOrder.reserve(FResultFieldsOrder.size() + static_cast<std::size_t>(FieldCount()));
    if (FShowsChildOutput && from == 0) {
      // The child's output columns, a link each, in their order: a column the
      // child shows twice is two links here, which its star, a list of its
      // links, cannot tell apart.
      for (std::int32_t i = 0; i < FieldCount(); ++i) FResultFieldsOrder.push_back(i);
    } else {
      FieldExists(AllColumns(), NoQualifier(), true, &FResultFieldsOrder, false, false);
    }
  } else {
    FResultFieldsOrder.reserve(FResultFieldsOrder.size() + FieldRefs.Items.size());
    FResultNames.reserve(FResultFieldsOrder.capacity());
    std::vector<std::int32_t> found;
    for (TZDXSelectListItem& item : FieldRefs.Items) {
      if (item.IsExpression && item.ValueExpr != nullptr) {
        if (FIsAOGroupBy || !item.ValueExpr->IsAggregated()) {
          std::unique_ptr<TZDXSQLExpression> owned = std::move(item.ValueExpr);
          owned->AssignAO(this, FEnclosingAO, FEnclosingCursor);
          TZDXFieldLink l;
          l.FieldName = item.Pseudonym.empty() ? MakeUniqueName("Expr") : item.Pseudonym;
          l.DisplayName = l.FieldName;
          l.FieldType = owned->GetDataType();
          l.FieldSize = owned->GetDataSize();
          l.FieldPrecision = owned->GetPrecision();
          l.AO = this;
          l.IsExpression = true;
          l.IsAggregate = owned->IsAggregated();
          l.Expr = std::move(owned);
          FFieldLinks.push_back(std::move(l));
          // The alias may name an input column or another item too: the links,
          // which become the result table's fields, keep names of their own.
          MakeNameUnique(FieldCount() - 1, FieldCount() - 1);
          FExpressionsExists = true;
          FResultFieldsOrder.push_back(FieldCount() - 1);
          FResultNames.push_back({FFieldLinks.back().DisplayName, item.Pseudonym});
          if (!FIsAOGroupBy) {
            item.IsExpression = false;
            item.FieldName = FFieldLinks.back().FieldName;
          }
          continue;
        }
        if (item.FieldName.empty()) continue;  // an aggregate, computed above
      }
      const std::string& name = item.AllFields ? AllColumns() : item.FieldName;
      found.clear();
      const std::int32_t n = FieldExists(name, item.TableName, true, &found, false, false);
      if (n == 0) throw EZDXException(ZDXErrAOFieldNotFound, {name});
      if (name == "*") {
        FResultFieldsOrder.insert(FResultFieldsOrder.end(), found.begin(), found.end());
        nameTheRest();
        continue;
      }
      // A bare name that two tables both carry must be qualified: taking either
      // one would answer a question the query did not ask.
      if (n > 1) throw EZDXException(ZDXErrAOAmbiguousField, {name});
      FResultFieldsOrder.push_back(found.front());
      TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(found.front())];
      l.DisplayName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
      FResultNames.push_back({l.DisplayName, item.Pseudonym});
    }
  }
  nameTheRest();
  // Two output columns may have one name (a, a + 1 AS a; t.a, t.a): the
  // dataset's fields cannot.
  for (std::size_t k = from; k < FResultNames.size(); ++k)
    RenameWhileTaken(FResultNames[k].Name, [&](const std::string& Name) {
      for (std::size_t j = 0; j < k; ++j)
        if (SameName(FResultNames[j].Name, Name)) return true;
      return false;
    });
  std::vector<std::string> distinct;
  if (bDistinct) distinct.reserve(FResultFieldsOrder.size());
  for (std::int32_t n : FResultFieldsOrder) {
    TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(n)];
    if (l.DisplayName.empty()) l.DisplayName = l.FieldName;
    if (bDistinct) distinct.push_back(AsciiUpperCase(l.FieldName));
  }
  if (bDistinct) ApplyDistinct(std::move(distinct));
  FHasSetResultFields = true;
}

TZDXFieldLink TZDXAO::LinkToChild(TZDXAO& Child, std::int32_t ChildFieldNo) {
  TZDXFieldLink l;
  FillLinkToChild(Child, ChildFieldNo, l);
  return l;
}

void TZDXAO::FillLinkToChild(TZDXAO& Child, std::int32_t ChildFieldNo, TZDXFieldLink& Link) {
  const TZDXFieldLink& c = Child.FieldLink(ChildFieldNo);
  FillLink(Child, ChildFieldNo, c, c.FieldName, Link);
}

void TZDXAO::AddFieldLinkFromChild(std::int32_t ChildFieldNo, bool SkipHidden, const std::string* Shown) {
  TZDXAO& child = *FLeftAO;
  const TZDXFieldLink& c = child.FieldLink(ChildFieldNo);
  if (child.FHasSetResultFields && SkipHidden && c.IsHidden) return;
  FShowsChildOutput = false;
  if (Shown == nullptr && child.FHasSetResultFields && !c.DisplayName.empty()) Shown = &c.DisplayName;
  const bool shownName = Shown != nullptr;
  // Made where it stays, its name copied once: a kept query's copy makes its
  // links again at every run. c lies in the child's list, which this one's
  // growth leaves in place.
  FillLink(child, ChildFieldNo, c, shownName ? *Shown : c.FieldName, FFieldLinks.emplace_back());
  // The child may show two columns under one name (a AS x, b AS x; t.a, u.a):
  // the column names of a result table must differ, the names shown stay.
  if (shownName) MakeNameUnique(FieldCount() - 1, FieldCount() - 1);
}

void TZDXAO::CopyLinksFromChild() {
  FIsMaterialized = false;
  FFieldLinks.clear();
  TZDXAO* child = FLeftAO.get();
  // One link at most per child column: the list grows once.
  FFieldLinks.reserve(child->FHasSetResultFields ? child->FResultFieldsOrder.size()
                                                 : static_cast<std::size_t>(child->FieldCount()));
  if (child->FHasSetResultFields) {
    for (std::size_t k = 0; k < child->FResultFieldsOrder.size(); ++k)
      AddFieldLinkFromChild(child->FResultFieldsOrder[k], true, &child->FResultNames[k].Name);
    FShowsChildOutput = FieldCount() == static_cast<std::int32_t>(child->FResultFieldsOrder.size());
  } else {
    for (std::int32_t n = 0; n < child->FieldCount(); ++n) AddFieldLinkFromChild(n, true);
  }
}

// --- values -----------------------------------------------------------------------

bool TZDXAO::DirectAccessFor(const TZDXFieldLink& /*Link*/) const {
  // Every dataset link counts in its table's own field definitions (a leaf's
  // links in its base table's, a result link in the result table's), whatever
  // projection the dataset shows.
  return true;
}

void TZDXAO::GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  CheckFieldNo(FieldNo, ZDXErrAOGetFieldValue);
  Value.SetNull();
  TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(FieldNo)];
  if (l.Dataset == nullptr && l.AO == nullptr) throw EZDXException(ZDXErrAOInvalidLink, {FTableName, FieldNo});
  if (l.IsHidden && !AccessToHidden)
    throw EZDXException(ZDXErrAOHiddenValue, {FTableName, l.FieldName, l.DisplayName, FieldNo});
  if (l.IsExpression) {
    TZDXVariant* v = l.Expr->GetValue(true);
    // Without bCopy the value refers to the node's bytes until the next evaluation.
    if (v != nullptr) Value.Assign(*v, bCopy);
    return;
  }
  if (l.AO != nullptr) {
    if ((FLeftAONull && l.AO == FLeftAO.get()) || (FRightAONull && l.AO == FRightAO.get())) return;
    l.AO->GetFieldValue(Value, l.FieldNo, bCopy, AccessToHidden);
    return;
  }
  if (l.Dataset->Bof() && l.Dataset->Eof()) return;
  l.Dataset->GetFieldValue(Value, l.FieldNo, DirectAccessFor(l));
}

bool TZDXAO::GetFieldDatasetAndFieldNo(TZDXDataSet*& SrcFieldDataset, std::int32_t& SrcFieldDatasetFieldNo) {
  TZDXAO* ao = this;
  std::int32_t no = SrcFieldDatasetFieldNo;
  for (;;) {
    const TZDXFieldLink& l = ao->FieldLink(no);
    if (l.Dataset != nullptr) {
      SrcFieldDataset = l.Dataset;
      SrcFieldDatasetFieldNo = l.FieldNo;
      return true;
    }
    // A grouping operator's row is not its child's current row: its values are
    // read through the operator, never copied from the child's dataset.
    if (l.IsExpression || l.AO == nullptr || ao->FIsAOGroupBy || !ao->PrepareLinkSource(no)) return false;
    if ((ao->FLeftAONull && l.AO == ao->FLeftAO.get()) || (ao->FRightAONull && l.AO == ao->FRightAO.get()))
      return false;
    no = l.FieldNo;
    ao = l.AO;
  }
}

// --- configuration ----------------------------------------------------------------

void TZDXAO::SetFilter(std::unique_ptr<TZDXSQLExpression> FilterExpr) {
  if (FilterExpr == nullptr) return;
  if (FFilterExpr == nullptr || FFilterExpr->IsEmpty()) {
    FFilterExpr = std::move(FilterExpr);
  } else {
    FFilterExpr->AddAndMoveNodesFromExpression(*FilterExpr);
  }
}

void TZDXAO::SetResultTable(bool InMemory, bool Immediate, const std::string& TableName,
                            const std::string& DatabaseName) {
  FResultInMemory = InMemory;
  FResultImmediate = Immediate;
  FResultTableName = TableName;
  FResultDatabaseName = DatabaseName;
}

void TZDXAO::MapDistinctFields(const std::vector<std::string>& Names) {
  FDistinctMappedLinks = FieldCount();
  FDistinctFieldsMap.assign(Names.size(), -1);
  for (std::size_t k = 0; k < Names.size(); ++k)
    for (std::int32_t i = 0; i < FieldCount(); ++i)
      if (SameName(FFieldLinks[static_cast<std::size_t>(i)].FieldName,
                   Names[k])) {  // Names are upper case
        FDistinctFieldsMap[k] = i;
        break;
      }
}

void TZDXAO::ApplyDistinct(std::vector<std::string> Names) {
  // The names are kept as a list: joined into one ';'-separated text and split
  // again, a name holding ';' or blanks would name no column, and rows that differ
  // there would be taken for duplicates.
  FDistinctNames = std::move(Names);
  FDistinctApplied = !FDistinctNames.empty();
  if (FDistinctApplied) MapDistinctFields(FDistinctNames);
}

void TZDXAO::SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                      const std::string& CaseInsensitiveFields) {
  FResultIndex = std::make_unique<TZDXIndexLists>();
  IndexFieldsToLists(IndexFieldNames, DescFields, CaseInsensitiveFields, *FResultIndex);
  // Links are named while the operator is made and only added after that: the
  // first link of each name stays the first, and only a link added since may
  // carry a name that was not found.
  if (FDistinctApplied && FDistinctMappedLinks != FieldCount()) MapDistinctFields(FDistinctNames);
}

void TZDXAO::SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount) {
  if (FDistinctApplied || (FResultIndex != nullptr && !FResultIndex->Empty())) return;
  FTopRowCount = TopRowCount;
  FFirstRowNo = FirstRowNo < 0 ? 1 : FirstRowNo;
}

void TZDXAO::PassTopToChild(std::int64_t FirstRowNo, std::int64_t TopRowCount) {
  if (FLeftAO == nullptr) return;
  FLeftAO->SetTopRowCount(FirstRowNo, TopRowCount);
  if (FLeftAO->FTopRowCount >= 0 && FLeftAO->WillMaterialize() && FTopRowCount >= 0) FFirstRowNo = 1;
}

void IndexFieldsToLists(const std::string& IndexFieldNames, const std::string& DescFields,
                        const std::string& CaseInsFields, TZDXIndexLists& Lists) {
  Lists.Clear();
  std::vector<std::string> desc;
  std::vector<std::string> ci;
  SplitFieldNameList(Lists.FieldNames, IndexFieldNames);
  SplitFieldNameList(desc, DescFields);
  SplitFieldNameList(ci, CaseInsFields);
  for (const std::string& n : Lists.FieldNames) {
    Lists.AscDesc.push_back(std::find(desc.begin(), desc.end(), n) != desc.end() ? "DESC" : "ASC");
    Lists.CaseIns.push_back(std::find(ci.begin(), ci.end(), n) != ci.end() ? "NO_CASE" : "CASE");
  }
}

void IndexListsToFields(const TZDXIndexLists& Lists, std::string& Fields, std::string& DescFields,
                        std::string& CaseInsFields) {
  Fields.clear();
  DescFields.clear();
  CaseInsFields.clear();
  auto add = [](std::string& to, const std::string& name) {
    if (!to.empty()) to += ';';
    to += name;
  };
  for (std::size_t i = 0; i < Lists.FieldNames.size(); ++i) {
    add(Fields, Lists.FieldNames[i]);
    if (Lists.AscDesc[i] == "DESC") add(DescFields, Lists.FieldNames[i]);
    if (Lists.CaseIns[i] == "NO_CASE") add(CaseInsFields, Lists.FieldNames[i]);
  }
}

int CompareColumnValues(const TZDXVariant& A, const TZDXVariant& B, bool Comparable) {
  if (A.IsNull() || B.IsNull()) {
    if (A.IsNull() && B.IsNull()) return 0;
    return A.IsNull() ? -1 : 1;
  }
  if (!Comparable) {
    const std::size_t sa = static_cast<std::size_t>(std::max(A.DataSize(), 0));
    const std::size_t sb = static_cast<std::size_t>(std::max(B.DataSize(), 0));
    const int c = sa == 0 || sb == 0 ? 0 : std::memcmp(A.pData(), B.pData(), std::min(sa, sb));
    if (c != 0) return c < 0 ? -1 : 1;
    return sa == sb ? 0 : (sa < sb ? -1 : 1);
  }
  const TZDXCompareResult c = A.Compare(B, false, false, false);
  if (c == cmprLower || c == cmprLeftNull) return -1;
  if (c == cmprGreater || c == cmprRightNull) return 1;
  return 0;
}

TZDXBaseFieldType CrossCompareType(TZDXBaseFieldType A, TZDXBaseFieldType B) {
  if (A == B || (IsNumericBaseFieldType(A) && IsNumericBaseFieldType(B))) return bftUnknown;
  return GetResultBaseFieldType(A, B, true);
}

// --- tables and locks -------------------------------------------------------------

namespace {

template <typename F>
bool Combine(TZDXAO* Left, TZDXAO* Right, F&& Step) {
  if (Left == nullptr) return true;
  if (!Step(*Left)) return false;
  return Right == nullptr || Step(*Right);
}

}  // namespace

bool TZDXAO::LockTables() {
  if (FIsAOTable) {
    if (FResultDataset == nullptr || !FResultDataset->Active() || FResultDataset->Handle() == nullptr) return false;
    FIsLocked = FResultDataset->Handle()->LockTable(ltS, 2, 20, true);
    return FIsLocked;
  }
  return Combine(FLeftAO.get(), FRightAO.get(), [](TZDXAO& c) { return c.LockTables(); });
}

bool TZDXAO::UnlockTables() {
  if (FIsAOTable) {
    if (!FIsLocked) return true;
    if (FResultDataset == nullptr || !FResultDataset->Active() || FResultDataset->Handle() == nullptr) return false;
    const bool done = FResultDataset->Handle()->UnlockTable(ltS, true);
    FIsLocked = !done;
    return done;
  }
  return Combine(FLeftAO.get(), FRightAO.get(), [](TZDXAO& c) { return c.UnlockTables(); });
}

bool TZDXAO::OpenTables() {
  if (FIsAOTable) {
    try {
      FResultDataset->Open();
      return true;
    } catch (...) {
      try {
        FResultDataset->Close();
      } catch (...) {
      }
      return false;
    }
  }
  return Combine(FLeftAO.get(), FRightAO.get(), [](TZDXAO& c) { return c.OpenTables(); });
}

bool TZDXAO::CloseTables() {
  if (FIsAOTable) {
    try {
      FResultDataset->Close();
      return true;
    } catch (...) {
      return false;
    }
  }
  return Combine(FLeftAO.get(), FRightAO.get(), [](TZDXAO& c) { return c.CloseTables(); });
}
