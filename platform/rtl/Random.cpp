#include "platform/rtl/Random.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/os/OSError.h"
#include "platform/rtl/Exception.h"

namespace rtl {

namespace {

// Kernel bytes drawn ahead for RandomBelow, per thread: one getrandom per 64 numbers
// instead of one per number (a page allocation asks for one). A forked child starts
// with none: it must never repeat the numbers its parent draws.
struct TDrawnAhead {
  std::uint32_t Values[64];
  std::size_t Left = 0;
};
thread_local TDrawnAhead tDrawn;

void ForgetDrawnInChild() {
  tDrawn.Left = 0;
}

std::uint32_t NextValue() {
  // The child of a fork runs only the forking thread: the handler's thread-local
  // store is the one it goes on with.
  static std::once_flag registered;
  std::call_once(registered, [] {
    if (pthread_atfork(nullptr, nullptr, ForgetDrawnInChild) != 0)
      throw Exception("RandomBelow cannot register its fork handler");
  });
  if (tDrawn.Left == 0) {
    RandomBytes(tDrawn.Values, sizeof tDrawn.Values);
    tDrawn.Left = std::size(tDrawn.Values);
  }
  // A number handed out does not stay behind (some callers build secrets from them).
  std::uint32_t& slot = tDrawn.Values[--tDrawn.Left];
  const std::uint32_t value = slot;
  slot = 0;
  return value;
}

}  // namespace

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
    value = NextValue();
  } while (value >= limit);
  return value % range;
}

}  // namespace rtl
