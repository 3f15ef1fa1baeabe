// TZDXDatabase: construction, naming, the session binding and the checks.
#include "engine/access/session/ZDXDatabase.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/storage/disk/ZDXDiskEngineFormat.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "platform/data/DatabaseError.h"
#include "platform/os/File.h"

// The result is ZDXDatabaseVersion with two decimals and a trailing space; for example, 3 becomes
// "3.00 ". std::to_chars ignores the locale.
std::string ZDXCurrentVersion() {
  // Fixed-point with two decimals and a point whatever the locale.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, ZDXDatabaseVersion, std::chars_format::fixed, 2).ptr;
  return std::string(text, end) + " ";
}

// An owner that is a TZDXSession becomes the session; any other owner leaves the default session.
TZDXDatabase::TZDXDatabase(rtl::TComponent* AOwner)
    : TZDXDatabase(AOwner, dynamic_cast<TZDXSession*>(AOwner)) {}

TZDXDatabase::TZDXDatabase(rtl::TComponent* AOwner, TZDXSession* Session)
    : rtl::TComponent(AOwner) {
  TZDXSession* session = Session != nullptr ? Session : ZDXDefaultSession();
  FSession = session;
  if (session != nullptr) {
    FSessionName = session->SessionName();
    session->AddDatabase(this);
  }
  // The flag only ever goes from false to true.
  if (!ZDXDesignModeSeen && AOwner != nullptr && AOwner->HasState(rtl::csDesigning)) ZDXDesignModeSeen = true;
}

TZDXDatabase::~TZDXDatabase() {
  Destroying();
  // A failing Close is reported, not thrown, because this runs in a destructor.
  try {
    Close();
  } catch (...) {
    ZDXAccessUI().HandleException(std::current_exception(), this);
  }
  if (FSession != nullptr && ZDXSessions() != nullptr) (void)FSession->RemoveDatabase(this);
  // The password bytes are overwritten before the string's storage is released.
  WipeBytes(FPassword.data(), FPassword.size());
}

void TZDXDatabase::SetPassword(const std::string& Value) {
  // Without this guard, the wipe would erase the very value being assigned.
  if (&Value == &FPassword) return;
  WipeBytes(FPassword.data(), FPassword.size());
  FPassword = Value;
}

void TZDXDatabase::SessionDestroyed(bool WasDefault) {
  FSession = nullptr;
  // Databases of the default session keep their connection and session name. Any other database is
  // closed and loses its session name.
  if (WasDefault) return;
  Close();
  SetSessionName("");
}

bool TZDXDatabase::Exists() const {
  return !FDatabaseFileName.empty() && os::FileSystem().Exists(FDatabaseFileName);
}

bool TZDXDatabase::InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }

void TZDXDatabase::CheckDatabaseName() const {
  // A temporary database may have no name.
  if (FDatabaseName.empty() && !FTemporary) data::DatabaseError("Database name missing", this);
}

void TZDXDatabase::CheckActive() const {
  if (FHandle == nullptr) data::DatabaseError("Cannot perform this operation on a closed database", this);
}

void TZDXDatabase::CheckNotConnected() const {
  if (FHandle != nullptr) data::DatabaseError("Cannot perform this operation on an open database", this);
}

void TZDXDatabase::CheckInactive() {
  if (FHandle == nullptr) return;
  // At design time an open database is closed instead of raising an error.
  if (HasState(rtl::csDesigning)) Close();
  else data::DatabaseError("Cannot perform this operation on an open database", this);
}

// With Required, GetSessionByName is used and the session is activated. Otherwise FindSession is
// used, and no match leaves the current binding as it is.
void TZDXDatabase::BindSession(bool Required) {
  TZDXSessionList* sessions = ZDXSessions();
  if (sessions == nullptr) {
    // The process is ending: there is no session to bind.
    if (Required) throw EZDXException(ZDXErrEngineNotInitialized);
    return;
  }
  TZDXSession* session =
      Required ? sessions->GetSessionByName(FSessionName) : sessions->FindSession(FSessionName);
  // On a move, the name is checked again in the new session. A clash clears the name and rethrows,
  // leaving the component bound to the new session with no name.
  if (session != nullptr && session != FSession) {
    // A temporary component the former session held is held by the new one.
    const bool held = FSession != nullptr && FSession->RemoveDatabase(this);
    FSession = session;
    session->AddDatabase(this, held);
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (Required && session != nullptr) session->SetActive(true);
}

// The name passes when it is empty, when there is no session, when it is unused or used by this
// component, or when both components share handles. An unreferenced temporary holder is freed; any
// other holder raises the duplicate error.
void TZDXDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || FSession == nullptr) return;
  TZDXSessionLockScope lock(*FSession);
  TZDXDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this || (other->FHandleShared && FHandleShared)) return;
  if (other->FTemporary && other->FRefCount == 0) {
    FSession->FreeTemporaryDatabase(other);  // the name passes to this component
    return;
  }
  data::DatabaseErrorFmt("Duplicate database name '%s'", {Name}, this);
}

void TZDXDatabase::SetConnected(bool Value) {
  // While streaming, the value is only kept; Loaded opens the database later.
  if (HasState(rtl::csReading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value) Open();
  else Close();
}

void TZDXDatabase::Loaded() {
  rtl::TComponent::Loaded();
  // A database that was not streamed as connected still binds to its session, leniently.
  if (FStreamedConnected) Open();
  else BindSession(false);
}

void TZDXDatabase::SetDatabaseName(const std::string& Value) {
  if (HasState(rtl::csReading)) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FSession == nullptr) {
    FDatabaseName = Value;
    return;
  }
  // Look-ups of other threads read the names under the session lock.
  TZDXSessionLockScope lock(*FSession);
  ValidateName(Value);
  FDatabaseName = Value;
}

void TZDXDatabase::SetDatabaseFileName(const std::string& Value) {
  if (HasState(rtl::csReading)) {
    FDatabaseFileName = Value;
    return;
  }
  if (Value == FDatabaseFileName) return;
  // Changing the file disconnects the database first.
  SetConnected(false);
  FDatabaseFileName = Value;
}

void TZDXDatabase::SetSessionName(const std::string& Value) {
  if (HasState(rtl::csReading)) {
    FSessionName = Value;
    return;
  }
  // This check comes before the equality test, so at run time even the same value raises an error
  // on an open database.
  CheckInactive();
  if (Value == FSessionName) return;
  FSessionName = Value;
  if (!HasState(rtl::csDestroying)) BindSession(false);
}

void TZDXDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // Turning the option off closes at once only when nothing references the database.
  if (!Value && FRefCount == 0) Close();
}

void TZDXDatabase::RegisterDataSet(IZDXDatabaseDataSet* DataSet) { FDataSets.push_back(DataSet); }

void TZDXDatabase::UnregisterDataSet(IZDXDatabaseDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

void TZDXDatabase::CloseDataSets() {
  // The flag holds for the whole call and goes back to its former value on every exit, so nested
  // calls keep an outer true.
  const bool before = FDisconnectingDataSets;
  FDisconnectingDataSets = true;
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{FDisconnectingDataSets, before};
  // A dataset that did not unregister itself is taken off here, so the loops end.
  const auto disconnect = [this](IZDXDatabaseDataSet* ds) {
    ds->Disconnect();
    UnregisterDataSet(ds);
  };
  // Queries are disconnected first, then the rest from the back. If Disconnect throws, that
  // dataset stays registered and the exception propagates.
  for (;;) {
    const auto query = std::find_if(FDataSets.begin(), FDataSets.end(),
                                    [](IZDXDatabaseDataSet* ds) { return ds->IsQuery(); });
    if (query == FDataSets.end()) break;
    disconnect(*query);
  }
  while (!FDataSets.empty()) disconnect(FDataSets.back());
}
