#include "engine/storage/disk/ZDXDiskEngineRetry.h"

#include <algorithm>
#include <cerrno>

#include "platform/rtl/Clock.h"

bool RetryUntilTrue(std::int32_t TryCount, std::int32_t DelayMS, const std::function<bool()>& Test) {
  for (std::int32_t i = 0; i < TryCount; ++i) {
    if (Test()) return true;
    // The caller asks IsNetworkFileError() about the last failed test: a sleep
    // cut short by a signal must not leave its EINTR there instead.
    const int error = errno;
    rtl::Sleep(static_cast<std::uint32_t>(std::max<std::int32_t>(DelayMS, 0)));
    errno = error;
  }
  return false;
}
