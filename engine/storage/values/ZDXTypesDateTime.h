// Dates and times as the engine stores them, and their conversion to and from the
// platform's date-time double (rtl::TDateTime).
//
// Engine day (bftDate): signed 32-bit, day 1 is 0001-01-01 of the proleptic
// Gregorian calendar, day 693594 is 1899-12-30; INT32_MIN is the empty date.
// Engine time (bftTime): signed 32-bit milliseconds since midnight, 0..86399999;
// it is the same for every day, also before 1899-12-30, so times of one day sort
// in the order of the clock.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/DateTime.h"

// The stored form of bftDateTime, 8 bytes: Date, then Time (little-endian each).
struct TZDXDateTime {
  std::int32_t Date;
  std::int32_t Time;
};

constexpr std::int32_t ZDXDateDelta = 693594;
constexpr std::int32_t ZDXEmptyDate = INT32_MIN;

// Day - 693594. Days at or below -2146790054 (the empty date among them) have no
// date-time double of their own; they give 0.0, the date part of a plain time.
rtl::TDateTime ZDXDateToTDate(std::int32_t Day);
// The integer part (truncated toward zero) + 693594. A value whose day does not fit
// raises rtl::EConvertError.
std::int32_t TDateToZDXDate(rtl::TDateTime Value);
// The time of day of a millisecond count: the absolute fraction of
// Time / 86400000 (so 86400000 gives 0.0).
rtl::TDateTime ZDXTimeToTTime(std::int32_t Time);
// The time of day of a value in milliseconds, rounded half to even: the absolute
// value of its fraction, so -1.25 (1899-12-29 06:00) gives 21600000. A value that
// rounds up to the end of the day gives 86400000. NaN or infinity raises
// rtl::EConvertError.
std::int32_t TTimeToZDXTime(rtl::TDateTime Value);

// Date and time joined so that the time counts forward from midnight also before
// 1899-12-30 (day 693593 at 06:00 is -1.25).
rtl::TDateTime ZDXDateTimeToTDateTime(const TZDXDateTime& Value);
// Date and time of day of a value; a time that rounds to 24:00 is midnight of the
// next day.
TZDXDateTime TDateTimeToZDXDateTime(rtl::TDateTime Value);

// Reads a group of exactly Count decimal digits at Position (1-based, counting
// characters) and moves Position past the character that ended the run, whatever it
// is. False when the run has another length.
bool ReadIsoDigitGroup(std::string_view Text, std::int32_t Count, std::int32_t& Value,
                       std::int32_t& Position);

// Strict ISO texts: groups of 4-2-2 (date), 2-2-2 (time) or 4-2-2-2-2-2 digits, each
// group ended by any one character, at most one character after the last group.
// False when the groups do not fit; a group out of range (month 13, hour 24)
// raises rtl::EConvertError.
bool TryParseIsoDate(std::string_view Text, rtl::TDateTime& Value);
bool TryParseIsoTime(std::string_view Text, rtl::TDateTime& Value);
bool TryParseIsoDateTime(std::string_view Text, rtl::TDateTime& Value);
