// Conversions of Variant values between kinds, as the original platform's variant
// support performs them when a variant is read as a number, a text, a truth value
// or a date. Texts are read and written in the locale-free forms of NumberText.h
// and DateTimeText.h.
//
// Empty reads as 0, "" or False; Null can only be read as text ("") and raises for
// any other kind; an array converts to nothing but an array. Every failure raises
// EVariantTypeCastError "Could not convert variant of type (%s) into type (%s)" or,
// for a number that does not fit, EVariantOverflowError.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

namespace rtl {

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};
class EVariantOverflowError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// The platform's name of a kind: "Empty", "Null", "Integer", "String", "Array Variant" ...
std::string VarTypeName(std::uint16_t VarType);

inline bool VarIsNull(const Variant& V) { return V.IsNull(); }
inline bool VarIsEmpty(const Variant& V) { return V.IsEmpty(); }
// Empty or Null.
inline bool VarIsClear(const Variant& V) { return V.IsEmpty() || V.IsNull(); }
bool VarIsOrdinal(const Variant& V);  // integer kinds and Boolean
bool VarIsFloat(const Variant& V);    // Single, Double, Currency
bool VarIsNumeric(const Variant& V);  // ordinal or float, Boolean excluded
bool VarIsStr(const Variant& V);      // String, OleStr, UString

// Text of a value; Null and Empty give "". Booleans read "True" / "False", dates
// in ISO form, floats with 15 significant digits, byte arrays as their bytes.
std::string VarToStr(const Variant& V);
std::u16string VarToWideStr(const Variant& V);
// Whole numbers; floats are rounded half to even, texts parsed (a float text is rounded).
std::int64_t VarToInt64(const Variant& V);
std::int32_t VarToInteger(const Variant& V);
double VarToDouble(const Variant& V);
// Numbers are True unless 0; texts "True"/"False" in any case, or a number.
bool VarToBoolean(const Variant& V);
// Numbers are date-time doubles; texts are read by TryStrToDateTime.
TDateTime VarToDateTime(const Variant& V);
// The bytes of a byte array or the bytes of a text.
std::string VarToBytes(const Variant& V);

// Same kind family and same value: numbers compare by value, texts exactly (8-bit
// and UTF-16 texts compare as Unicode), arrays item by item, Null equals Null.
bool VarSameValue(const Variant& A, const Variant& B);

// An array of variants from the given items (the platform's VarArrayOf).
inline Variant VarArrayOf(std::vector<Variant> Items) { return Variant::Array(std::move(Items)); }

}  // namespace rtl
