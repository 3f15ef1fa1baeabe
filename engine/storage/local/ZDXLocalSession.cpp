// TZDXLocalSession: connecting to the shared database object and transactions.
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/local/ZDXLocalSession.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/storage/table/ZDXBaseEngine.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/File.h"
#include "platform/text/CaseMap.h"

namespace {

constexpr char kMemoryName[] = "MEMORY";
constexpr char kTempName[] = "TEMP";

}  // namespace

std::string ZDXDatabaseFileKey(const std::string& FileName) {
  return os::FileSystem().RealPath(FileName);
}

TZDXLocalSession::TZDXLocalSession()
    : FPageSize(ZDXDefaultPageSize), FPageCountInExtent(ZDXDefaultPageCountInExtent) {}

TZDXLocalSession::~TZDXLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // A destructor reports nothing; the database object has let the session go.
  }
}

bool TZDXLocalSession::GetConnected() {
  return FDatabaseData != nullptr;
}

bool TZDXLocalSession::IsMatchingDatabaseData(TZDXDatabaseData& DatabaseData) const {
  if (FDatabaseName == kMemoryName || FDatabaseName == kTempName)
    return text::UpperCase(DatabaseData.DatabaseName()) == FDatabaseName;
  // A file is one database whatever the letter case of the name (on a file system
  // that tells cases apart, "a.zdx" and "A.zdx" are two files): its real path is
  // compared exactly. The session name is a name, compared without regard to case.
  //
  // A session never joins a database object its process inherited through a fork:
  // that object's file is its parent's open file description, and locks of one
  // open file description never conflict with each other (platform/os/
  // ByteRangeLocks.h). Joined, the child's session bytes, table and record locks
  // would be held "together" with the parent's, so that neither process saw the
  // other's: an edit in the child would let the parent update the same record, a
  // commit in each would write the file at once. The child opens the file anew,
  // and its locks conflict with the parent's as with any other process's.
  if (!DatabaseData.StoredInFile() || !DatabaseData.MadeInThisProcess()) return false;
  return DatabaseData.DatabaseName() == ZDXDatabaseFileKey(FDatabaseFileName) &&
         text::SameUpperCase(DatabaseData.SessionName(), FSessionName);
}

TZDXDatabaseData* TZDXLocalSession::FindDatabaseData() const {
  TZDXDatabaseDataList& list = ZDXDatabaseDataList();
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TZDXDatabaseData* item = list.Items(i);
    if (item != nullptr && IsMatchingDatabaseData(*item)) return item;
  }
  return nullptr;
}

TZDXDiskDatabaseData* TZDXLocalSession::NewDiskDatabaseData() {
  auto data = std::make_unique<TZDXDiskDatabaseData>();
  data->SetDatabaseName(ZDXDatabaseFileKey(FDatabaseFileName));
  data->SetReadOnly(FReadOnly);
  data->SetMaxSessionCount(FMaxSessionCount);
  data->Password() = FPassword;
  data->SetPageSize(FPageSize);
  data->SetPageCountInExtent(FPageCountInExtent);
  data->SetCacheBudget(FCacheBudget);
  data->SetSessionName(FSessionName);
  TZDXDiskDatabaseData* result = data.get();
  ZDXDatabaseDataList().Add(std::move(data));
  return result;
}

void TZDXLocalSession::CheckPassword() const {
  TZDXDiskDatabaseData* disk = DiskDatabaseData();
  if (disk != nullptr && disk->Encrypted() && !disk->Password().Password.empty() &&
      FPassword.Password != disk->Password().Password)
    throw EZDXException(ZDXErrDatabasePasswordInvalid);
}

TZDXDiskDatabaseData* TZDXLocalSession::DiskDatabaseData() const {
  // The disk engine's database objects are the ones stored in a file.
  return FDatabaseData != nullptr && FDatabaseData->StoredInFile()
             ? static_cast<TZDXDiskDatabaseData*>(FDatabaseData)
             : nullptr;
}

void TZDXLocalSession::SetConnected(bool Value) {
  if (Value == GetConnected()) return;
  TZDXDatabaseDataListLock listLock;
  if (Value) {
    TZDXDatabaseData* data = FindDatabaseData();
    if (data == nullptr) data = NewDiskDatabaseData();
    FDatabaseData = data;
    // A file open already was opened with its password: a session with another
    // one is refused before it takes a session byte.
    CheckPassword();
    data->ConnectSession(this);
    FReadOnly = data->ReadOnly();
    if (TZDXDiskDatabaseData* disk = DiskDatabaseData()) {
      CheckPassword();
      FPassword = disk->Password();
      FPageSize = disk->PageSize();
      FPageCountInExtent = disk->PageCountInExtent();
      FMaxSessionCount = disk->MaxSessionCount();
    }
    return;
  }
  TZDXDatabaseData* data = FDatabaseData;
  TZDXDiskDatabaseData* disk = DiskDatabaseData();
  FDatabaseData = nullptr;
  TZDXReleaseSteps release;
  // The disk database object rolls a leaving session back itself, before its
  // session byte goes; the in-memory and temporary ones are told here, and undo
  // only what this session changed.
  FMarkedBroken = false;
  if (disk == nullptr && FInTransaction) {
    FInTransaction = false;
    release.Run([&] { data->RollbackSession(*this); });
  }
  release.Run([&] { data->DisconnectSession(this); });
  if (disk != nullptr) ZDXDatabaseDataList().FreeIfNoSessionsConnected(disk);
  release.Finish();
}

bool TZDXLocalSession::GetSuppressDBHeaderErrors() {
  TZDXDiskDatabaseData* disk = DiskDatabaseData();
  return disk != nullptr && disk->GetSuppressDBHeaderErrors();
}

void TZDXLocalSession::SetSuppressDBHeaderErrors(bool Value) {
  if (TZDXDiskDatabaseData* disk = DiskDatabaseData()) disk->SetSuppressDBHeaderErrors(Value);
}

void TZDXLocalSession::CreateDatabase() {
  TZDXDatabaseDataListLock listLock;
  if (FindDatabaseData() != nullptr) throw EZDXException(ZDXErrDatabaseCreateOpen);
  TZDXDiskDatabaseData* data = NewDiskDatabaseData();
  try {
    data->CreateDatabase();
  } catch (...) {
    ZDXDatabaseDataList().FreeIfNoSessionsConnected(data);
    throw;
  }
  ZDXDatabaseDataList().FreeIfNoSessionsConnected(data);
}

void TZDXLocalSession::GetTablesList(std::vector<std::string>& List) {
  List.clear();
  TZDXDatabaseDataListLock listLock;
  TZDXDatabaseData* data = FDatabaseData != nullptr ? FDatabaseData : FindDatabaseData();
  if (data != nullptr) data->GetTablesList(List);
}

bool TZDXLocalSession::TableExists(const std::string& TableName) {
  TZDXDatabaseDataListLock listLock;
  TZDXDatabaseData* data = FDatabaseData != nullptr ? FDatabaseData : FindDatabaseData();
  return data != nullptr && data->TableExists(TableName);
}

void TZDXLocalSession::StartTransaction() {
  FInTransaction = true;
  FMarkedBroken = false;
}

void TZDXLocalSession::CheckInTransaction() const {
  if (!FInTransaction || FDatabaseData == nullptr)
    throw EZDXException(ZDXErrDatabaseNotInTransaction);
}

void TZDXLocalSession::Commit(bool DoFlushBuffers) {
  CheckInTransaction();
  if (FMarkedBroken) throw EZDXException(ZDXErrDiskTransactionBroken, {FBrokenTableName});
  FDatabaseData->CommitSession(*this, DoFlushBuffers);
  FInTransaction = false;
}

void TZDXLocalSession::Rollback() {
  CheckInTransaction();
  FDatabaseData->RollbackSession(*this);
  FInTransaction = false;
  FMarkedBroken = false;
}

bool TZDXLocalSession::TransactionBroken() {
  return FInTransaction && FDatabaseData != nullptr &&
         (FMarkedBroken || FDatabaseData->TransactionBroken(*this));
}

void TZDXLocalSession::FlushBuffers() {
  if (FDatabaseData != nullptr) FDatabaseData->FlushBuffers();
}

void TZDXLocalSession::TruncateDatabase() {
  if (TZDXDiskDatabaseData* disk = DiskDatabaseData()) disk->TruncateDatabase();
}

std::int32_t TZDXLocalSession::GetDBFileConnectionsCount() {
  TZDXDiskDatabaseData* disk = DiskDatabaseData();
  return disk != nullptr ? disk->GetDBFileConnectionsCount() : 0;
}
