// The access components' process-wide state: its start on first use and its end
// with the process.
#include "engine/access/session/ZDXSessions.h"

#include <cstdint>
#include <memory>

#include "engine/access/base/ZDXSQLServices.h"
#include "engine/storage/local/ZDXDatabaseDataList.h"
#include "platform/os/File.h"

namespace {

enum class TUnitState : std::uint8_t { NotStarted, Running, Ended };

TUnitState state = TUnitState::NotStarted;
TZDXSessionList* sessions = nullptr;
TZDXSession* defaultSession = nullptr;

// Started on first use; ended by the destruction of function-local statics,
// which runs in the reverse order of their construction: what the sessions still
// use when they end (the database list, the session lock, the file system) is
// made before, so it ends after.
class TUnit {
 public:
  TUnit() {
    // Before any table opens: the SQL engine's services (expressions for filters,
    // Locate and defaults; the query driver; provider statements).
    ZDXStartEngine();
    ZDXDatabaseDataList();
    ZDXSessionLock();
    os::PosixFileSystem();
    ZDXDesignModeSeen = false;
    FSessions = std::make_unique<TZDXSessionList>();
    sessions = FSessions.get();
    state = TUnitState::Running;
    // The first session registered is the default one; the registry holds it
    // until the end.
    auto first = std::make_unique<TZDXSession>(nullptr);
    first->SetSessionName("Default");
    defaultSession = first.release();
  }

  ~TUnit() {
    // Sessions that end remove themselves from the registry, which still answers
    // until every one has gone.
    FSessions->CloseAll();
    defaultSession = nullptr;
    sessions = nullptr;
    state = TUnitState::Ended;
    FSessions.reset();
    ZDXDatabaseDataList().FreeAll();
  }

 private:
  std::unique_ptr<TZDXSessionList> FSessions;
};

TUnit& Unit() {
  static TUnit unit;
  return unit;
}

void Start() {
  if (state == TUnitState::NotStarted) Unit();
}

}  // namespace

TZDXSessionList* ZDXSessions() {
  Start();
  return sessions;
}

TZDXSession* ZDXDefaultSession() {
  Start();
  return defaultSession;
}
