#include "engine/storage/btree/ZDXBaseIndex.h"

TZDXIndex::~TZDXIndex() = default;

void TZDXIndex::CreateIndex(std::int32_t, TZDXIndexDef& aIndexDef, bool) {
  if (&aIndexDef != &FIndexDef) FIndexDef.Assign(aIndexDef);
}

void TZDXIndex::OpenIndex(const TZDXIndexDef& aIndexDef) {
  if (&aIndexDef != &FIndexDef) FIndexDef.Assign(aIndexDef);
}
