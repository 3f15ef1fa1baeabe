/*
 * Turns the system clock into a local TDateTime. Now reads seconds and microseconds and cuts the
 * microseconds down to whole milliseconds. LocalDateTime splits the moment into local calendar
 * fields, then encodes the date and the time separately before joining them.
 */
#include "app/core/AppClock.h"

#include <sys/time.h>

#include <ctime>

std::optional<rtl::TDateTime> LocalDateTime(std::time_t Seconds, int Milliseconds) {
  std::tm local{};
  // A moment that localtime_r cannot convert gives no value.
  if (::localtime_r(&Seconds, &local) == nullptr) return std::nullopt;
  // A leap second shows as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  rtl::TDateTime date = 0;
  rtl::TDateTime time = 0;
  if (!rtl::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !rtl::TryEncodeTime(local.tm_hour, local.tm_min, second, Milliseconds, time))
    return std::nullopt;
  return rtl::ComposeDateTime(date, time);
}

rtl::TDateTime TSystemAppClock::Now() const {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  // A moment that cannot be converted yields 0 instead of an error.
  return LocalDateTime(now.tv_sec, static_cast<int>(now.tv_usec / 1000)).value_or(0);
}
