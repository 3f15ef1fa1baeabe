/*
 * Time comes from a steady clock in whole milliseconds. Clock() answers whichever clock a
 * ScopedClock last installed, and scopes must end in reverse order of creation, since each one
 * restores the pointer it found.
 */
#include "platform/rtl/Clock.h"

#include <chrono>
#include <thread>

namespace rtl {

namespace {

class SystemClock final : public IClock {
 public:
  std::uint64_t TickCount() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

SystemClock system_clock;
IClock* current = &system_clock;

}  // namespace

IClock& Clock() { return *current; }

ScopedClock::ScopedClock(IClock& clock) : previous_(current) { current = &clock; }
ScopedClock::~ScopedClock() { current = previous_; }

}  // namespace rtl
