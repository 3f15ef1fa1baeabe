// The access components' process-wide state and its start and end.
//
// The state starts on first use: the engine's database list (with the in-memory
// and temporary databases), the session registry and the session "Default"
// (inactive until first used). It ends when the process ends: every session is
// freed (closing or freeing its database components), then every database object
// of the engine. (The text cells of wide-text calculated fields belong to their
// dataset, TZDXWideStringCells, and go with it.)
//
// Thread safety: the first use must not race with another thread's first use
// (start the state before starting threads, e.g. by calling ZDXSessions()).
#pragma once

#include "engine/access/session/ZDXSessionsList.h"
#include "engine/access/session/ZDXSessionsSession.h"
#include "engine/storage/table/ZDXAccessServices.h"

// The registry; nullptr once the state has ended.
TZDXSessionList* ZDXSessions();
// The session "Default"; nullptr once the state has ended.
TZDXSession* ZDXDefaultSession();
inline TZDXSession* GetDefaultSession() { return ZDXDefaultSession(); }

// ZDXDesignModeSeen (set once a database or dataset component is made with an
// owner in design state) is the storage engine's, ZDXAccessServices.h.
