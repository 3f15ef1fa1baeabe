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
      std::int32_t theirs = 0;
      if (!child.FindFieldInFieldLinks(name, theirs)) continue;
      // The link that reads the ordering column, not one of its name: an alias
      // of another column may have it (SELECT a, b AS a ... ORDER BY 2).
      std::int32_t own = -1;
      for (std::int32_t i = 0; i < FieldCount() && own < 0; ++i)
        if (FFieldLinks[static_cast<std::size_t>(i)].AO == &child && FFieldLinks[static_cast<std::size_t>(i)].FieldNo == theirs)
          own = i;
      if (own < 0) {
        // The ordering column is carried even when it is not selected.
        AddFieldLinkFromChild(theirs, false);
        FFieldLinks.back().IsHidden = true;
        own = FieldCount() - 1;
      }
      name = AsciiUpperCase(FFieldLinks[static_cast<std::size_t>(own)].FieldName);
    }
    FResultIndex = std::make_unique<TZDXIndexLists>(std::move(lists));
  }
  TZDXAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}
