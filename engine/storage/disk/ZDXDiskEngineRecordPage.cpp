/*
 * A view over one record page's data, which holds a usage bitmap of ceil(M / 8) bytes, one bit per
 * slot, followed by M fixed-size slots of RecordBufferSize bytes each. A record id pairs the page
 * number with the slot number, so slot order is physical order on the page. Adds take the lowest
 * free slot, and each change to the bitmap or a slot marks the page dirty. Navigation and ranking
 * walk the bitmap. The fast forward scan relies on the constructor's check that no bit past slot M
 * - 1 is set.
 */
#include "engine/storage/disk/ZDXDiskEngineRecordPage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"

TZDXSmallRecordPage::TZDXSmallRecordPage(TZDXPage& Page, std::int32_t RecordBufferSize,
                                         std::int32_t MaxRecordsOnPage)
    : LPage(Page),
      FData(Page.PageData()),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset((MaxRecordsOnPage + 7) / 8) {
  // The sum is taken in 64 bits so that a large M x D cannot overflow before the comparison. For
  // example, M = 10 and D = 100 need 2 + 1000 = 1002 bytes.
  if (RecordBufferSize <= 0 || MaxRecordsOnPage <= 0 || FData == nullptr ||
      std::int64_t{FRecordDataOffset} + std::int64_t{MaxRecordsOnPage} * RecordBufferSize >
          Page.PageDataSize())
    throw EZDXException(ZDXErrRecordPageSlots);
  // Bits past M in the bitmap's last byte belong to no slot.
  const std::int32_t spare = FRecordDataOffset * 8 - MaxRecordsOnPage;
  if (spare > 0) {
    // For M = 10, the offset is 2 and spare is 6, so the mask is 0xFC and only bits 0 and 1 of
    // byte 1 (slots 8 and 9) may be set.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - spare));
    if ((FData[FRecordDataOffset - 1] & mask) != 0)
      throw EZDXException(ZDXErrRecordPageDamaged, {Page.PageNo()});
  }
}

std::int32_t TZDXSmallRecordPage::RecordsPerPage(std::int32_t PageDataSize,
                                                 std::int32_t RecordBufferSize) {
  // Example: with 4096 data bytes and D = 100, 8 x 4095 / 801 gives 40. Forty slots need 5 + 4000
  // = 4005 bytes, while 41 would need 6 + 4100.
  if (PageDataSize <= 1 || RecordBufferSize <= 0) return 0;
  // M slots need ceil(M / 8) + M x D bytes; the largest such M is this quotient.
  return static_cast<std::int32_t>((8 * (std::int64_t{PageDataSize} - 1)) /
                                   (8 * std::int64_t{RecordBufferSize} + 1));
}

// Counting the whole bitmap is exact only because the constructor rejects set spare bits.
std::int32_t TZDXSmallRecordPage::RecordCount() const {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < FRecordDataOffset; ++i) count += std::popcount(FData[i]);
  return count;
}

bool TZDXSmallRecordPage::IsSlotUsed(std::int32_t Slot) const {
  // Out-of-range slots, including the -1 from SlotOf, read as unused, so callers need no separate
  // bounds check.
  return Slot >= 0 && Slot < FMaxRecordsOnPage && (FData[Slot / 8] & (1u << (Slot % 8))) != 0;
}

void TZDXSmallRecordPage::SetSlotUsed(std::int32_t Slot, bool Used) {
  const auto bit = static_cast<std::uint8_t>(1u << (Slot % 8));
  if (Used)
    FData[Slot / 8] = static_cast<std::uint8_t>(FData[Slot / 8] | bit);
  else
    FData[Slot / 8] = static_cast<std::uint8_t>(FData[Slot / 8] & ~bit);
  LPage.SetIsDirty(true);
}

std::uint8_t* TZDXSmallRecordPage::Slot(std::int32_t Slot) const {
  return FData + FRecordDataOffset + static_cast<std::ptrdiff_t>(Slot) * FRecordBufferSize;
}

TZDXPageItemID TZDXSmallRecordPage::IDOf(std::int32_t Slot) const {
  return {LPage.PageNo(), static_cast<std::uint16_t>(Slot)};
}

std::int32_t TZDXSmallRecordPage::SlotOf(const TZDXPageItemID& RecordID) const {
  // An id from another page, or one with a slot at or past M, yields -1, which every caller then
  // treats as not used.
  if (RecordID.PageNo != LPage.PageNo() || RecordID.PageItemNo >= FMaxRecordsOnPage) return -1;
  return RecordID.PageItemNo;
}

void TZDXSmallRecordPage::AddRecord(const std::uint8_t* RecordBuffer, TZDXPageItemID& RecordID) {
  // Takes the lowest free slot. A full page throws before anything is written.
  for (std::int32_t s = 0; s < FMaxRecordsOnPage; ++s) {
    if (IsSlotUsed(s)) continue;
    std::memcpy(Slot(s), RecordBuffer, static_cast<std::size_t>(FRecordBufferSize));
    SetSlotUsed(s, true);
    RecordID = IDOf(s);
    return;
  }
  throw EZDXException(ZDXErrRecordPageFull);
}

bool TZDXSmallRecordPage::UpdateRecord(const std::uint8_t* RecordBuffer,
                                       const TZDXPageItemID& RecordID) {
  const std::int32_t s = SlotOf(RecordID);
  if (!IsSlotUsed(s)) return false;
  std::memcpy(Slot(s), RecordBuffer, static_cast<std::size_t>(FRecordBufferSize));
  LPage.SetIsDirty(true);
  return true;
}

bool TZDXSmallRecordPage::DeleteRecord(const TZDXPageItemID& RecordID) {
  const std::int32_t s = SlotOf(RecordID);
  if (!IsSlotUsed(s)) return false;
  // Only the bit is cleared and the slot's bytes stay in place, which is what lets RestoreRecord
  // bring the record back by setting the bit again.
  SetSlotUsed(s, false);
  return true;
}

void TZDXSmallRecordPage::RestoreRecord(const TZDXPageItemID& RecordID) {
  const std::int32_t s = SlotOf(RecordID);
  if (s >= 0) SetSlotUsed(s, true);
}

bool TZDXSmallRecordPage::GetRecordBuffer(const TZDXPageItemID& RecordID,
                                          std::uint8_t* RecordBuffer) const {
  const std::int32_t s = SlotOf(RecordID);
  if (!IsSlotUsed(s)) return false;
  std::memcpy(RecordBuffer, Slot(s), static_cast<std::size_t>(FRecordBufferSize));
  return true;
}

// Offset and End are clamped to the record's bytes. Each later used slot on the page is then
// touched every 64 bytes across that range.
void TZDXSmallRecordPage::PrefetchSlotsAfter(const TZDXPageItemID& RecordID, std::int32_t Offset,
                                             std::int32_t End) const {
  Offset = std::max(Offset, 0);
  End = std::min(End, FRecordBufferSize);
  for (std::int32_t s = std::int32_t{RecordID.PageItemNo} + 1; s < FMaxRecordsOnPage; ++s) {
    if (!IsSlotUsed(s)) continue;
    const std::uint8_t* slot = Slot(s);
    for (std::int32_t at = Offset; at < End; at += 64) __builtin_prefetch(slot + at);
  }
}

const std::uint8_t* TZDXSmallRecordPage::RecordData(const TZDXPageItemID& RecordID) const {
  const std::int32_t s = SlotOf(RecordID);
  return IsSlotUsed(s) ? Slot(s) : nullptr;
}

void TZDXSmallRecordPage::GetFirstRecordID(TZDXPageItemID& RecordID) const {
  for (std::int32_t s = 0; s < FMaxRecordsOnPage; ++s)
    if (IsSlotUsed(s)) {
      RecordID = IDOf(s);
      return;
    }
  // Reached only when no slot is used, that is, on an empty page.
  throw EZDXException(ZDXErrRecordPageNoFirst, {LPage.PageNo(), RecordCount()});
}

void TZDXSmallRecordPage::GetLastRecordID(TZDXPageItemID& RecordID) const {
  for (std::int32_t s = FMaxRecordsOnPage - 1; s >= 0; --s)
    if (IsSlotUsed(s)) {
      RecordID = IDOf(s);
      return;
    }
  throw EZDXException(ZDXErrRecordPageNoLast);
}

bool TZDXSmallRecordPage::GetNextRecordID(TZDXPageItemID& RecordID) const {
  for (std::int32_t s = std::int32_t{RecordID.PageItemNo} + 1; s < FMaxRecordsOnPage; ++s)
    if (IsSlotUsed(s)) {
      RecordID = IDOf(s);
      return true;
    }
  return false;
}

// Returns the first used slot after RecordID whose stored test does not answer Fails, and passes
// that answer back in Verdict.
bool TZDXSmallRecordPage::GetNextRecordIDNotFailing(TZDXPageItemID& RecordID,
                                                    const TZDXStoredRecordTest& Test,
                                                    TZDXStoredVerdict& Verdict) const {
  const std::uint8_t* slots = FData + FRecordDataOffset;
  const auto size = static_cast<std::size_t>(FRecordBufferSize);
  std::int32_t s = std::int32_t{RecordID.PageItemNo} + 1;
  while (s < FMaxRecordsOnPage) {
    // The used slots from s on, a byte of the bitmap at a time (no bit past the
    // last slot is set: the constructor checks that).
    const unsigned bits = static_cast<unsigned>(FData[s / 8]) >> (s % 8);
    if (bits == 0) {
      // With no used slot left in this byte, the scan jumps to the next byte's first slot, for
      // example from 13 to 16.
      s = (s / 8 + 1) * 8;
      continue;
    }
    // Example: s = 13 and byte 1 = 0x40 (slot 14 used). Shifting by 5 gives 0x2, countr_zero gives
    // 1, and s becomes 14.
    s += std::countr_zero(bits);
    if (s >= FMaxRecordsOnPage) break;
    const TZDXStoredVerdict v = Test.Test(slots + static_cast<std::size_t>(s) * size);
    if (v != TZDXStoredVerdict::Fails) {
      RecordID = IDOf(s);
      Verdict = v;
      return true;
    }
    ++s;
  }
  return false;
}

bool TZDXSmallRecordPage::GetPriorRecordID(TZDXPageItemID& RecordID) const {
  std::int32_t s = RecordID.PageItemNo;
  // An item number past the page's slots is clamped to M, so the search starts from the last slot.
  if (s > FMaxRecordsOnPage) s = FMaxRecordsOnPage;
  for (--s; s >= 0; --s)
    if (IsSlotUsed(s)) {
      RecordID = IDOf(s);
      return true;
    }
  return false;
}

// RecNoOnPage is a 0-based rank among used slots. With slots 2, 5 and 9 used, rank 1 gives slot 5,
// while a negative rank or a rank of 3 or more throws.
void TZDXSmallRecordPage::GetRecordID(std::int32_t RecNoOnPage, TZDXPageItemID& RecordID) const {
  std::int32_t rank = 0;
  for (std::int32_t s = 0; s < FMaxRecordsOnPage && RecNoOnPage >= 0; ++s) {
    if (!IsSlotUsed(s)) continue;
    if (rank++ == RecNoOnPage) {
      RecordID = IDOf(s);
      return;
    }
  }
  throw EZDXException(ZDXErrRecordPageNoRank);
}

void TZDXSmallRecordPage::GetRecNoOnPage(const TZDXPageItemID& RecordID,
                                         std::int32_t& RecNoOnPage) const {
  // Counts the used slots before the id's slot, giving its 0-based rank; for slots 2, 5 and 9,
  // slot 9 gives 2. The page number is not checked, and a slot past M counts every record on the
  // page.
  const std::int32_t end = std::min<std::int32_t>(RecordID.PageItemNo, FMaxRecordsOnPage);
  RecNoOnPage = 0;
  for (std::int32_t s = 0; s < end; ++s)
    if (IsSlotUsed(s)) ++RecNoOnPage;
}
