/*
 * Checks TDateFormater, which splits a format string into typed tokens and uses them both to print
 * a TDateTime and to parse text back into one. Tokens and DebugGetTotenList show how a format was
 * split, and GetDataType and GetStringMaxSize follow from the token kinds. ToString and ToDate are
 * checked against fixed texts and against each other in round trips. A parse failure raises
 * rtl::EConvertError, except a bad AM/PM word, which raises EZDXException with
 * ZDXErrDateFormatAmPmExpected.
 */
#include "engine/storage/values/ZDXDateFormat.h"

#include <gtest/gtest.h>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/values/ZDXStorageErrors.h"

using rtl::EncodeDate;
using rtl::EncodeTime;

namespace {

// Flattens the formatter's tokens into (kind, text) pairs so a whole tokenization can be compared
// with one EXPECT_EQ.
std::vector<std::pair<TDateFormatType, std::string>> TokensOf(const std::string& format) {
  std::vector<std::pair<TDateFormatType, std::string>> r;
  const TDateFormater f(format);
  for (const TDateFormatToken& t : f.Tokens()) r.emplace_back(t.TokenType, t.Text);
  return r;
}

}  // namespace

TEST(TDateFormater, Tokenizing) {
  using V = std::vector<std::pair<TDateFormatType, std::string>>;
  EXPECT_EQ(TokensOf("DD.MM.YYYY HH24:NN"), (V{{dfDD, "DD"},
                                               {dfText, "."},
                                               {dfMM, "MM"},
                                               {dfText, "."},
                                               {dfYYYY, "YYYY"},
                                               {dfText, " "},
                                               {dfHH24, "HH24"},
                                               {dfText, ":"},
                                               {dfNN, "NN"}}));
  // A quoted letter becomes its own text token, so the first Q is literal while the bare Q after
  // it is the quarter field.
  EXPECT_EQ(
      TokensOf("DD 'Q'Q YYYY"),
      (V{{dfDD, "DD"}, {dfText, " "}, {dfText, "Q"}, {dfQ, "Q"}, {dfText, " "}, {dfYYYY, "YYYY"}}));
  EXPECT_EQ(TokensOf("MONTH"), (V{{dfMONTH, "MONTH"}}));
  EXPECT_EQ(TokensOf("DDD"), (V{{dfDDD, "DDD"}}));
  // Keywords match in any case, and each token keeps its text as written.
  EXPECT_EQ(TokensOf("yyyymmdd"), (V{{dfYYYY, "yyyy"}, {dfMM, "mm"}, {dfDD, "dd"}}));
  // The leading D is read as a day field, so only "ate:" stays literal text.
  EXPECT_EQ(TokensOf("Date:"), (V{{dfD, "D"}, {dfText, "ate:"}}));
  // Double-quoted text is literal and may hold a single quote; an empty pair of single quotes
  // still yields an empty text token.
  EXPECT_EQ(TokensOf("\"it's\"''"), (V{{dfText, "it's"}, {dfText, ""}}));
  EXPECT_EQ(TokensOf("HH12AMPM"), (V{{dfHH12, "HH12"}, {dfAMPM, "AMPM"}}));
  // The bytes of a multibyte character join the literal text around them and are not split.
  EXPECT_EQ(TokensOf("\xC3\xA4 D"), (V{{dfText, "\xC3\xA4 "}, {dfD, "D"}}));
  // An unclosed quote runs to the end of the format, and the opening quote itself is dropped.
  EXPECT_EQ(TokensOf("'open"), (V{{dfText, "open"}}));

  // The debug listing numbers tokens from 1 and ends each line with CR LF.
  EXPECT_EQ(TDateFormater("DD 'Q'Q").DebugGetTotenList(),
            "1 <dfDD> = 'DD'\r\n2 <dfText> = ' '\r\n3 <dfText> = 'Q'\r\n4 <dfQ> = 'Q'\r\n");
}

TEST(TDateFormater, DataTypeAndMaximumSize) {
  TDateFormater f("DD.MM.YYYY HH24:NN");
  EXPECT_EQ(f.GetDataType(), aftDateTime);
  // 16 is the width of the widest output: DD 2 + "." 1 + MM 2 + "." 1 + YYYY 4 + space 1 + HH24 2
  // + ":" 1 + NN 2.
  EXPECT_EQ(f.GetStringMaxSize(), 16);
  // Date fields alone give aftDate and time fields alone give aftTime, while mixed fields give
  // aftDateTime.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD").GetDataType(), aftDate);
  EXPECT_EQ(TDateFormater("HH:NN AMPM").GetDataType(), aftTime);
  // A format with no fields at all also counts as date-time.
  EXPECT_EQ(TDateFormater("'text'").GetDataType(), aftDateTime);
  // The expected sum gives each token's width in format order and ends with 6 for the six spaces.
  EXPECT_EQ(TDateFormater("MONTH DAY RM DY Q MON DDD").GetStringMaxSize(),
            9 + 12 + 4 + 4 + 1 + 3 + 3 + 6);
  // The size covers every text the format can produce.
  TDateFormater all(
      "YYYY YY Q MONTH MON MM M RM DDD DD DAY DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM");
  // Tries every month, four day numbers and three times of day in year 9999, and keeps the longest
  // output, which must fit the computed bound.
  std::string longest;
  for (int m = 1; m <= 12; ++m)
    for (int d : {1, 10, 27, 28})
      for (double t : {0.0, 0.5, 0.99})
        longest = std::max(
            longest, all.ToString(EncodeDate(9999, m, d) + t),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  EXPECT_LE(longest.size(), static_cast<std::size_t>(all.GetStringMaxSize()));
}

TEST(TDateFormater, ToString) {
  // Wednesday, day 136 of the leap year 2024 (31+29+31+30+15), in the second quarter, at 14:05:09.
  const rtl::TDateTime may15 = EncodeDate(2024, 5, 15) + EncodeTime(14, 5, 9, 0);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"DD 'Q'Q YYYY", "15 Q2 2024"},
      {"YYYY-MM-DD HH24:NN:SS", "2024-05-15 14:05:09"},
      {"D.M.YY H24:N:S", "15.5.24 14:5:9"},
      {"DAY, DD. MONTH YEAR", "Wednesday, 15. May 2024"},
      {"DDD MON RM DY DW", "Wed May V 136 3"},
      {"HH:NN AMPM", "02:05 PM"},
      {"H12 AMPM", "2 PM"},
  };
  // The format is streamed with a failure so that the failing case can be named.
  for (const Case& c : cases)
    EXPECT_EQ(TDateFormater(c.format).ToString(may15), c.text) << c.format;
  // Four-digit years are zero-padded, so year 33 prints as 0033.
  EXPECT_EQ(TDateFormater("YYYY").ToString(EncodeDate(33, 1, 1)), "0033");
}

// Noon and midnight are 12 on a 12-hour clock, and 12 PM / 12 AM read back as
// noon and midnight.
TEST(TDateFormater, TwelveHourClock) {
  EXPECT_EQ(TDateFormater("HH12").ToString(EncodeTime(12, 30, 0, 0)), "12");
  EXPECT_EQ(TDateFormater("HH12 AMPM").ToString(EncodeTime(0, 30, 0, 0)), "12 AM");
  EXPECT_EQ(TDateFormater("H:NN AMPM").ToString(EncodeTime(12, 0, 0, 0)), "12:00 PM");
  // HH is the 12-hour field here, so 23:00 prints as 11.
  EXPECT_EQ(TDateFormater("HH AMPM").ToString(EncodeTime(23, 0, 0, 0)), "11 PM");

  TDateFormater f("HH:NN AMPM");
  // When parsing, PM moves hours 1 to 11 up by twelve, and the AM/PM word matches in any case.
  EXPECT_EQ(f.ToDate("03:15 PM"), EncodeTime(15, 15, 0, 0));
  EXPECT_EQ(f.ToDate("03:15 am"), EncodeTime(3, 15, 0, 0));
  EXPECT_EQ(f.ToDate("12:30 PM"), EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(f.ToDate("12:30 AM"), EncodeTime(0, 30, 0, 0));
  // An unknown AM/PM word raises EZDXException with its own error code, and the message quotes the
  // text that was found.
  try {
    f.ToDate("03:15 XM");
    ADD_FAILURE();
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrDateFormatAmPmExpected.Code);
    EXPECT_NE(e.Message().find("AM/PM word expected, but 'XM' found"), std::string::npos);
  }
  // Every time of day survives a round trip through a 12-hour format.
  TDateFormater g("H12:NN AMPM");
  // h covers all 24 hours, including 0 and 12, the two hours that print as 12.
  for (int h = 0; h < 24; ++h)
    EXPECT_EQ(g.ToDate(g.ToString(EncodeTime(h, 7, 0, 0))), EncodeTime(h, 7, 0, 0)) << h;
}

TEST(TDateFormater, ToDate) {
  TDateFormater q("DD 'Q'Q YYYY");
  // Q sets the month to the first month of its quarter, so Q2 with day 01 gives 1 April.
  EXPECT_EQ(q.ToDate("01 Q2 2024"), EncodeDate(2024, 4, 1));
  EXPECT_EQ(q.ToDate("01 Q1 2024"), EncodeDate(2024, 1, 1));
  EXPECT_EQ(TDateFormater("'Q'Q YYYY").ToDate("Q3 2024"), 0.0);  // no day: 1899-12-30

  // The cases fix the two-digit year window: 00 to 29 fall in the 2000s and 30 to 99 in the 1900s,
  // so 29 gives 2029 and 30 gives 1930.
  TDateFormater ymd("YY-M-D");
  EXPECT_EQ(ymd.ToDate("99-1-5"), EncodeDate(1999, 1, 5));
  EXPECT_EQ(ymd.ToDate("05-12-31"), EncodeDate(2005, 12, 31));
  EXPECT_EQ(ymd.ToDate("29-2-28"), EncodeDate(2029, 2, 28));
  EXPECT_EQ(ymd.ToDate("30-2-28"), EncodeDate(1930, 2, 28));

  // 29 February is accepted in a leap year.
  EXPECT_EQ(TDateFormater("DD.MM.YYYY HH24:NN:SS").ToDate("29.02.2024 13:45:07"),
            EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 7, 0));
  // Before 1899-12-30 the time still counts forward from midnight.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24").ToDate("1850-06-01 06"),
            rtl::ComposeDateTime(EncodeDate(1850, 6, 1), 0.25));

  // An impossible calendar date, hour 24, a non-digit inside a number and input that ends before
  // the format does all raise rtl::EConvertError.
  EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("31.02.2024"), rtl::EConvertError);
  EXPECT_THROW(TDateFormater("HH24").ToDate("24"), rtl::EConvertError);
  EXPECT_THROW(TDateFormater("YYYY").ToDate("20x4"), rtl::EConvertError);
  EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("1.1"), rtl::EConvertError);
}

// Month and day names are read, so a name of any length leaves the following
// fields in place.
TEST(TDateFormater, NamesAreRead) {
  TDateFormater f("DAY, DD. MONTH YYYY");
  EXPECT_EQ(f.ToDate("Wednesday, 15. May 2024"), EncodeDate(2024, 5, 15));
  // Names match in any case: an upper-case weekday and a lower-case month.
  EXPECT_EQ(f.ToDate("FRIDAY, 01. september 2023"), EncodeDate(2023, 9, 1));
  EXPECT_EQ(TDateFormater("DDD DD MON YYYY").ToDate("Sun 03 Nov 2024"), EncodeDate(2024, 11, 3));
  // RM reads Roman numerals of different lengths, XII and IV.
  EXPECT_EQ(TDateFormater("DD.RM.YYYY").ToDate("24.XII.2024"), EncodeDate(2024, 12, 24));
  EXPECT_EQ(TDateFormater("DD.RM.YYYY").ToDate("24.IV.2024"), EncodeDate(2024, 4, 24));
  // Here the day of year given for DY agrees with the date given by YYYY-MM-DD.
  EXPECT_EQ(TDateFormater("DY/YYYY-MM-DD").ToDate("5/2024-01-05"), EncodeDate(2024, 1, 5));
  EXPECT_THROW(f.ToDate("Someday, 15. May 2024"), rtl::EConvertError);
  // MON does not accept Mai as a month abbreviation.
  EXPECT_THROW(TDateFormater("MON").ToDate("Mai"), rtl::EConvertError);

  // Round trip through every token kind that carries the date.
  TDateFormater all("Q DAY DD MONTH YYYY, DDD MON RM DY DW");
  // Day 9+m with m from 1 to 12 covers every month and the day numbers 10 to 21.
  for (int m = 1; m <= 12; ++m) {
    const rtl::TDateTime d = EncodeDate(2023, m, 9 + m);
    EXPECT_EQ(all.ToDate(all.ToString(d)), d) << all.ToString(d);
  }
}
