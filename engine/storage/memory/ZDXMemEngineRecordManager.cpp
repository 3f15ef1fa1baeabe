// TZDXMemoryRecordManager: records in one array of slots with a delete bit each.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"

// An AllocRecordsBy below 1 is taken as 1. A record size of zero is refused unless
// ZDXDesignModeSeen is set. No buffer is allocated until the first AddRecord.
TZDXMemoryRecordManager::TZDXMemoryRecordManager(std::int32_t RecordBufferSize,
                                                 std::int32_t AllocRecordsBy)
    : FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1) {
  if (RecordBufferSize == 0 && !ZDXDesignModeSeen) throw EZDXException(ZDXErrMemRecordSizeZero);
  FRecordBufferSize = RecordBufferSize;
}

TZDXMemoryRecordManager::~TZDXMemoryRecordManager() {
  // A destructor never raises: what freeing finds goes to the memory manager.
  if (FRecordBuffer != nullptr) MemoryManager.FreeAndNillMemNoThrow(FRecordBuffer);
  if (FDeleteFlagBuffer != nullptr) MemoryManager.FreeAndNillMemNoThrow(FDeleteFlagBuffer);
}

// Frees both buffers and zeroes every counter and bound, so the next AddRecord allocates anew and
// starts at slot 0. The parameter is not used.
void TZDXMemoryRecordManager::Empty(std::int32_t) {
  FAllocatedRecordCount = 0;
  FRecordCount = 0;
  if (FRecordBuffer != nullptr) MemoryManager.FreeAndNillMem(FRecordBuffer);
  if (FDeleteFlagBuffer != nullptr) MemoryManager.FreeAndNillMem(FDeleteFlagBuffer);
  FFirstRecordID = 0;
  FLastRecordID = 0;
}

// Bit Slot%8 of byte Slot/8: slot 10, for example, is mask 4 in byte 1. There is no bounds check,
// so Slot must lie inside the allocated flag bytes.
bool TZDXMemoryRecordManager::IsDeleted(std::int32_t Slot) const {
  return (FDeleteFlagBuffer[Slot / 8] & (1u << (Slot % 8))) != 0;
}

void TZDXMemoryRecordManager::SetDeleted(std::int32_t Slot, bool Value) {
  const auto bit = static_cast<std::uint8_t>(1u << (Slot % 8));
  if (Value)
    FDeleteFlagBuffer[Slot / 8] |= bit;
  else
    FDeleteFlagBuffer[Slot / 8] &= static_cast<std::uint8_t>(~bit);
}

// A slot is live only when the manager holds records, the slot lies between the first and last
// live slots, and its delete bit is clear.
bool TZDXMemoryRecordManager::IsLive(std::int32_t Slot) const {
  return FRecordCount > 0 && Slot >= FFirstRecordID && Slot <= FLastRecordID && !IsDeleted(Slot);
}

// Returns a pointer into the shared record array, or null when the slot is not live. A later
// AddRecord that grows the array can move it.
std::uint8_t* TZDXMemoryRecordManager::SlotData(std::int32_t Slot) const {
  if (!IsLive(Slot)) return nullptr;
  return FRecordBuffer + static_cast<std::int64_t>(Slot) * FRecordBufferSize;
}

// Scans forward from the slot after Slot up to the last live slot. Answers -1 when none is found.
std::int32_t TZDXMemoryRecordManager::NextLive(std::int32_t Slot) const {
  for (std::int32_t p = Slot + 1; p <= FLastRecordID && p < FAllocatedRecordCount; ++p)
    if (!IsDeleted(p)) return p;
  return -1;
}

// Scans backward from the slot before Slot down to the first live slot. Answers -1 when none is
// found.
std::int32_t TZDXMemoryRecordManager::PriorLive(std::int32_t Slot) const {
  for (std::int32_t p = Slot - 1; p >= FFirstRecordID && p >= 0; --p)
    if (!IsDeleted(p)) return p;
  return -1;
}

// Always appends after the last live slot (slot 0 when the table is empty), so slots freed in the
// middle are not reused. Any exception becomes a false result. The first parameter is not used.
bool TZDXMemoryRecordManager::AddRecord(std::int32_t, std::uint8_t* RecordBuffer,
                                        TZDXPageItemID& RecordID) {
  try {
    const std::int32_t slot = FRecordCount > 0 ? FLastRecordID + 1 : 0;
    // Grows by the larger of FAllocRecordsBy and half the current size, capped at INT32_MAX. For
    // example, 100 slots with a step of 10 become 150, and an empty array with a step of 10
    // becomes 10.
    if (slot >= FAllocatedRecordCount) {
      // Growth by at least half keeps appending linear: a fixed step would copy the
      // whole array again every few records.
      const std::int64_t count = std::min<std::int64_t>(
          INT32_MAX, static_cast<std::int64_t>(FAllocatedRecordCount) +
                         std::max<std::int64_t>(FAllocRecordsBy, FAllocatedRecordCount / 2));
      // False only when the INT32_MAX cap leaves no room for the slot.
      if (count <= slot) return false;
      // Both buffers grow before either is taken, so a failure leaves them as they were.
      std::uint8_t* records = FRecordBuffer;
      std::uint8_t* flags = FDeleteFlagBuffer;
      if (records == nullptr)
        records = MemoryManager.GetMemAs<std::uint8_t>(count * FRecordBufferSize);
      else
        MemoryManager.ReallocMem(records, count * FRecordBufferSize, false);
      FRecordBuffer = records;
      // One flag bit per slot, rounded up to whole bytes: 150 slots take 19 bytes.
      if (flags == nullptr)
        flags = MemoryManager.GetMemAs<std::uint8_t>((count + 7) / 8);
      else
        MemoryManager.ReallocMem(flags, (count + 7) / 8, false);
      FDeleteFlagBuffer = flags;
      FAllocatedRecordCount = static_cast<std::int32_t>(count);
    }
    std::memcpy(FRecordBuffer + static_cast<std::int64_t>(slot) * FRecordBufferSize, RecordBuffer,
                static_cast<std::size_t>(FRecordBufferSize));
    // The flag is cleared explicitly, because a slot past the last live one may still carry a
    // delete bit from an earlier delete.
    SetDeleted(slot, false);
    if (FRecordCount == 0) {
      FFirstRecordID = FLastRecordID = slot;
    } else {
      FFirstRecordID = std::min(FFirstRecordID, slot);
      FLastRecordID = std::max(FLastRecordID, slot);
    }
    ++FRecordCount;
    // The record id carries the slot in PageNo, and PageItemNo is always 0. Each successful change
    // in this manager calls IncTableState.
    RecordID = {slot, 0};
    IncTableState();
    return true;
  } catch (...) {
    return false;
  }
}

// Overwrites the record in place; answers false when the slot in RecordID is not live.
bool TZDXMemoryRecordManager::UpdateRecord(std::int32_t, std::uint8_t* RecordBuffer,
                                           const TZDXPageItemID& RecordID) {
  std::uint8_t* data = SlotData(RecordID.PageNo);
  if (data == nullptr) return false;
  std::memcpy(data, RecordBuffer, static_cast<std::size_t>(FRecordBufferSize));
  IncTableState();
  return true;
}

// Flags the slot and moves the first and last bounds to the nearest live slots. For live slots 2,
// 5 and 7, deleting 7 sets FLastRecordID and RecordID.PageNo to 5. Clearing FNoRecordsDeleted
// makes RecNoOfSlot and SlotOfRecNo count flags from then on.
bool TZDXMemoryRecordManager::DeleteRecord(std::int32_t, TZDXPageItemID& RecordID) {
  const std::int32_t slot = RecordID.PageNo;
  if (!IsLive(slot)) return false;
  RecordID.PageItemNo = 0;
  SetDeleted(slot, true);
  --FRecordCount;
  if (FRecordCount > 0) {
    if (slot == FFirstRecordID) FFirstRecordID = NextLive(slot);
    if (slot == FLastRecordID) {
      FLastRecordID = PriorLive(slot);
      RecordID.PageNo = FLastRecordID;
    }
  } else {
    // With no record left, both bounds go back to 0, so the next AddRecord starts at slot 0.
    FFirstRecordID = FLastRecordID = 0;
  }
  FNoRecordsDeleted = false;
  IncTableState();
  return true;
}

// Puts a record back into the given slot without checking it and widens the bounds to include it.
// Slot must lie inside the allocated buffers.
void TZDXMemoryRecordManager::RestoreRecord(std::int32_t Slot, const std::uint8_t* RecordBuffer) {
  std::memcpy(FRecordBuffer + static_cast<std::int64_t>(Slot) * FRecordBufferSize, RecordBuffer,
              static_cast<std::size_t>(FRecordBufferSize));
  SetDeleted(Slot, false);
  if (FRecordCount == 0) {
    FFirstRecordID = FLastRecordID = Slot;
  } else {
    FFirstRecordID = std::min(FFirstRecordID, Slot);
    FLastRecordID = std::max(FLastRecordID, Slot);
  }
  ++FRecordCount;
  IncTableState();
}

// Steps the position in Info and copies the record found into Info.RecordBuffer. Before the first
// record, only grmNext succeeds, giving the first live slot; grmPrior gives BOF and anything else
// Error. After the last record it works the other way round. Otherwise grmCurrent checks the slot,
// and grmNext or grmPrior scan for the nearest slot that is not deleted.
void TZDXMemoryRecordManager::GetRecordBuffer(std::int32_t, TZDXNavigationInfo& Info) {
  if (FRecordCount <= 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  std::int32_t p = Info.RecordID.PageNo;
  if (Info.FirstPosition) {
    if (Info.GetRecordMode == grmNext) {
      p = FFirstRecordID;
      Info.FirstPosition = false;
      Info.GetRecordResult = grrOK;
    } else {
      Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
  } else if (Info.LastPosition) {
    if (Info.GetRecordMode == grmPrior) {
      p = FLastRecordID;
      Info.LastPosition = false;
      Info.GetRecordResult = grrOK;
    } else {
      Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
  } else if (Info.GetRecordMode == grmCurrent) {
    Info.GetRecordResult =
        (p > FLastRecordID || p < FFirstRecordID || p < 0 || IsDeleted(p)) ? grrError : grrOK;
  } else if (Info.GetRecordMode == grmNext) {
    Info.GetRecordResult = grrEOF;
    if (p < FAllocatedRecordCount - 1) {
      for (++p; p <= FLastRecordID && p < FAllocatedRecordCount; ++p)
        if (p >= 0 && !IsDeleted(p)) {
          Info.GetRecordResult = grrOK;
          break;
        }
    }
    // The id moves even on EOF, to the slot where the scan stopped.
    Info.RecordID.PageNo = p;
  } else {
    Info.GetRecordResult = grrBOF;
    if (p > 0) {
      // On BOF, Info.RecordID keeps the slot it had.
      for (--p; p >= FFirstRecordID; --p)
        if (p < FAllocatedRecordCount && !IsDeleted(p)) {
          Info.GetRecordResult = grrOK;
          break;
        }
    }
  }
  if (Info.GetRecordResult != grrOK) return;
  Info.RecordID = {p, 0};
  // Reached only after an OK result, when Info.RecordID has already been set to the found slot.
  if (Info.RecordBuffer == nullptr) throw EZDXException(ZDXErrMemRetrievingRecord);
  std::memcpy(Info.RecordBuffer, FRecordBuffer + static_cast<std::int64_t>(p) * FRecordBufferSize,
              static_cast<std::size_t>(FRecordBufferSize));
}

// Orders ids by slot only; PageItemNo is ignored.
std::int32_t TZDXMemoryRecordManager::CompareRecordID(const TZDXPageItemID& RecordID1,
                                                      const TZDXPageItemID& RecordID2) {
  return RecordID1.PageNo == RecordID2.PageNo ? 0 : RecordID1.PageNo > RecordID2.PageNo ? 1 : -1;
}

// Answers -1 outside the live bounds or when the table is empty, and 1 when a single record is
// held. Otherwise it scales the slot's distance from the first live slot by the span of the live
// slots over the record count, rounds to the nearest integer and adds 1.
std::int64_t TZDXMemoryRecordManager::GetApproximateRecNo(std::int32_t,
                                                          const TZDXPageItemID& RecordID) {
  const std::int32_t p = RecordID.PageNo;
  if (FRecordCount <= 0 || p < FFirstRecordID || p > FLastRecordID) return -1;
  if (FRecordCount == 1) return 1;
  const double share = static_cast<double>(p - FFirstRecordID) / static_cast<double>(FRecordCount) *
                       static_cast<double>(FLastRecordID - FFirstRecordID);
  return static_cast<std::int64_t>(std::nearbyint(share)) + 1;
}

// Gives the 1-based number of live slots up to Slot. While no delete has happened, this is simply
// Slot + 1. With slot 1 deleted among slots 0 to 4, for example, slot 3 gives 3.
std::int64_t TZDXMemoryRecordManager::RecNoOfSlot(std::int32_t Slot) const {
  if (Slot < 0 || Slot >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return static_cast<std::int64_t>(Slot) + 1;
  std::int64_t n = 0;
  const std::int32_t last = std::min(Slot, FLastRecordID);
  for (std::int32_t s = 0; s <= last; ++s)
    if (!IsDeleted(s)) ++n;
  return n;
}

// The inverse of RecNoOfSlot. Whole flag bytes are skipped by taking 8 minus ZDXBitsInByte of each
// byte as its live count. For RecNo 10 with only slot 0 deleted: byte 0 gives 7, byte 1 would
// reach 15, so the bit scan starts at slot 8 and finds slot 10.
std::int32_t TZDXMemoryRecordManager::SlotOfRecNo(std::int64_t RecNo) const {
  if (RecNo < 1 || RecNo > FRecordCount) return -1;
  if (FNoRecordsDeleted) return static_cast<std::int32_t>(RecNo - 1);
  // Slots beyond the last live one may carry stale flags: count whole bytes only
  // up to the byte of the last live slot, then bit by bit.
  std::int64_t seen = 0;
  const std::int32_t lastByte = FLastRecordID / 8;
  std::int32_t byte = 0;
  for (; byte < lastByte; ++byte) {
    const std::int64_t live = 8 - ZDXBitsInByte[FDeleteFlagBuffer[byte]];
    if (seen + live >= RecNo) break;
    seen += live;
  }
  for (std::int32_t s = byte * 8; s <= FLastRecordID; ++s)
    if (!IsDeleted(s) && ++seen == RecNo) return s;
  return -1;
}
