#include "engine/access/session/ZDXSessionsList.h"

#include <algorithm>
#include <exception>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXReleaseSteps.h"

TZDXSessionList::~TZDXSessionList() { CloseAll(); }

int TZDXSessionList::Count() {
  std::lock_guard guard(FLock);
  return static_cast<int>(FSessions.size());
}

TZDXSession* TZDXSessionList::Sessions(int Index) {
  std::lock_guard guard(FLock);
  return FSessions.at(static_cast<std::size_t>(Index));
}

TZDXSession* TZDXSessionList::CurrentSession() {
  // Sessions change their managers under the session lock.
  std::lock_guard sessionLock(ZDXSessionLock());
  std::lock_guard guard(FLock);
  TZDXSessionComponentManager* current = ZDXCurrentSessionManager();
  for (TZDXSession* s : FSessions)
    if (s->FHandle != nullptr && s->FHandle == current) return s;
  return nullptr;
}

void TZDXSessionList::SetCurrentSession(TZDXSession* Value) {
  SetCurrentSessionManager(Value != nullptr ? Value->FHandle : nullptr);
}

TZDXSession* TZDXSessionList::FindSession(const std::string& SessionName) {
  if (SessionName.empty()) return ZDXDefaultSession();
  std::lock_guard guard(FLock);
  for (TZDXSession* s : FSessions)
    if (rtl::SameText(s->SessionName(), SessionName)) return s;
  return nullptr;
}

TZDXSession* TZDXSessionList::GetSessionByName(const std::string& SessionName) {
  TZDXSession* s = FindSession(SessionName);
  if (s == nullptr) throw EZDXException(ZDXErrInvalidSessionName, {SessionName});
  return s;
}

void TZDXSessionList::GetSessionNames(data::TStringList& List) {
  List.BeginUpdate();
  TZDXReleaseSteps steps;
  steps.Run([&] {
    List.Clear();
    std::lock_guard guard(FLock);
    for (TZDXSession* s : FSessions) List.Add(s->SessionName());
  });
  steps.Run([&] { List.EndUpdate(); });
  steps.Finish();
}

TZDXSession* TZDXSessionList::OpenSession(const std::string& SessionName) {
  // The look-up and the making are one step: two threads opening one name get
  // the one session (the session lock comes before this list's lock).
  std::lock_guard sessionLock(ZDXSessionLock());
  TZDXSession* s = FindSession(SessionName);
  if (s == nullptr) {
    auto made = std::make_unique<TZDXSession>(nullptr);
    made->SetSessionName(SessionName);
    s = made.release();  // held by this list since its registration
  }
  s->SetActive(true);
  return s;
}

void TZDXSessionList::CloseAll() {
  // A session ends under ZDXSessionLock, which comes before this list's lock:
  // the list's lock is not held while one is freed or ended. Every round shortens
  // the list: a held session removes itself as it goes; one its owner holds (or
  // one that stayed) is ended and taken off it.
  for (;;) {
    TZDXSession* back = nullptr;
    std::unique_ptr<TZDXSession> last;
    {
      std::lock_guard guard(FLock);
      if (FSessions.empty()) return;
      back = FSessions.back();
      last = TakeHeld(back);
    }
    if (last != nullptr) {
      last.reset();  // removes itself
    } else {
      try {
        back->SetActive(false);
      } catch (...) {
        ZDXAccessUI().HandleException(std::current_exception(), back);
      }
    }
    std::lock_guard guard(FLock);
    if (!FSessions.empty() && FSessions.back() == back) FSessions.pop_back();
  }
}

std::unique_ptr<TZDXSession> TZDXSessionList::TakeHeld(TZDXSession* Session) {
  std::unique_ptr<TZDXSession> taken;
  const auto held = std::find_if(FHeldSessions.begin(), FHeldSessions.end(),
                                 [Session](const auto& Held) { return Held.get() == Session; });
  if (held == FHeldSessions.end()) return taken;
  taken = std::move(*held);
  FHeldSessions.erase(held);
  return taken;
}

void TZDXSessionList::AddSession(TZDXSession* Session) {
  std::lock_guard guard(FLock);
  // Reserved first: once registered, a session without owner is held.
  const bool held = Session->Owner() == nullptr;
  FSessions.reserve(FSessions.size() + 1);
  if (held) FHeldSessions.reserve(FHeldSessions.size() + 1);
  if (FSessions.empty()) Session->FDefault = true;
  FSessions.push_back(Session);
  if (held) FHeldSessions.emplace_back(Session);
}

void TZDXSessionList::RemoveSession(TZDXSession* Session) {
  std::lock_guard guard(FLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
  (void)TakeHeld(Session).release();  // being freed by whoever holds it
}

void TZDXSessionList::StoreSessionName(TZDXSession* Session, const std::string& Value) {
  std::lock_guard guard(FLock);
  Session->FSessionName = Value;
}

int TZDXSessionList::TakeSessionNumber() {
  std::lock_guard guard(ZDXSessionLock());
  const auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<std::size_t>(free - FSessionNumbers.begin());
  if (number == FSessionNumbers.size()) FSessionNumbers.push_back(true);
  else FSessionNumbers[number] = true;
  return static_cast<int>(number);
}

void TZDXSessionList::ReleaseSessionNumber(int Number) {
  std::lock_guard guard(ZDXSessionLock());
  if (Number >= 0 && static_cast<std::size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<std::size_t>(Number)] = false;
}
