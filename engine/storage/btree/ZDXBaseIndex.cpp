/*
 * Base bodies shared by every index: the definition copy on create and open, a host scan that
 * reads whole records one by one, and -1 for equal-key counts.
 */
#include "engine/storage/btree/ZDXBaseIndex.h"

TZDXIndex::~TZDXIndex() = default;

void TZDXIndex::CreateIndex(std::int32_t, TZDXIndexDef& aIndexDef, bool) {
  if (&aIndexDef != &FIndexDef) FIndexDef.Assign(aIndexDef);
}

void TZDXIndex::OpenIndex(const TZDXIndexDef& aIndexDef) {
  if (&aIndexDef != &FIndexDef) FIndexDef.Assign(aIndexDef);
}

void TZDXIndexHost::ScanRecords(std::int32_t SessionID, const std::vector<std::int32_t>&,
                                std::uint8_t* RecordBuffer,
                                const std::function<bool(const TZDXPageItemID&)>& Take) {
  TZDXNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = RecordBuffer;
  for (;;) {
    ReadRecord(SessionID, info);
    // A read that is not grrOK ends the scan as quietly as a false answer from Take does.
    if (info.GetRecordResult != grrOK || !Take(info.RecordID)) return;
    info.FirstPosition = false;
  }
}

std::int64_t TZDXIndex::CountEqualKeys(std::int32_t, const std::uint8_t*, std::int32_t) { return -1; }
