// How a rebuild of a database copies one of its tables into the new file. The
// table component does the copy, and it stands above the database component: the
// engine's start registers it here (ZDXStartEngine, ZDXSQLServices.h).
//
// Thread safety: registered once at start-up, before any engine work; called on
// the thread of the rebuild.
#pragma once

#include <string>

#include "engine/access/base/ZDXEvents.h"

struct TZDXRebuildTableCopy {
  // The table, by the names of the database component being rebuilt.
  std::string SessionName;
  std::string DatabaseName;
  std::string TableName;
  // The new database file, made and open, and its password.
  std::string NewDatabaseFileName;
  std::string Password;
  // The table is read as a repair reads it, and what cannot be read is skipped.
  bool IgnoreErrors = false;
  // The progress of the whole rebuild; this table's copy is ProgressFrom to
  // ProgressTo percent of it.
  TZDXProgressEvent Progress;
  int ProgressFrom = 0;
  int ProgressTo = 0;
};

// Copies the table under its own name (with its indexes); Log receives what the
// copy skipped, and Continue turns False when the progress handler stops the
// rebuild. Raises what stops the copy.
using TZDXRebuildTableCopier = void (*)(const TZDXRebuildTableCopy& Copy, std::string& Log, bool& Continue);

void ZDXSetRebuildTableCopier(TZDXRebuildTableCopier Copier);
// The registered copier; nullptr before the engine's start.
TZDXRebuildTableCopier ZDXRebuildTableCopier();
