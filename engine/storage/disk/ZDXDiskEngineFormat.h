// The layout of a disk database file, byte for byte, and the small helpers that
// read and write its stored records.
//
// A database file is a fixed header area followed by pages of one fixed size:
//
//   H            76 bytes  TZDXDBHeader      (H = 0, or the length of a prefix such
//   H + 76      280 bytes  TZDXCryptoHeader   as a program stub in front of it)
//   H + 356      20 bytes  TZDXLockedBytes   (three single bytes that exist only to
//                                              be locked between processes)
//   H + 376       4 bytes  object-id counter (Int32, last id handed out)
//   H + 380 + n * PageSize  page n: a 40-byte TZDXDiskPageHeader, then the data
//                            (btree/ZDXPageFormat.h: the header every page has)
//
// Every integer is little-endian and every record packed; the records are held in
// memory as plain structs and moved to and from their stored bytes only by Load
// and Store below, never by casting a buffer. Page numbers are signed 32-bit; -1
// means no page.
//
// Thread safety: constants, value types and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/btree/ZDXPageFormat.h"

// The 16 signature bytes at the start of the header (no terminator is stored).
inline constexpr char ZDXDatabaseSignature[] = "ZEDAX0N_DATABASE";
inline constexpr int ZDXDatabaseSignatureLength = 16;
// The version every file written here carries; bits 0x401FB851EB851EB8.
inline constexpr double ZDXDatabaseVersion = 7.93;
// A file whose version is below this one needs a repair when it is opened.
inline constexpr double ZDXMinimumCleanVersion = 2.99;

inline constexpr std::int16_t ZDXDBHeaderSize = 76;
inline constexpr std::int16_t ZDXCryptoHeaderSize = 280;
inline constexpr std::int16_t ZDXLockedByteSize = 20;
inline constexpr int ZDXObjectIDCounterSize = 4;
// Header, crypto header, locked bytes and counter: the bytes in front of page 0.
inline constexpr int ZDXHeaderAreaSize =
    ZDXDBHeaderSize + ZDXCryptoHeaderSize + ZDXLockedByteSize + ZDXObjectIDCounterSize;

inline constexpr std::uint16_t ZDXDefaultPageSize = 4096;
inline constexpr std::uint16_t ZDXDefaultPageCountInExtent = 8;

// WriteChangesState: at rest, and while a commit is writing pages.
inline constexpr std::uint8_t ZDXWriteChangesClean = 2;
inline constexpr std::uint8_t ZDXWriteChangesInProgress = 1;
// The stored form of the ByteBool Encrypted.
inline constexpr std::uint8_t ZDXByteBoolTrue = 0xFF;

// Offsets of the three lock targets inside TZDXLockedBytes.
inline constexpr int ZDXFSMByteOffset = 2;
inline constexpr int ZDXTablesByteOffset = 3;
inline constexpr int ZDXDBHeaderByteOffset = 4;

// The database header, the first 76 bytes of the database.
struct TZDXDBHeader {
  static constexpr int Size = ZDXDBHeaderSize;
  // Where State stands, WriteChangesState right behind it.
  static constexpr int StateOffset = 38;

  std::array<char, 16> Signature{};
  std::int16_t HeaderSize = 0;
  double Version = 0;
  std::uint16_t PageSize = 0;
  std::uint16_t PageCountInExtent = 0;
  std::int32_t TotalPageCount = 0;
  std::int32_t LastUsedPageNo = 0;  // highest allocated page other than PFS/EAM; -1 none
  std::int32_t State = 0;           // commit counter
  std::uint8_t WriteChangesState = 0;
  std::uint8_t Encrypted = 0;  // ZDXByteBoolTrue when the database has a password
  std::array<std::uint8_t, 32> Reserved{};

  // The header of a database being created: signature, sizes, current version,
  // no pages (LastUsedPageNo -1), State 0, clean.
  static TZDXDBHeader NewHeader(std::uint16_t PageSize, std::uint16_t PageCountInExtent,
                                bool Encrypted);

  // Source and Dest hold at least Size bytes.
  void Load(const void* Source);
  void Store(void* Dest) const;

  bool HasSignature() const;
  bool IsEncrypted() const { return Encrypted != 0; }
  // A commit was cut short, or the file predates the current layout (a Version
  // that is not a number counts as old).
  bool NeedsRepair() const;
};

// The crypto header: the password check of an encrypted database.
struct TZDXCryptoHeader {
  static constexpr int Size = ZDXCryptoHeaderSize;
  static constexpr int ControlBlockSize = 256;

  std::int16_t CryptoHeaderSize = 0;
  std::uint8_t CryptoAlgorithm = 0;  // TZDXCryptoAlgorithm ordinal; 0 when not encrypted
  std::uint8_t CryptoMode = 0;
  std::array<std::uint8_t, ControlBlockSize> ControlBlock{};  // stored encrypted
  std::uint32_t ControlBlockCRC = 0;  // CRC-32 of the plain control block
  std::array<std::uint8_t, 16> Reserverd{};

  // CryptoHeaderSize set, everything else zero.
  static TZDXCryptoHeader NewHeader();

  void Load(const void* Source);
  void Store(void* Dest) const;
};

// The block of lock-target bytes. Only LockedByteSize is ever read back; the
// content of the three target bytes means nothing.
struct TZDXLockedBytes {
  static constexpr int Size = ZDXLockedByteSize;

  std::int16_t LockedByteSize = 0;
  std::uint8_t FSMByte = 0;
  std::uint8_t TablesByte = 0;
  std::uint8_t DBHeaderByte = 0;
  std::array<std::uint8_t, 15> Reserved{};

  static TZDXLockedBytes NewLockedBytes();

  void Load(const void* Source);
  void Store(void* Dest) const;
};

// The file positions of the header area of a database whose header stands at H.
// The standard sizes give the table at the top; a file opened with other stored
// sizes derives its positions with FromStoredSizes.
struct TZDXFileLayout {
  std::int64_t OffsetToDBHeader = 0;
  std::int64_t OffsetToCryptoHeader = ZDXDBHeaderSize;
  std::int64_t OffsetToLockedBytes = ZDXDBHeaderSize + ZDXCryptoHeaderSize;
  std::int64_t OffsetToLastObjectID = ZDXDBHeaderSize + ZDXCryptoHeaderSize + ZDXLockedByteSize;
  std::int64_t OffsetToFirstPage = ZDXHeaderAreaSize;

  static TZDXFileLayout ForHeaderAt(std::int64_t H);
  // Positions from the stored HeaderSize and LockedByteSize (the crypto header is
  // always followed 280 bytes later by the locked bytes; whether the stored
  // CryptoHeaderSize agrees is the opener's check).
  static TZDXFileLayout FromStoredSizes(std::int64_t H, std::int16_t HeaderSize,
                                        std::int16_t LockedByteSize);

  std::int64_t FSMByte() const { return OffsetToLockedBytes + ZDXFSMByteOffset; }
  std::int64_t TablesByte() const { return OffsetToLockedBytes + ZDXTablesByteOffset; }
  std::int64_t DBHeaderByte() const { return OffsetToLockedBytes + ZDXDBHeaderByteOffset; }
  std::int64_t LastObjectIDByte() const { return OffsetToLastObjectID; }
  // File position of page PageNo (>= 0) for pages of PageSize bytes.
  std::int64_t PagePosition(std::int32_t PageNo, std::uint16_t PageSize) const {
    return OffsetToFirstPage + static_cast<std::int64_t>(PageNo) * PageSize;
  }
};

// The display name of a page type ("TableIndex Page"); a code above ptTableIndex
// raises 30382 "Unknown Page Type: (%d)".
std::string PageTypeName(std::uint16_t PageType);

// Nothing when Found equals Expected; otherwise raises NativeErrorCode with
// "Wrong page type. Found '%s', but expecting: '%s'" (30382 when Found is unknown).
void CheckPageType(std::uint16_t Found, std::uint16_t Expected, std::int32_t NativeErrorCode);
