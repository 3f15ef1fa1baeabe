/*
 * Turns block headers into their 20-byte little-endian form and back, and manages the paired
 * header and position vectors of one chain. WriteBlockHeader and ReadBlockHeader use the same
 * offsets 0, 4, 8 and 12, so a written header reads back unchanged. SetSize keeps capacity
 * (AllocItemCount) apart from the count in use (ItemCount). AppendItem relies on SetSize to make
 * room before it stores into the new last slot.
 */
#include "engine/foundation/ZDXCompressionBlockHeaders.h"

#include <algorithm>

#include "platform/rtl/ByteOrder.h"

void WriteBlockHeader(const TZDXCompressedStreamBlockHeader& Header, void* Dest) {
  auto* p = static_cast<std::uint8_t*>(Dest);
  rtl::WriteLE<std::int32_t>(p, Header.CompressedSize);
  rtl::WriteLE<std::int32_t>(p + 4, Header.UncompressedSize);
  rtl::WriteLE<std::uint32_t>(p + 8, Header.Crc32);
  rtl::WriteLE<std::int64_t>(p + 12, Header.OffsetToNextHeader);
}

TZDXCompressedStreamBlockHeader ReadBlockHeader(const void* Source) {
  const auto* p = static_cast<const std::uint8_t*>(Source);
  TZDXCompressedStreamBlockHeader h;
  h.CompressedSize = rtl::ReadLE<std::int32_t>(p);
  h.UncompressedSize = rtl::ReadLE<std::int32_t>(p + 4);
  h.Crc32 = rtl::ReadLE<std::uint32_t>(p + 8);
  h.OffsetToNextHeader = rtl::ReadLE<std::int64_t>(p + 12);
  return h;
}

void TZDXCompressedStreamBlockHeadersArray::SetSize(std::int64_t NewSize) {
  if (NewSize <= 0) {
    ItemCount = 0;
    AllocItemCount = 0;
    std::vector<TZDXCompressedStreamBlockHeader>().swap(Items);
    std::vector<std::int64_t>().swap(Positions);
    return;
  }
  if (NewSize > AllocItemCount) {
    // The step doubles before it is used, capped at MaxAllocBy, so the first growth from empty
    // with AllocBy 10 reserves 20 slots, and the next one 40 more.
    AllocBy = std::min(2 * AllocBy, MaxAllocBy);
    AllocItemCount = NewSize >= AllocItemCount + AllocBy ? NewSize : AllocItemCount + AllocBy;
    Items.resize(static_cast<std::size_t>(AllocItemCount));
    Positions.resize(static_cast<std::size_t>(AllocItemCount));
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > DeAllocBy) {
    DeAllocBy = std::min(2 * DeAllocBy, MaxAllocBy);
    Items.resize(static_cast<std::size_t>(NewSize));
    Items.shrink_to_fit();
    Positions.resize(static_cast<std::size_t>(NewSize));
    Positions.shrink_to_fit();
    AllocItemCount = NewSize;
  }
  ItemCount = NewSize;
}

void TZDXCompressedStreamBlockHeadersArray::AppendItem(const TZDXCompressedStreamBlockHeader& Value,
                                                       std::int64_t Pos) {
  // SetSize has already raised ItemCount, so ItemCount - 1 is the slot just made.
  SetSize(ItemCount + 1);
  Items[static_cast<std::size_t>(ItemCount - 1)] = Value;
  Positions[static_cast<std::size_t>(ItemCount - 1)] = Pos;
}
