/*
 * Converts Variant values to text, whole numbers, doubles, truth values, date-times and bytes.
 * Each converter handles Empty first, then the ordinal kinds, then float and date kinds, then the
 * three string kinds, which it reads with the parsers of NumberText.h and DateTimeText.h. Any
 * other kind, Null and arrays included, ends in CastError, and a number that does not fit ends in
 * OverflowError. UTF-16 texts are read through TextOf as UTF-8. VarToInt64 and VarToInteger share
 * WholeNumberOf, and VarSameValue compares arrays item by item, recursively.
 */
#include "platform/rtl/VariantConvert.h"

#include <cmath>
#include <limits>

#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/NumberText.h"
#include "platform/text/Utf.h"

namespace rtl {
namespace {

[[noreturn]] void CastError(const Variant& V, std::uint16_t To) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeName(V.VarType()) +
                              ") into type (" + VarTypeName(To) + ")");
}

[[noreturn]] void OverflowError(const Variant& V, std::uint16_t To) {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeName(V.VarType()) +
                              ") into type (" + VarTypeName(To) + ")");
}

// Called only for the three string kinds: varString is returned as it is, and the two UTF-16 kinds
// are converted to UTF-8.
std::string TextOf(const Variant& V) {
  if (V.VarType() == varString) return V.StringValue();
  return text::Utf16ToUtf8(V.WideValue());
}

}  // namespace

std::string VarTypeName(std::uint16_t VarType) {
  std::string prefix;
  // Masking with 0x0FFF strips the array and by-reference bits, so 0x200C reads "Array Variant"
  // and 0x0102 still reads "UnicodeString".
  if (VarType & varArray) prefix = "Array ";
  if (VarType & varByRef) prefix += "ByRef ";
  switch (VarType & 0x0FFF) {
    case varEmpty: return prefix + "Empty";
    case varNull: return prefix + "Null";
    case varSmallint: return prefix + "Smallint";
    case varInteger: return prefix + "Integer";
    case varSingle: return prefix + "Single";
    case varDouble: return prefix + "Double";
    case varCurrency: return prefix + "Currency";
    case varDate: return prefix + "Date";
    case varOleStr: return prefix + "OleStr";
    case varBoolean: return prefix + "Boolean";
    case varVariant: return prefix + "Variant";
    case varShortInt: return prefix + "ShortInt";
    case varByte: return prefix + "Byte";
    case varWord: return prefix + "Word";
    case varLongWord: return prefix + "LongWord";
    case varInt64: return prefix + "Int64";
    case varString: return prefix + "String";
    case varUString: return prefix + "UnicodeString";
    default: return prefix + "Unknown";
  }
}

bool VarIsOrdinal(const Variant& V) {
  switch (V.VarType()) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

bool VarIsFloat(const Variant& V) {
  const auto t = V.VarType();
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& V) {
  return (VarIsOrdinal(V) && V.VarType() != varBoolean) || VarIsFloat(V);
}

bool VarIsStr(const Variant& V) {
  const auto t = V.VarType();
  return t == varString || t == varOleStr || t == varUString;
}

std::string VarToStr(const Variant& V) {
  switch (V.VarType()) {
    case varEmpty:
    case varNull:
      return "";
    case varBoolean:
      // Boolean is handled here because it is also ordinal, and the ordinal branch below would
      // print "1" or "0".
      return V.BooleanValue() ? "True" : "False";
    case varSingle:
      // Single gets 7 significant digits and Double 15.
      return FloatToStr(V.FloatValue(), 7);
    case varDouble:
      return FloatToStr(V.FloatValue(), 15);
    case varCurrency:
      return CurrToStr(V.FloatValue());
    case varDate:
      return DateTimeToStr(V.FloatValue());
    case varString:
    case varOleStr:
    case varUString:
      return TextOf(V);
    default:
      break;
  }
  // Only the integer kinds reach this line, along with byte arrays, which give their raw bytes; an
  // array of variants raises.
  if (VarIsOrdinal(V)) return std::to_string(V.IntegerValue());
  if (V.IsByteArray()) return V.BytesValue();
  CastError(V, varString);
}

std::u16string VarToWideStr(const Variant& V) {
  // UTF-16 text is handed back unchanged, so there is no round trip through UTF-8.
  if (V.VarType() == varOleStr || V.VarType() == varUString) return V.WideValue();
  return text::Utf8ToUtf16(VarToStr(V));
}

namespace {

// A whole number of V; To names the kind asked for in errors.
std::int64_t WholeNumberOf(const Variant& V, std::uint16_t To) {
  if (V.IsEmpty()) return 0;
  // Boolean is ordinal here, so True gives 1.
  if (VarIsOrdinal(V)) return V.IntegerValue();
  double f = 0;
  if (VarIsFloat(V) || V.VarType() == varDate) {
    f = V.FloatValue();
  } else if (VarIsStr(V)) {
    const std::string text = TextOf(V);
    std::int64_t i = 0;
    // The integer parse comes first, so "9007199254740993" keeps digits a double would lose and
    // "$FF" is accepted as hex; only then is a float text read and rounded.
    if (TryStrToInt64(text, i)) return i;
    if (!TryStrToFloat(text, f)) CastError(V, To);
  } else {
    CastError(V, To);
  }
  // nearbyint follows the current rounding mode, which by default rounds to nearest even: 2.5
  // gives 2, 3.5 gives 4.
  const double r = std::nearbyint(f);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) OverflowError(V, To);
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t VarToInt64(const Variant& V) { return WholeNumberOf(V, varInt64); }

std::int32_t VarToInteger(const Variant& V) {
  const std::int64_t v = WholeNumberOf(V, varInteger);
  // An Int64 of 3000000000 passes WholeNumberOf but raises an overflow here.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    OverflowError(V, varInteger);
  }
  return static_cast<std::int32_t>(v);
}

double VarToDouble(const Variant& V) {
  if (V.IsEmpty()) return 0;
  if (VarIsOrdinal(V)) {
    if (V.VarType() == varLongWord || V.VarType() == varByte || V.VarType() == varWord) {
      return static_cast<double>(static_cast<std::uint64_t>(V.IntegerValue()));
    }
    return static_cast<double>(V.IntegerValue());
  }
  // A date is read as its day-count double.
  if (VarIsFloat(V) || V.VarType() == varDate) return V.FloatValue();
  if (VarIsStr(V)) {
    double f = 0;
    if (TryStrToFloat(TextOf(V), f)) return f;
  }
  CastError(V, varDouble);
}

bool VarToBoolean(const Variant& V) {
  if (V.IsEmpty()) return false;
  if (VarIsOrdinal(V)) return V.IntegerValue() != 0;
  if (VarIsFloat(V) || V.VarType() == varDate) return V.FloatValue() != 0;
  if (VarIsStr(V)) {
    std::string text = TextOf(V);
    // The case folding is ASCII only, so "true" and "TRUE" both match. Any other text is read as a
    // number: "0.0" gives False, "2" gives True.
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (text == "TRUE") return true;
    if (text == "FALSE") return false;
    double f = 0;
    if (TryStrToFloat(text, f)) return f != 0;
  }
  CastError(V, varBoolean);
}

TDateTime VarToDateTime(const Variant& V) {
  if (V.IsEmpty()) return 0;
  if (V.VarType() == varDate || VarIsFloat(V)) return V.FloatValue();
  // Boolean is left out, so a truth value raises instead of becoming day 0 or 1.
  if (VarIsOrdinal(V) && V.VarType() != varBoolean) return static_cast<double>(V.IntegerValue());
  if (VarIsStr(V)) {
    TDateTime d = 0;
    if (TryStrToDateTime(TextOf(V), d)) return d;
  }
  CastError(V, varDate);
}

std::string VarToBytes(const Variant& V) {
  if (V.IsByteArray()) return V.BytesValue();
  if (V.IsEmpty()) return "";
  // A string gives its UTF-8 bytes.
  if (VarIsStr(V)) return TextOf(V);
  CastError(V, static_cast<std::uint16_t>(varArray | varByte));
}

bool VarSameValue(const Variant& A, const Variant& B) {
  // Null is checked before Empty, so Null against Empty is false.
  if (A.IsNull() || B.IsNull()) return A.IsNull() && B.IsNull();
  if (A.IsEmpty() || B.IsEmpty()) return A.IsEmpty() && B.IsEmpty();
  if (A.IsArray() || B.IsArray()) {
    // Array kinds must match exactly, so a byte array against an array of variants, or an array
    // against a scalar, is false.
    if (A.VarType() != B.VarType()) return false;
    if (A.IsByteArray()) return A.BytesValue() == B.BytesValue();
    if (A.Items().size() != B.Items().size()) return false;
    for (std::size_t i = 0; i < A.Items().size(); ++i) {
      if (!VarSameValue(A.Items()[i], B.Items()[i])) return false;
    }
    return true;
  }
  // Texts compare as UTF-8, so a varString "a" equals a varUString "a". A text never equals a
  // number, not even "1" and 1.
  if (VarIsStr(A) && VarIsStr(B)) return TextOf(A) == TextOf(B);
  if (VarIsStr(A) || VarIsStr(B)) return false;
  if (VarIsOrdinal(A) && VarIsOrdinal(B)) {
    // A Boolean equals only a Boolean: True against Integer 1 is false.
    return A.IntegerValue() == B.IntegerValue() &&
           (A.VarType() == varBoolean) == (B.VarType() == varBoolean);
  }
  // Mixed numeric kinds compare as doubles, so Integer 2 equals Double 2.0, and a Date equals a
  // Double with the same value.
  return VarToDouble(A) == VarToDouble(B);
}

}  // namespace rtl
