/*
 * Stores an internal file as a chain of pages linked by NextPageNo, where every page's ObjectID
 * names the chain's start page and the start page's data area begins with a data header holding
 * the stored size, the decoded size and the compression algorithm. The transacted file works
 * through the page manager's session calls (GetPage, AddPage, RemovePage) and can compress content
 * as a whole; it relinks the chain on each resize and checks the chain against the header before
 * trusting a size. The direct file reads and writes byte regions of pages straight. It keeps the
 * chain's page numbers from OpenFile or CreateFile, and maps content positions to a page and
 * offset for I/O and byte locks. Both walks refuse cycles, pages of another type and pages of
 * another chain.
 */
#include "engine/storage/disk/ZDXDiskEngineInternalFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineInternalFileCache.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// The data header sits at the start of the first page's data area, so content begins
// kDataHeaderSize bytes into the first page and at byte 0 of every later page.
constexpr std::int32_t kDataHeaderSize = TZDXInternalFileDataHeader::Size;

// Buffers handed out by the codec calls (CompressBuffer, DecompressBufferAtMost) are owned through
// TCodecBuffer and released with std::free.
struct TFreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using TCodecBuffer = std::unique_ptr<std::uint8_t, TFreeDeleter>;

// Page images of one chain seen so far; a second visit is a cycle. Most chains
// (a table's counters, read before every change where other processes write) are
// a page or two long: those are told apart without allocating.
class TVisited {
 public:
  // Answers false when PageNo was added before. The first eight numbers are kept in a fixed array
  // and searched linearly. On the ninth call, all eight are copied into the hash set, which from
  // then on is the only one consulted, because FFewCount stays at eight. A chain 5 -> 9 -> 5
  // answers false on its third Add.
  bool Add(std::int32_t PageNo) {
    if (FFewCount < FFew.size()) {
      const auto end = FFew.begin() + FFewCount;
      if (std::find(FFew.begin(), end, PageNo) != end) return false;
      FFew[FFewCount++] = PageNo;
      return true;
    }
    // FFew is full of eight distinct numbers here, so FMany is empty only before the first copy
    // and this copy runs once.
    if (FMany.empty()) FMany.insert(FFew.begin(), FFew.end());
    return FMany.insert(PageNo).second;
  }

 private:
  std::array<std::int32_t, 8> FFew{};
  std::size_t FFewCount = 0;
  std::unordered_set<std::int32_t> FMany;
};

}  // namespace

// Bounds how many bytes StoredSize stored bytes can decode to: the stored size times a per-codec
// ratio, capped at INT32_MAX, with a negative stored size counted as 0.
std::int64_t MaxDecompressedSize(TZDXCompressionAlgorithm Algorithm, std::int32_t StoredSize) {
  // deflate cannot code more than 1032 bytes per stored byte; the PPM coder's best is
  // about 2720 (a run of one byte value), doubled here for room. bzip2's run-length
  // stages have no such bound worth the name.
  std::int64_t ratio = INT32_MAX;
  // With the default ratio, any positive stored size for other algorithms yields INT32_MAX. For
  // acaZLIB, 100 stored bytes allow at most 103200 decoded bytes.
  if (Algorithm == acaZLIB) ratio = 1032;
  else if (Algorithm == acaPPM) ratio = 8192;
  return std::min<std::int64_t>(std::int64_t{std::max(StoredSize, 0)} * ratio, INT32_MAX);
}

// --- data header --------------------------------------------------------------------

void TZDXInternalFileDataHeader::Load(const std::uint8_t* Source) {
  // Layout: byte 0 is the header size, bytes 1 to 4 the stored content size and bytes 5 to 8 the
  // decoded size, both little-endian signed 32-bit, then byte 9 the algorithm.
  HeaderSize = Source[0];
  ContentSize = rtl::ReadLE<std::int32_t>(Source + 1);
  UncompressedSize = rtl::ReadLE<std::int32_t>(Source + 5);
  CompressionAlgorithm = Source[9];
}

// The exact mirror of Load: the same four fields at the same offsets, so Store after Load rewrites
// the bytes unchanged.
void TZDXInternalFileDataHeader::Store(std::uint8_t* Dest) const {
  Dest[0] = HeaderSize;
  rtl::WriteLE<std::int32_t>(Dest + 1, ContentSize);
  rtl::WriteLE<std::int32_t>(Dest + 5, UncompressedSize);
  Dest[9] = CompressionAlgorithm;
}

// Pages a chain needs for ContentSize bytes plus the data header: the ceiling of (content +
// kDataHeaderSize) / PageDataSize, never less than 1, with negative content counted as 0. Content
// of exactly PageDataSize - kDataHeaderSize bytes needs one page; one byte more needs two.
std::int32_t InternalFilePagesFor(std::int64_t ContentSize, std::uint16_t PageDataSize) {
  const std::int64_t n = (std::max<std::int64_t>(ContentSize, 0) + kDataHeaderSize +
                          PageDataSize - 1) / PageDataSize;
  return static_cast<std::int32_t>(std::max<std::int64_t>(n, 1));
}

// --- transacted file ----------------------------------------------------------------

TZDXInternalDBTransactedAccessFile::TZDXInternalDBTransactedAccessFile(
    TZDXDiskPageManager* PageManager, std::uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {}

// FStartPageNo == -1 is the closed state; every operation on content goes through this check
// first.
void TZDXInternalDBTransactedAccessFile::CheckOpened(const char* Operation) const {
  if (FStartPageNo == -1) throw EZDXException(ZDXErrTransactedFileClosed, {Operation});
}

// The start page's ObjectID is its own number, and every later page of the chain carries the same
// value. GetChainPage checks that value, so pages of another chain are refused. FStartPageNo is
// set only after the page is prepared, so a throw on the way leaves the file closed.
void TZDXInternalDBTransactedAccessFile::CreateFile(std::int32_t SessionID) {
  if (FStartPageNo != -1) throw EZDXException(ZDXErrTransactedFileExists, {FStartPageNo});
  TZDXHeldPage page(*LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
  TZDXDiskPageHeader header = page->LoadHeader();
  header.PageType = FPageTypeID;
  header.NextPageNo = -1;
  header.ObjectID = page->PageNo();
  page->StoreHeader(header);
  TZDXInternalFileDataHeader data;
  data.Store(page->PageData());
  page->SetIsDirty(true);
  const std::int32_t no = page->PageNo();
  page.Release();
  FStartPageNo = no;
}

// Reads nothing; -1 keeps the current start page, so a bad number is found only by the first chain
// walk.
void TZDXInternalDBTransactedAccessFile::OpenFile(std::int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
}

// Fetches a page of any type and then checks it against this file: the page type must be
// FPageTypeID and the owner must be FStartPageNo. Hop is the page's position in the chain and is
// reported in the error, as is a negative PageNo. The page leaves the guard only after both checks
// pass, and the caller takes over holding it.
TZDXPage* TZDXInternalDBTransactedAccessFile::GetChainPage(std::int32_t SessionID,
                                                           std::int32_t PageNo, std::int32_t Hop,
                                                           bool SynchronizeAllowed) {
  if (PageNo < 0) throw EZDXException(ZDXErrTransactedFileChain, {Hop});
  TZDXHeldPage page(*LPageManager,
                    LPageManager->GetPage(SessionID, PageNo, ZDXAnyPageType, SynchronizeAllowed));
  const TZDXDiskPageHeader header = page->LoadHeader();
  if (header.PageType != FPageTypeID || header.ObjectID != FStartPageNo)
    throw EZDXException(ZDXErrTransactedFileChain, {Hop});
  return page.Detach();
}

// Follows NextPageNo from FStartPageNo until -1, validating every page through GetChainPage and
// refusing a number seen before with the hop at which it repeats. Fewer than MinPages pages raise
// with the count found. A closed file (-1) yields an empty list.
std::vector<std::int32_t> TZDXInternalDBTransactedAccessFile::Chain(std::int32_t SessionID,
                                                                    bool SynchronizeAllowed,
                                                                    std::int32_t MinPages) {
  std::vector<std::int32_t> pages;
  TVisited visited;
  std::int32_t next = FStartPageNo;
  while (next != -1) {
    const std::int32_t hop = static_cast<std::int32_t>(pages.size());
    if (!visited.Add(next)) throw EZDXException(ZDXErrTransactedFileChain, {hop});
    TZDXHeldPage page(*LPageManager, GetChainPage(SessionID, next, hop, SynchronizeAllowed));
    pages.push_back(next);
    next = page->LoadHeader().NextPageNo;
  }
  if (static_cast<std::int32_t>(pages.size()) < MinPages)
    throw EZDXException(ZDXErrTransactedFileChain, {static_cast<std::int32_t>(pages.size())});
  return pages;
}

// The whole chain is collected and checked before the first RemovePage. A cycle or foreign page
// therefore raises with no page removed, and the file stays open at its start page.
void TZDXInternalDBTransactedAccessFile::DeleteFile(std::int32_t SessionID,
                                                    std::int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  CheckOpened("DeleteFile");
  const std::vector<std::int32_t> pages = Chain(SessionID, true, 1);
  for (const std::int32_t no : pages) LPageManager->RemovePage(SessionID, no);
  FStartPageNo = -1;
}

// Reloaded reports what the page manager says of the first page: whether it was read again from
// the file in this call.
TZDXInternalFileDataHeader TZDXInternalDBTransactedAccessFile::ReadDataHeader(
    std::int32_t SessionID, bool SynchronizeAllowed, bool& Reloaded) {
  TZDXHeldPage page(*LPageManager, GetChainPage(SessionID, FStartPageNo, 0, SynchronizeAllowed));
  Reloaded = page->Reloaded();
  return CheckedDataHeader(page->PageData());
}

// Refuses a header size other than kDataHeaderSize, a negative stored or decoded size, and an
// algorithm value above acaPPM. The error names the start page and the fault.
TZDXInternalFileDataHeader TZDXInternalDBTransactedAccessFile::CheckedDataHeader(
    const std::uint8_t* FirstPageData) const {
  TZDXInternalFileDataHeader data;
  data.Load(FirstPageData);
  const char* fault = nullptr;
  if (data.HeaderSize != kDataHeaderSize)
    fault = "header size";
  else if (data.ContentSize < 0 || data.UncompressedSize < 0)
    fault = "negative size";
  else if (data.CompressionAlgorithm > acaPPM)
    fault = "unknown compression algorithm";
  if (fault != nullptr)
    throw EZDXException(ZDXErrInternalFileHeader, {FStartPageNo, std::string(fault)});
  return data;
}

// Size is the stored byte count and DecompressedSize the content's own length; they are equal only
// for plain content.
void TZDXInternalDBTransactedAccessFile::GetFileSize(std::int32_t SessionID, std::int32_t& Size,
                                                     std::int32_t& DecompressedSize,
                                                     TZDXCompressionAlgorithm& CompressionAlgorithm,
                                                     bool& FileWasChanged,
                                                     bool SyncronizeAllowed) {
  CheckOpened("GetSize");
  const TZDXInternalFileDataHeader data = ReadDataHeader(SessionID, SyncronizeAllowed,
                                                         FileWasChanged);
  Size = data.ContentSize;
  DecompressedSize = data.UncompressedSize;
  CompressionAlgorithm = static_cast<TZDXCompressionAlgorithm>(data.CompressionAlgorithm);
}

// Answers the content's decoded length, not the bytes it takes in the chain.
std::int32_t TZDXInternalDBTransactedAccessFile::GetSize(std::int32_t SessionID) {
  std::int32_t size = 0, decompressed = 0;
  TZDXCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, true);
  return decompressed;
}

// Only the sizes and the chain's length change; content bytes already in kept pages are left as
// they are.
void TZDXInternalDBTransactedAccessFile::SetFileSize(std::int32_t SessionID, std::int32_t NewSize,
                                                     std::int32_t DecompressedSize,
                                                     TZDXCompressionAlgorithm CompressionAlgorithm) {
  CheckOpened("SetSize");
  Resize(SessionID, NewSize, DecompressedSize, CompressionAlgorithm);
}

// Brings the chain to exactly InternalFilePagesFor(NewSize) pages and then rewrites the data
// header. It answers the page numbers in chain order, which WriteFile fills in that order.
std::vector<std::int32_t> TZDXInternalDBTransactedAccessFile::Resize(
    std::int32_t SessionID, std::int32_t NewSize, std::int32_t DecompressedSize,
    TZDXCompressionAlgorithm CompressionAlgorithm) {
  if (NewSize < 0 || DecompressedSize < 0)
    throw EZDXException(ZDXErrInternalFileHeader, {FStartPageNo, std::string("negative size")});
  // The whole chain is walked (and checked) whatever the stored size says, so that
  // pages linked behind an older, smaller size are cut off and released as well.
  std::vector<std::int32_t> pages = Chain(SessionID, true, 1);
  // With PageDataSize 4000, a NewSize of 3990 needs one page when kDataHeaderSize is 10, and 3991
  // needs two.
  const std::int32_t wanted = InternalFilePagesFor(NewSize, LPageManager->PageDataSize());
  const auto have = static_cast<std::int32_t>(pages.size());
  if (wanted > have) {
    // The current tail is held while pages are appended. Each new page takes the start page as
    // owner, is linked from the previous tail, and then becomes the tail itself.
    TZDXHeldPage last(*LPageManager, GetChainPage(SessionID, pages.back(), have - 1, true));
    for (std::int32_t i = have; i < wanted; ++i) {
      TZDXHeldPage added(*LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
      TZDXDiskPageHeader header = added->LoadHeader();
      header.PageType = FPageTypeID;
      header.NextPageNo = -1;
      header.ObjectID = FStartPageNo;
      added->StoreHeader(header);
      added->SetIsDirty(true);
      TZDXDiskPageHeader lastHeader = last->LoadHeader();
      lastHeader.NextPageNo = added->PageNo();
      last->StoreHeader(lastHeader);
      last->SetIsDirty(true);
      pages.push_back(added->PageNo());
      last = std::move(added);
    }
  } else if (wanted < have) {
    {
      // wanted is at least 1, so pages[wanted - 1] exists. The kept tail is unlinked before the
      // pages behind it are removed, so the chain never points at a removed page. The inner scope
      // lets go of it first.
      TZDXHeldPage last(*LPageManager, GetChainPage(SessionID, pages[wanted - 1], wanted - 1, true));
      TZDXDiskPageHeader header = last->LoadHeader();
      header.NextPageNo = -1;
      last->StoreHeader(header);
      last->SetIsDirty(true);
    }
    for (std::int32_t i = wanted; i < have; ++i) LPageManager->RemovePage(SessionID, pages[i]);
    pages.resize(static_cast<std::size_t>(wanted));
  }
  // The start page is fetched again after the resize, and all four header fields are overwritten,
  // so the old values do not matter.
  TZDXHeldPage first(*LPageManager, GetChainPage(SessionID, FStartPageNo, 0, true));
  TZDXInternalFileDataHeader data;
  data.Load(first->PageData());
  data.HeaderSize = kDataHeaderSize;
  data.ContentSize = NewSize;
  data.UncompressedSize = DecompressedSize;
  data.CompressionAlgorithm = CompressionAlgorithm;
  data.Store(first->PageData());
  first->SetIsDirty(true);
  return pages;
}

// Stores Count bytes as the whole new content. Compressed content is produced first, then either
// the single-page path or Resize plus a page-by-page copy writes it.
void TZDXInternalDBTransactedAccessFile::WriteFile(std::int32_t SessionID, const void* Buffer,
                                                   std::int32_t Count,
                                                   TZDXCompressionAlgorithm Algorithm,
                                                   std::uint8_t CompressionMode) {
  CheckOpened("WriteFile");
  // A negative Count is treated as empty content.
  if (Count <= 0) {
    // Nothing to compress: empty content is stored plain (a codec refuses empty input).
    Count = 0;
    Algorithm = acaNone;
  }
  const std::uint8_t* data = static_cast<const std::uint8_t*>(Buffer);
  std::int32_t size = Count;
  TCodecBuffer packed;
  if (Algorithm != acaNone) {
    std::uint8_t* out = nullptr;
    std::int32_t outSize = 0;
    // The output buffer is taken into packed before the result is checked, so it is freed on the
    // throw as well.
    const bool ok = CompressBuffer(Algorithm, CompressionMode, Buffer, Count, out, outSize);
    packed.reset(out);
    if (!ok) throw EZDXException(ZDXErrTransactedFileCompress);
    data = packed.get();
    size = outSize;
  }
  const std::int32_t dataSize = LPageManager->PageDataSize();
  // The fast path applies only when the stored bytes fit one page and the chain already has a
  // single page. A longer chain goes through Resize, which cuts it back to one page.
  if (InternalFilePagesFor(size, static_cast<std::uint16_t>(dataSize)) == 1) {
    // Content that fits the start page of a one-page chain (the counters written at
    // every change): the sizes and the content go into that page in one visit.
    TZDXHeldPage first(*LPageManager, GetChainPage(SessionID, FStartPageNo, 0, true));
    if (first->LoadHeader().NextPageNo == -1) {
      TZDXInternalFileDataHeader header;
      header.Load(first->PageData());
      header.HeaderSize = kDataHeaderSize;
      header.ContentSize = size;
      // ContentSize counts the stored (possibly compressed) bytes and UncompressedSize the
      // caller's Count, so the two differ whenever a codec ran.
      header.UncompressedSize = Count;
      header.CompressionAlgorithm = static_cast<std::uint8_t>(Algorithm);
      header.Store(first->PageData());
      if (size > 0)
        std::memcpy(first->PageData() + kDataHeaderSize, data, static_cast<std::size_t>(size));
      first->SetIsDirty(true);
      return;
    }
  }
  // Resize has already written the header, so only content is copied here; pages past the stored
  // size stay untouched.
  const std::vector<std::int32_t> pages = Resize(SessionID, size, Count, Algorithm);
  std::int32_t done = 0;
  // The first page takes PageDataSize - kDataHeaderSize bytes after the header, and every later
  // page a full PageDataSize, until size bytes are copied.
  for (std::size_t i = 0; i < pages.size() && done < size; ++i) {
    TZDXHeldPage page(*LPageManager,
                      GetChainPage(SessionID, pages[i], static_cast<std::int32_t>(i), true));
    const std::int32_t offset = i == 0 ? kDataHeaderSize : 0;
    const std::int32_t n = std::min(dataSize - offset, size - done);
    std::memcpy(page->PageData() + offset, data + done, static_cast<std::size_t>(n));
    page->SetIsDirty(true);
    done += n;
  }
}

// Copies the first Count bytes of content. Asking for more than UncompressedSize raises.
// Compressed content is decoded whole, and only its first Count bytes are copied.
void TZDXInternalDBTransactedAccessFile::ReadFile(std::int32_t SessionID, void* Buffer,
                                                  std::int32_t Count, bool SynchronizeAllowed) {
  CheckOpened("ReadFile");
  if (Count <= 0) return;
  bool changed = false;
  const TZDXInternalFileDataHeader header = ReadDataHeader(SessionID, SynchronizeAllowed, changed);
  if (header.UncompressedSize < Count)
    throw EZDXException(ZDXErrTransactedFileRead, {header.UncompressedSize, Count});
  if (header.CompressionAlgorithm != acaNone) {
    const std::vector<std::uint8_t> content = Decompressed(SessionID, SynchronizeAllowed, header);
    std::memcpy(Buffer, content.data(), static_cast<std::size_t>(Count));
    return;
  }
  // Only the stored bytes are content: a header whose sizes disagree (a repaired start
  // page keeps its old UncompressedSize) reads no bytes from behind the stored size.
  if (Count > header.ContentSize)
    throw EZDXException(ZDXErrTransactedFileShortRead,
                        {Count, header.ContentSize, header.ContentSize, Count});
  ReadStored(SessionID, SynchronizeAllowed, header, StoredChain(SessionID, SynchronizeAllowed, header),
             static_cast<std::uint8_t*>(Buffer), Count);
}

// Answers false, reading nothing more, when the content is negative or longer than MaxCount. Plain
// content is measured by ContentSize and compressed content by UncompressedSize.
bool TZDXInternalDBTransactedAccessFile::ReadWholeFile(std::int32_t SessionID, std::int32_t MaxCount,
                                                       std::vector<std::uint8_t>& Content,
                                                       bool& FileWasChanged, bool SynchronizeAllowed) {
  CheckOpened("GetSize");
  TZDXHeldPage first(*LPageManager, GetChainPage(SessionID, FStartPageNo, 0, SynchronizeAllowed));
  FileWasChanged = first->Reloaded();
  const TZDXInternalFileDataHeader header = CheckedDataHeader(first->PageData());
  const bool plain = header.CompressionAlgorithm == acaNone;
  const std::int32_t count = plain ? header.ContentSize : header.UncompressedSize;
  if (count < 0 || count > MaxCount) return false;
  // ReadFile reads nothing for no bytes, and refuses a plain content whose header
  // claims fewer bytes than it stores: that refusal stays its own.
  if (count == 0) {
    Content.clear();
    return true;
  }
  // This path is taken only where ReadFile would also succeed. UncompressedSize >= count passes
  // ReadFile's first check, and count equals ContentSize, its second. A one-page chain is then
  // read from the page already held.
  if (plain && header.UncompressedSize >= count && first->LoadHeader().NextPageNo == -1) {
    CheckContentFits(header, 1);
    const std::uint8_t* stored = first->PageData() + kDataHeaderSize;
    Content.assign(stored, stored + count);
    return true;
  }
  // The first page is let go before ReadFile, which fetches it again through the chain.
  first.Release();
  Content.assign(static_cast<std::size_t>(count), 0);
  ReadFile(SessionID, Content.data(), count, FileWasChanged);
  return true;
}

// Walks the whole chain and checks that ContentSize fits its pages before any caller sizes a
// buffer from that header.
std::vector<std::int32_t> TZDXInternalDBTransactedAccessFile::StoredChain(
    std::int32_t SessionID, bool SynchronizeAllowed, const TZDXInternalFileDataHeader& Header) {
  std::vector<std::int32_t> pages = Chain(SessionID, SynchronizeAllowed, 1);
  CheckContentFits(Header, pages.size());
  return pages;
}

// Copies Count stored bytes in chain order, skipping the data header on the first page. A chain
// that runs out before Count bytes raises a short read with how many were copied.
void TZDXInternalDBTransactedAccessFile::ReadStored(std::int32_t SessionID,
                                                    bool SynchronizeAllowed,
                                                    const TZDXInternalFileDataHeader& Header,
                                                    const std::vector<std::int32_t>& Pages,
                                                    std::uint8_t* Target, std::int32_t Count) {
  const std::int32_t dataSize = LPageManager->PageDataSize();
  std::int32_t done = 0;
  for (std::size_t i = 0; i < Pages.size() && done < Count; ++i) {
    TZDXHeldPage page(*LPageManager, GetChainPage(SessionID, Pages[i],
                                                  static_cast<std::int32_t>(i), SynchronizeAllowed));
    const std::int32_t offset = i == 0 ? kDataHeaderSize : 0;
    const std::int32_t n = std::min(dataSize - offset, Count - done);
    std::memcpy(Target + done, page->PageData() + offset, static_cast<std::size_t>(n));
    done += n;
  }
  if (done < Count)
    throw EZDXException(ZDXErrTransactedFileShortRead, {Count, Header.ContentSize, done, Count});
}

namespace {

// Wraps a reason text in the decompression error.
EZDXException DecompressRefused(const std::string& Reason) {
  return EZDXException(ZDXErrTransactedFileDecompress, {Reason});
}

// Allocation failure while decoding is reported as a decompression refusal naming the claimed
// size.
EZDXException NoMemoryFor(const TZDXInternalFileDataHeader& Header) {
  return DecompressRefused("out of memory for " + std::to_string(Header.UncompressedSize) + " bytes");
}

}  // namespace

// For acaZLIB, a ContentSize of 10 allows an UncompressedSize of at most 10320; a header claiming
// 20000 raises before any page is read.
void TZDXInternalDBTransactedAccessFile::CheckUncompressedClaim(
    const TZDXInternalFileDataHeader& Header) const {
  // The claimed size is only believed as far as the stored bytes can decode to it: the
  // codec's greatest ratio bounds it, and the output buffer grows with what is really
  // decoded, so a damaged header costs no memory the content does not decode to.
  const auto algorithm = static_cast<TZDXCompressionAlgorithm>(Header.CompressionAlgorithm);
  if (static_cast<std::int64_t>(Header.UncompressedSize) >
      MaxDecompressedSize(algorithm, Header.ContentSize))
    throw EZDXException(ZDXErrInternalFileHeader,
                        {FStartPageNo, std::string("uncompressed size beyond its content")});
}

// The claim is checked, then the chain: StoredChain proves ContentSize fits the pages, so the
// buffer allocated next is no larger than the chain can hold.
std::vector<std::uint8_t> TZDXInternalDBTransactedAccessFile::Decompressed(
    std::int32_t SessionID, bool SynchronizeAllowed, const TZDXInternalFileDataHeader& Header) {
  CheckUncompressedClaim(Header);
  const std::vector<std::int32_t> pages = StoredChain(SessionID, SynchronizeAllowed, Header);
  std::vector<std::uint8_t> stored;
  try {
    stored.resize(static_cast<std::size_t>(Header.ContentSize));
  } catch (const std::bad_alloc&) {
    throw NoMemoryFor(Header);
  }
  ReadStored(SessionID, SynchronizeAllowed, Header, pages, stored.data(), Header.ContentSize);
  return Decoded(Header, stored);
}

// A cached decoding of the same algorithm and stored bytes is used only when its length equals the
// claimed size. Otherwise the codec runs, and only a result of exactly UncompressedSize bytes is
// accepted and remembered.
std::vector<std::uint8_t> TZDXInternalDBTransactedAccessFile::Decoded(
    const TZDXInternalFileDataHeader& Header, std::span<const std::uint8_t> Stored) {
  const auto algorithm = static_cast<TZDXCompressionAlgorithm>(Header.CompressionAlgorithm);
  try {
    std::optional<std::vector<std::uint8_t>> known =
        ZDXDecompressedContentCache().Find(Header.CompressionAlgorithm, Stored);
    if (known && known->size() == static_cast<std::size_t>(Header.UncompressedSize))
      return std::move(*known);
    std::uint8_t* out = nullptr;
    std::int32_t outSize = 0;
    // One byte more than claimed is allowed, so that content longer than its header
    // says is told apart from content exactly as long.
    const std::int32_t limit = Header.UncompressedSize == INT32_MAX ? INT32_MAX
                                                                    : Header.UncompressedSize + 1;
    // Compressed content of zero stored bytes is refused without calling the codec. Its reason
    // then reads decompressed 0 bytes, expected N.
    const bool ok = Header.ContentSize > 0 &&
                    DecompressBufferAtMost(algorithm, Stored.data(), Header.ContentSize, limit,
                                           out, outSize);
    const TCodecBuffer plain(out);
    // A claim of 100 gives a limit of 101. A content that decodes to 101 bytes is thus caught as
    // too long rather than cut to 100.
    if (!ok || outSize != Header.UncompressedSize) {
      std::string reason;
      // The codec's own error text is asked for only when the codec ran and failed; a size
      // mismatch gets the numeric reason.
      if (!ok && Header.ContentSize > 0) GetCompressionErrorText(reason);
      if (reason.empty())
        reason = "decompressed " + std::to_string(outSize) + " bytes, expected " +
                 std::to_string(Header.UncompressedSize);
      throw DecompressRefused(reason);
    }
    std::vector<std::uint8_t> content(plain.get(), plain.get() + outSize);
    ZDXDecompressedContentCache().Remember(Header.CompressionAlgorithm, Stored, content);
    return content;
  } catch (const std::bad_alloc&) {
    throw NoMemoryFor(Header);
  }
}

// The room in Pages pages is Pages x PageDataSize - kDataHeaderSize. For one page of 4000 data
// bytes and a 10-byte header, a ContentSize of 3991 raises size beyond its pages.
void TZDXInternalDBTransactedAccessFile::CheckContentFits(const TZDXInternalFileDataHeader& Header,
                                                          std::size_t Pages) const {
  const std::int64_t room =
      static_cast<std::int64_t>(Pages) * LPageManager->PageDataSize() - kDataHeaderSize;
  if (Header.ContentSize > room)
    throw EZDXException(ZDXErrInternalFileHeader,
                        {FStartPageNo, std::string("size beyond its pages")});
}

// The content decoded, not the stored bytes; a thin wrapper over the overload below.
std::vector<std::uint8_t> TZDXInternalDBTransactedAccessFile::ReadAll(std::int32_t SessionID,
                                                                      bool SynchronizeAllowed) {
  std::vector<std::uint8_t> content;
  ReadAll(SessionID, SynchronizeAllowed, content);
  return content;
}

// The image is read first, then decoded from memory, so decoding happens with no page held.
void TZDXInternalDBTransactedAccessFile::ReadAll(std::int32_t SessionID, bool SynchronizeAllowed,
                                                 std::vector<std::uint8_t>& Content) {
  std::vector<std::uint8_t> image;
  ReadImage(SessionID, SynchronizeAllowed, image);
  Content = ContentOfImage(image);
}

// The image is the data header's bytes followed by the stored content exactly as stored,
// compressed or not.
void TZDXInternalDBTransactedAccessFile::ReadImage(std::int32_t SessionID, bool SynchronizeAllowed,
                                                   std::vector<std::uint8_t>& Image) {
  CheckOpened("ReadFile");
  // The first page, brought up to date once, is held while the header, the chain and
  // the content are read from it: a held page is not synchronized again, so its state
  // is read from the file once rather than for each of them, and all three come from
  // one image of it. Content of a one-page chain (a table's definitions, the table
  // list) is read from that page in hand; a longer chain is walked and checked first.
  const TZDXHeldPage first(*LPageManager, GetChainPage(SessionID, FStartPageNo, 0, SynchronizeAllowed));
  const TZDXInternalFileDataHeader header = CheckedDataHeader(first->PageData());
  const bool compressed = header.CompressionAlgorithm != acaNone;
  // For compressed content, the claimed size is bounded by the stored size. For plain content, a
  // decoded size above the stored size is refused here, so ContentOfImage never copies past the
  // stored bytes.
  if (compressed) {
    CheckUncompressedClaim(header);
  } else if (header.UncompressedSize > header.ContentSize) {
    // Plain content cannot be longer than what is stored.
    throw EZDXException(ZDXErrTransactedFileShortRead,
                        {header.UncompressedSize, header.ContentSize, header.ContentSize,
                         header.UncompressedSize});
  }
  // What is stored is checked against the chain's pages before anything is allocated
  // for it.
  std::vector<std::int32_t> pages;
  if (first->LoadHeader().NextPageNo == -1) {
    CheckContentFits(header, 1);
  } else {
    pages = StoredChain(SessionID, SynchronizeAllowed, header);
  }
  const auto size = static_cast<std::size_t>(kDataHeaderSize) + static_cast<std::size_t>(header.ContentSize);
  // A one-page chain's image is copied straight out of the held page, after CheckContentFits
  // proved the range lies within it.
  if (pages.empty()) {
    Image.assign(first->PageData(), first->PageData() + size);
    return;
  }
  // Failure to allocate a compressed content's image is reported as a decompression refusal; for
  // plain content the bad_alloc itself goes on.
  try {
    Image.resize(size);
  } catch (const std::bad_alloc&) {
    if (compressed) throw NoMemoryFor(header);
    throw;
  }
  // The header bytes come from the held first page; only the stored content is read through the
  // chain.
  std::memcpy(Image.data(), first->PageData(), kDataHeaderSize);
  if (header.ContentSize > 0)
    ReadStored(SessionID, SynchronizeAllowed, header, pages, Image.data() + kDataHeaderSize,
               header.ContentSize);
}

// Plain content is the first UncompressedSize stored bytes of the image. Compressed content goes
// through Decoded, so a repeat image is served from the decoded-content cache.
std::vector<std::uint8_t> TZDXInternalDBTransactedAccessFile::ContentOfImage(
    std::span<const std::uint8_t> Image) {
  TZDXInternalFileDataHeader header;
  header.Load(Image.data());
  const std::uint8_t* stored = Image.data() + kDataHeaderSize;
  if (header.CompressionAlgorithm == acaNone) return {stored, stored + header.UncompressedSize};
  return Decoded(header, {stored, static_cast<std::size_t>(header.ContentSize)});
}

// Rewrites the start page's page header and data header in place, marking the file empty and plain
// while keeping the stored UncompressedSize. The page is fetched with CRC errors ignored, so a
// page with a failing checksum can still be reset. The previous setting is put back whether the
// fetch succeeds or throws.
void TZDXInternalDBTransactedAccessFile::InitFileHeader(std::int32_t SessionID) {
  if (FStartPageNo == -1) throw EZDXException(ZDXErrTransactedFileInvalidPageNo);
  const bool was = LPageManager->IgnoreCRCErrors();
  LPageManager->SetIgnoreCRCErrors(true);
  TZDXPage* raw = nullptr;
  try {
    raw = LPageManager->GetPage(SessionID, FStartPageNo, ZDXAnyPageType, true);
  } catch (...) {
    LPageManager->SetIgnoreCRCErrors(was);
    throw;
  }
  LPageManager->SetIgnoreCRCErrors(was);
  TZDXHeldPage page(*LPageManager, raw);
  TZDXInternalFileDataHeader data;
  data.Load(page->PageData());
  page->InitHeader();
  TZDXDiskPageHeader header = page->LoadHeader();
  header.PageType = FPageTypeID;
  header.ObjectID = FStartPageNo;
  page->StoreHeader(header);
  data.HeaderSize = kDataHeaderSize;
  data.ContentSize = 0;
  data.CompressionAlgorithm = acaNone;
  data.Store(page->PageData());
}

// The whole-file lock is byte 0 of the start page, through the page manager's byte locks.
bool TZDXInternalDBTransactedAccessFile::LockFile() {
  CheckOpened("LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TZDXInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// --- direct file --------------------------------------------------------------------

TZDXInternalDBDirectAccessFile::TZDXInternalDBDirectAccessFile(TZDXDiskPageManager* PageManager,
                                                               std::uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {
  // Capacity for the page list, which OpenFile and CreateFile replace whole.
  FFilePages.reserve(100);
}

void TZDXInternalDBDirectAccessFile::CheckOpened(const char* Operation) const {
  if (FStartPageNo == -1) throw EZDXException(ZDXErrDirectFileClosed, {Operation});
}

// All pages are added under the system session with encryption turned off before any is linked.
// Each page then takes the first page's number as owner and the next page's number as link. A
// negative Size is treated as 0.
void TZDXInternalDBDirectAccessFile::CreateFile(std::int32_t Size) {
  if (FStartPageNo != -1) throw EZDXException(ZDXErrDirectFileExists, {FStartPageNo});
  if (Size < 0) Size = 0;
  const std::int32_t count = InternalFilePagesFor(Size, LPageManager->PageDataSize());
  std::vector<TZDXHeldPage> pages;
  pages.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    pages.emplace_back(*LPageManager, LPageManager->AddPage(ZDXSystemSessionID, FPageTypeID));
    pages.back()->SetEncryptionEnabled(false);
  }
  const std::int32_t start = pages.front()->PageNo();
  std::vector<std::int32_t> numbers;
  for (std::int32_t i = 0; i < count; ++i) {
    TZDXPage& page = *pages[static_cast<std::size_t>(i)].get();
    TZDXDiskPageHeader header = page.LoadHeader();
    header.PageType = FPageTypeID;
    header.ObjectID = start;
    header.NextPageNo = i + 1 < count ? pages[static_cast<std::size_t>(i) + 1]->PageNo() : -1;
    page.StoreHeader(header);
    page.SetIsDirty(true);
    numbers.push_back(page.PageNo());
  }
  TZDXInternalFileDataHeader data;
  data.ContentSize = Size;
  // Only ContentSize is set on the stored data header; the other fields keep the values a default
  // TZDXInternalFileDataHeader has.
  data.Store(pages.front()->PageData());
  // Holds on all pages are given up before the file's state is set from the numbers collected.
  pages.clear();
  FStartPageNo = start;
  FFileSize = Size;
  FFilePages = std::move(numbers);
}

// Reads only the data header bytes just behind the page header, without holding the page. Every
// call reads the file, so the result may differ from the FFileSize taken at open.
std::int32_t TZDXInternalDBDirectAccessFile::ReadSizeAt(std::int32_t StartPageNo) {
  std::uint8_t raw[kDataHeaderSize];
  LPageManager->ReadPageRegion(raw, StartPageNo, ZDXDiskPageHeaderSize, kDataHeaderSize);
  TZDXInternalFileDataHeader data;
  data.Load(raw);
  if (data.HeaderSize != kDataHeaderSize || data.ContentSize < 0)
    throw EZDXException(ZDXErrInternalFileHeader,
                        {StartPageNo, std::string(data.HeaderSize != kDataHeaderSize
                                                      ? "header size"
                                                      : "negative size")});
  return data.ContentSize;
}

// Pages < 0 walks until NextPageNo is -1; otherwise exactly Pages pages are read, and a chain
// ending sooner raises chain ends early. Only each page's header region is read. A page of another
// type raises its own page-type error, and a page owned by another start page raises page of
// another structure.
std::vector<std::int32_t> TZDXInternalDBDirectAccessFile::ReadChain(std::int32_t StartPageNo,
                                                                    std::int32_t Pages) {
  std::vector<std::int32_t> pages;
  TVisited visited;
  std::int32_t next = StartPageNo;
  const auto damaged = [&](std::int32_t PageNo, const char* Why) {
    return EZDXException(ZDXErrDirectFileChain, {StartPageNo, PageNo, std::string(Why)});
  };
  // With a page count given, the walk stops at that count even if the chain goes on; pages behind
  // it are neither read nor listed.
  while (Pages < 0 || static_cast<std::int32_t>(pages.size()) < Pages) {
    if (next == -1) {
      if (Pages < 0) break;
      throw damaged(pages.back(), "chain ends early");
    }
    if (next < 0) throw damaged(next, "invalid page number");
    if (!visited.Add(next)) throw damaged(next, "cycle");
    std::uint8_t raw[ZDXDiskPageHeaderSize];
    LPageManager->ReadPageRegion(raw, next, 0, ZDXDiskPageHeaderSize);
    TZDXDiskPageHeader header;
    header.Load(raw);
    if (header.PageType != FPageTypeID)
      throw EZDXException(ZDXErrDirectFilePageType,
                          {static_cast<std::int32_t>(header.PageType),
                           static_cast<std::int32_t>(FPageTypeID)});
    if (header.ObjectID != StartPageNo) throw damaged(next, "page of another structure");
    pages.push_back(next);
    next = header.NextPageNo;
  }
  return pages;
}

// The chain is read for exactly as many pages as the stored size needs. Any failure, including a
// bad start page, closes the object, so it is never left open with a size and a page list that do
// not match.
void TZDXInternalDBDirectAccessFile::OpenFile(std::int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  CheckOpened("OpenFile");
  try {
    const std::int32_t size = ReadSizeAt(FStartPageNo);
    FFilePages = ReadChain(FStartPageNo, InternalFilePagesFor(size, LPageManager->PageDataSize()));
    FFileSize = size;
  } catch (...) {
    CloseFile();
    throw;
  }
}

// Forgets the open file only in memory; nothing in the database changes.
void TZDXInternalDBDirectAccessFile::CloseFile() {
  FStartPageNo = -1;
  FFileSize = 0;
  FFilePages.clear();
}

// The whole chain, however long, is collected and checked before the first RemovePage, so a
// damaged chain raises with no page removed.
void TZDXInternalDBDirectAccessFile::DeleteFile(std::int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  CheckOpened("DeleteFile");
  const std::vector<std::int32_t> pages = ReadChain(FStartPageNo, -1);
  for (const std::int32_t no : pages) LPageManager->RemovePage(ZDXSystemSessionID, no);
  CloseFile();
}

// Reads the size from the start page on each call, not the FFileSize remembered at open.
std::int32_t TZDXInternalDBDirectAccessFile::GetSize() {
  CheckOpened("GetSize");
  return ReadSizeAt(FStartPageNo);
}

// Maps content position P to a page of FFilePages and a byte offset from the start of that page
// image, past the page header. With PageDataSize 4000 and a 10-byte data header, P = 3990 lands at
// offset ZDXDiskPageHeaderSize of the second page. Inclusive admits P == FFileSize, one past the
// last byte.
void TZDXInternalDBDirectAccessFile::Seek(std::int32_t P, std::int32_t& PageNo,
                                          std::uint16_t& Offset, bool Inclusive) const {
  const bool outside = P < 0 || P > FFileSize || (!Inclusive && P == FFileSize);
  const std::int64_t index = (std::int64_t{P} + kDataHeaderSize) / LPageManager->PageDataSize();
  if (outside || index >= static_cast<std::int64_t>(FFilePages.size()))
    throw EZDXException(ZDXErrDirectFileSeek, {FFileSize, P});
  PageNo = FFilePages[static_cast<std::size_t>(index)];
  Offset = static_cast<std::uint16_t>((P + kDataHeaderSize) % LPageManager->PageDataSize() +
                                      ZDXDiskPageHeaderSize);
}

// Bounds are checked against FFileSize as of open. Each step reads from the mapped offset up to
// PageSize, so each page of the range costs one ReadPageRegion.
void TZDXInternalDBDirectAccessFile::ReadBuffer(void* Buffer, std::int32_t Count,
                                                std::int32_t Position) {
  CheckOpened("DirectReadBuffer");
  if (Count <= 0) return;
  if (Position < 0 || std::int64_t{Position} + Count > FFileSize)
    throw EZDXException(ZDXErrDirectFileSeek, {FFileSize, Position});
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int32_t done = 0;
  while (done < Count) {
    std::int32_t page = 0;
    std::uint16_t offset = 0;
    Seek(Position + done, page, offset, false);
    const std::int32_t n = std::min<std::int32_t>(LPageManager->PageSize() - offset, Count - done);
    LPageManager->ReadPageRegion(out + done, page, offset, static_cast<std::uint16_t>(n));
    done += n;
  }
}

// The write must fit both the size stored now and the size remembered at open, so the smaller of
// the two bounds the range.
void TZDXInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, std::int32_t Count,
                                                 std::int32_t Position) {
  CheckOpened("DirectWriteBuffer");
  if (Count <= 0) return;
  const std::int32_t size = ReadSizeAt(FStartPageNo);
  if (Position < 0 || std::int64_t{Position} + Count > size || std::int64_t{Position} + Count > FFileSize)
    throw EZDXException(ZDXErrDirectFileWriteAfterEnd, {size, Position, Count});
  // Same page-by-page split as ReadBuffer, writing each piece with WritePageRegion.
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  std::int32_t done = 0;
  while (done < Count) {
    std::int32_t page = 0;
    std::uint16_t offset = 0;
    Seek(Position + done, page, offset, false);
    const std::int32_t n = std::min<std::int32_t>(LPageManager->PageSize() - offset, Count - done);
    LPageManager->WritePageRegion(in + done, page, offset, static_cast<std::uint16_t>(n));
    done += n;
  }
}

bool TZDXInternalDBDirectAccessFile::LockFile() {
  CheckOpened("LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TZDXInternalDBDirectAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// Asks about the same byte 0 of the start page that LockFile takes.
bool TZDXInternalDBDirectAccessFile::IsFileLocked() {
  CheckOpened("IsFileLocked");
  return LPageManager->IsPageByteLocked(FStartPageNo, 0);
}

// Locks the page byte that content byte ByteNo maps to; ByteNo must lie below FFileSize, as Seek
// is called without Inclusive.
bool TZDXInternalDBDirectAccessFile::LockByte(std::int32_t ByteNo) {
  CheckOpened("LockByte");
  std::int32_t page = 0;
  std::uint16_t offset = 0;
  Seek(ByteNo, page, offset, false);
  return LPageManager->LockPageByte(page, offset);
}

// Releases the page byte that LockByte takes for the same ByteNo.
bool TZDXInternalDBDirectAccessFile::UnlockByte(std::int32_t ByteNo) {
  CheckOpened("UnlockByte");
  std::int32_t page = 0;
  std::uint16_t offset = 0;
  Seek(ByteNo, page, offset, false);
  return LPageManager->UnlockPageByte(page, offset);
}

// Asks about the page byte that ByteNo maps to, without taking it.
bool TZDXInternalDBDirectAccessFile::IsByteLocked(std::int32_t ByteNo) {
  CheckOpened("IsByteLocked");
  std::int32_t page = 0;
  std::uint16_t offset = 0;
  Seek(ByteNo, page, offset, false);
  return LPageManager->IsPageByteLocked(page, offset);
}

// Asks the page manager in one call whether the whole-file byte and up to 15 content regions are
// unlocked. It answers false without asking when more than 15 regions are given or any region does
// not lie wholly in the start page. Regions of zero or negative length are skipped.
bool TZDXInternalDBDirectAccessFile::FreeOfLocksInOneLook(const os::TLockRange* Regions, std::size_t Count,
                                                          bool WithTablesByte) {
  CheckOpened("FreeOfLocksInOneLook");
  constexpr std::size_t kMost = 15;
  if (Count > kMost) return false;
  std::array<os::TLockRange, kMost + 1> inPage{};
  inPage[0] = {0, 1};  // the whole-file lock
  std::size_t n = 1;
  for (std::size_t i = 0; i < Count; ++i) {
    if (Regions[i].Count <= 0) continue;
    std::int32_t first = 0, last = 0;
    std::uint16_t firstOffset = 0, lastOffset = 0;
    Seek(static_cast<std::int32_t>(Regions[i].Offset), first, firstOffset, false);
    Seek(static_cast<std::int32_t>(Regions[i].Offset + Regions[i].Count - 1), last, lastOffset, false);
    if (first != FStartPageNo || last != FStartPageNo) return false;
    // Region offsets are page offsets from Seek, past the page header, in the same terms as the
    // whole-file lock at offset 0.
    inPage[n++] = {firstOffset, Regions[i].Count};
  }
  return LPageManager->PageRegionsFreeInOneLook(FStartPageNo, inPage.data(), n, WithTablesByte);
}

// Walks the range page by page and answers true at the first page region the page manager reports
// locked; an empty range is never locked.
bool TZDXInternalDBDirectAccessFile::IsRegionLocked(std::int32_t ByteNo, std::int32_t ByteCount) {
  CheckOpened("IsRegionLocked");
  if (ByteCount <= 0) return false;
  std::int32_t done = 0;
  while (done < ByteCount) {
    std::int32_t page = 0;
    std::uint16_t offset = 0;
    Seek(ByteNo + done, page, offset, false);
    const std::int32_t n = std::min<std::int32_t>(LPageManager->PageSize() - offset, ByteCount - done);
    if (LPageManager->IsPageRegionLocked(page, offset, static_cast<std::uint16_t>(n))) return true;
    done += n;
  }
  return false;
}
