/*
 * Pins the disk engine's on-disk format: the fixed header area at the front of a database file,
 * the three header records inside it, page headers and the offsets that place pages.
 * ExpectedNewHeaderArea builds a fresh unencrypted header area by hand, and both the record Store
 * helpers and a real database created through TZDXDiskPageManager must reproduce it exactly. Other
 * tests pass patterned bytes through Load and Store and check the offset arithmetic for shifted or
 * resized headers. They also cover repair detection, page state cycling, and page type names and
 * errors.
 */
#include "engine/storage/disk/ZDXDiskEngineFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXConst.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "support/TempPattern.h"
#include "support/ZDXTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header area of a new, unencrypted file written by hand from the documented
// layout (independent of the Store helpers under test).
Bytes ExpectedNewHeaderArea() {
  // The 380 bytes cover the whole area: 76 for the database header, 280 for the crypto header, 20
  // locked bytes and 4 for the last object ID counter. Multibyte fields are little-endian, so 4096
  // is stored as 0x00, 0x10.
  Bytes b(380, 0);
  std::memcpy(b.data(), "ZEDAX0N_DATABASE", 16);
  b[16] = 76;                                             // HeaderSize
  const std::uint8_t version[8] = {0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xB8, 0x1F, 0x40};
  std::memcpy(b.data() + 18, version, 8);                 // 7.93
  b[26] = 0x00, b[27] = 0x10;                             // PageSize 4096
  b[28] = 8;                                              // PageCountInExtent
  std::memset(b.data() + 34, 0xFF, 4);                    // LastUsedPageNo -1
  b[42] = 2;                                              // WriteChangesState clean
  b[76] = 0x18, b[77] = 0x01;                             // CryptoHeaderSize 280
  b[356] = 20;                                            // LockedByteSize
  return b;                                               // counter at 376 stays 0
}

Bytes StoreNewHeaderArea() {
  // The buffer is filled with 0xAA rather than zero, so any byte the Store calls leave untouched
  // shows up as a mismatch.
  Bytes b(ZDXHeaderAreaSize, 0xAA);
  const TZDXFileLayout l;
  TZDXDBHeader::NewHeader(ZDXDefaultPageSize, ZDXDefaultPageCountInExtent, false)
      .Store(b.data() + l.OffsetToDBHeader);
  TZDXCryptoHeader::NewHeader().Store(b.data() + l.OffsetToCryptoHeader);
  TZDXLockedBytes::NewLockedBytes().Store(b.data() + l.OffsetToLockedBytes);
  // No record writes the last object ID counter, so it is zeroed here to match the expected area.
  std::memset(b.data() + l.OffsetToLastObjectID, 0, 4);
  return b;
}

using testsupport::RaisedCodeAndText;

}  // namespace

TEST(DiskEngineFormat, NewHeaderAreaIsPinnedByteForByte) {
  EXPECT_EQ(StoreNewHeaderArea(), ExpectedNewHeaderArea());
  // The version constant is also pinned by its raw IEEE-754 bits, so changing it fails here even
  // if the byte table above were edited to match.
  double v = ZDXDatabaseVersion;
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  EXPECT_EQ(bits, 0x401FB851EB851EB8u);
}

TEST(DiskEngineFormat, NewDatabaseFileIsPinnedByteForByte) {
  // The bytes a database created by the engine really has on disk: exactly the
  // header area, and no page yet.
  std::string dir = testsupport::TempPattern("ZDXformat");
  // mkdtemp replaces the pattern characters in place, so afterwards dir holds the real directory
  // name.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = std::string(dir) + "/new.zdx";
  {
    // The manager lives in its own scope, so the database is closed and the manager destroyed
    // before the file is read.
    TZDXDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, TZDXPassword{}, ZDXDefaultPageSize,
                             ZDXDefaultPageCountInExtent);
    pm.CloseDatabase();
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  // The file is read completely before the temporary directory is removed.
  std::filesystem::remove_all(dir);
  // Equality with the 380-byte area means that creation writes no page and no extra bytes.
  EXPECT_EQ(file, ExpectedNewHeaderArea());
}

TEST(DiskEngineFormat, RecordsRoundTripEveryField) {
  Bytes raw(76);
  // The multipliers 7 and 13 are odd, so with fewer than 256 bytes every position gets a distinct
  // value, and any field read from or written to the wrong offset breaks the round trip.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  TZDXDBHeader h;
  h.Load(raw.data());
  // HeaderSize is byte 16 plus byte 17 shifted left by 8, following the little-endian order.
  EXPECT_EQ(h.HeaderSize, static_cast<std::int16_t>(raw[16] | raw[17] << 8));
  EXPECT_EQ(h.TotalPageCount, static_cast<std::int32_t>(raw[30] | raw[31] << 8 | raw[32] << 16 |
                                                        static_cast<std::uint32_t>(raw[33]) << 24));
  EXPECT_EQ(h.WriteChangesState, raw[42]);
  EXPECT_EQ(h.Encrypted, raw[43]);
  Bytes back(76);
  h.Store(back.data());
  EXPECT_EQ(back, raw);

  Bytes craw(280);
  for (std::size_t i = 0; i < craw.size(); ++i) craw[i] = static_cast<std::uint8_t>(i * 13 + 1);
  TZDXCryptoHeader c;
  c.Load(craw.data());
  EXPECT_EQ(c.CryptoAlgorithm, craw[2]);
  EXPECT_EQ(c.ControlBlock[0], craw[4]);
  EXPECT_EQ(c.ControlBlockCRC, craw[260] | craw[261] << 8 | craw[262] << 16 |
                                   static_cast<std::uint32_t>(craw[263]) << 24);
  Bytes cback(280);
  c.Store(cback.data());
  EXPECT_EQ(cback, craw);

  Bytes lraw(20);
  for (std::size_t i = 0; i < lraw.size(); ++i) lraw[i] = static_cast<std::uint8_t>(i + 40);
  TZDXLockedBytes lb;
  lb.Load(lraw.data());
  // DBHeaderByte is the fifth locked byte, which matches the layout's 356 + 4 = 360 checked below.
  EXPECT_EQ(lb.DBHeaderByte, lraw[4]);
  Bytes lback(20);
  lb.Store(lback.data());
  EXPECT_EQ(lback, lraw);
}

TEST(DiskEngineFormat, PageHeaderLayout) {
  TZDXDiskPageHeader h = TZDXDiskPageHeader::NewHeader(ptTableRecord);
  h.State = 0x01020304;
  h.NextPageNo = 0x0A0B0C0D;
  h.CRC32 = 0xCAFEBABE;
  h.Cipherype = 7;
  h.ObjectID = 42;
  h.RecordID = {0x11223344, 0x5566};
  // The 0xEE fill shows that Store writes all 40 bytes, including the zero tail from 32 to 39.
  Bytes b(40, 0xEE);
  h.Store(b.data());
  // Traced from the fields set above: "ZDXP" sits at 0, and State 0x01020304 sits at 4 as 04 03 02
  // 01. PageType 10 is at 8, NextPageNo at 10 and CRC32 at 14. The value 7 is at 20, ObjectID 42
  // at 22, the RecordID page number at 26 and its item number at 30.
  const Bytes expected = {'Z',  'D',  'X',  'P',  0x04, 0x03, 0x02, 0x01, 10,   0,
                          0x0D, 0x0C, 0x0B, 0x0A, 0xBE, 0xBA, 0xFE, 0xCA, 0,    0,
                          7,    0,    42,   0,    0,    0,    0x44, 0x33, 0x22, 0x11,
                          0x66, 0x55, 0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(b, expected);
  TZDXDiskPageHeader back;
  back.Load(b.data());
  EXPECT_EQ(back.RecordID.PageItemNo, 0x5566);
  EXPECT_EQ(back.ObjectID, 42);
  EXPECT_EQ(back.PageType, ptTableRecord);

  // A default header marks its page links and object ID as unset with -1, and its item number as
  // 0.
  const TZDXDiskPageHeader fresh;
  EXPECT_EQ(fresh.NextPageNo, -1);
  EXPECT_EQ(fresh.ObjectID, -1);
  EXPECT_EQ(fresh.RecordID.PageNo, -1);
  EXPECT_EQ(fresh.RecordID.PageItemNo, 0);
}

TEST(DiskEngineFormat, LayoutBehindAPrefix) {
  const TZDXFileLayout plain;
  EXPECT_EQ(plain.OffsetToFirstPage, 380);
  // DBHeaderByte, FSMByte and TablesByte are single bytes inside the locked-bytes block at 356, at
  // offsets 4, 2 and 3.
  EXPECT_EQ(plain.DBHeaderByte(), 360);
  EXPECT_EQ(plain.FSMByte(), 358);
  EXPECT_EQ(plain.TablesByte(), 359);
  EXPECT_EQ(plain.LastObjectIDByte(), 376);

  // ForHeaderAt shifts every offset by the prefix length, for example 1000 + 76 = 1076 for the
  // crypto header.
  const TZDXFileLayout l = TZDXFileLayout::ForHeaderAt(1000);
  EXPECT_EQ(l.OffsetToDBHeader, 1000);
  EXPECT_EQ(l.OffsetToCryptoHeader, 1076);
  EXPECT_EQ(l.OffsetToLockedBytes, 1356);
  EXPECT_EQ(l.OffsetToLastObjectID, 1376);
  EXPECT_EQ(l.OffsetToFirstPage, 1380);
  EXPECT_EQ(l.DBHeaderByte(), 1360);
  EXPECT_EQ(l.PagePosition(3, 4096), 1380 + 3 * 4096);
  // Page positions are 64-bit: the last page of a huge file does not wrap.
  EXPECT_EQ(l.PagePosition(0x7FFFFFFF, 65535), 1380 + 0x7FFFFFFFll * 65535);

  // A header that declares other sizes moves everything behind it.
  const TZDXFileLayout odd = TZDXFileLayout::FromStoredSizes(0, 80, 24);
  EXPECT_EQ(odd.OffsetToCryptoHeader, 80);
  EXPECT_EQ(odd.OffsetToLockedBytes, 360);
  EXPECT_EQ(odd.OffsetToLastObjectID, 384);
  EXPECT_EQ(odd.OffsetToFirstPage, 388);
}

TEST(DiskEngineFormat, RepairNeededAndPageState) {
  // Passing true marks the header encrypted, which is stored as 0xFF.
  TZDXDBHeader h = TZDXDBHeader::NewHeader(4096, 8, true);
  EXPECT_TRUE(h.HasSignature());
  EXPECT_TRUE(h.IsEncrypted());
  EXPECT_EQ(h.Encrypted, 0xFF);
  EXPECT_FALSE(h.NeedsRepair());
  // An interrupted write, a version of 2.5 or a NaN version each make NeedsRepair true, while 2.99
  // passes. NaN is tested because ordinary comparisons with it are always false.
  h.WriteChangesState = ZDXWriteChangesInProgress;
  EXPECT_TRUE(h.NeedsRepair());
  h.WriteChangesState = ZDXWriteChangesClean;
  h.Version = 2.5;
  EXPECT_TRUE(h.NeedsRepair());
  h.Version = 2.99;
  EXPECT_FALSE(h.NeedsRepair());
  const std::uint64_t nan_bits = 0x7FF8000000000001u;
  std::memcpy(&h.Version, &nan_bits, 8);
  EXPECT_TRUE(h.NeedsRepair());
  // Changing a single signature byte is enough to fail the check.
  h.Signature[15] = 'X';
  EXPECT_FALSE(h.HasSignature());

  // NextPageState counts up and wraps to 0 after 0x7FFFFFFC. The removed marker and negative
  // states also restart at 0.
  EXPECT_EQ(NextPageState(0), 1);
  EXPECT_EQ(NextPageState(0x7FFFFFFB), 0x7FFFFFFC);
  EXPECT_EQ(NextPageState(0x7FFFFFFC), 0);
  EXPECT_EQ(NextPageState(ZDXRemovedPageState), 0);
  EXPECT_EQ(NextPageState(-5), 0);
}

TEST(DiskEngineFormat, PageTypeNamesAndChecks) {
  const char* names[] = {"Unknown Page",          "Empty Page",          "EAM Page",
                         "PFS Page",              "FileSystemDirectory Page",
                         "ActiveSessionList Page", "TableList Page",     "TableLocks Page",
                         "TableMetaData Page",    "TableMostUpdated Page",
                         "TableRecord Page",      "TableBlob Page",      "TableIndex Page"};
  // Types 0 to 12 are checked through both the name table and PageTypeName.
  for (std::uint16_t t = 0; t <= 12; ++t) {
    EXPECT_EQ(PageTypeNames[t], names[t]);
    EXPECT_EQ(PageTypeName(t), names[t]);
  }
  // Type 13 is past the table, so PageTypeName raises the unknown-type error, whose message embeds
  // the number and the native code.
  auto [code, text] = RaisedCodeAndText([] { PageTypeName(13); });
  EXPECT_EQ(code, ZDXErrUnknownPageType.Code);
  EXPECT_EQ(text, "Unknown Page Type: (13) - Native error: 30382");

  // The arguments are the found type, the expected type and the code to raise on a mismatch.
  EXPECT_NO_THROW(CheckPageType(ptPFS, ptPFS, 12345));
  std::tie(code, text) = RaisedCodeAndText([] { CheckPageType(ptEAM, ptPFS, 12345); });
  EXPECT_EQ(code, 12345);
  EXPECT_EQ(text, "Wrong page type. Found 'EAM Page', but expecting: 'PFS Page' - Native error: 12345");
  // An unknown found type raises the unknown-type code instead of the caller's 12345.
  std::tie(code, text) = RaisedCodeAndText([] { CheckPageType(99, ptPFS, 12345); });
  EXPECT_EQ(code, ZDXErrUnknownPageType.Code);
}
