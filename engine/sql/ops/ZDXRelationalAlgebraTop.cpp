// TZDXAOSQLTopRowCount: TOP n[, m] over the child's rows.
#include "engine/sql/ops/ZDXRelationalAlgebraTop.h"

TZDXAOSQLTopRowCount::TZDXAOSQLTopRowCount(std::unique_ptr<TZDXAO> Child)
    : TZDXAO(std::move(Child), nullptr, "", "") {
  CopyLinksFromChild();
}

void TZDXAOSQLTopRowCount::SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount) {
  TZDXAO::SetTopRowCount(FirstRowNo, TopRowCount);
  // The child is given the same TOP whenever there is one, so a child that copies its own rows can
  // skip the leading rows itself.
  if (LeftAO() != nullptr) PassTopToChild(FirstRowNo, TopRowCount);
}
