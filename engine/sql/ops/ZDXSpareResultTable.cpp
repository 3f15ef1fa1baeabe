#include "engine/sql/ops/ZDXSpareResultTable.h"

#include <utility>

#include "engine/access/components/ZDXTable.h"

TZDXSpareResultTable::TZDXSpareResultTable(std::unique_ptr<TZDXTable> Table, std::string Layout)
    : FTable(std::move(Table)), FLayout(std::move(Layout)) {}

TZDXSpareResultTable::~TZDXSpareResultTable() { Drop(); }

void TZDXSpareResultTable::Drop() noexcept {
  if (FTable == nullptr) return;
  try {
    // The drop closes an open spare first.
    FTable->DeleteTable();
  } catch (...) {
    // A temporary table that cannot be dropped goes with its database.
  }
  FTable.reset();
}

std::unique_ptr<TZDXTable> TZDXSpareResultTable::Take() { return std::move(FTable); }

void TZDXSpareResultTable::Refill(std::unique_ptr<TZDXTable> Table, std::string Layout) {
  Drop();
  FTable = std::move(Table);
  FLayout = std::move(Layout);
}
