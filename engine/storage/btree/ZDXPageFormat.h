// The header every page starts with, and the record id it names.
//
// Every page buffer of the page cache starts with this 40-byte header (the disk
// engine stores it as is), so the page cache and the B-tree pages read it without
// knowing the engine. The header is stored
// packed and little-endian, moved to and from its bytes only by Load and Store.
// The rest of the disk file's layout is disk/ZDXDiskEngineFormat.h.
//
// Thread safety: constants, value types and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int ZDXDiskPageHeaderSize = 40;

// Page State: a written page stays within 0 .. ZDXMaxPageState; the advance past
// it wraps to 0 at ZDXPageStateWrap. ZDXRemovedPageState marks a removed page on
// disk and a page whose read failed in memory.
inline constexpr std::int32_t ZDXMaxPageState = 0x7FFFFFFC;
inline constexpr std::int32_t ZDXPageStateWrap = 0x7FFFFFFD;
inline constexpr std::int32_t ZDXRemovedPageState = 0x7FFFFFFF;
inline constexpr char ZDXPageSignature[] = "ZDXP";

// Page type codes as stored in TZDXDiskPageHeader::PageType; PageTypeNames (unit
// ZDXConst) holds their display names.
enum TZDXPageType : std::uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};
inline constexpr std::uint16_t ZDXMaxPageType = ptTableIndex;

// A record id: the page and the item on it.
struct TZDXPageItemID {
  std::int32_t PageNo = -1;
  std::uint16_t PageItemNo = 0;

  friend bool operator==(const TZDXPageItemID&, const TZDXPageItemID&) = default;
};

// The header in front of every page.
struct TZDXDiskPageHeader {
  static constexpr int Size = ZDXDiskPageHeaderSize;

  std::array<char, 4> Signature{};  // "ZDXP" on every page written; never checked
  std::int32_t State = 0;
  std::uint16_t PageType = ptUnknown;
  std::int32_t NextPageNo = -1;
  std::uint32_t CRC32 = 0;  // encrypted page: CRC-32 of the plain data area
  std::uint8_t CRCType = 0;
  std::uint8_t HashType = 0;
  std::uint8_t Cipherype = 0;  // encrypted page: the algorithm it was encrypted with
  std::uint8_t MACType = 0;
  std::int32_t ObjectID = -1;  // the owning table's id on table pages
  TZDXPageItemID RecordID;
  std::array<std::uint8_t, 8> Reserved{};

  // Signature "ZDXP", everything else as a fresh page has it.
  static TZDXDiskPageHeader NewHeader(std::uint16_t PageType);

  void Load(const void* Source);
  void Store(void* Dest) const;
};

// The page State after one more write: +1, wrapping to 0 at ZDXPageStateWrap.
// Any State outside 0 .. ZDXMaxPageState (a damaged page, the failed-read mark)
// restarts at 0.
std::int32_t NextPageState(std::int32_t State);
