/*
 * Moves equalities between plain columns of the two join inputs out of a filter condition and into
 * two key lists that stay aligned by index. IsJoinCondition judges one node by counting where each
 * column occurs; ExtractJoinConditions applies it to each AND part, or to the lone root, records
 * the matches in part order, compacts the remaining parts and drops the root once none is left.
 */
#include "engine/sql/ops/ZDXExprJoin.h"

#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

// A plain column of this query (not a wrapper, not the parent query's).
TZDXExprNodeField* PlainColumn(TZDXExprNode* Node) {
  auto* f = dynamic_cast<TZDXExprNodeField*>(Node);
  // A column read from the parent query is rejected, so a correlated reference never becomes a
  // join key.
  return f != nullptr && !f->FGetFromParent ? f : nullptr;
}

std::int32_t Occurrences(TZDXAOColumns* AO, const TZDXExprNodeField& Column) {
  return AO == nullptr ? 0
                       : AO->FieldExists(Column.FFieldName, Column.FTableName, true, nullptr,
                                         false, false);
}

}  // namespace

bool IsJoinCondition(const TZDXExprNode& Node, TZDXAOColumns* AO1, TZDXAOColumns* AO2) {
  const auto* comparison = dynamic_cast<const TZDXExprNodeComparison*>(&Node);
  if (comparison == nullptr) return false;
  if (comparison->Operator != doEQ || comparison->ChildCount() != 2 ||
      comparison->FQuantifier != qUNDEFINED)
    return false;
  TZDXExprNodeField* left = PlainColumn(comparison->Child(0));
  TZDXExprNodeField* right = PlainColumn(comparison->Child(1));
  if (left == nullptr || right == nullptr) return false;
  const std::int32_t left1 = Occurrences(AO1, *left), left2 = Occurrences(AO2, *left);
  // The left column is checked before the right one, so when both are ambiguous the left error is
  // the one thrown.
  if (left1 + left2 > 1) throw EZDXException(ZDXErrExpressionAmbiguousLeft, {left->FFieldName});
  const std::int32_t right1 = Occurrences(AO1, *right), right2 = Occurrences(AO2, *right);
  if (right1 + right2 > 1)
    throw EZDXException(ZDXErrExpressionAmbiguousRight, {right->FFieldName});
  // For example, left found only in AO1 (1, 0) and right only in AO2 (0, 1) gives true; both only
  // in AO1 gives left1 == right1 == 1, a filter on one input, so false.
  return left1 + left2 == 1 && right1 + right2 == 1 && left1 != right1;
}

std::int32_t ExtractJoinConditions(TZDXSQLExpression& Condition, TZDXAOColumns* AO1,
                                   TZDXAOColumns* AO2, TZDXFields& FieldList1,
                                   TZDXFields& FieldList2) {
  TZDXExprNode* root = Condition.Root();
  if (root == nullptr) return 0;
  const auto record = [&](TZDXExprNode& Equality) {
    TZDXSelectListItem first, second;
    static_cast<TZDXExprNodeField*>(Equality.Child(0))->FillItem(first);
    static_cast<TZDXExprNodeField*>(Equality.Child(1))->FillItem(second);
    FieldList1.Append(std::move(first));
    FieldList2.Append(std::move(second));
  };
  std::int32_t count = 0;
  if (root->Operator == doAND && dynamic_cast<TZDXExprNodeBoolean*>(root)) {
    std::vector<TZDXExprNodePtr>& parts = root->Children;
    std::vector<bool> taken(parts.size(), false);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (IsJoinCondition(*parts[i], AO1, AO2)) {
        record(*parts[i]);
        taken[i] = true;
        ++count;
      }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!taken[i]) parts[kept++] = std::move(parts[i]);
    parts.resize(kept);
    // When every part became a join key, the condition is left with no root.
    if (parts.empty()) Condition.TakeRoot();
  } else if (IsJoinCondition(*root, AO1, AO2)) {
    record(*root);
    Condition.TakeRoot();
    count = 1;
  }
  if (count > 0) Condition.Changed();
  return count;
}
