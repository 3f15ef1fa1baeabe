// TZDXAOTableExpr: computes the select list's expressions over its child's rows
// and materializes them into its result table; it also orders its result when the
// leaf below has no index that serves the ORDER BY.
//
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <memory>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"

class TZDXAOTableExpr final : public TZDXAO {
 public:
  explicit TZDXAOTableExpr(std::unique_ptr<TZDXAO> Child);

  void InternalFirst() override { LeftAO()->First(); }
  void InternalNext() override { LeftAO()->Next(); }
  bool InternalEof() override { return LeftAO()->Eof(); }
  // A row for each of the child's rows.
  bool AtLastRow() override { return !IsMaterialized() && LeftAO()->AtLastRow(); }
  std::int64_t InternalGetRecordCount() override { return LeftAO()->RecordCount(); }
  void Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount) override;
};
