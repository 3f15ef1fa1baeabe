#include "app/core/AppClock.h"

#include <sys/time.h>

#include <ctime>

rtl::TDateTime TSystemAppClock::Now() const {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const rtl::TDateTime date = rtl::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second shows as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  const rtl::TDateTime time =
      rtl::EncodeTime(local.tm_hour, local.tm_min, second, static_cast<int>(now.tv_usec / 1000));
  return rtl::ComposeDateTime(date, time);
}
