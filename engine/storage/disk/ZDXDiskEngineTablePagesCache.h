// Per-session table state of the disk page cache in a multi-user database.
//
// A session that holds a shared (ltS), read-write (ltRW) or exclusive (ltX) lock on a
// table knows that no other process can change that table's pages meanwhile, so pages it
// read under the lock need not be checked against the file again. An ltX admits no other
// session's lock of any kind on the table, and the session's own changes under it live
// in its change set, which is found before the shared cache; a state loaded under it is
// the file's only when the session had no change of the table pending then (its own
// uncommitted counters are read through its change set), so work under a bare ltX
// begins only then. Under any lock, a state read through the session's own uncommitted
// counters is never recorded here (the table's load leaves it not loaded): the file
// never held it, and another process's commit may bring the file to that number.
// TZDXDiskTablePagesCacheManager keeps, per
// session and table, how many such locks are held and which table state (the change
// counter the disk table object keeps in the table's most-updated file) the session
// loaded first under them. The disk page manager stamps cached pages with the table the
// session works with now and that table's state, and treats a page as current while
// its stamp names the same table at the same state. The table belongs in the stamp:
// each table counts its own changes, so a page that one table read at state n and
// freed, and another table took over (in another process) by the time its own count
// stood at n, would otherwise pass for current with the first table's image.
//
// The state of a table is forgotten (not loaded, TableState -1) whenever the session's
// first S or RW lock on it is taken or its last is released (unless it holds an ltXIRW
// on it, see below), whenever its first exclusive (ltX) lock is taken or its last
// released, and whenever its first ltXIRW lock is taken or its last released.
//
// The loaded shared counters may be changed from memory only while they cannot have
// moved on in the file since they were read: while the session holds the table
// exclusively, or shares it with readers only (S without RW), or holds the ltXIRW of a
// transaction that changes it (CountersStayCurrent). A read-write lock alone is held for
// one change at a time, with other writers' commits between: counters loaded under it
// are read again, as they always were. An ltXIRW lets no other
// session take ltSIRW, ltXIRW or ltRW on the table, and every commit raises its
// writer's ltXIRW to ltRW first: while it is held, nobody else commits a change of
// the table, so what the session loaded under it stays what the file holds (but
// for the session's own changes).
//
// Thread safety: none of its own; the disk database object's lock serialises all calls.
#pragma once

#include <cstdint>
#include <vector>

// One table as one session sees it.
struct TZDXDTPCTableInfo {
  std::int32_t TableID = 0;
  std::int32_t TableSLockCount = 0;
  std::int32_t TableRWLockCount = 0;
  std::int32_t TableXLockCount = 0;
  std::int32_t TableXIRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  std::int32_t TableState = -1;  // -1 while not loaded
  // Names the load of the state: a number no other load in this process had (0 while
  // not loaded).
  std::uint64_t LoadMark = 0;
  // The journal was seen without content since the state was loaded (see
  // JournalSeenClearForWork).
  bool JournalSeenClear = false;

  // See TZDXDiskTablePagesCacheManager::CountersStayCurrent.
  bool CountersStayCurrent() const;
  // Its state is loaded under a lock the session holds (any of S, RW, XIRW, X).
  bool StateHeld() const {
    return (TableSLockCount > 0 || TableRWLockCount > 0 || TableXLockCount > 0 ||
            TableXIRWLockCount > 0) &&
           IsMostUpdatedLoaded;
  }
  void ResetState() {
    IsMostUpdatedLoaded = false;
    TableState = -1;
    LoadMark = 0;
    JournalSeenClear = false;
  }
};

// The tables one session met, and the stack of tables it works with (the last is current).
class TZDXDTPCSessionInfo {
 public:
  // The table's info, created (not locked, not loaded) on first use.
  TZDXDTPCTableInfo& Table(std::int32_t TableID);
  // The info of the table the session works with now; nullptr when it works with none.
  TZDXDTPCTableInfo* WorkTable() {
    return FWorkTableIDs.empty() ? nullptr : &Table(FWorkTableIDs.back());
  }

  std::vector<TZDXDTPCTableInfo> FTableInfo;
  std::vector<std::int32_t> FWorkTableIDs;

 private:
  // Where Table found the table it was last asked for: a post asks for its table
  // many times over (every page it reads, every look at its locks), among every
  // table the session met.
  std::size_t FLastTable = 0;
};

class TZDXDiskTablePagesCacheManager {
 public:
  TZDXDiskTablePagesCacheManager() = default;
  TZDXDiskTablePagesCacheManager(const TZDXDiskTablePagesCacheManager&) = delete;
  TZDXDiskTablePagesCacheManager& operator=(const TZDXDiskTablePagesCacheManager&) = delete;

  // Every call takes SessionID >= -2 (the system session is -2); a lower one raises
  // 20186 "Invalid Session ID".

  // Count one more S / RW lock; the first lock of either kind forgets the loaded state.
  void TableIsSLocked(std::int32_t SessionID, std::int32_t TableID);
  void TableIsRWLocked(std::int32_t SessionID, std::int32_t TableID);
  // Count one S / RW lock less (never below 0); the last lock forgets the loaded state.
  void TableIsSUnlocked(std::int32_t SessionID, std::int32_t TableID);
  void TableIsRWUnlocked(std::int32_t SessionID, std::int32_t TableID);
  // Count one ltX lock more / less; the first taken and the last released forget the
  // loaded state (another process may have changed the table before or after).
  void TableIsXLocked(std::int32_t SessionID, std::int32_t TableID);
  void TableIsXUnlocked(std::int32_t SessionID, std::int32_t TableID);
  // Count one ltXIRW lock more / less; the first taken and the last released forget
  // the loaded state, as for ltX. While one is held, S and RW locks taken and released
  // forget nothing.
  void TableIsXIRWLocked(std::int32_t SessionID, std::int32_t TableID);
  void TableIsXIRWUnlocked(std::int32_t SessionID, std::int32_t TableID);
  // The end of the session's transaction released every ltXIRW it held, also on tables
  // whose objects closed meanwhile: none is counted any more, and their states are
  // forgotten.
  void TransactionLocksCleared(std::int32_t SessionID);
  // True when the counters are loaded and no other process can have changed them
  // since: the session holds ltX, ltXIRW, or ltS without ltRW.
  bool CountersStayCurrent(std::int32_t SessionID, std::int32_t TableID);

  // For what a session learned of its work table's pages while no other process could
  // change them (the last leaf of an index it appends to): the load mark of the work
  // table's state while CountersStayCurrent holds for it, else 0. The same mark comes
  // back only while the state loaded then stays loaded, that is while the lock it was
  // loaded under has been held without a break: every first grant and last release of
  // the locks that keep writers out forgets the state, and the next load takes a new
  // mark. Between two calls that answer the same mark no other process committed a
  // change of the table.
  std::uint64_t OtherWritersKeptOut(std::int32_t SessionID);

  bool GetIsMostUpdatedLoaded(std::int32_t SessionID, std::int32_t TableID);
  // Records TableState as loaded unless a state is loaded already: the first value after
  // a reset stays until the next reset.
  void SetIsMostUpdatedLoaded(std::int32_t SessionID, std::int32_t TableID,
                              std::int32_t TableState);

  void BeginWorkWithTable(std::int32_t SessionID, std::int32_t TableID);
  // Removes the first occurrence of TableID from the session's work stack.
  void EndWorkWithTable(std::int32_t SessionID, std::int32_t TableID);

  // WorkTableState: the state of the table the session works with now (-1 when none or
  // not loaded). True only when the session holds an S, RW, X or XIRW lock on that table
  // and its state is loaded.
  bool GetWorkTableState(std::int32_t SessionID, std::int32_t& WorkTableState);
  // The same, with WorkTableID: that table (-1 when none).
  bool GetWorkTableState(std::int32_t SessionID, std::int32_t& WorkTableID,
                         std::int32_t& WorkTableState);

  // Whether a page read for the work table may skip the look at the journal that
  // guards against another process's commit cut short (TZDXDiskPageManager::
  // RecoverAfterFailedStep): the session holds its lock with the state loaded
  // (GetWorkTableState) and saw the journal without content since. That look came
  // after the lock was granted, as the state is forgotten with every grant that
  // could let a writer's commit in between. No other process commits a change of
  // the table's pages while the lock is held (every writer holds ltRW or ltX, which
  // none of ltS, ltRW, ltXIRW and ltX admits); a commit cut short began before the
  // grant and left its journal with content, which the look after the grant found.
  // Commits of other tables meanwhile write no page the table's structures reach.
  bool JournalSeenClearForWork(std::int32_t SessionID);
  // Records that the journal was seen without content, for the work table if
  // GetWorkTableState holds for it.
  void NoteJournalSeenClearForWork(std::int32_t SessionID);

 private:
  TZDXDTPCSessionInfo& Session(std::int32_t SessionID);

  // Indexed by SessionID + 2.
  std::vector<TZDXDTPCSessionInfo> FSessionInfo;
  // The last load mark handed out.
  std::uint64_t FLoadMarks = 1;
};

// A session's work with a table, from Begin to the end of the scope: pages it reads or
// writes meanwhile are stamped with that table.
class TZDXTableWork {
 public:
  TZDXTableWork() = default;
  TZDXTableWork(const TZDXTableWork&) = delete;
  TZDXTableWork& operator=(const TZDXTableWork&) = delete;
  ~TZDXTableWork() {
    if (FCache != nullptr) FCache->EndWorkWithTable(FSessionID, FTableID);
  }
  void Begin(TZDXDiskTablePagesCacheManager& Cache, std::int32_t SessionID, std::int32_t TableID) {
    Cache.BeginWorkWithTable(SessionID, TableID);
    FCache = &Cache;
    FSessionID = SessionID;
    FTableID = TableID;
  }

 private:
  TZDXDiskTablePagesCacheManager* FCache = nullptr;
  std::int32_t FSessionID = 0;
  std::int32_t FTableID = 0;
};
