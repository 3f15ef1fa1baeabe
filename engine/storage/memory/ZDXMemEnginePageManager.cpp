// TZDXMemoryPageManager: index pages of an in-memory table as 4096-byte blocks.
#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace {

// Size of every block; with a header size of 0 the whole block is page data, and LoadFromStream
// refuses a stream saved with any other size.
constexpr std::uint16_t MemPageSize = 4096;

// Allocates one page-sized block. SaveToStream also writes such a block for numbers that have no
// block of their own.
std::uint8_t* NewBlock() {
  return MemoryManager.AllocMemAs<std::uint8_t>(MemPageSize);
}

}  // namespace

// These three values go into the saved head, and LoadFromStream only accepts a page size of 4096
// with a header size of 0.
TZDXMemoryPageManager::TZDXMemoryPageManager() {
  FPageSize = MemPageSize;
  FPageHeaderSize = 0;
  FPageDataSize = MemPageSize;
}

// Frees each block still held, skipping null entries, with the variant that does not raise.
TZDXMemoryPageManager::~TZDXMemoryPageManager() {
  for (std::uint8_t*& block : FDataPtrs)
    if (block != nullptr) MemoryManager.FreeAndNillMemNoThrow(block);
}

// Picks a page number and makes sure a block exists for it. It gives the page a private buffer
// only if the page has none, marks the number in the map, and bumps the counters. Every allocation
// comes before the map is touched.
void TZDXMemoryPageManager::InternalAddPage(TZDXPage& aPage) {
  // Runs before any state changes, so a failure it raises leaves the manager untouched.
  if (FaultHook) FaultHook();
  std::int32_t no = -1;
  // A clear bit inside the map gives a number that was never used or was released by
  // InternalRemovePage.
  if (!FAllocatedPageMap.FindBit(false, no)) {
    // With every bit set, the next fresh number follows the highest one ever given: with 8 bits
    // all set, LastAllocatedPageNo 7 and FAllocateBy 8, no becomes 8 and the map grows to 16 bits.
    no = FAllocatedPageCount == 0 ? 0 : LastAllocatedPageNo + 1;
    if (no >= FAllocatedPageCount) {
      FAllocatedPageMap.SetSize(FAllocatedPageCount + FAllocateBy);
      FAllocatedPageCount += FAllocateBy;
    }
  }
  if (no < FPageCount && FAllocatedPageMap.GetBit(no)) throw EZDXException(ZDXErrMemPageInUse);
  // The page's own buffer is taken before anything is marked, so a failure
  // leaves the manager as it was. A buffer the cache lent (a zeroed spare) is the
  // page's already: replacing it would lose it.
  std::uint8_t* buffer = aPage.PageBuffer() == nullptr ? NewBlock() : nullptr;
  try {
    // Each new entry gets its own block at once. For example, with 8 entries, FAllocateBy 8 and no
    // 8, length is max(9, 16) = 16, so 8 blocks are appended.
    if (no >= static_cast<std::int32_t>(FDataPtrs.size())) {
      const std::size_t length =
          std::max<std::size_t>(static_cast<std::size_t>(no) + 1, FDataPtrs.size() + FAllocateBy);
      FDataPtrs.reserve(length);
      while (FDataPtrs.size() < length) FDataPtrs.push_back(NewBlock());
    }
  } catch (...) {
    // Only the page's own buffer taken above is freed here; blocks already appended stay in
    // FDataPtrs and are freed by the destructor.
    if (buffer != nullptr) MemoryManager.FreeAndNillMem(buffer);
    throw;
  }
  FAllocatedPageMap.SetBit(no, true);
  ++FPageCount;
  // LastAllocatedPageNo only ever grows, and it decides the next fresh number when the map has no
  // clear bit.
  LastAllocatedPageNo = std::max(LastAllocatedPageNo, no);
  aPage.SetPageNo(no);
  if (buffer != nullptr) {
    aPage.SetPageBuffer(buffer);
    aPage.SetOwnBuffer(true);
  }
}

// Numbers outside the map or not marked are ignored, so removing the same page twice lowers
// FPageCount only once. The block stays in FDataPtrs for the next page given that number, and
// LastAllocatedPageNo is not lowered.
void TZDXMemoryPageManager::InternalRemovePage(std::int32_t PageNo) {
  if (PageNo < 0 || PageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
  // A number handed out again starts from zeros, as a new page of the disk does.
  std::memset(FDataPtrs[static_cast<std::size_t>(PageNo)], 0, MemPageSize);
}

// The page always receives a fresh copy, never the stored block, so its changes reach storage only
// through InternalWritePage. Failures raise, so the result is always true.
bool TZDXMemoryPageManager::InternalReadPage(TZDXPage& aPage) {
  const std::int32_t no = aPage.PageNo();
  if (no < 0 || no >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(no))
    throw EZDXException(ZDXErrMemPageReadReleased);
  if (FaultHook) FaultHook();
  // The copy is made before the page's old buffer is freed, so a failed allocation leaves the page
  // as it was.
  std::uint8_t* copy = NewBlock();
  std::memcpy(copy, FDataPtrs[static_cast<std::size_t>(no)], MemPageSize);
  aPage.FreeAndNilPageBuffer();
  aPage.SetPageBuffer(copy);
  aPage.SetOwnBuffer(true);
  return true;
}

void TZDXMemoryPageManager::InternalWritePage(TZDXPage& aPage) {
  const std::int32_t no = aPage.PageNo();
  if (no < 0 || no >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(no))
    throw EZDXException(ZDXErrMemPageWriteReleased);
  std::uint8_t* block = FDataPtrs[static_cast<std::size_t>(no)];
  // A page whose buffer is the stored block itself needs no copy, and copying a block onto itself
  // would be an overlapping memcpy.
  if (aPage.PageBuffer() != block) std::memcpy(block, aPage.PageBuffer(), MemPageSize);
}

// Writes a 20-byte little-endian head (allocated count, last number, allocate-by step, page size,
// header size, page count), then the allocation map, then FAllocatedPageCount blocks of FPageSize
// bytes each. Each head field is written on its own, so a failed write is reported with that
// field's own error code.
void TZDXMemoryPageManager::SaveToStream(rtl::TStream& Stream) {
  std::uint8_t head[20];
  rtl::WriteLE<std::int32_t>(head, FAllocatedPageCount);
  rtl::WriteLE<std::int32_t>(head + 4, LastAllocatedPageNo);
  rtl::WriteLE<std::int32_t>(head + 8, FAllocateBy);
  rtl::WriteLE<std::uint16_t>(head + 12, FPageSize);
  rtl::WriteLE<std::uint16_t>(head + 14, FPageHeaderSize);
  rtl::WriteLE<std::int32_t>(head + 16, FPageCount);
  WriteStreamChecked(head, 4, Stream, ZDXErrMemStoreWriteHead1.Code);
  WriteStreamChecked(head + 4, 4, Stream, ZDXErrMemStoreWriteHead2.Code);
  WriteStreamChecked(head + 8, 4, Stream, ZDXErrMemStoreWriteHead3.Code);
  WriteStreamChecked(head + 12, 2, Stream, ZDXErrMemStoreWriteHead4.Code);
  WriteStreamChecked(head + 14, 2, Stream, ZDXErrMemStoreWriteHead5.Code);
  WriteStreamChecked(head + 16, 4, Stream, ZDXErrMemStoreWriteHead6.Code);
  FAllocatedPageMap.SaveToStream(Stream);
  // Numbers that have no entry in FDataPtrs share one block, allocated on first need and freed on
  // both the normal and the throwing path.
  std::uint8_t* zeros = nullptr;
  for (std::int32_t i = 0; i < FAllocatedPageCount; ++i) {
    const std::uint8_t* block = i < static_cast<std::int32_t>(FDataPtrs.size())
                                    ? FDataPtrs[static_cast<std::size_t>(i)]
                                    : nullptr;
    if (block == nullptr) {
      if (zeros == nullptr) zeros = NewBlock();
      block = zeros;
    }
    try {
      WriteStreamChecked(block, FPageSize, Stream, ZDXErrMemStoreWriteBlock.Code);
    } catch (...) {
      if (zeros != nullptr) MemoryManager.FreeAndNillMem(zeros);
      throw;
    }
  }
  if (zeros != nullptr) MemoryManager.FreeAndNillMem(zeros);
}

// Reads and checks the head, loads the map and reads every block into new memory. The manager's
// blocks and counters are replaced only after all of this has succeeded.
void TZDXMemoryPageManager::LoadFromStream(rtl::TStream& Stream) {
  std::uint8_t head[20];
  ReadStreamChecked(head, 4, Stream, ZDXErrMemStoreReadHead1.Code);
  ReadStreamChecked(head + 4, 4, Stream, ZDXErrMemStoreReadHead2.Code);
  ReadStreamChecked(head + 8, 4, Stream, ZDXErrMemStoreReadHead3.Code);
  ReadStreamChecked(head + 12, 2, Stream, ZDXErrMemStoreReadHead4.Code);
  ReadStreamChecked(head + 14, 2, Stream, ZDXErrMemStoreReadHead5.Code);
  ReadStreamChecked(head + 16, 4, Stream, ZDXErrMemStoreReadHead6.Code);
  const auto allocated = rtl::ReadLE<std::int32_t>(head);
  const auto last = rtl::ReadLE<std::int32_t>(head + 4);
  const auto by = rtl::ReadLE<std::int32_t>(head + 8);
  const auto size = rtl::ReadLE<std::uint16_t>(head + 12);
  const auto headerSize = rtl::ReadLE<std::uint16_t>(head + 14);
  // The size test below multiplies in 64 bits, so no product overflows. Three allocated pages, for
  // example, need at least 12288 bytes left in the stream.
  const auto count = rtl::ReadLE<std::int32_t>(head + 16);
  // Everything read is checked before it sizes anything.
  if (allocated < 0 || size != MemPageSize || headerSize != 0 || count < 0 || count > allocated ||
      last < 0 || (allocated > 0 && last >= allocated) || by <= 0 ||
      static_cast<std::int64_t>(allocated) * MemPageSize > Stream.Size() - Stream.Position())
    throw EZDXException(ZDXErrMemStoreRead,
                        {Stream.Position(), Stream.Size(), 0, 0});
  // The map is loaded in place, so the old one is kept aside: a refused stream
  // must leave the map matching the blocks, or page numbers would index past them.
  rtl::TMemoryStream oldMap;
  // Keeps a copy of the map as it is now in a memory stream, for the restore in the catch below.
  FAllocatedPageMap.SaveToStream(oldMap);
  std::vector<std::uint8_t*> blocks;
  try {
    FAllocatedPageMap.LoadFromStream(Stream);
    // The loaded map must agree with the head: as many bits as allocated pages, and as many set
    // bits as the page count.
    if (FAllocatedPageMap.Size() != allocated || FAllocatedPageMap.NonZeroBitCount() != count)
      throw EZDXException(ZDXErrMemStoreRead,
                          {Stream.Position(), Stream.Size(), 0, 0});
    blocks.reserve(static_cast<std::size_t>(allocated));
    for (std::int32_t i = 0; i < allocated; ++i) {
      blocks.push_back(NewBlock());
      ReadStreamChecked(blocks.back(), MemPageSize, Stream, ZDXErrMemStoreRead.Code);
    }
  } catch (...) {
    // Frees every block read so far and reloads the saved map, so the map again matches the blocks
    // that are kept.
    for (std::uint8_t*& b : blocks) MemoryManager.FreeAndNillMem(b);
    oldMap.Seek(0, rtl::soBeginning);
    FAllocatedPageMap.LoadFromStream(oldMap);
    throw;
  }
  // The old blocks are freed only here, once every new block has been read.
  for (std::uint8_t*& b : FDataPtrs)
    if (b != nullptr) MemoryManager.FreeAndNillMem(b);
  FDataPtrs = std::move(blocks);
  FAllocatedPageCount = allocated;
  LastAllocatedPageNo = last;
  FAllocateBy = by;
  FPageCount = count;
}
