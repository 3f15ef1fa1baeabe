// The sub-query expression node.
#include "engine/sql/statements/ZDXExprNodeSubquery.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "engine/storage/table/ZDXBaseCursor.h"

namespace {

// Moves a lexer to a command and token and puts it back where it was.
class TLexerPosition {
 public:
  TLexerPosition(TZDXLexer& Lexer, std::int32_t CommandNo, std::int32_t TokenNo)
      : FLexer(Lexer), FCommandNo(Lexer.CurrentCommandNo), FTokenNo(Lexer.GetCurrentTokenNo()) {
    FLexer.CurrentCommandNo = CommandNo;
    FLexer.SetCurrentTokenNo(TokenNo);
  }
  ~TLexerPosition() {
    FLexer.CurrentCommandNo = FCommandNo;
    FLexer.SetCurrentTokenNo(FTokenNo);
  }
  TLexerPosition(const TLexerPosition&) = delete;
  TLexerPosition& operator=(const TLexerPosition&) = delete;

 private:
  TZDXLexer& FLexer;
  std::int32_t FCommandNo;
  std::int32_t FTokenNo;
};

using TValuePtr = std::unique_ptr<TZDXVariant>;

// A column the query cannot find on its own (one of an enclosing query's, also
// one qualified with its table's name in the select list); every other failure
// of a trial build (a table that does not open, a syntax error) is the query's
// own and is reported.
bool IsUnknownColumn(const EZDXException& E) {
  return E.NativeError == ZDXErrAOFieldNotFound.Code || E.NativeError == ZDXErrExprFieldNotInAO.Code ||
         E.NativeError == ZDXErrAOTableQualifier.Code;
}

bool Lower(const TValuePtr& A, const TValuePtr& B) {
  return CompareExprValues(*A, *B, false, false, false) == cmprLower;
}

}  // namespace

// One use of the query: the enclosing row in place while it runs and is read; a
// correlated statement is freed afterwards, also when the use fails.
class TZDXExprNodeSubquery::TRun {
 public:
  explicit TRun(TZDXExprNodeSubquery& Node) : FNode(Node) {
    if (FNode.LCursor != nullptr) {
      FSaved = FNode.LCursor->CurrentRecordBuffer();
      if (FNode.LCursorRecordBuffer != nullptr)
        FNode.LCursor->SetCurrentRecordBuffer(const_cast<std::uint8_t*>(FNode.LCursorRecordBuffer));
    }
    try {
      FNode.Run();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~TRun() { Release(); }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

 private:
  void Release() {
    if (FNode.LCursor != nullptr) FNode.LCursor->SetCurrentRecordBuffer(FSaved);
    if (FNode.FCorrelated) FNode.Finish();
  }
  TZDXExprNodeSubquery& FNode;
  std::uint8_t* FSaved = nullptr;
};

TZDXExprNodeSubquery::TZDXExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow,
                                           TZDXDataSet* Dataset, TZDXLexer& Lexer)
    : TZDXExprNode(false, false),
      FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      LDataset(Dataset),
      LLexer(&Lexer),
      FCommandNo(Lexer.CurrentCommandNo),
      FTokenNo(Lexer.GetCurrentTokenNo()) {
  Value.Clear(bftUnknown);
  // Parsing leaves the lexer on the token after the query.
  std::unique_ptr<TZDXSQLUnion> query = Parse();
  if (const TZDXLexer::TSubqueryFacts* facts = Lexer.FindSubqueryFacts(FCommandNo, FTokenNo)) {
    FCorrelated = facts->Correlated;
    FDataType = static_cast<TZDXAdvancedFieldType>(facts->DataType);
    FDataSize = facts->DataSize;
    return;
  }
  // A query that cannot apply its conditions on its own refers to the enclosing
  // one; so does one that cannot even be built alone for a column it does not
  // find (one of the enclosing query's in its select list). Building the parse
  // just made (not a new one) keeps the cost of nested sub-queries linear in
  // their depth: every inner query's node has settled this already.
  try {
    std::unique_ptr<TZDXAO> tree = query->BuildAOTree(LDataset, true, nullptr, nullptr, true);
    FCorrelated = !query->AllConditionsApplied();
    LearnDataType(*tree);
  } catch (const EZDXException& e) {
    if (!IsUnknownColumn(e)) throw;
    FCorrelated = true;
  }
  Lexer.KeepSubqueryFacts(FCommandNo, FTokenNo, {FCorrelated, static_cast<std::int32_t>(FDataType), FDataSize});
}

std::unique_ptr<TZDXSQLUnion> TZDXExprNodeSubquery::Parse() {
  if (LLexer->SubqueryDepth >= MaxNesting) {
    TToken token;
    LLexer->GetCurrentToken(token);
    throw EZDXException(ZDXErrParseNestedTooDeeply, {token.LineNum, token.ColumnNum});
  }
  ++LLexer->SubqueryDepth;
  std::unique_ptr<TZDXSQLUnion> query;
  TZDXReleaseSteps steps;
  steps.Run([&] { query = TZDXSQLCommand::Create<TZDXSQLUnion>(*LLexer, LDataset); });
  --LLexer->SubqueryDepth;
  steps.Finish();
  return query;
}

TZDXExprNodeSubquery::~TZDXExprNodeSubquery() = default;

std::unique_ptr<TZDXSQLUnion> TZDXExprNodeSubquery::ParseAgain() {
  TLexerPosition position(*LLexer, FCommandNo, FTokenNo);
  return Parse();
}

void TZDXExprNodeSubquery::Finish() {
  FSubquery.reset();
  FColumn.clear();
  FColumnRead = false;
  FColumnSorted = false;
}

TZDXAO& TZDXExprNodeSubquery::Root() const { return *FSubquery->RootAO; }

std::int32_t TZDXExprNodeSubquery::VisibleColumnCount() const {
  const TZDXAO& root = Root();
  return root.ResultFieldsOrder().empty() ? root.FieldCount()
                                          : static_cast<std::int32_t>(root.ResultFieldsOrder().size());
}

void TZDXExprNodeSubquery::Run() {
  if (!FCorrelated && FSubquery != nullptr) return;
  Finish();
  FSubquery = ParseAgain();
  ++FRunCount;
  try {
    bool readOnly = true;
    FSubquery->ExecSQL(LDataset, true, true, readOnly, LAO, LCursor);
    if (FMustHaveOneField && VisibleColumnCount() != 1)
      throw EZDXException(ZDXErrSubqueryFieldCount, {VisibleColumnCount()});
    if (FMustHaveOneRow) {
      TZDXAO& root = Root();
      root.First();
      if (root.Eof()) throw EZDXException(ZDXErrSubqueryNoRow);
      root.Next();
      if (!root.Eof()) throw EZDXException(ZDXErrSubqueryManyRows);
    }
  } catch (...) {
    // A query that failed or whose result is refused is not kept: a later use
    // would answer from it.
    Finish();
    throw;
  }
}

void TZDXExprNodeSubquery::ReadFirstColumn() {
  if (FColumnRead) return;
  TZDXAO& root = Root();
  const std::int32_t field = root.GetFieldNoByVisibleNumber(0);
  FColumn.clear();
  for (root.First(); !root.Eof(); root.Next()) {
    auto v = std::make_unique<TZDXVariant>(bftUnknown);
    root.GetFieldValue(*v, field, true, true);
    FColumn.push_back(std::move(v));
  }
  FColumnRead = true;
  FColumnSorted = false;
}

TZDXVariant* TZDXExprNodeSubquery::GetDataValue() {
  TRun run(*this);
  TZDXAO& root = Root();
  root.First();
  if (root.Eof()) {
    Value.Clear(Value.DataType());
  } else {
    root.GetFieldValue(Value, root.GetFieldNoByVisibleNumber(0), true, true);
  }
  return &Value;
}

void TZDXExprNodeSubquery::ResetSubqueryFieldValues() {
  TRun run(*this);
  TZDXAO& root = Root();
  const std::int32_t count = VisibleColumnCount();
  FFieldValues.resize(static_cast<std::size_t>(count));
  root.First();
  for (std::int32_t i = 0; i < count; ++i) {
    auto& slot = FFieldValues[static_cast<std::size_t>(i)];
    if (slot == nullptr) slot = std::make_unique<TZDXVariant>(bftUnknown);
    TZDXVariant& v = *slot;
    if (root.Eof())
      v.Clear(v.DataType());
    else
      root.GetFieldValue(v, root.GetFieldNoByVisibleNumber(i), true, true);
  }
}

TZDXVariant* TZDXExprNodeSubquery::GetSubqueryFieldValue(std::int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= static_cast<std::int32_t>(FFieldValues.size())) return nullptr;
  return FFieldValues[static_cast<std::size_t>(FieldNo)].get();
}

bool TZDXExprNodeSubquery::Exists() {
  TRun run(*this);
  TZDXAO& root = Root();
  root.First();
  return !root.Eof();
}

bool TZDXExprNodeSubquery::IsValueIn(const TZDXVariant& ValueToCheck) {
  if (ValueToCheck.IsNull()) return false;
  if (!FCorrelated && FPriorResultInitialized &&
      FPriorValueToCheck.Compare(ValueToCheck, false, false, false) == cmprEqual)
    return FPriorResult;
  TRun run(*this);
  ReadFirstColumn();
  bool found = false;
  if (FCorrelated) {
    for (const TValuePtr& v : FColumn)
      if (!v->IsNull() && CompareExprValues(*v, ValueToCheck, false, false, false) == cmprEqual) {
        found = true;
        break;
      }
  } else {
    if (!FColumnSorted) {
      // NULL never equals a probe: the kept column holds the other values, in order.
      FColumn.erase(std::remove_if(FColumn.begin(), FColumn.end(),
                                   [](const TValuePtr& v) { return v->IsNull(); }),
                    FColumn.end());
      std::stable_sort(FColumn.begin(), FColumn.end(), Lower);
      FColumnSorted = true;
    }
    const auto at = std::lower_bound(
        FColumn.begin(), FColumn.end(), ValueToCheck, [](const TValuePtr& A, const TZDXVariant& B) {
          return CompareExprValues(*A, B, false, false, false) == cmprLower;
        });
    found = at != FColumn.end() && CompareExprValues(**at, ValueToCheck, false, false, false) == cmprEqual;
    FPriorValueToCheck.Assign(ValueToCheck, true);
    FPriorResult = found;
    FPriorResultInitialized = true;
  }
  return found;
}

bool TZDXExprNodeSubquery::QuantifiedCompare(TZDXDataOperator Operator, TZDXQuantifier Quantifier,
                                             const TZDXVariant& ValueToCheck) {
  TRun run(*this);
  ReadFirstColumn();
  // Each row's value now stands on the left: v <mirrored> Value. As every
  // comparison of the dialect, one with NULL on either side does not hold: ALL
  // needs it to hold for every row (so it holds over no rows at all), ANY for one.
  const TZDXDataOperator op = MirrorComparisonOperator(Operator);
  const bool all = Quantifier == qALL;
  for (const TValuePtr& v : FColumn) {
    const bool holds = ComparisonHolds(op, CompareExprValues(*v, ValueToCheck, true, false, false), true);
    if (holds != all) return holds;
  }
  return all;
}

void TZDXExprNodeSubquery::AssignAO(TZDXAOColumns* AO, TZDXAOColumns* /*ParentQueryAO*/,
                                    TZDXCursor* /*ParentCursor*/) {
  LAO = AO;
  // A trial build against AO before it runs marks the columns the query reads
  // from it, so that inputs of AO that copy their rows hold them.
  if (FCorrelated && AO != nullptr) CanBeAssigned(AO, nullptr, nullptr, false);
}

void TZDXExprNodeSubquery::AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* /*ParentQueryAO*/,
                                        TZDXCursor* /*ParentCursor*/) {
  LCursor = Cursor;
  LCursorRecordBuffer = Cursor != nullptr ? Cursor->CurrentRecordBuffer() : nullptr;
}

void TZDXExprNodeSubquery::AssignCursorBuffer(const std::uint8_t* Buffer,
                                              bool /*ApplyToParentQueryFields*/) {
  LCursorRecordBuffer = Buffer;
}

bool TZDXExprNodeSubquery::CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* /*ParentQueryAO*/,
                                         TZDXCursor* /*ParentCursor*/, bool /*ForHavingClause*/) {
  // A query that applies all its conditions alone applies them under any
  // enclosing query; only a correlated one must be tried against AO.
  if (!FCorrelated) return true;
  auto* ao = dynamic_cast<TZDXAO*>(AO);
  if (ao == nullptr) return AppliesAllConditions(*ParseAgain(), AO);
  // An operator that answers a kept trial's lookups alike gets its outcome: every
  // level of a nesting is then built a bounded number of times, not once per
  // operator of each level around it.
  const bool groupBy = ao->IsGroupBy();
  for (const TZDXLexer::TSubqueryTrial& kept : LLexer->SubqueryTrials(FCommandNo, FTokenNo))
    if (kept.GroupBy == groupBy && ao->AnswersAlike(kept.Probes)) return kept.Applies;
  TZDXLexer::TSubqueryTrial trial;
  trial.GroupBy = groupBy;
  {
    // A trial recording against the same operator around this one asked these
    // lookups too.
    struct TRecording {
      TZDXAO& AO;
      std::vector<TZDXLexer::TColumnProbe>& Probes;
      std::vector<TZDXLexer::TColumnProbe>* Around;
      ~TRecording() {
        AO.SetColumnProbeLog(Around);
        if (Around != nullptr) Around->insert(Around->end(), Probes.begin(), Probes.end());
      }
    } recording{*ao, trial.Probes, ao->ColumnProbeLog()};
    ao->SetColumnProbeLog(&trial.Probes);
    trial.Applies = AppliesAllConditions(*ParseAgain(), AO);
  }
  const bool applies = trial.Applies;
  LLexer->SubqueryTrials(FCommandNo, FTokenNo).push_back(std::move(trial));
  return applies;
}

bool TZDXExprNodeSubquery::AppliesAllConditions(TZDXSQLUnion& Query, TZDXAOColumns* AO) {
  try {
    std::unique_ptr<TZDXAO> tree = Query.BuildAOTree(LDataset, true, AO, nullptr, true);
    return Query.AllConditionsApplied();
  } catch (const EZDXException& e) {
    if (AO == nullptr || !IsUnknownColumn(e)) throw;
    return false;
  }
}

TZDXAdvancedFieldType TZDXExprNodeSubquery::GetDataType() {
  if (FDataType == aftUnknown && FCorrelated) {
    // A query whose select list reads the enclosing query was not built alone.
    std::unique_ptr<TZDXSQLUnion> query = ParseAgain();
    std::unique_ptr<TZDXAO> tree =
        query->BuildAOTree(LDataset, true, LAO, LCursor, true);
    LearnDataType(*tree);
    LLexer->KeepSubqueryFacts(FCommandNo, FTokenNo, {FCorrelated, static_cast<std::int32_t>(FDataType), FDataSize});
  }
  return FDataType;
}

std::int32_t TZDXExprNodeSubquery::GetDataSize() {
  if (FDataType == aftUnknown && FCorrelated) GetDataType();
  return FDataSize;
}

void TZDXExprNodeSubquery::LearnDataType(TZDXAO& Tree) {
  const std::int32_t first = Tree.GetFieldNoByVisibleNumber(0);
  FDataType = Tree.GetFieldType(first);
  FDataSize = Tree.GetFieldSize(first);
}
