/*
 * Converts between the parts held in a TSQLTimeStamp and rtl::TDateTime values and text. Going
 * from a date-time value uses rtl::DecodeDateTime. Going back builds the date and the time of day
 * separately and composes them. Parsing reads text as a TDateTime first and then splits it into
 * parts, so it accepts only what rtl::TryStrToDateTime accepts.
 */
#include "platform/data/SQLTimeStamp.h"

#include <cstdio>

#include "platform/rtl/DateTimeText.h"

namespace data {

TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime Value) {
  std::int32_t y, m, d, h, n, s, z;
  rtl::DecodeDateTime(Value, y, m, d, h, n, s, z);
  TSQLTimeStamp ts;
  ts.Year = static_cast<std::int16_t>(y);
  ts.Month = static_cast<std::uint16_t>(m);
  ts.Day = static_cast<std::uint16_t>(d);
  ts.Hour = static_cast<std::uint16_t>(h);
  ts.Minute = static_cast<std::uint16_t>(n);
  ts.Second = static_cast<std::uint16_t>(s);
  ts.Fractions = static_cast<std::uint32_t>(z);
  return ts;
}

rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value) {
  // The null timestamp gives 0 instead of raising, because its month and day of 0 would otherwise
  // reach EncodeDate.
  if (Value == NullSQLTimeStamp) return 0;
  const rtl::TDateTime date = rtl::EncodeDate(Value.Year, Value.Month, Value.Day);
  // Checked before the int32 cast so that a large unsigned Fractions cannot wrap into a negative
  // millisecond count.
  if (Value.Fractions > 999) throw rtl::EConvertError("Invalid argument to time encode");
  const rtl::TDateTime time = rtl::EncodeTime(Value.Hour, Value.Minute, Value.Second,
                                              static_cast<std::int32_t>(Value.Fractions));
  return rtl::ComposeDateTime(date, time);
}

std::string SQLTimeStampToStr(const TSQLTimeStamp& Value) {
  if (Value == NullSQLTimeStamp) return "";
  char buffer[64];
  // Year is padded to four digits, so year 7 prints as "0007".
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02u:%02u:%02u", Value.Year, Value.Month, Value.Day,
                Value.Hour, Value.Minute, Value.Second);
  std::string out = buffer;
  if (Value.Fractions != 0) {
    // Only the last three digits are printed, so Fractions 1234 appends ".234".
    std::snprintf(buffer, sizeof buffer, ".%03u", static_cast<unsigned>(Value.Fractions % 1000));
    out += buffer;
  }
  return out;
}

bool TryStrToSQLTimeStamp(std::string_view Text, TSQLTimeStamp& Value) {
  rtl::TDateTime dt = 0;
  // On failure Value is left as it was.
  if (!rtl::TryStrToDateTime(Text, dt)) return false;
  Value = DateTimeToSQLTimeStamp(dt);
  return true;
}

}  // namespace data
