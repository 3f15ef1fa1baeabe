// TDateFormater: a date format such as "YYYY-MM-DD HH24:NN:SS", split into tokens
// once, then used to write date-time values as text and to read them back (the SQL
// functions TOSTRING and TODATE).
//
// Token words (any case, the longest match first): YYYY YY YEAR Q MONTH MON MM M RM
// DDD DD DAY DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM; any other text is
// literal, and text in single or double quotes is always literal. HH, HH12, H and
// H12 are 12-hour clock hours (1 to 12). Month and day names are English, the same
// whatever the user's locale.
//
// Thread safety: a formater is read-only after construction; any number of threads
// may use one at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/DateTime.h"

enum TDateFormatType : std::uint8_t {
  dfYYYY,
  dfYY,
  dfYEAR,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,  // the last date token
  dfHH12,
  dfHH24,
  dfHH,
  dfH12,
  dfH24,
  dfH,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfAMPM,  // the last time token
  dfText,  // a literal
};

struct TDateFormatToken {
  TDateFormatType TokenType;
  std::string Text;  // as written in the format
};

class TDateFormater {
 public:
  explicit TDateFormater(const std::string& DateFormat);

  // The date-time value that Str denotes. Numbers that do not parse, names that are
  // not month or day names and dates or times that do not exist raise
  // rtl::EConvertError; an AMPM place without AM or PM raises 30129. Without a year,
  // month or day the date part is 1899-12-30.
  rtl::TDateTime ToDate(const std::string& Str) const;
  // The text of Dt; a value outside 0001-01-01..9999-12-31 raises rtl::EConvertError.
  std::string ToString(rtl::TDateTime Dt) const;
  // The largest number of bytes ToString can produce.
  std::int32_t GetStringMaxSize() const;
  // aftDate with only date tokens, aftTime with only time tokens, else aftDateTime.
  TZDXAdvancedFieldType GetDataType() const;
  // One line per token: "<number> <dfWORD> = '<text>'" and CR LF.
  std::string DebugGetTotenList() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

 private:
  std::vector<TDateFormatToken> FDateFormat;
};
