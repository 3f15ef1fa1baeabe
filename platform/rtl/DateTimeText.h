// Locale-free text forms of TDateTime values: the ISO forms the data-access
// framework shows and reads by default, and the picture format of the original
// platform's FormatDateTime for display formats. Month and day names are the
// English ones; no process-wide locale state is read or changed.
//
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace rtl {

// "YYYY-MM-DD".
std::string DateToStr(TDateTime Value);
// "HH:NN:SS", with ".ZZZ" when the milliseconds are not 0.
std::string TimeToStr(TDateTime Value);
// The date, followed by a blank and the time unless the time is midnight.
std::string DateTimeToStr(TDateTime Value);

// Read "YYYY-MM-DD", "HH:NN[:SS[.ZZZ]]" or a date, a blank or 'T' and a time;
// blanks around the text are allowed. False for anything else or a day that does
// not exist. TryStrToDate refuses a time part, TryStrToTime a date part.
bool TryStrToDateTime(std::string_view Text, TDateTime& Value);
bool TryStrToDate(std::string_view Text, TDateTime& Value);
bool TryStrToTime(std::string_view Text, TDateTime& Value);

// Picture format: d dd ddd dddd (day, name), m mm mmm mmmm (month, name; minutes
// right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, am/pm and a/p (12-hour
// clock), c (date and time), ddddd (date), t and tt (time), text in single or double
// quotes; every other character is copied. An empty picture gives DateTimeToStr.
// A value outside the date range raises EConvertError.
std::string FormatDateTime(std::string_view Format, TDateTime Value);

}  // namespace rtl
