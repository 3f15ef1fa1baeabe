#include "engine/storage/local/ZDXDatabaseDataList.h"

#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/temp/ZDXTempEngine.h"

#include <algorithm>

#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXBaseEngine.h"
#include "platform/os/SystemMemory.h"

TZDXDatabaseDataList::~TZDXDatabaseDataList() {
  FreeAll();
}

TZDXDatabaseData* TZDXDatabaseDataList::Add(std::unique_ptr<TZDXDatabaseData> DatabaseData) {
  std::lock_guard guard(FLock);
  FItems.push_back(std::move(DatabaseData));
  return FItems.back().get();
}

std::unique_ptr<TZDXDatabaseData> TZDXDatabaseDataList::Extract(TZDXDatabaseData* DatabaseData) {
  std::lock_guard guard(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [&](const auto& item) { return item.get() == DatabaseData; });
  if (it == FItems.end()) return nullptr;
  std::unique_ptr<TZDXDatabaseData> taken = std::move(*it);
  FItems.erase(it);
  return taken;
}

bool TZDXDatabaseDataList::FreeIfNoSessionsConnected(TZDXDatabaseData* DatabaseData) {
  // Sessions connect under this lock: holding it, no session can join between
  // the test and the destruction.
  std::lock_guard guard(FLock);
  if (DatabaseData->HasSessions()) return false;
  Extract(DatabaseData).reset();
  // The database's caches and pages are gone: the process's memory falls with them,
  // and so do the large blocks kept for the next queries.
  MemoryManager.ReleaseKeptBlocks();
  os::ReleaseFreeMemory();
  return true;
}

std::int32_t TZDXDatabaseDataList::Count() {
  std::lock_guard guard(FLock);
  return static_cast<std::int32_t>(FItems.size());
}

TZDXDatabaseData* TZDXDatabaseDataList::Items(std::int32_t Index) {
  std::lock_guard guard(FLock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

void TZDXDatabaseDataList::FreeAll() {
  std::lock_guard guard(FLock);
  while (!FItems.empty()) {
    // Out of the list before it is destroyed: a destructor that searches the list
    // finds no object half gone.
    std::unique_ptr<TZDXDatabaseData> first = std::move(FItems.front());
    FItems.erase(FItems.begin());
    first.reset();
  }
}

TZDXDatabaseDataList& ZDXDatabaseDataList() {
  static TZDXDatabaseDataList list;
  // The engines' databases that every process has join the list with it.
  static const bool started = [] {
    list.Add(std::make_unique<TZDXMemoryDatabaseData>());
    list.Add(std::make_unique<TZDXTemporaryDatabaseData>());
    return true;
  }();
  (void)started;
  return list;
}

TZDXMemoryDatabaseData& ZDXMemoryDatabase() {
  TZDXDatabaseDataListLock listLock;
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  // The in-memory engine's database is the one named "MEMORY" that no file holds.
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TZDXDatabaseData* item = list.Items(i);
    if (item->DatabaseName() == ZDXMemoryDatabaseName && !item->StoredInFile())
      return static_cast<TZDXMemoryDatabaseData&>(*item);
  }
  // Only after FreeAll at shut-down.
  auto db = std::make_unique<TZDXMemoryDatabaseData>();
  TZDXMemoryDatabaseData& result = *db;
  list.Add(std::move(db));
  return result;
}
