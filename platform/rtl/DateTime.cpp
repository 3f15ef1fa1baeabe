#include "platform/rtl/DateTime.h"

#include <cmath>

namespace rtl {

namespace {

// Days before each month, for common and leap years.
constexpr std::int32_t kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

constexpr std::int32_t kMaxDay = 3652059;  // 9999-12-31 counted from 0001-01-01 as day 1

// Days from 0001-01-01 (day 1) of a valid date.
std::int32_t DayNumber(std::int32_t Year, std::int32_t Month, std::int32_t Day) {
  std::int32_t y = Year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(Year)][Month - 1] + Day;
}

void SplitDayNumber(std::int32_t N, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day) {
  // Counted in 400-year eras from 0000-03-01, so that the leap day ends a year:
  // a day's place in its era gives its year of the era, and its day of that
  // (March-based) year its month, by exact integer formulas (no table, no loop).
  const std::int32_t z = N + 305;  // days since 0000-03-01; N >= 1, so positive
  const std::int32_t era = z / 146097;
  const std::int32_t doe = z - era * 146097;                                     // 0..146096
  const std::int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const std::int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);              // 0..365
  const std::int32_t mp = (5 * doy + 2) / 153;                                   // 0 = March
  Day = doy - (153 * mp + 2) / 5 + 1;
  Month = mp < 10 ? mp + 3 : mp - 9;
  Year = yoe + era * 400 + (Month <= 2 ? 1 : 0);
}

// The day number (from 0001-01-01) and the milliseconds of the day of a value.
void SplitValue(TDateTime Value, std::int32_t& DayNo, std::int32_t& MSec) {
  if (!std::isfinite(Value)) throw EConvertError("Invalid date-time value");
  double whole = std::trunc(Value);
  double days = whole + DateDelta;
  if (days < 1 || days > kMaxDay) throw EConvertError("Invalid date-time value");
  double ms = std::nearbyint(std::fabs(Value - whole) * MSecsPerDay);
  DayNo = static_cast<std::int32_t>(days);
  MSec = static_cast<std::int32_t>(ms);
  if (MSec >= MSecsPerDay) {
    // A time that rounds to 24:00 is midnight of the following day, which lies one
    // day later in time also for values before 1899-12-30.
    MSec = 0;
    ++DayNo;
    if (DayNo > kMaxDay) throw EConvertError("Invalid date-time value");
  }
}

}  // namespace

bool IsLeapYear(std::int32_t Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

std::int32_t DaysInMonth(std::int32_t Year, std::int32_t Month) {
  if (Month < 1 || Month > 12) return 0;
  const std::int32_t* before = kDaysBefore[IsLeapYear(Year)];
  return before[Month] - before[Month - 1];
}

bool TryEncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Date = static_cast<double>(DayNumber(Year, Month, Day) - DateDelta);
  return true;
}

TDateTime EncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(std::int32_t Hour, std::int32_t Min, std::int32_t Sec, std::int32_t MSec,
                   TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  Time = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(std::int32_t Hour, std::int32_t Min, std::int32_t Sec, std::int32_t MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t))
    throw EConvertError("Invalid argument to time encode");
  return t;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  return Date < 0 ? Date - Time : Date + Time;
}

void DecodeDateTime(TDateTime Value, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day,
                    std::int32_t& Hour, std::int32_t& Min, std::int32_t& Sec, std::int32_t& MSec) {
  std::int32_t dayNo, ms;
  SplitValue(Value, dayNo, ms);
  SplitDayNumber(dayNo, Year, Month, Day);
  Hour = ms / 3600000;
  Min = ms / 60000 % 60;
  Sec = ms / 1000 % 60;
  MSec = ms % 1000;
}

void DecodeDate(TDateTime Value, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day) {
  std::int32_t h, n, s, ms;
  DecodeDateTime(Value, Year, Month, Day, h, n, s, ms);
}

bool TryDecodeDayNumber(std::int32_t DayNo, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day) {
  if (DayNo < 1 || DayNo > kMaxDay) return false;
  SplitDayNumber(DayNo, Year, Month, Day);
  return true;
}

void DecodeTime(TDateTime Value, std::int32_t& Hour, std::int32_t& Min, std::int32_t& Sec,
                std::int32_t& MSec) {
  std::int32_t y, m, d;
  DecodeDateTime(Value, y, m, d, Hour, Min, Sec, MSec);
}

std::int32_t DayOfTheWeek(TDateTime Value) {
  std::int32_t dayNo, ms;
  SplitValue(Value, dayNo, ms);
  // Day 1 (0001-01-01) was a Monday.
  return (dayNo - 1) % 7 + 1;
}

std::int32_t DayOfTheYear(TDateTime Value) {
  std::int32_t dayNo, ms;
  SplitValue(Value, dayNo, ms);
  std::int32_t y, m, d;
  SplitDayNumber(dayNo, y, m, d);
  return dayNo - DayNumber(y, 1, 1) + 1;
}

}  // namespace rtl
