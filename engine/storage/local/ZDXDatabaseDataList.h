// ZDXDatabaseDataList: the process-wide list of database objects.
//
// The in-memory ("MEMORY") and temporary ("TEMP") database objects join it when
// their engines start and stay until shut-down; a disk database object joins when
// its first session connects and leaves when the last one goes. Sessions search
// and extend the list under its lock.
//
// Thread safety: every operation takes the list's own re-entrant lock; a caller
// that searches and then extends the list holds Lock/Unlock around both. A
// database object removes itself in its destructor under this lock, which the
// thread freeing it may already hold. Lock order: this lock before any database
// object's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class TZDXDatabaseData;

class TZDXDatabaseDataList {
 public:
  TZDXDatabaseDataList() = default;
  // Frees every object still in the list.
  ~TZDXDatabaseDataList();
  TZDXDatabaseDataList(const TZDXDatabaseDataList&) = delete;
  TZDXDatabaseDataList& operator=(const TZDXDatabaseDataList&) = delete;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  // The list does not own through Add: objects leave by their destructor.
  void Add(TZDXDatabaseData* DatabaseData);
  void Remove(TZDXDatabaseData* DatabaseData);
  std::int32_t Count();
  TZDXDatabaseData* Items(std::int32_t Index);
  // Under the lock, frees the first object until the list is empty (shut-down).
  void FreeAll();

 private:
  std::recursive_mutex FLock;
  std::vector<TZDXDatabaseData*> FItems;
};

// The one list of the process, made on first use with the in-memory ("MEMORY")
// and temporary ("TEMP") databases in it.
TZDXDatabaseDataList& ZDXDatabaseDataList();

// Holds the list's lock for a scope.
class TZDXDatabaseDataListLock {
 public:
  TZDXDatabaseDataListLock() { ZDXDatabaseDataList().Lock(); }
  ~TZDXDatabaseDataListLock() { ZDXDatabaseDataList().Unlock(); }
  TZDXDatabaseDataListLock(const TZDXDatabaseDataListLock&) = delete;
  TZDXDatabaseDataListLock& operator=(const TZDXDatabaseDataListLock&) = delete;
};
