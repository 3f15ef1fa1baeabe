/*
 * A session component joins the registry when it is made, and activating it gives it a manager
 * handle: the default session uses the shared default manager, and every other session makes its
 * own. Database components bind to it through AddDatabase and RemoveDatabase. Temporary ones made
 * by OpenDatabase are owned through FTemporaryDatabases and counted in FRefCount, and
 * CloseDatabase frees such a database when its count reaches zero. Deactivating closes permanent
 * databases and frees temporary ones, last first. Destroying the session deactivates it, takes it
 * out of the registry and tells each database still bound to it that the session is gone.
 */
#include "engine/access/session/ZDXSessionsSession.h"

#include <algorithm>
#include <exception>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDatabaseDataSet.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Format.h"

namespace {

// A session that names itself after its owner must be the owner's only session.
rtl::TComponent* CheckOtherSessions(rtl::TComponent* AOwner, bool Enabling,
                                    const TZDXSession* Self = nullptr) {
  // Without an owner there are no sibling sessions to check, and nullptr is passed on to the base
  // component.
  if (AOwner == nullptr) return AOwner;
  for (int i = 0; i < AOwner->ComponentCount(); ++i) {
    const auto* other = dynamic_cast<const TZDXSession*>(AOwner->Components(i));
    if (other == nullptr || other == Self) continue;
    // When turning automatic naming on, any other session of the owner raises (Self is skipped),
    // so only an owner's sole session can have it.
    if (Enabling)
      data::DatabaseError(
          "Cannot enable AutoSessionName property with more than one session on a form or "
          "data-module");
    // When a new session is made, an existing sibling that names itself automatically blocks it.
    if (other->AutoSessionName())
      data::DatabaseErrorFmt(
          "Cannot add a session to the form or data-module while session '%s' has "
          "AutoSessionName enabled",
          {other->Name()});
  }
  return AOwner;
}

}  // namespace

TZDXSession::TZDXSession(rtl::TComponent* AOwner)
    : rtl::TComponent(CheckOtherSessions(AOwner, false)) {
  // While the process state starts, this runs for the Default session after the registry pointer
  // is already set, so the call answers the registry instead of starting again.
  TZDXSessionList* list = ZDXSessions();
  // The process is ending: no session can join the registry any more.
  if (list == nullptr) throw EZDXException(ZDXErrEngineNotInitialized);
  // AddSession marks the first registered session as the default one, and holds a session that has
  // no owner.
  list->AddSession(this);
}

TZDXSession::~TZDXSession() {
  Destroying();
  {
    // The temporary components it holds end with it: marked as its owned
    // components are, a dataset's close frees or rebinds none of them meanwhile.
    std::lock_guard lock(ZDXSessionLock());
    for (const std::unique_ptr<TZDXDatabase>& held : FTemporaryDatabases) held->Destroying();
  }
  try {
    // Deactivating can raise, for example when a database fails to close; the error is reported
    // and destruction goes on.
    SetActive(false);
  } catch (...) {
    ZDXAccessUI().HandleException(std::current_exception(), this);
  }
  if (TZDXSessionList* list = ZDXSessions()) list->RemoveSession(this);
  // The components still bound to this session (permanent ones, and temporary
  // ones a failed deactivation left) must not reach it once it is gone.
  const bool wasDefault = FDefault;
  // Each entry is popped before SessionDestroyed runs, so every database is told once and the loop
  // ends even when a call raises.
  while (!FDatabases.empty()) {
    TZDXDatabase* db = FDatabases.back();
    FDatabases.pop_back();
    try {
      db->SessionDestroyed(wasDefault);
    } catch (...) {
      ZDXAccessUI().HandleException(std::current_exception(), db);
    }
  }
}

void TZDXSession::SetActive(bool Value) {
  // While the component is read from a stream the wanted state is only stored; Loaded applies it.
  if (HasState(rtl::csReading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value != Active()) StartSession(Value);
}

void TZDXSession::StartSession(bool Value) {
  // The lock is re-entrant: activating the default session below runs StartSession again on this
  // thread under the same lock.
  std::lock_guard lock(ZDXSessionLock());
  if (Value) {
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) data::DatabaseError("Session name missing", this);
    TZDXSession* defaultSession = ZDXDefaultSession();
    // The default session is made active first, so its manager exists before any other session
    // takes its own.
    if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
    if (FDefault) {
      // InitSessionManager does nothing after its first call, and it also makes the default
      // manager current.
      InitSessionManager();
      FHandle = GetCurrentSessionManager();
    } else {
      // The new manager belongs to this session, and it is not made current here.
      FOwnHandle = StartSessionManager();
      FHandle = FOwnHandle.get();
    }
    return;
  }
  // This session's manager is made current for the closing steps below.
  SetCurrentSessionManager(FHandle);
  for (std::size_t i = FDatabases.size(); i > 0; --i) {
    // Example: with 3 entries, freeing the one at index 2 may also remove another; at i = 2 the
    // list then holds 1, so that index is skipped.
    if (i > FDatabases.size()) continue;  // freeing one may have taken others with it
    TZDXDatabase* db = FDatabases[i - 1];
    // A temporary database is freed, and its destructor removes it from FDatabases. A permanent
    // one only closes and stays bound.
    if (db->Temporary()) FreeTemporaryDatabase(db);
    else db->Close();
  }
  if (FDefault) {
    DoneSessionManager();
  } else {
    // A session other than the default one gives up its own manager, then makes the default
    // session's manager current again.
    CloseSessionManager(std::move(FOwnHandle));
    TZDXSession* defaultSession = ZDXDefaultSession();
    SetCurrentSessionManager(defaultSession != nullptr ? defaultSession->FHandle : nullptr);
  }
  // With no handle left, the next MakeCurrent activates the session again.
  FHandle = nullptr;
}

void TZDXSession::MakeCurrent() {
  // An inactive session is activated instead. Only a handle that already exists is made current
  // here.
  if (FHandle != nullptr) SetCurrentSessionManager(FHandle);
  else SetActive(true);
}

TZDXSessionComponentManager* TZDXSession::Handle() {
  MakeCurrent();
  return FHandle;
}

void TZDXSession::LockSession() {
  ZDXSessionLock().lock();
  // The lock stays held after a successful call until UnlockSession. It is released only when
  // MakeCurrent raises.
  try {
    MakeCurrent();
  } catch (...) {
    ZDXSessionLock().unlock();
    throw;
  }
}

void TZDXSession::UnlockSession() { ZDXSessionLock().unlock(); }

void TZDXSession::CheckInactive() {
  if (Active()) data::DatabaseError("Cannot perform this operation on an active session", this);
}

void TZDXSession::SetSessionName(const std::string& Value) {
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    data::DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  // The name can change only while the session is inactive. Automatic names get past the first
  // check through FUpdatingAutoSessionName.
  CheckInactive();
  // The check and the change are one step for other threads naming sessions.
  std::lock_guard lock(ZDXSessionLock());
  TZDXSessionList* list = ZDXSessions();
  // An empty name is not checked for duplicates: FindSession would answer the default session for
  // it.
  if (!Value.empty() && list != nullptr) {
    TZDXSession* other = list->FindSession(Value);
    if (other != nullptr && other != this)
      data::DatabaseErrorFmt("Duplicate session name '%s'", {Value}, this);
  }
  // The name goes through the list so that it changes under the list's lock, which look-ups take.
  // Without a registry (the process is ending) it is stored directly.
  if (list != nullptr) list->StoreSessionName(this, Value);
  else FSessionName = Value;
}

void TZDXSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    CheckOtherSessions(Owner(), true, this);
    // Set to -1 first, so if taking a number raises, turning automatic naming off later releases
    // nothing.
    FSessionNumber = -1;
    FSessionNumber = ZDXSessions()->TakeSessionNumber();
    // The name is made while automatic naming already counts as on.
    FAutoSessionName = true;
    try {
      UpdateAutoSessionName();
    } catch (...) {
      // If naming fails, for example on a duplicate name, the flag is cleared and the number is
      // freed again.
      FAutoSessionName = false;
      ZDXSessions()->ReleaseSessionNumber(FSessionNumber);
      throw;
    }
    return;
  }
  if (FSessionNumber >= 0) ZDXSessions()->ReleaseSessionNumber(FSessionNumber);
  FAutoSessionName = false;
}

void TZDXSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  TZDXReleaseSteps steps;
  // Example: a component named "Session1" that took number 0 becomes "Session1_1". Numbers count
  // from 0, and names count from 1.
  steps.Run([&] { SetSessionName(rtl::Format("%s_%d", {Name(), FSessionNumber + 1})); });
  // The flag is lowered before Finish, so it does not stay raised when the naming step fails.
  FUpdatingAutoSessionName = false;
  steps.Finish();
  // The owner's datasets and databases take the new name only after the naming has succeeded.
  SetSessionNames();
}

void TZDXSession::SetSessionNames() {
  rtl::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    rtl::TComponent* c = owner->Components(i);
    if (auto* ds = dynamic_cast<IZDXDatabaseDataSet*>(c)) {
      // A component is changed only when its name differs, ASCII case ignored.
      if (!rtl::SameText(ds->SessionName(), FSessionName)) ds->SetSessionName(FSessionName);
    } else if (auto* db = dynamic_cast<TZDXDatabase*>(c)) {
      if (!rtl::SameText(db->SessionName(), FSessionName)) db->SetSessionName(FSessionName);
    }
  }
}

void TZDXSession::SetName(const std::string& NewName) {
  rtl::TComponent::SetName(NewName);
  // With automatic naming, the session name follows the component's name.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TZDXSession::Loaded() {
  rtl::TComponent::Loaded();
  // This waits until loading ends, when the owner's components exist. The streamed active state is
  // applied last.
  if (FAutoSessionName) SetSessionNames();
  if (FStreamedActive) SetActive(true);
}

void TZDXSession::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
  rtl::TComponent::Notification(AComponent, Operation);
  // Only while naming is automatic, and only for a component that is being inserted.
  if (!FAutoSessionName || Operation != rtl::opInsert || AComponent == nullptr) return;
  if (auto* ds = dynamic_cast<IZDXDatabaseDataSet*>(AComponent)) {
    ds->StoreSessionName(FSessionName);
  } else if (auto* db = dynamic_cast<TZDXDatabase*>(AComponent)) {
    db->FSession = this;
  }
}

void TZDXSession::AddDatabase(TZDXDatabase* Database, bool Held) {
  {
    // Look-ups of other threads walk the list under the session lock.
    std::lock_guard lock(ZDXSessionLock());
    FDatabases.push_back(Database);
    // A held database is owned through FTemporaryDatabases from now on.
    if (Held) FTemporaryDatabases.emplace_back(Database);
  }
  // The handler runs after the session lock has been released.
  DBNotify(dbAdd, *Database);
}

bool TZDXSession::RemoveDatabase(TZDXDatabase* Database) {
  bool held = false;
  {
    std::lock_guard lock(ZDXSessionLock());
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
    for (std::unique_ptr<TZDXDatabase>& temporary : FTemporaryDatabases) {
      if (temporary.get() != Database) continue;
      (void)temporary.release();  // it moves to another session, or is being freed
      held = true;
    }
    // Entries whose hold was released are now null, and all of them are erased in one pass.
    std::erase(FTemporaryDatabases, nullptr);
  }
  DBNotify(dbRemove, *Database);
  return held;
}

void TZDXSession::FreeTemporaryDatabase(TZDXDatabase* Database) {
  std::unique_ptr<TZDXDatabase> gone;
  {
    std::lock_guard lock(ZDXSessionLock());
    const auto held = std::find_if(FTemporaryDatabases.begin(), FTemporaryDatabases.end(),
                                   [Database](const auto& Held) { return Held.get() == Database; });
    // A database this session does not hold is left alone.
    if (held == FTemporaryDatabases.end()) return;
    gone = std::move(*held);
    FTemporaryDatabases.erase(held);
  }
  // Freed outside the list: its destructor leaves this session (RemoveDatabase).
  gone.reset();
}

void TZDXSession::DBNotify(TZDXDatabaseEvent DBEvent, TZDXDatabase& Param) {
  if (OnDBNotify) OnDBNotify(DBEvent, Param);
}

TZDXDatabase* TZDXSession::FindDatabase(const std::string& DatabaseName) {
  TZDXSessionLockScope lock(*this);
  return FindDatabaseLocked(DatabaseName);
}

TZDXDatabase* TZDXSession::FindDatabaseLocked(const std::string& DatabaseName) const {
  for (TZDXDatabase* db : FDatabases) {
    // A database with an empty name matches only when it is temporary, so an empty DatabaseName
    // finds only an unnamed temporary database.
    if ((!db->DatabaseName().empty() || db->Temporary()) && rtl::SameText(db->DatabaseName(), DatabaseName))
      return db;
  }
  return nullptr;
}

TZDXDatabase* TZDXSession::DoFindDatabase(const std::string& DatabaseName, rtl::TComponent* AOwner) {
  TZDXSessionLockScope lock(*this);
  return DoFindDatabaseLocked(DatabaseName, AOwner);
}

TZDXDatabase* TZDXSession::DoFindDatabaseLocked(const std::string& DatabaseName,
                                                rtl::TComponent* AOwner) const {
  if (AOwner != nullptr) {
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
      auto* db = dynamic_cast<TZDXDatabase*>(AOwner->Components(i));
      // Among the owner's components, only databases that share their handle are chosen; they are
      // tried before the session's list.
      if (db != nullptr && db->HandleShared() && rtl::SameText(db->DatabaseName(), DatabaseName))
        return db;
    }
  }
  return FindDatabaseLocked(DatabaseName);
}

TZDXDatabase* TZDXSession::DoOpenDatabase(const std::string& DatabaseName, rtl::TComponent* AOwner) {
  TZDXSessionLockScope lock(*this);
  TZDXDatabase* db = DoFindDatabaseLocked(DatabaseName, AOwner);
  // A component made here is freed when it cannot open, and held by this session
  // once it has (FTemporaryDatabases).
  std::unique_ptr<TZDXDatabase> made;
  if (db == nullptr) {
    made = std::unique_ptr<TZDXDatabase>(new TZDXDatabase(nullptr, this));
    db = made.get();
    // A database made here is temporary and silent, and it keeps its connection as the session's
    // KeepConnections says.
    db->SetDatabaseName(DatabaseName);
    db->SetKeepConnection(FKeepConnections);
    db->SetTemporary(true);
    db->SetSilentMode(true);
  }
  // If Open raises, made frees the new component as the stack unwinds, and it is never held.
  db->Open();
  // Each successful open counts one use, and CloseDatabase gives it back.
  ++db->FRefCount;
  if (made != nullptr) {
    std::lock_guard listLock(ZDXSessionLock());
    FTemporaryDatabases.push_back(std::move(made));
  }
  return db;
}

TZDXDatabase* TZDXSession::OpenDatabase(const std::string& DatabaseName) {
  return DoOpenDatabase(DatabaseName, nullptr);
}

void TZDXSession::CloseDatabase(TZDXDatabase* Database) {
  if (Database == nullptr) return;
  // Example: two opens give a count of 2; the first close leaves 1 and does nothing more; the
  // second reaches 0 and closes or frees the database.
  if (Database->FRefCount > 0) --Database->FRefCount;
  // Nothing is done while uses remain, while the database keeps its connection, or while it is
  // disconnecting its datasets.
  if (Database->FRefCount != 0 || Database->KeepConnection() || Database->FDisconnectingDataSets) return;
  if (!Database->Temporary()) Database->Close();
  else if (!Database->HasState(rtl::csDestroying))
    (Database->FSession != nullptr ? Database->FSession : this)->FreeTemporaryDatabase(Database);
}

void TZDXSession::DropConnections() {
  for (std::size_t i = FDatabases.size(); i > 0; --i) {
    if (i > FDatabases.size()) continue;
    TZDXDatabase* db = FDatabases[i - 1];
    // Only temporary databases with no counted uses are freed; the same index guard as in
    // StartSession covers a free that removes several entries.
    if (db->Temporary() && db->RefCount() == 0) FreeTemporaryDatabase(db);
  }
}

TZDXBaseSession* TZDXSession::FindSharedHandle(const std::string& DatabaseName) {
  std::lock_guard lock(ZDXSessionLock());
  for (TZDXDatabase* db : FDatabases) {
    // Only a connected database that shares its handle gives it.
    if (db->Connected() && db->HandleShared() && rtl::SameText(db->DatabaseName(), DatabaseName))
      return db->Handle();
  }
  return nullptr;
}

void TZDXSession::GetDatabaseNames(data::TStringList& List) {
  data::TStringList names;
  // The list is sorted and ignores duplicates, so each name appears once and in order.
  names.SetSorted(true);
  names.SetDuplicates(data::dupIgnore);
  for (TZDXDatabase* db : FDatabases) names.Add(db->DatabaseName());
  List.BeginUpdate();
  List.Clear();
  List.AddStrings(names);
  List.EndUpdate();
}

void TZDXSession::GetTableNames(const std::string& DatabaseName, data::TStringList& List) {
  List.BeginUpdate();
  // The database goes back and the list ends its update also when listing fails.
  TZDXReleaseSteps steps;
  steps.Run([&] {
    List.Clear();
    // An empty database name gives an empty list.
    if (DatabaseName.empty()) return;
    // OpenDatabase counts a use and may make a temporary database. The inner steps give that use
    // back even when listing raises, which may free the database.
    TZDXDatabase* db = OpenDatabase(DatabaseName);
    TZDXReleaseSteps listing;
    listing.Run([&] {
      // A database without an engine session lists nothing.
      if (db->Handle() == nullptr) return;
      std::vector<std::string> tables;
      db->Handle()->GetTablesList(tables);
      for (std::string& t : tables) List.Add(std::move(t));
    });
    listing.Run([&] { CloseDatabase(db); });
    listing.Finish();
  });
  steps.Run([&] { List.EndUpdate(); });
  steps.Finish();
}
