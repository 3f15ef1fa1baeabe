/*
 * Answers getpid narrowed to int, fresh in each forked child.
 */
#include "platform/os/ProcessIdentity.h"

#include <unistd.h>

namespace os {

int CurrentProcessID() noexcept { return static_cast<int>(::getpid()); }

}  // namespace os
