#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "engine/storage/disk/ZDXDiskEngineBlobPage.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Stream.h"
#include "storage/TestSession.h"
#include "support/TempPattern.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr std::int32_t kBlobTableID = 91;
constexpr std::int32_t kBlob = 1;  // field number of the BLOB column
constexpr std::int32_t kPDS = 4056;

using Bytes = std::vector<std::uint8_t>;

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A table of an integer and a BLOB column in a fresh database file, with its record
// and BLOB managers.
class DiskBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = testsupport::TempPattern("ZDXbm");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    FDir = name;
    FPath = FDir + "/t.zdx";
    pm.CreateAndOpenDatabase(FPath, FPassword, 4096, 8);
    auto add = [&](const char* Name, TZDXAdvancedFieldType Type) {
      TZDXFieldDef* def = fm.EditFieldDefs().AddCreated();
      def->SetName(Name);
      def->SetFieldDefDataType(Type, 0);
      def->SetObjectID(100 + fm.FieldDefs().Count());
      if (Type == aftBlob) def->SetBLOBBlockSize(65536);
    };
    add("ID", aftInteger);
    add("B", aftBlob);
    fm.RecalcFieldOffsets();
    fm.InitLastAutoIncValues();
    rm = std::make_unique<TZDXDiskRecordManager>(pm, fm, nullptr, kBlobTableID);
    rm->Init(fm.FieldDefs().GetMemoryRecordBufferSize(), fm.FieldDefs().GetDiskRecordBufferSize(),
             2);
    rm->CreateRecordPageIndex();
    bm = std::make_unique<TZDXDiskBlobManager>(pm, fm, *rm);
    bm->CreateBlobPageIndex();
    pm.ApplyChanges(ZDXSystemSessionID);
  }
  void TearDown() override {
    bm.reset();
    rm.reset();
    pm.CancelChanges(kSession);
    pm.CloseDatabase();
    fs::remove_all(FDir);
  }
  Bytes NewBuffer() { return Bytes(static_cast<std::size_t>(rm->RecordBufferSize()), 0); }
  // Puts a changed value into the buffer (empty: NULL).
  void SetValue(Bytes& Buf, const Bytes& Value) {
    TZDXPartialTemporaryBLOBDescriptor d;
    d.NumBlocks = Value.empty() ? 0 : 1;
    d.UncompressedSize = static_cast<std::int64_t>(Value.size()) * 2;
    d.CompressedSize = static_cast<std::int64_t>(Value.size());
    bm->SetDirectBlobInfoFromRecordBuffer(kSession, Buf.data(), kBlob, d, Value.data());
  }
  // Stores Value for a buffer that may hold a stored BLOB; answers the new id.
  TZDXPageItemID Store(Bytes& Buf, const Bytes& Value) {
    SetValue(Buf, Value);
    bm->WriteBlob(kSession, Buf.data(), kBlob);
    EXPECT_EQ(bm->FindCache(Buf.data(), kBlob), nullptr);
    return bm->GetBlobID(Buf.data(), kBlob);
  }
  // The stored value as a fresh buffer with that id reads it.
  Bytes Load(const TZDXPageItemID& ID) {
    Bytes buf = NewBuffer();
    WritePageItemID(buf.data() + fm.FieldDefs().GetDef(kBlob)->MemoryOffset(), ID);
    rtl::TMemoryStream stream;
    TZDXPartialTemporaryBLOBDescriptor d;
    bm->CopyBlobFromRecordBufferToStream(kSession, buf.data(), kBlob, d, stream);
    bm->ClearBlobInRecordBuffer(buf.data(), kBlob, true);
    EXPECT_EQ(d.UncompressedSize, stream.Size() * 2);
    Bytes out(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!out.empty()) stream.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
  }
  std::map<std::uint16_t, std::set<std::int32_t>> UsedPagesByType() {
    pm.ApplyChanges(kSession);
    std::map<std::uint16_t, std::set<std::int32_t>> out;
    TZDXDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
    const std::int32_t count = pm.GetPageCount();
    for (std::int32_t no = 0; no < count; ++no) {
      if (fsm.IsSystemPage(no) || !fsm.GetPageUsageFromPFS(no)) continue;
      TZDXHeldPage page(pm, pm.GetPage(kSession, no, ZDXAnyPageType, false));
      out[page->HeaderPageType()].insert(no);
    }
    return out;
  }
  static std::set<std::int32_t> IndexedPages(TZDXBTreePageIndex& Index) {
    std::set<std::int32_t> out;
    TZDXKeyPath path;
    for (bool ok = Index.GoToFirstPosition(kSession, path); ok;
         ok = Index.GoToNextPosition(kSession, path))
      out.insert(Index.GetPageNoAtPosition(kSession, path));
    return out;
  }
  void EditPage(std::int32_t PageNo, const std::function<void(TZDXPage&)>& Edit) {
    TZDXHeldPage page(pm, pm.GetPage(kSession, PageNo, ZDXAnyPageType, false));
    Edit(*page);
    page->SetIsDirty(true);
  }

  rtl::FakeClock FClock;
  rtl::ScopedClock FClockInstalled{FClock};
  std::string FDir;
  std::string FPath;
  TZDXPassword FPassword;  // none, unless a derived fixture sets one
  TZDXDiskPageManager pm;
  TZDXBaseFieldManager fm{nullptr};
  std::unique_ptr<TZDXDiskRecordManager> rm;
  std::unique_ptr<TZDXDiskBlobManager> bm;
};

}  // namespace

TEST_F(DiskBlobTest, SharedOrChainByTheGoldenThresholds) {
  std::mt19937 rng(1);
  EXPECT_TRUE(BlobIsShared(4031, kPDS));
  EXPECT_FALSE(BlobIsShared(4032, kPDS));
  struct Case {
    std::size_t Size;
    bool Shared;
    std::int32_t DataPages, ListPages;
  };
  // 8080 = 2 x 4056 - 32: the last data page is full, the list takes a page of its
  // own; 8078 leaves 2 bytes, too few for one entry, so the list goes on in a
  // linked page; 8076 leaves room for exactly one.
  for (const Case c : {Case{1, true, 1, 0}, Case{4031, true, 1, 0}, Case{4032, false, 2, 0},
                       Case{8076, false, 2, 1}, Case{8078, false, 2, 1}, Case{8080, false, 2, 1},
                       Case{8081, false, 3, 0}, Case{40000, false, 10, 0}}) {
    Bytes buf = NewBuffer();
    const Bytes value = RandomBytes(rng, c.Size);
    const TZDXPageItemID id = Store(buf, value);
    EXPECT_EQ(id.PageItemNo != ZDXBlobChainItemNo, c.Shared) << c.Size;
    if (!c.Shared) {
      EXPECT_EQ(BlobChainDataPages(static_cast<std::int64_t>(c.Size), kPDS), c.DataPages);
      EXPECT_EQ(bm->GetBlobPages(kSession, id).size(),
                static_cast<std::size_t>(c.DataPages + c.ListPages))
          << c.Size;
    }
    EXPECT_EQ(Load(id), value) << c.Size;
    pm.ApplyChanges(kSession);
    EXPECT_EQ(Load(id), value) << c.Size;
  }
  // A shared entry's header holds the stored size: 4031 + 22 bytes fill 4053 of 4056.
  Bytes buf = NewBuffer();
  const TZDXPageItemID id = Store(buf, Bytes(4031, 7));
  TZDXHeldPage page(pm, pm.GetPage(kSession, id.PageNo, ptTableBlob, false));
  EXPECT_EQ(rtl::ReadLE<std::uint16_t>(page->PageData()), 1);
  EXPECT_EQ(rtl::ReadLE<std::int64_t>(page->PageData() + 2 + 6), 4031);
  EXPECT_EQ(page->LoadHeader().ObjectID, kBlobTableID);
}

TEST_F(DiskBlobTest, ItemNumbersStayUniqueAndSkip255) {
  TZDXHeldPage page(pm, pm.AddPage(kSession, ptTableBlob));
  std::memset(page->PageData(), 0, page->PageDataSize());
  TZDXDiskBLOBCache cache;
  cache.BlobData = {1, 2, 3};
  std::vector<TZDXPageItemID> ids(3);
  for (auto& id : ids) TZDXSmallBlobPage(*page).AddBlob(cache, id);
  EXPECT_EQ(ids[2].PageItemNo, 2);
  std::int32_t size = 0;
  TZDXSmallBlobPage(*page).DeleteBlob(ids[1], size);
  EXPECT_EQ(size, 25);
  TZDXPageItemID id;
  TZDXSmallBlobPage(*page).AddBlob(cache, id);
  EXPECT_EQ(id.PageItemNo, 3);
  TZDXDiskBLOBCache back;
  EXPECT_TRUE(TZDXSmallBlobPage(*page).ReadBlob(back, ids[2]));
  EXPECT_EQ(back.BlobData, cache.BlobData);
  // A page full of empty entries: adding one after deleting the oldest walks the
  // numbers up past 255.
  std::vector<TZDXPageItemID> live = {ids[0], ids[2], id};
  TZDXDiskBLOBCache empty;
  while (TZDXSmallBlobPage(*page).EndOffset() + 22 <= page->PageDataSize()) {
    TZDXSmallBlobPage(*page).AddBlob(empty, id);
    live.push_back(id);
  }
  std::set<std::uint16_t> given;
  for (int i = 0; i < 120; ++i) {
    TZDXSmallBlobPage(*page).DeleteBlob(live.front(), size);
    live.erase(live.begin());
    TZDXSmallBlobPage(*page).AddBlob(empty, id);
    given.insert(id.PageItemNo);
    live.push_back(id);
  }
  EXPECT_EQ(given.count(255), 0u);
  EXPECT_EQ(given.count(256), 1u);
  EXPECT_GT(id.PageItemNo, 255);
  EXPECT_TRUE(TZDXSmallBlobPage(*page).ReadBlob(back, live.back()));
  EXPECT_TRUE(back.BlobData.empty());
  EXPECT_EQ(RaisedCode([&] {
              TZDXSmallBlobPage(*page).DeleteBlob({page->PageNo(), 9}, size);
            }),
            ZDXErrBlobEntryNotFound.Code);
}

TEST_F(DiskBlobTest, EmptyValuesNullsAndPagesGoingBack) {
  Bytes buf = NewBuffer();
  const TZDXPageItemID id = Store(buf, Bytes(100, 1));
  pm.ApplyChanges(kSession);
  EXPECT_EQ(bm->BlobPageIndex().GetBlobPageAllocatedSpace(kSession, id.PageNo), 122);
  // An empty value over a stored one: the stored one goes, and with it its page.
  EXPECT_EQ(Store(buf, {}), (TZDXPageItemID{-1, 0xFFFF}));
  auto used = UsedPagesByType();
  EXPECT_EQ(used.count(ptTableBlob), 0u);
  EXPECT_EQ(bm->BlobPageIndex().GetBlobPageAllocatedSpace(kSession, id.PageNo), -1);
  // A NULL field reads as an empty stream with zero counts.
  Bytes fresh = NewBuffer();
  fresh[0] = static_cast<std::uint8_t>(1u << kBlob);
  rtl::TMemoryStream stream;
  TZDXPartialTemporaryBLOBDescriptor d{5, 5, 5};
  bm->CopyBlobFromRecordBufferToStream(kSession, fresh.data(), kBlob, d, stream);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(d.NumBlocks, 0);
  EXPECT_EQ(d.UncompressedSize, 0);
  std::uint8_t* data = fresh.data();
  bm->GetDirectBlobInfoFromRecordBuffer(kSession, fresh.data(), kBlob, d, data);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(d.CompressedSize, 0);
  // A modified cache survives a drop that is not forced; the check before the
  // manager goes reports it.
  SetValue(fresh, {1, 2});
  bm->ClearBlobInRecordBuffer(fresh.data(), kBlob, false);
  EXPECT_NE(bm->FindCache(fresh.data(), kBlob), nullptr);
  EXPECT_EQ(RaisedCode([&] { bm->Release(); }), ZDXErrBlobCacheNotReleased.Code);
  bm->ClearBlobInRecordBuffer(fresh.data(), kBlob, true);
  bm->Release();
}

TEST_F(DiskBlobTest, StaleCacheHandlesAreRefused) {
  Bytes buf = NewBuffer();
  SetValue(buf, {1, 2, 3});
  const Bytes copy = buf;  // the handle goes along with a copy of the buffer
  bm->ClearBlobInRecordBuffer(buf.data(), kBlob, true);
  EXPECT_EQ(bm->FindCache(copy.data(), kBlob), nullptr);
  // The slot is reused with a new generation: the old handle still names nothing.
  Bytes other = NewBuffer();
  SetValue(other, {4});
  EXPECT_EQ(bm->FindCache(copy.data(), kBlob), nullptr);
  Bytes stale = copy;
  bm->ClearBlobInRecordBuffer(stale.data(), kBlob, true);
  EXPECT_NE(bm->FindCache(other.data(), kBlob), nullptr);
  EXPECT_EQ(bm->CacheCount(), 1);
  bm->ClearBlobInRecordBuffer(other.data(), kBlob, true);
  // A handle with a slot that never existed.
  TZDXDiskBLOBCacheTable table;
  EXPECT_EQ(table.Find(0x00100005u), nullptr);
  EXPECT_EQ(table.Take(0), nullptr);
}

TEST_F(DiskBlobTest, DamagedPagesGiveClearErrorsAndFreeNothing) {
  Bytes a = NewBuffer();
  const TZDXPageItemID shared = Store(a, Bytes(50, 3));
  Bytes b = NewBuffer();
  const TZDXPageItemID chain = Store(b, Bytes(8076, 4));
  pm.ApplyChanges(kSession);
  const std::vector<std::int32_t> chainPages = bm->GetBlobPages(kSession, chain);
  ASSERT_EQ(chainPages.size(), 3u);
  std::int32_t code = 0;
  // An entry whose size runs past the page.
  EditPage(shared.PageNo, [](TZDXPage& p) { rtl::WriteLE<std::int64_t>(p.PageData() + 8, 5000); });
  std::string text;
  std::tie(code, text) = RaisedCodeAndText([&] { Load(shared); });
  EXPECT_EQ(code, ZDXErrBlobPageDamaged.Code);
  EXPECT_NE(text.find("entry size past the data area"), std::string::npos) << text;
  EXPECT_EQ(RaisedCode([&] { bm->DeleteBlob(kSession, a.data(), kBlob); }),
            ZDXErrBlobPageDamaged.Code);
  pm.CancelChanges(kSession);
  // A data page of the chain that belongs to another table.
  EditPage(chainPages[1], [](TZDXPage& p) {
    TZDXDiskPageHeader h = p.LoadHeader();
    h.ObjectID = kBlobTableID + 1;
    p.StoreHeader(h);
  });
  std::tie(code, text) = RaisedCodeAndText([&] { bm->DeleteBlob(kSession, b.data(), kBlob); });
  EXPECT_EQ(code, ZDXErrBlobChainDamaged.Code);
  EXPECT_NE(text.find("page of another table"), std::string::npos) << text;
  EXPECT_FALSE(pm.HasChanges(kSession) &&
               pm.FindSession(kSession)->RemovedPageNumbers.ItemCount > 0);
  pm.CancelChanges(kSession);
  // A list that runs in a loop: the last data page links back to itself.
  EditPage(chainPages[1], [&](TZDXPage& p) {
    TZDXDiskPageHeader h = p.LoadHeader();
    h.NextPageNo = chainPages[1];
    p.StoreHeader(h);
  });
  std::tie(code, text) = RaisedCodeAndText([&] { Load(chain); });
  EXPECT_EQ(code, ZDXErrBlobChainDamaged.Code);
  EXPECT_NE(text.find("loop"), std::string::npos) << text;
  pm.CancelChanges(kSession);
  // A chain whose size does not match its page count; a chain into a page
  // number outside the file.
  EditPage(chain.PageNo, [](TZDXPage& p) { rtl::WriteLE<std::int64_t>(p.PageData() + 6, 900000); });
  EXPECT_EQ(RaisedCode([&] { Load(chain); }), ZDXErrBlobChainDamaged.Code);
  pm.CancelChanges(kSession);
  EditPage(chain.PageNo, [](TZDXPage& p) { rtl::WriteLE<std::int32_t>(p.PageData() + 22, 1 << 30); });
  EXPECT_EQ(RaisedCode([&] { bm->DeleteBlob(kSession, b.data(), kBlob); }),
            ZDXErrBlobChainDamaged.Code);
  pm.CancelChanges(kSession);
  // A chain whose list names a shared page of the same table as a data page: the
  // shared page keeps its BLOBs.
  // (9000 bytes: three data pages, the list at 9032 - 2 x 4056 = 920 of the last.)
  Bytes c = NewBuffer();
  const TZDXPageItemID longer = Store(c, Bytes(9000, 7));
  pm.ApplyChanges(kSession);
  const std::vector<std::int32_t> longerPages = bm->GetBlobPages(kSession, longer);
  ASSERT_EQ(longerPages.size(), 3u);
  EditPage(longerPages[2], [&](TZDXPage& p) { rtl::WriteLE<std::int32_t>(p.PageData() + 924, shared.PageNo); });
  std::tie(code, text) = RaisedCodeAndText([&] { bm->DeleteBlob(kSession, c.data(), kBlob); });
  EXPECT_EQ(code, ZDXErrBlobChainDamaged.Code);
  EXPECT_NE(text.find("shared page"), std::string::npos) << text;
  EXPECT_FALSE(pm.HasChanges(kSession) &&
               pm.FindSession(kSession)->RemovedPageNumbers.ItemCount > 0);
  pm.CancelChanges(kSession);
  // A shared id naming a chain's data page whose bytes look like a shared page
  // with that entry: the page is neither changed nor freed.
  EditPage(longerPages[1], [](TZDXPage& p) {
    std::memset(p.PageData(), 0, 2 + 22 + 10);
    rtl::WriteLE<std::uint16_t>(p.PageData(), 1);
    rtl::WriteLE<std::int64_t>(p.PageData() + 2 + 6, 10);
  });
  pm.ApplyChanges(kSession);
  Bytes d = NewBuffer();
  WritePageItemID(d.data() + fm.FieldDefs().GetDef(kBlob)->MemoryOffset(), {longerPages[1], 0});
  std::tie(code, text) = RaisedCodeAndText([&] { bm->DeleteBlob(kSession, d.data(), kBlob); });
  EXPECT_EQ(code, ZDXErrBlobPageDamaged.Code);
  EXPECT_NE(text.find("does not list"), std::string::npos) << text;
  EXPECT_FALSE(pm.HasChanges(kSession));
  EditPage(longerPages[1], [](TZDXPage& p) { EXPECT_EQ(rtl::ReadLE<std::uint16_t>(p.PageData()), 1); });
  pm.CancelChanges(kSession);
  // Intact again after the cancels.
  EXPECT_EQ(Load(chain), Bytes(8076, 4));
  EXPECT_EQ(Load(shared), Bytes(50, 3));
}

TEST_F(DiskBlobTest, ItemNumber255OfOlderFilesReadsByTheFormThatChecksOut) {
  Bytes a = NewBuffer();
  const TZDXPageItemID shared = Store(a, Bytes(20, 5));
  Bytes b = NewBuffer();
  const TZDXPageItemID chain = Store(b, Bytes(9000, 6));
  EditPage(shared.PageNo, [](TZDXPage& p) { rtl::WriteLE<std::uint16_t>(p.PageData() + 2, 255); });
  EXPECT_EQ(Load({shared.PageNo, 255}), Bytes(20, 5));
  EXPECT_EQ(Load({chain.PageNo, 255}), Bytes(9000, 6));
  // Neither form: an error, and no page is freed.
  EXPECT_EQ(RaisedCode([&] { Load({shared.PageNo + 100, 255}); }), ZDXErrBlobPageDamaged.Code);
  WritePageItemID(b.data() + fm.FieldDefs().GetDef(kBlob)->MemoryOffset(), {chain.PageNo, 255});
  bm->DeleteBlob(kSession, b.data(), kBlob);
  EXPECT_EQ(pm.FindSession(kSession)->RemovedPageNumbers.ItemCount, 3);
}

namespace {

// An encrypted database read through the fault-injecting file system: a page read
// can be made to fail (EIO) or to answer damaged bytes, which do not decrypt.
class DiskBlobReadFaultTest : public DiskBlobTest {
 protected:
  DiskBlobReadFaultTest() { FPassword = {"blob faults", craRijndael_256}; }
  // Every later read of page PageNo's data area faults; the cache forgets every
  // page, so the next use of one reads the file.
  void FaultPage(std::int32_t PageNo, os::TReadFault Fault) {
    pm.ApplyChanges(kSession);
    pm.DropIdleSharedPages();
    FFaults.Plan().ArmRead(FPath, pm.OffsetToFirstPage() + std::int64_t{PageNo} * 4096 + 40, kPDS,
                           Fault);
  }
  void Heal() {
    FFaults.Plan().Disarm();
    pm.CancelChanges(kSession);
    pm.DropIdleSharedPages();
  }
  Bytes BufferWith(const TZDXPageItemID& ID) {
    Bytes buf = NewBuffer();
    WritePageItemID(buf.data() + fm.FieldDefs().GetDef(kBlob)->MemoryOffset(), ID);
    return buf;
  }

  os::TFaultInjectingFileSystem FFaults;
  os::ScopedFileSystem FFaultsInstalled{FFaults};
};

}  // namespace

// Item number 255 is read by the form its pages check out as. A page that cannot be
// read says nothing about the form: its error comes out as it is, instead of "neither
// form" or, worse, the form the other probe alone saw (which read a chain as a
// shared entry of one byte). A delete under the fault frees nothing, and the BLOB
// reads whole once the page reads again. A page the BLOB page index lists is a
// shared page whatever else its bytes look like: pages it would lead to as a chain
// are not the BLOB's, and their faults do not touch it.
TEST_F(DiskBlobReadFaultTest, AnUnreadablePageOfAnItem255BlobRaisesItsOwnErrorAndFreesNothing) {
  // The head of a chain that reads also as a shared page holding one entry of one
  // byte numbered 255 (count 1 in the unused item number, 255 blocks, and sizes
  // whose bytes happen to make a sound entry): only the chain-head test tells the
  // two forms apart, unless the BLOB page index lists the page as shared.
  // Answers the id and the chain's last data page, which holds its page list.
  const auto storeBoth = [&](bool Listed) {
    Bytes buf = NewBuffer();
    const TZDXPageItemID id = Store(buf, Bytes(65536, 7));
    const std::int32_t last = bm->GetBlobPages(kSession, id).back();
    EditPage(id.PageNo, [](TZDXPage& p) {
      rtl::WriteLE<std::uint16_t>(p.PageData(), 1);
      rtl::WriteLE<std::int32_t>(p.PageData() + 2, 255);
    });
    if (Listed) bm->BlobPageIndex().AddBlob(kSession, TZDXBlobEntryHeader::Size + 1, id.PageNo);
    pm.ApplyChanges(kSession);
    return std::make_pair(TZDXPageItemID{id.PageNo, 255}, last);
  };
  Bytes a = NewBuffer();
  const TZDXPageItemID shared = Store(a, Bytes(20, 5));
  EditPage(shared.PageNo, [](TZDXPage& p) { rtl::WriteLE<std::uint16_t>(p.PageData() + 2, 255); });
  Bytes b = NewBuffer();
  const TZDXPageItemID chain = Store(b, Bytes(9000, 6));
  const std::int32_t chainLast = bm->GetBlobPages(kSession, chain).back();
  const auto [both, bothLast] = storeBoth(false);
  const auto [listed, listedLast] = storeBoth(true);
  // The stored bytes of a BLOB, read into a fresh buffer.
  const auto stored = [&](const TZDXPageItemID& ID) {
    Bytes buf = BufferWith(ID);
    bm->ReadBlob(kSession, buf.data(), kBlob);
    Bytes bytes = bm->FindCache(buf.data(), kBlob)->BlobData;
    bm->ClearBlobInRecordBuffer(buf.data(), kBlob, true);
    return bytes;
  };
  const Bytes listedEntry = stored(listed);
  ASSERT_EQ(listedEntry.size(), 1u);
  struct Form {
    const char* Name;
    TZDXPageItemID ID;
    std::int32_t FaultedPage;
    Bytes Value;
    bool Raises;  // false: the faulted page is not the BLOB's
  };
  const Form forms[] = {
      {"shared", {shared.PageNo, 255}, shared.PageNo, Bytes(20, 5), true},
      {"chain head", {chain.PageNo, 255}, chain.PageNo, Bytes(9000, 6), true},
      {"chain list", {chain.PageNo, 255}, chainLast, Bytes(9000, 6), true},
      {"both forms", both, bothLast, Bytes(65536, 7), true},
      {"listed shared", listed, listedLast, listedEntry, false},
  };
  const std::pair<os::TReadFault, std::int32_t> faults[] = {
      {os::TReadFault::IOError, ZDXErrReadingPage.Code},
      {os::TReadFault::Damage, ZDXErrPMPageCRC.Code},
  };
  for (const Form& form : forms) {
    const Bytes& value = form.Value;
    ASSERT_EQ(stored(form.ID), value) << form.Name;
    for (const auto& [fault, code] : faults) {
      SCOPED_TRACE(std::string(form.Name) +
                   (fault == os::TReadFault::IOError ? ", EIO" : ", damage"));
      FaultPage(form.FaultedPage, fault);
      std::int32_t raised = 0;
      std::string text;
      std::tie(raised, text) = RaisedCodeAndText([&] { EXPECT_EQ(stored(form.ID), value); });
      EXPECT_EQ(raised, form.Raises ? code : 0) << text;
      Bytes buf = BufferWith(form.ID);
      std::tie(raised, text) =
          RaisedCodeAndText([&] { bm->DeleteBlob(kSession, buf.data(), kBlob); });
      EXPECT_EQ(raised, form.Raises ? code : 0) << text;
      if (form.Raises) {
        EXPECT_FALSE(pm.HasChanges(kSession) &&
                     pm.FindSession(kSession)->RemovedPageNumbers.ItemCount > 0);
      }
      Heal();
      EXPECT_EQ(stored(form.ID), value);
    }
  }
}

TEST_F(DiskBlobTest, RandomizedRecordsAndBlobsAgainstAModel) {
  std::mt19937 rng(2026);
  struct Entry {
    TZDXPageItemID RecordID;
    Bytes Value;
  };
  std::map<std::int32_t, Entry> model;
  std::int32_t nextKey = 0;
  auto randomSize = [&]() -> std::size_t {
    switch (rng() % 8) {
      case 0: return 0;
      case 1: return 4031 + rng() % 2;
      case 2: return 8076 + rng() % 6;
      case 3: return rng() % 30000;
      default: return rng() % 600;
    }
  };
  auto readRecord = [&](const TZDXPageItemID& ID) {
    Bytes buf = NewBuffer();
    TZDXNavigationInfo info;
    info.RecordID = ID;
    info.RecordBuffer = buf.data();
    rm->GetRecordBuffer(kSession, info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    return buf;
  };
  const int steps = ScaledRounds(1500);
  for (int step = 0; step < steps; ++step) {
    const std::uint32_t op = rng() % 10;
    if (op < 4 || model.empty()) {
      Bytes buf = NewBuffer();
      rtl::WriteLE<std::int32_t>(buf.data() + fm.FieldDefs().GetDef(0)->MemoryOffset(), nextKey);
      Bytes value = RandomBytes(rng, randomSize());
      SetValue(buf, value);
      bm->WriteBlobs(kSession, buf.data());
      TZDXPageItemID id;
      ASSERT_TRUE(rm->AddRecord(kSession, buf.data(), id));
      model[nextKey++] = {id, std::move(value)};
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      Bytes buf = readRecord(it->second.RecordID);
      if (op < 8) {
        // Rewrite, grow or shrink.
        Bytes value = RandomBytes(rng, randomSize());
        SetValue(buf, value);
        bm->WriteBlobs(kSession, buf.data());
        ASSERT_TRUE(rm->UpdateRecord(kSession, buf.data(), it->second.RecordID));
        it->second.Value = std::move(value);
      } else {
        bm->DeleteBlobs(kSession, buf.data());
        TZDXPageItemID id = it->second.RecordID;
        ASSERT_TRUE(rm->DeleteRecord(kSession, id));
        model.erase(it);
      }
    }
    if (step % 200 == 0) pm.ApplyChanges(kSession);
  }
  // Every value reads back; every page in use belongs to exactly one owner.
  std::set<std::int32_t> chainPages;
  std::set<std::int32_t> sharedPages;
  for (const auto& [key, entry] : model) {
    Bytes buf = readRecord(entry.RecordID);
    rtl::TMemoryStream stream;
    TZDXPartialTemporaryBLOBDescriptor d;
    bm->CopyBlobFromRecordBufferToStream(kSession, buf.data(), kBlob, d, stream);
    bm->ClearBlobsInRecordBuffer(buf.data(), true);
    Bytes back(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!back.empty()) stream.ReadBuffer(back.data(), static_cast<std::int64_t>(back.size()));
    ASSERT_EQ(back, entry.Value) << key;
    const TZDXPageItemID id = bm->GetBlobID(buf.data(), kBlob);
    if (entry.Value.empty()) continue;
    for (const std::int32_t no : bm->GetBlobPages(kSession, id)) {
      if (id.PageItemNo == ZDXBlobChainItemNo)
        EXPECT_TRUE(chainPages.insert(no).second) << "page " << no << " in two chains";
      else
        sharedPages.insert(no);
    }
  }
  EXPECT_EQ(bm->CacheCount(), 0);
  EXPECT_EQ(rm->RecordCount(), static_cast<std::int64_t>(model.size()));
  rm->ValidateRecordPageIndex(kSession);
  auto used = UsedPagesByType();
  EXPECT_EQ(sharedPages, IndexedPages(bm->BlobPageIndex()));
  std::set<std::int32_t> blobPages = sharedPages;
  for (const std::int32_t no : chainPages) EXPECT_TRUE(blobPages.insert(no).second) << no;
  EXPECT_EQ(used[ptTableBlob], blobPages);
  EXPECT_EQ(used[ptTableRecord], IndexedPages(rm->RecordPageIndex()));
  // Emptying the table gives every page but the indexes' own back.
  bm->Empty(kSession);
  rm->Empty(kSession);
  used = UsedPagesByType();
  for (const auto& [type, pages] : used) {
    if (!pages.empty()) {
      EXPECT_EQ(type, ZDXBTreePageType) << pages.size();
    }
  }
  bm->Release();
}

TEST_F(DiskBlobTest, AFailedWriteKeepsTheStoredValueAndGivesTheNewPagesBack) {
  Bytes buf = NewBuffer();
  const TZDXPageItemID old = Store(buf, Bytes(9000, 8));
  pm.ApplyChanges(kSession);
  const std::vector<std::int32_t> oldPages = bm->GetBlobPages(kSession, old);
  EditPage(oldPages[2], [](TZDXPage& p) {
    TZDXDiskPageHeader h = p.LoadHeader();
    h.ObjectID = kBlobTableID + 1;
    p.StoreHeader(h);
  });
  SetValue(buf, Bytes(12000, 9));
  EXPECT_EQ(RaisedCode([&] { bm->WriteBlob(kSession, buf.data(), kBlob); }),
            ZDXErrBlobChainDamaged.Code);
  EXPECT_EQ(bm->GetBlobID(buf.data(), kBlob), old);
  ASSERT_NE(bm->FindCache(buf.data(), kBlob), nullptr);
  EXPECT_TRUE(bm->FindCache(buf.data(), kBlob)->Modified);
  // Every page of the new chain is given back; none of the old one.
  const TZDXIntegerArray& removed = pm.FindSession(kSession)->RemovedPageNumbers;
  EXPECT_EQ(removed.ItemCount, 3);  // ceil((12000 + 32) / 4056) data pages, list in the last
  for (std::int32_t i = 0; i < removed.ItemCount; ++i)
    EXPECT_EQ(std::count(oldPages.begin(), oldPages.end(), removed.Items[static_cast<std::size_t>(i)]),
              0);
  bm->ClearBlobInRecordBuffer(buf.data(), kBlob, true);
}
