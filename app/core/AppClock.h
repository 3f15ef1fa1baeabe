// The program's calendar: today and now in local time. Separate from the
// engine's tick clock (platform/rtl/Clock.h), which measures waits; this one
// gives the dates the user sees and stores, so tests can fix the day.
#pragma once

#include <cmath>
#include <ctime>
#include <optional>

#include "platform/rtl/DateTime.h"

class IAppClock {
 public:
  virtual ~IAppClock() = default;

  // The local date and time.
  virtual rtl::TDateTime Now() const = 0;
  // The local date at midnight.
  rtl::TDateTime Today() const { return std::floor(Now()); }
};

// A moment of the system clock (seconds since the epoch and milliseconds) in
// local time; nothing outside the dates a TDateTime holds.
std::optional<rtl::TDateTime> LocalDateTime(std::time_t Seconds, int Milliseconds);

// The system's local time.
class TSystemAppClock final : public IAppClock {
 public:
  rtl::TDateTime Now() const override;
};
