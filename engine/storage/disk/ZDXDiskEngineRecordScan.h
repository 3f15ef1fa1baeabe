// TZDXDiskRecordScan: what a disk table's record manager keeps between the moves of
// one cursor through the table in physical order.
//
// - The page in hand: the image of the page the cursor stands on, so that a move to
//   the next record on it costs no page-cache lookup.
// - A window of the record page index: the page numbers of one leaf, in order, so
//   that a move to the next page costs no descent of the index.
// - A run of pages read ahead: the pages that follow in the window, read with one
//   read of the file into the scan's own buffer (handed on to the thread's next scan
//   when it ends) and never into the cache. A scan of a table larger than the cache
//   neither floods the cache nor pays a read per page.
//   The run grows while the moves go on page after page. Where the page manager can
//   map the file (MapPageRun: unencrypted, not shared with other processes, no writes
//   kept in memory) the run is a stretch of the view of the whole file the page
//   manager keeps from one query to the next (ZDXDiskEngineFileView.h) instead, and
//   nothing is copied: records convert straight from the system's file cache.
//
// Which copy of a page is current stays the cache's rule: a page the session has
// changed or spilled, or that the cache holds, is always taken through GetPage; the
// run serves only pages no copy in memory stands for. Each part is dropped once it
// may be stale: the run when a change set was applied or thrown away (the page
// manager's ChangeSetEpoch) or, in a multi-user database, when the session's work
// table state moves (another process's change; without such a state nothing is
// kept); the window with any change of the index or for another session; the page
// in hand with any change of the table's records (CacheState, RecordCount). A page
// image from the run passes GetPage's checks (no system page, decryption and CRC,
// page type) and the record manager's (this table's record page) before it is used;
// a page that fails them is read again through the cache, which raises as before.
//
// A view of the file and a file cut under it: a run only ever covers pages the file
// held whole when it was taken, and the scan lets go of it with the run (any apply
// or cancel of a change set, which is when this process cuts its file; the page
// manager makes a view afresh when the file is shorter than it). Anyone else
// who cuts the file under a live view (a program ignoring the locks) makes the lost
// pages read as zeros instead of stopping the process (platform/os/FileMapping.h);
// Damaged then tells the record manager that what the move read is not to be
// trusted, and it moves the plain way, which reports the file as it now is.
//
// Thread safety: none; the cursor that owns it moves under its database's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/btree/ZDXBTreeKeyPath.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "engine/storage/btree/ZDXPage.h"
#include "engine/storage/disk/ZDXDiskEngineRecordPage.h"
#include "platform/os/FileMapping.h"

class TZDXDiskPageManager;
class TZDXDiskRecordManager;

class TZDXDiskRecordScan : public TZDXRecordScanState {
 public:
  // The most pages read ahead at once, and the first run after a jump.
  static constexpr std::int32_t MaxRunPages = 32;
  static constexpr std::int32_t FirstRunPages = 4;
  // The most pages a run in the view of the file covers: the view is checked (and
  // its stretches set up) once a run.
  static constexpr std::int32_t MaxMappedPages = 256;

  TZDXDiskRecordScan(TZDXDiskRecordManager& Owner, TZDXDiskPageManager& PageManager);
  ~TZDXDiskRecordScan() override;

  // Drops what may be stale for a move of SessionID; False when nothing may be kept
  // (multi-user without a work table state): the move then goes the plain way.
  bool Begin(std::int32_t SessionID);
  // The page of the cursor's current record as a record page of this table, or
  // nullptr when it cannot be read or is not one (a stale position, not an error).
  TZDXPage* CurrentPage(std::int32_t SessionID, std::int32_t PageNo);
  // Whether a read of a record on PageNo by its id goes through the scan's pages:
  // the page is in hand or in the run, or the read before was on it too. A copy
  // of a page into the hand pays only for the reads after it, so a record read
  // alone is read from the cache instead, and its page is taken at the second
  // read in a row.
  bool ServesRead(std::int32_t PageNo);
  // The record page the index lists next after PageNo (which need not be listed any
  // more), or nullptr at the end; raises as reading an indexed page raises.
  TZDXPage* NextPage(std::int32_t SessionID, std::int32_t PageNo);
  // The record page view over the page in hand (the page CurrentPage or NextPage
  // answered last), made at its first use; raises as the view's constructor does.
  const TZDXSmallRecordPage& HandView(std::int32_t RecordSize, std::int32_t MaxRecordsOnPage);
  // A view of the file the scan read since the last Forget lost pages: what was read
  // from it is not to be trusted.
  bool Damaged() const { return FLostPages || (FRunView && FRunView->Damaged()); }
  // Drops all that is kept, the lost-pages mark too.
  void Forget();

 private:
  enum class TSlot : std::uint8_t { Unchecked, Good, Bad };
  // Takes PageNo into the hand (Indexed: a page the index names, which must be this
  // table's record page; WindowAt: its place in the window, -1 when not there).
  // nullptr only when not Indexed and the page is unreadable or not a record page.
  TZDXPage* Take(std::int32_t SessionID, std::int32_t PageNo, bool Indexed, std::int32_t WindowAt);
  // The checked image of PageNo from the run, reading a new run first when the move
  // of SessionID goes on to a page of the window not read yet; nullptr when the run
  // cannot serve.
  std::uint8_t* RunImage(std::int32_t SessionID, std::int32_t PageNo, std::int32_t WindowAt);
  // The index of the page after PageNo in the window (seeded afresh when needed);
  // -1 at the end of the index.
  std::int32_t NextInWindow(std::int32_t SessionID, std::int32_t PageNo);
  // The window from a leaf position: that leaf's pages from there on, above PageNo
  // and ascending (cut at the first that is not).
  void FillWindow(std::int32_t SessionID, std::int32_t PageNo);
  void DropHand();
  void DropWindow();
  void DropRun();

  TZDXDiskRecordManager& LOwner;
  TZDXDiskPageManager& LPageManager;

  // What the parts were taken at.
  bool FFileKnown = false;
  std::uint64_t FEpoch = 0;
  std::int32_t FWorkState = 0;
  std::int32_t FSessionID = 0;
  std::uint64_t FIndexModifications = 0;
  std::uint64_t FGeneration = 0;
  std::int32_t FCacheState = 0;
  std::int64_t FRecordCount = 0;

  // The page in hand: FView lends its buffer from the run or from FCopy.
  TZDXPage FView;
  std::int32_t FHandPageNo = -1;
  bool FHandIsRecordPage = false;
  std::int32_t FReadPageNo = -1;  // the page of the last read by id
  std::optional<TZDXSmallRecordPage> FHandView;
  // A page's size, never cleared: each copy overwrites what it reads, so a scan
  // that reads one record does not zero a page first.
  std::unique_ptr<std::uint8_t[]> FCopy;
  std::size_t FCopySize = 0;

  // The window: pages in ascending order, FAt the hand's place in it (a guess).
  std::vector<std::int32_t> FWindow;
  bool FWindowValid = false;
  // The window reaches the end of its leaf (FWindowPath stands there), so the next
  // leaf follows it; False when it was cut at keys out of order.
  bool FWindowWhole = false;
  TZDXKeyPath FWindowPath;
  std::int32_t FAt = 0;

  // The run: FRunCount pages from FRunFirst at FRunImages, in FRun or in FRunView.
  std::uint8_t* FRunImages = nullptr;
  std::shared_ptr<const os::TFileMapping> FRunView;
  bool FLostPages = false;
  std::vector<std::uint8_t> FRun;
  std::vector<TSlot> FRunSlots;
  std::int32_t FRunFirst = -1;
  std::int32_t FRunCount = 0;
  std::int32_t FRunLength = FirstRunPages;
};
