// Faults a commit rightly absorbs: once the database file is flushed the commit is
// durable, and a journal whose header cannot be zeroed is emptied instead. A change
// that succeeds although the k-th write failed is sound only when every failed write
// was one to a journal.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "platform/os/FaultInjectingFileSystem.h"

inline bool IsJournalPath(const std::string& Path) {
  const std::string suffix = TZDXDiskEngineJournal::PathFor("");
  return Path.size() >= suffix.size() &&
         Path.compare(Path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline bool OnlyJournalWritesFailed(const os::TFaultPlan& Plan) {
  const std::vector<std::string> paths = Plan.FaultedPaths();
  return !paths.empty() && std::all_of(paths.begin(), paths.end(), IsJournalPath);
}
