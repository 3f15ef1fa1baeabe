// TSQLTimeStamp: a date and time of day held as its parts, as the data-access
// framework hands timestamp fields (ftTimeStamp) to and from datasets. Fractions
// are milliseconds (0..999). The all-zero value is the framework's null timestamp.
//
// Pure value type and functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace data {

struct TSQLTimeStamp {
  std::int16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint32_t Fractions = 0;

  friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};

// The parts of a date-time value (milliseconds rounded as rtl::DecodeDateTime does).
TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime Value);
// The date-time value of the parts; a part out of range raises rtl::EConvertError
// "Invalid argument to date encode" or "Invalid argument to time encode".
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);
// "YYYY-MM-DD HH:NN:SS" with ".ZZZ" when Fractions is not 0; "" for the null timestamp.
std::string SQLTimeStampToStr(const TSQLTimeStamp& Value);
// Reads the forms of rtl::TryStrToDateTime.
bool TryStrToSQLTimeStamp(std::string_view Text, TSQLTimeStamp& Value);

}  // namespace data
