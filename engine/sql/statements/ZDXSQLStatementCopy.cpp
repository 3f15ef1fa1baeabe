// Copies of a parsed query statement for another run of the same text. Building
// the operator tree takes a statement's expressions over (operators own and bind
// them, conditions are split among them), so a statement kept for later runs is
// never built itself: each run builds a copy. A copy is what a parse of the same
// tokens gives with the parameter kinds the statement was parsed with: the names,
// flags and lists are copied, and every expression is built again from the syntax
// pass it settled on, reading the parameter tokens' current values, with the
// steps the parse applies after it (aliases of the select list in conditions).
//
// A copy whose run ended is refilled for the next run (CopyTo) instead of a new
// one being made: every member is set again from the kept statement, and what
// the run left (its tree, result, database components, the expressions and
// select list items operators took over or changed) is dropped, so a run never
// sees the last run's values or plan. A member added to these classes is set
// here too. Only the tree a lone SELECT keeps for its next run stays (see
// TZDXSQLSelect::KeepTree): it is checked when that run builds, against the
// refilled block and the table's definitions as that run reads them. Where its
// leaf holds the WHERE of the last run, the refill leaves the WHERE to be built
// by the build, and only when that WHERE cannot take the run's values.
#include <memory>
#include <utility>

#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"

namespace {

bool CanCopyExpression(const TZDXSQLExpression* Expr, std::int32_t& ParamTokens) {
  if (Expr == nullptr) return true;
  if (!Expr->CanBuildAgain()) return false;
  ParamTokens += Expr->ParameterTokens();
  return true;
}

// A condition of Select built again as the parse leaves it: column names that are
// aliases of the select list stand for the aliased columns.
std::unique_ptr<TZDXSQLExpression> ConditionCopy(const std::unique_ptr<TZDXSQLExpression>& Condition,
                                                 const TZDXSQLSelect& Select) {
  if (Condition == nullptr) return nullptr;
  std::unique_ptr<TZDXSQLExpression> copy = Condition->BuiltAgain(*Select.LLex);
  if (!Select.AllFields) copy->ReplacePseudonyms(Select.SelectList.Items);
  return copy;
}

// To := the items of From, each with its expression built again from the syntax
// pass it settled on. Items To had are refilled: an operator moves an item's
// expression out and renames it.
void CopyFields(const TZDXFields& From, TZDXFields& To, TZDXLexer& Lexer) {
  To.Items.resize(From.Items.size());
  for (std::size_t i = 0; i < From.Items.size(); ++i) {
    const TZDXSelectListItem& item = From.Items[i];
    TZDXSelectListItem& copy = To.Items[i];
    copy.TableName = item.TableName;
    copy.AllFields = item.AllFields;
    copy.FieldName = item.FieldName;
    copy.IsExpression = item.IsExpression;
    copy.IsDuplicatedField = item.IsDuplicatedField;
    copy.ValueExpr = item.ValueExpr != nullptr ? item.ValueExpr->BuiltAgain(Lexer) : nullptr;
    copy.Pseudonym = item.Pseudonym;
  }
}

// To := From's command members; To's run is forgotten (its tree, which reads
// through database components of its FROM items, goes first).
void CopyCursorCommand(const TZDXSQLCursorCommand& From, TZDXSQLCursorCommand& To, TZDXDataSet* Query) {
  To.RootAO.reset();
  To.ResultDataset = nullptr;
  To.SpareResult.reset();
  To.RowsAffected = 0;
  To.LLex = From.LLex;
  To.LQuery = Query;
  // As the constructor of a new copy reads it.
  To.GetCurrentToken();
  To.IntoMemory = From.IntoMemory;
  To.IntoDatabase = From.IntoDatabase;
  To.IntoTable = From.IntoTable;
  To.IntoImmediate = From.IntoImmediate;
  To.OrderBySpecs = From.OrderBySpecs;
}

// Slot's object, made when it has none.
template <class T, class... Args>
T& Filled(std::unique_ptr<T>& Slot, Args&&... Arguments) {
  if (Slot == nullptr) Slot = std::make_unique<T>(std::forward<Args>(Arguments)...);
  return *Slot;
}

}  // namespace

// --- TZDXTableReference ----------------------------------------------------------

bool TZDXTableReference::CanCopy(std::int32_t& ParamTokens) const {
  // A password stays in the lexer's wiped value only.
  if (!Password.empty() || ExternalDBToFree != nullptr) return false;
  if (!CanCopyExpression(SearchCondition.get(), ParamTokens)) return false;
  if (LeftTable != nullptr && !LeftTable->CanCopy(ParamTokens)) return false;
  if (RightTable != nullptr && !RightTable->CanCopy(ParamTokens)) return false;
  return SubQuery == nullptr || SubQuery->CanCopy(ParamTokens);
}

void TZDXTableReference::CopyTo(TZDXTableReference& To, const TZDXSQLSelect& Select, TZDXDataSet* Query) const {
  To.ExternalDBToFree.reset();
  // A copy's lone table of the query's database keeps its component between runs.
  To.KeepsTable = TableType == attTable && DatabaseName.empty() && Select.FromTables.size() == 1 &&
                  Select.FromTables.front().get() == &To;
  if (!To.KeepsTable || To.TableName != TableName || To.InMemory != InMemory) To.KeptTable.reset();
  To.TableType = TableType;
  To.DatabaseName = DatabaseName;
  To.TableName = TableName;
  To.Pseudonym = Pseudonym;
  To.Password.clear();
  To.InMemory = InMemory;
  To.NaturalJoin = NaturalJoin;
  To.JoinType = JoinType;
  if (LeftTable != nullptr)
    LeftTable->CopyTo(Filled(To.LeftTable), Select, Query);
  else
    To.LeftTable.reset();
  if (RightTable != nullptr)
    RightTable->CopyTo(Filled(To.RightTable), Select, Query);
  else
    To.RightTable.reset();
  To.HasUsing = HasUsing;
  To.UsingFields = UsingFields;
  To.SearchCondition = ConditionCopy(SearchCondition, Select);
  if (SubQuery != nullptr)
    SubQuery->CopyTo(Filled(To.SubQuery, *SubQuery->LLex, Query), Query);
  else
    To.SubQuery.reset();
}

void TZDXTableReference::EndRun() {
  if (SubQuery != nullptr) SubQuery->EndRun();
  if (LeftTable != nullptr) LeftTable->EndRun();
  if (RightTable != nullptr) RightTable->EndRun();
  ExternalDBToFree.reset();
}

// --- TZDXSQLSelect ---------------------------------------------------------------

bool TZDXSQLSelect::CanCopy(std::int32_t& ParamTokens) const {
  if (RootAO != nullptr) return false;
  for (const TZDXFields* list : {&SelectList, &GroupByFields})
    for (const TZDXSelectListItem& item : list->Items)
      if (!CanCopyExpression(item.ValueExpr.get(), ParamTokens)) return false;
  for (const auto& item : FromTables)
    if (!item->CanCopy(ParamTokens)) return false;
  return CanCopyExpression(SearchCondition.get(), ParamTokens) &&
         CanCopyExpression(HavingCondition.get(), ParamTokens);
}

std::unique_ptr<TZDXSQLSelect> TZDXSQLSelect::Copy(TZDXDataSet* Query) const {
  auto copy = std::make_unique<TZDXSQLSelect>(*LLex, Query);
  CopyTo(*copy, Query);
  return copy;
}

void TZDXSQLSelect::CopyTo(TZDXSQLSelect& To, TZDXDataSet* Query) const {
  CopyCursorCommand(*this, To, Query);
  To.Distinct = Distinct;
  To.TopRowCount = TopRowCount;
  To.FirstRowNo = FirstRowNo;
  To.AllFields = AllFields;
  To.FSubqueryHasNotAppliedConditions = false;
  // The tree kept from the copy's last run stays: it is checked against this
  // refill when the next build asks for it.
  To.KeepsTree = false;
  CopyFields(SelectList, To.SelectList, *LLex);
  // The FROM items' conditions, like WHERE and HAVING, are parsed after the select list.
  To.FromTables.resize(FromTables.size());
  for (std::size_t i = 0; i < FromTables.size(); ++i)
    FromTables[i]->CopyTo(Filled(To.FromTables[i]), To, Query);
  // A WHERE the kept tree's leaf holds is built only when the tree does not
  // serve the run (BuildWhereLeftByCopy).
  const bool leftToBuild = SearchCondition != nullptr && To.FKeptTree != nullptr &&
                           To.FKeptTree->KeptChild() != nullptr && To.FKeptTree->KeptChild()->IsAOTable() &&
                           static_cast<const TZDXAOTable*>(To.FKeptTree->KeptChild())->HoldsKeptFilter();
  To.FWhereFrom = leftToBuild ? this : nullptr;
  if (leftToBuild)
    To.SearchCondition.reset();
  else
    To.SearchCondition = ConditionCopy(SearchCondition, To);
  CopyFields(GroupByFields, To.GroupByFields, *LLex);
  To.HavingCondition = ConditionCopy(HavingCondition, To);
}

void TZDXSQLSelect::BuildWhereLeftByCopy() {
  if (FWhereFrom == nullptr) return;
  const TZDXSQLSelect& from = *FWhereFrom;
  FWhereFrom = nullptr;
  SearchCondition = ConditionCopy(from.SearchCondition, *this);
}

void TZDXSQLSelect::EndRun() {
  FWhereFrom = nullptr;
  RootAO.reset();
  ResultDataset = nullptr;
  SpareResult.reset();
  for (const auto& item : FromTables) item->EndRun();
}

// --- TZDXQueryExprNode and TZDXSQLUnion --------------------------------------------

bool TZDXQueryExprNode::CanCopy(std::int32_t& ParamTokens) const {
  if (SelectCommand != nullptr && !SelectCommand->CanCopy(ParamTokens)) return false;
  if (Left != nullptr && !Left->CanCopy(ParamTokens)) return false;
  return Right == nullptr || Right->CanCopy(ParamTokens);
}

void TZDXQueryExprNode::CopyTo(TZDXQueryExprNode& To, TZDXDataSet* Query) const {
  To.NodeType = NodeType;
  if (Left != nullptr)
    Left->CopyTo(Filled(To.Left), Query);
  else
    To.Left.reset();
  if (Right != nullptr)
    Right->CopyTo(Filled(To.Right), Query);
  else
    To.Right.reset();
  To.All = All;
  To.Corresponding = Corresponding;
  if (CorrespondingFields != nullptr)
    Filled(To.CorrespondingFields) = *CorrespondingFields;
  else
    To.CorrespondingFields.reset();
  if (SelectCommand != nullptr)
    SelectCommand->CopyTo(Filled(To.SelectCommand, *SelectCommand->LLex, Query), Query);
  else
    To.SelectCommand.reset();
}

void TZDXQueryExprNode::EndRun() {
  if (SelectCommand != nullptr) SelectCommand->EndRun();
  if (Left != nullptr) Left->EndRun();
  if (Right != nullptr) Right->EndRun();
}

bool TZDXSQLUnion::CanCopy(std::int32_t& ParamTokens) const {
  return RootAO == nullptr && FRootNode != nullptr && FRootNode->CanCopy(ParamTokens);
}

std::unique_ptr<TZDXSQLUnion> TZDXSQLUnion::Copy(TZDXDataSet* Query) const {
  auto copy = std::make_unique<TZDXSQLUnion>(*LLex, Query);
  CopyTo(*copy, Query);
  return copy;
}

void TZDXSQLUnion::CopyTo(TZDXSQLUnion& To, TZDXDataSet* Query) const {
  // The tree reads through the SELECTs' database components: it goes before them.
  CopyCursorCommand(*this, To, Query);
  FRootNode->CopyTo(Filled(To.FRootNode), Query);
}

void TZDXSQLUnion::KeepTreeBetweenRuns() {
  if (FRootNode != nullptr && FRootNode->NodeType == qetSelect && FRootNode->SelectCommand != nullptr &&
      OrderBySpecs.empty() && IntoTable.empty() && !FRootNode->HasInto())
    FRootNode->SelectCommand->KeepsTree = true;
}

TZDXTableReference* TZDXSQLUnion::KeptTableItem() const {
  if (FRootNode == nullptr || FRootNode->NodeType != qetSelect || FRootNode->SelectCommand == nullptr)
    return nullptr;
  const TZDXSQLSelect& select = *FRootNode->SelectCommand;
  if (select.FromTables.size() != 1 || !select.FromTables.front()->KeepsTable) return nullptr;
  return select.FromTables.front().get();
}

std::unique_ptr<TZDXTable> TZDXSQLUnion::TakeKeptTable() {
  TZDXTableReference* item = KeptTableItem();
  return item != nullptr ? std::move(item->KeptTable) : nullptr;
}

void TZDXSQLUnion::OfferKeptTable(std::unique_ptr<TZDXTable> Table) {
  TZDXTableReference* item = KeptTableItem();
  if (item != nullptr && item->KeptTable == nullptr) item->KeptTable = std::move(Table);
}

void TZDXSQLUnion::EndRun() {
  std::unique_ptr<TZDXAO> tree = std::move(RootAO);
  ResultDataset = nullptr;
  SpareResult.reset();
  // The lone SELECT built the tree: it keeps it when it may, or frees it.
  if (tree != nullptr && FRootNode != nullptr && FRootNode->NodeType == qetSelect &&
      FRootNode->SelectCommand != nullptr)
    FRootNode->SelectCommand->KeepTree(std::move(tree));
  tree.reset();
  if (FRootNode != nullptr) FRootNode->EndRun();
}
