// TZDXDatabase: making and freeing the engine session, Open with the password
// question and the repair and conversion offers, Close.
#include <cmath>
#include <exception>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/session/ZDXRebuildFiles.h"
#include "engine/access/session/ZDXRestructureRecovery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/data/DatabaseError.h"
#include "platform/os/File.h"

namespace {

constexpr char kRepairQuestion[] =
    "Database file was not correctly closed last time. Do you want to repair it?";
constexpr char kConversionNotice[] =
    "Database file you are opening is of old format. It will be converted to the current "
    "Zedaxon Database format now. It is recommended to make a backup of the database before "
    "continuing.";

}  // namespace

void TZDXDatabase::CreateSessionHandle() {
  auto handle = std::make_unique<TZDXLocalSession>();
  handle->SetDatabaseName(FDatabaseName);
  handle->SetDatabaseFileName(FDatabaseFileName);
  // 8-bit text is UTF-8 here: the password goes to the engine byte for byte.
  handle->Password().Password = FPassword;
  handle->Password().CryptoAlgorithm = FCryptoAlgorithm;
  handle->SetPageSize(FPageSize);
  handle->SetPageCountInExtent(FPageCountInExtent);
  handle->SetMaxSessionCount(FMaxConnections);
  handle->SetReadOnly(FReadOnly);
  handle->SetExclusive(FExclusive);
  handle->SetMultiUser(FMultiUser);
  if (FMultiUser) handle->SetSessionName(FSessionName);
  FAcquiredHandle = false;
  FOwnHandle = std::move(handle);
  FHandle = FOwnHandle.get();
}

void TZDXDatabase::FreeSessionHandle() {
  if (FHandle == nullptr) return;
  std::unique_ptr<TZDXLocalSession> handle = std::move(FOwnHandle);
  FHandle = nullptr;
  if (handle != nullptr) handle->SetConnected(false);
}

bool TZDXDatabase::AcquireSharedHandle() {
  std::lock_guard lock(ZDXSessionLock());
  TZDXBaseSession* shared = FSession->FindSharedHandle(FDatabaseName);
  if (shared == nullptr) return false;
  FHandle = shared;
  FAcquiredHandle = true;
  return true;
}

double TZDXDatabase::FileVersion() const {
  auto* local = dynamic_cast<TZDXLocalSession*>(FHandle);
  auto* disk = local != nullptr ? dynamic_cast<TZDXDiskDatabaseData*>(local->DatabaseData()) : nullptr;
  if (disk == nullptr || disk->DiskPageManager() == nullptr) return NAN;
  return disk->DiskPageManager()->GetDBHeader()->Version;
}

void TZDXDatabase::Connect() {
  CreateSessionHandle();
  try {
    FHandle->SetConnected(true);
    if (FHandle->RepairNeeded() && !FSilentMode && !ZDXDesignModeSeen) {
      const double version = FileVersion();
      const bool repair = (std::isnan(version) || version < ZDXMinimumCleanVersion) ? RequestConversion()
                                                                                    : RequestRepair();
      if (repair) {
        FreeSessionHandle();
        const bool before = FNoRequestAutoRepair;
        FNoRequestAutoRepair = true;
        std::string log;
        try {
          log = RepairDatabase();
        } catch (...) {
          FNoRequestAutoRepair = before;
          throw EZDXException(ZDXErrCannotConvertDatabase);
        }
        FNoRequestAutoRepair = before;
        if (!log.empty()) ZDXAccessUI().Warn(log);
        CreateSessionHandle();
        FHandle->SetConnected(true);
      }
    }
  } catch (...) {
    // The failure that counts is the one above; a second one while letting the
    // engine session go adds nothing.
    try {
      FreeSessionHandle();
    } catch (...) {
    }
    throw;
  }
}

void TZDXDatabase::Open() {
  if (FHandle != nullptr) return;
  const bool designTime = HasState(rtl::csDesigning) && !HasState(rtl::csFreeNotification);
  try {
    CheckDatabaseName();
    BindSession(true);
    if (FHandleShared && AcquireSharedHandle()) return;
    TZDXSessionLockScope lock(*FSession);
    if (!FTemporary && !os::FileSystem().Exists(FDatabaseFileName))
      data::DatabaseErrorFmt("Database file '%s' does not exist", {FDatabaseFileName}, this);
    for (;;) {
      try {
        Connect();
        break;
      } catch (const EZDXException& e) {
        if (e.NativeError != ZDXErrPMIncorrectPassword.Code || !RequestPassword()) throw;
      }
    }
    if (!HasState(rtl::csDesigning)) FReadOnly = FHandle->ReadOnly();
    if (FOwnHandle != nullptr) {
      FCryptoAlgorithm = FOwnHandle->Password().CryptoAlgorithm;
      FPageSize = FOwnHandle->PageSize();
      FPageCountInExtent = FOwnHandle->PageCountInExtent();
    }
    FMaxConnections = FHandle->MaxSessionCount();
    FSession->DBNotify(dbOpen, *this);
    FRecoveryLog.clear();
    if (FOwnHandle != nullptr && !FTemporary && !FReadOnly) {
      FRecoveryLog = RecoverInterruptedRestructures(*this);
      if (!FRecoveryLog.empty() && !FSilentMode) ZDXAccessUI().Warn(FRecoveryLog);
      // Files a stopped rebuild left are only known to be abandoned where no
      // other process can be rebuilding the database: this connection holds it
      // exclusively, or is its single-user writer (a rebuild must hold it
      // exclusively). A multi-user connection leaves them to the next rebuild.
      if (FExclusive || !FMultiUser) TZDXRebuildFiles::RemoveLeftoversAtOpen(FDatabaseFileName);
    }
  } catch (const rtl::Exception& e) {
    if (!designTime) throw;
    ZDXAccessUI().ShowError(e.Message());
  }
}

bool TZDXDatabase::RequestPassword() {
  if (OnPassword) {
    // A handler that asks to go on without giving another password would have
    // the same password refused again, for ever: the refusal stands instead.
    const std::string before = FPassword;
    const TZDXCryptoAlgorithm cipherBefore = FCryptoAlgorithm;
    bool proceed = false;
    OnPassword(*this, proceed);
    return proceed && (FPassword != before || FCryptoAlgorithm != cipherBefore);
  }
  if (FSilentMode) return false;
  std::string password;
  if (!ZDXAccessUI().AskPassword("", password)) return false;
  FPassword = password;
  return true;
}

bool TZDXDatabase::RequestRepair() {
  if (FNoRequestAutoRepair) return false;
  if (OnNeedRepair) {
    bool doRepair = false;
    OnNeedRepair(*this, doRepair);
    return doRepair;
  }
  return ZDXAccessUI().Confirm(kRepairQuestion);
}

bool TZDXDatabase::RequestConversion() {
  if (FNoRequestAutoRepair) return false;
  ZDXAccessUI().Inform(kConversionNotice);
  return true;
}

void TZDXDatabase::Close() {
  if (FHandle == nullptr) return;
  // Other threads look for a shared handle among the session's components under
  // the session lock.
  std::lock_guard lock(ZDXSessionLock());
  if (FSession != nullptr) FSession->DBNotify(dbClose, *this);
  CloseDataSets();
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
    FHandle = nullptr;
  } else {
    CloseBorrowers();
    FreeSessionHandle();
  }
  FRefCount = 0;
}

void TZDXDatabase::CloseBorrowers() {
  if (FSession == nullptr || FOwnHandle == nullptr) return;
  // A shared or handed-in handle comes from a component of the same session.
  std::vector<TZDXDatabase*> borrowers;
  for (int i = 0; i < FSession->DatabaseCount(); ++i) {
    TZDXDatabase* db = FSession->Databases(i);
    if (db != this && db->FAcquiredHandle && db->FHandle == FOwnHandle.get()) borrowers.push_back(db);
  }
  for (TZDXDatabase* db : borrowers) db->Close();
}

void TZDXDatabase::SetHandle(TZDXBaseSession* Value) {
  if (Connected()) Close();
  if (Value == nullptr) return;
  CheckDatabaseName();
  BindSession(true);
  if (Value->SessionComponentManager() != FSession->Handle())
    data::DatabaseError("Database handle owned by a different session", this);
  std::lock_guard lock(ZDXSessionLock());
  FHandle = Value;
  FSession->DBNotify(dbOpen, *this);
  FAcquiredHandle = true;
}
