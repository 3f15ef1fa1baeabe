// The identity of the running process, for state that must not cross a fork:
// a forked child starts with a copy of its parent's memory, objects that hold
// open files included, and can tell those apart from its own only by this.
#pragma once

namespace os {

// The process id of the calling process (getpid); a forked child gets its own.
int CurrentProcessID() noexcept;

}  // namespace os
