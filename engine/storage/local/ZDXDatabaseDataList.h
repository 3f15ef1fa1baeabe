// ZDXDatabaseDataList: the process-wide list of database objects.
//
// The in-memory ("MEMORY") and temporary ("TEMP") database objects join it when
// their engines start and stay until shut-down; a disk database object joins when
// its first session connects and leaves when the last one goes. Sessions search
// and extend the list under its lock.
//
// Ownership: the list owns its database objects; an object leaves it only through
// the list (Extract, FreeIfNoSessionsConnected, FreeAll) and knows nothing of it.
//
// Thread safety: every operation takes the list's own re-entrant lock; a caller
// that searches and then extends the list holds Lock/Unlock around both. Lock
// order: this lock before any database object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TZDXDatabaseData;
class TZDXMemoryDatabaseData;

class TZDXDatabaseDataList {
 public:
  TZDXDatabaseDataList() = default;
  // Frees every object still in the list.
  ~TZDXDatabaseDataList();
  TZDXDatabaseDataList(const TZDXDatabaseDataList&) = delete;
  TZDXDatabaseDataList& operator=(const TZDXDatabaseDataList&) = delete;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  // Takes the object into the list; answers it (not owned by the caller).
  TZDXDatabaseData* Add(std::unique_ptr<TZDXDatabaseData> DatabaseData);
  // Takes the object out of the list and gives it back; nullptr when it is not in it.
  std::unique_ptr<TZDXDatabaseData> Extract(TZDXDatabaseData* DatabaseData);
  // Frees the object when no session is connected to it; True when it did (the
  // object is gone then). Under the list's lock, so that a session cannot
  // connect while the object is being freed. The caller must not hold the
  // object's lock: the list's lock comes first, and a held lock would be
  // destroyed with the object.
  bool FreeIfNoSessionsConnected(TZDXDatabaseData* DatabaseData);
  std::int32_t Count();
  TZDXDatabaseData* Items(std::int32_t Index);
  // Under the lock, frees the first object until the list is empty (shut-down).
  void FreeAll();

 private:
  std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TZDXDatabaseData>> FItems;
};

// The one list of the process, made on first use with the in-memory ("MEMORY")
// and temporary ("TEMP") databases in it.
TZDXDatabaseDataList& ZDXDatabaseDataList();

// The process's in-memory database ("MEMORY"), the one the list starts with; made
// again and added when it has gone (after FreeAll at shut-down).
TZDXMemoryDatabaseData& ZDXMemoryDatabase();

// Holds the list's lock for a scope.
class TZDXDatabaseDataListLock {
 public:
  TZDXDatabaseDataListLock() { ZDXDatabaseDataList().Lock(); }
  ~TZDXDatabaseDataListLock() { ZDXDatabaseDataList().Unlock(); }
  TZDXDatabaseDataListLock(const TZDXDatabaseDataListLock&) = delete;
  TZDXDatabaseDataListLock& operator=(const TZDXDatabaseDataListLock&) = delete;
};
