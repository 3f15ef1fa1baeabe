// TDateTime: the platform's date-time double. Its integer part counts days from
// 1899-12-30 (negative before it) and the absolute value of its fraction is the
// time of day, so -1.25 is 1899-12-29 06:00. Dates run from 0001-01-01 to
// 9999-12-31 of the proleptic Gregorian calendar.
//
// Pure functions, locale-free, safe on any thread.
#pragma once

#include <cstdint>

#include "platform/rtl/ConvertError.h"

namespace rtl {

using TDateTime = double;

// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr std::int32_t DateDelta = 693594;
constexpr std::int32_t MSecsPerDay = 86400000;

bool IsLeapYear(std::int32_t Year);
// 0 for a month outside 1..12.
std::int32_t DaysInMonth(std::int32_t Year, std::int32_t Month);

bool TryEncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day, TDateTime& Date);
// Raises EConvertError "Invalid argument to date encode" for a day that does not exist.
TDateTime EncodeDate(std::int32_t Year, std::int32_t Month, std::int32_t Day);

bool TryEncodeTime(std::int32_t Hour, std::int32_t Min, std::int32_t Sec, std::int32_t MSec,
                   TDateTime& Time);
// Raises EConvertError "Invalid argument to time encode" outside 00:00:00.000..23:59:59.999.
TDateTime EncodeTime(std::int32_t Hour, std::int32_t Min, std::int32_t Sec, std::int32_t MSec);

// A date (whole days) and a time of day (a fraction in [0, 1)) as one value, so that
// the fraction always counts forward from midnight, also before 1899-12-30.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// The date and the time of day of a value, the time rounded to whole milliseconds;
// a time that rounds up to 24:00 belongs to the next day. A value outside the date
// range raises EConvertError.
void DecodeDateTime(TDateTime Value, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day,
                    std::int32_t& Hour, std::int32_t& Min, std::int32_t& Sec, std::int32_t& MSec);
void DecodeDate(TDateTime Value, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day);
// The date of day number DayNo, day 1 being 0001-01-01 (DayNo = the value's whole
// days + DateDelta); False, the outputs untouched, outside 0001-01-01..9999-12-31.
bool TryDecodeDayNumber(std::int32_t DayNo, std::int32_t& Year, std::int32_t& Month, std::int32_t& Day);
void DecodeTime(TDateTime Value, std::int32_t& Hour, std::int32_t& Min, std::int32_t& Sec,
                std::int32_t& MSec);

// 1 for Monday to 7 for Sunday.
std::int32_t DayOfTheWeek(TDateTime Value);
// 1 for 1 January.
std::int32_t DayOfTheYear(TDateTime Value);

}  // namespace rtl
