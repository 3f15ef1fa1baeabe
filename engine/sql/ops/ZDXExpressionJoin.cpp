// Equi-join conditions: equalities of two columns that stand in the two inputs of
// a join are taken out of the filter and become the join's key columns.
#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXExpression.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

// A plain column of this query (not a wrapper, not the parent query's).
TZDXExprNodeField* PlainColumn(TZDXExprNode* Node) {
  auto* f = dynamic_cast<TZDXExprNodeField*>(Node);
  // Wrappers and parent-query columns yield null, and a null here means the comparison is not a
  // join condition.
  return f != nullptr && !f->FGetFromParent ? f : nullptr;
}

std::int32_t Occurrences(TZDXAOColumns* AO, const TZDXExprNodeField& Column) {
  // A missing input counts as zero occurrences, so with one null input both columns would have to
  // be found in the other one, and the check then fails.
  return AO == nullptr ? 0
                       : AO->FieldExists(Column.FFieldName, Column.FTableName, true, nullptr,
                                         false, false);
}

}  // namespace

bool TZDXExprNodeComparison::IsJoinCondition(TZDXAOColumns* AO1, TZDXAOColumns* AO2) {
  if (Operator != doEQ || ChildCount() != 2 || FQuantifier != qUNDEFINED) return false;
  TZDXExprNodeField* left = PlainColumn(Child(0));
  TZDXExprNodeField* right = PlainColumn(Child(1));
  if (left == nullptr || right == nullptr) return false;
  const std::int32_t left1 = Occurrences(AO1, *left), left2 = Occurrences(AO2, *left);
  if (left1 + left2 > 1) throw EZDXException(ZDXErrExpressionAmbiguousLeft, {left->FFieldName});
  const std::int32_t right1 = Occurrences(AO1, *right), right2 = Occurrences(AO2, *right);
  if (right1 + right2 > 1)
    throw EZDXException(ZDXErrExpressionAmbiguousRight, {right->FFieldName});
  // Each column must occur exactly once across both inputs, and left1 != right1 rules out both of
  // those single occurrences standing in the same operator.
  return left1 + left2 == 1 && right1 + right2 == 1 && left1 != right1;
}

std::int32_t TZDXSQLExpression::ExtractJoinConditions(TZDXAOColumns* AO1, TZDXAOColumns* AO2,
                                                      TZDXFields& FieldList1,
                                                      TZDXFields& FieldList2) {
  if (!FRootExprNode) return 0;
  const auto record = [&](TZDXExprNode& Condition) {
    TZDXSelectListItem first, second;
    // The casts hold because record runs only on nodes that passed IsJoinCondition, whose two
    // children are plain fields; appending to both lists in one step keeps them aligned by index.
    static_cast<TZDXExprNodeField*>(Condition.Child(0))->FillItem(first);
    static_cast<TZDXExprNodeField*>(Condition.Child(1))->FillItem(second);
    FieldList1.Append(first);
    FieldList2.Append(second);
  };
  std::int32_t count = 0;
  if (FRootExprNode->Operator == doAND && dynamic_cast<TZDXExprNodeBoolean*>(FRootExprNode.get())) {
    std::vector<TZDXExprNodePtr>& parts = FRootExprNode->Children;
    // Parts are flagged first and compacted in a second pass, so indexes stay valid during the
    // scan and the kept parts keep their order.
    std::vector<bool> taken(parts.size(), false);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i]->IsJoinCondition(AO1, AO2)) {
        record(*parts[i]);
        taken[i] = true;
        ++count;
      }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!taken[i]) parts[kept++] = std::move(parts[i]);
    parts.resize(kept);
    // A root with no parts left is dropped, leaving the expression empty.
    if (parts.empty()) FRootExprNode.reset();
  } else if (FRootExprNode->IsJoinCondition(AO1, AO2)) {
    record(*FRootExprNode);
    FRootExprNode.reset();
    count = 1;
  }
  // Changed is called only when a part was taken, so an untouched condition is not reported as
  // modified.
  if (count > 0) Changed();
  return count;
}
