// TZDXDiskPageManager: the page manager of a database file.
//
// The page cache (TZDXPageManager) lends pages to sessions and keeps each session's
// changes; this class supplies the storage beneath it. It creates and opens the file
// laid out as ZDXDiskEngineFormat.h describes, keeps the database header, the crypto
// header and the password in memory, allocates and releases pages through the
// free-space manager, reads and writes page images with CRC-32 and encryption, takes the
// byte locks of the header area and of page bytes, hands out object ids, and wraps the
// cache's commit in the header protocol that records a commit in progress
// (WriteChangesState 1 while pages are written, 2 at rest).
//
// Page n stands at OffsetToFirstPage + n x PageSize. Map pages (PFS, EAM) and pages
// whose EncryptionEnabled is off are stored plain; in an encrypted database every other
// page's data area is stored encrypted, its header carrying the algorithm and the CRC-32
// of the plain data. Encryption works on a scratch copy: the cached page is never left
// encrypted or half-written, whatever fails.
//
// What the stored format can and cannot promise (it is the file format, so it stays):
// the password check is a CRC-32 of a decrypted random block, each page header carries
// the CRC-32 of its plain data, and every page is encrypted from one fixed
// initialisation vector. The encryption hides page contents; it does not detect
// tampering, and equal plain pages give equal cipher pages.
//
// Crash safety: every change of the file's structure is one atomic step through the
// rollback journal "<file>-journal"; the steps, what is flushed when and how
// recovery decides are stated once, in ZDXDiskEngineJournal.h. Where no other
// process uses the file (not multi-user, not at design time), allocations and
// releases outside a commit stay in memory and become part of the next commit: a
// transaction then costs the flushes of its commit only, and pages it took never
// outlive it on disk should the process end before it commits (closing drops them
// too); pages another session's commit carried to the file meanwhile are marked
// pending as below. Where other processes use the file, a page taken reaches the
// file at once, marked as pending for this connection
// (ZDXDiskEnginePendingAllocations.h); a read-write open gives back the pending pages
// of connections that are gone. A connection with a slot takes pages in runs, one
// atomic step per run rather than per page: the run doubles with every step up to
// MaxReservedRun pages and is halved by every commit or rollback, so a transaction
// that adds n pages pays at most about log2(n) + n / MaxReservedRun steps, and one
// that follows a transaction as large fewer. A run that cannot be
// had (a full disk) is tried again at half its length, down to one page. Pages taken
// ahead and not yet handed out stay marked pending for the slot (a connection that
// dies leaves them to the next open like any other); the next commit or rollback gives
// them back within its own step, and a close gives back what is still held, so a
// connection holds pages ahead only while a transaction adds pages.

// The repair flag of the header (WriteChangesState not at rest) is kept by every
// commit: only a repair clears it.
//
// Design time (ZDXDesignModeSeen): an opened database keeps its file closed, and every
// operation that touches the file opens it for its own duration (nested operations share
// one open); byte locks therefore last no longer than the operation that takes them.
//
// Between processes, the header byte (H + 360) serialises opening, commits, page
// allocation and release and GetPageCount; the counter byte serialises object ids. Waits
// are bounded (4500 tries 20 ms apart for the header byte).
//
// Thread safety: none of its own; the disk database object serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXSecurity.h"
#include "engine/storage/disk/ZDXDiskEngineDatabaseFile.h"
#include "engine/storage/disk/ZDXDiskEngineDeferredWrites.h"
#include "engine/storage/disk/ZDXDiskEngineFileView.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/disk/ZDXDiskEngineFreeSpaceManager.h"
#include "engine/storage/disk/ZDXDiskEngineTablePagesCache.h"
#include "engine/storage/btree/ZDXPage.h"
#include "platform/os/File.h"

class TZDXDatabaseFile;
class TZDXDiskEngineJournal;
class TZDXDiskPendingAllocations;

class TZDXDiskPageManager : public TZDXPageManager, public IZDXFreeSpaceStore {
 public:
  // Closed: no file, no free-space manager; a new header in memory.
  TZDXDiskPageManager();
  // Closes the database; the base then frees every cached page.
  ~TZDXDiskPageManager() override;

  // Creates DatabaseFileName with an empty header area (380 bytes, no page) and opens it
  // exclusively. An empty password text makes a plain database, any other an encrypted
  // one under Password.CryptoAlgorithm. An existing file is refused (30361) unless
  // Overwrite is True. 10461 when a database is open already; 20237 for a page size of
  // at most 40 bytes or an extent of no pages. A failed creation removes the new file.
  void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TZDXPassword& Password,
                             std::uint16_t PageSize, std::uint16_t ExtentPageCount,
                             bool Overwrite = false);
  // Opens an existing database. ReadOnly (in-out): a file that cannot be opened for
  // writing opens read-only (and not multi-user when its permissions deny writing).
  // RepairNeeded (out): a commit was cut short, or the file's version is below 2.99.
  // Exclusive opens the file unshared and switches this manager's MultiUser off;
  // aMultiUser (in-out) keeps its value then. Errors: 10462 when a database is open
  // already; 20230 when the header lock is not had in about 90 s; 10470 for a file
  // without the signature; 30445 for a wrong password; 20237 for a header, crypto
  // header or locked-bytes record that does not hold together; the file's open and read
  // errors. On an error the file is closed again.
  void OpenDatabase(const std::string& DatabaseFileName, const TZDXPassword& Password,
                    bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& aMultiUser);
  // Closes the file (an error while closing is swallowed), frees the free-space manager
  // and wipes the password. A database opened at design time is open even while its
  // file is closed between operations.
  void CloseDatabase();
  // Cuts every page after LastUsedPageNo off the file, under the header lock with the
  // header read again (20232 "Database is locked" when the lock is not had).
  void TruncateDatabase();

  // IZDXFreeSpaceStore: grow the file by PageCount pages (the header is written by the
  // caller) / cut PageCount pages off and write the header. Nothing for PageCount <= 0;
  // TruncateFile also nothing for more pages than the file has.
  void ExtendFile(std::int32_t PageCount) override;
  void TruncateFile(std::int32_t PageCount) override;

  TZDXDBHeader* GetDBHeader() { return &FDBHeader; }
  TZDXDBHeader& DBHeader() override { return FDBHeader; }
  TZDXPassword* Password() { return &FPassword; }
  const TZDXLockedBytes& LockedBytes() const { return FLockedBytes; }
  const TZDXCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  TZDXDatabaseFile& DatabaseFile() { return *FDatabaseFile; }
  bool IsOpened() const;
  bool Exclusive() const { return FExclusive; }
  bool Encrypted() const { return FDBHeader.IsEncrypted(); }
  std::int64_t OffsetToDBHeader() const { return FLayout.OffsetToDBHeader; }
  std::int64_t OffsetToFirstPage() const { return FLayout.OffsetToFirstPage; }
  std::int64_t OffsetToLockedBytes() const { return FLayout.OffsetToLockedBytes; }
  // Present while a database is open.
  TZDXDatabaseFreeSpaceManager* FreeSpaceManager() { return FDatabaseFreeSpaceManager.get(); }
  // The most pages one allocation step takes ahead for this connection.
  static constexpr std::int32_t MaxReservedRun = 256;
  // Pages taken ahead in a multi-user file and not handed out yet (in the order they
  // will be: from the back).
  const std::vector<std::int32_t>& ReservedPages() const { return FReservedPages; }
  TZDXDiskTablePagesCacheManager& TablePagesCacheManager() { return *FTablePagesCacheManager; }
  std::uint16_t PageSize() const override { return FPageSize; }
  std::uint16_t PageDataSize() const override { return FPageDataSize; }

  // Header area I/O; each raises its own code when no database is open ("Error -
  // database file is not opened.": 10459, 10460, 30436, 30437, 30441, 30443) and passes
  // its own code to the file's read or write (10464, 10462, 30439, 30438, 30442, 30444).
  // ReadDBHeader also checks what it read (20237 for sizes and counters that do not hold
  // together). At design time WriteDBHeader first reads the header on disk (20195) and,
  // with CheckExternalChanges, refuses to overwrite a commit of another program that is
  // still writing: 20196 "Cannot write changes. Database file was modified by an
  // external application".
  void ReadDBHeader() override;
  void WriteDBHeader(bool CheckExternalChanges) override;
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockedBytes();
  void WriteLockedBytes();

  // The page cache's storage.
  // The header's TotalPageCount as the file says, read under the header lock with the
  // same bounded wait as every other header user (20236 "Database is locked" when the
  // wait runs out): another process's commit holds the lock only briefly, and a
  // store that asks for the count (a shared BLOB page beyond the cached count) must
  // not fail for it.
  std::int32_t GetPageCount() override;
  bool IsPageTableStateCurrent(std::int32_t SessionID, TZDXPage& Page) override;
  // In a multi-user file: the mark of the state the session loaded of its work table
  // while it holds a lock that keeps every other writer of the table out
  // (TZDXDiskTablePagesCacheManager::OtherWritersKeptOut), else 0.
  std::uint64_t OtherWritersKeptOut(std::int32_t SessionID) override;
  // Forgets what this manager learned of the stored pages: idle clean cached pages,
  // the file view with its checked pages and the pages read ahead. For a reader that
  // learns another process has committed since.
  void ForgetStoredImages();
  void UpdatePageTableState(std::int32_t SessionID, TZDXPage& Page) override;
  // 30434 for a PFS or EAM page; otherwise the base operation.
  void RemovePage(std::int32_t SessionID, std::int32_t PageNo) override;
  TZDXPage* GetPage(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t PageType,
                    bool SynchronizeAllowed) override;
  // The commit of one session under the header lock (20213 when not had): header marked
  // as writing, the base commit (pages written, then released pages freed), the header's
  // State + 1 and marked clean. Nothing, not even the lock, for a session without
  // changes. An error leaves WriteChangesState 1 on disk and releases the lock.
  void ApplyChanges(std::int32_t SessionID) override;
  // Releases the numbers the change set added in one atomic step of the file.
  void CancelChanges(std::int32_t SessionID) override;
  // In a multi-user database: the page's State on disk decides whether the cached image
  // is read again (20299 when that read fails).
  void SynchronizePage(TZDXPage& Page) override;

  // Reads the pages FirstPageNo .. FirstPageNo + Count - 1 as stored with one read of
  // the file into Buffer (Count x PageSize bytes), past the cache: a sequential scan
  // reads ahead without flooding the cache. Answers how many whole pages came (0 when
  // the read failed). Each page is checked with CheckReadPage before it is used.
  // SessionID: the session whose work table's pages the run is read for; the look
  // at the journal before the read is then skipped as for a page that session reads
  // through the cache (RecoverAfterFailedStep, JournalSeenClearForWork).
  std::int32_t ReadPageRun(std::int32_t SessionID, std::int32_t FirstPageNo, std::int32_t Count,
                           std::uint8_t* Buffer);
  // What GetPage checks of a page it reads, for Image (PageSize bytes) read by
  // ReadPageRun: no system page, decrypted in place with its CRC matched (30446), of
  // PageType (ZDXAnyPageType: any).
  void CheckReadPage(std::int32_t PageNo, std::uint16_t PageType, std::uint8_t* Image);
  // The same pages through the view of the whole file the manager keeps for scans
  // (ZDXDiskEngineFileView.h), cut to the whole pages the file holds now (Count
  // answers how many, Images the image of FirstPageNo in the view). nullptr where a
  // view cannot stand in for a read: an encrypted file (its pages are decrypted in
  // place), a file other processes share (a view would show their commits half
  // done), design time, writes kept in memory, a file cut below the first page, or no
  // view to be had. The caller then reads with ReadPageRun. Each page is checked with
  // CheckMappedPage before it is used, and its bytes trusted only while the view is
  // not Damaged.
  std::shared_ptr<const os::TFileMapping> MapPageRun(std::int32_t FirstPageNo, std::int32_t& Count,
                                                     const std::uint8_t*& Images);
  // CheckReadPage for an image of a view: it needs no decryption (see MapPageRun). A
  // page is checked once while the view is kept: what is checked here (no system
  // page, a stored type of any kind) its number decides, or every take of the page
  // checks again (CheckStoredPageType).
  void CheckMappedPage(std::int32_t PageNo, std::uint16_t PageType, const std::uint8_t* Image);
  // The table state cached pages of SessionID are stamped with (IsPageTableStateCurrent);
  // False in a multi-user database while the session has none. Single-user: 0.
  bool WorkTableState(std::int32_t SessionID, std::int32_t& State);
  // The same with the work table (Table, single-user 0): a state held vouches only for
  // that table's pages.
  bool WorkTableState(std::int32_t SessionID, std::int32_t& Table, std::int32_t& State);

  // Reading ahead for a walk (ExpectPages): a page GetPage misses is read with one read
  // of the file together with the expected pages that follow it closely, passing over at
  // most MaxAheadGap pages between two of them and covering at most MaxAheadPages pages.
  // A system call costs several page copies, so a few pages passed over cost less than
  // the reads they save. The images wait, as read, past the cache, and a later miss of
  // one of them takes it (decrypted and checked as a read of the file is) only while
  // nothing can have changed it since: the same session, no change set applied or
  // thrown away (ChangeSetEpoch), no step of this process through the file
  // (ContentChanges), nothing forgotten of the file (ForgetStoredImages: a reader of a
  // file another process holds alone learned of its commit) and, in a multi-user
  // database, the session's work table and its state unchanged (another process's
  // commit moves it; without one nothing is read ahead). The state vouches only for its
  // table's pages, and only those does the session ask for while it works with that
  // table: a page of another table passed over in the read may have changed before the
  // session took that table up, whatever the number of its state. Otherwise the miss
  // reads the file as before.
  static constexpr std::int32_t MaxAheadPages = 32;
  static constexpr std::int32_t MaxAheadGap = 7;
  // The most expected pages kept from one walk's advice.
  static constexpr std::int32_t MaxExpectedPages = 32;
  void ExpectPages(std::int32_t SessionID, const std::int32_t* PageNos,
                   std::int32_t Count) override;
  bool WantsExpectedPagesAfter(std::int32_t SessionID, std::int32_t PageNo) override;
  // Misses answered from pages read ahead: the reads of the file they saved.
  std::uint64_t PagesReadAhead() const { return FPagesReadAhead; }

  // The State field of a page straight from the file: multi-user only (single-user: 0);
  // any failure, and a page past the end of the file, answers ZDXRemovedPageState.
  std::int32_t InternalReadPageState(std::int32_t PageNo);
  void InternalWritePageState(std::int32_t PageNo, std::int32_t PageState);

  // Raw I/O of Count bytes at byte Offset of a page (0 = the first header byte), past the
  // cache, encryption and CRC. 10476 / 10477 when Offset + Count passes the page size;
  // 10474 / 10475 for the read or write (a read past the end of the file is an error).
  void ReadPageRegion(void* Buffer, std::int32_t PageNo, std::uint16_t Offset,
                      std::uint16_t Count);
  void WritePageRegion(const void* Buffer, std::int32_t PageNo, std::uint16_t Offset,
                       std::uint16_t Count);

  // Byte locks; one attempt each, never waiting (callers retry).
  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  bool LockTables();
  bool UnlockTables();
  // Whether anyone, this manager included, holds the tables byte (True when that
  // cannot be told).
  bool IsTablesByteLocked();
  // The header's commit counter (State) straight from the file, without a lock, read
  // through the file's kept view of it (no system call once the view stands).
  // False when unreadable or when the header says the file needs repair
  // (WriteChangesState not at rest; a multi-user commit never shows another value
  // there, so this flag alone proves nothing about commits under way). What the
  // count tells rests on the order of writes: a commit writes the header with the
  // next count before any page of it, and the recovery of a commit cut short puts
  // the header back first, before the pages. A count read as it was taken by
  // ReadFinalCommitState therefore means that no commit ended since.
  bool ReadRestingCommitState(std::int32_t& State);
  // The counter as a final one: under the header lock (one try, no wait), read at
  // rest and with the journal holding nothing, so no recovery can take the file back
  // below it. False when the lock is busy, the journal could not be looked at or
  // holds content, or the counter is not at rest. May throw on a failed read.
  bool ReadFinalCommitState(std::int32_t& State);
  // Re-entrant within the process: only the first lock takes the byte and only the last
  // unlock releases it. An unlock without a lock answers False.
  bool LockDBHeader() override;
  bool UnlockDBHeader() override;
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(std::int32_t PageNo, std::uint16_t Offset);
  bool UnlockPageByte(std::int32_t PageNo, std::uint16_t Offset);
  bool IsPageByteLocked(std::int32_t PageNo, std::uint16_t Offset);
  bool IsPageRegionLocked(std::int32_t PageNo, std::uint16_t Offset, std::uint16_t Count);
  // RegionsFreeInOneLook of the database file (ZDXDiskEngineDatabaseFile.h) for
  // regions of one page, offsets counted from the page's first byte; the span runs
  // from that byte to the end of the last region. WithTablesByte: the tables byte is
  // one of the regions too, and the span runs from it (it lies before every page).
  bool PageRegionsFreeInOneLook(std::int32_t PageNo, const os::TLockRange* Regions, std::size_t Count,
                                bool WithTablesByte = false);

  // The next object id, under the counter's lock taken with TryCount tries DelayMS
  // apart (30401 when not had; 30399 when no database is open). Read-write: the counter
  // + 1, stored. Read-only: nothing is stored, and the answer comes from a range a
  // writer never reaches (ReadOnlyObjectIDBase and up), unique within this manager and
  // starting at a random place in that range.
  // A writer whose counter reaches that range gets 30404.
  // An id is never handed out twice: the counter is read and written back under its
  // lock, and no commit writes or restores it (it lies outside the range the journal
  // restores). Keep it so: a table object keeps its table's locks file across opens
  // on the strength of that (a listed table with the same id is the same table, see
  // TZDXDiskTableData::TKeptManagers).
  std::int32_t GetNextObjectID(std::int32_t TryCount, std::int32_t DelayMS);
  // Sets the counter to 0 when the lock is had and the file is writable; otherwise
  // nothing, and nothing raised.
  void InitObjectID(std::int32_t TryCount, std::int32_t DelayMS);
  static constexpr std::int32_t ReadOnlyObjectIDBase = 0x40000000;

 protected:
  void InternalAddPage(TZDXPage& aPage) override;
  void InternalRemovePage(std::int32_t PageNo) override;
  // False (with the buffer zeroed and State ZDXRemovedPageState) when the whole page
  // cannot be read; 30446 for an encrypted page whose plain data does not match its CRC.
  bool InternalReadPage(TZDXPage& aPage) override;
  // A page read ahead, or the page read together with the expected pages behind it, or
  // else InternalReadPage.
  bool ReadMissedPage(TZDXPage& aPage) override;
  // Writes the page with its State advanced (and encrypted when it should be); the
  // cached page takes the written header and keeps its plain data. 10469 on failure,
  // leaving the cached page as it was. In a commit the page is only noted: the
  // commit's end writes it from the cache into the file, after its before-image.
  void InternalWritePage(TZDXPage& aPage) override;
  // The commit's header (State + 1, the repair flag kept), then the step made durable
  // with the pages of the commit written straight into the file; only then do the
  // cached pages take their written headers.
  void CompleteApply(std::int32_t SessionID) override;

  // IZDXFreeSpaceStore: whole map pages, never encrypted.
  bool ReadPageImage(std::int32_t PageNo, std::uint8_t* Page) override;
  void WritePageImage(std::int32_t PageNo, const std::uint8_t* Page) override;

 private:
  // Holds the file open for one operation at design time; nothing otherwise.
  class TFileUse {
   public:
    explicit TFileUse(TZDXDiskPageManager& Manager);
    ~TFileUse();
    TFileUse(const TFileUse&) = delete;
    TFileUse& operator=(const TFileUse&) = delete;

   private:
    TZDXDatabaseFile* FFile = nullptr;
  };

  // One atomic step of the file (see above): the writes made while it lives reach the
  // file at Commit, together, or not at all. A step begun inside another one joins it.
  // Must live under the header lock.
  // The outermost step takes over the writes earlier steps left for the next commit.
  class TAtomicStep {
   public:
    explicit TAtomicStep(TZDXDiskPageManager& Manager);
    // Neither committed nor deferred: the file's kept writes go back to what they were
    // before the step, and the header is read again.
    ~TAtomicStep();
    TAtomicStep(const TAtomicStep&) = delete;
    TAtomicStep& operator=(const TAtomicStep&) = delete;
    // Direct: the step's writes that were not kept (TZDXDatabaseFile::TDirectWrites).
    void Commit(const TZDXDatabaseFile::TDirectWrites* Direct = nullptr);
    // Leaves the step's writes kept for the next commit (only where LazyStepsAllowed).
    void Defer();

   private:
    TZDXDiskPageManager& FManager;
    bool FOwner = false;
    // The step took over writes kept from earlier steps (marked, to be undone alone).
    bool FOverEarlier = false;
  };
  bool LazyStepsAllowed() const;

  // Rolls back a hot journal; under the header lock, outside any step. A read-only
  // open rolls back through a handle of its own when the file may be written, and
  // otherwise refuses a hot journal (20340).
  void RecoverHotJournal();
  TZDXDiskEngineJournal& Journal();
  // Before a page is read: after a step whose journal could not put the file back, or
  // when another process's commit may have stopped midway (multi-user), rolls the hot
  // journal back under the header lock; raises while that cannot be done. A read for
  // SessionID's work table looks at the journal once under the table's lock
  // (TZDXDiskTablePagesCacheManager::JournalSeenClearForWork); ZDXInvalidSessionID
  // looks every time.
  void RecoverAfterFailedStep(std::int32_t SessionID = ZDXInvalidSessionID);
  // Multi-user: the journal holds content (a commit under way or cut short), or it
  // cannot be opened for a reason other than its absence (ENOENT), so it may. Looked:
  // the answer comes from the journal itself (or its absence), not from a journal this
  // process's own commit holds or one that could not be opened.
  bool OtherCommitMayBeCutShort(bool& Looked);
  // At a read-write open, under the header lock: gives back the pages that connections
  // now gone took and never committed, then (multi-user) claims a slot for this one.
  // Only a pending-allocations file of another kind raises (20346, multi-user);
  // without the file or a slot this connection marks nothing, as before.
  void OpenPendingAllocations();
  // Frees, in one atomic step, every page the maps show in use whose header on disk
  // still holds State ZDXRemovedPageState and the mark of one of Slots.
  void FreePendingPagesOf(const std::vector<std::int32_t>& Slots);
  // Inside the step that brings the allocation to the file (multi-user: its own;
  // single-user: the commit that carries it): the page's header on disk says pending
  // for this connection's slot, the slot's flag durable before it; without a slot it
  // carries no mark at all.
  void MarkPendingAllocation(std::int32_t PageNo);
  // The header MarkPendingAllocation writes, into Bytes (ZDXDiskPageHeaderSize of them);
  // the slot's flag is durable before it returns.
  void StorePendingHeader(std::uint8_t* Bytes);
  // Single-user, inside a commit that carries other sessions' allocations to the
  // file: their pages are in use there long before their own commit writes them, so
  // they are marked pending for a slot of this connection (claimed at the first such
  // commit), and an open after this process died gives them back. Without the file
  // or a slot nothing is marked, as before.
  void MarkCarriedPages(std::int32_t SessionID);
  // Multi-user with a slot: takes the next run of pages in one atomic step, each
  // marked pending for the slot, into FReservedPages; a run that fails is tried again
  // at half its length, down to one page (a lock not had is not tried again).
  void ReservePages();
  // Inside a step: marks the pages taken ahead free in the maps (FReservedPages is
  // left for the caller to clear once the step is durable).
  void FreeReservedPages();
  // At the end of a transaction: the first run of the next one.
  void HalveReserveRun();
  // Gives the pages taken ahead back in one atomic step (best effort: those that
  // cannot be stay marked, for the next open to give back).
  void ReleaseReservedPages() noexcept;
  // After a failed step: the header in memory as the file holds it (best effort).
  void ReloadDBHeaderQuietly() noexcept;
  // Takes the header lock (waiting like a commit), rolls back a hot journal and runs
  // Work as one atomic step.
  // Direct: writes of the step that were not kept (TZDXDatabaseFile::TDirectWrites).
  template <typename TWork>
  void RunAtomicStep(const TZDXError& LockError, bool Lazy, TWork&& Work,
                     const TZDXDatabaseFile::TDirectWrites* Direct = nullptr);
  void CheckOpened(const TZDXError& Error) const;
  std::int64_t PagePosition(std::int32_t PageNo) const;
  bool IsMapPage(std::int32_t PageNo) const;
  // The header as stored, not checked.
  TZDXDBHeader LoadDBHeader();
  // 20237 unless the header's sizes and counters hold together and, once open, it keeps
  // the encryption and extent size the database was opened with.
  void CheckDBHeader(const TZDXDBHeader& h) const;
  void SetPageSizes(std::uint16_t PageSize);
  void WipeSecrets();

  std::unique_ptr<TZDXDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  std::unique_ptr<TZDXDatabaseFile> FDatabaseFile;
  TZDXDBHeader FDBHeader;
  TZDXCryptoHeader FCryptoHeader;
  TZDXPassword FPassword;
  TZDXLockedBytes FLockedBytes;
  std::int32_t FLockDBHeaderCount = 0;
  bool FExclusive = false;
  std::unique_ptr<TZDXDiskTablePagesCacheManager> FTablePagesCacheManager;
  TZDXFileLayout FLayout;
  // Page images on their way to the file (encrypted here, never in the cache).
  std::vector<std::uint8_t> FScratch;
  // The database was created or opened encrypted: pages are encrypted whatever a header
  // read later says.
  bool FOpenedEncrypted = false;
  // The database was opened at design time: its file is closed between operations.
  bool FDesignTime = false;
  std::unique_ptr<TZDXDiskEngineJournal> FJournal;
  // The view of the file scans read through (MapPageRun).
  TZDXDiskFileView FFileView;
  // This connection's slot among those that may own pending pages; present while a
  // multi-user connection that could claim one is open, and in a single-user one from
  // its first commit that carried other sessions' pages.
  std::unique_ptr<TZDXDiskPendingAllocations> FPending;
  // Pages taken ahead (ReservePages), handed out from the back; the size of the
  // next run.
  std::vector<std::int32_t> FReservedPages;
  std::int32_t FReserveRun = 1;
  // The pages a walk expects next (ascending) and its session.
  std::vector<std::int32_t> FExpected;
  std::int32_t FExpectedSession = ZDXInvalidSessionID;
  // The pages read ahead: FAheadCount images from FAheadFirst, as stored, and what they
  // were read under.
  std::vector<std::uint8_t> FAheadImages;
  std::int32_t FAheadFirst = -1;
  std::int32_t FAheadCount = 0;
  std::int32_t FAheadSession = ZDXInvalidSessionID;
  std::uint64_t FAheadEpoch = 0;
  std::uint64_t FAheadFileChanges = 0;
  std::int32_t FAheadWorkTable = 0;
  std::int32_t FAheadWorkState = 0;
  std::uint64_t FPagesReadAhead = 0;
  // How many pages from PageNo a miss of it reads together with the expected ones.
  std::int32_t AheadPagesFor(std::int32_t SessionID, std::int32_t PageNo) const;
  // Fills aPage from the images read ahead when they hold its page and still stand for
  // the file; False (the images dropped when stale) otherwise.
  bool TakeAheadImage(TZDXPage& aPage);
  void DropAhead() noexcept;
  // A read handle of the journal, for the cheap check before page reads.
  std::unique_ptr<os::IFile> FJournalWatch;
  // A step failed and its journal may still be hot (see RecoverAfterFailedStep).
  bool FRecoveryPending = false;
  // Steps open now (nested ones join the outermost).
  std::int32_t FStepDepth = 0;
  // The file keeps writes of deferred steps for the next commit.
  bool FDeferredSteps = false;
  // Single-user: the last commit took deferred allocations of sessions still holding
  // the pages along to the file; a rollback of them must reach the file as well.
  bool FOthersPagesCarried = false;
  // Sessions whose change set failed a commit since it began (CompleteApply then
  // journals whole images of its added pages too).
  std::set<std::int32_t> FFailedCommitSessions;
  // The step of the commit under way (CompleteApply commits it).
  TAtomicStep* FCommitStep = nullptr;
  // The pages the commit under way writes: straight from the cache into the file once
  // their before-images are journaled, never copied into the kept writes.
  std::vector<TZDXPage*> FCommitPages;
  // Decrypts the data of a page image read from the file in place and matches its
  // CRC (30446 unless CRC errors are ignored); nothing for a plain page.
  void DecryptReadImage(std::int32_t PageNo, std::uint8_t* Image);
  // The image of Page as stored (State advanced, encrypted where it should be), in
  // Into (FPageSize bytes) or else FScratch; 10469 when it cannot be encrypted (the
  // image is wiped then).
  const std::uint8_t* StoredImage(TZDXPage& Page, std::uint8_t* Into = nullptr);
  // Headers of the pages the commit under way wrote, taken by the cached pages once it
  // is durable.
  std::vector<std::pair<TZDXPage*, std::array<std::uint8_t, ZDXDiskPageHeaderSize>>> FCommitHeaders;
  // The pending header StorePendingHeader writes (the same for every page while the
  // file is open): 0 none written yet, 1 FPendingHead holds it, -1 it varied (then a
  // commit reads the heads of its added pages from the file).
  std::array<std::uint8_t, ZDXDiskPageHeaderSize> FPendingHead{};
  std::int8_t FPendingHeadStored = 0;
  // The header's WriteChangesState when the commit under way read it.
  std::uint8_t FCommitRepairState = 0;
  // Object ids handed out read-only so far.
  std::int32_t FReadOnlyObjectIDCount = 0;
};
