/*
 * Checks the day.month.year text of dates, both written and read back, and the write-time text
 * LetzterSchreibZugriff gives for a file.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/DateTexts.h"
#include "app/core/FileOperations.h"
#include "app/support/TempFolder.h"

namespace {

TEST(DateTextsTest, ShownDatesAreDayMonthYear) {
  // The fraction of a day is dropped, and day and month always get two digits.
  EXPECT_EQ(ShownDate(rtl::EncodeDate(2024, 3, 5) + 0.9), "05.03.2024");
  EXPECT_EQ(ShownDate(rtl::EncodeDate(1999, 12, 31)), "31.12.1999");
  struct Case {
    const char* Text;
    bool Ok;
    int Y, M, D;
  };
  // Reading accepts one-digit day and month and surrounding spaces. It needs a four-digit year, a
  // real calendar day (29.02.2023 isn't one) and nothing after the year.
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
  apptest::TTempFolder::SetLastWrite(path, 2024, 3, 15, 9, 5, 7);
  TFileOperations files;
  EXPECT_EQ(LetzterSchreibZugriff(files, path, true), "15.03.2024    09:05:07");
  EXPECT_EQ(LetzterSchreibZugriff(files, path, false), "15.03.2024");
  // A missing file gives a not-found sentence. A folder instead of a file gives FileDateNotFound.
  EXPECT_EQ(LetzterSchreibZugriff(files, dir / "fehlt.pdf", true),
            "Datei nicht gefunden, Datum konnte nicht ermittelt werden!");
  EXPECT_EQ(LetzterSchreibZugriff(files, dir.Path(), false), FileDateNotFound);
}

}  // namespace
