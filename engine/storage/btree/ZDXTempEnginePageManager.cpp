// The temporary engine's page manager.
#include "engine/storage/btree/ZDXTempEnginePageManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"

namespace {

// The page manager uses the whole 4096 bytes as data, with no header (see the constructor).
constexpr std::int32_t TempPageSize = 4096;

}  // namespace

// Page numbers below FMaxMemoryPageCount live in FBlocks and the rest in the spill file, unless
// temp files are disabled; for example, a 64 MiB limit gives 16384 memory pages.
TZDXTemporaryPageManager::TZDXTemporaryPageManager(bool DisableTempFiles)
    : FMaxMemoryPageCount(static_cast<std::int32_t>(
          std::min<std::int64_t>(ZDXTempEngineMemoryLimit() / TempPageSize, INT32_MAX))),
      FDisableTempFiles(DisableTempFiles) {
  FPageSize = TempPageSize;
  FPageHeaderSize = 0;
  FPageDataSize = TempPageSize;
}

TZDXTemporaryPageManager::~TZDXTemporaryPageManager() {
  for (std::uint8_t*& block : FBlocks)
    if (block != nullptr) MemoryManager.FreeAndNillMemNoThrow(block);
  for (auto& pending : FPendingFilePages) MemoryManager.FreeAndNillMemNoThrow(pending.second);
  for (std::uint8_t*& block : FSpareBuffers) MemoryManager.FreeAndNillMemNoThrow(block);
}

// Counts the session's dirty pages that will go to the file, and reserves and allocates that many
// spare buffers before the base class writes anything, so InternalWritePage neither allocates nor
// reallocates midway; memory pages need none since their blocks exist.
void TZDXTemporaryPageManager::ApplyChanges(std::int32_t SessionID) {
  std::size_t filePages = 0;
  if (const TZDXSessionPageInfo* info = FindSession(SessionID))
    for (std::int32_t i = 0; i < info->DirtyPages.Count(); ++i)
      if (!IsMemoryPage(info->DirtyPages.Unordered(i)->PageNo())) ++filePages;
  FPendingFilePages.reserve(FPendingFilePages.size() + filePages);
  FSpareBuffers.reserve(filePages);
  while (FSpareBuffers.size() < filePages)
    FSpareBuffers.push_back(MemoryManager.AllocMemAs<std::uint8_t>(TempPageSize));
  TZDXPageManager::ApplyChanges(SessionID);
  // Spares left over (pages already pending reuse their image) are freed before the flush.
  for (std::uint8_t*& block : FSpareBuffers) MemoryManager.FreeAndNillMem(block);
  FSpareBuffers.clear();
  FlushPendingFilePages();
}

// Writes pending pages in order and stops at the first one that throws; done counts the successes.
// With 3 pending pages and a failure on the second, done is 1: the first is freed and removed, and
// the other two stay in order.
void TZDXTemporaryPageManager::FlushPendingFilePages() noexcept {
  std::size_t done = 0;
  try {
    if (!FPendingFilePages.empty() && !FPageFile)
      FPageFile = std::make_unique<TZDXEncryptedSpillFile>();
    for (; done < FPendingFilePages.size(); ++done) {
      const auto& [no, image] = FPendingFilePages[done];
      FPageFile->WriteAt(static_cast<std::int64_t>(no) * TempPageSize, image, TempPageSize,
                         ZDXErrTempNoPageFile.Code);
    }
  } catch (...) {
    // The rest waits for the next apply.
  }
  for (std::size_t i = 0; i < done; ++i) MemoryManager.FreeAndNillMem(FPendingFilePages[i].second);
  FPendingFilePages.erase(FPendingFilePages.begin(),
                          FPendingFilePages.begin() + static_cast<std::ptrdiff_t>(done));
}

// With temp files on and the count at the memory cap, the next page always takes a new number;
// otherwise a free number is reused only if it is a memory page.
void TZDXTemporaryPageManager::InternalAddPage(TZDXPage& aPage) {
  std::int32_t no = -1;
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    // File page numbers are not reused.
    no = FAllocatedPageCount;
  } else {
    std::int32_t free = -1;
    if (FAllocatedPageMap.FindBit(false, free) && IsMemoryPage(free))
      no = free;
    else
      no = FAllocatedPageCount;
  }
  // A buffer the cache lent (a zeroed spare) is the page's already: replacing it
  // would lose it.
  std::uint8_t* buffer =
      aPage.PageBuffer() == nullptr ? MemoryManager.AllocMemAs<std::uint8_t>(TempPageSize) : nullptr;
  try {
    // Grows FBlocks up to this number; a removed page's block stays allocated and is reused.
    if (IsMemoryPage(no) && no >= static_cast<std::int32_t>(FBlocks.size())) {
      FBlocks.reserve(static_cast<std::size_t>(no) + 1);
      while (static_cast<std::int32_t>(FBlocks.size()) <= no)
        FBlocks.push_back(MemoryManager.AllocMemAs<std::uint8_t>(TempPageSize));
    }
    if (!IsMemoryPage(no) && !FPageFile) FPageFile = std::make_unique<TZDXEncryptedSpillFile>();
    if (no >= FAllocatedPageCount) {
      FAllocatedPageMap.SetSize(no + 1);
      FAllocatedPageCount = no + 1;
    }
  } catch (...) {
    if (buffer != nullptr) MemoryManager.FreeAndNillMem(buffer);
    throw;
  }
  // The state changes only after every step that can throw, so a failure leaves no half-added
  // page.
  FAllocatedPageMap.SetBit(no, true);
  ++FPageCount;
  aPage.SetPageNo(no);
  if (buffer != nullptr) {
    aPage.SetPageBuffer(buffer);
    aPage.SetOwnBuffer(true);
  }
}

void TZDXTemporaryPageManager::InternalRemovePage(std::int32_t PageNo) {
  // Unknown or already free numbers are ignored, so a double removal does not lower FPageCount
  // twice.
  if (PageNo < 0 || PageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
  if (IsMemoryPage(PageNo)) std::memset(FBlocks[static_cast<std::size_t>(PageNo)], 0, TempPageSize);
  // Drops a pending image so it is never flushed; the number is not reused for file pages.
  for (auto it = FPendingFilePages.begin(); it != FPendingFilePages.end(); ++it) {
    if (it->first != PageNo) continue;
    MemoryManager.FreeAndNillMem(it->second);
    FPendingFilePages.erase(it);
    break;
  }
}

bool TZDXTemporaryPageManager::InternalReadPage(TZDXPage& aPage) {
  const std::int32_t no = aPage.PageNo();
  if (no < 0 || no >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(no))
    throw EZDXException(ZDXErrTempPageReadReleased);
  std::uint8_t* copy = MemoryManager.GetMemAs<std::uint8_t>(TempPageSize);
  try {
    const auto pending = std::find_if(FPendingFilePages.begin(), FPendingFilePages.end(),
                                      [&](const auto& p) { return p.first == no; });
    // A pending image is newer than the file's contents, so it is checked before the file is read.
    if (IsMemoryPage(no)) {
      std::memcpy(copy, FBlocks[static_cast<std::size_t>(no)], TempPageSize);
    } else if (pending != FPendingFilePages.end()) {
      std::memcpy(copy, pending->second, TempPageSize);
    } else {
      if (!FPageFile) throw EZDXException(ZDXErrTempNoPageFile);
      FPageFile->ReadAt(static_cast<std::int64_t>(no) * TempPageSize, copy, TempPageSize,
                        ZDXErrTempNoPageFile.Code);
    }
  } catch (...) {
    MemoryManager.FreeAndNillMem(copy);
    throw;
  }
  // The page's old buffer is released only after the copy has succeeded.
  aPage.FreeAndNilPageBuffer();
  aPage.SetPageBuffer(copy);
  aPage.SetOwnBuffer(true);
  return true;
}

void TZDXTemporaryPageManager::InternalWritePage(TZDXPage& aPage) {
  const std::int32_t no = aPage.PageNo();
  if (no < 0 || no >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(no))
    throw EZDXException(ZDXErrTempPageWriteReleased);
  // The page file itself is written only in FlushPendingFilePages; here a file page only updates
  // or creates its pending image.
  if (IsMemoryPage(no)) {
    std::memcpy(FBlocks[static_cast<std::size_t>(no)], aPage.PageBuffer(), TempPageSize);
    return;
  }
  for (auto& [pendingNo, image] : FPendingFilePages) {
    if (pendingNo != no) continue;
    std::memcpy(image, aPage.PageBuffer(), TempPageSize);
    return;
  }
  // A buffer ApplyChanges took beforehand, so that no write fails halfway.
  std::uint8_t* image = nullptr;
  if (!FSpareBuffers.empty()) {
    image = FSpareBuffers.back();
    FSpareBuffers.pop_back();
  } else {
    image = MemoryManager.AllocMemAs<std::uint8_t>(TempPageSize);
  }
  std::memcpy(image, aPage.PageBuffer(), TempPageSize);
  try {
    FPendingFilePages.emplace_back(no, image);
  } catch (...) {
    MemoryManager.FreeAndNillMem(image);
    throw;
  }
}
