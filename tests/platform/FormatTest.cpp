/*
 * Tests for rtl::Format, for little-endian packing and for the test clock. The formatting cases
 * are tables of pattern, arguments and expected text, and a mismatched pattern must throw
 * EFormatError. Packing is tested at unaligned offsets. The clock test installs a FakeClock for
 * one scope, so that Sleep only advances the tick count.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Clock.h"

using rtl::Format;

// Precision pads with zeros after the sign, so -42 with %.5d gives -00042. Width pads with blanks.
// Arguments beyond the placeholders are ignored.
TEST(Format, PlaceholdersAndPadding) {
  struct Case {
    const char* pattern;
    rtl::FormatArgs args;
    const char* expected;
  } cases[] = {
      {"%s and %d", {"text", 42}, "text and 42"},
      {"%.5d", {42}, "00042"},
      {"%5d", {42}, "   42"},
      {"%.2d:%.2d", {7, 5}, "07:05"},
      {"%d", {INT64_C(-9000000000)}, "-9000000000"},
      {"%.5d", {-42}, "-00042"},
      {"%-4d|", {7}, "7   |"},
      {"%05d", {-7}, "-0007"},
      {"100%%", {}, "100%"},
      {"%x", {255}, "ff"},
      {"%.3f", {1.5}, "1.500"},
      {"%.2s", {"abc"}, "ab"},
      {"no placeholders", {1, 2}, "no placeholders"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, MismatchesAreErrors) {
  struct Case {
    const char* pattern;
    rtl::FormatArgs args;
  } cases[] = {
      {"%d", {}}, {"%s %s", {"a"}}, {"%d", {"text"}}, {"%s", {5}}, {"%q", {5}}, {"%", {5}}, {"%5", {5}},
  };
  // Each case throws: too few arguments, a type that does not fit its placeholder, an unknown
  // conversion, or a pattern that ends inside a placeholder.
  for (const Case& c : cases) EXPECT_THROW(Format(c.pattern, c.args), rtl::EFormatError) << c.pattern;
}

TEST(ByteOrder, PackedLittleEndian) {
  unsigned char buf[11] = {};
  // buf + 1 is unaligned, and the lowest byte of the value is stored first.
  rtl::WriteLE<std::uint32_t>(buf + 1, 0xACCACCAC);
  EXPECT_EQ(buf[1], 0xAC);
  EXPECT_EQ(buf[2], 0xCC);
  EXPECT_EQ(buf[3], 0xCA);
  EXPECT_EQ(buf[4], 0xAC);
  EXPECT_EQ(rtl::ReadLE<std::uint32_t>(buf + 1), 0xACCACCACu);
  rtl::WriteLE<double>(buf + 3, 7.93);
  EXPECT_EQ(rtl::ReadLE<double>(buf + 3), 7.93);
  // -2 as int16 is 0xFFFE, stored low byte first, and it overwrites buf[1].
  rtl::WriteLE<std::int16_t>(buf, -2);
  EXPECT_EQ(buf[0], 0xFE);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(rtl::ReadLE<std::int16_t>(buf), -2);
}

TEST(Clock, FakeClockRunsWaitsInstantly) {
  rtl::FakeClock fake;
  rtl::ScopedClock scope(fake);
  const auto start = rtl::GetTickCount();
  for (int i = 0; i < 4500; ++i) rtl::Sleep(20);
  // 4500 sleeps of 20 ticks each add exactly 90000.
  EXPECT_EQ(rtl::GetTickCount() - start, 90000u);
  EXPECT_EQ(fake.Sleeps(), 4500u);
}
