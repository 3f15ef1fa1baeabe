/*
 * Converts the database file's fixed-size stored records to and from their in-memory structs: the
 * database header, the crypto header, the locked bytes and the page header. Each Load and Store
 * reads or writes field by field through a sequential little-endian reader or writer, so padding
 * in the structs never reaches the file and host byte order does not matter. Each Load/Store pair
 * lists the fields in the same order and ends by asserting that exactly Size bytes were covered.
 * NewHeader factories fill the signature and size fields of fresh records. The file also gives the
 * file offsets of the records, the advance of a page's State counter, and page-type names and
 * checks.
 */
#include "engine/storage/ZDXDiskEngineFormat.h"

#include <cassert>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/ZDXConst.h"
#include "engine/storage/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// The signature array carries a terminating zero. Only ZDXDatabaseSignatureLength bytes are ever
// copied or compared.
static_assert(sizeof(ZDXDatabaseSignature) == ZDXDatabaseSignatureLength + 1);
static_assert(ZDXHeaderAreaSize == 380);

// Sequential little-endian cursor over a stored record; every record has a fixed
// size, so the offsets below are the stored layout in order.
class TRecordReader {
 public:
  // The reader checks no bounds: Source must hold the whole record.
  explicit TRecordReader(const void* Source) : p_(static_cast<const std::uint8_t*>(Source)) {}
  template <typename T>
  T Next() {
    // The cursor advances by sizeof(T), so the width of the type asked for decides the stored
    // width. Asking for int32 where int16 is stored would shift every later field.
    T value = rtl::ReadLE<T>(p_ + pos_);
    pos_ += sizeof(T);
    return value;
  }
  template <typename T, std::size_t N>
  void Bytes(std::array<T, N>& Dest) {
    // Only byte arrays are allowed, so the memcpy copies the N stored bytes with no byte-order
    // question.
    static_assert(sizeof(T) == 1);
    std::memcpy(Dest.data(), p_ + pos_, N);
    pos_ += N;
  }
  std::size_t Pos() const { return pos_; }

 private:
  const std::uint8_t* p_;
  std::size_t pos_ = 0;
};

class TRecordWriter {
 public:
  explicit TRecordWriter(void* Dest) : p_(static_cast<std::uint8_t*>(Dest)) {}
  template <typename T>
  void Next(T Value) {
    rtl::WriteLE<T>(p_ + pos_, Value);
    pos_ += sizeof(T);
  }
  template <typename T, std::size_t N>
  void Bytes(const std::array<T, N>& Source) {
    static_assert(sizeof(T) == 1);
    std::memcpy(p_ + pos_, Source.data(), N);
    pos_ += N;
  }
  std::size_t Pos() const { return pos_; }

 private:
  std::uint8_t* p_;
  std::size_t pos_ = 0;
};

}  // namespace

// --- TZDXDBHeader -------------------------------------------------------------

TZDXDBHeader TZDXDBHeader::NewHeader(std::uint16_t PageSize, std::uint16_t PageCountInExtent,
                                     bool Encrypted) {
  // Fields not set here keep the struct's defaults, Reserved among them.
  TZDXDBHeader h;
  std::memcpy(h.Signature.data(), ZDXDatabaseSignature, ZDXDatabaseSignatureLength);
  h.HeaderSize = ZDXDBHeaderSize;
  h.Version = ZDXDatabaseVersion;
  h.PageSize = PageSize;
  h.PageCountInExtent = PageCountInExtent;
  h.TotalPageCount = 0;
  // -1 means no page has been used yet. TotalPageCount starts at 0 to match.
  h.LastUsedPageNo = -1;
  h.State = 0;
  h.WriteChangesState = ZDXWriteChangesClean;
  h.Encrypted = Encrypted ? ZDXByteBoolTrue : 0;
  return h;
}

void TZDXDBHeader::Load(const void* Source) {
  TRecordReader r(Source);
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
  // The assert catches a field added to the struct but not read here, or read with the wrong
  // width. Under NDEBUG it is compiled out.
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

// This must list the fields in exactly the order Load reads them. A change to one needs the same
// change to the other.
void TZDXDBHeader::Store(void* Dest) const {
  TRecordWriter w(Dest);
  w.Bytes(Signature);
  w.Next(HeaderSize);
  w.Next(Version);
  w.Next(PageSize);
  w.Next(PageCountInExtent);
  w.Next(TotalPageCount);
  w.Next(LastUsedPageNo);
  w.Next(State);
  w.Next(WriteChangesState);
  w.Next(Encrypted);
  w.Bytes(Reserved);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}

bool TZDXDBHeader::HasSignature() const {
  return std::memcmp(Signature.data(), ZDXDatabaseSignature, ZDXDatabaseSignatureLength) == 0;
}

// Example: a clean write state with Version 3.0 needs no repair. Version 2.5, or any write state
// other than clean, does.
bool TZDXDBHeader::NeedsRepair() const {
  // A NaN compares below nothing, so "not at least 2.99" catches it as well.
  return WriteChangesState != ZDXWriteChangesClean || !(Version >= ZDXMinimumCleanVersion);
}

// --- TZDXCryptoHeader ---------------------------------------------------------

TZDXCryptoHeader TZDXCryptoHeader::NewHeader() {
  TZDXCryptoHeader h;
  // Only the size is set; the algorithm, mode, control block and CRC keep their defaults until the
  // caller fills them.
  h.CryptoHeaderSize = ZDXCryptoHeaderSize;
  return h;
}

void TZDXCryptoHeader::Load(const void* Source) {
  TRecordReader r(Source);
  CryptoHeaderSize = r.Next<std::int16_t>();
  CryptoAlgorithm = r.Next<std::uint8_t>();
  CryptoMode = r.Next<std::uint8_t>();
  r.Bytes(ControlBlock);
  ControlBlockCRC = r.Next<std::uint32_t>();
  r.Bytes(Reserverd);
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXCryptoHeader::Store(void* Dest) const {
  TRecordWriter w(Dest);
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
  TRecordReader r(Source);
  LockedByteSize = r.Next<std::int16_t>();
  FSMByte = r.Next<std::uint8_t>();
  TablesByte = r.Next<std::uint8_t>();
  DBHeaderByte = r.Next<std::uint8_t>();
  r.Bytes(Reserved);
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXLockedBytes::Store(void* Dest) const {
  TRecordWriter w(Dest);
  w.Next(LockedByteSize);
  w.Next(FSMByte);
  w.Next(TablesByte);
  w.Next(DBHeaderByte);
  w.Bytes(Reserved);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}

// --- TZDXDiskPageHeader -------------------------------------------------------

TZDXDiskPageHeader TZDXDiskPageHeader::NewHeader(std::uint16_t PageType) {
  TZDXDiskPageHeader h;
  std::memcpy(h.Signature.data(), ZDXPageSignature, 4);
  h.PageType = PageType;
  return h;
}

void TZDXDiskPageHeader::Load(const void* Source) {
  TRecordReader r(Source);
  r.Bytes(Signature);
  State = r.Next<std::int32_t>();
  PageType = r.Next<std::uint16_t>();
  NextPageNo = r.Next<std::int32_t>();
  CRC32 = r.Next<std::uint32_t>();
  CRCType = r.Next<std::uint8_t>();
  HashType = r.Next<std::uint8_t>();
  Cipherype = r.Next<std::uint8_t>();
  MACType = r.Next<std::uint8_t>();
  ObjectID = r.Next<std::int32_t>();
  // RecordID is stored as int32 followed by uint16, six bytes with no padding between it and the
  // reserved bytes.
  RecordID.PageNo = r.Next<std::int32_t>();
  RecordID.PageItemNo = r.Next<std::uint16_t>();
  r.Bytes(Reserved);
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXDiskPageHeader::Store(void* Dest) const {
  TRecordWriter w(Dest);
  w.Bytes(Signature);
  w.Next(State);
  w.Next(PageType);
  w.Next(NextPageNo);
  w.Next(CRC32);
  w.Next(CRCType);
  w.Next(HashType);
  w.Next(Cipherype);
  w.Next(MACType);
  w.Next(ObjectID);
  w.Next(RecordID.PageNo);
  w.Next(RecordID.PageItemNo);
  w.Bytes(Reserved);
  assert(w.Pos() == static_cast<std::size_t>(Size));
}

// Example: State 5 becomes 6, and ZDXMaxPageState - 1 becomes ZDXMaxPageState. ZDXMaxPageState
// itself, or -1, becomes 0, so State always stays within 0..ZDXMaxPageState.
std::int32_t NextPageState(std::int32_t State) {
  // A State outside the range a written page can carry (read from a damaged file,
  // or the failed-read mark) restarts at 0 as well; the advance never overflows.
  if (State < 0 || State >= ZDXMaxPageState) return 0;
  return State + 1;
}

// --- TZDXFileLayout -----------------------------------------------------------

TZDXFileLayout TZDXFileLayout::ForHeaderAt(std::int64_t H) {
  // For a new file, the current format's header and locked-byte sizes are used. For an existing
  // file, FromStoredSizes takes the sizes read from it.
  return FromStoredSizes(H, ZDXDBHeaderSize, ZDXLockedByteSize);
}

TZDXFileLayout TZDXFileLayout::FromStoredSizes(std::int64_t H, std::int16_t HeaderSize,
                                               std::int16_t LockedByteSize) {
  // The records follow one another from H onward: database header, crypto header, locked bytes,
  // last-object-id counter, then the first page. With H = 16, for example, the crypto header
  // starts at 16 + HeaderSize.
  TZDXFileLayout l;
  l.OffsetToDBHeader = H;
  l.OffsetToCryptoHeader = H + HeaderSize;
  // The crypto header's size is always the current constant, never a stored value.
  l.OffsetToLockedBytes = l.OffsetToCryptoHeader + ZDXCryptoHeaderSize;
  l.OffsetToLastObjectID = l.OffsetToLockedBytes + LockedByteSize;
  l.OffsetToFirstPage = l.OffsetToLastObjectID + ZDXObjectIDCounterSize;
  return l;
}

// --- Page types ---------------------------------------------------------------

std::string PageTypeName(std::uint16_t PageType) {
  // PageTypeNames is indexed directly, so the range check must come first. An unknown type raises
  // ZDXErrUnknownPageType with its number.
  if (PageType > ZDXMaxPageType) throw EZDXException(ZDXErrUnknownPageType, {PageType});
  return std::string(PageTypeNames[PageType]);
}

void CheckPageType(std::uint16_t Found, std::uint16_t Expected, std::int32_t NativeErrorCode) {
  if (Found == Expected) return;
  // The found type's name is built first. If Found is itself unknown, the error raised is
  // ZDXErrUnknownPageType, not NativeErrorCode.
  const std::string found = PageTypeName(Found);
  throw EZDXException(NativeErrorCode, ZDXTextWrongPageType, {found, PageTypeName(Expected)});
}
