// The session managers and the process-wide session lock.
//
// A session manager (TZDXSessionComponentManager) is the handle of an active
// session component: it carries no data and is used by its identity only (an
// engine session names the manager of the component it belongs to). The default
// session's manager is the process's first one; the current manager is the handle
// of the session last made current.
//
// ZDXSessionLock serialises session activation and deactivation, automatic
// session names, database look-ups and every LockSession bracket; it is
// re-entrant, so those brackets nest.
//
// Thread safety: the manager routines and the current manager are used under
// ZDXSessionLock (the session component takes it); the lock itself is safe from
// any thread.
#pragma once

#include <memory>
#include <mutex>

class TZDXSessionComponentManager {};

// The re-entrant process-wide session lock.
std::recursive_mutex& ZDXSessionLock();

// Makes the default session's manager and makes it current, unless made already.
void InitSessionManager();
// Frees the default session's manager, if made.
void DoneSessionManager();
// Whether the default session's manager exists.
bool ZDXSessionManagerInitialized();
// The current manager as it stands (nullptr when none), without the check below.
TZDXSessionComponentManager* ZDXCurrentSessionManager();
// The current manager; EZDXException 20007 before InitSessionManager.
TZDXSessionComponentManager* GetCurrentSessionManager();
// Not owned: the caller keeps Manager alive while it is current.
void SetCurrentSessionManager(TZDXSessionComponentManager* Manager);
// A new manager for a session other than the default one.
std::unique_ptr<TZDXSessionComponentManager> StartSessionManager();
// Frees Manager (nothing for nullptr); a current manager stops being current.
void CloseSessionManager(std::unique_ptr<TZDXSessionComponentManager> Manager);
