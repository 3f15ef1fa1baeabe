// The one source of time and sleep for the whole system.
//
// Every retry loop (lock waits, post retries) and every time bound asks this
// clock, so a test can install a fake and run a 90-second wait instantly.
// Installing a clock is not synchronised with its use: do it while no other
// thread waits on the clock.
#pragma once

#include <cstdint>

namespace rtl {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds from an arbitrary fixed start; never goes backwards.
  virtual std::uint64_t TickCount() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The clock in force: the system clock unless a test installed another.
IClock& Clock();

inline std::uint64_t GetTickCount() { return Clock().TickCount(); }
inline void Sleep(std::uint32_t milliseconds) { Clock().Sleep(milliseconds); }

// A clock that only moves when slept on or advanced; for tests.
class FakeClock final : public IClock {
 public:
  std::uint64_t TickCount() override { return now_; }
  void Sleep(std::uint32_t milliseconds) override {
    now_ += milliseconds;
    ++sleeps_;
  }
  void Advance(std::uint64_t milliseconds) { now_ += milliseconds; }
  std::uint64_t Sleeps() const { return sleeps_; }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t sleeps_ = 0;
};

// Installs `clock` for the lifetime of this object and restores the previous one.
class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  IClock* previous_;
};

}  // namespace rtl
