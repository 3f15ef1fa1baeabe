// BLOB pages of a disk table (page type 11, the header's ObjectID the table's id).
//
// A shared BLOB page keeps several small stored BLOBs in its data area:
//   0   2 bytes  BlobCount (unsigned)
//   2   BlobCount entries, each a 22-byte entry header immediately followed by its
//       DataSize stored bytes; entry i starts where entry i - 1's bytes end.
// Entry header (little-endian, packed): ItemID 16-bit at 0, NumBlocks signed 32-bit
// at 2, DataSize signed 64-bit at 6, UncompressedSize signed 64-bit at 14.
// Item numbers on a page are unique values 0 .. 0xFFFE. New entries never get 255:
// a BLOB id with item number 255 is ambiguous with older files, which gave it to
// shared entries as well as reading it as an own chain.
//
// An own page chain keeps one large BLOB: the first page holds the entry header
// (ItemID unused, written 0) at 0, the page-list locator at 22 (first list page
// number 32-bit, offset of the list in that page 16-bit, entry count 32-bit) and the
// first stored bytes from 32; further data pages hold stored bytes from 0. The page
// list (one 32-bit page number per data page, the first included, in data order)
// starts right after the stored bytes in the last data page when that page is not
// full, else at 0 of a new page, and continues at 0 of further pages linked through
// the page header's NextPageNo.
//
// TZDXSmallBlobPage is a short-lived view of one shared page. Its construction
// checks the whole page (count, every header and size within the data area, unique
// item numbers) and raises 20321 naming what is wrong; nothing unchecked is used.
//
// Thread safety: none; a view belongs to the call that made it.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ZDXBaseNavigation.h"

class TZDXPage;
struct TZDXDiskBLOBCache;

struct TZDXBlobEntryHeader {
  static constexpr std::int32_t Size = 22;
  std::uint16_t ItemID = 0;
  std::int32_t NumBlocks = 0;
  std::int64_t DataSize = 0;
  std::int64_t UncompressedSize = 0;

  void Load(const std::uint8_t* Source);
  void Store(std::uint8_t* Dest) const;
};

// The own chain's page-list locator at offset 22 of its first page.
struct TZDXBlobPageListLocator {
  static constexpr std::int32_t Offset = TZDXBlobEntryHeader::Size;
  static constexpr std::int32_t Size = 10;
  std::int32_t PageNo = 0;
  std::uint16_t ListOffset = 0;
  std::int32_t Count = 0;

  void Load(const std::uint8_t* Source);
  void Store(std::uint8_t* Dest) const;
};

// Bytes of an own chain's first page in front of the stored bytes.
inline constexpr std::int32_t ZDXBlobChainDataOffset =
    TZDXBlobPageListLocator::Offset + TZDXBlobPageListLocator::Size;
// The item number that marks an own chain in a BLOB id.
inline constexpr std::uint16_t ZDXBlobChainItemNo = 0xFFFF;
// The item number new shared entries never get.
inline constexpr std::uint16_t ZDXBlobAmbiguousItemNo = 255;

// Whether n stored bytes go to a shared page (else an own chain).
constexpr bool BlobIsShared(std::int64_t StoredSize, std::int32_t PageDataSize) {
  return StoredSize + 24 < PageDataSize;
}
// Data pages of an own chain of n stored bytes: ceil((n + 32) / PageDataSize).
constexpr std::int64_t BlobChainDataPages(std::int64_t StoredSize, std::int32_t PageDataSize) {
  return (StoredSize + ZDXBlobChainDataOffset + PageDataSize - 1) / PageDataSize;
}

class TZDXSmallBlobPage {
 public:
  // 20321 for a page whose entries do not hold together.
  explicit TZDXSmallBlobPage(TZDXPage& Page);

  std::uint16_t BlobCount() const { return FBlobCount; }
  // The data-area offset where the next entry goes (behind the last one).
  std::int32_t EndOffset() const { return FEndOffset; }
  // Appends an entry with a new item number; the caller has checked the room.
  void AddBlob(const TZDXDiskBLOBCache& BlobCache, TZDXPageItemID& PageItemID);
  // Removes the entry; BlobSize := its DataSize + 22. 20171 when there is none.
  void DeleteBlob(const TZDXPageItemID& PageItemID, std::int32_t& BlobSize);
  // Fills the cache from the entry (not Modified); False when there is none.
  bool ReadBlob(TZDXDiskBLOBCache& BlobCache, const TZDXPageItemID& PageItemID) const;
  bool HasItem(std::uint16_t ItemID) const { return FindEntry(ItemID) >= 0; }
  // The item number a new entry gets: BlobCount, then up (0xFFFE wraps to 0) past
  // numbers in use and past 255. 20172 when none is left.
  std::uint16_t NewItemID() const;

 private:
  // The data-area offset of the entry's header, or -1.
  std::int32_t FindEntry(std::uint16_t ItemID) const;
  void SetBlobCount(std::uint16_t Value);

  TZDXPage& LPage;
  std::uint8_t* FData;
  std::int32_t FDataSize;
  std::uint16_t FBlobCount;
  std::int32_t FEndOffset;
};
