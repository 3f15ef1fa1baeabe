// Promotion, conversion and comparison of raw values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"
#include "support/TestScale.h"
#include "support/ZDXTestSupport.h"

namespace {

// The promotion table with the arithmetic rules, row = left type, column = right
// type; '-' is bftUnknown. Rows and columns 0, 18, 23, 24 and 25 are all unknown.
const char* const kPromotionRows = R"(
1  | 1 | 2 | 3 | 4 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 2 | 1 | 1 |
2  | 2 | 2 | 2 | 4 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 |
3  | 3 | 2 | 3 | 4 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 4 | 3 | 3 |
4  | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 |
5  | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 5 | 22 |
6  | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 6 | 22 |
7  | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 7 | 7 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 7 | 22 |
8  | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 8 | 22 |
9  | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 9 | 22 |
10 | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 10 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 10 | 22 |
11 | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 11 | 11 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 11 | 22 |
12 | 1 | 2 | 3 | 4 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | 12 | 22 |
13 | 1 | 2 | 3 | 4 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 14 | 15 | 16 | 17 | - | - | 13 | 22 |
14 | 1 | 2 | 3 | 4 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 15 | 16 | 17 | - | - | 14 | 22 |
15 | 1 | 2 | 3 | 4 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 17 | 17 | - | - | - | - |
16 | 1 | 2 | 3 | 4 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 17 | 16 | 17 | - | - | - | - |
17 | 1 | 2 | 3 | 4 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | - | - | - | - |
19 | 1 | 2 | 3 | 4 | - | - | - | - | - | - | - | - | - | - | - | - | - | 1 | 2 | - | - |
20 | 2 | 2 | 4 | 4 | - | - | - | - | - | - | - | - | - | - | - | - | - | 2 | 2 | - | - |
21 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | - | - | - | - | - | 21 | - |
22 | 1 | 2 | 3 | 4 | 22 | 22 | 22 | 22 | 22 | 22 | 22 | 12 | 13 | 14 | - | - | - | - | - | - | 22 |
)";
// Maps each cell after the row label to its type number, skipping 18. A row therefore has 21
// values plus its label, which is the 22 parts that ExpectedPromotion checks for. For example, the
// cell at index 18 lands in column kColumns[17] = 19.
const int kColumns[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};

// expected[left][right] from the table above.
std::vector<std::vector<int>> ExpectedPromotion() {
  // Every cell starts at 0, the value the table's '-' is parsed to, so rows and columns that the
  // table never lists (0, 18, 23, 24 and 25) are expected to promote to that same value.
  std::vector<std::vector<int>> expected(26, std::vector<int>(26, 0));
  std::istringstream lines(kPromotionRows);
  std::string line;
  // The raw string begins with a newline, so its first line is empty and is skipped. Each other
  // line is one table row.
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream cells(line);
    std::string cell;
    std::vector<std::string> parts;
    // Splitting on '|' yields the row label, then one piece per cell. Pieces holding only spaces
    // give an empty token and are dropped, so the padding around the bars never becomes a cell.
    while (std::getline(cells, cell, '|')) {
      std::istringstream trim(cell);
      std::string t;
      // Extracting with >> keeps the first whitespace-separated token, which trims the column
      // padding.
      trim >> t;
      if (!t.empty()) parts.push_back(t);
    }
    // This is EXPECT rather than ASSERT, so a malformed row is reported together with its text
    // while the other rows are still parsed.
    EXPECT_EQ(parts.size(), 22u) << line;
    const int row = std::stoi(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i)
      expected[row][kColumns[i - 1]] = parts[i] == "-" ? 0 : std::stoi(parts[i]);
  }
  return expected;
}

// Casts any int to the enum, so the loops can pass values that no table row names, such as 0, 25
// or 200.
TZDXBaseFieldType B(int v) {
  return static_cast<TZDXBaseFieldType>(v);
}

// Checks all 26 × 26 ordered pairs with the comparison flag off, including the unlisted rows and
// columns that must come back as 0.
TEST(Promotion, ArithmeticTableMatchesEveryCell) {
  const auto expected = ExpectedPromotion();
  for (int l = 0; l < 26; ++l)
    for (int r = 0; r < 26; ++r)
      EXPECT_EQ(GetResultBaseFieldType(B(l), B(r), false), expected[l][r])
          << "left " << l << " right " << r;
}

// With the comparison flag on, the result differs from the arithmetic table only where a type in
// 1..4 meets a type in 15..17, in either order. There the 15..17 operand wins. For example, row 1,
// column 15 is 1 in the table but 15 here.
TEST(Promotion, ComparisonReadsTextAsDateOnEitherSide) {
  const auto expected = ExpectedPromotion();
  for (int l = 0; l < 26; ++l)
    for (int r = 0; r < 26; ++r) {
      int want = expected[l][r];
      // The two adjustments cover disjoint ranges, so at most one of them changes want for any
      // pair.
      if (l >= 1 && l <= 4 && r >= 15 && r <= 17) want = r;
      if (r >= 1 && r <= 4 && l >= 15 && l <= 17) want = l;
      EXPECT_EQ(GetResultBaseFieldType(B(l), B(r), true), want) << "left " << l << " right " << r;
    }
}

TEST(Promotion, NotedCases) {
  // Promotion is not symmetric. These two calls pass the same types in swapped order and get
  // different results.
  EXPECT_EQ(GetResultBaseFieldType(bftSignedInt8, bftUnsignedInt16, false), bftUnsignedInt16);
  EXPECT_EQ(GetResultBaseFieldType(bftUnsignedInt16, bftSignedInt8, false), bftSignedInt32);
  EXPECT_EQ(GetResultBaseFieldType(bftVarchar, bftDate, false), bftVarchar);
  EXPECT_EQ(GetResultBaseFieldType(bftVarchar, bftDate, true), bftDate);
  EXPECT_EQ(GetResultBaseFieldType(bftDate, bftLogical, false), bftUnknown);
  // An enum value outside every row of the table promotes to bftUnknown.
  EXPECT_EQ(GetResultBaseFieldType(static_cast<TZDXBaseFieldType>(200), bftChar, false),
            bftUnknown);
}

// The advanced-type result is the operand whose base type equals the base promotion. When neither
// operand matches, another advanced type with that base is returned, as the Shortint and Byte case
// shows.
TEST(Promotion, AdvancedTypesKeepAnOperandWhoseStorageTypeWins) {
  EXPECT_EQ(GetResultAdvancedFieldType(aftAutoIncInteger, aftSmallint, false), aftAutoIncInteger);
  EXPECT_EQ(GetResultAdvancedFieldType(aftSmallint, aftAutoIncLargeint, false), aftAutoIncLargeint);
  // Shortint with Byte gives SignedInt16, which neither operand has.
  EXPECT_EQ(GetResultAdvancedFieldType(aftShortint, aftByte, false), aftSmallint);
  EXPECT_EQ(GetResultAdvancedFieldType(aftDate, aftBoolean, false), aftUnknown);
  // The comparison flag has the same effect here as for base types: a text operand paired with a
  // date-time operand yields the date-time type.
  EXPECT_EQ(GetResultAdvancedFieldType(aftString, aftTimeStamp, true), aftTimeStamp);
}

// ---------------------------------------------------------------------------
// Conversion helpers

struct Block {
  // Owns the buffer that ConvertValue returns; the destructor releases it through MemoryManager.
  void* p = nullptr;
  // Set by ConvertValue through its out parameter. Text results count their terminator.
  std::int32_t size = 0;
  Block() = default;
  // Copying is deleted so that each buffer has exactly one owner and is freed once.
  Block(const Block&) = delete;
  ~Block() {
    if (p) MemoryManager.FreeAndNillMem(p);
  }
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(p); }
  // Reads up to the first zero byte, so it needs a non-null, terminated buffer.
  std::string text() const { return std::string(static_cast<const char*>(p)); }
};

void Convert(const void* src, std::int32_t size, TZDXBaseFieldType from, TZDXBaseFieldType to,
             Block& out) {
  // If ConvertValue raises, the assignment never runs and out.p keeps its old value, which is null
  // for a fresh Block.
  out.p = ConvertValue(src, size, from, to, out.size);
}

std::int32_t ErrorOf(const void* src, std::int32_t size, TZDXBaseFieldType from,
                     TZDXBaseFieldType to) {
  // The Block lives inside the lambda, so a successful result is freed before RaisedCode returns.
  // The callers treat a return of 0 as success.
  return testsupport::RaisedCode([&] {
    Block b;
    Convert(src, size, from, to, b);
  });
}

template <typename T>
std::vector<std::uint8_t> LEBytes(T v) {
  // Writes little-endian whatever the host byte order, matching the stored form that ConvertValue
  // reads.
  std::vector<std::uint8_t> b(sizeof(T));
  rtl::WriteLE<T>(b.data(), v);
  return b;
}

std::vector<std::uint8_t> Text(const std::string& s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  // The terminator is counted in the size, so Text("abc") is 4 bytes.
  b.push_back(0);
  return b;
}

std::vector<std::uint8_t> Wide(const std::u16string& s) {
  // Allocates one extra zero UTF-16 unit as the terminator, so Wide(u"ab") is 6 bytes.
  std::vector<std::uint8_t> b((s.size() + 1) * 2, 0);
  for (std::size_t i = 0; i < s.size(); ++i) rtl::WriteLE<std::uint16_t>(&b[2 * i], s[i]);
  return b;
}

std::vector<std::uint8_t> DateTimeBytes(std::int32_t date, std::int32_t time) {
  // Stores the date in the first four bytes and the time in the last four. The tests treat the
  // time as milliseconds of the day: 43200000 is half a day, so date 10 with that time reads as
  // 10.5.
  std::vector<std::uint8_t> b(8);
  rtl::WriteLE<std::int32_t>(b.data(), date);
  rtl::WriteLE<std::int32_t>(b.data() + 4, time);
  return b;
}

std::string ToText(const std::vector<std::uint8_t>& v, TZDXBaseFieldType from) {
  Block b;
  Convert(v.data(), static_cast<std::int32_t>(v.size()), from, bftVarchar, b);
  // The reported size must be exactly the string length plus its terminator, for example 2 for
  // "5".
  EXPECT_EQ(b.size, static_cast<std::int32_t>(std::strlen(static_cast<char*>(b.p)) + 1));
  return b.text();
}

template <typename T>
T ToNumber(const std::vector<std::uint8_t>& v, TZDXBaseFieldType from, TZDXBaseFieldType to) {
  Block b;
  Convert(v.data(), static_cast<std::int32_t>(v.size()), from, to, b);
  // Numeric results must have the exact width of the target type.
  EXPECT_EQ(b.size, static_cast<std::int32_t>(sizeof(T)));
  return rtl::ReadLE<T>(b.p);
}

// Days of the engine calendar: 1899-12-30 is 693594.
constexpr std::int32_t kDay_2024_02_29 = 693594 + 45351;
// The offsets are added to the engine's day number for 1899-12-30, given in the comment above.
constexpr std::int32_t kDay_2024_01_01 = 693594 + 45292;

// ---------------------------------------------------------------------------
// Which pairs convert

bool MatrixAllows(int from, int to) {
  // Sorts the source type into the classes the test names: 1..4 are text, 18..20 are blob and
  // 5..17 are numbers or dates. Source types 0 and 23..25 fall through to false for every target.
  // Only text and blob sources may reach target 18.
  const bool text = from >= 1 && from <= 4, blob = from >= 18 && from <= 20;
  const bool numberOrDate = from >= 5 && from <= 17;
  if (text || blob) return (to >= 1 && to <= 18) || to == 21 || to == 22;
  if (numberOrDate) return (to >= 1 && to <= 17) || to == 21 || to == 22;
  if (from == 21) return (to >= 1 && to <= 14) || to == 21;
  if (from == 22) return (to >= 1 && to <= 14) || to == 21 || to == 22;
  return false;
}

// Only the type error is checked. Allowed pairs may still fail for other reasons, such as a value
// that does not fit, without breaking the test.
TEST(ConvertValue, PairsOutsideTheMatrixRaise30052AndOthersDoNot) {
  // A buffer large enough for every stored form; its texts read "1".
  std::vector<std::uint8_t> buf(16, 0);
  // The rest of the buffer is zero, so narrow text reads "1" and wide text reads the single unit
  // '1' followed by a zero unit.
  buf[0] = '1';
  for (int from = 0; from < 26; ++from)
    for (int to = 0; to < 26; ++to) {
      // The size passed is always 16, whatever the source type's own width.
      const std::int32_t err = ErrorOf(buf.data(), 16, B(from), B(to));
      if (MatrixAllows(from, to))
        EXPECT_NE(err, ZDXErrConvertTypes.Code) << from << " -> " << to;
      else
        EXPECT_EQ(err, ZDXErrConvertTypes.Code) << from << " -> " << to;
    }
}

// The type error message names both types by their SQL names, not by their enum names.
TEST(ConvertValue, ErrorTextsNameBothTypes) {
  auto v = LEBytes<std::int32_t>(1);
  try {
    Block b;
    Convert(v.data(), 4, bftSignedInt32, bftClob, b);
    FAIL();
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrConvertTypes.Code);
    EXPECT_NE(e.Message().find("Cannot cast from 'INTEGER' to 'MEMO'"), std::string::npos)
        << e.Message();
  }
  auto abc = Text("abc");
  EXPECT_EQ(ErrorOf(abc.data(), 4, bftVarchar, bftSignedInt32), ZDXErrConvertValue.Code);
  auto t = LEBytes<std::uint16_t>(0xFFFF);
  // Logical to Date is rejected by type, so the value 0xFFFF is never examined.
  EXPECT_EQ(ErrorOf(t.data(), 2, bftLogical, bftDate), ZDXErrConvertTypes.Code);
}

// Each value is supplied as an 8-byte signed source and narrowed to the target. A value out of
// range raises the value error and never wraps.
TEST(ConvertValue, IntegersNarrowOnlyWhenTheValueFits) {
  struct Case {
    std::int64_t value;
    TZDXBaseFieldType to;
    bool fits;
  } cases[] = {
      {300, bftUnsignedInt8, false},          {255, bftUnsignedInt8, true},
      {-1, bftUnsignedInt8, false},           {-128, bftSignedInt8, true},
      {-129, bftSignedInt8, false},           {32767, bftSignedInt16, true},
      {32768, bftSignedInt16, false},         {65535, bftUnsignedInt16, true},
      {4294967295LL, bftUnsignedInt32, true}, {4294967296LL, bftUnsignedInt32, false},
      {2147483648LL, bftSignedInt32, false},  {-2147483648LL, bftSignedInt32, true},
      {2147483648LL, bftDate, false},         {300, bftDate, true},
      {-5, bftUnsignedInt32, false},
  };
  for (const auto& c : cases) {
    auto v = LEBytes<std::int64_t>(c.value);
    EXPECT_EQ(ErrorOf(v.data(), 8, bftSignedInt64, c.to), c.fits ? 0 : ZDXErrConvertValue.Code)
        << c.value << " to " << int(c.to);
  }
  auto v300 = LEBytes<std::int32_t>(300);
  EXPECT_EQ(ToNumber<std::int32_t>(v300, bftSignedInt32, bftDate), 300);
  auto big = LEBytes<std::uint32_t>(4000000000u);
  // 4000000000 is above the signed 32-bit range, yet it widens losslessly to 64 bits.
  EXPECT_EQ(ToNumber<std::int64_t>(big, bftUnsignedInt32, bftSignedInt64), 4000000000LL);
  EXPECT_EQ(ErrorOf(big.data(), 4, bftUnsignedInt32, bftSignedInt32), ZDXErrConvertValue.Code);
}

// A fraction is dropped toward zero, so -1.7 becomes -1 and not -2. NaN and values beyond the
// target range raise rather than saturate.
TEST(ConvertValue, FloatsTruncateTowardZeroAndMustFit) {
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes(-1.7), bftDouble, bftSignedInt32), -1);
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes(1.7), bftDouble, bftSignedInt32), 1);
  // The result is 90000000 minus 86400000, the number of milliseconds in one day.
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes(90000000.0), bftDouble, bftTime), 3600000);
  auto nan = LEBytes(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(ErrorOf(nan.data(), 8, bftDouble, bftSignedInt32), ZDXErrConvertValue.Code);
  auto huge = LEBytes(1e30);
  EXPECT_EQ(ErrorOf(huge.data(), 8, bftDouble, bftSignedInt64), ZDXErrConvertValue.Code);
  EXPECT_EQ(ErrorOf(huge.data(), 8, bftDouble, bftDate), ZDXErrConvertValue.Code);
  auto big = LEBytes(1e300);
  // 1e300 exceeds the largest float, so narrowing to Single raises rather than giving infinity.
  EXPECT_EQ(ErrorOf(big.data(), 8, bftDouble, bftSingle), ZDXErrConvertValue.Code);
  EXPECT_EQ(ToNumber<float>(LEBytes(0.5), bftDouble, bftSingle), 0.5f);
  // Logical true is 0xFFFF but converts to 1.0, not 65535.
  EXPECT_EQ(ToNumber<double>(LEBytes(true ? std::uint16_t(0xFFFF) : 0), bftLogical, bftDouble),
            1.0);
}

TEST(ConvertValue, FloatTextIsLocaleFreeAndRoundTrips) {
  const double values[] = {1.5,
                           0.1,
                           -2.25,
                           1e20,
                           1.5e-7,
                           123456789.125,
                           0.1 + 0.2,
                           1.0 / 3,
                           -0.0,
                           5e-324,
                           1.7976931348623157e308};
  for (double d : values) {
    const std::string text = ToText(LEBytes(d), bftDouble);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    auto back = Text(text);
    const double r = ToNumber<double>(back, bftVarchar, bftDouble);
    EXPECT_EQ(std::memcmp(&r, &d, sizeof d), 0) << text;
  }
  // Expects the shortest text that reads back, with an upper-case E and no '+' or leading zeros in
  // the exponent.
  EXPECT_EQ(ToText(LEBytes(1.5), bftDouble), "1.5");
  EXPECT_EQ(ToText(LEBytes(1e20), bftDouble), "1E20");
  EXPECT_EQ(ToText(LEBytes(1.5e-7), bftDouble), "1.5E-7");
  // A Single prints from its own precision, so 1.1f gives "1.1" rather than the longer double
  // expansion of that float.
  EXPECT_EQ(ToText(LEBytes(1.1f), bftSingle), "1.1");
  EXPECT_EQ(ToNumber<float>(Text("1.1"), bftVarchar, bftSingle), 1.1f);
  // NaN prints as "NAN". Parsing accepts that text and also a signed "-INF".
  EXPECT_EQ(ToText(LEBytes(std::numeric_limits<double>::quiet_NaN()), bftDouble), "NAN");
  EXPECT_TRUE(std::isnan(ToNumber<double>(Text("NAN"), bftVarchar, bftDouble)));
  EXPECT_EQ(ToNumber<double>(Text("-INF"), bftVarchar, bftDouble),
            -std::numeric_limits<double>::infinity());
  // Extended keeps its own precision through the text.
  std::vector<std::uint8_t> ext(10);
  const long double third = 1.0L / 3;
  // Copies the first ten bytes of the long double as the stored Extended form, which is always 10
  // bytes.
  std::memcpy(ext.data(), &third, 10);
  const std::string et = ToText(ext, bftExtended);
  Block back;
  auto etb = Text(et);
  Convert(etb.data(), static_cast<std::int32_t>(etb.size()), bftVarchar, bftExtended, back);
  EXPECT_EQ(back.size, 10);
  // The bytes must match exactly, so printing an Extended must keep more digits than a double
  // would need.
  EXPECT_EQ(std::memcmp(back.p, ext.data(), 10), 0) << et;
}

// Every float the engine writes as text reads back as the same value, and every
// decimal text reads as the nearest value of its type, as the C library's correctly
// rounded parser reads it.
TEST(ConvertValue, FloatTextIsRoundedOnce) {
  // The shortest text of 4.91e-6 is its own decimal form, and that text parses back to the same
  // double.
  EXPECT_EQ(ToText(LEBytes(4.91e-6), bftDouble), "4.91E-6");
  EXPECT_EQ(ToNumber<double>(Text("4.91E-6"), bftVarchar, bftDouble), 4.91e-6);
  EXPECT_EQ(ToNumber<double>(Text("4.9E-324"), bftVarchar, bftDouble),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(ToNumber<float>(Text("1E-45"), bftVarchar, bftSingle),
            std::numeric_limits<float>::denorm_min());
  // An exponent too small to represent reads as 0.0 without error, whereas an overflow such as
  // "1e999" raises, as FloatParsingAcceptsOnlyDotNotation checks.
  EXPECT_EQ(ToNumber<double>(Text("1E-400"), bftVarchar, bftDouble), 0.0);

  // A fixed seed makes every failing text reproducible.
  std::mt19937_64 rng(20261212);
  // The number of rounds comes from ScaledRounds with a base of 30000.
  const int rounds = ScaledRounds(30000);
  for (int i = 0; i < rounds; ++i) {
    // Random bit patterns cover every exponent, subnormals included.
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    // The float pattern is the high 32 bits of the same draw, so one draw tests both widths.
    const std::uint32_t fbits = static_cast<std::uint32_t>(bits >> 32);
    std::memcpy(&f, &fbits, sizeof f);
    // Infinities and NaNs are skipped here because they print as words, which
    // FloatTextIsLocaleFreeAndRoundTrips covers.
    if (std::isfinite(d)) {
      const std::string text = ToText(LEBytes(d), bftDouble);
      const double back = ToNumber<double>(Text(text), bftVarchar, bftDouble);
      ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
    if (std::isfinite(f)) {
      const std::string text = ToText(LEBytes(f), bftSingle);
      const float back = ToNumber<float>(Text(text), bftVarchar, bftSingle);
      ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
    }
    // Decimal texts of up to 20 digits, most of them between two neighbours.
    char text[64];
    // Builds an integer part of up to 63 bits, a zero-padded three-digit fraction and an exponent
    // from -340 to 319. strtod supplies the correctly rounded reference.
    std::snprintf(text, sizeof text, "%llu.%03uE%d", static_cast<unsigned long long>(rng() >> 1),
                  static_cast<unsigned>(rng() % 1000), static_cast<int>(rng() % 660) - 340);
    const double dc = std::strtod(text, nullptr);
    // Texts that overflow to infinity under strtod are skipped.
    if (std::isfinite(dc)) {
      const double d2 = ToNumber<double>(Text(text), bftVarchar, bftDouble);
      ASSERT_EQ(std::memcmp(&d2, &dc, sizeof d2), 0) << text;
    }
    // The fraction is printed without padding, so 5 reads as .5. The integer part is below 10^11
    // and the exponent runs from -55 to 34, which keeps the values near the float range.
    std::snprintf(text, sizeof text, "%llu.%uE%d",
                  static_cast<unsigned long long>(rng() % 100000000000ULL),
                  static_cast<unsigned>(rng() % 100000), static_cast<int>(rng() % 90) - 55);
    const float fc = std::strtof(text, nullptr);
    if (std::isfinite(fc)) {
      const float f2 = ToNumber<float>(Text(text), bftVarchar, bftSingle);
      ASSERT_EQ(std::memcmp(&f2, &fc, sizeof f2), 0) << text;
    }
  }
}

// A subnormal Extended value prints as a text that reads back to the same value.
TEST(ConvertValue, SubnormalExtendedRoundTrip) {
  // Covers the smallest subnormal, a larger subnormal and a negative subnormal, each of which must
  // survive printing and parsing bit for bit.
  for (long double v : {std::numeric_limits<long double>::denorm_min(),
                        std::numeric_limits<long double>::denorm_min() * 12345,
                        -std::numeric_limits<long double>::min() / 3}) {
    std::vector<std::uint8_t> ext(10);
    std::memcpy(ext.data(), &v, 10);
    const std::string text = ToText(ext, bftExtended);
    auto tb = Text(text);
    Block back;
    Convert(tb.data(), static_cast<std::int32_t>(tb.size()), bftVarchar, bftExtended, back);
    ASSERT_EQ(back.size, 10) << text;
    EXPECT_EQ(std::memcmp(back.p, ext.data(), 10), 0) << text;
  }
  // The printed text is the shortest one that still reads back as that value.
  EXPECT_EQ(ToText(std::vector<std::uint8_t>(
                       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}),  // the smallest subnormal
                   bftExtended),
            "4E-4951");
}

// The parser accepts surrounding spaces, a leading '+', a missing integer part and a trailing dot.
// It rejects a comma, an empty text, hex, an exponent without digits, trailing junk, overflow and
// a doubled sign.
TEST(ConvertValue, FloatParsingAcceptsOnlyDotNotation) {
  EXPECT_EQ(ToNumber<double>(Text("1.5"), bftVarchar, bftDouble), 1.5);
  EXPECT_EQ(ToNumber<double>(Text(" -2.5e3 "), bftVarchar, bftDouble), -2500.0);
  EXPECT_EQ(ToNumber<double>(Text("+.5"), bftVarchar, bftDouble), 0.5);
  EXPECT_EQ(ToNumber<double>(Text("7."), bftVarchar, bftDouble), 7.0);
  for (const char* bad : {"1,5", "", "abc", "1e", "e5", "0x10", "1.5x", "1e999", "--1"}) {
    auto t = Text(bad);
    EXPECT_EQ(ErrorOf(t.data(), static_cast<std::int32_t>(t.size()), bftVarchar, bftDouble),
              ZDXErrConvertValue.Code)
        << bad;
  }
}

TEST(ConvertValue, IntegerTexts) {
  // Leading spaces are accepted for integers, but "12 " in the loop below is rejected, unlike
  // float texts that accept trailing spaces.
  EXPECT_EQ(ToNumber<std::int32_t>(Text("  -42"), bftVarchar, bftSignedInt32), -42);
  // A '$' prefix reads the digits as hexadecimal: FF is 255.
  EXPECT_EQ(ToNumber<std::int32_t>(Text("$FF"), bftVarchar, bftSignedInt32), 255);
  EXPECT_EQ(ToNumber<std::int64_t>(Text("9223372036854775807"), bftVarchar, bftSignedInt64),
            9223372036854775807LL);
  EXPECT_EQ(ToNumber<std::uint32_t>(Text("4000000000"), bftVarchar, bftUnsignedInt32), 4000000000u);
  // Every text here fails against UnsignedInt8 with the value error. "300" parses but does not
  // fit, and "9223372036854775808" exceeds even the signed 64-bit range.
  for (const char* bad : {"abc", "", "12 ", "1.0", "9223372036854775808", "300"}) {
    auto t = Text(bad);
    EXPECT_EQ(ErrorOf(t.data(), static_cast<std::int32_t>(t.size()), bftVarchar, bftUnsignedInt8),
              ZDXErrConvertValue.Code)
        << bad;
  }
  EXPECT_EQ(ToText(LEBytes<std::uint32_t>(4294967295u), bftUnsignedInt32), "4294967295");
  EXPECT_EQ(ToText(LEBytes<std::int8_t>(-5), bftSignedInt8), "-5");
  auto w = Wide(u"123");
  // Wide texts parse as integers just as narrow texts do.
  EXPECT_EQ(ToNumber<std::int16_t>(w, bftWideVarchar, bftSignedInt16), 123);
}

// Currency is stored as a double. Texts round it to at most four decimals and drop trailing zeros:
// 1.23456 gives "1.2346" and -3.0 gives "-3".
TEST(ConvertValue, CurrencyTextHasAtMostFourDecimals) {
  EXPECT_EQ(ToText(LEBytes(12.5), bftCurrency), "12.5");
  EXPECT_EQ(ToText(LEBytes(1.23456), bftCurrency), "1.2346");
  EXPECT_EQ(ToText(LEBytes(-3.0), bftCurrency), "-3");
  EXPECT_EQ(ToNumber<double>(Text("1.23456"), bftVarchar, bftCurrency), 1.2346);
  EXPECT_EQ(ToNumber<double>(Text("12.5"), bftVarchar, bftCurrency), 12.5);
  // A date-time becomes days plus the fraction of the day: 10 days and 43200000 ms give 10.5.
  EXPECT_EQ(ToNumber<double>(DateTimeBytes(10, 43200000), bftDateTime, bftCurrency), 10.5);
}

TEST(ConvertValue, Logical) {
  // Only "1" and "true" in any case read as true. Every other text, including "yes" and the empty
  // text, reads as false without an error.
  for (const char* t : {"1", "true", "TRUE", "True"})
    EXPECT_EQ(ToNumber<std::uint16_t>(Text(t), bftVarchar, bftLogical), 0xFFFF) << t;
  for (const char* t : {"yes", "0", "FALSE", ""})
    EXPECT_EQ(ToNumber<std::uint16_t>(Text(t), bftVarchar, bftLogical), 0) << t;
  // A stored 1 prints as "True", so any nonzero stored value counts as true.
  EXPECT_EQ(ToText(LEBytes<std::uint16_t>(1), bftLogical), "True");
  EXPECT_EQ(ToText(LEBytes<std::uint16_t>(0), bftLogical), "False");
  // Logical to Logical copies the raw value unchanged instead of normalizing it to 0xFFFF.
  EXPECT_EQ(ToNumber<std::uint16_t>(LEBytes<std::uint16_t>(7), bftLogical, bftLogical), 7);
  // An empty date converts to false and any other date to true. A date-time is false only when its
  // date is empty and its time is 0.
  EXPECT_EQ(ToNumber<std::uint16_t>(LEBytes<std::int32_t>(ZDXEmptyDate), bftDate, bftLogical), 0);
  EXPECT_EQ(ToNumber<std::uint16_t>(LEBytes<std::int32_t>(5), bftDate, bftLogical), 0xFFFF);
  EXPECT_EQ(ToNumber<std::uint16_t>(LEBytes<std::int32_t>(0), bftTime, bftLogical), 0);
  EXPECT_EQ(ToNumber<std::uint16_t>(DateTimeBytes(ZDXEmptyDate, 0), bftDateTime, bftLogical), 0);
  EXPECT_EQ(ToNumber<std::uint16_t>(DateTimeBytes(ZDXEmptyDate, 1), bftDateTime, bftLogical),
            0xFFFF);
  EXPECT_EQ(ToNumber<std::uint16_t>(LEBytes(0.0), bftCurrency, bftLogical), 0);
  // True becomes 1 in an integer target.
  EXPECT_EQ(ToNumber<std::int8_t>(LEBytes<std::uint16_t>(0xFFFF), bftLogical, bftSignedInt8), 1);
}

TEST(ConvertValue, DatesAndTimes) {
  // Converting to Date keeps only the date part of a text that also carries a time.
  EXPECT_EQ(ToNumber<std::int32_t>(Text("2024-02-29 13:45:00"), bftVarchar, bftDate),
            kDay_2024_02_29);
  EXPECT_EQ(ToNumber<std::int32_t>(Text("2024-02-29"), bftVarchar, bftDate), kDay_2024_02_29);
  // A wide text is read in the date format alone.
  auto wideStamp = Wide(u"2024-02-29 13:45:00");
  EXPECT_EQ(ErrorOf(wideStamp.data(), static_cast<std::int32_t>(wideStamp.size()), bftWideVarchar,
                    bftDate),
            ZDXErrConvertValue.Code);
  EXPECT_EQ(ToNumber<std::int32_t>(Wide(u"2024-02-29"), bftWideVarchar, bftDate), kDay_2024_02_29);
  auto bad = Text("2024-13-01");
  EXPECT_EQ(ErrorOf(bad.data(), static_cast<std::int32_t>(bad.size()), bftVarchar, bftDate),
            ZDXErrConvertValue.Code);

  // (13 × 3600 + 45 × 60 + 10) × 1000 = 49510000 milliseconds.
  EXPECT_EQ(ToNumber<std::int32_t>(Text("13:45:10"), bftVarchar, bftTime), 49510000);
  // The 8-byte date-time is compared as a single int64 read of the date and time pair.
  EXPECT_EQ(ToNumber<std::int64_t>(Text("2024-02-29 13:45:00"), bftVarchar, bftDateTime),
            rtl::ReadLE<std::int64_t>(DateTimeBytes(kDay_2024_02_29, 49500000).data()));

  // Texts.
  EXPECT_EQ(ToText(LEBytes<std::int32_t>(kDay_2024_02_29), bftDate), "2024-02-29");
  // An empty date and a time of 0 both print as an empty text.
  EXPECT_EQ(ToText(LEBytes<std::int32_t>(ZDXEmptyDate), bftDate), "");
  EXPECT_EQ(ToText(LEBytes<std::int32_t>(0), bftTime), "");
  EXPECT_EQ(ToText(LEBytes<std::int32_t>(49510000), bftTime), "13:45:10");
  // A date-time whose time is 0 prints its date alone.
  EXPECT_EQ(ToText(DateTimeBytes(kDay_2024_02_29, 0), bftDateTime), "2024-02-29");
  EXPECT_EQ(ToText(DateTimeBytes(kDay_2024_02_29, 49510000), bftDateTime), "2024-02-29 13:45:10");
  EXPECT_EQ(ToText(DateTimeBytes(ZDXEmptyDate, 0), bftDateTime), "");
  // The date-time text reads back as the same value.
  auto stamp = Text(ToText(DateTimeBytes(kDay_2024_01_01, 3723000), bftDateTime));
  EXPECT_EQ(ToNumber<std::int64_t>(stamp, bftVarchar, bftDateTime),
            rtl::ReadLE<std::int64_t>(DateTimeBytes(kDay_2024_01_01, 3723000).data()));

  // Between the date and time types.
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes<std::int32_t>(3600000), bftTime, bftDate), ZDXEmptyDate);
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes<std::int32_t>(kDay_2024_01_01), bftDate, bftTime), 0);
  EXPECT_EQ(ToNumber<std::int64_t>(LEBytes<std::int32_t>(3600000), bftTime, bftDateTime),
            rtl::ReadLE<std::int64_t>(DateTimeBytes(ZDXEmptyDate, 3600000).data()));
  EXPECT_EQ(ToNumber<std::int32_t>(DateTimeBytes(7, 8), bftDateTime, bftDate), 7);
  EXPECT_EQ(ToNumber<std::int32_t>(DateTimeBytes(7, 8), bftDateTime, bftTime), 8);
  // To an integer, a date-time gives its date part alone.
  EXPECT_EQ(ToNumber<std::int32_t>(DateTimeBytes(7, 8), bftDateTime, bftSignedInt32), 7);
  // 21600000 ms is a quarter day, so the double is 10.25. The conversion back rebuilds the same
  // pair.
  EXPECT_EQ(ToNumber<double>(DateTimeBytes(10, 21600000), bftDateTime, bftDouble), 10.25);
  // An empty date-time converts to 0.0, and an empty date to the integer 0, not to ZDXEmptyDate's
  // own value.
  EXPECT_EQ(ToNumber<double>(DateTimeBytes(ZDXEmptyDate, 0), bftDateTime, bftDouble), 0.0);
  EXPECT_EQ(ToNumber<std::int64_t>(LEBytes(10.25), bftDouble, bftDateTime),
            rtl::ReadLE<std::int64_t>(DateTimeBytes(10, 21600000).data()));
  EXPECT_EQ(ToNumber<std::int32_t>(LEBytes<std::int32_t>(ZDXEmptyDate), bftDate, bftSignedInt32),
            0);
}

TEST(ConvertValue, Blobs) {
  const std::uint8_t blob[] = {0x41, 0x00, 0x42};
  Block text;
  Convert(blob, 3, bftBlob, bftVarchar, text);
  // Converting a BLOB to narrow text keeps all three bytes, the embedded zero included, and
  // appends a terminator.
  ASSERT_EQ(text.size, 4);
  EXPECT_EQ(std::memcmp(text.p, "\x41\x00\x42\x00", 4), 0);
  // Every byte of a BLOB survives a conversion to BLOB.
  Block copy;
  // BLOB to BLOB keeps the exact size, with no terminator added.
  Convert(blob, 3, bftBlob, bftBlob, copy);
  ASSERT_EQ(copy.size, 3);
  EXPECT_EQ(std::memcmp(copy.p, blob, 3), 0);
  Block fromClob;
  Convert(blob, 3, bftClob, bftBlob, fromClob);
  EXPECT_EQ(fromClob.size, 3);
  const std::uint8_t wideBlob[] = {'h', 0, 0, 0, 'i', 0};
  Block fromWide;
  // A wide CLOB's bytes, zero units included, pass unchanged into a BLOB.
  Convert(wideBlob, 6, bftWideClob, bftBlob, fromWide);
  ASSERT_EQ(fromWide.size, 6);
  EXPECT_EQ(std::memcmp(fromWide.p, wideBlob, 6), 0);
  // A BLOB read as wide text stops at its first zero.
  Block wide;
  // Reading a BLOB as wide text stops at the first zero byte: 'A' plus a terminator unit makes 4
  // bytes.
  Convert(blob, 3, bftBlob, bftWideVarchar, wide);
  ASSERT_EQ(wide.size, 4);
  EXPECT_EQ(rtl::ReadLE<std::uint16_t>(wide.p), u'A');
  Block wideFromWide;
  Convert(wideBlob, 6, bftWideClob, bftWideVarchar, wideFromWide);
  // The wide CLOB's second unit is zero, so only 'h' and a terminator remain: 4 bytes.
  EXPECT_EQ(wideFromWide.size, 4);
  // Texts become BLOBs with their terminator.
  auto abc = Text("abc");
  Block tb;
  Convert(abc.data(), 4, bftVarchar, bftBlob, tb);
  // A narrow text keeps its terminator as a BLOB byte, so "abc" gives 4 bytes and wide "ab" gives
  // 6.
  EXPECT_EQ(tb.size, 4);
  auto wabc = Wide(u"ab");
  Block wb;
  Convert(wabc.data(), 6, bftWideVarchar, bftBlob, wb);
  EXPECT_EQ(wb.size, 6);
  // A BLOB parses as a number.
  const char num[] = {'4', '2'};
  Block n;
  // The CLOB has no terminator, so the parse is bounded by the given size of 2.
  Convert(num, 2, bftClob, bftSignedInt32, n);
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(n.p), 42);
}

TEST(ConvertValue, ABlobMadeFromATextReadsBackAsThatText) {
  // A text becomes a BLOB with its terminator; read as a value, the BLOB's text ends
  // at its first zero.
  auto blobOf = [](const std::string& t, Block& b) {
    auto bytes = Text(t);
    Convert(bytes.data(), static_cast<std::int32_t>(bytes.size()), bftVarchar, bftBlob, b);
  };
  Block n, f, l, d, dt, t;
  blobOf("42", n);
  blobOf("1.5", f);
  blobOf("TRUE", l);
  blobOf("2024-02-29", d);
  blobOf("2024-02-29 13:45:00", dt);
  blobOf("13:45:00", t);
  for (TZDXBaseFieldType from : {bftBlob, bftClob}) {
    // Each BLOB is copied into a vector, so it is passed with its stored size, terminator
    // included.
    EXPECT_EQ(ToNumber<std::int32_t>({n.bytes(), n.bytes() + n.size}, from, bftSignedInt32), 42);
    EXPECT_EQ(ToNumber<double>({f.bytes(), f.bytes() + f.size}, from, bftDouble), 1.5);
    EXPECT_EQ(ToNumber<double>({f.bytes(), f.bytes() + f.size}, from, bftCurrency), 1.5);
    EXPECT_NE(ToNumber<std::uint16_t>({l.bytes(), l.bytes() + l.size}, from, bftLogical), 0);
    EXPECT_EQ(ToNumber<std::int32_t>({d.bytes(), d.bytes() + d.size}, from, bftDate),
              kDay_2024_02_29);
    EXPECT_EQ(ToNumber<std::int32_t>({t.bytes(), t.bytes() + t.size}, from, bftTime),
              (13 * 60 + 45) * 60000);
    Block v;
    Convert(dt.p, dt.size, from, bftDateTime, v);
    // Only the first four bytes, the date part, are checked.
    EXPECT_EQ(rtl::ReadLE<std::int32_t>(v.bytes()), kDay_2024_02_29);
  }
}

TEST(ConvertValue, TextsBetweenWidths) {
  auto u = Text("Grüße");
  Block w;
  Convert(u.data(), static_cast<std::int32_t>(u.size()), bftVarchar, bftWideChar, w);
  // 12 bytes is five UTF-16 units plus a zero unit. Offset 4 is the third character.
  ASSERT_EQ(w.size, 12);
  EXPECT_EQ(rtl::ReadLE<std::uint16_t>(w.bytes() + 4), u'ü');
  Block back;
  Convert(w.p, w.size, bftWideChar, bftChar, back);
  EXPECT_EQ(back.text(), "Grüße");
  // The round trip back to narrow text restores the original byte count, terminator included.
  EXPECT_EQ(back.size, static_cast<std::int32_t>(u.size()));
}

// ---------------------------------------------------------------------------
// Comparison

TZDXCompareResult Cmp(const std::vector<std::uint8_t>& a, TZDXBaseFieldType ta,
                      const std::vector<std::uint8_t>& b, TZDXBaseFieldType tb,
                      std::int32_t partial = -1, bool ci = false) {
  // Both null flags are passed as false. A partial of -1 compares whole values, ci selects
  // case-insensitive comparison, and both sizes come from the vectors.
  return CompareValues(a.data(), b.data(), ta, tb, false, false, partial, ci, LOCALE_USER_DEFAULT,
                       static_cast<std::int32_t>(a.size()), static_cast<std::int32_t>(b.size()));
}

std::int32_t CompareError(const std::vector<std::uint8_t>& a, TZDXBaseFieldType ta,
                          const std::vector<std::uint8_t>& b, TZDXBaseFieldType tb) {
  return testsupport::RaisedCode([&] { Cmp(a, ta, b, tb); });
}

TEST(CompareValues, NullsAreReportedWithoutReadingTheBuffers) {
  // The null flags decide the result before either pointer is read, so null buffers are accepted
  // here.
  EXPECT_EQ(CompareValues(nullptr, nullptr, bftSignedInt32, bftBlob, true, true, -1, false),
            cmprBothNull);
  EXPECT_EQ(CompareValues(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, false, -1, false),
            cmprLeftNull);
  EXPECT_EQ(CompareValues(nullptr, nullptr, bftSignedInt32, bftSignedInt32, false, true, -1, false),
            cmprRightNull);
  std::int32_t five = 5;
  // CompareValuesSigned folds the null results into -1, 1 or 0, so a null sorts below any value
  // and two nulls are equal.
  EXPECT_EQ(
      CompareValuesSigned(nullptr, &five, bftSignedInt32, bftSignedInt32, true, false, -1, false),
      -1);
  EXPECT_EQ(
      CompareValuesSigned(&five, nullptr, bftSignedInt32, bftSignedInt32, false, true, -1, false),
      1);
  EXPECT_EQ(
      CompareValuesSigned(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, true, -1, false),
      0);
  try {
    // A null buffer without its null flag raises the null-value error instead of being read.
    CompareValues(&five, nullptr, bftSignedInt32, bftSignedInt32, false, false, -1, false);
    FAIL();
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, ZDXErrConvertValueIsNull.Code);
  }
}

TEST(CompareValues, Texts) {
  EXPECT_EQ(Cmp(Text("abc"), bftVarchar, Text("ABD"), bftVarchar, -1, true), cmprLower);
  EXPECT_EQ(Cmp(Text("abc"), bftVarchar, Text("ABC"), bftVarchar, -1, true), cmprEqual);
  EXPECT_NE(Cmp(Text("abc"), bftVarchar, Text("ABC"), bftVarchar, -1, false), cmprEqual);
  // A partial of 3 compares only the first three characters, so "abc" matches. "ab" is shorter
  // than 3 and compares lower.
  EXPECT_EQ(Cmp(Text("abcdef"), bftVarchar, Text("abcxyz"), bftVarchar, 3), cmprEqual);
  EXPECT_EQ(Cmp(Text("ab"), bftVarchar, Text("abcxyz"), bftVarchar, 3), cmprLower);
  EXPECT_EQ(Cmp(Text("b"), bftChar, Text("a"), bftChar), cmprGreater);
  // Dictionary order, not byte order.
  EXPECT_EQ(Cmp(Text("a"), bftVarchar, Text("B"), bftVarchar), cmprLower);
  EXPECT_EQ(Cmp(Text("Äpfel"), bftVarchar, Text("Birnen"), bftVarchar), cmprLower);
  EXPECT_EQ(Cmp(Wide(u"abc"), bftWideVarchar, Wide(u"ABD"), bftWideVarchar, -1, true), cmprLower);
  EXPECT_EQ(Cmp(Wide(u"abcdef"), bftWideChar, Wide(u"abcxyz"), bftWideChar, 3), cmprEqual);
  // A narrow text and a wide text with the same characters compare equal.
  EXPECT_EQ(Cmp(Text("abc"), bftVarchar, Wide(u"abc"), bftWideVarchar), cmprEqual);
}

TEST(CompareValues, BytesCompareByteForByteThenByLength) {
  std::vector<std::uint8_t> a = {0x01, 0x00, 0x05}, b = {0x01, 0x00, 0x06}, c = {0x01, 0x00};
  EXPECT_EQ(Cmp(a, bftBytes, b, bftBytes), cmprLower);
  EXPECT_EQ(Cmp(b, bftBytes, a, bftBytes), cmprGreater);
  // c is a prefix of a, so the shorter value is lower once the shared bytes match.
  EXPECT_EQ(Cmp(c, bftBytes, a, bftBytes), cmprLower);
  EXPECT_EQ(Cmp(a, bftBytes, a, bftBytes), cmprEqual);
  // Upper and lower case letters are different bytes.
  EXPECT_EQ(Cmp(Text("a"), bftBytes, Text("B"), bftBytes), cmprGreater);
}

TEST(CompareValues, NumbersAcrossTypes) {
  EXPECT_EQ(Cmp(LEBytes<std::int16_t>(5), bftSignedInt16, LEBytes(5.0), bftDouble), cmprEqual);
  // Signed and unsigned operands are compared by value, not by raw bits: -1 is below 255, and
  // 4000000000 is above -1.
  EXPECT_EQ(
      Cmp(LEBytes<std::int8_t>(-1), bftSignedInt8, LEBytes<std::uint8_t>(255), bftUnsignedInt8),
      cmprLower);
  EXPECT_EQ(Cmp(LEBytes<std::uint32_t>(4000000000u), bftUnsignedInt32, LEBytes<std::int32_t>(-1),
                bftSignedInt32),
            cmprGreater);
  EXPECT_EQ(
      Cmp(LEBytes<std::int64_t>(-2), bftSignedInt64, LEBytes<std::int64_t>(1), bftSignedInt64),
      cmprLower);
  // Logical values compare as true or false, so 1 equals 0xFFFF, and 0 is below any nonzero value.
  EXPECT_EQ(Cmp(LEBytes<std::uint16_t>(1), bftLogical, LEBytes<std::uint16_t>(0xFFFF), bftLogical),
            cmprEqual);
  EXPECT_EQ(Cmp(LEBytes<std::uint16_t>(0), bftLogical, LEBytes<std::uint16_t>(2), bftLogical),
            cmprLower);
  // An integer is equal to a text that parses as the same number.
  EXPECT_EQ(Cmp(LEBytes<std::int32_t>(7), bftSignedInt32, Text("7"), bftVarchar), cmprEqual);
  // A date-time orders by its date first and uses the time only when the dates are equal.
  EXPECT_EQ(Cmp(DateTimeBytes(5, 10), bftDateTime, DateTimeBytes(5, 11), bftDateTime), cmprLower);
  EXPECT_EQ(Cmp(DateTimeBytes(6, 0), bftDateTime, DateTimeBytes(5, 11), bftDateTime), cmprGreater);
}

// The comparison gives a total order: NaN equals NaN and ranks above +infinity, so sorting never
// meets an unordered pair.
TEST(CompareValues, NaNIsEqualToItselfAndAboveEveryNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Cmp(LEBytes(nan), bftDouble, LEBytes(nan), bftDouble), cmprEqual);
  EXPECT_EQ(Cmp(LEBytes(nan), bftDouble, LEBytes(inf), bftDouble), cmprGreater);
  EXPECT_EQ(Cmp(LEBytes(1.0), bftDouble, LEBytes(nan), bftDouble), cmprLower);
  EXPECT_EQ(
      Cmp(LEBytes(std::numeric_limits<float>::quiet_NaN()), bftSingle, LEBytes(1.0f), bftSingle),
      cmprGreater);
  EXPECT_EQ(Cmp(LEBytes(nan), bftCurrency, LEBytes(nan), bftCurrency), cmprEqual);
  EXPECT_EQ(Cmp(LEBytes<std::int32_t>(3), bftSignedInt32, LEBytes(nan), bftDouble), cmprLower);
  // Sorting with the order is consistent: every pair answers the mirror of its swap.
  const double values[] = {nan, -inf, -1.0, 0.0, 2.5, inf, nan};
  for (double a : values)
    for (double b : values) {
      const auto ab = Cmp(LEBytes(a), bftDouble, LEBytes(b), bftDouble);
      const auto ba = Cmp(LEBytes(b), bftDouble, LEBytes(a), bftDouble);
      EXPECT_EQ(ab == cmprLower, ba == cmprGreater);
      EXPECT_EQ(ab == cmprEqual, ba == cmprEqual);
    }
}

TEST(CompareValues, DatesAgainstTexts) {
  EXPECT_EQ(Cmp(LEBytes<std::int32_t>(kDay_2024_01_01), bftDate, Text("2024-01-01"), bftVarchar),
            cmprEqual);
  EXPECT_EQ(Cmp(Text("2024-02-29"), bftVarchar, LEBytes<std::int32_t>(kDay_2024_01_01), bftDate),
            cmprGreater);
  // A text that does not parse as a date raises the value error.
  EXPECT_EQ(CompareError(Text("not a date"), bftVarchar, LEBytes<std::int32_t>(1), bftDate),
            ZDXErrConvertValue.Code);
}

TEST(CompareValues, TypesWithoutOrder) {
  std::vector<std::uint8_t> blob = {1, 2, 3};
  // BLOB and VarBytes have no order and raise the unknown-type error. Date against Logical raises
  // the incompatible-compare error, whose message names both types.
  EXPECT_EQ(CompareError(blob, bftBlob, blob, bftBlob), ZDXErrConvertUnknownDataType.Code);
  EXPECT_EQ(CompareError(LEBytes<std::int32_t>(1), bftDate, LEBytes<std::uint16_t>(1), bftLogical),
            ZDXErrConvertIncompatibleCompare.Code);
  EXPECT_EQ(CompareError(blob, bftVarBytes, blob, bftVarBytes), ZDXErrConvertUnknownDataType.Code);
  const std::string text = testsupport::RaisedText(
      [&] { Cmp(LEBytes<std::int32_t>(1), bftDate, LEBytes<std::uint16_t>(1), bftLogical); });
  EXPECT_NE(text.find("Cannot compare Incompatible DataTypes: 'DATE' and 'LOGICAL'"),
            std::string::npos)
      << text;
  // Two CLOBs compare as texts.
  std::vector<std::uint8_t> c1 = {'a', 'b'}, c2 = {'a', 'c'};
  EXPECT_EQ(Cmp(c1, bftClob, c2, bftClob), cmprLower);
}

TEST(CompareValues, MixedTypesLeaveNothingAllocated) {
  // Comparing across types, whether it succeeds or raises, must release every temporary buffer it
  // allocates. 100 rounds would expose even a small leak per call.
  const std::int64_t before = MemoryManager.TotalMemAllocated();
  for (int i = 0; i < 100; ++i) {
    Cmp(LEBytes<std::int16_t>(5), bftSignedInt16, LEBytes(5.0), bftDouble);
    CompareError(Text("x"), bftVarchar, LEBytes<std::int32_t>(1), bftDate);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

}  // namespace
