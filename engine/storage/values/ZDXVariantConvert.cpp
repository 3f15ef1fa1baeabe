/*
 * Converts values between storage types, chooses the promoted type for arithmetic and comparison,
 * and orders two values. ConvertValue first checks the type pair with PairConverts, then Convert
 * reads the source through a Source, whose size may be -1 for unknown, builds the destination's
 * stored form in an Out byte string, and copies it into a new MemoryManager block that the caller
 * owns. Any exception inside Convert becomes ZDXErrConvertValue, and a pair that never converts
 * becomes ZDXErrConvertTypes. CompareValues settles NULLs, takes a fast path for common equal
 * types, and otherwise converts the differing sides to the comparison type before CompareSameType
 * orders them.
 */
#include "engine/storage/values/ZDXVariantConvert.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "engine/storage/values/ZDXVariantText.h"
#include "platform/rtl/ByteOrder.h"

namespace {

// ---------------------------------------------------------------------------
// Promotion

constexpr std::uint8_t U = bftUnknown;

// Row = left type, column = right type, both 0 to 25; the arithmetic rules.
// Rows and columns of bftUnknown, bftBlob, bftBytes, bftVarBytes and bftBFile are
// all bftUnknown.
// clang-format off
constexpr std::uint8_t kPromotion[26][26] = {
  //     0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25
  /*0*/ {U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
  /*1*/ {U, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, U, 1, 2, 1, 1, U, U, U},
  /*2*/ {U, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, U, 2, 2, 2, 2, U, U, U},
  /*3*/ {U, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, U, 3, 4, 3, 3, U, U, U},
  /*4*/ {U, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, U, 4, 4, 4, 4, U, U, U},
  /*5*/ {U, 1, 2, 3, 4, 5, 6, 7, 8, 6,10,11,12,13,14,15,16,17, U, U, U, 5,22, U, U, U},
  /*6*/ {U, 1, 2, 3, 4, 6, 6, 7, 8, 6,10,11,12,13,14,15,16,17, U, U, U, 6,22, U, U, U},
  /*7*/ {U, 1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8,12,13,14,15,16,17, U, U, U, 7,22, U, U, U},
  /*8*/ {U, 1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8,12,13,14,15,16,17, U, U, U, 8,22, U, U, U},
  /*9*/ {U, 1, 2, 3, 4, 6, 6, 7, 8, 9,10,11,12,13,14,15,16,17, U, U, U, 9,22, U, U, U},
  /*10*/{U, 1, 2, 3, 4, 7, 7, 7, 8,10,10,11,12,13,14,15,16,17, U, U, U,10,22, U, U, U},
  /*11*/{U, 1, 2, 3, 4, 8, 8, 8, 8,11,11,11,12,13,14,15,16,17, U, U, U,11,22, U, U, U},
  /*12*/{U, 1, 2, 3, 4,12,12,12,12,12,12,12,12,13,14,15,16,17, U, U, U,12,22, U, U, U},
  /*13*/{U, 1, 2, 3, 4,13,13,13,13,13,13,13,13,13,14,15,16,17, U, U, U,13,22, U, U, U},
  /*14*/{U, 1, 2, 3, 4,14,14,14,14,14,14,14,14,14,14,15,16,17, U, U, U,14,22, U, U, U},
  /*15*/{U, 1, 2, 3, 4,15,15,15,15,15,15,15,15,15,15,15,17,17, U, U, U, U, U, U, U, U},
  /*16*/{U, 1, 2, 3, 4,16,16,16,16,16,16,16,16,16,16,17,16,17, U, U, U, U, U, U, U, U},
  /*17*/{U, 1, 2, 3, 4,17,17,17,17,17,17,17,17,17,17,17,17,17, U, U, U, U, U, U, U, U},
  /*18*/{U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
  /*19*/{U, 1, 2, 3, 4, U, U, U, U, U, U, U, U, U, U, U, U, U, U, 1, 2, U, U, U, U, U},
  /*20*/{U, 2, 2, 4, 4, U, U, U, U, U, U, U, U, U, U, U, U, U, U, 2, 2, U, U, U, U, U},
  /*21*/{U, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,12,13,14, U, U, U, U, U, U,21, U, U, U, U},
  /*22*/{U, 1, 2, 3, 4,22,22,22,22,22,22,22,12,13,14, U, U, U, U, U, U, U,22, U, U, U},
  /*23*/{U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
  /*24*/{U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
  /*25*/{U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U},
};
// clang-format on

constexpr bool IsTextType(TZDXBaseFieldType t) {
  // These predicates depend on enum order: each covers the types between its two bounds, so adding
  // a type to the enum inside a range changes what they accept.
  return t >= bftChar && t <= bftWideVarchar;
}
constexpr bool IsIntegerType(TZDXBaseFieldType t) {
  return t >= bftSignedInt8 && t <= bftUnsignedInt32;
}
constexpr bool IsFloatType(TZDXBaseFieldType t) {
  return t >= bftSingle && t <= bftExtended;
}

// ---------------------------------------------------------------------------
// Conversion matrix

bool PairConverts(TZDXBaseFieldType from, TZDXBaseFieldType to) {
  // Despite its name, toText covers every type from bftChar to bftDateTime, so a text source may
  // also become a number, a date or a time.
  const bool toText = to >= bftChar && to <= bftDateTime;  // types 1 to 17
  if (IsStringBaseFieldType(from) || IsBlobBaseFieldType(from))
    return toText || to == bftBlob || to == bftLogical || to == bftCurrency;
  if (IsIntegerType(from) || IsFloatType(from) || IsDateTimeBaseFieldType(from))
    return toText || to == bftLogical || to == bftCurrency;
  // A logical converts to the types up to bftExtended in enum order and to itself; ConvertValue
  // refuses every other destination before Convert runs.
  if (from == bftLogical) return (to >= bftChar && to <= bftExtended) || to == bftLogical;
  if (from == bftCurrency)
    return (to >= bftChar && to <= bftExtended) || to == bftLogical || to == bftCurrency;
  // Any other source type has no destination, and ConvertValue raises ZDXErrConvertTypes for it.
  return false;
}

// Raised inside a conversion for a value that does not convert; turned into 30051.
struct ValueFailed {};

// ValueFailed sits outside the engine's exception types on purpose: ConvertValue's catch-all maps
// it, and any other exception thrown by Convert, to the same ZDXErrConvertValue.
[[noreturn]] void Fail() {
  throw ValueFailed{};
}

// One source value as the conversion reads it.
struct Source {
  const std::uint8_t* p;
  // With -1, texts are read up to their terminator and BLOBs take their size from the memory
  // manager.
  std::int32_t size;  // -1: unknown
  TZDXBaseFieldType type;
};

std::int32_t BlobSize(const Source& s) {
  // An unknown size only works when p is the start of a MemoryManager block, because the block's
  // size is then taken as the BLOB's length.
  if (s.size >= 0) return s.size;
  // Values keep their BLOB bytes in a block of the memory manager, which knows its size.
  return static_cast<std::int32_t>(MemoryManager.GetMemoryBufferSize(s.p));
}

std::string_view Text8Of(const Source& s) {
  const char* c = reinterpret_cast<const char*>(s.p);
  // A positive size bounds the scan, so "abc\0xx" with size 6 gives 3 characters; size 0 or -1
  // falls back to strlen, which needs a terminator.
  std::size_t n = s.size >= 1 ? strnlen(c, static_cast<std::size_t>(s.size)) : std::strlen(c);
  return {c, n};
}

std::u16string Text16Of(const Source& s) {
  std::u16string out;
  // Units are little-endian 16-bit pairs, so an odd size drops its last byte; an unknown size
  // scans until a zero unit.
  const std::int64_t units = s.size >= 0 ? s.size / 2 : std::numeric_limits<std::int64_t>::max();
  for (std::int64_t i = 0; i < units; ++i) {
    char16_t c = rtl::ReadLE<std::uint16_t>(s.p + 2 * i);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The source as 8-bit text for the parsers: a text, or the content of a BLOB.
std::string SourceText8(const Source& s) {
  // Texts end at their first zero, while BLOB and CLOB content keeps every byte, zeros included; a
  // wide CLOB becomes 8-bit text through WideToText8.
  switch (s.type) {
    case bftChar:
    case bftVarchar:
      return std::string(Text8Of(s));
    case bftWideChar:
    case bftWideVarchar:
      return WideToText8(Text16Of(s));
    case bftBlob:
    case bftClob:
      return std::string(reinterpret_cast<const char*>(s.p), BlobSize(s));
    case bftWideClob: {
      std::u16string w(BlobSize(s) / 2, u'\0');
      for (std::size_t i = 0; i < w.size(); ++i) w[i] = rtl::ReadLE<std::uint16_t>(s.p + 2 * i);
      return WideToText8(w);
    }
    default:
      Fail();
  }
}

// The source as the text a number, date or truth value is read from. A BLOB's
// text ends at its first zero, as in a BLOB made from a text, which keeps the
// text's terminator.
std::string ValueText(const Source& s) {
  std::string t = SourceText8(s);
  // Only BLOB content is cut here, so BLOB bytes "42\0" are parsed as "42"; a text was already cut
  // by Text8Of or Text16Of.
  if (IsBlobBaseFieldType(s.type)) t.resize(std::strlen(t.c_str()));
  return t;
}

std::int64_t ReadInteger(const Source& s) {
  // Every integer type widens to int64 without loss, including the full unsigned 32-bit range, and
  // bytes are read little-endian whatever the host order.
  switch (s.type) {
    case bftSignedInt8:
      return rtl::ReadLE<std::int8_t>(s.p);
    case bftSignedInt16:
      return rtl::ReadLE<std::int16_t>(s.p);
    case bftSignedInt32:
      return rtl::ReadLE<std::int32_t>(s.p);
    case bftSignedInt64:
      return rtl::ReadLE<std::int64_t>(s.p);
    case bftUnsignedInt8:
      return rtl::ReadLE<std::uint8_t>(s.p);
    case bftUnsignedInt16:
      return rtl::ReadLE<std::uint16_t>(s.p);
    case bftUnsignedInt32:
      return rtl::ReadLE<std::uint32_t>(s.p);
    default:
      Fail();
  }
}

long double ReadExtended(const void* p) {
  // The stored form is the 10 bytes of the x87 format; long double holds them first.
  long double v = 0;
  // Only the 10 stored bytes are copied, over a zeroed long double, so any padding bytes of the
  // type stay zero.
  std::memcpy(&v, p, 10);
  return v;
}

long double ReadFloat(const Source& s) {
  switch (s.type) {
    case bftSingle:
      return rtl::ReadLE<float>(s.p);
    case bftDouble:
    // Currency is stored as a double and reads exactly like one.
    case bftCurrency:
      return rtl::ReadLE<double>(s.p);
    case bftExtended:
      return ReadExtended(s.p);
    default:
      Fail();
  }
}

TZDXDateTime ReadDateTime(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {rtl::ReadLE<std::int32_t>(b), rtl::ReadLE<std::int32_t>(b + 4)};
}

// The empty date counts as day 0 wherever a date becomes a number.
std::int64_t DayNumber(std::int32_t day) {
  // ZDXEmptyDate is the stored mark for no date; mapping it to 0 keeps that mark out of arithmetic
  // and numeric conversions.
  return day == ZDXEmptyDate ? 0 : day;
}

// ---------------------------------------------------------------------------
// The destination, built into a byte string before it moves to a memory block.

struct Out {
  // Each Put replaces all of bytes, so only the last Put made by a conversion counts.
  std::string bytes;
  template <typename T>
  // Written in place: assigning a one-byte array made GCC 12 at -O3 report a false
  // overlap of copies (-Wrestrict).
  void Put(T v) {
    bytes.assign(sizeof(T), '\0');
    rtl::WriteLE<T>(bytes.data(), v);
  }
  void PutExtended(long double v) {
    char b[sizeof(long double)] = {};
    std::memcpy(b, &v, sizeof v);
    // Only the first 10 bytes are kept, the same stored form that ReadExtended reads back.
    bytes.assign(b, 10);
  }
  void PutText8(std::string_view t) {
    bytes.assign(t);
    // The terminator is part of the stored form: "ab" becomes 3 bytes.
    bytes.push_back('\0');
  }
  void PutText16(const std::u16string& t) {
    // "ab" becomes 6 bytes, two little-endian units and a zero unit.
    bytes.resize((t.size() + 1) * 2);
    for (std::size_t i = 0; i < t.size(); ++i) rtl::WriteLE<std::uint16_t>(&bytes[2 * i], t[i]);
    bytes[2 * t.size()] = 0;
    bytes[2 * t.size() + 1] = 0;
  }
  void PutDateTime(std::int32_t date, std::int32_t time) {
    char b[8];
    // The date lies at offset 0 and the time at offset 4, the layout ReadDateTime reads.
    rtl::WriteLE<std::int32_t>(b, date);
    rtl::WriteLE<std::int32_t>(b + 4, time);
    bytes.assign(b, 8);
  }
};

// A finite value truncated toward zero, when it fits Int64.
std::int64_t TruncToInt64(long double v) {
  // NaN and infinities fail; -3.7 truncates to -3.
  if (!std::isfinite(v)) Fail();
  long double t = std::trunc(v);
  // The range is [-2^63, 2^63): exactly 2^63 fails, because it would not fit once cast.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) Fail();
  return static_cast<std::int64_t>(t);
}

std::int32_t ToInt32(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) Fail();
  return static_cast<std::int32_t>(v);
}

// The source as a number for an integer destination (before the range check).
std::int64_t IntegerOf(const Source& s) {
  // Text is parsed whole by TryTextToInt64; floats truncate, so 2.9 gives 2; a logical gives 0 or
  // 1; dates give their day number.
  if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type)) {
    std::int64_t v;
    if (!TryTextToInt64(ValueText(s), v)) Fail();
    return v;
  }
  if (IsIntegerType(s.type)) return ReadInteger(s);
  if (IsFloatType(s.type) || s.type == bftCurrency) return TruncToInt64(ReadFloat(s));
  switch (s.type) {
    case bftDate:
    case bftTime:
      return DayNumber(rtl::ReadLE<std::int32_t>(s.p));
    case bftDateTime:
      return DayNumber(ReadDateTime(s.p).Date);
    case bftLogical:
      return rtl::ReadLE<std::uint16_t>(s.p) != 0 ? 1 : 0;
    default:
      Fail();
  }
}

template <typename T>
void PutInRange(Out& out, std::int64_t v) {
  // For an unsigned T the minimum is 0, so a negative v fails on the first test before the uint64
  // cast could turn it into a huge number; for uint8, 255 is stored and 256 fails, and for int8,
  // -129 fails.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      (std::is_unsigned_v<T> ? static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()
                             : v > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
    Fail();
  out.Put<T>(static_cast<T>(v));
}

// A date-time becomes day plus fraction of day: day 10 with half of MSecsPerDay as its time gives
// 10.5.
long double FloatOf(const Source& s) {
  if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type)) {
    long double v;
    if (!TryTextToFloat(ValueText(s), v)) Fail();
    return v;
  }
  if (IsIntegerType(s.type)) return static_cast<long double>(ReadInteger(s));
  if (IsFloatType(s.type) || s.type == bftCurrency) return ReadFloat(s);
  switch (s.type) {
    case bftDate:
    case bftTime:
      return static_cast<long double>(DayNumber(rtl::ReadLE<std::int32_t>(s.p)));
    case bftDateTime: {
      TZDXDateTime dt = ReadDateTime(s.p);
      return static_cast<long double>(DayNumber(dt.Date)) +
             static_cast<long double>(dt.Time) / rtl::MSecsPerDay;
    }
    case bftLogical:
      return rtl::ReadLE<std::uint16_t>(s.p) != 0 ? 1.0L : 0.0L;
    default:
      Fail();
  }
}

// A value that is finite in the source must stay finite in the narrower float.
template <typename T>
T NarrowFloat(long double v) {
  // Infinities and NaN pass through unchanged; only a finite value that overflows, such as 1e300
  // narrowed to float, fails.
  T r = static_cast<T>(v);
  if (std::isfinite(v) && !std::isfinite(r)) Fail();
  return r;
}

// The value as T; a text is read straight into T, so it is rounded only once.
template <typename T>
T FloatOfAs(const Source& s) {
  // Parsing the text straight into T avoids rounding first to long double and then again to T.
  if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type)) {
    T v;
    if (!TryTextToFloat(ValueText(s), v)) Fail();
    return v;
  }
  return NarrowFloat<T>(FloatOf(s));
}

// Rounds to four decimals with nearbyint under the current rounding mode: 1.23456 becomes 1.2346.
// Non-finite values are kept as they are.
double RoundCurrency(long double v) {
  if (!std::isfinite(v)) return NarrowFloat<double>(v);
  return NarrowFloat<double>(std::nearbyint(v * 10000.0L) / 10000.0L);
}

// Text forms of dates and times. Parsing errors of the date library become 30051.
bool ParseDate8(std::string_view text, rtl::TDateTime& dt, bool wide) {
  // Only an 8-bit source tries a full date-time before a bare date; wide texts and BLOBs, which
  // DateOfText flags as wide, accept only a date.
  if (!wide && TryParseIsoDateTime(text, dt)) return true;
  return TryParseIsoDate(text, dt);
}

std::int32_t DateOfText(const Source& s) {
  rtl::TDateTime dt;
  // eightBit is false for BLOBs too, so they take the date-only parse.
  const bool eightBit = s.type == bftChar || s.type == bftVarchar;
  if (!ParseDate8(ValueText(s), dt, !eightBit)) Fail();
  return TDateToZDXDate(dt);
}

std::int32_t TimeOfText(const Source& s) {
  rtl::TDateTime dt;
  if (!TryParseIsoTime(ValueText(s), dt)) Fail();
  return TTimeToZDXTime(dt);
}

TZDXDateTime DateTimeOfText(const Source& s) {
  rtl::TDateTime dt;
  std::string text = ValueText(s);
  // A full date-time is tried first, then a bare date.
  if (!TryParseIsoDateTime(text, dt) && !TryParseIsoDate(text, dt)) Fail();
  return TDateTimeToZDXDateTime(dt);
}

void ConvertToText(const Source& s, TZDXBaseFieldType to, Out& out) {
  const bool wide = IsWideStringBaseFieldType(to);
  // Every 8-bit form produced below is widened once here when the destination is a wide text.
  auto put = [&](std::string_view t) {
    if (wide)
      out.PutText16(Text8ToWide(t));
    else
      out.PutText8(t);
  };
  switch (s.type) {
    case bftChar:
    case bftVarchar:
      put(Text8Of(s));
      return;
    case bftWideChar:
    case bftWideVarchar:
      if (wide)
        out.PutText16(Text16Of(s));
      else
        out.PutText8(WideToText8(Text16Of(s)));
      return;
    case bftBlob:
    case bftClob:
      if (wide) {
        // A wide text made from a BLOB stops at the first zero byte, while an 8-bit one copies
        // every byte and adds a terminator, so later readers of that text stop at the first zero
        // anyway.
        std::string_view all(reinterpret_cast<const char*>(s.p), BlobSize(s));
        out.PutText16(Text8ToWide(all.substr(0, all.find('\0'))));
      } else {
        out.PutText8(std::string_view(reinterpret_cast<const char*>(s.p), BlobSize(s)));
      }
      return;
    case bftWideClob:
      if (wide) {
        // Reading the wide CLOB as a wide text of known size makes it stop at the first zero unit
        // or at the end of the block.
        Source t{s.p, BlobSize(s), bftWideVarchar};
        out.PutText16(Text16Of(t));
      } else {
        out.PutText8(SourceText8(s));
      }
      return;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
      // Integers are written in plain decimal with a minus sign and no grouping.
      put(std::to_string(ReadInteger(s)));
      return;
    case bftSingle:
    case bftDouble:
    case bftExtended:
      put(FloatToText(ReadFloat(s), s.type));
      return;
    case bftCurrency:
      put(CurrencyToText(rtl::ReadLE<double>(s.p)));
      return;
    case bftDate:
      put(DateToText(rtl::ReadLE<std::int32_t>(s.p)));
      return;
    case bftTime:
      put(TimeToText(rtl::ReadLE<std::int32_t>(s.p)));
      return;
    case bftDateTime:
      put(DateTimeToText(ReadDateTime(s.p)));
      return;
    case bftLogical:
      // Any nonzero 16-bit logical reads as "True", not only 0xFFFF.
      put(rtl::ReadLE<std::uint16_t>(s.p) != 0 ? "True" : "False");
      return;
    default:
      Fail();
  }
}

// Dispatches on the destination; a source a case cannot read ends in Fail, which ConvertValue
// reports as ZDXErrConvertValue.
void Convert(const Source& s, TZDXBaseFieldType to, Out& out) {
  switch (to) {
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
      ConvertToText(s, to, out);
      return;
    case bftSignedInt8:
      PutInRange<std::int8_t>(out, IntegerOf(s));
      return;
    case bftSignedInt16:
      PutInRange<std::int16_t>(out, IntegerOf(s));
      return;
    case bftSignedInt32:
      PutInRange<std::int32_t>(out, IntegerOf(s));
      return;
    case bftSignedInt64:
      // IntegerOf already returns an int64, so this destination needs no range check.
      out.Put<std::int64_t>(IntegerOf(s));
      return;
    case bftUnsignedInt8:
      PutInRange<std::uint8_t>(out, IntegerOf(s));
      return;
    case bftUnsignedInt16:
      PutInRange<std::uint16_t>(out, IntegerOf(s));
      return;
    case bftUnsignedInt32:
      PutInRange<std::uint32_t>(out, IntegerOf(s));
      return;
    case bftSingle:
      out.Put<float>(FloatOfAs<float>(s));
      return;
    case bftDouble:
      out.Put<double>(FloatOfAs<double>(s));
      return;
    case bftExtended:
      out.PutExtended(FloatOf(s));
      return;
    case bftCurrency:
      // Only values read from text, BLOBs or date-times are rounded to four decimals; numbers keep
      // their value, narrowed to double.
      if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type) || s.type == bftDateTime)
        out.Put<double>(RoundCurrency(FloatOf(s)));
      else
        out.Put<double>(NarrowFloat<double>(FloatOf(s)));
      return;
    case bftDate: {
      std::int32_t day;
      // Integers must fit int32, and floats truncate, so 3.9 becomes day 3; a time has no date and
      // gives the empty date.
      if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type))
        day = DateOfText(s);
      else if (IsIntegerType(s.type))
        day = ToInt32(ReadInteger(s));
      else if (IsFloatType(s.type) || s.type == bftCurrency)
        day = ToInt32(TruncToInt64(ReadFloat(s)));
      else if (s.type == bftDate)
        day = rtl::ReadLE<std::int32_t>(s.p);
      else if (s.type == bftTime)
        day = ZDXEmptyDate;  // a time of day holds no date
      else if (s.type == bftDateTime)
        day = ReadDateTime(s.p).Date;
      else
        Fail();
      out.Put<std::int32_t>(day);
      return;
    }
    case bftTime: {
      std::int32_t ms;
      // Integers are taken as milliseconds, range-checked but not reduced, while floats are
      // truncated and reduced by MSecsPerDay, so MSecsPerDay plus 5 gives 5; the remainder keeps
      // the sign of a negative value.
      if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type))
        ms = TimeOfText(s);
      else if (IsIntegerType(s.type))
        ms = ToInt32(ReadInteger(s));
      else if (IsFloatType(s.type) || s.type == bftCurrency)
        ms = static_cast<std::int32_t>(TruncToInt64(ReadFloat(s)) % rtl::MSecsPerDay);
      else if (s.type == bftDate)
        ms = 0;  // a date alone is midnight
      else if (s.type == bftTime)
        ms = rtl::ReadLE<std::int32_t>(s.p);
      else if (s.type == bftDateTime)
        ms = ReadDateTime(s.p).Time;
      else
        Fail();
      out.Put<std::int32_t>(ms);
      return;
    }
    case bftDateTime: {
      TZDXDateTime dt{};
      if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type)) {
        dt = DateTimeOfText(s);
      } else if (IsIntegerType(s.type)) {
        dt = {ToInt32(ReadInteger(s)), 0};
      } else if (IsFloatType(s.type) || s.type == bftCurrency) {
        // The whole part is the day and the fraction times MSecsPerDay the time: 10.5 gives day 10
        // at half of MSecsPerDay; for a negative value both parts are negative or zero.
        long double v = ReadFloat(s);
        std::int64_t whole = TruncToInt64(v);
        dt.Date = ToInt32(whole);
        dt.Time = static_cast<std::int32_t>(
            std::trunc((v - static_cast<long double>(whole)) * rtl::MSecsPerDay));
      } else if (s.type == bftDate) {
        dt = {rtl::ReadLE<std::int32_t>(s.p), 0};
      } else if (s.type == bftTime) {
        dt = {ZDXEmptyDate, rtl::ReadLE<std::int32_t>(s.p)};
      } else if (s.type == bftDateTime) {
        dt = ReadDateTime(s.p);
      } else {
        Fail();
      }
      out.PutDateTime(dt.Date, dt.Time);
      return;
    }
    case bftBlob:
      // A BLOB made from text keeps the text's terminator, which is why ValueText later cuts BLOB
      // text at its first zero.
      if (s.type == bftChar || s.type == bftVarchar) {
        out.PutText8(Text8Of(s));
      } else if (s.type == bftWideChar || s.type == bftWideVarchar) {
        out.PutText16(Text16Of(s));
      } else if (IsBlobBaseFieldType(s.type)) {
        // Every byte of a BLOB is content, zeros included.
        out.bytes.assign(reinterpret_cast<const char*>(s.p), BlobSize(s));
      } else {
        Fail();
      }
      return;
    case bftLogical: {
      bool v;
      // ASCII letters are upper-cased, and only "1" and "TRUE" are true; every other text,
      // including the empty one, gives false instead of failing.
      if (IsStringBaseFieldType(s.type) || IsBlobBaseFieldType(s.type)) {
        std::string t = ValueText(s);
        for (char& c : t)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        v = t == "1" || t == "TRUE";
      } else if (IsIntegerType(s.type)) {
        v = ReadInteger(s) != 0;
      } else if (IsFloatType(s.type) || s.type == bftCurrency) {
        v = ReadFloat(s) != 0;
      } else if (s.type == bftDate) {
        v = rtl::ReadLE<std::int32_t>(s.p) != ZDXEmptyDate;
      } else if (s.type == bftTime) {
        v = rtl::ReadLE<std::int32_t>(s.p) != 0;
      } else if (s.type == bftDateTime) {
        TZDXDateTime dt = ReadDateTime(s.p);
        v = !(dt.Date == ZDXEmptyDate && dt.Time == 0);
      } else if (s.type == bftLogical) {
        // A logical is copied with its 16-bit pattern as it is, not normalised to 0xFFFF.
        out.Put<std::uint16_t>(rtl::ReadLE<std::uint16_t>(s.p));
        return;
      } else {
        Fail();
      }
      // True is stored as 0xFFFF and false as 0.
      out.Put<std::uint16_t>(v ? 0xFFFF : 0);
      return;
    }
    default:
      Fail();
  }
}

[[noreturn]] void RaiseCast(const TZDXError& Error, TZDXBaseFieldType from, TZDXBaseFieldType to) {
  // Both type names go to the error as its parameters, source first.
  throw EZDXException(Error, {BaseFieldTypeName(from), BaseFieldTypeName(to)});
}

// ---------------------------------------------------------------------------
// Comparison

// cmprLower is 1 and cmprGreater 2, so the order needs no branch: random keys
// would mispredict one on every other call.
template <typename T>
TZDXCompareResult Order(T a, T b) {
  // a<b sets bit 0 and b<a bit 1, so equal values give 0, which the code takes as cmprEqual.
  return static_cast<TZDXCompareResult>(static_cast<int>(a < b) | (static_cast<int>(b < a) << 1));
}

// NaN equals NaN and sorts above every number, so that the order is total.
template <typename T>
TZDXCompareResult OrderFloat(T a, T b) {
  // Two NaNs are equal and a NaN is above every number, so sorting never meets an unordered pair.
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) [[unlikely]]
    return na && nb ? cmprEqual : (na ? cmprGreater : cmprLower);
  return Order(a, b);
}

std::size_t BytesLength(const void* p, std::int32_t size, std::int32_t partial) {
  // Size -1 falls back to strlen; a non-negative partial caps the length, and -1 compares all.
  std::size_t n =
      size >= 0 ? static_cast<std::size_t>(size) : std::strlen(static_cast<const char*>(p));
  if (partial >= 0 && static_cast<std::size_t>(partial) < n) n = static_cast<std::size_t>(partial);
  return n;
}

// Compares two buffers of one type; partial goes to both sides of a text comparison, and sizes are
// used only by byte strings.
TZDXCompareResult CompareSameType(TZDXBaseFieldType type, const void* b1, const void* b2,
                                  std::int32_t partial, bool ci, std::int32_t size1,
                                  std::int32_t size2) {
  switch (type) {
    case bftChar:
    case bftVarchar: {
      const std::int32_t r = ZDXCompareStringA(ci, static_cast<const char*>(b1), partial,
                                               static_cast<const char*>(b2), partial);
      // A return code outside the CSTR range raises ZDXErrConvertUnknownReturnCode with the code
      // itself.
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN)
        throw EZDXException(ZDXErrConvertUnknownReturnCode, {r});
      return r == CSTR_LESS_THAN ? cmprLower : (r == CSTR_EQUAL ? cmprEqual : cmprGreater);
    }
    case bftWideChar:
    case bftWideVarchar: {
      const std::int32_t r = ZDXCompareStringW(ci, b1, partial, b2, partial);
      // The wide compare reports an out-of-range code as ZDXErrConvertNoUnicode, without the code.
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) throw EZDXException(ZDXErrConvertNoUnicode);
      return r == CSTR_LESS_THAN ? cmprLower : (r == CSTR_EQUAL ? cmprEqual : cmprGreater);
    }
    case bftBytes: {
      // Byte strings order by their bytes, then by their length.
      std::size_t n1 = BytesLength(b1, size1, partial), n2 = BytesLength(b2, size2, partial);
      int r = std::memcmp(b1, b2, n1 < n2 ? n1 : n2);
      if (r != 0) return r < 0 ? cmprLower : cmprGreater;
      return Order(n1, n2);
    }
    case bftSignedInt8:
      return Order(rtl::ReadLE<std::int8_t>(b1), rtl::ReadLE<std::int8_t>(b2));
    case bftSignedInt16:
      return Order(rtl::ReadLE<std::int16_t>(b1), rtl::ReadLE<std::int16_t>(b2));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return Order(rtl::ReadLE<std::int32_t>(b1), rtl::ReadLE<std::int32_t>(b2));
    case bftSignedInt64:
      return Order(rtl::ReadLE<std::int64_t>(b1), rtl::ReadLE<std::int64_t>(b2));
    case bftUnsignedInt8:
      return Order(rtl::ReadLE<std::uint8_t>(b1), rtl::ReadLE<std::uint8_t>(b2));
    case bftUnsignedInt16:
      return Order(rtl::ReadLE<std::uint16_t>(b1), rtl::ReadLE<std::uint16_t>(b2));
    case bftUnsignedInt32:
      return Order(rtl::ReadLE<std::uint32_t>(b1), rtl::ReadLE<std::uint32_t>(b2));
    case bftDateTime: {
      // The date decides first, and the time only between equal dates.
      TZDXDateTime a = ReadDateTime(b1), b = ReadDateTime(b2);
      TZDXCompareResult r = Order(a.Date, b.Date);
      return r != cmprEqual ? r : Order(a.Time, b.Time);
    }
    case bftSingle:
      return OrderFloat(rtl::ReadLE<float>(b1), rtl::ReadLE<float>(b2));
    case bftDouble:
    case bftCurrency:
      return OrderFloat(rtl::ReadLE<double>(b1), rtl::ReadLE<double>(b2));
    case bftExtended:
      return OrderFloat(ReadExtended(b1), ReadExtended(b2));
    case bftLogical:
      // Compared as truth values, so any two nonzero patterns are equal and false sorts below
      // true.
      return Order(rtl::ReadLE<std::uint16_t>(b1) != 0, rtl::ReadLE<std::uint16_t>(b2) != 0);
    default:
      // BLOBs, CLOBs and any other type without a case end here.
      throw EZDXException(ZDXErrConvertUnknownDataType, {BaseFieldTypeName(type)});
  }
}


}  // namespace

TZDXBaseFieldType GetResultBaseFieldType(TZDXBaseFieldType Left, TZDXBaseFieldType Right,
                                         bool ForComparison) {
  // The guard returns bftUnknown for any type after bftBFile in the enum, so the lookup never
  // indexes past the table.
  if (Left > bftBFile || Right > bftBFile) return bftUnknown;
  if (ForComparison) {
    // For a comparison a text against a date, time or date-time is compared in the date-time type,
    // so the text is parsed rather than the date printed; bftVarchar against bftDate gives
    // bftDate.
    if (IsTextType(Left) && IsDateTimeBaseFieldType(Right)) return Right;
    if (IsDateTimeBaseFieldType(Left) && IsTextType(Right)) return Left;
  }
  return static_cast<TZDXBaseFieldType>(kPromotion[Left][Right]);
}

TZDXAdvancedFieldType GetResultAdvancedFieldType(TZDXAdvancedFieldType Left,
                                                 TZDXAdvancedFieldType Right, bool ForComparison) {
  // The result keeps an operand's own advanced type when its base type is the result, the left one
  // first, and only otherwise maps the base result back.
  const TZDXBaseFieldType result = GetResultBaseFieldType(
      AdvancedToBaseFieldType(Left), AdvancedToBaseFieldType(Right), ForComparison);
  if (AdvancedToBaseFieldType(Left) == result) return Left;
  if (AdvancedToBaseFieldType(Right) == result) return Right;
  return BaseToAdvancedFieldType(result);
}

void* ConvertValue(const void* Source, std::int32_t SourceSize, TZDXBaseFieldType SourceType,
                   TZDXBaseFieldType DestType, std::int32_t& DestSize) {
  // DestSize is zeroed first, so it is 0 whenever an error is raised.
  DestSize = 0;
  // A null Source counts as a type error, not a value error.
  if (!PairConverts(SourceType, DestType) || Source == nullptr)
    RaiseCast(ZDXErrConvertTypes, SourceType, DestType);
  Out out;
  try {
    Convert({static_cast<const std::uint8_t*>(Source), SourceSize, SourceType}, DestType, out);
  } catch (...) {
    // Parser and library exceptions are caught here too and reported like a failed value.
    RaiseCast(ZDXErrConvertValue, SourceType, DestType);
  }
  // An empty BLOB still gets a block, so that the value holding it has a buffer.
  void* block = nullptr;
  try {
    // An empty result still gets one byte, while DestSize stays 0.
    block =
        MemoryManager.GetMem(out.bytes.empty() ? 1 : static_cast<std::int64_t>(out.bytes.size()));
  } catch (...) {
    // A failed allocation is reported as a failed value as well.
    RaiseCast(ZDXErrConvertValue, SourceType, DestType);
  }
  std::memcpy(block, out.bytes.data(), out.bytes.size());
  DestSize = static_cast<std::int32_t>(out.bytes.size());
  return block;
}

// The size is dropped; a caller that needs it must get it from the block or from the stored form.
void* ConvertValueToNewBuffer(const void* Source, std::int32_t SourceSize,
                              TZDXBaseFieldType SourceType, TZDXBaseFieldType DestType) {
  std::int32_t size;
  return ConvertValue(Source, SourceSize, SourceType, DestType, size);
}

// NULL flags decide before any buffer is read; Locale is not used.
TZDXCompareResult CompareValues(const void* Buffer1, const void* Buffer2, TZDXBaseFieldType Type1,
                                TZDXBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                std::int32_t PartialLength, bool CaseInsensitive,
                                std::uint32_t /*Locale*/, std::int32_t Size1, std::int32_t Size2) {
  if (IsNull1 || IsNull2) {
    if (IsNull1 && IsNull2) return cmprBothNull;
    return IsNull1 ? cmprLeftNull : cmprRightNull;
  }
  // Equal types other than CLOBs are compared without conversion; CLOB pairs take the path through
  // the promotion table.
  if (Type1 == Type2 && Type1 != bftClob && Type1 != bftWideClob) {
    // A buffer flagged not NULL must still point somewhere, or ZDXErrConvertValueIsNull is raised.
    if (Buffer1 == nullptr || Buffer2 == nullptr) throw EZDXException(ZDXErrConvertValueIsNull);
    // The usual key types, without the frame of the general comparison.
    switch (Type1) {
      case bftSignedInt32:
      case bftDate:
      case bftTime:
        return Order(rtl::ReadLE<std::int32_t>(Buffer1), rtl::ReadLE<std::int32_t>(Buffer2));
      case bftSignedInt64:
        return Order(rtl::ReadLE<std::int64_t>(Buffer1), rtl::ReadLE<std::int64_t>(Buffer2));
      case bftDouble:
      case bftCurrency:
        return OrderFloat(rtl::ReadLE<double>(Buffer1), rtl::ReadLE<double>(Buffer2));
      case bftChar:
      case bftVarchar: {
        const std::int32_t r =
            ZDXCompareStringA(CaseInsensitive, static_cast<const char*>(Buffer1), PartialLength,
                              static_cast<const char*>(Buffer2), PartialLength);
        // An out-of-range code falls through to CompareSameType, which repeats the comparison and
        // raises the error with that code.
        if (r >= CSTR_LESS_THAN && r <= CSTR_GREATER_THAN) [[likely]]
          return r == CSTR_LESS_THAN ? cmprLower : (r == CSTR_EQUAL ? cmprEqual : cmprGreater);
        return CompareSameType(Type1, Buffer1, Buffer2, PartialLength, CaseInsensitive, Size1,
                               Size2);
      }
      default:
        return CompareSameType(Type1, Buffer1, Buffer2, PartialLength, CaseInsensitive, Size1,
                               Size2);
    }
  }
  // For mixed types ForComparison is true, so text against dates compares as a date.
  const TZDXBaseFieldType type = GetResultBaseFieldType(Type1, Type2, true);
  if (type == bftUnknown)
    throw EZDXException(ZDXErrConvertIncompatibleCompare,
                        {BaseFieldTypeName(Type1), BaseFieldTypeName(Type2)});
  // Converted sides are blocks of their own, freed whatever happens.
  TZDXMemBlock<void> t1, t2;
  const void* p1 = Buffer1;
  const void* p2 = Buffer2;
  // Only a side whose type differs is converted; its size becomes the converted size, and the
  // block is freed with t1 or t2 whether or not the comparison throws.
  if (Type1 != type && Buffer1 != nullptr) {
    std::int32_t size = 0;
    t1 = TZDXMemBlock<void>::Adopt(ConvertValue(Buffer1, Size1, Type1, type, size));
    p1 = t1.Get();
    Size1 = size;
  }
  if (Type2 != type && Buffer2 != nullptr) {
    std::int32_t size = 0;
    t2 = TZDXMemBlock<void>::Adopt(ConvertValue(Buffer2, Size2, Type2, type, size));
    p2 = t2.Get();
    Size2 = size;
  }
  // A null buffer on an unconverted side is caught here; a converted side always has a block.
  if (p1 == nullptr || p2 == nullptr) throw EZDXException(ZDXErrConvertValueIsNull);
  return CompareSameType(type, p1, p2, PartialLength, CaseInsensitive, Size1, Size2);
}

std::int32_t CompareValuesSigned(const void* Buffer1, const void* Buffer2, TZDXBaseFieldType Type1,
                                 TZDXBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                 std::int32_t PartialLength, bool CaseInsensitive,
                                 std::uint32_t Locale, std::int32_t Size1, std::int32_t Size2) {
  // Maps the order to -1, 0 or 1: a NULL left side counts as lower, a NULL right side as greater,
  // and both NULL as equal.
  switch (CompareValues(Buffer1, Buffer2, Type1, Type2, IsNull1, IsNull2, PartialLength,
                        CaseInsensitive, Locale, Size1, Size2)) {
    case cmprLower:
    case cmprLeftNull:
      return -1;
    case cmprGreater:
    case cmprRightNull:
      return 1;
    default:
      return 0;
  }
}
