// Every field class written through one accessor and read through another: the
// result, or the exact error text.
#include <gtest/gtest.h>

#include <functional>

#include "FieldTestDataSet.h"
#include "platform/data/FieldClasses.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/VariantConvert.h"
#include "platform/text/Utf.h"

namespace {

using data::TField;
using rtl::Variant;

// Selects which field accessor a case writes or reads through. Display has no setter, so Write
// does nothing for it and the field stays as Open and Edit left it. On reading, Read returns
// DisplayText for Display.
enum Access { Str, Int, Large, Float, Bool, Date, Var, Bytes, Display, Wide };

// One row of the conversion table: a field F of the given type and size is written once and read
// once. The rows show ftString sizes counting bytes, ftWideString sizes counting UTF-16 units and
// ftBCD sizes counting decimal places.
struct Case {
  TFieldType type;
  int size;
  Access write;
  Variant value;
  Access read;
  std::string expected;  // "!" + error text for an error (of the write or the read)
};

// Builds a date-time from calendar parts in whole seconds; EncodeTime gets 0 milliseconds, so rows
// that compare text show no fraction.
rtl::TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, n, s, 0));
}

// Every accessor except Var first converts the variant to its own type with an rtl conversion
// function and then calls the setter. Var hands the variant to SetValue and lets the field convert
// it. A failed conversion here throws before the field is touched and is reported like any field
// error.
void Write(TField& f, Access a, const Variant& v) {
  switch (a) {
    case Str: f.SetAsString(rtl::VarToStr(v)); break;
    // The Wide accessor gets UTF-16 text, converted from the variant's UTF-8 string.
    case Wide: f.SetAsWideString(rtl::VarToWideStr(v)); break;
    // Integer writes pass through VarToInteger, so rows that need a value beyond 32 bits use Large
    // to reach the field's own range check.
    case Int: f.SetAsInteger(rtl::VarToInteger(v)); break;
    case Large: f.SetAsLargeInt(rtl::VarToInt64(v)); break;
    case Float: f.SetAsFloat(rtl::VarToDouble(v)); break;
    case Bool: f.SetAsBoolean(rtl::VarToBoolean(v)); break;
    case Date: f.SetAsDateTime(rtl::VarToDateTime(v)); break;
    case Var: f.SetValue(v); break;
    case Bytes: f.SetAsBytes(rtl::VarToBytes(v)); break;
    case Display: break;
  }
}

// Renders each accessor's result as one comparable string. Booleans become T or F, and variants
// become type name, colon and text. Bytes keep printable ASCII and write every other byte as a
// backslash and its decimal value. So the three bytes a, 0, c read as a\0c, and a wide memo
// holding äö reads as \228\0\246\0, its two UTF-16 code units in little-endian order.
std::string Read(const TField& f, Access a) {
  switch (a) {
    case Str: return f.AsString();
    // Converting back to UTF-8 lets the row compare against a UTF-8 literal. At size 3, a😀b keeps
    // a and the emoji's two-unit surrogate pair; at size 2 the pair is dropped whole rather than
    // split.
    case Wide: return text::Utf16ToUtf8(f.AsWideString());
    case Int: return std::to_string(f.AsInteger());
    case Large: return std::to_string(f.AsLargeInt());
    case Float: return rtl::FloatToStr(f.AsFloat());
    case Bool: return f.AsBoolean() ? "T" : "F";
    case Date: return rtl::DateTimeToStr(f.AsDateTime());
    case Var: {
      const Variant v = f.Value();
      return rtl::VarTypeName(v.VarType()) + ":" + rtl::VarToStr(v);
    }
    case Bytes: {
      std::string out;
      for (unsigned char c : f.AsBytes()) out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
      return out;
    }
    case Display: return f.DisplayText();
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// Each row must produce exactly its expected text, so the table fixes rounding, ranges and error
// messages. Halves round to even: 2.5 reads as integer 2, 3.5 as 4, -2.5 as -2 and 2.125 at two
// decimals as 2.12. Range errors quote the rejected value and the type's bounds. Some error texts
// end in "for field 'F'" and some do not, and the rows fix which.
TEST(FieldConversionTest, WriteThroughOneAccessorReadThroughAnother) {
  // One date-time with a nonzero time, so date-only and time-only fields show which part they
  // keep: ftDate reads 2024-03-05 and ftTime reads 07:08:09.
  const Variant d = Variant::FromDate(At(2024, 3, 5, 7, 8, 9));
  // Serial dates count days from 1899-12-30, so 2024-03-05 reads as the float 45356 and -1.25 is
  // 1899-12-29 at 06:00. The value 2958466 is one day past EncodeDate(9999, 12, 31) and so
  // invalid. The text rows contrast truncation: at size 10 äöüäöü keeps ten UTF-8 bytes, while a
  // wide field of size 3 keeps three characters of äöüß.
  const Case cases[] = {
      // Text
      {ftString, 10, Str, Variant::FromString("hello world!"), Str, "hello worl"},
      {ftString, 10, Str, Variant::FromString("äöüäöü"), Str, "äöüäö"},
      {ftString, 10, Int, Variant::FromInteger(42), Str, "42"},
      {ftString, 10, Str, Variant::FromString("42"), Int, "42"},
      {ftString, 10, Str, Variant::FromString("abc"), Int, "!'abc' is not a valid integer value"},
      {ftString, 20, Str, Variant::FromString("9999999999"), Int, "!'9999999999' is not a valid integer value"},
      {ftString, 20, Str, Variant::FromString("9999999999"), Large, "9999999999"},
      {ftString, 10, Str, Variant::FromString(" 12.5"), Float, "12.5"},
      {ftString, 10, Str, Variant::FromString("1,5"), Float, "!'1,5' is not a valid floating point value"},
      {ftString, 10, Bool, Variant::FromBoolean(true), Str, "True"},
      {ftString, 10, Str, Variant::FromString("yes"), Bool, "T"},
      {ftString, 10, Str, Variant::FromString("no"), Bool, "F"},
      {ftString, 20, Date, d, Str, "2024-03-05 07:08:09"},
      {ftString, 20, Str, Variant::FromString("2024-03-05"), Date, "2024-03-05"},
      {ftString, 20, Str, Variant::FromString("5.3.2024"), Date, "!'5.3.2024' is not a valid date and time"},
      {ftString, 10, Str, Variant::FromString("x"), Var, "String:x"},
      {ftString, 10, Var, Variant::FromDouble(2.5), Str, "2.5"},
      {ftFixedChar, 5, Str, Variant::FromString("ab   "), Str, "ab"},
      {ftGuid, 38, Str, Variant::FromString("nonsense"), Str, "!'nonsense' is not a valid GUID value for field 'F'"},
      // A GUID definition without size (as datasets report them) has the GUID's own.
      {ftGuid, 0, Str, Variant::FromString("{0123ABCD-0000-4000-8000-00000000000F}"), Var,
       "String:{0123ABCD-0000-4000-8000-00000000000F}"},
      {ftGuid, 38, Str, Variant::FromString("{0123ABCD-0000-4000-8000-00000000000F}"), Str,
       "{0123ABCD-0000-4000-8000-00000000000F}"},
      {ftWideString, 3, Str, Variant::FromString("äöüß"), Str, "äöü"},
      {ftWideString, 3, Wide, Variant::FromString("a😀b"), Wide, "a😀"},
      {ftWideString, 2, Wide, Variant::FromString("a😀"), Wide, "a"},
      {ftWideString, 5, Str, Variant::FromString("ä"), Var, "UnicodeString:ä"},
      {ftWideString, 5, Str, Variant::FromString("12"), Int, "12"},
      // Integers
      {ftSmallint, 0, Int, Variant::FromInteger(40000), Int,
       "!40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
      {ftSmallint, 0, Float, Variant::FromDouble(2.5), Int, "2"},
      {ftSmallint, 0, Float, Variant::FromDouble(3.5), Int, "4"},
      {ftSmallint, 0, Str, Variant::FromString("x1"), Int, "!'x1' is not a valid integer value for field 'F'"},
      {ftSmallint, 0, Int, Variant::FromInteger(5), Bool, "!Cannot access field 'F' as type Boolean"},
      {ftSmallint, 0, Int, Variant::FromInteger(5), Date, "!Cannot access field 'F' as type DateTime"},
      {ftSmallint, 0, Int, Variant::FromInteger(-5), Var, "Smallint:-5"},
      {ftSmallint, 0, Int, Variant::FromInteger(5), Float, "5"},
      {ftSmallint, 0, Int, Variant::FromInteger(5), Bytes, "!Cannot access field 'F' as type Bytes"},
      {ftShortint, 0, Int, Variant::FromInteger(-129), Int,
       "!-129 is not a valid value for field 'F'. The allowed range is -128 to 127"},
      {ftByte, 0, Int, Variant::FromInteger(-1), Int,
       "!-1 is not a valid value for field 'F'. The allowed range is 0 to 255"},
      {ftByte, 0, Int, Variant::FromInteger(255), Var, "Byte:255"},
      {ftWord, 0, Str, Variant::FromString("65535"), Str, "65535"},
      {ftInteger, 0, Large, Variant::FromInt64(1LL << 40), Int,
       "!1099511627776 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {ftInteger, 0, Var, Variant::FromString("17"), Var, "Integer:17"},
      {ftInteger, 0, Var, Variant::FromString("abc"), Int,
       "!Could not convert variant of type (String) into type (Int64)"},
      {ftInteger, 0, Float, Variant::FromDouble(1e300), Int,
       "!1E300 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {ftAutoInc, 0, Int, Variant::FromInteger(7), Str, "7"},
      {ftLongWord, 0, Large, Variant::FromInt64(4000000000LL), Large, "4000000000"},
      {ftLongWord, 0, Large, Variant::FromInt64(4000000000LL), Int,
       "!4000000000 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {ftLargeint, 0, Str, Variant::FromString("-9223372036854775808"), Str, "-9223372036854775808"},
      {ftLargeint, 0, Large, Variant::FromInt64(1LL << 40), Int,
       "!1099511627776 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {ftLargeint, 0, Float, Variant::FromDouble(1e19), Large,
       "!1E19 is not a valid value for field 'F'. The allowed range is -9.22337203685478E18 to 9.22337203685478E18"},
      {ftLargeint, 0, Large, Variant::FromInt64(-3), Var, "Int64:-3"},
      // Floats
      {ftFloat, 0, Str, Variant::FromString("1.5e3"), Str, "1500"},
      {ftFloat, 0, Float, Variant::FromDouble(0.1), Str, "0.1"},
      {ftFloat, 0, Str, Variant::FromString("1,5"), Float, "!'1,5' is not a valid floating point value for field 'F'"},
      {ftFloat, 0, Float, Variant::FromDouble(2.5), Int, "2"},
      {ftFloat, 0, Float, Variant::FromDouble(-2.5), Large, "-2"},
      {ftFloat, 0, Int, Variant::FromInteger(3), Float, "3"},
      {ftFloat, 0, Float, Variant::FromDouble(1), Bool, "!Cannot access field 'F' as type Boolean"},
      {ftFloat, 0, Var, Variant::FromString("2.25"), Var, "Double:2.25"},
      {ftFloat, 0, Var, Variant::FromString("abc"), Float,
       "!Could not convert variant of type (String) into type (Double)"},
      {ftCurrency, 0, Float, Variant::FromDouble(1234.5), Display, "1234.50"},
      {ftCurrency, 0, Float, Variant::FromDouble(1234.5), Var, "Currency:1234.5"},
      {ftBCD, 4, Float, Variant::FromDouble(1.23456), Str, "1.2346"},
      {ftBCD, 2, Float, Variant::FromDouble(1.005), Var, "Currency:1"},
      {ftBCD, 4, Float, Variant::FromDouble(1e300), Float, "1E300"},
      {ftFMTBcd, 2, Float, Variant::FromDouble(2.125), Var, "Currency:2.12"},
      {ftSingle, 0, Float, Variant::FromDouble(1.5), Var, "Double:1.5"},
      {ftExtended, 0, Str, Variant::FromString("-2.5"), Float, "-2.5"},
      // Booleans
      {ftBoolean, 0, Str, Variant::FromString("t"), Bool, "T"},
      {ftBoolean, 0, Str, Variant::FromString("FALSE"), Bool, "F"},
      {ftBoolean, 0, Str, Variant::FromString("maybe"), Bool, "!'maybe' is not a valid boolean value for field 'F'"},
      {ftBoolean, 0, Bool, Variant::FromBoolean(true), Str, "True"},
      {ftBoolean, 0, Bool, Variant::FromBoolean(true), Int, "!Cannot access field 'F' as type Integer"},
      {ftBoolean, 0, Var, Variant::FromInteger(0), Var, "Boolean:False"},
      {ftBoolean, 0, Var, Variant::FromString("ja"), Bool,
       "!Could not convert variant of type (String) into type (Boolean)"},
      // Dates and times
      {ftDate, 0, Date, d, Str, "2024-03-05"},
      {ftDate, 0, Str, Variant::FromString("2024-02-30"), Date,
       "!'2024-02-30' is not a valid date and time for field 'F'"},
      {ftDate, 0, Str, Variant::FromString("2024-03-05"), Float, "45356"},
      {ftDate, 0, Date, d, Int, "!Cannot access field 'F' as type Integer"},
      {ftDate, 0, Float, Variant::FromDouble(-1.25), Date, "1899-12-29"},
      {ftDate, 0, Float, Variant::FromDouble(3e6), Date, "!Invalid date-time value"},
      {ftTime, 0, Date, d, Str, "07:08:09"},
      {ftTime, 0, Str, Variant::FromString("12:00"), Float, "0.5"},
      {ftTime, 0, Str, Variant::FromString("25:00"), Str, "!'25:00' is not a valid date and time for field 'F'"},
      {ftDateTime, 0, Str, Variant::FromString("2024-03-05 07:08:09"), Var, "Date:2024-03-05 07:08:09"},
      {ftDateTime, 0, Float, Variant::FromDouble(-1.25), Str, "1899-12-29 06:00:00"},
      // The last fraction of a millisecond before midnight rounds to the next day, before 1899 too.
      {ftDateTime, 0, Float, Variant::FromDouble(-0.9999999999), Str, "1899-12-31"},
      {ftDateTime, 0, Float, Variant::FromDouble(-1.9999999999), Str, "1899-12-30"},
      {ftDateTime, 0, Float, Variant::FromDouble(0.9999999999), Str, "1899-12-31"},
      {ftDateTime, 0, Float, Variant::FromDouble(2958466), Date, "!Invalid date-time value"},
      {ftDateTime, 0, Date, Variant::FromDate(At(1, 1, 1)), Date, "0001-01-01"},
      {ftDateTime, 0, Date, Variant::FromDate(At(9999, 12, 31, 23, 59, 59)), Date, "9999-12-31 23:59:59"},
      {ftTimeStamp, 0, Str, Variant::FromString("2024-03-05 07:08:09.5"), Str, "2024-03-05 07:08:09.500"},
      {ftTimeStamp, 0, Date, d, Var, "Date:2024-03-05 07:08:09"},
      {ftTimeStamp, 0, Str, Variant::FromString("later"), Str,
       "!'later' is not a valid date and time for field 'F'"},
      // Byte strings
      {ftBytes, 3, Bytes, Variant::FromString("ab"), Bytes, "ab\\0"},
      {ftBytes, 3, Bytes, Variant::FromString("abcd"), Bytes, "!Value of 4 bytes is too long for field 'F' of 3 bytes"},
      {ftVarBytes, 3, Bytes, Variant::FromString("ab"), Bytes, "ab"},
      {ftVarBytes, 3, Str, Variant::FromString("ab"), Var, "Array Byte:ab"},
      {ftVarBytes, 3, Str, Variant::FromString("ab"), Display, "(VarBytes)"},
      {ftVarBytes, 3, Bytes, Variant::FromString("ab"), Int, "!Cannot access field 'F' as type Integer"},
      // BLOBs and memos
      {ftBlob, 0, Str, Variant::FromString(std::string("a\0c", 3)), Bytes, "a\\0c"},
      {ftBlob, 0, Str, Variant::FromString("abc"), Var, "Array Byte:abc"},
      {ftBlob, 0, Str, Variant::FromString("abc"), Display, "(BLOB)"},
      {ftBlob, 0, Str, Variant::FromString(""), Display, "(Blob)"},
      {ftBlob, 0, Str, Variant::FromString("abc"), Int, "!Cannot access field 'F' as type Integer"},
      {ftGraphic, 0, Bytes, Variant::FromString("xy"), Display, "(GRAPHIC)"},
      {ftMemo, 0, Str, Variant::FromString("text"), Var, "String:text"},
      {ftMemo, 0, Var, Variant::FromInteger(12), Str, "12"},
      {ftMemo, 0, Str, Variant::FromString("text"), Display, "(MEMO)"},
      {ftWideMemo, 0, Str, Variant::FromString("äö"), Var, "UnicodeString:äö"},
      {ftWideMemo, 0, Str, Variant::FromString("äö"), Bytes, "\\228\\0\\246\\0"},
      {ftWideMemo, 0, Wide, Variant::FromString("ß"), Str, "ß"},
  };
  // A fresh dataset per row keeps one row's value or error from leaking into the next, and the
  // field is written only after Open and Edit. One try spans both Write and Read, so an error from
  // either becomes "!" followed by its text. Only exceptions derived from rtl::Exception are
  // caught.
  for (const Case& c : cases) {
    fieldtest::TTestDataSet ds;
    ds.FieldDefs().Add("F", c.type, c.size);
    ds.Open();
    ds.Edit();
    TField& f = ds.FieldByName("F");
    std::string got;
    try {
      Write(f, c.write, c.value);
      got = Read(f, c.read);
    } catch (const rtl::Exception& e) {
      got = std::string("!") + e.what();
    }
    // The message names the field type and the numeric Access values, which follow the
    // enumeration's order starting from Str as 0.
    EXPECT_EQ(got, c.expected) << FieldTypeName(c.type) << " written " << static_cast<int>(c.write) << " with "
                               << rtl::VarToStr(c.value) << ", read " << static_cast<int>(c.read);
  }
}

// Each listed type starts null after Open and reads as empty text. It then takes a value set from
// text and is emptied twice, once by an empty text and once by Clear.
TEST(FieldConversionTest, NullReadsAsEmptyAndEmptyTextClears) {
  for (TFieldType type : {ftString, ftWideString, ftSmallint, ftInteger, ftLargeint, ftFloat, ftCurrency, ftBCD,
                          ftBoolean, ftDate, ftTime, ftDateTime, ftTimeStamp, ftVarBytes, ftBlob, ftMemo,
                          ftWideMemo, ftGuid}) {
    fieldtest::TTestDataSet ds;
    // Types that need a size get one that fits their test value: 38 for the 38-character braced
    // GUID text, 4 for BCD and 8 otherwise.
    const int size = !data::FieldTypeHasSize(type) ? 0 : type == ftGuid ? 38 : type == ftBCD ? 4 : 8;
    ds.FieldDefs().Add("F", type, size);
    ds.Open();
    TField& f = ds.FieldByName("F");
    SCOPED_TRACE(FieldTypeName(type));
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.Value().IsNull());
    EXPECT_EQ(f.AsString(), "");
    // A null BLOB still shows its placeholder, in the same mixed case as the empty BLOB in the
    // first test, where a BLOB with data shows (BLOB).
    EXPECT_EQ(f.Text(), type == ftBlob ? "(Blob)" : "");
    // A text each type accepts, so the next check sees a real value.
    const std::string some = type == ftGuid      ? "{0123ABCD-0000-4000-8000-00000000000F}"
                             : type == ftBoolean ? "True"
                             : type == ftTime    ? "12:00"
                             : type == ftDate || type == ftDateTime || type == ftTimeStamp ? "2024-01-01"
                                                                                            : "1";
    ds.Edit();
    f.SetAsString(some);
    EXPECT_FALSE(f.IsNull());
    f.SetAsString("");
    // An empty text is a value for texts and bytes; it clears every other kind.
    const bool keepsEmpty = type == ftString || type == ftWideString || type == ftGuid || type == ftVarBytes;
    EXPECT_EQ(f.IsNull(), !keepsEmpty);
    f.SetAsString(some);
    // Clear makes the field null whatever its kind, including the kinds that kept the empty text.
    f.Clear();
    EXPECT_TRUE(f.IsNull());
  }
}

}  // namespace
