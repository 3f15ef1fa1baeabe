#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(DateTime, EncodeDecodeAcrossTheRange) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 3, 1), 36586.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  // Every day decodes to the date it was encoded from.
  std::int32_t y, m, d;
  for (std::int32_t year : {1, 4, 100, 400, 1600, 1899, 1900, 2000, 2023, 2024, 2100, 9999}) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t day = 1; day <= DaysInMonth(year, month); ++day) {
        DecodeDate(EncodeDate(year, month, day), y, m, d);
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
      }
    }
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(DecodeDate(1e12, y, m, d), EConvertError);
}

TEST(DateTime, TimeOfDayAndWeekday) {
  std::int32_t h, n, s, ms;
  DecodeTime(EncodeTime(13, 45, 30, 250), h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{13, 45, 30, 250}));
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(2, 0.25), 2.25);
  EXPECT_EQ(DayOfTheWeek(0.0), 6);                      // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 5, 13)), 1);  // a Monday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 5, 19) + 0.9), 7);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2023, 1, 1)), 1);
}
