#include "engine/sql/ops/ZDXExprFilterParts.h"

#include <typeinfo>
#include <vector>

#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTop.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"

namespace {

bool IsAndNode(const TZDXExprNode* Node) {
  return Node != nullptr && Node->Operator == doAND && dynamic_cast<const TZDXExprNodeBoolean*>(Node) != nullptr;
}

// False when a column of Node names more than one column of Scope, the operator
// the push-down started at (it is ambiguous, wherever one of them stands), or is
// missing in AO but is a column of Scope: such a column belongs to another input
// of the same query, even if the parent query has a column of that name.
bool ColumnsOfScopeFound(TZDXExprNode& Node, TZDXAOColumns& AO, TZDXAOColumns& Scope, bool ForHavingClause) {
  if (typeid(Node) == typeid(TZDXExprNodeField)) {
    const auto* f = static_cast<const TZDXExprNodeField*>(&Node);
    const std::int32_t inScope =
        Scope.FieldExists(f->FFieldName, f->FTableName, false, nullptr, ForHavingClause, false);
    if (inScope > 1) return false;
    // At the operator the push-down started at, the answer is the one just given.
    if (inScope == 1 && &AO != &Scope &&
        AO.FieldExists(f->FFieldName, f->FTableName, false, nullptr, ForHavingClause, false) != 1)
      return false;
  }
  for (const TZDXExprNodePtr& child : Node.Children)
    if (child && !ColumnsOfScopeFound(*child, AO, Scope, ForHavingClause)) return false;
  return true;
}

// Whether every column Node names is an output column of each derived table
// in Derived (those the push-down went into): a column such a table reads but
// does not show is none of the query around it, whose name may be another
// input's column (WHERE a beside (SELECT c FROM u) y is not u.a).
bool ShownByDerivedTables(const TZDXExprNode& Node, const std::vector<const TZDXAO*>& Derived) {
  if (typeid(Node) == typeid(TZDXExprNodeField)) {
    const auto* f = static_cast<const TZDXExprNodeField*>(&Node);
    for (const TZDXAO* derived : Derived)
      if (!derived->ShowsColumnOutside(f->FFieldName, f->FTableName)) return false;
  }
  for (const TZDXExprNodePtr& child : Node.Children)
    if (child && !ShownByDerivedTables(*child, Derived)) return false;
  return true;
}

// A part never passes below an operator whose output is not a plain filter of its
// input rows: an outer join (a filter on the inner side would turn NULL-extended
// rows into dropped ones), a set operation (its columns are the shown child's, so
// a part taken by the left input would never filter the right one) and an
// operator that keeps only the first rows (filtering before TOP keeps other rows).
// The operator classes are final: the type's identity names the operator without
// a cast's walk of the class tree.
bool PartsMayPassBelow(const TZDXAO& AO) {
  const std::type_info& type = typeid(AO);
  if (type == typeid(TZDXAOJoin)) return !static_cast<const TZDXAOJoin&>(AO).OuterJoin();
  if (type == typeid(TZDXAOUnion) || type == typeid(TZDXAOSQLTopRowCount)) return false;
  return AO.TopRowCount() < 0;
}

// ApplyFilterParts below the operator Scope it was called for.
void ApplyFilterPartsWithin(TZDXSQLExpression& Condition, TZDXAO& Scope, TZDXAO* AO,
                            TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                            bool AllowRecurse, bool ForHavingClause, std::vector<const TZDXAO*>& Derived) {
  if (AO == nullptr || Condition.Root() == nullptr) return;
  // The query block whose FROM is a derived table alone asks it as the query
  // around it does: a part naming a column it does not show stays above it.
  const bool entersDerived = AO->IsDerivedTableRoot();
  if (entersDerived) Derived.push_back(AO);
  struct TLeave {
    std::vector<const TZDXAO*>& List;
    bool Entered;
    ~TLeave() {
      if (Entered) List.pop_back();
    }
  } leave{Derived, entersDerived};
  // Asking the parts whether AO can evaluate them marks their columns as read from
  // the parent query or not, which changes the tree even when no part leaves it.
  Condition.ColumnsRebound();
  if (AllowRecurse) {
    if (PartsMayPassBelow(*AO)) {
      // A derived table that shows a column under another name would take the
      // part's names as the columns it reads.
      for (TZDXAO* child : {AO->LeftAO(), AO->RightAO()})
        if (child == nullptr || !child->ShowsRenamedColumns())
          ApplyFilterPartsWithin(Condition, Scope, child, ParentQueryAO, ParentCursor, AllowRecurse,
                                 ForHavingClause, Derived);
    }
    if (Condition.Root() == nullptr) return;
  }
  const auto assignable = [&](TZDXExprNode& Part) {
    return (Derived.empty() || ShownByDerivedTables(Part, Derived)) &&
           ColumnsOfScopeFound(Part, *AO, Scope, ForHavingClause) &&
           Part.CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause);
  };
  TZDXExprNodePtr taken;
  TZDXExprNode* root = Condition.Root();
  if (IsAndNode(root)) {
    std::vector<TZDXExprNodePtr>& parts = root->Children;
    bool takenIsNewAnd = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!parts[i] || !assignable(*parts[i])) {
        parts[kept++] = std::move(parts[i]);
        continue;
      }
      if (!taken) {
        taken = std::move(parts[i]);
      } else if (!takenIsNewAnd) {
        taken = std::make_unique<TZDXExprNodeBoolean>(doAND, std::move(taken), std::move(parts[i]), true, false);
        takenIsNewAnd = true;
      } else {
        taken->AddChild(std::move(parts[i]));
      }
    }
    parts.resize(kept);
    if (parts.empty()) Condition.TakeRoot();
  } else if (assignable(*root)) {
    taken = Condition.TakeRoot();
  }
  if (!taken) return;
  Condition.Changed();
  auto filter = std::make_unique<TZDXSQLExpression>(std::move(taken));
  filter->FCaseInsensitive = Condition.FCaseInsensitive;
  filter->FPartialKey = Condition.FPartialKey;
  filter->F3ValueLogic = Condition.F3ValueLogic;
  AO->SetFilter(std::move(filter));
}

}  // namespace

void ApplyFilterParts(TZDXSQLExpression& Condition, TZDXAO* AO, TZDXAOColumns* ParentQueryAO,
                      TZDXCursor* ParentCursor, bool AllowRecurse, bool ForHavingClause) {
  if (AO == nullptr) return;
  std::vector<const TZDXAO*> derived;
  ApplyFilterPartsWithin(Condition, *AO, AO, ParentQueryAO, ParentCursor, AllowRecurse,
                         ForHavingClause, derived);
}
