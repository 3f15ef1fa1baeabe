/*
 * Creates, reads and writes the packed header at the front of each page, and advances the page's
 * write State. Load and Store walk the same fields in the same order through the packed reader and
 * writer, and each asserts that the walk covered exactly Size bytes.
 */
#include "engine/storage/btree/ZDXPageFormat.h"

#include <cassert>
#include <cstring>

#include "engine/storage/values/ZDXPackedRecord.h"

// --- TZDXDiskPageHeader -------------------------------------------------------

TZDXDiskPageHeader TZDXDiskPageHeader::NewHeader(std::uint16_t PageType) {
  TZDXDiskPageHeader h;
  // Copies only the four signature characters and not the string's terminating zero, which would
  // not fit the 4-byte array.
  std::memcpy(h.Signature.data(), ZDXPageSignature, 4);
  h.PageType = PageType;
  return h;
}

void TZDXDiskPageHeader::Load(const void* Source) {
  TZDXPackedReader r(Source);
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
  RecordID.PageNo = r.Next<std::int32_t>();
  RecordID.PageItemNo = r.Next<std::uint16_t>();
  r.Bytes(Reserved);
  // The fields must be read in the order Store writes them; a field added here must be added there
  // too, and Reserved shrunk so the total stays Size.
  assert(r.Pos() == static_cast<std::size_t>(Size));
}

void TZDXDiskPageHeader::Store(void* Dest) const {
  TZDXPackedWriter w(Dest);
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

std::int32_t NextPageState(std::int32_t State) {
  // A State outside the range a written page can carry (read from a damaged file,
  // or the failed-read mark) restarts at 0 as well; the advance never overflows.
  if (State < 0 || State >= ZDXMaxPageState) return 0;
  // For example, 5 gives 6, and ZDXMaxPageState itself gives 0.
  return State + 1;
}
