/*
 * Stores, reads and deletes the BLOB values of a disk table's records. A value is stored in one of
 * two forms. Small values share pages, and the BLOB page index tracks those pages and their space.
 * Larger values fill a chain of their own pages, whose numbers are listed from a locator on the
 * chain's first page. A record buffer holds, per BLOB field, the stored id and a handle into
 * FBlobCacheList. Reads attach a cache. Writes store a modified cache, delete the old stored
 * value, set the new id and drop the cache. ReadChain checks a chain's whole layout before its
 * pages are used, and ResolveForm settles an ambiguous item number by probing both forms.
 */
#include "engine/storage/disk/ZDXDiskEngineBlobManager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/disk/ZDXDiskEngineBlobPage.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineRecordManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace {

// Bytes of a BLOB field in a memory record buffer: the stored id, then the handle.
constexpr std::int32_t MemoryBlobReferenceSize = ZDXPageItemIDSize + 4;
// WriteBlob writes this id into a field whose old stored value is gone and whose new value is
// empty.
constexpr TZDXPageItemID DeletedBlobID{-1, 0xFFFF};

}  // namespace

TZDXDiskBlobManager::TZDXDiskBlobManager(TZDXDiskPageManager& PageManager,
                                         TZDXBaseFieldManager& FieldManager,
                                         TZDXDiskRecordManager& RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FBlobPageIndex(std::make_unique<TZDXBTreeBlobPageIndex>(PageManager)) {}

// Caches still attached are freed here. Any handles left in record buffers become stale, and Find
// refuses them.
TZDXDiskBlobManager::~TZDXDiskBlobManager() { FBlobCacheList.Clear(); }

void TZDXDiskBlobManager::Release() const {
  // Every attached cache has to be cleared from its record buffer before Release is called.
  if (FBlobCacheList.Count() > 0) throw EZDXException(ZDXErrBlobCacheNotReleased);
}

void TZDXDiskBlobManager::LoadMetadata(rtl::TStream& Stream) {
  std::uint8_t buf[4];
  Stream.ReadBuffer(buf, 4);
  // The only metadata is the root page number of the BLOB page index, 4 bytes little-endian, the
  // same layout SaveMetadata writes.
  FBlobPageIndex->OpenIndex(rtl::ReadLE<std::int32_t>(buf));
}

void TZDXDiskBlobManager::SaveMetadata(rtl::TStream& Stream) const {
  std::uint8_t buf[4];
  rtl::WriteLE<std::int32_t>(buf, FBlobPageIndex->RootPageNo());
  Stream.WriteBuffer(buf, 4);
}

void TZDXDiskBlobManager::CreateBlobPageIndex() { FBlobPageIndex->CreateIndex(ZDXSystemSessionID); }

void TZDXDiskBlobManager::Empty(std::int32_t SessionID) {
  if (!LFieldManager.BlobFieldsPresent()) return;
  // Each record is read into one zeroed buffer in turn, and its stored BLOBs are deleted; the
  // records themselves are not removed here. Tables without BLOB fields skip the walk.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(LRecordManager.RecordBufferSize()), 0);
  TZDXNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buf.data();
  for (LRecordManager.GetRecordBuffer(SessionID, info); info.GetRecordResult == grrOK;
       LRecordManager.GetRecordBuffer(SessionID, info))
    DeleteBlobs(SessionID, buf.data());
  FBlobPageIndex->EmptyIndex(SessionID);
}

void TZDXDiskBlobManager::Delete(std::int32_t SessionID) {
  Empty(SessionID);
  // Once every stored value is gone, the index itself is dropped.
  FBlobPageIndex->DropIndex(SessionID);
}

// --- record buffer access --------------------------------------------------------

const TZDXFieldDef& TZDXDiskBlobManager::BlobField(std::int32_t FieldNo) const {
  const TZDXFieldDefs& defs = LFieldManager.FieldDefs();
  // The field number, the field's type, and a memory slot large enough for the id plus the handle
  // are all checked before any offset is used. Every accessor below goes through this, so a bad
  // field number throws instead of reaching outside the field.
  if (FieldNo < 0 || FieldNo >= defs.Count() ||
      !IsBlobBaseFieldType(defs.GetDef(FieldNo)->BaseFieldType()) ||
      defs.GetDef(FieldNo)->MemoryDataSize() < MemoryBlobReferenceSize)
    throw EZDXException(ZDXErrBlobFieldNo, {FieldNo});
  return *defs.GetDef(FieldNo);
}

bool TZDXDiskBlobManager::IsNull(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) const {
  // The null flags are a bitmap at the buffer's start; a set bit means null. Field 10 is byte 1,
  // mask 0x04. Nothing here checks the field number.
  return (RecordBuffer[FieldNo / 8] & (1u << (FieldNo % 8))) != 0;
}

void TZDXDiskBlobManager::SetNull(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                  bool Null) const {
  const auto bit = static_cast<std::uint8_t>(1u << (FieldNo % 8));
  std::uint8_t& byte = RecordBuffer[FieldNo / 8];
  byte = static_cast<std::uint8_t>(Null ? (byte | bit) : (byte & ~bit));
}

TZDXPageItemID TZDXDiskBlobManager::GetBlobID(const std::uint8_t* RecordBuffer,
                                              std::int32_t FieldNo) const {
  return ReadPageItemID(RecordBuffer + BlobField(FieldNo).MemoryOffset());
}

void TZDXDiskBlobManager::SetBlobID(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                    const TZDXPageItemID& ID) const {
  WritePageItemID(RecordBuffer + BlobField(FieldNo).MemoryOffset(), ID);
}

std::uint32_t TZDXDiskBlobManager::GetHandle(const std::uint8_t* RecordBuffer,
                                             std::int32_t FieldNo) const {
  // The handle is stored little-endian, directly behind the stored id.
  return rtl::ReadLE<std::uint32_t>(RecordBuffer + BlobField(FieldNo).MemoryOffset() +
                                    ZDXPageItemIDSize);
}

void TZDXDiskBlobManager::SetHandle(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                    std::uint32_t Handle) const {
  rtl::WriteLE<std::uint32_t>(
      RecordBuffer + BlobField(FieldNo).MemoryOffset() + ZDXPageItemIDSize, Handle);
}

TZDXDiskBLOBCache* TZDXDiskBlobManager::FindCache(const std::uint8_t* RecordBuffer,
                                                  std::int32_t FieldNo) const {
  return FBlobCacheList.Find(GetHandle(RecordBuffer, FieldNo));
}

TZDXDiskBLOBCache* TZDXDiskBlobManager::Attach(std::uint8_t* RecordBuffer, std::int32_t FieldNo,
                                               std::unique_ptr<TZDXDiskBLOBCache> Cache) {
  // Whatever cache the field named before is freed first. The returned pointer is owned by the
  // cache table and stays valid until Drop or Take.
  Drop(RecordBuffer, FieldNo);
  TZDXDiskBLOBCache* raw = Cache.get();
  SetHandle(RecordBuffer, FieldNo, FBlobCacheList.Add(std::move(Cache)));
  return raw;
}

void TZDXDiskBlobManager::Drop(std::uint8_t* RecordBuffer, std::int32_t FieldNo) {
  // Take ignores a zero or stale handle, so this only zeroes the field in that case.
  FBlobCacheList.Take(GetHandle(RecordBuffer, FieldNo));
  SetHandle(RecordBuffer, FieldNo, 0);
}

TZDXDiskBLOBCache* TZDXDiskBlobManager::CacheOrRead(std::int32_t SessionID,
                                                    std::uint8_t* RecordBuffer,
                                                    std::int32_t FieldNo) {
  // The result is still nullptr when the field has no stored value, because ReadBlob then attaches
  // nothing.
  ReadBlob(SessionID, RecordBuffer, FieldNo);
  return FindCache(RecordBuffer, FieldNo);
}

// --- pages ------------------------------------------------------------------------

bool TZDXDiskBlobManager::IsOwnPage(const TZDXPage& Page) const {
  return LRecordManager.IsTablePage(Page, ptTableBlob);
}

std::int64_t TZDXDiskBlobManager::FilePageCount(std::int64_t Wanted) const {
  const std::int64_t known = LPageManager.GetDBHeader()->TotalPageCount;
  // Another process may have grown the file since the header was last read.
  return Wanted < known ? known : LPageManager.GetPageCount();
}

void TZDXDiskBlobManager::CheckPageNo(std::int32_t PageNo, bool Chain) const {
  TZDXDatabaseFreeSpaceManager* fsm = LPageManager.FreeSpaceManager();
  // Page 0 and below, system pages of the free space manager, and pages past the file are all
  // refused. Chain only chooses which error code is raised.
  if (PageNo > 0 && (fsm == nullptr || !fsm->IsSystemPage(PageNo)) &&
      PageNo < FilePageCount(PageNo))
    return;
  throw EZDXException(Chain ? ZDXErrBlobChainDamaged : ZDXErrBlobPageDamaged,
                      {PageNo, "page number outside the file"});
}

TZDXPage* TZDXDiskBlobManager::GetBlobPage(std::int32_t SessionID, std::int32_t PageNo,
                                           bool Chain) {
  CheckPageNo(PageNo, Chain);
  // The holder gives the page back if the table check throws. Detach passes it on, and every
  // caller here wraps it in a holder of its own.
  TZDXHeldPage page(LPageManager, LPageManager.GetPage(SessionID, PageNo, ptTableBlob, true));
  if (!IsOwnPage(*page))
    throw EZDXException(Chain ? ZDXErrBlobChainDamaged : ZDXErrBlobPageDamaged,
                        {PageNo, "page of another table"});
  return page.Detach();
}

TZDXPage* TZDXDiskBlobManager::NewBlobPage(std::int32_t SessionID) {
  TZDXHeldPage page(LPageManager, LPageManager.AddPage(SessionID, ptTableBlob));
  TZDXDiskPageHeader header = page->LoadHeader();
  // Tagging the page with the table id lets IsOwnPage accept it. With no next page and zeroed data
  // it is also a valid, empty list page.
  header.ObjectID = LRecordManager.TableID();
  header.NextPageNo = -1;
  page->StoreHeader(header);
  std::memset(page->PageData(), 0, page->PageDataSize());
  return page.Detach();
}

void TZDXDiskBlobManager::ReadChain(std::int32_t SessionID, std::int32_t PageNo, TChain& Chain) {
  // Any layout error raises the chain-damaged code under the head's page number, which
  // SaysNotThisForm treats as "not a chain".
  auto damaged = [&](const char* What) {
    throw EZDXException(ZDXErrBlobChainDamaged, {PageNo, What});
  };
  const std::int32_t pds = LPageManager.PageDataSize();
  TZDXBlobEntryHeader header;
  TZDXBlobPageListLocator locator;
  {
    // The head is released as soon as its header and locator are copied out.
    TZDXHeldPage first(LPageManager, GetBlobPage(SessionID, PageNo, true));
    header.Load(first->PageData());
    locator.Load(first->PageData() + TZDXBlobPageListLocator::Offset);
  }
  if (header.DataSize < 0 || header.NumBlocks < 0 || header.UncompressedSize < 0)
    damaged("negative sizes");
  // A size small enough for the shared form cannot belong to a chain.
  if (BlobIsShared(header.DataSize, pds)) damaged("a size that belongs on a shared page");
  // This is a cheap bound: a size that needs more pages than the file holds is refused before any
  // list is read.
  if (header.DataSize / pds >= FilePageCount(header.DataSize / pds)) damaged("a size past the file");
  const std::int64_t count = BlobChainDataPages(header.DataSize, pds);
  if (locator.Count != count) damaged("a page count that does not match the size");
  // used is how far the last data page is filled. When that leaves room, the list must start
  // exactly there. When the last page is full, the list starts at offset 0 of a separate page.
  const std::int64_t used = header.DataSize + ZDXBlobChainDataOffset - (count - 1) * pds;
  if (locator.ListOffset != (used < pds ? used : 0)) damaged("a page list at the wrong offset");

  std::vector<std::int32_t> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::vector<std::int32_t> listPages;
  std::set<std::int32_t> seen;
  std::int32_t listPageNo = locator.PageNo;
  std::int32_t offset = locator.ListOffset;
  // List entries are 4 bytes each and may run over linked list pages. The seen set stops a cycle
  // of next-page links, and each list page passes CheckPageNo and the table check.
  while (static_cast<std::int64_t>(entries.size()) < count) {
    CheckPageNo(listPageNo, true);
    if (!seen.insert(listPageNo).second) damaged("page list pages run in a loop");
    listPages.push_back(listPageNo);
    TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, listPageNo, true));
    for (; offset + 4 <= pds && static_cast<std::int64_t>(entries.size()) < count; offset += 4)
      entries.push_back(rtl::ReadLE<std::int32_t>(page->PageData() + offset));
    listPageNo = page->LoadHeader().NextPageNo;
    offset = 0;
  }
  // The list must start with the head page, and no data page may appear twice.
  if (entries.front() != PageNo) damaged("a page list that does not start at the first page");
  const std::set<std::int32_t> data(entries.begin(), entries.end());
  if (data.size() != entries.size()) damaged("a data page listed twice");
  for (const std::int32_t no : entries) CheckPageNo(no, true);
  // The list starts in the last data page exactly when that page has room left.
  if ((locator.ListOffset != 0) != (listPages.front() == entries.back()))
    damaged("a page list that does not start behind the data");
  for (std::size_t i = 1; i < listPages.size(); ++i)
    if (data.count(listPages[i]) != 0) damaged("a list page that is also a data page");
  // Every other data page is fetched once, to check the table it belongs to, and released at once
  // by the temporary holder.
  for (std::size_t i = 1; i < entries.size(); ++i)
    TZDXHeldPage(LPageManager, GetBlobPage(SessionID, entries[i], true));
  Chain.NumBlocks = header.NumBlocks;
  Chain.DataSize = header.DataSize;
  Chain.UncompressedSize = header.UncompressedSize;
  Chain.DataPages = std::move(entries);
  Chain.ListPages.clear();
  // The first list page can be the last data page. Only list pages that are not data pages are
  // kept, so deleting a chain frees no page twice.
  for (const std::int32_t no : listPages)
    if (data.count(no) == 0) Chain.ListPages.push_back(no);
}

namespace {

// The errors by which the stored bytes themselves say that a BLOB is not of a form:
// a page of another type or table, a number outside the file, a layout that does
// not check out. Anything else (a failed read, a page that does not decrypt, a
// lock, memory) says nothing about the form and must reach the caller as it is:
// taken for "not this form", it would hide its cause or leave the form to the
// other probe alone.
bool SaysNotThisForm(const EZDXException& Error) {
  return Error.NativeError == ZDXErrBlobPageDamaged.Code ||
         Error.NativeError == ZDXErrBlobChainDamaged.Code ||
         Error.NativeError == ZDXErrInvalidPageType.Code;
}

}  // namespace

bool TZDXDiskBlobManager::SharedEntryExists(std::int32_t SessionID, const TZDXPageItemID& ID) {
  // The page is read as a shared page. Errors in the stored form give false; any other error
  // propagates.
  try {
    TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, ID.PageNo, false));
    return TZDXSmallBlobPage(*page).HasItem(ID.PageItemNo);
  } catch (const EZDXException& e) {
    if (!SaysNotThisForm(e)) throw;
    return false;
  }
}

bool TZDXDiskBlobManager::LooksLikeChainHead(std::int32_t SessionID, std::int32_t PageNo) {
  try {
    TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, PageNo, true));
    TZDXBlobEntryHeader header;
    header.Load(page->PageData());
    TZDXBlobPageListLocator locator;
    locator.Load(page->PageData() + TZDXBlobPageListLocator::Offset);
    const std::int64_t pds = LPageManager.PageDataSize();
    const std::int64_t c = locator.Count;
    // The locator's count must fit the size. With 4096-byte pages and Count 3, the size must lie
    // strictly between 4096 and 12288.
    return (c - 2) * pds < header.DataSize && header.DataSize < c * pds;
  } catch (const EZDXException& e) {
    if (!SaysNotThisForm(e)) throw;
    return false;
  }
}

TZDXDiskBlobManager::TForm TZDXDiskBlobManager::ResolveForm(std::int32_t SessionID,
                                                            const TZDXPageItemID& ID) {
  // Only the ambiguous item number needs the probes below; every other item number decides the
  // form by itself.
  if (ID.PageItemNo == ZDXBlobChainItemNo) return TForm::Chain;
  if (ID.PageItemNo != ZDXBlobAmbiguousItemNo) return TForm::Shared;
  const bool shared = SharedEntryExists(SessionID, ID);
  // The BLOB page index lists every shared page and never a chain's head: read as a
  // chain, a listed page only leads into pages that are not this BLOB's, whose
  // failures must not fail it.
  if (shared && FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, ID.PageNo) >= 0)
    return TForm::Shared;
  // A chain that fails only in form leaves chain false. Read errors, locks and memory failures
  // propagate.
  bool chain = true;
  try {
    TChain c;
    ReadChain(SessionID, ID.PageNo, c);
  } catch (const EZDXException& e) {
    if (!SaysNotThisForm(e)) throw;
    chain = false;
  }
  // An entry on a page the index does not list: the chain-head test decides.
  if (shared && chain)
    return LooksLikeChainHead(SessionID, ID.PageNo) ? TForm::Chain : TForm::Shared;
  // If exactly one probe succeeded, it decides; if neither did, the BLOB is damaged.
  if (shared) return TForm::Shared;
  if (chain) return TForm::Chain;
  throw EZDXException(ZDXErrBlobPageDamaged,
                      {ID.PageNo, "item 255 is neither a shared entry nor a page chain"});
}

std::vector<std::int32_t> TZDXDiskBlobManager::GetBlobPages(std::int32_t SessionID,
                                                            const TZDXPageItemID& BlobID) {
  if (ResolveForm(SessionID, BlobID) == TForm::Shared) {
    // For the shared form, the item must still exist on the page.
    if (!SharedEntryExists(SessionID, BlobID))
      throw EZDXException(ZDXErrBlobEntryNotFound);
    return {BlobID.PageNo};
  }
  TChain chain;
  ReadChain(SessionID, BlobID.PageNo, chain);
  // Data pages come first, then any list pages that are not data pages.
  std::vector<std::int32_t> pages = chain.DataPages;
  pages.insert(pages.end(), chain.ListPages.begin(), chain.ListPages.end());
  return pages;
}

// --- stored BLOBs -------------------------------------------------------------------

void TZDXDiskBlobManager::ReadStored(std::int32_t SessionID, const TZDXPageItemID& ID,
                                     TZDXDiskBLOBCache& Cache) {
  if (ResolveForm(SessionID, ID) == TForm::Shared) {
    TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, ID.PageNo, false));
    if (!TZDXSmallBlobPage(*page).ReadBlob(Cache, ID))
      throw EZDXException(ZDXErrBlobPageDamaged,
                          {ID.PageNo, "no entry with the item number of the BLOB"});
    return;
  }
  TChain chain;
  ReadChain(SessionID, ID.PageNo, chain);
  const std::int32_t pds = LPageManager.PageDataSize();
  // The buffer is exactly DataSize bytes. The first page's bytes start behind the entry header at
  // ZDXBlobChainDataOffset, and the last page is copied only as far as the size reaches.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chain.DataSize));
  std::int64_t done = 0;
  for (std::size_t i = 0; i < chain.DataPages.size(); ++i) {
    TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, chain.DataPages[i], true));
    const std::int32_t from = i == 0 ? ZDXBlobChainDataOffset : 0;
    const std::int64_t take = std::min<std::int64_t>(pds - from, chain.DataSize - done);
    std::memcpy(bytes.data() + done, page->PageData() + from, static_cast<std::size_t>(take));
    done += take;
  }
  Cache.NumBlocks = chain.NumBlocks;
  Cache.UncompressedSize = chain.UncompressedSize;
  // A cache read from the pages matches what is stored, so it is not modified.
  Cache.Modified = false;
  Cache.BlobData = std::move(bytes);
}

void TZDXDiskBlobManager::DeleteStored(std::int32_t SessionID, const TZDXPageItemID& ID) {
  if (ResolveForm(SessionID, ID) == TForm::Shared) {
    // Only a page the BLOB page index lists holds shared entries; any other page
    // of the table (a chain's data) may merely look like one and is never changed.
    if (FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, ID.PageNo) < 0)
      throw EZDXException(ZDXErrBlobPageDamaged,
                          {ID.PageNo, "a shared entry on a page the BLOB page index does not list"});
    std::int32_t blobSize = 0;
    bool empty = false;
    {
      // The page is released when this block ends, before RemovePage may remove it.
      TZDXHeldPage page(LPageManager, GetBlobPage(SessionID, ID.PageNo, false));
      TZDXSmallBlobPage view(*page);
      view.DeleteBlob(ID, blobSize);
      empty = view.BlobCount() == 0;
    }
    // The page goes once its last entry is gone. The index is then told the freed size and the
    // page.
    if (empty) LPageManager.RemovePage(SessionID, ID.PageNo);
    FBlobPageIndex->DeleteBlob(SessionID, blobSize, ID.PageNo);
    return;
  }
  // Checked as a whole before the first page goes. A page the BLOB page index
  // lists is a shared page holding other BLOBs, never part of a chain.
  TChain chain;
  // The chain is checked as a whole, and no page in it may be a listed shared page, before any
  // page is removed.
  ReadChain(SessionID, ID.PageNo, chain);
  for (const std::vector<std::int32_t>* pages : {&chain.DataPages, &chain.ListPages})
    for (const std::int32_t no : *pages)
      if (FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, no) >= 0)
        throw EZDXException(ZDXErrBlobChainDamaged, {no, "a chain page that is a shared page"});
  for (const std::int32_t no : chain.DataPages) LPageManager.RemovePage(SessionID, no);
  for (const std::int32_t no : chain.ListPages) LPageManager.RemovePage(SessionID, no);
}

TZDXPageItemID TZDXDiskBlobManager::StoreShared(std::int32_t SessionID,
                                                const TZDXDiskBLOBCache& Cache) {
  // The space needed is the stored bytes plus one entry header.
  const auto amount =
      static_cast<std::int32_t>(Cache.BlobData.size()) + TZDXBlobEntryHeader::Size;
  std::int32_t pageNo = ZDXNoPageNo;
  bool newPage = false;
  TZDXHeldPage page;
  if (FBlobPageIndex->FindPageForNewBlob(SessionID, amount, pageNo)) {
    page = TZDXHeldPage(LPageManager, GetBlobPage(SessionID, pageNo, false));
  } else {
    page = TZDXHeldPage(LPageManager, NewBlobPage(SessionID));
    pageNo = page->PageNo();
    newPage = true;
  }
  TZDXSmallBlobPage view(*page);
  // A shared page the index lists always holds an entry; an empty one is no
  // shared page (the head of a chain reads as one).
  if (!newPage && view.BlobCount() == 0)
    throw EZDXException(ZDXErrBlobPageDamaged, {pageNo, "an empty page in the BLOB page index"});
  // The page must have room for the amount. If the index's space record disagrees with the page,
  // the page-full error reports both. The page is released before the index is queried.
  if (view.EndOffset() + amount > page->PageDataSize()) {
    const std::int32_t count = view.BlobCount();
    const std::int32_t offset = view.EndOffset();
    const std::int32_t pds = page->PageDataSize();
    page.Release();
    throw EZDXException(ZDXErrBlobPageFull,
                        {count, offset, amount, pds,
                         FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, pageNo)});
  }
  TZDXPageItemID id;
  view.AddBlob(Cache, id);
  try {
    // The index is updated last. If that fails, the entry comes off the page, and a page made for
    // it is removed, so the page and the index stay in step.
    FBlobPageIndex->AddBlob(SessionID, amount, pageNo);
  } catch (...) {
    std::int32_t size = 0;
    view.DeleteBlob(id, size);
    page.Release();
    if (newPage) LPageManager.RemovePage(SessionID, pageNo);
    throw;
  }
  return id;
}

TZDXPageItemID TZDXDiskBlobManager::StoreChain(std::int32_t SessionID,
                                               const TZDXDiskBLOBCache& Cache) {
  const std::int32_t pds = LPageManager.PageDataSize();
  const auto n = static_cast<std::int64_t>(Cache.BlobData.size());
  const std::int64_t count = BlobChainDataPages(n, pds);
  // Page numbers in the list are 32-bit, so a page count above the int32 maximum is refused.
  if (count > 0x7FFFFFFF) throw EZDXException(ZDXErrBlobChainDamaged, {0, "BLOB too large"});
  const std::int64_t used = n + ZDXBlobChainDataOffset - (count - 1) * pds;
  std::vector<std::int32_t> added;
  TZDXHeldPage first;
  try {
    first = TZDXHeldPage(LPageManager, NewBlobPage(SessionID));
    added.push_back(first->PageNo());
    TZDXBlobEntryHeader header;
    header.NumBlocks = Cache.NumBlocks;
    header.DataSize = n;
    header.UncompressedSize = Cache.UncompressedSize;
    header.Store(first->PageData());
    // The head holds at most pds minus ZDXBlobChainDataOffset bytes behind its header; every later
    // page is filled whole except the last.
    std::int64_t done = std::min<std::int64_t>(n, pds - ZDXBlobChainDataOffset);
    std::memcpy(first->PageData() + ZDXBlobChainDataOffset, Cache.BlobData.data(),
                static_cast<std::size_t>(done));
    while (done < n) {
      TZDXHeldPage page(LPageManager, NewBlobPage(SessionID));
      added.push_back(page->PageNo());
      const std::int64_t take = std::min<std::int64_t>(pds, n - done);
      std::memcpy(page->PageData(), Cache.BlobData.data() + done, static_cast<std::size_t>(take));
      done += take;
    }
    // The copy is taken before any list page joins added, so it lists only data pages.
    const std::vector<std::int32_t> data = added;
    TZDXHeldPage list;
    std::int32_t offset = 0;
    // When the last data page has room past used, the list starts there. Otherwise it gets a page
    // of its own. This is the layout ReadChain demands.
    if (used < pds) {
      list = TZDXHeldPage(LPageManager, GetBlobPage(SessionID, data.back(), true));
      offset = static_cast<std::int32_t>(used);
    } else {
      list = TZDXHeldPage(LPageManager, NewBlobPage(SessionID));
      added.push_back(list->PageNo());
    }
    TZDXBlobPageListLocator locator;
    locator.PageNo = list->PageNo();
    locator.ListOffset = static_cast<std::uint16_t>(offset);
    locator.Count = static_cast<std::int32_t>(count);
    locator.Store(first->PageData() + TZDXBlobPageListLocator::Offset);
    for (const std::int32_t no : data) {
      // When an entry no longer fits, a new list page is made and linked from the current one's
      // header.
      if (offset + 4 > pds) {
        TZDXHeldPage next(LPageManager, NewBlobPage(SessionID));
        added.push_back(next->PageNo());
        TZDXDiskPageHeader linked = list->LoadHeader();
        linked.NextPageNo = next->PageNo();
        list->StoreHeader(linked);
        list->SetIsDirty(true);
        list = std::move(next);
        offset = 0;
      }
      rtl::WriteLE<std::int32_t>(list->PageData() + offset, no);
      list->SetIsDirty(true);
      offset += 4;
    }
    list.Release();
    const TZDXPageItemID id{first->PageNo(), ZDXBlobChainItemNo};
    first.Release();
    return id;
  } catch (...) {
    // Holders declared inside the try are released by the time this runs. first was declared
    // outside, so it is released here before every page made so far is removed.
    if (first) first.Release();
    for (const std::int32_t no : added) LPageManager.RemovePage(SessionID, no);
    throw;
  }
}

// --- values of record buffers ---------------------------------------------------------

void TZDXDiskBlobManager::ReadBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                   std::int32_t FieldNo) {
  // An attached cache wins, since it may hold changes not yet stored. A field without a stored
  // value gets no cache.
  if (FindCache(RecordBuffer, FieldNo) != nullptr) return;
  const TZDXPageItemID id = GetBlobID(RecordBuffer, FieldNo);
  if (!HasStoredBlob(id)) return;
  auto cache = std::make_unique<TZDXDiskBLOBCache>();
  ReadStored(SessionID, id, *cache);
  Attach(RecordBuffer, FieldNo, std::move(cache));
}

void TZDXDiskBlobManager::WriteBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                    std::int32_t FieldNo) {
  TZDXDiskBLOBCache* cache = FindCache(RecordBuffer, FieldNo);
  if (cache == nullptr || !cache->Modified) return;
  const TZDXPageItemID old = GetBlobID(RecordBuffer, FieldNo);
  // If an old stored value exists, id starts as DeletedBlobID; otherwise the old id is kept. An
  // empty value (UncompressedSize 0) stores nothing and keeps that id.
  TZDXPageItemID id = HasStoredBlob(old) ? DeletedBlobID : old;
  bool stored = false;
  if (cache->UncompressedSize > 0) {
    id = BlobIsShared(static_cast<std::int64_t>(cache->BlobData.size()),
                      LPageManager.PageDataSize())
             ? StoreShared(SessionID, *cache)
             : StoreChain(SessionID, *cache);
    stored = true;
  }
  // The new value is stored before the old one is deleted. If deleting the old one fails, the new
  // one is removed again, and the record buffer's id is left unchanged.
  if (HasStoredBlob(old)) {
    try {
      DeleteStored(SessionID, old);
    } catch (...) {
      // The new value goes again; the failure that matters is the first one.
      try {
        if (stored) DeleteStored(SessionID, id);
      } catch (...) {
      }
      throw;
    }
  }
  SetBlobID(RecordBuffer, FieldNo, id);
  cache->Modified = false;
  // Once stored, the cache is dropped, and the next read reloads the value from the pages.
  Drop(RecordBuffer, FieldNo);
}

void TZDXDiskBlobManager::WriteBlobs(std::int32_t SessionID, std::uint8_t* RecordBuffer) {
  const TZDXFieldDefs& defs = LFieldManager.FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType())) WriteBlob(SessionID, RecordBuffer, i);
}

void TZDXDiskBlobManager::DeleteBlob(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                     std::int32_t FieldNo) {
  // This call only validates the field.
  BlobField(FieldNo);
  if (IsNull(RecordBuffer, FieldNo)) return;
  const TZDXPageItemID id = GetBlobID(RecordBuffer, FieldNo);
  if (HasStoredBlob(id)) DeleteStored(SessionID, id);
  // An attached cache stays but is marked unmodified, so WriteBlob will not store the deleted
  // value again. The buffer's id is not changed here.
  if (TZDXDiskBLOBCache* cache = FindCache(RecordBuffer, FieldNo)) cache->Modified = false;
}

void TZDXDiskBlobManager::DeleteBlobs(std::int32_t SessionID, std::uint8_t* RecordBuffer) {
  const TZDXFieldDefs& defs = LFieldManager.FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType()))
      DeleteBlob(SessionID, RecordBuffer, i);
}

void TZDXDiskBlobManager::CopyBlobFromRecordBufferToStream(
    std::int32_t SessionID, std::uint8_t* RecordBuffer, std::int32_t FieldNo,
    TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor, rtl::TStream& Stream) {
  BlobField(FieldNo);
  // A null field reports 0 blocks and size 0 and writes nothing to the stream.
  if (IsNull(RecordBuffer, FieldNo)) {
    BLOBDescriptor.NumBlocks = 0;
    BLOBDescriptor.UncompressedSize = 0;
    return;
  }
  // A value read here stays attached to the record buffer afterwards.
  const TZDXDiskBLOBCache* cache = CacheOrRead(SessionID, RecordBuffer, FieldNo);
  if (cache == nullptr) throw EZDXException(ZDXErrBlobToStream);
  if (!cache->BlobData.empty())
    Stream.WriteBuffer(cache->BlobData.data(), static_cast<std::int64_t>(cache->BlobData.size()));
  BLOBDescriptor.NumBlocks = cache->NumBlocks;
  BLOBDescriptor.UncompressedSize = cache->UncompressedSize;
  BLOBDescriptor.CompressedSize = static_cast<std::int64_t>(cache->BlobData.size());
}

void TZDXDiskBlobManager::CopyBlobFromStreamToRecordBuffer(std::uint8_t* RecordBuffer,
                                                           std::int32_t FieldNo,
                                                           std::int32_t NumBlocks,
                                                           std::int64_t UncompressedSize,
                                                           rtl::TStream& StoredBytes) {
  BlobField(FieldNo);
  auto cache = std::make_unique<TZDXDiskBLOBCache>();
  cache->Modified = true;
  cache->NumBlocks = NumBlocks;
  cache->UncompressedSize = UncompressedSize;
  // The whole stream, from position 0, becomes the new cache's bytes, whatever the stream's
  // position was before.
  cache->BlobData.resize(static_cast<std::size_t>(StoredBytes.Size()));
  StoredBytes.SetPosition(0);
  if (!cache->BlobData.empty())
    StoredBytes.ReadBuffer(cache->BlobData.data(),
                           static_cast<std::int64_t>(cache->BlobData.size()));
  Attach(RecordBuffer, FieldNo, std::move(cache));
  // Null here follows UncompressedSize, while SetDirectBlobInfoFromRecordBuffer follows
  // CompressedSize.
  SetNull(RecordBuffer, FieldNo, UncompressedSize == 0);
}

void TZDXDiskBlobManager::ClearBlobInRecordBuffer(std::uint8_t* RecordBuffer,
                                                  std::int32_t FieldNo, bool ForceClear) {
  if (RecordBuffer == nullptr) return;
  const TZDXDiskBLOBCache* cache = FindCache(RecordBuffer, FieldNo);
  if (cache == nullptr) {
    // A stale handle is not followed; it is only wiped.
    SetHandle(RecordBuffer, FieldNo, 0);
    return;
  }
  // A modified cache is kept unless ForceClear is set, so unstored changes survive an ordinary
  // clear.
  if (cache->Modified && !ForceClear) return;
  Drop(RecordBuffer, FieldNo);
}

void TZDXDiskBlobManager::ClearBlobsInRecordBuffer(std::uint8_t* RecordBuffer, bool ForceClear) {
  const TZDXFieldDefs& defs = LFieldManager.FieldDefs();
  for (std::int32_t i = 0; i < defs.Count(); ++i)
    if (IsBlobBaseFieldType(defs.GetDef(i)->BaseFieldType()))
      ClearBlobInRecordBuffer(RecordBuffer, i, ForceClear);
}

void TZDXDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(
    std::int32_t SessionID, std::uint8_t* RecordBuffer, std::int32_t FieldNo,
    TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor, std::uint8_t*& pBlobData) {
  BlobField(FieldNo);
  BLOBDescriptor = {};
  pBlobData = nullptr;
  if (IsNull(RecordBuffer, FieldNo)) return;
  TZDXDiskBLOBCache* cache = CacheOrRead(SessionID, RecordBuffer, FieldNo);
  if (cache == nullptr) throw EZDXException(ZDXErrBlobDirectInfo);
  BLOBDescriptor.NumBlocks = cache->NumBlocks;
  BLOBDescriptor.UncompressedSize = cache->UncompressedSize;
  BLOBDescriptor.CompressedSize = static_cast<std::int64_t>(cache->BlobData.size());
  // The pointer points into the cache and stays valid only until the cache is dropped or replaced.
  pBlobData = cache->BlobData.empty() ? nullptr : cache->BlobData.data();
}

void TZDXDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(
    std::int32_t /*SessionID*/, std::uint8_t* RecordBuffer, std::int32_t FieldNo,
    const TZDXPartialTemporaryBLOBDescriptor& BLOBDescriptor, const std::uint8_t* pBlobData) {
  BlobField(FieldNo);
  // A negative size, or bytes promised without a pointer, is refused before anything in the buffer
  // changes.
  if (BLOBDescriptor.CompressedSize < 0 ||
      (BLOBDescriptor.CompressedSize > 0 && pBlobData == nullptr))
    throw EZDXException(ZDXErrBlobCacheNil);
  auto cache = std::make_unique<TZDXDiskBLOBCache>();
  cache->Modified = true;
  cache->NumBlocks = BLOBDescriptor.NumBlocks;
  cache->UncompressedSize = BLOBDescriptor.UncompressedSize;
  if (BLOBDescriptor.CompressedSize > 0)
    cache->BlobData.assign(pBlobData, pBlobData + BLOBDescriptor.CompressedSize);
  Attach(RecordBuffer, FieldNo, std::move(cache));
  // The bytes are copied, so the caller keeps ownership of pBlobData.
  SetNull(RecordBuffer, FieldNo, BLOBDescriptor.CompressedSize == 0);
}
