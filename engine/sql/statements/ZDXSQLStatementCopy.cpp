// Copies of a parsed query statement for another run of the same text. Building
// the operator tree takes a statement's expressions over (operators own and bind
// them, conditions are split among them), so a statement kept for later runs is
// never built itself: each run builds a copy. A copy is what a parse of the same
// tokens gives with the parameter kinds the statement was parsed with: the names,
// flags and lists are copied, and every expression is built again from the syntax
// pass it settled on, reading the parameter tokens' current values, with the
// steps the parse applies after it (aliases of the select list in conditions).
#include <memory>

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

// The items of From, each with its expression built again from the syntax pass it
// settled on.
void CopyFields(const TZDXFields& From, TZDXFields& To, TZDXLexer& Lexer) {
  To.Items.reserve(From.Items.size());
  for (const TZDXSelectListItem& item : From.Items) {
    TZDXSelectListItem copy;
    copy.TableName = item.TableName;
    copy.AllFields = item.AllFields;
    copy.FieldName = item.FieldName;
    copy.IsExpression = item.IsExpression;
    copy.IsDuplicatedField = item.IsDuplicatedField;
    if (item.ValueExpr != nullptr) copy.ValueExpr = item.ValueExpr->BuiltAgain(Lexer);
    copy.Pseudonym = item.Pseudonym;
    To.Append(std::move(copy));
  }
}

void CopyCursorCommand(const TZDXSQLCursorCommand& From, TZDXSQLCursorCommand& To) {
  To.IntoDatabase = From.IntoDatabase;
  To.IntoTable = From.IntoTable;
  To.IntoImmediate = From.IntoImmediate;
  To.IntoMemory = From.IntoMemory;
  To.OrderBySpecs = From.OrderBySpecs;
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

std::unique_ptr<TZDXTableReference> TZDXTableReference::Copy(const TZDXSQLSelect& Select,
                                                             TZDXDataSet* Query) const {
  auto copy = std::make_unique<TZDXTableReference>();
  copy->TableType = TableType;
  copy->DatabaseName = DatabaseName;
  copy->TableName = TableName;
  copy->Pseudonym = Pseudonym;
  copy->InMemory = InMemory;
  copy->NaturalJoin = NaturalJoin;
  copy->JoinType = JoinType;
  if (LeftTable != nullptr) copy->LeftTable = LeftTable->Copy(Select, Query);
  if (RightTable != nullptr) copy->RightTable = RightTable->Copy(Select, Query);
  copy->HasUsing = HasUsing;
  copy->UsingFields = UsingFields;
  copy->SearchCondition = ConditionCopy(SearchCondition, Select);
  if (SubQuery != nullptr) copy->SubQuery = SubQuery->Copy(Query);
  return copy;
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
  CopyCursorCommand(*this, *copy);
  copy->Distinct = Distinct;
  copy->TopRowCount = TopRowCount;
  copy->FirstRowNo = FirstRowNo;
  copy->AllFields = AllFields;
  CopyFields(SelectList, copy->SelectList, *LLex);
  // The FROM items' conditions, like WHERE and HAVING, are parsed after the select list.
  copy->FromTables.reserve(FromTables.size());
  for (const auto& item : FromTables) copy->FromTables.push_back(item->Copy(*copy, Query));
  copy->SearchCondition = ConditionCopy(SearchCondition, *copy);
  CopyFields(GroupByFields, copy->GroupByFields, *LLex);
  copy->HavingCondition = ConditionCopy(HavingCondition, *copy);
  return copy;
}

// --- TZDXQueryExprNode and TZDXSQLUnion --------------------------------------------

bool TZDXQueryExprNode::CanCopy(std::int32_t& ParamTokens) const {
  if (SelectCommand != nullptr && !SelectCommand->CanCopy(ParamTokens)) return false;
  if (Left != nullptr && !Left->CanCopy(ParamTokens)) return false;
  return Right == nullptr || Right->CanCopy(ParamTokens);
}

std::unique_ptr<TZDXQueryExprNode> TZDXQueryExprNode::Copy(TZDXDataSet* Query) const {
  auto copy = std::make_unique<TZDXQueryExprNode>();
  copy->NodeType = NodeType;
  if (Left != nullptr) copy->Left = Left->Copy(Query);
  if (Right != nullptr) copy->Right = Right->Copy(Query);
  copy->All = All;
  copy->Corresponding = Corresponding;
  if (CorrespondingFields != nullptr)
    copy->CorrespondingFields = std::make_unique<std::vector<std::string>>(*CorrespondingFields);
  if (SelectCommand != nullptr) copy->SelectCommand = SelectCommand->Copy(Query);
  return copy;
}

bool TZDXSQLUnion::CanCopy(std::int32_t& ParamTokens) const {
  return RootAO == nullptr && FRootNode != nullptr && FRootNode->CanCopy(ParamTokens);
}

std::unique_ptr<TZDXSQLUnion> TZDXSQLUnion::Copy(TZDXDataSet* Query) const {
  auto copy = std::make_unique<TZDXSQLUnion>(*LLex, Query);
  CopyCursorCommand(*this, *copy);
  copy->FRootNode = FRootNode->Copy(Query);
  return copy;
}
