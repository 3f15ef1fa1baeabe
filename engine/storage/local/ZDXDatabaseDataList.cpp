#include "engine/storage/local/ZDXDatabaseDataList.h"

#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/temp/ZDXTempEngine.h"

#include <algorithm>

#include "engine/storage/table/ZDXBaseEngine.h"

TZDXDatabaseDataList::~TZDXDatabaseDataList() {
  FreeAll();
}

void TZDXDatabaseDataList::Add(TZDXDatabaseData* DatabaseData) {
  std::lock_guard guard(FLock);
  FItems.push_back(DatabaseData);
}

void TZDXDatabaseDataList::Remove(TZDXDatabaseData* DatabaseData) {
  std::lock_guard guard(FLock);
  auto it = std::find(FItems.begin(), FItems.end(), DatabaseData);
  if (it != FItems.end()) FItems.erase(it);
}

std::int32_t TZDXDatabaseDataList::Count() {
  std::lock_guard guard(FLock);
  return static_cast<std::int32_t>(FItems.size());
}

TZDXDatabaseData* TZDXDatabaseDataList::Items(std::int32_t Index) {
  std::lock_guard guard(FLock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)];
}

void TZDXDatabaseDataList::FreeAll() {
  std::lock_guard guard(FLock);
  while (!FItems.empty()) {
    TZDXDatabaseData* first = FItems.front();
    delete first;  // removes itself from the list
    // An object that did not remove itself must not be freed twice.
    if (!FItems.empty() && FItems.front() == first) FItems.erase(FItems.begin());
  }
}

TZDXDatabaseDataList& ZDXDatabaseDataList() {
  static TZDXDatabaseDataList list;
  // The engines' databases that every process has join the list with it.
  static const bool started = [] {
    list.Add(new TZDXMemoryDatabaseData());
    list.Add(new TZDXTemporaryDatabaseData());
    return true;
  }();
  (void)started;
  return list;
}
