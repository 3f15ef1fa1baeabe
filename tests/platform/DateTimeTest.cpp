/*
 * Checks the calendar arithmetic behind TDateTime values: whole days count from 1899-12-30 as day
 * 0, negative values reach back to 0001-01-01, and the fractional part carries the time of day.
 * Encoding and decoding are checked against each other and against a day-by-day counting calendar.
 * Time of day and weekday are tested next, then the date text from DateToStr and DateTimeToStr is
 * compared with the decoded parts.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace rtl;

TEST(DateTime, EncodeDecodeAcrossTheRange) {
  // EncodeDate(1900, 1, 1) is 2 because 1899-12-30 is day 0 and 1899-12-31 is day 1.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 3, 1), 36586.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  // Every day decodes to the date it was encoded from.
  std::int32_t y, m, d;
  // The years cover the leap-rule edges: 100, 1900 and 2100 are not leap years, while 4, 400,
  // 1600, 2000 and 2024 are, plus both ends of the range.
  for (std::int32_t year : {1, 4, 100, 400, 1600, 1899, 1900, 2000, 2023, 2024, 2100, 9999}) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t day = 1; day <= DaysInMonth(year, month); ++day) {
        DecodeDate(EncodeDate(year, month, day), y, m, d);
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
        // Adding DateDelta turns the serial date into the day number TryDecodeDayNumber takes, in
        // which 0001-01-01 is day 1, as the checks after the counting loop confirm.
        ASSERT_TRUE(TryDecodeDayNumber(static_cast<std::int32_t>(EncodeDate(year, month, day)) + DateDelta, y, m, d));
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
      }
    }
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(DecodeDate(1e12, y, m, d), EConvertError);
  // Day numbers outside the calendar's range leave the outputs as they were.
  for (std::int32_t dayNo : {0, -1, 3652060, INT32_MIN, INT32_MAX}) {
    // The -7 sentinel shows that a failed decode writes nothing; 3652060 is one past 3652059, the
    // day number of 9999-12-31.
    y = m = d = -7;
    EXPECT_FALSE(TryDecodeDayNumber(dayNo, y, m, d)) << dayNo;
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{-7, -7, -7}));
  }
  // Every day of the calendar against a counting calendar.
  std::int32_t cy = 1, cm = 1, cd = 1;
  // Walks all 3652059 days once and advances the counted date by hand with DaysInMonth, so any gap
  // or repeat in the decoder shows on the first day it occurs.
  for (std::int32_t dayNo = 1; dayNo <= 3652059; ++dayNo) {
    ASSERT_TRUE(TryDecodeDayNumber(dayNo, y, m, d));
    ASSERT_EQ(y * 10000 + m * 100 + d, cy * 10000 + cm * 100 + cd) << dayNo;
    if (++cd > DaysInMonth(cy, cm)) {
      cd = 1;
      if (++cm > 12) {
        cm = 1;
        ++cy;
      }
    }
  }
  EXPECT_TRUE(TryDecodeDayNumber(1, y, m, d));
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(TryDecodeDayNumber(3652059, y, m, d));
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{9999, 12, 31}));
}

TEST(DateTime, TimeOfDayAndWeekday) {
  std::int32_t h, n, s, ms;
  DecodeTime(EncodeTime(13, 45, 30, 250), h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{13, 45, 30, 250}));
  // The fraction is read by its size, so -1.25 gives 0.25 of a day, which is 6 hours.
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  // For a negative date the time is subtracted, so -1 plus a quarter day becomes -1.25 and the
  // fraction still means 06:00.
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(2, 0.25), 2.25);
  EXPECT_EQ(DayOfTheWeek(0.0), 6);                      // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 5, 13)), 1);  // a Monday
  // 2024-05-19 is six days after a Monday, so it is a Sunday, which counts as 7; the 0.9 time of
  // day does not move it.
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 5, 19) + 0.9), 7);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2023, 1, 1)), 1);
}

// Dates over the whole calendar (every 13th day from year 1 to 9999) read as
// "%04d-%02d-%02d" of their year, month and day, alone and as a date-time.
TEST(DateTimeTextTest, DatesReadAsTheirYearMonthAndDay) {
  const auto first = static_cast<std::int64_t>(rtl::EncodeDate(1, 1, 1));
  const auto last = static_cast<std::int64_t>(rtl::EncodeDate(9999, 12, 31));
  auto check = [](std::int64_t Day) {
    const auto v = static_cast<rtl::TDateTime>(Day);
    std::int32_t y, m, d;
    rtl::DecodeDate(v, y, m, d);
    char want[48];
    std::snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, d);
    ASSERT_EQ(rtl::DateToStr(v), want);
    ASSERT_EQ(rtl::DateTimeToStr(v), want);
  };
  // A stride of 13 need not land on the last day, so that day is checked once more after the loop.
  for (std::int64_t day = first; day <= last; day += 13) check(day);
  check(last);
}
