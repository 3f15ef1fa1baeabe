// TZDXDatabase: creating, deleting and renaming database files.
#include <cerrno>
#include <exception>
#include <memory>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/disk/ZDXDiskEnginePendingAllocations.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/data/DatabaseError.h"
#include "platform/os/File.h"

namespace {

// A database file that an open holds (a component of this process or of another)
// is neither deleted nor moved under it: a deleted one would live on unnamed and
// its changes be lost, a moved one have its journal looked for under the old
// name. The probe claims the file exclusively for an instant.
void CheckNotInUse(const std::string& FileName) {
  std::unique_ptr<os::IFile> probe;
  try {
    probe = os::FileSystem().Open(FileName, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  } catch (const os::EOSError&) {
    return;  // the deletion or move itself reports what is wrong with the name
  }
  const int r = probe->ClaimShareMode({true, false, true, true});
  probe->Close();
  if (r == os::ShareConflictError) os::RaiseOSError(r, "Database file " + FileName + " is in use");
}

}  // namespace

void TZDXDatabase::CreateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  TZDXSessionLockScope lock(*FSession);
  CreateSessionHandle();
  if (FHandle == nullptr) data::DatabaseError("Cannot create database", this);
  // The engine removes a file it could not finish; the component keeps no session.
  TZDXReleaseSteps steps;
  steps.Run([&] { FOwnHandle->CreateDatabase(); });
  steps.Run([&] { FreeSessionHandle(); });
  steps.Finish();
}

void TZDXDatabase::DeleteDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  CheckNotInUse(FDatabaseFileName);
  os::IFileSystem& fs = os::FileSystem();
  fs.Remove(FDatabaseFileName);
  // A journal left beside the file belongs to it: a later file of the name must
  // not be rolled back with its pages.
  const std::string journal = TZDXDiskEngineJournal::PathFor(FDatabaseFileName);
  if (fs.Exists(journal)) fs.Remove(journal);
  // So does the record of who may have left pages taken in it.
  const std::string pending = TZDXDiskPendingAllocations::PathFor(FDatabaseFileName);
  if (fs.Exists(pending)) fs.Remove(pending);
}

void TZDXDatabase::RenameDatabase(const std::string& NewDatabaseFileName) {
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  CheckNotInUse(FDatabaseFileName);
  os::IFileSystem& fs = os::FileSystem();
  // A journal of an interrupted commit moves with its file, so the next open still
  // rolls the commit back.
  const std::string journal = TZDXDiskEngineJournal::PathFor(FDatabaseFileName);
  const std::string newJournal = TZDXDiskEngineJournal::PathFor(NewDatabaseFileName);
  const bool hasJournal = fs.Exists(journal);
  if (hasJournal && fs.Exists(newJournal)) os::RaiseOSError(EEXIST, "Rename to " + NewDatabaseFileName);
  fs.Rename(FDatabaseFileName, NewDatabaseFileName, os::TRenameMode::NoReplace);
  if (hasJournal) {
    try {
      fs.Rename(journal, newJournal, os::TRenameMode::NoReplace);
    } catch (...) {
      fs.Rename(NewDatabaseFileName, FDatabaseFileName, os::TRenameMode::NoReplace);
      throw;
    }
  }
  // The record of who may have left pages taken and never committed goes along, so
  // that the next open under the new name gives them back. Where it cannot, those
  // pages only stay taken (a repair finds them): the file itself has moved.
  try {
    const std::string pending = TZDXDiskPendingAllocations::PathFor(FDatabaseFileName);
    if (fs.Exists(pending))
      fs.Rename(pending, TZDXDiskPendingAllocations::PathFor(NewDatabaseFileName),
                os::TRenameMode::NoReplace);
  } catch (const os::EOSError&) {
  }
  FDatabaseFileName = NewDatabaseFileName;
}
