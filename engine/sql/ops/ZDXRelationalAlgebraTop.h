// TZDXAOSQLTopRowCount: the top of a statement with TOP n[, m]; keeps at most n
// rows of its child beginning with row m.
//
// The first row number is applied once: when the child takes the TOP and copies
// its rows itself, the child skips the first m-1 rows and this operator only
// limits the count; otherwise this operator skips them.
//
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"

class TZDXAOSQLTopRowCount final : public TZDXAO {
 public:
  explicit TZDXAOSQLTopRowCount(std::unique_ptr<TZDXAO> Child);

  void InternalFirst() override { LeftAO()->First(); }
  void InternalNext() override { LeftAO()->Next(); }
  bool InternalEof() override { return LeftAO()->Eof(); }
  std::int64_t InternalGetRecordCount() override { return LeftAO()->RecordCount(); }
  void SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount) override;
};

