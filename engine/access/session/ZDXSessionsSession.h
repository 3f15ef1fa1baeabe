// TZDXSession: a named name space of database components.
//
// A dataset names a database by DatabaseName and a session by SessionName; the
// session resolves the pair to one TZDXDatabase, creating a temporary (silent)
// database component on demand and counting its references. The session named
// "Default" exists from the start (ZDXSessions.h); a component that names no
// session uses it. An active session holds a session manager (its Handle), and
// activating any other session activates the default one first. Deactivation
// frees the session's temporary database components and closes the others.
//
// With AutoSessionName the session is named after its owner ("Form1_1") with the
// lowest free number, and hands that name to the datasets and database components
// of its owner.
//
// Ownership: temporary database components are owned by the session (as
// components); the others by whoever made them. Database components are not
// owned through the list of the session.
//
// Thread safety: activation, naming and the database look-ups run under the
// process-wide ZDXSessionLock; a session and its components are otherwise used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/session/ZDXSessionsManager.h"
#include "platform/data/StringList.h"
#include "platform/rtl/Component.h"

class TZDXBaseSession;
class TZDXDatabase;

enum TZDXDatabaseEvent : std::uint8_t { dbOpen, dbClose, dbAdd, dbRemove };
using TZDXDatabaseNotifyEvent = std::function<void(TZDXDatabaseEvent DBEvent, TZDXDatabase& Param)>;

class TZDXSession : public rtl::TComponent {
 public:
  // Refuses an owner that already holds a session which names itself
  // ("Cannot add a session to the form or data-module while session '%s' has
  // AutoSessionName enabled"). The first session ever registered is the default one.
  explicit TZDXSession(rtl::TComponent* AOwner = nullptr);
  // Deactivates (freeing the temporary database components) and leaves the
  // registry; database components bound to a session other than the default one
  // are closed and bound to the default session. A number taken for automatic
  // naming stays taken.
  ~TZDXSession() override;

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  // Default for KeepConnection of temporary database components; True.
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  // Fired when the session becomes active.
  rtl::TNotifyEvent OnStartup;
  // Internal notification of database components (open, close, add, remove).
  TZDXDatabaseNotifyEvent OnDBNotify;

  int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
  TZDXDatabase* Databases(int Index) const { return FDatabases.at(static_cast<std::size_t>(Index)); }
  // Makes the session current (activating it when inactive) and answers its manager.
  TZDXSessionComponentManager* Handle();
  // The first session ever registered.
  bool IsDefault() const { return FDefault; }

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Enters ZDXSessionLock and makes the session current; leaves the lock again
  // when that fails.
  void LockSession();
  void UnlockSession();

  // The first database component of the session with that name (ASCII case
  // ignored); one without a name only when it is temporary. nullptr when none.
  TZDXDatabase* FindDatabase(const std::string& DatabaseName);
  // DoOpenDatabase without owner.
  TZDXDatabase* OpenDatabase(const std::string& DatabaseName);
  // Drops a reference; at 0 without KeepConnection a permanent component is
  // closed, a temporary one freed, except while the component disconnects its
  // datasets (they give their references back from within its Close).
  void CloseDatabase(TZDXDatabase* Database);
  // Frees every temporary database component without references, last first.
  void DropConnections();
  // The names of the session's database components, sorted, without duplicates.
  void GetDatabaseNames(data::TStringList& List);
  // The tables of the database of that name (opened for the call when needed).
  void GetTableNames(const std::string& DatabaseName, data::TStringList& List);

  // Used by the database and dataset components.
  // Lists Database; Held: it is a temporary component this session holds from
  // then on (one that leaves another session, which held it).
  void AddDatabase(TZDXDatabase* Database, bool Held = false);
  // Unlists Database and lets go of it; answers whether this session held it.
  bool RemoveDatabase(TZDXDatabase* Database);
  // Frees a temporary component this session holds.
  void FreeTemporaryDatabase(TZDXDatabase* Database);
  void DBNotify(TZDXDatabaseEvent DBEvent, TZDXDatabase& Param);
  // With AOwner: the first database component AOwner owns that has HandleShared
  // and the name; otherwise, or when none, FindDatabase.
  TZDXDatabase* DoFindDatabase(const std::string& DatabaseName, rtl::TComponent* AOwner);
  // DoFindDatabase, else a new temporary, silent component of the name; opens it
  // and counts a reference. A component made here is freed when that fails.
  TZDXDatabase* DoOpenDatabase(const std::string& DatabaseName, rtl::TComponent* AOwner);
  // The engine session of the first connected component of the name with
  // HandleShared; nullptr when none.
  TZDXBaseSession* FindSharedHandle(const std::string& DatabaseName);

  void SetName(const std::string& NewName) override;
  void Loaded() override;

 protected:
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

 private:
  friend class TZDXSessionList;

  // Value True: OnStartup, name check, default session first, a manager.
  // Value False: manager made current, database components freed or closed, the
  // manager given back, the default session's manager current again.
  void StartSession(bool Value);
  // FindDatabase and DoFindDatabase for a caller that holds LockSession: every
  // dataset's open finds its database component, and the lock and the making
  // current are taken once for it.
  TZDXDatabase* FindDatabaseLocked(const std::string& DatabaseName) const;
  TZDXDatabase* DoFindDatabaseLocked(const std::string& DatabaseName, rtl::TComponent* AOwner) const;
  void MakeCurrent();
  void CheckInactive();
  void UpdateAutoSessionName();
  void SetSessionNames();

  TZDXSessionComponentManager* FHandle = nullptr;  // the manager in use; not owned
  std::unique_ptr<TZDXSessionComponentManager> FOwnHandle;  // a non-default session's
  std::vector<TZDXDatabase*> FDatabases;  // not owned
  // The temporary components among FDatabases (made by DoOpenDatabase): held here
  // and nowhere else. They have no component owner; the session is only the
  // session they join. One that moves to another session is held there instead
  // (AddDatabase, RemoveDatabase).
  std::vector<std::unique_ptr<TZDXDatabase>> FTemporaryDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  // The number taken for automatic naming: 0 until it is first switched on, -1
  // while one is being taken.
  std::int32_t FSessionNumber = 0;
};

// Holds LockSession of a session for a scope.
class TZDXSessionLockScope {
 public:
  explicit TZDXSessionLockScope(TZDXSession& Session) : FSession(Session) { FSession.LockSession(); }
  ~TZDXSessionLockScope() { FSession.UnlockSession(); }
  TZDXSessionLockScope(const TZDXSessionLockScope&) = delete;
  TZDXSessionLockScope& operator=(const TZDXSessionLockScope&) = delete;

 private:
  TZDXSession& FSession;
};
