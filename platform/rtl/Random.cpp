#include "platform/rtl/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/os/OSError.h"
#include "platform/rtl/Exception.h"

namespace rtl {

void RandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("Random bytes unavailable: ") + os::ErrorText(errno));
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

std::uint32_t RandomBelow(std::uint32_t range) {
  if (range == 0) throw Exception("RandomBelow needs a positive range");
  // Rejection sampling avoids the bias of a plain modulo.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % range;
  std::uint32_t value;
  do {
    RandomBytes(&value, sizeof value);
  } while (value >= limit);
  return value % range;
}

}  // namespace rtl
