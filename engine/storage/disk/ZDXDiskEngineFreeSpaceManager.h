// The free-space manager of a database file: which page a new page gets, and taking freed
// pages back.
//
// It keeps the PFS and EAM map pages inside the file (layout in
// ZDXDiskEngineFreeSpaceMap.h), grows the file in steps when no free page is left and cuts
// it back when its tail is free. Every change goes to the file at once, under the
// database header's byte lock, outside any session's change set: page allocation is not
// part of a transaction. Map pages are read and written whole, straight to the file,
// never through the page cache and never encrypted.
//
// Between calls only two working counters are held (TotalPageCount, LastUsedPageNo); both
// are read from the header under the header lock at the start of every GetPage and
// FreePage, so allocations by other processes are seen.
//
// Thread safety: none of its own; the disk database object serialises calls, and the
// header byte lock serialises processes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/disk/ZDXDiskEngineFreeSpaceMap.h"

// What the free-space manager needs of the page manager that owns it: the header, its
// byte lock, the file's length in pages, and whole-page I/O of map pages. The disk page
// manager implements it.
class IZDXFreeSpaceStore {
 public:
  virtual ~IZDXFreeSpaceStore() = default;

  virtual std::uint16_t PageSize() const = 0;
  virtual std::uint16_t PageDataSize() const = 0;
  // The in-memory copy of the database header.
  virtual TZDXDBHeader& DBHeader() = 0;
  // Reloads DBHeader() from the file (a damaged header raises).
  virtual void ReadDBHeader() = 0;
  virtual void WriteDBHeader(bool CheckExternalChanges) = 0;
  // One attempt each; LockDBHeader nests within the process.
  virtual bool LockDBHeader() = 0;
  virtual bool UnlockDBHeader() = 0;
  // Grows the file by PageCount pages and DBHeader().TotalPageCount with it; the header is
  // written by the caller.
  virtual void ExtendFile(std::int32_t PageCount) = 0;
  // Cuts PageCount pages off the end, lowers DBHeader().TotalPageCount and writes the
  // header.
  virtual void TruncateFile(std::int32_t PageCount) = 0;
  // Reads the PageSize bytes of page PageNo into Page; False (with Page zeroed) when the
  // page lies beyond the end of the file.
  virtual bool ReadPageImage(std::int32_t PageNo, std::uint8_t* Page) = 0;
  // Writes the PageSize bytes of Page as page PageNo.
  virtual void WritePageImage(std::int32_t PageNo, const std::uint8_t* Page) = 0;
};

// Holds the database header lock for a scope: the lock was taken before (the
// store's LockDBHeader) and is released on every way out.
class TZDXHeaderLockGuard {
 public:
  explicit TZDXHeaderLockGuard(IZDXFreeSpaceStore& Store) : FStore(Store) {}
  ~TZDXHeaderLockGuard() { FStore.UnlockDBHeader(); }
  TZDXHeaderLockGuard(const TZDXHeaderLockGuard&) = delete;
  TZDXHeaderLockGuard& operator=(const TZDXHeaderLockGuard&) = delete;

 private:
  IZDXFreeSpaceStore& FStore;
};

class TZDXDatabaseFreeSpaceManager {
 public:
  // Takes the extent size and the counters from the store's in-memory header, which must
  // have been checked (PageDataSize >= 1, PageCountInExtent >= 1). The store outlives the
  // manager.
  explicit TZDXDatabaseFreeSpaceManager(IZDXFreeSpaceStore& aPageManager);
  TZDXDatabaseFreeSpaceManager(const TZDXDatabaseFreeSpaceManager&) = delete;
  TZDXDatabaseFreeSpaceManager& operator=(const TZDXDatabaseFreeSpaceManager&) = delete;

  // Marks a free page in use and answers its number: the first free page the maps show,
  // else a new page at the end (the file grows by AddPagesStep). DesiredStartPageNo is not
  // used. 20231 "Database is locked" when the header lock is not had within 4500 tries
  // 20 ms apart; map pages of another type raise the type-check errors (30423, 30424,
  // 30428).
  std::int32_t GetPage(std::int32_t DesiredStartPageNo);
  // Count pages as Count calls of GetPage would give them, appended to Pages, under
  // one holding of the header lock: the header is read and written once, and each map
  // page is read once. Errors as GetPage's; the pages taken before an error stay
  // marked in the maps, and appended.
  void GetPages(std::int32_t Count, std::vector<std::int32_t>& Pages);
  // Marks PageNo free, moves LastUsedPageNo down to the highest page still in use and cuts
  // whole steps of free pages off the end. 20232 when the header lock is not had; 30434
  // for a map page; 30430 outside the file; 30427 "Page: %d already free".
  void FreePage(std::int32_t PageNo);
  // The page's PFS bit; False without reading when its PFS page lies above LastUsedPageNo.
  bool GetPageUsageFromPFS(std::int32_t PageNo);
  // 30434 "Cannot delete PFS or EAM page. PageNo=%d" for a map page.
  void CheckPageNoForSystemPages(std::int32_t PageNo) const;
  bool IsSystemPage(std::int32_t PageNo) const { return FLayout.IsSystemPage(PageNo); }

  std::int32_t AddPagesStep() const;
  std::int32_t DelPagesStep() const { return AddPagesStep(); }
  bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool Value) { FSuppressDBHeaderErrors = Value; }

  const TZDXFreeSpaceMapLayout& Layout() const { return FLayout; }
  // The working counters as the last operation left them.
  std::int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
  std::int32_t TotalPageCount() const { return FTotalPageCount; }

 private:
  // One map page read into a buffer of the manager.
  class TMapPage;

  void LockHeader(const TZDXError& Error);
  void ReadHeaderCounts();
  void WriteHeaderCounts();
  void ReadMapPage(TMapPage& Page, std::int64_t PageNo, std::uint16_t PageType,
                   const TZDXError& Error);
  void WriteMapPage(TMapPage& Page);
  std::int32_t FindFreePage();
  std::int32_t SearchEAMPage(std::int64_t Index);
  std::int32_t AllocateAtEnd();
  std::int32_t FindLastUsedPage();
  // Strict: a bit that already has the wanted value raises 30425 / 30427.
  void SetPageUsage(std::int32_t PageNo, bool Used, bool Strict = true);
  void SetExtentUsage(std::int32_t PageNo);
  void SetPageAndExtentUsage(std::int32_t PageNo, bool Used);
  // A new PFS or EAM page: a fresh header of PageType and data byte 0 = 1.
  void WriteNewMapPage(std::int64_t PageNo, std::uint16_t PageType);

  IZDXFreeSpaceStore& LPageManager;
  TZDXFreeSpaceMapLayout FLayout;
  std::int32_t FLastUsedPageNo;
  std::int32_t FTotalPageCount;
  bool FSuppressDBHeaderErrors = false;
  // Buffers of the PFS and EAM page an operation works on.
  std::vector<std::uint8_t> FPFSBuffer;
  std::vector<std::uint8_t> FEAMBuffer;
  // Within GetPages (a map run), the map page each buffer holds as the file has it
  // (-1: none); outside a run every map page is read again.
  bool FMapRun = false;
  std::int64_t FPFSBufferPageNo = -1;
  std::int64_t FEAMBufferPageNo = -1;
  void BeginMapRun();
  void EndMapRun() noexcept;
  std::int64_t& BufferPageNo(TMapPage& Page);
};
