/*
 * Turns the file's header records into their packed little-endian bytes and back, and works out
 * where the header area's parts stand in the file. Each record's Load and Store step through the
 * same fields in the same order with a packed reader or writer. Each asserts that the cursor ends
 * exactly at the record's Size, so a record whose fields no longer add up is caught in debug
 * builds. TZDXFileLayout chains each offset from the one before it. The page-type helpers turn
 * type codes into names for error messages.
 */
#include "engine/storage/disk/ZDXDiskEngineFormat.h"

#include <cassert>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXConst.h"
#include "engine/storage/values/ZDXPackedRecord.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

// The signature literal carries a terminating zero, which is never stored.
static_assert(sizeof(ZDXDatabaseSignature) == ZDXDatabaseSignatureLength + 1);
// 76 + 280 + 20 + 4 must give 380, the position of page 0 when H is 0.
static_assert(ZDXHeaderAreaSize == 380);

// --- TZDXDBHeader -------------------------------------------------------------

TZDXDBHeader TZDXDBHeader::NewHeader(std::uint16_t PageSize, std::uint16_t PageCountInExtent,
                                     bool Encrypted) {
  TZDXDBHeader h;
  // Exactly 16 bytes are copied, so Signature holds no terminator.
  std::memcpy(h.Signature.data(), ZDXDatabaseSignature, ZDXDatabaseSignatureLength);
  h.HeaderSize = ZDXDBHeaderSize;
  h.Version = ZDXDatabaseVersion;
  h.PageSize = PageSize;
  h.PageCountInExtent = PageCountInExtent;
  h.TotalPageCount = 0;
  h.LastUsedPageNo = -1;
  h.State = 0;
  h.WriteChangesState = ZDXWriteChangesClean;
  h.Encrypted = Encrypted ? ZDXByteBoolTrue : 0;
  return h;
}

void TZDXDBHeader::Load(const void* Source) {
  TZDXPackedReader r(Source);
  r.Bytes(Signature);
  HeaderSize = r.Next<std::int16_t>();
  Version = r.Next<double>();
  PageSize = r.Next<std::uint16_t>();
  PageCountInExtent = r.Next<std::uint16_t>();
  TotalPageCount = r.Next<std::int32_t>();
  LastUsedPageNo = r.Next<std::int32_t>();
  State = r.Next<std::int32_t>();
  WriteChangesState = r.Next<std::uint8_t>();
  Encrypted = r.Next<std::uint8_t>();
  r.Bytes(Reserved);
  // Fields of a wrong width would shift every later field, so the position must land exactly on
  // 76.
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXDBHeader::Store(void* Dest) const {
  TZDXPackedWriter w(Dest);
  w.Bytes(Signature);
  w.Next(HeaderSize);
  w.Next(Version);
  w.Next(PageSize);
  w.Next(PageCountInExtent);
  w.Next(TotalPageCount);
  w.Next(LastUsedPageNo);
  // 16 + 2 + 8 + 2 + 2 + 4 + 4 = 38 bytes come before State, which this checks against
  // StateOffset.
  assert(w.Pos() == static_cast<std::size_t>(StateOffset));
  w.Next(State);
  w.Next(WriteChangesState);
  w.Next(Encrypted);
  w.Bytes(Reserved);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}

bool TZDXDBHeader::HasSignature() const {
  return std::memcmp(Signature.data(), ZDXDatabaseSignature, ZDXDatabaseSignatureLength) == 0;
}

bool TZDXDBHeader::NeedsRepair() const {
  // A NaN compares below nothing, so "not at least 2.99" catches it as well.
  return WriteChangesState != ZDXWriteChangesClean || !(Version >= ZDXMinimumCleanVersion);
}

// --- TZDXCryptoHeader ---------------------------------------------------------

TZDXCryptoHeader TZDXCryptoHeader::NewHeader() {
  TZDXCryptoHeader h;
  // Algorithm, mode, control block and CRC stay zero, which is the form of a database with no
  // encryption.
  h.CryptoHeaderSize = ZDXCryptoHeaderSize;
  return h;
}

void TZDXCryptoHeader::Load(const void* Source) {
  TZDXPackedReader r(Source);
  CryptoHeaderSize = r.Next<std::int16_t>();
  CryptoAlgorithm = r.Next<std::uint8_t>();
  CryptoMode = r.Next<std::uint8_t>();
  r.Bytes(ControlBlock);
  ControlBlockCRC = r.Next<std::uint32_t>();
  r.Bytes(Reserverd);
  // 2 + 1 + 1 + 256 + 4 + 16 = 280 bytes.
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXCryptoHeader::Store(void* Dest) const {
  TZDXPackedWriter w(Dest);
  w.Next(CryptoHeaderSize);
  w.Next(CryptoAlgorithm);
  w.Next(CryptoMode);
  w.Bytes(ControlBlock);
  w.Next(ControlBlockCRC);
  w.Bytes(Reserverd);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}

// --- TZDXLockedBytes ----------------------------------------------------------

TZDXLockedBytes TZDXLockedBytes::NewLockedBytes() {
  TZDXLockedBytes b;
  b.LockedByteSize = ZDXLockedByteSize;
  return b;
}

void TZDXLockedBytes::Load(const void* Source) {
  TZDXPackedReader r(Source);
  LockedByteSize = r.Next<std::int16_t>();
  // The three target bytes land at offsets 2, 3 and 4, matching ZDXFSMByteOffset,
  // ZDXTablesByteOffset and ZDXDBHeaderByteOffset.
  FSMByte = r.Next<std::uint8_t>();
  TablesByte = r.Next<std::uint8_t>();
  DBHeaderByte = r.Next<std::uint8_t>();
  r.Bytes(Reserved);
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXLockedBytes::Store(void* Dest) const {
  TZDXPackedWriter w(Dest);
  w.Next(LockedByteSize);
  w.Next(FSMByte);
  w.Next(TablesByte);
  w.Next(DBHeaderByte);
  w.Bytes(Reserved);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}


// --- TZDXFileLayout -----------------------------------------------------------

TZDXFileLayout TZDXFileLayout::ForHeaderAt(std::int64_t H) {
  // With H = 0 this gives 0, 76, 356, 376 and 380.
  return FromStoredSizes(H, ZDXDBHeaderSize, ZDXLockedByteSize);
}

TZDXFileLayout TZDXFileLayout::FromStoredSizes(std::int64_t H, std::int16_t HeaderSize,
                                               std::int16_t LockedByteSize) {
  TZDXFileLayout l;
  l.OffsetToDBHeader = H;
  // Only HeaderSize and LockedByteSize come from the file. For example, a stored HeaderSize of 80
  // at H = 0 puts the crypto header at 80, the locked bytes at 360, the counter at 380 and page 0
  // at 384.
  l.OffsetToCryptoHeader = H + HeaderSize;
  l.OffsetToLockedBytes = l.OffsetToCryptoHeader + ZDXCryptoHeaderSize;
  l.OffsetToLastObjectID = l.OffsetToLockedBytes + LockedByteSize;
  l.OffsetToFirstPage = l.OffsetToLastObjectID + ZDXObjectIDCounterSize;
  return l;
}

// --- Page types ---------------------------------------------------------------

std::string PageTypeName(std::uint16_t PageType) {
  // The range check comes before PageTypeNames is indexed, so the table is never read past its
  // end.
  if (PageType > ZDXMaxPageType) throw EZDXException(ZDXErrUnknownPageType, {PageType});
  return std::string(PageTypeNames[PageType]);
}

void CheckPageType(std::uint16_t Found, std::uint16_t Expected, std::int32_t NativeErrorCode) {
  if (Found == Expected) return;
  // Found's name is looked up first. An unknown Found therefore raises the unknown-type error
  // instead of the wrong-type one.
  const std::string found = PageTypeName(Found);
  throw EZDXException(NativeErrorCode, ZDXTextWrongPageType, {found, PageTypeName(Expected)});
}
