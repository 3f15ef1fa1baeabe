/*
 * Tests for the conversion, formatting and parsing helpers around rtl::Variant and date values.
 * Each test builds values through the Variant factory functions or the Encode/Compose date
 * helpers, then checks the text, number, truth or date the rtl and data functions derive from
 * them, including which exception class a refused conversion raises. Arrays are checked for
 * keeping their own copy of their items and for comparing item by item. Number and date pictures
 * are checked as text in, text out, and SQL time stamps as a round trip through TDateTime.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/data/SQLTimeStamp.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/VariantConvert.h"

namespace {

using rtl::Variant;

// Each row holds one value and what VarToStr, VarToDouble and VarToBoolean must make of it; the
// unassigned Variant() reads as empty text, zero and false rather than raising.
TEST(VariantConvertTest, ReadsEachKindAsTextNumberAndTruth) {
  struct Case {
    Variant value;
    std::string text;
    double number;
    bool truth;
  };
  // The expected number of the date row is the TDateTime itself, so VarToDouble of a date must
  // give its raw day count.
  const rtl::TDateTime date = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(7, 8, 9, 0);
  const Case cases[] = {
      {Variant(), "", 0, false},
      {Variant::FromInteger(-12), "-12", -12, true},
      {Variant::FromByte(200), "200", 200, true},
      {Variant::FromLongWord(4000000000u), "4000000000", 4e9, true},
      {Variant::FromInt64(-5000000000LL), "-5000000000", -5e9, true},
      {Variant::FromDouble(0.1 + 0.2), "0.3", 0.1 + 0.2, true},
      {Variant::FromDouble(1e20), "1E20", 1e20, true},
      {Variant::FromDouble(-1.5e-7), "-1.5E-7", -1.5e-7, true},
      {Variant::FromCurrency(12.5), "12.5", 12.5, true},
      {Variant::FromBoolean(true), "True", 1, true},
      {Variant::FromBoolean(false), "False", 0, false},
      {Variant::FromString(" 42 "), " 42 ", 42, true},
      {Variant::FromUString(u"2.5e1"), "2.5e1", 25, true},
      {Variant::FromDate(date), "2024-03-05 07:08:09", date, true},
  };
  for (const Case& c : cases) {
    // The trace names the variant type and expected text, so a failing row can be told apart among
    // the fourteen.
    SCOPED_TRACE(rtl::VarTypeName(c.value.VarType()) + " " + c.text);
    EXPECT_EQ(rtl::VarToStr(c.value), c.text);
    EXPECT_DOUBLE_EQ(rtl::VarToDouble(c.value), c.number);
    EXPECT_EQ(rtl::VarToBoolean(c.value), c.truth);
  }
}

TEST(VariantConvertTest, RefusesWhatDoesNotConvert) {
  EXPECT_EQ(rtl::VarToStr(Variant::Null()), "");
  // Null, unlike the unassigned value, converts to empty text but refuses to become an Integer,
  // and the message must name both types.
  try {
    rtl::VarToInteger(Variant::Null());
    FAIL();
  } catch (const rtl::EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
  EXPECT_THROW(rtl::VarToDouble(Variant::FromString("abc")), rtl::EVariantTypeCastError);
  EXPECT_THROW(rtl::VarToBoolean(Variant::FromString("yes")), rtl::EVariantTypeCastError);
  // 1 << 40 fits an Int64 but not an Integer, so narrowing raises an overflow error, not a type
  // cast error.
  EXPECT_THROW(rtl::VarToInteger(Variant::FromInt64(1LL << 40)), rtl::EVariantOverflowError);
  EXPECT_THROW(rtl::VarToInt64(Variant::FromDouble(1e19)), rtl::EVariantOverflowError);
  // NaN has no integer value and is reported as overflow like 1e19.
  EXPECT_THROW(rtl::VarToInt64(Variant::FromDouble(NAN)), rtl::EVariantOverflowError);
  EXPECT_THROW(rtl::VarToStr(Variant::Array({Variant::FromInteger(1)})), rtl::EVariantTypeCastError);
  EXPECT_THROW(rtl::VarToDateTime(Variant::FromString("2024-02-30")), rtl::EVariantTypeCastError);
  // Floats round half to even; texts holding floats too.
  EXPECT_EQ(rtl::VarToInteger(Variant::FromDouble(2.5)), 2);
  // 2.5 gives 2 but 3.5 gives 4: a tie goes to the even neighbour.
  EXPECT_EQ(rtl::VarToInteger(Variant::FromDouble(3.5)), 4);
  EXPECT_EQ(rtl::VarToInteger(Variant::FromString("-7")), -7);
  // A leading '$' marks hexadecimal text, so "$ff" reads as 255.
  EXPECT_EQ(rtl::VarToInteger(Variant::FromString("$ff")), 255);
}

TEST(VariantConvertTest, ArraysKeepTheirItemsAndCompareItemByItem) {
  const Variant a = rtl::VarArrayOf({Variant::FromInteger(1), Variant::FromString("x"), Variant::Null()});
  EXPECT_TRUE(a.IsArray());
  EXPECT_TRUE(a.IsVariantArray());
  EXPECT_EQ(a.VarType(), rtl::varArray | rtl::varVariant);
  ASSERT_EQ(a.Items().size(), 3u);
  EXPECT_EQ(rtl::VarToStr(a.Items()[1]), "x");
  EXPECT_TRUE(a.Items()[2].IsNull());
  // b is changed below while a must stay as it was, so copying an array copies its items.
  Variant b = a;
  EXPECT_TRUE(rtl::VarSameValue(a, b));
  // Integer 1 and double 1.0 count as the same item, so array comparison goes by value across
  // numeric kinds.
  b.Items()[0] = Variant::FromDouble(1.0);  // same number in another kind
  EXPECT_TRUE(rtl::VarSameValue(a, b));
  b.Items()[1] = Variant::FromUString(u"y");
  EXPECT_FALSE(rtl::VarSameValue(a, b));
  EXPECT_FALSE(rtl::VarSameValue(a, rtl::VarArrayOf({Variant::FromInteger(1)})));

  // The length is given so the embedded zero byte is kept: three bytes, and "ab" differs.
  const Variant bytes = Variant::FromBytes(std::string("a\0b", 3));
  EXPECT_TRUE(bytes.IsByteArray());
  EXPECT_EQ(rtl::VarTypeName(bytes.VarType()), "Array Byte");
  EXPECT_EQ(rtl::VarToBytes(bytes).size(), 3u);
  EXPECT_FALSE(rtl::VarSameValue(bytes, Variant::FromBytes("ab")));
  // True and 1 differ although VarToDouble(true) is 1; sameness does not cross between Boolean and
  // numbers.
  EXPECT_FALSE(rtl::VarSameValue(Variant::FromBoolean(true), Variant::FromInteger(1)));
  EXPECT_TRUE(rtl::VarSameValue(Variant::Null(), Variant::Null()));
  // Null and the unassigned value are two distinct states.
  EXPECT_FALSE(rtl::VarSameValue(Variant::Null(), Variant()));
}

TEST(NumberTextTest, PicturesAndParsers) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  };
  // A picture may have ';'-separated sections for positive, negative and zero values; quoted text
  // is copied as is; -0.04 rounds to 0.0 and loses its sign; an empty picture gives the plain
  // form.
  const Case cases[] = {
      {"0.00", 3.14159, "3.14"},      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0.##", 2.5, "2.5"},           {"#.##", 0.5, ".5"},
      {"000", 7, "007"},              {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0.00;-0.00;'zero'", 0, "zero"}, {"0.0", -0.04, "0.0"},
      {"0.00E+00", 12345, "1.23E+04"}, {"'EUR' 0.00", 5, "EUR 5.00"},
      {"", 0.25, "0.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::FormatFloat(c.picture, c.value), c.text) << c.picture;

  double d = 0;
  EXPECT_TRUE(rtl::TryStrToFloat(" -1.5e3 ", d));
  EXPECT_EQ(d, -1500);
  EXPECT_TRUE(rtl::TryStrToFloat(".5", d));
  EXPECT_EQ(d, 0.5);
  // The parser takes only '.' as decimal point and refuses inf, nan, doubled signs and a missing
  // mantissa.
  for (const char* bad : {"", "1,5", "inf", "nan", "+-1", "1.2.3", "e5", "--1"}) {
    EXPECT_FALSE(rtl::TryStrToFloat(bad, d)) << bad;
  }
  std::int64_t i = 0;
  EXPECT_TRUE(rtl::TryStrToInt64("-9223372036854775808", i));
  EXPECT_EQ(i, INT64_MIN);
  // One more than INT64_MAX is refused, while INT64_MIN just above is accepted.
  EXPECT_FALSE(rtl::TryStrToInt64("9223372036854775808", i));
  EXPECT_FALSE(rtl::TryStrToInt64("12a", i));
  EXPECT_EQ(rtl::CurrToStr(12.30), "12.3");
  // 123456789012345678 keeps 15 significant digits, 1.23456789012345678 rounding up to
  // 1.23456789012346.
  EXPECT_EQ(rtl::FloatToStr(123456789012345678.0), "1.23456789012346E17");
}

TEST(DateTimeTextTest, IsoFormsAndPictures) {
  const rtl::TDateTime v = rtl::ComposeDateTime(rtl::EncodeDate(2024, 3, 5), rtl::EncodeTime(13, 4, 9, 120));
  EXPECT_EQ(rtl::DateTimeToStr(v), "2024-03-05 13:04:09.120");
  EXPECT_EQ(rtl::DateToStr(v), "2024-03-05");
  EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy hh:nn", v), "05.03.2024 13:04");
  // After 'h', "mm" means minutes (04), elsewhere 'm' is the month (3); with am/pm the hour 13
  // shows as 1.
  EXPECT_EQ(rtl::FormatDateTime("d/m/yy h:mm am/pm", v), "5/3/24 1:04 pm");
  EXPECT_EQ(rtl::FormatDateTime("dddd, d. mmmm yyyy 'at' hh:mm:ss.zzz", v),
            "Tuesday, 5. March 2024 at 13:04:09.120");
  rtl::TDateTime r = 0;
  // Two fraction digits ".12" read as 120 milliseconds.
  EXPECT_TRUE(rtl::TryStrToDateTime("2024-03-05 13:04:09.12", r));
  EXPECT_EQ(rtl::DateTimeToStr(r), "2024-03-05 13:04:09.120");
  EXPECT_TRUE(rtl::TryStrToDateTime("1899-12-29T06:00", r));
  // Day zero is 1899-12-30, so the day before is -1, and six hours add 0.25 to its magnitude,
  // giving -1.25 rather than -0.75.
  EXPECT_DOUBLE_EQ(r, -1.25);
  EXPECT_TRUE(rtl::TryStrToTime("23:59", r));
  EXPECT_FALSE(rtl::TryStrToDate("23:59", r));
  // 2023 is no leap year, and the dotted day-first form is not parsed though FormatDateTime can
  // write it.
  EXPECT_FALSE(rtl::TryStrToDateTime("2023-02-29", r));
  EXPECT_FALSE(rtl::TryStrToDateTime("24.12.2024", r));

  const data::TSQLTimeStamp ts = data::DateTimeToSQLTimeStamp(v);
  EXPECT_EQ(ts.Year, 2024);
  // Fractions holds the milliseconds here: 120.
  EXPECT_EQ(ts.Fractions, 120u);
  EXPECT_DOUBLE_EQ(data::SQLTimeStampToDateTime(ts), v);
  EXPECT_EQ(data::SQLTimeStampToStr(ts), "2024-03-05 13:04:09.120");
  data::TSQLTimeStamp bad = ts;
  bad.Month = 13;
  // An impossible month raises EConvertError, not a variant error.
  EXPECT_THROW(data::SQLTimeStampToDateTime(bad), rtl::EConvertError);
  // The null time stamp converts to day zero instead of raising.
  EXPECT_EQ(data::SQLTimeStampToDateTime(data::NullSQLTimeStamp), 0);
}

}  // namespace
