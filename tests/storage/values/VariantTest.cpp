// TZDXVariant: accessors, ownership, arithmetic, comparison and the value stream.
#include "engine/storage/values/ZDXVariant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;

// Exercises TZDXVariant, a typed value that is either NULL or holds bytes in a block it owns or
// links to. The tests cover how the first setter fixes the type and later setters convert into it,
// and how blocks are kept, reused, copied or linked. They also cover integer, float, date and text
// arithmetic with their NULL and overflow rules, ordering with and without three-valued NULL
// logic, and the value stream. StreamBytes saves one value into a fresh memory stream and returns
// what was written; the golden-byte and truncation tests build their expectations from it. The
// last test compares the memory manager's allocation total before and after a run of operations.
std::vector<std::uint8_t> StreamBytes(const TZDXVariant& v) {
  rtl::TMemoryStream s;
  v.SaveToStream(s);
  return s.Bytes();
}

// A value built with only a type has no block and reports NULL: text reads give an empty string,
// AsInteger raises the null error, and StrLen returns -1 rather than 0.
TEST(Variant, NewValueIsNullWithoutBuffer) {
  TZDXVariant v(bftSignedInt32);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.pData(), nullptr);
  EXPECT_EQ(v.DataSize(), 0);
  EXPECT_FALSE(v.IsDataLinked());
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.AsAnsiString(), "");
  EXPECT_EQ(RaisedCode([&] { v.AsInteger(); }), ZDXErrVariantIsNull.Code);
  EXPECT_EQ(v.StrLen(), -1);
}

// An untyped value takes the type of its first setter, so SetAsInteger gives bftSignedInt32 with 4
// bytes; later setters convert their argument into that type instead of retyping the value.
TEST(Variant, FirstSetterFixesTheTypeLaterOnesConvert) {
  TZDXVariant v;
  v.SetAsInteger(5);
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.DataSize(), 4);
  EXPECT_EQ(v.AsInteger(), 5);
  const void* buffer = v.pData();
  v.SetAsInteger(7);  // same fixed type: in place
  EXPECT_EQ(v.pData(), buffer);
  // The text "12" is parsed into the fixed integer type, so DataType stays bftSignedInt32 and the
  // integer, text and double readers all see 12.
  v.SetAsAnsiString("12");
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.AsInteger(), 12);
  EXPECT_EQ(v.AsAnsiString(), "12");
  EXPECT_EQ(v.AsDouble(), 12.0);
  // An empty text leaves the value NULL and keeps its type.
  v.SetAsAnsiString("");
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  // A failed conversion leaves NULL behind.
  v.SetAsInteger(1);
  EXPECT_EQ(RaisedCode([&] { v.SetAsAnsiString("abc"); }), ZDXErrConvertValue.Code);
  EXPECT_TRUE(v.IsNull());
  // Narrowing into the value's type is checked.
  TZDXVariant b(bftUnsignedInt8);
  // 300 does not fit the range 0..255 of bftUnsignedInt8, so the setter raises instead of wrapping
  // to 300 - 256 = 44.
  EXPECT_EQ(RaisedCode([&] { b.SetAsInteger(300); }), ZDXErrConvertValue.Code);
  b.SetAsInteger(200);
  EXPECT_EQ(b.AsByte(), 200);
  // Reading is checked as well: 200 lies outside the signed 8-bit range -128..127.
  EXPECT_EQ(RaisedCode([&] { b.AsShortint(); }), ZDXErrConvertValue.Code);
}

// Text types count their terminator in DataSize while StrLen counts characters: "abc" takes 4
// bytes as bftVarchar and 8 as bftWideVarchar, that is (3 + 1) two-byte units.
TEST(Variant, TextsHoldTheirTerminator) {
  TZDXVariant a;
  a.SetAsAnsiString("abc");
  EXPECT_EQ(a.DataType(), bftVarchar);
  EXPECT_EQ(a.DataSize(), 4);
  EXPECT_EQ(a.StrLen(), 3);
  TZDXVariant w;
  w.SetAsWideString(u"abc");
  EXPECT_EQ(w.DataType(), bftWideVarchar);
  EXPECT_EQ(w.DataSize(), 8);
  EXPECT_EQ(w.StrLen(), 3);
  EXPECT_EQ(w.AsAnsiString(), "abc");
  EXPECT_EQ(a.AsWideString(), u"abc");
  char buf[8];
  // A limit of -1 copies without a size check; the call returns true for "abc" and false for both
  // the empty text and the NULL value below.
  EXPECT_TRUE(a.CopyDataToAddress(buf, -1));
  EXPECT_STREQ(buf, "abc");
  // A limit of 3 leaves no room for the terminator of "abc", so the copy raises the buffer-size
  // error.
  EXPECT_EQ(RaisedCode([&] { a.CopyDataToAddress(buf, 3); }), ZDXErrVariantBufferSizeExceeded.Code);
  TZDXVariant empty;
  const char zero = 0;
  // Passing just the zero byte gives a non-NULL empty text, unlike SetAsAnsiString(""), which
  // leaves a value NULL.
  empty.SetData(&zero, 1, bftVarchar, true);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_FALSE(empty.CopyDataToAddress(buf, -1));
  TZDXVariant null(bftSignedInt32);
  EXPECT_FALSE(null.CopyDataToAddress(buf, -1));
}

// SetNull only sets the flag: the owned 4-byte block and its size stay, and only a type change
// gives the block back.
TEST(Variant, SetNullKeepsTheBufferUntilTheTypeChanges) {
  TZDXVariant v;
  v.SetAsInteger(3);
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_NE(v.pData(), nullptr);
  EXPECT_EQ(v.DataSize(), 4);
  v.SetDataType(bftDouble);
  EXPECT_EQ(v.pData(), nullptr);
  EXPECT_EQ(v.DataType(), bftDouble);
  // A value that is not NULL is cast; a failing cast clears it silently.
  TZDXVariant t;
  t.SetAsAnsiString("2.5");
  // A non-NULL text is cast to the new type, so "2.5" becomes the double 2.5.
  t.SetDataType(bftDouble);
  EXPECT_EQ(t.AsDouble(), 2.5);
  TZDXVariant s;
  s.SetAsAnsiString("x");
  // "x" cannot become an integer; unlike Cast, SetDataType raises nothing and leaves a NULL of the
  // new type.
  s.SetDataType(bftSignedInt32);
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.DataType(), bftSignedInt32);
}

// SetData with copy false points the value at the caller's bytes; the next setter moves the value
// into a block of its own, so the record still holds 41.
TEST(Variant, LinkedBuffersAreNeverWritten) {
  std::uint8_t record[4];
  // The record is written little-endian, the byte order the value's integer readers expect, as the
  // golden stream bytes also show.
  rtl::WriteLE<std::int32_t>(record, 41);
  TZDXVariant v;
  v.SetData(record, 4, bftSignedInt32, false);
  EXPECT_TRUE(v.IsDataLinked());
  EXPECT_EQ(v.pData(), record);
  EXPECT_EQ(v.AsInteger(), 41);
  v.SetAsInteger(42);
  EXPECT_FALSE(v.IsDataLinked());
  EXPECT_EQ(rtl::ReadLE<std::int32_t>(record), 41);
  EXPECT_EQ(v.AsInteger(), 42);

  TZDXVariant src;
  src.SetAsInteger(5);
  TZDXVariant linked;
  // Assign with copy false links to src's block instead of copying it.
  linked.Assign(src, false);
  EXPECT_TRUE(linked.IsDataLinked());
  EXPECT_EQ(linked.pData(), src.pData());
  // Inverting the linked value gives it -5 while src's block still reads 5.
  linked.InvertValue();
  EXPECT_EQ(linked.AsInteger(), -5);
  EXPECT_EQ(src.AsInteger(), 5);
  TZDXVariant copy;
  copy.Assign(src, true);
  EXPECT_FALSE(copy.IsDataLinked());
  EXPECT_NE(copy.pData(), src.pData());
  EXPECT_EQ(copy.AsInteger(), 5);
  // SetData with copy reuses an owned buffer of the same size.
  const void* before = copy.pData();
  std::uint8_t other[4] = {9, 0, 0, 0};
  copy.SetData(other, 4, bftSignedInt32, true);
  EXPECT_EQ(copy.pData(), before);
  EXPECT_EQ(copy.AsInteger(), 9);
  // A CLOB linked from elsewhere is copied before it grows into a text.
  char clob[3] = {'a', 'b', 'c'};
  TZDXVariant c;
  c.SetData(clob, 3, bftClob, false);
  // Casting the 3-byte linked CLOB to bftVarchar needs one byte more for the terminator, so it
  // ends in an owned block with DataSize 4.
  c.Cast(bftVarchar);
  EXPECT_FALSE(c.IsDataLinked());
  EXPECT_EQ(c.DataSize(), 4);
  EXPECT_EQ(c.AsAnsiString(), "abc");
}

// One value read field after field (SetData), or given another value's copy
// (Assign), keeps its block where the block holds the new bytes: over random
// types and sizes (links and NULLs between) it holds what a fresh value holds,
// and a BLOB's block is always exactly its size.
TEST(Variant, SetDataUsesAnOwnedBlockAgainWhereItHoldsTheBytes) {
  // A fixed seed makes all 4000 steps repeat on every run, so the step number printed by a failing
  // assertion can be replayed.
  std::mt19937 rng(5254);
  const TZDXBaseFieldType types[] = {bftSignedInt32, bftSignedInt64, bftDouble, bftVarchar,
                                     bftBlob};
  TZDXVariant v;
  std::uint8_t linked[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int step = 0; step < 4000; ++step) {
    // Odd steps go through Assign and even steps through SetData, so both paths are checked over
    // the same random sequence.
    const bool assign = step % 2 == 1;
    const TZDXBaseFieldType type = types[rng() % 5];
    // 4-byte and 8-byte integers and doubles have fixed sizes; texts and BLOBs take 1 to 60 bytes,
    // so the kept block is sometimes larger and sometimes smaller than the next value.
    const std::int32_t size = type == bftSignedInt32 ? 4
                              : type == bftVarchar || type == bftBlob
                                  ? 1 + static_cast<std::int32_t>(rng() % 60)
                                  : 8;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Bytes are drawn from 1..255 so no zero byte appears inside a text; a text then gets its
    // terminator as its last byte.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(1 + rng() % 255);
    if (type == bftVarchar) bytes.back() = 0;
    // One case in eight clears the value to NULL and one links it to an outside buffer, so the
    // following copy also starts from a kept block or a link, not only from a live owned value.
    switch (rng() % 8) {
      case 0: v.SetNull(); break;
      case 1: v.SetData(linked, 8, bftSignedInt64, false); break;
      default: break;
    }
    TZDXVariant fresh;
    // The fresh copy is the reference: the reused value must match its type, size and bytes.
    fresh.SetData(bytes.data(), size, type, true);
    if (assign) {
      // A NULL copied in between leaves no block behind, as in a fresh copy.
      if (rng() % 8 == 0) {
        TZDXVariant null(type);
        v.Assign(null, true);
        ASSERT_TRUE(v.IsNull()) << step;
        ASSERT_EQ(v.pData(), nullptr) << step;
      }
      v.Assign(fresh, true);
    } else {
      v.SetData(bytes.data(), size, type, true);
    }
    ASSERT_EQ(v.DataType(), fresh.DataType()) << step;
    ASSERT_EQ(v.DataSize(), size) << step;
    ASSERT_FALSE(v.IsNull()) << step;
    ASSERT_FALSE(v.IsDataLinked()) << step;
    ASSERT_EQ(std::memcmp(v.pData(), bytes.data(), bytes.size()), 0) << step;
    if (type == bftBlob) {
      // A BLOB's block must be exactly its size, so a larger kept block may not serve it; the
      // memory manager's own record of the block size is checked.
      ASSERT_EQ(MemoryManager.GetMemoryBufferSize(v.pData()), size) << step;
    }
  }
  // A text's block takes the integer read after it.
  const char text[] = "Dokument Nummer 1";
  // sizeof includes the terminator, so the text takes 18 bytes, enough room for the 8-byte integer
  // that follows, and the block stays.
  v.SetData(text, sizeof text, bftVarchar, true);
  const void* block = v.pData();
  const std::int64_t eight = 8;
  v.SetData(&eight, 8, bftSignedInt64, true);
  EXPECT_EQ(v.pData(), block);
  EXPECT_EQ(v.AsInteger(), 8);
  TZDXVariant nine;
  nine.SetAsInt64(9);
  // Assign from an int64 reuses the same block, just as SetData did.
  v.Assign(nine, true);
  EXPECT_EQ(v.pData(), block);
  EXPECT_EQ(v.AsInteger(), 9);
  // A value linked to the block is copied into it unchanged.
  TZDXVariant link;
  // link points into v's own block, so copying it back into v must read the bytes in place without
  // giving the block away first.
  link.Assign(v, false);
  v.Assign(link, true);
  EXPECT_EQ(v.pData(), block);
  EXPECT_EQ(v.AsInteger(), 9);
}

// A copy of a value linked to part of this value's own block, where the block
// cannot take it (a BLOB's block is exactly its size), is read before the block
// is given back.
TEST(Variant, AssignCopiesALinkIntoItsOwnBlockBeforeFreeingIt) {
  const std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TZDXVariant v;
  v.SetData(bytes, 16, bftBlob, true);
  TZDXVariant part;
  // part links to the first 8 bytes of v's 16-byte BLOB block.
  part.SetData(v.pData(), 8, bftBlob, false);
  // A BLOB block cannot be reused at another size, so Assign needs a new 8-byte block and must
  // copy from part before the old block that part points into is freed.
  v.Assign(part, true);
  ASSERT_EQ(v.DataSize(), 8);
  EXPECT_EQ(std::memcmp(v.pData(), bytes, 8), 0);
}

// Unlike SetDataType, Cast raises on failure and keeps type and text: a failed conversion gives
// ZDXErrConvertValue, and a type pair with no conversion, such as text to bftBytes, gives
// ZDXErrConvertTypes.
TEST(Variant, CastKeepsTheValueWhenItFails) {
  TZDXVariant v;
  v.SetAsAnsiString("abc");
  EXPECT_EQ(RaisedCode([&] { v.Cast(bftSignedInt32); }), ZDXErrConvertValue.Code);
  EXPECT_EQ(v.DataType(), bftVarchar);
  EXPECT_EQ(v.AsAnsiString(), "abc");
  EXPECT_EQ(RaisedCode([&] { v.Cast(bftBytes); }), ZDXErrConvertTypes.Code);
  // Casting a NULL changes only the type.
  TZDXVariant n(bftSignedInt32);
  n.Cast(bftDouble);
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(n.DataType(), bftDouble);
}

// SetAsTDate stores bftDate; AsZDXDate is the TDate day number plus 693594, so 45351 reads as
// 738945.
TEST(Variant, DateAccessors) {
  TZDXVariant v;
  v.SetAsTDate(45351.0);  // 2024-02-29
  EXPECT_EQ(v.DataType(), bftDate);
  EXPECT_EQ(v.AsZDXDate(), 693594 + 45351);
  EXPECT_EQ(v.AsTDate(), 45351.0);
  EXPECT_EQ(v.AsAnsiString(), "2024-02-29");
  TZDXVariant t;
  // Half a day reads as 43200000, which is 0.5 * 86400000 milliseconds, and prints as 12:00:00.
  t.SetAsTTime(0.5);
  EXPECT_EQ(t.AsZDXTime(), 43200000);
  EXPECT_EQ(t.AsAnsiString(), "12:00:00");
  TZDXVariant dt;
  // The fraction 0.25 goes into Time as 21600000 ms, six hours, and the whole part into Date with
  // the same day offset as above.
  dt.SetAsTDateTime(45351.25);
  EXPECT_EQ(dt.AsZDXDateTime().Date, 693594 + 45351);
  EXPECT_EQ(dt.AsZDXDateTime().Time, 21600000);
  EXPECT_EQ(dt.AsTDateTime(), 45351.25);
  dt.SetAsAnsiString("2024-01-01 10:00:00");
  EXPECT_EQ(dt.AsAnsiString(), "2024-01-01 10:00:00");
  TZDXVariant b;
  b.SetAsBoolean(true);
  EXPECT_EQ(b.DataType(), bftLogical);
  // A true logical is stored as the 16-bit 0xFFFF, yet AsInteger reads it as 1.
  EXPECT_EQ(rtl::ReadLE<std::uint16_t>(b.pData()), 0xFFFF);
  EXPECT_TRUE(b.AsLogical());
  EXPECT_EQ(b.AsInteger(), 1);
  TZDXVariant e;
  // The extended value occupies 10 bytes, and 1/3 comes back equal to the long double that was
  // set.
  e.SetAsExtended(1.0L / 3);
  EXPECT_EQ(e.DataSize(), 10);
  EXPECT_EQ(e.AsExtended(), 1.0L / 3);
  TZDXVariant c;
  c.SetAsCurrency(2.5);
  EXPECT_EQ(c.DataType(), bftCurrency);
  EXPECT_EQ(c.AsAnsiString(), "2.5");
  TZDXVariant u;
  // 4000000000 is above the signed 32-bit maximum 2147483647, so these reads check that the value
  // is treated as unsigned.
  u.SetAsLongWord(4000000000u);
  EXPECT_EQ(u.AsCardinal(), 4000000000u);
  EXPECT_EQ(u.AsInt64(), 4000000000LL);
}

// Each platform variant kind maps to a stored type and back to an output kind; single and currency
// come back as varDouble and a UString as varOleStr, yet the round trip's integer, float, string
// and wide readings all match the input.
TEST(Variant, PlatformVariants) {
  struct Case {
    rtl::Variant in;
    TZDXBaseFieldType stored;
    std::uint16_t outKind;
  } cases[] = {
      {rtl::Variant::FromSmallint(-2), bftSignedInt16, rtl::varSmallint},
      {rtl::Variant::FromInteger(7), bftSignedInt32, rtl::varInteger},
      {rtl::Variant::FromSingle(1.5f), bftSingle, rtl::varDouble},
      {rtl::Variant::FromDouble(2.5), bftDouble, rtl::varDouble},
      {rtl::Variant::FromCurrency(3.25), bftCurrency, rtl::varDouble},
      {rtl::Variant::FromDate(45351.5), bftDateTime, rtl::varDate},
      {rtl::Variant::FromOleStr(u"wide"), bftWideVarchar, rtl::varOleStr},
      {rtl::Variant::FromBoolean(true), bftLogical, rtl::varBoolean},
      {rtl::Variant::FromShortInt(-1), bftSignedInt8, rtl::varShortInt},
      {rtl::Variant::FromByte(200), bftUnsignedInt8, rtl::varByte},
      {rtl::Variant::FromWord(60000), bftUnsignedInt16, rtl::varWord},
      {rtl::Variant::FromLongWord(4000000000u), bftUnsignedInt32, rtl::varLongWord},
      {rtl::Variant::FromInt64(-5000000000LL), bftSignedInt64, rtl::varInt64},
      {rtl::Variant::FromString("text"), bftVarchar, rtl::varString},
      {rtl::Variant::FromUString(u"u"), bftWideVarchar, rtl::varOleStr},
  };
  for (const auto& c : cases) {
    TZDXVariant v;
    v.SetAsVariant(c.in);
    EXPECT_EQ(v.DataType(), c.stored) << c.in.VarType();
    const rtl::Variant out = v.AsVariant();
    EXPECT_EQ(out.VarType(), c.outKind) << c.in.VarType();
    EXPECT_EQ(out.IntegerValue(), c.in.IntegerValue());
    EXPECT_EQ(out.FloatValue(), c.in.FloatValue());
    EXPECT_EQ(out.StringValue(), c.in.StringValue());
    EXPECT_EQ(out.WideValue(), c.in.WideValue());
  }
  TZDXVariant v;
  v.SetAsInteger(3);
  // A null variant sets the NULL flag but, as with SetNull, keeps the 4-byte block.
  v.SetAsVariant(rtl::Variant::Null());
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataSize(), 4);
  EXPECT_TRUE(v.AsVariant().IsNull());
  // The lambda checks the native code inside the catch and returns the message, so its text can be
  // searched afterwards; an empty string results if nothing was raised.
  const std::string text = [&] {
    try {
      v.SetAsVariant(rtl::Variant::Array({}));
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, ZDXErrVariantUnsupportedKind.Code);
      return e.Message();
    }
    return std::string();
  }();
  EXPECT_NE(text.find("Unsupported Variant Type 8204"), std::string::npos) << text;
  TZDXVariant date;
  // The ZDX date 693594 + 2 converts to a varDate of 2.0, the reverse of the day offset seen
  // above.
  date.SetAsZDXDate(693594 + 2);
  EXPECT_EQ(date.AsVariant().VarType(), rtl::varDate);
  EXPECT_EQ(date.AsVariant().FloatValue(), 2.0);
  TZDXVariant blob;
  const char b[] = {'h', 'i'};
  blob.SetData(b, 2, bftBlob, true);
  // A BLOB becomes a string variant of its bytes, while a CLOB has no variant form and raises.
  EXPECT_EQ(blob.AsVariant().StringValue(), "hi");
  blob.SetData(b, 2, bftClob, true);
  EXPECT_EQ(RaisedCode([&] { blob.AsVariant(); }), ZDXErrVariantUnsupportedType.Code);
  // An integer variant converts into a value that already has a type.
  TZDXVariant typed(bftVarchar);
  typed.SetAsVariant(rtl::Variant::FromInteger(12));
  EXPECT_EQ(typed.AsAnsiString(), "12");
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST(VariantArithmetic, NullRules) {
  // Text concatenation treats NULL as empty, so "ab" + NULL stays "ab" and NULL + "x" becomes "x";
  // Add, Mul, Sub and Division with a NULL numeric operand yield NULL.
  TZDXVariant ab, null8(bftVarchar), x, five, nullInt(bftSignedInt32);
  ab.SetAsAnsiString("ab");
  x.SetAsAnsiString("x");
  five.SetAsInteger(5);
  ab.Add(null8);
  EXPECT_EQ(ab.AsAnsiString(), "ab");
  null8.Add(x);
  EXPECT_EQ(null8.AsAnsiString(), "x");
  five.Add(nullInt);
  EXPECT_TRUE(five.IsNull());
  TZDXVariant six;
  six.SetAsInteger(6);
  nullInt.Mul(six);
  EXPECT_TRUE(nullInt.IsNull());
  six.Sub(TZDXVariant(bftSignedInt32));
  EXPECT_TRUE(six.IsNull());
  TZDXVariant seven;
  seven.SetAsInteger(7);
  seven.Division(TZDXVariant(bftDouble));
  EXPECT_TRUE(seven.IsNull());
  ab.SetAsAnsiString("ab");
  ab.Add(x);
  EXPECT_EQ(ab.AsAnsiString(), "abx");
  TZDXVariant w;
  // Adding ANSI text to wide text keeps the non-ASCII character in the wide result.
  w.SetAsWideString(u"ä");
  w.Add(x);
  EXPECT_EQ(w.AsWideString(), u"äx");
  // Text can be added but not subtracted.
  EXPECT_EQ(RaisedCode([&] { ab.Sub(x); }), ZDXErrVariantSubtractNonNumeric.Code);
}

// Each row gives the operand types, the operator, the type the result must take and its value.
TEST(VariantArithmetic, IntegersAcrossTypes) {
  struct Case {
    std::int64_t a;
    TZDXBaseFieldType ta;
    char op;
    std::int64_t b;
    TZDXBaseFieldType tb;
    TZDXBaseFieldType result;
    std::int64_t want;
  } cases[] = {
      {200, bftUnsignedInt8, '+', 100, bftUnsignedInt8, bftUnsignedInt8, 44},
      {7, bftSignedInt32, '/', 2, bftSignedInt32, bftSignedInt32, 3},
      {-7, bftSignedInt32, '/', 2, bftSignedInt32, bftSignedInt32, -3},
      {5, bftSignedInt8, '-', 10, bftUnsignedInt16, bftUnsignedInt16, 65531},
      {5, bftSignedInt8, '*', 3, bftUnsignedInt8, bftSignedInt16, 15},
      {3000000000LL, bftUnsignedInt32, '+', -1, bftSignedInt32, bftSignedInt64, 2999999999LL},
      {100, bftSignedInt32, '*', 3, bftSignedInt16, bftSignedInt32, 300},
      {10, bftDate, '+', 5, bftSignedInt32, bftDate, 15},
  };
  // Worked rows: 200 + 100 as bftUnsignedInt8 wraps to 44; -7 / 2 truncates toward zero to -3; 5 -
  // 10 as bftUnsignedInt16 wraps to 65536 - 5 = 65531; signed and unsigned 8-bit operands give
  // bftSignedInt16; unsigned 32-bit plus signed 32-bit widen to bftSignedInt64; a date plus an
  // integer stays a date.
  for (const auto& c : cases) {
    TZDXVariant a(c.ta), b(c.tb);
    // SetAsInt64 converts into the type given at construction, so each operand starts in its row's
    // type.
    a.SetAsInt64(c.a);
    b.SetAsInt64(c.b);
    switch (c.op) {
      case '+':
        a.Add(b);
        break;
      case '-':
        a.Sub(b);
        break;
      case '*':
        a.Mul(b);
        break;
      default:
        a.Division(b);
        break;
    }
    EXPECT_EQ(a.DataType(), c.result) << c.a << c.op << c.b;
    if (c.result == bftDate)
      EXPECT_EQ(a.AsZDXDate(), c.want);
    else
      EXPECT_EQ(a.AsInt64(), c.want) << c.a << c.op << c.b;
    EXPECT_EQ(b.AsInt64(), c.b);  // the right operand is not changed
  }
}

// Signed results that leave their type's range raise EIntOverflow, unlike the unsigned wrap-around
// in the previous test.
TEST(VariantArithmetic, SignedOverflowAndDivisionByZeroAreErrors) {
  // value builds a typed operand on the heap so operands can be made inline inside EXPECT_THROW.
  auto value = [](TZDXBaseFieldType t, std::int64_t v) {
    auto p = std::make_unique<TZDXVariant>(t);
    p->SetAsInt64(v);
    return p;
  };
  const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
  const std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
  EXPECT_THROW(value(bftSignedInt32, i32max)->Add(*value(bftSignedInt32, 1)), EIntOverflow);
  EXPECT_THROW(value(bftSignedInt64, i64max)->Add(*value(bftSignedInt64, 1)), EIntOverflow);
  EXPECT_THROW(value(bftSignedInt64, i64min)->Sub(*value(bftSignedInt64, 1)), EIntOverflow);
  EXPECT_THROW(value(bftSignedInt64, i64max)->Mul(*value(bftSignedInt64, 2)), EIntOverflow);
  // 100 + 100 = 200 exceeds the int8 maximum 127, and -32768 - 1 falls below the int16 minimum.
  EXPECT_THROW(value(bftSignedInt8, 100)->Add(*value(bftSignedInt8, 100)), EIntOverflow);
  EXPECT_THROW(value(bftSignedInt16, -32768)->Sub(*value(bftSignedInt16, 1)), EIntOverflow);
  auto divError = [](TZDXVariant& a, const TZDXVariant& b) {
    return testsupport::RaisedCodeAndText([&] { a.Division(b); });
  };
  // Every division failure uses ZDXErrVariantDivision; only the message text tells the causes
  // apart.
  auto r = divError(*value(bftSignedInt32, 7), *value(bftSignedInt32, 0));
  EXPECT_EQ(r.first, ZDXErrVariantDivision.Code);
  EXPECT_NE(r.second.find("Division error: Division by zero"), std::string::npos) << r.second;
  // The int64 minimum divided by -1 would be 2^63, one past the maximum, so it is reported as an
  // overflow inside the division error.
  r = divError(*value(bftSignedInt64, i64min), *value(bftSignedInt64, -1));
  EXPECT_EQ(r.first, ZDXErrVariantDivision.Code);
  EXPECT_NE(r.second.find("Integer overflow"), std::string::npos) << r.second;
  r = divError(*value(bftSignedInt32, std::numeric_limits<std::int32_t>::min()),
               *value(bftSignedInt32, -1));
  EXPECT_EQ(r.first, ZDXErrVariantDivision.Code);
  r = divError(*value(bftUnsignedInt8, 7), *value(bftUnsignedInt8, 0));
  EXPECT_EQ(r.first, ZDXErrVariantDivision.Code);
  TZDXVariant d, zero;
  d.SetAsDouble(1.0);
  zero.SetAsDouble(0.0);
  r = divError(d, zero);
  EXPECT_EQ(r.first, ZDXErrVariantDivision.Code);
  EXPECT_NE(r.second.find("Floating point division by zero"), std::string::npos);
  // 0 / 0 is refused as well as a nonzero value divided by 0.
  TZDXVariant z;
  z.SetAsDouble(0.0);
  EXPECT_EQ(divError(z, zero).first, ZDXErrVariantDivision.Code);
  // 1e308 / 1e-308 = 1e616 exceeds the double range, so an overflowing quotient is also a division
  // error.
  TZDXVariant big, tiny;
  big.SetAsDouble(1e308);
  tiny.SetAsDouble(1e-308);
  EXPECT_EQ(divError(big, tiny).first, ZDXErrVariantDivision.Code);
  // Engine errors pass through the division unchanged.
  TZDXVariant text, two;
  text.SetAsAnsiString("abc");
  two.SetAsInteger(2);
  EXPECT_EQ(divError(text, two).first, ZDXErrVariantDivideNonNumeric.Code);
  TZDXVariant f1, f2;
  f1.SetAsDouble(7);
  f2.SetAsInteger(2);
  // A double dividend keeps the fraction that integer division drops: 7.0 / 2 gives 3.5.
  f1.Division(f2);
  EXPECT_EQ(f1.AsDouble(), 3.5);
}

// Times are milliseconds of a day: 86000000 + 1000000 = 87000000 passes 86400000, so one day is
// carried, giving Date 10 + 1 + 1 = 12 and Time 87000000 - 86400000 = 600000.
TEST(VariantArithmetic, DateTimesCarryWholeDays) {
  TZDXVariant a, b;
  a.SetAsZDXDateTime({10, 86000000});
  b.SetAsZDXDateTime({1, 1000000});
  a.Add(b);
  EXPECT_EQ(a.AsZDXDateTime().Date, 12);
  EXPECT_EQ(a.AsZDXDateTime().Time, 600000);
  // Subtraction borrows no day: 1000 - 2000 leaves Time at -1000 and Date at 10 - 1 = 9.
  a.SetAsZDXDateTime({10, 1000});
  b.SetAsZDXDateTime({1, 2000});
  a.Sub(b);
  EXPECT_EQ(a.AsZDXDateTime().Date, 9);
  EXPECT_EQ(a.AsZDXDateTime().Time, -1000);
}

TEST(VariantArithmetic, LogicalAndNonNumericTypes) {
  TZDXVariant t, f;
  t.SetAsBoolean(true);
  f.SetAsBoolean(false);
  f.Sub(t);
  EXPECT_TRUE(f.AsBoolean());  // every operator is OR for logicals
  TZDXVariant blob, one;
  const char bytes[] = {1, 2};
  blob.SetData(bytes, 2, bftBlob, true);
  one.SetAsInteger(1);
  // BLOBs have no arithmetic, and each operator raises its own error code.
  EXPECT_EQ(RaisedCode([&] { blob.Add(one); }), ZDXErrVariantAddNonNumeric.Code);
  EXPECT_EQ(RaisedCode([&] { blob.Mul(one); }), ZDXErrVariantMultiplyNonNumeric.Code);
  TZDXVariant date, logical;
  date.SetAsZDXDate(5);
  logical.SetAsBoolean(true);
  // A date cannot take a logical operand.
  EXPECT_EQ(RaisedCode([&] { date.Add(logical); }), ZDXErrVariantAddNonNumeric.Code);
}

TEST(VariantArithmetic, InvertValue) {
  TZDXVariant t;
  t.SetAsBoolean(true);
  t.InvertValue();
  EXPECT_FALSE(t.AsBoolean());
  TZDXVariant w(bftUnsignedInt16);
  w.SetAsInteger(5);
  w.InvertValue();
  EXPECT_EQ(w.AsWord(), 65531);
  // Negating -128 as int8 gives -128 again without error, whereas the int32 minimum raises
  // EIntOverflow.
  TZDXVariant s8(bftSignedInt8);
  s8.SetAsInteger(-128);
  s8.InvertValue();
  EXPECT_EQ(s8.AsShortint(), -128);
  TZDXVariant i32;
  i32.SetAsInteger(std::numeric_limits<std::int32_t>::min());
  EXPECT_THROW(i32.InvertValue(), EIntOverflow);
  // Inverting an unsigned 32-bit 2147483648 raises, unlike the 16-bit unsigned 5 that wraps to
  // 65531 above.
  TZDXVariant u32(bftUnsignedInt32);
  u32.SetAsInt64(2147483648LL);
  EXPECT_THROW(u32.InvertValue(), EIntOverflow);
  TZDXVariant d;
  d.SetAsDouble(2.5);
  d.InvertValue();
  EXPECT_EQ(d.AsDouble(), -2.5);
  TZDXVariant date;
  date.SetAsZDXDate(7);
  date.InvertValue();
  EXPECT_EQ(date.AsZDXDate(), -7);
  TZDXVariant text;
  text.SetAsAnsiString("a");
  EXPECT_EQ(RaisedCode([&] { text.InvertValue(); }), ZDXErrVariantInvertNonNumeric.Code);
  // Inverting NULL leaves it NULL and raises nothing.
  TZDXVariant null(bftSignedInt32);
  null.InvertValue();
  EXPECT_TRUE(null.IsNull());
}

// ---------------------------------------------------------------------------
// Comparison

TEST(VariantCompare, NullsWithAndWithoutThreeValuedLogic) {
  // Without three-valued logic, NULL sorts below any value and two NULLs are equal even across
  // types; with the second argument true, the result tells which side is NULL.
  TZDXVariant null(bftSignedInt32), five, null2(bftVarchar);
  five.SetAsInteger(5);
  EXPECT_EQ(null.Compare(five, false, false, false), cmprLower);
  EXPECT_EQ(five.Compare(null, false, false, false), cmprGreater);
  EXPECT_EQ(null.Compare(null2, false, false, false), cmprEqual);
  EXPECT_EQ(null.Compare(five, true, false, false), cmprLeftNull);
  EXPECT_EQ(five.Compare(null, true, false, false), cmprRightNull);
  EXPECT_EQ(null.Compare(null2, true, false, false), cmprBothNull);
}

TEST(VariantCompare, AcrossTypesAndPartialKeys) {
  TZDXVariant i, d, t, key;
  i.SetAsSmallint(5);
  d.SetAsDouble(5.0);
  // A smallint and a double of equal value compare equal.
  EXPECT_EQ(i.Compare(d, false, false, false), cmprEqual);
  t.SetAsAnsiString("Abcdef");
  key.SetAsAnsiString("abc");
  // "Abcdef" equals the key "abc" only when both of the last two flags are set; clearing either
  // one makes the text compare greater.
  EXPECT_EQ(t.Compare(key, false, true, true), cmprEqual);
  EXPECT_EQ(t.Compare(key, false, false, true), cmprGreater);
  EXPECT_EQ(t.Compare(key, false, true, false), cmprGreater);
  // A partial key counts characters, also beyond ASCII.
  TZDXVariant umlaut, umlautKey;
  umlaut.SetAsAnsiString("Äpfelmus");
  umlautKey.SetAsAnsiString("äpf");
  EXPECT_EQ(umlaut.Compare(umlautKey, false, true, true), cmprEqual);
  // The same partial match holds when the key is wide text.
  umlautKey.SetAsWideString(u"äpf");
  EXPECT_EQ(umlaut.Compare(umlautKey, false, true, true), cmprEqual);
  TZDXVariant b1, b2;
  const std::uint8_t x[] = {1, 0, 2}, y[] = {1, 0, 3};
  b1.SetData(x, 3, bftBytes, true);
  b2.SetData(y, 3, bftBytes, true);
  // Bytes are compared past the embedded zero, so the third byte, 2 against 3, decides.
  EXPECT_EQ(b1.Compare(b2, false, false, false), cmprLower);
  TZDXVariant date, logical;
  date.SetAsZDXDate(1);
  logical.SetAsBoolean(true);
  // A date and a logical have no common ordering, so the compare raises.
  EXPECT_EQ(RaisedCode([&] { date.Compare(logical, false, false, false); }),
            ZDXErrConvertIncompatibleCompare.Code);
}

// A wide text becomes bftVarchar only when its contents convert; a lone 0xD800 keeps it wide, and
// a NULL bftWideChar just takes the new type and stays NULL.
TEST(Variant, TryToReduceWideStringToAnsiString) {
  TZDXVariant w;
  w.SetAsWideString(u"abc");
  w.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(w.DataType(), bftVarchar);
  EXPECT_EQ(w.AsAnsiString(), "abc");
  TZDXVariant lone;
  lone.SetAsWideString(std::u16string(u"a") + char16_t(0xD800) + u"b");
  lone.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(lone.DataType(), bftWideVarchar);
  TZDXVariant null(bftWideChar);
  null.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(null.DataType(), bftVarchar);
  EXPECT_TRUE(null.IsNull());
}

// ---------------------------------------------------------------------------
// Value stream

// Written by hand from the value stream's form: the type, the null byte (non-zero for
// NULL), then for a value its size (4 bytes) and its bytes (text with its zero byte).
TEST(VariantStream, GoldenBytes) {
  // 0x07 is the type byte written for bftSignedInt32 and 0xFF the null byte; a NULL writes neither
  // size nor data.
  TZDXVariant null(bftSignedInt32);
  EXPECT_EQ(StreamBytes(null), (std::vector<std::uint8_t>{0x07, 0xFF}));
  TZDXVariant one;
  one.SetAsInteger(1);
  // The size 4 and the value 1 both follow as little-endian 32-bit integers.
  EXPECT_EQ(StreamBytes(one), (std::vector<std::uint8_t>{0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,
                                                         0x00, 0x00, 0x00}));
  TZDXVariant text;
  text.SetAsAnsiString("ab");
  // The size 3 counts the terminator of "ab".
  EXPECT_EQ(StreamBytes(text),
            (std::vector<std::uint8_t>{0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00}));
  // A value whose flag is clear but which has no buffer is written as NULL.
  TZDXVariant kept;
  kept.SetAsInteger(3);
  kept.SetNull();
  EXPECT_EQ(StreamBytes(kept), (std::vector<std::uint8_t>{0x07, 0xFF}));
}

// Values of each kind are saved one after another into one stream and read back in order, so each
// load must consume exactly its own bytes; the final position check shows nothing is left over.
TEST(VariantStream, RoundTripOfEveryKind) {
  std::vector<std::unique_ptr<TZDXVariant>> values;
  auto add = [&]() -> TZDXVariant& {
    values.push_back(std::make_unique<TZDXVariant>());
    return *values.back();
  };
  add().SetAsShortint(-3);
  add().SetAsInt64(-1234567890123LL);
  add().SetAsDouble(0.1);
  add().SetAsExtended(1.0L / 7);
  add().SetAsAnsiString("Grüße");
  add().SetAsWideString(u"wide");
  add().SetAsZDXDateTime({700000, 1234});
  add().SetAsBoolean(true);
  const char blob[] = {0, 1, 0, 2};
  add().SetData(blob, 4, bftBlob, true);
  // The typed NULL at the end checks that a NULL round-trips with its type.
  values.push_back(std::make_unique<TZDXVariant>(bftDate));
  rtl::TMemoryStream s;
  for (const auto& v : values) v->SaveToStream(s);
  s.SetPosition(0);
  for (const auto& v : values) {
    TZDXVariant r;
    r.LoadFromStream(s);
    EXPECT_EQ(r.DataType(), v->DataType());
    EXPECT_EQ(r.IsNull(), v->IsNull());
    EXPECT_EQ(r.DataSize(), v->DataSize());
    // A loaded value owns its block rather than linking into the stream.
    EXPECT_FALSE(r.IsDataLinked());
    if (!v->IsNull()) {
      EXPECT_EQ(std::memcmp(r.pData(), v->pData(), v->DataSize()), 0);
    }
  }
  EXPECT_EQ(s.Position(), s.Size());
}

// Each prefix of the 10 bytes of the integer 1 must raise the code of the part it ends in.
TEST(VariantStream, EveryTruncationHasItsCode) {
  TZDXVariant one;
  one.SetAsInteger(1);
  const auto bytes = StreamBytes(one);
  // Cut after 0, 1, 2..5 and 6..9 bytes: type, null flag, size, data.
  const std::int32_t expected[] = {ZDXErrVariantReadType.Code, ZDXErrVariantReadNull.Code,
                                   ZDXErrVariantReadSize.Code, ZDXErrVariantReadSize.Code,
                                   ZDXErrVariantReadSize.Code, ZDXErrVariantReadSize.Code,
                                   ZDXErrVariantReadData.Code, ZDXErrVariantReadData.Code,
                                   ZDXErrVariantReadData.Code, ZDXErrVariantReadData.Code};
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    rtl::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(cut));
    s.SetPosition(0);
    TZDXVariant v;
    // Starting from a live value shows that a failed load leaves the value NULL.
    v.SetAsInteger(9);
    EXPECT_EQ(RaisedCode([&] { v.LoadFromStream(s); }), expected[cut]) << cut;
    EXPECT_TRUE(v.IsNull());
  }
}

// Each hand-made record breaks one rule; the last shows that a null byte of 1 loads without error.
TEST(VariantStream, DamagedValuesAreRefused) {
  auto load = [](std::vector<std::uint8_t> bytes) {
    rtl::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    TZDXVariant v;
    return RaisedCode([&] { v.LoadFromStream(s); });
  };
  EXPECT_EQ(load({26, 0xFF}),
            ZDXErrVariantUnknownType.Code);  // unknown type
  EXPECT_EQ(load({0x07, 0x00, 0x02, 0, 0, 0, 1, 0}),
            ZDXErrVariantInvalidSize.Code);  // wrong size for an integer
  EXPECT_EQ(load({0x03, 0x00, 0x00, 0, 0, 0}),
            ZDXErrVariantInvalidSize.Code);  // a text without any byte
  EXPECT_EQ(load({0x03, 0x00, 0x02, 0, 0, 0, 'a', 'b'}),
            ZDXErrVariantUnterminatedText.Code);  // no terminator
  EXPECT_EQ(load({0x04, 0x00, 0x03, 0, 0, 0, 'a', 0, 0}),
            ZDXErrVariantInvalidSize.Code);  // odd wide size
  // The size bytes read little-endian as 0x7FFFFFFF, positive but far past the single data byte
  // present.
  EXPECT_EQ(load({0x12, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1}),
            ZDXErrVariantReadData.Code);  // size past the end
  // 0x80000000 read as a signed 32-bit size is negative.
  EXPECT_EQ(load({0x12, 0x00, 0x00, 0x00, 0x00, 0x80}),
            ZDXErrVariantInvalidSize.Code);  // negative size
  EXPECT_EQ(load({0x00, 0x00, 0x01, 0, 0, 0, 1}),
            ZDXErrVariantInvalidSize.Code);  // unknown type with data
  EXPECT_EQ(load({0x07, 0x01}), 0);  // any non-zero null byte is NULL
}

TEST(VariantStream, WriteFailuresHaveTheirCodes) {
  TZDXVariant one;
  one.SetAsInteger(1);
  // The limits follow the record form: 0 bytes fails the type byte, 1 the null byte, 2 the 4-byte
  // size, and 6 the data after it.
  const std::pair<std::int64_t, std::int32_t> cases[] = {{0, ZDXErrVariantWriteType.Code},
                                                         {1, ZDXErrVariantWriteNull.Code},
                                                         {2, ZDXErrVariantWriteSize.Code},
                                                         {6, ZDXErrVariantWriteData.Code}};
  for (auto [limit, code] : cases) {
    // A stream that accepts a fixed number of bytes.
    testsupport::TLimitedStream<rtl::TMemoryStream> s(limit, true);
    EXPECT_EQ(RaisedCode([&] { one.SaveToStream(s); }), code);
  }
}

// The memory manager's total must return to its start after 500 rounds of arithmetic, casts, a
// failing multiply and comparisons; the inner scope destroys every value before the final check.
TEST(Variant, NothingLeaksThroughTheOperations) {
  const std::int64_t before = MemoryManager.TotalMemAllocated();
  {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
      TZDXVariant a, b, t;
      a.SetAsInteger(static_cast<std::int32_t>(rng() % 1000));
      b.SetAsInteger(static_cast<std::int32_t>(rng() % 100 + 1));
      t.SetAsAnsiString("x");
      a.Add(b);
      a.Mul(b);
      a.Division(b);
      a.Cast(bftDouble);
      // Adding the text leaves a non-numeric, so the next Mul must raise.
      a.Add(t);
      EXPECT_EQ(RaisedCode([&] { a.Mul(b); }), ZDXErrVariantMultiplyNonNumeric.Code);
      a.Compare(b, true, false, false);
      a.SetDataType(bftDouble);
    }
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

}  // namespace
