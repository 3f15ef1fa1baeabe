/*
 * Converts between the engine's day and millisecond-of-day integers and the platform's date-time
 * double, and reads strict ISO digit texts. Day conversion shifts by ZDXDateDelta. Time conversion
 * takes the absolute fraction of the day, and TDateTimeToZDXDateTime carries a time that rounds to
 * 86400000 into the next day. The ISO parsers read fixed digit groups through ReadIsoDigitGroup
 * with one shared position.
 */
#include "engine/storage/values/ZDXTypesDateTime.h"

#include <cmath>

#include "platform/text/Utf.h"

namespace {

constexpr std::int32_t kLowestDay = -2146790054;

}  // namespace

rtl::TDateTime ZDXDateToTDate(std::int32_t Day) {
  if (Day <= kLowestDay) return 0.0;
  return static_cast<double>(Day) - ZDXDateDelta;
}

std::int32_t TDateToZDXDate(rtl::TDateTime Value) {
  double day = std::trunc(Value) + ZDXDateDelta;
  // The negated range test also rejects NaN, which fails every comparison.
  if (!(day >= INT32_MIN && day <= INT32_MAX)) throw rtl::EConvertError("Invalid date value");
  return static_cast<std::int32_t>(day);
}

rtl::TDateTime ZDXTimeToTTime(std::int32_t Time) {
  double t = static_cast<double>(Time) / rtl::MSecsPerDay;
  return std::fabs(t - std::trunc(t));
}

std::int32_t TTimeToZDXTime(rtl::TDateTime Value) {
  if (!std::isfinite(Value)) throw rtl::EConvertError("Invalid time value");
  return static_cast<std::int32_t>(
      std::nearbyint(std::fabs(Value - std::trunc(Value)) * rtl::MSecsPerDay));
}

rtl::TDateTime ZDXDateTimeToTDateTime(const TZDXDateTime& Value) {
  return rtl::ComposeDateTime(ZDXDateToTDate(Value.Date), ZDXTimeToTTime(Value.Time));
}

TZDXDateTime TDateTimeToZDXDateTime(rtl::TDateTime Value) {
  TZDXDateTime r{TDateToZDXDate(Value), TTimeToZDXTime(Value)};
  if (r.Time >= rtl::MSecsPerDay) {
    r.Time = 0;
    // The carry would overflow at INT32_MAX, so that day raises instead. For 0.99999999999, the
    // day is 693594 and the time rounds to 86400000, which is stored as day 693595 at time 0.
    if (r.Date == INT32_MAX) throw rtl::EConvertError("Invalid date value");
    ++r.Date;
  }
  return r;
}

bool ReadIsoDigitGroup(std::string_view Text, std::int32_t Count, std::int32_t& Value,
                       std::int32_t& Position) {
  // Position counts characters; find the byte offset of that character.
  std::size_t pos = 0;
  // Position is 1-based, so Position - 1 code points are stepped over to reach the byte offset; a
  // multi-byte character counts once.
  for (std::int32_t i = 1; i < Position && pos < Text.size(); ++i) text::NextCodePoint(Text, pos);
  if (Position < 1) return false;
  std::int32_t digits = 0;
  std::int64_t value = 0;
  while (pos < Text.size() && Text[pos] >= '0' && Text[pos] <= '9') {
    // Only the first 10 digits are added up, which keeps value within int64; a longer run still
    // fails the count check.
    if (digits < 10) value = value * 10 + (Text[pos] - '0');
    ++digits;
    ++pos;
    ++Position;
  }
  ++Position;  // past the character that ended the run, or past the end
  if (digits != Count) return false;
  Value = static_cast<std::int32_t>(value);
  return true;
}

namespace {

// Reads the groups in order; afterwards the position must lie beyond the text.
template <std::size_t N>
bool ReadIsoGroups(std::string_view Text, const std::int32_t (&Counts)[N],
                   std::int32_t (&Values)[N]) {
  // For 1234x56y78 (10 characters), the groups start at characters 1, 6 and 9 and leave position
  // at 12, beyond 10. One more trailing character still passes, two do not.
  std::int32_t position = 1;
  for (std::size_t i = 0; i < N; ++i)
    if (!ReadIsoDigitGroup(Text, Counts[i], Values[i], position)) return false;
  return position > static_cast<std::int32_t>(text::CodePointCount(Text));
}

}  // namespace

bool TryParseIsoDate(std::string_view Text, rtl::TDateTime& Value) {
  std::int32_t v[3];
  if (!ReadIsoGroups(Text, {4, 2, 2}, v)) return false;
  Value = rtl::EncodeDate(v[0], v[1], v[2]);
  return true;
}

bool TryParseIsoTime(std::string_view Text, rtl::TDateTime& Value) {
  std::int32_t v[3];
  if (!ReadIsoGroups(Text, {2, 2, 2}, v)) return false;
  Value = rtl::EncodeTime(v[0], v[1], v[2], 0);
  return true;
}

bool TryParseIsoDateTime(std::string_view Text, rtl::TDateTime& Value) {
  std::int32_t v[6];
  if (!ReadIsoGroups(Text, {4, 2, 2, 2, 2, 2}, v)) return false;
  Value =
      rtl::ComposeDateTime(rtl::EncodeDate(v[0], v[1], v[2]), rtl::EncodeTime(v[3], v[4], v[5], 0));
  return true;
}
