/*
 * Reads, writes and edits the byte layout of BLOB pages. Entry headers and chain list locators are
 * stored little-endian at fixed offsets. A shared page holds a 16-bit entry count and then its
 * entries packed back to back, each a header followed by its stored bytes. The shared-page wrapper
 * checks the whole page when it is constructed, so FindEntry, ReadBlob and DeleteBlob later walk
 * the entries without bounds checks. AddBlob appends at the end offset and DeleteBlob closes the
 * gap an entry leaves; both mark the page dirty.
 */
#include "engine/storage/disk/ZDXDiskEngineBlobPage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineBlobCache.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

// Header layout: item number at 0, block count at 2, stored size at 6, uncompressed size at 14.
void TZDXBlobEntryHeader::Load(const std::uint8_t* Source) {
  ItemID = rtl::ReadLE<std::uint16_t>(Source);
  NumBlocks = rtl::ReadLE<std::int32_t>(Source + 2);
  DataSize = rtl::ReadLE<std::int64_t>(Source + 6);
  UncompressedSize = rtl::ReadLE<std::int64_t>(Source + 14);
}

void TZDXBlobEntryHeader::Store(std::uint8_t* Dest) const {
  rtl::WriteLE<std::uint16_t>(Dest, ItemID);
  rtl::WriteLE<std::int32_t>(Dest + 2, NumBlocks);
  rtl::WriteLE<std::int64_t>(Dest + 6, DataSize);
  rtl::WriteLE<std::int64_t>(Dest + 14, UncompressedSize);
}

// Locator layout: page number at 0, list offset at 4, entry count at 6.
void TZDXBlobPageListLocator::Load(const std::uint8_t* Source) {
  PageNo = rtl::ReadLE<std::int32_t>(Source);
  ListOffset = rtl::ReadLE<std::uint16_t>(Source + 4);
  Count = rtl::ReadLE<std::int32_t>(Source + 6);
}

void TZDXBlobPageListLocator::Store(std::uint8_t* Dest) const {
  rtl::WriteLE<std::int32_t>(Dest, PageNo);
  rtl::WriteLE<std::uint16_t>(Dest + 4, ListOffset);
  rtl::WriteLE<std::int32_t>(Dest + 6, Count);
}

TZDXSmallBlobPage::TZDXSmallBlobPage(TZDXPage& Page)
    : LPage(Page), FData(Page.PageData()), FDataSize(Page.PageDataSize()) {
  auto damaged = [&](const char* What) {
    throw EZDXException(ZDXErrBlobPageDamaged, {Page.PageNo(), What});
  };
  // The 16-bit entry count must fit before anything else is read.
  if (FData == nullptr || FDataSize < 2) damaged("no data area");
  FBlobCount = rtl::ReadLE<std::uint16_t>(FData);
  std::int64_t offset = 2;
  std::vector<std::uint16_t> items;
  items.reserve(FBlobCount);
  for (std::int32_t i = 0; i < FBlobCount; ++i) {
    if (offset + TZDXBlobEntryHeader::Size > FDataSize) damaged("entry past the data area");
    TZDXBlobEntryHeader header;
    header.Load(FData + offset);
    // The size is compared with the room left after the header, not summed with the offset, so a
    // huge 64-bit DataSize cannot overflow the check; each entry then ends inside the data area.
    if (header.DataSize < 0 || header.DataSize > FDataSize - offset - TZDXBlobEntryHeader::Size)
      damaged("entry size past the data area");
    if (header.NumBlocks < 0 || header.UncompressedSize < 0) damaged("negative entry counts");
    // 65535 in an id marks an own chain, so a shared entry carrying it would make the id's form
    // ambiguous.
    if (header.ItemID == ZDXBlobChainItemNo) damaged("entry item number 65535");
    items.push_back(header.ItemID);
    offset += TZDXBlobEntryHeader::Size + header.DataSize;
  }
  // A sorted copy shows duplicates; with two equal item numbers, FindEntry would only ever reach
  // the first.
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end())
    damaged("item number given twice");
  // Where the next added entry goes; everything from here to FDataSize is free.
  FEndOffset = static_cast<std::int32_t>(offset);
}

void TZDXSmallBlobPage::SetBlobCount(std::uint16_t Value) {
  FBlobCount = Value;
  rtl::WriteLE<std::uint16_t>(FData, Value);
}

std::int32_t TZDXSmallBlobPage::FindEntry(std::uint16_t ItemID) const {
  std::int32_t offset = 2;
  for (std::int32_t i = 0; i < FBlobCount; ++i) {
    TZDXBlobEntryHeader header;
    header.Load(FData + offset);
    if (header.ItemID == ItemID) return offset;
    offset += TZDXBlobEntryHeader::Size + static_cast<std::int32_t>(header.DataSize);
  }
  return -1;
}

std::uint16_t TZDXSmallBlobPage::NewItemID() const {
  // The search starts at the entry count: with items 0, 1 and 3 on a page of three, 3 is taken and
  // 4 is returned. 255 is passed over, and the wrap at 0xFFFE keeps 65535 from ever being given.
  std::uint32_t id = FBlobCount;
  if (id == ZDXBlobChainItemNo) throw EZDXException(ZDXErrBlobItemID);
  // At most BlobCount + 2 numbers are passed over: those in use and 255.
  for (std::int32_t tries = 0; tries <= FBlobCount + 1; ++tries) {
    if (id != ZDXBlobAmbiguousItemNo && !HasItem(static_cast<std::uint16_t>(id)))
      return static_cast<std::uint16_t>(id);
    id = id >= 0xFFFE ? 0 : id + 1;
  }
  throw EZDXException(ZDXErrBlobItemID);
}

void TZDXSmallBlobPage::AddBlob(const TZDXDiskBLOBCache& BlobCache, TZDXPageItemID& PageItemID) {
  const auto size = static_cast<std::int64_t>(BlobCache.BlobData.size());
  // Full when the header and bytes do not fit after FEndOffset, or when the 16-bit count can grow
  // no further.
  if (FEndOffset + TZDXBlobEntryHeader::Size + size > FDataSize || FBlobCount == 0xFFFF)
    throw EZDXException(ZDXErrBlobPageFull,
                        {FBlobCount, FEndOffset, size + TZDXBlobEntryHeader::Size, FDataSize, -1});
  TZDXBlobEntryHeader header;
  header.ItemID = NewItemID();
  header.NumBlocks = BlobCache.NumBlocks;
  header.DataSize = size;
  header.UncompressedSize = BlobCache.UncompressedSize;
  header.Store(FData + FEndOffset);
  if (size > 0)
    std::memcpy(FData + FEndOffset + TZDXBlobEntryHeader::Size, BlobCache.BlobData.data(),
                static_cast<std::size_t>(size));
  FEndOffset += TZDXBlobEntryHeader::Size + static_cast<std::int32_t>(size);
  SetBlobCount(static_cast<std::uint16_t>(FBlobCount + 1));
  LPage.SetIsDirty(true);
  PageItemID = {LPage.PageNo(), header.ItemID};
}

void TZDXSmallBlobPage::DeleteBlob(const TZDXPageItemID& PageItemID, std::int32_t& BlobSize) {
  const std::int32_t offset = FindEntry(PageItemID.PageItemNo);
  if (offset < 0) throw EZDXException(ZDXErrBlobEntryNotFound);
  TZDXBlobEntryHeader header;
  header.Load(FData + offset);
  BlobSize = static_cast<std::int32_t>(header.DataSize) + TZDXBlobEntryHeader::Size;
  // Later entries slide down over the deleted one, BlobSize bytes being the header plus its data.
  std::memmove(FData + offset, FData + offset + BlobSize,
               static_cast<std::size_t>(FEndOffset - offset - BlobSize));
  FEndOffset -= BlobSize;
  // The freed tail is zeroed so the area past FEndOffset holds no stale bytes.
  std::memset(FData + FEndOffset, 0, static_cast<std::size_t>(BlobSize));
  SetBlobCount(static_cast<std::uint16_t>(FBlobCount - 1));
  LPage.SetIsDirty(true);
}

bool TZDXSmallBlobPage::ReadBlob(TZDXDiskBLOBCache& BlobCache,
                                 const TZDXPageItemID& PageItemID) const {
  const std::int32_t offset = FindEntry(PageItemID.PageItemNo);
  // A missing item gives false instead of an error, leaving the choice to the caller.
  if (offset < 0) return false;
  TZDXBlobEntryHeader header;
  header.Load(FData + offset);
  const std::uint8_t* bytes = FData + offset + TZDXBlobEntryHeader::Size;
  BlobCache.NumBlocks = header.NumBlocks;
  BlobCache.UncompressedSize = header.UncompressedSize;
  BlobCache.Modified = false;
  BlobCache.BlobData.assign(bytes, bytes + header.DataSize);
  return true;
}
