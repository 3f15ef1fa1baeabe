// TZDXSessionList: the registry of session components (ZDXSessions()).
//
// Sessions are kept in order of registration; the first one is the default
// session. Names are compared without regard to ASCII case, and an empty name
// means the default session. The list also keeps the numbers that sessions with
// automatic names have taken (guarded by ZDXSessionLock).
//
// Ownership: a session made without an owner component is held by the list from
// its registration on, as an owner component would hold it; one an owner component
// owns is only listed, and its owner frees it. A session freed by whoever made it
// leaves the list first (RemoveSession lets go of a held one). CloseAll, at the
// unit's end, frees the held sessions still registered and ends the owned ones
// (their database components close, SetActive(false)) without freeing them.
//
// Thread safety: registration, look-up and enumeration take the list's own lock.
// Lock order: ZDXSessionLock before the list's lock; the list's lock is never
// held while a session is made active, inactive or freed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/StringList.h"

class TZDXSession;

class TZDXSessionList {
 public:
  TZDXSessionList() = default;
  // CloseAll.
  ~TZDXSessionList();
  TZDXSessionList(const TZDXSessionList&) = delete;
  TZDXSessionList& operator=(const TZDXSessionList&) = delete;

  int Count();
  TZDXSession* Sessions(int Index);
  // The session whose manager is current; nullptr when none.
  TZDXSession* CurrentSession();
  void SetCurrentSession(TZDXSession* Value);

  // An empty name gives the default session; else the first session of the name
  // (ASCII case ignored), nullptr when none.
  TZDXSession* FindSession(const std::string& SessionName);
  // FindSession; none raises EZDXException 20002 "Invalid session name '%s'".
  TZDXSession* GetSessionByName(const std::string& SessionName);
  // Every session name, in order of registration.
  void GetSessionNames(data::TStringList& List);
  // FindSession, else a new session of that name without owner (held by the list);
  // either way made active. Under ZDXSessionLock, so threads opening
  // one name share one session.
  TZDXSession* OpenSession(const std::string& SessionName);
  // Empties the list, last first: frees the held sessions, ends the owned ones.
  void CloseAll();

  // Used by the session component.
  void AddSession(TZDXSession* Session);
  void RemoveSession(TZDXSession* Session);
  // Look-ups read the names under the list's lock: a name changes under it too.
  void StoreSessionName(TZDXSession* Session, const std::string& Value);
  // The lowest free automatic-session number, now taken (under ZDXSessionLock).
  int TakeSessionNumber();
  void ReleaseSessionNumber(int Number);

 private:
  // Takes the hold of Session out of FHeldSessions; empty when not held.
  std::unique_ptr<TZDXSession> TakeHeld(TZDXSession* Session);

  std::recursive_mutex FLock;
  // In order of registration; a session stays here while it is being freed, so
  // look-ups from its destructor still find it.
  std::vector<TZDXSession*> FSessions;
  // Those of them made without an owner component (see Ownership above).
  std::vector<std::unique_ptr<TZDXSession>> FHeldSessions;
  std::vector<bool> FSessionNumbers;
};
