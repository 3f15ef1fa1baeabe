#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "app/core/DateTexts.h"
#include "app/core/FileOperations.h"
#include "app/support/TempFolder.h"

namespace {

TEST(DateTextsTest, ShownDatesAreDayMonthYear) {
  EXPECT_EQ(ShownDate(rtl::EncodeDate(2024, 3, 5) + 0.9), "05.03.2024");
  EXPECT_EQ(ShownDate(rtl::EncodeDate(1999, 12, 31)), "31.12.1999");
  struct Case {
    const char* Text;
    bool Ok;
    int Y, M, D;
  };
  const Case cases[] = {
      {"15.03.2024", true, 2024, 3, 15}, {"5.3.2024", true, 2024, 3, 5},
      {" 01.01.2000 ", true, 2000, 1, 1}, {"29.02.2023", false, 0, 0, 0},
      {"2024-03-15", false, 0, 0, 0},    {"15.03.24", false, 0, 0, 0},
      {"15.03.2024x", false, 0, 0, 0},   {"", false, 0, 0, 0},
      {"115.03.2024", false, 0, 0, 0},   {"15..2024", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    rtl::TDateTime date = -1;
    EXPECT_EQ(TryReadShownDate(c.Text, date), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(date, rtl::EncodeDate(c.Y, c.M, c.D)) << c.Text;
    }
  }
}

TEST(DateTextsTest, LetzterSchreibZugriffInBothForms) {
  apptest::TTempFolder dir;
  const std::string path = dir.Write("Brief.pdf", "x");
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TFileOperations files;
  EXPECT_EQ(LetzterSchreibZugriff(files, path, true), "15.03.2024    09:05:07");
  EXPECT_EQ(LetzterSchreibZugriff(files, path, false), "15.03.2024");
  EXPECT_EQ(LetzterSchreibZugriff(files, dir / "fehlt.pdf", true),
            "Datei nicht gefunden, Datum konnte nicht ermittelt werden!");
  EXPECT_EQ(LetzterSchreibZugriff(files, dir.Path(), false), FileDateNotFound);
}

}  // namespace
