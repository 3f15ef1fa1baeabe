// Table and record locks of a multi-user disk database.
//
// A session asks for a table lock of one of the seven TZDXLockType kinds or for a
// record lock. TZDXDatabaseTableLockManager keeps every session's logical locks in
// memory (TZDXTableLockList) and backs them with byte-range locks in the table's
// locks file (TZDXTableLocksFile): a physical lock is taken only when no lock the
// session already holds on that table covers the request. Type A covers type B when
// every request A lets another session have, B lets it have too:
//
//   ltIS: IS, U    ltS: IS, S, U    ltSIRW: IS, SIRW, U    ltU: IS, U
//   ltXIRW: IS, S, SIRW, XIRW, U    ltRW: IS, S, SIRW, RW, U    ltX: every type
//
// When a physical lock goes while weaker logical locks of the session remain on the
// table, those take physical locks of their own first (hand-over), so the table is
// never unprotected in between. A session holds at most one record lock per table:
// its ltU item, whose byte is the record byte of the locks file.
//
// Order between processes: the manager's critical section, then the locks file's
// whole-file lock (byte 0 of its first page), then the session's bytes. The whole-file
// lock is held for the test of an ltX (a granted ltX is that lock), for a hand-over and
// for a record lock's test and byte. A table lock with a byte is granted without it:
// the session's byte is taken first, then the test looks whether anyone holds the
// whole-file lock and then at the conflicting bytes, and a refused round gives the
// byte up again before it sleeps (TryByteFirst says why two conflicting grants never
// both pass, whichever way the other process grants). That is two system calls fewer
// per grant than taking and giving up the whole-file lock around the test; where
// nobody else holds any lock in the locks file's first page up to the last
// conflicting byte, one look at that span answers for the whole-file lock and the
// bytes together (an answer for all of them at one instant keeps the order); a first
// open's grant of ltIS stretches that look back to the database's tables byte, which
// the open must see free after its grant (TZDXDiskTableData::OpenUnchangedSinceLoaded),
// and then answers for that byte too where nobody holds anything in between. Giving a
// table lock's byte up needs no whole-file lock: a release only lets more in, so no
// test can pass wrongly on its account (a record lock's byte still goes under it).
// Every wait is bounded, sleeps through rtl::Clock and leaves the critical section
// while sleeping. A lock not granted within its rounds answers False; the callers
// report it.
//
// Thread safety: the manager serialises its callers with its own (re-entrant)
// critical section, entered after the database object's lock. TZDXTableLockList has
// none of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/table/ZDXLockType.h"

class TZDXDiskPageManager;
class TZDXTableLocksFile;

// Whether holding Held covers a request for Requested (see above).
bool LockTypeCovers(TZDXLockType Held, TZDXLockType Requested);

struct TZDXTableLockItem {
  TZDXLockType LockType = ltIS;
  std::int32_t LocksFilePageNo = -1;  // names the table
  std::int32_t Count = 0;
  bool HasPhysicalLock = false;  // ltX: the whole-file lock is held
  bool IsXIRWAfterSIRWAllowed = false;
  // ltX: one count of it is the transaction's, given up by ClearTransactionLocks.
  bool HeldToTransactionEnd = false;
  // With HeldToTransactionEnd: the table's id, for the page cache, which counts the
  // ltX also when the table's object has closed before the transaction's end.
  std::int32_t TransactionTableID = -1;
  TZDXPageItemID RecordID;  // ltU: the record locked
};

// One session's locks, in the order they were added.
class TZDXTableLockList {
 public:
  TZDXTableLockList() = default;
  TZDXTableLockList(const TZDXTableLockList&) = delete;
  TZDXTableLockList& operator=(const TZDXTableLockList&) = delete;

  // 20201 when locks remain (the owner calls it before freeing the list).
  void CheckEmpty() const;
  // Counts the item of that type and table up (flags kept), or appends one with Count 1.
  void AddLock(TZDXLockType LockType, std::int32_t LocksFilePageNo, bool HasPhysicalLock,
               bool IsXIRWAfterSIRWAllowed);
  // Counts the item down; at 0, or with IgnoreCount, removes it and answers its
  // physical flag; otherwise answers False. 20202 when there is no such item.
  bool RemoveLock(TZDXLockType LockType, std::int32_t LocksFilePageNo, bool IgnoreCount);
  bool LockExists(TZDXLockType LockType, std::int32_t LocksFilePageNo) const;
  bool LockExists(TZDXLockType LockType, std::int32_t LocksFilePageNo,
                  bool IsXIRWAfterSIRWAllowed) const;
  // An item of the table, of another type, that covers LockType.
  bool StrongerLockExists(TZDXLockType LockType, std::int32_t LocksFilePageNo) const;
  void SetPhysicalLock(std::int32_t ItemNo) { FLockList[static_cast<std::size_t>(ItemNo)].HasPhysicalLock = true; }
  // LockType covers the item's type and the item has no physical lock.
  bool IsWeakerNonPhysicalLock(std::int32_t ItemNo, TZDXLockType LockType) const;

  // The item of that type and table, or nullptr.
  TZDXTableLockItem* Find(TZDXLockType LockType, std::int32_t LocksFilePageNo);
  const std::vector<TZDXTableLockItem>& Items() const { return FLockList; }
  std::vector<TZDXTableLockItem>& Items() { return FLockList; }
  bool Empty() const { return FLockList.empty(); }

 private:
  std::int32_t IndexOf(TZDXLockType LockType, std::int32_t LocksFilePageNo) const;

  std::vector<TZDXTableLockItem> FLockList;
};

class TZDXDatabaseTableLockManager {
 public:
  // One empty lock list per session 0 .. MaxSessionCount - 1. PageManager is not owned;
  // its Exclusive flag switches table locking off.
  TZDXDatabaseTableLockManager(std::int32_t MaxSessionCount, TZDXDiskPageManager* PageManager);
  // Frees the lists; call CheckNoLocks first to be told of locks still held.
  ~TZDXDatabaseTableLockManager();
  TZDXDatabaseTableLockManager(const TZDXDatabaseTableLockManager&) = delete;
  TZDXDatabaseTableLockManager& operator=(const TZDXDatabaseTableLockManager&) = delete;

  // 20201 when a session still holds a lock.
  void CheckNoLocks() const;

  // Session ids outside 0 .. MaxSessionCount - 1 raise 20200 everywhere below.
  // TableLocksFile is an open locks file of the table; its StartPageNo names the table.

  // True at once in an exclusive database. A held lock of the same type is counted up
  // (ltSIRW: False); a request a held lock covers becomes a logical lock; otherwise up
  // to aTryCount rounds of: the session's byte, then the compatibility test with the
  // whole-file lock free (the byte goes again when it fails; ltX: whole-file lock, then
  // the test, the lock kept when it passes), then a sleep of aDelayMS / 2 plus a
  // random part below aDelayMS / 2. 20203 when the byte (or the release of the
  // whole-file lock after a failed ltX test) fails, 20204 when the byte of a refused
  // round cannot be given up. NoThreadLock: the caller holds the critical section
  // already. TablesByteFree, where given: a grant whose test looked at the database's
  // tables byte in the same look sets it when nobody held that byte then
  // (TZDXTableLocksFile::IsFileFreeAndTableLockAllowed); False says nothing.
  bool LockTable(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& TableLocksFile,
                 std::int32_t aTryCount, std::int32_t aDelayMS, bool NoThreadLock,
                 bool AllowXIRWAfterSIRW, bool* TablesByteFree = nullptr);
  // Releases one count of the lock (IgnoreCount: all of it). When that takes a
  // physical lock away, the session's weaker logical locks on the table take their
  // bytes first (waiting up to 4500 x 20 ms for the whole-file lock), then the type's
  // own byte (or whole-file lock) goes. When the physical lock can be neither
  // handed on nor released, the logical lock stays and the answer is False. 20202
  // when the lock is not held (True instead with IgnoreIfNoLock); 20204 when a byte
  // cannot be released.
  bool UnlockTable(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& TableLocksFile,
                   bool IgnoreIfNoLock, bool IgnoreCount);
  // The session's record lock on the table (one at most: False while it holds one).
  // Logical under the session's ltX or an ltXIRW granted without AllowXIRWAfterSIRW;
  // otherwise rounds aDelayMS apart, bounded also by aDelayMS x aTryCount ms in all.
  // 20205 when the byte cannot be locked after the test passed.
  bool LockRecord(std::int32_t SessionID, TZDXTableLocksFile& TableLocksFile,
                  const TZDXPageItemID& RecordID, std::int32_t aTryCount, std::int32_t aDelayMS);
  // A logical lock the record lock covers (ltIS) takes its own byte first. False when
  // the session holds no record lock on the table or the byte could not be released
  // within its wait (the lock then stays); 20206 when the release fails.
  bool UnlockRecord(std::int32_t SessionID, TZDXTableLocksFile& TableLocksFile,
                    const TZDXPageItemID& RecordID);
  bool IsRecordLocked(std::int32_t SessionID, TZDXTableLocksFile& TableLocksFile,
                      const TZDXPageItemID& RecordID);
  // Before a multi-user commit: every ltXIRW of the session is raised to ltRW (900
  // tries, 100 ms). False after a failure, with the ltRW counts this call added
  // released again (an ltRW held before stays; 20234 when an added one is left); the
  // caller refuses the commit.
  bool AddRWLocksBeforeCommit(std::int32_t SessionID);
  // Makes one count of the session's ltX on the table the transaction's: it goes
  // with ClearTransactionLocks instead of with the caller's release. False when the
  // file is open exclusively (single-user), the session holds no ltX there, or one
  // count of it is the transaction's already (the caller then releases its count as
  // usual). TableID is kept with it for the page cache.
  bool KeepToTransactionEnd(std::int32_t SessionID, TZDXTableLocksFile& TableLocksFile,
                            std::int32_t TableID);
  // After a commit and at a rollback: every record lock keeps an ltSIRW on its table,
  // then every ltXIRW and ltRW of the session goes, and last the counts of ltX kept
  // for the transaction. False when an ltSIRW could not be had or a lock could not be
  // released.
  bool ClearTransactionLocks(std::int32_t SessionID);

  // Whether the session holds a lock of exactly LockType on the table (counted in
  // its list, with or without a byte of its own). Counts and bytes stay as they are.
  bool HoldsLock(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& TableLocksFile);

  std::int32_t MaxSessionCount() const { return FMaxSessionCount; }
  // A copy of the session's lock items, for the owner's checks and for tests.
  std::vector<TZDXTableLockItem> SessionLocks(std::int32_t SessionID);

 private:
  TZDXTableLockList& List(std::int32_t SessionID);
  // Sleeps DelayMS with the critical section left (unless the caller holds it).
  void SleepOutside(std::uint32_t DelayMS, bool Leave);
  // One round of a grant of a type with a byte (not ltX): the session's byte, then
  // the test; True when granted, otherwise the byte is given up again. 20203 when
  // the byte cannot be locked, 20204 when it cannot be given up.
  bool TryByteFirst(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& File,
                    bool AllowXIRWAfterSIRW, bool* TablesByteFree);
  // The session holds the table's whole-file lock (its physical ltX).
  static bool OwnsFileLock(const TZDXTableLockList& List, std::int32_t Table);
  // Takes the whole-file lock with up to 4500 tries 20 ms apart; True at once when
  // the session owns it already.
  bool AcquireFileLock(TZDXTableLocksFile& File, bool Owned);
  bool HandOver(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& File,
                bool Owned);
  // Gives up the type's own physical lock: a byte at once (20204 when that fails), an
  // ltX's whole-file lock with up to 4500 tries 20 ms apart.
  bool ReleaseOwn(std::int32_t SessionID, TZDXLockType LockType, TZDXTableLocksFile& File);
  // Puts back an item whose release failed, as it was before (its byte is still held).
  void Restore(std::int32_t SessionID, const TZDXTableLockItem& Item);

  std::vector<std::unique_ptr<TZDXTableLockList>> FSessionLockList;
  std::int32_t FMaxSessionCount;
  mutable std::recursive_mutex FCSect;
  TZDXDiskPageManager* LPageManager;
};
