// TZDXDatabase: repair, compact, new password and settings (each a rebuild of the
// file table by table into a new one), truncation and executable databases.
//
// Replacing the database (docs/design.md, Files and locks): the rebuilt file is
// flushed with its folder, the former file is copied to "<database>.bak" (written
// under another name, flushed, renamed), and only then does the rebuilt file take
// the database's name by one atomic rename, itself flushed with the folder. The
// database is never deleted first: a stop at any point leaves the old database or
// the new one under its name, each whole. All this happens while the rebuild
// still holds the database file exclusively, so no other session opens the old
// file in the meantime.
//
// No file of the user's is replaced or removed on the way: the rebuild file is
// made new under the first free name ("<database>.tmp", "<database>.tmp1", ...)
// and removed on failure only when the rebuild made it; a backup never replaces
// an earlier one but takes the first free name of "<database>.bak",
// "<database>.1.bak", "<database>.2.bak", ... What a stopped rebuild leaves, the
// next one clears away (ZDXRebuildFiles.h).
//
// A write or flush that fails anywhere in the rebuild, whoever catches it, gives
// the rebuild up before the rename (30584): ignoring errors only ever skips what
// the source cannot give.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/session/ZDXRebuildFiles.h"
#include "engine/access/session/ZDXRebuildTableCopy.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/data/StringList.h"
#include "platform/os/File.h"
#include "platform/os/FileReplace.h"
#include "platform/os/OSError.h"
#include "platform/os/WriteFailureWatch.h"
#include "platform/rtl/Format.h"

namespace {

constexpr std::int64_t kCopyBlockSize = 1048576;

// Appends the whole of Source to Dest at Offset; answers the new end.
std::int64_t AppendFile(os::IFile& Source, os::IFile& Dest, std::int64_t Offset) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kCopyBlockSize));
  for (std::int64_t at = 0;;) {
    const std::int64_t n = Source.ReadAt(block.data(), kCopyBlockSize, at);
    if (n <= 0) break;
    Dest.WriteAt(block.data(), n, Offset);
    at += n;
    Offset += n;
  }
  return Offset;
}

// Removes FileName when it is there; a failure to is ignored (the caller is
// already failing, or the name is only in the way of a new file that will say so).
void RemoveQuietly(const std::string& FileName) {
  try {
    os::IFileSystem& fs = os::FileSystem();
    if (fs.Exists(FileName)) fs.Remove(FileName);
  } catch (const std::exception&) {
  }
}

// Takes FileName, gone or in its place, off the record; a failure to leaves it
// listed, for the next rebuild to find it so.
void GoneQuietly(TZDXRebuildFiles& Files, const std::string& FileName) {
  try {
    Files.Gone(FileName);
  } catch (const std::exception&) {
  }
}

// Puts the rebuilt file Rebuilt in the place of Database, keeping Database's
// bytes as its backup; Warning receives what the caller must hear although the
// replacement took place.
void ReplaceWithRebuilt(const std::string& Database, const std::string& Rebuilt, TZDXRebuildFiles& Files,
                        std::string& Warning) {
  os::IFileSystem& fs = os::FileSystem();
  {
    std::unique_ptr<os::IFile> rebuilt = fs.Open(Rebuilt, os::TFileAccess::ReadWrite, os::TFileCreation::OpenExisting);
    rebuilt->Sync();
    rebuilt->Close();
  }
  fs.SyncDirectory(FolderOf(Rebuilt));
  {
    std::string partial;
    std::unique_ptr<os::IFile> out = CreatePartial(Database + ".bak", partial);
    try {
      Files.Made(partial);
      {
        std::unique_ptr<os::IFile> in = fs.Open(Database, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
        AppendFile(*in, *out, 0);
      }
      out->Sync();
      out->Close();
      // Complete from here: a backup is never the next rebuild's to remove.
      Files.Completed(partial);
      TZDXRebuildFiles::PlaceBackup(partial, Database);
    } catch (...) {
      RemoveQuietly(partial);
      GoneQuietly(Files, partial);
      throw;
    }
    Files.Gone(partial);
  }
  fs.SyncDirectory(FolderOf(Database));
  fs.Rename(Rebuilt, Database, os::TRenameMode::Replace);
  // The rebuild has taken place: nothing that follows can undo it. A folder
  // flush that fails is tried once more; failing again, the rename is left to
  // the file system (a stop before it reaches the disk leaves the former
  // database under the name, whole, and its copy as the backup), which is no
  // reason to call a rebuild failed that the file under the name shows done,
  // but one to warn of.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      fs.SyncDirectory(FolderOf(Database));
      break;
    } catch (const os::EOSError& e) {
      if (attempt == 1)
        Warning = rtl::Format(
            "The database file '%s' has been rebuilt, but its folder could not be flushed to the disk (%s). "
            "Until the system writes it, a power loss may bring back the former file under the name; its copy "
            "is kept as the backup.",
            {Database, std::string(e.what())});
    }
  }
  // The rebuilt file's journal was emptied when it closed; under the rebuild
  // file's name it would only keep that name from being free.
  RemoveQuietly(TZDXDiskEngineJournal::PathFor(Rebuilt));
  GoneQuietly(Files, Rebuilt);
}

// A new file name beside Database for its rebuild: the first of "<Database>.tmp",
// "<Database>.tmp1", ... that is free together with its journal's name. The
// database engine makes the file exclusively, so a file that takes the name in
// the meantime is refused, not overwritten.
std::string FreeRebuildName(const std::string& Database) {
  os::IFileSystem& fs = os::FileSystem();
  for (int i = 0;; ++i) {
    const std::string name = Database + ".tmp" + (i == 0 ? std::string() : std::to_string(i));
    if (!fs.Exists(name) && !fs.Exists(TZDXDiskEngineJournal::PathFor(name))) return name;
  }
}

// Removes a rebuild file the rebuild made (Made), with its journal.
void DiscardRebuilt(const std::string& FileName, bool Made) {
  if (!Made) return;
  RemoveQuietly(FileName);
  RemoveQuietly(TZDXDiskEngineJournal::PathFor(FileName));
}

void DiscardRebuilt(const std::string& FileName, bool Made, TZDXRebuildFiles& Files) {
  DiscardRebuilt(FileName, Made);
  GoneQuietly(Files, FileName);
}

// Removes what a stopped rebuild of Db's file left unfinished, holding the file
// exclusively for the while (TZDXRebuildFiles). A database that will not open so
// is left to the rebuild, which fails on it the same way.
void RemoveRebuildLeftovers(TZDXDatabase& Db) {
  if (Db.Connected()) return;
  const bool exclusive = Db.Exclusive();
  Db.SetExclusive(true);
  try {
    Db.Open();
    TZDXRebuildFiles::RemoveLeftovers(Db.DatabaseFileName());
  } catch (const std::exception&) {
  }
  try {
    Db.Close();
  } catch (const std::exception&) {
  }
  Db.SetExclusive(exclusive);
}

// Refuses a rebuild of Database into NewFile that the disk has no room for; a
// replacement also writes the backup copy, beside the rebuild file.
void CheckRoomForRebuild(const std::string& Database, const std::string& NewFile, bool Replacing) {
  std::unique_ptr<os::IFile> file = os::FileSystem().Open(Database, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  const std::int64_t size = file->Size();
  file->Close();
  const std::int64_t written = Replacing ? 2 * size : size;
  if (os::FileSystem().FreeDiskSpace(NewFile) < written) throw EZDXException(ZDXErrNotEnoughFreeSpace);
}

// Copies every table of Source, as Each describes the copy, into the new file by
// the table component's copier (registered by the engine's start: the component
// stands above this one). A table that fails is logged and skipped under
// IgnoreErrors; a failed write gives the rebuild up (CheckWrites). False when the
// tables could not be listed or the progress handler stopped the copy.
bool CopyTablesForRebuild(TZDXDatabase& Source, TZDXRebuildTableCopy Each, std::string& Log,
                          const std::function<void()>& CheckWrites) {
  data::TStringList tables;
  bool listed = true;
  try {
    Source.GetTablesList(tables);
  } catch (const std::exception& e) {
    // Without the list the new file would be an empty database, not a copy.
    Log += rtl::Format("Cannot read the list of tables: %s\r\n", {std::string(e.what())});
    listed = false;
  }
  const TZDXRebuildTableCopier copyTable = ZDXRebuildTableCopier();
  if (copyTable == nullptr) throw EZDXException(ZDXErrEngineNotInitialized);
  bool go = true;
  const int n = tables.Count();
  for (int i = 0; listed && i < n; ++i) {
    const std::string name = tables[i];
    try {
      Each.TableName = name;
      Each.ProgressFrom = i * 100 / n;
      Each.ProgressTo = (i + 1) * 100 / n;
      copyTable(Each, Log, go);
    } catch (const std::exception& e) {
      CheckWrites();
      if (!Each.IgnoreErrors) throw EZDXException(ZDXErrRebuildCopyTable, {name, std::string(e.what())});
      Log += rtl::Format(ZDXErrRebuildCopyTable.Text, {name, std::string(e.what())}) + "\r\n";
    }
    CheckWrites();
    if (!go) break;
  }
  return listed && go;
}

// What a rebuild gives its new database.
struct TRebuildTargetSettings {
  const std::string& Password;
  TZDXCryptoAlgorithm CryptoAlgorithm;
  std::int32_t PageSize;
  std::int32_t PageCountInExtent;
  std::int32_t MaxConnections;
};

// Makes the rebuild's new database FileName through Target, a database component
// of the session SessionName under a name of its own, and opens it. Made is set,
// and the file recorded in Files (when given), as soon as the file exists.
void SetUpRebuildTarget(TZDXDatabase& Target, const std::string& SessionName,
                        const std::string& FileName, const TRebuildTargetSettings& Settings,
                        bool& Made, TZDXRebuildFiles* Files) {
  Target.SetSessionName(SessionName);
  Target.SetDatabaseName(MakeUniqueName("TempDatabase"));
  Target.SetDatabaseFileName(FileName);
  Target.SetPassword(Settings.Password);
  Target.SetCryptoAlgorithm(Settings.CryptoAlgorithm);
  Target.SetPageSize(Settings.PageSize);
  Target.SetPageCountInExtent(Settings.PageCountInExtent);
  Target.SetMaxConnections(Settings.MaxConnections);
  Target.CreateDatabase();
  Made = true;
  if (Files != nullptr) Files->Made(FileName);
  Target.Open();
}

// A rebuild whose file takes the place of Db's own: the rebuild file under a free
// name beside it (after what a stopped rebuild left is cleared away), the record of
// the rebuild's files, and Warning (cleared) for what the replacement has to say.
// Settle ends it; one that raised before it was settled leaves no file of its own.
class TInPlaceRebuild {
 public:
  TInPlaceRebuild(TZDXDatabase& Db, std::string& Warning) : FDatabase(Db.DatabaseFileName()), FWarning(Warning) {
    FWarning.clear();
    RemoveRebuildLeftovers(Db);
    Name = FreeRebuildName(FDatabase);
    FFiles = std::make_unique<TZDXRebuildFiles>(FDatabase);
  }
  ~TInPlaceRebuild() {
    if (!FSettled && FFiles != nullptr) DiscardRebuilt(Name, Made, *FFiles);
  }
  TInPlaceRebuild(const TInPlaceRebuild&) = delete;
  TInPlaceRebuild& operator=(const TInPlaceRebuild&) = delete;

  // Puts the rebuild file in the database's place (handed to the rebuild).
  std::function<void()> Replace() {
    return [this] { ReplaceWithRebuilt(FDatabase, Name, *FFiles, FWarning); };
  }
  TZDXRebuildFiles* Files() { return FFiles.get(); }
  // Replaced: the rebuild file has taken the database's place; else it is removed.
  void Settle(bool Replaced) {
    FSettled = true;
    if (!Replaced) DiscardRebuilt(Name, Made, *FFiles);
  }

  std::string Name;
  // Set by the rebuild once it has made the file.
  bool Made = false;

 private:
  const std::string FDatabase;
  std::string& FWarning;
  std::unique_ptr<TZDXRebuildFiles> FFiles;
  bool FSettled = false;
};

// Shows what a rebuild that took place has to warn of, unless the database is silent.
void WarnAfterRebuild(const TZDXDatabase& Db) {
  if (!Db.RebuildWarning().empty() && !Db.SilentMode()) ZDXAccessUI().Warn(Db.RebuildWarning());
}

const char* RebuildWaitText(int Kind) {
  static const char* const texts[] = {"Repairing Database...", "Compacting Database...",
                                      "Changing Database Password...", "Changing Database Settings..."};
  return texts[Kind];
}

}  // namespace

// --- the handlers

void TZDXDatabase::RebuildBefore(TRebuildKind Kind) {
  const rtl::TNotifyEvent* events[] = {&BeforeRepair, &BeforeCompact, &BeforeChangePassword,
                                       &BeforeChangeDatabaseSettings};
  if (const rtl::TNotifyEvent& event = *events[static_cast<int>(Kind)]) {
    event(*this);
    return;
  }
  if (FSilentMode) return;
  FfrmWait = ZDXAccessUI().NewWaitForm();
  if (!FfrmWait) return;
  FfrmWait->SetProgress(0);
  FfrmWait->Show(RebuildWaitText(static_cast<int>(Kind)));
  if (Kind == TRebuildKind::Repair) {
    FfrmWait->ShowNow();
    ZDXAccessUI().ProcessMessages();
  }
}

void TZDXDatabase::RebuildProgress(TRebuildKind Kind, rtl::TComponent& Sender, int PercentDone, bool& Continue) {
  const TZDXProgressEvent* events[] = {&OnRepairProgress, &OnCompactProgress, &OnChangePasswordProgress,
                                       &OnChangeDatabaseSettingsProgress};
  if (const TZDXProgressEvent& event = *events[static_cast<int>(Kind)]) {
    event(Sender, PercentDone, Continue);
    return;
  }
  if (FSilentMode || !FfrmWait) return;
  if (Kind == TRebuildKind::Repair) FfrmWait->ShowNow();
  FfrmWait->SetProgress(PercentDone);
  ZDXAccessUI().ProcessMessages();
  Continue = !FfrmWait->Terminated();
}

void TZDXDatabase::RebuildAfter(TRebuildKind Kind) {
  const rtl::TNotifyEvent* events[] = {&AfterRepair, &AfterCompact, &AfterChangePassword,
                                       &AfterChangeDatabaseSettings};
  if (const rtl::TNotifyEvent& event = *events[static_cast<int>(Kind)]) {
    event(*this);
    return;
  }
  if (!FfrmWait) return;
  std::unique_ptr<IZDXWaitForm> form = std::move(FfrmWait);
  form->Close();
}

// --- the worker

bool TZDXDatabase::RebuildDatabase(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                                   const std::string& Password, TZDXCryptoAlgorithm CryptoAlgorithm,
                                   std::int32_t PageSize, std::int32_t PageCountInExtent,
                                   std::int32_t MaxConnections, const rtl::TNotifyEvent& BeforeEvent,
                                   const TZDXProgressEvent& ProgressEvent, const rtl::TNotifyEvent& AfterEvent) {
  bool made = false;
  return Rebuild(NewDatabaseFileName, Log, IgnoreErrors, Password, CryptoAlgorithm, PageSize, PageCountInExtent,
                 MaxConnections, {BeforeEvent, ProgressEvent, AfterEvent}, made, nullptr);
}

TZDXDatabase::TRebuildHandlers TZDXDatabase::Handlers(TRebuildKind Kind) {
  return {[this, Kind](rtl::TComponent&) { RebuildBefore(Kind); },
          [this, Kind](rtl::TComponent& Sender, int PercentDone, bool& Continue) {
            RebuildProgress(Kind, Sender, PercentDone, Continue);
          },
          [this, Kind](rtl::TComponent&) { RebuildAfter(Kind); }};
}

bool TZDXDatabase::Rebuild(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                           const std::string& Password, TZDXCryptoAlgorithm CryptoAlgorithm, std::int32_t PageSize,
                           std::int32_t PageCountInExtent, std::int32_t MaxConnections,
                           const TRebuildHandlers& Events, bool& Made, const std::function<void()>& Replace,
                           TZDXRebuildFiles* Files) {
  Made = false;
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  bool result = false;
  // Set once the new file has taken the database's place (Replace returned).
  bool replaced = false;
  const bool exclusive = FExclusive;
  const bool silent = FSilentMode;
  Log.clear();
  std::unique_ptr<TZDXDatabase> target;
  // Puts back what the rebuild changed, in every case.
  auto finish = [&] {
    target.reset();
    FExclusive = exclusive;
    FSilentMode = silent;
    if (Events.After) Events.After(*this);
  };
  auto closeSource = [&] {
    if (FHandle != nullptr) FHandle->SetSuppressDBHeaderErrors(false);
    Close();
  };
  // Sees every write or flush that fails from here to the replacement, also one
  // a lower layer retried or an ignored error hid.
  os::TWriteFailureWatch writes;
  auto checkWrites = [&] {
    if (writes.Failed()) throw EZDXException(ZDXErrRebuildWriteFailed, {NewDatabaseFileName, writes.First()});
  };
  // What the rebuild changed is put back in every case; the rebuild's own failure
  // is what the caller hears.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    if (Events.Before) Events.Before(*this);
    CheckRoomForRebuild(FDatabaseFileName, NewDatabaseFileName, static_cast<bool>(Replace));
    target = std::make_unique<TZDXDatabase>();
    try {
      SetUpRebuildTarget(*target, FSessionName, NewDatabaseFileName,
                         {Password, CryptoAlgorithm, PageSize, PageCountInExtent, MaxConnections},
                         Made, Files);
    } catch (const std::exception& e) {
      Log = rtl::Format("Create database error: '%s'", {std::string(e.what())});
      if (!IgnoreErrors) throw EZDXException(ZDXErrRebuildCreateDatabase.Code, Log);
      return;  // result stays false
    }
    FExclusive = true;
    FSilentMode = true;
    Open();
    FSilentMode = silent;
    // The source is closed also when the copy fails.
    TZDXReleaseSteps copying;
    copying.Run([&] {
      FHandle->SetSuppressDBHeaderErrors(true);
      TZDXRebuildTableCopy each;
      each.SessionName = FSessionName;
      each.DatabaseName = FDatabaseName;
      each.NewDatabaseFileName = NewDatabaseFileName;
      each.Password = Password;
      each.IgnoreErrors = IgnoreErrors;
      each.Progress = Events.Progress;
      if (!CopyTablesForRebuild(*this, each, Log, checkWrites)) return;  // result stays false
      bool finished = true;
      if (Events.Progress) Events.Progress(*this, 100, finished);
      target->Close();
      target->TruncateDatabase();
      checkWrites();
      result = IgnoreErrors || Log.empty();
      if (result && Replace) {
        Replace();
        replaced = true;
      }
    });
    copying.Run(closeSource);
    copying.Finish();
  });
  steps.Run(finish);
  // After the replacement only the former file's handle or a handler failed: the
  // rebuild has taken place, and the caller's state must follow the file.
  if (replaced) return true;
  steps.Finish();
  return result;
}

// --- the operations

bool TZDXDatabase::Repair(const std::string& NewDatabaseFileName, std::string& Log, bool& Made,
                          const std::function<void()>& Replace, TZDXRebuildFiles* Files) {
  Made = false;
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  Open();
  Close();
  return Rebuild(NewDatabaseFileName, Log, true, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent,
                 FMaxConnections, Handlers(TRebuildKind::Repair), Made, Replace, Files);
}

bool TZDXDatabase::RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log) {
  bool made = false;
  return Repair(NewDatabaseFileName, Log, made, nullptr);
}

std::string TZDXDatabase::RepairDatabase() {
  std::string log;
  TInPlaceRebuild rebuild(*this, FRebuildWarning);
  bool ok = false;
  try {
    ok = Repair(rebuild.Name, log, rebuild.Made, rebuild.Replace(), rebuild.Files());
  } catch (const std::exception& e) {
    log += std::string(e.what()) + "\r\n";
  }
  if (!ok && log.empty()) log = "Unknown error";
  rebuild.Settle(ok);
  WarnAfterRebuild(*this);
  return log;
}

bool TZDXDatabase::CompactDatabase(const std::string& NewDatabaseFileName) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  Open();
  Close();
  std::string log;
  bool made = false;
  bool ok = false;
  try {
    ok = Rebuild(NewDatabaseFileName, log, false, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent,
                 FMaxConnections, Handlers(TRebuildKind::Compact), made, nullptr);
  } catch (const std::exception& e) {
    log += e.what();
  }
  if (!ok) {
    DiscardRebuilt(NewDatabaseFileName, made);
    throw EZDXException(ZDXErrOperationFailed, {std::string("CompactDatabase"), log});
  }
  return true;
}

bool TZDXDatabase::CompactDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  Open();
  Close();
  TInPlaceRebuild rebuild(*this, FRebuildWarning);
  std::string log;
  bool ok = false;
  try {
    ok = Rebuild(rebuild.Name, log, false, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent,
                 FMaxConnections, Handlers(TRebuildKind::Compact), rebuild.Made, rebuild.Replace(),
                 rebuild.Files());
  } catch (const std::exception& e) {
    log += e.what();
  }
  rebuild.Settle(ok);
  if (!ok) throw EZDXException(ZDXErrOperationFailed, {std::string("CompactDatabase"), log});
  WarnAfterRebuild(*this);
  return true;
}

std::string TZDXDatabase::ChangePassword(const std::string& NewPassword) {
  return ChangePassword(NewPassword, FCryptoAlgorithm);
}

std::string TZDXDatabase::ChangePassword(const std::string& NewPassword, TZDXCryptoAlgorithm NewCryptoAlgorithm) {
  std::string log;
  TInPlaceRebuild rebuild(*this, FRebuildWarning);
  bool ok = false;
  try {
    ok = Rebuild(rebuild.Name, log, false, NewPassword, NewCryptoAlgorithm, FPageSize, FPageCountInExtent,
                 FMaxConnections, Handlers(TRebuildKind::Password), rebuild.Made, rebuild.Replace(),
                 rebuild.Files());
  } catch (const std::exception& e) {
    log += e.what();
  }
  rebuild.Settle(ok);
  if (!ok) {
    if (log.empty()) log = "Unknown error";
    return log;
  }
  FPassword = NewPassword;
  FCryptoAlgorithm = NewCryptoAlgorithm;
  WarnAfterRebuild(*this);
  return log;
}

bool TZDXDatabase::ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                                          TZDXCryptoAlgorithm NewCryptoAlgorithm, std::int32_t NewPageSize,
                                          std::int32_t NewPageCountInExtent, std::int32_t NewMaxConnections) {
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  Open();
  Close();
  if (NewMaxConnections <= 0) throw EZDXException(ZDXErrMaxConnectionsNotPositive);
  TInPlaceRebuild rebuild(*this, FRebuildWarning);
  const bool ok = Rebuild(rebuild.Name, Log, IgnoreErrors, NewPassword, NewCryptoAlgorithm, NewPageSize,
                          NewPageCountInExtent, NewMaxConnections, Handlers(TRebuildKind::Settings), rebuild.Made,
                          rebuild.Replace(), rebuild.Files());
  rebuild.Settle(ok);
  if (!ok) return false;
  FPassword = NewPassword;
  FCryptoAlgorithm = NewCryptoAlgorithm;
  WarnAfterRebuild(*this);
  return true;
}

void TZDXDatabase::TruncateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckNotConnected();
  const bool exclusive = FExclusive;
  FExclusive = true;
  TZDXReleaseSteps steps;
  steps.Run([&] {
    Open();
    // The database is closed also when the truncation fails.
    TZDXReleaseSteps truncating;
    truncating.Run([&] {
      auto* local = dynamic_cast<TZDXLocalSession*>(FHandle);
      if (local != nullptr) local->TruncateDatabase();
    });
    truncating.Run([&] { Close(); });
    truncating.Finish();
  });
  FExclusive = exclusive;
  steps.Finish();
}

void TZDXDatabase::MakeExecutableDatabase(const std::string& ExeStubFileName, const std::string& ExeDbFileName) {
  os::IFileSystem& fs = os::FileSystem();
  // Writing over either source would destroy it before it is read.
  if (fs.SameFile(ExeDbFileName, FDatabaseFileName) || fs.SameFile(ExeDbFileName, ExeStubFileName))
    throw EZDXException(ZDXErrExecutableOverSource, {ExeDbFileName});
  std::unique_ptr<os::IFile> stub = fs.Open(ExeStubFileName, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  std::unique_ptr<os::IFile> database =
      fs.Open(FDatabaseFileName, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
  // Read shared for reading only: a database another connection may write to
  // meanwhile would be copied half old, half new.
  if (const int r = database->ClaimShareMode({true, false, false, true}))
    os::RaiseOSError(r, "Database file " + FDatabaseFileName + " is in use");
  WriteFileAtomically(ExeDbFileName, [&](os::IFile& Out) { AppendFile(*database, Out, AppendFile(*stub, Out, 0)); });
}
