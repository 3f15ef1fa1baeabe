// TZDXAOTableExpr: the select list's expressions over the child's rows.
#include "engine/sql/ops/ZDXRelationalAlgebraTableExpr.h"

#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"

TZDXAOTableExpr::TZDXAOTableExpr(std::unique_ptr<TZDXAO> Child) : TZDXAO(std::move(Child), nullptr, "", "") {
  CopyLinksFromChild();
}

void TZDXAOTableExpr::SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount) {
  TZDXAO::SetTopRowCount(FirstRowNo, TopRowCount);
  if (FTopRowCount >= 0) PassTopToChild(FirstRowNo, TopRowCount);
}

void TZDXAOTableExpr::Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  // Only a table leaf is marked as one.
  TZDXAO* below = LeftAO();
  auto* leaf = below != nullptr && below->IsAOTable() ? static_cast<TZDXAOTable*>(below) : nullptr;
  TZDXIndexLists lists;
  if (leaf != nullptr && leaf->TransferIndexToParentIfNeeded(lists, FDistinctApplied)) {
    TZDXAO& child = *leaf;
    for (std::string& name : lists.FieldNames) {
      std::int32_t own = 0;
      std::int32_t theirs = 0;
      if (FindFieldInFieldLinks(name, own) || !child.FindFieldInFieldLinks(name, theirs)) continue;
      // The ordering column is carried even when it is not selected.
      if (!child.FieldLink(theirs).DisplayName.empty()) name = AsciiUpperCase(child.FieldLink(theirs).DisplayName);
      if (!FindFieldInFieldLinks(name, own)) {
        AddFieldLinkFromChild(theirs, false);
        FFieldLinks.back().IsHidden = true;
      }
    }
    FResultIndex = std::make_unique<TZDXIndexLists>(std::move(lists));
  }
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}
