/*
 * Keeps the process-wide session managers. InitSessionManager makes the default manager and sets
 * it current, and DoneSessionManager destroys it. In between, SetCurrentSessionManager may point
 * current at a manager from StartSessionManager. The initialized flag makes repeated Init or Done
 * calls do nothing.
 */
#include "engine/access/ZDXSessionsManager.h"

#include "engine/access/ZDXAccessErrors.h"

namespace {

std::unique_ptr<TZDXSessionComponentManager> defaultManager;
TZDXSessionComponentManager* currentManager = nullptr;
bool initialized = false;

}  // namespace

std::recursive_mutex& ZDXSessionLock() {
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
  // Current is cleared only while it still points at the default, which is about to be destroyed.
  // Another manager set current stays current.
  if (currentManager == defaultManager.get()) currentManager = nullptr;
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
  // Manager is destroyed when this function returns, so current is cleared first if it points at
  // it.
  if (Manager != nullptr && currentManager == Manager.get()) currentManager = nullptr;
}
