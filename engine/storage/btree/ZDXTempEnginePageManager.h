// TZDXTemporaryPageManager: the page cache of the temporary engine's tables and of
// the disk engine's temporary indexes. Pages of 4096 bytes without a header are
// kept in memory up to a share of free memory (ZDXTempEngineMemoryLimit), then in
// an encrypted spill file (ZDXTempEngineSpillFile.h). Changes reach the store
// only when applied; a rollback drops them.
//
// Thread safety: none; used under the lock of its table's database object.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/btree/ZDXTempEngineSpillFile.h"
#include "engine/storage/values/ZDXTypesArrays.h"

class TZDXTemporaryPageManager : public TZDXPageManager {
 public:
  explicit TZDXTemporaryPageManager(bool DisableTempFiles);
  ~TZDXTemporaryPageManager() override;
  std::int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  TZDXEncryptedSpillFile* PageFile() const { return FPageFile.get(); }
  // Writes the session's change set. A change set written halfway could not be
  // cancelled (its pages overwrite images the old index roots still reach), so
  // file pages are first written to buffers taken before any page is written,
  // and reach the page file afterwards; a page the file refuses (a full disk)
  // stays in its buffer, is read from there, and is written again at the next
  // apply. Raises only before any page is written.
  void ApplyChanges(std::int32_t SessionID) override;
  // File pages written but not in the page file yet.
  std::size_t PendingFilePageCount() const { return FPendingFilePages.size(); }

 protected:
  void InternalAddPage(TZDXPage& aPage) override;
  void InternalRemovePage(std::int32_t PageNo) override;
  // Every page gets a copy of its stored image: changes reach the store only
  // when applied.
  bool InternalReadPage(TZDXPage& aPage) override;
  void InternalWritePage(TZDXPage& aPage) override;

 private:
  bool IsMemoryPage(std::int32_t PageNo) const {
    return FDisableTempFiles || PageNo < FMaxMemoryPageCount;
  }

  TZDXBitsArray FAllocatedPageMap;
  std::int32_t FAllocatedPageCount = 0;
  std::int32_t FMaxMemoryPageCount;
  bool FDisableTempFiles;
  // Moves pending file pages into the page file as far as it takes them.
  void FlushPendingFilePages() noexcept;

  std::vector<std::uint8_t*> FBlocks;
  std::unique_ptr<TZDXEncryptedSpillFile> FPageFile;
  // (page number, image) of file pages written but not in the page file yet.
  std::vector<std::pair<std::int32_t, std::uint8_t*>> FPendingFilePages;
  // Buffers ApplyChanges took for the file pages it is about to write.
  std::vector<std::uint8_t*> FSpareBuffers;
};
