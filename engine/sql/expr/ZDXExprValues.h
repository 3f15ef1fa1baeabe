// Value helpers shared by the expression nodes: reading integers and 8-bit texts
// in place, and comparing two values without the copies a general comparison of
// two integer types would make.
//
// Pure functions; safe on any thread for values no other thread writes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/expr/ZDXExprOperators.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXVariant.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/ByteOrder.h"

// True for the signed and unsigned integer storage types.
constexpr bool IsIntegerBaseFieldType(TZDXBaseFieldType t) {
  return (t >= bftSignedInt8 && t <= bftUnsignedInt32);
}

// The type integer arithmetic (+, -, *, /, negation, ABS, SQR) over operands
// promoted to t computes in and answers: every integer type is widened to 64
// bits, as SQLite holds every integer, so that no result of values that fit
// their types is cut to them (2147483647 + 1 is 2147483648 whatever the
// operands' types); any other type itself. The type of an operator's result
// hangs on its operands' types alone, never on their values, so a kept filter
// that takes other parameter values computes in the types it was built with.
constexpr TZDXBaseFieldType ArithmeticType(TZDXBaseFieldType t) {
  return IsIntegerBaseFieldType(t) ? bftSignedInt64 : t;
}

// Value widened in place to the type integer arithmetic answers (ArithmeticType);
// a NULL takes the type.
inline void WidenInteger(TZDXVariant& Value) {
  const TZDXBaseFieldType type = ArithmeticType(Value.DataType());
  if (type != Value.DataType()) Value.Cast(type);
}

// Whether N lies in the range of the integer type Type (False for other types).
constexpr bool IntegerFitsType(TZDXBaseFieldType Type, std::int64_t N) {
  switch (Type) {
    case bftSignedInt8: return N >= -128 && N <= 127;
    case bftSignedInt16: return N >= -32768 && N <= 32767;
    case bftSignedInt32: return N >= INT32_MIN && N <= INT32_MAX;
    case bftSignedInt64: return true;
    case bftUnsignedInt8: return N >= 0 && N <= 255;
    case bftUnsignedInt16: return N >= 0 && N <= 65535;
    case bftUnsignedInt32: return N >= 0 && N <= UINT32_MAX;
    default: return false;
  }
}

// A non-NULL value read as a Boolean; a logical value is read in place.
bool ExprBoolean(const TZDXVariant& Value);

// The integer stored in the Size bytes at p as Type; False for other types and
// for too few bytes.
inline bool ReadIntegerBytes(const void* p, std::int32_t size, TZDXBaseFieldType Type, std::int64_t& Out) {
  switch (Type) {
    case bftSignedInt8:
      return size >= 1 && (Out = rtl::ReadLE<std::int8_t>(p), true);
    case bftSignedInt16:
      return size >= 2 && (Out = rtl::ReadLE<std::int16_t>(p), true);
    case bftSignedInt32:
      return size >= 4 && (Out = rtl::ReadLE<std::int32_t>(p), true);
    case bftSignedInt64:
      return size >= 8 && (Out = rtl::ReadLE<std::int64_t>(p), true);
    case bftUnsignedInt8:
      return size >= 1 && (Out = rtl::ReadLE<std::uint8_t>(p), true);
    case bftUnsignedInt16:
      return size >= 2 && (Out = rtl::ReadLE<std::uint16_t>(p), true);
    case bftUnsignedInt32:
      return size >= 4 && (Out = rtl::ReadLE<std::uint32_t>(p), true);
    default:
      return false;
  }
}

// The value of a non-NULL integer value, read in place; False for other types.
// Inline: it is on the path of every comparison and arithmetic step.
inline bool ReadExprInteger(const TZDXVariant& Value, std::int64_t& Out) {
  return !Value.IsNull() && ReadIntegerBytes(Value.pData(), Value.DataSize(), Value.DataType(), Out);
}

// A non-NULL integer or double value as a double, read in place; False for other
// types.
inline bool ReadExprDouble(const TZDXVariant& Value, double& Out) {
  std::int64_t n = 0;
  if (ReadExprInteger(Value, n)) {
    Out = static_cast<double>(n);
    return true;
  }
  if (Value.IsNull() || Value.DataType() != bftDouble || Value.DataSize() < 8) return false;
  Out = rtl::ReadLE<double>(Value.pData());
  return true;
}

// The text of an 8-bit text value without copying it (up to its terminator); any
// other value is converted into Scratch, which the view then refers to.
std::string_view ExprTextView(const TZDXVariant& Value, std::string& Scratch);

// TZDXVariant::Compare, with two integer values (of any widths) compared exactly
// in 64 bits, and an integer and a double as doubles (the type the comparison
// promotes them to; NaN equals NaN and sorts above every number, as there), in
// place instead of through the general comparison's converted copies.
inline TZDXCompareResult CompareExprValues(const TZDXVariant& Left, const TZDXVariant& Right,
                                           bool TrueFalseNullLogic, bool CaseInsensitive,
                                           bool PartialKey) {
  std::int64_t a = 0, b = 0;
  const bool leftInteger = ReadExprInteger(Left, a);
  const bool rightInteger = ReadExprInteger(Right, b);
  if (leftInteger && rightInteger) return a < b ? cmprLower : (a > b ? cmprGreater : cmprEqual);
  double x = 0, y = 0;
  if (leftInteger != rightInteger && ReadExprDouble(Left, x) && ReadExprDouble(Right, y) &&
      GetResultBaseFieldType(Left.DataType(), Right.DataType(), true) == bftDouble) {
    if (std::isnan(x) || std::isnan(y))
      return std::isnan(x) && std::isnan(y) ? cmprEqual : (std::isnan(x) ? cmprGreater : cmprLower);
    return x < y ? cmprLower : (x > y ? cmprGreater : cmprEqual);
  }
  return Left.Compare(Right, TrueFalseNullLogic, CaseInsensitive, PartialKey);
}

// Whether comparison Op holds for the result r of comparing its operands; with
// ThreeValued "<>" does not hold for a NULL side. 30117 for an operator that is no
// comparison.
bool ComparisonHolds(TZDXDataOperator Op, TZDXCompareResult r, bool ThreeValued);

// Dest := a copy of Source, reusing Dest's own buffer when it has the same size, so
// a scratch value copied row after row allocates once.
void CopyExprValue(TZDXVariant& Dest, const TZDXVariant& Source);

// Makes Value ready to take a result of Type through its typed setter: a value of
// another type, or one referring to bytes it does not own, becomes a NULL of Type;
// a value of Type keeps its buffer for the setter to reuse.
inline void PrepareResult(TZDXVariant& Value, TZDXBaseFieldType Type) {
  if (Value.DataType() != Type || Value.IsDataLinked()) Value.Clear(Type);
}
