// The native errors of the database access components: every code with the text
// it is raised with. Codes and texts are fixed: callers and stored logs rely on
// them, so an entry is never renumbered or reworded.
//
// Adding errors: append a block for the unit (a comment line naming it, then its
// entries), named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"

// --- sessions (ZDXSessions) ----------------------------------------------------
inline constexpr TZDXError ZDXErrInvalidSessionName{20002, "Invalid session name '%s'"};
inline constexpr TZDXError ZDXErrEngineNotInitialized{20007, "Database Engine is not initialized"};

// --- database component (ZDXDatabase) -------------------------------------------
// The address users write to when an old or damaged file cannot be rebuilt.
inline constexpr char ZDXSupportAddress[] = "support@papyrant.org";
inline constexpr TZDXError ZDXErrCannotConvertDatabase{
    20238, "Cannot convert database to the new format. Please contact %s with this issue"};
