/*
 * Checks the conversion between rtl TDateTime doubles and the ZDX encoding, which splits a value
 * into a day number and milliseconds since midnight, plus the ISO text parsers. The cases fix day
 * 693594 as TDateTime 0 and day 1 as 0001-01-01. Values before TDateTime 0 keep a time that counts
 * forward from midnight, and a time that rounds up to a whole day carries into the date.
 */
#include "engine/storage/values/ZDXTypesDateTime.h"

#include <gtest/gtest.h>

TEST(ZDXDateTime, DayAndTimeConversions) {
  EXPECT_EQ(ZDXDateToTDate(693594), 0.0);
  EXPECT_EQ(ZDXDateToTDate(1), -693593.0);
  EXPECT_EQ(TDateToZDXDate(0.0), 693594);
  // -1.25 lies in the day before day zero, so the date floors to 693593 rather than truncating to
  // 693594.
  EXPECT_EQ(TDateToZDXDate(-1.25), 693593);
  EXPECT_EQ(TDateToZDXDate(rtl::EncodeDate(1, 1, 1)), 1);
  EXPECT_EQ(rtl::EncodeDate(2024, 2, 29), 45351.0);
  // 45351 + 693594 = 738945.
  EXPECT_EQ(TDateToZDXDate(rtl::EncodeDate(2024, 2, 29)), 738945);
  EXPECT_EQ(TTimeToZDXTime(0.5), 43200000);
  // A full day of 86400000 ms wraps to time 0.
  EXPECT_EQ(ZDXTimeToTTime(86400000), 0.0);
  EXPECT_EQ(ZDXTimeToTTime(43200000), 0.5);
  EXPECT_EQ(ZDXDateToTDate(ZDXEmptyDate), 0.0);
  // A value too large for a day number raises EConvertError.
  EXPECT_THROW(TDateToZDXDate(1e300), rtl::EConvertError);
}

// Before 1899-12-30 the fraction of a date-time double still counts forward from
// midnight: -1.25 is 1899-12-29 06:00, and its time must be 06:00, not -06:00, or
// 06:00 would sort before 00:00 of the same day.
TEST(ZDXDateTime, TimeOfDayBefore1899IsPositive) {
  // The time is 0.25 of 86400000 ms, which is 21600000, or 06:00.
  EXPECT_EQ(TTimeToZDXTime(-1.25), 21600000);
  TZDXDateTime dt = TDateTimeToZDXDateTime(-1.25);
  EXPECT_EQ(dt.Date, 693593);
  EXPECT_EQ(dt.Time, 21600000);
  EXPECT_EQ(ZDXDateTimeToTDateTime(dt), -1.25);

  rtl::TDateTime day = rtl::EncodeDate(1850, 6, 1);
  TZDXDateTime midnight = TDateTimeToZDXDateTime(rtl::ComposeDateTime(day, 0.0));
  TZDXDateTime six = TDateTimeToZDXDateTime(rtl::ComposeDateTime(day, 0.25));
  EXPECT_EQ(midnight.Date, six.Date);
  EXPECT_LT(midnight.Time, six.Time);
  EXPECT_EQ(ZDXDateTimeToTDateTime(six), rtl::ComposeDateTime(day, 0.25));
}

TEST(ZDXDateTime, RoundTripAndCarry) {
  for (double v : {0.0, 1.5, 45000.75, -2.125, -693593.5, 2958465.999}) {
    TZDXDateTime dt = TDateTimeToZDXDateTime(v);
    EXPECT_NEAR(ZDXDateTimeToTDateTime(dt), v, 1e-8) << v;
  }
  // A time that rounds up to 24:00 is midnight of the next day.
  TZDXDateTime dt = TDateTimeToZDXDateTime(10.9999999999);
  // 10.9999999999 rounds to a whole day at millisecond precision, so the date moves on to day 11
  // with time 0.
  EXPECT_EQ(dt.Date, 693594 + 11);
  EXPECT_EQ(dt.Time, 0);
  dt = TDateTimeToZDXDateTime(-10.9999999999);  // 1899-12-20 23:59:59.99999
  // Day -10 with a time just short of 24:00 carries to day -9, which is 693594 - 10 + 1.
  EXPECT_EQ(dt.Date, 693594 - 10 + 1);
  EXPECT_EQ(dt.Time, 0);
}

TEST(ZDXDateTime, IsoTexts) {
  rtl::TDateTime v;
  const rtl::TDateTime leap = rtl::EncodeDate(2024, 2, 29);
  // Any separator may stand between the groups, and one trailing character is tolerated, even a
  // multibyte one. Two characters such as XY are rejected.
  for (const char* ok :
       {"2024-02-29", "2024-02-29X", "2024 02 29", "2024:02:29", "2024-02-29\xC3\xA9"}) {
    v = -1;
    EXPECT_TRUE(TryParseIsoDate(ok, v)) << ok;
    EXPECT_EQ(v, leap) << ok;
  }
  // Groups must have exactly four, two and two digits, and a time after the date makes a plain
  // date parse fail.
  for (const char* bad :
       {"2024-02-29XY", "24-02-29", "2024-2-29", "", "2024-02", "2024-02-29 13:45:00"})
    EXPECT_FALSE(TryParseIsoDate(bad, v)) << bad;
  // Well-formed text with an impossible month or day throws rather than returning false.
  EXPECT_THROW(TryParseIsoDate("2024-13-01", v), rtl::EConvertError);
  EXPECT_THROW(TryParseIsoDate("2023-02-29", v), rtl::EConvertError);

  EXPECT_TRUE(TryParseIsoTime("13:45:30", v));
  EXPECT_EQ(v, rtl::EncodeTime(13, 45, 30, 0));
  EXPECT_FALSE(TryParseIsoTime("13:45", v));
  EXPECT_THROW(TryParseIsoTime("24:00:00", v), rtl::EConvertError);

  EXPECT_TRUE(TryParseIsoDateTime("2024-02-29 13:45:00", v));
  EXPECT_EQ(v, leap + rtl::EncodeTime(13, 45, 0, 0));
  EXPECT_TRUE(TryParseIsoDateTime("1850-01-02T06:00:00", v));
  EXPECT_EQ(TDateTimeToZDXDateTime(v).Time, 21600000);
  EXPECT_FALSE(TryParseIsoDateTime("2024-02-29", v));

  std::int32_t value = 0, pos = 1;
  // Reading from position 1 yields 12 and moves pos to 4, past the separator.
  EXPECT_TRUE(ReadIsoDigitGroup("12-345", 2, value, pos));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(pos, 4);
  // Here the group at pos is longer than the two digits asked for, so the call fails and pos ends
  // at 8.
  EXPECT_FALSE(ReadIsoDigitGroup("12-345", 2, value, pos));
  EXPECT_EQ(pos, 8);
}
