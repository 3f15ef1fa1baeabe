#include "engine/storage/disk/ZDXDiskEngineInternalFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineInternalFileCache.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "storage/TestSession.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"
#include "tests/storage/disk/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kSystem = ZDXSystemSessionID;

const int kFileRounds = ScaledRounds(250);

using testsupport::RaisedCode;

class DiskInternalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXif");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPM = std::make_unique<TZDXDiskPageManager>();
    FPM->CreateAndOpenDatabase(FDir + "/test.zdx", {}, 4096, 8);
  }
  void TearDown() override {
    FPM.reset();
    fs::remove_all(FDir);
  }
  // A connection of its own to the file at Path, shared with other programs.
  static std::unique_ptr<TZDXDiskPageManager> OpenShared(const std::string& Path) {
    auto pm = std::make_unique<TZDXDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = true;
    pm->OpenDatabase(Path, {}, readOnly, repair, false, multiUser);
    return pm;
  }
  // Rewrites a page's header fields in the cache and commits it.
  void PatchHeader(std::int32_t PageNo, std::int32_t Next, std::int32_t ObjectID = -2,
                   std::uint16_t PageType = 0) {
    TZDXPage* page = FPM->GetPage(kSession, PageNo, ZDXAnyPageType, false);
    TZDXDiskPageHeader h = page->LoadHeader();
    h.NextPageNo = Next;
    if (ObjectID != -2) h.ObjectID = ObjectID;
    if (PageType != 0) h.PageType = PageType;
    page->StoreHeader(h);
    page->SetIsDirty(true);
    FPM->PutPage(page);
    FPM->ApplyChanges(kSession);
  }
  std::int32_t NextOf(std::int32_t PageNo) {
    TZDXPage* page = FPM->GetPage(kSession, PageNo, ZDXAnyPageType, false);
    const std::int32_t next = page->LoadHeader().NextPageNo;
    FPM->PutPage(page);
    return next;
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::unique_ptr<TZDXDiskPageManager> FPM;
};

TEST_F(DiskInternalFileTest, PagesFollowTheDataHeader) {
  EXPECT_EQ(InternalFilePagesFor(0, 4056), 1);
  EXPECT_EQ(InternalFilePagesFor(4046, 4056), 1);
  EXPECT_EQ(InternalFilePagesFor(4047, 4056), 2);
  TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
  file.CreateFile(kSession);
  std::vector<std::uint8_t> data(4047);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  file.WriteFile(kSession, data.data(), 4047, acaNone, 0);
  FPM->ApplyChanges(kSession);
  const std::int32_t second = NextOf(file.StartPageNo());
  ASSERT_NE(second, -1);
  TZDXPage* page = FPM->GetPage(kSession, second, ZDXAnyPageType, false);
  EXPECT_EQ(page->PageData()[0], data[4046]);  // content position 4046 opens page two
  EXPECT_EQ(page->LoadHeader().ObjectID, file.StartPageNo());
  FPM->PutPage(page);
}

// Random grow, shrink, write and read against a byte vector, with and without
// compression; the pages a shrink cuts off go back to the free store.
TEST_F(DiskInternalFileTest, RandomContentMatchesAModel) {
  for (const TZDXCompressionAlgorithm alg : {acaNone, acaZLIB}) {
    SCOPED_TRACE(static_cast<int>(alg));
    std::mt19937 rng(alg == acaNone ? 7 : 11);
    TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMostUpdated);
    file.CreateFile(kSession);
    FPM->ApplyChanges(kSession);
    std::vector<std::uint8_t> model;
    for (int round = 0; round < kFileRounds; ++round) {
      const int op = static_cast<int>(rng() % 4);
      if (op <= 1) {
        // New content: sizes from empty to a few pages, runs so that zlib packs it.
        const std::size_t size = rng() % 3 == 0 ? rng() % 30000 : rng() % 5000;
        model.assign(size, 0);
        for (std::size_t i = 0; i < size; ++i)
          model[i] = static_cast<std::uint8_t>((i / 13 + round) & 0xFF) ^
                     (rng() % 8 == 0 ? static_cast<std::uint8_t>(rng()) : 0);
        file.WriteFile(kSession, model.data(), static_cast<std::int32_t>(model.size()), alg, 6);
      } else if (op == 2) {
        std::vector<std::uint8_t> got(model.size() + 1);
        const auto n = static_cast<std::int32_t>(model.empty() ? 0 : rng() % model.size() + 1);
        file.ReadFile(kSession, got.data(), n, true);
        EXPECT_EQ(0, std::memcmp(got.data(), model.data(), static_cast<std::size_t>(n)));
        EXPECT_EQ(RaisedCode([&] {
                    file.ReadFile(kSession, got.data(), static_cast<std::int32_t>(model.size()) + 1,
                                  true);
                  }),
                  ZDXErrTransactedFileRead.Code);
      } else {
        if (rng() % 2) FPM->ApplyChanges(kSession);
        EXPECT_EQ(file.GetSize(kSession), static_cast<std::int32_t>(model.size()));
      }
    }
    FPM->ApplyChanges(kSession);
    // Shrinking to nothing leaves one page and frees the tail for other files.
    std::vector<std::uint8_t> big(40000, 0x5A);
    file.WriteFile(kSession, big.data(), 40000, acaNone, 0);
    FPM->ApplyChanges(kSession);
    const std::int32_t used = FPM->GetDBHeader()->LastUsedPageNo;
    file.WriteFile(kSession, nullptr, 0, acaNone, 0);
    FPM->ApplyChanges(kSession);
    EXPECT_EQ(NextOf(file.StartPageNo()), -1);
    TZDXInternalDBTransactedAccessFile probe(FPM.get(), ptTableMostUpdated);
    probe.CreateFile(kSession);
    probe.WriteFile(kSession, big.data(), 30000, acaNone, 0);
    FPM->ApplyChanges(kSession);
    EXPECT_LE(FPM->GetDBHeader()->LastUsedPageNo, used);
    probe.DeleteFile(kSession);
    FPM->ApplyChanges(kSession);
    const std::int32_t start = file.StartPageNo();
    file.DeleteFile(kSession);
    FPM->ApplyChanges(kSession);
    EXPECT_EQ(file.StartPageNo(), -1);
    // Every page went back: a new file starts where the freed pages were.
    TZDXInternalDBTransactedAccessFile again(FPM.get(), ptTableMostUpdated);
    again.CreateFile(kSession);
    EXPECT_LE(again.StartPageNo(), start);
    again.DeleteFile(kSession);
    FPM->ApplyChanges(kSession);
  }
}

TEST_F(DiskInternalFileTest, CompressedHeaderAndPartialReads) {
  TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
  file.CreateFile(kSession);
  std::vector<std::uint8_t> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 97);
  file.WriteFile(kSession, data.data(), 100000, acaZLIB, 6);
  std::int32_t size = 0, uncompressed = 0;
  TZDXCompressionAlgorithm alg = acaNone;
  bool changed = false;
  file.GetFileSize(kSession, size, uncompressed, alg, changed, true);
  EXPECT_LT(size, 100000);
  EXPECT_EQ(uncompressed, 100000);
  EXPECT_EQ(alg, acaZLIB);
  std::vector<std::uint8_t> got(500);
  file.ReadFile(kSession, got.data(), 500, true);
  EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 500));
  // Empty content asked to be compressed is stored empty.
  TZDXInternalDBTransactedAccessFile empty(FPM.get(), ptTableMetaData);
  empty.CreateFile(kSession);
  empty.WriteFile(kSession, data.data(), 0, acaZLIB, 6);
  EXPECT_EQ(empty.GetSize(kSession), 0);
  empty.GetFileSize(kSession, size, uncompressed, alg, changed, true);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(alg, acaNone);
  // A damaged compressed stream is a decompression error, not a crash.
  TZDXPage* page = FPM->GetPage(kSession, file.StartPageNo(), ZDXAnyPageType, false);
  std::memset(page->PageData() + 10, 0xEE, 40);
  FPM->PutPage(page);
  EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, got.data(), 500, true); }),
            ZDXErrTransactedFileDecompress.Code);
}

// In a file several programs share, a whole read gives what the last commit of
// another writer left, whether the content fits one page or runs over several,
// plain or compressed, longer or shorter than before; read again unchanged, the
// same.
TEST_F(DiskInternalFileTest, AWholeReadFollowsAnotherWritersCommits) {
  const std::string path = FDir + "/shared.zdx";
  TZDXDiskPageManager().CreateAndOpenDatabase(path, {}, 4096, 8);
  const auto writerPM = OpenShared(path);
  const auto readerPM = OpenShared(path);
  ASSERT_TRUE(readerPM->MultiUser());
  TZDXInternalDBTransactedAccessFile writer(writerPM.get(), ptTableMetaData);
  writer.CreateFile(kSession);
  writerPM->ApplyChanges(kSession);
  TZDXInternalDBTransactedAccessFile reader(readerPM.get(), ptTableMetaData);
  reader.OpenFile(writer.StartPageNo());
  struct TCase {
    std::int32_t Size;
    TZDXCompressionAlgorithm Algorithm;
  };
  const TCase cases[] = {{100, acaNone},  {3000, acaNone}, {9000, acaNone}, {120, acaNone},
                         {5000, acaZLIB}, {100, acaZLIB},  {9000, acaNone}, {0, acaNone}};
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(c.Size));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + round * 31);
    writer.WriteFile(kSession, data.data(), c.Size, c.Algorithm, 6);
    writerPM->ApplyChanges(kSession);
    EXPECT_EQ(reader.ReadAll(kSession, true), data);
    EXPECT_EQ(reader.ReadAll(kSession, true), data);
    ++round;
  }
}

// A whole read (the counters' read before every shared read) answers what a size
// look followed by a read of that size answers, content or error, for every shape of
// file: plain on one page or several, compressed, empty, and with damaged sizes; a
// size beyond the caller's bound is refused before anything is read for it. Read by
// a second connection, it follows the writer's commits.
TEST_F(DiskInternalFileTest, AWholeReadAnswersAsASizeLookAndARead) {
  const std::string path = FDir + "/whole.zdx";
  TZDXDiskPageManager().CreateAndOpenDatabase(path, {}, 4096, 8);
  const auto writerPM = OpenShared(path);
  const auto readerPM = OpenShared(path);
  TZDXInternalDBTransactedAccessFile writer(writerPM.get(), ptTableMostUpdated);
  writer.CreateFile(kSession);
  writerPM->ApplyChanges(kSession);
  TZDXInternalDBTransactedAccessFile reader(readerPM.get(), ptTableMostUpdated);
  reader.OpenFile(writer.StartPageNo());
  // What GetFileSize and then ReadFile of the whole content answer: the bytes, or
  // the error's code.
  const auto reference = [&](std::vector<std::uint8_t>& Bytes) {
    return RaisedCode([&] {
      std::int32_t size = 0, uncompressed = 0;
      TZDXCompressionAlgorithm alg = acaNone;
      bool changed = false;
      reader.GetFileSize(kSession, size, uncompressed, alg, changed, true);
      Bytes.assign(static_cast<std::size_t>(alg == acaNone ? size : uncompressed), 0);
      if (!Bytes.empty()) reader.ReadFile(kSession, Bytes.data(), static_cast<std::int32_t>(Bytes.size()), changed);
    });
  };
  const auto patch = [&](std::int32_t Size, std::int32_t Uncompressed) {
    TZDXPage* page = writerPM->GetPage(kSession, writer.StartPageNo(), ZDXAnyPageType, false);
    if (Size >= 0) rtl::WriteLE<std::int32_t>(page->PageData() + 1, Size);
    if (Uncompressed >= 0) rtl::WriteLE<std::int32_t>(page->PageData() + 5, Uncompressed);
    page->SetIsDirty(true);
    writerPM->PutPage(page);
  };
  struct TCase {
    std::int32_t Size;
    TZDXCompressionAlgorithm Algorithm;
    std::int32_t PatchedSize;          // -1: as written
    std::int32_t PatchedUncompressed;  // -1: as written
    int Error;                         // 0: the content is read
  };
  const TCase cases[] = {
      {100, acaNone, -1, -1, 0},
      {4046, acaNone, -1, -1, 0},
      {9000, acaNone, -1, -1, 0},
      {0, acaNone, -1, -1, 0},
      {5000, acaZLIB, -1, -1, 0},
      {120, acaNone, -1, -1, 0},
      // The header claims fewer bytes than it stores.
      {100, acaNone, -1, 60, ZDXErrTransactedFileRead.Code},
      {100, acaNone, 0, 100, 0},
      // More stored bytes than one page holds, on a chain of one page.
      {100, acaNone, 4047, 4047, ZDXErrInternalFileHeader.Code},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(c.Size));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + round * 31);
    writer.WriteFile(kSession, data.data(), c.Size, c.Algorithm, 6);
    if (c.PatchedSize >= 0 || c.PatchedUncompressed >= 0) patch(c.PatchedSize, c.PatchedUncompressed);
    writerPM->ApplyChanges(kSession);
    // The whole read comes first, so that it has to bring the reader's copy of the
    // page up to the writer's commit itself.
    std::vector<std::uint8_t> first(3, 0xEE);
    bool firstChanged = false;
    const int firstError =
        RaisedCode([&] { EXPECT_TRUE(reader.ReadWholeFile(kSession, 1 << 20, first, firstChanged, true)); });
    std::vector<std::uint8_t> expected;
    ASSERT_EQ(reference(expected), c.Error);
    EXPECT_EQ(firstError, c.Error);
    if (c.Error == 0) {
      EXPECT_EQ(first, expected);
    }
    if (c.Error == 0 && c.PatchedSize < 0) {
      ASSERT_EQ(expected, data);
    }
    for (int again = 0; again < 2; ++again) {
      std::vector<std::uint8_t> got(3, 0xEE);
      bool changed = false;
      EXPECT_EQ(RaisedCode([&] { EXPECT_TRUE(reader.ReadWholeFile(kSession, 1 << 20, got, changed, true)); }),
                c.Error);
      if (c.Error == 0) {
        EXPECT_EQ(got, expected);
      }
    }
    // Beyond the bound: refused, Content untouched.
    if (c.Error == 0 && !expected.empty()) {
      std::vector<std::uint8_t> got(3, 0xEE);
      bool changed = false;
      EXPECT_FALSE(reader.ReadWholeFile(kSession, static_cast<std::int32_t>(expected.size()) - 1, got, changed, true));
      EXPECT_EQ(got, std::vector<std::uint8_t>(3, 0xEE));
    }
    ++round;
  }
}

TEST_F(DiskInternalFileTest, ClosedAndExistingFiles) {
  TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
  std::uint8_t b[4] = {};
  EXPECT_EQ(RaisedCode([&] { file.GetSize(kSession); }), ZDXErrTransactedFileClosed.Code);
  EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, b, 1, true); }),
            ZDXErrTransactedFileClosed.Code);
  EXPECT_EQ(RaisedCode([&] { file.WriteFile(kSession, b, 1, acaNone, 0); }),
            ZDXErrTransactedFileClosed.Code);
  EXPECT_EQ(RaisedCode([&] { file.SetFileSize(kSession, 1, 1, acaNone); }),
            ZDXErrTransactedFileClosed.Code);
  EXPECT_EQ(RaisedCode([&] { file.InitFileHeader(kSession); }),
            ZDXErrTransactedFileInvalidPageNo.Code);
  file.CreateFile(kSession);
  EXPECT_EQ(RaisedCode([&] { file.CreateFile(kSession); }), ZDXErrTransactedFileExists.Code);
  TZDXInternalDBDirectAccessFile direct(FPM.get(), ptTableLocks);
  EXPECT_EQ(RaisedCode([&] { direct.GetSize(); }), ZDXErrDirectFileClosed.Code);
  EXPECT_EQ(RaisedCode([&] { direct.LockByte(0); }), ZDXErrDirectFileClosed.Code);
  direct.CreateFile(10);
  EXPECT_EQ(RaisedCode([&] { direct.CreateFile(10); }), ZDXErrDirectFileExists.Code);
}

TEST_F(DiskInternalFileTest, InitFileHeaderRepairsTheStartPage) {
  TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
  file.CreateFile(kSession);
  std::uint8_t data[20] = {1, 2, 3};
  file.WriteFile(kSession, data, 20, acaNone, 0);
  FPM->ApplyChanges(kSession);
  PatchHeader(file.StartPageNo(), -1, 12345, ptTableRecord);
  EXPECT_EQ(RaisedCode([&] { file.GetSize(kSession); }), ZDXErrTransactedFileChain.Code);
  file.InitFileHeader(kSession);
  EXPECT_FALSE(FPM->IgnoreCRCErrors());
  EXPECT_EQ(file.GetSize(kSession), 20);  // UncompressedSize is kept
  std::int32_t size = -1, uncompressed = 0;
  TZDXCompressionAlgorithm alg = acaZLIB;
  bool changed = false;
  file.GetFileSize(kSession, size, uncompressed, alg, changed, false);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(alg, acaNone);
  EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, data, 5, true); }),
            ZDXErrTransactedFileShortRead.Code);
}

// Sizes in a damaged data header are checked against the chain before anything is
// allocated for them, whether the content's chain is one page (read from the page in
// hand) or longer (walked).
TEST_F(DiskInternalFileTest, DataHeaderSizesBeyondTheChainAreRefused) {
  for (const std::int32_t written : {100, 5000}) {
    SCOPED_TRACE(written);
    TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableList);
    file.CreateFile(kSession);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(written), 0x33);
    file.WriteFile(kSession, data.data(), written, acaNone, 0);
    EXPECT_EQ(file.ReadAll(kSession, true), data);
    const auto patch = [&](std::int32_t Size, std::int32_t Uncompressed, std::uint8_t Algorithm) {
      TZDXPage* page = FPM->GetPage(kSession, file.StartPageNo(), ZDXAnyPageType, false);
      rtl::WriteLE<std::int32_t>(page->PageData() + 1, Size);
      rtl::WriteLE<std::int32_t>(page->PageData() + 5, Uncompressed);
      page->PageData()[9] = Algorithm;
      page->SetIsDirty(true);
      FPM->PutPage(page);
    };
    std::uint8_t small[16];
    patch(0x7FFFFF00, 0x7FFFFF00, acaNone);
    EXPECT_EQ(RaisedCode([&] { file.ReadAll(kSession, true); }), ZDXErrInternalFileHeader.Code);
    EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, small, 16, true); }),
              ZDXErrInternalFileHeader.Code);
    patch(0x7FFFFF00, 16, acaZLIB);
    EXPECT_EQ(RaisedCode([&] { file.ReadAll(kSession, true); }), ZDXErrInternalFileHeader.Code);
    EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, small, 16, true); }),
              ZDXErrInternalFileHeader.Code);
    // Plain content longer than what is stored.
    patch(100, 0x7FFFFF00, acaNone);
    EXPECT_EQ(RaisedCode([&] { file.ReadAll(kSession, true); }), ZDXErrTransactedFileShortRead.Code);
    patch(100, 100, acaNone);
    EXPECT_EQ(file.ReadAll(kSession, true).size(), 100u);
  }
}

// The uncompressed size a compressed file's header claims is believed only as far as
// its stored bytes can decode to it: a claim beyond the codec's greatest ratio is a
// damaged header, a claim the stream does not decode to is a decompression error, and
// neither costs memory for the claim. A true size whose memory cannot be had is the
// engine's error too. Each case runs in a child whose address space is limited.
// Content is found again only for the very bytes and algorithm it was decoded from;
// the least recently used goes first, and large contents are never kept.
TEST(DecompressedContentCache, KeepsBoundedRecentContentByItsStoredBytes) {
  TZDXDecompressedContentCache cache;
  const auto bytes = [](int Seed, std::size_t Size) {
    std::vector<std::uint8_t> v(Size);
    for (std::size_t i = 0; i < Size; ++i) v[i] = static_cast<std::uint8_t>(Seed * 31 + i);
    return v;
  };
  const std::vector<std::uint8_t> stored = bytes(1, 40), plain = bytes(2, 300);
  cache.Remember(acaZLIB, stored, plain);
  EXPECT_EQ(cache.Find(acaZLIB, stored), plain);
  EXPECT_FALSE(cache.Find(acaBZIP, stored).has_value());
  std::vector<std::uint8_t> changed = stored;
  changed.back() ^= 1;
  EXPECT_FALSE(cache.Find(acaZLIB, changed).has_value());
  changed = stored;
  changed.push_back(0);
  EXPECT_FALSE(cache.Find(acaZLIB, changed).has_value());
  cache.Remember(acaZLIB, bytes(3, TZDXDecompressedContentCache::MaxStoredSize + 1), plain);
  cache.Remember(acaZLIB, bytes(4, 10), bytes(5, TZDXDecompressedContentCache::MaxContentSize + 1));
  EXPECT_EQ(cache.Count(), 1u);
  // Filled to the bound with the first entry used last: the second one made goes.
  for (int i = 0; i < static_cast<int>(TZDXDecompressedContentCache::MaxEntries); ++i) {
    cache.Remember(acaZLIB, bytes(100 + i, 20), bytes(i, 20));
    EXPECT_TRUE(cache.Find(acaZLIB, stored).has_value());
  }
  EXPECT_EQ(cache.Count(), TZDXDecompressedContentCache::MaxEntries);
  EXPECT_FALSE(cache.Find(acaZLIB, bytes(100, 20)).has_value());
  EXPECT_EQ(cache.Find(acaZLIB, bytes(101, 20)), bytes(1, 20));
}

TEST_F(DiskInternalFileTest, ClaimedUncompressedSizeCostsNoMemoryForTheClaim) {
  constexpr std::int64_t kRoom = 48 << 20;
  struct TCase {
    const char* Name;
    TZDXCompressionAlgorithm Algorithm;
    std::int32_t Plain;      // bytes of zeros written
    std::int32_t Claim;      // UncompressedSize patched in (0: kept)
    std::int32_t Expected;   // error code ReadAll raises
  };
  const TCase cases[] = {
      {"zlib claim beyond 1032:1", acaZLIB, 1000, 0x7FFFFF00, ZDXErrInternalFileHeader.Code},
      {"zlib claim within the ratio", acaZLIB, 1000, 4000, ZDXErrTransactedFileDecompress.Code},
      {"zlib claim short of the content", acaZLIB, 1000, 999, ZDXErrTransactedFileDecompress.Code},
      {"bzip2 claim of 2 GiB", acaBZIP, 1000, 0x7FFFFF00, ZDXErrTransactedFileDecompress.Code},
      {"PPM claim beyond its ratio", acaPPM, 1000, 0x7FFFFF00, ZDXErrInternalFileHeader.Code},
      {"PPM claim within the ratio", acaPPM, 1000, 2000, ZDXErrTransactedFileDecompress.Code},
      {"true size beyond the memory", acaZLIB, 96 << 20, 0, ZDXErrTransactedFileDecompress.Code},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
    file.CreateFile(kSession);
    {
      const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(c.Plain), 0);
      file.WriteFile(kSession, zeros.data(), c.Plain, c.Algorithm, 9);
    }
    if (c.Claim != 0) {
      TZDXPage* page = FPM->GetPage(kSession, file.StartPageNo(), ZDXAnyPageType, false);
      rtl::WriteLE<std::int32_t>(page->PageData() + 5, c.Claim);
      page->SetIsDirty(true);
      FPM->PutPage(page);
    } else if (!childprocess::AddressSpaceCanBeLimited()) {
      continue;  // only a limited address space makes the true size fail
    }
    const auto outcome = childprocess::RunInChild(
        [&] {
          std::uint8_t first[16];
          const bool all = RaisedCode([&] { file.ReadAll(kSession, true); }) == c.Expected;
          const bool part =
              RaisedCode([&] { file.ReadFile(kSession, first, 16, true); }) == c.Expected;
          return all && part ? 0 : 1;
        },
        std::chrono::seconds(60), kRoom);
    EXPECT_TRUE(outcome.Exited && outcome.ExitCode == 0) << outcome.Describe();
  }
}

// Cycles, links into another structure's pages and pages of another type give a
// clear error, never hang, and free nothing.
TEST_F(DiskInternalFileTest, DamagedChainsAreRefused) {
  std::vector<std::uint8_t> data(12000, 0x42);
  enum { kCycle, kForeign, kWrongType, kBadLink } cases[] = {kCycle, kForeign, kWrongType, kBadLink};
  for (const auto damage : cases) {
    SCOPED_TRACE(static_cast<int>(damage));
    TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
    TZDXInternalDBTransactedAccessFile other(FPM.get(), ptTableMetaData);
    file.CreateFile(kSession);
    other.CreateFile(kSession);
    file.WriteFile(kSession, data.data(), 12000, acaNone, 0);
    other.WriteFile(kSession, data.data(), 100, acaNone, 0);
    FPM->ApplyChanges(kSession);
    const std::int32_t p1 = NextOf(file.StartPageNo());
    const std::int32_t p2 = NextOf(p1);
    switch (damage) {
      case kCycle: PatchHeader(p2, file.StartPageNo()); break;
      case kForeign: PatchHeader(p1, other.StartPageNo()); break;
      case kWrongType: PatchHeader(p2, -1, -2, ptTableRecord); break;
      case kBadLink: PatchHeader(p1, 0x7FFFFFF0); break;
    }
    const std::int32_t used = FPM->GetDBHeader()->LastUsedPageNo;
    std::vector<std::uint8_t> got(12000);
    EXPECT_NE(RaisedCode([&] { file.ReadFile(kSession, got.data(), 12000, true); }), 0);
    EXPECT_NE(RaisedCode([&] { file.WriteFile(kSession, data.data(), 100, acaNone, 0); }), 0);
    EXPECT_NE(RaisedCode([&] { file.DeleteFile(kSession); }), 0);
    FPM->CancelChanges(kSession);
    FPM->ApplyChanges(kSession);
    EXPECT_EQ(FPM->GetDBHeader()->LastUsedPageNo, used);
    // None of the damaged file's pages went back to the free store.
    TZDXInternalDBTransactedAccessFile probe(FPM.get(), ptTableMetaData);
    probe.CreateFile(kSession);
    FPM->ApplyChanges(kSession);
    EXPECT_NE(probe.StartPageNo(), file.StartPageNo());
    EXPECT_NE(probe.StartPageNo(), p1);
    EXPECT_NE(probe.StartPageNo(), p2);
    // The other structure is whole.
    std::vector<std::uint8_t> small(100);
    other.ReadFile(kSession, small.data(), 100, true);
    EXPECT_EQ(small[99], 0x42);
  }
}

// Short chains are told apart without a set, long ones with one: a cycle is found
// wherever it closes, on either side of that change.
TEST_F(DiskInternalFileTest, ACycleIsFoundWhereverItCloses) {
  for (const std::int32_t pages : {2, 8, 9, 10, 20}) {
    for (const std::int32_t back : {0, pages / 2, pages - 1}) {
      SCOPED_TRACE(std::to_string(pages) + " pages, back to " + std::to_string(back));
      const std::int32_t size = pages * FPM->PageDataSize() - 200;
      std::vector<std::uint8_t> data(static_cast<std::size_t>(size), 0x5A);
      TZDXInternalDBTransactedAccessFile file(FPM.get(), ptTableMetaData);
      file.CreateFile(kSession);
      file.WriteFile(kSession, data.data(), size, acaNone, 0);
      FPM->ApplyChanges(kSession);
      std::vector<std::int32_t> chain{file.StartPageNo()};
      while (NextOf(chain.back()) != -1) chain.push_back(NextOf(chain.back()));
      ASSERT_EQ(static_cast<std::int32_t>(chain.size()), pages);
      std::vector<std::uint8_t> got(data.size());
      file.ReadFile(kSession, got.data(), size, true);
      EXPECT_EQ(got, data);
      PatchHeader(chain.back(), chain[static_cast<std::size_t>(back)]);
      EXPECT_EQ(RaisedCode([&] { file.ReadFile(kSession, got.data(), size, true); }),
                ZDXErrTransactedFileChain.Code);
      EXPECT_EQ(RaisedCode([&] { file.WriteFile(kSession, data.data(), 100, acaNone, 0); }),
                ZDXErrTransactedFileChain.Code);
      FPM->CancelChanges(kSession);
    }
  }
}

TEST_F(DiskInternalFileTest, DirectFilePositionsLocksAndBounds) {
  TZDXInternalDBDirectAccessFile file(FPM.get(), ptTableLocks);
  file.CreateFile(6000);
  FPM->ApplyChanges(kSystem);
  ASSERT_EQ(file.FilePages().size(), 2u);
  EXPECT_EQ(file.GetSize(), 6000);
  const std::int32_t first = file.FilePages()[0], second = file.FilePages()[1];

  std::vector<std::uint8_t> data(6000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
  file.WriteBuffer(data.data(), 6000, 0);
  std::vector<std::uint8_t> got(6000);
  file.ReadBuffer(got.data(), 3000, 3000);
  EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 3000, 3000));
  std::uint8_t raw = 0;
  FPM->ReadPageRegion(&raw, second, 40, 1);
  EXPECT_EQ(raw, data[4046]);
  EXPECT_EQ(RaisedCode([&] { file.WriteBuffer(data.data(), 10, 5995); }),
            ZDXErrDirectFileWriteAfterEnd.Code);
  EXPECT_EQ(RaisedCode([&] { file.ReadBuffer(got.data(), 10, 5995); }), ZDXErrDirectFileSeek.Code);
  EXPECT_EQ(RaisedCode([&] { file.LockByte(6000); }), ZDXErrDirectFileSeek.Code);

  // Byte 4046 is byte 40 of the second page, 4045 byte 4095 of the first.
  EXPECT_TRUE(file.LockByte(4046));
  EXPECT_TRUE(FPM->IsPageByteLocked(second, 40));
  EXPECT_TRUE(file.LockByte(4045));
  EXPECT_TRUE(FPM->IsPageByteLocked(first, 4095));
  EXPECT_FALSE(file.LockByte(4045));
  EXPECT_TRUE(file.IsRegionLocked(4040, 10));
  EXPECT_TRUE(file.UnlockByte(4045));
  EXPECT_TRUE(file.IsRegionLocked(4040, 10));
  EXPECT_TRUE(file.UnlockByte(4046));
  EXPECT_FALSE(file.IsRegionLocked(4040, 10));
  EXPECT_FALSE(file.UnlockByte(4046));
  EXPECT_FALSE(file.IsRegionLocked(0, 0));
  EXPECT_TRUE(file.LockFile());
  EXPECT_TRUE(FPM->IsPageByteLocked(first, 0));
  EXPECT_TRUE(file.UnlockFile());

  // Reopened from the file, the content is there; deleting frees both pages.
  TZDXInternalDBDirectAccessFile reopened(FPM.get(), ptTableLocks);
  reopened.OpenFile(first);
  EXPECT_EQ(reopened.FileSize(), 6000);
  reopened.ReadBuffer(got.data(), 6000, 0);
  EXPECT_EQ(got, data);
  reopened.DeleteFile();
  FPM->ApplyChanges(kSystem);
  TZDXInternalDBDirectAccessFile again(FPM.get(), ptTableLocks);
  again.CreateFile(6000);
  EXPECT_EQ(again.FilePages()[0], first);
}

// In an encrypted database a direct file is stored plain (other processes read and
// lock its bytes straight in the file), a transacted file is not.
TEST_F(DiskInternalFileTest, DirectFilesStayPlainInEncryptedDatabases) {
  FPM.reset();
  FPM = std::make_unique<TZDXDiskPageManager>();
  FPM->CreateAndOpenDatabase(FDir + "/secret.zdx", TZDXPassword{"secret", craRijndael_256}, 4096, 8);
  ASSERT_TRUE(FPM->Encrypted());
  std::vector<std::uint8_t> data(6000, 0x6B);
  TZDXInternalDBDirectAccessFile direct(FPM.get(), ptTableLocks);
  direct.CreateFile(6000);
  FPM->ApplyChanges(kSystem);
  direct.WriteBuffer(data.data(), 6000, 0);
  TZDXInternalDBTransactedAccessFile transacted(FPM.get(), ptTableMetaData);
  transacted.CreateFile(kSession);
  transacted.WriteFile(kSession, data.data(), 100, acaNone, 0);
  FPM->ApplyChanges(kSession);

  TZDXInternalDBDirectAccessFile reopened(FPM.get(), ptTableLocks);
  reopened.OpenFile(direct.StartPageNo());
  EXPECT_EQ(reopened.FileSize(), 6000);
  std::uint8_t raw[16] = {};
  FPM->ReadPageRegion(raw, direct.FilePages()[1], 40, 16);
  EXPECT_EQ(raw[15], 0x6B);
  FPM->ReadPageRegion(raw, transacted.StartPageNo(), 40 + 10, 16);
  EXPECT_NE(std::vector<std::uint8_t>(raw, raw + 16), std::vector<std::uint8_t>(16, 0x6B));
  std::vector<std::uint8_t> got(100);
  transacted.ReadFile(kSession, got.data(), 100, true);
  EXPECT_EQ(got, std::vector<std::uint8_t>(data.begin(), data.begin() + 100));
}

TEST_F(DiskInternalFileTest, DirectFileDamagedChains) {
  TZDXInternalDBDirectAccessFile other(FPM.get(), ptTableLocks);
  other.CreateFile(100);
  TZDXInternalDBDirectAccessFile file(FPM.get(), ptTableLocks);
  file.CreateFile(10000);
  FPM->ApplyChanges(kSystem);
  const std::int32_t start = file.StartPageNo();
  const std::int32_t p1 = file.FilePages()[1], p2 = file.FilePages()[2];
  struct Case {
    std::int32_t Page, Next, ObjectID;
    std::uint16_t Type;
    std::int32_t Code;
  } cases[] = {
      {p1, start, -2, 0, ZDXErrDirectFileChain.Code},                // cycle
      {p1, other.StartPageNo(), -2, 0, ZDXErrDirectFileChain.Code},  // into another file
      {p2, -1, -2, ptTableList, ZDXErrDirectFilePageType.Code},      // another type
      {p1, -1, -2, 0, ZDXErrDirectFileChain.Code},                   // chain ends early
  };
  std::uint8_t saved[40];
  for (const Case& c : cases) {
    FPM->ReadPageRegion(saved, c.Page, 0, 40);
    TZDXDiskPageHeader h;
    h.Load(saved);
    h.NextPageNo = c.Next;
    if (c.Type != 0) h.PageType = c.Type;
    std::uint8_t patched[40];
    h.Store(patched);
    FPM->WritePageRegion(patched, c.Page, 0, 40);
    TZDXInternalDBDirectAccessFile opened(FPM.get(), ptTableLocks);
    EXPECT_EQ(RaisedCode([&] { opened.OpenFile(start); }), c.Code);
    EXPECT_EQ(opened.StartPageNo(), -1);
    if (c.Code == ZDXErrDirectFileChain.Code && c.Next != -1) {
      const std::int32_t used = FPM->GetDBHeader()->LastUsedPageNo;
      EXPECT_EQ(RaisedCode([&] { opened.DeleteFile(start); }), ZDXErrDirectFileChain.Code);
      FPM->ApplyChanges(kSystem);
      EXPECT_EQ(FPM->GetDBHeader()->LastUsedPageNo, used);
    }
    FPM->WritePageRegion(saved, c.Page, 0, 40);
  }
  TZDXInternalDBDirectAccessFile whole(FPM.get(), ptTableLocks);
  whole.OpenFile(start);
  EXPECT_EQ(whole.FileSize(), 10000);
  other.OpenFile(-1);
  EXPECT_EQ(other.FileSize(), 100);
}

}  // namespace
