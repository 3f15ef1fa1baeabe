#include "platform/rtl/Guid.h"

#include <pthread.h>

#include <mutex>

#include "platform/rtl/Random.h"

namespace rtl {

namespace {

constexpr std::size_t kCounterBytes = 6;
constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << (8 * kCounterBytes);

// The base and the counter of NewUniqueGuid. The gate is held across fork (the
// prepare handler takes it), so a child never inherits it locked by a thread
// that does not exist there; the child marks its inherited base as spent.
struct TUniqueSequence {
  std::mutex Gate;
  Guid Base{};
  std::uint64_t Next = 0;
  bool Drawn = false;
};

TUniqueSequence& Sequence() {
  static TUniqueSequence sequence;
  static const bool forkHandled = [] {
    pthread_atfork([] { Sequence().Gate.lock(); }, [] { Sequence().Gate.unlock(); },
                   [] {
                     Sequence().Drawn = false;
                     Sequence().Gate.unlock();
                   });
    return true;
  }();
  (void)forkHandled;
  return sequence;
}

}  // namespace

Guid NewGuid() {
  Guid g;
  RandomBytes(g.data(), g.size());
  g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

Guid NewUniqueGuid() {
  TUniqueSequence& s = Sequence();
  std::lock_guard<std::mutex> lock(s.Gate);
  if (!s.Drawn || s.Next == kCounterLimit) {
    s.Base = NewGuid();
    s.Next = 0;
    s.Drawn = true;
  }
  // The counter is added to the base's last six bytes modulo 2^48: every value
  // of one base is distinct, and a new base is drawn before the counter wraps.
  std::uint64_t low = 0;
  for (std::size_t i = 16 - kCounterBytes; i < 16; ++i) low = (low << 8) | s.Base[i];
  low = (low + s.Next++) & (kCounterLimit - 1);
  Guid g = s.Base;
  for (std::size_t i = 16; i-- > 16 - kCounterBytes; low >>= 8) g[i] = static_cast<std::uint8_t>(low & 0xFF);
  return g;
}

void AppendGuidText(const Guid& g, std::string& Text) {
  static const char hex[] = "0123456789ABCDEF";
  const std::size_t at = Text.size();
  Text.resize(at + kGuidTextLength);
  char* out = Text.data() + at;
  *out++ = '{';
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = hex[g[i] >> 4];
    *out++ = hex[g[i] & 0x0F];
  }
  *out = '}';
}

std::string GuidToString(const Guid& g) {
  std::string s;
  AppendGuidText(g, s);
  return s;
}

}  // namespace rtl
