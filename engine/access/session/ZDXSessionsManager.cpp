/*
 * Keeps the process-wide session lock, the default session's manager and a pointer to the current
 * manager. InitSessionManager makes the default manager once and makes it current. Other sessions
 * get their own manager from StartSessionManager. Both DoneSessionManager and CloseSessionManager
 * clear the current pointer only while it still points at the manager being freed, so another
 * session's manager stays current. CloseSessionManager frees its manager when the parameter goes
 * out of scope.
 */
#include "engine/access/session/ZDXSessionsManager.h"

#include <atomic>

#include "engine/access/base/ZDXAccessErrors.h"

namespace {

// Changed under ZDXSessionLock; read by look-ups that may not hold it.
std::unique_ptr<TZDXSessionComponentManager> defaultManager;
std::atomic<TZDXSessionComponentManager*> currentManager{nullptr};
std::atomic<bool> initialized{false};

}  // namespace

std::recursive_mutex& ZDXSessionLock() {
  // A function-local static, so the lock exists from its first use. It is re-entrant, so a thread
  // already holding it can take it again.
  static std::recursive_mutex lock;
  return lock;
}

void InitSessionManager() {
  if (initialized) return;
  initialized = true;
  defaultManager = std::make_unique<TZDXSessionComponentManager>();
  currentManager = defaultManager.get();
}

void DoneSessionManager() {
  if (!initialized) return;
  initialized = false;
  TZDXSessionComponentManager* expected = defaultManager.get();
  // The compare-exchange clears the pointer only if it still holds the default manager; a current
  // manager of another session is left as it is.
  currentManager.compare_exchange_strong(expected, nullptr);
  defaultManager.reset();
}

bool ZDXSessionManagerInitialized() { return initialized; }

TZDXSessionComponentManager* ZDXCurrentSessionManager() { return currentManager; }

TZDXSessionComponentManager* GetCurrentSessionManager() {
  if (!initialized) throw EZDXException(ZDXErrEngineNotInitialized);
  return currentManager;
}

void SetCurrentSessionManager(TZDXSessionComponentManager* Manager) { currentManager = Manager; }

std::unique_ptr<TZDXSessionComponentManager> StartSessionManager() {
  return std::make_unique<TZDXSessionComponentManager>();
}

void CloseSessionManager(std::unique_ptr<TZDXSessionComponentManager> Manager) {
  if (Manager == nullptr) return;
  TZDXSessionComponentManager* expected = Manager.get();
  currentManager.compare_exchange_strong(expected, nullptr);
}
